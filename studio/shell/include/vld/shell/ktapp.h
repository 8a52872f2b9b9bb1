#pragma once
// The studio's application: the start-up with each of its exits, the command line, the settings
// read at start, the automation server on the session bus, opening and creating documents and
// the application's own commands. The start runs over an environment a test can fill, and
// records the steps it took.
#include <QDBusConnection>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vld/clock.h"
#include "vld/msgbox.h"
#include "vld/shell/mainframe.h"

class CDocumentBus;
class CKTDoc;
class CMySplashWnd;
class QAction;
class QFileDialog;
class QWidget;
class QMenu;
class QPrinter;
class VLDRecentFileList;
namespace vld::desktop {
class DatabaseUpdate;
}

namespace vld::shell {

inline constexpr char kBusName[] = "com.veldane.TAvixEx";
inline constexpr char kKTvciPath[] = "/KTvci";
inline constexpr char kKTvciInterface[] = "com.veldane.TAvixEx.KTvci";
inline constexpr char kDocumentClassPath[] = "/DocumentClass";
inline constexpr char kDocumentClassInterface[] = "com.veldane.TAvixEx.DocumentClass";
inline constexpr char kServiceFileName[] = "com.veldane.TAvixEx.service";

// The application's own commands.
inline constexpr UINT kOpenStandardCircuits = 223, kPrintSetup = 57606, kNewMacroDesign = 33029, kSaveMacroFile = 33030,
                      kOpenMacroDesign = 33031, kRecentFile = 57616, kAppAbout = 57664;

// Interface codes: devices over USB, over the optical card, and the code the switch NO leaves.
inline constexpr int kInterfaceUsb = 0, kInterfaceOptical = 1, kInterfaceIllegal = 99;

// The command line as the studio reads it. An argument is a switch when it begins with '-',
// or with '/' and holds no further '/'; every other argument names a file.
struct KTCommandLine {
    std::vector<std::filesystem::path> files;  // absolute, resolved against the starting folder
    std::optional<int> interfaceCode;          // the last interface switch, when any
    bool regServer = false;
    bool unregServer = false;
    bool byClient = false;        // -Embedding, /Embedding, -Automation
    bool exitAfterPaint = false;  // -ExitAfterPaint: ends after the main window's first paint
};
KTCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::filesystem::path& startFolder);

// 1 when HKLM "Software\VLD\VLD Drivers" "Interface" begins with 'G', else 0.
int RegistryInterfaceCode();

// root + "/TAvixEx/Macros/" with every doubled separator collapsed.
std::string MacroFolderOf(const std::string& root);
// The installation's macro folder, created when missing, when the user can write it; else the
// user's own under their data folder (created too), when there is one. Both end in '/'.
std::string UsableMacroFolder(const std::string& installed, const std::filesystem::path& userData);

// The D-Bus activation file that starts the studio for a client: $XDG_DATA_HOME (or
// ~/.local/share) + "/dbus-1/services/com.veldane.TAvixEx.service".
std::filesystem::path ServiceFilePath();
// Nothing when the program's path holds what the file cannot carry (a control character other
// than newline, tab and carriage return, or bytes that are not UTF-8).
std::optional<std::string> ServiceFileText(const std::filesystem::path& program);
bool WriteServiceFile(const std::filesystem::path& file, const std::filesystem::path& program);
bool RemoveServiceFile(const std::filesystem::path& file);

// The file filters of the circuit dialogs; embed: the preference "Embed KHO object file".
CString OpenFilter(bool embed);
CString SaveFilter(bool embed);
CString CircuitDefaultExtension(bool embed);

// One file dialog as the application asks for it.
struct FileDialogRequest {
    bool open = true;
    CString filter;            // "name|patterns|...||"
    CString defaultExtension;  // without or with its dot
    std::string startFolder;   // empty: the dialog's own choice
    std::string proposed;      // the name the field is filled with
    // The macro browse dialog: the picture and description of the selected macro, and the
    // folder shortcuts in place of the side bar.
    bool macroBrowser = false;
    // The caption and the accept button's text; empty: the dialog's own.
    std::string title;
    std::string acceptLabel;
};
// The chosen file's full path; nothing when cancelled.
using FileDialogRunner = std::function<std::optional<std::string>(const FileDialogRequest&)>;
// The dialog the request asks for, set up and not yet shown. Its list never reads what a file
// holds to name its type or pick its icon: a special file (a device, a kernel log under /proc)
// can block such a read for good.
std::unique_ptr<QFileDialog> CreateFileDialog(const FileDialogRequest& request, QWidget* parent);

// The texts of the About box.
inline constexpr char kAboutVersion[] = "VLD TAvixEx Version 80";
inline constexpr char kAboutBuild[] = "Build:23714-23714";
// The project's version and commit, for the About box's notice line.
std::string AboutNotice();

class CKTApp final : public IShellCommandTarget {
public:
    static constexpr const char* kCaption = "TAvixEx";

    using FrameFactory = std::function<std::unique_ptr<CMainFrame>(CMainFrame::Environment)>;
    struct Environment {
        std::vector<std::string> arguments;  // without the program's name
        std::filesystem::path program;       // absolute path of the program
        std::filesystem::path startFolder;   // the folder the program was started in
        vld::time::Clock* clock = nullptr;   // null: the process clock
        // The start makes DoMessageBox the presenter of every message box; false leaves the
        // one installed (tests record the boxes).
        bool ownMessageBoxes = true;
        // The session bus; none: no automation.
        std::optional<QDBusConnection> bus;
        // Empty: a plain CMainFrame.
        FrameFactory frameFactory;
        // Where the activation file goes; empty: ServiceFilePath().
        std::filesystem::path serviceFile;
        // The user's data folder (the program gives the XDG data home): the studio's desktop
        // entry and file types are registered there at every start, and it holds the user's
        // own macro folder, used when the installation's cannot be written. Empty: neither.
        std::filesystem::path userData;
        // How long a client start waits for its document.
        std::chrono::milliseconds clientWait{10000};
        bool splash = true;
        // Empty: QFileDialog, or the macro browse dialog where the request asks for it.
        FileDialogRunner fileDialog;
    };

    explicit CKTApp(Environment env);
    ~CKTApp();
    CKTApp(const CKTApp&) = delete;
    CKTApp& operator=(const CKTApp&) = delete;

    // The start-up; false ends the program with ExitCode().
    bool InitInstance();
    int ExitCode() const { return m_exitCode; }
    // The steps the start took, in order.
    const std::vector<std::string>& Trace() const { return m_trace; }

    CMainFrame* MainFrame() const { return m_frame.get(); }
    const KTCommandLine& CommandLine() const { return m_commandLine; }
    int InterfaceCode() const { return m_interfaceCode; }
    const std::filesystem::path& ComponentFolder() const { return m_componentFolder; }
    const std::string& InstallRoot() const { return m_installRoot; }
    const std::string& MacroFolder() const { return m_macroFolder; }
    bool IsClientStart() const { return m_commandLine.byClient; }
    VLDRecentFileList* RecentFiles() const { return m_recent.get(); }
    CMySplashWnd* Splash() const { return m_splash; }

    // ---- documents ----
    CKTDoc* OpenDocumentFile(const CString& path);
    CKTDoc* NewDocument();
    // The document a client asked for; it stays until ReleaseClientDocument.
    CKTDoc* CreateClientDocument();
    void ReleaseClientDocument(CKTDoc* doc);

    // ---- services ----
    int DoMessageBox(const std::string& text, const std::string& caption, unsigned type);
    // A run that ends after its first paint has nobody to answer its boxes: each is told on the
    // error stream and answered with the choice that changes nothing (No, else Cancel, else OK).
    static int UnattendedAnswer(const std::string& text, const std::string& caption, unsigned type);
    // The circuit or macro dialog: text holds the proposed name and receives the full path.
    bool PromptCircuitFileName(CString& text, bool open, bool macro);
    // The macro browse dialog; forDesign: a macro design is opened from it, not inserted.
    bool PromptMacroFileName(CString& text, bool forDesign = false);
    std::optional<CString> PromptSaveFileName(const KTSaveFileDialog& dialog);
    void ShowHelpTopic(const CString& topic);
    // The default printer's paper code and orientation; 17 and 2 without one.
    void GetPrinterDefaults(short& paper, short& orientation) const;
    void OnAbout();
    void OnOpenStandardCircuits();
    void OnSaveMacroFile();
    // Print Setup: the printer and page chosen become the application's printer, the one
    // GetPrinterDefaults and new page settings take, and the dialog opens with them next time.
    void OnFilePrintSetup();
    // Puts the recent files in place of the menu's "Recent File" item (a sub-menu is left
    // alone); the File menu does it each time it opens.
    void UpdateRecentFileMenu(QMenu* menu, QAction* item);
    // Opens entry index of the recent-file list; an entry that does not open leaves the list.
    void OnOpenRecentFile(int index);

    // ---- IShellCommandTarget ----
    bool OnShellCommand(UINT id) override;
    bool OnShellUpdate(UINT id, CCmdUI& ui) override;

    struct Bus;
    struct QtServices;

private:
    void step(std::string name) { m_trace.push_back(std::move(name)); }
    bool fail(std::string step, int code = 1);
    bool startAutomation();
    bool waitForClientDocument();
    void serveDocumentClass();
    std::chrono::steady_clock::time_point now() const;
    void installEditor();
    std::optional<std::string> runFileDialog(const FileDialogRequest& request);
    bool embed() const { return m_frame && m_frame->IsEmbedObjectFile(); }

    Environment m_env;
    KTCommandLine m_commandLine;
    std::vector<std::string> m_trace;
    int m_exitCode = 0;
    int m_interfaceCode = kInterfaceUsb;
    std::filesystem::path m_componentFolder;
    std::string m_installRoot;
    std::string m_macroFolder;
    std::unique_ptr<VLDRecentFileList> m_recent;
    std::unique_ptr<CDocumentBus> m_docBus;
    std::unique_ptr<Bus> m_bus;
    std::unique_ptr<QtServices> m_qt;
    std::unique_ptr<CMainFrame> m_frame;
    CMySplashWnd* m_splash = nullptr;
    std::unique_ptr<QObject> m_dropFilter;
    std::unique_ptr<QPrinter> m_printer;  // Print Setup's choice
    std::unique_ptr<vld::desktop::DatabaseUpdate> m_databases;  // the user's, after a registration
    // New documents are "Untitled" and a number counting from 1.
    int m_untitledCount = 0;
    // The folder a file dialog was answered in; the profile keeps it once a file there has been
    // opened or saved.
    struct PendingFolder {
        const char* name = nullptr;
        std::string folder;
    };
    std::optional<PendingFolder> m_pendingFolder;
    void keepFolderOf(const std::string& path);
    void onSavedAs(const CString& path);
};

}  // namespace vld::shell

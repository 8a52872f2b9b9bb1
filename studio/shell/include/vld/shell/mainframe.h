#pragma once
// The studio's MDI main window: the component specification table, the menu bar, the tool bars
// with the component palette and the macro package bar, the "Build" pane, the preferences, the
// routing of every command, maker mode, the host scan, the current-document answer and the
// close rules. It is the frame and application the circuit documents ask for (IKTMainFrame),
// the studio the symbols consult (IKTStudio) and the messenger of the document-information
// answer (CMessager).
#include <QDBusConnection>
#include <QDialog>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/messager.h"
#include "vld/circuit/spectable.h"
#include "vld/shell/buildinfodlg.h"
#include "vld/shell/dialogs.h"
#include "vld/shell/frame.h"
#include "vld/shell/qtshell.h"
#include "vld/wnd.h"

class CHardwareDialog;
class CQtStudioWindow;
class QtMacroDialogs;
class QtParamTextEditors;
class CStudioBusObject;
class QAction;
class QMenu;

// A macro package: a folder under "VLDPM" with its picture "tm.bmp".
struct MacroPackageEntry {
    int id = 0;
    QPixmap bitmap;
    CString name;
    std::filesystem::path folder;
};

// Docks one pane beside another in the main window: split side by side (horizontal) or one
// above the other.
void DockBarNextTo(QMainWindow& window, QDockWidget* bar, QDockWidget* nextTo, Qt::Orientation orientation = Qt::Horizontal);

// Whoever takes commands in the router's chain: the view, its controller, the application.
class IShellCommandTarget {
public:
    // True when the target took the command.
    virtual bool OnShellCommand(UINT id) = 0;
    // True when the target rules the command's state; the state goes into ui.
    virtual bool OnShellUpdate(UINT id, CCmdUI& ui) = 0;

protected:
    ~IShellCommandTarget() = default;
};

class CMainFrame;

// "Customize": the categories' commands, each with a check that shows or hides its button.
class CCustomizeDlg : public QDialog {
public:
    explicit CCustomizeDlg(CMainFrame& frame);
    class QTreeWidget* Tree() const { return m_tree; }

private:
    CMainFrame& m_frame;
    class QTreeWidget* m_tree;
};

class CMainFrame : public QMainWindow, public IKTMainFrame, public IKTStudio, public CMessager {
public:
    static constexpr const char* kAppName = "TAvIX_Ex";
    static constexpr UINT kDocumentClosedMessage = 1046;
    static constexpr int kTimerMs = 1000;

    struct Environment {
        std::filesystem::path componentFolder;
        // The folder the macro file dialog opens in, and its first shortcut.
        std::filesystem::path macroFolder;
        // The installation root: its "VLDPM" folder holds the macro packages.
        std::filesystem::path installRoot;
        // The session bus for /Studio and maker mode; none: no automation.
        std::optional<QDBusConnection> bus;
        // The devices are reached over the optical card rather than USB.
        bool opticalInterface = false;
    };

    explicit CMainFrame(Environment env, QWidget* parent = nullptr);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // ---- specifications ----
    bool LoadComponentSpecs();
    const CCmpSpecTable& SpecTable() const { return m_specs; }

    // ---- panes and bars ----
    CBuildInfoDlg* GetBuildInfoDlg() const { return m_buildBar->Dialog(); }
    QDockWidget* BuildDock() const { return m_buildDock; }
    QToolBar* ToolBar(int windowId) const;
    // The command ids of a tool bar, separators as 0.
    std::vector<UINT> ToolBarCommands(int windowId) const;
    const std::vector<MacroPackageEntry>& Packages() const { return m_packages; }
    QMdiArea* MdiArea() const { return m_mdi; }
    QMenu* ComponentsMenu() const { return m_componentsMenu; }
    // The size the studio opens with: large enough for every tool bar to show all its buttons
    // (and no less than 1100 x 760), as far as the screen's free area allows.
    QSize OpeningSize(const QRect& available) const;

    // ---- documents ----
    // Gives the frame a document to show in a new child window (the view is the caller's,
    // or a blank one); the frame owns the document from then on.
    CChildFrame* AddDocument(std::unique_ptr<CKTDoc> doc, QWidget* view = nullptr);
    // The command target of a document's child window (its view and controller).
    void SetViewTarget(CKTDoc* doc, IShellCommandTarget* target);
    void SetApplicationTarget(IShellCommandTarget* target) { m_appTarget = target; }
    // The application's file dialogs and file opening, which the documents ask the frame for.
    struct ApplicationDialogs {
        std::function<std::optional<CString>(const CString& proposed, bool macro)> circuitFile;
        std::function<std::optional<CString>()> macroFile;
        std::function<std::optional<CString>(const KTSaveFileDialog&)> saveFile;
        // A document was written under a name of its own (Save As).
        std::function<void(const CString& path)> savedAs;
        // Opens a file as File Open does.
        std::function<void(const CString& path)> openFile;
    };
    void SetApplicationDialogs(ApplicationDialogs dialogs) { m_appDialogs = std::move(dialogs); }

    // ---- commands ----
    QAction* Action(UINT id) const;
    // The router: the active view, the active document, the child frame, the frame and the
    // application in turn, the first taker winning. False when nobody took it.
    bool RouteCommand(UINT id);
    // The state of a command; a command nobody rules is disabled.
    void RouteUpdate(UINT id, CCmdUI& ui);
    // Brings every action's state up to date (the tool bars' idle tick).
    void UpdateCommandUI();

    // ---- frame commands ----
    void OnToolbars();
    // The tool bars' buttons as "Customize" shows and hides them, kept with the window state.
    void OnCustomize();
    void SetButtonShown(int windowId, UINT id, bool shown);
    bool IsButtonShown(int windowId, UINT id) const { return !m_hiddenButtons.count({windowId, id}); }
    void OnResetToolbars();
    void OnPreferences();
    void OnFindReplace(int mode);
    // Window > Cascade: every document window shown whole, each a large share of the client
    // area and a title bar's height down and right of the one below it, the active one on top.
    void CascadeWindows();
    // A macro package's button: "Pick Macros" on the package, the chosen macro placed on the
    // active document's current sheet.
    void OnMacroPackage(UINT id);
    const vld::shell::Preferences& GetPreferences() const { return m_prefs; }
    // Takes over preferences (the Preferences dialog's OK); written when makeDefault, and said
    // when that fails.
    void ApplyPreferences(const vld::shell::Preferences& values, bool makeDefault);
    void SetMakerMode(bool on) { m_makerMode = on; }
    void OnHostScanTimer();
    // The window state saved in the profile by SaveApplicationStyle.
    QByteArray CreationLayout() const { return m_creationLayout; }
    // Whether closing skips the saving question.
    bool ClosesWithoutPrompt() const { return m_closeWithoutPrompt; }

    // ---- IKTMainFrame ----
    bool IsMakerMode() const override { return m_makerMode; }
    bool IsEmbedObjectFile() const override { return m_prefs.embedObjectFile; }
    bool IsOpticalInterface() const override { return m_env.opticalInterface; }
    std::filesystem::path GetComponentFolder() const override { return m_env.componentFolder; }
    std::filesystem::path GetMacroFolder() const override { return m_env.macroFolder; }
    const CmpSpec* GetCmpSpec(int code) const override { return m_specs.GetCmpSpec(code); }
    bool IsSaveBlocked() const override { return m_saveBlocked; }
    bool IsNewBlocked() const override { return m_newBlocked; }
    CKTDoc* GetHostDocument() const override { return m_hostDoc; }
    void SetHostDocument(CKTDoc* doc) override { m_hostDoc = doc; }
    CKTDoc* GetActiveDocument() const override;
    std::vector<CKTDoc*> GetDocuments() const override;
    void OnDocumentClosing(CKTDoc* doc) override;
    void CloseDocument(CKTDoc* doc) override;
    // Brings the document's window to the front.
    void ActivateDocument(CKTDoc* doc);
    bool HasMainWindow() const override { return true; }
    bool IsShuttingDown() const override { return m_shuttingDown; }
    void SetShuttingDown() override { m_shuttingDown = true; }
    void CloseWithoutPrompt() override;
    void PostHostMessage(long hostWindow, UINT message, long wParam, long lParam) override;
    void SaveApplicationStyle() override;
    std::optional<CString> PromptCircuitFileName(const CString& proposed, bool macro) override {
        return m_appDialogs.circuitFile ? m_appDialogs.circuitFile(proposed, macro) : std::nullopt;
    }
    std::optional<CString> PromptMacroFileName() override {
        return m_appDialogs.macroFile ? m_appDialogs.macroFile() : std::nullopt;
    }
    std::optional<CString> PromptSaveFileName(const KTSaveFileDialog& dialog) override {
        return m_appDialogs.saveFile ? m_appDialogs.saveFile(dialog) : std::nullopt;
    }
    // A file that is open already comes to the front; any other opens as File Open opens it.
    void OpenFileAsDocument(const CString& path) override;
    void OnDocumentSavedAs(const CString& path) override {
        if (m_appDialogs.savedAs) m_appDialogs.savedAs(path);
    }
    IKTBuildOutput* GetBuildOutput() override { return GetBuildInfoDlg(); }
    int GetBuildOutputPaneHeight() const override;
    void SetBuildOutputPaneHeight(int height) override;
    void ShowBuildOutputPane() override;
    std::optional<int> GetCompilerMiniDelay() const override { return m_prefs.minimiseDelay ? 1 : 0; }
    // "Set Hardware Parameters".
    IKTHardwareDialog* GetHardwareDialog() override;
    std::vector<StandardIORecord> GetStandardIO() const override { return m_specs.GetStandardIO(); }
    std::optional<CString> EditMultiLineText(const CString& text) override;

    // ---- IKTStudio ----
    int GetDeviceFamily() const override;
    bool IsMacroDesign() const override;

    // ---- CMessager ----
    CString GetProjectName() override;
    CString GetActiveDocPath() override;
    CString GetAppName() override { return kAppName; }
    LONG GetMainWnd() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct DocWindow {
        std::unique_ptr<CKTDoc> doc;
        CChildFrame* frame = nullptr;
        IShellCommandTarget* view = nullptr;
        // Its window was let close: the document goes with it once the event loop goes on.
        bool closed = false;
    };
    struct MakerModeListener;

    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildPackages();
    void placeToolBars();
    void fillComponentsMenu();
    bool frameCommand(UINT id);
    bool frameUpdate(UINT id, CCmdUI& ui);
    DocWindow* findDoc(const CKTDoc* doc);
    DocWindow* activeWindow() const;
    void forget(CKTDoc* doc);
    // A document's window is to close: the document's own rule and its saving question.
    bool canCloseWindow(CKTDoc* doc);
    void restoreLayout();
    void fillToolBar(int windowId);
    void refreshTabTips();

    Environment m_env;
    CCmpSpecTable m_specs;
    vld::shell::Preferences m_prefs;
    std::vector<MacroPackageEntry> m_packages;
    std::vector<DocWindow> m_docs;
    CKTDoc* m_hostDoc = nullptr;
    IShellCommandTarget* m_appTarget = nullptr;
    ApplicationDialogs m_appDialogs;
    bool m_makerMode = true;
    bool m_closeWithoutPrompt = false;
    bool m_shuttingDown = false;
    bool m_closeWaiting = false;  // a close waits for an event loop to return
    bool m_saveBlocked = false;
    bool m_newBlocked = false;

    QMdiArea* m_mdi = nullptr;
    // The document window last activated: the area forgets its active window whenever the
    // application loses the focus (a menu or dialog open, no window manager to give it back).
    QPointer<QMdiSubWindow> m_current;
    QDockWidget* m_buildDock = nullptr;
    CMyBuildInfoBar* m_buildBar = nullptr;
    std::map<int, QToolBar*> m_toolBars;
    std::map<UINT, QAction*> m_actions;
    std::set<std::pair<int, UINT>> m_hiddenButtons;
    QMenu* m_componentsMenu = nullptr;
    QByteArray m_creationLayout;
    QTimer m_hostTimer;
    QTimer m_idle;
    std::unique_ptr<CQtStudioWindow> m_studioWindow;
    std::unique_ptr<CStudioBusObject> m_studioObject;
    std::unique_ptr<MakerModeListener> m_makerListener;
    std::unique_ptr<CHardwareDialog> m_hardwareDialog;
    // The macro symbol's windows, installed while the frame lives.
    std::unique_ptr<QtMacroDialogs> m_macroDialogs;
    std::unique_ptr<QtParamTextEditors> m_paramEditors;
};

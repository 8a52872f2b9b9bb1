#pragma once
// The map editor's main window: menu 129, the main and region tool bars, the status bar with
// the fly-by and position panes, and the map's view. It owns the document and routes every
// command: the document's and the program's here, the rest to the view and its controller.
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "vld/diagram/dialogs/qt_commands.h"
#include "vld/qt_clipboard.h"
#include "vld/qt_file_dialog.h"
#include "vld/qt_image_codec.h"
#include "vld/qt_window_host.h"
#include "vld/trackmap/kdmapdoc.h"
#include "vld/trackmap/kdmapview.h"
#include "vld/trackmap/targetspecs_qt.h"

class QLabel;
class QMenu;
class QAction;
class QPrinter;
class VLDRecentFileList;

// What the program's command line asks for:
//   KDMap [--discovery ADDRESS] [--shares DIR] [map.kdm]   the editor, optionally on a map
//   KDMap --register                                       the desktop entry and the file type
// --discovery sends the trackers' query to ADDRESS instead of every interface's broadcast
// address (127.255.255.255 reaches kd2sim's trackers); --shares names the folder the trackers'
// shares are mounted in for this run instead of the "Shares" setting's.
struct KDMapCommandLine {
    bool registerTypes = false;
    std::string map;
    KDLinkOptions link;
    std::string error;  // not empty: the command line is refused with this text
};
KDMapCommandLine ParseKDMapCommandLine(const std::vector<std::string>& args);

class CMainFrame : public QMainWindow, public IKDMapFrame, public IKDMapDialogs {
public:
    // linkOptions: where the editor looks for trackers and their shares.
    explicit CMainFrame(KDLinkOptions linkOptions = {});
    ~CMainFrame() override;

    CKDMapDoc& Document() { return *m_doc; }
    CKDMapView& View() { return *m_view; }
    CKDMapController* Controller() const { return m_view->Controller(); }
    vld::qt::QtWindowHost* Host() const { return m_host; }
    QLabel* PositionPane() const { return m_positionPane; }
    // The action of a command in the menus (the first found), or null.
    QAction* MenuAction(UINT id) const;

    // Runs the command as its menu entry, tool button or key does.
    void Command(UINT id);
    // Whether the command is enabled now, as its menu entry shows it.
    bool IsCommandEnabled(UINT id);
    // Opens the map as the recent-file list and the command line do: "Save changes?" first.
    void OpenMap(const std::string& path);
    void UpdateCommands();

    // IKDMapFrame
    void SetPositionText(int x, int y, const std::string& text) override;
    // IKDMapDialogs
    bool RunScaleDialog(CScaleRegions& dialog) override;
    bool RunChangeTypeDialog(CChangeTypeDlg& dialog) override;
    bool RunSelectMachine(CSelectMachineDlg& dialog) override;
    int RunUseConfig(CUseConfigDlg& dialog) override;
    bool RunPurgeConfig(CPurgeConfig& dialog) override;
    bool RunSendConfig(CSendConfig& dialog) override;
    bool RunSettings(CSettings& dialog) override;

    // Prints the map on the printer the print dialog set up; a print that did not complete is
    // told with its reason. False when it did not.
    bool PrintMap(QPrinter& printer);
    // The map's pages on the printer's paper and margins as they are now: printed with paint,
    // counted without (as vld::qt::PrintViews).
    int LayOutMap(QPrinter& printer, bool paint, std::string* why = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Router;
    void BuildMenus();
    void BuildToolBars();
    void ShowAbout();
    void Print(bool preview);

    vld::qt::QtImageCodec m_codec;
    std::unique_ptr<CKDMapDoc> m_doc;
    vld::qt::QtWindowHost* m_host = nullptr;
    std::unique_ptr<CKDMapView> m_view;
    std::unique_ptr<Router> m_router;
    vld::diagram::qt::QtCommandHost m_commandHost{this};
    QtFileDialog m_fileDialog{this};
    vld::qt::QtClipboard m_clipboard;
    CQtTargetSpecsPort m_targetSpecs{this};
    std::unique_ptr<VLDRecentFileList> m_recent;
    QAction* m_recentPlaceholder = nullptr;
    QMenu* m_fileMenu = nullptr;
    std::vector<QMenu*> m_menus;
    std::vector<std::pair<QAction*, UINT>> m_toolActions;
    QLabel* m_positionPane = nullptr;
};

// The program's message boxes as Qt's, modal over the active window, as wide as fits the screen.
void InstallMessageBoxes();
// The text as a box shows it: long runs without a space may wrap (at invisible breaks).
QString BreakableText(const QString& text);

// Writes the desktop entry and the map files' type for the user (--register) and updates that
// data folder's MIME and desktop databases where their tools exist. False, with the reason in
// `error` when given, when they cannot be written.
bool RegisterShellTypes(const std::string& program, std::string* error = nullptr);
// The program as the first argument of a desktop entry's Exec value, quoted and escaped as
// the desktop entry format requires (field-code '%' doubled).
std::string DesktopExecArgument(const std::string& program);

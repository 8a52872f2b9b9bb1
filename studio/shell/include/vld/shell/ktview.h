#pragma once
// The window of one open circuit: the canvas of the current sheet above a strip of tabs, one
// per sheet. The view owns the sheet commands (add, delete, duplicate, set up, assign
// processors), lays the canvas out in the window, prints every sheet as one document, shows
// the run-time tooltip, drives the editor with its two timers and gives a macro design its
// own layout. It is the view the circuit document talks to (IKTView) and the first command
// target of its child window.
#include <QFont>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/diagram/dialogs/qt_commands.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/qt_window_host.h"
#include "vld/shell/ktviewport.h"
#include "vld/shell/mainframe.h"
#include "vld/shell/sheetrules.h"
#include "vld/shell/shellwnds.h"

class CKTView;
class QPrintDialog;
class QPrinter;

namespace vld::shell {

// The sheet tabs' pictures by the tab image rule (kTabImageCount of them), drawn here.
const std::vector<QIcon>& SheetTabImages();
// The icon of a macro design's child window.
QIcon MacroDesignIcon();

// The default printer's paper code and orientation (the application's answer); until one is
// set, a print takes the printer as it comes.
using PrinterDefaults = std::function<void(short& paper, short& orientation)>;
void SetPrinterDefaults(PrinterDefaults defaults);

// A document made or read with its view shown in a new child window of the frame: the view
// becomes the window's command target and has its first update. Answers the document, which
// the frame owns from then on.
CKTDoc* ShowDocumentWindow(CMainFrame& frame, std::unique_ptr<CKTDoc> doc, std::unique_ptr<CKTView> view);

}  // namespace vld::shell

class CKTView : public QWidget, public IKTView, public IShellCommandTarget {
public:
    // The tab strip's control id and height.
    static constexpr int kTabStripId = 4102, kTabStripHeight = 25;
    // The sheet commands and the framework's print commands the view carries out.
    static constexpr UINT ID_ADD_SHEET = 192, ID_DELETE_SHEET = 193, ID_ASSIGN_DSP = 202, ID_SHEET_SETUP = 210,
                          ID_DUPLICATE_SHEET = 220, ID_FILE_PRINT = 57607, ID_FILE_PRINT_DIRECT = 57608,
                          ID_FILE_PRINT_PREVIEW = 57609;
    // The timers the view starts for the editor: 100 ms and 1 s.
    static constexpr UINT_PTR kFastTimer = 1, kSlowTimer = 2;
    static constexpr UINT kFastTimerMs = 100, kSlowTimerMs = 1000;
    // The document's second flags word: bit 1 while the view has the focus.
    static constexpr int kViewActive = 0x02;
    // A macro design's canvas colour.
    static constexpr COLORREF kMacroBackground = RGB(250, 250, 235);

    // Gives the document this view (the document's pages get their canvases from it).
    explicit CKTView(CKTDoc& doc, QWidget* parent = nullptr);
    ~CKTView() override;
    CKTView(const CKTView&) = delete;
    CKTView& operator=(const CKTView&) = delete;

    // The first update, once the window is in its frame: a new document gets its first sheet
    // and looks for its device; one read from a file connects to its own.
    void OnInitialUpdate();

    CKTDoc& Document() const { return m_doc; }
    CKTViewport* CurrentViewport() const { return m_current; }
    CMyTabCtrl* TabStrip() const { return m_tabs; }
    vld::qt::QtWindowHost* Host() const { return m_host; }
    const vld::shell::SheetMargins& Margins() const { return m_margins; }
    const QFont& TabFont() const { return m_tabFont; }
    bool IsLoaded() const { return m_loaded; }
    // What the tooltip shows now: the run-time text while the circuit runs, else nothing.
    QString CurrentToolTip() const;

    // ---- sheets ----
    // Adds a sheet; an empty name is "Sheet 0". The name is made unique among the sheets.
    void AddSheetNamed(const CString& name);
    // The naming rule over the document's sheets (without the last one when excludeLast).
    CString MakeUniqueSheetName(const CString& name, bool excludeLast) const;
    // Each tab's text and picture; -1 for every tab.
    void UpdateSheetTabs(int index);
    // The current sheet's canvas; mark marks the document modified.
    void SetCanvasSize(int width, int height, bool mark);
    void GrowCanvas() { GrowCanvasToFit(true); }
    void OnDeleteSheet();
    void OnDuplicateSheet();
    void OnSheetSetup();
    void OnAssignDsp();
    // Moves the sheet of tab from to the place of tab to (a tab dragged onto another).
    void MoveSheet(int from, int to);

    // ---- printing ----
    // Every sheet's pages as one document on the printer; the pages printed, or -1 (with the
    // reason in why) when a sheet refused to prepare or the print did not complete. A print into
    // a file replaces it only once whole.
    int PrintSheets(QPrinter& printer, std::string* why = nullptr);
    // The pages PrintSheets makes on the printer's paper and margins as they are now; 0, with
    // the reason in why, when they leave no room to print on.
    int CountPrintPages(QPrinter& printer, std::string* why = nullptr);

    // ---- IKTView ----
    std::unique_ptr<CODViewport> CreatePageViewport(CKTModel& model) override;
    void AddSheet() override { AddSheetNamed(CString()); }
    void SelectTab(int index) override;
    void RefreshTabTexts() override { UpdateSheetTabs(-1); }
    void SetSheetCount(int count) override;
    // Once read, a sheet whose damaged canvas was replaced gets a new sheet's canvas, grown to
    // its drawing and shown from its origin.
    void SetLoaded(bool loaded) override;
    void EnterMacroDesignMode() override;
    void GrowCanvasToFit(bool mark) override;
    void RedrawCurrentPage() override;
    void InsertMacroBody(CObject* body) override;
    bool PlaceSymbol(CODComponent* symbol) override;
    std::vector<CODComponent*> GetSelection() const override;
    void MaximizeChildWindow() override;
    void ReapplyZoom() override;
    void ShowCodeDialog(const CString& text) override;
    void SetToolTipText(const CString& text) override;
    bool IsActiveChild() const override;
    void ActivateNextChild() override;
    void RedrawComponent(CODComponent* component) override;
    void SelectComponent(CODComponent* component) override;
    CRect GetVisibleArea() const override;
    std::unique_ptr<IWindowSurface> CreateOffscreen(const CRect& logical) override;
    void CopyOffscreen(IWindowSurface& surface, const CRect& logical) override;
    void InvalidateComponents(const std::vector<CODComponent*>& components) override;

    // ---- IShellCommandTarget: the view's commands, then the current sheet's controller ----
    bool OnShellCommand(UINT id) override;
    bool OnShellUpdate(UINT id, CCmdUI& ui) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window object of the canvas: the current sheet's viewport gets its messages; the
    // view sees the timers first.
    class SheetWnd : public CViewportWnd {
    public:
        explicit SheetWnd(CKTView& view) : m_view(view) {}
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
        // Commands and their states as the view routes them: the view, then the sheet.
        BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    private:
        CKTView& m_view;
    };

    // The sheet and print commands the view carries out itself, and how.
    struct ViewCommand {
        UINT id;
        void (*run)(CKTView& view);
    };
    static const ViewCommand* findViewCommand(UINT id);
    static bool isViewCommand(UINT id) { return findViewCommand(id) != nullptr; }
    CKTViewport* viewportOf(int index) const;
    // The canvas a new sheet of the viewport gets, as the preferences say.
    static CSize newSheetCanvas(const CKTViewport& viewport);
    void setCurrent(CKTViewport* viewport);
    // Every sheet's canvas is in the one window: only the current sheet's controller may take
    // the drags and drops it gets.
    void routeDropsToCurrent();
    void onTabSelected(int index);
    void layoutWindow();
    void queueLayout();
    void onTimer(UINT_PTR id);
    void onSetFocus();
    void onKillFocus();
    // The tab's picture for the sheet's processors.
    QIcon tabImage(int index) const;
    // Ctrl and the wheel alone: whole notches zoom the canvas.
    bool ctrlWheel(QWheelEvent* event);
    bool showToolTip(QHelpEvent* event);
    void printWithDialog(bool dialog);
    void printPreview();
    // Prints, and tells the user when the print did not complete.
    void printTold(QPrinter& printer);
    int layOutSheets(QPrinter& printer, bool paint, std::string* why);
    // The print dialog, offering the pages of the paper chosen in it.
    std::unique_ptr<QPrintDialog> makePrintDialog(QPrinter& printer, QWidget* parent);
    void preparePrinter(QPrinter& printer) const;
    // The child window the view sits in; null before it is given one.
    QWidget* childFrame() const;
    void syncFrameTitle();

    CKTDoc& m_doc;
    vld::qt::QtWindowHost* m_host;
    CMyTabCtrl* m_tabs;
    SheetWnd m_wnd{*this};
    CKTViewport* m_current = nullptr;
    vld::diagram::qt::QtCommandHost m_commandHost{this};
    QFont m_tabFont;
    vld::shell::SheetMargins m_margins;
    CString m_toolTipText;
    bool m_loaded = false;
    bool m_layoutQueued = false;
    // Set while the view itself changes the tab selection.
    bool m_selecting = false;
    int m_wheelRest = 0;
};

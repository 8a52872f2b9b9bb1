#pragma once
// The controller of one circuit sheet: the diagram controller with the studio's component
// palette and placement, the link tool, paste, help, indexing, page set-up and context menus;
// the hot spots of run-time symbols, editing a component by double-click, moves that grow the
// canvas, the rubber band and the work of the view's two timers. No window toolkit inside: its
// dialogs go through IKTControllerDialogs, its menus through the command host.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vld/circuit/ktshell.h"
#include "vld/cstring.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/shell/ctavixdialogs.h"
#include "vld/shell/ktviewport.h"

class CBigSymbol;
class CKTDoc;
class CKTModel;
class KTSymbol;
class CmpSpec;
class CDiagramSymbol;

namespace vld::shell {

// ---- plots ----
// A plot's shown window: range R, span S and start T, with its buffer length N and density D.
struct PlotWindow {
    float range = 10.0f;
    float span = 100.0f;
    float start = 0.0f;
    int length = 0;
    float density = 1.0f;
    bool operator==(const PlotWindow&) const = default;
};
enum class PlotStep { kRangeUp, kRangeDown, kXUp, kXDown, kPanRight, kPanLeft };
// One press of a plot's hot spot, in 32-bit floats. A range that is not positive and a
// density that is not positive leave the value as it is.
PlotWindow StepPlot(PlotWindow plot, PlotStep step);
// The plot's window as its symbol holds it, and back: range, span and start are its first three
// per-column values, the length the samples it holds; the plot draws one sample a unit of the
// span, so its density is 1. Nothing for a symbol without them.
std::optional<PlotWindow> PlotWindowOf(const KTSymbol& plot);
void SetPlotWindow(KTSymbol& plot, const PlotWindow& window);

// ---- indexing ----
// The channel index of a name: the number after its first '~' unless the '~' begins it.
std::optional<int> ChannelIndex(std::string_view name);
// The name with the digits after its first '~' replaced by the index; the rest kept.
std::string WithChannelIndex(std::string_view name, int index);
// index + highest + step - lowest, clamped to an int.
int ShiftedIndex(int index, int highest, int step, int lowest);

// ---- the hot spots of run-time symbols ----
enum class HotSpot { kNone, kInc, kDec, kRangeUp, kRangeDown, kXUp, kXDown, kPanRight, kPanLeft, kFileLoad,
                     kFileSave, kUpdate, kOtherHit };
HotSpot HotSpotOf(std::string_view portName);

// Gives every sheet canvas made from now on a CTAvixController whose menus and page set-up go
// through the command host.
void InstallCTAvixController(IODCommandHost* commands);

// Cursor pictures of the circuit editor (the host draws them).
enum : UINT { IDC_KT_INC = 163, IDC_KT_DEC = 164, IDC_KT_PORT = 166, IDC_KT_HIT = 167 };

}  // namespace vld::shell

// Command ids of the circuit editor.
enum : UINT {
    ID_KT_INDEX = 225,
    ID_KT_LINKER = 32930,
    ID_KT_ZOOM_IN = 32775,
    ID_KT_ZOOM_OUT = 32776,
    ID_KT_CONTEXT_HELP = 32926,
    ID_KT_HELP = 33092,
    ID_KT_PROPERTY = 33012,
    ID_KT_RELOAD = 33011,
    ID_KT_EDIT_FILE = 33014,
    ID_KT_EXPORT = 33036,
    ID_KT_DUPLICATION_INFO = 32989,
    ID_KT_ADJUST_PORTS = 33004,
    ID_KT_GENERATE_CODE = 32878,
    ID_KT_DEVICE_SETUP = 32854,
    ID_KT_DELETE = 33098,
    ID_KT_MULTI_CHANNEL = 190,
};
// Context menus.
enum : UINT { IDR_KT_PORT_LAYOUT = 247, IDR_KT_SHEET = 191, IDR_KT_MACRO = 250, IDR_KT_ITERATOR = 230 };

class CTAvixController : public CODController, public IKTRunTimeController, public IKTSheetController {
    DECLARE_MESSAGE_MAP()
public:
    // The lowest pixels of the viewport that open the sheet menu: with the view's tab strip
    // below them, 42 pixels from the view's bottom edge.
    static constexpr int kSheetZone = 17;
    static constexpr int kHotSpotTolerance = 6, kCursorTolerance = 2;
    static constexpr UINT kRefreshTimer = 1, kSelectableTimer = 2;
    // The system's mouse-leave message: the view sends it when the pointer leaves the sheet's
    // window or the window is hidden.
    static constexpr UINT kMouseLeave = 0x02A3;

    explicit CTAvixController(CODViewport* owner = nullptr);
    ~CTAvixController() override;

    // The dialogs of every controller (null: each is cancelled); one port serves the studio.
    static void SetDialogs(vld::shell::IKTControllerDialogs* dialogs);
    static vld::shell::IKTControllerDialogs* GetDialogs();
    // The category the selection dialog opens on, shared by every sheet.
    static const CString& GetCurrentCategory();
    static void SetCurrentCategory(const CString& category);

    // The document of the sheet, or null.
    CKTDoc* GetDocument() const;
    CKTModel* GetSheet() const;

    // ---- commands ----
    // category empty: keep the current one; code 0: ask through the selection dialog.
    void PlaceComponent(const CString& category, int code);
    void MarkModified(BOOL modified);
    // Macro design: rebuilds the document's macro body from the sheet's components, with a new
    // face; false when refused (the sheet holds a macro symbol) or nothing could be built.
    bool MakePageSymbol() { return MakePageSymbol(nullptr); }
    // The same while compiling: the ports' problems go to the compiler.
    bool MakePageSymbol(CCircuitCompiler* reporter);
    void OnAdjustPortLayout();
    void OnPaste();
    void OnLinker();
    void OnZoomIn();
    void OnZoomOut();
    void OnContextHelp();
    void OnHelp();
    void OnIndex();
    void OnDuplicationInfo();
    // The macro symbol of the context menu: configuration, its linked file, export.
    void OnMacroProperty();
    void OnMacroReload();
    void OnMacroEditFile();
    void OnMacroExport();
    // Page Setup: the settings chosen for this sheet go to every sheet of the document.
    void OnPageSetupAll();
    void OnPalette(UINT id);
    void OnUpdateCommand(CCmdUI* ui);
    void OnContextMenu(HWND window, CPoint screen);
    void OnTimer(UINT_PTR id);
    // The menu the last context menu showed (empty for none).
    std::span<const ODMenuItem> GetShownMenu() const { return m_shownMenu; }
    CODComponent* GetContextComponent() const { return m_pContextComponent.get(); }

    // ---- macros ----
    // Copies the body's inner components onto the sheet with one undoable insert and makes them
    // the selection; an object that is no macro body inserts nothing.
    void InsertMacroBody(CObject* body) override;
    void InsertBigSymbolComponents(CBigSymbol* body);
    // The symbol becomes the pending component: the next click on the sheet puts it there.
    bool PlaceSymbol(CODComponent* symbol) override;

    // IKTRunTimeController: the port under the mouse.
    CODPortComponent* GetRunTimePort() const override;
    void OnMouseMove(UINT flags, CPoint point);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    // Esc ends the link being drawn (or the link tool waiting for its first port): nothing is
    // added. Other keys are the base controller's.
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

    // ---- overrides ----
    BOOL CursorForComponent(UINT flags, int x, int y) override;
    BOOL ButtonDownOnEdge(UINT flags, int x, int y, int button) override;
    BOOL ButtonDownOnComponent(UINT flags, int x, int y, int button) override;
    void DoubleClickComponent(UINT flags, int x, int y, int button) override;
    void StartMove(UINT flags, int x, int y) override;
    void FinishMove(UINT flags, int x, int y) override;
    void PlacePendingComponent(UINT flags, int x, int y) override;
    void ZoomToBand(UINT flags, int x, int y) override;
    void PanFinish(UINT flags, int x, int y) override;
    // The sheet's drop target: components dragged from another sheet or document are copied
    // onto this sheet, and the sheet they came from keeps them.
    BOOL CreateDropTarget() override;

    bool GetMovedFlag() const { return m_bMoved; }

private:
    bool readOnly() const;
    bool macroDesign() const;
    const CmpSpec* spec(int code) const;
    // The symbol port under a logical point within tolerance pixels.
    CODPortComponent* symbolPortAt(POINT logical, int tolerance) const;
    // Handles a press on a hot spot; false when the port is none.
    bool pressHotSpot(CODPortComponent* port);
    void editSymbol(KTSymbol* symbol, UINT flags);
    void editParameters(KTSymbol* symbol);
    void editDataTable(KTSymbol* symbol);
    bool editTagName(KTSymbol* symbol);
    void redraw(CODComponent* component);
    void configureMacro(CDiagramSymbol* macro);
    void settleMove();
    void selectInsideIterator(CODComponent* iterator);

    // Held: the menu's commands and their enabling read it after the menu has gone.
    SmartPtr<CODComponent> m_pContextComponent;
    // Where the mouse was last seen over the sheet, logical.
    POINT m_hoverPoint{0, 0};
    bool m_bHovering = false;
    bool m_bMoved = false;
    // The sheet's modified flag as this move found it; none for a move that did not start here.
    std::optional<BOOL> m_bModifiedBeforeMove;
    std::span<const ODMenuItem> m_shownMenu;
};

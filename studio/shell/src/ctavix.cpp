/*
 * Runs the editing of a circuit sheet on top of the diagram library's controller: mouse, keys,
 * menus, drops and timers. Free helpers work out plot windows, channel indices and hot spots, and
 * pressHotSpot and OnIndex apply the results to symbols. Commands come in through the message map
 * and start a base class tool or open a dialog through the shared g_dialogs pointer, which may be
 * null. The macro menu commands act on the component that OnContextMenu remembered, so it has to
 * run first. A move ends in two stages: FinishMove sets m_bMoved, and OnTimer later settles the
 * modified state.
 */
#include "vld/shell/ctavix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/clipboard.h"
#include "vld/diagram/controller/dragdrop.h"
#include "vld/diagram/line.h"
#include "vld/diagram/link.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/pagesettings.h"
#include "vld/diagram/property.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/macrofile.h"
#include "vld/macros/support.h"
#include "vld/shell/ktviewport.h"

namespace vld::shell {

// ================================ plots ================================

namespace {

// The first character of the value printed with "%g".
char leadingDigit(float value) {
    // "%g" rounds to six significant digits, so a product that came out as 49.999998 prints as
    // "50" and is still read as '5'. Cutting the float down to its first digit would give '4' and
    // the wrong step.
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text[0];
}

// R x 10, times 10 again while below 10: the range's leading digit in the 1, 2, 5 sequence.
float rangeMantissa(float range) {
    // A range of 0.02 gives 0.2, then 2, then 20, whose first digit is '2'. Zero or a negative
    // range would never reach 10 and the loop would not end, which is why StepPlot tests the range
    // before calling.
    float m = range * 10.0f;
    while (m < 10.0f) m *= 10.0f;
    return m;
}

}  // namespace

// Works on its own copy of the window and returns it; pressHotSpot stores the result with
// SetPlotWindow. A window that fails the test of its case comes back unchanged.
PlotWindow StepPlot(PlotWindow p, PlotStep step) {
    switch (step) {
        case PlotStep::kRangeUp:
            // The stepping loop needs a positive, finite range.
            if (!(p.range > 0.0f) || !std::isfinite(p.range)) break;
            // Going up, 1 to 2 and 5 to 10 are doublings, while 2 to 5 needs the factor 2.5. A
            // range of 0.2 has the mantissa 20 and so becomes 0.5.
            p.range = leadingDigit(rangeMantissa(p.range)) == '2' ? p.range * 2.5f : p.range * 2.0f;
            break;
        case PlotStep::kRangeDown:
            if (!(p.range > 0.0f) || !std::isfinite(p.range)) break;
            // The same sequence downwards: 5 goes to 2 by the factor 2.5, and 10 to 5 and 2 to 1
            // by halving. Testing for '2' here, as the upward step does, would turn 5 into 2.5 and
            // leave the sequence.
            p.range = leadingDigit(rangeMantissa(p.range)) == '5' ? p.range / 2.5f : p.range * 0.5f;
            break;
        case PlotStep::kXUp: {
            // The limit below divides by the density, so a density that is zero, negative or not a
            // number leaves the span alone.
            if (!(p.density > 0.0f)) break;
            p.span *= 2.0f;
            // The doubled span stops at the values the table has, counting at most 10000. With
            // span 600, density 1 and length 1000 the doubling gives 1200, and the span is set to
            // 1000.
            const float n = static_cast<float>(std::min(p.length, 10000));
            if (n < p.span * p.density) p.span = n / p.density;
            break;
        }
        case PlotStep::kXDown:
            if (!(p.density > 0.0f)) break;
            p.span *= 0.5f;
            // Halving stops at 25, or at the whole table where that is shorter. At density 1 a
            // span of 40 halves to 20 and is put back to 25 when the table has 1000 values, but
            // becomes 10 when it has 10.
            if (p.span < 25.0f) p.span = std::min(25.0f, static_cast<float>(p.length) / p.density);
            break;
        case PlotStep::kPanRight: p.start += p.span * 0.5f; break;
        case PlotStep::kPanLeft:
            // A pan moves by half the span, so half of the old view stays in sight. From start 30
            // with span 100 the step gives -20, which is held at 0.
            p.start -= p.span * 0.5f;
            if (p.start < 0.0f) p.start = 0.0f;
            break;
    }
    return p;
}

// The first three column values of a plot symbol hold its range, span and start, in that order.
// SetPlotWindow writes them back in the same order, so the two must change together.
std::optional<PlotWindow> PlotWindowOf(const KTSymbol& plot) {
    if (plot.m_colValues.size() < 3) return std::nullopt;
    PlotWindow w;
    w.range = plot.m_colValues[0];
    w.span = plot.m_colValues[1];
    w.start = plot.m_colValues[2];
    w.length = plot.GetTableSize();
    // With a density of 1 the span limits in StepPlot count plain table values.
    w.density = 1.0f;
    return w;
}

void SetPlotWindow(KTSymbol& plot, const PlotWindow& w) {
    // Length and density are not written back: the length comes from the table and the density is
    // fixed in PlotWindowOf.
    if (plot.m_colValues.size() < 3) return;
    plot.m_colValues[0] = w.range;
    plot.m_colValues[1] = w.span;
    plot.m_colValues[2] = w.start;
}

// ================================ indexing ================================

namespace {

// Where the channel digits of a name begin and end; nothing when the name has no '~' or
// begins with it.
std::optional<std::pair<std::size_t, std::size_t>> channelDigits(std::string_view name) {
    // The first '~' counts. "Sig~12b" gives the positions 4 and 6, and "Sig~" gives 4 and 4, an
    // empty run of digits that is still a result.
    const std::size_t tilde = name.find('~');
    if (tilde == std::string_view::npos || tilde == 0) return std::nullopt;
    std::size_t end = tilde + 1;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    return std::pair{tilde + 1, end};
}

}  // namespace

std::optional<int> ChannelIndex(std::string_view name) {
    const auto digits = channelDigits(name);
    if (!digits) return std::nullopt;
    long long value = 0;
    // The value is held at the largest int after each digit, so a long run of digits cannot
    // overflow even the wider type. An empty run leaves 0, so "Sig~" has index 0.
    for (std::size_t i = digits->first; i < digits->second; ++i)
        value = std::min<long long>(value * 10 + (name[i] - '0'), std::numeric_limits<int>::max());
    return static_cast<int>(value);
}

std::string WithChannelIndex(std::string_view name, int index) {
    const auto digits = channelDigits(name);
    if (!digits) return std::string(name);
    // What follows the digits is kept: "Sig~12b" with index 3 becomes "Sig~3b". Leading zeros are
    // not, so "Sig~01" with index 1 becomes "Sig~1".
    return std::string(name.substr(0, digits->first)) + std::to_string(index) + std::string(name.substr(digits->second));
}

int ShiftedIndex(int index, int highest, int step, int lowest) {
    // Moves a block of indices to just above itself. For indices 1 to 4 and step 1, index 1
    // becomes 1 + 4 + 1 - 1 = 5 and index 4 becomes 8. With highest and lowest both 0 it is a
    // plain shift by the step. The sum is made in a wider type and then held within int.
    const long long v = static_cast<long long>(index) + highest + step - static_cast<long long>(lowest);
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// ================================ hot spots ================================

HotSpot HotSpotOf(std::string_view name) {
    // The match is exact and case matters.
    static constexpr std::array<std::pair<const char*, HotSpot>, 11> kNames = {{
        {"INC_HIT", HotSpot::kInc}, {"DEC_HIT", HotSpot::kDec}, {"RANGEUP_HIT", HotSpot::kRangeUp},
        {"RANGEDN_HIT", HotSpot::kRangeDown}, {"XUP_HIT", HotSpot::kXUp}, {"XDN_HIT", HotSpot::kXDown},
        {"PANRIGHT_HIT", HotSpot::kPanRight}, {"PANLEFT_HIT", HotSpot::kPanLeft},
        {"FILELOAD_HIT", HotSpot::kFileLoad}, {"FILESAVE_HIT", HotSpot::kFileSave}, {"UPDATE_HIT", HotSpot::kUpdate},
    }};
    for (const auto& [text, spot] : kNames)
        if (name == text) return spot;
    // Another name ending in "HIT" is told apart from a plain port because the two get different
    // cursors in CursorForComponent, although pressHotSpot acts on neither.
    return name.ends_with("HIT") ? HotSpot::kOtherHit : HotSpot::kNone;
}

void InstallCTAvixController(IODCommandHost* commands) {
    // The factory keeps the bare pointer and hands it to each controller it makes, so the command
    // host must outlive both the factory and those controllers.
    SetKTControllerFactory([commands](CKTViewport& viewport) -> std::unique_ptr<CODController> {
        auto controller = std::make_unique<CTAvixController>(&viewport);
        controller->SetCommandHost(commands);
        return controller;
    });
}

}  // namespace vld::shell

using namespace vld::shell;

// ================================ menus ================================

namespace {

constexpr ODMenuItem kPortLayoutItems[] = {{"Adjust Port Layout", ID_KT_ADJUST_PORTS, {}}};
// These ids have no handler in this controller's message map. They are answered by way of the
// sheet's window, which MenuTarget asks first.
constexpr ODMenuItem kSheetItems[] = {
    {"Add Sheet", 192, {}}, {"Delete Sheet", 193, {}}, {"Duplicate Sheet", 220, {}},
    {nullptr, 0, {}},       {"Sheet Setup", 210, {}},  {"Assign DSP", 202, {}},
};
// Property and Reload have to stay the first two items: OnContextMenu cuts the menu down to them
// for a symbol linked to a ".ktm" file.
constexpr ODMenuItem kMacroItems[] = {
    {"Property", ID_KT_PROPERTY, {}},       {"Reload from Disk", ID_KT_RELOAD, {}}, {nullptr, 0, {}},
    {"Edit File on Disk", ID_KT_EDIT_FILE, {}}, {"Export ...", ID_KT_EXPORT, {}},
};
constexpr ODMenuItem kIteratorItems[] = {{"Duplication Info", ID_KT_DUPLICATION_INFO, {}}};

// The palette: each command opens the selection dialog on a category or places one code.
struct PaletteEntry {
    UINT id;
    // Null when the command places its code straight away, which leaves the remembered category as
    // it is until the component's own group replaces it.
    const char* category;
    // 0 means that the user chooses in the selection dialog; another value is placed without
    // asking.
    int code;
    // The command works in a macro design and is greyed out elsewhere.
    bool macroOnly;
};
// An id listed here also needs a KT_PALETTE line in the message map, or its command never reaches
// OnPalette. OnUpdateCommand looks in this table before its own switch, so an id listed here takes
// its state from here.
constexpr PaletteEntry kPalette[] = {
    {32855, "Input/Output", 0, false},       {32857, "Type_Conversion", 0, false},
    {32858, "Basic_Math", 0, false},         {32907, "Integer_Math", 0, false},
    {33074, "Audio_Processing", 0, false},   {32859, "Trigonometry", 0, false},
    {32860, "Exponents/Logs", 0, false},     {32861, "Waveform_Generators", 0, false},
    {32868, "Gating", 0, false},             {32862, "Filters", 0, false},
    {32863, "Coefficient_Generators", 0, false}, {32864, "Counters/Logic", 0, false},
    {32865, "Buffer_Operations", 0, false},  {32925, "Data_Reduction", 0, false},
    {32890, "Delays", 0, false},             {32866, "Basic_Analysis", 0, false},
    {33076, "Neuro_Analysis", 0, false},     {32928, "State/Flow_Control", 0, false},
    {32884, "Device_Status", 0, false},      {32885, "Helpers", 0, false},
    {32966, "Multi_Processor", 0, false},    {32965, "Wyvane_Headers", 0, false},
    {ID_KT_MULTI_CHANNEL, "Multi_Channel", 0, false}, {33025, "Macro_Tools", 0, true},
    {32940, nullptr, 405, false},            {32941, nullptr, 404, false},
    {32969, "Multi_Processor", 4, false},    {32970, "Multi_Processor", 5, false},
    {32944, nullptr, 416, false},            {32945, nullptr, 417, false},
    {33060, nullptr, 455, false},            {32946, nullptr, 400, false},
    {32947, nullptr, 402, false},            {32948, nullptr, 406, false},
    {32986, nullptr, 411, false},            {32942, nullptr, 450, true},
    {32943, nullptr, 449, true},
};

const PaletteEntry* paletteEntry(UINT id) {
    for (const PaletteEntry& e : kPalette)
        if (e.id == id) return &e;
    return nullptr;
}

// One pointer for all controllers. It is borrowed, not owned, and stays null until SetDialogs is
// called, so handlers test it before use.
vld::shell::IKTControllerDialogs* g_dialogs = nullptr;

CString& currentCategory() {
    // Made at first use and shared by all controllers, so the dialog opens on the category used
    // last, on whichever sheet that was.
    static CString category;
    return category;
}

KTSymbol* asSymbol(CODComponent* c) { return dynamic_cast<KTSymbol*>(c); }

// A fixed-size text field of a record, up to its first zero.
template <std::size_t N>
CString fieldText(const char (&text)[N]) {
    // A field filled to its last character has no closing zero. The bounded length keeps the read
    // inside the array, and the temporary string supplies the zero that c_str needs.
    return CString(std::string(text, strnlen(text, N)).c_str());
}

bool isMacroSymbol(const CODComponent* c) {
    // A true result also means that the macro services exist. OnUpdateCommand, OnMacroReload and
    // OnContextMenu rely on this when they call the services without a null test of their own.
    IKTMacroServices* macros = KTGetMacroServices();
    return c && macros && macros->IsMacroSymbol(c);
}

CDiagramSymbol* asMacro(CODComponent* c) { return isMacroSymbol(c) ? dynamic_cast<CDiagramSymbol*>(c) : nullptr; }

bool carriesIteratorInfo(const KTSymbol& s) {
    // One label that is not empty is enough.
    for (const CString& label : s.m_procLabels)
        if (!label.IsEmpty()) return true;
    return false;
}

void setEdit(CODComponent* c, int id, BOOL on) { c->SetValue(id, static_cast<int>(on)); }

// What a context menu asks for the states of its items: the sheet's window, then the controller.
class MenuTarget : public CWnd {
public:
    MenuTarget(CWnd* window, CWnd& controller) : m_window(window), m_controller(controller) {}
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override {
        // The first target to answer ends the search, so the window's handler wins where both know
        // an id.
        if (m_window && m_window->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
        return m_controller.OnCmdMsg(id, code, extra, handlerInfo);
    }

private:
    CWnd* m_window;
    CWnd& m_controller;
};

// A sheet's drop target. A drag from another model is a copy whatever the keys say: a move
// would take the components from their sheet or document and cut their links there.
class SheetDropTarget : public CODDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) override {
        return ownEffect(CODDropTarget::OnDragEnter(window, data, keyState, point));
    }
    DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) override {
        return ownEffect(CODDropTarget::OnDragOver(window, data, keyState, point));
    }
    BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point) override {
        // The effect is changed before the base class acts on it, while the two drag handlers
        // change the base class's answer. The pointer shown during the drag and the drop itself
        // thus agree.
        return CODDropTarget::OnDrop(window, data, ownEffect(effect), point);
    }

private:
    DROPEFFECT ownEffect(DROPEFFECT effect) {
        // The move bit is exchanged for the copy bit and the other bits are kept. An effect
        // without the move bit, a refusal included, passes through as it is.
        if ((effect & DROPEFFECT_MOVE) && !IsDragFromThisModel())
            return (effect & ~DROPEFFECT_MOVE) | DROPEFFECT_COPY;
        return effect;
    }
};

}  // namespace

// ================================ message map ================================

#define KT_PALETTE(id) ON_COMMAND_RANGE(id, id, OnPalette) ON_UPDATE_COMMAND_UI(id, OnUpdateCommand)
// For commands that need just their state here: the handler is entered on a line of its own or
// lies with another command target. KT_PALETTE uses a range of one id because a range handler is
// given the id, which OnPalette needs to find its entry.
#define KT_UPDATE(id) ON_UPDATE_COMMAND_UI(id, OnUpdateCommand)

BEGIN_MESSAGE_MAP(CTAvixController, CODController)
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
ON_MESSAGE(CTAvixController::kMouseLeave, OnMouseLeave)
ON_WM_KEYDOWN()
ON_WM_CONTEXTMENU()
ON_COMMAND(ID_EDIT_PASTE, OnPaste)
ON_COMMAND(ID_KT_DELETE, OnEditClear)
ON_COMMAND(ID_KT_LINKER, OnLinker)
ON_COMMAND(ID_KT_ZOOM_IN, OnZoomIn)
ON_COMMAND(ID_KT_ZOOM_OUT, OnZoomOut)
ON_COMMAND(ID_KT_CONTEXT_HELP, OnContextHelp)
ON_COMMAND(ID_KT_HELP, OnHelp)
ON_COMMAND(ID_KT_INDEX, OnIndex)
ON_COMMAND(ID_KT_DUPLICATION_INFO, OnDuplicationInfo)
ON_COMMAND(ID_KT_PROPERTY, OnMacroProperty)
ON_COMMAND(ID_KT_RELOAD, OnMacroReload)
ON_COMMAND(ID_KT_EDIT_FILE, OnMacroEditFile)
ON_COMMAND(ID_KT_EXPORT, OnMacroExport)
ON_COMMAND(ID_KT_ADJUST_PORTS, OnAdjustPortLayout)
ON_COMMAND(ID_FILE_PAGE_SETUP, OnPageSetupAll)
KT_UPDATE(ID_KT_INDEX)
KT_UPDATE(ID_KT_LINKER)
KT_UPDATE(ID_KT_ZOOM_IN)
KT_UPDATE(ID_KT_ZOOM_OUT)
KT_UPDATE(ID_KT_CONTEXT_HELP)
KT_UPDATE(ID_KT_HELP)
KT_UPDATE(ID_KT_PROPERTY)
KT_UPDATE(ID_KT_RELOAD)
KT_UPDATE(ID_KT_EDIT_FILE)
KT_UPDATE(ID_KT_EXPORT)
KT_UPDATE(ID_KT_DUPLICATION_INFO)
KT_UPDATE(ID_KT_ADJUST_PORTS)
KT_UPDATE(ID_KT_GENERATE_CODE)
KT_UPDATE(ID_KT_DEVICE_SETUP)
KT_UPDATE(ID_KT_DELETE)
KT_PALETTE(32855) KT_PALETTE(32857) KT_PALETTE(32858) KT_PALETTE(32907) KT_PALETTE(33074) KT_PALETTE(32859)
KT_PALETTE(32860) KT_PALETTE(32861) KT_PALETTE(32868) KT_PALETTE(32862) KT_PALETTE(32863) KT_PALETTE(32864)
KT_PALETTE(32865) KT_PALETTE(32925) KT_PALETTE(32890) KT_PALETTE(32866) KT_PALETTE(33076) KT_PALETTE(32928)
KT_PALETTE(32884) KT_PALETTE(32885) KT_PALETTE(32966) KT_PALETTE(32965) KT_PALETTE(190) KT_PALETTE(33025)
KT_PALETTE(32940) KT_PALETTE(32941) KT_PALETTE(32969) KT_PALETTE(32970) KT_PALETTE(32944) KT_PALETTE(32945)
KT_PALETTE(33060) KT_PALETTE(32946) KT_PALETTE(32947) KT_PALETTE(32948) KT_PALETTE(32986) KT_PALETTE(32942)
KT_PALETTE(32943)
END_MESSAGE_MAP()

// ================================ construction ================================

CTAvixController::CTAvixController(CODViewport* owner) : CODController(owner) {
    // Without an owner there is no viewport to set up, and only the port tolerance below is set.
    if (owner) {
        owner->m_gridColor = RGB(224, 224, 224);
        // The spacing is replaced but each axis keeps its unit, so the grid is one sixteenth of
        // whatever unit the viewport already uses.
        const WORD unit = owner->m_gridSpacingX.GetUnit();
        owner->m_gridSpacingX = CODMeasure(unit, 0.0625f);
        owner->m_gridSpacingY = CODMeasure(owner->m_gridSpacingY.GetUnit(), 0.0625f);
        owner->m_nMinZoom = 25;
        owner->m_nMaxZoom = 400;
    }
    SetPortTolerance(kHotSpotTolerance);
}

CTAvixController::~CTAvixController() = default;

BOOL CTAvixController::CreateDropTarget() {
    if (!m_pOwner) return FALSE;
    m_pDropTarget = std::make_unique<SheetDropTarget>();
    if (m_pDropTarget->Register(m_pOwner)) return TRUE;
    // A target that could not be registered is dropped at once, so that m_pDropTarget is not left
    // holding one that receives no drags.
    m_pDropTarget.reset();
    return FALSE;
}

void CTAvixController::SetDialogs(IKTControllerDialogs* dialogs) { g_dialogs = dialogs; }
IKTControllerDialogs* CTAvixController::GetDialogs() { return g_dialogs; }
const CString& CTAvixController::GetCurrentCategory() { return currentCategory(); }
void CTAvixController::SetCurrentCategory(const CString& category) { currentCategory() = category; }

CKTModel* CTAvixController::GetSheet() const { return dynamic_cast<CKTModel*>(GetODModel()); }

CKTDoc* CTAvixController::GetDocument() const {
    // Null when the viewport shows no circuit sheet, or when the sheet has no circuit document.
    // Callers have to allow for both.
    CKTModel* sheet = GetSheet();
    return sheet ? dynamic_cast<CKTDoc*>(sheet->GetDocument()) : nullptr;
}

bool CTAvixController::readOnly() const {
    // The answer comes from the document registered with the main frame, not from the one this
    // sheet belongs to. With no frame or no registered document, editing is allowed.
    IKTMainFrame* frame = KTGetMainFrame();
    CKTDoc* registered = frame ? frame->GetHostDocument() : nullptr;
    return registered && registered->GetAppReadOnly();
}

bool CTAvixController::macroDesign() const {
    CKTDoc* doc = GetDocument();
    return doc && doc->IsMacroDesign();
}

const CmpSpec* CTAvixController::spec(int code) const {
    IKTMainFrame* frame = KTGetMainFrame();
    // Only the low 12 bits select the record: 0x1195 and 0x195 both read entry 405. The mask also
    // turns a negative code into a valid-looking slot, so PlaceComponent tests the sign before it
    // calls.
    return frame ? frame->GetCmpSpec(code & 0xFFF) : nullptr;
}

void CTAvixController::MarkModified(BOOL modified) {
    // The flag is set before the titles are refreshed, so that they can show the new state.
    if (CKTModel* sheet = GetSheet()) sheet->SetModifiedFlag(modified);
    if (CKTDoc* doc = GetDocument()) doc->RefreshModifiedTitles();
}

void CTAvixController::redraw(CODComponent* component) {
    if (!component || !m_pOwner) return;
    CODComponentSet one;
    one.Add(component);
    m_pOwner->InvalidateComponentsNow(one);
}

// ================================ commands ================================

void CTAvixController::OnUpdateCommand(CCmdUI* ui) {
    const UINT id = ui->m_nID;
    bool on = true;
    if (const PaletteEntry* e = paletteEntry(id)) {
        // OnPalette repeats this condition, so change both together; otherwise a command would
        // look enabled and do nothing, or the reverse.
        on = !readOnly() && (!e->macroOnly || macroDesign());
    } else {
        switch (id) {
            case ID_KT_LINKER:
            case ID_KT_INDEX:
            case ID_KT_DEVICE_SETUP: on = !readOnly(); break;
            case ID_KT_GENERATE_CODE: {
                IKTMainFrame* frame = KTGetMainFrame();
                on = frame && frame->IsMakerMode() && !macroDesign();
                break;
            }
            case ID_KT_RELOAD: {
                IKTMacroServices* macros = KTGetMacroServices();
                // The linked path is asked for only after the symbol test, since that test is what
                // guarantees the services are there.
                on = isMacroSymbol(m_pContextComponent.get()) && !macros->GetLinkedPath(m_pContextComponent.get()).IsEmpty();
                break;
            }
            // The base class sets the state of this item itself. Returning here keeps the Enable
            // call below from overwriting it.
            case ID_KT_DELETE: CODController::OnUpdateEditClear(ui); return;
            // Ids without a rule stay enabled, and their handlers check for a missing dialog or
            // component themselves.
            default: break;
        }
    }
    ui->Enable(on);
}

void CTAvixController::OnPaste() {
    // Only the editor's own components are pasted: text or pictures on the clipboard are not.
    const UINT format = GetClipboardFormat();
    const IClipboard* clipboard = AfxGetClipboard();
    if (!format || !clipboard || !clipboard->IsFormatAvailable(format)) return;
    OnEditPaste();
}

void CTAvixController::OnLinker() {
    if (readOnly()) return;
    auto* link = new CODLinkComponent;
    // This reference keeps the link alive while it is set up and handed over. It is given back at
    // the end, so from then on the link lives by the references the tool holds.
    link->AddRef();
    // The right-angled shape: routed afresh between the ports each time the link is fitted.
    link->CreateOrthogonal(nullptr, nullptr);
    link->SetEndEndpoint(new CODArrowEndpoint);
    setEdit(link, OD_PROP_EDIT_CANSELECT, TRUE);
    setEdit(link, OD_PROP_EDIT + 7, FALSE);
    BeginLinkTool(link);
    link->Release();
}

void CTAvixController::OnZoomIn() {
    ZoomAtPoint(0, 0, 0);
    FinishClick(0, 0, 0);
}

void CTAvixController::OnZoomOut() {
    ZoomOutAtPoint(0, 0, 0);
    FinishClick(0, 0, 0);
}

void CTAvixController::OnContextHelp() {
    IKTControllerDialogs* dialogs = GetDialogs();
    if (!dialogs) return;
    const CODComponentSet& sel = GetSelection();
    // One selected component can name its own help topic: a link has a fixed one and a symbol
    // takes the page from its spec. With none or several selected, or with no spec found, the
    // general topic is shown.
    if (sel.GetSize() == 1) {
        CODComponent* c = sel[0];
        if (c->GetName() == "Link") return dialogs->ShowHelpTopic("Component_Overview");
        if (KTSymbol* s = asSymbol(c))
            if (const CmpSpec* sp = spec(s->GetCode())) return dialogs->ShowHelpTopic(fieldText(sp->m_helpPage));
    }
    dialogs->ShowHelpTopic("The_TAvixEx_Environment");
}

void CTAvixController::OnHelp() {
    if (IKTControllerDialogs* dialogs = GetDialogs()) dialogs->ShowHelpTopic("The_TAvixEx_Environment");
}

void CTAvixController::OnPalette(UINT id) {
    const PaletteEntry* e = paletteEntry(id);
    // The conditions are tested again because a command can arrive without its menu item or button
    // having been updated first.
    if (!e || readOnly() || (e->macroOnly && !macroDesign())) return;
    // An entry without a category passes an empty one, which tells PlaceComponent to keep the
    // remembered category.
    PlaceComponent(e->category ? CString(e->category) : CString(), e->code);
}

void CTAvixController::PlaceComponent(const CString& category, int code) {
    // Stored before the dialog opens, so the category is remembered even when the user cancels.
    if (!category.IsEmpty()) currentCategory() = category;
    IKTControllerDialogs* dialogs = GetDialogs();
    if (code == 0) {
        if (!dialogs) return;
        SelCmpRequest request;
        request.startCategory = currentCategory();
        CKTDoc* doc = GetDocument();
        // Without a document the dialog is asked to allow for several processors.
        request.severalProcessors = doc ? doc->UsesMultipleProcessors() : true;
        request.deviceWord = doc ? doc->GetDeviceWord() : 0;
        const std::optional<int> chosen = dialogs->SelectComponent(request);
        if (!chosen) return;
        code = *chosen;
    }
    // The separator or an unknown name gives no code: slot 4095 is no choice of the user's.
    const CmpSpec* sp = code >= 0 ? spec(code) : nullptr;
    if (!sp || sp->m_kind == 'U') {
        if (dialogs) dialogs->Message("Illegal component selected.");
        return;
    }
    // The component's own group becomes the remembered category, so the next dialog opens where
    // this component belongs, even when it was placed directly by its code.
    currentCategory() = fieldText(sp->m_group);
    IKTMainFrame* frame = KTGetMainFrame();
    const std::filesystem::path folder = frame ? frame->GetComponentFolder() : std::filesystem::path();
    // The smart pointer frees the symbol on the early return below.
    SmartPtr<KTSymbol> symbol(new KTSymbol);
    const std::string token = fieldText(sp->m_token).GetString();
    // The picture is the file named after the spec's token with ".sym" added, looked up through
    // the component folder. Without a main frame the folder is empty.
    if (!symbol->BuildFromSpec(CCmpSpecTable::Resolve(folder, token + ".sym"), code, sp)) {
        if (dialogs) dialogs->Message("Trouble building component visual.");
        return;
    }
    setEdit(symbol.get(), OD_PROP_EDIT_CANSELECT, TRUE);
    for (int k : {4, 7, 8, 9}) setEdit(symbol.get(), OD_PROP_EDIT + k, FALSE);
    for (int k : {5, 6}) setEdit(symbol.get(), OD_PROP_EDIT + k, TRUE);
    // The local reference ends with this function, so the pending placement must hold its own.
    BeginPlacePending(symbol.get());
}

// ---- the macro symbol under the context menu ----

void CTAvixController::configureMacro(CDiagramSymbol* macro) {
    macro->ShowConfigureDialog(GetDocument());
    redraw(macro);
    MarkModified(TRUE);
}

void CTAvixController::OnMacroProperty() {
    // The component was remembered when the menu opened. When it is missing or no macro symbol,
    // asMacro gives null and nothing happens, as in the export and edit commands.
    if (CDiagramSymbol* macro = asMacro(m_pContextComponent.get())) configureMacro(macro);
}

void CTAvixController::OnMacroReload() {
    CODComponent* c = m_pContextComponent.get();
    IKTMacroServices* macros = KTGetMacroServices();
    // A macro without a linked file has nothing to be read again. The test repeats the one that
    // greys out the menu item.
    if (!isMacroSymbol(c) || macros->GetLinkedPath(c).IsEmpty()) return;
    if (!macros->ReloadFromLinkedFile(c, m_pOwner)) return;
    // The links on the symbol's ports followed them: the page is drawn again, not the symbol only.
    CKTDoc* doc = GetDocument();
    if (IKTView* view = doc ? doc->GetView() : nullptr) view->RedrawCurrentPage();
    else redraw(c);
}

void CTAvixController::OnMacroEditFile() {
    if (CDiagramSymbol* macro = asMacro(m_pContextComponent.get())) macro->OpenLinkedMacroFile();
}

void CTAvixController::OnMacroExport() {
    if (CDiagramSymbol* macro = asMacro(m_pContextComponent.get())) macro->ExportMacroFile();
}

// ---- the macro design ----

bool CTAvixController::MakePageSymbol(CCircuitCompiler* reporter) {
    CKTDoc* doc = GetDocument();
    if (!doc || !GetSheet() || !macroDesign()) return false;
    if (doc->MakePageSymbol(reporter)) return true;
    // Without a compile to hear of it, the refusal is told here.
    if (IKTControllerDialogs* dialogs = GetDialogs(); dialogs && !reporter && !doc->GetMacroBodyProblem().IsEmpty())
        dialogs->Message(doc->GetMacroBodyProblem());
    return false;
}

void CTAvixController::OnAdjustPortLayout() {
    CKTDoc* doc = GetDocument();
    const CODComponentSet& selection = GetSelection();
    if (!doc || !macroDesign() || selection.GetSize() == 0) return;
    // The macro object is made on demand; if that is refused, MakePageSymbol has already shown the
    // reason where there is one.
    if (!doc->GetMacroObject() && !MakePageSymbol()) return;
    auto* body = dynamic_cast<CBigSymbol*>(doc->GetMacroObject());
    IKTControllerDialogs* dialogs = GetDialogs();
    if (!body || !dialogs) return;
    // The working copy is the sheet's macro object, so the editor shows its face under its
    // name; a design read from a file is named after the file, as a macro read elsewhere is.
    std::unique_ptr<CBigSymbol> copy = body->Copy();
    if (!copy) return;
    if (copy->m_name.IsEmpty()) copy->m_name = MacroBodyName(doc->GetPathName().IsEmpty() ? doc->GetTitle() : doc->GetPathName());
    if (!copy->CollectGroupPorts(selection, body, nullptr) || !dialogs->AdjustPortLayout(*copy)) return;
    // Groups are numbered from 1 to kGroups inclusive. They are moved out of the copy, which is
    // not used again, and the body's other contents stay untouched.
    for (int group = 1; group <= CBigSymbol::kGroups; ++group) body->Group(group) = std::move(copy->Group(group));
    MarkModified(TRUE);
}

void CTAvixController::OnDuplicationInfo() {
    KTSymbol* s = asSymbol(m_pContextComponent.get());
    IKTControllerDialogs* dialogs = GetDialogs();
    if (!s || !dialogs) return;
    CKTDoc* doc = GetDocument();
    const SheetPage* page = doc ? doc->GetCurrentPage() : nullptr;
    // The processor number sits in bits 16 to 19 of the mask: 0x00030000 gives 3. An empty field
    // gives 0, which the call below raises to 1.
    const int processor = page ? static_cast<int>((page->processorMask >> 16) & 0xF) : 1;
    dialogs->ShowDuplicationInfo(*s, spec(s->GetCode()), doc && doc->GetDeviceFamily() == 2,
                                 std::max(processor, 1));
}

void CTAvixController::OnPageSetupAll() {
    CODModel* m = GetODModel();
    if (!m) return;
    // Held as copies, because OnPageSetup changes the settings of the model itself. Equal copies
    // mean that there is nothing to pass on to the other sheets.
    const CODPageSettings before = m->PageSettings();
    OnPageSetup();
    const CODPageSettings after = m->PageSettings();
    if (after == before) return;
    // The sheets of a circuit print as one document: they share their page settings.
    if (CKTDoc* doc = GetDocument())
        for (int i = 0; i < doc->GetPageCount(); ++i)
            if (CKTModel* sheet = doc->GetPageModel(i); sheet && sheet != m) sheet->SetPageSettings(after);
}

// ---- indexing ----

void CTAvixController::OnIndex() {
    IKTControllerDialogs* dialogs = GetDialogs();
    if (readOnly() || !dialogs) return;
    const std::optional<IndexResult> chosen = dialogs->EditIndexing();
    if (!chosen) return;
    std::vector<KTSymbol*> symbols;
    for (INT_PTR i = 0; i < GetSelection().GetSize(); ++i)
        if (KTSymbol* s = asSymbol(GetSelection()[i])) symbols.push_back(s);
    int highest = 0, lowest = 0;
    // With a range, the selected symbols move as one block past their highest index; otherwise
    // both bounds stay 0 and each index moves by the step. "Sig~1" and "Sig~4" with step 1 give
    // highest 4 and lowest 1, and so become "Sig~5" and "Sig~8".
    if (chosen->range) {
        // The bounds start crossed, so that the first ordinary index found replaces both.
        highest = -100000000;
        lowest = 100000000;
        for (KTSymbol* s : symbols) {
            if (const std::optional<int> ch = ChannelIndex(s->GetLabel().GetString())) {
                highest = std::max(highest, *ch);
                lowest = std::min(lowest, *ch);
            }
            // A time slice of 0 or less takes no part, neither in the bounds nor in the shift.
            // Channels and slices share one pair of bounds, so the two kinds move by the same
            // distance.
            if (s->GetTSlice() > 0) {
                highest = std::max(highest, s->GetTSlice());
                lowest = std::min(lowest, s->GetTSlice());
            }
        }
    }
    bool any = false;
    for (KTSymbol* s : symbols) {
        bool changed = false;
        // The channel index lives in the label the user gave the component ("Sig~1").
        const std::string name = s->GetLabel().GetString();
        if (chosen->channels)
            if (const std::optional<int> ch = ChannelIndex(name)) {
                const std::string renamed =
                    WithChannelIndex(name, ShiftedIndex(*ch, highest, chosen->step, lowest));
                // A step that changes nothing, or a label whose digits come out the same, must not
                // mark the sheet as modified.
                if (renamed != name) {
                    s->SetLabelText(CString(renamed), TRUE);
                    changed = true;
                }
            }
        if (chosen->timeSlices && s->GetTSlice() > 0) {
            const int slice = ShiftedIndex(s->GetTSlice(), highest, chosen->step, lowest);
            if (slice != s->GetTSlice()) {
                s->SetTSlice(slice);
                changed = true;
            }
        }
        // Done once after both changes, so the label texts are built from the new channel and the
        // new slice together.
        if (changed) s->UpdateLabels(spec(s->GetCode()));
        any = any || changed;
    }
    if (any) MarkModified(TRUE);
    for (KTSymbol* s : symbols) redraw(s);
}

// ================================ context menu ================================

void CTAvixController::OnContextMenu(HWND window, CPoint screen) {
    // Both are cleared before the first return, so a menu that does not open leaves no component
    // from an earlier one for the macro commands to act on.
    m_shownMenu = {};
    m_pContextComponent = nullptr;
    if (readOnly() || !inDesignMode()) return;
    std::span<const ODMenuItem> menu;
    // A macro design has one menu for the whole sheet. No component is looked up, so
    // m_pContextComponent stays null.
    if (macroDesign()) {
        menu = kPortLayoutItems;
    } else {
        CPoint client = screen;
        if (window) client = window->ScreenToClient(screen);
        CRect area;
        // Without a window the rectangle stays empty, and then the strip test is skipped and the
        // component under the pointer counts.
        if (m_pWindow) m_pWindow->GetClientRect(&area);
        // The lowest strip of the viewport belongs with the view's sheet tabs below it.
        const bool inZone = !area.IsRectEmpty() && client.y >= area.bottom - kSheetZone;
        CODComponent* hit = nullptr;
        if (!inZone && m_pOwner) {
            POINT p = client;
            // The hit test works in logical coordinates, while the strip test above needs the
            // client point.
            DeviceToLogical(&p, 1);
            hit = m_pOwner->HitTestComponent(p.x, p.y);
        }
        m_pContextComponent = hit;
        if (!hit) {
            menu = kSheetItems;
        } else if (isMacroSymbol(hit)) {
            menu = kMacroItems;
            // A macro made from an older ".ktm" file is not linked to a file of its own.
            if (KTGetMacroServices()->GetLinkedPath(hit).Right(4).CompareNoCase(".ktm") == 0) menu = menu.first(2);
        } else if (KTSymbol* s = asSymbol(hit); s && carriesIteratorInfo(*s)) {
            menu = kIteratorItems;
        } else {
            return;
        }
    }
    m_shownMenu = menu;
    // The menu is owned by the top-level window, found by climbing the parents.
    HWND owner = window;
    while (owner && owner->GetParent()) owner = owner->GetParent();
    IODCommandHost* host = GetCommandHost();
    // The menu belongs to the sheet's window: its command routing asks the view around the
    // sheet first (the sheet commands and their states are the view's), then this controller.
    MenuTarget target(m_pWindow, *this);
    // The target lives on the stack, so the menu must be finished when this call returns. 0 stands
    // for no choice, and also for no command host.
    const UINT chosen = host ? host->TrackPopupMenu(menu, screen, owner, &target) : 0;
    if (!chosen) return;
    // The choice is sent to the window that was asked first for the item states, so the sheet
    // commands reach their handlers. Without a window the controller handles it directly.
    if (m_pWindow) m_pWindow->SendMessage(WM_COMMAND, chosen, 0);
    else OnCmdMsg(chosen, CN_COMMAND, nullptr, nullptr);
}

// ================================ hot spots and cursors ================================

CODPortComponent* CTAvixController::symbolPortAt(POINT logical, int tolerance) const {
    // The point must already be logical. Callers that hold a device point, such as
    // DoubleClickComponent, convert it first.
    CODPortComponent* port = m_pOwner ? m_pOwner->FindPortAt(logical.x, logical.y, tolerance) : nullptr;
    // The centre port answers for the whole body of a symbol: it is no port of the circuit.
    const CODSymbolComponent* owner = port ? port->GetOwner() : nullptr;
    return owner && owner->GetCenterPort() == port ? nullptr : port;
}

CODPortComponent* CTAvixController::GetRunTimePort() const {
    // Found again at each call: a port kept from the last move could have been deleted since.
    return m_bHovering ? symbolPortAt(m_hoverPoint, kCursorTolerance) : nullptr;
}

void CTAvixController::OnMouseMove(UINT flags, CPoint point) {
    POINT p = point;
    DeviceToLogical(&p, 1);
    // Kept in logical units and before the base class runs, so GetRunTimePort finds the new
    // position if it is asked during the move.
    m_hoverPoint = p;
    m_bHovering = true;
    CODController::OnMouseMove(flags, point);
}

LRESULT CTAvixController::OnMouseLeave(WPARAM, LPARAM) {
    // A sheet the pointer left, or that its window no longer shows, has no port under it.
    m_bHovering = false;
    return 0;
}

void CTAvixController::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Escape ends the link tool both before the first point and while a link is being drawn. In
    // other states the key goes to the base class.
    if (key == VK_ESCAPE && (GetState() == LinkTool || GetState() == LinkDrawing)) {
        // As the right button ends it: the tool's points have no feedback drawn until it draws.
        if (GetState() == LinkTool) m_toolPoints.clear();
        // The abort takes device coordinates, so the last device point is passed on.
        LinkAbort(keyFlags(), m_lastPointDevice.x, m_lastPointDevice.y);
        return;
    }
    CODController::OnKeyDown(key, repeat, flags);
}

BOOL CTAvixController::CursorForComponent(UINT flags, int x, int y) {
    // The point arrives in logical units here, unlike in OnMouseMove and DoubleClickComponent, and
    // so needs no conversion.
    CODPortComponent* port = inDesignMode() ? symbolPortAt(POINT{x, y}, kCursorTolerance) : nullptr;
    if (!port) return CODController::CursorForComponent(flags, x, y);
    switch (HotSpotOf(port->GetName().GetString())) {
        case HotSpot::kInc: SetCursorById(IDC_KT_INC); break;
        case HotSpot::kDec: SetCursorById(IDC_KT_DEC); break;
        case HotSpot::kNone: SetCursorById(IDC_KT_PORT); break;
        // Plot, file and update hot spots share one cursor with the names that merely end in
        // "HIT".
        default: SetCursorById(IDC_KT_HIT); break;
    }
    return TRUE;
}

// Returns true when the press was used up. False lets the caller go on, to the base class or to
// starting a link from the port.
bool CTAvixController::pressHotSpot(CODPortComponent* port) {
    if (!port) return false;
    const HotSpot spot = HotSpotOf(port->GetName().GetString());
    KTSymbol* s = asSymbol(port->GetOwner());
    if (!s || spot == HotSpot::kNone || spot == HotSpot::kOtherHit) return false;
    CKTDoc* doc = GetDocument();
    // The build names a symbol's table, source file or tag after its display label.
    switch (spot) {
        case HotSpot::kInc:
        case HotSpot::kDec: {
            // The old row is needed because the control moves first and the device is asked
            // afterwards. Only the answer 1 keeps the new row; without a chain there is no device
            // to ask and the row stays.
            const int before = s->m_nCurColumn;
            if (spot == HotSpot::kInc) s->IncrementControlValue();
            else s->DecrementControlValue();
            // A row the device did not take (refused, or the table waits for a build) is told in
            // the build output, and the face goes back to the row the device holds.
            if (doc && doc->HoldsChain() && doc->UploadDataTables(s->GetLabel(), s) != 1) s->m_nCurColumn = before;
            s->UpdateLabels(spec(s->GetCode()));
            redraw(s);
            return true;
        }
        case HotSpot::kFileLoad:
            // The press counts as handled even without a document, so it does not go on to start a
            // link.
            if (doc) doc->ReloadSourceFiles(s->GetLabel(), s);
            return true;
        case HotSpot::kFileSave:
            if (doc) doc->SaveTagsToFile(s->GetLabel(), s);
            return true;
        default: break;
    }
    // Pairs a plot hot spot with its step. kUpdate has no pair on purpose: it leaves the window
    // alone and just runs the refresh that follows the loop.
    static constexpr std::pair<HotSpot, PlotStep> kSteps[] = {
        {HotSpot::kRangeUp, PlotStep::kRangeUp}, {HotSpot::kRangeDown, PlotStep::kRangeDown},
        {HotSpot::kXUp, PlotStep::kXUp},         {HotSpot::kXDown, PlotStep::kXDown},
        {HotSpot::kPanRight, PlotStep::kPanRight}, {HotSpot::kPanLeft, PlotStep::kPanLeft},
    };
    for (const auto& [hot, step] : kSteps)
        if (hot == spot)
            if (const std::optional<PlotWindow> w = PlotWindowOf(*s)) SetPlotWindow(*s, StepPlot(*w, step));
    // The axis labels are rebuilt after the window is stored, since they would otherwise show the
    // old range and start.
    s->UpdateAxisLabels();
    if (doc) doc->RefreshRunTimeDisplays(1, this);
    redraw(s);
    return true;
}

BOOL CTAvixController::ButtonDownOnEdge(UINT flags, int x, int y, int button) {
    // The left button in design mode tries the hot spot first. A port that is none, or a null
    // port, gives false and the press goes to the base class.
    if (button == 1 && inDesignMode() && pressHotSpot(symbolPortAt(POINT{x, y}, kHotSpotTolerance))) return TRUE;
    return CODController::ButtonDownOnEdge(flags, x, y, button);
}

BOOL CTAvixController::ButtonDownOnComponent(UINT flags, int x, int y, int button) {
    // A press on a symbol's port belongs to the hot spots and the link tool.
    if (symbolPortAt(POINT{x, y}, kHotSpotTolerance)) return FALSE;
    const BOOL taken = CODController::ButtonDownOnComponent(flags, x, y, button);
    KTSymbol* s = asSymbol(m_pHitComponent);
    // Ctrl with the left button on an iterator also selects what lies inside it. The code is
    // masked to 12 bits, as in spec, so flags in the upper bits do not hide the iterator.
    if (taken && button == 1 && (flags & MK_CONTROL) && s && (s->GetCode() & 0xFFF) == KTSymbol::kIterator)
        selectInsideIterator(s);
    return taken;
}

void CTAvixController::selectInsideIterator(CODComponent* iterator) {
    CODModel* m = GetODModel();
    if (!m) return;
    CRect box = iterator->GetBounds();
    // Bounds can have left and right or top and bottom exchanged, and the comparisons below need
    // them in order.
    box.NormalizeRect();
    CODComponentSet added;
    for (int i = 0; i < m->GetChildCount(); ++i) {
        CODComponent* c = m->GetChild(i);
        // Components already selected are skipped, so handles are drawn just for those added here.
        if (c == iterator || IsSelected(c)) continue;
        CRect r = c->GetBounds();
        r.NormalizeRect();
        // A component counts when it lies wholly inside, edges included. In a box from 100 to 300,
        // one from 100 to 200 is taken and one from 250 to 301 is not.
        if (r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom) {
            Select(c);
            added.Add(c);
        }
    }
    if (!added.IsEmpty()) DrawSelectionHandles(added);
}

// ================================ double-click ================================

void CTAvixController::DoubleClickComponent(UINT flags, int x, int y, int button) {
    if (!m_pOwner) return;
    POINT p{x, y};
    // The point arrives in device units. The logical copy serves the port and hit tests, and the
    // original is still needed for the link tool.
    DeviceToLogical(&p, 1);
    if (CODPortComponent* port = symbolPortAt(p, kHotSpotTolerance)) {
        if (pressHotSpot(port)) return;
        // Any other port starts a link from it.
        if (readOnly()) return;
        OnLinker();
        // The tool is started first and the press point set after it, in both units, so that
        // LinkButtonDown begins the link at the port that was double-clicked.
        m_pressPointLogical = p;
        m_pressPointDevice = CPoint(x, y);
        LinkButtonDown(flags, x, y);
        return;
    }
    CODComponent* hit = m_pOwner->HitTestComponent(p.x, p.y);
    m_pHitComponent = hit;
    if (!hit) {
        // A double-click on the empty sheet opens the selection dialog on the remembered category.
        if (!readOnly()) PlaceComponent(CString(), 0);
        return;
    }
    if (dynamic_cast<CODLinkComponent*>(hit)) return;
    if (CDiagramSymbol* macro = asMacro(hit)) return configureMacro(macro);
    if (KTSymbol* s = asSymbol(hit)) editSymbol(s, flags);
    (void)button;
}

// True means that the dialog was confirmed, whether or not the text changed. False covers both a
// cancel and missing dialogs.
bool CTAvixController::editTagName(KTSymbol* s) {
    IKTControllerDialogs* dialogs = GetDialogs();
    if (!dialogs) return false;
    CString text = s->GetLabel();
    if (!dialogs->EditTagName(text)) return false;
    if (text != s->GetLabel()) {
        s->SetLabelText(text, TRUE);
        s->UpdateLabels(spec(s->GetCode()));
        redraw(s);
        if (CKTDoc* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
    }
    return true;
}

void CTAvixController::editSymbol(KTSymbol* s, UINT flags) {
    IKTControllerDialogs* dialogs = GetDialogs();
    if (!dialogs) return;
    const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
    const int code = s->GetCode() & 0xFFF;
    switch (code) {
        case 4:
        case 5:
        case KTSymbol::kHopIn:
        case KTSymbol::kHopOut:
            // Outside a macro design these are renamed by a double-click. If the name dialog is
            // not confirmed, control goes on to the help or parameter step below; in a macro
            // design it goes there directly.
            if (!macroDesign() && editTagName(s)) return;
            break;
        case KTSymbol::kValueDisplay: return;
        case KTSymbol::kMemo: {
            auto* child = dynamic_cast<CODTextComponent*>(s->FindChildByName("MEMO_TEXT"));
            if (!child) return;
            CString text = child->GetText();
            // Confirming the same text again changes nothing and leaves the sheet unmodified.
            if (dialogs->EditMemo(text) && text != child->GetText()) {
                s->SetChildText("MEMO_TEXT", text);
                redraw(s);
                MarkModified(TRUE);
            }
            return;
        }
        case KTSymbol::kParTag:
        case KTSymbol::kParTag + 1:
            // Outside a macro design Ctrl and Shift together open the full parameters; otherwise a
            // double-click edits the tag name alone. This has to come before the Ctrl test below,
            // which would show help instead.
            if (macroDesign() || (ctrl && shift)) return editParameters(s);
            editTagName(s);
            return;
        case KTSymbol::kDataTable: editDataTable(s); return;
        default: break;
    }
    if (ctrl) {
        if (const CmpSpec* sp = spec(code)) dialogs->ShowHelpTopic(fieldText(sp->m_helpPage));
        return;
    }
    editParameters(s);
}

void CTAvixController::editParameters(KTSymbol* s) {
    IKTControllerDialogs* dialogs = GetDialogs();
    CKTDoc* doc = GetDocument();
    ParamEditRequest request;
    request.spec = spec(s->GetCode());
    // Without a document the device word and the time slices go out as 0.
    request.deviceWord = doc ? doc->GetDeviceWord() : 0;
    request.timeSlices = doc ? doc->GetTSlices() : 0;
    if (const SheetPage* page = doc ? doc->GetCurrentPage() : nullptr) request.sheetProcessors = page->processorMask;
    // A script or tag of a macro is tried out on the variables the design defines, as the
    // compiled macro runs it: those of the whole sheet it sits on, whatever is selected.
    const int code = s->GetCode() & 0xFFF;
    if (code == kMacroScript || code == kMacroTag) {
        const CODModel* sheet = GetODModel();
        // The variables are collected from the sheet first and the document's device values are
        // then set in that text. Other codes leave the initial text as it was.
        request.initialText = SetDeviceMacroVars(BuildMacroInfoVarText(sheet ? &sheet->GetChildren() : nullptr), doc);
    }
    if (!dialogs->EditParameters(*s, request)) return;
    MarkModified(TRUE);
    s->UpdateLabels(request.spec);
    redraw(s);
}

void CTAvixController::editDataTable(KTSymbol* s) {
    IKTControllerDialogs* dialogs = GetDialogs();
    // The dialog holds kValues values an array: a longer table is shown and written back in its
    // first kValues values, and keeps the rest.
    const std::size_t shown = std::min<std::size_t>(s->m_data.size(), DataTableValues::kValues);
    // For this kind the dialog's first array holds the column values and the second the data. The
    // exchange is made on the way in and undone on the way out, using the kind the table had at
    // the start even if the dialog changes it.
    const bool swapped = (s->m_nTableKind & 0xFF) == 7;
    DataTableValues values;
    values.kind = s->m_nTableKind;
    values.word = s->m_nTableWord;
    values.word2 = s->m_nTableWord2;
    values.columns = s->m_nColumns;
    values.rows = s->m_nRows;
    values.curColumn = s->m_nCurColumn;
    values.label = s->GetLabel();
    std::vector<float> data(s->m_data.begin(), s->m_data.begin() + static_cast<std::ptrdiff_t>(shown));
    // The column values are limited by the number of data values shown as well as by their own
    // count, so neither copy reads past its end.
    const std::size_t colShown = std::min(shown, s->m_colValues.size());
    std::vector<float> cols(s->m_colValues.begin(), s->m_colValues.begin() + static_cast<std::ptrdiff_t>(colShown));
    values.first = swapped ? cols : data;
    values.second = swapped ? data : cols;
    // The whole record is compared after the dialog, so confirming without a change sends nothing
    // to the device.
    const DataTableValues before = values;
    if (!dialogs->EditDataTable(values) || values == before) return;
    // Full copies, including values beyond those shown, so that a refused upload can be undone
    // completely.
    const std::vector<float> dataBefore = s->m_data, colsBefore = s->m_colValues;
    const int columnBefore = s->m_nCurColumn;
    s->m_nTableKind = values.kind;
    s->m_nTableWord = values.word;
    s->m_nTableWord2 = values.word2;
    s->m_nColumns = values.columns;
    s->m_nRows = values.rows;
    s->m_nCurColumn = values.curColumn;
    const std::vector<float>& newData = swapped ? values.second : values.first;
    const std::vector<float>& newCols = swapped ? values.first : values.second;
    // The copy writes over the start of the existing arrays and never resizes them. The smaller
    // count guards against a dialog that returns fewer values than it was given.
    std::copy_n(newData.begin(), std::min(newData.size(), shown), s->m_data.begin());
    std::copy_n(newCols.begin(), std::min(newCols.size(), colShown), s->m_colValues.begin());
    s->SetLabelText(values.label, TRUE);
    // Values the device refused are told in the build output, and the face goes back to the
    // values it had, which the device holds. A table of another shape is kept: the output says
    // it reaches the device with the next build.
    if (CKTDoc* doc = GetDocument(); doc && doc->HoldsChain() && doc->UploadDataTables(s->GetLabel(), s) == 0) {
        s->m_data = dataBefore;
        s->m_colValues = colsBefore;
        s->m_nCurColumn = columnBefore;
    }
    s->UpdateLabels(spec(s->GetCode()));
    redraw(s);
    MarkModified(TRUE);
}

// ================================ moves ================================

void CTAvixController::StartMove(UINT flags, int x, int y) {
    CKTModel* sheet = GetSheet();
    // Read before the base class starts the move, because starting it may already set the flag.
    const BOOL modified = sheet ? sheet->IsModified() : FALSE;
    CODController::StartMove(flags, x, y);
    // Kept only when a drag really began. A press that starts none must not leave a value behind
    // for settleMove.
    if (sheet && GetState() == MoveDrag) m_bModifiedBeforeMove = modified;
}

void CTAvixController::FinishMove(UINT flags, int x, int y) {
    // Only a mark: the modified flag is put back by the timer once the controller is idle, after
    // the base class has finished with the move.
    m_bMoved = true;
    CKTDoc* doc = GetDocument();
    CODModel* m = GetODModel();
    if (doc && doc->GetCurrentPage() && m && !m_movingSet.IsEmpty()) {
        // The offset and the moving set are read before the base class finishes the move, since
        // both describe the drag still in progress.
        const CSize offset = m_dragOffset;
        CRect box(m->GetCanvasOrigin(), m->GetCanvasSize());
        const CRect canvas = box;
        for (INT_PTR i = 0; i < m_movingSet.GetSize(); ++i) {
            CRect r = m_movingSet[i]->GetBounds();
            r.NormalizeRect();
            r.OffsetRect(offset.cx, offset.cy);
            // The canvas rectangle grows to take in the new place of each moved component. With a
            // canvas from 0 to 1000 and a component that now ends at 1200, the box becomes 1200
            // wide.
            box.UnionRect(box, r);
        }
        if (box != canvas) {
            // The size is measured from the old left and top edges, since the origin is not moved
            // here.
            m->SetCanvasSize(SIZE{box.right - canvas.left, box.bottom - canvas.top});
            doc->SetModifiedFlag(TRUE);
            // A copy of its own, so that centring does not depend on what the base class leaves in
            // m_movingSet.
            CODComponentSet moved = m_movingSet;
            CODController::FinishMove(flags, x, y);
            if (m_pOwner) m_pOwner->CenterOnComponents(moved);
            return;
        }
    }
    CODController::FinishMove(flags, x, y);
}

void CTAvixController::settleMove() {
    m_bMoved = false;
    // A move makes the document need saving without counting as a change of the circuit. The
    // flag goes back only to what this move found: any other would drop earlier edits.
    const std::optional<BOOL> before = std::exchange(m_bModifiedBeforeMove, std::nullopt);
    if (CKTModel* sheet = GetSheet(); sheet && before) sheet->SetModifiedFlag(*before);
    if (CKTDoc* doc = GetDocument()) doc->SetChangedMark(TRUE);
}

// ================================ placing, zoom and pan ================================

void CTAvixController::PlacePendingComponent(UINT flags, int x, int y) {
    // A macro symbol is not placed in a macro design. The pending component is dropped and the
    // tool ended, since the base class, which would otherwise finish the placing, is not called.
    if (macroDesign() && isMacroSymbol(m_pPendingComponent)) {
        dropPending();
        m_nState = Idle;
        SetCursorByName("IDC_ARROW");
        return;
    }
    CODController::PlacePendingComponent(flags, x, y);
}

// ================================ macros ================================

void CTAvixController::InsertMacroBody(CObject* body) { InsertBigSymbolComponents(dynamic_cast<CBigSymbol*>(body)); }

void CTAvixController::InsertBigSymbolComponents(CBigSymbol* body) {
    CODComponentSet copies;
    // A null body, a failed copy or a refused insert leaves the selection as it was. Only after
    // the insert is the old selection replaced by the new components.
    if (!body || !body->CloneComponentsInto(copies) || !CreateInsertCommandForSet(copies, TRUE)) return;
    ClearSelection();
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) Select(copies[i]);
    DrawSelectionHandles(copies);
}

bool CTAvixController::PlaceSymbol(CODComponent* symbol) {
    BeginPlacePending(symbol);
    // Asking for the pending component shows whether the placing was accepted. A null symbol gives
    // false.
    return symbol && GetPendingComponent() == symbol;
}

void CTAvixController::ZoomToBand(UINT flags, int x, int y) {
    CODController::ZoomToBand(flags, x, y);
    // The tool serves one use: after the zoom the controller is idle again with the arrow cursor.
    // PanFinish does the same, and the base class has to run first because it may still need the
    // state.
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
}

void CTAvixController::PanFinish(UINT flags, int x, int y) {
    CODController::PanFinish(flags, x, y);
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
}

// ================================ timers ================================

void CTAvixController::OnTimer(UINT_PTR id) {
    if (id != kRefreshTimer && id != kSelectableTimer) return CODController::OnTimer(id);
    CKTModel* sheet = GetSheet();
    CKTDoc* doc = GetDocument();
    if (id == kSelectableTimer && sheet)
        for (int i = 0; i < sheet->GetChildCount(); ++i) {
            CODComponent* c = sheet->GetChild(i);
            int on = FALSE;
            // A component that does not answer for the property counts as not selectable and is
            // set as well. Those already on are left alone, so the timer does not write to them
            // each time.
            if (!c->GetValue(OD_PROP_EDIT_CANSELECT, on) || !on) c->SetValue(OD_PROP_EDIT_CANSELECT, TRUE);
        }
    if (doc) doc->RefreshRunTimeDisplays(0, this);
    // Settling waits for the idle state, so the flag is not put back in the middle of another drag
    // or tool.
    if (m_bMoved && m_nState == Idle) settleMove();
    // Comes after the settling, so that the titles are drawn from the modified flag that was put
    // back. The stale mark is cleared last, once the titles are up to date.
    if (doc && doc->GetTitlesStale()) {
        doc->RefreshModifiedTitles();
        doc->ClearTitlesStale();
    }
}

/*
 * Backs the measurement, zoom and component dialogs. A property sheet owns up to three optional
 * pages, for canvas size, drawing scale and coordinate mapping, and converts between measures and
 * logical units from the state of those pages. ODReadMeasureSheet fills the sheet from a viewport,
 * each page checks and commits its fields in OnKillActive, and ODWriteMeasureSheet stores the
 * result. The canvas size is converted through the mapping and the scale, so those are set before
 * it. Zoom follows the same read, check and write path, while the component dialog acts on its
 * model and viewport directly.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "vld/diagram/commands/structural.h"
#include "vld/diagram/dialogs/measuresheet.h"

#include "../controller/handle_point.h"
#include "int_field.h"

using vld::diagram::UnitName;
using vld::diagram::fields::IntText;
using vld::diagram::fields::ParseInt;

namespace {

// Takes one number with optional blanks around it. On failure out may already be overwritten, so
// callers pass a local and commit later.
bool parseMeasure(const CString& text, float& out) {
    const char* s = text.GetString();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (end == s || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || !std::isfinite(v)) return false;
    out = static_cast<float>(v);
    // Tested again after narrowing: 1e39 is finite as a double but too large for a float.
    return std::isfinite(out);
}

// A value as its field shows it ("%g", six digits), remembered with the value it stands for.
CString shownText(float v, vld::text::ShownNumber& shown) {
    CString s;
    s.Format("%g", static_cast<double>(v));
    shown = vld::text::ShownNumber(v, s.GetString());
    return s;
}

// A field left as shown keeps the exact value it was filled with; one typed over is read.
bool readField(const CString& text, const vld::text::ShownNumber& shown, float& out) {
    if (const std::optional<double> kept = shown.Kept(text.GetString())) {
        out = static_cast<float>(*kept);
        return true;
    }
    return parseMeasure(text, out);
}

constexpr const char* kNotANumber = "Please enter a number.";
constexpr const char* kNotAnInteger = "Please enter an integer.";

}  // namespace

// ---- size and units ----

void CODCanvasSizePage::Reset() { SetValues(OD_INCHES, 0.0f, 0.0f); }

// Text and remembered value are renewed together; readField would otherwise compare the field with
// an outdated text.
void CODCanvasSizePage::showValues() {
    m_strWidth = shownText(m_fWidth, m_shownWidth);
    m_strHeight = shownText(m_fHeight, m_shownHeight);
}

void CODCanvasSizePage::SetValues(WORD unit, float width, float height) {
    m_nUnit = unit;
    m_fWidth = width;
    m_fHeight = height;
    showValues();
}

// Converts the stored width and height and rewrites both fields from them. A unit beyond
// kilometres is ignored.
void CODCanvasSizePage::SelectUnit(WORD unit) {
    if (unit > OD_KILOMETERS) return;
    // What the fields held before the change is what the user saw last, converted.
    m_fWidth = CODMeasure::Convert(m_fWidth, m_nUnit, unit);
    m_fHeight = CODMeasure::Convert(m_fHeight, m_nUnit, unit);
    // Changed only after both conversions, which need the old unit as their source.
    m_nUnit = unit;
    showValues();
}

BOOL CODCanvasSizePage::OnKillActive(CString& message) {
    float w = 0, h = 0;
    if (!readField(m_strWidth, m_shownWidth, w) || !readField(m_strHeight, m_shownHeight, h)) {
        message = kNotANumber;
        return FALSE;
    }
    // Both values are committed together or not at all. Zero and negative sizes pass here;
    // ODWriteMeasureSheet is what declines to store them.
    m_fWidth = w;
    m_fHeight = h;
    return TRUE;
}

// ---- drawing scale ----

void CODDrawingScalePage::OnInitDialog() {
    m_strDrawing = shownText(m_fDrawing, m_shownDrawing);
    m_strRepresents = shownText(m_fRepresents, m_shownRepresents);
}

void CODDrawingScalePage::SetScale(const CODMeasure& drawing, const CODMeasure& represented) {
    m_fDrawing = drawing.GetValue();
    m_nDrawingUnit = drawing.GetUnit();
    m_fRepresents = represented.GetValue();
    m_nRepresentsUnit = represented.GetUnit();
    // Refreshes the two texts and their remembered values to match the new scale.
    OnInitDialog();
}

BOOL CODDrawingScalePage::OnKillActive(CString& message) {
    float d = 0, r = 0;
    if (!readField(m_strDrawing, m_shownDrawing, d) || !readField(m_strRepresents, m_shownRepresents, r)) {
        message = kNotANumber;
        return FALSE;
    }
    // A scale divides by the drawing units: neither side may be zero or negative.
    if (!(d > 0.0f) || !(r > 0.0f)) {
        message = "Please enter a positive number.";
        return FALSE;
    }
    m_fDrawing = d;
    m_fRepresents = r;
    return TRUE;
}

// ---- coordinate mapping ----

const std::array<CODCoordinateMappingPage::Mode, 8> CODCoordinateMappingPage::kModes = {{
    {"MM_TEXT", MM_TEXT},
    {"MM_ANISOTROPIC", MM_ANISOTROPIC},
    {"MM_ISOTROPIC", MM_ISOTROPIC},
    {"MM_HIMETRIC", MM_HIMETRIC},
    {"MM_LOMETRIC", MM_LOMETRIC},
    {"MM_HIENGLISH", MM_HIENGLISH},
    {"MM_LOENGLISH", MM_LOENGLISH},
    {"MM_TWIPS", MM_TWIPS},
}};

void CODCoordinateMappingPage::Reset() {
    m_nMapMode = MM_ANISOTROPIC;
    m_physical = CSize(1000, 1000);
    m_logical = CSize(1000, 1000);
    m_bYUp = FALSE;
    showExtents();
}

// Gives -1 for a mode outside the table, which can happen because SetMapMode stores its value
// unchecked.
int CODCoordinateMappingPage::GetModeIndex() const {
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (kModes[i].value == m_nMapMode) return static_cast<int>(i);
    return -1;
}

void CODCoordinateMappingPage::showExtents() {
    m_strExtents = {IntText(m_physical.cx), IntText(m_physical.cy), IntText(m_logical.cx), IntText(m_logical.cy)};
}

void CODCoordinateMappingPage::SetExtents(CSize physical, CSize logical) {
    m_physical = physical;
    m_logical = logical;
    showExtents();
}

void CODCoordinateMappingPage::OnInitDialog() {
    // Must come before recompute, which reads the fields back and would otherwise replace the
    // extents with stale text.
    showExtents();
    m_bExtentsEnabled = TRUE;
    recompute();
}

void CODCoordinateMappingPage::readFields() {
    // A field that does not hold an integer keeps the last good value until the page is left.
    int v = 0;
    if (ParseInt(m_strExtents[0], v)) m_physical.cx = v;
    if (ParseInt(m_strExtents[1], v)) m_physical.cy = v;
    if (ParseInt(m_strExtents[2], v)) m_logical.cx = v;
    if (ParseInt(m_strExtents[3], v)) m_logical.cy = v;
}

// Takes over the typed extents, then shows what one logical unit measures on each axis in the
// ruler's unit. The labels stay blank without a ruler or when it cannot convert.
void CODCoordinateMappingPage::recompute() {
    readFields();
    m_strUnitX.Empty();
    m_strUnitY.Empty();
    if (!m_pRuler) return;
    const WORD unit = m_pRuler->GetUnits();
    CODMeasure x(unit, 0.0f), y(unit, 0.0f);
    if (m_pRuler->ConvertFromLogical(1.0f, x, 0)) m_strUnitX.Format("%f %s", static_cast<double>(x.GetValue()), UnitName(unit));
    if (m_pRuler->ConvertFromLogical(1.0f, y, 1)) m_strUnitY.Format("%f %s", static_cast<double>(y.GetValue()), UnitName(unit));
}

void CODCoordinateMappingPage::SelectModeIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kModes.size())) return;
    m_nMapMode = kModes[static_cast<std::size_t>(index)].value;
    // Only these two modes let the extents be chosen; the others have a fixed meaning for a
    // logical unit.
    m_bExtentsEnabled = m_nMapMode == MM_ISOTROPIC || m_nMapMode == MM_ANISOTROPIC;
    recompute();
}

// Fields 0 and 1 are the physical x and y, 2 and 3 the logical x and y. Only the text is stored
// here; it reaches the extents through readFields.
void CODCoordinateMappingPage::SetExtentText(int field, const CString& text) {
    if (field >= 0 && field < 4) m_strExtents[static_cast<std::size_t>(field)] = text;
}

void CODCoordinateMappingPage::OnExtentKillFocus() {
    recompute();
    m_bExtentsEnabled = m_nMapMode == MM_ISOTROPIC || m_nMapMode == MM_ANISOTROPIC;
}

BOOL CODCoordinateMappingPage::OnKillActive(CString& message) {
    int v = 0;
    // All four texts are tested first, so readFields below cannot skip one.
    for (const CString& s : m_strExtents)
        if (!ParseInt(s, v)) {
            message = kNotAnInteger;
            return FALSE;
        }
    readFields();
    return TRUE;
}

// ---- the sheet ----

CODMeasurePropSheet::CODMeasurePropSheet(const CString& caption, UINT pageMask) : m_strCaption(caption) {
    // A mask of 0 asks for all pages. A page left out stays null, so code that reaches for a page
    // has to test it first.
    if (pageMask == 0) pageMask = CanvasPage | ScalePage | MappingPage;
    if (pageMask & CanvasPage) {
        m_canvas = std::make_unique<CODCanvasSizePage>(this);
        m_canvas->Reset();
    }
    if (pageMask & ScalePage) m_scale = std::make_unique<CODDrawingScalePage>(this);
    if (pageMask & MappingPage) {
        m_mapping = std::make_unique<CODCoordinateMappingPage>(this);
        m_mapping->Reset();
    }
}

// The order here is also the order in which OnOK checks the pages. The pointers are borrowed; the
// sheet keeps ownership.
std::vector<CODMeasurePropPage*> CODMeasurePropSheet::GetPages() const {
    std::vector<CODMeasurePropPage*> pages;
    if (m_canvas) pages.push_back(m_canvas.get());
    if (m_scale) pages.push_back(m_scale.get());
    if (m_mapping) pages.push_back(m_mapping.get());
    return pages;
}

// Stops at the first page that refuses. Pages before it have already committed their values, so a
// FALSE result does not mean the sheet is unchanged.
BOOL CODMeasurePropSheet::OnOK(CString* message) {
    for (CODMeasurePropPage* p : GetPages()) {
        CString text;
        if (!p->OnKillActive(text)) {
            if (message) *message = text;
            return FALSE;
        }
    }
    return TRUE;
}

void CODMeasurePropSheet::SetMapMode(int mode) {
    if (m_mapping) m_mapping->m_nMapMode = mode;
}

void CODMeasurePropSheet::SetExtents(CSize physical, CSize logical) {
    if (m_mapping) m_mapping->SetExtents(physical, logical);
}

void CODMeasurePropSheet::SetUnits(WORD unit) {
    // The size page lists inches to kilometres; a ruler in points shows its sizes in inches.
    if (m_canvas) m_canvas->SetValues(unit <= OD_KILOMETERS ? unit : static_cast<WORD>(OD_INCHES), m_canvas->m_fWidth, m_canvas->m_fHeight);
}

// Returns FALSE and keeps the old scale if the page is absent or either side is zero, negative or
// not finite, since GetScaleFactor divides by the drawing side.
BOOL CODMeasurePropSheet::SetScale(const CODMeasure& drawing, const CODMeasure& represented) {
    auto ok = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (!m_scale || !ok(drawing.GetValue()) || !ok(represented.GetValue())) return FALSE;
    m_scale->SetScale(drawing, represented);
    return TRUE;
}

void CODMeasurePropSheet::GetDrawingScale(CODMeasure& drawing, CODMeasure& represented) const {
    if (!m_scale) {
        drawing = CODMeasure(OD_INCHES, 1.0f);
        represented = CODMeasure(OD_INCHES, 1.0f);
        return;
    }
    drawing = CODMeasure(m_scale->m_nDrawingUnit, m_scale->m_fDrawing);
    represented = CODMeasure(m_scale->m_nRepresentsUnit, m_scale->m_fRepresents);
}

// The factor is how many times larger the represented length is, with both sides in one unit. For
// 1 inch representing 10 feet, d is 1/12 foot and the factor is 10 / (1/12) = 120.
float CODMeasurePropSheet::GetScaleFactor() const {
    if (!m_scale) return 1.0f;
    CODMeasure drawing, represented;
    GetDrawingScale(drawing, represented);
    const float d = drawing.In(represented.GetUnit());
    const float f = represented.GetValue() / d;
    // The page refuses what would give no scale; anything left over counts as 1 : 1.
    return std::isfinite(f) && f > 0.0f ? f : 1.0f;
}

// Works from the sheet's own mode and extents, not those of a viewport. The drawing scale is not
// included; both converters below multiply it in.
BOOL CODMeasurePropSheet::GetLogicalUnitSize(CODMeasure& x, CODMeasure& y) const {
    return CODRuler::LogicalUnitSizeFor(GetMapMode(), GetPhysicalExtents(), GetLogicalExtents(), x, y);
}

// Axis 0 is horizontal, any other value vertical. With a logical unit of 0.01 inch and a factor of
// 2, one unit stands for 0.02 inch, so 5 inches become 250. On FALSE, logical is left untouched.
BOOL CODMeasurePropSheet::ConvertToLogical(const CODMeasure& measure, float& logical, int axis) const {
    CODMeasure ux, uy;
    if (!GetLogicalUnitSize(ux, uy)) return FALSE;
    const CODMeasure& u = axis == 0 ? ux : uy;
    const float unit = u.GetValue() * GetScaleFactor();
    if (unit == 0.0f || !std::isfinite(unit)) return FALSE;
    logical = measure.In(u.GetUnit()) / unit;
    return TRUE;
}

// The inverse of ConvertToLogical: 250 units of 0.01 inch at a factor of 2 give 5 inches.
BOOL CODMeasurePropSheet::ConvertFromLogical(float logical, CODMeasure& measure, int axis) const {
    CODMeasure ux, uy;
    if (!GetLogicalUnitSize(ux, uy)) return FALSE;
    const CODMeasure& u = axis == 0 ? ux : uy;
    measure.Assign(CODMeasure(u.GetUnit(), logical * u.GetValue() * GetScaleFactor()));
    return TRUE;
}

// The outputs keep their previous values if there is no component or the conversion fails, so
// callers should initialise them.
void CODMeasurePropSheet::GetComponentSize(const CODComponent* c, CODMeasure& width, CODMeasure& height) const {
    if (!c) return;
    const CRect b = c->GetBounds();
    ConvertFromLogical(static_cast<float>(b.Width()), width, 0);
    ConvertFromLogical(static_cast<float>(b.Height()), height, 1);
}

void CODMeasurePropSheet::GetComponentPoint(const CODComponent* c, CODMeasure& x, CODMeasure& y, int handle) const {
    if (!c) return;
    const CPoint p = vld::diagram::handles::Point(c->GetBounds(), handle);
    ConvertFromLogical(static_cast<float>(p.x), x, 0);
    ConvertFromLogical(static_cast<float>(p.y), y, 1);
}

// Needs the unit, mapping and scale in place, because the size shown is computed from them at this
// moment.
void CODMeasurePropSheet::SetCanvasSize(CSize logical) {
    if (!m_canvas) return;
    CODMeasure w(GetUnits(), 0.0f), h(GetUnits(), 0.0f);
    ConvertFromLogical(static_cast<float>(logical.cx), w, 0);
    ConvertFromLogical(static_cast<float>(logical.cy), h, 1);
    m_canvas->SetValues(GetUnits(), w.GetValue(), h.GetValue());
    // The logical size is remembered with the values shown for it, so that GetCanvasSize can
    // return the same integers instead of a rounded trip through floats.
    m_canvasSet = logical;
    m_nCanvasSetUnit = m_canvas->m_nUnit;
    m_fCanvasSetWidth = m_canvas->m_fWidth;
    m_fCanvasSetHeight = m_canvas->m_fHeight;
    m_bCanvasSet = true;
}

CSize CODMeasurePropSheet::GetCanvasSize() const {
    if (!m_canvas) return CSize(0, 0);
    // Only a change of unit since: the values come back through the conversion, nearly equal.
    auto same = [&](float now, float set) {
        const float back = CODMeasure::Convert(now, m_canvas->m_nUnit, m_nCanvasSetUnit);
        // The tolerance is relative: a width set as 8.5 still counts as unchanged when it comes
        // back within 0.000085.
        return back == set || std::fabs(back - set) <= 1e-5f * std::fabs(set);
    };
    if (m_bCanvasSet && same(m_canvas->m_fWidth, m_fCanvasSetWidth) && same(m_canvas->m_fHeight, m_fCanvasSetHeight))
        return m_canvasSet;
    // A failed conversion leaves 0 here, and ODWriteMeasureSheet does not store a size of 0.
    float w = 0.0f, h = 0.0f;
    ConvertToLogical(CODMeasure(m_canvas->m_nUnit, m_canvas->m_fWidth), w, 0);
    ConvertToLogical(CODMeasure(m_canvas->m_nUnit, m_canvas->m_fHeight), h, 1);
    auto clamp = [](float v) {
        if (!std::isfinite(v)) return 0;
        // The upper bound is the largest float below 2 to the 31st. INT_MAX itself would round up
        // to that power as a float, and the cast to int would overflow. Fractions are cut off, so
        // 99.9 becomes 99.
        return static_cast<int>(std::clamp(v, static_cast<float>(INT_MIN), 2147483520.0f));
    };
    return CSize(clamp(w), clamp(h));
}

// ---- zoom ----

void CODZoomDlg::OnInitDialog() { m_strText = IntText(m_nMagnification); }

// The limits are allowed values. The magnification changes only on success, and message may be
// null.
BOOL CODZoomDlg::OnOK(CString* message) {
    int v = 0;
    if (!ParseInt(m_strText, v)) {
        if (message) *message = kNotAnInteger;
        return FALSE;
    }
    if (v < m_nMin || v > m_nMax) {
        if (message) message->Format("Please enter an integer between %d and %d.", m_nMin, m_nMax);
        return FALSE;
    }
    m_nMagnification = v;
    return TRUE;
}

// ---- components ----

CODComponentDlg::Layout CODComponentDlg::ComputeLayout(int w, int h, int bx, int by) {
    Layout l;
    const int g = 3 * by / 2;
    const int x = w - bx / 3 - 10 * bx;
    auto button = [&](int y) { return CRect(x, y, x + 10 * bx, y + g); };
    l.ok = button(by / 4);
    l.goTo = button(g + by / 2);
    l.properties = button(3 * by / 4 + 2 * g);
    l.del = button(by + 3 * g);
    l.list = CRect(bx / 3, by / 4, bx / 3 + (w - 11 * bx), by / 4 + (h - by / 2));
    return l;
}

// Holds the window to at least 30 bx by 10 by. The edge being dragged gives way and the opposite
// one stays: with bx 6, dragging left to 400 against a right of 500 sets left to 320. A dimension
// whose edges are not being dragged is left alone.
void CODComponentDlg::LimitSize(RECT& r, int edge, int bx, int by) {
    const LONG minW = 30L * bx, minH = 10L * by;
    // Sizing codes: 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left,
    // 8 bottom-right.
    const bool left = edge == 1 || edge == 4 || edge == 7;
    const bool right = edge == 2 || edge == 5 || edge == 8;
    const bool top = edge == 3 || edge == 4 || edge == 5;
    const bool bottom = edge == 6 || edge == 7 || edge == 8;
    if (r.right - r.left < minW) {
        if (left) r.left = r.right - minW;
        else if (right) r.right = r.left + minW;
    }
    if (r.bottom - r.top < minH) {
        if (top) r.top = r.bottom - minH;
        else if (bottom) r.bottom = r.top + minH;
    }
}

// Going to a component needs a viewport, the other two actions a model, and all three a list that
// is not empty.
void CODComponentDlg::enable() {
    const bool any = m_list.GetCount() > 0;
    m_bGoToEnabled = any && m_pViewport;
    m_bPropertiesEnabled = any && m_pModel;
    m_bDeleteEnabled = any && m_pModel;
}

void CODComponentDlg::SetModel(CODModel* model) {
    m_pModel = model;
    // Before OnInitDialog the list is not filled yet; the flags are worked out there instead.
    if (m_bInitialised) enable();
}

void CODComponentDlg::SetViewport(CODViewport* viewport) {
    m_pViewport = viewport;
    if (m_bInitialised) enable();
}

// Replaces only the stored set. The list shows it when OnInitDialog runs next.
void CODComponentDlg::SetComponents(const CODComponentSet& components) {
    m_components.RemoveAll();
    for (INT_PTR i = 0; i < components.GetSize(); ++i) m_components.Add(components[i]);
}

void CODComponentDlg::OnInitDialog() {
    m_bInitialised = TRUE;
    m_list.ResetContent();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i)
        if (m_components[i]) m_list.AddComponent(m_components[i]);
    // Starts with the first entry selected so that the buttons have something to act on.
    if (m_list.GetCount() > 0) m_list.SetSel(0, true);
    enable();
}

void CODComponentDlg::OnGoTo() {
    if (!m_pViewport) return;
    CODComponentSet chosen;
    m_list.GetSelectedComponents(chosen, FALSE);
    if (chosen.GetSize() > 0) m_pViewport->CenterOnComponents(chosen);
}

void CODComponentDlg::OnProperties() {
    if (!m_pModel) return;
    CODComponentSet chosen;
    m_list.GetSelectedComponents(chosen, FALSE);
    // The callback is optional; without one the command does nothing.
    if (chosen.GetSize() > 0 && openProperties) openProperties(chosen);
}

void CODComponentDlg::OnDelete() {
    CODComponentSet chosen;
    // Passing TRUE takes the chosen entries out of the list, so the emptiness test below sees what
    // remains.
    m_list.GetSelectedComponents(chosen, TRUE);
    if (m_list.GetCount() == 0) m_bGoToEnabled = m_bPropertiesEnabled = m_bDeleteEnabled = FALSE;
    if (!m_pModel || chosen.GetSize() == 0) return;
    auto* c = new CODDeleteCommand(m_pModel);
    c->SetComponents(chosen);
    // A command that the model accepts is left to it; a refused one still belongs to this function
    // and is deleted here.
    if (!m_pModel->Do(c)) delete c;
}

// ---- openers ----

void ODReadMeasureSheet(CODMeasurePropSheet& sheet, CODViewport& view) {
    CODRuler* ruler = view.GetRuler();
    if (ruler) sheet.SetUnits(ruler->GetUnits());
    sheet.SetMapMode(view.GetMapMode());
    sheet.SetExtents(view.GetDeviceExtent(), view.GetLogicalExtent());
    sheet.SetYUp(view.GetYDirection() < 0);
    if (ruler) {
        CODMeasure drawing, represented;
        ruler->GetScale(drawing, represented);
        sheet.SetScale(drawing, represented);
    }
    // Comes last because SetCanvasSize converts with the unit, mapping and scale set above.
    if (CODModel* model = view.GetODModel()) sheet.SetCanvasSize(model->GetCanvasSize());
}

void ODWriteMeasureSheet(const CODMeasurePropSheet& sheet, CODViewport& view) {
    CODRuler* ruler = view.GetRuler();
    // Each group is written only if its page exists, so a sheet opened with a single page leaves
    // the other settings of the view alone.
    if (ruler && sheet.m_canvas) ruler->SetUnits(sheet.GetUnits());
    if (sheet.m_mapping) {
        view.SetMapMode(sheet.GetMapMode());
        const CSize physical = sheet.GetPhysicalExtents(), logical = sheet.GetLogicalExtents();
        view.SetDeviceExtent(physical.cx, physical.cy);
        view.SetLogicalExtent(logical.cx, logical.cy);
        // A negative direction means y grows upwards, matching the test in ODReadMeasureSheet.
        view.SetYDirection(sheet.GetYUp() ? -1 : 1);
    }
    if (ruler && sheet.m_scale) {
        CODMeasure drawing, represented;
        sheet.GetDrawingScale(drawing, represented);
        ruler->SetScale(drawing, represented);
    }
    if (CODModel* model = view.GetODModel(); model && sheet.m_canvas) {
        const CSize size = sheet.GetCanvasSize();
        // The size it has already is no change to the drawing.
        if (size.cx > 0 && size.cy > 0 && size != model->GetCanvasSize()) model->SetCanvasSize(size);
    }
    if (view.GetWindow()) view.GetWindow()->Invalidate(TRUE);
}

void ODReadZoom(CODZoomDlg& dialog, const CODViewport& view) {
    // Only the horizontal magnification is read; ODWriteZoom applies the one number to both axes.
    dialog.m_nMagnification = view.GetMagnification().cx;
    // The view's limits travel with the value because CODZoomDlg::OnOK checks the typed number
    // against them.
    dialog.m_nMin = view.m_nMinZoom;
    dialog.m_nMax = view.m_nMaxZoom;
}

void ODWriteZoom(const CODZoomDlg& dialog, CODViewport& view) {
    view.SetMagnification(dialog.m_nMagnification, dialog.m_nMagnification);
    if (view.GetWindow()) view.GetWindow()->Invalidate(TRUE);
}

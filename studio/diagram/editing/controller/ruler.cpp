/*
 * Converts between the viewport's logical units and real-world measures. The mapping mode and
 * extents give the size of one logical unit at the screen's resolution, and the drawing scale
 * multiplies that size, so both conversion directions go through the same unit size and m_scale.
 * The component queries feed bounds through the same path. Without a viewport the conversions fail
 * and leave their outputs as they were.
 */
#include "vld/diagram/controller/ruler.h"

#include <array>
#include <cmath>

#include "vld/diagram/component.h"
#include "vld/measuring_dc.h"

#include "handle_point.h"

namespace {

// Inches in one unit, exact ratios.
constexpr std::array<double, CODMeasure::kUnitCount> kInches = {
    1.0, 12.0, 36.0, 63360.0, 1.0 / 25.4, 1.0 / 2.54, 1.0 / 0.0254, 1000.0 / 0.0254, 1.0 / 72.0};

// [target][source]: each entry the single-precision value of the exact ratio.
constexpr auto kTable = [] {
    std::array<std::array<float, CODMeasure::kUnitCount>, CODMeasure::kUnitCount> t{};
    // A value in the source unit is multiplied by its entry: index 1 is 12 inches long, so [0][1]
    // is 12 and [1][0] is 1/12. The division runs in double and is rounded to float once.
    for (std::size_t to = 0; to < t.size(); ++to)
        for (std::size_t from = 0; from < t.size(); ++from)
            t[to][from] = static_cast<float>(kInches[from] / kInches[to]);
    return t;
}();

// NaN fails the first test, so zero, negative, infinite and undefined values are all refused.
bool positiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

// Both values end up above zero, which matters because the unit sizes divide by them.
struct ScreenDpi {
    int x, y;
    ScreenDpi() {
        const auto dc = CreateScreenCompatibleDC();
        x = dc ? dc->GetDeviceCaps(LOGPIXELSX) : 96;
        y = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
        if (x <= 0) x = 96;
        if (y <= 0) y = 96;
    }
};

// Read at the first call and kept for the life of the process, so a later change of resolution is
// not seen.
const ScreenDpi& screenDpi() {
    static const ScreenDpi dpi;
    return dpi;
}

}  // namespace

// An unknown unit on either side yields 1, which leaves the value unchanged.
float CODMeasure::Factor(WORD target, WORD source) {
    if (target >= kUnitCount || source >= kUnitCount) return 1.0f;
    return kTable[target][source];
}

int CODRuler::ScreenDpiX() { return screenDpi().x; }
int CODRuler::ScreenDpiY() { return screenDpi().y; }

// The scale is the represented length over the drawn length in one unit: 1 inch drawn for 1 foot
// gives 1 / (1/12) = 12. Members change only after every check, so a refused call keeps the old
// scale.
BOOL CODRuler::SetScale(const CODMeasure& drawing, const CODMeasure& represented) {
    if (!positiveFinite(drawing.GetValue()) || !positiveFinite(represented.GetValue())) return FALSE;
    const float scale = represented.GetValue() / drawing.In(represented.GetUnit());
    // Two valid lengths can still have a quotient that overflows to infinity or underflows to
    // zero.
    if (!positiveFinite(scale)) return FALSE;
    m_drawing = drawing;
    m_represented = represented;
    m_scale = scale;
    return TRUE;
}

BOOL CODRuler::LogicalUnitSizeFor(int mapMode, CSize d, CSize l, CODMeasure& x, CODMeasure& y) {
    const int dx = ScreenDpiX(), dy = ScreenDpiY();
    switch (mapMode) {
        case MM_TEXT:
            x = CODMeasure(OD_INCHES, 1.0f / static_cast<float>(dx));
            y = CODMeasure(OD_INCHES, 1.0f / static_cast<float>(dy));
            return TRUE;
        case MM_LOMETRIC: x = y = CODMeasure(OD_MILLIMETERS, 0.1f); return TRUE;
        case MM_HIMETRIC: x = y = CODMeasure(OD_MILLIMETERS, 0.01f); return TRUE;
        case MM_LOENGLISH: x = y = CODMeasure(OD_INCHES, 0.01f); return TRUE;
        case MM_HIENGLISH: x = y = CODMeasure(OD_INCHES, 0.001f); return TRUE;
        case MM_TWIPS: x = y = CODMeasure(OD_INCHES, 1.0f / 1440.0f); return TRUE;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC: {
            // A zero logical extent leaves that axis undivided.
            float qx = static_cast<float>(d.cx), qy = static_cast<float>(d.cy);
            // A device extent of 200 over a logical extent of 100 makes one unit two pixels, or
            // 2/96 inch at 96 dpi.
            if (l.cx) qx /= static_cast<float>(l.cx);
            if (l.cy) qy /= static_cast<float>(l.cy);
            x = CODMeasure(OD_INCHES, qx / static_cast<float>(dx));
            y = CODMeasure(OD_INCHES, qy / static_cast<float>(dy));
            return TRUE;
        }
        default: return FALSE;
    }
}

BOOL CODRuler::GetLogicalUnitSize(CODMeasure& x, CODMeasure& y) const {
    if (!m_pViewport) return FALSE;
    return LogicalUnitSizeFor(m_pViewport->GetMapMode(), m_pViewport->GetDeviceExtent(),
                              m_pViewport->GetLogicalExtent(), x, y);
}

// Axis 0 is horizontal, any other value vertical. With 0.01 inch units and scale 12 a unit stands
// for 0.12 inch, so 6 inches become 50.
BOOL CODRuler::ConvertToLogical(const CODMeasure& measure, float& logical, int axis) const {
    CODMeasure ux, uy;
    if (!GetLogicalUnitSize(ux, uy)) return FALSE;
    const CODMeasure& u = axis == 0 ? ux : uy;
    const float unit = u.GetValue() * m_scale;
    // A zero device extent makes the unit zero, and dividing by it would give no usable
    // coordinate.
    if (unit == 0.0f) return FALSE;
    logical = measure.In(u.GetUnit()) / unit;
    return TRUE;
}

BOOL CODRuler::ConvertFromLogical(float logical, CODMeasure& measure, int axis) const {
    CODMeasure ux, uy;
    if (!GetLogicalUnitSize(ux, uy)) return FALSE;
    const CODMeasure& u = axis == 0 ? ux : uy;
    measure.Assign(CODMeasure(u.GetUnit(), logical * u.GetValue() * m_scale));
    return TRUE;
}

void CODRuler::GetComponentPoint(const CODComponent* component, CODMeasure& x, CODMeasure& y, int handle) const {
    if (!component) return;
    const CPoint p = vld::diagram::handles::Point(component->GetBounds(), handle);
    ConvertFromLogical(static_cast<float>(p.x), x, 0);
    ConvertFromLogical(static_cast<float>(p.y), y, 1);
}

void CODRuler::GetComponentSize(const CODComponent* component, CODMeasure& width, CODMeasure& height) const {
    if (!component) return;
    const CRect b = component->GetBounds();
    ConvertFromLogical(static_cast<float>(b.Width()), width, 0);
    ConvertFromLogical(static_cast<float>(b.Height()), height, 1);
}

// The extents encode the size as a ratio, truncated to integers: 0.02 inch at 96 dpi sets 200 over
// 104, which reads back as about 0.02. LogicalUnitSizeFor looks at extents only in the isotropic
// and anisotropic modes, hence the mode set here.
void CODRuler::SetLogicalUnitSize(const CODMeasure& x, const CODMeasure& y) {
    if (!m_pViewport) return;
    const float xi = x.In(OD_INCHES), yi = y.In(OD_INCHES);
    m_pViewport->SetMapMode(MM_ANISOTROPIC);
    m_pViewport->SetDeviceExtent(static_cast<int>(xi * 10000.0f), static_cast<int>(yi * 10000.0f));
    m_pViewport->SetLogicalExtent(static_cast<int>(1.0f / static_cast<float>(ScreenDpiX()) * 10000.0f),
                                  static_cast<int>(1.0f / static_cast<float>(ScreenDpiY()) * 10000.0f));
}

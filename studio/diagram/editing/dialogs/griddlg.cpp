/*
 * Edits a copy of a viewport's grid settings. LoadFrom fills the copy in the ruler's unit,
 * Validate turns the two typed spacings into numbers, and StoreTo writes the copy back and
 * invalidates the viewport. The spacings are plain floats that mean something only together with
 * m_nUnits, so the unit has to be settled before they are loaded, checked or stored.
 */
#include "vld/diagram/dialogs/griddlg.h"

#include <cmath>
#include <optional>
#include <tuple>

#include "vld/diagram/dialogs/pagedata.h"
#include "vld/numtext.h"

CODGridDlg::CODGridDlg() = default;

// Only the limits are rebuilt in the new unit. The two spacings keep their numbers, so whoever
// changes the unit must load them afresh, as LoadFrom does.
void CODGridDlg::SetUnits(WORD unit) {
    m_nUnits = unit;
    m_minSpacing = CODMeasure(unit, m_minSpacing);
    m_maxSpacing = CODMeasure(unit, m_maxSpacing);
}

void CODGridDlg::SetMinSpacing(const CODMeasure& measure) { m_minSpacing = CODMeasure(m_nUnits, measure); }
void CODGridDlg::SetMaxSpacing(const CODMeasure& measure) { m_maxSpacing = CODMeasure(m_nUnits, measure); }

const char* CODGridDlg::GetUnitLabel() const { return vld::diagram::UnitName(m_nUnits); }

namespace {

// As the field shows it: '.' whatever the process locale.
bool parseFloat(const CString& text, float& out) {
    const std::optional<double> v = vld::text::WholeNumber(text.GetString());
    if (!v || !std::isfinite(*v)) return false;
    out = static_cast<float>(*v);
    return true;
}

}  // namespace

CString CODGridDlg::SpacingText(float spacing) { return CString(vld::text::ShownG(spacing).c_str()); }

BOOL CODGridDlg::Validate(const CString& horizontal, const CString& vertical, CString& message) {
    const float lo = m_minSpacing.GetValue(), hi = m_maxSpacing.GetValue();
    float h = 0.0f, v = 0.0f;
    // A field left as shown keeps its spacing, not the six digits shown.
    const auto read = [](const CString& text, float spacing, float& out) {
        const vld::text::ShownNumber shown(spacing, SpacingText(spacing).GetString());
        if (const std::optional<double> kept = shown.Kept(text.GetString())) {
            out = static_cast<float>(*kept);
            return true;
        }
        return parseFloat(text, out);
    };
    for (auto [text, value, spacing] : {std::tuple<const CString*, float*, float>{&vertical, &v, m_fVertSpacing},
                                        {&horizontal, &h, m_fHorzSpacing}}) {
        // Both limits are allowed values. A kept spacing is tested as well, so one that lies
        // outside the limits is refused even if nobody typed in its field.
        if (!read(*text, spacing, *value) || *value < lo || *value > hi) {
            message.Format("Please enter a number between %g and %g.", static_cast<double>(lo), static_cast<double>(hi));
            return FALSE;
        }
    }
    // Stored only after both fields pass, so a refusal leaves both old spacings in place.
    m_fHorzSpacing = h;
    m_fVertSpacing = v;
    return TRUE;
}

void CODGridDlg::LoadFrom(CODViewport& viewport) {
    const WORD unit = viewport.GetRuler() ? viewport.GetRuler()->GetUnits() : WORD(OD_INCHES);
    // Comes first because SetMinSpacing and SetMaxSpacing express their limits in m_nUnits.
    SetUnits(unit);
    m_bGridVisible = viewport.m_bGridVisible;
    m_bSnapToGrid = viewport.m_bSnapToGrid;
    m_bAngleSnap = viewport.m_bAngleSnap;
    m_fHorzSpacing = viewport.m_gridSpacingX.In(unit);
    m_fVertSpacing = viewport.m_gridSpacingY.In(unit);
    m_gridColor = viewport.m_gridColor;
    SetMinSpacing(viewport.GetMinGridMeasure());
    SetMaxSpacing(viewport.GetMaxGridMeasure());
}

void CODGridDlg::StoreTo(CODViewport& viewport) const {
    viewport.m_bGridVisible = m_bGridVisible;
    viewport.m_bSnapToGrid = m_bSnapToGrid;
    viewport.m_bAngleSnap = m_bAngleSnap;
    viewport.m_gridSpacingX = CODMeasure(m_nUnits, m_fHorzSpacing);
    viewport.m_gridSpacingY = CODMeasure(m_nUnits, m_fVertSpacing);
    viewport.m_gridColor = m_gridColor;
    viewport.InvalidateSelf(1, 0);
}

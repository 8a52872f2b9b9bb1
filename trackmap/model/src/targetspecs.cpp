/*
 * Runs a target settings dialog as plain data: controls with text, items, selection and enabled
 * state are filled from a KDTargetSpecs and read back into it. Initialize loads the controls and
 * keeps the opening values; OnTypeChanged and OnSpin then change the controls alone; OnOK checks
 * them and, when they pass, copies the result to m_specs. Initialize has to run first, because it
 * clears the controls and sets the limits that OnSpin obeys. A refused OnOK leaves m_specs as it
 * was.
 */
#include "vld/trackmap/targetspecs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vld/msgbox.h"
#include "vld/numtext.h"

namespace {

// EnableForType switches each of these lists as a group. This one is live for an existing target
// of type 2 only.
const int kRelativeIds[] = {CTargetSpecsDlg::IDC_RELATIVE_GROUP, CTargetSpecsDlg::IDC_START, CTargetSpecsDlg::IDC_END,
                            CTargetSpecsDlg::IDC_INNER,          CTargetSpecsDlg::IDC_OUTER, CTargetSpecsDlg::IDC_START_SPIN,
                            CTargetSpecsDlg::IDC_END_SPIN,       CTargetSpecsDlg::IDC_INNER_SPIN,
                            CTargetSpecsDlg::IDC_OUTER_SPIN};
// These stay disabled for every type, though Initialize still fills the distance and angle texts.
const int kReferenceIds[] = {1100, 1101, CTargetSpecsDlg::IDC_REF_GROUP, CTargetSpecsDlg::IDC_DIST_SPIN,
                             CTargetSpecsDlg::IDC_ANGLE_SPIN, CTargetSpecsDlg::IDC_DIST, CTargetSpecsDlg::IDC_VECTOR_ANGLE};
const int kFixedIds[] = {CTargetSpecsDlg::IDC_FIXED_GROUP, CTargetSpecsDlg::IDC_FULL_SCREEN,
                         CTargetSpecsDlg::IDC_CIRCLE_RADIO, CTargetSpecsDlg::IDC_REGION_RADIO, CTargetSpecsDlg::IDC_CIRCLE,
                         CTargetSpecsDlg::IDC_CIRCLE_SPIN, CTargetSpecsDlg::IDC_REGION};
const int kParentIds[] = {CTargetSpecsDlg::IDC_PRIMARY_LABEL, CTargetSpecsDlg::IDC_PRIMARY,
                          CTargetSpecsDlg::IDC_PARENTS_LABEL, CTargetSpecsDlg::IDC_SECONDARY_LABEL,
                          CTargetSpecsDlg::IDC_SECONDARY};

// The edit's number as the system's own reading does it: leading spaces, then as much of a
// number as there is; false when there is none at all.
bool Number(const std::string& text, float& out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    // strtod stops at the first character that does not fit, so "12abc" gives 12, while "?" or an
    // empty text leaves end at p.
    const double v = std::strtod(p, &end);
    // strtod also accepts "inf" and "nan" and turns 1e999 into infinity; none of these may reach a
    // field.
    if (end == p || !std::isfinite(v)) return false;
    // 1e30 lies well inside the range of a float, so the narrowing cast is defined for whatever
    // was typed.
    out = static_cast<float>(std::clamp(v, -1e30, 1e30));
    return true;
}

float NumberOr0(const std::string& text) {
    float v = 0;
    return Number(text, v) ? v : 0.0f;
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string CTargetSpecsDlg::Fixed3(float v) {
    // The largest float has 39 digits before the point, so 64 characters also hold the sign and
    // three decimals. Short numbers are padded on the left: 3 becomes 3.000 after five spaces,
    // which Number skips.
    char text[64];
    std::snprintf(text, sizeof text, "%10.3f", static_cast<double>(v));
    return text;
}

// Returns false and leaves out alone when the text holds no number, so a caller can pass a field
// that already has its old value.
bool CTargetSpecsDlg::ShownOrTyped(int id, float& out) {
    // Left as shown, a field keeps the value the target has, not the three decimals shown.
    const auto shown = m_shown.find(id);
    // For a new target m_shown is empty and the text is read directly.
    if (shown != m_shown.end())
        if (const std::optional<double> kept = shown->second.Kept(At(id).text)) {
            out = static_cast<float>(*kept);
            return true;
        }
    return Number(At(id).text, out);
}

void CTargetSpecsDlg::FillParents(int primary, int secondary) {
    Control& pri = At(IDC_PRIMARY);
    Control& sec = At(IDC_SECONDARY);
    pri.items.clear();
    sec.items.clear();
    // NONE comes first and carries -1, the same id that OnOK uses for no selection.
    sec.items.emplace_back("NONE", -1);
    for (const KDParentChoice& o : m_others) {
        pri.items.emplace_back(o.name, o.id);
        sec.items.emplace_back(o.name, o.id);
    }
    // Selects the entry with the wanted id, or the fallback position if there is none; an empty
    // list gets -1.
    auto select = [](Control& c, int id, int fallback) {
        c.selection = c.items.empty() ? -1 : fallback;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            if (c.items[i].second == id) c.selection = static_cast<int>(i);
    };
    // An unknown primary falls back to the first other target, an unknown secondary to NONE.
    select(pri, primary, 0);
    select(sec, secondary, 0);
}

void CTargetSpecsDlg::EnableForType(int type) {
    // The type can be chosen only while the target is new.
    At(IDC_TYPE).enabled = m_newTarget;
    for (int id : kFixedIds) At(id).enabled = type == 1;
    for (int id : {IDC_LED_RADIUS, IDC_LED_SPIN, IDC_COLOR}) At(id).enabled = type != 3;
    // The radio buttons are set from m_specs, so a change of type also returns them to the stored
    // search method.
    At(IDC_FULL_SCREEN).checked = m_specs.searchMethod == 0;
    At(IDC_CIRCLE_RADIO).checked = m_specs.searchMethod == 1;
    At(IDC_REGION_RADIO).checked = m_specs.searchMethod == 2;
    for (int id : kParentIds) At(id).enabled = type != 1;
    for (int id : kRelativeIds) At(id).enabled = type == 2 && !m_newTarget;
    for (int id : kReferenceIds) At(id).enabled = false;
    // The region choice is left to the map.
    At(IDC_REGION_RADIO).visible = false;
    At(IDC_REGION).visible = false;
}

void CTargetSpecsDlg::Initialize() {
    m_controls.clear();
    m_title = m_newTarget ? "Select New Target Specifications" : "Modify " + m_name + " Target Specifications";
    Control& type = At(IDC_TYPE);
    type.items = {{"Fixed", 1}};
    // Relative and reference targets need a parent, so the list offers them only when other
    // targets exist.
    if (m_othersExist) {
        type.items.emplace_back("Relative", 2);
        type.items.emplace_back("Reference", 3);
    }
    // Types count from 1 and list positions from 0. With only Fixed in the list, type 3 gives 2,
    // which is clamped to 0.
    type.selection = std::clamp(m_specs.type - 1, 0, static_cast<int>(type.items.size()) - 1);
    Control& color = At(IDC_COLOR);
    color.items = {{"Red", 0}, {"Green", 1}, {"Blue", 2}, {"IR / BW", 3}};
    // A colour outside 0 to 3 selects nothing, and OnOK then keeps the stored number.
    color.selection = m_specs.color >= 0 && m_specs.color < 4 ? m_specs.color : -1;
    At(IDC_RETURN).checked = m_specs.isReturn;

    // Sorting has to come before FillParents, which copies the order of m_others into both lists.
    // Names that differ only in case keep their order.
    std::stable_sort(m_others.begin(), m_others.end(),
                     [](const KDParentChoice& a, const KDParentChoice& b) { return Lower(a.name) < Lower(b.name); });
    FillParents(m_newTarget ? m_proposedPrimary : m_specs.primary, m_specs.secondary);

    At(IDC_SUBTITLE).text = m_subtitle;
    // OnOK compares with this copy to decide whether anything changed.
    m_atOpening = m_specs;
    m_changed = m_deleted = false;

    Control& led = At(IDC_LED_SPIN);
    // The same limits as the clamp in OnOK, so a spin cannot reach a radius that OnOK would alter.
    led.low = 3;
    led.high = 50;
    At(IDC_LED_RADIUS).text = std::to_string(static_cast<int>(m_specs.ledRadius));
    Control& circle = At(IDC_CIRCLE_SPIN);
    circle.low = 6;
    circle.high = 100;
    At(IDC_CIRCLE).text = std::to_string(static_cast<int>(m_specs.circleRadius));

    const std::pair<int, float> fields[] = {{IDC_START, m_specs.startAngle},    {IDC_END, m_specs.endAngle},
                                            {IDC_INNER, m_specs.innerRadius},   {IDC_OUTER, m_specs.outerRadius},
                                            {IDC_VECTOR_ANGLE, m_specs.vectorAngle}, {IDC_DIST, m_specs.refDistance}};
    m_shown.clear();
    for (auto [id, value] : fields) {
        // Pairs the exact value with its text: 12.3456 is shown as 12.346, yet an untouched field
        // still gives 12.3456 to OnOK.
        if (!m_newTarget) m_shown[id] = vld::text::ShownNumber(value, Fixed3(value));
        // A question mark does not parse as a number, so OnOK leaves the matching values of a new
        // target unchanged.
        At(id).text = m_newTarget ? "?" : m_shown[id].Shown();
    }
    if (!m_newTarget) {
        const std::pair<int, std::pair<int, int>> ranges[] = {
            {IDC_START_SPIN, {-360, 360}}, {IDC_END_SPIN, {-360, 360}},  {IDC_ANGLE_SPIN, {-360, 360}},
            {IDC_INNER_SPIN, {10, 1000}},  {IDC_OUTER_SPIN, {10, 1000}}, {IDC_DIST_SPIN, {0, 10000}}};
        for (auto [id, range] : ranges) {
            At(id).low = range.first;
            At(id).high = range.second;
        }
    }
    EnableForType(m_specs.type);
    At(IDC_DELETE).enabled = m_deleteAllowed;
}

void CTargetSpecsDlg::OnTypeChanged(int selection) {
    At(IDC_TYPE).selection = selection;
    // The id -1 drops the earlier parent choices: the first target becomes primary and NONE
    // secondary.
    FillParents(-1, -1);
    EnableForType(selection + 1);
}

void CTargetSpecsDlg::OnSpin(int spinId, int step) {
    static const std::pair<int, int> kPairs[] = {
        {IDC_START_SPIN, IDC_START}, {IDC_END_SPIN, IDC_END},   {IDC_INNER_SPIN, IDC_INNER}, {IDC_OUTER_SPIN, IDC_OUTER},
        {IDC_DIST_SPIN, IDC_DIST},   {IDC_ANGLE_SPIN, IDC_VECTOR_ANGLE}, {IDC_LED_SPIN, IDC_LED_RADIUS},
        {IDC_CIRCLE_SPIN, IDC_CIRCLE}};
    for (auto [spin, edit] : kPairs) {
        if (spin != spinId) continue;
        const Control& s = At(spin);
        // The cast drops the fraction before the step is added: 12.9 and a step of 1 give 13.
        long value = static_cast<long>(NumberOr0(At(edit).text)) + step;
        // Equal limits mean that none were set. With -360 to 360, a step up from 360 stays at 360.
        if (s.low != s.high) value = std::clamp<long>(value, s.low, s.high);
        // The two radius spins are buddies that show whole numbers.
        At(edit).text = edit == IDC_LED_RADIUS || edit == IDC_CIRCLE ? std::to_string(value)
                                                                      : Fixed3(static_cast<float>(value));
    }
}

bool CTargetSpecsDlg::OnOK() {
    // All work is done on a copy, so the early returns below change neither m_specs nor m_changed.
    KDTargetSpecs s = m_specs;
    s.type = At(IDC_TYPE).selection + 1;
    s.isReturn = At(IDC_RETURN).checked;
    // An empty text reads as 0 and is raised to 3; a typed 80 is lowered to 50.
    s.ledRadius = std::clamp(NumberOr0(At(IDC_LED_RADIUS).text), 3.0f, 50.0f);
    s.circleRadius = std::clamp(NumberOr0(At(IDC_CIRCLE).text), 6.0f, 100.0f);
    if (s.type == 2) {
        // A new target's fields show "?": its sector comes from the map.
        ShownOrTyped(IDC_INNER, s.innerRadius);
        ShownOrTyped(IDC_OUTER, s.outerRadius);
        ShownOrTyped(IDC_START, s.startAngle);
        ShownOrTyped(IDC_END, s.endAngle);
    }
    if (s.type != 3 && At(IDC_COLOR).selection >= 0) s.color = At(IDC_COLOR).selection;
    s.searchMethod = At(IDC_CIRCLE_RADIO).checked ? 1 : At(IDC_REGION_RADIO).checked ? 2 : 0;
    // Turns a list position into the id of its target, or -1 when the position is outside the
    // list.
    auto idOf = [this](int combo) {
        const Control& c = At(combo);
        return c.selection >= 0 && c.selection < static_cast<int>(c.items.size())
                   ? c.items[static_cast<std::size_t>(c.selection)].second
                   : -1;
    };
    s.primary = idOf(IDC_PRIMARY);
    s.secondary = idOf(IDC_SECONDARY);
    if (s.type == 2 || s.type == 3) {
        // Also refuses an empty primary list with NONE as secondary, since both then give -1.
        if (s.primary == s.secondary) {
            vld::ui::messageBox("Reference points cannot use the same target point.", "KDMap", vld::ui::MB_OK);
            return false;
        }
        float dist = 0;
        // The order of the tests matters: a new target skips the check, and a text without a
        // number passes it.
        if (!m_newTarget && ShownOrTyped(IDC_DIST, dist) && dist < 3.0f) {
            vld::ui::messageBox("Reference distance must be greater than 3.", "KDMap", vld::ui::MB_OK);
            At(IDC_DIST).text = Fixed3(3.0f);
            return false;
        }
    }
    if (s.type == 1) {
        // The circle has to be strictly larger: 6 against 6 is refused. The other search methods
        // do not use it.
        if (s.searchMethod == 1 && !(s.circleRadius > s.ledRadius)) {
            vld::ui::messageBox("LED Radius must be less than Circle Radius.", "KDMap", vld::ui::MB_OK);
            return false;
        }
        // A fixed target has no parents, so whatever the lists had selected is dropped.
        s.primary = s.secondary = -1;
    }
    m_specs = s;
    // Pressing OK without a difference from the opening values does not count as a change.
    m_changed = !(m_specs == m_atOpening);
    return true;
}

// Only sets the flags; the target itself is not touched here.
void CTargetSpecsDlg::OnDelete() {
    m_deleted = true;
    m_changed = true;
}

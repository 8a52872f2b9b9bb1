/*
 * Holds the state behind the parameter dialog of one component: a row per parameter, plus name and
 * time slice. The constructor fills the rows from the symbol and its specification, the On...
 * handlers change single rows, and Apply writes the result to a symbol. Row changes go through
 * fill, which settles value, expression, list selection and shown text together, so these must not
 * be set separately. Warnings go to the message sink, which may be empty.
 */
#include "vld/shell/paramedit.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/numtext.h"

namespace vld::shell {

namespace {

// The record's text fields have a fixed size and may be full without a closing zero, so the length
// is bounded by the field.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

CString Trim(const CString& text) {
    CString t = text;
    t.Trim();
    return t;
}

bool IsText(char kind) { return kind == 'T' || kind == 'F'; }

// "%f" as the edit is read: the leading number of the text; nothing when it holds none.
bool ReadFloat(const CString& text, double& value) {
    const char* p = text.GetString();
    const char* end = p + text.GetLength();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // from_chars accepts a minus sign but no plus.
    if (p < end && *p == '+') ++p;
    double v = 0.0;
    // Reading stops at the first character that does not fit, so "12abc" gives 12. Out of range,
    // from_chars leaves v untouched, hence the infinity set by hand.
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: as large as it gets, with its sign.
        v = (p < end && *p == '-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || std::isnan(v)) {
        return false;
    }
    value = v;
    return true;
}

// The closing brace must come after the first opening one: "2*{x}" is an expression, "}{" is not.
bool HoldsExpression(const CString& text) {
    const int open = text.Find('{');
    return open >= 0 && text.Find('}', open + 1) > open;
}

}  // namespace

std::string RangeWarning(const std::string& name) {
    return KTRangeWarning(name);
}

CParamEditState::CParamEditState(const KTSymbol& symbol, const CmpSpec* spec, int slices, MessageSink messages)
    : m_symbol(symbol), m_spec(spec), m_slices(slices), m_messages(std::move(messages)) {
    // The class bits above the low 12 do not count here.
    const int code = symbol.GetCode() & 0xFFF;
    if (spec)
        m_description = "[ " + Field(spec->m_name, sizeof spec->m_name) + " ] =>    " +
                        Field(spec->m_description, sizeof spec->m_description);
    const bool bareLabels = code >= 404 && code <= 455;
    for (int r = 0; r < kRows; ++r) {
        const int n = r + 1;
        Row& row = m_rows[static_cast<std::size_t>(r)];
        const PortSpec* p = spec ? spec->FindPort("PAR", n) : nullptr;
        m_ports[static_cast<std::size_t>(r)] = p;
        row.visible = n <= symbol.GetParCount();
        // Without a port entry there is no kind or range to go by. The row shows the stored number
        // under an error label, and both fill and Apply pass it over.
        if (!p) {
            row.missing = true;
            row.edited = true;
            row.label = row.help = "Error  ";
            row.shown = " " + CString(vld::text::FormatG(symbol.GetParameter(n)));
            continue;
        }
        row.kind = p->m_type;
        // A range from 0 to 0 means that the entry has no limits to check against, so such a row
        // is not edited as a number. A text row is still written by Apply, through findShown.
        const bool notEdited = row.kind == 'B' || row.kind == 'D' || row.kind == 'P' ||
                               (p->m_minimum == 0.0f && p->m_maximum == 0.0f);
        row.edited = !notEdited;
        row.findShown = IsText(row.kind);
        row.findText = row.kind == 'T' ? "Edit" : "Find";
        const std::string name = Field(p->m_qualifier, sizeof p->m_qualifier);
        row.label = bareLabels ? name + " " : name + " =  ";
        row.name = name;
        row.help = "  " + Field(p->m_description, sizeof p->m_description);
        if (!IsText(row.kind) && row.edited && p->m_itemTexts[0][0]) {
            // As many entries as the maximum says, but never more than the record holds.
            int loaded = 0;
            while (loaded < PortSpec::kItems && p->m_itemTexts[loaded][0]) ++loaded;
            const double rounded = std::round(static_cast<double>(p->m_maximum));
            // With a maximum of 3 and five texts loaded, the list gets three entries; with a
            // maximum of 8 it gets five. A count of 0 or less leaves the row a plain edit, so a
            // list row has at least one entry, which fill relies on.
            const double count = std::min<double>({rounded, double(PortSpec::kItems), double(loaded)});
            row.isList = count > 0;
            for (int k = 0; k < count; ++k) {
                row.listTexts.push_back(Field(p->m_itemTexts[k], sizeof p->m_itemTexts[k]));
                row.listValues.push_back(p->m_itemValues[k]);
            }
        }
        // This may already send a range warning, for a stored value outside the limits.
        fill(r, Source::Stored);
    }

    m_name = symbol.GetLabel();
    m_nameShown = code != 453 && code != 454;
    m_timeSliceShown = code < kNoTimeSliceCode;
    // Formula 0 belongs to the time slice, parameter formulas start at 1. An expression takes
    // precedence over the number in the edit.
    const CString& expression = symbol.GetFormula(0);
    if (!expression.IsEmpty()) m_timeSliceText = expression;
    else m_timeSliceText.Format("%i", symbol.GetTSlice());
    m_duplicationShown = !symbol.GetMergedList().IsEmpty();
}

// Takes the new content from one of three sources, then applies the same steps to each: match the
// list, check the range, build the shown text. That order matters, as the shown text must give the
// corrected value. A row without a port entry is left alone.
void CParamEditState::fill(int r, Source source, const CString& controlText, int selection) {
    Row& row = m_rows[static_cast<std::size_t>(r)];
    const PortSpec* p = m_ports[static_cast<std::size_t>(r)];
    if (!p) return;
    const int n = r + 1;
    const bool text = IsText(row.kind);
    switch (source) {
    case Source::Default:
        // The default replaces the number and drops the expression; the text of a text row stays.
        row.value = p->m_default;
        row.expression.Empty();
        break;
    case Source::Control:
        if (row.isList) {
            // A selection outside the list, such as -1 for none, keeps the current value.
            if (selection >= 0 && selection < static_cast<int>(row.listValues.size()))
                row.value = static_cast<float>(row.listValues[static_cast<std::size_t>(selection)]);
            break;
        } else {
            const CString t = Trim(controlText);
            if (HoldsExpression(t)) row.expression = t;
            else row.expression.Empty();
            if (text) {
                row.text = t;
            } else if (!row.expression.IsEmpty()) {
                // The expression counts here; the number beside it falls back to the default and
                // is not range checked below.
                row.value = p->m_default;
            } else {
                double v = 0.0;
                row.value = ReadFloat(t, v) ? static_cast<float>(v) : p->m_default;
            }
        }
        break;
    case Source::Stored:
        row.value = m_symbol.GetParameter(n);
        row.text = m_symbol.GetStringParameter(n);
        row.expression = m_symbol.GetFormula(n);
        break;
    }

    if (row.isList) {
        const double rounded = std::round(static_cast<double>(row.value));
        const auto at = std::find_if(row.listValues.begin(), row.listValues.end(),
                                     [&](int v) { return static_cast<double>(v) == rounded; });
        // With list values 1, 2 and 4, a value of 2.4 rounds to 2 and selects the second entry,
        // itself staying 2.4. A value of 3 matches none and becomes 1, the first entry.
        if (at == row.listValues.end()) {
            row.value = static_cast<float>(row.listValues.front());
            row.selection = 0;
        } else {
            row.selection = static_cast<int>(at - row.listValues.begin());
        }
    }
    // Rows the dialog does not edit keep what they hold: their table entries have no range.
    if (!text && row.edited && row.expression.IsEmpty() && (row.value < p->m_minimum || row.value > p->m_maximum)) {
        if (m_messages) m_messages(RangeWarning(Field(p->m_qualifier, sizeof p->m_qualifier)));
        // With limits 0 and 10, a typed 12 brings the warning and becomes 10.
        row.value = std::clamp(row.value, p->m_minimum, p->m_maximum);
    }
    if (text) row.shown = row.text;
    else if (!row.expression.IsEmpty()) row.shown = row.expression;
    else row.shown = " " + CString(vld::text::FormatG(row.value));
}

void CParamEditState::OnDefault(int r) {
    if (r >= 0 && r < kRows) fill(r, Source::Default);
}

void CParamEditState::OnEditChanged(int r, const CString& text) {
    if (r < 0 || r >= kRows) return;
    // An edit left as it was shown keeps its exact value: " %g" shows six digits only.
    if (text == m_rows[static_cast<std::size_t>(r)].shown) return;
    fill(r, Source::Control, text);
}

// A list sends no text, so the empty text passed on is not read; rows that are no list ignore the
// call.
void CParamEditState::OnListSelected(int r, int selection) {
    if (r >= 0 && r < kRows && m_rows[static_cast<std::size_t>(r)].isList) fill(r, Source::Control, {}, selection);
}

// Unlike a typed edit, a chosen text is taken even when it equals the shown one.
void CParamEditState::OnTextChosen(int r, const CString& text) {
    if (r >= 0 && r < kRows) fill(r, Source::Control, text);
}

namespace {
// What the dialog may change in a component.
struct Edited {
    std::array<float, CParamEditState::kRows> values{};
    std::array<CString, CParamEditState::kRows> texts;
    // One more than the parameters, because index 0 holds the time slice's formula.
    std::array<CString, CParamEditState::kRows + 1> formulas;
    int timeSlice = 0;
    CString label, stored;
    explicit Edited(const KTSymbol& s) : timeSlice(s.GetTSlice()), label(s.GetLabel()), stored(s.GetStoredLabel()) {
        for (int n = 1; n <= CParamEditState::kRows; ++n) {
            values[std::size_t(n - 1)] = s.GetParameter(n);
            texts[std::size_t(n - 1)] = s.GetStringParameter(n);
        }
        for (int n = 0; n <= CParamEditState::kRows; ++n) formulas[std::size_t(n)] = s.GetFormula(n);
    }
    bool operator==(const Edited& o) const {
        // Compared by their bits: a NaN left as it was is no change.
        for (std::size_t k = 0; k < values.size(); ++k)
            if (std::bit_cast<std::uint32_t>(values[k]) != std::bit_cast<std::uint32_t>(o.values[k])) return false;
        return texts == o.texts && formulas == o.formulas && timeSlice == o.timeSlice && label == o.label &&
               stored == o.stored;
    }
};
}  // namespace

// Returns whether the symbol really differs afterwards, by comparing snapshots taken before and
// after the writes. Writing back equal content therefore reports no change.
bool CParamEditState::Apply(KTSymbol& symbol) {
    const Edited before(symbol);
    for (int r = 0; r < kRows; ++r) {
        const Row& row = m_rows[static_cast<std::size_t>(r)];
        if (!row.visible || row.missing || !(row.edited || row.findShown)) continue;
        const int n = r + 1;
        if (IsText(row.kind)) symbol.SetStringParameter(n, row.text);
        else symbol.SetParameter(n, row.value);
        // An empty expression is written too, so that a formula the user removed does not linger.
        symbol.SetFormula(n, row.expression);
    }
    if (m_timeSliceShown) {
        const TimeSliceResult t = ParseTimeSlice(m_timeSliceText, m_slices);
        if (!t.message.empty() && m_messages) m_messages(t.message);
        if (t.isNumber) {
            symbol.SetTSlice(t.value);
            // A plain number must clear the formula, or the constructor would show the old
            // expression next time. In the other branch the stored number stays beside the
            // expression.
            symbol.SetFormula(0, CString());
        } else {
            symbol.SetFormula(0, t.expression);
        }
    }
    if (m_nameShown) symbol.SetLabelText(m_name, TRUE);
    return !(Edited(symbol) == before);
}

// Text made up of digits, with or without a leading minus, is a number and is limited to -1 up to
// slices. Anything else is returned as an expression, without its blanks.
TimeSliceResult ParseTimeSlice(const CString& text, int slices) {
    TimeSliceResult r;
    std::string s;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] != ' ' && text[i] != '\t') s += text[i];
    std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    // Empty text and a lone "-" have no digits and so count as expressions; the empty one makes
    // Apply clear the formula and leave the number as it is.
    const bool digits = i < s.size() && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        r.expression = CString(s);
        return r;
    }
    // Saturated: a number beyond the int range is still below -1 or above the set-up's slices.
    long long v = 0;
    // The cap is applied after every digit, so the product stays far below the long long limit
    // however long the text is.
    for (; i < s.size(); ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 40);
    if (s[0] == '-') v = -v;
    r.isNumber = true;
    if (v < -1) {
        r.message = "TimeSlice out of range (< -1), will be set as -1.";
        v = -1;
    } else if (v > slices) {
        // The message caps the number at the largest int. With 4 slices, "9" is reported as 9 and
        // set to 4.
        const long long shown = std::min<long long>(v, std::numeric_limits<int>::max());
        r.message = "TimeSlice specification (" + std::to_string(shown) + ") is greater than device setup (" +
                    std::to_string(slices) + "), " + "\r\n will use the device setup value.";
        v = slices;
    }
    r.value = static_cast<int>(v);
    return r;
}

}  // namespace vld::shell

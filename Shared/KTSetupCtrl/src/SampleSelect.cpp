/*
 * Keeps a device's sampling settings: a standard rate picked from a list, an arbitrary rate in Hz
 * and a number of time slices. SampleSelectRules holds them together with the view state;
 * SampleSelect passes host properties on to it and saves and loads them. The device type comes
 * first: ApplyType takes labels, clock and lowest rate from it, which bound the standard index and
 * shape the arbitrary rate. An arbitrary rate of 1 Hz or more switches the standard list off.
 * Rates from the host and from the user pass through the same setters.
 */
#include "KTSetupCtrl/SampleSelect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "BagValue.h"
#include "KTSetupCtrl/KTSetupCtrl.h"
#include "vld/msgbox.h"

namespace vld::setup::kt {

using vld::com::MakeGuid;

namespace {

constexpr const char* kTimeSlicesHelp = "Returns/sets the text contained in the control.";

constexpr MemberInfo kSampleSelectMembers[] = {
    {dispid::SampleDevType, "DevType", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::ArbSampleRate, "ArbSampleRate", MemberKind::Property, VT_R8, 0, nullptr},
    {dispid::StdSampleRate, "StdSampleRate", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::NumTimeSlices, "NumTimeSlices", MemberKind::Property, VT_BSTR, 0, kTimeSlicesHelp},
    {dispid::ShowTimeSlices, "ShowTimeSlices", MemberKind::Property, VT_BOOL, 0, nullptr},
    {dispid::ShowArbRates, "ShowArbRates", MemberKind::Property, VT_BOOL, 0, nullptr},
};

// Used for device types 5 to 9 in place of the rate row's own labels; the position is the
// StdSampleRate index.
constexpr const char* kSixLabels[] = {"6K", "12K", "25K", "50K", "100K", "200K"};

}  // namespace

constinit const ControlClassInfo kSampleSelectInfo{
    &kKTSetupCtrlLib,
    MakeGuid("{E94D8A39-059A-4D06-96C2-69EE5D688CF3}"),
    "KTSetupCtrl.SampleSelect",
    "SampleSelect",
    "SampleSelect",
    0,
    {MakeGuid("{BAC6BBC3-DE37-49DD-B3EC-706EB586DC0D}"), "_SampleSelect", nullptr, 1, 0, kSampleSelectMembers},
    {MakeGuid("{E8502936-4F5A-4552-AE52-4C8858B3D083}"), "__SampleSelect", nullptr, {}},
    {},
    kSetupMiscStatus,
    false,
    nullptr,
    false,
    nullptr,
    nullptr};

// Gives 15 significant digits without trailing zeros, whatever the locale: 50,000,000 / 384
// becomes "130208.333333333".
std::string RunTimeDecimalText(double value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

// Rounds clock / rate to a whole divisor and divides back. With a clock of 50,000,000, a rate of
// 24500 gives 2040.8, so divisor 2041 and about 24497.8.
double RoundedRealizableRate(LONG type, double clock, double rate) {
    if (type == 11) return RealizableRate(11, clock, rate);
    double divisor = std::nearbyint(clock / rate);  // the default rounding: halves to even
    // Negated so that NaN is caught too; a rate over twice the clock would round to 0 and divide
    // by zero.
    if (!(divisor >= 1.0)) divisor = 1.0;
    double result = clock / divisor;
    if (type == 13 && result > 50'000'000.0 / 384.0) result = 50'000'000.0 / 384.0;
    return result;
}

// ---- rules --------------------------------------------------------------------------------

SampleSelectRules::SampleSelectRules(ControlEvents& events) : m_events(events) {
    m_view.arbText = std::string("0");
    m_view.timeSliceText = "10";
    m_view.timeSliceValue = 10;
    ApplyType();
}

// MoveRate keeps the rate as text, so this reads back its 15 digits. Without a number in the text,
// from_chars leaves v at 0.
double SampleSelectRules::ArbSampleRate() const {
    double v = 0;
    const std::string& t = m_view.arbText;
    const char* begin = t.data();
    while (begin < t.data() + t.size() && *begin == ' ') ++begin;
    std::from_chars(begin, t.data() + t.size(), v);
    return v;
}

// Rebuilds what depends on the type or on ShowArbRates. A type without a rate row ends with no
// labels and keeps the former clock and lowest rate.
void SampleSelectRules::ApplyType() {
    const bool arbType = AllowsArbitraryRate(m_devType);
    m_view.arbVisible = IsTrue(m_showArbRates) && arbType;
    m_view.frameVisible = m_devType != 4;
    m_view.labels.clear();
    if (const RateRow* row = FindRateRow(m_devType)) {
        m_clock = row->clock;
        m_lowest = row->lowestRate;
        if (m_devType >= 5 && m_devType <= 9) {
            for (const char* l : kSixLabels) m_view.labels.emplace_back(l);
        } else {
            for (const char* l : row->labels) m_view.labels.emplace_back(l);
        }
    }
    const LONG last = static_cast<LONG>(m_view.labels.size()) - 1;
    // An index beyond the new list moves to its last entry: 7 with six labels becomes 5. With no
    // labels it becomes -1 and stays so under later types until it is set again.
    ApplyStd(m_std > last ? last : m_std);
}

// -1 is allowed and selects no label. Each step doubles the rate: a lowest rate of 1000 and index
// 3 show "SR = 8000". The change is not reported here but in SetStdSampleRate, so ApplyType can
// adjust the index without announcing it.
bool SampleSelectRules::ApplyStd(LONG index) {
    if (index < -1 || index >= static_cast<LONG>(m_view.labels.size())) return false;
    m_std = index;
    m_view.selection = static_cast<int>(index);
    m_view.rateText = "SR = " + RunTimeDecimalText(std::ldexp(m_lowest, index));
    m_events.RefreshDialog();
    return true;
}

// A rate of 0 or less has no divisor and is stored as it is. Writing 0 gives the standard list
// back.
void SampleSelectRules::MoveRate(double rate) {
    if (rate > 0) rate = RoundedRealizableRate(m_devType, m_clock, rate);
    m_view.arbText = RunTimeDecimalText(rate);
    m_view.listEnabled = rate < 1.0;
    m_events.RefreshDialog();
}

void SampleSelectRules::SetDevType(LONG type) {
    m_devType = type;
    m_events.Changed(dispid::SampleDevType);
    ApplyType();
}

void SampleSelectRules::SetArbSampleRate(double rate) {
    m_events.Changed(dispid::ArbSampleRate);
    MoveRate(rate);
}

bool SampleSelectRules::SetStdSampleRate(LONG index) {
    if (!ApplyStd(index)) return false;
    m_events.Changed(dispid::StdSampleRate);
    return true;
}

void SampleSelectRules::SetNumTimeSlices(std::string text) {
    // The number has to be read before text is moved from.
    m_view.timeSliceValue = LeadingLong(text);
    m_view.timeSliceText = std::move(text);
    m_events.Changed(dispid::NumTimeSlices);
    m_events.RefreshDialog();
}

void SampleSelectRules::SetShowTimeSlices(VARIANT_BOOL show) {
    m_showTimeSlices = show;
    m_view.timeSlicesVisible = IsTrue(show);
    m_events.Changed(dispid::ShowTimeSlices);
    m_events.RefreshDialog();
}

void SampleSelectRules::SetShowArbRates(VARIANT_BOOL show) {
    m_showArbRates = show;
    m_events.Changed(dispid::ShowArbRates);
    ApplyType();
}

void SampleSelectRules::OnStdSelect(int row) { SetStdSampleRate(row); }

bool SampleSelectRules::OnCheckRealizable(std::string_view arbText) {
    // The text's decimal value, a fraction kept; "1,000" or "1e6" read by their first digits
    // would set the device to 1 Hz: a text that is not a plain number is refused, and the box
    // shows the rate kept.
    std::string_view text = arbText;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // A sign is refused as well, while ".5" and "5." pass. Digits alone can still be too large for
    // a double, which from_chars reports below.
    const bool plain =
        !text.empty() && text != "." && std::count(text.begin(), text.end(), '.') <= 1 &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    double v = 0;
    if (!plain || std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc() ||
        !std::isfinite(v)) {
        // Copied first, because arbText is a view and the refresh may replace the text it points
        // to. Refreshing before the message puts the box right while that is open.
        const std::string typed(arbText);
        m_events.RefreshDialog();
        vld::ui::messageBox(
            "The arbitrary sample rate \"" + typed +
                "\" is not a plain number. Type the rate in Hz with digits only, such as 24500.",
            "Arbitrary Sample Rate", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return false;
    }
    SetArbSampleRate(v);
    return true;
}

// Asks for no refresh, and keeps the text as typed even when it is not a number.
void SampleSelectRules::OnTimeSlicesTyped(std::string_view text) {
    m_view.timeSliceText = std::string(text);
    m_view.timeSliceValue = LeadingLong(text);
}

// Widened to long long, so a step up from the largest LONG is clamped and does not overflow. From
// 0, a step down gives -1 and so 1.
void SampleSelectRules::OnTimeSlicesStep(bool up) {
    // The spinner stops at the largest value, and at 1.
    const long long v = std::clamp<long long>(static_cast<long long>(m_view.timeSliceValue) + (up ? 1 : -1), 1,
                                              std::numeric_limits<LONG>::max());
    m_view.timeSliceValue = static_cast<LONG>(v);
    m_view.timeSliceText = std::to_string(v);
    m_events.RefreshDialog();
}

// ---- control ------------------------------------------------------------------------------

SampleSelect::SampleSelect(QWidget* parent) : SetupControl(kSampleSelectInfo, parent) {
    setObjectName("SampleSelect");
    resize(343, 135);  // 5145 x 2025 twips
}

SampleSelect::~SampleSelect() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    DestroyInnerDialog();
}

bool SampleSelect::SetStdSampleRate(LONG index) {
    ClearLastError();
    if (m_rules.SetStdSampleRate(index)) return true;
    RunTimeError(kErrSubscriptOutOfRange);
    return false;
}

HRESULT SampleSelect::GetProperty(DISPID id, VARIANT* result) {
    switch (id) {
        case dispid::SampleDevType: result->vt = VT_I4; result->lVal = m_rules.DevType(); return S_OK;
        case dispid::ArbSampleRate: result->vt = VT_R8; result->dblVal = m_rules.ArbSampleRate(); return S_OK;
        case dispid::StdSampleRate: result->vt = VT_I4; result->lVal = m_rules.StdSampleRate(); return S_OK;
        case dispid::NumTimeSlices:
            result->vt = VT_BSTR;
            // The caller owns this string and frees it with VariantClear.
            result->bstrVal = vld::com::BstrFromAnsi(m_rules.NumTimeSlices());
            return result->bstrVal ? S_OK : E_OUTOFMEMORY;
        case dispid::ShowTimeSlices: result->vt = VT_BOOL; result->boolVal = m_rules.ShowTimeSlices(); return S_OK;
        case dispid::ShowArbRates: result->vt = VT_BOOL; result->boolVal = m_rules.ShowArbRates(); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// v.vt is not looked at, so v must already have the type given in kSampleSelectMembers. The
// standard rate is the one property here whose setter can refuse a value.
HRESULT SampleSelect::PutProperty(DISPID id, const VARIANT& v) {
    switch (id) {
        case dispid::SampleDevType: m_rules.SetDevType(v.lVal); return S_OK;
        case dispid::ArbSampleRate: m_rules.SetArbSampleRate(v.dblVal); return S_OK;
        case dispid::StdSampleRate:
            return m_rules.SetStdSampleRate(v.lVal) ? S_OK : RunTimeError(kErrSubscriptOutOfRange);
        case dispid::NumTimeSlices: m_rules.SetNumTimeSlices(vld::com::AnsiFromBstr(v.bstrVal)); return S_OK;
        case dispid::ShowTimeSlices: m_rules.SetShowTimeSlices(v.boolVal); return S_OK;
        case dispid::ShowArbRates: m_rules.SetShowArbRates(v.boolVal); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

QWidget* SampleSelect::CreateInnerDialog() {
    m_dlg = new SampleSelectDialog(m_rules, this, true);
    m_dlg->Refresh();
    return m_dlg;
}

void SampleSelect::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

// Leaves out a value equal to its default, and Load assumes the same defaults for what is missing;
// change them in both places.
HRESULT SampleSelect::Save(PropertyBag& bag) const {
    bool ok = true;
    if (m_rules.DevType() != 0) ok &= BagValue(m_rules.DevType()).WriteTo(bag, "DevType");
    if (m_rules.ArbSampleRate() != 0) ok &= BagValue(m_rules.ArbSampleRate()).WriteTo(bag, "ArbSampleRate");
    if (m_rules.StdSampleRate() != 2) ok &= BagValue(m_rules.StdSampleRate()).WriteTo(bag, "StdSampleRate");
    if (m_rules.NumTimeSlices() != "10") ok &= BagValue(m_rules.NumTimeSlices()).WriteTo(bag, "NumTimeSlices");
    if (!IsTrue(m_rules.ShowTimeSlices())) ok &= BagValue::Bool(VARIANT_FALSE).WriteTo(bag, "ShowTimeSlices");
    if (!IsTrue(m_rules.ShowArbRates())) ok &= BagValue::Bool(VARIANT_FALSE).WriteTo(bag, "ShowArbRates");
    return ok ? S_OK : E_OUTOFMEMORY;
}

HRESULT SampleSelect::Load(const PropertyBag& bag) {
    BagValue type(LONG(0)), arb(0.0), standard(LONG(2)), slices(std::string("10"));
    BagValue showSlices = BagValue::Bool(VARIANT_TRUE), showArb = BagValue::Bool(VARIANT_TRUE);
    const bool ok = type.ReadFrom(bag, "DevType") && arb.ReadFrom(bag, "ArbSampleRate") &&
                    standard.ReadFrom(bag, "StdSampleRate") && slices.ReadFrom(bag, "NumTimeSlices") &&
                    showSlices.ReadFrom(bag, "ShowTimeSlices") && showArb.ReadFrom(bag, "ShowArbRates");
    // Nothing has been applied yet, so a wrong type leaves the settings as they were.
    if (!ok) return DISP_E_TYPEMISMATCH;
    HRESULT hr = S_OK;
    m_rules.SetShowArbRates(showArb.Bool());
    // The type comes before both rates: the index is checked against its labels and the arbitrary
    // rate rounded with its clock.
    m_rules.SetDevType(type.Long());
    // A refused index does not stop the load; the other settings are still applied and the error
    // is returned at the end.
    if (!SetStdSampleRate(standard.Long())) hr = DISP_E_EXCEPTION;
    m_rules.SetArbSampleRate(arb.Double());
    m_rules.SetNumTimeSlices(slices.Text());
    m_rules.SetShowTimeSlices(showSlices.Bool());
    SetModified(false);
    return hr;
}

}  // namespace vld::setup::kt

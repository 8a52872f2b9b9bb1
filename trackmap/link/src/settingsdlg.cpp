/*
 * Moves the map's ranges, units, camera values and track text from the model into a dialog's edits
 * and back again. RunMapSettings fills the dialog's fields and hands it to a callback; Initialize
 * turns those fields into edit texts and remembers the opening values, and OnOK checks the texts
 * and writes the fields only when all of them pass. The model is then updated from the fields and
 * its targets are rebuilt through the parser. Two flags set by OnOK, one for any change and one
 * for camera changes, decide what the model is told.
 */
#include "vld/trackmap/settingsdlg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "KDTParser.h"
#include "vld/comerror.h"
#include "vld/msgbox.h"
#include "vld/numtext.h"
#include "vld/trackmap/kdmapmodel.h"

namespace {

constexpr const char* kSettingsCaption = "KDMap";

// "%10.3f" whatever the process locale is.
std::string Fixed3(float value) {
    // The largest float has 39 digits before the point, so with a sign, the point and three
    // decimals the text needs at most 44 characters.
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, 3);
    std::string text(digits, end.ec == std::errc() ? end.ptr : digits);
    // Pads on the left to ten characters: 12.5 becomes "12.500" behind four spaces, while longer
    // text is left whole.
    return text.size() < 10 ? std::string(10 - text.size(), ' ') + text : text;
}

// An edit's number, truncated to an int (saturating, NaN as 0).
int TruncatedInt(const std::string& text) {
    const double v = vld::text::LeadingDouble(text);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // The limits are tested on the double because casting a value outside int's range is
    // undefined. Inside them the cast drops the fraction, so 80.9 gives 80.
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

std::string Bounds(CSettings::Range r) { return std::to_string(r.low) + " to " + std::to_string(r.high); }

// Both ends belong to the range, matching the "low to high" wording of Bounds.
bool Inside(int v, CSettings::Range r) { return v >= r.low && v <= r.high; }

}  // namespace

// The position in this list is the value of unitsIndex, so the order must match what the dialog
// offers, and the clamp in OnOK relies on there being five entries.
const std::vector<std::string>& CSettings::UnitNames() {
    static const std::vector<std::string> names{"pixels", "mm", "cm", "inches", "other"};
    return names;
}

// Needs the map's values already in the fields, since it derives both the edit texts and the
// opening values that OnOK and OnCancel compare against.
void CSettings::Initialize() {
    const auto& names = UnitNames();
    // A map keeps its units in the case it was read in ("Inches").
    const auto found = std::find_if(names.begin(), names.end(), [this](const std::string& name) {
        // The sizes are compared first because std::equal reads as many characters from m_units as
        // name has.
        return name.size() == m_units.size() &&
               std::equal(name.begin(), name.end(), m_units.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    });
    // Units not in the list show as the first entry, yet the map's own word survives in
    // m_openUnits, which OnOK returns while the index is untouched.
    unitsIndex = found == names.end() ? 0 : static_cast<int>(found - names.begin());
    m_openUnitsIndex = unitsIndex;
    m_openRangeX = m_rangeX;
    m_openRangeY = m_rangeY;
    m_openUnits = m_units;
    m_openOtherUnits = m_otherUnits;
    m_openTrack = m_trackSpec;
    m_openGain = m_gain;
    m_openExposure = m_exposure;
    m_openWhiteRed = m_whiteRed;
    m_openWhiteBlue = m_whiteBlue;
    // A range of 1.23456 is formatted as 1.235; keeping the number beside its text lets OnOK
    // recover the full value if the edit was not touched.
    m_shownRangeX = vld::text::ShownNumber(m_rangeX, Fixed3(m_rangeX));
    m_shownRangeY = vld::text::ShownNumber(m_rangeY, Fixed3(m_rangeY));
    rangeXText = m_shownRangeX.Shown();
    rangeYText = m_shownRangeY.Shown();
    otherUnitsText = m_otherUnits;
    gainText = std::to_string(m_gain);
    exposureText = std::to_string(static_cast<unsigned>(m_exposure));
    whiteRedText = std::to_string(m_whiteRed);
    whiteBlueText = std::to_string(m_whiteBlue);
    trackText = m_trackSpec;
    m_focus = IDC_RANGE_X;
}

void CSettings::OnFetch() {
    kdlink::KDCameraParams params;
    // Without a fetch function, or when it fails, the edits stay as they are. A successful fetch
    // changes only the edits, so cancelling still drops the values and OnOK still checks them.
    if (!m_fetch || !m_fetch(params))
        return;
    gainText = std::to_string(static_cast<unsigned>(params.gain));
    exposureText = std::to_string(static_cast<unsigned>(params.exposure));
    whiteRedText = std::to_string(static_cast<unsigned>(params.whiteRed));
    whiteBlueText = std::to_string(static_cast<unsigned>(params.whiteBlue));
}

// Returns false in every case, so OnOK can report, set the focus and keep the dialog open in one
// statement.
bool CSettings::Refuse(const std::string& text, int focus) {
    vld::ui::messageBox(text, kSettingsCaption, vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    m_focus = focus;
    return false;
}

bool CSettings::OnOK(const RECT& window) {
    if (m_parser) {
        const HRESULT hr = m_parser->SetTrackText(trackText.c_str());
        BSTR message = nullptr;
        m_parser->GetMessage(&message);
        std::string text = vld::com::AnsiFromBstr(message);
        SysFreeString(message);
        // A message from the parser refuses the text even if the call succeeded; a failure without
        // one gets the text of its error code instead.
        if (FAILED(hr) && text.empty())
            text = CComError(hr).Message();
        if (!text.empty()) {
            vld::ui::messageBox(text, kSettingsCaption, vld::ui::MB_OK);
            m_focus = IDC_TRACK;
            return false;
        }
    }
    // A range left as shown keeps the value the map holds, not the three decimals shown.
    const float x = static_cast<float>(m_shownRangeX.Kept(rangeXText).value_or(vld::text::LeadingDouble(rangeXText)));
    const float y = static_cast<float>(m_shownRangeY.Kept(rangeYText).value_or(vld::text::LeadingDouble(rangeYText)));
    // Written as a negation so that NaN is refused too. The test follows the narrowing to float,
    // so a number too small for a float, such as 1e-60, counts as zero.
    if (!(x > 0))
        return Refuse("X range must be > 0.", IDC_RANGE_X);
    if (!(y > 0))
        return Refuse("Y range must be > 0.", IDC_RANGE_Y);
    const int gain = TruncatedInt(gainText), exposure = TruncatedInt(exposureText);
    const int red = TruncatedInt(whiteRedText), blue = TruncatedInt(whiteBlueText);
    if (!Inside(gain, kGain))
        return Refuse("Camera Gain must be in the range: " + Bounds(kGain), IDC_GAIN);
    if (!Inside(exposure, kExposure))
        return Refuse("Camera Exposure must be in the range: " + Bounds(kExposure), IDC_EXPOSURE);
    if (!Inside(red, kWhite))
        return Refuse("Camera White Balance Red must be in the range: " + Bounds(kWhite), IDC_WHITE_RED);
    if (!Inside(blue, kWhite))
        return Refuse("Camera White Balance Blue must be in the range: " + Bounds(kWhite), IDC_WHITE_BLUE);
    // Units left as they were shown stay as the map holds them.
    std::string units =
        unitsIndex == m_openUnitsIndex ? m_openUnits : UnitNames()[std::size_t(std::clamp(unitsIndex, 0, 4))];
    // Text typed for custom units counts only while "other" is selected; with "mm" chosen, the
    // map's earlier custom text is kept.
    std::string otherUnits = m_otherUnits;
    if (units == "other") {
        otherUnits = kdlink::TrimBlanks(otherUnitsText);
        if (otherUnits.empty())
            otherUnits = "unknown";
    }
    // Compared with the values at opening, so a number changed and then typed back is no change.
    m_cameraChanged = gain != m_openGain || exposure != m_openExposure || red != m_openWhiteRed || blue != m_openWhiteBlue;
    m_changed = m_cameraChanged || x != m_openRangeX || y != m_openRangeY || units != m_openUnits ||
                otherUnits != m_openOtherUnits || trackText != m_openTrack;
    // Every refusal has returned by now, so the fields are replaced together or not at all.
    m_rangeX = x;
    m_rangeY = y;
    m_gain = gain;
    m_exposure = exposure;
    m_whiteRed = red;
    m_whiteBlue = blue;
    m_units = units;
    m_otherUnits = otherUnits;
    m_trackSpec = trackText;
    m_window = window;
    return true;
}

bool CSettings::OnCancel(const RECT& window) {
    // Only edited track text asks for confirmation; changes to the other edits are dropped without
    // a question.
    if (trackText != m_openTrack &&
        vld::ui::messageBox("Track Specifications were changed.  Continue cancel?", kSettingsCaption, vld::ui::MB_YESNO) !=
            vld::ui::IDYES)
        return false;
    m_window = window;
    return true;
}

bool RunMapSettings(CKDMapModel& model, RECT& window, std::function<bool(kdlink::KDCameraParams&)> fetch,
                    const std::function<bool(CSettings&)>& run) {
    try {
        // The text shows the current targets.
        model.CreateHuntChain();
        // The parser's string belongs to this function, which frees it once its text has been
        // copied into the dialog.
        BSTR track = nullptr;
        model.CallParser([&track](IKDTParser* p) { return p->GetTrackText(&track); });
        CSettings dialog(model.GetParser(), window, std::move(fetch));
        dialog.m_trackSpec = vld::com::AnsiFromBstr(track);
        SysFreeString(track);
        dialog.m_rangeX = model.m_rangeScale.x;
        dialog.m_rangeY = model.m_rangeScale.y;
        dialog.m_gain = model.m_gain;
        dialog.m_exposure = model.m_exposure;
        dialog.m_whiteRed = model.m_whiteRed;
        dialog.m_whiteBlue = model.m_whiteBlue;
        dialog.m_units = model.m_rangeUnits;
        dialog.m_otherUnits = model.m_customUnits;
        if (!run(dialog))
            return false;
        // Taken before anything below can touch the flag, since the last step may clear it only if
        // the map was unmodified on entry.
        const bool wasModified = model.IsModified();
        if (dialog.m_changed)
            model.SetModifiedFlag(TRUE);
        model.m_rangeScale.x = dialog.m_rangeX;
        model.m_rangeScale.y = dialog.m_rangeY;
        model.m_gain = dialog.m_gain;
        model.m_exposure = dialog.m_exposure;
        model.m_whiteRed = dialog.m_whiteRed;
        model.m_whiteBlue = dialog.m_whiteBlue;
        model.m_rangeUnits = dialog.m_units;
        model.m_customUnits = dialog.m_otherUnits;
        model.SetTrackSpecification(dialog.m_trackSpec);
        // The flag is only ever raised here: with unchanged camera values it stays as the model
        // had it.
        if (dialog.m_cameraChanged)
            model.m_cameraSettingsValid = true;
        // The parser now holds the chain of the edited text: the targets are rebuilt and laid
        // out from it as a map load does.
        const int leftOut = model.LoadTargets();
        // Rebuilt from unchanged text, the targets are what they were: the map is no more
        // modified than before. Hunts left out are a change.
        if (leftOut > 0)
            model.SetModifiedFlag(TRUE);
        else if (!dialog.m_changed && !wasModified)
            model.SetModifiedFlag(FALSE);
        return true;
    } catch (const CComError& e) {
        vld::ui::messageBox(e.Message(), kSettingsCaption, vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return false;
    }
}

#pragma once
// The map-wide settings dialog without widgets: range and units, camera values, and the track
// specification text, which the map-file parser checks before anything else.
#include <functional>
#include <string>
#include <vector>

#include "vld/numtext.h"
#include "vld/trackmap/trackerrules.h"
#include "vld/wintypes.h"

class IKDTParser;
class CKDMapModel;

class CSettings {
public:
    enum : int {
        IDD = 150, IDC_RANGE_X = 1012, IDC_RANGE_Y = 1013, IDC_OTHER_UNITS = 1017, IDC_UNITS = 1018,
        IDC_TRACK = 1020, IDC_FETCH = 1111, IDC_GAIN = 1112, IDC_EXPOSURE = 1113, IDC_WHITE_RED = 1114,
        IDC_WHITE_BLUE = 1115, IDC_GAIN_SPIN = 1116, IDC_EXPOSURE_SPIN = 1120, IDC_WHITE_RED_SPIN = 1121,
        IDC_WHITE_BLUE_SPIN = 1122,
    };
    struct Range {
        int low, high;
    };
    static constexpr Range kGain{0, 19}, kExposure{8, 60000000}, kWhite{80, 317};
    static const std::vector<std::string>& UnitNames();  // "pixels", "mm", "cm", "inches", "other"

    // fetch reads the camera values from the tracker (false when it could not).
    CSettings(IKDTParser* parser, RECT& window, std::function<bool(kdlink::KDCameraParams&)> fetch)
        : m_parser(parser), m_window(window), m_fetch(std::move(fetch)) {}

    // Inputs, and the results after OK.
    float m_rangeX = 640.0f, m_rangeY = 480.0f;
    std::string m_units = "pixels";
    std::string m_otherUnits = "feet";
    int m_gain = 0, m_exposure = 8, m_whiteRed = 80, m_whiteBlue = 80;
    std::string m_trackSpec;
    bool m_changed = false;
    bool m_cameraChanged = false;

    void Initialize();
    // The window's last rectangle; empty when it has none yet.
    const RECT& Window() const { return m_window; }

    // What the controls show and the user types.
    std::string rangeXText, rangeYText, otherUnitsText, gainText, exposureText, whiteRedText, whiteBlueText, trackText;
    int unitsIndex = 0;
    bool OtherUnitsVisible() const { return UnitNames()[std::size_t(unitsIndex)] == "other"; }
    // The control that should have the focus (after Initialize or a refused OK).
    int FocusControl() const { return m_focus; }

    void OnFetch();
    // False (after its message) while the dialog stays open.
    bool OnOK(const RECT& window);
    bool OnCancel(const RECT& window);

private:
    bool Refuse(const std::string& text, int focus);

    IKDTParser* m_parser;
    RECT& m_window;
    std::function<bool(kdlink::KDCameraParams&)> m_fetch;
    int m_focus = IDC_RANGE_X;
    // The values at opening.
    float m_openRangeX = 0, m_openRangeY = 0;
    vld::text::ShownNumber m_shownRangeX, m_shownRangeY;
    std::string m_openUnits, m_openOtherUnits, m_openTrack;
    int m_openUnitsIndex = 0;
    int m_openGain = 0, m_openExposure = 0, m_openWhiteRed = 0, m_openWhiteBlue = 0;
};

// The Settings command: fills the dialog from the map (the track text shows its current
// targets), runs it, and on OK copies the values back and rebuilds the targets from the text.
// True when the user pressed OK.
bool RunMapSettings(CKDMapModel& model, RECT& window, std::function<bool(kdlink::KDCameraParams&)> fetch,
                    const std::function<bool(CSettings&)>& run);

#pragma once
// The target specifications dialog without widgets: its values, its controls' state (texts,
// lists, enabling) by resource id, and what OK, Delete, Cancel and the spin arrows do. A Qt
// dialog shows it; tests drive it directly.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vld/numtext.h"
#include "vld/wintypes.h"

struct KDTargetSpecs {
    int type = 1;  // 1 fixed, 2 relative, 3 reference
    bool isReturn = true;
    float ledRadius = 3;
    float circleRadius = 21;
    int searchMethod = 0;
    int color = 0;
    int primary = -1;
    int secondary = -1;
    float innerRadius = 0, outerRadius = 0;
    float startAngle = 0, endAngle = 0;
    float vectorAngle = 0, refDistance = 0;
    bool operator==(const KDTargetSpecs&) const = default;
};

struct KDParentChoice {
    int id;
    std::string name;
};

class CTargetSpecsDlg {
public:
    enum : int {
        IDD = 103,
        ID_OK = 1, ID_CANCEL = 2,
        IDC_LED_RADIUS = 1023, IDC_COLOR = 1024, IDC_REGION = 1026, IDC_INNER = 1028, IDC_OUTER = 1029,
        IDC_START = 1040, IDC_END = 1041, IDC_SUBTITLE = 1042, IDC_DELETE = 1043, IDC_LED_SPIN = 1050,
        IDC_START_SPIN = 1052, IDC_END_SPIN = 1061, IDC_INNER_SPIN = 1062, IDC_OUTER_SPIN = 1063,
        IDC_CIRCLE_SPIN = 1064, IDC_FIXED_GROUP = 1065, IDC_CIRCLE = 1066, IDC_TYPE = 1067,
        IDC_PRIMARY_LABEL = 1068, IDC_RELATIVE_GROUP = 1069, IDC_PARENTS_LABEL = 1070,
        IDC_SECONDARY_LABEL = 1080, IDC_PRIMARY = 1084, IDC_FULL_SCREEN = 1085, IDC_CIRCLE_RADIO = 1086,
        IDC_REGION_RADIO = 1087, IDC_SECONDARY = 1088, IDC_REF_GROUP = 1102, IDC_DIST_SPIN = 1103,
        IDC_ANGLE_SPIN = 1104, IDC_DIST = 1105, IDC_VECTOR_ANGLE = 1106, IDC_RETURN = 1110,
    };

    struct Control {
        std::string text;
        bool enabled = true;
        bool visible = true;
        bool checked = false;
        std::vector<std::pair<std::string, int>> items;  // lists: text and item data
        int selection = -1;
        int low = 0, high = 0;  // spin range; equal: none
    };

    // What the caller hands in.
    KDTargetSpecs m_specs;
    std::string m_name;
    std::string m_subtitle;
    std::vector<KDParentChoice> m_others;
    bool m_newTarget = false;
    int m_proposedPrimary = -1;
    bool m_othersExist = false;
    bool m_deleteAllowed = false;
    // In and out: where the dialog was last closed with OK or Cancel (empty: where it opens).
    RECT m_window{0, 0, 0, 0};
    // What it gives back.
    bool m_changed = false;
    bool m_deleted = false;

    // Fills the controls from the values.
    void Initialize();
    const std::string& Title() const { return m_title; }
    Control& At(int id) { return m_controls[id]; }
    const std::map<int, Control>& Controls() const { return m_controls; }
    // The type combo's new selection: enabling follows, the parents are chosen afresh.
    void OnTypeChanged(int selection);
    // A spin arrow: the paired edit's value, truncated, plus the step.
    void OnSpin(int spinId, int step);
    // False while the dialog must stay open (a message was shown).
    bool OnOK();
    // The same, the window's rectangle remembered when the dialog closes.
    bool OnOK(const RECT& window) {
        if (!OnOK()) return false;
        m_window = window;
        return true;
    }
    void OnDelete();
    void OnCancel() {}
    void OnCancel(const RECT& window) { m_window = window; }

private:
    void FillParents(int primary, int secondary);
    void EnableForType(int type);
    static std::string Fixed3(float v);
    // The number of one of the decimal fields, exact where it was left as shown; false when it
    // holds none.
    bool ShownOrTyped(int id, float& out);

    std::map<int, Control> m_controls;
    std::string m_title;
    KDTargetSpecs m_atOpening;
    std::map<int, vld::text::ShownNumber> m_shown;  // the decimal fields as they were filled
};

// How the model shows the dialog: a Qt dialog in the program, a script in tests.
class ITargetSpecsPort {
public:
    // true for OK (also after Delete), false for Cancel.
    virtual bool Run(CTargetSpecsDlg& dialog) = 0;

protected:
    ~ITargetSpecsPort() = default;
};

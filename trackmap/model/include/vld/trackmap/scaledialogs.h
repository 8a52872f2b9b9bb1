#pragma once
// The scale/offset dialog and the region type dialog without widgets.
#include <functional>
#include <string>
#include <vector>

#include "vld/wintypes.h"

// What the controller remembers between openings of the scale/offset dialog.
struct KDScaleChoices {
    int about = 0;  // 1136 "On Origin", 1137 "On Center"; 0: not chosen yet
    int step = 0;   // 1138 "x1", 1139 "x10", 1140 "x50"; 0: not chosen yet
    bool symmetric = true;
    RECT window{0, 0, 0, 0};
};

class CScaleRegions {
public:
    enum : int {
        IDD = 152, IDC_OFFSET_UP = 1130, IDC_OFFSET_DOWN = 1131, IDC_OFFSET_LEFT = 1128, IDC_OFFSET_RIGHT = 1129,
        IDC_SCALE_UP = 1132, IDC_SCALE_DOWN = 1133, IDC_SCALE_LEFT = 1134, IDC_SCALE_RIGHT = 1135,
        IDC_ON_ORIGIN = 1136, IDC_ON_CENTER = 1137, IDC_X1 = 1138, IDC_X10 = 1139, IDC_X50 = 1140, IDC_SYMMETRIC = 1141,
    };
    // action, "about" radio id, factor x, factor y
    using ApplyScale = std::function<void(int, int, float, float)>;

    CScaleRegions(KDScaleChoices& remembered, ApplyScale apply) : m_remembered(remembered), m_apply(std::move(apply)) {}
    void Initialize();
    int About() const { return m_choices.about; }
    int Step() const { return m_choices.step; }
    bool Symmetric() const { return m_choices.symmetric; }
    // Where the dialog last stood; empty before its first opening.
    const RECT& Window() const { return m_choices.window; }
    void SetAbout(int id) { m_choices.about = id; }
    void SetStep(int id) { m_choices.step = id; }
    void SetSymmetric(bool on) { m_choices.symmetric = on; }
    // 1134 and 1135 are hidden while "Symmetric" is ticked.
    bool IsHidden(int id) const { return m_choices.symmetric && (id == IDC_SCALE_LEFT || id == IDC_SCALE_RIGHT); }
    // The action a button sends, or -1 (hidden, or not a step button).
    int ActionOf(int buttonId) const;
    void Press(int buttonId);
    // False while the dialog stays open (No to the question).
    bool OnOK(const RECT& window);
    void OnCancel(const RECT& window);

private:
    KDScaleChoices& m_remembered;
    KDScaleChoices m_choices;
    ApplyScale m_apply;
};

class CChangeTypeDlg {
public:
    enum : int { IDD = 148, IDC_LIST = 1005 };
    std::vector<std::string> m_texts;
    int m_index = 0;

    void Initialize();
    const std::vector<std::string>& Items() const { return m_items; }
    int Selection() const { return m_selection; }
    void Select(int index) { m_selection = index; }
    // OK and a double-click in the list both end the dialog with the selected index.
    int OnOK() { return m_index = m_selection; }

private:
    std::vector<std::string> m_items;
    int m_selection = -1;
};

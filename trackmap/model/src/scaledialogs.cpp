/*
 * Holds the logic behind two dialogs. In the scale dialog a button id becomes an action number and
 * a pair of step amounts, which go to the m_apply callback. Its choices are stored on OK and on
 * Cancel alike, and Initialize starts from the stored ones. The type dialog just prepares a list
 * and its selection.
 */
#include "vld/trackmap/scaledialogs.h"

#include "vld/msgbox.h"

void CScaleRegions::Initialize() {
    m_choices = m_remembered;
    if (m_choices.about == 0) m_choices.about = IDC_ON_CENTER;
    if (m_choices.step == 0) m_choices.step = IDC_X10;
}

// The numbers match the step cases in CKDMapModel::ScaleOrOffset. In symmetric mode up and down
// scale both axes, so left and right give -1.
int CScaleRegions::ActionOf(int id) const {
    const bool sym = m_choices.symmetric;
    switch (id) {
    case IDC_OFFSET_UP: return 0;
    case IDC_OFFSET_DOWN: return 1;
    case IDC_OFFSET_LEFT: return 2;
    case IDC_OFFSET_RIGHT: return 3;
    case IDC_SCALE_UP: return sym ? 5 : 7;
    case IDC_SCALE_DOWN: return sym ? 6 : 8;
    case IDC_SCALE_LEFT: return sym ? -1 : 9;
    case IDC_SCALE_RIGHT: return sym ? -1 : 10;
    default: return -1;
    }
}

void CScaleRegions::Press(int id) {
    const int action = ActionOf(id);
    if (action < 0) return;
    const float step = m_choices.step == IDC_X1 ? 1.0f : m_choices.step == IDC_X50 ? 50.0f : 10.0f;
    float fx = step, fy = step;
    // The idle axis drops to 1, the smallest step, so the larger of the two amounts is still the
    // chosen step.
    if (!m_choices.symmetric && (action == 7 || action == 8)) fx = 1.0f;
    if (!m_choices.symmetric && (action == 9 || action == 10)) fy = 1.0f;
    if (m_apply) m_apply(action, m_choices.about, fx, fy);
}

bool CScaleRegions::OnOK(const RECT& window) {
    m_choices.window = window;
    // Stored before the question, so the choices are kept even when the answer is No.
    m_remembered = m_choices;
    return vld::ui::messageBox("These changes cannot be undone.  Continue?", "KDMap",
                               vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION) == vld::ui::IDYES;
}

void CScaleRegions::OnCancel(const RECT& window) {
    m_choices.window = window;
    m_remembered = m_choices;
}

void CChangeTypeDlg::Initialize() {
    m_items = m_texts.empty() ? std::vector<std::string>{"Program Error."} : m_texts;
    m_selection = m_index >= 0 && m_index < static_cast<int>(m_items.size()) ? m_index : -1;
}

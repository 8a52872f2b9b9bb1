// Creating and changing targets through the target specifications dialog.
#include <cmath>

#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

// ParentChoices leaves out the slot itself and its descendants. m_othersExist counts fixed targets
// and may differ from whether the list has entries.
void CKDMapModel::FillParentChoices(int slot, CTargetSpecsDlg& dialog) const {
    dialog.m_others.clear();
    for (int i : ParentChoices(slot)) dialog.m_others.push_back({i, Target(i).name});
    dialog.m_othersExist = CountFixedTargets() > 0;
}

// Copies the dialog's angles to both the relative and the absolute pair. The caller must then set
// angleMode to say which pair is meant, so that SyncSearchAngles can work out the other. Position
// and name are not touched.
void CKDMapModel::ApplyTargetSpecs(int slot, const KDTargetSpecs& s) {
    KDTarget& t = Target(slot);
    t.kind = s.type;
    t.isReturn = s.isReturn;
    t.primary = s.primary;
    t.secondary = s.secondary;
    t.color = s.color;
    t.searchMethod = s.searchMethod;
    t.radius = s.ledRadius;
    t.circleRadius = s.circleRadius;
    t.innerRadius = s.innerRadius;
    t.outerRadius = s.outerRadius;
    t.relStart = t.absStart = s.startAngle;
    t.relEnd = t.absEnd = s.endAngle;
    t.refAngle = s.vectorAngle;
    t.dist = s.refDistance;
}

int CKDMapModel::CreateTarget(float x, float y) {
    // Settles a pending drag first, so that the new target is built on final positions.
    FinishTargetMove();
    const int slot = FindFreeTargetSlot();
    if (slot < 0) {
        vld::ui::messageBox("CreateTarget() - Programmer error. Can't find free target.", "KDMap", vld::ui::MB_OK);
        return -1;
    }
    CTargetSpecsDlg dialog;
    FillParentChoices(slot, dialog);
    dialog.m_newTarget = true;
    dialog.m_proposedPrimary = IsUsed(m_lastCreatedTarget) ? m_lastCreatedTarget : -1;
    dialog.m_name = "New Target";
    KDTargetSpecs& s = dialog.m_specs;
    s.ledRadius = 3.0f;
    s.circleRadius = 21.0f;
    s.innerRadius = 100.0f - 13.0f;
    s.outerRadius = 100.0f + 13.0f;
    s.startAngle = -25.0f;
    s.endAngle = 25.0f;
    // A relative target needs a parent, so with no fixed target yet the proposal is a fixed one.
    s.type = CountFixedTargets() > 0 ? KD_RELATIVE : KD_FIXED;
    s.searchMethod = KD_FULL_SCREEN;
    s.isReturn = true;
    s.secondary = -1;
    dialog.m_window = m_targetDialogWindow;
    // Without a port the dialog counts as cancelled.
    const bool ok = m_specsPort != nullptr && m_specsPort->Run(dialog);
    m_targetDialogWindow = dialog.m_window;
    if (!ok) return -1;  // the slot stays empty

    SetModifiedFlag(TRUE);
    m_lastCreatedTarget = slot;
    // The search band is centred on the clicked distance, replacing the radii and angles from the
    // dialog: a click 80 away from the primary gives radii 67 and 93.
    if (s.type == KD_RELATIVE && IsUsed(s.primary)) {
        const CKDPoint p = Target(s.primary).pos;
        const float d = std::fabs(Distance(p.x, p.y, x, y));
        s.innerRadius = d - 13.0f;
        s.outerRadius = d + 13.0f;
        s.startAngle = -25.0f;
        s.endAngle = 25.0f;
    }
    if (s.type == KD_REFERENCE) s.color = 4;
    KDTarget& t = Target(slot);
    // Clears what an earlier target may have left in the slot, since ApplyTargetSpecs does not set
    // all fields.
    t = KDTarget{};
    ApplyTargetSpecs(slot, s);
    t.pos = {x, y};
    t.name = GetTargetLabel(slot);
    t.angleMode = KD_RELATIVE_ANGLES;
    CreateTargetComponents(slot);
    // The new target's vector from where it was clicked; the others keep theirs.
    UpdateTargetAngles(slot);
    // Has to follow UpdateTargetAngles: the redraw places targets from refAngle and dist, which
    // until then hold the dialog's values and not the clicked place.
    RedrawTargets(true);
    RedrawTargets(true);
    return slot;
}

// Returns true when the target was changed or deleted, and false when the dialog was cancelled,
// nothing changed or the delete was refused.
bool CKDMapModel::ModifyTarget(const CODComponent* component) {
    FinishTargetMove();
    const int slot = TargetIndexOfComponent(component);
    if (!IsUsed(slot)) return false;
    KDTarget& t = Target(slot);
    // Kept because ApplyTargetSpecs overwrites both parents through t.
    const int oldPrimary = t.primary, oldSecondary = t.secondary;
    CTargetSpecsDlg dialog;
    FillParentChoices(slot, dialog);
    dialog.m_newTarget = false;
    dialog.m_deleteAllowed = HasNoChildren(slot);
    dialog.m_name = t.name;
    dialog.m_subtitle = "Modify: " + t.name;
    KDTargetSpecs& s = dialog.m_specs;
    s.type = t.kind;
    s.isReturn = t.isReturn;
    s.ledRadius = t.radius;
    s.circleRadius = t.circleRadius;
    s.searchMethod = t.searchMethod;
    s.color = t.color;
    s.primary = t.primary;
    s.secondary = t.secondary;
    s.innerRadius = t.innerRadius;
    s.outerRadius = t.outerRadius;
    // The dialog works with absolute angles, which is why the absolute pair leads after
    // ApplyTargetSpecs below.
    s.startAngle = t.absStart;
    s.endAngle = t.absEnd;
    s.vectorAngle = t.refAngle;
    s.refDistance = t.dist;
    dialog.m_window = m_targetDialogWindow;
    const bool ok = m_specsPort != nullptr && m_specsPort->Run(dialog);
    m_targetDialogWindow = dialog.m_window;
    if (!ok) return false;
    if (dialog.m_deleted) {
        const bool gone = DeleteTarget(slot, true);
        if (gone) {
            SetModifiedFlag(TRUE);
            RedrawTargets(true);
        }
        return gone;
    }
    if (!dialog.m_changed) return false;
    SetModifiedFlag(TRUE);
    ApplyTargetSpecs(slot, s);
    t.angleMode = KD_ABSOLUTE_ANGLES;
    // Turns the absolute angles into offsets from primaryAngle, which still belongs to the parent
    // from before the edit. Relative mode is set further down so that these offsets lead once
    // primaryAngle is refreshed.
    SyncSearchAngles(slot);
    AdjustRadiiForNewPrimary(slot, oldPrimary, t.primary);
    if ((t.kind == KD_RELATIVE || t.kind == KD_REFERENCE) && oldSecondary != t.secondary) DrawTarget(slot);
    t.angleMode = KD_RELATIVE_ANGLES;
    // Takes the vector anew from where the target stands, so a change of parent does not move it
    // in the layout that follows.
    UpdateTargetAngles(slot);
    RedrawTargets(true);
    return true;
}

// Moves the search band by the change in distance and keeps its width. If the old parent was 100
// away and the new one is 140 away, radii of 87 and 113 become 127 and 153.
void CKDMapModel::AdjustRadiiForNewPrimary(int slot, int oldPrimary, int newPrimary) {
    KDTarget& t = Target(slot);
    if (t.kind != KD_RELATIVE || oldPrimary == newPrimary || !IsUsed(oldPrimary) || !IsUsed(newPrimary)) return;
    const CKDPoint o = Target(oldPrimary).pos, n = Target(newPrimary).pos;
    const float grow = Distance(t.pos.x, t.pos.y, n.x, n.y) - Distance(t.pos.x, t.pos.y, o.x, o.y);
    t.innerRadius += grow;
    t.outerRadius += grow;
}

/*
 * Turns mouse messages and menu commands into edits of the map model, with the general drag,
 * polygon and selection work left to the base CODController. The message map picks a handler; the
 * handler adds the map's rules and then calls the base, which comes back through overrides such as
 * StartMove, DragMove and PolygonFinish. The selection, the pending region, the target pen and the
 * vertex-edit component are shared by these paths, and EndEditMode resets them together. A pen
 * must therefore be armed after EndEditMode, not before it. Handlers whose model calls can raise a
 * CComError run inside Guarded, which shows the error's text.
 */
#include "vld/trackmap/kdmapcontroller.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vld/clipboard.h"
#include "vld/diagram/controller/file_dialog.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/property.h"
#include "vld/msgbox.h"
#include "vld/settings.h"
#include "vld/trackmap/kdmapres.h"

namespace {

constexpr int kCanEditVertices = 9;

// The name must match exactly, case included; null is no marker. Callers also ask the model's
// IsReferenceMarker, and either answer is enough to treat a component as a marker.
bool IsMarkerName(const CODComponent* c) {
    if (c == nullptr) return false;
    const std::string name = c->GetName().str();
    return name == "ORG" || name == "REF";
}

// Compares the first seven characters without regard to case: "target-3" passes, while "TARGET"
// has six characters and fails on length. The cast to unsigned char keeps toupper defined for
// characters with negative values.
bool IsTargetComponent(const CODComponent* c) {
    if (c == nullptr) return false;
    const std::string name = c->GetName().str();
    if (name.size() < 7) return false;
    for (std::size_t i = 0; i < 7; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "TARGET-"[i]) return false;
    return true;
}

}  // namespace

// Some ranges hold a single id. The range form hands the id to the handler, so OnRegionPen and
// OnSearchDemo can serve ids that lie outside their consecutive blocks, such as ID_KD_VOID and
// ID_KD_SEARCH_DEMO_4.
BEGIN_MESSAGE_MAP(CKDMapController, CODController)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_COMMAND(ID_KD_LOAD_IMAGE, OnLoadImage)
ON_COMMAND(ID_KD_LOAD_IMAGE_KD2, OnLoadImageFromKD2)
ON_COMMAND(ID_KD_SEND_CONFIG, OnSendConfig)
ON_COMMAND(ID_KD_PURGE_CONFIGS, OnPurgeConfigs)
ON_COMMAND(ID_KD_USE_CONFIGS, OnUseConfigs)
ON_COMMAND(ID_KD_EXIT_MANUAL, OnExitManualMode)
ON_COMMAND(ID_KD_SETTINGS, OnSettings)
ON_COMMAND_RANGE(ID_KD_REGION_1, ID_KD_REGION_8, OnRegionPen)
ON_COMMAND_RANGE(ID_KD_VOID, ID_KD_VOID, OnRegionPen)
ON_COMMAND(ID_KD_TARGETS, OnTargetPen)
ON_COMMAND(ID_KD_PLACE_TARGET, OnPlaceTarget)
ON_COMMAND_RANGE(ID_KD_SEARCH_DEMO_1, ID_KD_SEARCH_DEMO_3, OnSearchDemo)
ON_COMMAND_RANGE(ID_KD_SEARCH_DEMO_4, ID_KD_SEARCH_DEMO_4, OnSearchDemo)
ON_COMMAND(ID_KD_CHANGE_REGION, OnChangeRegion)
ON_COMMAND(ID_KD_SCALE_OBJECTS, OnScaleObjects)
ON_COMMAND(ID_KD_LOCK_REFERENCES, OnLockReferences)
ON_UPDATE_COMMAND_UI(ID_KD_LOCK_REFERENCES, OnUpdateLockReferences)
ON_COMMAND(ID_KD_RESET_REFERENCES, OnResetReferences)
ON_COMMAND(ID_KD_SHOW_REGIONS, OnShowRegions)
ON_UPDATE_COMMAND_UI(ID_KD_SHOW_REGIONS, OnUpdateShowRegions)
ON_COMMAND(ID_KD_USE_DEFAULT_KD2, OnUseDefaultKD2)
ON_UPDATE_COMMAND_UI(ID_KD_USE_DEFAULT_KD2, OnUpdateUseDefaultKD2)
ON_COMMAND(ID_KD_COPY_POSITION, OnCopyPosition)
ON_COMMAND(ID_KD_END_EDIT, OnEndEdit)
ON_COMMAND(ID_KD_BOX_DEMO, OnBoxDemo)
ON_COMMAND(ID_KD_EDIT_VERTICES, OnEditVertices)
ON_UPDATE_COMMAND_UI(ID_KD_EDIT_VERTICES, OnUpdateEditVertices)
ON_COMMAND_RANGE(ID_OD_NUDGE_DOWN, ID_OD_NUDGE_UP, OnNudge)
ON_COMMAND(ID_EDIT_CLEAR, OnDelete)
ON_COMMAND(ID_EDIT_COPY, OnCopy)
ON_COMMAND(ID_EDIT_CUT, OnCut)
ON_COMMAND(ID_EDIT_PASTE, OnPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdatePaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_CLEAR, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(ID_KD_CHANGE_REGION, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(ID_KD_PLACE_TARGET, OnUpdateAlwaysOn)
ON_UPDATE_COMMAND_UI(ID_KD_SEARCH_DEMO_1, OnUpdateAlwaysOn)
END_MESSAGE_MAP()

// The tracker link writes the tracker choice's defaults when the key is new and reads the flag.
CKDMapController::CKDMapController(CODViewport* owner, KDLinkOptions options)
    : CODController(owner), m_link(std::make_unique<CKDTrackerLink>(m_trackerHost, std::move(options))) {}

// Gives back the reference that SetVertexEditComponent took on the component still being edited.
CKDMapController::~CKDMapController() {
    if (m_pVertexEditComponent) m_pVertexEditComponent->Release();
}

// Null when there is no model or when it is of another class, so callers test the result before
// using it.
CKDMapModel* CKDMapController::GetMapModel() const { return dynamic_cast<CKDMapModel*>(GetODModel()); }

// A return inside the step leaves the step, not the handler around it. When a CComError is thrown
// the rest of the step is skipped and nothing done before it is taken back here; exceptions of
// other types pass through.
template <class F>
void CKDMapController::Guarded(F&& step) {
    try {
        step();
    } catch (const CComError& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
}

// ================================ selection helpers ================================

bool CKDMapController::IsReferenceMarkerPair() const {
    const CKDMapModel* m = GetMapModel();
    if (m == nullptr || m_selection.GetSize() != 2) return false;
    // The last test refuses a selection that holds the same marker twice.
    return m->IsReferenceMarker(m_selection[0]) && m->IsReferenceMarker(m_selection[1]) &&
           m_selection[0] != m_selection[1];
}

void CKDMapController::DropMarkersAndTargets() {
    // The components are gathered first and deselected in one call, because Deselect changes the
    // selection this loop walks through.
    CODComponentSet drop;
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i)
        if (IsMarkerName(m_selection[i]) || (GetMapModel() && GetMapModel()->IsReferenceMarker(m_selection[i])) ||
            IsTargetComponent(m_selection[i]))
            drop.Add(m_selection[i]);
    if (!drop.IsEmpty()) Deselect(drop);
}

bool CKDMapController::SelectionHoldsTarget() const { return FirstSelectedTarget() >= 0; }

// A component with a target's name but no valid slot is passed over, so SelectionHoldsTarget is
// false for it, although DropMarkersAndTargets, which goes by the name, still drops it.
int CKDMapController::FirstSelectedTarget() const {
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i)
        if (IsTargetComponent(m_selection[i])) {
            const int slot = CKDMapModel::TargetIndexOfComponent(m_selection[i]);
            if (slot >= 0) return slot;
        }
    return -1;
}

// The point is taken by value, so the caller's device coordinates stay as they were.
POINT CKDMapController::ToLogicalPoint(POINT device) {
    DeviceToLogical(&device, 1);
    return device;
}

CPoint CKDMapController::MarkerCentre(int id) const {
    const CKDMapModel* m = GetMapModel();
    CODComponent* marker = m ? m->Component(id) : nullptr;
    // The middle of the bounds stands for the marker's position in the crossing rule; a missing
    // model or marker reads as (0, 0) above.
    if (marker == nullptr) return CPoint(0, 0);
    // Edges far out sum past what an int holds: the middle is formed in 64 bits.
    return marker->GetBounds().CenterPoint();
}

bool CKDMapController::MarkerStepAllowed(int dx, int dy) const {
    const CKDMapModel* m = GetMapModel();
    // Two markers moved together keep their distance, so they cannot cross and the step needs no
    // test.
    if (m == nullptr || IsReferenceMarkerPair()) return true;
    const CPoint origin = MarkerCentre(m->GetOriginMarkerId()), range = MarkerCentre(m->GetRangeMarkerId());
    // A step from a point far out may pass what an int holds: compared in 64 bits.
    const std::int64_t ox = origin.x, oy = origin.y, rx = range.x, ry = range.y;
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i) {
        const int id = m_selection[i]->GetId();
        // Y grows downwards, so "below" means a larger y. With the origin at (100, 400) and the
        // range point at (500, 100), a step of dx 350 gives 450 and passes, while dx 450 gives
        // 550, past 500, and is refused. Equal coordinates are allowed.
        if (id == m->GetOriginMarkerId()) {
            // The origin stays left of and below the range point.
            if (ox + dx > rx || oy + dy < ry) return false;
        } else if (id == m->GetRangeMarkerId()) {
            // The same rule from the other side: with those numbers, moving the range point by dx
            // -450 gives 50, left of the origin's 100, and is refused.
            if (rx + dx < ox || ry + dy > oy) return false;
        }
    }
    return true;
}

void CKDMapController::RefreshTargets() {
    CKDMapModel* m = GetMapModel();
    // The selection has to be tested here, before it is cleared below. Moves of ordinary
    // components end at this line and keep their selection.
    if (m == nullptr || !SelectionHoldsTarget()) return;
    m->RedrawTargets(true);
    if (m_pOwner) m_pOwner->InvalidateSelf(TRUE, FALSE);
    // A caller that reads the selection next, as OnLButtonUp does, finds it empty after a target
    // was moved.
    ClearSelection();
}

void CKDMapController::ShowPosition(POINT logical) {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr) return;
    const CKDPoint image = m->ToImageCoords(static_cast<float>(logical.x), static_cast<float>(logical.y));
    // The casts cut off the fraction, so 0.9 becomes 0 and counts as outside, while 1.2 is shown
    // as 1. Positions run from 1 up to and including the width or height.
    const int x = static_cast<int>(image.x), y = static_cast<int>(image.y);
    if (x <= 0 || y <= 0 || x > m->m_width || y > m->m_height) return;
    // Outside the picture this line is not reached, so the last position inside it stays for
    // OnCopyPosition and for the text shown on button release.
    m_lastImagePos = {x, y};
    if (m_pFrame) m_pFrame->SetPositionText(x, y, m->GetStatusText());
}

void CKDMapController::SetVertexEditComponent(CODComponent* component) {
    // Setting the same component again changes nothing and invalidates nothing, which lets
    // DrawSelectionHandles call this on every drawing without starting a further repaint.
    if (component == m_pVertexEditComponent) return;
    CODComponentSet changed;
    if (m_pVertexEditComponent) {
        // The outline goes back to a fixed width of 1, not to a width saved earlier.
        m_pVertexEditComponent->SetValue(OD_PROP_LINE_WIDTH, 1);
        changed.Add(m_pVertexEditComponent);
    }
    if (component) {
        component->AddRef();
        component->SetValue(OD_PROP_LINE_WIDTH, 5);
        changed.Add(component);
    }
    if (m_pOwner && !changed.IsEmpty()) m_pOwner->InvalidateComponents(changed);
    // The old component is released after the invalidation, which still needs it alive. The new
    // one already got its reference above.
    if (m_pVertexEditComponent) m_pVertexEditComponent->Release();
    m_pVertexEditComponent = component;
}

// ================================ modes ================================

void CKDMapController::EndEditMode() {
    // A press or drag under way ends first: its release must not act on what this changes.
    CancelGesture();
    // The base's version is named on purpose: a plain call would reach the override below, which
    // calls EndEditMode again.
    if (m_nState == PolygonPending || m_nState == PolygonDrawing) CODController::PolygonAbort(0, 0, 0);
    ClearSelection();
    if (CKDMapModel* m = GetMapModel()) {
        m->ApplyRegionVisibility();
        m->SetStatusText("");
        m->UpdateReferencePoints();
    }
    armTool(Idle, 0);
    m_bVertexEdit = FALSE;
    // Restores the outline of the edited component and releases the reference held on it.
    SetVertexEditComponent(nullptr);
    // Both pens are disarmed here. OnRegionPen therefore sets its region after this call, as a
    // value set earlier would be lost.
    m_pendingRegion = -1;
    m_targetPen = false;
    if (m_pOwner) m_pOwner->InvalidateSelf(TRUE, FALSE);
}

void CKDMapController::OnEndEdit() { EndEditMode(); }

void CKDMapController::ApplyScale(int action, int about, float fx, float fy) {
    // This runs as the scale dialog's callback. Catching the error here, and not just in
    // OnScaleObjects, keeps a failed step from unwinding through the open dialog; the error is
    // shown and the dialog can go on.
    Guarded([&] {
        if (CKDMapModel* m = GetMapModel()) m->ApplyScaleStep(action, about, fx, fy);
        EndEditMode();
    });
}

// ================================ mouse ================================

void CKDMapController::OnMouseMove(UINT flags, CPoint point) {
    Guarded([&] {
        ShowPosition(ToLogicalPoint(point));
        // The position is followed in every mode, but while the target pen waits for its press the
        // base does not see the movement.
        if (!m_targetPen) CODController::OnMouseMove(flags, point);
    });
}

void CKDMapController::OnLButtonDown(UINT flags, CPoint point) {
    Guarded([&] {
        if (m_targetPen) {
            // The pen is good for one press. It is put down before CreateTarget, so it is disarmed
            // even if the model raises an error.
            m_targetPen = false;
            const POINT p = ToLogicalPoint(point);
            if (CKDMapModel* m = GetMapModel()) m->CreateTarget(static_cast<float>(p.x), static_cast<float>(p.y));
            EndEditMode();
            return;
        }
        // Shift is removed before the base sees the press, so its own handling of that key does
        // not apply. StartMove reads Shift for target drags.
        CODController::OnLButtonDown(flags & ~MK_SHIFT, point);
    });
}

void CKDMapController::OnLButtonUp(UINT flags, CPoint point) {
    Guarded([&] {
        // The state is read before the base handles the release, because the base ends the drag
        // there and the state would no longer tell that there was one.
        const bool dragged = m_nState == MoveDrag;
        CODController::OnLButtonUp(flags & ~MK_SHIFT, point);
        if (dragged) RefreshTargets();
        CKDMapModel* m = GetMapModel();
        if (m == nullptr) return;
        // Exactly one selected target gives its slot; anything else gives -1, including the
        // release after a target drag, since RefreshTargets has just cleared the selection.
        const int slot = m_selection.GetSize() == 1 ? CKDMapModel::TargetIndexOfComponent(m_selection[0]) : -1;
        m->DescribeTarget(slot);
        if (m_pFrame) m_pFrame->SetPositionText(m_lastImagePos.x, m_lastImagePos.y, m->GetStatusText());
    });
}

void CKDMapController::OnLButtonDblClk(UINT flags, CPoint point) {
    Guarded([&] {
        m_targetPen = false;
        // In the idle state a double click on a target opens it for modification and one on a
        // marker does nothing. During another gesture, such as drawing a polygon, the click goes
        // straight to the base.
        if (CODComponent* last = GetLastSelected(); last && m_nState == Idle) {
            if (IsTargetComponent(last)) {
                if (CKDMapModel* m = GetMapModel()) m->ModifyTarget(last);
                EndEditMode();
                return;
            }
            if (IsMarkerName(last) || (GetMapModel() && GetMapModel()->IsReferenceMarker(last))) return;
        }
        // For other components the double click switches vertex editing on or off before the base
        // handles it.
        if (m_nState == Idle) OnEditVertices();
        CODController::OnLButtonDblClk(flags, point);
    });
}

void CKDMapController::OnRButtonDown(UINT flags, CPoint point) {
    // Kept in device coordinates; OnPlaceTarget and OnSearchDemo convert it when their command
    // runs.
    m_contextPoint = point;
    CODController::OnRButtonDown(flags, point);
}

// ================================ gesture overrides ================================

void CKDMapController::StartMove(UINT flags, int x, int y) {
    const bool shift = (flags & MK_SHIFT) != 0;
    // In a mixed selection the markers and targets stay behind: with a region, a marker and a
    // target selected, the region alone is moved. The two markers on their own are let through as
    // a pair.
    if (!IsReferenceMarkerPair() && m_selection.GetSize() > 1) DropMarkersAndTargets();
    // The model is told of the drag before the base starts it, and gets the Shift state that is
    // removed from the base's flags below.
    if (m_selection.GetSize() == 1)
        if (CKDMapModel* m = GetMapModel()) m->BeginTargetDrag(m_selection, shift);
    CODController::StartMove(flags & ~MK_SHIFT, x, y);
}

void CKDMapController::DragMove(UINT flags, int x, int y) {
    const POINT p = ToLogicalPoint(POINT{x, y});
    // A return here skips one pointer position without ending the drag. When the pointer comes
    // back to an allowed place, the next call moves on from there.
    if (const int slot = FirstSelectedTarget(); slot >= 0)
        if (CKDMapModel* m = GetMapModel();
            m && m->IsOutsideOwnSearchArea(slot, static_cast<float>(p.x), static_cast<float>(p.y)))
            return;
    // The step is measured from the press point, not from the last position, so positions skipped
    // on the way leave no error in it.
    if (!MarkerStepAllowed(p.x - m_pressPointLogical.x, p.y - m_pressPointLogical.y)) return;
    CODController::DragMove(flags & ~MK_SHIFT, x, y);
}

void CKDMapController::FinishMove(UINT flags, int x, int y) { CODController::FinishMove(flags & ~MK_SHIFT, x, y); }

CODCommand* CKDMapController::CreateMoveCommand(const CODComponentSet& components, int dx, int dy) {
    CODCommand* command = CODController::CreateMoveCommand(components, dx, dy);
    if (command && SelectionHoldsTarget()) command->SetFlag(0);
    return command;
}

void CKDMapController::PolygonFinish(UINT flags, int x, int y) {
    CKDMapModel* m = GetMapModel();
    // The base does not report whether it made a polygon, so the number of children before and
    // after tells.
    const int before = m ? m->GetChildCount() : 0;
    CODController::PolygonFinish(flags, x, y);
    // A polygon drawn without a region pen keeps the base's styling. If no child was added, the
    // pending region stays set.
    if (m == nullptr || m_pendingRegion < 0 || m->GetChildCount() <= before) return;
    // The new polygon is taken to be the last child.
    CODComponent* region = m->GetChild(m->GetChildCount() - 1);
    region->SetValue(OD_PROP_EDIT_CANROTATE, 0);
    region->SetValue(OD_PROP_EDIT_CANSCALE, 0);
    CKDMapModel::StyleRegion(region, m_pendingRegion);
    // One use of the pen makes one region; the next polygon needs the pen chosen again.
    m_pendingRegion = -1;
    m->SetModifiedFlag(TRUE);
    if (m_pOwner) m_pOwner->InvalidateSelf(TRUE, FALSE);
}

void CKDMapController::PolygonAbort(UINT flags, int x, int y) {
    m_pendingRegion = -1;
    CODController::PolygonAbort(flags, x, y);
    EndEditMode();
}

bool CKDMapController::MapAllowsSelecting(CODComponent* c) const {
    const CKDMapModel* m = GetMapModel();
    if (m == nullptr) return true;
    // The picture cannot be selected at all, a marker can while it is unlocked. Without a model
    // nothing is held back.
    if (c->GetId() == m->GetImageId()) return false;
    return !(m->IsReferenceMarker(c) && m->IsReferenceLocked(c));
}

BOOL CKDMapController::ButtonDownOnComponent(UINT flags, int x, int y, int button) {
    if (m_pOwner)
        if (CODComponent* hit = m_pOwner->HitTestComponent(x, y); hit && !MapAllowsSelecting(hit)) {
            // Clearing the hit component and answering FALSE makes the press count as one that hit
            // no component.
            m_pHitComponent = nullptr;
            return FALSE;
        }
    return CODController::ButtonDownOnComponent(flags, x, y, button);
}

void CKDMapController::FinishRubberBand(UINT flags, int x, int y) {
    CODController::FinishRubberBand(flags, x, y);
    // The base selects by area and does not know the map's rule, so the picture and locked markers
    // are taken out afterwards. Left in, they could be moved or deleted with the rest.
    CODComponentSet drop;
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i)
        if (!MapAllowsSelecting(m_selection[i])) drop.Add(m_selection[i]);
    if (!drop.IsEmpty()) Deselect(drop);
}

void CKDMapController::DrawSelectionHandles(const CODComponentSet& components) {
    CODController::DrawSelectionHandles(components);
    // Drawing the handles also brings the wide outline in line with the selection: if another
    // single component is selected while vertex editing is on, the outline moves to it here.
    SetVertexEditComponent(m_bVertexEdit && m_selection.GetSize() == 1 ? m_selection[0] : nullptr);
}

// ================================ region and target pens ================================

void CKDMapController::OnRegionPen(UINT id) {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr) return;
    // Visibility is switched on first, because EndEditMode then applies it to the regions.
    m->SetRegionsVisible(true);
    EndEditMode();
    // The id gives the region number: 32781 - 32779 + 1 is 3. Void has an id outside that block
    // and stands for 0.
    m_pendingRegion = id == ID_KD_VOID ? 0 : static_cast<int>(id - ID_KD_REGION_1) + 1;
    OnToolPolygon();
}

void CKDMapController::OnTargetPen() {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr || !m->CanAddTarget()) return;
    // This just arms the pen; the next left press makes the target in OnLButtonDown. When the
    // model can take no more targets the pen is not armed.
    m_targetPen = true;
    SetCursorById(IDC_KDMAP_TARGET_CURSOR);
}

void CKDMapController::OnPlaceTarget() {
    Guarded([&] {
        // The target goes to the point of the last right click. An armed pen is put down, so that
        // the next left press does not place another one.
        m_targetPen = false;
        CKDMapModel* m = GetMapModel();
        if (m == nullptr || !m->CanAddTarget()) return;
        const POINT p = ToLogicalPoint(m_contextPoint);
        m->CreateTarget(static_cast<float>(p.x), static_cast<float>(p.y));
        EndEditMode();
    });
}

void CKDMapController::OnSearchDemo(UINT id) {
    Guarded([&] {
        // The first three demos have consecutive ids, so 32835 gives 3; the fourth lies apart and
        // is named.
        const int set = id == ID_KD_SEARCH_DEMO_4 ? 4 : static_cast<int>(id - ID_KD_SEARCH_DEMO_1) + 1;
        const POINT p = ToLogicalPoint(m_contextPoint);
        if (CKDMapModel* m = GetMapModel()) m->AddDemoTargets(p.x, p.y, set);
        EndEditMode();
    });
}

// ================================ map-wide commands ================================

void CKDMapController::OnChangeRegion() {
    CKDMapModel* m = GetMapModel();
    // Runs before the dialog, so markers and targets cannot be restyled as regions. They stay
    // deselected even if the dialog is cancelled.
    DropMarkersAndTargets();
    CODComponent* last = GetLastSelected();
    if (m == nullptr || last == nullptr || m_pDialogs == nullptr) return;
    CChangeTypeDlg dialog;
    // The entries are added in number order, so an index in the list is also the region number:
    // VOID at 0, REGION-1 at 1.
    dialog.m_texts.push_back("VOID");
    for (int n = 1; n < KDMAP_REGION_COUNT; ++n) dialog.m_texts.push_back("REGION-" + std::to_string(n));
    // The dialog opens on the type of the last selected component; a name that is no region name,
    // or a number out of range, opens it on VOID.
    int number = 0;
    if (CKDMapModel::ParseRegionName(last->GetName().str(), &number) == 0 || !CKDMapModel::IsRegionNumber(number))
        number = 0;
    dialog.m_index = number;
    if (!m_pDialogs->RunChangeTypeDialog(dialog)) return;
    const CODComponentSet chosen = m_selection;
    for (INT_PTR i = 0; i < chosen.GetSize(); ++i) CKDMapModel::StyleRegion(chosen[i], dialog.m_index);
    m->SetModifiedFlag(TRUE);
    EndEditMode();
}

void CKDMapController::OnScaleObjects() {
    Guarded([&] {
        CKDMapModel* m = GetMapModel();
        if (m == nullptr || m_pDialogs == nullptr) return;
        EndEditMode();
        m->RedrawTargets(true);
        m->BeginScaleEdit();
        // The steps change the map while the dialog is still open, so Cancel has to take them back
        // through CancelScaleEdit. BeginScaleEdit must come before the dialog and EndScaleEdit
        // after either answer.
        CScaleRegions dialog(m_scaleChoices, [this](int action, int about, float fx, float fy) {
            ApplyScale(action, about, fx, fy);
        });
        if (m_pDialogs->RunScaleDialog(dialog)) m->SetModifiedFlag(TRUE);
        else m->CancelScaleEdit();
        m->EndScaleEdit();
        m->RedrawTargets(true);
        EndEditMode();
    });
}

void CKDMapController::OnLockReferences() {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr) return;
    // The origin marker's state decides for both, so they end up alike: if the origin is locked
    // and the range marker is not, both become unlocked. The menu's check mark reads the same
    // marker.
    const bool lock = !m->IsReferenceLocked(m->Component(m->GetOriginMarkerId()));
    m->SetReferenceLock(m->Component(m->GetOriginMarkerId()), lock);
    m->SetReferenceLock(m->Component(m->GetRangeMarkerId()), lock);
}

void CKDMapController::OnUpdateLockReferences(CCmdUI* ui) {
    CKDMapModel* m = GetMapModel();
    ui->Enable(TRUE);
    ui->SetCheck(m && m->IsReferenceLocked(m->Component(m->GetOriginMarkerId())) ? 1 : 0);
}

void CKDMapController::OnResetReferences() {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr) return;
    // Locked markers are left where they are and the user is told why; the edit mode is not ended
    // in that case.
    if (m->IsReferenceLocked(m->Component(m->GetOriginMarkerId()))) {
        vld::ui::messageBox("Reference points are locked and will not be reset.", "KDMap",
                            vld::ui::MB_OK | vld::ui::MB_ICONINFORMATION);
        return;
    }
    m->ResetReferences();
    EndEditMode();
}

void CKDMapController::OnShowRegions() {
    if (CKDMapModel* m = GetMapModel()) m->ToggleRegionsVisible();
    EndEditMode();
}

void CKDMapController::OnUpdateShowRegions(CCmdUI* ui) {
    CKDMapModel* m = GetMapModel();
    ui->Enable(TRUE);
    // The check mark stands for hidden regions, not for shown ones.
    ui->SetCheck(m && !m->GetRegionsVisible() ? 1 : 0);
}

void CKDMapController::OnCopyPosition() {
    char text[32];
    // Writes the last position inside the picture, "0,0" if there was none yet. Two ints of up to
    // 11 characters, the comma and the closing zero need 24 bytes, so 32 are enough.
    std::snprintf(text, sizeof text, "%d,%d", static_cast<int>(m_lastImagePos.x), static_cast<int>(m_lastImagePos.y));
    IClipboard* clip = AfxGetClipboard();
    if (clip == nullptr || !clip->Open(m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr)) return;
    clip->Empty();
    const std::string s = text;
    std::vector<BYTE> bytes(s.begin(), s.end());
    // CF_TEXT data ends with a zero byte.
    bytes.push_back(0);
    clip->SetData(CF_TEXT, std::move(bytes));
    clip->Close();
}

void CKDMapController::OnBoxDemo() {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr ||
        vld::ui::messageBox("Layout box demo regions?", "KDMap", vld::ui::MB_YESNO) != vld::ui::IDYES)
        return;
    EndEditMode();
    // Five boxes at a pitch of 50 take 250 units, so half of that, 125, is subtracted from the
    // canvas middle. With a width of 640 and a border of 20, x0 is 680 / 2 - 125 = 215. Boxes of
    // 40 leave gaps of 10.
    const int x0 = (m->m_width + 2 * m->m_border) / 2 - 125, y0 = (m->m_height + 2 * m->m_border) / 2 - 125;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) m->AddBoxRegion(row, x0 + col * 50, y0 + row * 50, 40, 40);
    if (m_pOwner) m_pOwner->InvalidateSelf(TRUE, FALSE);
}

// ================================ vertices, nudges, clipboard ================================

void CKDMapController::OnEditVertices() {
    m_bVertexEdit = !m_bVertexEdit;
    // The wide outline needs exactly one selected component. With none or several the mode is
    // still switched, but no component is marked.
    SetVertexEditComponent(m_bVertexEdit && m_selection.GetSize() == 1 ? m_selection[0] : nullptr);
    if (m_pOwner) m_pOwner->InvalidateComponents(m_selection);
}

void CKDMapController::OnUpdateEditVertices(CCmdUI* ui) {
    const CKDMapModel* m = GetMapModel();
    const bool enable = !SelectionHoldsTarget() && m != nullptr && modelAllows(kCanEditVertices) && m_selection.GetSize() == 1 &&
                        const_cast<CKDMapController*>(this)->CanSelectComponent(m_selection[0]);
    ui->Enable(enable);
    ui->SetCheck(m_bVertexEdit ? 1 : 0);
}

void CKDMapController::OnNudge(UINT id) {
    Guarded([&] {
        // The base's handlers by name: the generic dispatcher would find this range again.
        switch (id) {
            case ID_OD_NUDGE_UP: CODController::OnNudgeUp(); break;
            case ID_OD_NUDGE_DOWN: CODController::OnNudgeDown(); break;
            case ID_OD_NUDGE_LEFT: CODController::OnNudgeLeft(); break;
            case ID_OD_NUDGE_RIGHT: CODController::OnNudgeRight(); break;
            default: return;
        }
        RefreshTargets();
    });
}

void CKDMapController::OnDelete() {
    Guarded([&] {
        // A drag under way is ended first, so that it does not go on with components about to be
        // deleted.
        endGestureForCommand();
        CKDMapModel* m = GetMapModel();
        // If the model deleted targets, the command ends here without the base's delete. Otherwise
        // markers and targets are taken out of the selection and the base deletes what is left.
        if (m && m->DeleteSelectedTargets(m_selection)) {
            ClearSelection();
            EndEditMode();
            return;
        }
        DropMarkersAndTargets();
        CODController::OnEditClear();
    });
}

void CKDMapController::OnCopy() {
    // The markers and targets stay deselected after the copy.
    DropMarkersAndTargets();
    CODController::OnEditCopy();
}

void CKDMapController::OnCut() {
    endGestureForCommand();
    DropMarkersAndTargets();
    CODController::OnEditCut();
}

void CKDMapController::OnPaste() { CODController::OnEditPaste(); }

void CKDMapController::OnUpdatePaste(CCmdUI* ui) {
    IClipboard* clip = AfxGetClipboard();
    // The format is registered the first time it is needed and its number kept. Without a
    // clipboard or a format number, paste is disabled.
    if (clip && !m_clipboardFormat) m_clipboardFormat = clip->RegisterFormat("Quorlane");
    ui->Enable(clip && m_clipboardFormat && clip->IsFormatAvailable(m_clipboardFormat));
}

void CKDMapController::OnUpdateNeedsSelection(CCmdUI* ui) { ui->Enable(!m_selection.IsEmpty()); }

void CKDMapController::OnUpdateAlwaysOn(CCmdUI* ui) { ui->Enable(TRUE); }

BOOL CKDMapController::CreateContextMenu() {
    // The menu table has one top entry; its submenu is what pops up.
    m_contextMenu = kdmap::ContextMenu()[0].submenu;
    return TRUE;
}

// ================================ background image ================================

std::string CKDMapController::DialogStart(const std::string& pattern) const {
    std::error_code ec;
    std::filesystem::path folder = m_lastFolder;
    // The error code form of is_directory does not throw; a folder that has gone or cannot be read
    // simply leads to the fallback.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        const char* home = std::getenv("HOME");
        const passwd* user = home && *home ? nullptr : ::getpwuid(::geteuid());
        // HOME comes first, then the home folder in the user's password entry, then "/". An empty
        // HOME counts as unset.
        folder = home && *home ? home : user && user->pw_dir ? user->pw_dir : "/";
    }
    return (folder / pattern).string();
}

void CKDMapController::RememberFolderOf(const std::string& path) {
    std::error_code ec;
    // The path is made absolute so that a later change of the working directory does not matter:
    // "maps/a.kdm" in /work gives /work/maps. On an error the earlier folder is kept.
    const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    if (!ec && !folder.empty()) m_lastFolder = folder.string();
}

void CKDMapController::OnLoadImage() {
    EndEditMode();
    if (m_pFileDialog == nullptr) return;
    CString path;
    if (!m_pFileDialog->AskOpenFileTitled("Specify Image File", DialogStart("*.bmp").c_str(), "bmp",
                                          "Image Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*||", path))
        return;
    // Done before loading, so the folder is remembered even if the picture turns out to be
    // unusable.
    RememberFolderOf(path.str());
    LoadBackgroundImage(path.str());
}

bool CKDMapController::LoadBackgroundImage(const std::string& path, bool ownTemporary) {
    CKDMapModel* m = GetMapModel();
    if (m == nullptr) return false;
    // The size and both reference points are saved before the new picture replaces them; the
    // resize below needs the old values.
    const int oldWidth = m->m_width, oldHeight = m->m_height;
    const POINT origin = m->m_origin, range = m->m_range;
    if (!m->CacheImageFile(path, ownTemporary)) {
        vld::ui::messageBox("SetNewBackgroundImage() - Load failed: " + path, "KDMap", vld::ui::MB_OK);
        return false;
    }
    if (!m->SetNewBackgroundImage()) return false;
    m->m_defaultImage = false;
    if (m_pOwner) {
        if (auto* viewport = dynamic_cast<IKDMapCanvas*>(m_pOwner)) viewport->SetCanvasExtent(m->m_border, m->m_width, m->m_height);
    }
    if (m->m_width != oldWidth || m->m_height != oldHeight) {
        const int answer = vld::ui::messageBox(
            "Image dimensions have changed and regions may need to be resized.\r\nDo you want these regions resized?",
            "KDMap", vld::ui::MB_YESNO);
        // The old size is the divisor below, so a zero width or height rules out resizing.
        if (answer == vld::ui::IDYES && oldWidth > 0 && oldHeight > 0) {
            // The old reference points are put back first, so that they are scaled from their
            // former places together with the map.
            m->m_origin = origin;
            m->m_range = range;
            m->BeginScaleEdit();
            // The factors are new size over old: from 640 x 480 to 960 x 960 they are 1.5 and 2.
            // The casts to float keep the division from cutting 1.5 down to 1.
            m->ApplyScaleStep(11, 0, static_cast<float>(m->m_width) / static_cast<float>(oldWidth),
                              static_cast<float>(m->m_height) / static_cast<float>(oldHeight));
            m->EndScaleEdit();
        }
    }
    // Targets are redrawn whatever the answer was, and also when the size stayed the same.
    m->RedrawTargets(true);
    if (m_pOwner) m_pOwner->InvalidateSelf(TRUE, FALSE);
    return true;
}

/*
 * Turns window messages and menu commands of a diagram view into selection changes, previews and
 * undoable commands. The state m_nState steers the mouse: a press usually picks a pending state,
 * movement turns it into a drag, and the release finishes the drag or counts as a click. The
 * selection is an ordered set holding references, its last entry being the primary one. Command
 * makers end in submit, which runs the command through the model and can then adjust the
 * selection. Copies and drag previews share one stream, outer components before inner ones.
 * Inverted figures vanish by being drawn a second time, so draws must pair up.
 */
#include "vld/diagram/controller/odcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "symbol_links.h"
#include "vld/clipboard.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/coordrange.h"
#include "vld/diagram/commands/property.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/commands/vertex.h"
#include "vld/diagram/controller/dragdrop.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/resource.h"
#include "vld/diagram/text.h"

IMPLEMENT_DYNAMIC(CODController, MvcController)

// The diagram controller's map names the window class's map as its base.
BEGIN_MESSAGE_MAP(CODController, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_TIMER()
ON_COMMAND(ID_EDIT_UNDO, OnEditUndo)
ON_COMMAND(ID_EDIT_REDO, OnEditRedo)
ON_COMMAND(ID_EDIT_CUT, OnEditCut)
ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
ON_COMMAND(ID_EDIT_CLEAR, OnEditClear)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateEditUndo)
ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateEditRedo)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateEditCut)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateEditCopy)
ON_UPDATE_COMMAND_UI(ID_EDIT_CLEAR, OnUpdateEditClear)
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_COMMAND(ID_OD_TOOL_SELECT, OnToolSelect)
ON_COMMAND(ID_OD_TOOL_LINE, OnToolLine)
ON_COMMAND(ID_OD_TOOL_POLYLINE, OnToolPolyline)
ON_COMMAND(ID_OD_TOOL_POLYGON, OnToolPolygon)
ON_COMMAND(ID_OD_TOOL_RECTANGLE, OnToolRectangle)
ON_COMMAND(ID_OD_TOOL_POLYCURVE, OnToolPolycurve)
ON_COMMAND(ID_OD_TOOL_CLOSED_CURVE, OnToolClosedCurve)
ON_COMMAND(ID_OD_TOOL_ELLIPSE, OnToolEllipse)
ON_COMMAND(ID_OD_TOOL_TEXT, OnToolText)
ON_COMMAND(ID_OD_TOOL_IMAGE, OnToolImage)
ON_COMMAND(ID_OD_TOOL_PORT, OnToolPort)
ON_COMMAND(ID_OD_TOOL_ZOOM, OnToolZoom)
ON_COMMAND(ID_OD_TOOL_PAN, OnToolPan)
ON_COMMAND(ID_OD_FREE_ROTATE, OnFreeRotate)
ON_COMMAND(ID_OD_NUDGE_UP, OnNudgeUp)
ON_COMMAND(ID_OD_NUDGE_DOWN, OnNudgeDown)
ON_COMMAND(ID_OD_NUDGE_LEFT, OnNudgeLeft)
ON_COMMAND(ID_OD_NUDGE_RIGHT, OnNudgeRight)
ON_COMMAND(ID_OD_ROTATE_LEFT, OnRotateLeft)
ON_COMMAND(ID_OD_ROTATE_RIGHT, OnRotateRight)
ON_COMMAND(ID_OD_FLIP_HORIZONTAL, OnFlipHorizontal)
ON_COMMAND(ID_OD_FLIP_VERTICAL, OnFlipVertical)
ON_COMMAND(ID_OD_ALIGN_TOP, OnAlignTop)
ON_COMMAND(ID_OD_ALIGN_MIDDLE, OnAlignMiddle)
ON_COMMAND(ID_OD_ALIGN_BOTTOM, OnAlignBottom)
ON_COMMAND(ID_OD_ALIGN_LEFT, OnAlignLeft)
ON_COMMAND(ID_OD_ALIGN_CENTER, OnAlignCenter)
ON_COMMAND(ID_OD_ALIGN_RIGHT, OnAlignRight)
ON_COMMAND(ID_OD_SPACE_ACROSS, OnSpaceAcross)
ON_COMMAND(ID_OD_SPACE_DOWN, OnSpaceDown)
ON_COMMAND(ID_OD_SAME_WIDTH, OnSameWidth)
ON_COMMAND(ID_OD_SAME_HEIGHT, OnSameHeight)
ON_COMMAND(ID_OD_SAME_SIZE, OnSameSize)
ON_COMMAND(ID_OD_NEXT_TAB, OnNextTab)
ON_COMMAND(ID_OD_PREVIOUS_TAB, OnPreviousTab)
// The in-place text editor's change notice (its end notice: OnWndMsg).
{WM_COMMAND, EN_CHANGE, OD_TEXTEDIT_ID, OD_TEXTEDIT_ID,
 [](CWnd* w, UINT, WPARAM, LPARAM, LRESULT*) -> BOOL {
     static_cast<CODController*>(w)->OnTextEditChange();
     return TRUE;
 }},
// The rest of the command set, after every handler above.
ON_WM_CONTEXTMENU()
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnEditPasteUpdate)
{WM_COMMAND, CN_UPDATE_COMMAND_UI, 44500, 44599, [](CWnd* w, UINT, WPARAM, LPARAM lp, LRESULT*) -> BOOL {
     // An enabling query carries its CCmdUI pointer in lp, so this range entry casts it back. The
     // range matches the ON_COMMAND_RANGE for 44500 to 44599 below; a command added outside it
     // needs its own pair of entries, as the page setup command has.
     static_cast<CODController*>(w)->OnUpdateCommand(reinterpret_cast<CCmdUI*>(lp));
     return TRUE;
 }},
ON_UPDATE_COMMAND_UI(ID_FILE_PAGE_SETUP, OnUpdateCommand)
ON_COMMAND_RANGE(44500, 44599, OnCommand)
ON_COMMAND_RANGE(ID_FILE_PAGE_SETUP, ID_FILE_PAGE_SETUP, OnCommand)
END_MESSAGE_MAP()

namespace {

using EditFlag = BOOL (CODEditProperties::*)() const;

// Components held for the length of a step, so that taking them out of the selection cannot
// free one that is still to be repainted.
class Held {
public:
    // Null entries may occur in the set; the single-component overload skips them.
    void add(const CODComponentSet& set) {
        for (INT_PTR i = 0; i < set.GetSize(); ++i) add(set[i]);
    }
    void add(CODComponent* c) {
        if (c) m_items.emplace_back(c);
    }

private:
    std::vector<SmartPtr<CODComponent>> m_items;
};

// Compares pointers, not contents, in a linear scan. Two equal-looking components are therefore
// different members, and a copy of a selected component does not count as selected.
bool contains(const CODComponentSet& set, const CODComponent* c) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i] == c) return true;
    return false;
}

// Used to build repaint and copy lists in which a component must occur once; null is dropped here
// so that the loops over such a list need no test of their own.
void addToSetOnce(CODComponentSet& set, CODComponent* c) {
    if (c && !contains(set, c)) set.Add(c);
}

// Zero counts as negative. ConstrainToDiagonal depends on getting a non-zero sign: a drag of (10,
// 0) becomes (10, -10) instead of collapsing to a flat line.
int signOf(int v) { return v > 0 ? 1 : -1; }

// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. A plain cast would cut
// both towards zero and shift negative coordinates the other way from positive ones.
LONG roundAway(float v) { return static_cast<LONG>(std::lround(v)); }

// The process-wide guard of the timer handler: a tick that arrives while one is handled is
// dropped.
bool g_inTimer = false;

}  // namespace

// ================================ construction ================================

CODController::CODController(CODViewport* owner) : m_pOwner(owner) {}

// The timer and the capture go first because both could still lead back to this object. Capture is
// given up just when this controller holds it, so that another controller's drag goes on. The
// references held by the edited text, the tracker copies and the selection are then released one
// group after the other.
CODController::~CODController() {
    StopAutoScrollTimer();
    dropPending();
    dropDetached();
    if (GetCaptureController() == this) SetCaptureController(nullptr);
    if (m_pEditedText) m_pEditedText->Release();
    ClearToolFeedback();
    ClearSelection();
}

// Fails, with 0, when the window cannot be attached. An owner given to the constructor wins over
// the viewport passed here. If there is no clipboard yet, the format stays unregistered and
// CopySelectionToClipboard registers it on the first copy.
BOOL CODController::Create(CWnd* window, CMvcVisualComponent* viewport) {
    if (!AttachWindow(window, viewport)) return 0;
    if (!m_pOwner) m_pOwner = dynamic_cast<CODViewport*>(viewport);
    if (IClipboard* clip = AfxGetClipboard())
        m_clipboardFormat = clip->RegisterFormat(vld::diagram::LoadResourceString(IDS_OD_CLIPFORMAT));
    if (IsOleEnabled()) CreateDropTarget();
    return 1;
}

// The viewport's model comes first, and the controller's own is used when there is no viewport.
// The answer can be null in both cases, so callers test it or rely on inDesignMode, which is false
// without a model.
CODModel* CODController::GetODModel() const {
    if (m_pOwner) return m_pOwner->GetODModel();
    return dynamic_cast<CODModel*>(GetModel());
}

BOOL CODController::IsOleEnabled() { return AfxOleIsEnabled(); }

// ================================ selection ================================

BOOL CODController::IsSelected(const CODComponent* component) const { return contains(m_selection, component); }

void CODController::Select(CODComponent* component) { appendSelection(component); }

// Adds at the end, which makes the component the primary one, and takes a reference that the
// removing methods give back. A component already selected keeps its place and its single
// reference, so selecting it again does not make it primary.
void CODController::appendSelection(CODComponent* component) {
    if (!component || IsSelected(component)) return;
    component->AddRef();
    m_selection.Add(component);
}

void CODController::Deselect(const CODComponentSet& components) { RemoveFromSelection(components); }

// Walks backwards so that RemoveAt does not shift entries still to be visited. The answer is the
// number of components that were really selected; members of the argument that were not selected
// are passed over.
int CODController::RemoveFromSelection(const CODComponentSet& components) {
    int removed = 0;
    for (INT_PTR i = m_selection.GetSize() - 1; i >= 0; --i) {
        if (!contains(components, m_selection[i])) continue;
        CODComponent* c = m_selection[i];
        // The entry leaves the set before its reference is dropped. The other order could leave a
        // pointer to a freed component in the selection while the release is running.
        m_selection.RemoveAt(i);
        c->Release();
        ++removed;
    }
    return removed;
}

// Takes entries from the end and drops each reference after the entry is out of the set, as
// RemoveFromSelection does. Nothing is repainted here: a caller that needs the old handles erased
// keeps a copy of the set together with a Held.
void CODController::ClearSelection() {
    while (m_selection.GetSize() > 0) {
        CODComponent* c = m_selection[m_selection.GetSize() - 1];
        m_selection.RemoveAt(m_selection.GetSize() - 1);
        c->Release();
    }
}

// The old selection is held because its reference may be the last one on a component that is also
// in the new set; clearing would free it before it is appended again. The argument must not be
// m_selection itself, since that would be empty by the time the loop reads it.
void CODController::setSelection(const CODComponentSet& components) {
    Held held;
    held.add(m_selection);
    ClearSelection();
    for (INT_PTR i = 0; i < components.GetSize(); ++i) appendSelection(components[i]);
}

CODComponent* CODController::GetLastSelected() const {
    return m_selection.IsEmpty() ? nullptr : m_selection[m_selection.GetSize() - 1];
}

// The contents are moved to a local set before anything is released, so the caller's set is
// already empty if a release leads back to code that looks at it. Use it for sets that own
// references, such as the tracker copies, and not for m_movingSet, which is filled without AddRef.
void CODController::clearSet(CODComponentSet& set) {
    CODComponentSet taken;
    std::swap(taken, set);
    for (INT_PTR i = 0; i < taken.GetSize(); ++i)
        if (taken[i]) taken[i]->Release();
}

// ================================ class tests ================================

BOOL CODController::IsKindOfName(const CODComponent* component, const char* className) {
    if (!component || !className) return FALSE;
    for (const CRuntimeClass* c = component->GetRuntimeClass(); c; c = c->m_pBaseClass)
        if (std::strcmp(c->m_lpszClassName, className) == 0) return TRUE;
    return FALSE;
}

// Decides whether a component is handled by its vertices or by its bounds. Lines and links
// qualify, and so do curves unless they are closed, which is why the closed class has to be ruled
// out after the wider curve test has succeeded.
BOOL CODController::IsVertexShape(const CODComponent* c) {
    if (IsKindOfName(c, "CODLineComponent") || IsKindOfName(c, "CODLinkComponent")) return TRUE;
    // A closed curve is a curve too, but shows its bounds.
    return IsKindOfName(c, "CODCurveComponent") && !IsKindOfName(c, "CODClosedCurveComponent");
}

BOOL CODController::IsConnectionClass(const CODComponent* component) { return IsVertexShape(component); }

BOOL CODController::CanSelectComponent(const CODComponent* component) {
    return IsConnectionClass(component) || IsPointComponent(component);
}

// Lines, links and open curves can be edited at once. What IsPointComponent accepts besides them
// can be edited only while m_bVertexEdit is on; otherwise a press on its handle goes on to the
// resize test in ButtonDownOnVertex.
BOOL CODController::CanEditComponent(const CODComponent* component) {
    return IsConnectionClass(component) || (CanSelectComponent(component) && m_bVertexEdit);
}

// ================================ helpers ================================

bool CODController::inDesignMode() const {
    const CODModel* m = GetODModel();
    return m && m->GetControlsDisabled();
}

namespace {

// Maps the flag numbers to the getters of the edit properties. Number 9 and whatever is not listed
// fall to the default, so a new flag needs its own case or it will silently answer for vertex
// editing.
EditFlag editFlag(int flag) {
    switch (flag) {
        case 2: return &CODEditProperties::CanSelect;
        case 3: return &CODEditProperties::CanMove;
        case 4: return &CODEditProperties::CanRotate;
        case 5: return &CODEditProperties::CanScale;
        case 6: return &CODEditProperties::CanStretch;
        case 7: return &CODEditProperties::CanEditProps;
        case 8: return &CODEditProperties::CanContain;
        default: return &CODEditProperties::CanEditVertices;
    }
}

// A set without EditReadOnly and with the flag; a component without its own set reads its
// ancestors', and without any the defaults grant everything but containing.
bool granted(const CODComponent* c, int flag) {
    // A null component takes the same way as one without properties: granted(nullptr, 3) is true
    // and granted(nullptr, 8) is false. So modelAllows answers with these defaults when there is
    // no model.
    auto* edit = c ? dynamic_cast<CODEditProperties*>(c->FindPropertyById(OD_PROP_EDIT, TRUE)) : nullptr;
    if (!edit) return flag != 8;
    return (edit->*editFlag(flag))() != 0;
}

// These values have to agree with the cases of editFlag, which takes plain numbers. Vertex editing
// has no case of its own there and is reached through the default.
enum : int { kCanSelect = 2, kCanMove = 3, kCanRotate = 4, kCanScale = 5, kCanEditVertices = 9 };

}  // namespace

bool CODController::componentAllows(const CODComponent* component, int flag) const { return granted(component, flag); }

bool CODController::modelAllows(int flag) const { return granted(GetODModel(), flag); }

// An action needs the consent of both the component and the model. Either one alone can forbid it,
// so locking the model locks its contents whatever their own properties say.
bool CODController::bothAllow(const CODComponent* component, int flag) const {
    return componentAllows(component, flag) && modelAllows(flag);
}

bool CODController::shiftDown() const { return m_pWindow && m_pWindow->IsShiftDown(); }

bool CODController::ctrlDown() const { return m_pWindow && m_pWindow->IsCtrlDown(); }

// Builds the same flag word that mouse messages carry, so that a key press can be passed on to
// OnMouseMove as if the mouse had moved with that key held.
UINT CODController::keyFlags() const { return (shiftDown() ? MK_SHIFT : 0u) | (ctrlDown() ? MK_CONTROL : 0u); }

// A text component can be in editing without a live edit control, so the whole chain is tested.
// Cut, copy, clear and undo go to the edit control when this is true and to the diagram when it is
// not.
bool CODController::hasEditWindow() const {
    return m_pEditedText && m_pEditedText->GetEditor() && m_pEditedText->GetEditor()->Control().IsWindow();
}

// Without a viewport the points stay as they are, so device values then pass for logical ones. The
// same holds for the opposite conversion.
void CODController::DeviceToLogical(POINT* points, int count) {
    if (m_pOwner && points && count > 0) m_pOwner->DPtoLP(points, count);
}

void CODController::LogicalToDevice(POINT* points, int count) {
    if (m_pOwner && points && count > 0) m_pOwner->LPtoDP(points, count);
}

// ================================ cursor ================================

void CODController::applyCursor() {
    if (!m_pWindow) return;
    if (m_cursorName) m_pWindow->SetSystemCursor(m_cursorName);
    else if (m_cursorId) m_pWindow->SetCursor(m_cursorId);
}

void CODController::SetCursorById(UINT resourceId) {
    m_cursorId = resourceId;
    m_cursorName = nullptr;
    applyCursor();
}

void CODController::SetCursorByName(const char* systemName) {
    m_cursorName = systemName;
    m_cursorId = 0;
    applyCursor();
}

// The message result starts at 0 and becomes 1 only after a cursor has been set. Another window,
// another hit code, a pointer outside the view or no chosen cursor leave the message to the
// default handling.
BOOL CODController::OnSetCursor(HWND window, UINT hitCode, UINT) {
    SetMessageResult(0);
    if (!m_pWindow || window != m_pWindow->GetSafeHwnd() || hitCode != 1) return 0;
    // The host reports no pointer position of its own: the last one the window saw stands in.
    if (m_pOwner && !m_pOwner->GetBounds().PtInRect(m_lastPointDevice)) return 0;
    if (!m_cursorName && !m_cursorId) return 0;
    applyCursor();
    SetMessageResult(1);
    return 1;
}

// ================================ auto-scroll ================================

void CODController::SetAutoScroll(int margin, int step, int interval, int timerId) {
    m_nAutoScrollMargin = margin;
    m_nAutoScrollStep = step;
    m_nAutoScrollInterval = interval;
    m_nAutoScrollTimerId = timerId;
}

// The zone is a frame along the inside of the view, with its inner border included. With bounds
// from 0 to 200 and a margin of 10, x = 10 and x = 190 are in the zone and x = 11 and x = 189 are
// not, if y is away from the edges. A point outside the view is not in the zone.
BOOL CODController::IsInAutoScrollZone(POINT p) {
    if (m_nAutoScrollMargin <= 0 || !m_pOwner) return FALSE;
    CRect b = m_pOwner->GetBounds();
    b.NormalizeRect();
    if (p.x < b.left || p.x > b.right || p.y < b.top || p.y > b.bottom) return FALSE;
    const int m = m_nAutoScrollMargin;
    const bool inside = p.x > b.left + m && p.x < b.right - m && p.y > b.top + m && p.y < b.bottom - m;
    return !inside;
}

// Called on each mouse move in the zone, so a running timer is simply confirmed instead of being
// set anew, which would restart its interval and delay the next tick while the mouse keeps moving.
// Success means that the window gave back the id that was asked for.
BOOL CODController::StartAutoScrollTimer() {
    if (m_nAutoScrollMargin <= 0 || !m_pWindow) return FALSE;
    if (m_bTimerRunning) return TRUE;
    const UINT_PTR id = static_cast<UINT_PTR>(m_nAutoScrollTimerId);
    m_bTimerRunning = m_pWindow->SetTimer(id, static_cast<UINT>(m_nAutoScrollInterval)) == id;
    return m_bTimerRunning;
}

void CODController::StopAutoScrollTimer() {
    if (!m_bTimerRunning) return;
    m_bTimerRunning = FALSE;
    if (m_pWindow) m_pWindow->KillTimer(static_cast<UINT_PTR>(m_nAutoScrollTimerId));
}

// Works out how far one tick may scroll, in logical units, and answers FALSE when that is nothing.
// The margins choose a direction for each axis on its own, so a corner scrolls diagonally; in a
// view narrower than two margins, left and top win because they are tested first.
BOOL CODController::HitTestAutoScroll(POINT p, CSize& offset) {
    offset = CSize(0, 0);
    if (m_nAutoScrollMargin <= 0 || !m_pOwner || !m_pWindow) return FALSE;
    // The view's own area: the window may also hold its scroll bars.
    CRect client = m_pOwner->GetBounds();
    client.NormalizeRect();
    if (p.x < client.left || p.x > client.right || p.y < client.top || p.y > client.bottom) return FALSE;
    const int m = m_nAutoScrollMargin, s = m_nAutoScrollStep;
    int dx = 0, dy = 0;
    if (p.x <= client.left + m) dx = -s;
    else if (p.x >= client.right - m) dx = s;
    if (p.y <= client.top + m) dy = -s;
    else if (p.y >= client.bottom - m) dy = s;
    // The zone was found in device coordinates, but the step is added to logical bounds below. In
    // a view whose y axis runs the other way, the vertical step has to change its sign.
    dy *= m_pOwner->GetYDirection();
    // What the view's scrolling would make of it: nothing beyond the virtual area.
    const CRect b = m_pOwner->GetLogicalBounds();
    const CRect v(m_pOwner->GetVirtualOrigin(), m_pOwner->GetVirtualSize());
    // Cuts the step down to what is left. With the virtual right edge at 1000, the view's right
    // edge at 995 and a step of 10, dx becomes 5; at the edge it becomes 0. The clamp to zero
    // keeps a view that already reaches beyond the area from being pulled back.
    if (v.right < b.right + dx) dx = std::max(0, static_cast<int>(v.right - b.right));
    if (b.left + dx < v.left) dx = std::min(0, static_cast<int>(v.left - b.left));
    if (v.bottom < b.bottom + dy) dy = std::max(0, static_cast<int>(v.bottom - b.bottom));
    if (b.top + dy < v.top) dy = std::min(0, static_cast<int>(v.top - b.top));
    offset = CSize(dx, dy);
    return dx != 0 || dy != 0;
}

// Expects a viewport: the caller gets here only after HitTestAutoScroll has succeeded, which needs
// one. The bounds are compared so that a scroll that changed nothing causes no repaint.
void CODController::scrollView(int dx, int dy) {
    const CRect before = m_pOwner->GetLogicalBounds();
    m_pOwner->ScrollBy(dx, dy);
    // Scrolling only moves the origin: what the window showed must be painted again.
    if (m_pOwner->GetLogicalBounds() != before) m_pOwner->InvalidateSelf(1, 0);
}

// One tick of scrolling under a resting pointer. The feedback is erased with the old origin and
// drawn again with the new one; an inverted figure erased after the scroll would hit other pixels
// and leave both traces behind.
void CODController::AutoScrollStep() {
    CSize off;
    if (!HitTestAutoScroll(m_lastPointDevice, off)) return;
    EraseToolFeedback();
    scrollView(off.cx, off.cy);
    // The press belongs to a spot in the diagram, so its logical point stays and its device point
    // is worked out anew after the scroll. Otherwise a band would keep its start at a fixed place
    // of the window while the diagram slides away below it.
    m_pressPointDevice = m_pressPointLogical;
    LogicalToDevice(&m_pressPointDevice, 1);
    // The pointer rests in the window, but the diagram under it has moved by the scrolled
    // distance, so the drag has grown by as much. A move of 30 with a scroll of 10 is now a move
    // of 40.
    m_dragOffset.cx += off.cx;
    m_dragOffset.cy += off.cy;
    // The invalidated view is painted now, before the feedback comes back. A paint arriving later
    // would wipe out the inverted figure, and the next erase would then draw it instead of
    // removing it.
    if (m_pWindow) m_pWindow->UpdateWindow();
    DrawToolFeedback();
}

void CODController::OnTimer(UINT_PTR id) {
    if (g_inTimer) return;
    g_inTimer = true;
    // The destructor clears the guard on each way out, early returns and exceptions included. A
    // guard left set would stop auto-scrolling for the whole process.
    struct Reset {
        ~Reset() { g_inTimer = false; }
    } reset;
    if (id != static_cast<UINT_PTR>(m_nAutoScrollTimerId)) return;
    // A drag through the window system scrolls through the drop target, which moves its
    // copies with the view.
    if (m_nState == MoveDrag && m_pDropTarget && m_pDropTarget->GetViewport()) {
        m_pDropTarget->ScrollStep();
        return;
    }
    AutoScrollStep();
}

// ================================ mouse dispatch ================================

void CODController::OnLButtonDown(UINT flags, CPoint point) {
    Default();
    if (!inDesignMode()) return;
    m_pressPointDevice = point;
    m_pressPointLogical = point;
    DeviceToLogical(&m_pressPointLogical, 1);
    // A new press cancels the reduction to a single component that an earlier press may have asked
    // for; ButtonDownOnComponent sets it again when it applies.
    m_bPendingSingleSelect = FALSE;
    const int x = point.x, y = point.y;
    switch (m_nState) {
        case Idle:
        case RotateTool: ButtonDown(flags, x, y, 1); break;
        case RectTool: RectangleButtonDown(flags, x, y); break;
        case LineTool: LineButtonDown(flags, x, y); break;
        case PolylineTool: PolylineButtonDown(flags, x, y); break;
        case PolylineDrawing: PolylineAddVertex(flags, x, y); break;
        case PolygonTool: PolygonButtonDown(flags, x, y); break;
        case PolygonDrawing: PolygonAddVertex(flags, x, y); break;
        case PolycurveTool: PolycurveButtonDown(flags, x, y); break;
        case PolycurveDrawing: PolycurveAddVertex(flags, x, y); break;
        case ClosedCurveTool: ClosedCurveButtonDown(flags, x, y); break;
        case ClosedCurveDrawing: ClosedCurveAddVertex(flags, x, y); break;
        case EllipseTool: EllipseButtonDown(flags, x, y); break;
        case SizePendingTool: SizePendingButtonDown(flags, x, y); break;
        case LinkTool: LinkButtonDown(flags, x, y); break;
        case LinkDrawing: LinkAddPoint(flags, x, y); break;
        case ZoomTool: ZoomButtonDown(flags, x, y); break;
        case PanTool: PanButtonDown(flags, x, y); break;
        default: break;
    }
}

// Drives both hovering and dragging. In the pending states of the band-like tools the start method
// is followed at once by the drag method: the start sets up the first figure and the drag replaces
// it with one at the pointer. The clicked drawings track the pointer in the same way between their
// clicks.
void CODController::OnMouseMove(UINT flags, CPoint point) {
    Default();
    if (!inDesignMode()) return;
    m_lastPointDevice = point;
    const int x = point.x, y = point.y;
    // Auto-scrolling is the default and is switched off by the cases where it makes no sense, such
    // as hovering, rotating, zooming and panning. The timer runs only while the last move lay in
    // the zone, so leaving the frame stops it at once.
    bool scrollTest = true;
    switch (m_nState) {
        case Idle:
        case RotateTool: UpdateHoverCursor(flags, x, y); scrollTest = false; break;
        case BandPending: StartRubberBand(flags, x, y); DragRubberBand(flags, x, y); break;
        case BandDrag: DragRubberBand(flags, x, y); break;
        case RotatePending: StartRotate(flags, x, y); scrollTest = false; break;
        case RotateDrag: DragRotate(flags, x, y); scrollTest = false; break;
        case MovePending: StartMove(flags, x, y); scrollTest = false; break;
        case MoveDrag: DragMove(flags, x, y); break;
        case ResizePending: StartResize(flags, x, y); scrollTest = false; break;
        case ResizeDrag: DragResize(flags, x, y); break;
        case RectPending: RectangleStartDrag(flags, x, y); RectangleDrag(flags, x, y); break;
        case RectDrag: RectangleDrag(flags, x, y); break;
        case LinePending: LineStartDrag(flags, x, y); LineDrag(flags, x, y); break;
        case LineDragging: LineDrag(flags, x, y); break;
        case PolylinePending: PolylineStartDrag(flags, x, y); PolylineDrag(flags, x, y); break;
        case PolylineDrawing: PolylineDrag(flags, x, y); break;
        case PolygonPending: PolygonStartDrag(flags, x, y); PolygonDrag(flags, x, y); break;
        case PolygonDrawing: PolygonDrag(flags, x, y); break;
        case PolycurvePending: PolycurveStartDrag(flags, x, y); PolycurveDrag(flags, x, y); break;
        case PolycurveDrawing: PolycurveDrag(flags, x, y); break;
        case ClosedCurvePending: ClosedCurveStartDrag(flags, x, y); ClosedCurveDrag(flags, x, y); break;
        case ClosedCurveDrawing: ClosedCurveDrag(flags, x, y); break;
        case EllipsePending: EllipseStartDrag(flags, x, y); EllipseDrag(flags, x, y); break;
        case EllipseDragging: EllipseDrag(flags, x, y); break;
        case SizePendingPending: SizePendingStartDrag(flags, x, y); SizePendingDrag(flags, x, y); break;
        case SizePendingDragging: SizePendingDrag(flags, x, y); break;
        case VertexPending: StartVertexMove(flags, x, y); break;
        case VertexDrag: DragVertexMove(flags, x, y); break;
        case LinkTool:
        case LinkDrawing: LinkTrack(flags, x, y); break;
        case ZoomPending: ZoomStartBand(flags, x, y); ZoomDragBand(flags, x, y); scrollTest = false; break;
        case ZoomBand: ZoomDragBand(flags, x, y); scrollTest = false; break;
        case PanPending:
        case PanDragging: PanDrag(flags, x, y); scrollTest = false; break;
        case PortMovePending: StartPortMove(flags, x, y); scrollTest = false; break;
        case PortMoveDrag: DragPortMove(flags, x, y); break;
        default: scrollTest = false; break;
    }
    if (scrollTest && IsInAutoScrollZone(point)) StartAutoScrollTimer();
    else StopAutoScrollTimer();
}

// Ends what the press began. A pending state means that the mouse did not turn the press into a
// drag: selecting states then count as a click, drawing tools abort, and the zoom tool zooms at
// the point. The placing tools act here and not on the press.
void CODController::OnLButtonUp(UINT flags, CPoint point) {
    Default();
    // The release of a press that waits to become a drag, or of the drag, is the drag and
    // drop's: the press ends with it.
    if (!inDesignMode() || m_bInDragDrop) return;
    StopAutoScrollTimer();
    const int x = point.x, y = point.y;
    switch (m_nState) {
        case BandPending:
        case RotatePending:
        case MovePending:
        case ResizePending:
        case VertexPending: FinishClick(flags, x, y); break;
        case BandDrag: FinishRubberBand(flags, x, y); break;
        case RotateDrag: FinishRotate(flags, x, y); break;
        case MoveDrag: FinishMove(flags, x, y); break;
        case ResizeDrag: FinishResize(flags, x, y); break;
        case RectPending: RectangleAbort(flags, x, y); break;
        case RectDrag: RectangleFinish(flags, x, y); break;
        case LinePending: LineAbort(flags, x, y); break;
        case LineDragging: LineFinish(flags, x, y); break;
        case EllipsePending: EllipseAbort(flags, x, y); break;
        case EllipseDragging: EllipseFinish(flags, x, y); break;
        case TextTool: TextPlace(flags, x, y); break;
        case ImageTool: ImagePlace(flags, x, y); break;
        case PortTool: PortPlace(flags, x, y); break;
        case PlacePending: PlacePendingComponent(flags, x, y); break;
        case SizePendingPending: SizePendingAbort(flags, x, y); break;
        case SizePendingDragging: SizePendingFinish(flags, x, y); break;
        case VertexDrag: FinishVertexMove(flags, x, y); break;
        case ZoomPending: ZoomAtPoint(flags, x, y); break;
        case ZoomBand: ZoomToBand(flags, x, y); break;
        case PanPending:
        case PanDragging: PanFinish(flags, x, y); break;
        case PortMovePending: FinishPortClick(flags, x, y); break;
        case PortMoveDrag: FinishPortMove(flags, x, y); break;
        default: break;
    }
}

// Windows sends this message in place of the second press. The first click has therefore already
// gone through OnLButtonDown and added its vertex before a clicked drawing is finished here.
void CODController::OnLButtonDblClk(UINT flags, CPoint point) {
    Default();
    if (!inDesignMode()) return;
    const int x = point.x, y = point.y;
    switch (m_nState) {
        case Idle: DoubleClickComponent(flags, x, y, 1); break;
        case PolylineDrawing: PolylineFinish(flags, x, y); break;
        case PolygonDrawing: PolygonFinish(flags, x, y); break;
        case PolycurveDrawing: PolycurveFinish(flags, x, y); break;
        case ClosedCurveDrawing: ClosedCurveFinish(flags, x, y); break;
        case LinkDrawing: LinkFinish(flags, x, y); break;
        default: break;
    }
}

void CODController::OnRButtonDown(UINT flags, CPoint point) {
    Default();
    if (!inDesignMode()) return;
    if (m_nState == Idle || m_nState == RotateTool) ButtonDown(flags, point.x, point.y, 2);
}

void CODController::OnRButtonUp(UINT flags, CPoint point) {
    Default();
    if (!inDesignMode()) return;
    const int x = point.x, y = point.y;
    switch (m_nState) {
        case Idle:
        case RotateTool: {
            // The menu is asked for in screen coordinates packed into two 16-bit halves. The cast
            // to WORD keeps the low bits of a negative coordinate, as found on a monitor left of
            // the main one, so a receiver that reads the halves as signed gets it back.
            if (!m_pWindow) break;
            POINT screen = point;
            m_pWindow->ClientToScreen(&screen);
            m_pWindow->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_pWindow->GetSafeHwnd()),
                                   MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
            break;
        }
        case PolylineDrawing: PolylineAbort(flags, x, y); break;
        case PolygonDrawing: PolygonAbort(flags, x, y); break;
        case PolycurveDrawing: PolycurveAbort(flags, x, y); break;
        case ClosedCurveDrawing: ClosedCurveAbort(flags, x, y); break;
        case TextTool: TextToolExit(flags, x, y); break;
        case ImageTool: ImageToolExit(flags, x, y); break;
        case PortTool: PortToolExit(flags, x, y); break;
        case PlacePending:
        case SizePendingTool:
        case SizePendingDragging: SizePendingAbort(flags, x, y); break;
        case LinkTool:
            m_toolPoints.clear();
            LinkAbort(flags, x, y);
            break;
        case LinkDrawing: LinkAbort(flags, x, y); break;
        case ZoomTool: ZoomOutAtPoint(flags, x, y); break;
        default: break;
    }
}

// ================================ press and selection ================================

void CODController::ButtonDown(UINT flags, int x, int y, int button) {
    EndTextEdit(flags, x, y);
    POINT p{x, y};
    DeviceToLogical(&p, 1);
    if (m_pOwner) m_pOwner->m_lastPressPoint = p;
    if (ButtonDownOnVertex(flags, p.x, p.y, button) || ButtonDownOnEdge(flags, p.x, p.y, button) ||
        ButtonDownOnComponent(flags, p.x, p.y, button))
        return;
    if (!m_selection.IsEmpty() && !(flags & (MK_SHIFT | MK_CONTROL))) {
        // The old selection is copied and held because it still has to be repainted after
        // ClearSelection has emptied it and dropped its references. With Shift or Ctrl held, a
        // press on the background keeps the selection so that a band can add to it.
        CODComponentSet old = m_selection;
        Held held;
        held.add(old);
        ClearSelection();
        DrawSelectionHandles(old);
    }
    // Only the left button opens a band. A right press on the background leaves the state alone,
    // so that its release can bring up the menu.
    if (button == 1) m_nState = BandPending;
}

// Takes the press in logical coordinates. The hit, even a null one, replaces m_pHitComponent and
// the handle index, which later steps of the gesture use. The answer FALSE passes the press on to
// the edges and components.
BOOL CODController::ButtonDownOnVertex(UINT flags, int x, int y, int button) {
    if (button != 1 || !inDesignMode() || (m_nState != Idle && m_nState != RotateTool) || !m_pOwner) return FALSE;
    int index = 0;
    CODComponent* hit = m_pOwner->HitTestHandle(POINT{x, y}, index);
    m_pHitComponent = hit;
    m_nHandleIndex = index;
    if (!hit) return FALSE;
    if (CanEditComponent(hit) && bothAllow(hit, kCanEditVertices)) {
        // Ctrl on a removable vertex deletes it right away by a command. No pending state is
        // entered, so the release that follows has nothing to finish.
        if ((flags & MK_CONTROL) && hit->CanRemoveVertex()) {
            CreateDeleteVertexCommand(hit, index);
            return TRUE;
        }
        m_nState = VertexPending;
        if (IsKindOfName(hit, "CODLinkComponent")) {
            // The vertices themselves: GetVertices answers a shape's bounds handles.
            std::vector<POINT> v;
            hit->GetTransformedVertices(v);
            // The first and last vertices of a link are its ends, so dragging them is a port move;
            // those between are ordinary vertices. For a link with four vertices, indexes 0 and 3
            // give PortMovePending and 1 and 2 stay with VertexPending.
            if (index == 0 || index == static_cast<int>(v.size()) - 1) m_nState = PortMovePending;
        }
        return TRUE;
    }
    if (bothAllow(hit, kCanScale)) {
        m_nState = ResizePending;
        return TRUE;
    }
    return FALSE;
}

// Inserts a vertex at once when an edge is pressed with Ctrl. The edge number is that of its
// starting vertex, and it is checked against the vertex list before use, because the hit test and
// the list come from separate calls.
BOOL CODController::ButtonDownOnEdge(UINT flags, int x, int y, int button) {
    if (button != 1 || !(flags & MK_CONTROL) || !inDesignMode() || !m_pOwner) return FALSE;
    int index = -1;
    CODComponent* hit = m_pOwner->HitTestEdge(x, y, index);
    m_pHitComponent = hit;
    if (!hit || !hit->CanAddVertex()) return FALSE;
    if (!CanEditComponent(hit) || !bothAllow(hit, kCanEditVertices)) return FALSE;
    std::vector<POINT> v;
    hit->GetTransformedVertices(v);
    if (v.empty()) hit->GetVertices(v);
    const int n = static_cast<int>(v.size());
    if (n < 2 || index < 0 || index >= n) return FALSE;
    const POINT a = v[static_cast<std::size_t>(index)];
    // The last vertex is joined to the first, which covers the closing edge of a closed shape.
    // With four vertices and index 3, the segment runs from vertex 3 to vertex 0.
    const POINT b = v[static_cast<std::size_t>(index + 1 < n ? index + 1 : 0)];
    // The point of the segment nearest to the press.
    const double ex = b.x - a.x, ey = b.y - a.y, len = ex * ex + ey * ey;
    // Projects the press onto the segment and clamps to its ends. From (0, 0) to (10, 0) with a
    // press at (4, 3), t is 40 / 100 = 0.4 and the new vertex lands at (4, 0), so inserting it
    // does not bend the edge. A segment without length gives t = 0, which avoids a division by
    // zero.
    double t = len > 0 ? ((x - a.x) * ex + (y - a.y) * ey) / len : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const POINT q{static_cast<LONG>(std::lround(a.x + t * ex)), static_cast<LONG>(std::lround(a.y + t * ey))};
    // The new vertex goes behind the start of its edge. For the closing edge of four vertices the
    // index is 4, the end of the list.
    CreateInsertVertexCommand(hit, index + 1, q);
    return TRUE;
}

// Settles the selection first and then prepares a move or a rotation. The answer is TRUE when the
// selection was redrawn or a gesture was prepared; otherwise ButtonDown treats the press as one on
// the background.
BOOL CODController::ButtonDownOnComponent(UINT flags, int x, int y, int button) {
    if (!inDesignMode() || !m_pOwner) return FALSE;
    CODComponent* hit = m_pOwner->HitTestComponent(x, y);
    m_pHitComponent = hit;
    if (!hit) return FALSE;
    BOOL answer = FALSE;
    const bool shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
    // A direct child of the model can be selected whatever its properties say. One nested deeper
    // needs the select permission of both itself and the model.
    const bool selectable = hit->GetParent() == GetODModel() || bothAllow(hit, kCanSelect);
    if (selectable) {
        CODComponentSet temp;
        Held held;
        held.add(m_selection);
        if (m_selection.IsEmpty()) {
            appendSelection(hit);
            temp.Add(hit);
        } else if (!IsSelected(hit)) {
            if (shift || ctrl) {
                // The primary component is about to lose its rank to the new one and may show it
                // in its handles, so it is repainted together with the new one.
                temp.Add(GetLastSelected());
                temp.Add(hit);
                appendSelection(hit);
            } else {
                temp = m_selection;
                temp.Add(hit);
                ClearSelection();
                appendSelection(hit);
            }
        } else if (!ctrl && button == 2) {
            // A right press on a component that is already selected leaves the selection as it is,
            // so that the menu opened on the release applies to the whole of it.
            return TRUE;
        } else if (shift && !ctrl) {
            // Both facts are read before the removal, which changes them. When the primary
            // component leaves a larger selection, the one before it takes its rank and has to be
            // repainted too.
            const bool wasPrimary = GetLastSelected() == hit;
            const bool several = m_selection.GetSize() > 1;
            CODComponentSet one;
            one.Add(hit);
            RemoveFromSelection(one);
            temp.Add(hit);
            if (wasPrimary && several && GetLastSelected()) temp.Add(GetLastSelected());
            m_nState = Idle;
        } else if (!ctrl) {
            // A plain press on a selected component may be the start of dragging the whole
            // selection, so nothing is deselected yet. If the release comes without a drag,
            // FinishClick reduces the selection to this component.
            m_bPendingSingleSelect = TRUE;
        } else if (GetLastSelected() != hit) {
            // Ctrl on a selected component makes it primary by moving it to the end of the set.
            // RemoveAt and Add are used directly, with no Release or AddRef, because the reference
            // the selection holds simply moves along with the entry.
            CODComponent* oldPrimary = GetLastSelected();
            for (INT_PTR i = 0; i < m_selection.GetSize(); ++i)
                if (m_selection[i] == hit) {
                    m_selection.RemoveAt(i);
                    break;
                }
            m_selection.Add(hit);
            temp.Add(oldPrimary);
            temp.Add(hit);
        }
        if (!temp.IsEmpty()) {
            DrawSelectionHandles(temp);
            answer = TRUE;
        }
    }
    if (button == 1) {
        // A left press gets here in the idle state or with the rotate tool armed, so a state other
        // than Idle means rotation. Without the permission to rotate, the tool stays armed and the
        // press merely selects.
        if (m_nState != Idle) {
            if (bothAllow(hit, kCanRotate)) {
                m_nState = RotatePending;
                answer = TRUE;
            }
        } else if (bothAllow(hit, kCanMove)) {
            // With OLE enabled the move is run as a drag and drop, which can also leave the
            // window. Without it the controller moves the components itself, from MovePending on.
            if (IsOleEnabled()) StartDragDrop();
            else m_nState = MovePending;
            answer = TRUE;
        }
    }
    return answer;
}

// A press released before it became a drag. The copied set contains the pressed component too,
// since the reduction is only asked for when that was already selected; one repaint thus covers
// both the lost handles and the remaining ones.
void CODController::FinishClick(UINT, int, int) {
    ReleaseMouse();
    if (m_bPendingSingleSelect) {
        m_bPendingSingleSelect = FALSE;
        CODComponentSet temp = m_selection;
        Held held;
        held.add(temp);
        ClearSelection();
        appendSelection(m_pHitComponent);
        DrawSelectionHandles(temp);
    }
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
}

void CODController::DoubleClickComponent(UINT flags, int x, int y, int) {
    if (!m_pOwner) return;
    // The hit test needs logical coordinates, while BeginTextEdit is given the device point it
    // came from, so the converted point is kept apart in p.
    POINT p{x, y};
    DeviceToLogical(&p, 1);
    m_pHitComponent = m_pOwner->HitTestComponent(p.x, p.y);
    if (m_pHitComponent) BeginTextEdit(flags, x, y);
}

// Brings the view up to date after a selection change; call it once the selection has its new
// contents, because it derives the rest from them. Vertex editing ends here, and since that
// changes the handles of the whole selection, the selected components join the repaint.
void CODController::DrawSelectionHandles(const CODComponentSet& components) {
    CODComponentSet repaint = components;
    if (m_bVertexEdit) {
        m_bVertexEdit = FALSE;
        for (INT_PTR i = 0; i < m_selection.GetSize(); ++i) addToSetOnce(repaint, m_selection[i]);
    }
    // The tab component follows the primary one, and just when that has a tab index other than 0.
    // It is worked out again on each call, so a deselected component cannot stay behind in it.
    m_pTabComponent = nullptr;
    if (CODComponent* primary = GetLastSelected()) {
        int tab = 0;
        if (primary->FindPropertyById(OD_PROP_TABINDEX) && primary->GetValue(OD_PROP_TABINDEX, tab) && tab != 0)
            m_pTabComponent = primary;
    }
    if (m_pOwner) m_pOwner->InvalidateComponentsNow(repaint);
}

// ================================ hover ================================

void CODController::UpdateHoverCursor(UINT flags, int x, int y) {
    POINT p{x, y};
    DeviceToLogical(&p, 1);
    if (CursorForVertex(flags, p.x, p.y) || CursorForEdge(flags, p.x, p.y) || CursorForComponent(flags, p.x, p.y))
        return;
    SetCursorByName("IDC_ARROW");
}

BOOL CODController::CursorForVertex(UINT flags, int x, int y) {
    if (!inDesignMode() || (m_nState != Idle && m_nState != RotateTool) || !m_pOwner) return FALSE;
    // The handle found while hovering is kept in a field of its own, so that it does not overwrite
    // the index stored for a press.
    CODComponent* hit = m_pOwner->HitTestHandle(POINT{x, y}, m_nHoverHandleIndex);
    m_pHitComponent = hit;
    if (!hit) return FALSE;
    if (CanEditComponent(hit) && componentAllows(hit, kCanEditVertices) && componentAllows(hit, kCanMove) &&
        modelAllows(kCanEditVertices)) {
        SetCursorById((flags & MK_CONTROL) && hit->CanRemoveVertex() ? IDC_OD_DELETE_VERTEX : IDC_OD_MOVE_VERTEX);
        return TRUE;
    }
    if (!bothAllow(hit, kCanScale)) return FALSE;
    // Corner 0 is at the top left when the y axis runs down, and its diagonal is the northwest
    // one. With the axis turned round it appears at the bottom left, so the two diagonal cursors
    // change places. Opposite handles, such as 0 and 4 or 1 and 5, share a cursor.
    const int d = m_pOwner->GetYDirection();
    switch (m_nHoverHandleIndex) {
        case 1:
        case 5: SetCursorByName("IDC_SIZENS"); break;
        case 3:
        case 7: SetCursorByName("IDC_SIZEWE"); break;
        case 2:
        case 6: SetCursorByName(d > 0 ? "IDC_SIZENESW" : "IDC_SIZENWSE"); break;
        case 0:
        case 4: SetCursorByName(d > 0 ? "IDC_SIZENWSE" : "IDC_SIZENESW"); break;
        default: break;
    }
    return TRUE;
}

BOOL CODController::CursorForEdge(UINT flags, int x, int y) {
    if (!(flags & MK_CONTROL) || !inDesignMode() || !m_pOwner) return FALSE;
    int index = -1;
    CODComponent* hit = m_pOwner->HitTestEdge(x, y, index);
    m_pHitComponent = hit;
    if (hit && CanEditComponent(hit) && componentAllows(hit, kCanEditVertices) && componentAllows(hit, kCanMove) &&
        modelAllows(kCanEditVertices)) {
        SetCursorById(IDC_OD_INSERT_VERTEX);
        return TRUE;
    }
    return FALSE;
}

BOOL CODController::CursorForComponent(UINT, int x, int y) {
    if (!inDesignMode() || !m_pOwner) return FALSE;
    CODComponent* hit = m_pOwner->HitTestComponent(x, y);
    m_pHitComponent = hit;
    if (!hit) return FALSE;
    // Each state looks for its own permission: the rotate tool for rotating, the idle state for
    // moving. A component that may not be rotated shows the arrow under the rotate tool even if it
    // can be moved.
    if (m_nState == RotateTool && bothAllow(hit, kCanRotate)) {
        SetCursorById(IDC_OD_ROTATE);
        return TRUE;
    }
    if (m_nState == Idle && bothAllow(hit, kCanMove)) {
        SetCursorById(IDC_OD_MOVE);
        return TRUE;
    }
    return FALSE;
}

// ================================ moving ================================

void CODController::CollectMovable(const CODComponentSet& source, CODComponentSet& target) {
    const bool design = inDesignMode();
    for (INT_PTR i = 0; i < source.GetSize(); ++i)
        if (source[i] && (design || componentAllows(source[i], kCanMove))) target.Add(source[i]);
}

void CODController::CollectRotatable(const CODComponentSet& source, CODComponentSet& target) {
    const bool design = inDesignMode();
    for (INT_PTR i = 0; i < source.GetSize(); ++i)
        if (source[i] && (design || componentAllows(source[i], kCanRotate))) target.Add(source[i]);
}

void CODController::CollectScalable(const CODComponentSet& source, CODComponentSet& target) {
    const bool design = inDesignMode();
    for (INT_PTR i = 0; i < source.GetSize(); ++i)
        if (source[i] && (design || componentAllows(source[i], kCanScale))) target.Add(source[i]);
}

// Windows can report a move with no change of position, so the press stays pending until the
// pointer has really left its point. Capture then keeps the drag alive outside the window.
void CODController::StartMove(UINT flags, int x, int y) {
    if (x == m_pressPointDevice.x && y == m_pressPointDevice.y) return;
    CaptureMouse();
    m_movingSet.RemoveAll();
    CollectMovable(m_selection, m_movingSet);
    CloneIntoTracker(m_movingSet);
    m_dragOffset = CSize(0, 0);
    // Opens the preview at offset zero. DragMove ends the shown preview before it begins another,
    // so one has to be showing before the first call.
    if (m_pOwner) m_pOwner->TrackerBegin(&m_setTracker, 0, 0);
    SetCursorById(IDC_OD_MOVING);
    m_nState = MoveDrag;
    DragMove(flags, x, y);
}

// The offset is measured from the press each time, not added up from move to move, so rounding and
// snapping errors do not pile up. The view may have scrolled in between; that is covered because
// both points are logical.
void CODController::DragMove(UINT flags, int x, int y) {
    POINT p{x, y};
    DeviceToLogical(&p, 1);
    int dx = p.x - m_pressPointLogical.x, dy = p.y - m_pressPointLogical.y;
    if (flags & MK_SHIFT) {
        // Shift keeps the longer axis. A move of (12, 5) becomes (12, 0), and at equal lengths the
        // vertical one stays.
        if (std::abs(dy) < std::abs(dx)) dy = 0;
        else dx = 0;
    }
    if (m_pOwner && m_pOwner->m_bSnapToGrid) {
        // It is the reference point of the moved set that lands on the grid, not the pointer. With
        // the reference at x = 13 and a drag of 10, a grid answer of 20 for 23 turns dx into 7.
        // Snapping comes after the Shift rule.
        const CPoint r = m_setTracker.GetReferencePoint();
        const CPoint s = m_pOwner->SnapToGrid(r.x + dx, r.y + dy);
        dx = s.x - r.x;
        dy = s.y - r.y;
    }
    // An unchanged offset leaves the preview alone, which spares a redraw for each small move
    // inside one grid step.
    if ((dx != m_dragOffset.cx || dy != m_dragOffset.cy) && m_pOwner) {
        m_pOwner->TrackerEnd(&m_setTracker);
        m_pOwner->TrackerBegin(&m_setTracker, dx, dy);
    }
    m_dragOffset = CSize(dx, dy);
}

// Uses the offset of the last drag step, not the release point, so that snapping, the Shift rule
// and auto-scroll count and the components land where the preview stood. The preview is removed
// first, before the model changes what lies beneath it.
void CODController::FinishMove(UINT, int, int) {
    if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
    ClearToolFeedback();
    ReleaseMouse();
    // What left the model during the drag is not moved: its move would be a phantom.
    keepThoseInModel(m_movingSet);
    CODModel* m = GetODModel();
    const int dx = m_dragOffset.cx, dy = m_dragOffset.cy;
    // A drag that came back to where it began, or that moved nothing, logs nothing.
    if (m && (dx || dy) && !m_movingSet.IsEmpty() && m->CanMoveComponents(m_movingSet, dx, dy))
        CreateMoveCommand(m_movingSet, dx, dy);
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
    m_movingSet.RemoveAll();
}

// ================================ constraints ================================

void CODController::ConstrainToDiagonal(POINT& point) {
    const int dx = point.x - m_pressPointDevice.x, dy = point.y - m_pressPointDevice.y;
    if (std::abs(dy) < std::abs(dx)) point = POINT{m_pressPointDevice.x + dx, m_pressPointDevice.y + signOf(dy) * std::abs(dx)};
    else point = POINT{m_pressPointDevice.x + signOf(dx) * std::abs(dy), m_pressPointDevice.y + dy};
}

// Makes the segment vertical or horizontal, whichever is nearer, by changing the second point. A
// segment at exactly 45 degrees becomes vertical.
void CODController::ConstrainPair(const POINT& first, POINT& second) {
    if (std::abs(second.y - first.y) >= std::abs(second.x - first.x)) second.x = first.x;
    else second.y = first.y;
}

// Moves the whole component so that the chosen bounds handle sits on the grid; the size does not
// change. A handle already on the grid causes no translation.
void CODController::SnapComponentToGrid(CODComponent* component, int handle) {
    if (!component || !m_pOwner) return;
    float fx = 0, fy = 0;
    component->GetBoundsHandlePointF(handle, fx, fy);
    const LONG x = roundAway(fx), y = roundAway(fy);
    const CPoint s = m_pOwner->SnapToGrid(x, y);
    if (s.x != x || s.y != y) component->Translate(s.x - x, s.y - y);
}

// Handle 0 is held against the canvas origin and handle 4 against the far corner. On a canvas from
// 0 to 100, a component from 90 to 120 moves by -20 and one from -5 to 20 moves by 5. One wider
// than the canvas gets both corrections added together.
void CODController::KeepInsideCanvas(CODComponent* component) {
    CODModel* m = GetODModel();
    if (!component || !m) return;
    float fx0, fy0, fx4, fy4;
    component->GetBoundsHandlePointF(0, fx0, fy0);
    component->GetBoundsHandlePointF(4, fx4, fy4);
    // The sums are made in 64 bits, because the difference of two far apart 32-bit coordinates may
    // not fit in 32 bits.
    const long long x0 = roundAway(fx0), y0 = roundAway(fy0), x4 = roundAway(fx4), y4 = roundAway(fy4);
    const CPoint o = m->GetCanvasOrigin();
    const CSize size = m->GetCanvasSize();
    long long dx = std::max<long long>(x0, o.x) - x0, dy = std::max<long long>(y0, o.y) - y0;
    if (x4 > o.x + size.cx) dx += o.x + size.cx - x4;
    if (y4 > o.y + size.cy) dy += o.y + size.cy - y4;
    if (dx || dy) component->Translate(static_cast<int>(dx), static_cast<int>(dy));
}

void CODController::ApplyViewportDefaults(CODComponent* component) {
    if (!component || !m_bUseDefaultProperties || !m_pOwner) return;
    CODComponentSet one;
    one.Add(component);
    m_pOwner->ApplyDefaultProperties(one);
}

// ================================ keyboard ================================

void CODController::OnKeyDown(UINT key, UINT repeat, UINT) {
    switch (key) {
        case VK_TAB: return;
        case VK_ESCAPE:
            // Escape gives up the press or drag under way; the release that follows does nothing.
            if (InGesture()) return CancelGesture();
            Default();
            return;
        case VK_SHIFT:
        case VK_CONTROL:
            if (repeat == 1) OnMouseMove(keyFlags(), m_lastPointDevice);
            return;
        case VK_PRIOR:
            if (m_pOwner) {
                m_pOwner->ScrollPageBack(1);
                m_pOwner->InvalidateSelf(1, 0);
            }
            return;
        case VK_NEXT:
            if (m_pOwner) {
                m_pOwner->ScrollPageForward(1);
                m_pOwner->InvalidateSelf(1, 0);
            }
            return;
        default: Default(); return;
    }
}

// The counterpart to the key press: letting go of Shift or Ctrl replays the last position, so a
// constraint or a special cursor is lifted right away.
void CODController::OnKeyUp(UINT key, UINT repeat, UINT) {
    if (key == VK_SHIFT || key == VK_CONTROL) {
        if (repeat == 1) OnMouseMove(keyFlags(), m_lastPointDevice);
        return;
    }
    Default();
}

// ================================ gestures of the left button ================================

bool CODController::InGesture() const {
    switch (m_nState) {
        case BandPending:
        case BandDrag:
        case RotatePending:
        case RotateDrag:
        case MovePending:
        case MoveDrag:
        case ResizePending:
        case ResizeDrag:
        case RectPending:
        case RectDrag:
        case LinePending:
        case LineDragging:
        case EllipsePending:
        case EllipseDragging:
        case SizePendingPending:
        case SizePendingDragging:
        case VertexPending:
        case VertexDrag:
        case ZoomPending:
        case ZoomBand:
        case PanPending:
        case PanDragging:
        case PortMovePending:
        case PortMoveDrag:
            return true;
        default:
            return false;
    }
}

// Gives the gesture up without changing the model through a command. The state is copied first,
// since the cleanup needs it after other calls have had a chance to change it.
void CODController::CancelGesture() {
    if (!InGesture()) return;
    if (m_bInDragDrop) {
        // The press waiting to become a drag ends with no drag and no click.
        m_bDragDropEnded = true;
        if (IDragDrop* dd = AfxGetDragDrop()) dd->CancelDragStart();
    }
    StopAutoScrollTimer();
    const int state = m_nState;
    // The inverting figures are drawn once more to go, while the state still names them.
    switch (state) {
        case BandDrag:
        case ZoomBand:
        case RectDrag:
        case SizePendingDragging:
            DrawBandFeedback(m_lastFeedbackPoint);
            break;
        case EllipseDragging:
            DrawEllipseFeedback(m_lastFeedbackPoint);
            break;
        case LineDragging:
            DrawLineFeedback(m_lastFeedbackPoint);
            break;
        case MoveDrag:
        case RotateDrag:
        case ResizeDrag:
        case VertexDrag:
        case PortMoveDrag:
            if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
            ClearToolFeedback();
            break;
        default:
            break;
    }
    ReleaseMouse();
    // An end of a link being dragged may have been taken off its port, so the connection is given
    // back before the link end is forgotten.
    if (state == PortMovePending || state == PortMoveDrag) {
        giveBackConnection();
        m_pLinkEndPort = nullptr;
    }
    m_movingSet.RemoveAll();
    m_bPendingSingleSelect = FALSE;
    // The tool that began the gesture is armed again, so the next press can repeat it. Selecting,
    // moving, resizing and vertex gestures started from the idle state and return to it.
    switch (state) {
        case RotatePending:
        case RotateDrag:
            armTool(RotateTool, 0);
            break;
        case RectPending:
        case RectDrag:
            armTool(RectTool, IDC_OD_DRAW);
            break;
        case LinePending:
        case LineDragging:
            armTool(LineTool, IDC_OD_DRAW);
            break;
        case EllipsePending:
        case EllipseDragging:
            armTool(EllipseTool, IDC_OD_DRAW);
            break;
        case SizePendingPending:
        case SizePendingDragging:
            armTool(SizePendingTool, 0);
            break;
        case ZoomPending:
        case ZoomBand:
            armTool(ZoomTool, IDC_OD_ZOOM);
            break;
        case PanPending:
        case PanDragging:
            armTool(PanTool, IDC_OD_PAN);
            break;
        default:
            armTool(Idle, 0);
            break;
    }
}

BOOL CODController::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    // Only a command to run: the enabling queries come at every idle moment.
    if (code == CN_COMMAND && !handlerInfo) endGestureForCommand();
    return MvcController::OnCmdMsg(id, code, extra, handlerInfo);
}

// Commands made by a gesture itself also pass through here by way of submit. FinishMove, for one,
// submits while the state is still MoveDrag; the depth test is what keeps the gesture from being
// cancelled by its own result.
void CODController::endGestureForCommand() {
    if (m_nMouseDepth == 0) CancelGesture();
}

// Collects the model's descendants with an explicit stack, so deep nesting costs no call depth,
// and then removes what is not among them. The set's entries are compared as pointers and not
// dereferenced; that matters because the moving set holds no references. Without a model the set
// ends up empty.
void CODController::keepThoseInModel(CODComponentSet& set) const {
    CODModel* m = GetODModel();
    if (set.IsEmpty()) return;
    std::set<const CODComponent*> present;
    std::vector<const CODComponent*> open;
    if (m) open.push_back(m);
    while (!open.empty()) {
        const CODComponent* c = open.back();
        open.pop_back();
        for (int i = 0; i < c->GetChildCount(); ++i)
            if (const CODComponent* child = c->GetChild(i); child && present.insert(child).second)
                open.push_back(child);
    }
    for (INT_PTR i = set.GetSize() - 1; i >= 0; --i)
        if (!present.count(set[i])) set.RemoveAt(i);
}

// ================================ capture and drag feedback ================================

void CODController::CaptureMouse() { SetCaptureController(this); }

void CODController::ReleaseMouse() {
    // Asked before the capture is cleared, since afterwards the answer would be lost.
    const bool held = GetCaptureController() == this;
    SetCaptureController(nullptr);
    // Without a holder the capture may still be the window's own.
    if (!held && m_pWindow && CWnd::GetCapture() == m_pWindow->GetSafeHwnd()) CWnd::ReleaseCapture();
}

// Makes the preview's copies by writing the components to memory and reading them back, so the
// originals stay untouched during the drag. The state matters at this point: SerializeComponentSet
// adds attached components when it is MovePending or MoveDrag.
void CODController::CloneIntoTracker(const CODComponentSet& components) {
    ClearToolFeedback();
    std::vector<BYTE> bytes;
    {
        // The inner block ends the storing archive before the bytes are read, so that whatever it
        // still buffers is in the vector.
        CArchive out(bytes);
        SerializeComponentSet(out, components);
    }
    CArchive in{std::span<const BYTE>(bytes)};
    ReadComponentLists(in, m_trackerCopies, m_trackerDependentCopies);
    m_setTracker.Load(m_trackerCopies);
    m_setTracker.SetDependents(m_trackerDependentCopies);
}

// The tracker lets go of the copies before their references are dropped; in the other order it
// could still point at freed components. Calling it with nothing loaded does no harm.
void CODController::ClearToolFeedback() {
    m_setTracker.Clear();
    clearSet(m_trackerCopies);
    clearSet(m_trackerDependentCopies);
}

// Picks the figure by the current state, so it must run before that state is left. For the
// inverted figures, erasing is the same call as drawing at the last point; the tracker has
// separate calls for the two.
void CODController::EraseToolFeedback() {
    switch (m_nState) {
        case BandDrag:
        case RectDrag: DrawBandFeedback(m_lastFeedbackPoint); break;
        case LineDragging: DrawLineFeedback(m_lastFeedbackPoint); break;
        case PolylineDrawing:
        case LinkDrawing: DrawPolylineFeedback(m_lastFeedbackPoint); break;
        case PolygonDrawing: DrawPolygonFeedback(m_lastFeedbackPoint); break;
        case PolycurveDrawing:
        case ClosedCurveDrawing: drawCurveFeedback(m_lastFeedbackPoint); break;
        case EllipseDragging: DrawEllipseFeedback(m_lastFeedbackPoint); break;
        default:
            if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
            break;
    }
}

// The second half of the pair around a scroll: the inverted figure is drawn once more at the last
// point, now with the new origin and the corrected press point.
void CODController::DrawToolFeedback() {
    switch (m_nState) {
        case BandDrag:
        case RectDrag: DrawBandFeedback(m_lastFeedbackPoint); break;
        case LineDragging: DrawLineFeedback(m_lastFeedbackPoint); break;
        case PolylineDrawing:
        case LinkDrawing: DrawPolylineFeedback(m_lastFeedbackPoint); break;
        case PolygonDrawing: DrawPolygonFeedback(m_lastFeedbackPoint); break;
        case PolycurveDrawing:
        case ClosedCurveDrawing: drawCurveFeedback(m_lastFeedbackPoint); break;
        case EllipseDragging: DrawEllipseFeedback(m_lastFeedbackPoint); break;
        case MoveDrag:
            // The copies follow the scrolled view at the corrected offset.
            if (m_pOwner) m_pOwner->TrackerBegin(&m_setTracker, m_dragOffset.cx, m_dragOffset.cy);
            break;
        default:
            if (m_pOwner) m_pOwner->TrackerDraw(&m_setTracker);
            break;
    }
}

// ================================ rubber feedback ================================

template <class Figure>
void CODController::drawRubber(POINT devicePoint, Figure figure) {
    m_lastFeedbackPoint = devicePoint;
    if (!m_pWindow || !m_pOwner) return;
    POINT p = devicePoint;
    DeviceToLogical(&p, 1);
    // The clamp works on logical points, hence the way there and back. The figure stops at the
    // canvas edge even when the pointer goes further.
    if (CODModel* m = GetODModel()) m->ClampPointsToCanvas(m_pressPointLogical, &p, 1);
    LogicalToDevice(&p, 1);
    CDC* dc = m_pWindow->GetDC();
    if (!dc) return;
    CRect bounds = m_pOwner->GetBounds();
    // A window DC covers more than the view, for example scroll bars, so drawing is clipped to the
    // view's bounds.
    dc->SelectClipRect(&bounds);
    const int oldRop = dc->SetROP2(R2_NOTXORPEN);
    figure(dc, p);
    dc->SetROP2(oldRop);
    m_pWindow->ReleaseDC(dc);
}

// The pen depends on the state: solid for RectDrag, dotted for the rest. Drawing and erasing must
// therefore happen in states that choose the same pen, or part of the band stays on screen.
void CODController::DrawBandFeedback(POINT devicePoint) {
    drawRubber(devicePoint, [&](CDC* dc, POINT p) {
        const CPen old = dc->SelectObject(CPen(m_nState == RectDrag ? PS_SOLID : PS_DOT, 0, 0));
        dc->SelectStockObject(NULL_BRUSH);
        CRect r(m_pressPointDevice, p);
        r.NormalizeRect();
        // GDI leaves out the right and bottom edges of the given box, so one is added to make the
        // frame pass through the pointer. The empty brush keeps the inside from being inverted as
        // well.
        dc->Rectangle(r.left, r.top, r.right + 1, r.bottom + 1);
        dc->SelectObject(old);
    });
}

void CODController::DrawEllipseFeedback(POINT devicePoint) {
    drawRubber(devicePoint, [&](CDC* dc, POINT p) {
        const CPen old = dc->SelectObject(CPen(PS_SOLID, 0, 0));
        dc->SelectStockObject(NULL_BRUSH);
        CRect r(m_pressPointDevice, p);
        r.NormalizeRect();
        dc->Ellipse(r.left, r.top, r.right + 1, r.bottom + 1);
        dc->SelectObject(old);
    });
}

void CODController::DrawLineFeedback(POINT devicePoint) {
    drawRubber(devicePoint, [&](CDC* dc, POINT p) {
        const CPen old = dc->SelectObject(CPen(PS_SOLID, 0, 0));
        dc->MoveTo(m_pressPointDevice.x, m_pressPointDevice.y);
        dc->LineTo(p.x, p.y);
        dc->SelectObject(old);
    });
}

void CODController::DrawPolylineFeedback(POINT devicePoint) {
    drawRubber(devicePoint, [&](CDC* dc, POINT p) {
        // The points set so far are logical and are converted on a copy, so the tool's own list
        // stays as the final shape needs it and follows a scrolled view. Their last point is
        // clamped like the pointer, which is then added as the moving end.
        std::vector<POINT> pts = m_toolPoints;
        if (!pts.empty())
            if (CODModel* m = GetODModel()) m->ClampPointsToCanvas(m_pressPointLogical, &pts.back(), 1);
        LogicalToDevice(pts);
        pts.push_back(p);
        const CPen old = dc->SelectObject(CPen(PS_SOLID, 0, 0));
        dc->Polyline(pts.data(), static_cast<int>(pts.size()));
        dc->SelectObject(old);
    });
}

void CODController::DrawPolygonFeedback(POINT devicePoint) {
    drawRubber(devicePoint, [&](CDC* dc, POINT p) {
        std::vector<POINT> pts = m_toolPoints;
        if (!pts.empty())
            if (CODModel* m = GetODModel()) m->ClampPointsToCanvas(m_pressPointLogical, &pts.back(), 1);
        LogicalToDevice(pts);
        pts.push_back(p);
        // Closes the outline back to the first point. With points a and b set and the pointer at
        // p, the line runs a, b, p, a.
        if (pts.size() > 1) pts.push_back(pts.front());
        const CPen old = dc->SelectObject(CPen(PS_SOLID, 0, 0));
        dc->Polyline(pts.data(), static_cast<int>(pts.size()));
        dc->SelectObject(old);
    });
}

// ================================ band selection ================================

void CODController::StartRubberBand(UINT, int, int) {
    CaptureMouse();
    DrawBandFeedback(m_pressPointDevice);
    m_nState = BandDrag;
}

// Erases at the remembered point and draws at the new one. Under Shift the constrained point is
// the one remembered, so the next erase fits it.
void CODController::DragRubberBand(UINT flags, int x, int y) {
    DrawBandFeedback(m_lastFeedbackPoint);
    POINT p{x, y};
    if (flags & MK_SHIFT) ConstrainToDiagonal(p);
    DrawBandFeedback(p);
}

// The band is erased at the last feedback point, which can differ from the release point, and
// while the state is still BandDrag. Both corners are then turned into logical coordinates, and
// normalizing makes the direction of the drag irrelevant.
void CODController::FinishRubberBand(UINT flags, int x, int y) {
    if (!inDesignMode()) return;
    ReleaseMouse();
    POINT p{x, y};
    if (flags & MK_SHIFT) ConstrainToDiagonal(p);
    DrawBandFeedback(m_lastFeedbackPoint);
    POINT corners[2] = {m_pressPointDevice, p};
    DeviceToLogical(corners, 2);
    CRect band(corners[0], corners[1]);
    band.NormalizeRect();
    CODComponentSet found;
    if (CODModel* m = GetODModel()) {
        // The viewport's mode chooses the search: 0 looks for components in the band and 1 for
        // those that intersect it. With another value, or without a viewport, nothing is found.
        if (m_pOwner && m_pOwner->m_nBandSelectMode == 0) m->FindComponentsInRect(found, band);
        else if (m_pOwner && m_pOwner->m_nBandSelectMode == 1) m->FindComponentsIntersectingRect(found, band);
    }
    CODComponentSet temp;
    CODComponent* previous = GetLastSelected();
    for (INT_PTR i = 0; i < found.GetSize(); ++i) {
        if (!bothAllow(found[i], kCanSelect)) continue;
        // Found components join what is selected already. A press without Shift or Ctrl has
        // emptied the selection beforehand in ButtonDown, so the band then replaces it. The former
        // primary component is repainted because it has lost its rank.
        appendSelection(found[i]);
        temp.Add(found[i]);
    }
    addToSetOnce(temp, previous);
    DrawSelectionHandles(temp);
    m_nState = Idle;
}

// ================================ selection after commands ================================

void CODController::OnModelUpdate(CODCommand* command) {
    if (!command) return;
    CODComponentSet temp;
    Held held;
    held.add(m_selection);
    const CODComponentSet& comps = command->GetComponents();
    switch (command->GetTypeId()) {
        case OD_CMD_INSERT:
            temp = m_selection;
            setSelection(comps);
            for (INT_PTR i = 0; i < comps.GetSize(); ++i) addToSetOnce(temp, comps[i]);
            break;
        case OD_CMD_DELETE:
            RemoveFromSelection(comps);
            for (INT_PTR i = 0; i < comps.GetSize(); ++i) addToSetOnce(temp, comps[i]);
            break;
        case OD_CMD_GROUP: {
            temp = m_selection;
            CODComponentSet group;
            if (auto* g = dynamic_cast<CODGroupCommand*>(command); g && g->GetGroupComponent())
                group.Add(g->GetGroupComponent());
            setSelection(group);
            for (INT_PTR i = 0; i < group.GetSize(); ++i) addToSetOnce(temp, group[i]);
            break;
        }
        case OD_CMD_UNGROUP: {
            temp = m_selection;
            CODComponentSet children;
            if (auto* u = dynamic_cast<CODUngroupCommand*>(command)) {
                for (INT_PTR i = 0; i < comps.GetSize(); ++i) {
                    // The children are looked up in the lists the command saved for each group,
                    // since the dissolved group need no longer hold them. A group without a saved
                    // list adds nothing.
                    const auto it = u->GetSavedChildren().find(comps[i]);
                    if (it == u->GetSavedChildren().end()) continue;
                    for (INT_PTR j = 0; j < it->second->GetSize(); ++j) addToSetOnce(children, (*it->second)[j]);
                }
            }
            setSelection(children);
            for (INT_PTR i = 0; i < children.GetSize(); ++i) addToSetOnce(temp, children[i]);
            break;
        }
        default: return;
    }
    if (!temp.IsEmpty()) DrawSelectionHandles(temp);
}

// The mirror image of OnModelUpdate, for a command that was undone. Taking back an insertion
// deselects its components; taking back a deletion, a grouping or an ungrouping selects the
// components the command was made for, as they are in the model again.
void CODController::OnCommandDone(CODCommand* command) {
    if (!command) return;
    CODComponentSet temp;
    Held held;
    held.add(m_selection);
    const CODComponentSet& comps = command->GetComponents();
    switch (command->GetTypeId()) {
        case OD_CMD_INSERT:
            RemoveFromSelection(comps);
            for (INT_PTR i = 0; i < comps.GetSize(); ++i) addToSetOnce(temp, comps[i]);
            break;
        case OD_CMD_DELETE:
        case OD_CMD_GROUP:
        case OD_CMD_UNGROUP:
            temp = m_selection;
            setSelection(comps);
            for (INT_PTR i = 0; i < comps.GetSize(); ++i) addToSetOnce(temp, comps[i]);
            break;
        default: return;
    }
    if (!temp.IsEmpty()) DrawSelectionHandles(temp);
}

// ================================ edit commands ================================

void CODController::OnEditUndo() {
    endGestureForCommand();
    if (m_pEditedText) {
        // The edit window keeps its own typing history; the model is left alone.
        if (hasEditWindow()) {
            IODEditControl& edit = m_pEditedText->GetEditor()->Control();
            if (edit.CanUndo()) edit.Undo();
            return;
        }
        EndTextEdit(0, 0, 0);
    }
    CODModel* m = GetODModel();
    if (!m) return;
    if (CMvcCommand* c = m->Undo()) OnCommandDone(dynamic_cast<CODCommand*>(c));
}

// A redone command has the same effect on the selection as one just run, so it goes through
// OnModelUpdate and not through OnCommandDone.
void CODController::OnEditRedo() {
    endGestureForCommand();
    CODModel* m = GetODModel();
    if (!m) return;
    if (CMvcCommand* c = m->Redo()) OnModelUpdate(dynamic_cast<CODCommand*>(c));
}

void CODController::OnEditCut() {
    if (hasEditWindow()) {
        m_pEditedText->GetEditor()->Control().Cut();
        return;
    }
    endGestureForCommand();
    // The copy is made while the components are still in the model. The set to delete is a copy
    // too, because the deletion changes m_selection and may take images out of the set it is
    // given. Shift asks for images to be removed for good.
    CopySelectionToClipboard(&m_selection);
    CODComponentSet doomed = m_selection;
    CreateDeleteCommand(doomed, shiftDown());
    if (m_pOwner) m_pOwner->m_lastPressPoint = CPoint(0, 0);
}

void CODController::OnEditCopy() {
    if (hasEditWindow()) {
        m_pEditedText->GetEditor()->Control().Copy();
        return;
    }
    CopySelectionToClipboard(&m_selection);
    if (!m_pOwner || m_selection.IsEmpty()) return;
    // The rest places the last press point one grid step from the top left corner of the copied
    // components. With the left edge at 100 and a spacing of 8.5 logical units, x becomes 108, the
    // fraction being cut off.
    CRect u;
    bool any = false;
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i) {
        CRect r = m_selection[i]->GetBounds();
        r.NormalizeRect();
        // The first rectangle is taken over as it is. Starting the union from the initial empty
        // one would leave the result to how UnionRect treats empty rectangles.
        if (!any) u = r;
        else u.UnionRect(u, r);
        any = true;
    }
    float gx = 0, gy = 0;
    if (CODRuler* ruler = m_pOwner->GetRuler()) {
        // A spacing that cannot be converted, or is not finite, counts as 0. Casting an infinite
        // or NaN value to LONG is undefined, so it must not reach the cast below.
        if (!ruler->ConvertToLogical(m_pOwner->m_gridSpacingX, gx, 0) || !std::isfinite(gx)) gx = 0;
        if (!ruler->ConvertToLogical(m_pOwner->m_gridSpacingY, gy, 1) || !std::isfinite(gy)) gy = 0;
    }
    m_pOwner->m_lastPressPoint = CPoint(static_cast<LONG>(std::trunc(static_cast<float>(u.left) + gx)),
                                        static_cast<LONG>(std::trunc(static_cast<float>(u.top) + gy)));
}

void CODController::OnEditClear() {
    if (hasEditWindow()) {
        m_pEditedText->GetEditor()->Control().Clear();
        return;
    }
    endGestureForCommand();
    CODComponentSet doomed = m_selection;
    CreateDeleteCommand(doomed, shiftDown());
}

void CODController::OnUpdateEditUndo(CCmdUI* ui) {
    CODModel* m = GetODModel();
    // The order of the tests matters: inDesignMode is false without a model, so the pointer is not
    // used when it is null. The redo, cut, copy and clear handlers start with the same test.
    ui->Enable(inDesignMode() && m->GetTransactionModel() && m->GetTransactionModel()->HasUndo());
}

void CODController::OnUpdateEditRedo(CCmdUI* ui) {
    CODModel* m = GetODModel();
    ui->Enable(inDesignMode() && m->GetTransactionModel() && m->GetTransactionModel()->HasRedo());
}

void CODController::OnUpdateEditCut(CCmdUI* ui) { ui->Enable(inDesignMode() && !m_selection.IsEmpty()); }

void CODController::OnUpdateEditCopy(CCmdUI* ui) { ui->Enable(inDesignMode() && !m_selection.IsEmpty()); }

void CODController::OnUpdateEditClear(CCmdUI* ui) {
    ui->Enable(inDesignMode() && !GetODModel()->GetEditReadOnly() && !m_selection.IsEmpty());
}

// ================================ clipboard ================================

void CODController::CopySelectionToClipboard(const CODComponentSet* components) {
    if (!components || components->IsEmpty()) return;
    IClipboard* clip = AfxGetClipboard();
    if (!clip) return;
    if (!m_clipboardFormat)
        m_clipboardFormat = clip->RegisterFormat(vld::diagram::LoadResourceString(IDS_OD_CLIPFORMAT));
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        SerializeComponentSet(ar, *components);
    }
    // The picture for other programs, drawn before the clipboard is held.
    std::vector<BYTE> picture;
    if (m_bExchangePictures) picture = PictureOfComponents(*components);
    if (!clip->Open(m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr)) return;
    clip->Empty();
    clip->SetData(m_clipboardFormat, std::move(bytes));
    if (!picture.empty()) clip->SetData(CF_ENHMETAFILE, std::move(picture));
    clip->Close();
}

// Appends what it could read; the caller takes over one reference for each component from the
// component format. Nothing is added when the clipboard cannot be opened or has no usable format.
void CODController::ReadClipboardComponents(CODComponentSet* components) {
    if (!components) return;
    IClipboard* clip = AfxGetClipboard();
    if (!clip || !clip->Open(m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr)) return;
    // Closes the clipboard on each way out, exceptions included. Left open, it would be blocked
    // for other programs.
    struct Closer {
        IClipboard* c;
        ~Closer() { c->Close(); }
    } closer{clip};
    const auto get = [clip](UINT format, std::vector<BYTE>& bytes) {
        return clip->IsFormatAvailable(format) && clip->GetData(format, bytes);
    };
    // The formats in their order of preference: one that cannot be read here (components of
    // another program, whose classes this one lacks, or damaged data) gives way to the next.
    std::vector<BYTE> bytes;
    if (m_clipboardFormat && get(m_clipboardFormat, bytes)) {
        CODComponentSet inner, outer;
        bool read = true;
        // An archive error here means unusable data and not a failed paste, so it only leads on to
        // the next format. ReadComponentLists has released its partial results by then, and both
        // sets are still empty.
        try {
            CArchive ar{std::span<const BYTE>(bytes)};
            ReadComponentLists(ar, inner, outer);
        } catch (const CException&) {
            read = false;
        }
        if (read) {
            // A label keeps its owner only when the owner came along; the components outside
            // the copied set only served to resolve connections: the copies let go of them.
            vld::diagram::links::ForgetMissingOwners(inner);
            vld::diagram::links::DisconnectFrom(inner, outer);
            clearSet(outer);
            for (INT_PTR i = 0; i < inner.GetSize(); ++i) components->Add(inner[i]);
            return;
        }
    }
    if (CODComponent* c = ComponentOfTextOrPicture(get)) components->Add(c);
}

// Text comes before a picture, each behind its own switch. Text that yields no component does not
// end the search; the picture is tried next.
CODComponent* CODController::ComponentOfTextOrPicture(const std::function<bool(UINT, std::vector<BYTE>&)>& get) {
    std::vector<BYTE> bytes;
    if (m_bAcceptClipboardText && get(CF_TEXT, bytes))
        if (CODComponent* t = TextComponentFrom(bytes)) return t;
    if (m_bExchangePictures && get(CF_ENHMETAFILE, bytes)) return MetafileComponentFrom(bytes);
    return nullptr;
}

// ================================ the component-set stream ================================

void CODController::writeList(CArchive& ar, const CODComponentSet& list,
                              const vld::diagram::links::CollectedConnections& collected) {
    ar << static_cast<DWORD>(list.GetSize());
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CODComponent* c = list[i];
        // A symbol's other connections stay behind: their far ends are not part of the copy.
        collected.WriteAlone(c, [&] { ar.WriteObject(c); });
        // Each transform is an object of its own, alive until the archive ends: one freed
        // sooner could share its address with a later object, written as a reference to it.
        auto t = std::make_unique<CODTransform>();
        c->GetAncestorTransform(*t);
        ar.WriteTemporary(std::move(t));
    }
}

// Writes two lists, the outer components before the inner ones, and ReadComponentLists reads them
// in that order. Duplicates are removed first, since a component written twice would come back as
// two entries for one object. An archive opened for reading is refused.
void CODController::SerializeComponentSet(CArchive& ar, const CODComponentSet& components) {
    if (!ar.IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    CODComponentSet inner;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) addToSetOnce(inner, components[i]);
    // Moving takes along what goes with each component (a symbol's labels, what a container
    // holds); rotating and resizing take nothing more.
    if (m_nState == MovePending || m_nState == MoveDrag) {
        for (INT_PTR i = 0; i < components.GetSize(); ++i) {
            if (!components[i]) continue;
            CODComponentSet along;
            components[i]->GetAttachedComponents(along);
            for (INT_PTR j = 0; j < along.GetSize(); ++j) addToSetOnce(inner, along[j]);
        }
    }
    // The components outside the set that copied symbols are connected to, so that the copies'
    // connections find their other ends on reading.
    const vld::diagram::links::CollectedConnections collected(inner);
    CODComponentSet outer;
    collected.OuterOwners(outer);
    writeList(ar, outer, collected);
    writeList(ar, inner, collected);
}

// Reads one list as writeList wrote it: a count, then pairs of component and transform. The
// results go straight into the caller's containers, so that after an exception the caller can
// release what had been read up to then.
void CODController::readList(CArchive& ar, CODComponentSet& into, std::vector<std::unique_ptr<CObject>>& transforms) {
    DWORD count = 0;
    ar >> count;
    // An entry takes at least two object tags of two bytes: a count beyond what is left is a
    // damaged stream, found before anything grows.
    if (count > ar.BytesLeft() / 4) AfxThrowArchiveException(CArchiveException::endOfFile);
    
    for (DWORD i = 0; i < count; ++i) {
        auto* c = static_cast<CODComponent*>(ar.ReadObject(RUNTIME_CLASS(CODComponent)));
        if (!c) AfxThrowArchiveException(CArchiveException::genericException);
        // Reference and entry follow the reading at once. If a later step throws, clearSet in the
        // caller finds the component and gives it back.
        c->AddRef();
        into.Add(c);
        const std::size_t before = ar.GetPosition();
        CObject* o = ar.ReadObject(RUNTIME_CLASS(CODTransform));
        if (!o) AfxThrowArchiveException(CArchiveException::genericException);
        // Every entry's transform is an object of its own. A reference to one read before
        // (a tag of at most six bytes, where a new record takes more) may belong to a
        // component: taking it would delete it twice.
        if (ar.GetPosition() - before <= 6) AfxThrowArchiveException(CArchiveException::badIndex);
        // Claimed before it is handed to the owning list, so that a transform some component
        // already owns is refused and does not end up with two owners.
        CODLoadSession::ClaimExclusive(o);
        transforms.emplace_back(o);
    }
}

// Puts each copy where its original was seen. The original's parents are not part of the copy, so
// their combined transform is composed with the component's own. Both lists share the transforms
// vector and first is where this one begins: after two outer entries, the first inner one uses
// transforms[2].
void CODController::placeRead(const CODComponentSet& list, std::vector<std::unique_ptr<CObject>>& transforms,
                              std::size_t first) {
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CODComponent* c = list[i];
        const auto* t = static_cast<const CODTransform*>(transforms[first + std::size_t(i)].get());
        if (!t->IsIdentity()) {
            CODTransform own;
            c->GetTransform(own);
            c->SetTransform(t->Compose(own));
        }
        // The entry's transform may carry a component read in range out of it.
        vld::diagram::RequireGeometryInRange(*c);
        // Comes after the new transform and the range check, because the region depends on where
        // the component finally lies.
        c->ComputeRegion();
    }
}

// All or nothing: both lists are read into local sets, and the caller's sets receive them only
// once reading and placing have succeeded. After a failure the local references are released, the
// exception goes on and the caller's sets are as before. On success the references pass to the
// caller.
void CODController::ReadComponentLists(CArchive& ar, CODComponentSet& components, CODComponentSet& outer) {
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly);
    CODComponentSet readOuter, readInner;
    // Over both lists: a record may not take a transform or child another entry owns.
    CODLoadSession session;
    // The entries' transforms live until both lists are read: a later record may still name
    // one (and is refused).
    std::vector<std::unique_ptr<CObject>> transforms;
    try {
        readList(ar, readOuter, transforms);
        readList(ar, readInner, transforms);
        // Placing may replace objects the archive still knows (a label's transform): only
        // once nothing more is read can no later record name a freed one.
        placeRead(readOuter, transforms, 0);
        placeRead(readInner, transforms, std::size_t(readOuter.GetSize()));
    } catch (...) {
        clearSet(readOuter);
        clearSet(readInner);
        throw;
    }
    for (INT_PTR i = 0; i < readOuter.GetSize(); ++i) outer.Add(readOuter[i]);
    for (INT_PTR i = 0; i < readInner.GetSize(); ++i) components.Add(readInner[i]);
}

// ================================ command making ================================

CODCommand* CODController::submit(CODCommand* command, bool update) {
    endGestureForCommand();
    CODModel* m = GetODModel();
    if (!m || !m->Do(command)) {
        delete command;
        return nullptr;
    }
    if (update) OnModelUpdate(command);
    return command;
}

CODCommand* CODController::CreateInsertCommandForSet(const CODComponentSet& components, BOOL insertAll) {
    auto* c = new CODInsertCommand(GetODModel());
    c->SetComponents(components);
    c->SetInsertAll(insertAll);
    return submit(c, true);
}

CODCommand* CODController::CreateInsertCommand(CODComponent* component, BOOL insertAll) {
    auto* c = new CODInsertCommand(GetODModel());
    c->AddComponent(component);
    c->SetInsertAll(insertAll);
    return submit(c, true);
}

// Images purged for good are also taken out of the set given here, which is why the set is not
// const. If nothing is left, the answer is null although the images are gone, so null does not
// mean that nothing happened.
CODCommand* CODController::CreateDeleteCommand(CODComponentSet& components, BOOL purgeImages) {
    if (purgeImages) DeleteImagesPermanently(components);
    if (components.IsEmpty()) return nullptr;
    auto* c = new CODDeleteCommand(GetODModel());
    c->SetComponents(components);
    return submit(c, true);
}

namespace {

// Takes the component out of the command; answers whether the command is left without any.
bool purge(CODCommand* command, CODComponent* component) {
    if (command->HasComponent(component)) command->RemoveComponent(component);
    return command->GetComponents().IsEmpty();
}

// Empties the stack from the newest command down and keeps those that still have components.
// Popping C, B, A fills the list in that order, and pushing it from its end gives A, B, C, so the
// newest is on top again. Commands of another kind are kept untouched.
template <class Pop, class Push>
void purgeStack(CODComponent* component, Pop pop, Push push) {
    std::vector<CMvcCommand*> kept;
    while (CMvcCommand* c = pop()) {
        auto* od = dynamic_cast<CODCommand*>(c);
        if (od && purge(od, component)) delete c;
        else kept.push_back(c);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) push(*it);
}

}  // namespace

// Removes images beyond the reach of undo: first from the history in both directions, then from
// the model. Going backwards allows entries to be removed from the set on the way. Components that
// are not images stay in it for an ordinary delete command.
void CODController::DeleteImagesPermanently(CODComponentSet& components) {
    CODModel* m = GetODModel();
    if (!m) return;
    MvcTransactionModel* history = m->GetTransactionModel();
    for (INT_PTR i = components.GetSize() - 1; i >= 0; --i) {
        CODComponent* image = components[i];
        if (!IsImage(image)) continue;
        // The history, the model and the selection may hold the last references, and all three let
        // go of the image below. This one keeps it alive until the end of the pass.
        SmartPtr<CODComponent> hold(image);
        if (history) {
            purgeStack(image, [&] { return history->PopUndo(); }, [&](CMvcCommand* c) { history->PushUndo(c); });
            purgeStack(image, [&] { return history->PopRedo(); }, [&](CMvcCommand* c) { history->PushRedo(c); });
        }
        {
            // Executed directly and destroyed with the block, so the deletion does not enter the
            // history and cannot bring the image back.
            CODDeleteCommand direct(m);
            direct.AddComponent(image);
            direct.Execute();
        }
        CODComponentSet one;
        one.Add(image);
        RemoveFromSelection(one);
        components.RemoveAt(i);
        // Its picture's memory goes back at once.
        vld::diagram::links::FlushImageCache();
    }
}

CODCommand* CODController::CreateGroupCommand(const CODComponentSet& components) {
    CODComponent* group = CreateGroupContainer(components);
    if (!group) return nullptr;
    auto* c = new CODGroupCommand(GetODModel());
    c->SetGroupComponent(group);
    // The reference from CreateGroupContainer is given up as soon as the command has the group.
    // From here on the command answers for it, also when submit deletes the command after a
    // refusal.
    group->Release();
    c->SetComponents(components);
    return submit(c, true);
}

CODCommand* CODController::CreateUngroupCommand(const CODComponentSet& groups) {
    auto* c = new CODUngroupCommand(GetODModel());
    c->SetComponents(groups);
    return submit(c, true);
}

CODCommand* CODController::CreateOrderCommand(const CODComponentSet& components, int order) {
    auto* c = new CODOrderCommand(GetODModel(), order);
    c->SetComponents(components);
    return submit(c, true);
}

CODCommand* CODController::CreateMoveCommand(const CODComponentSet& components, int dx, int dy) {
    auto* c = new CODMoveCommand(GetODModel(), dx, dy);
    c->SetComponents(components);
    return submit(c, true);
}

CODCommand* CODController::CreateRotateCommand(const CODComponentSet& components, int angle) {
    auto* c = new CODRotateCommand(GetODModel(), angle);
    c->SetComponents(components);
    // The rotation gets the view's aspect factors when there is a view, so that it can allow for
    // axes scaled differently. Without one the command keeps its initial ratio.
    if (m_pOwner) {
        const CSize aspect = m_pOwner->GetAspectFactors();
        c->SetAspectRatio(aspect.cx, aspect.cy);
    }
    return submit(c, true);
}

CODCommand* CODController::CreateScaleCommand(const CODComponentSet& components, float sx, float sy, int handle) {
    auto* c = new CODScaleCommand(GetODModel(), sx, sy, handle);
    c->SetComponents(components);
    return submit(c, true);
}

CODCommand* CODController::CreateInsertVertexCommand(CODComponent* component, int index, POINT point) {
    auto* c = new CODInsertVertexCommand(GetODModel(), index, point.x, point.y);
    c->AddComponent(component);
    return submit(c, true);
}

CODCommand* CODController::CreateDeleteVertexCommand(CODComponent* component, int index) {
    auto* c = new CODDeleteVertexCommand(GetODModel(), index);
    c->AddComponent(component);
    return submit(c, true);
}

namespace {
// The decoration, or null after destroying an object that is none: the maker owns it.
CODEndpoint* takeEndpoint(CObject* object) {
    CODEndpoint* e = vld::diagram::links::AsEndpoint(object);
    if (!e) delete object;
    return e;
}
}  // namespace

// Link commands are submitted without the selection update, so drawing a link leaves the current
// selection and its handles as they were. The other two link makers do the same.
CODCommand* CODController::CreateLinkCommand(CODComponent* link, CODComponent* source, CODComponent* target) {
    auto* c = new CODLinkCommand(GetODModel());
    c->AddComponent(link);
    c->SetSourcePort(vld::diagram::links::AsPort(source));
    c->SetTargetPort(vld::diagram::links::AsPort(target));
    return submit(c, false);
}

CODCommand* CODController::CreateLinkCommandAt(CODComponent* link, const std::vector<POINT>& points,
                                               CODComponent* source, CODComponent* target) {
    auto* c = new CODLinkCommand(GetODModel());
    c->AddComponent(link);
    c->SetPoints(points);
    c->SetSourcePort(vld::diagram::links::AsPort(source));
    c->SetTargetPort(vld::diagram::links::AsPort(target));
    return submit(c, false);
}

// Adds no component of its own: the command gets the points, the ports and the end decorations.
// Both decorations pass into the command's hands, so the caller must not use or delete them after
// the call, whatever the answer is.
CODCommand* CODController::CreateLinkCommandFull(const std::vector<POINT>& points, CODComponent* source,
                                                 CODComponent* target, CObject* startEndpoint,
                                                 CObject* endEndpoint) {
    auto* c = new CODLinkCommand(GetODModel());
    c->SetPoints(points);
    c->SetSourcePort(vld::diagram::links::AsPort(source));
    c->SetTargetPort(vld::diagram::links::AsPort(target));
    c->SetStartEndpoint(takeEndpoint(startEndpoint));
    c->SetEndEndpoint(takeEndpoint(endEndpoint));
    return submit(c, false);
}

CODCommand* CODController::CreateMovePortCommand(CODComponent* port, int dx, int dy, CODComponent* target) {
    auto* c = new CODMovePortCommand(GetODModel(), dx, dy);
    c->AddComponent(port);
    c->SetTargetPort(vld::diagram::links::AsPort(target));
    return submit(c, true);
}

CODCommand* CODController::CreateMoveVertexCommand(CODComponent* component, int index, int dx, int dy) {
    auto* c = new CODMoveVertexCommand(GetODModel(), index, dx, dy);
    c->AddComponent(component);
    return submit(c, true);
}

CODCommand* CODController::CreateTextCommand(const CODComponentSet& components, const CString& text) {
    auto* c = new CODTextCommand(GetODModel(), text);
    c->SetComponents(components);
    if (m_pOwner) {
        // Text boxes are refitted with the view's mapping without its zoom.
        MvcViewport::DC dc(m_pOwner, FALSE);
        m_pOwner->PrepareDC(dc, FALSE);
        c->SetMapping(dc);
    }
    return submit(c, true);
}

CODCommand* CODController::CreateAlignCommand(const CODComponentSet& components, int mode) {
    auto* c = new CODAlignCommand(GetODModel(), mode);
    c->SetComponents(components);
    return submit(c, true);
}

// Sets just the horizontal pair of fields, and the vertical maker sets just the other pair. The
// untouched axis keeps the values the command was constructed with.
CODCommand* CODController::CreateSpacingCommandH(const CODComponentSet& components) {
    auto* c = new CODSpacingCommand(GetODModel());
    c->SetComponents(components);
    c->m_nHorzSpacing = 2;
    c->m_nHorzGap = 0;
    return submit(c, true);
}

CODCommand* CODController::CreateSpacingCommandV(const CODComponentSet& components) {
    auto* c = new CODSpacingCommand(GetODModel());
    c->SetComponents(components);
    c->m_nVertSpacing = 2;
    c->m_nVertGap = 0;
    return submit(c, true);
}

// The dimension that is not to be set is passed as -1: the height here, and the width in the
// method below. CreateSizeCommandBoth passes two real values instead.
CODCommand* CODController::CreateSizeCommandWidth(const CODComponentSet& components, int width) {
    auto* c = new CODSizeCommand(GetODModel(), width, -1);
    c->SetComponents(components);
    return submit(c, true);
}

CODCommand* CODController::CreateSizeCommandHeight(const CODComponentSet& components, int height) {
    auto* c = new CODSizeCommand(GetODModel(), -1, height);
    c->SetComponents(components);
    return submit(c, true);
}

CODCommand* CODController::CreateSizeCommandBoth(const CODComponentSet& components, SIZE size) {
    auto* c = new CODSizeCommand(GetODModel(), size.cx, size.cy);
    c->SetComponents(components);
    return submit(c, true);
}

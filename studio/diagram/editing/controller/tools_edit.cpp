// The controller's drags that change components already on the canvas: free rotation,
// resizing by a handle, moving one vertex, dragging a link's end to another port; and the
// in-place editing of texts.
#include <algorithm>
#include <cmath>

#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/global.h"
#include "vld/diagram/label.h"
#include "vld/diagram/link.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"

#include "handle_point.h"

namespace {

// The Start methods use this to ignore a move reported at the pressed pixel itself, so capture and
// tracker work wait until the pointer has really left it.
bool atPress(const CPoint& press, int x, int y) { return x == press.x && y == press.y; }

// The vertex in drawing coordinates.
POINT vertexAt(const CODComponent* c, int index) {
    // The transformed vertices come first, and the plain ones serve only when that list is empty.
    // An index outside the list gives (0, 0) instead of an error, so the callers need a valid
    // handle index to get a usable drag origin.
    std::vector<POINT> v;
    c->GetTransformedVertices(v);
    if (v.empty()) c->GetVertices(v);
    if (index >= 0 && index < static_cast<int>(v.size())) return v[static_cast<std::size_t>(index)];
    return POINT{0, 0};
}

// The Shift rule of the vertex drags: only the larger of the two offsets stays.
void keepLargerAxis(int& dx, int& dy) {
    // A tie keeps dy: the offsets (5, -5) become (0, -5), while (6, -5) become (6, 0).
    if (std::abs(dy) >= std::abs(dx)) dx = 0;
    else dy = 0;
}

// A null component, or one without edit properties, counts as editable.
bool readOnly(const CODComponent* c) {
    auto* edit = c ? dynamic_cast<CODEditProperties*>(c->FindPropertyById(OD_PROP_EDIT, TRUE)) : nullptr;
    return edit && edit->IsReadOnly();
}

// Null members are skipped. Each rectangle is normalized before it joins the union, because
// UnionRect does not work with swapped edges.
CRect unionOfBounds(const CODComponentSet& set) {
    CRect u;
    bool any = false;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i]) continue;
        CRect r = set[i]->GetBounds();
        r.NormalizeRect();
        if (!any) u = r;
        else u.UnionRect(u, r);
        any = true;
    }
    return u;
}

}  // namespace

// ================================ rotation ================================

void CODController::StartRotate(UINT flags, int x, int y) {
    if (atPress(m_pressPointDevice, x, y) || !m_pHitComponent) return;
    CaptureMouse();
    m_movingSet.RemoveAll();
    // The drag redraws only the tracker's set; m_movingSet is kept aside for the command that
    // FinishRotate makes.
    CollectRotatable(m_selection, m_movingSet);
    CloneIntoTracker(m_movingSet);
    // The centre is summed in 64 bits: a component's edges may lie far apart.
    m_rotationCentre = m_pHitComponent->GetBounds().CenterPoint();
    // The direction from the centre to the press point is the zero of the drag. DragRotate
    // subtracts it, so the selection turns by what the pointer travelled around the centre and
    // does not jump to the pointer's own direction.
    m_nStartAngle =
        CODGlobal::GetLineAngle(m_rotationCentre.x, m_rotationCentre.y, m_pressPointLogical.x, m_pressPointLogical.y);
    // DragRotate redraws only when the angle differs from m_nAngleDelta, so the picture for angle
    // 0 has to be put up here.
    m_nAngleDelta = 0;
    if (m_pOwner) m_pOwner->TrackerRotate(&m_setTracker, 0);
    SetCursorById(IDC_OD_ROTATING);
    m_nState = RotateDrag;
    DragRotate(flags, x, y);
}

void CODController::DragRotate(UINT flags, int x, int y) {
    const POINT p = toLogical(x, y);
    // Angles are in tenths of a degree. With the snap on, a turn of 370 becomes 300 and one of
    // -370 becomes -300.
    int angle = CODGlobal::GetLineAngle(m_rotationCentre.x, m_rotationCentre.y, p.x, p.y) - m_nStartAngle;
    // Whole steps of 15 degrees, truncated toward zero.
    if ((flags & MK_SHIFT) || (m_pOwner && m_pOwner->m_bAngleSnap)) angle = angle / 150 * 150;
    // The old tracker picture must be ended before the next one starts; an unchanged angle skips
    // both and saves a redraw.
    if (angle != m_nAngleDelta && m_pOwner) {
        m_pOwner->TrackerEnd(&m_setTracker);
        m_pOwner->TrackerRotate(&m_setTracker, angle);
    }
    m_nAngleDelta = angle;
}

// The release point is not read: the command gets the angle that the last DragRotate stored, snap
// included.
void CODController::FinishRotate(UINT, int, int) {
    if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
    ClearToolFeedback();
    ReleaseMouse();
    // What left the model during the drag is not turned; nothing left makes no command.
    keepThoseInModel(m_movingSet);
    if (!m_movingSet.IsEmpty()) CreateRotateCommand(m_movingSet, m_nAngleDelta);
    // The state goes back to RotateTool, not to Idle as after a resize, so the tool is ready for
    // another turn.
    m_nState = RotateTool;
    SetCursorByName("IDC_ARROW");
    m_movingSet.RemoveAll();
}

// ================================ resize ================================

void CODController::StartResize(UINT flags, int x, int y) {
    if (atPress(m_pressPointDevice, x, y) || !m_pHitComponent) return;
    CaptureMouse();
    // The pressed component alone decides this, and the answer then holds for the whole moving
    // set.
    m_bKeepAspect = !componentAllows(m_pHitComponent, 6);
    // The handle's own position replaces the press point as the origin of the drag. Factor 1 then
    // means that the pointer is exactly on the handle, wherever inside the handle the button went
    // down. It is clamped like the pointer in DragResize, so that the two compare.
    POINT anchor = m_pHitComponent->GetBoundsHandlePoint(m_nHandleIndex);
    clampPoint(anchor);
    m_pressPointLogical = anchor;
    // The device press point goes through logical units only so that clampPoint can act on it, and
    // is then converted back in place.
    POINT press = toLogical(m_pressPointDevice.x, m_pressPointDevice.y);
    clampPoint(press);
    LogicalToDevice(&press, 1);
    m_pressPointDevice = press;
    m_movingSet.RemoveAll();
    CollectScalable(m_selection, m_movingSet);
    CloneIntoTracker(m_movingSet);
    // The base size is the pressed component's, not the selection's, and stays fixed during the
    // drag. Each factor is therefore relative to the size at the start and does not build on the
    // step before.
    CRect b = m_pHitComponent->GetBounds();
    b.NormalizeRect();
    m_nBaseWidth = b.Width();
    m_nBaseHeight = b.Height();
    m_fScaleX = m_fScaleY = 1.0f;
    m_nAnchorHandle = 8;
    if (m_pOwner) m_pOwner->TrackerScale(&m_setTracker, 1.0f, 1.0f, 8);
    m_nState = ResizeDrag;
    DragResize(flags, x, y);
    // The first DragResize may already have ended the drag through FinishResize. Testing the state
    // again keeps the timer from being started for a drag that is over.
    if (m_nState == ResizeDrag && m_nAutoScrollMargin >= 1) StartAutoScrollTimer();
}

void CODController::DragResize(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    // Clamping comes after snapping, so the limits win when the nearest grid point lies beyond
    // them.
    snapPoint(p);
    clampPoint(p);
    const POINT a = m_pressPointLogical;
    const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
    // Floating point throughout: the factors are fractions, and a component without width
    // gives a factor that is not finite, replaced below.
    float w = static_cast<float>(m_nBaseWidth), h = static_cast<float>(m_nBaseHeight);
    // With Ctrl the scaling is about the centre, and the dragged edge makes only half of the
    // growth. Halving the base makes up for it: with width 100 and a move of 25, 25 / 50 + 1 is
    // 1.5, which adds 25 on either side.
    if (ctrl) w /= 2, h /= 2;
    const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y);
    const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
    float sx = 1, sy = 1;
    int anchor = 8;
    // The handle pressed, not the one last hovered: handles appearing under a still pointer
    // leave the hover test behind.
    const int handle = m_nHandleIndex;
    // Handles run around the box from the corner at the smallest x and y: even numbers are
    // corners, 1 and 5 change the height, 3 and 7 the width. The anchor is the opposite handle,
    // (handle + 4) % 8. With width 100 and handle 3 at x = 200, a pointer at 250 gives sx = 50 /
    // 100 + 1 = 1.5 about handle 7.
    switch (handle) {
        case 0: sx = (ax - px) / w + 1, sy = (ay - py) / h + 1, anchor = 4; break;
        case 1: sy = (ay - py) / h + 1, anchor = 5; break;
        case 2: sx = (px - ax) / w + 1, sy = (ay - py) / h + 1, anchor = 6; break;
        case 3: sx = (px - ax) / w + 1, anchor = 7; break;
        case 4: sx = (px - ax) / w + 1, sy = (py - ay) / h + 1, anchor = 0; break;
        case 5: sy = (py - ay) / h + 1, anchor = 1; break;
        case 6: sx = (ax - px) / w + 1, sy = (py - ay) / h + 1, anchor = 2; break;
        case 7: sx = (ax - px) / w + 1, anchor = 3; break;
        default: break;
    }
    // Both outcomes of a zero base end here: 5 / 0 is infinite and 0 / 0 is not a number. Factor 1
    // leaves that axis as it was.
    if (!std::isfinite(sx)) sx = 1;
    if (!std::isfinite(sy)) sy = 1;
    // A factor close to 0 would flatten the components, so the last stored one stands in while the
    // pointer crosses the anchor. Negative factors beyond this narrow band pass and mirror.
    if (sx > -0.001f && sx < 0.001f) sx = m_fScaleX;
    if (sy > -0.001f && sy < 0.001f) sy = m_fScaleY;
    if (ctrl) anchor = 8;
    // The larger magnitude wins and each factor keeps its own sign, so a mirrored axis stays
    // mirrored: -0.5 and 2 become -2 and 2.
    const auto equalize = [&] {
        if (std::fabs(sx) <= std::fabs(sy)) sx = std::copysign(std::fabs(sy), sx);
        else sy = std::copysign(std::fabs(sx), sy);
    };
    const bool corner = handle == 0 || handle == 2 || handle == 4 || handle == 6;
    if (shift && corner) equalize();
    // A side handle computes one factor and leaves the other at 1, so the computed one is copied
    // across. equalize() would not do here: when shrinking with sy = 0.5 the untouched sx = 1 is
    // larger and would undo the shrink.
    if (m_bKeepAspect) {
        if (handle == 1 || handle == 5) sx = std::copysign(std::fabs(sy), sx);
        else if (handle == 3 || handle == 7) sy = std::copysign(std::fabs(sx), sy);
        else equalize();
    }
    if (sx != m_fScaleX || sy != m_fScaleY || anchor != m_nAnchorHandle) {
        if (ctrl || m_bKeepAspect) {
            // Scaling about the centre or keeping the aspect may carry the selection off the
            // canvas: the drag ends with the last factors that fitted.
            const CRect u = unionOfBounds(m_selection);
            float hx = 0, hy = 0;
            vld::diagram::handles::Point(u, anchor, hx, hy);
            // An edge at distance d from the anchor point goes to distance d times the factor.
            // With edges at 0 and 100, the anchor at 50 and factor 1.5, they land at -25 and 125.
            const float l = hx + (static_cast<float>(u.left) - hx) * sx, r = hx + (static_cast<float>(u.right) - hx) * sx;
            const float t = hy + (static_cast<float>(u.top) - hy) * sy, b = hy + (static_cast<float>(u.bottom) - hy) * sy;
            if (CODModel* m = GetODModel()) {
                const CPoint o = m->GetCanvasOrigin();
                const CSize s = m->GetCanvasSize();
                // A negative factor swaps the edges, so min and max pick the outer ones.
                if (std::min(l, r) < static_cast<float>(o.x) || std::max(l, r) > static_cast<float>(o.x + s.cx) ||
                    std::min(t, b) < static_cast<float>(o.y) || std::max(t, b) > static_cast<float>(o.y + s.cy)) {
                    // The refused factors are still in locals only, so FinishResize makes its
                    // command from the members of the previous step. Returning at once keeps them
                    // from being stored and the tracker from being started again.
                    FinishResize(flags, x, y);
                    return;
                }
            }
        }
        if (m_pOwner) {
            m_pOwner->TrackerEnd(&m_setTracker);
            m_pOwner->TrackerScale(&m_setTracker, sx, sy, anchor);
        }
    }
    m_fScaleX = sx;
    m_fScaleY = sy;
    m_nAnchorHandle = anchor;
}

void CODController::FinishResize(UINT, int, int) {
    // DragResize also calls this while the button is still down, so the timer, the tracker and the
    // capture are all ended here and not left to the button's release.
    StopAutoScrollTimer();
    if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
    ClearToolFeedback();
    ReleaseMouse();
    keepThoseInModel(m_movingSet);
    if (!m_movingSet.IsEmpty()) CreateScaleCommand(m_movingSet, m_fScaleX, m_fScaleY, m_nAnchorHandle);
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
    m_movingSet.RemoveAll();
}

// ================================ vertex drag ================================

void CODController::StartVertexMove(UINT flags, int x, int y) {
    if (atPress(m_pressPointDevice, x, y) || !m_pHitComponent) return;
    CaptureMouse();
    m_movingSet.RemoveAll();
    // Only the pressed component takes part, whatever else is selected.
    m_movingSet.Add(m_pHitComponent);
    CloneIntoTracker(m_movingSet);
    m_dragOffset = CSize(0, 0);
    if (m_pOwner) m_pOwner->TrackerDragPoint(&m_setTracker, m_nHandleIndex, 0, 0);
    // Offsets are measured from the vertex, not from the press point, so the vertex lands on the
    // snapped pointer position. This has to be set before the first DragVertexMove.
    m_pressPointLogical = vertexAt(m_pHitComponent, m_nHandleIndex);
    m_nState = VertexDrag;
    DragVertexMove(flags, x, y);
}

void CODController::DragVertexMove(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    clampPoint(p);
    snapPoint(p);
    int dx = p.x - m_pressPointLogical.x, dy = p.y - m_pressPointLogical.y;
    if (flags & MK_SHIFT) keepLargerAxis(dx, dy);
    // Without a viewport there is no tracker to judge the offset, so it is kept as computed.
    if (!m_pOwner) {
        m_dragOffset = CSize(dx, dy);
        return;
    }
    m_pOwner->TrackerEnd(&m_setTracker);
    // Drawing is also the test: the answer tells which axis was refused. With (10, 4) stored and
    // (20, 0) asked for, OD_VERTEX_ZERO_HEIGHT leads to a second drawing at (20, 4), so the free
    // axis still follows the pointer.
    const int answer = m_pOwner->TrackerDragPoint(&m_setTracker, m_nHandleIndex, dx, dy);
    if (answer != OD_VERTEX_MOVED) {
        // A refused axis keeps its last accepted offset.
        if (answer == OD_VERTEX_ZERO_WIDTH || answer == OD_VERTEX_REFUSED) dx = m_dragOffset.cx;
        if (answer == OD_VERTEX_ZERO_HEIGHT || answer == OD_VERTEX_REFUSED) dy = m_dragOffset.cy;
        m_pOwner->TrackerEnd(&m_setTracker);
        m_pOwner->TrackerDragPoint(&m_setTracker, m_nHandleIndex, dx, dy);
    }
    m_dragOffset = CSize(dx, dy);
}

void CODController::FinishVertexMove(UINT, int, int) {
    ReleaseMouse();
    if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
    ClearToolFeedback();
    keepThoseInModel(m_movingSet);
    // The set held just m_pHitComponent; empty now means that it left the model during the drag,
    // and no command is made for it.
    if (!m_movingSet.IsEmpty())
        CreateMoveVertexCommand(m_pHitComponent, m_nHandleIndex, m_dragOffset.cx, m_dragOffset.cy);
    m_nState = Idle;
    m_movingSet.RemoveAll();
}

// ================================ link-end drag ================================

bool CODController::usablePort(CODPortComponent* port) {
    // Both ports have to agree, and a port never suits itself. Without m_pLinkEndPort no port is
    // usable, so that member must be set before a drag or a link step asks.
    return port && m_pLinkEndPort && port != m_pLinkEndPort && port->CanConnectTo(m_pLinkEndPort) &&
           m_pLinkEndPort->CanConnectTo(port);
}

CODPortComponent* CODController::portAt(POINT p) {
    return m_pOwner ? m_pOwner->FindPortAt(p.x, p.y, m_nPortTolerance) : nullptr;
}

void CODController::giveBackConnection() {
    // Puts back what StartPortMove took off. The member is cleared before the link is touched, and
    // the reference is given up last, so the connection stays valid throughout AttachConnection.
    if (!m_pDetachedConnection) return;
    CODConnection* c = m_pDetachedConnection;
    m_pDetachedConnection = nullptr;
    if (auto* link = dynamic_cast<CODLinkComponent*>(m_pHitComponent)) link->AttachConnection(c);
    c->Release();
}

void CODController::dropDetached() {
    // Gives up the held reference without attaching the connection again, unlike
    // giveBackConnection.
    if (!m_pDetachedConnection) return;
    CODConnection* c = m_pDetachedConnection;
    m_pDetachedConnection = nullptr;
    c->Release();
}

void CODController::StartPortMove(UINT flags, int x, int y) {
    auto* link = dynamic_cast<CODLinkComponent*>(m_pHitComponent);
    if (!link) return;
    // Handle 0 is the link's start, and any other index counts as its end. This is set before the
    // press-point test, so it stands even when no drag begins; FinishPortClick clears it.
    m_pLinkEndPort = m_nHandleIndex == 0 ? link->GetStartEndPort() : link->GetEndEndPort();
    if (atPress(m_pressPointDevice, x, y)) return;
    CaptureMouse();
    CODConnectionSet connections;
    link->GetPortConnections(m_pLinkEndPort, connections);
    if (!connections.IsEmpty()) {
        CODConnection* c = connections[0];
        // Our own reference keeps the connection alive once the link lets go of it, until
        // giveBackConnection or dropDetached. It is taken before an older held connection is
        // released, so it does no harm if both are the same object.
        c->AddRef();
        if (m_pDetachedConnection) m_pDetachedConnection->Release();
        m_pDetachedConnection = c;
        link->DetachConnection(c);
    }
    m_movingSet.RemoveAll();
    m_movingSet.Add(link);
    CloneIntoTracker(m_movingSet);
    m_dragOffset = CSize(0, 0);
    if (m_pOwner) m_pOwner->TrackerDragPoint(&m_setTracker, m_nHandleIndex, 0, 0);
    m_pressPointLogical = vertexAt(link, m_nHandleIndex);
    m_nState = PortMoveDrag;
    DragPortMove(flags, x, y);
}

void CODController::DragPortMove(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    CODPortComponent* port = portAt(p);
    // Over a usable port the end jumps to the port's location. Over an unusable one it follows the
    // pointer freely, and only where there is no port does the grid apply.
    if (usablePort(port)) {
        p = port->GetLocation();
        SetCursorById(IDC_OD_CONNECT);
    } else {
        SetCursorById(IDC_OD_MOVE_VERTEX);
        if (!port) snapPoint(p);
    }
    int dx = p.x - m_pressPointLogical.x, dy = p.y - m_pressPointLogical.y;
    if (flags & MK_SHIFT) keepLargerAxis(dx, dy);
    if (m_pOwner) {
        m_pOwner->TrackerEnd(&m_setTracker);
        m_pOwner->TrackerDragPoint(&m_setTracker, m_nHandleIndex, dx, dy);
    }
    m_dragOffset = CSize(dx, dy);
}

void CODController::FinishPortMove(UINT, int x, int y) {
    ReleaseMouse();
    if (m_pOwner) m_pOwner->TrackerEnd(&m_setTracker);
    ClearToolFeedback();
    // The old connection returns before the command is made, so CreateMovePortCommand finds the
    // link connected as it was before the drag.
    giveBackConnection();
    // The command decides what to connect: the port under the pointer goes as it is.
    CODPortComponent* target = portAt(toLogical(x, y));
    // Letting go over the link's own end port counts as no target.
    if (target == m_pLinkEndPort) target = nullptr;
    keepThoseInModel(m_movingSet);
    if (!m_movingSet.IsEmpty())
        CreateMovePortCommand(m_pLinkEndPort, m_dragOffset.cx, m_dragOffset.cy, target);
    m_nState = Idle;
    m_pLinkEndPort = nullptr;
    m_movingSet.RemoveAll();
}

void CODController::FinishPortClick(UINT flags, int x, int y) {
    // A press on a link's end that turned out to be a click: the port preparations are undone,
    // then it is handled like other clicks.
    giveBackConnection();
    m_pLinkEndPort = nullptr;
    FinishClick(flags, x, y);
}

// ================================ in-place text editing ================================

void CODController::BeginTextEdit(UINT flags, int x, int y) {
    if (!inDesignMode() || !m_pOwner) return;
    const POINT p = toLogical(x, y);
    CODComponent* hit = m_pOwner->HitTestComponent(p.x, p.y);
    CODModel* m = GetODModel();
    if (!hit || readOnly(hit) || (m && m->GetEditReadOnly())) return;
    CODTextComponent* text = nullptr;
    // A symbol is edited through its first label. One without labels gets a new one by a command
    // of its own, separate from the text command that EndTextEdit may make later.
    if (auto* symbol = dynamic_cast<CODSymbolComponent*>(hit)) {
        if (symbol->GetLabelCount() == 0) {
            CODLabelComponent* label = nullptr;
            {
                // Without the zoom, as a placed text (TextPlace).
                MvcViewport::DC dc(m_pOwner, FALSE);
                m_pOwner->PrepareDC(dc, FALSE);
                label = symbol->AddLabelText("Text", dc);
            }
            if (!label) return;
            ApplyViewportDefaults(label);
            CreateInsertCommand(label, FALSE);
            text = label;
        } else {
            text = symbol->GetLabel(0);
        }
    } else {
        text = dynamic_cast<CODTextComponent*>(hit);
    }
    // The first check looked at the component hit; a symbol's label can be read-only by itself, so
    // the text is checked too.
    if (!text || text->GetEditor() || readOnly(text)) return;
    if (text == m_pEditedText) return;
    // An edit still open on another text is committed before m_pEditedText is overwritten. The
    // reference taken next is released by EndTextEdit.
    EndTextEdit(flags, x, y);
    text->AddRef();
    m_pEditedText = text;
    if (text->CreateEditor(m_pOwner)) {
        colourEditor();
        if (m_pWindow) m_pWindow->UpdateWindow();
    }
}

BOOL CODController::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_NOTIFY) {
        const auto* head = reinterpret_cast<const NMHDR*>(lParam);
        // Other notifications stop here with 0 and do not reach the base class.
        if (!head || head->idFrom != OD_TEXTEDIT_ID || head->code != OD_TEXTEDIT_END) return 0;
        EndTextEdit(0, 0, 0);
        if (result) *result = 0;
        return 1;
    }
    // The window lost the mouse (a modal window opened, another window took it): what the
    // button began ends here.
    if (message == WM_CAPTURECHANGED) {
        CancelGesture();
        return 0;
    }
    if (message < WM_MOUSEFIRST || message > WM_MOUSELAST)
        return MvcController::OnWndMsg(message, wParam, lParam, result);
    // A move without the left button: its release went elsewhere, and the drag is over.
    if (message == WM_MOUSEMOVE && !(wParam & MK_LBUTTON)) CancelGesture();
    // Commands made while a mouse message is handled are the gesture's own.
    GestureCommands own(*this);
    // The guard above lasts until this call has returned, so it covers whatever the message sets
    // off.
    return MvcController::OnWndMsg(message, wParam, lParam, result);
}

void CODController::OnTextEditChange() {
    if (!m_pEditedText || !m_pOwner) return;
    {
        // The text lays itself out with the editor's text while the editor is open; the
        // model's text changes only through the command that ends the edit.
        MvcViewport::DC dc(m_pOwner, TRUE);
        m_pEditedText->AutoSize(0, dc);
    }
    CODComponentSet changed;
    changed.Add(m_pEditedText);
    if (auto* label = dynamic_cast<CODLabelComponent*>(m_pEditedText))
        if (label->GetOwner()) changed.Add(label->GetOwner());
    m_pOwner->InvalidateComponents(changed);
}

void CODController::EndTextEdit(UINT, int, int) {
    if (!m_pEditedText) return;
    // The member is cleared first, so a nested call, for instance from an end notification while
    // the editor is destroyed, returns at once. The smart pointer takes hold before the member's
    // reference is released and keeps the text alive to the end.
    CODTextComponent* text = m_pEditedText;
    m_pEditedText = nullptr;
    SmartPtr<CODTextComponent> hold(text);
    text->Release();
    CODComponentSet one;
    one.Add(text);
    if (m_pOwner) m_pOwner->InvalidateComponents(one);
    // This has to be read before DestroyEditor. If no editor could be created, the component's own
    // text is taken, which compares equal below and makes no command.
    const CString newText = text->GetEditor() ? text->GetEditorText() : text->GetText();
    text->DestroyEditor();
    if (CODModel* m = GetODModel()) {
        const CRect b = text->GetBounds();
        const CSize canvas = m->GetCanvasSize();
        // The canvas grows only in width, and only when the box passes its right edge: with origin
        // 0 and width 1000, a right edge at 1040 makes it 1040 wide.
        const LONG right = std::max(b.left, b.right) - m->GetCanvasOrigin().x;
        if (right > canvas.cx) m->SetCanvasSize(SIZE{right, canvas.cy});
    }
    // An edit that changed nothing is no change: no command, and the box is not refitted.
    if (newText != text->GetText()) CreateTextCommand(one, newText);
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
}

void CODController::RefreshTextEdit() {
    // The zoom methods call this after changing the scale, so that an open editor is brought in
    // line with it.
    if (m_pEditedText && m_pOwner) m_pEditedText->UpdateEditorStyle(m_pOwner);
}

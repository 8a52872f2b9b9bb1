// The controller's link, zoom and pan tools and Paste.
#include <algorithm>

#include "insert_rule.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/link.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/fwexcept.h"

// ================================ link ================================

void CODController::BeginLinkTool(CODComponent* link) {
    // A component that is not a link, or a link without ports, throws before any state changes, so
    // the tool in use stays as it was.
    auto* l = dynamic_cast<CODLinkComponent*>(link);
    if (!l || l->GetPortCount() < 1) AfxThrowInvalidArgException();
    // The new reference comes before dropPending, in case the link passed in is the pending one
    // already.
    l->AddRef();
    dropPending();
    m_pPendingComponent = l;
    ApplyViewportDefaults(l);
    m_nState = LinkTool;
    m_pStartPort = m_pEndPort = nullptr;
    // Until the first click usablePort judges ports for the link's start; LinkButtonDown then
    // switches this to the far end.
    m_pLinkEndPort = l->GetStartEndPort();
    m_toolPoints.clear();
    SetCursorById(IDC_OD_DRAW);
}

void CODController::LinkTrack(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    CODPortComponent* port = portAt(p);
    const bool onPort = usablePort(port);
    if (onPort) {
        p = port->GetLocation();
        SetCursorById(IDC_OD_CONNECT);
    } else {
        snapPoint(p);
        SetCursorById(IDC_OD_DRAW);
    }
    // Before the first port is clicked there is no line yet, and the move only changes the cursor.
    if (m_nState != LinkDrawing) return;
    // The old feedback comes off first, while m_toolPoints still holds the points it was drawn
    // with; ConstrainPair below may move the last bend.
    DrawPolylineFeedback(m_lastFeedbackPoint);
    if ((flags & MK_SHIFT) && !m_toolPoints.empty()) {
        // Over a port the last bend moves into line with it; elsewhere the pointer follows
        // the last vertex.
        if (onPort && m_toolPoints.size() >= 2) ConstrainPair(p, m_toolPoints.back());
        else ConstrainPair(m_toolPoints.back(), p);
    }
    // The feedback takes device coordinates, while m_toolPoints stays logical.
    LogicalToDevice(&p, 1);
    DrawPolylineFeedback(p);
}

void CODController::LinkButtonDown(UINT, int, int) {
    auto* link = dynamic_cast<CODLinkComponent*>(m_pPendingComponent);
    if (!link) return;
    CODPortComponent* port = portAt(m_pressPointLogical);
    // A press away from a usable port changes nothing, and the tool goes on waiting for a start.
    if (!usablePort(port)) return;
    m_pStartPort = port;
    const POINT at = port->GetLocation();
    // The line starts at the port's location, not at the pixel pressed, so it meets the port
    // exactly.
    m_toolPoints.assign(1, at);
    POINT device = at;
    LogicalToDevice(&device, 1);
    m_nState = LinkDrawing;
    DrawPolylineFeedback(device);
    // The start is connected at once, not by the final command, which is why LinkAbort has to
    // disconnect it. From here on m_pLinkEndPort is the other end.
    link->ConnectStart(port);
    m_pLinkEndPort = link->GetEndEndPort();
    CaptureMouse();
}

void CODController::LinkAddPoint(UINT flags, int x, int y) {
    POINT p = m_pressPointLogical;
    CODPortComponent* port = portAt(p);
    if (usablePort(port)) {
        m_pEndPort = port;
        const POINT at = port->GetLocation();
        // The last bend is lined up only when there are two points or more: a single point is the
        // start port's location and must stay.
        if ((flags & MK_SHIFT) && m_toolPoints.size() >= 2) ConstrainPair(at, m_toolPoints.back());
        m_toolPoints.push_back(at);
        LinkFinish(flags, x, y);
        return;
    }
    DrawPolylineFeedback(m_lastFeedbackPoint);
    snapPoint(p);
    if ((flags & MK_SHIFT) && !m_toolPoints.empty()) ConstrainPair(m_toolPoints.back(), p);
    m_toolPoints.push_back(p);
    LogicalToDevice(&p, 1);
    DrawPolylineFeedback(p);
}

void CODController::LinkFinish(UINT flags, int x, int y) {
    ReleaseMouse();
    // With only the start there is no line to make, so the link is given up.
    if (m_toolPoints.size() < 2) {
        LinkAbort(flags, x, y);
        return;
    }
    DrawPolylineFeedback(m_lastFeedbackPoint);
    CODComponent* link = m_pPendingComponent;
    // The reference held by the member passes to this method, which releases it once the command
    // is made.
    m_pPendingComponent = nullptr;
    const std::vector<POINT> points = std::move(m_toolPoints);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
    // link.
    m_toolPoints.clear();
    if (link) {
        // m_pEndPort is null unless LinkAddPoint ended the line on a usable port.
        CreateLinkCommandAt(link, points, m_pStartPort, m_pEndPort);
        CODComponentSet one;
        one.Add(link);
        if (m_pOwner) m_pOwner->InvalidateComponents(one);
        link->Release();
    }
    m_pStartPort = m_pEndPort = nullptr;
    m_pLinkEndPort = nullptr;
    armTool(Idle, 0);
}

void CODController::LinkAbort(UINT, int, int) {
    ReleaseMouse();
    if (!m_toolPoints.empty()) {
        DrawPolylineFeedback(m_lastFeedbackPoint);
        m_toolPoints.clear();
    }
    // This undoes the ConnectStart of LinkButtonDown and needs the pending link, so it comes
    // before dropPending.
    if (auto* l = dynamic_cast<CODLinkComponent*>(m_pPendingComponent)) l->DisconnectStart();
    m_pStartPort = m_pEndPort = nullptr;
    m_pLinkEndPort = nullptr;
    dropPending();
    armTool(Idle, 0);
}

// ================================ zoom ================================

void CODController::OnToolZoom() { armTool(ZoomTool, IDC_OD_ZOOM); }

// The press alone neither captures the mouse nor draws; ZoomStartBand does both.
void CODController::ZoomButtonDown(UINT, int, int) { m_nState = ZoomPending; }

void CODController::ZoomStartBand(UINT, int, int) {
    CaptureMouse();
    m_nState = ZoomBand;
    // An empty band at the press point gives the first ZoomDragBand something to take off.
    DrawBandFeedback(m_pressPointDevice);
    SetCursorById(IDC_OD_ZOOM_BAND);
}

void CODController::ZoomDragBand(UINT, int x, int y) {
    // The first call takes off the old band at its last corner, the second draws the new one.
    DrawBandFeedback(m_lastFeedbackPoint);
    DrawBandFeedback(POINT{x, y});
}

void CODController::ZoomAtPoint(UINT, int x, int y) {
    if (m_pOwner) m_pOwner->ZoomInAt(x, y);
    // The editor is restyled after the zoom and before the repaint, so both show the same scale.
    RefreshTextEdit();
    if (m_pWindow) m_pWindow->UpdateWindow();
    m_nState = ZoomTool;
}

void CODController::ZoomOutAtPoint(UINT, int x, int y) {
    if (m_pOwner) m_pOwner->ZoomOutAt(x, y);
    RefreshTextEdit();
    if (m_pWindow) m_pWindow->UpdateWindow();
    m_nState = ZoomTool;
}

void CODController::ZoomToBand(UINT, int x, int y) {
    ReleaseMouse();
    POINT corners[2] = {m_pressPointDevice, POINT{x, y}};
    DeviceToLogical(corners, 2);
    CRect band(corners[0], corners[1]);
    band.NormalizeRect();
    // The limit is in logical units and applies to either side: a band of 200 by 3 is taken as a
    // slip, which removes the band and leaves the zoom alone.
    if (band.Width() < 5 || band.Height() < 5) {
        DrawBandFeedback(m_lastFeedbackPoint);
    } else if (m_pOwner) {
        m_pOwner->ZoomToRect(band);
        RefreshTextEdit();
        if (m_pWindow) m_pWindow->UpdateWindow();
    }
    SetCursorById(IDC_OD_ZOOM);
    m_nState = ZoomTool;
}

// ================================ pan ================================

void CODController::OnToolPan() { armTool(PanTool, IDC_OD_PAN); }

void CODController::PanButtonDown(UINT, int, int) {
    m_nState = PanPending;
    SetCursorById(IDC_OD_PAN_GRAB);
    // While panning, this member holds the last pointer position in device units.
    m_lastFeedbackPoint = m_pressPointDevice;
    CaptureMouse();
}

void CODController::PanDrag(UINT, int x, int y) {
    // Both points are converted before the scroll, under the same origin. The position is kept in
    // device units because scrolling changes the logical coordinates of a pixel. At a scale of 1,
    // a move from 100 to 130 scrolls by -30, so the drawing follows the pointer.
    POINT pts[2] = {m_lastFeedbackPoint, POINT{x, y}};
    DeviceToLogical(pts, 2);
    if (m_pOwner) scrollView(pts[0].x - pts[1].x, pts[0].y - pts[1].y);
    if (m_pWindow) m_pWindow->UpdateWindow();
    m_nState = PanDragging;
    m_lastFeedbackPoint = CPoint(x, y);
}

void CODController::PanFinish(UINT, int, int) {
    ReleaseMouse();
    m_nState = PanTool;
    SetCursorById(IDC_OD_PAN);
}

// ================================ paste ================================

void CODController::OnEditPaste() {
    // An open edit window takes the paste itself.
    if (hasEditWindow()) return;
    // The update rule may be older than the model's state: a read-only model takes nothing.
    if (!vld::diagram::AcceptsInserts(GetODModel())) return;
    CODComponentSet set;
    // A damaged clipboard stream adds nothing: the paste goes on as for an empty clipboard.
    try {
        ReadClipboardComponents(&set);
    } catch (const CException&) {
        clearSet(set);
    }
    // Paste was offered for what the clipboard holds: none of it could be read here.
    if (set.IsEmpty() && m_pCommandHost)
        m_pCommandHost->ShowError(CString("Nothing on the clipboard can be pasted here."), ownerWindow());
    // The set and what each member carries along, once each; the carried ones held here.
    CODComponentSet work = set;
    CODComponentSet carried;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponentSet along;
        set[i]->GetAttachedComponents(along);
        for (INT_PTR j = 0; j < along.GetSize(); ++j) {
            CODComponent* c = along[j];
            bool seen = false;
            // The search covers components added earlier in this loop too. One attached to two
            // members would otherwise be listed twice and translated twice, ending at double the
            // distance.
            for (INT_PTR k = 0; k < work.GetSize() && !seen; ++k) seen = work[k] == c;
            if (seen) continue;
            c->AddRef();
            work.Add(c);
            carried.Add(c);
        }
    }
    if (!work.IsEmpty() && m_pOwner) {
        CRect u;
        bool any = false;
        for (INT_PTR i = 0; i < work.GetSize(); ++i) {
            CRect r = work[i]->GetBounds();
            r.NormalizeRect();
            if (!any) u = r;
            else u.UnionRect(u, r);
            any = true;
        }
        const CPoint insertion = m_pOwner->m_lastPressPoint;
        int dx = insertion.x - u.left, dy = insertion.y - u.top;
        // The copies go to the last press point, but a shift of at most 4 both ways would all but
        // hide them over their old place: (3, -2) becomes (5, 5), while (3, 10) stays.
        if (dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4) dx = dy = 5;
        // The offset is constrained before the first Translate, so that all components and the
        // union move by the same final amount.
        if (CODModel* m = GetODModel()) m->ConstrainOffset(nullptr, dx, dy, &u);
        for (INT_PTR i = 0; i < work.GetSize(); ++i) {
            work[i]->Translate(dx, dy);
            work[i]->ComputeRegion();
        }
        u.OffsetRect(dx, dy);
        const CPoint origin = m_pOwner->GetLogicalOrigin();
        const CSize visible = m_pOwner->GetLogicalSize();
        CPoint wanted = origin;
        // The view scrolls only right and down, and just far enough: with origin 0, a visible
        // width of 800 and a right edge at 900, wanted.x is 100.
        if (u.right > origin.x + visible.cx) wanted.x = u.right - visible.cx;
        if (u.bottom > origin.y + visible.cy) wanted.y = u.bottom - visible.cy;
        if (wanted != origin) {
            m_pOwner->ScrollBy(wanted.x - origin.x, wanted.y - origin.y);
            if (m_pWindow) m_pWindow->UpdateWindow();
        }
        CreateInsertCommandForSet(set, TRUE);
    }
    // Both sets are cleared only after the command has been made; the second clearing matches the
    // AddRef of the carried components.
    clearSet(set);
    clearSet(carried);
    // The press point moves on by a grid step, so that a repeated paste lands beside this one and
    // not on it.
    if (m_pOwner) m_pOwner->m_lastPressPoint = m_pOwner->m_lastPressPoint + gridStep();
}

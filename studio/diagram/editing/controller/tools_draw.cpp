// The controller's drawing and placing tools: line, polyline, polygon, polycurve, closed curve,
// rectangle, ellipse, text, image, port, place pending and size pending. Each draws rubber
// feedback while the pointer moves and inserts the new component through one command.
#include <cmath>
#include <string>

#include "vld/diagram/controller/commands.h"
#include "vld/diagram/controller/file_dialog.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/image.h"
#include "vld/diagram/line.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/msgbox.h"

// ================================ shared steps ================================

POINT CODController::toLogical(int x, int y) {
    POINT p{x, y};
    DeviceToLogical(&p, 1);
    return p;
}

// Leaves the point alone when there is no viewport or snapping is off.
void CODController::snapPoint(POINT& p) {
    if (m_pOwner && m_pOwner->m_bSnapToGrid) p = m_pOwner->SnapToGrid(p.x, p.y);
}

// The press point goes to the model as the reference for the clamp. Without a model the point is
// unchanged.
void CODController::clampPoint(POINT& p) {
    if (CODModel* m = GetODModel()) m->ClampPointsToCanvas(m_pressPointLogical, &p, 1);
}

// A cursor id of 0 selects the arrow.
void CODController::armTool(int state, UINT cursor) {
    m_nState = state;
    if (cursor) SetCursorById(cursor);
    else SetCursorByName("IDC_ARROW");
}

// Uses up the caller's reference, so the caller must not touch the component afterwards. A null
// component only returns the controller to Idle.
void CODController::finishNewComponent(CODComponent* component) {
    if (component) {
        ApplyViewportDefaults(component);
        CreateInsertCommand(component, TRUE);
        component->Release();
    }
    m_nState = Idle;
    SetCursorByName("IDC_ARROW");
}

// A spacing that cannot be converted, or is not finite, counts as 0, because casting such a float
// to LONG is undefined. Adding 0.5 before the truncation rounds to nearest: 9.6 becomes 10.
CSize CODController::gridStep() {
    float gx = 0, gy = 0;
    if (m_pOwner)
        if (CODRuler* ruler = m_pOwner->GetRuler()) {
            if (!ruler->ConvertToLogical(m_pOwner->m_gridSpacingX, gx, 0) || !std::isfinite(gx)) gx = 0;
            if (!ruler->ConvertToLogical(m_pOwner->m_gridSpacingY, gy, 1) || !std::isfinite(gy)) gy = 0;
        }
    return CSize(static_cast<LONG>(gx + 0.5f), static_cast<LONG>(gy + 0.5f));
}

// Centres first, then moves the component into the canvas, and snaps last, so the snap works from
// the position already corrected. The component must not be null.
void CODController::placeAt(CODComponent* component, POINT p, int handle) {
    component->CenterAt(p.x, p.y);
    KeepInsideCanvas(component);
    if (m_pOwner && m_pOwner->m_bSnapToGrid) SnapComponentToGrid(component, handle);
}

void CODController::dropPending() {
    if (m_pPendingComponent) {
        CODComponent* c = m_pPendingComponent;
        // The member is cleared before the release, so nothing that runs during it can find the
        // old pointer.
        m_pPendingComponent = nullptr;
        c->Release();
    }
}

// ================================ tool commands ================================

void CODController::OnToolSelect() { armTool(Idle, 0); }
void CODController::OnToolLine() { armTool(LineTool, IDC_OD_DRAW); }
void CODController::OnToolPolyline() { armTool(PolylineTool, IDC_OD_DRAW); }
void CODController::OnToolPolygon() { armTool(PolygonTool, IDC_OD_DRAW); }
void CODController::OnToolRectangle() { armTool(RectTool, IDC_OD_DRAW); }
void CODController::OnToolPolycurve() { armTool(PolycurveTool, IDC_OD_DRAW); }
void CODController::OnToolClosedCurve() { armTool(ClosedCurveTool, IDC_OD_DRAW); }
void CODController::OnToolEllipse() { armTool(EllipseTool, IDC_OD_DRAW); }
void CODController::OnToolText() { armTool(TextTool, IDC_OD_TEXT); }
void CODController::OnToolPort() { armTool(PortTool, IDC_OD_PORT); }

// Cancelling the dialog or failing to load returns before the pending component or the tool state
// is touched.
void CODController::OnToolImage() {
    if (!m_pFileDialog) return;
    CString path;
    if (!m_pFileDialog->AskOpenFile("bmp",
                                    "Bitmap Files (*.bmp;*.dib)|*.bmp;*.dib|Icon Files (*.ico)|*.ico|"
                                    "Enhanced Metafiles (*.emf)|*.emf|All Files (*.*)|*.*||",
                                    path))
        return;
    // Only the text after the last dot counts, in any case: "a.b.EMF" is a metafile. A name
    // without a dot is loaded as an image.
    const int dot = path.ReverseFind('.');
    const bool emf = dot >= 0 && path.Right(path.GetLength() - dot - 1).CompareNoCase("emf") == 0;
    CODComponent* loaded = nullptr;
    if (emf) {
        auto* meta = new CODMetafileComponent;
        meta->AddRef();
        // The 100 by 100 box is provisional. It is replaced below by the metafile's own frame when
        // a ruler can convert it, and stays otherwise.
        meta->Create(POINT{0, 0}, POINT{100, 100});
        if (meta->LoadMetafile(path.GetString())) {
            RECT frame{};
            if (m_pOwner && m_pOwner->GetRuler() && meta->GetFrameLogical(m_pOwner->GetRuler(), frame))
                if (meta->SetFrameRect(POINT{frame.left, frame.top}, POINT{frame.right, frame.bottom}))
                    meta->ComputeRegion();
            loaded = meta;
        } else {
            meta->Release();
        }
    } else {
        auto* image = new CODImageComponent;
        image->AddRef();
        if (image->Create(path.GetString())) loaded = image;
        else image->Release();
    }
    // A file that cannot be loaded leaves the tool as it was, and is said: nothing else shows
    // that the chosen file was not taken.
    if (!loaded) {
        const CString text(("The file " + std::string(path.GetString()) + " could not be read as a picture.").c_str());
        if (m_pCommandHost) m_pCommandHost->ShowError(text, ownerWindow());
        else vld::ui::messageBox(text.GetString(), "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        return;
    }
    // The previous pending component goes only now that a new one has loaded. The reference taken
    // at creation passes to m_pPendingComponent.
    dropPending();
    m_pPendingComponent = loaded;
    armTool(ImageTool, IDC_OD_IMAGE);
}

// ================================ line ================================

void CODController::LineButtonDown(UINT, int, int) { m_nState = LinePending; }

// The device point is computed again from the clamped and snapped logical point, so the rubber
// line starts where the finished line will.
void CODController::LineStartDrag(UINT, int, int) {
    clampPoint(m_pressPointLogical);
    snapPoint(m_pressPointLogical);
    m_pressPointDevice = m_pressPointLogical;
    LogicalToDevice(&m_pressPointDevice, 1);
    CaptureMouse();
    m_nState = LineDragging;
    DrawLineFeedback(m_pressPointDevice);
}

// The pointer goes to logical units for snapping and back to device units for drawing. The line at
// the last feedback point is drawn again to take it off before the new one appears.
void CODController::LineDrag(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    snapPoint(p);
    LogicalToDevice(&p, 1);
    DrawLineFeedback(m_lastFeedbackPoint);
    // Shift constrains the moving end against the press point in device units here, while
    // LineFinish does it in logical units.
    if (flags & MK_SHIFT) ConstrainPair(m_pressPointDevice, p);
    DrawLineFeedback(p);
}

// The end point is worked out afresh from the release position rather than taken from the
// feedback.
void CODController::LineFinish(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    clampPoint(p);
    ReleaseMouse();
    DrawLineFeedback(m_lastFeedbackPoint);
    if (flags & MK_SHIFT) ConstrainPair(m_pressPointLogical, p);
    snapPoint(p);
    auto* line = new CODLineComponent;
    line->AddRef();
    const POINT points[2] = {m_pressPointLogical, p};
    // When the line cannot be built, its only reference is dropped and the tool stays armed for
    // another try.
    if (!line->Create(points, 2)) {
        line->Release();
        m_nState = LineTool;
        return;
    }
    finishNewComponent(line);
}

void CODController::LineAbort(UINT, int, int) {
    ReleaseMouse();
    m_nState = LineTool;
}

// ================================ the multi-point tools ================================

namespace {

// Tool, pending and drawing states of the four multi-point tools.
int toolOf(int state) {
    // The states must stay contiguous, in groups of three that start with the tool state. An
    // offset of 5 from PolylineTool gives 5 / 3 * 3 = 3, the first state of the second group.
    // Other states come back unchanged.
    if (state >= CODController::PolylineTool && state <= CODController::ClosedCurveDrawing)
        return CODController::PolylineTool + (state - CODController::PolylineTool) / 3 * 3;
    return state;
}

}  // namespace

// Draws the polyline through the points and, once there are enough, the curve over it. A Bezier
// run takes one start point and three more per segment, so k is the number of complete segments
// among the placed points and the pointer.
void CODController::drawCurveFeedback(POINT devicePoint) {
    DrawPolylineFeedback(devicePoint);
    const std::size_t n = m_toolPoints.size() + 1;
    const std::size_t k = (n - 1) / 3;
    // Fewer than four points make no segment, and the polyline alone is shown.
    if (k == 0) return;
    std::vector<POINT> pts = m_toolPoints;
    // Only the placed points need converting; the pointer is added after, since it is already in
    // device units.
    LogicalToDevice(pts);
    pts.push_back(devicePoint);
    // Leftover points are cut off: five placed points and the pointer are six, k is 1, and the
    // curve uses the first four.
    pts.resize(3 * k + 1);
    if (!m_pWindow || !m_pOwner) return;
    CDC* dc = m_pWindow->GetDC();
    if (!dc) return;
    CRect bounds = m_pOwner->GetBounds();
    dc->SelectClipRect(&bounds);
    // With this mode a second identical drawing restores the pixels, which is how the callers
    // erase the curve.
    const int oldRop = dc->SetROP2(R2_NOTXORPEN);
    const CPen old = dc->SelectObject(CPen(PS_DOT, 0, 0));
    dc->SelectStockObject(NULL_BRUSH);
    dc->PolyBezier(pts.data(), static_cast<int>(pts.size()));
    dc->SelectObject(old);
    dc->SetROP2(oldRop);
    m_pWindow->ReleaseDC(dc);
}

namespace {

// The rubber shape of a multi-point state.
void drawShape(CODController* c, int state, POINT p, void (CODController::*curve)(POINT)) {
    // The curve feedback arrives as a member pointer formed inside a controller method, so this
    // free function needs no access to that member itself.
    const int tool = toolOf(state);
    if (tool == CODController::PolygonTool) c->DrawPolygonFeedback(p);
    else if (tool == CODController::PolylineTool) c->DrawPolylineFeedback(p);
    else (c->*curve)(p);
}

}  // namespace

// Takes the stored press point, so that must be set before the call; the coordinates passed in are
// not used. The point becomes the first vertex and also serves as the first pointer position.
void CODController::multiButtonDown(int, int, int pending) {
    POINT p = m_pressPointLogical;
    snapPoint(p);
    m_toolPoints.clear();
    m_toolPoints.push_back(p);
    m_nState = pending;
    LogicalToDevice(&p, 1);
    drawShape(this, m_nState, p, &CODController::drawCurveFeedback);
}

// Only the press point and the state change here. The first vertex in m_toolPoints is left to
// multiTrack, which clamps it.
void CODController::multiStartDrag(int drawing, bool clamp) {
    CaptureMouse();
    if (clamp) clampPoint(m_pressPointLogical);
    snapPoint(m_pressPointLogical);
    m_pressPointDevice = m_pressPointLogical;
    LogicalToDevice(&m_pressPointDevice, 1);
    // The shape drawn at the press stays; the drag takes it from there.
    m_nState = drawing;
}

void CODController::multiTrack(UINT flags, int x, int y, bool add) {
    // The old shape has to be drawn again before m_toolPoints changes. It is built from those
    // points, so clamping or adding a vertex first would draw a different shape and leave traces.
    drawShape(this, m_nState, m_lastFeedbackPoint, &CODController::drawCurveFeedback);
    POINT p = toLogical(x, y);
    snapPoint(p);
    if (!m_toolPoints.empty()) {
        // The newest vertex is clamped before it serves as the anchor for the Shift constraint.
        clampPoint(m_toolPoints.back());
        if (flags & MK_SHIFT) ConstrainPair(m_toolPoints.back(), p);
    }
    // Clamped after the constraint, which may have moved the point off the canvas.
    clampPoint(p);
    // The added vertex is also the pointer position of the shape drawn next, so the two coincide
    // until the pointer moves.
    if (add) m_toolPoints.push_back(p);
    LogicalToDevice(&p, 1);
    drawShape(this, m_nState, p, &CODController::drawCurveFeedback);
}

void CODController::multiAbort(int toolState) {
    ReleaseMouse();
    // In the plain tool state no shape is on screen, and drawing one would leave it there. The
    // points are cleared only afterwards because the shape needs them.
    if (m_nState != toolState) drawShape(this, m_nState, m_lastFeedbackPoint, &CODController::drawCurveFeedback);
    m_toolPoints.clear();
    m_nState = toolState;
}

// Too few vertices returns false with the shape still drawn, since the caller then aborts and
// multiAbort erases it. On success it is erased here, so it is erased once either way. The release
// position is not added; only vertices placed earlier count.
bool CODController::multiFinish(std::size_t minimum) {
    ReleaseMouse();
    if (m_toolPoints.size() < minimum) return false;
    drawShape(this, m_nState, m_lastFeedbackPoint, &CODController::drawCurveFeedback);
    return true;
}

namespace {

// The result carries one reference, which finishNewComponent later releases. On failure the shape
// is released and null comes back.
template <class Shape>
CODComponent* buildFromPoints(const std::vector<POINT>& points) {
    auto* c = new Shape;
    c->AddRef();
    if (!c->Create(points)) {
        c->Release();
        return nullptr;
    }
    return c;
}

}  // namespace

// A shape that could not be built from the points inserts nothing; the tool stays armed.
#define OD_MULTI_TOOL(Name, Tool, Pending, Drawing, Shape, Minimum, Clamp)                   \
    void CODController::Name##ButtonDown(UINT, int x, int y) { multiButtonDown(x, y, Pending); } \
    void CODController::Name##StartDrag(UINT, int, int) { multiStartDrag(Drawing, Clamp); }   \
    void CODController::Name##AddVertex(UINT flags, int x, int y) { multiTrack(flags, x, y, true); } \
    void CODController::Name##Drag(UINT flags, int x, int y) { multiTrack(flags, x, y, false); } \
    void CODController::Name##Abort(UINT, int, int) { multiAbort(Tool); }                      \
    void CODController::Name##Finish(UINT flags, int x, int y) {                               \
        if (!multiFinish(Minimum)) {                                                           \
            Name##Abort(flags, x, y);                                                          \
            return;                                                                            \
        }                                                                                      \
        CODComponent* c = buildFromPoints<Shape>(m_toolPoints);                                \
        m_toolPoints.clear();                                                                  \
        if (!c) {                                                                              \
            m_nState = Tool;                                                                   \
            return;                                                                            \
        }                                                                                      \
        finishNewComponent(c);                                                                 \
    }

// The number is the least count of placed vertices, so a polygon with two is aborted. The last
// argument says whether the press point is clamped when the drag starts; the curve tools pass
// false, though multiTrack still clamps their vertices.
OD_MULTI_TOOL(Polyline, PolylineTool, PolylinePending, PolylineDrawing, CODLineComponent, 2, true)
OD_MULTI_TOOL(Polygon, PolygonTool, PolygonPending, PolygonDrawing, CODPolygonComponent, 3, true)
OD_MULTI_TOOL(Polycurve, PolycurveTool, PolycurvePending, PolycurveDrawing, CODCurveComponent, 2, false)
OD_MULTI_TOOL(ClosedCurve, ClosedCurveTool, ClosedCurvePending, ClosedCurveDrawing, CODClosedCurveComponent, 2,
              false)

#undef OD_MULTI_TOOL

// ================================ rectangle, ellipse ================================

void CODController::boxStartDrag(int dragState) {
    // Starts the drag for the rectangle, the ellipse and the sizing of a pending component.
    CaptureMouse();
    snapPoint(m_pressPointLogical);
    clampPoint(m_pressPointLogical);
    m_pressPointDevice = m_pressPointLogical;
    LogicalToDevice(&m_pressPointDevice, 1);
    // boxDrag and boxFinish choose between ellipse and band by this state, so it must be set
    // before either runs.
    m_nState = dragState;
    if (dragState == EllipseDragging) DrawEllipseFeedback(m_pressPointDevice);
    else DrawBandFeedback(m_pressPointDevice);
}

// The old outline is redrawn at the last feedback point, in the shape the state selects, before
// the new one is drawn.
void CODController::boxDrag(UINT flags, int x, int y) {
    POINT p = toLogical(x, y);
    snapPoint(p);
    LogicalToDevice(&p, 1);
    const bool ellipse = m_nState == EllipseDragging;
    if (ellipse) DrawEllipseFeedback(m_lastFeedbackPoint);
    else DrawBandFeedback(m_lastFeedbackPoint);
    if (flags & MK_SHIFT) ConstrainToDiagonal(p);
    if (ellipse) DrawEllipseFeedback(p);
    else DrawBandFeedback(p);
}

// Must run while the drag state is still set, because that state tells which outline to erase.
CRect CODController::boxFinish(UINT flags, int x, int y, POINT* end) {
    ReleaseMouse();
    if (m_nState == EllipseDragging) DrawEllipseFeedback(m_lastFeedbackPoint);
    else DrawBandFeedback(m_lastFeedbackPoint);
    POINT p{x, y};
    // The diagonal constraint works on device coordinates, as in boxDrag, so it comes before the
    // conversion.
    if (flags & MK_SHIFT) ConstrainToDiagonal(p);
    DeviceToLogical(&p, 1);
    snapPoint(p);
    // The clamp comes after the snap, so a grid point beyond the canvas does not win.
    clampPoint(p);
    // The release point is handed out before normalizing, which loses track of the corner the drag
    // ended on.
    if (end) *end = p;
    CRect r(m_pressPointLogical, p);
    // A drag up and to the left is turned round: from (50, 40) to (10, 20) gives left 10, top 20,
    // right 50, bottom 40.
    r.NormalizeRect();
    return r;
}

void CODController::RectangleButtonDown(UINT, int, int) { m_nState = RectPending; }
void CODController::RectangleStartDrag(UINT, int, int) { boxStartDrag(RectDrag); }
void CODController::RectangleDrag(UINT flags, int x, int y) { boxDrag(flags, x, y); }

void CODController::RectangleFinish(UINT flags, int x, int y) {
    const CRect r = boxFinish(flags, x, y);
    auto* rect = new CODRectComponent;
    rect->AddRef();
    // On failure the tool is armed again with its drawing cursor, and nothing is inserted.
    if (!rect->Create(r.left, r.top, r.right, r.bottom)) {
        rect->Release();
        armTool(RectTool, IDC_OD_DRAW);
        return;
    }
    finishNewComponent(rect);
}

void CODController::RectangleAbort(UINT, int, int) {
    ReleaseMouse();
    m_nState = RectTool;
    SetCursorByName("IDC_ARROW");
}

void CODController::EllipseButtonDown(UINT, int, int) { m_nState = EllipsePending; }
void CODController::EllipseStartDrag(UINT, int, int) { boxStartDrag(EllipseDragging); }
void CODController::EllipseDrag(UINT flags, int x, int y) { boxDrag(flags, x, y); }

// The caller owns the one reference of the result; null means the ellipse could not be created.
CODComponent* CODController::CreateEllipseComponent(const RECT& r) {
    auto* e = new CODEllipseComponent;
    e->AddRef();
    if (!e->Create(r.left, r.top, r.right, r.bottom)) {
        e->Release();
        return nullptr;
    }
    return e;
}

void CODController::EllipseFinish(UINT flags, int x, int y) {
    const CRect r = boxFinish(flags, x, y);
    CODComponent* e = CreateEllipseComponent(r);
    if (!e) {
        armTool(EllipseTool, IDC_OD_DRAW);
        return;
    }
    finishNewComponent(e);
}

void CODController::EllipseAbort(UINT, int, int) {
    ReleaseMouse();
    m_nState = EllipseTool;
    SetCursorByName("IDC_ARROW");
}

// ================================ text, image, port ================================

void CODController::TextPlace(UINT, int x, int y) {
    auto* text = new CODTextComponent;
    text->AddRef();
    // The defaults go in before the text is measured, so CreateAt works with them. That is also
    // why the text is inserted directly and not through finishNewComponent, which would apply them
    // again afterwards.
    ApplyViewportDefaults(text);
    const POINT p = toLogical(x, y);
    {
        // Measured without the zoom, as the text command refits: a new text's font and box in
        // model units do not depend on the zoom it was placed at.
        MvcViewport::DC dc(m_pOwner, FALSE);
        if (m_pOwner) m_pOwner->PrepareDC(dc, FALSE);
        text->CreateAt(p.x, p.y, dc);
    }
    // The click position is the centre of the finished box, which is known only once the text has
    // been measured.
    text->CenterAt(p.x, p.y);
    KeepInsideCanvas(text);
    if (m_pOwner && m_pOwner->m_bSnapToGrid) SnapComponentToGrid(text, 0);
    CreateInsertCommand(text, TRUE);
    text->Release();
    armTool(Idle, 0);
}

void CODController::TextToolExit(UINT, int, int) {
    ReleaseMouse();
    armTool(Idle, 0);
}

void CODController::ImagePlace(UINT, int x, int y) {
    CODComponent* c = m_pPendingComponent;
    // The pending pointer is cleared first, and its reference moves on to finishNewComponent, so a
    // later dropPending cannot release it again.
    m_pPendingComponent = nullptr;
    if (c) {
        placeAt(c, toLogical(x, y), 0);
        finishNewComponent(c);
    }
    // Also ends the tool when no component was pending.
    armTool(Idle, 0);
}

void CODController::ImageToolExit(UINT, int, int) {
    ReleaseMouse();
    // Leaving the tool without placing gives up the loaded image.
    dropPending();
    armTool(Idle, 0);
}

void CODController::PortPlace(UINT, int x, int y) {
    const POINT p = toLogical(x, y);
    auto* port = new CODCirclePort;
    port->AddRef();
    port->Create(p.x, p.y, CODCirclePort::kDefaultRadius);
    // The port is moved inside the canvas before it is snapped, the same order as in placeAt.
    KeepInsideCanvas(port);
    if (m_pOwner && m_pOwner->m_bSnapToGrid) SnapComponentToGrid(port, 8);
    finishNewComponent(port);
}

void CODController::PortToolExit(UINT, int, int) {
    ReleaseMouse();
    armTool(Idle, 0);
}

// ================================ place and size pending ================================

void CODController::BeginPlacePending(CODComponent* component) {
    // A refused call takes no reference and leaves the current tool and pending component alone.
    if (!component || !inDesignMode()) return;
    // The new reference comes before the old one is dropped. If the same component is already
    // pending, the reverse order could destroy it.
    component->AddRef();
    dropPending();
    m_pPendingComponent = component;
    ApplyViewportDefaults(component);
    armTool(PlacePending, IDC_OD_PLACE);
}

void CODController::BeginSizePending(CODComponent* component) {
    // The checks are repeated because BeginPlacePending gives no result: without them a refused
    // call would still switch the state below.
    if (!component || !inDesignMode()) return;
    BeginPlacePending(component);
    // Replaces the PlacePending state just set; the placing cursor stays.
    m_nState = SizePendingTool;
}

void CODController::PlacePendingComponent(UINT, int x, int y) {
    CODComponent* c = m_pPendingComponent;
    m_pPendingComponent = nullptr;
    if (c) {
        placeAt(c, toLogical(x, y), 0);
        // The stored point lies one grid step past the placed corner: a corner at (40, 40) with a
        // step of 10 stores (50, 50).
        if (m_pOwner) m_pOwner->m_lastPressPoint = c->GetBounds().TopLeft() + gridStep();
        // Inserted directly, since BeginPlacePending has already applied the viewport defaults.
        // The release then gives up the reference taken there.
        CreateInsertCommand(c, TRUE);
        c->Release();
    }
    armTool(Idle, 0);
}

void CODController::SizePendingButtonDown(UINT, int, int) { m_nState = SizePendingPending; }
// This state is not the ellipse one, so the shared box steps show a band.
void CODController::SizePendingStartDrag(UINT, int, int) { boxStartDrag(SizePendingDragging); }
void CODController::SizePendingDrag(UINT flags, int x, int y) { boxDrag(flags, x, y); }

void CODController::SizePendingFinish(UINT flags, int x, int y) {
    POINT end{};
    // The release point is fetched as well, because it becomes the centre when the rectangle turns
    // out empty.
    const CRect r = boxFinish(flags, x, y, &end);
    CODComponent* c = m_pPendingComponent;
    m_pPendingComponent = nullptr;
    if (c) {
        // An empty rectangle places the component at its own size.
        if (r.Width() == 0 || r.Height() == 0) placeAt(c, end, 0);
        else c->FitToRect(r);
        // Read after placing or fitting, so it follows the component's final bounds.
        if (m_pOwner) m_pOwner->m_lastPressPoint = c->GetBounds().TopLeft() + gridStep();
        CreateInsertCommand(c, TRUE);
        c->Release();
    }
    armTool(Idle, 0);
}

// Unlike the rectangle and ellipse aborts this goes back to Idle, since the component to be sized
// is released and nothing remains to draw.
void CODController::SizePendingAbort(UINT, int, int) {
    ReleaseMouse();
    dropPending();
    armTool(Idle, 0);
}

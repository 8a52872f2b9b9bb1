/*
 * Implements polygon, ellipse, open curve and closed curve components on top of a shared point
 * component. Vertices are turned into drawing points, from which the curved shapes build their
 * region and draw. For a metafile those shapes draw the outlines in m_rgn instead, so the region
 * must be built before OnDraw. An ellipse stores just its box in vertices 0 to 3 and works out its
 * 13 Bezier control points when they are needed. Each record starts with a schema number, followed
 * by the base class's data, and must be read in that order.
 */
#include "vld/diagram/shapes.h"

#include <cmath>

#include "vld/diagram/global.h"
#include "vld/diagram/resource.h"

// In MFC, VERSIONABLE_SCHEMA lets the archive load objects saved under another schema number
// instead of throwing. The classes also write a number of their own, and the ellipse chooses its
// record layout by that one.
IMPLEMENT_SERIAL(CODPolygonComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODEllipseComponent, CODPointComponent, VERSIONABLE_SCHEMA | 2)
IMPLEMENT_SERIAL(CODCurveComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODClosedCurveComponent, CODCurveComponent, VERSIONABLE_SCHEMA | 1)

namespace {

bool isMetafile(const CDC* dc) { return dc->GetDeviceCaps(TECHNOLOGY) == DT_METAFILE; }

// A metafile receives the flattened outline; screens and printers the curve itself.
void drawRegionPolygons(CDC* dc, const CODRgn& rgn) {
    for (int i = 0; i < rgn.GetPolygonCount(); ++i) {
        const CODPolygonRgn& p = rgn.GetPolygon(i);
        if (p.GetCount() > 0) dc->Polygon(p.GetPoints().data(), p.GetCount());
    }
}

void readSchema(CArchive& ar, DWORD& schema) { ar >> schema; }

}  // namespace

// ================================= polygon =================================

BOOL CODPolygonComponent::Create(const POINT* points, int count) {
    SetVertices(points, count);
    SetProperty(CODLineProperties(OD_PROP_LINE));
    SetProperty(CODFillProperties(OD_PROP_FILL));
    return FinishCreate(IDS_OD_POLYGON);
}

void CODPolygonComponent::OnDraw(CDC* dc) {
    if (!m_drawPoints.empty()) dc->Polygon(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
    CODComponent::OnDraw(dc);
}

void CODPolygonComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) ar << static_cast<DWORD>(1);
    else {
        DWORD schema;
        // Read to keep the stream in step; the value decides nothing here.
        readSchema(ar, schema);
    }
    CODPointComponent::Serialize(ar);
}

// ================================= ellipse =================================

std::array<CODEllipseComponent::PointF, CODEllipseComponent::kVertexCount>
CODEllipseComponent::ComputeBezierPoints(const RECT& box) {
    // The side is formed in double, as right - left of a box spanning the whole 32-bit range would
    // overflow a LONG.
    const float rx = static_cast<float>(static_cast<double>(box.right) - box.left) * 0.5f;
    const float ry = static_cast<float>(static_cast<double>(box.bottom) - box.top) * 0.5f;
    const float cx = static_cast<float>(box.left) + rx, cy = static_cast<float>(box.top) + ry;
    const float s = std::sqrt(2.0f);
    // The curve is four cubic segments that share end points, 4 * 3 + 1 = 13 points, joined on the
    // diagonals. k1 puts the middle of each segment on the box edge: (2 / s + 6 * k1) / 8 = 1. k2
    // gives neighbouring segments the same direction where they join. For a box of 200 by 100 at
    // the origin the first point is about (170.7, 85.4), and the first segment's middle is (200,
    // 50).
    const float k1 = (8.0f - s) / 6.0f, k2 = (7.0f * s - 8.0f) / 6.0f;
    return {{{cx + rx / s, cy + ry / s},
             {cx + rx * k1, cy + ry * k2},
             {cx + rx * k1, cy - ry * k2},
             {cx + rx / s, cy - ry / s},
             {cx + rx * k2, cy - ry * k1},
             {cx - rx * k2, cy - ry * k1},
             {cx - rx / s, cy - ry / s},
             {cx - rx * k1, cy - ry * k2},
             {cx - rx * k1, cy + ry * k2},
             {cx - rx / s, cy + ry / s},
             {cx - rx * k2, cy + ry * k1},
             {cx + rx * k2, cy + ry * k1},
             {cx + rx / s, cy + ry / s}}};
}

// Vertices 0 and 2 are opposite corners, returned as stored: left may be greater than right once
// an edge has been dragged across the other.
CRect CODEllipseComponent::GetBox() const {
    if (GetVertexCount() < 4) return CRect();
    return CRect(m_vertices[0].x, m_vertices[0].y, m_vertices[2].x, m_vertices[2].y);
}

// Sets the corners in order round the box, which GetBox depends on; the other vertices are there
// only to make up the count.
void CODEllipseComponent::setBox(LONG left, LONG top, LONG right, LONG bottom) {
    if (GetVertexCount() != kVertexCount) SetVertexCount(kVertexCount);
    m_vertices[0] = {left, top};
    m_vertices[1] = {right, top};
    m_vertices[2] = {right, bottom};
    m_vertices[3] = {left, bottom};
}

BOOL CODEllipseComponent::Create(LONG left, LONG top, LONG right, LONG bottom) {
    SetVertexCount(kVertexCount);
    setBox(left, top, right, bottom);
    SetProperty(CODLineProperties(OD_PROP_LINE));
    SetProperty(CODFillProperties(OD_PROP_FILL));
    const BOOL ok = FinishCreate(IDS_OD_ELLIPSE);
    PrepareBezierDrawPoints();
    return ok;
}

void CODEllipseComponent::PrepareBezierDrawPoints() {
    if (GetVertexCount() < 4) return;
    const auto pts = ComputeBezierPoints(GetBox());
    // Uses whatever transform is on top of this thread's stack at the time of the call, so the
    // points hold only for that transform.
    const CODTransform& top = GetThreadTransformStack().Top();
    m_drawPoints.resize(kVertexCount);
    for (int i = 0; i < kVertexCount; ++i) {
        float x = pts[static_cast<std::size_t>(i)].x, y = pts[static_cast<std::size_t>(i)].y;
        // Transformed as floats and rounded once at the end; rounding first would let a scaling
        // transform enlarge the error.
        top.TransformPointF(x, y);
        m_drawPoints[static_cast<std::size_t>(i)] = POINT{RoundToInt(x), RoundToInt(y)};
    }
}

void CODEllipseComponent::GetVertices(std::vector<POINT>& out, BOOL model) const {
    if (!model) {
        CODPointComponent::GetVertices(out, FALSE);
        return;
    }
    out.clear();
    const CRect b = GetBox();
    // The sum of two coordinates may not fit in 32 bits, so it is formed in 64.
    const LONG mx = static_cast<LONG>((static_cast<long long>(b.left) + b.right) / 2);
    const LONG my = static_cast<LONG>((static_cast<long long>(b.top) + b.bottom) / 2);
    POINT mids[4] = {{mx, b.top}, {b.right, my}, {mx, b.bottom}, {b.left, my}};
    // The middles are found in the upright box and then transformed, so on a rotated ellipse they
    // still sit on its own edges.
    if (const CODTransform* t = GetTransformObject()) t->TransformPoints(mids, 4);
    out.assign(mids, mids + 4);
}

// The editor drags vertex handles by these indexes, and MoveVertexBy takes 0 to 3 as the top,
// right, bottom and left edges: the handles must stand on those edges.
void CODEllipseComponent::GetTransformedVertices(std::vector<POINT>& out) const {
    if (GetVertexCount() >= 4) {
        std::vector<POINT> mids;
        GetVertices(mids, TRUE);
        // Goes through a local list because GetVertices clears its argument, while out may already
        // hold other points.
        out.insert(out.end(), mids.begin(), mids.end());
    }
    CODComponent::GetTransformedVertices(out);
}

void CODEllipseComponent::PrepareDC(CDC* dc) {
    CODComponent::PrepareDC(dc);
    // Comes after the base call, so the points are computed from the transform stack as that call
    // leaves it.
    PrepareBezierDrawPoints();
}

void CODEllipseComponent::BuildOwnRegion(CODRgn& region) {
    if (GetVertexCount() < 4) {
        region.Empty();
        return;
    }
    PrepareBezierDrawPoints();
    region.CreateClosedCurveRgn(m_drawPoints.data(), kVertexCount);
}

CODRgn& CODEllipseComponent::CalcExtentRegion(CODRgn& out) const {
    if (GetVertexCount() < 4) {
        out.Empty();
        return out;
    }
    const auto pts = ComputeBezierPoints(GetBox());
    POINT ints[kVertexCount];
    for (int i = 0; i < kVertexCount; ++i)
        ints[i] = POINT{RoundToInt(pts[static_cast<std::size_t>(i)].x), RoundToInt(pts[static_cast<std::size_t>(i)].y)};
    // Takes the component's own transform and not the thread's stack, so the extent can be worked
    // out outside drawing and m_drawPoints stays untouched.
    if (const CODTransform* t = GetTransformObject()) t->TransformPoints(ints, kVertexCount);
    out.CreateClosedCurveRgn(ints, kVertexCount);
    return out;
}

void CODEllipseComponent::OnDraw(CDC* dc) {
    if (GetVertexCount() >= 4 && m_drawPoints.size() == static_cast<std::size_t>(kVertexCount)) {
        // PolyBezier by itself only draws with the pen; collecting the curve in a path lets one
        // call fill and outline it.
        dc->BeginPath();
        if (isMetafile(dc)) drawRegionPolygons(dc, m_rgn);
        else dc->PolyBezier(m_drawPoints.data(), kVertexCount);
        dc->EndPath();
        dc->StrokeAndFillPath();
    }
    CODComponent::OnDraw(dc);
}

int CODEllipseComponent::MoveVertexBy(int index, int dx, int dy) {
    if (index < 0 || index >= kVertexCount || GetVertexCount() < 4) return OD_VERTEX_REFUSED;
    // Indexes 4 to 12 count as moved but change nothing, since those vertices carry no position.
    if (index > 3) return OD_VERTEX_MOVED;
    if (const CODTransform* t = GetTransformObject()) {
        std::vector<POINT> mids;
        GetVertices(mids, TRUE);
        const POINT handle = mids[static_cast<std::size_t>(index)];
        // dx and dy arrive in transformed coordinates, the box is in local ones. Taking both the
        // handle and its target back and subtracting cancels any translation: under a scale of 2,
        // a handle at x = 100 moved by 10 goes from 50 to 55, so dx becomes 5.
        const POINT local = t->InverseTransformPoint(handle.x, handle.y);
        const POINT moved = t->InverseTransformPoint(handle.x + dx, handle.y + dy);
        dx = moved.x - local.x;
        dy = moved.y - local.y;
    }
    CRect b = GetBox();
    switch (index) {
        case 0: b.top += dy; break;
        case 1: b.right += dx; break;
        case 2: b.bottom += dy; break;
        default: b.left += dx; break;
    }
    // An edge landing exactly on the opposite one would leave no width or height, so it is refused
    // before setBox and the box keeps its old values. Dragging past the opposite edge is allowed.
    if (((index == 0 || index == 2) && b.top == b.bottom) || ((index == 1 || index == 3) && b.left == b.right))
        return OD_VERTEX_REFUSED;
    setBox(b.left, b.top, b.right, b.bottom);
    return OD_VERTEX_MOVED;
}

void CODEllipseComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2);
        // Vertices 4 to 12 mean nothing: they are written as zeros, so saves are repeatable.
        const CODPointArray kept = m_vertices;
        for (std::size_t i = 4; i < m_vertices.size(); ++i) m_vertices[i] = POINT{0, 0};
        try {
            CODPointComponent::Serialize(ar);
        } catch (...) {
            // The live vertices are put back on failure as well as on success, so a save that
            // throws does not leave the component with zeroed entries.
            m_vertices = kept;
            throw;
        }
        m_vertices = kept;
        return;
    }
    DWORD schema;
    ar >> schema;
    CODPointComponent::Serialize(ar);
    const int n = GetVertexCount();
    if (schema >= 2) {
        if (n < 4) AfxThrowArchiveException(CArchiveException::genericException);
        // The box is taken from the corners as read, then written back over a full set of 13
        // vertices, whatever count of 4 or more the record held.
        const CRect b = GetBox();
        SetVertexCount(kVertexCount);
        setBox(b.left, b.top, b.right, b.bottom);
    } else {
        // Older records stored the 13 control points: the box is the curve's bounds.
        if (n != kVertexCount) AfxThrowArchiveException(CArchiveException::genericException);
        CODRgn curve;
        curve.CreateClosedCurveRgn(m_vertices.data(), kVertexCount);
        const CRect b = curve.GetBounds();
        SetVertexCount(kVertexCount);
        setBox(b.left, b.top, b.right, b.bottom);
    }
    // Placeholders of the right size, replaced by real control points when PrepareBezierDrawPoints
    // next runs.
    m_drawPoints.assign(kVertexCount, POINT{0, 0});
}

// ================================== curves ==================================

BOOL CODCurveComponent::CreateFromPoints(const POINT* points, int count) {
    if (!points || count <= 0) return FALSE;
    // PolyBezier needs 3n + 1 points, so those after the last whole segment are dropped: two
    // segments keep 7 points.
    const int kept = 3 * GetSegmentCount(count) + 1;
    SetVertices(points, kept);
    SetProperty(CODLineProperties(OD_PROP_LINE));
    return FinishCreate(IDS_OD_CURVE);
}

std::vector<POINT> CODCurveComponent::parentPointsClosedByFirst() const {
    std::vector<POINT> pts;
    const CODTransform* t = GetTransformObject();
    for (const POINT& v : m_vertices) pts.push_back(t ? t->TransformPoint(v.x, v.y) : v);
    // The extra point does not add a segment: 4 vertices become 5 points, and flatten still finds
    // (5 - 1) / 3 = 1.
    if (!pts.empty()) pts.push_back(pts.front());
    return pts;
}

CODRgn& CODCurveComponent::CalcExtentRegion(CODRgn& out) const {
    const std::vector<POINT> pts = parentPointsClosedByFirst();
    out.CreateCurveRgn(pts.data(), static_cast<int>(pts.size()));
    return out;
}

void CODCurveComponent::BuildOwnRegion(CODRgn& region) {
    // The region is built from m_drawPoints, so they have to be refreshed first.
    fillDrawingPoints();
    region.CreateCurveRgn(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
}

void CODCurveComponent::drawCurve(CDC* dc) {
    // The region of an open curve consists of two-point outlines, so in a metafile it comes out as
    // separate lines with no closing edge.
    if (isMetafile(dc)) drawRegionPolygons(dc, m_rgn);
    else if (!m_drawPoints.empty()) dc->PolyBezier(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
}

void CODCurveComponent::OnDraw(CDC* dc) {
    drawCurve(dc);
    CODComponent::OnDraw(dc);
}

void CODCurveComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) ar << static_cast<DWORD>(1);
    else {
        DWORD schema;
        readSchema(ar, schema);
    }
    CODPointComponent::Serialize(ar);
}

BOOL CODClosedCurveComponent::CreateFromPoints(const POINT* points, int count) {
    if (!CODCurveComponent::CreateFromPoints(points, count)) return FALSE;
    SetProperty(CODFillProperties(OD_PROP_FILL));
    // Comes last because the base call has already finished the component as a plain curve.
    return SetTypeAndName(IDS_OD_CLOSEDCURVE);
}

CODRgn& CODClosedCurveComponent::CalcExtentRegion(CODRgn& out) const {
    const std::vector<POINT> pts = parentPointsClosedByFirst();
    out.CreateClosedCurveRgn(pts.data(), static_cast<int>(pts.size()));
    return out;
}

void CODClosedCurveComponent::BuildOwnRegion(CODRgn& region) {
    fillDrawingPoints();
    region.CreateClosedCurveRgn(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
}

void CODClosedCurveComponent::OnDraw(CDC* dc) {
    if (!m_drawPoints.empty()) {
        dc->BeginPath();
        drawCurve(dc);
        const POINT first = m_drawPoints.front(), last = m_drawPoints.back();
        if (first.x != last.x || first.y != last.y) {
            // PolyBezier neither uses nor moves the current position, so the closing line needs
            // this MoveTo.
            dc->MoveTo(last.x, last.y);
            dc->LineTo(first.x, first.y);
        }
        dc->EndPath();
        dc->StrokeAndFillPath();
    }
    CODComponent::OnDraw(dc);
}

void CODClosedCurveComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) ar << static_cast<DWORD>(1);
    else {
        DWORD schema;
        readSchema(ar, schema);
    }
    // The base writes its own schema number too, so a closed curve's record starts with two of
    // them, this class's first.
    CODCurveComponent::Serialize(ar);
}

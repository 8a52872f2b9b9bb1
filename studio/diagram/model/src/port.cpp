// Ports: the connection points of a symbol.
#include <array>
#include <cmath>

#include "saturate.h"
#include "vld/diagram/resource.h"
#include "vld/diagram/symbol.h"

IMPLEMENT_SERIAL(CODPortComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODCirclePort, CODPortComponent, VERSIONABLE_SCHEMA | 1)

namespace {

// Computed in double so that products of the matrix terms lose less precision. With m_m11 = 1,
// m_m22 = 4 and m_m12 = m_m21 = 2 the determinant is 4 - 4 = 0, so no inverse exists. NaN and
// infinite terms are refused as well, the offsets included.
bool invertible(const CODTransform& t) {
    const double det = static_cast<double>(t.m_m11) * t.m_m22 - static_cast<double>(t.m_m12) * t.m_m21;
    return std::isfinite(det) && det != 0.0 && std::isfinite(t.m_dx) && std::isfinite(t.m_dy);
}

// The square a circle port's region is, held inside the coordinate range.
std::array<POINT, 4> squareAround(POINT c, LONG r) {
    using vld::diagram::SatAdd, vld::diagram::SatSub;
    // Saturating arithmetic keeps an edge from wrapping round when the centre lies near the limit.
    // A centre of (10, 20) with r = 5 gives left 5, top 15, right 15 and bottom 25; the corners
    // then run round the square from the top left.
    const LONG l = SatSub(c.x, r), t = SatSub(c.y, r), rt = SatAdd(c.x, r), b = SatAdd(c.y, r);
    return {POINT{l, t}, POINT{rt, t}, POINT{rt, b}, POINT{l, b}};
}

}  // namespace

// ================================== port ==================================

CODPortComponent::CODPortComponent() {
    if (!IsMadeForRead()) SetVertexCount(1);  // else the record brings the vertex
}

CODPortComponent::CODPortComponent(CODSymbolComponent* owner) : m_pOwner(owner) { SetVertexCount(1); }

// Takes over the point data and the tag but not the owner, so whoever copies a symbol must tie the
// new port to it.
CODPortComponent::CODPortComponent(const CODPortComponent& src) : CODPointComponent(src), m_nPortTag(src.m_nPortTag) {
    if (m_vertices.size() != 1) SetVertexCount(1);
}

CODPortComponent::~CODPortComponent() = default;

void CODPortComponent::CopyFrom(const CODPortComponent& src) {
    if (&src == this) return;
    CODPointComponent::CopyFrom(src);
    m_nPortTag = src.m_nPortTag;
}

BOOL CODPortComponent::CanConnectTo(CODPortComponent* other) {
    return m_pOwner ? m_pOwner->CanConnect(this, other) : FALSE;
}

// Widened to long long because a bound plus or minus the tolerance may not fit a LONG. The right
// and bottom edges are exclusive: with left 10, right 20 and tolerance 3, x hits from 7 to 22.
BOOL CODPortComponent::ContainsPoint(POINT p, int tolerance) const {
    const CRect& b = m_rcBounds;
    const long long l = static_cast<long long>(b.left) - tolerance, t = static_cast<long long>(b.top) - tolerance;
    const long long r = static_cast<long long>(b.right) + tolerance, bt = static_cast<long long>(b.bottom) + tolerance;
    return p.x >= l && p.x < r && p.y >= t && p.y < bt;
}

// GetLocation maps the vertex forward through this transform and SetLocation maps a point back
// through it, so both must keep using the same one or a port would not stay where it was put.
CODTransform CODPortComponent::locationTransform() const {
    CODTransform m;
    if (m_pOwner) m_pOwner->GetTotalTransform(m);
    if (const CODTransform* own = GetTransformObject()) m = m.Compose(*own);
    return m;
}

CPoint CODPortComponent::GetLocation() const {
    if (m_vertices.empty()) return CPoint(0, 0);
    const POINT a = locationTransform().TransformPoint(m_vertices[0].x, m_vertices[0].y);
    return CPoint(a.x, a.y);
}

void CODPortComponent::SetLocation(POINT p) {
    if (m_vertices.size() != 1) SetVertexCount(1);
    // The point comes in drawing coordinates while the vertex is stored untransformed, hence the
    // inverse.
    const CODTransform m = locationTransform();
    // A transform that cannot be inverted gives no anchor for the point: the old one stays.
    if (invertible(m)) m_vertices[0] = m.InverseTransformPoint(p.x, p.y);
    rebuildRegion();
}

void CODPortComponent::rebuildRegion() {
    // With transforms already on the thread's stack the region is computed under those as they
    // stand. Only an empty stack goes through UpdateRegion, which pushes the owner's total
    // transform itself.
    if (!GetThreadTransformStack().IsEmpty()) {
        ComputeRegion();
        return;
    }
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
}

CODRgn& CODPortComponent::UpdateRegion(CODRgn& out, BOOL) {
    // A port has no parent: its drawing coordinates come through its owner.
    CODTransform owner;
    if (m_pOwner) m_pOwner->GetTotalTransform(owner);
    CODTransformStack& stack = GetThreadTransformStack();
    // The stack is handed the address of a local, so the Pop must come before this method returns.
    stack.Push(&owner);
    ComputeRegion();
    stack.Pop();
    out = m_rgn;
    return out;
}

void CODPortComponent::BuildOwnRegion(CODRgn& region) {
    fillDrawingPoints();
    // The one drawing point, so that the bounds sit on the anchor.
    region.CreatePolygonRgn(m_drawPoints.data(), m_drawPoints.empty() ? 0 : 1);
}

BOOL CODPortComponent::Create(POINT p) {
    SetLocation(p);
    CODEditProperties edit;
    edit.SetCanRotate(FALSE);
    edit.SetCanScale(FALSE);
    SetProperty(edit);
    m_drawPoints = m_vertices;
    rebuildRegion();
    return SetTypeAndName(IDS_OD_PORT);
}

void CODPortComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The port's own schema and tag precede the base record, and both branches must keep that
        // order. On loading, the schema is read to step past it; its value is not looked at.
        ar << static_cast<DWORD>(1) << m_nPortTag;
    } else {
        DWORD schema;
        ar >> schema >> m_nPortTag;
    }
    CODPointComponent::Serialize(ar);
    // A port is one anchor; a record with another count keeps the first (or the origin).
    if (ar.IsLoading() && m_vertices.size() != 1) {
        const POINT keep = m_vertices.empty() ? POINT{0, 0} : m_vertices[0];
        SetVertexCount(1);
        m_vertices[0] = keep;
        m_drawPoints = m_vertices;
    }
}

// =============================== circle port ===============================

CODCirclePort::CODCirclePort(const CODCirclePort& src) : CODPortComponent(src), m_nRadius(src.m_nRadius) {}

void CODCirclePort::CopyFrom(const CODCirclePort& src) {
    if (&src == this) return;
    CODPortComponent::CopyFrom(src);
    m_nRadius = src.m_nRadius;
}

void CODCirclePort::makeHollow() {
    CODFillProperties fill;
    fill.SetBrushStyle(1);
    SetProperty(fill);
}

BOOL CODCirclePort::Create(int x, int y, int radius) {
    m_nRadius = radius;
    rebuildRegion();
    // The list is empty on purpose: the call is made for the hollow fill that ChangeProperties
    // applies at its end.
    ChangeProperties({});
    return CODPortComponent::Create(POINT{x, y});
}

void CODCirclePort::SetRadius(int radius) {
    m_nRadius = radius;
    rebuildRegion();
}

void CODCirclePort::ChangeProperties(const std::vector<const CODProperty*>& properties) {
    CODPortComponent::ChangeProperties(properties);
    // Comes after the base call so that a fill among the given properties cannot replace the
    // hollow one.
    makeHollow();
}

void CODCirclePort::OnDraw(CDC* dc) {
    if (m_drawPoints.size() != 1 || m_vertices.size() != 1) return;
    using vld::diagram::SatAdd, vld::diagram::SatSub;
    // The radius is added to the drawing point, after any transform, so scaling a symbol moves the
    // circle but does not resize it.
    const LONG x = m_drawPoints[0].x, y = m_drawPoints[0].y, r = m_nRadius;
    const LONG l = SatSub(x, r), t = SatSub(y, r), rt = SatAdd(x, r), b = SatAdd(y, r);
    dc->MoveTo(l, y);
    dc->LineTo(rt, y);
    dc->MoveTo(x, t);
    dc->LineTo(x, b);
    dc->Ellipse(l, t, rt, b);
}

void CODCirclePort::BuildOwnRegion(CODRgn& region) {
    if (m_vertices.size() != 1) return;
    fillDrawingPoints();
    const std::array<POINT, 4> square = squareAround(m_drawPoints[0], m_nRadius);
    region.Empty();
    region.CreatePolygonRgn(square.data(), 4);
}

// Only the port's own transform is applied here, neither the owner's nor the thread's stack. A
// vertex at (10, 10), moved by (5, 5) and with radius 3, gives a square from (12, 12) to (18, 18).
// Without exactly one vertex the result is empty.
CODRgn& CODCirclePort::CalcExtentRegion(CODRgn& out) const {
    out.Empty();
    if (m_vertices.size() != 1) return out;
    POINT a = m_vertices[0];
    if (const CODTransform* t = GetTransformObject()) a = t->TransformPoint(a.x, a.y);
    const std::array<POINT, 4> square = squareAround(a, m_nRadius);
    out.CreatePolygonRgn(square.data(), 4);
    return out;
}

void CODCirclePort::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << m_nRadius;
    } else {
        DWORD schema;
        ar >> schema >> m_nRadius;
    }
    CODPortComponent::Serialize(ar);
}

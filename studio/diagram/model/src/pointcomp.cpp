/*
 * Keeps a component's shape as a list of vertices in the component's own coordinates, and derives
 * from it the region, the drawing points and the archive record. Single vertices are read and set
 * as model points through the total transform, while moves and offsets go through the component's
 * own transform alone. Inserting, removing and moving change m_vertices first and then call
 * UpdateRegion; the bulk setters do not. m_drawPoints is a second list of the same length, mapped
 * by fillDrawingPoints before drawing. The rectangle adds a fixed order of four corners, and the
 * point array at the end is a small vector with in-place storage.
 */
#include "vld/diagram/pointcomp.h"

#include <algorithm>
#include <cmath>

#include "saturate.h"
#include "vld/diagram/global.h"
#include "vld/diagram/position.h"
#include "vld/diagram/resource.h"
#include "vld/fwexcept.h"

IMPLEMENT_SERIAL(CODPointComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODRectComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)

CODPointComponent::CODPointComponent(const CODPointComponent& src) : CODComponent(src), IODVertices() {
    m_vertices = src.m_vertices;
    // The drawing points start as the plain vertices, not as the source's mapped ones;
    // fillDrawingPoints maps them when the region is built or a DC is prepared.
    m_drawPoints = src.m_vertices;
}

CODPointComponent& CODPointComponent::operator=(const CODPointComponent& src) {
    CopyFrom(src);
    return *this;
}

void CODPointComponent::CopyFrom(const CODPointComponent& src) {
    if (&src == this) return;
    m_vertices = src.m_vertices;
    m_drawPoints = src.m_vertices;
    CODComponent::CopyFrom(src);
}

BOOL CODPointComponent::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    // Both ids yield the same pointer. The cast matters because the IODVertices base can lie at
    // another address than the component itself.
    if (guid == IID_IODVertices || guid == IID_IODVertices2) {
        *ppvObj = static_cast<IODVertices*>(this);
        return TRUE;
    }
    return CODComponent::QueryGuid(guid, ppvObj);
}

CODTransform CODPointComponent::totalTransform() const {
    CODTransform t;
    GetTotalTransform(t);
    return t;
}

// Sizes both lists together and sets every point to (0, 0), so the old vertices are lost; a
// negative count gives an empty list. The bulk setters and loading call this first, so that what
// they write next has room.
void CODPointComponent::SetVertexCount(int count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    m_vertices.assign(n, POINT{0, 0});
    m_drawPoints.assign(n, POINT{0, 0});
}

int CODPointComponent::GetVertexArray(std::vector<POINT>& out) const {
    out.assign(m_vertices.begin(), m_vertices.end());
    return GetVertexCount();
}

// A null buffer only asks for the count, so a caller can size its buffer first. Otherwise the
// buffer must hold GetVertexCount() points, which are copied without any transform.
int CODPointComponent::CopyVertices(POINT* buffer) const {
    if (buffer) std::copy(m_vertices.begin(), m_vertices.end(), buffer);
    return GetVertexCount();
}

int CODPointComponent::SetVertexArray(const std::vector<POINT>& points) {
    SetVertexCount(static_cast<int>(points.size()));
    std::copy(points.begin(), points.end(), m_vertices.begin());
    return GetVertexCount();
}

int CODPointComponent::SetVertices(const POINT* points, int count) {
    SetVertexCount(count);
    // With null points and a positive count the vertices still exist, all at (0, 0).
    if (points && count > 0) std::copy(points, points + count, m_vertices.begin());
    return GetVertexCount();
}

// Maps the stored vertex to model coordinates. An index out of range also returns (0, 0), which a
// caller cannot tell from a real vertex there.
POINT CODPointComponent::GetVertexAt(int index) const {
    if (index < 0 || index >= GetVertexCount()) return POINT{0, 0};
    const POINT& v = m_vertices[static_cast<std::size_t>(index)];
    return totalTransform().TransformPoint(v.x, v.y);
}

// Works in model coordinates both ways: the old position is read before it is overwritten, and the
// new one goes back through the inverse of the total transform. The region and m_drawPoints stay
// as they were.
POINT CODPointComponent::SetVertexAt(int index, POINT modelPoint) {
    if (index < 0 || index >= GetVertexCount()) return POINT{0, 0};
    const POINT previous = GetVertexAt(index);
    m_vertices[static_cast<std::size_t>(index)] = totalTransform().InverseTransformPoint(modelPoint.x, modelPoint.y);
    return previous;
}

void CODPointComponent::InsertVertex(int index, POINT modelPoint) {
    // An index equal to the count is accepted and appends the vertex.
    if (index < 0 || index > GetVertexCount()) return;
    const POINT local = totalTransform().InverseTransformPoint(modelPoint.x, modelPoint.y);
    m_vertices.insert(m_vertices.begin() + index, local);
    // Keeps the two lists equally long; the mapped values come from fillDrawingPoints.
    m_drawPoints.resize(m_vertices.size(), POINT{0, 0});
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
}

// The point returned is the stored one, without the total transform that GetVertexAt applies.
POINT CODPointComponent::RemoveVertex(int index) {
    if (index < 0 || index >= GetVertexCount()) return POINT{0, 0};
    const POINT v = m_vertices[static_cast<std::size_t>(index)];
    m_vertices.erase(m_vertices.begin() + index);
    m_drawPoints.resize(m_vertices.size());
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return v;
}

// MoveVertexBy changes only the vertices; the region update is added here and runs even when the
// move was refused.
int CODPointComponent::MoveVertex(int index, int dx, int dy) {
    const int code = MoveVertexBy(index, dx, dy);
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return code;
}

int CODPointComponent::MoveVertexBy(int index, int dx, int dy) {
    if (index < 0 || index >= GetVertexCount()) return OD_VERTEX_REFUSED;
    POINT& v = m_vertices[static_cast<std::size_t>(index)];
    // The shift is measured outside the component's own transform, so the vertex is mapped out,
    // shifted and mapped back. Under a transform that doubles sizes, x = 10 with dx = 6 becomes
    // 20, then 26, and is stored as 13.
    if (const CODTransform* t = GetTransformObject()) {
        POINT p = t->TransformPoint(v.x, v.y);
        p.x += dx;
        p.y += dy;
        v = t->InverseTransformPoint(p.x, p.y);
    } else {
        v.x += dx;
        v.y += dy;
    }
    return OD_VERTEX_MOVED;
}

// Shifts the whole shape by the same round trip as MoveVertexBy. Adding dx and dy straight to the
// stored values would scale or turn the shift along with the shape. Callers update the region
// themselves.
void CODPointComponent::OffsetVertices(int dx, int dy) {
    const CODTransform* t = GetTransformObject();
    for (POINT& v : m_vertices) {
        if (t) {
            POINT p = t->TransformPoint(v.x, v.y);
            v = t->InverseTransformPoint(p.x + dx, p.y + dy);
        } else {
            v.x += dx;
            v.y += dy;
        }
    }
}

BOOL CODPointComponent::FinishCreate(UINT stringId) {
    m_drawPoints = m_vertices;
    return CODComponent::FinishCreate(stringId);
}

// Gives the direction of the first edge, from vertex 0 to vertex 1 in model coordinates, in tenths
// of a degree. Fewer than two vertices, or two at the same place, give 0.
int CODPointComponent::GetAngle() const {
    if (GetVertexCount() < 2) return 0;
    const POINT a = GetVertexAt(0), b = GetVertexAt(1);
    // Each coordinate becomes a float before the subtraction, so that far-apart points cannot
    // overflow a LONG.
    const float dx = static_cast<float>(b.x) - static_cast<float>(a.x);
    const float dy = static_cast<float>(b.y) - static_cast<float>(a.y);
    float angle;
    if (dx != 0.0f) {
        angle = std::atan(dy / dx) * OD_RAD2DEG;
        // The arctangent covers only -90 to 90 degrees, so an edge pointing left gets half a turn
        // more. From (0, 0) to (-10, -10) it gives 45, then 225, returned as 2250.
        if (dx < 0.0f) angle += 180.0f;
    } else {
        angle = dy < 0.0f ? -90.0f : (dy > 0.0f ? 90.0f : 0.0f);
    }
    return RoundToInt(angle * 10.0f);
}

// Turns the shape back by its own angle about its centre handle and reads the box from corners 0
// and 2, which must be opposite each other. Fewer than four vertices give an empty rectangle.
CRect CODPointComponent::GetUnrotatedBounds() const {
    if (GetVertexCount() < 4) return CRect();
    float cx, cy;
    GetBoundsHandlePointF(8, cx, cy);
    CODTransform level;
    level.RotateAbout(-GetAngle(), cx, cy, 1, 1);
    const CODTransform m = level.Compose(totalTransform());
    const POINT a = m.TransformPoint(m_vertices[0].x, m_vertices[0].y);
    const POINT c = m.TransformPoint(m_vertices[2].x, m_vertices[2].y);
    return CRect(a.x, a.y, c.x, c.y);
}

void CODPointComponent::SetUnrotatedBounds(LONG left, LONG top, LONG right, LONG bottom) {
    if (GetVertexCount() < 4) SetVertexCount(4);
    // The angle has to be read before the corners are overwritten, since it comes from vertices 0
    // and 1. The turn is about the centre of the new box, so the box keeps its place and the shape
    // its angle.
    const int angle = GetAngle();
    CODTransform level;
    level.RotateAbout(-angle, static_cast<float>((static_cast<double>(left) + right) / 2.0),
                      static_cast<float>((static_cast<double>(top) + bottom) / 2.0), 1, 1);
    const CODTransform m = level.Compose(totalTransform());
    const POINT corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) m_vertices[static_cast<std::size_t>(i)] = m.InverseTransformPoint(corners[i].x, corners[i].y);
    // Rounding in the inverse mapping can leave two corners of one side a unit apart. Each side
    // takes its outer value, so that the stored corners form an exact rectangle again.
    const LONG l = std::min(m_vertices[0].x, m_vertices[3].x), t = std::min(m_vertices[0].y, m_vertices[1].y);
    const LONG r = std::max(m_vertices[1].x, m_vertices[2].x), b = std::max(m_vertices[2].y, m_vertices[3].y);
    m_vertices[0] = {l, t};
    m_vertices[1] = {r, t};
    m_vertices[2] = {r, b};
    m_vertices[3] = {l, b};
}

CODComponentPosition* CODPointComponent::CreatePosition() const {
    auto* p = CODComponent::CreatePosition();
    // The record takes the vertices untransformed, and SetPosition puts them back the same way
    // before it calls the base.
    p->SetVertices(m_vertices.data(), GetVertexCount());
    return p;
}

BOOL CODPointComponent::SetPosition(const CODComponentPosition* position) {
    if (!position) return FALSE;
    SetVertexArray(position->GetVertices());
    return CODComponent::SetPosition(position);
}

void CODPointComponent::GetVertices(std::vector<POINT>& out, BOOL model) const {
    if (!model) {
        CODComponent::GetVertices(out);
        return;
    }
    out.clear();
    const CODTransform t = totalTransform();
    for (const POINT& v : m_vertices) out.push_back(t.TransformPoint(v.x, v.y));
}

// Appends to out without clearing it, own vertices first and then the base's, and applies only the
// component's own transform.
void CODPointComponent::GetTransformedVertices(std::vector<POINT>& out) const {
    const CODTransform* t = GetTransformObject();
    for (const POINT& v : m_vertices) out.push_back(t ? t->TransformPoint(v.x, v.y) : v);
    CODComponent::GetTransformedVertices(out);
}

CODRgn& CODPointComponent::CalcExtentRegion(CODRgn& out) const {
    std::vector<POINT> pts;
    const CODTransform* t = GetTransformObject();
    for (const POINT& v : m_vertices) pts.push_back(t ? t->TransformPoint(v.x, v.y) : v);
    // Repeating the first point closes the outline, because a polyline has no closing edge of its
    // own.
    if (!pts.empty()) pts.push_back(pts.front());
    out.CreatePolylineRgn(pts.data(), static_cast<int>(pts.size()));
    return out;
}

// Maps the vertices with the transform on top of this thread's stack, so the result depends on
// what the caller has pushed. The resize must come first, as the mapping writes one point per
// vertex.
void CODPointComponent::fillDrawingPoints() {
    m_drawPoints.resize(m_vertices.size());
    GetThreadTransformStack().Top().TransformPoints(m_vertices.data(), m_drawPoints.data(), GetVertexCount());
}

void CODPointComponent::BuildOwnRegion(CODRgn& region) {
    fillDrawingPoints();
    const int n = GetVertexCount();
    // Fewer than three points enclose no area, so they become a line region.
    if (n < 3) region.CreatePolylineRgn(m_drawPoints.data(), n);
    else region.CreatePolygonRgn(m_drawPoints.data(), n);
}

void CODPointComponent::GetLocalExtent(RECT& out) const { out = m_rgn.GetBounds(); }

void CODPointComponent::PrepareDC(CDC* dc) {
    CODComponent::PrepareDC(dc);
    // Done after the base's call, so that the transform then on top of the stack is the one used.
    fillDrawingPoints();
}

// Moves by the difference between the wanted and the present origin, and returns the origin from
// before the move.
CPoint CODPointComponent::SetOrigin(int x, int y) {
    const CPoint old = GetOrigin();
    OffsetVertices(x - old.x, y - old.y);
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return old;
}

CPoint CODPointComponent::OffsetOrigin(int dx, int dy) {
    OffsetVertices(dx, dy);
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return GetOrigin();
}

void CODPointComponent::MoveBy(int dx, int dy) {
    OffsetVertices(dx, dy);
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
}

// The record is a schema number, the count and the vertices, followed by the base's part; loading
// must read in that same order.
void CODPointComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        prefetchRecord(ar);
        ar << static_cast<DWORD>(1) << static_cast<int>(m_vertices.size());
        for (const POINT& v : m_vertices) ar << v;
    } else {
        DWORD schema;
        int count;
        ar >> schema >> count;
        // Eight bytes a vertex: a negative count or one beyond the bytes left is refused
        // before anything is allocated.
        if (count < 0) AfxThrowArchiveException(CArchiveException::genericException);
        // Dividing the bytes left avoids a product that could overflow: with 20 bytes left, 20 / 8
        // is 2, so a count of 3 is refused.
        if (static_cast<std::size_t>(count) > ar.BytesLeft() / 8) AfxThrowArchiveException(CArchiveException::endOfFile);
        SetVertexCount(count);
        for (POINT& v : m_vertices) ar >> v;
        m_drawPoints = m_vertices;
    }
    // The vertices are checked with the rest of the record, in the component's own check.
    CODComponent::Serialize(ar);
}

// ================================ rectangle ================================

CODRectComponent::CODRectComponent() { RegisterProperties(); }

void CODRectComponent::RegisterProperties() {
    // Component classes share one descriptor map: the rectangle adds its sets to it once.
    static bool done = false;
    // The flag is set only if both sets register, so after a failure the next rectangle
    // constructed tries again.
    if (done) return;
    PropertyMap& map = ClassMap();
    done = map.Register(OD_PROP_FILL, IDS_OD_FILL, IDS_OD_FILL_DESC, {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
           map.Register(OD_PROP_LINE, IDS_OD_LINE, IDS_OD_LINE_DESC, {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr);
}

// Corners run left-top, right-top, right-bottom, left-bottom. moveBoxCorner and the unrotated
// bounds rely on this order.
BOOL CODRectComponent::Create(LONG left, LONG top, LONG right, LONG bottom) {
    SetVertexCount(4);
    m_vertices[0] = {left, top};
    m_vertices[1] = {right, top};
    m_vertices[2] = {right, bottom};
    m_vertices[3] = {left, bottom};
    SetProperty(CODLineProperties(OD_PROP_LINE));
    SetProperty(CODFillProperties(OD_PROP_FILL));
    return FinishCreate(IDS_OD_RECTANGLE);
}

void CODRectComponent::OnDraw(CDC* dc) {
    if (!m_drawPoints.empty()) dc->Polygon(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
    CODComponent::OnDraw(dc);
}

int CODRectComponent::MoveVertexBy(int index, int dx, int dy) { return moveBoxCorner(index, dx, dy); }

// Moves one corner and drags its two neighbours along, so the box stays a rectangle in its own
// coordinates. From (0, 0)-(10, 10), moving corner 1 by (5, -3) gives (0, -3)-(15, 10).
int CODPointComponent::moveBoxCorner(int index, int dx, int dy) {
    if (index < 0 || index >= GetVertexCount()) return OD_VERTEX_REFUSED;
    // The qualified call gets the plain single-vertex move, whatever a derived class does in
    // MoveVertexBy.
    if (GetVertexCount() < 4) return CODPointComponent::MoveVertexBy(index, dx, dy);
    const POINT corner = m_vertices[static_cast<std::size_t>(index)];
    if (const CODTransform* t = GetTransformObject()) {
        const POINT p = t->TransformPoint(corner.x, corner.y);
        const POINT moved = t->InverseTransformPoint(p.x + dx, p.y + dy);
        // From here on dx and dy are in stored coordinates, as the sides below are.
        dx = moved.x - corner.x;
        dy = moved.y - corner.y;
    }
    LONG left = m_vertices[0].x, top = m_vertices[0].y, right = m_vertices[2].x, bottom = m_vertices[2].y;
    switch (index) {
        case 0: left += dx; top += dy; break;
        case 1: right += dx; top += dy; break;
        case 2: right += dx; bottom += dy; break;
        default: left += dx; bottom += dy; break;
    }
    // A collapsed box is reported before anything is stored, so the old corners survive. A side
    // may still pass its opposite, leaving left greater than right.
    if (right == left) return bottom == top ? OD_VERTEX_REFUSED : OD_VERTEX_ZERO_WIDTH;
    if (bottom == top) return OD_VERTEX_ZERO_HEIGHT;
    m_vertices[0] = {left, top};
    m_vertices[1] = {right, top};
    m_vertices[2] = {right, bottom};
    m_vertices[3] = {left, bottom};
    return OD_VERTEX_MOVED;
}

// The rectangle's own schema number comes before the vertex record, in both directions.
void CODRectComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1);
    } else {
        DWORD schema;
        ar >> schema;
    }
    CODPointComponent::Serialize(ar);
}

// ================================ point arrays ================================

CODPointArray::~CODPointArray() {
    // A capacity above kInPlace is the sign that m_many owns a heap array; otherwise there is
    // nothing to free.
    if (m_capacity > kInPlace) delete[] m_many;
}

void CODPointArray::reserve(std::size_t count) {
    if (count <= m_capacity) return;
    if (count > UINT32_MAX) AfxThrowMemoryException();
    auto* fresh = new POINT[count];
    // The points are copied while begin() and end() still refer to the old storage, which is freed
    // only afterwards. If the allocation throws, the array is unchanged.
    std::copy(begin(), end(), fresh);
    if (m_capacity > kInPlace) delete[] m_many;
    m_many = fresh;
    m_capacity = static_cast<std::uint32_t>(count);
}

void CODPointArray::resize(std::size_t count, POINT fill) {
    reserve(count);
    if (count > m_size) std::fill(end(), data() + count, fill);
    m_size = static_cast<std::uint32_t>(count);
}

void CODPointArray::assign(std::size_t count, POINT fill) {
    // With the size at zero, growing copies no old points and resize fills every slot.
    m_size = 0;
    resize(count, fill);
}

void CODPointArray::assign(const POINT* first, const POINT* last) {
    const auto count = static_cast<std::size_t>(last - first);
    m_size = 0;
    reserve(count);
    std::copy(first, last, data());
    m_size = static_cast<std::uint32_t>(count);
}

void CODPointArray::insert(const POINT* at, POINT p) {
    // The position is turned into an index first, because reserve may move the points and leave
    // the pointer dangling.
    const auto index = static_cast<std::size_t>(at - begin());
    if (m_size == m_capacity) reserve(std::size_t{m_capacity} * 2);
    POINT* items = data();
    // Copying from the back keeps the overlapping points intact. With 8 points in a capacity of 8
    // and index 2, the capacity becomes 16 and points 2 to 7 move to 3 to 8.
    std::copy_backward(items + index, items + m_size, items + m_size + 1);
    items[index] = p;
    ++m_size;
}

void CODPointArray::erase(const POINT* at) {
    const auto index = static_cast<std::size_t>(at - begin());
    // Erasing at the end is ignored, which also covers an empty array.
    if (index >= m_size) return;
    POINT* items = data();
    std::copy(items + index + 1, items + m_size, items + index);
    --m_size;
}

/*
 * Builds, routes, edits, draws and stores polylines whose two ends may carry decorations such as
 * arrowheads. Vertices sit in m_vertices before the total transform; routing and orthogonal
 * editing work on transformed points and bring the results back through the inverse. Routing takes
 * a leaving direction at each end, searches a 5 by 5 grid of cells laid around the two ends, and
 * replaces the vertices with the corners it finds. Drawing reads m_drawPoints instead, which
 * BuildOwnRegion refreshes and OnDraw takes as it finds them. The line owns its decorations and
 * gives them fresh points before drawing or measuring them.
 */
#include "vld/diagram/line.h"

#include <algorithm>
#include <cstdlib>

#include "loadcontext.h"
#include "setops.h"
#include "vld/diagram/global.h"
#include "vld/diagram/resource.h"

// The two endpoint classes use schema 0 and write no number of their own, while the orientation
// and the line also write a DWORD 1 inside their records.
IMPLEMENT_SERIAL(CODEndpoint, CObject, 0)
IMPLEMENT_SERIAL(CODArrowEndpoint, CODEndpoint, 0)
IMPLEMENT_SERIAL(CODLineOrientation, CODProperty, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODLineComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)

// ================================ end decorations ================================

void CODEndpoint::Serialize(CArchive& ar) {
    // The stream order is tail x, tail y, tip x, tip y, and both branches must keep to it.
    if (ar.IsStoring()) {
        ar << static_cast<int>(m_ptTail.x) << static_cast<int>(m_ptTail.y) << static_cast<int>(m_ptTip.x)
           << static_cast<int>(m_ptTip.y);
    } else {
        int v[4];
        for (int& x : v) ar >> x;
        m_ptTail = {v[0], v[1]};
        m_ptTip = {v[2], v[3]};
    }
}

void CODArrowEndpoint::GetArrowPoints(POINT out[3]) const {
    // The head is laid out with its tip at the origin, so turning leaves the tip in place and the
    // translation then sets it on m_ptTip. With length 10 and width 6, h is 3 and the local
    // corners are (0, 0), (-10, -3) and (-10, 3).
    const int h = RoundToInt(static_cast<float>(m_nWidth) * 0.5f);
    CODTransform t;
    t.RotateBy(CODGlobal::GetLineAngle(m_ptTail.x, m_ptTail.y, m_ptTip.x, m_ptTip.y));
    t.Translate(m_ptTip.x, m_ptTip.y);
    out[0] = t.TransformPoint(0, 0);
    out[1] = t.TransformPoint(-m_nLength, -h);
    out[2] = t.TransformPoint(-m_nLength, h);
}

void CODArrowEndpoint::Draw(CDC* dc) {
    if (!dc) return;
    POINT pts[3];
    GetArrowPoints(pts);
    // The fill takes the colour of the pen in use, so the head matches the line it ends. The
    // earlier brush goes back afterwards, because the caller's drawing continues on the same
    // context.
    const CBrush fill(dc->GetCurrentPen().m_color);
    const CBrush previous = dc->SelectObject(fill);
    dc->Polygon(pts, 3);
    dc->SelectObject(previous);
}

void CODArrowEndpoint::GetRegion(CODRgn& out) const {
    POINT pts[3];
    // Uses the same triangle as Draw, so the region follows the picture.
    GetArrowPoints(pts);
    out.CreatePolygonRgn(pts, 3);
}

void CODArrowEndpoint::Serialize(CArchive& ar) {
    // The tail and tip come first in the record, then the size of the head.
    CODEndpoint::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_nLength << m_nWidth;
    } else {
        ar >> m_nLength >> m_nWidth;
    }
}

// ================================ line orientation ================================

CODLineOrientation::CODLineOrientation(int id) : CODPropertySet(id) { RegisterProperties(); }

void CODLineOrientation::RegisterProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    using A = CPropertyAccessor<CODLineOrientation>;
    using O = CODLineOrientation;
    // The chain stops at the first failure, and the map is then emptied, so a half-filled map is
    // never marked as registered. The ids 1 to 3 are the ones subKindOf switches on.
    const bool ok = map.Register(1, IDS_OD_PERCENTALONG, IDS_OD_PERCENTALONG_DESC,
                                 A(OD_ACC_INT, &O::GetPercentAlong, &O::SetPercentAlong), VT_INT, OD_PROPFLAG_TEXT,
                                 nullptr) &&
                    map.Register(2, IDS_OD_ANCHOR, IDS_OD_ANCHOR_DESC, A(OD_ACC_INT, &O::GetAnchor, &O::SetAnchor),
                                 VT_INT, OD_PROPFLAG_TEXT, nullptr) &&
                    map.Register(3, IDS_OD_DISTANCE, IDS_OD_DISTANCE_DESC,
                                 A(OD_ACC_INT, &O::GetDistance, &O::SetDistance), VT_INT, OD_PROPFLAG_TEXT, nullptr);
    if (ok) map.SetRegistered(true);
    else map.RemoveAll();
}

void CODLineOrientation::SetAnchor(int anchor) {
    // A value outside 0 to 8 is ignored and the old anchor stays.
    if (anchor >= 0 && anchor <= 8) m_nAnchor = static_cast<DWORD>(anchor);
}

void CODLineOrientation::UpdateFrom(const CODProperty* other, DWORD) {
    // A null or differently typed source changes nothing. The mask is not consulted, so all three
    // values are copied together, while the property keeps its own id.
    auto* o = dynamic_cast<const CODLineOrientation*>(other);
    if (!o) return;
    m_nPercentAlong = o->m_nPercentAlong;
    m_nAnchor = o->m_nAnchor;
    m_nDistance = o->m_nDistance;
}

BOOL CODLineOrientation::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODLineOrientation*>(other);
    return o && o->m_nId == m_nId && o->m_nPercentAlong == m_nPercentAlong && o->m_nAnchor == m_nAnchor &&
           o->m_nDistance == m_nDistance;
}

std::size_t CODLineOrientation::HashCode() const {
    // Feeds in the same three values that IsEqual compares, so a field added to one belongs in the
    // other too.
    std::size_t h = CODProperty::HashCode();
    for (long long v : {static_cast<long long>(m_nPercentAlong), static_cast<long long>(m_nAnchor),
                        static_cast<long long>(m_nDistance)})
        h = h * 1000003u ^ static_cast<std::size_t>(v);
    return h;
}

ODSubKind CODLineOrientation::subKindOf(int k) const {
    switch (k) {
        case 1:
        case 3: return ODSubKind::Int;
        case 2: return ODSubKind::Other;  // reached through the value operations only
        default: return ODSubKind::None;
    }
}

OD_SET_TYPED_OPERATIONS(CODLineOrientation)

void CODLineOrientation::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << m_nPercentAlong << m_nAnchor << m_nDistance;
    } else {
        // The schema has to be read to keep the stream in step, though no branch depends on it.
        DWORD schema;
        ar >> schema >> m_nPercentAlong >> m_nAnchor >> m_nDistance;
    }
}

// ================================ the line ================================

CODLineComponent::CODLineComponent() {
    RegisterProperties();
    if (IsMadeForRead()) return;  // the record brings every property
    AddProperty(CODBoolProperty(OD_PROP_ORTHOGONAL, FALSE));
    // The value 50 is also what padOf falls back to when a line lacks the property.
    for (int id : {OD_PROP_PAD_LEFT, OD_PROP_PAD_TOP, OD_PROP_PAD_RIGHT, OD_PROP_PAD_BOTTOM})
        AddProperty(CODIntProperty(id, 50));
}

// Each decoration has a single owner, so a copy gets clones rather than shared pointers.
CODLineComponent::CODLineComponent(const CODLineComponent& src) : CODPointComponent(src) {
    if (src.m_pStartEndpoint) m_pStartEndpoint.reset(src.m_pStartEndpoint->Clone());
    if (src.m_pEndEndpoint) m_pEndEndpoint.reset(src.m_pEndEndpoint->Clone());
}

CODLineComponent::~CODLineComponent() = default;

void CODLineComponent::CopyFrom(const CODLineComponent& src) {
    if (&src == this) return;
    CODPointComponent::CopyFrom(src);
    // Unlike the copy constructor, this may find decorations already in place: an empty slot in
    // the source clears the one here.
    m_pStartEndpoint.reset(src.m_pStartEndpoint ? src.m_pStartEndpoint->Clone() : nullptr);
    m_pEndEndpoint.reset(src.m_pEndEndpoint ? src.m_pEndEndpoint->Clone() : nullptr);
}

void CODLineComponent::RegisterProperties() {
    // Component classes share one descriptor map: the line adds its own ids to it once.
    static bool done = false;
    if (done) return;
    PropertyMap& map = ClassMap();
    // done stays false when a registration fails, so the next construction tries again. The map is
    // not emptied on failure, since it also holds ids of other component classes. The accessors
    // are empty because these values live in property objects added by the constructor.
    done = map.Register(OD_PROP_ORTHOGONAL, IDS_OD_ORTHOGONAL, IDS_OD_ORTHOGONAL_DESC, {}, VT_I4, OD_PROPFLAG_LIST,
                        nullptr) &&
           map.Register(OD_PROP_PAD_LEFT, IDS_OD_PADLEFT, IDS_OD_PADLEFT_DESC, {}, VT_I4, OD_PROPFLAG_TEXT, nullptr) &&
           map.Register(OD_PROP_PAD_TOP, IDS_OD_PADTOP, IDS_OD_PADTOP_DESC, {}, VT_I4, OD_PROPFLAG_TEXT, nullptr) &&
           map.Register(OD_PROP_PAD_RIGHT, IDS_OD_PADRIGHT, IDS_OD_PADRIGHT_DESC, {}, VT_I4, OD_PROPFLAG_TEXT,
                        nullptr) &&
           map.Register(OD_PROP_PAD_BOTTOM, IDS_OD_PADBOTTOM, IDS_OD_PADBOTTOM_DESC, {}, VT_I4, OD_PROPFLAG_TEXT,
                        nullptr);
}

BOOL CODLineComponent::Create(const POINT* points, int count) {
    // The vertices must be set before routing, which reads the first and last of them.
    SetVertices(points, count);
    if (GetOrthogonal()) RouteOrthogonal();
    SetProperty(CODLineProperties(OD_PROP_LINE));
    return FinishCreate(IDS_OD_LINECOMPONENT);
}

BOOL CODLineComponent::GetOrthogonal() const {
    const CODProperty* p = FindPropertyById(OD_PROP_ORTHOGONAL);
    // A missing property counts as off, and v starts at 0 for the same answer if GetValue leaves
    // it alone.
    if (!p) return FALSE;
    int v = 0;
    p->GetValue(v);
    return v;
}

void CODLineComponent::SetOrthogonal(BOOL on) { SetValue(OD_PROP_ORTHOGONAL, static_cast<int>(on)); }

int CODLineComponent::padOf(int id) const {
    const CODProperty* p = FindPropertyById(id);
    if (!p) return 50;
    int v = 50;
    p->GetValue(v);
    return v;
}

BOOL CODLineComponent::IsOrthogonal() const {
    // Tests the actual shape, whereas GetOrthogonal reads the setting. A line of fewer than two
    // points passes, as it has no segment to fail.
    std::vector<POINT> pts;
    GetVertices(pts, TRUE);
    for (std::size_t k = 1; k < pts.size(); ++k)
        if (pts[k].x != pts[k - 1].x && pts[k].y != pts[k - 1].y) return FALSE;
    return TRUE;
}

int CODLineComponent::GetLength() const {
    // Measured on the untransformed vertices. The sum is 64 bits wide and capped at the largest
    // int, so a long line cannot wrap to a negative length.
    long long total = 0;
    for (std::size_t k = 1; k < m_vertices.size(); ++k) total += CODGlobal::PointDistance(m_vertices[k - 1], m_vertices[k]);
    return static_cast<int>(std::min<long long>(total, 0x7FFFFFFF));
}

POINT CODLineComponent::GetPointAlongLine(int percent, int& outI, int& outJ) const {
    const int n = GetVertexCount();
    // Neither early return writes outI or outJ, so callers need to set them beforehand or check
    // the input.
    if (n < 2) return POINT{0, 0};
    if (percent < 0 || percent > 100) return GetVertexAt(0);
    const int total = GetLength();
    // For vertices (0, 0), (100, 0), (100, 100) and 75 percent, the total is 200 and the target
    // 150. The first segment covers 100, the second is entered with 50 to go, t becomes 50, and
    // the point is (100, 50) with outI 1 and outJ 2.
    const int target = RoundToInt(static_cast<float>(total) * (static_cast<float>(percent) / 100.0f));
    int i = 0, j = 1;
    long long walked = 0;
    POINT p = m_vertices[0];
    for (;;) {
        const POINT a = m_vertices[static_cast<std::size_t>(i)], b = m_vertices[static_cast<std::size_t>(j)];
        const int s = CODGlobal::PointDistance(a, b);
        // Skipping segments of zero length keeps the division by s valid.
        if (s > 0 && walked + s >= target) {
            const long long t = (target - walked) * 100 / s;
            p.x = a.x + RoundToInt(static_cast<double>(t) * (static_cast<double>(b.x) - a.x) / 100.0);
            p.y = a.y + RoundToInt(static_cast<double>(t) * (static_cast<double>(b.y) - a.y) / 100.0);
            break;
        }
        // The segments ran out before the target, as when all vertices coincide, so the first
        // vertex is the answer.
        if (j + 1 >= n) {
            p = m_vertices[0];
            break;
        }
        walked += s;
        ++i;
        ++j;
    }
    outI = i;
    outJ = j;
    return totalTransform().TransformPoint(p.x, p.y);
}

// ---- routing ----

void CODLineComponent::GetEndDirections(POINT& start, POINT& end) const {
    // Only the component along the longer axis is written, so callers must pass zeroed points.
    // From (0, 0) to (100, 40) the start gets (1, 0) and the end (-1, 0). Equal distances count as
    // vertical.
    const int n = GetVertexCount();
    if (n < 1) return;
    const POINT f = GetVertexAt(0), l = GetVertexAt(n - 1);
    const long long dx = static_cast<long long>(l.x) - f.x, dy = static_cast<long long>(l.y) - f.y;
    if (std::llabs(dx) > std::llabs(dy)) {
        start.x = dx > 0 ? 1 : -1;
        end.x = -start.x;
    } else {
        start.y = dy > 0 ? 1 : -1;
        end.y = -start.y;
    }
}

POINT CODLineComponent::GetGridPoint(int row, int col) const {
    const int n = GetVertexCount();
    const POINT f = n > 0 ? GetVertexAt(0) : POINT{0, 0}, l = n > 0 ? GetVertexAt(n - 1) : POINT{0, 0};
    const long long xmin = std::min(f.x, l.x), xmax = std::max(f.x, l.x);
    const long long ymin = std::min(f.y, l.y), ymax = std::max(f.y, l.y);
    // The five columns are left padding, left end, middle, right end and right padding; rows work
    // alike. Ends (0, 0) and (100, 40) with pads of 50 give columns -50, 0, 50, 100, 150 and rows
    // -50, 0, 20, 40, 90. Sums are 64 bits wide, and clampInt brings them back into range.
    const long long xs[5] = {xmin - padOf(OD_PROP_PAD_LEFT), xmin, (xmin + xmax) / 2, xmax,
                             xmax + padOf(OD_PROP_PAD_RIGHT)};
    const long long ys[5] = {ymin - padOf(OD_PROP_PAD_TOP), ymin, (ymin + ymax) / 2, ymax,
                             ymax + padOf(OD_PROP_PAD_BOTTOM)};
    auto clampInt = [](long long v) {
        return static_cast<LONG>(std::clamp<long long>(v, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
    };
    row = std::clamp(row, 0, 4);
    col = std::clamp(col, 0, 4);
    return POINT{clampInt(xs[col]), clampInt(ys[row])};
}

namespace {

// A routing cell: column as x, row as y; (-1, -1) is unset.
constexpr POINT kUnset{-1, -1};
bool same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
bool sharesLine(POINT a, POINT b) { return a.x == b.x || a.y == b.y; }
// Ends level on an axis make cells 1 to 3 the same coordinate. Starting from 2 + dir then means
// that one more step along dir reaches the padding cell, 0 or 4.
int endCell(LONG a, LONG b, int low, int high, LONG dir) {
    if (a < b) return low;
    if (a > b) return high;
    return 2 + dir;
}

}  // namespace

void CODLineComponent::ComputeOrthogonalRoute(std::vector<POINT>& out, POINT ds, POINT de) const {
    out.clear();
    const int n = GetVertexCount();
    if (n < 1) return;
    const POINT p0 = GetVertexAt(0), pn = GetVertexAt(n - 1);
    // Directions are unit steps; anything else is taken by its sign.
    auto unit = [](POINT d) {
        return POINT{d.x > 0 ? 1 : (d.x < 0 ? -1 : 0), d.y > 0 ? 1 : (d.y < 0 ? -1 : 0)};
    };
    ds = unit(ds);
    de = unit(de);
    // c[0] and c[5] are the cells of the two ends, c[1] and c[4] lie one step out from them, and
    // c[2] and c[3] are for bends found by the search.
    POINT c[6] = {};
    c[0] = {endCell(p0.x, pn.x, 1, 3, ds.x), endCell(p0.y, pn.y, 1, 3, ds.y)};
    c[5] = {endCell(p0.x, pn.x, 3, 1, de.x), endCell(p0.y, pn.y, 3, 1, de.y)};
    c[1] = {c[0].x + ds.x, c[0].y + ds.y};
    c[4] = {c[5].x + de.x, c[5].y + de.y};
    c[2] = c[3] = kUnset;
    int i = 1;
    // Directions from GetEndDirections face each other, so c[1] and c[4] already share a line and
    // the search is skipped. For (0, 0) to (100, 40) the cells are (1, 1), (2, 1), (2, 3), (3, 3),
    // and the route becomes (0, 0), (50, 0), (50, 40), (100, 40).
    if (!sharesLine(c[1], c[4])) {
        POINT d = ds;
        bool moved = true;
        while (i <= 4) {
            // Ten cells reach past the whole grid, so this asks whether the current heading will
            // ever cross the line leaving the end.
            const bool hit = CODGlobal::SegmentsIntersect(c[i].x, c[i].y, c[i].x + 10 * d.x, c[i].y + 10 * d.y, c[4].x,
                                                          c[4].y, c[4].x + 10 * de.x, c[4].y + 10 * de.y);
            const bool sameDir = same(d, de);
            const bool opposite = d.x == -de.x && d.y == -de.y;
            // Going straight on is worthwhile only if the last step moved and the heading meets or
            // parallels the end's direction. Otherwise the path turns: onto the end's direction if
            // that is perpendicular, else sideways towards c[4].
            if (!(moved && (hit || sameDir))) {
                if (!sameDir && !opposite) d = de;
                else if (d.x != 0 && d.y == 0) d = POINT{0, c[i].y < c[4].y ? 1 : -1};
                else if (d.y != 0 && d.x == 0) d = POINT{c[i].x < c[4].x ? 1 : -1, 0};
                // A turn fixes the current cell as a bend and continues from a copy of it.
                c[i + 1] = c[i];
                ++i;
            }
            const POINT before = c[i];
            // At the edge of the grid the clamp leaves the cell where it was, and moved then
            // forces a turn on the next pass.
            c[i].x = std::clamp<LONG>(c[i].x + d.x, 0, 4);
            c[i].y = std::clamp<LONG>(c[i].y + d.y, 0, 4);
            moved = !same(before, c[i]);
            if (sharesLine(c[i], c[4])) break;
        }
    }
    // Unused bend slots are closed up by shifting c[4] and c[5] down, leaving m cells in a row.
    // With i at 1 both slots are free and m is 4; with i at 2 one is free and m is 5.
    const int m = 6 - std::max(3 - i, 0);
    if (i < 4) {
        int j = 4;
        for (int s = i; s < j && j < 6; ++s) {
            if (same(c[s], kUnset)) {
                c[s] = c[j];
                c[j] = kUnset;
                ++j;
            }
        }
    }
    out.push_back(p0);
    for (int k = 1; k <= m - 2; ++k) {
        // A cell is a corner only if its neighbours differ in both column and row; cells on a
        // straight run are dropped.
        if (c[k - 1].x != c[k + 1].x && c[k - 1].y != c[k + 1].y) {
            const POINT g = GetGridPoint(c[k].y, c[k].x);
            // Different cells can map to one point when the ends are level, so repeats are left
            // out.
            if (std::none_of(out.begin(), out.end(), [&](POINT q) { return same(q, g); })) out.push_back(g);
        }
    }
    out.push_back(pn);
}

void CODLineComponent::ApplyOrthogonalRoute(POINT ds, POINT de) {
    std::vector<POINT> route;
    ComputeOrthogonalRoute(route, ds, de);
    // Happens only for a line without vertices.
    if (route.empty()) return;
    // The transform is taken before the vertices are replaced, and the route is stored through its
    // inverse because m_vertices holds untransformed points.
    const CODTransform t = totalTransform();
    SetVertexCount(static_cast<int>(route.size()));
    for (std::size_t k = 0; k < route.size(); ++k) m_vertices[k] = t.InverseTransformPoint(route[k].x, route[k].y);
}

void CODLineComponent::RouteOrthogonal() {
    // GetEndDirections fills one component of each, so the zeros matter.
    POINT ds{0, 0}, de{0, 0};
    GetEndDirections(ds, de);
    ApplyOrthogonalRoute(ds, de);
}

// ---- vertices ----

int CODLineComponent::MoveVertexBy(int index, int dx, int dy) {
    const int n = GetVertexCount();
    if (index < 0 || index >= n) return OD_VERTEX_REFUSED;
    if (!GetOrthogonal()) return CODPointComponent::MoveVertexBy(index, dx, dy);
    const CODTransform t = totalTransform();
    // Every test and move below reads this transformed snapshot, so writing one vertex cannot
    // affect how the next is worked out.
    std::vector<POINT> m(m_vertices.size());
    t.TransformPoints(m_vertices.data(), m.data(), n);
    auto at = [&](int k) { return m[static_cast<std::size_t>(k)]; };
    const POINT v = at(index), f = at(0), l = at(n - 1);
    int DX = dx, DY = dy;
    // Next to a fixed end, the vertex may slide only along the segment joining them, or that
    // segment would tilt.
    if (index == 1) {
        const POINT p = at(0);
        if (v.x == p.x) DX = 0;
        if (v.y == p.y) DY = 0;
    }
    if (index == n - 2) {
        const POINT q = at(n - 1);
        if (v.x == q.x) DX = 0;
        if (v.y == q.y) DY = 0;
    }
    auto moveTo = [&](int k, int mx, int my) {
        const POINT p = at(k);
        m_vertices[static_cast<std::size_t>(k)] = t.InverseTransformPoint(p.x + mx, p.y + my);
    };
    // The previous vertex moves along, but the last vertex drags it only sideways to their
    // segment, and vertex 1 stays in line with the first.
    if (index >= 2) {
        const POINT p = at(index - 1);
        int px = DX, py = DY;
        if (index == n - 1) {
            if (v.x == p.x) py = 0;
            if (v.y == p.y) px = 0;
        }
        if (index == 2) {
            if (f.x == p.x) px = 0;
            if (f.y == p.y) py = 0;
        }
        moveTo(index - 1, px, py);
    }
    // The next vertex follows by the same rules. With (0, 0), (50, 0), (50, 100), (100, 100) and
    // no transform, moving vertex 0 by (5, 7) puts it at (5, 7) and vertex 1 at (50, 7), so the
    // first segment stays level.
    if (index + 1 < n - 1) {
        const POINT q = at(index + 1);
        int nx = DX, ny = DY;
        if (index + 1 == n - 2) {
            if (l.x == q.x) nx = 0;
            if (l.y == q.y) ny = 0;
        }
        if (index == 0) {
            if (f.x == q.x) ny = 0;
            if (f.y == q.y) nx = 0;
        }
        moveTo(index + 1, nx, ny);
    }
    moveTo(index, DX, DY);
    return OD_VERTEX_MOVED;
}

// ---- drawing and regions ----

void CODLineComponent::DrawStartEndpoint(CDC* dc) {
    if (!m_pStartEndpoint || m_drawPoints.size() < 2) return;
    // The neighbouring point is the tail and the line's own end the tip, so the head points
    // outwards.
    m_pStartEndpoint->SetPoints(m_drawPoints[1], m_drawPoints[0]);
    m_pStartEndpoint->Draw(dc);
}

void CODLineComponent::DrawEndEndpoint(CDC* dc) {
    const std::size_t n = m_drawPoints.size();
    if (!m_pEndEndpoint || n < 2) return;
    m_pEndEndpoint->SetPoints(m_drawPoints[n - 2], m_drawPoints[n - 1]);
    m_pEndEndpoint->Draw(dc);
}

void CODLineComponent::OnDraw(CDC* dc) {
    if (!m_drawPoints.empty()) dc->Polyline(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
    // Decorations are left out while the line is being tracked.
    if (!IsTracking()) {
        DrawStartEndpoint(dc);
        DrawEndEndpoint(dc);
    }
    CODComponent::OnDraw(dc);
}

void CODLineComponent::appendEndpointRegions(CODRgn& region, std::span<const POINT> pts) const {
    const std::size_t n = pts.size();
    if (n < 2) return;
    // part serves both ends, so GetRegion has to replace its contents rather than add to them.
    CODRgn part;
    if (m_pStartEndpoint) {
        m_pStartEndpoint->SetPoints(pts[1], pts[0]);
        m_pStartEndpoint->GetRegion(part);
        region.Append(part);
    }
    if (m_pEndEndpoint) {
        m_pEndEndpoint->SetPoints(pts[n - 2], pts[n - 1]);
        m_pEndEndpoint->GetRegion(part);
        region.Append(part);
    }
}

CODRgn& CODLineComponent::CalcExtentRegion(CODRgn& out) const {
    CODPointComponent::CalcExtentRegion(out);
    std::vector<POINT> pts;
    const CODTransform* t = GetTransformObject();
    for (const POINT& v : m_vertices) pts.push_back(t ? t->TransformPoint(v.x, v.y) : v);
    // The decorations keep the points of the last drawing or region build.
    const POINT st = m_pStartEndpoint ? m_pStartEndpoint->GetTail() : POINT{}, sp = m_pStartEndpoint ? m_pStartEndpoint->GetTip() : POINT{};
    const POINT et = m_pEndEndpoint ? m_pEndEndpoint->GetTail() : POINT{}, ep = m_pEndEndpoint ? m_pEndEndpoint->GetTip() : POINT{};
    appendEndpointRegions(out, pts);
    // Measuring moved the decorations although this method is const, so their earlier points are
    // put back.
    if (m_pStartEndpoint) m_pStartEndpoint->SetPoints(st, sp);
    if (m_pEndEndpoint) m_pEndEndpoint->SetPoints(et, ep);
    return out;
}

void CODLineComponent::BuildOwnRegion(CODRgn& region) {
    // The points must be refreshed first, since both the polyline region and the decorations read
    // them.
    fillDrawingPoints();
    region.CreatePolylineRgn(m_drawPoints.data(), GetVertexCount());
    appendEndpointRegions(region, m_drawPoints);
}

void CODLineComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1);
        // Both slots are written even when empty, so the record keeps one layout: schema, start,
        // end, then the base class.
        ar.WriteObject(m_pStartEndpoint.get());
        ar.WriteObject(m_pEndEndpoint.get());
    } else {
        using vld::diagram::detail::LoadScope;
        LoadScope scope(this);
        DWORD schema;
        ar >> schema;
        // A decoration has one owner: a reference back to one read before is refused. Each is
        // owned as soon as it is read, so a failure later frees it.
        auto readDecoration = [&](std::unique_ptr<CODEndpoint>& slot) {
            CObject* o = ar.ReadObject(RUNTIME_CLASS(CODEndpoint));
            LoadScope::ClaimExclusive(o);
            slot.reset(static_cast<CODEndpoint*>(o));
        };
        readDecoration(m_pStartEndpoint);
        readDecoration(m_pEndEndpoint);
        // The base part is read inside this branch so that scope is still alive while it loads.
        CODPointComponent::Serialize(ar);
        return;
    }
    CODPointComponent::Serialize(ar);
}

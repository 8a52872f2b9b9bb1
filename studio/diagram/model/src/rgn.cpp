/*
 * Builds regions as lists of polygon outlines from polylines, polygons and Bezier curves, and
 * answers hit tests, transforms and exit points on them. Curves are halved until flat into a
 * per-thread list of points, which then takes the same route as a polyline or polygon. The bounds
 * are stored beside the outlines and are not refreshed by each change, so code that edits the
 * outlines has to know which calls end in RecalcBounds.
 */
#include <algorithm>
#include <cstdlib>

#include "vld/diagram/global.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"

namespace {
// Subdivision stops here even when float rounding keeps a piece from getting flat.
constexpr int kMaxFlattenDepth = 64;

CODRgn::PointF mid(CODRgn::PointF a, CODRgn::PointF b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// The flattened points of the curve being turned into a region, kept between regions.
std::vector<POINT>& flatScratch() {
    // One list per thread, so threads building regions at the same time do not mix points. The
    // next curve on the same thread overwrites it, so its contents must be used up before then.
    thread_local std::vector<POINT> points;
    return points;
}
}  // namespace

CODRgn::CODRgn(const CODRgn& other) : m_polygons(other.m_polygons) { RecalcBounds(); }

CODRgn& CODRgn::operator=(const CODRgn& other) {
    if (this != &other) m_polygons = other.m_polygons;
    // An empty region has empty bounds; RecalcBounds would keep those of the outlines replaced.
    if (m_polygons.empty()) m_bounds.SetRectEmpty();
    else RecalcBounds();
    return *this;
}

void CODRgn::Empty() {
    m_polygons.clear();
    m_bounds.SetRectEmpty();
}

void CODRgn::Append(const CODRgn& other) {
    // Appending a list to itself would read from storage that moves as it grows, so the outlines
    // are copied first.
    if (this == &other) {
        const CODPolygonList copy = other.m_polygons;
        m_polygons.append(copy.begin(), copy.end());
    } else {
        m_polygons.append(other.m_polygons.begin(), other.m_polygons.end());
    }
    RecalcBounds();
}

// Leaves the bounds alone: after a run of appends the caller needs one RecalcBounds.
void CODRgn::AppendPolygon(const CODPolygonRgn& polygon) { m_polygons.push_back(polygon); }

void CODRgn::AppendPolygons(const CODRgn& other) {
    // The self case needs the copy Append makes, and so it refreshes the bounds too.
    if (this == &other) return Append(other);
    m_polygons.append(other.m_polygons.begin(), other.m_polygons.end());
}

void CODRgn::uniteWith(const RECT& r) {
    RECT u;
    CODGlobal::NormalizedUnion(u, m_bounds, r);
    m_bounds = u;
}

// Starts from the first outline instead of the old bounds, so the rectangle can shrink as well as
// grow.
void CODRgn::RecalcBounds() {
    if (m_polygons.empty()) return;
    m_bounds = m_polygons[0].GetBounds();
    for (std::size_t i = 1; i < m_polygons.size(); ++i) uniteWith(m_polygons[i].GetBounds());
}

BOOL CODRgn::HitTest(int x, int y, int tolerance) const { return HitTestPolygons(x, y, tolerance) >= 0; }

// Gives the index of the first outline hit, in list order, or -1; HitTest reduces this to yes or
// no.
int CODRgn::HitTestPolygons(int x, int y, int tolerance) const {
    for (std::size_t i = 0; i < m_polygons.size(); ++i)
        if (m_polygons[i].HitTest(x, y, tolerance)) return static_cast<int>(i);
    return -1;
}

// Compares outlines only, in order; the bounds take no part.
bool CODRgn::operator==(const CODRgn& other) const { return m_polygons == other.m_polygons; }

CODPolygonRgn CODRgn::MakeSegment(POINT a, POINT b) {
    const POINT pts[2] = {a, b};
    return CODPolygonRgn(pts, 2);
}

// Each pair of neighbours becomes an outline of its own, so 4 points give 3 two-point outlines and
// no line back to the start. Fewer than two points leave the region empty.
void CODRgn::CreatePolylineRgn(const POINT* points, int count) {
    Empty();
    if (points && count >= 2)
        for (int i = 0; i + 1 < count; ++i) m_polygons.push_back(MakeSegment(points[i], points[i + 1]));
    RecalcBounds();
}

void CODRgn::CreatePolygonRgn(const POINT* points, int count) {
    Empty();
    if (count < 3 && points && count >= 2)
        for (int i = 0; i + 1 < count; ++i) m_polygons.push_back(MakeSegment(points[i], points[i + 1]));
    // A null pointer gives an outline of no points, so the region holds one polygon even then.
    m_polygons.push_back(CODPolygonRgn(points, points ? count : 0));
    RecalcBounds();
}

void CODRgn::CreateCurveRgn(const POINT* points, int count) {
    Empty();
    if (count <= 3) {
        CreatePolylineRgn(points, count);
        return;
    }
    std::vector<POINT>& flat = flatScratch();
    flatten(flat, points, count);
    CreatePolylineRgn(flat.data(), static_cast<int>(flat.size()));
    RecalcBounds();
    // The control points stay inside the bounds, so handles on them can be hit and redrawn.
    for (int i = 0; i < count; ++i) {
        // Widened to 64 bits before the step of one unit: at x = INT32_MAX the right edge is held
        // there instead of wrapping round to the negative end.
        const long long x = points[i].x, y = points[i].y;
        const RECT box{static_cast<LONG>(std::max<long long>(x - 1, INT32_MIN)),
                       static_cast<LONG>(std::max<long long>(y - 1, INT32_MIN)),
                       static_cast<LONG>(std::min<long long>(x + 1, INT32_MAX)),
                       static_cast<LONG>(std::min<long long>(y + 1, INT32_MAX))};
        uniteWith(box);
    }
}

void CODRgn::CreateClosedCurveRgn(const POINT* points, int count) {
    Empty();
    if (count <= 3) {
        CreatePolygonRgn(points, count);
        return;
    }
    std::vector<POINT>& flat = flatScratch();
    flatten(flat, points, count);
    CreatePolygonRgn(flat.data(), static_cast<int>(flat.size()));
    RecalcBounds();
}

// out may be this region itself; the outlines are then replaced in place. A null transform gives a
// plain copy. The bounds are carried over untransformed, so RecalcBounds must follow where they
// matter.
CODRgn& CODRgn::TransformedCopy(CODRgn& out, const CODTransform* transform) const {
    if (&out != this) {
        out.m_polygons = m_polygons;
        out.m_bounds = m_bounds;
    }
    if (transform) {
        CODPolygonRgn* polygons = out.m_polygons.writable();
        for (std::size_t i = 0; i < out.m_polygons.size(); ++i) polygons[i] = polygons[i].Transformed(transform);
    }
    return out;
}

CODRgn& CODRgn::InverseTransformedCopy(CODRgn& out, const CODTransform* transform) const {
    if (&out != this) {
        out.m_polygons = m_polygons;
        out.m_bounds = m_bounds;
    }
    if (transform) {
        CODPolygonRgn* polygons = out.m_polygons.writable();
        for (std::size_t i = 0; i < out.m_polygons.size(); ++i) polygons[i] = polygons[i].InverseTransformed(transform);
    }
    return out;
}

// Takes the crossing with an outline that lies furthest on the way from "from" to "to", then moves
// it on by offset without passing "to". With no crossing, the search result stays at "from".
POINT CODRgn::GetExitPoint(POINT from, POINT to, int offset) const {
    if (from.x == to.x && from.y == to.y) return from;
    const long long adx = std::llabs(static_cast<long long>(from.x) - to.x);
    const long long ady = std::llabs(static_cast<long long>(from.y) - to.y);
    // Progress is measured along the longer axis, where two crossings differ most; equal lengths
    // use y.
    const bool horizontal = ady < adx;
    const bool positive = horizontal ? from.x < to.x : from.y < to.y;
    POINT best = from;
    auto consider = [&](POINT a, POINT b) {
        POINT hit;
        if (!CODGlobal::SegmentIntersection(a.x, a.y, b.x, b.y, from.x, from.y, to.x, to.y, hit)) return;
        const LONG h = horizontal ? hit.x : hit.y, c = horizontal ? best.x : best.y;
        if (positive ? h > c : h < c) best = hit;
    };
    for (const CODPolygonRgn& poly : m_polygons) {
        const int n = poly.GetCount();
        if (n < 2) continue;
        const CODPolygonRgn::Vertices p = poly.GetPoints();
        for (int i = 1; i < n; ++i) consider(p[i - 1], p[i]);
        // The closing edge from the last point to the first, which the loop leaves out.
        consider(p[0], p[n - 1]);
    }
    if (to.x < from.x && static_cast<long long>(best.x) - 1 >= to.x) --best.x;
    if (to.y < from.y && static_cast<long long>(best.y) - 1 >= to.y) --best.y;
    if (offset != 0) {
        // Moves v by n towards target and stops at it; the 64-bit sum keeps a coordinate near the
        // end of the range from overflowing.
        auto step = [](LONG& v, LONG target, long long n) {
            if (target >= v) v = static_cast<LONG>(std::min<long long>(target, v + n));
            else v = static_cast<LONG>(std::max<long long>(target, v - n));
        };
        if (from.x == to.x) {
            step(best.y, to.y, offset);
        } else if (from.y == to.y) {
            step(best.x, to.x, offset);
        } else {
            // Shares the offset between the axes in proportion to the direction: with adx 30, ady
            // 40, d 50 and offset 10, x moves by 6 and y by 8.
            const int d = CODGlobal::PointDistance(from, to);
            const int nx = MulDiv(offset, static_cast<int>(std::min<long long>(adx, INT32_MAX)), d);
            const int ny = MulDiv(offset, static_cast<int>(std::min<long long>(ady, INT32_MAX)), d);
            step(best.x, to.x, nx);
            step(best.y, to.y, ny);
        }
    }
    return best;
}

BOOL CODRgn::IsWithinOneUnit(PointF a, PointF p, PointF b) {
    // c is the cross product, the length of ab times the distance of p from the line through it,
    // so comparing squares tests for a distance of at most 1 without a root or division. For a
    // (0,0), b (10,0) and p (5,1), c is -10 and 100 >= 100 passes; p (5,2) gives 400 and fails.
    const float c = a.x * p.y - a.y * p.x + p.x * b.y - p.y * b.x + a.y * b.x - a.x * b.y;
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy >= c * c ? TRUE : FALSE;
}

std::vector<POINT> CODRgn::FlattenBezier(const POINT* points, int count) {
    std::vector<POINT> out;
    flatten(out, points, count);
    return out;
}

void CODRgn::flatten(std::vector<POINT>& out, const POINT* points, int count) {
    out.clear();
    if (!points || count <= 0) return;
    if (count <= 2) {
        out.assign(points, points + count);
        return;
    }
    if (count == 3) return;
    auto f = [&](int i) { return PointF{static_cast<float>(points[i].x), static_cast<float>(points[i].y)}; };
    // Neighbouring segments share an end point: 7 points make 2 segments, 0 to 3 and 3 to 6.
    // Points beyond the last whole segment are ignored, so 9 points give the same two.
    const int segments = (count - 1) / 3;
    for (int k = 0; k < segments; ++k) flattenSegment(out, f(3 * k), f(3 * k + 1), f(3 * k + 2), f(3 * k + 3), 0);
}

void CODRgn::addCurvePoint(std::vector<POINT>& out, PointF a, PointF b) {
    // The start is stored only for the first piece; a later piece begins where the one before it
    // ended.
    if (out.empty()) out.push_back(POINT{RoundToInt(a.x), RoundToInt(a.y)});
    out.push_back(POINT{RoundToInt(b.x), RoundToInt(b.y)});
}

void CODRgn::flattenSegment(std::vector<POINT>& out, PointF p0, PointF p1, PointF p2, PointF p3, int depth) {
    // The left half recurses; the right half continues in this loop.
    for (;;) {
        if (depth >= kMaxFlattenDepth) {
            addCurvePoint(out, p0, p3);
            return;
        }
        // Halves the curve at its middle by repeated midpoints: the left half is p0, l1, l2, m and
        // the right half m, r1, r2, p3, with m on the curve.
        const PointF l1 = mid(p0, p1), h = mid(p1, p2), r2 = mid(p2, p3);
        const PointF l2 = mid(l1, h), r1 = mid(h, r2), m = mid(l2, r1);
        if (IsWithinOneUnit(p0, l2, m)) addCurvePoint(out, p0, m);
        else if (!(p0 == p0 && l1 == p1 && l2 == p2 && m == p3)) flattenSegment(out, p0, l1, l2, m, depth + 1);
        if (IsWithinOneUnit(m, r2, p3)) {
            addCurvePoint(out, m, p3);
            return;
        }
        // When halving gives the same points back, float precision is used up and further rounds
        // would only repeat this one.
        if (m == p0 && r1 == p1 && r2 == p2) return;
        p0 = m;
        p1 = r1;
        p2 = r2;
        // Counted in the loop as well as in the recursion, so both halves obey the same depth
        // limit.
        ++depth;
    }
}

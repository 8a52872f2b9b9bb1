/*
 * Checks polygon outlines and the regions that collect them, often by getting one answer in two
 * ways and comparing. The outline tests build small shapes with poly() and put them through
 * copies, moves, transforms and hit tests. The region tests create or append outlines, recalculate
 * the bounds where needed, and read back order, bounds, hits and exit points. Storage is the
 * common thread: outlines and regions may keep their data in place or share it, so several tests
 * change, move or free one holder and then look at the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vld/diagram/global.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"
#include "vld/fwexcept.h"

namespace {

// The vector ends with this call while callers go on using the outline, so the result has to hold
// its own vertices rather than point into pts.
CODPolygonRgn poly(std::vector<POINT> pts) { return CODPolygonRgn(pts.data(), static_cast<int>(pts.size())); }

// The square is hit by its interior, a two-point outline by its distance from the segment. Point
// (51, 49) lies 2/sqrt(2), about 1.4, from the diagonal and is within 3; (70, 30) lies about 28
// away. With tolerance 0 the segment is hit at its vertex but not at (50, 0) between the ends.
TEST(PolygonRgn, HitTests) {
    const CODPolygonRgn square = poly({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    const CODPolygonRgn segment = poly({{0, 0}, {100, 0}});
    const CODPolygonRgn slanted = poly({{0, 0}, {100, 100}});
    struct Case {
        const char* what;
        const CODPolygonRgn& p;
        int x, y, tolerance;
        bool hit;
    } cases[] = {
        {"inside", square, 50, 50, 0, true},
        {"vertex", square, 100, 100, 0, true},
        {"outside", square, 150, 50, 10, false},
        {"near segment", segment, 50, 2, 3, true},
        {"beyond tolerance", segment, 50, 5, 3, false},
        {"on segment without tolerance", segment, 50, 0, 0, false},
        {"segment vertex", segment, 0, 0, 0, true},
        {"near slanted segment", slanted, 51, 49, 3, true},
        {"away from slanted segment", slanted, 70, 30, 3, false},
    };
    // HitTest answers a BOOL, where a nonzero value other than 1 would also mean true, so it is
    // reduced to a bool before the comparison.
    for (const Case& c : cases) EXPECT_EQ(c.p.HitTest(c.x, c.y, c.tolerance) != FALSE, c.hit) << c.what;
}

TEST(PolygonRgn, PointsBoundsAndEquality) {
    const CODPolygonRgn p = poly({{5, 1}, {-3, 7}, {2, 2}});
    // Right and bottom are the largest coordinates themselves, not one past them: x runs from -3
    // to 5 and y from 1 to 7.
    EXPECT_EQ(p.GetBounds(), CRect(-3, 1, 5, 7));
    EXPECT_EQ(p.GetPoint(1).x, -3);
    // An index outside 0 to 2 answers the point (0, 0) and does not throw, unlike
    // CODRgn::GetPolygon, which throws std::out_of_range.
    EXPECT_EQ(p.GetPoint(3).x, 0);
    EXPECT_EQ(p.GetPoint(-1).y, 0);
    // Equality depends on the order of the vertices: the same three points with the first two
    // swapped make a different outline.
    EXPECT_NE(p, poly({{-3, 7}, {5, 1}, {2, 2}}));
    EXPECT_EQ(p, poly({{5, 1}, {-3, 7}, {2, 2}}));
    EXPECT_TRUE(CODPolygonRgn().GetBounds().IsRectNull());

    CODTransform t;
    t.Translate(10, 20);
    // Transforming returns a new outline and leaves p alone. The bounds (-3, 1, 5, 7) shifted by
    // (10, 20) become (7, 21, 15, 27), and a null transform gives back an equal outline.
    const CODPolygonRgn moved = p.Transformed(&t);
    EXPECT_EQ(moved.GetBounds(), CRect(7, 21, 15, 27));
    EXPECT_EQ(moved.InverseTransformed(&t), p);
    EXPECT_EQ(p.Transformed(nullptr), p);

    // The pointer is null here, so the excessive count has to be refused before a vertex is read.
    EXPECT_THROW(CODPolygonRgn(nullptr, CODPolygonRgn::kMaxPoints + 1), CMemoryException);
}

// Copies share the vertices: each must keep them for as long as it lives, whichever goes first.
TEST(PolygonRgn, SharedVerticesOutliveTheirMaker) {
    auto made = std::make_unique<CODPolygonRgn>(poly({{1, 2}, {30, 4}, {5, 60}}));
    CODPolygonRgn copy(*made);
    CODPolygonRgn assigned;
    assigned = *made;
    // A null transform is one more way to get a copy, so this outline belongs to the same sharing
    // group as copy and assigned.
    CODPolygonRgn unmoved = made->Transformed(nullptr);
    CODPolygonRgn moved(std::move(unmoved));
    // Moving from an outline leaves it usable and empty: no vertices and null bounds.
    EXPECT_EQ(unmoved.GetCount(), 0);
    EXPECT_TRUE(unmoved.GetBounds().IsRectNull());
    // The maker goes first. The remaining three must still read the same vertices, which would
    // fail if they were freed along with it.
    made.reset();
    for (const CODPolygonRgn* p : {&copy, &assigned, &moved}) {
        ASSERT_EQ(p->GetCount(), 3);
        EXPECT_EQ(p->GetPoint(2).y, 60);
        EXPECT_EQ(p->GetBounds(), CRect(1, 2, 30, 60));
    }
    // Self-assignment through a second name: the outline must not let go of its vertices before it
    // has taken them again. The move that follows replaces an outline which shares those same
    // vertices.
    CODPolygonRgn& alias = copy;
    copy = alias;
    assigned = std::move(copy);
    EXPECT_EQ(assigned.GetPoint(1).x, 30);
    EXPECT_EQ(moved, assigned);
}

// Points, segments and upright rectangles of small coordinates are packed into the polygon
// itself: every shape near and across that line keeps its vertices, order, bounds, copies and
// answers exactly as an outline far out (kept in a block) does.
TEST(PolygonRgn, PackedOutlinesMatchStoredOnes) {
    constexpr LONG kFar = 40000;  // beyond what a packed coordinate holds
    // The second shape uses both ends of the packed range, -16384 and 16383, while 16384 and
    // -16385 fall just outside it. The four rectangles and near-rectangles differ in starting
    // corner, direction, width or one vertex, so a packed form that lost the vertex order would
    // show up.
    const std::vector<std::vector<POINT>> shapes = {
        {{7, -9}},
        {{-16384, 16383}, {16383, -16384}},
        {{0, 0}, {100, 0}, {100, 60}, {0, 60}},
        {{100, 60}, {100, 0}, {0, 0}, {0, 60}},
        {{0, 0}, {0, 60}, {100, 60}, {100, 0}},
        {{5, 5}, {5, 5}, {5, 80}, {5, 80}},       // no width
        {{0, 0}, {100, 0}, {100, 60}, {1, 60}},   // not a rectangle
        {{0, 0}, {100, 0}, {50, 60}},
        {{0, 0}, {16384, 0}},                      // one past the packed range
        {{-16385, 0}, {0, 0}, {0, 9}, {-16385, 9}},
        {{0, 0}, {100, 0}, {100, 60}, {0, 60}, {0, 0}},
    };
    // The smallest coordinate in the table, -16385, lands on 23615, which is still above 16383.
    // The shift therefore takes each of the shapes out of the packed range.
    CODTransform far;
    far.Translate(kFar, kFar);
    for (const std::vector<POINT>& pts : shapes) {
        const int n = static_cast<int>(pts.size());
        const CODPolygonRgn p = poly(pts);
        ASSERT_EQ(p.GetCount(), n);
        const CODPolygonRgn::Vertices v = p.GetPoints();
        ASSERT_EQ(v.size(), n);
        RECT bounds;
        // The expected bounds come from the source points directly, so they do not depend on how p
        // stores its vertices.
        CODGlobal::BoundsOfPoints(bounds, pts.data(), n);
        EXPECT_EQ(p.GetBounds(), CRect(bounds)) << n;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(v[i].x, pts[i].x) << n << " #" << i;
            EXPECT_EQ(v[i].y, pts[i].y) << n << " #" << i;
            EXPECT_EQ(p.GetPoint(i).x, pts[i].x);
        }
        EXPECT_EQ(p.GetPoint(n).x, 0);

        // The same outline far out, and back: equal vertices, equal answers.
        const CODPolygonRgn out = p.Transformed(&far);
        CRect farBounds(bounds);
        farBounds.OffsetRect(kFar, kFar);
        EXPECT_EQ(out.GetBounds(), farBounds);
        // Shifting back must give an outline equal to p, although p may have been packed when
        // first built and out was not.
        EXPECT_EQ(out.InverseTransformed(&far), p);
        EXPECT_NE(out, p);
        for (const POINT probe : {POINT{50, 30}, POINT{0, 0}, POINT{100, 61}, POINT{7, -9}, POINT{-3, 30}})
            for (const int tolerance : {0, 3})
                EXPECT_EQ(p.HitTest(probe.x, probe.y, tolerance), out.HitTest(probe.x + kFar, probe.y + kFar, tolerance))
                    << n << " at " << probe.x << "," << probe.y << " tolerance " << tolerance;
        CODRgn near, away;
        near.AppendPolygon(p);
        away.AppendPolygon(out);
        for (const POINT to : {POINT{300, 30}, POINT{50, -200}, POINT{-90, 250}}) {
            const POINT a = near.GetExitPoint({50, 30}, to, 4);
            // Start, target and expected answer are all shifted by kFar, so the exit points must
            // differ by exactly that much, rounding included.
            const POINT b = away.GetExitPoint({50 + kFar, 30 + kFar}, {to.x + kFar, to.y + kFar}, 4);
            EXPECT_EQ(a.x + kFar, b.x) << n;
            EXPECT_EQ(a.y + kFar, b.y) << n;
        }

        // The target first takes the far outline and then p, so the assignment crosses between
        // stored and packed forms where p is packed.
        CODPolygonRgn copy(p), assigned;
        assigned = out;
        assigned = p;
        CODPolygonRgn& alias = assigned;
        assigned = alias;
        CODPolygonRgn moved(std::move(copy));
        EXPECT_EQ(copy.GetCount(), 0);
        EXPECT_EQ(assigned, p);
        EXPECT_EQ(moved, p);
    }
}

// A region keeps one outline in place and more in an array of their own: every count across
// that line copies, appends to itself and answers out-of-range indexes alike.
TEST(Rgn, PolygonCounts) {
    for (const int count : {0, 1, 2, 3, 17}) {
        CODRgn r;
        // Outline i starts at x = i, so the first vertex of an outline tells which index it was
        // appended at.
        for (int i = 0; i < count; ++i) r.AppendPolygon(poly({{i, 0}, {i + 10, 0}, {i, 10}}));
        r.RecalcBounds();
        ASSERT_EQ(r.GetPolygonCount(), count);
        for (int i = 0; i < count; ++i) EXPECT_EQ(r.GetPolygon(i).GetPoint(0).x, i) << count;
        EXPECT_THROW(r.GetPolygon(count), std::out_of_range) << count;

        const CODRgn copy(r);
        // Assigned over a region with outlines of its own: nothing of those stays, bounds
        // included (an empty region has empty bounds).
        CODRgn assigned;
        assigned.AppendPolygon(poly({{-5, -5}, {5, 5}}));
        assigned.RecalcBounds();
        assigned = r;
        EXPECT_EQ(copy, r) << count;
        EXPECT_EQ(assigned, r) << count;
        // The last outline starts at count - 1 and is 10 wide, so the right edge is count + 9:
        // three outlines reach 12. The earlier (-5, -5) corner must be gone.
        EXPECT_EQ(assigned.GetBounds(), count > 0 ? CRect(0, 0, count + 9, 10) : CRect(0, 0, 0, 0)) << count;
        EXPECT_EQ(copy.GetBounds(), assigned.GetBounds()) << count;

        // Source and target are one object: the append has to copy the outlines present at the
        // start, even if its storage moves while it grows. With three outlines the starts then
        // read 0, 1, 2, 0, 1, 2.
        r.Append(r);
        ASSERT_EQ(r.GetPolygonCount(), 2 * count);
        for (int i = 0; i < 2 * count; ++i) EXPECT_EQ(r.GetPolygon(i).GetPoint(0).x, i % std::max(count, 1)) << count;

        r.Empty();
        EXPECT_TRUE(r.IsEmpty());
        r.AppendPolygons(copy);
        EXPECT_EQ(r, copy) << count;
    }
}

// Copies of a region share its array of outlines until one changes: every change to either
// side leaves the other as it was, whichever of them is freed first.
TEST(Rgn, CopiesStayAsTheyWereWhenOneChanges) {
    // Gives a freshly built region on each call, so regions compared later share nothing with the
    // one under test. Different x values keep the outlines of separate regions apart.
    auto outlines = [](int count, int x) {
        CODRgn r;
        for (int i = 0; i < count; ++i) r.AppendPolygon(poly({{x + i, 0}, {x + i + 10, 0}, {x + i, 10}}));
        r.RecalcBounds();
        return r;
    };
    const CODRgn other = outlines(3, 500);
    CODTransform turn;
    // 900 is a quarter turn, as the bounds in HitTestingAndTransforming show.
    turn.RotateBy(900);
    const POINT square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Each change runs twice, on a region built separately and on one that shares its outlines.
    // Both must end up equal, so sharing may not alter a result.
    struct Change {
        const char* what;
        std::function<void(CODRgn&)> apply;
    } changes[] = {
        {"append one", [&](CODRgn& r) { r.AppendPolygon(other.GetPolygon(0)); }},
        {"append region", [&](CODRgn& r) { r.Append(other); }},
        {"append polygons", [&](CODRgn& r) { r.AppendPolygons(other); }},
        {"append itself", [&](CODRgn& r) { r.Append(r); }},
        {"empty", [&](CODRgn& r) { r.Empty(); }},
        {"empty and refill", [&](CODRgn& r) {
             r.Empty();
             r.AppendPolygon(other.GetPolygon(1));
         }},
        {"remade", [&](CODRgn& r) { r.CreatePolygonRgn(square, 4); }},
        {"turned in place", [&](CODRgn& r) { r.TransformedCopy(r, &turn); }},
        {"turned back in place", [&](CODRgn& r) { r.InverseTransformedCopy(r, &turn); }},
        {"reserved", [&](CODRgn& r) {
             r.Reserve(64);
             r.AppendPolygon(other.GetPolygon(2));
         }},
        {"assigned", [&](CODRgn& r) { r = other; }},
    };
    // One outline is kept in place, two and five in a shared array, so both kinds of storage are
    // covered.
    for (const int count : {1, 2, 5}) {
        for (const Change& change : changes) {
            for (const bool changeTheCopy : {true, false}) {
                auto original = std::make_unique<CODRgn>(outlines(count, 0));
                auto copy = std::make_unique<CODRgn>(*original);
                // The target has an outline of its own before the assignment, so joining the
                // shared array also has to let go of that one.
                CODRgn assigned = outlines(1, 900);
                assigned = *original;
                CODRgn expected = outlines(count, 0);
                change.apply(expected);
                CODRgn& changed = changeTheCopy ? *copy : *original;
                change.apply(changed);
                EXPECT_EQ(changed, expected) << change.what << " " << count;
                (changeTheCopy ? copy : original).reset();
                // The changed region is already freed here. The kept one must still hold the
                // outlines it had before the change.
                const CODRgn& kept = changeTheCopy ? *original : *copy;
                EXPECT_EQ(kept, outlines(count, 0)) << change.what << " " << count;
                (changeTheCopy ? original : copy).reset();
                // With original and copy both gone, assigned is the last holder of the outlines.
                // The self-assignment below must not free them.
                EXPECT_EQ(assigned, outlines(count, 0)) << change.what << " " << count;
                CODRgn& alias = assigned;
                assigned = alias;
                EXPECT_EQ(assigned, outlines(count, 0)) << change.what << " " << count;
            }
        }
    }
}

// A region's only outline is its list's one word unless it has no vertices, which an empty
// list could not tell apart: such an outline still counts, through copies and changes.
TEST(Rgn, OneOutlineWithoutVerticesStillCounts) {
    const CODPolygonRgn square = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    CODRgn r;
    // Zero points may come with a null pointer. The result is one outline without vertices, which
    // is not the same as an empty region.
    r.CreatePolygonRgn(nullptr, 0);
    ASSERT_EQ(r.GetPolygonCount(), 1);
    const CODRgn copy(r);
    // Appending takes the region from one outline to two. The vertexless first outline must stay
    // at index 0, and the copy made before must still count one.
    r.AppendPolygon(square);
    ASSERT_EQ(r.GetPolygonCount(), 2);
    EXPECT_EQ(r.GetPolygon(0).GetCount(), 0);
    EXPECT_EQ(r.GetPolygon(1), square);
    ASSERT_EQ(copy.GetPolygonCount(), 1);
    EXPECT_EQ(copy.GetPolygon(0).GetCount(), 0);

    CODRgn filled;
    filled.AppendPolygon(square);
    filled.AppendPolygon(CODPolygonRgn());
    ASSERT_EQ(filled.GetPolygonCount(), 2);
    EXPECT_EQ(filled.GetPolygon(1).GetCount(), 0);
    filled.Empty();
    EXPECT_TRUE(filled.IsEmpty());
    filled.AppendPolygon(CODPolygonRgn());
    filled.AppendPolygon(square);
    ASSERT_EQ(filled.GetPolygonCount(), 2);
    EXPECT_EQ(filled.GetPolygon(1), square);
    filled = copy;
    EXPECT_EQ(filled, copy);
    // IsEmpty is about the number of outlines, not of vertices, so a region with one vertexless
    // outline is not empty.
    EXPECT_FALSE(filled.IsEmpty());
}

TEST(Rgn, Constructors) {
    const POINT pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    CODRgn r;
    // A polyline becomes one two-vertex outline per segment: one point gives none, three points
    // give two.
    r.CreatePolylineRgn(pts, 1);
    EXPECT_EQ(r.GetPolygonCount(), 0);
    EXPECT_TRUE(r.GetBounds().IsRectNull());
    r.CreatePolylineRgn(pts, 3);
    EXPECT_EQ(r.GetPolygonCount(), 2);
    EXPECT_EQ(r.GetPolygon(1).GetCount(), 2);
    EXPECT_EQ(r.GetBounds(), CRect(0, 0, 10, 10));

    // A polygon of two points is kept as two equal outlines, while four points give one and zero
    // points give one without vertices.
    r.CreatePolygonRgn(pts, 2);
    ASSERT_EQ(r.GetPolygonCount(), 2);
    EXPECT_EQ(r.GetPolygon(0), r.GetPolygon(1));
    r.CreatePolygonRgn(pts, 4);
    EXPECT_EQ(r.GetPolygonCount(), 1);
    r.CreatePolygonRgn(pts, 0);
    ASSERT_EQ(r.GetPolygonCount(), 1);
    EXPECT_EQ(r.GetPolygon(0).GetCount(), 0);

    // A polygon whose rectangle is all zero does not pull the bounds to the origin.
    CODRgn u;
    u.AppendPolygon(poly({{0, 0}}));
    u.AppendPolygon(poly({{5, 5}, {10, 10}}));
    u.RecalcBounds();
    EXPECT_EQ(u.GetBounds(), CRect(5, 5, 10, 10));

    CODRgn both;
    both.CreatePolygonRgn(pts, 4);
    CODRgn other;
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // during the call.
    other.CreatePolylineRgn(std::vector<POINT>{{20, 20}, {30, 25}}.data(), 2);
    both.Append(other);
    EXPECT_EQ(both.GetPolygonCount(), 2);
    // No RecalcBounds is needed here: the bounds (0, 0, 10, 10) and (20, 20, 30, 25) are united by
    // Append itself.
    EXPECT_EQ(both.GetBounds(), CRect(0, 0, 30, 25));
    CODRgn copy(both);
    EXPECT_EQ(copy, both);
    EXPECT_EQ(copy.GetBounds(), both.GetBounds());
}

TEST(Rgn, CurveFlattening) {
    const POINT straight[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    // A straight curve is still split once, at its middle: (0 + 3*10 + 3*20 + 30) / 8 = 15. With
    // fewer than four points nothing comes back.
    const std::vector<POINT> flat = CODRgn::FlattenBezier(straight, 4);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[1].x, 15);
    EXPECT_EQ(flat[2].x, 30);
    EXPECT_TRUE(CODRgn::FlattenBezier(straight, 3).empty());

    const POINT arch[] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    CODRgn r;
    r.CreateCurveRgn(arch, 4);
    EXPECT_GT(r.GetPolygonCount(), 4);
    // The bounds are those of the control points widened by one unit on each side. The curve
    // itself rises only to y = (3*100 + 3*100) / 8 = 75, the point (50, 75) hit below.
    EXPECT_EQ(r.GetBounds(), CRect(-1, -1, 101, 101));
    // Every flattened point lies on the curve's side of the chord.
    EXPECT_TRUE(r.HitTest(50, 75, 2));
    EXPECT_FALSE(r.HitTest(50, 30, 2));

    CODRgn closed;
    // Closing makes one filled outline out of the curve, so (50, 30), which misses the open curve,
    // is now inside.
    closed.CreateClosedCurveRgn(arch, 4);
    EXPECT_EQ(closed.GetPolygonCount(), 1);
    EXPECT_TRUE(closed.HitTest(50, 30, 0));

    // Huge coordinates end too, without deep recursion.
    const POINT wide[] = {{-2000000000, 0}, {0, 2000000000}, {0, -2000000000}, {2000000000, 0}};
    // Differences between these coordinates reach 4000000000, more than a 32-bit integer holds.
    CODRgn big;
    big.CreateCurveRgn(wide, 4);
    EXPECT_GT(big.GetPolygonCount(), 0);

    // The middle argument is measured against the line through the other two: one unit off passes,
    // two units do not. When the two ends coincide the answer is true however far the point is.
    EXPECT_TRUE(CODRgn::IsWithinOneUnit({0, 0}, {5, 1}, {10, 0}));
    EXPECT_FALSE(CODRgn::IsWithinOneUnit({0, 0}, {5, 2}, {10, 0}));
    EXPECT_TRUE(CODRgn::IsWithinOneUnit({3, 3}, {50, 50}, {3, 3}));
}

TEST(Rgn, HitTestingAndTransforming) {
    CODRgn r;
    r.AppendPolygon(poly({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    r.AppendPolygon(poly({{50, 50}, {150, 50}, {150, 150}, {50, 150}}));
    r.RecalcBounds();
    // Point (75, 75) lies in both squares, and the lower index wins. A miss is -1, since 0 is a
    // valid index.
    EXPECT_EQ(r.HitTestPolygons(75, 75, 0), 0);
    EXPECT_EQ(r.HitTestPolygons(125, 125, 0), 1);
    EXPECT_EQ(r.HitTestPolygons(500, 500, 0), -1);
    EXPECT_FALSE(CODRgn().HitTest(0, 0, 5));

    CODTransform t;
    t.RotateBy(900);
    CODRgn out;
    // The quarter turn takes (150, 150) to (-150, 150), which gives the bounds seen after the
    // assignment.
    r.TransformedCopy(out, &t);
    EXPECT_EQ(out.GetBounds(), r.GetBounds());  // as copied until assigned
    CODRgn assigned;
    assigned = out;
    EXPECT_EQ(assigned.GetBounds(), CRect(-150, 0, 0, 150));
    CODRgn back;
    out.InverseTransformedCopy(back, &t);
    EXPECT_EQ(back, r);
}

TEST(Rgn, ExitPoint) {
    const POINT square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    CODRgn r;
    r.CreatePolygonRgn(square, 4);
    // The way out starts at (50, 50). The offset goes on beyond the edge but stops at the target:
    // for (50, 105) the edge is at 100, and 10 more would pass 105, so the answer stays at 105. A
    // target equal to the start comes back as it is.
    struct Case {
        POINT to;
        int offset;
        LONG x, y;
    } cases[] = {
        {{200, 50}, 0, 100, 50},
        {{200, 50}, 10, 110, 50},
        {{-100, 50}, 0, -1, 50},
        // The crossing with the edge from (100, 100) to (0, 100) is rounded from the edge's start.
        {{50, 300}, 0, 51, 100},
        {{50, 105}, 10, 51, 105},
        {{200, 200}, 0, 100, 100},
        {{50, 50}, 5, 50, 50},
    };
    for (const Case& c : cases) {
        const POINT p = r.GetExitPoint({50, 50}, c.to, c.offset);
        EXPECT_EQ(p.x, c.x) << c.to.x << "," << c.to.y << " +" << c.offset;
        EXPECT_EQ(p.y, c.y) << c.to.x << "," << c.to.y << " +" << c.offset;
    }
    // The offset is measured along the way, not per axis: 10 / sqrt(2) is about 7, so both
    // coordinates end at 107.
    const POINT diag = r.GetExitPoint({50, 50}, {250, 250}, 10);
    EXPECT_EQ(diag.x, 107);
    EXPECT_EQ(diag.y, 107);
}

}  // namespace

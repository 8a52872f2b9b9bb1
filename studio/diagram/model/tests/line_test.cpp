/*
 * Checks line components by the points they end up with: arrow decorations, percent positions,
 * vertex moves, orthogonal routing and the fitting of link shapes to their ends. Most tests build
 * a line with makeLine, change it, and compare its vertices as text through pts. Drawing goes to a
 * recording device context whose log is searched for the expected calls. Record tests store an
 * object, load it and store it again, expecting the same bytes. Expected coordinates are exact
 * integers, so they also fix how the code rounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive_support.h"
#include "vld/diagram/line.h"
#include "vld/diagram/model.h"
#include "vld/recording_dc.h"

namespace {

// Writes points as "(x,y)(x,y)", so that a whole path is compared in one step and a failing test
// prints both paths in full.
std::string pts(const std::vector<POINT>& v) {
    std::string s;
    for (const POINT& p : v) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// Reads the vertices with the component's translation applied: the routed line further down is
// created from (0,0), moved by (10,10), and reports (10,10) as its start.
std::vector<POINT> modelVertices(const CODPointComponent& c) {
    std::vector<POINT> v;
    c.GetVertices(v, TRUE);
    return v;
}

// The new line is owned by the smart pointer before Create runs. The type parameter lets the link
// shape tests build their own class from the same points.
template <class T = CODLineComponent>
SmartPtr<T> makeLine(const std::vector<POINT>& v) {
    SmartPtr<T> line(new T);
    line->Create(v);
    return line;
}

// ================================ end decorations ================================

TEST(Endpoints, ArrowPointsFollowTheSegment) {
    // The arrow's base lies one length, 10 by default, behind the tip, with half the width to
    // either side. From (0,0) to (100,0) with width 8 the base is at x = 90 and y = -4 and 4. The
    // tip comes first, and the order of the two base points turns with the segment.
    struct Case {
        POINT tail, tip;
        int width;
        const char* points;
    } cases[] = {
        {{0, 0}, {100, 0}, 8, "(100,0)(90,-4)(90,4)"},
        {{0, 0}, {0, 100}, 8, "(0,100)(4,90)(-4,90)"},
        {{100, 0}, {0, 0}, 8, "(0,0)(10,4)(10,-4)"},
        {{0, 0}, {100, 0}, 5, "(100,0)(90,-3)(90,3)"},  // half of 5 rounds away from zero
    };
    for (const Case& c : cases) {
        CODArrowEndpoint a;
        a.SetWidth(c.width);
        a.SetPoints(c.tail, c.tip);
        POINT out[3];
        a.GetArrowPoints(out);
        EXPECT_EQ(pts({out[0], out[1], out[2]}), c.points);
    }
    CODArrowEndpoint a;
    // Negative sizes are ignored, so the defaults 8 and 10 stay. Zero is accepted as a width.
    a.SetWidth(-1);
    a.SetLength(-5);
    EXPECT_EQ(a.GetWidth(), 8);
    EXPECT_EQ(a.GetLength(), 10);
    a.SetWidth(0);
    EXPECT_EQ(a.GetWidth(), 0);
}

TEST(Endpoints, DrawingAndRegions) {
    CRecordingDC dc;
    dc.SelectObject(CPen(PS_SOLID, 1, 0x0000FF));
    // Clears the log of the pen's own entry, so that the three lines counted below all come from
    // the arrow.
    dc.Clear();
    CODArrowEndpoint arrow;
    arrow.SetPoints({0, 0}, {100, 0});
    arrow.Draw(&dc);
    ASSERT_EQ(dc.Lines().size(), 3u) << dc.Text();
    // The arrow is filled with a solid brush in the colour of the selected pen, here red, and not
    // with the brush selected before.
    EXPECT_NE(dc.Lines()[0].find("SelectBrush style=0 color=0x0000FF"), std::string::npos) << dc.Text();
    EXPECT_EQ(dc.Lines()[1], "Polygon (100,0) (90,-4) (90,4)");
    EXPECT_NE(dc.Lines()[2].find("SelectBrush"), std::string::npos);
    EXPECT_EQ(dc.Lines()[2].find("0x0000FF"), std::string::npos) << "the previous brush is put back";
    CODRgn r;
    arrow.GetRegion(r);
    EXPECT_EQ(r.GetBounds(), CRect(90, -4, 100, 4));

    CODEndpoint plain;
    plain.SetPoints({0, 0}, {100, 0});
    dc.Clear();
    plain.Draw(&dc);
    EXPECT_TRUE(dc.Lines().empty());
    // The region still holds the arrow from above. A plain endpoint has no shape of its own but
    // still has to empty the region it is given.
    plain.GetRegion(r);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.GetBounds(), CRect());
}

TEST(Endpoints, Records) {
    CODArrowEndpoint a;
    a.SetLength(12);
    a.SetWidth(6);
    a.SetPoints({1, 2}, {3, 4});
    const std::vector<BYTE> bytes = store(&a);
    // The tag is three 2-byte values, 0xFFFF, the schema and the name's length, followed by the
    // name. Behind it come six 4-byte values: the length, the width and the two points. A plain
    // endpoint stores the points alone, which makes 16 bytes.
    const std::size_t tag = 2 + 2 + 2 + std::strlen("CODArrowEndpoint");
    ASSERT_EQ(bytes.size(), tag + 24);
    EXPECT_EQ(bytes[2], 0) << "schema 0";
    std::unique_ptr<CObject> back;
    {
        CArchive ar{std::span<const BYTE>(bytes)};
        // The base class is asked for, and the class named in the record decides what is created,
        // so an arrow comes back as an arrow.
        back.reset(ar.ReadObject(RUNTIME_CLASS(CODEndpoint)));
    }
    auto* arrow = dynamic_cast<CODArrowEndpoint*>(back.get());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->GetLength(), 12);
    EXPECT_EQ(arrow->GetWidth(), 6);
    EXPECT_EQ(arrow->GetTip().y, 4);
    EXPECT_EQ(store(arrow), bytes);

    CODEndpoint plain;
    EXPECT_EQ(store(&plain).size(), 6 + std::strlen("CODEndpoint") + 16);

    // Short records and another schema are refused.
    std::vector<BYTE> shortRec(bytes.begin(), bytes.end() - 1);
    std::vector<BYTE> schema1 = bytes;
    // Byte 2 is the low byte of the schema, right after the 0xFFFF marker.
    schema1[2] = 1;
    for (const auto& broken : {shortRec, schema1}) {
        CArchive ar{std::span<const BYTE>(broken)};
        // The result is wrapped at once, so an object returned against expectation would be freed
        // and not leaked.
        EXPECT_THROW(std::unique_ptr<CObject>(ar.ReadObject(RUNTIME_CLASS(CODEndpoint))), CArchiveException);
    }
}

// ================================ line orientation ================================

TEST(LineOrientation, ValuesAndRecord) {
    CODLineOrientation o;
    EXPECT_EQ(o.GetId(), OD_PROP_LINE_ORIENTATION);
    EXPECT_EQ(o.GetPercentAlong(), 50);
    EXPECT_EQ(o.GetAnchor(), 8);
    EXPECT_EQ(o.GetDistance(), 0);
    o.SetAnchor(3);
    // Neither 9 nor -1 is taken as an anchor, and the 3 set before stays. The percentage has no
    // such check: 150 is stored as it is, and it is GetPointAlongLine that turns it down later.
    o.SetAnchor(9);
    o.SetAnchor(-1);
    EXPECT_EQ(o.GetAnchor(), 3);
    o.SetPercentAlong(150);
    EXPECT_EQ(o.GetPercentAlong(), 150);
    EXPECT_TRUE(o.HasId(263));
    EXPECT_FALSE(o.HasId(264));

    int v = 0;
    EXPECT_TRUE(o.GetValue(1, v));
    EXPECT_EQ(v, 150);
    EXPECT_TRUE(o.SetValue(3, 7));
    EXPECT_EQ(o.GetDistance(), 7);
    // A value id that exists but is read as the wrong type raises an exception, while an unknown
    // id such as 4 just returns FALSE. Callers have to expect both.
    EXPECT_THROW(o.GetValue(2, v), CODPropertyConversionException);
    float f;
    EXPECT_THROW(o.GetValue(1, f), CODPropertyConversionException);
    EXPECT_FALSE(o.GetValue(4, v));
    EXPECT_THROW(static_cast<CODProperty&>(o).GetValue(v), CODPropertyConversionException);

    CODLineOrientation other;
    other.UpdateFrom(&o, 0);
    EXPECT_TRUE(other.IsEqual(&o));
    EXPECT_EQ(other.HashCode(), o.HashCode());

    const std::vector<BYTE> bytes = store(&o);
    // The lambda runs at once, so the archive is closed before the object it returned is compared.
    SmartPtr<CODProperty> back(static_cast<CODProperty*>([&] {
        CArchive ar{std::span<const BYTE>(bytes)};
        return ar.ReadObject(RUNTIME_CLASS(CODProperty));
    }()));
    ASSERT_TRUE(o.IsEqual(back.get()));
    EXPECT_EQ(store(back.get()), bytes);
}

// ================================ lines ================================

TEST(Line, NewLineAndVertexRules) {
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {100, 0}});
    EXPECT_FALSE(line->GetOrthogonal());
    // The padding is 50 on each side without being set. The routes further down step out from
    // their ends by the same distance.
    for (int id : {OD_PROP_PAD_LEFT, OD_PROP_PAD_TOP, OD_PROP_PAD_RIGHT, OD_PROP_PAD_BOTTOM}) {
        int v = 0;
        EXPECT_TRUE(line->GetValue(id, v));
        EXPECT_EQ(v, 50) << id;
    }
    EXPECT_EQ(line->GetStartEndpoint(), nullptr);
    EXPECT_EQ(line->GetEndEndpoint(), nullptr);
    EXPECT_EQ(line->GetType(), "Line");
    EXPECT_TRUE(line->CanAddVertex());
    // Two vertices are the minimum: removal is refused with two and allowed once a third has been
    // added.
    EXPECT_FALSE(line->CanRemoveVertex());
    line->AddVertex({100, 100});
    EXPECT_TRUE(line->CanRemoveVertex());
    EXPECT_EQ(line->GetLength(), 200);
    // IsOrthogonal looks at the segments as they lie, whereas GetOrthogonal returns the setting.
    // The setting is still off here, yet the line counts as orthogonal.
    EXPECT_TRUE(line->IsOrthogonal());
    line->AddVertex({150, 150});
    EXPECT_FALSE(line->IsOrthogonal());
    EXPECT_EQ(line->GetLength(), 271);  // 70.7 rounds to 71
}

TEST(Line, PointAlongLine) {
    // The path is 200 long, so 75 percent is 150: all of the first segment and 50 of the second,
    // giving (100,50). Exactly 50 percent falls on the corner and counts as the end of the first
    // segment, with indexes 0 and 1.
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {100, 0}, {100, 100}});
    struct Case {
        int percent;
        POINT point;
        int i, j;
    } cases[] = {
        {0, {0, 0}, 0, 1},       {50, {100, 0}, 0, 1},   {100, {100, 100}, 1, 2},
        {25, {50, 0}, 0, 1},     {75, {100, 50}, 1, 2},  {150, {0, 0}, -7, -7},
        {-1, {0, 0}, -7, -7},
    };
    for (const Case& c : cases) {
        // The value -7 is no valid index. Finding it unchanged shows that a percentage outside 0
        // to 100 leaves both indexes alone and returns (0,0).
        int i = -7, j = -7;
        const POINT p = line->GetPointAlongLine(c.percent, i, j);
        EXPECT_EQ(pts({p}), pts({c.point})) << c.percent;
        EXPECT_EQ(i, c.i) << c.percent;
        EXPECT_EQ(j, c.j) << c.percent;
    }
    // A zero-length first segment is skipped; through the transform into drawing coordinates.
    SmartPtr<CODLineComponent> moved = makeLine({{0, 0}, {0, 0}, {100, 0}});
    moved->Translate(10, 20);
    int i = 0, j = 0;
    // Half of the 100 units is (50,0), moved by (10,20) to (60,20). The reported segment starts at
    // vertex 1, behind the empty one.
    EXPECT_EQ(pts({moved->GetPointAlongLine(50, i, j)}), "(60,20)");
    EXPECT_EQ(i, 1);

    // Fewer than two vertices: nothing is read past them.
    SmartPtr<CODLineComponent> one = makeLine({{5, 5}});
    i = j = -7;
    EXPECT_EQ(pts({one->GetPointAlongLine(50, i, j)}), "(0,0)");
    EXPECT_EQ(i, -7);
}

TEST(Line, DrawingWithDecorations) {
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {100, 0}, {100, 100}});
    line->SetStartEndpoint(new CODArrowEndpoint);
    line->SetEndEndpoint(new CODArrowEndpoint);
    CRecordingDC dc;
    line->Draw(&dc);
    const std::string text = dc.Text();
    EXPECT_NE(text.find("Polyline (0,0) (100,0) (100,100)"), std::string::npos) << text;
    // At the start the arrow points away from the line, so its tail is vertex 1 and its tip vertex
    // 0. At the end the tail is the last vertex but one. Both results follow the rule of the arrow
    // table above.
    EXPECT_NE(text.find("Polygon (0,0) (10,4) (10,-4)"), std::string::npos) << text;
    EXPECT_NE(text.find("Polygon (100,100) (104,90) (96,90)"), std::string::npos) << text;

    CRecordingDC tracking;
    line->SetTrackingMode(TRUE);
    line->Draw(&tracking);
    line->SetTrackingMode(FALSE);
    EXPECT_NE(tracking.Text().find("Polyline"), std::string::npos);
    // While the line is tracked its path is still drawn, but the decorations are left out.
    EXPECT_EQ(tracking.Text().find("Polygon"), std::string::npos) << tracking.Text();

    // A one-vertex line draws its point and no decorations.
    SmartPtr<CODLineComponent> one = makeLine({{5, 5}});
    one->SetEndEndpoint(new CODArrowEndpoint);
    CRecordingDC single;
    one->Draw(&single);
    EXPECT_EQ(single.Text().find("Polygon"), std::string::npos);
}

TEST(Line, Regions) {
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {100, 0}, {100, 100}});
    CODRgn extent;
    // The extent is closed from the last vertex (100,100) back to (0,0), and (50,50) lies on that
    // closing edge. The line's own region follows the segments alone.
    line->CalcExtentRegion(extent);
    EXPECT_TRUE(extent.HitTest(50, 50, 0)) << "the chord back to the start";
    EXPECT_FALSE(line->GetRegion().HitTest(50, 50, 0)) << "the own region has no chord";
    EXPECT_TRUE(line->GetRegion().HitTest(50, 0, 1));

    line->SetEndEndpoint(new CODArrowEndpoint);
    CODRgn tmp;
    line->UpdateRegion(tmp, FALSE);
    // The end arrow points down to (100,100) and has its base at x = 96 and 104, so the bounds
    // grow by 4 to the right. They are current because UpdateRegion ran after the endpoint was
    // set.
    EXPECT_EQ(line->GetBounds(), CRect(0, 0, 104, 100));
    // At y = 92 the arrow is eight tenths of its full width and reaches from about 96.8 to 103.2,
    // so x = 103 is just inside.
    EXPECT_TRUE(line->GetRegion().HitTest(103, 92, 0));
    // These points are deliberately far from the line. The extent still has to be worked out from
    // the line's last segment, and the points set here have to be there afterwards.
    line->GetEndEndpoint()->SetPoints({7, 7}, {8, 8});
    line->CalcExtentRegion(extent);
    EXPECT_EQ(extent.GetBounds(), CRect(0, 0, 104, 100));
    EXPECT_EQ(pts({line->GetEndEndpoint()->GetTip()}), "(8,8)") << "the extent puts the points back";

    line->SetEndEndpoint(new CODEndpoint);
    line->UpdateRegion(tmp, FALSE);
    EXPECT_EQ(line->GetBounds(), CRect(0, 0, 100, 100)) << "a plain endpoint adds nothing";
}

TEST(Line, OrthogonalVertexMoves) {
    struct Case {
        std::vector<POINT> vertices;
        int index, dx, dy;
        const char* after;
    } cases[] = {
        // Vertex 1 of a line leaving its start vertically slides only vertically, and its
        // neighbour 2 with it, so both segments stay axis-parallel.
        {{{0, 0}, {0, 50}, {100, 50}, {100, 100}}, 1, 30, 20, "(0,0)(0,70)(100,70)(100,100)"},
        // Leaving horizontally: only horizontally.
        {{{0, 0}, {50, 0}, {50, 100}, {100, 100}}, 1, 30, 20, "(0,0)(80,0)(80,100)(100,100)"},
        // The last vertex drags its neighbour along the last segment's other axis.
        {{{0, 0}, {50, 0}, {50, 100}, {100, 100}}, 3, 10, 20, "(0,0)(50,0)(50,120)(110,120)"},
        // The first vertex: the neighbour follows across the first segment.
        {{{0, 0}, {50, 0}, {50, 100}, {100, 100}}, 0, 10, 20, "(10,20)(50,20)(50,100)(100,100)"},
        // A corner between two fixed ends of a three-vertex line cannot move.
        {{{0, 0}, {100, 0}, {100, 100}}, 1, 10, 10, "(0,0)(100,0)(100,100)"},
    };
    for (const Case& c : cases) {
        SmartPtr<CODLineComponent> line = makeLine(c.vertices);
        line->SetOrthogonal(TRUE);
        // Sets the vertices once more after the switch, so that the move starts from exactly the
        // path in the table.
        line->SetVertices(c.vertices.data(), static_cast<int>(c.vertices.size()));
        // In the three-vertex case the move still counts as made, although the path does not
        // change. The refused code is for an index that does not exist.
        EXPECT_EQ(line->MoveVertexBy(c.index, c.dx, c.dy), OD_VERTEX_MOVED);
        EXPECT_EQ(pts(modelVertices(*line)), c.after) << c.index;
    }
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {50, 0}});
    EXPECT_EQ(line->MoveVertexBy(2, 1, 1), OD_VERTEX_REFUSED);
    EXPECT_EQ(line->MoveVertexBy(1, 5, 5), OD_VERTEX_MOVED);
    EXPECT_EQ(pts(modelVertices(*line)), "(0,0)(55,5)") << "not orthogonal: a plain move";
}

TEST(Line, RecordsAndCopies) {
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {100, 0}, {100, 100}});
    auto* arrow = new CODArrowEndpoint;
    // Unlike the default of 8, a width of 12 can be right after loading only if it was stored and
    // read.
    arrow->SetWidth(12);
    line->SetStartEndpoint(arrow);
    line->SetEndEndpoint(new CODEndpoint);
    const std::vector<BYTE> bytes = store(line.get());
    SmartPtr<CODComponent> back = load(bytes);
    auto* l = dynamic_cast<CODLineComponent*>(back.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(pts(modelVertices(*l)), "(0,0)(100,0)(100,100)");
    ASSERT_NE(dynamic_cast<CODArrowEndpoint*>(l->GetStartEndpoint()), nullptr);
    EXPECT_EQ(static_cast<CODArrowEndpoint*>(l->GetStartEndpoint())->GetWidth(), 12);
    // Compares the exact class, since an arrow would also pass for an endpoint in a cast.
    EXPECT_EQ(l->GetEndEndpoint()->GetRuntimeClass(), RUNTIME_CLASS(CODEndpoint));
    EXPECT_EQ(store(back.get()), bytes);

    SmartPtr<CODComponent> copy(line->Clone());
    auto* c = static_cast<CODLineComponent*>(copy.get());
    ASSERT_NE(c->GetStartEndpoint(), nullptr);
    EXPECT_NE(c->GetStartEndpoint(), line->GetStartEndpoint()) << "decorations are cloned";
    EXPECT_EQ(pts(modelVertices(*c)), "(0,0)(100,0)(100,100)");

    // A decoration that is not an endpoint, and one endpoint owned by two lines, are refused.
    std::vector<BYTE> notEndpoint = bytes;
    const char* name = "CODArrowEndpoint";
    auto at = std::search(notEndpoint.begin(), notEndpoint.end(), name, name + std::strlen(name));
    ASSERT_NE(at, notEndpoint.end());
    // The replacement name has 14 letters and two zeros fill it up to the old 16, so the record
    // keeps its size. The length before the name is then lowered to 14, and the two zeros are read
    // as the object's first data bytes.
    std::memcpy(&*at, "CODIntProperty\0\0", 16);
    at[-2] = 14;
    EXPECT_THROW(load(notEndpoint), CArchiveException);
}

// ================================ routing ================================

TEST(Routing, EndDirectionsAndRoutes) {
    struct Case {
        POINT from, to;
        POINT ds, de;  // {9, 9}: from the line's own end directions
        const char* route;
    } cases[] = {
        {{0, 0}, {100, 40}, {9, 9}, {9, 9}, "(0,0)(50,0)(50,40)(100,40)"},
        {{0, 0}, {40, 100}, {9, 9}, {9, 9}, "(0,0)(0,50)(40,50)(40,100)"},
        {{0, 0}, {100, 40}, {-1, 0}, {1, 0}, "(0,0)(-50,0)(-50,20)(150,20)(150,40)(100,40)"},
        // Equal x: the end cells take the columns 2 + ds.x and 2 + de.x.
        {{0, 0}, {0, 100}, {1, 0}, {1, 0}, "(0,0)(50,0)(50,100)(0,100)"},
        {{0, 0}, {0, 100}, {-1, 0}, {-1, 0}, "(0,0)(-50,0)(-50,100)(0,100)"},
        {{0, 0}, {100, 0}, {9, 9}, {9, 9}, "(0,0)(100,0)"},
    };
    // Left to itself the line leaves along its longer side: (100,40) is wide, so it goes right,
    // turns at x = 50 halfway, and turns again at y = 40. With directions that point away from
    // each other it first steps out 50 on both sides, to x = -50 and x = 150, and crosses at y =
    // 20.
    for (const Case& c : cases) {
        SmartPtr<CODLineComponent> line = makeLine({c.from, c.to});
        POINT ds = c.ds, de = c.de;
        if (ds.x == 9) {
            ds = de = POINT{0, 0};
            line->GetEndDirections(ds, de);
        }
        std::vector<POINT> route;
        line->ComputeOrthogonalRoute(route, ds, de);
        EXPECT_EQ(pts(route), c.route) << pts({c.from, c.to});
    }
    SmartPtr<CODLineComponent> line = makeLine({{0, 0}, {100, 40}});
    POINT ds{0, 0}, de{0, 0};
    line->GetEndDirections(ds, de);
    EXPECT_EQ(pts({ds}), "(1,0)");
    EXPECT_EQ(pts({de}), "(-1,0)");
    // The first index is the row and the second the column. Row 4 lies 50 below the lower end, 40
    // + 50 = 90, and column 0 lies 50 left of the start. Row 2, column 2 is the middle between the
    // ends.
    EXPECT_EQ(pts({line->GetGridPoint(4, 0)}), "(-50,90)");
    EXPECT_EQ(pts({line->GetGridPoint(2, 2)}), "(50,20)");

    // A line created with Orthogonal on routes itself, in its parent's coordinates.
    SmartPtr<CODLineComponent> routed(new CODLineComponent);
    // The setting has to be on before Create, because it is Create that does the routing. The path
    // from (0,0) to (40,100) turns halfway down and comes out moved by (10,10).
    routed->SetOrthogonal(TRUE);
    routed->Translate(10, 10);
    const std::vector<POINT> ends = {{0, 0}, {40, 100}};
    routed->Create(ends);
    EXPECT_EQ(pts(modelVertices(*routed)), "(10,10)(10,60)(50,60)(50,110)");
    EXPECT_TRUE(routed->IsOrthogonal());
}

// ================================ link shapes ================================

// A symbol stand-in: a box whose region is its outline.
SmartPtr<CODRectComponent> box(LONG l, LONG t, LONG r, LONG b) {
    SmartPtr<CODRectComponent> c(new CODRectComponent);
    c->Create(l, t, r, b);
    return c;
}

TEST(LinkShapes, StraightShapeFitsToItsEnds) {
    SmartPtr<CODRectComponent> a = box(0, 0, 100, 100), b = box(300, 0, 400, 100);
    // The starting vertices do not matter beyond being two; the fit below replaces both.
    SmartPtr<CODLineLinkShape> shape = makeLine<CODLineLinkShape>({{0, 0}, {10, 10}});
    void* face = nullptr;
    ASSERT_TRUE(shape->QueryGuid(IID_IODLinkShape, &face));
    // The interface comes back through a void pointer, so it has to be cast to the interface type
    // that was asked for and to no other.
    EXPECT_EQ(static_cast<IODLinkShape*>(face)->GetComponent(), shape.get());

    // On the port where the tag is 0.
    ODLinkEnd s{{100, 50}, FALSE, a.get()}, e{{300, 50}, FALSE, b.get()};
    // The result tells whether a vertex changed. A second fit to the same ends therefore returns
    // FALSE.
    EXPECT_TRUE(shape->FitToEnds(&s, &e));
    EXPECT_EQ(pts(modelVertices(*shape)), "(100,50)(300,50)");
    EXPECT_FALSE(shape->FitToEnds(&s, &e)) << "nothing changes the second time";

    // At centre ports the ends stop the spacing outside the outlines (4 without a link);
    // leftwards and upwards the outline's exit lies one unit inside the box's right and bottom.
    ODLinkEnd cs{{50, 50}, TRUE, a.get()}, ce{{350, 50}, TRUE, b.get()};
    EXPECT_TRUE(shape->FitToEnds(&cs, &ce));
    // The start leaves its box at x = 100 and stops 4 beyond it, at 104. For the end the outline
    // is met at 299, and 299 - 4 = 295.
    EXPECT_EQ(pts(modelVertices(*shape)), "(104,50)(295,50)");
    EXPECT_EQ(pts({shape->GetStartPoint()}), "(104,50)");
    EXPECT_EQ(pts({shape->GetEndPoint()}), "(295,50)");

    // A parent's own Link spacing wins.
    SmartPtr<CODComponent> link(new CODComponent);
    link->AddProperty(CODIntProperty(OD_PROP_LINK_SPACING, 10));
    link->AppendChild(shape.get());
    shape->FitToEnds(&cs, &ce);
    // The spacing is now 10, found on the parent: 100 + 10 = 110 and 299 - 10 = 289.
    EXPECT_EQ(pts(modelVertices(*shape)), "(110,50)(289,50)");

    // After a drag of vertex 1 the start is clipped again; the end only when vertex 1 is next to it.
    shape->InsertVertex(1, {200, 200});
    EXPECT_TRUE(shape->AdjustEndSegmentTo(1, &cs, &ce));
    const POINT start = shape->GetVertexAt(0);
    // From the centre (50,50) towards (200,200) the line leaves the box at its lower right corner
    // (100,100), and the spacing moves the start further along the diagonal. Both coordinates must
    // therefore be above 100.
    EXPECT_TRUE(start.x > 100 && start.y > 100 && start.x < 200) << pts(modelVertices(*shape));
    EXPECT_FALSE(shape->AdjustEndSegmentTo(1, &s, &e)) << "ports of tag 0 are not clipped";

    // Fewer than two vertices: no fit, (0, 0) for both ends.
    SmartPtr<CODLineLinkShape> one = makeLine<CODLineLinkShape>({{5, 5}});
    EXPECT_FALSE(one->FitToEnds(&s, &e));
    EXPECT_EQ(pts(modelVertices(*one)), "(5,5)");
    EXPECT_EQ(pts({one->GetStartPoint()}), "(0,0)");
    EXPECT_EQ(pts({one->GetEndPoint()}), "(0,0)");
}

TEST(LinkShapes, OrthogonalShapeRoutes) {
    SmartPtr<CODOrthogonalLinkShape> shape(new CODOrthogonalLinkShape);
    EXPECT_TRUE(shape->GetOrthogonal());
    // Two vertices in the same place are enough to start with; the ends are supplied by FitToEnds.
    const std::vector<POINT> zero = {{0, 0}, {0, 0}};
    shape->Create(zero);

    // Ends on ports of tag 0, away from each other: the plain route.
    SmartPtr<CODRectComponent> a = box(0, 0, 100, 100), b = box(300, 200, 400, 300);
    ODLinkEnd s{{100, 50}, FALSE, a.get()}, e{{300, 250}, FALSE, b.get()};
    EXPECT_TRUE(shape->FitToEnds(&s, &e));
    EXPECT_EQ(pts(modelVertices(*shape)), "(100,50)(200,50)(200,250)(300,250)");
    EXPECT_TRUE(shape->IsOrthogonal());

    // Centre ports: clipped toward a point just outside the side each direction leaves by.
    ODLinkEnd cs{{50, 50}, TRUE, a.get()}, ce{{350, 250}, TRUE, b.get()};
    shape->FitToEnds(&cs, &ce);
    // The clipped ends lie one unit outside the boxes, at 101 and 299. The distance of 4 that the
    // straight shape keeps is not added here.
    EXPECT_EQ(pts(modelVertices(*shape)), "(101,50)(200,50)(200,250)(299,250)");

    // Boxes within 50 of each other turn both directions: the route leaves both downwards
    // (the outline's exit rounds the crossing of the bottom edge up by one).
    SmartPtr<CODRectComponent> near = box(120, 0, 220, 100);
    ODLinkEnd ns{{50, 50}, TRUE, a.get()}, ne{{170, 50}, TRUE, near.get()};
    shape->FitToEnds(&ns, &ne);
    // The gap between the boxes is 120 - 100 = 20. Both ends leave through the bottom at y = 101,
    // the path runs 50 lower at 151, and it comes back up into the second box.
    EXPECT_EQ(pts(modelVertices(*shape)), "(51,101)(51,151)(171,151)(171,101)");
    // At ports of tag 0 the directions come from where the port sits on its symbol.
    ODLinkEnd ps{{100, 50}, FALSE, a.get()}, pe{{120, 50}, FALSE, near.get()};
    shape->FitToEnds(&ps, &pe);
    // The ports sit on the sides that face each other at the same height, so the route is a single
    // segment, although the gap is just as small as before.
    EXPECT_EQ(pts(modelVertices(*shape)), "(100,50)(120,50)");

    EXPECT_FALSE(shape->AdjustEndSegmentTo(1, &cs, &ce));
    // After the last fit the path is a single segment. It is compared as text before and after,
    // because the vertices must stay as they are whatever the call returns.
    const std::string before = pts(modelVertices(*shape));
    shape->AdjustEndSegmentTo(0, &cs, &ce);
    EXPECT_EQ(pts(modelVertices(*shape)), before);

    // The record is the line's, under the shape's own name.
    const std::vector<BYTE> bytes = store(shape.get());
    SmartPtr<CODComponent> back = load(bytes);
    ASSERT_EQ(back->GetRuntimeClass(), RUNTIME_CLASS(CODOrthogonalLinkShape));
    EXPECT_EQ(store(back.get()), bytes);
    // The two shapes are not related by inheritance, so code that looks for link shapes by class
    // has to ask for both.
    EXPECT_FALSE(back->IsKindOf(RUNTIME_CLASS(CODLineLinkShape)));
}

}  // namespace

namespace {

// A drawing of every line kind, two of them grouped, within the canvas: the whole model reads
// back byte for byte.
TEST(LineRecords, GroupedLinesInAModelRoundTrip) {
    SmartPtr<CODModel> model(new CODModel);
    SmartPtr<CODLineComponent> plain = makeLine({{20, 20}, {100, 20}, {100, 100}});
    plain->SetStartEndpoint(new CODArrowEndpoint);
    plain->SetEndEndpoint(new CODEndpoint);
    SmartPtr<CODLineLinkShape> straight = makeLine<CODLineLinkShape>({{10, 10}, {60, 80}});
    straight->SetEndEndpoint(new CODArrowEndpoint);
    SmartPtr<CODOrthogonalLinkShape> routed(new CODOrthogonalLinkShape);
    const std::vector<POINT> ends = {{200, 200}, {300, 260}};
    routed->Create(ends);
    routed->AddProperty(CODLineOrientation());
    // The decorations keep the end segment of the last region build, and their records hold it.
    for (CODComponent* c : {static_cast<CODComponent*>(plain.get()), static_cast<CODComponent*>(straight.get()),
                            static_cast<CODComponent*>(routed.get())}) {
        // The regions are built before anything is stored, because this sets the points that the
        // decorations write. Left out, the first record could hold other points than the second.
        CODRgn tmp;
        c->UpdateRegion(tmp, FALSE);
        model->AppendChild(c);
    }
    SmartPtr<CODComponent> group(new CODComponent);
    CODComponentSet two;
    two.Add(plain.get());
    two.Add(routed.get());
    // Grouping moves the two lines out of the model into the group. The model is left with two
    // children, the straight shape first and the group second, which is where the loaded copy is
    // checked for it.
    ASSERT_TRUE(model->GroupComponents(&two, group.get()));
    ASSERT_EQ(group->GetChildCount(), 2);

    const std::vector<BYTE> bytes = store(model.get());
    std::vector<BYTE> again;
    {
        // The loaded model is released at the end of this block, so its bytes are saved to a
        // vector that outlives it.
        CArchive ar{std::span<const BYTE>(bytes)};
        SmartPtr<CODModel> back(static_cast<CODModel*>(ar.ReadObject(RUNTIME_CLASS(CODModel))));
        ASSERT_NE(back.get(), nullptr);
        ASSERT_EQ(back->GetChildCount(), 2);
        auto* g = back->GetChild(1);
        ASSERT_EQ(g->GetChildCount(), 2);
        auto* line = dynamic_cast<CODLineComponent*>(g->GetChild(0));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(pts(modelVertices(*line)), "(20,20)(100,20)(100,100)");
        EXPECT_NE(dynamic_cast<CODArrowEndpoint*>(line->GetStartEndpoint()), nullptr);
        again = store(back.get());
    }
    // Both ends are passed, so vectors of different length can be compared too. The position shows
    // in the failure message which byte differs first, which helps more than two long dumps.
    const auto diff = std::mismatch(again.begin(), again.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(again, bytes) << "first difference at byte " << (diff.first - again.begin()) << " of " << bytes.size();
}

}  // namespace

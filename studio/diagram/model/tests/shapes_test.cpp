/*
 * Checks the polygon, ellipse and curve components: how their vertices are made and edited, what
 * they draw on a recording device, and how their records read back. Most tests create a shape,
 * change or draw it, then compare vertices or the recorded text. The record tests store a shape,
 * load it and store it again, expecting equal bytes. Older and unusual records cannot be had by
 * storing, so pointRecord() assembles them byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive_support.h"
#include "vld/diagram/global.h"
#include "vld/diagram/shapes.h"
#include "vld/recording_dc.h"

namespace {

// A record of the class with the given schema words, vertices and a plain component record.
std::vector<BYTE> pointRecord(const char* cls, std::vector<DWORD> schemas, const std::vector<POINT>& pts) {
    // The header is a 0xFFFF tag, the first schema as a 16-bit word, and the length of the class
    // name. The high bytes are written as zero, so schema and name length must stay below 256.
    std::vector<BYTE> b = {0xFF, 0xFF, static_cast<BYTE>(schemas[0]), 0, static_cast<BYTE>(std::strlen(cls)), 0};
    b.insert(b.end(), cls, cls + std::strlen(cls));
    // Writes the lowest byte first, as the archive does, whatever the byte order of the machine.
    auto dword = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    // One DWORD for each class level that has a schema of its own, in front of the vertex count.
    for (DWORD s : schemas) dword(s);
    dword(static_cast<DWORD>(pts.size()));
    for (const POINT& p : pts) {
        dword(static_cast<DWORD>(p.x));
        dword(static_cast<DWORD>(p.y));
    }
    // The component record: schema 2, id, bounds, no transform, no properties or children.
    for (DWORD v : {2u, 0u, 0u, 0u, 0u, 0u}) dword(v);
    b.push_back(0);
    b.push_back(0);
    dword(0);
    dword(0);
    b.push_back(0);
    b.push_back(0);
    return b;
}

TEST(Polygon, VerticesAndDrawing) {
    SmartPtr<CODPolygonComponent> p(new CODPolygonComponent);
    const std::vector<POINT> pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_TRUE(p->Create(pts));
    EXPECT_EQ(p->GetType(), "Polygon");
    EXPECT_TRUE(p->CanAddVertex());
    EXPECT_TRUE(p->CanRemoveVertex());
    // Three vertices are the least a polygon may have, so after this removal another is refused.
    p->RemoveVertex(3);
    EXPECT_FALSE(p->CanRemoveVertex());
    CRecordingDC dc;
    p->Draw(&dc);
    EXPECT_NE(dc.Text().find("Polygon (0,0) (10,0) (10,10)"), std::string::npos) << dc.Text();
    const std::vector<BYTE> bytes = store(p.get());
    EXPECT_EQ(store(load(bytes).get()), bytes);
}

TEST(Ellipse, ControlPointsAndTouchPoints) {
    // Control points start at 45 degrees: 50 + 50*0.7071 = 85.36 and 25 + 25*0.7071 = 42.68. Four
    // arcs that share their ends need 1 + 4*3 = 13 points, and the last one closes the ring on the
    // first.
    const auto cp = CODEllipseComponent::ComputeBezierPoints(RECT{0, 0, 100, 50});
    EXPECT_NEAR(cp[0].x, 85.36, 0.01);
    EXPECT_NEAR(cp[0].y, 42.68, 0.01);
    EXPECT_EQ(cp[12].x, cp[0].x);

    SmartPtr<CODEllipseComponent> e(new CODEllipseComponent);
    ASSERT_TRUE(e->Create(0, 0, 100, 50));
    EXPECT_EQ(e->GetVertexCount(), 13);
    EXPECT_EQ(e->DrawingPoints()[0].x, 85);
    EXPECT_EQ(e->DrawingPoints()[0].y, 43);
    EXPECT_EQ(e->GetBounds(), CRect(0, 0, 100, 50));
    // The four points where the ellipse touches its box must be hit with tolerance 0, so
    // flattening may not cut them off.
    for (POINT p : {POINT{50, 0}, POINT{100, 25}, POINT{50, 50}, POINT{0, 25}})
        EXPECT_TRUE(e->GetRegion().HitTest(p.x, p.y, 0)) << p.x << "," << p.y;
    EXPECT_FALSE(e->GetRegion().HitTest(2, 2, 0));  // the box corner is outside

    std::vector<POINT> handles;
    // The handles are the middles of the four sides, not the 13 control points; index 1 is the
    // right side.
    e->GetVertices(handles, TRUE);
    ASSERT_EQ(handles.size(), 4u);
    EXPECT_EQ(handles[1].x, 100);
    EXPECT_EQ(handles[1].y, 25);

    // Moving the right handle by -100 would leave a box without width, so the move is refused and
    // the box stays. Handle 2 moves the bottom side from 50 to 60.
    EXPECT_EQ(e->MoveVertexBy(1, -100, 0), OD_VERTEX_REFUSED);
    EXPECT_EQ(e->GetBox(), CRect(0, 0, 100, 50));
    EXPECT_EQ(e->MoveVertexBy(2, 0, 10), OD_VERTEX_MOVED);
    EXPECT_EQ(e->GetBox(), CRect(0, 0, 100, 60));
    EXPECT_EQ(e->MoveVertexBy(13, 0, 10), OD_VERTEX_REFUSED);
    // Index 7 is a valid vertex but no side handle: the move is accepted and the box does not
    // change.
    EXPECT_EQ(e->MoveVertexBy(7, 5, 5), OD_VERTEX_MOVED);
    EXPECT_EQ(e->GetBox(), CRect(0, 0, 100, 60));
}

TEST(Ellipse, ScreenAndMetafileDrawing) {
    SmartPtr<CODEllipseComponent> e(new CODEllipseComponent);
    e->Create(0, 0, 100, 50);
    CRecordingDC screen;
    e->Draw(&screen);
    EXPECT_NE(screen.Text().find("PolyBezier (85,43)"), std::string::npos) << screen.Text();
    EXPECT_NE(screen.Text().find("StrokeAndFillPath"), std::string::npos);
    CRecordingDC metafile;
    // On a metafile device the ellipse is drawn as a polygon, without Bezier calls.
    metafile.SetTechnology(DT_METAFILE);
    e->Draw(&metafile);
    EXPECT_EQ(metafile.Text().find("PolyBezier"), std::string::npos);
    EXPECT_NE(metafile.Text().find("Polygon"), std::string::npos) << metafile.Text();
}

TEST(Ellipse, Records) {
    SmartPtr<CODEllipseComponent> e(new CODEllipseComponent);
    e->Create(5, 5, 45, 25);
    const std::vector<BYTE> bytes = store(e.get());
    SmartPtr<CODComponent> back = load(bytes);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(store(back.get()), bytes);

    // An older record: the 13 control points of a circle of radius 10 about (20, 20).
    const auto circle = CODEllipseComponent::ComputeBezierPoints(RECT{10, 10, 30, 30});
    std::vector<POINT> cps;
    for (const auto& p : circle) cps.push_back(POINT{RoundToInt(p.x), RoundToInt(p.y)});
    SmartPtr<CODComponent> old = load(pointRecord("CODEllipseComponent", {1, 1}, cps));
    ASSERT_NE(old.get(), nullptr);
    const CRect box = static_cast<CODEllipseComponent*>(old.get())->GetBox();
    // The old record holds rounded control points, so a box worked out from them may be off by one
    // unit.
    EXPECT_NEAR(box.left, 10, 1);
    EXPECT_NEAR(box.top, 10, 1);
    EXPECT_NEAR(box.right, 30, 1);
    EXPECT_NEAR(box.bottom, 30, 1);

    // A current record of 7 vertices: the box from the first four, resized to 13.
    const std::vector<POINT> seven = {{0, 0}, {10, 0}, {10, 20}, {0, 20}, {9, 9}, {9, 9}, {9, 9}};
    SmartPtr<CODComponent> resized = load(pointRecord("CODEllipseComponent", {2, 1}, seven));
    ASSERT_NE(resized.get(), nullptr);
    EXPECT_EQ(static_cast<CODEllipseComponent*>(resized.get())->GetVertexCount(), 13);
    EXPECT_EQ(static_cast<CODEllipseComponent*>(resized.get())->GetBox(), CRect(0, 0, 10, 20));

    // Two vertices are too few to give a box. Seven are enough under schema 2, as above, but not
    // under schema 1.
    EXPECT_THROW(load(pointRecord("CODEllipseComponent", {2, 1}, {{0, 0}, {1, 1}})), CArchiveException);
    EXPECT_THROW(load(pointRecord("CODEllipseComponent", {1, 1}, seven)), CArchiveException);
}

TEST(Curves, CreationAndDrawing) {
    const std::vector<POINT> pts = {{0, 0}, {10, 20}, {20, 20}, {30, 0}, {40, -20}, {50, -20}, {60, 0}};
    // A Bezier chain needs 1 + 3n points, and surplus ones are dropped: 5 gives 4, 7 stays 7, and
    // 3 leaves the start point alone.
    struct Case {
        int given, kept;
    } cases[] = {{5, 4}, {7, 7}, {3, 1}};
    for (const Case& c : cases) {
        SmartPtr<CODCurveComponent> curve(new CODCurveComponent);
        ASSERT_TRUE(curve->CreateFromPoints(pts.data(), c.given));
        EXPECT_EQ(curve->GetVertexCount(), c.kept) << c.given;
        EXPECT_FALSE(curve->CanAddVertex());
        EXPECT_FALSE(curve->CanRemoveVertex());
    }
    SmartPtr<CODCurveComponent> none(new CODCurveComponent);
    // Without points the creation fails and leaves the component as it was, with neither vertices
    // nor property 10.
    EXPECT_FALSE(none->CreateFromPoints(pts.data(), 0));
    EXPECT_EQ(none->GetVertexCount(), 0);
    EXPECT_EQ(none->FindPropertyById(10), nullptr);

    SmartPtr<CODCurveComponent> open(new CODCurveComponent);
    open->CreateFromPoints(pts.data(), 4);
    EXPECT_EQ(open->GetType(), "Curve");
    CRecordingDC screen, metafile;
    metafile.SetTechnology(DT_METAFILE);
    open->Draw(&screen);
    open->Draw(&metafile);
    EXPECT_NE(screen.Text().find("PolyBezier (0,0) (10,20) (20,20) (30,0)"), std::string::npos) << screen.Text();
    EXPECT_NE(metafile.Text().find("Polygon"), std::string::npos);

    SmartPtr<CODClosedCurveComponent> closed(new CODClosedCurveComponent);
    ASSERT_TRUE(closed->CreateFromPoints(pts.data(), 4));
    EXPECT_EQ(closed->GetType(), "Closed Curve");
    EXPECT_EQ(closed->GetName(), "Closed Curve");
    EXPECT_NE(closed->FindPropertyById(10), nullptr);
    EXPECT_NE(closed->FindPropertyById(20), nullptr);
    CRecordingDC dc;
    closed->Draw(&dc);
    // The curve ends at (30, 0), so a line back to (0, 0) closes it. In the ring below, the ends
    // already meet and no line is drawn.
    EXPECT_NE(dc.Text().find("MoveTo 30,0"), std::string::npos) << dc.Text();
    EXPECT_NE(dc.Text().find("LineTo 0,0"), std::string::npos);

    const std::vector<POINT> loop = {{0, 0}, {10, 20}, {20, 20}, {0, 0}};
    SmartPtr<CODClosedCurveComponent> ring(new CODClosedCurveComponent);
    ring->Create(loop);
    dc.Clear();
    ring->Draw(&dc);
    EXPECT_EQ(dc.Text().find("LineTo"), std::string::npos);

    const std::vector<BYTE> bytes = store(closed.get());
    // The header takes two bytes each for tag, schema and name length, followed by the name. After
    // it come three schema DWORDs of 1 and the vertex count 4.
    const std::size_t head = 6 + std::strlen("CODClosedCurveComponent");
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + static_cast<long>(head), bytes.begin() + static_cast<long>(head + 16)),
              (std::vector<BYTE>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(store(load(bytes).get()), bytes);
}

}  // namespace

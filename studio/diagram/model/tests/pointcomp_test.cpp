/*
 * Tests the point array, the components built on a list of vertices, and their archive records.
 * The array is compared with a plain vector through the same edits, around the size where its
 * storage changes. The component tests depend on two coordinate systems: vertices are stored
 * locally, while many calls speak in the parent's coordinates, so a moved or rotated component
 * shows whether a method converts. Drawing is checked through the text of a recording device, and
 * storage by comparing bytes, loading them back and damaging the count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive_support.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/position.h"
#include "vld/recording_dc.h"

namespace {

// Makes a rectangle from its edges. A failed Create is reported but does not stop the test that
// asked for it.
SmartPtr<CODRectComponent> rect(LONG l, LONG t, LONG r, LONG b) {
    SmartPtr<CODRectComponent> c(new CODRectComponent);
    EXPECT_TRUE(c->Create(l, t, r, b));
    return c;
}

// Up to four vertices sit in place, more in an array of their own: every edit across that
// line keeps the points and their order, as a vector would.
TEST(PointArray, EditsAcrossTheInPlaceRoom) {
    auto xs = [](const CODPointArray& a) {
        std::vector<LONG> out;
        for (const POINT& p : a) out.push_back(p.x);
        return out;
    };
    // The counts lie on both sides of four, so that inserting and erasing cross the line in each
    // direction.
    for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 9u}) {
        CODPointArray a;
        for (std::size_t i = 0; i < count; ++i) a.insert(a.end(), POINT{static_cast<LONG>(i), 0});
        std::vector<LONG> want(count);
        for (std::size_t i = 0; i < count; ++i) want[i] = static_cast<LONG>(i);
        ASSERT_EQ(xs(a), want) << count;

        a.insert(a.begin(), POINT{-1, 0});
        want.insert(want.begin(), -1);
        // The middle is worked out from the array's current size, which already includes the point
        // put in front; the vector does the same to stay in step.
        a.insert(a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2), POINT{100, 0});
        want.insert(want.begin() + static_cast<std::ptrdiff_t>(want.size() / 2), 100);
        EXPECT_EQ(xs(a), want) << count;

        // Taken before the erase, to show that a later edit of one array does not reach the other.
        const CODPointArray copy = a;
        const std::vector<LONG> copied = want;
        a.erase(a.begin());
        want.erase(want.begin());
        EXPECT_EQ(xs(a), want) << count;
        EXPECT_EQ(xs(copy), copied) << count;

        a.resize(count + 2, POINT{7, 7});
        // After the erase there are count + 1 points, so the resize adds exactly one, filled with
        // (7, 7); the others have y = 0.
        EXPECT_EQ(a.back().y, 7) << count;
        a = copy;
        EXPECT_EQ(xs(a), xs(copy)) << count;
        a.assign(2, POINT{3, 4});
        EXPECT_EQ(xs(a), (std::vector<LONG>{3, 3})) << count;
    }
}

// An array that had more points than fit in place goes back in place when it shrinks: every
// way down and up again keeps the points, and copies stay as they were.
TEST(PointArray, ShrinksBackInPlaceAndGrowsAgain) {
    auto xs = [](const CODPointArray& a) {
        std::vector<LONG> out;
        for (const POINT& p : a) out.push_back(p.x);
        return out;
    };
    // Makes points 0, 1, 2 and so on, so any lost or moved point shows in the x values.
    auto filled = [](std::size_t count) {
        CODPointArray a;
        for (std::size_t i = 0; i < count; ++i) a.insert(a.end(), POINT{static_cast<LONG>(i), static_cast<LONG>(i)});
        return a;
    };
    struct Case {
        const char* name;
        std::size_t from;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*shrink)(CODPointArray&);
        std::vector<LONG> want;
    };
    const Case cases[] = {
        {"erase 5 to 4", 5, [](CODPointArray& a) { a.erase(a.begin() + 1); }, {0, 2, 3, 4}},
        {"erase the last", 5, [](CODPointArray& a) { a.erase(a.end() - 1); }, {0, 1, 2, 3}},
        {"resize 9 to 2", 9, [](CODPointArray& a) { a.resize(2); }, {0, 1}},
        {"resize 9 to 0", 9, [](CODPointArray& a) { a.resize(0); }, {}},
        {"clear", 17, [](CODPointArray& a) { a.clear(); }, {}},
        {"assign 3", 9, [](CODPointArray& a) { a.assign(3, POINT{8, 8}); }, {8, 8, 8}},
        {"a short one assigned", 9, [](CODPointArray& a) {
             CODPointArray two;
             two.assign(2, POINT{5, 5});
             a = two;
         }, {5, 5}},
        {"grow within its room", 5, [](CODPointArray& a) { a.reserve(40); a.resize(30, POINT{6, 6}); a.resize(4); }, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CODPointArray a = filled(c.from);
        // Copied while the array is still long; the shrink must not disturb it.
        const CODPointArray before = a;
        c.shrink(a);
        EXPECT_EQ(xs(a), c.want);
        EXPECT_EQ(a.size(), c.want.size());
        EXPECT_EQ(xs(before), xs(filled(c.from)));

        // Up across the line again, and a copy assigned over it and over itself.
        std::vector<LONG> want = c.want;
        // Six inserts are enough to pass four points again from any of the sizes the cases end
        // with, even from none.
        for (LONG x = 100; x < 106; ++x) {
            a.insert(a.begin(), POINT{x, 0});
            want.insert(want.begin(), x);
        }
        EXPECT_EQ(xs(a), want);
        const CODPointArray& self = a;
        // Assigning an array to itself must not release the points before copying them; the
        // reference names the same object.
        a = self;
        EXPECT_EQ(xs(a), want);
        a = before;
        EXPECT_EQ(xs(a), xs(before));
    }
}

TEST(PointComponent, VertexList) {
    SmartPtr<CODPointComponent> p(new CODPointComponent);
    // Without a buffer the call only reports the number of vertices.
    EXPECT_EQ(p->CopyVertices(nullptr), 0);
    CODRgn r;
    p->UpdateRegion(r, FALSE);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(p->SetVertices(nullptr, 5), 5);
    EXPECT_EQ(p->GetVertexAt(4).x, 0);  // zero-filled
    const std::vector<POINT> pts = {{0, 0}, {10, 0}, {10, 10}};
    p->SetVertexArray(pts);
    EXPECT_EQ(p->CopyVertices(nullptr), 3);
    p->Translate(100, 0);
    // The stored x is 10; the component moved by 100, so the parent sees 110.
    EXPECT_EQ(p->GetVertexAt(1).x, 110);
    p->AddVertex(POINT{100, 10});
    ASSERT_EQ(p->GetVertexCount(), 4);
    // AddVertex took parent coordinates: 100 less the shift of 100 is stored as 0.
    EXPECT_EQ(p->LocalVertices()[3].x, 0);
    // Returns the vertex it replaced, in parent coordinates, and stores the new 105 as 5.
    EXPECT_EQ(p->SetVertexAt(0, POINT{105, 5}).x, 100);
    EXPECT_EQ(p->LocalVertices()[0].x, 5);
    // An index past the end removes nothing and gives a zero point.
    EXPECT_EQ(p->RemoveVertex(9).x, 0);
    // The removed vertex comes back in local coordinates, 5, unlike SetVertexAt, which returned
    // the parent's view.
    EXPECT_EQ(p->RemoveVertex(0).x, 5);
    EXPECT_EQ(p->GetVertexCount(), 3);
    EXPECT_EQ(p->MoveVertexBy(7, 1, 1), OD_VERTEX_REFUSED);
    EXPECT_EQ(p->MoveVertex(0, 1, 2), OD_VERTEX_MOVED);
    EXPECT_EQ(p->LocalVertices()[0].y, 2);
    p->InsertVertex(9, POINT{0, 0});  // outside 0 .. count: nothing
    EXPECT_EQ(p->GetVertexCount(), 3);
    void* face = nullptr;
    EXPECT_TRUE(p->QueryGuid(IID_IODVertices2, &face));
    // The caller gets a bare void pointer, so it must hold the address of this base and not just
    // of the object.
    EXPECT_EQ(face, static_cast<IODVertices*>(p.get()));
}

TEST(RectComponent, CornersAndAngles) {
    auto r = rect(0, 0, 40, 20);
    EXPECT_EQ(r->GetType(), "Rectangle");
    EXPECT_EQ(r->GetBounds(), CRect(0, 0, 40, 20));
    EXPECT_NE(r->FindPropertyById(10), nullptr);
    EXPECT_NE(r->FindPropertyById(20), nullptr);

    // Corner 2 is at (40, 20). Moving it by -40 would close the width and by -20 the height, and
    // each has its own answer; doing both at once is refused outright.
    EXPECT_EQ(r->MoveVertexBy(2, -40, 0), OD_VERTEX_ZERO_WIDTH);
    EXPECT_EQ(r->MoveVertexBy(2, 0, -20), OD_VERTEX_ZERO_HEIGHT);
    EXPECT_EQ(r->MoveVertexBy(2, -40, -20), OD_VERTEX_REFUSED);
    // None of the three failed moves may have changed the corner.
    EXPECT_EQ(r->LocalVertices()[2].x, 40);
    EXPECT_EQ(r->MoveVertexBy(0, 50, 0), OD_VERTEX_MOVED);  // past the right edge: flipped
    EXPECT_EQ(r->LocalVertices()[0].x, 50);
    // The right edge stays at 40 while the left one has passed it to 50, so the corners are now in
    // flipped order.
    EXPECT_EQ(r->LocalVertices()[1].x, 40);

    struct Case {
        int rotation, angle;
    } cases[] = {{0, 0}, {900, 900}, {1800, 1800}};
    for (const Case& c : cases) {
        auto box = rect(0, 0, 40, 20);
        box->Rotate(c.rotation, 20, 10, 1, 1);
        EXPECT_EQ(box->GetAngle(), c.angle) << c.rotation;
    }
    auto turned = rect(0, 0, 40, 20);
    turned->Rotate(300, 20, 10, 1, 1);
    const CRect level = turned->GetUnrotatedBounds();
    // A turn of 30 degrees does not land on whole coordinates, so one unit of rounding is allowed.
    EXPECT_NEAR(level.Width(), 40, 1);
    EXPECT_NEAR(level.Height(), 20, 1);

    // Moving a corner of a rotated box works in parent coordinates.
    auto quarter = rect(0, 0, 40, 20);
    quarter->Rotate(900, 0, 0, 1, 1);
    EXPECT_EQ(quarter->MoveVertex(2, 0, 10), OD_VERTEX_MOVED);
    // After the quarter turn, down in the parent runs along the box's own x axis. The parent
    // offset (0, 10) therefore takes the stored x from 40 to 50.
    EXPECT_EQ(quarter->LocalVertices()[2].x, 50);
}

TEST(RectComponent, DrawingAndHitTesting) {
    auto r = rect(10, 10, 50, 30);
    CRecordingDC dc;
    r->Draw(&dc);
    EXPECT_NE(dc.Text().find("Polygon (10,10) (50,10) (50,30) (10,30)"), std::string::npos) << dc.Text();
    CODComponentSet hits;
    EXPECT_EQ(r->HitTest(POINT{30, 20}, hits, 0), 1);

    SmartPtr<CODRectComponent> empty(new CODRectComponent);
    // The first drawing's polygon would otherwise still be in the text and spoil the check for its
    // absence.
    dc.Clear();
    empty->Draw(&dc);
    EXPECT_EQ(dc.Text().find("Polygon"), std::string::npos);

    // Moving through the bounds face moves the vertices, not the transform.
    r->SetOrigin(0, 0);
    EXPECT_EQ(r->GetBounds(), CRect(0, 0, 40, 20));
    // A transform here would mean that the shift was added on top of the vertices instead of being
    // written into them.
    EXPECT_EQ(r->GetTransformObject(), nullptr);
    // The caller owns the position that CreatePosition returns. It is taken before the move, so
    // applying it brings the box back.
    std::unique_ptr<CODComponentPosition> pos(r->CreatePosition());
    r->MoveBy(5, 5);
    ASSERT_TRUE(pos->ApplyTo(r.get()));
    EXPECT_EQ(r->GetBounds(), CRect(0, 0, 40, 20));
}

TEST(RectComponent, Records) {
    auto r = rect(1, 2, 3, 4);
    const std::vector<BYTE> bytes = store(r.get());
    // The record proper starts after six bytes and the class name.
    const std::size_t head = 6 + std::strlen("CODRectComponent");
    // Little-endian four-byte values: 1, 1, the vertex count 4, the corners (1, 2), (3, 2), (3, 4)
    // and (1, 4).
    const std::vector<BYTE> expected = {1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                        3, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};
    // Also guards the range built below, which would otherwise run past the end of a short record.
    ASSERT_GT(bytes.size(), head + expected.size());
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + static_cast<long>(head), bytes.begin() + static_cast<long>(head + expected.size())),
              expected);
    SmartPtr<CODComponent> back = load(bytes);
    ASSERT_NE(back.get(), nullptr);
    // Storing the loaded object again must give the same bytes, including the part after the
    // vertices that is not spelled out above.
    EXPECT_EQ(store(back.get()), bytes);
    EXPECT_EQ(static_cast<CODRectComponent*>(back.get())->GetVertexCount(), 4);

    // n = 0: an empty list, then the component record.
    SmartPtr<CODPointComponent> none(new CODPointComponent);
    SmartPtr<CODComponent> emptyBack = load(store(none.get()));
    EXPECT_EQ(static_cast<CODPointComponent*>(emptyBack.get())->GetVertexCount(), 0);

    struct Bad {
        const char* what;
        int count;
    } bad[] = {{"negative count", -1}, {"count past the end", 1000000}};
    for (const Bad& b : bad) {
        std::vector<BYTE> broken = bytes;
        // The count follows two four-byte values, hence 8 bytes in. Each case damages a fresh
        // copy, and loading must throw instead of taking the count at its word.
        std::memcpy(&broken[head + 8], &b.count, 4);
        EXPECT_THROW(load(broken), CArchiveException) << b.what;
    }
}

}  // namespace

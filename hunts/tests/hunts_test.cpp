// Targets, hunts and searches: settings, refusals and the pixel/user-unit conversions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "VLDHunts.h"

namespace {

PlanePos origin(int x, int y) {
    return PlanePos{x, y};
}

// Size 5 and confidence 0.75 are the same for every mark made here; callers vary the position, and
// region and heading when a test reads those back.
SpotMark spotAt(int x, int y, int region = 2, float heading = 45.0f) {
    return SpotMark{x, y, 5, region, heading, 0.75f};
}

// A target starts not found, and found() then returns false without writing to the record it is
// given. The record is filled with sevens so that a write would show.
TEST(PreyMarkTest, StartsNotFoundAndKeepsItsSettings) {
    PreyMark target(12, DOT_GREEN, "led 1", true);
    EXPECT_EQ(target.getSize(), 12);
    EXPECT_EQ(target.getColor(), DOT_GREEN);
    EXPECT_STREQ(target.getName(), "led 1");
    EXPECT_TRUE(target.getReturn());

    SpotMark out{7, 7, 7, 7, 7.0f, 7.0f};
    EXPECT_FALSE(target.found(&out));
    EXPECT_EQ(out.x, 7) << "a target not found leaves the caller's record alone";
    EXPECT_FALSE(target.found());
}

// A result reaches the target through a hunt: setFoundLocation on the hunt stores the mark in the
// target the hunt was built on, and found() copies it out. The six values all differ, so two
// swapped fields would fail.
TEST(PreyMarkTest, FoundCopiesAllSixWords) {
    PreyMark target(3, DOT_RED, "t", false);
    Hunt hunt(&target, Hunt::FlagFullImage);
    SpotMark at{10, 20, 4, 3, 90.5f, 0.25f};
    hunt.setFoundLocation(at);

    SpotMark out;
    ASSERT_TRUE(target.found(&out));
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.y, 20);
    EXPECT_EQ(out.size, 4);
    EXPECT_EQ(out.region, 3);
    EXPECT_EQ(out.heading, 90.5f);
    EXPECT_EQ(out.confidence, 0.25f);
    // A null record is allowed when only the answer matters.
    EXPECT_TRUE(target.found(nullptr));

    // Clearing goes through the hunt as well and puts the target back to not found.
    hunt.clearFoundLocation();
    EXPECT_FALSE(target.found(&out));
}

TEST(PreyMarkTest, NullNameStaysNull) {
    PreyMark target(1, DOT_GRAY, nullptr, false);
    EXPECT_EQ(target.getName(), nullptr);
    PreyMark copy(target);
    EXPECT_EQ(copy.getName(), nullptr);
}

// The name holds bytes above 0x7F, which must come through copying unchanged. Both ways of copying
// are tried: construction, and assignment over a target that already has a name.
TEST(PreyMarkTest, CopiesOwnTheirName) {
    const std::string latin1 = "Lampe \xE9\xFC\xA9";
    auto* source = new PreyMark(4, DOT_BLUE, latin1.c_str(), true);
    PreyMark copied(*source);
    PreyMark assigned(1, DOT_GRAY, "old", false);
    assigned = *source;
    const PreyMark& self = assigned;
    assigned = self;  // self-assignment keeps the name
    EXPECT_NE(copied.getName(), source->getName());
    // The source goes before the copies are read, so a copy that only shared its pointer would now
    // read freed memory.
    delete source;
    EXPECT_EQ(std::string(copied.getName()), latin1);
    EXPECT_EQ(std::string(assigned.getName()), latin1);
    EXPECT_EQ(assigned.getColor(), DOT_BLUE);
    EXPECT_EQ(assigned.getSize(), 4);

    PreyMark toNull(1, DOT_GRAY, "x", false);
    toNull = PreyMark(2, DOT_GRAY, nullptr, false);
    EXPECT_EQ(toNull.getName(), nullptr);
}

// Only the high four bits of the type are kept: 0x2F & 0xF0 = 0x20. The rest pins down the state
// of a fresh hunt: no successor, unset reference slots and an area of four zeros that can already
// be read.
TEST(HuntTest, ConstructionKeepsTheTypeNibble) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt hunt(&target, 0x2F);
    EXPECT_EQ(hunt.getType(), 0x20);
    EXPECT_EQ(hunt.getTarget(), &target);
    EXPECT_EQ(hunt.nextHunt(), nullptr);
    bool isPoint = true;
    EXPECT_TRUE(hunt.getReferenceType(0, isPoint));
    EXPECT_TRUE(isPoint) << "an unset slot leaves isPoint alone";
    double a = 1, b = 1, c = 1, d = 1;
    EXPECT_TRUE(hunt.getSearchArc(a, b, c, d));
    EXPECT_EQ(a + b + c + d, 0.0);
    EXPECT_FALSE(hunt.getVector(a, b));

    // With 0x40 in the type, getVector succeeds before any setVector and gives zeros, while the
    // 0x20 hunt above refuses.
    Hunt withVector(&target, 0x40);
    EXPECT_TRUE(withVector.getVector(a, b));
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
}

// Every refused call returns false and changes nothing.
TEST(HuntTest, RefusalsChangeNothing) {
    PreyMark target(1, DOT_GRAY, "t", false);
    PreyMark other(1, DOT_GRAY, "o", false);
    // The values from here to the four doubles are sentinels. They are passed to calls that must
    // refuse, then compared to show that nothing was written.
    PlanePos point{-5, -5};
    PreyMark* ref = &other;
    bool isPoint = false;
    double a = -1, b = -1, c = -1, d = -1;

    // Slot 1 holds a point and slot 0 stays unset, so the cases cover an index past the last slot
    // (2), a slot of the wrong kind and an empty slot.
    Hunt refs(&target, 0x80);
    ASSERT_TRUE(refs.setReference(1, 3.0f, 4.0f));
    struct Case {
        const char* what;
        bool result;
    };
    // The calls run in order while the array is being filled, so all of them are over before the
    // first check. The sentinels are therefore tested against the whole series at once.
    const Case indexCases[] = {
        {"setReference target", refs.setReference(2, &other)},
        {"setReference point", refs.setReference(2, 1.0f, 1.0f)},
        {"delReference", refs.delReference(2)},
        {"getReferenceType", refs.getReferenceType(2, isPoint)},
        {"getReference", refs.getReference(2, ref)},
        {"getReferencePoint", refs.getReferencePoint(2, point)},
        {"getReference of a point", refs.getReference(1, ref)},
        {"getReferencePoint of an unset slot", refs.getReferencePoint(0, point)},
    };
    for (const Case& c : indexCases) EXPECT_FALSE(c.result) << c.what;
    EXPECT_EQ(ref, &other);
    EXPECT_FALSE(isPoint);
    EXPECT_EQ(point.x, -5);
    // The point in slot 1 must have survived every refused call above.
    ASSERT_TRUE(refs.getReferencePoint(1, point));
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, 4);

    // A point-list hunt refuses the area calls, the getter included, and keeps the point it
    // already has.
    Hunt pointList(&target, Hunt::FlagPointList);
    ASSERT_TRUE(pointList.appendPoint(1.5f, 2.5f));
    const Case areaCases[] = {
        {"setSearchCircle", pointList.setSearchCircle(5)},
        {"setSearchDonut", pointList.setSearchDonut(8, 3)},
        {"setSearchArc", pointList.setSearchArc(8, 3, 10, 20)},
        {"getSearchArc", pointList.getSearchArc(a, b, c, d)},
    };
    for (const Case& c : areaCases) EXPECT_FALSE(c.result) << c.what << " on a point-list hunt";
    EXPECT_EQ(a, -1.0);
    EXPECT_EQ(pointList.getNumPoints(), 1);

    // An area hunt refuses the point calls, even clearPoints on an empty list, but getNumPoints
    // still answers 0.
    Hunt area(&target, Hunt::FlagArea);
    ASSERT_TRUE(area.setSearchCircle(5));
    const Case pointCases[] = {
        {"appendPoint", area.appendPoint(1, 2)},
        {"clearPoints", area.clearPoints()},
        {"getPoint", area.getPoint(0, point)},
    };
    for (const Case& c : pointCases) EXPECT_FALSE(c.result) << c.what << " on an area hunt";
    EXPECT_EQ(area.getNumPoints(), 0);
    ASSERT_TRUE(area.getSearchArc(a, b, c, d));
    EXPECT_EQ(a, 5.0);

    PlanePos o = origin(0, 0);
    SearchParams search(o, 640, 480, 1, 1, false);
    // A search takes eight returns, so nine targets are needed to reach the refusal. The count
    // must stay at 8 afterwards.
    PreyMark returns[9] = {{1, 0, "r", true}, {1, 0, "r", true}, {1, 0, "r", true},
                           {1, 0, "r", true}, {1, 0, "r", true}, {1, 0, "r", true},
                           {1, 0, "r", true}, {1, 0, "r", true}, {1, 0, "r", true}};
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(search.addReturn(&returns[i]));
    EXPECT_FALSE(search.addReturn(&returns[8])) << "a ninth return";
    EXPECT_EQ(search.returnCount(), 8);
}

// Circle, donut and arc are all read back through getSearchArc, and each setter replaces the area
// set before. A circle of radius 5 reads as outer 5, inner 0, from 0 to 360 degrees.
TEST(HuntTest, SearchAreas) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt hunt(&target, Hunt::FlagArea);
    double outer, inner, start, end;

    ASSERT_TRUE(hunt.setSearchCircle(5));
    ASSERT_TRUE(hunt.getSearchArc(outer, inner, start, end));
    EXPECT_EQ(outer, 5.0);
    EXPECT_EQ(inner, 0.0);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 360.0);

    ASSERT_TRUE(hunt.setSearchDonut(8, 3));
    ASSERT_TRUE(hunt.getSearchArc(outer, inner, start, end));
    EXPECT_EQ(outer, 8.0);
    EXPECT_EQ(inner, 3.0);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 360.0);

    ASSERT_TRUE(hunt.setSearchArc(9, 2, 30, 120));
    ASSERT_TRUE(hunt.getSearchArc(outer, inner, start, end));
    EXPECT_EQ(outer, 9.0);
    EXPECT_EQ(inner, 2.0);
    EXPECT_EQ(start, 30.0);
    EXPECT_EQ(end, 120.0);
}

// A hunt of neither kind takes both an area and points; each keeps its own values.
TEST(HuntTest, AreaAndPointsOfAnOpenHuntStayApart) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt hunt(&target, Hunt::FlagFullImage);
    // These values lie outside the range of float, so storing them in less than double would turn
    // them into infinities or zero. They also show that the setter neither reorders nor clamps
    // radii and angles.
    ASSERT_TRUE(hunt.setSearchArc(1e300, -1e300, 1e-300, 7));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(hunt.appendPoint(float(i), float(-i)));
    double outer, inner, start, end;
    ASSERT_TRUE(hunt.getSearchArc(outer, inner, start, end));
    EXPECT_EQ(outer, 1e300);
    EXPECT_EQ(inner, -1e300);
    EXPECT_EQ(start, 1e-300);
    EXPECT_EQ(end, 7.0);
    ASSERT_EQ(hunt.getNumPoints(), 5);
    PlanePos p;
    ASSERT_TRUE(hunt.getPoint(4, p));
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, -4);
    // Clearing the points must leave the area alone, which the outer radius read next confirms.
    ASSERT_TRUE(hunt.clearPoints());
    ASSERT_TRUE(hunt.getSearchArc(outer, inner, start, end));
    EXPECT_EQ(outer, 1e300);
}

TEST(HuntTest, PointListKeepsOrderAndConvertsThroughItsSearch) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt hunt(&target, Hunt::FlagPointList);
    const float xs[] = {1.9f, -2.9f, 3.5f};
    const float ys[] = {4.2f, 5.8f, -6.5f};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(hunt.appendPoint(xs[i], ys[i]));
    ASSERT_EQ(hunt.getNumPoints(), 3);

    // Without a parent search the coordinates are cut toward zero, not rounded down: -2.9 gives -2
    // and -6.5 gives -6.
    const PlanePos truncated[] = {{1, 4}, {-2, 5}, {3, -6}};
    for (unsigned i = 0; i < 3; ++i) {
        PlanePos p;
        ASSERT_TRUE(hunt.getPoint(i, p));
        EXPECT_EQ(p.x, truncated[i].x) << i;
        EXPECT_EQ(p.y, truncated[i].y) << i;
    }
    // Index 3 is one past the last point, so the call must fail and leave p as it was.
    PlanePos p{-9, -9};
    EXPECT_FALSE(hunt.getPoint(3, p));
    EXPECT_EQ(p.x, -9);

    // With a parent search the point is converted from user units.
    PlanePos o = origin(10, 20);
    SearchParams search(o, 640, 480, 0.5, 2.0, false);
    // Setting the chain also makes this search the hunt's parent, which changes what getPoint
    // returns. The list still holds the fractions: had 1.9 been cut to 1 on append, x would come
    // out as 12 instead of 14.
    search.setHuntChain(&hunt, false);
    ASSERT_TRUE(hunt.getPoint(0, p));
    EXPECT_EQ(p.x, 14);  // 1.9 / 0.5 + 10 + 0.5 = 14.3
    EXPECT_EQ(p.y, 22);  // 4.2 / 2 + 20 + 0.5 = 22.6

    ASSERT_TRUE(hunt.clearPoints());
    EXPECT_EQ(hunt.getNumPoints(), 0);
    EXPECT_FALSE(hunt.getPoint(0, p));
}

TEST(HuntTest, ReferencePoints) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt hunt(&target, Hunt::FlagArea);
    ASSERT_TRUE(hunt.setReference(0, 3.9f, 7.5f));
    bool isPoint = false;
    ASSERT_TRUE(hunt.getReferenceType(0, isPoint));
    EXPECT_TRUE(isPoint);

    PlanePos p;
    ASSERT_TRUE(hunt.getReferencePoint(0, p));
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 7);

    PlanePos o = origin(0, 0);
    // With a parent search, y is cut to an int first and flipped afterwards: 7.5 becomes 7, and
    // 100 - 7 = 93. Flipping first would give 92.5 and so 92. The flip happens on reading, since
    // this point was set before the hunt had a parent.
    SearchParams search(o, 200, 100, 1, 1, false);
    hunt.setParentSearch(&search);
    ASSERT_TRUE(hunt.getReferencePoint(0, p));
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 93);

    SearchParams tall(o, 640, 480, 1, 1, false);
    // The latest parent counts, so the flip now uses height 480: 20.2 becomes 20, and 480 - 20 =
    // 460.
    hunt.setParentSearch(&tall);
    ASSERT_TRUE(hunt.setReference(1, 10.7f, 20.2f));
    ASSERT_TRUE(hunt.getReferencePoint(1, p));
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 460);

    // Beyond int the truncation saturates; NaN gives 0.
    ASSERT_TRUE(hunt.setReference(0, 1e20f, std::numeric_limits<float>::quiet_NaN()));
    // Without a parent there is no flip, so the cut values show as they are; with the tall search
    // y would read 480 instead of 0.
    hunt.setParentSearch(nullptr);
    ASSERT_TRUE(hunt.getReferencePoint(0, p));
    EXPECT_EQ(p.x, INT_MAX);
    EXPECT_EQ(p.y, 0);
}

TEST(HuntTest, TargetReferences) {
    PreyMark target(1, DOT_GRAY, "t", false);
    PreyMark anchor(1, DOT_RED, "anchor", false);
    Hunt hunt(&target, Hunt::FlagArea);
    ASSERT_TRUE(hunt.setReference(1, &anchor));
    bool isPoint = true;
    ASSERT_TRUE(hunt.getReferenceType(1, isPoint));
    EXPECT_FALSE(isPoint);
    PreyMark* ref = nullptr;
    ASSERT_TRUE(hunt.getReference(1, ref));
    EXPECT_EQ(ref, &anchor);

    PlanePos p{-3, -3};
    EXPECT_FALSE(hunt.getReferencePoint(1, p)) << "the reference target is not found yet";
    EXPECT_EQ(p.x, -3);

    // A second hunt on the same anchor records its location. The first hunt holds a pointer to
    // that anchor and looks it up on each read, so its reference point now resolves.
    Hunt anchorHunt(&anchor, Hunt::FlagFullImage);
    SpotMark at = spotAt(120, 80);
    anchorHunt.setFoundLocation(at);
    PlanePos o = origin(0, 0);
    SearchParams search(o, 640, 480, 1, 1, false);
    // The parent is set so that a flip would show: 480 - 80 would give 400, not 80.
    hunt.setParentSearch(&search);
    ASSERT_TRUE(hunt.getReferencePoint(1, p));
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 80) << "a target's location is not flipped";

    // A point replaces the target; deleting clears the slot.
    ASSERT_TRUE(hunt.setReference(1, 1.0f, 2.0f));
    EXPECT_FALSE(hunt.getReference(1, ref));
    ASSERT_TRUE(hunt.delReference(1));
    EXPECT_FALSE(hunt.getReferencePoint(1, p));
    isPoint = true;
    ASSERT_TRUE(hunt.getReferenceType(1, isPoint));
    EXPECT_TRUE(isPoint) << "untouched: the slot is unset";
}

// setVector works on a hunt built without the vector flag and adds it to the type, keeping the
// area flag. From then on getVector succeeds.
TEST(HuntTest, Vector) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt hunt(&target, Hunt::FlagArea);
    double a = 0, b = 0;
    EXPECT_FALSE(hunt.getVector(a, b));
    EXPECT_TRUE(hunt.setVector(0.5, -2));
    ASSERT_TRUE(hunt.getVector(a, b));
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(b, -2.0);
    EXPECT_EQ(hunt.getType(), Hunt::FlagArea | Hunt::FlagVector);
}

TEST(HuntTest, ChainsAndHandles) {
    PreyMark target(1, DOT_GRAY, "t", false);
    Hunt first(&target, 0x80), second(&target, 0x20), third(&target, 0x10);
    first.appendHunt(&second);
    // appendHunt goes to the end of the chain, so the third hunt is linked behind the second and
    // does not replace it.
    first.appendHunt(&third);
    EXPECT_EQ(first.nextHunt(), &second);
    EXPECT_EQ(second.nextHunt(), &third);
    EXPECT_EQ(third.nextHunt(), nullptr);

    // The handle must be wide enough for a pointer, because getInstance turns it back into the
    // hunt itself.
    static_assert(sizeof(first.getAddress()) == sizeof(void*));
    EXPECT_EQ(getInstance(second.getAddress()), &second);

    PlanePos o = origin(0, 0);
    SearchParams search(o, 10, 10, 1, 1, true);
    search.setHuntChain(&first, true);
    EXPECT_EQ(search.getHuntChain(), &first);
    EXPECT_TRUE(search.nextOnFail());
    // Every hunt of the chain now flips through this search.
    ASSERT_TRUE(third.setReference(0, 0.0f, 4.0f));
    PlanePos p;
    ASSERT_TRUE(third.getReferencePoint(0, p));
    EXPECT_EQ(p.y, 6);
}

// Each coordinate is u / scale + origin + 0.5, then cut toward zero. For 2.25 that is 4.5 + 10 +
// 0.5 = 15; without the half it would be 14. Y is not flipped here. Values beyond int stop at its
// limits, and NaN gives 0.
TEST(SearchParamsTest, ConvertUserPoint) {
    PlanePos o = origin(10, 20);
    SearchParams search(o, 640, 480, 0.5, 2.0, false);
    struct Case {
        float ux, uy;
        int x, y;
    };
    const Case cases[] = {
        {2.25f, 9.0f, 15, 25},
        {-6.0f, 9.0f, -1, 25},  // -12 + 10 + 0.5 = -1.5 truncates toward zero
        {0.0f, 0.0f, 10, 20},
        {1e30f, -1e30f, INT_MAX, INT_MIN},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0, INT_MAX},
    };
    for (const Case& c : cases) {
        float ux = c.ux, uy = c.uy;
        PlanePos out;
        search.convertUserPoint(ux, uy, out);
        EXPECT_EQ(out.x, c.x) << c.ux;
        EXPECT_EQ(out.y, c.y) << c.uy;
    }
}

TEST(SearchParamsTest, ZeroScaleSaturates) {
    PlanePos o = origin(10, 20);
    SearchParams search(o, 640, 480, 0.0, 0.0, false);
    struct Case {
        float u;
        int x;
    };
    // Dividing by a zero scale follows floating-point rules: 3 / 0 is infinity and ends at
    // INT_MAX, -3 / 0 ends at INT_MIN, and 0 / 0 is NaN and gives 0. The origin no longer matters
    // in any of them.
    const Case cases[] = {{3.0f, INT_MAX}, {-3.0f, INT_MIN}, {0.0f, 0}};
    for (const Case& c : cases) {
        float ux = c.u, uy = c.u;
        PlanePos out;
        search.convertUserPoint(ux, uy, out);
        EXPECT_EQ(out.x, c.x) << c.u;
        EXPECT_EQ(out.y, c.x) << c.u;
    }
}

// translatePoint goes from pixels to user units and measures y from the bottom edge. It is not the
// exact inverse of convertUserPoint, which neither flips y nor leaves out the half pixel.
TEST(SearchParamsTest, TranslateAndFlip) {
    PlanePos o = origin(10, 20);
    SearchParams search(o, 640, 480, 0.5, 2.0, false);
    XYFloat u = search.translatePoint(PlanePos{30, 100});
    EXPECT_EQ(u.x, 10.0);                                   // (30 - 10) * 0.5
    EXPECT_EQ(u.y, 720.0);                                  // (480 - 20 - 100) * 2
    u = search.translatePoint(PlanePos{INT_MIN, INT_MIN});  // no overflow on the way
    // INT_MIN - 10 does not fit in an int, so the subtraction has to be done in double.
    EXPECT_EQ(u.x, (double(INT_MIN) - 10) * 0.5);
    int y = 100;
    // flipY changes its argument in place and uses only the height: 480 - 100 = 380. Origin and
    // scale play no part.
    search.flipY(y);
    EXPECT_EQ(y, 380);
    y = INT_MIN;
    // 480 - INT_MIN lies above the int range, so the result stops at INT_MAX.
    search.flipY(y);
    EXPECT_EQ(y, INT_MAX);
}

// copyReturns writes four floats per return, in the order the returns were added: region, heading,
// then x and y in user units. Size and confidence are left out.
TEST(SearchParamsTest, CopyReturns) {
    PlanePos o = origin(10, 20);
    SearchParams search(o, 480, 300, 0.5, 2.0, false);
    PreyMark seen(1, DOT_RED, "seen", true), unseen(1, DOT_BLUE, "unseen", true);
    Hunt hunt(&seen, Hunt::FlagFullImage);
    SpotMark at = spotAt(30, 100, 7, 12.5f);
    hunt.setFoundLocation(at);
    ASSERT_TRUE(search.addReturn(&seen));
    ASSERT_TRUE(search.addReturn(&unseen));

    float out[8];
    // The target that was not found still fills its four floats, with region -1 and heading 0. Its
    // location (-1, -1) is translated like any other: (-1 - 10) * 0.5 = -5.5 and (300 + 1 - 20) *
    // 2 = 562. Callers must therefore test the region, not the coordinates.
    search.copyReturns(out);
    const float expected[8] = {7,  12.5f, 10,    360,   // (30-10)*0.5, (300-100-20)*2
                               -1, 0,     -5.5f, 562};  // not found: (-1, -1)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace

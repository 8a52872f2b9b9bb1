/*
 * Pins down exact results of the rounding, geometry, unit and printer page helpers, largely
 * through tables of inputs and expected values that a loop walks. The helpers are called as free
 * or static functions, and several return their result through an output argument that the test
 * then reads. The printer page tests build their blocks as raw bytes, with devMode placing the
 * fields, so that a block can also be cut short or given bad offsets. Expected numbers include the
 * effects of truncation and saturation, so a change of rounding in a helper shows up here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vld/diagram/global.h"
#include "vld/measuring_dc.h"

namespace {

// Values beyond the int range stop at its nearer end, so 3e9 gives INT_MAX, and NaN gives 0.
TEST(Rounding, HalvesAwayFromZeroAndSaturates) {
    struct Case {
        float in;
        int out;
    } cases[] = {{1.5f, 2}, {-1.5f, -2}, {2.49f, 2}, {-0.5f, -1}, {0.49f, 0}, {3e9f, INT_MAX}, {-3e9f, INT_MIN},
                 {std::numeric_limits<float>::infinity(), INT_MAX}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

// Doubles near the ends of the range and just either side of a half, where a rounding that
// adds 0.5 first or converts too early goes wrong; then a sweep against the library's round.
TEST(Rounding, DoublesAgreeWithRoundAcrossTheRange) {
    // The first value is the largest double below one half: adding 0.5 to it gives exactly 1.0, so
    // taking the floor of the sum would return 1 and not 0. 2147483646.5 reaches INT_MAX by plain
    // rounding, without any clamping.
    struct Case {
        double in;
        int out;
    } cases[] = {{0.49999999999999994, 0},  {-0.49999999999999994, 0}, {2147483647.4, INT_MAX},
                 {2147483647.5, INT_MAX},   {-2147483648.4, INT_MIN},   {-2147483648.5, INT_MIN},
                 {2147483646.5, INT_MAX},   {-2147483647.5, INT_MIN},   {4503599627370497.0, INT_MAX},
                 {-0.0, 0},                 {1e-300, 0}};
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
    // Clamps while the value is still a double, because casting one outside the int range is
    // undefined.
    auto expected = [](double v) {
        const double r = std::round(v);
        return r >= 2147483647.0 ? INT_MAX : r <= -2147483648.0 ? INT_MIN : static_cast<int>(r);
    };
    // The sweep starts and ends outside the int range. The step's quarter makes v run through the
    // fractions 0, .25, .5 and .75, so exact halves come up, and ASSERT stops at the first
    // mismatch instead of printing thousands.
    for (double v = -3e9; v < 3e9; v += 9973.25)
        for (double x : {v, v + 0.5, std::nextafter(v + 0.5, 0.0), std::nextafter(v + 0.5, v + 1)})
            ASSERT_EQ(RoundToInt(x), expected(x)) << x;
}

TEST(Rounding, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(MulDiv(10, 3, 4), 8);     // 7.5
    EXPECT_EQ(MulDiv(-10, 3, 4), -8);   // -7.5
    EXPECT_EQ(MulDiv(10, 1, 3), 3);     // 3.33
    EXPECT_EQ(MulDiv(10, -1, -3), 3);
    EXPECT_EQ(MulDiv(INT_MAX, INT_MAX, INT_MAX), INT_MAX);  // 64-bit product
    // A zero divisor and a quotient too large for int both give -1, which looks the same as a true
    // result of -1.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT_MAX, 4, 1), -1);
}

TEST(LineGeometry, AnglesAndDistances) {
    // Angles are in tenths of a degree and run from -900 up to below 2700, as an arctangent with
    // 1800 added for lines going left: 10,-10 gives -450, while -10,-10 gives 450 + 1800 = 2250.
    struct Case {
        int x2, y2, angle;
    } cases[] = {{10, 0, 0}, {0, 10, 900}, {0, -10, -900}, {-10, 0, 1800}, {-10, -10, 2250}, {10, -10, -450}};
    for (const Case& c : cases) EXPECT_EQ(CODGlobal::GetLineAngle(0, 0, c.x2, c.y2), c.angle) << c.x2 << "," << c.y2;

    EXPECT_EQ(CODGlobal::PointDistance({0, 0}, {3, 4}), 5);
    EXPECT_EQ(CODGlobal::PointDistance({0, 0}, {1, 1}), 1);
    // Each coordinate difference already exceeds int, so it must be taken in a wider type before
    // the result saturates.
    EXPECT_EQ(CODGlobal::PointDistance({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}), INT_MAX);
}

TEST(LineGeometry, ProjectionOntoLine) {
    POINT out;
    CODGlobal::ProjectPointOntoLine(out, {0, 0}, {10, 0}, {4, 7});
    EXPECT_EQ(out.x, 4);
    EXPECT_EQ(out.y, 0);
    // The foot of the perpendicular is not held to the segment's end at 0: it lies at -5, and -4.5
    // is then cut to -4.
    CODGlobal::ProjectPointOntoLine(out, {0, 0}, {10, 0}, {-5, 3});  // beyond the segment
    EXPECT_EQ(out.x, -4);  // + 0.5 and truncated toward zero
    // A line of one point: the point itself, no division by zero.
    CODGlobal::ProjectPointOntoLine(out, {3, 4}, {3, 4}, {9, 9});
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 4);
}

TEST(LineGeometry, SegmentsAndIntersections) {
    EXPECT_TRUE(CODGlobal::SegmentsIntersect(0, 0, 10, 10, 0, 10, 10, 0));
    EXPECT_FALSE(CODGlobal::SegmentsIntersect(0, 0, 10, 0, 0, 5, 10, 5));
    // The lines y = x and y = 20 - x cross at 10,10, but the second segment only covers x from 20
    // to 30.
    EXPECT_FALSE(CODGlobal::SegmentsIntersect(0, 0, 10, 10, 20, 0, 30, -10));
    POINT p;
    ASSERT_TRUE(CODGlobal::SegmentIntersection(0, 0, 10, 10, 0, 10, 10, 0, p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
    EXPECT_FALSE(CODGlobal::SegmentIntersection(0, 0, 10, 0, 0, 5, 10, 5, p));
    EXPECT_EQ(CODGlobal::SideOfLine(0, 0, 10, 0, 5, 0), -1);  // on the line counts negative
    // The two ends of the span may come in either order; here the larger one is first.
    EXPECT_TRUE(CODGlobal::IsPointInSpan(5, 5, 10, 10, 0, 0));
    EXPECT_FALSE(CODGlobal::IsPointInSpan(11, 5, 10, 10, 0, 0));
}

TEST(RectGeometry, RectsTouch) {
    // Edges count as part of a rectangle: sharing the corner 10,10 is contact, while starting at
    // 11 is not.
    struct Case {
        RECT a, b;
        bool touch;
    } cases[] = {
        {{0, 0, 10, 10}, {2, 2, 5, 5}, true},     // inside
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true},   // overlapping corners
        {{0, 0, 10, 10}, {-5, 3, 20, 6}, true},   // a bar across
        {{0, 0, 10, 10}, {10, 10, 20, 20}, true}, // corner contact
        {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
        {{0, 0, 10, 10}, {0, 20, 10, 30}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CODGlobal::RectsTouch(c.a.left, c.a.top, c.a.right, c.a.bottom, c.b.left, c.b.top, c.b.right,
                                        c.b.bottom),
                  c.touch)
            << c.b.left << "," << c.b.top;
    }
}

TEST(RectGeometry, HandlesAndDirections) {
    POINT p;
    // Handle 8 is the centre and 3 the middle of the right side. Half of 11 is 5.5, which the
    // integer version cuts to 5 and the float version below keeps.
    CODGlobal::GetRectHandlePoint(p, {0, 0, 11, 11}, 8);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
    CODGlobal::GetRectHandlePoint(p, {0, 0, 11, 11}, 3);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 5);
    float fx, fy;
    CODGlobal::GetRectHandlePointF({0, 0, 11, 11}, 5, fx, fy);
    EXPECT_EQ(fx, 5.5f);
    EXPECT_EQ(fy, 11.0f);

    // Points on the middle of a side give a unit step out of that side, with y growing downwards.
    // The centre 50,25 is on no side and gives the same step as the bottom.
    struct Dir {
        POINT p;
        LONG dx, dy;
    } dirs[] = {{{100, 25}, 1, 0}, {{50, 50}, 0, 1}, {{50, 25}, 0, 1}, {{0, 25}, -1, 0}, {{50, 0}, 0, -1}};
    for (const Dir& d : dirs) {
        POINT out;
        CODGlobal::DirectionFromRect(out, d.p, {0, 0, 100, 50});
        EXPECT_EQ(out.x, d.dx) << d.p.x << "," << d.p.y;
        EXPECT_EQ(out.y, d.dy) << d.p.x << "," << d.p.y;
    }

    // Handles 0 to 7 run clockwise from the top left corner. Flipping both axes is half a turn, so
    // 6 becomes (6 + 4) % 8 = 2; flipping x alone swaps 0 with 2 and 7 with 3 and leaves 5, which
    // lies on the axis. The centre stays put.
    struct Mirror {
        float sx, sy;
        int in, out;
    } mirrors[] = {{-1, -1, 1, 1}, {-1, -1, 0, 4}, {-1, -1, 6, 2}, {-1, 1, 0, 2}, {-1, 1, 7, 3}, {-1, 1, 5, 5},
                   {1, -1, 0, 6}, {1, -1, 5, 1}, {1, -1, 3, 3}, {1, 1, 4, 4}, {-1, -1, 8, 8}};
    for (const Mirror& m : mirrors) EXPECT_EQ(CODGlobal::MirrorHandleIndex(m.sx, m.sy, m.in), m.out) << m.in;

    RECT r;
    const POINT pts[] = {{3, -2}, {-1, 7}, {5, 5}};
    CODGlobal::BoundsOfPoints(r, pts, 3);
    EXPECT_EQ(CRect(r), CRect(-1, -2, 5, 7));
    // Without points the rectangle is cleared, so the bounds from the call before do not linger.
    CODGlobal::BoundsOfPoints(r, pts, 0);
    EXPECT_TRUE(CRect(r).IsRectNull());

    // The empty rectangle adds nothing, so 0,0 is not in the result, and the second one has its
    // swapped corners put in order.
    CODGlobal::NormalizedUnion(r, {0, 0, 0, 0}, {10, 10, 5, 5});
    EXPECT_EQ(CRect(r), CRect(5, 5, 10, 10));
}

TEST(DeviceUnits, PointsAndLogicalUnitsAt96Dpi) {
    // A point is 96/72 of a unit: 10 points are 13.33 and give 13. Back again, 13 * 72 / 96 = 9.75
    // is cut to 9, so the trip does not return to 10.
    EXPECT_EQ(CODGlobal::PointsToLogicalUnits(10, nullptr, true), 13);
    EXPECT_EQ(CODGlobal::PointsToLogicalUnits(1, nullptr, false), 1);
    EXPECT_EQ(CODGlobal::LogicalUnitsToPoints(13, nullptr, true), 9);
    CMeasuringDC dc;
    dc.SetMapMode(MM_ANISOTROPIC);
    // Two logical units to a pixel with y turned over: 72 points are 96 pixels and so 192 units,
    // without the minus sign of the extent.
    dc.SetWindowExt(2, -2);
    dc.SetViewportExt(1, 1);
    EXPECT_TRUE(CODGlobal::IsYAxisFlipped(dc));
    EXPECT_EQ(CODGlobal::PointsToLogicalUnits(72, &dc, true), 192);
    EXPECT_EQ(CODGlobal::LogicalUnitsToPoints(192, &dc, true), 72);
}

// Builds a settings block that is zero except for these fields. The flags in fields say which of
// the others count, so a test can store a value without announcing it.
std::vector<BYTE> devMode(DWORD fields, short orientation, short paper, short length = 0, short width = 0) {
    std::vector<BYTE> dm(devmode::kSize, 0);
    std::memcpy(&dm[devmode::kFields], &fields, 4);
    std::memcpy(&dm[devmode::kOrientation], &orientation, 2);
    std::memcpy(&dm[devmode::kPaperSize], &paper, 2);
    std::memcpy(&dm[devmode::kPaperLength], &length, 2);
    std::memcpy(&dm[devmode::kPaperWidth], &width, 2);
    return dm;
}

TEST(PrinterPage, PaperSizes) {
    using namespace devmode;
    // Unit 8 goes with hundredths of a millimetre and unit 4 with thousandths of an inch: legal
    // paper is 8500 by 14000. Explicit lengths are stored in tenths of a millimetre, so 2970
    // becomes 29700. An unknown paper code falls back to letter size.
    struct Case {
        const char* what;
        std::vector<BYTE> dm;
        bool ok;
        int unit, width, height;
    } cases[] = {
        {"A4 portrait", devMode(DM_PAPERSIZE | DM_ORIENTATION, 1, 9), true, 8, 21000, 29700},
        {"A4 landscape", devMode(DM_PAPERSIZE | DM_ORIENTATION, 2, 9), true, 8, 29700, 21000},
        {"legal", devMode(DM_PAPERSIZE, 1, 5), true, 4, 8500, 14000},
        {"envelope DL", devMode(DM_PAPERSIZE, 1, 27), true, 8, 11000, 22000},
        {"fanfold", devMode(DM_PAPERSIZE, 1, 41), true, 4, 8500, 13000},
        {"unknown code", devMode(DM_PAPERSIZE, 1, 99), true, 4, 8500, 11000},
        {"explicit size", devMode(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PAPERSIZE, 2, 9, 2970, 2100), true, 8, 21000,
         29700},
        {"odd orientation", devMode(DM_PAPERSIZE, 3, 9), false, 0, 0, 0},
        {"no paper fields", devMode(DM_ORIENTATION, 1, 9), false, 0, 0, 0},
        {"empty block", {}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int unit = 0, w = 0, h = 0;
        EXPECT_EQ(CODGlobal::GetDevModePaperSize(&c.dm, unit, w, h), c.ok) << c.what;
        // After a failure the outputs are not compared; the zeros in those rows are just fillers.
        if (!c.ok) continue;
        EXPECT_EQ(unit, c.unit) << c.what;
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
    }
    // No block at all is not a failure, unlike the empty one above: null gives letter size.
    int unit = 0, w = 0, h = 0;
    ASSERT_TRUE(CODGlobal::GetDevModePaperSize(nullptr, unit, w, h));
    EXPECT_EQ(unit, 4);
    EXPECT_EQ(w, 8500);
    EXPECT_EQ(h, 11000);
}

TEST(PrinterPage, BlocksCutShortGiveFalse) {
    using namespace devmode;
    std::vector<BYTE> dm = devMode(DM_PAPERSIZE | DM_ORIENTATION, 1, 9);
    dm.resize(kPaperSize + 1);  // paper size half there
    int unit, w, h;
    EXPECT_FALSE(CODGlobal::GetDevModePaperSize(&dm, unit, w, h));
    dm = devMode(DM_PAPERLENGTH | DM_PAPERWIDTH, 1, 0, 2970, 2100);
    // Ends the block where the width would begin, so the flags announce a field that is not there.
    dm.resize(kPaperWidth);
    EXPECT_FALSE(CODGlobal::GetDevModePaperSize(&dm, unit, w, h));
    // Now half of the four flag bytes are missing too.
    dm.resize(kFields + 2);
    EXPECT_FALSE(CODGlobal::GetDevModePaperSize(&dm, unit, w, h));
}

TEST(PrinterPage, NamesAndUnits) {
    // Offsets 8, 12, 17: "drv", "prnt", "out".
    std::vector<BYTE> dn = {8, 0, 12, 0, 17, 0, 0, 0, 'd', 'r', 'v', 0, 'p', 'r', 'n', 't', 0, 'o', 'u', 't', 0};
    // The 11 is the 8-byte header plus three terminators, making 21 bytes, the whole of dn.
    EXPECT_EQ(CODGlobal::DevNamesSize(dn), 3u + 4u + 3u + 11u);
    dn.pop_back();  // the last string loses its terminator
    EXPECT_EQ(CODGlobal::DevNamesSize(dn), 0u);
    // The first offset, 200, lies far past the end of these 9 bytes.
    const std::vector<BYTE> bad = {200, 0, 8, 0, 8, 0, 0, 0, 0};
    EXPECT_EQ(CODGlobal::DevNamesSize(bad), 0u);

    // Copying does not check the content: dn lacks its last terminator and has size 0 above, yet
    // it is copied byte for byte.
    const auto copy = CODGlobal::DuplicateDevNames(&dn);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, dn);
    EXPECT_FALSE(CODGlobal::DuplicateDevMode(nullptr).has_value());
    EXPECT_EQ(CODGlobal::DevModeSize(&dn), 0u);

    for (int m : {4, 5, 6, 7}) EXPECT_EQ(CODGlobal::PaperUnitForMeasure(m), 8) << m;
    // 0x10004 gives the same unit as 4, so the bits above the low word do not count.
    for (int m : {0, 3, 8, 0x10004}) EXPECT_EQ(CODGlobal::PaperUnitForMeasure(m), m == 0x10004 ? 8 : 4) << m;
}

}  // namespace

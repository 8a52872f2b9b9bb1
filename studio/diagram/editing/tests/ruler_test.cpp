/*
 * Checks length arithmetic between units and the ruler that turns real lengths into a view's
 * logical units and back. A conversion depends on the length's own unit, on the ruler's scale
 * (represented length over drawn length) and on the map mode and extents of the view the ruler was
 * built on. The tests therefore prepare the view and the scale first and convert afterwards; some
 * then change the view under the same ruler and expect its answers to follow.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vld/diagram/controller/ruler.h"

TEST(Measure, ConvertsIntoItsOwnUnit) {
    CODMeasure mm(OD_MILLIMETERS, 0.0f);
    // Set and Assign convert the incoming length and keep the receiver's unit: 2 inches arrive in
    // a millimetre measure as 50.8.
    mm.Set(OD_INCHES, 2.0f);
    EXPECT_FLOAT_EQ(mm.GetValue(), 50.8f);
    EXPECT_EQ(mm.GetUnit(), OD_MILLIMETERS);

    CODMeasure yards(OD_YARDS, 0.0f);
    yards.Assign(CODMeasure(OD_FEET, 3.0f));
    EXPECT_EQ(yards.GetUnit(), OD_YARDS);
    // Factor takes the target unit first and the source second, so yards from inches is 1/36.
    // These two comparisons are exact, so a factor computed with different rounding would fail
    // them.
    EXPECT_EQ(yards.GetValue(), 3.0f * CODMeasure::Factor(OD_YARDS, OD_FEET));
    EXPECT_EQ(CODMeasure::Factor(OD_YARDS, OD_INCHES), static_cast<float>(1.0 / 36.0));

    EXPECT_TRUE(CODMeasure(OD_INCHES, 1.0f) == CODMeasure(OD_MILLIMETERS, 25.4f));
    EXPECT_TRUE(CODMeasure(OD_POINTS, 72.0f) == CODMeasure(OD_INCHES, 1.0f));
    EXPECT_TRUE(CODMeasure(OD_METERS, 1.0f) > CODMeasure(OD_FEET, 3.0f));
    EXPECT_TRUE(CODMeasure(OD_CENTIMETERS, 2.0f) <= CODMeasure(OD_INCHES, 1.0f));
    const CODMeasure converted(OD_CENTIMETERS, CODMeasure(OD_METERS, 1.5f));
    EXPECT_FLOAT_EQ(converted.GetValue(), 150.0f);

    EXPECT_EQ(CODMeasure::GetUnitNameId(OD_INCHES), 22118u);
    EXPECT_EQ(CODMeasure::GetUnitNameId(OD_POINTS), 22126u);
    EXPECT_TRUE(CODMeasure::IsMetricUnit(OD_KILOMETERS));
    EXPECT_FALSE(CODMeasure::IsMetricUnit(OD_POINTS));
}

TEST(Ruler, ScaleFactorIsRepresentedOverDrawing) {
    CMvcLogicalPart view;
    CODRuler ruler(&view);
    struct Case {
        CODMeasure drawing, represented;
        float factor;
    };
    // The factor is taken after both lengths are brought to one unit: 10 feet over 1 inch is 120
    // inches over 1. The last case leaves the scale at 0.5, which the check after the refusals
    // relies on.
    for (const Case& k : {Case{{OD_CENTIMETERS, 1.0f}, {OD_METERS, 1.0f}, 100.0f},
                          Case{{OD_INCHES, 1.0f}, {OD_FEET, 10.0f}, 120.0f},
                          Case{{OD_INCHES, 2.0f}, {OD_INCHES, 1.0f}, 0.5f}}) {
        EXPECT_TRUE(ruler.SetScale(k.drawing, k.represented));
        EXPECT_FLOAT_EQ(ruler.GetScaleFactor(), k.factor);
    }
    // A length that is not positive and finite is refused; the scale stays.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(ruler.SetScale(CODMeasure(OD_INCHES, bad), CODMeasure(OD_FEET, 1.0f)));
        EXPECT_FALSE(ruler.SetScale(CODMeasure(OD_INCHES, 1.0f), CODMeasure(OD_FEET, bad)));
    }
    EXPECT_FLOAT_EQ(ruler.GetScaleFactor(), 0.5f);
    CODMeasure d, r;
    ruler.GetScale(d, r);
    EXPECT_EQ(d.GetValue(), 2.0f);
}

TEST(Ruler, ConvertsThroughTheViewMapping) {
    CMvcLogicalPart view;
    view.SetLogicalExtent(1000, 1000);
    view.SetDeviceExtent(1000, 1000);
    CODRuler ruler(&view);
    ASSERT_TRUE(ruler.SetScale(CODMeasure(OD_INCHES, 1.0f), CODMeasure(OD_FEET, 10.0f)));
    float logical = 0;
    // At 1 inch for 10 feet, a length of 10 feet is drawn as one inch, and equal extents turn its
    // 96 pixels into 96 logical units.
    ASSERT_TRUE(ruler.ConvertToLogical(CODMeasure(OD_FEET, 10.0f), logical, 0));
    EXPECT_FLOAT_EQ(logical, 96.0f);  // one screen inch
    CODMeasure back(OD_FEET, 0.0f);
    ASSERT_TRUE(ruler.ConvertFromLogical(96.0f, back, 1));
    EXPECT_FLOAT_EQ(back.GetValue(), 10.0f);

    struct Case {
        int mode;
        WORD unit;
        float value;
    };
    // Only the map mode decides these sizes; the 1:120 scale still set on the ruler must not
    // enter. A twip, for instance, is 1/1440 inch, or 0.00069444446.
    for (const Case& k : {Case{MM_TWIPS, OD_INCHES, 0.00069444446f}, Case{MM_LOMETRIC, OD_MILLIMETERS, 0.1f},
                          Case{MM_HIENGLISH, OD_INCHES, 0.001f}, Case{MM_TEXT, OD_INCHES, 1.0f / 96.0f}}) {
        view.SetMapMode(k.mode);
        CODMeasure x, y;
        ASSERT_TRUE(ruler.GetLogicalUnitSize(x, y));
        EXPECT_EQ(x.GetUnit(), k.unit);
        EXPECT_EQ(x.GetValue(), k.value) << k.mode;
    }
    view.SetMapMode(42);
    // An unknown map mode must fail without writing to the outputs, so the 7 miles put in
    // beforehand have to survive.
    CODMeasure untouched(OD_MILES, 7.0f), y;
    EXPECT_FALSE(ruler.GetLogicalUnitSize(untouched, y));
    EXPECT_EQ(untouched.GetValue(), 7.0f);

    // Half an inch is 48 pixels, and 5000 / 104 gives about 48.1 pixels per unit; 2500 / 104 gives
    // about 24 for the quarter inch. Whole-number extents can hold the ratio only approximately.
    ruler.SetLogicalUnitSize(CODMeasure(OD_INCHES, 0.5f), CODMeasure(OD_INCHES, 0.25f));
    EXPECT_EQ(view.GetMapMode(), MM_ANISOTROPIC);
    EXPECT_EQ(view.GetDeviceExtent(), CSize(5000, 2500));
    EXPECT_EQ(view.GetLogicalExtent(), CSize(104, 104));
}

TEST(Ruler, ServesTheModelsRulerPort) {
    CMvcLogicalPart view;
    view.SetMapMode(MM_LOMETRIC);
    CODRuler ruler(&view);
    const IODRuler& port = ruler;
    float logical = 0;
    ASSERT_TRUE(port.ConvertToLogical(IODRuler::kMillimetres, 50.0f, logical, 0));
    EXPECT_FLOAT_EQ(logical, 500.0f);
    // One inch is 25.4 mm, or 254 units of 0.1 mm. The result on axis 1 is positive as well: a
    // length is converted, not a position on an upward axis.
    ASSERT_TRUE(port.ConvertToLogical(OD_INCHES, 1.0f, logical, 1));
    EXPECT_FLOAT_EQ(logical, 254.0f);
    view.SetMapMode(42);
    EXPECT_FALSE(port.ConvertToLogical(IODRuler::kMillimetres, 1.0f, logical, 0));
}

TEST(Ruler, AnswersTheDiagramClassesThroughTheirPort) {
    CMvcLogicalPart view;
    view.SetMapMode(MM_ANISOTROPIC);
    view.SetLogicalExtent(100, 100);
    view.SetDeviceExtent(100, 100);
    CODRuler ruler(&view);
    ruler.SetScale(CODMeasure(OD_INCHES, 1.0f), CODMeasure(OD_INCHES, 2.0f));
    const IODRuler& port = ruler;
    struct Case {
        WORD unit;
        float value;
        int axis;
    };
    // The negative value must keep its sign: -36 points are half an inch, halved again by the
    // scale, which makes -24 pixels.
    for (const Case& k : {Case{IODRuler::kMillimetres, 50.0f, 0}, Case{IODRuler::kMillimetres, 20.0f, 1},
                          Case{OD_INCHES, 1.0f, 0}, Case{OD_POINTS, -36.0f, 1}}) {
        float viaPort = 0, direct = 0;
        EXPECT_TRUE(port.ConvertToLogical(k.unit, k.value, viaPort, k.axis));
        ruler.ConvertToLogical(CODMeasure(k.unit, k.value), direct, k.axis);
        EXPECT_EQ(viaPort, direct) << k.unit << " " << k.value;
    }
    float inch = 0;
    port.ConvertToLogical(OD_INCHES, 2.0f, inch, 0);
    EXPECT_FLOAT_EQ(inch, 96.0f);  // two inches represented by one drawn inch of 96 pixels
}

// The scale/offset edit: offsets, scaling about the origin or the centre, clamping, Cancel.
#include "model_testing.h"
#include "vld/diagram/pointcomp.h"

namespace {

std::vector<POINT> Points(CODComponent* c) {
    std::vector<POINT> v;
    c->GetTransformedVertices(v);
    return v;
}

class ScaleEditTest : public MapModelTest {
protected:
    // The fixed target stands at (120, 120) with a circle radius of 21. The child's distance and
    // angle are written by hand, so EnforceReferenceAngles has to run afterwards to turn them into
    // a position 100 away at the same height. The expected numbers in the tests below all start
    // from these values.
    void SetUp() override {
        MapModelTest::SetUp();
        fixed = model->InitNewFixedTargetItem(120, 120, KD_FIXED, 0, KD_CIRCLE, 3, 21, "");
        child = model->NewChildTarget(KD_RELATIVE, 1, 3, "");
        KDTarget& c = model->Target(child);
        c.primary = fixed;
        c.dist = 100;
        c.refAngle = 0;
        c.innerRadius = 90;
        c.outerRadius = 110;
        c.relStart = -25;
        c.relEnd = 25;
        c.angleMode = KD_RELATIVE_ANGLES;
        model->EnforceReferenceAngles();
        region = model->AddBoxRegion(2, 100, 100, 40, 20);
        model->RedrawTargets(true);
    }
    int fixed = -1, child = -1;
    CODComponent* region = nullptr;
};

TEST_F(ScaleEditTest, AnOffsetMovesEverythingAndRaisesTheReferencePoints) {
    model->BeginScaleEdit();
    // Action 0 moves up by fy. Logical y grows downwards while the reference points count upwards,
    // so the target goes from 120 to 110, but the origin from 0 to 10 and the range from 480 to
    // 490.
    model->ApplyScaleStep(0, 1136, 0, 10);
    EXPECT_NEAR(model->Target(fixed).pos.y, 110, 1e-4);
    EXPECT_NEAR(model->Target(child).pos.y, 110, 1e-3);
    EXPECT_EQ(Points(region)[0].y, 90);
    EXPECT_EQ(model->m_origin.y, 10);
    EXPECT_EQ(model->m_range.y, 490);
    model->EndScaleEdit();
}

TEST_F(ScaleEditTest, ScalingAboutTheOriginOrTheCentre) {
    model->BeginScaleEdit();
    // A step changes the scale by step/640: 64 gives 1.1 or 0.9, and 320 gives 0.5.
    model->ApplyScaleStep(5, 1136, 64, 64);  // 1.1 about the origin
    EXPECT_EQ(model->m_origin.x, 0);
    EXPECT_EQ(model->m_origin.y, 0);
    EXPECT_EQ(model->m_range.x, 660);  // 704 clamped at the canvas
    // 480 * 1.1 is 528, held at 500.
    EXPECT_EQ(model->m_range.y, 500);
    // The origin is logical (20, 500): the fixed target at (120, 120) goes to (130, 82).
    EXPECT_NEAR(model->Target(fixed).pos.x, 130, 1e-3);
    // Measured from the origin's logical y of 500: 500 + (120 - 500) * 1.1 = 82.
    EXPECT_NEAR(model->Target(fixed).pos.y, 82, 1e-3);
    EXPECT_NEAR(model->Target(fixed).circleRadius, 23.1, 1e-3);
    // The child's radii grow with the map: 90 * 1.1 = 99.
    EXPECT_NEAR(model->Target(child).innerRadius, 99, 1e-2);
    model->ApplyScaleStep(6, 1136, 64, 64);  // 0.9: not back where it started
    // Steps multiply, so 1.1 and then 0.9 leave 0.99 of the distance. The float factors follow the
    // model's single precision.
    EXPECT_NEAR(model->Target(fixed).pos.x, 20 + 100 * 1.1f * 0.9f, 1e-3);  // 119, not 120
    // Goes back to the fixture's values, which the next edit's expected numbers start from.
    model->CancelScaleEdit();

    model->BeginScaleEdit();
    model->ApplyScaleStep(5, 1137, 64, 64);  // about the image centre
    EXPECT_EQ(model->m_origin.x, -20);  // -32 clamped
    // 240 - 240 * 1.1 is -24, which meets the same limit of -20.
    EXPECT_EQ(model->m_origin.y, -20);
    // The image centre is 340 on the canvas, the border of 20 plus half of 640, so the target
    // lands at 340 - 220 * 1.1 = 98.
    EXPECT_NEAR(model->Target(fixed).pos.x, 340 + (120 - 340) * 1.1, 1e-3);
    model->EndScaleEdit();
}

TEST_F(ScaleEditTest, ClampingCirclesAndTheFreeScale) {
    model->BeginScaleEdit();
    model->ApplyScaleStep(6, 1136, 320, 320);  // 0.5
    EXPECT_EQ(model->Target(fixed).circleRadius, 10.5f);
    model->ApplyScaleStep(6, 1136, 320, 320);
    model->ApplyScaleStep(6, 1136, 320, 320);
    // The second halving would give 5.25 and is held at 6; the third starts from that limit and
    // stays there.
    EXPECT_EQ(model->Target(fixed).circleRadius, 6.0f);  // never below 6
    model->CancelScaleEdit();

    model->BeginScaleEdit();
    // Action 11 takes its two numbers as the factors themselves, not as steps. With the border at
    // 20, x becomes 20 + 100 * 2 = 220 and y becomes 20 + 100 * 0.5 = 70.
    model->ApplyScaleStep(11, 1136, 2, 0.5f);  // (2, 0.5) about (border, border)
    EXPECT_NEAR(model->Target(fixed).pos.x, 220, 1e-3);
    EXPECT_NEAR(model->Target(fixed).pos.y, 70, 1e-3);
    // 640 * 2 is 1280, held at 660; the height of 480 * 0.5 = 240 needs no limit.
    EXPECT_EQ(model->m_range.x, 660);
    EXPECT_EQ(model->m_range.y, 240);
    model->ApplyScaleStep(2, 1136, 400, 0);  // left beyond the canvas
    for (const POINT& p : Points(region)) EXPECT_GE(p.x, 0);
    EXPECT_EQ(Points(region)[0].x, 0);
    // Far more than the canvas is wide, so the region's right side stops at 680, the opposite
    // limit to the 0 on the left.
    model->ApplyScaleStep(3, 1136, 2000, 0);
    EXPECT_EQ(Points(region)[1].x, 680);
    model->EndScaleEdit();
}

TEST_F(ScaleEditTest, CancelRestoresEverything) {
    const std::vector<POINT> before = Points(region);
    // Copies, not references: Target returns the live slot, which the steps below change.
    const KDTarget f = model->Target(fixed), c = model->Target(child);
    model->BeginScaleEdit();
    // A centre scale, an offset and a horizontal scale in turn, so Cancel has to undo a chain of
    // different steps and not just the last one.
    model->ApplyScaleStep(5, 1137, 64, 64);
    model->ApplyScaleStep(0, 1136, 0, 25);
    model->ApplyScaleStep(9, 1136, 100, 100);
    model->CancelScaleEdit();
    EXPECT_EQ(model->m_origin.x, 0);
    EXPECT_EQ(model->m_range.y, 480);
    EXPECT_EQ(model->Target(fixed).pos.x, f.pos.x);
    EXPECT_EQ(model->Target(fixed).pos.y, f.pos.y);
    EXPECT_EQ(model->Target(fixed).circleRadius, f.circleRadius);
    // The child's position is compared within a tolerance, while the fixed target and the child's
    // radii and angles must come back exactly.
    EXPECT_NEAR(model->Target(child).pos.x, c.pos.x, 1e-3);
    EXPECT_EQ(model->Target(child).innerRadius, c.innerRadius);
    EXPECT_EQ(model->Target(child).relStart, c.relStart);
    const std::vector<POINT> after = Points(region);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].y, before[i].y);
    }
}

TEST_F(ScaleEditTest, ATargetOnItsParentKeepsItsRadii) {
    KDTarget& c = model->Target(child);
    // The child now sits on its parent, so there is no distance to scale. The radii stay at 90 and
    // 110 under the same 1.1 step that takes 90 to 99 in the scaling test.
    c.dist = 0;
    model->EnforceReferenceAngles();
    model->BeginScaleEdit();
    model->ApplyScaleStep(5, 1136, 64, 64);
    EXPECT_EQ(c.innerRadius, 90);
    EXPECT_EQ(c.outerRadius, 110);
    model->EndScaleEdit();
}

}  // namespace

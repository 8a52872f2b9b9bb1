// Targets as components: sectors, parent arrows, deletion passes, demo sets and drags.
#include "model_testing.h"
#include "vld/diagram/transform.h"

namespace {

// An id without a component gives an empty list, so a size check fails cleanly where a dereference
// would crash.
std::vector<POINT> Vertices(CKDMapModel& m, int id) {
    std::vector<POINT> v;
    if (CODComponent* c = m.Component(id)) c->GetTransformedVertices(v);
    return v;
}

// The id must name an existing component. The value starts at 1, so a GetValue that leaves it
// untouched counts as visible.
bool Visible(CKDMapModel& m, int id) {
    int v = 1;
    m.Component(id)->GetValue(OD_PROP_VISIBLE, v);
    return v != 0;
}

class TargetsTest : public MapModelTest {
protected:
    // A fixed target A at (200, 200) and a relative B 100 to its right with the sector of the
    // issue's case: angles -25 / 25, radii 90 / 110.
    void TwoTargets() {
        a = model->InitNewFixedTargetItem(200, 200, KD_FIXED, 0, KD_FULL_SCREEN, 3, 21, "");
        b = model->NewChildTarget(KD_RELATIVE, 1, 3, "");
        KDTarget& t = model->Target(b);
        t.primary = a;
        t.pos = {300, 200};
        t.relStart = -25;
        t.relEnd = 25;
        t.innerRadius = 90;
        t.outerRadius = 110;
        // Needs the parent and both positions in place, because it works out the child's angles
        // from them.
        model->UpdateTargetAngles(b);
        // Creates and updates the components whose vertices and visibility the tests read.
        model->RedrawTargets(false);
    }
    int a = -1, b = -1;
};

TEST_F(TargetsTest, ARelativeTargetsSectorAndArrow) {
    TwoTargets();
    const std::vector<POINT> sector = model->SectorPoints(b);
    ASSERT_EQ(sector.size(), 53u);
    // The outline is closed: the 53rd point repeats the first.
    EXPECT_EQ(sector.front().x, sector.back().x);
    EXPECT_EQ(sector.front().y, sector.back().y);
    EXPECT_EQ(Vertices(*model, model->Target(b).sectorId).size(), 53u);
    EXPECT_TRUE(Visible(*model, model->Target(b).sectorId));
    EXPECT_FALSE(Visible(*model, model->Target(a).sectorId));

    // The shaft stops at 215, 15 short of the parent; the head then runs over one wing, the tip on
    // the parent, the other wing and back to the shaft. The wings at 194 and 205 are not mirrored
    // about 200: an offset between 5 and 6, with the fraction cut off, gives 194 on one side and
    // 205 on the other.
    const std::vector<POINT> want = {{300, 200}, {215, 200}, {214, 194}, {200, 200}, {214, 205}, {215, 200}};
    const std::vector<POINT> arrow = CKDMapModel::ParentLinePoints({300, 200}, {200, 200});
    ASSERT_EQ(arrow.size(), 6u);
    const std::vector<POINT> drawn = Vertices(*model, model->Target(b).priLineId);
    ASSERT_EQ(drawn.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(arrow[i].x, want[i].x) << i;
        EXPECT_EQ(arrow[i].y, want[i].y) << i;
        EXPECT_EQ(drawn[i].x, want[i].x) << i;
        EXPECT_EQ(drawn[i].y, want[i].y) << i;
    }
    // B has no second parent; that line exists as a component all the same and is merely hidden.
    EXPECT_FALSE(Visible(*model, model->Target(b).secLineId));

    // Parts are named after the slot, and only the dot can be picked.
    CODComponent* label = model->Component(model->Target(b).labelId);
    // The name carries the slot index, counted from 0, not the number in the target's display
    // name: slot 2 is shown as T3. TargetIndexOfComponent must lead back to the same slot.
    EXPECT_EQ(label->GetName().str(), "TARGET-Text" + std::to_string(b));
    EXPECT_EQ(CKDMapModel::TargetIndexOfComponent(label), b);
    // Starts at a value that neither check accepts, so a missing property fails the test.
    int canSelect = -1;
    model->Component(model->Target(b).dotId)->GetValue(OD_PROP_EDIT_CANSELECT, canSelect);
    EXPECT_EQ(canSelect, 1);
    label->GetValue(OD_PROP_EDIT_CANSELECT, canSelect);
    EXPECT_EQ(canSelect, 0);
}

TEST_F(TargetsTest, DeletionGoesInPassesAndSparesParentsOfUnselectedChildren) {
    TwoTargets();
    const int c = model->InitNewFixedTargetItem(400, 400, KD_FIXED, 0, KD_FULL_SCREEN, 3, 21, "");
    const int before = model->GetChildCount();

    CODComponentSet parentOnly;
    // B is not selected and still has A as its parent, so A is kept and no question is asked.
    parentOnly.Add(model->Component(model->Target(a).dotId));
    EXPECT_FALSE(model->DeleteSelectedTargets(parentOnly));
    EXPECT_TRUE(model->IsUsed(a));
    EXPECT_TRUE(messages.empty());

    CODComponentSet both;
    both.Add(model->Component(model->Target(a).dotId));
    // Either part stands for its target, here A's dot and B's label. B goes in the first pass; A
    // then has no child left and can go in the next.
    both.Add(model->Component(model->Target(b).labelId));
    EXPECT_TRUE(model->DeleteSelectedTargets(both));
    ASSERT_EQ(messages.size(), 1u);  // one question for both
    EXPECT_EQ(messages[0], "Delete all selected targets? (Cannot undo this delete!)");
    EXPECT_FALSE(model->IsUsed(a));
    EXPECT_FALSE(model->IsUsed(b));
    EXPECT_TRUE(model->IsUsed(c));
    // The selection is emptied as well, so it holds no deleted components.
    EXPECT_EQ(both.GetSize(), 0);
    // Six components for each of the two targets.
    EXPECT_EQ(model->GetChildCount(), before - 12);
    EXPECT_TRUE(model->IsModified());

    EXPECT_TRUE(model->DeleteTarget(c, true));
    EXPECT_EQ(messages.back(), "Delete Fixed target T3?");
    // These three belong to no target: the map had them besides the 18 parts of A, B and c.
    EXPECT_EQ(model->GetChildCount(), 3);
}

TEST_F(TargetsTest, DemoSetsStopWhenTheSlotsRunOut) {
    // Returns the number of targets added. The map was empty, so this set fills slots 0 to 6.
    EXPECT_EQ(model->AddDemoTargets(300, 250, 2), 7);
    const KDTarget& g = model->Target(6);  // reference G, 107 from A at 30 degrees
    EXPECT_EQ(g.kind, KD_REFERENCE);
    EXPECT_EQ(g.color, 4);
    EXPECT_NEAR(Distance(300, 250, g.pos.x, g.pos.y), 107, 1e-3);
    EXPECT_NEAR(AngleBetween(300, 250, g.pos.x, g.pos.y), 30, 1e-3);
    model->ClearAllTargets();
    // Leaves exactly five slots free, two fewer than the set needs.
    for (int i = 0; i < KDMAP_MAX_TARGETS - 5; ++i) model->InitNewFixedTargetItem(10, 10, KD_FIXED, 0, 0, 3, 21, "");
    // The targets that fit are kept and counted; the set is not rolled back.
    EXPECT_EQ(model->AddDemoTargets(300, 250, 2), 5);
    EXPECT_EQ(model->FindFreeTargetSlot(), -1);
}

TEST_F(TargetsTest, ParentsOfferNeitherDescendantsNorChildren) {
    TwoTargets();
    const int c = model->NewChildTarget(KD_RELATIVE, 0, 3, "");
    // Makes a chain in which c hangs on B and B on A.
    model->Target(c).primary = b;
    const std::vector<int> forA = model->ParentChoices(a);
    // B is A's child and c its grandchild; either one as A's parent would close a loop.
    EXPECT_TRUE(forA.empty());
    EXPECT_EQ(model->ParentChoices(c), (std::vector<int>{a, b}));
    // -1 stands for a target not yet made, which has no descendants, so every used slot is
    // offered.
    EXPECT_EQ(model->ParentChoices(-1), (std::vector<int>{a, b, c}));
}

TEST_F(TargetsTest, DragsOfCircleTargetsKeepTheirCircleUnlessShifted) {
    const int f = model->InitNewFixedTargetItem(100, 100, KD_FIXED, 0, KD_CIRCLE, 3, 21, "");
    for (bool shift : {false, true}) {
        KDTarget& t = model->Target(f);
        // The first round leaves the target moved and its circle offset changed. Both are reset,
        // and DrawTarget brings the dot back to match before the next drag.
        t.pos = {100, 100};
        t.circleOffset = {0, 0};
        model->DrawTarget(f);
        CODComponentSet sel;
        sel.Add(model->Component(t.dotId));
        // The Shift state is handed over at the start of the drag and takes effect in
        // FinishTargetMove.
        model->BeginTargetDrag(sel, shift);
        CODTransform move;
        move.Translate(30, -10);
        // Stands in for the mouse: the drag is a transform on the dot, which FinishTargetMove
        // turns into a new position, returning the slot that moved.
        model->Component(t.dotId)->SetTransform(move);
        EXPECT_EQ(model->FinishTargetMove(), f);
        EXPECT_EQ(t.pos.x, 130);
        EXPECT_EQ(t.pos.y, 90);
        // The circle's centre is the position plus the offset. Without Shift it stays at (100,
        // 100), as 130 - 30 and 90 + 10; with Shift the offset stays 0 and the circle goes along.
        EXPECT_EQ(t.circleOffset.x, shift ? 0 : -30) << shift;
        EXPECT_EQ(t.circleOffset.y, shift ? 0 : 10) << shift;
    }
}

TEST_F(TargetsTest, ChildrenFollowAMovedParent) {
    TwoTargets();
    // A child's place comes from its distance and angle to the parent, so after A moves down by
    // 50, B is found at (200 + 100, 250).
    model->Target(b).dist = 100;
    model->Target(b).refAngle = 0;
    CODTransform move;
    move.Translate(0, 50);
    model->Component(model->Target(a).dotId)->SetTransform(move);
    EXPECT_EQ(model->FinishTargetMove(), a);
    EXPECT_NEAR(model->Target(b).pos.x, 300, 1e-3);
    EXPECT_NEAR(model->Target(b).pos.y, 250, 1e-3);
}

}  // namespace

namespace {

TEST_F(TargetsTest, ARelativeTargetStaysInItsSectorUnlessShifted) {
    TwoTargets();
    KDTarget& t = model->Target(b);
    auto drag = [&](int dx, int dy, bool shift) {
        CODComponentSet sel;
        sel.Add(model->Component(t.dotId));
        model->BeginTargetDrag(sel, shift);
        CODTransform move;
        move.Translate(dx, dy);
        model->Component(t.dotId)->SetTransform(move);
        model->FinishTargetMove();
        // Brings the dot to the accepted or restored position, so the next drag's transform starts
        // from there.
        model->RedrawTargets(false);
    };
    EXPECT_TRUE(model->IsOutsideOwnSearchArea(b, 400, 400));
    // About 100.5 from A and 6 degrees off the line, so within 90 to 110 and within 25 degrees;
    // (400, 400) is about 283 away.
    EXPECT_FALSE(model->IsOutsideOwnSearchArea(b, 300, 190));
    // Within the sector: the target moves and the sector keeps its place.
    drag(0, -20, false);
    EXPECT_NEAR(t.pos.y, 180, 1e-3);
    // The sector's angles are relative to the line from parent to target. That line turned by
    // about 11.3 degrees, so the same amount is taken off both ends to keep the sector still on
    // the map.
    const float turned = AngleBetween(200, 200, 300, 180);
    EXPECT_NEAR(t.relStart, -25 - turned, 1e-3);
    EXPECT_NEAR(t.relEnd, 25 - turned, 1e-3);
    // Out of it: put back.
    drag(200, 150, false);
    EXPECT_NEAR(t.pos.x, 300, 1e-3);
    EXPECT_NEAR(t.pos.y, 180, 1e-3);
    // With Shift the radii follow the target.
    drag(30, 0, true);
    // The distance grows from about 101.98 to 131.53, and the inner radius by the same 29.55 to
    // about 119.55. Without Shift this place would lie beyond the outer radius and be refused.
    EXPECT_NEAR(t.innerRadius, 90 + Distance(200, 200, 330, 180) - Distance(200, 200, 300, 180), 1e-3);
}

}  // namespace

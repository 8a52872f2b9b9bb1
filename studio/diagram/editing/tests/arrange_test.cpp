// The one-step arrange commands, the tab order, grouping containers and the keyboard table.
#include <string>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/controller/accelerators.h"
#include "vld/diagram/property.h"

namespace {

// Gives each test two boxes of different sizes, a of 40 by 20 and b of 60 by 80, so a size taken
// from the wrong one shows up.
class ArrangeTest : public GestureTest {
public:
    void SetUp() override {
        GestureTest::SetUp();
        a = add(10, 10, 50, 30);
        b = add(100, 60, 160, 140);
    }
    // b goes last, which makes it the primary selection. Nothing is cleared first, so a test that
    // has already selected something clears it before calling this.
    void selectBoth() {
        ctl()->Select(a);
        ctl()->Select(b);
    }
    // Null when the newest undo entry is of another class, so the tests check the pointer before
    // they read the command's fields.
    template <class Cmd>
    Cmd* lastAs() const {
        return dynamic_cast<Cmd*>(lastUndo());
    }
    CTestBox* a = nullptr;
    CTestBox* b = nullptr;
};

// Up means up the screen whichever way logical y grows (the view's y direction tells which);
// Shift is read when the command runs.
TEST_F(ArrangeTest, NudgesMoveAsSeenOnTheScreen) {
    // The screen member is the expected move with y counted downwards, whatever the view's y
    // direction is.
    struct Case {
        int yDirection;
        bool shift;
        UINT id;
        CSize screen;
    };
    const Case cases[] = {
        {1, true, ID_OD_NUDGE_UP, CSize(0, -5)},    {-1, true, ID_OD_NUDGE_UP, CSize(0, -5)},
        {1, false, ID_OD_NUDGE_UP, CSize(0, -1)},   {-1, false, ID_OD_NUDGE_DOWN, CSize(0, 1)},
        {1, true, ID_OD_NUDGE_LEFT, CSize(-5, 0)},  {-1, false, ID_OD_NUDGE_RIGHT, CSize(1, 0)},
    };
    for (const Case& k : cases) {
        view.SetYDirection(k.yDirection);
        ctl()->ClearSelection();
        ctl()->Select(a);
        host.SetKeyDown(VK_SHIFT, k.shift);
        // The box is not put back between cases, so each move is measured from where the previous
        // one left it.
        const CPoint before = topLeft(a);
        const int undo = undoCount();
        command(k.id);
        // Each nudge is an undo step of its own, also when the same box is nudged again and again.
        EXPECT_EQ(undoCount(), undo + 1) << k.id;
        // Turns the screen move into a logical one: five up is -5 on the screen, and with a y
        // direction of -1 it becomes -5 * -1 = +5.
        const CSize logical(k.screen.cx, k.screen.cy * k.yDirection);
        EXPECT_EQ(topLeft(a) - before, logical) << k.id << " y " << k.yDirection;
    }
    host.SetKeyDown(VK_SHIFT, false);
}

TEST_F(ArrangeTest, QuarterTurnsUndoAsTwoStepsAndRestoreTheShape) {
    ctl()->Select(b);
    const CRect before = b->GetBounds();
    command(ID_OD_ROTATE_LEFT);
    ASSERT_NE(lastAs<CODRotateCommand>(), nullptr);
    // A quarter turn is 900, so the angle counts tenths of a degree. A left turn is negative while
    // y grows downwards.
    EXPECT_EQ(lastAs<CODRotateCommand>()->m_nAngle, -900);
    // b is 60 by 80, so after a quarter turn its width is the former height, 80.
    EXPECT_EQ(b->GetBounds().Width(), before.Height());
    command(ID_OD_ROTATE_RIGHT);
    EXPECT_EQ(lastAs<CODRotateCommand>()->m_nAngle, 900);
    // The right turn cancels the left one in the shape but not in the history: both remain as
    // steps.
    EXPECT_EQ(undoCount(), 2);
    EXPECT_EQ(b->GetBounds(), before);
    // With y growing upward the turns keep their direction on the screen.
    view.SetYDirection(-1);
    command(ID_OD_ROTATE_LEFT);
    // The command that recorded -900 above now records 900, because flipping the y axis reverses
    // the sense of a logical angle.
    EXPECT_EQ(lastAs<CODRotateCommand>()->m_nAngle, 900);
}

TEST_F(ArrangeTest, FlipsScaleByMinusOneAboutTheCentre) {
    ctl()->Select(b);
    struct Case {
        UINT id;
        float sx, sy;
    };
    // The second flip works on the box as the first one left it, since nothing is undone in
    // between.
    for (const Case& k : {Case{ID_OD_FLIP_HORIZONTAL, -1, 1}, Case{ID_OD_FLIP_VERTICAL, 1, -1}}) {
        command(k.id);
        auto* scale = lastAs<CODScaleCommand>();
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->m_fScaleX, k.sx);
        EXPECT_EQ(scale->m_fScaleY, k.sy);
        EXPECT_EQ(scale->m_nHandle, 8);
        // Mirroring about the centre, x = 130, swaps the edges 100 and 160, so the bounds stay as
        // they were. About another point the box would have moved.
        EXPECT_EQ(b->GetBounds(), CRect(100, 60, 160, 140));
    }
}

// The recorded mode is a logical one, so Top and Bottom change places when y grows upwards. Left,
// Right, Center and Middle are the same either way.
TEST_F(ArrangeTest, AlignModesFollowTheScreen) {
    struct Case {
        UINT id;
        int yDirection;
        int mode;
    };
    const Case cases[] = {
        {ID_OD_ALIGN_TOP, 1, CODAlignCommand::Top},       {ID_OD_ALIGN_TOP, -1, CODAlignCommand::Bottom},
        {ID_OD_ALIGN_BOTTOM, 1, CODAlignCommand::Bottom}, {ID_OD_ALIGN_BOTTOM, -1, CODAlignCommand::Top},
        {ID_OD_ALIGN_MIDDLE, -1, CODAlignCommand::Middle}, {ID_OD_ALIGN_LEFT, 1, CODAlignCommand::Left},
        {ID_OD_ALIGN_CENTER, 1, CODAlignCommand::Center}, {ID_OD_ALIGN_RIGHT, -1, CODAlignCommand::Right},
    };
    // Selected once for all cases: the selection has to survive each align command.
    selectBoth();
    for (const Case& k : cases) {
        view.SetYDirection(k.yDirection);
        command(k.id);
        auto* align = lastAs<CODAlignCommand>();
        ASSERT_NE(align, nullptr) << k.id;
        EXPECT_EQ(align->m_nAlign, k.mode) << k.id << " y " << k.yDirection;
    }
    view.SetYDirection(1);
    command(ID_OD_ALIGN_LEFT);
    EXPECT_EQ(a->GetBounds().left, b->GetBounds().left);
}

TEST_F(ArrangeTest, SameSizesTakeThePrimarySelection) {
    // Width and height need two components; size works on the primary alone.
    ctl()->Select(a);
    // With a alone selected these two have no other component to change, so they must not leave an
    // empty step in the history.
    command(ID_OD_SAME_WIDTH);
    command(ID_OD_SAME_HEIGHT);
    EXPECT_EQ(undoCount(), 0);
    command(ID_OD_SAME_SIZE);
    auto* size = lastAs<CODSizeCommand>();
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(CSize(size->m_nWidth, size->m_nHeight), a->GetBounds().Size());

    // a is still selected from the first part. Clearing lets selectBoth set the order afresh, with
    // b as the primary.
    ctl()->ClearSelection();
    selectBoth();
    command(ID_OD_SAME_WIDTH);
    size = lastAs<CODSizeCommand>();
    ASSERT_NE(size, nullptr);
    // The size comes from the bounds of the primary's region. It can be read once for both
    // commands, because b is the source and keeps its own size.
    const CRect r = b->GetRegion().GetBounds();
    EXPECT_EQ(size->m_nWidth, r.Width());
    // -1 stands for a side the command leaves alone, here the height.
    EXPECT_EQ(size->m_nHeight, -1);
    command(ID_OD_SAME_HEIGHT);
    EXPECT_EQ(lastAs<CODSizeCommand>()->m_nHeight, r.Height());
}

// A component taller than an int takes the primary's width and keeps its height; as the
// primary, its height is given to no other component, as no int holds it.
TEST_F(ArrangeTest, SameSizesWithAComponentTallerThanAnInt) {
    // Each edge fits in a 32-bit LONG, but the distance between them, 4000000000, is beyond the
    // largest int, 2147483647.
    constexpr LONG kFar = 2000000000;
    CTestBox* tall = add(200, -kFar, 260, kFar);
    // a is selected last and so is the primary: the tall box gets its width, 40 instead of 60.
    ctl()->Select(tall);
    ctl()->Select(a);
    command(ID_OD_SAME_WIDTH);
    ASSERT_NE(lastAs<CODSizeCommand>(), nullptr);
    EXPECT_EQ(tall->GetBounds().Width(), a->GetBounds().Width());
    // The edges are compared one by one because the height itself cannot be held in an int.
    EXPECT_EQ(tall->GetBounds().top, -kFar);
    EXPECT_EQ(tall->GetBounds().bottom, kFar);

    ctl()->ClearSelection();
    // The order is reversed to make the tall box the primary.
    ctl()->Select(a);
    ctl()->Select(tall);
    const int undo = undoCount();
    const CRect before = a->GetBounds();
    // Same size is refused as a whole: a does not even take the width, which would fit, and no
    // step is recorded.
    for (UINT id : {ID_OD_SAME_HEIGHT, ID_OD_SAME_SIZE}) {
        command(id);
        EXPECT_EQ(undoCount(), undo) << id;
        EXPECT_EQ(a->GetBounds(), before) << id;
    }
}

TEST_F(ArrangeTest, SpacingCommandsActOnTheSelection) {
    // The third box makes the gaps uneven: 50 and 140 across, 30 and 60 down.
    CTestBox* c = add(300, 200, 320, 220);
    selectBoth();
    ctl()->Select(c);
    for (UINT id : {ID_OD_SPACE_ACROSS, ID_OD_SPACE_DOWN}) {
        const int undo = undoCount();
        command(id);
        EXPECT_EQ(undoCount(), undo + 1) << id;
        ASSERT_NE(lastUndo(), nullptr);
        // One undo step names all three components, so a single undo covers the whole arrangement.
        EXPECT_EQ(lastUndo()->GetComponents().GetSize(), 3) << id;
    }
}

// A band around linked, labelled symbols selects the bodies, their labels and the link: spacing,
// align and same size act on the bodies as when the bodies alone are selected, the labels and
// the link go along, nothing overlaps, the old places are repainted, and undo puts all back.
TEST_F(ArrangeTest, ABandSelectionArrangesTheBodiesAsTheBodiesAloneDo) {
    // The ports lie on the facing edges of s1 and s2, and the link made below runs between those
    // same two points.
    CODComponent* s1 = MakeTestSymbol(CRect(20, 190, 60, 230), {{60, 210}});
    CODComponent* s2 = MakeTestSymbol(CRect(80, 200, 130, 250), {{80, 225}});
    CODComponent* s3 = MakeTestSymbol(CRect(300, 180, 340, 210), {});
    for (CODComponent* s : {s1, s2, s3}) {
        model->AppendChild(s);
        // Gives up the creator's reference. The model holds its own, which keeps the plain
        // pointers in this test valid.
        s->Release();
    }
    std::vector<CODComponent*> labels;
    for (CODComponent* s : {s1, s2, s3}) labels.push_back(AddTestLabel(s, "name"));
    CODComponent* link = MakeTestLink({{60, 210}, {80, 225}});
    model->AppendChild(link);
    link->Release();
    ASSERT_TRUE(ConnectTestLinkStart(link, s1, 0));
    ASSERT_TRUE(ConnectTestLinkEnd(link, s2, 0));
    const std::vector<CODComponent*> bodies{s1, s2, s3};
    // Bodies come first and labels after them, so in a failure message indices 0 to 2 are bodies
    // and 3 to 5 are labels. The link is not listed.
    const auto places = [&] {
        std::vector<CRect> out;
        for (CODComponent* c : bodies) out.push_back(c->GetBounds());
        for (CODComponent* c : labels) out.push_back(c->GetBounds());
        return out;
    };
    const std::vector<CRect> start = places();
    const auto selectBodies = [&] {
        ctl()->ClearSelection();
        for (CODComponent* c : bodies) ctl()->Select(c);
    };
    const auto band = [&] {
        ctl()->ClearSelection();
        // The band surrounds the symbols, which lie between y 180 and 250, and starts below the
        // fixture's boxes, whose lowest edge is at 140.
        drag(5, 160, 395, 295);
        // Seven is three bodies, three labels and the link.
        ASSERT_GE(ctl()->GetSelection().GetSize(), 7) << selection();
    };
    for (UINT id : {ID_OD_SPACE_ACROSS, ID_OD_SPACE_DOWN, ID_OD_ALIGN_TOP, ID_OD_ALIGN_LEFT, ID_OD_SAME_WIDTH,
                    ID_OD_SAME_SIZE}) {
        SCOPED_TRACE(id);
        selectBodies();
        command(id);
        const std::vector<CRect> wanted = places();
        // If the command moved nothing, the comparison with the band's result would prove nothing.
        ASSERT_NE(wanted, start);
        command(ID_EDIT_UNDO);
        // The second run must start from the same places as the first, or the two results could
        // not be compared.
        ASSERT_EQ(places(), start);

        band();
        // Drops what the band itself invalidated, so that only the command's repainting is
        // counted.
        host.ClearLog();
        command(id);
        EXPECT_EQ(places(), wanted);
        if (id == ID_OD_SPACE_ACROSS)
            EXPECT_LE(s1->GetBounds().right, s2->GetBounds().left) << "the bodies overlap";
        // Every body's and label's old and new place is repainted.
        CRect repainted;
        for (const CRect& r : host.Invalidated()) repainted.UnionRect(repainted, r);
        const std::vector<CRect> now = places();
        for (std::size_t i = 0; i < now.size(); ++i) {
            // A part that stayed where it was needs no repainting.
            if (now[i] == start[i]) continue;
            for (const CRect& r : {start[i], now[i]}) {
                CRect both;
                // A rectangle lies inside the repainted area exactly when joining it to that area
                // does not enlarge it.
                both.UnionRect(repainted, r);
                EXPECT_EQ(both, repainted) << "not repainted: " << i;
            }
        }
        command(ID_EDIT_UNDO);
        EXPECT_EQ(places(), start);
    }
}

TEST_F(ArrangeTest, TabWalksWindowComponentsByTabIndex) {
    const auto tabbed = [&](CTestBox* box, int index) {
        box->SetProperty(CODBoolProperty(OD_PROP_TABSTOP, TRUE));
        box->SetProperty(CODIntProperty(OD_PROP_TABINDEX, index));
    };
    // The indices 7, 3 and 5 give the order b, c, a, which differs from the order a, b, c in which
    // the boxes were added.
    tabbed(a, 7);
    tabbed(b, 3);
    CTestBox* c = add(200, 200, 220, 220);
    tabbed(c, 5);
    // With no earlier choice the lowest tab index comes first.
    command(ID_OD_NEXT_TAB);
    EXPECT_EQ(selection(), b->GetName().GetString());
    command(ID_OD_NEXT_TAB);
    EXPECT_EQ(selection(), c->GetName().GetString());
    command(ID_OD_PREVIOUS_TAB);
    EXPECT_EQ(selection(), b->GetName().GetString());
    // Called directly, the step goes on from the current selection, b, and answers the component
    // it selected.
    EXPECT_EQ(ctl()->SelectNextInTabOrder(), c);
}

// ---- grouping ----

TEST_F(ArrangeTest, GroupsOfSymbolsAreSymbolsWhoseCentreTakesNoLinks) {
    CODComponent* symbol = MakeTestSymbol(CRect(200, 200, 240, 240), {{240, 220}});
    symbol->SetName("S");
    model->AppendChild(symbol);
    symbol->Release();
    struct Case {
        std::vector<CODComponent*> members;
        const char* container;
    };
    // One symbol among the members is enough to make the container a symbol; plain boxes alone
    // give a plain component.
    for (const Case& k : {Case{{a, b}, "CODComponent"}, Case{{a, symbol}, "CODSymbolComponent"}}) {
        CODComponentSet set;
        for (CODComponent* m : k.members) set.Add(m);
        SmartPtr<CODComponent> group;
        // Attach takes over the reference the call hands out without adding one, which is why the
        // count below is 1.
        group.Attach(ctl()->CreateGroupContainer(set));
        ASSERT_TRUE(group);
        EXPECT_STREQ(group->GetRuntimeClass()->m_lpszClassName, k.container);
        EXPECT_EQ(group->GetRefCount(), 1);
        EXPECT_FALSE(TestCenterPortConnects(group.get()));
    }
    // Grouped through the command, the container holds the members and is selected.
    CODComponentSet set;
    set.Add(a);
    set.Add(symbol);
    // The call does more than build a command: when it returns, the new group is already the last
    // selected component.
    ASSERT_NE(ctl()->CreateGroupCommand(set), nullptr);
    CODComponent* group = ctl()->GetLastSelected();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GetRuntimeClass()->m_lpszClassName, "CODSymbolComponent");
    EXPECT_EQ(group->GetChildCount(), 2);
    EXPECT_FALSE(TestCenterPortConnects(group));
}

// ---- the keyboard table ----

TEST(ControllerAccelerators, BindTheArrangeAndEditCommands) {
    // A command of 0 means that the key with exactly those modifiers is not bound.
    struct Case {
        WORD key;
        BYTE modifiers;
        UINT command;
    };
    const Case cases[] = {
        {VK_UP, 0, ID_OD_NUDGE_UP},
        {VK_UP, OD_ACCEL_SHIFT, ID_OD_NUDGE_UP},
        {VK_DOWN, OD_ACCEL_SHIFT, ID_OD_NUDGE_DOWN},
        {VK_LEFT, 0, ID_OD_NUDGE_LEFT},
        {VK_RIGHT, OD_ACCEL_SHIFT, ID_OD_NUDGE_RIGHT},
        {VK_TAB, 0, ID_OD_NEXT_TAB},
        {VK_TAB, OD_ACCEL_SHIFT, ID_OD_PREVIOUS_TAB},
        {'D', OD_ACCEL_CONTROL | OD_ACCEL_ALT, 44510},
        {VK_DELETE, 0, ID_EDIT_CLEAR},
        {'Y', OD_ACCEL_CONTROL, ID_EDIT_REDO},
        {'A', OD_ACCEL_CONTROL, 57642},
        // Not in the table.
        {'D', OD_ACCEL_CONTROL, 0},
        {VK_UP, OD_ACCEL_CONTROL, 0},
        {VK_DELETE, OD_ACCEL_SHIFT, 0},
    };
    const auto table = GetControllerAccelerators();
    // Only eleven bound keys are looked up below, so the size also catches an entry added or lost
    // among the others.
    EXPECT_EQ(table.size(), 14u);
    for (const Case& k : cases)
        EXPECT_EQ(FindAcceleratorCommand(table, k.key, k.modifiers), k.command) << k.key << " " << int(k.modifiers);
}

}  // namespace

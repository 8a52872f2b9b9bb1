/*
 * Exercises the edits a diagram model performs on its components: constraining, moving, rotating,
 * scaling, aligning, ordering, spacing, sizing and grouping. Each test builds a small drawing
 * whose modified flag starts clear, runs an edit on members picked by index, and compares the
 * resulting bounds, child order or flag with worked values. The index refers to creation order,
 * which stays fixed in the fixture even when an edit reorders the model's children. Many edits
 * also take a handle number, and the expected rectangles show which point of the box that handle
 * holds still.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "test_box.h"
#include "vld/diagram/model.h"
#include "vld/diagram/resource.h"

namespace {

// Collects the update hint of each notification, in arrival order. The reference counts are
// constants, so an instance can live on the stack; it has to be taken off the model before it goes
// out of scope.
class KindObserver : public IObserver {
public:
    BOOL QueryGuid(REFGUID, void**) override { return FALSE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage* message) override {
        // The cast is unchecked, so this observer suits only subjects whose messages are
        // CODCommand objects.
        kinds.push_back(static_cast<CODCommand*>(message)->GetUpdateHint());
    }
    std::vector<int> kinds;
};

// A model of boxes, each given as left, top, right, bottom.
struct EditDrawing {
    explicit EditDrawing(std::initializer_list<CRect> boxes) {
        for (const CRect& r : boxes) {
            CTestBox* b = MakeBox(r.left, r.top, r.right, r.bottom);
            model->AppendChild(b);
            items.push_back(b);
        }
        // Cleared after the boxes are appended, so a later IsModified answers for the edit under
        // test and not for building the drawing.
        model->SetModifiedFlag(FALSE);
    }
    // Passes the indexes to Add in the order given, repeats included. Alignment takes its
    // reference from that order, and the move test relies on being able to name a member twice.
    CODComponentSet set(std::initializer_list<int> which) const {
        CODComponentSet s;
        for (int i : which) s.Add(items[static_cast<std::size_t>(i)]);
        return s;
    }
    CRect bounds(int i) const { return items[static_cast<std::size_t>(i)]->GetBounds(); }
    // Reads the children from the model each time, unlike items, which keeps the order of
    // creation. Comparing the two shows what an ordering or grouping edit did.
    std::vector<CODComponent*> order() const {
        std::vector<CODComponent*> out;
        for (int i = 0; i < model->GetChildCount(); ++i) out.push_back(model->GetChild(i));
        return out;
    }
    SmartPtr<CODModel> model{new CODModel};
    // Plain pointers, usable only while the components themselves are alive.
    std::vector<CODComponent*> items;
};

TEST(ModelEditing, ConstrainToTheCanvas) {
    EditDrawing d({{850, 10, 950, 110}, {0, 0, 1200, 50}});
    struct Case {
        std::initializer_list<int> members;
        int dx, dy;
        BOOL ok;
        int wantX, wantY;
    } cases[] = {
        {{0}, 100, 0, TRUE, 50, 0},       // the right edge stops at 1000
        {{0}, -900, -50, TRUE, -850, -10},  // the left and top edges stop at 0
        {{0}, 10, 10, TRUE, 10, 10},
        {{1}, 5, 5, FALSE, 5, 5},         // wider than the canvas: unchanged
        {{}, 7, 7, TRUE, 7, 7},           // nothing to move
    };
    for (const Case& c : cases) {
        // The offsets go in as the wish and come back as what the canvas allows, so each case
        // needs fresh copies. For the first case the right edge would reach 950 + 100 = 1050, so
        // 100 is cut to 50.
        const CODComponentSet s = d.set(c.members);
        int dx = c.dx, dy = c.dy;
        EXPECT_EQ(d.model->ConstrainOffset(&s, dx, dy), c.ok);
        EXPECT_EQ(dx, c.wantX);
        EXPECT_EQ(dy, c.wantY);
    }
    const RECT area{0, 0, 100, 100};
    int dx = 2000, dy = 0;
    // With no set, the given area is what must stay on the canvas: 100 wide, it can go right by
    // 1000 - 100 = 900 at most.
    EXPECT_TRUE(d.model->ConstrainOffset(nullptr, dx, dy, &area));
    EXPECT_EQ(dx, 900);
    int x = 950, y = -20;
    const CODComponentSet first = d.set({0});
    // Here x and y are a place for the top left corner, not an offset. The box is 100 wide, so 950
    // is pulled back to 900, and -20 is raised to 0.
    EXPECT_TRUE(d.model->ConstrainPosition(&first, x, y));
    EXPECT_EQ(x, 900);
    EXPECT_EQ(y, 0);
}

TEST(ModelEditing, MoveRotateScale) {
    EditDrawing d({{0, 0, 100, 100}, {200, 0, 300, 50}});
    d.model->MoveComponents(d.set({0, 0}), 10, 20);
    EXPECT_EQ(d.bounds(0), CRect(10, 20, 110, 120)) << "a member listed twice moves once";
    EXPECT_EQ(d.items[0]->GetPrevBounds(), CRect(0, 0, 100, 100));
    EXPECT_TRUE(d.model->IsModified());

    // The move above set the flag; it must be clear again for the three no-op edits to be judged.
    d.model->SetModifiedFlag(FALSE);
    d.model->MoveComponents(d.set({0}), 0, 0);
    d.model->RotateComponents(d.set({0}), 0, 1, 1);
    d.model->ScaleComponents(d.set({0}), 1.0f, 1.0f, 8);
    EXPECT_FALSE(d.model->IsModified()) << "no-op edits change nothing";

    d.model->RotateComponents(d.set({1}), 900, 1, 1);
    // Angles are in tenths of a degree, so 900 is a quarter turn. The 100 by 50 box turns about
    // its centre (250, 25) and becomes 50 by 100: 225 to 275 across, -25 to 75 down.
    EXPECT_EQ(d.bounds(1), CRect(225, -25, 275, 75));

    // Stretching: each factor on its own axis.
    d.model->ScaleComponents(d.set({0}), 2.0f, 0.5f, 0);
    // Handle 0 holds the top left corner at (10, 20) while the width goes from 100 to 200 and the
    // height from 100 to 50.
    EXPECT_EQ(d.bounds(0), CRect(10, 20, 210, 70));
}

// With stretching off, one factor serves both axes, and the handle decides which. The handle also
// fixes the still point: 8 keeps the centre, 1 keeps the top edge and 3 keeps the right edge, with
// the other axis growing evenly about the middle.
TEST(ModelEditing, UniformScaleWhenStretchingIsOff) {
    struct Case {
        int handle;
        CRect after;
    } cases[] = {
        {8, CRect(-50, -50, 150, 150)},  // the larger factor, 2, both ways about the centre
        {1, CRect(25, 0, 75, 50)},       // the top middle: the vertical factor, 0.5
        {3, CRect(-100, -50, 100, 150)},  // the right middle: the horizontal factor, 2
    };
    for (const Case& c : cases) {
        EditDrawing d({{0, 0, 100, 100}});
        d.items[0]->AddProperty(CODEditProperties());
        // An assertion, because if the property were not set the box would stretch freely and the
        // cases below would test something else.
        ASSERT_TRUE(d.items[0]->SetValue(OD_PROP_EDIT_CANSTRETCH, 0));
        d.model->ScaleComponents(d.set({0}), 2.0f, 0.5f, c.handle);
        EXPECT_EQ(d.bounds(0), c.after) << c.handle;
    }
    // The signs stay with their axes.
    EditDrawing d({{0, 0, 100, 100}});
    d.items[0]->AddProperty(CODEditProperties());
    d.items[0]->SetValue(OD_PROP_EDIT_CANSTRETCH, 0);
    d.model->ScaleComponents(d.set({0}), -2.0f, 0.5f, 8);
    // The size comes from the larger magnitude, 2, on both axes. A mirror about the centre leaves
    // the bounds alike, so the signs are read from the transform instead.
    EXPECT_EQ(d.bounds(0), CRect(-50, -50, 150, 150));
    float sx, sy;
    d.items[0]->GetTransformObject()->GetScale(sx, sy);
    EXPECT_LT(sx, 0.0f);
    EXPECT_GT(sy, 0.0f);
}

// The last member of the set is the reference. Kinds 0 to 2 line up top, middle and bottom, and 3
// to 5 left, centre and right: for kind 1 the reference's middle is 125, so a box 20 high lands at
// 115 to 135. Kind 6 moves nothing.
TEST(ModelEditing, AlignToTheLast) {
    struct Case {
        int kind;
        CRect first;
    } cases[] = {
        {0, CRect(0, 100, 20, 120)}, {1, CRect(0, 115, 20, 135)}, {2, CRect(0, 130, 20, 150)},
        {3, CRect(100, 0, 120, 20)}, {4, CRect(140, 0, 160, 20)}, {5, CRect(180, 0, 200, 20)},
        {6, CRect(0, 0, 20, 20)},
    };
    for (const Case& c : cases) {
        EditDrawing d({{0, 0, 20, 20}, {100, 100, 200, 150}});
        // A null set must be harmless; had it moved anything, the bounds checked below would
        // differ.
        d.model->AlignComponents(nullptr, c.kind);
        const CODComponentSet s = d.set({0, 1});
        d.model->AlignComponents(&s, c.kind);
        EXPECT_EQ(d.bounds(0), c.first) << c.kind;
        EXPECT_EQ(d.bounds(1), CRect(100, 100, 200, 150)) << "the reference stays";
    }
}

TEST(ModelEditing, OrderAtTheEndsStillNotifies) {
    EditDrawing d({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
    KindObserver o;
    d.model->AddObserver(&o);
    const auto before = d.order();
    const CODComponentSet last = d.set({2}), first = d.set({0});
    d.model->OrderComponents(&last, 2);
    d.model->OrderComponents(&first, 3);
    EXPECT_EQ(d.order(), before);
    // Each call reports a structure change although the component already stood at that end and
    // the order is unchanged.
    EXPECT_EQ(o.kinds, (std::vector<int>{OD_UPDATE_STRUCTURE, OD_UPDATE_STRUCTURE}));
    EXPECT_TRUE(d.model->IsModified());

    // Kind 0 sends the member to the end of the child list, 1 to its start, 2 one place later and
    // 3 one place earlier. An unknown kind, 7, leaves the order alone.
    struct Case {
        int member, kind;
        std::vector<int> order;
    } cases[] = {{0, 0, {1, 2, 0}}, {2, 1, {2, 0, 1}}, {0, 2, {1, 0, 2}}, {2, 3, {0, 2, 1}}, {1, 7, {0, 1, 2}}};
    for (const Case& c : cases) {
        EditDrawing e({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
        const CODComponentSet s = e.set({c.member});
        e.model->OrderComponents(&s, c.kind);
        std::vector<CODComponent*> want;
        for (int i : c.order) want.push_back(e.items[static_cast<std::size_t>(i)]);
        EXPECT_EQ(e.order(), want) << c.member << " kind " << c.kind;
    }
    // The observer is declared after the drawing and so is destroyed first; the model must let go
    // of it before that.
    d.model->RemoveObserver(&o);
}

TEST(ModelEditing, Spacing) {
    {
        EditDrawing d({{0, 0, 10, 10}, {0, 50, 10, 60}});
        // Given in reverse on purpose: spacing sorts by centre, so box 0 still comes first and
        // stays put.
        const CODComponentSet s = d.set({1, 0});
        d.model->SpaceDown(&s);
        EXPECT_EQ(d.bounds(1), CRect(0, 50, 10, 60)) << "even spacing needs three";
        EXPECT_FALSE(d.model->IsModified());
        d.model->SpaceDownBy(&s, 5);
        EXPECT_EQ(d.bounds(0), CRect(0, 0, 10, 10)) << "the first by centre stays";
        // The first box ends at 10, and a gap of 5 puts the next top at 15.
        EXPECT_EQ(d.bounds(1), CRect(0, 15, 10, 25));
    }
    {
        // Gaps 10 and 31 average to 20 (truncated).
        EditDrawing d({{0, 0, 10, 10}, {0, 20, 10, 30}, {0, 61, 10, 71}});
        const CODComponentSet s = d.set({2, 0, 1});
        d.model->SpaceDown(&s);
        EXPECT_EQ(d.bounds(1), CRect(0, 30, 10, 40));
        // The last box moves too, from 61 to 60, because the gap was truncated: 40 + 20 = 60.
        EXPECT_EQ(d.bounds(2), CRect(0, 60, 10, 70));
        // Equal centres keep the order given.
        d.model->SpaceAcrossBy(&s, 0);
        // All three share the centre x = 5, so the set's order 2, 0, 1 decides, and boxes 10 wide
        // with no gap start at 0, 10 and 20.
        EXPECT_EQ(d.bounds(2).left, 0);
        EXPECT_EQ(d.bounds(0).left, 10);
        EXPECT_EQ(d.bounds(1).left, 20);
    }
    EditDrawing d({{0, 0, 10, 10}});
    d.model->SpaceAcross(nullptr);
    d.model->SetComponentsSize(nullptr, SIZE{5, 5}, 8);
    EXPECT_FALSE(d.model->IsModified());
}

TEST(ModelEditing, Sizing) {
    EditDrawing d({{0, 0, 100, 50}});
    const CODComponentSet s = d.set({0});
    d.model->SetComponentsWidth(&s, 200, 0);
    EXPECT_EQ(d.bounds(0), CRect(0, 0, 200, 50));
    d.model->SetComponentsHeight(&s, 100, 4);
    // Handle 4 holds the bottom edge at 50, so the extra height goes upwards.
    EXPECT_EQ(d.bounds(0), CRect(0, -50, 200, 50));
    d.model->SetComponentsSize(&s, SIZE{20, 10}, 8);
    // Handle 8 keeps the centre (100, 0), leaving 10 on each side across and 5 up and down.
    EXPECT_EQ(d.bounds(0), CRect(90, -5, 110, 5));
}

// A component taller or wider than an int takes the new width or height and keeps its other
// side, which no int holds.
TEST(ModelEditing, SizingKeepsASideLongerThanAnInt) {
    // Each edge fits an int, but an extent from -kFar to kFar is 4000000000, beyond the largest
    // int, 2147483647.
    constexpr LONG kFar = 2000000000;
    struct Case {
        CRect before;
        // The side marked -1 is the one left alone; the sign of height picks the call below.
        int width, height;
        CRect after;
    } cases[] = {
        {{0, -kFar, 100, kFar}, 50, -1, {0, -kFar, 50, kFar}},
        {{-kFar, 0, kFar, 100}, -1, 40, {-kFar, 0, kFar, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        EditDrawing d({c.before});
        const CODComponentSet s = d.set({0});
        if (c.height < 0) d.model->SetComponentsWidth(&s, c.width, 0);
        else d.model->SetComponentsHeight(&s, c.height, 0);
        EXPECT_EQ(d.bounds(0), c.after);
    }
}

TEST(ModelEditing, GroupAndUngroup) {
    EditDrawing d({{0, 0, 10, 10}, {20, 20, 30, 30}, {40, 40, 50, 50}, {60, 0, 70, 10}});
    const auto before = d.order();
    // Remembers each component's place before grouping, so that ungrouping can put members back
    // between components that were never grouped.
    std::map<CODComponent*, int> indexes;
    for (int i = 0; i < 4; ++i) indexes[d.items[static_cast<std::size_t>(i)]] = i;
    SmartPtr<CODComponent> group(new CODComponent);
    const CODComponentSet members = d.set({2, 0});
    ASSERT_TRUE(d.model->GroupComponents(&members, group.get(), 0));
    EXPECT_EQ(d.model->GetChildCount(), 3);
    EXPECT_EQ(d.model->GetChild(0), group.get());
    EXPECT_EQ(group->GetType(), "Group");
    // The union of boxes 0 and 2; box 1 lies inside it but is not a member.
    EXPECT_EQ(group->GetBounds(), CRect(0, 0, 50, 50));
    EXPECT_EQ(d.bounds(2), CRect(40, 40, 50, 50)) << "members keep their place";

    ASSERT_TRUE(d.model->UngroupComponent(group.get(), &indexes));
    EXPECT_EQ(d.order(), before);
    const CRect places[] = {{0, 0, 10, 10}, {20, 20, 30, 30}, {40, 40, 50, 50}, {60, 0, 70, 10}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.bounds(i), places[i]) << i;
    EXPECT_EQ(group->GetChildCount(), 0);

    // An index past the children left after the members went: the group goes last, and
    // every member is kept.
    SmartPtr<CODComponent> late(new CODComponent);
    const CODComponentSet three = d.set({0, 1, 2});
    ASSERT_TRUE(d.model->GroupComponents(&three, late.get(), 3));
    EXPECT_EQ(d.model->GetChildCount(), 2);
    // Index 3 was valid with four children, but only box 3 is left once the members go, so the
    // group is appended at 1.
    EXPECT_EQ(d.model->GetChild(1), late.get());
    EXPECT_EQ(late->GetChildCount(), 3);

    // Ungrouping with no map puts the children where the group was.
    ASSERT_TRUE(d.model->UngroupComponent(late.get()));
    EXPECT_EQ(d.model->GetChildCount(), 4);
    // Box 3 holds index 0, and the group's children start at 1, where the group stood.
    EXPECT_EQ(d.model->GetChild(1), d.items[0]);
    EXPECT_EQ(d.bounds(0), CRect(0, 0, 10, 10));

    // Only the exact type name dissolves a group.
    SmartPtr<CODComponent> lower(new CODComponent);
    const CODComponentSet two = d.set({0, 1});
    ASSERT_TRUE(d.model->GroupComponents(&two, lower.get()));
    lower->SetType("group");
    EXPECT_FALSE(d.model->UngroupComponent(lower.get()));
    // A refused ungroup must leave the group whole, with both children still inside.
    EXPECT_EQ(lower->GetChildCount(), 2);
    EXPECT_FALSE(d.model->GroupComponents(nullptr, lower.get()));
}

}  // namespace

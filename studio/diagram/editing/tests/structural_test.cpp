// Insert, delete, group, ungroup and order, each done, undone and redone through the history.
#include "editing_fixture.h"
#include "vld/diagram/commands/property.h"
#include "vld/diagram/commands/structural.h"

using StructuralCommands = DrawingTest;

// With the insert-all flag off, a component that is already a child is skipped: A0 stays where it
// is and only A1 is appended. Undo goes by the command's whole component list, though, so it
// removes A0 as well, and its notice is of the delete type.
TEST_F(StructuralCommands, InsertAllZeroAppendsOnlyWhatIsNotAChild) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = box(20, 0, 30, 10);
    auto* ins = new CODInsertCommand(model.get());
    ins->SetInsertAll(FALSE);
    ins->SetComponents(set({a, b}));
    run(ins);
    EXPECT_EQ(order(), "A0 A1");
    EXPECT_EQ(model->Undo(), ins);
    EXPECT_EQ(order(), "");  // the inverse deletes both
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_INSERT, OD_CMD_DELETE}));
}

TEST_F(StructuralCommands, NewComponentsAreAppendedTogetherAndUndoneAndRedone) {
    add(0, 0, 10, 10);
    CODComponent* b = box(20, 0, 30, 10);
    CODComponent* c = box(40, 0, 50, 10);
    // The command first runs with no components and gets them only afterwards. The redo therefore
    // has to work from the present list and not from anything saved by the first run.
    auto* ins = run(new CODInsertCommand(model.get()));
    ins->SetComponents(set({b, c}));
    model->Undo();
    model->Redo();  // redo runs a fresh execute with the components in hand
    EXPECT_EQ(order(), "A0 A1 A2");
    EXPECT_EQ(model->GetIndex().GetRoot() != nullptr, true);
    CODComponentSet found;
    // The point (45, 5) lies only inside the third box, from 40 to 50, so finding it shows that
    // the redo made the new components searchable as well as listing them.
    model->FindComponentsAtPoint(found, 45, 5, 0);
    ASSERT_EQ(found.GetSize(), 1);
    EXPECT_EQ(found[0], c);
}

TEST_F(StructuralCommands, DeleteUndoRestoresTheStackingOrderExactly) {
    std::vector<CODComponent*> a;
    for (int i = 0; i < 6; ++i) a.push_back(add(i * 20, 0, i * 20 + 10, 10));
    auto* del = new CODDeleteCommand(model.get());
    // The picks are deliberately out of stacking order. Undo must put each component back at its
    // own former index, as reinserting them in pick order would mix up the stack.
    del->SetComponents(set({a[1], a[4], a[2]}));
    run(del);
    EXPECT_EQ(order(), "A0 A3 A5");
    EXPECT_EQ(a[4]->GetRefCount(), 2);  // the model's reference went, the command's stays
    model->Undo();
    EXPECT_EQ(order(), "A0 A1 A2 A3 A4 A5");
    // The index a child reports is checked apart from its place in the list, since both have to
    // agree after an undo.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[static_cast<std::size_t>(i)]->GetChildIndex(), i);
    model->Redo();
    EXPECT_EQ(order(), "A0 A3 A5");
    model->Undo();
    EXPECT_EQ(order(), "A0 A1 A2 A3 A4 A5");
}

TEST_F(StructuralCommands, UniqueNamesFromTheTypeNameAndTheNameNotice) {
    CODComponent* a = add(0, 0, 10, 10);
    a->SetName("Box1");
    CODComponent* b = box(20, 0, 30, 10);
    CODComponent* c = box(40, 0, 50, 10);
    b->SetType("Plain Box");
    // A type name longer than any fixed buffer.
    const std::string longType = "Long " + std::string(400, 'x');
    c->SetType(longType.c_str());
    auto* ins = new CODInsertCommand(model.get());
    ins->SetComponents(set({b, c}));
    run(ins);
    ins->AssignUniqueNames();
    // The stem is the last word of the type name, and the number is the first one free: "Plain
    // Box" gives Box, Box1 is taken, so the result is Box2. The long type has no rival and gets 1.
    EXPECT_EQ(std::string(b->GetName().GetString()), "Box2");
    EXPECT_EQ(std::string(c->GetName().GetString()), std::string(400, 'x') + "1");
    EXPECT_EQ(notices.types.back(), static_cast<UINT>(OD_CMD_NAME));
}

TEST_F(StructuralCommands, GroupUndoRedoReusesTheSameGroupAtTheEnd) {
    CODComponent* a = add(10, 10, 20, 20);
    add(30, 10, 40, 20);
    CODComponent* c = add(50, 30, 60, 40);
    auto* g = new CODGroupCommand(model.get());
    g->SetComponents(set({a, c}));
    run(g);
    CODComponent* group = g->GetGroupComponent();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(CODModel::IsGroup(group));
    EXPECT_EQ(model->GetChildCount(), 2);
    EXPECT_EQ(model->GetChild(1), group);
    EXPECT_EQ(group->GetChildCount(), 2);
    // The group's bounds are the union of its members: 10..20 and 50..60 across, 10..20 and 30..40
    // down, which gives (10, 10, 60, 40).
    EXPECT_EQ(group->GetBounds(), CRect(10, 10, 60, 40));
    EXPECT_EQ(a->GetBounds(), CRect(10, 10, 20, 20));  // the members keep their place
    model->Undo();
    EXPECT_EQ(order(), "A0 A1 A2");
    EXPECT_EQ(a->GetBounds(), CRect(10, 10, 20, 20));
    EXPECT_EQ(c->GetBounds(), CRect(50, 30, 60, 40));
    model->Redo();
    // Redo must bring back the same group object, because later commands in the history may refer
    // to it.
    EXPECT_EQ(g->GetGroupComponent(), group);
    EXPECT_EQ(model->GetChild(1), group);
    EXPECT_EQ(group->GetChildCount(), 2);
    // A grouped member moves with its group and comes out where the group took it.
    group->Translate(5, 0);
    model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(15, 10, 25, 20));
}

TEST_F(StructuralCommands, GroupOfNothingSendsNoNotice) {
    CODComponent* loose = box(0, 0, 10, 10);
    auto* g = new CODGroupCommand(model.get());
    // The box was never added to the model, so the command has nothing to gather. The group object
    // still exists but stays empty, and neither the run nor the undo may report a change.
    g->AddComponent(loose);
    run(g);
    EXPECT_EQ(g->GetGroupComponent()->GetChildCount(), 0);
    EXPECT_TRUE(notices.types.empty());
    model->Undo();
    EXPECT_TRUE(notices.types.empty());
}

TEST_F(StructuralCommands, UngroupDissolvesOnlyGroupsAndUndoRegroupsInPlace) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(20, 0, 30, 10);
    CODComponent* x = add(40, 0, 50, 10);
    CODComponent* c = add(60, 0, 70, 10);
    CODComponent* d = add(80, 0, 90, 10);
    add(100, 0, 110, 10);
    SmartPtr<CODComponent> g(new CODComponent), h(new CODComponent);
    {
        const CODComponentSet members = set({a, b});
        ASSERT_TRUE(model->GroupComponents(&members, g.get(), 0));
    }
    {
        const CODComponentSet members = set({c, d});
        // The last argument is the group's index in the model. After the first grouping the order
        // is G A2 A3 A4 A5, so index 2 puts H between A2 and A5.
        ASSERT_TRUE(model->GroupComponents(&members, h.get(), 2));
    }
    g->SetName("G");
    h->SetName("H");
    ASSERT_EQ(order(), "G A2 H A5");
    auto* u = new CODUngroupCommand(model.get());
    // The picks list the upper group first and a plain box between the two. The box is passed
    // over, so two sets of children are saved, and each group's members take over the place where
    // the group stood.
    u->SetComponents(set({h.get(), x, g.get()}));
    run(u);
    EXPECT_EQ(order(), "A0 A1 A2 A3 A4 A5");
    EXPECT_EQ(u->GetSavedChildren().size(), 2u);
    EXPECT_EQ(c->GetBounds(), CRect(60, 0, 70, 10));
    model->Undo();
    EXPECT_EQ(order(), "G A2 H A5");
    EXPECT_EQ(g->GetChildCount(), 2);
    EXPECT_EQ(h->GetChild(0), c);
    EXPECT_EQ(d->GetBounds(), CRect(80, 0, 90, 10));
    model->Redo();
    EXPECT_EQ(order(), "A0 A1 A2 A3 A4 A5");
}

TEST_F(StructuralCommands, OrderKindsAndUndoWhateverTheSelectionOrder) {
    struct Case {
        int kind;
        std::vector<int> picks;
        const char* after;
    };
    // Picks are handled one after another in the order given, each on the result of the one
    // before. Front with 2, 1 first gives A0 A1 A3 A2 and then A0 A3 A2 A1. Backward with 2, 3
    // gives A0 A2 A1 A3 and then A0 A2 A3 A1.
    const Case cases[] = {
        {CODOrderCommand::Front, {2, 1}, "A0 A3 A2 A1"},
        {CODOrderCommand::Back, {2, 3}, "A3 A2 A0 A1"},
        {CODOrderCommand::Forward, {3}, "A0 A1 A2 A3"},   // already topmost
        {CODOrderCommand::Backward, {0}, "A0 A1 A2 A3"},  // already at the bottom
        {CODOrderCommand::Forward, {1}, "A0 A2 A1 A3"},
        {CODOrderCommand::Backward, {2, 3}, "A0 A2 A3 A1"},
        {CODOrderCommand::Backward, {3, 2}, "A0 A1 A2 A3"},  // the second undoes the first
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        model->RemoveAllChildren();
        // Emptying the fixture's list along with the model lets the names start from A0 again in
        // each case.
        boxes.clear();
        std::vector<CODComponent*> a;
        for (int i = 0; i < 4; ++i) a.push_back(add(i * 20, 0, i * 20 + 10, 10));
        auto* o = new CODOrderCommand(model.get(), k.kind);
        for (int p : k.picks) o->AddComponent(a[static_cast<std::size_t>(p)]);
        run(o);
        EXPECT_EQ(order(), k.after);
        model->Undo();
        EXPECT_EQ(order(), "A0 A1 A2 A3");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a[static_cast<std::size_t>(i)]->GetChildIndex(), i);
        // The history is cleared before the next round removes the children, so no command from
        // this case is left for a later undo to reach.
        model->GetTransactionModel()->Reset();
    }
}

// Property and name commands: what they replace is put back on undo.
#include <memory>

#include "editing_fixture.h"
#include "vld/diagram/commands/property.h"

using PropertyCommands = DrawingTest;

namespace {
COLORREF lineColour(const CODComponent* c) {
    auto* p = dynamic_cast<CODLineProperties*>(c->FindPropertyById(OD_PROP_LINE));
    return p ? p->GetColor() : 0xFFFFFFFF;
}
}  // namespace

TEST_F(PropertyCommands, PropertyOverAGroupAndItsMembersRestoresEachMember) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(20, 0, 30, 10);
    CODComponent* plain = add(40, 0, 50, 10);  // no line set: left alone
    CODLineProperties red(OD_PROP_LINE), green(OD_PROP_LINE), blue(OD_PROP_LINE);
    red.SetColor(0x0000FF);
    green.SetColor(0x00FF00);
    blue.SetColor(0xFF0000);
    a->AddProperty(red);
    b->AddProperty(green);
    SmartPtr<CODComponent> group(new CODComponent);
    ASSERT_TRUE(model->GroupComponents(set({a, b}), group.get()));
    group->AddProperty(red);
    auto* pc = new CODPropertyCommand(model.get(), blue, 0x1);
    pc->SetComponents(set({group.get(), a, b, plain}));
    run(pc);
    EXPECT_EQ(lineColour(group.get()), 0xFF0000u);
    EXPECT_EQ(lineColour(a), 0xFF0000u);
    EXPECT_EQ(lineColour(b), 0xFF0000u);
    EXPECT_EQ(plain->FindPropertyById(OD_PROP_LINE), nullptr);
    EXPECT_EQ(pc->GetSaved().size(), 3u);
    model->Undo();
    EXPECT_EQ(lineColour(group.get()), 0x0000FFu);
    EXPECT_EQ(lineColour(a), 0x0000FFu);
    EXPECT_EQ(lineColour(b), 0x00FF00u);
    EXPECT_EQ(plain->FindPropertyById(OD_PROP_LINE), nullptr);
    model->Redo();
    EXPECT_EQ(lineColour(b), 0xFF0000u);
    // A copy shares the property object and the saved values.
    std::unique_ptr<CODPropertyCommand> copy(pc->Clone());
    EXPECT_EQ(copy->GetProperty(), pc->GetProperty());
    copy->Unexecute();
    EXPECT_EQ(lineColour(b), 0x00FF00u);
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_PROPERTY, OD_CMD_PROPERTY, OD_CMD_PROPERTY, OD_CMD_PROPERTY}));
}

TEST_F(PropertyCommands, SingleValuePropertyAndItsDescription) {
    CODComponent* a = add(0, 0, 10, 10);
    auto* pc = new CODPropertyCommand(model.get(), CODBoolProperty(OD_PROP_VISIBLE, FALSE));
    pc->AddComponent(a);
    CString text;
    pc->GetDescription(text);
    EXPECT_EQ(text, CString("Property command -> property type = ") + CString(std::to_string(OD_PROP_VISIBLE).c_str()));
    run(pc);
    auto visible = [&] { return dynamic_cast<CODBoolProperty*>(a->FindPropertyById(OD_PROP_VISIBLE))->GetBoolValue(); };
    EXPECT_FALSE(visible());
    model->Undo();
    EXPECT_TRUE(visible());
}

TEST_F(PropertyCommands, RenameThreeAndUndoEachName) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(20, 0, 30, 10);
    CODComponent* c = add(40, 0, 50, 10);
    auto* n = new CODNameCommand(model.get(), "Same");
    n->SetComponents(set({a, b, c}));
    run(n);
    EXPECT_EQ(order(), "Same Same Same");
    model->Undo();
    EXPECT_EQ(order(), "A0 A1 A2");
    std::unique_ptr<CODNameCommand> copy(n->Clone());
    EXPECT_EQ(copy->GetName(), CString("Same"));
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_NAME, OD_CMD_NAME}));
}

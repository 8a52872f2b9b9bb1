// Type id, update hint and trace text of every command class, from one table.
#include <functional>
#include <memory>

#include "editing_fixture.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/commands/property.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/commands/vertex.h"

namespace {

// One expected result per command. The command itself is made by a function, so it comes into
// being only when the loop reaches its row and can be owned there.
struct Row {
    std::function<CODCommand*(CODModel*)> make;
    UINT type;
    int hint;
    const char* text;  // null: the description leaves the text as it was
};

// Lets a row set further parameters on a new command and still return it in one expression. The
// type has to be named at the call, because it cannot be deduced from a lambda passed as a
// std::function.
template <class T>
T* with(T* c, std::function<void(T&)> set) {
    set(*c);
    return c;
}

}  // namespace

using CommandTypes = DrawingTest;

// The texts show how values are formatted: an angle of 455 is in tenths and reads 45.5, and a
// scale of 0.25 reads 25.0%. Numbers outside the known choices are covered too, order 7 giving
// Undefined and alignment 6 giving *Invalid*.
TEST_F(CommandTypes, IdHintAndDescriptionPerClass) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(20, 0, 30, 10);
    const CODComponentSet two = set({a, b});
    // Some rows capture the set and the component by reference. That holds because the commands
    // are made inside this test, while both still exist.
    const Row rows[] = {
        {[](CODModel* m) { return new CODMoveCommand(m, 3, -4); }, 1, 2, "Move Command: x = 3  y = -4"},
        {[](CODModel* m) {
             return with<CODRotateCommand>(new CODRotateCommand(m, 455), [](auto& c) { c.SetAspectRatio(4, 3); });
         },
         2, 2, "Rotate Command: angle = 45.5  aspect ratio = 4:3"},
        {[](CODModel* m) { return new CODScaleCommand(m, 1.5f, 0.25f, 4); }, 3, 2,
         "Scale Command: x = 150.0%  y = 25.0%  ref point = 4"},
        {[](CODModel* m) { return new CODInsertVertexCommand(m, 3, 7, -8); }, 4, 2,
         "Insert Vertex Command: index = 3 point = (7,-8)"},
        {[](CODModel* m) { return new CODDeleteVertexCommand(m, 2); }, 5, 2, "Delete Vertex Command: index = 2"},
        {[](CODModel* m) { return new CODMoveVertexCommand(m, 1, 2, 3); }, 6, 2,
         "Move Vertex Command: index = 1  x = 2  y = 3"},
        {[](CODModel* m) { return new CODPropertyCommand(m, CODIntProperty(400, 1)); }, 7, 2,
         "Property command -> property type = 400"},
        {[](CODModel* m) { return new CODFontCommand(m, CODFontProperties(OD_PROP_FONT), 0x02); }, 8, 2,
         "Font command -> property type = 30"},
        {[](CODModel* m) { return new CODNameCommand(m, "Pump"); }, 9, 1, "Name Command: name = Pump"},
        {[](CODModel* m) { return new CODTextCommand(m, "Hello"); }, 10, 2, "Text Command: text = Hello"},
        {[](CODModel* m) {
             return with<CODTransparencyCommand>(new CODTransparencyCommand(m), [](auto& c) {
                 // Both values are set so that the text differs from that of the next row, where
                 // an untouched command reads FALSE and a zero colour.
                 c.SetTransparentValue(TRUE);
                 c.SetTransparentColor(0xFF00FF);
             });
         },
         11, 1, "Transparency Command: transparent = TRUE  color = 0x00FF00FF"},
        {[](CODModel* m) { return new CODTransparencyCommand(m); }, 11, 1,
         "Transparency Command: transparent = FALSE  color = 0x00000000"},
        {[](CODModel* m) { return new CODLinkCommand(m); }, 12, 1, "Link Command: 0 components"},
        {[](CODModel* m) { return new CODUpdateCommand(m); }, 13, 1, "Update Command"},
        {[&](CODModel* m) {
             auto* c = new CODInsertCommand(m);
             c->SetComponents(two);
             return c;
         },
         14, 1, "Insert Command: 2 components"},
        {[&](CODModel* m) {
             auto* c = new CODDeleteCommand(m);
             // A single component still reads "1 components", since the text has no singular form.
             c->AddComponent(a);
             return c;
         },
         15, 1, "Delete Command: 1 components"},
        {[&](CODModel* m) {
             auto* c = new CODGroupCommand(m);
             c->SetComponents(two);
             return c;
         },
         16, 1, "Group Command: 2 components"},
        {[](CODModel* m) { return new CODUngroupCommand(m); }, 17, 1, "Ungroup Command: 0 groups"},
        {[](CODModel* m) { return new CODOrderCommand(m, CODOrderCommand::Front); }, 18, 1, "Order Command: Front"},
        {[](CODModel* m) { return new CODOrderCommand(m, CODOrderCommand::Backward); }, 18, 1,
         "Order Command: Backward"},
        {[](CODModel* m) { return new CODOrderCommand(m, 7); }, 18, 1, "Order Command: Undefined"},
        {[](CODModel* m) { return new CODMacroCommand(m); }, 19, 1, "Macro Command: 0 commands on 0 components\n"},
        {[](CODModel* m) { return new CODAlignCommand(m, CODAlignCommand::Center); }, 20, 1,
         "Align Command: Alignment = Center"},
        {[](CODModel* m) { return new CODAlignCommand(m, 6); }, 20, 1, "Align Command: Alignment = *Invalid*"},
        {[](CODModel* m) { return new CODMovePortCommand(m, -2, 9); }, 21, 2, "Move Port Command: x = -2  y = 9"},
        {[](CODModel* m) { return new CODSizeCommand(m, 5, 5); }, 22, 2, nullptr},
        {[](CODModel* m) { return new CODSpacingCommand(m); }, 23, 2, nullptr},
    };
    for (const Row& r : rows) {
        // The pointer frees each command at the end of its round; none is executed or handed to
        // the undo stack.
        std::unique_ptr<CODCommand> c(r.make(model.get()));
        // The trace gives the type, which several rows share (11, 18 and 20 appear more than
        // once), so the text in the failure message is what tells those rows apart.
        SCOPED_TRACE(r.type);
        EXPECT_EQ(c->GetTypeId(), r.type);
        EXPECT_EQ(c->GetUpdateHint(), r.hint);
        EXPECT_EQ(c->GetFlag(), 1);
        // A known starting text makes it visible when a description writes nothing, as the rows
        // with a null text expect.
        CString text = "untouched";
        c->GetDescription(text);
        EXPECT_EQ(std::string(text.GetString()), r.text ? r.text : "untouched");
    }
}

TEST_F(CommandTypes, ClonesCarryTheirParameters) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(20, 0, 30, 10);
    // Takes ownership of both commands and deletes them on return, so a caller must look at
    // anything special before the call and not touch either afterwards.
    auto check = [&](CODCommand* original, CODCommand* copy) {
        std::unique_ptr<CODCommand> o(original), c(copy);
        EXPECT_EQ(c->GetTypeId(), o->GetTypeId());
        EXPECT_EQ(c->GetModel(), o->GetModel());
        // The sizes must agree before the loop indexes both sets. A failure here leaves only the
        // lambda, and the commands that follow are still checked.
        ASSERT_EQ(c->GetComponents().GetSize(), o->GetComponents().GetSize());
        // Compares pointers in order: a clone refers to the same components and does not copy
        // them.
        for (INT_PTR i = 0; i < o->GetComponents().GetSize(); ++i) EXPECT_EQ(c->GetComponents()[i], o->GetComponents()[i]);
        CString x, y;
        // The description serves as a summary of the parameters. Where a command writes none, both
        // strings stay empty, and its fields need checks of their own, as for the spacing command
        // below.
        o->GetDescription(x);
        c->GetDescription(y);
        EXPECT_EQ(x, y);
    };
    auto* move = new CODMoveCommand(model.get(), 4, 5);
    // The order is the reverse of creation, so a clone that sorted or rebuilt its set would show
    // up in the comparison by index.
    move->SetComponents(set({b, a}));
    check(move, move->Clone());
    auto* rot = new CODRotateCommand(model.get(), 300);
    rot->SetAspectRatio(2, 5);
    rot->AddComponent(a);
    check(rot, rot->Clone());
    auto* sc = new CODScaleCommand(model.get(), 2.0f, 3.0f, 6);
    sc->AddComponent(b);
    check(sc, sc->Clone());
    auto* ord = new CODOrderCommand(model.get(), CODOrderCommand::Back);
    ord->SetComponents(set({a, b}));
    check(ord, ord->Clone());
    auto* del = new CODDeleteCommand(model.get());
    del->AddComponent(a);
    check(del, del->Clone());
    auto* grp = new CODGroupCommand(model.get());
    grp->AddComponent(a);
    check(grp, grp->Clone());
    auto* ung = new CODUngroupCommand(model.get());
    ung->AddComponent(b);
    check(ung, ung->Clone());
    auto* ins = new CODInsertCommand(model.get());
    // Set to the opposite of what the copy must have; the flag is the one setting here that a
    // clone does not take over.
    ins->SetInsertAll(FALSE);
    std::unique_ptr<CODInsertCommand> insCopy(ins->Clone());
    EXPECT_TRUE(insCopy->GetInsertAll());  // a copy always inserts all
    // The smart pointer gives up the copy here because check deletes it; keeping it would delete
    // the command twice.
    check(ins, insCopy.release());
    auto* sp = new CODSpacingCommand(model.get());
    sp->m_nVertSpacing = 1;
    sp->m_nVertGap = 7;
    sp->AddComponent(a);
    std::unique_ptr<CODSpacingCommand> spCopy(sp->Clone());
    EXPECT_EQ(spCopy->m_nVertGap, 7);
    // The clone must also carry the snapshot recorded for the component, not only the component
    // itself.
    EXPECT_NE(spCopy->GetSnapshots().Find(a), nullptr);
    check(sp, spCopy.release());
    auto* font = new CODFontCommand(model.get(), CODFontProperties(OD_PROP_FONT), 0x04);
    font->AddComponent(a);
    std::unique_ptr<CODPropertyCommand> fontCopy(font->Clone());
    // The mask does not appear in the description, so check alone could not notice its loss.
    EXPECT_EQ(fontCopy->GetMask(), 0x04u);
    check(font, fontCopy.release());
    auto* text = new CODTextCommand(model.get(), "Hi");
    text->SetComponents(set({b, a}));
    check(text, text->Clone());
    auto* sz = new CODSizeCommand(model.get(), 12, -1);
    sz->AddComponent(b);
    check(sz, sz->Clone());
}

// Property and name commands: what they replace is put back on undo.
#include <cstdlib>
#include <memory>

#include "editing_fixture.h"
#include "vld/diagram/commands/property.h"
#include "vld/diagram/image.h"
#include "vld/measuring_dc.h"

using PropertyCommands = DrawingTest;

namespace {
// Gives the component's line colour, or 0xFFFFFFFF when it has no line property. An ordinary RGB
// colour has a zero top byte, so the two cannot be confused.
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
    {
        // The group is formed after its members have colours of their own, red and green, so undo
        // has two different values to restore below it.
        const CODComponentSet members = set({a, b});
        ASSERT_TRUE(model->GroupComponents(&members, group.get()));
    }
    group->AddProperty(red);
    auto* pc = new CODPropertyCommand(model.get(), blue, 0x1);
    // The group stands in the set before its own members. If setting the group also reaches them,
    // a value saved too late would already be blue, and undo could not bring b back to green.
    pc->SetComponents(set({group.get(), a, b, plain}));
    run(pc);
    EXPECT_EQ(lineColour(group.get()), 0xFF0000u);
    EXPECT_EQ(lineColour(a), 0xFF0000u);
    EXPECT_EQ(lineColour(b), 0xFF0000u);
    EXPECT_EQ(plain->FindPropertyById(OD_PROP_LINE), nullptr);
    // Three values for four components: plain had no line property, so nothing was set on it and
    // nothing has to be restored.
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
    // Run, undo, redo and the clone's own undo make four notices. A clone reports to the model
    // like the command it was copied from.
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
    // Looks the property up at each call instead of keeping a pointer, so the answer is right even
    // if the command replaces the object. It needs the property to be there, as a missing one
    // would be a null pointer.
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
    // order() lists the names of the model's children, so one string checks all three at once.
    EXPECT_EQ(order(), "Same Same Same");
    model->Undo();
    // One name replaced three different ones, so the command has to remember a name for each
    // component.
    EXPECT_EQ(order(), "A0 A1 A2");
    std::unique_ptr<CODNameCommand> copy(n->Clone());
    EXPECT_EQ(copy->GetName(), CString("Same"));
    // Only run and undo are reported. The clone was made but not run.
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_NAME, OD_CMD_NAME}));
}

// ---- font and text: text boxes refitted to their text, put back exactly on undo ----

namespace {
// A text box with the default font, sized to its text about its centre, appended to the
// model; the list holds it too, so the fixture checks its count at the end.
CODTextComponent* textBox(CODModel& model, std::vector<SmartPtr<CODComponent>>& held, const char* text, RECT box,
                          bool autosize = true) {
    // The steps depend on each other: the text and the font have to be in place before the box is
    // fitted to them, and the auto-size switch comes last, so a box with the switch off is first
    // fitted like the others.
    auto* t = new CODTextComponent;
    held.emplace_back(t);
    CMeasuringDC dc;
    t->CreateInRect(box, &dc);
    t->SetText(text);
    t->AddProperty(CODFontProperties(OD_PROP_FONT));
    t->SizeToText(8, &dc);
    t->SetProperty(CODBoolProperty(OD_PROP_TEXT_AUTOSIZE, autosize));
    model.AppendChild(t);
    return t;
}

// Returns -1 for a component without a font, which no real point size equals.
int pointSize(const CODComponent* c) {
    auto* f = dynamic_cast<CODFontProperties*>(c->FindPropertyById(OD_PROP_FONT));
    return f ? f->GetPointSize() : -1;
}

CODFontProperties fontOfSize(int points) {
    CODFontProperties f(OD_PROP_FONT);
    f.SetPointSize(points);
    return f;
}

// Twice the centre, so odd sizes compare exactly.
CPoint centre2(const CRect& r) { return CPoint(r.left + r.right, r.top + r.bottom); }
}  // namespace

TEST_F(PropertyCommands, LargerFontGrowsAnAutoSizedBoxAboutItsCentreAndUndoRestoresItExactly) {
    // Three components for three outcomes: one gets a new font and a new box, one a new font only,
    // and the plain one stays out of it.
    CODTextComponent* grows = textBox(*model, boxes, "abcd", RECT{100, 100, 200, 140});
    CODTextComponent* fixed = textBox(*model, boxes, "abcd", RECT{300, 100, 400, 140}, false);
    CODComponent* plain = add(0, 0, 10, 10);
    const CRect before = grows->GetUnrotatedBounds();
    const CRect fixedBefore = fixed->GetUnrotatedBounds();
    // The checks for growth rest on the default size being below the 20 points set next.
    ASSERT_EQ(pointSize(grows), 10);

    auto* fc = new CODFontCommand(model.get(), fontOfSize(20), 0x02);
    fc->SetComponents(set({grows, fixed, plain}));
    CString text;
    fc->GetDescription(text);
    EXPECT_EQ(text, CString("Font command -> property type = 30"));
    EXPECT_EQ(fc->GetTypeId(), 8u);
    EXPECT_EQ(fc->GetUpdateHint(), OD_UPDATE_GEOMETRY);
    run(fc);
    const CRect after = grows->GetUnrotatedBounds();
    EXPECT_EQ(pointSize(grows), 20);
    EXPECT_GT(after.Width(), before.Width());
    EXPECT_GT(after.Height(), before.Height());
    // The values are doubled centres, so a difference of 1 is half a unit. A box that grows by an
    // odd amount cannot keep its centre exactly: 100 to 140 sums to 240, and 100 to 141 to 241.
    EXPECT_LE(std::abs(centre2(after).x - centre2(before).x), 1);
    EXPECT_LE(std::abs(centre2(after).y - centre2(before).y), 1);
    EXPECT_EQ(pointSize(fixed), 20);
    EXPECT_EQ(fixed->GetUnrotatedBounds(), fixedBefore);  // auto-size off: font only
    // Both text boxes are saved, even the one whose size does not change; the plain component is
    // not.
    EXPECT_EQ(fc->GetSavedBoxes().size(), 2u);

    model->Undo();
    EXPECT_EQ(pointSize(grows), 10);
    // Undo must give back the very rectangle from before. Fitting the box again to the old font
    // could round differently and leave it off by a unit.
    EXPECT_EQ(grows->GetUnrotatedBounds(), before);
    EXPECT_EQ(grows->GetBounds(), before);  // the region follows the box
    EXPECT_EQ(fixed->GetUnrotatedBounds(), fixedBefore);
    model->Redo();
    // Redo gives the same box as the first run, so repeated undo and redo do not let it drift.
    EXPECT_EQ(grows->GetUnrotatedBounds(), after);

    std::unique_ptr<CODFontCommand> copy(fc->Clone());
    EXPECT_EQ(copy->GetTypeId(), 8u);
    EXPECT_EQ(copy->GetSavedBoxes(), fc->GetSavedBoxes());
    EXPECT_EQ(copy->GetProperty(), fc->GetProperty());
    // No mapping was set on the command, so it measures in plain pixels.
    EXPECT_EQ(copy->GetMapping().mapMode, MM_TEXT);
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_FONT, OD_CMD_FONT, OD_CMD_FONT}));
}

TEST_F(PropertyCommands, FontRefitMeasuresWithTheRecordedMapping) {
    CODTextComponent* screen = textBox(*model, boxes, "abcdefgh", RECT{100, 100, 200, 140});
    CODTextComponent* third = textBox(*model, boxes, "abcdefgh", RECT{100, 300, 200, 340});
    // A view at a third: the 16-unit font is 5 pixels high there and advances 2 pixels (6
    // units) a byte instead of 8 units, so the box fitted through this view is narrower.
    CMeasuringDC view;
    // The mode comes first because GDI ignores the extent calls in MM_TEXT.
    view.SetMapMode(MM_ANISOTROPIC);
    view.SetWindowExt(3000, 3000);
    view.SetViewportExt(1000, 1000);
    auto* a = new CODFontCommand(model.get(), fontOfSize(12), 0x02);
    a->AddComponent(screen);
    // Null stands for no view, and the text is then measured in plain pixels.
    a->SetMapping(nullptr);
    auto* b = new CODFontCommand(model.get(), fontOfSize(12), 0x02);
    b->AddComponent(third);
    // The command records the mode and both extents of the view, so it can measure the same way
    // when it is run.
    b->SetMapping(&view);
    EXPECT_EQ(b->GetMapping().mapMode, MM_ANISOTROPIC);
    EXPECT_EQ(b->GetMapping().windowExt, CSize(3000, 3000));
    EXPECT_EQ(b->GetMapping().viewportExt, CSize(1000, 1000));
    run(a);
    run(b);
    // Eight characters take 8 * 8 = 64 units on the screen mapping but 8 * 6 = 48 through the view
    // at a third.
    EXPECT_LT(third->GetUnrotatedBounds().Width(), screen->GetUnrotatedBounds().Width());
    b->SetMapping(nullptr);
    // Setting null afterwards drops the recorded mapping again instead of keeping the last view's.
    EXPECT_EQ(b->GetMapping().mapMode, MM_TEXT);
}

TEST_F(PropertyCommands, TextCommandChangesOnlyTextBoxesAndUndoesTextAndBox) {
    CODComponent* symbol = add(0, 0, 50, 50);
    CODTextComponent* t = textBox(*model, boxes, "ab", RECT{100, 100, 200, 140});
    const CRect before = t->GetUnrotatedBounds();
    model->SetModifiedFlag(FALSE);
    auto* tc = new CODTextCommand(model.get(), "a longer text");
    // The box without text is given first, so the command has to pass over it and still reach the
    // text box.
    tc->SetComponents(set({symbol, t}));
    CString text;
    tc->GetDescription(text);
    EXPECT_EQ(text, CString("Text Command: text = a longer text"));
    EXPECT_EQ(tc->GetUpdateHint(), OD_UPDATE_GEOMETRY);
    run(tc);
    EXPECT_EQ(t->GetText(), CString("a longer text"));
    EXPECT_GT(t->GetUnrotatedBounds().Width(), before.Width());
    EXPECT_EQ(symbol->GetBounds(), CRect(0, 0, 50, 50));
    EXPECT_TRUE(model->IsModified());
    model->Undo();
    EXPECT_EQ(t->GetText(), CString("ab"));
    // The text and the box are restored separately: the old text alone would leave the box at the
    // width of the longer one.
    EXPECT_EQ(t->GetUnrotatedBounds(), before);
    EXPECT_EQ(t->GetBounds(), before);
    model->Redo();
    EXPECT_EQ(t->GetText(), CString("a longer text"));
    std::unique_ptr<CODTextCommand> copy(tc->Clone());
    EXPECT_EQ(copy->GetText(), CString("a longer text"));
    // The clone keeps the whole set, including the component that the command passes over.
    EXPECT_EQ(copy->GetComponents().GetSize(), 2);
    copy->Unexecute();  // the copy carries the saved text and box
    EXPECT_EQ(t->GetText(), CString("ab"));
    EXPECT_EQ(t->GetUnrotatedBounds(), before);
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_TEXT, OD_CMD_TEXT, OD_CMD_TEXT, OD_CMD_TEXT}));
}

// ---- transparency of images ----

TEST_F(PropertyCommands, TransparencyAppliesOnlyWhatItIsAskedToAndUndoesEachImage) {
    // The command can change the switch, the colour or both. Each case checks that the part not
    // asked for stays as it was.
    struct Case {
        const char* name;
        bool applyValue, applyColour;
    } cases[] = {{"value", true, false}, {"colour", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SmartPtr<CODImageComponent>> images;
        for (int i = 0; i < 2; ++i) {
            images.emplace_back(new CODImageComponent);
            model->AppendChild(images.back().get());
        }
        // The images start with opposite switches and different colours. An undo that wrote one
        // saved value to both would fail on one of them.
        images[0]->SetTransparent(TRUE);
        images[0]->SetTransparentColor(0x00FF00);
        images[1]->SetTransparent(FALSE);
        images[1]->SetTransparentColor(0x0000FF);
        CODComponent* plain = add(0, 0, 10, 10);

        auto* tc = new CODTransparencyCommand(model.get());
        // Calling a setter is what marks that part to be applied; a part left unset must not be
        // written with some default.
        if (c.applyValue) tc->SetTransparentValue(FALSE);
        if (c.applyColour) tc->SetTransparentColor(0xABCDEF);
        // The plain component stands between the images, so the command has to skip it and go on
        // to the second one.
        tc->SetComponents(set({images[0].get(), plain, images[1].get()}));
        run(tc);
        for (const auto& image : images) {
            // If the switch was not asked for, the first image keeps TRUE and the second FALSE.
            EXPECT_EQ(image->GetTransparent(), c.applyValue ? FALSE : (image == images[0] ? TRUE : FALSE));
            EXPECT_EQ(image->GetTransparentColor(),
                      c.applyColour ? 0xABCDEFu : (image == images[0] ? 0x00FF00u : 0x0000FFu));
        }
        EXPECT_EQ(plain->FindPropertyById(OD_PROP_TRANSPARENT_BITMAP), nullptr);

        std::unique_ptr<CODTransparencyCommand> copy(tc->Clone());
        EXPECT_EQ(copy->GetApplyValue(), tc->GetApplyValue());
        EXPECT_EQ(copy->GetApplyColor(), tc->GetApplyColor());
        model->Undo();
        EXPECT_TRUE(images[0]->GetTransparent());
        EXPECT_EQ(images[0]->GetTransparentColor(), 0x00FF00u);
        EXPECT_FALSE(images[1]->GetTransparent());
        EXPECT_EQ(images[1]->GetTransparentColor(), 0x0000FFu);
        // The clone and the history both hold the images. Both have to go before the count can
        // come down to 2.
        copy.reset();
        model->GetTransactionModel()->Reset();
        EXPECT_EQ(images[0]->GetRefCount(), 2);  // the test and the model
        // Empties the model for the next case, which adds its own images.
        model->RemoveChild(images[0].get());
        model->RemoveChild(images[1].get());
        model->RemoveChild(plain);
    }
    // Three cases with one run and one undo each make six notices; the clones send none.
    EXPECT_EQ(notices.types, std::vector<UINT>(6, OD_CMD_TRANSPARENCY));
}

// The component property sheet and the default sheet without windows: what they collect, and
// what OK, Apply and Cancel leave in the drawing and in its history.
#include <gtest/gtest.h>

#include "symbol_support.h"
#include "vld/diagram/dialogs/compsheet.h"
#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/pointcomp.h"
#include "vld/measuring_dc.h"
#include "vld/diagram/propsets.h"
#include "vld/fake_window_host.h"

using vld::testing::FakeWindowHost;

namespace {

// Every test gets a model shown by a viewport on a fake window, so the sheets have a live view and
// an undo history. rect() puts shapes straight into the model, which logs nothing, so the undo
// count starts at 0.
struct SheetFixture : ::testing::Test {
    void SetUp() override {
        model->SetCanvasSize(SIZE{1000, 800});
        view.SetModel(model.get());
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
    }
    // Undo steps can hold references to components, so the history is emptied while the model and
    // the view still exist.
    void TearDown() override { model->GetTransactionModel()->Reset(); }

    CODRectComponent* rect(LONG l, LONG t, LONG r, LONG b, COLORREF line = 0) {
        auto* c = new CODRectComponent;
        c->Create(l, t, r, b);
        CODLineProperties p;
        p.SetColor(line);
        c->SetProperty(p);
        model->AppendChild(c);
        return c;
    }
    static CODComponentSet set(std::initializer_list<CODComponent*> items) {
        CODComponentSet s;
        for (CODComponent* c : items) s.Add(c);
        return s;
    }
    // Opens every page as the window would.
    static void open(CODCompPropSheet& sheet) {
        // Prepare has to come first because it collects the data and makes the pages that the loop
        // opens. A failed assertion here leaves only open(), not the test that called it.
        ASSERT_TRUE(sheet.Prepare());
        for (CODCompPropPage* p : sheet.GetPages()) p->OnInitDialog();
    }
    int undoCount() const { return model->GetTransactionModel()->GetUndoCount(); }

    // Members are destroyed in reverse order: the view goes first, while the model, window and
    // host it was given still exist.
    FakeWindowHost host;
    CWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

TEST_F(SheetFixture, MixedLineColourKeepsEachColourWhenOnlyTheWidthChanges) {
    CODRectComponent* a = rect(0, 0, 100, 100, 0x0000FF);
    CODRectComponent* b = rect(200, 0, 300, 100, 0x00FF00);
    CODCompPropSheet sheet(set({a, b}), &view, IDS_OD_COMPPROPS);
    open(sheet);
    ASSERT_TRUE(sheet.m_pLineData);
    // The record keeps the first component's colour, 0x0000FF, but clears the Color flag because
    // the second has 0x00FF00. Both lines have the same width, so the Width flag is set.
    EXPECT_EQ(sheet.m_pLineData->color, 0x0000FFu);
    EXPECT_FALSE(sheet.m_pLineData->flags[CODLineCompPPData::Color]);
    EXPECT_TRUE(sheet.m_pLineData->flags[CODLineCompPPData::Width]);

    sheet.m_pLinePage->SelectWidth(3);
    // The caller owns what BuildCommand returns. Building logs nothing by itself: the undo count
    // after OnOK is 1, not 2.
    std::unique_ptr<CODMacroCommand> built(sheet.BuildCommand());
    ASSERT_TRUE(built);
    ASSERT_EQ(built->GetCommandCount(), 1);
    auto* line = dynamic_cast<CODPropertyCommand*>(built->GetCommandAt(0));
    ASSERT_TRUE(line);
    // The mask tells the command which fields to write. Writing the whole line property would give
    // both rectangles one colour, which the colour checks after OnOK would catch.
    EXPECT_EQ(line->GetMask(), 0x04u) << "the width only";
    built.reset();

    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(undoCount(), 1);
    EXPECT_EQ(TestLineOf(a).GetWidth(), 3);
    EXPECT_EQ(TestLineOf(b).GetWidth(), 3);
    EXPECT_EQ(TestLineOf(a).GetColor(), 0x0000FFu);
    EXPECT_EQ(TestLineOf(b).GetColor(), 0x00FF00u);
    model->Undo();
    EXPECT_EQ(TestLineOf(a).GetWidth(), 1);
    EXPECT_EQ(TestLineOf(b).GetWidth(), 1);
}

TEST_F(SheetFixture, OkApplyAndCancelLeaveTheHistoryWithOneStepOrNone) {
    CODRectComponent* a = rect(0, 0, 100, 100, 0x0000FF);
    {
        // Nothing changed: nothing logged, even with every page opened and closed.
        CODCompPropSheet sheet(set({a}), &view, IDS_OD_COMPPROPS);
        open(sheet);
        // Closing a page keeps what its controls showed. That stored state must compare equal to
        // the record, or OK would log a step that changes nothing.
        for (CODCompPropPage* p : sheet.GetPages()) p->OnDestroy();
        ASSERT_TRUE(sheet.OnOK());
        EXPECT_EQ(undoCount(), 0);
    }
    {
        // Apply shows the change at once; Cancel takes it back and logs nothing.
        CODCompPropSheet sheet(set({a}), &view, IDS_OD_COMPPROPS);
        open(sheet);
        sheet.m_pLinePage->OnColorChanged(1069, 0x123456);
        // Apply runs the change but leaves it with the sheet and out of the model's history, which
        // is why Cancel can still take it back and PeekUndo is empty afterwards.
        ASSERT_TRUE(sheet.OnApplyNow());
        EXPECT_EQ(TestLineOf(a).GetColor(), 0x123456u);
        EXPECT_EQ(undoCount(), 0);
        sheet.OnCancel();
        EXPECT_EQ(TestLineOf(a).GetColor(), 0x0000FFu);
        EXPECT_EQ(undoCount(), 0);
        EXPECT_FALSE(sheet.PeekUndo());
    }
    {
        // Apply twice, then OK: one step that takes everything back.
        const CString name = a->GetName();
        CODCompPropSheet sheet(set({a}), &view, IDS_OD_COMPPROPS);
        open(sheet);
        sheet.m_pLinePage->OnColorChanged(1069, 0x111111);
        // Each Apply adds to what the sheet holds: first the colour, then the width and the name.
        // OK adds the fill and logs the lot as one step, so the single Undo below has to restore
        // all four values.
        ASSERT_TRUE(sheet.OnApplyNow());
        sheet.m_pLinePage->SelectWidth(5);
        sheet.m_pGeneralPage->SetName("Renamed");
        ASSERT_TRUE(sheet.OnApplyNow());
        sheet.m_pFillPage->OnColorChanged(1043, 0x222222);
        ASSERT_TRUE(sheet.OnOK());
        EXPECT_EQ(undoCount(), 1);
        EXPECT_EQ(TestLineOf(a).GetColor(), 0x111111u);
        EXPECT_EQ(TestLineOf(a).GetWidth(), 5);
        EXPECT_EQ(a->GetName(), "Renamed");
        model->Undo();
        EXPECT_EQ(TestLineOf(a).GetColor(), 0x0000FFu);
        EXPECT_EQ(TestLineOf(a).GetWidth(), 1);
        EXPECT_EQ(a->GetName(), name);
        CODFillProperties fill;
        ASSERT_TRUE(a->GetProperty(OD_PROP_FILL, fill));
        EXPECT_EQ(fill.GetColor(), CODFillProperties().GetColor());
    }
}

TEST_F(SheetFixture, SymbolShapesTakeTheStylesWhileNameAndPermissionsStayAtTheTop) {
    SmartPtr<CODComponent> symbol;
    symbol.Attach(MakeTestSymbol(CRect(100, 100, 200, 160), {}));
    symbol->SetName("S1");
    CODComponent* label = AddTestLabel(symbol.get(), "S1");
    // The label carries the symbol's own name. That match is what lets the name field edit both at
    // once; with a label named otherwise, as in the next test, the field is disabled.
    label->SetName("S1");
    model->AppendChild(symbol.get());
    CODComponent* body = symbol->GetChildren()[0];
    ASSERT_TRUE(body->FindPropertyById(OD_PROP_LINE));

    CODCompPropSheet sheet(set({symbol.get()}), &view, IDS_OD_COMPPROPS);
    open(sheet);
    ASSERT_EQ(sheet.GetComponents().GetSize(), 2);  // the symbol and its label
    EXPECT_TRUE(sheet.m_pGeneralPage->m_bNameEnabled);
    EXPECT_FALSE(sheet.m_pPosSizePage) << "the label counts as a second component";
    sheet.m_pGeneralPage->SetName("Gain");
    sheet.m_pEditPage->Click(CODEditCompPPData::Move, false);
    sheet.m_pLinePage->OnColorChanged(1069, 0x3344FF);
    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(undoCount(), 1);

    // The body is not among the sheet's two components, yet the line colour reaches it, because
    // styles go down to a symbol's shapes. The name and the Move permission stop at the symbol and
    // its label, so the body keeps its own.
    EXPECT_EQ(TestLineOf(body).GetColor(), 0x3344FFu);
    EXPECT_EQ(TestLineOf(label).GetColor(), 0x3344FFu);
    EXPECT_EQ(symbol->GetName(), "Gain");
    EXPECT_EQ(label->GetName(), "Gain");
    EXPECT_NE(body->GetName(), "Gain");
    auto canMove = [](const CODComponent* c) {
        auto* e = dynamic_cast<CODEditProperties*>(c->FindPropertyById(OD_PROP_EDIT));
        return e ? e->GetFlag(3) : -1;
    };
    EXPECT_EQ(canMove(symbol.get()), FALSE);
    EXPECT_EQ(canMove(label), FALSE);
    EXPECT_EQ(canMove(body), TRUE);
    model->GetTransactionModel()->Reset();
    model->RemoveAllChildren();
}

TEST_F(SheetFixture, WhatIsCollectedDependsOnNamesCountsAndWeights) {
    SmartPtr<CODComponent> symbol;
    symbol.Attach(MakeTestSymbol(CRect(100, 100, 200, 160), {}));
    symbol->SetName("S1");
    AddTestLabel(symbol.get(), "other")->SetName("other");
    model->AppendChild(symbol.get());
    {
        CODCompPropSheet sheet(set({symbol.get()}), &view, IDS_OD_COMPPROPS);
        open(sheet);
        // The label's name differs from "S1", so there is no common name to edit; and since the
        // label counts as a second component, no place and size are collected.
        EXPECT_FALSE(sheet.m_pGeneralPage->m_bNameEnabled);
        EXPECT_FALSE(sheet.m_pPosSizeData);
    }
    CODRectComponent* a = rect(0, 0, 96, 48);
    CODRectComponent* b = rect(200, 0, 300, 100);
    {
        CODCompPropSheet two(set({a, b}), &view, IDS_OD_COMPPROPS);
        open(two);
        EXPECT_FALSE(two.m_pPosSizePage);
        EXPECT_TRUE(two.m_pLinePage && two.m_pFillPage && two.m_pEditPage && two.m_pGeneralPage);
        EXPECT_FALSE(two.m_pTextPage);
        EXPECT_FALSE(two.m_pFontPage) << "rectangles have no font";
    }
    {
        // One component: its place and size in the ruler's unit (96 logical units are an inch).
        CODCompPropSheet one(set({a}), &view, IDS_OD_COMPPROPS);
        open(one);
        ASSERT_TRUE(one.m_pPosSizePage);
        EXPECT_EQ(one.m_pPosSizePage->UnitText(2), "Inches");
        // Place and size need a single component. At 96 dpi the width is 96 / 96 = 1 inch; the
        // small tolerance is for float rounding.
        EXPECT_NEAR(one.m_pPosSizeData->width.GetValue(), 96.0f / CODRuler::ScreenDpiX(), 1e-4);
    }
    // Weights: 600 has no style of the page's own, so the style shows mixed.
    SmartPtr<CODComponent> label(AddTestLabel(symbol.get(), "x"));
    for (int weight : {400, 600, 700}) {
        CODFontProperties f;
        f.SetWeight(weight);
        label->SetProperty(f);
        CODCompPropSheet sheet(set({label.get()}), &view, IDS_OD_COMPPROPS, OD_PP_FONT);
        open(sheet);
        ASSERT_TRUE(sheet.m_pFontData);
        // 400 is regular and 700 is bold, both with the flag set. 600 clears the flag, and the
        // style value then stays at regular, which must not be read as the label's weight.
        EXPECT_EQ(sheet.m_pFontData->flags[CODFontCompPPData::Style], weight != 600) << weight;
        EXPECT_EQ(sheet.m_pFontData->style, weight == 700 ? OD_FONTSTYLE_BOLD : OD_FONTSTYLE_REGULAR);
    }
    model->RemoveAllChildren();
}

TEST_F(SheetFixture, LockedComponentsAreLeftOutOnlyOutsideDesignMode) {
    CODRectComponent* free = rect(0, 0, 100, 100, 0x10);
    CODRectComponent* locked = rect(200, 0, 300, 100, 0x20);
    CODEditProperties e;
    e.SetReadOnly(TRUE);
    locked->SetProperty(e);
    for (BOOL design : {TRUE, FALSE}) {
        // In design mode the locked rectangle takes part: its colour 0x20 differs from 0x10, so
        // Color is mixed, and the new width reaches it. Outside design mode only the free one is
        // collected, so Color counts as shared and the locked width stays 1.
        model->SetControlsDisabled(design);
        CODCompPropSheet sheet(set({free, locked}), &view, IDS_OD_COMPPROPS);
        open(sheet);
        EXPECT_EQ(sheet.IsLeftOut(locked), !design);
        EXPECT_EQ(sheet.m_pLineData->flags[CODLineCompPPData::Color], !design);
        sheet.m_pLinePage->SelectWidth(4);
        ASSERT_TRUE(sheet.OnOK());
        EXPECT_EQ(TestLineOf(locked).GetWidth(), design ? 4 : 1) << design;
        // Undo puts the width back to 1, which the second pass relies on.
        model->Undo();
    }
}

TEST_F(SheetFixture, ModelessSheetNeedsAViewAndEmptySelectionsMakeNoPages) {
    CODRectComponent* a = rect(0, 0, 100, 100);
    CODCompPropSheet orphan(set({a}), nullptr, IDS_OD_COMPPROPS);
    EXPECT_FALSE(orphan.Create());
    CODCompPropSheet empty(CODComponentSet(), &view, IDS_OD_COMPPROPS);
    // An empty selection is no error: the sheet is created without pages, and BuildCommand returns
    // null rather than an empty command.
    ASSERT_TRUE(empty.Create());
    EXPECT_TRUE(empty.GetPages().empty());
    EXPECT_FALSE(empty.BuildCommand());
}

TEST_F(SheetFixture, ReadOnlyModelHidesApplyAndDisablesEveryPage) {
    CODRectComponent* a = rect(0, 0, 100, 100);
    model->SetCanEditProps(FALSE);
    CODCompPropSheet sheet(set({a}), &view, IDS_OD_COMPPROPS_READONLY);
    open(sheet);
    EXPECT_FALSE(sheet.IsApplyShown());
    for (CODCompPropPage* p : sheet.GetPages())
        if (p != sheet.m_pPosSizePage) {
            EXPECT_FALSE(p->IsPageEnabled()) << p->GetCaption();
        }
}

TEST_F(SheetFixture, DefaultSheetWritesTheDefaultsWithoutHistory) {
    // Finds the view's own line default anew on each call, so no reference is held across an Apply
    // or Cancel that might replace it. It returns a reference and so cannot report failure with
    // null; the exception makes the test fail instead.
    auto defaultLine = [&]() -> CODLineProperties& {
        for (const auto& p : view.GetDefaultProperties())
            if (auto* l = dynamic_cast<CODLineProperties*>(p.get())) return *l;
        throw std::runtime_error("no default line");
    };
    {
        CODDefPropSheet sheet(&view, IDS_OD_DEFPROPS);
        open(sheet);
        EXPECT_FALSE(sheet.IsApplyShown());
        EXPECT_FALSE(sheet.m_pGeneralPage);
        EXPECT_FALSE(sheet.m_pTextPage);
        ASSERT_TRUE(sheet.m_pLinePage && sheet.m_pFillPage && sheet.m_pFontPage && sheet.m_pEditPage &&
                    sheet.m_pLabelPage);
        sheet.m_pLinePage->OnColorChanged(1069, 0xABCDEF);
        sheet.OnCancel();
        EXPECT_EQ(defaultLine().GetColor(), 0u);
    }
    {
        CODDefPropSheet sheet(&view, IDS_OD_DEFPROPS);
        open(sheet);
        sheet.m_pLinePage->OnColorChanged(1069, 0xABCDEF);
        // Apply writes into the view's defaults at once, so the sheet has to remember the earlier
        // values for Cancel to restore.
        ASSERT_TRUE(sheet.OnApplyNow());
        EXPECT_EQ(defaultLine().GetColor(), 0xABCDEFu);
        sheet.OnCancel();
        EXPECT_EQ(defaultLine().GetColor(), 0u);
    }
    {
        CODDefPropSheet sheet(&view, IDS_OD_DEFPROPS);
        open(sheet);
        sheet.m_pLinePage->OnColorChanged(1069, 0xABCDEF);
        sheet.m_pLabelPage->ClickEnable(false);
        ASSERT_TRUE(sheet.OnOK());
    }
    EXPECT_EQ(defaultLine().GetColor(), 0xABCDEFu);
    EXPECT_EQ(undoCount(), 0);
    // A new shape receives the new default.
    auto* c = new CODRectComponent;
    c->Create(0, 0, 10, 10);
    model->AppendChild(c);
    view.ApplyDefaultProperties(set({c}));
    EXPECT_EQ(TestLineOf(c).GetColor(), 0xABCDEFu);
}

// Hides the components when its box is unchecked.
class HidePage : public IODCustomPP {
public:
    void InitFromComponents(const CODComponentSet& components) override { seen = int(components.GetSize()); }
    // The page adds to the command the sheet passes in and leaves the components alone, so its
    // change joins the sheet's single undo step.
    void AddChanges(CODPropertyCommand* command, const CODComponentSet&) override {
        command->SetProperty(CODBoolProperty(OD_PROP_VISIBLE, FALSE));
    }
    BOOL HasChanges() override { return hide; }
    int seen = 0;
    BOOL hide = FALSE;
};

TEST_F(SheetFixture, TextLabelImageAndCustomPagesBuildTheirOwnSteps) {
    CMeasuringDC dc;
    auto label = [&](int percent) {
        auto* l = new CODLabelComponent(4);
        l->Create(&dc);
        l->SetText("one");
        // Both labels share the distance 5 but differ in their percentage, so the sheet sees one
        // shared and one mixed value.
        CODLineOrientation where(OD_PROP_LINE_ORIENTATION);
        where.SetPercentAlong(percent);
        where.SetDistance(5);
        l->AddProperty(where);
        model->AppendChild(l);
        return l;
    };
    CODLabelComponent* near = label(30);
    CODLabelComponent* far = label(70);
    auto* image = new CODImageComponent;
    image->SetTransparent(TRUE);
    image->SetTransparentColor(0x00FF00);
    model->AppendChild(image);
    // Returns a copy, so it has to be called again after each change to see the new values. It is
    // meant for the labels, which are given a line orientation above.
    auto where = [](const CODComponent* c) {
        return *dynamic_cast<CODLineOrientation*>(c->FindPropertyById(OD_PROP_LINE_ORIENTATION));
    };

    HidePage custom;
    CODCompPropSheet sheet(set({near, far, image}), &view, IDS_OD_COMPPROPS);
    // Custom pages are added before open(), which prepares the sheet. The page is a local declared
    // ahead of the sheet, so it outlives it.
    sheet.AddCustomPage(&custom);
    open(sheet);
    EXPECT_EQ(custom.seen, 3);
    ASSERT_TRUE(sheet.m_pTextPage && sheet.m_pLabelPage);
    EXPECT_TRUE(sheet.m_pLabelPage->m_bLineMode);
    EXPECT_FALSE(sheet.m_pLabelData->flags[CODLabelCompPPData::PercentAlong]);
    EXPECT_TRUE(sheet.m_pLabelData->flags[CODLabelCompPPData::Distance]);
    EXPECT_TRUE(sheet.m_pGeneralPage->m_bImageGroup);
    EXPECT_EQ(sheet.m_pGeneralPage->m_nTransparent, OD_CHECK_ON);

    sheet.m_pTextPage->SetText("two");
    sheet.m_pLabelPage->SetDistance("9");
    sheet.m_pGeneralPage->ClickTransparent(false);
    custom.hide = TRUE;
    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(undoCount(), 1);
    EXPECT_EQ(near->GetText(), "two");
    EXPECT_EQ(where(near).GetDistance(), 9);
    EXPECT_EQ(where(far).GetDistance(), 9);
    EXPECT_EQ(where(near).GetPercentAlong(), 30) << "each label keeps its place along the line";
    EXPECT_EQ(where(far).GetPercentAlong(), 70);
    EXPECT_FALSE(image->GetTransparent());
    EXPECT_EQ(image->GetTransparentColor(), 0x00FF00u);
    CODBoolProperty visible(OD_PROP_VISIBLE);
    ASSERT_TRUE(far->GetProperty(OD_PROP_VISIBLE, visible));
    EXPECT_FALSE(visible.GetBoolValue());

    // One Undo takes back the text, the distance, the transparency and the custom page's change
    // together.
    model->Undo();
    EXPECT_EQ(near->GetText(), "one");
    EXPECT_EQ(where(far).GetDistance(), 5);
    EXPECT_TRUE(image->GetTransparent());
    ASSERT_TRUE(far->GetProperty(OD_PROP_VISIBLE, visible));
    EXPECT_TRUE(visible.GetBoolValue());
}

}  // namespace

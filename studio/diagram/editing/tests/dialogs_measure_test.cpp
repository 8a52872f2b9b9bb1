// The measurements sheet as a ruler over its own pages, the zoom dialog's range and the
// components dialog's buttons and layout.
#include <gtest/gtest.h>

#include "vld/diagram/dialogs/measuresheet.h"
#include "vld/diagram/pointcomp.h"
#include "vld/fake_window_host.h"

using vld::testing::FakeWindowHost;

namespace {

TEST(MeasureSheet, CanvasUnitChangeConvertsWhatWasShown) {
    CODMeasurePropSheet sheet;
    CODCanvasSizePage& page = *sheet.m_canvas;
    page.SetValues(OD_INCHES, 10.0f, 2.0f);
    // Ten inches become 254 mm and the height is converted from the shown 2 inches to 50.8 mm; the
    // typed 7 is dropped because it was never taken in.
    page.m_strHeight = "7";  // typed, then the unit changes: the shown value wins
    page.SelectUnit(OD_MILLIMETERS);
    EXPECT_FLOAT_EQ(page.m_fWidth, 254.0f);
    EXPECT_EQ(page.m_strWidth, "254");
    EXPECT_EQ(page.m_strHeight, "50.8");
    EXPECT_EQ(sheet.GetUnits(), OD_MILLIMETERS);
    page.m_strWidth = "wide";
    CString message;
    EXPECT_FALSE(sheet.OnOK(&message));
    EXPECT_EQ(message, "Please enter a number.");
}

// The size and scale fields show six digits: left as shown, each keeps the exact value it was
// filled with; one typed over takes what was typed.
TEST(MeasureSheet, FieldsLeftAsShownKeepTheirValues) {
    // Both rounds use values that six digits cannot hold: 1234.5678 shows as \"1234.57\". Reading
    // the text back would lose the rest, so an untouched field must not be read back.
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "as shown");
        CODMeasurePropSheet sheet;
        CODCanvasSizePage& canvas = *sheet.m_canvas;
        canvas.SetValues(OD_INCHES, 100.0f / 12.0f, 1.0f / 3.0f);
        CODDrawingScalePage& scale = *sheet.m_scale;
        scale.SetScale(CODMeasure(OD_INCHES, 2.0f / 3.0f), CODMeasure(OD_FEET, 1234.5678f));
        EXPECT_EQ(canvas.m_strWidth, "8.33333");
        EXPECT_EQ(scale.m_strRepresents, "1234.57");
        // Types over one field on each page, with a leading space that must be accepted. The
        // height and the drawing size are left alone in both rounds.
        if (typed) canvas.m_strWidth = scale.m_strRepresents = " 8.5";
        CString message;
        ASSERT_TRUE(canvas.OnKillActive(message)) << message;
        ASSERT_TRUE(scale.OnKillActive(message)) << message;
        // EXPECT_EQ and not EXPECT_FLOAT_EQ, because even the smallest rounding would mean the
        // value had gone through its text.
        EXPECT_EQ(canvas.m_fWidth, typed ? 8.5f : 100.0f / 12.0f);
        EXPECT_EQ(canvas.m_fHeight, 1.0f / 3.0f);
        EXPECT_EQ(scale.m_fDrawing, 2.0f / 3.0f);
        EXPECT_EQ(scale.m_fRepresents, typed ? 8.5f : 1234.5678f);
    }
}

TEST(MeasureSheet, MappingModesAndScaleGiveTheLogicalUnit) {
    CODMeasurePropSheet sheet;
    sheet.SetUnits(OD_MILLIMETERS);
    CODCoordinateMappingPage& page = *sheet.m_mapping;
    page.OnInitDialog();
    EXPECT_TRUE(page.m_bExtentsEnabled);
    // The list is not in numeric order, so a position in it is not a map mode: position 4 holds
    // the value 2, which is MM_LOMETRIC. SelectModeIndex takes the position.
    const std::array<int, 8> values = {1, 8, 7, 3, 2, 5, 4, 6};
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(CODCoordinateMappingPage::kModes[i].value, values[i]);

    page.SelectModeIndex(4);  // MM_LOMETRIC
    EXPECT_EQ(sheet.GetMapMode(), MM_LOMETRIC);
    EXPECT_FALSE(page.m_bExtentsEnabled);
    EXPECT_EQ(page.m_strUnitX, "0.100000 Millimeters");
    EXPECT_EQ(page.m_strUnitY, "0.100000 Millimeters");

    // One inch on the drawing for a foot: every logical unit twelve times larger.
    page.SelectModeIndex(0);
    const CString plain = page.m_strUnitX;
    CODMeasure unitBefore(OD_MILLIMETERS, 0.0f), unitAfter(OD_MILLIMETERS, 0.0f);
    sheet.ConvertFromLogical(1.0f, unitBefore, 0);
    // One inch standing for one foot, or 12 inches, gives the factor 12. The mode is then selected
    // again before its unit text is compared with the earlier one.
    ASSERT_TRUE(sheet.SetScale(CODMeasure(OD_INCHES, 1.0f), CODMeasure(OD_FEET, 1.0f)));
    EXPECT_FLOAT_EQ(sheet.GetScaleFactor(), 12.0f);
    page.SelectModeIndex(0);
    sheet.ConvertFromLogical(1.0f, unitAfter, 0);
    EXPECT_NEAR(unitAfter.GetValue(), 12.0f * unitBefore.GetValue(), 1e-5);
    EXPECT_NE(page.m_strUnitX, plain);

    // Scaled modes: extents editable, the unit follows them; a zero logical extent divides by nothing.
    page.SelectModeIndex(1);
    EXPECT_TRUE(page.m_bExtentsEnabled);
    // The text takes effect when the field loses focus. The zero is stored as it is, and a unit
    // text must still come out.
    page.SetExtentText(2, "0");
    page.OnExtentKillFocus();
    EXPECT_EQ(sheet.GetLogicalExtents().cx, 0);
    EXPECT_FALSE(page.m_strUnitX.IsEmpty());
}

TEST(MeasureSheet, DrawingScaleRefusesValuesThatAreNotPositive) {
    CODMeasurePropSheet sheet;
    EXPECT_FALSE(sheet.SetScale(CODMeasure(OD_INCHES, 0.0f), CODMeasure(OD_FEET, 1.0f)));
    CODDrawingScalePage& page = *sheet.m_scale;
    // Each bad text is tried in one field while the other is meant to hold a good \"1\", so that a
    // refusal can be traced to one field. The empty text counts as bad too.
    for (const char* text : {"0", "-2", "x", ""}) {
        page.m_strDrawing = text;
        CString message;
        EXPECT_FALSE(page.OnKillActive(message)) << text;
        page.m_strDrawing = "1";
        page.m_strRepresents = text;
        EXPECT_FALSE(page.OnKillActive(message)) << text;
        page.m_strRepresents = "1";
    }
    page.m_strDrawing = "2.5";
    CString message;
    EXPECT_TRUE(page.OnKillActive(message));
    EXPECT_FLOAT_EQ(page.m_fDrawing, 2.5f);
}

// Gives the dialogs a real view and model over a fake window. The model, the window, the first
// update and the size are set in that order.
struct OpenerFixture : ::testing::Test {
    void SetUp() override {
        model->SetCanvasSize(SIZE{960, 480});
        view.SetModel(model.get());
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
    }
    // Drops the logged commands, and the references they hold, while the model and the view still
    // exist.
    void TearDown() override { model->GetTransactionModel()->Reset(); }
    CODRectComponent* rect(LONG l, LONG t, LONG r, LONG b, const char* name) {
        auto* c = new CODRectComponent;
        c->Create(l, t, r, b);
        c->SetName(name);
        model->AppendChild(c);
        return c;
    }
    // Members are destroyed in reverse order, so the view goes before the model, the window and
    // the host it uses.
    FakeWindowHost host;
    CWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

TEST_F(OpenerFixture, MeasureSheetReadsAndWritesTheView) {
    CODMeasurePropSheet sheet;
    ODReadMeasureSheet(sheet, view);
    EXPECT_EQ(sheet.GetMapMode(), view.GetMapMode());
    // The size passes through real units and back, so a difference of one logical unit is allowed.
    const CSize size = sheet.GetCanvasSize();
    EXPECT_NEAR(size.cx, 960, 1);
    EXPECT_NEAR(size.cy, 480, 1);

    sheet.m_canvas->SelectUnit(OD_MILLIMETERS);
    // One inch for two gives the factor 2. The y axis pointing up shows in the view as direction
    // -1.
    sheet.SetScale(CODMeasure(OD_INCHES, 1.0f), CODMeasure(OD_INCHES, 2.0f));
    sheet.SetYUp(TRUE);
    ASSERT_TRUE(sheet.OnOK());
    ODWriteMeasureSheet(sheet, view);
    EXPECT_EQ(view.GetRuler()->GetUnits(), OD_MILLIMETERS);
    EXPECT_FLOAT_EQ(view.GetRuler()->GetScaleFactor(), 2.0f);
    EXPECT_EQ(view.GetYDirection(), -1);
    // A canvas page left as shown keeps the logical size whatever the scale became; one typed
    // at the new scale is read at it: the same real size at twice the scale takes half.
    EXPECT_EQ(model->GetCanvasSize(), CSize(960, 480));
    ODReadMeasureSheet(sheet, view);
    sheet.m_canvas->m_strWidth = "254";  // mm: 10 in, at twice the scale 480 logical units
    ASSERT_TRUE(sheet.OnOK());
    ODWriteMeasureSheet(sheet, view);
    EXPECT_NEAR(model->GetCanvasSize().cx, 480, 1);
}

TEST_F(OpenerFixture, ZoomIsReadWithinTheViewsRange) {
    CODZoomDlg zoom;
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"450", false}, {"1", false}, {"2", true}, {"400", true}, {"75", true}, {"7x", false}};
    // Both ends of the range, 2 and 400, are accepted. The order counts: 75 is the last good
    // entry, and the refused \"7x\" after it must leave that value in place.
    for (const Case& c : cases) {
        zoom.m_strText = c.text;
        CString message;
        EXPECT_EQ(zoom.OnOK(&message), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(message.IsEmpty());
        }
    }
    EXPECT_EQ(zoom.m_nMagnification, 75);

    ODReadZoom(zoom, view);
    EXPECT_EQ(zoom.m_nMagnification, 100);
    EXPECT_EQ(zoom.m_nMax, view.m_nMaxZoom);
    zoom.m_strText = "200";
    ASSERT_TRUE(zoom.OnOK());
    ODWriteZoom(zoom, view);
    EXPECT_EQ(view.GetMagnification(), CSize(200, 200));
}

TEST_F(OpenerFixture, ComponentsDialogDeletesAsOneStep) {
    CODComponentSet all;
    all.Add(rect(0, 0, 10, 10, "a"));
    // Both components are added straight to the model without a command, so the single undo step
    // counted later is the deletion.
    all.Add(rect(20, 0, 30, 10, "b"));
    CODComponentDlg dlg;
    dlg.SetComponents(all);
    dlg.SetModel(model.get());
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.m_list.GetSel(0));
    EXPECT_FALSE(dlg.m_bGoToEnabled) << "no view yet";
    EXPECT_TRUE(dlg.m_bPropertiesEnabled && dlg.m_bDeleteEnabled);
    dlg.SetViewport(&view);
    EXPECT_TRUE(dlg.m_bGoToEnabled);

    CODComponentSet opened;
    // The dialog hands over just the selected rows, here the first one, which was selected when
    // the dialog opened.
    dlg.openProperties = [&](const CODComponentSet& s) { opened = s; };
    dlg.OnProperties();
    ASSERT_EQ(opened.GetSize(), 1);

    // Adds the second row to the first, so one press deletes both. With the list empty, all three
    // buttons go off, and a single undo brings both components back.
    dlg.m_list.SetSel(1, true);
    dlg.OnDelete();
    EXPECT_EQ(dlg.m_list.GetCount(), 0);
    EXPECT_FALSE(dlg.m_bGoToEnabled || dlg.m_bPropertiesEnabled || dlg.m_bDeleteEnabled);
    EXPECT_EQ(model->GetChildCount(), 0);
    EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 1);
    model->Undo();
    EXPECT_EQ(model->GetChildCount(), 2);

    // Model and view are set here, so it is the empty list alone that keeps the buttons disabled.
    CODComponentDlg empty;
    empty.SetModel(model.get());
    empty.SetViewport(&view);
    empty.OnInitDialog();
    EXPECT_FALSE(empty.m_bGoToEnabled || empty.m_bPropertiesEnabled || empty.m_bDeleteEnabled);
}

TEST(ComponentsDialog, LayoutInDialogUnitsAndLeastSize) {
    // Buttons come out 80 by 24 with 4 between them, so their tops lie at 4, 32, 60 and 88. The
    // list ends at 314, 4 short of the buttons at 318.
    const CODComponentDlg::Layout l = CODComponentDlg::ComputeLayout(400, 200, 8, 16);
    EXPECT_EQ(l.ok, CRect(400 - 2 - 80, 4, 400 - 2, 4 + 24));
    EXPECT_EQ(l.goTo.top, 24 + 8);
    EXPECT_EQ(l.properties.top, 12 + 48);
    EXPECT_EQ(l.del.top, 16 + 72);
    EXPECT_EQ(l.list, CRect(2, 4, 2 + 400 - 88, 4 + 200 - 8));

    // The least size here is 240 by 160. The side being dragged gives way while the opposite one
    // stays: with the left edge dragged, 100..150 becomes -90..150, and with the bottom edge,
    // 100..150 becomes 100..260.
    struct Case {
        int edge;
        RECT in, out;
    } cases[] = {
        {1, {100, 100, 150, 400}, {-90, 100, 150, 400}},   // left edge held
        {2, {100, 100, 150, 400}, {100, 100, 340, 400}},  // right edge held
        {3, {100, 100, 500, 150}, {100, -10, 500, 150}},   // top edge held
        {6, {100, 100, 500, 150}, {100, 100, 500, 260}},  // bottom edge held
        {2, {0, 0, 600, 300}, {0, 0, 600, 300}},          // large enough
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        CODComponentDlg::LimitSize(r, c.edge, 8, 16);
        EXPECT_EQ(CRect(r), CRect(c.out)) << c.edge;
    }
}

}  // namespace

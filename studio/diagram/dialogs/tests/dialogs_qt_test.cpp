// The Qt dialogs driven as a user would: set values, press OK or Apply, read back what reached
// the drawing. Every dialog and page is drawn; with VLD_DIALOG_SHOTS naming a folder, each is
// also saved there as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include "symbol_support.h"
#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/text.h"
#include "vld/fake_window_host.h"
#include "vld/recording_dc.h"
#include "vld/typed_text.h"

using namespace vld::diagram::qt;
using vld::testing::FakeWindowHost;

namespace {

// Looks controls up by object name, the letter c followed by the id, so 1073 is sought as "c1073".
// The check is an EXPECT because an ASSERT cannot leave a function that returns a value; a miss
// therefore records a failure and still returns null.
template <class W>
W* child(QWidget* parent, UINT id) {
    W* w = parent->findChild<W*>(QStringLiteral("c%1").arg(id));
    EXPECT_TRUE(w) << "control " << id;
    return w;
}

// Scrolling comes first because the click is sent at viewport coordinates, and a row outside the
// visible part would have its centre outside the viewport. The ASSERTs leave only this helper, so
// the calling test carries on after a failure here.
void clickRow(QListWidget* list, int row) {
    ASSERT_TRUE(list);
    ASSERT_LT(row, list->count());
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Draws the widget as shown, and saves the picture as <folder>/<name>.png when shots are asked for.
void shoot(QWidget& w, const QString& name) {
    // The widget is shown, exposed and its pending events handled before the grab, so layout and
    // first paints are done. The grab runs on every machine; only the saving depends on the
    // environment variable.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    const QPixmap picture = w.grab();
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    const QByteArray folder = qgetenv("VLD_DIALOG_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    ASSERT_TRUE(picture.save(QString::fromLocal8Bit(folder) + QStringLiteral("/") + name + QStringLiteral(".png")));
}

// Turns a tab caption into part of a file name: "Two Words" becomes "two-words".
QString fileName(QString caption) { return caption.toLower().replace(QLatin1Char(' '), QLatin1Char('-')); }

// Gives each test its own model, window and viewport. Members are destroyed in reverse order, so
// the view goes before the model and the window it was attached to, and the window before its
// host.
struct QtDialogs : ::testing::Test {
    void SetUp() override {
        refusals.clear();
        // Refusals are collected instead of shown, so a test can count them and compare their
        // wording, and no message waits for an answer.
        showRefusal = [this](QWidget*, const QString& m) { refusals.push_back(m); };
        model->SetCanvasSize(SIZE{1000, 800});
        view.SetModel(model.get());
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
    }
    void TearDown() override {
        // The undo history is dropped while the components are still in the model, since commands
        // hold plain pointers to components.
        model->GetTransactionModel()->Reset();
        model->RemoveAllChildren();
    }
    // Appends straight to the model, outside any command, so building the drawing adds no undo
    // step and the undo counts checked later come from the dialogs alone.
    CODRectComponent* rect(LONG l, LONG t, LONG r, LONG b, const char* name) {
        auto* c = new CODRectComponent;
        c->Create(l, t, r, b);
        c->SetName(name);
        c->SetType("Rectangle");
        model->AppendChild(c);
        return c;
    }
    static CODComponentSet set(std::initializer_list<CODComponent*> items) {
        CODComponentSet s;
        for (CODComponent* c : items) s.Add(c);
        return s;
    }

    std::vector<QString> refusals;
    FakeWindowHost host;
    CWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

// Apply changes the components at once but leaves the undo count at 0; accepting the dialog turns
// the whole session into a single undo step covering both rectangles.
TEST_F(QtDialogs, SheetAppliesAChosenWidthToBothRectanglesAsOneStep) {
    CODRectComponent* a = rect(0, 0, 100, 100, "A");
    CODRectComponent* b = rect(200, 0, 300, 100, "B");
    CODCompPropSheet sheet(set({a, b}), &view, IDS_OD_COMPPROPS);
    CompPropSheetDialog dialog(sheet);
    EXPECT_EQ(dialog.windowTitle(), "Component Properties");
    ASSERT_TRUE(dialog.ApplyButton());
    EXPECT_EQ(dialog.ApplyButton()->property("commandId").toInt(), 0x3021);
    // Apply starts disabled and is enabled by the first change, here the click on a width.
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    std::vector<QString> tabs;
    for (int i = 0; i < dialog.Tabs()->count(); ++i) tabs.push_back(dialog.Tabs()->tabText(i));
    EXPECT_EQ(tabs, (std::vector<QString>{"General", "Edit", "Line", "Fill"}));

    dialog.show();
    // Tabs count from 0, so 2 is "Line" in the list checked above.
    dialog.Tabs()->setCurrentIndex(2);
    auto* widths = child<QListWidget>(&dialog, 1073);
    // Row 3 of the width list stands for width 3, as the checks on both rectangles show.
    clickRow(widths, 3);
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    EXPECT_FALSE(child<QListWidget>(&dialog, 1071)->isEnabled()) << "a wide line has no style";
    dialog.Apply();
    EXPECT_EQ(TestLineOf(a).GetWidth(), 3);
    EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(TestLineOf(b).GetWidth(), 3);
    EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 1);
}

// A name or text the circuit's 8-bit text cannot hold is refused on OK, Apply and when its page
// is left, as typed; nothing reaches the component and the next good text is taken.
TEST_F(QtDialogs, SheetRefusesNameOrTextTheCircuitCannotKeep) {
    struct Case {
        const char* tab;
        UINT field;
        const char* label;
    };
    // Each case names the page, the control id and the label that the refusal message must quote.
    const Case cases[] = {{"General", 1062, "Name"}, {"Text", 1153, "Text"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tab);
        refusals.clear();
        auto* t = new CODTextComponent;
        CMeasuringDC dc;
        t->CreateInRect(CRect(0, 0, 200, 40), &dc);
        t->SetText("old");
        t->SetName("T1");
        model->AppendChild(t);
        // Reads back the property that the case edits, the name for field 1062 and otherwise the
        // text, so the same checks serve both cases.
        auto textOf = [&] { return std::string(k.field == 1062 ? t->GetName().str() : t->GetText().str()); };
        const std::string before = textOf();
        CODCompPropSheet sheet(set({t}), &view, IDS_OD_COMPPROPS);
        CompPropSheetDialog dialog(sheet);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        int tab = -1;
        for (int i = 0; i < dialog.Tabs()->count(); ++i)
            if (dialog.Tabs()->tabText(i) == k.tab) tab = i;
        ASSERT_GE(tab, 0);
        dialog.Tabs()->setCurrentIndex(tab);
        auto* edit = child<QLineEdit>(&dialog, k.field);
        ASSERT_TRUE(edit);
        edit->selectAll();
        // The bytes CE A9 are UTF-8 for the Greek capital omega, U+03A9. One such character is
        // enough to refuse the whole entry, although "Gain " alone would fit.
        vld::testing::TypeCharacters(edit, QString::fromUtf8("Gain \xCE\xA9"));
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        const QString message = QStringLiteral("The text typed into '%1' has characters the circuit's text cannot "
                                               "keep: it was not changed.").arg(QLatin1String(k.label));
        EXPECT_EQ(refusals, std::vector<QString>{message});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(edit->text(), QString::fromUtf8("Gain \xCE\xA9"));  // kept as typed, never "?"
        dialog.Apply();
        // Picks any page other than the current one: 1 when the field is on page 0, otherwise 0.
        // The sheet must return to the page holding the refused text.
        dialog.Tabs()->setCurrentIndex(tab == 0 ? 1 : 0);
        EXPECT_EQ(dialog.Tabs()->currentIndex(), tab);
        // One refusal each from the OK click, Apply and the page change.
        EXPECT_EQ(refusals.size(), 3u);
        EXPECT_EQ(textOf(), before);

        edit->selectAll();
        // C3 AB is UTF-8 for U+00EB, which the 8-bit text can hold as the single byte EB. That is
        // why the stored name is compared with "Zo\xEB" and not with the typed bytes.
        vld::testing::TypeCharacters(edit, QString::fromUtf8("Zo\xC3\xAB"));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(textOf(), "Zo\xEB");
        model->RemoveAllChildren();
    }
}

TEST_F(QtDialogs, MixedValuesShowIndeterminateUntilClicked) {
    CODRectComponent* a = rect(0, 0, 100, 100, "A");
    CODRectComponent* b = rect(200, 0, 300, 100, "B");
    CODLineProperties see;
    // Only the second rectangle gets a transparent line, so the two components disagree on this
    // one value.
    see.SetTransparent(TRUE);
    b->SetProperty(see);
    CODCompPropSheet sheet(set({a, b}), &view, IDS_OD_COMPPROPS);
    CompPropSheetDialog dialog(sheet);
    dialog.show();
    auto* box = child<QCheckBox>(&dialog, 1128);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(child<QLineEdit>(&dialog, 1062)->isEnabled()) << "two names";
    dialog.Tabs()->setCurrentIndex(2);
    // A click on a partly checked box moves it to checked. The box then stops being tristate, so
    // the user can no longer return to the mixed state by clicking.
    box->click();
    EXPECT_FALSE(box->isTristate());
    EXPECT_FALSE(child<QListWidget>(&dialog, 1071)->isEnabled()) << "transparent lines have no style";
    dialog.reject();
    // Rejecting the dialog drops the choice: the first rectangle keeps its opaque line.
    EXPECT_FALSE(TestLineOf(a).GetTransparent());
}

// The default sheet edits the view's default properties instead of components. A bad number blocks
// both OK and leaving the page until it is corrected.
TEST_F(QtDialogs, DefaultSheetRefusesAnOffsetOutOfRangeAndHasNoApply) {
    CODDefPropSheet sheet(&view, IDS_OD_DEFPROPS);
    CompPropSheetDialog dialog(sheet);
    EXPECT_FALSE(dialog.ApplyButton());
    dialog.show();
    int labels = -1;
    for (int i = 0; i < dialog.Tabs()->count(); ++i)
        if (dialog.Tabs()->tabText(i) == "Labels") labels = i;
    ASSERT_GE(labels, 0);
    dialog.Tabs()->setCurrentIndex(labels);
    auto* x = child<QLineEdit>(&dialog, 1099);
    x->selectAll();
    // 1000 is the first value above the accepted range of -999 to 999.
    QTest::keyClicks(x, "1000");
    dialog.accept();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "Please enter an integer between -999 and 999.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Leaving the page is refused as well.
    dialog.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), labels);
    x->selectAll();
    QTest::keyClicks(x, "12");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The defaults are a mixed list of property objects, so the cast picks out the orientation
    // entry, where the accepted offset must arrive as horizontal spacing.
    for (const auto& p : view.GetDefaultProperties())
        if (auto* o = dynamic_cast<CODOrientationProperties*>(p.get())) {
            EXPECT_EQ(o->GetHorzSpacing(), 12);
        }
}

TEST_F(QtDialogs, MeasurementsZoomAndComponents) {
    {
        CODMeasurePropSheet sheet;
        sheet.m_canvas->SetValues(OD_INCHES, 10.0f, 5.0f);
        MeasureSheetDialog dialog(sheet);
        dialog.show();
        // Changing the unit converts the value already entered: 10 inches times 25.4 gives 254
        // millimetres.
        dialog.findChild<QComboBox*>("unit")->setCurrentIndex(OD_MILLIMETERS);
        EXPECT_EQ(dialog.findChild<QLineEdit*>("width")->text(), "254");
        dialog.Tabs()->setCurrentIndex(2);
        // Entry 4 is the MM_LOMETRIC mapping mode, whose logical unit is fixed at 0.1 millimetre.
        // The extents have no say in such a mode, so their field is disabled.
        dialog.findChild<QComboBox*>("mode")->setCurrentIndex(4);
        EXPECT_FALSE(dialog.findChild<QLineEdit*>("extent3")->isEnabled());
        EXPECT_EQ(dialog.findChild<QLabel*>("unitX")->text(), "0.100000 Millimeters");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(sheet.GetMapMode(), MM_LOMETRIC);
    }
    {
        CODZoomDlg zoom;
        ZoomDialog dialog(zoom);
        EXPECT_EQ(dialog.Combo()->count(), 4);
        // The box takes typed values besides its four entries. 450 is refused and leaves the
        // dialog open, while 150 is accepted and stored in the dialog data.
        dialog.Combo()->setCurrentText("450");
        dialog.accept();
        EXPECT_EQ(refusals.size(), 1u);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.Combo()->setCurrentText("150");
        dialog.accept();
        EXPECT_EQ(zoom.m_nMagnification, 150);
    }
    {
        CODComponentSet all = set({rect(0, 0, 10, 10, "a"), rect(20, 0, 30, 10, "b")});
        CODComponentDlg dlg;
        dlg.SetComponents(all);
        dlg.SetModel(model.get());
        dlg.SetViewport(&view);
        ComponentsDialog dialog(dlg);
        dialog.show();
        ASSERT_EQ(dialog.List()->count(), 2);
        EXPECT_EQ(dialog.List()->item(1)->text(), "b (Rectangle)");
        dialog.List()->selectAll();
        // Deleting both selected rows empties the list and the model together, yet counts as one
        // undo step for the two components.
        dialog.Delete()->click();
        EXPECT_EQ(dialog.List()->count(), 0);
        EXPECT_FALSE(dialog.GoTo()->isEnabled() || dialog.Properties()->isEnabled() || dialog.Delete()->isEnabled());
        EXPECT_EQ(model->GetChildCount(), 0);
        EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 1);
    }
}

// Every dialog and page draws, as the README shows them.
TEST_F(QtDialogs, Screenshots) {
    SmartPtr<CODComponent> symbol;
    // The two points sit on the left and right edges at mid-height: 135 is halfway between 100 and
    // 170.
    symbol.Attach(MakeTestSymbol(CRect(100, 100, 220, 170), {{100, 135}, {220, 135}}));
    symbol->SetName("Gain1");
    symbol->SetType("ScaleAdd");
    CODComponent* label = AddTestLabel(symbol.get(), "Gain1");
    label->SetName("Gain1");
    // A face this machine has, and a fill with a hatch to show.
    CODFontProperties font;
    const QtFontCatalog fonts;
    const std::vector<ODFontFamily> families = fonts.GetFamilies();
    // Takes the first TrueType family with "Sans" in its name. Without one, the last TrueType
    // family seen stays chosen, and with no TrueType family the font keeps its own face.
    for (const ODFontFamily& f : families)
        if (f.type & OD_TRUETYPE_FONTTYPE) {
            font.SetFaceName(f.face.GetString());
            if (f.face.Find("Sans") >= 0) break;
        }
    font.SetPointSize(12);
    label->SetProperty(font);
    CODFillProperties fill;
    // A COLORREF keeps red in its lowest byte, so 0xA05000 is red 0, green 80, blue 160, and the
    // background 0xE0F0FF is red 255, green 240, blue 224.
    fill.SetColor(0xA05000);
    fill.SetBkColor(0xE0F0FF);
    fill.SetBkMode(2);
    fill.SetBrushStyle(2);
    fill.SetHatchStyle(5);
    label->SetProperty(fill);
    model->AppendChild(symbol.get());
    {
        CODCompPropSheet sheet(set({label}), &view, IDS_OD_COMPPROPS);
        CompPropSheetDialog dialog(sheet);
        dialog.resize(dialog.sizeHint());
        for (int i = 0; i < dialog.Tabs()->count(); ++i) {
            dialog.Tabs()->setCurrentIndex(i);
            shoot(dialog, "component-sheet-" + fileName(dialog.Tabs()->tabText(i)));
        }
        dialog.reject();
    }
    {
        CODDefPropSheet sheet(&view, IDS_OD_DEFPROPS);
        CompPropSheetDialog dialog(sheet);
        dialog.Tabs()->setCurrentIndex(0);
        shoot(dialog, "default-sheet-edit");
        dialog.reject();
    }
    {
        CODMeasurePropSheet sheet;
        // The sheet is filled from the view before the dialog is built on it, so the pages are
        // drawn with the view's own values.
        ODReadMeasureSheet(sheet, view);
        MeasureSheetDialog dialog(sheet);
        for (int i = 0; i < dialog.Tabs()->count(); ++i) {
            dialog.Tabs()->setCurrentIndex(i);
            shoot(dialog, "measurements-" + fileName(dialog.Tabs()->tabText(i)));
        }
    }
    {
        CODZoomDlg zoom;
        ODReadZoom(zoom, view);
        ZoomDialog dialog(zoom);
        shoot(dialog, "zoom");
    }
    {
        CODComponentSet all = set({symbol.get(), rect(300, 40, 380, 90, "Frame"), label});
        CODComponentDlg dlg;
        dlg.SetComponents(all);
        dlg.SetModel(model.get());
        dlg.SetViewport(&view);
        ComponentsDialog dialog(dlg);
        shoot(dialog, "components");
    }
}

}  // namespace

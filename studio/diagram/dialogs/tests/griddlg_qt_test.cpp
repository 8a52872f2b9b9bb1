#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "vld/diagram/dialogs/qt_griddlg.h"

using vld::diagram::qt::GridDialog;

TEST(GridDialogQt, ShowsTheUnitRefusesOutOfRangeSpacingsAndTakesTheRest) {
    std::vector<QString> refusals;
    const auto saved = vld::diagram::qt::showRefusal;
    vld::diagram::qt::showRefusal = [&](QWidget*, const QString& m) { refusals.push_back(m); };

    CODGridDlg grid;
    grid.SetUnits(OD_CENTIMETERS);
    grid.m_fHorzSpacing = 1.0f;
    grid.m_fVertSpacing = 2.0f;
    grid.m_gridColor = 0x00FF00;
    GridDialog dialog(grid);
    EXPECT_EQ(dialog.HorizontalUnit()->text(), QString("Centimeters"));
    EXPECT_EQ(dialog.VerticalUnit()->text(), QString("Centimeters"));
    EXPECT_EQ(dialog.Horizontal()->text(), QString("1"));
    EXPECT_EQ(dialog.Color()->GetColor(), COLORREF(0x00FF00));

    dialog.open();
    dialog.Vertical()->setText("100");  // more than 12 inches
    dialog.accept();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    EXPECT_EQ(grid.m_fVertSpacing, 2.0f);

    dialog.Vertical()->setText("2.5");
    dialog.Snap()->setChecked(true);
    dialog.Color()->Choose(0x0000FF);
    dialog.accept();
    EXPECT_EQ(refusals.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(grid.m_fVertSpacing, 2.5f);
    EXPECT_EQ(grid.m_bSnapToGrid, TRUE);
    EXPECT_EQ(grid.m_gridColor, COLORREF(0x0000FF));
    vld::diagram::qt::showRefusal = saved;
}

// The spacing labels' mnemonics lead to their fields (a label without a buddy shows its '&'),
// and the colour button shows its colour by name beside the well, under its own label.
TEST(GridDialogQt, LabelsLeadToTheirFieldsAndTheColourIsNamed) {
    CODGridDlg grid;
    grid.m_gridColor = 0x00FF00;
    GridDialog dialog(grid);
    const struct {
        const char* text;
        QWidget* buddy;
    } cases[] = {{"&Horizontal:", dialog.Horizontal()}, {"&Vertical:", dialog.Vertical()}, {"Grid Color", dialog.Color()}};
    for (const auto& c : cases) {
        QLabel* found = nullptr;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->text() == QString::fromLatin1(c.text)) found = l;
        ASSERT_NE(found, nullptr) << c.text;
        EXPECT_EQ(found->buddy(), c.buddy) << c.text;
    }
    EXPECT_EQ(vld::diagram::qt::ColorButton::ColorName(0x00FF00), QString("Green"));
    EXPECT_EQ(vld::diagram::qt::ColorButton::ColorName(0x123456), QString("RGB(86, 52, 18)"));
    dialog.resize(dialog.sizeHint());
    const QImage face = dialog.Color()->grab().toImage();
    // The well is the colour, and the name needs the width beside it.
    EXPECT_EQ(face.pixelColor(10, face.height() / 2), QColor(0, 255, 0));
    EXPECT_GE(dialog.Color()->width(), 160);
}

// The grid colour button, painted once, asks for no other paint: the dialog rests while it is
// open. The button's own text is kept.
TEST(GridDialogQt, TheColourButtonPaintsOnceAndRests) {
    CODGridDlg grid;
    grid.m_gridColor = 0x123456;
    GridDialog dialog(grid);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    vld::diagram::qt::ColorButton* button = dialog.Color();
    const QString text = button->text();
    button->installEventFilter(&paints);
    button->repaint();
    ASSERT_EQ(paints.count, 1);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(paints.count, 1) << "a paint asked for another";
    EXPECT_EQ(button->text(), text);
    button->removeEventFilter(&paints);
}

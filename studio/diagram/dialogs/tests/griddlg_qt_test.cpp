#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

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

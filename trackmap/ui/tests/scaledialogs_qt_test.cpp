// The scale/offset and region type dialogs as widgets, offscreen.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "vld/msgbox.h"
#include "vld/trackmap/scaledialogs_qt.h"

namespace {

using S = CScaleRegions;

// The logic hands each arrow click to the callback, which records it, and the test finds widgets
// by object name, the control's id in decimal. Initialize runs before the dialog is built on the
// logic.
TEST(ScaleRegionsQt, ButtonsSendStepsAndSymmetricHidesTheSideArrows) {
    KDScaleChoices remembered;
    std::vector<std::tuple<int, int, float, float>> calls;
    S logic(remembered, [&](int a, int about, float fx, float fy) { calls.emplace_back(a, about, fx, fy); });
    logic.Initialize();
    CScaleRegionsQtDialog dialog(logic);
    dialog.show();
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("1137")->isChecked());
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("1139")->isChecked());
    EXPECT_FALSE(dialog.findChild<QToolButton*>("1134")->isVisible());
    dialog.findChild<QToolButton*>("1132")->click();
    dialog.findChild<QRadioButton*>("1140")->click();
    dialog.findChild<QCheckBox*>("1141")->click();
    EXPECT_TRUE(dialog.findChild<QToolButton*>("1134")->isVisible());
    dialog.findChild<QToolButton*>("1134")->click();
    ASSERT_EQ(calls.size(), 2u);
    // While symmetric is ticked the step of 10 goes to both axes.
    EXPECT_EQ(calls[0], std::make_tuple(5, 1137, 10.0f, 10.0f));
    // With the step at 50 and symmetric off, the side arrow scales x alone and y gets the neutral
    // 1.
    EXPECT_EQ(calls[1], std::make_tuple(9, 1137, 50.0f, 1.0f));
    // The presenter answers in place of a message box, so the click returns at once instead of
    // waiting for a user.
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return int(vld::ui::IDNO); });
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_TRUE(dialog.isVisible());  // No keeps it open
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return int(vld::ui::IDYES); });
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The choices are written back once the dialog is accepted, for the next one to start from.
    EXPECT_EQ(remembered.step, S::IDC_X50);
    EXPECT_FALSE(remembered.symmetric);
    // The presenter outlives the test, so it is taken out again.
    vld::ui::setMessageBoxPresenter({});
}

TEST(ChangeTypeQt, ADoubleClickChoosesTheRegion) {
    CChangeTypeDlg logic;
    logic.m_texts = {"VOID", "REGION-1", "REGION-2"};
    logic.m_index = 1;
    logic.Initialize();
    CChangeTypeQtDialog dialog(logic);
    auto* list = dialog.findChild<QListWidget*>("1005");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1);
    // Emitting the signal by hand does not move the selection as a real double click would, so the
    // row is set first.
    list->setCurrentRow(2);
    emit list->itemDoubleClicked(list->item(2));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(logic.m_index, 2);
}

}  // namespace

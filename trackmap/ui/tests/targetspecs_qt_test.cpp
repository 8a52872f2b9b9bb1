// The target dialog's widgets follow the logic: enabling by type, the lists, and OK.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "vld/msgbox.h"
#include "vld/trackmap/targetspecs_qt.h"

namespace {

using D = CTargetSpecsDlg;

TEST(TargetSpecsQt, ControlsAreEnabledByTypeAndOkTakesTheEdits) {
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return 1; });
    D logic;
    logic.m_newTarget = true;
    logic.m_othersExist = true;
    logic.m_others = {{3, "T1"}, {5, "caf\xE9"}};
    logic.m_specs.type = 1;
    logic.Initialize();
    CTargetSpecsQtDialog dialog(logic);
    auto* type = dialog.findChild<QComboBox*>("1067");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->count(), 3);
    EXPECT_EQ(dialog.windowTitle(), "Select New Target Specifications");
    struct Case {
        int type;
        bool circle, primary, led, inner;
    };
    const Case cases[] = {{0, true, false, true, false}, {1, false, true, true, false}, {2, false, true, false, false}};
    for (const Case& c : cases) {
        type->setCurrentIndex(c.type);
        emit type->activated(c.type);
        EXPECT_EQ(dialog.findChild<QWidget*>("1066")->isEnabled(), c.circle) << c.type;
        EXPECT_EQ(dialog.findChild<QWidget*>("1084")->isEnabled(), c.primary) << c.type;
        EXPECT_EQ(dialog.findChild<QWidget*>("1023")->isEnabled(), c.led) << c.type;
        EXPECT_EQ(dialog.findChild<QWidget*>("1028")->isEnabled(), c.inner) << c.type;
        EXPECT_FALSE(dialog.findChild<QWidget*>("1105")->isEnabled());
    }
    auto* secondary = dialog.findChild<QComboBox*>("1088");
    EXPECT_EQ(secondary->itemText(0), "NONE");
    EXPECT_EQ(secondary->itemText(1), QString::fromUtf8("caf\xC3\xA9"));  // sorted without regard to case
    // Back to fixed, a radius too large for the LED, and OK.
    type->setCurrentIndex(0);
    emit type->activated(0);
    dialog.findChild<QLineEdit*>("1023")->setText("70");
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(logic.m_specs.ledRadius, 50);
    EXPECT_EQ(logic.m_specs.type, 1);
    vld::ui::setMessageBoxPresenter({});
}

}  // namespace

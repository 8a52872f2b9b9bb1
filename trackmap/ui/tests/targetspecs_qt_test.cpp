// The target dialog's widgets follow the logic: enabling by type, the lists, and OK.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "../../model/tests/model_testing.h"
#include "vld/msgbox.h"
#include "vld/trackmap/targetspecs_qt.h"

namespace {

using D = CTargetSpecsDlg;

// The type box counts from 0 and the specs from 1, so choosing index 0 ends up as type 1. One
// dialog goes through the three types, then back to the first to check what OK stores.
TEST(TargetSpecsQt, ControlsAreEnabledByTypeAndOkTakesTheEdits) {
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return 1; });
    D logic;
    logic.m_newTarget = true;
    logic.m_othersExist = true;
    // The name is given in Windows-1252, where e9 is one byte; the list must show the same letter,
    // checked below from its UTF-8 form.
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
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends
        // it itself.
        emit type->activated(c.type);
        EXPECT_EQ(dialog.findChild<QWidget*>("1066")->isEnabled(), c.circle) << c.type;
        EXPECT_EQ(dialog.findChild<QWidget*>("1084")->isEnabled(), c.primary) << c.type;
        EXPECT_EQ(dialog.findChild<QWidget*>("1023")->isEnabled(), c.led) << c.type;
        EXPECT_EQ(dialog.findChild<QWidget*>("1028")->isEnabled(), c.inner) << c.type;
        EXPECT_FALSE(dialog.findChild<QWidget*>("1105")->isEnabled());
    }
    // By byte value "T1" would come before "caf", as capitals sort first; the list puts "caf"
    // first, right after NONE.
    auto* secondary = dialog.findChild<QComboBox*>("1088");
    EXPECT_EQ(secondary->itemText(0), "NONE");
    EXPECT_EQ(secondary->itemText(1), QString::fromUtf8("caf\xC3\xA9"));  // sorted without regard to case
    // Back to fixed, a radius too large for the LED, and OK.
    type->setCurrentIndex(0);
    emit type->activated(0);
    dialog.findChild<QLineEdit*>("1023")->setText("70");
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The 70 typed is brought down to 50, and the dialog still closes.
    EXPECT_EQ(logic.m_specs.ledRadius, 50);
    EXPECT_EQ(logic.m_specs.type, 1);
    vld::ui::setMessageBoxPresenter({});
}

// The dialog opens where it was last closed with OK, Cancel or Esc, as the model shows it.
class TargetDialogPlace : public MapModelTest {};

TEST_F(TargetDialogPlace, TheDialogOpensWhereItWasLastClosed) {
    CQtTargetSpecsPort port;
    model->SetTargetSpecsPort(&port);
    // Each step runs on the next dialog shown: it notes where the dialog is, then closes it.
    static std::vector<QRect> seen, closedAt;
    // Statics keep their contents when the test is repeated in the same process, so both lists
    // start empty here.
    seen.clear();
    closedAt.clear();
    auto next = [](QRect moveTo, std::function<void(CTargetSpecsQtDialog&)> close) {
        // The timer fires once an event loop runs, which is the dialog's own while the model waits
        // for it. So next must be called before the call that opens the dialog.
        QTimer::singleShot(0, [moveTo, close] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = dynamic_cast<CTargetSpecsQtDialog*>(w);
                // Passes over other top-level windows and target dialogs that are not on screen.
                if (!d || !d->isVisible()) continue;
                seen.push_back(d->geometry());
                d->setGeometry(moveTo);
                closedAt.push_back(d->geometry());  // as large as the dialog needs at least
                close(*d);
                return;
            }
        });
    };
    auto press = [](int id) {
        return [id](CTargetSpecsQtDialog& d) { d.findChild<QPushButton*>(QString::number(id))->click(); };
    };
    // Three different places, so a position left from an earlier step cannot pass for the latest.
    const QRect first(130, 140, 420, 560), second(60, 70, 430, 570), third(200, 210, 440, 580);
    next(first, press(D::ID_OK));
    const int slot = model->CreateTarget(200, 200);
    ASSERT_GE(slot, 0);
    CODComponent* dot = model->Component(model->Target(slot).dotId);
    next(second, press(D::ID_CANCEL));
    EXPECT_FALSE(model->ModifyTarget(dot));
    // Esc is sent to the dialog as a key event, so it takes the route of a real key press and not
    // that of the Cancel button.
    next(third, [](CTargetSpecsQtDialog& d) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &esc);
    });
    EXPECT_FALSE(model->ModifyTarget(dot));
    // The fourth opening is only there to show where the third was closed.
    next(first, press(D::ID_CANCEL));
    EXPECT_FALSE(model->ModifyTarget(dot));
    ASSERT_EQ(seen.size(), 4u);
    // Only the corner is compared, since the dialog may have grown past the size asked for.
    EXPECT_EQ(closedAt[0].topLeft(), first.topLeft());
    // The lists are one step apart: each opening must match the closing before it. The first has
    // none before it, so seen[0] is not checked.
    EXPECT_EQ(seen[1], closedAt[0]);
    EXPECT_EQ(seen[2], closedAt[1]);
    EXPECT_EQ(seen[3], closedAt[2]);
}

}  // namespace

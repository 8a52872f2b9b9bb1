// A windowed program's notice: a box over the program's window that does not hold the program up,
// its file name shown as the file system has it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "vld/qt_notice.h"

namespace {

std::vector<QMessageBox*> Boxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

}  // namespace

// Said while the program starts, before its window shows: the box waits for the window and
// comes over it; said later, it comes at once. Either way the program goes on.
TEST(NoticeBox, ComesOverTheProgramsWindowWithoutHoldingItUp) {
    testing::internal::CaptureStderr();
    vld::qt::ShowNoticeBox("The settings file /home/u/caf\xe9/HKCU.reg cannot be read.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The settings file /home/u/caf\xe9/HKCU.reg cannot be read.\n");
    QTest::qWait(50);
    EXPECT_TRUE(Boxes().empty()) << "no window of the program yet";

    QMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return Boxes().size() == 1; }, 30000));
    QMessageBox* shown = Boxes().front();
    EXPECT_EQ(shown->text(), QString::fromUtf8("The settings file /home/u/caf\xc3\xa9/HKCU.reg cannot be read."));
    EXPECT_EQ(shown->icon(), QMessageBox::Warning);
    EXPECT_EQ(shown->parentWidget(), &window);
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    shown->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return Boxes().empty(); }, 30000));

    testing::internal::CaptureStderr();
    vld::qt::ShowNoticeBox("Another.");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(QTest::qWaitFor([] { return Boxes().size() == 1; }, 30000));
    EXPECT_EQ(Boxes().front()->text(), "Another.");
    EXPECT_EQ(Boxes().front()->parentWidget(), &window);
    Boxes().front()->close();
}

// Said as the program's window closes (a setting not saved then), the notice is not lost with the
// ending event loop: it is shown before the program ends, in a box the user answers.
TEST(NoticeBox, SaidAsTheProgramClosesItIsShownBeforeItEnds) {
    class Closing : public QMainWindow {
    protected:
        void closeEvent(QCloseEvent* e) override {
            vld::qt::ShowNoticeBox("A setting could not be saved at close.");
            QMainWindow::closeEvent(e);
        }
    } window;
    window.show();
    QStringList answered;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answered] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answered << box->text();
            box->accept();
        }
    });
    answer.start(10);
    QTimer::singleShot(0, &window, [&window] {
        window.close();
        QApplication::quit();
    });
    testing::internal::CaptureStderr();
    QApplication::exec();
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("A setting could not be saved at close.\n"));
    EXPECT_EQ(answered, QStringList{"A setting could not be saved at close."});
    EXPECT_TRUE(Boxes().empty());
}

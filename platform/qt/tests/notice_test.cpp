// A windowed program's notice: a box that does not hold the program up, its file name shown as
// the file system has it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "vld/qt_notice.h"

TEST(NoticeBox, ShowsOnceTheLoopRunsWithoutHoldingItUp) {
    testing::internal::CaptureStderr();
    vld::qt::ShowNoticeBox("The settings file /home/u/caf\xe9/HKCU.reg cannot be read.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The settings file /home/u/caf\xe9/HKCU.reg cannot be read.\n");
    QMessageBox* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
        return shown != nullptr;
    }));
    EXPECT_EQ(shown->text(), QString::fromUtf8("The settings file /home/u/caf\xc3\xa9/HKCU.reg cannot be read."));
    EXPECT_EQ(shown->icon(), QMessageBox::Warning);
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    shown->close();
}

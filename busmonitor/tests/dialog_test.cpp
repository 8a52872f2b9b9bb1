// The main dialog offscreen on the built-in racks.
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Dialog.h"
#include "fixture.h"

namespace busmontest {
namespace {

using namespace jbusmon;

class MonitorDialogTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        sim().configure(vld::sim::defaultConfig());
    }
};

TEST_F(MonitorDialogTest, ShowsBothRacksAndFollowsATestToItsEnd) {
    CjBusMonDlg dialog({kOptical});
    dialog.show();
    ASSERT_EQ(dialog.panels().size(), 2u);
    EXPECT_EQ(dialog.windowTitle(), "jBus Monitor via Gigabit Interface");
    auto* test = qobject_cast<QPushButton*>(dialog.control(kTransferTest));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->objectName(), "1004");
    EXPECT_TRUE(test->isEnabled());
    EXPECT_FALSE(dialog.control(kNoDevices)->isVisible());
    QSignalSpy ended(&dialog, &CjBusMonDlg::testEnded);
    dialog.StartTest(2);
    EXPECT_EQ(test->text(), "Cancel Test");
    EXPECT_FALSE(dialog.control(kDone)->isEnabled());
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(ended.takeFirst().at(0).toBool());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Test Passed.");
    EXPECT_EQ(test->text(), "Transfer Test");
    EXPECT_TRUE(dialog.control(kDone)->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), "jBus Monitor via Gigabit Interface");
}

TEST_F(MonitorDialogTest, TheGrabbedDialogIsNotBlank) {
    CjBusMonDlg dialog({kOptical});
    dialog.show();
    const QImage image = dialog.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 400);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
}

}  // namespace
}  // namespace busmontest

// The main dialog offscreen on the built-in racks.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Dialog.h"
#include "fixture.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"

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

// "Cancel Test" while the tester is inside its round: the bus controls stay disabled until the
// tester's end report, so no second thread reaches the bus.
TEST_F(MonitorDialogTest, CancelKeepsTheBusControlsUntilTheTesterHasEnded) {
    CjBusMonDlg dialog({kOptical});
    dialog.show();
    QSignalSpy ended(&dialog, &CjBusMonDlg::testEnded);
    auto* test = qobject_cast<QPushButton*>(dialog.control(kTransferTest));
    dialog.StartTest(1000000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.model().progressVisible(); }, 30000));
    // The tester is held inside its round, at its next bus command.
    sim().addFault({FaultKind::Stall, -1, -1, 1, 1, 0});
    sim().waitStalled();
    test->click();
    EXPECT_TRUE(dialog.tester().running());
    EXPECT_EQ(test->text().toStdString(), "Cancelling\u2026");
    EXPECT_FALSE(test->isEnabled());
    for (int id : {kReboot, kHardwareReset, kFlush, kUpdateAll, kDone, kShowVersion, kShowStatistics})
        EXPECT_FALSE(dialog.control(id)->isEnabled()) << id;
    QTest::qWait(50);
    EXPECT_FALSE(dialog.control(kReboot)->isEnabled()) << "still held by the tester";
    sim().release();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_FALSE(ended.takeFirst().at(0).toBool());
    EXPECT_EQ(messages.back(), "Test Canceled");
    EXPECT_EQ(test->text().toStdString(), "Transfer Test");
    for (int id : {kReboot, kHardwareReset, kFlush, kTransferTest, kDone, kShowVersion})
        EXPECT_TRUE(dialog.control(id)->isEnabled()) << id;
    sim().clearFaults();
}

// The programmer's hook may leave the rack unanswering (switched off, or resetting): the rescan
// destroys its panel while the panel's command runs, and the command returns cleanly.
TEST_F(MonitorDialogTest, ARackGoneAfterProgrammingLeavesThePanelCommandWhole) {
    const JRack::ProgrammerHook saved = Hooks::programmer();
    Hooks::programmer() = [](int, int, bool, bool) {
        Config cfg = vld::sim::defaultConfig();
        cfg.racks.pop_back();
        sim().configure(cfg);
        return true;
    };
    {
        CjBusMonDlg dialog({kOptical});
        dialog.show();
        ASSERT_EQ(dialog.panels().size(), 2u);
        QPointer<RackWidget> panel = dialog.panels()[1];
        panel->command(JRack::kCmdUpdate);
        EXPECT_EQ(dialog.panels().size(), 1u);
        EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
        ASSERT_FALSE(panel.isNull()) << "deleted later, not under its own handler";
        EXPECT_FALSE(panel->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(panel.isNull());
    }
    Hooks::programmer() = saved;
}

// The boot test runs on the tester thread: a key pressed while it runs ends it after the round.
TEST_F(MonitorDialogTest, InputEndsTheBootTest) {
    CjBusMonDlg dialog({kOptical});
    dialog.show();
    QTimer press;
    int presses = 0;
    QObject::connect(&press, &QTimer::timeout, &dialog, [&] {
        if (presses == 0 && dialog.model().progressVisible()) {
            ++presses;
            QTest::keyClick(&dialog, Qt::Key_Space);
        }
    });
    press.start(5);
    EXPECT_TRUE(dialog.RunBootTest(100));
    EXPECT_EQ(presses, 1);
    EXPECT_LT(dialog.model().progress(), 50) << "ended after the round the key came in";
    EXPECT_TRUE(dialog.isVisible()) << "the key pressed no button";
    QTest::qWait(100);
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// A failed boot test shows one box: the question whether to retry.
TEST_F(MonitorDialogTest, AFailedBootTestShowsOneBox) {
    CjBusMonDlg dialog({kOptical});
    dialog.show();
    sim().addFault({FaultKind::FlipWord, 42, -1, 1, 1, 7});
    EXPECT_FALSE(dialog.RunBootTest(3));
    QTest::qWait(100);
    EXPECT_EQ(messages, std::vector<std::string>{
                            "VLD system boot test has failed.\n\nCycle power on VLD system and test again."});
    sim().clearFaults();
}

// A boot test run for a script shows no box when it fails: it says so on stderr and the run
// ends rejected, which the program turns into its exit status.
TEST_F(MonitorDialogTest, ABatchBootTestThatFailsShowsNoBoxAndEndsRejected) {
    StartOptions options{kOptical};
    options.test = true;
    CjBusMonDlg dialog(options);
    sim().addFault({FaultKind::FlipWord, 42, -1, 1, 1, 7});
    ::testing::internal::CaptureStderr();
    QTimer::singleShot(30000, &dialog, [&] { dialog.reject(); });  // a box waiting would end here
    const int result = dialog.exec();
    const std::string said = ::testing::internal::GetCapturedStderr();
    sim().clearFaults();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
    EXPECT_THAT(said, ::testing::HasSubstr("VLD system boot test has failed."));
}

// The batch boot test on the built-in racks, through each interface: it passes (a key ends it
// after its first round), and a failure says the tester's reason and the device, not only that
// it failed.
TEST_F(MonitorDialogTest, TheBatchBootTestOnTheBuiltInRacksPassesAndAFailureSaysWhy) {
    for (const int interface : {kUsb, kOptical}) {
        SCOPED_TRACE(interface == kUsb ? "usb" : "optical");
        for (const bool flip : {false, true, false}) {
            SCOPED_TRACE(flip ? "a flipped word" : "sound");
            sim().configure(vld::sim::defaultConfig());
            if (flip) sim().addFault({FaultKind::FlipWord, 42, -1, 1, 1, 7});
            StartOptions options{interface};
            options.test = true;
            CjBusMonDlg dialog(options);
            QTimer press;
            bool pressed = false;
            QObject::connect(&press, &QTimer::timeout, &dialog, [&] {
                if (!pressed && dialog.model().progressVisible()) {
                    pressed = true;
                    QTest::keyClick(&dialog, Qt::Key_Space);
                }
            });
            if (!flip) press.start(5);
            QTimer::singleShot(30000, &dialog, [&] { dialog.reject(); });  // a box waiting would end here
            ::testing::internal::CaptureStderr();
            const int result = dialog.exec();
            const std::string said = ::testing::internal::GetCapturedStderr();
            sim().clearFaults();
            EXPECT_EQ(result, flip ? QDialog::Rejected : QDialog::Accepted) << said;
            if (flip) {
                EXPECT_THAT(said, ::testing::HasSubstr("jBusMon: VLD system boot test has failed.\nBad "));
                EXPECT_THAT(said, ::testing::ContainsRegex(" data read\\.\nDevice: K[A-Z0-9]+ - [0-9]+\n"));
            } else {
                EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("failed"))) << said;
            }
            EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
        }
    }
}

TEST_F(MonitorDialogTest, TheAboutBoxShowsTheIconAndTheNotice) {
    CjBusMonDlg dialog({kOptical});
    dialog.show();
    EXPECT_FALSE(dialog.windowIcon().isNull());
    std::map<std::string, QString> texts;
    bool icon = false;
    QTimer::singleShot(0, &dialog, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "About jBusMon");
        for (auto* label : box->findChildren<QLabel*>()) {
            texts[label->objectName().toStdString()] = label->text();
            if (label->objectName() == "128")
                icon = !label->pixmap().isNull();
        }
        static_cast<QDialog*>(box)->accept();
    });
    dialog.ShowAbout();
    EXPECT_TRUE(icon);
    EXPECT_EQ(texts["1012"], "jBUSMon Version 80");
    EXPECT_EQ(texts["1013"], kAboutNotice);
    EXPECT_FALSE(texts["1013"].isEmpty());
    EXPECT_EQ(texts["1011"], "Build:23714-23714");
}

// The monitor's boxes show a file named in a message (the rack file's) as the file system has
// it, a name outside Windows-1252 and one that is not UTF-8 alike.
TEST_F(MonitorDialogTest, ABoxNamesAFileAsTheFileSystemHasIt) {
    InstallQtMessageBoxes();
    for (const std::string& message : {std::string("VLD_SIM_FILE /tmp/\xd1\x81\xd1\x82\xd0\xbe\xd0\xb9\xd0\xba\xd0\xb0 \xe4\xb8\xad.json: bad"),
                                      std::string("VLD_SIM_FILE /tmp/caf\xe9.json: bad")}) {
        SCOPED_TRACE(message);
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->text();
            box->accept();
        });
        vld::ui::messageBox(message, "jBusMon", vld::ui::MB_OK);
        EXPECT_EQ(vld::FileNameFromQt(shown), message);
    }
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

namespace busmontest {
namespace {

using namespace jbusmon;

// A reboot run for a script ("/boot") tells its outcome as the boot test does: a card that
// will not reset ends the run rejected, with the reason on stderr, and the program exits 1.
TEST_F(BusTest, ABatchRebootThatFailsEndsRejectedAndExitsOne) {
    struct Case {
        const char* what;
        bool cardResets;
        int result;
        int status;
        const char* said;  // on stderr
    };
    const Case cases[] = {
        {"the card resets", true, QDialog::Accepted, 0, ""},
        {"the card will not reset", false, QDialog::Rejected, 1, "Trouble resetting driver."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().configure(vld::sim::defaultConfig());
        StartOptions options{kOptical};
        options.boot = true;
        CjBusMonDlg dialog(options);
        // Found at the start, the card is gone by the reboot.
        if (!c.cardResets) {
            vld::sim::Config gone = vld::sim::defaultConfig();
            gone.card.present = false;
            sim().configure(gone);
        }
        ::testing::internal::CaptureStderr();
        QTimer::singleShot(30000, &dialog, [&] { dialog.reject(); });  // a box waiting would end here
        const int result = dialog.exec();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(BatchExitStatus(options, result == QDialog::Accepted), c.status);
        EXPECT_THAT(said, ::testing::HasSubstr(c.said));
        EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
        jStop();
    }
    sim().configure(vld::sim::defaultConfig());
}

// The exit status: 1 for a batch run (/boot, /test) that did not succeed, 0 otherwise; a run in
// a window ends with 0 however its dialog closed.
TEST(BatchExitStatus, OnlyAFailedBatchRunExitsOne) {
    struct Case {
        bool boot, test, accepted;
        int status;
    };
    const Case cases[] = {
        {false, false, true, 0}, {false, false, false, 0}, {true, false, true, 0}, {true, false, false, 1},
        {false, true, true, 0},  {false, true, false, 1},  {true, true, false, 1},
    };
    for (const Case& c : cases) {
        StartOptions o{kOptical};
        o.boot = c.boot;
        o.test = c.test;
        EXPECT_EQ(BatchExitStatus(o, c.accepted), c.status) << c.boot << c.test << c.accepted;
    }
}

}  // namespace
}  // namespace busmontest

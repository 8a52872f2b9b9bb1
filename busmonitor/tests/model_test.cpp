// The main dialog's logic on configured simulated racks.
#include "BusMonModel.h"
#include "fixture.h"

namespace busmontest {
namespace {

using namespace jbusmon;

// Each row feeds one stored setting and one argument list to ParseStart. The setting is matched
// without regard to case, and an unknown one such as "serial" falls back to kOptical. Arguments
// are taken in order, so "/usb", "/gb", "/usb" ends at kUsb. An argument has to match whole and
// with its slash: "/s2", "usb" and "/usbx" change nothing, while "/S" sets sync, so case is
// ignored here too.
TEST(StartOptions, TheSettingThenTheCommandLineLaterArgumentsWinning) {
    struct Case {
        std::optional<std::string> setting;
        std::vector<std::string> args;
        int code;
        bool sync, boot, test;
    };
    const Case cases[] = {
        {std::nullopt, {}, kOptical, false, false, false},
        {"USB", {}, kUsb, false, false, false},
        {"usb", {"/gb"}, kOptical, false, false, false},
        {"GB", {"/USB"}, kUsb, false, false, false},
        {"serial", {}, kOptical, false, false, false},
        {std::nullopt, {"/usb", "/gb", "/usb"}, kUsb, false, false, false},
        {std::nullopt, {"/S", "/boot", "image.dxe", "/other", "/test"}, kOptical, true, true, true},
        {std::nullopt, {"/s2", "usb", "/usbx"}, kOptical, false, false, false},
    };
    for (const Case& c : cases) {
        const StartOptions o = ParseStart(c.setting, c.args);
        EXPECT_EQ(o.interfaceCode, c.code) << c.setting.value_or("-") << " " << c.args.size();
        EXPECT_EQ(o.sync, c.sync);
        EXPECT_EQ(o.boot, c.boot);
        EXPECT_EQ(o.test, c.test);
    }
}

// A value of 300 characters would show a read cut at a short fixed buffer. The last step tells an
// absent value from an empty one: WriteHklm({}) leaves the "Interface" section out of the file,
// and the reader has to answer nullopt.
TEST(StartOptions, TheInterfaceValueIsReadWhole) {
    const std::string longValue(300, 'x');
    WriteHklm(longValue);
    EXPECT_EQ(ReadInterfaceSetting(), longValue);
    // WriteHklm truncates the file, so this call replaces the long value. The new result also
    // shows that the setting is read again at each call rather than kept from the first.
    WriteHklm("USB");
    EXPECT_EQ(ParseStart(ReadInterfaceSetting(), {}).interfaceCode, kUsb);
    WriteHklm({});
    EXPECT_EQ(ReadInterfaceSetting(), std::nullopt);
}

// The table pins three special cases beside the plain texts: 1005 is a known control with an empty
// text, 1095 has a different text when disabled, and an id without an entry gives a reminder that
// contains the id, here 4242.
TEST(ToolTips, EveryControlAndAnUnknownOne) {
    struct Case {
        int id;
        bool enabled;
        const char* text;
    };
    const Case cases[] = {
        {1, true, "Close the application."},
        {1000, true, "Show all device and jBus version numbers."},
        {1001, true, "Reset the PC's jBus hardware (VQ5/VQ5e)."},
        {1002, true, "Reboot any detected hardware and then rescan the jBus for devices."},
        {1003, true, "Flush all data from the jBus."},
        {1004, true, "Run a transfer test across all devices."},
        {1005, true, ""},
        {1007, true, "Show transfer statistics for each device."},
        {1095, true, "Update all devices to the latest firmware"},
        {1095, false, "Update all devices to the latest firmware B"},
        {1103, true, "Scan network to locate devices."},
        {4242, true, "Add a tooltip for 4242.  See OnToolTipNotify()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolTip(c.id, c.enabled), c.text) << c.id;
    EXPECT_EQ(AboutVersionText(), "jBUSMon Version 80");
    EXPECT_STREQ(kAboutBuild, "Build:23714-23714");
}

// Nothing is added to BusTest. The class gives these tests a suite name, with the interface
// stopped and the default racks put back after each of them.
class MonitorModelTest : public BusTest {};

TEST_F(MonitorModelTest, TitlesAndVersionTexts) {
    struct Case {
        int iface;
        int cardVersion;
        bool showVersion;
        const char* title;
        const char* version;   // null: hidden
    };
    // On the optical interface the card version picks the wording: 9 gives "Gigabit Interface" and
    // VN5, 10 gives "Optical Gigabit" and VQ5. The USB row asks for the version text as well and
    // still expects it hidden.
    const Case cases[] = {
        {kUsb, 1, true, "jBus Monitor via USB Interface", nullptr},
        {kOptical, 9, true, "jBus Monitor via Gigabit Interface", "( VN5 = v9 )"},
        {kOptical, 10, true, "jBus Monitor via Optical Gigabit", "( VQ5 = v10 )"},
        {kOptical, 10, false, "jBus Monitor via Optical Gigabit", nullptr},
    };
    for (const Case& c : cases) {
        Config cfg;
        cfg.card.version = static_cast<std::uint8_t>(c.cardVersion);
        cfg.racks = {Rack(1, 12, {Dev(0, 36)})};
        sim().configure(cfg);
        BusMonModel m({c.iface});
        // The option is set before Start() so that the texts checked below are built with it.
        m.setShowVersion(c.showVersion);
        m.Start();
        EXPECT_TRUE(m.connected());
        EXPECT_EQ(m.title(), c.title) << c.iface << " " << c.cardVersion;
        EXPECT_EQ(m.versionTextVisible(), c.version != nullptr) << c.title;
        // A null version means hidden, and comparing a string with a null pointer is undefined, so
        // the text is compared only where the row has one.
        if (c.version) {
            EXPECT_EQ(m.versionText(), c.version);
        }
        EXPECT_EQ(m.racks().size(), 1u);
        // TearDown runs once, after the whole loop. The interface is stopped here so that the next
        // row configures and starts from a stopped state.
        jStop();
    }
}

// An empty rack list on the optical interface shows the "no devices" state. The reboot button
// turns into "Rescan Bus", and the two buttons that need a device are disabled.
TEST_F(MonitorModelTest, NoRackMeansNoDevicesFound) {
    Config cfg;
    sim().configure(cfg);
    BusMonModel m({kOptical});
    m.Start();
    EXPECT_TRUE(m.noDevicesVisible());
    EXPECT_FALSE(m.frameVisible());
    EXPECT_EQ(m.button(kReboot).text, "Rescan Bus");
    EXPECT_FALSE(m.button(kShowStatistics).enabled);
    EXPECT_FALSE(m.button(kTransferTest).enabled);
    EXPECT_EQ(m.frameWidth(), 288);
}

TEST_F(MonitorModelTest, AFailedStartWithoutAnErrorTextSaysSo) {
    // The USB layer finds no rack: the start fails and the dialog still shows what it finds.
    Config cfg;
    sim().configure(cfg);
    BusMonModel m({kUsb});
    std::vector<std::string> shown;
    // The callback is installed before Start(), because the failure is reported from inside that
    // call. Exactly one message with a text is expected, flagged as an error.
    m.showMessage = [&](const std::string& text, bool error) {
        shown.push_back(text);
        EXPECT_TRUE(error);
    };
    m.Start();
    EXPECT_FALSE(m.connected());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].empty());
    EXPECT_TRUE(m.noDevicesVisible());
}

TEST_F(MonitorModelTest, AFirstRackOutsideVersions9To20HidesTheStatistics) {
    // The four versions sit on both sides of each limit: 8 and 21 just outside, 9 and 20 just
    // inside.
    for (int version : {8, 9, 20, 21}) {
        Config cfg;
        cfg.racks = {Rack(1, version, {Dev(0, 36)})};
        sim().configure(cfg);
        BusMonModel m({kUsb});
        // The statistics are switched on first, so finding them off after Start() can only be the
        // effect of the rack's version.
        m.setShowStatistics(true);
        m.Start();
        const bool kept = version >= 9 && version <= 20;
        EXPECT_EQ(m.showStatistics(), kept) << version;
        EXPECT_EQ(m.showStatisticsVisible(), kept) << version;
        EXPECT_EQ(m.button(kReboot).text, "Reboot System!");
        EXPECT_TRUE(m.button(kTransferTest).enabled);
        jStop();
    }
}

TEST_F(MonitorModelTest, AnOlderRackMakesTheMismatchTextBlinkUntilNoneIsOlder) {
    Config cfg;
    cfg.card.version = 12;
    cfg.racks = {Rack(1, 12, {Dev(0, 36)}), Rack(2, 11, {Dev(0, 36)})};
    sim().configure(cfg);
    BusMonModel m({kOptical});
    m.Start();
    EXPECT_EQ(m.interfaceVersion(), 12);
    EXPECT_FALSE(m.mismatchVisible());
    std::vector<bool> shown;
    // The text starts hidden, and each Tick() flips it. Four ticks therefore give shown, hidden,
    // shown, hidden.
    for (int i = 0; i < 4; ++i) {
        m.Tick();
        shown.push_back(m.mismatchVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
    // Only gbId is raised to 12; the rack's usbVersion stays 11. The blinking has to stop all the
    // same, so on the optical interface the optical identifier is the version that counts.
    cfg.racks[1].gbId = 12;
    sim().configure(cfg);
    // The model learns of the new configuration through Scan(). Ticking without it would go on
    // from the earlier scan's result.
    m.Scan();
    shown.clear();
    for (int i = 0; i < 3; ++i) {
        m.Tick();
        shown.push_back(m.mismatchVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false}));
}

TEST_F(MonitorModelTest, TheTestStateDisablesSevenButtons) {
    sim().configure(vld::sim::defaultConfig());
    BusMonModel m({kOptical});
    m.Start();
    // The panel check at the end indexes two racks, so any other count ends the test here.
    ASSERT_EQ(m.racks().size(), 2u);
    m.SetTestState(true);
    EXPECT_TRUE(m.testRunning());
    EXPECT_EQ(m.button(kTransferTest).text, "Cancel Test");
    // The transfer button is left out of the disabled group because it doubles as the cancel
    // button while the test runs.
    EXPECT_TRUE(m.button(kTransferTest).enabled);
    for (int id : {kReboot, kHardwareReset, kFlush, kUpdateAll, kDone, kShowVersion, kShowStatistics})
        EXPECT_FALSE(m.button(id).enabled) << id;
    m.OnProgress(40);
    EXPECT_EQ(m.title(), "Transfer Test Running /");
    m.OnProgress(41);
    EXPECT_EQ(m.title(), "Transfer Test Running -");
    EXPECT_TRUE(m.progressVisible());
    EXPECT_EQ(m.progress(), 41);
    // The normal title, button text and enabled states are checked after all three calls: the end
    // of the run, leaving the test state, and a new scan.
    m.OnEnd();
    m.SetTestState(false);
    m.Scan();
    EXPECT_EQ(m.button(kTransferTest).text, "Transfer Test");
    for (int id : {kReboot, kHardwareReset, kFlush, kUpdateAll, kDone, kShowVersion, kShowStatistics})
        EXPECT_TRUE(m.button(id).enabled) << id;
    EXPECT_EQ(m.title(), "jBus Monitor via Gigabit Interface");
    // Panels one under the other, 2 pixels apart, from y 7.
    const std::vector<int> tops = m.panelTops();
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[0], 7);
    EXPECT_EQ(tops[1], 7 + m.racks()[0]->height() + 2);
}

}  // namespace
}  // namespace busmontest

// The monitor started with a rack file that cannot be used (VLD_SIM_FILE names one with rack
// number 0, set for this program alone): it says why in a box as it starts, and shows the
// built-in racks that serve instead.
#include <cstdlib>
#include <string>

#include "Dialog.h"
#include "fixture.h"

namespace busmontest {
namespace {

using namespace jbusmon;

TEST_F(BusTest, TheMonitorSaysWhyTheRackFileIsNotUsedOnceAsItStarts) {
    const char* file = std::getenv("VLD_SIM_FILE");
    ASSERT_TRUE(file && *file);
    const std::string expected =
        std::string("VLD_SIM_FILE ") + file + ": rack number out of 1..63; the built-in racks serve";
    CjBusMonDlg dialog({kUsb});
    dialog.show();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), expected);
    // The built-in racks, which the box names as the ones that serve.
    EXPECT_EQ(dialog.panels().size(), vld::sim::defaultConfig().racks.size());
    // A rescan does not say it again.
    dialog.Rescan();
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace busmontest

namespace busmontest {
namespace {

// A run for a script or a job ("/boot", "/test") has nobody to answer a box: what the monitor
// would show in one as it starts (the rack file not used, the interface not opened) goes to the
// log and stderr, and the run goes on. The same start in a window shows its boxes.
TEST_F(BusTest, ABatchRunShowsNoBoxAndSaysWhyOnStderr) {
    struct Case {
        const char* what;
        StartOptions options;
        bool cardPresent;
        std::size_t boxes;
        const char* said;  // on stderr
    };
    const Case cases[] = {
        {"/boot, the rack file", {kUsb, false, true, false}, true, 0, ""},
        {"/test, the rack file", {kUsb, false, false, true}, true, 0, ""},
        {"/test, no optical card", {kOptical, false, false, true}, false, 0, "jBusMon: "},
        {"in a window, no optical card", {kOptical, false, false, false}, false, 2, ""},
        {"/boot again, the rack file", {kUsb, false, true, false}, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vld::sim::Config config = vld::sim::defaultConfig();
        config.card.present = c.cardPresent;
        sim().configure(config);
        BusMonModel model(c.options);
        std::vector<std::string> boxes;
        model.showMessage = [&](const std::string& text, bool) { boxes.push_back(text); };
        testing::internal::CaptureStderr();
        model.Start();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.size(), c.boxes) << (boxes.empty() ? "" : boxes.front());
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        jStop();
    }
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace busmontest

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

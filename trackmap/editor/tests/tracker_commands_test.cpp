// The controller's tracker commands reach the tracker link, and its dialogs come from the frame.
#include "../../link/tests/link_testing.h"
#include "vld/trackmap/kdmapcontroller.h"
#include "vld/trackmap/settingsdlg.h"

namespace {

// Derives from the dialog interface as well, so one object serves as test fixture and as the
// dialogs the controller runs.
class TrackerCommandsTest : public LinkTest, public IKDMapDialogs {
protected:
    bool RunScaleDialog(CScaleRegions&) override { return false; }
    bool RunChangeTypeDialog(CChangeTypeDlg&) override { return false; }
    // The qualified name matters: an unqualified call would pick this override again and recurse
    // without end.
    bool RunSelectMachine(CSelectMachineDlg& dialog) override { return LinkTest::RunSelectMachine(dialog); }
    bool RunSettings(CSettings&) override {
        ++settingsShown;
        return false;
    }
    // The options and dialogs point into the fixture, so the controller must not outlive it; a
    // local in the test body is destroyed first.
    std::unique_ptr<CKDMapController> Controller() {
        KDLinkOptions options;
        options.interfaces = &interfaces;
        options.port = responder->port(0);
        options.requestTimeoutMs = kTimeout;
        options.discoveryTimeoutMs = kTimeout;
        options.discoveryAddress = "127.255.255.255";
        auto c = std::make_unique<CKDMapController>(nullptr, options);
        c->SetDialogs(this);
        return c;
    }
    int settingsShown = 0;
};

TEST_F(TrackerCommandsTest, UseDefaultKD2DiscoversFirstAndShowsItsMark) {
    StartTrackers();
    auto controller = Controller();
    // A new CCmdUI for each reading keeps an earlier check mark from carrying over.
    auto checked = [&] {
        CCmdUI ui;
        ui.m_nID = 32793;
        controller->OnUpdateUseDefaultKD2(&ui);
        return ui.m_nCheck;
    };
    // The mark is the inverse of the broadcast flag: broadcasting reads 0, a default tracker in
    // use reads 1.
    EXPECT_EQ(checked(), 0);
    EXPECT_TRUE(controller->GetBroadcastFlag());
    controller->OnUseDefaultKD2();
    EXPECT_EQ(machineDialogs, 1);
    EXPECT_EQ(lastCaption, "Discover default machine");
    EXPECT_EQ(checked(), 1);
    EXPECT_FALSE(controller->GetBroadcastFlag());
    EXPECT_EQ(controller->GetTrackerLink().TrackerAddressText(), "127.0.0.2");

    // Exit Manual Mode goes to the default tracker without asking again.
    controller->OnExitManualMode();
    // Still 1, the count from the first command, so no second dialog ran.
    EXPECT_EQ(machineDialogs, 1);
    EXPECT_EQ(messages, std::vector<std::string>{"The KD2 has been commanded out of manual mode."});
    EXPECT_EQ(a->State(), "AUTO");
}

}  // namespace

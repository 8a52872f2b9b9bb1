// The remembered tracker where the settings cannot be stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_testing.h"
#include "vld/settings.h"
#include "vld/testing.h"

// A tracker ticked as the default on a full disk: the user is told it was not stored (once, not
// also as the run's notice), the tracker is used all the same, and the next start asks again.
TEST_F(LinkTest, ADefaultThatCannotBeStoredIsSaid) {
    StartTrackers();
    const vld::testing::HeardNotices heard;
    {
        const vld::testing::FileSizeLimit full(64);
        ChooseA();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("not stored as the default"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("File too large"), std::string::npos) << messages[0];
    EXPECT_TRUE(heard.texts().empty()) << heard.texts().front();
    EXPECT_EQ(Setting("REG_KD2_UNICASTIP"), "0");

    MakeLink(responder->port(0));
    pick = "KD2-A";
    ASSERT_TRUE(link->ChooseTracker("Exit Manual Mode"));
    EXPECT_EQ(machineDialogs, 2) << "asked again";
    EXPECT_EQ(Setting("REG_KD2_UNICASTIP"), "127.0.0.2");
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "false");
    EXPECT_EQ(messages.size(), 1u);
}

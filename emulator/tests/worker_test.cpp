// The exported functions with the worker thread running: this process starts it once and it
// runs until the library's state ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "NUVflat.h"

TEST(Worker, CommandsRunWithoutSteps) {
    ASSERT_EQ(NUVstart(1, 2000, 5000), 1);
    // The worker runs: a start without it is refused and no device is current.
    EXPECT_EQ(NUVstartex(2, 2000, 0, 0), 0);
    EXPECT_EQ(NUVsendcmd(163), 0);
    EXPECT_EQ(NUVselectdevice(1), 1);

    EXPECT_EQ(NUVsendcmd(30), 1);
    EXPECT_EQ(NUVsend32(40), 1);
    EXPECT_EQ(NUVsendcmd(186), 1);
    EXPECT_EQ(NUVsendFlt(1.5f), 1);
    EXPECT_EQ(NUVsendcmd(127), 1);
    // Taking a reply waits for the worker to produce it.
    EXPECT_EQ(NUVrecFlt(), 15.0f);
    EXPECT_EQ(NUVreadbit('R'), 1);
    EXPECT_EQ(NUVprocesscmd(), 0);

    // More commands than the port holds: sending waits for room.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(NUVsendcmd(162), 1);
        EXPECT_EQ(NUVrec32(), 10);
    }
    EXPECT_EQ(NUVsendcmd(14), 1);
    EXPECT_EQ(NUVsendcmd(14), 1);
    EXPECT_EQ(NUVsendcmd(161), 1);
    // The failed drop stops the interpreter: the enquiry stays queued until the error is read.
    char buf[128];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (NUVreadbit('E') == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(NUVreadbit('E'), 1);
    EXPECT_EQ(NUVreadbit('R'), 0);
    EXPECT_EQ(NUVgeterr(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Too few pushed buffers for this operation.");
    EXPECT_EQ(NUVrec32(), 5000);
    EXPECT_EQ(NUVstop(), 0);
}

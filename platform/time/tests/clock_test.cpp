/*
 * Checks that the scoped guards put the fake clock and sleeper in place of the process-wide ones
 * and take them out again.
 */
#include "vld/clock.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace vld::time;

TEST(FakeTime, SleeperRecordsRequestsAndAdvancesItsClock) {
    FakeClock clk(system_clock::time_point(seconds(1000)));
    FakeSleeper sl(&clk);
    ScopedClock c(clk);
    ScopedSleeper s(sl);
    auto steady0 = vld::time::clock().steadyNow();

    sleepMs(10);
    sleepMs(10);
    vld::time::sleeper().yield();

    EXPECT_EQ(sl.sleeps(), 2u);
    EXPECT_EQ(sl.yields(), 1u);
    EXPECT_EQ(sl.total(), milliseconds(20));
    // 1000 s at the start plus two sleeps of 10 ms; the yield adds no time.
    EXPECT_EQ(vld::time::clock().now(), system_clock::time_point(seconds(1000) + milliseconds(20)));
    EXPECT_EQ(vld::time::clock().steadyNow() - steady0, milliseconds(20));
}

TEST(FakeTime, UninstallingRestoresTheRealOnes) {
    FakeClock clk;
    {
        ScopedClock c(clk);
        EXPECT_EQ(&vld::time::clock(), &clk);
    }
    EXPECT_NE(&vld::time::clock(), &clk);
    // The fake still stands at the epoch, so a positive count comes from another clock.
    EXPECT_GT(vld::time::clock().now().time_since_epoch().count(), 0);
}

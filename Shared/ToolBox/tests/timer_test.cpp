/*
 * Drives HighResTimer from a fake clock advanced by hand, so exact elapsed times can be checked
 * without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "HighResTimer.h"
#include "vld/clock.h"

namespace {

using namespace std::chrono_literals;

TEST(HighResTimer, MeasuresTheTimeSinceItsStart) {
    vld::time::FakeClock clock;
    vld::time::ScopedClock use(clock);
    HighResTimer timer;
    EXPECT_EQ(timer.elapsedSeconds(), 0.0);
    // Time passing before start() must not count, so the reading stays at zero.
    clock.advance(3s);
    EXPECT_EQ(timer.elapsedSeconds(), 0.0);

    ASSERT_TRUE(timer.start());
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(timer.elapsedSeconds(), 1.5);
    clock.advance(1us);
    EXPECT_DOUBLE_EQ(timer.elapsedSeconds(), 1.500001);

    // A copy keeps the start; a new start counts from now.
    HighResTimer copy = timer;
    ASSERT_TRUE(timer.start());
    clock.advance(250ms);
    EXPECT_DOUBLE_EQ(timer.elapsedSeconds(), 0.25);
    // 1.500001 s before the copy plus 0.25 s after it.
    EXPECT_DOUBLE_EQ(copy.elapsedSeconds(), 1.750001);
}

}  // namespace

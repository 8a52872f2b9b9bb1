/*
 * Measures elapsed seconds as the difference of two steady-clock counts divided by the counts per
 * second.
 */
#include "HighResTimer.h"

#include <chrono>

#include "vld/clock.h"

namespace {

using Counter = std::chrono::steady_clock;

std::int64_t readCounter() { return std::int64_t(vld::time::clock().steadyNow().time_since_epoch().count()); }

}  // namespace

// Counts per second follow from the clock's tick length: a nanosecond period, 1/1000000000, gives
// 1000000000.
HighResTimer::HighResTimer() : m_frequency(std::int64_t(Counter::period::den / Counter::period::num)) {}

HighResTimer::~HighResTimer() = default;

bool HighResTimer::start() {
    if (m_frequency <= 0) {
        m_start = -1;
        return false;
    }
    m_start = readCounter();
    return true;
}

double HighResTimer::elapsedSeconds() {
    if (m_start < 0 || m_frequency <= 0) return 0.0;
    return double(readCounter() - m_start) / double(m_frequency);
}

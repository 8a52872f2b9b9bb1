#pragma once
// Elapsed time on the monotonic high-resolution counter.
#include <cstdint>

#include "vld/export.h"

class VLD_EXPORT HighResTimer {
public:
    HighResTimer();
    virtual ~HighResTimer();
    HighResTimer(const HighResTimer&) = default;
    HighResTimer& operator=(const HighResTimer&) = default;

    // Records the current count; false (and not started) when there is no counter.
    bool start();
    // Seconds since start; 0.0 when not started.
    double elapsedSeconds();

private:
    std::int64_t m_start = -1;     // -1: not started
    std::int64_t m_frequency = 0;  // counts per second; 0: no counter
};

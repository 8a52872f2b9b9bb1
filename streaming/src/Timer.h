#pragma once
// The library's own timer for stop detection: elapsed seconds on the monotonic clock of
// vld::time (so tests drive it with a fake clock) and a history of recorded intervals.
// Internal: the toolbox exports a HighResTimer of its own.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "vld/clock.h"

namespace vld::streaming {

class HighResTimer {
public:
    virtual ~HighResTimer() = default;
    // When record is set and a history length is set, the elapsed time goes into the history
    // (the oldest entries drop beyond the length); then the offset is set and the count restarts.
    virtual void start(double offset = 0.0, bool record = false) {
        std::lock_guard lk(m_lock);
        if (record && !m_history.empty()) {
            m_history[m_next] = elapsedLocked();
            m_next = (m_next + 1) % m_history.size();
            if (m_filled < m_history.size())
                ++m_filled;
        }
        m_offset = offset;
        m_start = vld::time::clock().steadyNow();
    }
    // Seconds since start plus the offset; 0 when not started.
    double elapsed() const {
        std::lock_guard lk(m_lock);
        return elapsedLocked();
    }
    void setHistoryLength(std::size_t n) {
        std::lock_guard lk(m_lock);
        m_history.assign(n, 0.0);
        m_next = m_filled = 0;
    }
    double mean() const {
        std::lock_guard lk(m_lock);
        return meanOf(false);
    }
    // sqrt(mean of squares - square of mean), clamped at 0: rounding must not make it NaN.
    double standardDeviation() const {
        std::lock_guard lk(m_lock);
        const double m = meanOf(false);
        const double v = meanOf(true) - m * m;
        return v > 0.0 ? std::sqrt(v) : 0.0;
    }

private:
    double elapsedLocked() const {
        if (!m_start)
            return 0.0;
        return std::chrono::duration<double>(vld::time::clock().steadyNow() - *m_start).count() + m_offset;
    }
    double meanOf(bool squares) const {
        if (m_filled == 0)
            return 0.0;
        double sum = 0.0;
        for (std::size_t i = 0; i < m_filled; ++i)
            sum += squares ? m_history[i] * m_history[i] : m_history[i];
        return sum / static_cast<double>(m_filled);
    }
    mutable std::mutex m_lock;
    std::vector<double> m_history;   // a ring of the last intervals
    std::size_t m_next = 0, m_filled = 0;
    std::optional<std::chrono::steady_clock::time_point> m_start;
    double m_offset = 0.0;
};

class WinTimer final : public HighResTimer {};

}  // namespace vld::streaming

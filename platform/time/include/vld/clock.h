#pragma once
// Clock and sleeper behind an interface. Every wait and every time stamp of the system goes
// through these, so tests install a fake and never really wait.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vld/export.h"

namespace vld::time {

class VLD_EXPORT Clock {
public:
    virtual ~Clock();
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time for intervals and time-outs.
    virtual std::chrono::steady_clock::time_point steadyNow() const = 0;
};

class VLD_EXPORT Sleeper {
public:
    virtual ~Sleeper();
    virtual void sleepFor(std::chrono::microseconds duration) = 0;
    // Gives up the rest of the time slice (Sleep(0) on the original platform).
    virtual void yield() = 0;
};

// The process-wide clock and sleeper; the real ones unless a test installed others.
VLD_EXPORT Clock& clock();
VLD_EXPORT Sleeper& sleeper();
// nullptr restores the real one. The object must outlive its installation.
VLD_EXPORT void setClock(Clock* clock);
VLD_EXPORT void setSleeper(Sleeper* sleeper);

inline void sleepMs(unsigned ms) { sleeper().sleepFor(std::chrono::milliseconds(ms)); }

// A clock that moves only when told.
class VLD_EXPORT FakeClock : public Clock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start = {});
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point steadyNow() const override;
    void set(std::chrono::system_clock::time_point t);
    void advance(std::chrono::microseconds d);

private:
    mutable std::mutex m_lock;
    std::chrono::system_clock::time_point m_now;
    std::chrono::microseconds m_elapsed{0};
};

// A sleeper that returns at once, records every request and advances a fake clock if given.
class VLD_EXPORT FakeSleeper : public Sleeper {
public:
    explicit FakeSleeper(FakeClock* clock = nullptr) : m_clock(clock) {}
    void sleepFor(std::chrono::microseconds duration) override;
    void yield() override;
    std::vector<std::chrono::microseconds> requests() const;
    std::size_t sleeps() const;
    std::size_t yields() const;
    std::chrono::microseconds total() const;
    void clear();

private:
    mutable std::mutex m_lock;
    FakeClock* m_clock;
    std::vector<std::chrono::microseconds> m_requests;
    std::size_t m_yields = 0;
};

// A sleeper that returns at once and keeps nothing: zero-latency runs (benchmarks, fuzzing)
// where recording every request would itself be the cost.
class VLD_EXPORT NoWaitSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::microseconds) override {}
    void yield() override {}
};

// Installs a clock or sleeper for the lifetime of the guard.
class VLD_EXPORT ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setClock(&c); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

class VLD_EXPORT ScopedSleeper {
public:
    explicit ScopedSleeper(Sleeper& s) { setSleeper(&s); }
    ~ScopedSleeper() { setSleeper(nullptr); }
    ScopedSleeper(const ScopedSleeper&) = delete;
    ScopedSleeper& operator=(const ScopedSleeper&) = delete;
};

}  // namespace vld::time

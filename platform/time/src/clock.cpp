/*
 * Keeps one process-wide clock and one sleeper behind atomic pointers that start at the real
 * implementations, so callers reach whichever is installed without taking a lock. The fakes guard
 * their state with their own mutexes, and a sleep on the fake sleeper moves the fake clock it was
 * given by the same amount. Nothing here owns an installed object.
 */
#include "vld/clock.h"

#include <atomic>
#include <thread>

namespace vld::time {

Clock::~Clock() = default;
Sleeper::~Sleeper() = default;

namespace {

class RealClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::now();
    }
};

class RealSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::microseconds d) override {
        // Zero and negative durations still give up the time slice, so sleepMs(0) acts as yield().
        if (d.count() <= 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(d);
    }
    void yield() override { std::this_thread::yield(); }
};

RealClock g_realClock;
RealSleeper g_realSleeper;
std::atomic<Clock*> g_clock{&g_realClock};
std::atomic<Sleeper*> g_sleeper{&g_realSleeper};

}  // namespace

Clock& clock() { return *g_clock.load(std::memory_order_acquire); }
Sleeper& sleeper() { return *g_sleeper.load(std::memory_order_acquire); }
// The release store pairs with the acquire load in clock(): a thread that sees the new pointer
// also sees the object as it was built before. A reference fetched earlier still names the old
// clock.
void setClock(Clock* c) { g_clock.store(c ? c : &g_realClock, std::memory_order_release); }
void setSleeper(Sleeper* s) { g_sleeper.store(s ? s : &g_realSleeper, std::memory_order_release); }

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : m_now(start) {}

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard g(m_lock);
    return m_now;
}

std::chrono::steady_clock::time_point FakeClock::steadyNow() const {
    std::lock_guard g(m_lock);
    // Counts only what advance() added, starting from zero, so set() can move the wall clock
    // either way without disturbing measured intervals.
    return std::chrono::steady_clock::time_point(m_elapsed);
}

void FakeClock::set(std::chrono::system_clock::time_point t) {
    std::lock_guard g(m_lock);
    m_now = t;
}

void FakeClock::advance(std::chrono::microseconds d) {
    std::lock_guard g(m_lock);
    m_now += d;
    m_elapsed += d;
}

void FakeSleeper::sleepFor(std::chrono::microseconds d) {
    {
        std::lock_guard g(m_lock);
        m_requests.push_back(d);
    }
    // Advanced after the sleeper's lock is released, so the two mutexes are never held together
    // here.
    if (m_clock) m_clock->advance(d);
}

void FakeSleeper::yield() {
    std::lock_guard g(m_lock);
    ++m_yields;
}

std::vector<std::chrono::microseconds> FakeSleeper::requests() const {
    std::lock_guard g(m_lock);
    return m_requests;
}

std::size_t FakeSleeper::sleeps() const {
    std::lock_guard g(m_lock);
    return m_requests.size();
}

std::size_t FakeSleeper::yields() const {
    std::lock_guard g(m_lock);
    return m_yields;
}

std::chrono::microseconds FakeSleeper::total() const {
    std::lock_guard g(m_lock);
    std::chrono::microseconds t{0};
    for (auto r : m_requests) t += r;
    return t;
}

// Forgets the records only; the clock keeps the time already added.
void FakeSleeper::clear() {
    std::lock_guard g(m_lock);
    m_requests.clear();
    m_yields = 0;
}

}  // namespace vld::time

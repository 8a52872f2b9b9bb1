// The library's process-wide state (NUVint) and its exported functions.
#include "NUVflat.h"

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "Device.h"
#include "Texts.h"
#include "vld/clock.h"

namespace nuv {
namespace {

// Owns up to two devices, in slots 1 and 2; slot 0 stays empty so that a current number of 0 can
// mean "none". A device is created by its first start and lives as long as this object, so the raw
// pointers in m_devices stay valid and can be read without m_lock.
class NUVint {
public:
    NUVint() = default;
    ~NUVint() {
        // The worker steps devices owned here: it must be gone before they are.
        m_stop.store(true);
        if (m_worker.joinable())
            m_worker.join();
    }
    NUVint(const NUVint&) = delete;
    NUVint& operator=(const NUVint&) = delete;

    // Null also when the selected number has no device yet. The acquire load pairs with the
    // release store in start, so a pointer seen here leads to a fully built device.
    Device* current() const {
        const int n = m_current.load(std::memory_order_acquire);
        return n == 1 || n == 2 ? m_devices[static_cast<std::size_t>(n)].load(std::memory_order_acquire) : nullptr;
    }

    int start(int device, int timeoutMs, int memorySize, int worker) {
        std::lock_guard g(m_lock);
        if (worker == 0) {
            // The worker runs until this object is destroyed, so a later start without one is
            // refused, and the current device is deselected.
            if (m_workerRuns.load()) {
                m_current.store(0);
                return 0;
            }
            m_noWait.store(true);
        } else {
            if (!m_workerRuns.load()) {
                // The flag follows the thread's construction: if that throws, m_workerRuns stays
                // false and a later start can try again.
                m_worker = std::thread([this] { workerThread(); });
                m_workerRuns.store(true);
            }
            m_noWait.store(false);
        }
        // Zero and negative numbers mean device 2, while 3 and above are refused.
        if (device <= 0)
            device = 2;
        if (device > 2) {
            m_current.store(0);
            return 0;
        }
        const auto slot = static_cast<std::size_t>(device);
        if (!m_owned[slot]) {
            m_owned[slot] = std::make_unique<Device>(m_noWait);
            // Initialised before the pointer is published below, because a running worker may step
            // the device as soon as it sees it.
            m_owned[slot]->init(timeoutMs, kDefaultValues);
            m_devices[slot].store(m_owned[slot].get(), std::memory_order_release);
        }
        Device& d = *m_owned[slot];
        // With no registered user, a 'P' raised through NUVsetbit or NUVforcebit must not block
        // this start.
        if (d.users == 0)
            d.bit('P')->store(0);
        if (d.bit('P')->load() != 0) {
            d.dev().setError(Dev::Err::Device, text::kPrimaryRegistered);
            m_current.store(0);
            return 0;
        }
        // NUVsetbit does not take m_lock, so 'P' can still be claimed after the test above; the
        // exchange in setBit decides.
        if (!d.setBit('P', 100)) {
            d.dev().setError(Dev::Err::Device, text::kNoPrimary);
            m_current.store(0);
            return 0;
        }
        // Counted in values of 8 bytes. A size out of range becomes the default and is not
        // clamped: 999 gives 1048576 values, not 1000.
        std::int64_t values = memorySize;
        if (values < kMinValues || values > kMaxValues)
            values = kDefaultValues;
        d.init(timeoutMs, values);
        ++d.users;
        m_current.store(device, std::memory_order_release);
        return device;
    }

    // Acts on whichever device is selected. The device object and its memory are kept for the next
    // start.
    void stop() {
        std::lock_guard g(m_lock);
        if (Device* d = current()) {
            d->bit('P')->store(0);
            if (d->users > 0)
                --d->users;
            if (d->users == 0)
                d->release();
        }
        m_current.store(0);
    }

    // Selecting does not register or create anything: 1 is returned even if device 1 was never
    // started, and calls then find no device.
    int select(int device) {
        m_current.store(device == 1 || device == 2 ? device : 0, std::memory_order_release);
        return m_current.load();
    }

    bool workerRuns() const { return m_workerRuns.load(std::memory_order_acquire); }

private:
    // The devices take turns, one command per step, for 100 passes before a 1 ms sleep. Pointers
    // are loaded anew each time because a device may be published after the thread starts.
    void workerThread() {
        auto& sleeper = vld::time::sleeper();
        while (!m_stop.load(std::memory_order_relaxed)) {
            for (int pass = 0; pass < 100; ++pass) {
                for (std::size_t n = 1; n <= 2; ++n) {
                    if (Device* d = m_devices[n].load(std::memory_order_acquire))
                        d->step();
                    sleeper.yield();
                }
            }
            vld::time::sleepMs(1);
        }
    }

    std::mutex m_lock;  // start, stop and the users counts
    std::array<std::unique_ptr<Device>, 3> m_owned;
    std::array<std::atomic<Device*>, 3> m_devices{};
    std::atomic<int> m_current{0};
    // Devices hold a reference to this flag, so a start that changes the mode changes it for
    // existing devices too.
    std::atomic<bool> m_noWait{true};
    std::atomic<bool> m_workerRuns{false};
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

NUVint g_state;

// count is in 16-bit units: a 32-bit float takes 2 and a stack value 4. A negative count is turned
// away first, since the unsigned conversion would make it huge. The lock spans resolve and the
// copy, so no command can free or move the memory between them.
bool transfer(Device* d, unsigned int address, int count, void* host, bool toDevice) {
    if (count < 0 || (count > 0 && !host)) {
        d->dev().setError(Dev::Err::Device, text::kBadTransfer);
        return false;
    }
    std::lock_guard g(d->lock());
    const auto bytes = static_cast<std::uint64_t>(count) * 2;
    unsigned char* p = d->dev().resolve(address, bytes);
    if (!p) {
        d->dev().setError(Dev::Err::Device, text::kBadTransfer);
        return false;
    }
    if (bytes > 0) {
        if (toDevice)
            std::memcpy(p, host, bytes);
        else
            std::memcpy(host, p, bytes);
    }
    return true;
}

}  // namespace
}  // namespace nuv

using nuv::g_state;

int NUVstartex(int device, int timeoutMs, int memorySize, int worker) {
    try {
        return g_state.start(device, timeoutMs, memorySize, worker);
    } catch (const std::exception&) {
        // No thread or no memory for the device: nothing was registered.
        return 0;
    }
}

int NUVstart(int device, int timeoutMs, int memorySize) { return NUVstartex(device, timeoutMs, memorySize, 1); }

int NUVstop(void) {
    g_state.stop();
    return 0;
}

int NUVselectdevice(int device) { return g_state.select(device); }

// Returns 1 even when no text was pending; bit 'E' tells whether there is one. Taking the text is
// also what lets step go on to queued commands.
int NUVgeterr(char* text, int size) {
    nuv::Device* d = g_state.current();
    if (!d || !text || size <= 0)
        return 0;
    d->dev().takeError(text, static_cast<std::size_t>(size));
    return 1;
}

int NUVsendcmd(int code) {
    nuv::Device* d = g_state.current();
    return d && d->sendCmd(static_cast<std::uint32_t>(code)) ? 1 : 0;
}

int NUVsend32(int word) {
    nuv::Device* d = g_state.current();
    return d && d->send(static_cast<std::uint32_t>(word)) ? 1 : 0;
}

int NUVsendFlt(float value) {
    std::uint32_t w;
    std::memcpy(&w, &value, 4);
    return NUVsend32(static_cast<int>(w));
}

// A result of 0 can be a received zero or a failed receive; the two look alike to the caller.
int NUVrec32(void) {
    nuv::Device* d = g_state.current();
    std::uint32_t w = 0;
    if (!d || !d->receive(w))
        return 0;
    return static_cast<int>(w);
}

float NUVrecFlt(void) {
    const auto w = static_cast<std::uint32_t>(NUVrec32());
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

int NUVsenddata(const void* source, unsigned int address, int count) {
    nuv::Device* d = g_state.current();
    // The const_cast is sound because transfer only reads from host when toDevice is true.
    return d && nuv::transfer(d, address, count, const_cast<void*>(source), true) ? 1 : 0;
}

int NUVreceivedata(void* destination, unsigned int address, int count) {
    nuv::Device* d = g_state.current();
    // A count of 0 fails here without setting an error, whereas NUVsenddata passes it on to
    // transfer.
    if (!d || count == 0)
        return 0;
    return nuv::transfer(d, address, count, destination, false) ? 1 : 0;
}

int NUVreadbit(int letter) {
    nuv::Device* d = g_state.current();
    if (!d)
        return 0;
    // 'R' says that the last code has been taken, not that its command has finished: step empties
    // the port before it executes. 'R' and 'E' are computed and match in upper case only.
    if (letter == 'R')
        return d->commandPortEmpty() ? 1 : 0;
    if (letter == 'E')
        return d->dev().hasError() ? 1 : 0;
    const std::atomic<int>* b = d->bit(letter);
    return b && b->load() != 0 ? 1 : 0;
}

int NUVsetbit(int letter, int milliseconds) {
    nuv::Device* d = g_state.current();
    return d && d->setBit(letter, milliseconds) ? 1 : 0;
}

// Stores without a compare, so unlike NUVsetbit it can lower a bit that another user holds. The
// result is 0 in every case.
int NUVforcebit(int letter, int flag) {
    nuv::Device* d = g_state.current();
    if (d)
        if (std::atomic<int>* b = d->bit(letter))
            b->store(flag != 0 ? 1 : 0);
    return 0;
}

// Drives the current device when there is no worker. Argument words must be queued before this
// call: ports do not wait in that mode, so a missing one is an immediate communication error.
int NUVprocesscmd(void) {
    if (g_state.workerRuns())
        return 0;
    nuv::Device* d = g_state.current();
    return d && d->step() ? 1 : 0;
}

/*
 * Routes driver calls to an installed backend or, without one, to the simulated racks. Opening a
 * name yields the rack number as the handle, and each control call looks that rack's port up again
 * in the simulator, so no state is kept per handle and closing has nothing to release.
 */
#include "vld/usb.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "vld/sim/simulator.h"

namespace vld::usb {

Driver::~Driver() = default;

namespace {

constexpr std::string_view kPrefix = "\\\\.\\jUSB-";

// Handles are the rack numbers: rack n is named by the character '0' + n - 1.
class SimulatedDriver final : public Driver {
public:
    Handle open(std::string_view path, int* error) override {
        if (path.size() != kPrefix.size() + 1 || path.substr(0, kPrefix.size()) != kPrefix) {
            if (error)
                *error = ENOENT;
            return kInvalidHandle;
        }
        // One character carries the rack: '0' gives 1, '9' gives 10 and ':', which follows '9' in
        // ASCII, gives 11.
        int rack = path.back() - '0' + 1;
        if (rack < 1 || rack > 63 || !sim::instance().usbPort(rack) || !sim::instance().rack(rack)) {
            if (error)
                *error = ENOENT;
            return kInvalidHandle;
        }
        return rack;
    }

    void close(Handle) override {}

    bool control(Handle h, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* moved) override {
        // Cleared before anything can fail, so a refused call reports no bytes.
        if (moved)
            *moved = 0;
        sim::UsbPort* port = h > 0 && h < 64 ? sim::instance().usbPort(static_cast<int>(h)) : nullptr;
        if (!port)
            return false;
        // Stays -1 when the input is missing or shorter than 4 bytes; the port is then asked for
        // pipe -1.
        int pipe = -1;
        if (in && inSize >= 4)
            std::memcpy(&pipe, in, 4);
        auto* bytes = static_cast<std::uint8_t*>(out);
        int n = 0;
        switch (code) {
        case kGetDeviceDescriptor: {
            auto d = port->descriptor();
            // A short buffer gets the first part of the descriptor, and the call still succeeds
            // with the shortened count.
            n = static_cast<int>(std::min<std::size_t>(d.size(), outSize));
            if (n)
                std::memcpy(out, d.data(), static_cast<std::size_t>(n));
            break;
        }
        case kGetFrameNumber: {
            if (outSize < 4)
                return false;
            std::uint32_t f = port->frameNumber();
            std::memcpy(out, &f, 4);
            n = 4;
            break;
        }
        case kBulkWrite:
            // The data to send also comes in through the output buffer, which is only read here.
            n = port->bulkWrite(pipe, std::span<const std::uint8_t>(bytes, outSize));
            break;
        case kBulkRead:
            n = port->bulkRead(pipe, std::span<std::uint8_t>(bytes, outSize));
            break;
        // Reset and abort return directly, so *moved stays 0 even when they succeed.
        case kResetPipe: return port->resetPipe(pipe);
        case kAbortPipe: return port->abortPipe(pipe);
        default: return false;
        }
        // A negative count from the port means failure, while 0 is a successful transfer of
        // nothing.
        if (n < 0)
            return false;
        if (moved)
            *moved = static_cast<std::uint32_t>(n);
        return true;
    }

    // A simulated device queues its answer while its packet is written.
    bool answersWithinWrite() const override { return true; }
};

// Null stands for the simulated driver, which is built on first use.
std::atomic<Driver*> g_driver{nullptr};

}  // namespace

Driver& simulatedDriver() {
    static SimulatedDriver d;
    return d;
}

Driver& driver() {
    Driver* d = g_driver.load(std::memory_order_acquire);
    return d ? *d : simulatedDriver();
}

void setDriver(Driver* d) { g_driver.store(d, std::memory_order_release); }

}  // namespace vld::usb

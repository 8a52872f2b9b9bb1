// Command codes, argument words and steps in any order against one device: whatever a client
// sends, the device must stay within its memory and refuse what it cannot do.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Device.h"

namespace {

// A numbered buffer takes up to 2 GB, and any argument word (a float's bits included) may land
// in its size: one such buffer costs more than thousands of other inputs. The four commands
// that make one therefore run here with a bounded size, still past what the small stack below
// holds, so that a bounded run explores; the device's own limits are those of the library.
constexpr std::uint32_t kMaxAsked = 1 << 16;

bool allotBounded(nuv::Device& device, std::uint32_t code, std::uint32_t w) {
    nuv::Dev& d = device.dev();
    const auto bytes = static_cast<std::int32_t>((w >> 8) % (kMaxAsked + 1)) - 8;  // a few negative
    const auto num = static_cast<std::int32_t>(w & 0xFF) * 2 - 4;                   // 1..499 and beyond
    switch (code) {
    case 16: d.allot(num, bytes, nuv::Kind::Float); return true;
    case 22: d.allot(num, bytes, nuv::Kind::Int16); return true;
    case 38: d.allotAny(bytes, nuv::Kind::Int16); return true;
    case 39: d.allotAny(bytes, nuv::Kind::Float); return true;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::atomic<bool> noWait{true};
    nuv::Device device(noWait);
    // A small memory keeps the filters and transforms quick.
    device.init(1000, 4096);
    char text[64];
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        std::uint32_t w;
        std::memcpy(&w, data + at + 1, 4);
        switch (data[at] % 6) {
        case 0:
            if (!allotBounded(device, w % 256, w >> 8))
                device.sendCmd(w % 256);
            break;
        case 1: device.send(w); break;
        case 2: device.send(w % 64); break;
        case 3: {
            const float f = static_cast<float>(static_cast<std::int16_t>(w)) / 16.0f;
            std::memcpy(&w, &f, 4);
            device.send(w);
            break;
        }
        case 4: device.step(); break;
        case 5: {
            std::uint32_t r;
            while (device.receive(r)) {
                // A replied address must be one the host can use.
                (void)device.dev().resolve(r, 2);
            }
            device.dev().takeError(text, sizeof text);
            break;
        }
        }
    }
    return 0;
}

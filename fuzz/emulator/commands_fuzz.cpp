// Command codes, argument words and steps in any order against one device: whatever a client
// sends, the device must stay within its memory and refuse what it cannot do.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Device.h"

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
        case 0: device.sendCmd(w % 256); break;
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

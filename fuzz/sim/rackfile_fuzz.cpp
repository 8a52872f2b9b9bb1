// The rack file reader with arbitrary bytes: it must refuse or accept, never crash, and every
// rack set it accepts must build a simulator.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vld/sim/simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto cfg = vld::sim::parseConfig(text)) {
        vld::sim::Simulator sim(*cfg);
        for (const auto& r : cfg->racks)
            for (const auto& d : r.devices)
                sim.command(vld::sim::Interface::Usb, r.number, d.position, -1, 131, 0);
    }
    return 0;
}

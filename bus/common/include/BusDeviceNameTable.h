#pragma once
// Model names by bus device identifier, as both interface layers report them: 64 fields of 10
// bytes, each a NUL-terminated text; identifiers without a model read "---".
#include <array>
#include <cstring>

namespace vld::bus {

using BusDeviceName = std::array<char, 10>;

inline const std::array<BusDeviceName, 64>& BusDeviceNameTable() {
    static const std::array<BusDeviceName, 64> table = [] {
        std::array<BusDeviceName, 64> t{};
        static const char* const names[64] = {
            "YD1", "VE4", "GU2", "JB1", "GY1", "IW1", "VN1", "OJ1", "MH1", "VH1",   // 0-9
            "ZB6", "VN2", "MH2", nullptr, "GQ1", "VL1", "NQ1", "EH1", "NX1", "NQ2",  // 10-19
            "EH2", "EH3", "NQ3", "VG1", nullptr, nullptr, "WUO", "NZ4", "FO1", nullptr,  // 20-29
            nullptr, nullptr, "H21", "VE5", "KT1", "KT2", "KY2", "KE16", "KD8", nullptr,  // 30-39
            "KJ1", "KJ2", "KJ?", "KJ?", "KJ?", "KQ5", "KQ6", "KQ7", "KQ8", "KQ9",   // 40-49
            "KW2", "KW3", "KW4", "KW5", "KW6", "KW7",                               // 50-55
        };
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char* n = names[i] ? names[i] : "---";
            std::strncpy(t[i].data(), n, t[i].size() - 1);
        }
        return t;
    }();
    return table;
}

// Copies the model name of an identifier (10 bytes with its NUL) to name.
inline void CopyBusDeviceName(int id, char* name) {
    if (!name)
        return;
    const BusDeviceName& n = BusDeviceNameTable()[static_cast<std::size_t>(id) & 63];
    std::memcpy(name, n.data(), n.size());
}

}  // namespace vld::bus

#pragma once
// Model names by bus device identifier, as both interface layers report them: 64 fields of 10
// bytes, each a NUL-terminated text; identifiers without a model read "---". The same rows name
// the device types: a type code is the bus identifier less 35.
#include <array>
#include <cstring>
#include <string_view>

namespace vld::bus {

using BusDeviceName = std::array<char, 10>;

// The one list of model names, by bus identifier; none where the identifier has no model.
// "KJ?" holds identifiers kept for the KJ range that no model took.
inline constexpr std::array<const char*, 64> kBusDeviceModels = {
    "YD1", "VE4", "GU2", "JB1", "GY1", "IW1", "VN1", "OJ1", "MH1", "VH1",   // 0-9
    "ZB6", "VN2", "MH2", nullptr, "GQ1", "VL1", "NQ1", "EH1", "NX1", "NQ2",  // 10-19
    "EH2", "EH3", "NQ3", "VG1", nullptr, nullptr, "WUO", "NZ4", "FO1", nullptr,  // 20-29
    nullptr, nullptr, "H21", "VE5", "KT1", "KT2", "KY2", "KE16", "KD8", nullptr,  // 30-39
    "KJ1", "KJ2", "KJ?", "KJ?", "KJ?", "KQ5", "KQ6", "KQ7", "KQ8", "KQ9",   // 40-49
    "KW2", "KW3", "KW4", "KW5", "KW6", "KW7",                               // 50-55
};

// The bus identifier of device type 0; a device word's type (bits 16 to 23) plus this is the
// identifier the device answers to on the bus.
inline constexpr int kDeviceTypeBusBase = 35;

inline const std::array<BusDeviceName, 64>& BusDeviceNameTable() {
    static const std::array<BusDeviceName, 64> table = [] {
        std::array<BusDeviceName, 64> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char* n = kBusDeviceModels[i] ? kBusDeviceModels[i] : "---";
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

// The model name of a device type code, or placeholder where the code names no model: a code
// out of range, an identifier without a model, or one of the unused "KJ?" identifiers.
constexpr std::string_view DeviceTypeModelName(int type, std::string_view placeholder = {}) {
    if (type < 0 || type >= static_cast<int>(kBusDeviceModels.size()) - kDeviceTypeBusBase) return placeholder;
    const char* n = kBusDeviceModels[static_cast<std::size_t>(type + kDeviceTypeBusBase)];
    if (!n) return placeholder;
    const std::string_view name(n);
    return name.ends_with('?') ? placeholder : name;
}

}  // namespace vld::bus

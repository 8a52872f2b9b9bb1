// How a loaded circuit's words reach the device, where the circuit compiler's C source must do
// the same: the library's loader and the compiler's C writer both use these.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ktco {

// An integer target's word from a float: halves toward the nearer integer of x -/+ 0.4999
// truncated, in single precision; beyond the 32-bit range saturated, NaN as 0.
inline std::int32_t RoundForTarget(float x) {
    const float r = x < 0.0f ? x - 0.4999f : x + 0.4999f;
    if (std::isnan(r)) return 0;
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// A device configuration word: sent when its top bit is set, to the register in bits 16 to 23,
// the value its low 16 bits.
inline bool ConfigRegister(std::int32_t word, int& reg, int& value) {
    const auto w = static_cast<std::uint32_t>(word);
    reg = static_cast<int>((w >> 16) & 0xFFu);
    value = static_cast<int>(w & 0xFFFFu);
    return (w & 0x80000000u) != 0;
}

}  // namespace ktco

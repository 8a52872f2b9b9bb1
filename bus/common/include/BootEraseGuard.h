#pragma once
// The 16-bit value a processor device's firmware expects with the erase command (jKillCode)
// before it gives up its code and starts as a boot-programming device. The device programmer
// sends it; a device ignores the command with any other value.
#include <cstdint>

inline constexpr std::uint16_t kBootEraseGuard = 0xB0E5;

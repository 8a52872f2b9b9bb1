#pragma once
// Coordinates from files and other programs may lie anywhere in 32 bits: sums and differences
// of them are formed in 64 bits and held at the ends of the 32-bit range.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "vld/diagram/coordrange.h"
#include "vld/wintypes.h"

namespace vld::diagram {

inline LONG Saturate(std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}
inline LONG SatAdd(std::int64_t a, std::int64_t b) { return Saturate(a + b); }
inline LONG SatSub(std::int64_t a, std::int64_t b) { return Saturate(a - b); }
// The middle of two coordinates, rounded towards zero as (a + b) / 2 is.
inline LONG Mid(std::int64_t a, std::int64_t b) { return static_cast<LONG>((a + b) / 2); }
// The factor that takes a side of length now to length wanted; 1 for a side of no length.
inline float SizeFactor(std::int64_t wanted, std::int64_t now) {
    return now != 0 ? static_cast<float>(wanted) / static_cast<float>(now) : 1.0f;
}

}  // namespace vld::diagram

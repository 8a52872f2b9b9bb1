#pragma once
// Values from files and typed text reach integers and floats by saturating; NaN gives 0.
#include <cfloat>
#include <climits>
#include <cmath>

namespace kdmap {

inline int SaturateInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

inline float SaturateFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

}  // namespace kdmap

#pragma once
// Symbols of the system's interfaces are exported under their own names; everything
// else stays hidden (the build uses -fvisibility=hidden).
#define VLD_EXPORT __attribute__((visibility("default")))
#define VLD_EXTERN_C extern "C" VLD_EXPORT

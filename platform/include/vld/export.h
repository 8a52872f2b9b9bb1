#pragma once
// Symbols of the system's interfaces are exported under their own names; everything
// else stays hidden (the build uses -fvisibility=hidden).
#define VLD_EXPORT __attribute__((visibility("default")))
// A C program includes the flat interfaces' headers too: there the functions are C's own.
#ifdef __cplusplus
#define VLD_EXTERN_C extern "C" VLD_EXPORT
#else
#define VLD_EXTERN_C extern VLD_EXPORT
#endif

#pragma once
// The array-processor side of the driver: the device opened on the emulator.
namespace vld::l2drv {

inline constexpr int kArrayProcessorFlag = 0x2000;

// Opens (or reopens) the device without the emulator's worker, so each call runs at once.
int openArrayProcessor(int device, int timeoutMs, int flags);

// Makes text the pending error that getL2err reports next.
void setPendingError(const char* text);

}  // namespace vld::l2drv

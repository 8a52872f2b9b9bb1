#pragma once
// The USB kernel driver of the rack interfaces, as the USB interface layer sees it: a device
// opened by name ("\\.\jUSB-0" for rack 1) and driver control calls on its handle. The calls
// follow the driver's control codes: the pipe number travels as a 4-byte input, the data buffer
// as the output, and the driver reports the bytes it moved.
//
// The process's driver routes to the simulated racks unless another backend is installed.
#include <cstdint>
#include <string_view>

#include "vld/export.h"

namespace vld::usb {

inline constexpr std::uint32_t kGetDeviceDescriptor = 0x222004;
inline constexpr std::uint32_t kBulkWrite = 0x222051;
inline constexpr std::uint32_t kBulkRead = 0x22204E;
inline constexpr std::uint32_t kResetPipe = 0x222035;
inline constexpr std::uint32_t kAbortPipe = 0x22203D;
inline constexpr std::uint32_t kGetFrameNumber = 0x222054;

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

class VLD_EXPORT Driver {
public:
    virtual ~Driver();
    // Opens an existing device for writing; kInvalidHandle with *error set to an errno value.
    virtual Handle open(std::string_view path, int* error) = 0;
    virtual void close(Handle h) = 0;
    // One control call: false when the call fails; *moved gets the bytes transferred.
    virtual bool control(Handle h, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                         std::uint32_t outSize, std::uint32_t* moved) = 0;
    // True when a device's answer is waiting on its read pipe once the write of its command has
    // returned, so a caller need not give the device time to answer before reading. A rack's
    // interface needs that time; the simulated racks answer within the write.
    virtual bool answersWithinWrite() const { return false; }
};

// The process's driver; the simulated racks unless setDriver installed another.
VLD_EXPORT Driver& driver();
// nullptr restores the simulated racks. The object must outlive its installation.
VLD_EXPORT void setDriver(Driver* d);

// The driver over the simulated racks of vld::sim::instance().
VLD_EXPORT Driver& simulatedDriver();

}  // namespace vld::usb

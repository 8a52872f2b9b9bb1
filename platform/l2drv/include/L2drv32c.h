#pragma once
// L2drv32c: the driver library of the older bus. This stand-in answers from the simulated racks.
#include "vld/export.h"

VLD_EXTERN_C int L2init(int a, int b, int c, int d);
VLD_EXTERN_C int YDlock(int timeout, int flags);
VLD_EXTERN_C int YDunlock(int flags);
// Answers in reply[0..3]: byte 1 0x82 marks an error reply (code in bytes 2-3), else bytes 2-3
// hold the 16-bit value, most significant byte first. Bytes the device does not answer keep
// what the caller preset.
VLD_EXTERN_C int YD1jBusCmd(int busDeviceId, int index, int command, int argument, unsigned char* reply,
                            const char* name, int replySize);
VLD_EXTERN_C int YD1device(int busDeviceId, int index);
VLD_EXTERN_C int YD1version(int busDeviceId, int index);
VLD_EXTERN_C int YD1getdevice(int rack, int position, char* name, int* index);
VLD_EXTERN_C int YD1reset(int flags, int rack);
VLD_EXTERN_C int YD1flush(int flags, int rack);

namespace vld::l2drv {
// What YDlock answers (1 unless a test makes the lock unobtainable with 0).
VLD_EXPORT void setLockResult(int result);
}  // namespace vld::l2drv

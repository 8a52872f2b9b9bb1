// Rack, trigger and raw operations, the attenuator and the device programmer.
#include <cstdint>
#include <cstring>

#include "DelayLoad.h"
#include "L2drv32c.h"
#include "client.h"
#include "jDrvc.h"
#include "jUSBflat.h"
#include "optical.h"

using namespace vld::jdrvc;

namespace {

constexpr int kAttenuator = 33;
constexpr int kProgrammer = 32;

// Rack actions report the pending state after the call; a failure of the layer is latched
// first, so the caller sees it.
int RackAction(int layerResult, const char* what) {
    if (layerResult != 0 && Failed(layerResult)) {
        VLDLOG(ERRR, "%s failed with 0x%x", what, static_cast<unsigned>(layerResult));
        SetErr(layerResult & 0xFFFF);
    }
    return SetErr(0);
}

// The USB layer's control writes answer 1 when a rack took fewer bytes than sent.
int UsbControlResult(int result) { return result == 1 ? kFail + kErrUsbComm : result; }

int Trig(int line, int rack, int mode, int delay, const char* name) {
    if (int pending = SetErr(0))
        return pending;
    // Modes 0 pulse, 1 high, 2 low. Another would set line low on the optical loop and be
    // refused by the USB layer; both interfaces now answer it alike.
    if (mode < 0 || mode > 2)
        return RefuseArgument(name);
    switch (Mode()) {
    case kLegacy: return SetErr(kErrNotSupported);
    case kUsb: return RackAction(UsbControlResult(jUSB_Trig(rack, line, mode, delay)), "jUSB_Trig");
    case kOptical: return RackAction(gb::Trig(rack, line, mode, delay), "jGB_Trig");
    default: return SetErr(kErrNoInterface);
    }
}

// dB as the attenuator takes it: tenths, rounded half up in double precision, truncated toward 0.
// False for a value that is not a number, infinite, or whose tenths do not fit the signed 16-bit
// word the attenuator reads back: cast to int, such a value would be undefined and, cut to 16
// bits, some other attenuation.
bool Tenths(float dB, int* tenths) {
    const double t = static_cast<double>(dB) * 10.0 + 0.5;
    if (!(t > -32769.0 && t < 32768.0))
        return false;
    *tenths = static_cast<int>(t);
    return true;
}

int Attenuator(int device, int command, int argument, const char* name) {
    if (!vld::bus::FitsValueWord(argument))
        return RefuseArgument(name);
    return SendBusCommand(kAttenuator, device, command, argument, name, nullptr);
}

// The attenuator's numbered settings: a number outside the set would be another command
// (erase, block transfers, the CS value).
constexpr int kUserValues = 16;
constexpr int kTrims = 5;
constexpr int kEepromBytes = 512;

// Programmer commands 1 and 2: per processor on a multi-processor rack (versions 15 to 19).
int ProgrammerWrite(int device, int command, int value, const char* name) {
    if (!vld::bus::FitsValueWord(value))
        return RefuseArgument(name);
    int address = jBusDeviceAddress(kProgrammer, device);
    if (Failed(address))
        return address;
    int rack = address >> 1;
    // A rack whose version cannot be read is not taken for a multi-processor rack: the command
    // goes once, and a failure of it is latched and explained as any other.
    int version = jBusGetDeviceVersion(0, rack);
    if (version < 15 || version > 19)
        return SendBusCommand(kProgrammer, device, command, value, name, nullptr);
    int mask = jBusGetDevInfo(rack, 0);
    if (mask == 0)
        return -1;
    for (int i = 0; i < 8; ++i) {
        if (!(mask & (1 << i)))
            continue;
        int r = SendDspCommand(kProgrammer, device, i, command, value, name, nullptr, 0, nullptr, 0);
        if (r != 0)
            return r;
    }
    return 0;
}

}  // namespace

int jBusHardwareReset(int rack) {
    if (int pending = SetErr(0))
        return pending;
    switch (Mode()) {
    case kLegacy: YD1reset(0, rack); return SetErr(0);
    case kUsb: return RackAction(jUSB_HardwareReset(rack), "jUSB_HardwareReset");
    case kOptical: return RackAction(gb::HardwareReset(rack), "jGB_HardwareReset");
    default: return SetErr(kErrNoInterface);
    }
}

int jBusFlushIO(int rack) {
    if (int pending = SetErr(0))
        return pending;
    switch (Mode()) {
    case kLegacy: YD1flush(0, rack); return SetErr(0);
    case kUsb: return RackAction(jUSB_Flush(rack), "jUSB_Flush");
    case kOptical: return RackAction(gb::Flush(rack), "jGB_Flush");
    default: return SetErr(kErrNoInterface);
    }
}

int jTrigA(int rack, int mode, int delay) { return Trig(0, rack, mode, delay, "jTrigA"); }
int jTrigB(int rack, int mode, int delay) { return Trig(1, rack, mode, delay, "jTrigB"); }

int jSync(int rackMask) {
    if (int pending = SetErr(0))
        return pending;
    switch (Mode()) {
    case kUsb: return RackAction(UsbControlResult(jUSB_Sync(rackMask)), "jUSB_Sync");
    case kLegacy:
    case kOptical: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

int jBusGetRackStats(int rack, int* a, int* b, int* c) {
    if (!a || !b || !c)
        return SetErr(kErrRange);
    *a = *b = *c = -1;
    switch (Mode()) {
    case kOptical: return gb::GetRackStats(rack, a, b, c);
    case kLegacy:
    case kUsb: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

int jBusSetOptions(int rack, int options) {
    if (!vld::bus::IsRackOrAll(rack) || !vld::bus::FitsValueWord(options))
        return RefuseArgument("jBusSetOptions");
    switch (Mode()) {
    case kOptical: return gb::SetOptions(rack, options);
    case kLegacy:
    case kUsb: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

int jBusSetSampDiv(int rack, int divider) {
    if (!vld::bus::IsRackOrAll(rack) || !vld::bus::FitsValueWord(divider))
        return RefuseArgument("jBusSetSampDiv");
    switch (Mode()) {
    case kOptical: return gb::SetSampDiv(rack, divider);
    case kLegacy:
    case kUsb: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

int jBusGetDevInfo(int rack, int flag) {
    switch (Mode()) {
    case kOptical: return gb::GetDevInfo(rack, flag);
    case kLegacy:
    case kUsb: return 1;
    default: return SetErr(kErrNoInterface);
    }
}

int jBusPickDSP(int busDeviceId, int device, int processor) {
    switch (Mode()) {
    case kOptical:
        return SendDspCommand(busDeviceId, device, processor, 0, 0, nullptr, nullptr, 0, nullptr, 0);
    case kLegacy:
    case kUsb: return 1;
    default: return SetErr(kErrNoInterface);
    }
}

int jRawOut(const char* bytes, int count) {
    switch (Mode()) {
    case kOptical: return gb::RawOut(bytes, count);
    case kLegacy:
    case kUsb: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

int jRawIn(int ignored, int count) {
    switch (Mode()) {
    case kOptical: return gb::RawIn(ignored, count);
    case kLegacy:
    case kUsb: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

int jRawErr(int* status) {
    switch (Mode()) {
    case kOptical: return gb::RawErr(status);
    case kLegacy:
    case kUsb: return SetErr(kErrNotSupported);
    default: return SetErr(kErrNoInterface);
    }
}

// ---- Attenuator

int VE5setatt(int device, float dB) {
    int tenths = 0;
    if (!Tenths(dB, &tenths))
        return RefuseArgument("VE5setatt");
    return Attenuator(device, 1, tenths, "VE5setatt");
}

int VE5getatt(int device, float* dB) {
    if (!dB)
        return RefuseArgument("VE5getatt");
    int reply = 0;
    if (SendBusCommand(kAttenuator, device, 2, 0, "VE5getatt", &reply) != 0)
        return SetErr(0);
    // The reading is a signed 16-bit count of tenths (-3.0 dB arrives as 0xFFE2); one outside
    // 0.1..120 dB is taken again once.
    int tenths = static_cast<std::int16_t>(reply);
    if (tenths <= 0 || tenths > 1200) {
        int r = SendBusCommand(kAttenuator, device, 2, 0, "VE5getatt", &reply);
        if (r != 0)
            return r;
        tenths = static_cast<std::int16_t>(reply);
    }
    *dB = static_cast<float>(tenths) * 0.1f;
    return 0;
}

int VE5reset(int device) { return Attenuator(device, 3, 0, "VE5reset"); }
int VE5beginMAC(int device) { return Attenuator(device, 4, 0, "VE5beginMAC"); }
int VE5cmdMAC(int device, int step) { return Attenuator(device, 5, step, "VE5cmdMAC"); }
int VE5endMAC(int device) { return Attenuator(device, 6, 0, "VE5endMAC"); }

int VE5display(int device, const char* text, int position) {
    // The position is the argument's high byte.
    if (!text || position < 0 || position > 0xFF)
        return RefuseArgument("VE5display");
    for (const char* p = text; *p; ++p) {
        int r = Attenuator(device, 7, position << 8 | static_cast<unsigned char>(*p), "VE5display");
        if (r != 0)
            return r;
        if (position++ >= 8)
            break;
    }
    return 0;
}

int VE5setuser(int device, int n, float dB) {
    int tenths = 0;
    if (n < 0 || n >= kUserValues || !Tenths(dB, &tenths))
        return RefuseArgument("VE5setuser");
    return Attenuator(device, 16 + n, tenths, "VE5setuser");
}

int VE5writeEE(int device, int address, int byte) {
    if (address < 0 || address >= kEepromBytes || byte < 0 || byte > 0xFF)
        return RefuseArgument("VE5writeEE");
    int command = address < 256 ? 32 : 33;
    return Attenuator(device, command, (address & 0xFF) << 8 | byte, "VE5writeEE");
}

int VE5settrim(int device, int n, int value) {
    if (n < 0 || n >= kTrims)
        return RefuseArgument("VE5settrim");
    return Attenuator(device, 48 + n, value, "VE5settrim");
}
int VE5setCS(int device, int value) { return Attenuator(device, 53, value, "VE5setCS"); }
int VE5eraseEE(int device, int value) { return Attenuator(device, 64, value, "VE5eraseEE"); }

// ---- Device programmer

int H21Keeaddr(int device, int address) { return ProgrammerWrite(device, 1, address, "H21Keeaddr"); }
int H21Keewrite(int device, int word) { return ProgrammerWrite(device, 2, word, "H21Keewrite"); }
int H21Kjumpz(int device) { return SendBusCommand(kProgrammer, device, 3, 0, "H21Kjumpz", nullptr); }

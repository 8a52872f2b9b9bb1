// Interface choice, the command senders, block dispatch, addressing and the pending error.
#include <cstdio>
#include <cstring>
#include <string>

#include "DelayLoad.h"
#include "L2drv32c.h"
#include "client.h"
#include "jDrvc.h"
#include "jUSBflat.h"
#include "optical.h"
#include "vld/clock.h"
#include "vld/crt_rand.h"

// The signal engine and the bus client both export these arrays, and a process holding both
// uses the first one loaded: the sanitizer must not mark the bytes after the other library's
// size as its own, which would fall on whatever follows the first one's copy.
#if defined(__clang__)
#define VLD_SHARED_ARRAY __attribute__((no_sanitize("address")))
#else
#define VLD_SHARED_ARRAY
#endif
// Carries device operations to the bus layer that jStart selected and turns the layers' different
// reply formats into one result convention: 0 or a value on success, bit 30 plus a 16-bit code on
// failure. A command marks 0x1004 as pending, calls the layer and judges the reply, which clears
// the mark or replaces it with the device's own code. A pending failure makes the command senders
// answer with it and send nothing until getJ3err_s or jStart clears it. Block transfers have no
// status bytes to judge and latch the layer's code instead. jStart has to come first, since mode 0
// selects no layer.
VLD_SHARED_ARRAY int ADC[256], COEF[256], DAC[256], DELin[256], DELout[256], DSPid[256], DSPin[256], DSPinL[256],
    DSPinR[256], DSPout[256], DSPoutL[256], DSPoutR[256], IB[256], IREG[256], OB[256], TAP[256], v[256];

namespace vld::jdrvc {

namespace {

// Process-wide state; callers serialise their device work, so no lock guards it.
int g_mode = 0;
// Kept from jStart because the legacy interface opens nothing there: SendBusCommand hands it to
// YDlock on every legacy command.
int g_startArgument = 0;
// The 16-bit code of the pending failure without bit 30, 0 when there is none. During a layer call
// it holds 0x1004 as a placeholder, so a call that fails without a reply still leaves an error
// behind.
int g_pending = 0;
const char* g_callName = "";       // never null, so a pending error always formats
char g_interfaceText[256] = "";    // the optical layer's text for 0x1208
char g_legacyDetail[256] = "";     // appended to 0x1007; nothing fills it here

constexpr int kReplyBytes = 200;
// Equal to the marker of an error reply, so a buffer the layer never wrote to reads as a failure
// and not as a successful reply of 0.
constexpr unsigned char kPreset = 0x82;

// Aligned to four bytes because the layers take the buffer as int*, while the judging code reads
// it byte by byte.
struct alignas(4) ReplyBuffer {
    unsigned char bytes[kReplyBytes];
    explicit ReplyBuffer(unsigned char fill) { std::memset(bytes, fill, sizeof bytes); }
    int* words() { return reinterpret_cast<int*>(bytes); }
};

// The first failure wins: with nothing pending, 0x40001101 is stored as 0x1101 and returned as
// 0x40001101; a following 0x1002 changes nothing and also returns 0x40001101. Callers therefore
// see the cause and not its consequences.
int Latch(int code) {
    if (g_pending == 0)
        g_pending = code & 0xFFFF;
    return kFail + g_pending;
}

// A layer call failed while 0x1004 stands in the latch: keep it there, log the layer's own
// word, and hand a failure up. A non-zero word without bit 30 is no success either.
int LayerFailure(int result, const char* layerCall) {
    // The caller gets the layer's word while the latch keeps 0x1004, so the two can differ: a
    // layer result of 5 returns 0x40001101 here, but the next command answers 0x40001004.
    VLDLOG(ERRR, "%s failed with 0x%x in %s", layerCall, static_cast<unsigned>(result), g_callName);
    return Failed(result) ? result : kFail + kErrUsbComm;
}

// USB and older-bus convention: byte 1 0x82 is an error reply with its code in bytes 2-3.
int JudgeUsbReply(const ReplyBuffer& r, int* reply) {
    if (r.bytes[1] == kPreset) {
        // The code is big-endian here: bytes 0x10 0x02 give 0x1002. An untouched buffer gives
        // 0x8282, which this convention keeps as it is, whereas the optical one turns it into
        // 0x1010.
        g_pending = r.bytes[2] << 8 | r.bytes[3];
        return kFail + g_pending;
    }
    // The reply arrived and is good, so the 0x1004 placeholder set before the layer call has to
    // go; otherwise the next command would be refused.
    g_pending = 0;
    if (reply)
        *reply = r.bytes[2] << 8 | r.bytes[3];
    return 0;
}

// Optical convention: byte 2 0x82 is an error reply with its code in bytes 0-1, little-endian.
int OpticalErrorCode(const ReplyBuffer& r) {
    // The low byte comes first, opposite to the USB order: bytes 0x01 0x10 give 0x1001. Two preset
    // bytes mean that nothing was written, hence the code for a silent processor.
    int code = r.bytes[1] << 8 | r.bytes[0];
    return code == 0x8282 ? kErrDspSilent : code;
}

}  // namespace

int Mode() { return g_mode; }

const char* BusErrorText(int code) {
    // Accepts a full result as well as a bare code: 0x40001002 is looked up as 0x1002.
    code &= 0xFFFF;
    switch (code) {
    case 0x1001: return "Unknown command code received.";
    case 0x1002: return "One or more arguments out of range.";
    case 0x1003: return "Unable to get lock on YBUS.";
    case 0x1004: return "Unknown error generated.";
    case 0x1005: return "YBUS communication error.";
    case 0x1006: return "No jBus interface initialized.";
    case 0x1007: return "YBUS Generated Error...";
    case 0x1008: return "Active device access is currently unavailable";
    case 0x1009: return "This function not available with passive access";
    case 0x100A: return "Memory allocation failure";
    case 0x100B: return "Needed information could not be read from device";
    case 0x100C: return "Error detected in device driver code.  Contact VLD";
    case 0x100D: return "Specified memory area not valid";
    case 0x1010: return "Selected DSP is not responding";
    case 0x1100: return "Device specified not found on USB bus.";
    case 0x1101: return "jUSB Interface communications error.";
    case 0x1102: return "Device not responding on USB bus.";
    case 0x1103: return "Unable to Start jUSB Interface.";
    case 0x1104: return "Unable to access device on jUSB.";
    case 0x1200: return "Illegal jGBit device specified.";
    case 0x1201: return "jGBit communications failure.";
    case 0x1202: return "Device not responding (timeout) on jGB bus.";
    case 0x1204: return "Unable to access device on GB bus.";
    case 0x1208:
        // The text lives in a static buffer, so the returned pointer holds this message only until
        // the next lookup of 0x1208. The last byte is forced to zero because the layer fills the
        // buffer without being told its size.
        if (gb::GetErrorString(g_interfaceText) != 0) {
            g_interfaceText[sizeof g_interfaceText - 1] = '\0';
            return g_interfaceText;
        }
        return "Unspecified error registered.";
    case 0x1500: return "Call not supported on active interface";
    default: return code >= 0x2000 ? "Unknown command code received." : "Unspecified error registered.";
    }
}

int RefuseArgument(const char* name) {
    if (g_pending)
        return kFail + g_pending;
    // Set only once no older failure is pending, so that getJ3err_s goes on naming the call that
    // failed first.
    g_callName = name;
    VLDLOG(ERRR, "%s: argument out of range, nothing sent", name);
    return Latch(kErrRange);
}

// Returns 0 on success and writes *reply only then. The argument goes to the layer unchecked, so
// callers that take it from outside test its range first. The low byte of the device word is the
// index on the bus.
int SendBusCommand(int id, int device, int command, int argument, const char* name, int* reply) {
    if (g_pending)
        return kFail + g_pending;
    ReplyBuffer r(kPreset);
    g_callName = name;
    const int index = device & 0xFF;
    switch (g_mode) {
    case kLegacy: {
        // A return of 0 means that the lock was not obtained. Nothing has been sent at that point,
        // so there is nothing to unlock.
        if (YDlock(g_startArgument, 0) == 0) {
            g_pending = kErrLock;
            return kFail + kErrLock;
        }
        g_pending = kErrInLayer;
        YD1jBusCmd(id, index, command, argument, r.bytes, name, 4);
        // The reply is already in the local buffer, so the lock is released before judging it and
        // an error reply cannot leave it held.
        YDunlock(0);
        return JudgeUsbReply(r, reply);
    }
    case kUsb: {
        // Replaced by JudgeUsbReply once there is a reply, and left standing by LayerFailure when
        // there is none.
        g_pending = kErrInLayer;
        int result = jUSB_Cmd(id, index, command, argument, r.words());
        if (result != 0)
            return LayerFailure(result, "jUSB_Cmd");
        return JudgeUsbReply(r, reply);
    }
    case kOptical: {
        g_pending = kErrInLayer;
        for (int attempt = 1;; ++attempt) {
            // Refilled for each attempt, since the previous error reply would otherwise still be
            // there if the layer wrote nothing this time.
            std::memset(r.bytes, kPreset, sizeof r.bytes);
            int result = gb::Cmd(id, index, command, argument, r.words());
            if (result != 0)
                return LayerFailure(result, "jGB_Cmd");
            if (r.bytes[2] != kPreset) {
                g_pending = 0;
                if (reply)
                    *reply = r.bytes[1] << 8 | r.bytes[0];
                return 0;
            }
            g_pending = OpticalErrorCode(r);
            // Only 0x1001 is worth another try, and the command goes out three times at most; any
            // other code is returned at once and stays pending.
            if (g_pending != 0x1001 || attempt == 3)
                return kFail + g_pending;
            for (int i = 0; i < 3; ++i)
                vld::time::sleeper().yield();
        }
    }
    default:
        g_pending = kErrNoInterface;
        return kFail + kErrNoInterface;
    }
}

int SendDspCommand(int id, int device, int processor, int command, int argument, const char* name,
                   const int* wordsOut, int countOut, int* wordsIn, int countIn) {
    if (g_pending)
        return kFail + g_pending;
    if (name)
        g_callName = name;
    // Addressing one processor exists only on the optical interface; every other mode, including 0
    // before jStart, latches 0x100C.
    if (g_mode != kOptical) {
        g_pending = kErrDriver;
        return kFail + kErrDriver;
    }
    g_pending = kErrInLayer;
    // Preset as for plain commands: a processor the layer sent nothing to leaves the 0x82 bytes,
    // which read as a processor that does not respond.
    ReplyBuffer r(kPreset);
    // Unlike SendBusCommand this sends once, without a retry, and hands back no 16-bit reply: data
    // returns only through wordsIn, while the reply buffer serves to detect an error.
    int result = gb::CmdKW(id, device & 0xFF, processor, command, argument, r.words(), wordsOut, countOut,
                           wordsIn, countIn);
    if (result != 0)
        return LayerFailure(result, "jGB_CmdKW");
    // Command 0 only selects the processor: nothing goes on the bus and nothing answers.
    if (command != 0 && r.bytes[2] == kPreset) {
        g_pending = OpticalErrorCode(r);
        return kFail + g_pending;
    }
    g_pending = 0;
    return 0;
}

// Only the USB mode has this command form. Legacy and optical latch 0x1500, so callers ask
// IsExtendedUsbDevice first.
int SendExtendedCommand(int id, int device, int command, int argument, const char* name, int* reply,
                        const int* wordOut, int* wordIn) {
    if (g_pending)
        return kFail + g_pending;
    g_callName = name;
    switch (g_mode) {
    case kLegacy:
    case kOptical: return SetErr(kErrNotSupported);
    case kUsb: {
        g_pending = kErrInLayer;
        ReplyBuffer r(kPreset);
        int result = jUSB_CmdEx(id, device & 0xFF, command, argument, r.words(), wordOut, wordIn);
        if (result != 0)
            return LayerFailure(result, "jUSB_CmdEx");
        return JudgeUsbReply(r, reply);
    }
    default:
        g_pending = kErrNoInterface;
        return kFail + kErrNoInterface;
    }
}

namespace {

// A block transfer's layer word: bit 30 is a failure, which stays pending like any other.
int BlockResult(int result) {
    if (result == 0)
        return 0;
    // A non-zero word without bit 30, such as 3, is turned into 0x40001101 so that it cannot pass
    // for success.
    if (!Failed(result))
        result = kFail + kErrUsbComm;
    VLDLOG(ERRR, "block transfer failed with 0x%x", static_cast<unsigned>(result));
    // The layer's own code is latched here, whereas a failed command leaves 0x1004 pending.
    return SetErr(result & 0xFFFF);
}

}  // namespace

// Does not look at the pending error itself. MemoryTransfer arrives here only after its commands
// have succeeded, which leaves the latch empty.
int ReadDeviceBlock(int id, int device, int command, int count, int* buffer) {
    switch (g_mode) {
    case kLegacy: return SetErr(kErrNotSupported);
    case kUsb: return BlockResult(jUSB_SeqRec(id, device & 0xFF, command, count, buffer));
    case kOptical: return BlockResult(gb::SeqRec(id, device & 0xFF, command, count, buffer));
    default: return SetErr(kErrNoInterface);
    }
}

int WriteDeviceBlock(int id, int device, int command, int count, const int* buffer) {
    switch (g_mode) {
    case kLegacy: return SetErr(kErrNotSupported);
    case kUsb: return BlockResult(jUSB_SeqSend(id, device & 0xFF, command, count, buffer));
    case kOptical: return BlockResult(gb::SeqSend(id, device & 0xFF, command, count, buffer));
    default: return SetErr(kErrNoInterface);
    }
}

bool IsExtendedUsbDevice(int id, int device) { return g_mode == kUsb && jUSB_ExDevice(id, device & 0xFF) != 0; }

// A command argument carries 16 bits, so a 32-bit value goes in two: 0x3F800000 is command 10 with
// 0x0000, then command 11 with 0x3F80. If the first fails the second is not sent.
int SendValueWords(int id, int device, std::uint32_t value, const char* name) {
    int r = SendBusCommand(id, device, 10, static_cast<int>(value & 0xFFFF), name, nullptr);
    if (r != 0)
        return r;
    return SendBusCommand(id, device, 11, static_cast<int>(value >> 16), name, nullptr);
}

int ReadValueWords(int id, int device, int* out, const char* name) {
    int low = 0, high = 0;
    int r = SendBusCommand(id, device, 8, 0, name, &low);
    if (r != 0)
        return r;
    r = SendBusCommand(id, device, 9, 0, name, &high);
    if (r != 0)
        return r;
    // Reached only when both halves were read, so *out is never half updated. The halves are
    // joined unsigned because a high half of 0x8000 or more would not fit a signed shift.
    if (out)
        *out = static_cast<int>(static_cast<std::uint32_t>(high) << 16 | static_cast<std::uint32_t>(low));
    return 0;
}

void SeedRandom(unsigned seed) { ProcessRand().Seed(seed); }

int NextRandom() { return ProcessRand().Next(); }

}  // namespace vld::jdrvc

using namespace vld::jdrvc;

// Drops any pending error, which makes it a way to start afresh. For the legacy interface it only
// records the mode and the argument. The mode stays selected even when the layer fails to start.
int jStart(int interfaceCode, int argument) {
    g_mode = interfaceCode;
    g_startArgument = argument;
    g_pending = 0;
    int result = 0;
    if (interfaceCode == kUsb) {
        result = jUSB_Start(argument);
    } else if (interfaceCode == kOptical) {
        result = gb::Start(argument);
        if (Failed(result))
            g_pending = result & 0xFFFF;
    }
    return result;
}

// Returns 0 whatever the layer does, and leaves the mode and the pending error as they were.
int jStop() {
    if (g_mode == kUsb)
        jUSB_Stop();
    else if (g_mode == kOptical)
        gb::Stop();
    return 0;
}

int jGetIntMode() { return g_mode; }

// Reading the error consumes it: the latch is cleared even with a null text or size 0, and
// commands can be sent again. With nothing pending it returns 0 and does not touch the text.
int getJ3err_s(char* text, std::size_t size) {
    if (g_pending == 0)
        return 0;
    const int code = g_pending & 0xFFFF;
    if (text && size > 0) {
        char head[512];
        std::snprintf(head, sizeof head, "jBus Error:\n  Call:  %s\n  jError:  %s\n  Code: 0x%x", g_callName,
                      BusErrorText(code), code);
        std::string s = head;
        if (code == kErrNoCard)
            s += "\n\nNo VLD card detected.\n";
        else if (code == 0x1007)
            s += std::string("{\n") + g_legacyDetail + "\n}\n";
        // Cut to leave room for the terminator: a size of 16 receives 15 characters and a zero.
        std::size_t n = std::min(s.size(), size - 1);
        std::memcpy(text, s.data(), n);
        text[n] = '\0';
    }
    g_pending = 0;
    return kFail + code;
}

int getJ3err(char* text) {
    // The caller's buffer size is not known here; the longest text fits well within this.
    return getJ3err_s(text, 1024);
}

// Peeks at the pending failure without clearing it, so commands go on being refused afterwards.
int getJ3errcode() { return g_pending ? kFail + g_pending : 0; }

// Code 0 is a question and not an error: it returns the pending failure or 0. Any other code goes
// through Latch, so an older failure answers in its place.
int SetErr(int code) {
    if (code == 0)
        return g_pending ? kFail + g_pending : 0;
    return Latch(code);
}

// Asks the layer directly, with no reply to judge; a failure word from the layer is returned as it
// is and not latched here.
int jBusDeviceAddress(int busDeviceId, int device) {
    if (g_pending)
        return kFail + g_pending;
    const int index = device & 0xFF;
    switch (g_mode) {
    case kLegacy: return YD1device(busDeviceId, index);
    case kUsb: return jUSB_GetDeviceAddress(busDeviceId, index);
    case kOptical: return gb::GetDeviceAddress(busDeviceId, index);
    default: return SetErr(kErrNoInterface);
    }
}

int jBusDeviceAt(int rack, int position, char* name, int* index) {
    if (g_pending)
        return kFail + g_pending;
    switch (g_mode) {
    case kLegacy: return YD1getdevice(rack, position, name, index);
    case kUsb: return jUSB_GetDeviceAt(rack, position, name, index);
    case kOptical: return gb::GetDeviceAt(rack, position, name, index);
    default: return SetErr(kErrNoInterface);
    }
}

int jBusGetDeviceVersion(int busDeviceId, int device) {
    if (g_pending)
        return kFail | g_pending;
    const int index = device & 0xFF;
    switch (g_mode) {
    case kLegacy: {
        if (YDlock(100, 0) == 0)
            return SetErr(kErrLock);
        int version = YD1version(busDeviceId, index);
        YDunlock(0);
        return version;
    }
    case kUsb:
    case kOptical: {
        // Identifier 0 stands for the rack itself, whose version comes from the layer; other
        // devices are asked with command 131.
        if (busDeviceId == 0)
            return g_mode == kUsb ? jUSB_GetRackVersion(index) : gb::GetRackVersion(index);
        int version = 0;
        // SetErr(0) returns the latched state and not the sender's word: after a layer failure
        // that is 0x40001004.
        if (SendBusCommand(busDeviceId, device, 131, 0, "jBusGetDeviceVersion", &version) != 0)
            return SetErr(0);
        return version;
    }
    default: return SetErr(kErrNoInterface);
    }
}

int jKillCode(int busDeviceId, int device, int code) {
    // Tested before sending because SendBusCommand passes its argument on unchecked.
    if (!vld::bus::FitsValueWord(code))
        return RefuseArgument("jKillCode");
    return SendBusCommand(busDeviceId, device, 134, code, "jKillCode", nullptr);
}

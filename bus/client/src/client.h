#pragma once
// Inside jDrvc: the senders every device operation goes through, and the words shared by them.
#include <cstdint>

#include "BusArguments.h"

namespace vld::jdrvc {

constexpr int kFail = 0x40000000;

// Interface modes of jStart.
constexpr int kLegacy = 1;
constexpr int kUsb = 4;
constexpr int kOptical = 5;

// Bus error codes this library raises itself.
constexpr int kErrRange = 0x1002;
constexpr int kErrLock = 0x1003;
constexpr int kErrInLayer = 0x1004;
constexpr int kErrNoInterface = 0x1006;
constexpr int kErrAlloc = 0x100A;
constexpr int kErrNoInfo = 0x100B;
constexpr int kErrDriver = 0x100C;
constexpr int kErrMemArea = 0x100D;
constexpr int kErrDspSilent = 0x1010;
constexpr int kErrUsbComm = 0x1101;
constexpr int kErrNoCard = 0x1208;
constexpr int kErrNotSupported = 0x1500;

inline bool Failed(int result) { return (result & kFail) != 0; }
// The bus device identifier of a processor device word: 35 plus its type code.
inline int BusIdOf(int device) { return 35 + ((device >> 16) & 0xFF); }
inline bool IsMultiProcessor(int busDeviceId) { return busDeviceId >= 50; }
inline int ComponentDspOfAddress(int address) {
    return (address & 0x10000000) ? (address >> 16) & 0xF : (address >> 8) & 7;
}
inline int ComponentIndexOfAddress(int address) {
    return (address & 0x10000000) ? address & 0xFFF : address & 0xFF;
}

int Mode();
const char* BusErrorText(int code);
// A caller's argument outside its range: nothing is sent, and 0x1002 is latched under the call's
// name (a failure already pending answers instead, as for every call).
int RefuseArgument(const char* name);

// One command through the active interface; the 16-bit reply goes to *reply when given.
int SendBusCommand(int id, int device, int command, int argument, const char* name, int* reply);
// One command to one processor of a multi-processor device (optical interface only), with
// extra words out and in; processor 8 reaches every processor. A null name keeps the recorded one.
int SendDspCommand(int id, int device, int processor, int command, int argument, const char* name,
                   const int* wordsOut, int countOut, int* wordsIn, int countIn);
// One command with one extra word out and one in (extended USB devices).
int SendExtendedCommand(int id, int device, int command, int argument, const char* name, int* reply,
                        const int* wordOut, int* wordIn);
int ReadDeviceBlock(int id, int device, int command, int count, int* buffer);
int WriteDeviceBlock(int id, int device, int command, int count, const int* buffer);
bool IsExtendedUsbDevice(int id, int device);

// Commands 10 and 11 with the low and high halves of value; commands 8 and 9 into *out.
int SendValueWords(int id, int device, std::uint32_t value, const char* name);
int ReadValueWords(int id, int device, int* out, const char* name);

// The process's random generator: the C runtime's sequence (seed * 214013 + 2531011, bits 16-30).
void SeedRandom(unsigned seed);
int NextRandom();

}  // namespace vld::jdrvc

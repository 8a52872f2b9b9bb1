// Built when no optical layer is part of the build: the interface reports that no card answers.
#include "optical.h"

namespace vld::jdrvc::gb {

namespace {
// Bit 0x40000000 marks the value as a failure; the low 16 bits, 0x1201, are the code that
// RackAction would latch.
constexpr int kNoCard = 0x40001201;
}

int Start(int) { return kNoCard; }
int Stop() { return 0; }
int Cmd(int, int, int, int, int*) { return kNoCard; }
int CmdKW(int, int, int, int, int, int*, const int*, int, int*, int) { return kNoCard; }
int SeqSend(int, int, int, int, const int*) { return kNoCard; }
int SeqRec(int, int, int, int, int*) { return kNoCard; }
int GetDeviceAddress(int, int) { return 0; }
int GetDeviceAt(int, int, char*, int*) { return 0; }
int GetRackVersion(int) { return 0; }
// The three outputs stay unwritten, so a caller of jBusGetRackStats finds the -1 it stored there
// beforehand.
int GetRackStats(int, int*, int*, int*) { return 0; }
int GetDevInfo(int, int) { return 0; }
int SetSampDiv(int, int) { return kNoCard; }
int SetOptions(int, int) { return kNoCard; }
// 0 makes RackAction latch nothing, so resets, flushes and triggers do not leave an error pending.
int HardwareReset(int) { return 0; }
int Flush(int) { return 0; }
int Trig(int, int, int, int) { return 0; }
int GetErrorString(char*) { return 0; }
int RawOut(const char*, int) { return kNoCard; }
int RawIn(int, int) { return kNoCard; }
int RawErr(int*) { return kNoCard; }

}  // namespace vld::jdrvc::gb

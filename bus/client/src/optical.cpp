// The optical gigabit layer, bound lazily like the other layers.
#include "optical.h"

#include "jGBflat.h"

namespace vld::jdrvc::gb {

// Every function here hands its arguments to the jGB_ function of the same name and returns the
// result untouched, with no range check and no latching of an error. Both are left to the callers
// in rack.cpp: jBusSetOptions, for example, checks the rack and the options word before it calls
// SetOptions, and Trig passes its result through RackAction.
int Start(int flags) { return jGB_Start(flags); }
int Stop() { return jGB_Stop(); }
int Cmd(int id, int index, int command, int argument, int* reply) { return jGB_Cmd(id, index, command, argument, reply); }
int CmdKW(int id, int index, int processor, int command, int argument, int* reply, const int* wordsOut, int countOut, int* wordsIn, int countIn) { return jGB_CmdKW(id, index, processor, command, argument, reply, wordsOut, countOut, wordsIn, countIn); }
int SeqSend(int id, int index, int command, int count, const int* words) { return jGB_SeqSend(id, index, command, count, words); }
int SeqRec(int id, int index, int command, int count, int* words) { return jGB_SeqRec(id, index, command, count, words); }
int GetDeviceAddress(int id, int index) { return jGB_GetDeviceAddress(id, index); }
int GetDeviceAt(int rack, int position, char* name, int* index) { return jGB_GetDeviceAt(rack, position, name, index); }
int GetRackVersion(int rack) { return jGB_GetRackVersion(rack); }
int GetRackStats(int rack, int* a, int* b, int* c) { return jGB_GetRackStats(rack, a, b, c); }
int GetDevInfo(int rack, int flag) { return jGB_GetDevInfo(rack, flag); }
int SetSampDiv(int rack, int divider) { return jGB_SetSampDiv(rack, divider); }
int SetOptions(int rack, int options) { return jGB_SetOptions(rack, options); }
int HardwareReset(int rack) { return jGB_HardwareReset(rack); }
int Flush(int rack) { return jGB_Flush(rack); }
// The rack comes before the line here, while the Trig helper in rack.cpp takes the line first.
// Both are int, so the compiler would accept swapped arguments without a word.
int Trig(int rack, int line, int mode, int delay) { return jGB_Trig(rack, line, mode, delay); }
int GetErrorString(char* text) { return jGB_GetErrorString(text); }
int RawOut(const char* bytes, int count) { return jGB_RawOut(bytes, count); }
int RawIn(int ignored, int count) { return jGB_RawIn(ignored, count); }
int RawErr(int* status) { return jGB_RawErr(status); }

}  // namespace vld::jdrvc::gb

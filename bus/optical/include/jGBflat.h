#pragma once
// jGBflat: the optical gigabit interface layer. Every call returns a DriverResult: 0 (or the value
// asked for) on success, 0x40000000 plus an error code on failure.
// Refused with 0x40001002 before anything is sent: a command code outside 0-255; a rack outside
// 0-63 or a value outside -32768..65535 for the sample divider and the options; a trigger line
// other than 0 or 1. A rack outside 1-63 or a position other than 0 or 1 names no device.
#include "vld/export.h"

VLD_EXTERN_C int jGB_Start(int flags);
VLD_EXTERN_C int jGB_Stop();
VLD_EXTERN_C int jGB_Cmd(int id, int index, int command, int value, int* reply);
VLD_EXTERN_C int jGB_CmdKW(int id, int index, int processor, int command, int value, int* reply,
                           const int* wordsOut, int countOut, int* wordsIn, int countIn);
VLD_EXTERN_C int jGB_SeqSend(int id, int index, int command, int count, const int* words);
VLD_EXTERN_C int jGB_SeqRec(int id, int index, int command, int count, int* words);
VLD_EXTERN_C int jGB_GetDeviceAddress(int id, int index);
VLD_EXTERN_C int jGB_GetDeviceAt(int rack, int position, char* name, int* index);
VLD_EXTERN_C int jGB_GetRackVersion(int rack);
VLD_EXTERN_C int jGB_GetRackStats(int rack, int* a, int* b, int* c);
VLD_EXTERN_C int jGB_GetDevInfo(int rack, int flag);
VLD_EXTERN_C int jGB_SetSampDiv(int rack, int divider);
VLD_EXTERN_C int jGB_SetOptions(int rack, int options);
VLD_EXTERN_C int jGB_HardwareReset(int rack);
VLD_EXTERN_C int jGB_Flush(int rack);
// The loop triggers at once: the delay the bus device client passes is not used.
VLD_EXTERN_C int jGB_Trig(int rack, int line, int mode, int delay);
VLD_EXTERN_C int jGB_GetErrorString(char* text);
VLD_EXTERN_C int jGB_RawOut(const char* bytes, int count);
VLD_EXTERN_C int jGB_RawIn(int ignored, int count);
VLD_EXTERN_C int jGB_RawErr(int* status);

#pragma once
// jUSBflat: the USB interface layer to the racks. Every call returns a DriverResult: 0 (or the
// value asked for) on success, 0x40000000 plus an error code on failure.
// Refused with 0x40001002 before anything is sent: a command code outside 0-255, and for
// jUSB_Cmd and jUSB_CmdEx the block codes 0x2A and 0x2F, which only the block calls send; a
// trigger line other than 0 or 1. A transfer that breaks off leaves the device's pipes to be
// emptied before its next transfer, and a start empties every rack's pipes before it probes.
#include "vld/export.h"

VLD_EXTERN_C int jUSB_Start(int flags);
VLD_EXTERN_C int jUSB_Stop();
VLD_EXTERN_C int jUSB_Cmd(int id, int index, int command, int argument, int* reply);
VLD_EXTERN_C int jUSB_CmdEx(int id, int index, int command, int argument, int* reply, const int* wordOut,
                            int* wordIn);
VLD_EXTERN_C int jUSB_SeqSend(int id, int index, int command, int count, const int* words);
VLD_EXTERN_C int jUSB_SeqRec(int id, int index, int command, int count, int* words);
VLD_EXTERN_C int jUSB_ExDevice(int id, int index);
VLD_EXTERN_C int jUSB_GetDeviceAddress(int id, int index);
VLD_EXTERN_C int jUSB_GetDeviceAt(int rack, int position, char* name, int* index);
VLD_EXTERN_C int jUSB_GetRackVersion(int rack);
VLD_EXTERN_C int jUSB_HardwareReset(int rack);
VLD_EXTERN_C int jUSB_Flush(int rack);
VLD_EXTERN_C int jUSB_Trig(int rack, int line, int mode, int delay);
VLD_EXTERN_C int jUSB_Sync(int rackMask);

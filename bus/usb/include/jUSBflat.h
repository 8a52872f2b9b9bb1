#pragma once
// jUSBflat: the USB interface layer to the racks. Every call returns a DriverResult: 0 (or the
// value asked for) on success, 0x40000000 plus an error code on failure.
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

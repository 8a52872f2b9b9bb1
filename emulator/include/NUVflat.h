#pragma once
// Software emulator of the command-driven array-processor card. A client writes command codes
// into a device's command port and argument words into its data-in port, reads reply words
// from its data-out port, moves blocks of 16-bit words to and from the device memory, and
// watches the handshake bits; one queued command runs per NUVprocesscmd call, or continuously
// in the worker thread when the device was started with it.
//
// Device addresses are 32-bit words in the device's own address space (as replied by the push,
// pop, getaddr and damainfo commands); NUVsenddata and NUVreceivedata translate them and refuse
// any range outside the device memory.
#include "vld/export.h"

VLD_EXTERN_C int NUVstartex(int device, int timeoutMs, int memorySize, int worker);
VLD_EXTERN_C int NUVstart(int device, int timeoutMs, int memorySize);
VLD_EXTERN_C int NUVstop(void);
VLD_EXTERN_C int NUVselectdevice(int device);
// Writes the pending error text (at most size - 1 characters, always terminated) and clears it.
VLD_EXTERN_C int NUVgeterr(char* text, int size);
VLD_EXTERN_C int NUVsendcmd(int code);
VLD_EXTERN_C int NUVsend32(int word);
VLD_EXTERN_C int NUVsendFlt(float value);
VLD_EXTERN_C int NUVrec32(void);
VLD_EXTERN_C float NUVrecFlt(void);
// count: 16-bit words.
VLD_EXTERN_C int NUVsenddata(const void* source, unsigned int address, int count);
VLD_EXTERN_C int NUVreceivedata(void* destination, unsigned int address, int count);
VLD_EXTERN_C int NUVreadbit(int letter);
VLD_EXTERN_C int NUVsetbit(int letter, int milliseconds);
VLD_EXTERN_C int NUVforcebit(int letter, int flag);
VLD_EXTERN_C int NUVprocesscmd(void);

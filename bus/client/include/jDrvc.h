#pragma once
// jDrvc: the bus device client. Every operation returns a DriverResult unless said otherwise:
// 0 (or the value asked for) on success, 0x40000000 plus a bus error code on failure; callers
// test bit 30 alone. The first failure stays pending until getJ3err or a new jStart.
// C and C++ programs alike include it.
#include <stddef.h>

#include "vld/export.h"

// ---- Interface, error state, addressing
VLD_EXTERN_C int jStart(int interfaceCode, int argument);
VLD_EXTERN_C int jStop(void);
VLD_EXTERN_C int jGetIntMode(void);
VLD_EXTERN_C int getJ3err(char* text);
// As getJ3err, but writes at most size bytes (always terminated when size > 0).
VLD_EXTERN_C int getJ3err_s(char* text, size_t size);
VLD_EXTERN_C int getJ3errcode(void);
VLD_EXTERN_C int SetErr(int code);
VLD_EXTERN_C int jBusDeviceAddress(int busDeviceId, int device);
VLD_EXTERN_C int jBusDeviceAt(int rack, int position, char* name, int* index);
VLD_EXTERN_C int jBusGetDeviceVersion(int busDeviceId, int device);
// The code must fit 16 bits (-32768..65535); another is refused with 0x1002, nothing sent.
VLD_EXTERN_C int jKillCode(int busDeviceId, int device, int code);

// ---- Racks, triggers, raw access
// Refused with 0x1002 before anything is sent: a trigger mode other than 0 (pulse), 1 (high) or
// 2 (low); for the options and the sample divider, a rack outside 0-63 or a value outside
// -32768..65535.
VLD_EXTERN_C int jBusHardwareReset(int rack);
VLD_EXTERN_C int jBusFlushIO(int rack);
VLD_EXTERN_C int jTrigA(int rack, int mode, int delay);
VLD_EXTERN_C int jTrigB(int rack, int mode, int delay);
VLD_EXTERN_C int jSync(int rackMask);
VLD_EXTERN_C int jBusGetRackStats(int rack, int* a, int* b, int* c);
VLD_EXTERN_C int jBusSetOptions(int rack, int options);
VLD_EXTERN_C int jBusSetSampDiv(int rack, int divider);
VLD_EXTERN_C int jBusGetDevInfo(int rack, int flag);
VLD_EXTERN_C int jBusPickDSP(int busDeviceId, int device, int processor);
VLD_EXTERN_C int jRawOut(const char* bytes, int count);
VLD_EXTERN_C int jRawIn(int ignored, int count);
VLD_EXTERN_C int jRawErr(int* status);

// ---- Attenuator (bus device identifier 33)
// An argument outside the ranges below is refused before anything is sent: the call fails with
// 0x1002 ("One or more arguments out of range.") pending under its own name. dB values go as
// tenths of a dB in a signed 16-bit word, so they must be finite with tenths (as sent) within
// -32768..32767, about -3276.9..3276.7 dB;
// NaN and both infinities are refused (a mute computed as -20*log10(0) is +inf: pass the
// attenuator's largest setting instead). User values n are 0-15, trims n 0-4, EEPROM addresses
// 0-511 with bytes 0-255, display positions 0-255; every other value (step, trim, CS, erase)
// must fit 16 bits, -32768..65535.
VLD_EXTERN_C int VE5setatt(int device, float dB);
VLD_EXTERN_C int VE5getatt(int device, float* dB);
VLD_EXTERN_C int VE5reset(int device);
VLD_EXTERN_C int VE5beginMAC(int device);
VLD_EXTERN_C int VE5cmdMAC(int device, int step);
VLD_EXTERN_C int VE5endMAC(int device);
VLD_EXTERN_C int VE5display(int device, const char* text, int position);
VLD_EXTERN_C int VE5setuser(int device, int n, float dB);
VLD_EXTERN_C int VE5writeEE(int device, int address, int byte);
VLD_EXTERN_C int VE5settrim(int device, int n, int value);
VLD_EXTERN_C int VE5setCS(int device, int value);
VLD_EXTERN_C int VE5eraseEE(int device, int value);

// ---- Device programmer (bus device identifier 32)
// Addresses and words must fit 16 bits (-32768..65535); others are refused with 0x1002 as above.
VLD_EXTERN_C int H21Keeaddr(int device, int address);
VLD_EXTERN_C int H21Keewrite(int device, int word);
VLD_EXTERN_C int H21Kjumpz(int device);

// ---- Processor devices
// Refused with 0x1002 before anything is sent: a rate code (on a multi-processor device one whose
// rack divider, 4096 >> code or 4096 << -code, passes 65535), time slice count, trigger number or
// register outside -32768..65535; a frequency that is not above 0 or whose period is not finite;
// a missing value or output pointer. Parameter numbers and calibration addresses are cut to
// their fields (parameter & 0x1F, & 0xF per processor; address & 0xFFFF), as always.
VLD_EXTERN_C int KTXcycuse(int device);
VLD_EXTERN_C int KTXgetSRATE(int device);
VLD_EXTERN_C int KTXgetStatus(int device);
VLD_EXTERN_C float KTXgetSFreq(int device);
VLD_EXTERN_C int KTXsetSRATE(int device, int code);
VLD_EXTERN_C int KTXsetSFREQ(int device, float frequency);
VLD_EXTERN_C int KTXclrchain(int device, int slice);
VLD_EXTERN_C int KTXaltaccess(int device, int on);
VLD_EXTERN_C int KTXrunchain(int device);
VLD_EXTERN_C int KTXhaltchain(int device);
VLD_EXTERN_C int KTXsoftTRG(int device, int trigger);
VLD_EXTERN_C int KTXwriteEE(int device, float value, int address);
VLD_EXTERN_C int KTXloadcals(int device);
VLD_EXTERN_C int KTXsetDevCfg(int device, int reg, int value);
VLD_EXTERN_C int KTXgetDevCfg(int device, int reg, int* out);
VLD_EXTERN_C int KTXsetCmpPar(int device, int component, int parameter, int* value);
VLD_EXTERN_C int KTXsetCmpParF(int device, int component, int parameter, float value);
VLD_EXTERN_C int KTXsetCmpParI(int device, int component, int parameter, int value);
VLD_EXTERN_C int KTXgetCmpPar(int device, int component, int parameter, int* out);
VLD_EXTERN_C int KTXgetCmpParF(int device, int component, int parameter, int* out);
VLD_EXTERN_C int KTXgetCmpParI(int device, int component, int parameter, int* out);
VLD_EXTERN_C int KTXgetSizeDM(int device, int component, int* out);
VLD_EXTERN_C int KTXgetSizePM(int device, int component, int* out);
VLD_EXTERN_C int KTXclrDM(int device, int component);
VLD_EXTERN_C int KTXclrPM(int device, int component);
VLD_EXTERN_C int KTXreadCmpDM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KTXreadCmpPM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KTXwriteCmpDM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KTXwriteCmpPM(int device, int count, int component, int offset, int* buffer);

// ---- Component loading
// params holds count words (0 to 16; null when count is 0). The client reads and writes no word
// of it past count: the words a component takes beyond those given are sent as 0, and words the
// client prepares (memory addresses, lengths) come back only in the caller's own words.
VLD_EXTERN_C int KTXaddCmpDSP(int device, int processor, int flags, int* params, int count, int link, int value);
VLD_EXTERN_C int KTXaddCmpExDSP(int device, int processor, int flags, int* params, int count, int link, int value,
                                int extraMemory, int programMemory);
VLD_EXTERN_C int KTXaddCmp(int device, int flags, int* params, int count, int link, int value);
VLD_EXTERN_C int KTXaddCmpEx(int device, int flags, int* params, int count, int link, int value, int extraMemory,
                             int programMemory);
VLD_EXTERN_C int KTXaddCmpD(int device, int flags, double* values, int link, int value);

// ---- Older names
VLD_EXTERN_C int KT2cycuse(int device);
VLD_EXTERN_C int KT2getSRATE(int device);
VLD_EXTERN_C int KT2setSRATE(int device, int code);
VLD_EXTERN_C int KT2clrchain(int device, int slice);
VLD_EXTERN_C int KT2runchain(int device);
VLD_EXTERN_C int KT2haltchain(int device);
VLD_EXTERN_C int KT2softTRG(int device, int trigger);
VLD_EXTERN_C int KT2setCmpPar(int device, int component, int parameter, int* value);
VLD_EXTERN_C int KT2setCmpParF(int device, int component, int parameter, float value);
VLD_EXTERN_C int KT2setCmpParI(int device, int component, int parameter, int value);
VLD_EXTERN_C int KT2getCmpPar(int device, int component, int parameter, int* out);
VLD_EXTERN_C int KT2getCmpParF(int device, int component, int parameter, int* out);
VLD_EXTERN_C int KT2getCmpParI(int device, int component, int parameter, int* out);
VLD_EXTERN_C int KT2readCmpDM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KT2readCmpPM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KT2writeCmpDM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KT2writeCmpPM(int device, int count, int component, int offset, int* buffer);
VLD_EXTERN_C int KT2getSizeDM(int device, int component, int* out);
VLD_EXTERN_C int KT2getSizePM(int device, int component, int* out);
VLD_EXTERN_C int KT2clrDM(int device, int component);
VLD_EXTERN_C int KT2clrPM(int device, int component);
VLD_EXTERN_C int KT2addCmp(int device, int flags, int* params, int count, int link, int value);
VLD_EXTERN_C int KT2addCmpEx(int device, int flags, int* params, int count, int link, int value, int extraMemory,
                             int programMemory);
VLD_EXTERN_C int KT2addCmpD(int device, int flags, double* values, int link, int value);

// ---- Data arrays kept for programs that link them; nothing here reads or writes them.
VLD_EXTERN_C int ADC[256];
VLD_EXTERN_C int COEF[256];
VLD_EXTERN_C int DAC[256];
VLD_EXTERN_C int DELin[256];
VLD_EXTERN_C int DELout[256];
VLD_EXTERN_C int DSPid[256];
VLD_EXTERN_C int DSPin[256];
VLD_EXTERN_C int DSPinL[256];
VLD_EXTERN_C int DSPinR[256];
VLD_EXTERN_C int DSPout[256];
VLD_EXTERN_C int DSPoutL[256];
VLD_EXTERN_C int DSPoutR[256];
VLD_EXTERN_C int IB[256];
VLD_EXTERN_C int IREG[256];
VLD_EXTERN_C int OB[256];
VLD_EXTERN_C int TAP[256];
VLD_EXTERN_C int v[256];

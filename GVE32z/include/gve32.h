#pragma once
// gve32: the signal generation engine. A host describes a stimulus in a signal record, lets
// the engine compute it on the array processor and plays it. Everything runs on the caller's
// thread and the engine keeps no lock: hosts serialise their calls.
#include "vld/export.h"

#define GV_SIG_SIZE 10736

// The signal record: 10736 bytes, little-endian and packed, written byte for byte as the
// signal file. Hosts address its fields by offset: gve32_record.h gives them.
typedef struct GVSIG {
    unsigned char bytes[GV_SIG_SIZE];
} GVSIG;

#include "gve32_record.h"

// Callbacks (SetCallbackAddr slots 0 to 4). An unset callback counts as declined.
typedef void (*GVErrorFn)(const char* title, const char* detail);                // 0
typedef int (*GVValuePromptFn)(float* result, const char* prompt, const char* unit, float current,
                               float low, float high);                            // 1
typedef int (*GVNamePromptFn)(char* name /* 100 bytes */, const char* prompt);    // 2
typedef float (*GVValueSourceFn)(void* variable, int index);                      // 3
typedef void (*GVVarInitFn)(void* variable, int index);                           // 4
VLD_EXTERN_C void SetCallbackAddr(int slot, void* function);

// ---- record and signal file ----
VLD_EXTERN_C int DoNewSig(GVSIG* sig);
VLD_EXTERN_C int GetNewSeg(GVSIG* sig);
VLD_EXTERN_C void KillSeg(GVSIG* sig, int index);
VLD_EXTERN_C int LoadSig(GVSIG* sig, const char* fileName);
VLD_EXTERN_C int SaveSig(GVSIG* sig, const char* fileName);
VLD_EXTERN_C void GVfix4version(GVSIG* sig);
// Tables of 100-character texts, filled by InitSigStuff.
VLD_EXTERN_C char* GetPrompt(int type, int item);
VLD_EXTERN_C char* GetSrcstr(int kind);
VLD_EXTERN_C void InitSigStuff(void);

// ---- computation ----
// variable: a 612-byte variable record inside a signal record; parameter: a 6-byte parameter
// field; component: a 70-byte component record.
VLD_EXTERN_C void InitSig(GVSIG* sig);
VLD_EXTERN_C void InitVars(GVSIG* sig);
VLD_EXTERN_C int CalcSteps(void* variable);
VLD_EXTERN_C void PullVars(GVSIG* sig);
VLD_EXTERN_C float GetVal(GVSIG* sig, void* parameter, int repeat);
VLD_EXTERN_C float ReadVarVal(GVSIG* sig, void* parameter);
VLD_EXTERN_C int CheckBoundry(GVSIG* sig);
VLD_EXTERN_C void PromptVars1(GVSIG* sig);
VLD_EXTERN_C void PromptVars2(GVSIG* sig);
VLD_EXTERN_C int LoadSched(void* variable);
VLD_EXTERN_C int LoadCSVFile(void* variable);
VLD_EXTERN_C int LoadNorm(GVSIG* sig);
VLD_EXTERN_C int ReadResponse(const char* fileName, float period, int levelBuffer, int phaseBuffer);
// 1 computed, 2 the sequence is finished, 0 error (reported through callback 0).
VLD_EXTERN_C int CalcSig(GVSIG* sig);
VLD_EXTERN_C int CalcSeg(GVSIG* sig, int segment, int repeat);
VLD_EXTERN_C int ChangeSigNpts(GVSIG* sig);
// text: room for GV_FNAME_SIZE characters; 0 when no name could be formed.
#define GV_FNAME_SIZE 128
VLD_EXTERN_C int FormFName(char* text, GVSIG* sig, void* component, int repeat);
VLD_EXTERN_C int GenGate(float* coefficients, int count, float factor, float ramp, float period);
// memory: room for the top vector's points. Copies the top vector there and pops it, and
// answers the stack depth after the pop. It needs two vectors on the stack (the one it pops
// and one below): with one, or none, it answers 0 and writes nothing.
VLD_EXTERN_C int PopSig(float* memory);

// ---- playback through circuits ----
// Up to four devices (the record's device entries) play through compiled circuits; entry 0
// holds the playback tags "sgWave%d", "sgNpts%d", "sgRamNpts%d", "sgStatus%d" and "sgReset".
VLD_EXTERN_C int InitKTs(GVSIG* sig, int report);
VLD_EXTERN_C float GetKTSRate(GVSIG* sig);
VLD_EXTERN_C int GotPlayKT(int n);
VLD_EXTERN_C int LoadPlayKT(int n, float* data, int points);
VLD_EXTERN_C int PlayKTAct(int n);
// The device control object of entry 0 (a CKTco), or null with hardware access off.
VLD_EXTERN_C void* PRP(void);
// Interface code for connecting (1 older bus, 4 USB, 5 optical), clamped to 1..5.
VLD_EXTERN_C int SetInterface(int code);
// Non-zero turns every hardware access off.
VLD_EXTERN_C int SetNoIO(int flag);

// ---- array processor and older modular hardware ----
VLD_EXTERN_C int InitNUV(int device);
VLD_EXTERN_C int UnInitNUV(void);
VLD_EXTERN_C int KillSig(GVSIG* sig);
VLD_EXTERN_C float SetAtten(GVSIG* sig, float baseDb);
// SetMasker and SetZB6 return 0 for success and 1 for an error.
VLD_EXTERN_C int SetMasker(GVSIG* sig, int masker, float baseAttenuation, int mode);
VLD_EXTERN_C int MaskerOff(GVSIG* sig, int masker);
VLD_EXTERN_C int SetZB6(GVSIG* sig, int timer, float duration, float start, float length, float start2,
                        float length2, int repeats, int repeatMode, int resolution);

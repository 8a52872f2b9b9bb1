// Data arrays the library has always exported; nothing reads or writes them.
#include "vld/export.h"

VLD_EXTERN_C int ADC[256], COEF[256], DAC[256], DELin[256], DELout[256], DSPid[256], DSPin[256], DSPinL[256],
    DSPinR[256], DSPout[256], DSPoutL[256], DSPoutR[256], IB[256], IREG[256], OB[256], TAP[256], v[256];
// The signal engine and the bus client both export these arrays, and a process holding both
// uses the first one loaded: the sanitizer must not mark the bytes after the other library's
// size as its own, which would fall on whatever follows the first one's copy.
#if defined(__clang__)
#define VLD_SHARED_ARRAY __attribute__((no_sanitize("address")))
#else
#define VLD_SHARED_ARRAY
#endif
VLD_SHARED_ARRAY int ADC[256], COEF[256], DAC[256], DELin[256], DELout[256], DSPid[256], DSPin[256], DSPinL[256],
    DSPinR[256], DSPout[256], DSPoutL[256], DSPoutR[256], IB[256], IREG[256], OB[256], TAP[256], v[256];

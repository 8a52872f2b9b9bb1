// Data arrays the library has always exported; nothing reads or writes them.
#include "vld/export.h"

VLD_EXTERN_C int ADC[256], COEF[256], DAC[256], DELin[256], DELout[256], DSPid[256], DSPin[256], DSPinL[256],
    DSPinR[256], DSPout[256], DSPoutL[256], DSPoutR[256], IB[256], IREG[256], OB[256], TAP[256], v[256];
int ADC[256], COEF[256], DAC[256], DELin[256], DELout[256], DSPid[256], DSPin[256], DSPinL[256], DSPinR[256],
    DSPout[256], DSPoutL[256], DSPoutR[256], IB[256], IREG[256], OB[256], TAP[256], v[256];

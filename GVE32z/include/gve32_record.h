#pragma once
// The signal record's layout: where each field lies in GVSIG.bytes, the sizes of the repeated
// records, the waveform types of a component and the 6-byte parameter, with small accessors.
// The record is little-endian and packed, so several floats lie at odd offsets: fields are
// copied in and out (the GVget and GVput functions), never cast. A tone, for example:
//
//     GVSIG sig;
//     DoNewSig(&sig);                                       // segment 0 is in use
//     GVputF(sig.bytes + GV_DURATION, 50);                  // ms
//     GVputF(sig.bytes + GV_PERIOD, 20);                    // us
//     ChangeSigNpts(&sig);
//     unsigned char* seg = GVseg(&sig, 0);
//     GVsetLiteral(seg + GV_SEG_DUR, 50);
//     unsigned char* tone = GVcomp(seg, 0);
//     GVputS(tone + GV_COMP_TYPE, GV_TONE);
//     GVsetLiteral(GVparam(tone, 1), -6);                   // level, dB
//     GVsetLiteral(GVparam(tone, 2), 1000);                 // frequency, Hz
#include <stdint.h>
#include <string.h>

#include "gve32.h"

// Header fields: offsets into the record.
enum {
    GV_STEP = 2,            // int16 step counter of a sequence
    GV_FINISHED = 8,        // 1 byte: every variable in stop mode has reached its end
    GV_NAME = 9,            // text, GV_NAME_SIZE bytes: signal name (and the tag it plays into)
    GV_FILE = 39,           // text, GV_FILE_SIZE bytes: the signal file's name
    GV_TRIG_TIME = 134,     // parameter: time of the timing generator's second trigger pulse
    GV_DURATION = 140,      // float: signal duration, ms
    GV_PERIOD = 144,        // float: sample period, us (0: the playback device's)
    GV_NPTS = 148,          // int32: number of points (ChangeSigNpts)
    GV_ATTEN_NO = 156,      // int16: attenuator number
    GV_ATTEN = 158,         // parameter: attenuation, dB
    GV_REF_LEVEL = 164,     // float: reference level, dB
    GV_REF_AMP = 168,       // float: reference amplitude
    GV_SEG_COUNT = 172,     // int16: segments in use
    GV_CHANNEL = 174,       // int16: playback channel of the circuit tags
    GV_VAR_BASE = 176,      // ten variable records
    GV_SEG_BASE = 6296,     // ten segment records
    GV_VERSION = 9736,      // int32: version word
    GV_NORM_ON = 9740,      // int16: normalisation on
    GV_NORM_LEV_BUF = 9742, // int16: run time only
    GV_NORM_PHA_BUF = 9744, // int16: run time only
    GV_NORM_FILE = 9746,    // text, GV_NORM_FILE_SIZE bytes: normalisation (response) file
    GV_MASKER_BASE = 9846,  // two masker records
    GV_RESERVED_10166 = 10166,
    GV_DEV_BASE = 10168,    // four device entries
    GV_PLAY_KT = 10712,     // int16: play through circuits
    GV_NAME_SIZE = 30,
    GV_FILE_SIZE = 95,
    GV_NORM_FILE_SIZE = 100,
    GV_VARS = 10,
    GV_SEGS = 10,
    GV_COMPS = 4,
    GV_MASKERS = 2,
    GV_DEVS = 4
};

// Variable record (GVvar): offsets inside it.
enum {
    GV_VAR_SIZE = 612,
    GV_VAR_NAME = 0, GV_VAR_UNIT = 15, GV_VAR_PROMPT = 20, GV_VAR_KIND = 80, GV_VAR_FILE = 82,
    GV_VAR_COUNT = 182, GV_VAR_PER_VALUE = 184, GV_VAR_MULT = 186, GV_VAR_OFFSET = 188, GV_VAR_END = 190,
    GV_VAR_END_MODE = 191, GV_VAR_LIST = 192, GV_VAR_OP_VAR = 512, GV_VAR_ARITH = 514, GV_VAR_OP_LIT = 516,
    GV_VAR_CSV_TABLE = 520, GV_VAR_CSV_ROW = 524, GV_VAR_CSV_COLS = 528, GV_VAR_INDEX_VAR = 532,
    GV_VAR_INDEX_SCALE = 534, GV_VAR_RESOLUTION = 538, GV_VAR_RES_SETTING = 542, GV_VAR_OP_SOURCE = 586,
    GV_VAR_RESULT = 588, GV_VAR_CURRENT = 592, GV_VAR_START = 596, GV_VAR_LOW = 600, GV_VAR_HIGH = 604,
    GV_VAR_STEP = 608,
    GV_VAR_NAME_SIZE = 15, GV_VAR_UNIT_SIZE = 5, GV_VAR_PROMPT_SIZE = 60, GV_VAR_FILE_SIZE = 100,
    GV_VAR_LIST_SIZE = 80  // floats
};

// Segment record (GVseg): offsets inside it.
enum {
    GV_SEG_SIZE = 344,
    GV_SEG_IN_USE = 0,     // int16
    GV_SEG_NAME = 2,       // text, GV_SEG_NAME_SIZE bytes
    GV_SEG_REPEATS = 12,   // parameter
    GV_SEG_INTERVAL = 18,  // parameter, ms
    GV_SEG_ONCE = 24,      // int16: compute the first repeat only
    GV_SEG_SYNTH = 32,     // int16: 0 time domain, else frequency domain (FFT 512 << (value & 31))
    GV_SEG_OP = 34,        // int16: how the segment joins the signal (0 add)
    GV_SEG_GATE = 36,      // int16: 1 quarter-window, 2 Hann, 3 linear, 4 three-term cosine ramps
    GV_SEG_FFT_SIZE = 38,  // int16
    GV_SEG_GAIN = 40,      // parameter, dB
    GV_SEG_START = 46,     // parameter, ms
    GV_SEG_DUR = 52,       // parameter, ms
    GV_SEG_RAMP = 58,      // parameter, ms
    GV_SEG_COMPS = 64,     // four component records
    GV_SEG_NAME_SIZE = 10
};

// Component record (GVcomp): waveform type, parameters 1 to 6 (GVparam) and a file-name pattern.
enum {
    GV_COMP_SIZE = 70,
    GV_COMP_TYPE = 0,
    GV_COMP_PARAMS = 2,
    GV_COMP_PATTERN = 38,
    GV_COMP_PATTERN_SIZE = 30
};

// Waveform types: 1 to 8 in time-domain segments, 11 to 18 in frequency-domain ones.
enum {
    GV_NOP = 0, GV_TONE = 1, GV_SWEEP = 2, GV_GAUSS = 3, GV_FLAT = 4, GV_CLICK = 5, GV_DC_SHIFT = 6,
    GV_FILE16 = 7, GV_FILE_STAR = 8,
    GV_FD_NOP = 10, GV_FD_TONE = 11, GV_FD_BAND = 12, GV_FD_RANGE = 13, GV_FD_CLICK = 14, GV_FD_HARM = 15,
    GV_FD_DC_SHIFT = 16, GV_FD_FILE16 = 17, GV_FD_FILEF = 18
};

// A parameter: int16 variable number (0 = the literal, 1 to 10 = that variable), then the float.
enum { GV_PARAM_SIZE = 6, GV_PARAM_VAR = 0, GV_PARAM_LITERAL = 2 };

// Device entry (GVdev) and masker record.
enum {
    GV_DEV_SIZE = 136, GV_DEV_RATE = 0, GV_DEV_TYPE = 4, GV_DEV_NUMBER = 6, GV_DEV_FILE = 8, GV_DEV_FILE_SIZE = 128,
    GV_MASKER_SIZE = 160
};

// Variable n, 1 to 10, as parameters number them.
static inline unsigned char* GVvar(GVSIG* sig, int n) { return sig->bytes + GV_VAR_BASE + GV_VAR_SIZE * (n - 1); }
// Segment, masker and device entry by index from 0.
static inline unsigned char* GVseg(GVSIG* sig, int index) { return sig->bytes + GV_SEG_BASE + GV_SEG_SIZE * index; }
static inline unsigned char* GVmasker(GVSIG* sig, int index) {
    return sig->bytes + GV_MASKER_BASE + GV_MASKER_SIZE * index;
}
static inline unsigned char* GVdev(GVSIG* sig, int index) { return sig->bytes + GV_DEV_BASE + GV_DEV_SIZE * index; }
// Component 0 to 3 of a segment, and parameter 1 to 6 of a component.
static inline unsigned char* GVcomp(unsigned char* segment, int index) {
    return segment + GV_SEG_COMPS + GV_COMP_SIZE * index;
}
static inline unsigned char* GVparam(unsigned char* component, int n) {
    return component + GV_COMP_PARAMS + GV_PARAM_SIZE * (n - 1);
}

// Fields copied in and out at any offset (little-endian, as the record and the hosts are).
static inline float GVgetF(const unsigned char* at) { float v; memcpy(&v, at, sizeof v); return v; }
static inline int16_t GVgetS(const unsigned char* at) { int16_t v; memcpy(&v, at, sizeof v); return v; }
static inline int32_t GVgetI(const unsigned char* at) { int32_t v; memcpy(&v, at, sizeof v); return v; }
static inline void GVputF(unsigned char* at, float v) { memcpy(at, &v, sizeof v); }
static inline void GVputS(unsigned char* at, int16_t v) { memcpy(at, &v, sizeof v); }
static inline void GVputI(unsigned char* at, int32_t v) { memcpy(at, &v, sizeof v); }

// A parameter set to a literal, or bound to variable n (1 to 10).
static inline void GVsetLiteral(unsigned char* param, float value) {
    GVputS(param + GV_PARAM_VAR, 0);
    GVputF(param + GV_PARAM_LITERAL, value);
}
static inline void GVsetVarRef(unsigned char* param, int n) { GVputS(param + GV_PARAM_VAR, (int16_t)n); }

// A text field of size bytes: text cut to fit, always terminated, the rest zeroed.
static inline void GVputText(unsigned char* field, int size, const char* text) {
    size_t n = strlen(text);
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    memset(field, 0, (size_t)size);
    memcpy(field, text, n);
}

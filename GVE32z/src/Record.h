/*
 * Gives the engine one way to read and write the signal record, a flat block of kSigSize bytes. A
 * caller first gets a pointer to a part with var, seg, comp, masker or dev, then passes it with an
 * offset from off to the get and put helpers. Offsets with the prefixes v, s, c and d count from
 * the start of their own part, while the header's count from the start of the record. Neither the
 * pointer helpers nor the accessors check a range, so callers must keep indexes and offsets within
 * bounds.
 */
#pragma once
// The signal record's layout: named offsets and little-endian accessors. The record is packed,
// so several floats sit at odd offsets: every field is copied in and out, never cast.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "gve32.h"

namespace gve {

inline constexpr int kSigSize = GV_SIG_SIZE;
inline constexpr int kVars = GV_VARS;
inline constexpr int kSegs = GV_SEGS;
inline constexpr int kComps = GV_COMPS;
inline constexpr int kMaxList = GV_VAR_LIST_SIZE;
// DoNewSig and SaveSig stamp this value, and it equals the last threshold in GVfix4version, so a
// current record skips the upgrade steps. A new step needs both raised together. The value must
// stay below 0x80000000, because versions are compared signed and LoadSig refuses negative ones.
inline constexpr std::uint32_t kVersion = 0x70808080u;

// The public layout (gve32_record.h) under the engine's short names.
namespace off {
// header
inline constexpr int kStep = GV_STEP, kFinished = GV_FINISHED, kName = GV_NAME, kFile = GV_FILE,
                     kTrigTime = GV_TRIG_TIME, kDuration = GV_DURATION, kPeriod = GV_PERIOD, kNpts = GV_NPTS,
                     kReserved152 = 152, kAttenNo = GV_ATTEN_NO, kAtten = GV_ATTEN, kRefLevel = GV_REF_LEVEL,
                     kRefAmp = GV_REF_AMP, kSegCount = GV_SEG_COUNT, kChannel = GV_CHANNEL, kVarBase = GV_VAR_BASE,
                     kSegBase = GV_SEG_BASE, kVersion = GV_VERSION, kNormOn = GV_NORM_ON,
                     kNormLevBuf = GV_NORM_LEV_BUF, kNormPhaBuf = GV_NORM_PHA_BUF, kNormFile = GV_NORM_FILE,
                     kMaskerBase = GV_MASKER_BASE, kReserved10166 = GV_RESERVED_10166, kDevBase = GV_DEV_BASE,
                     kPlayKT = GV_PLAY_KT;
inline constexpr int kNameSize = GV_NAME_SIZE, kFileSize = GV_FILE_SIZE, kNormFileSize = GV_NORM_FILE_SIZE;
// variable record
inline constexpr int kVarSize = GV_VAR_SIZE;
// Add these to a pointer from var(), not to the start of the record.
inline constexpr int vName = GV_VAR_NAME, vUnit = GV_VAR_UNIT, vPrompt = GV_VAR_PROMPT, vKind = GV_VAR_KIND,
                     vFile = GV_VAR_FILE, vCount = GV_VAR_COUNT, vPerValue = GV_VAR_PER_VALUE, vMult = GV_VAR_MULT,
                     vOffset = GV_VAR_OFFSET, vEnd = GV_VAR_END, vEndMode = GV_VAR_END_MODE, vList = GV_VAR_LIST,
                     vOpVar = GV_VAR_OP_VAR, vArith = GV_VAR_ARITH, vOpLit = GV_VAR_OP_LIT,
                     vCsvTable = GV_VAR_CSV_TABLE, vCsvRow = GV_VAR_CSV_ROW, vCsvCols = GV_VAR_CSV_COLS,
                     vIndexVar = GV_VAR_INDEX_VAR, vIndexScale = GV_VAR_INDEX_SCALE,
                     vResolution = GV_VAR_RESOLUTION, vResSetting = GV_VAR_RES_SETTING,
                     vOpSource = GV_VAR_OP_SOURCE, vResult = GV_VAR_RESULT, vCurrent = GV_VAR_CURRENT,
                     vStart = GV_VAR_START, vLow = GV_VAR_LOW, vHigh = GV_VAR_HIGH, vStep = GV_VAR_STEP;
inline constexpr int vNameSize = GV_VAR_NAME_SIZE, vUnitSize = GV_VAR_UNIT_SIZE, vPromptSize = GV_VAR_PROMPT_SIZE,
                     vFileSize = GV_VAR_FILE_SIZE;
// segment record
inline constexpr int kSegSize = GV_SEG_SIZE;
inline constexpr int sInUse = GV_SEG_IN_USE, sName = GV_SEG_NAME, sRepeats = GV_SEG_REPEATS,
                     sInterval = GV_SEG_INTERVAL, sOnce = GV_SEG_ONCE, sSynth = GV_SEG_SYNTH, sOp = GV_SEG_OP,
                     sGate = GV_SEG_GATE, sFftSize = GV_SEG_FFT_SIZE, sGain = GV_SEG_GAIN, sStart = GV_SEG_START,
                     sDur = GV_SEG_DUR, sRamp = GV_SEG_RAMP, sComps = GV_SEG_COMPS;
inline constexpr int sNameSize = GV_SEG_NAME_SIZE;
// component record
inline constexpr int kCompSize = GV_COMP_SIZE;
// Relative to a pointer from comp().
inline constexpr int cType = GV_COMP_TYPE, cParams = GV_COMP_PARAMS, cPattern = GV_COMP_PATTERN;
inline constexpr int cPatternSize = GV_COMP_PATTERN_SIZE;
// device entry
inline constexpr int kDevSize = GV_DEV_SIZE;
inline constexpr int dRate = GV_DEV_RATE, dType = GV_DEV_TYPE, dNumber = GV_DEV_NUMBER, dFile = GV_DEV_FILE;
inline constexpr int dFileSize = GV_DEV_FILE_SIZE;
// masker record
inline constexpr int kMaskerSize = GV_MASKER_SIZE;
}  // namespace off

// Little-endian copies in and out of a byte block.
template <class T>
T get(const unsigned char* p, int at) {
    // memcpy works at odd addresses, where a cast pointer could fault or be undefined. Bytes are
    // taken in the machine's own order, so the file format holds only on little-endian machines.
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
template <class T>
void put(unsigned char* p, int at, T v) {
    std::memcpy(p + at, &v, sizeof v);
}

inline float getF(const unsigned char* p, int at) { return get<float>(p, at); }
// Sign-extended by the return type: stored bytes FF FF read as -1, which is why callers test
// ranges such as n >= 1.
inline std::int16_t getS(const unsigned char* p, int at) { return get<std::int16_t>(p, at); }
inline std::int32_t getI(const unsigned char* p, int at) { return get<std::int32_t>(p, at); }
inline void putF(unsigned char* p, int at, float v) { put(p, at, v); }
// Keeps the low 16 bits only, so 32768 would read back as -32768. Callers limit larger values
// first, as LoadCSVFile does with its row count.
inline void putS(unsigned char* p, int at, int v) { put(p, at, static_cast<std::int16_t>(v)); }
inline void putI(unsigned char* p, int at, std::int32_t v) { put(p, at, v); }

// A text field read only up to its size, whether or not it is terminated.
inline std::string getText(const unsigned char* p, int at, int size) {
    const char* s = reinterpret_cast<const char*>(p + at);
    // strnlen stops at the field's end, so a field filled to its last byte does not run on into
    // the next one.
    return std::string(s, strnlen(s, static_cast<std::size_t>(size)));
}
// Copies bounded and always terminated; the rest of the field is zeroed.
inline void putText(unsigned char* p, int at, int size, std::string_view text) {
    // One byte is kept for the terminator: a field of 10 bytes holds 9 characters and longer text
    // is cut. The size must be at least 1, and the text must not lie inside the field, which is
    // zeroed before the copy.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memset(p + at, 0, static_cast<std::size_t>(size));
    std::memcpy(p + at, text.data(), n);
}

// A parameter: int16 variable number, then the float literal.
inline constexpr int kParamSize = GV_PARAM_SIZE;

// Parameters store variable numbers from 1, so number 3 is var(s, 2).
inline unsigned char* var(GVSIG* s, int v) { return s->bytes + off::kVarBase + off::kVarSize * v; }  // v 0..9
inline unsigned char* seg(GVSIG* s, int i) { return s->bytes + off::kSegBase + off::kSegSize * i; }
// Takes a segment pointer from seg(), not the record.
inline unsigned char* comp(unsigned char* segment, int c) { return segment + off::sComps + off::kCompSize * c; }
inline unsigned char* masker(GVSIG* s, int m) { return s->bytes + off::kMaskerBase + off::kMaskerSize * m; }
inline unsigned char* dev(GVSIG* s, int d) { return s->bytes + off::kDevBase + off::kDevSize * d; }

// Number 0 marks the parameter as a literal, so GetVal returns the float at offset 2 without
// looking at a variable.
inline void setLiteral(unsigned char* param, float v) {
    putS(param, 0, 0);
    putF(param, 2, v);
}

// The index (0..9) of a variable record inside the record, or -1.
inline int varIndex(GVSIG* s, const unsigned char* v) {
    // A pointer before the first variable, past the last one or into the middle of one gives -1.
    const auto d = v - (s->bytes + off::kVarBase);
    if (d < 0 || d % off::kVarSize != 0 || d / off::kVarSize >= kVars)
        return -1;
    return static_cast<int>(d / off::kVarSize);
}

}  // namespace gve

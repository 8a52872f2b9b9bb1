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
inline constexpr int kVars = 10;
inline constexpr int kSegs = 10;
inline constexpr int kComps = 4;
inline constexpr int kMaxList = 80;
inline constexpr std::uint32_t kVersion = 0x70808080u;

namespace off {
// header
inline constexpr int kStep = 2, kFinished = 8, kName = 9, kFile = 39, kTrigTime = 134, kDuration = 140,
                     kPeriod = 144, kNpts = 148, kReserved152 = 152, kAttenNo = 156, kAtten = 158,
                     kRefLevel = 164, kRefAmp = 168, kSegCount = 172, kChannel = 174, kVarBase = 176,
                     kSegBase = 6296, kVersion = 9736, kNormOn = 9740, kNormLevBuf = 9742,
                     kNormPhaBuf = 9744, kNormFile = 9746, kMaskerBase = 9846, kReserved10166 = 10166,
                     kDevBase = 10168, kPlayKT = 10712;
inline constexpr int kNameSize = 30, kFileSize = 95, kNormFileSize = 100;
// variable record
inline constexpr int kVarSize = 612;
inline constexpr int vName = 0, vUnit = 15, vPrompt = 20, vKind = 80, vFile = 82, vCount = 182,
                     vPerValue = 184, vMult = 186, vOffset = 188, vEnd = 190, vEndMode = 191, vList = 192,
                     vOpVar = 512, vArith = 514, vOpLit = 516, vCsvTable = 520, vCsvRow = 524,
                     vCsvCols = 528, vIndexVar = 532, vIndexScale = 534, vResolution = 538,
                     vResSetting = 542, vOpSource = 586, vResult = 588, vCurrent = 592, vStart = 596,
                     vLow = 600, vHigh = 604, vStep = 608;
inline constexpr int vNameSize = 15, vUnitSize = 5, vPromptSize = 60, vFileSize = 100;
// segment record
inline constexpr int kSegSize = 344;
inline constexpr int sInUse = 0, sName = 2, sRepeats = 12, sInterval = 18, sOnce = 24, sSynth = 32, sOp = 34,
                     sGate = 36, sFftSize = 38, sGain = 40, sStart = 46, sDur = 52, sRamp = 58, sComps = 64;
inline constexpr int sNameSize = 10;
// component record
inline constexpr int kCompSize = 70;
inline constexpr int cType = 0, cParams = 2, cPattern = 38;
inline constexpr int cPatternSize = 30;
// device entry
inline constexpr int kDevSize = 136;
inline constexpr int dRate = 0, dType = 4, dNumber = 6, dFile = 8;
inline constexpr int dFileSize = 128;
// masker record
inline constexpr int kMaskerSize = 160;
}  // namespace off

// Little-endian copies in and out of a byte block.
template <class T>
T get(const unsigned char* p, int at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
template <class T>
void put(unsigned char* p, int at, T v) {
    std::memcpy(p + at, &v, sizeof v);
}

inline float getF(const unsigned char* p, int at) { return get<float>(p, at); }
inline std::int16_t getS(const unsigned char* p, int at) { return get<std::int16_t>(p, at); }
inline std::int32_t getI(const unsigned char* p, int at) { return get<std::int32_t>(p, at); }
inline void putF(unsigned char* p, int at, float v) { put(p, at, v); }
inline void putS(unsigned char* p, int at, int v) { put(p, at, static_cast<std::int16_t>(v)); }
inline void putI(unsigned char* p, int at, std::int32_t v) { put(p, at, v); }

// A text field read only up to its size, whether or not it is terminated.
inline std::string getText(const unsigned char* p, int at, int size) {
    const char* s = reinterpret_cast<const char*>(p + at);
    return std::string(s, strnlen(s, static_cast<std::size_t>(size)));
}
// Copies bounded and always terminated; the rest of the field is zeroed.
inline void putText(unsigned char* p, int at, int size, std::string_view text) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memset(p + at, 0, static_cast<std::size_t>(size));
    std::memcpy(p + at, text.data(), n);
}

// A parameter: int16 variable number, then the float literal.
inline constexpr int kParamSize = 6;

inline unsigned char* var(GVSIG* s, int v) { return s->bytes + off::kVarBase + off::kVarSize * v; }  // v 0..9
inline unsigned char* seg(GVSIG* s, int i) { return s->bytes + off::kSegBase + off::kSegSize * i; }
inline unsigned char* comp(unsigned char* segment, int c) { return segment + off::sComps + off::kCompSize * c; }
inline unsigned char* masker(GVSIG* s, int m) { return s->bytes + off::kMaskerBase + off::kMaskerSize * m; }
inline unsigned char* dev(GVSIG* s, int d) { return s->bytes + off::kDevBase + off::kDevSize * d; }

inline void setLiteral(unsigned char* param, float v) {
    putS(param, 0, 0);
    putF(param, 2, v);
}

// The index (0..9) of a variable record inside the record, or -1.
inline int varIndex(GVSIG* s, const unsigned char* v) {
    const auto d = v - (s->bytes + off::kVarBase);
    if (d < 0 || d % off::kVarSize != 0 || d / off::kVarSize >= kVars)
        return -1;
    return static_cast<int>(d / off::kVarSize);
}

}  // namespace gve

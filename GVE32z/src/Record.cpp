// The signal record: defaults, segments, the signal file and the upgrades of older versions.
#include <cstdio>
#include <span>
#include <string>

#include "Engine.h"
#include "vld/replacingfile.h"

namespace gve {
namespace {

// Zeroing first leaves every field not set below at 0. Offsets count from the masker's own start,
// and each setLiteral covers six bytes: at m + 8 the number 0 goes to bytes 8-9 and 10.0 to bytes
// 10-13.
void maskerDefaults(unsigned char* m) {
    std::memset(m, 0, off::kMaskerSize);
    setLiteral(m + 2, 0);
    setLiteral(m + 8, 10.0f);
    putS(m, 18, 1);
    putF(m, 20, 1.0f);
    setLiteral(m + 26, 1000);
    setLiteral(m + 32, -1.0f);
    setLiteral(m + 38, 0);
    setLiteral(m + 50, 1.0f);
    putS(m, 60, 8);
    setLiteral(m + 62, 0);
    setLiteral(m + 68, 1000);
    setLiteral(m + 74, 2000);
    setLiteral(m + 84, 0);
    putS(m, 92, 1);
    setLiteral(m + 94, 1);
    setLiteral(m + 100, 0);
    putS(m, 108, 1);
    for (int at : {110, 116, 122, 128})
        setLiteral(m + at, 1);
    for (int at : {136, 142, 148, 154})
        setLiteral(m + at, 0);
}

void deviceEntriesReset(GVSIG* s) {
    std::memset(s->bytes + off::kDevBase, 0, 4 * off::kDevSize);
    for (int d = 0; d < 4; ++d)
        putF(dev(s, d), off::dRate, -1.0f);
}

}  // namespace
}  // namespace gve

using namespace gve;

// Returns the index of the first segment, which is 0 here because the record was just wiped, or -1
// for a null record.
int DoNewSig(GVSIG* s) {
    if (!s)
        return -1;
    std::memset(s->bytes, 0, kSigSize);
    unsigned char* h = s->bytes;
    putText(h, off::kName, off::kNameSize, "UnNamed");
    putText(h, off::kFile, off::kFileSize, "...");
    // Duration, period and point count agree by the formula InitSig uses: 100 ms * 1000 / 20 us =
    // 5000 points. Change one and the others must follow.
    putF(h, off::kDuration, 100);
    putF(h, off::kPeriod, 20);
    putI(h, off::kNpts, 5000);
    putF(h, off::kReserved152, 1.0f);
    putF(h, off::kRefAmp, 1.0f);
    putS(h, off::kChannel, 1);
    for (int v = 0; v < kVars; ++v) {
        unsigned char* r = var(s, v);
        // The leading dot marks the variable as unused; the loops over variables test only that
        // first character.
        putText(r, off::vName, off::vNameSize, "..........");
        putText(r, off::vPrompt, off::vPromptSize, "Unknown Prompt");
        putS(r, off::vPerValue, 1);
        putS(r, off::vMult, 1);
        putF(r, off::vIndexScale, 1.0f);
        // The limits left at zero would make PullVars clamp each value to 0 and raise the end
        // flag.
        putF(r, off::vLow, -1e10f);
        putF(r, off::vHigh, 1e10f);
    }
    put(h, off::kVersion, kVersion);
    putText(h, off::kNormFile, off::kNormFileSize, "typical.nrm");
    maskerDefaults(masker(s, 0));
    maskerDefaults(masker(s, 1));
    deviceEntriesReset(s);
    return GetNewSeg(s);
}

// Takes the lowest free slot and returns its index, or -1 when all slots are in use.
int GetNewSeg(GVSIG* s) {
    if (!s)
        return -1;
    for (int i = 0; i < kSegs; ++i) {
        unsigned char* g = seg(s, i);
        if (getS(g, off::sInUse) != 0)
            continue;
        // KillSeg only clears the in-use flag, so the slot may still hold the old segment's
        // settings and components.
        std::memset(g, 0, off::kSegSize);
        putS(g, off::sInUse, 1);
        char name[16];
        // Names count from 1 while indexes count from 0: slot 0 becomes "Seg[1]".
        std::snprintf(name, sizeof name, "Seg[%d]", i + 1);
        putText(g, off::sName, off::sNameSize, name);
        setLiteral(g + off::sRepeats, 1);
        setLiteral(g + off::sInterval, 0);
        putS(g, off::sGate, 1);
        putS(g, off::sFftSize, 4096);
        setLiteral(g + off::sGain, 0);
        setLiteral(g + off::sStart, 0);
        setLiteral(g + off::sDur, 20);
        setLiteral(g + off::sRamp, 5);
        putS(s->bytes, off::kSegCount, getS(s->bytes, off::kSegCount) + 1);
        return i;
    }
    return -1;
}

// Frees the slot in place. The other segments keep their indexes, so the used slots may have gaps
// and the segment count can't serve as a loop bound.
void KillSeg(GVSIG* s, int index) {
    if (!s || index < 0 || index >= kSegs)
        return;
    unsigned char* g = seg(s, index);
    if (getS(g, off::sInUse) == 0)
        return;
    putS(g, off::sInUse, 0);
    // The count may come from a loaded file and disagree with the flags, so it is kept from going
    // below zero.
    const int count = getS(s->bytes, off::kSegCount);
    if (count > 0)
        putS(s->bytes, off::kSegCount, count - 1);
}

// Returns 1 when the record was replaced and 0 otherwise. The upgrade runs on the temporary copy,
// so the caller's record changes only once everything has succeeded.
int LoadSig(GVSIG* s, const char* fileName) {
    if (!s || !fileName)
        return 0;
    std::FILE* f = openStored(fileName, "rb");
    if (!f) {
        report("Cannot open file: ", fileName);
        return 0;
    }
    // Read whole into a buffer first: a file of any other size, or one whose version word
    // would be wiped by every upgrade step, leaves the record as it was.
    GVSIG tmp;
    const std::size_t got = std::fread(tmp.bytes, 1, kSigSize, f);
    // Reading one byte past the record tells a longer file from one of the exact size.
    const bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != static_cast<std::size_t>(kSigSize) || longer || getI(tmp.bytes, off::kVersion) < 0) {
        report("Not a signal file: ", fileName);
        return 0;
    }
    GVfix4version(&tmp);
    // Buffer numbers in a file belong to the session that saved it. Zero makes LoadNorm allocate
    // new ones instead of writing to a buffer that now serves something else.
    putS(tmp.bytes, off::kNormLevBuf, 0);
    putS(tmp.bytes, off::kNormPhaBuf, 0);
    putText(tmp.bytes, off::kFile, off::kFileSize, fileName);
    std::memcpy(s->bytes, tmp.bytes, kSigSize);
    return 1;
}

int SaveSig(GVSIG* s, const char* fileName) {
    if (!s || !fileName)
        return 0;
    // Name and version go into the record before the write, so the saved bytes carry them.
    putText(s->bytes, off::kFile, off::kFileSize, fileName);
    // Replaced the one way files are: a failed write leaves the old file whole, and nothing at
    // the new file's name is written through.
    // The system's reason follows the file's name.
    vld::ReplacingFile file(localName(fileName));
    if (!file.Open()) {
        report("Cannot open file: ", std::string(fileName) + "\n" + file.Reason());
        return 0;
    }
    put(s->bytes, off::kVersion, kVersion);
    if (!file.Write(std::span<const unsigned char>(s->bytes, static_cast<std::size_t>(kSigSize))) || !file.Commit()) {
        report("Cannot write file: ", std::string(fileName) + "\n" + file.Reason());
        return 0;
    }
    return 1;
}

// Brings a record of an older version to the current layout. Call it once per loaded record: the
// version field is not raised here but by SaveSig, and a second call would shift the operand
// numbers below again.
void GVfix4version(GVSIG* s) {
    if (!s)
        return;
    unsigned char* h = s->bytes;
    // Compared signed: each step applies below its threshold, so an old record passes
    // through every later step.
    const std::int32_t version = getI(h, off::kVersion);
    if (version < 0x10101010) {
        putI(h, off::kVersion, 0);
        putS(h, off::kNormOn, 0);
        putText(h, off::kNormFile, off::kNormFileSize, "typical.nrm");
        for (int v = 0; v < kVars; ++v)
            std::memset(var(s, v) + off::vUnit, 0, off::vUnitSize);
    }
    if (version < 0x20202020) {
        for (int v = 0; v < kVars; ++v) {
            unsigned char* r = var(s, v);
            putS(r, off::vOpVar, 0);
            putS(r, off::vArith, 0);
            putF(r, off::vOpLit, 0);
            std::memset(r + off::vUnit, 0, off::vUnitSize);
        }
    }
    if (version < 0x30303030) {
        maskerDefaults(masker(s, 0));
        maskerDefaults(masker(s, 1));
        setLiteral(h + off::kTrigTime, 0);
    }
    if (version < 0x40404040) {
        for (int i = 0; i < kSegs; ++i) {
            unsigned char* g = seg(s, i);
            setLiteral(g + off::sRepeats, 1);
            setLiteral(g + off::sInterval, 0);
            putS(g, off::sOnce, 0);
        }
        for (int v = 0; v < kVars; ++v) {
            unsigned char* r = var(s, v);
            putF(r, off::vResult, 0);
            std::memset(r + off::vCsvTable, 0, 12);
            putF(r, off::vIndexScale, 1.0f);
            putS(r, off::vOpSource, 0);
            putS(r, off::vIndexVar, 0);
            // Older records numbered operands one higher and operations one lower, with 0 for no
            // arithmetic. A stored 3 with operation 0 becomes variable 2 with operation 1 (add); a
            // stored 1 becomes 0, the literal operand.
            const int opVar = getS(r, off::vOpVar);
            if (opVar != 0) {
                putS(r, off::vOpVar, opVar - 1);
                putS(r, off::vArith, getS(r, off::vArith) + 1);
            } else {
                putS(r, off::vOpVar, 0);
                putS(r, off::vArith, 0);
            }
        }
        putS(h, off::kReserved10166, 0);
    }
    // Records from 0x30303030 up to this threshold get their masker defaults only here; older ones
    // get them twice with the same result.
    if (version < 0x50505050) {
        maskerDefaults(masker(s, 0));
        maskerDefaults(masker(s, 1));
    }
    if (version < 0x60606060)
        std::memset(h + off::kDevBase, 0, 4 * off::kDevSize);
    // The zeroing in the step above leaves a rate of 0, so this step must follow it to set the
    // rate to -1.
    if (version < 0x70707070) {
        deviceEntriesReset(s);
        putS(h, off::kPlayKT, 0);
    }
    if (version < static_cast<std::int32_t>(0x70808080)) {
        for (int v = 0; v < kVars; ++v) {
            putF(var(s, v), off::vResolution, 0);
            putI(var(s, v), off::vResSetting, 0);
        }
    }
    // Runs for every version, current ones included. GetVal rounds only for a resolution above 0,
    // so replacing a negative one by 0 changes no value.
    for (int v = 0; v < kVars; ++v) {
        unsigned char* r = var(s, v);
        if (getF(r, off::vResolution) < 0)
            putF(r, off::vResolution, 0);
        if (getI(r, off::vResSetting) < 0)
            putI(r, off::vResSetting, 0);
    }
}

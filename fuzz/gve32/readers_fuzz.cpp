// The signal engine's readers of outside files, chosen by the first byte: signal file,
// schedule, CSV table, normalisation curve, and 16-bit, float, text and WAV sample files.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "L2drv32c.h"
#include "Record.h"
#include "gve32.h"

namespace {

void quiet(const char*, const char*) {}

// The readers take a file name, so the input goes to disk first. Mode "wb" empties the file, so a
// short input keeps no tail of a longer one before it.
bool writeInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen("gve-in.dat", "wb");
    if (!f)
        return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gve;
    // Set up once per process and the outcome kept: if L2init gives 0, every input returns early.
    static const bool ready = [] {
        SetCallbackAddr(0, reinterpret_cast<void*>(&quiet));
        vld::l2drv::setArrayMemory(1 << 20);
        return L2init(1, 8193, 3000, 0) != 0;
    }();
    // The size test must come first: byte 0 picks the reader and only the bytes after it reach the
    // file.
    if (!ready || size < 1 || !writeInput(data + 1, size - 1))
        return 0;
    static GVSIG sig;
    DoNewSig(&sig);
    unsigned char* v = var(&sig, 0);
    putText(v, off::vName, off::vNameSize, "Freq");
    putText(v, off::vFile, off::vFileSize, "gve-in.dat");
    const int choice = data[0] % 8;
    switch (choice) {
    case 0: LoadSig(&sig, "gve-in.dat"); break;
    case 1:
        putS(v, off::vKind, 8);
        if (LoadSched(v))
            PullVars(&sig);
        break;
    case 2: {
        putS(v, off::vKind, 13);
        if (LoadCSVFile(v)) {
            PullVars(&sig);
            unsigned char p[kParamSize] = {1, 0};
            GetVal(&sig, p, 3);
        }
        break;
    }
    case 3: {
        const int lev = _allotf(16384 * 4), pha = _allotf(16384 * 4);
        ReadResponse("gve-in.dat", 20, lev, pha);
        deallot(lev);
        deallot(pha);
        break;
    }
    default: {
        unsigned char* c = comp(seg(&sig, 0), 0);
        putText(c, off::cPattern, off::cPatternSize, "gve-in.dat");
        setLiteral(seg(&sig, 0) + off::sRamp, 0);
        if (choice == 4) {
            putS(c, off::cType, 7);
        } else {
            putS(c, off::cType, 8);
            const float kinds[] = {0, 2, 3};
            // Choices 5 to 7 index the table from 0, and choice 7 adds 0 to 2, giving kinds 3 to
            // 5. Byte 47 is choice 7: 47 / 8 is 5, 5 % 3 is 2, so kind 5, with 1 and 47 as the
            // next two parameters.
            setLiteral(c + off::cParams, kinds[choice - 5] + (choice == 7 ? data[0] / 8 % 3 : 0));
            setLiteral(c + off::cParams + 6, static_cast<float>(data[0] / 32));
            setLiteral(c + off::cParams + 12, static_cast<float>(data[0] % 50));
        }
        CalcSeg(&sig, 0, 0);
        break;
    }
    }
    char text[256];
    getL2err(text);
    // The engine's stack outlives the call, so leftovers are dropped before the next input; a drop
    // that fails ends the loop.
    while (stackdepth() > 0 && drop()) {
    }
    return 0;
}

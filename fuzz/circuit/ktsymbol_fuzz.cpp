// Component symbols from untrusted bytes, both ways a symbol meets outside bytes: as a symbol
// file that a symbol is built from, and as the symbol's record inside a circuit document.
// Whatever reads completely has its labels refreshed and its plot drawn, and is written and
// read back twice: the written forms must settle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "record_roundtrip.h"
#include "vld/archive.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/clock.h"
#include "vld/diagram/model.h"
#include "vld/recording_dc.h"

namespace {

const CmpSpec& plotSpec() {
    static const CmpSpec spec = [] {
        CmpSpec s;
        CmpSpecTextSource text(
            ">H 0192 Plot Plot   :Run-time plot\n"
            "INP1 D In           :\n"
            "PAR1 I Mode (1 33 2):\n=1:One\n=-2:Two\n"
            "PAR2 T Name (0 0 0) :\n"
            "PAR4 I Traces (1 1 8):\n"
            "^\n");
        s.ReadRecord(text);
        return s;
    }();
    return spec;
}

void exercise(KTSymbol& s) {
    s.UpdateLabels(&plotSpec());
    s.UpdateAxisLabels();
    CRecordingDC dc;
    s.DrawPlot(&dc, RECT{0, 0, 102, 42});
    DWORD words[64];
    s.GetTableColumn(0, words, 64);
    // A plot's table grows to its reading size on the first reading: the forms are compared
    // from the second writing on.
    SmartPtr<KTSymbol> a, b;
    if (!readRecord(writeRecord(s), a)) std::abort();  // what we wrote must read
    const std::vector<BYTE> twice = writeRecord(*a);
    if (!readRecord(twice, b)) std::abort();
    if (writeRecord(*b) != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const BYTE> bytes(data, size);
    {
        SmartPtr<KTSymbol> built(new KTSymbol);
        if (built->BuildFromBytes(bytes, KTSymbol::kPlot, &plotSpec())) exercise(*built);
    }
    SmartPtr<KTSymbol> record;
    if (readRecord(bytes, record)) exercise(*record);
    return 0;
}

// Reads arbitrary bytes as a macro file. Whatever reads is written, read back and written
// again; both written forms must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vld/clock.h"
#include "vld/diagram/model.h"
#include "vld/macros/bigsymbol.h"

namespace {

std::unique_ptr<CBigSymbol> Read(std::span<const BYTE> bytes) {
    // Loading numbers tab stops from a process-wide counter: both reads start alike.
    CODModel::TabIndexCounter() = 0;
    return ReadMacroFile("fuzz.khm", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Models seed their id generators from the clock: a fixed clock keeps runs repeatable.
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto first = Read(std::span<const BYTE>(data, size));
    if (!first) return 0;
    const std::vector<BYTE> once = WriteMacroFile(*first);
    first.reset();
    auto second = Read(once);
    if (!second) std::abort();  // what we wrote must read
    if (WriteMacroFile(*second) != once) std::abort();
    return 0;
}

// A sheet record from untrusted bytes, read as a document reads each of its sheets. Whatever
// reads completely is written, read back and written again; both written forms must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "record_roundtrip.h"
#include "vld/archive.h"
#include "vld/circuit/ktmodel.h"
#include "vld/clock.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Models seed their id generators from the clock: a fixed clock keeps runs repeatable.
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SmartPtr<CKTModel> first;
    if (!readRecord(std::span<const BYTE>(data, size), first)) return 0;
    const std::vector<BYTE> once = writeRecord(*first);
    SmartPtr<CKTModel> second;
    if (!readRecord(once, second)) std::abort();  // what we wrote must read
    if (writeRecord(*second) != once) std::abort();
    return 0;
}

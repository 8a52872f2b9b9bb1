// Reads a component-set stream from untrusted bytes, as the clipboard and drag and drop hand
// it over from other programs. Whatever reads completely is written again and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vld/archive.h"
#include "vld/clock.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/model.h"

namespace {

void releaseAll(CODComponentSet& set) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) set[i]->Release();
    set.RemoveAll();
}

bool read(CODController& ctl, std::span<const BYTE> bytes, CODComponentSet& inner, CODComponentSet& outer) {
    CODModel::TabIndexCounter() = 0;
    CArchive ar(bytes);
    try {
        ctl.ReadComponentLists(ar, inner, outer);
        return true;
    } catch (const CException&) {
        // A refused stream adds nothing.
        if (inner.GetSize() || outer.GetSize()) std::abort();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CODController ctl;  // no viewport: the copying controller
    CODComponentSet inner, outer;
    if (!read(ctl, std::span<const BYTE>(data, size), inner, outer)) return 0;
    std::vector<BYTE> once;
    {
        CArchive ar(once);
        ctl.SerializeComponentSet(ar, inner);
    }
    releaseAll(inner);
    releaseAll(outer);
    if (!read(ctl, once, inner, outer)) std::abort();  // what we wrote must read
    releaseAll(inner);
    releaseAll(outer);
    return 0;
}

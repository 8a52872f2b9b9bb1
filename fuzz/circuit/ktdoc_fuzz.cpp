// A circuit document file from untrusted bytes, read as the studio opens one. Whatever reads
// completely is written, read into a fresh document and written again; both written forms
// must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "vld/archive.h"
#include "vld/circuit/ktdoc.h"
#include "vld/clock.h"
#include "vld/diagram/model.h"
#include "vld/msgbox.h"

namespace {

// False when the archive refuses the bytes.
bool Read(CKTDoc& doc, std::span<const BYTE> bytes) {
    CODModel::TabIndexCounter() = 0;
    try {
        doc.LoadFromBytes(bytes);
    } catch (const CException&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Models seed their id generators from the clock: a fixed clock keeps runs repeatable.
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    // The host program owns the device, so reading never goes to the bus; no box waits.
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{"tarnwell"}; });
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return int(vld::ui::IDOK); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<BYTE> once;
    {
        CKTDoc first;
        if (!Read(first, std::span<const BYTE>(data, size))) return 0;
        once = first.SaveToBytes();
    }
    CKTDoc second;
    if (!Read(second, once)) std::abort();  // what we wrote must read
    if (second.SaveToBytes() != once) std::abort();
    return 0;
}

// Reads one object of any registered diagram class from untrusted bytes. Whatever reads
// completely is stored, read back and stored again; both stored forms must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vld/archive.h"
#include "vld/clock.h"
#include "vld/diagram/component.h"
#include "vld/diagram/model.h"
#include "vld/diagram/property.h"

namespace {

// Counted diagram objects are released, anything else deleted.
void dispose(CObject* o) {
    if (auto* p = dynamic_cast<CODProperty*>(o)) {
        p->AddRef();
        p->Release();
    } else if (auto* c = dynamic_cast<CODComponent*>(o)) {
        c->AddRef();
        c->Release();
    } else {
        delete o;
    }
}

CObject* read(std::span<const BYTE> bytes) {
    // Loading a model numbers tab stops from a process-wide counter: both reads start alike.
    CODModel::TabIndexCounter() = 0;
    CArchive ar(bytes);
    try {
        return ar.ReadObject(nullptr);
    } catch (const CException&) {
        return nullptr;
    }
}

std::vector<BYTE> write(const CObject* o) {
    std::vector<BYTE> out;
    CArchive ar(out);
    ar.WriteObject(o);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Models seed their id generators from the clock: a fixed clock keeps runs repeatable.
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CObject* first = read(std::span<const BYTE>(data, size));
    if (!first) return 0;
    const std::vector<BYTE> once = write(first);
    dispose(first);
    CObject* second = read(once);
    if (!second) std::abort();  // what we wrote must read
    const std::vector<BYTE> twice = write(second);
    dispose(second);
    if (once != twice) std::abort();
    return 0;
}

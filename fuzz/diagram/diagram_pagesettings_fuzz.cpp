// Reads a page-settings record from untrusted bytes, as circuit and macro files carry it.
// Whatever reads completely is written again (old records come out in the current schema);
// that record reads and writes back to the same bytes, and a names block only reaches a
// printer when it is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vld/archive.h"
#include "vld/diagram/pagesettings.h"

namespace {

// A printer that aborts when handed a names block pointing outside itself.
class CheckingPrinters : public IPrinterService {
public:
    bool CanCreateDC(const CGlobalBlock* names, const CGlobalBlock*) const override {
        if (names && !CODPageSettings::IsWellFormedNames(*names)) std::abort();
        return false;
    }
    bool GetDefaults(CGlobalBlock&, CGlobalBlock&) const override { return false; }
};

bool read(std::span<const BYTE> bytes, CODPageSettings& out) {
    CArchive ar(bytes);
    try {
        out.Serialize(ar);
        return true;
    } catch (const CException&) {
        return false;
    }
}

std::vector<BYTE> write(CODPageSettings& s) {
    std::vector<BYTE> out;
    CArchive ar(out);
    s.Serialize(ar);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CheckingPrinters printers;
    SetPrinterService(&printers);
    CODPageSettings s;
    if (!read(std::span<const BYTE>(data, size), s)) return 0;
    s.EnsurePrinter();
    s.IsPrinterAvailable();
    s.SetOrientation(2);
    const std::vector<BYTE> bytes = write(s);
    CODPageSettings back;
    if (!read(bytes, back) || write(back) != bytes) std::abort();
    return 0;
}

// Reads a BMP file image from untrusted bytes, directly and as an archive record. What reads
// is stored and read back: the bytes and the picture must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vld/archive.h"
#include "vld/dib.h"
#include "vld/recording_dc.h"

namespace {

void roundTrip(const CDib& dib) {
    std::vector<BYTE> stored;
    {
        CArchive out(stored);
        const_cast<CDib&>(dib).Serialize(out);
    }
    CDib back;
    CArchive in{std::span<const BYTE>(stored)};
    back.Serialize(in);  // what we wrote must read
    if (back.GetBytes() != dib.GetBytes() || !(back.GetPicture() == dib.GetPicture())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const BYTE> bytes(data, size);
    CDib dib;
    if (dib.LoadBytes(bytes)) {
        roundTrip(dib);
        CRecordingDC dc;
        dc.DrawTransparentPicture(CRect(0, 0, 16, 16), dib.GetPicture(), 0xFF00FF);
    }
    CDib record;
    CArchive ar(bytes);
    try {
        record.Serialize(ar);
    } catch (const CException&) {
        return 0;
    }
    roundTrip(record);
    return 0;
}

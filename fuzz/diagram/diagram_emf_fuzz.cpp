// Checks untrusted bytes as an enhanced metafile and plays what is one onto a recording
// context, into a box and into a turned-over one.
#include <cstddef>
#include <cstdint>

#include "vld/emf.h"
#include "vld/recording_dc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto emf = CEnhMetafile::FromBytes(std::span<const BYTE>(data, size));
    if (!emf) return 0;
    CRecordingDC dc;
    emf->Play(dc, CRect(0, 0, 200, 100));
    dc.Clear();
    dc.SetMapMode(MM_LOMETRIC);
    emf->Play(dc, CRect(100, -50, 0, 0));
    return 0;
}

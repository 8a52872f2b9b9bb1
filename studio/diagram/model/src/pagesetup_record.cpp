// The page settings as the page set-up dialog's record: the printer blocks travel as movable
// global blocks, copied both ways so that neither side frees what the other still holds.
#include <cstring>

#include "vld/diagram/pagesettings.h"

namespace {

HGLOBAL blockFrom(const std::optional<CGlobalBlock>& bytes) {
    if (!bytes || bytes->empty()) return 0;
    const HGLOBAL h = GlobalAlloc(GHND, bytes->size());
    if (void* p = h ? GlobalLock(h) : nullptr) {
        std::memcpy(p, bytes->data(), bytes->size());
        GlobalUnlock(h);
    }
    return h;
}

std::optional<CGlobalBlock> bytesOf(HGLOBAL h) {
    const std::size_t size = h ? GlobalSize(h) : 0;
    const auto* p = size ? static_cast<const BYTE*>(GlobalLock(h)) : nullptr;
    if (!p) return std::nullopt;
    CGlobalBlock bytes(p, p + size);
    GlobalUnlock(h);
    return bytes;
}

}  // namespace

void CODPageSettings::CopyTo(PAGESETUPDLG& psd) const {
    FreePageSetupBlocks(psd);
    psd.hDevMode = blockFrom(m_mode);
    psd.hDevNames = blockFrom(m_names);
    psd.Flags = m_dwFlags;
    psd.ptPaperSize = POINT{m_paperSize.cx, m_paperSize.cy};
    psd.rtMinMargin = m_minMargins;
    psd.rtMargin = m_margins;
    psd.lCustData = m_lCustData;
}

void CODPageSettings::CopyFrom(const PAGESETUPDLG& psd) {
    m_mode = bytesOf(psd.hDevMode);
    m_names = bytesOf(psd.hDevNames);
    m_dwFlags = psd.Flags;
    m_paperSize = CSize(psd.ptPaperSize.x, psd.ptPaperSize.y);
    m_minMargins = psd.rtMinMargin;
    m_margins = psd.rtMargin;
    m_lCustData = psd.lCustData;
}

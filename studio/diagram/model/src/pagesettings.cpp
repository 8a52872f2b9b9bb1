#include "vld/diagram/pagesettings.h"

#include <algorithm>
#include <cstring>

namespace {
IPrinterService* g_printers = nullptr;

void readBlock(CArchive& ar, std::size_t size, CGlobalBlock& out) {
    if (size > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
    out.resize(size);
    if (size) ar.ReadExact(out.data(), size);
}
}  // namespace

IPrinterService& GetPrinterService() {
    static CNoPrinterService none;
    return g_printers ? *g_printers : none;
}

void SetPrinterService(IPrinterService* service) { g_printers = service; }

CODPageSettings::CODPageSettings() = default;

void CODPageSettings::CopyFrom(const CODPageSettings& o) {
    m_names = CODGlobal::DuplicateDevNames(o.m_names ? &*o.m_names : nullptr);
    m_mode = CODGlobal::DuplicateDevMode(o.m_mode ? &*o.m_mode : nullptr);
    m_dwFlags = o.m_dwFlags;
    m_paperSize = o.m_paperSize;
    m_minMargins = o.m_minMargins;
    m_margins = o.m_margins;
    m_nOrientation = o.m_nOrientation;
}

bool CODPageSettings::operator==(const CODPageSettings& o) const {
    return m_names == o.m_names && m_mode == o.m_mode && m_dwFlags == o.m_dwFlags &&
           m_paperSize.cx == o.m_paperSize.cx && m_paperSize.cy == o.m_paperSize.cy &&
           m_minMargins.EqualRect(o.m_minMargins) && m_margins.EqualRect(o.m_margins);
}

int CODPageSettings::EnsurePrinter() {
    const IPrinterService& printers = GetPrinterService();
    if (m_names && printers.CanCreateDC(&*m_names, m_mode ? &*m_mode : nullptr)) return 1;
    CGlobalBlock names, mode;
    if (!printers.GetDefaults(names, mode)) return 1;  // no printer: nothing to make
    m_names = std::move(names);
    m_mode = mode.empty() ? std::nullopt : std::optional<CGlobalBlock>(std::move(mode));
    return 0;
}

DWORD CODPageSettings::UnitsForMeasure(int measure) {
    return CODGlobal::PaperUnitForMeasure(measure) == OD_PAPER_METRIC ? PSD_INHUNDREDTHSOFMILLIMETERS
                                                                       : PSD_INTHOUSANDTHSOFINCHES;
}

void CODPageSettings::SetUnits(DWORD unit) {
    const DWORD current = m_dwFlags & (PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS);
    if (unit == current || (unit != PSD_INTHOUSANDTHSOFINCHES && unit != PSD_INHUNDREDTHSOFMILLIMETERS)) return;
    // One inch is 1000 thousandths or 2540 hundredths of a millimetre.
    auto convert = [&](LONG v) {
        const long long r = unit == PSD_INHUNDREDTHSOFMILLIMETERS ? static_cast<long long>(v) * 254 / 100
                                                                  : static_cast<long long>(v) * 100 / 254;
        return static_cast<LONG>(r);
    };
    m_paperSize = CSize(convert(m_paperSize.cx), convert(m_paperSize.cy));
    for (CRect* r : {&m_minMargins, &m_margins})
        *r = CRect(convert(r->left), convert(r->top), convert(r->right), convert(r->bottom));
    m_dwFlags = (m_dwFlags & ~(PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS)) | unit;
}

void CODPageSettings::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2);
        ar << static_cast<DWORD>(m_names ? m_names->size() : 0);
        if (m_names && !m_names->empty()) ar.Write(m_names->data(), m_names->size());
        if (m_mode && m_mode->size() >= devmode::kSize) {
            const WORD extra = static_cast<WORD>(m_mode->size() - devmode::kSize);
            ar << static_cast<WORD>(devmode::kSize) << extra;
            CGlobalBlock mode = *m_mode;
            const WORD size = static_cast<WORD>(devmode::kSize);
            std::memcpy(mode.data() + devmode::kSizeField, &size, 2);
            std::memcpy(mode.data() + devmode::kDriverExtra, &extra, 2);
            ar.Write(mode.data(), mode.size());
        } else {
            ar << static_cast<WORD>(0) << static_cast<WORD>(0);
        }
        ar << m_dwFlags << static_cast<const SIZE&>(m_paperSize) << static_cast<const RECT&>(m_minMargins)
           << static_cast<const RECT&>(m_margins);
        return;
    }
    m_names.reset();
    m_mode.reset();
    DWORD schema, namesSize;
    ar >> schema >> namesSize;
    if (namesSize > 0) {
        CGlobalBlock names;
        readBlock(ar, namesSize, names);
        m_names = std::move(names);
    }
    if (schema >= 2) {
        WORD size, extra;
        ar >> size >> extra;
        if (size > 0) {
            // The fixed part is kept at 156 bytes whatever size the file gives it; the
            // driver-specific bytes follow at 156.
            CGlobalBlock fixed;
            readBlock(ar, size, fixed);
            CGlobalBlock mode(devmode::kSize + extra, 0);
            std::memcpy(mode.data(), fixed.data(), std::min<std::size_t>(size, devmode::kSize));
            CGlobalBlock driver;
            readBlock(ar, extra, driver);
            if (extra) std::memcpy(mode.data() + devmode::kSize, driver.data(), extra);
            const WORD fixedSize = static_cast<WORD>(devmode::kSize);
            std::memcpy(mode.data() + devmode::kSizeField, &fixedSize, 2);
            std::memcpy(mode.data() + devmode::kDriverExtra, &extra, 2);
            m_mode = std::move(mode);
        }
    } else {
        DWORD size;
        ar >> size;
        if (size > 0) {
            CGlobalBlock mode;
            readBlock(ar, size, mode);
            m_mode = std::move(mode);
        }
    }
    SIZE paper;
    RECT minMargins, margins;
    ar >> m_dwFlags >> paper >> minMargins >> margins;
    m_paperSize = paper;
    m_minMargins = minMargins;
    m_margins = margins;
}

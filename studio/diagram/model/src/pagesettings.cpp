/*
 * Keeps the page setup of a document: the chosen printer, its device mode, the paper size and the
 * margins, all lengths being in the unit that the flags name. Printers are reached through one
 * replaceable service, with a fallback that stands in when none is set. Choosing a printer or a
 * paper code edits the raw device mode block, and a new paper also brings its own unit, to which
 * the margins are converted. The archive format stores the printer names and mode as sized blocks,
 * followed by the flags and measures that depend on them.
 */
#include "vld/diagram/pagesettings.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// Borrowed, not owned: nothing here deletes the service, so it must stay alive until another one
// or null is set.
IPrinterService* g_printers = nullptr;

void readBlock(CArchive& ar, std::size_t size, CGlobalBlock& out) {
    // Checked before the buffer is made, so a size larger than the rest of the archive raises an
    // exception instead of a huge allocation.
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

// The two blocks are duplicated rather than shared. Orientation and custom data are copied as
// well, although operator== does not compare them.
void CODPageSettings::CopyFrom(const CODPageSettings& o) {
    m_names = CODGlobal::DuplicateDevNames(o.m_names ? &*o.m_names : nullptr);
    m_mode = CODGlobal::DuplicateDevMode(o.m_mode ? &*o.m_mode : nullptr);
    m_dwFlags = o.m_dwFlags;
    m_paperSize = o.m_paperSize;
    m_minMargins = o.m_minMargins;
    m_margins = o.m_margins;
    m_nOrientation = o.m_nOrientation;
    m_lCustData = o.m_lCustData;
}

bool CODPageSettings::operator==(const CODPageSettings& o) const {
    return m_names == o.m_names && m_mode == o.m_mode && m_dwFlags == o.m_dwFlags &&
           m_paperSize.cx == o.m_paperSize.cx && m_paperSize.cy == o.m_paperSize.cy &&
           m_minMargins.EqualRect(o.m_minMargins) && m_margins.EqualRect(o.m_margins);
}

// Returns 1 when the settings are left as they are, either because their printer works or because
// there is no default to turn to, and 0 when a default printer has been put in.
int CODPageSettings::EnsurePrinter() {
    const IPrinterService& printers = GetPrinterService();
    // Names that point outside their block never reach a printer.
    if (m_names && IsWellFormedNames(*m_names) && printers.CanCreateDC(&*m_names, m_mode ? &*m_mode : nullptr))
        return 1;
    CGlobalBlock names, mode;
    if (!printers.GetDefaults(names, mode) || !IsWellFormedNames(names)) return 1;  // no printer: nothing to make
    // Settings that never had a printer start afresh with its paper and margins; settings whose
    // printer cannot be used only change printer and keep their paper.
    if (!m_names) {
        ResetToDefaults(true);
        return 0;
    }
    SetPrinter(names);
    return 0;
}

bool CODPageSettings::IsWellFormedNames(const CGlobalBlock& names) { return CODGlobal::DevNamesSize(names) != 0; }

void CODPageSettings::ResetToDefaults(bool askPrinter) {
    m_names.reset();
    m_mode.reset();
    m_paperSize = CSize(8500, 11000);
    m_minMargins = CRect();
    m_margins = CRect(1000, 1000, 1000, 1000);
    // Set before takePaper, because the margins of 1000 above are thousandths of an inch. If the
    // printer's paper is metric, the conversion there turns them into 2540 hundredths of a
    // millimetre.
    m_dwFlags = PSD_INTHOUSANDTHSOFINCHES;
    m_lCustData = 0;
    if (askPrinter) UseApplicationPrinter();
    int unit = OD_PAPER_INCH, w = 8500, h = 11000;
    if (!CODGlobal::GetDevModePaperSize(m_mode ? &*m_mode : nullptr, unit, w, h)) {
        // Set again because the failed call may have changed them.
        unit = OD_PAPER_INCH, w = 8500, h = 11000;
    }
    takePaper(unit, w, h);
}

void CODPageSettings::takePaper(int unit, int width, int height) {
    // The margins keep their length in the new unit.
    SetUnits(unit == OD_PAPER_METRIC ? PSD_INHUNDREDTHSOFMILLIMETERS : PSD_INTHOUSANDTHSOFINCHES);
    // Must follow SetUnits: the new size is already in the new unit and would otherwise be
    // converted as well.
    m_paperSize = CSize(width, height);
    m_dwFlags |= PSD_MINMARGINS | PSD_MARGINS;
}

void CODPageSettings::EnsurePrinterInfo() {
    if (!m_names) ResetToDefaults(true);
}

BOOL CODPageSettings::SetPrinter(const CGlobalBlock& names) {
    using namespace devmode;
    // Refused before anything is stored, so the settings keep their old printer.
    if (!IsWellFormedNames(names)) return FALSE;
    m_names = names;
    CGlobalBlock fresh;
    // A driver without a usable default mode still counts as success: the new names stay, together
    // with the old mode.
    if (!GetPrinterService().GetDriverDefaultMode(names, fresh) || fresh.size() < kSize) return TRUE;
    // The page the user chose stays: orientation, paper code, length and width.
    if (m_mode && m_mode->size() >= kPaperWidth + 2) {
        // The four values lie next to each other, so one copy covers everything from the
        // orientation to the two bytes of the width.
        std::memcpy(fresh.data() + kOrientation, m_mode->data() + kOrientation, kPaperWidth + 2 - kOrientation);
        DWORD fields = 0;
        std::memcpy(&fields, fresh.data() + kFields, 4);
        // The new mode's other field bits are kept; these four mark the copied values as set.
        fields |= DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
        std::memcpy(fresh.data() + kFields, &fields, 4);
    }
    m_mode = std::move(fresh);
    return TRUE;
}

void CODPageSettings::UseApplicationPrinter() {
    CGlobalBlock names, mode;
    if (!GetPrinterService().GetDefaults(names, mode)) return;
    // An empty block is stored as no block, so the rest of the class can test the optional alone.
    m_names = names.empty() ? std::nullopt : std::optional<CGlobalBlock>(std::move(names));
    m_mode = mode.empty() ? std::nullopt : std::optional<CGlobalBlock>(std::move(mode));
}

void CODPageSettings::SelectPrinter() const {
    GetPrinterService().SetApplicationPrinter(m_names ? &*m_names : nullptr, m_mode ? &*m_mode : nullptr);
}

BOOL CODPageSettings::IsPrinterAvailable() const {
    return m_names && IsWellFormedNames(*m_names) &&
           GetPrinterService().CanCreateDC(&*m_names, m_mode ? &*m_mode : nullptr);
}

DWORD CODPageSettings::GetUnits() const {
    // The metric bit wins if both are set, and 0 means that neither is.
    if (m_dwFlags & PSD_INHUNDREDTHSOFMILLIMETERS) return PSD_INHUNDREDTHSOFMILLIMETERS;
    if (m_dwFlags & PSD_INTHOUSANDTHSOFINCHES) return PSD_INTHOUSANDTHSOFINCHES;
    return 0;
}

BOOL CODPageSettings::SetPaperCode(short code) {
    using namespace devmode;
    if (!m_mode || m_mode->size() < kPaperSize + 2) return FALSE;
    // Worked out on a copy, so a paper code without a known size leaves the current mode
    // untouched.
    CGlobalBlock mode = *m_mode;
    std::memcpy(mode.data() + kPaperSize, &code, 2);
    // Only the paper code stays marked as set, so a length and width left over from an earlier
    // paper no longer count.
    const DWORD fields = DM_PAPERSIZE;
    std::memcpy(mode.data() + kFields, &fields, 4);
    int unit = OD_PAPER_INCH, w = 0, h = 0;
    if (!CODGlobal::GetDevModePaperSize(&mode, unit, w, h)) return FALSE;
    m_mode = std::move(mode);
    takePaper(unit, w, h);
    return TRUE;
}

void CODPageSettings::SetOrientation(int orientation) {
    using namespace devmode;
    if (orientation != DMORIENT_PORTRAIT && orientation != DMORIENT_LANDSCAPE) return;
    if (!m_mode || m_mode->size() < kOrientation + 2) return;
    short current = 0;
    std::memcpy(&current, m_mode->data() + kOrientation, 2);
    // Without this, asking twice for the same orientation would swap the paper's sides back.
    if (current == orientation) return;
    const short value = static_cast<short>(orientation);
    std::memcpy(m_mode->data() + kOrientation, &value, 2);
    m_paperSize = CSize(m_paperSize.cy, m_paperSize.cx);
}

CRect CODPageSettings::GetPrinterMargins(DWORD unit) const {
    const IPrinterService& printers = GetPrinterService();
    CGlobalBlock names, mode;
    PrinterMetrics m;
    if (!printers.GetDefaults(names, mode) || !IsWellFormedNames(names) ||
        !printers.GetMetrics(names, mode.empty() ? nullptr : &mode, m))
        return CRect(250, 250, 250, 190);
    const long long left = m.offsetX, top = m.offsetY;
    // The far margin is what remains after the printable part and the near offset. For 5100 dots
    // of paper, 4900 printable and an offset of 100, it is 100 dots; at 600 dpi that gives 166
    // thousandths of an inch or 423 hundredths of a millimetre.
    const long long right = static_cast<long long>(m.physicalWidth) - m.printableWidth - left;
    const long long bottom = static_cast<long long>(m.physicalHeight) - m.printableHeight - top;
    auto convert = [&](long long dots, int dpi) -> LONG {
        if (dpi <= 0) return static_cast<LONG>(dots);
        if (unit == PSD_INTHOUSANDTHSOFINCHES) return static_cast<LONG>(dots * 1000 / dpi);
        if (unit == PSD_INHUNDREDTHSOFMILLIMETERS) return static_cast<LONG>(dots * 2540 / dpi);
        return static_cast<LONG>(dots);
    };
    return CRect(convert(left, m.dpiX), convert(top, m.dpiY), convert(right, m.dpiX), convert(bottom, m.dpiY));
}

// Because of the float step and the truncation, results can fall one short of SetUnits: 1000
// thousandths become 25.4 in float, which is slightly below 25.4, and so 2539 rather than 2540. A
// source unit other than thousandths of an inch is read as hundredths of a millimetre.
int CODPageSettings::ConvertPageValue(int value, DWORD from, DWORD to) {
    if (from == to) return value;
    // Lengths pass through single-precision measures as the rulers hold them: an inch is
    // 25.4 millimetres in float, and the result is scaled in double and truncated.
    constexpr float kMmPerInch = static_cast<float>(25.4);
    constexpr float kInchPerMm = static_cast<float>(1.0 / 25.4);
    float length = 0.0f;
    if (from == PSD_INTHOUSANDTHSOFINCHES) {
        const float inches = static_cast<float>(value / 1000.0);
        length = to == PSD_INHUNDREDTHSOFMILLIMETERS ? inches * kMmPerInch : inches;
    } else {
        const float mm = static_cast<float>(value / 100.0);
        length = to == PSD_INTHOUSANDTHSOFINCHES ? mm * kInchPerMm : mm;
    }
    const double scaled = to == PSD_INTHOUSANDTHSOFINCHES ? length * 1000.0 : length * 100.0;
    // The cast of a value outside the int range would be undefined, so such results stop at the
    // nearest limit.
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return scaled < 0 ? INT_MIN : INT_MAX;
    return static_cast<int>(scaled);
}

DWORD CODPageSettings::UnitsForMeasure(int measure) {
    return CODGlobal::PaperUnitForMeasure(measure) == OD_PAPER_METRIC ? PSD_INHUNDREDTHSOFMILLIMETERS
                                                                       : PSD_INTHOUSANDTHSOFINCHES;
}

// Converts the paper size and both sets of margins together, so that they always share the unit in
// the flags. Asking for the current unit or an unknown one changes nothing.
void CODPageSettings::SetUnits(DWORD unit) {
    const DWORD current = m_dwFlags & (PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS);
    if (unit == current || (unit != PSD_INTHOUSANDTHSOFINCHES && unit != PSD_INHUNDREDTHSOFMILLIMETERS)) return;
    // One inch is 1000 thousandths or 2540 hundredths of a millimetre.
    auto convert = [&](LONG v) {
        // Whole-number arithmetic in 64 bits that truncates: 1000 becomes 2540 and comes back as
        // 1000, but 1 becomes 2 and comes back as 0. Repeated switching can therefore wear small
        // values down.
        const long long r = unit == PSD_INHUNDREDTHSOFMILLIMETERS ? static_cast<long long>(v) * 254 / 100
                                                                  : static_cast<long long>(v) * 100 / 254;
        return static_cast<LONG>(r);
    };
    m_paperSize = CSize(convert(m_paperSize.cx), convert(m_paperSize.cy));
    for (CRect* r : {&m_minMargins, &m_margins})
        *r = CRect(convert(r->left), convert(r->top), convert(r->right), convert(r->bottom));
    // Both unit bits are cleared first, so exactly one is left.
    m_dwFlags = (m_dwFlags & ~(PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS)) | unit;
}

// Reading must follow the order of writing field by field. Storing always uses schema 2, while
// loading also accepts the older layout, in which the mode is one plain sized block. Orientation
// and custom data are not part of the record.
void CODPageSettings::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2);
        ar << static_cast<DWORD>(m_names ? m_names->size() : 0);
        if (m_names && !m_names->empty()) ar.Write(m_names->data(), m_names->size());
        if (m_mode && m_mode->size() >= devmode::kSize) {
            const WORD extra = static_cast<WORD>(m_mode->size() - devmode::kSize);
            ar << static_cast<WORD>(devmode::kSize) << extra;
            // The size fields are corrected in a copy, so storing does not alter the settings.
            CGlobalBlock mode = *m_mode;
            const WORD size = static_cast<WORD>(devmode::kSize);
            std::memcpy(mode.data() + devmode::kSizeField, &size, 2);
            // The mode's own size and driver-extra fields are made to say what is stored (the
            // fixed 156 bytes and the driver bytes held), not what the printer's driver once
            // said: a stale count would make the record announce bytes it does not hold, and a
            // reader that trusts it would take the next field's bytes as driver data.
            std::memcpy(mode.data() + devmode::kDriverExtra, &extra, 2);
            ar.Write(mode.data(), mode.size());
        } else {
            // Two zero sizes stand for no mode; one shorter than the fixed part is stored this way
            // too.
            ar << static_cast<WORD>(0) << static_cast<WORD>(0);
        }
        ar << m_dwFlags << static_cast<const SIZE&>(m_paperSize) << static_cast<const RECT&>(m_minMargins)
           << static_cast<const RECT&>(m_margins);
        return;
    }
    // Cleared first, so that a record without names or mode does not keep those from before.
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
            // A shorter fixed part is padded with zeros and a longer one is cut: 124 bytes leave
            // 32 zero bytes at the end, while of 220 the last 64 are read but dropped.
            std::memcpy(mode.data(), fixed.data(), std::min<std::size_t>(size, devmode::kSize));
            CGlobalBlock driver;
            readBlock(ar, extra, driver);
            if (extra) std::memcpy(mode.data() + devmode::kSize, driver.data(), extra);
            const WORD fixedSize = static_cast<WORD>(devmode::kSize);
            // The header is rewritten to match the block as built here, since the file's own
            // values may describe another fixed size.
            std::memcpy(mode.data() + devmode::kSizeField, &fixedSize, 2);
            std::memcpy(mode.data() + devmode::kDriverExtra, &extra, 2);
            m_mode = std::move(mode);
        }
    } else {
        // The older schema gives a single size and the block is kept exactly as read, so it may be
        // shorter than the fixed part. Code that reaches into m_mode therefore checks its length
        // first.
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

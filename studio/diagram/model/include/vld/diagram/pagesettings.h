#pragma once
// The page settings of a drawing: the printer's names and device-mode blocks, the
// page-setup unit flags, paper size and margins. Which printers exist is asked through the
// printer-service port, whose default knows none.
#include <optional>

#include "vld/archive.h"
#include "vld/diagram/global.h"
#include "vld/geometry.h"

// Page-setup unit flags.
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x4;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x8;

class IPrinterService {
public:
    virtual ~IPrinterService() = default;
    // Can a printer context be made from these blocks?
    virtual bool CanCreateDC(const CGlobalBlock* names, const CGlobalBlock* mode) const = 0;
    // The application's default printer; false when there is none.
    virtual bool GetDefaults(CGlobalBlock& names, CGlobalBlock& mode) const = 0;
};

// Knows no printer.
class CNoPrinterService : public IPrinterService {
public:
    bool CanCreateDC(const CGlobalBlock*, const CGlobalBlock*) const override { return false; }
    bool GetDefaults(CGlobalBlock&, CGlobalBlock&) const override { return false; }
};

// The process's printer service; the default knows none. Not owned.
IPrinterService& GetPrinterService();
void SetPrinterService(IPrinterService* service);

class CODPageSettings {
public:
    // Letter paper in thousandths of an inch, one-inch margins, portrait.
    CODPageSettings();
    CODPageSettings(const CODPageSettings& other) { CopyFrom(other); }
    CODPageSettings& operator=(const CODPageSettings& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    virtual ~CODPageSettings() = default;

    void CopyFrom(const CODPageSettings& other);
    void CopyTo(CODPageSettings& out) const { out.CopyFrom(*this); }
    bool operator==(const CODPageSettings& other) const;

    // 1 when the stored printer data is usable or nothing could be made; 0 when it was
    // replaced by the printer service's defaults.
    int EnsurePrinter();
    // Converts paper size and margins to the unit (0x4 or 0x8), truncating.
    void SetUnits(DWORD unit);
    static DWORD UnitsForMeasure(int measure);

    void Serialize(CArchive& ar);

    std::optional<CGlobalBlock> m_names;
    std::optional<CGlobalBlock> m_mode;
    DWORD m_dwFlags = PSD_INTHOUSANDTHSOFINCHES;
    CSize m_paperSize{8500, 11000};
    CRect m_minMargins;
    CRect m_margins{1000, 1000, 1000, 1000};
    int m_nOrientation = 1;
};

#pragma once
// The page settings of a drawing: the printer's names and device-mode blocks, the
// page-setup unit flags, paper size and margins. Which printers exist is asked through the
// printer-service port, whose default knows none.
#include <optional>

#include "vld/archive.h"
#include "vld/commdlg.h"
#include "vld/diagram/global.h"
#include "vld/geometry.h"

// Page-setup unit flags.
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x4;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x8;
constexpr DWORD PSD_MINMARGINS = 0x1;
constexpr DWORD PSD_MARGINS = 0x2;

// A printer's page as its driver reports it, in printer dots.
struct PrinterMetrics {
    int dpiX = 0, dpiY = 0;
    int physicalWidth = 0, physicalHeight = 0;
    int offsetX = 0, offsetY = 0;  // the unprintable left and top edges
    int printableWidth = 0, printableHeight = 0;
};

// The printers of the system. The names blocks handed in are well formed (offsets and
// terminators inside the block).
class IPrinterService {
public:
    virtual ~IPrinterService() = default;
    // Can a printer context be made from these blocks?
    virtual bool CanCreateDC(const CGlobalBlock* names, const CGlobalBlock* mode) const = 0;
    // The application's default printer; false when there is none.
    virtual bool GetDefaults(CGlobalBlock& names, CGlobalBlock& mode) const = 0;
    // The page of the printer with these settings; false when no context can be made.
    virtual bool GetMetrics(const CGlobalBlock&, const CGlobalBlock*, PrinterMetrics&) const { return false; }
    // The driver's default device mode for the named printer; false when it cannot be opened.
    virtual bool GetDriverDefaultMode(const CGlobalBlock&, CGlobalBlock&) const { return false; }
    // Makes the application print with these blocks from now on.
    virtual void SetApplicationPrinter(const CGlobalBlock*, const CGlobalBlock*) {}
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

    // Letter paper, one-inch margins and no printer blocks; with askPrinter the application's
    // printer is taken. Unit and paper size then follow the device mode.
    void ResetToDefaults(bool askPrinter);
    // The defaults with the application's printer, when there are no device names.
    void EnsurePrinterInfo();
    // Takes the names and a new driver device mode carrying over orientation and paper of the
    // old one; only the names change when the printer cannot be opened. FALSE for names that
    // are not well formed (nothing changes).
    BOOL SetPrinter(const CGlobalBlock& names);
    // Takes copies of the application's printer blocks, when it has a printer.
    void UseApplicationPrinter();
    // Makes the application print with copies of the stored blocks.
    void SelectPrinter() const;
    // Whether a printer context can be made from the stored blocks.
    BOOL IsPrinterAvailable() const;
    // 8 for hundredths of a millimetre, 4 for thousandths of an inch, else 0.
    DWORD GetUnits() const;
    CSize GetPaperSize() const { return m_paperSize; }
    CRect GetMargins() const { return m_margins; }
    CRect GetMinMargins() const { return m_minMargins; }
    void SetMargins(const RECT& margins) { m_margins = margins; }
    // A new paper code in the device mode (its only field mark then); unit and paper size
    // follow it. FALSE without a device mode.
    BOOL SetPaperCode(short code);
    // 1 portrait, 2 landscape: when the device mode's orientation differs it changes and the
    // paper's width and height swap. Other values, or no device mode, change nothing.
    void SetOrientation(int orientation);
    // The unprintable edges of the application's printer (left, top, right, bottom) in the unit
    // (4 or 8; printer dots for any other); (250, 250, 250, 190) when there is no printer.
    CRect GetPrinterMargins(DWORD unit) const;
    // A page value from one unit (4 or 8) into another, through single-precision lengths as
    // the rulers keep them, truncated.
    static int ConvertPageValue(int value, DWORD from, DWORD to);
    // Offsets and terminators of the names block lie inside it.
    static bool IsWellFormedNames(const CGlobalBlock& names);

    void Serialize(CArchive& ar);

private:
    void takePaper(int unit, int width, int height);

public:
    std::optional<CGlobalBlock> m_names;
    std::optional<CGlobalBlock> m_mode;
    DWORD m_dwFlags = PSD_INTHOUSANDTHSOFINCHES;
    CSize m_paperSize{8500, 11000};
    CRect m_minMargins;
    CRect m_margins{1000, 1000, 1000, 1000};
    int m_nOrientation = 1;

    // ---- the page set-up dialog's record ----
    // Writes copies of both printer blocks (freeing those the record held), the flags, paper
    // size, both margin rectangles and the custom data into the record; its other fields stay.
    void CopyTo(PAGESETUPDLG& psd) const;
    // Takes the same values from the record, with copies of its blocks; a handle that names
    // no block, or an empty one, gives none.
    void CopyFrom(const PAGESETUPDLG& psd);
    // The record's custom data, carried through unused.
    DWORD m_lCustData = 0;
};

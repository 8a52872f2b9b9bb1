/*
 * Checks how page settings obtain a printer, keep its device names and device mode as byte blocks,
 * convert page measures, and travel through the page set-up dialog's record. The printer tests
 * install a fake service, which the settings then query; it hands out known blocks and counts
 * malformed names. Other helpers build or read those blocks byte by byte, so layouts are tested
 * apart from the code that uses them. In the record tests, data goes out with CopyTo and back with
 * CopyFrom, and each side keeps its own copy of the blocks, so the record's blocks must be freed
 * separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vld/diagram/pagesettings.h"

namespace {

// Builds a device names block: three WORD offsets at bytes 0, 2 and 4, then the strings, each with
// a zero at its end. For "drv" the device name starts four bytes after the driver name.
CGlobalBlock names(const std::string& driver, const std::string& device, const std::string& output) {
    CGlobalBlock b(devnames::kHeaderSize, 0);
    const std::string* parts[3] = {&driver, &device, &output};
    for (int i = 0; i < 3; ++i) {
        // Taken before the string is appended, so the offset points at its first character.
        const WORD offset = static_cast<WORD>(b.size());
        std::memcpy(b.data() + 2 * i, &offset, 2);
        b.insert(b.end(), parts[i]->begin(), parts[i]->end());
        // Even an empty string gets this byte, which keeps its offset inside the block.
        b.push_back(0);
    }
    return b;
}

// Makes a zeroed device mode with just the fields mask, orientation and paper size filled in. The
// mask tells a reader which members count, so it is passed separately from the values.
CGlobalBlock pageDevMode(short orientation, short paper, DWORD fields) {
    CGlobalBlock m(devmode::kSize, 0);
    std::memcpy(m.data() + devmode::kFields, &fields, 4);
    std::memcpy(m.data() + devmode::kOrientation, &orientation, 2);
    std::memcpy(m.data() + devmode::kPaperSize, &paper, 2);
    return m;
}

// Copies the two bytes out, because a byte block gives no promise of alignment for a short.
short field16(const CGlobalBlock& m, std::size_t at) {
    short v;
    std::memcpy(&v, m.data() + at, 2);
    return v;
}

// One printer at 600 dots per inch: A4 landscape by default; every names block it is handed is
// checked to be well formed.
class FakePrinters : public IPrinterService {
public:
    bool CanCreateDC(const CGlobalBlock* n, const CGlobalBlock*) const override {
        // Counted before the comparison, so a malformed block is noticed even though it would be
        // turned down anyway.
        if (n && !CODPageSettings::IsWellFormedNames(*n)) ++badNames;
        return n && *n == printer;
    }
    bool GetDefaults(CGlobalBlock& n, CGlobalBlock& m) const override {
        n = printer;
        m = mode;
        return true;
    }
    bool GetMetrics(const CGlobalBlock& n, const CGlobalBlock*, PrinterMetrics& out) const override {
        if (!CODPageSettings::IsWellFormedNames(n)) ++badNames;
        // At 600 dots per inch the page is 5100 by 6600 dots, with a printable area of 4800 by
        // 6300 starting at (150, 120). That leaves 5100 - 150 - 4800 = 150 at the right and 6600 -
        // 120 - 6300 = 180 at the bottom.
        out = PrinterMetrics{600, 600, 5100, 6600, 150, 120, 4800, 6300};
        return true;
    }
    bool GetDriverDefaultMode(const CGlobalBlock& n, CGlobalBlock& m) const override {
        if (!CODPageSettings::IsWellFormedNames(n)) ++badNames;
        // Portrait and paper 1 differ from what the tests set as the user's choice, so a kept
        // choice can be told from a driver default.
        m = pageDevMode(devmode::DMORIENT_PORTRAIT, 1, devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE);
        m[100] = 0x5A;  // the driver's own settings
        return true;
    }
    void SetApplicationPrinter(const CGlobalBlock* n, const CGlobalBlock* m) override {
        // A null argument is recorded as an empty block.
        selected = n ? *n : CGlobalBlock{};
        selectedMode = m ? *m : CGlobalBlock{};
    }
    CGlobalBlock printer = names("drv", "Laser", "lpt");
    CGlobalBlock mode = pageDevMode(devmode::DMORIENT_LANDSCAPE, 9, devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE);
    CGlobalBlock selected, selectedMode;
    // Mutable, since the queries that count bad blocks are const.
    mutable int badNames = 0;
};

// Installs a printer service for one scope. The destructor removes it even when an assertion ends
// the test early, so no pointer to a dead stack object stays behind; declare it after the service
// it installs.
struct ScopedPrinters {
    explicit ScopedPrinters(IPrinterService* s) { SetPrinterService(s); }
    ~ScopedPrinters() { SetPrinterService(nullptr); }
};

}  // namespace

TEST(PageSettingsPrinter, WithoutAPrinterTheDefaultsServe) {
    CODPageSettings s;
    s.ResetToDefaults(true);
    // Letter paper, 8.5 by 11 inches, in thousandths of an inch.
    EXPECT_EQ(s.GetPaperSize(), CSize(8500, 11000));
    EXPECT_EQ(s.GetUnits(), PSD_INTHOUSANDTHSOFINCHES);
    EXPECT_FALSE(s.m_names.has_value());
    EXPECT_EQ(s.GetPrinterMargins(PSD_INTHOUSANDTHSOFINCHES), CRect(250, 250, 250, 190));
    EXPECT_FALSE(s.IsPrinterAvailable());
    // The result is 1 when no printer can be had, against 0 in the test where a bad one is
    // replaced.
    EXPECT_EQ(s.EnsurePrinter(), 1);
}

TEST(PageSettingsPrinter, TheApplicationsPrinterGivesBlocksPaperAndMargins) {
    FakePrinters printers;
    ScopedPrinters scope(&printers);
    CODPageSettings s;
    s.ResetToDefaults(true);
    EXPECT_EQ(s.m_names, printers.printer);
    EXPECT_EQ(s.m_mode, printers.mode);
    // A4 landscape, in hundredths of a millimetre.
    EXPECT_EQ(s.GetUnits(), PSD_INHUNDREDTHSOFMILLIMETERS);
    EXPECT_EQ(s.GetPaperSize(), CSize(29700, 21000));
    // The flags must say that both sets of margins are present.
    EXPECT_EQ(s.m_dwFlags & (PSD_MINMARGINS | PSD_MARGINS), PSD_MINMARGINS | PSD_MARGINS);
    EXPECT_TRUE(s.IsPrinterAvailable());
    // 150, 120, 150 and 180 dots at 600 per inch.
    EXPECT_EQ(s.GetPrinterMargins(PSD_INTHOUSANDTHSOFINCHES), CRect(250, 200, 250, 300));
    // The same dots in the other unit: 150 / 600 of an inch is 0.25, times 2540 gives 635; 120
    // dots give 508 and 180 give 762.
    EXPECT_EQ(s.GetPrinterMargins(PSD_INHUNDREDTHSOFMILLIMETERS), CRect(635, 508, 635, 762));
    // Units of 0 ask for the raw dots.
    EXPECT_EQ(s.GetPrinterMargins(0), CRect(150, 120, 150, 180));
    s.SelectPrinter();
    EXPECT_EQ(printers.selected, printers.printer);
    EXPECT_EQ(printers.badNames, 0);
}

TEST(PageSettingsPrinter, NamesOutsideTheirBlockNeverOpenAPrinter) {
    FakePrinters printers;
    ScopedPrinters scope(&printers);
    struct Case {
        const char* what;
        CGlobalBlock names;
    };
    CGlobalBlock offsetOut = names("drv", "Old", "lpt");
    // Changes the low byte of the WORD at byte 2, so the offset points beyond the block.
    offsetOut[2] = 0xF0;  // the device name's offset
    CGlobalBlock unterminated = names("drv", "Old", "lpt");
    // Drops the zero that ends the last string, so reading it would run off the end.
    unterminated.pop_back();
    for (const Case& k : {Case{"offset outside", offsetOut}, Case{"no terminator", unterminated},
                          Case{"header only", CGlobalBlock(4, 0)}}) {
        CODPageSettings s;
        s.m_names = k.names;
        // Landscape and paper 5 stand for the user's choice, and neither matches the driver's
        // default mode.
        s.m_mode = pageDevMode(devmode::DMORIENT_LANDSCAPE, 5, devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE);
        EXPECT_FALSE(s.IsPrinterAvailable()) << k.what;
        EXPECT_FALSE(s.SetPrinter(k.names)) << k.what;
        // Replaced by the application's printer, the page the user chose kept.
        EXPECT_EQ(s.EnsurePrinter(), 0) << k.what;
        EXPECT_EQ(s.m_names, printers.printer) << k.what;
        ASSERT_TRUE(s.m_mode.has_value());
        // Orientation and paper size are carried from the old mode into the new one; the rest,
        // marked by byte 100, comes from the driver.
        EXPECT_EQ(field16(*s.m_mode, devmode::kOrientation), devmode::DMORIENT_LANDSCAPE) << k.what;
        EXPECT_EQ(field16(*s.m_mode, devmode::kPaperSize), 5) << k.what;
        EXPECT_EQ((*s.m_mode)[100], 0x5A) << k.what << ": the driver's new device mode";
        EXPECT_EQ(printers.badNames, 0) << k.what;
    }
}

// Orientation 2 swaps the default 8500 by 11000 paper and 1 leaves it upright. An unknown
// orientation, or settings with no device mode, must leave the size alone.
TEST(PageSettingsPage, OrientationPaperCodeAndUnits) {
    struct Case {
        const char* what;
        bool withMode;
        int orientation;
        CSize paper;
    };
    for (const Case& k : {Case{"landscape", true, 2, CSize(11000, 8500)}, Case{"portrait again", true, 1, CSize(8500, 11000)},
                          Case{"no such orientation", true, 3, CSize(8500, 11000)},
                          Case{"no device mode", false, 2, CSize(8500, 11000)}}) {
        CODPageSettings s;
        if (k.withMode) s.m_mode = pageDevMode(devmode::DMORIENT_PORTRAIT, 1, devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE);
        s.SetOrientation(k.orientation);
        EXPECT_EQ(s.GetPaperSize(), k.paper) << k.what;
    }

    CODPageSettings s;
    EXPECT_FALSE(s.SetPaperCode(9)) << "no device mode";
    s.m_mode = pageDevMode(devmode::DMORIENT_PORTRAIT, 1, devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE);
    ASSERT_TRUE(s.SetPaperCode(9));
    EXPECT_EQ(s.GetUnits(), PSD_INHUNDREDTHSOFMILLIMETERS);
    EXPECT_EQ(s.GetPaperSize(), CSize(21000, 29700));
    EXPECT_EQ(field16(*s.m_mode, devmode::kPaperSize), 9);
    DWORD fields = 0;
    std::memcpy(&fields, s.m_mode->data() + devmode::kFields, 4);
    // Choosing a paper code replaces the mask instead of adding to it: the orientation bit set
    // above is gone.
    EXPECT_EQ(fields, devmode::DM_PAPERSIZE);

    struct Conversion {
        int value;
        DWORD from, to;
        int want;
    };
    // Unit 4 is thousandths of an inch and 8 hundredths of a millimetre. The expected 2539 is one
    // below the exact 2540, and the negative case mirrors it. Equal units return the value
    // untouched.
    for (const Conversion& c : {Conversion{1000, 4, 8, 2539}, Conversion{2540, 8, 4, 1000}, Conversion{500, 4, 4, 500},
                                Conversion{0, 8, 4, 0}, Conversion{-1000, 4, 8, -2539}})
        EXPECT_EQ(CODPageSettings::ConvertPageValue(c.value, c.from, c.to), c.want) << c.value << " " << c.from;
}

// ---- the page set-up dialog's record ----

namespace {

// Reads four bytes at a fixed offset in the record, so a check depends on the layout and not on
// member names.
DWORD recordWord(const PAGESETUPDLG& psd, std::size_t at) {
    BYTE bytes[sizeof(PAGESETUPDLG)];
    std::memcpy(bytes, &psd, sizeof bytes);
    DWORD v;
    std::memcpy(&v, bytes + at, 4);
    return v;
}

// Copies a global block while it is locked. A handle that cannot be locked gives an empty block.
CGlobalBlock blockBytes(HGLOBAL h) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(h));
    CGlobalBlock b = p ? CGlobalBlock(p, p + GlobalSize(h)) : CGlobalBlock{};
    GlobalUnlock(h);
    return b;
}

// The caller owns the handle and must free it, directly or through the record that holds it.
HGLOBAL globalOf(const CGlobalBlock& bytes) {
    const HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Each margin has its own value, so two swapped fields cannot pass unnoticed.
CODPageSettings metricA4Landscape() {
    CODPageSettings s;
    s.m_names = names("drv", "Laser", "lpt");
    s.m_mode = pageDevMode(devmode::DMORIENT_LANDSCAPE, 9, devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE);
    s.m_dwFlags = PSD_INHUNDREDTHSOFMILLIMETERS | PSD_MARGINS | PSD_MINMARGINS;
    s.m_paperSize = CSize(29700, 21000);
    s.m_minMargins = CRect(635, 640, 645, 650);
    s.m_margins = CRect(2000, 2100, 2200, 2300);
    s.m_lCustData = 0xCAFEF00D;
    return s;
}

}  // namespace

TEST(PageSetupRecord, CopyToWritesEachFieldAtItsOffset) {
    const CODPageSettings s = metricA4Landscape();
    // The caller's fields get distinct patterns first, to show that CopyTo leaves them as they
    // are.
    PAGESETUPDLG psd{};
    psd.lStructSize = sizeof psd;
    psd.hwndOwner = 0x11111111;
    psd.hInstance = 0x22222222;
    psd.lpfnPageSetupHook = 0x33333333;
    psd.lpfnPagePaintHook = 0x44444444;
    psd.lpPageSetupTemplateName = 0x55555555;
    psd.hPageSetupTemplate = 0x66666666;
    s.CopyTo(psd);
    // The record is 21 values of four bytes, 84 in all. The flags value 0xB is 1 for minimum
    // margins, 2 for margins and 8 for hundredths of a millimetre.
    const struct {
        std::size_t offset;
        DWORD value;
    } fields[] = {
        {0, 84},          {4, 0x11111111},  // size and owner as the caller set them
        {16, 0xB},        {20, 29700},      {24, 21000},      // flags, paper
        {28, 635},        {32, 640},        {36, 645},        {40, 650},   // minimum margins
        {44, 2000},       {48, 2100},       {52, 2200},       {56, 2300},  // margins
        {60, 0x22222222}, {64, 0xCAFEF00D}, {68, 0x33333333}, {72, 0x44444444},
        {76, 0x55555555}, {80, 0x66666666},
    };
    for (const auto& f : fields) EXPECT_EQ(recordWord(psd, f.offset), f.value) << "offset " << f.offset;
    // The two blocks sit at 8 (device mode) and 12 (device names), each a copy of the settings'.
    ASSERT_NE(recordWord(psd, 8), 0u);
    ASSERT_NE(recordWord(psd, 12), 0u);
    EXPECT_EQ(blockBytes(recordWord(psd, 8)), *s.m_mode);
    EXPECT_EQ(blockBytes(recordWord(psd, 12)), *s.m_names);
    FreePageSetupBlocks(psd);
}

TEST(PageSetupRecord, BlocksAreCopiedBothWays) {
    CODPageSettings s = metricA4Landscape();
    PAGESETUPDLG psd{};
    s.CopyTo(psd);
    // Kept so that the old handles can still be asked about after the second copy has replaced
    // them.
    const HGLOBAL firstMode = psd.hDevMode, firstNames = psd.hDevNames;
    // The dialog changes its own copy; the settings keep theirs.
    static_cast<BYTE*>(GlobalLock(psd.hDevMode))[devmode::kPaperSize] = 1;
    EXPECT_EQ(field16(*s.m_mode, devmode::kPaperSize), 9);
    // A second copy frees the blocks the record held.
    s.CopyTo(psd);
    // A size of 0 is how a freed handle shows here.
    EXPECT_EQ(GlobalSize(firstMode), 0u);
    EXPECT_EQ(GlobalSize(firstNames), 0u);
    EXPECT_NE(psd.hDevMode, 0u);

    CODPageSettings back;
    back.CopyFrom(psd);
    FreePageSetupBlocks(psd);
    // The comparison runs after the record's blocks are freed, so it can hold only if CopyFrom
    // made copies.
    EXPECT_TRUE(back == s) << "the settings outlive the record's blocks";
    EXPECT_EQ(back.m_lCustData, 0xCAFEF00Du);
    EXPECT_EQ(back.GetUnits(), PSD_INHUNDREDTHSOFMILLIMETERS);
}

TEST(PageSetupRecord, CopyFromReadsARecordLaidOutByteByByte) {
    const CGlobalBlock mode = pageDevMode(devmode::DMORIENT_PORTRAIT, 1, devmode::DM_PAPERSIZE);
    const CGlobalBlock printer = names("qt", "Ink", "");
    const HGLOBAL hMode = globalOf(mode), hNames = globalOf(printer);
    // The 21 values in record order, handles in the third and fourth places. The 7 is the
    // seventeenth, at offset 64, where the custom data sits.
    const DWORD words[21] = {84, 0, hMode, hNames, PSD_INTHOUSANDTHSOFINCHES | PSD_MARGINS, 8500, 11000,
                             250, 250, 250, 190, 1000, 750, 1000, 750, 0, 7, 0, 0, 0, 0};
    PAGESETUPDLG psd;
    std::memcpy(&psd, words, sizeof psd);
    CODPageSettings s;
    s.CopyFrom(psd);
    // Freed before the checks, which therefore read the settings' own copies.
    FreePageSetupBlocks(psd);
    ASSERT_TRUE(s.m_mode && s.m_names);
    EXPECT_EQ(*s.m_mode, mode);
    EXPECT_EQ(*s.m_names, printer);
    EXPECT_EQ(s.m_dwFlags, PSD_INTHOUSANDTHSOFINCHES | PSD_MARGINS);
    EXPECT_EQ(s.GetPaperSize(), CSize(8500, 11000));
    EXPECT_EQ(s.GetMinMargins(), CRect(250, 250, 250, 190));
    EXPECT_EQ(s.GetMargins(), CRect(1000, 750, 1000, 750));
    EXPECT_EQ(s.m_lCustData, 7u);
}

TEST(PageSetupRecord, HandlesThatNameNoBlockGiveNone) {
    // Freed on the next line, so the handle has the look of a real one but names no block.
    const HGLOBAL stale = globalOf(names("drv", "Gone", ""));
    GlobalFree(stale);
    const HGLOBAL empty = GlobalAlloc(GHND, 0);
    const struct {
        const char* what;
        HGLOBAL mode, names;
    } cases[] = {{"null handles", 0, 0}, {"freed handle", stale, stale}, {"empty block", empty, empty},
                 {"never handed out", 0xFFFFFFF0u, 0xFFFFFFF1u}};
    for (const auto& c : cases) {
        CODPageSettings s = metricA4Landscape();
        PAGESETUPDLG psd{};
        s.CopyTo(psd);
        // The record keeps its paper and margins while its blocks go; the handles under test then
        // take their places.
        FreePageSetupBlocks(psd);
        psd.hDevMode = c.mode;
        psd.hDevNames = c.names;
        s.CopyFrom(psd);
        // The settings held blocks before the call, so CopyFrom must clear them and not keep the
        // old ones.
        EXPECT_FALSE(s.m_mode) << c.what;
        EXPECT_FALSE(s.m_names) << c.what;
        // Bad handles cost only the blocks; the other fields still arrive.
        EXPECT_EQ(s.GetPaperSize(), CSize(29700, 21000)) << c.what;
    }
    GlobalFree(empty);
    // Settings without blocks write null handles.
    CODPageSettings none;
    PAGESETUPDLG psd{};
    none.CopyTo(psd);
    EXPECT_EQ(psd.hDevMode, 0u);
    EXPECT_EQ(psd.hDevNames, 0u);
}

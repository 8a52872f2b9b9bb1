// The circuit document's file: the layout it writes, every version it reads, legacy single
// sheets, macro files by name, and files that promise more than they hold.
#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vld/archive.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vld::circuit::testing::CircuitBuilder;
using vld::circuit::testing::RecordingBoxes;
using vld::circuit::testing::RecordingMacroServices;
using vld::circuit::testing::RecordingView;
using vld::testing::TempDir;

// No device is looked for: the host program owns it as far as these documents know.
class HostOwnsDevice : public ::testing::Test {
protected:
    // The lister is static, so it serves every document a test makes and has to be in place before
    // the first one is built. With this one program running, a loaded document reports
    // kHostOwnsDevice in its state.
    void SetUp() override {
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{"tarnwell"}; });
    }
    // The lister outlives the fixture, so an empty one is put back; otherwise the next test would
    // still find the host program running.
    void TearDown() override { CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; }); }
    // A new fixture is built for each test, so the record starts empty there. Within one test it
    // gathers the boxes of all its documents, in the order shown.
    RecordingBoxes boxes;
};

// Copies the four bytes out because a word in these files may lie at an unaligned offset. The
// offset is not checked: at + 4 must not pass the end of the vector.
DWORD Word(const std::vector<BYTE>& b, std::size_t at) {
    DWORD w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

// Appends the word in the machine's own byte order; on a little-endian machine 0x1234000A goes in
// as 0A 00 34 12.
void Put(std::vector<BYTE>& b, DWORD w) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&w);
    b.insert(b.end(), p, p + 4);
}

// Gives the bytes a sheet writes for itself, with no document header around them. The slice count
// is set to 10, a value in range, so reading the record back does not change it.
std::vector<BYTE> SheetRecord(int setupRate, const char* name = "") {
    CKTModel m;
    m.Reset();
    m.SetSheetName(name);
    m.m_nSetupRate = setupRate;
    m.m_nSetupTSlices = 10;
    std::vector<BYTE> out;
    CArchive ar(out);
    m.Serialize(ar);
    return out;
}

// A document file of a version, hand-made: per sheet its set-up word (the processor before
// version 8) and its stored mask.
struct Sheet {
    // Goes into the sheet's own record in every version, but only below version 8 is it read as
    // the processor, counted from 0.
    int setupRate;
    // Written behind the sheet's record from version 8 on; for older versions the value is
    // ignored, so the cases give 0.
    DWORD mask;
};
// Builds the whole file in the order it is read: version word, two further words above version 8,
// sheet count, sheets, current page, set-up, 25 configuration words and, above version 8, the end
// byte. The sheets are named S0, S1 and so on, so a test can tell which record landed on which
// page.
std::vector<BYTE> FileOfVersion(int version, const std::vector<Sheet>& sheets, DWORD current = 0,
                                int tslices = 20, BYTE endByte = 0) {
    std::vector<BYTE> b;
    Put(b, 0x12340000u | static_cast<DWORD>(version));
    // These two words move the sheet count from offset 4 to offset 12. While both are 0xFFFFFFFF,
    // nothing may follow the end byte.
    if (version > 8) {
        Put(b, 0xFFFFFFFFu);
        Put(b, 0xFFFFFFFFu);
    }
    Put(b, static_cast<DWORD>(sheets.size()));
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::vector<BYTE> r = SheetRecord(sheets[i].setupRate, ("S" + std::to_string(i)).c_str());
        b.insert(b.end(), r.begin(), r.end());
        if (version >= 8) Put(b, sheets[i].mask);
        // Version 6 alone has 16 more bytes after each sheet. The filler is not zero, so a reader
        // that failed to step over it would take 0xEEEEEEEE for the next field.
        if (version == 6) b.insert(b.end(), 16, 0xEE);
    }
    Put(b, current);
    Put(b, 4);                 // rate code
    Put(b, 0x110002);          // device word
    Put(b, static_cast<DWORD>(tslices));
    Put(b, std::bit_cast<DWORD>(48000.0f));
    // The words run from 1 to 25, all different, so finding 25 in the last one shows that
    // everything before it was read at the right length.
    for (int i = 0; i < 25; ++i) Put(b, static_cast<DWORD>(i + 1));
    if (version > 8) b.push_back(endByte);
    return b;
}

// Collects the masks in page order, so one comparison covers both their values and the number of
// sheets.
std::vector<DWORD> Masks(const CKTDoc& doc) {
    std::vector<DWORD> out;
    for (int i = 0; i < doc.GetPageCount(); ++i) out.push_back(doc.GetPage(i)->processorMask);
    return out;
}

// ---------------------------------------------------------------- writing

TEST_F(HostOwnsDevice, ADefaultDocumentIsWrittenAsTheLayoutSays) {
    CKTDoc doc;
    doc.AddPage();
    const std::vector<BYTE> bytes = doc.SaveToBytes();
    std::vector<BYTE> sheet;
    {
        // The block ends the archive's life before the sheet's bytes are compared with the
        // document's.
        CArchive ar(sheet);
        doc.GetPageModel(0)->Serialize(ar);
    }
    // Besides the sheet there are 141 bytes: 16 of header, 4 of mask, 20 for five set-up words,
    // 100 for 25 configuration words and 1 end byte. The size is asserted first because the reads
    // below do not check their offsets.
    ASSERT_EQ(bytes.size(), 16 + sheet.size() + 4 + 5 * 4 + 25 * 4 + 1);
    // The upper half, 0x1234, marks a document file; the lower half is the version, here 10.
    EXPECT_EQ(Word(bytes, 0), 0x1234000Au);
    EXPECT_EQ(Word(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Word(bytes, 8), 0xFFFFFFFFu);
    EXPECT_EQ(Word(bytes, 12), 1u);
    EXPECT_TRUE(std::equal(sheet.begin(), sheet.end(), bytes.begin() + 16)) << "the sheet's own record, untagged";
    std::size_t at = 16 + sheet.size();
    // In file order: the sheet's mask, the current page, the rate code, the device word, the time
    // slices, and the stored frequency, whose 0.0f is a word of zero bits.
    for (DWORD w : {0x10001u, 0u, 2u, 0xA0001u, 10u, 0u}) {
        EXPECT_EQ(Word(bytes, at), w) << at;
        at += 4;
    }
    for (int i = 0; i < 25; ++i, at += 4) EXPECT_EQ(Word(bytes, at), 0u);
    EXPECT_EQ(bytes.back(), 0);
}

TEST_F(HostOwnsDevice, ADocumentOfSymbolsAndLinksReadsBackToTheSameBytes) {
    CircuitBuilder build;
    ASSERT_TRUE(build.Loaded());
    CKTDoc doc;
    for (int p = 0; p < 2; ++p) {
        doc.AddPage();
        CKTModel& sheet = *doc.GetCurrentPage()->model;
        sheet.SetSheetName(p == 0 ? "Input" : "Output");
        // A sheet's own slice count reads back as 10 when it is not 1 to 1,000,000; a new sheet
        // holds 0, so it is given one here to compare the bytes from the first save on.
        sheet.m_nSetupTSlices = 10;
        KTSymbol* c = build.Place(sheet, vld::circuit::testing::kConst, 20, 20);
        KTSymbol* g = build.Place(sheet, vld::circuit::testing::kGain, 200, 20);
        KTSymbol* t = build.Place(sheet, vld::circuit::testing::kParTag, 200, 200);
        ASSERT_TRUE(c && g && t);
        ASSERT_NE(build.Link(sheet, c, "OUT1", g, "INP1"), nullptr);
        ASSERT_NE(build.Link(sheet, t, "OUT1", g, "PAR1"), nullptr);
    }
    // From here on, the values set differ from what a new document holds, so a field that was
    // dropped on writing or reading cannot pass by falling back to its default.
    doc.GetPage(0)->processorMask = 0x10001;
    doc.GetPage(1)->processorMask = 0x20002;
    doc.SetRateCode(5);
    doc.SetDeviceWord(0xF0002);
    doc.SetTSlices(64);
    doc.SetStoredFrequency(96000.0f);
    doc.ConfigWords()[3] = static_cast<int>(0x80050007u);
    // The last page is selected, since page 0 would also come out if the stored index were
    // ignored.
    doc.SelectPage(1);

    TempDir dir("ktdoc-file");
    const CString path((dir.path() / "two.khx").string());
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string once = vld::testing::slurp(path.GetString());

    CKTDoc back;
    ASSERT_TRUE(back.OnOpenDocument(path));
    // Loading alone leaves the document marked as modified; opening it through OnOpenDocument
    // clears the mark.
    EXPECT_FALSE(back.IsModified());
    ASSERT_EQ(back.GetPageCount(), 2);
    EXPECT_EQ(back.GetPageName(0), "Input");
    EXPECT_EQ(back.GetPageName(1), "Output");
    EXPECT_THAT(Masks(back), ElementsAre(0x10001u, 0x20002u));
    EXPECT_EQ(back.GetCurrentPageIndex(), 1);
    EXPECT_EQ(back.GetRateCode(), 5);
    EXPECT_EQ(back.GetDeviceWord(), 0xF0002);
    EXPECT_EQ(back.GetTSlices(), 64);
    EXPECT_EQ(back.GetStoredFrequency(), 96000.0f);
    EXPECT_EQ(back.ConfigWords()[3], static_cast<int>(0x80050007u));
    // Three symbols and two links make the five children.
    EXPECT_EQ(back.GetPageModel(1)->GetChildCount(), 5);

    const CString again((dir.path() / "again.khx").string());
    ASSERT_TRUE(back.OnSaveDocument(again));
    const std::string twice = vld::testing::slurp(again.GetString());
    // The form with both ends given stops at the shorter file, so it is valid even when the sizes
    // differ.
    const auto diff = std::mismatch(once.begin(), once.end(), twice.begin(), twice.end());
    ASSERT_EQ(twice.size(), once.size()) << "first difference at " << (diff.first - once.begin());
    // The sizes are equal by now, so a first difference at the very end means that there is none.
    EXPECT_EQ(diff.first - once.begin(), static_cast<long>(once.size())) << "first difference";
}

// ---------------------------------------------------------------- reading

TEST_F(HostOwnsDevice, EveryVersionReadsAsItsTableSays) {
    // A mask's low half has one bit per processor, and its high half names one of them, counted
    // from 1. Below version 8 both come from the index: 2 gives bit 2 and number 3, so 0x30004,
    // while -1 and 7 fall back to the first, 0x10001. Later, a missing number is taken from the
    // lowest bit set: 0x6 becomes 0x20006. A number that does not fit is replaced: 0x000A0001
    // becomes 0x00010001. A mask of 0 stays 0.
    struct Case {
        int version;
        std::vector<Sheet> sheets;
        std::vector<DWORD> masks;
    } cases[] = {
        {5, {{2, 0}}, {0x30004}},
        {6, {{1, 0}, {3, 0}}, {0x20002, 0x40008}},
        {7, {{0, 0}, {4, 0}, {7, 0}}, {0x10001, 0x50010, 0x10001}},
        {7, {{-1, 0}}, {0x10001}},
        {8, {{3, 0x30004}, {0, 0x6}}, {0x30004, 0x20006}},
        {9, {{0, 0x80}}, {0x80080}},
        {10, {{0, 0x00000018}, {0, 0}}, {0x00040018, 0}},
        {10, {{0, 0x00030004}, {0, 0x000A0001}, {0, 0x00060020}}, {0x00030004, 0x00010001, 0x00060020}},
        {10, {{0, 0xFFF20004}}, {0x00030004}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CKTDoc doc;
        const std::vector<BYTE> bytes = FileOfVersion(c.version, c.sheets, 0);
        ASSERT_NO_THROW(doc.LoadFromBytes(bytes));
        EXPECT_EQ(Masks(doc), c.masks);
        // This and the checks after it look at what lies before and behind the masks; they hold
        // only if each version's sheets were read at their exact length.
        EXPECT_EQ(doc.GetPageName(0), "S0");
        EXPECT_EQ(doc.GetRateCode(), 4);
        EXPECT_EQ(doc.GetDeviceWord(), 0x110002);
        EXPECT_EQ(doc.GetTSlices(), 20);
        EXPECT_EQ(doc.GetStoredFrequency(), 48000.0f);
        EXPECT_EQ(doc.ConfigWords()[24], 25);
    }
    // Only the word with bits beyond the processors was damaged, and the user is told so.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "This file was damaged and has been repaired:\n    Sheet 1 (S0): its processor assignment\nSave it to "
              "keep the repair.");
}

TEST_F(HostOwnsDevice, ReadingEndsWithTheSheetsEditableAndHelpersOff) {
    RecordingView* view = nullptr;
    CKTDoc doc;
    RecordingView v(doc);
    view = &v;
    // Three sheets with the last one current, and a slice count of 0, which is below the smallest
    // allowed.
    doc.LoadFromBytes(FileOfVersion(10, {{0, 1}, {0, 1}, {0, 1}}, 2, 0));
    EXPECT_EQ(doc.GetTSlices(), 10) << "time slices out of range become 10";
    EXPECT_EQ(doc.GetCurrentPageIndex(), 2);
    // The whole state is compared, not single bits, so a loading flag left set would fail here.
    EXPECT_EQ(doc.GetState(), CKTDoc::kHelpersOff | CKTDoc::kHostOwnsDevice);
    EXPECT_TRUE(doc.IsModified()) << "until the framework's open step clears it";
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(doc.GetPageModel(i)->GetEditReadOnly());
        EXPECT_TRUE(doc.GetPageModel(i)->GetControlsDisabled());
        EXPECT_EQ(doc.GetPageModel(i)->GetDocument(), &doc);
    }
    // The order matters to a view: each sheet is added and given its viewport first, then come the
    // count and the tab to select, and SetLoaded closes the load.
    EXPECT_THAT(view->log, ElementsAre("AddSheet", "CreatePageViewport", "AddSheet", "CreatePageViewport", "AddSheet",
                                       "CreatePageViewport", "SetSheetCount 3", "SelectTab 2", "SetLoaded 1"));
}

TEST_F(HostOwnsDevice, SheetsTheDocumentHasAreReadOverInPlace) {
    CKTDoc doc;
    doc.AddPage();
    // The pointer is kept to show that page 0 is the same object after loading, with new contents;
    // only the second sheet needs a new page.
    SheetPage* first = doc.GetPage(0);
    doc.LoadFromBytes(FileOfVersion(10, {{0, 1}, {0, 2}}));
    ASSERT_EQ(doc.GetPageCount(), 2);
    EXPECT_EQ(doc.GetPage(0), first);
    EXPECT_EQ(doc.GetPageName(0), "S0");
    EXPECT_EQ(doc.GetPageName(1), "S1");
}

TEST_F(HostOwnsDevice, APreReleaseEndByteIsToldAndTheFileAccepted) {
    CKTDoc doc;
    // The last argument makes the end byte 1 instead of 0. That brings a message, but loading goes
    // on to its normal end.
    doc.LoadFromBytes(FileOfVersion(10, {{0, 1}}, 0, 20, 1));
    EXPECT_THAT(boxes.Texts(), ElementsAre("This file created with pre-released version of TAvix 6.06"));
    EXPECT_EQ(doc.GetPageCount(), 1);
    EXPECT_EQ(doc.GetState() & CKTDoc::kHelpersOff, CKTDoc::kHelpersOff);
}

TEST_F(HostOwnsDevice, ALegacySingleSheetTakesItsSetUpFromTheSheet) {
    CKTModel m;
    m.Reset();
    m.SetSheetName("Old");
    // These values differ from a new document's, and after loading they are expected in the
    // document's own set-up.
    m.m_nSetupRate = 3;
    m.m_nSetupDevice = 0x110001;
    m.m_nSetupTSlices = 64;
    m.m_fSetupFreq = 12000.0f;
    m.m_setupConfig[0] = 0x80010002;
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        m.Serialize(ar);
    }
    // The sheet clamps its own slices on reading; 1,000,001 is written here as the file holds it.
    std::vector<BYTE> big = bytes;
    // The set-up is found from the end of the record, as the part before it varies in length; the
    // slice count lies 8 bytes into this tail.
    std::size_t tail = big.size() - CKTModel::kTailSize;
    const DWORD slices = 1000001;
    std::memcpy(big.data() + tail + 8, &slices, 4);

    // 64 is in range and is kept; 1,000,001 is one above the limit and becomes 10.
    for (const auto& [file, tslices] : {std::pair{bytes, 64}, std::pair{big, 10}}) {
        CKTDoc doc;
        RecordingView view(doc);
        // A legacy file has no version word. It is told apart by its first word, so the test makes
        // sure that this record does not happen to start with the 0x1234 mark.
        ASSERT_NE(Word(file, 0) >> 16, 0x1234u);
        doc.LoadFromBytes(file);
        ASSERT_EQ(doc.GetPageCount(), 1);
        // The sheet was saved as "Old", but a legacy file's only page is given the name Sheet0.
        EXPECT_EQ(doc.GetPageName(0), "Sheet0");
        EXPECT_EQ(doc.GetRateCode(), 3);
        EXPECT_EQ(doc.GetDeviceWord(), 0x110001);
        EXPECT_EQ(doc.GetTSlices(), tslices);
        EXPECT_EQ(doc.GetStoredFrequency(), 12000.0f);
        EXPECT_EQ(doc.ConfigWords()[0], static_cast<int>(0x80010002));
        // The rate now belongs to the document, and the sheet's field, 3 in the file, is back at
        // 0.
        EXPECT_EQ(doc.GetPageModel(0)->m_nSetupRate, 0);
        EXPECT_THAT(view.log, ::testing::Contains("ReapplyZoom"));
    }
}

TEST_F(HostOwnsDevice, AMacroNameGoesToTheMacroReaderWhateverItsBytes) {
    TempDir dir("ktdoc-macro");
    const std::vector<BYTE> circuit = FileOfVersion(10, {{0, 1}});
    const std::vector<BYTE> macro = RecordingMacroServices::MacroFileBytes("Filter");
    // Writes the bytes under the given name and returns the full path. The stream is a temporary
    // that closes at the end of its statement, so the file is complete before a document opens it.
    // Folders in the name must already exist.
    auto write = [&](const char* leaf, const std::vector<BYTE>& b) {
        const fs::path p = dir.path() / leaf;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
        return CString(p.string());
    };

    // Without the macro services a macro file is refused.
    {
        CKTDoc doc;
        EXPECT_FALSE(doc.OnOpenDocument(write("a.khm", macro)));
        EXPECT_EQ(doc.GetPageCount(), 0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_THAT(boxes.shown[0].text, ::testing::HasSubstr("Unexpected file format."));
    }
    // The refusal above has to be tested before this object exists, because from here on macro
    // files can be read.
    RecordingMacroServices macros;
    {
        CKTDoc doc;
        RecordingView view(doc);
        // The other macro ending, in capitals, shows that the case of the letters does not matter.
        ASSERT_TRUE(doc.OnOpenDocument(write("b.KTM", macro)));
        EXPECT_TRUE(doc.IsMacroDesign());
        ASSERT_NE(dynamic_cast<FakeMacroBody*>(doc.GetMacroObject()), nullptr);
        EXPECT_EQ(dynamic_cast<FakeMacroBody*>(doc.GetMacroObject())->name, "Filter");
        EXPECT_EQ(doc.GetPageCount(), 1);
        // A macro design gets one sheet to stand on. Its body is inserted after SetLoaded, unlike
        // a circuit's sheets, which are all in place by then.
        EXPECT_THAT(view.log, ElementsAre("AddSheet", "CreatePageViewport", "EnterMacroDesignMode", "SetLoaded 1",
                                          "InsertMacroBody"));
        EXPECT_EQ(view.insertedBody, doc.GetMacroObject());
        EXPECT_FALSE(doc.IsModified());

        // Saved again it is the one object.
        const std::vector<BYTE> saved = doc.SaveToBytes();
        // The sheet made for the view is not written, nor is any document header: the bytes are
        // the macro file's own.
        EXPECT_EQ(saved, macro);
    }
    {
        // A circuit's bytes under a macro name are not read as a circuit.
        CKTDoc doc;
        // The macro services are present here, so the refusal comes from the bytes alone, and no
        // half-made page stays behind.
        EXPECT_FALSE(doc.OnOpenDocument(write("c.khm", circuit)));
        EXPECT_FALSE(doc.IsMacroDesign());
        EXPECT_EQ(doc.GetPageCount(), 0);
    }
    {
        // A folder named like a macro file does not make a circuit a macro.
        fs::create_directory(dir.path() / "d.khm");
        CKTDoc doc;
        EXPECT_TRUE(doc.OnOpenDocument(write("d.khm/circuit.khx", circuit)));
        EXPECT_FALSE(doc.IsMacroDesign());
        EXPECT_EQ(doc.GetPageCount(), 1);
    }
}

// ---------------------------------------------------------------- bad files

TEST_F(HostOwnsDevice, ACurrentPageOutsideTheSheetsOpensTheFirst) {
    // With two sheets the valid indices are 0 and 1, so 2 is the first one outside; 0xFFFFFFFF is
    // -1 when taken as signed.
    for (DWORD current : {2u, 5u, 0xFFFFFFFFu}) {
        CKTDoc doc;
        RecordingView view(doc);
        doc.LoadFromBytes(FileOfVersion(10, {{0, 1}, {0, 2}}, current));
        EXPECT_EQ(doc.GetCurrentPageIndex(), 0) << current;
        EXPECT_THAT(view.log, ::testing::Contains("SelectTab 0"));
    }
}

TEST_F(HostOwnsDevice, APageCountBeyondTheFileIsAnArchiveError) {
    // The first three cases claim more sheets than the two in the file, by one or by billions. The
    // last has the right count but loses 9000 bytes from its end.
    struct Case {
        int version;
        DWORD count;
        int cut;  // bytes taken off the end
    } cases[] = {{10, 0x7FFFFFFF, 0}, {10, 3, 0}, {7, 0xFFFFFFFF, 0}, {10, 2, 9000}};
    for (const Case& c : cases) {
        std::vector<BYTE> b = FileOfVersion(c.version, {{0, 1}, {0, 2}});
        // The count follows the version word directly up to version 8, and comes after two further
        // words from version 9 on.
        const std::size_t countAt = c.version > 8 ? 12 : 4;
        std::memcpy(b.data() + countAt, &c.count, 4);
        // The cut must be smaller than the file, since the subtraction is unsigned and would wrap
        // to a huge size.
        b.resize(b.size() - static_cast<std::size_t>(c.cut));
        CKTDoc doc;
        try {
            doc.LoadFromBytes(b);
            ADD_FAILURE() << c.count;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << c.count;
        }
        // A count that is too large is turned down before any page is made. In the cut file the
        // count itself is plausible, so pages may exist by the time the data runs out, and their
        // number is not checked.
        if (c.cut == 0) {
            EXPECT_EQ(doc.GetPageCount(), 0) << "no sheet is made for a count the file cannot hold";
        }
    }
}

TEST_F(HostOwnsDevice, ABadFileIsNotOpened) {
    TempDir dir("ktdoc-bad");
    const fs::path p = dir.path() / "bad.khx";
    // The version word of a version 10 file, lowest byte first, and then a single byte of the next
    // word.
    const char truncated[] = {0x0A, 0x00, 0x34, 0x12, 0x01};
    std::ofstream(p, std::ios::binary).write(truncated, sizeof truncated);
    CKTDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(CString(p.string())));
    EXPECT_FALSE(doc.OnOpenDocument(CString((dir.path() / "none.khx").string())));
    // The two failures have different texts: one file exists but ends too early, the other cannot
    // be opened at all.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_THAT(boxes.shown[0].text, ::testing::HasSubstr("Unexpected file format."));
    EXPECT_THAT(boxes.shown[1].text, ::testing::HasSubstr("Failed to open document."));
}

// A file that shares one property object between a component and its child, where reading
// changes only one of them: the first save already writes the settled form.
TEST_F(HostOwnsDevice, AReadFileSavesToBytesThatReadAndSaveAgainUnchanged) {
    std::ifstream in(fs::path(vld::testing::treePath("VLD_KTDOC_CORPUS")) / "shared-edit-properties-settle", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<BYTE>> saved;
    // The first round reads the stored file and the second reads what the first one saved. Only
    // the two saves are compared, because the stored file may itself differ from the settled form.
    for (int k = 0; k < 2; ++k) {
        CKTDoc doc;
        ASSERT_NO_THROW(doc.LoadFromBytes(saved.empty() ? bytes : saved.back()));
        saved.push_back(doc.SaveToBytes());
    }
    EXPECT_TRUE(saved[0] == saved[1]) << saved[0].size() << " then " << saved[1].size() << " bytes";
}

// A sheet canvas (bytes 0x18 to 0x27 of a one-sheet file) turned inside out or lying a billion
// units out is read as the default canvas at the origin, large enough for the drawing; a merely
// large one is kept. What is read saves to bytes that read back the same.
TEST_F(HostOwnsDevice, ADamagedCanvasIsReadAsTheDefaultOne) {
    CKTDoc made;
    made.AddPage();
    CircuitBuilder builder;
    ASSERT_TRUE(builder.Loaded());
    // The symbol is placed beyond 1000 in both directions, so a default canvas of 1000 by 1000
    // would not hold it and has to grow.
    builder.Place(*made.GetPageModel(0), vld::circuit::testing::kGain, 1500, 1200);
    const std::vector<BYTE> good = made.SaveToBytes();
    struct Case {
        // An expected rectangle of all zeros stands for "the default canvas", whose size depends
        // on the drawing; the other rectangles must come back exactly. In the second case, 100 to
        // 50 runs backwards on both axes.
        RECT stored, read;
    } cases[] = {
        {{-1595617622, -1094184945, -1057542434, 932579220}, {0, 0, 0, 0}},
        {{100, 100, 50, 50}, {0, 0, 0, 0}},
        {{0, 0, 2000000, 2000000}, {0, 0, 2000000, 2000000}},
        {{-40, -30, 2400, 3200}, {-40, -30, 2400, 3200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.left);
        std::vector<BYTE> bytes = good;
        // Offset 0x18 is 24: the 16 bytes of document header and then 8 bytes into the first
        // sheet's record. The rectangle is four 32-bit numbers, so it ends at 0x27.
        std::memcpy(bytes.data() + 0x18, &c.stored, sizeof c.stored);
        CKTDoc doc;
        ASSERT_NO_THROW(doc.LoadFromBytes(bytes));
        CKTModel* sheet = doc.GetPageModel(0);
        ASSERT_NE(sheet, nullptr);
        const CRect canvas(sheet->GetCanvasOrigin(), sheet->GetCanvasSize());
        if (c.read.right != 0) {
            EXPECT_EQ(canvas, CRect(c.read));
        } else {
            EXPECT_EQ(canvas.TopLeft(), CPoint(0, 0));
            const CRect drawing = sheet->GetChild(0)->GetBounds();
            // The canvas must reach 1000 or the drawing's edge, whichever is further; the upper
            // bound below shows that the stored size was not kept.
            EXPECT_GE(canvas.right, std::max<LONG>(1000, drawing.right));
            EXPECT_GE(canvas.bottom, std::max<LONG>(1000, drawing.bottom));
            EXPECT_LE(canvas.right, 4000);
        }
        const std::vector<BYTE> once = doc.SaveToBytes();
        CKTDoc again;
        ASSERT_NO_THROW(again.LoadFromBytes(once));
        // The repaired canvas has to be stable: a second load finds nothing left to change.
        EXPECT_TRUE(again.SaveToBytes() == once);
    }
}

// Files whose links hold vertices near 1.1e9 and 1.7e9: their centres are formed without
// overflow as the document reads them (the sanitizer build stops at the first that is not).
TEST_F(HostOwnsDevice, LinksFarApartReadWithoutOverflow) {
    for (const char* name : {"link-vertices-far-apart", "link-vertices-far-apart-min"}) {
        SCOPED_TRACE(name);
        std::ifstream in(fs::path(vld::testing::treePath("VLD_KTDOC_CORPUS")) / name, std::ios::binary);
        ASSERT_TRUE(in);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CKTDoc doc;
        // Either outcome passes: the file may be refused with an archive exception, or be read,
        // and then its saved form must read and save again unchanged.
        try {
            doc.LoadFromBytes(bytes);
            const std::vector<BYTE> once = doc.SaveToBytes();
            CKTDoc again;
            again.LoadFromBytes(once);
            EXPECT_TRUE(again.SaveToBytes() == once);
        } catch (const CArchiveException&) {
            // Refused is as good as read.
        }
    }
}

// A file ends with its end byte unless a compiled object is appended behind it: anything more
// is damage, such as a sheet count of 0 that reads the set-up out of the first sheet.
TEST_F(HostOwnsDevice, BytesAfterTheEndWithoutAnAppendedObjectAreRefused) {
    CKTDoc made;
    made.AddPage();
    const std::vector<BYTE> good = made.SaveToBytes();
    // Returns a copy with one word replaced, so that the good bytes stay as they are for the other
    // cases.
    const auto with = [&](std::size_t at, DWORD w) {
        std::vector<BYTE> b = good;
        std::memcpy(b.data() + at, &w, 4);
        return b;
    };
    std::vector<BYTE> longer = good;
    longer.push_back(0);
    // Clearing the first of the two words after the version says that something follows the end
    // byte, so the three extra bytes are accepted. In the case with one more byte those words are
    // untouched, and the same kind of surplus is refused.
    std::vector<BYTE> appended = with(4, 0);
    appended.insert(appended.end(), {1, 2, 3});
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool reads;
    };
    const Case cases[] = {
        {"as written", good, true},
        {"a page count of 0", with(12, 0), false},
        {"one byte more", longer, false},
        {"an object appended", appended, true},
    };
    for (const Case& c : cases) {
        CKTDoc doc;
        bool read = true;
        try {
            doc.LoadFromBytes(c.bytes);
        } catch (const CArchiveException&) {
            read = false;
        }
        // The outcome is compared after the try block, so an exception in one case does not keep
        // the rest from running.
        EXPECT_EQ(read, c.reads) << c.what;
    }
}

// The studio connects to the document's device when it opens one; a compile without the studio
// neither looks at the running programs nor talks to a device.
TEST(DocumentDevice, ReadingConnectsOnlyWhenAsked) {
    // Counts how often the running programs are asked for. This test does not use the fixture, so
    // it installs its own lister and has to remove it itself.
    int listed = 0;
    CKTDoc::SetProcessLister([&listed] {
        ++listed;
        return std::vector<std::string>{"tarnwell"};
    });
    CKTDoc made;
    made.AddPage();
    const std::vector<BYTE> bytes = made.SaveToBytes();
    // Making and saving the first document may already have used the lister, so the count starts
    // again from here.
    listed = 0;
    {
        CKTDoc doc;
        doc.SetConnectOnLoad(false);
        doc.LoadFromBytes(bytes);
        // The contents are cleared inside the block, so the count of 0 covers closing the document
        // as well as reading it.
        doc.DeleteContents();
    }
    EXPECT_EQ(listed, 0);
    {
        CKTDoc doc;
        doc.LoadFromBytes(bytes);
    }
    // Only that the programs were looked at matters, not how many times.
    EXPECT_GT(listed, 0);
    // The lister holds a reference to the local counter, so it must be replaced before this
    // function returns.
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
}

}  // namespace

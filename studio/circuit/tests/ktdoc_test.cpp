// The circuit document: its defaults and set-up, pages, device connection, saving rules, titles
// and its life between the main frame's registration and its destruction.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/diagram/link.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vld::circuit::testing::PostedMessage;
using vld::circuit::testing::RecordingBoxes;
using vld::circuit::testing::RecordingMainFrame;
using vld::circuit::testing::RecordingView;
using vld::testing::TempDir;

// No process on the machine counts as the host program unless a test says so.
class NoHostProgram : public ::testing::Environment {
public:
    // Runs once before the first test, not before each, so a test that installs a lister of its
    // own must put the empty one back itself or later documents would meet its processes.
    void SetUp() override {
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
    }
    void TearDown() override { CKTDoc::SetProcessLister({}); }
};
// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialisation, before the tests start.
const auto* const kNoHost = ::testing::AddGlobalTestEnvironment(new NoHostProgram);

// The simulated racks answer at once; a test sets the racks it needs. The device libraries
// load from the staging tree's library folder.
class Racks {
public:
    // The members are built before this body, so the sleeper is already in place when the racks
    // are configured. A document must be created after its Racks object to meet these devices.
    explicit Racks(const char* json) {
        const char* old = std::getenv("VLD_HKLM_FILE");
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below; an unset variable is kept as empty text.
        previous = old ? old : "";
        const char* stage = std::getenv("VLD_STAGE");
        ::setenv("VLD_HKLM_FILE", (fs::path(stage ? stage : ".") / "etc" / "HKLM.reg").c_str(), 1);
        std::string error;
        auto cfg = vld::sim::parseConfig(json, &error);
        EXPECT_TRUE(cfg) << error;
        vld::sim::instance().configure(*cfg);
        // The transcript starts empty, so what a test counts in it comes from its own documents.
        vld::sim::instance().clearTranscript();
    }
    // Puts the default racks and the earlier text of the variable back, so the next test does not
    // inherit this one's devices.
    ~Racks() {
        vld::sim::instance().configure(vld::sim::defaultConfig());
        ::setenv("VLD_HKLM_FILE", previous.c_str(), 1);
    }
    std::string previous;
    vld::time::NoWaitSleeper sleeper;
    // Built from sleeper and therefore declared after it: members are constructed in the order of
    // declaration and destroyed in reverse, so this one goes first.
    vld::time::ScopedSleeper scoped{sleeper};
};

// With no device to find, detection fails and a document keeps the device word it had.
constexpr const char* kNoRacks = R"({"racks": []})";

// A link joined to nothing on the first sheet: the compile fails on it.
void AddDisconnectedLink(CKTDoc& doc) {
    // The document needs a first page before this is called, since GetPage answers null for an
    // index out of range.
    SmartPtr<CODLinkComponent> link(new CODLinkComponent);
    doc.GetPage(0)->model->AppendChild(link.get());
}

// Gives the names in page order, so one comparison shows both which pages are left and how they
// are arranged.
std::vector<std::string> PageNames(const CKTDoc& doc) {
    std::vector<std::string> out;
    for (int i = 0; i < doc.GetPageCount(); ++i) out.emplace_back(doc.GetPageName(i).GetString());
    return out;
}

// ---------------------------------------------------------------- defaults and set-up

TEST(Document, NewDocumentDefaults) {
    // No main frame is registered here: a document can be made and asked for its settings on its
    // own.
    CKTDoc doc;
    EXPECT_EQ(doc.GetRateCode(), 2);
    EXPECT_EQ(doc.GetTSlices(), 10);
    EXPECT_EQ(doc.GetDeviceWord(), 0xA0001);
    // Zero means that no frequency is stored, so the sample frequency checked below comes from
    // rate code 2.
    EXPECT_EQ(doc.GetStoredFrequency(), 0.0f);
    // The values of -1 here and below mark settings that have not been chosen; zero would be a
    // real value for the mode, as the host mode cases further down use it.
    EXPECT_EQ(doc.GetProcessorSelection(), -1);
    EXPECT_EQ(doc.GetState(), 0);
    EXPECT_EQ(doc.GetConnectedDevice(), 0);
    EXPECT_EQ(doc.GetPageCount(), 0);
    EXPECT_EQ(doc.GetCurrentPage(), nullptr);
    EXPECT_EQ(doc.GetAppMode(), -1);
    EXPECT_EQ(doc.GetStartMode(), -1);
    for (int w : doc.ConfigWords()) EXPECT_EQ(w, 0);
    EXPECT_EQ(doc.GetSampleFrequency(), 24414.0625);
}

TEST(Document, SampleFrequencyFollowsTheRateCodeUnlessOneIsStored) {
    // Each step of the code doubles the frequency from 6103.515625 Hz at code 0: code 2 gives 4
    // times that, 24414.0625, and code -2 a quarter, 1525.87890625. The ends are -6 and 13; -7 and
    // 14 give 0. A positive stored frequency wins even over a code out of range, while -5 is
    // ignored.
    struct Case {
        int code;
        float stored;
        double hz;
    } cases[] = {{2, 0, 24414.0625},  {0, 0, 6103.515625},   {5, 0, 195312.5}, {13, 0, 50000000.0},
                 {-2, 0, 1525.87890625}, {-6, 0, 95.367431640625}, {-7, 0, 0.0}, {14, 0, 0.0},
                 {2, 48000, 48000.0}, {14, 48000, 48000.0}, {2, -5, 24414.0625}};
    for (const Case& c : cases) {
        CKTDoc doc;
        doc.SetRateCode(c.code);
        doc.SetStoredFrequency(c.stored);
        // Exact comparison works because the expected values differ by powers of two and a double
        // holds each of them without rounding.
        EXPECT_EQ(doc.GetSampleFrequency(), c.hz) << c.code << " " << c.stored;
    }
}

TEST(Document, DeviceFamilyByTypeAndTheActiveDocumentOfTheHost) {
    // The upper half of the word decides in these cases: 9 is still family 0, 10 and 14 are family
    // 1, 15 and 20 are family 2. The lower half, 1 or 2, makes no difference.
    struct Case {
        int word;
        int family;
    } cases[] = {{0x00001, 0}, {0x90001, 0}, {0xA0001, 1}, {0xE0002, 1}, {0xF0001, 2}, {0x140001, 2}};
    for (const Case& c : cases) {
        CKTDoc doc;
        doc.SetDeviceWord(c.word);
        EXPECT_EQ(doc.GetDeviceFamily(), c.family) << std::hex << c.word;
        // Families 1 and 2 count as multi-processor. Macro design mode, entered next, turns the
        // answer to true for family 0 as well.
        EXPECT_EQ(doc.UsesMultipleProcessors(), c.family > 0);
        doc.EnterMacroDesignMode();
        EXPECT_TRUE(doc.UsesMultipleProcessors());
        EXPECT_EQ(doc.GetModeFlags(), 1);
    }

    // The host document answers for the active document when that is another one.
    RecordingMainFrame frame;
    // The frame has to exist before the documents: the first one constructed after it becomes the
    // host, so the order of these two names matters.
    CKTDoc host, other;
    ASSERT_EQ(frame.host, &host);
    host.SetDeviceWord(0x10001);
    other.SetDeviceWord(0xF0001);
    frame.active = &other;
    // The host's own word would give family 0; the 2 comes from the active document's 0xF0001.
    // Once the host itself is active, it answers 0 again.
    EXPECT_EQ(host.GetDeviceFamily(), 2);
    EXPECT_EQ(other.GetDeviceFamily(), 2);
    frame.active = &host;
    EXPECT_EQ(host.GetDeviceFamily(), 0);
}

// ---------------------------------------------------------------- pages

class Pages : public ::testing::Test {
protected:
    // Three pages named A, B and C, the last one current.
    void SetUp() override {
        for (const char* name : {"A", "B", "C"}) {
            ASSERT_TRUE(doc.AddPage());
            // AddPage makes the new page the current one, so the name lands on the page just added
            // and C ends up current.
            doc.GetCurrentPage()->model->SetSheetName(name);
        }
    }
    CKTDoc doc;
};

TEST_F(Pages, AddPageMakesAResetSheetOwnedByTheDocument) {
    // Made after the fixture's three pages, so its log holds only what the fourth page causes.
    RecordingView view(doc);
    // The qualified call runs the base class's version directly, whatever CKTDoc does in its own.
    doc.Wyvane::SetModifiedFlag(FALSE);
    // Three bits are set so that the check below can tell the one that AddPage clears from the two
    // it must leave alone.
    doc.SetStateBits(CKTDoc::kLoaded | CKTDoc::kCompiled | CKTDoc::kRunning);
    ASSERT_TRUE(doc.AddPage());
    ASSERT_EQ(doc.GetPageCount(), 4);
    SheetPage* page = doc.GetPage(3);
    EXPECT_EQ(doc.GetCurrentPage(), page);
    EXPECT_EQ(doc.GetCurrentPageIndex(), 3);
    // The page's own index field stays at -1 although the page is the fourth; its position comes
    // from GetCurrentPageIndex.
    EXPECT_EQ(page->index, -1);
    EXPECT_EQ(page->processorMask, 0x10001u);
    EXPECT_EQ(page->viewport, nullptr);
    EXPECT_EQ(page->model->GetDocument(), &doc);
    EXPECT_EQ(page->model->GetCanvasSize(), CSize(2400, 3200));
    EXPECT_EQ(doc.GetState(), CKTDoc::kLoaded | CKTDoc::kRunning) << "the compiled mark goes, the running chain stays";
    EXPECT_TRUE(doc.IsModified());
    EXPECT_THAT(view.log, ElementsAre("CreatePageViewport"));
}

TEST_F(Pages, OperationsAsATable) {
    enum Op { Move, Delete, Select };
    // Move takes the page at a out and puts it at b, so moving 0 to 2 turns A, B, C into B, C, A.
    // The current page is followed as a page, not as an index: C stays current although it is now
    // at 1. Delete and Select use only a.
    struct Case {
        Op op;
        int a, b;
        bool result;
        std::vector<std::string> order;
        std::string current;
    } cases[] = {
        {Move, 0, 2, true, {"B", "C", "A"}, "C"},
        {Move, 2, 0, true, {"C", "A", "B"}, "C"},
        {Move, 1, 2, true, {"A", "C", "B"}, "C"},
        {Move, 1, 1, false, {"A", "B", "C"}, "C"},
        {Move, -1, 0, false, {"A", "B", "C"}, "C"},
        {Move, 0, 3, false, {"A", "B", "C"}, "C"},
        {Delete, 1, 0, true, {"A", "C"}, "C"},
        {Delete, 2, 0, true, {"A", "B"}, "B"},  // the current page goes: its neighbour takes over
        {Delete, 3, 0, false, {"A", "B", "C"}, "C"},
        {Delete, -1, 0, false, {"A", "B", "C"}, "C"},
        {Select, 0, 0, true, {"A", "B", "C"}, "A"},
        {Select, 3, 0, false, {"A", "B", "C"}, "C"},
        {Select, -1, 0, false, {"A", "B", "C"}, "C"},
    };
    for (const Case& c : cases) {
        // Each case works on a document of its own, because a case changes the page order; the
        // fixture's document is not touched.
        CKTDoc d;
        for (const char* name : {"A", "B", "C"}) {
            d.AddPage();
            d.GetCurrentPage()->model->SetSheetName(name);
        }
        // Set after the pages are added, since AddPage would clear the compiled bit again.
        d.SetStateBits(CKTDoc::kLoaded | CKTDoc::kCompiled);
        bool r = false;
        switch (c.op) {
            case Move: r = d.MovePage(c.a, c.b); break;
            case Delete: r = d.DeletePage(c.a); break;
            case Select: r = d.SelectPage(c.a); break;
        }
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(PageNames(d), c.order);
        ASSERT_NE(d.GetCurrentPage(), nullptr);
        EXPECT_EQ(d.GetCurrentPage()->model->GetSheetName(), c.current.c_str());
        // Changing the page array, even when refused, makes the build stale; the chain the
        // device runs stays loaded.
        EXPECT_EQ(d.GetState(), c.op == Select ? CKTDoc::kLoaded | CKTDoc::kCompiled : CKTDoc::kLoaded);
    }
}

TEST_F(Pages, LookUpsOutOfRangeAnswerNothing) {
    EXPECT_EQ(doc.GetPageModel(1), doc.GetPage(1)->model.get());
    // With three pages, 3 is the first index past the end. A bad index gives null or an empty
    // name, so callers can probe without checking the count first.
    for (int i : {-1, 3, 1000}) {
        EXPECT_EQ(doc.GetPageModel(i), nullptr);
        EXPECT_EQ(doc.GetPage(i), nullptr);
        EXPECT_EQ(doc.GetPageName(i), "");
    }
    while (doc.GetPageCount() > 0) ASSERT_TRUE(doc.DeletePage(0));
    // Deleting the page at 0 until none is left also empties the current page; callers must expect
    // null here.
    EXPECT_EQ(doc.GetCurrentPage(), nullptr);
}

TEST_F(Pages, ReadOnlySwitchesEverySheet) {
    doc.ApplyReadOnly(TRUE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(doc.GetPageModel(i)->GetEditReadOnly());
        // The two switches work in opposite directions: a read-only sheet keeps its controls live,
        // while an editable one has them disabled so that they can be edited as drawings.
        EXPECT_FALSE(doc.GetPageModel(i)->GetControlsDisabled());
    }
    doc.ApplyReadOnly(FALSE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(doc.GetPageModel(i)->GetEditReadOnly());
        EXPECT_TRUE(doc.GetPageModel(i)->GetControlsDisabled());
    }
}

TEST_F(Pages, ModifiedWhenTheDocumentOrAnySheetIs) {
    doc.SetModifiedFlag(FALSE);
    // The document's flag and the flags of its sheets are separate, and IsModified looks at both,
    // so each has to be cleared before the false answer can be expected.
    for (int i = 0; i < 3; ++i) doc.GetPageModel(i)->SetModifiedFlag(FALSE);
    EXPECT_FALSE(doc.IsModified());
    doc.GetPageModel(1)->SetModifiedFlag(TRUE);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.GetTitlesStale()) << "a sheet's change marks the titles for refreshing";
}

// ---------------------------------------------------------------- device

TEST(Device, AutoDetectTakesTheFirstTypeInItsOrder) {
    // Over USB a multi-processor device (bus identifier 50 and up) loads no circuit: detection
    // passes over its types there and lands on a device the circuit can run on.
    constexpr const char* kBothRacks = R"({"racks": [{"number": 1, "devices": [{"id": 36}]},
                       {"number": 2, "gigabit": {"id": 16}, "devices": [{"id": 50, "processors": 8}]}]})";
    constexpr const char* kMultiOnly = R"({"racks": [{"number": 1, "gigabit": {"id": 16}, "devices": [{"id": 52}]}]})";
    // The word 0xA0001 has two meanings in this table: a device that was found, or the untouched
    // default of a new document after a failed search. The found column tells them apart.
    struct Case {
        const char* racks;
        bool optical;
        bool found;
        int word;
    } cases[] = {
        {kBothRacks, false, true, 0x10001},
        {kBothRacks, true, true, 0xF0001},
        {kMultiOnly, false, false, 0xA0001},
        {kMultiOnly, true, true, 0x110001},
        {R"({"racks": [{"number": 1, "devices": [{"id": 45}, {"position": 1, "id": 36}]}]})", false, true, 0xA0001},
        {kNoRacks, false, false, 0xA0001},
    };
    for (const Case& c : cases) {
        // Declared first and so destroyed last: the document goes while its racks are still
        // configured.
        Racks racks(c.racks);
        RecordingMainFrame frame;
        frame.optical = c.optical;
        CKTDoc doc;
        EXPECT_EQ(doc.AutoDetectDevice(), c.found) << c.racks << " optical " << c.optical;
        EXPECT_EQ(doc.GetDeviceWord(), c.word) << c.racks << " optical " << c.optical;
        // The connected device is 0 after a failed search even though the device word still holds
        // its default.
        EXPECT_EQ(doc.GetConnectedDevice(), c.found ? c.word : 0);
        EXPECT_EQ(doc.IsDeviceReady(), c.found);
    }
}

// Starting the bus sends each device the identify command (129); a new document and its view's
// detection start it once between them, and end on the device a detection of its own finds.
TEST(Device, ANewDocumentsDetectionProbesTheRackOnce) {
    const char* rack = R"({"racks": [{"number": 1, "devices": [{"id": 36}, {"position": 1, "id": 53}]},
                                      {"number": 2, "devices": [{"id": 50}]}]})";
    // Counts the identify commands since the transcript was last cleared. With three devices in
    // the racks, one start of the bus adds 3.
    const auto probes = [] {
        int n = 0;
        for (const auto& e : vld::sim::instance().transcript()) n += e.command == 129;
        return n;
    };
    Racks racks(rack);
    int detected = 0;
    {
        // A first document finds out which device a plain detection picks. It is gone at the end
        // of the block, before the counting starts, so it does not share the racks with the
        // document under test.
        CKTDoc alone;
        ASSERT_TRUE(alone.AutoDetectDevice());
        detected = alone.GetDeviceWord();
    }
    EXPECT_EQ(detected, 0x10001) << "over USB the single-processor device, not the KW5";
    vld::sim::instance().clearTranscript();
    CKTDoc doc;
    // OnNewDocument and the detection after it belong together: two separate starts would give 6
    // probes, the shared one gives 3.
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(doc.AutoDetectDevice());
    EXPECT_EQ(doc.GetDeviceWord(), detected);
    EXPECT_EQ(doc.GetConnectedDevice(), detected);
    EXPECT_EQ(probes(), 3) << "one start of the bus for three devices";

    // Only the detection right after the clearing reuses its start.
    vld::sim::instance().clearTranscript();
    // The earlier start has been used up by now, so this detection starts the bus itself and the
    // count from zero is again 3.
    ASSERT_TRUE(doc.AutoDetectDevice());
    EXPECT_EQ(probes(), 3);
    vld::sim::instance().clearTranscript();
    // The connect starts the bus once for 3 probes, and the detection does not reuse that start,
    // which adds another 3.
    doc.ConnectDevice();
    ASSERT_TRUE(doc.AutoDetectDevice());
    EXPECT_EQ(probes(), 6) << "a detection after a connect of its own starts the bus again";
}

TEST(Device, TheHostProgramOwnsTheDevice) {
    Racks racks(R"({"racks": [{"number": 1, "devices": [{"id": 36}]}]})");
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{"bash", "tarnwell.exe"}; });
    CKTDoc doc;
    // This word names a device that is in the rack and would connect if the host program were not
    // listed, so the refusal below comes from the process alone.
    doc.SetDeviceWord(0x10001);
    vld::sim::instance().clearTranscript();
    EXPECT_EQ(doc.ConnectDevice(), 0);
    EXPECT_EQ(doc.GetState() & CKTDoc::kHostOwnsDevice, CKTDoc::kHostOwnsDevice);
    EXPECT_FALSE(doc.AutoDetectDevice());
    EXPECT_FALSE(doc.IsDeviceReady());
    EXPECT_EQ(doc.GetDeviceWord(), 0x10001);
    // The document must give way before it sends anything: even an identify command would disturb
    // a device that the host program is using.
    EXPECT_THAT(vld::sim::instance().transcript(), IsEmpty());
    // The empty lister is put back by hand, since the environment's set-up does not run again
    // between tests.
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
}

TEST(Device, HostProgramLookUpByName) {
    // The name is searched without regard to case and anywhere in the text: "mytarnweb" matches
    // although it is not the full program name, so a shorter piece common to both is enough.
    // "tarnw" alone is too short.
    struct Case {
        std::vector<std::string> names;
        bool found;
    } cases[] = {{{}, false},       {{"bash", "make"}, false}, {{"tarnw"}, false},
                 {{"tarnwell"}, true}, {{"TarnWell.EXE"}, true}, {{"x", "mytarnweb"}, true}};
    for (const Case& c : cases) {
        // The lister holds a reference to this round's case, so it must be replaced before a later
        // look-up; the next round and the line after the loop do that.
        CKTDoc::SetProcessLister([&] { return c.names; });
        CKTDoc doc;
        doc.DetectHostProcess();
        EXPECT_EQ((doc.GetState() & CKTDoc::kHostOwnsDevice) != 0, c.found) << ::testing::PrintToString(c.names);
    }
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
}

TEST(Device, ConnectUsesTheStoredDeviceOverTheChosenInterface) {
    Racks racks(R"({"racks": [{"number": 1, "devices": [{"id": 36}]}]})");
    RecordingMainFrame frame;
    CKTDoc doc;
    doc.SetDeviceWord(0x10001);
    EXPECT_EQ(doc.ConnectDevice(), 0x10001);
    EXPECT_EQ(doc.GetConnectedDevice(), 0x10001);
    EXPECT_TRUE(doc.IsDeviceReady());
    // The connection itself is not dropped here; readiness also depends on the mode.
    doc.EnterMacroDesignMode();
    EXPECT_FALSE(doc.IsDeviceReady()) << "a macro design runs on no device";

    CKTDoc none;
    // A device word of 0 names no device, so there is nothing to connect to.
    none.SetDeviceWord(0);
    EXPECT_EQ(none.ConnectDevice(), 0);

    // A device that is not there leaves the document unconnected.
    CKTDoc missing;
    missing.SetDeviceWord(0x30001);
    EXPECT_EQ(missing.ConnectDevice(), 0);
    EXPECT_EQ(missing.GetConnectedDevice(), 0);

    vld::sim::instance().clearTranscript();
    // Set after the document was made and used, so the choice of interface has to be read at each
    // connect rather than remembered from the first.
    frame.optical = true;
    doc.ConnectDevice();
    bool optical = false;
    // One entry sent over the optical interface is enough. The result of the connect is not looked
    // at, only the way its commands went.
    for (const auto& e : vld::sim::instance().transcript()) optical |= e.iface == vld::sim::Interface::Optical;
    EXPECT_TRUE(optical) << "the optical card when the application chose it";
}

// ---------------------------------------------------------------- saving

class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        // This is the first document after the frame, so it also becomes frame.host. Tests that
        // change frame.host are therefore changing this same document.
        doc = std::make_unique<CKTDoc>();
        frame.documents.push_back(doc.get());
        doc->AddPage();
    }
    void TearDown() override {
        // The document reports its end to the frame, so it has to go while the frame still exists.
        // Being declared last among the members gives the same order.
        doc.reset();
    }
    CString Path(const std::string& leaf) const { return CString((dir.path() / leaf).string()); }
    static bool Exists(const CString& p) { return fs::exists(p.GetString()); }

    Racks racks{kNoRacks};
    RecordingBoxes boxes;
    RecordingMainFrame frame;
    TempDir dir{"ktdoc-save"};
    std::unique_ptr<CKTDoc> doc;
};

TEST_F(Saving, SaveWritesTheFileAndClearsTheModifiedFlag) {
    doc->SetPathName(Path("a.ktx"));
    doc->SetModifiedFlag(TRUE);
    RecordingView view(*doc);
    doc->OnFileSave();
    EXPECT_TRUE(Exists(Path("a.ktx")));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_THAT(boxes.shown, IsEmpty());
    EXPECT_THAT(view.log, ElementsAre("GrowCanvasToFit 1", "GrowCanvasToFit 1"));
    EXPECT_THAT(frame.posted, IsEmpty()) << "not compiled";
}

TEST_F(Saving, AReadOnlyFileTurnsSaveIntoSaveAs) {
    const CString path = Path("locked.ktx");
    doc->SetPathName(path);
    // Saved once before the permissions change, so that there is a file on disk to be protected.
    doc->OnSaveDocument(path);
    ::chmod(path.GetString(), 0444);
    const auto before = fs::last_write_time(path.GetString());
    doc->SetModifiedFlag(TRUE);
    // An empty answer stands for a cancelled Save As dialog, which is why the edits must still be
    // marked at the end.
    frame.fileAnswers.push_back(std::nullopt);
    doc->OnFileSave();
    ASSERT_EQ(frame.prompts.size(), 1u);
    EXPECT_EQ(frame.prompts[0].proposed, path.GetString());
    EXPECT_FALSE(frame.prompts[0].macro);
    EXPECT_EQ(fs::last_write_time(path.GetString()), before);
    EXPECT_TRUE(doc->IsModified()) << "nothing was saved";
}

// Every way into a save keeps the read-only rule where every save passes, and says why: the
// document's own file turns the save into Save As, and a file named for the save (Save As, a
// host's SaveApp) is refused. The protected file is never replaced and the edits stay marked.
TEST_F(Saving, EveryWayIntoASaveLeavesAReadOnlyFileAsItIs) {
    const CString path = Path("locked.ktx");
    const std::string readOnly =
        std::string(path.GetString()) + "\nThis file is read-only. Save under another name.";
    // The expected number of dialogs separates the two outcomes: the first two ways open Save As
    // in place of the save, the third opens it by itself, and the host's way opens none because it
    // is refused outright.
    const struct {
        const char* what;
        std::function<void(CKTDoc&)> save;
        std::size_t prompts;  // Save As dialogs
    } ways[] = {
        {"Save", [](CKTDoc& d) { d.OnFileSave(); }, 1},
        {"the close question's Yes",
         [this](CKTDoc& d) {
             boxes.answers = {vld::ui::IDYES};
             d.SaveModified();
         },
         1},
        {"Save As onto it",
         [this, path](CKTDoc& d) {
             // Put at the front because the loop has already queued a cancel: the dialog answers
             // with the locked path first. The save is refused without a second dialog, so the
             // cancel stays unused.
             frame.fileAnswers.push_front(path);
             d.OnFileSaveAs();
         },
         1},
        {"a host's SaveApp onto it", [path](CKTDoc& d) { d.Wyvane::SaveApp(path); }, 0},
    };
    doc->SetPathName(path);
    ASSERT_TRUE(doc->OnSaveDocument(path));
    ::chmod(path.GetString(), 0444);
    // Taken after the chmod, so the comparison starts from the protected file.
    struct stat before {};
    ASSERT_EQ(::stat(path.GetString(), &before), 0);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        boxes.shown.clear();
        frame.prompts.clear();
        frame.fileAnswers.push_back(std::nullopt);  // a Save As the way opens is cancelled
        doc->SetModifiedFlag(TRUE);
        way.save(*doc);
        // Drops an answer that a way did not use, so it cannot reach the dialog of the next one.
        frame.fileAnswers.clear();
        EXPECT_EQ(frame.prompts.size(), way.prompts);
        const std::vector<std::string> told = boxes.Texts();
        // The message has to appear exactly once: not silently skipped, and not repeated by both
        // the save and the dialog that follows it.
        EXPECT_EQ(std::count(told.begin(), told.end(), readOnly), 1) << ::testing::PrintToString(told);
        struct stat after {};
        ASSERT_EQ(::stat(path.GetString(), &after), 0);
        // A save that writes a new file and renames it over the old one would change the inode
        // even with the same contents. The times below catch a rewrite in place, down to the
        // nanosecond.
        EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(doc->IsModified());
    }
    ::chmod(path.GetString(), 0644);
}

TEST_F(Saving, SaveAsProposesTheTitleWithTheCircuitExtension) {
    // The proposed name ends before the first '*', ':' or '/': "Work:2" becomes "Work" and "a/b"
    // becomes "a". Embedding chooses .khx instead of .ktx.
    struct Case {
        const char* title;
        bool embed;
        const char* proposed;
    } cases[] = {{"Untitled1*", false, "Untitled1.ktx"}, {"Untitled1", true, "Untitled1.khx"},
                 {"Work:2", false, "Work.ktx"},          {"a/b", false, "a.ktx"}};
    for (const Case& c : cases) {
        frame.prompts.clear();
        frame.embedObjectFile = c.embed;
        // Without a path the proposal has to come from the title; a document that has a path
        // proposes that path.
        doc->SetPathName("");
        doc->SetTitle(c.title);
        doc->OnFileSaveAs();
        ASSERT_EQ(frame.prompts.size(), 1u);
        EXPECT_EQ(frame.prompts[0].proposed, c.proposed);
    }
}

TEST_F(Saving, EmbeddingRenamesTheFileNotItsFolder) {
    frame.embedObjectFile = true;
    AddDisconnectedLink(*doc);
    // The folder has the circuit extension as well, so replacing the first ".ktx" in the path
    // would point into a folder that does not exist. Only the file's own extension may change.
    fs::create_directory(dir.path() / "x.ktx");
    const CString path = Path("x.ktx/circuit.ktx");
    frame.fileAnswers.push_back(path);
    doc->OnFileSaveAs();
    EXPECT_TRUE(Exists(Path("x.ktx/circuit.khx")));
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(doc->GetPathName(), Path("x.ktx/circuit.khx"));
    // The circuit does not compile: the failure is told, the file stays.
    EXPECT_THAT(boxes.Texts(), ElementsAre("File format changed.\nThe file extension will be changed to .khx",
                                           "Failed to compile the circuit.\r\nKHO file has not been embedded in "
                                           "circuit file."));
}

TEST_F(Saving, EmbeddingFailureWhileClosingAsksWhetherToClose) {
    frame.embedObjectFile = true;
    AddDisconnectedLink(*doc);
    const CString path = Path("c.khx");
    doc->SetPathName(path);
    doc->SetModifiedFlag(TRUE);
    struct Case {
        int answer;
        bool saved;
    } cases[] = {{vld::ui::IDYES, true}, {vld::ui::IDNO, false}};
    for (const Case& c : cases) {
        boxes.shown.clear();
        boxes.answers = {c.answer};
        // Set again in each round because the Yes answer clears it, and the No round has to show
        // that the edits stay marked.
        doc->SetModifiedFlag(TRUE);
        doc->SetStateBits(CKTDoc::kClosing);
        // The answer decides the result: Yes lets the close go on, so the save counts as done and
        // the flag is cleared. No returns false and leaves the document modified.
        EXPECT_EQ(doc->DoSave(path, FALSE), c.saved);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  "Failed to compile the circuit.\r\nKHO file has not been embedded in circuit file.\r\nDo you still "
                  "want to close the document.");
        // The low four bits of the type hold the set of buttons; the mask leaves out the icon.
        EXPECT_EQ(boxes.shown[0].type & 0xF, unsigned(vld::ui::MB_YESNO));
        EXPECT_EQ(doc->IsModified(), !c.saved);
    }
}

TEST_F(Saving, AMacroExtensionBuildsAMacroAndAsksAfterAFailedCompile) {
    // The extension alone chooses the macro path, in upper or lower case, as "m2.KTM" shows.
    // DoSave returns false for each of the three answers, Yes included.
    struct Case {
        const char* leaf;
        int answer;
    } cases[] = {{"m.khm", vld::ui::IDNO}, {"m2.KTM", vld::ui::IDCANCEL}, {"m3.khm", vld::ui::IDYES}};
    for (const Case& c : cases) {
        CKTDoc d;
        d.AddPage();
        AddDisconnectedLink(d);
        boxes.shown.clear();
        boxes.answers = {c.answer};
        const CString path = Path(c.leaf);
        EXPECT_FALSE(d.DoSave(path, TRUE)) << c.leaf;
        // A save that was refused leaves the circuit the circuit it was.
        EXPECT_FALSE(d.IsMacroDesign());
        ASSERT_FALSE(boxes.shown.empty());
        EXPECT_EQ(boxes.shown[0].text, "Error found in Macro design, continue saving?");
        EXPECT_EQ(boxes.shown[0].type, unsigned(vld::ui::MB_YESNOCANCEL | vld::ui::MB_ICONERROR));
        // Saving on anyway: without a view no macro body was made, and an empty file is no
        // macro. Nothing is written, the design stays modified, and the user is told.
        if (c.answer == vld::ui::IDYES) {
            ASSERT_EQ(boxes.shown.size(), 2u);
            EXPECT_EQ(boxes.shown[1].text, "The macro design could not be built into a macro, so it has not been saved.");
        } else {
            EXPECT_EQ(boxes.shown.size(), 1u);
        }
        EXPECT_FALSE(Exists(path));
        EXPECT_TRUE(d.IsModified());
    }
}

TEST_F(Saving, AFailedWriteKeepsTheEditsAndPostsNothing) {
    Wyvane& host = *doc;
    // The mode, the ID and the window handle are what the document needs to notify its host; the
    // ID 7 and the handle 0x1234 come back in the posted message below.
    host.SetAppMode(2);
    host.SetAppID(7);
    host.SetServerWndHandle(0x1234);
    doc->SetStateBits(CKTDoc::kCompiled);

    // The folder does not exist, so the file cannot be created. The compiled bit is already set,
    // which leaves the failed write as the reason that nothing is posted.
    doc->SetPathName(Path("missing/folder/a.ktx"));
    doc->SetModifiedFlag(TRUE);
    doc->OnFileSave();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_THAT(frame.posted, IsEmpty());
    ASSERT_EQ(boxes.shown.size(), 1u) << "the framework tells the file error";
    EXPECT_THAT(boxes.shown[0].text, ::testing::HasSubstr("Failed to save document."));

    // Written: the host hears of the compiled circuit.
    doc->SetPathName(Path("a.ktx"));
    doc->OnFileSave();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_THAT(frame.posted, ElementsAre(PostedMessage{0x1234, 1030, 7, 0}));

    // Nothing to write: the Save command still counts it as done.
    frame.posted.clear();
    // The document is unmodified now, yet the same message goes out again: a host waiting for the
    // circuit is told even when there was nothing to write.
    doc->OnFileSave();
    EXPECT_THAT(frame.posted, ElementsAre(PostedMessage{0x1234, 1030, 7, 0}));
}

TEST_F(Saving, SaveIsHeldBackWhileTheStudioBlocksIt) {
    doc->SetPathName(Path("a.ktx"));
    doc->SetModifiedFlag(TRUE);
    frame.saveBlocked = true;
    // Set beforehand to show that the blocked save still clears it, although it returns without
    // writing.
    doc->SetStateBits(CKTDoc::kClosing);
    doc->OnFileSave();
    EXPECT_FALSE(Exists(Path("a.ktx")));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetState() & CKTDoc::kClosing, 0) << "Save always ends the closing state";
}

TEST_F(Saving, TheTarnwellRule) {
    // A host mode of 0 or more means hosted, and then a modified circuit can only be dropped: Yes
    // closes and clears the flag, No stops the close. Standalone or in maker mode the ordinary
    // save question comes instead, and Cancel gives FALSE with the edits kept.
    struct Case {
        long hostMode;
        bool modified;
        bool maker;
        int answer;
        BOOL result;
        bool asked;
        bool modifiedAfter;
    } cases[] = {
        {2, true, false, vld::ui::IDYES, TRUE, true, false},
        {2, true, false, vld::ui::IDNO, FALSE, true, true},
        {0, true, false, vld::ui::IDYES, TRUE, true, false},
        {-1, true, false, vld::ui::IDCANCEL, FALSE, false, true},  // standalone: the save question
        {2, false, false, vld::ui::IDNO, TRUE, false, false},
        {2, true, true, vld::ui::IDCANCEL, FALSE, false, true},    // maker mode: the save question
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        boxes.answers = {c.answer};
        frame.makerMode = c.maker;
        frame.host->SetAppMode(c.hostMode);
        doc->SetTitle("a.ktx");
        doc->SetModifiedFlag(c.modified);
        EXPECT_EQ(doc->SaveModified(), c.result) << c.hostMode << c.modified << c.maker;
        // The condition covers the whole "asked or modified" part: one box for either question,
        // and none for an unmodified document.
        ASSERT_EQ(boxes.shown.size(), c.asked || c.modified ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes.shown[0].text,
                      "Modified circuits cannot be saved while Tarnwell is running.\n\nDo you want to close without "
                      "saving?");
            EXPECT_EQ(boxes.shown[0].type, unsigned(vld::ui::MB_YESNO | vld::ui::MB_ICONERROR));
        } else if (c.modified) {
            // The question names the file; the title's mark of changes is not part of it.
            EXPECT_EQ(boxes.shown[0].text, "Save changes to a.ktx?");
            EXPECT_EQ(doc->GetTitle(), CString("a.ktx*"));
        }
        EXPECT_EQ(doc->IsModified(), c.modifiedAfter);
    }
}

// A move alone is unsaved work to the host's close rule too, as it is to the titles' mark.
TEST_F(Saving, TheTarnwellRuleAsksOfAMoveAlone) {
    frame.host->SetAppMode(2);
    frame.makerMode = false;
    doc->SetTitle("a.ktx");
    doc->SetModifiedFlag(FALSE);
    // The changed mark is separate from the modified flag, which stays clear here. NeedsSaving has
    // to look at both for the rule to ask at all.
    doc->SetChangedMark(TRUE);
    ASSERT_TRUE(doc->NeedsSaving());
    boxes.answers = {vld::ui::IDYES};
    EXPECT_TRUE(doc->SaveModified());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_THAT(boxes.shown[0].text, ::testing::StartsWith("Modified circuits cannot be saved while Tarnwell is running."));
    // Agreeing to close without saving must drop the changed mark too, or the document would ask
    // again.
    EXPECT_FALSE(doc->NeedsSaving());
}

TEST_F(Saving, AReadOnlyHostDocumentClosesWithoutAsking) {
    // The read-only setting comes before the modified flag: edits that could not be saved raise no
    // question.
    frame.host->SetAppReadOnly(TRUE);
    doc->SetModifiedFlag(TRUE);
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_THAT(boxes.shown, IsEmpty());
}

TEST_F(Saving, CanCloseFrame) {
    doc->SetModifiedFlag(TRUE);
    // While the studio shuts down the close is allowed at once, without a question and without
    // entering the closing state.
    frame.shuttingDown = true;
    EXPECT_TRUE(doc->CanCloseFrame());
    EXPECT_THAT(boxes.shown, IsEmpty());
    EXPECT_EQ(doc->GetState() & CKTDoc::kClosing, 0);

    frame.shuttingDown = false;
    boxes.answers = {vld::ui::IDCANCEL};
    EXPECT_FALSE(doc->CanCloseFrame());
    // The closing state is still on after a cancelled close; the Save command is what ends it.
    EXPECT_EQ(doc->GetState() & CKTDoc::kClosing, CKTDoc::kClosing);
}

TEST_F(Saving, FileCommandsEnabling) {
    // The host is the fixture's own document, so the settings made through this reference apply to
    // doc directly.
    Wyvane& host = *frame.host;
    EXPECT_TRUE(doc->IsFileSaveEnabled());
    frame.makerMode = false;
    EXPECT_FALSE(doc->IsFileSaveEnabled());
    frame.makerMode = true;
    host.SetAppReadOnly(TRUE);
    EXPECT_FALSE(doc->IsFileSaveEnabled());
    EXPECT_FALSE(doc->IsFileNewEnabled());
    EXPECT_FALSE(doc->IsInsertMacroEnabled());
    host.SetAppReadOnly(FALSE);
    EXPECT_TRUE(doc->IsFileNewEnabled());
    frame.newBlocked = true;
    EXPECT_FALSE(doc->IsFileNewEnabled());

    // The border lies between 1 and 2: from mode 2 on, the host owns the window, so neither Exit
    // nor the workspace commands are offered.
    struct Case {
        long mode;
        bool exit;
    } modes[] = {{-1, true}, {0, true}, {1, true}, {2, false}, {3, false}};
    for (const Case& c : modes) {
        host.SetAppMode(c.mode);
        EXPECT_EQ(doc->IsFileExitEnabled(), c.exit) << c.mode;
        EXPECT_EQ(doc->IsWorkspaceEnabled(), c.exit) << c.mode;
    }
    // The loop leaves the mode at 3, so inserting a macro does not depend on the host mode, only
    // on the read-only setting and on not already designing a macro.
    EXPECT_TRUE(doc->IsInsertMacroEnabled());
    doc->EnterMacroDesignMode();
    EXPECT_FALSE(doc->IsInsertMacroEnabled());
}

// ---------------------------------------------------------------- pages and their canvases

// A page's canvas lets go of its model when it goes: the model must still be there. The model
// tells its observers when it goes, so the order shows without relying on freed memory.
TEST(PageCanvas, GoesBeforeItsModel) {
    struct Watch : IObserver {
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            // The object lives in the view, so releasing it deletes nothing; the call only records
            // that the model has let go of its observer.
            modelGone = true;
            return --refs;
        }
        BOOL QueryGuid(REFGUID, void** out) override {
            if (out) *out = nullptr;
            return FALSE;
        }
        void OnUpdate(ISubject*, IMessage*) override {}
        ULONG refs = 1;
        bool modelGone = false;
    };
    struct Canvas : CODViewport {
        Canvas(const Watch& w, std::vector<bool>& seen) : watch(w), modelGoneFirst(seen) {}
        // This body runs before the base class's destructor, so it notes the state of the model at
        // the moment the canvas begins to go.
        ~Canvas() override { modelGoneFirst.push_back(watch.modelGone); }
        const Watch& watch;
        std::vector<bool>& modelGoneFirst;
    };
    struct View : RecordingView {
        using RecordingView::RecordingView;
        std::unique_ptr<CODViewport> CreatePageViewport(CKTModel& model) override {
            // The canvas keeps references to the view's two members, so it has to be gone before
            // the view is. Deleting the page below sees to that.
            auto canvas = std::make_unique<Canvas>(watch, modelGoneFirst);
            canvas->SetModel(&model);
            return canvas;
        }
        Watch watch;
        std::vector<bool> modelGoneFirst;
    };
    CKTDoc doc;
    View view(doc);
    doc.SetView(&view);
    ASSERT_TRUE(doc.AddPage());
    // Added before the page is deleted, so that the model has an observer to release when it goes.
    doc.GetPageModel(0)->AddObserver(&view.watch);
    ASSERT_TRUE(doc.DeletePage(0));
    // One entry means one canvas was destroyed, and false means its model was still there. The
    // reverse order would record true.
    EXPECT_THAT(view.modelGoneFirst, ElementsAre(false));
    EXPECT_TRUE(view.watch.modelGone);
    // The view was declared after the document and is destroyed first, so the document must not
    // keep a pointer to it.
    doc.SetView(nullptr);
}

// ---------------------------------------------------------------- titles and new documents

TEST(Titles, EveryDocumentShowsItsModifiedMark) {
    RecordingMainFrame frame;
    CKTDoc a, b;
    frame.documents = {&a, &b};
    // Only the trailing mark is the studio's: a '*' of the file's name stays.
    a.SetTitle("a.ktx**");
    b.SetTitle("b*.ktx");
    b.SetModifiedFlag(TRUE);
    EXPECT_EQ(a.GetTitle(), "a.ktx");
    EXPECT_EQ(b.GetTitle(), "b*.ktx*");
    // The return value tells whether the mark changed: b shows it already, so setting it gives
    // false and taking it away gives true.
    EXPECT_FALSE(b.SetChangedMark(TRUE));
    EXPECT_TRUE(b.SetChangedMark(FALSE));
    b.SetModifiedFlag(FALSE);
    EXPECT_EQ(b.GetTitle(), "b*.ktx");
    // Something to save that did not change the circuit (a move, another sheet shown).
    b.SetChangedMark(TRUE);
    EXPECT_FALSE(b.IsModified());
    EXPECT_EQ(b.GetTitle(), "b*.ktx*");
    b.SetChangedMark(FALSE);
    EXPECT_EQ(b.GetTitle(), "b*.ktx");
}

TEST(NewDocument, AHostedUntitledNumberCountsFromOne) {
    // A hosted title loses one from its number, 3 to 2 or 12 to 11, but only when digits alone
    // follow "Untitled". A letter, no number at all, or a standalone studio with mode -1 leaves
    // the title as it is.
    struct Case {
        long hostMode;
        const char* title;
        const char* after;
    } cases[] = {{2, "Untitled3", "Untitled2"}, {0, "Untitled12", "Untitled11"}, {2, "UntitledA", "UntitledA"},
                 {2, "Untitled", "Untitled"},   {2, "Untitled3x", "Untitled3x"}, {-1, "Untitled3", "Untitled3"}};
    for (const Case& c : cases) {
        Racks racks(kNoRacks);
        RecordingMainFrame frame;
        CKTDoc doc;
        doc.SetAppMode(c.hostMode);
        doc.SetTitle(c.title);
        ASSERT_TRUE(doc.OnNewDocument());
        EXPECT_EQ(doc.GetTitle(), c.after) << c.title;
        EXPECT_EQ(doc.GetState() & CKTDoc::kNewDocument, CKTDoc::kNewDocument);
    }
}

TEST(NewDocument, DeleteContentsResetsTheNewSheetAndClearsTheCircuitState) {
    Racks racks(kNoRacks);
    CKTDoc doc;
    doc.OnNewDocument();
    doc.AddPage();
    // A size other than the default, so that the reset is visible at the end.
    doc.GetCurrentPage()->model->SetCanvasSize(CSize(10, 10));
    doc.SetStateBits(CKTDoc::kLoaded | CKTDoc::kRunning | CKTDoc::kCompiled | CKTDoc::kHelpersOff);
    doc.DeleteContents();
    // Only the bits that describe the circuit go; the new-document mark and the helpers setting
    // outlive the clearing. The sheet itself stays and is reset, as the next check shows.
    EXPECT_EQ(doc.GetState(), CKTDoc::kNewDocument | CKTDoc::kHelpersOff);
    EXPECT_EQ(doc.GetCurrentPage()->model->GetCanvasSize(), CSize(2400, 3200));
}

// ---------------------------------------------------------------- life

TEST(Life, TheFirstDocumentBecomesTheHostDocument) {
    RecordingMainFrame frame;
    auto first = std::make_unique<CKTDoc>();
    auto second = std::make_unique<CKTDoc>();
    EXPECT_EQ(frame.host, first.get());
    second.reset();
    // The end of a document that is not the host leaves the registration alone.
    EXPECT_EQ(frame.host, first.get());
    EXPECT_EQ(frame.closesWithoutPrompt, 0);
    // Set only on the first document, so the close without a prompt can be traced to it.
    first->SetStartMode(3);
    // Kept only to compare addresses after the document is gone; it is not followed.
    CKTDoc* gone = first.get();
    first.reset();
    EXPECT_EQ(frame.host, nullptr);
    EXPECT_EQ(frame.closed.back(), gone);
    // One save for each of the two documents, host or not.
    EXPECT_EQ(frame.styleSaves, 2);
    EXPECT_EQ(frame.closesWithoutPrompt, 1) << "a studio started by automation closes with its document";
}

TEST(Life, FinalReleaseShutsTheStudioDown) {
    RecordingMainFrame frame;
    CKTDoc doc;
    // The document lives on the stack and is used again below, so the final release may only start
    // the shutdown and must not delete the object.
    doc.OnFinalRelease();
    EXPECT_TRUE(frame.shuttingDown);
    EXPECT_TRUE(doc.CanCloseFrame());
}

}  // namespace

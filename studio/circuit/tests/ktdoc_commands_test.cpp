// The document's compile, build, load and run commands: their enabling rules read as data from
// the command table, processor selection, helpers, triggers on the simulated rack, the device
// set-up dialog, the compile driver with its macro rule, and showing a problem's place.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ktdoc_commands_support.h"
#include "vld/recording_dc.h"

namespace {

using namespace ktdoc_commands_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// ---------------------------------------------------------------- the command table

TEST(CommandTable, EveryCommandOnceWithItsMenuText) {
    // std::set::insert reports in second whether the value was new, so an id listed twice in the
    // table fails here and the message names it.
    std::set<UINT> ids;
    for (const CKTDoc::Command& c : CKTDoc::Commands()) EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    struct Row {
        UINT id;
        const char* text;
    };
    // The rows are a sample of the table rather than a full copy. The texts are compared character
    // for character, so the double blank in "jTrg-A  High" and each ampersand, which marks the
    // menu's access key, have to match.
    const Row rows[] = {
        {32958, "Main DSP"},       {32962, "Aux Four"},        {32963, "All DSPs"},
        {32916, "jTrg-A  High"},   {32918, "jTrg-B High"},     {32919, "jTrg-B  Low"},
        {32825, "Soft-&4"},        {32839, "&Compile Diagram"}, {32836, "&Load Chain"},
        {32922, "&Build Control Object"}, {32878, "&Generate Code"}, {32838, "&Build, Load and Run"},
        {32837, "&Run Processor"}, {32841, "&Halt Processor"}, {32887, "Helpers off"},
        {32905, "Helpers on"},     {32854, "&Device Setup"},   {202, "Assign DSP"},
    };
    for (const Row& r : rows) {
        const CKTDoc::Command* c = CKTDoc::FindCommand(r.id);
        // This has to be an ASSERT: the next line reads through the pointer, and FindCommand
        // answers null for an id the table does not hold.
        ASSERT_NE(c, nullptr) << r.id;
        EXPECT_STREQ(c->text, r.text);
    }
    EXPECT_EQ(CKTDoc::FindCommand(57603), nullptr);  // the file commands are not in this table
}

// One document state and what a command answers in it.
struct Setup {
    // A device word holds the device type in its upper 16 bits and the device number in the lower
    // 16, so 0x10001 is type 1, number 1. The defaults together describe a connected
    // single-processor device with nothing compiled, loaded or running.
    int deviceWord = 0x10001;
    bool connect = true;
    int state = 0;
    // A bit mask of processors; -1 has every bit set and is the value the "All DSPs" command
    // stores.
    int selection = -1;
    bool makerMode = true;
    bool embed = false;
    // Makes another document with the macro bit the active one. The document that is asked stays
    // an ordinary circuit, so such a row shows that the answer depends on the active document and
    // not on the asked one.
    bool activeIsMacro = false;
    bool noActive = false;
    bool hostReadOnly = false;
};

// The rows fill Setup with designated initialisers. These must follow the order in which the
// fields are declared, so moving a field of Setup can stop the rows from compiling.
struct RuleCase {
    const char* name;
    Setup setup;
    UINT id;
    bool enabled;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of a dump of the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// RackTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base and make the fixture
// ambiguous.
class EnablingRules : public RackTest, public ::testing::WithParamInterface<RuleCase> {};

constexpr int kLoaded = CKTDoc::kLoaded, kRunning = CKTDoc::kRunning, kCompiled = CKTDoc::kCompiled,
              kCompiling = CKTDoc::kCompiling, kMacro = CKTDoc::kMacroDesign, kHelpersOff = CKTDoc::kHelpersOff;

// Puts one document and its frame into the state the row describes, then asks for a single
// command. Nothing is executed, so just the enabling rule is under test.
TEST_P(EnablingRules, AnswerOfTheTable) {
    const RuleCase& c = GetParam();
    RecordingMainFrame frame;
    CKTDoc doc;
    frame.makerMode = c.setup.makerMode;
    frame.embedObjectFile = c.setup.embed;
    CKTDoc other;
    if (c.setup.activeIsMacro) other.SetStateBits(kMacro);
    // noActive takes precedence over activeIsMacro; with neither set, the document under test is
    // itself the active one.
    frame.active = c.setup.noActive ? nullptr : c.setup.activeIsMacro ? &other : &doc;
    // The read-only flag belongs to the document it is set on, so it goes on the host document and
    // the one under test stays writable.
    if (c.setup.hostReadOnly) {
        frame.host = &other;
        other.SetAppReadOnly(TRUE);
    }
    // The word is set even for rows that do not connect. MainDspOnFamilyOne relies on this: with
    // 0xA0001 and no connection the processor command is still expected to be on.
    doc.SetDeviceWord(c.setup.deviceWord);
    if (c.setup.connect) {
        // ConnectDevice returns the word of the device it reached. Stopping on a mismatch keeps a
        // rule that needs a device from being judged without one.
        ASSERT_EQ(doc.ConnectDevice(), c.setup.deviceWord);
    }
    doc.SetStateBits(c.setup.state);
    doc.SetProcessorSelection(c.setup.selection);
    EXPECT_EQ(doc.IsCommandEnabled(c.id), c.enabled);
}

// Each row states just what differs from Setup's defaults, and neighbouring rows mostly vary one
// condition. Run, for instance, is on for kLoaded | kCompiled and goes off with the loaded bit
// missing, with the running or macro bit set, or with no device. A new condition in a rule needs a
// row for each side of it.
const RuleCase kRules[] = {
    {"RunOffBeforeLoad", {.state = kCompiled}, 32837, false},
    {"RunOnOnceLoaded", {.state = kLoaded | kCompiled}, 32837, true},
    {"RunOffWhileRunning", {.state = kLoaded | kRunning}, 32837, false},
    {"RunOffWithoutDevice", {.connect = false, .state = kLoaded}, 32837, false},
    {"RunOffInAMacroDesign", {.state = kLoaded | kMacro}, 32837, false},
    {"HaltWhileRunning", {.state = kLoaded | kRunning}, 32841, true},
    {"HaltOffWhenStopped", {.state = kLoaded}, 32841, false},
    {"PulseAWhileRunning", {.state = kRunning}, 32820, true},
    {"HighBOffWhenStopped", {.state = kLoaded}, 32918, false},
    {"SoftOffWithoutDevice", {.connect = false, .state = kRunning}, 32823, false},
    {"LoadChainOnceCompiled", {.state = kCompiled}, 32836, true},
    {"LoadChainOffUncompiled", {}, 32836, false},
    {"LoadChainOffWithoutDevice", {.connect = false, .state = kCompiled}, 32836, false},
    {"CompileInMakerMode", {.connect = false}, 32839, true},
    {"CompileOffWithoutMakerMode", {.makerMode = false}, 32839, false},
    {"CompileOffWhileCompiling", {.state = kCompiling}, 32839, false},
    {"BuildLoadRunWithDevice", {}, 32838, true},
    {"BuildLoadRunOffWhileCompiling", {.state = kCompiling}, 32838, false},
    {"BuildLoadRunOffWithoutDevice", {.connect = false}, 32838, false},
    {"BuildObjectOn", {.connect = false}, 32922, true},
    {"BuildObjectOffWhileEmbedding", {.embed = true}, 32922, false},
    {"BuildObjectOffForAMacroDesign", {.activeIsMacro = true}, 32922, false},
    {"BuildObjectOffWithoutActive", {.noActive = true}, 32922, false},
    {"BuildObjectOffWhenHostReadOnly", {.hostReadOnly = true}, 32922, false},
    {"HelpersOffWhileOn", {}, 32887, true},
    {"HelpersOnWhileOn", {}, 32905, false},
    {"HelpersOnWhileOff", {.state = kHelpersOff}, 32905, true},
    {"HelpersOffWhileOff", {.state = kHelpersOff}, 32887, false},
    {"DeviceSetupAlways", {.connect = false, .makerMode = false}, 32854, true},
    {"GenerateCodeLeftToTheEditor", {.connect = false, .makerMode = false}, 32878, true},
    {"UnknownCommandOff", {}, 57603, false},
    {"MainDspOnFamilyOne", {.deviceWord = 0xA0001, .connect = false}, 32958, true},
    {"AllDspsOffOnFamilyTwo", {.deviceWord = 0xF0001}, 32963, false},
    {"AuxOffOnOneProcessor", {}, 32960, false},
    {"AssignDspOnManyProcessors", {.deviceWord = 0xF0001}, 202, true},
    {"AssignDspInAMacroDesign", {.state = kMacro}, 202, true},
    {"AssignDspOffOnOneProcessor", {}, 202, false},
};

// The generator turns the row's name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, EnablingRules, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- processors

struct SelectionCase {
    const char* name;
    int deviceWord;
    bool macro;
    // Bit 0 stands for the main processor and bit 1 for the first auxiliary one, so 3 selects both
    // and 1 the main one alone.
    int selection;
    bool allChecked;
    bool auxOneChecked;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class ProcessorSelection : public ::testing::TestWithParam<SelectionCase> {};

// No device is connected here: the marks are expected to follow from the device word, the macro
// bit and the stored selection.
TEST_P(ProcessorSelection, CheckMarks) {
    const SelectionCase& c = GetParam();
    CKTDoc doc;
    doc.SetDeviceWord(c.deviceWord);
    if (c.macro) doc.SetStateBits(kMacro);
    doc.SetProcessorSelection(c.selection);
    EXPECT_EQ(doc.IsCommandChecked(32963), c.allChecked);
    EXPECT_EQ(doc.IsCommandChecked(32959), c.auxOneChecked);
}

// With -1 both marks show on the multi-processor types and in a macro design, but not on the
// single-processor 0x10001. A selection of 3 contains bit 1, so Aux One is marked, yet it is not
// -1, so All is not. Marks and enabling are separate: 32963 on 0xF0001 is checked here and
// disabled in kRules.
const SelectionCase kSelections[] = {
    {"AllOnFamilyOne", 0xA0001, false, -1, true, true},
    {"AllOnFamilyTwo", 0xF0001, false, -1, true, true},
    {"AllInAMacroDesign", 0x10001, true, -1, true, true},
    {"AllOnOneProcessor", 0x10001, false, -1, false, false},
    {"MainAndAuxOne", 0xA0001, false, 3, false, true},
    {"MainOnly", 0xA0001, false, 1, false, false},
};

INSTANTIATE_TEST_SUITE_P(Commands, ProcessorSelection, ::testing::ValuesIn(kSelections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorCommands, SelectionIsStoredAndMarksTheDocumentModified) {
    struct Row {
        UINT id;
        int selection;
    };
    // The five single-processor commands store one bit each, rising with the id: 32958 gives 1,
    // 32960 gives 4, 32962 gives 16. The last command stores -1 for all.
    for (const Row r : {Row{32958, 1}, Row{32959, 2}, Row{32960, 4}, Row{32961, 8}, Row{32962, 16}, Row{32963, -1}}) {
        CKTDoc doc;
        // Zero is none of the expected values, so a command that stored nothing could not pass.
        // The fresh document for each row keeps an earlier row's modified flag from hiding a
        // missing one.
        doc.SetProcessorSelection(0);
        EXPECT_TRUE(doc.OnCommand(r.id));
        EXPECT_EQ(doc.GetProcessorSelection(), r.selection) << r.id;
        EXPECT_TRUE(doc.IsModified()) << r.id;
    }
}

// Command 32887 sets the helpers-off bit and 32905 clears it. Since the enabling rules read the
// same bit, running one disables it and enables the other.
TEST(HelperCommands, EachTurnsTheOtherOn) {
    CKTDoc doc;
    ASSERT_TRUE(doc.OnCommand(32887));
    EXPECT_EQ(doc.GetState() & kHelpersOff, kHelpersOff);
    EXPECT_FALSE(doc.IsCommandEnabled(32887));
    EXPECT_TRUE(doc.IsCommandEnabled(32905));
    ASSERT_TRUE(doc.OnCommand(32905));
    EXPECT_EQ(doc.GetState() & kHelpersOff, 0);
    // OnCommand returns false for a command it does not carry out. For 202 that differs from
    // IsCommandEnabled, which does answer for it in kRules.
    EXPECT_FALSE(doc.OnCommand(202));  // the view's command
    EXPECT_FALSE(doc.OnCommand(1));
}

// ---------------------------------------------------------------- triggers

TEST_F(RackTest, TriggersReachTheDeviceOnlyWhenConnected) {
    CKTDoc doc;
    doc.SetDeviceWord(0x10001);
    // Without a connection SoftTrigger returns 0. The fixture's SetUp cleared the simulator's
    // transcript, so an empty transcript proves that neither call reached a rack.
    EXPECT_EQ(doc.SoftTrigger(1), 0);
    doc.BusTrigger(0, 1);
    EXPECT_TRUE(vld::sim::instance().transcript().empty());

    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    vld::sim::Device* device = vld::sim::instance().device(1, 0);
    vld::sim::Rack* rack = vld::sim::instance().rack(1);
    ASSERT_TRUE(device && rack);
    // Counting from here, after the connection is made, leaves out whatever the counter held
    // before the trigger.
    const int before = device->dsps[0].triggers;
    EXPECT_EQ(doc.SoftTrigger(2), 1);
    EXPECT_EQ(device->dsps[0].triggers, before + 1);

    struct Step {
        int line, kind, bits;
    };
    for (const Step s : {Step{0, 1, 1}, Step{1, 1, 3}, Step{0, 2, 2}, Step{1, 2, 0}}) {
        doc.BusTrigger(s.line, s.kind);
        EXPECT_EQ(rack->cfg.trigger, s.bits) << s.line << " " << s.kind;
    }
    // A pulse leaves the line as it was; a line other than A or B sends nothing.
    doc.BusTrigger(1, 0);
    EXPECT_EQ(rack->cfg.trigger, 0);
    // The trigger bits are already 0, so they could not show a call that was wrongly sent. The
    // transcript's length can. The first call below has a line out of range, the second a valid
    // line with a kind beyond 0 to 2.
    const std::size_t events = vld::sim::instance().transcript().size();
    doc.BusTrigger(2, 1);
    doc.BusTrigger(0, 3);
    EXPECT_EQ(vld::sim::instance().transcript().size(), events);
}

// ---------------------------------------------------------------- device set-up

class ScriptedHardwareDialog : public IKTHardwareDialog {
public:
    // Stands in for the user. It records the settings it was opened with before it looks at ok, so
    // shown is filled even by a cancelled dialog. On cancel, neither s nor changed is touched.
    bool DoModal(KTHardwareSettings& s, bool& changed) override {
        shown = s;
        if (!ok) return false;
        // The whole structure is replaced, so a field the test leaves out of answer goes back with
        // its default value and not with the one that was shown.
        s = answer;
        changed = report;
        return true;
    }
    bool ok = true;
    bool report = true;
    KTHardwareSettings shown, answer;
};

// The height that is set is the height read back, and showing the pane is merely counted, so a
// test can check both the final height and the number of calls.
class DialogFrame : public RecordingMainFrame {
public:
    IKTHardwareDialog* GetHardwareDialog() override { return &dialog; }
    int GetBuildOutputPaneHeight() const override { return height; }
    void SetBuildOutputPaneHeight(int h) override { height = h; }
    void ShowBuildOutputPane() override { ++paneShown; }
    ScriptedHardwareDialog dialog;
    int height = 0;
    int paneShown = 0;
};

TEST_F(RackTest, DeviceSetupFillsTheDialogAndTakesItsAnswer) {
    DialogFrame frame;
    frame.componentFolder = "/opt/vld/CmpSym";
    CKTDoc doc;
    RecordingView view(doc);
    // Type 10 (0xA) and number 0x203. The number needs more than eight bits: cut to one byte it
    // would arrive in the dialog as 3.
    doc.SetDeviceWord(0xA0203);
    doc.SetRateCode(5);
    doc.SetStoredFrequency(48000.0f);
    doc.SetTSlices(7);
    doc.ConfigWords()[24] = 99;
    doc.SetStateBits(kLoaded | kCompiled);
    // Cleared after the setters, so that the modified flag checked below can come from the device
    // set-up alone.
    doc.SetModifiedFlag(FALSE);

    frame.dialog.answer.deviceType = 1;
    frame.dialog.answer.deviceNumber = 1;
    frame.dialog.answer.rateCode = 3;
    frame.dialog.answer.frequency = 0.0f;
    frame.dialog.answer.timeSlices = 20;
    frame.dialog.answer.config[0] = 0x55;
    ASSERT_TRUE(doc.OnCommand(32854));

    const KTHardwareSettings& shown = frame.dialog.shown;
    EXPECT_EQ(shown.deviceType, 10);
    EXPECT_EQ(shown.deviceNumber, 0x203);  // the low 16 bits
    EXPECT_EQ(shown.rateCode, 5);
    EXPECT_EQ(shown.frequency, 48000.0f);
    EXPECT_EQ(shown.timeSlices, 7);
    EXPECT_EQ(shown.config[24], 99);
    EXPECT_EQ(shown.componentFolder, "/opt/vld/CmpSym");

    EXPECT_TRUE(doc.IsModified());
    // A reported change drops both the loaded and the compiled bit.
    EXPECT_EQ(doc.GetState() & (kLoaded | kCompiled), 0);
    // Put together from the answer: type 1 in the upper half and number 1 in the lower give
    // 0x10001.
    EXPECT_EQ(doc.GetDeviceWord(), 0x10001);
    EXPECT_EQ(doc.GetConnectedDevice(), 0x10001);  // the built-in rack has it
    EXPECT_EQ(doc.GetRateCode(), 3);
    EXPECT_EQ(doc.GetStoredFrequency(), 0.0f);
    EXPECT_EQ(doc.GetTSlices(), 20);
    EXPECT_EQ(doc.ConfigWords()[0], 0x55);
    // Word 24 was 99 before and the answer did not set it. The configuration is taken over as a
    // whole and not merged word by word.
    EXPECT_EQ(doc.ConfigWords()[24], 0);
    EXPECT_THAT(view.log, Contains("RefreshTabTexts"));
}

TEST_F(RackTest, DeviceSetupCancelledOrUnchanged) {
    DialogFrame frame;
    CKTDoc doc;
    doc.SetStateBits(kLoaded | kCompiled);
    doc.SetModifiedFlag(FALSE);
    frame.dialog.ok = false;
    doc.OnDeviceSetup();
    EXPECT_EQ(doc.GetState() & (kLoaded | kCompiled), kLoaded | kCompiled);
    // Nothing in this test sets the device word, so 0xA0001 is what a new document starts with.
    EXPECT_EQ(doc.GetDeviceWord(), 0xA0001);

    // OK without a change: not modified, and neither the build nor the chain the device runs
    // goes.
    frame.dialog.ok = true;
    frame.dialog.report = false;
    // Uses what the cancelled dialog recorded, so apart from the time slices the answer equals the
    // document's own settings.
    frame.dialog.answer = frame.dialog.shown;
    frame.dialog.answer.timeSlices = 0;  // no chain runs with no time slices
    doc.OnDeviceSetup();
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetState() & (kLoaded | kCompiled), kLoaded | kCompiled);
    // The answer's 0 is not taken over; the document keeps the 10 it started with.
    EXPECT_EQ(doc.GetTSlices(), 10);
    EXPECT_EQ(doc.GetConnectedDevice(), 0);  // no device of type 10 in the built-in rack
}

TEST_F(RackTest, DeviceSetupKeepsDeviceNumbersAbove255) {
    DialogFrame frame;
    CKTDoc doc;
    // 0x10 is type 16 and 0x12C is number 300. A number kept in eight bits would come back as
    // 0x2C, which is 44.
    doc.SetDeviceWord(0x10012C);
    frame.dialog.report = false;
    frame.dialog.answer.deviceType = 16;
    frame.dialog.answer.deviceNumber = 300;
    frame.dialog.answer.timeSlices = 10;
    doc.OnDeviceSetup();
    EXPECT_EQ(frame.dialog.shown.deviceNumber, 300);
    EXPECT_EQ(doc.GetDeviceWord(), 0x10012C);
}

TEST(BuildOutputPane, AtLeastEightyHighAndShown) {
    // Covers both sides of the limit: 79 is raised to 80, while 200 is left alone and not shrunk
    // to the minimum.
    for (const auto& [before, after] : {std::pair{0, 80}, std::pair{79, 80}, std::pair{200, 200}}) {
        DialogFrame frame;
        frame.height = before;
        CKTDoc doc;
        doc.ShowBuildOutputPane();
        EXPECT_EQ(frame.height, after);
        EXPECT_EQ(frame.paneShown, 1);
    }
}

// ---------------------------------------------------------------- compile

TEST_F(CircuitDocTest, CompileSetsTheCompiledBitAndNumbersThePages) {
    CKTDoc doc;
    doc.SetPathName("/tmp/chain.khx");
    BuildChain(doc);
    doc.AddPage();
    // A deliberately wrong index, so that the 0 expected below shows Compile numbering the pages
    // anew. The second page is empty, which does not keep the compile from succeeding.
    doc.GetPage(0)->index = 7;
    EXPECT_EQ(doc.Compile(), 1);
    EXPECT_EQ(doc.GetState() & (kCompiling | kCompiled), kCompiled);
    EXPECT_EQ(doc.GetPage(0)->index, 0);
    EXPECT_EQ(doc.GetPage(1)->index, 1);
    // Stops the test before the two lines are indexed if the output holds fewer.
    ASSERT_GE(frame.output.lines.size(), 2u);
    EXPECT_EQ(frame.output.lines[0], "---------      Compile Started:  File Name:  /tmp/chain.khx      --------");
    EXPECT_EQ(frame.output.lines[1], "Compiling...");
    EXPECT_EQ(frame.output.document, &doc);
}

TEST_F(CircuitDocTest, AMacroDesignOfTwoPagesIsRefused) {
    RecordingBoxes boxes;
    CKTDoc doc;
    BuildChain(doc);
    // Compiling once first sets the compiled bit, so the check after the refusal shows that the
    // bit is taken away and was not merely never set.
    ASSERT_EQ(doc.Compile(), 1);
    doc.AddPage();
    doc.SetStateBits(kMacro);
    EXPECT_EQ(doc.Compile(), -1);
    EXPECT_THAT(boxes.Texts(), ElementsAre("Only single page document can be saved as Macro."));
    // The mask 0xF0 picks the icon out of a message box type; the low four bits hold the buttons.
    EXPECT_EQ(boxes.shown[0].type & 0xF0u, static_cast<unsigned>(vld::ui::MB_ICONINFORMATION));
    EXPECT_EQ(doc.GetState() & (kCompiling | kCompiled), 0);
    // The same design on one page compiles.
    doc.DeletePage(1);
    // The macro bit is still set here, so the page count alone decides between refusal and
    // success.
    EXPECT_EQ(doc.Compile(), 1);
}

TEST(ObjectFileName, ExtensionOfTheCircuitBecomesKho) {
    struct Row {
        const char* path;
        const char* proposed;
    };
    // The extension is replaced only at the end of the path and whatever its case, as x.KTD shows.
    // An unknown extension leaves the path unchanged, even with ".khx" in a folder's name, and an
    // empty path stays empty.
    for (const Row r : {Row{"/data/x.khx", "/data/x.kho"}, Row{"/data/x.ktx", "/data/x.kho"}, Row{"x.KTD", "x.kho"},
                        Row{"/data/a.khx/x.txt", "/data/a.khx/x.txt"}, Row{"", ""}})
        EXPECT_EQ(std::string(CKTDoc::ObjectFileName(r.path).GetString()), r.proposed) << r.path;
}

// ---------------------------------------------------------------- a problem's place

class PlaceView : public RecordingView {
public:
    using RecordingView::RecordingView;
    // With activeAfter at 3 the view reports itself active once ActivateNextChild has been called
    // three times; with 0 it is active at once.
    bool IsActiveChild() const override { return activeAfter >= 0 && nexts >= activeAfter; }
    void ActivateNextChild() override { ++nexts; }
    void RedrawComponent(CODComponent* c) override { redrawn.push_back(c); }
    void SelectComponent(CODComponent* c) override { selected.push_back(c); }
    int activeAfter = 0;  // -1: never
    int nexts = 0;
    std::vector<CODComponent*> redrawn, selected;
};

// The colour is read from the link's first child, which carries the line. The child is used
// unchecked, so a caller has to make sure that it exists.
COLORREF LineColour(CODComponent* link) {
    CODLineProperties line(OD_PROP_LINE);
    link->GetChild(0)->GetPropertyEx(line, OD_PROP_LINE, TRUE);
    return line.GetColor();
}

TEST_F(CircuitDocTest, ActivatePageInvertsALinksLineOrASymbolsHighlight) {
    CKTDoc doc;
    PlaceView view(doc);
    Chain chain = BuildChain(doc);
    doc.AddPage();
    // Moves to the second page, so that showing a component on page 0 has to switch the tab.
    doc.SelectPage(1);
    ASSERT_NE(chain.link->GetChild(0), nullptr);
    const COLORREF colour = LineColour(chain.link);

    view.activeAfter = 3;
    doc.ActivatePage({0, chain.link});
    EXPECT_EQ(view.nexts, 3);
    EXPECT_THAT(view.log, Contains("SelectTab 0"));
    EXPECT_EQ(doc.GetCurrentPageIndex(), 0);
    // The complement flips all 32 bits, the unused top byte included, so a second activation
    // restores the exact colour.
    EXPECT_EQ(LineColour(chain.link), ~colour);
    EXPECT_THAT(view.redrawn, ElementsAre(chain.link));
    EXPECT_THAT(view.selected, ElementsAre(chain.link));

    chain.gain->m_highlight = 0x0000FF;
    // Emptied so that the missing "SelectTab 0" below speaks for the second activation and is not
    // hidden by the first one's entry.
    view.log.clear();
    doc.ActivatePage({0, chain.gain});
    EXPECT_EQ(chain.gain->m_highlight, ~COLORREF{0x0000FF});
    EXPECT_THAT(view.log, Not(Contains("SelectTab 0")));  // already on that sheet
    EXPECT_THAT(view.selected, ElementsAre(chain.link, chain.gain));
    doc.ActivatePage({0, chain.gain});
    EXPECT_EQ(chain.gain->m_highlight, 0x0000FFu);
}

// A multi-channel component: a single-channel output cannot feed its input.
constexpr int kMultiChannelSubset = 0x104;

// The pen the link's line is drawn with, as the sheet paints it.
std::string LinkPen(CODLinkComponent* link) {
    // Paints the link into a recording context and returns the last pen selected before the first
    // Polyline, since that is the pen the line is drawn with. Pens selected later do not count.
    // "no pen" means a line was drawn before any pen was selected, "no line" that there was no
    // Polyline at all.
    CRecordingDC dc;
    link->Draw(&dc);
    std::string pen = "no pen";
    for (const std::string& line : dc.Lines()) {
        if (line.starts_with("SelectPen")) pen = line;
        if (line.starts_with("Polyline")) return pen;
    }
    return "no line";
}

TEST_F(CircuitDocTest, ACompiledLinkIsDrawnInItsTypeAndItsProblemStaysInSight) {
    struct Row {
        const char* what;
        bool ownLineSet;  // a link that carries a line set of its own besides its line's
        int target;       // what the gain's output feeds
        const char* drawn;
        const char* shown;  // after the problem's place is shown; null: no problem
    };
    // A COLORREF keeps red in its low byte, so 0x0000FF is red. The mark's inverse is ~0x0000FF =
    // 0xFFFFFF00, with the top byte flipped too. Each target appears with and without a line set
    // on the link itself, and both must be drawn alike.
    const Row rows[] = {
        {"direct", false, vld::circuit::testing::kSink, "SelectPen style=0 width=0 color=0xC0C0C0", nullptr},
        {"direct, own set", true, vld::circuit::testing::kSink, "SelectPen style=0 width=0 color=0xC0C0C0", nullptr},
        {"mismatch", false, kMultiChannelSubset, "SelectPen style=0 width=3 color=0x0000FF",
         "SelectPen style=0 width=3 color=0xFFFFFF00"},
        {"mismatch, own set", true, kMultiChannelSubset, "SelectPen style=0 width=3 color=0x0000FF",
         "SelectPen style=0 width=3 color=0xFFFFFF00"},
    };
    for (const Row& r : rows) {
        CKTDoc doc;
        PlaceView view(doc);
        doc.AddPage();
        CKTModel& sheet = *doc.GetPage(0)->model;
        KTSymbol* source = builder.Place(sheet, vld::circuit::testing::kConst, 20, 20);
        KTSymbol* gain = builder.Place(sheet, vld::circuit::testing::kGain, 160, 20);
        KTSymbol* target = builder.Place(sheet, r.target, 300, 20);
        ASSERT_TRUE(source && gain && target) << r.what;
        ASSERT_NE(builder.Link(sheet, source, "OUT1", gain, "INP1"), nullptr);
        CODLinkComponent* link = builder.Link(sheet, gain, "OUT1", target, "INP1");
        ASSERT_NE(link, nullptr) << r.what;
        if (r.ownLineSet) link->SetProperty(CODLineProperties(OD_PROP_LINE));
        // Before compiling, every row starts from the same thin black pen, even where the link has
        // just been given a line set of its own.
        EXPECT_EQ(LinkPen(link), "SelectPen style=0 width=1 color=0x000000") << r.what;

        doc.CompileAndBuild();
        EXPECT_EQ(LinkPen(link), r.drawn) << r.what;
        if (!r.shown) continue;
        // A double-click on the problem shows the link in the inverse of its mark, still in sight.
        doc.ActivatePage({0, link});
        EXPECT_EQ(LinkPen(link), r.shown) << r.what;
        // Activating the same link again undoes the inversion, so the mark returns to the colour
        // the build gave it.
        doc.ActivatePage({0, link});
        EXPECT_EQ(LinkPen(link), r.drawn) << r.what;
    }
}

TEST_F(CircuitDocTest, ActivatePageGivesUpAndIgnoresWhatIsNotThere) {
    CKTDoc doc;
    PlaceView view(doc);
    Chain chain = BuildChain(doc);
    // The view never becomes active, so ActivatePage must stop after kActivateTries attempts
    // instead of looping, and must leave the component as it was.
    view.activeAfter = -1;
    const COLORREF colour = chain.gain->m_highlight;
    doc.ActivatePage({0, chain.gain});
    EXPECT_EQ(view.nexts, CKTDoc::kActivateTries);
    EXPECT_EQ(chain.gain->m_highlight, colour);
    EXPECT_TRUE(view.redrawn.empty());

    // The view is now active at once, so if the calls below change nothing, the reason is the page
    // or the component and not a failed activation.
    view.activeAfter = 0;
    view.nexts = 0;
    // The document has the single page 0, so these indexes lie before it, just past it and well
    // past it. The component itself does exist on page 0.
    for (int page : {-1, 1, 5}) doc.ActivatePage({page, chain.gain});
    EXPECT_EQ(chain.gain->m_highlight, colour);
    // A component that is no longer on the sheet is left alone.
    SmartPtr<KTSymbol> gone = builder.Make(vld::circuit::testing::kGain);
    doc.ActivatePage({0, gone.get()});
    // This symbol was made but never placed on the sheet. An inversion would have turned its 0
    // into 0xFFFFFFFF.
    EXPECT_EQ(gone->m_highlight, 0u);
    EXPECT_TRUE(view.redrawn.empty());

    // Without a view nothing happens.
    doc.SetView(nullptr);
    doc.ActivatePage({0, chain.gain});
    EXPECT_EQ(chain.gain->m_highlight, colour);
    doc.SetView(&view);
}

}  // namespace

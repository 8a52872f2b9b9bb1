// A circuit changed while it runs on the simulated rack: whatever the user edits, builds, saves
// or sets up, the displays show what the device holds and every send reaches the component the
// device runs, or the Build pane says why not.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ktdoc_commands_support.h"
#include "vld/diagram/text.h"
#include "vld/testing.h"

namespace {

using namespace ktdoc_commands_test;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using vld::circuit::testing::kConst;
using vld::circuit::testing::kGain;
using vld::circuit::testing::kSink;
using vld::circuit::testing::kValueDisplay;

constexpr int kTable = KTSymbol::kDataTable, kSourceFile = KTSymbol::kSourceFile, kTagFile = KTSymbol::kTagFile;
constexpr int kFir = 0x33, kBlockBuf = 0x55;
constexpr UINT kLoadChain = 32836, kHalt = 32841;
constexpr int kDevice = 0x10001;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float Float(std::uint32_t w) { return std::bit_cast<float>(w); }
vld::sim::Processor& Dsp() { return vld::sim::instance().device(1, 0)->dsps.at(0); }

std::string Shown(KTSymbol* display) {
    auto* text = dynamic_cast<CODTextComponent*>(display->FindChildByName("NAME_TXT"));
    return text ? text->GetText().GetString() : "";
}

void WriteFloats(const fs::path& file, std::vector<float> values) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// The frame of the studio: its object-file dialog answers as set, its hardware dialog answers
// with the settings it is given.
class StudioFrame : public RecordingMainFrame {
public:
    std::optional<CString> PromptSaveFileName(const KTSaveFileDialog&) override { return objectFile; }
    IKTHardwareDialog* GetHardwareDialog() override { return &dialog; }
    struct Dialog : IKTHardwareDialog {
        bool DoModal(KTHardwareSettings& s, bool& changed) override {
            if (answer) s.deviceType = *answer >> 16, s.deviceNumber = *answer & 0xFFFF;
            changed = answer.has_value();
            return true;
        }
        std::optional<int> answer;  // another device word; none: OK with nothing changed
    } dialog;
    std::optional<CString> objectFile;
};

// Const -> Gain -> Sink, a counter "Levels" on the gain's factor, a value display on the gain's
// output, a source file "Taps" on a filter's coefficients and a tag file behind a block buffer.
class RunningChain : public RackTest {
public:
    void SetUp() override {
        RackTest::SetUp();
        ASSERT_TRUE(builder.Loaded());
        frame.active = &doc;
        frame.documents = {&doc};
        doc.SetPathName(CString((dir.path() / "circuit.khx").string()));
        doc.AddPage();
        CKTModel& s = Sheet();
        source = builder.Place(s, kConst, 20, 20);
        gain = builder.Place(s, kGain, 180, 20);
        sink = builder.Place(s, kSink, 340, 20);
        source->SetParameter(1, 0.75f);
        first = builder.Link(s, source, "OUT1", gain, "INP1");
        builder.Link(s, gain, "OUT1", sink, "INP1");
        levels = Table("Levels", 180, 200, {2.5f, 4.5f, 6.5f});
        display = Display(gain);
        fir = builder.Place(s, kFir, 180, 400);
        fir->SetParameter(1, 4.0f);
        builder.Link(s, source, "OUT1", fir, "INP1");
        WriteFloats(dir / "coef.F32", {0.5f, 0.5f, 0.5f, 0.5f});
        WriteFloats(dir / "other.F32", {1.25f, -2.0f, 3.0f, 0.125f});
        taps = builder.Place(s, kSourceFile, 20, 400);
        taps->SetLabelText("Taps", TRUE);
        taps->SetStringParameter(1, CString((dir / "coef.F32").string()));
        taps->SetParameter(2, 4.0f);
        builder.Link(s, taps, "OUT1", fir, "PAR2");
        buffer = builder.Place(s, kBlockBuf, 180, 560);
        buffer->SetParameter(1, 8.0f);
        builder.Link(s, source, "OUT1", buffer, "INP1");
        writer = builder.Place(s, kTagFile, 340, 560);
        writer->SetLabelText("Saved", TRUE);
        writer->SetStringParameter(1, CString((dir / "saved.F32").string()));
        writer->SetParameter(2, 8.0f);
        builder.Link(s, buffer, "OUT1", writer, "INP1");
        doc.SelectPage(0);
        doc.SetDeviceWord(kDevice);
        ASSERT_EQ(doc.ConnectDevice(), kDevice);
    }
    void TearDown() override {
        vld::sim::instance().clearFaults();
        RackTest::TearDown();
    }

    CKTModel& Sheet() { return *doc.GetPage(0)->model; }
    KTSymbol* Table(const char* name, int x, int y, std::vector<float> columns, KTSymbol* target = nullptr) {
        KTSymbol* t = builder.Place(Sheet(), kTable, x, y);
        t->SetLabelText(name, TRUE);
        t->m_nTableKind = 1;
        t->m_nRows = 1;
        t->m_nColumns = static_cast<int>(columns.size());
        std::copy(columns.begin(), columns.end(), t->m_data.begin());
        builder.Link(Sheet(), t, "OUT1", target ? target : gain, "PAR1");
        return t;
    }
    KTSymbol* Display(KTSymbol* of) {
        KTSymbol* d = builder.Place(Sheet(), kValueDisplay, 340, 200);
        builder.Link(Sheet(), of, "OUT1", d, "INP1");
        return d;
    }

    // Build, Load and Run, and where each component runs on the device.
    void Run() {
        ASSERT_TRUE(doc.CompileAndBuild()) << ::testing::PrintToString(frame.output.lines);
        ASSERT_TRUE(doc.LoadChain()) << ::testing::PrintToString(frame.output.lines);
        ASSERT_EQ(doc.RunCircuit(), CKTDoc::kRunning);
        gainAt = gain->ComponentIndex();
        ASSERT_GE(gainAt, 1);
        ran = Dsp().chain;
        frame.output.lines.clear();
    }
    vld::sim::Component& Running(int index) { return Dsp().chain.at(static_cast<std::size_t>(index - 1)); }
    // The "+" button of a table as the editor presses it: the face goes back to the row the
    // device holds when the send did not reach it.
    int Plus(KTSymbol* table) {
        const int before = table->m_nCurColumn;
        table->IncrementControlValue();
        const int sent = doc.UploadDataTables(table->GetLabel());
        if (sent != 1) table->m_nCurColumn = before;
        return sent;
    }
    // What the device holds in the filter's coefficients.
    std::vector<float> Coefficients() {
        CKTco reader;
        EXPECT_NE(reader.Connect(CKTDoc::kInterfaceUSB, kDevice), 0);
        char name[] = "CoefRead";
        KTtag* tag = reader.NewTag(name, 1);
        tag->m_target.Add(firAddress, 9, 'P');
        std::vector<float> v(4);
        EXPECT_EQ(reader.ReadTag(name, v.data(), 0, 4), 1);
        return v;
    }
    bool Told(const std::string& part) const {
        return std::any_of(frame.output.lines.begin(), frame.output.lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // Only the gain's factor changed on the device since the load, and to this value.
    void OnlyTheFactorIs(float value) {
        EXPECT_EQ(Float(Running(gainAt).params[8]), value);
        for (std::size_t i = 0; i < ran.size(); ++i)
            for (std::size_t p = 1; p < ran[i].params.size(); ++p)
                if (!(static_cast<int>(i) == gainAt - 1 && p == 8)) {
                    EXPECT_EQ(Dsp().chain[i].params[p], ran[i].params[p]) << "component " << i + 1 << " word " << p;
                }
    }

    vld::testing::TempDir dir{"running-chain"};
    StudioFrame frame;
    CircuitBuilder builder;
    BuilderStudio studio{builder};
    CKTDoc doc;
    KTSymbol *source = nullptr, *gain = nullptr, *sink = nullptr, *levels = nullptr, *display = nullptr, *fir = nullptr,
             *taps = nullptr, *buffer = nullptr, *writer = nullptr;
    CODLinkComponent* first = nullptr;
    int gainAt = 0, firAddress = 0;
    std::vector<vld::sim::Component> ran;
};

void InsertGain(RunningChain& t) {
    KTSymbol* extra = t.builder.Place(t.Sheet(), kGain, 100, 100);
    t.Sheet().RemoveChild(t.first);
    t.builder.Link(t.Sheet(), t.source, "OUT1", extra, "INP1");
    t.builder.Link(t.Sheet(), extra, "OUT1", t.gain, "INP1");
}

// Undo frees the symbols the build knew: the refresh, the tag file's save and the sends read
// none of them, and a display put back in their place shows no value of a component it does not
// read, once told why.
TEST_F(RunningChain, SymbolsFreedSinceTheLoadAreNeverRead) {
    Run();
    Running(gainAt).params[0] = Bits(4.5f);
    doc.RefreshRunTimeDisplays(1, nullptr);
    ASSERT_EQ(Shown(display), "4.5");
    // Cut: the display, the table and the tag file leave the sheet with their links and go.
    for (KTSymbol* s : {display, levels, writer}) {
        for (int i = Sheet().GetChildCount() - 1; i >= 0; --i)
            if (auto* l = dynamic_cast<CODLinkComponent*>(Sheet().GetChild(i));
                l && (l->GetStartSymbol() == s || l->GetEndSymbol() == s))
                Sheet().RemoveChild(l);
        Sheet().RemoveChild(s);
    }
    for (int tick = 0; tick < 3; ++tick) doc.RefreshRunTimeDisplays(tick == 0, nullptr);
    EXPECT_EQ(doc.SaveTagsToFile("*"), 1);
    EXPECT_EQ(doc.UploadDataTables("*"), 1);
    EXPECT_EQ(Float(Running(gainAt).params[8]), 2.5f) << "the running table keeps its values";

    KTSymbol* placed = Display(gain);
    for (int tick = 0; tick < 3; ++tick) doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(placed), "----");
    EXPECT_EQ(std::count_if(frame.output.lines.begin(), frame.output.lines.end(),
                            [](const std::string& l) { return l.find("build the circuit to show it") != std::string::npos; }),
              1)
        << ::testing::PrintToString(frame.output.lines);
}

// One way of the user's into the state a test checks.
struct Way {
    const char* name;
    std::function<void(RunningChain&)> act;
};
void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }
template <class T>
std::string NameOf(const ::testing::TestParamInfo<T>& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// A gain put in the chain between the constant and the running gain.
void InsertGain(RunningChain& t);

// A table longer than a filter's coefficient memory, linked last: the build of the object fails
// on it.
KTSymbol* FailTheObject(RunningChain& t) {
    KTSymbol* second = t.builder.Place(t.Sheet(), kFir, 340, 400);
    second->SetParameter(1, 4.0f);
    t.builder.Link(t.Sheet(), t.source, "OUT1", second, "INP1");
    KTSymbol* table = t.Table("Long", 20, 500, {1.0f}, nullptr);
    t.Sheet().RemoveChild(t.Sheet().GetChild(t.Sheet().GetChildCount() - 1));  // its link to the gain
    t.builder.Link(t.Sheet(), table, "OUT1", second, "PAR2");
    table->m_nRows = 64;
    EXPECT_FALSE(t.doc.CompileAndBuild());
    EXPECT_TRUE(t.Told("Generate 'KHO' failed")) << ::testing::PrintToString(t.frame.output.lines);
    return table;
}

// Every way the document's object is remade while the circuit runs leaves what runs alone: the
// display shows the device, "+" reaches the running gain's factor and nothing else, the tag
// file is saved.
class RemadeObject : public RunningChain, public ::testing::WithParamInterface<Way> {};

TEST_P(RemadeObject, ChangesNothingTheRunReads) {
    Run();
    GetParam().act(*this);
    frame.output.lines.clear();
    Running(gainAt).params[0] = Bits(4.5f);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(display), "4.5");
    EXPECT_EQ(Plus(levels), 1) << ::testing::PrintToString(frame.output.lines);
    OnlyTheFactorIs(4.5f);
    EXPECT_EQ(doc.SaveTagsToFile("Saved"), 1) << ::testing::PrintToString(frame.output.lines);
    EXPECT_TRUE(fs::exists(dir / "saved.F32"));
    EXPECT_TRUE(frame.output.lines.empty()) << ::testing::PrintToString(frame.output.lines);
}

const Way kRemakes[] = {
    {"a gain put in the chain, then Save with the object embedded",
     [](RunningChain& t) {
         t.frame.embedObjectFile = true;
         InsertGain(t);
         ASSERT_TRUE(t.doc.DoSave(t.doc.GetPathName(), TRUE));
         ASSERT_NE(t.gain->ComponentIndex(), t.gainAt) << "the new object moved the gain";
     }},
    {"a gain put in the chain, then Build Control Object cancelled",
     [](RunningChain& t) {
         InsertGain(t);
         t.doc.BuildControlObject();
         ASSERT_NE(t.gain->ComponentIndex(), t.gainAt) << "the new object moved the gain";
     }},
    {"Generate Code", [](RunningChain& t) { t.doc.GenerateCode(); }},
};
INSTANTIATE_TEST_SUITE_P(Ways, RemadeObject, ::testing::ValuesIn(kRemakes), NameOf<Way>);

// Sheet commands and an unchanged device set-up leave the circuit running as it is; a move to
// another device and back finds it running there again, and Halt stops it.
class KeptRunning : public RunningChain, public ::testing::WithParamInterface<Way> {};

TEST_P(KeptRunning, TheDisplaysTheSendsAndHaltStillReachIt) {
    Run();
    GetParam().act(*this);
    doc.SelectPage(0);
    EXPECT_EQ(doc.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded | CKTDoc::kRunning);
    Running(gainAt).params[0] = Bits(4.5f);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(display), "4.5");
    EXPECT_EQ(Plus(levels), 1) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(levels->m_nCurColumn, 2);
    OnlyTheFactorIs(4.5f);
    EXPECT_EQ(doc.SaveTagsToFile("Saved"), 1);
    EXPECT_TRUE(fs::exists(dir / "saved.F32"));
    ASSERT_TRUE(doc.IsCommandEnabled(kHalt));
    ASSERT_TRUE(doc.OnCommand(kHalt));
    EXPECT_FALSE(Dsp().running);
}

const Way kKeeps[] = {
    {"Device Setup, OK with nothing changed", [](RunningChain& t) { t.doc.OnDeviceSetup(); }},
    {"Insert Sheet", [](RunningChain& t) { t.doc.AddPage(); }},
    {"Delete Sheet", [](RunningChain& t) { t.doc.AddPage(), t.doc.DeletePage(1); }},
    {"a tab moved", [](RunningChain& t) { t.doc.AddPage(), t.doc.MovePage(0, 1), t.doc.MovePage(1, 0); }},
    {"another device and back",
     [](RunningChain& t) {
         t.frame.dialog.answer = 0xF0001;
         t.doc.OnDeviceSetup();
         EXPECT_EQ(t.doc.GetState() & CKTDoc::kRunning, 0);
         t.frame.dialog.answer = kDevice;
         t.doc.OnDeviceSetup();
         t.frame.dialog.answer.reset();
     }},
};
INSTANTIATE_TEST_SUITE_P(Ways, KeptRunning, ::testing::ValuesIn(kKeeps), NameOf<Way>);

// A table that differs from the one that runs is not sent, and the Build pane says why: renamed,
// placed since, reshaped (after a save that built a new object, too); the next build sends it.
// A build that failed meanwhile keeps nothing from reaching the running tables.
struct TableWay {
    const char* name;
    std::function<KTSymbol*(RunningChain&)> act;  // the table pressed
    const char* told;                              // nullptr: sent
};
void PrintTo(const TableWay& w, std::ostream* os) { *os << w.name; }
class DiffersFromRunning : public RunningChain, public ::testing::WithParamInterface<TableWay> {};

TEST_P(DiffersFromRunning, ATableIsToldNotSent) {
    const TableWay& way = GetParam();
    Run();
    KTSymbol* pressed = way.act(*this);
    frame.output.lines.clear();
    const int sent = Plus(pressed);
    if (!way.told) {
        EXPECT_EQ(sent, 1) << ::testing::PrintToString(frame.output.lines);
        OnlyTheFactorIs(4.5f);
        return;
    }
    EXPECT_EQ(sent, CCircuitCompiler::kTableNeedsBuild);
    EXPECT_THAT(frame.output.lines, Contains(way.told));
    EXPECT_FALSE(Told("jBus Error")) << ::testing::PrintToString(frame.output.lines);
    OnlyTheFactorIs(2.5f);
    Run();
    EXPECT_EQ(Plus(pressed), 1) << ::testing::PrintToString(frame.output.lines);
}

const char* const kReshaped =
    "The data table Levels has other rows or columns than when the circuit was built: build the circuit to send it.";
const TableWay kTableWays[] = {
    {"renamed", [](RunningChain& t) { return t.levels->SetLabelText("Renamed", TRUE), t.levels; },
     "The data table Renamed runs as Levels until the circuit is built again: build the circuit to send it."},
    {"placed while running",
     [](RunningChain& t) {
         KTSymbol* extra = t.builder.Place(t.Sheet(), kGain, 100, 100);
         t.builder.Link(t.Sheet(), t.source, "OUT1", extra, "INP1");
         return t.Table("Extra", 20, 300, {9.0f, 8.0f}, extra);
     },
     "The data table Extra was placed after the circuit was built: build the circuit to send it."},
    {"a column more, saved with the object embedded",
     [](RunningChain& t) {
         t.frame.embedObjectFile = true;
         t.levels->m_nColumns = 4;
         t.levels->m_data[3] = 8.5f;
         EXPECT_TRUE(t.doc.DoSave(t.doc.GetPathName(), TRUE));
         return t.levels;
     },
     kReshaped},
    {"rows where there was one, saved with the object embedded",
     [](RunningChain& t) {
         t.frame.embedObjectFile = true;
         t.levels->m_nRows = 3;
         t.doc.DoSave(t.doc.GetPathName(), TRUE);
         return t.levels;
     },
     kReshaped},
    {"a build that failed meanwhile", [](RunningChain& t) { return FailTheObject(t), t.levels; }, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Ways, DiffersFromRunning, ::testing::ValuesIn(kTableWays), NameOf<TableWay>);

// A source file's Load loads the file the component names now, chosen since the build or not.
TEST_F(RunningChain, ASourceFilesLoadLoadsTheFileItNamesNow) {
    Run();
    firAddress = fir->GetAddress();
    EXPECT_EQ(Coefficients(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    taps->SetStringParameter(1, CString((dir / "other.F32").string()));
    EXPECT_EQ(doc.ReloadSourceFiles("Taps"), 1) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(Coefficients(), (std::vector<float>{1.25f, -2.0f, 3.0f, 0.125f}));
    // Renamed, it is not the running file: told, and nothing loaded.
    taps->SetStringParameter(1, CString((dir / "coef.F32").string()));
    taps->SetLabelText("Coefs", TRUE);
    EXPECT_EQ(doc.ReloadSourceFiles("Coefs"), 0);
    EXPECT_TRUE(Told("build the circuit to load it")) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(Coefficients(), (std::vector<float>{1.25f, -2.0f, 3.0f, 0.125f}));
}

// Load Chain loads only what a complete build made of the document as it is: after a compile
// alone, a build whose object failed, or an edit since, it says so and the device keeps its
// chain.
class LoadRefused : public RunningChain, public ::testing::WithParamInterface<Way> {};

TEST_P(LoadRefused, TheDeviceKeepsItsChain) {
    GetParam().act(*this);
    const auto before = Dsp().chain;
    frame.output.lines.clear();
    EXPECT_FALSE(doc.LoadChain());
    EXPECT_THAT(frame.output.lines,
                Contains("The circuit has changed since it was last built: build the circuit to load it."));
    EXPECT_FALSE(Told("Done")) << ::testing::PrintToString(frame.output.lines);
    ASSERT_EQ(Dsp().chain.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Dsp().chain[i].params, before[i].params) << i;
    // Built again, it loads.
    ASSERT_TRUE(doc.CompileAndBuild()) << ::testing::PrintToString(frame.output.lines);
    EXPECT_TRUE(doc.LoadChain()) << ::testing::PrintToString(frame.output.lines);
}

const Way kRefusals[] = {
    {"Generate Code on a document never built", [](RunningChain& t) { t.doc.GenerateCode(); }},
    {"a build whose object failed",
     [](RunningChain& t) {
         t.Run();
         KTSymbol* table = FailTheObject(t);
         t.Sheet().RemoveChild(t.Sheet().GetChild(t.Sheet().GetChildCount() - 1));
         t.Sheet().RemoveChild(table);
     }},
    {"an edit, then Generate Code",
     [](RunningChain& t) {
         t.Run();
         t.source->SetParameter(1, 2.0f);
         t.Sheet().SetModifiedFlag(TRUE);
         t.doc.GenerateCode();
     }},
};
INSTANTIATE_TEST_SUITE_P(Ways, LoadRefused, ::testing::ValuesIn(kRefusals), NameOf<Way>);

// A host asks whether there is anything to save: a move (the changed mark) is, as the titles and
// the question before closing say.
TEST_F(RunningChain, TheHostSeesTheUnsavedStateTheTitlesShow) {
    doc.SetModifiedFlag(FALSE);
    for (int i = 0; i < doc.GetPageCount(); ++i) doc.GetPage(i)->model->SetModifiedFlag(FALSE);
    ASSERT_FALSE(doc.NeedsSaving());
    EXPECT_EQ(doc.IsAppDirty(), FALSE);
    doc.SetChangedMark(TRUE);
    ASSERT_TRUE(doc.NeedsSaving());
    EXPECT_EQ(doc.IsAppDirty(), TRUE);
}

}  // namespace

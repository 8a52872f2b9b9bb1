// A circuit changed while it runs on the simulated rack: whatever the user edits, builds, saves
// or sets up, the displays show what the device holds and every send reaches the component the
// device runs, or the Build pane says why not.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ktdoc_commands_support.h"
#include "vld/diagram/controller/odcontroller.h"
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
constexpr UINT kHalt = 32841;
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

// A link deleted as the editor deletes it: let go of its ports, then of the sheet.
void Unlink(CKTModel& sheet, CODLinkComponent* link) {
    link->DisconnectStart();
    link->DisconnectEnd();
    sheet.RemoveChild(link);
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
    // The "+" button of a table as the editor presses it: while the document holds its chain,
    // the face goes back to the row the device holds when the send did not reach it.
    int Plus(KTSymbol* table) {
        const int before = table->m_nCurColumn;
        table->IncrementControlValue();
        if (!doc.HoldsChain()) return 0;
        const int sent = doc.UploadDataTables(table->GetLabel(), table);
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
    Unlink(t.Sheet(), t.first);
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
                Unlink(Sheet(), l);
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
    Unlink(t.Sheet(), dynamic_cast<CODLinkComponent*>(t.Sheet().GetChild(t.Sheet().GetChildCount() - 1)));  // to the gain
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

// Back on a device another document loaded meanwhile, the document holds no chain there.
TEST_F(RunningChain, BackOnADeviceLoadedSinceHoldsNoChain) {
    Run();
    frame.dialog.answer = 0xF0001;
    doc.OnDeviceSetup();
    CKTDoc other;
    other.AddPage();
    CKTModel& sheet = *other.GetPage(0)->model;
    builder.Link(sheet, builder.Place(sheet, kConst, 20, 20), "OUT1", builder.Place(sheet, kSink, 180, 20), "INP1");
    other.SelectPage(0);
    other.SetDeviceWord(kDevice);
    ASSERT_EQ(other.ConnectDevice(), kDevice);
    ASSERT_TRUE(other.CompileAndBuild());
    ASSERT_TRUE(other.LoadChain());
    frame.dialog.answer = kDevice;
    doc.OnDeviceSetup();
    EXPECT_EQ(doc.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), 0);
    EXPECT_TRUE(other.HoldsChain());
    EXPECT_EQ(doc.UploadDataTables("*"), 0);
}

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
         Unlink(t.Sheet(), dynamic_cast<CODLinkComponent*>(t.Sheet().GetChild(t.Sheet().GetChildCount() - 1)));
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

// The sheet's components copied as the editor copies them (Copy and Paste, Duplicate Sheet):
// through the component-set stream, onto the given sheet.
std::vector<KTSymbol*> CopyOnto(CKTModel& from, const std::vector<CODComponent*>& which, CKTModel& to) {
    CODComponentSet set;
    for (CODComponent* c : which) set.Add(c);
    std::vector<BYTE> bytes;
    {
        CODController copier;
        CArchive out(bytes);
        copier.SerializeComponentSet(out, set);
    }
    CODComponentSet inner, outer;
    CODController reader;
    CArchive in{std::span<const BYTE>(bytes)};
    reader.ReadComponentLists(in, inner, outer);
    std::vector<KTSymbol*> copies;
    for (INT_PTR i = 0; i < inner.GetSize(); ++i) {
        to.AppendChild(inner[i]);
        if (auto* s = dynamic_cast<KTSymbol*>(inner[i])) copies.push_back(s);
    }
    for (CODComponentSet* list : {&inner, &outer})
        for (INT_PTR i = 0; i < list->GetSize(); ++i) (*list)[i]->Release();
    (void)from;
    return copies;
}
std::vector<KTSymbol*> DuplicateSheet(CKTDoc& doc, int page) {
    CKTModel& from = *doc.GetPage(page)->model;
    std::vector<CODComponent*> all;
    for (int i = 0; i < from.GetChildCount(); ++i) all.push_back(from.GetChild(i));
    doc.AddPage();
    return CopyOnto(from, all, *doc.GetPage(doc.GetPageCount() - 1)->model);
}

// A second gain and filter beside the running ones, and names the Build pane tells: what a
// display, table or source file is linked to while the circuit runs is compared with what the
// device runs for it.
class Relinked : public RunningChain {
public:
    void SetUp() override {
        RunningChain::SetUp();
        gain->SetLabelText("Gain1", TRUE);
        display->SetLabelText("Level", TRUE);
        gain2 = builder.Place(Sheet(), kGain, 500, 20);
        gain2->SetLabelText("Gain2", TRUE);
        builder.Link(Sheet(), source, "OUT1", gain2, "INP1");
        builder.Link(Sheet(), gain2, "OUT1", builder.Place(Sheet(), kSink, 660, 20), "INP1");
        fir->SetLabelText("FIR1", TRUE);
        fir2 = builder.Place(Sheet(), kFir, 500, 400);
        fir2->SetLabelText("FIR2", TRUE);
        fir2->SetParameter(1, 4.0f);
        builder.Link(Sheet(), source, "OUT1", fir2, "INP1");
    }
    // The link at the symbol's port deleted, and one drawn to the other component's port.
    void Relink(KTSymbol* s, const char* port, KTSymbol* other, const char* otherPort, bool incoming) {
        for (int i = Sheet().GetChildCount() - 1; i >= 0; --i)
            if (auto* l = dynamic_cast<CODLinkComponent*>(Sheet().GetChild(i));
                l && (incoming ? l->GetEndSymbol() == s && l->GetEndPort()->GetName() == port
                               : l->GetStartSymbol() == s && l->GetStartPort()->GetName() == port))
                Unlink(Sheet(), l);
        if (!other) return;
        if (incoming)
            builder.Link(Sheet(), other, otherPort, s, port);
        else
            builder.Link(Sheet(), s, port, other, otherPort);
    }
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(frame.output.lines.begin(), frame.output.lines.end(), line));
    }
    KTSymbol *gain2 = nullptr, *fir2 = nullptr;
};

CODPortComponent* PortNamed(KTSymbol* s, const char* name) {
    for (int i = 0; i < s->GetPortCount(); ++i)
        if (s->GetPort(i)->GetName() == name) return s->GetPort(i);
    return nullptr;
}
struct RelinkWay {
    const char* name;
    std::function<void(Relinked&)> act;
};
void PrintTo(const RelinkWay& w, std::ostream* os) { *os << w.name; }

// A value display linked to another gain while the circuit runs shows no value, not the value
// of the gain the device still reads for it, through Generate Code and Save, and the Build
// pane says so once; the next build shows the new gain's value.
class DisplayRelinked : public Relinked, public ::testing::WithParamInterface<RelinkWay> {};

TEST_P(DisplayRelinked, ShowsNoValueAndSaysOnceWhatItNowReads) {
    Run();
    GetParam().act(*this);
    const auto device = [&](float one, float two) {
        Running(gain->ComponentIndex()).params[0] = Bits(one);
        Running(gain2->ComponentIndex()).params[0] = Bits(two);
    };
    device(4.5f, 7.25f);
    const std::string told = "The display Level now reads Gain2; the device still shows Gain1 until the circuit is built.";
    // Told once in the Build pane, and again once each compile has emptied it.
    for (const auto& compile : std::vector<std::function<void()>>{
             [] {}, [&] { doc.GenerateCode(); }, [&] { ASSERT_TRUE(doc.DoSave(doc.GetPathName(), TRUE)); }}) {
        compile();
        for (int tick = 0; tick < 3; ++tick) doc.RefreshRunTimeDisplays(tick == 0, nullptr);
        EXPECT_EQ(Shown(display), "----");
        EXPECT_EQ(Count(told), 1) << ::testing::PrintToString(frame.output.lines);
        EXPECT_FALSE(Told("placed after")) << ::testing::PrintToString(frame.output.lines);
    }
    // Linked back to the gain the device reads, it shows that gain's value again.
    Relink(display, "INP1", gain, "OUT1", true);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(display), "4.5");
    Relink(display, "INP1", gain2, "OUT1", true);
    Run();
    device(4.5f, 7.25f);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(display), "7.25");
    EXPECT_TRUE(frame.output.lines.empty()) << ::testing::PrintToString(frame.output.lines);
}

const RelinkWay kDisplayRelinks[] = {
    {"its link deleted and one drawn from Gain2", [](Relinked& t) { t.Relink(t.display, "INP1", t.gain2, "OUT1", true); }},
    {"cut, pasted and linked to Gain2",
     [](Relinked& t) {
         SmartPtr<KTSymbol> held(t.display);
         t.Relink(t.display, "INP1", nullptr, nullptr, true);
         t.Sheet().RemoveChild(t.display);
         t.Sheet().AppendChild(t.display);
         t.Relink(t.display, "INP1", t.gain2, "OUT1", true);
     }},
};
INSTANTIATE_TEST_SUITE_P(Ways, DisplayRelinked, ::testing::ValuesIn(kDisplayRelinks), NameOf<RelinkWay>);

// A table linked to another gain while the circuit runs is not sent to the gain the device
// still drives: "+" is refused and told, every gain keeps its factor, and the next build sends it
// to the new one.
TEST_F(Relinked, ATableLinkedToAnotherGainIsToldNotSent) {
    Run();
    Relink(levels, "OUT1", gain2, "PAR1", false);
    EXPECT_EQ(Plus(levels), CCircuitCompiler::kTableNeedsBuild);
    EXPECT_EQ(levels->m_nCurColumn, 1);
    EXPECT_EQ(Count("The data table Levels now drives Gain2; the device still sends it to Gain1 until the circuit is built."),
              1)
        << ::testing::PrintToString(frame.output.lines);
    OnlyTheFactorIs(2.5f);
    EXPECT_EQ(doc.UploadDataTables("Levels"), CCircuitCompiler::kTableNeedsBuild);
    OnlyTheFactorIs(2.5f);
    Run();
    EXPECT_EQ(Plus(levels), 1) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(Float(Running(gain2->ComponentIndex()).params[8]), 4.5f);
}

// A source file linked to another filter while the circuit runs loads nothing into the filter
// the device still loads it into: its Load is refused and told.
TEST_F(Relinked, ASourceFileLinkedToAnotherFilterIsToldNotLoaded) {
    Run();
    firAddress = fir->GetAddress();
    Relink(taps, "OUT1", fir2, "PAR2", false);
    taps->SetStringParameter(1, CString((dir / "other.F32").string()));
    EXPECT_EQ(doc.ReloadSourceFiles("Taps"), 0);
    EXPECT_EQ(Count("The source file Taps now drives FIR2; the device still loads it into FIR1 until the circuit is "
                    "built."),
              1)
        << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(Coefficients(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    Run();
    firAddress = fir2->GetAddress();
    EXPECT_EQ(doc.ReloadSourceFiles("Taps"), 1) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(Coefficients(), (std::vector<float>{1.25f, -2.0f, 3.0f, 0.125f}));
}

// A copy of the running table (Copy and Paste, Duplicate Sheet) is a twin of its name: "+" on
// the original reaches the device and its face moves, with nothing said of the copy; "+" on the
// copy is refused and told, and its face stays.
class CopiedTable : public Relinked, public ::testing::WithParamInterface<RelinkWay> {};

TEST_P(CopiedTable, ThePressedTableIsSentAndItsTwinLeftAlone) {
    Run();
    GetParam().act(*this);
    frame.output.lines.clear();
    EXPECT_EQ(Plus(levels), 1) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(levels->m_nCurColumn, 2);
    OnlyTheFactorIs(4.5f);
    EXPECT_TRUE(frame.output.lines.empty()) << ::testing::PrintToString(frame.output.lines);
    KTSymbol* copy = nullptr;
    for (int p = 0; p < doc.GetPageCount(); ++p) {
        CKTModel& sheet = *doc.GetPage(p)->model;
        for (int i = 0; i < sheet.GetChildCount(); ++i)
            if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i));
                s && s != levels && (s->GetCode() & 0xFFF) == kTable && s->GetLabel() == "Levels")
                copy = s;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(Plus(copy), 1);
    EXPECT_EQ(copy->m_nCurColumn, 1);
    EXPECT_TRUE(Told("The data table Levels was placed after the circuit was built: build the circuit to send it."))
        << ::testing::PrintToString(frame.output.lines);
    OnlyTheFactorIs(4.5f);
}

const RelinkWay kCopies[] = {
    {"Copy and Paste", [](Relinked& t) { CopyOnto(t.Sheet(), {t.levels}, t.Sheet()); }},
    {"Duplicate Sheet", [](Relinked& t) { DuplicateSheet(t.doc, 0), t.doc.SelectPage(0); }},
};
INSTANTIATE_TEST_SUITE_P(Ways, CopiedTable, ::testing::ValuesIn(kCopies), NameOf<RelinkWay>);

// Away on another device, "+" and the table dialog move the face with nothing sent; back on the
// device whose chain it left, the device takes the columns the faces show.
TEST_F(Relinked, BackFromAnotherDeviceTheDeviceTakesTheColumnsShown) {
    Run();
    frame.dialog.answer = 0xF0001;
    doc.OnDeviceSetup();
    ASSERT_FALSE(doc.HoldsChain());
    Plus(levels);
    EXPECT_EQ(levels->m_nCurColumn, 2);
    levels->m_data[1] = 5.75f;  // the table dialog's OK with a new value
    OnlyTheFactorIs(2.5f);
    frame.dialog.answer = kDevice;
    doc.OnDeviceSetup();
    frame.dialog.answer.reset();
    ASSERT_TRUE(doc.HoldsChain());
    EXPECT_EQ(levels->m_nCurColumn, 2);
    OnlyTheFactorIs(5.75f);
    EXPECT_EQ(Plus(levels), 1);
    OnlyTheFactorIs(6.5f);
}

// The texts name the difference there is: a table whose kind alone changed, a display that
// stood unlinked at the build and is linked since.
TEST_F(Relinked, TheBuildPaneNamesTheDifferenceThereIs) {
    levels->m_nTableKind = 0;  // Disabled: it drives nothing
    Relink(display, "INP1", nullptr, nullptr, true);
    Run();
    levels->m_nTableKind = 1;
    EXPECT_EQ(Plus(levels), CCircuitCompiler::kTableNeedsBuild);
    EXPECT_EQ(Count("The data table Levels is of another kind than when the circuit was built: build the circuit to "
                    "send it."),
              1)
        << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(levels->m_nCurColumn, 1);
    // Unlinked, it shows nothing and there is nothing to tell; linked since, it is told.
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(display), "----");
    frame.output.lines.clear();
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_TRUE(frame.output.lines.empty()) << ::testing::PrintToString(frame.output.lines);
    Relink(display, "INP1", gain, "OUT1", true);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Shown(display), "----");
    EXPECT_EQ(Count("The display Level now reads Gain1; the device still shows nothing until the circuit is built."), 1)
        << ::testing::PrintToString(frame.output.lines);
    EXPECT_FALSE(Told("placed after")) << ::testing::PrintToString(frame.output.lines);
}

// The port tip's probe is made once in the running chain: a compile while running (Generate
// Code, Save) keeps it, and a port that reads another component since shows no value, told once.
TEST_F(Relinked, ThePortTipKeepsItsProbeAndShowsNoValueOfAnotherComponent) {
    Run();
    CCircuitCompiler& compiler = doc.GetCompiler();
    char parTag[] = "ParTag";
    CODPortComponent* out = PortNamed(gain, "OUT1");
    ASSERT_NE(out, nullptr);
    CString text;
    compiler.ProbePortValue(text, out);
    const int tags = compiler.GetRunTarget()->GetNumOf(parTag);
    Running(gainAt).params[0] = Bits(4.5f);
    for (const auto& compile : std::vector<std::function<void()>>{[&] { doc.GenerateCode(); },
                                                                  [&] { doc.DoSave(doc.GetPathName(), TRUE); }}) {
        compile();
        EXPECT_EQ(compiler.ProbePortValue(text, out), " 4.5 ");
        EXPECT_EQ(compiler.GetRunTarget()->GetNumOf(parTag), tags);
    }
    // Renamed, the gain computes what it did: its tip still reads it.
    gain->SetLabelText("Renamed", TRUE);
    EXPECT_EQ(compiler.ProbePortValue(text, out), " 4.5 ");
    CODPortComponent* in = PortNamed(gain, "INP1");
    ASSERT_NE(in, nullptr);
    Relink(gain, "INP1", gain2, "OUT1", true);
    frame.output.lines.clear();
    for (int hover = 0; hover < 3; ++hover) EXPECT_EQ(compiler.ProbePortValue(text, in), " ---- ");
    EXPECT_EQ(frame.output.lines.size(), 1u) << ::testing::PrintToString(frame.output.lines);
    EXPECT_TRUE(Told("now reads Gain2 at INP1")) << ::testing::PrintToString(frame.output.lines);
}

// A table linked from one gain's Gain port to the other's while the circuit runs: each port tip
// names what the device holds at that port, the table or the gain's own factor, never "nothing".
TEST_F(Relinked, APortTipAfterItsTableMovedNamesWhatTheDeviceHolds) {
    Run();
    Relink(levels, "OUT1", gain2, "PAR1", false);
    CCircuitCompiler& compiler = doc.GetCompiler();
    CString text;
    struct Tip {
        KTSymbol* gain;
        const char* told;
    };
    for (const Tip& tip : {
             Tip{gain2, "The component Gain2 now reads Levels at PAR1; the device still shows its own Gain until the "
                        "circuit is built."},
             Tip{gain, "The component Gain1 now reads its own Gain at PAR1; the device still shows Levels until the "
                       "circuit is built."},
         }) {
        frame.output.lines.clear();
        EXPECT_EQ(compiler.ProbePortValue(text, PortNamed(tip.gain, "PAR1")), " ---- ");
        EXPECT_EQ(frame.output.lines, std::vector<std::string>{tip.told});
    }
    // Linked back, the tip reads the port again.
    Relink(levels, "OUT1", gain, "PAR1", false);
    frame.output.lines.clear();
    EXPECT_EQ(compiler.ProbePortValue(text, PortNamed(gain2, "PAR1")), "");
    EXPECT_TRUE(frame.output.lines.empty()) << ::testing::PrintToString(frame.output.lines);
}

// ---------------------------------------------------------------- a random session

// Edits (place, delete, a gain put in the chain, rename, reshape, a table's kind, a file chosen
// again, displays, tables and the source file linked elsewhere, a table copied, the sheet
// duplicated, Undo, Redo) interleaved with Generate Code, saves, Device Setup (to another device
// and back, "+" in between), builds and sends, in an order drawn from a seed (VLD_RUNNING_SEED,
// else a fixed one). After every step each value display shows what the device holds where the
// loaded chain reads it, or shows no value and the Build pane has said why; each "+" reaches the
// table's running target or the pane says why and the device keeps its value; a source file's
// Load loads the file the component names into the filter the chain loads it into, or is told.
class RandomSession : public RunningChain {
public:
    // What the test itself knows of the last load: for each display the chain place of the
    // component it reads, for each table its name, shape and the chain place it drives.
    struct TableAtLoad {
        std::string label;
        int kind, columns, rows, target;
        KTSymbol* to;
    };
    struct DisplayAtLoad {
        KTSymbol* reads;
        int at;
    };
    std::map<const KTSymbol*, DisplayAtLoad> displaysAtLoad;
    std::map<const KTSymbol*, TableAtLoad> tablesAtLoad;
    KTSymbol* tapsAtLoad = nullptr;
    std::vector<SmartPtr<KTSymbol>> keep;  // nothing the session made is freed before its end
    struct Edit {
        std::function<void()> undo, redo;
    };
    std::vector<Edit> undos, redos;
    std::vector<std::string> steps;
    int names = 0;

    std::vector<KTSymbol*> Symbols(int code) {
        std::vector<KTSymbol*> out;
        for (int i = 0; i < Sheet().GetChildCount(); ++i)
            if (auto* s = dynamic_cast<KTSymbol*>(Sheet().GetChild(i)); s && (s->GetCode() & 0xFFF) == code)
                out.push_back(s);
        return out;
    }
    struct Ends {
        KTSymbol *from, *to;
        std::string out, in;
    };
    std::vector<Ends> LinksOf(KTSymbol* s) {
        std::vector<Ends> out;
        for (int i = 0; i < Sheet().GetChildCount(); ++i)
            if (auto* l = dynamic_cast<CODLinkComponent*>(Sheet().GetChild(i));
                l && (l->GetStartSymbol() == s || l->GetEndSymbol() == s))
                out.push_back({dynamic_cast<KTSymbol*>(l->GetStartSymbol()), dynamic_cast<KTSymbol*>(l->GetEndSymbol()),
                               l->GetStartPort()->GetName().GetString(), l->GetEndPort()->GetName().GetString()});
        return out;
    }
    KTSymbol* Across(KTSymbol* s, const char* port, bool upstream) {
        for (const Ends& e : LinksOf(s))
            if (upstream ? (e.to == s && e.in == port) : (e.from == s && e.out == port)) return upstream ? e.from : e.to;
        return nullptr;
    }
    void Cut(KTSymbol* s) {
        keep.emplace_back(s);
        for (int i = Sheet().GetChildCount() - 1; i >= 0; --i)
            if (auto* l = dynamic_cast<CODLinkComponent*>(Sheet().GetChild(i));
                l && (l->GetStartSymbol() == s || l->GetEndSymbol() == s))
                Unlink(Sheet(), l);
        Sheet().RemoveChild(s);
    }
    void Put(KTSymbol* s, const std::vector<Ends>& links) {
        Sheet().AppendChild(s);
        for (const Ends& e : links) builder.Link(Sheet(), e.from, e.out.c_str(), e.to, e.in.c_str());
    }
    void Record(Edit e) {
        e.redo();
        undos.push_back(std::move(e));
        redos.clear();
    }
    void Loaded() {
        displaysAtLoad.clear();
        tablesAtLoad.clear();
        for (KTSymbol* d : Symbols(kValueDisplay)) {
            KTSymbol* read = Across(d, "INP1", true);
            displaysAtLoad[d] = {read, read ? read->ComponentIndex() : 0};
        }
        for (KTSymbol* t : Symbols(kTable))
            if (KTSymbol* target = Across(t, "OUT1", false))
                tablesAtLoad[t] = {t->GetLabel().GetString(), t->m_nTableKind, t->m_nColumns, t->m_nRows,
                                   target->ComponentIndex(), target};
        tapsAtLoad = Across(taps, "OUT1", false);
        firAddress = tapsAtLoad ? tapsAtLoad->GetAddress() : 0;
    }
    // Whether the table runs on the device as the sheet shows it now.
    bool Runs(KTSymbol* t) {
        const auto known = tablesAtLoad.find(t);
        return known != tablesAtLoad.end() && known->second.label == t->GetLabel().GetString() &&
               known->second.columns == t->m_nColumns && known->second.rows == t->m_nRows &&
               known->second.kind == t->m_nTableKind && Across(t, "OUT1", false) == known->second.to;
    }
    // The link into (or out of) the symbol's port replaced by one from (or to) the other's port.
    void Relink(KTSymbol* s, const char* port, KTSymbol* other, const char* otherPort, bool incoming) {
        for (int i = Sheet().GetChildCount() - 1; i >= 0; --i)
            if (auto* l = dynamic_cast<CODLinkComponent*>(Sheet().GetChild(i));
                l && (incoming ? l->GetEndSymbol() == s && l->GetEndPort()->GetName() == port
                               : l->GetStartSymbol() == s && l->GetStartPort()->GetName() == port))
                Unlink(Sheet(), l);
        if (other) incoming ? builder.Link(Sheet(), other, otherPort, s, port) : builder.Link(Sheet(), s, port, other, otherPort);
        Sheet().SetModifiedFlag(TRUE);
    }
    std::string Trail() const {
        std::string s;
        for (const std::string& step : steps) s += "\n  " + step;
        return s;
    }
};

TEST_F(RandomSession, EveryDisplayAndSendMatchesTheDeviceOrIsTold) {
    const char* fromEnv = std::getenv("VLD_RUNNING_SEED");
    const unsigned seed = fromEnv ? static_cast<unsigned>(std::strtoul(fromEnv, nullptr, 10)) : 143u;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set VLD_RUNNING_SEED to run it again)");
    std::mt19937 random(seed);
    const auto pick = [&](auto& list) { return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)]; };
    KTSymbol* fir2 = builder.Place(Sheet(), kFir, 340, 400);
    fir2->SetParameter(1, 4.0f);
    builder.Link(Sheet(), source, "OUT1", fir2, "INP1");
    Run();
    Loaded();
    std::vector<std::string> toldSinceLoad;
    bool coef = true;
    const auto refused = ::testing::AnyOf(HasSubstr("build the circuit to send it"), HasSubstr("until the circuit is built"));

    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"place a display", [&] {
             std::vector<KTSymbol*> gains = Symbols(kGain);
             KTSymbol* on = pick(gains);
             keep.push_back(builder.Make(kValueDisplay));
             KTSymbol* raw = keep.back().get();
             Record({[this, raw] { Cut(raw); }, [this, raw, on] { Put(raw, {{on, raw, "OUT1", "INP1"}}); }});
         }},
        {"place a table", [&] {
             std::vector<KTSymbol*> free;
             for (KTSymbol* g : Symbols(kGain))
                 if (!Across(g, "PAR1", true)) free.push_back(g);
             if (free.empty()) return;
             KTSymbol* on = pick(free);
             keep.push_back(builder.Make(kTable));
             KTSymbol* raw = keep.back().get();
             raw->SetLabelText(CString(("T" + std::to_string(++names)).c_str()), TRUE);
             raw->m_nTableKind = 1;
             raw->m_nRows = 1;
             raw->m_nColumns = 3;
             for (int k = 0; k < 6; ++k) raw->m_data[static_cast<std::size_t>(k)] = static_cast<float>(names * 10 + k);
             Record({[this, raw] { Cut(raw); }, [this, raw, on] { Put(raw, {{raw, on, "OUT1", "PAR1"}}); }});
         }},
        {"delete a display or a table", [&] {
             std::vector<KTSymbol*> some = Symbols(kValueDisplay);
             for (KTSymbol* t : Symbols(kTable)) some.push_back(t);
             if (some.empty()) return;
             KTSymbol* s = pick(some);
             const std::vector<Ends> links = LinksOf(s);
             Record({[this, s, links] { Put(s, links); }, [this, s] { Cut(s); }});
         }},
        {"put a gain in the chain", [&] {
             KTSymbol* next = Across(source, "OUT1", false);
             for (const Ends& e : LinksOf(source))
                 if (e.to && (e.to->GetCode() & 0xFFF) == kGain) next = e.to;
             if (!next) return;
             keep.push_back(builder.Make(kGain));
             KTSymbol* raw = keep.back().get();
             const auto relink = [this](KTSymbol* from, KTSymbol* to) {
                 for (int i = Sheet().GetChildCount() - 1; i >= 0; --i)
                     if (auto* l = dynamic_cast<CODLinkComponent*>(Sheet().GetChild(i));
                         l && l->GetStartSymbol() == from && l->GetEndSymbol() == to)
                         Unlink(Sheet(), l);
             };
             Record({[this, raw, next, relink] {
                         Cut(raw);
                         relink(source, next);
                         builder.Link(Sheet(), source, "OUT1", next, "INP1");
                     },
                     [this, raw, next, relink] {
                         relink(source, next);
                         Put(raw, {{source, raw, "OUT1", "INP1"}, {raw, next, "OUT1", "INP1"}});
                     }});
         }},
        {"rename a table", [&] {
             std::vector<KTSymbol*> tables = Symbols(kTable);
             if (tables.empty()) return;
             KTSymbol* t = pick(tables);
             const CString before = t->GetLabel(), after(("R" + std::to_string(++names)).c_str());
             Record({[this, t, before] { t->SetLabelText(before, TRUE), Sheet().SetModifiedFlag(TRUE); },
                     [this, t, after] { t->SetLabelText(after, TRUE), Sheet().SetModifiedFlag(TRUE); }});
         }},
        {"give a table a column more or fewer", [&] {
             std::vector<KTSymbol*> tables = Symbols(kTable);
             if (tables.empty()) return;
             KTSymbol* t = pick(tables);
             const int before = t->m_nColumns, after = before >= 5 ? 2 : before + 1;
             Record({[this, t, before] { t->m_nColumns = before, t->m_nCurColumn = 1, Sheet().SetModifiedFlag(TRUE); },
                     [this, t, after] { t->m_nColumns = after, t->m_nCurColumn = 1, Sheet().SetModifiedFlag(TRUE); }});
         }},
        {"Undo", [&] {
             if (undos.empty()) return;
             undos.back().undo();
             redos.push_back(std::move(undos.back()));
             undos.pop_back();
         }},
        {"Redo", [&] {
             if (redos.empty()) return;
             redos.back().redo();
             undos.push_back(std::move(redos.back()));
             redos.pop_back();
         }},
        {"Generate Code", [&] { doc.GenerateCode(); }},
        {"Save", [&] {
             frame.embedObjectFile = random() % 2 == 0;
             doc.DoSave(doc.GetPathName(), TRUE);
         }},
        {"Build Control Object, cancelled", [&] { doc.BuildControlObject(); }},
        {"Device Setup, OK", [&] { doc.OnDeviceSetup(); }},
        {"Insert Sheet and Delete it", [&] {
             doc.AddPage();
             doc.DeletePage(doc.GetPageCount() - 1);
             doc.SelectPage(0);
         }},
        {"the source file chosen again and loaded", [&] {
             coef = !coef;
             taps->SetStringParameter(1, CString((dir / (coef ? "coef.F32" : "other.F32")).string()));
             const std::vector<float> before = Coefficients();
             if (Across(taps, "OUT1", false) != tapsAtLoad) {
                 EXPECT_EQ(doc.ReloadSourceFiles("Taps", taps), 0) << Trail();
                 EXPECT_TRUE(Told("The source file Taps now drives")) << Trail();
                 EXPECT_EQ(Coefficients(), before) << Trail();
                 return;
             }
             ASSERT_EQ(doc.ReloadSourceFiles("Taps", taps), 1) << Trail();
             const std::vector<float> named =
                 coef ? std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f} : std::vector<float>{1.25f, -2.0f, 3.0f, 0.125f};
             EXPECT_EQ(Coefficients(), named) << Trail();
         }},
        {"the source file linked to the other filter", [&] {
             KTSymbol* from = Across(taps, "OUT1", false);
             KTSymbol* to = from == fir ? fir2 : fir;
             Record({[this, from] { Relink(taps, "OUT1", from, "PAR2", false); },
                     [this, to] { Relink(taps, "OUT1", to, "PAR2", false); }});
         }},
        {"a display linked to another gain", [&] {
             std::vector<KTSymbol*> displays = Symbols(kValueDisplay), gains = Symbols(kGain);
             if (displays.empty()) return;
             KTSymbol* d = pick(displays);
             KTSymbol *from = Across(d, "INP1", true), *to = pick(gains);
             Record({[this, d, from] { Relink(d, "INP1", from, "OUT1", true); },
                     [this, d, to] { Relink(d, "INP1", to, "OUT1", true); }});
         }},
        {"a table linked to another gain", [&] {
             std::vector<KTSymbol*> tables = Symbols(kTable), free;
             for (KTSymbol* g : Symbols(kGain))
                 if (!Across(g, "PAR1", true)) free.push_back(g);
             if (tables.empty() || free.empty()) return;
             KTSymbol* t = pick(tables);
             KTSymbol *from = Across(t, "OUT1", false), *to = pick(free);
             Record({[this, t, from] { Relink(t, "OUT1", from, "PAR1", false); },
                     [this, t, to] { Relink(t, "OUT1", to, "PAR1", false); }});
         }},
        {"a table's kind changed", [&] {
             std::vector<KTSymbol*> tables = Symbols(kTable);
             if (tables.empty()) return;
             KTSymbol* t = pick(tables);
             const int before = t->m_nTableKind, after = before == 0 ? 1 : 0;
             Record({[this, t, before] { t->m_nTableKind = before, Sheet().SetModifiedFlag(TRUE); },
                     [this, t, after] { t->m_nTableKind = after, Sheet().SetModifiedFlag(TRUE); }});
         }},
        {"a table copied and pasted", [&] {
             std::vector<KTSymbol*> tables = Symbols(kTable);
             if (tables.empty()) return;
             std::vector<KTSymbol*> copies = CopyOnto(Sheet(), {pick(tables)}, Sheet());
             if (copies.empty()) return;
             KTSymbol* copy = copies.front();
             Cut(copy);
             Record({[this, copy] { Cut(copy); }, [this, copy] { Put(copy, {}); }});
         }},
        {"Duplicate Sheet", [&] {
             Record({[this] { doc.DeletePage(doc.GetPageCount() - 1), doc.SelectPage(0); },
                     [this] { DuplicateSheet(doc, 0), doc.SelectPage(0); }});
         }},
        {"Device Setup to another device and back, \"+\" in between", [&] {
             frame.dialog.answer = 0xF0001;
             doc.OnDeviceSetup();
             std::vector<KTSymbol*> tables = Symbols(kTable);
             if (!tables.empty()) Plus(pick(tables));
             frame.dialog.answer = kDevice;
             doc.OnDeviceSetup();
             frame.dialog.answer.reset();
             ASSERT_TRUE(doc.HoldsChain()) << Trail();
             // Back, every table that runs holds on the device the column its face shows.
             for (KTSymbol* t : Symbols(kTable))
                 if (Runs(t) && t->m_nTableKind != 0) {
                     const auto& known = tablesAtLoad.at(t);
                     EXPECT_EQ(Float(Dsp().chain.at(static_cast<std::size_t>(known.target - 1)).params[8]),
                               t->m_data[static_cast<std::size_t>(t->m_nCurColumn - 1)])
                         << t->GetLabel().GetString() << Trail();
                 }
         }},
        {"Build, Load and Run", [&] {
             // Copies the session made can give two linked tables or files one name: the build
             // fails, and the device runs on the chain it has.
             if (!doc.CompileAndBuild() && Told("Duplicate component name")) return;
             if (!doc.HoldsCurrentBuild() || !doc.LoadChain() || !doc.RunCircuit()) {
                 ADD_FAILURE() << "the session's circuit did not run" << Trail()
                               << ::testing::PrintToString(frame.output.lines);
                 return;
             }
             Loaded();
             toldSinceLoad.clear();
         }},
    };

    for (int step = 0; step < 120 && !HasFatalFailure(); ++step) {
        const auto& [name, act] = pick(actions);
        steps.push_back(name);
        frame.output.lines.clear();
        act();
        toldSinceLoad.insert(toldSinceLoad.end(), frame.output.lines.begin(), frame.output.lines.end());
        frame.output.lines.clear();
        doc.SelectPage(0);

        // Every component's output on the device is its chain place plus 100.
        for (std::size_t i = 0; i < Dsp().chain.size(); ++i) Dsp().chain[i].params[0] = Bits(100.0f + static_cast<float>(i + 1));
        doc.RefreshRunTimeDisplays(1, nullptr);
        toldSinceLoad.insert(toldSinceLoad.end(), frame.output.lines.begin(), frame.output.lines.end());
        for (KTSymbol* d : Symbols(kValueDisplay)) {
            const auto at = displaysAtLoad.find(d);
            const bool same = at != displaysAtLoad.end() && Across(d, "INP1", true) == at->second.reads;
            if (same && at->second.reads) {
                char want[32];
                std::snprintf(want, sizeof want, "%g", 100.0 + at->second.at);
                EXPECT_EQ(Shown(d), want) << Trail();
            } else {
                EXPECT_EQ(Shown(d), "----") << Trail();
                if (!same) EXPECT_THAT(toldSinceLoad, Contains(HasSubstr("The display "))) << Trail();
            }
        }

        // "+" on a table of the sheet.
        std::vector<KTSymbol*> tables = Symbols(kTable);
        if (tables.empty()) continue;
        KTSymbol* t = pick(tables);
        const auto known = tablesAtLoad.find(t);
        const bool runs = Runs(t);
        const auto device = Dsp().chain;
        const int faceBefore = t->m_nCurColumn;
        frame.output.lines.clear();
        const int sent = Plus(t);
        if (runs && t->m_nTableKind == 0) {
            // A Disabled table drives nothing.
            EXPECT_EQ(sent, 1) << Trail() << ::testing::PrintToString(frame.output.lines);
            for (std::size_t i = 0; i < device.size(); ++i)
                EXPECT_EQ(Dsp().chain[i].params, device[i].params) << "component " << i + 1 << Trail();
        } else if (runs) {
            EXPECT_EQ(sent, 1) << Trail() << ::testing::PrintToString(frame.output.lines);
            const int column = t->m_nCurColumn;
            EXPECT_EQ(Float(Dsp().chain.at(static_cast<std::size_t>(known->second.target - 1)).params[8]),
                      t->m_data[static_cast<std::size_t>(column - 1)])
                << Trail();
        } else {
            EXPECT_NE(sent, 1) << Trail();
            EXPECT_EQ(t->m_nCurColumn, faceBefore) << "the face stays on the column the device holds" << Trail();
            EXPECT_THAT(frame.output.lines, Contains(refused)) << Trail();
            for (std::size_t i = 0; i < device.size(); ++i)
                EXPECT_EQ(Dsp().chain[i].params, device[i].params) << "component " << i + 1 << Trail();
        }
        if (HasFailure()) break;
    }
}

// Build, Load and Run of the older counter circuit: "+" and "-" send its columns.
void RunOlderCounter(RunningChain& t, CKTDoc& opened) {
    t.frame.active = &opened;
    t.frame.documents = {&opened};
    KTSymbol *counter = nullptr, *factor = nullptr;
    CKTModel& sheet = *opened.GetPage(0)->model;
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i))) {
            if ((s->GetCode() & 0xFFF) == kTable) counter = s;
            if ((s->GetCode() & 0xFFF) == kGain) factor = s;
        }
    ASSERT_TRUE(counter && factor);
    opened.SetDeviceWord(kDevice);
    ASSERT_EQ(opened.ConnectDevice(), kDevice);
    ASSERT_TRUE(opened.CompileAndBuild()) << ::testing::PrintToString(t.frame.output.lines);
    ASSERT_TRUE(opened.LoadChain()) << ::testing::PrintToString(t.frame.output.lines);
    ASSERT_EQ(opened.RunCircuit(), CKTDoc::kRunning);
    const std::size_t at = static_cast<std::size_t>(factor->ComponentIndex() - 1);
    EXPECT_EQ(Float(Dsp().chain.at(at).params[8]), 0.5f);
    t.frame.output.lines.clear();
    counter->IncrementControlValue();
    EXPECT_EQ(opened.UploadDataTables(counter->GetLabel(), counter), 1) << ::testing::PrintToString(t.frame.output.lines);
    EXPECT_EQ(Float(Dsp().chain.at(at).params[8]), 1.5f);
    counter->DecrementControlValue();
    EXPECT_EQ(opened.UploadDataTables(counter->GetLabel(), counter), 1) << ::testing::PrintToString(t.frame.output.lines);
    EXPECT_EQ(Float(Dsp().chain.at(at).params[8]), 0.5f);
    // The pointer over the counter's buttons and output: a table is no component of the chain,
    // whatever address its file kept, and its ports tell nothing.
    t.frame.output.lines.clear();
    CString text;
    for (int i = 0; i < counter->GetPortCount(); ++i) opened.GetCompiler().ProbePortValue(text, counter->GetPort(i));
    EXPECT_TRUE(t.frame.output.lines.empty()) << ::testing::PrintToString(t.frame.output.lines);
    counter->IncrementControlValue();
    EXPECT_EQ(opened.UploadDataTables(counter->GetLabel(), counter), 1) << ::testing::PrintToString(t.frame.output.lines);
    EXPECT_EQ(Float(Dsp().chain.at(at).params[8]), 1.5f);
    opened.HaltCircuit();
}

// A circuit of the older format (its counter "Level" carries no value label, and an address
// from its file) opened, saved once under today's name and run, and the saved file opened again
// and run: the counter on the sheet at the build sends its columns, and pointing at its ports
// says nothing of a build.
TEST_F(RunningChain, AnOlderCircuitSavedOnceSendsItsCounter) {
    const fs::path older = dir / "counter.ktx";
    fs::copy_file(fs::path(vld::testing::treePath("VLD_CIRCUIT_DATA")) / "counter_unlabelled.ktx", older);
    CKTDoc stored;
    frame.active = &stored;
    frame.documents = {&stored};
    ASSERT_TRUE(stored.OnOpenDocument(CString(older.string())));
    stored.SetPathName(CString(older.string()));
    frame.embedObjectFile = true;
    stored.OnFileSave();
    ASSERT_EQ(fs::path(stored.GetPathName().GetString()).filename(), "counter.khx");
    RunOlderCounter(*this, stored);
    CKTDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument(CString((dir / "counter.khx").string())));
    saved.SetPathName(CString((dir / "counter.khx").string()));
    RunOlderCounter(*this, saved);
    frame.active = &doc;
    frame.documents = {&doc};
}

}  // namespace

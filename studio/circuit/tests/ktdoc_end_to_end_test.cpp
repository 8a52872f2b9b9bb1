// From a document built in code to a running chain on the simulated racks, through the
// document's own commands: compile, build the control object, load, run, tags, the run-time
// displays, and the object embedded in a saved circuit.
#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ktdoc_commands_support.h"
#include "vld/diagram/text.h"
#include "vld/testing.h"

namespace {

using namespace ktdoc_commands_test;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using vld::circuit::testing::kConst;
using vld::circuit::testing::kGain;
using vld::circuit::testing::kParTag;
using vld::circuit::testing::kSink;
using vld::circuit::testing::kValueDisplay;

constexpr UINT kLoadChain = 32836, kRunProcessor = 32837, kBuildObject = 32922, kHaltProcessor = 32841;

std::uint32_t FloatBits(float f) { return std::bit_cast<std::uint32_t>(f); }
char* C(const char* s) { return const_cast<char*>(s); }

std::vector<char> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The object as its file holds it.
std::vector<char> Saved(CKTco& object, const fs::path& file) {
    std::string name = file.string();
    EXPECT_NE(object.SaveFile(name.data()), 0);
    return Bytes(file);
}

// A main frame whose object-file dialog answers with a path and remembers what it offered.
class ObjectDialogFrame : public RecordingMainFrame {
public:
    std::optional<CString> PromptSaveFileName(const KTSaveFileDialog& d) override {
        offered.push_back(d);
        return answer;
    }
    std::vector<KTSaveFileDialog> offered;
    std::optional<CString> answer;
};

// The circuit of the first case: Const -> Gain -> Sink, a parameter tag "Gain" on the gain's
// first parameter and a value display on its output.
struct Circuit {
    Chain chain;
    KTSymbol* tag = nullptr;
    KTSymbol* display = nullptr;
};

class EndToEnd : public RackTest {
protected:
    void SetUp() override {
        RackTest::SetUp();
        ASSERT_TRUE(builder.Loaded());
        frame.active = &doc;
        doc.SetPathName(CString((dir.path() / "circuit.khx").string()));
    }
    void TearDown() override {
        vld::sim::instance().clearFaults();
        RackTest::TearDown();
    }

    Chain Sheet(DWORD processorMask, int row) {
        doc.AddPage();
        SheetPage* page = doc.GetPage(doc.GetPageCount() - 1);
        page->processorMask = processorMask;
        CKTModel& sheet = *page->model;
        Chain c;
        c.source = builder.Place(sheet, kConst, 20, 20 + row);
        c.gain = builder.Place(sheet, kGain, 180, 20 + row);
        c.sink = builder.Place(sheet, kSink, 340, 20 + row);
        c.link = builder.Link(sheet, c.source, "OUT1", c.gain, "INP1");
        EXPECT_NE(builder.Link(sheet, c.gain, "OUT1", c.sink, "INP1"), nullptr);
        return c;
    }

    Circuit BuildCircuit() {
        Circuit c;
        c.chain = Sheet(0x10001, 0);
        CKTModel& sheet = *doc.GetPage(0)->model;
        c.chain.source->SetParameter(1, 0.75f);
        c.chain.gain->SetParameter(1, 1.5f);
        c.tag = builder.Place(sheet, kParTag, 20, 160);
        c.tag->SetLabelText("Gain", TRUE);
        c.display = builder.Place(sheet, kValueDisplay, 340, 160);
        EXPECT_NE(builder.Link(sheet, c.tag, "OUT1", c.chain.gain, "PAR1"), nullptr);
        EXPECT_NE(builder.Link(sheet, c.chain.gain, "OUT1", c.display, "INP1"), nullptr);
        doc.SelectPage(0);
        return c;
    }

    const vld::sim::Component& OnDevice(vld::sim::Processor& dsp, KTSymbol* s) {
        const int index = s->ComponentIndex();
        EXPECT_GE(index, 1);
        EXPECT_LE(index, static_cast<int>(dsp.chain.size()));
        static const vld::sim::Component none;
        return index >= 1 && index <= static_cast<int>(dsp.chain.size()) ? dsp.chain[static_cast<std::size_t>(index - 1)]
                                                                          : none;
    }
    int DeviceType(KTSymbol* s) {
        const CmpSpec* spec = studio.GetCmpSpec(s->GetCode());
        EXPECT_NE(spec, nullptr);
        return spec ? ((spec->m_class << 12) | (s->GetCode() & 0xFFF)) & 0x3FF : -1;
    }
    std::string Text(KTSymbol* s, const char* child) {
        auto* text = dynamic_cast<CODTextComponent*>(s->FindChildByName(child));
        EXPECT_NE(text, nullptr) << child;
        return text ? text->GetText().GetString() : "";
    }

    vld::testing::TempDir dir{"ktdoc-run"};
    ObjectDialogFrame frame;
    CircuitBuilder builder;
    BuilderStudio studio{builder};
    CKTDoc doc;
};

TEST_F(EndToEnd, FromDrawingToARunningChainOnTheSingleProcessorDevice) {
    Circuit c = BuildCircuit();
    doc.SetDeviceWord(0x10001);
    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    EXPECT_EQ(doc.Compile(), 1);

    // The object file: proposed beside the circuit, read back as it was written.
    const fs::path kho = dir.path() / "chosen.kho";
    frame.answer = CString(kho.string());
    ASSERT_TRUE(doc.IsCommandEnabled(kBuildObject));
    ASSERT_TRUE(doc.OnCommand(kBuildObject));
    ASSERT_EQ(frame.offered.size(), 1u);
    EXPECT_EQ(std::string(frame.offered[0].proposed.GetString()), (dir.path() / "circuit.kho").string());
    EXPECT_STREQ(frame.offered[0].defaultExtension.GetString(), "kho");
    EXPECT_STREQ(frame.offered[0].filter.GetString(), "KT Control Object (*.kho)|*.kho||");
    ASSERT_TRUE(fs::exists(kho));
    CKTco read;
    std::string path = kho.string();
    ASSERT_NE(read.ReadCOF(path.data()), 0);
    EXPECT_EQ(Saved(read, dir.path() / "again.kho"), Bytes(kho));

    // Loading.
    EXPECT_FALSE(doc.IsCommandEnabled(kRunProcessor));
    ASSERT_TRUE(doc.IsCommandEnabled(kLoadChain));
    ASSERT_TRUE(doc.OnCommand(kLoadChain));
    EXPECT_EQ(doc.GetState() & CKTDoc::kLoaded, CKTDoc::kLoaded);
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    for (KTSymbol* s : {c.chain.source, c.chain.gain, c.chain.sink})
        EXPECT_EQ(OnDevice(dsp, s).type, DeviceType(s)) << s->GetLabel().GetString();
    EXPECT_EQ(OnDevice(dsp, c.chain.gain).params[8], FloatBits(1.5f));
    EXPECT_EQ(OnDevice(dsp, c.chain.source).params[8], FloatBits(0.75f));

    // Running.
    EXPECT_TRUE(doc.IsCommandEnabled(kRunProcessor));
    EXPECT_EQ(doc.RunCircuit(), CKTDoc::kRunning);
    EXPECT_TRUE(dsp.running);
    EXPECT_FALSE(doc.IsCommandEnabled(kRunProcessor));
    EXPECT_TRUE(doc.IsCommandEnabled(kHaltProcessor));

    // Tags by name reach the gain's parameter slot on the device.
    CKTco& object = doc.GetKTco();
    EXPECT_NE(object.SetTagVal(C("Gain"), 2.5f), 0);
    EXPECT_EQ(OnDevice(dsp, c.chain.gain).params[8], FloatBits(2.5f));
    EXPECT_EQ(object.GetTagVal(C("Gain")), 2.5f);

    // The value display shows what the device holds at the gain's output.
    const_cast<vld::sim::Component&>(OnDevice(dsp, c.chain.gain)).params[0] = FloatBits(3.75f);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Text(c.display, "NAME_TXT"), "3.75");

    // Halting stops the chain and lets it be run again.
    ASSERT_TRUE(doc.OnCommand(kHaltProcessor));
    EXPECT_FALSE(dsp.running);
    EXPECT_EQ(doc.GetState() & CKTDoc::kRunning, 0);
    EXPECT_TRUE(doc.IsCommandEnabled(kRunProcessor));
}

TEST_F(EndToEnd, TwoSheetsOnTwoProcessorsGiveTwoChains) {
    const Chain first = Sheet(0x10001, 0);
    const Chain second = Sheet(0x20002, 0);
    // The multi-processor rack is reached through the optical card.
    frame.optical = true;
    doc.SetDeviceWord(0xF0001);
    ASSERT_EQ(doc.ConnectDevice(), 0xF0001);
    doc.SelectPage(0);
    ASSERT_TRUE(doc.CompileAndBuild()) << ::testing::PrintToString(frame.output.lines);
    ASSERT_TRUE(doc.LoadChain()) << ::testing::PrintToString(frame.output.lines);
    vld::sim::Device* device = vld::sim::instance().device(2, 0);
    ASSERT_NE(device, nullptr);
    struct Row {
        const Chain& chain;
        int processor;
    };
    for (const Row& r : {Row{first, 1}, Row{second, 2}}) {
        EXPECT_EQ(r.chain.gain->ProcessorNumber(), r.processor);
        vld::sim::Processor& dsp = device->dsps.at(static_cast<std::size_t>(r.processor - 1));
        EXPECT_FALSE(dsp.chain.empty()) << r.processor;
        for (KTSymbol* s : {r.chain.source, r.chain.gain, r.chain.sink})
            EXPECT_EQ(OnDevice(dsp, s).type, DeviceType(s)) << r.processor;
    }
    for (std::size_t p = 2; p < device->dsps.size(); ++p) EXPECT_TRUE(device->dsps[p].chain.empty()) << p;
    EXPECT_EQ(doc.RunCircuit(), CKTDoc::kRunning);
}

TEST_F(EndToEnd, RunningNeedsTheLoadedCircuitOnEveryPath) {
    BuildCircuit();
    doc.SetDeviceWord(0x10001);
    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    ASSERT_TRUE(doc.CompileAndBuild());
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    // Not loaded: nothing starts, whatever the device holds.
    EXPECT_EQ(doc.RunCircuit(), 0);
    EXPECT_FALSE(dsp.running);
    EXPECT_EQ(doc.UploadDataTables("*"), 0);
    EXPECT_EQ(doc.ReloadSourceFiles("*"), 0);
    EXPECT_EQ(doc.SaveTagsToFile("*"), 0);

    // Build, load and run in one command.
    doc.OnCommand(32838);
    EXPECT_EQ(doc.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded | CKTDoc::kRunning);
    EXPECT_TRUE(dsp.running);
    EXPECT_EQ(doc.UploadDataTables("*"), 1);
    EXPECT_EQ(doc.ReloadSourceFiles("*"), 1);
    EXPECT_EQ(doc.SaveTagsToFile("*"), 1);

    // A load that fails takes the loaded mark away, and with it the run.
    doc.HaltCircuit();
    vld::sim::instance().addFault({vld::sim::FaultKind::ErrorReply, -1, -1, 1, 1000});
    EXPECT_FALSE(doc.LoadChain());
    vld::sim::instance().clearFaults();
    EXPECT_EQ(doc.GetState() & CKTDoc::kLoaded, 0);
    EXPECT_THAT(frame.output.lines, Contains("Failed to load the circuit into device"));
    EXPECT_FALSE(doc.IsCommandEnabled(kRunProcessor));
    EXPECT_EQ(doc.RunCircuit(), 0);
    EXPECT_FALSE(dsp.running);
}

// A document for a device of several processors, built, loaded and run in a studio started
// without the optical interface: the load fails and the output says why; a failed load on a
// device the studio reaches says nothing of the kind.
TEST_F(EndToEnd, ALoadOnTheOpticalInterfaceThisRunDidNotStartSaysSo) {
    const std::string why =
        "The document's device is on the optical interface, which this run of the studio did not start: start the "
        "studio with /GB to use it.";
    struct Case {
        const char* what;
        int device;
        bool fault;
        bool told;
    } cases[] = {
        {"eight processors, the studio on USB", 0xF0001, false, true},
        {"a USB device that refuses", 0x10001, true, false},
    };
    BuildCircuit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame.output.lines.clear();
        doc.SetDeviceWord(c.device);
        doc.ConnectDevice();
        if (c.fault) vld::sim::instance().addFault({vld::sim::FaultKind::ErrorReply, -1, -1, 1, 1000});
        doc.OnCommand(32838);
        vld::sim::instance().clearFaults();
        EXPECT_EQ(doc.GetState() & CKTDoc::kLoaded, 0);
        EXPECT_THAT(frame.output.lines, Contains("Failed to load the circuit into device"));
        EXPECT_EQ(std::count(frame.output.lines.begin(), frame.output.lines.end(), why), c.told ? 1 : 0)
            << ::testing::PrintToString(frame.output.lines);
    }
}

TEST_F(EndToEnd, SavingWithEmbeddingAppendsTheObjectWhereTheFileSays) {
    BuildCircuit();
    doc.SetDeviceWord(0x10001);
    frame.embedObjectFile = true;
    const fs::path khx = dir.path() / "circuit.khx";
    ASSERT_TRUE(doc.DoSave(CString(khx.string()), TRUE));
    const std::vector<char> file = Bytes(khx);
    ASSERT_GT(file.size(), 12u);
    std::int64_t at = 0;
    std::memcpy(&at, file.data() + 4, sizeof at);
    ASSERT_GT(at, 12);
    ASSERT_LT(at, static_cast<std::int64_t>(file.size()));

    // The object there is the one the build made.
    CKTco read;
    std::string path = khx.string();
    ASSERT_NE(read.ReadCOF(path.data()), 0);
    EXPECT_EQ(Saved(read, dir.path() / "embedded.kho"), Saved(doc.GetKTco(), dir.path() / "built.kho"));
    const std::vector<char> alone = Bytes(dir.path() / "built.kho");
    ASSERT_EQ(static_cast<std::size_t>(at) + alone.size(), file.size());
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), file.begin() + at));

    // The circuit reads back with the object behind it.
    CKTDoc reopened;
    EXPECT_TRUE(reopened.OnOpenDocument(CString(khx.string())));
    EXPECT_EQ(reopened.GetPageCount(), 1);
}

// ---------------------------------------------------------------- the view's side

class RunView : public RecordingView {
public:
    using RecordingView::RecordingView;
    void ShowCodeDialog(const CString& text) override { code.emplace_back(text.GetString()); }
    void SetToolTipText(const CString& text) override { tips.emplace_back(text.GetString()); }
    CRect GetVisibleArea() const override { return visible; }
    void RedrawComponent(CODComponent* c) override { redrawn.push_back(c); }
    void InvalidateComponents(const std::vector<CODComponent*>& c) override { invalidated = c; }
    std::vector<std::string> code, tips;
    CRect visible{0, 0, 2000, 2000};
    std::vector<CODComponent*> redrawn, invalidated;
};

// The editor's controller with a port under the mouse.
class HoverController : public CObject, public IKTRunTimeController {
public:
    CODPortComponent* GetRunTimePort() const override { return port; }
    CODPortComponent* port = nullptr;
};

CODPortComponent* PortOf(KTSymbol* s, const char* name) {
    for (int i = 0; i < s->GetPortCount(); ++i)
        if (s->GetPort(i)->GetName() == name) return s->GetPort(i);
    return nullptr;
}

TEST_F(EndToEnd, GeneratedCodeGoesToTheViewsDialog) {
    RunView view(doc);
    doc.OnCommand(32878);  // no sheet: nothing
    EXPECT_TRUE(view.code.empty());
    BuildCircuit();
    doc.SetDeviceWord(0x10001);
    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    ASSERT_TRUE(doc.OnCommand(32878));
    ASSERT_EQ(view.code.size(), 1u);
    CString again;
    doc.GetCompiler().Generate(0, 0x10001, doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                               doc.ConfigWords().data(), &again);
    EXPECT_EQ(view.code[0], again.GetString());
    // A circuit that does not compile shows nothing.
    SmartPtr<CODLinkComponent> loose(new CODLinkComponent);
    doc.GetPage(0)->model->AppendChild(loose.get());
    doc.GenerateCode();
    EXPECT_EQ(view.code.size(), 1u);
}

TEST_F(EndToEnd, RunTimeRefreshOfValueDisplaysAndThePortUnderTheMouse) {
    RunView view(doc);
    Circuit c = BuildCircuit();
    doc.SetDeviceWord(0x10001);
    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    doc.OnCommand(32838);
    ASSERT_EQ(doc.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    const_cast<vld::sim::Component&>(OnDevice(dsp, c.chain.gain)).params[0] = FloatBits(-0.5f);

    // Neither forced nor marked for display: the displays are not read.
    doc.SetDisplayMark(0);
    doc.RefreshRunTimeDisplays(0, nullptr);
    EXPECT_NE(Text(c.display, "NAME_TXT"), "-0.5");
    EXPECT_THAT(view.log, Contains("GrowCanvasToFit 0"));

    doc.SetDisplayMark(2);
    doc.RefreshRunTimeDisplays(0, nullptr);
    EXPECT_EQ(Text(c.display, "NAME_TXT"), "-0.5");
    EXPECT_THAT(view.redrawn, ElementsAre(c.display));

    // A display the window shows only in part is painted later, one wholly outside not at all.
    const CRect bounds = c.display->GetBounds();
    view.redrawn.clear();
    view.visible = CRect(0, 0, bounds.left + 4, 2000);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_TRUE(view.redrawn.empty());
    EXPECT_THAT(view.invalidated, ElementsAre(c.display));
    view.invalidated.clear();
    view.visible = CRect(0, 0, 10, 10);
    doc.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_TRUE(view.redrawn.empty());
    EXPECT_TRUE(view.invalidated.empty());

    // The port under the mouse: nothing the first time, its value from then on.
    HoverController hover;
    hover.port = PortOf(c.chain.gain, "OUT1");
    ASSERT_NE(hover.port, nullptr);
    doc.RefreshRunTimeDisplays(0, &hover);
    doc.RefreshRunTimeDisplays(0, &hover);
    EXPECT_THAT(view.tips, ElementsAre("", " -0.5 "));
    // Halted, the tooltip rests unless the refresh is forced.
    doc.HaltCircuit();
    doc.RefreshRunTimeDisplays(0, &hover);
    EXPECT_EQ(view.tips.size(), 2u);
    doc.RefreshRunTimeDisplays(1, &hover);
    EXPECT_EQ(view.tips.size(), 3u);
    // The pointer off every port: the tip is emptied, not left with the last port's value.
    hover.port = nullptr;
    doc.RefreshRunTimeDisplays(1, &hover);
    EXPECT_THAT(view.tips, ElementsAre("", " -0.5 ", " -0.5 ", ""));
}

// "Build Control Object" tells of the generated object once its file is written: not when the
// file cannot be written, nor when the dialog is cancelled. "Compile Diagram" fills the
// document's own object, and tells of it then.
TEST_F(EndToEnd, TheObjectIsAnnouncedWhereItIsWritten) {
    BuildCircuit();
    const std::string succeeded = "Generate 'KHO' succeeded";
    const fs::path unwritable = dir.path() / "missing" / "x.kho";
    struct Case {
        const char* name;
        std::optional<CString> answer;
        bool announced;
    } cases[] = {
        {"written", CString((dir.path() / "x.kho").string()), true},
        {"not written", CString(unwritable.string()), false},
        {"cancelled", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.answer = c.answer;
        frame.output.lines.clear();
        ASSERT_TRUE(doc.OnCommand(kBuildObject));
        const auto& lines = frame.output.lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), succeeded), c.announced ? 1 : 0);
        if (c.announced) { EXPECT_EQ(lines.back(), succeeded); }
    }
    frame.output.lines.clear();
    ASSERT_TRUE(doc.OnCommand(32839));
    EXPECT_EQ(frame.output.lines.back(), succeeded);
}

TEST_F(EndToEnd, BuildControlObjectCancelledOrForAMacroDesign) {
    BuildCircuit();
    frame.answer.reset();
    doc.BuildControlObject();
    ASSERT_EQ(frame.offered.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A macro design builds no object of its own: the compile is the build.
    CKTDoc macro;
    macro.AddPage();
    macro.SetStateBits(CKTDoc::kMacroDesign);
    EXPECT_TRUE(macro.CompileAndBuild());
    EXPECT_EQ(frame.offered.size(), 1u);
}

// ---------------------------------------------------------------- the counter

// The counter's table as both circuits below hold it: three columns of one value, the first
// selected, fed to the gain's first parameter.
constexpr int kParTable = 0x1A4;
constexpr float kCounterValues[] = {0.5f, 1.5f, 2.5f}, kCounterColumns[] = {10.0f, 20.0f, 30.0f};

// The first symbol of the component on the document's first sheet.
KTSymbol* SymbolOf(CKTDoc& d, int code) {
    CKTModel& sheet = *d.GetPage(0)->model;
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i)); s && (s->GetCode() & 0xFFF) == code) return s;
    return nullptr;
}

// A circuit saved before the counter showed its value: its counter has no value label and no
// parameter. It opens, builds the very object a counter of today's symbol builds, and its
// table still reaches the device.
TEST_F(EndToEnd, ACircuitSavedWithAnUnlabelledCounterBuildsTheSameObject) {
    const fs::path data = vld::testing::treePath("VLD_CIRCUIT_DATA");
    // Today's symbol, in the same circuit.
    const Chain c = Sheet(0x10001, 0);
    c.source->SetParameter(1, 0.75f);
    KTSymbol* counter = builder.Place(*doc.GetPage(0)->model, kParTable, 20, 120);
    ASSERT_NE(counter, nullptr);
    counter->SetLabelText("Level", TRUE);
    counter->m_nTableKind = 1;
    counter->m_nColumns = 3;
    for (std::size_t k = 0; k < 3; ++k) {
        counter->m_data[k] = kCounterValues[k];
        counter->m_colValues[k] = kCounterColumns[k];
    }
    ASSERT_NE(builder.Link(*doc.GetPage(0)->model, counter, "OUT1", c.gain, "PAR1"), nullptr);
    counter->UpdateLabels(studio.GetCmpSpec(kParTable));
    EXPECT_EQ(counter->GetParCount(), 1);
    EXPECT_EQ(Text(counter, "PAR1TXT"), "= 10");
    doc.SelectPage(0);
    doc.SetDeviceWord(0x10001);
    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    ASSERT_TRUE(doc.CompileAndBuild()) << ::testing::PrintToString(frame.output.lines);
    const std::vector<char> built = Saved(doc.GetKTco(), dir.path() / "labelled.kho");

    CKTDoc stored;
    frame.active = &stored;
    ASSERT_TRUE(stored.OnOpenDocument(CString((data / "counter_unlabelled.ktx").string())));
    KTSymbol* old = SymbolOf(stored, kParTable);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetLabel(), "Level");
    EXPECT_EQ(old->GetParCount(), 0);
    EXPECT_EQ(old->FindParameterLabel("PAR", 1), nullptr);
    // Its buttons and output sit where today's symbol has them.
    const auto offset = [](KTSymbol* s, const char* port) {
        CODComponent* body = s->FindChildByName("BoundBox");
        CODPortComponent* p = PortOf(s, port);
        EXPECT_TRUE(body && p) << port;
        return body && p ? p->GetLocation() - body->GetBounds().TopLeft() : CSize(-999, -999);
    };
    for (const char* port : {"DEC_HIT", "INC_HIT", "OUT1"}) EXPECT_EQ(offset(old, port), offset(counter, port)) << port;
    EXPECT_EQ(old->m_nTableKind, 1);
    EXPECT_EQ(old->m_nColumns, 3);
    EXPECT_EQ(old->m_nCurColumn, 1);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(old->m_data[k], kCounterValues[k]) << k;
        EXPECT_EQ(old->m_colValues[k], kCounterColumns[k]) << k;
    }
    ASSERT_EQ(stored.ConnectDevice(), 0x10001);
    ASSERT_TRUE(stored.CompileAndBuild()) << ::testing::PrintToString(frame.output.lines);
    EXPECT_EQ(Saved(stored.GetKTco(), dir.path() / "unlabelled.kho"), built);
    // And the object the build made of it before the counter had its value.
    EXPECT_EQ(Bytes(data / "counter_unlabelled.kho"), built);

    // Loaded and run, its table sends the selected column; a step sends the next.
    KTSymbol* gain = SymbolOf(stored, kGain);
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(stored.LoadChain()) << ::testing::PrintToString(frame.output.lines);
    ASSERT_EQ(stored.RunCircuit(), CKTDoc::kRunning);
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    EXPECT_EQ(OnDevice(dsp, gain).params[8], FloatBits(0.5f));
    old->IncrementControlValue();
    EXPECT_EQ(stored.UploadDataTables("Level"), 1);
    EXPECT_EQ(OnDevice(dsp, gain).params[8], FloatBits(1.5f));
    stored.HaltCircuit();
    frame.active = &doc;
}

}  // namespace

// A compiled circuit on the simulated rack: saving its object, loading and starting the chain,
// running only what was loaded, sending tables, saving tag data, the run-time displays and the
// value behind a port.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "KTco.h"
#include "compiler_support.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/diagram/text.h"
#include "vld/msgbox.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"
#include "vld/usb.h"

namespace compiler_test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vld::circuit::testing::RecordingMainFrame;

constexpr int kDevice = 0x10001;  // the built-in rack's single-processor device
constexpr int kUsb = CKTDoc::kInterfaceUSB;
const std::string kLoading = "---------      Loading Circuit     --------";
const std::string kStarting = "---------      Starting Circuit     --------";
const std::string kSimulated =
    "The device is on a simulated rack: it keeps the chain and the values written to it, but does not compute the "
    "circuit.";

char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float Float(uint32_t w) { return std::bit_cast<float>(w); }
vld::sim::Simulator& Sim() { return vld::sim::instance(); }
vld::sim::Processor& Dsp() { return Sim().device(1, 0)->dsps.at(0); }

std::vector<float> ReadFloats(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> out;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
    return out;
}

// A circuit document on the built-in rack's single-processor device, compiled from symbols of
// the staged component set, and its object built.
class RunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { studio = new StagedStudio; }
    static void TearDownTestSuite() {
        delete studio;
        studio = nullptr;
    }
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        ::setenv("VLD_HKLM_FILE", (fs::path(stage ? stage : ".") / "etc" / "HKLM.reg").c_str(), 1);
        Sim().configure(vld::sim::defaultConfig());
        studio->family = 0;
        KTSetStudio(studio);
        doc.AddPage();
        doc.SetDeviceWord(kDevice);
        doc.SetPathName(CString((dir.path() / "circuit.khx").string()));
    }
    void TearDown() override {
        Sim().clearFaults();
        Sim().configure(vld::sim::defaultConfig());
        KTSetStudio(nullptr);
    }

    CCircuitCompiler& Compiler() { return doc.GetCompiler(); }
    CKTco& Object() { return doc.GetKTco(); }
    const std::vector<std::string>& Lines() const { return frame.output.lines; }

    KTSymbol* At(const char* type, int column, int row = 0) {
        const int code = studio->codes.at(type);
        auto* s = new KTSymbol;
        EXPECT_TRUE(s->BuildFromSpec(studio->symbols / (studio->tokens.at(code) + ".sym"), code, studio->GetCmpSpec(code)));
        const CRect b = s->GetBounds();
        s->Translate(40 + column * 300 - b.left, 40 + row * 300 - b.top);
        doc.GetPageModel(0)->AppendChild(s);
        return s;
    }
    static CODPortComponent* Port(CODSymbolComponent* s, const char* name) {
        for (int i = 0; i < s->GetPortCount(); ++i)
            if (s->GetPort(i)->GetName() == name) return s->GetPort(i);
        ADD_FAILURE() << "no port " << name;
        return nullptr;
    }
    void Link(CODSymbolComponent* a, const char* from, CODSymbolComponent* b, const char* to) {
        auto* l = new CODLinkComponent;
        l->CreateBetweenPorts(Port(a, from), Port(b, to));
        l->SetProperty(CODLineProperties(OD_PROP_LINE));
        doc.GetPageModel(0)->AppendChild(l);
    }

    // Compiles the document and fills its object through the build.
    void Build() {
        ASSERT_EQ(Compiler().Compile(doc), 1) << ::testing::PrintToString(Lines());
        ASSERT_EQ(Compiler().Generate(1, 0, doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                                      doc.ConfigWords().data(), nullptr),
                  1)
            << ::testing::PrintToString(Lines());
        ASSERT_TRUE(Compiler().BuildControlObjects()) << ::testing::PrintToString(Lines());
    }

    // Builds and loads, with the document connected first.
    void Load() {
        Build();
        ASSERT_EQ(doc.ConnectDevice(), kDevice);
        ASSERT_TRUE(Compiler().LoadCircuit(kUsb, kDevice)) << ::testing::PrintToString(Lines());
    }

    // The lines written since the compile's own.
    std::vector<std::string> After(const std::string& first) const {
        auto it = std::find(Lines().begin(), Lines().end(), first);
        if (it != Lines().begin()) --it;  // the empty line before the frame
        return std::vector<std::string>(it, Lines().end());
    }

    static inline StagedStudio* studio = nullptr;
    vld::testing::TempDir dir{"compiler-run"};
    vld::time::NoWaitSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};
    RecordingMainFrame frame;
    CKTDoc doc;
};

// ================================ loading, running, halting ================================

TEST_F(RunTest, LoadOnAnUnconnectedObjectSucceedsThroughTheRetryAndRunsTheChain) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    KTSymbol* s = At("Sink", 2);
    c->SetParameter(1, 0.75f);
    g->SetParameter(1, 2.0f);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", s, "INP1");
    Build();
    ASSERT_EQ(doc.GetConnectedDevice(), 0);

    ASSERT_TRUE(Compiler().LoadCircuit(kUsb, kDevice));
    EXPECT_THAT(After(kLoading), ElementsAre("", kLoading, "Done", "", kStarting, "Done", kSimulated));
    EXPECT_TRUE(doc.GetState() & CKTDoc::kLoaded);
    ASSERT_EQ(Dsp().chain.size(), 3u);
    EXPECT_EQ(Dsp().chain[0].params[8], Bits(0.75f));
    EXPECT_EQ(Dsp().chain[1].params[8], Bits(2.0f));
    EXPECT_EQ(Compiler().GetRunTarget()->GetTargetDev(), kDevice);

    EXPECT_TRUE(Compiler().RunCircuit());
    EXPECT_TRUE(Dsp().running);
    EXPECT_TRUE(Compiler().HaltCircuit());
    EXPECT_FALSE(Dsp().running);
}

struct FailureCase {
    const char* name;
    bool connectFirst;
    vld::sim::Fault fault;
    std::string failure;
    std::vector<std::string> before;  // the lines between the frame and the failure
    bool errorText;                   // the object has a reason to add
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The line on the simulated rack is there only when the device is one: a driver of another
// kind (here one that passes every call on to the racks) loads without it.
TEST_F(RunTest, TheBuildPaneSaysWhenTheDeviceIsOnASimulatedRack) {
    struct OtherDriver : vld::usb::Driver {
        vld::usb::Handle open(std::string_view path, int* error) override {
            return vld::usb::simulatedDriver().open(path, error);
        }
        void close(vld::usb::Handle h) override { vld::usb::simulatedDriver().close(h); }
        bool control(vld::usb::Handle h, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* moved) override {
            return vld::usb::simulatedDriver().control(h, code, in, inSize, out, outSize, moved);
        }
        bool answersWithinWrite() const override { return true; }
    } other;
    At("Const", 0);
    Build();
    for (const bool simulated : {true, false}) {
        SCOPED_TRACE(simulated);
        vld::usb::setDriver(simulated ? nullptr : &other);
        frame.output.lines.clear();
        const bool loaded = Compiler().LoadCircuit(kUsb, kDevice);
        vld::usb::setDriver(nullptr);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(After(kLoading).back(), simulated ? kSimulated : "Done");
    }
}

class RunFailure : public RunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailure, EndsWithTheCompilersLineAndTheObjectsErrorText) {
    const FailureCase& k = GetParam();
    At("Const", 0);
    Build();
    if (k.connectFirst) {
        ASSERT_EQ(doc.ConnectDevice(), kDevice);
    }
    doc.SetStateBits(CKTDoc::kLoaded);
    frame.output.lines.clear();
    frame.output.shownPage = -1;
    Sim().clearTranscript();
    Sim().addFault(k.fault);
    EXPECT_FALSE(Compiler().LoadCircuit(kUsb, kDevice));
    Sim().clearFaults();

    std::vector<std::string> expected = {"", kLoading};
    expected.insert(expected.end(), k.before.begin(), k.before.end());
    expected.push_back(k.failure);
    ASSERT_EQ(Object().HasError() && *Object().GetError(), k.errorText);
    if (k.errorText) expected.push_back(Object().GetError());
    EXPECT_THAT(Lines(), ElementsAreArray(expected));
    EXPECT_EQ(frame.output.shownPage, 0);
    EXPECT_FALSE(doc.GetState() & CKTDoc::kLoaded);
    EXPECT_FALSE(Compiler().RunCircuit());
    EXPECT_FALSE(Dsp().running);
}

INSTANTIATE_TEST_SUITE_P(
    Injected, RunFailure,
    ::testing::Values(
        // Clearing the chain fails on the first build and on the retry.
        FailureCase{"chain", false, {vld::sim::FaultKind::ErrorReply, 1, -1, 1, 100}, "Failed to load the circuit into device", {}, true},
        // The chain's own object connects and the chain is built, then the rack stops answering
        // the start's connection.
        FailureCase{"start", true, {vld::sim::FaultKind::ControlFail, -1, -1, 2, 100}, "Failed to start the circuit",
                    {"Done", "", kStarting}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A start-up script that the user stops, or that fails, ends the load: the object is on the
// document's device, so nothing is built again and the script does not start over. The window
// that shows script runs counts them and passes on the user's Stop.
TEST_F(RunTest, AStoppedOrFailedStartUpScriptRunsOnce) {
    struct Runs : vld::ui::ScriptRunView {
        int begun = 0;
        void begin(const std::string&) override { ++begun; }
        bool carryOn() override { return false; }  // the user's Stop, at the first look
        void end() override {}
    } runs;
    const struct {
        const char* what;
        std::string script;
        std::string reason;
    } rows[] = {
        {"stopped", "Sub Main\n  Do\n  Loop\nEnd Sub\n", "Code execution has been interrupted"},
        {"failing", "Sub Main\n  Err.Raise 5\nEnd Sub\n", "Invalid procedure call or argument"},
    };
    At("Const", 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Build();
        ASSERT_EQ(doc.ConnectDevice(), kDevice);
        std::string script = row.script;
        KTmactag* init = Object().NewMacTag(C("InitScript"), 901, "");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->SetScript(script.data(), int(script.size())));
        frame.output.lines.clear();
        runs.begun = 0;
        vld::ui::setScriptRunView(&runs);
        const bool loaded = Compiler().LoadCircuit(kUsb, kDevice);
        vld::ui::setScriptRunView(nullptr);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(runs.begun, 1);
        ASSERT_THAT(Lines(), Contains("Failed to load the circuit into device"));
        EXPECT_THAT(Lines().back(), ::testing::HasSubstr("Macro tag:  InitScript"));
        EXPECT_THAT(Lines().back(), ::testing::HasSubstr(row.reason));
        EXPECT_FALSE(doc.GetState() & CKTDoc::kLoaded);
    }
}

// Running sends this circuit's tables into the chain and starts it; neither happens to a chain
// the circuit was not loaded into, whether the state comes from the document or, without one,
// from the compiler's own load.
TEST_F(RunTest, RunRequiresTheLoadedStateOnEveryPath) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    Link(c, "OUT1", g, "INP1");
    KTSymbol* table = At("ParTable", 1, 1);
    table->m_nTableKind = 1;  // a scalar: a table left "Disabled" drives nothing
    table->m_nColumns = 2;
    table->m_nRows = 1;
    table->m_data[0] = 0.5f;
    table->m_data[1] = 3.0f;
    table->m_nCurColumn = 2;
    Link(table, "OUT1", g, "PAR1");
    Load();
    const uint32_t built = Dsp().chain[1].params[8];

    doc.ClearStateBits(CKTDoc::kLoaded);
    EXPECT_FALSE(Compiler().RunCircuit());
    EXPECT_THAT(Lines(), Contains("The circuit is not loaded into the device"));
    EXPECT_FALSE(Dsp().running);
    EXPECT_EQ(Dsp().chain[1].params[8], built);

    doc.SetStateBits(CKTDoc::kLoaded);
    EXPECT_TRUE(Compiler().RunCircuit());
    EXPECT_TRUE(Dsp().running);
    EXPECT_EQ(Dsp().chain[1].params[8], Bits(3.0f));  // the table's current column

    // Without a document: the object alone, loaded or not by this compiler.
    CCircuitCompiler bare;
    bare.SetRunTarget(&Object());
    ASSERT_TRUE(Compiler().HaltCircuit());
    EXPECT_FALSE(bare.RunCircuit());
    EXPECT_FALSE(Dsp().running);
    ASSERT_TRUE(bare.LoadCircuit(kUsb, kDevice));
    EXPECT_TRUE(bare.RunCircuit());
    EXPECT_TRUE(Dsp().running);
}

TEST_F(RunTest, SendDataTablesByNameSelectsEachTablesCurrentColumn) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g1 = At("Gain", 1);
    KTSymbol* g2 = At("Gain", 2);
    Link(c, "OUT1", g1, "INP1");
    Link(g1, "OUT1", g2, "INP1");
    KTSymbol* t1 = At("ParTable", 1, 1);
    KTSymbol* t2 = At("ParTable", 2, 1);
    for (KTSymbol* t : {t1, t2}) {
        t->m_nTableKind = 1;
        t->m_nColumns = 3;
        t->m_nRows = 1;
        for (int k = 0; k < 3; ++k) t->m_data[static_cast<std::size_t>(k)] = (t == t1 ? 10.0f : 20.0f) + float(k);
    }
    t1->SetLabelText("Levels", TRUE);
    t2->SetLabelText("Shapes", TRUE);
    Link(t1, "OUT1", g1, "PAR1");
    Link(t2, "OUT1", g2, "PAR1");
    Load();

    struct Case {
        const char* name;
        int column1, column2;
        float gain1, gain2;
    } cases[] = {{"Levels", 2, 3, 11.0f, 20.0f}, {"Shapes", 1, 3, 11.0f, 22.0f}, {"*", 3, 1, 12.0f, 20.0f},
                 {"Nothing", 1, 1, 12.0f, 20.0f}};
    // Loading sent each table's first column.
    EXPECT_EQ(Dsp().chain[1].params[8], Bits(10.0f));
    EXPECT_EQ(Dsp().chain[2].params[8], Bits(20.0f));
    for (const Case& k : cases) {
        t1->m_nCurColumn = k.column1;
        t2->m_nCurColumn = k.column2;
        EXPECT_EQ(Compiler().SendDataTables(kDevice, k.name), 1);
        EXPECT_EQ(Dsp().chain[1].params[8], Bits(k.gain1)) << k.name;
        EXPECT_EQ(Dsp().chain[2].params[8], Bits(k.gain2)) << k.name;
    }
}

// A table edited while the circuit runs: each send takes what its symbol holds then. A table
// given other rows or columns has no room on the device before the next build: it is not sent,
// and told; back at the built shape it is sent again.
TEST_F(RunTest, ADataTableEditedWhileRunningSendsItsNewValuesOrWaitsForTheBuild) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    Link(c, "OUT1", g, "INP1");
    KTSymbol* t = At("ParTable", 1, 1);
    t->m_nTableKind = 1;
    t->m_nColumns = 3;
    t->m_nRows = 1;
    for (int k = 0; k < 3; ++k) t->m_data[static_cast<std::size_t>(k)] = 10.0f + float(k);
    t->SetLabelText("Levels", TRUE);
    Link(t, "OUT1", g, "PAR1");
    Load();
    ASSERT_EQ(Dsp().chain[1].params[8], Bits(10.0f));

    struct Step {
        const char* what;
        std::function<void(KTSymbol&)> edit;
        int result;
        float held;
    } steps[] = {
        {"a value of the selected column", [](KTSymbol& s) { s.m_data[0] = 7.5f; }, 1, 7.5f},
        {"another column", [](KTSymbol& s) { s.m_nCurColumn = 3; }, 1, 12.0f},
        {"two rows", [](KTSymbol& s) { s.m_nRows = 2; }, CCircuitCompiler::kTableNeedsBuild, 12.0f},
        {"another kind", [](KTSymbol& s) {
             s.m_nRows = 1;
             s.m_nTableKind = 6;
         },
         CCircuitCompiler::kTableNeedsBuild, 12.0f},
        {"the built shape, a new value", [](KTSymbol& s) {
             s.m_nTableKind = 1;
             s.m_data[2] = -4.0f;
         }, 1, -4.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        frame.output.lines.clear();
        step.edit(*t);
        EXPECT_EQ(Compiler().SendDataTables(kDevice, "Levels"), step.result);
        EXPECT_EQ(Dsp().chain[1].params[8], Bits(step.held));
        const bool told = std::any_of(Lines().begin(), Lines().end(), [](const std::string& l) {
            return l.find("The data table Levels has other rows or columns than when the circuit was built") !=
                   std::string::npos;
        });
        EXPECT_EQ(told, step.result != 1) << ::testing::PrintToString(Lines());
    }
}

// Running loads the source files into their targets; by name, only the named one is loaded.
TEST_F(RunTest, SourceFilesLoadIntoTheirTargets) {
    const fs::path wave = dir.path() / "taps.f32";
    {
        const float taps[4] = {0.5f, -1.0f, 2.0f, 0.25f};
        std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(taps), sizeof taps);
    }
    KTSymbol* c = At("Const", 0);
    KTSymbol* fir = At("FIRFilter", 1);
    fir->SetParameter(1, 4.0f);
    Link(c, "OUT1", fir, "INP1");
    KTSymbol* file = At("SrcFile", 1, 1);
    file->SetLabelText("Taps", TRUE);
    file->SetStringParameter(1, CString(wave.string()));
    file->SetParameter(2, 4.0f);
    file->SetParameter(3, 0.0f);
    Link(file, "OUT1", fir, "PAR2");
    Load();
    KTtag* taps = Object().NewTag(C("TapsRead"), 1);
    taps->m_target.Add(fir->GetAddress(), 9, 'P');
    const auto read = [&] {
        std::vector<float> v(4);
        EXPECT_EQ(Object().ReadTag(C("TapsRead"), v.data(), 0, 4), 1);
        return v;
    };
    const std::vector<float> loaded = {0.5f, -1.0f, 2.0f, 0.25f};
    ASSERT_EQ(read(), loaded);  // the build of the chain loaded them first

    struct Case {
        const char* name;
        bool loads;
    } cases[] = {{"Other", false}, {"Taps", true}, {"*", true}};
    for (const Case& k : cases) {
        std::vector<float> zero(4, 0.0f);
        ASSERT_EQ(Object().WriteTag(C("TapsRead"), zero.data(), 0, 4), 1);
        EXPECT_EQ(Compiler().LoadSourceFiles(kDevice, k.name), 1);
        EXPECT_EQ(read(), k.loads ? loaded : zero) << k.name;
    }
    std::vector<float> zero(4, 0.0f);
    ASSERT_EQ(Object().WriteTag(C("TapsRead"), zero.data(), 0, 4), 1);
    EXPECT_TRUE(Compiler().RunCircuit());
    EXPECT_EQ(read(), loaded);
}

// ================================ the object file ================================

TEST_F(RunTest, SaveObjectWritesOrAppendsAndRefusesWhatItCannotCreate) {
    At("Const", 0);
    Build();
    // Paths of 259 characters and longer are the system's to refuse: a name longer than a
    // folder entry can hold is.
    fs::path deep = dir.path();
    while (deep.string().size() < 230) deep /= "d";
    fs::create_directories(deep);
    const std::string base = (deep / "").string();
    const std::string at259 = base + std::string(259 - base.size() - 4, 'x') + ".kho";
    const std::string at260 = base + std::string(260 - base.size() - 4, 'y') + ".kho";
    const std::string overlong = base + std::string(300, 'z') + ".kho";
    ASSERT_EQ(at259.size(), 259u);
    {
        std::ofstream khx(dir.path() / "doc.khx", std::ios::binary);
        khx << std::string(64, '\0');
    }
    {
        std::ofstream full(dir.path() / "full.khx", std::ios::binary);
        full << std::string(64, '\0');
    }
    // A failure is told with the system's reason; a file-size limit stands for a full disk.
    const std::string noFolder = "The file could not be created: No such file or directory.";
    struct Case {
        std::string path;
        bool append;
        bool ok;
        std::string why;
        rlim_t limit = RLIM_INFINITY;
    } cases[] = {{(dir.path() / "x.kho").string(), false, true, ""},
                 {(dir.path() / "doc.khx").string(), true, true, ""},
                 {at259, false, true, ""},
                 {at260, false, true, ""},
                 {overlong, false, false, "The file could not be replaced: File name too long."},
                 {(dir.path() / "missing" / "x.kho").string(), false, false, noFolder},
                 {(dir.path() / "absent.khx").string(), true, false,
                  "The file could not be opened: No such file or directory."},
                 {(dir.path() / "full.khx").string(), true, false, "The file could not be written: File too large.", 100},
                 {(dir.path() / "big.kho").string(), false, false, "The file could not be written: File too large.", 100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        frame.output.lines.clear();
        std::error_code ec;  // a name too long to look up is not there either
        const bool existed = fs::exists(k.path, ec);
        {
            std::optional<vld::testing::FileSizeLimit> limit;
            if (k.limit != RLIM_INFINITY) limit.emplace(k.limit);
            EXPECT_EQ(Compiler().SaveObject(CString(k.path), k.append), k.ok) << k.path;
        }
        if (!k.ok) {
            EXPECT_THAT(Lines(), ElementsAre("Trouble creating file: " + k.path, k.why));
            if (existed)
                EXPECT_EQ(fs::file_size(k.path), 64u) << "the document keeps its bytes";
            else
                EXPECT_FALSE(fs::exists(k.path, ec));
            continue;
        }
        EXPECT_THAT(Lines(), ::testing::IsEmpty());
        CKTco back;
        ASSERT_EQ(back.ReadCOF(C(k.path)), 1) << k.path;
        EXPECT_EQ(back.GetNumOf(C("Component")), 1);
        EXPECT_STREQ(back.GetNameOf(C("Component"), 0), Object().GetNameOf(C("Component"), 0));
    }
    // Nothing cut down to 259 characters was written either.
    EXPECT_FALSE(fs::exists(overlong.substr(0, 259)));
}

// ================================ tag data to files ================================

class TagDataTest : public RunTest {
protected:
    static constexpr int kWords = 64;
    // A buffer of 64 words holding 0, 1, 2, ... and tag-file writers on its output.
    void SetUp() override {
        RunTest::SetUp();
        KTSymbol* c = At("Const", 0);
        buffer = At("BlockBuf", 1);
        Link(c, "OUT1", buffer, "INP1");
        buffer->SetParameter(1, float(kWords));
    }
    KTSymbol* Writer(const char* label, const std::string& file, int count, int start, int append) {
        KTSymbol* w = At("TagFile", 2, int(writers.size()));
        w->SetLabelText(label, TRUE);
        w->SetStringParameter(1, CString(file));
        w->SetParameter(2, float(count));
        w->SetParameter(3, float(start));
        w->SetParameter(4, float(append));
        Link(buffer, "OUT1", w, "INP1");
        writers.push_back(w);
        return w;
    }
    void Fill() {
        Load();
        std::vector<float> values(kWords);
        for (int i = 0; i < kWords; ++i) values[static_cast<std::size_t>(i)] = float(i);
        ASSERT_EQ(Object().WriteTag(C(Compiler().Probes().at(0)->name.str()), values.data(), 0, kWords), 1);
        frame.output.lines.clear();
    }
    static std::vector<float> Range(int from, int count) {
        std::vector<float> out;
        for (int i = 0; i < count; ++i) out.push_back(float(from + i));
        return out;
    }
    KTSymbol* buffer = nullptr;
    std::vector<KTSymbol*> writers;
};

TEST_F(TagDataTest, CountsStartsAndModes) {
    struct Case {
        const char* name;
        int count, start, append;
        std::vector<float> before;  // the file's contents beforehand; none: no file
        int result;
        std::vector<float> after;
    } cases[] = {
        {"whole tag less the start", 0, 2, 0, {}, 1, Range(2, 62)},
        {"count and start", 5, 1, 0, {}, 1, Range(1, 5)},
        {"replaces", 3, 0, 0, {9.0f, 9.0f, 9.0f, 9.0f}, 1, Range(0, 3)},
        {"appends", 3, 60, 1, {-1.0f, -2.0f}, 1, {-1.0f, -2.0f, 60.0f, 61.0f, 62.0f}},
        {"start at the size", 0, 64, 0, {}, 0, {}},
        {"past the end", 10, 60, 0, {}, 0, {}},
        {"negative start", 4, -1, 0, {}, 0, {}},
    };
    int n = 0;
    for (const Case& k : cases) Writer(k.name, "tags" + std::to_string(n++) + ".f32", k.count, k.start, k.append);
    Fill();
    n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path file = dir.path() / ("tags" + std::to_string(n++) + ".f32");
        if (!k.before.empty()) {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(k.before.data()), std::streamsize(k.before.size() * sizeof(float)));
        }
        EXPECT_EQ(Compiler().SaveTagData(kDevice, k.name), k.result);
        if (k.after.empty()) {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_THAT(Lines(), Contains(std::string("Failed to read the tag data of: ") + k.name));
        } else {
            EXPECT_EQ(ReadFloats(file), k.after);
        }
    }
}

// A file that cannot be created is reported and makes the answer 0, after the others are
// written; relative names belong to the document's folder.
TEST_F(TagDataTest, UnwritableFilesAreReportedAfterTheOthers) {
    const std::string missing = (dir.path() / "missing" / "a.f32").string();
    Writer("first", missing, 2, 0, 0);
    Writer("second", "b.f32", 2, 4, 0);
    const fs::path cwd = fs::current_path();
    Fill();
    EXPECT_EQ(Compiler().SaveTagData(kDevice, "*"), 0);
    EXPECT_THAT(Lines(), ElementsAre("Trouble creating file: " + missing,
                                     "The file could not be created: No such file or directory."));
    EXPECT_EQ(ReadFloats(dir.path() / "b.f32"), Range(4, 2));
    EXPECT_FALSE(fs::exists(cwd / "b.f32"));
    EXPECT_EQ(Compiler().SaveTagData(kDevice, "second"), 1);
}

// ================================ run-time displays ================================

TEST_F(RunTest, ValueDisplaysShowTheDeviceValue) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    KTSymbol* display = At("ValueDisplay", 2);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", display, "INP1");
    KTSymbol* plot = At("Plot", 1, 1);
    KTSymbol* b = At("BlockBuf", 2, 1);
    b->SetParameter(1, 16.0f);
    Link(g, "OUT1", b, "INP1");
    Link(b, "OUT1", plot, "INP1");
    plot->SetParameter(1, 1.0f);
    Load();
    auto text = [&] { return static_cast<CODTextComponent*>(display->FindChildByName("NAME_TXT"))->GetText().str(); };

    for (float v : {1.25f, -3e-7f, 1e10f}) {
        Dsp().chain[1].params[0] = Bits(v);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%g", double(v));
        std::vector<KTSymbol*> redraw;
        // Values only: the plot is not read.
        EXPECT_EQ(Compiler().RefreshDisplays(kDevice, 0, redraw, true), 0);
        EXPECT_THAT(redraw, ElementsAre(display));
        EXPECT_EQ(text(), expected);
    }
    // Another sheet's displays are not touched.
    std::vector<KTSymbol*> redraw;
    Compiler().RefreshDisplays(kDevice, 1, redraw, false);
    EXPECT_THAT(redraw, ::testing::IsEmpty());
    EXPECT_EQ(Compiler().DisplayTurn(), 0);
}

// A value display whose own read the device refuses has no value: it shows none, the build
// output tells it once for the run of failed reads, and the next good read shows the device's
// value again. The value behind a port says the same.
TEST_F(RunTest, AFailedReadOfAValueDisplayIsNoValueAndIsToldOnce) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    KTSymbol* display = At("ValueDisplay", 2);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", display, "INP1");
    display->SetLabelText("Level", TRUE);
    Load();
    auto text = [&] { return static_cast<CODTextComponent*>(display->FindChildByName("NAME_TXT"))->GetText().str(); };
    auto told = [&] {
        return std::count_if(Lines().begin(), Lines().end(),
                             [](const std::string& line) { return line == "Failed to read the value of: Level"; });
    };
    CString probe;
    Compiler().ProbePortValue(probe, Port(g, "OUT1"));  // the first hover makes its tag

    struct Tick {
        const char* what;
        bool refused;
        float value;
        const char* shown;
        long told;  // failed reads told so far
        const char* probed;
    } ticks[] = {
        {"good", false, 1.25f, "1.25", 0, " 1.25 "},
        {"refused", true, 1.25f, "----", 1, " ---- "},
        {"refused again", true, 1.25f, "----", 1, " ---- "},
        {"a zero the device holds", false, 0.0f, "0", 1, " 0 "},
        {"refused after a good read", true, 0.0f, "----", 2, " ---- "},
        {"good again", false, -2.5f, "-2.5", 2, " -2.5 "},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.what);
        Dsp().chain[1].params[0] = Bits(t.value);
        if (t.refused) {
            vld::sim::Fault f;
            f.kind = vld::sim::FaultKind::ErrorReply;
            f.times = 1000;
            f.code = 0x100D;
            Sim().addFault(f);
        }
        std::vector<KTSymbol*> redraw;
        Compiler().RefreshDisplays(kDevice, 0, redraw, true);
        CString probed;
        Compiler().ProbePortValue(probed, Port(g, "OUT1"));
        Sim().clearFaults();
        EXPECT_THAT(redraw, ElementsAre(display));
        EXPECT_EQ(text(), t.shown);
        EXPECT_EQ(probed.str(), t.probed);
        EXPECT_EQ(told(), t.told) << ::testing::PrintToString(Lines());
    }
    // The reason follows the line that names the display.
    const auto at = std::find(Lines().begin(), Lines().end(), "Failed to read the value of: Level");
    ASSERT_NE(at, Lines().end());
    ASSERT_NE(at + 1, Lines().end());
    EXPECT_NE(at[1].find("Call:  KTXgetCmpPar"), std::string::npos) << at[1];
}

TEST(TurnTable, WeightsShareTheTurnsEvenly) {
    struct Case {
        std::vector<int> weights;
        std::size_t length;
        std::vector<int> table;  // empty: only the counts are checked
    } cases[] = {
        {{1, 3}, 10, {0, 1, -1, 1, -1, -1, -1, 1, -1, -1}},
        {{1}, 10, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {{5, 5, 2}, 12, {}},
        {std::vector<int>(50, 10), 400, {}},  // 500 turns wanted: the table fills up at 400
    };
    for (const Case& k : cases) {
        const std::vector<int> t = CCircuitCompiler::BuildTurnTable(k.weights);
        ASSERT_EQ(t.size(), k.length);
        if (!k.table.empty()) {
            EXPECT_EQ(t, k.table);
        }
        std::size_t taken = 0;
        for (std::size_t j = 0; j < k.weights.size(); ++j) {
            const auto n = static_cast<std::size_t>(std::count(t.begin(), t.end(), int(j)));
            const bool room = taken + std::size_t(k.weights[j]) <= k.length;
            taken += n;
            if (room) {
                EXPECT_EQ(n, std::size_t(k.weights[j])) << j;
            }
        }
        EXPECT_EQ(taken, std::min<std::size_t>(k.length, std::size_t(std::accumulate(k.weights.begin(), k.weights.end(), 0))));
    }
}

class PlotTest : public RunTest {
protected:
    static constexpr int kWords = 12000;
    void SetUp() override {
        RunTest::SetUp();
        KTSymbol* c = At("Const", 0);
        KTSymbol* b = At("BlockBuf", 1);
        b->SetParameter(1, float(kWords));
        Link(c, "OUT1", b, "INP1");
        for (int i = 0; i < 2; ++i) {
            plots.push_back(At("Plot", 2 + i, 0));
            Link(b, "OUT1", plots.back(), "INP1");
        }
    }
    // Loads with the buffer's words set to words.
    void LoadWith(const std::vector<uint32_t>& words) {
        Load();
        std::vector<float> raw(kWords);
        for (std::size_t i = 0; i < words.size() && i < raw.size(); ++i) raw[i] = Float(words[i]);
        ASSERT_EQ(Object().WriteTag(C(Compiler().Probes().at(0)->name.str()), raw.data(), 0, kWords), 1);
    }
    void Shape(KTSymbol* plot, int weight, int format, int channels, float count, float start) {
        plot->SetParameter(1, float(weight));
        plot->SetParameter(3, float(format));
        plot->SetParameter(4, float(channels));
        plot->m_colValues[1] = count;
        plot->m_colValues[2] = start;
    }
    std::vector<KTSymbol*> plots;
};

// Weights 1 and 3: over ten ticks the second plot is read three times, the first once.
TEST_F(PlotTest, OnePlotPerTickByWeight) {
    Shape(plots[0], 1, 0, 1, 4, 0);
    Shape(plots[1], 3, 0, 1, 4, 0);
    LoadWith({});
    std::map<KTSymbol*, int> refreshed;
    for (int tick = 0; tick < 10; ++tick) {
        std::vector<KTSymbol*> redraw;
        Compiler().RefreshDisplays(kDevice, 0, redraw, false);
        EXPECT_LE(redraw.size(), 1u);
        for (KTSymbol* s : redraw) ++refreshed[s];
    }
    EXPECT_EQ(refreshed[plots[0]], 1);
    EXPECT_EQ(refreshed[plots[1]], 3);
    EXPECT_EQ(Compiler().DisplayTurn(), 10);
}

TEST_F(PlotTest, FormatsChannelsAndBounds) {
    // Word i holds the bytes 4i+1, 4i+2, 4i+3 and -(i+1) as 8-bit values, low byte first.
    std::vector<uint32_t> words(kWords);
    for (uint32_t i = 0; i < kWords; ++i)
        words[i] = ((4 * i + 1) & 0xFF) | ((4 * i + 2) & 0xFF) << 8 | ((4 * i + 3) & 0xFF) << 16 | ((0u - (i + 1)) & 0xFF) << 24;
    words[0] = Bits(1.5f);
    words[1] = Bits(-2.25f);
    words[2] = 0xFFFFFFFE;  // -2
    words[3] = 0x80000000;  // the smallest 32-bit integer
    const auto i8 = [&](std::size_t k) { return float(int8_t(words[k / 4] >> (8 * (k % 4)))); };
    const auto i16 = [&](std::size_t k) { return float(int16_t(words[k / 2] >> (16 * (k % 2)))); };

    struct Case {
        const char* name;
        int format, channels;
        float count, start;
        std::vector<float> head;  // the first samples stored
        std::size_t stored;       // how many samples were stored; 0: none, and no redraw
    } cases[] = {
        {"float", 0, 1, 2, 0, {1.5f, -2.25f}, 2},
        {"int32", 1, 1, 2, 2, {-2.0f, -2147483648.0f}, 2},
        {"int16 from word 4", 2, 1, 3, 8, {i16(8), i16(9), i16(10)}, 3},
        {"int8 from word 5", 3, 1, 5, 20, {i8(20), i8(21), i8(22), i8(23), i8(24)}, 5},
        {"two channels", 0, 2, 1, 0, {1.5f, -2.25f}, 2},
        {"channels below one count as one", 0, -3, 2, 0, {1.5f, -2.25f}, 2},
        {"count above the limit", 0, 1, 50000, 0, {1.5f}, 10000},
        {"channels times count above the limit", 3, 7, 9000, 0, {i8(0), i8(1)}, 10000},
        {"negative start reads nothing", 0, 1, 4, -1, {}, 0},
        {"no samples", 0, 1, 0, 0, {}, 0},
    };
    Shape(plots[0], 1, 0, 1, 1, 0);
    LoadWith(words);
    KTSymbol* plot = plots[1];
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Shape(plot, 10, k.format, k.channels, k.count, k.start);
        std::fill(plot->m_data.begin(), plot->m_data.end(), 7.0f);
        // The second plot holds every turn but the first.
        std::vector<KTSymbol*> redraw;
        do {
            redraw.clear();
            Compiler().RefreshDisplays(kDevice, 0, redraw, false);
        } while (!redraw.empty() && redraw[0] == plots[0]);
        if (k.stored == 0) {
            EXPECT_THAT(redraw, ::testing::IsEmpty());
            EXPECT_EQ(std::count(plot->m_data.begin(), plot->m_data.end(), 7.0f), std::ptrdiff_t(plot->m_data.size()));
            continue;
        }
        EXPECT_THAT(redraw, ElementsAre(plot));
        EXPECT_EQ(std::vector<float>(plot->m_data.begin(), plot->m_data.begin() + std::ptrdiff_t(k.head.size())), k.head);
        EXPECT_NE(plot->m_data[k.stored - 1], 7.0f);
        EXPECT_EQ(plot->m_data[k.stored], 7.0f);
    }
}

// A plot whose data array is smaller than what it asks for gets only what fits.
TEST_F(PlotTest, SamplesAreBoundedByTheDataArray) {
    Shape(plots[0], 10, 0, 1, 5000, 0);
    plots[0]->m_data.assign(100, 7.0f);
    LoadWith({});
    std::vector<KTSymbol*> redraw;
    Compiler().RefreshDisplays(kDevice, 0, redraw, false);
    EXPECT_THAT(redraw, ElementsAre(plots[0]));
    EXPECT_EQ(plots[0]->m_data.size(), 100u);
    EXPECT_EQ(std::count(plots[0]->m_data.begin(), plots[0]->m_data.end(), 0.0f), 100);
}

// Two 10,000-point plots refreshed for as long as a user leaves them: each read keeps its
// words in the simulated rack's transcript, which stays within its bound in bytes.
TEST_F(PlotTest, ALongRefreshOfLargePlotsLeavesTheRacksTranscriptBounded) {
    constexpr int kPoints = 10000;
    Shape(plots[0], 1, 0, 1, float(kPoints), 0);
    Shape(plots[1], 1, 0, 1, float(kPoints), 0);
    LoadWith({});
    Sim().clearTranscript();
    const auto payload = [](const std::vector<vld::sim::Event>& events) {
        std::size_t bytes = 0;
        for (const vld::sim::Event& e : events)
            bytes += (e.wordsIn.size() + e.wordsOut.size()) * sizeof(std::uint32_t) + e.control.size();
        return bytes;
    };
    const int ticks = int(3 * vld::sim::Simulator::kTranscriptBytes / (kPoints * sizeof(std::uint32_t)));
    std::size_t most = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        std::vector<KTSymbol*> redraw;
        Compiler().RefreshDisplays(kDevice, 0, redraw, false);
        if (tick % 64 == 63) most = std::max(most, payload(Sim().transcript()));
    }
    EXPECT_LE(most, vld::sim::Simulator::kTranscriptBytes);
    EXPECT_GT(most, vld::sim::Simulator::kTranscriptBytes / 4)
        << "the refresh made too little traffic to show it";
}

// A sheet with a value display, a plot over a 1000-word buffer and a data table counter, refreshed
// tick by tick as the plot's window is zoomed and panned past the buffer's end: the display
// shows what the device holds on every tick, the plot the part its buffer holds, and each press
// of the counter reaches the device.
TEST_F(RunTest, APlotPastItsBufferDisturbsNoOtherDisplayOrCounter) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    KTSymbol* display = At("ValueDisplay", 2);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", display, "INP1");
    KTSymbol* b = At("BlockBuf", 2, 1);
    b->SetParameter(1, 1000.0f);
    KTSymbol* plot = At("Plot", 3, 1);
    Link(g, "OUT1", b, "INP1");
    Link(b, "OUT1", plot, "INP1");
    plot->SetParameter(1, 10.0f);
    KTSymbol* counter = At("ParTable", 1, 2);
    counter->m_nTableKind = 1;
    counter->m_nColumns = 8;
    counter->m_nRows = 1;
    for (int k = 0; k < 8; ++k) counter->m_data[static_cast<std::size_t>(k)] = 10.0f * float(k + 1);
    counter->SetLabelText("Level", TRUE);
    Link(counter, "OUT1", g, "PAR1");
    Load();
    std::vector<float> words(1000);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = float(i) + 0.5f;
    const std::string buffer = Compiler().Probes().back()->name.str();
    ASSERT_EQ(Object().WriteTag(C(buffer), words.data(), 0, 1000), 1) << buffer;
    Dsp().chain[1].params[0] = Bits(1.25f);
    auto text = [&] { return static_cast<CODTextComponent*>(display->FindChildByName("NAME_TXT"))->GetText().str(); };

    struct Window {
        const char* what;
        float points, start;
        int held;  // the samples the plot shows; -1 all
    } windows[] = {
        {"x2 four times: 1600 points", 1600, 0, 1000},
        {"panned to the buffer's end", 100, 950, 50},
        {"panned past the buffer", 100, 1900, 0},
        {"back to the start", 100, 0, -1},
    };
    int column = 1;
    for (const Window& w : windows) {
        SCOPED_TRACE(w.what);
        plot->m_colValues[1] = w.points;
        plot->m_colValues[2] = w.start;
        std::fill(plot->m_data.begin(), plot->m_data.end(), -7.0f);
        for (int tick = 0; tick < 20; ++tick) {
            std::vector<KTSymbol*> redraw;
            Compiler().RefreshDisplays(kDevice, 0, redraw, false);
            ASSERT_EQ(text(), "1.25") << "tick " << tick;
        }
        EXPECT_EQ(plot->m_plotHeld, w.held);
        EXPECT_EQ(plot->m_plotBufferWords, 1000);
        const std::size_t shown = w.held < 0 ? std::size_t(w.points) : std::size_t(w.held);
        for (std::size_t i = 0; i < shown; ++i)
            ASSERT_EQ(plot->m_data[i], words[std::size_t(w.start) + i]) << i;
        // The counter's "+": the next column reaches the device.
        counter->m_nCurColumn = ++column;
        EXPECT_EQ(Compiler().SendDataTables(kDevice, "Level"), 1) << ::testing::PrintToString(Lines());
        EXPECT_EQ(Dsp().chain[1].params[8], Bits(10.0f * float(column))) << column;
    }
}

// The refresh of a running sheet for as long as a user leaves it: what the simulated rack keeps
// of the bus traffic stops growing at its limit.
TEST_F(RunTest, ALongRefreshLeavesTheRacksTranscriptBounded) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    KTSymbol* display = At("ValueDisplay", 2);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", display, "INP1");
    KTSymbol* b = At("BlockBuf", 2, 1);
    KTSymbol* plot = At("Plot", 3, 1);
    Link(g, "OUT1", b, "INP1");
    Link(b, "OUT1", plot, "INP1");
    plot->SetParameter(1, 10.0f);
    Load();
    Sim().clearTranscript();
    std::size_t most = 0;
    std::vector<KTSymbol*> redraw;
    // About four bus events a tick: ten thousand ticks (under 17 minutes of refresh) pass the
    // limit.
    for (int tick = 0; tick < 10000; ++tick) {
        redraw.clear();
        Compiler().RefreshDisplays(kDevice, 0, redraw, false);
        if (tick % 2500 == 2499) most = std::max(most, Sim().transcript().size());
    }
    ASSERT_THAT(redraw, ::testing::Contains(display));
    EXPECT_LE(most, vld::sim::Simulator::kTranscriptLimit);
    EXPECT_GT(most, vld::sim::Simulator::kTranscriptLimit / 2) << "the refresh made too little traffic to show it";
}

// ================================ the value behind a port ================================

TEST_F(RunTest, ProbePortValueMakesATagOnTheFirstHoverAndReadsItAfterwards) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    Link(c, "OUT1", g, "INP1");
    Load();
    Dsp().chain[0].params[0] = Bits(0.5f);
    Dsp().chain[1].params[0] = Bits(2.5f);
    Dsp().chain[1].params[8] = Bits(-4.0f);

    struct Case {
        KTSymbol* owner;
        const char* port;
        const char* first;   // the tag made on the first hover
        const char* second;  // the text of the next one
    } cases[] = {{g, "OUT1", "rTvJaL77635", " 2.5 "}, {c, "OUT1", "rTvJaL77636", " 0.5 "}, {g, "PAR1", "rTvJaL77637", " -4 "}};
    for (const Case& k : cases) {
        CString text = "stale";
        EXPECT_EQ(Compiler().ProbePortValue(text, Port(k.owner, k.port)).str(), "");
        EXPECT_EQ(text.str(), "");
        ASSERT_GE(Compiler().GetRunTarget()->GetTagSize(C(k.first)), 1) << k.first;
    }
    for (const Case& k : cases) {
        CString text;
        EXPECT_EQ(Compiler().ProbePortValue(text, Port(k.owner, k.port)).str(), k.second);
    }
    // The build left the counter at the first helper number; no helper took it here.
    EXPECT_EQ(Compiler().ProbeCounter(), CCircuitCompiler::kFirstHelperTag + 3);

    // A compile while the chain runs keeps its probes: the hover reads the tag it made, and the
    // running object gains no other.
    char parTag[] = "ParTag";
    const int tags = Compiler().GetRunTarget()->GetNumOf(parTag);
    Build();
    CString text;
    EXPECT_EQ(Compiler().ProbePortValue(text, Port(g, "OUT1")).str(), " 2.5 ");
    EXPECT_EQ(Compiler().GetRunTarget()->GetNumOf(parTag), tags);
}

}  // namespace
}  // namespace compiler_test

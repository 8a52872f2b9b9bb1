// C source of a compiled circuit: the exact text of a small chain, the header's rate names,
// parameters at the positions the object uses, and a circuit with every kind of item written
// as C that a C compiler accepts against a header of the device client's names.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "compiler_support.h"
#include "vld/circuit/layoutreport.h"
#include "vld/circuit/testing/recording_sink.h"
#include "vld/msgbox.h"

namespace compiler_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kRate = 3;
constexpr int kSlices = 10;

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The expected sources' folder comes in through the environment: objects that name the source
// folder would differ between clones.
std::filesystem::path GoldenFolder() {
    const char* dir = std::getenv("VLD_CIRCUIT_GOLDEN");
    return dir ? dir : "";
}

class CSource : public CircuitTest {
protected:
    static void SetUpTestSuite() {
        CircuitTest::SetUpTestSuite();
        // A no-value parameter before two value parameters.
        studio->AddExtra(0x7E5, "Gain",
                         ">G 07E5 Packed Packed :test\nINP1 A In :x\nOUT1 A Out :x\nPAR1 D Mem :x\n"
                         "PAR2 A V (0 -10 10) :x\nPAR3 I N (0 0 9) :x\n^\n");
    }
    void SetUp() override {
        CircuitTest::SetUp();
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return vld::ui::IDOK;
        });
    }
    void TearDown() override {
        vld::ui::setMessageBoxPresenter({});
        CircuitTest::TearDown();
    }

    KTSymbol* Named(KTSymbol* s, const char* label) {
        s->SetLabelText(label, TRUE);
        return s;
    }
    // Compiles, then writes the C source.
    std::string Generate(int rate = kRate, int device = 0) {
        EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
        return Write(rate, device);
    }
    std::string Write(int rate = kRate, int device = 0) {
        CString text;
        const int config[25] = {};
        EXPECT_EQ(compiler.Generate(0, device, rate, kSlices, 0.0f, config, &text), 1) << ::testing::PrintToString(pane.lines);
        return text.str();
    }
    // The lines of a text split at CR LF.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
            out.push_back(text.substr(from, end - from));
        return out;
    }

    std::vector<std::string> boxes;
};

// ---- the text ----

TEST_F(CSource, ConstGainSinkMatchesTheGoldenFile) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = Named(At("Gain", 1), "Amp");
    KTSymbol* s = At("Sink", 2);
    c->SetParameter(1, 2.0f);
    g->SetParameter(1, 0.5f);
    g->SetTSlice(3);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", s, "INP1");
    const std::string text = Generate();
    EXPECT_EQ(text, Slurp(GoldenFolder() / "const_gain_sink.c"));
    EXPECT_THAT(pane.lines, Contains("---------      Generate Code Started     --------"));
    EXPECT_THAT(pane.lines, Not(Contains("Generate code finished")));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CSource, RateCodesAndDeviceInTheHeader) {
    Link(At("Const", 0), "OUT1", At("Sink", 1), "INP1");
    ASSERT_EQ(Compile(), 1);
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "KTX_SRATE_6K"},   {1, "KTX_SRATE_12K"}, {2, "KTX_SRATE_25K"}, {3, "KTX_SRATE_50K"},
        {4, "KTX_SRATE_100K"}, {5, "KTX_SRATE_200K"},
        // Codes without a name of their own.
        {-1, "-1"}, {-6, "-6"}, {6, "6"}};
    for (const auto& [rate, name] : cases) {
        SCOPED_TRACE(rate);
        const std::vector<std::string> lines = Lines(Write(rate, 0x20003));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[2], "   Parameters values used in TAvix:     dn = 131075 ");
        EXPECT_EQ(lines[3], "                                  SysSRATE = " + name + " ");
    }
}

struct ValueCase {
    float value;
    const char* text;
};

TEST_F(CSource, FloatParametersAreCFloatConstants) {
    KTSymbol* c = At("Const", 0);
    Link(c, "OUT1", At("Sink", 1), "INP1");
    ASSERT_EQ(Compile(), 1);
    // "%g"'s look as the system's files hold it (an exponent of three digits at least), with as
    // many digits (up to 9) as the value needs to read back to its bits.
    const std::vector<ValueCase> cases = {
        {2.0f, "fPar[0]=2.0f; "},
        {0.5f, "fPar[0]=0.5f; "},
        {-3.0f, "fPar[0]=-3.0f; "},
        {0.0f, "fPar[0]=0.0f; "},
        {-0.0f, "fPar[0]=-0.0f; "},
        {48828.125f, "fPar[0]=48828.125f; "},
        {1e6f, "fPar[0]=1e+006f; "},
        {1.5e-7f, "fPar[0]=1.5e-007f; "},
        {std::bit_cast<float>(0x4182FC32u), "fPar[0]=16.373142f; "},
        {1121.7087f, "fPar[0]=1121.7087f; "},
        {1234567.0f, "fPar[0]=1234567.0f; "},
        {16777216.0f, "fPar[0]=16777216.0f; "},
        {0.1f, "fPar[0]=0.1f; "},
        {1.0f / 3.0f, "fPar[0]=0.33333334f; "},
        {std::numeric_limits<float>::max(), "fPar[0]=3.4028235e+038f; "},
        {std::numeric_limits<float>::denorm_min(), "fPar[0]=1.4013e-045f; "},
        {-std::numeric_limits<float>::infinity(), "fPar[0]=(-1.0f/0.0f); "},
    };
    for (const ValueCase& v : cases) {
        SCOPED_TRACE(v.text);
        c->SetParameter(1, v.value);
        EXPECT_THAT(Lines(Write()), Contains("    " + std::string(v.text)));
    }
    // What is no number is no value for a device: refused, not written.
    c->SetParameter(1, std::numeric_limits<float>::quiet_NaN());
    CString refused;
    EXPECT_EQ(compiler.Generate(0, 0, kRate, kSlices, 0.0f, nullptr, &refused), 0);
    EXPECT_THAT(refused.str(), Not(HasSubstr("return getJ3err")));
    // Every float of a sweep across the exponents reads back from its text to the same bits.
    for (std::uint32_t bits = 0x00000001u; bits < 0x7F800000u; bits += 0x00F0F0F1u) {
        c->SetParameter(1, std::bit_cast<float>(bits));
        for (const std::string& line : Lines(Write())) {
            if (line.rfind("    fPar[0]=", 0) != 0) continue;
            const float back = std::strtof(line.c_str() + 12, nullptr);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back), bits) << line;
        }
    }
}

// Parameters go to the positions their words have in the object, and the call passes as many
// words as the object holds.
TEST_F(CSource, ParametersAtThePackedPositions) {
    KTSymbol* p = Named(At("Packed", 1), "P");
    p->SetParCount(3);
    p->SetParameter(2, 1.5f);
    p->SetParameter(3, 4.7f);
    Link(At("Const", 0), "OUT1", p, "INP1");
    Link(p, "OUT1", At("Sink", 2), "INP1");
    const std::vector<std::string> lines = Lines(Generate());
    EXPECT_THAT(lines, Contains("    /* Ncmp=1:2  [ P ] -->  Packed */"));
    EXPECT_THAT(lines, Contains("    fPar[0]=1.5f; iPar[1]=4; "));
    EXPECT_THAT(lines, Contains("    KTXaddCmpDSP(dn, 0, KTX_PACKED, iPar, 2, 0, 0);"));
}

// A component renamed through its property sheet is written by the kind its component table entry gives.
TEST_F(CSource, RenamedComponentsKeepTheirAssignments) {
    KTSymbol* g = Named(At("Gain", 1), "Amp");
    KTSymbol* mix = Named(At("MixN", 2), "Mix");
    g->SetParameter(1, 0.5f);
    Link(At("Const", 0), "OUT1", g, "INP1");
    Link(g, "OUT1", mix, "INP1");
    Link(mix, "OUT1", At("Sink", 3), "INP1");
    g->SetName("Renamed");
    mix->SetName("Renamed");
    const std::vector<std::string> lines = Lines(Generate());
    EXPECT_THAT(lines, Contains("    fPar[0]=0.5f; "));
    EXPECT_THAT(lines, Contains("    iPar[1]=DSP_1+" + std::to_string(g->GetAddress() & 0xFFF) + "; iPar[0]=1; "));
}

TEST_F(CSource, LinkBlocksAndAddressLists) {
    // Src feeds five parameters (packed), Amp's output fans out to a patch, MixN lists its
    // sources by address.
    KTSymbol* src = Named(At("Const", 0), "Src");
    KTSymbol* amp = Named(At("Gain", 1), "Amp");
    Link(src, "OUT1", amp, "INP1");
    for (int k = 0; k < 5; ++k) Link(src, "OUT1", Named(At("Const", k, 3), "Fed"), "PAR1");
    KTSymbol* mix = Named(At("MixN", 2), "Mix");
    Link(amp, "OUT1", mix, "INP1");
    Link(At("Const", 1, 1), "OUT1", mix, "INP2");
    Link(mix, "OUT1", At("Sink", 3), "INP1");
    // A parameter port as the source: a signal patch to an input, a patch feed to a parameter.
    KTSymbol* amp2 = Named(At("Gain", 3, 1), "Amp2");
    Link(amp, "OUT1", amp2, "INP1");
    KTSymbol* probe = Named(At("Sink", 4, 1), "Probe");
    Link(amp2, "PAR1", probe, "INP1");
    KTSymbol* fed = Named(At("Gain", 4, 2), "FedGain");
    Link(amp2, "PAR1", fed, "PAR1");
    Link(At("Const", 4, 0), "OUT1", fed, "INP1");
    const std::string text = Generate();
    const std::vector<std::string> lines = Lines(text);

    // The packed block: header entry, then (index << 4) | slot 8 for each fed component.
    EXPECT_THAT(text, HasSubstr("  -->  MultiFeed   */\r\n    iPar[0]=0x0000FFFF; iPar[1]="));
    EXPECT_THAT(text, HasSubstr("    KTXaddCmpDSP(dn, 0, KTX_MULTIFEED, iPar, 8, 0, 0);\r\n\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("KTX_PARFEED,")));
    // A signal patch names the source by address and its slot by name.
    const std::string amp2At = "DSP_1+" + std::to_string(amp2->GetAddress() & 0xFFF);
    EXPECT_THAT(text, HasSubstr("  -->  SigPatch  */\r\n    iPar[0]=" + amp2At +
                                "; iPar[1]=KTX_PAR1;  \r\n    KTXaddCmpDSP(dn, 0, KTX_SIGPATCH, iPar, 2, 0, 0);\r\n\r\n"));
    // A patch feed names both ends, each slot by name.
    EXPECT_THAT(text, HasSubstr("  -->  PatchFeed   */\r\n    iPar[0]=" + amp2At + "; iPar[1]=KTX_PAR1; iPar[2]=DSP_1+" +
                                std::to_string(fed->GetAddress() & 0xFFF) +
                                "; iPar[3]=KTX_PAR1; \r\n    KTXaddCmpDSP(dn, 0, KTX_PATCHFEED, iPar, 4, 0, 0);\r\n\r\n"));
    // MixN: each source's address from 1 on, the count last.
    CKTSymbolNode* node = compiler.NodeOf(mix);
    ASSERT_TRUE(node);
    std::string list;
    for (std::size_t k = 0; k < node->incoming.size(); ++k)
        list += "iPar[" + std::to_string(k + 1) + "]=DSP_1+" + std::to_string(node->incoming[k]->peer->symbol->GetAddress() & 0xFFF) + "; ";
    EXPECT_THAT(lines, Contains("    " + list + "iPar[0]=" + std::to_string(node->incoming.size()) + "; "));
    // Link blocks count per processor from 1.
    EXPECT_THAT(lines, Contains(StartsWith("    /* Ncmp=1:1  -->  ")));
}

// The same words as the object: every packed block of mode 1 appears in the text.
TEST_F(CSource, MultiFeedWordsMatchTheObject) {
    KTSymbol* src = Named(At("Const", 0, 1), "Src");
    for (int k = 0; k < 15; ++k) Link(src, "OUT1", Named(At("Const", 1 + k % 5, 2 + k / 5), "T"), "PAR1");
    const std::string text = Generate();
    vld::circuit::testing::RecordingControlSink sink;
    compiler.SetControlSink(&sink);
    ASSERT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 1);
    int blocks = 0;
    for (const auto* o : sink.Of("Cmp")) {
        if (o->name != "Link_MultiFeed") continue;
        ++blocks;
        char line[256];
        std::snprintf(line, sizeof line,
                      "    iPar[0]=0x%08X; iPar[1]=0x%08X; iPar[2]=0x%08X; iPar[3]=0x%08X; \r\n"
                      "    iPar[4]=0x%08X; iPar[5]=0x%08X; iPar[6]=0x%08X; iPar[7]=0x%08X;\r\n",
                      o->words[0], o->words[1], o->words[2], o->words[3], o->words[4], o->words[5], o->words[6], o->words[7]);
        EXPECT_THAT(text, HasSubstr(line));
    }
    EXPECT_EQ(blocks, 2);
}

struct LabelCase {
    const char* label;
    const char* comment;
};

TEST_F(CSource, LabelsCannotEndTheComment) {
    KTSymbol* c = At("Const", 0);
    Link(c, "OUT1", At("Sink", 1), "INP1");
    ASSERT_EQ(Compile(), 1);
    const std::vector<LabelCase> cases = {
        {"a*/b", "[ a* /b ]"},
        {"*/*/", "[ * / * / ]"},
        {"x/*y", "[ x/ *y ]"},
        {"tab\there\r\nnext", "[ tab here  next ]"},
        {"\x7F" "bell\x07", "[  bell  ]"},
        {"*", "[ * ]"},
        {"NoName", "[  ]"},
        {"caf\xE9", "[ caf\xE9 ]"},
    };
    for (const LabelCase& l : cases) {
        SCOPED_TRACE(l.label);
        c->SetLabelText(l.label, TRUE);
        EXPECT_THAT(Lines(Write()), Contains("    /* Ncmp=1:1  " + std::string(l.comment) + " -->  Const */"));
    }
}

// The report of the layout components stands before the function.
TEST_F(CSource, LayoutReportHeadsTheText) {
    Link(At("Const", 0), "OUT1", At("Sink", 1), "INP1");
    KTSymbol* rack = At("RackFrame", 2);
    rack->SetStringParameter(1, "R-9");
    compiler.SetComponentFolder(studio->symbols);
    Compile();
    ASSERT_EQ(compiler.LayoutComponents(), std::vector<KTSymbol*>{rack});
    CString text;
    compiler.WriteCSourceHead(text, 0, kRate, kSlices);
    EXPECT_THAT(text.str(), StartsWith("\r\n/******************** System Layout Component List ************************\r\n\r\n"
                                       "   Item_Name          Serial_Number   \r\n\r\n"
                                       "   RackFrame          R-9             \r\n\r\n"
                                       "**************************************************************************/ \r\n\r\n\r\n\r\n\r\n"
                                       "/**************************************************************************\r\n"));
    EXPECT_TRUE(boxes.empty());
    // Without a dependency file: the box, and the list all the same.
    compiler.SetComponentFolder(std::filesystem::path(::testing::TempDir()) / "no_such_folder");
    CString again;
    compiler.WriteCSourceHead(again, 0, kRate, kSlices);
    EXPECT_THAT(again.str(), HasSubstr("   RackFrame          R-9             \r\n"));
    EXPECT_EQ(boxes, std::vector<std::string>{KTLayoutReport::kReadFailed});
}

// ---- the text as C ----

// The first C compiler on the search path; empty when there is none.
std::string FindCCompiler() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    for (const char* name : {"cc", "gcc", "clang"}) {
        dirs.clear();
        dirs.seekg(0);
        while (std::getline(dirs, dir, ':'))
            if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0)
                return (std::filesystem::path(dir) / name).string();
    }
    return {};
}

constexpr const char* kClientHeader = R"(/* The device client's names as the generated function uses them. */
enum { KTX_SRATE_6K, KTX_SRATE_12K, KTX_SRATE_25K, KTX_SRATE_50K, KTX_SRATE_100K, KTX_SRATE_200K };
enum { KTX_OUTVAL, KTX_FUNCPTR, KTX_ANGLE, KTX_IANGLE, KTX_TSLICE, KTX_DMPTR, KTX_PMPTR, KTX_POUT,
       KTX_PAR1, KTX_PAR2, KTX_PAR3, KTX_PAR4, KTX_PAR5, KTX_PAR6, KTX_PAR7, KTX_PAR8 };
#define DSP_1 0x10000000
#define DSP_2 0x10010000
#define DSP_3 0x10020000
#define DSP_4 0x10030000
#define DSP_5 0x10040000
#define DSP_6 0x10050000
#define DSP_7 0x10060000
#define DSP_8 0x10070000
enum { KTX_SIGPATCH = 0x2C01002, KTX_PARFEED = 0x2C01001, KTX_PARFEEDMC = 0x2C01007,
       KTX_PATCHFEED = 0x4F01003, KTX_MULTIFEED = 0x8FF1006 };
enum { KTX_CONST = 0x010, KTX_GAIN = 0x011, KTX_SINK = 0x013, KTX_MIXN = 0x2015, KTX_PIPESOURCE = 0x014,
       KTX_PACKED = 0x7E5 };
int KTXgetSRATE(int dn);
int KTXsetSRATE(int dn, int rate);
int KTXclrchain(int dn, int timeSlices);
int KTXaddCmpDSP(int dn, int processor, int code, int *words, int count, int wordA, int wordB);
int getJ3err(char *text);
int KTXsetSFREQ(int dn, float frequency);
int KTXsetDevCfg(int dn, int reg, int value);
int KTXsetCmpPar(int dn, int component, int parameter, int *value);
int KTXwriteCmpDM(int dn, int count, int component, int offset, int *words);
int KTXwriteCmpPM(int dn, int count, int component, int offset, int *words);
)";

// Compiles the text as C, warnings as errors; the compiler's output when it fails.
std::string CompileAsC(const std::string& cc, const std::string& text) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("csource_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ktx.h", std::ios::binary) << kClientHeader;
    std::ofstream(dir / "chain.c", std::ios::binary) << "#include \"ktx.h\"\r\n" << text;
    const std::string command = "'" + cc +
                                "' -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only '" +
                                (dir / "chain.c").string() + "' > '" + (dir / "log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = status == 0 ? std::string() : Slurp(dir / "log") + "\n" + text;
    std::filesystem::remove_all(dir);
    return log;
}

TEST_F(CSource, TheMendedFormsCompileAsC) {
    const std::string cc = FindCCompiler();
    if (cc.empty()) GTEST_SKIP() << "no C compiler on the search path";

    KTSymbol* src = Named(At("Const", 0), "Src */ int broken; /*");
    src->SetParameter(1, 1e6f);
    KTSymbol* amp = Named(At("Gain", 1), "Amp\r\nnext line");
    Link(src, "OUT1", amp, "INP1");
    for (int k = 0; k < 15; ++k) Link(src, "OUT1", Named(At("Const", k % 5, 3 + k / 5), "Fed"), "PAR1");
    KTSymbol* mix = Named(At("MixN", 2), "Mix*");
    Link(amp, "OUT1", mix, "INP1");
    Link(At("Const", 1, 1), "OUT1", mix, "INP2");
    Link(At("PipeSource", 1, 2), "OUT1", mix, "INP3");
    Link(mix, "OUT1", At("Sink", 3), "INP1");
    KTSymbol* packed = Named(At("Packed", 3, 1), "/P");
    packed->SetParCount(3);
    Link(amp, "OUT1", packed, "INP1");
    KTSymbol* probe = At("Sink", 4, 1);
    Link(amp, "PAR1", probe, "INP1");
    KTSymbol* fed = At("Gain", 4, 2);
    Link(amp, "PAR1", fed, "PAR1");
    Link(At("Const", 4, 0), "OUT1", fed, "INP1");
    const std::string text = Generate(9, 2);
    ASSERT_THAT(text, HasSubstr("KTX_MULTIFEED"));
    ASSERT_THAT(text, HasSubstr("KTX_SIGPATCH"));
    ASSERT_THAT(text, HasSubstr("KTX_PATCHFEED"));
    ASSERT_THAT(text, HasSubstr("=DSP_1+"));

    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("csource_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ktx.h", std::ios::binary) << kClientHeader;
    std::ofstream(dir / "chain.c", std::ios::binary) << "#include \"ktx.h\"\r\n" << text;
    const std::string command = "'" + cc + "' -std=c99 -pedantic-errors -Wall -Werror -fsyntax-only '" +
                                (dir / "chain.c").string() + "' > '" + (dir / "log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << Slurp(dir / "log") << text;
    std::filesystem::remove_all(dir);
}

// The texts typed into the layout components stand inside the report's comment: none may end
// it, whichever field holds them.
TEST_F(CSource, LayoutTextsCompileAsC) {
    const std::string cc = FindCCompiler();
    if (cc.empty()) GTEST_SKIP() << "no C compiler on the search path";

    Link(At("Const", 0), "OUT1", At("Sink", 1), "INP1");
    KTSymbol* header = At("SysHeader", 2);
    header->SetStringParameter(1, "Lab */ int broken; /*");
    header->SetStringParameter(2, "Room\r\n*/ x");
    KTSymbol* device = At("DSPDevice", 3);
    device->SetStringParameter(2, "SN*/42");
    At("RackFrame", 4)->SetStringParameter(1, "R*/9");
    compiler.SetComponentFolder(studio->symbols);
    Compile();
    CString head;
    compiler.WriteCSourceHead(head, 0, kRate, kSlices);
    // The report alone, up to its closing line, as a file of its own.
    const std::string text = head.str(), end = "**************************************************************************/ \r\n";
    const std::size_t close = text.find(end);
    ASSERT_NE(close, std::string::npos) << text;
    const std::string report = text.substr(0, close + end.size());
    EXPECT_THAT(report, HasSubstr("   RackFrame          R* /9           \r\n"));
    EXPECT_THAT(report, HasSubstr("     Site                 Room  * / x     \r\n"));
    EXPECT_EQ(CompileAsC(cc, report + "typedef int LayoutReportClosed;\r\n"), "");
}

// What the object sets beside the chain: the stored frequency in place of the rate code, the
// configuration registers, the values the data tables send (a parameter its first value, a
// memory the column); what a function cannot carry is named in its head.
TEST_F(CSource, WhatTheObjectSetsBesideTheChainIsWrittenOrNamed) {
    KTSymbol* src = Named(At("Const", 0), "Src");
    KTSymbol* amp = Named(At("Gain", 1), "Amp");
    KTSymbol* mem = Named(At("Packed", 2), "Mem");
    KTSymbol* coefs = Named(At("Packed", 3), "Coefs");
    Link(src, "OUT1", amp, "INP1");
    Link(amp, "OUT1", mem, "INP1");
    Link(mem, "OUT1", coefs, "INP1");
    KTSymbol* level = Named(At("ParTable", 1, 1), "Level");
    level->m_nTableKind = 1;
    level->m_nColumns = 2;
    level->m_nRows = 1;
    level->m_data[0] = 0.1f;
    level->m_data[1] = 2.5f;
    level->m_nCurColumn = 2;
    Link(level, "OUT1", amp, "PAR1");
    KTSymbol* shape = Named(At("ParTable", 2, 1), "Shape");
    shape->m_nTableKind = 1;
    shape->m_nColumns = 1;
    shape->m_nRows = 3;
    shape->m_data[0] = 1.0f;
    shape->m_data[1] = -2.0f;
    Link(shape, "OUT1", mem, "PAR1");
    KTSymbol* file = Named(At("SrcFile", 3, 1), "Taps */");
    file->SetStringParameter(1, "coefs/fir.dat");
    Link(file, "OUT1", coefs, "PAR1");
    Link(Named(At("ParTag", 0, 1), "InitScript1"), "OUT1", src, "PAR1");
    ASSERT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);

    CString text;
    int config[25] = {};
    config[0] = static_cast<int>(0x80030005u);
    config[1] = 0x00040007;  // not marked: not set
    ASSERT_EQ(compiler.Generate(0, 0x30001, kRate, kSlices, 50000.0f, config, &text), 1)
        << ::testing::PrintToString(pane.lines);
    const std::vector<std::string> lines = Lines(text.str());
    for (const char* line : {
             "   The sample frequency is the circuit's own, 50000.0 Hz: SysSRATE is not used. ",
             "   Not built by this function; the compiled object loads them: ",
             "     source file \"coefs/fir.dat\" of component Taps * /, loaded when the circuit is loaded ",
             "     tag InitScript1, written when the circuit is loaded ",
             "    KTXsetSFREQ(dn, 50000.0f);",
             "    KTXsetDevCfg(dn, 3, 5);",
             "    /* Level */",
             "    fPar[0]=2.5f; KTXsetCmpPar(dn, DSP_1+2, KTX_PAR1, iPar);",
             "    /* Shape */",
             "        static int table1[3] = {1065353216, -1073741824, 0};",
             "        KTXwriteCmpDM(dn, 3, DSP_1+3, 0, table1);",
         })
        EXPECT_THAT(lines, Contains(line)) << text.str();
    EXPECT_THAT(text.str(), Not(HasSubstr("KTXsetSRATE")));
    EXPECT_THAT(text.str(), Not(HasSubstr("KTXsetDevCfg(dn, 4,")));

    const std::string cc = FindCCompiler();
    if (!cc.empty()) EXPECT_EQ(CompileAsC(cc, text.str()), "");
}

}  // namespace
}  // namespace compiler_test

// Emission of a compiled circuit: the exact calls into the device control object for small
// circuits, link blocks and multi-feed words, tags, tables, store descriptions and helper tags,
// refused components, and the filled object saved and read back.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "KTco.h"
#include "compiler_support.h"
#include "vld/circuit/testing/recording_sink.h"
#include "vld/diagram/text.h"

namespace compiler_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using vld::circuit::testing::FloatWord;
using vld::circuit::testing::Hex;
using vld::circuit::testing::RecordingControlSink;

// The rate and slice count that the tests hand to Generate; they come back as "SetSRate 3" and
// "SetTSlice 10" among the chain settings, and from GetSRate and GetTSlice of the real object.
constexpr int kRate = 3;
constexpr int kSlices = 10;

// Shared fixture: a test draws symbols with At and Link, compiles them, lets Generate fill the
// sink with components and link blocks, and then calls BuildControlObjects for tags, tables,
// stores and the like. Generate must come before BuildControlObjects, because targets name
// components by the addresses they have in the chain.
class Emission : public CircuitTest {
protected:
    static void SetUpTestSuite() {
        // This static function hides the one of the base, so the base set-up has to be called by
        // hand, and before the extra symbols are added to the studio.
        CircuitTest::SetUpTestSuite();
        // Components whose parameters are of the types the emission converts.
        studio->AddExtra(0x7E0, "Const", ">G 07E0 SConst SConst :test\nOUT1 A Out :x\nPAR1 S Value (0 -10 10) :x\n^\n");
        // The hexadecimal number in the text, not the first argument, is the code the device
        // object receives: 17E1 arrives as 6113 in NewCmp and as 0x17E1 in Set.
        studio->AddExtra(0x7E1, "Gain",
                         ">G 17E1 SGain SGain :test\nINP1 A In :x\nOUT1 A Out :x\nPAR1 S Gain (1 -10 10) :x\n^\n");
        studio->AddExtra(0x7E2, "Sink", ">G 27E2 ISink ISink :test\nINP1 A In :x\nPAR1 I Count (0 0 100) :x\n^\n");
        // PAR1 has a type that converts and PAR2 has type X, which does not, so one component
        // shows both outcomes.
        studio->AddExtra(0x7E3, "Const", ">P 07E3 Odd Odd :test\nOUT1 A Out :x\nPAR1 A V (0 -10 10) :x\nPAR2 X W (0 0 1) :x\n^\n");
        std::string wide = ">G 07E4 Wide Wide :test\nINP1 A In :x\nOUT1 A Out :x\n";
        // The port number is a single character counted on from '0', so past 9 it runs through the
        // ASCII characters that follow: 10 gives ':' and 17 gives 'A'. Seventeen A parameters make
        // one word more than a component holds.
        for (int n = 1; n <= 17; ++n) wide += "PAR" + std::string(1, static_cast<char>('0' + n)) + " A P (0 -10 10) :x\n";
        studio->AddExtra(0x7E4, "Gain", wide + "^\n");
    }

    // Sets the label, which becomes the name of the compiled object, and hands the symbol back so
    // that the call can stand inside Link or At expressions. SetName changes something else, as
    // RenamedComponentsKeepTheirWords shows.
    KTSymbol* Named(KTSymbol* s, const char* label) {
        s->SetLabelText(label, TRUE);
        return s;
    }

    // Compiles, then walks in mode 1 into the recording sink.
    int CompileAndGenerate() {
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void. After a failed compile the walk is therefore still tried, and the caller sees its
        // result as well.
        EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
        compiler.SetControlSink(&sink);
        // The other 22 entries are zero by the rules of aggregate initialisation; the first test
        // checks that all 25 reach the sink.
        const int config[25] = {7, 8, 9};
        return compiler.Generate(1, 0, kRate, kSlices, 0.0f, config, nullptr);
    }
    // The calls after the chain settings.
    std::vector<std::string> AfterSettings() const {
        // The settings are the six calls from ClearAll to SetDevCfgCode. The minimum keeps the
        // start within the list when fewer calls were recorded, which then gives an empty result.
        return std::vector<std::string>(sink.calls.begin() + std::min<std::size_t>(6, sink.calls.size()), sink.calls.end());
    }
    std::vector<const RecordingControlSink::Object*> Components(const std::string& name) const {
        std::vector<const RecordingControlSink::Object*> out;
        for (const auto* o : sink.Of("Cmp"))
            if (o->name == name) out.push_back(o);
        return out;
    }

    // Each test has its own fixture and so starts with an empty sink. The compiler keeps pointing
    // at this member, so a test that generates again can assign a new RecordingControlSink to it
    // without setting the sink again, which also clears refuse and failVerify.
    RecordingControlSink sink;
};

// ================================ the walk ================================

TEST_F(Emission, ConstGainSinkWithATagGivesExactlyTheseCalls) {
    KTSymbol* c = Named(At("SConst", 0), "Src");
    KTSymbol* g = Named(At("SGain", 1), "Amp");
    KTSymbol* s = Named(At("ISink", 2), "Out");
    s->SetParCount(1);
    c->SetParameter(1, 2.0f);
    g->SetParameter(1, 0.5f);
    s->SetParameter(1, 7.9f);
    // The time slice of the symbol ends up in the B field of its Set call, so only Amp has B=3
    // below.
    g->SetTSlice(3);
    KTSymbol* tag = Named(At("ParTag", 1, 1), "Gain");
    tag->SetParameter(1, -4.0f);
    // Numeric and string parameters are numbered apart: number 2 holds the upper limit 6 as a
    // number and the information text as a string, and neither overwrites the other.
    tag->SetParameter(2, 6.0f);
    tag->SetStringParameter(2, "the gain");
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", s, "INP1");
    Link(tag, "OUT1", g, "PAR1");

    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects());
    // The whole list must match, in this order. NewCmp shows the code in decimal and Set shows it
    // in hexadecimal, so 2016 is 0x7E0. In the AddTarget call, 0x10000002 is the address of Amp,
    // the second component of the chain, 8 stands for PAR1 and S is the type of that port.
    EXPECT_THAT(sink.calls,
                ElementsAre("ClearAll", "SetTSlice 10", "SetSRate 3", "SetSFreq 0", "SetDefDevice 0", "SetDevCfgCode 25",
                            "NewCmp Src 2016 -> #1", "Set #1 p0 0x7E0 [" + Hex(FloatWord(2.0f)) + "] A=0x0 B=0",
                            "NewCmp Amp 6113 -> #2", "Set #2 p0 0x17E1 [" + Hex(FloatWord(0.5f)) + "] A=0x0 B=3",
                            "NewCmp Out 10210 -> #3", "Set #3 p0 0x27E2 [0x7] A=0x0 B=0", "NewMacVars ",
                            "NewTag Gain 416 -> #4", "SetInfString #4 the gain", "SetLimits #4 -4 6",
                            "AddTarget #4 0x10000002 8 S"));
    EXPECT_THAT(sink.config, ElementsAreArray({7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The line before the last one, so exactly one more line follows the heading while the success
    // line is still missing.
    EXPECT_EQ(pane.lines[pane.lines.size() - 2], "---------      Generate 'KHO' Started     --------");
    // Success is announced by whoever writes the object, once it is written.
    EXPECT_THAT(pane.lines, Not(Contains("Generate 'KHO' succeeded")));
    compiler.ReportGenerated(1);
    EXPECT_EQ(pane.lines.back(), "Generate 'KHO' succeeded");
}

TEST_F(Emission, ModeZeroWalksWithoutTouchingTheObject) {
    KTSymbol* c = Named(At("Const", 0), "Src");
    Link(c, "OUT1", Named(At("Sink", 1), "Out"), "INP1");
    // Four feeds from one output are enough for a Link_MultiFeed block, so mode 0 also has to get
    // through the packing of feeds without a sink call.
    for (int k = 0; k < 4; ++k) Link(c, "OUT1", Named(At("Const", k, 1), "T"), "PAR1");
    ASSERT_EQ(Compile(), 1);
    compiler.SetControlSink(&sink);
    // Compile has already written to the pane; this is the index of the first line that the walk
    // adds.
    const std::size_t before = pane.lines.size();
    CString text;
    // The sink is set and usable here, so the empty call list below comes from the mode and not
    // from a missing target.
    EXPECT_EQ(compiler.Generate(0, 0xA0001, kRate, kSlices, 0.0f, nullptr, &text), 1);
    EXPECT_TRUE(sink.calls.empty());
    ASSERT_GE(pane.lines.size(), before + 2);
    EXPECT_EQ(pane.lines[before], "---------      Generate Code Started     --------");
    EXPECT_EQ(pane.lines[before + 1], "Generating 'C' code ...");
    EXPECT_THAT(pane.lines, Not(Contains("Generate code finished")));
    compiler.ReportGenerated(0);
    EXPECT_EQ(pane.lines.back(), "Generate code finished");
    // Without a sink, mode 1 has nowhere to go and says so.
    CCircuitCompiler bare;
    RecordingPane out;
    bare.SetOutputPane(&out);
    EXPECT_EQ(bare.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 0);
    EXPECT_THAT(out.lines, Contains("    Build failed"));
    EXPECT_FALSE(bare.BuildControlObjects());
}

TEST_F(Emission, ParameterWordsFollowThePortTypes) {
    // 'A' as a float word, 'X' is no type the device knows: reported, and the walk fails.
    KTSymbol* odd = Named(At("Odd", 0), "Odd");
    // Both parameters have to count, otherwise the walk would not come to the X port.
    odd->SetParCount(2);
    odd->SetParameter(1, -1.5f);
    KTSymbol* g = Named(At("Gain", 1), "G");
    Link(odd, "OUT1", g, "INP1");
    Link(g, "OUT1", At("Sink", 2), "INP1");
    ASSERT_EQ(Compile(), 1);
    compiler.SetControlSink(&sink);
    EXPECT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 0);
    EXPECT_THAT(pane.lines, Contains("Error: Illegal port specified in .CMP file. Contact VLD."));
    EXPECT_THAT(pane.lines, Contains("    Build failed"));
    EXPECT_THAT(pane.lines, Not(Contains("Generate 'KHO' succeeded")));
    ASSERT_EQ(Components("Odd").size(), 1u);
    // The component still reaches the sink, with the one word converted before the bad port. After
    // a failed Generate the object may thus be partly filled and must not be written; the return
    // value decides.
    EXPECT_EQ(Components("Odd")[0]->words, std::vector<int>{FloatWord(-1.5f)});
}

// Renaming a component through its property sheet changes the name property, not its kind.
TEST_F(Emission, RenamedComponentsKeepTheirWords) {
    KTSymbol* c = Named(At("Const", 0), "Src");
    KTSymbol* g = Named(At("Gain", 1), "Amp");
    KTSymbol* mix = Named(At("MixN", 2), "Mix");
    g->SetParameter(1, 0.25f);
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", mix, "INP1");
    Link(mix, "OUT1", At("Sink", 3), "INP1");
    // Done after labelling and linking. The objects are looked up below by their labels, Amp and
    // Mix, so this property must affect neither the object's name nor the way its words are made.
    g->SetName("Renamed");
    mix->SetName("Renamed");
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_EQ(Components("Amp").size(), 1u);
    EXPECT_EQ(Components("Amp")[0]->words, std::vector<int>{FloatWord(0.25f)});
    ASSERT_EQ(Components("Mix").size(), 1u);
    // The mixer's words come from its links rather than from parameter values: 1 for the single
    // linked input, followed by the address of the component that drives it.
    EXPECT_EQ(Components("Mix")[0]->words, (std::vector<int>{1, g->GetAddress()}));
}

TEST_F(Emission, AComponentWithMoreThanSixteenWordsFailsTheBuild) {
    KTSymbol* w = Named(At("Wide", 1), "Wide");
    w->SetParCount(17);
    for (int n = 1; n <= 17; ++n) w->SetParameter(n, static_cast<float>(n));
    Link(At("Const", 0), "OUT1", w, "INP1");
    Link(w, "OUT1", At("Sink", 2), "INP1");
    // Compile accepts the component. The words are counted in Generate, so a caller that stops
    // after Compile does not learn of this.
    ASSERT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    compiler.SetControlSink(&sink);
    EXPECT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 0);
    EXPECT_THAT(pane.lines, Contains("Error: Component Wide has 17 parameter words, more than the 16 a component can hold."));
    EXPECT_THAT(pane.lines, Contains("    Build failed"));
    EXPECT_THAT(pane.lines, Not(Contains("Generate 'KHO' succeeded")));
    EXPECT_EQ(w->m_highlight, KTLinkType::kError);
    ASSERT_FALSE(compiler.Problems().empty());
    // The problem is recorded together with the symbol it concerns, besides the pane line and the
    // highlight.
    EXPECT_EQ(compiler.Problems().back()->owner, w);
    // Mode 0 refuses it the same way.
    EXPECT_EQ(compiler.Generate(0, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 0);
}

// A parameter that holds no number (set by a macro variable or a design script, where no formula
// is evaluated) is refused in both modes, the component and the parameter named.
TEST_F(Emission, AParameterThatIsNotANumberFailsTheBuild) {
    struct Case {
        const char* type;
        const char* message;
    };
    // The parameter name in the message is the one in the PAR line of the symbol's specification,
    // such as Count for ISink, while N is the label. The cases cover a float word, an S parameter
    // and an integer, since each conversion must refuse the value.
    const Case cases[] = {
        {"Gain", "Error: Parameter 'Gain' of N is not a number."},
        {"SGain", "Error: Parameter 'Gain' of N is not a number."},
        {"ISink", "Error: Parameter 'Count' of N is not a number."},
    };
    for (const Case& c : cases) {
        // The compiler is emptied before the sheets are cleared, because its problems and probes
        // hold pointers to symbols. Tests that draw several circuits in a loop keep this order.
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        KTSymbol* n = Named(At(c.type, 1), "N");
        n->SetParameter(1, std::numeric_limits<float>::quiet_NaN());
        Link(At("Const", 0), "OUT1", n, "INP1");
        n->SetParCount(1);
        // ISink has no output to link, so it ends the chain itself.
        if (std::string(c.type) != "ISink") Link(n, "OUT1", At("Sink", 2), "INP1");
        ASSERT_EQ(Compile(), 1) << c.type << ::testing::PrintToString(pane.lines);
        compiler.SetControlSink(&sink);
        for (const int mode : {1, 0}) {
            // Emptied for each mode, so that a message found below was written by this run and not
            // by the one before.
            pane = RecordingPane{};
            CString text;
            EXPECT_EQ(compiler.Generate(mode, 0, kRate, kSlices, 0.0f, nullptr, &text), 0) << c.type << mode;
            EXPECT_THAT(pane.lines, Contains(c.message)) << c.type << mode;
        }
        EXPECT_EQ(n->m_highlight, KTLinkType::kError) << c.type;
    }
}

// A merge of more channels than a multi-channel signal holds fails the compile, naming it; the
// device would only refuse it at the load, naming neither it nor the limit.
TEST_F(Emission, AMergeOfMoreThan1024ChannelsFailsTheCompile) {
    // The total is traced through the merges: Full brings 4 x 256 = 1024 channels to INP1 of Wide
    // and the second MonoToMC counts for 4 on INP2, which makes 1028.
    const std::string message =
        "Error: Wide merges at least 1028 channels, more than the 1024 a multi-channel signal holds.";
    // The first round stops exactly at 1024 and must build; the second goes over the limit, so the
    // test holds the boundary from both sides.
    for (const bool extra : {false, true}) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        KTSymbol* mono = At("MonoToMC", 1);
        Link(At("Const", 0), "OUT1", mono, "INP1");
        // Four subsets of 256 channels: 1024, as many as a signal holds.
        KTSymbol* full = Named(At("MCMerge", 3), "Full");
        for (int k = 1; k <= 4; ++k) {
            KTSymbol* subset = At("MCSubset", 2, k);
            subset->SetParameter(1, 256.0f);
            Link(mono, "OUT1", subset, "INP1");
            Link(subset, "OUT1", full, ("INP" + std::to_string(k)).c_str());
        }
        KTSymbol* wide = Named(At("MCMerge", 4), "Wide");
        // Wide takes over the full 1024 channels through this one link, so the count has to follow
        // merges into merges and not stop at the direct inputs.
        Link(full, "OUT1", wide, "INP1");
        // And four more.
        if (extra) {
            KTSymbol* more = At("MonoToMC", 3, 2);
            Link(At("Const", 2, 5), "OUT1", more, "INP1");
            Link(more, "OUT1", wide, "INP2");
        }
        Link(wide, "OUT1", At("MCStats", 5), "INP1");
        // Compile reports failure as -1, whereas Generate returns 0 when it fails.
        EXPECT_EQ(Compile(), extra ? -1 : 1) << extra << ::testing::PrintToString(pane.lines);
        EXPECT_EQ(std::find(pane.lines.begin(), pane.lines.end(), message) != pane.lines.end(), extra)
            << ::testing::PrintToString(pane.lines);
        if (extra) EXPECT_EQ(wide->m_highlight, KTLinkType::kError);
    }
}

// Merges that each take the one before on all four inputs: counted once each, however many
// ways lead back to the first.
TEST_F(Emission, AChainOfMergesSharingTheirInputsIsCountedOnce) {
    KTSymbol* last = At("MonoToMC", 1);
    Link(At("Const", 0), "OUT1", last, "INP1");
    for (int k = 1; k <= 24; ++k) {
        // The column k % 6 and the row k / 6 together differ for each k, so no two merges are
        // drawn in the same place.
        KTSymbol* merge = Named(At("MCMerge", 2 + k % 6, k / 6), ("M" + std::to_string(k)).c_str());
        // With four links per stage there are 4 to the power of 24, about 2.8e14, paths from the
        // last merge to the first source. A count that followed each path anew would not finish in
        // any useful time, so a merge's result has to be kept once found.
        for (int in = 1; in <= 4; ++in) Link(last, "OUT1", merge, ("INP" + std::to_string(in)).c_str());
        last = merge;
    }
    EXPECT_EQ(Compile(), -1);
    // The first source counts for 4 channels and each merge multiplies by four: M1 has 16, M2 64,
    // M3 256, M4 1024 and M5 4096. M4 is just allowed, so M5 is the first one over the limit.
    EXPECT_THAT(pane.lines,
                Contains("Error: M5 merges at least 4096 channels, more than the 1024 a multi-channel "
                         "signal holds."));
}

TEST_F(Emission, AnObjectTheDeviceControlObjectRefusesEndsTheWalk) {
    Link(Named(At("Const", 0), "Refused"), "OUT1", At("Sink", 1), "INP1");
    ASSERT_EQ(Compile(), 1);
    // The sink refuses objects by name, which stands for a device object that cannot take the
    // component.
    sink.refuse.insert("Refused");
    compiler.SetControlSink(&sink);
    EXPECT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 0);
    EXPECT_THAT(Tail(), Contains("Cannot allocate components."));
    // Refused is the first component of the chain; no record for the Sink behind it shows that the
    // walk stopped there.
    EXPECT_EQ(sink.Of("Cmp").size(), 0u);
}

// A label longer than a compiled object's name fails the compile, naming the label and the
// limit, for every kind of symbol that becomes a named object; 31 characters still fit.
TEST_F(Emission, ALabelTooLongForAnObjectFailsTheCompile) {
    const std::string fits(31, 'x'), over = "a_label_of_thirty_two_characters";
    const std::string message =
        "Error: Label '" + over + "' is 32 bytes long, more than the 31 bytes a compiled object's name holds.";
    // One kind for each sort of named object: a component, a tag, a table, a source file and a
    // macro tag. A macro tag has no link, so its label must be checked although nothing in the
    // chain leads to it.
    for (const std::string kind : {"Const", "ParTag", "ParTable", "SrcFile", "MacTag"}) {
        for (const std::string& label : {fits, over}) {
            compiler.Destroy();
            doc.sheets.clear();
            doc.masks.clear();
            pane = RecordingPane{};
            KTSymbol* g = At("Gain", 1);
            Link(At("Const", 0), "OUT1", g, "INP1");
            Link(g, "OUT1", At("Sink", 2), "INP1");
            KTSymbol* named = Named(At(kind.c_str(), 1, 1), label.c_str());
            // A source file fills the memory of a WaveTable through PAR3, so it needs a small
            // chain of its own instead of the gain's parameter.
            if (kind == "SrcFile") {
                named->SetStringParameter(1, "wave.f32");
                KTSymbol* wave = At("WaveTable", 2, 2);
                Link(named, "OUT1", wave, "PAR3");
                Link(wave, "OUT1", At("Sink", 3, 2), "INP1");
            } else if (kind != "MacTag") {
                Link(named, "OUT1", g, "PAR1");
            }
            const bool fitting = label == fits;
            EXPECT_EQ(Compile(), fitting ? 1 : -1) << kind << label << ::testing::PrintToString(pane.lines);
            EXPECT_EQ(std::find(pane.lines.begin(), pane.lines.end(), message) != pane.lines.end(), !fitting)
                << kind << ::testing::PrintToString(pane.lines);
            if (!fitting) EXPECT_EQ(named->m_highlight, KTLinkType::kError) << kind;
        }
    }
}

// The compiled object finds its tables, source files and tags by name without regard to case:
// names it would take for one fail the compile, naming both components, as does a name the
// compiler gives objects of its own. Names equal to the letter, and names that differ in more
// than case, build as before.
TEST_F(Emission, NamesTheObjectWouldTakeForOneFailTheCompile) {
    // Builds the expected text with the symbol drawn first in front. The kinds are the readable
    // names of the symbols, such as 'Par Table', and not the type names given to At.
    const auto prefix = [](const std::string& a, const std::string& ka, const std::string& b, const std::string& kb) {
        return "Error: Component names '" + a + "' ('" + ka + "') and '" + b + "' ('" + kb +
               "') differ only in case: the compiled object takes them for one.";
    };
    // Two gains fed by constants; each case names what drives them.
    KTSymbol* gains[2] = {};
    // Fills gains with new symbols. It must run after the sheets are cleared and before a case's
    // build function, which reaches the gains through drive.
    const auto chain = [&] {
        for (int i = 0; i < 2; ++i) {
            gains[i] = Named(At("Gain", 1, i), i == 0 ? "G1" : "G2");
            Link(At("Const", 0, i), "OUT1", gains[i], "INP1");
            Link(gains[i], "OUT1", At("Sink", 2, i), "INP1");
        }
    };
    // Puts a tag or table on PAR1 of one of the two gains and returns it. The row depends on the
    // gain, so two drivers in one case do not overlap.
    const auto drive = [&](const char* type, const char* label, int gain) {
        KTSymbol* s = Named(At(type, 3, gain + 2), label);
        Link(s, "OUT1", gains[gain], "PAR1");
        return s;
    };
    const auto file = [&](const char* label, int row) {
        KTSymbol* f = Named(At("SrcFile", 0, row), label);
        f->SetStringParameter(1, "wave.f32");
        KTSymbol* wave = At("WaveTable", 1, row);
        Link(f, "OUT1", wave, "PAR3");
        Link(wave, "OUT1", At("Sink", 2, row), "INP1");
        return f;
    };
    struct Case {
        const char* what;
        // A function and not a ready symbol, because the table of cases is made once, before any
        // circuit exists, and each case draws only when its turn comes.
        std::function<KTSymbol*()> build;  // the symbol the error is told on
        std::string error;                 // empty: the circuit builds
    };
    // In the build functions the comma operator draws the left symbol first and returns the right
    // one, so the error is expected on the later of the two. The display's tag name is refused in
    // any case and even without a value display in the circuit, but only when a number follows the
    // common part.
    const Case cases[] = {
        {"tables", [&] { return drive("ParTable", "Levels", 0), drive("ParTable", "levels", 1); },
         prefix("Levels", "Par Table", "levels", "Par Table")},
        {"source files", [&] { return file("WaveS", 4), file("waveS", 5); },
         prefix("WaveS", "Src File", "waveS", "Src File")},
        {"tags", [&] { return drive("ParTag", "Gain", 0), drive("ParTag", "GAIN", 1); },
         prefix("Gain", "Par Tag", "GAIN", "Par Tag")},
        {"watch tag and tag", [&] { return drive("ParTag", "Out", 0), drive("WatchTag", "out", 1); },
         prefix("Out", "Par Tag", "out", "Watch Tag")},
        {"macro tag and tag", [&] { return Named(At("MacTag", 3, 4), "Level"), drive("ParTag", "level", 0); },
         prefix("Level", "Mac Tag", "level", "Par Tag")},
        {"a multi-channel hop's channel map",
         [&] {
             // A multi-channel hop with one channel, fed by X~1, is what makes the compiler create
             // Phantom1. Without it the same table name is free, as one of the building cases
             // shows.
             Link(At("Const", 0, 5), "OUT1", Named(At("HopOut", 1, 5), "X~1"), "INP1");
             Named(At("MCHopIn", 2, 5), "X")->SetParameter(1, 1.0f);
             return drive("ParTable", "phantom1", 0);
         },
         "Error: Component name 'phantom1' ('Par Table') is the name of the channel map 'Phantom1' that the "
         "compiler makes for the multi-channel hop 'X'."},
        {"a value display's tag", [&] { return drive("ParTag", "%TAVIXhelper77640", 0); },
         "Error: Component name '%TAVIXhelper77640' ('Par Tag') is of the names the compiler gives the tags of its "
         "value displays."},
        {"one tag named twice", [&] { return drive("ParTag", "Gain", 0), drive("ParTag", "Gain", 1); }, ""},
        {"names that differ in more than case", [&] { return drive("ParTable", "Levels", 0), drive("ParTable", "Levels2", 1); },
         ""},
        {"a table named like a channel map without hops", [&] { return drive("ParTable", "Phantom1", 0); }, ""},
        {"a tag named like a display's without its number", [&] { return drive("ParTag", "%tAvIxHElpEr", 0); }, ""},
    };
    for (const Case& c : cases) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        // The gains have to exist before the case is built, since the drivers are linked to them.
        chain();
        KTSymbol* told = c.build();
        const int compiled = Compile();
        if (c.error.empty()) {
            EXPECT_EQ(compiled, 1) << c.what << ::testing::PrintToString(pane.lines);
            continue;
        }
        EXPECT_EQ(compiled, -1) << c.what;
        EXPECT_THAT(pane.lines, Contains(c.error)) << c.what << ::testing::PrintToString(pane.lines);
        EXPECT_EQ(told->m_highlight, KTLinkType::kError) << c.what;
    }
}

// Four and fifteen feeds from one output to PAR1 of the components that follow it.
struct FeedCase {
    int feeds;
    std::vector<std::vector<int>> blocks;  // expected entries of each block after the header
};

// A fixture of its own, because value-parameterised tests need WithParamInterface; the extra
// symbols and the helpers come from Emission.
class MultiFeed : public Emission, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(MultiFeed, FeedsArePackedIntoBlocksOfSixteenEntries) {
    const FeedCase& fc = GetParam();
    // A chain of two first, so that the targets start at index 5.
    Link(Named(At("Const", 0), "A"), "OUT1", Named(At("Sink", 1), "B"), "INP1");
    KTSymbol* src = Named(At("Const", 0, 1), "Src");
    std::vector<KTSymbol*> targets;
    // Columns 1 to 5 and then the next row, so that even fifteen targets each get their own place.
    for (int k = 0; k < fc.feeds; ++k) {
        targets.push_back(Named(At("Const", 1 + k % 5, 2 + k / 5), "T"));
        Link(src, "OUT1", targets.back(), "PAR1");
    }
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    // Four feeds or more, as here, go only into packed blocks; no single Link_Feed may be left
    // beside them.
    EXPECT_TRUE(Components("Link_Feed").empty());
    const auto blocks = Components("Link_MultiFeed");
    ASSERT_EQ(blocks.size(), fc.blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // A block starts with the two header entries 0xFFFF and 0, which leaves 14 of its 16
        // entries for targets. The fifteenth feed therefore needs a second block with its own
        // header.
        std::vector<std::uint16_t> entries = {0xFFFF, 0};
        // An entry holds the component index above the low four bits and the port in them, 8 for
        // PAR1. Index 5 gives 0x58 and index 20 gives 0x148.
        for (int index : fc.blocks[b]) entries.push_back(static_cast<std::uint16_t>(index << 4 | 8));
        entries.resize(16, 0);
        std::vector<int> words(16, 0);
        // Two entries of 16 bits share one word, the earlier one in the low half: 0x58 and 0x68
        // give 0x00680058. The cast to unsigned keeps the shift well defined if the upper entry
        // has its top bit set.
        for (int k = 0; k < 8; ++k) words[k] = static_cast<int>(entries[2 * k] | static_cast<unsigned>(entries[2 * k + 1]) << 16);
        EXPECT_EQ(blocks[b]->words, words) << "block " << b;
        EXPECT_EQ(blocks[b]->setCode, CCircuitCompiler::kLinkMultiFeed);
        // The count is 16 words in both cases, although the packed entries fill only the first
        // eight and the rest are zero.
        EXPECT_EQ(blocks[b]->count, 16);
    }
}

// Consecutive component indices: Run(6, 14) gives 6 to 19.
std::vector<int> Run(int from, int n) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) v.push_back(from + k);
    return v;
}

// Link blocks take up chain indices too. A, B and Src are 1 to 3, so one block at 4 puts four
// targets at 5 to 8. Fifteen feeds need two blocks, at 4 and 5, which moves the targets to 6 to
// 20: the first fourteen in one block and 20 alone in the other.
INSTANTIATE_TEST_SUITE_P(Emission, MultiFeed,
                         ::testing::Values(FeedCase{4, {{5, 6, 7, 8}}}, FeedCase{15, {Run(6, 14), {20}}}));

TEST_F(Emission, FourFeedsGiveTheDocumentedWords) {
    Link(Named(At("Const", 0), "A"), "OUT1", Named(At("Sink", 1), "B"), "INP1");
    KTSymbol* src = Named(At("Const", 0, 1), "Src");
    for (int k = 0; k < 4; ++k) Link(src, "OUT1", Named(At("Const", 1 + k, 2), "T"), "PAR1");
    ASSERT_EQ(CompileAndGenerate(), 1);
    const auto blocks = Components("Link_MultiFeed");
    ASSERT_EQ(blocks.size(), 1u);
    // Written out as literals, so that a mistake in the packing done by the parameterised test
    // above cannot hide here. The targets are 5, 6, 7 and 8, two to a word after the header word.
    std::vector<int> expected = {0x0000FFFF, 0x00680058, 0x00880078};
    expected.resize(16, 0);
    EXPECT_EQ(blocks[0]->words, expected);
}

TEST_F(Emission, FewFeedsAndPatchesGetLinkBlocksInChainOrder) {
    // Two feeds stay single; a signal patch and a patch feed come from the link rules.
    KTSymbol* src = Named(At("Const", 0), "Src");
    KTSymbol* a = Named(At("Const", 1), "A");
    KTSymbol* b = Named(At("Const", 2), "B");
    Link(src, "OUT1", a, "PAR1");
    Link(src, "OUT1", b, "PAR1");
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    const auto feeds = Components("Link_Feed");
    ASSERT_EQ(feeds.size(), 2u);
    // A single feed holds the full address of its target in one word and the port in the next,
    // unlike the packed entries, which hold only the index and the port.
    EXPECT_EQ(feeds[0]->words, (std::vector<int>{a->GetAddress(), 8}));
    EXPECT_EQ(feeds[1]->words, (std::vector<int>{b->GetAddress(), 8}));
    // Each follows its source directly, before the next component.
    std::vector<std::string> names;
    for (const auto* o : sink.Of("Cmp")) names.push_back(o->name);
    // The feeds keep the order of the links. Because the blocks stand in the chain, they shift the
    // addresses of A and B, which the words above already take into account.
    EXPECT_THAT(names, ElementsAre("Src", "Link_Feed", "Link_Feed", "A", "B"));
    EXPECT_EQ(feeds[0]->wordA, 0);
    EXPECT_EQ(feeds[0]->wordB, 0);
}

// ================================ control objects ================================

TEST_F(Emission, ATagOnTwoPortsGetsTwoTargetsInLinkOrder) {
    KTSymbol* g1 = Named(At("SGain", 1), "G1");
    KTSymbol* g2 = Named(At("SGain", 2), "G2");
    KTSymbol* c = At("Const", 0);
    Link(c, "OUT1", g1, "INP1");
    Link(g1, "OUT1", g2, "INP1");
    Link(g2, "OUT1", At("Sink", 3), "INP1");
    KTSymbol* tag = Named(At("ParTag", 1, 1), "Both");
    // G2 is linked first although G1 comes first in the chain, so the expected targets can tell
    // link order from chain order.
    Link(tag, "OUT1", g2, "PAR1");
    Link(tag, "OUT1", g1, "PAR1");
    ASSERT_EQ(CompileAndGenerate(), 1);
    ASSERT_TRUE(compiler.BuildControlObjects());
    const auto* t = sink.Find("Tag", "Both");
    ASSERT_TRUE(t);
    EXPECT_THAT(t->targets, ElementsAre(ElementsAre(g2->GetAddress(), 8, 'S'), ElementsAre(g1->GetAddress(), 8, 'S')));
}

TEST_F(Emission, AKindSixTableBecomesOneColumn) {
    KTSymbol* g = Named(At("Gain", 1), "G");
    Link(At("Const", 0), "OUT1", g, "INP1");
    Link(g, "OUT1", At("Sink", 2), "INP1");
    KTSymbol* table = Named(At("ParTable", 1, 1), "Coeffs");
    // For kind 6 the 3 x 4 cells are sent as one column of 12 rows; the other table below has kind
    // 1 and keeps its shape.
    table->m_nTableKind = 6;
    table->m_nColumns = 3;
    table->m_nRows = 4;
    for (int k = 0; k < 12; ++k) table->m_data[static_cast<std::size_t>(k)] = static_cast<float>(k + 1);
    Link(table, "OUT1", g, "PAR1");
    KTSymbol* plain = Named(At("ParTable", 2, 1), "Plain");
    plain->m_nTableKind = 1;
    plain->m_nColumns = 2;
    plain->m_nRows = 3;
    // Values are stored column by column: with three rows, cells 0 to 2 are column 1 and cells 3
    // to 5 are column 2, so the second column starts at 1.5.
    for (int k = 0; k < 6; ++k) plain->m_data[static_cast<std::size_t>(k)] = 0.5f * static_cast<float>(k);
    // Counted from 0 in the symbol and from 1 in the device object, so entry 0 arrives as the
    // index value of column 1.
    plain->m_colValues[0] = 100.0f;
    plain->m_colValues[1] = 200.0f;
    KTSymbol* g2 = Named(At("Gain", 3), "G2");
    Link(g, "OUT1", g2, "INP1");
    Link(plain, "OUT1", g2, "PAR1");
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects());

    const auto* t = sink.Find("ParTable", "Coeffs");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->code, 420);
    EXPECT_EQ(t->tableKind, 6);
    EXPECT_EQ(t->columns, 1);
    EXPECT_EQ(t->rows, 12);
    ASSERT_EQ(t->columnValues.count(1), 1u);
    EXPECT_EQ(t->columnValues.at(1).size(), 12u);
    EXPECT_THAT(t->targets, ElementsAre(ElementsAre(g->GetAddress(), 8, 'A')));

    const auto* p = sink.Find("ParTable", "Plain");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->columns, 2);
    EXPECT_EQ(p->rows, 3);
    EXPECT_EQ(p->columnValues.at(1), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(p->columnValues.at(2), (std::vector<float>{1.5f, 2.0f, 2.5f}));
    EXPECT_EQ(p->indexValues.at(1), 100.0f);
    EXPECT_EQ(p->indexValues.at(2), 200.0f);
}

// A data table with more rows than the memory it fills has words fails the compile, both
// outputs, naming the table, the component and both sizes; one that fits builds. The sizes are
// the ones the bus device client allocates, by the same function.
TEST_F(Emission, ATableLongerThanTheMemoryItFillsFailsTheCompile) {
    struct Case {
        const char* type;
        const char* port;
        float first, second;  // the component's first two parameters
        int words;            // what its memory holds
        const char* memory;
    };
    // The memory size follows from the parameters: IIRFilter holds 6 words with a first parameter
    // of 2 and 12 words with 5. For WaveTable the first parameter, 16, sets the limit and not the
    // larger 64.
    const Case cases[] = {
        {"IIRFilter", "PAR2", 2, 0, 6, "program"},
        {"IIRFilter", "PAR2", 5, 0, 12, "program"},
        {"FIRFilter", "PAR2", 4, 0, 5, "program"},
        {"IIRCascade", "PAR2", 3, 0, 15, "program"},
        {"WaveTable", "PAR3", 16, 64, 16, "data"},
    };
    for (const Case& c : cases) {
        for (const int kind : {1, 6}) {
            for (const int extra : {0, 1}) {
                compiler.Destroy();
                doc.sheets.clear();
                doc.masks.clear();
                KTSymbol* first = Named(At(c.type, 1), "First");
                first->SetParameter(1, c.first);
                // Zero means that the case has no second parameter to set. For the filters PAR2 is
                // the very port that the table drives.
                if (c.second != 0) first->SetParameter(2, c.second);
                if (std::string(c.type) != "WaveTable") Link(At("Const", 0), "OUT1", first, "INP1");
                Link(first, "OUT1", At("Sink", 2), "INP1");
                KTSymbol* table = Named(At("ParTable", 1, 1), "FirstCoefs");
                table->m_nTableKind = kind;
                // A channel map (kind 6) is one column of all its cells.
                const int rows = c.words + extra;
                // With two columns the table has twice as many cells as rows, yet 6 rows must fit
                // into 6 words. This pins the comparison to rows and not to cells.
                table->m_nColumns = kind == 6 ? 1 : 2;
                table->m_nRows = rows;
                Link(table, "OUT1", first, c.port);
                // Compile succeeds for tables of either length; the size is checked in Generate,
                // in both modes.
                ASSERT_EQ(Compile(), 1) << c.type << ::testing::PrintToString(pane.lines);
                compiler.SetControlSink(&sink);
                const std::string message = "Error: Data table FirstCoefs holds " + std::to_string(rows) +
                                            " rows, more than the " + std::to_string(c.words) + " words of the " +
                                            c.memory + " memory of component First that it fills.";
                for (const int mode : {1, 0}) {
                    pane = RecordingPane{};
                    CString text;
                    EXPECT_EQ(compiler.Generate(mode, 0, kRate, kSlices, 0.0f, nullptr, &text), extra ? 0 : 1)
                        << c.type << " rows " << rows << " mode " << mode;
                    // Exactly one line for a table that is too long, so the check may not repeat
                    // itself during the walk.
                    EXPECT_EQ(std::count(pane.lines.begin(), pane.lines.end(), message), extra ? 1 : 0)
                        << c.type << " mode " << mode << ::testing::PrintToString(pane.lines);
                }
            }
        }
    }
}

TEST_F(Emission, ATableWhoseLastColumnRunsPastTheValuesBuilds) {
    // As the data table dialog makes them: 205 columns of five values over 1024 values.
    KTSymbol* g = Named(At("Gain", 1), "G");
    Link(At("Const", 0), "OUT1", g, "INP1");
    Link(g, "OUT1", At("Sink", 2), "INP1");
    KTSymbol* table = Named(At("ParTable", 1, 1), "Fir");
    table->m_nTableKind = 2;
    table->m_nColumns = 205;
    table->m_nRows = 5;
    // Column 204 starts at 203 x 5 = 1015 and ends at 1019. Column 205 starts at 1020, so 1023 is
    // its fourth value and its fifth would be at 1024, just past the end.
    table->m_data[1019] = 4.0f;
    table->m_data[1023] = 8.0f;
    Link(table, "OUT1", g, "PAR1");
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects());
    const auto* t = sink.Find("ParTable", "Fir");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->columns, 205);
    EXPECT_EQ(t->rows, 5);
    EXPECT_EQ(t->columnValues.at(204).back(), 4.0f);
    // The last column's four values reach the device, the fifth place a zero.
    EXPECT_EQ(t->columnValues.at(205), (std::vector<float>{0.0f, 0.0f, 0.0f, 8.0f, 0.0f}));

    // A last column that starts where the values end holds none: it builds as zeros.
    table->m_nColumns = 2;
    // Column 1 uses all 1024 values and column 2 would start at index 1024. No values are sent for
    // it, and the build still succeeds.
    table->m_nRows = 1024;
    sink = RecordingControlSink{};
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects());
    const auto* wide = sink.Find("ParTable", "Fir");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->columnValues.count(2), 0u);

    // Columns that start far past the values come from a damaged file.
    table->m_nColumns = 100000;
    sink = RecordingControlSink{};
    // The walk does not look at this; only BuildControlObjects refuses the table, so both results
    // have to be checked before an object is written.
    ASSERT_EQ(CompileAndGenerate(), 1);
    EXPECT_FALSE(compiler.BuildControlObjects());
}

TEST_F(Emission, ProbesBecomeHelperTagsNamedUpward) {
    KTSymbol* g = Named(At("Gain", 1), "G");
    KTSymbol* c = Named(At("Const", 0), "C");
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", At("Sink", 2), "INP1");
    Link(g, "OUT1", At("ValueDisplay", 2, 1), "INP1");
    Link(c, "OUT1", At("ValueDisplay", 1, 1), "INP1");
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects());
    const auto tags = sink.Of("Tag");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0]->name, "%tAvIxHElpEr77634");
    // The numbers count up from 77634 in the order of Probes(), and the loop below relies on that
    // order to match probes with tags.
    EXPECT_EQ(tags[1]->name, "%tAvIxHElpEr77635");
    // Port probes made while the circuit runs continue the count after the helpers.
    EXPECT_EQ(compiler.ProbeCounter(), 77636);
    ASSERT_EQ(compiler.Probes().size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(compiler.Probes()[k]->name.str(), tags[k]->name);
        KTSymbol* probed = compiler.Probes()[k]->entries.front().component;
        // The target is the component whose output is displayed and not the display itself; port 0
        // is its OUT1, of type A.
        EXPECT_THAT(tags[k]->targets, ElementsAre(ElementsAre(probed->GetAddress(), 0, 'A')));
    }
    // A second build numbers from the start again, and a refused tag is skipped.
    sink = RecordingControlSink{};
    sink.refuse.insert("%tAvIxHElpEr77634");
    // Generate can run again without a new Compile, and the helper numbering does not go on from
    // the previous build.
    ASSERT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 1);
    EXPECT_TRUE(compiler.BuildControlObjects());
    ASSERT_EQ(sink.Of("Tag").size(), 1u);
    // A refused tag uses up its number: the second helper is still 77635, so the names in Probes()
    // stay right for the tags that were made. Unlike a refused parameter tag, a refused helper
    // does not fail the build.
    EXPECT_EQ(sink.Of("Tag")[0]->name, "%tAvIxHElpEr77635");
    EXPECT_THAT(pane.lines, Contains("Trouble Building Parameter Tag Control Object for Helpers."));
    EXPECT_EQ(compiler.Probes()[0]->name, "%tAvIxHElpEr77634");
}

TEST_F(Emission, ObjectsThatCannotBeMadeStopTheBuild) {
    struct Case {
        const char* refuse;
        const char* message;
    };
    for (const Case& k : {Case{"T", "Trouble Building Parameter Tag Control Object."},
                          Case{"D", "Trouble building 'Data table' Object"}}) {
        SCOPED_TRACE(k.refuse);
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        sink = RecordingControlSink{};
        KTSymbol* g = Named(At("Gain", 1), "G");
        Link(At("Const", 0), "OUT1", g, "INP1");
        Link(g, "OUT1", At("Sink", 2), "INP1");
        // The table and the tag each get a gain of their own, so either can be refused while the
        // other stays valid.
        KTSymbol* g2 = Named(At("Gain", 3), "G2");
        Link(g, "OUT1", g2, "INP1");
        Link(Named(At("ParTable", 1, 1), "D"), "OUT1", g, "PAR1");
        Link(Named(At("ParTag", 2, 1), "T"), "OUT1", g2, "PAR1");
        ASSERT_EQ(CompileAndGenerate(), 1);
        // Set only after Generate, so the refusal meets the control objects and the components are
        // already in place.
        sink.refuse.insert(k.refuse);
        EXPECT_FALSE(compiler.BuildControlObjects());
        EXPECT_EQ(pane.lines.back(), k.message);
    }
}

// Store headers of modes 1 (wyScalar) and 4 (wyStream) with the tags they need.
TEST_F(Emission, StoreHeadersSetTheirSettingsByMode) {
    KTSymbol* g = Named(At("Gain", 1), "G");
    KTSymbol* g2 = Named(At("Gain", 2), "G2");
    Link(At("Const", 0), "OUT1", g, "INP1");
    Link(g, "OUT1", g2, "INP1");
    Link(g2, "OUT1", At("Sink", 3), "INP1");
    int column = 0;
    // Each call takes the next column. Tags that belong to a store are found by name: one letter
    // followed by the store's name, so dSc and tSc belong to Sc, and dSt and sSt to St.
    const auto tag = [&](const char* label, KTSymbol* to) { Link(Named(At("ParTag", column++, 2), label), "OUT1", to, "PAR1"); };
    tag("dSc", g);
    tag("tSc", g2);
    tag("dSt", g);
    tag("sSt", g2);
    KTSymbol* scalar = At("wyScalar", 0, 3);
    // This text is the name of the store object and also the part of the tag labels after their
    // first letter, so the two must agree.
    scalar->SetStringParameter(1, "Sc");
    scalar->SetParameter(2, 0.0f);  // no sync tag
    scalar->SetParameter(3, 4.0f);
    KTSymbol* stream = At("wyStream", 1, 3);
    stream->SetStringParameter(1, "St");
    // The fraction .75 tells cutting from rounding: 2.75 has to arrive as 2 in B, up to 7.75 as 7
    // in M.
    for (int n = 2; n <= 7; ++n) stream->SetParameter(n, static_cast<float>(n) + 0.75f);
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects()) << ::testing::PrintToString(pane.lines);

    const auto* sc = sink.Find("WYStore", "Sc");
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc->code, 433);
    KTStoreSettings one;
    // T is the mode, 1 for wyScalar and 4 for wyStream. S is 0 because parameter 2 is zero, and C
    // is the 4 from parameter 3. The comparison takes the settings as a whole, so a value in the
    // wrong field fails too.
    one.T = 1, one.B = 1, one.D = 1, one.F = 0, one.H = 0, one.S = 0, one.C = 4;
    EXPECT_EQ(sc->store, one);
    const auto* st = sink.Find("WYStore", "St");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->code, 436);
    KTStoreSettings four;
    four.T = 4, four.B = 2, four.F = 3, four.S = 4, four.D = 5, four.C = 6, four.M = 7, four.H = 0;
    EXPECT_EQ(st->store, four);
    // Tags are verified once a store's settings are in place. Objects are numbered from 1, so the
    // size of the list is the number of the last one made, here a store.
    EXPECT_EQ(sink.calls.back(), "VerifyTags #" + std::to_string(sink.objects.size()));

    // A store whose tags do not check out stops the build with the store's own text.
    sink = RecordingControlSink{};
    sink.failVerify.insert("St");
    ASSERT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, nullptr, nullptr), 1);
    EXPECT_FALSE(compiler.BuildControlObjects());
    // The sink's own text is added after a line break, but the pane receives both as a single
    // entry.
    EXPECT_EQ(pane.lines.back(), "Tagging errors found when parsing Wyvane Store Header.\ntag missing");
}

TEST_F(Emission, MemosMacroTagsAndSourceFiles) {
    KTSymbol* g = Named(At("Gain", 1), "G");
    Link(At("Const", 0), "OUT1", g, "INP1");
    Link(g, "OUT1", At("Sink", 2), "INP1");
    // Memos: only a text that begins with '>' is kept, without it.
    for (const char* text : {">first note", "not kept", ">second"}) {
        // The text of a memo sits in a child component of the symbol and not in a parameter, so it
        // is set there directly.
        auto* t = dynamic_cast<CODTextComponent*>(At("Memo", 3, 1)->FindChildByName("MEMO_TEXT"));
        ASSERT_TRUE(t);
        t->SetText(text);
    }
    KTSymbol* mt = Named(At("MacTag", 0, 2), "Mt");
    // The string parameters of a macro tag are told apart by number: 1 is the script, 3 the
    // information text and 10 the decoration. The line break in the script must arrive unchanged.
    mt->SetStringParameter(1, "Sub Main\r\nEnd Sub");
    mt->SetStringParameter(3, "info");
    mt->SetStringParameter(10, "deco");
    KTSymbol* src = Named(At("SrcFile", 1, 2), "Samples");
    src->SetStringParameter(1, "wave.f32");
    // Parameter 2 becomes the length and parameter 3 the offset, both as whole numbers, so 100.9
    // gives 100.
    src->SetParameter(2, 100.9f);
    src->SetParameter(3, 12.0f);
    KTSymbol* buf = Named(At("WaveTable", 2, 2), "W");
    Link(src, "OUT1", buf, "PAR3");
    Link(buf, "OUT1", At("Sink", 3, 2), "INP1");
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects()) << ::testing::PrintToString(pane.lines);
    EXPECT_EQ(sink.memos, (std::vector<std::string>{"first note", "second"}));
    const auto* m = sink.Find("MacTag", "Mt");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code, 455);
    EXPECT_EQ(m->script, "Sub Main\r\nEnd Sub");
    EXPECT_EQ(m->info, "info");
    // The record's position in the list plus one is its object number, because the numbering
    // starts at 1.
    EXPECT_THAT(sink.calls, Contains("NewMacTag Mt 455 -> #" + std::to_string(m - sink.objects.data() + 1) + " deco=deco"));
    const auto* f = sink.Find("SrcFile", "Samples");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, 422);
    EXPECT_EQ(f->fileName, "wave.f32");
    EXPECT_EQ(f->folder, "");
    EXPECT_EQ(f->length, 100);
    EXPECT_EQ(f->offset, 12);
    // Port numbers go up from 8 for PAR1, so PAR3 is 10.
    EXPECT_THAT(f->targets, ElementsAre(ElementsAre(buf->GetAddress(), 10, 'D')));
    // The order of the kinds: macro variables, macro tags, then the target records.
    std::vector<std::string> kinds;
    // Keeps the calls that start with one of the three names and cuts each at its first blank.
    // NewMacVars is recorded with a blank after it, so the cut works for that one as well.
    for (const std::string& c : AfterSettings())
        if (c.rfind("NewMacVars", 0) == 0 || c.rfind("NewMacTag", 0) == 0 || c.rfind("NewSrcFile", 0) == 0) kinds.push_back(c.substr(0, c.find(' ')));
    EXPECT_THAT(kinds, ElementsAre("NewMacVars", "NewMacTag", "NewSrcFile"));
}

TEST_F(Emission, MultiChannelHopsGetPhantomTables) {
    // Two hops of two and one channels, drawn with the shipped symbols: the pointer parameter is
    // marked ">PM" by its specification, not by its drawn label.
    std::vector<KTSymbol*> sources;
    // Draws one hop: the receiver carries the base name and the channel count, and each channel is
    // a HopOut labelled base~k, counted from 1. The feeding constants are added to sources in
    // channel order, so entries 0 and 1 belong to X and entry 2 to Y.
    const auto hop = [&](const char* base, int channels, int row) {
        KTSymbol* mc = Named(At("MCHopIn", 3, row), base);
        mc->SetParameter(1, static_cast<float>(channels));
        for (int k = 1; k <= channels; ++k) {
            CString name;
            name.Format("%s~%d", base, k);
            sources.push_back(Named(At("Const", 0, row + k - 1), "S"));
            Link(sources.back(), "OUT1", Named(At("HopOut", 1, row + k - 1), name), "INP1");
        }
        return mc;
    };
    KTSymbol* x = hop("X", 2, 0);
    KTSymbol* y = hop("Y", 1, 2);
    hop("Z", 0, 3);
    auto* label = dynamic_cast<CODTextComponent*>(x->FindParameterLabel("PAR", 2));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->GetText().Find(">PM"), -1);
    // The kind set on the hop itself is expected on the table made for it.
    x->m_nTableKind = 3;
    ASSERT_EQ(CompileAndGenerate(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_TRUE(compiler.BuildControlObjects());

    const auto tables = sink.Of("ParTable");
    ASSERT_EQ(tables.size(), 2u);  // none for a hop without channels
    // A map entry is the low 16 bits of the source's address, shifted up by four, with port 0 for
    // its output in the low bits: a component at 0x10000002 gives 0x20.
    const auto entry = [](KTSymbol* s) { return FloatWord(0) | ((s->GetAddress() & 0xFFFF) << 4); };
    EXPECT_EQ(tables[0]->name, "Phantom1");
    EXPECT_EQ(tables[0]->code, 420);
    EXPECT_EQ(tables[0]->tableKind, 3);
    EXPECT_EQ(tables[0]->columns, 1);
    EXPECT_EQ(tables[0]->rows, 2);
    std::vector<int> words;
    // The entries are integers kept in the bits of floats, so they are compared as words; as float
    // values they would be tiny and say nothing.
    for (float f : tables[0]->columnValues.at(1)) words.push_back(FloatWord(f));
    EXPECT_EQ(words, (std::vector<int>{entry(sources[0]), entry(sources[1])}));
    // Port 9 is PAR2, the pointer parameter whose label was looked at above.
    EXPECT_THAT(tables[0]->targets, ElementsAre(ElementsAre(x->GetAddress(), 9, 'P')));
    EXPECT_EQ(tables[1]->name, "Phantom2");
    EXPECT_EQ(tables[1]->rows, 1);
    EXPECT_THAT(tables[1]->targets, ElementsAre(ElementsAre(y->GetAddress(), 9, 'P')));
}

// ================================ the real object ================================

std::vector<char> Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Emission, TheFilledObjectSavesAndReadsBackToTheSameBytes) {
    KTSymbol* g = Named(At("Gain", 1), "Amp");
    g->SetParameter(1, 0.25f);
    KTSymbol* c = Named(At("Const", 0), "Src");
    Link(c, "OUT1", g, "INP1");
    Link(g, "OUT1", Named(At("Sink", 2), "Out"), "INP1");
    // Five feeds give one Link_MultiFeed block directly behind Src in the list of names below.
    for (int k = 0; k < 5; ++k) Link(c, "OUT1", Named(At("Const", k, 3), "Fed"), "PAR1");
    Link(Named(At("ParTag", 1, 1), "Gain"), "OUT1", g, "PAR1");
    Link(g, "OUT1", At("ValueDisplay", 2, 1), "INP1");
    KTSymbol* table = Named(At("ParTable", 3, 1), "Table");
    table->m_nColumns = 2;
    table->m_nRows = 2;
    KTSymbol* g2 = Named(At("Gain", 3), "Amp2");
    Link(g, "OUT1", g2, "INP1");
    Link(table, "OUT1", g2, "PAR1");
    ASSERT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);

    CKTco co;
    // Connects the compiler to a real device control object instead of the recording sink; the
    // calls to Generate and BuildControlObjects stay the same.
    compiler.SetControlObject(co);
    int config[25] = {};
    config[0] = 0x55;
    ASSERT_EQ(compiler.Generate(1, 0, kRate, kSlices, 0.0f, config, nullptr), 1);
    ASSERT_TRUE(compiler.BuildControlObjects());
    std::vector<std::string> names;
    // Components are counted from 1. The casts are needed because these functions take char* and
    // not const char*.
    for (int i = 1; i <= co.GetNumOf(const_cast<char*>("Component")); ++i) names.push_back(co.GetNameOf(const_cast<char*>("Component"), i));
    // Amp drives both Out and Amp2. Out comes directly after it and needs no link block, while
    // Amp2 comes only after the Fed constants and has a Link_Patch in front of it.
    EXPECT_THAT(names, ElementsAre("Src", "Link_MultiFeed", "Amp", "Out", "Fed", "Fed", "Fed", "Fed", "Fed", "Link_Patch", "Amp2"));
    EXPECT_EQ(co.GetSRate(), kRate);
    EXPECT_EQ(co.GetTSlice(), kSlices);

    // The process number keeps test runs that happen at the same time from writing into each
    // other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("emit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string first = (dir / "a.kho").string(), second = (dir / "b.kho").string();
    ASSERT_NE(co.SaveFile(const_cast<char*>(first.c_str())), 0) << co.GetError();
    CKTco back;
    ASSERT_NE(back.ReadCOF(const_cast<char*>(first.c_str())), 0) << back.GetError();
    ASSERT_NE(back.SaveFile(const_cast<char*>(second.c_str())), 0);
    // Saving what was read back must give the same file, so a field lost or changed by either
    // direction shows up, even one that has no getter here.
    EXPECT_EQ(Bytes(first), Bytes(second));
    for (const char* kind : {"Component", "ParTable", "ParTag/All", "SrcFile"}) {
        // The counts are asserted first, so that the loop over the names does not ask for an entry
        // that the object read back does not have.
        ASSERT_EQ(back.GetNumOf(const_cast<char*>(kind)), co.GetNumOf(const_cast<char*>(kind))) << kind;
        for (int i = 1; i <= co.GetNumOf(const_cast<char*>(kind)); ++i)
            EXPECT_STREQ(back.GetNameOf(const_cast<char*>(kind), i), co.GetNameOf(const_cast<char*>(kind), i)) << kind;
    }
    EXPECT_EQ(back.GetTagSize(const_cast<char*>("Gain")), co.GetTagSize(const_cast<char*>("Gain")));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace compiler_test

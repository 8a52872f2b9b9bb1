// Netlist, hops, helpers and loops; parameter values and data stores.
#include <algorithm>
#include <limits>

#include "compiler_support.h"

namespace compiler_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets the label in place and hands back the same pointer, so a labelled symbol can be built
// inside a Link call, as in Link(c, "OUT1", Named(At("HopOut", 1), "A"), "INP1").
KTSymbol* Named(KTSymbol* s, const char* label) {
    s->SetLabelText(label, TRUE);
    return s;
}

// The nodes of the compile whose symbol has the type name, in node order.
std::vector<CKTSymbolNode*> NodesOf(CCircuitCompiler& c, const char* type) {
    // The vector holds the addresses of the nodes Node(i) refers to, not copies, so a component
    // placed on two processors gives two entries whose links and processor can be read directly.
    std::vector<CKTSymbolNode*> out;
    for (int i = 0; i < c.NodeCount(); ++i)
        if (std::string(c.SpecOf(c.Node(i).symbol)->m_name) == type) out.push_back(&c.Node(i));
    return out;
}

// ================================ netlist ================================

TEST_F(CircuitTest, TwoLinksIntoOneInputAreAnErrorOrInAMacroDesignAWarning) {
    // Both settings draw the same circuit, so the prefix of the message and the number of links
    // kept are what macroDesign alone changes.
    for (bool macro : {false, true}) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        doc.macroDesign = macro;
        KTSymbol* a = At("Const", 0);
        KTSymbol* b = At("Const", 0, 1);
        KTSymbol* s = At("Sink", 1);
        Link(a, "OUT1", s, "INP1");
        Link(b, "OUT1", s, "INP1");
        Compile();
        EXPECT_THAT(Messages(), Contains(std::string(macro ? "W:" : "E:") + "Multiple inputs to the same port")) << macro;
        ASSERT_TRUE(compiler.NodeOf(s));
        // As an error the second link is dropped and one remains; as a warning both are kept. In
        // either case entry 0 is the link drawn first, the one from a.
        EXPECT_EQ(compiler.NodeOf(s)->incoming.size(), macro ? 2u : 1u);
        EXPECT_EQ(compiler.NodeOf(s)->incoming[0]->peer->symbol, a);
    }
}

TEST_F(CircuitTest, ALinkBetweenProcessorsIsUnlinked) {
    doc.family = 1;
    KTSymbol* box = Box(1, 20, 20);
    const CRect r = box->GetBounds();
    // The position is taken from the box's own bounds, and the check after it stops the test if
    // the symbol's size ever makes it cross an edge, which would raise a different error from the
    // one wanted here.
    KTSymbol* inside = Add("Const", r.left + 20, r.top + 80);
    ASSERT_TRUE(Inside(r, inside->GetBounds()));
    KTSymbol* out = At("Sink", 4, 3);
    CODLinkComponent* l = Link(inside, "OUT1", out, "INP1");
    EXPECT_EQ(Compile(), -1);
    EXPECT_THAT(Messages(), Contains("E:Unlinked component."));
    // Both components are still placed, each on its own processor: the box gives 1 to the one
    // inside, and the one outside falls to 0. It is the link between them that is refused.
    EXPECT_EQ(compiler.NodeOf(inside)->processor, 1);
    EXPECT_EQ(compiler.NodeOf(out)->processor, 0);
    // A COLORREF is laid out as 0x00BBGGRR, so 0x0000FF is red, not blue.
    EXPECT_EQ(compiler.MarkOf(l).first, 0x0000FFu);
}

// ================================ hops ================================

TEST_F(CircuitTest, OneHopNameOnTwoProcessorsMakesTwoHops) {
    doc.family = 1;
    Sheet();
    // Bits 0 and 1 put the one sheet on two processors, so the four components drawn once are
    // compiled twice and the single name X has a separate meaning on each.
    doc.masks[0] = 0x3;
    KTSymbol* c = At("Const", 0);
    KTSymbol* out = Named(At("HopOut", 1), "X");
    KTSymbol* in = Named(At("HopIn", 0, 1), "X");
    KTSymbol* s = At("Sink", 1, 1);
    Link(c, "OUT1", out, "INP1");
    Link(in, "OUT1", s, "INP1");
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    const auto sinks = NodesOf(compiler, "Sink");
    ASSERT_EQ(sinks.size(), 2u);
    for (CKTSymbolNode* n : sinks) {
        ASSERT_EQ(n->incoming.size(), 1u);
        // The hops are resolved away: the sink's peer is the Const itself, and it must be the copy
        // on the sink's own processor. Matching X by name alone could join the sink of one
        // processor to the source of the other.
        EXPECT_EQ(n->incoming[0]->peer->processor, n->processor);
        EXPECT_EQ(std::string(compiler.SpecOf(n->incoming[0]->peer->symbol)->m_name), "Const");
    }
    EXPECT_NE(sinks[0]->processor, sinks[1]->processor);
}

TEST_F(CircuitTest, HopChainsResolveAndAClosedChainIsALoop) {
    // Const -> HopOut A; HopIn A -> HopOut B; HopIn B -> Sink.
    KTSymbol* c = At("Const", 0);
    Link(c, "OUT1", Named(At("HopOut", 1), "A"), "INP1");
    Link(Named(At("HopIn", 0, 1), "A"), "OUT1", Named(At("HopOut", 1, 1), "B"), "INP1");
    KTSymbol* s = At("Sink", 1, 2);
    Link(Named(At("HopIn", 0, 2), "B"), "OUT1", s, "INP1");
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    ASSERT_EQ(compiler.NodeOf(s)->incoming.size(), 1u);
    // Two hops lie between the sink and its source, B and then A, and both must be followed before
    // the link is made: the peer is the drawn Const, not a HopIn or HopOut on the way.
    EXPECT_EQ(compiler.NodeOf(s)->incoming[0]->peer->symbol, c);

    compiler.Destroy();
    doc.sheets.clear();
    doc.masks.clear();
    // Now A is fed from B and B from A. The sink reads A, so following it back goes A, B, A and so
    // on without reaching a component that gives a value; the compile must end with an error
    // instead of following the chain for ever.
    Link(Named(At("HopIn", 0), "A"), "OUT1", Named(At("HopOut", 1), "B"), "INP1");
    Link(Named(At("HopIn", 0, 1), "B"), "OUT1", Named(At("HopOut", 1, 1), "A"), "INP1");
    Link(Named(At("HopIn", 0, 2), "A"), "OUT1", At("Sink", 1, 2), "INP1");
    EXPECT_EQ(Compile(), -1);
    EXPECT_THAT(Messages(), Contains("E:Loop found in Helper specification"));
}

TEST_F(CircuitTest, MultiChannelHopGathersItsChannelsAndWarnsOfSpareSources) {
    KTSymbol* mc = Named(At("MCHopIn", 2), "X");
    // Parameter 1 is the number of channels the hop gathers. It is set to 4 while five sources are
    // drawn, so X~1 to X~4 find a place and X~5 is left over.
    mc->SetParameter(1, 4);
    for (int k = 1; k <= 5; ++k) {
        CString name;
        // A channel's source is the hop's name, a tilde and the channel number, which starts at 1
        // and not at 0.
        name.Format("X~%d", k);
        Link(At("Const", 0, k), "OUT1", Named(At("HopOut", 1, k), name), "INP1");
    }
    Compile();
    // ElementsAre also proves that nothing else was reported: the four channels in use raise no
    // message, and the spare one raises a warning, not an error.
    EXPECT_THAT(Messages(), ElementsAre("W:More hop source is specified than needed X chan~5"));
    EXPECT_EQ(compiler.NodeOf(mc)->incoming.size(), 4u);
    EXPECT_EQ(compiler.MultiChannelEnds().size(), 4u);
    // The channel names are made from the hop's label, so this checks that the drawn label comes
    // back without a channel suffix.
    EXPECT_EQ(mc->GetLabel(), "X");
}

TEST_F(CircuitTest, AMultiChannelHopCountIsBounded) {
    KTSymbol* mc = Named(At("MCHopIn", 2), "Y");
    // A float holds 1e9 exactly, so the message can be compared digit for digit.
    mc->SetParameter(1, 1e9f);
    Compile();
    const auto m = Messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], "W:MC Hop channel count 1000000000 for Y is more than 1024, using 1024");
    // No source is drawn, so channels are reported as not found. Seeing channel 1024 exactly once
    // shows that the count was cut to the bound and that the bound itself is still a valid
    // channel.
    EXPECT_EQ(std::count(m.begin(), m.end(), "W:MC Hop source is not found for Y chan~1024"), 1);
}

TEST_F(CircuitTest, HelperAndBusHopProblems) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // fixture's drawing helpers through the argument.
        void (*build)(CircuitTest&);
        std::string message;
    };
    const Case cases[] = {
        {"duplicate data table",
         [](CircuitTest& t) {
             // Each table feeds a Gain of its own, so the shared name T1 is the one thing wrong
             // with the drawing.
             for (int i = 0; i < 2; ++i) t.Link(Named(t.At("ParTable", 0, i), "T1"), "OUT1", t.At("Gain", 1, i), "PAR1");
         },
         "E:Duplicate component name(T1) for 'Par Table'"},
        {"two bus hop outs of one name",
         [](CircuitTest& t) {
             for (int i = 0; i < 2; ++i) t.Link(t.At("Const", 0, i), "OUT1", Named(t.At("jHopOut", 1, i), "J"), "INP1");
         },
         "E:Multiple jHopOuts with same name"},
        {"bus hop in without its out",
         [](CircuitTest& t) { t.Link(Named(t.At("jHopIn", 0), "X"), "OUT1", t.At("Sink", 1), "INP1"); },
         "E:No matching jHop found for: X"},
        {"hop in without its out",
         [](CircuitTest& t) { t.Link(Named(t.At("HopIn", 0), "Q"), "OUT1", t.At("Sink", 1), "INP1"); },
         "E:No matching HopOut found for: Q"},
    };
    for (const Case& c : cases) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        // The case draws into a document just emptied. Without that, the two components called T1
        // would still be there and would fail the later cases as well.
        c.build(*this);
        EXPECT_EQ(Compile(), -1) << c.what;
        EXPECT_THAT(Messages(), Contains(c.message)) << c.what << ::testing::PrintToString(Messages());
    }
}

TEST_F(CircuitTest, BusHopsAreNumberedInOrder) {
    KTSymbol* a = Named(At("jHopOut", 1), "A");
    KTSymbol* mc = Named(At("MCjHopOut", 1, 1), "M");
    KTSymbol* b = Named(At("jHopOut", 1, 2), "B");
    // A bus hop out takes numbers according to its width. A gets 0 and M starts at 1; with
    // parameter 1 at 8, M moves the next free number on by nine, so B gets 10.
    mc->SetParameter(1, 8);
    Link(At("Const", 0), "OUT1", a, "INP1");
    Link(At("MonoToMC", 0, 1), "OUT1", mc, "INP1");
    Link(At("Const", 0, 2), "OUT1", b, "INP1");
    KTSymbol* in = Named(At("jHopIn", 2), "B");
    Link(in, "OUT1", At("Sink", 3), "INP1");
    Compile();
    EXPECT_EQ(a->GetParameter(2), 0);
    EXPECT_EQ(mc->GetParameter(2), 1);
    EXPECT_EQ(b->GetParameter(2), 10);
    // The hop in is given the number of the hop out with its label, here B's 10, which is how the
    // two ends meet.
    EXPECT_EQ(in->GetParameter(2), 10);
}

TEST_F(CircuitTest, AFeedbackLoopIsReportedOnceWithItsTypeNames) {
    KTSymbol* a = At("Gain", 0);
    KTSymbol* b = At("Smooth", 1);
    KTSymbol* c = At("Lowpass1", 2);
    Link(a, "OUT1", b, "INP1");
    Link(b, "OUT1", c, "INP1");
    Link(c, "OUT1", a, "INP1");
    // A feedback loop is a warning and the compile still succeeds, unlike the closed chain of hops
    // above, which is an error.
    EXPECT_EQ(Compile(), 1);
    EXPECT_THAT(Messages(), ElementsAre("W:Loop detected: Gain,Smooth,Lowpass1"));
    // The names are listed along the links from the component where the loop was entered, and that
    // same component, a, owns the problem.
    EXPECT_EQ(compiler.Problems()[0]->owner, a);
}

// ================================ values and stores ================================

TEST_F(CircuitTest, ParameterValuesAreSettled) {
    // In each case formula 0 is the time slice and formula 1 is parameter 1. The variable a is 3
    // and n is not a number, so the label Gain{a*2}dB becomes Gain6dB and {a+1} gives 4.
    struct Case {
        const char* what;
        const char* type;
        const char* label;
        int formula;
        const char* text;
        int stored;  // time slice before
        std::vector<std::string> messages;
        std::string labelAfter;
        int timeSlice;
        // A 0 here means that no parameter is compared and value is ignored.
        int parameter;
        float value;
    };
    // 1e999 is beyond what a floating-point type holds and becomes infinity; infinity times 0 and
    // infinity less infinity are then not numbers. Those rows leave the parameter at 1, while a
    // finite value that is too large, 150, is cut to the maximum of 100.
    const Case cases[] = {
        {"label formula", "Gain", "Gain{a*2}dB", 0, "", 0, {}, "Gain6dB", 0, 0, 0},
        {"time slice above the set-up", "Gain", "G", 0, "{50}", 0,
         {"W:TimeSlice specification (50) is greater than the device setup value(10), will use the device setup value."}, "G", 10, 0, 0},
        {"time slice below -1", "Gain", "G", 0, "{-3}", 0, {"W:Specified TimeSlice out of range (< -1), will be set as -1"}, "G", -1, 0, 0},
        {"time slice without its brace", "Gain", "G", 0, "{5", 4,
         {"W:Incorrect time slice specification, formula should start with '{' and end with '}', using default value"}, "G", 4, 0, 0},
        {"parameter above its maximum", "ShortDelay", "D", 1, "{150}", 0,
         {"E:Evaluated expression for parameter 'Delay' out of range.  Automatically set in valid range"}, "D", 0, 1, 100},
        {"parameter formula", "Gain", "G", 1, "{a+1}", 0, {}, "G", 0, 1, 4},
        // No number is refused as one out of range is, the component and the parameter named.
        {"parameter of infinity times 0", "Gain", "G", 1, "{1e999*0}", 0,
         {"E:Evaluated expression for parameter 'Gain' of G is not a number."}, "G", 0, 1, 1},
        {"parameter of infinity less infinity", "ShortDelay", "D", 1, "{1e999-1e999}", 0,
         {"E:Evaluated expression for parameter 'Delay' of D is not a number."}, "D", 0, 1, 1},
        {"parameter of infinity", "Gain", "G", 1, "{1e999}", 0,
         {"E:Evaluated expression for parameter 'Gain' of G is infinite."}, "G", 0, 1, 1},
        {"parameter of a variable that is no number", "Gain", "G", 1, "{n}", 0,
         {"E:Evaluated expression for parameter 'Gain' of G is not a number."}, "G", 0, 1, 1},
        {"time slice that is no number", "Gain", "G", 0, "{n}", 4, {"E:Evaluated time slice is not a number, set to 0"}, "G", 0, 0, 0},
        {"parameter without braces", "Gain", "G", 1, "a+1", 0,
         {"W:Incorrect parameter specification, formula should start with '{' and end with '}', set to default"}, "G", 0, 1, 1},
    };
    for (const Case& c : cases) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        KTSymbol* s = Named(At(c.type, 0), c.label);
        // The time slice held beforehand tells two outcomes apart: a formula without its closing
        // brace leaves the 4 as it was, while one that is not a number replaces it with 0.
        s->SetTSlice(c.stored);
        s->SetFormula(c.formula, c.text);
        CFormulaEvaluator e;
        e.SetVariable("a", 3);
        e.SetVariable("n", std::numeric_limits<float>::quiet_NaN());
        // EvaluateParameters is called directly, without a compile, so the device's set-up value
        // has to be put in by hand. It is the ceiling that turns {50} into 10.
        compiler.m_timeSlices = 10;
        compiler.EvaluateParameters(e, s);
        EXPECT_EQ(Messages(), c.messages) << c.what;
        EXPECT_EQ(s->GetLabel(), c.labelAfter.c_str()) << c.what;
        EXPECT_EQ(s->GetTSlice(), c.timeSlice) << c.what;
        if (c.parameter) {
            EXPECT_FLOAT_EQ(s->GetParameter(c.parameter), c.value) << c.what;
        }
        compiler.Reset();
    }
}

TEST_F(CircuitTest, DataStoresAreCheckedByTheirTags) {
    // A store's tags are its root name with d, s or t in front, for data, sync and timestamp. With
    // both s and t absent, just the timestamp warning is given, so the checks do not add up.
    struct Case {
        const char* what;
        const char* root;
        std::vector<const char*> tags;
        std::vector<std::string> messages;
        // Whether the store stays in Stores(). A store with a tag missing is left out although
        // that is a warning, while a name starting with a digit is an error and the store stays
        // listed.
        bool kept;
    };
    const Case cases[] = {
        {"complete", "Sig", {"dSig", "sSig", "tSig"}, {}, true},
        {"no sync tag", "Sig", {"dSig", "tSig"}, {"W:No sync tag found for Sig,should be \x93 sSig\x93 "}, false},
        {"neither sync nor timestamp tag", "Sig", {"dSig"}, {"W:No timestamp tag found for Sig,should be \x93 tSig\x93 "}, false},
        {"channel data tag", "Sig", {"dSig~3", "sSig", "tSig"}, {}, true},
        {"root starting with a digit", "1abc", {"d1abc", "s1abc", "t1abc"}, {"E:Store name cannot start with 1 (1abc)"}, true},
    };
    for (const Case& c : cases) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        KTSymbol* store = At("wyBuffer", 0);
        store->SetStringParameter(1, c.root);
        int row = 0;
        for (const char* tag : c.tags) {
            // Counted up before use, so the tags start on row 1 and leave row 0 to the store.
            ++row;
            Link(Named(At("ParTag", 1, row), tag), "OUT1", At("Gain", 2, row), "PAR1");
        }
        Compile();
        EXPECT_EQ(Messages(), c.messages) << c.what;
        const auto& stores = compiler.Stores();
        EXPECT_EQ(std::find(stores.begin(), stores.end(), store) != stores.end(), c.kept) << c.what;
    }
}

TEST_F(CircuitTest, ProblemTextsReachTheOutputInTheirOwnCodePage) {
    KTSymbol* store = At("wyBuffer", 0);
    store->SetStringParameter(1, "Sig");
    Link(Named(At("ParTag", 1), "dSig"), "OUT1", At("Gain", 2), "PAR1");
    Link(Named(At("ParTag", 1, 1), "tSig"), "OUT1", At("Gain", 2, 1), "PAR1");
    EXPECT_EQ(Compile(), 1);
    // Messages() shortens the severity to W:, whereas the pane shows the full word. The byte \x93
    // has to arrive unchanged, without conversion to another encoding on the way.
    EXPECT_THAT(pane.lines, Contains("Warning: No sync tag found for Sig,should be \x93 sSig\x93 "));
}

TEST_F(CircuitTest, APortWithoutSpecificationStopsTheCompile) {
    auto* s = new KTSymbol;
    const int gain = studio->codes.at("Gain");
    // The symbol is first built as a proper Gain, so it has its shape and ports. Changing the code
    // afterwards leaves the ports in place but makes the look-up of their specification fail.
    ASSERT_TRUE(s->BuildFromSpec(studio->symbols / (studio->tokens.at(gain) + ".sym"), gain, studio->GetCmpSpec(gain)));
    s->SetCode(0x7FE);  // no such component
    Sheet()->AppendChild(s);
    EXPECT_EQ(Compile(), -1);
    // The compile stops with this text and the closing lines in the output.
    EXPECT_THAT(Tail(), ElementsAre("Failed to compile the circuit! This circuit contains unrecognized component(s).",
                                    "    Build failed", ""));
}

}  // namespace
}  // namespace compiler_test

// The compile driver and its summary, the link rules and the compile diagnostics, on circuits
// built from the staged component set.
#include <functional>

#include "compiler_support.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"

namespace compiler_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first line a compile writes for the fixture's document, compared whole where a test checks
// the complete output. The test that compiles a real CKTDoc spells out its own, since the path is
// part of the text.
const std::string kFrame = "---------      Compile Started:  File Name:  /tmp/test.khx      --------";

// ================================ driver and summary ================================

TEST_F(CircuitTest, EmptyDocumentSucceedsWithAnEmptySummary) {
    // A sheet with no symbols still compiles with result 1. The table heading is written but no
    // processor row follows it, because a row such as the one for "Main" in the next test appears
    // only when there are components to count.
    doc.AddSheet();
    EXPECT_EQ(Compile(), 1);
    EXPECT_THAT(pane.lines, ElementsAre(kFrame, "Compiling...", "", "Processor\tErrors\tWarnings\t\tComponents", "",
                                        "Compile succeeded, 0 error(s), 0 warning(s)", ""));
}

// Three components in a row get consecutive addresses from 0x10000001, in chain order. Each link
// between neighbours takes the direct mark, 0xC0C0C0 with width 0, both in the compiler's record
// (MarkOf) and on the drawn line (LineColour). The parameter tag is linked in as well, to show
// that it is recorded as a target and not as a link of the chain.
TEST_F(CircuitTest, ChainIsPlacedAddressedAndMarkedDirect) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    KTSymbol* s = At("Sink", 2);
    CODLinkComponent* l1 = Link(c, "OUT1", g, "INP1");
    CODLinkComponent* l2 = Link(g, "OUT1", s, "INP1");
    KTSymbol* tag = At("ParTag", 1, 1);
    CODLinkComponent* tl = Link(tag, "OUT1", g, "PAR1");

    // The pane's lines go into the failure message, so a refused compile shows its reason at once.
    // The assertion stops the test there, as the addresses mean nothing after a failed compile.
    ASSERT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    EXPECT_EQ(c->GetAddress(), 0x10000001);
    EXPECT_EQ(g->GetAddress(), 0x10000002);
    EXPECT_EQ(s->GetAddress(), 0x10000003);
    for (CODLinkComponent* l : {l1, l2}) {
        EXPECT_EQ(compiler.MarkOf(l), std::make_pair(COLORREF{0xC0C0C0}, 0));
        EXPECT_EQ(LineColour(l), 0xC0C0C0u);
    }
    // Four symbols lie on the sheet but the row counts 3 components: the tag is not one of them.
    // Tail() holds what follows the two opening lines, so neither kFrame nor "Compiling..." is
    // expected here.
    EXPECT_THAT(Tail(), ElementsAre("", "Processor\tErrors\tWarnings\t\tComponents", "Main \t\t   0 \t   0 \t\t   3", "",
                                    "Compile succeeded, 0 error(s), 0 warning(s)", ""));

    // The tag's target entry names the parameter port with its type letter and index.
    ASSERT_EQ(compiler.Targets().size(), 1u);
    // The size assertion just above must come first, since this takes a reference through the
    // first element.
    const TargetRecord& r = *compiler.Targets()[0];
    EXPECT_EQ(r.helper, tag);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].component, g);
    EXPECT_EQ(r.entries[0].port, Port(g, "PAR1"));
    EXPECT_EQ(r.entries[0].type, studio->GetCmpSpec(g->GetCode())->FindPort("PAR", 1)->m_type);
    EXPECT_EQ(r.entries[0].index, 1);
    // Only the colour of the tag's link is compared; its width is left open.
    EXPECT_EQ(compiler.MarkOf(tl).first, 0x008080u);
}

// A count of time slices is one word of the chain's clear on the device: 16 bits, 12 bits beside
// the processor's number on the eight-processor devices. A larger count ends the compile naming
// the limit, before anything is built; the largest the device holds compiles.
TEST_F(CircuitTest, TimeSlicesTheDeviceCannotCountEndTheCompile) {
    // Each limit is tested on both sides: 65535 is the largest 16-bit number and passes for
    // families 0 and 1, and 4095 is the largest 12-bit number and passes for family 2, where 4096
    // is refused. One slice covers the low end.
    const struct Case {
        int family;
        int slices;
        std::string error;  // empty: compiles
    } cases[] = {
        {0, 65535, ""},
        {0, 65536, "The circuit's 65536 time slices are more than the device holds: at most 65535 (16 bits)."},
        {0, 70000, "The circuit's 70000 time slices are more than the device holds: at most 65535 (16 bits)."},
        {1, 65535, ""},
        {1, 1000000, "The circuit's 1000000 time slices are more than the device holds: at most 65535 (16 bits)."},
        {2, 4095, ""},
        {2, 4096,
         "The circuit's 4096 time slices are more than the device holds: at most 4095 (12 bits for each processor)."},
        {2, 5000,
         "The circuit's 5000 time slices are more than the device holds: at most 4095 (12 bits for each processor)."},
        {0, 1, ""},
    };
    for (const Case& c : cases) {
        // The compiler goes first because its records, such as TargetRecord::helper and
        // CompileProblem::owner, point at symbols and links of the document. Only then are the
        // sheets and masks cleared and a fresh pane put in, so no line of an earlier case is
        // compared with this one.
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        // The family is set on the studio and on the document together, so that the two agree
        // during the compile.
        studio->family = doc.family = c.family;
        doc.timeSlices = c.slices;
        Link(At("Const", 0), "OUT1", At("Sink", 1), "INP1");
        const std::string what = std::to_string(c.family) + "/" + std::to_string(c.slices);
        if (c.error.empty()) {
            EXPECT_EQ(Compile(), 1) << what << ::testing::PrintToString(pane.lines);
            continue;
        }
        // A refused count returns -1 and leaves just the limit's text and "Build failed", with no
        // summary table. It is not recorded as a problem either, so Problems() stays empty.
        EXPECT_EQ(Compile(), -1) << what;
        EXPECT_THAT(Tail(), ElementsAre(c.error, "    Build failed", "")) << what;
        EXPECT_THAT(compiler.Problems(), IsEmpty()) << what;
    }
}

TEST_F(CircuitTest, ACircuitDocumentCompilesIntoTheFramesOutput) {
    // The frame is not handed to Compile(), yet the output arrives in it, so it has to exist
    // before the compile and outlive it.
    vld::circuit::testing::RecordingMainFrame frame;
    vld::circuit::testing::CircuitBuilder builder;
    CKTDoc document;
    builder.BuildLargeDocument(document, 160, 2);  // ten blocks on each of two processors
    document.SetPathName("/tmp/large.khx");
    EXPECT_EQ(compiler.Compile(document), 1);
    EXPECT_EQ(frame.output.document, &document);
    EXPECT_EQ(frame.output.cleared, 1);
    // Both state bits are masked and compared with kCompiled alone, which proves that the compiled
    // bit is set and also that the compiling bit was taken off again.
    EXPECT_EQ(document.GetState() & (CKTDoc::kCompiling | CKTDoc::kCompiled), CKTDoc::kCompiled);
    EXPECT_THAT(frame.output.lines, Contains("DSP-2 \t\t   0 \t   0 \t\t   50"));
    EXPECT_EQ(frame.output.lines.front(), "---------      Compile Started:  File Name:  /tmp/large.khx      --------");
}

// ================================ link rules ================================

class LinkRules : public CircuitTest {
protected:
    // The base set-up runs first because it prepares the studio that the lines below extend.
    static void SetUpTestSuite() {
        CircuitTest::SetUpTestSuite();
        // These types serve the rule rows: MCParam has a parameter port of type letter M for the
        // multi-channel row, while PtrSrc and PtrUse have an output and an input of letter P for
        // the program memory pointers. The number is given twice, as the first argument and in the
        // definition's opening line, and the two match.
        studio->AddExtra(0x7F0, "Gain",
                         ">G 07F0 MCParam MCParam :test\nINP1 A In :x\nOUT1 A Out :x\nPAR1 M Chans (0 0 10) :x\n^\n");
        studio->AddExtra(0x7F1, "Const", ">G 07F1 PtrSrc PtrSrc :test\nOUT1 P Out :x\nPAR1 A Value (0 -10 10) :x\n^\n");
        studio->AddExtra(0x7F2, "Sink", ">G 07F2 PtrUse PtrUse :test\nINP1 P In :x\n^\n");
    }
    // The link object that leaves the symbol along the drawn link.
    CKTLinkObject* Outgoing(KTSymbol* from, CODLinkComponent* link) {
        // Null comes back both when the compiler has no node for the symbol and when no object of
        // the node belongs to this link. Callers therefore assert on the result before reading its
        // type.
        CKTSymbolNode* n = compiler.NodeOf(from);
        if (!n) return nullptr;
        for (auto& l : n->outgoing)
            if (l->link == link) return l.get();
        return nullptr;
    }
    CKTLinkObject* Incoming(KTSymbol* to, CODLinkComponent* link) {
        CKTSymbolNode* n = compiler.NodeOf(to);
        if (!n) return nullptr;
        for (auto& l : n->incoming)
            if (l->link == link) return l.get();
        return nullptr;
    }
};

// The one link a row is judged by, with its two ends. A row may draw further links to set the
// scene, but those are not looked at on their own.
struct Built {
    KTSymbol *from, *to;
    CODLinkComponent* link;
};

// One row of the table. The builder takes a LinkRules because LinkRuleTable is declared only
// further down, so the rows cast back to it; that holds because the table's own test is the only
// caller. Colours are COLORREF values with red in the low byte: 0x0000FF is red and 0xC00000 a
// blue.
struct RuleCase {
    const char* what;
    std::function<Built(LinkRules&)> build;
    COLORREF outgoing;  // type of the source's object after the compile
    COLORREF incoming;  // type of the target's object (0: the target holds none)
    // In the rows below the mark equals the incoming type where one is given, and the outgoing
    // type otherwise.
    COLORREF mark;
    int width;
    std::vector<std::string> lines;  // the problem lines written
};

class LinkRuleTable : public LinkRules, public ::testing::WithParamInterface<RuleCase> {
public:
    // Helpers the table rows use to build their circuits.
    Built Pair(const char* a, const char* pa, const char* b, const char* pb) {
        // The two symbols stand at neighbouring positions, 0 and 1, with nothing else placed by
        // this helper.
        KTSymbol* x = At(a, 0);
        KTSymbol* y = At(b, 1);
        return {x, y, Link(x, pa, y, pb)};
    }
    using LinkRules::At;
    using LinkRules::Link;
};

TEST_P(LinkRuleTable, TypesMarksAndReports) {
    // The result of Compile() is ignored, as some rows build circuits that fail and others
    // circuits that succeed. The verdict comes from the link objects, the mark and the reported
    // lines.
    const RuleCase& c = GetParam();
    const Built b = c.build(*this);
    Compile();
    CKTLinkObject* out = Outgoing(b.from, b.link);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(out->type, c.outgoing) << c.what;
    CKTLinkObject* in = Incoming(b.to, b.link);
    // The target's side is looked at only when the row gives a non-zero type.
    if (c.incoming) {
        ASSERT_TRUE(in) << c.what;
        EXPECT_EQ(in->type, c.incoming) << c.what;
    }
    EXPECT_EQ(compiler.MarkOf(b.link), std::make_pair(c.mark, c.width)) << c.what;
    // Flags and lines run in parallel in the pane, so this picks the problem lines in the order
    // written. The comparison is exact: a row with an empty list also demands that nothing was
    // reported.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pane.lines.size(); ++i)
        if (pane.flagged[i]) lines.push_back(pane.lines[i]);
    EXPECT_EQ(lines, c.lines) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRuleTable,
    ::testing::Values(
        RuleCase{"into the next component", [](LinkRules& t) { return static_cast<LinkRuleTable&>(t).Pair("Const", "OUT1", "Gain", "INP1"); },
                 0xC0C0C0, 0, 0xC0C0C0, 0, {}},
        RuleCase{"into a later component",
                 [](LinkRules& t) {
                     // Two sources lead into one Sum, so they cannot both stand directly before
                     // it. The row returns the second source's link, which gets a different type
                     // at each end instead of the direct 0xC0C0C0.
                     auto& r = static_cast<LinkRuleTable&>(t);
                     KTSymbol* a = r.At("Const", 0);
                     KTSymbol* b = r.At("Const", 0, 1);
                     KTSymbol* s = r.At("Sum", 1);
                     r.Link(a, "OUT1", s, "INP1");
                     return Built{b, s, r.Link(b, "OUT1", s, "INP2")};
                 },
                 0x0000FF, 0xC00000, 0xC00000, 0, {}},
        RuleCase{"multi-channel output into a parameter",
                 [](LinkRules& t) {
                     auto& r = static_cast<LinkRuleTable&>(t);
                     Built b = r.Pair("MonoToMC", "OUT1", "MCParam", "PAR1");
                     // The converter's own input is fed as well, while the row still returns the
                     // link from the converter to the parameter.
                     r.Link(r.At("Const", 0, 1), "OUT1", b.from, "INP1");
                     return b;
                 },
                 0xC10000, 0, 0xC10000, 3, {}},
        RuleCase{"single channel into a multi-channel input",
                 [](LinkRules& t) { return static_cast<LinkRuleTable&>(t).Pair("Const", "OUT1", "MCSubset", "INP1"); }, 0x0000FF,
                 0, 0x0000FF, 0, {"Error: Data type mismatch: single channel output cannot connect to multichannel input ports"}},
        RuleCase{"an input as source", [](LinkRules& t) { return static_cast<LinkRuleTable&>(t).Pair("Gain", "INP1", "Sink", "INP1"); },
                 0x0000FF, 0, 0x0000FF, 0, {"Error: Link cannot originate from 'Input' port"}},
        RuleCase{"parameter port into a signal input",
                 [](LinkRules& t) { return static_cast<LinkRuleTable&>(t).Pair("Const", "PAR1", "Gain", "INP1"); }, 0x0000FF,
                 0xC00000, 0xC00000, 0, {}},
        RuleCase{"a second external memory pointer",
                 [](LinkRules& t) {
                     // Both links leave the same OUT1. The reader that is linked first and placed
                     // nearer keeps the pointer, and the row returns the other link, the one
                     // refused.
                     auto& r = static_cast<LinkRuleTable&>(t);
                     KTSymbol* buf = r.At("SerialBuf", 0);
                     KTSymbol* r1 = r.At("BufRead", 1);
                     KTSymbol* r2 = r.At("BufRead", 2);
                     r.Link(buf, "OUT1", r1, "INP1");
                     return Built{buf, r2, r.Link(buf, "OUT1", r2, "INP1")};
                 },
                 0x0000FF, 0, 0x0000FF, 0,
                 {"Error: External memory pointer output 'OUT1' of SerialBuf already links to an input; a pointer "
                  "output can link to only one input"}},
        RuleCase{"a second program memory pointer from an output",
                 [](LinkRules& t) {
                     auto& r = static_cast<LinkRuleTable&>(t);
                     KTSymbol* src = r.At("PtrSrc", 0);
                     // The label shows up in the expected text as PtrSrc 'Source', whereas the
                     // unlabelled SerialBuf of the row before is named by its type alone.
                     src->SetLabelText("Source", TRUE);
                     KTSymbol* u1 = r.At("PtrUse", 1);
                     KTSymbol* u2 = r.At("PtrUse", 2);
                     r.Link(src, "OUT1", u1, "INP1");
                     return Built{src, u2, r.Link(src, "OUT1", u2, "INP1")};
                 },
                 0x0000FF, 0, 0x0000FF, 0,
                 {"Error: Program memory pointer output 'OUT1' of PtrSrc 'Source' already links to an input; a "
                  "pointer output can link to only one input"}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "an input as
        // source" becomes an_input_as_source. Descriptions must stay distinct after this
        // replacement. The cast is there because isalnum is undefined for negative char values.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The counterpart of the two refused pointer rows: with a single link, the output's object keeps
// its pointer colour, 0xE000E0 for external and 0x800080 for program memory, and does not turn
// 0x0000FF. The source's node also remembers the symbol that uses the pointer.
TEST_F(LinkRules, FirstPointerLinkKeepsItsTypeAndNamesTheTarget) {
    for (const char* type : {"SerialBuf", "PtrSrc"}) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        // Picks the matching reader and the expected colour for each kind of pointer.
        const bool program = std::string(type) == "PtrSrc";
        KTSymbol* src = At(type, 0);
        KTSymbol* use = At(program ? "PtrUse" : "BufRead", 1);
        CODLinkComponent* l = Link(src, "OUT1", use, "INP1");
        Compile();
        CKTLinkObject* out = Outgoing(src, l);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->type, program ? 0x800080u : 0xE000E0u) << type;
        EXPECT_EQ(compiler.NodeOf(src)->pointerTarget, use) << type;
    }
}

// ================================ diagnostics ================================

TEST_F(CircuitTest, SixErrorsFinishTheCompileASeventhStopsIt) {
    struct Case {
        int errors;
        std::vector<std::string> tail;
    };
    // Every bad link in this test gives the same text, so the first six lines can be checked with
    // one matcher.
    const std::string mismatch = "Error: Data type mismatch: single channel output cannot connect to multichannel input ports";
    for (const Case& c : {Case{6, {"", "Processor\tErrors\tWarnings\t\tComponents", "Main \t\t   6 \t   0 \t\t   12", "",
                                  "Compile failed, 6 error(s), 0 warning(s)", ""}},
                          Case{7, {"More than five errors found when compiling.  Compilation stopped, build failed.",
                                   "    Build failed", ""}}}) {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
        // Each pair sits on its own row and gives exactly one error: a refused link does not also
        // bring the "No input found" error of an unconnected MCSubset. Six pairs make the 12
        // components of the summary row.
        for (int i = 0; i < c.errors; ++i) Link(At("Const", 0, i), "OUT1", At("MCSubset", 1, i), "INP1");
        EXPECT_EQ(Compile(), -1);
        std::vector<std::string> tail = Tail();
        // Guards the iterator arithmetic below, which would run past the end of a shorter list.
        ASSERT_GE(tail.size(), 6u);
        EXPECT_THAT(std::vector<std::string>(tail.begin(), tail.begin() + 6), ::testing::Each(mismatch)) << c.errors;
        // With seven errors the stop message follows directly after the sixth mismatch, so the
        // seventh is counted in ErrorCount() but its own text is not written, and no summary
        // appears.
        EXPECT_EQ(std::vector<std::string>(tail.begin() + 6, tail.end()), c.tail) << c.errors;
        EXPECT_EQ(compiler.ErrorCount(), c.errors);
    }
    // The pane is renewed for each case, so this sees only the pages of the seven-error run.
    EXPECT_EQ(pane.pages.back(), 0);
}

TEST_F(CircuitTest, ALinkProblemShowsTheLinkerInTheProblemColour) {
    // Starting from an input port is the simplest link error, and the only one in this circuit.
    // The problem is filed under the name "Linker" with the link itself as owner, not either
    // symbol.
    CODLinkComponent* l = Link(At("Gain", 0), "INP1", At("Sink", 1), "INP1");
    Compile();
    ASSERT_EQ(compiler.Problems().size(), 1u);
    EXPECT_EQ(compiler.Problems()[0]->name, "Linker");
    EXPECT_EQ(compiler.Problems()[0]->sheet, 0);
    EXPECT_EQ(compiler.Problems()[0]->owner, l);
    EXPECT_EQ(LineColour(l), 0x0000FFu);
    auto* lp = dynamic_cast<CODLineProperties*>(l->FindPropertyById(OD_PROP_LINE));
    ASSERT_TRUE(lp);
    // The drawn line is 3 wide, although the table row for the same link expects 0 as the width in
    // the compiler's mark; the two are separate values.
    EXPECT_EQ(lp->GetLogicalWidth(), 3);
}

TEST_F(CircuitTest, AProblemWithoutAnObjectEndsTheCompileWithItsTextCut) {
    // 1500 characters are well over what the exception carries: the text arrives cut to its first
    // 999. With a null owner there is nothing to attach the problem to, so ReportProblem throws
    // and records nothing. It is called directly here, without a compile.
    const CString text(std::string(1500, 'x'));
    try {
        compiler.ReportProblem(text, nullptr, true);
        FAIL() << "no stop";
    } catch (const KTCompileError& e) {
        EXPECT_EQ(std::string(e.text()), std::string(999, 'x'));
    }
    EXPECT_THAT(compiler.Problems(), IsEmpty());
}

TEST_F(CircuitTest, ProblemsOnSymbolsNameTheirTypeAndCountOnTheirProcessor) {
    At("MCSubset", 0);  // no input: an error on the component
    EXPECT_EQ(Compile(), -1);
    ASSERT_EQ(compiler.Problems().size(), 1u);
    // Valid only after the size check above, and only while the compiler keeps its problems.
    const CompileProblem& p = *compiler.Problems()[0];
    EXPECT_EQ(p.message, "No input found for MCSubset");
    EXPECT_EQ(p.name, "MCSubset");
    EXPECT_EQ(compiler.ErrorsOn(0), 1);
    // The owner is held as a more general type; the cast to KTSymbol fits because this error was
    // raised on a component, where a link error would have a CODLinkComponent.
    EXPECT_EQ(static_cast<KTSymbol*>(p.owner)->m_highlight, 0x0000FFu);
    // Index 2 is the first line after the frame line and "Compiling...". The pane's line carries
    // the "Error: " prefix, which the stored message does not.
    EXPECT_EQ(pane.lines[2], "Error: No input found for MCSubset");
    EXPECT_TRUE(pane.flagged[2]);
}

}  // namespace
}  // namespace compiler_test

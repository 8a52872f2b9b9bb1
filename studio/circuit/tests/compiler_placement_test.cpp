// Distribution over processors, iterators, processor boxes, copies for further processors,
// placement order, addresses and limits; the grouping walks on long chains and against the
// plain admission search on generated circuits.
#include <limits>
#include <map>
#include <random>
#include <set>

#include "compiler_support.h"

namespace compiler_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Picks nodes by the type name of their specification, in node order. Copies made by an iterator
// or for a further processor are nodes of their own, so the size of the result counts copies as
// well as drawn components.
std::vector<CKTSymbolNode*> PlacementNodesOf(CCircuitCompiler& c, const char* type) {
    std::vector<CKTSymbolNode*> out;
    for (int i = 0; i < c.NodeCount(); ++i)
        if (std::string(c.SpecOf(c.Node(i).symbol)->m_name) == type) out.push_back(&c.Node(i));
    return out;
}

// Adds boxes of a chosen size to the common fixture, and a reset for tests that compile more than
// once. Sizes are set by scaling, because a box arrives with the bounds its symbol gives it.
class Placement : public CircuitTest {
public:
    // An iterator box of 900 by 600 at (x, y).
    KTSymbol* Iterator(int count, int first, int step, int x = 20, int y = 20) {
        KTSymbol* box = Add("Iterator", x, y);
        box->SetParameter(1, static_cast<float>(count));
        box->SetParameter(2, static_cast<float>(first));
        box->SetParameter(3, static_cast<float>(step));
        // The bounds are read before scaling, since the factors are the wanted size over the
        // present one. The last two arguments are the point that stays fixed, so the top-left
        // corner remains where the box was added.
        const CRect r = box->GetBounds();
        box->Scale(900.0f / static_cast<float>(r.Width()), 600.0f / static_cast<float>(r.Height()), static_cast<float>(r.left),
                   static_cast<float>(r.top));
        return box;
    }
    // Scales a box symbol to w by h, its top-left corner kept.
    static KTSymbol* Sized(KTSymbol* box, int w, int h) {
        const CRect r = box->GetBounds();
        // The casts come before the division: as integers, 400 over 600 would be 0 and the box
        // would collapse. The box must have a width and height other than 0.
        box->Scale(static_cast<float>(w) / static_cast<float>(r.Width()), static_cast<float>(h) / static_cast<float>(r.Height()),
                   static_cast<float>(r.left), static_cast<float>(r.top));
        return box;
    }
    // Clears the compiler, the drawing and the recorded output, but not doc.family or
    // doc.enableMask. A test that needs particular values sets them again after the call.
    void Fresh() {
        compiler.Destroy();
        doc.sheets.clear();
        doc.masks.clear();
        pane = RecordingPane{};
    }
};

// ================================ iterators ================================

TEST_F(Placement, AnIteratorRepeatsItsContentsWithItsVariables) {
    // Three repeats starting at 10 in steps of 5 give x the values 10, 15 and 20. Parameter 5 is
    // the variable a, the same in each repeat, which is why all the labels read Gain6dB.
    KTSymbol* it = Iterator(3, 10, 5);
    it->SetParameter(5, 3);  // a
    const CRect r = it->GetBounds();
    KTSymbol* g = Add("Gain", r.left + 40, r.top + 100);
    ASSERT_TRUE(Inside(r, g->GetBounds()));
    g->SetFormula(1, "{x}");
    g->SetLabelText("Gain{a*2}dB", TRUE);
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    const auto gains = PlacementNodesOf(compiler, "Gain");
    ASSERT_EQ(gains.size(), 3u);
    std::vector<float> values;
    for (CKTSymbolNode* n : gains) {
        values.push_back(n->symbol->GetParameter(1));
        EXPECT_EQ(n->symbol->GetLabel(), "Gain6dB");
        // The nodes stand for copies; the drawn Gain is a pattern and is not placed itself, so its
        // formula and label text stay available for the next compile.
        EXPECT_NE(n->symbol, g);
    }
    EXPECT_THAT(values, ElementsAre(10, 15, 20));
    // The drawn component gathers its copies' ids.
    EXPECT_EQ(g->m_bMerged, 1);
    // An id starts with the processor number counted from 1, followed by the repeat, also counted
    // from 1. The first and the third repeat are looked up; CString's Find gives -1 for text that
    // is absent.
    EXPECT_NE(g->GetMergedList().Find("1:1-0"), -1);
    EXPECT_NE(g->GetMergedList().Find("1:3-0"), -1);
}

TEST_F(Placement, IteratorEdgeCases) {
    // No copies and nothing placed for a count below 1.
    KTSymbol* it = Iterator(0, 0, 1);
    // A count of 0 is a valid way to switch the contents off: the compile succeeds, and the Gain
    // inside is neither copied nor placed as it was drawn.
    Add("Gain", it->GetBounds().left + 40, it->GetBounds().top + 100);
    EXPECT_EQ(Compile(), 1);
    EXPECT_EQ(compiler.NodeCount(), 0);

    // A component across the top edge.
    Fresh();
    // Starting at y 200 leaves room above the box, so a component 20 above the top edge can reach
    // across it.
    it = Iterator(1, 0, 1, 20, 200);
    KTSymbol* c = Add("Const", it->GetBounds().left + 40, it->GetBounds().top - 20);
    c->SetLabelText("C1", TRUE);
    EXPECT_EQ(Compile(), -1);
    EXPECT_THAT(Messages(), Contains("E:Bottom of Component C1 is intersecting with Iterator"));

    // An iterator reaching far past the canvas: only the stretch that components cover is
    // searched, and a crossing component is still found.
    Fresh();
    it = Iterator(1, 0, 1, 20, 200);
    {
        const CRect r = it->GetBounds();
        // The width becomes two million while the height factor of 1 leaves the height alone. A
        // search that stepped along the whole edge would take very long here.
        it->Scale(2000000.0f / static_cast<float>(r.Width()), 1.0f, static_cast<float>(r.left), static_cast<float>(r.top));
    }
    // At x 1500 the component lies beyond the 920 where the box ended before it was stretched, so
    // it is found only if the new width is used.
    c = Add("Const", 1500, it->GetBounds().top - 20);
    c->SetLabelText("C2", TRUE);
    EXPECT_EQ(Compile(), -1);
    EXPECT_THAT(Messages(), Contains("E:Bottom of Component C2 is intersecting with Iterator"));

    // An iterator drawn up to the end of the coordinates.
    Fresh();
    it = Iterator(1, 0, 1, 20, 200);
    {
        const CRect r = it->GetBounds();
        // Moves the box until its right and bottom edges are exactly the largest int. Adding even
        // 1 to either edge would overflow, which for a signed int is undefined behaviour.
        it->Translate(std::numeric_limits<int>::max() - r.right, std::numeric_limits<int>::max() - r.bottom);
    }
    EXPECT_EQ(Compile(), 1);

    // Copies that could never be placed are refused before they are made.
    Fresh();
    it = Iterator(1000000000, 0, 1);
    Add("ParTag", it->GetBounds().left + 40, it->GetBounds().top + 100);
    EXPECT_EQ(Compile(), -1);
    // This is the only message, and it names the full count asked for. The 4000 is the capacity
    // that PoolsGrowForTheLargestFamilyAndStay reads back for family 0.
    EXPECT_THAT(Messages(), ElementsAre("E:Iterator repeat count 1000000000 makes more components than the circuit can hold (4000)"));

    // Two iterators over one rectangle each lie inside the other's copies.
    Fresh();
    // Both boxes have the same bounds, so each counts as lying inside the other and expanding one
    // brings in the other again. A limit on the depth has to end this, as the repeat counts of 2
    // do not.
    Iterator(2, 0, 1);
    Iterator(2, 0, 1);
    EXPECT_EQ(Compile(), -1);
    EXPECT_THAT(Messages(), Contains("E:Iterators nested more than 30 deep, iterator not expanded"));
}

// Boxes within boxes: an enclosing box, iterator or memo does not cross the edges of the boxes
// it holds, iterators inside iterators multiply, and what lies in a processor box inside another
// belongs to the inner one.
TEST_F(Placement, NestedIteratorsExpandForEveryCopy) {
    KTSymbol* outer = Iterator(2, 0, 1);
    KTSymbol* inner = Sized(Add("Iterator", 100, 100), 600, 400);
    // The inner box gets a count of 2 within an outer count of 2, so the Const and the Sink drawn
    // once must each appear 2 times 2, that is four times.
    inner->SetParameter(1, 2);
    ASSERT_TRUE(Inside(outer->GetBounds(), inner->GetBounds()));
    KTSymbol* c = Add("Const", 160, 200);
    KTSymbol* k = Add("Sink", 360, 200);
    ASSERT_TRUE(Inside(inner->GetBounds(), c->GetBounds()));
    ASSERT_TRUE(Inside(inner->GetBounds(), k->GetBounds()));
    Link(c, "OUT1", k, "INP1");
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    const auto consts = PlacementNodesOf(compiler, "Const");
    const auto sinks = PlacementNodesOf(compiler, "Sink");
    ASSERT_EQ(consts.size(), 4u);
    ASSERT_EQ(sinks.size(), 4u);
    // Each copied sink follows its own copied source in the chain.
    std::set<int> addresses;
    for (CKTSymbolNode* n : sinks) {
        // One incoming link per sink shows that the links were copied with their components: a
        // copied sink still tied to the drawn Const, or to the source of another copy, would break
        // the address check below.
        ASSERT_EQ(n->incoming.size(), 1u);
        CKTSymbolNode* from = n->incoming[0]->peer;
        EXPECT_EQ(std::string(compiler.SpecOf(from->symbol)->m_name), "Const");
        EXPECT_EQ(n->symbol->GetAddress(), from->symbol->GetAddress() + 1);
        addresses.insert(n->symbol->GetAddress());
        addresses.insert(from->symbol->GetAddress());
    }
    // Eight different addresses whose lowest ends in 1 and whose highest ends in 8 leave no gap,
    // so the four pairs follow one another without an unused place.
    EXPECT_EQ(addresses.size(), 8u);
    EXPECT_EQ(*addresses.begin(), 0x10000001);
    EXPECT_EQ(*addresses.rbegin(), 0x10000008);
}

TEST_F(Placement, BoxesInsideBoxes) {
    // An iterator inside a processor box, drawn over a memo.
    doc.family = 1;
    // Bits 0 to 2 enable processors 0, 1 and 2, so neither box in this test raises the warning
    // about a processor that is not enabled.
    doc.enableMask = 0x7;
    KTSymbol* memo = Sized(Add("Memo", 10, 10), 1000, 700);
    KTSymbol* box = Box(2, 20, 20);
    KTSymbol* it = Sized(Add("Iterator", 100, 100), 600, 400);
    it->SetParameter(1, 2);
    KTSymbol* c = Add("Const", 160, 200);
    // The sizes of the symbols come from their files, so the nesting is checked before compiling.
    // If a box no longer fitted, the test stops here and not with a confusing message about
    // crossing edges.
    ASSERT_TRUE(Inside(it->GetBounds(), c->GetBounds()));
    ASSERT_TRUE(Inside(box->GetBounds(), it->GetBounds()));
    ASSERT_TRUE(Inside(memo->GetBounds(), box->GetBounds()));
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    auto consts = PlacementNodesOf(compiler, "Const");
    ASSERT_EQ(consts.size(), 2u);
    // The copies made by the iterator take the processor of the box around it, although the
    // iterator has no processor setting of its own.
    for (CKTSymbolNode* n : consts) EXPECT_EQ(n->processor, 2);

    // A processor box inside another: its contents are on its own processor only.
    Fresh();
    doc.family = 1;
    doc.enableMask = 0x7;
    KTSymbol* outerBox = Box(1, 20, 20);
    // Scaled to 600 wide from x 100, the inner box ends at 700. That leaves room for the Gain at
    // 750, inside the outer box alone.
    KTSymbol* innerBox = Sized(Box(2, 100, 100), 600, 400);
    ASSERT_TRUE(Inside(outerBox->GetBounds(), innerBox->GetBounds()));
    c = Add("Const", 160, 200);
    KTSymbol* k = Add("Sink", 360, 200);
    ASSERT_TRUE(Inside(innerBox->GetBounds(), k->GetBounds()));
    Link(c, "OUT1", k, "INP1");
    KTSymbol* g = Add("Gain", 750, 200);  // in the outer box only
    ASSERT_FALSE(Inside(innerBox->GetBounds(), g->GetBounds()));
    ASSERT_TRUE(Inside(outerBox->GetBounds(), g->GetBounds()));
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    // Three drawn components give three nodes. If the outer box also claimed what the inner one
    // holds, the Const and the Sink would be placed twice.
    EXPECT_EQ(compiler.NodeCount(), 3);
    ASSERT_TRUE(compiler.NodeOf(c) && compiler.NodeOf(k) && compiler.NodeOf(g));
    EXPECT_EQ(compiler.NodeOf(c)->processor, 2);
    EXPECT_EQ(compiler.NodeOf(k)->processor, 2);
    EXPECT_EQ(compiler.NodeOf(g)->processor, 1);
}

TEST_F(Placement, MoreThanThirtyIteratorsOnOneListAreRefused) {
    // The iterators stand six to a row, 300 apart, and 31 is the first number above the limit.
    // Their repeat count is 0, so the refusal comes from how many iterators there are and not from
    // the copies they would make.
    for (int i = 0; i < 31; ++i) Add("Iterator", 40 + (i % 6) * 300, 40 + (i / 6) * 300)->SetParameter(1, 0);
    EXPECT_EQ(Compile(), -1);
    EXPECT_THAT(Messages(), ElementsAre("E:More than 30 iterators on one sheet, iterator not expanded"));
}

// ================================ processors ================================

TEST_F(Placement, ProcessorBoxes) {
    struct Case {
        const char* what;
        int family;
        int number;
        bool straddle;
        std::vector<std::string> messages;
        // The failures differ in where the component ends up: across an edge it falls back to
        // processor 0, in the box of a processor the device lacks it is not placed, and in the box
        // of one that is merely not enabled it is still placed there.
        int processor;  // of the component inside, -1 when it is not placed
    };
    const Case cases[] = {
        {"box of an auxiliary processor", 1, 2, false, {}, 2},
        {"component half inside", 1, 2, true, {"E:Component intersecting DSP assignment box."}, 0},
        {"box beyond the device's processors", 1, 7, false,
         {"E:DSP assignment box names processor 7, which this device does not have"}, -1},
        {"box of a processor not enabled", 1, 3, false, {"W:DSP assignment box names processor Aux-3, which is not enabled"}, 3},
    };
    for (const Case& c : cases) {
        Fresh();
        doc.family = c.family;
        // Bits 0 to 2 are set, so processor 3 exists in this family but is not enabled, while 7
        // does not exist at all. The two cases depend on this difference.
        doc.enableMask = 0x7;
        KTSymbol* box = Box(c.number, 20, 20);
        const CRect r = box->GetBounds();
        // Starting 40 before the right edge, the component begins inside the box and ends outside
        // it; the other position is well within.
        KTSymbol* k = c.straddle ? Add("Const", r.right - 40, r.top + 100) : Add("Const", r.left + 40, r.top + 100);
        Compile();
        EXPECT_EQ(Messages(), c.messages) << c.what;
        CKTSymbolNode* n = compiler.NodeOf(k);
        EXPECT_EQ(n ? n->processor : -1, c.processor) << c.what;
    }
}

TEST_F(Placement, ASheetOnTwoProcessorsIsCopiedAndItsCopiesReportBack) {
    doc.family = 1;
    Sheet();
    doc.masks[0] = 0x5;  // Main and Aux-2
    KTSymbol* s = At("MCSubset", 0);  // no input: one error on each processor
    KTSymbol* c = At("Const", 1);
    Link(c, "OUT1", At("Sink", 2), "INP1");
    EXPECT_EQ(Compile(), -1);
    // The fault is drawn once but compiled on two processors, and each counts its own error.
    // Processor 1 is not in the mask and has no part in this.
    EXPECT_EQ(compiler.ErrorsOn(0), 1);
    EXPECT_EQ(compiler.ErrorsOn(2), 1);
    EXPECT_THAT(Tail(), Contains("Aux-2 \t\t   1 \t   0 \t\t   3"));
    EXPECT_EQ(PlacementNodesOf(compiler, "MCSubset").size(), 2u);
    // One of the errors belongs to a copy that is not on the drawing, so the mark has to end up on
    // the drawn symbol, the one the user can see.
    EXPECT_EQ(s->m_highlight, 0x0000FFu);
    // The drawn symbol names the instances on both processors.
    EXPECT_EQ(c->m_bMerged, 1);
    // The ids count processors from 1, so processor 0 appears as 1: and processor 2 as 3:. The
    // mask below counts from bit 0, which makes the same two processors 0x5.
    EXPECT_NE(c->GetMergedList().Find("1:"), -1);
    EXPECT_NE(c->GetMergedList().Find("3:"), -1);
    EXPECT_EQ(c->m_nProcMask, 0x5);
}

// Copies for a further processor and an iterator's repeats are cloned through an archive: no
// object it wrote (the entries' transforms) may be freed before it ends, or a later object at
// that address goes out as a reference to it and the stream is refused (seen where the
// allocator reuses addresses at once; checked here through the archive's own note).
TEST_F(Placement, LinkedSubCircuitsAreCopiedWithEveryWrittenObjectAliveUntilTheArchiveEnds) {
    struct Case {
        const char* what;
        int mask;
        bool iterator;
        std::size_t copies;  // of each component type
    };
    // The expected numbers add up as follows: the pair outside the iterator counts once and the
    // pair inside it twice, so one processor holds 1 + 2 = 3 of each type, and two processors hold
    // 6.
    const Case cases[] = {
        {"to a second processor", 0x5, false, 2},
        {"through an iterator", 0x1, true, 3},
        {"to a second processor and through an iterator there", 0x5, true, 6},
    };
    for (const Case& k : cases) {
        Fresh();
        // The counter is static and shared by all archives of the run, so it is compared with its
        // value before the case and not with 0.
        const std::size_t earlyBefore = CArchive::WrittenObjectsDestroyedEarly();
        doc.family = 1;
        Sheet();
        doc.masks[0] = k.mask;
        Link(At("Const", 0), "OUT1", At("Sink", 1), "INP1");
        if (k.iterator) {
            // Placed at y 400, away from the linked pair drawn above, so that pair stays outside
            // the iterator and is not repeated.
            KTSymbol* it = Iterator(2, 0, 1, 20, 400);
            const CRect r = it->GetBounds();
            KTSymbol* c = Add("Const", r.left + 40, r.top + 100);
            KTSymbol* s = Add("Sink", r.left + 400, r.top + 100);
            ASSERT_TRUE(Inside(r, c->GetBounds()) && Inside(r, s->GetBounds()));
            Link(c, "OUT1", s, "INP1");
        }
        EXPECT_EQ(Compile(), 1) << k.what << ::testing::PrintToString(pane.lines);
        EXPECT_EQ(PlacementNodesOf(compiler, "Const").size(), k.copies) << k.what;
        EXPECT_EQ(PlacementNodesOf(compiler, "Sink").size(), k.copies) << k.what;
        // The counts above can come out right even when an object was freed too early, because
        // that does harm only if its address is used again. The archive's own counter catches it
        // on any allocator.
        EXPECT_EQ(CArchive::WrittenObjectsDestroyedEarly(), earlyBefore) << k.what;
    }
}

// Sets a mark on a drawn link and another on its copy, merges them, and reads the result from the
// drawn link. Marks are put in by hand because a compile would not yield each pair of colours on
// demand.
TEST_F(Placement, CopiesCarryTheirLinkMarksBack) {
    struct Case {
        COLORREF current;   // the drawn link's colour
        COLORREF recorded;  // the copy's mark
        int recordedWidth;
        COLORREF colour;  // the drawn link's colour afterwards
        int width;
    };
    // A red drawn link keeps its red against a grey copy, and a plain one takes red from its copy.
    // The mark 0xC10000 replaces a drawn 0 but not a grey 0xC0C0C0, so the outcome depends on both
    // colours and not just on the copy's. With neither marked, the link ends as 0xC00000 with
    // width 0.
    const Case cases[] = {
        {0x0000FF, 0xC0C0C0, 0, 0x0000FF, 3}, {0, 0x0000FF, 0, 0x0000FF, 3},         {0xC0C0C0, 0xFF7800, 0, 0xFF7800, 3},
        {0, 0xC10000, 3, 0xC10000, 3},         {0xC0C0C0, 0xC10000, 3, 0xC0C0C0, 0}, {0, 0, 0, 0xC00000, 0},
    };
    for (const Case& c : cases) {
        Fresh();
        CODLinkComponent* drawn = Link(At("Const", 0), "OUT1", At("Sink", 1), "INP1");
        CODComponentSet set, copies;
        set.Add(drawn);
        // Cloning is called directly so that there is exactly one copy whose original is known;
        // the compiler needs that pairing to carry the mark back.
        compiler.CloneComponents(set, copies);
        ASSERT_EQ(copies.GetSize(), 1);
        auto* copy = static_cast<CODLinkComponent*>(copies[0]);
        compiler.MarkLink(drawn, c.current, 0);
        compiler.MarkLink(copy, c.recorded, c.recordedWidth);
        compiler.CarryMarksBack();
        // The colour is read from the line property of the link, which is what gets drawn, and not
        // from the compiler's record of marks.
        auto* lp = dynamic_cast<CODLineProperties*>(drawn->FindPropertyById(OD_PROP_LINE));
        ASSERT_TRUE(lp);
        EXPECT_EQ(lp->GetColor(), c.colour) << std::hex << c.current << " " << c.recorded;
        EXPECT_EQ(lp->GetLogicalWidth(), c.width) << std::hex << c.current << " " << c.recorded;
        compiler.Reset();
    }
}

TEST_F(Placement, PoolsGrowForTheLargestFamilyAndStay) {
    std::vector<int> capacities;
    // Family 2 needs the larger pool, and going back to 0 must not shrink it: 4000, then 8192,
    // then 8192 again.
    for (int family : {0, 2, 0}) {
        doc.sheets.clear();
        doc.masks.clear();
        doc.family = family;
        doc.AddSheet(0x10001);
        ASSERT_EQ(compiler.Compile(doc, &pane), 1);
        capacities.push_back(compiler.Capacity());
        // Reset is the only clean-up between the compiles, so this test also shows that the larger
        // pool outlives a Reset.
        compiler.Reset();
    }
    EXPECT_THAT(capacities, ElementsAre(4000, 8192, 8192));
}

// ================================ order, addresses, limits ================================

TEST_F(Placement, PipeSourcesComeFirst) {
    KTSymbol* c = At("Const", 0);
    KTSymbol* g = At("Gain", 1);
    Link(c, "OUT1", g, "INP1");
    // The pipe source is added after the Const and the Gain, so neither the order of drawing nor
    // the links would put it first.
    KTSymbol* p = At("PipeSource", 0, 1);
    KTSymbol* s = At("Sink", 1, 1);
    Link(p, "OUT1", s, "INP1");
    EXPECT_EQ(Compile(), 1);
    EXPECT_EQ(p->GetAddress(), 0x10000001);
    EXPECT_EQ(compiler.NodeOf(p)->order, 0);
    // Only the source itself moves to the front. The sink it feeds is not pulled along and still
    // comes after the Const of the other chain.
    EXPECT_GT(compiler.NodeOf(s)->order, compiler.NodeOf(c)->order);
}

TEST_F(Placement, FiveParameterLinksTakeOneSlot) {
    KTSymbol* c = At("Const", 0);
    // One output feeds the parameter inputs of five different Gains, so all five links start at
    // the same node.
    for (int i = 0; i < 5; ++i) Link(c, "OUT1", At("Gain", 1, i), "PAR1");
    EXPECT_EQ(Compile(), 1) << ::testing::PrintToString(pane.lines);
    EXPECT_EQ(c->GetAddress(), 0x10000001);
    EXPECT_EQ(compiler.NodeOf(c)->packsParameterLinks, 1);
    // One Const and five Gains make six, and the slot that packs the parameter links is the
    // seventh. A slot for each link would give eleven.
    EXPECT_EQ(compiler.ComponentsOn(0), 7);
}

TEST_F(Placement, PerProcessorLimits) {
    struct Case {
        int family;
        int mask;
        int components;
        std::string stop;  // empty: compiles
    };
    // The limit is exclusive: 255 components compile on family 0 and 256 do not, just as the >= in
    // the message says. Mask 0x4 is bit 2, which the message counts from 1 as DSP-3.
    const Case cases[] = {
        {0, 0x10001, 255, ""},
        {0, 0x10001, 256, "Too many components( 256, >=256) in circuit"},
        {2, 0x4, 768, "Too many components( 768, >=768) destined on single DSP: DSP-3"},
    };
    for (const Case& c : cases) {
        Fresh();
        doc.family = c.family;
        doc.AddSheet(c.mask);
        // The rows repeat after ten, so component 100 lies exactly on component 0. That keeps the
        // coordinates small however many are added, and unlinked components may overlap here.
        for (int i = 0; i < c.components; ++i) Add("Const", 40 + (i % 10) * 200, 40 + (i / 10) % 10 * 200);
        const int result = Compile();
        if (c.stop.empty()) {
            EXPECT_EQ(result, 1) << c.components;
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_THAT(Tail(), ElementsAre(c.stop, "    Build failed", "")) << c.components;
        }
    }
}

// ================================ the walks ================================

// A chain of nodes outside any compile, each linked to the next by a link of the type.
struct Chain {
    // Both vectors get their full size before the first link is made and do not grow afterwards.
    // The links hold plain pointers to the nodes, so a later reallocation would leave them
    // dangling.
    Chain(int n, COLORREF type) : nodes(static_cast<std::size_t>(n)), groups(static_cast<std::size_t>(n)) {
        for (int i = 0; i + 1 < n; ++i) {
            CKTLinkObject* l = nodes[i].AddOutgoing(&nodes[i + 1], nullptr, nullptr, nullptr);
            l->type = type;
            // A link is two objects, one on the outgoing side and one on the incoming side, and
            // both need the type: a walk may read it from either end.
            nodes[i + 1].AddIncoming(&nodes[i], nullptr, nullptr, nullptr, true, dummy)->type = type;
        }
        for (auto& g : groups) g.Reset();
    }
    std::vector<CKTSymbolNode> nodes;
    std::vector<CKTNodeGroup> groups;
    // Stands in for the flag AddIncoming expects; the value is not looked at. It is declared last,
    // but its initialiser still runs before the constructor's body uses it.
    bool dummy = false;
};

TEST_F(Placement, WalksOnALongChainKeepToTheHeap) {
    // A walk that called itself once per node would be 8192 calls deep on these chains, which is
    // the depth the test is about.
    constexpr int kLength = 8192;
    compiler.m_cycleCheck = 0;
    {
        Chain c(kLength, 0xC0C0C0);
        // The target comes first and the start second. The chain has a single way through, so the
        // path found must hold all 8192 nodes, both ends included.
        EXPECT_TRUE(compiler.FindPath(&c.nodes.back(), &c.nodes.front(), true));
        EXPECT_EQ(compiler.PathStack().size(), static_cast<std::size_t>(kLength));
        compiler.CheckLoops(&c.nodes.front(), nullptr);
        EXPECT_EQ(c.nodes.back().visited, 1);
        // Links of type 0xC0C0C0 bind their nodes together, so adding the first node brings the
        // whole chain into the one group.
        EXPECT_TRUE(compiler.AddToGroup(&c.groups[0], &c.nodes.front()));
        EXPECT_EQ(c.groups[0].members.size(), static_cast<std::size_t>(kLength));
    }
    {
        Chain c(kLength, 0xC00000);
        // With type 0xC00000 a node does not bring its neighbour along, so each one goes into its
        // own group and the groups form a chain as long as the nodes did.
        for (int i = 0; i < kLength; ++i) compiler.AddToGroup(&c.groups[static_cast<std::size_t>(i)], &c.nodes[static_cast<std::size_t>(i)]);
        compiler.OrderGroups(&c.groups[0], nullptr);
        // Levels count from 0 and rise by one with each link, so the last of 8192 groups is at
        // 8191.
        EXPECT_EQ(c.groups.back().level, kLength - 1);
    }
}

// The grouping with the admission search as written: one fresh path search per member.
class PlainCompiler : public CCircuitCompiler {
public:
    // Decides whether a node may join a group. It is refused if it can be reached from a member by
    // some way other than a direct link: with m to x to node, joining would leave x having to run
    // both after and before the same group.
    bool CanJoin(CKTNodeGroup& group, CKTSymbolNode* node) override {
        for (CKTSymbolNode* m : group.members)
            if (m == node) return false;
        std::vector<CKTLinkObject*> held;
        for (CKTSymbolNode* m : group.members)
            for (const auto& l : m->outgoing)
                if (l->peer == node && l->type != 0xC0C0C0 && l->active) {
                    // Direct links from members are switched off during the search, as each would
                    // count as a path and refuse the node at once. Links of type 0xC0C0C0 stay on.
                    // The ones switched off are remembered, so links that were inactive before are
                    // not turned on afterwards.
                    l->active = 0;
                    held.push_back(l.get());
                }
        bool ok = true;
        // With the cycle check off, only a node that is already a member is refused.
        if (CycleCheck())
            for (CKTSymbolNode* m : group.members)
                if (plainFindPath(node, m)) {
                    ok = false;
                    break;
                }
        // Runs whatever the search found, since the loop above leaves by break and not by return.
        // A link left switched off would change the answers for later nodes.
        for (CKTLinkObject* l : held) l->active = 1;
        return ok;
    }

private:
    // Clears every mark, then searches depth first.
    bool plainFindPath(CKTSymbolNode* target, CKTSymbolNode* start) {
        // The marks are cleared for each search, because a node ruled out on the way from one
        // member says nothing about the next search, where other links may be active.
        for (int i = 0; i < NodeCount(); ++i) marks[&Node(i)] = false;
        return search(target, start);
    }
    bool search(CKTSymbolNode* target, CKTSymbolNode* at) {
        // Marks stop the search from going round a feedback loop for ever. A node already marked
        // has either been searched in vain or lies on the present path, so skipping it loses
        // nothing. The depth of the calls grows with the path, which is fine for the small
        // circuits generated below.
        if (marks[at]) return false;
        if (at == target) return true;
        marks[at] = true;
        for (const auto& l : at->outgoing)
            if (l->active && search(target, l->peer)) return true;
        return false;
    }
    std::map<CKTSymbolNode*, bool> marks;
};

TEST_F(Placement, GroupsOrderAndAddressesMatchThePlainSearch) {
    // The seed is fixed and the numbers are reduced with %, not with a library distribution, so
    // the same circuits are generated on any platform and a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 12; ++round) {
        Fresh();
        // Chains with fan-outs and feedback: every component feeds a few later ones and now
        // and then an earlier one.
        const int n = 12 + static_cast<int>(random() % 30);
        std::vector<KTSymbol*> parts;
        std::vector<std::vector<const char*>> freeInputs;
        for (int i = 0; i < n; ++i) {
            const char* type = random() % 3 == 0 ? "Sum" : "Gain";
            parts.push_back(At(type, i % 7, i / 7));
            // The inputs still free for each component. An input is taken off the list when it is
            // linked, so none gets two links and the error for multiple inputs cannot arise.
            freeInputs.push_back(std::string(type) == "Sum" ? std::vector<const char*>{"INP1", "INP2"}
                                                           : std::vector<const char*>{"INP1"});
        }
        for (int i = 0; i < n; ++i) {
            const int links = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < links; ++k) {
                const bool back = random() % 5 == 0;
                // A feedback link goes to any component from 0 to i, a forward one to one of the
                // next four. For i = 5 that is 0 to 5, or 6 to 9.
                const int to = back ? static_cast<int>(random() % (i + 1)) : i + 1 + static_cast<int>(random() % 4);
                // An attempt past the end, to itself or to a component with no free input is
                // dropped and not tried again, so a component may end up with fewer links than
                // drawn, or none. For the last component, forward attempts always fall past the
                // end.
                if (to >= n || to == i || freeInputs[static_cast<std::size_t>(to)].empty()) continue;
                Link(parts[static_cast<std::size_t>(i)], "OUT1", parts[static_cast<std::size_t>(to)],
                     freeInputs[static_cast<std::size_t>(to)].back());
                freeInputs[static_cast<std::size_t>(to)].pop_back();
            }
        }
        Compile();
        // The results are copied out before the second compile, because it works on the same
        // document and writes addresses into the same symbols. Comparing afterwards would set the
        // second result against itself.
        std::vector<int> fastOrder, fastAddress, fastGroup;
        for (int i = 0; i < compiler.NodeCount(); ++i) {
            fastOrder.push_back(compiler.Node(i).order);
            fastAddress.push_back(compiler.Node(i).symbol->GetAddress());
            fastGroup.push_back(compiler.Node(i).group->level);
        }
        // Differs from the tested compiler only in CanJoin, so a mismatch points to the faster
        // admission search.
        PlainCompiler plain;
        RecordingPane plainPane;
        plain.Compile(doc, &plainPane);
        // Stops the test on a mismatch, as the loop below indexes the saved results by the node
        // count of the second compiler.
        ASSERT_EQ(plain.NodeCount(), compiler.NodeCount());
        for (int i = 0; i < plain.NodeCount(); ++i) {
            EXPECT_EQ(plain.Node(i).order, fastOrder[static_cast<std::size_t>(i)]) << round << " node " << i;
            EXPECT_EQ(plain.Node(i).symbol->GetAddress(), fastAddress[static_cast<std::size_t>(i)]) << round << " node " << i;
            EXPECT_EQ(plain.Node(i).group->level, fastGroup[static_cast<std::size_t>(i)]) << round << " node " << i;
        }
        // The output must agree as well, including the warnings about the feedback loops these
        // circuits contain.
        EXPECT_EQ(plainPane.lines, pane.lines) << round;
        // Done before the next round, in which Fresh clears the sheets this second compiler has
        // been working on.
        plain.Destroy();
    }
}

}  // namespace
}  // namespace compiler_test

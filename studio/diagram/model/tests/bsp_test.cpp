/*
 * Checks the spatial index that cuts component boxes into pieces along the split lines of a tree
 * of nodes. Some tests go through CODBspTree, where an extent must be set before components are
 * added and queries must report a cut component once. Others drive CODBspNode directly to pin down
 * how it classifies, splits, inserts and removes.
 */
#include <gtest/gtest.h>

#include "test_box.h"
#include <functional>

#include "vld/diagram/bsp.h"

namespace {

TEST(SpatialIndex, BuildAndExtent) {
    CODBspTree t;
    CCArray_T<CODComponent*> out;
    SmartPtr<CTestBox> box(MakeBox(0, 0, 10, 10));
    t.AddComponent(box.get());  // no root yet: nothing
    t.FindIntersecting(out, RECT{0, 0, 100, 100});
    EXPECT_EQ(out.GetSize(), 0);
    // The corners are given in reverse and must come out ordered, and a requested cell of 1 is
    // raised to 2.
    t.Build(RECT{100, 100, 0, 0}, 1);
    EXPECT_EQ(t.GetMinimumCell(), 2);
    EXPECT_EQ(t.GetRoot()->GetRect(), CRect(0, 0, 100, 100));
    // The cells expected from here on fit a tenth of the shorter side, with a floor of 2: 1000
    // gives 100, 5 gives 2 and 2400 gives 240.
    t.SetExtent(0, 0, 1000, 1000);
    EXPECT_EQ(t.GetMinimumCell(), 100);
    t.SetExtent(0, 0, 1000, 5);
    EXPECT_EQ(t.GetMinimumCell(), 2);
    t.SetExtent(0, 0, 2400, 3200);
    EXPECT_EQ(t.GetMinimumCell(), 240);
}

TEST(SpatialIndex, NodeClassification) {
    const CODBspNode wide(0, 0, 100, 50);  // vertical line at 50
    // The codes are 0 for lying on the line, 1 for the first side, 2 for the second and 3 for
    // crossing. A box that merely touches the line belongs to the side it lies on, so 0 to 50 is 1
    // and 50 to 60 is 2.
    struct Case {
        RECT r;
        int c;
    } cases[] = {{{50, 0, 50, 10}, 0}, {{0, 0, 50, 10}, 1}, {{10, 0, 60, 10}, 3}, {{50, 0, 60, 10}, 2},
                 {{60, 0, 70, 10}, 2}};
    for (const Case& c : cases) EXPECT_EQ(wide.ClassifyRect(c.r.left, c.r.top, c.r.right, c.r.bottom), c.c);
    const CODBspNode tall(0, 0, 50, 100);  // horizontal line at 50
    EXPECT_EQ(tall.ClassifyRect(0, 10, 10, 60), 3);
    EXPECT_EQ(tall.ClassifyPoint(0, 50), 0);
    // Only the distance along the split axis matters: x = 99 is outside the node, yet y = 49 still
    // gives 1.
    EXPECT_EQ(tall.ClassifyPoint(99, 49), 1);
    RECT a, b;
    tall.SplitRect(RECT{0, 0, 50, 100}, a, b);
    // Both halves keep the line itself as an edge, so no gap opens between them.
    EXPECT_EQ(CRect(a), CRect(0, 0, 50, 50));
    EXPECT_EQ(CRect(b), CRect(0, 50, 50, 100));
}

TEST(SpatialIndex, PiecesAndQueries) {
    CODBspTree t;
    t.SetExtent(0, 0, 1000, 1000);
    // The root's line is at x = 500, so this box is cut there into at least two pieces.
    SmartPtr<CTestBox> across(MakeBox(400, 100, 600, 200));
    SmartPtr<CTestBox> onLine(MakeBox(500, 600, 500, 700));  // zero width, on the root's line
    SmartPtr<CTestBox> left(MakeBox(10, 10, 20, 20));
    CCArray_T<CODComponent*> all;
    all.Add(across.get());
    all.Add(onLine.get());
    all.Add(left.get());
    t.AddComponents(&all);
    int pieces = 0;
    std::function<void(const CODBspNode*)> count = [&](const CODBspNode* n) {
        if (!n) return;
        for (const CODBspRect& e : n->GetEntries()) pieces += e.component == across.get();
        count(n->GetFirst());
        count(n->GetSecond());
    };
    count(t.GetRoot());
    // Deeper nodes may cut the box again, so only the lower bound is fixed.
    EXPECT_GE(pieces, 2);
    bool rootHoldsLine = false;
    for (const CODBspRect& e : t.GetRoot()->GetEntries()) rootHoldsLine |= e.component == onLine.get();
    EXPECT_TRUE(rootHoldsLine);

    CCArray_T<CODComponent*> out;
    t.FindIntersecting(out, RECT{0, 0, 1000, 1000});
    // Three components come back although there are more pieces, so each is reported once.
    EXPECT_EQ(out.GetSize(), 3);
    t.FindContained(out, RECT{300, 50, 700, 250});
    // The array still held three results, so a query must replace its contents. The box also has
    // to be judged as a whole, not piece by piece.
    ASSERT_EQ(out.GetSize(), 1);
    EXPECT_EQ(out[0], across.get());
    // A query lying on the line visits both halves.
    t.FindIntersecting(out, RECT{500, 150, 500, 160});
    EXPECT_EQ(out.GetSize(), 1);
    t.FindAtPoint(out, 500, 150, 0);
    EXPECT_EQ(out.GetSize(), 1);
    // The last argument is a tolerance: the box ends at 20, so 21 is within reach of 1 and 22 is
    // not.
    t.FindAtPoint(out, 21, 21, 1);
    EXPECT_EQ(out.GetSize(), 1);
    t.FindAtPoint(out, 22, 22, 1);
    EXPECT_EQ(out.GetSize(), 0);

    t.RemoveComponent(across.get());
    t.FindIntersecting(out, RECT{0, 0, 1000, 1000});
    // All pieces of the removed box must be gone; the other two components stay.
    EXPECT_EQ(out.GetSize(), 2);
}

}  // namespace

TEST(SpatialIndex, NodeInsertSubdividesDownToTheCell) {
    CODBspNode root(0, 0, 100, 100);
    int owner = 0;
    auto* tag = reinterpret_cast<CODComponent*>(&owner);  // entries never touch their component
    root.Insert({CODBspRect{10, 10, 20, 20, tag}}, 10);
    ASSERT_NE(root.GetFirst(), nullptr);  // square: split at x = 50, the entry lies left
    // Children are made only where an entry needs them, so the empty right half has no node.
    EXPECT_EQ(root.GetSecond(), nullptr);
    EXPECT_EQ(root.GetFirst()->GetRect(), CRect(0, 0, 50, 100));
    ASSERT_NE(root.GetFirst()->GetFirst(), nullptr);  // taller than wide: split at y = 50
    EXPECT_EQ(root.GetFirst()->GetFirst()->GetRect(), CRect(0, 0, 50, 50));

    CODBspNode across(0, 0, 100, 100);
    across.Insert({CODBspRect{40, 0, 60, 10, tag}, CODBspRect{50, 20, 50, 30, tag}}, 1000);
    // Larger than the cell on neither axis: everything stays at the node.
    EXPECT_EQ(across.GetEntries().size(), 2u);
    CODBspNode cut(0, 0, 100, 100);
    // With a small cell the first entry is cut into 40 to 50 and 50 to 60, which creates both
    // children.
    cut.Insert({CODBspRect{40, 0, 60, 10, tag}, CODBspRect{50, 20, 50, 30, tag}}, 1);
    ASSERT_EQ(cut.GetEntries().size(), 1u);  // zero width on the line stays
    EXPECT_EQ(cut.GetEntries()[0].left, 50);
    ASSERT_NE(cut.GetFirst(), nullptr);
    ASSERT_NE(cut.GetSecond(), nullptr);
    // A cell size of 1 behaves as 2: the smallest cells are under 2 on both axes.
    CODBspNode small(0, 0, 8, 8);
    // Halving 8 gives 4, 2 and 1, so a node of size 2 must still be split.
    small.Insert({CODBspRect{1, 1, 7, 7, tag}}, 1);
    std::function<void(const CODBspNode*)> smallest = [&](const CODBspNode* n) {
        // Only nodes without children are measured; larger ones are just passed through.
        if (!n->GetFirst() && !n->GetSecond()) {
            EXPECT_TRUE(n->GetRect().Width() < 2 && n->GetRect().Height() < 2) << n->GetRect().Width();
            return;
        }
        if (n->GetFirst()) smallest(n->GetFirst());
        if (n->GetSecond()) smallest(n->GetSecond());
    };
    smallest(&small);
}

TEST(SpatialIndex, SplitLineOfAFarOffNodeDoesNotWrap) {
    // The two edges add up to 4100000000, more than a 32-bit int can hold. A wrapped sum would put
    // the line at a negative x and the small box below on side 2 instead of 1.
    const CODBspNode far(2000000000, 0, 2100000000, 10);
    RECT a, b;
    far.SplitRect(RECT{2000000000, 0, 2100000000, 10}, a, b);
    EXPECT_EQ(a.right, 2050000000);
    EXPECT_EQ(far.ClassifyRect(2000000001, 0, 2000000002, 5), 1);
}

TEST(SpatialIndex, NodeRemovesManyComponentsSharingANode) {
    // Entries on the root's line all stay at the root; removing several at once takes exactly
    // their pieces, keeps the others in their order and counts each piece removed.
    int owners[6] = {};
    CODComponent* tags[6];
    // Distinct addresses are enough to tell the owners apart; the pointers are just compared, not
    // followed.
    for (int i = 0; i < 6; ++i) tags[i] = reinterpret_cast<CODComponent*>(&owners[i]);
    CODBspNode root(0, 0, 100, 100);
    CODBspNode::PieceCounts counts;
    std::vector<CODBspRect> entries;
    for (int i = 0; i < 6; ++i) entries.push_back(CODBspRect{50, 10 * i, 50, 10 * i + 5, tags[i]});
    entries.push_back(CODBspRect{50, 70, 50, 75, tags[1]});  // a second piece of one component
    root.Insert(entries, 1, &counts);
    ASSERT_EQ(root.GetEntries().size(), 7u);
    EXPECT_EQ(*counts.Find(tags[1]), 2);

    // entries[4] is listed twice though only one such piece exists; its count must end at 0, not
    // below.
    EXPECT_TRUE(root.Remove({entries[1], entries[4], entries[6], entries[4]}, &counts));
    std::vector<CODComponent*> left;
    for (const CODBspRect& e : root.GetEntries()) left.push_back(e.component);
    EXPECT_EQ(left, (std::vector<CODComponent*>{tags[0], tags[2], tags[3], tags[5]}));
    // The count drops to 0 but the key can still be found, which the dereference relies on.
    EXPECT_EQ(*counts.Find(tags[1]), 0);
    EXPECT_EQ(*counts.Find(tags[4]), 0);
    EXPECT_EQ(*counts.Find(tags[0]), 1);
    // A second removal finds nothing to take and must report that.
    EXPECT_FALSE(root.Remove({entries[1], entries[4]}, &counts));
}

// Move, rotate, scale, align, spacing and size through the history.
#include <cmath>
#include <memory>

#include "editing_fixture.h"
#include "vld/diagram/commands/geometric.h"

using GeometricCommands = DrawingTest;

namespace {
// Turns the CString that GetDescription fills into a std::string, so that the tests can compare it
// with plain literals.
std::string describeGeometric(const CODCommand& c) {
    CString s;
    c.GetDescription(s);
    return s.GetString();
}
}  // namespace

// The box's right edge is already at 1000, the canvas's own edge, so of the 1 pixel asked for
// nothing is left.
TEST_F(GeometricCommands, NudgeAtTheRightEdgeStoresZero) {
    CODComponent* a = add(990, 0, 1000, 10);
    auto* m = new CODMoveCommand(model.get(), 1, 0);
    m->AddComponent(a);
    run(m);
    // The offset is read back after the run: the command holds the distance really moved, and its
    // description prints that rather than the 1 it was built with.
    EXPECT_EQ(m->m_nOffsetX, 0);
    EXPECT_EQ(describeGeometric(*m), "Move Command: x = 0  y = 0");
    EXPECT_EQ(a->GetBounds(), CRect(990, 0, 1000, 10));
    model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(990, 0, 1000, 10));
}

// An undo must not be held to the canvas as a new move is: -100 from left 90 gives -10, and
// stopping at the edge would leave the box at 0.
TEST_F(GeometricCommands, MoveUndoReturnsAComponentThatStartedOffTheCanvas) {
    CODComponent* a = add(-10, 0, 40, 50);
    auto* m = new CODMoveCommand(model.get(), 100, 5);
    m->AddComponent(a);
    run(m);
    EXPECT_EQ(a->GetBounds(), CRect(90, 5, 140, 55));
    model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(-10, 0, 40, 50));
    model->Redo();
    EXPECT_EQ(a->GetBounds(), CRect(90, 5, 140, 55));
    // The spatial index follows.
    CODComponentSet found;
    // The point (100, 20) lies inside the moved box, 90 to 140 by 5 to 55, but outside the
    // starting one, which ends at x = 40. An index still holding the old bounds would find
    // nothing.
    model->FindComponentsAtPoint(found, 100, 20, 0);
    EXPECT_EQ(found.GetSize(), 1);
}

// At 1200 wide the box cannot fit a canvas of 1000 at any offset, so the move is not cut down and
// left goes from 0 to -50.
TEST_F(GeometricCommands, MoveLargerThanTheCanvasKeepsItsOffset) {
    CODComponent* a = add(0, 0, 1200, 10);
    auto* m = new CODMoveCommand(model.get(), -50, 0);
    m->AddComponent(a);
    run(m);
    EXPECT_EQ(m->m_nOffsetX, -50);
    EXPECT_EQ(a->GetBounds().left, -50);
}

// Angles are in tenths of a degree: 900 is described as 90.0.
TEST_F(GeometricCommands, RotateAndUndoAboutTheSavedCentre) {
    CODComponent* a = add(100, 100, 160, 120);
    auto* r = new CODRotateCommand(model.get(), 900);
    r->SetAspectRatio(0, 3);  // refused: both must be positive
    r->AddComponent(a);
    EXPECT_EQ(describeGeometric(*r), "Rotate Command: angle = 90.0  aspect ratio = 1:1");
    run(r);
    // The centre (130, 110) stays and the half sizes 30 and 10 change places: 130 - 10 = 120, 110
    // - 30 = 80, 130 + 10 = 140, 110 + 30 = 140.
    EXPECT_EQ(a->GetBounds(), CRect(120, 80, 140, 140));
    model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(100, 100, 160, 120));
}

// Scaling by -1 from handle 0 keeps x = 100 in place and folds the box over it, from 100 to 150
// into 50 to 100.
TEST_F(GeometricCommands, ScaleMirrorUndoneAboutTheOppositeHandle) {
    CODComponent* a = add(100, 0, 150, 20);
    auto* s = new CODScaleCommand(model.get(), -1.0f, 1.0f, 0);
    s->AddComponent(a);
    run(s);
    EXPECT_EQ(a->GetBounds(), CRect(50, 0, 100, 20));
    // The inverse is only looked at and never run, so the test owns it. The fixed edge x = 100 is
    // now the box's right side, hence handle 2 in place of 0; the factor is 1 / -1 = -1.
    std::unique_ptr<CODCommand> inverse(s->CreateInverse());
    auto* back = dynamic_cast<CODScaleCommand*>(inverse.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_nHandle, 2);
    EXPECT_EQ(back->m_fScaleX, -1.0f);
    model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(100, 0, 150, 20));
    // A flip in both directions takes a handle to the one four places on, 0 to 4. A horizontal
    // flip swaps 7 and 3, a vertical one 1 and 5.
    EXPECT_EQ(CODScaleCommand::MirrorHandle(0, true, true), 4);
    EXPECT_EQ(CODScaleCommand::MirrorHandle(7, true, false), 3);
    EXPECT_EQ(CODScaleCommand::MirrorHandle(1, false, true), 5);
}

TEST_F(GeometricCommands, ScaleByZeroOrNonFiniteIsRefused) {
    CODComponent* a = add(100, 0, 150, 20);
    // None of these factors has a usable inverse, so an undo could not bring the size back. NaN
    // compares unequal to everything, so a test against zero alone would let it through.
    for (float bad : {0.0f, INFINITY, NAN}) {
        auto* s = new CODScaleCommand(model.get(), bad, 1.0f, 0);
        s->AddComponent(a);
        EXPECT_FALSE(model->Do(s));
        // A refused command stays with the caller, which has to delete it.
        delete s;
    }
    EXPECT_EQ(a->GetBounds(), CRect(100, 0, 150, 20));
    EXPECT_FALSE(model->GetTransactionModel()->HasUndo());
    EXPECT_TRUE(notices.types.empty());
}

TEST_F(GeometricCommands, AlignLeftToTheLastComponent) {
    CODComponent* a = add(50, 0, 60, 10);
    CODComponent* b = add(80, 20, 90, 30);
    CODComponent* c = add(10, 40, 20, 50);
    auto* al = new CODAlignCommand(model.get(), CODAlignCommand::Left);
    // The order of the set matters: c comes last and is the reference, so a moves by 10 - 50 = -40
    // and b by 10 - 80 = -70.
    al->SetComponents(set({a, b, c}));
    // The reference gets a move of its own too, by 0, which makes three.
    EXPECT_EQ(al->GetCommandCount(), 3);
    run(al);
    EXPECT_EQ(a->GetBounds(), CRect(10, 0, 20, 10));
    EXPECT_EQ(b->GetBounds(), CRect(10, 20, 20, 30));
    EXPECT_EQ(c->GetBounds(), CRect(10, 40, 20, 50));
    model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(50, 0, 60, 10));
    EXPECT_EQ(b->GetBounds(), CRect(80, 20, 90, 30));
    // One move notice per component each way; the align sends none of its own.
    EXPECT_EQ(notices.types, std::vector<UINT>(6, OD_CMD_MOVE));
    al->RemoveComponent(b);
    EXPECT_EQ(al->GetCommandCount(), 2);
    EXPECT_EQ(al->GetComponents().GetSize(), 2);
    // Clearing drops the moves but not the component set, which still counts the two left after
    // the removal.
    al->ClearComponents();
    EXPECT_EQ(al->GetCommandCount(), 0);
    EXPECT_EQ(al->GetComponents().GetSize(), 2);
}

TEST_F(GeometricCommands, AlignModesAndASingleComponent) {
    struct Case {
        int mode;
        CRect moved;
    };
    // Moving (0,0,10,10) against the reference (100,100,131,141).
    const Case cases[] = {
        {CODAlignCommand::Top, CRect(0, 100, 10, 110)},   {CODAlignCommand::Middle, CRect(0, 115, 10, 125)},
        {CODAlignCommand::Bottom, CRect(0, 131, 10, 141)}, {CODAlignCommand::Left, CRect(100, 0, 110, 10)},
        {CODAlignCommand::Center, CRect(110, 0, 120, 10)}, {CODAlignCommand::Right, CRect(121, 0, 131, 10)},
    };
    // The odd sizes, 31 by 41, show the rounding. The middle is (100 + 141) / 2 = 120, less the
    // box's own 5 gives top 115; the centre is (100 + 131) / 2 = 115, which gives left 110.
    CODComponent* ref = add(100, 100, 131, 141);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        CODComponent* a = add(0, 0, 10, 10);
        auto* al = new CODAlignCommand(model.get(), k.mode);
        al->SetComponents(set({a, ref}));
        run(al);
        EXPECT_EQ(a->GetBounds(), k.moved);
        model->Undo();
        EXPECT_EQ(a->GetBounds(), CRect(0, 0, 10, 10));
    }
    auto* one = new CODAlignCommand(model.get(), CODAlignCommand::Right);
    // A component alone is its own reference, so its move exists but has offset 0.
    one->AddComponent(ref);
    run(one);
    auto* move = dynamic_cast<CODMoveCommand*>(one->GetCommandAt(0));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->m_nOffsetX, 0);
    EXPECT_EQ(move->m_nOffsetY, 0);
}

TEST_F(GeometricCommands, AlignAgainstAFarReference) {
    struct Case {
        int mode;
        CRect moved;
    };
    // The reference's edges and middle lie beyond the 1000 x 1000 canvas: a box near the origin
    // goes as far as the canvas lets it.
    const Case cases[] = {
        {CODAlignCommand::Top, CRect(0, 990, 10, 1000)},  {CODAlignCommand::Middle, CRect(0, 990, 10, 1000)},
        {CODAlignCommand::Bottom, CRect(0, 990, 10, 1000)}, {CODAlignCommand::Left, CRect(990, 0, 1000, 10)},
        {CODAlignCommand::Center, CRect(990, 0, 1000, 10)}, {CODAlignCommand::Right, CRect(990, 0, 1000, 10)},
    };
    // Each edge fits a LONG, but 1500000000 + 2000000000 does not, so a middle taken from a plain
    // 32-bit sum would overflow.
    CODComponent* ref = add(1500000000, 1500000000, 2000000000, 2000000000);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        CODComponent* near = add(0, 0, 10, 10);
        auto* al = new CODAlignCommand(model.get(), k.mode);
        al->SetComponents(set({near, ref}));
        run(al);
        EXPECT_EQ(near->GetBounds(), k.moved);
        model->Undo();
        EXPECT_EQ(near->GetBounds(), CRect(0, 0, 10, 10));

        // A box as far on the other side needs a move no offset holds: refused, nothing moves.
        CODComponent* far = add(-2000000000, -2000000000, -1999999872, -1999999872);
        const CRect farOff = far->GetBounds();
        CODComponent* between = add(0, 0, 10, 10);
        al = new CODAlignCommand(model.get(), k.mode);
        // From -2000000000 to 1500000000 is 3500000000, more than a 32-bit offset holds. The box
        // named between comes first and could move by itself, so its staying put shows that the
        // command is refused as a whole.
        al->SetComponents(set({between, far, ref}));
        EXPECT_FALSE(model->Do(al));
        delete al;
        EXPECT_EQ(far->GetBounds(), farOff);
        EXPECT_EQ(between->GetBounds(), CRect(0, 0, 10, 10));
        EXPECT_FALSE(model->GetTransactionModel()->HasUndo());
    }
}

TEST_F(GeometricCommands, EvenSpacingEqualisesTheGaps) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(20, 0, 30, 10);
    CODComponent* c = add(60, 0, 70, 10);
    auto* sp = new CODSpacingCommand(model.get());
    // Mode 2 is even spacing and keeps the outer boxes: a span of 70 less widths of 30 leaves 40,
    // two gaps of 20, so b starts at 10 + 20 = 30.
    sp->m_nHorzSpacing = 2;
    // The set is deliberately out of order: the boxes are spaced by position, not in the order
    // given.
    sp->SetComponents(set({c, a, b}));
    run(sp);
    EXPECT_EQ(a->GetBounds(), CRect(0, 0, 10, 10));
    EXPECT_EQ(b->GetBounds(), CRect(30, 0, 40, 10));
    EXPECT_EQ(c->GetBounds(), CRect(60, 0, 70, 10));
    model->Undo();
    EXPECT_EQ(b->GetBounds(), CRect(20, 0, 30, 10));
}

TEST_F(GeometricCommands, FixedVerticalSpacingAndTooFewComponents) {
    CODComponent* a = add(0, 0, 10, 10);
    CODComponent* b = add(0, 50, 10, 60);
    auto* sp = new CODSpacingCommand(model.get());
    // Mode 1 takes the gap as given: b's top becomes a's bottom 10 plus 5, which is 15.
    sp->m_nVertSpacing = 1;
    sp->m_nVertGap = 5;
    sp->SetComponents(set({a, b}));
    run(sp);
    EXPECT_EQ(b->GetBounds(), CRect(0, 15, 10, 25));
    auto* even = new CODSpacingCommand(model.get());
    even->m_nHorzSpacing = 2;
    even->SetComponents(set({a, b}));
    run(even);  // two are too few for even spacing: nothing moves, success
    EXPECT_EQ(b->GetBounds(), CRect(0, 15, 10, 25));
    model->Undo();
    model->Undo();
    EXPECT_EQ(b->GetBounds(), CRect(0, 50, 10, 60));
}

TEST_F(GeometricCommands, SizeSetsOnlyTheSidesGiven) {
    struct Case {
        int width, height;
        CRect sized;
    };
    // A side of -1 is left as it is, and the top left corner stays put: width 60 from left 10
    // gives right 70.
    const Case cases[] = {
        {-1, 40, CRect(10, 10, 40, 50)},
        {60, -1, CRect(10, 10, 70, 30)},
        {15, 5, CRect(10, 10, 25, 15)},
        {-1, -1, CRect(10, 10, 40, 30)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        CODComponent* a = add(10, 10, 40, 30);
        auto* sz = new CODSizeCommand(model.get(), k.width, k.height);
        sz->AddComponent(a);
        run(sz);
        EXPECT_EQ(a->GetBounds(), k.sized);
        model->Undo();
        EXPECT_EQ(a->GetBounds(), CRect(10, 10, 40, 30));
    }
}

TEST_F(GeometricCommands, SnapshotsHoldTheirOwnReference) {
    CODComponent* a = add(0, 0, 10, 10);
    const LONG before = a->GetRefCount();
    {
        CODSizeCommand sz(model.get(), 20, 20);
        sz.AddComponent(a);
        // Adding takes two references, one for the component list and one for the snapshot;
        // removing must give back both.
        EXPECT_EQ(a->GetRefCount(), before + 2);
        EXPECT_NE(sz.GetSnapshots().Find(a), nullptr);
        sz.RemoveComponent(a);
        EXPECT_EQ(a->GetRefCount(), before);
        EXPECT_EQ(sz.GetSnapshots().Find(a), nullptr);
        sz.AddComponent(a);
        std::unique_ptr<CODSizeCommand> copy(sz.Clone());
        // The clone takes two references of its own, so either command can be destroyed first.
        EXPECT_EQ(a->GetRefCount(), before + 4);
    }
    // Both commands are gone at the end of the block, and the count is back where it began:
    // nothing leaked and nothing was released twice.
    EXPECT_EQ(a->GetRefCount(), before);
}

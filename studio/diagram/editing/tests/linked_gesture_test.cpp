// Gestures on symbols joined by a link. Each clones its components through the component-set
// stream, whose writers the gesture fixture watches (see its TearDown): the release build's
// allocator reuses a freed address at once, the sanitizer's does not.
#include <string>
#include <vector>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/commands/vertex.h"

namespace {

class LinkedGestureTest : public GestureTest {
public:
    void SetUp() override {
        GestureTest::SetUp();
        from = MakeTestSymbol(CRect(40, 80, 100, 120), {{100, 100}});
        from->SetName("From");
        to = MakeTestSymbol(CRect(300, 80, 360, 120), {{300, 100}});
        to->SetName("To");
        link = MakeTestLink({{100, 100}, {200, 160}, {300, 100}});
        link->SetName("K");
        for (CODComponent* c : {from, to, link}) {
            model->AppendChild(c);
            c->Release();
        }
        ASSERT_TRUE(ConnectTestLinkStart(link, from, 0));
        ASSERT_TRUE(ConnectTestLinkEnd(link, to, 0));
    }
    int children() const { return static_cast<int>(model->GetChildCount()); }
    CODComponent* named(const char* name, int nth = 0) const {
        for (int i = 0; i < children(); ++i)
            if (model->GetChild(i)->GetName() == name && nth-- == 0) return model->GetChild(i);
        return nullptr;
    }

    CODComponent* from = nullptr;
    CODComponent* to = nullptr;
    CODComponent* link = nullptr;
};

TEST_F(LinkedGestureTest, MovingALinkedSymbolTakesTheLinkAlong) {
    click(70, 100);
    ASSERT_EQ(selection(), "From");
    drag(70, 100, 90, 140);
    EXPECT_EQ(state(), CODController::Idle);
    ASSERT_NE(dynamic_cast<CODMoveCommand*>(lastUndo()), nullptr);
    EXPECT_EQ(topLeft(from), CPoint(60, 120));
    EXPECT_EQ(TestLinkEndOwner(link, true), from);
    EXPECT_EQ(CPoint(TestLinkVertices(link).front()), CPoint(120, 140));
}

TEST_F(LinkedGestureTest, RotatingAndResizingALinkedSymbolMakeTheirCommands) {
    command(ID_OD_FREE_ROTATE);
    press(95, 100);
    move(95, 125);
    release(95, 125);
    ASSERT_NE(dynamic_cast<CODRotateCommand*>(lastUndo()), nullptr);
    command(ID_OD_TOOL_SELECT);

    ctl()->ClearSelection();
    ctl()->Select(to);
    const CRect b = to->GetBounds();
    press(b.right, b.bottom);
    ASSERT_EQ(state(), CODController::ResizePending);
    move(b.right + 30, b.bottom + 20);
    release(b.right + 30, b.bottom + 20);
    ASSERT_NE(dynamic_cast<CODScaleCommand*>(lastUndo()), nullptr);
    EXPECT_GT(to->GetBounds().Width(), b.Width());
    EXPECT_EQ(TestLinkEndOwner(link, false), to);
}

// Undo of the spacing and size commands puts a moved or resized symbol back and its link with
// it: the link ends on its ports again, its bends as they were.
TEST_F(LinkedGestureTest, UndoOfSpacingAndSizeTakesTheLinkBack) {
    // The shape far right and low, larger than the symbols and selected last: the spacing moves
    // a symbol (the middle one), the sizes take the shape's.
    CTestBox* shape = add(700, 400, 780, 480);
    shape->SetName("S");
    const auto vertices = [this] {
        std::vector<CPoint> out;
        for (const POINT& p : TestLinkVertices(link)) out.emplace_back(p);
        return out;
    };
    const UINT commands[] = {ID_OD_SPACE_ACROSS, ID_OD_SPACE_DOWN, ID_OD_SAME_WIDTH, ID_OD_SAME_HEIGHT,
                             ID_OD_SAME_SIZE};
    for (const UINT id : commands) {
        SCOPED_TRACE(id);
        ctl()->ClearSelection();
        for (CODComponent* c : {from, to, static_cast<CODComponent*>(shape)}) ctl()->Select(c);
        const std::vector<CPoint> before = vertices();
        const CRect fromBefore = from->GetBounds(), toBefore = to->GetBounds();
        const int undone = undoCount();
        command(id);
        ASSERT_EQ(undoCount(), undone + 1);
        ASSERT_NE(vertices(), before);  // the command moved a linked symbol
        command(ID_EDIT_UNDO);
        EXPECT_EQ(from->GetBounds(), fromBefore);
        EXPECT_EQ(to->GetBounds(), toBefore);
        EXPECT_EQ(vertices(), before);
        EXPECT_EQ(CPoint(TestLinkVertices(link).front()), TestPortLocation(from, 0));
        EXPECT_EQ(CPoint(TestLinkVertices(link).back()), TestPortLocation(to, 0));
        EXPECT_EQ(TestLinkEndOwner(link, true), from);
        EXPECT_EQ(TestLinkEndOwner(link, false), to);
    }
}

TEST_F(LinkedGestureTest, ALinkEndAndABendDragLikeAnyLine) {
    click(150, 130);
    ASSERT_EQ(selection(), "K");
    // The bend.
    drag(200, 160, 200, 200);
    ASSERT_NE(dynamic_cast<CODMoveVertexCommand*>(lastUndo()), nullptr);
    EXPECT_EQ(CPoint(TestLinkVertices(link)[1]), CPoint(200, 200));
    // The end off its port onto the empty canvas.
    press(300, 100);
    ASSERT_EQ(state(), CODController::PortMovePending);
    move(320, 250);
    release(320, 250);
    ASSERT_NE(dynamic_cast<CODMovePortCommand*>(lastUndo()), nullptr);
    EXPECT_EQ(CPoint(TestLinkVertices(link).back()), CPoint(320, 250));
    EXPECT_EQ(TestLinkEndOwner(link, true), from);
}

TEST_F(LinkedGestureTest, ALinkedPairPastesAsANewLinkedPair) {
    for (CODComponent* c : {from, to, link}) ctl()->Select(c);
    command(ID_EDIT_COPY);
    command(ID_EDIT_PASTE);
    ASSERT_EQ(children(), 6);
    CODComponent* from2 = named("From", 1);
    CODComponent* to2 = named("To", 1);
    CODComponent* link2 = named("K", 1);
    ASSERT_TRUE(from2 && to2 && link2);
    EXPECT_EQ(TestLinkEndOwner(link2, true), from2);
    EXPECT_EQ(TestLinkEndOwner(link2, false), to2);
    // The originals keep their own link.
    EXPECT_EQ(TestLinkEndOwner(link, true), from);
    EXPECT_EQ(TestConnectionCount(from), 1);
}

}  // namespace

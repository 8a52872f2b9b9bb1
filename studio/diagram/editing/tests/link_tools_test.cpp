// The link, zoom and pan tools, band selection and Paste driven by gestures on the headless
// viewport.
#include <string>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/commands/structural.h"
#include "vld/fwexcept.h"

namespace {

// Starts each test with the link tool armed and three symbols in the model: two whose ports accept
// a link, facing each other at (100, 100) and (300, 100), and one at (300, 200) that refuses. The
// raw pointers own nothing; the symbols live through the model and the link through the
// controller.
class LinkToolTest : public GestureTest {
public:
    void SetUp() override {
        GestureTest::SetUp();
        from = MakeTestSymbol(CRect(40, 80, 100, 120), {{100, 100}});
        to = MakeTestSymbol(CRect(300, 80, 360, 120), {{300, 100}});
        refusing = MakeRefusingTestSymbol(CRect(300, 180, 360, 220), {{300, 200}});
        for (CODComponent* c : {from, to, refusing}) {
            model->AppendChild(c);
            // The model holds the symbol from here on, so the reference that came with its
            // creation is given up.
            c->Release();
        }
        link = MakeTestLink({{0, 0}, {10, 0}});
        ctl()->BeginLinkTool(link);
        link->Release();
        ASSERT_EQ(state(), CODController::LinkTool);
        // The controller is now the link's only holder. A test that reads the link after it has
        // been abandoned must take a reference of its own first.
        ASSERT_EQ(link->GetRefCount(), 1);
    }
    int children() const { return static_cast<int>(model->GetChildCount()); }
    CODComponent* from = nullptr;
    CODComponent* to = nullptr;
    CODComponent* refusing = nullptr;
    CODComponent* link = nullptr;
};

// Only a link with its end ports arms the tool; the tool armed before stays as it was.
TEST_F(LinkToolTest, AComponentThatIsNoLinkIsRefused) {
    SmartPtr<CTestBox> box(MakeBox(0, 0, 10, 10));
    // The refusal has to come before the pending link is replaced, and the box's count of 1 shows
    // that no reference to it was kept.
    EXPECT_THROW(ctl()->BeginLinkTool(box.get()), CInvalidArgException);
    EXPECT_EQ(state(), CODController::LinkTool);
    EXPECT_EQ(ctl()->GetPendingComponent(), link);
    EXPECT_EQ(box->GetRefCount(), 1);
}

TEST_F(LinkToolTest, APressAwayFromAUsablePortDoesNothing) {
    // The first point is exactly on the refusing symbol's port, the second on empty canvas.
    // Neither may start a link or capture the mouse.
    for (POINT p : {POINT{300, 200}, POINT{200, 250}}) {
        click(p.x, p.y);
        EXPECT_EQ(state(), CODController::LinkTool);
        EXPECT_FALSE(host.Captured());
    }
    EXPECT_EQ(TestConnectionCount(refusing), 0);
}

TEST_F(LinkToolTest, ASecondClickOnAUsablePortFinishesWithTwoVertices) {
    // Two units right of the port and one below it: a press near a port counts as a hit, and the
    // far end is likewise pressed at (298, 99) for (300, 100).
    click(102, 101);
    EXPECT_EQ(state(), CODController::LinkDrawing);
    move(298, 99);
    EXPECT_EQ(host.Cursor(), "1029");
    // The press alone completes the link; no release is sent before the state is checked.
    press(298, 99);
    EXPECT_EQ(state(), CODController::Idle);
    ASSERT_EQ(children(), 4);
    EXPECT_EQ(model->GetChild(3), link);
    EXPECT_EQ(TestConnectionCount(from), 1);
    EXPECT_EQ(TestConnectionCount(to), 1);
    EXPECT_EQ(TestFarOwner(from, 0), link);
    // Inserting the link and connecting both its ends make a single undo step.
    ASSERT_EQ(undoCount(), 1);
    EXPECT_EQ(lastUndo()->GetTypeId(), static_cast<UINT>(OD_CMD_LINK));
    EXPECT_EQ(ctl()->GetPendingComponent(), nullptr);
    EXPECT_FALSE(host.Captured());
}

TEST_F(LinkToolTest, BendPointsLieOnTheGridAndADoubleClickLeavesAFreeEnd) {
    view.m_bSnapToGrid = 1;
    click(100, 100);
    move(203, 147);
    press(203, 147);
    release(203, 147);
    // A double-click arrives after a full press and release at the same place. It ends the link
    // there without adding a third vertex.
    dblclick(203, 147);
    EXPECT_EQ(state(), CODController::Idle);
    ASSERT_EQ(children(), 4);
    const std::vector<POINT> v = TestLinkVertices(link);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(CPoint(v[0]), CPoint(100, 100));
    // Snapping moves (203, 147) to the nearest multiples of 12: 17 x 12 = 204 and 12 x 12 = 144.
    // The start stays at (100, 100), off that grid, because it sits on the port.
    EXPECT_EQ(CPoint(v[1]), CPoint(204, 144));
    EXPECT_EQ(TestConnectionCount(from), 1);
    EXPECT_EQ(TestConnectionCount(to), 0);
}

TEST_F(LinkToolTest, OneVertexOrARightReleaseAbandonsTheLink) {
    click(100, 100);
    // The second click adds no new place, so the link still has one vertex and is dropped instead
    // of being inserted. The test does not touch the link afterwards, as nothing here keeps it
    // alive.
    dblclick(100, 100);
    EXPECT_EQ(state(), CODController::Idle);
    EXPECT_EQ(children(), 3);
    EXPECT_EQ(undoCount(), 0);
    // The start's connection went with the abandoned link.
    EXPECT_EQ(TestConnectionCount(from), 0);
    EXPECT_EQ(ctl()->GetPendingComponent(), nullptr);
}

TEST_F(LinkToolTest, ARightReleaseWhileDrawingAbandonsTheLink) {
    // Held so that the link outlives its abandonment; the final count of 1 is this reference
    // alone.
    SmartPtr<CODComponent> hold(link);
    click(100, 100);
    move(200, 150);
    rrelease(200, 150);
    EXPECT_EQ(state(), CODController::Idle);
    EXPECT_EQ(children(), 3);
    EXPECT_EQ(TestConnectionCount(from), 0);
    EXPECT_EQ(link->GetRefCount(), 1);
    EXPECT_FALSE(host.Captured());
}

// ---- zoom and pan ----

class ZoomPanTest : public GestureTest {};

// One step is 25 points from 100 percent, and 5 percent is the floor. A band of 200 x 150 in the
// 400 x 300 window gives a factor of 2, hence 200 percent; one 4 units wide is ignored although it
// is 100 tall.
TEST_F(ZoomPanTest, TheZoomToolStepsAndZoomsToBands) {
    struct Case {
        const char* name;
        int startPercent;
        std::function<void(ZoomPanTest&)> gesture;
        int percent;
    };
    const Case cases[] = {
        {"click zooms in one step", 100, [](ZoomPanTest& t) { t.click(200, 150); }, 125},
        {"right release zooms out one step", 100, [](ZoomPanTest& t) { t.rrelease(200, 150); }, 75},
        {"right release at the minimum does nothing", 5, [](ZoomPanTest& t) { t.rrelease(10, 10); }, 5},
        {"a band 4 units wide does nothing", 100, [](ZoomPanTest& t) { t.drag(100, 100, 104, 200); }, 100},
        {"a band fills the window", 100, [](ZoomPanTest& t) { t.drag(0, 0, 200, 150); }, 200},
    };
    for (const Case& k : cases) {
        // Set anew for each case, since the previous gesture may have changed the zoom.
        view.SetMagnification(k.startPercent, k.startPercent);
        command(ID_OD_TOOL_ZOOM);
        EXPECT_EQ(host.Cursor(), "1015") << k.name;
        k.gesture(*this);
        EXPECT_EQ(view.GetMagnification().cx, k.percent) << k.name;
        // The tool stays armed.
        EXPECT_EQ(state(), CODController::ZoomTool) << k.name;
        EXPECT_FALSE(host.Captured()) << k.name;
    }
}

TEST_F(ZoomPanTest, ThePanToolMovesTheContentWithThePointer) {
    view.SetLogicalOrigin(100, 100);
    command(ID_OD_TOOL_PAN);
    press(200, 150);
    EXPECT_EQ(host.Cursor(), "1012");
    move(180, 120);
    move(150, 100);
    // The pointer went 50 left and 50 up in total, so the origin grows by 50 both ways, from 100
    // to 150. The stop at (180, 120) must not be counted twice.
    EXPECT_EQ(view.GetLogicalOrigin(), CPoint(150, 150));
    release(150, 100);
    EXPECT_EQ(state(), CODController::PanTool);
    EXPECT_EQ(host.Cursor(), "1013");
    EXPECT_FALSE(host.Captured());
}

// ---- band selection ----

class BandTest : public GestureTest {
public:
    void SetUp() override {
        GestureTest::SetUp();
        add(10, 10, 50, 50);
        add(100, 10, 140, 50);
    }
};

// The rectangles are not normalized: they carry the press and release points, so left may exceed
// right. The band from (45, 60) to (105, 45) crosses the lower corners of both boxes but contains
// neither, which separates the two modes. Each press misses the boxes, as a band has to start on
// empty canvas.
TEST_F(BandTest, BandsSelectByModeWhicheverWayTheyAreDrawn) {
    struct Case {
        const char* name;
        int mode;
        CRect band;  // pressed at (left, top) on empty canvas, released at (right, bottom)
        const char* selection;
    };
    const Case cases[] = {
        {"inside", 0, CRect(0, 0, 60, 60), "B0"},
        {"inside drawn right to left", 0, CRect(60, 60, 0, 0), "B0"},
        {"touching takes both", 1, CRect(45, 60, 105, 45), "B0 B1"},
        {"touching drawn right to left", 1, CRect(105, 60, 45, 45), "B0 B1"},
        {"inside misses touched ones", 0, CRect(45, 60, 105, 45), ""},
    };
    for (const Case& k : cases) {
        // Without this a box selected by the previous case could hide a band that selects nothing.
        ctl()->ClearSelection();
        view.m_nBandSelectMode = k.mode;
        drag(k.band.left, k.band.top, k.band.right, k.band.bottom);
        EXPECT_EQ(selection(), k.selection) << k.name;
        EXPECT_EQ(state(), CODController::Idle) << k.name;
    }
}

// ---- paste ----

class PasteTest : public GestureTest {
public:
    // Leaves a copy of the box on the clipboard and nothing selected, so a later selection can
    // only come from the paste. The box is appended directly to the model, which keeps the undo
    // stack empty.
    void SetUp() override {
        GestureTest::SetUp();
        box = add(10, 10, 50, 50);
        ctl()->Select(box);
        command(ID_EDIT_COPY);
        ctl()->ClearSelection();
    }
    int children() const { return static_cast<int>(model->GetChildCount()); }
    CODComponent* last() const { return model->GetChild(children() - 1); }
    CTestBox* box = nullptr;
};

// Pasting at (12, 11) would nearly cover the original at (10, 10), so the copy goes to (15, 15)
// instead. The insertion point still advances by 12 each way, to (24, 23), where the second copy
// lands unshifted.
TEST_F(PasteTest, APasteOntoTheCopiedPlaceShiftsByFiveThenStepsByTheGrid) {
    view.m_lastPressPoint = CPoint(12, 11);
    command(ID_EDIT_PASTE);
    ASSERT_EQ(children(), 2);
    EXPECT_EQ(topLeft(last()), CPoint(15, 15));
    EXPECT_EQ(view.m_lastPressPoint, CPoint(24, 23));
    EXPECT_EQ(undoCount(), 1);
    EXPECT_EQ(selection(), last()->GetName().GetString());
    command(ID_EDIT_PASTE);
    ASSERT_EQ(children(), 3);
    EXPECT_EQ(topLeft(last()), CPoint(24, 23));
    EXPECT_EQ(view.m_lastPressPoint, CPoint(36, 35));
    // The clipboard's copies are held by the model, the history and the selection only.
    EXPECT_EQ(last()->GetRefCount(), 3);
}

TEST_F(PasteTest, PastesNearTheFarCornerStayInsideAndComeIntoView) {
    view.m_lastPressPoint = CPoint(990, 790);
    command(ID_EDIT_PASTE);
    ASSERT_EQ(children(), 2);
    const CRect b = last()->GetBounds();
    // The 40 x 40 copy placed at (990, 790) would end at (1030, 830), so it is pushed back to
    // start at (960, 760).
    EXPECT_EQ(b.BottomRight(), CPoint(1000, 800));
    const CPoint origin = view.GetLogicalOrigin();
    const CSize size = view.GetLogicalSize();
    // The corner lies outside the 400 x 300 window's starting view, so the paste must have
    // scrolled.
    EXPECT_GE(origin.x + size.cx, b.right);
    EXPECT_GE(origin.y + size.cy, b.bottom);
}

TEST_F(PasteTest, NothingToPasteStillAdvancesTheInsertionPoint) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {"damaged stream", {1, 0, 0, 0, 0xFF, 0xFF, 0x7F}},
        {"empty clipboard", {}},
    };
    for (const Case& k : cases) {
        // SetUp left a valid copy here; unless it is removed, the empty case would paste it.
        clip.clipboard.Open(nullptr);
        clip.clipboard.Empty();
        clip.clipboard.Close();
        if (!k.bytes.empty()) clip.clipboard.Put(ctl()->GetClipboardFormat(), k.bytes);
        view.m_lastPressPoint = CPoint(100, 100);
        command(ID_EDIT_PASTE);
        EXPECT_EQ(children(), 1) << k.name;
        EXPECT_EQ(undoCount(), 0) << k.name;
        // 100 + 12 both ways, the same step as after a successful paste.
        EXPECT_EQ(view.m_lastPressPoint, CPoint(112, 112)) << k.name;
    }
}

}  // namespace

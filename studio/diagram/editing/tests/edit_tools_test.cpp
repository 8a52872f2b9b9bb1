// Rotating, resizing, vertex and link-end drags driven by gestures on the headless viewport.
#include <string>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/commands/vertex.h"
#include "vld/diagram/line.h"

namespace {

class EditToolTest : public GestureTest {
public:
    template <class Cmd>
    Cmd* lastAs() const {
        return dynamic_cast<Cmd*>(lastUndo());
    }
};

// ---- rotation ----

struct RotateCase {
    const char* name;
    BOOL angleSnap;
    UINT flags;
    POINT to;
    int angle;
};

class RotateDrags : public EditToolTest, public ::testing::WithParamInterface<RotateCase> {};

// A box centred on (100, 100) pressed at (190, 100), angle 0 from the centre; the pointer's
// angles are 14.9 and -16.1 degrees.
const RotateCase kRotateCases[] = {
    {"free", FALSE, 0, {190, 124}, 149},
    {"shift truncates toward zero", FALSE, MK_SHIFT, {190, 124}, 0},
    {"angle snap truncates toward zero", TRUE, 0, {190, 124}, 0},
    {"negative angles truncate toward zero", TRUE, 0, {190, 74}, -150},
    {"free negative", FALSE, 0, {190, 74}, -161},
};

TEST_P(RotateDrags, BuildOneRotateCommandAndStayArmed) {
    const RotateCase& k = GetParam();
    add(0, 0, 200, 200);
    view.m_bAngleSnap = k.angleSnap;
    command(ID_OD_FREE_ROTATE);
    ASSERT_EQ(state(), CODController::RotateTool);
    press(190, 100, k.flags);
    ASSERT_EQ(state(), CODController::RotatePending);
    move(k.to.x, k.to.y, k.flags);
    EXPECT_EQ(state(), CODController::RotateDrag);
    EXPECT_EQ(host.Cursor(), "1021");
    release(k.to.x, k.to.y, k.flags);
    EXPECT_EQ(state(), CODController::RotateTool);
    auto* rotate = lastAs<CODRotateCommand>();
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->m_nAngle, k.angle);
    EXPECT_EQ(rotate->GetComponents().GetSize(), 1);
    EXPECT_FALSE(host.Captured());
}

INSTANTIATE_TEST_SUITE_P(Tools, RotateDrags, ::testing::ValuesIn(kRotateCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST_F(EditToolTest, AClickInTheRotatePendingStateDropsToIdle) {
    add(0, 0, 200, 200);
    command(ID_OD_FREE_ROTATE);
    click(190, 100);
    EXPECT_EQ(state(), CODController::Idle);
    EXPECT_EQ(undoCount(), 0);
}

TEST_F(EditToolTest, RotatingAComponentWhoseEdgesLieFarApart) {
    // The box's left and right edges sum beyond an int; the pointer moves too little to turn it.
    CODComponent* wide = add(200, 200, 2147483500, 2147483500);
    const CRect before = wide->GetBounds();
    command(ID_OD_FREE_ROTATE);
    press(250, 250);
    move(250, 290);
    EXPECT_EQ(state(), CODController::RotateDrag);
    release(250, 290);
    auto* rotate = lastAs<CODRotateCommand>();
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->m_nAngle, 0);
    EXPECT_EQ(wide->GetBounds(), before);
}

// ---- resize ----

struct ResizeCase {
    const char* name;
    UINT flags;
    POINT to;
    float sx, sy;
    int anchor;
};

class ResizeDrags : public EditToolTest, public ::testing::WithParamInterface<ResizeCase> {};

// Handle 4 of a 100 x 50 box at (100, 100) lies at (200, 150).
const ResizeCase kResizeCases[] = {
    {"bottom right", 0, {250, 175}, 1.5f, 1.5f, 0},
    {"ctrl scales about the centre", MK_CONTROL, {250, 175}, 2.0f, 2.0f, 8},
    {"a zero factor keeps the previous one", 0, {100, 175}, 1.0f, 1.5f, 0},
    {"shift on a corner keeps the larger factor", MK_SHIFT, {250, 160}, 1.5f, 1.5f, 0},
    {"shrinking", 0, {150, 125}, 0.5f, 0.5f, 0},
};

TEST_P(ResizeDrags, UseThePressedHandle) {
    const ResizeCase& k = GetParam();
    add(100, 100, 200, 150);
    click(150, 125);
    // The pointer last hovered over handle 0; the press on handle 4 decides the drag.
    hover(100, 100);
    press(200, 150, k.flags);
    ASSERT_EQ(state(), CODController::ResizePending);
    move(k.to.x, k.to.y, k.flags);
    EXPECT_EQ(state(), CODController::ResizeDrag);
    release(k.to.x, k.to.y, k.flags);
    EXPECT_EQ(state(), CODController::Idle);
    auto* scale = lastAs<CODScaleCommand>();
    ASSERT_NE(scale, nullptr);
    EXPECT_FLOAT_EQ(scale->m_fScaleX, k.sx);
    EXPECT_FLOAT_EQ(scale->m_fScaleY, k.sy);
    EXPECT_EQ(scale->m_nHandle, k.anchor);
}

INSTANTIATE_TEST_SUITE_P(Tools, ResizeDrags, ::testing::ValuesIn(kResizeCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A box without height gives a vertical factor that is not finite: it stays 1.
TEST_F(EditToolTest, ResizingABoxWithoutHeightKeepsItsVerticalFactor) {
    add(100, 100, 200, 100);
    ctl()->Select(model->GetChild(0));
    press(200, 100);
    ASSERT_EQ(state(), CODController::ResizePending);
    move(250, 130);
    release(250, 130);
    auto* scale = lastAs<CODScaleCommand>();
    ASSERT_NE(scale, nullptr);
    EXPECT_FLOAT_EQ(scale->m_fScaleX, 1.5f);
    EXPECT_FLOAT_EQ(scale->m_fScaleY, 1.0f);
}

// Scaling about the centre until the selection would leave the canvas ends the drag with the
// last factors that fitted.
TEST_F(EditToolTest, ResizeAboutTheCentreStopsAtTheCanvasEdge) {
    add(20, 100, 120, 150);
    click(70, 125);
    press(120, 150, MK_CONTROL);
    move(130, 155, MK_CONTROL);  // 1.2 x 1.2 about the centre (70, 125) fits
    ASSERT_EQ(state(), CODController::ResizeDrag);
    move(180, 160, MK_CONTROL);  // 2.2 would reach x = -40
    EXPECT_EQ(state(), CODController::Idle);
    auto* scale = lastAs<CODScaleCommand>();
    ASSERT_NE(scale, nullptr);
    EXPECT_FLOAT_EQ(scale->m_fScaleX, 1.2f);
    EXPECT_FLOAT_EQ(scale->m_fScaleY, 1.2f);
    EXPECT_EQ(scale->m_nHandle, 8);
    EXPECT_FALSE(host.Captured());
    EXPECT_TRUE(host.Timers().empty());
}

// ---- vertices ----

class VertexTest : public EditToolTest {
public:
    CODLineComponent* line(std::vector<POINT> points) {
        auto* l = new CODLineComponent;
        l->Create(points);
        l->SetName("L");
        model->AppendChild(l);
        return l;
    }
    static std::vector<POINT> vertices(const CODLineComponent* l) {
        std::vector<POINT> v;
        l->GetVertexArray(v);
        return v;
    }
};

TEST_F(VertexTest, CtrlPressDeletesAVertexWhenAllowedElseDrags) {
    CODLineComponent* three = line({{50, 200}, {150, 200}, {150, 280}});
    click(100, 200);
    ASSERT_EQ(selection(), "L");
    press(150, 200, MK_CONTROL);
    release(150, 200, MK_CONTROL);
    EXPECT_EQ(vertices(three).size(), 2u);
    ASSERT_NE(lastAs<CODDeleteVertexCommand>(), nullptr);

    // Two vertices are the least a line keeps: the Ctrl press starts a drag instead.
    const int before = undoCount();
    press(150, 280, MK_CONTROL);
    EXPECT_EQ(state(), CODController::VertexPending);
    release(150, 280, MK_CONTROL);
    EXPECT_EQ(undoCount(), before);
}

TEST_F(VertexTest, AVertexDragMovesOneVertexByOneCommand) {
    struct Case {
        UINT flags;
        int dx, dy;
    };
    for (const Case& k : {Case{0, 20, 30}, Case{MK_SHIFT, 0, 30}}) {
        ctl()->ClearSelection();
        model->RemoveAllChildren();
        CODLineComponent* l = line({{50, 200}, {150, 200}, {150, 280}});
        click(100, 200);
        drag(150, 200, 170, 230, k.flags);
        EXPECT_EQ(state(), CODController::Idle);
        auto* moved = lastAs<CODMoveVertexCommand>();
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(CPoint(vertices(l)[1]), CPoint(150 + k.dx, 200 + k.dy)) << k.flags;
    }
}

// ---- link ends ----

class LinkEndTest : public EditToolTest {
public:
    void SetUp() override {
        EditToolTest::SetUp();
        from = MakeTestSymbol(CRect(40, 80, 100, 120), {{100, 100}});
        to = MakeTestSymbol(CRect(300, 80, 360, 120), {{300, 100}});
        refusing = MakeRefusingTestSymbol(CRect(300, 180, 360, 220), {{300, 200}});
        link = MakeTestLink({{100, 100}, {200, 100}});
        link->SetName("K");
        for (CODComponent* c : {from, to, refusing, link}) {
            model->AppendChild(c);
            c->Release();
        }
        ASSERT_TRUE(ConnectTestLinkStart(link, from, 0));
        click(150, 100);
        ASSERT_EQ(selection(), "K");
    }
    CODComponent* from = nullptr;
    CODComponent* to = nullptr;
    CODComponent* refusing = nullptr;
    CODComponent* link = nullptr;
};

TEST_F(LinkEndTest, TheEndSnapsOnlyToPortsThatAcceptIt) {
    struct Case {
        const char* name;
        POINT to;
        const char* cursor;
        CODComponent* target;
        CPoint offset;
    };
    const Case cases[] = {
        {"usable port", {305, 103}, "1029", TestPort(to, 0), CPoint(100, 0)},
        {"refusing port", {303, 203}, "1024", TestPort(refusing, 0), CPoint(103, 103)},
        {"empty canvas", {250, 250}, "1024", nullptr, CPoint(50, 150)},
    };
    for (const Case& k : cases) {
        press(200, 100);
        ASSERT_EQ(state(), CODController::PortMovePending) << k.name;
        move(k.to.x, k.to.y);
        EXPECT_EQ(state(), CODController::PortMoveDrag) << k.name;
        EXPECT_EQ(host.Cursor(), k.cursor) << k.name;
        release(k.to.x, k.to.y);
        EXPECT_EQ(state(), CODController::Idle) << k.name;
        auto* moved = lastAs<CODMovePortCommand>();
        ASSERT_NE(moved, nullptr) << k.name;
        EXPECT_EQ(TestMovePortTarget(moved), k.target) << k.name;
        EXPECT_EQ(CPoint(moved->m_nOffsetX, moved->m_nOffsetY), k.offset) << k.name;
        // The start stays connected through the drag of the other end.
        EXPECT_EQ(TestConnectionCount(from), 1) << k.name;
        command(ID_EDIT_UNDO);
        ctl()->ClearSelection();
        ctl()->Select(link);
    }
}

// A click on the link's end gives back what the press took and changes nothing.
TEST_F(LinkEndTest, AClickOnALinkEndChangesNothing) {
    press(100, 100);
    ASSERT_EQ(state(), CODController::PortMovePending);
    release(100, 100);
    EXPECT_EQ(state(), CODController::Idle);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_EQ(TestConnectionCount(from), 1);
}

}  // namespace

// ---- drags that end early ----

namespace {

enum class Drag { Move, Resize, Rotate, Vertex };
const struct DragCase {
    Drag drag;
    const char* name;
    int state;
} kDragCases[] = {{Drag::Move, "move", CODController::MoveDrag},
                  {Drag::Resize, "resize", CODController::ResizeDrag},
                  {Drag::Rotate, "rotate", CODController::RotateDrag},
                  {Drag::Vertex, "vertex drag", CODController::VertexDrag}};

class EndedDrags : public VertexTest {
public:
    // The component the drag holds, selected and held by the button past the drag's start.
    CODComponent* Begin(const DragCase& k) {
        CODComponent* c = nullptr;
        if (k.drag == Drag::Vertex) {
            c = line({{50, 200}, {150, 200}, {150, 280}});
            click(100, 200);
            press(150, 200);
        } else {
            c = add(100, 100, 200, 150);
            click(150, 125);
            if (k.drag == Drag::Rotate) command(ID_OD_FREE_ROTATE);
            k.drag == Drag::Resize ? press(200, 150) : press(150, 125);
        }
        move(170, 190);
        EXPECT_EQ(state(), k.state) << k.name;
        return c;
    }
};

}  // namespace

// What leaves the model during a drag, by a way that does not pass the controller (a host, a
// script, another window), is not in the drag's command: a release over nothing logs nothing.
TEST_F(EndedDrags, WhatLeftTheModelDuringADragIsNotInItsCommand) {
    for (const DragCase& k : kDragCases) {
        SCOPED_TRACE(k.name);
        ctl()->ClearSelection();
        model->RemoveAllChildren();
        model->GetTransactionModel()->Reset();
        CODComponent* c = Begin(k);
        SmartPtr<CODComponent> held(c);
        const CRect before = c->GetBounds();
        auto* gone = new CODDeleteCommand(model.get());
        CODComponentSet one;
        one.Add(c);
        gone->SetComponents(&one);
        ASSERT_TRUE(model->Do(gone));
        move(180, 200);
        release(180, 200);
        EXPECT_EQ(state(), k.drag == Drag::Rotate ? CODController::RotateTool : CODController::Idle);
        EXPECT_EQ(undoCount(), 1) << "the release logged a command of what had gone";
        EXPECT_EQ(lastUndo(), gone);
        model->Undo();
        EXPECT_EQ(c->GetBounds(), before);
    }
}

// A drag whose window lost the mouse, or whose release the window never saw (the next move
// comes without the button), ends without a command, the component where it was.
TEST_F(EndedDrags, ADragEndsWhenTheWindowLosesTheMouseOrTheButtonIsUp) {
    for (const DragCase& k : kDragCases) {
        for (const bool lost : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (lost ? ", capture lost" : ", moved without the button"));
            ctl()->ClearSelection();
            model->RemoveAllChildren();
            model->GetTransactionModel()->Reset();
            CODComponent* c = Begin(k);
            const CRect before = c->GetBounds();
            if (lost)
                send(WM_CAPTURECHANGED, 0, 0);
            else
                hover(180, 200);
            const int rest = k.drag == Drag::Rotate ? CODController::RotateTool : CODController::Idle;
            EXPECT_EQ(state(), rest);
            EXPECT_EQ(CWnd::GetCapture(), nullptr);
            hover(190, 210);
            click(190, 210);
            EXPECT_EQ(undoCount(), 0);
            EXPECT_EQ(c->GetBounds(), before);
        }
    }
}

// A tool chosen while the button holds a drag ends the drag first: the mouse is let go and the
// release that follows belongs to the tool, which has nothing to do with it.
TEST_F(EndedDrags, AToolChosenDuringADragEndsItFirst) {
    const struct {
        UINT command;
        int state;
    } tools[] = {{ID_OD_TOOL_RECTANGLE, CODController::RectTool}, {ID_OD_TOOL_SELECT, CODController::Idle}};
    for (const DragCase& k : kDragCases) {
        for (const auto& tool : tools) {
            SCOPED_TRACE(std::string(k.name) + ", tool " + std::to_string(tool.command));
            ctl()->ClearSelection();
            model->RemoveAllChildren();
            model->GetTransactionModel()->Reset();
            ctl()->OnToolSelect();
            CODComponent* c = Begin(k);
            const CRect before = c->GetBounds();
            command(tool.command);
            EXPECT_EQ(state(), tool.state);
            EXPECT_EQ(CWnd::GetCapture(), nullptr);
            move(190, 210);
            release(190, 210);
            EXPECT_EQ(undoCount(), 0);
            EXPECT_EQ(c->GetBounds(), before);
        }
    }
}

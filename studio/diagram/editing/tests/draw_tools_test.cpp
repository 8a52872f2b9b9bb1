// The drawing and placing tools driven by gestures on the headless viewport (device and logical
// units coincide at the start: zoom 100 %, origin 0).
#include <functional>
#include <string>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/recording_dc.h"

namespace {

// Adds to the gesture helpers what the drawing tests read back: the newest component, its class
// and its vertices. The members are public because the table's lambdas call them from outside the
// class.
class DrawToolTest : public GestureTest {
public:
    int children() const { return static_cast<int>(model->GetChildCount()); }
    CODComponent* last() const { return children() ? model->GetChild(children() - 1) : nullptr; }
    static std::string className(const CODComponent* c) { return c ? c->GetRuntimeClass()->m_lpszClassName : "none"; }
    // Writes the vertices as one string, such as "(10,10)(100,50)", so the table can hold plain
    // text and a failure prints both sides. A component that is no CODPointComponent gives an
    // empty string.
    static std::string points(const CODComponent* c) {
        std::vector<POINT> v;
        if (auto* pc = dynamic_cast<const CODPointComponent*>(c)) pc->GetVertexArray(v);
        std::string s;
        for (const POINT& p : v) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
        return s;
    }
    // Presses that collect the vertices of a multi-point tool: press, release and a move
    // between each, flags on every message.
    void clicks(std::initializer_list<POINT> vertices, UINT flags = 0) {
        bool first = true;
        for (const POINT& p : vertices) {
            if (!first) move(p.x, p.y, flags);
            press(p.x, p.y, flags);
            release(p.x, p.y, flags);
            first = false;
        }
    }
    void snapOn() { view.m_bSnapToGrid = 1; }
    static bool onGrid(POINT p, int step) { return p.x % step == 0 && p.y % step == 0; }
};

struct DrawCase {
    const char* name;
    UINT tool;
    std::function<void(DrawToolTest&)> gesture;
    const char* made;     // class of the component made, or "none"
    const char* points;   // its vertices, or "" for none
    int state;            // the controller's state after the gesture
};

class DrawGestures : public DrawToolTest, public ::testing::WithParamInterface<DrawCase> {};

// A finished shape returns the controller to Idle, while a gesture that makes nothing leaves the
// tool armed, except for the port tool's right release. With Shift a line keeps its longer axis,
// so 90 across and 40 down ends at (100,10), and a rectangle takes its longer side, so 100 by 50
// becomes 100 by 100.
const DrawCase kDrawCases[] = {
    {"line", ID_OD_TOOL_LINE, [](DrawToolTest& t) { t.drag(10, 10, 100, 50); }, "CODLineComponent",
     "(10,10)(100,50)", CODController::Idle},
    {"line with shift stays horizontal", ID_OD_TOOL_LINE, [](DrawToolTest& t) { t.drag(10, 10, 100, 50, MK_SHIFT); },
     "CODLineComponent", "(10,10)(100,10)", CODController::Idle},
    {"line release without move keeps the tool", ID_OD_TOOL_LINE, [](DrawToolTest& t) { t.click(10, 10); }, "none",
     "", CODController::LineTool},
    {"polygon of two vertices is discarded", ID_OD_TOOL_POLYGON,
     [](DrawToolTest& t) {
         // The double-click repeats the second vertex and adds none, so the polygon still has two.
         // That is fewer than the three it needs, so it is dropped and the tool stays armed.
         t.clicks({{100, 100}, {200, 100}});
         t.dblclick(200, 100);
     },
     "none", "", CODController::PolygonTool},
    {"polygon of three vertices", ID_OD_TOOL_POLYGON,
     [](DrawToolTest& t) {
         t.clicks({{100, 100}, {200, 100}, {200, 200}});
         t.dblclick(200, 200);
     },
     "CODPolygonComponent", "(100,100)(200,100)(200,200)", CODController::Idle},
    {"polyline clicked with shift has axis-parallel segments", ID_OD_TOOL_POLYLINE,
     [](DrawToolTest& t) {
         // Shift works from the previous vertex as already corrected. (200,130) is 100 across and
         // 30 down from (100,100), so it becomes (200,100); (210,220) is then 10 across and 120
         // down from there, so it becomes (200,220).
         t.clicks({{100, 100}, {200, 130}, {210, 220}}, MK_SHIFT);
         t.dblclick(210, 220, MK_SHIFT);
     },
     "CODLineComponent", "(100,100)(200,100)(200,220)", CODController::Idle},
    // The first click of a double-click adds the vertex; the double-click only finishes.
    {"double-click adds its vertex then finishes", ID_OD_TOOL_POLYLINE,
     [](DrawToolTest& t) {
         t.clicks({{100, 100}, {150, 160}});
         t.dblclick(150, 160);
     },
     "CODLineComponent", "(100,100)(150,160)", CODController::Idle},
    {"polyline right release aborts and stays armed", ID_OD_TOOL_POLYLINE,
     [](DrawToolTest& t) {
         // The right release throws away both collected vertices but does not leave the tool.
         t.clicks({{100, 100}, {150, 160}});
         t.rrelease(150, 160);
     },
     "none", "", CODController::PolylineTool},
    {"rectangle", ID_OD_TOOL_RECTANGLE, [](DrawToolTest& t) { t.drag(100, 150, 300, 250); }, "CODRectComponent",
     "(100,150)(300,150)(300,250)(100,250)", CODController::Idle},
    {"rectangle dragged backwards is the same", ID_OD_TOOL_RECTANGLE,
     [](DrawToolTest& t) { t.drag(300, 250, 100, 150); }, "CODRectComponent", "(100,150)(300,150)(300,250)(100,250)",
     CODController::Idle},
    {"rectangle with shift is square", ID_OD_TOOL_RECTANGLE,
     [](DrawToolTest& t) { t.drag(100, 100, 200, 150, MK_SHIFT); }, "CODRectComponent",
     "(100,100)(200,100)(200,200)(100,200)", CODController::Idle},
    {"rectangle release without move keeps the tool", ID_OD_TOOL_RECTANGLE, [](DrawToolTest& t) { t.click(50, 50); },
     "none", "", CODController::RectTool},
    {"ellipse", ID_OD_TOOL_ELLIPSE, [](DrawToolTest& t) { t.drag(120, 80, 20, 30); }, "CODEllipseComponent", "",
     CODController::Idle},
    {"ellipse release without move keeps the tool", ID_OD_TOOL_ELLIPSE, [](DrawToolTest& t) { t.click(50, 50); },
     "none", "", CODController::EllipseTool},
    {"closed curve", ID_OD_TOOL_CLOSED_CURVE,
     [](DrawToolTest& t) {
         // The empty vertex column skips that check; for the curves only the class, the single
         // insert and the end state are tested.
         t.clicks({{10, 10}, {60, 10}, {60, 60}, {10, 60}});
         t.dblclick(10, 60);
     },
     "CODClosedCurveComponent", "", CODController::Idle},
    {"polycurve", ID_OD_TOOL_POLYCURVE,
     [](DrawToolTest& t) {
         t.clicks({{10, 10}, {60, 10}, {60, 60}, {10, 60}});
         t.dblclick(10, 60);
     },
     "CODCurveComponent", "", CODController::Idle},
    {"port", ID_OD_TOOL_PORT, [](DrawToolTest& t) { t.click(50, 60); }, "CODCirclePort", "", CODController::Idle},
    {"port tool right release leaves it", ID_OD_TOOL_PORT, [](DrawToolTest& t) { t.rrelease(50, 60); }, "none", "",
     CODController::Idle},
    {"text", ID_OD_TOOL_TEXT, [](DrawToolTest& t) { t.click(50, 60); }, "CODTextComponent", "", CODController::Idle},
};

TEST_P(DrawGestures, BuildOneComponentThroughOneInsert) {
    const DrawCase& k = GetParam();
    command(k.tool);
    const int before = children();
    k.gesture(*this);
    EXPECT_EQ(state(), k.state);
    EXPECT_FALSE(host.Captured());
    if (std::string(k.made) == "none") {
        // A gesture that makes nothing must leave no step in the history either. The return is
        // needed because the checks below expect a new last child.
        EXPECT_EQ(children(), before);
        EXPECT_EQ(undoCount(), 0);
        return;
    }
    ASSERT_EQ(children(), before + 1);
    EXPECT_EQ(className(last()), k.made);
    if (*k.points) {
        EXPECT_EQ(points(last()), k.points);
    }
    ASSERT_EQ(undoCount(), 1);
    EXPECT_EQ(lastUndo()->GetTypeId(), static_cast<UINT>(OD_CMD_INSERT));
    // The new component is the selection, held by the model, the history and the selection.
    EXPECT_EQ(ctl()->GetLastSelected(), last());
    // A count above three would mean that the tool kept a reference after finishing.
    EXPECT_EQ(last()->GetRefCount(), 3);
    command(ID_EDIT_UNDO);
    EXPECT_EQ(children(), before);
}

INSTANTIATE_TEST_SUITE_P(Tools, DrawGestures, ::testing::ValuesIn(kDrawCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters become '_': "closed curve" gives "closed_curve". Two row
                             // names must not become equal by this. The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(DrawToolTest, PlacedComponentsStayInsideTheCanvas) {
    model->SetCanvasSize(SIZE{300, 200});
    for (UINT tool : {ID_OD_TOOL_TEXT, ID_OD_TOOL_PORT}) {
        command(tool);
        // The click is one unit inside the corner of the 300 by 200 canvas, so a component placed
        // there unchanged would stick out; it has to be moved back in. The width check rules out a
        // box shrunk to nothing.
        click(299, 199);
        ASSERT_EQ(state(), CODController::Idle);
        const CRect b = last()->GetBounds();
        EXPECT_LE(b.right, 300) << tool;
        EXPECT_LE(b.bottom, 200) << tool;
        EXPECT_GE(b.left, 0) << tool;
        EXPECT_GT(b.Width(), 0) << tool;
    }
}

// With snapping a port's centre lies on the grid, a text's and a pending component's top-left
// corner; the default grid is 12 logical units.
TEST_F(DrawToolTest, SnappingAlignsTheHandleOfEachPlacement) {
    snapOn();
    command(ID_OD_TOOL_PORT);
    // Neither 103 nor 58 is a multiple of 12, so a port left at the click would fail. Handle 8 is
    // the centre of the bounds.
    click(103, 58);
    EXPECT_TRUE(onGrid(last()->GetBoundsHandlePoint(8), 12)) << CPoint(last()->GetBoundsHandlePoint(8)).x;

    command(ID_OD_TOOL_TEXT);
    click(131, 77);
    EXPECT_TRUE(onGrid(last()->GetBounds().TopLeft(), 12));

    SmartPtr<CTestBox> box(MakeBox(0, 0, 30, 20));
    ctl()->BeginPlacePending(box.get());
    EXPECT_EQ(state(), CODController::PlacePending);
    EXPECT_EQ(host.Cursor(), "1017");
    click(205, 113);
    EXPECT_EQ(last(), box.get());
    const CPoint topLeft = box->GetBounds().TopLeft();
    EXPECT_TRUE(onGrid(topLeft, 12));
    // The next paste or placement starts one grid step further on.
    EXPECT_EQ(view.m_lastPressPoint, topLeft + CSize(12, 12));
    EXPECT_EQ(ctl()->GetPendingComponent(), nullptr);
}

TEST_F(DrawToolTest, SizePendingFitsTheDraggedRectangleOrKeepsItsSize) {
    struct Case {
        const char* name;
        POINT from, to;
        CRect bounds;
    };
    const Case cases[] = {
        {"rectangle", {100, 100}, {160, 180}, CRect(100, 100, 160, 180)},
        // A drag of zero width centres the component on the release point at its own size.
        {"zero width", {100, 100}, {100, 200}, CRect(80, 190, 120, 210)},
    };
    for (const Case& k : cases) {
        SmartPtr<CTestBox> box(MakeBox(0, 0, 40, 20));
        ctl()->BeginSizePending(box.get());
        EXPECT_EQ(state(), CODController::SizePendingTool) << k.name;
        // The second drag runs from (100,100) to (100,200) and so spans no width. The 40 by 20 box
        // is centred on (100,200): 100 - 20 = 80 to 120 across and 200 - 10 = 190 to 210 down.
        drag(k.from.x, k.from.y, k.to.x, k.to.y);
        EXPECT_EQ(state(), CODController::Idle) << k.name;
        EXPECT_EQ(last(), box.get()) << k.name;
        EXPECT_EQ(box->GetBounds(), k.bounds) << k.name;
    }
    // A right release drops the pending component; nothing is inserted.
    SmartPtr<CTestBox> box(MakeBox(0, 0, 40, 20));
    ctl()->BeginSizePending(box.get());
    const int before = children();
    rrelease(50, 50);
    EXPECT_EQ(state(), CODController::Idle);
    EXPECT_EQ(children(), before);
    // Only the local pointer is left, so the controller has let go of its reference.
    EXPECT_EQ(box->GetRefCount(), 1);
}

// The key state changes the rubber rectangle at once: no move is needed.
TEST_F(DrawToolTest, ShiftDuringARectangleDragSquaresTheRubberAtOnce) {
    command(ID_OD_TOOL_RECTANGLE);
    press(100, 100);
    move(200, 150);
    key(VK_SHIFT, true);
    ASSERT_NE(host.LastDC(), nullptr);
    // The rubber rectangle is drawn more than once, so the last "Rectangle " line is the current
    // one.
    const std::vector<std::string>& lines = host.LastDC()->Lines();
    std::string lastRect;
    for (const std::string& l : lines)
        if (l.rfind("Rectangle ", 0) == 0) lastRect = l;
    // GDI leaves out the right and bottom edges of a rectangle, so the square from (100,100) to
    // (200,200) is drawn with 201,201.
    EXPECT_EQ(lastRect, "Rectangle 100,100,201,201");
    // The release carries MK_SHIFT as well, so the shape made agrees with the rubber.
    release(200, 150, MK_SHIFT);
    EXPECT_EQ(points(last()), "(100,100)(200,100)(200,200)(100,200)");
}

TEST_F(DrawToolTest, CurvesDrawTheirBezierOverTheRubberPolyline) {
    command(ID_OD_TOOL_POLYCURVE);
    clicks({{10, 10}, {60, 10}, {60, 60}});
    // A Bezier segment takes a start, two control points and an end. Three vertices are clicked
    // and the pointer supplies the fourth, so the preview can draw a full segment before the last
    // click.
    move(10, 60);
    std::string bezier;
    for (const std::string& l : host.LastDC()->Lines())
        if (l.rfind("PolyBezier", 0) == 0) bezier = l;
    EXPECT_EQ(bezier, "PolyBezier (10,10) (60,10) (60,60) (10,60)");
    rrelease(10, 60);
    EXPECT_EQ(state(), CODController::PolycurveTool);
}

}  // namespace

namespace {

// A text placed while zoomed has the font and box in model units it has at 100 %, and so does
// the "Text" label a double-click gives a symbol without labels.
TEST_F(DrawToolTest, ATextPlacedWhileZoomedHasTheSizeItHasAtAHundredPercent) {
    struct Made {
        int fontHeight;
        CSize box;
    };
    const auto fontHeight = [](const CODComponent* c) {
        CODFontProperties f;
        EXPECT_TRUE(c->GetProperty(OD_PROP_FONT, f));
        return f.GetHeight();
    };
    std::vector<Made> texts, labels;
    // 100 comes first because the final loop compares the other zooms with entry 0.
    for (int zoom : {100, 50, 200}) {
        // The selection and the history also hold references to components, so they are emptied
        // before the children go and each pass starts from an empty model.
        ctl()->ClearSelection();
        model->GetTransactionModel()->Reset();
        model->RemoveAllChildren();
        view.SetMagnification(zoom, zoom);
        view.SetLogicalOrigin(0, 0);
        // Logical (150, 40) on the device (inside the window at every zoom).
        const int x = 150 * zoom / 100, y = 40 * zoom / 100;
        command(ID_OD_TOOL_TEXT);
        click(x, y);
        ASSERT_EQ(className(last()), "CODTextComponent") << zoom;
        texts.push_back({fontHeight(last()), last()->GetBounds().Size()});

        CODComponent* symbol = MakeTestSymbol(CRect(60, 100, 120, 130), {});
        model->AppendChild(symbol);
        // The model holds the symbol now; this gives up the reference that MakeTestSymbol
        // returned.
        symbol->Release();
        dblclick(90 * zoom / 100, 115 * zoom / 100);
        // The double-click opens the new label for text editing; the edit is ended before the
        // label is measured.
        ctl()->EndTextEdit(0, 0, 0);
        CODComponent* label = TestLabelAt(symbol, 0);
        ASSERT_EQ(className(label), "CODLabelComponent") << zoom;
        labels.push_back({fontHeight(label), label->GetBounds().Size()});
    }
    for (std::size_t i = 1; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].fontHeight, texts[0].fontHeight) << i;
        EXPECT_EQ(texts[i].box, texts[0].box) << i;
        EXPECT_EQ(labels[i].fontHeight, labels[0].fontHeight) << i;
        EXPECT_EQ(labels[i].box, labels[0].box) << i;
    }
}

}  // namespace

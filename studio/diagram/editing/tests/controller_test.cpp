/*
 * Drives a diagram controller with scripted mouse, key and menu input and checks what comes out:
 * the selection, the gesture state, the undo history, the component geometry and the calls
 * recorded by a fake host. The fixture places three named boxes, so the coordinates in the tests
 * are points on those boxes or on empty canvas between and around them. Selection rules run from a
 * table, one fresh fixture per row, while the later tests each follow a longer sequence through
 * moves, bands, scrolling, the clipboard, deletion, grouping and links. Within a test the
 * selection, the undo and redo stacks and the clipboard carry over from step to step, so the order
 * of the lines matters.
 */
#include <cctype>
#include <functional>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/text.h"
#include "vld/recording_dc.h"

namespace {

// A box whose class answers as an image does.
class CTestImage : public CTestBox {
public:
    using CTestBox::CTestBox;
    // Shared by all instances, and GetRuntimeClass returns its address, so code that asks for the
    // class gets this record and not the one of CTestBox.
    static const CRuntimeClass classImage;
    const CRuntimeClass* GetRuntimeClass() const override { return &classImage; }
};
// The name is that of the image component, while the base link leads to CTestBox, so the class
// chain still contains the test box.
const CRuntimeClass CTestImage::classImage = {"CODImageComponent", sizeof(CTestImage), 0xFFFF, nullptr,
                                              RUNTIME_CLASS(CTestBox)};

class ControllerTest : public GestureTest {
public:
    // Each box is 40 units square, with centres at (30,30), (120,30) and (220,30), the points that
    // the tests press. The gaps between them leave room for a band to start on empty canvas.
    void SetUp() override {
        GestureTest::SetUp();
        a = named(add(10, 10, 50, 50), "A");
        b = named(add(100, 10, 140, 50), "B");
        c = named(add(200, 10, 240, 50), "C");
    }
    // Hands the box back, so that adding, naming and storing it fit in one expression.
    static CTestBox* named(CTestBox* box, const char* name) {
        box->SetName(name);
        return box;
    }
    // Selects A, B and C by clicks, C last.
    void selectThree() {
        // The first click has no modifier and so replaces whatever was selected; the Shift clicks
        // then add. A failed ASSERT here leaves this helper but not the test that called it.
        click(30, 30);
        click(120, 30, MK_SHIFT);
        click(220, 30, MK_SHIFT);
        ASSERT_EQ(selection(), "A B C");
    }
    // Whether any command on either stack, or inside a macro on them, holds the component.
    bool historyMentions(const CODComponent* comp) const {
        // The lambda is kept in a std::function because it calls itself: a macro is asked first,
        // then each command inside it, to whatever depth macros are nested. It captures by
        // reference, so it must not outlive this call.
        std::function<bool(const CODCommand*)> has = [&](const CODCommand* cmd) {
            if (cmd->HasComponent(comp)) return true;
            if (auto* m = dynamic_cast<const CODMacroCommand*>(cmd))
                for (int i = 0; i < m->GetCommandCount(); ++i)
                    if (has(m->GetCommandAt(i))) return true;
            return false;
        };
        // Both stacks are searched, because an undone command waiting for redo still refers to its
        // components.
        MvcTransactionModel* h = model->GetTransactionModel();
        for (int i = 0; i < h->GetUndoCount(); ++i)
            if (has(dynamic_cast<CODCommand*>(h->GetUndoAt(i)))) return true;
        for (int i = 0; i < h->GetRedoCount(); ++i)
            if (has(dynamic_cast<CODCommand*>(h->GetRedoAt(i)))) return true;
        return false;
    }
    // Lets a test write set({a, b}) in the call itself. A maker that edits the set it is given
    // needs a named variable instead, as the delete tests do.
    static CODComponentSet set(std::initializer_list<CODComponent*> items) {
        CODComponentSet s;
        for (CODComponent* i : items) s.Add(i);
        return s;
    }

    // Plain pointers that take no reference. The reference counts of 3 checked below rely on this:
    // they consist of the model, the selection and one logged move.
    CTestBox* a = nullptr;
    CTestBox* b = nullptr;
    CTestBox* c = nullptr;
};

// One row of the selection table. The gesture receives the fixture because the table is built
// outside any test; the other fields are what must hold right after it, with names in order of
// selection and the primary last.
struct SelectionCase {
    const char* name;
    std::function<void(ControllerTest&)> gesture;
    const char* selection;
    int state;
    int undo;
};

// Google Test builds a new fixture for each row, so no selection or history leaks from one case
// into the next.
class SelectionRules : public ControllerTest, public ::testing::WithParamInterface<SelectionCase> {};

const SelectionCase kSelectionCases[] = {
        {"empty canvas press", [](ControllerTest& t) { t.press(300, 200); }, "", CODController::BandPending, 0},
        {"empty canvas click", [](ControllerTest& t) { t.click(300, 200); }, "", CODController::Idle, 0},
        {"click selects one", [](ControllerTest& t) { t.click(30, 30); }, "A", 0, 0},
        {"click elsewhere replaces",
         [](ControllerTest& t) {
             t.click(30, 30);
             t.click(120, 30);
         },
         "B", 0, 0},
        {"empty click clears",
         [](ControllerTest& t) {
             t.click(30, 30);
             t.click(300, 200);
         },
         "", 0, 0},
        {"shift click on unselected adds as primary",
         [](ControllerTest& t) {
             t.click(30, 30);
             t.click(120, 30, MK_SHIFT);
         },
         "A B", 0, 0},
        {"shift click on the primary of two deselects it",
         [](ControllerTest& t) {
             // The second click makes B the primary. The same Shift click again takes B out, which
             // leaves A.
             t.click(30, 30);
             t.click(120, 30, MK_SHIFT);
             t.click(120, 30, MK_SHIFT);
         },
         "A", 0, 0},
        {"ctrl click on a non-primary makes it primary",
         [](ControllerTest& t) {
             // A is already selected, so Ctrl adds nothing: A moves from the front of \"A B C\" to
             // the end, the place of the primary.
             t.selectThree();
             t.click(30, 30, MK_CONTROL);
         },
         "B C A", 0, 0},
        {"press on one of three without moving keeps it alone",
         [](ControllerTest& t) {
             // The press alone cannot settle the selection, since a drag of all three may follow.
             // It is the release without movement that narrows it to B; the next case presses the
             // same point and moves.
             t.selectThree();
             t.click(120, 30);
         },
         "B", 0, 0},
        {"press on one of three with a one-pixel move moves all three",
         [](ControllerTest& t) {
             // A single pixel already counts as a drag, so the selection stays whole and one
             // command is logged.
             t.selectThree();
             t.drag(120, 30, 121, 30);
         },
         "A B C", 0, 1},
        {"shift press on one of three arms a move of the others",
         [](ControllerTest& t) {
             // The check comes before a release: B has left the selection, yet the press on it
             // still readies a move of A and C.
             t.selectThree();
             t.press(120, 30, MK_SHIFT);
         },
         "A C", CODController::MovePending, 0},
        {"right press on unselected selects it alone and arms nothing",
         [](ControllerTest& t) {
             t.click(30, 30);
             t.rpress(120, 30);
         },
         "B", 0, 0},
        {"right press on a selected one keeps the selection",
         [](ControllerTest& t) {
             // Unlike the plain left click on B, which ends with B alone, the right press leaves
             // all three selected.
             t.selectThree();
             t.rpress(120, 30);
         },
         "A B C", 0, 0},
};

}  // namespace

// State and undo count are compared in each case too, so a gesture that gives the right selection
// but leaves a drag armed or logs a command still fails.
TEST_P(SelectionRules, PressesMakeTheSelection) {
    const SelectionCase& k = GetParam();
    k.gesture(*this);
    EXPECT_EQ(selection(), k.selection);
    EXPECT_EQ(state(), k.state);
    EXPECT_EQ(undoCount(), k.undo);
}

INSTANTIATE_TEST_SUITE_P(Gestures, SelectionRules, ::testing::ValuesIn(kSelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) {
                             // Google Test accepts only letters, digits and underscores in these
                             // names, so \"empty canvas press\" becomes \"empty_canvas_press\".
                             // Two names that differ only in punctuation would collide.
                             std::string n = info.param.name;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(ControllerTest, AOnePixelMoveIsOneCommandOverTheWholeSelection) {
    selectThree();
    // The pointer grabs B, but the offset of (1,0) goes to the whole selection: A from 10 to 11
    // and C from 200 to 201.
    drag(120, 30, 121, 30);
    ASSERT_EQ(undoCount(), 1);
    auto* move = dynamic_cast<CODMoveCommand*>(lastUndo());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetComponents().GetSize(), 3);
    EXPECT_EQ(topLeft(a), CPoint(11, 10));
    EXPECT_EQ(topLeft(c), CPoint(201, 10));
    // The drag copies are gone and the capture is given back.
    EXPECT_EQ(ctl()->GetSetTracker().GetCount(), 0);
    EXPECT_FALSE(host.Captured());
    EXPECT_EQ(a->GetRefCount(), 3);  // the model, the selection and the logged move
}

TEST_F(ControllerTest, AShiftPressDeselectsAndDragsTheOthers) {
    selectThree();
    press(120, 30, MK_SHIFT);
    // Shift has two effects here. At the press it dropped B, and during the move it holds the drag
    // to one axis: the pointer went (10,5), so the offset is (10,0), and A lands at 20 and C at
    // 210 with their tops unchanged.
    move(130, 35, MK_SHIFT);
    EXPECT_EQ(state(), CODController::MoveDrag);
    release(130, 35, MK_SHIFT);
    EXPECT_EQ(topLeft(a), CPoint(20, 10));
    EXPECT_EQ(topLeft(b), CPoint(100, 10));
    EXPECT_EQ(topLeft(c), CPoint(210, 10));
}

TEST_F(ControllerTest, ShiftKeepsTheLargerAxisOfAMove) {
    // The pointer's travel and the offset expected from it. In the last row both axes are equal at
    // 10, and the vertical one wins.
    struct Case {
        int dx, dy, ex, ey;
    };
    for (const Case& k : {Case{30, 10, 30, 0}, Case{10, 30, 0, 30}, Case{10, 10, 0, 10}}) {
        SCOPED_TRACE(std::to_string(k.dx) + "," + std::to_string(k.dy));
        // Pressed without Shift, since from the second round on A is selected and a Shift press
        // would deselect it. Shift comes in only with the move.
        press(30, 30);
        move(30 + k.dx, 30 + k.dy, MK_SHIFT);
        EXPECT_EQ(ctl()->GetDragOffset(), CSize(k.ex, k.ey));
        release(30 + k.dx, 30 + k.dy, MK_SHIFT);
        EXPECT_EQ(topLeft(a), CPoint(10 + k.ex, 10 + k.ey));
        // Puts A back at (10,10), so that each round measures from the same start.
        command(ID_EDIT_UNDO);
        EXPECT_EQ(topLeft(a), CPoint(10, 10));
    }
}

TEST_F(ControllerTest, SnappingMovesTheSetsCornerOntoTheGrid) {
    CODMeasure ux, uy;
    ASSERT_TRUE(view.GetRuler()->GetLogicalUnitSize(ux, uy));
    // Spacing is stored as a real measure, not in logical units. Twelve times the size of one
    // logical unit makes the grid lines fall at 0, 12, 24 and so on.
    view.m_gridSpacingX = CODMeasure(ux.GetUnit(), 12 * ux.GetValue());
    view.m_gridSpacingY = CODMeasure(uy.GetUnit(), 12 * uy.GetValue());
    view.m_bSnapToGrid = 1;
    CTestBox* d = named(add(5, 101, 25, 121), "D");
    press(15, 111);
    // A move of (10,0) would take the corner from (5,101) to (15,101). The nearest grid point is
    // (12,96), so the offset becomes (7,-5): y changes although the pointer never moved
    // vertically.
    move(25, 111);
    EXPECT_EQ(ctl()->GetDragOffset(), CSize(7, -5));  // the corner goes to (12, 96)
    release(25, 111);
    EXPECT_EQ(topLeft(d), CPoint(12, 96));
}

TEST_F(ControllerTest, ConstraintsAndPlacement) {
    press(0, 0);  // the press point the square rule measures from
    release(0, 0);
    struct Diagonal {
        POINT in, out;
    };
    // The longer side sets the size of the square and each axis keeps its sign: (10,-3) becomes
    // (10,-10) and (-2,8) becomes (-8,8). With y at zero there is no sign to keep, and the result
    // takes the negative one: (3,0) gives (3,-3).
    for (const Diagonal& k : {Diagonal{{10, -3}, {10, -10}}, Diagonal{{3, 0}, {3, -3}}, Diagonal{{-2, 8}, {-8, 8}}}) {
        POINT p = k.in;
        ctl()->ConstrainToDiagonal(p);
        EXPECT_EQ(CPoint(p), CPoint(k.out)) << k.in.x << "," << k.in.y;
    }
    // The second point is made level with or upright over the first, by the larger distance. From
    // (10,10), the point (13,4) is 3 across and 6 up, so its x becomes 10; (30,12) is 20 across
    // and 2 down, so its y becomes 10.
    POINT second{13, 4};
    ctl()->ConstrainPair(POINT{10, 10}, second);
    EXPECT_EQ(CPoint(second), CPoint(10, 4));
    second = POINT{30, 12};
    ctl()->ConstrainPair(POINT{10, 10}, second);
    EXPECT_EQ(CPoint(second), CPoint(30, 10));
    second = POINT{12, 30};
    ctl()->ConstrainPair(POINT{10, 10}, second);
    EXPECT_EQ(CPoint(second), CPoint(10, 30));

    model->SetCanvasSize(SIZE{100, 100});
    struct Inside {
        LONG left, right, moved;
    };
    // On a canvas 100 wide, 90..120 sticks out by 20 and moves to 70..100, while -5..20 moves
    // right by 5. The box is shifted, not cut.
    for (const Inside& k : {Inside{90, 120, -20}, Inside{-5, 20, 5}, Inside{10, 30, 0}}) {
        CTestBox* box = MakeBox(k.left, 10, k.right, 20);
        // The box is never put into the model, so this pointer is what keeps it alive for the
        // round.
        SmartPtr<CODComponent> hold(box);
        ctl()->KeepInsideCanvas(box);
        EXPECT_EQ(box->GetBounds().left, k.left + k.moved) << k.left << ".." << k.right;
    }
}

TEST_F(ControllerTest, HandleCursorsFollowTheDirectionOfY) {
    click(30, 30);
    struct Case {
        int direction;
        int handle;
        const char* cursor;
    };
    // Turning the y axis over swaps the diagonal a corner lies on: handle 2 gets the NESW cursor
    // at direction 1 and the NWSE cursor at -1. Side handles 5 and 7 get the straight arrows.
    for (const Case& k : {Case{1, 2, "IDC_SIZENESW"}, Case{-1, 2, "IDC_SIZENWSE"}, Case{1, 0, "IDC_SIZENWSE"},
                          Case{-1, 4, "IDC_SIZENESW"}, Case{1, 5, "IDC_SIZENS"}, Case{1, 7, "IDC_SIZEWE"}}) {
        // The direction must be set before the conversion below, because LPtoDP uses it and hover
        // takes device pixels.
        view.SetYDirection(k.direction);
        POINT p = a->GetBoundsHandlePoint(k.handle);
        view.LPtoDP(&p, 1);
        hover(p.x, p.y);
        EXPECT_EQ(host.Cursor(), k.cursor) << "handle " << k.handle << " direction " << k.direction;
    }
    view.SetYDirection(1);
    hover(30, 30);
    EXPECT_EQ(host.Cursor(), "1023");  // over a movable component
    hover(300, 200);
    EXPECT_EQ(host.Cursor(), "IDC_ARROW");
}

TEST_F(ControllerTest, AutoScrollRunsWhileTheDragIsNearTheEdge) {
    press(30, 30);
    move(60, 30);
    EXPECT_TRUE(host.Timers().empty());
    // The offset is now 355. From here each tick scrolls by 10, and as the pointer stays still
    // over a moving canvas, the offset grows with it, to 375 after two ticks.
    move(385, 30);  // 15 pixels from the right edge
    EXPECT_TRUE(logHas("SetTimer 1001 100"));
    EXPECT_EQ(host.Timers().count(1001), 1u);
    const CSize before = ctl()->GetDragOffset();
    tick();
    EXPECT_EQ(view.GetLogicalOrigin().x, 10);
    tick();
    EXPECT_EQ(view.GetLogicalOrigin().x, 20);
    EXPECT_EQ(ctl()->GetDragOffset().cx, before.cx + 20);
    move(375, 30);  // 25 pixels away: out of the band
    EXPECT_TRUE(host.Timers().empty());
    EXPECT_TRUE(logHas("KillTimer 1001"));
    // With the timer gone a tick does nothing, so the origin stays at 20. The whole drag,
    // scrolling included, ends as one undo step.
    tick();
    EXPECT_EQ(view.GetLogicalOrigin().x, 20);
    release(375, 30);
    EXPECT_EQ(undoCount(), 1);
}

TEST_F(ControllerTest, AutoScrollStopsAtTheCanvasEdgeAndOnRelease) {
    press(30, 30);
    move(395, 30);
    // A hundred ticks of 10 would reach 1000, far more than needed; the origin stops where the
    // right edge of the canvas meets that of the view.
    for (int i = 0; i < 100; ++i) tick();
    EXPECT_EQ(view.GetLogicalOrigin().x, 600);  // 1000 wide canvas, 400 wide view
    release(395, 30);
    EXPECT_TRUE(host.Timers().empty());
}

TEST_F(ControllerTest, ShiftDuringABandDragSquaresItAtOnce) {
    press(100, 100);
    move(130, 110);
    ASSERT_EQ(state(), CODController::BandDrag);
    ASSERT_NE(host.LastDC(), nullptr);
    // Asks the host for its last device context on each call, so that after the key press it looks
    // at the newest drawing. The ASSERT above has to come first, since the pointer is used
    // unchecked here.
    const auto drew = [&](const std::string& line) {
        const std::vector<std::string>& l = host.LastDC()->Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    };
    EXPECT_TRUE(drew("Rectangle 100,100,131,111"));
    // No mouse move follows the key, so the redraw comes from the key itself. The band was 30 by
    // 10 and the longer side makes it 30 by 30. The drawn corner is 131 and not 130 because
    // Rectangle leaves out its right and bottom edges.
    key(VK_SHIFT, true);
    EXPECT_TRUE(drew("Rectangle 100,100,131,131"));
    const std::vector<std::string>& lines = host.LastDC()->Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SetROP2 10"), lines.end());
    key(VK_SHIFT, false);
    release(130, 110);
    EXPECT_EQ(state(), 0);
}

TEST_F(ControllerTest, ABandSelectsWhatLiesInside) {
    // Covers A (10..50) and B (100..140) entirely and ends short of C, which starts at 200. The
    // second band holds just C, and its Shift adds to the selection where a plain band would
    // replace it.
    drag(5, 5, 150, 60);
    EXPECT_EQ(selection(), "A B");
    drag(190, 0, 260, 70, MK_SHIFT);
    EXPECT_EQ(selection(), "A B C");
}

TEST_F(ControllerTest, RightReleasePostsTheContextMenuAtThePointer) {
    rpress(120, 30);
    rrelease(120, 30);
    ASSERT_EQ(window.sent.size(), 1u);
    EXPECT_EQ(window.sent[0].message, static_cast<UINT>(WM_CONTEXTMENU));
    // The screen point: the fake window sits at (100, 50) on the screen.
    EXPECT_EQ(GET_X_LPARAM(window.sent[0].lParam), 220);
    EXPECT_EQ(GET_Y_LPARAM(window.sent[0].lParam), 80);
    EXPECT_EQ(reinterpret_cast<HWND>(window.sent[0].wParam), &host);
}

TEST_F(ControllerTest, RunModeIgnoresTheMouse) {
    // FALSE means the controls are live, which is run mode: the same click and drag that select
    // and move elsewhere now do neither.
    model->SetControlsDisabled(FALSE);
    click(30, 30);
    drag(30, 30, 60, 60);
    EXPECT_EQ(selection(), "");
    EXPECT_EQ(undoCount(), 0);
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));
}

TEST_F(ControllerTest, SelectionFollowsUndoAndRedo) {
    CTestBox* d = MakeBox(300, 100, 340, 140);
    d->SetName("D");
    // Undoing the insert takes D out of the model, so the test keeps its own reference to it.
    SmartPtr<CODComponent> hold(d);
    ASSERT_NE(ctl()->CreateInsertCommand(d, TRUE), nullptr);
    EXPECT_EQ(selection(), "D");
    command(ID_EDIT_UNDO);
    EXPECT_EQ(selection(), "");
    command(ID_EDIT_REDO);
    EXPECT_EQ(selection(), "D");

    // Replaces D by A in the selection. Deleting A then detaches it from the model without
    // destroying it, which is what lets the undo put the same object back and select it again.
    click(30, 30);
    EXPECT_TRUE(enabled(ID_EDIT_CLEAR));
    command(ID_EDIT_CLEAR);
    EXPECT_EQ(selection(), "");
    EXPECT_EQ(a->GetParent(), nullptr);
    command(ID_EDIT_UNDO);
    EXPECT_EQ(selection(), "A");
    EXPECT_EQ(a->GetParent(), model.get());
    EXPECT_TRUE(enabled(ID_EDIT_REDO));
}

TEST_F(ControllerTest, ARefusedCommandAnswersNullAndChangesNothing) {
    selectThree();
    // Logs one good command first, so that the checks below have a history and a reference count
    // that a refused command could disturb.
    ASSERT_NE(ctl()->CreateMoveCommand(set({a}), 5, 0), nullptr);
    const int undo = undoCount();
    // A factor of zero is refused. The count of 3 afterwards shows that the refused command kept
    // no reference to A.
    EXPECT_EQ(ctl()->CreateScaleCommand(set({a, b}), 0.0f, 1.0f, 4), nullptr);
    EXPECT_EQ(selection(), "A B C");
    EXPECT_EQ(undoCount(), undo);
    EXPECT_EQ(redoCount(), 0);
    EXPECT_EQ(a->GetRefCount(), 3);  // the model, the selection and the logged move
}

TEST_F(ControllerTest, EditCommandsAreEnabledByTheirRules) {
    struct Case {
        UINT id;
        bool withSelection, withoutSelection;
    };
    for (const Case& k : {Case{ID_EDIT_CUT, true, false}, Case{ID_EDIT_COPY, true, false}, Case{ID_EDIT_CLEAR, true, false},
                          Case{ID_EDIT_UNDO, false, false}, Case{ID_EDIT_REDO, false, false}}) {
        // The previous round left A selected. Undo and redo stay disabled in both halves because
        // selecting logs no command.
        ctl()->ClearSelection();
        EXPECT_EQ(enabled(k.id), k.withoutSelection) << k.id;
        click(30, 30);
        EXPECT_EQ(enabled(k.id), k.withSelection) << k.id;
    }
    // A is still selected from the last round, so it is the read-only flag alone that disables the
    // command.
    model->SetEditReadOnly(TRUE);
    EXPECT_FALSE(enabled(ID_EDIT_CLEAR));
}

// ---- clipboard ----

TEST_F(ControllerTest, CopyPutsTheStreamAndAdvancesThePastePoint) {
    CODMeasure ux, uy;
    ASSERT_TRUE(view.GetRuler()->GetLogicalUnitSize(ux, uy));
    // With a grid of 16 the expected paste point is the top left corner of the copied set, (10,10)
    // from A, plus one grid step each way: (26,26).
    view.m_gridSpacingX = CODMeasure(ux.GetUnit(), 16 * ux.GetValue());
    view.m_gridSpacingY = CODMeasure(uy.GetUnit(), 16 * uy.GetValue());
    CTestBox* d = named(add(40, 20, 60, 40), "D");
    ctl()->Select(a);
    ctl()->Select(d);
    // Without pictures the clipboard holds just the controller's own format, which the comparison
    // of the format list depends on.
    ctl()->m_bExchangePictures = 0;
    command(ID_EDIT_COPY);
    EXPECT_EQ(view.m_lastPressPoint, CPoint(26, 26));
    const UINT format = clip.clipboard.RegisterFormat("Quorlane");
    EXPECT_EQ(ctl()->GetClipboardFormat(), format);
    EXPECT_EQ(clip.clipboard.Formats(), std::vector<UINT>{format});
    EXPECT_FALSE(clip.clipboard.IsOpen());

    CODComponentSet pasted;
    ctl()->ReadClipboardComponents(&pasted);
    ASSERT_EQ(pasted.GetSize(), 2);
    EXPECT_NE(pasted[0], a);
    EXPECT_EQ(pasted[0]->GetId(), a->GetId());
    EXPECT_EQ(pasted[1]->GetBounds(), d->GetBounds());
    EXPECT_EQ(pasted[0]->GetParent(), nullptr);
    // Each component read back is a new object with the copied id and no parent. It arrives with
    // one reference that belongs to the caller, so the loop has to release it; the set does not do
    // so.
    for (INT_PTR i = 0; i < pasted.GetSize(); ++i) {
        EXPECT_EQ(pasted[i]->GetRefCount(), 1);
        pasted[i]->Release();
    }
    EXPECT_EQ(undoCount(), 0);  // copying changes nothing
}

TEST_F(ControllerTest, CutCopiesDeletesAndResetsThePastePoint) {
    // Starts away from zero, so that the reset to (0,0) after the cut can be seen.
    view.m_lastPressPoint = CPoint(70, 70);
    click(30, 30);
    command(ID_EDIT_CUT);
    EXPECT_EQ(view.m_lastPressPoint, CPoint(0, 0));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_TRUE(clip.clipboard.IsFormatAvailable(ctl()->GetClipboardFormat()));
    command(ID_EDIT_UNDO);
    EXPECT_EQ(a->GetParent(), model.get());
}

TEST_F(ControllerTest, ReadingTheClipboardTakesTextAndRefusesDamage) {
    CODComponentSet got;
    // A null set must be tolerated. The text that follows has a byte above 0x7F, which must come
    // through unchanged.
    ctl()->ReadClipboardComponents(nullptr);
    clip.clipboard.PutText("Caf\xE9");
    ctl()->ReadClipboardComponents(&got);
    ASSERT_EQ(got.GetSize(), 1);
    auto* text = dynamic_cast<CODTextComponent*>(got[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->GetText().GetString()), "Caf\xE9");
    got[0]->Release();
    // The set still lists the released text component, so it is emptied before being used again.
    got.RemoveAll();

    // The same text is still on the clipboard; with the flag off it yields no component.
    ctl()->m_bAcceptClipboardText = 0;
    ctl()->ReadClipboardComponents(&got);
    EXPECT_EQ(got.GetSize(), 0);

    // Another program's stream that ends early, with no picture beside it, adds nothing and
    // leaves the clipboard closed.
    click(30, 30);
    ctl()->m_bExchangePictures = 0;
    command(ID_EDIT_COPY);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(clip.clipboard.GetData(ctl()->GetClipboardFormat(), bytes));
    // Cutting three bytes off the controller's own stream makes it end early. Pictures are off, so
    // there is nothing to fall back on.
    bytes.resize(bytes.size() - 3);
    clip.clipboard.Put(ctl()->GetClipboardFormat(), bytes);
    ctl()->ReadClipboardComponents(&got);
    EXPECT_EQ(got.GetSize(), 0);
    EXPECT_FALSE(clip.clipboard.IsOpen());
}

TEST_F(ControllerTest, ShiftDeleteRemovesImagesBeyondUndo) {
    auto* image = new CTestImage(CRect(300, 100, 340, 140));
    image->SetName("I");
    image->ComputeRegion();
    SmartPtr<CODComponent> holdImage(image);
    model->AppendChild(image);
    // The image is in a plain move, inside an align macro with the rectangle, and on the redo
    // stack in a move with the rectangle.
    ASSERT_NE(ctl()->CreateMoveCommand(set({image}), 5, 0), nullptr);
    ASSERT_NE(ctl()->CreateAlignCommand(set({image, a}), CODAlignCommand::Top), nullptr);
    ASSERT_NE(ctl()->CreateMoveCommand(set({image, a}), 0, 5), nullptr);
    // Moves the last command to the redo stack, so the image is now held in three different
    // places: a plain command, a macro and a redo entry.
    command(ID_EDIT_UNDO);
    ASSERT_EQ(undoCount(), 2);
    ASSERT_EQ(redoCount(), 1);
    ASSERT_TRUE(historyMentions(image));

    ctl()->ClearSelection();
    ctl()->Select(image);
    ctl()->Select(a);
    // The menu command looks at the state of the key while it runs, so the key has to be down
    // before it and up again afterwards.
    host.SetKeyDown(VK_SHIFT, true);
    command(ID_EDIT_CLEAR);
    host.SetKeyDown(VK_SHIFT, false);

    EXPECT_EQ(image->GetParent(), nullptr);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_FALSE(historyMentions(image));
    // A stronger check than the search of the history: had the selection or some command kept a
    // reference, the count would be above 1.
    EXPECT_EQ(image->GetRefCount(), 1);  // only this test holds it now
    EXPECT_EQ(selection(), "");
    // The plain move of the image alone is gone; the align stays for the rectangle.
    EXPECT_EQ(undoCount(), 2);
    EXPECT_EQ(lastUndo()->GetTypeId(), static_cast<UINT>(OD_CMD_DELETE));
    command(ID_EDIT_UNDO);
    EXPECT_EQ(a->GetParent(), model.get());
    EXPECT_EQ(image->GetParent(), nullptr);
    EXPECT_EQ(selection(), "A");
}

TEST_F(ControllerTest, OnlyTheEditCommandsPassShiftOn) {
    auto* image = new CTestImage(CRect(300, 100, 340, 140));
    image->ComputeRegion();
    SmartPtr<CODComponent> holdImage(image);
    model->AppendChild(image);
    host.SetKeyDown(VK_SHIFT, true);
    // The drag source and other callers delete undoably whatever the keys say.
    CODComponentSet doomed = set({image});
    // The maker does not look at the key. Permanent removal has to be asked for by the second
    // argument, as in the later call with TRUE.
    ASSERT_NE(ctl()->CreateDeleteCommand(doomed), nullptr);
    host.SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(image->GetParent(), nullptr);
    EXPECT_TRUE(historyMentions(image));
    command(ID_EDIT_UNDO);
    EXPECT_EQ(image->GetParent(), model.get());
    // A set of images only leaves nothing for an undoable delete.
    CODComponentSet images = set({image});
    // The images are taken out of the caller's set, which ends up empty, so there is nothing left
    // to log and the answer is null even though the image was removed.
    EXPECT_EQ(ctl()->CreateDeleteCommand(images, TRUE), nullptr);
    EXPECT_EQ(images.GetSize(), 0);
    EXPECT_FALSE(historyMentions(image));
}

TEST_F(ControllerTest, CommandMakingSelectsWhatStructuralCommandsLeave) {
    selectThree();
    CODCommand* group = ctl()->CreateGroupCommand(set({a, b}));
    ASSERT_NE(group, nullptr);
    // The group is used again after the ungroup. Undoing that command brings back this same
    // object, so the pointer can be compared.
    CODComponent* g = dynamic_cast<CODGroupCommand*>(group)->GetGroupComponent();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ctl()->GetSelection().GetSize(), 1);
    EXPECT_EQ(ctl()->GetLastSelected(), g);
    ASSERT_NE(ctl()->CreateUngroupCommand(set({g})), nullptr);
    EXPECT_EQ(selection(), "A B");
    command(ID_EDIT_UNDO);  // the ungroup
    EXPECT_EQ(ctl()->GetLastSelected(), g);
    ASSERT_NE(ctl()->CreateOrderCommand(set({c}), CODOrderCommand::Back), nullptr);
    // Child 0 is the one at the back, so sending C back makes it the first child.
    EXPECT_EQ(model->GetChild(0), c);
}

TEST_F(ControllerTest, TheCursorIsShownOnlyOverTheViewsClientArea) {
    struct Case {
        HWND window;
        UINT hitCode;
        LRESULT answer;
    };
    hover(30, 30);  // over A: the move cursor
    // Only the first row passes: the view's own window with hit code 1. Another hit code or
    // another window must be left to others, which the answer 0 says.
    for (const Case& k : {Case{&host, 1, 1}, Case{&host, 2, 0}, Case{nullptr, 1, 0}}) {
        host.ClearLog();
        // WM_SETCURSOR carries the window in wParam, the hit code in the low word of lParam and
        // the mouse message in the high word.
        const LRESULT r = send(WM_SETCURSOR, reinterpret_cast<WPARAM>(k.window), MAKELPARAM(static_cast<WORD>(k.hitCode), WM_MOUSEMOVE));
        EXPECT_EQ(r, k.answer) << k.hitCode;
        EXPECT_EQ(logHas("SetCursor 1023"), k.answer == 1) << k.hitCode;
    }
}

TEST_F(ControllerTest, KeysScrollByPagesAndModifiersRedoTheHover) {
    key(VK_NEXT, true);
    // One page is 300 units, and Page Up takes the view back to the top.
    EXPECT_EQ(view.GetLogicalOrigin().y, 300);
    key(VK_PRIOR, true);
    EXPECT_EQ(view.GetLogicalOrigin().y, 0);
    host.ClearLog();
    key(VK_TAB, true);
    EXPECT_TRUE(host.Log().empty());
    // Ctrl going down over a vertex-less box changes nothing; over empty canvas the arrow stays.
    hover(300, 200);
    key(VK_CONTROL, true);
    EXPECT_EQ(host.Cursor(), "IDC_ARROW");
    key(VK_CONTROL, false);
    // A held key's repeats do not redo the hover.
    host.ClearLog();
    // The last argument makes this a repeat of a key already held, which must cause no call to the
    // host at all.
    key(VK_SHIFT, true, 2);
    EXPECT_TRUE(host.Log().empty());
}

TEST_F(ControllerTest, PastedCopiesLetGoOfWhatWasNotCopied) {
    CODComponent* s1 = MakeTestSymbol(CRect(300, 100, 350, 140), {{350, 120}});
    CODComponent* s2 = MakeTestSymbol(CRect(360, 100, 390, 140), {{360, 120}});
    for (CODComponent* s : {s1, s2}) {
        model->AppendChild(s);
        // The symbol helper returns a reference of its own. Once the model holds the symbol, that
        // one is given up.
        s->Release();
    }
    ASSERT_TRUE(ConnectTestSymbols(s1, 0, s2, 0));
    CODComponent* label = AddTestLabel(s1, "name");
    ASSERT_NE(label, nullptr);
    struct Case {
        CODComponent* copied;
        const char* what;
    };
    // Each time only one side of a relation is copied: a symbol without its partner, then a label
    // without its owner. The copy must come back unattached, while the originals keep their
    // connection and owner, as checked after the loop.
    for (const Case& k : {Case{s1, "symbol"}, Case{label, "label"}}) {
        ctl()->ClearSelection();
        ctl()->Select(k.copied);
        command(ID_EDIT_COPY);
        CODComponentSet pasted;
        ctl()->ReadClipboardComponents(&pasted);
        ASSERT_EQ(pasted.GetSize(), 1) << k.what;
        EXPECT_EQ(pasted[0]->GetId(), k.copied->GetId()) << k.what;
        if (k.copied == s1) EXPECT_EQ(TestConnectionCount(pasted[0]), 0);
        else EXPECT_EQ(TestLabelOwner(pasted[0]), nullptr);
        EXPECT_EQ(pasted[0]->GetRefCount(), 1) << k.what;
        pasted[0]->Release();
    }
    EXPECT_EQ(TestConnectionCount(s1), 1);
    EXPECT_EQ(TestLabelOwner(label), s1);
}

// The link and move-port makers run their command through the history; the link makers leave
// the redraw to the caller.
TEST_F(ControllerTest, LinkAndMovePortMakersRunTheirCommands) {
    CODComponent* s1 = MakeTestSymbol(CRect(300, 100, 350, 140), {{350, 120}});
    CODComponent* s2 = MakeTestSymbol(CRect(400, 100, 450, 140), {{400, 120}});
    CODComponent* s3 = MakeTestSymbol(CRect(300, 200, 350, 240), {{350, 220}});
    for (CODComponent* s : {s1, s2, s3}) {
        model->AppendChild(s);
        s->Release();
    }
    CODComponent *p = TestPort(s1, 0), *q = TestPort(s2, 0), *t = TestPort(s3, 0);
    // Runs from the port of s1 to that of s2 by way of a bend, so both ends already lie on the
    // ports being joined.
    const std::vector<POINT> points{{350, 120}, {375, 160}, {400, 120}};
    struct Case {
        const char* name;
        std::function<CODCommand*(CODController*, CODComponent* link)> make;
        bool ownLink;         // the test hands in a link of its own
        bool sourceJoined;    // a port that is no port counts as none
        bool arrow;
    };
    const Case cases[] = {
        {"link", [&](CODController* c, CODComponent* l) { return c->CreateLinkCommand(l, p, q); }, true, true, false},
        {"link at points",
         [&](CODController* c, CODComponent* l) { return c->CreateLinkCommandAt(l, points, p, q); }, true, true, false},
        {"full",
         [&](CODController* c, CODComponent*) {
             return c->CreateLinkCommandFull(points, p, q, MakeTestArrow(), nullptr);
         },
         false, true, true},
        {"full, the source a symbol",
         [&](CODController* c, CODComponent*) { return c->CreateLinkCommandFull(points, s1, q, nullptr, nullptr); },
         false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int before = model->GetChildCount();
        SmartPtr<CODComponent> own;
        if (k.ownLink) {
            // The helper returns a reference and the smart pointer adds another. The Release below
            // gives up the first, so the link lives as long as the smart pointer and whoever else
            // holds it.
            own = SmartPtr<CODComponent>(MakeTestLink({{0, 0}, {10, 10}}));
            own->Release();
        }
        CODCommand* cmd = k.make(ctl(), own.get());
        ASSERT_NE(cmd, nullptr);
        EXPECT_EQ(cmd->GetTypeId(), 12u);
        // The maker returns the very command that the history holds on top, so the test must not
        // release it.
        EXPECT_EQ(model->GetTransactionModel()->PeekUndo(), cmd);
        ASSERT_EQ(cmd->GetComponents().GetSize(), 1);
        CODComponent* link = cmd->GetComponents()[0];
        if (k.ownLink) {
            EXPECT_EQ(link, own.get());
        }
        EXPECT_EQ(model->GetChildCount(), before + 1);
        // In the last case s1 itself was passed instead of its port, so the link starts there
        // without a connection, though its other end still joins s2.
        EXPECT_EQ(TestConnectionCount(s1), k.sourceJoined ? 1 : 0);
        EXPECT_EQ(TestConnectionCount(s2), 1);
        EXPECT_EQ(TestFarOwner(s2, 0), link);
        EXPECT_EQ(TestLinkStartsWithArrow(link), k.arrow);
        model->Undo();
        EXPECT_EQ(model->GetChildCount(), before);
        // Reset the ports for the next case: the undone link still holds its connections.
        model->GetTransactionModel()->Reset();
        DisconnectTestLinks(s1);
        DisconnectTestLinks(s2);
    }

    // The offset (0,100) takes the port from (350,120) to (350,220), exactly where the port of s3
    // lies, and the command joins the two. Undo removes this connection again.
    CODCommand* mp = ctl()->CreateMovePortCommand(p, 0, 100, t);
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(mp->GetTypeId(), 21u);
    EXPECT_EQ(TestConnectionCount(s1), 1);
    EXPECT_EQ(TestFarOwner(s1, 0), s3);
    model->Undo();
    EXPECT_EQ(TestConnectionCount(s1), 0);
}

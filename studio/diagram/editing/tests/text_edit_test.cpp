// In-place text editing through the controller, on a window that holds edit controls.
#include <gtest/gtest.h>

#include "editing_host.h"
#include "symbol_support.h"
#include "test_box.h"
#include "vld/diagram/commands/property.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/fake_window_host.h"

namespace {

// Stands in for the application's window by passing each message to the view. Until the fixture
// sets the pointer, messages are reported as not handled.
class RoutingWindow : public CWnd {
public:
    using CWnd::CWnd;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return view ? view->OnWndMsg(message, wParam, lParam, result) : 0;
    }
    CODViewport* view = nullptr;
};

// Joins a fake window host, a routing window, a model and a viewport, and drives them with window
// messages as a user would. Tests then compare the controller's edited text, the host's record of
// the edit control and the undo stack.
class TextEditTest : public ::testing::Test {
public:
    void SetUp() override {
        model->SetCanvasSize(SIZE{1000, 800});
        // A fixed seed gives the model the same random numbers in every run.
        model->GetRandom().Seed(5);
        view.SetModel(model.get());
        // The pointer is set before the window is attached, so that messages arriving from then on
        // reach the view.
        window.view = &view;
        host.SetWindow(&window);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
        // With the grid off, positions are not pulled to grid points, so tests can work with the
        // coordinates they give.
        view.m_bSnapToGrid = 0;
    }
    void TearDown() override {
        // An edit still open when a test stops early is ended first, then the selection and the
        // logged commands are dropped, all while the view and the model still exist.
        ctl()->EndTextEdit(0, 0, 0);
        ctl()->ClearSelection();
        model->GetTransactionModel()->Reset();
    }
    CODController* ctl() const { return view.GetODController(); }
    LRESULT send(UINT message, WPARAM wp, LPARAM lp) {
        LRESULT r = 0;
        view.OnWndMsg(message, wp, lp, &r);
        return r;
    }
    // The casts keep the low 16 bits of each coordinate, so a negative x cannot spill into the
    // half that holds y.
    static LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
    void dblclick(int x, int y) { send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(x, y)); }
    void click(int x, int y) {
        send(WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        send(WM_LBUTTONUP, 0, at(x, y));
    }
    // What the edit control tells its parent when its text changed.
    void typed(const char* text) {
        // The text goes into the fake control before the notice is sent, because the notice
        // carries only the control id in the low word and EN_CHANGE in the high word, not the
        // text.
        host.state.text = text;
        send(WM_COMMAND, MAKELONG(OD_TEXTEDIT_ID, EN_CHANGE), 0);
    }
    CODTextComponent* text(const char* content, int x, int y) {
        auto* t = new CODTextComponent;
        t->SetText(content);
        {
            // The context is needed only to lay out the text, so the block lets go of it before
            // the text joins the model.
            MvcViewport::DC dc(&view, TRUE);
            t->CreateAt(x, y, dc);
        }
        model->AppendChild(t);
        return t;
    }
    int undoCount() const { return model->GetTransactionModel()->GetUndoCount(); }
    CODCommand* lastUndo() const { return dynamic_cast<CODCommand*>(model->GetTransactionModel()->PeekUndo()); }

    // The order of these members matters: the window is constructed with the host's address, and
    // destruction runs backwards, so the view goes before the model, the window and the host it
    // uses.
    EditingHost host{CRect(0, 0, 400, 300)};
    RoutingWindow window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

TEST_F(TextEditTest, EditingATextInPlaceEndsInOneTextCommand) {
    CODTextComponent* t = text("Hello", 100, 100);
    const CPoint centre = t->GetBounds().CenterPoint();
    dblclick(centre.x, centre.y);
    ASSERT_EQ(ctl()->GetEditedText(), t);
    ASSERT_TRUE(host.state.alive);
    EXPECT_EQ(host.state.text, CString("Hello"));
    const int width = t->GetBounds().Width();
    typed("Hello, wide world");
    // The box follows the editor's text; the text itself waits for the command.
    EXPECT_GT(t->GetBounds().Width(), width);
    EXPECT_EQ(t->GetText(), CString("Hello"));
    // A press away from the text ends the edit and carries it out. The whole edit counts as one
    // command, however often the control reported a change.
    click(350, 280);
    EXPECT_EQ(ctl()->GetEditedText(), nullptr);
    EXPECT_FALSE(host.state.alive);
    EXPECT_EQ(t->GetText(), CString("Hello, wide world"));
    ASSERT_EQ(undoCount(), 1);
    EXPECT_EQ(lastUndo()->GetTypeId(), static_cast<UINT>(OD_CMD_TEXT));
    send(WM_COMMAND, ID_EDIT_UNDO, 0);
    EXPECT_EQ(t->GetText(), CString("Hello"));
}

// The editor takes the text's own fill as its background, else the window colour.
TEST_F(TextEditTest, TheEditorIsPaintedWithTheTextsFill) {
    struct Case {
        bool filled;
        COLORREF back;
    };
    // The two texts lie at y 100 and y 200, so the second double click does not land on the first
    // text, which is still in the model.
    for (const Case k : {Case{true, RGB(10, 200, 30)}, Case{false, RGB(255, 255, 255)}}) {
        CODTextComponent* t = text("Coloured", 100, 100 + (k.filled ? 0 : 100));
        if (k.filled) {
            CODFillProperties fill;
            fill.SetTransparent(FALSE);
            fill.SetColor(k.back);
            t->SetProperty(fill);
        }
        // Clearing the record makes the colour count below belong to this round alone; otherwise
        // the second round would start from the first one's count.
        host.state = {};
        const CPoint centre = t->GetBounds().CenterPoint();
        dblclick(centre.x, centre.y);
        ASSERT_EQ(ctl()->GetEditedText(), t);
        EXPECT_EQ(host.state.colourSets, 1) << k.filled;
        EXPECT_EQ(host.state.backColor, k.back) << k.filled;
        click(390, 290);
    }
}

TEST_F(TextEditTest, TheEditorsEndNoticeEndsTheEdit) {
    CODTextComponent* t = text("Note", 100, 100);
    const CPoint centre = t->GetBounds().CenterPoint();
    dblclick(centre.x, centre.y);
    ASSERT_EQ(ctl()->GetEditedText(), t);
    // The text is placed in the control without a change notice, so the end notice alone must make
    // the controller fetch it.
    host.state.text = "Done";
    NMHDR head{nullptr, OD_TEXTEDIT_ID, OD_TEXTEDIT_END};
    send(WM_NOTIFY, OD_TEXTEDIT_ID, reinterpret_cast<LPARAM>(&head));
    EXPECT_EQ(ctl()->GetEditedText(), nullptr);
    EXPECT_EQ(t->GetText(), CString("Done"));
    EXPECT_EQ(undoCount(), 1);
}

TEST_F(TextEditTest, ASymbolWithoutLabelsGetsATextLabelToEdit) {
    CODComponent* symbol = MakeTestSymbol(CRect(100, 100, 160, 140), {{160, 120}});
    model->AppendChild(symbol);
    // The model holds its own reference from here on, which is why the symbol can still be
    // compared below.
    symbol->Release();
    // The point (130, 120) is the centre of the body, which runs from 100 to 160 across and from
    // 100 to 140 down.
    dblclick(130, 120);
    CODTextComponent* edited = ctl()->GetEditedText();
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(TestLabelOwner(edited), symbol);
    EXPECT_EQ(host.state.text, CString("Text"));
    // The new label is logged as soon as the editor opens, before anything is typed. The typed
    // text then adds a second command, giving the count of 2 below.
    ASSERT_EQ(undoCount(), 1);
    auto* insert = dynamic_cast<CODInsertCommand*>(lastUndo());
    ASSERT_NE(insert, nullptr);
    EXPECT_FALSE(insert->GetInsertAll());
    typed("R1");
    click(350, 280);
    EXPECT_EQ(undoCount(), 2);
    EXPECT_EQ(edited->GetText(), CString("R1"));
}

TEST_F(TextEditTest, AReadOnlyDrawingOpensNoEditor) {
    CODTextComponent* t = text("Fixed", 100, 100);
    model->SetEditReadOnly(TRUE);
    const CPoint centre = t->GetBounds().CenterPoint();
    dblclick(centre.x, centre.y);
    EXPECT_EQ(ctl()->GetEditedText(), nullptr);
    // The id in the fresh host record is still 0, so no edit control was created at all, not
    // merely one that was closed again.
    EXPECT_EQ(host.state.id, 0u);
}

// A text grown past the canvas's right edge widens the canvas when the edit ends.
TEST_F(TextEditTest, EndingAnEditWidensTheCanvasToTheText) {
    // Replaces the fixture's width of 1000 with 200, so that a text starting near x 150 can
    // outgrow the canvas.
    model->SetCanvasSize(SIZE{200, 800});
    CODTextComponent* t = text("x", 150, 100);
    const CPoint centre = t->GetBounds().CenterPoint();
    dblclick(centre.x, centre.y);
    typed("a much longer line of text than the canvas is wide");
    // Makes sure the box really passes the old edge at 200 while the edit is open; without that
    // the final comparison would show nothing about widening.
    ASSERT_GT(t->GetBounds().right, 200);
    click(100, 280);
    EXPECT_EQ(model->GetCanvasSize().cx, t->GetBounds().right);
}

}  // namespace

namespace {

// An edit that changes nothing (the editor may still report its text once) logs nothing and
// leaves the box as it was, for a free text and for a symbol's label.
TEST_F(TextEditTest, AnEditThatChangesNothingLeavesNoCommandAndTheBoxAlone) {
    CODTextComponent* free = text("Hello", 100, 100);
    CODComponent* symbol = MakeTestSymbol(CRect(100, 200, 160, 240), {{160, 220}});
    model->AppendChild(symbol);
    symbol->Release();
    CODComponent* label = AddTestLabel(symbol, "Source");
    ASSERT_NE(label, nullptr);
    for (CODComponent* t : {static_cast<CODComponent*>(free), label}) {
        const CRect before = t->GetBounds();
        const CString content = static_cast<CODTextComponent*>(t)->GetText();
        const CPoint centre = before.CenterPoint();
        dblclick(centre.x, centre.y);
        ASSERT_EQ(ctl()->GetEditedText(), t) << content.GetString();
        // Sends a change notice with the content the text already has, so the controller must
        // compare texts and not merely note that a notice came.
        typed(content.GetString());
        click(390, 290);
        EXPECT_EQ(ctl()->GetEditedText(), nullptr);
        // The stack is shared by both rounds, so zero here also shows that the earlier round
        // logged nothing.
        EXPECT_EQ(undoCount(), 0) << content.GetString();
        EXPECT_EQ(t->GetBounds(), before) << content.GetString();
    }
}

}  // namespace

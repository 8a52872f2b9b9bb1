// "Macro Port Layout" offscreen: pieces dragged with the mouse through QTest, the body's
// groups after OK and after Cancel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "vld/macros/qt/adjportdlg.h"

namespace {

// Three signal inputs, one parameter input and one signal output.
std::unique_ptr<CBigSymbol> Body() {
    auto body = std::make_unique<CBigSymbol>();
    body->m_name = "Mixer";
    // The group owns each record through a unique_ptr, so a record keeps its address when the
    // group grows or is reordered, and pieces can be looked up by that address.
    auto port = [&](int group, const char* name, int type) {
        auto p = std::make_unique<CDiagramPortStruct>();
        p->m_name = name;
        p->m_type = type;
        body->Group(group).push_back(std::move(p));
    };
    for (const char* name : {"In1", "In2", "In3"}) port(2, name, 'J');
    port(1, "Gain", 'L');
    port(4, "Out", 'J');
    return body;
}

// GoogleTest builds a new fixture for each test, so a reordering accepted in one test never
// reaches the next.
class PortLayoutTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, so the tests can use the canvas without checking
    // it for null again.
    void SetUp() override {
        dialog.body = body.get();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        ASSERT_NE(dialog.Canvas(), nullptr);
    }

    // The index is a place in the body's group at the moment of the call. Drags leave the group
    // alone, so Input(0) stays In1 until OK sorts it; after that the same index can give another
    // record.
    const CDiagramPortStruct* Port(int group, std::size_t index) const { return body->Group(group)[index].get(); }
    const CDiagramPortStruct* Input(std::size_t index) const { return Port(2, index); }
    CODComponent* Piece(const CDiagramPortStruct* record) const { return dialog.Canvas()->PieceOf(record); }
    std::string Order(int group) const {
        std::string names;
        for (const auto& r : body->Group(group)) names += std::string(names.empty() ? "" : " ") + r->m_name.GetString();
        return names;
    }
    // A point on a piece's label, a little in from the port, in the canvas's pixels.
    QPoint Grab(const CDiagramPortStruct* record) const {
        // Child 0 of a piece is its label. Its bounds are in logical units, and so is the offset
        // of 24; LPtoDP turns the point into the pixels that QTest needs.
        const CRect label = Piece(record)->GetChild(0)->GetBounds();
        POINT p{label.left + 24, label.CenterPoint().y};
        dialog.Canvas()->Viewport().LPtoDP(&p, 1);
        return QPoint(p.x, p.y);
    }
    // Presses on the piece, moves there in a few steps and lets go.
    void Drag(const CDiagramPortStruct* record, QPoint to) {
        CKTAdjPortWnd* canvas = dialog.Canvas();
        const QPoint from = Grab(record);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
        // Multiplying before dividing keeps the last move exactly on the target. For a distance of
        // 10, step 4 gives 40 / 4 = 10, while dividing first would round 2.5 to 3 and end at 12.
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(canvas, from + (to - from) * step / 4);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    }
    void Click(const char* button) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    // Declared before the dialog, so destroyed after it: the dialog holds only a raw pointer to
    // this body.
    std::unique_ptr<CBigSymbol> body = Body();
    CAdjPortDlg dialog;
};

TEST_F(PortLayoutTest, TheCanvasShowsEveryPortAsAPieceInsideTheDialog) {
    const CKTAdjPortWnd* canvas = dialog.findChild<CKTAdjPortWnd*>("2345");
    ASSERT_EQ(canvas, dialog.Canvas());
    EXPECT_EQ(dialog.windowTitle(), "Macro Port Layout");
    // The margin is 15 pixels at the left, top and right and 45 at the bottom: a 400 by 300 dialog
    // gives a canvas of 370 by 240.
    EXPECT_EQ(canvas->geometry(), dialog.rect().adjusted(15, 15, -15, -45));
    // A light grey canvas beside the symbol.
    dialog.Canvas()->repaint();
    // repaint() paints before it returns, where update() would only queue the painting, so the
    // pixel below is read after a paint.
    const QImage& surface = dialog.Canvas()->Surface();
    const QPoint corner(3, 2);
    ASSERT_TRUE(surface.rect().contains(corner));
    // The mask drops the alpha byte, so 0xFFE0E0E0 compares equal to 0xE0E0E0.
    EXPECT_EQ(surface.pixel(corner) & 0xFFFFFF, 0xE0E0E0u);
    for (int group = 1; group <= CBigSymbol::kGroups; ++group)
        for (const auto& r : body->Group(group)) EXPECT_NE(Piece(r.get()), nullptr) << r->m_name.GetString();
    // The inputs' column holds them from the bottom up, at their slots.
    const CKTAdjPortCtrl::Column& column = dialog.Canvas()->Viewport().GetAdjPortController()->GetColumn(0);
    ASSERT_EQ(column.pieces.size(), 3u);
    EXPECT_EQ(column.pieces.front(), Piece(Input(2)));
    EXPECT_EQ(column.pieces.back(), Piece(Input(0)));
    EXPECT_GT(column.positions[0].y, column.positions[2].y);
    // Nothing selected to begin with, nothing to undo.
    EXPECT_EQ(dialog.Canvas()->Viewport().GetODController()->GetSelection().GetSize(), 0);
    EXPECT_EQ(dialog.Canvas()->Model()->GetTransactionModel()->GetUndoCount(), 0);
}

TEST_F(PortLayoutTest, DraggedPiecesTakeTheirSlotsAndOkSortsTheGroup) {
    const CKTAdjPortCtrl::Column& column = dialog.Canvas()->Viewport().GetAdjPortController()->GetColumn(0);
    // A copy, since the column is a live reference: each drag is checked against the slots as they
    // were before the first one.
    const std::vector<CPoint> positions = column.positions;
    // Taken before any drag, these points stand for the three places, whichever piece sits there
    // later.
    const QPoint top = Grab(Input(0)), middle = Grab(Input(1)), bottom = Grab(Input(2));
    struct Step {
        const char* what;
        // Index in the body's group, not in the column: 2 means In3 wherever the earlier drags
        // have put it.
        std::size_t dragged;
        QPoint to;
        const char* order;
    };
    // Each drag starts from the order the one before left.
    const Step steps[] = {
        {"the bottom piece onto the top one", 2, top, "In3 In1 In2"},
        {"the new bottom piece between the others", 1, middle, "In3 In2 In1"},
        {"the top piece far below the lower limit", 2, bottom + QPoint(0, 400), "In2 In1 In3"},
        {"the bottom piece far above the upper limit", 2, top - QPoint(0, 400), "In3 In2 In1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CODComponent* piece = Piece(Input(s.dragged));
        const int x = piece->GetOrigin().x;
        Drag(Input(s.dragged), s.to);
        EXPECT_EQ(piece->GetOrigin().x, x) << "pieces stay on their side";
        // Every piece of the column sits on a slot, one per slot.
        for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(column.pieces[i]->GetOrigin(), positions[i]) << i;
        std::string order;
        // The column runs from the bottom up, so walking it backwards gives the names from the top
        // down, the order the group has after OK.
        for (auto at = column.pieces.rbegin(); at != column.pieces.rend(); ++at)
            for (std::size_t k = 0; k < 3; ++k)
                if (Piece(Input(k)) == *at) order += std::string(order.empty() ? "" : " ") + "In" + std::to_string(k + 1);
        EXPECT_EQ(order, s.order);
    }
    EXPECT_EQ(Order(2), "In1 In2 In3") << "the body changes only on OK";
    Click("1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Order(2), "In3 In2 In1");
    EXPECT_EQ(Order(1), "Gain");
    EXPECT_EQ(Order(4), "Out");
}

TEST_F(PortLayoutTest, TheBottomPieceDraggedToTheTopIsFirstAfterOk) {
    Drag(Input(2), Grab(Input(0)) - QPoint(0, 10));
    Click("1");
    EXPECT_EQ(Order(2), "In3 In1 In2");
}

TEST_F(PortLayoutTest, ASinglePortGroupDoesNotMove) {
    const CDiagramPortStruct* gain = Port(1, 0);
    const CPoint at = Piece(gain)->GetOrigin();
    // A column of one piece has no other slot to go to, so even a drag of 40 pixels must leave the
    // origin alone and record nothing to undo.
    Drag(gain, Grab(gain) + QPoint(0, 40));
    EXPECT_EQ(Piece(gain)->GetOrigin(), at);
    EXPECT_EQ(dialog.Canvas()->Model()->GetTransactionModel()->GetUndoCount(), 0);
    Click("1");
    EXPECT_EQ(Order(1), "Gain");
    EXPECT_EQ(Order(2), "In1 In2 In3");
}

TEST_F(PortLayoutTest, CancelLeavesTheOrder) {
    Drag(Input(2), Grab(Input(0)));
    // Shows that the drag did move In3 to the top slot; without this, an unchanged order after
    // Cancel would prove nothing.
    ASSERT_EQ(Piece(Input(2))->GetOrigin().y, dialog.Canvas()->Viewport().GetAdjPortController()->GetColumn(0).positions[2].y);
    Click("2");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Order(2), "In1 In2 In3");
}

// The keyboard right after a drag: the canvas keeps the focus, Return and Escape are still
// the dialog's.
TEST_F(PortLayoutTest, ReturnAfterADragIsOk) {
    Drag(Input(2), Grab(Input(0)) - QPoint(0, 10));
    // The key goes to the canvas, not to the dialog, so the test fails if the canvas keeps Return
    // for itself.
    QTest::keyClick(dialog.Canvas(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Order(2), "In3 In1 In2");
}

TEST_F(PortLayoutTest, EscapeAfterADragIsCancel) {
    // The same drag that gives "In3 In1 In2" with Return, so the old order below can only come
    // from Escape discarding it.
    Drag(Input(2), Grab(Input(0)) - QPoint(0, 10));
    QTest::keyClick(dialog.Canvas(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Order(2), "In1 In2 In3");
}

}  // namespace

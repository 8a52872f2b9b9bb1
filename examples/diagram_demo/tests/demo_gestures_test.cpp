// The editor's drags in the demo's window, driven by window-system events: a drag whose release
// went to a window opened meanwhile ends with it, and a command typed while the button is held
// ends the drag first, so the history holds only what the user saw done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "demo_window.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/symbol.h"
#include "vld/testing.h"

namespace {

// The canvas's components and the window the demo shows them in, over the sample and a line.
class DemoGestures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vld::qt::InstallQtScreenDC(); }

    void Open() {
        window.reset();
        model = SmartPtr<CODModel>(new CODModel);
        buildSample(*model);
        auto* line = new CODLineComponent;
        const POINT ends[2] = {{300, 470}, {460, 470}};
        line->Create(ends, 2);
        model->AppendChild(line);
        model->SetModifiedFlag(FALSE);
        window = std::make_unique<DemoWindow>(model, std::string());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        canvas = window->centralWidget();
        canvas->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(canvas->hasFocus());
    }
    void TearDown() override { window.reset(); }

    CODController& Controller() { return *window->Controller(); }
    CODComponent* Rect() { return model->GetChild(0); }
    CODComponent* Line() { return model->GetChild(model->GetChildCount() - 1); }
    bool InModel(const CODComponent* c) const {
        for (int i = 0; i < model->GetChildCount(); ++i)
            if (model->GetChild(i) == c) return true;
        return false;
    }
    static CRect Bounds(const CODComponent* c) {
        CRect r = c->GetBounds();
        r.NormalizeRect();
        return r;
    }
    int UndoCount() { return model->GetTransactionModel()->GetUndoCount(); }
    int RedoCount() { return model->GetTransactionModel()->GetRedoCount(); }

    // A logical point as a point of the window, where the window system's events land.
    QPoint At(POINT logical) {
        Controller().LogicalToDevice(&logical, 1);
        const QPoint inCanvas(logical.x, logical.y);
        EXPECT_TRUE(canvas->rect().contains(inCanvas));
        return canvas->mapTo(window.get(), inCanvas);
    }
    QWindow* Handle() { return window->windowHandle(); }
    void Press(QPoint p) { QTest::mousePress(Handle(), Qt::LeftButton, {}, p); }
    void Release(QPoint p) { QTest::mouseRelease(Handle(), Qt::LeftButton, {}, p); }
    // Moves in a few steps; the button stays as the last press or release left it.
    void MoveTo(QPoint from, QPoint to) {
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(Handle(), from + (to - from) * step / 4);
        QApplication::processEvents();
    }
    void Drag(QPoint from, QPoint to) {
        Press(from);
        MoveTo(from, to);
        Release(to);
        QApplication::processEvents();
    }
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(Handle(), key, modifiers);
        QApplication::processEvents();
    }

    SmartPtr<CODModel> model;
    std::unique_ptr<DemoWindow> window;
    QWidget* canvas = nullptr;
};

// Runs inside once the next modal window is up, then closes it if it is still there.
class WhenModal {
public:
    explicit WhenModal(std::function<void(QWidget*)> inside) : m_inside(std::move(inside)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || m_done) return;
            m_done = true;
            QPointer<QWidget> held = modal;
            m_inside(modal);
            if (auto* dialog = qobject_cast<QDialog*>(held.data())) dialog->reject();
        });
        m_poll.start(0);
    }
    bool Done() const { return m_done; }

private:
    std::function<void(QWidget*)> m_inside;
    QTimer m_poll;
    bool m_done = false;
};

// A key that opens a file dialog while a component is dragged: the drag ends as the dialog
// comes, the release the dialog took is not the drag's, and afterwards the pointer moves and
// clicks without moving the component or adding to the history.
TEST_F(DemoGestures, ADragEndsWhenAModalWindowTakesTheMouse) {
    const struct Row {
        const char* name;
        Qt::Key key;
    } rows[] = {{"Ctrl+S", Qt::Key_S}, {"Ctrl+O", Qt::Key_O}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open();
        if (HasFatalFailure()) return;
        const CRect before = Bounds(Rect());
        const QPoint from = At(before.CenterPoint());
        const QPoint to = from + QPoint(60, 90);
        Press(from);
        MoveTo(from, from + QPoint(30, 40));
        ASSERT_EQ(Controller().GetState(), CODController::MoveDrag);

        int stateInside = -1;
        WhenModal inside([&](QWidget* modal) {
            stateInside = Controller().GetState();
            const QPoint in = modal->rect().center();
            QTest::mouseRelease(modal->windowHandle(), Qt::LeftButton, {}, in);
            QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
        });
        Type(row.key, Qt::ControlModifier);
        EXPECT_TRUE(inside.Done());
        EXPECT_EQ(stateInside, CODController::Idle) << "the drag went on under the dialog";

        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        MoveTo(from + QPoint(30, 40), to);
        EXPECT_EQ(Controller().GetState(), CODController::Idle);
        QTest::mouseClick(Handle(), Qt::LeftButton, {}, to);
        QApplication::processEvents();
        EXPECT_EQ(Bounds(Rect()), before);
        EXPECT_EQ(UndoCount(), 0);
        EXPECT_FALSE(model->IsModified());
    }
}

// Undo, Delete and Cut typed while the button holds a move, a resize or a vertex drag: the
// drag ends first and the release adds nothing, so Redo brings back what Undo took, and the
// first Undo after a Delete or a Cut brings the component back where the user last left it.
TEST_F(DemoGestures, ACommandDuringADragEndsTheDragFirst) {
    enum class Gesture { Move, Resize, Vertex };
    const struct {
        Gesture gesture;
        const char* name;
        CODController::State state;
    } gestures[] = {{Gesture::Move, "move", CODController::MoveDrag},
                    {Gesture::Resize, "resize", CODController::ResizeDrag},
                    {Gesture::Vertex, "vertex drag", CODController::VertexDrag}};
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool removes;
    } keys[] = {{"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, false},
                {"Delete", Qt::Key_Delete, {}, true},
                {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true}};
    for (const auto& g : gestures) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(k.name) + " during a " + g.name);
            Open();
            if (HasFatalFailure()) return;
            SmartPtr<CODComponent> target(g.gesture == Gesture::Vertex ? Line() : Rect());
            const CRect original = Bounds(target.get());

            // A first move the history keeps.
            const POINT middle = g.gesture == Gesture::Vertex ? POINT{380, 470} : original.CenterPoint();
            Drag(At(middle), At(middle) + QPoint(40, 20));
            ASSERT_EQ(UndoCount(), 1);
            const CRect moved = Bounds(target.get());
            ASSERT_NE(moved, original);

            // The gesture, held.
            Controller().ClearSelection();
            Controller().Select(target.get());
            QPoint press;
            if (g.gesture == Gesture::Move)
                press = At(moved.CenterPoint());
            else if (g.gesture == Gesture::Resize)
                press = At(target->GetBoundsHandlePoint(4));
            else {
                std::vector<POINT> vertices;
                target->GetTransformedVertices(vertices);
                ASSERT_EQ(vertices.size(), 2u);
                press = At(vertices.back());
            }
            Press(press);
            MoveTo(press, press + QPoint(30, 25));
            ASSERT_EQ(Controller().GetState(), g.state);

            Type(k.key, k.modifiers);
            EXPECT_EQ(Controller().GetState(), CODController::Idle);
            MoveTo(press + QPoint(30, 25), press + QPoint(70, 60));
            Release(press + QPoint(70, 60));
            QApplication::processEvents();

            if (!k.removes) {
                EXPECT_EQ(Bounds(target.get()), original);
                ASSERT_EQ(RedoCount(), 1) << "the release emptied Redo";
                Type(Qt::Key_Y, Qt::ControlModifier);
                EXPECT_EQ(Bounds(target.get()), moved);
            } else {
                EXPECT_FALSE(InModel(target.get()));
                EXPECT_EQ(UndoCount(), 2) << "the release logged a command of what had gone";
                Type(Qt::Key_Z, Qt::ControlModifier);
                EXPECT_TRUE(InModel(target.get()));
                EXPECT_EQ(Bounds(target.get()), moved);
            }
        }
    }
}

// Escape while the button holds a move, a resize, a vertex drag or a band: the drag ends where
// it began, its feedback gone; moving on and releasing changes nothing and logs nothing.
TEST_F(DemoGestures, EscapeCancelsADrag) {
    const struct {
        const char* name;
        CODController::State state;
    } rows[] = {{"move", CODController::MoveDrag},
                {"resize", CODController::ResizeDrag},
                {"vertex drag", CODController::VertexDrag},
                {"band", CODController::BandDrag}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Open();
        if (HasFatalFailure()) return;
        CODComponent* target = row.state == CODController::VertexDrag ? Line() : Rect();
        const CRect before = Bounds(target);
        Controller().ClearSelection();
        if (row.state != CODController::BandDrag) Controller().Select(target);
        QPoint press;
        if (row.state == CODController::MoveDrag)
            press = At(before.CenterPoint());
        else if (row.state == CODController::ResizeDrag)
            press = At(target->GetBoundsHandlePoint(4));
        else if (row.state == CODController::VertexDrag)
            press = At(POINT{460, 470});
        else
            press = At(POINT{20, 500});
        Press(press);
        MoveTo(press, press + QPoint(30, 25));
        ASSERT_EQ(Controller().GetState(), row.state);
        Type(Qt::Key_Escape);
        EXPECT_EQ(Controller().GetState(), CODController::Idle);
        MoveTo(press + QPoint(30, 25), press + QPoint(60, 50));
        Release(press + QPoint(60, 50));
        QApplication::processEvents();
        EXPECT_EQ(Bounds(target), before);
        EXPECT_EQ(UndoCount(), 0);
        EXPECT_FALSE(model->IsModified());
    }
}

// Alt+E while a component is dragged: the Edit menu takes the keyboard and the mouse, and the
// drag ends as it opens, before the menu is drawn over its feedback; once the menu has gone,
// moving on and releasing changes nothing.
TEST_F(DemoGestures, AMenuOpenedByItsKeyEndsADrag) {
    Open();
    if (HasFatalFailure()) return;
    const CRect before = Bounds(Rect());
    const QPoint from = At(before.CenterPoint());
    Press(from);
    MoveTo(from, from + QPoint(30, 40));
    ASSERT_EQ(Controller().GetState(), CODController::MoveDrag);
    int stateWithMenu = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        poll.stop();
        stateWithMenu = Controller().GetState();
        QTest::keyClick(menu, Qt::Key_Escape);
        if (QApplication::activePopupWidget() == menu) menu->close();
    });
    poll.start(0);
    Type(Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, 30000)) << "no menu opened";
    EXPECT_EQ(stateWithMenu, CODController::Idle) << "the drag went on under the menu";
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    MoveTo(from + QPoint(30, 40), from + QPoint(60, 80));
    Release(from + QPoint(60, 80));
    QApplication::processEvents();
    EXPECT_EQ(Bounds(Rect()), before);
    EXPECT_EQ(UndoCount(), 0);
}

// A move, a resize from the bottom-right handle, then Ctrl+Z twice: each component is back
// exactly where and as large as it was, its labels with it; Ctrl+Y twice gives the resize again
// exactly. Growing and shrinking, by steps that give factors no whole pixel holds.
TEST_F(DemoGestures, UndoOfAResizeRestoresExactlyWhatWas) {
    const struct {
        const char* name;
        int child;
    } items[] = {{"rectangle", 0}, {"ellipse", 1}, {"text", 2}, {"block with its label", 3}};
    const QPoint resizes[] = {{37, 23}, {-29, -17}, {53, -11}};
    const auto places = [](CODComponent* c) {
        std::vector<CRect> out{Bounds(c)};
        if (auto* symbol = dynamic_cast<CODSymbolComponent*>(c))
            for (int k = 0; k < symbol->GetLabelCount(); ++k) out.push_back(Bounds(symbol->GetLabel(k)));
        return out;
    };
    for (const auto& item : items) {
        for (const QPoint by : resizes) {
            SCOPED_TRACE(std::string(item.name) + " resized by " + std::to_string(by.x()) + "," + std::to_string(by.y()));
            Open();
            if (HasFatalFailure()) return;
            CODComponent* target = model->GetChild(item.child);
            const std::vector<CRect> original = places(target);
            const QPoint middle = At(Bounds(target).CenterPoint());
            Drag(middle, middle + QPoint(41, 19));
            ASSERT_EQ(UndoCount(), 1);
            const std::vector<CRect> moved = places(target);
            ASSERT_NE(moved, original);
            Controller().ClearSelection();
            Controller().Select(target);
            const QPoint corner = At(target->GetBoundsHandlePoint(4));
            Drag(corner, corner + by);
            ASSERT_EQ(UndoCount(), 2);
            const std::vector<CRect> resized = places(target);
            ASSERT_NE(resized, moved);
            Type(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(places(target), moved);
            Type(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(places(target), original);
            Type(Qt::Key_Y, Qt::ControlModifier);
            Type(Qt::Key_Y, Qt::ControlModifier);
            EXPECT_EQ(places(target), resized);
        }
    }
}

// The view scrolled by the pan tool, or by holding a drag at the view's edge, shows what it
// scrolled to: a fresh paint of the whole view gives the same picture. The edge band counts
// from the view's own edge, not from the window's, which also holds the scroll bars.
TEST_F(DemoGestures, TheViewShowsWhatItScrolledTo) {
    enum class Gesture { Pan, Band, Move };
    const struct {
        const char* name;
        Gesture gesture;
    } rows[] = {{"pan", Gesture::Pan}, {"band held at the edge", Gesture::Band}, {"move held at the edge", Gesture::Move}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Open();
        if (HasFatalFailure()) return;
        DiagramView& view = window->View();
        ASSERT_EQ(view.GetLogicalOrigin(), CPoint(0, 0));
        CRect shown = view.GetBounds();
        shown.NormalizeRect();
        const QPoint edge = canvas->mapTo(window.get(), QPoint(shown.right - 15, shown.top + 250));
        if (row.gesture == Gesture::Pan) {
            window->Command(ID_OD_TOOL_PAN);
            const QPoint from = At(POINT{400, 250});
            Drag(from, from - QPoint(200, 0));
            EXPECT_EQ(view.GetLogicalOrigin(), CPoint(200, 0));
        } else {
            const QPoint from = row.gesture == Gesture::Band ? At(POINT{20, 270}) : At(Bounds(Rect()).CenterPoint());
            Press(from);
            MoveTo(from, edge);
            ASSERT_EQ(Controller().GetState(),
                      row.gesture == Gesture::Band ? CODController::BandDrag : CODController::MoveDrag);
            EXPECT_TRUE(QTest::qWaitFor([&] { return view.GetLogicalOrigin().x >= 30; }, 10000))
                << "the view did not scroll while the pointer was held 15 pixels from its edge";
            Release(edge);
            QApplication::processEvents();
        }
        ASSERT_NE(view.GetLogicalOrigin(), CPoint(0, 0));
        const QImage seen = canvas->grab().toImage();
        view.InvalidateSelf(1, 0);
        QApplication::processEvents();
        const QImage fresh = canvas->grab().toImage();
        EXPECT_TRUE(seen == fresh) << "the view still showed what was there before it scrolled";
    }
}

}  // namespace

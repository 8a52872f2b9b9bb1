// The Qt window host, offscreen: what a scrolled, buffered diagram view paints on its surface,
// a drag through Qt's mouse events, and Qt's input as window messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_box.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/diagram/mvc/wrappers.h"
#include "vld/qt_window_host.h"

namespace {

using ScrolledView = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;
using vld::qt::QtWindowHost;

// QRgb keeps red in the high colour byte and COLORREF in the low one, so the channels are repacked
// and the alpha dropped. Blue comes out as 0xFF0000, equal to RGB(0, 0, 255).
COLORREF pixel(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// A model of 300 x 200 with three boxes in a window of 400 x 300, so the grey outside of the
// canvas shows right and below it.
class QtViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->SetCanvasSize(SIZE{300, 200});
        model->SetCanvasColor(RGB(255, 255, 224));
        model->SetControlsDisabled(TRUE);  // design mode: the mouse edits
        for (const CRect& r : {CRect(20, 20, 80, 60), CRect(120, 30, 160, 90), CRect(40, 100, 100, 140)}) {
            CTestBox* b = MakeBox(r.left, r.top, r.right, r.bottom);
            // The fixture does not delete the boxes: the vector just borrows pointers so that a
            // test can name a box by its index.
            model->AppendChild(b);
            boxes.push_back(b);
        }
        view.m_gridColor = RGB(0, 0, 255);
        // With snapping off, a drag moves a box by exactly the mouse's distance, which the drag
        // test's expected bounds rely on.
        view.m_bSnapToGrid = 0;
        view.SetModel(model.get());
        window.SetViewport(&view);
        host.SetWindow(&window);
        host.resize(400, 300);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        host.show();
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        repaintAll();
    }
    // Selection and undo history are emptied while the view, model and boxes all exist. The
    // members go afterwards in reverse order of declaration, the view first and the host last.
    void TearDown() override {
        view.GetODController()->ClearSelection();
        model->GetTransactionModel()->Reset();
    }
    // The null rectangle marks the whole client area. UpdateWindow then paints at once, without
    // waiting for the event loop, so the surface can be read as soon as this returns.
    void repaintAll() {
        host.InvalidateRect(nullptr, TRUE);
        host.UpdateWindow();
    }

    // The order of declaration matters: window is built from the host's address, so the host must
    // come before it and outlive it.
    QtWindowHost host;
    CViewportWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    std::vector<CODComponent*> boxes;
    ScrolledView view;
};

TEST_F(QtViewTest, PaintsCanvasOutsideGridAndHandles) {
    view.GetODController()->Select(boxes[0]);
    // The fixture has already painted everything, so the area of the selected box has to be marked
    // again for UpdateWindow to draw its handles.
    view.InvalidateComponents(view.GetODController()->GetSelection());
    host.UpdateWindow();
    const QImage& s = host.Surface();
    ASSERT_EQ(s.size(), QSize(400, 300));
    // Without scrolling, model coordinates equal surface pixels, and the lookups below depend on
    // that.
    EXPECT_FALSE(view.IsScrollBarVisible(TRUE) || view.IsScrollBarVisible(FALSE)) << "the canvas fits";

    // The canvas ends at x = 300 and y = 200, so each of these two points lies beyond one edge and
    // within the other. Grey has equal channels and reads the same in either byte order.
    EXPECT_EQ(pixel(s, 350, 100), 0x808080u) << "right of the canvas";
    EXPECT_EQ(pixel(s, 100, 250), 0x808080u) << "below the canvas";
    // The view is asked for a grid point near a spot clear of all three boxes, so the test assumes
    // no grid spacing. A grid that had a point at exactly (250, 170) would also trip the guard
    // below.
    const CPoint grid = view.SnapToGrid(250, 170);
    ASSERT_NE(grid, CPoint(250, 170)) << "no grid point to look at";
    EXPECT_EQ(pixel(s, grid.x, grid.y), RGB(0, 0, 255)) << "grid dot at " << grid.x << "," << grid.y;
    EXPECT_EQ(pixel(s, grid.x + 1, grid.y + 1), RGB(255, 255, 224)) << "canvas beside the dot";

    // Handle squares of 7 x 7 pixels, white inside a black frame, on the corners and edges.
    for (const CPoint h : {CPoint(20, 20), CPoint(50, 20), CPoint(80, 60), CPoint(20, 40)}) {
        // The points belong to box 0, which spans (20, 20) to (80, 60): two corners, the middle of
        // the top edge at x = (20 + 80) / 2 = 50, and the middle of the left edge at y = 40.
        SCOPED_TRACE(std::to_string(h.x) + "," + std::to_string(h.y));
        EXPECT_EQ(pixel(s, h.x, h.y), RGB(255, 255, 255));
        // A 7-pixel square centred on h reaches 3 pixels each way, so for h = (20, 20) it covers
        // 17 to 23 and an offset of 3 lands on the frame.
        EXPECT_EQ(pixel(s, h.x - 3, h.y), RGB(0, 0, 0));
        EXPECT_EQ(pixel(s, h.x + 3, h.y - 3), RGB(0, 0, 0));
    }
    EXPECT_NE(pixel(s, 120, 30), RGB(255, 255, 255)) << "an unselected box has no handles";
}

TEST_F(QtViewTest, DragMovesWithOneCommandAndLeavesNoFeedback) {
    // The press hits the centre of box 0, away from its edges and corners where handles sit, so
    // the drag moves the box and does not resize it.
    QTest::mousePress(&host, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    // The stop on the way gives feedback a position other than the last one, so traces left there
    // would show in the comparison below.
    QTest::mouseMove(&host, QPoint(60, 45));
    QTest::mouseMove(&host, QPoint(70, 50));
    QTest::mouseRelease(&host, Qt::LeftButton, Qt::NoModifier, QPoint(70, 50));
    QApplication::processEvents();

    // The mouse travels from (50, 40) to (70, 50), a shift of (20, 10), which takes (20, 20, 80,
    // 60) to (40, 30, 100, 70).
    EXPECT_EQ(boxes[0]->GetBounds(), CRect(40, 30, 100, 70));
    EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 1);
    // The cast also gives null when there is no command to undo, so this covers both the presence
    // and the type of the command.
    EXPECT_NE(dynamic_cast<CODMoveCommand*>(model->GetTransactionModel()->PeekUndo()), nullptr);

    // A deep copy is needed because repaintAll draws over the surface; the partial repaints of the
    // drag are then compared with one full repaint.
    const QImage shown = host.Surface().copy();
    repaintAll();
    EXPECT_TRUE(shown == host.Surface()) << "the surface differs from a fresh paint";
}

// A controller that takes the capture on a press and writes down the points it is given.
class RecordingController : public MvcController {
    DECLARE_MESSAGE_MAP()
public:
    void OnLButtonDown(UINT, CPoint p) {
        // The throw comes before the point is recorded and before the capture is taken, so a
        // failed press leaves neither behind.
        if (throwOnPress) throw std::runtime_error("handler failed");
        points.push_back(p);
        SetCaptureController(this);
    }
    void OnMouseMove(UINT, CPoint p) { points.push_back(p); }
    void OnLButtonUp(UINT, CPoint p) {
        points.push_back(p);
        SetCaptureController(nullptr);
    }
    std::vector<CPoint> points;
    bool throwOnPress = false;
};

// Messages reach the three handlers through this map, so a handler added to the class needs its
// entry here as well.
BEGIN_MESSAGE_MAP(RecordingController, MvcController)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

class RecordingViewport : public MvcViewport {
public:
    BOOL CreateController() override {
        SetController(new RecordingController, TRUE);
        return 1;
    }
    // The cast is unchecked and holds because CreateController installs a RecordingController; a
    // viewport given another controller type would break it.
    RecordingController* Controller() const { return static_cast<RecordingController*>(m_pController); }
};

class QtCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.SetViewport(&view);
        host.SetWindow(&window);
        host.resize(200, 100);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The capture is static, shared by all controllers, so a test that stops in the middle of a
    // drag would otherwise pass it on to the next one.
    void TearDown() override { MvcController::SetCaptureController(nullptr); }
    // The event goes straight to the host and is handled before sendEvent returns, so points
    // outside the window can be sent too. The argument button is the one that changed, while
    // buttons are those held after the event: a release of the left button passes LeftButton and
    // NoButton.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), QPointF(host.mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&host, &e);
    }

    QtWindowHost host;
    CViewportWnd window{&host};
    RecordingViewport view;
};

TEST_F(QtCaptureTest, CapturedDragLeftOfTheWindowGivesNegativeX) {
    mouse(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    // Mouse messages pack each coordinate into 16 bits: -20 becomes 0xFFEC, which would come out
    // as 65516 if it were unpacked without its sign.
    mouse(QEvent::MouseMove, QPoint(-20, 12), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(-25, -3), Qt::LeftButton, Qt::NoButton);
    const std::vector<CPoint> want = {CPoint(10, 10), CPoint(-20, 12), CPoint(-25, -3)};
    EXPECT_EQ(view.Controller()->points, want);
    // Without the capture a point outside the view reaches no handler.
    mouse(QEvent::MouseMove, QPoint(-20, 12), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.Controller()->points.size(), want.size());
}

TEST_F(QtCaptureTest, HandlerExceptionIsContained) {
    view.Controller()->throwOnPress = true;
    mouse(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(MvcController::GetCaptureController(), nullptr);
    view.Controller()->throwOnPress = false;
    // No capture is held now, so the point has to lie inside the 200 x 100 view to reach the
    // controller.
    mouse(QEvent::MouseMove, QPoint(30, 40), Qt::NoButton, Qt::NoButton);
    // A single point is expected, since the failed press at (10, 10) threw before it was recorded.
    EXPECT_EQ(view.Controller()->points, std::vector<CPoint>{CPoint(30, 40)}) << "the window stopped answering";
}

// A window object that writes down every message.
class MessageLog : public CWnd {
public:
    using CWnd::CWnd;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        // Painting, sizing and cursor messages are left out so that the expected lists hold input
        // alone.
        if (message != WM_PAINT && message != WM_SIZE && message != WM_SETCURSOR)
            messages.push_back({message, wParam, lParam});
        if (result) *result = 0;
        // TRUE reports each message as handled, the unlogged ones included, and none is passed on
        // to CWnd.
        return TRUE;
    }
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> messages;
};

TEST(QtWindowHostInput, QtEventsBecomeWindowMessages) {
    QtWindowHost host;
    MessageLog log(&host);
    host.SetWindow(&log);
    host.resize(200, 100);
    const auto at = [](int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); };
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<MessageLog::Message> want;
    };
    const auto mouse = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m) {
        QMouseEvent e(t, QPointF(p), QPointF(p), b, bs, m);
        QApplication::sendEvent(&host, &e);
    };
    // The angle delta counts 120 to a notch. Local and global position are both (5, 6), so the
    // expected lParam is the same in either coordinate system.
    const auto wheel = [&](int dy, Qt::KeyboardModifiers m) {
        QWheelEvent e(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, dy), Qt::NoButton, m, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&host, &e);
    };
    const auto key = [&](QEvent::Type t, int k, bool repeat) {
        QKeyEvent e(t, k, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&host, &e);
    };
    const Case cases[] = {
        {"left press with Shift",
         [&] { mouse(QEvent::MouseButtonPress, QPoint(3, 4), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier); },
         {{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(3, 4)}}},
        {"right release with Ctrl",
         [&] { mouse(QEvent::MouseButtonRelease, QPoint(7, 8), Qt::RightButton, Qt::NoButton, Qt::ControlModifier); },
         {{WM_RBUTTONUP, MK_CONTROL, at(7, 8)}}},
        {"double click",
         [&] { mouse(QEvent::MouseButtonDblClick, QPoint(1, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier); },
         {{WM_LBUTTONDBLCLK, MK_LBUTTON, at(1, 2)}}},
        {"move", [&] { mouse(QEvent::MouseMove, QPoint(9, 9), Qt::NoButton, Qt::NoButton, Qt::NoModifier); },
         {{WM_MOUSEMOVE, 0, at(9, 9)}}},
        {"two half notches make one",
         [&] {
             // The first half notch sends nothing and the second completes -120. The remainder
             // lives in the host and carries over between cases: 180 sends 120 and keeps 60, which
             // the following case's 60 fills up to 120.
             wheel(-60, Qt::NoModifier);
             wheel(-60, Qt::NoModifier);
         },
         {{WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), at(5, 6)}}},
        {"a notch and a half, with Ctrl", [&] { wheel(180, Qt::ControlModifier); },
         {{WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), at(5, 6)}}},
        {"the kept half completes the next", [&] { wheel(60, Qt::NoModifier); },
         {{WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at(5, 6)}}},
        {"key press and release",
         [&] {
             key(QEvent::KeyPress, Qt::Key_Delete, false);
             // The release carries a repeat count of 1 plus bits 30 and 31, for a key that was
             // down and is now going up: 0xC0000001 in the low 32 bits.
             key(QEvent::KeyRelease, Qt::Key_Delete, false);
         },
         {{WM_KEYDOWN, VK_DELETE, 1}, {WM_KEYUP, VK_DELETE, LPARAM(1) | (LPARAM(3) << 30)}}},
        {"auto-repeat",
         [&] {
             key(QEvent::KeyPress, Qt::Key_Left, true);
             // Qt reports a held key as pairs of release and press, whereas Windows sends
             // key-downs until the real release. So the repeated release yields no message, and
             // the press has bit 30 set for a key already down.
             key(QEvent::KeyRelease, Qt::Key_Left, true);
         },
         {{WM_KEYDOWN, VK_LEFT, 2 | (LPARAM(1) << 30)}}},
    };
    // The cases share one host and must run in this order, because the wheel cases build on the
    // remainder left by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.messages.clear();
        c.send();
        EXPECT_EQ(log.messages, c.want);
    }
}

// A dialog that a double-click opens, and that takes the activation with it when it closes (as
// where no window manager hands it back), leaves the keyboard with the window again.
TEST(QtWindowHostInput, TheKeyboardComesBackAfterADialogAClickOpened) {
    class DialogOnDoubleClick : public MessageLog {
    public:
        using MessageLog::MessageLog;
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
            if (message == WM_LBUTTONDBLCLK) {
                QDialog dialog;
                // The timer is set before exec, which blocks: it fires once the dialog's own event
                // loop runs and closes the dialog from there.
                QTimer::singleShot(0, &dialog, &QDialog::reject);
                dialog.exec();
                QApplication::setActiveWindow(nullptr);
            }
            return MessageLog::OnWndMsg(message, wParam, lParam, result);
        }
    };
    QWidget top;
    // The parent deletes the host, so it is created with new. The log is declared after top and
    // dies first, which is why the test ends by detaching it.
    auto* host = new QtWindowHost(&top);
    DialogOnDoubleClick log(host);
    host->SetWindow(&log);
    top.resize(200, 100);
    host->resize(200, 100);
    top.show();
    QApplication::setActiveWindow(&top);
    // A widget has the keyboard focus just while its window is active, so the focus checks have to
    // wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    host->setFocus();
    ASSERT_TRUE(host->hasFocus());
    QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The focus may come back through later events, so this runs the event loop until it does; the
    // 30 seconds are an upper limit, not a delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->hasFocus(); }, 30000));
    EXPECT_EQ(QApplication::activeWindow(), &top);
    host->SetWindow(nullptr);
}

// In a dialog, Return and Escape reach the dialog even while its hosted window has the focus;
// other keys stay the window's, and outside a dialog Escape is the window's too.
TEST(QtWindowHostInput, ReturnAndEscapeAreTheDialogsKeys) {
    for (const int dialogKey : {Qt::Key_Return, Qt::Key_Escape}) {
        // Each key gets a new dialog, since Escape closes the one it is sent to.
        QDialog dialog;
        auto* host = new QtWindowHost(&dialog);
        MessageLog log(host);
        host->SetWindow(&log);
        host->setFocus();
        dialog.show();
        QTest::keyClick(host, Qt::Key_Delete);
        // One key-down and one key-up. This proves that keys do reach the log, so its emptiness
        // after the dialog key means something.
        EXPECT_EQ(log.messages.size(), 2u);
        log.messages.clear();
        // -1 is neither Rejected (0) nor Accepted (1), so a dialog that never finished can be told
        // from one that was rejected.
        int result = -1;
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
        QTest::keyClick(host, static_cast<Qt::Key>(dialogKey));
        EXPECT_TRUE(log.messages.empty());
        // Return with no default button accepts nothing; Escape rejects.
        if (dialogKey == Qt::Key_Escape) { EXPECT_EQ(result, QDialog::Rejected); }
        // The log is destroyed before the dialog and its child host, so the host must let go of it
        // first.
        host->SetWindow(nullptr);
    }
    QtWindowHost alone;
    MessageLog log(&alone);
    alone.SetWindow(&log);
    QTest::keyClick(&alone, Qt::Key_Escape);
    // With no dialog above the host, Escape arrives as an ordinary key-down and key-up.
    EXPECT_EQ(log.messages.size(), 2u);
}

}  // namespace

// The tools' cursors say what the tool makes: 1018 the text tool, 1019 the port tool, 1022
// the drawing tools (and the link tool).
TEST(QtWindowHostCursors, ToolCursorsShowTheirToolsBadge) {
    const struct {
        UINT id;
        const char* badge;
    } cases[] = {{1018, "T"}, {1019, "\u2297"}, {1022, "\u270e"}};
    for (const auto& c : cases) {
        EXPECT_EQ(vld::qt::QtWindowHost::CursorBadge(c.id), QString::fromUtf8(c.badge)) << c.id;
        // A pixmap shows that the cursor is a drawn image; Qt's standard shapes have none.
        EXPECT_FALSE(vld::qt::QtWindowHost::CursorFor(c.id).pixmap().isNull()) << c.id;
    }
    // An id without a badge gives an empty string.
    EXPECT_TRUE(vld::qt::QtWindowHost::CursorBadge(1030).isEmpty());
}

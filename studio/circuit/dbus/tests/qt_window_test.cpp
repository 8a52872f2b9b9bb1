// The studio window over a real QWidget (offscreen): a host moves it through the document and
// hears the notice; messages posted to it arrive from the event loop; popups and the frame.
#include <QDialog>
#include <QScreen>
#include <QWidget>

#include "bus_fixture.h"
#include "vld/circuit/dbus/qt_studio_window.h"

namespace {

class QtStudioWindowTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        main.setGeometry(100, 100, 640, 480);
        main.show();
        ProcessUntil([&] { return main.isVisible(); });
    }
    template <typename Pred>
    static bool ProcessUntil(Pred done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    QWidget main;
    CQtStudioWindow window{&main};
    ScopedStudioWindow installed{&window};
};

TEST_F(QtStudioWindowTest, HostMovesTheWindowAndHearsTheNotice) {
    Wyvane& doc = NewDocument();
    window.SetPosChangedHandler([&] { doc.OnMainWindowPosChanged(); });
    doc.OnMainWindowPosChanged();  // where the window stood before the host came
    const QString path = bus->PathOf(&doc);
    BeHost(path, 1);
    // The new frame style may re-show the window; what that tells the host is not this test's.
    RoundTrip();
    catcher.notices.clear();
    const RECT before = window.GetWindowRect();

    CallDoc(path, "SetAppWndPos", {int(before.left) + 25, int(before.top) + 35, int(before.right - before.left),
                                   int(before.bottom - before.top)});
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(catcher.notices.front(), (Notice{1025, 7, 1}));
    EXPECT_EQ(main.pos(), QPoint(before.left + 25, before.top + 35));

    CallDoc(path, "SetAppWndPos", {int(before.left) + 25, int(before.top) + 35, 500, 300});
    ASSERT_TRUE(WaitNotices(2));
    EXPECT_EQ(catcher.notices.back(), (Notice{1025, 7, 0}));
    const QDBusMessage pos = CallDoc(path, "GetAppWndPos");
    EXPECT_EQ(pos.arguments(), (QList<QVariant>{int(before.left) + 25, int(before.top) + 35, 500, 300}));
}

// Sizes and places the screens cannot show are bounded to the desktop: at most its size, and
// at least a corner of the window on it.
TEST_F(QtStudioWindowTest, WhatTheScreenCannotShowIsBoundedToIt) {
    Wyvane& doc = NewDocument();
    const QString path = bus->PathOf(&doc);
    BeHost(path, 1);
    const QRect desk = main.screen()->availableVirtualGeometry();
    struct Case {
        const char* what;
        int x, y, cx, cy;
        QRect expected;
    };
    const Case cases[] = {
        {"larger than any screen", 0, 0, 32767, 32767, QRect(0, 0, desk.width(), desk.height())},
        {"far right and above", 40000, -40000, 300, 200, QRect(desk.right() + 1 - 64, desk.top(), 300, 200)},
        {"far left and below", -40000, 40000, 300, 200, QRect(desk.left() - 300 + 64, desk.bottom() + 1 - 64, 300, 200)},
        {"negative sizes", 10, 20, -5, -7, QRect(10, 20, 0, 0)},
        {"on the screen", desk.left() + 20, desk.top() + 30, 320, 240, QRect(desk.left() + 20, desk.top() + 30, 320, 240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusMessage r = CallDoc(path, "SetAppWndPos", {c.x, c.y, c.cx, c.cy});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        const QList<QVariant> pos = CallDoc(path, "GetAppWndPos").arguments();
        ASSERT_EQ(pos.size(), 4);
        const QRect got(pos[0].toInt(), pos[1].toInt(), pos[2].toInt(), pos[3].toInt());
        if (c.cx <= 0) {
            EXPECT_EQ(got.topLeft(), c.expected.topLeft());  // the window's least size is its own
        } else if (desk.contains(c.expected)) {
            EXPECT_EQ(got, c.expected);
        } else {
            // The window system may nudge a window at the desktop's edge by a pixel or two.
            EXPECT_EQ(got.size(), c.expected.size());
            const QRect shown = desk.intersected(got);
            EXPECT_GE(shown.width(), 60);
            EXPECT_GE(shown.height(), 60);
            EXPECT_LE((got.topLeft() - c.expected.topLeft()).manhattanLength(), 4);
        }
        EXPECT_LE(got.width(), desk.width());
        EXPECT_LE(got.height(), desk.height());
    }
}

TEST_F(QtStudioWindowTest, PostedMessagesArriveFromTheEventLoop) {
    std::vector<std::array<long long, 3>> got;
    window.SetMessageHandler([&](UINT m, WPARAM w, LPARAM l) {
        got.push_back({m, static_cast<long long>(w), l});
        return m != WM_CLOSE;
    });
    Wyvane& doc = NewDocument();
    doc.SetAppID(7);
    doc.CircuitHasChanged();
    doc.WBModeChanged(4);
    EXPECT_TRUE(got.empty());  // posted, not sent
    ProcessUntil([&] { return got.size() == 2; });
    EXPECT_EQ(got, (std::vector<std::array<long long, 3>>{{1057, 7, 0}, {1058, 7, 4}}));

    // A close the handler leaves closes the window.
    doc.CloseApp(FALSE);
    ProcessUntil([&] { return !main.isVisible(); });
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(window.GetUserControl());
}

TEST_F(QtStudioWindowTest, PopupsAndFrame) {
    QDialog dialog(&main);
    dialog.show();
    ProcessUntil([&] { return dialog.isVisible(); });
    Wyvane& doc = NewDocument();
    EXPECT_EQ(doc.AnyPopups(), TRUE);
    doc.ClosePopups();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(doc.AnyPopups(), FALSE);

    // Notices wanted: no maximise box; standalone again: the whole frame, still shown.
    doc.SetAppMode(1);
    EXPECT_EQ(window.GetStyle() & WS_MAXIMIZEBOX, 0u);
    EXPECT_NE(window.GetStyle() & WS_CAPTION, 0u);
    EXPECT_TRUE(main.isVisible());
    doc.SetAppMode(-1);
    EXPECT_EQ(window.GetStyle(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    EXPECT_TRUE(main.isVisible());

    doc.SetAppVisible(0);
    EXPECT_FALSE(main.isVisible());
    doc.SetAppVisible(2);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace

// The studio window over a real QWidget (offscreen): a host moves it through the document and
// hears the notice; messages posted to it arrive from the event loop; popups and the frame.
#include <QDialog>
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

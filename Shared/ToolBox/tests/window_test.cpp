/*
 * Checks the busy window, its counters, the filter that raises it and the recent file menu.
 * Notices and timer ticks are delivered by calling the handlers directly, so tests need neither an
 * event loop nor real delays. Tests in the Windows fixture share one application object, created
 * on first use and kept until the process ends. The BusyLogic tests do without it, and one of them
 * requires that none exists.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CustomOleMessageFilter.h"
#include "TimedDlg.h"
#include "VLDRecentFileList.h"
#include "vld/testing.h"

namespace fs = std::filesystem;

// The font configuration library keeps caches for the life of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

QApplication& app() {
    // No display here: windows are drawn off screen unless the caller chose a platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "VLDToolBox_window_tests";
    static char* argv[] = {name, nullptr};
    // Held by pointer and not deleted, so no QApplication destructor runs among the static
    // destructors at exit.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

class Windows : public ::testing::Test {
protected:
    // Qt aborts when a QWidget is built before the QApplication, so it is made before each test
    // body starts.
    void SetUp() override { app(); }
};

TEST(BusyLogic, ProgressRunsToTenThenStartsAgainAndTheCountdownStopsAtZero) {
    vld::toolbox::BusyProgress progress;
    std::vector<int> seen;
    // The cycle has eleven values, 0 to 10: the tenth call gives 10, the eleventh 0 and the
    // twelfth 1.
    for (int i = 0; i < 12; ++i) seen.push_back(progress.next());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1}));

    vld::toolbox::Countdown countdown(2);
    EXPECT_TRUE(countdown.running());
    // tick() tells whether the count still runs: 2 to 1 gives true, 1 to 0 gives false, and a
    // further tick stays at 0.
    EXPECT_TRUE(countdown.tick());
    EXPECT_FALSE(countdown.tick());
    EXPECT_FALSE(countdown.tick());
    EXPECT_EQ(countdown.value(), 0u);
}

TEST(BusyLogic, WithoutAWidgetApplicationTheFilterCountsAndAsksToWait) {
    // In a process of its own, started anew: whatever ran before in this one made the application.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the test binary again for the child, where a plain fork would
    // inherit an application made by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (QCoreApplication::instance() != nullptr) {
                std::fputs("an application exists\n", stderr);
                // _Exit skips exit handlers and static destructors; code 1 fails the
                // ExitedWithCode(0) check below.
                std::_Exit(1);
            }
            CustomOleMessageFilter filter;
            const bool retry = filter.OnNotRespondingDialog(nullptr) == CustomOleMessageFilter::RetryLater;
            const bool counted = filter.OnNotRespondingDialog(nullptr) == 2;
            const bool windowless = filter.BusyWindow() == nullptr;
            const bool position = filter.ProgressPosition() == 2;
            std::fprintf(stderr, "retry %d counted %d windowless %d position %d\n", retry, counted,
                         windowless, position);
            std::_Exit(retry && counted && windowless && position ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "retry 1 counted 1 windowless 1 position 1");
    // The flag is global, so the saved style is put back for later tests.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(Windows, ThreeNoticesKeepTheBusyWindowUpUntilSixTicksAfterTheLast) {
    QMainWindow main;
    main.setGeometry(100, 200, 600, 400);
    main.show();
    QCoreApplication::setApplicationName("Studio");
    CustomOleMessageFilter filter;
    // Each notice restarts the count at 6. Without that, the two ticks given here would leave 4,
    // and the window would vanish on the fourth tick of the loop below instead of the sixth.
    for (int notice = 0; notice < 3; ++notice) {
        EXPECT_EQ(filter.OnNotRespondingDialog(nullptr), 2);
        if (notice < 2) filter.BusyWindow()->OnTimer(TimedDlg::TIMER_ID);
    }
    TimedDlg* busy = filter.BusyWindow();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->parentWidget(), &main);
    // The bar advances once per notice, not per tick: three notices and two ticks give 3.
    EXPECT_EQ(busy->progressBar()->value(), 3);
    EXPECT_EQ(busy->progressBar()->maximum(), 10);
    EXPECT_EQ(busy->appNameText()->text(), QString("Studio"));
    EXPECT_EQ(filter.ProgressPosition(), 3);
    // Placed at the top of its owner, centred across it.
    EXPECT_EQ(busy->pos().y(), main.frameGeometry().top());
    EXPECT_EQ(busy->pos().x(), (2 * main.frameGeometry().left() + main.frameGeometry().width()) / 2 - busy->width() / 2);

    for (int tick = 1; tick <= 6; ++tick) {
        // Were this foreign tick counted, the window would already be hidden at tick 5.
        if (tick == 3) busy->OnTimer(1);  // another timer's tick counts nothing
        busy->OnTimer(TimedDlg::TIMER_ID);
        EXPECT_EQ(busy->isVisible(), tick < 6) << "tick " << tick;
    }
    EXPECT_FALSE(busy->TimerIsRunning());
    // The next notice restarts the count-down and the next tick brings the same window back.
    filter.OnNotRespondingDialog(nullptr);
    EXPECT_EQ(busy->GetCountdown(), 6u);
    busy->OnTimer(TimedDlg::TIMER_ID);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(filter.BusyWindow(), busy);
    // Hiding the window does not reset the progress, which goes on from 3 to 4.
    EXPECT_EQ(busy->progressBar()->value(), 4);
}

TEST_F(Windows, TheBusyWindowMayCloseWithItsOwnerFirst) {
    // On the heap so that it can die before the filter; a local declared first would outlive it.
    auto* main = new QMainWindow;
    main->show();
    CustomOleMessageFilter filter;
    filter.OnNotRespondingDialog(nullptr);
    ASSERT_NE(filter.BusyWindow(), nullptr);
    // Deleting a Qt parent deletes its children, the busy window included, so the filter must then
    // report null rather than a stale pointer.
    delete main;
    EXPECT_EQ(filter.BusyWindow(), nullptr);
}

TEST_F(Windows, CentringOnTheOwner) {
    QWidget owner;
    owner.setGeometry(0, 0, 400, 300);
    TimedDlg dlg(TimedDlg::IDD_SERVER_BUSY, nullptr, 0);
    struct Case {
        bool keepTop;
        QPoint expected;
    };
    QRect o = owner.frameGeometry();
    // Both cases share this x; keepTop changes only y. For an owner 300 high, false puts the
    // dialog's middle 150 below the owner's top.
    int x = o.left() + o.width() / 2 - dlg.width() / 2;
    for (const Case& c : {Case{true, {x, o.top()}}, Case{false, {x, o.top() + o.height() / 2 - dlg.height() / 2}}}) {
        // Starting from a far-off position makes each case prove that the call itself moved the
        // dialog.
        dlg.move(-500, -500);
        dlg.CenterWindowOnOwner(&owner, c.keepTop);
        EXPECT_EQ(dlg.pos(), c.expected) << c.keepTop;
    }
    dlg.move(7, 9);
    // With no owner there is nothing to centre on, so the position must stay as it was.
    dlg.CenterWindowOnOwner(nullptr, true);
    EXPECT_EQ(dlg.pos(), QPoint(7, 9));
}

TEST_F(Windows, TheRecentFileMenuReplacesItsPlaceholder) {
    const vld::testing::TempDir dir("vld-recent-menu");
    vld::testing::useSettingsFiles({}, dir / "HKCU.reg");
    QMenu menu;
    menu.addAction("Open");
    QAction* placeholder = menu.addAction("Recent File");
    QAction* exit = menu.addAction("Exit");

    VLDRecentFileList list(0, "Recent File List", "File%d", 4, 200, 0);
    // With no files to list, the placeholder stays as a greyed entry, leaving the three original
    // actions.
    list.UpdateMenu(&menu, placeholder);
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(menu.actions().size(), 3);

    std::string a = (dir / "a&b.ckt").string(), b = (dir / "c.ckt").string();
    // The files must really exist, since entries whose files are gone drop out of the menu, as the
    // last part shows.
    std::ofstream(a) << "x";
    std::ofstream(b) << "x";
    // The latest addition comes first, so the file added second becomes entry 1.
    list.Add(b.c_str());
    list.Add(a.c_str());
    for (int round = 0; round < 2; ++round) {  // a second update replaces, not adds
        list.UpdateMenu(&menu, placeholder);
        auto actions = menu.actions();
        // Open, two files, the hidden placeholder and Exit make five; actions() counts hidden ones
        // too.
        ASSERT_EQ(actions.size(), 5);
        // Qt reads a single & in an action's text as a shortcut marker, so the one in the file
        // name is doubled to show literally.
        EXPECT_EQ(actions[1]->text().toStdString(), "&1 " + (dir / "a&&b.ckt").string());
        // The data holds the index from zero, while the visible number starts at one.
        EXPECT_EQ(actions[1]->data().toInt(), 0);
        EXPECT_EQ(actions[2]->text().toStdString(), "&2 " + b);
        EXPECT_EQ(actions[2]->data().toInt(), 1);
        EXPECT_EQ(actions[3], placeholder);
        EXPECT_FALSE(placeholder->isVisible());
        EXPECT_EQ(actions[4], exit);
    }

    fs::remove_all(dir.path());
    // With both files deleted, the update removes their entries and shows the placeholder again,
    // disabled and with its text unchanged.
    list.UpdateMenu(&menu, placeholder);
    EXPECT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_EQ(placeholder->text(), QString("Recent File"));
}

}  // namespace

/*
 * Drives the sheet tabs, the splash window and the component list through synthetic input and
 * callbacks. Tab drags take their time from a fake clock, so the delay is set exactly and nothing
 * waits, while the splash closes on a real timer and needs the event loop to run. The list reads
 * its preference and reports its commands through functions the test supplies.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "vld/clock.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/shellwnds.h"

namespace {

using std::chrono::milliseconds;

TEST(SheetTabs, DragMovesOnlyAfterDistanceAndTime) {
    struct Case {
        int dx;
        int ms;
        bool overOther;
        bool moves;
    };
    // The first row passes both limits. The next ones fail on distance (25 is not enough, 26 is)
    // or on time (300 is not enough, 310 is), and the last returns to the pressed tab before the
    // release.
    const Case cases[] = {
        {26, 310, true, true},
        {25, 1000, true, false},
        {40, 300, true, false},
        {30, 200, true, false},
        {26, 310, false, false},
    };
    for (const Case& k : cases) {
        vld::time::FakeClock clock;
        vld::time::ScopedClock installed(clock);
        CMyTabCtrl tabs;
        for (const char* t : {"Sheet1", "Sheet2", "Sheet3"}) tabs.addTab(QString::fromLatin1(t));
        tabs.resize(400, 30);
        tabs.show();
        std::vector<std::pair<int, int>> moves;
        tabs.SetMoveHandler([&](int from, int to) { moves.emplace_back(from, to); });
        // Pressed at the first tab's right edge, the pointer is over another tab at each distance.
        const QPoint press(tabs.tabRect(0).right() - 1, tabs.tabRect(0).center().y());
        QTest::mousePress(&tabs, Qt::LeftButton, {}, press);
        // Advanced between the press and the first move, so the move sees this much time gone by.
        clock.advance(milliseconds(k.ms));
        const QPoint moved = press + QPoint(k.dx, 0);
        QTest::mouseMove(&tabs, moved);
        // If the pointer were still over the pressed tab, a missing move would prove nothing about
        // the limits.
        ASSERT_GT(tabs.tabAt(moved), 0);
        // The release lands where the pointer went, or back on the pressed tab.
        const QPoint release = k.overOther ? moved : press;
        QTest::mouseMove(&tabs, release);
        QTest::mouseRelease(&tabs, Qt::LeftButton, {}, release);
        EXPECT_EQ(moves.size(), k.moves ? 1u : 0u) << k.dx << " px after " << k.ms << " ms";
        if (k.moves && !moves.empty()) {
            EXPECT_EQ(moves[0], std::make_pair(0, tabs.tabAt(moved)));
        }
        // The drag state and the highlight are cleared by the release whether or not a tab moved.
        EXPECT_FALSE(tabs.DragState().Pressed());
        EXPECT_EQ(tabs.HighlightedTab(), -1);
    }
}

TEST(Splash, DrawsItsTextAndCloses) {
    CMySplashWnd splash(vld::shell::SplashPicture());
    splash.SetText(QStringLiteral("Loading"));
    splash.ShowFor(50);
    EXPECT_TRUE(splash.isVisible());
    const QImage shot = splash.grab().toImage();
    // White text in the middle of the picture.
    bool white = false;
    // Scans the middle 20 rows and stops at the first pixel that is exactly white.
    for (int x = 0; x < shot.width() && !white; ++x)
        for (int y = shot.height() / 2 - 10; y < shot.height() / 2 + 10 && !white; ++y)
            white = shot.pixelColor(x, y) == Qt::white;
    EXPECT_TRUE(white);
    // Keeps the event loop running until the 50 ms are over and the window hides, for at most two
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 2000);
    EXPECT_EQ(CMySplashWnd::kShowMs, 1500);
}

TEST(ComponentList, SortMenuFollowsThePreference) {
    VLDListbox list;
    bool sorting = false;
    std::vector<unsigned> commands;
    list.SetOwner([&](unsigned c) { commands.push_back(c); }, [&] { return sorting; });
    // The menu's text comes from the preference at the time it is made, so a new menu is needed
    // after the flag changes.
    auto menu = list.MakeMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Sort");
    sorting = true;
    menu = list.MakeMenu();
    EXPECT_EQ(menu->actions()[0]->text(), "Unsort");
    menu->actions()[0]->trigger();
    // Choosing the entry only sends the command to the owner, which has to change the preference
    // itself; "Unsort" sends the same command as "Sort".
    EXPECT_EQ(commands, (std::vector<unsigned>{VLDListbox::kSortCommand}));
    EXPECT_EQ(VLDListbox::kSortCommand, 33113u);
}

}  // namespace

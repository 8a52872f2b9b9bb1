/*
 * GoogleTest cases that pin down the logic behind the shell's dialogs, tab dragging and source
 * printing through plain values and state objects. Each case builds its own state, so none depends
 * on another having run. The two state classes are driven by calls in the order a user would cause
 * them, and times are passed in, so no test waits.
 */
#include <gtest/gtest.h>

#include "vld/clock.h"
#include "vld/shell/dialogs.h"

namespace {

using namespace vld::shell;
using std::chrono::milliseconds;

TEST(SmallDialogs, SheetSetupGivesOneOption) {
    const PageSpecResult set = MakePageSpecResult("Sheet1", PageSpecResult::kSetTo, "abc", "600");
    EXPECT_TRUE(set.set);
    EXPECT_EQ(set.width, 0);
    EXPECT_EQ(set.height, 600);
    // Both texts are valid numbers here, yet the sizes stay 0: they are read for kSetTo but not
    // for kPrinter.
    const PageSpecResult printer = MakePageSpecResult("Sheet1", PageSpecResult::kPrinter, "800", "600");
    EXPECT_TRUE(printer.printer);
    EXPECT_FALSE(printer.set);
    EXPECT_FALSE(printer.fit);
    EXPECT_EQ(printer.width, 0);
    EXPECT_EQ(printer.height, 0);
    // The sheet keeps 31 characters.
    EXPECT_EQ(MakePageSpecResult(std::string(40, 'n'), PageSpecResult::kFit, "", "").name.size(), 31u);
}

TEST(SmallDialogs, NumbersAreWhatTheTextBeginsWith) {
    EXPECT_EQ(LeadingNumber("3x"), 3);
    EXPECT_EQ(LeadingNumber(" 12"), 12);
    EXPECT_EQ(LeadingNumber("-2"), -2);
    EXPECT_EQ(LeadingNumber("x3"), 0);
    EXPECT_EQ(LeadingNumber(""), 0);
    // Too large for an int, so the result stops at the largest 32-bit value instead of wrapping.
    EXPECT_EQ(LeadingNumber("99999999999999999999"), 2147483647);
    const IndexResult defaults;
    EXPECT_EQ(defaults.step, 1);
    EXPECT_FALSE(defaults.range);
    EXPECT_TRUE(defaults.channels);
    EXPECT_TRUE(defaults.timeSlices);
}

TEST(SmallDialogs, MakeDefaultIsClearedByAnyChange) {
    CPreferenceState s(Preferences{});
    EXPECT_FALSE(s.MakeDefault());
    EXPECT_FALSE(s.MakeDefaultEnabled());
    s.OnChange();
    EXPECT_TRUE(s.MakeDefaultEnabled());
    s.OnMakeDefault();
    EXPECT_TRUE(s.MakeDefault());
    EXPECT_FALSE(s.MakeDefaultEnabled());
    s.OnChange();
    EXPECT_FALSE(s.MakeDefault());
    EXPECT_TRUE(s.MakeDefaultEnabled());
}

TEST(TabDrag, MovesOnlyAfterDistanceAndTime) {
    struct Case {
        int dx, dy;
        int ms;
        int releaseOver;
        bool moves;
    };
    // A move needs more than 25 along one axis and more than 300 ms. The axes count separately:
    // {25, 25} is about 35 away diagonally and still fails.
    const Case cases[] = {
        {26, 0, 310, 2, true},
        {0, -26, 310, 2, true},
        {25, 25, 1000, 2, false},
        {40, 0, 300, 2, false},
        {30, 0, 200, 2, false},
        {26, 0, 310, 0, false},   // over the pressed tab
        {26, 0, 310, -1, false},  // over no tab
        {0, 0, 0, 0, false},      // a click
    };
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (const Case& k : cases) {
        CTabDragState drag;
        drag.Press(0, 100, 10, t0);
        drag.Move(100 + k.dx, 10 + k.dy, t0 + milliseconds(k.ms));
        const auto move = drag.Release(k.releaseOver);
        EXPECT_EQ(move.has_value(), k.moves) << k.dx << "," << k.dy << " after " << k.ms;
        if (move) {
            EXPECT_EQ(*move, std::make_pair(0, k.releaseOver));
        }
        // Release ends the drag whether or not it yields a move.
        EXPECT_FALSE(drag.Pressed());
        EXPECT_FALSE(drag.Dragging());
    }
}

TEST(SourcePages, TabsWrapsAndRemainder) {
    // Tab stops are 8 columns apart, so the tab after "a" becomes 7 spaces.
    EXPECT_EQ(PaginateText("a\tb\n\tc", 80, 10), (std::vector<std::string>{"a       b\n        c"}));
    EXPECT_EQ(PaginateText("abcdefgh", 3, 10), (std::vector<std::string>{"abc\ndef\ngh"}));
    // A file's name in UTF-8 wraps before a character, not inside it.
    EXPECT_EQ(PaginateText("ab\xc3\xa5" "cd", 3, 10), (std::vector<std::string>{"ab\n\xc3\xa5" "c\nd"}));
    std::string text;
    for (int i = 0; i < 25; ++i) text += "\tline " + std::to_string(i) + "\r\n";
    const auto pages = PaginateText(text, 80, 10);
    // ASSERT stops the test here on a wrong count, before pages[2] could read out of bounds. 25
    // lines at 10 a page give 10, 10 and 5.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2], "        line 20\n        line 21\n        line 22\n        line 23\n        line 24");
    EXPECT_EQ(PaginateText("", 80, 10), (std::vector<std::string>{""}));
    EXPECT_EQ(PaginateText("x", 0, 0), (std::vector<std::string>{"x"}));
}

}  // namespace

/*
 * Checks the rules for sheets that need no window: splitting and numbering names, choosing tab
 * images, laying out margins, finding printed pages, sizing canvases and picking the tab after a
 * deletion. The functions are called with plain values and share no state, so the tests can run in
 * any order. Several tests walk a table of cases and print the case's input on failure, so a new
 * rule usually needs just one more row.
 */
#include <gtest/gtest.h>

#include <set>

#include "vld/shell/sheetrules.h"

namespace {

using namespace vld::shell;

// The trailing run is made of digits and spaces, and the number is read from its start: "Filter 3
// 7" loses " 3 7" and gives 3, not 7. A name that is nothing but such a run has no base and the
// number -1, while an empty name has 0. Huge numbers stop at 1'000'000'000 instead of overflowing.
TEST(SheetNames, SplitAtTheTrailingRun) {
    const struct {
        const char* name;
        SheetNameParts parts;
    } cases[] = {
        {"Sheet 12", {"Sheet", 12}},
        {"Gain", {"Gain", 0}},
        {"12", {"", -1}},
        {" 3 ", {"", -1}},
        {"Filter 3 7", {"Filter", 3}},
        {"A99999999999999999999", {"A", 1'000'000'000}},
        {"", {"", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitSheetName(c.name), c.parts) << c.name;
}

// The search counts up from the name's own number to the first free one: "Filter 3" finds 3 and 4
// taken and becomes "Filter 5". A name without a number gets one even when nothing clashes, so
// "Gain" becomes "Gain 0".
TEST(SheetNames, UniqueAmongTheOtherSheets) {
    const struct {
        const char* name;
        std::vector<std::string> others;
        const char* want;
    } cases[] = {
        {"Sheet 0", {"Sheet 0", "Sheet 2"}, "Sheet 1"},
        {"Filter 3", {"Filter 3", "Filter 4"}, "Filter 5"},
        {"Gain", {"Sheet 0"}, "Gain 0"},
        {"Sheet 0", {"Sheet 0", "Sheet 1"}, "Sheet 2"},
        {"Sheet 0", {}, "Sheet 0"},
        // Digits alone: no base and the number -1, so the first try is 0.
        {"12", {"12"}, " 0"},
        // The same base and number written apart count as the same name.
        {"Sheet 1", {"Sheet 01", "Sheet  2"}, "Sheet 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeUniqueSheetName(c.name, c.others), c.want) << c.name;
}

TEST(SheetNames, LongNamesAreCutBeforeTheyAreNumbered) {
    const std::string longName(40, 'L');
    std::vector<std::string> sheets;
    // Each copy of the first sheet and of the copies stays within the limit and differs from
    // every sheet before it.
    std::string name = longName;
    // Twelve names are more than a single digit can number on one base, so the cut has to cope
    // with a number growing longer.
    for (int i = 0; i < 12; ++i) {
        const std::string made = MakeUniqueSheetName(name, sheets);
        EXPECT_LE(made.size(), kSheetNameLimit) << made;
        EXPECT_EQ(std::count(sheets.begin(), sheets.end(), made), 0) << made;
        sheets.push_back(made);
        // Alternates the source: a copy of the copy just made, then a copy of the original long
        // name.
        name = i % 2 ? longName : made;
    }
    // 29 letters, a space and one digit make 31 characters.
    EXPECT_EQ(sheets[0], std::string(29, 'L') + " 0");
    // A stored name already at the limit, copied, keeps its base cut and takes the next number.
    const std::string full(31, 'M');
    EXPECT_EQ(MakeUniqueSheetName(full, std::vector<std::string>{full}), std::string(29, 'M') + " 0");
    // Numbers with more digits take more of the base.
    EXPECT_EQ(MakeUniqueSheetName(std::string(35, 'N') + " 123", std::vector<std::string>{}),
              std::string(27, 'N') + " 123");
}

// A lone processor bit picks a numbered image: in family 1 bit 0 gives 0 and bit 4 gives 4, in
// family 2 bit 0 gives 12 and bit 7 gives 19. Several bits share one image, such as 20 for 0x0300
// in family 2.
TEST(SheetTabs, ImageByFamilyAndProcessors) {
    const struct {
        int family;
        DWORD mask;
        int image;
    } cases[] = {
        {0, 0x00050010, 5},  {1, 0x00050010, 4},  {1, 0x00000006, 6},  {1, 0x00010001, 0},
        {1, 0x00030006, 8},  {2, 0x00010080, 19}, {2, 0x00010300, 20}, {2, 0x00010200, 11},
        {2, 0x00010001, 12}, {2, 0x00000000, 11},
        // Words a damaged file leaves as they were read: the number above bits 16 to 19 is not
        // the processor's.
        {1, 0x00110003, 6},  {1, 0x7FFF0100, 14}, {1, 0xFFFF00FF, 20}, {1, 0x00100001, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetTabImage(c.family, c.mask), c.image) << c.family << " " << std::hex << c.mask;
        // The result serves as an index into the tab images, so even a damaged word must stay
        // below their count.
        EXPECT_LT(SheetTabImage(c.family, c.mask), kTabImageCount);
    }
}

TEST(SheetLayout, MarginsFollowTheZoomedCanvas) {
    const CSize client(1400, 900);
    SheetMargins m = ComputeSheetMargins(CSize(1023, 783), CSize(100, 100), client);
    EXPECT_TRUE(m.left.IsRectEmpty());
    EXPECT_TRUE(m.top.IsRectEmpty());
    // The right margin starts 12 pixels past the zoomed canvas. At 50 percent, 1023 becomes 511 by
    // whole division and the margin starts at 523. The bottom margin starts right at the zoomed
    // height, 391 for 783.
    EXPECT_EQ(m.right, CRect(1035, 0, 1400, 900));
    EXPECT_EQ(m.bottom, CRect(0, 783, 1035, 900));
    m = ComputeSheetMargins(CSize(1023, 783), CSize(50, 50), client);
    EXPECT_EQ(m.right.left, 523);
    EXPECT_EQ(m.bottom.top, 391);
    EXPECT_EQ(m.bottom.right, 523);
}

// Pages count from 1 and sheets from 0. Page 4 lies past the 2 + 1 pages of the first two sheets,
// so it is page 1 of sheet 2.
TEST(SheetPrinting, PagesAreNumberedAcrossTheSheets) {
    const std::vector<int> counts{2, 1, 3};
    EXPECT_EQ(TotalPrintPages(counts), 6);
    const struct {
        int page;
        int sheet, within;
    } cases[] = {{1, 0, 1}, {2, 0, 2}, {3, 1, 1}, {4, 2, 1}, {6, 2, 3}};
    for (const auto& c : cases) {
        const auto ref = FindSheetPage(counts, c.page);
        ASSERT_TRUE(ref) << c.page;
        EXPECT_EQ(ref->sheet, c.sheet) << c.page;
        EXPECT_EQ(ref->page, c.within) << c.page;
    }
    // Numbers before the first page or after the sixth give no result.
    EXPECT_FALSE(FindSheetPage(counts, 0));
    EXPECT_FALSE(FindSheetPage(counts, 7));
    // A sheet without pages is passed over.
    const std::vector<int> gap{1, 0, 2};
    EXPECT_EQ(FindSheetPage(gap, 2)->sheet, 2);
}

TEST(SheetCanvas, NewSheetAndMacroDesignSizes) {
    const CSize page(850, 1100);
    EXPECT_EQ(NewSheetCanvas(0, 0, page), page);
    // Once either size is given the page is ignored, and a missing or negative size falls back to
    // its half of 1023 x 783.
    EXPECT_EQ(NewSheetCanvas(-5, 500, page), CSize(1023, 500));
    EXPECT_EQ(NewSheetCanvas(1200, 0, page), CSize(1200, 783));
    EXPECT_EQ(NewSheetCanvas(0, 0, CSize(0, 0)), CSize(1023, 783));
    // Three page widths less 6 and two heights less 4: 3 * 850 - 6 = 2544 and 2 * 1100 - 4 = 2196.
    EXPECT_EQ(MacroDesignCanvas(page, CSize(2400, 3200)), CSize(2544, 2196));
    // A page without a width is replaced as a whole by the second size, so its height of 1100 is
    // not used either.
    EXPECT_EQ(MacroDesignCanvas(CSize(0, 1100), CSize(1000, 800)), CSize(2994, 1596));
}

TEST(SheetCanvas, GrowsOnlyWhereComponentsReachTheEdge) {
    const CSize canvas(1000, 800);
    EXPECT_FALSE(GrownCanvas(canvas, CRect(10, 10, 999, 799)));
    // Touching the edge is enough to grow: a right side at 1000 gives 1000 + 20. Each direction is
    // judged on its own, so the height stays.
    EXPECT_EQ(GrownCanvas(canvas, CRect(10, 10, 1000, 500)), CSize(1020, 800));
    EXPECT_EQ(GrownCanvas(canvas, CRect(10, 10, 300, 900)), CSize(1000, 920));
    EXPECT_EQ(GrownCanvas(canvas, CRect(10, 10, 1500, 900)), CSize(1520, 920));
}

TEST(SheetTabs, SelectionAfterDelete) {
    EXPECT_EQ(TabAfterDelete(1, 2), 1);
    // Index 2 is past the end of two tabs, so the selection goes back to the first.
    EXPECT_EQ(TabAfterDelete(2, 2), 0);
    EXPECT_EQ(TabAfterDelete(0, 2), 0);
}

}  // namespace

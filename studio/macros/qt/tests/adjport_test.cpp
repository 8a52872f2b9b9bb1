#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vld/macros/qt/adjport.h"

namespace {

using namespace vld::macros;

// A column of three signal inputs "a", "b", "c": slots from the bottom (c) up to the top (a).
// A piece's slot is its origin, its top edge; the mouse holds it lower down.
struct Drag {
    const char* what;
    std::size_t from;  // column position of the dragged piece
    int y;
    const char* groupOrder;  // the group after OK
};

TEST(PortLayout, DragsReorderTheColumnAndOkSortsTheGroup) {
    const std::vector<int> slotYs{30, 20, 10};
    const Drag drags[] = {
        {"bottom piece to the top", 0, 5, "cab"},
        {"top piece between the others", 2, 25, "bac"},
        {"top piece to the bottom", 2, 40, "bca"},
        {"middle piece grabbed inside itself stays", 1, 24, "abc"},
        {"bottom piece grabbed inside itself stays", 0, 33, "abc"},
    };
    for (const Drag& d : drags) {
        std::vector<char> column{'c', 'b', 'a'};
        AdjPortMove(column, d.from, AdjPortSlotIndex(slotYs, d.y));
        // Every piece snaps to the slot of its position.
        auto yOf = [&](char port) {
            const auto at = std::find(column.begin(), column.end(), port) - column.begin();
            return slotYs[static_cast<std::size_t>(at)];
        };
        const std::vector<char> group = AdjPortSortGroup(std::vector<char>{'a', 'b', 'c'}, yOf);
        EXPECT_EQ(std::string(group.begin(), group.end()), d.groupOrder) << d.what;
    }
}

TEST(PortLayout, SlotIndexStaysInsideTheColumn) {
    EXPECT_EQ(AdjPortSlotIndex({}, 10), 0u);
    EXPECT_EQ(AdjPortSlotIndex({10}, -100), 0u);
    EXPECT_EQ(AdjPortSlotIndex({10}, 100), 0u);
    EXPECT_EQ(AdjPortSlotIndex({30, 20, 10}, -1000), 2u);
    EXPECT_EQ(AdjPortSlotIndex({30, 20, 10}, 1000), 0u);
    std::vector<int> column{1, 2};
    AdjPortMove(column, 0, 5);
    EXPECT_EQ(column, (std::vector<int>{1, 2}));
}

TEST(PortLayout, DragStopsAtTheLimitAndDropLandsInside) {
    EXPECT_EQ(AdjPortLimit(-50, 12, 60), 12);
    EXPECT_EQ(AdjPortLimit(99, 12, 60), 60);
    EXPECT_EQ(AdjPortLimit(30, 12, 60), 30);
    EXPECT_EQ(AdjPortLimit(-50, 12, 60, kAdjPortDropInset), 18);
    EXPECT_EQ(AdjPortLimit(99, 12, 60, kAdjPortDropInset), 54);
    // Limits too close for the inset: the middle, never outside them.
    EXPECT_EQ(AdjPortLimit(0, 12, 20, kAdjPortDropInset), 16);
    EXPECT_EQ(AdjPortLimit(99, 12, 20, kAdjPortDropInset), 16);
}

TEST(PortLayout, EqualHeightsPutTheLaterRecordFirst) {
    const std::vector<int> ys{5, 5, 1};
    const std::vector<int> sorted = AdjPortSortGroup(std::vector<int>{0, 1, 2}, [&](int r) { return ys[std::size_t(r)]; });
    EXPECT_EQ(sorted, (std::vector<int>{2, 1, 0}));
}

}  // namespace

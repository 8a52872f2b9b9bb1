#pragma once
// The rules of the port layout editor, apart from its canvas. A column holds the pieces of
// one port group in the reverse of the group's order (its slots' vertical coordinates fall
// along it); a dragged piece takes the slot its point reaches, and on OK each group's ports
// are sorted by their pieces' vertical positions.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace vld::macros {

// Drops stay this far inside a side's limits.
constexpr int kAdjPortDropInset = 6;

// The column position a piece at y takes: the number of leading slots at or below y (their
// vertical coordinate at least y), at most the last position.
inline std::size_t AdjPortSlotIndex(const std::vector<int>& slotY, int y) {
    std::size_t j = 0;
    while (j < slotY.size() && slotY[j] >= y) ++j;
    return slotY.empty() ? 0 : std::min(j, slotY.size() - 1);
}

// y held within a side's limits [lower, upper], inset on both ends for a drop. Limits closer
// than twice the inset leave y at their middle rather than crossing them.
inline int AdjPortLimit(int y, int lower, int upper, int inset = 0) {
    int lo = lower + inset, hi = upper - inset;
    if (lo > hi) lo = hi = lower + (upper - lower) / 2;
    return std::clamp(y, lo, hi);
}

// Moves the column's element at from to position to (the others keep their order).
template <class T>
void AdjPortMove(std::vector<T>& column, std::size_t from, std::size_t to) {
    if (from >= column.size() || to >= column.size() || from == to) return;
    T moved = column[from];
    column.erase(column.begin() + static_cast<std::ptrdiff_t>(from));
    column.insert(column.begin() + static_cast<std::ptrdiff_t>(to), moved);
}

// A group's records by their pieces' vertical positions: each record, in its current order,
// goes before the first already sorted one whose position is not smaller than its own (of
// two at one height the later comes first).
template <class T, class YOf>
std::vector<T> AdjPortSortGroup(const std::vector<T>& records, YOf yOf) {
    std::vector<T> sorted;
    sorted.reserve(records.size());
    for (const T& r : records) {
        const int y = yOf(r);
        auto at = std::find_if(sorted.begin(), sorted.end(), [&](const T& s) { return yOf(s) >= y; });
        sorted.insert(at, r);
    }
    return sorted;
}

}  // namespace vld::macros

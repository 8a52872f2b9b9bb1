/*
 * Holds the arithmetic behind a document's sheets: unique names, tab pictures, the margins beside
 * a canvas, canvas sizes and the way from a printed page to its sheet. The functions keep no state
 * and work only on the values passed in. MakeUniqueSheetName compares names by the parts
 * SplitSheetName gives.
 */
#include "vld/shell/sheetrules.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace vld::shell {

namespace {

bool IsRunChar(char c) { return c == ' ' || (c >= '0' && c <= '9'); }

// Far below INT_MAX, so the search can always go on counting.
constexpr int kNumberLimit = 1'000'000'000;

}  // namespace

// Cuts off the trailing run of spaces and digits: "Mixer 12" gives "Mixer" and 12. In "Mixer 1 2"
// the run is " 1 2" and its number 1.
SheetNameParts SplitSheetName(std::string_view name) {
    std::size_t start = name.size();
    while (start > 0 && IsRunChar(name[start - 1])) --start;
    SheetNameParts parts;
    parts.base = std::string(name.substr(0, start));
    // Tested before start == 0, since an empty name meets both conditions and keeps the default
    // number.
    if (start == name.size()) return parts;
    if (start == 0) {
        parts.number = -1;
        return parts;
    }
    // The run's value as the C library reads it: spaces, then digits up to the next space.
    std::size_t i = start;
    while (i < name.size() && name[i] == ' ') ++i;
    long long value = 0;
    for (; i < name.size() && name[i] != ' '; ++i) value = std::min<long long>(value * 10 + (name[i] - '0'), kNumberLimit);
    parts.number = static_cast<int>(value);
    return parts;
}

std::string MakeUniqueSheetName(std::string_view name, std::span<const std::string> otherSheets) {
    const SheetNameParts wanted = SplitSheetName(name);
    std::vector<SheetNameParts> taken;
    taken.reserve(otherSheets.size());
    for (const std::string& other : otherSheets) taken.push_back(SplitSheetName(other));
    // Counts up from the name's own number: "Mixer 3" with 3 and 4 taken gives "Mixer 5". One
    // other sheet rules out at most two numbers, so the loop ends.
    for (int number = wanted.number;; ++number) {
        std::string suffix = " ";
        suffix += std::to_string(number);
        // Worked out anew each round: the suffix grows from " 9" to " 10", and the base may have
        // to give up a character.
        const std::size_t room = kSheetNameLimit > suffix.size() ? kSheetNameLimit - suffix.size() : 0;
        const SheetNameParts candidate{wanted.base.substr(0, room), number};
        const std::string text = candidate.base + suffix;
        // The parts catch "Mixer3" against "Mixer 3". The texts catch a shortened base that ends
        // in a digit or space, which SplitSheetName would count into the run.
        const bool clash =
            std::find(taken.begin(), taken.end(), candidate) != taken.end() ||
            std::find(otherSheets.begin(), otherSheets.end(), text) != otherSheets.end();
        if (!clash) return text;
    }
}

int SheetTabImage(int deviceFamily, DWORD processorMask) {
    const unsigned processors = processorMask & 0xFFFFu;
    // The first processor's number is bits 16 to 19: a word from a damaged file may carry more
    // above them, which would point past the pictures.
    const int first = static_cast<int>((processorMask >> 16) & 0xFu);
    const bool several = std::popcount(processors) > 1;
    switch (deviceFamily) {
        // A first processor of 0 counts as 1; 3 gives picture 2 alone and 8 with others.
        case 1: return std::max(first, 1) - 1 + (several ? 6 : 0);
        case 2:
            if (several) return 20;
            // countr_zero of 0 would be 32, so zero is taken out first. A mask of 0x04 goes on to
            // give 12 + 2 = 14.
            if ((processors & 0xFFu) == 0) return 11;
            return 12 + std::countr_zero(processors & 0xFFu);
        default: return 5;
    }
}

SheetMargins ComputeSheetMargins(CSize canvas, CSize magnificationPercent, CSize client) {
    const long long w = static_cast<long long>(canvas.cx) * magnificationPercent.cx / 100 + 12;
    const long long h = static_cast<long long>(canvas.cy) * magnificationPercent.cy / 100;
    const int x = static_cast<int>(std::clamp<long long>(w, INT_MIN / 2, INT_MAX / 2));
    const int y = static_cast<int>(std::clamp<long long>(h, INT_MIN / 2, INT_MAX / 2));
    SheetMargins m;
    m.right = CRect(x, 0, client.cx, client.cy);
    m.bottom = CRect(0, y, x, client.cy);
    return m;
}

int TotalPrintPages(std::span<const int> pagesPerSheet) {
    long long total = 0;
    for (int n : pagesPerSheet) total += std::max(n, 0);
    return static_cast<int>(std::min<long long>(total, INT_MAX));
}

std::optional<SheetPageRef> FindSheetPage(std::span<const int> pagesPerSheet, int page) {
    if (page < 1) return std::nullopt;
    int before = 0;
    for (std::size_t i = 0; i < pagesPerSheet.size(); ++i) {
        const int count = std::max(pagesPerSheet[i], 0);
        // With pages {2, 0, 3}, page 3 passes the first two sheets, leaving before at 2, and is
        // page 1 of index 2. before stays below page, so it cannot overflow.
        if (page - before <= count) return SheetPageRef{static_cast<int>(i), page - before};
        before += count;
    }
    return std::nullopt;
}

CSize NewSheetCanvas(int preferredWidth, int preferredHeight, CSize pageSize) {
    CSize size(preferredWidth, preferredHeight);
    if (preferredWidth == 0 && preferredHeight == 0) size = pageSize;
    if (size.cx <= 0) size.cx = kDefaultSheetWidth;
    if (size.cy <= 0) size.cy = kDefaultSheetHeight;
    return size;
}

CSize MacroDesignCanvas(CSize pageSize, CSize logicalSize) {
    const CSize base = pageSize.cx > 0 && pageSize.cy > 0 ? pageSize : logicalSize;
    return CSize(3 * base.cx - 6, 2 * base.cy - 4);
}

std::optional<CSize> GrownCanvas(CSize canvas, const CRect& componentBounds) {
    // Held at the end of the int range: no side wraps round.
    const auto margin = [](LONG edge) { return static_cast<LONG>(std::min<long long>(0LL + edge + kGrowMargin, INT_MAX)); };
    CSize grown = canvas;
    if (componentBounds.right >= canvas.cx) grown.cx = margin(componentBounds.right);
    if (componentBounds.bottom >= canvas.cy) grown.cy = margin(componentBounds.bottom);
    if (grown == canvas) return std::nullopt;
    return grown;
}

// The tab that moves into the gap, or the first one after the last was deleted: index 2 with 2
// left gives 0. With no tab left, -1 also avoids a division by zero.
int TabAfterDelete(int deletedIndex, int tabsLeft) { return tabsLeft > 0 ? std::max(deletedIndex, 0) % tabsLeft : -1; }

}  // namespace vld::shell

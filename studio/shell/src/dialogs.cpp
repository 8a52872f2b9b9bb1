/*
 * Works out what several dialogs need without touching a window: page sizes read from typed text,
 * tab drags told apart from clicks, and text broken into pages. The tab state expects Press, then
 * Move calls, then Release, which clears it for the next press. PaginateText first builds one flat
 * list of wrapped lines and only then groups them into pages.
 */
#include "vld/shell/dialogs.h"

#include <algorithm>
#include <cstdlib>

#include "vld/codepage.h"
#include "vld/shell/findreplace.h"

namespace vld::shell {

int LeadingNumber(std::string_view text) {
    long n = 0;
    // LeadingInteger caps its value at INT_MAX, so the cast keeps it. Text without a leading
    // number gives 0, and "12abc" gives 12.
    return LeadingInteger(text, n) ? static_cast<int>(n) : 0;
}

PageSpecResult MakePageSpecResult(std::string_view name, PageSpecResult::Option option, std::string_view widthText,
                                  std::string_view heightText) {
    PageSpecResult r;
    r.name = std::string(name.substr(0, PageSpecResult::kMaxName));
    switch (option) {
    case PageSpecResult::kFit: r.fit = true; break;
    case PageSpecResult::kPrinter: r.printer = true; break;
    case PageSpecResult::kSetTo:
        r.set = true;
        // A size that is negative or not a number ends as 0, and a too large one as kMaxSize. Both
        // are read only for kSetTo.
        r.width = std::clamp(LeadingNumber(widthText), 0, PageSpecResult::kMaxSize);
        r.height = std::clamp(LeadingNumber(heightText), 0, PageSpecResult::kMaxSize);
        break;
    }
    return r;
}

void CTabDragState::Press(int tab, int x, int y, TimePoint when) {
    m_tab = tab;
    m_x = x;
    m_y = y;
    m_when = when;
    m_pressed = true;
    m_dragging = false;
}

// True only for the one move that starts the drag; later moves return false because m_dragging is
// already set. The pointer must pass kDistance on either axis and the press must be older than
// kDelay.
bool CTabDragState::Move(int x, int y, TimePoint when) {
    if (!m_pressed || m_dragging || !m_when) return false;
    const bool far = std::abs(x - m_x) > kDistance || std::abs(y - m_y) > kDistance;
    if (far && when - *m_when > kDelay) m_dragging = true;
    return m_dragging;
}

std::optional<std::pair<int, int>> CTabDragState::Release(int tabUnder) {
    std::optional<std::pair<int, int>> move;
    if (m_pressed && m_dragging && m_tab >= 0 && tabUnder >= 0 && tabUnder != m_tab) move.emplace(m_tab, tabUnder);
    *this = CTabDragState();
    // The pair is built before the reset above, since m_tab is lost with it. A drop on no tab or
    // on the same tab gives no move.
    return move;
}

std::vector<std::string> PaginateText(std::string_view text, int columns, int linesPerPage) {
    columns = std::max(columns, 1);
    linesPerPage = std::max(linesPerPage, 1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line;
        for (char c : raw) {
            // Tab stops lie every 8 bytes: after "ab" a tab adds 6 spaces.
            if (c == '\t') line.append(8 - line.size() % 8, ' ');
            else line += c;
        }
        // Wrapped at the page's width, as the edit control's layout would break it.
        do {
            std::size_t cut = std::min(line.size(), static_cast<std::size_t>(columns));
            // A file's name the text carries in UTF-8 is not cut inside one of its characters.
            for (std::size_t at = 0; at < cut;) {
                char32_t code = 0;
                const std::size_t n =
                    std::max<std::size_t>(vld::text::Utf8Sequence(std::string_view(line).substr(at), code), 1);
                if (at + n > cut) {
                    // With 4 columns, "abc" and a two-byte character cut at 3, so the character
                    // moves to the next line. One wider than the whole page (at is 0) is split, or
                    // the loop would never end.
                    if (at > 0) cut = at;
                    break;
                }
                at += n;
            }
            lines.push_back(line.substr(0, cut));
            line.erase(0, cut);
        } while (!line.empty());
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A final line ending makes no empty line of its own.
    if (lines.size() > 1 && lines.back().empty() && !text.empty() && text.back() == '\n') lines.pop_back();
    std::vector<std::string> pages;
    // Empty text still has one empty line here, so it gives one page.
    for (std::size_t i = 0; i < lines.size(); i += static_cast<std::size_t>(linesPerPage)) {
        std::string page;
        const std::size_t last = std::min(lines.size(), i + static_cast<std::size_t>(linesPerPage));
        for (std::size_t j = i; j < last; ++j) page += lines[j] + (j + 1 < last ? "\n" : "");
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace vld::shell

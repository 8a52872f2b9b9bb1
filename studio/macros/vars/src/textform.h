#pragma once
// Pieces of the smart-value text form shared by the value and the list.
#include <string_view>

namespace vld::macros::detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}
inline std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}
inline std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Calls f(key, value, piece) for every item of a line, key and value trimmed, in order, until
// f returns false. The line is cut at every ";"; a piece is an item when its first "=" follows
// at least one character.
template <class F>
void ForEachItem(std::string_view text, F&& f) {
    while (!text.empty()) {
        const std::size_t semi = text.find(';');
        const std::string_view piece = text.substr(0, semi);
        text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        if (!f(Trim(piece.substr(0, eq)), Trim(piece.substr(eq + 1)), piece)) return;
    }
}

}  // namespace vld::macros::detail

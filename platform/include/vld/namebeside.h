#pragma once
// The name of a file made beside another one while that one is replaced: "<prefix><name><suffix>".
// A folder entry holds at most NAME_MAX bytes, so where the whole would not fit, the name is cut
// (never inside a UTF-8 character) and a hash of all of it keeps two long names that begin alike
// apart: a file whose name is as long as a folder allows can still be replaced.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vld {

inline constexpr std::size_t kLongestName = NAME_MAX;

inline std::string NameBeside(std::string_view name, std::string_view prefix, std::string_view suffix) {
    std::string out(prefix);
    if (prefix.size() + name.size() + suffix.size() <= kLongestName) {
        out += name;
        out += suffix;
        return out;
    }
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char mark[12];
    std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(hash));
    const std::size_t fixed = prefix.size() + std::string_view(mark).size() + suffix.size();
    std::size_t keep = fixed < kLongestName ? kLongestName - fixed : 0;
    if (keep > name.size()) keep = name.size();
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    out += name.substr(0, keep);
    out += mark;
    out += suffix;
    return out;
}

}  // namespace vld

#pragma once
// Names are compared without regard to case the way the C locale does it: only 'A' to 'Z'.
#include <cstdint>
#include <string>
#include <string_view>

namespace ktco {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Eight bytes at once: 'A'..'Z' become 'a'..'z', every other byte (those above 0x7F too) stays.
inline uint64_t AsciiLower8(uint64_t w) {
    const uint64_t seven = w & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t aboveZ = seven + 0x2525252525252525ull;  // high bit set where the byte > 'Z'
    const uint64_t fromA = seven + 0x3F3F3F3F3F3F3F3Full;   // high bit set where the byte >= 'A'
    const uint64_t upper = ~w & (fromA ^ aboveZ) & 0x8080808080808080ull;
    return w | (upper >> 2);
}

}  // namespace ktco

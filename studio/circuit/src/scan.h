#pragma once
// Number scanning in the "C" locale, whatever locale the program runs in.
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace vld::circuit {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal number at s[i] (no leading blanks skipped, no sign): its value, i past it.
// Values beyond the double range read as infinity, values below it as 0.
inline bool ScanUnsignedDouble(std::string_view s, std::size_t& i, double& out) {
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    double v = 0;
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ptr == first)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        std::string_view num(first, static_cast<std::size_t>(r.ptr - first));
        auto e = num.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    i = static_cast<std::size_t>(r.ptr - s.data());
    out = v;
    return true;
}

// As scanf's "%f": blanks skipped, an optional sign, a decimal number. The value is kept to
// the float range (beyond it: infinity).
inline bool ScanFloat(std::string_view s, std::size_t& i, float& out) {
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    std::size_t j = i;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
        negative = s[j] == '-';
        ++j;
    }
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
        return false;
    double v = 0;
    if (!ScanUnsignedDouble(s, j, v))
        return false;
    if (negative)
        v = -v;
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(v))
        out = std::numeric_limits<float>::quiet_NaN();
    else if (v > kMax)
        out = std::numeric_limits<float>::infinity();
    else if (v < -kMax)
        out = -std::numeric_limits<float>::infinity();
    else
        out = static_cast<float>(v);
    i = j;
    return true;
}

// As scanf's "%d": blanks skipped, an optional sign, decimal digits; kept to the int range.
inline bool ScanInt(std::string_view s, std::size_t& i, int& out) {
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    std::size_t j = i;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
        negative = s[j] == '-';
        ++j;
    }
    if (j >= s.size() || !IsDigit(s[j]))
        return false;
    long long v = 0;
    for (; j < s.size() && IsDigit(s[j]); ++j)
        if (v <= std::numeric_limits<int>::max())
            v = v * 10 + (s[j] - '0');
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) v = std::numeric_limits<int>::min();
    out = static_cast<int>(v);
    i = j;
    return true;
}

// The next blank-separated word from s[i]; empty at the end.
inline std::string_view NextWord(std::string_view s, std::size_t& i) {
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    std::size_t start = i;
    while (i < s.size() && !IsSpace(s[i]))
        ++i;
    return s.substr(start, i - start);
}

}  // namespace vld::circuit

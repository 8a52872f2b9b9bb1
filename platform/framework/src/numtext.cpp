/*
 * Converts numbers to text and back without regard to the locale. FormatShortest relies on both
 * directions: it formats with FormatG and reads the text back with LeadingDouble until the value
 * survives. LeadingDouble and LeadingInt take a number at the start and ignore what follows, while
 * WholeNumber wants the entire text to be one.
 */
#include "vld/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vld::text {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string ShownG(double value, int precision) {
    if (precision < 1) precision = 1;
    // Forty digits with sign, point, leading zeros and exponent still fit the 64 bytes of buf, so
    // the result needs no error check.
    if (precision > 40) precision = 40;
    char buf[64];
    // to_chars ignores the locale, which printf would not.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

std::string FormatG(double value, int precision) {
    std::string out = ShownG(value, precision);
    const std::size_t e = out.find('e');
    if (e != std::string::npos && e + 2 < out.size()) {
        // "e+20" -> "e+020": the sign stays, the digits are widened to three.
        const std::size_t digits = out.size() - (e + 2);
        if (digits < 3) out.insert(e + 2, 3 - digits, '0');
    }
    return out;
}

namespace {
// Raises the precision until the text reads back as the same T; 0.1 with fewest 1 stops at once
// with "0.1". The cast matters for float, whose text is read as a double. NaN never equals itself,
// so it runs through to the last precision and still yields its text.
template <class T>
std::string Shortest(T value, int fewest) {
    std::string text;
    for (int digits = std::clamp(fewest, 1, std::numeric_limits<T>::max_digits10);
         digits <= std::numeric_limits<T>::max_digits10; ++digits) {
        text = FormatG(value, digits);
        if (static_cast<T>(LeadingDouble(text)) == value) break;
    }
    return text;
}
}  // namespace

std::string FormatShortest(double value, int fewest) { return Shortest(value, fewest); }
std::string FormatShortest(float value, int fewest) { return Shortest(value, fewest); }

double LeadingDouble(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // The sign is taken off here because from_chars accepts a minus but no plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A sign before the number's own sign is no number ("+-1", "--1").
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
    double v = 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as strtod does; the exponent's sign tells.
        const std::string_view digits(first, static_cast<std::size_t>(r.ptr - first));
        const std::size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -v : v;
}

// White space is allowed at both ends. NaN is refused, while a number out of range still gives
// zero or infinity as in LeadingDouble.
std::optional<double> WholeNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t end = text.size();
    while (end > i && isSpace(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < end && (text[i] == '+' || text[i] == '-')) return std::nullopt;
    double v = 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + end;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    // "12 kg" stops after the 2, short of last, and is refused. Blank text needs the second test,
    // since an empty range leaves ptr equal to last.
    if (r.ptr != last || i == end) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        const std::string_view digits(first, static_cast<std::size_t>(r.ptr - first));
        const std::size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || std::isnan(v)) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

int LeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Held at 2147483648, one past the largest int, so a long row of digits cannot overflow v.
        // The limits below then give 2147483647, or -2147483648 after a minus.
        if (v > 0x80000000LL) v = 0x80000000LL;  // saturates below
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace vld::text

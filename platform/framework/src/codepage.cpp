/*
 * Converts text between Windows-1252, UTF-8 and UTF-16. toUnicode and fromUnicode are the two
 * directions of one mapping, and the conversions here all go through one of them or both.
 * Utf8ToCp1252 puts the replacement in place of malformed bytes, while the two Name functions take
 * bytes that are not valid UTF-8 to be Windows-1252 already, so they accept names in either
 * encoding or a mixture. No state is kept between calls.
 */
#include "vld/codepage.h"

#include <array>
#include <cstdint>

namespace vld::text {
namespace {

// 0x80..0x9F of Windows-1252. The five undefined bytes keep their C1 code points, so every
// byte survives a round trip.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t toUnicode(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
    return b;
}

// Returns the Windows-1252 byte for c, or -1 if there is none. U+20AC is entry 0 of kHigh and
// gives 0x80, while U+0080 itself gives -1 because that slot belongs to the euro sign.
int fromUnicode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (unsigned i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

// Writes at most three bytes, which is enough because callers pass only toUnicode results, the
// highest being U+2122. For example U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char b : in) appendUtf8(out, toUnicode(b));
    return out;
}

std::string Utf8ToCp1252(std::string_view in, char replacement) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input fails here, and the loop below then reads
        // nothing past the end.
        bool ok = i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(in[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += replacement;
            // Only the lead byte is skipped, so the bytes after it are looked at afresh: E2 41
            // gives the replacement and then 'A'.
            ++i;
            continue;
        }
        const int m = fromUnicode(c);
        // A whole sequence outside the code page costs one replacement, not one per byte.
        out += m < 0 ? replacement : static_cast<char>(m);
        i += len;
    }
    return out;
}

// Tests by round trip: a character that was replaced, or a malformed byte, comes back as different
// text and makes the comparison fail.
bool Cp1252Holds(std::string_view utf8) { return Cp1252ToUtf8(Utf8ToCp1252(utf8)) == utf8; }

std::u16string Cp1252ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    // One byte gives exactly one UTF-16 unit, since no value in kHigh needs a surrogate pair.
    for (unsigned char b : in) out += static_cast<char16_t>(toUnicode(b));
    return out;
}

std::string Utf16ToCp1252(std::u16string_view in, char replacement) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            ++i;  // a pair stands for one character outside the code page
            out += replacement;
            continue;
        }
        // An unpaired surrogate also arrives here, finds no match and becomes one replacement.
        const int m = fromUnicode(c);
        out += m < 0 ? replacement : static_cast<char>(m);
    }
    return out;
}

// Decodes the first character of text and returns its length in bytes, or 0 if text is empty or
// does not start with well-formed UTF-8. code is set only when the result is not 0.
std::size_t Utf8Sequence(std::string_view text, char32_t& code) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // Leads C0 and C1 could only begin overlong forms, so they keep length 0. The narrowed second
    // byte shuts out the remaining bad values: overlong forms after E0 and F0, surrogates after
    // ED, and code points above U+10FFFF after F4.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
    // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    code = value;
    return length;
}

// Valid UTF-8 sequences are copied unchanged and any other byte is converted from Windows-1252. A
// lone E9 becomes C3 A9, and C3 A9 stays as it is.
std::string NameToUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        char32_t code = 0;
        std::size_t length = Utf8Sequence(name, code);
        if (length == 0) {
            appendUtf8(out, toUnicode(static_cast<unsigned char>(name.front())));
            // The byte was consumed on its own, and a length of 0 would keep the loop from ending.
            length = 1;
        } else {
            out.append(name.substr(0, length));
        }
        name.remove_prefix(length);
    }
    return out;
}

std::string NameToCp1252(std::string_view name, char replacement) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(name, code);
        if (length == 0) {
            // Not UTF-8, so the byte is taken as Windows-1252 and kept, where Utf8ToCp1252 would
            // replace it.
            out += name.front();
            name.remove_prefix(1);
            continue;
        }
        const int byte = fromUnicode(code);
        out += byte < 0 ? replacement : static_cast<char>(byte);
        name.remove_prefix(length);
    }
    return out;
}

}  // namespace vld::text

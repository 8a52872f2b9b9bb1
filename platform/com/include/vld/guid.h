/*
 * Holds the 16-byte identifier, compares it member by member, and converts from the braced text.
 * Parsing checks the fixed layout first and then reads each hex group at a known position. The
 * compile-time and run-time paths share that one parser, so a literal and a text read later follow
 * the same rules.
 */
#pragma once
// GUIDs: interface and class identifiers in their registry text form
// "{8407B2B1-4B5E-11D3-AF1B-006008AFE059}".
#include <optional>
#include <string>
#include <string_view>

#include "vld/export.h"
#include "vld/wintypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    constexpr bool operator==(const GUID& o) const {
        if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (Data4[i] != o.Data4[i]) return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }

namespace vld::com {

namespace detail {
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace detail

// Parses the braced text form (case-insensitive hex); nothing for any other text.
constexpr std::optional<GUID> ParseGuid(std::string_view s) {
    // The length is tested first, so the fixed indexes after it stay in range: 32 digits, 4 dashes
    // and 2 braces make 38.
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-')
        return std::nullopt;
    // A bad digit clears ok and counts as 0; nothing sets ok again, so one test after all the
    // groups is enough.
    auto hex = [&](std::size_t at, std::size_t n, bool& ok) {
        unsigned long long v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int d = detail::hexDigit(s[at + i]);
            if (d < 0) ok = false;
            v = (v << 4) | static_cast<unsigned>(d < 0 ? 0 : d);
        }
        return v;
    };
    bool ok = true;
    GUID g{};
    g.Data1 = static_cast<DWORD>(hex(1, 8, ok));
    g.Data2 = static_cast<WORD>(hex(10, 4, ok));
    g.Data3 = static_cast<WORD>(hex(15, 4, ok));
    g.Data4[0] = static_cast<BYTE>(hex(20, 2, ok));
    g.Data4[1] = static_cast<BYTE>(hex(22, 2, ok));
    // Starts at 25 to step over the dash at 24; the last byte is read from 35 and 36.
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(hex(25 + 2 * static_cast<std::size_t>(i), 2, ok));
    if (!ok) return std::nullopt;
    return g;
}

// For identifiers written in the code: a malformed literal does not compile.
consteval GUID MakeGuid(std::string_view s) {
    const auto g = ParseGuid(s);
    // A throw cannot be part of a constant evaluation, so reaching it stops the build.
    if (!g) throw "malformed GUID literal";
    return *g;
}

// Upper-case braced text form.
VLD_EXPORT std::string GuidToString(REFGUID g);

}  // namespace vld::com

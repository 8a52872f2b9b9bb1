#pragma once
// The framework's integer exchange, shared by the property pages and the measure dialogs.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "vld/cstring.h"

namespace vld::diagram::fields {

// Optional blanks and sign, digits, blanks; nothing else, and within int.
inline bool ParseInt(const CString& text, int& out) {
    const char* s = text.GetString();
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    out = static_cast<int>(v);
    return true;
}

inline CString IntText(int v) {
    CString s;
    s.Format("%d", v);
    return s;
}

}  // namespace vld::diagram::fields

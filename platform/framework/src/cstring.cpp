/*
 * Implements CString on top of a std::string, s_, working in bytes. Positions and counts passed to
 * the cutting and editing methods are clamped into range, while GetAt and SetAt refuse a bad index
 * and the searches return -1. Case and white space are judged by ASCII rules alone, so bytes from
 * 0x80 up are left untouched. Format and AppendFormat share vformat, which prints under the C
 * locale. GetBuffer hands out the storage for direct writing and is to be followed by
 * ReleaseBuffer, which sets the length again.
 */
#include "vld/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <locale.h>

#include "vld/fwexcept.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Turns a signed position or count into one within 0..size, so that the substr, insert and erase
// calls that use it cannot throw out_of_range.
std::size_t clampIndex(int i, std::size_t size) {
    if (i < 0) return 0;
    return std::min(static_cast<std::size_t>(i), size);
}

// The texts formatted are the system's own (file contents, formulas, messages read back), so
// numbers take the C locale's '.' whatever locale the process was given.
class CLocaleScope {
public:
    // uselocale changes the calling thread only, so other threads keep their locale. If the C
    // locale could not be created, m_old stays null and neither constructor nor destructor
    // switches anything.
    CLocaleScope() : m_old(c() ? ::uselocale(c()) : nullptr) {}
    ~CLocaleScope() {
        if (m_old) ::uselocale(m_old);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t c() {
        // Created once on first use and kept for the life of the process, so formatting does not
        // pay for it each time.
        static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }
    locale_t m_old;
};

// Appends the formatted text to out in two passes: the first measures, the second writes. An error
// or an empty result leaves out as it was.
void vformat(std::string& out, const char* fmt, va_list ap) {
    const CLocaleScope cLocale;
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and ap stays fresh for the
    // second pass.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return;
    const std::size_t old = out.size();
    // The extra byte takes the terminating NUL that vsnprintf writes, and the last resize drops
    // it. Appending 2 characters to "abc" goes from 3 to 6 and back to 5.
    out.resize(old + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + old, static_cast<std::size_t>(n) + 1, fmt, ap);
    out.resize(old + static_cast<std::size_t>(n));
}

}  // namespace

char CString::GetAt(int i) const {
    // An index equal to the length is refused too, so the terminator cannot be read through here.
    if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
    return s_[static_cast<std::size_t>(i)];
}

void CString::SetAt(int i, char ch) {
    if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
    s_[static_cast<std::size_t>(i)] = ch;
}

int CString::Compare(const char* s) const {
    const int r = s_.compare(s ? s : "");
    // The library promises only a sign, so the result is brought down to -1, 0 or 1. Null compares
    // as an empty string.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const {
    const char* a = s_.c_str();
    const char* b = s ? s : "";
    for (;; ++a, ++b) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII. The walk ends at the first
        // NUL, unlike Compare, which takes in the whole of s_.
        const auto ca = static_cast<unsigned char>(lower(*a));
        const auto cb = static_cast<unsigned char>(lower(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

CString CString::Left(int n) const { return CString(s_.substr(0, clampIndex(n, s_.size()))); }

CString CString::Right(int n) const {
    const std::size_t k = clampIndex(n, s_.size());
    return CString(s_.substr(s_.size() - k));
}

CString CString::Mid(int first) const { return CString(s_.substr(clampIndex(first, s_.size()))); }

CString CString::Mid(int first, int count) const {
    const std::size_t f = clampIndex(first, s_.size());
    // The count is clamped to what remains after first: Mid(3, 10) on "hello" has 2 characters
    // left and gives "lo".
    return CString(s_.substr(f, clampIndex(count, s_.size() - f)));
}

int CString::Find(char ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    const auto p = s_.find(ch, static_cast<std::size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
    // Unlike the search for a character, start may equal the length, where an empty sub is still
    // found: Find("", 3) on "abc" gives 3.
    if (!sub || start < 0 || start > GetLength()) return -1;
    const auto p = s_.find(sub, static_cast<std::size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
    const auto p = s_.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
    if (!set) return -1;
    const auto p = s_.find_first_of(set);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Replace(char from, char to) {
    int n = 0;
    for (char& c : s_)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

int CString::Replace(const char* from, const char* to) {
    // An empty pattern would match at every position without moving pos on, so it counts as
    // nothing to replace.
    if (!from || !*from) return 0;
    const std::string f(from), t(to ? to : "");
    int n = 0;
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const auto p = s_.find(f, pos);
        if (p == std::string::npos) break;
        out.append(s_, pos, p - pos);
        out += t;
        // The search goes on behind the match in the old text, so inserted text is not searched
        // again: replacing "aa" with "a" in "aaa" gives "aa" and a count of 1.
        pos = p + f.size();
        ++n;
    }
    if (n) {
        out.append(s_, pos, std::string::npos);
        s_ = std::move(out);
    }
    return n;
}

int CString::Remove(char ch) {
    const auto before = s_.size();
    // std::remove only moves the kept characters forward; erase cuts off the leftover tail, and
    // the change in size is the count returned.
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char ch) {
    s_.insert(clampIndex(index, s_.size()), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    if (s) s_.insert(clampIndex(index, s_.size()), s);
    return GetLength();
}

int CString::Delete(int index, int count) {
    const std::size_t i = clampIndex(index, s_.size());
    // Delete(3, 10) on "hello" removes the last 2 characters, and a negative count removes none.
    s_.erase(i, clampIndex(count, s_.size() - i));
    return GetLength();
}

CString& CString::MakeUpper() {
    for (char& c : s_) c = upper(c);
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : s_) c = lower(c);
    return *this;
}

CString& CString::Trim() { return TrimLeft().TrimRight(); }

CString& CString::TrimLeft() {
    std::size_t i = 0;
    while (i < s_.size() && isSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    while (!s_.empty() && isSpace(s_.back())) s_.pop_back();
    return *this;
}

CString& CString::Trim(char ch) { return TrimLeft(ch).TrimRight(ch); }

CString& CString::TrimLeft(char ch) {
    std::size_t i = 0;
    while (i < s_.size() && s_[i] == ch) ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight(char ch) {
    while (!s_.empty() && s_.back() == ch) s_.pop_back();
    return *this;
}

void CString::Format(const char* fmt, ...) {
    // A null fmt therefore leaves the string empty, whereas AppendFormat keeps the text it had.
    s_.clear();
    if (!fmt) return;
    va_list ap;
    va_start(ap, fmt);
    vformat(s_, fmt, ap);
    va_end(ap);
}

void CString::AppendFormat(const char* fmt, ...) {
    if (!fmt) return;
    va_list ap;
    va_start(ap, fmt);
    vformat(s_, fmt, ap);
    va_end(ap);
}

char* CString::GetBuffer(int minLength) {
    // This raises the length itself, filling with NULs, so GetLength reports the larger size until
    // ReleaseBuffer is called. The string is never shortened here.
    if (minLength > GetLength()) s_.resize(static_cast<std::size_t>(minLength));
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        // A negative length means the text ends at its first NUL: after GetBuffer(10) and writing
        // "abc" with its terminator, the length becomes 3.
        s_.resize(std::strlen(s_.c_str()));
    } else {
        // Capped at the present size, so a length that is too large cannot extend the string.
        s_.resize(std::min(static_cast<std::size_t>(newLength), s_.size()));
    }
}

/*
 * Wraps one std::string of raw bytes and gives it int lengths and indexes, with null pointers
 * taken as empty text in the constructors, assignment and operators defined here. Text enters
 * through the implicit constructors, is edited in place or copied out by value, and leaves as a C
 * pointer through GetString or the implicit conversion. Direct writing goes in a pair: GetBuffer
 * first, then ReleaseBuffer to settle the length.
 */
#pragma once
// The framework's 8-bit string: Windows-1252 bytes, as stored in the circuit and macro files.
#include <string>
#include <string_view>

#include "vld/export.h"
#include "vld/wintypes.h"

class VLD_EXPORT CString {
public:
    // Not constexpr: some compilers fail evaluating arrays of strings as constants.
    CString() noexcept {}
    CString(const char* s) : s_(s ? s : "") {}
    // Copies exactly n bytes, zero bytes included, so s must have n readable ones: five bytes
    // "ab\0cd" give length 5. Zero or negative n gives an empty string.
    CString(const char* s, int n) : s_(s ? std::string(s, n > 0 ? static_cast<std::size_t>(n) : 0) : std::string()) {}
    CString(char ch, int repeat = 1) : s_(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, ch) {}
    CString(std::string s) : s_(std::move(s)) {}
    CString(std::string_view s) : s_(s) {}

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    const char* GetString() const { return s_.c_str(); }
    // The pointer belongs to this string and goes stale once the string is changed or destroyed.
    operator const char*() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    // Index outside the string: the framework's invalid-argument exception.
    char GetAt(int i) const;
    // Returns a copy of the byte, so writing goes through SetAt.
    char operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char ch);

    CString& operator=(const char* s) { s_ = s ? s : ""; return *this; }
    CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
    CString& operator+=(const char* s) { if (s) s_ += s; return *this; }
    CString& operator+=(char ch) { s_ += ch; return *this; }

    int Compare(const char* s) const;        // byte-wise, <0, 0, >0
    int CompareNoCase(const char* s) const;  // ASCII letters fold

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);

    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char ch);
    CString& TrimLeft(char ch);
    CString& TrimRight(char ch);

    // The attribute counts the hidden this as argument 1, which makes fmt 2 and the first value 3.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Direct writing: a buffer of at least minLength characters; ReleaseBuffer(-1) takes the
    // length up to the first zero byte.
    char* GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    // An exact match for const char* is needed: CString converts both to and from it, so the
    // comparison would otherwise be ambiguous. Here b ends at its first zero byte, so a string
    // holding "a\0b" differs from "a".
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    // Bytes compare as unsigned values, so 0xE9 sorts after 'z'.
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }

private:
    std::string s_;
};

/*
 * Gives a property set its typed GetValue and SetValue overloads, with one shared check of the
 * sub-value's kind in front of them. The macro expands to member definitions, so the class S must
 * declare all ten, and the expansion belongs in one source file. Each overload names the kind it
 * serves, and those for int, DWORD and text reach the set's own getter or setter only after the
 * check has returned TRUE.
 */
#pragma once
// The typed container operations of the property sets, by sub-value number k: FALSE for a k
// outside the set; the conversion exception for a k whose value is of another type.
#include "vld/diagram/propsets.h"

namespace vld::diagram::detail {

// Serves reading and writing alike and moves no value itself; it only decides whether the overload
// may go on. If subKindOf gives Int for k, the int overloads pass Int and get TRUE, while the
// CString overload passes Text and ends in the exception. The long overloads pass Other, so an Int
// value is not widened to long but refused in the same way. S must let this free function call
// subKindOf on a const set.
template <class S>
BOOL typedGet(const S& s, int k, ODSubKind wanted) {
    const ODSubKind kind = s.subKindOf(k);
    // Tested before the type, so an unknown k gives FALSE through whichever overload it came, and
    // the exception is kept for sub-values that do exist.
    if (kind == ODSubKind::None) return FALSE;
    // Thrown before the overload touches its argument or the set: after a mismatch the caller's
    // out variable and the stored value are as they were.
    if (kind != wanted) ODThrowPropertyConversionException();
    return TRUE;
}

// Declares the ten typed operations of set S over its subKindOf, getInt/setInt,
// getDWord/setDWord and getText/setText.
#define OD_SET_TYPED_OPERATIONS(S)                                                                        \
    BOOL S::GetValue(int k, float&) { return vld::diagram::detail::typedGet(*this, k, ODSubKind::Other); } \
    BOOL S::GetValue(int k, long&) { return vld::diagram::detail::typedGet(*this, k, ODSubKind::Other); }  \
    BOOL S::SetValue(int k, float) { return vld::diagram::detail::typedGet(*this, k, ODSubKind::Other); }  \
    BOOL S::SetValue(int k, long) { return vld::diagram::detail::typedGet(*this, k, ODSubKind::Other); }   \
    BOOL S::GetValue(int k, int& out) {                                                                    \
        if (!vld::diagram::detail::typedGet(*this, k, ODSubKind::Int)) return FALSE;                       \
        out = getInt(k);                                                                                   \
        return TRUE;                                                                                       \
    }                                                                                                      \
    BOOL S::SetValue(int k, int v) {                                                                       \
        if (!vld::diagram::detail::typedGet(*this, k, ODSubKind::Int)) return FALSE;                       \
        setInt(k, v);                                                                                      \
        return TRUE;                                                                                       \
    }                                                                                                      \
    BOOL S::GetValue(int k, DWORD& out) {                                                                  \
        if (!vld::diagram::detail::typedGet(*this, k, ODSubKind::DWord)) return FALSE;                     \
        out = getDWord(k);                                                                                 \
        return TRUE;                                                                                       \
    }                                                                                                      \
    BOOL S::SetValue(int k, DWORD v) {                                                                     \
        if (!vld::diagram::detail::typedGet(*this, k, ODSubKind::DWord)) return FALSE;                     \
        setDWord(k, v);                                                                                    \
        return TRUE;                                                                                       \
    }                                                                                                      \
    BOOL S::GetValue(int k, CString& out) {                                                                \
        if (!vld::diagram::detail::typedGet(*this, k, ODSubKind::Text)) return FALSE;                      \
        out = getText(k);                                                                                  \
        return TRUE;                                                                                       \
    }                                                                                                      \
    BOOL S::SetValue(int k, LPCTSTR v) {                                                                   \
        if (!vld::diagram::detail::typedGet(*this, k, ODSubKind::Text)) return FALSE;                      \
        setText(k, v);                                                                                     \
        return TRUE;                                                                                       \
    }

}  // namespace vld::diagram::detail

/*
 * Implements length-prefixed strings on malloc and a tagged value that owns its string. A
 * conversion runs in two steps: decode reduces the source to one of a few kinds, then one
 * converter per target family builds a fresh result. Text sources go through parseNumber and
 * re-enter the same converter as a number. Results are built aside and replace the destination
 * after success, which is what lets source and destination be the same object.
 */
#include "vld/variant.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "vld/codepage.h"
#include "vld/fwexcept.h"

// ---- BSTR -------------------------------------------------------------------------------
// Layout: DWORD byte length, the characters, a zero character. The BSTR points at the
// first character.

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // Keeps the byte count within the DWORD prefix, with 8 bytes to spare for prefix and
    // terminator; a longer request answers null.
    if (length > (std::numeric_limits<DWORD>::max() - 8) / sizeof(OLECHAR)) return nullptr;
    // For 3 characters this is 4 + (3 + 1) * 2 = 12 bytes, while the stored length is 6, because
    // the terminator is not counted.
    const std::size_t bytes = sizeof(DWORD) + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<BYTE*>(std::malloc(bytes));
    if (!block) return nullptr;
    const DWORD byteLength = length * static_cast<DWORD>(sizeof(OLECHAR));
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(DWORD));
    if (text) std::memcpy(chars, text, length * sizeof(OLECHAR));
    else std::memset(chars, 0, length * sizeof(OLECHAR));
    // The terminator serves readers that expect zero-ended text; the prefix remains the true
    // length, since the text itself may contain zeros.
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    // The length is found by searching for the first zero, so text with embedded zeros has to go
    // through SysAllocStringLen.
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR bstr) {
    // The allocation begins at the prefix, 4 bytes before the characters. The pointer must
    // therefore come from the allocators above; one from plain malloc or into the middle of a text
    // would free a wrong address.
    if (bstr) std::free(reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    DWORD n;
    // Reads the prefix in front of the characters, so the cost does not depend on the length and
    // embedded zeros are counted.
    std::memcpy(&n, reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD), sizeof n);
    return n;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

namespace vld::com {

BSTR BstrFromAnsi(std::string_view text) {
    const std::u16string w = vld::text::Cp1252ToUtf16(text);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

std::string AnsiFromBstr(BSTR bstr) {
    // The null case pairs an empty literal with length 0, so the view is not built on a null
    // pointer.
    return vld::text::Utf16ToCp1252(std::u16string_view(bstr ? bstr : u"", SysStringLen(bstr)));
}

}  // namespace vld::com

// ---- VARIANT ----------------------------------------------------------------------------

void VariantInit(VARIANT* v) {
    if (!v) return;
    // Overwrites without freeing, so a variant that still owns a string must go through
    // VariantClear instead.
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // VT_BSTR is the one type here that owns memory. The reset that follows drops the pointer, so
    // clearing twice does not free it twice.
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    // Without this, a self-copy would do a needless allocation and swap.
    if (dest == src) return S_OK;
    // The bitwise copy shares the source's string pointer until it is replaced below; a null
    // string stays null.
    VARIANT tmp = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!tmp.bstrVal) return E_OUTOFMEMORY;
    }
    // The old value is released after the allocation has succeeded, so running out of memory
    // leaves dest unchanged.
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

// Conversions of VariantChangeType (no flags, English texts):
//
// from \ to      | I1 I2 I4 INT I8 UI1 UI2 UI4 UINT UI8 | R4 R8        | BOOL             | BSTR
// ---------------+---------------------------------------+--------------+------------------+-------------------
// EMPTY          | 0                                     | 0            | FALSE            | ""
// NULL           | type mismatch                         | mismatch     | mismatch         | mismatch
// signed ints,   | the value; overflow outside the       | the value    | non-zero: TRUE   | decimal "%lld"
//   unsigned ints|   target's range                      | (R4 overflow |                  |
//                |                                       |  beyond range)|                 |
// R4, R8         | rounded half to even; overflow        | the value    | non-zero: TRUE   | "%.7G" / "%.15G"
//                |   outside the range or NaN            |              |                  |
// BOOL           | TRUE = -1 (all bits set for unsigned) | -1.0 / 0.0   | the value        | "-1" / "0"
// BSTR           | number text (below), then as R8       | number text  | "True"/"False"   | copy
//                |   (exact for whole numbers)           |              | any case, else   |
//                |                                       |              | number non-zero  |
// ERROR          | mismatch (an ERROR converts only to ERROR)
//
// Number text: optional blanks, optional sign, digits with an optional decimal point (at
// least one digit), optional exponent (e or E, optional sign, digits), optional blanks.
// Anything else is a type mismatch. Other source or target types: bad variant type.

namespace {

// A source value without its exact width: kind tells which one member is meaningful, and the
// others keep their defaults. Signed and unsigned are kept apart because neither 64-bit type can
// hold the whole range of the other.
struct Value {
    enum Kind { Empty, Null, Signed, Unsigned, Real, Bool, Text, Error } kind = Empty;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double r = 0;
    bool b = false;
    std::u16string text;
};

struct IntRange {
    bool isSigned;
    int bits;
};

// Also serves as the test for an integer target: an empty answer sends VariantChangeType on to the
// other families.
std::optional<IntRange> intRange(VARTYPE vt) {
    switch (vt) {
        case VT_I1: return IntRange{true, 8};
        case VT_I2: return IntRange{true, 16};
        case VT_I4:
        case VT_INT: return IntRange{true, 32};
        case VT_I8: return IntRange{true, 64};
        case VT_UI1: return IntRange{false, 8};
        case VT_UI2: return IntRange{false, 16};
        case VT_UI4:
        case VT_UINT: return IntRange{false, 32};
        case VT_UI8: return IntRange{false, 64};
        default: return std::nullopt;
    }
}

// Empty for a type outside the list, which the caller reports as a bad variant type. Text is
// copied, so the result does not depend on the source staying alive.
std::optional<Value> decode(const VARIANT& v) {
    Value x;
    switch (v.vt) {
        case VT_EMPTY: x.kind = Value::Empty; break;
        case VT_NULL: x.kind = Value::Null; break;
        // Whether plain char is signed depends on the platform; the cast makes the byte 0xFF read
        // as -1 everywhere.
        case VT_I1: x.kind = Value::Signed; x.i = static_cast<signed char>(v.cVal); break;
        case VT_I2: x.kind = Value::Signed; x.i = v.iVal; break;
        case VT_I4: x.kind = Value::Signed; x.i = v.lVal; break;
        case VT_INT: x.kind = Value::Signed; x.i = v.intVal; break;
        case VT_I8: x.kind = Value::Signed; x.i = v.llVal; break;
        case VT_UI1: x.kind = Value::Unsigned; x.u = v.bVal; break;
        case VT_UI2: x.kind = Value::Unsigned; x.u = v.uiVal; break;
        case VT_UI4: x.kind = Value::Unsigned; x.u = v.ulVal; break;
        case VT_UINT: x.kind = Value::Unsigned; x.u = v.uintVal; break;
        case VT_UI8: x.kind = Value::Unsigned; x.u = v.ullVal; break;
        case VT_R4: x.kind = Value::Real; x.r = v.fltVal; break;
        case VT_R8: x.kind = Value::Real; x.r = v.dblVal; break;
        case VT_BOOL: x.kind = Value::Bool; x.b = v.boolVal != 0; break;
        // The error code is not kept, because the converters refuse this kind and ERROR to ERROR
        // is a plain copy.
        case VT_ERROR: x.kind = Value::Error; break;
        case VT_BSTR:
            x.kind = Value::Text;
            x.text.assign(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
            break;
        default: return std::nullopt;
    }
    return x;
}

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

// A number text: whole numbers exactly (Signed/Unsigned), others as Real.
std::optional<Value> parseNumber(const std::u16string& t) {
    // i and n close in on the text from both ends to drop blanks; afterwards i is the read
    // position and n the fixed end.
    std::size_t i = 0, n = t.size();
    while (i < n && blank(t[i])) ++i;
    while (n > i && blank(t[n - 1])) --n;
    std::string ascii;
    bool negative = false, digits = false, whole = true;
    // The sign is held apart from the digits, so the whole-number branch can work on the magnitude
    // alone.
    if (i < n && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    std::string mantissa;
    while (i < n && t[i] >= u'0' && t[i] <= u'9') {
        mantissa += static_cast<char>(t[i++]);
        digits = true;
    }
    std::string rest;
    if (i < n && t[i] == u'.') {
        // A point makes the number Real even with nothing after it, so "5." is parsed as a double.
        whole = false;
        rest += '.';
        ++i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') {
            rest += static_cast<char>(t[i++]);
            digits = true;
        }
    }
    // Digits on either side of the point count, so "5." and ".5" pass, while an empty text, "-"
    // and "." do not.
    if (!digits) return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        whole = false;
        rest += 'e';
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) rest += static_cast<char>(t[i++]);
        bool expDigits = false;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') {
            rest += static_cast<char>(t[i++]);
            expDigits = true;
        }
        if (!expDigits) return std::nullopt;
    }
    // Anything left over refuses the whole text: "12abc" stops at 'a' and "1 2" at the inner
    // blank.
    if (i != n) return std::nullopt;

    Value x;
    // Nineteen digits reach at most 9999999999999999999, below the unsigned 64-bit maximum of
    // 18446744073709551615, so strtoull cannot overflow here. Longer digit strings are handled as
    // Real.
    if (whole && mantissa.size() <= 19) {
        const unsigned long long m = std::strtoull(mantissa.c_str(), nullptr, 10);
        if (!negative) {
            x.kind = Value::Unsigned;
            x.u = m;
            return x;
        }
        // A negative magnitude may be as large as 2^63. That one value does not fit a positive
        // int64, so it is mapped straight to the minimum instead of being negated; larger
        // magnitudes go on to Real.
        if (m <= 0x8000000000000000ull) {
            x.kind = Value::Signed;
            x.i = m == 0x8000000000000000ull ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(m);
            return x;
        }
    }
    x.kind = Value::Real;
    // Puts the parts together again with a 0 where the integer digits are missing: "-.5e3" becomes
    // "-0.5e3", which gives -500.
    x.r = std::strtod((std::string(negative ? "-" : "") + (mantissa.empty() ? "0" : mantissa) + rest).c_str(),
                      nullptr);
    return x;
}

// Widens byte by byte, which is right for the ASCII that the number formats produce but not for
// Windows-1252 text.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The word must be passed in lower case, since only the text is folded. Blanks around the text are
// ignored, as for numbers.
bool equalsNoCase(const std::u16string& t, const char* word) {
    std::size_t i = 0, n = t.size();
    while (i < n && blank(t[i])) ++i;
    while (n > i && blank(t[n - 1])) --n;
    const std::size_t len = std::strlen(word);
    if (n - i != len) return false;
    for (std::size_t k = 0; k < len; ++k) {
        char16_t c = t[i + k];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != static_cast<char16_t>(word[k])) return false;
    }
    return true;
}

// Fills si or ui according to the target's signedness, checks the range, then writes the member
// that belongs to vt. A failure returns before out is touched.
HRESULT toInteger(const Value& x, IntRange range, VARTYPE vt, VARIANT& out) {
    std::int64_t si = 0;   // result for signed targets
    std::uint64_t ui = 0;  // result for unsigned targets
    // The bounds follow from the width: 8 bits give 255, 127 and -128. The 64-bit unsigned maximum
    // is written out, and long double is used because a double's 53-bit mantissa cannot hold the
    // 64-bit maxima.
    const long double maxU = range.bits == 64 ? 18446744073709551615.0L : std::ldexp(1.0L, range.bits) - 1;
    const long double maxS = std::ldexp(1.0L, range.bits - 1) - 1;
    const long double minS = -std::ldexp(1.0L, range.bits - 1);
    auto fromReal = [&](long double r) -> HRESULT {
        // NaN compares false against both bounds, so it would pass the range checks and reach an
        // undefined cast.
        if (std::isnan(r)) return DISP_E_OVERFLOW;
        // Rounding comes before the range check. For VT_UI1, 254.5 becomes 254 and fits, 255.5
        // becomes 256 and overflows, and -0.5 becomes zero and is accepted.
        r = std::nearbyint(r);  // the default rounding mode rounds halves to even
        if (range.isSigned) {
            if (r < minS || r > maxS) return DISP_E_OVERFLOW;
            si = static_cast<std::int64_t>(r);
        } else {
            if (r < 0 || r > maxU) return DISP_E_OVERFLOW;
            ui = static_cast<std::uint64_t>(r);
        }
        return S_OK;
    };
    HRESULT hr = S_OK;
    switch (x.kind) {
        case Value::Empty: break;
        case Value::Signed:
            if (range.isSigned) {
                if (x.i < minS || x.i > maxS) return DISP_E_OVERFLOW;
                si = x.i;
            } else {
                // The sign is tested before the cast, which would otherwise turn -1 into a huge
                // unsigned value.
                if (x.i < 0 || static_cast<long double>(x.i) > maxU) return DISP_E_OVERFLOW;
                ui = static_cast<std::uint64_t>(x.i);
            }
            break;
        case Value::Unsigned:
            if (range.isSigned) {
                if (static_cast<long double>(x.u) > maxS) return DISP_E_OVERFLOW;
                si = static_cast<std::int64_t>(x.u);
            } else {
                if (static_cast<long double>(x.u) > maxU) return DISP_E_OVERFLOW;
                ui = x.u;
            }
            break;
        case Value::Real: hr = fromReal(x.r); break;
        case Value::Bool:
            si = x.b ? -1 : 0;
            // The target's maximum has all of its bits set, so TRUE gives 255 for VT_UI1 and 65535
            // for VT_UI2.
            ui = x.b ? static_cast<std::uint64_t>(maxU) : 0;
            break;
        case Value::Text: {
            const auto n = parseNumber(x.text);
            if (!n) return DISP_E_TYPEMISMATCH;
            // The recursion is one level deep, because parseNumber answers Signed, Unsigned or
            // Real and not Text.
            return toInteger(*n, range, vt, out);
        }
        // Null and Error end up here.
        default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    VariantInit(&out);
    out.vt = vt;
    switch (vt) {
        // The range checks above make these narrowing casts keep the value. The default case is
        // VT_UI8, the one integer type not listed.
        case VT_I1: out.cVal = static_cast<CHAR>(si); break;
        case VT_I2: out.iVal = static_cast<SHORT>(si); break;
        case VT_I4: out.lVal = static_cast<LONG>(si); break;
        case VT_INT: out.intVal = static_cast<INT>(si); break;
        case VT_I8: out.llVal = si; break;
        case VT_UI1: out.bVal = static_cast<BYTE>(ui); break;
        case VT_UI2: out.uiVal = static_cast<USHORT>(ui); break;
        case VT_UI4: out.ulVal = static_cast<ULONG>(ui); break;
        case VT_UINT: out.uintVal = static_cast<UINT>(ui); break;
        default: out.ullVal = ui; break;
    }
    return S_OK;
}

// Works in double for both targets and narrows at the end. Integers beyond 2^53 may round to a
// nearby double.
HRESULT toReal(const Value& x, VARTYPE vt, VARIANT& out) {
    double r = 0;
    switch (x.kind) {
        case Value::Empty: break;
        case Value::Signed: r = static_cast<double>(x.i); break;
        case Value::Unsigned: r = static_cast<double>(x.u); break;
        case Value::Real: r = x.r; break;
        case Value::Bool: r = x.b ? -1.0 : 0.0; break;
        case Value::Text: {
            const auto n = parseNumber(x.text);
            if (!n) return DISP_E_TYPEMISMATCH;
            return toReal(*n, vt, out);
        }
        default: return DISP_E_TYPEMISMATCH;
    }
    // Only finite values can overflow: 1e39 is refused for VT_R4, while infinities and NaN are
    // passed on as they are.
    if (vt == VT_R4 && std::isfinite(r) && std::fabs(r) > FLT_MAX) return DISP_E_OVERFLOW;
    VariantInit(&out);
    out.vt = vt;
    if (vt == VT_R4) out.fltVal = static_cast<float>(r);
    else out.dblVal = r;
    return S_OK;
}

HRESULT toBool(const Value& x, VARIANT& out) {
    bool b = false;
    switch (x.kind) {
        case Value::Empty: break;
        case Value::Signed: b = x.i != 0; break;
        case Value::Unsigned: b = x.u != 0; break;
        // NaN is unequal to zero, so it converts to TRUE.
        case Value::Real: b = x.r != 0; break;
        case Value::Bool: b = x.b; break;
        case Value::Text:
            // The words are tried before the number syntax, so " TRUE " and "0.5" both give TRUE,
            // and "yes" is a type mismatch.
            if (equalsNoCase(x.text, "true")) {
                b = true;
            } else if (equalsNoCase(x.text, "false")) {
                b = false;
            } else {
                const auto n = parseNumber(x.text);
                if (!n) return DISP_E_TYPEMISMATCH;
                return toBool(*n, out);
            }
            break;
        default: return DISP_E_TYPEMISMATCH;
    }
    VariantInit(&out);
    out.vt = VT_BOOL;
    // Normalizes the result: a number such as 5 is stored as -1, not as 5.
    out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// sourceType is needed besides the value because decode has already widened a float to double, and
// the number of digits depends on the original type.
HRESULT toText(const Value& x, VARTYPE sourceType, VARIANT& out) {
    std::u16string t;
    char buf[64];
    switch (x.kind) {
        case Value::Empty: break;
        case Value::Signed:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(x.i));
            t = widen(buf);
            break;
        case Value::Unsigned:
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(x.u));
            t = widen(buf);
            break;
        case Value::Real:
            // Seven digits hide the noise of the widening: a float 0.1 prints as "0.1", where 15
            // digits would show 0.100000001490116.
            std::snprintf(buf, sizeof buf, sourceType == VT_R4 ? "%.7G" : "%.15G", x.r);
            t = widen(buf);
            break;
        case Value::Bool: t = x.b ? u"-1" : u"0"; break;
        case Value::Text: t = x.text; break;
        default: return DISP_E_TYPEMISMATCH;
    }
    // The length is passed explicitly, so an empty source yields an allocated string of length 0
    // rather than null.
    BSTR b = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
    if (!b) return E_OUTOFMEMORY;
    VariantInit(&out);
    out.vt = VT_BSTR;
    out.bstrVal = b;
    return S_OK;
}

}  // namespace

// Checks the source type first, then picks the converter by target. The converters write to a
// local result, so dest keeps its value on every failure.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    const auto x = decode(*src);
    if (!x) return DISP_E_BADVARTYPE;
    // Has to come before the dispatch: it is how EMPTY, NULL and ERROR convert to themselves,
    // since below they are refused as targets.
    if (src->vt == vt) {
        if (dest == src) return S_OK;
        return VariantCopy(dest, src);
    }
    VARIANT result;
    VariantInit(&result);
    HRESULT hr;
    if (const auto range = intRange(vt)) {
        hr = toInteger(*x, *range, vt, result);
    } else if (vt == VT_R4 || vt == VT_R8) {
        hr = toReal(*x, vt, result);
    } else if (vt == VT_BOOL) {
        hr = toBool(*x, result);
    } else if (vt == VT_BSTR) {
        hr = toText(*x, src->vt, result);
    } else if (vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR) {
        // These targets are known types that nothing else converts to, hence a mismatch; an
        // unknown target is a bad variant type.
        hr = DISP_E_TYPEMISMATCH;
    } else {
        hr = DISP_E_BADVARTYPE;
    }
    if (FAILED(hr)) return hr;
    // If dest is src, this frees the source text. That does no harm, because x and result hold
    // copies of their own. The assignment then hands result's string over to dest, so result is
    // not cleared.
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

// ---- COleVariant --------------------------------------------------------------------------

COleVariant::COleVariant(const VARIANT& v) {
    // VariantCopy clears its destination, so without this an uninitialized type could look like
    // VT_BSTR and free a stray pointer.
    VariantInit(this);
    // Both pointers are valid here, which leaves a failed string allocation as the one possible
    // cause.
    if (FAILED(VariantCopy(this, &v))) AfxThrowMemoryException();
}

COleVariant::COleVariant(LONG value, VARTYPE type) {
    VariantInit(this);
    vt = type;
    switch (type) {
        // Any non-zero value becomes -1, the TRUE that automation expects.
        case VT_BOOL: boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_ERROR: scode = value; break;
        case VT_INT: intVal = value; break;
        default:
            // A type outside the listed ones is replaced by VT_I4, so the tag matches the member
            // that is set.
            vt = VT_I4;
            lVal = value;
            break;
    }
}

COleVariant::COleVariant(const char* text) {
    VariantInit(this);
    vt = VT_BSTR;
    // Null is treated as empty text, so the variant then holds a string of length 0.
    bstrVal = vld::com::BstrFromAnsi(text ? text : "");
    // The destructor does not run for a constructor that throws; nothing leaks, as the pointer is
    // null.
    if (!bstrVal) AfxThrowMemoryException();
}

COleVariant& COleVariant::operator=(const VARIANT& v) {
    // VariantCopy handles self-assignment and keeps the old value when it fails, so the object is
    // still usable after the exception.
    if (FAILED(VariantCopy(this, &v))) AfxThrowMemoryException();
    return *this;
}

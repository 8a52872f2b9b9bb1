/*
 * Checks variant conversion, BSTR handling, GUID text, reference counting and the turning of
 * failed HRESULTs into exceptions. The conversion tests run tables of cases: each source variant
 * goes through VariantChangeType into a fresh variant, and the result code is compared before the
 * payload is read. The small builders ahead of them make variants by setting the type tag and the
 * matching payload member directly. The remaining tests walk one object through a fixed order of
 * calls, so each expectation depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "vld/com.h"
#include "vld/comerror.h"

namespace {

COleVariant text(const char* s) { return COleVariant(s); }
COleVariant ui4(ULONG v) {
    COleVariant x;
    x.vt = VT_UI4;
    x.ulVal = v;
    return x;
}
COleVariant r8(double v) {
    COleVariant x;
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
// Keeps the value in single precision. Widened to double, 0.1f would be 0.10000000149..., while
// the text case further down expects "0.1".
COleVariant r4(float v) {
    COleVariant x;
    x.vt = VT_R4;
    x.fltVal = v;
    return x;
}
// Sets the tag alone and leaves the payload unset, so it suits only cases decided by the type
// itself, such as VT_NULL or the unknown type 99.
COleVariant typed(VARTYPE vt) {
    COleVariant x;
    x.vt = vt;
    return x;
}

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. The range is
// checked after rounding, so 2147483647.5 becomes 2147483648 and overflows VT_I4.
TEST(VariantChangeType, ToIntegers) {
    struct Case {
        const char* name;
        COleVariant from;
        VARTYPE to;
        HRESULT hr;
        // Compared only when hr is S_OK. The wide type holds signed and unsigned 32-bit results
        // without a change of sign.
        long long value;
    } cases[] = {
        {"text", text("12"), VT_I4, S_OK, 12},
        {"text with blanks and sign", text(" -7 "), VT_I4, S_OK, -7},
        {"text with exponent", text("1e3"), VT_I4, S_OK, 1000},
        {"text half rounds to even", text("2.5"), VT_I4, S_OK, 2},
        {"text half rounds to even up", text("3.5"), VT_I4, S_OK, 4},
        {"letters", text("abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"digits then letters", text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"empty text", text(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"text beyond I4", text("2147483648"), VT_I4, DISP_E_OVERFLOW, 0},
        {"colour", ui4(0x00FF00FF), VT_I4, S_OK, 0x00FF00FF},
        {"unsigned beyond I4", ui4(0x80000000u), VT_I4, DISP_E_OVERFLOW, 0},
        {"real rounding past the end", r8(2147483647.5), VT_I4, DISP_E_OVERFLOW, 0},
        {"real", r8(-1.5), VT_I4, S_OK, -2},
        {"true", COleVariant(1, VT_BOOL), VT_I4, S_OK, -1},
        {"true unsigned byte", COleVariant(1, VT_BOOL), VT_UI1, S_OK, 255},
        {"negative to unsigned", COleVariant(-1), VT_UI4, DISP_E_OVERFLOW, 0},
        {"I4 to I2 overflow", COleVariant(40000), VT_I2, DISP_E_OVERFLOW, 0},
        {"empty", COleVariant(), VT_I4, S_OK, 0},
        {"null", typed(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"error code", COleVariant(5, VT_ERROR), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"unknown source", typed(99), VT_I4, DISP_E_BADVARTYPE, 0},
    };
    for (auto& c : cases) {
        // Names the case in a failure message, since all cases share the same expectation lines.
        SCOPED_TRACE(c.name);
        COleVariant out;
        EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr);
        if (c.hr != S_OK) {
            EXPECT_EQ(out.vt, VT_EMPTY);  // left as it was
            continue;
        }
        // A mismatch here ends the whole test, because the payload member read next is valid only
        // for the expected type.
        ASSERT_EQ(out.vt, c.to);
        long long got = out.lVal;
        // VARIANT_TRUE is -1, so its low byte reads as 255 through the unsigned member.
        if (c.to == VT_UI1) got = out.bVal;
        if (c.to == VT_UI4) got = out.ulVal;
        EXPECT_EQ(got, c.value);
    }
}

// A true result is stored as -1 whatever nonzero value it came from: 5 and "2" both give "-1". The
// words true and false match in any case and with blanks around them.
TEST(VariantChangeType, ToBoolAndText) {
    struct Case {
        const char* name;
        COleVariant from;
        VARTYPE to;
        HRESULT hr;
        std::string text;  // for VT_BSTR; "-1"/"0" for VT_BOOL
    } cases[] = {
        {"True", text("True"), VT_BOOL, S_OK, "-1"},
        {"false any case", text(" fALSE"), VT_BOOL, S_OK, "0"},
        {"numeric text", text("2"), VT_BOOL, S_OK, "-1"},
        {"zero text", text("0.0"), VT_BOOL, S_OK, "0"},
        {"yes is not a boolean", text("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
        {"integer", COleVariant(5), VT_BOOL, S_OK, "-1"},
        {"empty", COleVariant(), VT_BOOL, S_OK, "0"},
        {"negative integer", COleVariant(-12), VT_BSTR, S_OK, "-12"},
        {"unsigned", ui4(0xFFFFFFFFu), VT_BSTR, S_OK, "4294967295"},
        {"boolean", COleVariant(1, VT_BOOL), VT_BSTR, S_OK, "-1"},
        {"double", r8(0.1), VT_BSTR, S_OK, "0.1"},
        {"float", r4(0.1f), VT_BSTR, S_OK, "0.1"},
        {"large double", r8(1e20), VT_BSTR, S_OK, "1E+20"},
        {"empty to text", COleVariant(), VT_BSTR, S_OK, ""},
        {"null to text", typed(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
        {"code page text", text("\x80z"), VT_BSTR, S_OK, "\x80z"},
        {"to null", COleVariant(1), VT_NULL, DISP_E_TYPEMISMATCH, ""},
        {"unknown target", COleVariant(1), 99, DISP_E_BADVARTYPE, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        COleVariant out;
        EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr);
        if (c.hr != S_OK) continue;
        ASSERT_EQ(out.vt, c.to);
        if (c.to == VT_BOOL) EXPECT_EQ(std::to_string(out.boolVal), c.text);
        else EXPECT_EQ(vld::com::AnsiFromBstr(out.bstrVal), c.text);
    }
}

// Source and destination are the same variant here, so the old string may be released only once
// the conversion has succeeded.
TEST(VariantChangeType, InPlaceFailureKeepsTheValue) {
    COleVariant v("abc");
    EXPECT_EQ(v.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(vld::com::AnsiFromBstr(v.bstrVal), "abc");
    COleVariant n("41");
    EXPECT_EQ(n.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.lVal, 41);
}

TEST(Bstr, LengthPrefixAndCopies) {
    // The embedded null counts as a character: the length comes from the prefix, giving 4
    // characters or 8 bytes, with a terminator after them at index 4.
    BSTR b = SysAllocStringLen(u"ab\0c", 4);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(SysStringByteLen(b), 8u);
    EXPECT_EQ(b[4], 0);
    COleVariant v;
    v.vt = VT_BSTR;
    // The variant now owns the string and frees it when destroyed, so the test makes no
    // SysFreeString call.
    v.bstrVal = b;
    COleVariant copy(v);
    // The copy needs a buffer of its own, otherwise both variants would free the same one.
    EXPECT_NE(copy.bstrVal, b);
    EXPECT_EQ(SysStringLen(copy.bstrVal), 4u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(vld::com::AnsiFromBstr(nullptr), "");
}

TEST(Guid, TextFormRoundTripsAndRefusesMalformedText) {
    // Parsed at compile time from mixed-case digits; the text form written back is all upper case.
    constexpr GUID id = vld::com::MakeGuid("{8407b2b1-4B5E-11D3-AF1B-006008AFE059}");
    static_assert(id.Data1 == 0x8407B2B1 && id.Data2 == 0x4B5E && id.Data4[7] == 0x59);
    EXPECT_EQ(vld::com::GuidToString(id), "{8407B2B1-4B5E-11D3-AF1B-006008AFE059}");
    EXPECT_TRUE(IsEqualGUID(*vld::com::ParseGuid(vld::com::GuidToString(id)), id));
    // In order: no braces, a last digit that is not hexadecimal, a plus sign where the first dash
    // belongs, empty braces, and empty text.
    for (const char* bad : {"8407B2B1-4B5E-11D3-AF1B-006008AFE059", "{8407B2B1-4B5E-11D3-AF1B-006008AFE05G}",
                            "{8407B2B1+4B5E-11D3-AF1B-006008AFE059}", "{}", ""})
        EXPECT_FALSE(vld::com::ParseGuid(bad)) << bad;
}

struct Counted : CRefCountImpl<IRefCount> {
    // The flag lives outside the object so that it can be read after deletion; it must outlive the
    // object.
    explicit Counted(bool& gone) : m_gone(gone) {}
    ~Counted() override { m_gone = true; }
    LONG Count() const { return m_nRefCount; }
    bool& m_gone;
};

TEST(RefCount, ReleaseFromOneDeletesAndSmartPtrHoldsOneReference) {
    bool gone = false;
    auto* c = new Counted(gone);
    // A new object starts at zero references, so this first one belongs to the test and keeps the
    // object alive past the inner scope.
    EXPECT_EQ(c->AddRef(), 1u);
    {
        SmartPtr<Counted> p(c);
        EXPECT_EQ(c->Count(), 2);
        SmartPtr<Counted> q = p;
        EXPECT_EQ(c->Count(), 3);
        // Moving hands over q's reference, so the count stays at 3 and q ends up empty. At the end
        // of the scope p and r release one each, leaving 1.
        SmartPtr<Counted> r = std::move(q);
        EXPECT_EQ(c->Count(), 3);
        EXPECT_FALSE(q);
    }
    EXPECT_EQ(c->Count(), 1);
    EXPECT_FALSE(gone);
    // Drops the last reference and deletes the object; c dangles from here on, and only the flag
    // may be read.
    EXPECT_EQ(c->Release(), 0u);
    EXPECT_TRUE(gone);
}

}  // namespace

TEST(ComError, FailedResultsRaiseItAndOthersPassThrough) {
    EXPECT_EQ(ThrowIfFailed(S_OK), S_OK);
    // S_FALSE is a success code despite its name, so it comes back to the caller unchanged instead
    // of raising.
    EXPECT_EQ(ThrowIfFailed(S_FALSE), S_FALSE);
    try {
        ThrowIfFailed(E_POINTER);
        // Reached only if the call above returned instead of throwing.
        ADD_FAILURE() << "nothing raised";
    } catch (const CException& e) {
        // Caught through the base class, so the cast proves that the thrown object really is a
        // CComError.
        const auto* com = dynamic_cast<const CComError*>(&e);
        ASSERT_NE(com, nullptr);
        EXPECT_EQ(com->Error(), E_POINTER);
        EXPECT_STREQ(e.Message(), "COM error 0x80004003");
    }
}

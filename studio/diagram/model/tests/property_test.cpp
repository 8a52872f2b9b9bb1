/*
 * Checks how the single-value property kinds (integer, boolean, DWORD and string) convert,
 * compare, count references and travel through an archive. The conversion tests set a value
 * through one type and read it back through another, because the rules depend on the type used on
 * the way in and on the way out. The record tests turn a property into bytes with store, rebuild
 * it with loadProperty and compare class, value or raw bytes. Two tests look at string values that
 * share one text until a holder is changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "archive_support.h"
#include "vld/diagram/propsets.h"

namespace {

// Reads one object and expects the record to be used up to its last byte, so a field too few in
// the reader fails here even if the values look right. A read that throws leaves before that
// check, which lets the truncation tests reuse this helper.
SmartPtr<CODProperty> loadProperty(const std::vector<BYTE>& bytes) {
    CArchive ar{std::span<const BYTE>(bytes)};
    auto* p = static_cast<CODProperty*>(ar.ReadObject(RUNTIME_CLASS(CODProperty)));
    EXPECT_EQ(ar.BytesLeft(), 0u);
    return SmartPtr<CODProperty>(p);
}

COleVariant text(const char* s) { return COleVariant(s); }

TEST(Property, IntegerKindConversions) {
    CODIntProperty p(210, 7);
    // A variant is converted strictly: "12" is taken, "abc" raises and the earlier 12 stays. The C
    // string overload below is lenient and stores 0 for the same "abc".
    p.SetValue(text("12"));
    int v = 0;
    p.GetValue(v);
    EXPECT_EQ(v, 12);
    EXPECT_THROW(p.SetValue(text("abc")), CODPropertyConversionException);
    p.GetValue(v);
    EXPECT_EQ(v, 12);

    // C strings follow atoi habits: leading white space is skipped, reading stops at the first
    // non-digit, and no digits at all give 0. Numbers outside int are clamped, so 99999999999
    // becomes INT_MAX instead of wrapping.
    struct Case {
        const char* in;
        int out;
    } atoiCases[] = {{"  42xyz", 42}, {"-17", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX},
                     {"-99999999999", INT_MIN}, {"\t\n 8", 8}};
    for (const Case& c : atoiCases) {
        p.SetValue(c.in);
        p.GetValue(v);
        EXPECT_EQ(v, c.out) << c.in;
    }
    p.SetValue(-3);
    CString s;
    p.GetValue(s);
    EXPECT_EQ(s, "-3");

    // The destination variant must be empty on entry; a default COleVariant meets that.
    COleVariant out;
    p.GetValue(out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, -3);
    // A destination that already holds something is refused and left alone.
    COleVariant full(5L);
    EXPECT_THROW(p.GetValue(full), CODPropertyConversionException);
    EXPECT_EQ(full.lVal, 5);
}

// The stored value is a full int, not a bit. Which number ends up in it depends on the overload
// used to set it, while the text and variant readings only distinguish zero from non-zero.
TEST(Property, BooleanKind) {
    CODBoolProperty b(230);
    struct Case {
        const char* in;
        int out;
    } cases[] = {{"yes", 1}, {"TRUE", 1}, {"tRuE", 1}, {"1", 1}, {"2", 0}, {"no", 0}, {" 1", 0}};
    // A C string turns the value on only if it is "yes" or "true" in any letter case, or exactly
    // "1". Nothing is trimmed and other numbers do not count, so " 1" and "2" both give 0.
    for (const Case& c : cases) {
        b.SetValue(c.in);
        int v;
        b.GetValue(v);
        EXPECT_EQ(v, c.out) << c.in;
    }
    // The int overload keeps the number itself: 5 reads back as 5, yet its text is "TRUE" and its
    // variant is VARIANT_TRUE.
    b.SetValue(5);
    int v;
    b.GetValue(v);
    EXPECT_EQ(v, 5);
    CString s;
    b.GetValueString(s);
    EXPECT_EQ(s, "TRUE");
    COleVariant out;
    b.GetValue(out);
    EXPECT_EQ(out.vt, VT_BOOL);
    EXPECT_EQ(out.boolVal, VARIANT_TRUE);

    // Variants are normalised, unlike the int overload: 3 as VT_BOOL and 7 as a number both end up
    // as 1.
    b.SetValue(COleVariant(3L, VT_BOOL));  // any non-zero VT_BOOL is on
    b.GetValue(v);
    EXPECT_EQ(v, 1);
    b.SetValue(COleVariant(7L));  // converted: any non-zero number is VARIANT_TRUE
    b.GetValue(v);
    EXPECT_EQ(v, 1);
    b.SetValue(COleVariant(static_cast<LONG>(0)));
    b.GetValue(v);
    EXPECT_EQ(v, 0);
    b.SetValue(text("True"));
    b.GetValue(v);
    EXPECT_EQ(v, 1);
}

TEST(Property, DWordAndStringKinds) {
    // The text and the VT_I4 reading show the 32 bits as signed, so 0xFFFFFFFF comes out as -1.
    // Only the DWORD overload gives the unsigned number back.
    CODDWordProperty d(370, 0xFFFFFFFFu);
    CString s;
    d.GetValue(s);
    EXPECT_EQ(s, "-1");
    COleVariant out;
    d.GetValue(out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, -1);
    DWORD dw;
    d.SetValue(static_cast<DWORD>(0xFF00FF));
    d.GetValue(dw);
    EXPECT_EQ(dw, 0xFF00FFu);

    CODStringProperty name(350, "Sym");
    // The string kind differs from the integer kind here, which raises when the destination is
    // already in use. A caller has to check the type it gets back.
    COleVariant full(5L);
    name.GetValue(full);  // left as it was, nothing raised
    EXPECT_EQ(full.vt, VT_I4);
    COleVariant got;
    name.GetValue(got);
    ASSERT_EQ(got.vt, VT_BSTR);
    EXPECT_EQ(vld::com::AnsiFromBstr(got.bstrVal), "Sym");
    // A numeric variant is turned into its text, so the long 42 is stored as "42". The way back is
    // closed: reading a string property as int raises.
    name.SetValue(COleVariant(42L));
    name.GetValue(s);
    EXPECT_EQ(s, "42");
    int i;
    EXPECT_THROW(name.GetValue(i), CODPropertyConversionException);

    // Equality needs the same id and the same text with matching case: "Sym" differs from "sym",
    // and id 350 differs from 340.
    const CODStringProperty a(350, "Sym"), b(350, "sym"), c(350, "Sym"), e(340, "Sym");
    EXPECT_FALSE(a.IsEqual(&b));
    EXPECT_TRUE(a.IsEqual(&c));
    EXPECT_FALSE(a.IsEqual(&e));
}

TEST(Property, UnsupportedAccessRaises) {
    CODIntProperty i(210);
    CODBoolProperty b(230);
    CODDWordProperty d(370);
    CODStringProperty s(350);
    CODLineProperties line;
    // None of the five kinds has a float form, so both directions must raise for all of them
    // rather than quietly round or ignore.
    CODProperty* all[] = {&i, &b, &d, &s, &line};
    for (CODProperty* p : all) {
        float f;
        EXPECT_THROW(p->GetValue(f), CODPropertyConversionException);
        EXPECT_THROW(p->SetValue(1.0f), CODPropertyConversionException);
    }
    // A property set has no single value of its own, so the accessors without a sub-value number
    // raise even for int, a type its sub-values do use.
    int v;
    EXPECT_THROW(line.GetValue(v), CODPropertyConversionException);
    EXPECT_THROW(line.SetValue("x"), CODPropertyConversionException);
    DWORD dw;
    // Int and DWORD are not interchangeable in the typed getters, although both are 32 bits wide.
    EXPECT_THROW(i.GetValue(dw), CODPropertyConversionException);

    try {
        i.SetValue(text("not a number"));
        FAIL();
    } catch (const CException& e) {
        char buf[64];
        ASSERT_TRUE(e.GetErrorMessage(buf, sizeof buf));
        EXPECT_STREQ(buf, "Invalid data type supplied for property assignment");
        // Eight bytes hold "Invalid" and its terminator. The longer message is cut to fit and
        // still ends with a zero, and the call reports success.
        char small[8];
        ASSERT_TRUE(e.GetErrorMessage(small, sizeof small));
        EXPECT_STREQ(small, "Invalid");
    }
}

TEST(Property, IdentityCountingAndUpdates) {
    // A set answers for its own id and for the ids of its sub-values: the line set has id 10 and
    // four sub-values, so 13 belongs to it and 15 does not.
    CODLineProperties line;
    EXPECT_TRUE(line.HasId(13));
    EXPECT_TRUE(line.HasId(10));
    EXPECT_FALSE(line.HasId(15));
    CODEditProperties edit;
    EXPECT_TRUE(edit.HasId(49));
    EXPECT_FALSE(edit.HasId(50));

    CODIntProperty a(210, 1), b(220, 9);
    // The mask has no effect on a single-value property: even with mask 0 the value 9 is copied.
    // The target keeps its own id 210, and a null source changes nothing.
    a.UpdateFrom(&b, 0);
    EXPECT_EQ(a.GetId(), 210);
    EXPECT_EQ(a.GetIntValue(), 9);
    a.UpdateFrom(nullptr, 0xFFFF);
    EXPECT_EQ(a.GetIntValue(), 9);
    a.UpdateFrom(&line, 0xFFFF);  // another kind: nothing
    EXPECT_EQ(a.GetIntValue(), 9);

    // A new object starts with a count of 0, so the first AddRef gives 1. The pointer must not be
    // used after the Release that returns 0.
    auto* heap = new CODIntProperty(210, 3);
    EXPECT_EQ(heap->AddRef(), 1u);
    EXPECT_EQ(heap->AddRef(), 2u);
    EXPECT_EQ(heap->Release(), 1u);
    EXPECT_EQ(heap->Release(), 0u);  // deleted here (LSan would see a leak otherwise)

    // The clone is likewise created with no owner, and the smart pointer's reference is the only
    // one counted.
    SmartPtr<CODProperty> clone(a.Clone());
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_TRUE(clone->IsEqual(&a));
    EXPECT_NE(dynamic_cast<CODIntProperty*>(clone.get()), nullptr);

    void* face = nullptr;
    EXPECT_TRUE(a.QueryGuid(IID_IODObject, &face));
    EXPECT_EQ(face, static_cast<IODObject*>(&a));
    EXPECT_TRUE(a.QueryGuid(IID_IRefCount, &face));
    // A refused query also clears the out pointer, which still held the face from the query
    // before.
    EXPECT_FALSE(a.QueryGuid(IID_IPropertyContainer, &face));
    EXPECT_EQ(face, nullptr);
}

TEST(PropertyRecord, IntegerPropertyBytes) {
    const CODIntProperty p(210, 1);
    const std::vector<BYTE> bytes = store(&p);
    // The expected record spelled out: tag 0xFFFF for a new class, schema 1, name length 14, the
    // name itself, then little-endian DWORDs. The second DWORD is the id, 0xD2 = 210, and the last
    // is the value 1.
    std::vector<BYTE> expected = {0xFF, 0xFF, 0x01, 0x00, 0x0E, 0x00};
    for (char c : std::string("CODIntProperty")) expected.push_back(static_cast<BYTE>(c));
    for (BYTE b : {1, 0, 0, 0, 0xD2, 0, 0, 0, 1, 0, 0, 0}) expected.push_back(b);
    EXPECT_EQ(bytes, expected);
}

TEST(PropertyRecord, EveryKindRoundTrips) {
    std::vector<SmartPtr<CODProperty>> props;
    props.emplace_back(new CODIntProperty(400, -5));
    props.emplace_back(new CODBoolProperty(380, 7));
    props.emplace_back(new CODDWordProperty(370, 0x80FF00FFu));
    // The byte 0xE4 is outside ASCII and must come back unchanged; the empty text below covers a
    // string of length 0.
    props.emplace_back(new CODStringProperty(350, "N\xE4me with spaces"));
    props.emplace_back(new CODStringProperty(340, ""));
    for (const auto& p : props) {
        const SmartPtr<CODProperty> back = loadProperty(store(p.get()));
        ASSERT_NE(back.get(), nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), p->GetRuntimeClass());
        EXPECT_TRUE(back->IsEqual(p.get())) << p->GetRuntimeClass()->m_lpszClassName;
    }

    // The text is the last field of a string record, so dropping two bytes leaves it shorter than
    // its stored length and the read must raise.
    std::vector<BYTE> bytes = store(props[3].get());
    bytes.resize(bytes.size() - 2);
    EXPECT_THROW(loadProperty(bytes), CArchiveException);
}

}  // namespace

TEST(SharedText, CopiesMovesAndAssignmentsOutliveTheirSource) {
    // The lengths 0, 1 and 300 cover the empty text, a tiny one and one too long for a single
    // length byte.
    for (const std::string& text : {std::string(), std::string("a"), std::string(300, 'x')}) {
        SCOPED_TRACE(text.size());
        auto made = std::make_unique<CODSharedText>(CString(text));
        EXPECT_EQ(made->Get().str(), text);
        CODSharedText copy(*made);
        CODSharedText assigned(CString("other"));
        assigned = *made;
        EXPECT_EQ(copy.SharesWith(*made), !text.empty());  // the empty text has no string
        EXPECT_EQ(assigned.SharesWith(*made), !text.empty());
        // Assigning through a reference to the same object must not drop the text before taking it
        // again.
        CODSharedText& self = assigned;
        assigned = self;
        CODSharedText moved(std::move(copy));
        // Reading a moved-from text is allowed and gives an empty string.
        EXPECT_EQ(copy.Get().str(), "");
        made.reset();  // the copies read what it made after it is gone
        EXPECT_EQ(assigned.Get().str(), text);
        EXPECT_EQ(moved.Get().str(), text);
        CODSharedText& alias = moved;
        // A self-move has to keep the text, although a move normally empties its source.
        moved = std::move(alias);
        EXPECT_EQ(moved.Get().str(), text);
        moved = CODSharedText();
        EXPECT_EQ(moved.Get().str(), "");
        EXPECT_EQ(assigned.Get().str(), text);
    }
}

TEST(PropertyRecord, EqualStringValuesReadAreSharedUntilOneIsSet) {
    // A zero byte inside a value read survives the record, and a copy cuts it short as
    // setting the value from the copy's C string always did.
    const std::string zero("a\0b", 3);
    for (const std::string& value : {std::string(), std::string("Sym"), std::string(300, 'x'), zero}) {
        SCOPED_TRACE(value.size());
        // A C string cannot carry the zero byte, so the record is built with "a_b" and patched
        // afterwards. The text ends the record, so its last two bytes are "_b" and only the
        // underscore is replaced.
        const std::string stand = value == zero ? "a_b" : value;
        std::vector<BYTE> bytes = store(SmartPtr<CODProperty>(new CODStringProperty(350, stand.c_str())).get());
        if (value == zero) std::replace(bytes.end() - 2, bytes.end(), BYTE('_'), BYTE(0));
        const SmartPtr<CODProperty> a = loadProperty(bytes), b = loadProperty(bytes);
        const auto& sa = dynamic_cast<const CODStringProperty&>(*a);
        auto& sb = dynamic_cast<CODStringProperty&>(*b);
        EXPECT_EQ(sa.GetStringValue().str(), value);
        // Comparing addresses, not contents: two separate loads of equal text must hand out the
        // very same string object.
        EXPECT_EQ(&sa.GetStringValue(), &sb.GetStringValue());
        EXPECT_EQ(store(a.get()), bytes);

        // Clone, assignment and UpdateFrom are all held to the cut text, so "a", zero, "b" is
        // copied as "a". The loaded property itself still stores all three bytes.
        const std::string copied = value == zero ? "a" : value;
        SmartPtr<CODProperty> clone(a->Clone());
        CODStringProperty assigned(340, "other"), updated(350, "other");
        assigned = sa;
        updated.UpdateFrom(a.get(), 0xFFFF);
        for (const CODStringProperty* p : {dynamic_cast<CODStringProperty*>(clone.get()), &assigned, &updated})
            EXPECT_EQ(p->GetStringValue().str(), copied);
        // Assignment takes over the id as well, 340 becoming 350, unlike UpdateFrom on a property,
        // which leaves the target's id alone.
        EXPECT_EQ(assigned.GetId(), 350);
        const CODStringProperty& self = assigned;
        assigned = self;
        EXPECT_EQ(assigned.GetStringValue().str(), copied);

        // Setting one holder must detach it first; writing into the common string would change the
        // other property too.
        sb.SetValue("changed");
        EXPECT_EQ(sa.GetStringValue().str(), value);
        EXPECT_EQ(store(b.get()), store(SmartPtr<CODProperty>(new CODStringProperty(350, "changed")).get()));
    }
}

TEST(Property, BooleanEqualityTextsAndRefusedConversion) {
    CODBoolProperty a(230, TRUE), b(231, TRUE), c(230, TRUE);
    EXPECT_FALSE(a.IsEqual(&b));  // same value, other id
    EXPECT_TRUE(a.IsEqual(&c));
    struct Case {
        const char* in;
        int out;
    } cases[] = {{"True", 1}, {"YES", 1}, {"on", 0}, {"01", 0}, {"", 0}, {"TRUE ", 0}};
    for (const Case& k : cases) {
        a.SetValue(k.in);
        int v;
        a.GetValue(v);
        EXPECT_EQ(v, k.out) << k.in;
    }
    // The last case, "TRUE " with a trailing space, left the value at 0, hence the text "FALSE".
    CString s;
    a.GetValueString(s);
    EXPECT_EQ(s, "FALSE");
    a.SetValue(TRUE);
    // A variant with no boolean reading leaves the value as it was.
    EXPECT_THROW(a.SetValue(text("maybe")), CODPropertyConversionException);
    int v;
    a.GetValue(v);
    EXPECT_EQ(v, 1);
}

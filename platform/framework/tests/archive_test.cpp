/*
 * Checks the archive byte format and the rules for objects by comparing written archives with
 * bytes spelled out by hand and by reading them back. Bytes composes the expected records, item
 * makes linked test objects, and causeOf turns a failed read into a cause to compare. Classes and
 * objects draw their indices from one counter starting at 1, and the expected tags rest on that.
 * ObjectPool owns the objects of the shared test classes; it is emptied after each fixture test,
 * and earlier where a test counts objects or starts a new case.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_classes.h"
#include "vld/archive.h"

using vld::testing::ObjectPool;

namespace {

// Expected archive bytes, spelled out field by field.
struct Bytes {
    std::vector<BYTE> v;
    Bytes& b(unsigned x) { v.push_back(static_cast<BYTE>(x)); return *this; }
    // Low byte first: w(0x3456) appends 0x56, then 0x34. The wider forms build on this one.
    Bytes& w(unsigned x) { b(x & 0xFF); return b((x >> 8) & 0xFF); }
    Bytes& d(std::uint32_t x) { w(x & 0xFFFF); return w(x >> 16); }
    Bytes& q(std::uint64_t x) { d(static_cast<std::uint32_t>(x)); return d(static_cast<std::uint32_t>(x >> 32)); }
    Bytes& s(const std::string& t) { v.insert(v.end(), t.begin(), t.end()); return *this; }
    // The record that introduces a class: the tag 0xFFFF, the schema, the length of the name as a
    // word, and the name without a terminator. For "CTestItem" that is 2 + 2 + 2 + 9 = 15 bytes.
    Bytes& newClass(unsigned schema, const std::string& name) { w(0xFFFF).w(schema).w(static_cast<unsigned>(name.size())); return s(name); }
    // Writes the one-byte length only, so the text must stay below 255 bytes; a first byte of 0xFF
    // announces a wider length.
    Bytes& str(const std::string& t) { b(static_cast<unsigned>(t.size())); return s(t); }
};

class Archive : public ::testing::Test {
protected:
    void TearDown() override { ObjectPool::Clear(); }

    static CTestItem* item(DWORD value, const char* text = "", CObject* link = nullptr) {
        auto* i = new CTestItem;
        i->m_value = value;
        i->m_text = text;
        i->m_link = link;
        return i;
    }
    // Reads a single object and returns the cause of the failure, or none if the read succeeds.
    // Exceptions of other types pass through and fail the test. What was read stays in the pool,
    // so callers that loop clear it between cases.
    static int causeOf(const std::vector<BYTE>& bytes, const CRuntimeClass* requested = nullptr) {
        // A span opens the archive for reading, while a vector opens it for writing.
        CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
        try {
            ar.ReadObject(requested);
        } catch (const CArchiveException& e) {
            return e.m_cause;
        }
        return CArchiveException::none;
    }
};

// ---- strings ----------------------------------------------------------------------------

TEST_F(Archive, StringLengthPrefixTakesEachWidthAtItsLimit) {
    // One byte holds lengths up to 254, and 0xFF leads to a word. The word 0xFFFE marks wide text
    // and 0xFFFF leads to a dword, so 65533 is the last length that fits a word and 65534 already
    // needs the dword. 70000 is 0x00011170, stored low byte first.
    struct Case {
        std::size_t length;
        std::vector<BYTE> prefix;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        if (c.length) text[c.length - 1] = '\x80';  // bytes pass through unchanged
        std::vector<BYTE> out;
        {
            CArchive ar(out);
            ar << CString(text);
        }
        // This has to stop the test on a mismatch, or the comparisons below would read past the
        // end of a short output.
        ASSERT_EQ(out.size(), c.prefix.size() + c.length);
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.begin()));
        EXPECT_EQ(0, std::memcmp(out.data() + c.prefix.size(), text.data(), c.length));

        CArchive in(std::span<const BYTE>(out.data(), out.size()));
        CString back;
        in >> back;
        EXPECT_EQ(back.str(), text);
        EXPECT_EQ(in.BytesLeft(), 0u);
    }
}

TEST_F(Archive, WideStringsAreNarrowedToTheCodePage) {
    // After the marker 0xFFFE comes a second length in the same byte, word or dword scheme,
    // counting 16-bit units instead of bytes. 0x20AC has a place in the code page at 0x80, while
    // 0x0416 has none and becomes a question mark. The two units of a surrogate pair make one
    // character and so give one question mark, not two.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        std::string expected;
    } cases[] = {
        {"short", Bytes{}.b(0xFF).w(0xFFFE).b(3).w('A').w(0x20AC).w(0x0416).v, std::string("A\x80?")},
        {"word length", Bytes{}.b(0xFF).w(0xFFFE).b(0xFF).w(2).w(0xE9).w('z').v, std::string("\xE9z")},
        {"dword length", Bytes{}.b(0xFF).w(0xFFFE).b(0xFF).w(0xFFFF).d(1).w('q').v, std::string("q")},
        {"surrogate pair", Bytes{}.b(0xFF).w(0xFFFE).b(2).w(0xD83D).w(0xDE00).v, std::string("?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CArchive ar(std::span<const BYTE>(c.bytes.data(), c.bytes.size()));
        CString s;
        ar >> s;
        EXPECT_EQ(s.str(), c.expected);
        EXPECT_EQ(ar.BytesLeft(), 0u);
    }
}

TEST_F(Archive, StringLengthsBeyondTheDataRaiseEndOfFile) {
    // Each case promises more than it holds, for instance five bytes with four present, or three
    // wide units with two. The huge lengths must be measured against the remaining data without
    // wrapping: 0x7FFFFFFF wide units are 0xFFFFFFFE bytes. The last case ends right after the
    // byte that announces a wider length.
    const std::vector<BYTE> cases[] = {
        Bytes{}.b(5).s("abcd").v,
        Bytes{}.b(0xFF).w(300).s("abc").v,
        Bytes{}.b(0xFF).w(0xFFFF).d(0xFFFFFFF0u).v,
        Bytes{}.b(0xFF).w(0xFFFF).d(0xFFFFFFFFu).q(0xFFFFFFFFFFFFFFFFull).v,
        Bytes{}.b(0xFF).w(0xFFFE).b(3).w('a').w('b').v,
        Bytes{}.b(0xFF).w(0xFFFE).b(0xFF).w(0xFFFF).d(0x7FFFFFFF).v,
        Bytes{}.b(0xFF).v,
    };
    for (const auto& bytes : cases) {
        CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
        CString s;
        try {
            ar >> s;
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

TEST_F(Archive, PrimitivesAreLittleEndianAtTheirWidths) {
    std::vector<BYTE> out;
    CArchive ar(out);
    // The int -2 goes out as 0xFFFFFFFE and 1.5f as its IEEE bits, 0x3FC00000. Points and
    // rectangles are their 32-bit members in order, with no header.
    ar << static_cast<BYTE>(0x12) << static_cast<WORD>(0x3456) << static_cast<DWORD>(0x789ABCDE) << -2
       << 1.5f << CPoint(1, -1) << CRect(1, 2, 3, 4) << static_cast<ULONGLONG>(0x0102030405060708ull);
    const auto expected = Bytes{}.b(0x12).w(0x3456).d(0x789ABCDE).d(0xFFFFFFFE).d(0x3FC00000)
                              .d(1).d(0xFFFFFFFF).d(1).d(2).d(3).d(4).q(0x0102030405060708ull).v;
    // The archive is still open here, so its bytes must already be in out.
    EXPECT_EQ(out, expected);

    CArchive in(std::span<const BYTE>(out.data(), out.size()));
    BYTE b; WORD w; DWORD d; int i; float f; CPoint p; CRect r; ULONGLONG q;
    in >> b >> w >> d >> i >> f >> p >> r >> q;
    EXPECT_EQ(b, 0x12); EXPECT_EQ(w, 0x3456); EXPECT_EQ(d, 0x789ABCDEu); EXPECT_EQ(i, -2);
    EXPECT_EQ(f, 1.5f); EXPECT_EQ(p, CPoint(1, -1)); EXPECT_EQ(r, CRect(1, 2, 3, 4));
    EXPECT_EQ(q, 0x0102030405060708ull);
    // Everything has been consumed, so even a single byte more must raise.
    EXPECT_THROW(in >> b, CArchiveException);
}

// ---- object and class tags --------------------------------------------------------------

TEST_F(Archive, TagsForNewClassClassIndexBackReferenceAndNullShareOneCounter) {
    // The item a is reached directly, as the link of b and as a member of shape1, so each route
    // after the first has to produce a reference.
    CTestItem* a = item(7, "a");
    CTestItem* b = item(8, "", a);
    auto* shape1 = new CTestShape;
    shape1->m_x = -1;
    shape1->m_items = {a};
    auto* shape2 = new CTestShape;
    shape2->m_items = {b};

    std::vector<BYTE> out;
    {
        CArchive ar(out);
        ar << a << b << a << static_cast<CObject*>(nullptr) << shape1 << shape2;
    }
    // A class takes its index just before its first object: CTestItem 1, a 2, b 3, CTestShape 4,
    // shape1 5, shape2 6. Null and repeated references take none. The top bit tells the tags
    // apart: 0x8001 starts a new object of class 1, while 0x0002 is object 2 itself. A shape's
    // fields are its schema, m_x, four dwords of bounds, the item count and the references.
    const auto expected = Bytes{}
        .newClass(1, "CTestItem").d(7).str("a").w(0x0000)    // class 1, object 2
        .w(0x8001).d(8).str("").w(0x0002)                     // object 3, linking object 2
        .w(0x0002)                                            // object 2 again
        .w(0x0000)                                            // no object
        .newClass(2, "CTestShape").d(2).d(0xFFFFFFFF).d(0).d(0).d(0).d(0).d(1).w(0x0002)  // class 4, object 5
        .w(0x8004).d(2).d(0).d(0).d(0).d(0).d(0).d(1).w(0x0003)                           // object 6
        .v;
    EXPECT_EQ(out, expected);

    CArchive in(std::span<const BYTE>(out.data(), out.size()));
    CObject *ra, *rb, *ra2, *rnull, *rs1, *rs2;
    in >> ra >> rb >> ra2 >> rnull >> rs1 >> rs2;
    EXPECT_EQ(in.BytesLeft(), 0u);
    ASSERT_TRUE(ra && ra->IsKindOf(RUNTIME_CLASS(CTestItem)));
    EXPECT_EQ(ra2, ra);
    EXPECT_EQ(rnull, nullptr);
    // Pointers are compared, not contents: reading must rebuild the sharing between objects, not
    // make equal copies.
    EXPECT_EQ(static_cast<CTestItem*>(rb)->m_link, ra);
    EXPECT_EQ(static_cast<CTestItem*>(ra)->m_text, "a");
    auto* s1 = static_cast<CTestShape*>(rs1);
    auto* s2 = static_cast<CTestShape*>(rs2);
    EXPECT_EQ(s1->m_x, -1);
    ASSERT_EQ(s1->m_items.size(), 1u);
    EXPECT_EQ(s1->m_items[0], ra);
    ASSERT_EQ(s2->m_items.size(), 1u);
    EXPECT_EQ(s2->m_items[0], rb);
    EXPECT_EQ(s1->m_objectSchema, 2u);
}

TEST_F(Archive, IndicesFromHexSevenFFFUpUseTheBigForms) {
    // Class CTestItem takes index 1, the items 2 ... 0x8001.
    constexpr DWORD kItems = 0x8000;
    std::vector<CTestItem*> items;
    for (DWORD i = 0; i < kItems; ++i) items.push_back(item(i));
    auto* shapeA = new CTestShape;  // class 0x8002, object 0x8003
    auto* shapeB = new CTestShape;  // object 0x8004
    // items[i] has index i + 2, so these four stand at 0x7FFD, 0x7FFE, 0x7FFF and 0x8001. They lie
    // on both sides of the point where a reference no longer fits the short form, because the word
    // 0x7FFF is itself the sign that a dword follows.
    shapeB->m_items = {items[0x7FFD - 2], items[0x7FFE - 2], items[0x7FFF - 2], items[kItems - 1]};

    std::vector<BYTE> out;
    {
        CArchive ar(out);
        for (auto* i : items) ar << i;
        ar << shapeA << shapeB;
    }
    // Each item after the first: WORD class tag, DWORD, empty string, null link.
    const std::size_t itemBytes = 2 + 4 + 1 + 2;
    // The first record also introduces its class, 15 bytes, and adds 7 for the fields, 22 in all.
    // The value is therefore the offset at which the second item starts, and the bytes checked
    // there are its class tag, 0x8001.
    const std::size_t firstItem = 2 + 2 + 2 + 9 + 4 + 1 + 2;
    // The other 32767 items take 9 bytes each, so shapeA begins at 22 + 294903 = 294925.
    std::size_t at = firstItem + (kItems - 1) * itemBytes;
    // The item with index 0x7FFE is the last one written with the short class tag; the class
    // tag does not change with object indices.
    EXPECT_EQ(out[firstItem], 0x01);
    EXPECT_EQ(out[firstItem + 1], 0x80);
    const auto shapeATag = Bytes{}.newClass(2, "CTestShape").v;
    ASSERT_TRUE(std::equal(shapeATag.begin(), shapeATag.end(), out.begin() + static_cast<std::ptrdiff_t>(at)));
    // Steps over the fields of shapeA: schema, m_x, 16 bytes of bounds and an item count of zero.
    at += shapeATag.size() + 4 + 4 + 16 + 4;
    const auto shapeB_bytes = Bytes{}
        .w(0x7FFF).d(0x80008002u)  // class index 0x8002 in the big form
        .d(2).d(0).d(0).d(0).d(0).d(0).d(4)
        .w(0x7FFD)                 // largest short object index
        .w(0x7FFE)
        .w(0x7FFF).d(0x7FFF)       // first big object index
        .w(0x7FFF).d(0x8001)
        .v;
    ASSERT_EQ(out.size(), at + shapeB_bytes.size());
    EXPECT_TRUE(std::equal(shapeB_bytes.begin(), shapeB_bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at)));

    ObjectPool::Clear();
    CArchive in(std::span<const BYTE>(out.data(), out.size()));
    std::vector<CObject*> back;
    for (DWORD i = 0; i < kItems; ++i) back.push_back(in.ReadObject(RUNTIME_CLASS(CTestItem)));
    in.ReadObject(RUNTIME_CLASS(CTestShape));
    auto* b = static_cast<CTestShape*>(in.ReadObject(RUNTIME_CLASS(CTestShape)));
    EXPECT_EQ(in.BytesLeft(), 0u);
    ASSERT_EQ(b->m_items.size(), 4u);
    EXPECT_EQ(b->m_items[0], back[0x7FFD - 2]);
    EXPECT_EQ(b->m_items[1], back[0x7FFE - 2]);
    EXPECT_EQ(b->m_items[2], back[0x7FFF - 2]);
    EXPECT_EQ(b->m_items[3], back[kItems - 1]);
    // The last item was given the value 32767, so a slip by one in the indices would show here.
    EXPECT_EQ(static_cast<CTestItem*>(back[kItems - 1])->m_value, kItems - 1);
}

// The derived item is written twice so that its second appearance is a back-reference, which lets
// the test try the class check on a full record and on a reference.
TEST_F(Archive, RequestedClassAcceptsDerivedClassesAndRefusesOthers) {
    auto* special = new CTestSpecialItem;
    special->m_value = 3;
    special->m_weight = 0.25f;
    auto* shape = new CTestShape;
    std::vector<BYTE> out;
    {
        CArchive ar(out);
        ar << special << special << shape;
    }
    CArchive in(std::span<const BYTE>(out.data(), out.size()));
    CTestItem* read = nullptr;
    in >> read;  // typed extraction asks for CTestItem
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsKindOf(RUNTIME_CLASS(CTestSpecialItem)));
    EXPECT_EQ(static_cast<CTestSpecialItem*>(read)->m_weight, 0.25f);
    // The back-reference is checked as well.
    EXPECT_THROW(in.ReadObject(RUNTIME_CLASS(CTestShape)), CArchiveException);
    ObjectPool::Clear();
    EXPECT_EQ(causeOf(out, RUNTIME_CLASS(CTestShape)), CArchiveException::badClass);
    // Skips 35 bytes to bring the shape to the front: 6 of header, 16 of name, 4 of value, 1 of
    // empty text, 2 of null link, 4 of weight and 2 of back-reference.
    const std::vector<BYTE> shapeOnly(out.begin() + 2 + 2 + 2 + 16 + 4 + 1 + 2 + 4 + 2, out.end());
    EXPECT_EQ(causeOf(shapeOnly, RUNTIME_CLASS(CTestItem)), CArchiveException::badClass);
}

TEST_F(Archive, UnregisteredClassesAndForeignSchemasAreRefused) {
    auto* hidden = new CTestHidden;
    std::vector<BYTE> out;
    {
        CArchive ar(out);
        ar << hidden;  // writing needs no registration
    }
    EXPECT_EQ(out, Bytes{}.newClass(1, "CTestHidden").d(0).v);
    // Reading finds the class by the name in the record, so a class absent from the registry
    // cannot be created even though writing it worked.
    EXPECT_EQ(causeOf(out), CArchiveException::badClass);

    // The two mixed-up cases use the link field of a first item, when class 1 and object 2 exist.
    // There 0x0001 names the class where an object is needed, and 0x8002 names the item itself
    // where a class is needed. Both numbers have been given out, so a check of the range alone
    // would let them through.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int cause;
    } cases[] = {
        {"unknown name", Bytes{}.newClass(1, "CNoSuchClass").d(0).v, CArchiveException::badClass},
        {"name differs in case", Bytes{}.newClass(1, "ctestitem").d(0).str("").w(0).v, CArchiveException::badClass},
        {"fixed schema mismatch", Bytes{}.newClass(2, "CTestItem").d(0).str("").w(0).v, CArchiveException::badSchema},
        {"name of 64 bytes", Bytes{}.newClass(1, std::string(64, 'C')).v, CArchiveException::badClass},
        {"class index 0", Bytes{}.w(0x8000).v, CArchiveException::badIndex},
        {"class index not read", Bytes{}.w(0x8001).v, CArchiveException::badIndex},
        {"big class index not read", Bytes{}.w(0x7FFF).d(0x80000005u).v, CArchiveException::badIndex},
        {"object index not read", Bytes{}.w(0x0001).v, CArchiveException::badIndex},
        {"big object index not read", Bytes{}.w(0x7FFF).d(0x12345678).v, CArchiveException::badIndex},
        {"class index used as object",
         Bytes{}.newClass(1, "CTestItem").d(0).str("").w(0x0001).v, CArchiveException::badIndex},
        {"object index used as class",
         Bytes{}.newClass(1, "CTestItem").d(0).str("").w(0x8002).v, CArchiveException::badIndex},
        {"name cut short", Bytes{}.w(0xFFFF).w(1).w(9).s("CTest").v, CArchiveException::endOfFile},
        {"record cut short", Bytes{}.newClass(1, "CTestItem").d(0).v, CArchiveException::endOfFile},
        {"empty", {}, CArchiveException::endOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(causeOf(c.bytes), c.cause);
        ObjectPool::Clear();
    }
}

TEST_F(Archive, VersionableClassReadsAnOlderSchemaThroughItsRecord) {
    // Schema 1 of CTestShape has no bounds.
    const auto bytes = Bytes{}.newClass(1, "CTestShape").d(1).d(42).d(1)
                           .newClass(1, "CTestItem").d(5).str("x").w(0).v;
    CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
    auto* shape = static_cast<CTestShape*>(ar.ReadObject(RUNTIME_CLASS(CTestShape)));
    ASSERT_NE(shape, nullptr);
    // The schema comes from the class record in the archive, not from the running class, which
    // writes 2. Serialize needs it to know that no bounds follow, and reading them anyway would
    // swallow the item count.
    EXPECT_EQ(shape->m_objectSchema, 1u);
    EXPECT_EQ(shape->m_schemaWord, 1u);
    EXPECT_EQ(shape->m_x, 42);
    EXPECT_EQ(shape->m_bounds, CRect());
    ASSERT_EQ(shape->m_items.size(), 1u);
    EXPECT_EQ(shape->m_items[0]->m_text, "x");
    EXPECT_EQ(ar.BytesLeft(), 0u);
    // Once the object is complete the archive has no current object schema, which it reports as
    // -1.
    EXPECT_EQ(ar.GetObjectSchema(), static_cast<UINT>(-1));
}

TEST_F(Archive, HalfReadObjectIsFreedAndLaterReferencesToItAreRefused) {
    auto* a = item(1);
    auto* shape = new CTestShape;
    shape->m_items = {a, a};
    std::vector<BYTE> out;
    {
        CArchive ar(out);
        ar << shape << a;
    }
    ObjectPool::Clear();
    // Cut inside the shape's second item reference: the shape is freed, its item survives in
    // the pool only because this test pool owns every object.
    const std::vector<BYTE> cut(out.begin(), out.end() - 3);
    // The archive ends with two references to a, 2 bytes each, one from the shape and one from the
    // direct write. Dropping 3 bytes leaves half of the shape's second reference.
    EXPECT_EQ(causeOf(cut), CArchiveException::endOfFile);
    EXPECT_EQ(ObjectPool::Count(RUNTIME_CLASS(CTestShape)), 0u);
    ObjectPool::Clear();

    // A reader that catches the failure and goes on cannot reach the objects read inside it.
    const auto bytes = Bytes{}.newClass(2, "CTestShape").d(2).d(0).d(0).d(0).d(0).d(0).d(2)
                           .newClass(1, "CTestItem").d(0).str("").w(0)  // class 3, object 4
                           .w(0x0009)                                    // nothing has index 9
                           .w(0x0004)                                    // the item read inside
                           .v;
    // The shape is class 1 and object 2, and the item inside it class 3 and object 4. The word
    // 0x0009 breaks the shape's record, which leaves 0x0004 as the next thing to read.
    CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
    try {
        ar.ReadObject(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
    EXPECT_EQ(ObjectPool::Count(RUNTIME_CLASS(CTestShape)), 0u);
    try {
        // Object 4 was read completely, but inside the record that failed. Its index must be
        // refused as if it had never been given out, or a caller could get hold of an object whose
        // owner is gone.
        ar.ReadObject(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
}

TEST_F(Archive, EveryTruncationOfAValidArchiveRaisesTheArchiveException) {
    auto* a = item(9, "text", nullptr);
    auto* s = new CTestSpecialItem;
    s->m_link = a;
    auto* shape = new CTestShape;
    // This mix puts a new class, a second class inside the first record, a link by reference and a
    // repeated member into one archive, so the cuts fall within each kind of tag.
    shape->m_items = {a, s, a};
    std::vector<BYTE> out;
    {
        CArchive ar(out);
        ar << shape << CString("tail");
    }
    ObjectPool::Clear();
    // n is the length kept, from 0 to one byte short of the whole, so the complete archive is not
    // among the cases. Cuts in the closing string let the object through and fail only at the
    // second read, which is why both reads share one try block.
    for (std::size_t n = 0; n < out.size(); ++n) {
        std::vector<BYTE> cut(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        CArchive ar(std::span<const BYTE>(cut.data(), cut.size()));
        bool raised = false;
        try {
            ar.ReadObject(RUNTIME_CLASS(CTestShape));
            CString t;
            ar >> t;
        } catch (const CArchiveException& e) {
            // A different cause leaves raised false and fails the check for that cut.
            raised = e.m_cause == CArchiveException::endOfFile;
        }
        EXPECT_TRUE(raised) << "cut at " << n;
        ObjectPool::Clear();
    }
}

TEST_F(Archive, NestingIsBoundedSoHostileFilesCannotExhaustTheStack) {
    // A chain of items, each linking a new item: depth 1 is the outermost record.
    auto chain = [](int depth) {
        Bytes b;
        // chain(3) is the class record with the first item, then two items tagged 0x8001, each
        // standing where the link of the one before it goes, and a null for the last link. Each
        // link is thus read while the item around it is still open.
        b.newClass(1, "CTestItem").d(0).str("");
        for (int i = 1; i < depth; ++i) b.w(0x8001).d(static_cast<std::uint32_t>(i)).str("");
        b.w(0x0000);
        return b.v;
    };
    const auto ok = chain(CArchive::nMaxObjectDepth);
    CArchive in(std::span<const BYTE>(ok.data(), ok.size()));
    auto* outer = static_cast<CTestItem*>(in.ReadObject(nullptr));
    int depth = 0;
    for (CObject* o = outer; o; o = static_cast<CTestItem*>(o)->m_link) ++depth;
    // The limit itself is allowed; only one level more is refused, and with a cause that differs
    // from damaged or short data.
    EXPECT_EQ(depth, CArchive::nMaxObjectDepth);
    ObjectPool::Clear();
    EXPECT_EQ(causeOf(chain(CArchive::nMaxObjectDepth + 1)), CArchiveException::genericException);
}

TEST_F(Archive, WritingRefusesClassesThatCannotBeReadBack) {
    // Plain declares no runtime class, so GetRuntimeClass gives that of CObject, and a record
    // could not name the real type.
    struct Plain : CObject {};
    Plain p;
    std::vector<BYTE> out;
    CArchive ar(out);
    EXPECT_THROW(ar.WriteObject(&p), CArchiveException);  // CObject itself is not serialisable
    CArchive in(std::span<const BYTE>(out.data(), out.size()));
    // The direction is checked before the object, so even a null is refused when writing to an
    // archive opened for reading.
    EXPECT_THROW(in.WriteObject(nullptr), CArchiveException);
    EXPECT_THROW(ar.ReadObject(nullptr), CArchiveException);
}

// A writer that frees an object it wrote before the archive ends: a new object at that
// address must go out whole, not as a reference to the freed one. The second object is made
// in the first one's storage, so the case does not depend on the allocator. Both ways of
// remembering written objects are taken: the archive alone marks objects, an archive opened
// inside another one keeps a table.
TEST_F(Archive, AnObjectWrittenAndFreedEarlyLeavesNoReferenceBehind) {
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "inside another archive" : "alone");
        alignas(CTestItem) unsigned char storage[sizeof(CTestItem)];
        std::vector<BYTE> outerBytes, out;
        // The counter belongs to the class and carries over from other tests, so only its growth
        // is compared.
        const std::size_t earlyBefore = CArchive::WrittenObjectsDestroyedEarly();
        {
            // Declared before ar and therefore destroyed after it, so the outer archive stays open
            // for as long as the inner one writes.
            std::unique_ptr<CArchive> outer;
            if (nested) outer = std::make_unique<CArchive>(outerBytes);
            CArchive ar(out);
            auto* first = new (storage) CTestItem;
            first->m_value = 1;
            ar.WriteObject(first);
            // The CObject destructor reports the address to CArchive::NoteObjectDestroyed while ar
            // is still open. Without that report, the second object at the same address would be
            // taken for the first and go out as a reference.
            first->~CTestItem();
            auto* second = new (storage) CTestItem;
            second->m_value = 2;
            ar.WriteObject(second);
            second->~CTestItem();
        }
        // Both objects end before their archive, so the second counts too, although nothing is
        // written after it.
        EXPECT_EQ(CArchive::WrittenObjectsDestroyedEarly() - earlyBefore, 2u);

        CArchive in(std::span<const BYTE>(out.data(), out.size()));
        CObject *a = nullptr, *b = nullptr;
        in >> a >> b;
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_EQ(static_cast<CTestItem*>(a)->m_value, 1u);
        EXPECT_EQ(static_cast<CTestItem*>(b)->m_value, 2u);
    }
}

// An object goes out as a reference only in the archive that wrote it: not in an archive
// opened inside that one, not in a later one, and a copy of it is an object of its own.
TEST_F(Archive, OnlyTheArchiveThatWroteAnObjectWritesItAsAReference) {
    CTestItem* a = item(1, "a");
    std::vector<BYTE> outer, inner, later;
    {
        CArchive ar(outer);
        ar << a;
        // Copied after a was written, so anything the archive may have noted in a must not pass to
        // the copy as if it had been written too.
        CTestItem copy(*a);
        {
            CArchive nested(inner);
            nested << a << a;
        }
        // The copy takes index 3 as a new object of class 1; after that a goes out as 0x0002 and
        // the copy as 0x0003.
        ar << &copy << a << &copy;
    }
    {
        CArchive ar(later);
        ar << a << a;
    }
    const auto whole = Bytes{}.newClass(1, "CTestItem").d(1).str("a").w(0x0000).v;
    EXPECT_EQ(outer, Bytes{whole}.w(0x8001).d(1).str("a").w(0x0000).w(0x0002).w(0x0003).v);
    // The nested archive starts its own count, so it repeats the class record and gives a the
    // index 2 again.
    EXPECT_EQ(inner, Bytes{whole}.w(0x0002).v);
    EXPECT_EQ(later, Bytes{whole}.w(0x0002).v);
}

// Archives writing the same objects on two threads at once each write every byte as alone.
TEST_F(Archive, ArchivesOnTwoThreadsWriteTheSameObjectsAsEachAlone) {
    auto* shape = new CTestShape;
    CTestItem* shared = item(5, "shared");
    // Odd items link to shared, so it is written in full inside item 1 and as a reference from
    // item 3 on. Both threads therefore keep meeting an object that the other may be writing at
    // that moment.
    for (DWORD v = 0; v < 50; ++v) shape->m_items.push_back(item(v, "", v % 2 ? shared : nullptr));
    shape->m_items.push_back(shared);
    const auto write = [shape] {
        std::vector<BYTE> out;
        CArchive ar(out);
        ar << shape << shape;
        return out;
    };
    // Taken before the threads start, so it shows the bytes of a writer that had no competition.
    const std::vector<BYTE> alone = write();
    std::atomic<int> differing{0};
    const auto run = [&] {
        for (int i = 0; i < 200; ++i)
            if (write() != alone) ++differing;
    };
    std::thread first(run), second(run);
    first.join();
    second.join();
    EXPECT_EQ(differing.load(), 0);
}

// WriteTemporary keeps what it wrote until the archive ends; objects that outlive their
// archive (nested archives included) are not counted.
TEST_F(Archive, TemporariesLiveUntilTheArchiveEnds) {
    const std::size_t earlyBefore = CArchive::WrittenObjectsDestroyedEarly();
    std::vector<BYTE> out, inner;
    {
        CArchive ar(out);
        for (DWORD v = 1; v <= 3; ++v) {
            auto t = std::make_unique<CTestItem>();
            t->m_value = v;
            // Ownership passes to the archive, which keeps the object alive. If each were freed at
            // the end of its turn, the next could be made at the same address and be mistaken for
            // one already written.
            ar.WriteTemporary(std::move(t));
        }
        // A null is accepted and writes a null reference, which is read back as the fourth object
        // below.
        ar.WriteTemporary(nullptr);
        EXPECT_EQ(ObjectPool::Count(RUNTIME_CLASS(CTestItem)), 3u);
        CTestItem* nestedItem = item(9);
        {
            CArchive nested(inner);
            nested.WriteObject(nestedItem);
        }
        delete nestedItem;  // its archive is done, the outer one never wrote it
    }
    EXPECT_EQ(CArchive::WrittenObjectsDestroyedEarly(), earlyBefore);
    // Closing the archive has freed the three temporaries, and the nested item was deleted by
    // hand, so the pool is empty.
    EXPECT_EQ(ObjectPool::Count(), 0u);

    CArchive in(std::span<const BYTE>(out.data(), out.size()));
    std::set<CObject*> distinct;
    for (DWORD v = 1; v <= 3; ++v) {
        CObject* o = nullptr;
        in >> o;
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(static_cast<CTestItem*>(o)->m_value, v);
        distinct.insert(o);
    }
    // Starts as a value that is not null, so a read that left the pointer alone would be noticed.
    CObject* none = reinterpret_cast<CObject*>(1);
    in >> none;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(in.BytesLeft(), 0u);
}

}  // namespace

// Records whether its constructor was told it is made for a record, and makes an object of
// its own class inside that constructor (one level), which must be told no.
class CTestMadeForRead : public CObject {
    DECLARE_SERIAL(CTestMadeForRead)
public:
    // The mark is taken in the initialiser of the first member, before the body makes another
    // object. The second call shows that taking it also cleared it, and the inner object shows
    // that nothing made during construction inherits it. Passing true stops the nesting after one
    // level.
    explicit CTestMadeForRead(bool inner = false) : m_madeForRead(CArchive::TakeMakingForRead()) {
        m_askedAgain = CArchive::TakeMakingForRead();
        if (!inner) m_inner = std::make_unique<CTestMadeForRead>(true);
    }
    void Serialize(CArchive& ar) override {
        // Only m_value goes into the record. The flags and the inner object come from the
        // constructor, so after a read they describe how the object was made.
        if (ar.IsStoring()) ar << m_value;
        else ar >> m_value;
    }
    bool m_madeForRead;
    bool m_askedAgain;
    std::unique_ptr<CTestMadeForRead> m_inner;
    DWORD m_value = 0;
};
IMPLEMENT_SERIAL(CTestMadeForRead, CObject, 1)

namespace {

TEST(ArchiveMaking, OnlyTheObjectMadeForARecordIsToldSoAndOnlyOnce) {
    CTestMadeForRead direct;
    EXPECT_FALSE(direct.m_madeForRead);
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        direct.m_value = 42;
        ar.WriteObject(&direct);
    }
    CArchive in(std::span<const BYTE>(bytes.data(), bytes.size()));
    // The plain TEST has no fixture to empty the pool, so the unique_ptr owns the object that was
    // read.
    std::unique_ptr<CObject> read(in.ReadObject(RUNTIME_CLASS(CTestMadeForRead)));
    auto* made = dynamic_cast<CTestMadeForRead*>(read.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_value, 42u);
    EXPECT_TRUE(made->m_madeForRead);
    EXPECT_FALSE(made->m_askedAgain);
    ASSERT_TRUE(made->m_inner);
    EXPECT_FALSE(made->m_inner->m_madeForRead);
    // Nothing is left over for objects made after the read.
    EXPECT_FALSE(CArchive::TakeMakingForRead());
    EXPECT_FALSE(CTestMadeForRead().m_madeForRead);
}

}  // namespace

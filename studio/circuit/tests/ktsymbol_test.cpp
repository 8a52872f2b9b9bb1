// Component symbols: building from a drawing and a specification, labels, tables, find and
// replace, merging, plots and the record in every version the files carry.
#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vld/archive.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/porttype.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/text.h"
#include "vld/recording_dc.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---------------------------------------------------------------- fixtures

CmpSpec Spec(const std::string& text) {
    CmpSpec spec;
    CmpSpecTextSource source(text);
    // A record that cannot be read fails the test here, with its text, but the helper still
    // returns the specification, so later failures in the same test may only follow from this one.
    EXPECT_NE(spec.ReadRecord(source), 0) << text;
    return spec;
}

// Fills up to the column, or adds a single space when the text already reaches it, so the colon
// put after it stays separated. "INP1 A In" gets 11 spaces; "PAR1 A Gain (1.5 -10 10)" has 24
// characters and gets one.
std::string Pad(std::string s, std::size_t column) {
    s.append(s.size() < column ? column - s.size() : 1, ' ');
    return s;
}

// A header line and port lines in the specification files' layout.
std::string Header(const char* kind, const char* code, const char* name, const char* token) {
    // The code is written in hexadecimal while the builds pass it in decimal: "0011" goes with 17,
    // "0192" with 402 and "01A4" with 420.
    return Pad(std::string(">") + kind + " " + code + " " + name + " " + token, 20) + ":\n";
}
std::string Port(const std::string& line) { return Pad(line, 20) + ":\n"; }

struct Studio : IKTStudio {
    // Returns a pointer into the map, or null for a code without an entry. Clearing the map
    // therefore takes the specification away from symbols that look theirs up by code, which the
    // find and replace test uses.
    const CmpSpec* GetCmpSpec(int code) const override {
        auto it = specs.find(code);
        return it == specs.end() ? nullptr : &it->second;
    }
    int GetDeviceFamily() const override { return family; }
    bool IsMacroDesign() const override { return macro; }
    std::map<int, CmpSpec> specs;
    int family = 0;
    bool macro = false;
};

// Installs a studio for one test.
class WithStudio : public ::testing::Test {
protected:
    // The installed pointer refers to a member of this fixture, so TearDown must take it out again
    // before the fixture is destroyed; otherwise the next test would start with a dangling studio.
    void SetUp() override { KTSetStudio(&studio); }
    void TearDown() override { KTSetStudio(nullptr); }
    Studio studio;
};

struct Child {
    std::string name;
    bool text;
    RECT r;
};

// Builds a text or a rectangle under the given name. The name matters more than the shape, because
// building and label updates find their targets by it, as "PAR1TXT" or "BoundBox".
CODComponent* MakeChild(const Child& c) {
    CODComponent* out;
    if (c.text) {
        auto* t = new CODTextComponent;
        CMeasuringDC dc;
        t->CreateInRect(c.r, &dc);
        // Texts start out empty, so a label that the build leaves alone reads "" in the tests, as
        // that of an analogue parameter does.
        t->SetText("");
        out = t;
    } else {
        auto* r = new CODRectComponent;
        r->Create(c.r.left, c.r.top, c.r.right, c.r.bottom);
        out = r;
    }
    out->SetName(c.name.c_str());
    return out;
}

// The bytes of a symbol file: one drawing record with these children.
std::vector<BYTE> Drawing(const std::vector<Child>& children) {
    // The children go into a plain drawing, not into a symbol, so the bytes hold just the
    // drawing's record and none of the symbol's own fields; the build has to supply those.
    SmartPtr<KTSymbolBase> d(new KTSymbolBase);
    for (const Child& c : children) d->AppendChild(MakeChild(c));
    CODRgn tmp;
    d->UpdateRegion(tmp, FALSE);
    std::vector<BYTE> out;
    CArchive ar(out);
    d->Serialize(ar);
    return out;
}

// The four texts that show a symbol's identity. UpdateLabels fills them by name, so a drawing
// without them can still be built but shows no identity.
const std::vector<Child> kIdTexts = {{"NAME_TXT", true, {0, 0, 60, 12}},
                                     {"ID_TXT", true, {0, 12, 60, 24}},
                                     {"ALTID_TXT", true, {0, 24, 60, 36}},
                                     {"ALTNAME_TXT", true, {0, 36, 60, 48}}};

std::vector<Child> With(std::vector<Child> a, const std::vector<Child>& b) {
    // The first list is taken by value and extended, so the shared constant kIdTexts stays as it
    // is however many drawings are made from it.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Parameter labels and marks 1 to n.
std::vector<Child> Params(int n) {
    // Each parameter gets a row 12 units below the one before: number 1 has its label from y 62 to
    // 74 and its mark at x 62 to 66. Number 10 is named "PAR:TXT", ':' being the character after
    // '9', and 25 is "PARITXT".
    std::vector<Child> out;
    for (int i = 1; i <= n; ++i) {
        // Past 9 the digit runs on through the character set, as the names do.
        const std::string digit(1, static_cast<char>('0' + i));
        out.push_back({"PAR" + digit + "TXT", true, {0, 50 + 12 * i, 60, 62 + 12 * i}});
        out.push_back({"PAR" + digit + "MARK", false, {62, 50 + 12 * i, 66, 54 + 12 * i}});
    }
    return out;
}

CString TextOf(const KTSymbol& s, const char* name) {
    auto* t = dynamic_cast<CODTextComponent*>(s.FindChildByName(name));
    return t ? t->GetText() : CString("<none>");
}

// The child is used without a null check, so the name must exist in the drawing that the test
// built.
COLORREF FillOf(const KTSymbol& s, const char* name) {
    CODFillProperties f(OD_PROP_FILL);
    s.FindChildByName(name)->GetPropertyEx(f, OD_PROP_FILL, TRUE);
    return f.GetColor();
}

COLORREF LineOf(const KTSymbol& s, const char* name) {
    CODLineProperties l(OD_PROP_LINE);
    s.FindChildByName(name)->GetPropertyEx(l, OD_PROP_LINE, TRUE);
    return l.GetColor();
}

std::vector<BYTE> Store(KTSymbol& s) {
    std::vector<BYTE> out;
    CArchive ar(out);
    s.Serialize(ar);
    return out;
}

// The const span makes this a loading archive, and the symbol may already hold data: several tests
// load over a filled symbol to see what is replaced and what stays.
void Load(KTSymbol& s, const std::vector<BYTE>& bytes) {
    CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
    s.Serialize(ar);
}

// A symbol record of any version, written field by field after an empty drawing.
struct Record {
    std::vector<BYTE> bytes;
    // Begins with the record of an empty drawing, so the size of a fresh Record is also the offset
    // of the symbol's own fields. Two tests use it that way. The archive ends with the
    // constructor, and later fields are appended directly to the bytes.
    Record() {
        SmartPtr<KTSymbolBase> d(new KTSymbolBase);
        CArchive ar(bytes);
        d->Serialize(ar);
    }
    Record& dw(DWORD v) {
        append(&v, 4);
        return *this;
    }
    Record& fl(float v) { return dw(std::bit_cast<DWORD>(v)); }
    // One length byte and then the characters without a terminator. The short form serves texts
    // below 255 characters only, which all texts written here are.
    Record& str(const std::string& s) {
        const BYTE n = static_cast<BYTE>(s.size());
        append(&n, 1);
        append(s.data(), s.size());
        return *this;
    }
    Record& byte(BYTE b) {
        append(&b, 1);
        return *this;
    }
    void append(const void* p, std::size_t n) {
        auto* b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

// A record of version v: parameters n = 100 + n, texts "s<n>", formulas "{f<n>}", entries
// (k, -k) for m of them (written when the version stores entries).
Record Versioned(int v, int code, int m, int parCount = 3) {
    Record r;
    // The marker's low 16 bits are the version, so version 6 starts with 0x12340006. Code,
    // address, time slices and parameter count follow in that order.
    r.dw(0x12340000u | static_cast<DWORD>(v)).dw(code).dw(0x10020005).dw(2).dw(parCount);
    for (int n = 0; n < (v <= 1 ? 10 : 20); ++n) r.fl(100.0f + n);
    r.str("Mix");
    r.dw(1).dw(7).dw(4).dw(5).dw(2);  // kind, word 2, columns, rows, current column
    // Up to version 2 the table has a fixed 1024 entries and no count in the record, so m is
    // ignored there. From version 3 the count m and one more word, 77 here, come first.
    const int entries = v <= 2 ? 1024 : m;
    if (v >= 3) r.dw(m).dw(77);
    // The two arrays are interleaved in the file: the first float of each pair goes to m_data, the
    // second to m_colValues. The opposite signs show a swap.
    for (int k = 0; k < entries; ++k) r.fl(static_cast<float>(k)).fl(-static_cast<float>(k));
    for (int n = 0; n < (v <= 1 ? 10 : 20); ++n) r.str("s" + std::to_string(n));
    if (v >= 4)
        for (int n = 0; n < 10; ++n) r.str("{f" + std::to_string(n) + "}");
    if (v >= 5) r.str("end");
    if (v >= 6) r.byte(0).dw(0x05);
    return r;
}

// A record of the oldest form, without marker: code 17, ten parameters n + 0.5, a full table.
Record OldRecord() {
    Record r;
    // The first word is the code itself where newer records have the marker, so the reader has to
    // tell the two forms apart by that word. No texts, formulas or range end follow the table,
    // which ends the record.
    r.dw(17).dw(0x305).dw(4).dw(2);
    for (int n = 0; n < 10; ++n) r.fl(n + 0.5f);
    r.str("Old").dw(0).dw(1).dw(10).dw(1).dw(1);
    for (int k = 0; k < 1024; ++k) r.fl(1.0f).fl(2.0f);
    return r;
}

// ---------------------------------------------------------------- the record

TEST(SymbolRecord, VersionSixRoundTripsByteForByte) {
    KTSymbol s;
    s.SetCode(KTSymbol::kDataTable);
    s.SetAddress(0x10020005);
    s.SetTSlice(3);
    s.SetParCount(4);
    for (int n = 0; n < 20; ++n) s.SetParameter(n, n * 1.5f - 3);
    // The value is set and read as bits because passing a signalling NaN through floating point
    // registers may quiet it: 0x7FA00001 would then come back as 0x7FE00001 and the stored bytes
    // would change.
    s.SetParameter(7, std::bit_cast<float>(0x7FA00001u));  // a signalling NaN keeps its bits
    s.SetLabelText("Table1", TRUE);
    s.m_nTableKind = 2;
    s.m_nTableWord = 9;
    s.m_nColumns = 3;
    s.m_nRows = 4;
    s.m_nCurColumn = 2;
    // The size, 3 columns by 4 rows, has to be set before the loop, since it makes room in both
    // m_data and m_colValues.
    s.SetTableSize(12);
    for (int k = 0; k < 12; ++k) {
        s.m_data[k] = k * 0.25f;
        s.m_colValues[k] = 100.0f - k;
    }
    for (int n = 0; n < 20; ++n) s.SetStringParameter(n, CString(("text" + std::to_string(n)).c_str()));
    for (int n = 0; n < 10; ++n) s.SetFormula(n, CString(("{a*" + std::to_string(n) + "}").c_str()));
    s.SetRangeEnd("9:9");
    s.m_nProcMask = 0x81;

    const std::vector<BYTE> once = Store(s);
    KTSymbol back;
    Load(back, once);
    EXPECT_EQ(back.GetParameterBits(7), 0x7FA00001u);
    EXPECT_EQ(back.GetLabel(), "Table1");
    EXPECT_EQ(back.GetTableSize(), 12);
    EXPECT_EQ(back.m_nProcMask, 0x81);
    // Storing the loaded symbol again compares the fields that have no check of their own, such as
    // the texts, the formulas and the table words.
    EXPECT_EQ(Store(back), once);

    // The own fields follow the drawing's record: marker, code, address, slices, count.
    const std::size_t own = Record().bytes.size();
    DWORD w[5];
    std::memcpy(w, once.data() + own, sizeof w);
    EXPECT_THAT(w, ElementsAre(0x12340006u, 420u, 0x10020005u, 3u, 4u));
}

// Texts in a few scattered slots: only those are kept, the record still holds every slot, and
// a record read over a symbol leaves none of the symbol's earlier texts behind.
TEST(SymbolRecord, ScatteredTextsRoundTrip) {
    KTSymbol s;
    // The slots are filled out of order, slot 2 is written twice and slot 9 is emptied again, so
    // insertion, replacement and removal are all used before the record is stored. Slot 20 is one
    // past the last and must be ignored.
    s.SetStringParameter(17, "last");
    s.SetStringParameter(2, "wave.f32");
    s.SetStringParameter(9, "dropped");
    s.SetStringParameter(9, "");
    s.SetStringParameter(2, "tone.f32");
    s.SetStringParameter(20, "past the slots");
    s.SetFormula(0, "{t}");
    s.SetFormula(9, "{g*2}");
    const std::vector<BYTE> once = Store(s);

    KTSymbol back;
    // These sit in slots that the stored record holds as empty, so loading has to remove them and
    // not merely add the texts it finds.
    back.SetStringParameter(4, "earlier");
    back.SetFormula(3, "{earlier}");
    Load(back, once);
    for (int n = 0; n < KTSymbol::kSlots; ++n) {
        const char* want = n == 2 ? "tone.f32" : n == 17 ? "last" : "";
        EXPECT_EQ(back.GetStringParameter(n), want) << n;
    }
    for (int n = 0; n < KTSymbol::kFormulas; ++n) {
        const char* want = n == 0 ? "{t}" : n == 9 ? "{g*2}" : "";
        EXPECT_EQ(back.GetFormula(n), want) << n;
    }
    EXPECT_EQ(back.GetStringParameter(20), "");
    EXPECT_EQ(Store(back), once);

    KTSymbol full;
    // Filling from the highest slot down makes every new text sort before those already there. The
    // length tells the slot: number 3 holds "aaaa", length 4.
    for (int n = KTSymbol::kSlots - 1; n >= 0; --n) full.SetStringParameter(n, CString(std::string(n + 1, 'a').c_str()));
    for (int n = 0; n < KTSymbol::kSlots; ++n) EXPECT_EQ(full.GetStringParameter(n).GetLength(), n + 1) << n;
    // Emptying the even slots must not shift the odd ones: slot 3 still has length 4 afterwards,
    // while slots 2 and 4 read as empty.
    for (int n = 0; n < KTSymbol::kSlots; n += 2) full.SetStringParameter(n, "");
    for (int n = 0; n < KTSymbol::kSlots; ++n) EXPECT_EQ(full.GetStringParameter(n).GetLength(), n % 2 ? n + 1 : 0) << n;
}

// Parameter texts, formulas, the merged list and the range end share one store: each kind
// keeps to its own slots at their edges, and a record read over a symbol replaces the record's
// texts while the compiler's merged list stays.
TEST(SymbolRecord, TextsOfEachKindKeepToTheirOwnSlots) {
    KTSymbol s;
    // The last slot and its neighbours on both sides are written for each kind. In a shared store
    // an index that is not checked would land in another kind's text, which is why the merged list
    // and range end must still be empty afterwards.
    s.SetStringParameter(KTSymbol::kSlots - 1, "p19");
    s.SetStringParameter(KTSymbol::kSlots, "no slot");
    s.SetStringParameter(-1, "no slot");
    s.SetFormula(0, "{f0}");
    s.SetFormula(KTSymbol::kFormulas - 1, "{f9}");
    s.SetFormula(KTSymbol::kFormulas, "no slot");
    s.SetFormula(-1, "no slot");
    EXPECT_EQ(s.GetMergedList(), "");
    EXPECT_EQ(s.GetRangeEnd(), "");
    s.SetRangeEnd("4:2");
    s.SetMergedList("1:2-0");
    EXPECT_EQ(s.GetStringParameter(KTSymbol::kSlots - 1), "p19");
    EXPECT_EQ(s.GetStringParameter(0), "");
    EXPECT_EQ(s.GetFormula(0), "{f0}");
    EXPECT_EQ(s.GetFormula(KTSymbol::kFormulas - 1), "{f9}");
    EXPECT_EQ(s.GetMergedList(), "1:2-0");
    EXPECT_EQ(s.GetRangeEnd(), "4:2");
    const std::vector<BYTE> saved = Store(s);

    // Emptying the merged list leaves the record's texts and bytes as they were.
    s.SetMergedList("");
    EXPECT_EQ(s.GetRangeEnd(), "4:2");
    EXPECT_EQ(Store(s), saved);

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        const char* rangeEnd;
        const char* formula9;
    };
    const Case cases[] = {
        {"own record", saved, "4:2", "{f9}"},
        {"version 6", Versioned(6, 17, 0).bytes, "end", "{f9}"},
        {"version 4, no range end", Versioned(4, 17, 0).bytes, "", "{f9}"},
        {"version 3, no formulas", Versioned(3, 17, 0).bytes, "", ""},
        {"no marker", OldRecord().bytes, "", ""},
    };
    for (const Case& c : cases) {
        KTSymbol back;
        // The symbol is given a text of every kind before loading. Versions that lack a kind must
        // still clear it: version 4 has no range end, so "old" has to become empty instead of
        // surviving.
        back.SetMergedList("3:1-0,3:2-0");
        back.SetRangeEnd("old");
        back.SetFormula(KTSymbol::kFormulas - 1, "{old}");
        back.SetStringParameter(KTSymbol::kSlots - 1, "old");
        Load(back, c.bytes);
        EXPECT_EQ(back.GetMergedList(), "3:1-0,3:2-0") << c.what;
        EXPECT_EQ(back.GetRangeEnd(), c.rangeEnd) << c.what;
        EXPECT_EQ(back.GetFormula(KTSymbol::kFormulas - 1), c.formula9) << c.what;
        // The value differs from case to case, "p19" from the own record, "s19" from a versioned
        // one and nothing from the oldest form, so only the disappearance of the earlier text is
        // checked.
        EXPECT_NE(back.GetStringParameter(KTSymbol::kSlots - 1), "old") << c.what;
    }
    KTSymbol back;
    Load(back, saved);
    EXPECT_EQ(Store(back), saved);
}

TEST(SymbolRecord, OlderVersionsReadAsTheirRulesSay) {
    // The size after reading can differ from the entries in the file. Code 387 in version 2 has
    // 1024 entries, becomes code 402 and grows to 11000. Code 400 in the same version ends with no
    // table, yet its 1024 entries still have to be read past.
    struct Case {
        const char* what;
        int version, code, m;
        int size, fromFile;  // table size and entries read from the file
        bool texts10to19, formulas, rangeEnd, mask;
        int code2;  // the code after reading
    } cases[] = {
        {"v1: half the parameters and texts", 1, 420, 0, 1024, 1024, false, false, false, false, 420},
        {"v2 code 387 is a plot of 11000", 2, 387, 0, 11000, 1024, true, false, false, false, 402},
        {"v2 code 400 drops its table", 2, 400, 0, 0, 0, true, false, false, false, 400},
        {"v3 plot of 500 grows to 11000", 3, 402, 500, 11000, 500, true, false, false, false, 402},
        {"v4 has formulas", 4, 17, 2, 2, 2, true, true, false, false, 17},
        {"v5 has no mask", 5, 17, 2, 2, 2, true, true, true, false, 17},
        {"v6 table of 20 stays 20", 6, 420, 20, 20, 20, true, true, true, true, 420},
        {"388 reads as 422", 6, 388, 0, 0, 0, true, true, true, true, 422},
        {"389 reads as 416", 6, 389, 0, 0, 0, true, true, true, true, 416},
        {"385 reads as 420", 2, 385, 0, 1024, 1024, true, false, false, false, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r = Versioned(c.version, c.code, c.m);
        r.dw(0xCAFEF00D);  // what follows the record stays unread
        KTSymbol s;
        // The archive is made here and not by Load, so that the bytes left can be counted. Exactly
        // the four appended ones must remain; a wrong field count for a version shows up as
        // another number.
        CArchive ar(std::span<const BYTE>(r.bytes.data(), r.bytes.size()));
        s.Serialize(ar);
        EXPECT_EQ(ar.BytesLeft(), 4u);
        // Whatever version was read, the symbol holds the current marker afterwards, so storing it
        // writes the current form.
        EXPECT_EQ(s.GetMarker(), KTSymbol::kMarker);
        EXPECT_EQ(s.GetCode(), c.code2);
        EXPECT_EQ(s.GetLabel(), "Mix");
        EXPECT_EQ(s.GetParameter(9), 109.0f);
        // The texts10to19 flag covers the numeric parameters too, because version 1 stores ten of
        // each and the upper half must then be zero or empty.
        EXPECT_EQ(s.GetParameter(10), c.texts10to19 ? 110.0f : 0.0f);
        EXPECT_EQ(s.GetStringParameter(9), "s9");
        EXPECT_EQ(s.GetStringParameter(19), c.texts10to19 ? "s19" : "");
        EXPECT_EQ(s.GetFormula(9), c.formulas ? "{f9}" : "");
        EXPECT_EQ(s.GetRangeEnd(), c.rangeEnd ? "end" : "");
        EXPECT_EQ(s.m_nProcMask, c.mask ? 5 : 0);
        EXPECT_EQ(s.m_nTableWord, c.version >= 3 ? 77 : 0);
        ASSERT_EQ(s.GetTableSize(), c.size);
        ASSERT_EQ(static_cast<int>(s.m_colValues.size()), c.size);
        // Checks the last pair that came from the file: with 500 entries, m_data[499] is 499 and
        // m_colValues[499] is -499. The next entry, 500, belongs to the grown part and must be
        // zero.
        if (c.fromFile > 0) {
            EXPECT_EQ(s.m_data[c.fromFile - 1], c.fromFile - 1.0f);
            EXPECT_EQ(s.m_colValues[c.fromFile - 1], 1.0f - c.fromFile);
        }
        if (c.size > c.fromFile) {
            EXPECT_EQ(s.m_data[c.fromFile], 0.0f);
        }
    }
}

TEST(SymbolRecord, OldRecordsWithoutMarker) {
    const Record r = OldRecord();
    KTSymbol s;
    Load(s, r.bytes);
    EXPECT_EQ(s.GetCode(), 17);
    EXPECT_EQ(s.GetAddress(), 0x305);
    EXPECT_EQ(s.GetParameter(9), 9.5f);
    EXPECT_EQ(s.GetLabel(), "Old");
    EXPECT_EQ(s.GetTableSize(), 1024);
    EXPECT_EQ(s.m_data[1023], 1.0f);

    // Cut short: the symbol starts empty and the load goes on.
    std::vector<BYTE> cut(r.bytes.begin(), r.bytes.end() - 100);
    KTSymbol t;
    EXPECT_NO_THROW(Load(t, cut));
    EXPECT_EQ(t.GetCode(), 0);
    EXPECT_EQ(t.GetAddress(), 999);
    EXPECT_EQ(t.GetParameter(1), 0.0f);
    EXPECT_EQ(t.GetLabel(), "NoName");
    EXPECT_EQ(t.m_nTableKind, 0);
}

TEST(SymbolRecord, DamagedCountsAreBounded) {
    // A parameter count beyond the slots is cut to 19.
    {
        KTSymbol s;
        // Parameters are numbered from 1 and there are 20 slots, so 19 is the last number that has
        // a slot. A negative count becomes 0.
        Load(s, Versioned(6, 17, 0, 25).bytes);
        EXPECT_EQ(s.GetParCount(), 19);
        s.SetParCount(-3);
        EXPECT_EQ(s.GetParCount(), 0);
    }
    // A table larger than the bytes left fails the load instead of misreading what follows.
    for (DWORD m : {3u, 0x10000000u, 0xFFFFFFFFu}) {
        Record r = Versioned(6, 420, 2);
        // Patch M (the word after the five table words) to claim more entries than follow.
        const std::size_t at = Record().bytes.size() + 5 * 4 + 20 * 4 + 4 + 5 * 4;
        std::memcpy(r.bytes.data() + at, &m, 4);
        r.bytes.resize(at + 8 + 2 * 8);  // the two entries, nothing after
        KTSymbol s;
        EXPECT_THROW(Load(s, r.bytes), CArchiveException) << m;
    }
    // A short record of the current kind ends the load.
    Record r = Versioned(6, 17, 0);
    // Only the last byte of the processor mask is lost, so everything before it reads well and the
    // load still has to fail.
    r.bytes.pop_back();
    KTSymbol s;
    EXPECT_THROW(Load(s, r.bytes), CArchiveException);
}

// ---------------------------------------------------------------- building

class Build : public WithStudio {};

TEST_F(Build, SetsUpTheSymbolFromItsSpecification) {
    const std::string text = Header("G", "0011", "Gain", "Gain") + Port("INP1 A In") + Port("OUT1 L Out") +
                             Port("PAR1 A Gain (1.5 -10 10)") + Port("PAR2 I Taps (4 1 64)") + "^\n";
    CmpSpec spec = Spec(text);
    // Port children come in pairs: the text takes the port's name from the specification, and the
    // rectangle takes the colour of its type letter. PAR1 has a port rectangle too, which is
    // coloured in the same way.
    const std::vector<Child> ports = {{"INP1_TXT", true, {0, 0, 10, 10}},  {"INP1_PORT", false, {0, 0, 4, 4}},
                                      {"OUT1_TXT", true, {50, 0, 60, 10}}, {"OUT1_PORT", false, {56, 0, 60, 4}},
                                      {"PAR1_PORT", false, {0, 20, 4, 24}}};
    KTSymbol s;
    // The build combines three sources: the children come from the drawing, the names, types and
    // defaults from the specification, and the code from the argument. Address and label have no
    // source here and keep their defaults, 999 and "NoName".
    ASSERT_TRUE(s.BuildFromBytes(Drawing(With(With(kIdTexts, ports), Params(2))), 17, &spec));
    EXPECT_EQ(s.GetName(), "Sym_Gain_G");
    EXPECT_EQ(s.GetParCount(), 2);
    EXPECT_EQ(s.GetAddress(), 999);
    EXPECT_EQ(s.GetLabel(), "NoName");
    EXPECT_EQ(s.GetStoredLabel(), "NoName");
    EXPECT_EQ(TextOf(s, "NAME_TXT"), "Gain");
    // 999 = 0x3E7: processor (bits 8 to 11 = 3) + 1, index 0xE7.
    EXPECT_EQ(TextOf(s, "ID_TXT"), "[4:231,0]");
    EXPECT_EQ(TextOf(s, "ALTID_TXT"), "[4:231,0]");
    EXPECT_EQ(TextOf(s, "ALTNAME_TXT"), "NoName");
    EXPECT_EQ(TextOf(s, "INP1_TXT"), "In");
    EXPECT_EQ(TextOf(s, "OUT1_TXT"), "Out");
    EXPECT_EQ(FillOf(s, "INP1_PORT"), PortTypeColor('A'));
    EXPECT_EQ(FillOf(s, "OUT1_PORT"), PortTypeColor('L'));
    EXPECT_EQ(FillOf(s, "PAR1_PORT"), PortTypeColor('A'));
    // The first number in the brackets is the default: "(1.5 -10 10)" gives 1.5 and "(4 1 64)"
    // gives 4.
    EXPECT_EQ(s.GetParameter(1), 1.5f);
    EXPECT_EQ(s.GetParameter(2), 4.0f);
    EXPECT_EQ(TextOf(s, "PAR1TXT"), "");  // analogue parameters keep their label
    EXPECT_EQ(TextOf(s, "PAR2TXT"), "Taps=4");
    EXPECT_EQ(s.GetTableSize(), 0);
    EXPECT_EQ(s.m_nColumns, 10);
    EXPECT_EQ(s.m_nTableWord2, 1);

    // Built, written and read back: the same bytes again.
    const std::vector<BYTE> once = Store(s);
    KTSymbol back;
    Load(back, once);
    EXPECT_EQ(Store(back), once);
}

TEST_F(Build, TablesAndBoxesByCode) {
    CmpSpec table = Spec(Header("H", "01A4", "ParTable", "ParTable") + Port("OUT1 A Out") + "^\n");
    KTSymbol t;
    ASSERT_TRUE(t.BuildFromBytes(Drawing(kIdTexts), 420, &table));
    ASSERT_EQ(t.GetTableSize(), 1024);
    // The build numbers the column values by their index, entry 1023 holding 1023, and leaves the
    // table's data at zero.
    EXPECT_EQ(t.m_colValues[1023], 1023.0f);
    EXPECT_EQ(t.m_data[5], 0.0f);

    CmpSpec plot = Spec(Header("H", "0192", "Plot", "Plot") + Port("INP1 D In") + Port("PAR1 I A (0 0 1)") +
                        Port("PAR2 I B (0 0 1)") + Port("PAR3 K C (0 0 1)") + Port("PAR4 I Traces (1 1 8)") + "^\n");
    KTSymbol p;
    const std::vector<Child> axes = {{"PLOTBOX", false, {0, 0, 102, 42}}, {"X1_TXT", true, {0, 44, 20, 54}},
                                     {"X2_TXT", true, {80, 44, 100, 54}}, {"Y1_TXT", true, {104, 0, 124, 10}},
                                     {"Y2_TXT", true, {104, 32, 124, 42}}};
    ASSERT_TRUE(p.BuildFromBytes(Drawing(With(kIdTexts, axes)), 402, &plot));
    EXPECT_EQ(p.GetTableSize(), 10100);
    // The axis texts come from the first column values: a range of 10 gives 10 and -10, and 100
    // points starting at 0 give 0 and 100. UpdateAxisLabels is tested with other values below.
    EXPECT_EQ(TextOf(p, "Y1_TXT"), "10");
    EXPECT_EQ(TextOf(p, "Y2_TXT"), "-10");
    EXPECT_EQ(TextOf(p, "X1_TXT"), "0");
    EXPECT_EQ(TextOf(p, "X2_TXT"), "100");
    EXPECT_EQ(TextOf(p, "ID_TXT"), "NoName");  // kind 'H' shows the stored label

    const std::vector<Child> box = {{"BoundBox", false, {0, 0, 100, 60}}, {"BOX_TXT", true, {0, 0, 100, 22}}};
    CmpSpec iter = Spec(Header("H", "019B", "Iterator", "Iterator") + Port("PAR1 I Count (3 1 64)") +
                        Port("PAR2 I First (10 0 100)") + Port("PAR3 I Step (5 1 10)") + "^\n");
    KTSymbol it;
    ASSERT_TRUE(it.BuildFromBytes(Drawing(With(box, Params(3))), 411, &iter));
    // The last value shown is first + count * step - 1, here 10 + 3 * 5 - 1 = 24, so the text
    // includes the whole span of the last step.
    EXPECT_EQ(TextOf(it, "BOX_TXT"), "Iterate:  x =10 to 24 by 5");
    EXPECT_EQ(LineOf(it, "BoundBox"), 0xC0C0C0u);
    EXPECT_EQ(FillOf(it, "BOX_TXT"), 0xC0C0C0u);

    CmpSpec dsp = Spec(Header("H", "019A", "DSPBox", "DSPBox") + Port("PAR1 I Dsp (3 0 8)") + "^\n");
    KTSymbol d;
    ASSERT_TRUE(d.BuildFromBytes(Drawing(With(box, Params(1))), 410, &dsp));
    // The studio's device family is 0 here, which gives the "Aux" form; family 2 counts the
    // processors from 1 instead.
    EXPECT_EQ(TextOf(d, "BOX_TXT"), "DSP: Aux-3");
    EXPECT_EQ(FillOf(d, "BOX_TXT"), 0xFFFFDFu);
    EXPECT_EQ(LineOf(d, "BoundBox"), 0xFFFFDFu);
}

TEST_F(Build, FailsWithoutADrawing) {
    CmpSpec spec = Spec(Header("G", "0011", "Gain", "Gain") + "^\n");
    KTSymbol s;
    EXPECT_FALSE(s.BuildFromSpec("/nonexistent/Gain.sym", 17, &spec));
    std::vector<BYTE> bytes = Drawing(kIdTexts);
    // Half a drawing makes reading fail part way, which the build has to report by returning
    // false, just as it does for a missing file and for no bytes at all.
    bytes.resize(bytes.size() / 2);
    EXPECT_FALSE(s.BuildFromBytes(bytes, 17, &spec));
    EXPECT_FALSE(s.BuildFromBytes({}, 17, &spec));
}

TEST_F(Build, ParameterCountIsBoundedByTheSlots) {
    CmpSpec spec = Spec(Header("G", "0011", "Gain", "Gain") + "^\n");
    KTSymbol s;
    // The specification names no parameters, so the count comes from the 25 parameter children of
    // the drawing and is then cut to 19.
    ASSERT_TRUE(s.BuildFromBytes(Drawing(Params(25)), 17, &spec));
    EXPECT_EQ(s.GetParCount(), 19);
}

// ---------------------------------------------------------------- labels

class Labels : public WithStudio {};

TEST_F(Labels, IdentityTexts) {
    CmpSpec gain = Spec(Header("G", "0011", "Gain", "Gain") + "^\n");
    CmpSpec hop = Spec(Header("G", "0005", "jHopIn", "jHopIn") + "^\n");
    // Address 0x10020005 shows as processor 3, index 5, and 0x10A as processor 2, index 10. For a
    // merged symbol the list's first entry is split at its colon: "2:5-1" becomes "2..." and
    // "5-1...". A range end replaces the second part, and the label "NoName" is left out.
    struct Case {
        const CmpSpec* spec;
        const char* label;
        int address, slices;
        const char* merged;
        const char* rangeEnd;
        const char* id;
        const char* altId;
    } cases[] = {
        {&gain, "Mix", 0x10020005, 2, "", "", "Mix [3:5 - 2]", "[3:5,2]"},
        {&gain, "NoName", 0x10020005, 2, "", "", "[3:5,2]", "[3:5,2]"},
        {&gain, "Mix", 0x0000010A, 1, "", "", "Mix [2:10 - 1]", "[2:10,1]"},
        {&gain, "Mix", 999, 0, "2:5-1,3:7-1", "", "Mix [2... - 5-1...]", "Mix [2... - 5-1...]"},
        {&gain, "NoName", 999, 0, "2:5-1,3:7-1", "", "[2...,5-1...]", "[2...,5-1...]"},
        {&gain, "Mix", 999, 0, "2:5-1,3:7-1", "3:9", "Mix [2... - 3:9]", "Mix [2... - 3:9]"},
        {&hop, "Stored", 0x10020005, 2, "2:5-1", "", "Stored", "Stored"},
    };
    for (const Case& c : cases) {
        KTSymbol s;
        ASSERT_TRUE(s.BuildFromBytes(Drawing(kIdTexts), 17, c.spec));
        s.SetLabelText(c.label, TRUE);
        s.SetAddress(c.address);
        s.SetTSlice(c.slices);
        s.SetMergedList(c.merged);
        s.SetRangeEnd(c.rangeEnd);
        // The identity is composed from label, address, slices, merged list and range end
        // together, so all five are set before the texts are updated. The hop specification
        // ignores all but the label, even with a merged list present.
        s.UpdateLabels(c.spec);
        EXPECT_EQ(TextOf(s, "ID_TXT"), c.id) << c.label << " " << c.merged;
        EXPECT_EQ(TextOf(s, "ALTID_TXT"), c.altId) << c.label << " " << c.merged;
        EXPECT_EQ(TextOf(s, "ALTNAME_TXT"), c.label);
    }
}

TEST_F(Labels, HopPolygonColours) {
    CmpSpec hop = Spec(Header("H", "0194", "HopIn", "HopIn") + Port("OUT1 A Out") + "^\n");
    const std::vector<Child> drawing = With(kIdTexts, {{"Polygon", false, {0, 0, 20, 10}}});
    // The special fill needs both conditions, a label that starts with '@' and a macro design in
    // the studio. With either one missing, the polygon gets the common grey.
    struct Case {
        const char* label;
        bool macro;
        COLORREF fill;
    } cases[] = {{"@Sig", true, 0xDEE9EF}, {"@Sig", false, 0xC0C0C0}, {"Sig", true, 0xC0C0C0}};
    for (const Case& c : cases) {
        studio.macro = c.macro;
        KTSymbol s;
        ASSERT_TRUE(s.BuildFromBytes(Drawing(drawing), 404, &hop));
        s.SetLabelText(c.label, TRUE);
        s.UpdateLabels(&hop);
        EXPECT_EQ(TextOf(s, "ID_TXT"), c.label);
        EXPECT_EQ(FillOf(s, "Polygon"), c.fill) << c.label << c.macro;
    }
}

TEST_F(Labels, SetLabelText) {
    // Text that starts with a bar is an edit of the form "|find|replacement": "|1|2" turns "Tap1"
    // into "Tap2". Without the second bar, or with nothing to find, the label becomes "Error".
    // When the text to find does not occur, the label stays.
    struct Case {
        const char* before;
        const char* text;
        const char* after;
    } cases[] = {{"Tap1", "|1|2", "Tap2"}, {"Gain1", "|Gain|Amp", "Amp1"}, {"Tap1", "|abc", "Error"},
                 {"Tap1", "||x", "Error"}, {"Tap1", "Other", "Other"},     {"Tap1", "|x|y", "Tap1"}};
    for (const Case& c : cases) {
        KTSymbol s;
        s.SetLabelText(c.before, TRUE);
        // With FALSE only the shown label changes and the stored one keeps its value. The second
        // call, with TRUE, must bring both to the same text.
        s.SetLabelText(c.text, FALSE);
        EXPECT_EQ(s.GetLabel(), c.after) << c.text;
        EXPECT_EQ(s.GetStoredLabel(), c.before);
        s.SetLabelText(c.text, TRUE);
        EXPECT_EQ(s.GetStoredLabel(), s.GetLabel());
    }
}

TEST_F(Labels, ParameterLabelForms) {
    const std::string text = Header("G", "0011", "Multi", "Multi") +
                             "PAR1 I Mode        (1 33 3)    :\n=-1:Minus\n=1:Plus\n=2:Two\n" +
                             "PAR2 I [Sel]       (2 33 2)    :\n=1:One\n=2:Two\n" + Port("PAR3 I Taps (4 1 64)") +
                             Port("PAR4 I [Bare] (4 1 64)") + Port("PAR5 T Name (0 0 0)") + Port("PAR6 F [File] (0 0 0)") +
                             Port("PAR7 S Gain (1 0 10)") + Port("PAR8 A Analog (1 0 10)") + "^\n";
    CmpSpec spec = Spec(text);
    studio.specs[17] = spec;
    KTSymbol s;
    ASSERT_TRUE(s.BuildFromBytes(Drawing(Params(8)), 17, &spec));
    s.SetParameter(1, -1.0f);  // a negative option is found (rounded half up)
    s.SetParameter(3, 2.5f);
    s.SetParameter(4, 0.25f);
    s.SetStringParameter(5, "abc");
    s.SetStringParameter(6, "wave.f32");
    // A formula takes the place of the number in the label, though the parameter keeps its numeric
    // value of 1 underneath.
    s.SetFormula(7, "{g*2}");
    s.UpdateLabels(&spec);
    EXPECT_EQ(TextOf(s, "PAR1TXT"), "Mode=Minus");
    EXPECT_EQ(TextOf(s, "PAR2TXT"), "Two");
    EXPECT_EQ(TextOf(s, "PAR3TXT"), "Taps=2.5");
    EXPECT_EQ(TextOf(s, "PAR4TXT"), "0.25");
    EXPECT_EQ(TextOf(s, "PAR5TXT"), "Name=abc");
    EXPECT_EQ(TextOf(s, "PAR6TXT"), "wave.f32");
    EXPECT_EQ(TextOf(s, "PAR7TXT"), "Gain={g*2}");
    EXPECT_EQ(TextOf(s, "PAR8TXT"), "");  // analogue parameters keep their label

    // A value that names no option falls back to the first option, once.
    s.SetParameter(1, 7.0f);
    s.UpdateLabels(&spec);
    EXPECT_EQ(TextOf(s, "PAR1TXT"), "Mode=Minus");
    EXPECT_EQ(s.GetParameter(1), -1.0f);
}

TEST_F(Labels, OptionsThatNeverMatchStopAfterOneReset) {
    // Options {-1, 1}: the parameter -1 rounds to -1 and is found; 0.4 rounds to 0, which names
    // no option: the first option's value is taken and found.
    CmpSpec spec = Spec(Header("G", "0011", "Opt", "Opt") + "PAR1 I Pol         (1 33 2)    :\n=-1:Neg\n=1:Pos\n" +
                        "^\n");
    // Rounding half up means the floor of the value plus one half. For -1.4 that is the floor of
    // -0.9, which is -1, an option. Plain truncation of -0.9 would give 0, match nothing and reset
    // the parameter.
    for (float value : {-1.0f, 0.4f, -1.4f}) {
        KTSymbol s;
        ASSERT_TRUE(s.BuildFromBytes(Drawing(Params(1)), 17, &spec));
        s.SetParameter(1, value);
        s.UpdateLabels(&spec);
        EXPECT_EQ(TextOf(s, "PAR1TXT"), "Pol=Neg") << value;
    }
}

TEST_F(Labels, DataTableShowsItsColumnValue) {
    CmpSpec spec = Spec(Header("H", "01A4", "ParTable", "ParTable") + Port("PAR1 I Col (1 1 10)") + "^\n");
    KTSymbol s;
    ASSERT_TRUE(s.BuildFromBytes(Drawing(Params(1)), 420, &spec));
    s.m_nTableKind = 1;
    // The column count is raised to 1024 so that the last entry is within reach. Columns 0 and
    // 1025 lie just outside and show 0 instead of reading beyond the values.
    s.m_nColumns = 1024;
    // Column c's value is entry c - 1: the one the build gives the table's column c.
    s.m_colValues[0] = -1.5f;
    s.m_colValues[2] = 2.5f;
    s.m_colValues[3] = 7.0f;
    s.m_colValues[1023] = 99.0f;
    const std::pair<int, const char*> cases[] = {{1, "= -1.5"}, {3, "= 2.5"}, {4, "= 7"}, {1024, "= 99"}, {0, "= 0"}, {1025, "= 0"}};
    for (const auto& [column, shown] : cases) {
        s.m_nCurColumn = column;
        s.UpdateLabels(&spec);
        EXPECT_EQ(TextOf(s, "PAR1TXT"), shown) << column;
    }
}

TEST_F(Labels, AxisIteratorAndBoxTexts) {
    KTSymbol p;
    ASSERT_TRUE(p.BuildFromBytes(Drawing({{"X1_TXT", true, {0, 0, 9, 9}},
                                          {"X2_TXT", true, {0, 0, 9, 9}},
                                          {"Y1_TXT", true, {0, 0, 9, 9}},
                                          {"Y2_TXT", true, {0, 0, 9, 9}}}),
                                 402, nullptr));
    // The first three column values are range, number of points and start. The right end is start
    // + points, 10 + 100 = 110, and the lower text is the negated range.
    p.m_colValues[0] = 2.5f;
    p.m_colValues[1] = 100.0f;
    p.m_colValues[2] = 10.0f;
    p.UpdateAxisLabels();
    EXPECT_EQ(TextOf(p, "Y1_TXT"), "2.5");
    EXPECT_EQ(TextOf(p, "Y2_TXT"), "-2.5");
    EXPECT_EQ(TextOf(p, "X1_TXT"), "10");
    EXPECT_EQ(TextOf(p, "X2_TXT"), "110");

    const std::vector<Child> box = {{"BoundBox", false, {0, 0, 100, 60}}, {"BOX_TXT", true, {0, 0, 100, 22}}};
    KTSymbol it;
    ASSERT_TRUE(it.BuildFromBytes(Drawing(box), 411, nullptr));
    // Count 4, first 0 and step 2 give 0 + 4 * 2 - 1 = 7 as the last value.
    it.SetParameter(1, 4);
    it.SetParameter(2, 0);
    it.SetParameter(3, 2);
    it.UpdateIteratorText();
    EXPECT_EQ(TextOf(it, "BOX_TXT"), "Iterate:  x =0 to 7 by 2");

    // Family 2 shows the parameter plus one, so 3 becomes "4"; family 0 shows 0 as "Main" and
    // others as "Aux-n". Converting 1e30 to an int directly is undefined in C++, so the number has
    // to be limited first, here to 2147483647.
    struct Case {
        int family;
        float p;
        const char* text;
    } cases[] = {{2, 3, "DSP:  4"}, {0, 2, "DSP: Aux-2"}, {0, 0, "DSP: Main"}, {2, 0, "DSP:  1"}, {0, 1e30f, "DSP: Aux-2147483647"}};
    for (const Case& c : cases) {
        studio.family = c.family;
        KTSymbol d;
        ASSERT_TRUE(d.BuildFromBytes(Drawing(box), 410, nullptr));
        d.SetParameter(1, c.p);
        d.UpdateProcessorBoxText();
        EXPECT_EQ(TextOf(d, "BOX_TXT"), c.text);
    }
}

// ---------------------------------------------------------------- find, replace, merge

class Edit : public WithStudio {};

TEST_F(Edit, FindReplaceParameters) {
    CmpSpec spec = Spec(Header("G", "0011", "Gain", "Gain") + Port("PAR1 I Taps (4 1 64)") + Port("PAR2 T File (0 0 0)") + "^\n");
    studio.specs[17] = spec;
    // Each call gives a fresh symbol with its defaults, Taps being 4. The specification is also
    // stored under code 17, because searching takes it from the studio and not from the build.
    auto make = [&] {
        auto s = std::make_unique<KTSymbol>();
        EXPECT_TRUE(s->BuildFromBytes(Drawing(Params(2)), 17, &spec));
        return s;
    };
    KTFindReplaceSettings find;
    find.mode = KTFindReplaceSettings::kParameter;
    find.find = "taps";
    auto s = make();
    EXPECT_EQ(s->FindParameterIndex("taps", FALSE, FALSE), 1);
    EXPECT_EQ(s->FindParameterIndex("taps", FALSE, TRUE), -1);
    EXPECT_EQ(s->FindParameterIndex("Taps", TRUE, TRUE), 1);  // the name, though the label is "Taps=4"
    // An exact search accepts the whole label as well as the bare name, so "Taps" and "Taps=4"
    // lead to the same parameter.
    EXPECT_EQ(s->FindParameterIndex("Taps=4", TRUE, TRUE), 1);
    find.replacement = "12";
    EXPECT_EQ(s->FindReplace(find, FALSE), 1);
    EXPECT_EQ(s->GetParameter(1), 4.0f);  // counted only
    EXPECT_EQ(s->FindReplace(find, TRUE), 1);
    EXPECT_EQ(s->GetParameter(1), 12.0f);
    // A replacement in braces is kept as a formula and leaves the number at 12. For the text
    // parameter below, the replacement goes into its string slot instead.
    find.replacement = "{n+1}";
    EXPECT_EQ(s->FindReplace(find, TRUE), 1);
    EXPECT_EQ(s->GetFormula(1), "{n+1}");
    EXPECT_EQ(s->GetParameter(1), 12.0f);
    find.find = "File";
    find.replacement = "b.f32";
    EXPECT_EQ(s->FindReplace(find, TRUE), 1);
    EXPECT_EQ(s->GetStringParameter(2), "b.f32");
    find.find = "nothing";
    EXPECT_EQ(s->FindReplace(find, TRUE), 0);
    // Without its specification nothing is found.
    studio.specs.clear();
    find.find = "taps";
    EXPECT_EQ(s->FindReplace(find, FALSE), 0);
}

// A parameter is found by its name as the parameter dialog shows it, whatever its type and
// whatever its face shows: a float's label is empty, a bare one shows only its value, and a
// value is no name.
TEST_F(Edit, EveryParameterIsFoundByItsName) {
    CmpSpec spec = Spec(Header("G", "0011", "Gain", "Gain") + Port("PAR1 T File (0 0 0)") +
                        Port("PAR2 A Gain (1 -10 10)") + Port("PAR3 I [Blk (4 1 64)") +
                        Port("PAR4 P Coef (0 0 0)") + "^\n");
    studio.specs[17] = spec;
    KTSymbol s;
    ASSERT_TRUE(s.BuildFromBytes(Drawing(Params(4)), 17, &spec));
    // This file name contains "Gain", so a search that looked at whole labels would stop at
    // parameter 1 and miss the real Gain, number 2.
    s.SetStringParameter(1, "GainLog.f32");
    s.SetParameter(3, 8);
    s.UpdateLabels(&spec);
    ASSERT_EQ(TextOf(s, "PAR1TXT"), "File=GainLog.f32");
    ASSERT_EQ(TextOf(s, "PAR2TXT"), "");
    ASSERT_EQ(TextOf(s, "PAR3TXT"), "8");
    struct Case {
        // "[Blk" has no closing bracket, yet the name is found with the bracket and by "Blk"
        // alone. "8" and "Log" occur only in values and "Gain=" in no name, so these three give
        // -1.
        const char* find;
        bool exact, matchCase;
        int found;
    } cases[] = {
        {"Gain", false, true, 2},  {"Gain", true, true, 2},   {"gain", false, false, 2}, {"gain", true, true, -1},
        {"ai", false, true, 2},    {"[Blk", true, true, 3},   {"Blk", false, true, 3},   {"8", false, true, -1},
        {"Coef", true, false, 4},  {"File", true, true, 1},   {"Log", false, false, -1}, {"Gain=", false, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.FindParameterIndex(c.find, c.exact, c.matchCase), c.found)
            << c.find << " exact " << c.exact << " case " << c.matchCase;

    // Replacing by name changes the float and leaves the text whose value held the name.
    KTFindReplaceSettings find;
    find.mode = KTFindReplaceSettings::kParameter;
    find.find = "Gain";
    find.replacement = "2.5";
    EXPECT_EQ(s.FindReplace(find, TRUE), 1);
    EXPECT_EQ(s.GetParameter(2), 2.5f);
    EXPECT_EQ(s.GetStringParameter(1), "GainLog.f32");
}

TEST_F(Edit, FindReplaceRenames) {
    // Without whole word a part of the label is replaced and the rest kept: "ILT" in "Filter1"
    // gives "F" + "Out" + "er1". With whole word the text has to equal the entire label, so "ilt"
    // finds nothing.
    struct Case {
        const char* label;
        const char* find;
        bool wholeWord, matchCase;
        int found;
        const char* after;
    } cases[] = {
        {"Filter1", "filter1", true, false, 1, "Out"},   {"Filter1", "filter1", true, true, 0, "Filter1"},
        {"Filter1", "ILT", false, false, 1, "FOuter1"},  {"Filter1", "ilt", true, false, 0, "Filter1"},
        {"Filter1", "xyz", false, false, 0, "Filter1"},
    };
    for (const Case& c : cases) {
        KTSymbol s;
        s.SetLabelText(c.label, TRUE);
        KTFindReplaceSettings f;
        f.find = c.find;
        f.replacement = "Out";
        f.wholeWord = c.wholeWord;
        f.matchCase = c.matchCase;
        // The first run only counts, and the stored label must be untouched; the second makes the
        // change and has to report the same number.
        EXPECT_EQ(s.FindReplace(f, FALSE), c.found) << c.find;
        EXPECT_EQ(s.GetStoredLabel(), c.label);
        EXPECT_EQ(s.FindReplace(f, TRUE), c.found) << c.find;
        EXPECT_EQ(s.GetStoredLabel(), c.after) << c.find;
        EXPECT_EQ(s.GetLabel(), c.after) << c.find;
    }
}

TEST_F(Edit, MergeSymbolInfoGathersInstances) {
    CmpSpec spec = Spec(Header("G", "0011", "Gain", "Gain") + Port("PAR1 I Taps (4 1 64)") + Port("PAR2 T File (0 0 0)") + "^\n");
    studio.specs[17] = spec;
    KTSymbol a, b, c;
    for (KTSymbol* s : {&a, &b, &c}) {
        s->SetCode(17);
        s->SetParCount(2);
    }
    a.SetLabelText("A", TRUE);
    // 0x10000003 is processor 1, index 3, while the other two symbols are on processor 3 with
    // indexes 4 and 9. That puts one instance in the first processor's texts and two in the
    // third's.
    a.SetAddress(0x10000003);
    a.SetTSlice(1);
    a.SetParameter(1, 1.5f);
    a.SetStringParameter(2, "x.f32");
    a.m_nProcMask = 0x1;
    b.SetLabelText("B", TRUE);
    b.SetAddress(0x10020004);
    b.SetTSlice(2);
    b.SetParameter(1, 2);
    b.SetStringParameter(2, "y.f32");
    b.m_nProcMask = 0x4;
    c.SetLabelText("C", TRUE);
    c.SetAddress(0x10020009);
    c.SetTSlice(2);
    c.m_nProcMask = 0x4;

    // Merging takes effect only when the receiver is marked as merged and the other symbol is a
    // different one. Both refusals come first, so the list that is checked at the end starts out
    // empty.
    a.MergeSymbolInfo(&b);  // not merged: nothing
    EXPECT_TRUE(a.GetMergedList().IsEmpty());
    a.m_bMerged = 1;
    a.MergeSymbolInfo(&a);  // itself: nothing
    EXPECT_TRUE(a.GetMergedList().IsEmpty());
    a.MergeSymbolInfo(&b);
    a.MergeSymbolInfo(&c);
    // The list has three entries after two merges, since the first merge also enters the receiver
    // itself. Each entry is processor:index-slices.
    EXPECT_EQ(a.GetMergedList(), "1:3-1,3:4-2,3:9-2");
    EXPECT_EQ(a.m_procAddresses[0], "|1:3");
    // The arrays are indexed by processor number minus one, and a bar comes before each instance,
    // so entries at the same position belong together across addresses, slices, labels and
    // parameters.
    EXPECT_EQ(a.m_procAddresses[2], "|3:4|3:9");
    EXPECT_EQ(a.m_procTSlices[2], "|2|2");
    EXPECT_EQ(a.m_procLabels[2], "|B|C");
    EXPECT_EQ(a.m_procPars[0][1], "|1.5");
    // Symbol c never had its parameters set. It still adds "|0" and an empty "|" so that the
    // positions stay aligned.
    EXPECT_EQ(a.m_procPars[2][1], "|2|0");
    EXPECT_EQ(a.m_procPars[2][2], "|y.f32|");
    EXPECT_EQ(a.m_nProcMask, 0x5);
}

// ---------------------------------------------------------------- tables

TEST(SymbolTable, Columns) {
    KTSymbol s;
    s.m_nTableKind = 1;
    s.m_nColumns = 3;
    s.m_nRows = 4;
    s.SetTableSize(12);
    for (int k = 0; k < 12; ++k) s.m_data[k] = static_cast<float>(k);
    DWORD out[16] = {};
    // Columns lie one after another in m_data, counted from 1: with 4 rows, column 2 starts at
    // entry 4 and ends at 7. Column 0 means the current column.
    EXPECT_EQ(s.GetTableColumn(2, out, 16), 4);
    EXPECT_EQ(out[0], std::bit_cast<DWORD>(4.0f));
    EXPECT_EQ(out[3], std::bit_cast<DWORD>(7.0f));
    s.m_nCurColumn = 3;
    EXPECT_EQ(s.GetTableColumn(0, out, 16), 4);
    EXPECT_EQ(out[3], std::bit_cast<DWORD>(11.0f));
    EXPECT_EQ(s.GetTableColumn(4, out, 16), 0);
    EXPECT_EQ(s.GetTableColumn(-1, out, 16), 0);
    EXPECT_EQ(s.GetTableColumn(1, out, 2), 2);  // the caller's room
    // A last column that ends past the values keeps them, padded with zeros; one that starts
    // past them gives nothing.
    s.m_nRows = 5;
    std::fill(std::begin(out), std::end(out), 0xEEEEEEEEu);
    EXPECT_EQ(s.GetTableColumn(3, out, 16), 5);
    EXPECT_EQ(out[0], std::bit_cast<DWORD>(10.0f));
    EXPECT_EQ(out[1], std::bit_cast<DWORD>(11.0f));
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[4], 0u);
    EXPECT_EQ(out[5], 0xEEEEEEEEu);
    EXPECT_EQ(s.GetTableColumn(3, out, 1), 1);
    s.m_nColumns = 4;
    EXPECT_EQ(s.GetTableColumn(4, out, 16), 0);

    // A flat table: columns x 8 entries as integers, bounded by the table and the room.
    KTSymbol f;
    f.m_nTableKind = 6;
    f.m_nColumns = 10;
    f.SetTableSize(20);
    for (int k = 0; k < 20; ++k) f.m_data[k] = k + 0.75f;
    std::vector<DWORD> flat(100, 0xEEEEEEEE);
    // Ten columns ask for 80 entries, the table has 20 and the caller has room for 100, so the
    // smallest wins. Values are truncated, not rounded: 19.75 gives 19. With two columns, 2 * 8 =
    // 16 is the limit.
    EXPECT_EQ(f.GetTableColumn(0, flat.data(), 100), 20);
    EXPECT_EQ(flat[19], 19u);
    EXPECT_EQ(flat[20], 0xEEEEEEEEu);
    EXPECT_EQ(f.GetTableColumn(0, flat.data(), 5), 5);
    f.m_nColumns = 2;
    EXPECT_EQ(f.GetTableColumn(0, flat.data(), 100), 16);
}

TEST(SymbolTable, ColumnSteppingLimits) {
    KTSymbol s;
    s.m_nColumns = 3;
    // The table kind is still 0, so the column stays at its initial 1 and the value reads 0.
    s.IncrementControlValue();
    EXPECT_EQ(s.m_nCurColumn, 1) << "no table: no stepping";
    EXPECT_EQ(s.GetCurrentControlValue(), 0.0f);
    s.m_nTableKind = 1;
    s.SetTableSize(8);
    for (int k = 0; k < 8; ++k) s.m_colValues[k] = k * 10.0f;
    // Stepping stops at the last column instead of wrapping round: five steps from 1 end at 3,
    // whose value is entry 2, 20. Going down stops at 1 in the same way.
    for (int i = 0; i < 5; ++i) s.IncrementControlValue();
    EXPECT_EQ(s.m_nCurColumn, 3);
    EXPECT_EQ(s.GetCurrentControlValue(), 20.0f);
    for (int i = 0; i < 5; ++i) s.DecrementControlValue();
    EXPECT_EQ(s.m_nCurColumn, 1);
    EXPECT_EQ(s.GetCurrentControlValue(), 0.0f);
    s.m_colValues[0] = 5.0f;
    EXPECT_EQ(s.GetCurrentControlValue(), 5.0f);
    s.m_nCurColumn = 99;  // as a damaged file may hold
    EXPECT_EQ(s.GetCurrentControlValue(), 0.0f);
}

TEST(SymbolAddress, ProcessorAndIndex) {
    // Addresses starting with 0x1 carry the processor in bits 16 and up, and 12 bits of index.
    // Others have it in bits 8 to 11, with 8 bits of index: 0xF0AB has 0 there, so it is processor
    // 1, and the F above plays no part.
    struct Case {
        int address, processor, index;
    } cases[] = {{999, 4, 0xE7}, {0x10020005, 3, 5}, {0x10070FFF, 8, 0xFFF}, {0x0000F0AB, 1, 0xAB}};
    for (const Case& c : cases) {
        KTSymbol s;
        s.SetAddress(c.address);
        EXPECT_EQ(s.ProcessorNumber(), c.processor) << c.address;
        EXPECT_EQ(s.ComponentIndex(), c.index) << c.address;
    }
}

// ---------------------------------------------------------------- geometry and drawing

TEST(SymbolScale, OnlyResizableCodesFollow) {
    const std::vector<Child> box = {{"BoundBox", false, {0, 0, 100, 60}}, {"BOX_TXT", true, {0, 0, 100, 22}}};
    for (int code : {400, 406, 410, 411}) {
        KTSymbol s;
        ASSERT_TRUE(s.BuildFromBytes(Drawing(box), code, nullptr));
        const CRect before = s.GetBounds();
        s.Scale(2.0f, 2.0f, 0.0f, 0.0f);
        const CRect after = s.GetBounds();
        // Code 400 must keep its bounds exactly. The other three double in both directions and
        // differ only in their text: 406 scales it, while 410 and 411 stretch it to the new width
        // and keep its height at 22.
        if (code == 400) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(after.Width(), 2 * before.Width()) << code;
        EXPECT_EQ(after.Height(), 2 * before.Height()) << code;
        const CRect text = s.FindChildByName("BOX_TXT")->GetBounds();
        if (code == 406) {
            EXPECT_EQ(text.Height(), 44) << "a memo's text scales with it";
        } else {
            EXPECT_EQ(text.Width(), after.Width()) << code;
            EXPECT_EQ(text.Height(), 22) << code;
        }
    }
}

// A plot of range 1 with three points: 0, 0.5 and -0.5.
void PlotThreePoints(KTSymbol& s) {
    // The first two column values are the range and the number of points. The table is far larger
    // than three entries, so the point count decides how much is drawn.
    s.SetCode(402);
    s.SetTableSize(100);
    s.m_colValues[0] = 1.0f;
    s.m_colValues[1] = 3.0f;
    s.m_data[0] = 0.0f;
    s.m_data[1] = 0.5f;
    s.m_data[2] = -0.5f;
}

TEST(SymbolPlot, DrawsOnePolylinePerTrace) {
    KTSymbol s;
    PlotThreePoints(s);
    CRecordingDC dc;
    // The plot keeps one unit inside the box, so x runs from 1 to 101 and three points fall at 1,
    // 51 and 101. Zero lies on the middle line, y 21, and positive samples are above it, at
    // smaller y.
    s.DrawPlot(&dc, RECT{0, 0, 102, 42});
    EXPECT_THAT(dc.Lines(), ElementsAre("SelectPen style=0 width=1 color=0x00FFFF", "Polyline (1,21) (51,11) (101,30)",
                                        "SelectPen style=0 width=0 color=0x000000"));

    // Two traces interleaved, each in its colour; samples beyond the range are held at the edge.
    s.SetParameter(4, 2.0f);
    s.m_colValues[1] = 2.0f;
    s.m_data[0] = 5.0f;
    s.m_data[1] = -5.0f;
    s.m_data[2] = std::bit_cast<float>(0x7FC00000u);
    s.m_data[3] = 0.0f;
    dc.Clear();
    s.DrawPlot(&dc, RECT{0, 0, 102, 42});
    EXPECT_THAT(dc.Lines(), ElementsAre("SelectPen style=0 width=1 color=0x00FFFF", "Polyline (1,1) (101,21)",
                                        "SelectPen style=0 width=0 color=0x000000",
                                        "SelectPen style=0 width=1 color=0xFFFF00", "Polyline (1,41) (101,21)",
                                        "SelectPen style=0 width=0 color=0x000000"));
}

// A window that reaches past the buffer's end draws the part the buffer holds; one wholly past
// it draws no trace and says why, with the buffer's size.
TEST(SymbolPlot, AWindowPastTheBufferSaysWhyItShowsNothing) {
    // A held count of -1 sets no limit. With 2, the points keep the spacing of the full window,
    // the second staying at 51, so the trace just ends early. For 0, the first DrawText has the
    // DT_CALCRECT flag, 0x400, and only measures; the second draws, and text colour and background
    // mode are restored after it.
    struct Case {
        int held;
        std::vector<std::string> lines;
    } cases[] = {
        {-1, {"SelectPen style=0 width=1 color=0x00FFFF", "Polyline (1,21) (51,11) (101,30)", "SelectPen style=0 width=0 color=0x000000"}},
        {2, {"SelectPen style=0 width=1 color=0x00FFFF", "Polyline (1,21) (51,11)", "SelectPen style=0 width=0 color=0x000000"}},
        {0, {"DrawText \"Past the buffer's end (1000 words)\" 0,0,102,42 format=0xC11", "SetBkMode 1", "SetTextColor 0x00FFFF",
             "DrawText \"Past the buffer's end (1000 words)\" 0,0,102,42 format=0x811", "SetTextColor 0x000000", "SetBkMode 2"}},
    };
    for (const Case& k : cases) {
        KTSymbol s;
        PlotThreePoints(s);
        s.m_plotHeld = k.held;
        s.m_plotBufferWords = 1000;
        CRecordingDC dc;
        s.DrawPlot(&dc, RECT{0, 0, 102, 42});
        EXPECT_THAT(dc.Lines(), ElementsAreArray(k.lines)) << k.held;
    }
}

TEST(SymbolPlot, NothingWithoutAScale) {
    // A single point makes no line, a range of 0 cannot be scaled, and a table below three entries
    // has no complete set of column values. The recorder must stay empty, without even a pen
    // selected.
    struct Case {
        float range, points;
        int size;
    } cases[] = {{1, 1, 100}, {0, 3, 100}, {1, 0, 100}, {1, -5, 100}, {1, 3, 2}, {1, 3, 0}};
    for (const Case& c : cases) {
        KTSymbol s;
        s.SetTableSize(c.size);
        if (c.size >= 3) {
            s.m_colValues[0] = c.range;
            s.m_colValues[1] = c.points;
        }
        CRecordingDC dc;
        s.DrawPlot(&dc, RECT{0, 0, 102, 42});
        EXPECT_TRUE(dc.Lines().empty()) << c.range << " " << c.points << " " << c.size;
    }
}

TEST(SymbolPlot, BoxesWhoseEdgesLieFarApart) {
    // In the first box the sum of left and right is 3.5 billion, more than a 32-bit int holds, and
    // the widest box is 4294967295 units across. Middles and widths therefore have to be computed
    // in a wider type.
    struct Case {
        RECT box;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {RECT{1500000000, 1500000000, 2000000000, 2000000000},
         {"SelectPen style=0 width=1 color=0x00FFFF",
          "Polyline (1500000001,1750000000) (1750000000,1625000000) (1999999999,1874999999)",
          "SelectPen style=0 width=0 color=0x000000"}},
        // The widest box: samples beyond a billion are held there.
        {RECT{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647},
         {"SelectPen style=0 width=1 color=0x00FFFF", "Polyline (-2147483647,0) (0,-1000000000) (2147483646,1000000000)",
          "SelectPen style=0 width=0 color=0x000000"}},
        // No inside to plot in.
        {RECT{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1}, none},
        {RECT{0, 0, 102, 1}, none},
    };
    // One symbol serves all the boxes, so drawing must not change it, while each box gets a fresh
    // recorder.
    KTSymbol s;
    PlotThreePoints(s);
    for (const Case& k : cases) {
        CRecordingDC dc;
        s.DrawPlot(&dc, k.box);
        EXPECT_EQ(dc.Lines(), k.lines) << k.box.left << " " << k.box.top << " " << k.box.right << " " << k.box.bottom;
    }
}

TEST(SymbolDraw, HighlightFrameAndPlot) {
    KTSymbol s;
    ASSERT_TRUE(s.BuildFromBytes(Drawing({{"PLOTBOX", false, {0, 0, 102, 42}}}), 402, nullptr));
    s.m_colValues[0] = 1.0f;
    s.m_colValues[1] = 3.0f;
    s.m_highlight = 0x0000FF;
    CRecordingDC dc;
    s.Draw(&dc);
    const std::string text = dc.Text();
    // Only parts of the output are looked for, since Draw also records the symbol's children. The
    // frame uses the highlight colour with a pen of width 3, and the plot is flat at y 21 because
    // the build leaves the samples at zero.
    EXPECT_NE(text.find("SelectPen style=0 width=3 color=0x0000FF"), std::string::npos) << text;
    EXPECT_NE(text.find("Polyline (1,21) (51,21) (101,21)"), std::string::npos) << text;
}

// The per-processor texts take memory only once written; reading untouched ones, copying and
// resetting behave as the plain arrays did.
TEST(KTSymbolProcessorTexts, WrittenOnDemandCopiedWholeAndReset) {
    KTOnDemandArray<std::array<CString, 3>, 2> a;
    // Reading goes through a const reference, which selects the access that does not allocate. For
    // the same reason the copies are read through std::as_const below; plain indexing would count
    // as writing.
    const auto& view = a;
    EXPECT_EQ(view[1][2], "");
    int visited = 0;
    for (const auto& row : view) visited += row[0].IsEmpty() ? 1 : 0;
    EXPECT_EQ(visited, 2);
    a[1][2] = "|x";
    KTOnDemandArray<std::array<CString, 3>, 2> b = a;
    // The append comes after the copy, so a shared store would show up in b as "|x|y".
    a[1][2] += "|y";
    EXPECT_EQ(view[1][2], "|x|y");
    EXPECT_EQ(std::as_const(b)[1][2], "|x");   // its own copy
    b = a;
    EXPECT_EQ(std::as_const(b)[1][2], "|x|y");
    // Resetting one array leaves the copy its texts. Assigning the reset array afterwards has to
    // empty b as well, not leave its old contents in place.
    a.reset();
    EXPECT_EQ(view[1][2], "");
    EXPECT_EQ(std::as_const(b)[1][2], "|x|y");
    b = a;
    EXPECT_EQ(std::as_const(b)[0][0], "");
}

}  // namespace

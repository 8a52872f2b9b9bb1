// The sheet model's record and flags, the circuit text copy and the port colours.
#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "vld/archive.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/kttext.h"
#include "vld/circuit/porttype.h"
#include "vld/diagram/property.h"

namespace {

// The first offset at which two byte strings differ, or -1.
long Mismatch(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    // The four-iterator form stops where the shorter string ends, so a string that is a prefix of
    // the other differs at its own length: {1,2} against {1,2,3} gives 2. Only when both run out
    // together is the result -1.
    auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return x == a.end() && y == b.end() ? -1 : static_cast<long>(x - a.begin());
}

// An archive built on a vector stores and one built on a const span loads, so one Serialize serves
// both directions; that is why the model is taken non-const even to be stored.
std::vector<BYTE> Store(CODModel& m) {
    std::vector<BYTE> out;
    CArchive ar(out);
    m.Serialize(ar);
    return out;
}

void Load(CODModel& m, const std::vector<BYTE>& bytes) {
    CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
    m.Serialize(ar);
}

DWORD ModelWord(const std::vector<BYTE>& b, std::size_t at) {
    DWORD w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

struct Owner : IKTModelOwner {
    void SetTitlesStale() override { ++stale; }
    int stale = 0;
};

TEST(SheetModel, TailHoldsTheSetUpWordsNameAndZeroReserve) {
    CODModel plain;
    CKTModel sheet;
    sheet.SetSheetName("Filters");
    sheet.m_nSetupRate = 3;
    sheet.m_nSetupDevice = 0x00240001;
    sheet.m_nSetupTSlices = 20;
    sheet.m_fSetupFreq = 48828.125f;
    // Each word carries its index in both halves, 3 giving 0x80030003, so a shifted or repeated
    // word shows up at once.
    for (int i = 0; i < CKTModel::kConfigWords; ++i) sheet.m_setupConfig[i] = 0x80000000 | (i << 16) | i;

    const std::vector<BYTE> base = Store(plain);
    const std::vector<BYTE> all = Store(sheet);
    // The tail is four words, the configuration from byte 16, the name's 32 bytes from 116 and the
    // reserve from 148 up to 8116.
    ASSERT_EQ(all.size(), base.size() + 8116);
    EXPECT_TRUE(std::equal(base.begin(), base.end(), all.begin())) << "the diagram model's record comes first";
    const std::size_t t = base.size();
    EXPECT_EQ(ModelWord(all, t + 0), 3u);
    EXPECT_EQ(ModelWord(all, t + 4), 0x00240001u);
    EXPECT_EQ(ModelWord(all, t + 8), 20u);
    EXPECT_EQ(ModelWord(all, t + 12), std::bit_cast<DWORD>(48828.125f));
    for (int i = 0; i < CKTModel::kConfigWords; ++i)
        EXPECT_EQ(ModelWord(all, t + 16 + 4 * i), 0x80000000u | (i << 16) | i) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.data() + t + 116)), "Filters");
    // "Filters" takes bytes 116 to 122, so the loop starts at its terminator and covers the rest
    // of the name field as well as the reserve.
    for (std::size_t i = t + 116 + 7; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << "byte " << i - t;
}

TEST(SheetModel, NewSheetWritesZerosAndAnEmptyName) {
    CODModel plain;
    CKTModel sheet;
    const std::vector<BYTE> all = Store(sheet);
    const std::size_t t = Store(plain).size();
    ASSERT_EQ(all.size(), t + 8116);
    for (std::size_t i = t; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << "byte " << i - t;
}

TEST(SheetModel, ReadingMendsTimeSlicesAndClearsTheReserve) {
    CODModel plain;
    const std::size_t t = Store(plain).size();
    // Slice counts from 1 to 1000000 survive reading, and the values just outside come back as 10.
    // A new sheet stores 0, as the test above shows, so it too reads back as 10.
    struct Case {
        int stored;
        int read;
    } cases[] = {{-5, 10}, {0, 10}, {1, 1}, {1000000, 1000000}, {1000001, 10}};
    for (const Case& c : cases) {
        CKTModel sheet;
        sheet.SetSheetName("Sheet2");
        sheet.m_nSetupTSlices = c.stored;
        std::vector<BYTE> bytes = Store(sheet);
        bytes[t + 148] = 0x5A;
        bytes.back() = 0xA5;
        CKTModel back;
        Load(back, bytes);
        EXPECT_EQ(back.m_nSetupTSlices, c.read) << c.stored;
        EXPECT_EQ(back.GetSheetName(), "Sheet2");
        const std::vector<BYTE> again = Store(back);
        EXPECT_EQ(again[t + 148], 0);
        EXPECT_EQ(again.back(), 0);
    }
}

TEST(SheetModel, AFullNameFieldIsReadBoundedAndWrittenBackAsStored) {
    CODModel plain;
    const std::size_t t = Store(plain).size();
    CKTModel sheet;
    // A count within range, since a stored 0 would be read as 10 and the tails compared at the end
    // would differ at byte 8.
    sheet.m_nSetupTSlices = 10;
    std::vector<BYTE> bytes = Store(sheet);
    // With no terminator in the field, the name's end has to come from the field's length, and
    // storing must not shorten it to 31 characters to make room for a zero.
    std::memset(bytes.data() + t + 116, 'x', 32);
    CKTModel back;
    Load(back, bytes);
    EXPECT_EQ(back.GetSheetName(), CString(std::string(32, 'x')));
    const std::vector<BYTE> again = Store(back);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.end() - 8116, bytes.end(), again.end() - 8116));
}

TEST(SheetModel, AShortRecordRaisesEndOfFile) {
    CKTModel sheet;
    std::vector<BYTE> bytes = Store(sheet);
    // Cutting 1 loses the last reserve byte, 8000 leaves the tail's first 116 bytes and so no
    // name, and 8116 leaves only the diagram model's record, so the first sheet word already finds
    // nothing.
    for (std::size_t cut : {std::size_t{1}, std::size_t{8000}, std::size_t{8116}}) {
        std::vector<BYTE> shortBytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        CKTModel back;
        try {
            Load(back, shortBytes);
            ADD_FAILURE() << "cut " << cut;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << cut;
        }
    }
}

TEST(SheetModel, ResetGivesTheSheetCanvasUnmodified) {
    CKTModel sheet;
    sheet.SetModifiedFlag(TRUE);
    sheet.Reset();
    EXPECT_EQ(sheet.GetCanvasSize(), CSize(2400, 3200));
    EXPECT_FALSE(sheet.IsModified());
}

TEST(SheetModel, ModifiedFlagTellsTheOwner) {
    CKTModel alone;
    alone.SetModifiedFlag(TRUE);
    EXPECT_TRUE(alone.IsModified());

    Owner doc;
    CKTModel sheet;
    sheet.SetDocument(&doc);
    sheet.SetModifiedFlag(TRUE);
    EXPECT_TRUE(sheet.IsModified());
    EXPECT_EQ(doc.stale, 1);
    sheet.SetModifiedFlag(FALSE);
    EXPECT_FALSE(sheet.IsModified());
    EXPECT_EQ(doc.stale, 2);
}

TEST(SheetModel, ControlsDisabledAddsTheProperty) {
    // FALSE is tried as well because a missing property could pass for it; the property has to
    // exist after setting either value.
    for (BOOL value : {FALSE, TRUE}) {
        CKTModel sheet;
        sheet.RemoveProperty(OD_PROP_CONTROLS_DISABLED);
        sheet.SetControlsDisabled(value);
        ASSERT_NE(sheet.FindPropertyById(OD_PROP_CONTROLS_DISABLED), nullptr);
        EXPECT_EQ(sheet.GetControlsDisabled(), value);
        sheet.SetControlsDisabled(!value);
        EXPECT_EQ(sheet.GetControlsDisabled(), !value);
    }
}

TEST(SheetModel, IsCreatedByName) {
    const CRuntimeClass* cls = CRuntimeClass::FromName("CKTModel");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->GetSchema(), 0u);
    EXPECT_TRUE(cls->IsDerivedFrom(RUNTIME_CLASS(CODModel)));
}

TEST(CircuitText, IsAPlainTextToFilesAndClassTests) {
    CODTextComponent src;
    src.SetText("Gain");
    src.SetName("NAME_TXT");
    CKTTextComponent copy(src);
    EXPECT_EQ(copy.GetText(), "Gain");
    EXPECT_EQ(copy.GetName(), "NAME_TXT");
    // The copy reports the plain text's runtime class, so an archive stores it as a plain text
    // object; the byte comparison below depends on this.
    EXPECT_EQ(copy.GetRuntimeClass(), RUNTIME_CLASS(CODTextComponent));
    copy.SetText("Amp");
    EXPECT_EQ(copy.GetText(), "Amp");

    std::vector<BYTE> a, b;
    {
        CArchive ar(a);
        ar.WriteObject(&copy);
    }
    src.SetText("Amp");
    CODTextComponent plainCopy(src);
    {
        CArchive ar(b);
        ar.WriteObject(&plainCopy);
    }
    EXPECT_EQ(Mismatch(a, b), -1) << a.size() << " " << b.size();
}

TEST(PortColours, ByTypeLetter) {
    // COLORREF holds 0x00BBGGRR, so 0x00FFFF is yellow. The letters are case-sensitive: 'A' is
    // grey, while 'a' and the zero character get white.
    const struct {
        char type;
        COLORREF colour;
    } cases[] = {{'2', 0x0000C0}, {'A', 0xC0C0C0}, {'B', 0x8000C0}, {'D', 0x8000FF}, {'F', 0x00FFFF},
                 {'T', 0x00FFFF}, {'H', 0x202020}, {'J', 0x202020}, {'K', 0x202020}, {'I', 0x808000},
                 {'L', 0x00FF00}, {'M', 0xFF0080}, {'P', 0x800080}, {'S', 0xFFFF00}, {'U', 0xFFFFFF},
                 {'a', 0xFFFFFF}, {'\0', 0xFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(PortTypeColor(c.type), c.colour) << c.type;
}

}  // namespace

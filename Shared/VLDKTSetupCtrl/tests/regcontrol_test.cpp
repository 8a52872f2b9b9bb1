// RegControl's rules and the register value editor without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VLDKTSetupCtrl/RegControl.h"
#include "recorded_boxes.h"
#include "recording_events.h"
#include "vld/msgbox.h"

namespace vld::setup {
namespace {

using testing::RecordedBoxes;
using testing::RecordingEvents;

// Drives RegControlLogic and EditIOLogic directly, with no window on screen. The fixture feeds
// type writes and register writes to the logic, then reads back rows, values and addresses, while
// a recorder collects what the logic reports. Most checks call CreateDialog first, because before
// it register writes are accepted but not kept. A type write decides which rows exist and discards
// their values. EditIOLogic is tested apart: its text and its 16 bits are two views of one number.
class RegControlRules : public ::testing::Test {
protected:
    // Must stand before logic: members are built in declaration order, and logic is constructed
    // with this recorder.
    RecordingEvents ev;
    RegControlLogic logic{ev};
};

TEST_F(RegControlRules, TypeZeroHasTheFiveCounterRegisters) {
    logic.CreateDialog();
    logic.SetDevType(0);
    const auto rows = logic.Rows();
    ASSERT_EQ(rows.size(), 5u);
    // Pairs each row name with its register address. The addresses have gaps (0, 2, 3, 10, 11), so
    // an address cannot be worked out from the row number.
    const std::vector<std::pair<std::string, LONG>> want = {{"Special Mode", 0},
                                                            {"Sample Counter (Low 16)", 2},
                                                            {"Sample Counter (High 16)", 3},
                                                            {"Output Logic Mask", 10},
                                                            {"Input Logic Mask", 11}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rows[i].name, want[i].first);
        EXPECT_EQ(rows[i].value, "Und");
        // Rows() counts from 0 but the register methods count from 1, hence i + 1.
        EXPECT_EQ(logic.GetRegAddr(static_cast<LONG>(i + 1)), want[i].second);
        EXPECT_EQ(logic.GetRegValue(static_cast<LONG>(i + 1)), 0);
    }
}

TEST_F(RegControlRules, RowsByType) {
    logic.CreateDialog();
    logic.SetDevType(6);
    ASSERT_EQ(logic.Rows().size(), 1u);
    EXPECT_EQ(logic.Rows()[0].name, "Bit Dir Control");
    EXPECT_EQ(logic.GetRegAddr(1), 1);
    // Type 6 has one row, so index 2 is past the end and gives -1, which no row uses as an
    // address.
    EXPECT_EQ(logic.GetRegAddr(2), -1);
    logic.SetDevType(13);
    ASSERT_EQ(logic.Rows().size(), 1u);
    EXPECT_EQ(logic.Rows()[0].name, "I/O Setup Control");
    EXPECT_EQ(logic.GetRegAddr(1), 4);
    for (LONG type : {4, 7, 8, 9, 15, 16, 17, 18, 19, 20}) {
        // The first type here follows type 13, which had a row, so an empty list also proves that
        // a type write removes the old rows.
        logic.SetDevType(type);
        EXPECT_TRUE(logic.Rows().empty()) << type;
        EXPECT_EQ(logic.GetRegValue(1), 0) << type;
        EXPECT_EQ(logic.GetRegAddr(1), -1) << type;
        EXPECT_EQ(logic.SetRegValue(1, 5), -1) << type;
    }
}

TEST_F(RegControlRules, ValuesCarryBit31AndOnlyTheLow16Bits) {
    logic.CreateDialog();
    logic.SetDevType(3);
    ev.Clear();
    EXPECT_EQ(logic.SetRegValue(1, 4660), 0);
    // 4660 is 0x1234, and bit 31 is added to mark the value as defined. The cast is needed because
    // a LONG with bit 31 set is negative.
    EXPECT_EQ(static_cast<ULONG>(logic.GetRegValue(1)), 0x80001234u);
    // A value a register cannot hold is refused with the reason: the row keeps what it had,
    // never shows a value the device would not get.
    for (LONG out : {70000L, 65536L, -1L, -70000L}) {
        // A new recorder for each value, so the expected list holds just the one message of this
        // round.
        RecordedBoxes boxes;
        EXPECT_EQ(logic.SetRegValue(2, out), -1) << out;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Register value " + std::to_string(out) +
                                                        " does not fit: a register holds 0 to 65535."});
        // Rows()[1] is the row that SetRegValue(2, ...) addressed; it has had no value yet, so it
        // must still read "Und".
        EXPECT_EQ(logic.Rows()[1].value, "Und") << out;
        EXPECT_EQ(logic.GetRegValue(2), 0) << out;
    }
    EXPECT_EQ(logic.SetRegValue(2, 65535), 0);
    EXPECT_EQ(static_cast<ULONG>(logic.GetRegValue(2)), 0x8000FFFFu);
    EXPECT_EQ(logic.SetRegValue(3, 0), 0);
    // A defined 0 reads as 0x80000000, which is how a caller tells it from an undefined row, read
    // as plain 0.
    EXPECT_EQ(static_cast<ULONG>(logic.GetRegValue(3)), 0x80000000u);
    // Missing rows.
    for (LONG index : {0, -1, 6}) {
        // A missing row reads as 0, just like an undefined one; only the address of -1 or the
        // refused write tells them apart.
        EXPECT_EQ(logic.GetRegValue(index), 0) << index;
        EXPECT_EQ(logic.GetRegAddr(index), -1) << index;
        EXPECT_EQ(logic.SetRegValue(index, 1), -1) << index;
    }
    // No method notifies, marks modified or raises anything.
    EXPECT_TRUE(ev.changed.empty());
    EXPECT_FALSE(ev.modified);
    EXPECT_TRUE(ev.fired.empty());
}

TEST_F(RegControlRules, BeforeTheWindowNothingChanges) {
    logic.SetDevType(3);
    // Returns 0, the success result, although nothing is stored; -1 is for a row that is missing
    // once the window exists.
    EXPECT_EQ(logic.SetRegValue(1, 4660), 0);
    EXPECT_EQ(logic.GetRegValue(1), 0);
    EXPECT_EQ(logic.GetRegAddr(1), -1);
    // The window shows the type written before it, with no values.
    logic.CreateDialog();
    EXPECT_EQ(logic.Rows().size(), 5u);
    EXPECT_EQ(logic.GetRegValue(1), 0);
}

TEST_F(RegControlRules, EnabledKeepsTheValues) {
    logic.CreateDialog();
    logic.SetDevType(0);
    logic.SetRegValue(2, 99);
    // Drops what the setup recorded, so the checks below see the Enabled write alone.
    ev.Clear();
    logic.SetEnabled(VARIANT_FALSE);
    EXPECT_EQ(logic.Enabled(), VARIANT_FALSE);
    // 99 is 0x63; with bit 31 it reads 0x80000063, unchanged by disabling.
    EXPECT_EQ(static_cast<ULONG>(logic.GetRegValue(2)), 0x80000063u);
    EXPECT_EQ(ev.changed, std::vector<DISPID>{2});
    EXPECT_TRUE(ev.modified);
    // A type write refills.
    logic.SetDevType(0);
    // The type written is the one already set, and the values are lost all the same.
    EXPECT_EQ(logic.GetRegValue(2), 0);
}

TEST(EditIO, TextAndBitsFollowEachOther) {
    EditIOLogic e(0, "0");
    e.OnTextTyped("4660");
    // 4660 = 4096 + 512 + 32 + 16 + 4, so bits 12, 9, 5, 4 and 2 are set.
    for (int bit = 0; bit < 16; ++bit)
        EXPECT_EQ(e.Bit(bit), bit == 12 || bit == 9 || bit == 5 || bit == 4 || bit == 2) << bit;
    e.OnBitClicked(15, true);
    // Bit 15 adds 32768: 4660 + 32768 = 37428. Clearing it must lead back to 4660.
    EXPECT_EQ(e.Text(), "37428");
    EXPECT_EQ(e.Value(), 37428);
    e.OnBitClicked(15, false);
    EXPECT_EQ(e.Text(), "4660");

    e.OnTextTyped("65535");
    for (int bit = 0; bit < 16; ++bit) EXPECT_TRUE(e.Bit(bit)) << bit;
    // Out of range, the entry is refused and the value before it stays, text and bits.
    for (const char* out : {"-3", "65536", "70000"}) {
        // Typed anew in each round, so the refused entry has a known value to fall back to.
        EXPECT_TRUE(e.OnTextTyped("4660"));
        EXPECT_FALSE(e.OnTextTyped(out)) << out;
        EXPECT_EQ(e.Text(), "4660") << out;
        EXPECT_EQ(e.Value(), 4660) << out;
        for (int bit = 0; bit < 16; ++bit)
            EXPECT_EQ(e.Bit(bit), bit == 12 || bit == 9 || bit == 5 || bit == 4 || bit == 2)
                << out << " " << bit;
    }
    // Emptied, the box holds no value.
    EXPECT_TRUE(e.OnTextTyped(""));
    // An empty text is accepted and kept as it is; it is not turned into "0".
    EXPECT_EQ(e.Text(), "");
}

TEST(EditIO, StartsFromTheGivenValue) {
    EditIOLogic e(5, "5");
    // 5 is binary 101, so the bits must be right from construction, before anything is typed.
    EXPECT_TRUE(e.Bit(0));
    EXPECT_FALSE(e.Bit(1));
    EXPECT_TRUE(e.Bit(2));
    EXPECT_EQ(e.Text(), "5");
}

// A row whose value was emptied is undefined, as "Und" is: it is never sent as a defined 0.
TEST_F(RegControlRules, ABlankRowIsUndefined) {
    logic.CreateDialog();
    logic.SetDevType(0);
    for (const char* blank : {"", " ", "Und"}) {
        // WriteRowValue counts rows from 0 and GetRegValue from 1, so row 1 here is index 2 below.
        ASSERT_TRUE(logic.WriteRowValue(1, blank));
        EXPECT_EQ(logic.GetRegValue(2), 0) << '"' << blank << '"';
    }
    ASSERT_TRUE(logic.WriteRowValue(1, "0"));
    EXPECT_EQ(static_cast<ULONG>(logic.GetRegValue(2)), 0x80000000u);
}

}  // namespace
}  // namespace vld::setup

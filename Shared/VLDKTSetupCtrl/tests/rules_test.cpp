// The controls' rules without a window: properties, notified DISPIDs, events and the
// modified mark, as a host sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/SampleSelect.h"
#include "recording_events.h"
#include "vld/msgbox.h"

namespace vld::setup {
namespace {

using testing::RecordingEvents;

// ---- DeviceSelect -------------------------------------------------------------------------

struct DevCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    // False leaves out CreateDialog, which shows how the properties behave before a window exists.
    bool window;
    LONG startType;  // written before the window is made (-1: none)
    // Left empty, the write is not made at all; this differs from writing a default value. The
    // same holds for writeIndex.
    std::optional<LONG> writeType;
    std::optional<LONG> writeIndex;
    LONG type;
    LONG index;
    const char* name;
    const char* shortName;
    // The expected notices in order. An empty list also means that the control must not be marked
    // modified.
    std::vector<DISPID> changed;
    // The expected events, each as its id and its argument as a number.
    std::vector<std::pair<DISPID, int>> fired;
};

class DeviceSelectTable : public ::testing::TestWithParam<DevCase> {};

TEST_P(DeviceSelectTable, PropertiesNoticesAndEvents) {
    const DevCase& c = GetParam();
    RecordingEvents ev;
    DeviceSelectLogic logic(ev);
    if (c.startType >= 0) logic.SetDevType(c.startType);
    if (c.window) logic.CreateDialog();
    // Creating the window and the early type write are setup; clearing here limits the recorder to
    // the writes under test.
    ev.Clear();
    if (c.writeType) logic.SetDevType(*c.writeType);
    if (c.writeIndex) logic.SetDevIndex(*c.writeIndex);
    EXPECT_EQ(logic.DevType(), c.type);
    EXPECT_EQ(logic.DevIndex(), c.index);
    EXPECT_EQ(logic.DevName(), c.name);
    EXPECT_EQ(logic.ExDevName(), c.shortName);
    EXPECT_EQ(ev.changed, c.changed);
    // The modified mark and the notices go together: one without the other is a failure.
    EXPECT_EQ(ev.modified, !c.changed.empty());
    std::vector<std::pair<DISPID, int>> fired;
    for (const auto& [id, v] : ev.fired) fired.emplace_back(id, v.toInt());
    EXPECT_EQ(fired, c.fired);
}

// Type 7 has no table entry, so the type changes but the names stay. Index 0 and 1000 are taken as
// written, since the property has no range check, unlike the typed box. The names are "?" until a
// window or a type write fills them. A type written before the window survives if the table has it
// (18); otherwise creating the window puts back type 10 (9 becomes 10), without a notice.
INSTANTIATE_TEST_SUITE_P(
    Writes, DeviceSelectTable,
    ::testing::Values(
        DevCase{"type15", true, -1, 15, {}, 15, 1, "KW2  Bioamp Processor", "KW2", {1}, {{1, 15}}},
        DevCase{"type7KeepsNames", true, -1, 7, {}, 7, 1, "KQ5  Quintopa", "KQ5", {1}, {{1, 7}}},
        DevCase{"index1000", true, -1, {}, 1000, 10, 1000, "KQ5  Quintopa", "KQ5", {2}, {{2, 1000}}},
        DevCase{"index0", true, -1, {}, 0, 10, 0, "KQ5  Quintopa", "KQ5", {2}, {{2, 0}}},
        DevCase{"freshBeforeWindow", false, -1, {}, {}, 10, 1, "?", "?", {}, {}},
        DevCase{"freshWindow", true, -1, {}, {}, 10, 1, "KQ5  Quintopa", "KQ5", {}, {}},
        DevCase{"type18BeforeWindowKept", true, 18, {}, {}, 18, 1, "KW5  Bioamp Processor", "KW5", {}, {}},
        DevCase{"type9BeforeWindowTakenOver", true, 9, {}, {}, 10, 1, "KQ5  Quintopa", "KQ5", {}, {}},
        DevCase{"typeWithoutWindow", false, -1, 2, {}, 2, 1, "KE16 Gorgalla", "KE16", {1}, {{1, 2}}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DeviceSelect, TypeWriteResetsIndexAndSelectsEntry) {
    RecordingEvents ev;
    DeviceSelectLogic logic(ev);
    logic.CreateDialog();
    // Moves the index off 1, so that the reset by the type write can be seen.
    logic.SetDevIndex(7);
    logic.SetDevType(3);
    EXPECT_EQ(logic.DevIndex(), 1);
    EXPECT_EQ(logic.DialogIndex(), 1);
    // Position 11 counts from 0 in list order, which is not the order of the codes.
    EXPECT_EQ(logic.ListSelection(), 11);  // "KD8  Pikefin"
    // A name that begins no entry leaves the selection.
    logic.SetDevName("zz");
    // An index write after the unmatched name must not disturb the selection either.
    logic.SetDevIndex(4);
    EXPECT_EQ(logic.ListSelection(), 11);
}

TEST(DeviceSelect, DialogActionsApplySilently) {
    RecordingEvents ev;
    DeviceSelectLogic logic(ev);
    logic.CreateDialog();
    ev.Clear();
    logic.OnUpDown(true);
    logic.OnUpDown(true);
    // Two steps up from the starting index 1.
    EXPECT_EQ(logic.DevIndex(), 3);
    EXPECT_TRUE(logic.OnIndexTyped("42"));
    EXPECT_EQ(logic.DevIndex(), 42);
    // The box takes 1 to 999 and the whole text must be a number, so "4x" is refused and not read
    // as 4.
    for (const char* bad : {"0", "1000", "", "4x", "-2"}) {
        EXPECT_FALSE(logic.OnIndexTyped(bad)) << bad;
        EXPECT_EQ(logic.DevIndex(), 42) << bad;
    }
    EXPECT_TRUE(ev.changed.empty());
    EXPECT_TRUE(ev.fired.empty());
    EXPECT_FALSE(ev.modified);

    // The down arrow never goes below 1.
    EXPECT_TRUE(logic.OnIndexTyped("1"));
    // At the lower limit the step is dropped, in the property as well as in the dialog.
    logic.OnUpDown(false);
    EXPECT_EQ(logic.DevIndex(), 1);
    EXPECT_EQ(logic.DialogIndex(), 1);
}

TEST(DeviceSelect, ListPickWritesTypeThenShortName) {
    RecordingEvents ev;
    DeviceSelectLogic logic(ev);
    logic.CreateDialog();
    // Raises the index to 2, so that the 1 found after the pick proves the reset.
    logic.OnUpDown(true);
    ev.Clear();
    logic.OnListSelect(4);  // "KQ8  Multi-Chan I/O"
    EXPECT_EQ(logic.DevType(), 13);
    EXPECT_EQ(logic.DevName(), "KQ8  Multi-Chan I/O");
    EXPECT_EQ(logic.ExDevName(), "KQ8");
    EXPECT_EQ(logic.DevIndex(), 1);
    // Only the type (1) and then the short name (4) are notified. The index falls back to 1
    // without its own notice, 2.
    EXPECT_EQ(ev.changed, (std::vector<DISPID>{1, 4}));
    // Of the two writes only the type raises an event, and it carries the new code.
    ASSERT_EQ(ev.fired.size(), 1u);
    EXPECT_EQ(ev.fired[0].first, 1);
    EXPECT_EQ(ev.fired[0].second.toInt(), 13);
}

TEST(DeviceSelect, TableLookups) {
    EXPECT_EQ(DeviceTable().size(), 16u);
    for (LONG missing : {4, 7, 8, 9, 14, 21, -1}) EXPECT_EQ(FindDeviceByCode(missing), nullptr) << missing;
    EXPECT_STREQ(FindDeviceByCode(2)->shortName, "KE16");
    EXPECT_EQ(FindDeviceByText("KJ2  Roamfin")->code, 6);
    // Matches the beginning of an entry in any case and returns the first hit in list order: "KW5"
    // at position 1 comes before "KW2" at position 2.
    EXPECT_EQ(SelectDeviceString("kw"), 1);
    EXPECT_EQ(SelectDeviceString(""), 0);
    EXPECT_EQ(SelectDeviceString("nothing"), -1);
}

// Each entry's code in list order, and its short name the text before the first blank.
TEST(DeviceSelect, CodesAndShortNamesInListOrder) {
    // Pins the list order, since a pick is handled by position: entry 4 must stay code 13 and
    // entry 11 code 3.
    const LONG codes[] = {10, 18, 15, 11, 13, 19, 0, 12, 20, 1, 2, 3, 5, 6, 16, 17};
    ASSERT_EQ(DeviceTable().size(), std::size(codes));
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        // Must be a reference: the last check in the loop compares the entry's address.
        const DeviceEntry& d = DeviceTable()[i];
        EXPECT_EQ(d.code, codes[i]) << i;
        const std::string text = d.text;
        EXPECT_EQ(text.substr(0, text.find(' ')), d.shortName) << i;
        // Looking up the full text must lead back to this same entry, which fails if an earlier
        // entry has the same text.
        EXPECT_EQ(FindDeviceByText(d.text), &d) << i;
    }
}

// ---- SampleSelect -------------------------------------------------------------------------

struct SampleCase {
    const char* what;
    LONG type;
    // The position in the list of standard rates, counted from 0; -1 stands for no selection.
    LONG std;
    // Arbitrary rate in Hz; 0 means that the standard rate is used.
    double arb;
    LONG wantStd;
    double wantArb;
    const char* rateText;
    const char* arbText;
};

class SampleTable : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTable, Refresh) {
    const SampleCase& c = GetParam();
    SampleProps p;
    p.devType = c.type;
    p.stdSampleRate = c.std;
    p.arbSampleRate = c.arb;
    // The refresh returns the corrected properties along with the dialog's state, so clamping and
    // rounding are checked in r and not in p.
    const SampleRefresh r = RefreshSampleDialog(p);
    EXPECT_EQ(r.props.stdSampleRate, c.wantStd);
    // The tolerance is half a unit of the sixth decimal, the last one the dialog shows.
    EXPECT_NEAR(r.props.arbSampleRate, c.wantArb, 5e-7);
    EXPECT_EQ(r.dialog.rateText, c.rateText);
    EXPECT_EQ(r.dialog.arbText, c.arbText);
    // The list can be used only while no arbitrary rate of at least 1 Hz is in force.
    EXPECT_EQ(r.dialog.listEnabled, r.props.arbSampleRate < 1.0);
}

// A standard rate is the row's lowest rate doubled once per index: 6103.515625 x 2^1 =
// 12207.03125. An index past the end falls to the last one, and a type without rates gets -1. For
// type 3 an arbitrary rate becomes the clock divided by a whole number, rounded down: 50e6 / 30000
// = 1666.67, so 1666 gives 30012.004802. Type 11 picks the nearest value of a fixed set, and type
// 13 stops at 50e6 / 384.
INSTANTIATE_TEST_SUITE_P(
    Rates, SampleTable,
    ::testing::Values(
        SampleCase{"type2index1", 2, 1, 0, 1, 0, "SR = 12207.031250", "0.000000"},
        SampleCase{"type11index6", 11, 6, 0, 6, 0, "SR = 390625.000000", "0.000000"},
        SampleCase{"type4index2", 4, 2, 0, 2, 0, "SR = 4.000000", "0.000000"},
        SampleCase{"type0index2", 0, 2, 0, 2, 0, "SR = 24414.062500", "0.000000"},
        SampleCase{"type1index3", 1, 3, 0, 3, 0, "SR = 48828.125000", "0.000000"},
        SampleCase{"type1index2", 1, 2, 0, 2, 0, "SR = 24414.062500", "0.000000"},
        SampleCase{"type20Clamps", 20, 5, 0, 4, 0, "SR = 97656.250000", "0.000000"},
        SampleCase{"type1Clamps", 1, 5, 0, 3, 0, "SR = 48828.125000", "0.000000"},
        SampleCase{"type14Empties", 14, 2, 0, -1, 0, "SR = 3051.757812", "0.000000"},
        // The rate text shows the rate in use: the realised arbitrary rate while there is one.
        SampleCase{"type3Arb30000", 3, 2, 30000, 2, 50e6 / 1666, "SR = 30012.004802", "30012.004802"},
        SampleCase{"type3Arb24500", 3, 2, 24500, 2, 50e6 / 2040, "SR = 24509.803922", "24509.803922"},
        SampleCase{"type11Arb8000", 11, 2, 8000, 2, 50e6 / 6144, "SR = 8138.020833", "8138.020833"},
        SampleCase{"type11Arb24500", 11, 2, 24500, 2, 24414.0625, "SR = 24414.062500", "24414.062500"},
        SampleCase{"type13Arb200000Caps", 13, 2, 200000, 2, 50e6 / 384, "SR = 130208.333333", "130208.333333"},
        // Far from every table value: the nearest, not the lowest.
        SampleCase{"type11Arb2000000", 11, 2, 2e6, 2, 390625, "SR = 390625.000000", "390625.000000"},
        // Above the clock: a divisor of at least 1.
        SampleCase{"type3Arb60000000", 3, 2, 60e6, 2, 50e6, "SR = 50000000.000000", "50000000.000000"},
        // A rate kept in single precision keeps its divisor.
        SampleCase{"type3Float3001", 3, 2, 16661.11328125, 2, 50e6 / 3001, "SR = 16661.112962", "16661.112962"},
        SampleCase{"type5ZeroesArb", 5, 2, 30000, 2, 0, "SR = 24414.062500", "0.000000"},
        SampleCase{"negativeArb", 3, 2, -5, 2, 0, "SR = 24414.062500", "0.000000"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SampleSelect, Type11TieTakesTheLower) {
    // Halfway between the two lowest type 11 rates, 6103.52 and 6975.45 Hz, which is about
    // 6539.48.
    const double mid = (50e6 / 8192 + 50e6 / 7168) / 2;
    EXPECT_DOUBLE_EQ(RealizableRate(11, 50e6, mid), 50e6 / 8192);
    // Below the lowest rate there is nothing nearer, so the lowest one is returned.
    EXPECT_DOUBLE_EQ(RealizableRate(11, 50e6, 1.0), 50e6 / 8192);
}

TEST(SampleSelect, VisibilityFollowsTypeAndFlags) {
    SampleProps p;
    // Type 5 has no arbitrary rates, so the field stays hidden although the flag is at its
    // default; type 13 shows it with the same flag.
    p.devType = 5;
    EXPECT_FALSE(RefreshSampleDialog(p).dialog.arbVisible);
    p.devType = 13;
    EXPECT_TRUE(RefreshSampleDialog(p).dialog.arbVisible);
    p.showArbRates = 1;  // any non-zero VARIANT_BOOL is true
    EXPECT_TRUE(RefreshSampleDialog(p).dialog.arbVisible);
    p.showArbRates = VARIANT_FALSE;
    EXPECT_FALSE(RefreshSampleDialog(p).dialog.arbVisible);
    // The two flags are independent: hiding the arbitrary rates leaves the time slices visible.
    EXPECT_TRUE(RefreshSampleDialog(p).dialog.timeSlicesVisible);
    p.showTimeSlices = VARIANT_FALSE;
    EXPECT_FALSE(RefreshSampleDialog(p).dialog.timeSlicesVisible);
}

TEST(SampleSelect, BeforeAnyTableTypeUsesTypeZeroRow) {
    SampleProps p;
    // Type 14 has no rate row of its own, so clock and lowest rate come from type 0, while the
    // list stays empty.
    p.devType = 14;
    p.stdSampleRate = 0;
    const auto r = RefreshSampleDialog(p);
    EXPECT_TRUE(r.dialog.labels.empty());
    // With no entries the index becomes -1, and the doubling rule then halves the lowest rate:
    // 6103.515625 x 2^-1 = 3051.7578125.
    EXPECT_EQ(r.props.stdSampleRate, -1);
    EXPECT_EQ(r.props.clock, 50e6);
    EXPECT_EQ(r.dialog.rateText, "SR = 3051.757812");  // half the type-0 lowest rate
}

TEST(SampleSelect, WritesMoveTheRateOnlyWithAWindow) {
    RecordingEvents ev;
    SampleSelectLogic logic(ev);
    logic.SetDevType(3);
    logic.SetArbSampleRate(30000);
    // Without a window the value is stored exactly as written; rounding to a realisable rate is
    // part of the dialog refresh.
    EXPECT_EQ(logic.Props().arbSampleRate, 30000);
    EXPECT_EQ(ev.changed, (std::vector<DISPID>{1, 2}));
    EXPECT_TRUE(ev.modified);
    EXPECT_TRUE(ev.fired.empty());
    logic.CreateDialog();
    // Creating the window runs the refresh, which replaces 30000 by 50e6 / 1666.
    EXPECT_NEAR(logic.Props().arbSampleRate, 30012.004802, 1e-6);
    ASSERT_NE(logic.Dialog(), nullptr);
    EXPECT_FALSE(logic.Dialog()->listEnabled);
    // Below 1 Hz counts as no arbitrary rate, so the standard list can be used again.
    logic.SetArbSampleRate(0.5);
    EXPECT_TRUE(logic.Dialog()->listEnabled);
}

TEST(SampleSelect, CheckRealizableAndTimeSlices) {
    RecordingEvents ev;
    SampleSelectLogic logic(ev);
    logic.CreateDialog();
    logic.SetDevType(13);
    ev.Clear();
    // The fraction is dropped before the rate is worked out: 50e6 / 100000 is exactly 500, so the
    // rate comes back unchanged.
    logic.OnCheckRealizable("100000.7");
    EXPECT_EQ(logic.Dialog()->arbText, "100000.000000");
    EXPECT_EQ(logic.Props().arbSampleRate, 100000.0);

    logic.OnTimeSlicesTyped("12abc");
    EXPECT_EQ(logic.Props().numTimeSlices, "12abc");
    // The text is kept whole, while the number beside it comes from the leading digits only.
    EXPECT_EQ(logic.Dialog()->timeSliceValue, 12);
    logic.OnTimeSlicesTyped("1");
    // Stepping down stops at 1.
    logic.OnTimeSlicesStep(false);
    EXPECT_EQ(logic.Props().numTimeSlices, "1");
    logic.OnTimeSlicesStep(true);
    EXPECT_EQ(logic.Props().numTimeSlices, "2");
    // Typing, stepping and checking are silent. The check has to come before the list pick below,
    // which does notify.
    EXPECT_TRUE(ev.changed.empty());
    EXPECT_FALSE(ev.modified);

    logic.OnStdSelect(1);
    EXPECT_EQ(logic.Props().stdSampleRate, 1);
    EXPECT_EQ(ev.changed, (std::vector<DISPID>{3}));
}

TEST(SampleSelect, TextHelpers) {
    // Skips leading blanks, takes a sign and stops at the first character that is no digit;
    // without digits the result is 0.
    EXPECT_EQ(LeadingLong("  -42x"), -42);
    EXPECT_EQ(LeadingLong("abc"), 0);
    EXPECT_EQ(LeadingLong("99999999999"), 2147483647);
    // Too large a number is clamped to the 32-bit limits and does not wrap. The lower limit is
    // written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(LeadingLong("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(FormatFixed6(0.0000004), "0.000000");
    EXPECT_EQ(FormatFixed6(1.5), "1.500000");
}

// A standard rate is the rate of its rate code, as the device library takes it (a sample period
// of 1 / (2^code x 6103.515625) s): what the list shows is what the device runs at.
TEST(SampleSelect, EveryStandardRateIsItsRateCodesRate) {
    for (LONG type = 0; type <= 20; ++type) {
        const RateRow* row = FindRateRow(type);
        // The null test must come first, since types without rates have no row to read below.
        if (!row || type == 4) continue;  // no rates, or the placeholder rows of type 4
        for (std::size_t code = 0; code < row->labels.size(); ++code) {
            const double period = 1.0 / (std::ldexp(1.0, int(code)) * 6103.515625);
            // The position in the list is the rate code itself: code 2 gives 6103.515625 x 4 =
            // 24414.0625 Hz. A label inserted in the middle would shift the codes after it.
            EXPECT_DOUBLE_EQ(std::ldexp(row->lowestRate, int(code)), 1.0 / period) << "type " << type << " code " << code;
        }
    }
}

// Check Realizable takes a plain number of Hz only: any other text is refused with the reason
// and the box shows the rate kept; what the box, the list and the rate line show is the rate
// stored and sent.
TEST(SampleSelect, CheckRealizableShowsTheRateKept) {
    // Each refused text keeps 30012.004802, the realised form of the 30000 set beforehand.
    // 2147483647 is the largest number accepted and ends at the clock, 50e6. Blanks around the
    // number are allowed but not inside it, a fraction is cut off, and 0 switches the arbitrary
    // rate off, so the list is enabled again.
    struct Row {
        const char* typed;
        bool refused;
        double rate;  // kept afterwards
        bool listEnabled;
    } rows[] = {
        {"1,000", true, 30012.004802, false},
        {"1e6", true, 30012.004802, false},
        {"abc", true, 30012.004802, false},
        {"", true, 30012.004802, false},
        {"-5", true, 30012.004802, false},
        {"12 000", true, 30012.004802, false},
        {"99999999999", true, 30012.004802, false},
        {"2147483648", true, 30012.004802, false},
        {"2147483647", false, 50e6, false},
        {"1", false, 1.0, false},
        {" 24500 ", false, 24509.803922, false},
        {"24500.9", false, 24509.803922, false},
        {"0", false, 0.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        RecordingEvents ev;
        SampleSelectLogic logic(ev);
        logic.CreateDialog();
        logic.SetDevType(3);
        // Code 4 is 6103.515625 x 16 = 97656.25 Hz, the rate that the "0" row must fall back to.
        logic.SetStdSampleRate(4);
        logic.SetArbSampleRate(30000);
        std::vector<std::string> boxes;
        // Stands in for the real message box, which would wait for a user, and answers OK. It
        // refers to the local boxes, so it must be taken out again before that list goes out of
        // scope.
        vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return static_cast<int>(vld::ui::IDOK);
        });
        logic.OnCheckRealizable(row.typed);
        vld::ui::setMessageBoxPresenter({});
        EXPECT_EQ(boxes.size(), row.refused ? 1u : 0u);
        // A plain number beyond the range is said to be out of range, not to be no number.
        const bool tooLarge = std::string_view(row.typed).size() >= 10;
        // The emptiness test keeps a missing box a plain test failure and not a read past the end.
        // The length decides the wording: among the refused texts only the two oversized numbers
        // have 10 characters or more.
        if (row.refused && !boxes.empty())
            EXPECT_EQ(boxes[0],
                      "The arbitrary sample rate \"" + std::string(row.typed) +
                          (tooLarge ? "\" is out of range. Type a rate in Hz of at most 2147483647."
                                    : "\" is not a plain number. Type the rate in Hz with digits only, such as 24500."));
        EXPECT_NEAR(logic.Props().arbSampleRate, row.rate, 1e-6);
        // The box must show the stored rate and not the text typed, also after a refusal.
        EXPECT_EQ(logic.Dialog()->arbText, FormatFixed6(logic.Props().arbSampleRate));
        EXPECT_EQ(logic.Dialog()->listEnabled, row.listEnabled);
        EXPECT_EQ(logic.Dialog()->rateText,
                  "SR = " + FormatFixed6(row.listEnabled ? 6103.515625 * 16 : logic.Props().arbSampleRate));
    }
    // The lowest rates keep their divisor, never fall below the rate asked for.
    for (double rate : {1.0, 2.0, 3.0, 7.0, 100.0}) EXPECT_GE(RealizableRate(3, 50e6, rate), rate) << rate;
    // 1 Hz needs the divisor 50,000,000, and that must come out exactly.
    EXPECT_DOUBLE_EQ(RealizableRate(3, 50e6, 1.0), 1.0);
    // A rate kept in single precision still finds its divisor.
    EXPECT_DOUBLE_EQ(RealizableRate(3, 50e6, static_cast<float>(50e6 / 2040)), 50e6 / 2040);
}

// No circuit runs in 0 time slices: typing it is refused with the reason.
TEST(SampleSelect, ZeroTimeSlicesAreRefused) {
    RecordingEvents ev;
    SampleSelectLogic logic(ev);
    logic.CreateDialog();
    // Sets a valid count for the refused entries to fall back to.
    logic.OnTimeSlicesTyped("12");
    std::vector<std::string> boxes;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return static_cast<int>(vld::ui::IDOK);
    });
    // "00" shows that the number counts and not the spelling.
    for (const char* zero : {"0", "00"}) {
        logic.OnTimeSlicesTyped(zero);
        EXPECT_EQ(logic.Props().numTimeSlices, "12") << zero;
        EXPECT_EQ(logic.Dialog()->timeSliceText, "12") << zero;
    }
    // Done while the recorder is still in place, so a message for the emptied box would appear as
    // a third entry.
    logic.OnTimeSlicesTyped("");
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(boxes, std::vector<std::string>(2, "The number of time slices must be 1 or more."));
    EXPECT_EQ(logic.Props().numTimeSlices, "") << "an emptied box while typing is no refusal";
}

}  // namespace
}  // namespace vld::setup

// The rules of the hardware set-up, component parameter and data table dialogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <bit>
#include <cstring>
#include <map>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/shell/ctavixdialogs.h"
#include "vld/shell/hwsetup.h"
#include "vld/shell/paramedit.h"
#include "vld/shell/qdata.h"

using namespace vld::shell;
using ::testing::ElementsAre;

// ================================================================ hardware set-up

namespace {

// Register rows by type as a register control lists them: addresses, values (bit 31 when
// set). Setting a type refills the rows without values.
class FakeSetupControls : public ISetupControls {
public:
    // Type 3 has gaps between its addresses, so a row number and an address are different things:
    // row 4 is address 10. A type with no entry here gets an empty list, and so no rows.
    std::map<int, std::vector<int>> addresses{{3, {0, 2, 3, 10, 11}}, {5, {1}}};
    int devType = 0, devIndex = 1, sampleType = 0, regType = 0, stdRate = 0;
    double arbRate = 0.0;
    std::string slices;
    std::vector<int> values;
    std::optional<bool> areaShown;
    std::vector<std::string> log;
    // Not owned, and null until a test sets it. The rules take these controls by reference, so
    // they can only be hooked up after both objects exist.
    BWDlgRules* rules = nullptr;

    int GetDevType() override { return devType; }
    // The log entry is made before the callback, so whatever the rules do in answer to the change
    // is logged after it.
    void SetDevType(int t) override {
        devType = t;
        log.push_back("DevType");
        // The control raises DevTypeChange on every write.
        if (rules) rules->OnDevTypeChange();
    }
    int GetDevIndex() override { return devIndex; }
    void SetDevIndex(int i) override { devIndex = i; }
    void SetSampleDevType(int t) override { sampleType = t; }
    double GetArbSampleRate() override { return arbRate; }
    void SetArbSampleRate(double r) override { arbRate = r; }
    int GetStdSampleRate() override { return stdRate; }
    void SetStdSampleRate(int c) override { stdRate = c; }
    std::string GetNumTimeSlices() override { return slices; }
    void SetNumTimeSlices(const std::string& t) override { slices = t; }
    // The old values are lost here, so the rules have to write the values they want to keep after
    // setting the type, not only before. The zeros have bit 31 clear, which marks the rows as not
    // set.
    void SetRegDevType(int t) override {
        regType = t;
        values.assign(addresses[t].size(), 0);
        log.push_back("RegDevType");
    }
    // Rows count from 1. A row outside the list reads as 0, the same as a row that was never set.
    int GetRegValue(int i) override { return i >= 1 && i <= int(values.size()) ? values[std::size_t(i - 1)] : 0; }
    // Looks up the type last given to SetRegDevType, which can differ from devType. The result for
    // a missing row is -1 because 0 is a real address in type 3.
    int GetRegAddr(int i) override {
        const auto& a = addresses[regType];
        return i >= 1 && i <= int(a.size()) ? a[std::size_t(i - 1)] : -1;
    }
    // The call is logged before the range check, so a write to a row that does not exist still
    // shows in the log. A stored 7 reads back as 0x80000007.
    void SetRegValue(int i, int v) override {
        log.push_back("SetRegValue " + std::to_string(i) + " " + std::to_string(v));
        if (i >= 1 && i <= int(values.size())) values[std::size_t(i - 1)] = int(0x80000000u | (v & 0xFFFF));
    }
    void ShowRegisterArea(bool shown) override { areaShown = shown; }
};

// Packs a register word: bit 31 is the send mark, the address starts at bit 16 and the value fills
// the low 16 bits. Word(10, 0x1234, true) gives 0x800A1234. The value is not masked, so one above
// 0xFFFF would spill into the address.
int Word(int address, int value, bool send) {
    return int((send ? 0x80000000u : 0u) | unsigned(address) << 16 | unsigned(value));
}

}  // namespace

TEST(HardwareSetup, OpeningAndOkUntouchedChangeNothingAndMarkNoRegister) {
    FakeSetupControls c;
    HardwareSetup in;
    in.devType = 3;
    in.words[0] = Word(0, 7, true);
    in.words[1] = Word(2, 5, false);  // a value nobody asked to send
    in.words[3] = Word(10, 0x1234, true);
    in.words[20] = Word(9, 1, true);  // a row the control does not list
    in.timeSlices = 12;
    BWDlgRules rules(c, in);
    c.rules = &rules;
    // The control starts on another type than the setup, so the 3 expected in regType and
    // sampleType can only have come from the rules.
    c.devType = 0;
    rules.OnInitDialog();
    EXPECT_FALSE(rules.Initialising());
    EXPECT_EQ(c.slices, "12");
    EXPECT_EQ(c.regType, 3);
    EXPECT_EQ(c.sampleType, 3);
    EXPECT_EQ(c.areaShown, true);
    // Only the marked words reach the control, before and after its type is set.
    EXPECT_EQ(std::count(c.log.begin(), c.log.end(), "SetRegValue 2 5"), 0);
    EXPECT_EQ(std::count(c.log.begin(), c.log.end(), "SetRegValue 1 7"), 2);
    rules.OnOK();
    EXPECT_FALSE(rules.IsSetupChanged());
    EXPECT_EQ(rules.setup.words[0], in.words[0]);
    // Row 2 exists, so its address 2 is read back, but the unmarked 5 never reached the control
    // and comes back as 0. That loss must not count as a change, or OK on an untouched dialog
    // would mark the document as modified.
    EXPECT_EQ(rules.setup.words[1], Word(2, 0, false));
    EXPECT_EQ(rules.setup.words[3], in.words[3]);
    // Type 3 lists five rows, so there is no row behind index 20 and its word is cleared, again
    // without being reported as a change.
    EXPECT_EQ(rules.setup.words[20], 0);
    EXPECT_EQ(rules.setup.timeSlices, 12);
}

TEST(HardwareSetup, TypeChangeKeepsValuesByIndexAndReportsAChange) {
    FakeSetupControls c;
    HardwareSetup in;
    in.devType = 3;
    in.words[0] = Word(0, 7, true);
    BWDlgRules rules(c, in);
    c.rules = &rules;
    rules.OnInitDialog();
    c.devType = 5;
    // The test wrote the field directly instead of calling SetDevType, so it has to raise the
    // event itself.
    rules.OnDevTypeChange();
    EXPECT_EQ(c.regType, 5);
    // Values move by row position, not by address: the 7 was set for address 0 of type 3 and is
    // now in row 1 of type 5, which is address 1.
    EXPECT_EQ(c.GetRegValue(1), int(0x80000007u));
    c.devType = 0;
    rules.OnDevTypeChange();
    EXPECT_EQ(c.areaShown, false);
    rules.OnOK();
    EXPECT_TRUE(rules.IsSetupChanged());
    EXPECT_EQ(rules.setup.devType, 0);
}

TEST(HardwareSetup, OkReadsTheControls) {
    struct Case {
        const char* slices;
        int expected;
    };
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 25x" gives 25. Text without digits gives 0, and a number too large for an int stops at the
    // largest int instead of wrapping.
    for (const Case& k : {Case{"abc", 0}, Case{" 25x", 25}, Case{"99999999999", 2147483647}, Case{"", 0}}) {
        SCOPED_TRACE(k.slices);
        FakeSetupControls c;
        BWDlgRules rules(c, HardwareSetup{});
        rules.OnInitDialog();
        c.slices = k.slices;
        rules.OnOK();
        EXPECT_EQ(rules.setup.timeSlices, k.expected);
    }
    FakeSetupControls c;
    HardwareSetup in;
    in.folder = "/opt/vld/CmpSym";
    in.arbRate = 24509.8046875;
    BWDlgRules rules(c, in);
    rules.OnInitDialog();
    // A rate the control realises in double is no change when the document's float is the same.
    c.arbRate = 50e6 / 2040;
    c.devIndex = 300;
    c.stdRate = 4;
    rules.OnOK();
    EXPECT_TRUE(rules.IsSetupChanged());
    EXPECT_EQ(rules.setup.devIndex, 300);
    EXPECT_EQ(rules.setup.rateCode, 4);
    KTHardwareSettings s;
    SettingsFromSetup(rules.setup, s);
    // 50e6 / 2040 is about 24509.80392. Floats of this size are 1/512 apart, and the nearest one
    // is 24509.8046875, the rate the setup was opened with.
    EXPECT_EQ(s.frequency, 24509.8046875f);
    EXPECT_EQ(s.componentFolder, "/opt/vld/CmpSym");
    // Putting back only these two shows that the rate did not cause the change reported above. It
    // also shows that a second OnOK compares with the setup as opened, not with the 300 and 4
    // stored by the first.
    c.devIndex = 0;
    c.stdRate = 0;
    rules.OnOK();
    EXPECT_FALSE(rules.IsSetupChanged());
}

TEST(HardwareSetup, RegisterAreaTypes) {
    std::vector<int> shown;
    // Walking every type from 0 to 21 also proves the gaps: 0 to 2, 4 and 7 to 9 have no register
    // area.
    for (int t = 0; t <= 21; ++t)
        if (HasRegisterArea(t)) shown.push_back(t);
    EXPECT_THAT(shown, ElementsAre(3, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21));
}

// ================================================================ component parameters

namespace {

// Each strncpy leaves the last byte of its array alone, so a text that fills the array is
// terminated only if the spec was zeroed beforehand.
void SetPort(PortSpec& p, const char* name, char type, const char* qualifier, float def, float min, float max,
             const char* help = "") {
    std::strncpy(p.m_name, name, sizeof p.m_name - 1);
    p.m_type = type;
    std::strncpy(p.m_qualifier, qualifier, sizeof p.m_qualifier - 1);
    p.m_default = def;
    p.m_minimum = min;
    p.m_maximum = max;
    std::strncpy(p.m_description, help, sizeof p.m_description - 1);
}

// Item k is called "Item k" and stands for the value k, so in these tests a list selection and the
// parameter value are the same number. The count must not exceed the length of the item arrays.
void SetItems(PortSpec& p, int count) {
    for (int k = 0; k < count; ++k) {
        std::snprintf(p.m_itemTexts[k], sizeof p.m_itemTexts[k], "Item %d", k);
        p.m_itemValues[k] = k;
    }
}

class ParamEditTest : public ::testing::Test {
protected:
    // Port 0 is an input, so the parameters start at port 1. Dialog row r therefore shows port r +
    // 1 and edits parameter r + 1 of the symbol: row 0 is "Gain", parameter 1. The tests below
    // switch between both countings.
    ParamEditTest() {
        std::strcpy(spec.m_name, "Filter");
        std::strcpy(spec.m_description, "A filter");
        SetPort(spec.m_ports[0], "INP1", 'A', "In", 0, 0, 0);
        SetPort(spec.m_ports[1], "PAR1", 'A', "Gain", 1, 0, 10, "Gain factor");
        SetPort(spec.m_ports[2], "PAR2", 'K', "Mode", 0, 0, 3);
        SetItems(spec.m_ports[2], 3);
        SetPort(spec.m_ports[3], "PAR3", 'D', "Coef", 0, 0, 0);
        SetPort(spec.m_ports[4], "PAR4", 'T', "Script", 0, 0, 0);
        // Same type as "Gain", but with minimum and maximum both 0. Such a row is shown without
        // being editable.
        SetPort(spec.m_ports[5], "PAR5", 'A', "Fixed", 0, 0, 0);
        SetPort(spec.m_ports[6], "PAR6", 'K', "Many", 0, 0, 40);
        SetItems(spec.m_ports[6], 32);
        symbol.SetCode(0x1033);
        symbol.SetParCount(6);
        symbol.SetParameter(1, 2.5f);
        // Has more digits than an edit shows, so a test can tell whether Apply writes the rounded
        // text back over the exact value.
        symbol.SetParameter(3, 123456.7f);
        symbol.SetStringParameter(4, "[Script]\r\nSub Main\r\nEnd Sub");
        symbol.SetTSlice(3);
        symbol.SetLabelText("F1", TRUE);
    }
    // Opens the dialog state on the symbol as it is now, with the device's slice count as the
    // upper limit for the time slice. The message callback captures the fixture, so the state must
    // not outlive it.
    CParamEditState Open(int slices = 10) {
        return CParamEditState(symbol, &spec, slices, [this](const std::string& m) { messages.push_back(m); });
    }
    CmpSpec spec;
    KTSymbol symbol;
    std::vector<std::string> messages;
};

}  // namespace

TEST_F(ParamEditTest, RowsShowWhatTheirKindAllows) {
    symbol.SetParCount(7);
    CParamEditState s = Open();
    EXPECT_EQ(s.Description(), "[ Filter ] =>    A filter");
    struct Case {
        int row;
        bool edited, find, list;
        const char* label;
        const char* shown;
    };
    // Numbers are shown with a leading blank and six significant digits, so 123456.7 reads "
    // 123457". The row kind follows from the port: 'K' gives a list, 'T' a button for its text,
    // 'D' a plain display, and 'A' an edit unless its range is empty.
    for (const Case& k : {Case{0, true, false, false, "Gain =  ", " 2.5"}, Case{1, true, false, true, "Mode =  ", ""},
                          Case{2, false, false, false, "Coef =  ", " 123457"},
                          Case{3, false, true, false, "Script =  ", "[Script]\r\nSub Main\r\nEnd Sub"},
                          Case{4, false, false, false, "Fixed =  ", " 0"},
                          Case{5, true, false, true, "Many =  ", ""}}) {
        SCOPED_TRACE(k.row);
        const auto& r = s.GetRow(k.row);
        EXPECT_TRUE(r.visible);
        EXPECT_EQ(r.edited, k.edited);
        EXPECT_EQ(r.findShown, k.find);
        EXPECT_EQ(r.isList, k.list);
        EXPECT_EQ(r.label, k.label);
        // A list row shows its content through listTexts and selection, so its shown text is not
        // checked.
        if (!k.list) {
            EXPECT_EQ(r.shown.str(), k.shown);
        }
    }
    EXPECT_EQ(s.GetRow(0).help, "  Gain factor");
    EXPECT_EQ(s.GetRow(3).findText, "Edit");
    EXPECT_EQ(s.GetRow(5).listTexts.size(), 32u);  // the maximum says 40
    EXPECT_THAT(s.GetRow(1).listTexts, ElementsAre("Item 0", "Item 1", "Item 2"));
    EXPECT_EQ(s.TimeSliceText(), "3");
    EXPECT_TRUE(s.TimeSliceShown());
    EXPECT_FALSE(s.DuplicationInfoShown());
    EXPECT_TRUE(messages.empty());

    symbol.SetParCount(1);
    symbol.SetCode(416);
    // Formula 0 belongs to the time slice, while formulas from 1 on belong to the parameters. Once
    // it is set, TimeSliceText returns it in place of the number 3.
    symbol.SetFormula(0, "{TS}");
    symbol.SetMergedList("1:0-1");
    CParamEditState tag = Open();
    EXPECT_EQ(tag.GetRow(0).label, "Gain ");
    EXPECT_FALSE(tag.GetRow(1).visible);
    EXPECT_FALSE(tag.TimeSliceShown());
    EXPECT_EQ(tag.TimeSliceText(), "{TS}");
    EXPECT_TRUE(tag.DuplicationInfoShown());
    for (int code : {453, 454}) {
        symbol.SetCode(code);
        EXPECT_FALSE(Open().NameShown());
    }
    // Without a component table entry.
    CParamEditState bare(symbol, nullptr, 10, nullptr);
    // A null spec is accepted: label and help both fall back to a fixed text.
    EXPECT_EQ(bare.GetRow(0).label, "Error  ");
    EXPECT_EQ(bare.GetRow(0).help, "Error  ");
}

TEST_F(ParamEditTest, ValuesAreCheckedAndWrittenOnApply) {
    struct Case {
        const char* typed;
        float value;
        const char* expression;
        const char* shown;
        bool warned;
    };
    // "Gain" runs from 0 to 10 with default 1, and the symbol holds 2.5. A number outside the
    // range is clamped with a warning, and 1e999 counts as too large, giving 10. Text that is no
    // number, "nan" included, falls back to the default 1 without a warning, not to the earlier
    // 2.5. An expression in braces is kept as text beside the default value.
    for (const Case& k : {Case{"-3", 0.0f, "", " 0", true}, Case{"12", 10.0f, "", " 10", true},
                          Case{" 2.5 ", 2.5f, "", " 2.5", false}, Case{"{a*2}", 1.0f, "{a*2}", "{a*2}", false},
                          Case{"x", 1.0f, "", " 1", false}, Case{"nan", 1.0f, "", " 1", false},
                          Case{"1e999", 10.0f, "", " 10", true}}) {
        SCOPED_TRACE(k.typed);
        messages.clear();
        CParamEditState s = Open();
        s.OnEditChanged(0, k.typed);
        EXPECT_EQ(s.GetRow(0).value, k.value);
        EXPECT_EQ(s.GetRow(0).expression.str(), k.expression);
        EXPECT_EQ(s.GetRow(0).shown.str(), k.shown);
        const std::vector<std::string> warning{"Warning: parameter 'Gain' has been adjusted back into range."};
        EXPECT_EQ(messages, k.warned ? warning : std::vector<std::string>{});
        KTSymbol out;
        out.SetParCount(6);
        s.Apply(out);
        EXPECT_EQ(out.GetParameter(1), k.value);
        EXPECT_EQ(out.GetFormula(1).str(), k.expression);
    }
    // Nothing changed: the exact values stay, although the edits show six digits.
    symbol.SetParameter(1, 2.123456789f);
    CParamEditState s = Open();
    // Handing back the text already shown is not an edit. If it were parsed, the stored
    // 2.123456789 would be cut to the six digits on display.
    s.OnEditChanged(0, s.GetRow(0).shown);
    // "Fixed" already holds its default 0, so this gives Apply nothing to report.
    s.OnDefault(4);
    // Apply returns whether anything in the symbol changed, so false is expected here, and true
    // further down after real edits.
    EXPECT_FALSE(s.Apply(symbol));
    EXPECT_EQ(symbol.GetParameter(1), 2.123456789f);
    EXPECT_EQ(symbol.GetParameter(3), 123456.7f);
    EXPECT_EQ(symbol.GetStringParameter(4), "[Script]\r\nSub Main\r\nEnd Sub");
    // Default and a text handed back by "Edit".
    s.OnDefault(0);
    EXPECT_EQ(s.GetRow(0).shown, " 1");
    s.OnTextChosen(3, "[String]hello");
    s.SetName("F2");
    EXPECT_TRUE(s.Apply(symbol));
    EXPECT_EQ(symbol.GetParameter(1), 1.0f);
    EXPECT_EQ(symbol.GetStringParameter(4), "[String]hello");
    EXPECT_EQ(symbol.GetLabel(), "F2");
    EXPECT_EQ(symbol.GetStoredLabel(), "F2");
}

TEST_F(ParamEditTest, ListsHoldOnlyListedValues) {
    // The port's items stand for 0, 1 and 2, so 7 matches none of them. The row then falls back to
    // the first item and takes over its value, without a message.
    symbol.SetParameter(2, 7.0f);
    CParamEditState s = Open();
    EXPECT_EQ(s.GetRow(1).selection, 0);
    EXPECT_EQ(s.GetRow(1).value, 0.0f);
    s.OnListSelected(1, 2);
    EXPECT_EQ(s.GetRow(1).value, 2.0f);
    symbol.SetParameter(2, 1.2f);
    // A new state is opened because the earlier one had already read its rows. The fraction in 1.2
    // does not prevent the match with item 1.
    EXPECT_EQ(Open().GetRow(1).selection, 1);
    EXPECT_TRUE(messages.empty());
}

TEST(ParamEditTimeSlice, ParsedAtOk) {
    const std::string above =
        "TimeSlice specification (12) is greater than device setup (10), \r\n will use the device setup value.";
    struct Case {
        const char* text;
        bool number;
        int value;
        const char* expression;
        std::string message;
    };
    // The device has 10 slices and -1 is the lowest number allowed, so -1 passes and -2 is raised
    // to it. Numbers too long for an int are first limited to the int range, which is why the
    // message quotes 2147483647 and not the typed digits. Anything that is no number becomes an
    // expression with its blanks removed: "T S" gives "TS", and a lone "-" counts as one too.
    for (const Case& k : {Case{"-2", true, -1, "", "TimeSlice out of range (< -1), will be set as -1."},
                          Case{"12", true, 10, "", above}, Case{" 3 ", true, 3, "", ""}, Case{"-1", true, -1, "", ""},
                          Case{"T S", false, 0, "TS", ""}, Case{"{TS+1}", false, 0, "{TS+1}", ""},
                          Case{"-", false, 0, "-", ""},
                          Case{"99999999999", true, 10, "",
                               "TimeSlice specification (2147483647) is greater than device setup (10), \r\n will use "
                               "the device setup value."},
                          Case{"-99999999999", true, -1, "", "TimeSlice out of range (< -1), will be set as -1."}}) {
        SCOPED_TRACE(k.text);
        const TimeSliceResult r = ParseTimeSlice(k.text, 10);
        EXPECT_EQ(r.isNumber, k.number);
        if (k.number) {
            EXPECT_EQ(r.value, k.value);
        }
        EXPECT_EQ(r.expression.str(), k.expression);
        EXPECT_EQ(r.message, k.message);
    }
}

TEST_F(ParamEditTest, TimeSliceAppliedAsNumberOrExpression) {
    symbol.SetFormula(0, "{old}");
    CParamEditState s = Open();
    s.SetTimeSliceText("12");
    s.Apply(symbol);
    EXPECT_EQ(symbol.GetTSlice(), 10);
    // A number replaces the expression: "{old}" has to go, since a formula left in place would
    // take precedence when the dialog is next opened.
    EXPECT_TRUE(symbol.GetFormula(0).IsEmpty());
    EXPECT_EQ(messages.size(), 1u);
    s.SetTimeSliceText("T S");
    s.Apply(symbol);
    // An expression goes into formula 0 only, so the slice number keeps the 10 from the Apply
    // before.
    EXPECT_EQ(symbol.GetTSlice(), 10);
    EXPECT_EQ(symbol.GetFormula(0), "TS");
}

// ================================================================ data table

TEST(DataTableGrid, ShapesByKind) {
    struct Case {
        int kind, size, rows;
        std::vector<std::string> titles;
    };
    // The row count is 1024 divided by the values per row, rounded down, plus 1. FIR of size 4 has
    // five coefficients, B0 to B4, so 1024 / 5 + 1 = 205 rows, and three values per row give 342.
    // The scalar kind ignores its size and has one value per row. State machines differ: they get
    // one row per state.
    const std::vector<Case> cases{
        {DataTable::kFIR, 4, 205, {"IID", "B0", "B1", "B2", "B3", "B4"}},
        {DataTable::kIIR, 2, 205, {"IID", "B0", "B1", "B2", "A1", "A2"}},
        {DataTable::kRows, 3, 342, {"IID", "R0", "R1", "R2"}},
        {DataTable::kChannelMap, 4, 257, {"IID", "Chan-1", "Chan-2", "Chan-3", "Chan-4"}},
        {DataTable::kScalar, 7, 1025, {"IID", "Value"}},
        {DataTable::kBiquad, 1, 205, {"IID", "B0.0", "B1.0", "B2.0", "A1.0", "A2.0"}},
        {DataTable::kStateMachine,
         100,
         100,
         {"State# ->", "If None", "If JmpA", "If JmpB", "If Both", "Output-0", "Output-1", "Output-2", "Output-3"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(TableKindText(k.kind));
        DataTable t;
        t.kind = k.kind;
        t.size = k.size;
        t.index = 3;
        const DataGrid g = BuildDataGrid(t);
        EXPECT_EQ(RowCount(k.kind, k.size), k.rows);
        EXPECT_EQ(g.rowLabels.size(), std::size_t(k.rows));
        EXPECT_EQ(g.titles, k.titles);
        ASSERT_EQ(g.cells.size(), std::size_t(k.rows));
        EXPECT_EQ(g.cells[0].size(), k.titles.size());
    }
    // Each biquad section takes five values, so three sections need 15 per row and 1024 / 15 + 1 =
    // 69 rows.
    EXPECT_EQ(RowCount(DataTable::kBiquad, 3), 69);
    EXPECT_EQ(ValuesPerRow(DataTable::kBiquad, 3), 15);
    // State machine rows stop at 128, however large the size is.
    EXPECT_EQ(RowCount(DataTable::kStateMachine, 129), 128);
    EXPECT_EQ(RowCount(DataTable::kStateMachine, 200), 128);

    DataTable t;
    t.kind = DataTable::kStateMachine;
    t.size = 100;
    DataGrid g = BuildDataGrid(t);
    EXPECT_EQ(g.rowLabels.front(), "S0");
    EXPECT_EQ(g.rowLabels.back(), "S99");
    EXPECT_EQ(g.columnWidth, 40);
    EXPECT_EQ(g.labelWidth, 80);
    t.kind = DataTable::kFIR;
    t.index = 3;
    g = BuildDataGrid(t);
    // The index counts from 1 and the brackets mark the row it points to, so index 3 marks the
    // third label.
    EXPECT_THAT(std::vector<std::string>(g.rowLabels.begin(), g.rowLabels.begin() + 4),
                ElementsAre("I1", "I2", "[ I3 ]", "I4"));
    EXPECT_EQ(g.columnWidth, 60);
}

TEST(DataTableGrid, CellsAndReadingBack) {
    DataTable t;
    t.kind = DataTable::kChannelMap;
    t.size = 4;
    // Column 0 holds the row value, so a cell's place in the table is row * valuesPerRow + column
    // - 1. Index 5 is row 1, column 2: 1 * 4 + 2 - 1.
    t.ints[5] = -7;
    t.rowValues[1] = 0.25f;
    DataGrid g = BuildDataGrid(t);
    EXPECT_EQ(g.cells[1][0], "0.25");
    EXPECT_EQ(g.cells[1][2], "-7");
    // 257 rows of 4: the last row's values lie past the table.
    EXPECT_EQ(g.cells[256][1], "");
    EXPECT_FALSE(g.Editable(256, 1));
    // Row 255, column 4 is index 255 * 4 + 3 = 1023, the last value of the table.
    EXPECT_TRUE(g.Editable(255, 4));
    g.cells[1][2] = "12.0";  // a whole number, however written (a fraction is refused below)
    g.cells[1][3] = "";  // cleared
    // Set after the grid was built, so the 0 expected below proves that a cleared cell is really
    // written and not skipped.
    t.ints[6] = 5;
    EXPECT_FALSE(ReadDataGrid(g, t));
    EXPECT_EQ(t.ints[5], 12);
    EXPECT_EQ(t.ints[6], 0);
    EXPECT_EQ(t.rows, 257);
    EXPECT_EQ(t.valuesPerRow, 4);
}

// A cell that is no number, or a number its value cannot hold, is told and changes nothing.
TEST(DataTableGrid, CellsThatHoldNoValueAreRefused) {
    struct Case {
        int kind;
        int row, column;
        const char* text;
        const char* message;
    };
    // A message names the cell by its row label and column title and quotes the text without
    // surrounding blanks. "-0.5e-500" is too small even for a double, yet it must be refused and
    // not quietly read as 0. In a channel map the value columns are ints, hence the different
    // limits and the whole number rule.
    const Case cases[] = {
        {DataTable::kFIR, 2, 1, "abc", "Row I3, B0: \"abc\" is not a number."},
        {DataTable::kFIR, 0, 2, "7.25x", "Row I1, B1: \"7.25x\" is not a number."},
        {DataTable::kFIR, 1, 0, "nan", "Row I2, IID: \"nan\" is not a number."},
        {DataTable::kFIR, 0, 1, "1e40",
         "Row I1, B0: 1e40 is out of range: a value lies between -3.40282e+38 and 3.40282e+38."},
        {DataTable::kFIR, 0, 1, "-inf",
         "Row I1, B0: -inf is out of range: a value lies between -3.40282e+38 and 3.40282e+38."},
        {DataTable::kFIR, 0, 0, " 1e39 ",
         "Row I1, IID: 1e39 is out of range: a value lies between -3.40282e+38 and 3.40282e+38."},
        {DataTable::kFIR, 0, 1, "1e-50", "Row I1, B0: 1e-50 is too close to 0: a value other than 0 lies at least 1.4013e-45 from it."},
        {DataTable::kFIR, 0, 0, "-0.5e-500",
         "Row I1, IID: -0.5e-500 is too close to 0: a value other than 0 lies at least 1.4013e-45 from it."},
        {DataTable::kChannelMap, 0, 2, "3000000000",
         "Row I1, Chan-2: 3000000000 is out of range: a value lies between -2147483648 and 2147483647."},
        {DataTable::kChannelMap, 0, 1, "2147483648",
         "Row I1, Chan-1: 2147483648 is out of range: a value lies between -2147483648 and 2147483647."},
        {DataTable::kChannelMap, 0, 2, "1.5", "Row I1, Chan-2: 1.5 is not a whole number."},
        {DataTable::kStateMachine, 1, 1, "x", "Row S1, If None: \"x\" is not a number."},
    };
    for (const Case& c : cases) {
        DataTable t;
        t.kind = c.kind;
        t.size = 2;
        t.values[0] = 7.25f;
        DataGrid g = BuildDataGrid(t);
        // Clearing this cell is a valid edit that would turn a FIR table's 7.25 into 0. The table
        // must still equal its copy afterwards, so one refused cell has to keep the edits in all
        // other cells from being stored.
        g.cells[0][1] = "";
        g.cells[std::size_t(c.row)][std::size_t(c.column)] = c.text;
        const DataTable before = t;
        const auto problem = ReadDataGrid(g, t);
        // An ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(problem) << c.text;
        EXPECT_EQ(problem->row, c.row);
        EXPECT_EQ(problem->column, c.column);
        EXPECT_EQ(problem->message, c.message);
        EXPECT_EQ(t, before) << c.text;
    }
    // The largest and smallest values a float holds, 0 however written, and the ends of an int's
    // range are taken; exponents show with two digits.
    DataTable t;
    t.kind = DataTable::kFIR;
    DataGrid g = BuildDataGrid(t);
    g.cells[0][1] = "3.4028234e38";
    // Not a float itself, but nearer to the smallest one, about 1.4013e-45, than to 0, so it is
    // rounded to that and accepted.
    g.cells[0][2] = "-1e-45";
    g.cells[0][0] = "0e-500";
    EXPECT_FALSE(ReadDataGrid(g, t));
    EXPECT_EQ(t.values[0], std::numeric_limits<float>::max());
    EXPECT_EQ(t.values[1], -std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(t.rowValues[0], 0.0f);
    EXPECT_EQ(BuildDataGrid(t).cells[0][1], "3.40282e+38");
    EXPECT_EQ(BuildDataGrid(t).cells[0][2], "-1.4013e-45");
    DataTable map;
    map.kind = DataTable::kChannelMap;
    map.size = 2;
    DataGrid cells = BuildDataGrid(map);
    cells.cells[0][1] = "-2147483648";
    // A float cannot hold this number and would round it up to 2147483648, out of range. Integer
    // cells therefore need parsing with more precision than a float has.
    cells.cells[0][2] = "2147483647.0";
    EXPECT_FALSE(ReadDataGrid(cells, map));
    EXPECT_EQ(map.ints[0], std::numeric_limits<int>::min());
    EXPECT_EQ(map.ints[1], std::numeric_limits<int>::max());
}

// Cells left as shown keep their exact values, even ones no cell may be typed as.
TEST(DataTableGrid, CellsLeftAsShownKeepTheirValues) {
    DataTable t;
    t.kind = DataTable::kFIR;
    t.size = 2;
    t.values[0] = 7.1234567f;
    // Typing an infinity or a NaN into a cell is refused, so these values survive only because a
    // cell whose text is unchanged is not parsed again.
    t.values[1] = std::numeric_limits<float>::infinity();
    t.rowValues[0] = std::numeric_limits<float>::quiet_NaN();
    const DataTable before = t;
    DataGrid g = BuildDataGrid(t);
    // One real edit, so that the call has something to store beside the untouched cells.
    g.cells[0][3] = "2";
    EXPECT_FALSE(ReadDataGrid(g, t));
    EXPECT_EQ(t.values[0], 7.1234567f);
    EXPECT_EQ(t.values[1], before.values[1]);
    // A NaN does not compare equal even to itself, so it needs isnan.
    EXPECT_TRUE(std::isnan(t.rowValues[0]));
    EXPECT_EQ(t.values[2], 2.0f);
}

TEST(DataTableGrid, ScalarHas1025RowsButKeeps1024Values) {
    DataTable t;
    t.kind = DataTable::kScalar;
    for (int k = 0; k < DataTable::kValues; ++k) {
        t.values[std::size_t(k)] = float(k) + 0.5f;
        t.rowValues[std::size_t(k)] = float(k);
    }
    DataGrid g = BuildDataGrid(t);
    // One value per row gives 1024 / 1 + 1 rows, so the last row has neither a value nor a row
    // value behind it.
    ASSERT_EQ(g.cells.size(), 1025u);
    EXPECT_EQ(g.cells[1023][1], "1023.5");
    EXPECT_EQ(g.cells[1024][0], "");
    EXPECT_FALSE(g.Editable(1024, 0));
    EXPECT_FALSE(g.Editable(1024, 1));
    g.cells[1024][0] = "9";  // never read
    g.cells[1024][1] = "9";
    g.cells[0][1] = "3";
    const DataTable before = t;
    ReadDataGrid(g, t);
    EXPECT_EQ(t.rows, 1025);
    EXPECT_EQ(t.values[0], 3.0f);
    // Starts at 1 because value 0 is the one edited. The 9s typed into the extra row must not show
    // up anywhere else.
    EXPECT_TRUE(std::equal(t.values.begin() + 1, t.values.end(), before.values.begin() + 1));
    EXPECT_EQ(t.rowValues, before.rowValues);
}

TEST(DataTableValuesTest, TheControllersArraysAndBack) {
    DataTableValues v;
    // The low 16 bits carry the table kind. The bits above are kept aside in kindHigh, unshifted,
    // and have to be put back when the table is stored.
    v.kind = 0x30000 | DataTable::kFIR;
    v.word2 = 4;
    // The names are crossed between the two types: columns here becomes rows in DataTable, and
    // rows here becomes valuesPerRow.
    v.columns = 205;
    v.rows = 5;
    v.curColumn = 2;
    v.label = "Coefs";
    v.first.assign(1024, 0.0f);
    v.second.assign(1024, 0.0f);
    v.first[6] = 1.5f;
    v.second[1] = 7.0f;
    DataTable t = TableFromValues(v);
    EXPECT_EQ(t.kind, DataTable::kFIR);
    EXPECT_EQ(t.kindHigh, 0x30000);
    EXPECT_EQ(t.size, 4);
    EXPECT_EQ(t.rows, 205);
    EXPECT_EQ(t.valuesPerRow, 5);
    EXPECT_EQ(t.index, 2);
    EXPECT_EQ(t.stringId, "Coefs");
    EXPECT_EQ(t.values[6], 1.5f);
    EXPECT_EQ(t.rowValues[1], 7.0f);
    DataTableValues same = v;
    StoreTableValues(t, same);
    // Storing an unedited table must give back exactly what was loaded, high kind bits included.
    EXPECT_EQ(same, v);

    // Made a channel map: its integers become the words the compiler sends.
    t.kind = DataTable::kChannelMap;
    t.size = 2;
    t.ints[0] = 3;
    t.ints[1] = 4;
    t.stringId = "Map";
    // Reading the grid back also brings rows and valuesPerRow in line with the new kind and size:
    // 1024 / 2 + 1 = 513 rows of 2 values.
    ReadDataGrid(BuildDataGrid(t), t);
    StoreTableValues(t, v);
    EXPECT_EQ(v.kind, 0x30000 | DataTable::kChannelMap);
    EXPECT_EQ(v.columns, 513);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.label, "Map");
    // The integer's bits are placed in the float array unconverted, so the element holds the word
    // 0x00000004 and not 4.0f.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.first[1]), 4u);
    EXPECT_EQ(v.second[1], 7.0f);

    // Opened as a channel map, the controller hands the arrays over swapped.
    DataTableValues map = v;
    std::swap(map.first, map.second);
    DataTable m = TableFromValues(map);
    EXPECT_EQ(m.ints[1], 4);
    EXPECT_EQ(m.rowValues[1], 7.0f);
    m.ints[1] = 9;
    StoreTableValues(m, map);
    // The array that receives the integers depends on how the table was opened, not only on its
    // present kind. Opened as FIR above, they went to first; opened as a channel map, they go back
    // to second, where they came from.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(map.second[1]), 9u);
    EXPECT_EQ(map.first[1], 7.0f);

    // An older file's shorter arrays: only those values travel.
    DataTableValues small;
    small.first.assign(3, 0.0f);
    small.second.assign(3, 0.0f);
    DataTable u = TableFromValues(small);
    // Index 5 lies past the three stored values, so it is dropped on storing and the arrays are
    // not made longer.
    u.values[5] = 1.0f;
    StoreTableValues(u, small);
    EXPECT_EQ(small.first.size(), 3u);
}

TEST(DataTableClipboard, TabSeparatedRows) {
    const std::vector<std::vector<std::string>> block{{"1", "2", "3"}, {"4", "", "6"}};
    // Every row ends with a newline, the last one included, and an empty cell leaves two tabs side
    // by side so that the columns stay aligned.
    EXPECT_EQ(CellsToText(block), "1\t2\t3\n4\t\t6\n");
    EXPECT_EQ(TextToCells(CellsToText(block)), block);
    // Both line endings are accepted, and the last row needs none. The round trip above shows that
    // a final newline does not add an empty row.
    EXPECT_EQ(TextToCells("1\t2\r\n3\t4"), (std::vector<std::vector<std::string>>{{"1", "2"}, {"3", "4"}}));
    EXPECT_TRUE(TextToCells("").empty());
}

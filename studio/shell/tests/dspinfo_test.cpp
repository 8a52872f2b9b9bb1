/*
 * Checks the rules behind the two dialogs without any window. CApplyDspState unpacks a word of
 * primary and processor mask, takes the user's changes and packs them again in Result(). The
 * iterator functions take a component code or symbol, an optional specification and a processor
 * counted from 0, and answer columns, cells, tabs and tab width. Expected values are spelled out
 * in full, so a change of a title, an order or a rounding shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/shell/dspinfo.h"

namespace {

using vld::shell::CApplyDspState;

TEST(ApplyDsp, OpensFromTheWord) {
    struct Case {
        std::uint32_t word;
        bool eight;
        bool replicate;
        std::vector<int> checked;  // boxes from 1
        int primary;               // from 1
        std::uint32_t unchanged;   // OK without changes
    };
    // Opening does not tick the primary's box; Result() adds its bit. 0x00020005 opens with boxes
    // 1 and 3 ticked and gives mask 5 | 2 = 7. 0x00090001 has its primary held to 5, the last of
    // five names, and gives 1 | 0x10 = 0x11. Replicate follows the mask as read, so this word
    // opens unreplicated although its result holds two bits.
    const Case cases[] = {
        {0x00030015, true, true, {1, 3, 5}, 3, 0x00030015},
        {0x00020005, false, true, {1, 3}, 2, 0x00020007},
        {0x00010001, false, false, {1}, 1, 0x00010001},
        // No primary: processor 1; one beyond the names: the last.
        {0x00000000, false, false, {}, 1, 0x00010001},
        {0x00090001, false, false, {1}, 5, 0x00050011},
    };
    for (const Case& k : cases) {
        CApplyDspState s(k.word, k.eight);
        EXPECT_EQ(s.Replicate(), k.replicate) << std::hex << k.word;
        EXPECT_EQ(s.GroupVisible(), k.replicate);
        EXPECT_EQ(s.Primary(), k.primary - 1);
        for (int i = 0; i < CApplyDspState::kBoxes; ++i) {
            const bool want = std::find(k.checked.begin(), k.checked.end(), i + 1) != k.checked.end();
            EXPECT_EQ(s.BoxChecked(i), want) << std::hex << k.word << " box " << i + 1;
            EXPECT_EQ(s.BoxVisible(i), i < (k.eight ? 8 : 5));
        }
        EXPECT_FALSE(s.BoxEnabled(k.primary - 1));
        EXPECT_EQ(s.Result(), k.unchanged) << std::hex << k.word;
    }
}

TEST(ApplyDsp, ChangingThePrimaryMovesItsBit) {
    CApplyDspState s(0x00010003, false);
    s.SelectPrimary(1);
    EXPECT_FALSE(s.BoxChecked(0));
    EXPECT_TRUE(s.BoxEnabled(0));
    EXPECT_TRUE(s.BoxChecked(1));
    EXPECT_FALSE(s.BoxEnabled(1));
    // The old primary's bit 0 goes out with the change: mask 3 becomes 2, not 3 with another
    // primary.
    EXPECT_EQ(s.Result(), 0x00020002u);
    // The same primary again changes nothing.
    CApplyDspState same(0x00020005, false);
    same.SelectPrimary(1);
    EXPECT_EQ(same.Result(), 0x00020007u);
}

TEST(ApplyDsp, ReplicateShowsTheGroupAndGatesTheBoxes) {
    CApplyDspState s(0x00010001, true);
    EXPECT_FALSE(s.GroupVisible());
    // SetReplicate answers whether the group is shown afterwards, so a caller can lay the dialog
    // out again from its return value.
    EXPECT_TRUE(s.SetReplicate(true));
    EXPECT_TRUE(s.GroupVisible());
    s.SetBoxChecked(4, true);
    EXPECT_EQ(s.Result(), 0x00010011u);
    // Unticked, the boxes are off and only the primary is left.
    EXPECT_FALSE(s.SetReplicate(false));
    EXPECT_FALSE(s.BoxEnabled(4));
    // The tick of box 4 no longer counts: 0x11 falls back to the primary's bit 1.
    EXPECT_EQ(s.Result(), 0x00010001u);
}

// A specification with named parameters 1 and 3 and an unnamed one between.
CmpSpec SpecWithParameters() {
    CmpSpec spec;
    const char* names[] = {"PAR1", "PAR2", "PAR3"};
    // The column title is the start of the qualifier: "Gain  gain of the block" gives "Gain". The
    // empty qualifier in the middle gives its parameter no column.
    const char* qualifiers[] = {"Gain  gain of the block", "", "Offset"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(spec.m_ports[i].m_name, names[i]);
        std::strcpy(spec.m_ports[i].m_qualifier, qualifiers[i]);
        spec.m_ports[i].m_type = 'F';
    }
    return spec;
}

std::vector<std::string> Titles(const std::vector<vld::shell::IteratorColumn>& columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(c.title);
    return out;
}

TEST(IteratorInfo, ColumnsFollowTheComponentCode) {
    const CmpSpec spec = SpecWithParameters();
    using V = std::vector<std::string>;
    // Code 411 has its own parameter titles and takes none from the specification; 400 and 450
    // stop after the name. Code 0x11 adds the specification's titles, and does without them when
    // it is null.
    EXPECT_EQ(Titles(vld::shell::IteratorInfoColumns(411, &spec)), (V{"ItNo.", "Name", "Repeats", "Start", "Step", "a", "b"}));
    EXPECT_EQ(Titles(vld::shell::IteratorInfoColumns(400, &spec)), (V{"ItNo.", "Name"}));
    EXPECT_EQ(Titles(vld::shell::IteratorInfoColumns(450, &spec)), (V{"ItNo.", "Name"}));
    EXPECT_EQ(Titles(vld::shell::IteratorInfoColumns(0x11, &spec)), (V{"ItNo.", "Name", "CmpNo", "T.S.", "Gain", "Offset"}));
    EXPECT_EQ(Titles(vld::shell::IteratorInfoColumns(0x11, nullptr)), (V{"ItNo.", "Name", "CmpNo", "T.S."}));
    const auto columns = vld::shell::IteratorInfoColumns(0x11, &spec);
    EXPECT_EQ(columns[0].width, 50);
    EXPECT_TRUE(columns[0].centred);
    EXPECT_EQ(columns[1].width, 80);
    EXPECT_EQ(columns[4].width, 70);
}

TEST(IteratorInfo, RowsComeFromTheNamesAndShortOrLongColumnsFit) {
    const CmpSpec spec = SpecWithParameters();
    KTSymbol symbol;
    symbol.SetCode(0x11);
    symbol.m_procLabels[2] = "|Gain1|Gain1_1|Gain1_2";
    symbol.m_procAddresses[2] = "|3:1|3:2|3:3";
    symbol.m_procTSlices[2] = "|1";                 // short: the rest stays empty
    symbol.m_procPars[2][1] = "|0.5|1|2|4|8";       // long: the extra values are dropped
    // The doubled bar is an empty value and keeps its place, so 9 stays in the third row. Index 3
    // is the parameter's own number: it fills column 5, because the unnamed parameter 2 has no
    // column.
    symbol.m_procPars[2][3] = "|7||9";
    const auto table = vld::shell::IteratorInfoTable(symbol, &spec, 2);
    ASSERT_EQ(table.size(), 6u);
    using V = std::vector<std::string>;
    EXPECT_EQ(table[0].cells, (V{"1", "2", "3"}));
    EXPECT_EQ(table[1].cells, (V{"Gain1", "Gain1_1", "Gain1_2"}));
    EXPECT_EQ(table[2].cells, (V{"3:1", "3:2", "3:3"}));
    EXPECT_EQ(table[3].cells, (V{"1", "", ""}));
    EXPECT_EQ(table[4].cells, (V{"0.5", "1", "2"}));
    EXPECT_EQ(table[5].cells, (V{"7", "", "9"}));
    // Another processor holds nothing; one out of range gives the columns alone.
    EXPECT_TRUE(vld::shell::IteratorInfoTable(symbol, &spec, 0)[0].cells.empty());
    EXPECT_TRUE(vld::shell::IteratorInfoTable(symbol, &spec, 9)[0].cells.empty());
}

TEST(IteratorInfo, IteratorColumnsReadItsFirstFiveParameters) {
    KTSymbol symbol;
    symbol.SetCode(411);
    symbol.m_procLabels[0] = "|It1|It1_1";
    // Builds "|1|10" up to "|5|50". Parameter k lands in column k + 1, after the number and the
    // name.
    for (int k = 1; k <= 5; ++k) symbol.m_procPars[0][static_cast<std::size_t>(k)] = CString("|") + CString(std::to_string(k)) + "|" + CString(std::to_string(10 * k));
    const auto table = vld::shell::IteratorInfoTable(symbol, nullptr, 0);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[2].cells, (std::vector<std::string>{"1", "10"}));
    EXPECT_EQ(table[6].cells, (std::vector<std::string>{"5", "50"}));
}

TEST(IteratorInfo, TabsAndTheirWidth) {
    // 0x15 has bits 0, 2 and 4 set, hence those processors, counted from 0.
    EXPECT_EQ(vld::shell::IteratorInfoTabs(0x15, true), (std::vector<int>{0, 2, 4}));
    EXPECT_TRUE(vld::shell::IteratorInfoTabs(0x15, false).empty());
    EXPECT_TRUE(vld::shell::IteratorInfoTabs(0, true).empty());
    // Eight and six tabs are cut to a share of the width: 8 * 47 = 376 and 6 * 63 = 378 both fit
    // in 400. A request below the share, such as 40, is kept. Five tabs keep 90 although 5 * 90 =
    // 450 is wider than 400.
    EXPECT_EQ(vld::shell::IteratorTabWidth(400, 8, 60), 47);
    EXPECT_EQ(vld::shell::IteratorTabWidth(400, 8, 40), 40);
    EXPECT_EQ(vld::shell::IteratorTabWidth(400, 5, 90), 90);
    EXPECT_EQ(vld::shell::IteratorTabWidth(400, 6, 90), 63);
}

}  // namespace

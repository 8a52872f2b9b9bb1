/*
 * Pins down the logic behind the macro property dialog without creating a window: macro text or
 * plain structs go in, and groups, page states, row views, rectangles and list rows come out to be
 * compared. Variables are written in their line form, parsed into a CSmartList, and then read by
 * BindRow for display or changed by ApplyRow from the user's input. The layout tests state exact
 * pixels, so a changed margin shows up as a changed number here. CSmartValue pointers belong to
 * their list, which has to stay alive while they are used.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/macroconfig.h"
#include "vld/macros/smartvalue.h"

using namespace vld::macros;

namespace {

// The caller owns the list and must hold it for as long as it uses a value obtained from GetAt.
// Empty text has to parse successfully too, since the tab test passes "".
std::unique_ptr<CSmartList> List(const char* text) {
    auto list = std::make_unique<CSmartList>();
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and so
    // compiles only in a void function.
    EXPECT_TRUE(list->ParseText(text));
    return list;
}

// "Main" comes first, then each group once, in order of first appearance. HELPER_GROUP, Common,
// HIDDEN and an empty group give no tab, and "Setup" fills in when no group is left. In the second
// case Filter, HIDDEN, empty, Gain, Filter therefore become Main, Filter, Gain.
TEST(MacroPages, TabsComeFromTheGroupsThatArePages) {
    struct Case {
        const char* text;
        std::vector<CString> groups;
    } cases[] = {
        {"NAME=INFO_CLASS;GROUPID=HELPER_GROUP;TYPE=C;\r\nNAME=g;GROUPID=Common;TYPE=D;VALUE=1;\r\n", {"Main", "Setup"}},
        {"NAME=a;GROUPID=Filter;TYPE=D;\r\nNAME=b;GROUPID=HIDDEN;TYPE=D;\r\nNAME=c;GROUPID=;TYPE=D;\r\n"
         "NAME=d;GROUPID=Gain;TYPE=L;\r\nNAME=e;GROUPID=Filter;TYPE=L;\r\n",
         {"Main", "Filter", "Gain"}},
        {"", {"Main", "Setup"}},
    };
    for (const Case& c : cases) {
        auto list = List(c.text);
        EXPECT_EQ(PageGroups(*list), c.groups) << c.text;
    }
}

// Index 0 shows the banner whether or not there is a script; on later pages a script swaps the row
// editor for the macro dialog button. Previous needs index > 0 and Next needs index < count - 1,
// so a single page has both disabled.
TEST(MacroPages, PageStateFollowsTheIndex) {
    struct Case {
        int index, count;
        bool script;
        bool banner, editor, macroDialog, prev, next;
    } cases[] = {
        {0, 3, false, true, false, false, false, true},
        {1, 3, false, false, true, false, true, true},
        {2, 3, false, false, true, false, true, false},
        {0, 3, true, true, false, false, false, true},
        {1, 3, true, false, false, true, true, true},
        {2, 3, true, false, false, true, true, false},
        {0, 1, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        const PageState s = PageStateFor(c.index, c.count, c.script);
        // Index and script flag print without a separator: "11" means index 1 with a script. The
        // count is not printed, so the first and last cases both show as "00".
        EXPECT_EQ(s.banner, c.banner) << c.index << c.script;
        EXPECT_EQ(s.editor, c.editor) << c.index << c.script;
        EXPECT_EQ(s.macroDialog, c.macroDialog) << c.index << c.script;
        EXPECT_EQ(s.prevEnabled, c.prev) << c.index << c.script;
        EXPECT_EQ(s.nextEnabled, c.next) << c.index << c.script;
    }
}

// The closing brace is part of the key, which keeps "{Gain}" from matching the "{Gain2}" entry.
// With two "{Gain}" entries the earlier one wins.
TEST(MacroPages, RowScriptIsTheRestOfTheFirstEntryWithTheKey) {
    const std::vector<CString> scripts = {"{Gain}\r\nSub Main\r\nEnd Sub\r\n", "{Gain2}\r\nx", "{Gain}\r\nsecond"};
    CString script;
    ASSERT_TRUE(LookupRowScript(scripts, "{Gain}", script));
    // The result begins right after the key, so the line break that follows the key stays in the
    // script.
    EXPECT_EQ(script, "\r\nSub Main\r\nEnd Sub\r\n");
    // The same variable is passed again on purpose of the check: the lookup has to replace the
    // earlier result, not append to it.
    ASSERT_TRUE(LookupRowScript(scripts, "{Gain2}", script));
    EXPECT_EQ(script, "\r\nx");
    EXPECT_FALSE(LookupRowScript(scripts, "{Gai}", script));
}

// ---- applying a row ----

struct Apply : ::testing::Test {
    // Each call replaces the fixture's list and destroys the former one, so a pointer from an
    // earlier call must not be used afterwards.
    CSmartValue* Value(const char* line) {
        list = List(line);
        return list->GetAt(0);
    }
    std::unique_ptr<CSmartList> list;
};

TEST_F(Apply, NumbersOutsideTheirLimitsAreBroughtBackAndTold) {
    struct Case {
        const char* line;
        const char* input;
        const char* message;
        const char* stored;
    } cases[] = {
        {"NAME=n;GROUPID=G;TYPE=L;VALUE=1;MINVAL=0.5;MAXVAL=10.7;", "11",
         "Specified value for n out of range(0 - 10). has been adjusted back.", "10"},
        {"NAME=n;GROUPID=G;TYPE=L;VALUE=1;MINVAL=0.5;MAXVAL=10.7;", "0",
         "Specified value for n out of range(0 - 10). has been adjusted back.", "0"},
        {"NAME=n;GROUPID=G;TYPE=L;VALUE=1;MINVAL=0.5;MAXVAL=10.7;", "7", "", "7"},
        {"NAME=g;GROUPID=G;TYPE=D;VALUE=0.5;MINVAL=0;MAXVAL=1;", "2.5",
         "Specified value for g out of range(0 - 1), has been adjusted back.", "1"},
        {"NAME=g;GROUPID=G;TYPE=D;VALUE=0.5;MINVAL=0;MAXVAL=1;", "-3",
         "Specified value for g out of range(0 - 1), has been adjusted back.", "0"},
        {"NAME=g;GROUPID=G;TYPE=D;VALUE=0.5;MINVAL=0;MAXVAL=1;", " 0.25xyz", "", "0.25"},
        // "nan" is no number: read as 0, and held to the limits as 0 is.
        {"NAME=g;GROUPID=G;TYPE=D;VALUE=0.5;MINVAL=0;MAXVAL=1;", "nan", "", "0"},
        {"NAME=g;GROUPID=G;TYPE=D;VALUE=0.5;MINVAL=0.5;MAXVAL=1;", "-NaN",
         "Specified value for g out of range(0.5 - 1), has been adjusted back.", "0.5"},
        {"NAME=g;GROUPID=G;TYPE=D;VALUE=0.5;", "nan", "", "0"},
        // Default limits are far beyond the integers: no overflow, no message.
        {"NAME=k;GROUPID=G;TYPE=L;VALUE=1;", "-2147483648", "", "-2147483648"},
        // The phantom name is the one the user knows.
        {"NAME=g;GROUPID=G;TYPE=D;MINVAL=0;MAXVAL=1;PHANTOMNAME=Level;", "9",
         "Specified value for Level out of range(0 - 1), has been adjusted back.", "1"},
    };
    for (const Case& c : cases) {
        CSmartValue* v = Value(c.line);
        // ApplyRow changes the value in place, so it has to run before the stored text is read.
        // The -1 stands for no combo selection, which number rows don't use.
        EXPECT_EQ(ApplyRow(*v, c.input, -1), c.message) << c.line << " <- " << c.input;
        EXPECT_EQ(v->GetValueText(), c.stored) << c.line << " <- " << c.input;
    }
}

// For type B any tested selection other than 0 stores 1, so -1, nothing selected, counts as Yes.
// For type O the index itself is stored, and -1 falls back to the first option, 0.
TEST_F(Apply, ChoicesStoreTheirSelection) {
    struct Case {
        const char* line;
        int selection;
        int stored;
    } cases[] = {
        {"NAME=b;GROUPID=G;TYPE=B;VALUE=0;", -1, 1},
        {"NAME=b;GROUPID=G;TYPE=B;VALUE=1;", 0, 0},
        {"NAME=b;GROUPID=G;TYPE=B;VALUE=0;", 1, 1},
        {"NAME=o;GROUPID=G;TYPE=O;VALUE=1;OPLIST=(a,b,c);", -1, 0},
        {"NAME=o;GROUPID=G;TYPE=O;VALUE=0;OPLIST=(a,b,c);", 2, 2},
    };
    for (const Case& c : cases) {
        CSmartValue* v = Value(c.line);
        EXPECT_EQ(ApplyRow(*v, "", c.selection), "");
        EXPECT_EQ(v->GetInt(), c.stored) << c.line << " sel " << c.selection;
    }
}

TEST_F(Apply, TextOnTwoLinesIsStoredWithOneBreakAndShownOnTwoAgain) {
    CSmartValue* v = Value("NAME=t;GROUPID=G;TYPE=T;VALUE=x;");
    // All three spellings of a line break must end as one <LBK>. "\r\n" has to be taken as a pair,
    // or it would give two.
    for (const char* typed : {"first\r\nsecond; third", "first\nsecond; third", "first\rsecond; third"}) {
        EXPECT_EQ(ApplyRow(*v, typed, -1), "");
        EXPECT_EQ(v->GetValueText(), "first<LBK>second<SEMI_COLON> third") << typed;
        // Reads back what ApplyRow has just stored: the escapes are undone and the break is shown
        // as "\r\n", whichever form was typed.
        EXPECT_EQ(BindRow(*v, "", {}).editText, "first\r\nsecond; third");
    }
    // The line form holds neither ';' nor a line break inside the value.
    EXPECT_EQ(list->GetText("t", "VALUE;"), "VALUE=first<LBK>second<SEMI_COLON> third;");
}

// ---- binding a row ----

TEST(BindRow, OptionBlockGivesAButtonInTheEditsPlace) {
    auto list = List("NAME=File;GROUPID=G;TYPE=T;VALUE=a.txt;HELPSTRING=  <$NOEDIT$BUTTONTEXTSelect$$>Pick a file  ;");
    // Refers to an object inside the list, so the list must outlive it.
    const CSmartValue& v = *list->GetAt(0);
    const RowView row = BindRow(v, "Sub Main\r\nEnd Sub", {});
    EXPECT_EQ(row.label, "File  ");
    // Parsing drops the blanks around the help text, as the GetHelpString check below shows; the
    // two leading blanks here are added by BindRow.
    EXPECT_EQ(row.help, "  Pick a file");
    EXPECT_TRUE(row.noEdit);
    EXPECT_FALSE(row.editVisible);
    EXPECT_FALSE(row.editEnabled);
    EXPECT_TRUE(row.buttonVisible);
    EXPECT_EQ(row.buttonCaption, "Select");
    EXPECT_EQ(row.action, RowView::Action::Script);
    // Showing the page leaves the stored help text as it was, option block included.
    EXPECT_EQ(v.GetHelpString(), "<$NOEDIT$BUTTONTEXTSelect$$>Pick a file");

    // The same text without a script: no button, the edit as usual.
    const RowView plain = BindRow(v, "", {});
    // The option block hides the edit only together with a script. Without one, the row would
    // otherwise leave the user no way to enter a value.
    EXPECT_FALSE(plain.buttonVisible);
    EXPECT_TRUE(plain.editVisible);
    EXPECT_FALSE(plain.editReadOnly);
    EXPECT_EQ(plain.editText, "a.txt");
}

// A block opens with "<$" and closes with "$$>"; the closing mark alone is ordinary help text. The
// caption runs from BUTTONTEXT to the closing mark, blanks included, and is "Change" when none is
// given. A block with nothing after it leaves an empty help text.
TEST(BindRow, HelpOptionBlocks) {
    struct Case {
        const char* help;
        bool noEdit;
        const char* caption;
        const char* rest;
    } cases[] = {
        {"<$NOEDIT$BUTTONTEXTSelect$$>Pick a file", true, "Select", "Pick a file"},
        {"<$BUTTONTEXTRun it$$>Runs", false, "Run it", "Runs"},
        {"$$>at the start", false, "Change", "$$>at the start"},
        {"no options", false, "Change", "no options"},
        {"<$NOEDIT$$>", true, "Change", ""},
    };
    for (const Case& c : cases) {
        const HelpOptions o = ParseHelpOptions(c.help);
        EXPECT_EQ(o.noEdit, c.noEdit) << c.help;
        EXPECT_EQ(o.buttonText, c.caption) << c.help;
        EXPECT_EQ(o.help, c.rest) << c.help;
    }
}

TEST(BindRow, ControlsByType) {
    // The rows are addressed by position below, so a new line belongs at the end or the GetAt
    // indices shift.
    auto list = List(
        "NAME=b;GROUPID=G;TYPE=B;VALUE=T;\r\n"
        "NAME=o;GROUPID=G;TYPE=O;VALUE=1;OPLIST=(low,mid,high);\r\n"
        "NAME=d;GROUPID=G;TYPE=D;VALUE=0.000125;\r\n"
        "NAME=l;GROUPID=G;TYPE=L;VALUE=-42;\r\n"
        "NAME=c;GROUPID=G;TYPE=C;VALUE=x;\r\n"
        "NAME=f;GROUPID=G;TYPE=T;VALUE=a.wav;OPLIST=(!FILE,wav,Sound (*.wav)|*.wav|);\r\n"
        "NAME=m;GROUPID=G;TYPE=T;VALUE=one<LBK>two;OPLIST=(!MLINE);\r\n");
    const RowView b = BindRow(*list->GetAt(0), "", {});
    EXPECT_TRUE(b.combo);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the list would split the macro argument.
    EXPECT_EQ(b.comboItems, (std::vector<CString>{"No", "Yes"}));
    EXPECT_EQ(b.comboSelection, 1);
    const RowView o = BindRow(*list->GetAt(1), "", {});
    EXPECT_EQ(o.comboItems, (std::vector<CString>{"low", "mid", "high"}));
    EXPECT_EQ(o.comboSelection, 1);
    EXPECT_EQ(BindRow(*list->GetAt(2), "", {}).editText, "0.000125");
    EXPECT_EQ(BindRow(*list->GetAt(3), "", {}).editText, "-42");
    // A type C variable shows no edit text, even though its line has a value.
    EXPECT_EQ(BindRow(*list->GetAt(4), "", {}).editText, "");
    // The filter has parentheses and a bar of its own inside OPLIST's parentheses. The marker
    // !FILE alone brings the button; no script is passed.
    const RowView f = BindRow(*list->GetAt(5), "", {});
    EXPECT_TRUE(f.buttonVisible);
    EXPECT_EQ(f.buttonCaption, "...");
    EXPECT_EQ(f.action, RowView::Action::File);
    const RowView m = BindRow(*list->GetAt(6), "", {});
    EXPECT_EQ(m.buttonCaption, "Edit");
    EXPECT_EQ(m.action, RowView::Action::MultiLine);
    EXPECT_EQ(m.editText, "one\r\ntwo");
}

TEST(BindRow, EmptyHelpOfAStandardNameTakesItsDescription) {
    std::vector<StandardIORecord> standard(1);
    standard[0].fields[0] = "wyScalar";
    standard[0].fields[1] = "d s t";
    standard[0].fields[2] = "Single values";
    auto list = List("NAME= wyScalar ;GROUPID=G;TYPE=D;\r\nNAME=other;GROUPID=G;TYPE=D;\r\n");
    // A copy taken before binding. The name is written with blanks around it and must still match
    // the standard record, but the lookup may not alter the stored name to get there.
    const CString storedName = list->GetAt(0)->GetName();
    EXPECT_EQ(BindRow(*list->GetAt(0), "", standard).help, "  Single values");
    EXPECT_EQ(list->GetAt(0)->GetName(), storedName);
    // No record matches, so only the two leading blanks remain.
    EXPECT_EQ(BindRow(*list->GetAt(1), "", standard).help, "  ");
}

// ---- layouts ----

TEST(MacroLayouts, RowAtOneRectangle) {
    // Across the row: the label ends at 175, the edit starts 4 further at 179, the button 2 after
    // the edit at 301, and the help 6 after the button at 357. The help takes the rest, 357 + 258
    // = 615, which is the row's right edge.
    const QRect row(15, 60, 600, 24);
    const RowLayout l = LayoutRow(row, false);
    EXPECT_EQ(l.label, QRect(15, 64, 160, 18));
    EXPECT_EQ(l.combo, QRect(179, 62, 120, 320));
    EXPECT_EQ(l.edit, QRect(179, 62, 120, 20));
    EXPECT_EQ(l.button, QRect(301, 62, 50, 20));
    EXPECT_EQ(l.help, QRect(357, 64, 258, 18));
    // With the flag set, the button takes the edit's rectangle exactly.
    EXPECT_EQ(LayoutRow(row, true).button, QRect(179, 62, 120, 20));
}

TEST(MacroLayouts, PageRowsRunOnBelowTheWindow) {
    // Row width is 630 - 2 * 15 = 600 and rows repeat every 30 pixels, so row 9 starts at 60 + 9 *
    // 30 = 330. Rows are not dropped when they pass the bottom; the help area is what gives way.
    const PageLayout page = LayoutPage(QSize(630, 300), 10);
    ASSERT_EQ(page.rows.size(), 10u);
    EXPECT_EQ(page.rows[0], QRect(15, 60, 600, 24));
    EXPECT_EQ(page.rows[1], QRect(15, 90, 600, 24));
    EXPECT_EQ(page.rows[9].top(), 330);  // beyond the 300-pixel window
    EXPECT_TRUE(page.help.isEmpty());
    const PageLayout two = LayoutPage(QSize(630, 400), 2);
    // The two-point QRect constructor takes an inclusive lower right corner: this one is 613 - 23
    // + 1 = 591 wide.
    EXPECT_EQ(two.help, QRect(QPoint(23, 141), QPoint(613, 348)));
}

TEST(MacroLayouts, Banner) {
    // The expected sizes fit x = height - 129 and a = x / 2: 529 gives 400 and 200, and 155
    // further down gives 26 and 13.
    const BannerLayout l = LayoutBanner(QSize(700, 529));
    // x = 400: a = 200, b = 153.
    EXPECT_EQ(l.nameLabel, QRect(25, 43, 200, 24));
    EXPECT_EQ(l.nameEdit, QRect(230, 40, 200, 24));
    EXPECT_EQ(l.picture, QRect(15, 79, 200, 153));
    // Starts 15 after the picture, 15 + 200 + 15 = 230, and leaves 15 at the right: 700 - 15 - 230
    // = 455.
    EXPECT_EQ(l.infoText, QRect(230, 79, 455, 153));
    EXPECT_EQ(l.frame, QRect(QPoint(15, 247), QPoint(684, 478)));
    EXPECT_EQ(l.textControl, QRect(23, 248, 661, 230));
    // Small or zero heights must not give an empty or negative picture; each side is held to at
    // least 10. The sides are limited separately, which is why height 155 gives 13 by 10.
    for (int h : {139, 100, 0}) {
        const BannerLayout small = LayoutBanner(QSize(400, h));
        EXPECT_EQ(small.picture.size(), QSize(10, 10)) << h;
    }
    EXPECT_EQ(LayoutBanner(QSize(400, 140)).picture.size(), QSize(10, 10));
    EXPECT_EQ(LayoutBanner(QSize(400, 155)).picture.size(), QSize(13, 10));
}

// Products are rounded to the nearest pixel, halves upward: 535 * 1.5 = 802.5 becomes 803, 20 *
// 1.625 = 32.5 becomes 33, while 405 * 1.625 = 658.125 becomes 658.
TEST(MacroLayouts, DialogUnitsOfTheEightPointFont) {
    const DialogUnits u{1.5, 1.625};
    EXPECT_EQ(u.Map(0, 0, 535, 433), QRect(0, 0, 803, 704));
    EXPECT_EQ(u.Map(478, 405, 50, 20), QRect(717, 658, 75, 33));
}

// ---- the banner's text ----

TEST(Banner, InfoTextFromTheHelperTexts) {
    // The lines are in a different order from the banner's, so the texts have to be found by name,
    // not by position.
    auto list = List(
        "NAME=INFO_DESCRIPTION;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=A two-band equaliser;\r\n"
        "NAME=INFO_CLASS;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=Filters;\r\n"
        "NAME=INFO_WYVANE;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=2.1;\r\n"
        "NAME=INFO_DEVREQ;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=RX8;\r\n"
        "NAME=INFO_VERSION;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=1.3;\r\n"
        "NAME=INFO_SAMPLE;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=All;\r\n");
    EXPECT_EQ(BannerInfoText(*list),
              "\n   A two-band equaliser"
              "\n\n\n           Macro Class:  Filters"
              "\n\n           Target Wyvane:  2.1"
              "\n\n           Devices Supported:  RX8         Version:  1.3"
              "\n\n           Sample Rates Supported:  All");
    // Missing helper texts leave their labels in place. Values are not padded to a width: the 11
    // blanks before "Version:" are the 2 before and the 9 after an empty device text.
    auto empty = List("NAME=g;GROUPID=Gain;TYPE=D;\r\n");
    EXPECT_EQ(BannerInfoText(*empty),
              "\n   \n\n\n           Macro Class:  \n\n           Target Wyvane:  "
              "\n\n           Devices Supported:           Version:  \n\n           Sample Rates Supported:  ");
}

// ---- the I/O list ----

TEST(MacroIO, TypeNames) {
    const std::pair<int, const char*> names[] = {
        {'2', "Stereo"}, {'A', "Unknown"}, {'B', "BSIG_COLOR"}, {'D', "ptrDM"}, {'F', "Text"}, {'T', "Text"},
        {'H', "Helper"}, {'I', "Integer"}, {'K', "Integer"}, {'J', "Float"}, {'S', "Float"}, {'L', "Logic"},
        {'M', "Multi-Chan"}, {'P', "ptrPM"}, {'X', "???"}, {0, "???"}, {-1, "???"}};
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses. The
    // code is an int, so a failure prints 74 for 'J'.
    for (const auto& [code, name] : names) EXPECT_STREQ(IOTypeName(code), name) << code;
}

// A name starting with '%' is dropped even when everything is shown. Hiding the standards also
// drops names in the standard list and names starting with one of the lower-case letters a, b, c,
// d, i, s, t or z. So "alpha", "Output" and " zed" go, the last despite its leading blank, while
// "Beta" and "Gamma" stay.
TEST(MacroIO, FilterOfHopsAndTags) {
    std::vector<StandardIORecord> standard(1);
    standard[0].fields[0] = "Output";
    standard[0].fields[2] = "Standard output";
    const std::vector<HopTagHelp> hops = {
        {'J', "%hidden", 1, "never"}, {'J', "alpha", 1, "a"}, {'I', "Beta", 0, "WY store"}, {'J', "Output", 0, "own"},
        {'L', " zed", 1, "z"},        {'2', "Gamma", 1, "g"}};
    auto names = [](const std::vector<IORow>& rows) {
        std::vector<CString> out;
        for (const IORow& r : rows) out.push_back(r.name);
        return out;
    };
    const std::vector<IORow> all = IORows(IOPage::Hops, nullptr, hops, {}, true, standard);
    EXPECT_EQ(names(all), (std::vector<CString>{"alpha", "Beta", "Output", " zed", "Gamma"}));
    // Row indices are one behind the hops from here on, because "%hidden" gave no row: all[1] is
    // Beta.
    EXPECT_EQ(all[1].direction, "Out");
    EXPECT_EQ(all[1].image, 16);  // a data-store hop
    EXPECT_EQ(all[0].image, 7);
    // The standard description takes precedence over the hop's own text, "own".
    EXPECT_EQ(all[2].description, "Standard output");
    EXPECT_EQ(all[4].type, "Stereo");
    const std::vector<IORow> hidden = IORows(IOPage::Hops, nullptr, hops, {}, false, standard);
    EXPECT_EQ(names(hidden), (std::vector<CString>{"Beta", "Gamma"}));

    // A std::string, because looping over the literal itself would also visit its terminating
    // zero.
    for (char first : std::string("abcdistz")) {
        const std::vector<HopTagHelp> one = {{'J', CString(first) + "name", 0, ""}};
        EXPECT_TRUE(IORows(IOPage::Tags, nullptr, {}, one, false, {}).empty()) << first;
        EXPECT_EQ(IORows(IOPage::Tags, nullptr, {}, one, true, {}).size(), 1u) << first;
    }
}

TEST(MacroIO, TagKindsAndPorts) {
    // The third field selects Left, Right or Macro for 0, 1 and 2. A help text starting with "WY"
    // changes the image, here to 17 for the right tag.
    const std::vector<HopTagHelp> tags = {{'J', "L", 0, ""}, {'I', "R", 1, "WYx"}, {'J', "M", 2, "m"}};
    const std::vector<IORow> rows = IORows(IOPage::Tags, nullptr, {}, tags, true, {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].direction, "Left");
    EXPECT_EQ(rows[0].image, 10);
    EXPECT_EQ(rows[1].direction, "Right");
    EXPECT_EQ(rows[1].image, 17);
    EXPECT_EQ(rows[2].direction, "Macro");
    EXPECT_EQ(rows[2].image, 11);
    // A Macro tag shows no type, although its code 'J' would otherwise read "Float".
    EXPECT_EQ(rows[2].type, "");

    CBigSymbol body;
    const int order[] = {1, 2, 3, 4};
    // Each port is named after its group, so the names checked below reveal the order in which the
    // groups are listed: 2, 1, 4, 3.
    for (int g : order) {
        auto port = std::make_unique<CDiagramPortStruct>();
        port->m_name = CString("P") + CString(std::to_string(g));
        port->m_type = 'J';
        port->m_description = "d";
        body.Group(g).push_back(std::move(port));
    }
    const std::vector<IORow> ports = IORows(IOPage::Ports, &body, {}, {}, true, {});
    ASSERT_EQ(ports.size(), 4u);
    // Signal inputs, parameter inputs, signal outputs, parameter outputs.
    EXPECT_EQ(ports[0].name, "P2");
    EXPECT_EQ(ports[1].name, "P1");
    EXPECT_EQ(ports[2].name, "P4");
    EXPECT_EQ(ports[3].name, "P3");
    EXPECT_EQ(ports[0].direction, "   Input");
    EXPECT_EQ(ports[0].image, 5);
    EXPECT_EQ(ports[3].direction, "   Output");
    EXPECT_EQ(ports[3].image, 6);
    EXPECT_EQ(ports[0].type, "Float");
}

// The list is 530 - 2 * 15 = 500 wide, and its columns add up to 75 + 150 + 75 + 196 = 496, 4
// less. The MacroIOWindow test expects 500 and 196 from the real window at this size, so both
// change together.
TEST(MacroIO, LayoutAtWidth530) {
    const IOLayout l = LayoutIO(QSize(530, 400));
    EXPECT_EQ(l.list, QRect(15, 85, 500, 235));
    EXPECT_EQ(l.columns[0], 75);
    EXPECT_EQ(l.columns[1], 150);
    EXPECT_EQ(l.columns[2], 75);
    EXPECT_EQ(l.columns[3], 196);
    EXPECT_EQ(l.ports, QRect(15, 45, 100, 20));
    EXPECT_EQ(l.hops, QRect(115, 45, 100, 20));
    EXPECT_EQ(l.tags, QRect(215, 45, 100, 20));
    // Begins where the tags button ends, at 315. It is 10 taller and starts 5 higher, which keeps
    // its middle level with the buttons.
    EXPECT_EQ(l.hideStandards, QRect(315, 40, 130, 30));
}

}  // namespace

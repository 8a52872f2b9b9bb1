/*
 * Checks how a single smart value reads a line of items, converts between numbers and text, and
 * writes itself out again. A table sends lines through SetFromText and compares what GetText
 * writes for a key list; the other tests take a value through successive changes. Those steps
 * build on each other, since a later text can leave earlier settings standing, so their order
 * counts. The last test passes a value through an archive into a second one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vld/macros/smartvalue.h"

// Clears the modified flag directly, so that a test can see whether the next call sets it again.
// It stands outside the unnamed namespace, where it would be a type private to this source.
struct CSmartValueTestAccess {
    static void ClearModified(CSmartValue& v) { v.m_modified = false; }
};

namespace {

// One row of the table: line is read in, keys selects what is written, expected is the exact
// output. The test does not use what, which only says why the row is there.
struct LineCase {
    const char* what;
    const char* line;
    const char* keys;
    const char* expected;
};

class SmartValueLine : public ::testing::TestWithParam<LineCase> {};

// Every row starts from a fresh value, so items its line does not set come out with their
// defaults, such as MINVAL=-1e+020.
TEST_P(SmartValueLine, WritesTheItemsOfTheKeyList) {
    const auto& c = GetParam();
    CSmartValue v;
    v.SetFromText(c.line);
    // The result is compared as a string object, so the characters count and not the pointers.
    EXPECT_EQ(v.GetText(c.keys).str(), c.expected);
}

// Output follows the order of the key list, not of the line: "PHANTOMNAME;NAME;" writes the
// phantom name first. "*" stands for all keys in a fixed order. Limits depend on the type wherever
// it stands: with TYPE=L at the end, MAXVAL=1e3 is still written as 1000, while T and B keep the
// defaults. Exponents have three digits, as in 1e+020. Tests are named by row index, because the
// descriptions hold blanks and punctuation that gtest names cannot; a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, SmartValueLine,
    ::testing::Values(
        LineCase{"key list", "NAME=nTaps;TYPE=L;VALUE=16;", "NAME;VALUE;", "NAME=nTaps;VALUE=16;"},
        LineCase{"a key after the last semicolon is left out", "NAME=nTaps;TYPE=L;VALUE=16;", "NAME;VALUE",
                 "NAME=nTaps;"},
        LineCase{"keys are trimmed, unknown ones empty", "NAME=a;", " NAME ;FOO;", "NAME=a;FOO=;"},
        LineCase{"no type: TYPE=; and no PHANTOMNAME", "NAME=x;VALUE=abc;", "*",
                 "NAME=x;GROUPID=;TYPE=;VALUE=;MINVAL=-1e+020;MAXVAL=1e+020;HIDE=F;DISABLE=F;OPLIST=();"
                 "INCOMMON=F;HELPSTRING=;"},
        LineCase{"full line in the fixed order", "HELPSTRING=h;NAME=g;TYPE=D;VALUE=2.5;MINVAL=0;MAXVAL=10;"
                                                 "GROUPID=Main;HIDE=T;DISABLE=X;PHANTOMNAME=p;INCOMMON=T",
                 "*",
                 "NAME=g;GROUPID=Main;TYPE=D;VALUE=2.5;MINVAL=0;MAXVAL=10;HIDE=T;DISABLE=X;OPLIST=();"
                 "PHANTOMNAME=p;INCOMMON=T;HELPSTRING=h;"},
        LineCase{"options trimmed", "NAME=o;TYPE=O;OPLIST=(Off, Low ,High);VALUE=1;", "OPLIST;VALUE;",
                 "OPLIST=(Off,Low,High);VALUE=1;"},
        LineCase{"empty parentheses", "NAME=o;OPLIST=();", "OPLIST;", "OPLIST=();"},
        LineCase{"MINVAL of a T value ignored, defaults written", "NAME=t;TYPE=T;MINVAL=1;MAXVAL=2;VALUE=x;",
                 "MINVAL;MAXVAL;VALUE;", "MINVAL=-1e+020;MAXVAL=1e+020;VALUE=x;"},
        LineCase{"MINVAL of a B value ignored", "NAME=b;TYPE=B;MINVAL=1;MAXVAL=2;VALUE=T;",
                 "MINVAL;MAXVAL;VALUE;", "MINVAL=-1e+020;MAXVAL=1e+020;VALUE=T;"},
        LineCase{"MINVAL read once TYPE says L, wherever TYPE stands", "MINVAL=-5;MAXVAL=1e3;NAME=l;TYPE=L;",
                 "MINVAL;MAXVAL;", "MINVAL=-5;MAXVAL=1000;"},
        LineCase{"two NAME items: the first wins", "NAME=first;NAME=second;", "NAME;", "NAME=first;"},
        LineCase{"B from T writes T", "NAME=b;TYPE=B;VALUE=T;", "VALUE;", "VALUE=T;"},
        LineCase{"B from another letter holds no", "NAME=b;TYPE=B;VALUE=yes;", "VALUE;", "VALUE=F;"},
        LineCase{"O writes its index", "NAME=o;TYPE=O;OPLIST=(a,b,c);VALUE=2;", "VALUE;", "VALUE=2;"},
        LineCase{"empty numeric VALUE holds 0", "NAME=l;TYPE=L;VALUE=;", "VALUE;", "VALUE=0;"},
        // A number is written with seven digits, or as many more as read back the same value.
        LineCase{"D keeps the digits its value needs", "NAME=d;TYPE=D;VALUE=3.14159265 rest;", "VALUE;",
                 "VALUE=3.14159265;"},
        LineCase{"D of eight digits", "NAME=d;TYPE=D;VALUE=12345678;", "VALUE;", "VALUE=12345678;"},
        LineCase{"D with a fraction past seven digits", "NAME=d;TYPE=D;VALUE=-51.4370346;", "VALUE;",
                 "VALUE=-51.4370346;"},
        LineCase{"D of a sample frequency", "NAME=d;TYPE=D;VALUE=6103.515625;", "VALUE;", "VALUE=6103.515625;"},
        LineCase{"D of seven digits or fewer stays as it was", "NAME=d;TYPE=D;VALUE=1000000;MINVAL=0.1;", "VALUE;MINVAL;",
                 "VALUE=1000000;MINVAL=0.1;"},
        LineCase{"D's limits keep their digits too", "NAME=d;TYPE=D;VALUE=1;MINVAL=-123456.78;MAXVAL=1234567.89;",
                 "MINVAL;MAXVAL;", "MINVAL=-123456.78;MAXVAL=1234567.89;"},
        LineCase{"C reads the leading integer", "NAME=c;TYPE=C;VALUE= -42abc;", "VALUE;", "VALUE=-42;"},
        LineCase{"unknown type letter: stored, not written", "NAME=u;TYPE=Q;VALUE=zz;", "TYPE;VALUE;",
                 "TYPE=Q;VALUE=;"},
        LineCase{"blanks around keys and values, pieces without = skipped",
                 " NAME = n ; junk ;=x; VALUE = 7 ;TYPE=L", "NAME;VALUE;", "NAME=n;VALUE=7;"},
        LineCase{"value holds =", "NAME=t;TYPE=T;VALUE=a=b;", "VALUE;", "VALUE=a=b;"},
        LineCase{"empty PHANTOMNAME is set and written", "NAME=p;PHANTOMNAME=;", "PHANTOMNAME;NAME;",
                 "PHANTOMNAME=;NAME=p;"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SmartValue, OptionListsAndChoices) {
    CSmartValue v;
    v.SetFromText("NAME=mode;TYPE=O;OPLIST=(Off, Low ,High);VALUE=0;");
    ASSERT_EQ(v.GetOptionCount(), 3);
    EXPECT_EQ(v.GetOption(0), "Off");
    EXPECT_EQ(v.GetOption(1), "Low");
    EXPECT_EQ(v.GetOption(2), "High");

    // Choosing an offered option is no edit: the previous choice comes back, modified stays.
    CSmartValueTestAccess::ClearModified(v);
    EXPECT_EQ(v.SetValueText("High"), "Off");
    // The text is stored as the option's index, so "High", third in the list, reads as 2.
    EXPECT_EQ(v.GetInt(), 2);
    EXPECT_EQ(v.GetValueText(), "High");
    EXPECT_FALSE(v.IsModified());
    // Case counts; a text naming no option is converted as an index.
    EXPECT_EQ(v.SetValueText("high"), "High");
    // "high" matches no option and has no leading digits, so it converts to index 0, which is Off.
    EXPECT_EQ(v.GetInt(), 0);
    EXPECT_TRUE(v.IsModified());
    // No option is called "1", so it is taken as an index and selects the second option.
    v.SetValueText("1");
    EXPECT_EQ(v.GetValueText(), "Low");
    // An index outside the 32 options shows no option.
    v.SetInt(40);
    EXPECT_EQ(v.GetValueText(), "");
    // A negative index is held as well and shows an empty text, like one past the end.
    v.SetInt(-1);
    EXPECT_EQ(v.GetValueText(), "");

    CSmartValue empty;
    empty.SetFromText("NAME=e;OPLIST=();");
    EXPECT_EQ(empty.GetOption(0), "");
    EXPECT_EQ(empty.GetOptionCount(), 0);

    // Beyond the 32nd option nothing is kept.
    std::string many = "NAME=m;OPLIST=(";
    // Makes options "0" to "39"; the first 32 are kept, so the last one is "31" at index 31.
    for (int i = 0; i < 40; ++i) many += (i ? "," : "") + std::to_string(i);
    many += ");";
    CSmartValue m;
    m.SetFromText(many.c_str());
    EXPECT_EQ(m.GetOptionCount(), 32);
    EXPECT_EQ(m.GetOption(31), "31");
    // Asking past the last option gives an empty text.
    EXPECT_EQ(m.GetOption(32), "");
}

TEST(SmartValue, FlagsKeepWhatTheTextDoesNotSay) {
    CSmartValue v;
    v.SetFromText("NAME=a;INCOMMON=T;HIDE=T;DISABLE=T;");
    // None of these three items changes anything, for two different reasons: INCOMMON reacts to
    // "T" alone, while HIDE and DISABLE ignore an empty value.
    v.SetFromText("INCOMMON=F;HIDE=;DISABLE=;");
    EXPECT_TRUE(v.IsInCommon());  // only "T" touches the flag
    EXPECT_TRUE(v.IsHidden());    // an empty HIDE changes nothing
    EXPECT_EQ(v.GetDisable(), 'T');
    v.SetFromText("HIDE=x;");
    // A value that is not empty and not "T" turns the flag off, unlike the empty one before.
    EXPECT_FALSE(v.IsHidden());
    // TYPE needs a character; NAME, GROUPID and HELPSTRING take empty values.
    v.SetFromText("TYPE=L;GROUPID=G;HELPSTRING=h;");
    v.SetFromText("TYPE=;NAME=;GROUPID=;HELPSTRING=;");
    EXPECT_EQ(v.GetType(), 'L');
    EXPECT_EQ(v.GetName(), "");
    EXPECT_EQ(v.GetGroupId(), "");
    EXPECT_EQ(v.GetHelpString(), "");
}

TEST(SmartValue, NumbersTextsAndNames) {
    CSmartValue d;
    d.SetFromText("NAME=gain;TYPE=D;VALUE=1e20;");
    EXPECT_EQ(d.GetItemText("VALUE"), "VALUE=1e+020;");
    // The setters return what was held before the call, here the 1e20 read from the text.
    EXPECT_DOUBLE_EQ(d.SetNumber(0.25), 1e20);
    EXPECT_EQ(d.GetValueText(), "0.25");
    EXPECT_EQ(d.GetInt(), 0);
    // The previous 0.25 comes back as an integer, hence 0.
    EXPECT_EQ(d.SetInt(7), 0);
    // SetInt does not change the type: the value is still a D and holds 7 as a double.
    EXPECT_DOUBLE_EQ(d.GetNumber(), 7.0);
    EXPECT_EQ(d.GetItemText("VALUE"), "VALUE=7;");
    // A number set into a text value is written with every digit it needs.
    CSmartValue tn;
    tn.SetFromText("NAME=t;TYPE=T;VALUE=x;");
    tn.SetNumber(123456.78);
    EXPECT_EQ(tn.GetItemText("VALUE"), "VALUE=123456.78;");
    EXPECT_EQ(tn.GetValueText(), "123456.78");

    // The value's text is cut to what the storage holds.
    CSmartValue t;
    t.SetFromText(("NAME=t;TYPE=T;VALUE=" + std::string(600, 'x') + ";").c_str());
    EXPECT_EQ(t.GetValueText().GetLength(), CSmartValue::kMaxValueText);
    // The length checked belongs to the old text, the x characters returned by the call; the next
    // check shows the 520 y characters cut to 511.
    EXPECT_EQ(t.SetValueText(std::string(520, 'y')).GetLength(), CSmartValue::kMaxValueText);
    EXPECT_EQ(t.GetValueText(), std::string(511, 'y'));

    // A numeric value given a text converts it.
    CSmartValue l;
    l.SetFromText("NAME=n;TYPE=L;VALUE=3;");
    EXPECT_EQ(l.SetValueText("12"), "3");
    EXPECT_EQ(l.GetInt(), 12);

    EXPECT_EQ(l.GetEffectiveName(), "n");
    l.SetPhantomName("");
    EXPECT_TRUE(l.HasPhantomName());
    // Once a phantom name is set it replaces the name, even when it is empty; HasPhantomName tells
    // this from having none.
    EXPECT_EQ(l.GetEffectiveName(), "");
    l.SetPhantomName("alias");
    EXPECT_EQ(l.GetEffectiveName(), "alias");

    CString found;
    // The first of the two VALUE items is taken, with its outer blanks trimmed and the inner one
    // kept.
    EXPECT_TRUE(CSmartValue::FindItem("VALUE", " NAME=a ; VALUE = 1 2 ;VALUE=3;", found));
    EXPECT_EQ(found, "1 2");
    // A key has to match whole: "VAL" does not find VALUE.
    EXPECT_FALSE(CSmartValue::FindItem("VAL", "VALUE=1;", found));
}

TEST(SmartValue, SerializesNameValueAndPhantom) {
    CSmartValue v;
    v.SetFromText("NAME=g;TYPE=D;VALUE=1.5;PHANTOMNAME=p;GROUPID=G;");
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        v.Serialize(ar);
    }
    const std::string text = "NAME=g;VALUE=1.5;PHANTOMNAME=p;";
    // The text is 31 characters long, so 32 bytes with the length in front. TYPE and GROUPID are
    // set on the value but not written.
    ASSERT_EQ(bytes.size(), 1 + text.size());
    EXPECT_EQ(bytes[0], text.size());
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.end()), text);

    CSmartValue back;
    // The type has to be there before loading, because the stream does not carry it and a value
    // without a type does not keep its VALUE.
    back.SetFromText("NAME=x;TYPE=D;");
    CArchive in{std::span<const BYTE>(bytes)};
    back.Serialize(in);
    // Loading also replaces the name: x becomes g.
    EXPECT_EQ(back.GetName(), "g");
    EXPECT_DOUBLE_EQ(back.GetNumber(), 1.5);
    EXPECT_EQ(back.GetPhantomName(), "p");
}

}  // namespace

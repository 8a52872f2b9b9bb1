/*
 * Checks the RTF reader and writer against fixed texts and against each other. Read turns RTF into
 * runs of UTF-8 text that each carry one format, Write turns such runs back into RTF, and IsRtf
 * decides by the opening mark alone. The first tests pin down how foreign RTF is read, the round
 * trip then relies on that reader to judge the writer, and the last ones feed damaged or deeply
 * nested input. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include "vld/macros/qt/rtf.h"

namespace rtf = vld::macros::rtf;

namespace {

rtf::Format Bold() {
    rtf::Format f;
    f.bold = true;
    return f;
}

TEST(Rtf, ReadsWhatOtherEditorsWrite) {
    const char* text =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1 Courier;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
        "{\\*\\generator Riched20 5.50.99.2050;}\\viewkind4\\uc1\\pard\\f0\\fs20 Plain \\b bold\\b0  "
        "\\i\\ul it\\ulnone\\i0\\par\r\n\\cf1\\fs28 red caf\\'e9\\cf0\\fs20\\tab x\\~y\\{\\}\\\\ \\u8364?z\\par\r\n}";
    // The blank after a control word only ends it, so "\b0" followed by two blanks leaves one
    // blank as text, a run of its own between "bold" and "it". Raw line breaks in the source count
    // for nothing; "\par" makes the break, and the last one adds none at the end.
    const std::vector<rtf::Run> runs = rtf::Read(text);
    std::string all;
    for (const rtf::Run& r : runs) all += r.text;
    EXPECT_EQ(all, "Plain bold it\nred caf\u00e9\tx\u00a0y{}\\ \u20acz");
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "Plain ");
    EXPECT_EQ(runs[0].format.halfPoints, 20);
    EXPECT_TRUE(runs[1].format.bold);
    EXPECT_EQ(runs[1].text, "bold");
    EXPECT_TRUE(runs[3].format.italic);
    EXPECT_TRUE(runs[3].format.underline);
    // The red run is found by its text, as its index depends on how the break before it is split
    // into runs.
    bool sawRed = false;
    for (const rtf::Run& r : runs) {
        if (r.text.find("red") == std::string::npos) continue;
        sawRed = true;
        EXPECT_TRUE(r.format.hasColor);
        EXPECT_EQ(r.format.red, 255);
        EXPECT_EQ(r.format.halfPoints, 28);
    }
    EXPECT_TRUE(sawRed);
}

TEST(Rtf, ColourAndSizeOfARun) {
    // The empty entry before the first ";" is number 0, so "\cf1" means 10, 20, 30.
    const std::vector<rtf::Run> runs = rtf::Read("{\\rtf1{\\colortbl ;\\red10\\green20\\blue30;}\\cf1\\fs36 big\\cf2 x\\cf0 y}");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].format.hasColor);
    EXPECT_EQ(runs[0].format.red, 10);
    EXPECT_EQ(runs[0].format.green, 20);
    EXPECT_EQ(runs[0].format.blue, 30);
    EXPECT_EQ(runs[0].format.halfPoints, 36);
    // Entry 2 does not exist and 0 is the automatic colour: both runs are uncoloured, one run.
    EXPECT_FALSE(runs[1].format.hasColor);
    EXPECT_EQ(runs[1].format.halfPoints, 36);
    EXPECT_EQ(runs[1].text, "xy");
}

TEST(Rtf, WrittenRunsReadBackTheSame) {
    rtf::Format red;
    red.hasColor = true;
    red.red = 200;
    rtf::Format big = Bold();
    big.halfPoints = 28;
    big.italic = true;
    const std::vector<std::vector<rtf::Run>> cases = {
        {{"plain", {}}},
        {{"a ", {}}, {"bold", Bold()}, {" b\nnext {line} \\ caf\u00e9\t", {}}},
        {{"Load 50 \u03a9, gain \u2264 60 dB", Bold()}, {" \u20ac5 \U0001F600 \u0080\u0081 \uffff", {}}},
        {{"red", red}, {"big", big}, {"after", {}}},
        {{"ends with a break\n", Bold()}},
        {{"\n\nblank lines first", {}}},
        {{" leading blank", Bold()}, {" and after", {}}},
        {{" plain text that starts with a blank", {}}},
    };
    for (const auto& runs : cases) {
        const std::string written = rtf::Write(runs);
        EXPECT_TRUE(rtf::IsRtf(written));
        // Read skips raw line breaks, so a break in the text has to be written as a control word.
        EXPECT_EQ(written.find_first_of("\r\n"), std::string::npos) << written;
        const std::vector<rtf::Run> back = rtf::Read(written);
        // Neighbouring runs in the cases differ in format, so none may be merged or split. The
        // loop below indexes both lists by the same count.
        ASSERT_EQ(back.size(), runs.size()) << written;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(back[i].text, runs[i].text) << written;
            EXPECT_TRUE(back[i].format == runs[i].format) << written << " run " << i;
        }
    }
}

// Any character: read from \uN (signed 16-bit units, surrogate pairs, the stand-ins after them
// skipped) and from Windows-1252 bytes; written as its byte where Windows-1252 has one, else
// as its units with '?' for readers without them.
TEST(Rtf, EveryCharacterIsReadAndWritten) {
    struct Case {
        const char* rtf;
        const char* text;
    } reads[] = {
        {"{\\rtf1 \\u937?\\u8804?\\u8364?}", "\u03a9\u2264\u20ac"},
        {"{\\rtf1 \\u-10179?\\u-8704?x}", "\U0001F600x"},
        {"{\\rtf1 \\uc2\\u233\\'3f\\'3fx \\uc0\\u233 y}", "\u00e9x \u00e9y"},
        {"{\\rtf1 \\'80\\'e9\\'81 \x80}", "\u20ac\u00e9\u0081 \u20ac"},
        {"{\\rtf1 a\\u-10179?b\\u-8704?c}", "a?b?c"},  // halves apart stand for nothing
        {"{\\rtf1 \\u-10179?}", "?"},
        {"{\\rtf1 \\u1?\\u-1?}", "?\uffff"},
    };
    for (const Case& c : reads) {
        std::string all;
        for (const rtf::Run& r : rtf::Read(c.rtf)) all += r.text;
        EXPECT_EQ(all, c.text) << c.rtf;
    }
    const Case writes[] = {
        {"\\u937?\\u8804?\\'80\\'e9", "\u03a9\u2264\u20ac\u00e9"},
        {"\\u-10179?\\u-8704?", "\U0001F600"},
        {"\\u128?\\'81", "\u0080\u0081"},
        {"caf\\'e9", "caf\xe9"},  // a byte outside UTF-8: its Windows-1252 character
    };
    for (const Case& c : writes) {
        const std::string written = rtf::Write({{c.text, {}}});
        EXPECT_NE(written.find(std::string("\\f0 ") + c.rtf + "\\par}"), std::string::npos) << written;
    }
}

TEST(Rtf, BrokenInputStillReads) {
    const char* cases[] = {"{\\rtf1 unclosed {\\b group", "}}}{\\rtf1 x}", "{\\rtf1 \\'", "{\\rtf1 \\'4",
                           "{\\rtf1 \\'zz ok}", "{\\rtf1 \\u-3 \\uc999999999 \\u65", "\\", "{\\rtf1\\fs99999999999999999 a}",
                           "{\\rtf1{\\colortbl;\\red999\\green-5;}\\cf1 a}"};
    // The results are dropped on purpose: cut escapes, stray braces and numbers too large only
    // have to let Read return.
    for (const char* text : cases) (void)rtf::Read(text);
    // One level of call stack for each of these 100000 groups could exhaust the stack. The groups
    // are never closed and hold no text of their own, so a single run comes out, with the bold it
    // inherits.
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i) deep += "{\\b ";
    deep += "deep";
    const std::vector<rtf::Run> runs = rtf::Read(deep);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "deep");
    EXPECT_TRUE(runs[0].format.bold);
}

TEST(Rtf, OnlyTextsThatBeginWithTheMarkAreFormatted) {
    EXPECT_TRUE(rtf::IsRtf("{\\rtf1 x}"));
    EXPECT_FALSE(rtf::IsRtf(" {\\rtf1 x}"));
    EXPECT_FALSE(rtf::IsRtf("{\\rt"));
    EXPECT_FALSE(rtf::IsRtf(""));
}

}  // namespace

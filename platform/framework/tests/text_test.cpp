#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "vld/codepage.h"
#include "vld/cstring.h"
#include "vld/fwexcept.h"
#include "vld/geometry.h"
#include "vld/numtext.h"

using namespace vld::text;

namespace {

TEST(CodePage, ConvertsBetweenWindows1252AndUnicode) {
    struct Case {
        std::string cp1252;
        std::string utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},  // é
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes keep C1
        {std::string("\0\xFF", 2), std::string("\0\xC3\xBF", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one);
        EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(one)), one);
    }
}

// A file-system name keeps its UTF-8 whole, whatever it names; a byte outside UTF-8 (a cut
// or malformed sequence, a lone Windows-1252 byte) shows as its Windows-1252 character.
TEST(CodePage, NamesKeepTheFileSystemsUtf8) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"caf\xC3\xA9.khx", "caf\xC3\xA9.khx"},
        {"/home/u/\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "/home/u/\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"},
        {"/data/k/\xF0\x9F\x92\x80", "/data/k/\xF0\x9F\x92\x80"},
        {"caf\xE9.khx", "caf\xC3\xA9.khx"},            // a Latin-1 byte
        {"a\xC3", "a\xC3\x83"},                        // cut sequence
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // an encoded surrogate is no UTF-8
        {"\x80", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameToUtf8(c.name), c.shown) << c.name;
}

// A name as the system's 8-bit text: its UTF-8 characters as their Windows-1252 bytes, a byte
// outside UTF-8 as it is, as it shows.
TEST(CodePage, NamesAsEightBitTextKeepTheirBytesOutsideUtf8) {
    const struct {
        std::string name, eightBit;
    } cases[] = {
        {"caf\xC3\xA9.khx", "caf\xE9.khx"},
        {"caf\xE9.khx", "caf\xE9.khx"},
        {"\xCE\xA3 Gain", "? Gain"},
        {"\xE2\x82\xAC\xF0\x9F\x92\x80", "\x80?"},
        {"a\xC3", "a\xC3"},
        {"\xED\xA0\x80", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameToCp1252(c.name), c.eightBit) << c.name;
}

TEST(CodePage, UnmappableAndMalformedInputBecomesTheReplacement) {
    EXPECT_EQ(Utf8ToCp1252("\xD0\x96"), "?");             // Cyrillic
    EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80!"), "?!");   // outside the BMP
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");               // cut sequence
    EXPECT_EQ(Utf8ToCp1252("\xC3(", '#'), "#(");          // bad continuation
    EXPECT_EQ(Utf16ToCp1252(u"\xD800x"), "?x");           // lone surrogate
}

TEST(CString, EditsSearchesAndFormats) {
    CString s("  Hello, World  ");
    s.Trim();
    EXPECT_EQ(s, "Hello, World");
    EXPECT_EQ(s.Find("World"), 7);
    EXPECT_EQ(s.Find('o', 5), 8);
    EXPECT_EQ(s.ReverseFind('o'), 8);
    EXPECT_EQ(s.Left(5), "Hello");
    const std::size_t at = 1;
    EXPECT_EQ(s[at], 'e');
    EXPECT_EQ(s.Mid(7, 100), "World");
    EXPECT_EQ(s.Right(50), "Hello, World");
    EXPECT_EQ(s.CompareNoCase("hello, world"), 0);
    EXPECT_LT(s.Compare("Hello, Xorld"), 0);
    EXPECT_EQ(s.Replace("l", "L"), 3);
    EXPECT_EQ(s, "HeLLo, WorLd");
    s.Format("%d/%s", -3, "x");
    EXPECT_EQ(s, "-3/x");
    s.AppendFormat("%c", '!');
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_THROW(s.GetAt(5), CInvalidArgException);
    char* buf = s.GetBuffer(10);
    buf[0] = 'A';
    buf[1] = '\0';
    s.ReleaseBuffer();
    EXPECT_EQ(s, "A");
}

// The programs take the process locale from the environment: the texts the system formats for
// itself (formulas, files, messages read back) keep their '.' under a decimal comma.
TEST(CString, FormatsNumbersInTheCLocaleUnderAnyProcessLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the set-up installs the locale";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%g", 2.5);
    CString s;
    s.Format("%g|%.2f|%e", 2.5, 0.25, -1.5);
    s.AppendFormat("|%g", 1e-5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(printed, "2,5");  // the locale was in force
    EXPECT_EQ(s, "2.5|0.25|-1.500000e+00|1e-05");
    // The process locale is left as it was.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::snprintf(printed, sizeof printed, "%g", 2.5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(printed, "2,5");
}

TEST(Numbers, GeneralFormatWithThreeExponentDigits) {
    struct Case { double value; int precision; const char* text; };
    const Case cases[] = {
        {1234567.8, 7, "1234568"},        {12345678, 7, "1.234568e+007"}, {123456789, 7, "1.234568e+008"},
        {0.0001, 7, "0.0001"},            {0.00001, 7, "1e-005"},         {2.5e-7, 7, "2.5e-007"},
        {1e20, 7, "1e+020"},              {-1e20, 7, "-1e+020"},          {1e200, 7, "1e+200"},
        {0.0, 7, "0"},                    {-2.5, 7, "-2.5"},              {100, 6, "100"},
        {1234567, 6, "1.23457e+006"},     {0.1, 6, "0.1"},                {1.5e-300, 6, "1.5e-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(vld::text::FormatG(c.value, c.precision), c.text) << c.value;
}

// The fewest digits (at least the ones asked for) that read back the same value of the type.
TEST(Numbers, ShortestTextsReadBackTheSameValue) {
    struct Case {
        double value;
        int fewest;
        const char* asDouble;
        const char* asFloat;
    } cases[] = {
        {12345678, 7, "12345678", "12345678"},
        {-51.4370346, 6, "-51.4370346", "-51.437035"},
        {123456.78, 7, "123456.78", "123456.78"},
        {6103.515625, 7, "6103.515625", "6103.5156"},
        {1000000, 7, "1000000", "1000000"},
        {1000000, 6, "1e+006", "1e+006"},
        {0.1, 6, "0.1", "0.1"},
        {1.0 / 3.0, 7, "0.3333333333333333", "0.33333334"},
    };
    for (const auto& c : cases) {
        const std::string d = vld::text::FormatShortest(c.value, c.fewest);
        EXPECT_EQ(d, c.asDouble) << c.value;
        EXPECT_EQ(vld::text::LeadingDouble(d), c.value) << d;
        const std::string f = vld::text::FormatShortest(static_cast<float>(c.value), c.fewest);
        EXPECT_EQ(f, c.asFloat) << c.value;
        EXPECT_EQ(static_cast<float>(vld::text::LeadingDouble(f)), static_cast<float>(c.value)) << f;
    }
}

TEST(Numbers, LeadingNumbersInTheCLocale) {
    struct Case { const char* text; double number; int integer; };
    const Case cases[] = {
        {"16", 16, 16},          {"  -2.5e1x", -25, -2},  {"+7", 7, 7},      {"abc", 0, 0},
        {"", 0, 0},              {"1,5", 1, 1},           {".5", 0.5, 0},    {"1e+020", 1e20, 1},
        {"-.5e-1", -0.05, 0},    {"--1", 0, 0},           {"1e999", HUGE_VAL, 1},
        {"99999999999", 99999999999.0, 2147483647},       {"-99999999999", -99999999999.0, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(vld::text::LeadingDouble(c.text), c.number) << c.text;
        EXPECT_EQ(vld::text::LeadingInt(c.text), c.integer) << c.text;
    }
}

// A typed value is one number or none: what follows a number is no part of it.
TEST(Numbers, WholeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    const Case cases[] = {
        {" 7.25 ", 7.25},    {"-5", -5.0},          {"+1e12", 1e12}, {"1e40", 1e40},
        {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0.0}, {"inf", HUGE_VAL},
        {"999x", {}},        {"abc", {}},           {"", {}},        {"  ", {}},
        {"1 2", {}},         {"--1", {}},           {"nan", {}},     {"1,5", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(vld::text::WholeNumber(c.text), c.number) << c.text;
}

TEST(Geometry, RectangleRules) {
    CRect r(0, 0, 10, 5);
    EXPECT_TRUE(r.PtInRect(CPoint(0, 0)));
    EXPECT_FALSE(r.PtInRect(CPoint(10, 0)));
    EXPECT_EQ(r.CenterPoint(), CPoint(5, 2));
    // Edges whose sum leaves the LONG range still have their middle, rounded toward zero.
    EXPECT_EQ(CRect(1100000000, -1700000000, 1700000000, -1100000000).CenterPoint(),
              CPoint(1400000000, -1400000000));
    EXPECT_EQ(CRect(-2147483647 - 1, 0, 2147483647, 3).CenterPoint(), CPoint(0, 1));
    CRect n(10, 5, 0, 0);
    n.NormalizeRect();
    EXPECT_EQ(n, r);
    CRect i;
    EXPECT_FALSE(i.IntersectRect(r, CRect(10, 0, 20, 5)));
    EXPECT_TRUE(i.IsRectNull());
    CRect u;
    EXPECT_TRUE(u.UnionRect(CRect(), CRect(1, 1, 2, 2)));
    EXPECT_EQ(u, CRect(1, 1, 2, 2));
}

}  // namespace

namespace {

TEST(Exceptions, MessagesAreCutToTheCallersBuffer) {
    const CArchiveException e(CArchiveException::endOfFile);
    char buf[8];
    ASSERT_TRUE(e.GetErrorMessage(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), std::string(e.Message()).substr(0, 7));
    char full[200];
    ASSERT_TRUE(e.GetErrorMessage(full, sizeof full));
    EXPECT_STREQ(full, e.Message());
    EXPECT_FALSE(e.GetErrorMessage(full, 0));
    EXPECT_FALSE(CException().GetErrorMessage(full, sizeof full));
}

}  // namespace

// VBA's library beyond the core: Format's sections, literals and text and date formats, the
// named constants, the date functions against a fixed clock, Rnd, the Information and
// Interaction functions, and MsgBox and InputBox with and without someone to ask.
#include <gtest/gtest.h>

#include <vld/clock.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "harness.h"

namespace vld::script::test {
namespace {

// Answers MsgBox and InputBox from a list, and keeps what was asked.
class ScriptedDialogs : public Dialogs {
public:
    // Taken from the front, one per MsgBox. The values are VBA's button numbers, so {7, 6} answers
    // vbNo and then vbYes.
    std::vector<int32_t> answers;
    // Kept apart from the MsgBox answers, so a script may mix both kinds of box without one using
    // up the other's entries. An empty entry is a real answer of no characters, not a cancel.
    std::vector<std::string> texts;  // "\x01" for a cancel
    // One entry per call, shared by both kinds of box, so it also shows the order in which the
    // script asked.
    std::vector<std::string> asked;

    // Logs the question before looking for an answer, so a call that finds the list empty still
    // shows up in asked.
    int32_t messageBox(std::string_view prompt, int32_t buttons, std::string_view title) override {
        // The fields are joined with bars: MsgBox("Really delete?", vbYesNo + vbQuestion,
        // "Delete") gives "msg:Really delete?|36|Delete", with 36 being 4 + 32.
        asked.push_back("msg:" + std::string(prompt) + "|" + std::to_string(buttons) + "|" +
                        std::string(title));
        // front() on an empty vector is undefined, hence the test first. The fallback 0 is no
        // button's number, since vbOK to vbNo run from 1 to 7; it stands for a box that could not
        // be shown.
        int32_t a = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    }
    // The return value tells an answer from a cancel. On a cancel text is left as the caller had
    // it, so only a true result says that it holds what was typed.
    bool inputBox(std::string_view prompt, std::string_view title, std::string_view def,
                  std::string& text) override {
        asked.push_back("input:" + std::string(prompt) + "|" + std::string(title) + "|" + std::string(def));
        // The entry is copied before it is erased below. A list that has run out acts as a cancel,
        // so a script asking more often than planned gets false and not an old text.
        std::string t = texts.empty() ? std::string("\x01") : texts.front();
        if (!texts.empty()) texts.erase(texts.begin());
        if (t == "\x01") return false;
        text = t;
        return true;
    }
};

// One row of the table: a script and what it must print or fail with. It is a plain aggregate, so
// rows that expect success leave out the last value and get error 0.
struct LibraryCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    const char* body;
    // Written without the final line end, which the test adds; several printed lines are parted by
    // "\n". It is not compared when error is set, so those rows leave it empty.
    const char* out;    // printed lines, when the run succeeds
    // Zero means that success is expected, so a row cannot ask for a failure numbered 0. Even
    // Err.Raise 0 is listed with 5, the number it must fail with.
    int32_t error = 0;  // or the error it fails with
};

// Wednesday 16 December 2026, 9:14:07.25 in the morning (the tests' time zone is UTC).
std::chrono::system_clock::time_point fixedNow() {
    using namespace std::chrono;
    // sys_days is midnight, so the rest is the time of day. Timer must then print 9 * 3600 + 14 *
    // 60 + 7.25 = 33247.25. A quarter second is exact in binary, so that text has no rounding
    // tail. Changing this moment means changing the ClockFunctions row too.
    return sys_days{year{2026} / December / 16} + hours{9} + minutes{14} + seconds{7} + milliseconds{250};
}

// Raw strings use the delimiter v because the scripts contain )" themselves, as in "0;(0)", which
// would end a plain R"( literal. In ordinary literals a \x escape swallows all hex digits after
// it, so a letter such as B following one is written \x42. Scripts mostly join values with &
// because Debug.Print pads a lone number with spaces. DateDiff rows count boundaries crossed, not
// time passed: 31 December 1999 to 1 January 2000 is one "yyyy". RndSequence expects the
// generator's opening values, so nothing may draw from that generator before it.
const LibraryCase kLibraryCases[] =
    {
        // Format: sections, digit placement, literals and escapes
        {"FormatLiteralsBetweenDigits",
         R"v(Debug.Print Format(5551234, "000-0000") & "|" & Format(12, "000-0000") & "|" & Format(5551234, "(000) 000-0000"))v",
         "555-1234|000-0012|(000) 555-1234"},
        {"FormatNegativeSection",
         R"v(Debug.Print Format(-3, "0;(0)") & "|" & Format(3, "0;(0)") & "|" & Format(-1234.5, "#,##0.00;(#,##0.00)"))v",
         "(3)|3|(1,234.50)"},
        {"FormatZeroSection",
         R"v(Debug.Print Format(0, "0;(0);zero") & "|" & Format(-2, "0;;zero") & "|" & Format(0, "0.0;-0.0;\n\i\l"))v",
         "zero|-2|nil"},
        {"FormatQuotedAndEscaped",
         R"v(Debug.Print Format(5, """Value: ""0") & "|" & Format(5, "\#0") & "|" & Format(-5, "$0") & "|" & Format(7, "0\%") & "|" & Format(3, """a;b""0"))v",
         "Value: 5|#5|-$5|7%|a;b3"},
        {"FormatPlaceholders",
         R"v(Debug.Print Format(5, "00") & "|" & Format(0.5, "#.##") & "|" & Format(5, "#.##") & "|" & Format(0, "#") & "|" & Format(1234567.891, "#,##0.00") & "|" & Format(1234567, "#,##0,") & "|" & Format(0.5, "0%"))v",
         "05|.5|5.||1,234,567.89|1,235|50%"},
        {"FormatScientific",
         R"v(Debug.Print Format(12345.678, "0.00E+00") & "|" & Format(0.000123, "0.0E-00") & "|" & Format(12345, "0.0e+0") & "|" & Format(123456, "00.0E+00"))v",
         "1.23E+04|1.2E-04|1.2e+4|12.3E+04"},
        {"FormatTextSections",
         R"v(Debug.Print Format("abc", ">") & "|" & Format("ABC", "<") & "|[" & Format("abc", "@@@@@") & "]|[" & Format("ab", "!@@@@") & "]|" & Format("5551234", "@@@-@@@@") & "|[" & Format("abc", "&&&&&") & "]|" & Format("", "@;\e\m\p\t\y") & "|" & Format(123, "@@@@@"))v",
         "ABC|abc|[  abc]|[ab  ]|555-1234|[abc]|empty|  123"},
        {"FormatNamed",
         R"v(Debug.Print Format(1234.567, "Currency") & "|" & Format(-2, "Currency") & "|" & Format(0.1234, "Percent") & "|" & Format(1234.5, "Standard") & "|" & Format(2, "Fixed") & "|" & Format(True, "Yes/No") & "|" & Format(0, "On/Off") & "|" & Format(-1, "True/False") & "|" & Format(True) & "|" & Format(True, "0"))v",
         "$1,234.57|($2.00)|12.34%|1,234.50|2.00|Yes|Off|True|True|-1"},
        {"FormatOfNonNumericText", R"v(Debug.Print Format("abc", "0.00") & "|" & Format("12.5", "0.00"))v",
         "abc|12.50"},

        // named constants
        {"CompareConstants",
         R"v(Debug.Print InStr(1, "ABC", "b", vbTextCompare) & "|" & StrComp("abc", "ABC", vbTextCompare) & "|" & InStr(1, "ABC", "b", vbBinaryCompare) & "|" & Replace("aXa", "x", "-", , , vbTextCompare))v",
         "2|0|0|a-a"},
        {"MsgBoxConstants",
         R"v(Debug.Print vbOK & vbCancel & vbAbort & vbRetry & vbIgnore & vbYes & vbNo & "|" & (vbYesNo + vbQuestion) & "|" & vbOKOnly & vbOKCancel & vbAbortRetryIgnore & vbYesNoCancel & vbRetryCancel & "|" & vbCritical & " " & vbExclamation & " " & vbInformation & " " & vbDefaultButton2 & " " & vbSystemModal & "|" & TypeName(vbOK))v",
         "1234567|36|01235|16 48 64 256 4096|Long"},
        {"ObjectErrorConstant",
         "On Error Resume Next\nErr.Raise vbObjectError + 513\nDebug.Print vbObjectError & \"|\" & "
         "Err.Number & \"|\" & Err.Description",
         "-2147221504|-2147220991|Application-defined or object-defined error"},
        {"VarTypeConstants",
         R"v(Debug.Print vbEmpty & vbNull & vbInteger & vbLong & vbSingle & vbDouble & vbCurrency & vbDate & vbString & vbObject & vbError & vbBoolean & vbVariant & "|" & vbByte & " " & vbLongLong & " " & vbArray & "|" & (VarType("a") = vbString) & (VarType(Array()) = vbArray + vbVariant))v",
         "0123456789101112|17 20 8192|TrueTrue"},
        {"CharacterConstants",
         R"v(Debug.Print (vbCrLf = Chr(13) & Chr(10)) & (vbNewLine = vbCrLf) & (vbNullChar = Chr(0)) & (vbBack = Chr(8)) & (vbFormFeed = Chr(12)) & (vbVerticalTab = Chr(11)) & Len(vbNullString) & Len(vbTab))v",
         "TrueTrueTrueTrueTrueTrue01"},
        {"DateAndOtherConstants",
         R"v(Debug.Print vbSunday & vbSaturday & vbUseSystemDayOfWeek & vbFirstJan1 & vbFirstFourDays & vbFirstFullWeek & "|" & vbGeneralDate & vbLongDate & vbShortDate & vbLongTime & vbShortTime & "|" & vbUseDefault & vbTrue & vbFalse & "|" & vbProperCase & "|" & vbRed & " " & vbBlue & " " & vbWhite)v",
         "170123|01234|-2-10|3|255 16711680 16777215"},

        // the clock and the date functions
        {"ClockFunctions",
         R"v(Debug.Print Format(Now, "yyyy-mm-dd hh:nn:ss") & "|" & CLng(Date) & "|" & Format(Time, "hh:nn:ss") & "|" & Timer & "|" & Year(Now) & Month(Now) & Day(Now) & "|" & Hour(Now) & ":" & Minute(Now) & ":" & Second(Now) & "|" & Weekday(Now) & Weekday(Now, vbMonday) & "|" & Date$ & "|" & Time$)v",
         "2026-12-16 09:14:07|46372|09:14:07|33247.25|20261216|9:14:7|43|12-16-2026|09:14:07"},
        {"DateFormats",
         R"v(Dim d
d = DateSerial(2026, 12, 16) + TimeSerial(15, 4, 5)
Debug.Print Format(d, "dddd, mmmm d, yyyy") & "|" & Format(d, "ddd dd mmm yy") & "|" & Format(d, "h:mm AM/PM") & "|" & Format(d, "hh:nn:ss am/pm") & "|" & Format(d, "h:m:s a/p") & "|" & Format(d, "q y w ww") & "|" & Format(d, "m/d/yyyy") & "|" & Format(d, "c")
Debug.Print Format(d, "Long Date") & "|" & Format(d, "Short Date") & "|" & Format(d, "Medium Date") & "|" & Format(d, "Long Time") & "|" & Format(d, "Medium Time") & "|" & Format(d, "Short Time") & "|" & Format(d, "General Date") & "|" & Format(d, "\d\a\y d"))v",
         "Wednesday, December 16, 2026|Wed 16 Dec 26|3:04 PM|03:04:05 pm|3:4:5 p|4 350 4 "
         "51|12/16/2026|12/16/2026 3:04:05 PM\n"
         "Wednesday, December 16, 2026|12/16/2026|16-Dec-26|3:04:05 PM|03:04 PM|15:04|12/16/2026 3:04:05 "
         "PM|day 16"},
        {"DateSerialAndTimeSerial",
         R"v(Debug.Print Format(DateSerial(2024, 2, 30), "yyyy-mm-dd") & "|" & Format(DateSerial(2024, 13, 1), "yyyy-mm-dd") & "|" & Format(DateSerial(2024, 1, 0), "yyyy-mm-dd") & "|" & Year(DateSerial(99, 1, 1)) & "|" & Year(DateSerial(29, 1, 1)) & "|" & CLng(DateSerial(2000, 1, 1)) & "|" & Format(TimeSerial(12 - 6, -15, 0), "h:mm AM/PM") & "|" & Hour(0.75) & "|" & Format(DateSerial(2024, -1, 1), "yyyy-mm"))v",
         "2024-03-01|2025-01-01|2023-12-31|1999|2029|36526|5:45 AM|18|2023-11"},
        {"DateAddAndDiff",
         R"v(Debug.Print Format(DateAdd("m", 1, DateSerial(1995, 1, 31)), "yyyy-mm-dd") & "|" & Format(DateAdd("yyyy", 1, DateSerial(2024, 2, 29)), "yyyy-mm-dd") & "|" & Format(DateAdd("h", 25, DateSerial(2000, 1, 1)), "yyyy-mm-dd hh:nn") & "|" & Format(DateAdd("d", -1, DateSerial(2000, 1, 1)), "yyyy-mm-dd") & "|" & Format(DateAdd("ww", 2, DateSerial(2000, 1, 1)), "yyyy-mm-dd") & "|" & Format(DateAdd("q", -1, DateSerial(2000, 5, 31)), "yyyy-mm-dd") & "|" & Format(DateAdd("s", -1, DateSerial(2000, 1, 1)), "yyyy-mm-dd hh:nn:ss")
Debug.Print DateDiff("d", DateSerial(2000, 1, 1), DateSerial(2000, 3, 1)) & "|" & DateDiff("m", DateSerial(2000, 1, 31), DateSerial(2000, 2, 1)) & "|" & DateDiff("yyyy", DateSerial(1999, 12, 31), DateSerial(2000, 1, 1)) & "|" & DateDiff("ww", DateSerial(2000, 1, 1), DateSerial(2000, 1, 2)) & "|" & DateDiff("w", DateSerial(2000, 1, 1), DateSerial(2000, 1, 15)) & "|" & DateDiff("h", DateSerial(2000, 1, 1) + TimeSerial(10, 59, 0), DateSerial(2000, 1, 1) + TimeSerial(11, 0, 0)) & "|" & DateDiff("d", DateSerial(2000, 3, 1), DateSerial(2000, 1, 1)) & "|" & DateDiff("q", DateSerial(2000, 3, 31), DateSerial(2000, 4, 1)))v",
         "1995-02-28|2025-02-28|2000-01-02 01:00|1999-12-31|2000-01-15|2000-02-29|1999-12-31 "
         "23:59:59\n60|1|1|1|2|1|-60|1"},
        {"DatePart",
         R"v(Dim d
d = DateSerial(2026, 12, 16)
Debug.Print DatePart("yyyy", d) & "|" & DatePart("q", d) & "|" & DatePart("m", d) & "|" & DatePart("y", d) & "|" & DatePart("d", d) & "|" & DatePart("w", d) & "|" & DatePart("ww", d) & "|" & DatePart("ww", d, vbMonday, vbFirstFourDays) & "|" & DatePart("ww", DateSerial(2021, 1, 1), vbMonday, vbFirstFourDays) & "|" & DatePart("ww", DateSerial(2026, 1, 1)) & "|" & DatePart("h", d + 0.5))v",
         "2026|4|12|350|16|4|51|51|53|1|12"},
        {"DateTexts",
         R"v(Debug.Print CLng(DateValue("2026-12-16")) & "|" & Format(TimeValue("3:30 PM"), "hh:nn") & "|" & Format(CDate("January 2, 2000"), "yyyy-mm-dd") & "|" & Format(CDate("2-Jan-2000 13:05"), "yyyy-mm-dd hh:nn") & "|" & Format(CDate("12/16/2026"), "yyyy-mm-dd") & "|" & IsDate("12/16/2026") & IsDate("2000-02-30") & IsDate("abc") & IsDate("25:00") & IsDate(5) & "|" & Format("2026-12-16", "mmm d"))v",
         "46372|15:30|2000-01-02|2000-01-02 13:05|2026-12-16|TrueFalseFalseFalseFalse|Dec 16"},
        {"NamesOfMonthsAndDays",
         R"v(Debug.Print MonthName(2) & " " & MonthName(2, True) & " " & WeekdayName(1) & " " & WeekdayName(1, True, vbMonday) & " " & WeekdayName(7, False, vbSunday))v",
         "February Feb Sunday Mon Saturday"},
        {"FormatDateTime",
         R"v(Dim d
d = DateSerial(2026, 12, 16) + TimeSerial(15, 4, 5)
Debug.Print FormatDateTime(d) & "|" & FormatDateTime(d, vbLongDate) & "|" & FormatDateTime(d, vbShortDate) & "|" & FormatDateTime(d, vbLongTime) & "|" & FormatDateTime(d, vbShortTime) & "|" & FormatDateTime(DateSerial(2026, 12, 16)) & "|" & FormatDateTime(TimeSerial(1, 2, 3)))v",
         "12/16/2026 3:04:05 PM|Wednesday, December 16, 2026|12/16/2026|3:04:05 PM|15:04|12/16/2026|1:02:03 "
         "AM"},
        {"LibraryNamesStillStore", "day = 5\nyear = \"y\"\nDebug.Print day & year", "5y"},
        {"DateDeclaration", "Dim d As Date\nd = DateSerial(2000, 1, 1)\nDebug.Print Format(d, \"yyyy\")",
         "2000"},
        {"YearOfText", "x = Year(\"abc\")", "", 13},
        {"MonthNameOutOfRange", "x = MonthName(13)", "", 5},
        {"DateSerialOutOfRange", "x = DateSerial(10000, 1, 1)", "", 5},
        {"DateAddUnknownInterval", "x = DateAdd(\"x\", 1, Now)", "", 5},
        {"CDateOfText", "x = CDate(\"abc\")", "", 13},
        {"DateSerialOverflow", "x = DateSerial(40000, 1, 1)", "", 6},

        // Rnd and Randomize: VBA's generator
        {"RndSequence",
         "Debug.Print Rnd & \"|\" & Rnd() & \"|\" & Rnd(0) & \"|\" & Rnd(-1) & \"|\" & TypeName(Rnd)",
         "0.7055475|0.533424|0.533424|0.224007|Single"},
        // the same Randomize repeats a sequence only after Rnd with a negative number
        {"RandomizeRepeats",
         "Dim a, b, c\nx = Rnd(-1)\nRandomize 42\na = Rnd\nx = Rnd(-1)\nRandomize 42\nb = Rnd\nRandomize "
         "42\nc = Rnd\nDebug.Print (a = b) & (a = c) & (a >= 0 And a < 1)",
         "TrueFalseTrue"},

        // the other Strings, Conversion, Information and Interaction functions
        {"FilterAndStrConv",
         R"v(Debug.Print Join(Filter(Array("Apple", "banana", "Cherry"), "an"), ",") & "|" & Join(Filter(Array("Apple", "banana", "Cherry"), "an", False), ",") & "|" & Join(Filter(Array("Apple", "banana", "Cherry"), "A", True, vbTextCompare), ",") & "|" & UBound(Filter(Array("a"), "z")) & "|" & StrConv("hello wORLD", vbProperCase) & "|" & StrConv("abc", vbUpperCase) & StrConv("ABC", vbLowerCase))v",
         "banana|Apple,Cherry|Apple,banana|-1|Hello World|ABCabc"},
        {"FormatNumberFamily",
         R"v(Debug.Print FormatNumber(1234.5) & "|" & FormatNumber(-0.5, 1, vbFalse) & "|" & FormatNumber(1234.5, 0, , , vbFalse) & "|" & FormatNumber(-3, 0, , vbTrue) & "|" & FormatPercent(0.256) & "|" & FormatPercent(0.5, 0) & "|" & FormatCurrency(1234.5) & "|" & FormatCurrency(-1))v",
         "1,234.50|-.5|1235|(3)|25.60%|50%|$1,234.50|($1.00)"},
        {"Conversions",
         R"v(Debug.Print CLngLng("123") & TypeName(CLngLng(1)) & "|" & TypeName(CVar(5)) & CVar("x") & "|" & CCur(1.23456) & "|" & IsObject(VLD) & IsObject(1) & IsNull(x) & IsError(1))v",
         "123LongLong|Integerx|1.2346|TrueFalseFalseFalse"},
        {"ColoursAndPartition", R"v(Debug.Print RGB(255, 0, 0) & " " & RGB(0, 0, 300) & " " & RGB(1, 2, 3) & " " & QBColor(12) & " " & QBColor(1) & "|" & Partition(20, 0, 98, 5) & "|" & Partition(-1, 0, 98, 5) & "|" & Partition(99, 0, 98, 5) & "|" & Partition(97, 0, 98, 5))v",
         "255 16711680 197121 255 8388608| 20: 24|   : -1| 99:   | 95: 98"},
        {"WideCharacters",
         R"v(Debug.Print AscW("A") & " " & ChrW(65) & " " & AscW(Chr(128)) & " " & (ChrW(8364) = Chr(128)) & " " & ChrW$(233) & " " & ChrW(960))v",
         "65 A 8364 True \xE9 ?"},
        {"BeepIsQuiet", "Beep\nDebug.Print \"on\"", "on"},

        // texts are Windows-1252: its letters change case and compare without case as VBA's do
        {"CaseOfWindows1252Letters",
         "Debug.Print LCase(\"\xC0\xC9\") & \"|\" & UCase(\"\xE9\") & \"|\" & StrConv(\"\xE9lan vital\", vbProperCase) & \"|\" & "
         "UCase$(\"\x9A\x9C\x9E\xFF\") & LCase$(\"\x8A\x8C\x8E\x9F\") & \"|\" & UCase(\"\xDF\xD7\xF7\xB5\") & LCase(\"\xD7\") & \"|\" & "
         "Format(\"\xE0\x62\", \">\") & Format(\"\xC0\x42\", \"<\") & \"|\" & StrConv(\"\xC4\", vbLowerCase) & StrConv(\"\xE4\", vbUpperCase)",
         "\xE0\xE9|\xC9|\xC9lan Vital|\x8A\x8C\x8E\x9F\x9A\x9C\x9E\xFF|\xDF\xD7\xF7\xB5\xD7|\xC0\x42\xE0\x62|\xE4\xC4"},
        {"TextCompareOfWindows1252Letters",
         "Debug.Print StrComp(\"\xE9\", \"\xC9\", vbTextCompare) & \"|\" & InStr(1, \"x\xC4\x42\", \"\xE4\", vbTextCompare) & \"|\" & "
         "InStrRev(\"\xD6x\xD6\", \"\xF6\", -1, vbTextCompare) & \"|\" & Replace(\"\xC4\x62\xC4\", \"\xE4\", \"a\", 1, -1, vbTextCompare) & \"|\" & "
         "UBound(Split(\"1\xDC\x32\xFC\x33\", \"\xFC\", -1, vbTextCompare)) & \"|\" & UBound(Filter(Array(\"\xD1\", \"x\"), \"\xF1\", True, vbTextCompare)) & \"|\" & "
         "StrComp(\"\xE9\", \"\xC9\") & InStr(1, \"x\xC4\", \"\xE4\", vbBinaryCompare)",
         "0|2|3|aba|2|0|10"},
        // and order as VBA's do: an accented letter beside its own, letters before accents
        {"TextCompareOrdersAccentedLettersBesideTheirs",
         "Debug.Print StrComp(\"\xC0\", \"B\", vbTextCompare) & StrComp(\"a\", \"\xE1\", 1) & StrComp(\"ab\", \"\xE1\x62\", 1) & "
         "StrComp(\"\xE1\x62\", \"ac\", 1) & StrComp(\"\xE9\", \"z\", 1) & \"|\" & StrComp(\"\xC1\", \"a\", 1) & "
         "StrComp(\"\xC9\", \"\xE9\", 1) & StrComp(\"\xE6\", \"b\", 1) & StrComp(\"\xF1\", \"o\", 1) & StrComp(\"\xE1\", \"\xE1\x61\", 1) & "
         "\"|\" & StrComp(\"\xC0\", \"B\") & StrComp(\"z\", \"\xE9\", vbBinaryCompare)",
         "-1-1-1-1-1|10-1-1-1|1-1"},
        // text to number: the thousands separator of English (United States) between digits
        {"TextNumbersWithThousandsSeparators",
         R"v(Debug.Print IsNumeric("1,000") & "|" & CDbl("1,000") & "|" & CLng("1,234,567") & "|" & CInt("-1,000.5") & "|" & ("1,000" = 1000) & "|" & CSng(" 12,345.5 ") & "|" & Val("1,000") & "|" & IsNumeric(",") & IsNumeric("1.000,5") & IsNumeric("1e3,0") & IsNumeric("1,000abc"))v",
         "True|1000|1234567|-1000|True|12345.5|1|FalseFalseFalseFalse"},
        {"CLngOfGroupedTextTooLarge", "x = CLng(\"2,147,483,648\")", "", 6},
        // a serial without a day shows as a time, midnight too
        {"MidnightIsATime",
         R"v(Debug.Print FormatDateTime(0) & "|" & FormatDateTime(TimeSerial(0, 0, 0)) & "|" & Format(0, "General Date") & "|" & Format(TimeSerial(0, 0, 0), "c") & "|" & FormatDateTime(1) & "|" & FormatDateTime(0.5) & "|" & Format(1.25, "General Date") & "|" & Format(-0.5, "c"))v",
         "12:00:00 AM|12:00:00 AM|12:00:00 AM|12:00:00 AM|12/31/1899|12:00:00 PM|12/31/1899 6:00:00 AM|12:00:00 PM"},
        // Abs keeps its argument's type
        {"AbsKeepsItsType", R"v(Debug.Print Abs(CInt(-32767)) & TypeName(Abs(CInt(-5))) & "|" & Abs(CLng(-40000)) & TypeName(Abs(CLng(-1))) & "|" & Abs(-32768) & "|" & Abs(True))v",
         "32767Integer|40000Long|32768|1"},
        {"AbsOfSmallestInteger", "x = Abs(CInt(-32768))", "", 6},
        {"AbsOfSmallestLong", "Dim l As Long\nl = -2147483647\nl = l - 1\nx = Abs(l)", "", 6},
        {"AbsOfSmallestLongLong", "x = Abs(CLngLng(-9223372036854775807#))", "", 6},
        // the standard errors keep VBA's descriptions; a script's own text wins
        {"StandardErrorDescriptions",
         "On Error Resume Next\nErr.Raise 53\nDebug.Print Err.Description\nErr.Raise 76\nDebug.Print Err.Description\nErr.Raise 93\nDebug.Print Err.Description\nErr.Raise 1000\nDebug.Print Err.Description\nErr.Raise 53, , \"mine\"\nDebug.Print Err.Description\nErr.Raise 18\nDebug.Print Err.Description",
         "File not found\nPath not found\nInvalid pattern string\nApplication-defined or object-defined error\nmine\nUser interrupt occurred"},
        {"RGBNegative", "x = RGB(-1, 0, 0)", "", 5},
        {"QBColorOutOfRange", "x = QBColor(16)", "", 5},
        {"StrConvOfUnicode", "x = StrConv(\"a\", vbUnicode)", "", 5},
        {"ErrRaiseZero", "Err.Raise 0", "", 5},
};

// Holds the time still for every row. GoogleTest builds a new fixture for each test, so each
// starts with its own clock set to the same moment.
class Library : public testing::TestWithParam<LibraryCase> {
protected:
    // Runs once, before the first row. The time zone belongs to the whole process and is not put
    // back afterwards, so tests that run later in the same process see UTC as well.
    static void SetUpTestSuite() {
        // The 1 overwrites a TZ already in the environment; otherwise the machine's own zone would
        // shift the hours, and near midnight the date, that the rows expect.
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again, as it may already have taken in the old zone.
        tzset();
    }
    // Must live as long as it is installed, since setClock is given its address. As a member it
    // outlasts SetUp, the test body and TearDown.
    vld::time::FakeClock clock{fixedNow()};
    void SetUp() override { vld::time::setClock(&clock); }
    // Takes the pointer back before the fixture and its clock are destroyed. GoogleTest calls this
    // even when an ASSERT has ended the test body early, so no later test is left with a dangling
    // clock.
    void TearDown() override { vld::time::setClock(nullptr); }
};

// Runs one row: wraps the body in a Sub, runs it in a Host of its own, then checks either the
// error number or the printed text, depending on c.error.
TEST_P(Library, GivesVbaAnswers) {
    const LibraryCase& c = GetParam();
    // A new Host for each row, so that variables a script sets, such as day and year in
    // LibraryNamesStillStore, are not carried into the next through a shared one.
    Host host;
    // The line end before "End Sub" is needed because bodies do not end with one. c.body is turned
    // into a std::string to keep its text as the pieces are joined.
    Outcome o = host.run("Sub Main()\n" + std::string(c.body) + "\nEnd Sub\n");
    // Stops here on a syntax error. Without this a row that expects an error could be mistaken for
    // a script that ran and failed, and the message would lack the position in the source.
    ASSERT_TRUE(o.parsed) << o.line << ":" << o.column << " " << o.description;
    if (c.error) {
        // The output goes into the message because it shows what the script printed when it should
        // have failed.
        EXPECT_FALSE(o.ok) << o.out;
        EXPECT_EQ(o.number, c.error) << o.description;
    } else {
        // EXPECT rather than ASSERT, so the comparison below still runs and shows how far a failed
        // script got.
        EXPECT_TRUE(o.ok) << o.line << ":" << o.column << " #" << o.number << " " << o.description;
        // The added "\n" is the line end of the last Debug.Print. The comparison is exact, so
        // missing or extra lines and stray spaces fail the row.
        EXPECT_EQ(o.out, std::string(c.out) + "\n");
    }
}

// The lambda names each test after its row, for example
// Scripts/Library.GivesVbaAnswers/FormatZeroSection. Without it the tests would be numbered, and
// inserting a row would rename those after it.
INSTANTIATE_TEST_SUITE_P(Scripts, Library, testing::ValuesIn(kLibraryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// MsgBox and InputBox ask whoever the host installed and return what was answered; with no
// one to ask they fail, so a script's guard never passes on an answer nobody gave.
TEST(Dialogs, AnswersComeFromTheUser) {
    Host host;
    ScriptedDialogs dialogs;
    // 7 is vbNo and makes the script print "kept". 6 goes to MsgBox "Done", whose result the
    // script drops; it is still needed, because an empty list would answer 0, which counts as a
    // box not shown.
    dialogs.answers = {7, 6};
    dialogs.texts = {"typed", "\x01"};
    // The engine is handed an address, so dialogs has to stay alive for as long as scripts run on
    // this host.
    host.engine.setDialogs(&dialogs);
    Outcome o = host.run(R"v(Sub Main()
Dim r
r = MsgBox("Really delete?", vbYesNo + vbQuestion, "Delete")
If r = vbNo Then Debug.Print "kept" Else Debug.Print "deleted"
MsgBox "Done"
Debug.Print "[" & InputBox("Name?", "Ask", "def") & "][" & InputBox("Again?") & "]"
End Sub
)v");
    ASSERT_TRUE(o.ok) << o.description;
    // The second InputBox was cancelled, and the script sees that as an empty string and goes on,
    // not as an error.
    EXPECT_EQ(o.out, "kept\n[typed][]\n");
    // Besides the order, this checks what arrives for arguments the script leaves out: buttons 0
    // and an empty title for MsgBox, an empty title and default text for InputBox.
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"msg:Really delete?|36|Delete", "msg:Done|0|",
                                                       "input:Name?|Ask|def", "input:Again?||"}));
}

TEST(Dialogs, WithoutAWindowTheQuestionFails) {
    // MsgBox is tried both as a function and as a statement, since a call whose result is dropped
    // must fail too.
    for (const char* call :
         {"r = MsgBox(\"Really delete?\", vbYesNo)", "MsgBox \"hello\"", "r = InputBox(\"Name?\")"}) {
        // No dialogs are installed on this host, and a new one for each call keeps the three
        // failures apart.
        Host host;
        // The print after the call is the probe: the empty output expected below proves that the
        // script stopped at the question and did not run on.
        Outcome o = host.run("Sub Main()\n" + std::string(call) + "\nDebug.Print \"went on\"\nEnd Sub\n");
        EXPECT_FALSE(o.ok) << call;
        EXPECT_EQ(o.out, "") << call;
        EXPECT_EQ(o.number, 5) << call;
        // Number 5 is shared with many other bad calls, such as RGB(-1, 0, 0), so the text has to
        // show that this failure comes from having no one to ask.
        EXPECT_NE(o.description.find("no window"), std::string::npos) << o.description;
        EXPECT_EQ(o.line, 2) << call;
    }
    // a box that could not be shown is no answer either, and the next run asks again
    Host host;
    ScriptedDialogs dialogs;
    // One answer for each of the two runs below: 0 for a box that could not be shown, then 1,
    // which is vbOK.
    dialogs.answers = {0, 1};
    host.engine.setDialogs(&dialogs);
    // Fails although dialogs are installed, because the answer 0 is not passed to the script as a
    // result.
    EXPECT_FALSE(host.run("Sub Main()\nr = MsgBox(\"a\")\nEnd Sub\n").ok);
    // Uses the same host on purpose: the failed run must not keep the next from asking, and this
    // one takes the 1 left in the list.
    Outcome o = host.run("Sub Main()\nDebug.Print MsgBox(\"a\", vbOKCancel)\nEnd Sub\n", "*again");
    EXPECT_TRUE(o.ok) << o.description;
    // Debug.Print writes a lone number with a space in place of the sign and another after it,
    // hence the spaces around the 1.
    EXPECT_EQ(o.out, " 1 \n");
}

TEST(Dialogs, BadButtonsAreRefused) {
    Host host;
    ScriptedDialogs dialogs;
    host.engine.setDialogs(&dialogs);
    // The button sets run from 0, vbOKOnly, to 5, vbRetryCancel, so 6 is the first value past
    // them.
    Outcome o = host.run("Sub Main()\nr = MsgBox(\"a\", 6)\nEnd Sub\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.number, 5);
    // Shows that the value was refused before anyone was asked. The failure alone would not prove
    // it: answers is empty here, so a box that was reached would return 0 and fail as well.
    EXPECT_TRUE(dialogs.asked.empty());
}

}  // namespace
}  // namespace vld::script::test

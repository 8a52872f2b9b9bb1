// Short scripts whose answers VBA gives: what each prints, or the run-time error (number and
// text) it stops with. Module lines (Option ...) go before Sub Main.
#include <gtest/gtest.h>

#include "harness.h"

namespace vld::script::test {
namespace {

// Wraps short script bodies in a Sub Main, runs them on a fresh host and compares the printed
// text, or the run-time error, with a table of expected answers. One parameterized test serves the
// whole table, so a new case is a new row and needs no new code. Scripts that have to be refused
// before they run are kept apart in a second table, where the text of the parse error is compared.
struct VbaCase {
  // Also becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  // Goes between Sub Main and End Sub, so it holds statements only. Variables may be left
  // undeclared, as many rows do with x.
  const char* body;
  // Written without the last line end, which the test adds; line ends between printed lines are
  // spelled out. Rows that expect an error leave it empty, and it is not compared for them.
  const char* out;      // printed lines, when the run succeeds
  // Any number other than 0 makes the test expect a failure, and errorTextOf has to know its text.
  int32_t error = 0;    // or the error it fails with
  // Module-level text placed ahead of Sub Main, such as an Option line or a helper function the
  // body calls. Most rows leave it empty.
  const char* head = "";
};

// The result does not fit the type its operands call for, whatever it is assigned to. 200 * 200
// fails because two Integer literals give an Integer and 40000 is above 32767; the same product of
// two Variants widens to a Long. A Byte also fails below 0, and And, Or, Xor and Not fail on
// numbers outside the Long range.
constexpr int32_t kOverflow = 6;
// Raised for more than an index out of bounds: also for the bounds of an array that has no size
// yet, for a dimension the array does not have, for the wrong number of subscripts, and for a
// ReDim Preserve that changes the number of dimensions or any but the last one.
constexpr int32_t kSubscript = 9;
// Among other things, text that is no number compared with a typed or literal number, as in "abc"
// < 1. Two Variants do not raise it: there a number simply sorts before a text, so 10 < "9" is
// True.
constexpr int32_t kMismatch = 13;
// Arguments outside the range a function takes, such as Space(-1). For the Mid statement that
// includes a start of 0 and a start just past the end: position 4 of the three letters "abc" is
// refused, not treated as an append.
constexpr int32_t kInvalidCall = 5;
// A Like pattern whose list is not closed, "[a", or whose range runs backwards, "[z-a]".
constexpr int32_t kBadPattern = 93;

// VBA's texts of the errors below.
std::string errorTextOf(int32_t number) {
  // Covers just the errors the table uses. A row with a number that is not listed gets "?" and
  // fails on its description, which is the reminder to add the text here.
  switch (number) {
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 9: return "Subscript out of range";
    case 13: return "Type mismatch";
    // For Each over a dynamic array that was not given a size yet.
    case 92: return "For loop not initialized";
    case 93: return "Invalid pattern string";
    default: return "?";
  }
}

// Results are often printed side by side, so expected texts need reading in pieces. "24842583"
// from LenOfTypedNumbers is 2 for an Integer, 4 for a Long, 8 for a Double, 4 for a Single, 2 for
// a Boolean, 5 for the digits of a Variant holding 12345, 8 for a Double element and 3 for "abc".
// ForCounterOverflows fails after its last round, when Next steps the counter from 32767 to 32768.
// In ForEachColumnOrder the first subscript moves fastest, so the elements come as 1234.
const VbaCase kVbaCases[] = {
    // typed arithmetic overflows; Variant arithmetic widens
    {"IntegerLiteralsOverflow", "Debug.Print 32767 + 1", "", kOverflow},
    {"IntegerLiteralProduct", "x = 200 * 200", "", kOverflow},
    {"IntegerVariableProduct", "Dim i As Integer\ni = 200\nx = i * i", "", kOverflow},
    {"IntegerIncrement", "Dim i As Integer\ni = 32767\ni = i + 1", "", kOverflow},
    {"LongSum", "Dim a As Long, b As Long\na = 2147483647\nb = 1\nx = a + b", "", kOverflow},
    {"LongLiteralSum", "x = 2147483647 + 1", "", kOverflow},
    {"IntegerNegation", "Dim i As Integer\ni = -32768\nx = -i", "", kOverflow},
    {"IntegerDivision", "Dim i As Integer\ni = -32768\nx = i \\ -1", "", kOverflow},
    {"TypedConversions", "x = CInt(200) * CInt(200)", "", kOverflow},
    {"TypedResultsKeepTheirType",
     "Dim i As Integer, l As Long\ni = 200\nl = 40000\nDebug.Print i * 1.5 & \"|\" & l * 2 & \"|\" & TypeName(i * 2) & \"|\" & "
     "32767 + 1& & \"|\" & TypeName(i * l) & \"|\" & TypeName(i / 2)",
     "300|80000|Integer|32768|Long|Double"},
    {"VariantsWiden",
     "Dim v, w\nv = 200\nw = 2147483647\nDebug.Print v * v & \"|\" & TypeName(v * v) & \"|\" & (w + 1) & \"|\" & TypeName(w + 1)",
     "40000|Long|2147483648|Double"},
    {"VariantMeetsTypedWidens", "Dim i As Integer, v\ni = 32767\nv = 1\nDebug.Print i + v & \"|\" & TypeName(i + v)",
     "32768|Long"},
    {"ForCounterOverflows", "Dim i As Integer\nFor i = 32760 To 32767\nNext", "", kOverflow},

    // Byte
    {"ByteIsItsOwnType",
     "Dim b As Byte\nb = 255\nDebug.Print b & \"|\" & TypeName(b) & \"|\" & VarType(b) & \"|\" & Len(b) & \"|\" & (Not b) & \"|\" & CByte(254.5)",
     "255|Byte|17|1|0|254"},
    {"ByteFunctionsKeepByte", "Debug.Print TypeName(Abs(CByte(3))) & TypeName(Int(CByte(3))) & TypeName(Round(CByte(3)))", "ByteByteByte"},
    {"ByteTooLarge", "Dim b As Byte\nb = 256", "", kOverflow},
    {"ByteNegative", "Dim b As Byte\nb = -1", "", kOverflow},
    {"ByteSum", "Dim b As Byte, c As Byte\nb = 200\nc = 100\nx = b + c", "", kOverflow},
    {"ByteDifference", "Dim b As Byte, c As Byte\nb = 1\nc = 2\nx = b - c", "", kOverflow},
    {"ByteArithmetic", "Dim b As Byte, c As Byte\nb = 200\nc = 55\nDebug.Print b + c & \"|\" & TypeName(b + c) & \"|\" & TypeName(b + 1)",
     "255|Byte|Integer"},

    // Format rounds halves away from zero, Round and CInt to even
    {"FormatRoundsHalvesAway",
     R"(Debug.Print Format(2.5, "0") & "|" & Format(0.125, "0.00") & "|" & Format(1234.5, "#,##0") & "|" & Format(-2.5, "0") & "|" & Format(2.675, "0.00") & "|" & Format(0.005, "0.00") & "|" & Format(9.995, "0.00"))",
     "3|0.13|1,235|-3|2.68|0.01|10.00"},
    {"RoundAndCIntToEven", R"(Debug.Print Round(2.5) & "|" & CInt(2.5) & "|" & Round(0.125, 2) & "|" & CLng(3.5))", "2|2|0.12|4"},

    // comparisons by VBA's table
    {"TextAgainstNumberLiteral", R"(Debug.Print "abc" < 1)", "", kMismatch},
    {"TypedNumberAgainstVariantText", "Dim i As Integer, v\nv = \"abc\"\nDebug.Print i = v", "", kMismatch},
    {"NumericTextAgainstNumber", "Dim i As Integer, v\ni = 10\nv = \"9\"\nDebug.Print (i > v) & \"|\" & (\"10\" = 10)", "True|True"},
    {"VariantNumberBeforeVariantText",
     "Dim v, w, n\nv = 10\nw = \"9\"\nn = \"abc\"\nDebug.Print (v < w) & \"|\" & (w > v) & \"|\" & (v < n) & \"|\" & (n = v)",
     "True|True|True|False"},
    {"TypedTextAgainstVariantNumber", "Dim s As String, v\ns = \"9\"\nv = 10\nDebug.Print (s < v) & \"|\" & (s > v)", "False|True"},
    {"SelectCaseComparesAlike", "Dim v\nv = 5\nSelect Case v\nCase \"x\": Debug.Print \"text\"\nCase 5: Debug.Print \"five\"\nEnd Select",
     "five"},

    // bounds
    {"UBoundOfUnsizedArray", "Dim d() As Long\nDebug.Print UBound(d)", "", kSubscript},
    {"LBoundOfUnsizedArray", "Dim d()\nx = LBound(d)", "", kSubscript},
    {"UBoundAfterErase", "Dim d() As Long\nReDim d(3)\nErase d\nx = UBound(d)", "", kSubscript},
    {"EmptyArraysKeepMinusOne",
     "Dim v, s\nv = VLD.MakeArray(0)\ns = Split(\"\")\nDebug.Print UBound(v) & \"|\" & LBound(v) & \"|\" & UBound(s) & \"|\" & UBound(Array())",
     "-1|0|-1|-1"},
    {"BoundsPerDimension",
     "Dim a(1 To 3, 0 To 4, 2) As Long\nDebug.Print LBound(a, 1) & UBound(a, 1) & LBound(a, 2) & UBound(a, 2) & LBound(a, 3) & UBound(a, 3) & UBound(a)",
     "1304023"},
    {"BoundOfMissingDimension", "Dim a(2, 2)\nx = UBound(a, 3)", "", kSubscript},

    // Len of typed numbers; logic on large Doubles
    {"LenOfTypedNumbers",
     "Dim i As Integer, l As Long, d As Double, s As Single, b As Boolean, v, a(2) As Double\nv = 12345\n"
     "Debug.Print Len(i) & Len(l) & Len(d) & Len(s) & Len(b) & Len(v) & Len(a(1)) & Len(\"abc\")",
     "24842583"},
    {"AndOnLargeDouble", "x = 3E+09 And 1", "", kOverflow},
    {"OrOnLargeDouble", "Dim d As Double\nd = -3E+09\nx = 1 Or d", "", kOverflow},
    {"XorOnLargeDouble", "x = 2147483648# Xor 0", "", kOverflow},
    {"NotOnLargeDouble", "x = Not 3E+09", "", kOverflow},
    {"LogicWithinLong", R"(Debug.Print (2147483647# And 1) & "|" & (6.6 Or 1) & "|" & TypeName(1.5 And 1))", "1|7|Long"},

    // built-ins
    {"IsFunctions",
     R"(Debug.Print IsNumeric("12.5") & IsNumeric(" 1e3 ") & IsNumeric("abc") & IsNumeric("") & IsNumeric(Empty) & IsNumeric(True) & "|" & IsArray(Array()) & IsArray("a") & "|" & IsEmpty(x) & IsEmpty(0))",
     "TrueTrueFalseFalseTrueTrue|TrueFalse|TrueFalse"},
    {"TypeNameAndVarType",
     R"(Dim a(1) As Long
Debug.Print TypeName(1) & " " & TypeName(40000) & " " & TypeName(1.5) & " " & TypeName("a") & " " & TypeName(Empty) & " " & TypeName(True) & " " & TypeName(Array(1)) & " " & TypeName(a) & " " & TypeName(Nothing) & " " & TypeName(VLD)
Debug.Print VarType(1) & " " & VarType(40000) & " " & VarType(1.5) & " " & VarType("a") & " " & VarType(Empty) & " " & VarType(True) & " " & VarType(Array()) & " " & VarType(a))",
     "Integer Long Double String Empty Boolean Variant() Long() Nothing Object\n2 3 5 8 0 11 8204 8195"},
    {"HexAndOct",
     R"(Debug.Print Hex(255) & " " & Hex(-1) & " " & Hex(-1&) & " " & Hex(65535) & " " & Hex(2.5) & " " & Hex$(0) & " " & Oct(8) & " " & Oct(-1) & " " & Hex(CByte(200)))",
     "FF FFFF FFFFFFFF FFFF 2 0 10 177777 C8"},
    {"SplitAndJoin",
     R"(Dim p, q
p = Split("a,b,,c", ",")
q = Split("aXbxc", "x", -1, 1)
Debug.Print UBound(p) & "|" & Join(p, "-") & "|" & TypeName(p) & "|" & Join(Split("a b c")) & "|" & Join(Split("a,b,c", ",", 2), ";") & "|" & UBound(q) & "|" & Join(Array(1, "x", True), "+") & "|" & UBound(Split("abc", "")))",
     "3|a-b--c|String()|a b c|a;b,c|2|1+x+True|0"},
    {"ArrayFunction", "Dim a\na = Array(1, \"two\", 3.5)\na(0) = a(0) + 1\nDebug.Print UBound(a) & \"|\" & a(0) & a(1) & a(2) & \"|\" & LBound(a)",
     "2|2two3.5|0"},
    {"ArrayFunctionFollowsOptionBase", "Dim a\na = Array(7, 8)\nDebug.Print LBound(a) & UBound(a) & a(1)", "127", 0,
     "Option Base 1"},
    {"IIfChooseSwitch",
     R"(Debug.Print IIf(1 > 2, "yes", "no") & "|" & Choose(2, "a", "b", "c") & "|" & IsEmpty(Choose(4, "a", "b")) & "|" & Switch(1 > 2, "a", 2 > 1, "b") & "|" & IsEmpty(Switch(False, 1)))",
     "no|b|True|b|True"},
    {"TrimsAndFills",
     R"(Debug.Print "[" & LTrim("  a  ") & "][" & RTrim("  a  ") & "][" & Space(3) & "][" & String(3, "xy") & "][" & String$(2, 65) & "]")",
     "[a  ][  a][   ][xxx][AA]"},
    {"InStrRevStrCompStrReverse",
     R"(Debug.Print InStrRev("abcabc", "bc") & InStrRev("abcabc", "bc", 4) & InStrRev("abc", "z") & InStrRev("abc", "", 2) & InStrRev("aXa", "x", -1, 1) & "|" & StrComp("a", "B") & StrComp("a", "B", 1) & StrComp("x", "x") & "|" & StrReverse("abc"))",
     "52022|1-10|cba"},
    {"ReplaceWithCompare", R"(Debug.Print Replace("aXa", "x", "-") & "|" & Replace("aXa", "x", "-", 1, -1, 1))", "aXa|a-a"},
    {"SpaceNegative", "x = Space(-1)", "", kInvalidCall},
    {"StringWithoutCharacter", "x = String(2, \"\")", "", kInvalidCall},
    {"SplitBadLimit", "x = Split(\"a\", \",\", -2)", "", kInvalidCall},
    {"InStrRevStartZero", "x = InStrRev(\"a\", \"a\", 0)", "", kInvalidCall},
    {"JoinOfText", "x = Join(\"a\")", "", kMismatch},
    {"SwitchUnpaired", "x = Switch(True, 1, False)", "", kInvalidCall},

    // For Each and arrays of up to three dimensions
    {"ForEachOverArray", "Dim x, s\nFor Each x In Array(1, 2, 3)\ns = s + x\nIf s > 2 Then Exit For\nNext x\nDebug.Print s", " 3 "},
    {"ForEachColumnOrder",
     "Dim a(1, 1), x, s\na(0, 0) = 1: a(1, 0) = 2: a(0, 1) = 3: a(1, 1) = 4\nFor Each x In a\ns = s & x\nNext\nDebug.Print s", "1234"},
    {"ForEachUnsized", "Dim d(), x\nFor Each x In d\nNext", "", 92},
    {"ForEachOverNonArray", "Dim x\nFor Each x In 5\nNext", "", kMismatch},
    {"TwoDimensions",
     "Dim i, j\nReDim m(1 To 2, 1 To 3) As Long\nFor i = 1 To 2\nFor j = 1 To 3\nm(i, j) = i * 10 + j\nNext\nNext\n"
     "ReDim Preserve m(1 To 2, 1 To 4)\nDebug.Print m(2, 3) & \"|\" & m(1, 1) & \"|\" & m(2, 4) & \"|\" & UBound(m, 2)",
     "23|11|0|4"},
    {"ThreeDimensions", "Dim c(1, 2, 3) As Integer\nc(1, 2, 3) = 7\nc(0, 0, 0) = c(1, 2, 3) * 2\nDebug.Print c(1, 2, 3) & c(0, 0, 0) & c(1, 1, 1)",
     "7140"},
    {"PreserveKeepsOtherDimensions", "ReDim m(2, 2)\nReDim Preserve m(3, 2)", "", kSubscript},
    {"PreserveKeepsDimensionCount", "ReDim m(2, 2)\nReDim Preserve m(2)", "", kSubscript},
    {"WrongSubscriptCount", "ReDim m(2, 2)\nx = m(1)", "", kSubscript},
    {"SubscriptBeyondSecondDimension", "Dim m(2, 2)\nm(1, 3) = 1", "", kSubscript},
    {"ArraysOfDimensionsCopy", "Dim a(), b()\nReDim a(1, 1)\na(1, 1) = 5\nb = a\nb(1, 1) = 6\nDebug.Print a(1, 1) & b(1, 1) & UBound(b, 2)",
     "561"},

    // Option Compare Text
    {"OptionCompareText",
     R"(Debug.Print ("abc" = "ABC") & "|" & ("a" < "B") & "|" & InStr("xAbc", "ab") & "|" & StrComp("a", "A") & "|" & InStr(1, "xAbc", "ab", 0)
Select Case "ABC"
Case "abc": Debug.Print "hit"
End Select)",
     "True|True|2|0|0\nhit", 0, "Option Compare Text"},
    {"OptionCompareBinary", R"(Debug.Print ("abc" = "ABC") & "|" & ("a" < "B") & "|" & InStr("xAbc", "ab") & "|" & InStr(1, "xAbc", "ab", 1))",
     "False|False|0|2"},

    // Like: ? * # and lists of characters, without case under Option Compare Text
    {"LikePatterns",
     R"(Debug.Print ("aBBBa" Like "a*a") & ("F" Like "[A-Z]") & ("F" Like "[!A-Z]") & ("a2a" Like "a#a") & ("aM5b" Like "a[L-P]#[!c-e]") & ("BAT123khg" Like "B?T*") & ("CAT123khg" Like "B?T*")
Debug.Print ("ab" Like "a") & ("" Like "*") & ("a*b" Like "a[*]b") & ("a-b" Like "a[a-]b") & ("abc" Like "ABC") & (12 Like "1#") & ("aaaaaaaaaaaaaaaaaaaaaaaab" Like "*a*a*a*a*a*a*c") & ("x?" Like "x[?]") & TypeName("a" Like "a"))",
     "TrueTrueFalseTrueTrueTrueFalse\nFalseTrueTrueTrueFalseTrueFalseTrueBoolean"},
    {"LikeWithoutCase", "Debug.Print (\"abc\" Like \"ABC\") & (\"\xC9\" Like \"\xE9\") & (\"Q\" Like \"[a-z]\") & (\"q\" Like \"[!A-Z]\")",
     "TrueTrueTrueFalse", 0, "Option Compare Text"},
    // a range of a list holds what the comparison of texts puts between its ends, for every character
    {"LikeRangesCompareAsTextDoes",
     "Dim i, c, r, bad\nbad = 0\nFor i = 1 To 255\nc = Chr(i)\n"
     "For Each r In Array(\"a-f\", \"a-b\", \"A-Z\", \"e-e\", \"0-9\", \"\xE9-f\", \"\xC0-\xFF\", \" -~\")\n"
     "If (c Like \"[\" & r & \"]\") <> (c >= Left(r, 1) And c <= Right(r, 1)) Then bad = bad + 1\nNext\nNext\n"
     "Debug.Print bad & \"|\" & (\"\xE9\" Like \"[a-f]\") & (\"\xE0\" Like \"[a-b]\") & (\"\xE9\" < \"f\") & (\"\xC9\" Like \"[!a-d]\")",
     "0|TrueTrueTrueTrue", 0, "Option Compare Text"},
    {"LikeRangesInBinaryAreCodes", "Debug.Print (\"\xE9\" Like \"[a-f]\") & (\"\xE9\" Like \"[\xE0-\xEB]\")", "FalseTrue"},
    {"LikeUnclosedList", "x = \"a\" Like \"[a\"", "", kBadPattern},
    {"LikeDescendingRange", "x = \"a\" Like \"[z-a]\"", "", kBadPattern},
    {"LikeOfArray", "x = Array(1) Like \"a\"", "", kMismatch},

    // the Mid statement, LSet and RSet write into a text variable, which keeps its length
    {"MidStatement",
     "Dim r As String, v, a(1) As String\nr = \"abcdef\"\nMid(r, 2, 3) = \"XYZW\"\nDebug.Print r\nMid(r, 5) = \"12345\"\nDebug.Print r\n"
     "Mid$(r, 1, 0) = \"Q\"\nMid(r, 6, 9) = \"\"\nDebug.Print r\nv = 123\nMid(v, 2) = \"9\"\na(1) = \"abc\"\nMid(a(1), 3, 1) = \"!\"\n"
     "Debug.Print v & TypeName(v) & \"|\" & a(1)",
     "aXYZef\naXYZ12\naXYZ12\n193String|ab!"},
    {"MidStatementBeyondTheText", "Dim r\nr = \"abc\"\nMid(r, 4) = \"x\"", "", kInvalidCall},
    {"MidStatementAtZero", "Dim r\nr = \"abc\"\nMid(r, 0, 1) = \"x\"", "", kInvalidCall},
    {"MidStatementNegativeLength", "Dim r\nr = \"abc\"\nMid(r, 1, -1) = \"x\"", "", kInvalidCall},
    {"LSetAndRSet",
     "Dim s As String, t\ns = \"abcde\"\nLSet s = \"xy\"\nDebug.Print \"[\" & s & \"]\"\nRSet s = \"xy\"\nDebug.Print \"[\" & s & \"]\"\n"
     "LSet s = \"1234567\"\nt = s\nRSet s = \"1234567\"\nDebug.Print t & \"|\" & s\nt = 12.5\nRSet t = 7\nDebug.Print \"[\" & t & \"]\"",
     "[xy   ]\n[   xy]\n12345|12345\n[   7]"},

    // the element of what a call gives
    {"IndexOfACallsResult",
     "Dim v\nv = Array(Array(1, 2), 3)\nDebug.Print Split(\"a,b,c\", \",\")(1) & \"|\" & Array(Array(1, 2), 3)(0)(1) & \"|\" & v(0)(1) & \"|\" & Pair()(1) & \"|\" & UCase(Split(\"x y\")(1))",
     "b|2|2|8|Y", 0, "Function Pair()\nPair = Array(7, 8)\nEnd Function"},
    {"IndexOfACallsResultOutOfRange", "x = Split(\"a\", \",\")(1)", "", kSubscript},
    {"IndexOfATextResult", "x = Left(\"ab\", 1)(0)", "", kMismatch},

    // an error in a condition under On Error Resume Next skips the whole statement
    {"ConditionErrorSkipsTheBlock", "On Error Resume Next\nIf 1 / 0 > 0 Then\nDebug.Print \"in\"\nEnd If\nDebug.Print \"after \" & Err.Number",
     "after 11"},
};

// Adds nothing to the base class; it exists so that the table can be bound to a suite of its own,
// with one separately reported test for each row.
class Vba : public testing::TestWithParam<VbaCase> {};

TEST_P(Vba, GivesVbaAnswers) {
  const VbaCase& c = GetParam();
  // A new host for each row, so module variables, printed text and errors of one script cannot
  // reach another.
  Host host;
  std::string code = std::string(c.head) + "\nSub Main()\n" + c.body + "\nEnd Sub\n";
  Outcome o = host.run(code);
  // Applies to rows that expect an error as well: theirs has to come from running the script, not
  // from parsing it. A module that was refused has no run to judge, so the test ends here.
  ASSERT_TRUE(o.parsed) << o.line << ":" << o.column << " " << o.description;
  if (c.error) {
    EXPECT_FALSE(o.ok) << o.out;
    EXPECT_EQ(o.number, c.error) << o.description;
    // Number and text are checked separately, so an engine that raises the right number with the
    // wrong words still fails.
    EXPECT_EQ(o.description, errorTextOf(c.error));
  } else {
    EXPECT_TRUE(o.ok) << o.line << ":" << o.column << " #" << o.number << " " << o.description;
    // Debug.Print ends its line, hence the added line end. A number printed on its own carries a
    // blank on either side: ForEachOverArray adds 1 and 2 to an empty variable, leaves the loop
    // once the sum is above 2 and expects " 3 ".
    EXPECT_EQ(o.out, std::string(c.out) + "\n");
  }
}

// The lambda names each test after its row instead of its position, giving names such as
// Scripts/Vba.GivesVbaAnswers/ByteSum. Rows can then be moved or inserted without renaming others,
// and one can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Scripts, Vba, testing::ValuesIn(kVbaCases),
                         [](const testing::TestParamInfo<VbaCase>& i) { return std::string(i.param.name); });

// Errors on the way in: typed constants overflow, For Each over an array wants a Variant.
TEST(VbaParse, RefusesWhatVbaRefuses) {
  // Whole modules this time, since several of the refused constructs stand outside any procedure.
  // The first row shows that constants are worked out while parsing: 32767 + 1 overflows as an
  // Integer although nothing is run.
  const struct {
    const char* code;
    // The complete text and not a part of it, because the message is what names the unsupported
    // feature to the script's writer.
    const char* description;
  } cases[] = {
      {"Const C = 32767 + 1\nSub Main()\nEnd Sub\n", "Overflow"},
      {"Sub Main()\n  Dim i As Long\n  For Each i In Array(1)\n  Next\nEnd Sub\n", "For Each control variable on arrays must be Variant"},
      {"Sub Main()\n  Dim a(2, 2)\n  a(1) = 0\nEnd Sub\n", "Wrong number of dimensions"},
      // what the dialect leaves out or cannot write to is named
      {"Sub Main()\n  Date = 45000\nEnd Sub\n", "'Date =' is not available in macro scripts"},
      {"Sub Main()\n  Time = 0.5\nEnd Sub\n", "'Time =' is not available in macro scripts"},
      {"Sub Main()\n  Split(\"a,b\", \",\")(0) = \"x\"\nEnd Sub\n", "An element of a call's result cannot be assigned to"},
      {"Sub Main()\n  Mid(\"abc\", 1) = \"x\"\nEnd Sub\n", "The Mid statement needs a variable to write into"},
      {"Sub Main()\n  LSet VLD.Name = \"x\"\nEnd Sub\n", "The LSet statement needs a variable to write into"},
      {"Sub Main()\n  Dim a()\n  RSet a = \"x\"\nEnd Sub\n", "The RSet statement needs a variable to write into"},
      {"Private Type Pair\n  a As Long\nEnd Type\n", "User-defined types (Type) are not supported"},
      {"Enum Colour\n  Red\nEnd Enum\n", "Enum is not supported"},
      {"Property Get Level()\nEnd Property\n", "Property procedures are not supported"},
      {"Sub Main()\n  GoSub Here\nHere:\nEnd Sub\n", "GoSub is not supported"},
      {"#If Win64 Then\n#End If\n", "Conditional compilation (#If) is not supported"},
      {"Sub Main()\n#If Win64 Then\n#End If\nEnd Sub\n", "Conditional compilation (#If) is not supported"},
  };
  for (const auto& c : cases) {
    // A new engine for each row, so the name "*p" is free and the error read below can only come
    // from this row's text.
    Engine engine;
    SCOPED_TRACE(c.code);
    // Null is how addModule refuses a text. Nothing is invoked here, so an engine that noticed the
    // problem only at run time would fail this check.
    EXPECT_EQ(engine.addModule("*p", c.code), nullptr);
    // The description stays readable after the refusal. Number and line of the error are not
    // looked at in this test.
    EXPECT_EQ(engine.errorDescription(), c.description);
  }
}

}  // namespace
}  // namespace vld::script::test

// The dialect: each case runs a Sub Main body and compares what it printed.
#include <gtest/gtest.h>

#include "harness.h"

namespace vld::script::test {
namespace {

// The body goes between Sub Main() and End Sub, so it may close Main itself and open a second
// procedure, whose End Sub the harness then supplies. ErrorInCalleeCaughtByCaller defines Inner
// this way.
struct Case {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters and
  // digits.
  const char* name;
  const char* body;
  // Leaves out the last line break, which the test adds. A number printed by itself has a blank on
  // either side, as in " 7 "; joined to a text with & it has none. A comma in Debug.Print moves to
  // the next zone of 14 columns, hence the nine blanks after "a 1 b".
  const char* out;
};

// Some results that look odd: -2 ^ 2 is -4 because the power binds tighter than the minus, and 2 ^
// 3 ^ 2 is 8 ^ 2 = 64. Halves round to the even number, so CInt(2.5) is 2 and CInt(3.5) is 4.
// &HFFFF is a 16-bit Integer and gives -1, while &HFFFF& is the Long 65535. In
// HandlerResumesTheFailingStatement k is 0 at first; the handler sets it to 5 and Resume repeats
// the same assignment, so r gets 2 in each of the two passes and n is not counted up twice.
const Case kCases[] = {
    {"Arithmetic", R"(Debug.Print 7 \ 2 & "|" & 7 Mod 3 & "|" & 2 ^ 10 & "|" & -2 ^ 2 & "|" & 7 / 2 & "|" & 1 + 2 * 3)",
     "3|1|1024|-4|3.5|7"},
    {"PowerIsLeftAssociative", R"(Debug.Print 2 ^ 3 ^ 2 & "|" & 2 ^ -1)", "64|0.5"},
    {"LogicAndComparison",
     R"(Debug.Print (1 < 2) & "|" & (Not 1 = 2) & "|" & (3 And 5) & "|" & (3 Or 5) & "|" & (True Xor True) & "|" & Not 0)",
     "True|True|1|7|False|-1"},
    {"VariantArithmeticWidens", "Dim v, w\nv = 32767\nv = v + 1\nw = 2147483647\nDebug.Print v & \"|\" & (w + 1)",
     "32768|2147483648"},
    {"BankersRounding",
     R"(Debug.Print CInt(2.5) & "|" & CInt(3.5) & "|" & CLng(-2.5) & "|" & Round(2.5) & "|" & Round(1.2345, 3) & "|" & Int(-2.5) & "|" & Fix(-2.5))",
     "2|4|-2|2|1.234|-3|-2"},
    {"TextFunctions",
     R"(Debug.Print Left("abcdef", 2) & "|" & Right("abcdef", 2) & "|" & Mid("abcdef", 3) & "|" & Mid("abcdef", 2, 3) & "|" & Trim("  x  ") & "|" & Replace("a-b-c", "-", "+") & "|" & Chr(65) & Asc("a") & "|" & LCase("AbC") & UCase$("d") & "|" & Len("hello"))",
     "ab|ef|cdef|bcd|x|a+b+c|A97|abcD|5"},
    {"InStr", R"(Debug.Print InStr("hello", "l") & "|" & InStr(4, "hello", "l") & "|" & InStr("hello", "z") & "|" & InStr("abc", ""))",
     "3|4|0|1"},
    {"TextAndNumbers",
     R"(Debug.Print Val(" 12.5abc") & "|" & Str(5) & "|" & CStr(0.1) & "|" & CStr(1E+20) & "|" & CDbl("1.5") & "|" & Val("&H10") & "|" & ("10" = 10) & "|" & ("abc" < "abd"))",
     "12.5| 5|0.1|1E+20|1.5|16|True|True"},
    {"Math", R"(Debug.Print Sqr(16) & "|" & Abs(-3) & "|" & Sgn(-0.5) & "|" & Exp(0) & "|" & Log(1) & "|" & Atn(1) * 4 & "|" & Round(Sin(0) + Cos(0) + Tan(0), 6))",
     "4|3|-1|1|0|3.14159265358979|1"},
    {"Literals", R"(Debug.Print &HFF & "|" & &HFFFF & "|" & &HFFFF& & "|" & 1.5E3 & "|" & 2.5E-3 & "|" & "a""b" & "|" & &O17)",
     "255|-1|65535|1500|0.0025|a\"b|15"},
    {"SinglePrecision", "Dim f As Single\nf = 0.1\nDebug.Print f & \"|\" & (CDbl(f) = 0.1) & \"|\" & CSng(1) / 3",
     "0.1|False|0.3333333"},
    {"BooleanConversions", R"(Debug.Print CBool("True") & "|" & CBool(0) & "|" & CBool(-2) & "|" & CStr(True) & "|" & (True + 0))",
     "True|False|True|True|-1"},
    {"ForStepNegative", "Dim i, s\nFor i = 10 To 1 Step -3: s = s & i & \",\": Next\nDebug.Print s", "10,7,4,1,"},
    {"ForFractionalStep", "Dim x, s\nFor x = 0 To 1 Step 0.25\ns = s & x & \",\"\nNext x\nDebug.Print s", "0,0.25,0.5,0.75,1,"},
    {"ForCounterAfterLoop", "Dim i As Integer\nFor i = 1 To 3\nNext\nDebug.Print i & \"|\" & VLD.Kind(i)", "4|ByRef Integer"},
    {"ForNeverRuns", "Dim i As Long, n As Long\nFor i = 5 To 1\nn = n + 1\nNext\nDebug.Print n & \"|\" & i", "0|5"},
    {"ExitFor", "Dim i As Long\nFor i = 1 To 100\nIf i = 7 Then Exit For\nNext\nDebug.Print i", " 7 "},
    {"DoLoops",
     "Dim n As Long, s As String\nDo While n < 3\nn = n + 1\nLoop\ns = n\nDo\nn = n + 1\nLoop Until n >= 10\ns = s & \",\" & n\nDo Until n = 0\nn = n - 2\nIf n < 5 Then Exit Do\nLoop\ns = s & \",\" & n\nDo\nn = n + 1\nLoop While n < 0\ns = s & \",\" & n\nWhile n < 20\nn = n * 2\nWend\nDebug.Print s & \",\" & n",
     "3,10,4,5,20"},
    {"ExitDoLeavesTheDoAroundAWhile", "Dim n As Long, m As Long\nDo\nn = n + 1\nWhile True\nm = m + 1\nIf m = 3 Then Exit Do\nWend\nLoop\nDebug.Print n & \"|\" & m", "1|3"},
    {"BranchStatementsOnTheirHeadLine", "Dim x, s\nFor x = 1 To 3\nIf x = 1 Then\ns = s & \"a\"\nElseIf x = 2 Then s = s & \"b\"\nElse s = s & \"c\": s = s & \"d\"\nEnd If\nNext\nDebug.Print s", "abcd"},
    {"IfBlocks",
     "Dim i As Long, s As String\nFor i = 1 To 4\nIf i = 1 Then\ns = s & \"one\"\nElseIf i = 2 Then\ns = s & \"two\"\nElseIf i = 3 Then\ns = s & \"three\"\nElse\ns = s & \"many\"\nEnd If\nNext\nIf s <> \"\" Then s = s & \"!\" Else s = \"?\"\nIf False Then s = \"x\": s = \"y\"\nDebug.Print s",
     "onetwothreemany!"},
    {"SelectCase",
     "Dim k, s As String\nFor k = 1 To 6\nSelect Case k\nCase 1, 2\ns = s & \"a\"\nCase 3 To 4\ns = s & \"b\"\nCase Is >= 6\ns = s & \"c\"\nCase Else\ns = s & \"d\"\nEnd Select\nNext\nSelect Case \"x\"\nCase \"y\": s = s & \"no\"\nCase \"x\": s = s & \"yes\"\nEnd Select\nDebug.Print s",
     "aabbdcyes"},
    {"ConstAndFolding", "Const A = 2, B = A * 10\nConst C As Single = 1.5\nDim x(B - 1) As Long\nDebug.Print A & \"|\" & B & \"|\" & C & \"|\" & UBound(x)",
     "2|20|1.5|19"},
    {"FixedArrayBounds", "Dim a(1 To 3) As Double, i As Long\nFor i = 1 To 3: a(i) = i / 2: Next\nDebug.Print LBound(a) & \"|\" & UBound(a) & \"|\" & a(3)",
     "1|3|1.5"},
    {"DynamicArrays",
     "Dim d() As Long, i As Long\nReDim d(2)\nFor i = 0 To 2: d(i) = i + 10: Next\nReDim Preserve d(4)\nd(4) = 99\nDebug.Print UBound(d) & \"|\" & d(1) & \"|\" & d(3) & \"|\" & d(4)\nReDim d(1)\nDebug.Print d(0) & \"|\" & UBound(d)\nErase d\nReDim Preserve d(0)\nDebug.Print UBound(d) & \"|\" & d(0)",
     "4|11|0|99\n0|1\n0|0"},
    {"ArraysAssignByValue", "Dim a() As Long, b() As Long\nReDim a(1)\na(0) = 5\nb = a\nb(0) = 9\nDebug.Print a(0) & \"|\" & b(0)",
     "5|9"},
    {"VariantHoldsArray", "Dim v\nReDim v(2)\nv(0) = \"s\": v(1) = 1.5: v(2) = True\nDebug.Print v(0) & v(1) & v(2) & \"|\" & IsEmpty(v) & IsEmpty(Empty)",
     "s1.5True|FalseTrue"},
    {"TypedStoresConvert", "Dim i As Integer, l As Long, s As String, b As Boolean\ni = 2.5\nl = \"41\" + 1\ns = 12\nb = 5\nDebug.Print i & \"|\" & l & \"|\" & s & \"|\" & b",
     "2|42|12|True"},
    {"StringConcatWithPlus", "Dim s As String\ns = \"a\" + \"b\"\nDebug.Print s & 1 + 1", "ab2"},
    {"PrintSeparators", "Debug.Print \"a\"; 1; \"b\", \"c\"", "a 1 b         c"},
    {"LineContinuationAndComments",
     "Dim s As String ' trailing comment\nRem a remark\ns = \"a\" & _\n    \"b\" & _\n    \"c\": Rem after a colon\nDebug.Print s",
     "abc"},
    {"GoToForwardAndBack",
     "Dim n As Long\nagain:\nn = n + 1\nIf n < 3 Then GoTo again\nGoTo done\nn = 100\ndone:\nDebug.Print n", " 3 "},
    {"CaseInsensitiveNames", "DIM Foo AS LONG\nfoo = 4\nDEBUG.PRINT fOO * 2", " 8 "},
    {"ErrResumeNext",
     "On Error Resume Next\nDim x\nx = 1 / 0\nDebug.Print Err.Number & \"|\" & Err.Description\nErr.Clear\nDebug.Print Err.Number\nx = CInt(\"abc\")\nDebug.Print Err.Number & \"|\" & Err\nOn Error GoTo 0\nDebug.Print Err.Number",
     "11|Division by zero\n 0 \n13|13\n 0 "},
    {"ErrRaiseCustom", "On Error Resume Next\nErr.Raise 1001, \"Mine\", \"custom text\"\nDebug.Print Err.Number & \"|\" & Err.Source & \"|\" & Err.Description",
     "1001|Mine|custom text"},
    {"OnErrorGotoResumeNext",
     "Dim s As String\nOn Error GoTo fix\ns = \"a\"\ns = s & (1 / 0)\ns = s & \"b\"\nDebug.Print s\nExit Sub\nfix:\ns = s & \"[\" & Err.Number & \"]\"\nResume Next",
     "a[11]b"},
    {"OnErrorGotoResumeLabel",
     "Dim tries As Long\nOn Error GoTo fix\nretry:\ntries = tries + 1\nIf tries < 3 Then Err.Raise 5\nDebug.Print tries\nExit Sub\nfix:\nResume retry",
     " 3 "},
    {"ErrorInCalleeCaughtByCaller",
     "On Error GoTo h\nInner\nDebug.Print \"not reached\"\nExit Sub\nh:\nDebug.Print \"caught \" & Err.Number\nEnd Sub\nSub Inner()\nDim a(1)\na(5) = 1",
     "caught 9"},
    {"ArgumentParentheses", "Show (1 + 2) * 2, (3)\nShow(4), 5\nCall Show(6, 7)\nEnd Sub\nSub Show(a, b)\nDebug.Print a & \"|\" & b",
     "6|3\n4|5\n6|7"},
    {"DoEvents", "Dim r\nDoEvents\nr = DoEvents()\nDebug.Print \"r=\" & r", "r=0"},
    {"NamesOfOutsideStatementsWhenDeclared", "Dim name As String, line\nname = \"n\": line = 2\nReset name & line\nEnd Sub\nSub Reset(t)\nDebug.Print t",
     "n2"},
    {"LongLongArithmetic", "Dim x As LongLong, y As Long\nx = 2147483647\nx = x * 4 + 1\ny = x \\ 8\nDebug.Print x & \"|\" & y & \"|\" & (x Mod 10)",
     "8589934589|1073741823|9"},
    {"Format",
     "Debug.Print Format(3.14159, \"0.00\") & \"|\" & Format(1234567.891, \"#,##0.0\") & \"|\" & Format(0.5, \"#.##\") & \"|\" & Format(7, \"000\") & \"|\" & Format(0.256, \"0.0%\") & \"|\" & Format(-12345.678, \"Standard\") & \"|\" & Format(1234.5, \"0.00E+00\") & \"|\" & Format(\"x\", \"0\") & \"|\" & Format(2.5)",
     "3.14|1,234,567.9|.5|007|25.6%|-12,345.68|1.23E+03|x|2.5"},
    {"ReDimDeclares", "ReDim w(1 To 3) As Single\nw(3) = 1.5\nReDim Preserve w(1 To 4)\nDebug.Print LBound(w) & \"|\" & UBound(w) & \"|\" & w(3)",
     "1|4|1.5"},
    {"HandlerResumesInsideLoop",
     "Dim i As Long, s As String\nOn Error GoTo h\nFor i = 1 To 3\n  If i > 0 Then\n    s = s & (6 \\ (i - 2)) & \",\"\n  End If\nNext\nDebug.Print s\nExit Sub\nh:\ns = s & \"e\" & Err.Number & \",\"\nResume Next",
     "-6,e11,6,"},
    {"HandlerResumesTheFailingStatement",
     "Dim k As Long, r As Long, n As Long\nOn Error GoTo h\nDo While n < 2\n  n = n + 1\n  r = r + 10 \\ k\nLoop\nDebug.Print r & \"|\" & k\nExit Sub\nh:\nk = 5\nResume",
     "4|5"},
    {"HandlerRunsToTheEnd", "On Error GoTo h\nErr.Raise 5\nDebug.Print \"not here\"\nh:\nDebug.Print \"handled \" & Err.Number", "handled 5"},
    {"ArrayParameterKeepsTheCallersType", "Dim a() As Long\nResize a\nDebug.Print UBound(a) & \"|\" & a(1) & \"|\" & VLD.Kind(a)\nEnd Sub\nSub Resize(x())\nReDim x(2)\nx(1) = 2.6",
     "2|3|ByRef Long()"},
    {"ArrayParameterAssignedKeepsTheCallersType", "Dim a() As Long\nFill a\nDebug.Print UBound(a) & \"|\" & a(2) & \"|\" & VLD.Kind(a)\nEnd Sub\nSub Fill(x())\nx = VLD.MakeArray(4)",
     "3|1|ByRef Long()"},
    {"ResumeInsideLoopBody",
     "Dim i As Long, s As String\nOn Error Resume Next\nFor i = 1 To 3\ns = s & (6 \\ (i - 2)) & \",\"\nNext\nDebug.Print s",
     "-6,6,"},
};

// GoogleTest finds this overload by the argument's type when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of three pointers.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Language : public ::testing::TestWithParam<Case> {};

TEST_P(Language, PrintsExpected) {
  Host host;
  const Case& c = GetParam();
  Outcome o = host.main(c.body);
  // Kept apart from the check of ok, so that a body the parser refuses is told from one that fails
  // while running. Both are ASSERTs, because comparing the output of a script that stopped halfway
  // would add nothing.
  ASSERT_TRUE(o.parsed) << o.line << ":" << o.column << " " << o.description;
  ASSERT_TRUE(o.ok) << o.line << ":" << o.column << " #" << o.number << " " << o.description;
  EXPECT_EQ(o.out, std::string(c.out) + "\n");
}

// The last argument names each instance after its case in place of a running index, so one case
// can be picked by name with a test filter.
INSTANTIATE_TEST_SUITE_P(Dialect, Language, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Procedures: arguments by value and by reference, optional arguments, recursion, statics.
TEST(Procedures, CallsAndArguments) {
  Host host;
  // Goes through run and not main, because the text brings its own Sub Main, a module-level
  // variable and Option Explicit, which have to stand outside any procedure.
  Outcome o = host.run(R"(
Option Explicit
Private total As Double

Function Fact(ByVal n As Long) As Double
  If n <= 1 Then
    Fact = 1
    Exit Function
  End If
  Fact = n * Fact(n - 1)
End Function

Sub Twice(ByRef x As Long, ByVal y As Long)
  x = x * 2
  y = y * 2
End Sub

Sub Swap(a, b)
  Dim t
  t = a: a = b: b = t
End Sub

Function Greet(Optional ByVal who As String = "world", Optional n As Integer) As String
  Greet = "hello " & who & n
End Function

Function Counter() As Long
  Static calls As Long
  calls = calls + 1
  Counter = calls
End Function

Sub Grow(arr() As Long)
  ReDim Preserve arr(UBound(arr) + 1)
  arr(UBound(arr)) = 7
End Sub

Sub AddTo(ByVal v As Double)
  total = total + v
End Sub

Sub Main()
  Dim a As Long, b As Long, s1, s2, i As Long
  Dim arr() As Long
  a = 3: b = 4
  Twice a, b
  Debug.Print a & "|" & b
  Call Twice(a, (b))
  Debug.Print a & "|" & b
  s1 = "x": s2 = 1.5
  Swap s1, s2
  Debug.Print s1 & "|" & s2
  Debug.Print Fact(10) & "|" & Greet() & "|" & Greet("you", 2)
  For i = 1 To 3: Counter: Next
  Debug.Print Counter()
  ReDim arr(0)
  Grow arr
  Debug.Print UBound(arr) & "|" & arr(1)
  Dim el(2) As Long
  el(1) = 5
  Twice el(1), 0
  Debug.Print el(1)
  AddTo 1.5: AddTo 2
  Debug.Print total
End Sub
)");
  ASSERT_TRUE(o.parsed) << o.line << ":" << o.column << " " << o.description;
  ASSERT_TRUE(o.ok) << o.line << " " << o.description;
  // Twice doubles a from 3 to 6 and then 12, while b stays 4 because y is ByVal. Swap exchanges
  // its arguments, since parameters go by reference unless marked otherwise. The omitted Integer n
  // is 0, hence "world0". Counter keeps its Static variable between calls: three in the loop, and
  // the fourth prints 4. Grow enlarges the caller's own array to UBound 1. An element can also go
  // by reference, so el(1) turns from 5 into 10, and total gathers 1.5 + 2.
  EXPECT_EQ(o.out, "6|4\n12|4\n1.5|x\n3628800|hello world0|hello you2\n 4 \n1|7\n 10 \n 3.5 \n");
}

// Errors a run reports: number, description, line and position of the failing statement.
struct RunError {
  const char* body;
  int32_t number;
  int32_t line;
  int32_t column;
  const char* description;
};

const RunError kRunErrors[] = {
    {"Dim x\nx = 1 / 0", 11, 3, 1, "Division by zero"},
    {"  Dim a(2)\n  a(3) = 1", 9, 3, 3, "Subscript out of range"},
    {"Dim i As Integer\ni = 40000", 6, 3, 1, "Overflow"},
    {"Dim l As Long\n    l = \"abc\"", 13, 3, 5, "Type mismatch"},
    {"Err.Raise 1234, , \"custom\"", 1234, 2, 1, "custom"},
    {"Resume Next", 20, 2, 1, "Resume without error"},
    {"Dim x\nx = Sqr(-1)", 5, 3, 1, "Invalid procedure call or argument"},
    {"Dim s\ns = Left(\"abc\", -1)", 5, 3, 1, "Invalid procedure call or argument"},
    {"Dim o\nSet o = Nothing\no.Foo", 91, 4, 1, "Object variable or With block variable not set"},
    {"Dim a() As Single\nReDim a(100000000)", 7, 3, 1, "Out of memory"},
    {"Dim s\ns = \"x\"\nDo\ns = s & s\nLoop", 7, 5, 1, "Out of memory"},
    {"Dim i As Integer\nFor i = 32760 To 32767\nNext", 6, 3, 1, "Overflow"},
    {"Recurse\nEnd Sub\nSub Recurse()\nRecurse", 28, 5, 1, "Out of stack space"},
    {"On Error GoTo h\nDim x\nx = 1 / 0\nExit Sub\nh:\nx = Chr(300)", 5, 7, 1, "Invalid procedure call or argument"},
};

TEST(RunErrors, AllValuesTogetherAreBounded) {
  // Each single value stays within its own limit, so it must be the sum that fails. An array up to
  // 999999 has 1000000 items, below the 1048576 of kMaxArrayItems, and 23 doublings make a text of
  // 8 MiB, half of kMaxTextBytes. Some 32 such texts reach the 256 MiB of kMaxLiveBytes, long
  // before the loop's 1001 passes are over. In the last body each level of the recursion holds its
  // own array, so memory has to run out before the stack does.
  const char* const bodies[] = {
      "Dim v(1000), i, t\nFor i = 0 To 1000\nReDim t(999999)\nv(i) = t\nNext",
      "Dim v(1000), i, s\ns = \"x\"\nFor i = 1 To 23: s = s & s: Next\nFor i = 0 To 1000\nv(i) = UCase(s)\nNext",
      "Dim v(1000), i, s\ns = \"x\"\nFor i = 1 To 23: s = s & s: Next\nFor i = 0 To 1000\nv(i) = s & i\nNext",
      "Grow 0\nEnd Sub\nSub Grow(ByVal n)\nDim a(999999)\nGrow n + 1",
  };
  for (const char* body : bodies) {
    // Lives inside the loop, so its engine and the values it holds are gone before the next body
    // starts and before valueBytes is asked below. A Host outside the loop would let one body's
    // values count against the next.
    Host host;
    SCOPED_TRACE(body);
    Outcome o = host.main(body);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.number, 7);
    EXPECT_EQ(o.description, "Out of memory");
  }
  EXPECT_EQ(valueBytes(), 0) << "every value is given back";
  Engine engine;
  std::string many;
  // Twenty module-level arrays of a million items each. They are refused when the module is added,
  // so the bound holds for storage a module declares as well as for what a running script builds.
  for (int i = 0; i < 20; ++i) many += "Dim a" + std::to_string(i) + "(999999)\n";
  EXPECT_EQ(engine.addModule("*many", many), nullptr);
  EXPECT_EQ(engine.errorDescription(), "Out of memory");
}

TEST(RunErrors, CarryNumberLineAndPosition) {
  for (const RunError& c : kRunErrors) {
    Host host;
    Outcome o = host.main(c.body);
    SCOPED_TRACE(c.body);
    // A parse error fills the same line and column fields, so a refused module has to be ruled out
    // before they are compared.
    ASSERT_TRUE(o.parsed) << o.description;
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.number, c.number);
    EXPECT_EQ(o.line, c.line);
    EXPECT_EQ(o.column, c.column);
    EXPECT_EQ(o.description, c.description);
  }
}

// Parse errors: the module is refused with the place and reason.
struct ParseCase {
  // code is a whole module and not a body, so lines count from its own first line, and a row can
  // also test text that stands outside any procedure.
  const char* code;
  int32_t line;
  int32_t column;
  const char* description;
};

const ParseCase kParseErrors[] = {
    {"Sub Main()\n  If x Then\n  End Sub\n", 3, 3, "Expected: end if"},
    {"Sub Main()\n  x = \"abc\nEnd Sub\n", 2, 7, "Expected: closing quote"},
    {"Sub Main()\n  Dim a(1, 2, 3, 4)\nEnd Sub\n", 2, 18, "Arrays of more than three dimensions are not supported"},
    {"Option Explicit\nSub Main()\n  y = 1\nEnd Sub\n", 3, 3, "Variable not defined"},
    {"x = 1\n", 1, 1, "Invalid outside procedure"},
    {"Sub Main()\n  x = (1 +\nEnd Sub\n", 2, 11, "Expected: expression"},
    {"Sub Main()\n  For i = 1 To 3\n  Next j\nEnd Sub\n", 3, 8, "Invalid Next control variable reference"},
    {"Sub Main()\n  Call Missing(1)\nEnd Sub\n", 2, 8, "Sub or Function not defined"},
    {"Sub Main()\n  Exit For\nEnd Sub\n", 2, 3, "Exit For not within For...Next"},
    {"Sub Main()\n  GoTo nowhere\nEnd Sub\n", 2, 3, "Label not defined"},
    {"Const A = 1\nSub Main()\n  A = 2\nEnd Sub\n", 3, 3, "Assignment to constant not permitted"},
    {"Sub Main()\nEnd Sub\nSub main()\nEnd Sub\n", 3, 5, "Ambiguous name detected: main"},
    {"Sub Main()\n  x = 1 @ 2\nEnd Sub\n", 2, 9, "Invalid character '@'"},
    {"Sub Main()\n  Dim n As Long\n  Dim a(n)\nEnd Sub\n", 3, 9, "Constant expression required"},
    {"Sub Main()\n  Select Case 1\n  Case Else\n  Case 2\n  End Select\nEnd Sub\n", 4, 3,
     "Case Else must be the last Case"},
    // what would reach outside the system
    {"Sub Main()\n  Shell \"rm -rf /\"\nEnd Sub\n", 2, 3, "'Shell' is not available in macro scripts"},
    {"Sub Main()\n  Open \"f\" For Output As #1\nEnd Sub\n", 2, 3, "'Open' is not available in macro scripts"},
    {"Sub Main()\n  Print #1, \"x\"\nEnd Sub\n", 2, 3, "'Print' is not available in macro scripts"},
    {"Sub Main()\n  Kill \"x\"\nEnd Sub\n", 2, 3, "'Kill' is not available in macro scripts"},
    {"Declare Function F Lib \"k\" ()\n", 1, 1, "'Declare' is not available in macro scripts"},
    {"Private Declare Function F Lib \"k\" ()\n", 1, 9, "'Declare' is not available in macro scripts"},
    {"Sub Main()\n  Dim o\n  Set o = CreateObject(\"x\")\nEnd Sub\n", 3, 11, "'CreateObject' is not available in macro scripts"},
    {"Sub Main()\n  Set o = GetObject(, \"x\")\nEnd Sub\n", 2, 11, "'GetObject' is not available in macro scripts"},
    {"Sub Main()\n  x = Environ(\"HOME\")\nEnd Sub\n", 2, 7, "'Environ' is not available in macro scripts"},
};

TEST(ParseErrors, ReportLineColumnAndReason) {
  for (const ParseCase& c : kParseErrors) {
    // An engine without probe or print handler is enough, as nothing is run. A new one for each
    // row keeps an earlier row's error from passing for this one's.
    Engine engine;
    SCOPED_TRACE(c.code);
    EXPECT_EQ(engine.addModule("*p", c.code), nullptr);
    EXPECT_EQ(engine.errorLine(), c.line);
    EXPECT_EQ(engine.errorPosition(), c.column);
    EXPECT_EQ(engine.errorDescription(), c.description);
    // A refused module must not stay behind half built under its name, where a later lookup would
    // find it.
    EXPECT_EQ(engine.findModule("*p"), nullptr);
  }
}

}  // namespace
}  // namespace vld::script::test

namespace vld::script::test {
namespace {

TEST(ParseErrors, ExpressionsStayShallow) {
  // a long chain is built without recursion; its height is what is bounded
  std::string ok = "Sub Main()\nx = 1";
  // 300 additions to the first 1 give 301, and the result goes through VLD.Value so that the test
  // can read it from the probe. This shows that the bound leaves room for long sums a real script
  // may hold.
  for (int i = 0; i < 300; ++i) ok += " + 1";
  ok += "\nVLD.Value = x\nEnd Sub\n";
  Host host;
  Outcome o = host.run(ok);
  ASSERT_TRUE(o.ok) << o.description;
  EXPECT_EQ(host.probe.value, 301);

  std::string deep = "Sub Main()\nx = 1";
  // The same shape with 100000 terms has to come back as an ordinary parse error. Each + puts one
  // more level on top of the tree, so anything that later walks it by recursion would go as deep
  // as the sum is long.
  for (int i = 0; i < 100000; ++i) deep += " + 1";
  deep += "\nEnd Sub\n";
  Engine engine;
  EXPECT_EQ(engine.addModule("*deep", deep), nullptr);
  EXPECT_EQ(engine.errorDescription(), "Expression too complex");
  EXPECT_EQ(engine.errorLine(), 2);

  std::string chain = "Sub Main()\nx = VLD";
  // A chain of members grows the tree in the same way as a chain of operators and meets the same
  // bound. The engine that refused the sum is used again, so its error text must now come from
  // this module.
  for (int i = 0; i < 100000; ++i) chain += ".a";
  chain += "\nEnd Sub\n";
  EXPECT_EQ(engine.addModule("*chain", chain), nullptr);
  EXPECT_EQ(engine.errorDescription(), "Expression too complex");

  std::string nested = "Sub Main()\nx = ";
  // The parentheses are not closed and no operand follows. The nesting bound has to stop the
  // parser on the way in, before it reaches the end of the text and could complain of a missing
  // expression.
  for (int i = 0; i < 100000; ++i) nested += "(";
  EXPECT_EQ(engine.addModule("*nested", nested), nullptr);
  EXPECT_EQ(engine.errorDescription(), "Expression or block nesting too deep");

  std::string ifs = "Sub Main()\n";
  // Single-line Ifs nest without any block or parenthesis, each being the statement after the Then
  // of the one before. They need the same bound on depth as expressions do.
  for (int i = 0; i < 100000; ++i) ifs += "If 1 Then ";
  ifs += "x = 1\nEnd Sub\n";
  EXPECT_EQ(engine.addModule("*ifs", ifs), nullptr);
  EXPECT_EQ(engine.errorDescription(), "Expression or block nesting too deep");
}

TEST(ParseErrors, NulByteIsAnInvalidCharacter) {
  // An array and not a pointer, so that sizeof gives the full length; minus 1 drops the literal's
  // own terminator. A length taken from a char pointer would end at the embedded NUL and cut the
  // module short. The blank after \0 also keeps the 2 from being read as part of the octal escape.
  static const char code[] = "Sub Main()\n  x = 1 \0 2\nEnd Sub\n";
  Engine engine;
  EXPECT_EQ(engine.addModule("*p", std::string_view(code, sizeof code - 1)), nullptr);
  EXPECT_EQ(engine.errorLine(), 2);
  // Two blanks, "x = 1" and one more blank fill columns 1 to 8, so the NUL stands at 9. The
  // message gives its code in hexadecimal, where a printable character such as '@' is quoted as it
  // is.
  EXPECT_EQ(engine.errorPosition(), 9);
  EXPECT_EQ(engine.errorDescription(), "Invalid character (0x00)");
}

}  // namespace
}  // namespace vld::script::test

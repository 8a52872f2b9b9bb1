// Values crossing to an extension object: every type by value and by reference, arrays
// handed back, properties, refusals.
#include <gtest/gtest.h>

#include "harness.h"

namespace vld::script::test {
namespace {

// setup becomes a line of its own ahead of the print and may be empty. arg is pasted as source
// text between the parentheses of VLD.Kind, and kind is what describe must say of the value that
// arrived.
struct KindCase {
  const char* setup;
  const char* arg;
  const char* kind;
};

// -32768 is a Long because the minus applies to the literal 32768, which is already past Integer's
// 32767. An operator's result follows its operands: CSng(2) * 2 stays Single, while the Double
// literal in CLng(2) * 1.5 makes the result Double.
const KindCase kKinds[] = {
    // literals take VBA's types
    {"", "3", "Integer"},
    {"", "-32768", "Long"},
    {"", "40000", "Long"},
    {"", "3000000000", "Double"},
    {"", "0.5", "Double"},
    {"", "1E3", "Double"},
    {"", "1!", "Single"},
    {"", "1#", "Double"},
    {"", "5&", "Long"},
    {"", "5%", "Integer"},
    {"", "\"text\"", "String"},
    {"", "True", "Boolean"},
    {"", "Empty", "Empty"},
    {"", "VLD", "Object"},
    {"", "CSng(2)", "Single"},
    {"", "CLng(2) * 1.5", "Double"},
    {"", "CSng(2) * 2", "Single"},
    // variables go by reference, keeping their declared type
    {"Dim x As Integer", "x", "ByRef Integer"},
    {"Dim x As Long", "x", "ByRef Long"},
    {"Dim x As LongLong", "x", "ByRef LongLong"},
    {"Dim x As Single", "x", "ByRef Single"},
    {"Dim x As Double", "x", "ByRef Double"},
    {"Dim x As Boolean", "x", "ByRef Boolean"},
    {"Dim x As String", "x", "ByRef String"},
    {"Dim x", "x", "ByRef Empty"},
    {"Dim x: x = 2.5!", "x", "ByRef Single"},
    {"Dim x() As Single: ReDim x(3)", "x", "ByRef Single()"},
    {"Dim x() As Long: ReDim x(3)", "x", "ByRef Long()"},
    {"Dim x() As Integer: ReDim x(3)", "x", "ByRef Integer()"},
    {"Dim x() As Double: ReDim x(3)", "x", "ByRef Double()"},
    {"Dim x(): ReDim x(3)", "x", "ByRef Variant()"},
    {"Dim x: ReDim x(3) As Single", "x", "ByRef Single()"},
    // a parenthesised variable, an element and a fixed array go by value
    {"Dim x As Long", "(x)", "Long"},
    {"Dim x(3) As Single", "x(1)", "Single"},
    {"Dim x(3) As Single", "x", "Single()"},
    {"", "VLD.MakeArray(2)", "Single()"},
};

TEST(ExtensionValues, EveryTypeArrivesAsDeclared) {
  for (const KindCase& c : kKinds) {
    Host host;
    SCOPED_TRACE(std::string(c.setup) + " / " + c.arg);
    Outcome o = host.main(std::string(c.setup) + "\nDebug.Print VLD.Kind(" + c.arg + ")");
    ASSERT_TRUE(o.ok) << o.description;
    EXPECT_EQ(o.out, std::string(c.kind) + "\n");
  }
}

TEST(ExtensionValues, ArgumentsInOrderAndOmitted) {
  Host host;
  // The gap between the commas still takes a place and arrives as Empty, so "x" stays the fourth
  // argument. The declared s goes by reference, the literals by value.
  Outcome o = host.main("Dim s As Single\nDebug.Print VLD.Kind(1, s, , \"x\")");
  ASSERT_TRUE(o.ok) << o.description;
  EXPECT_EQ(o.out, "Integer,ByRef Single,Empty,String\n");
}

TEST(ExtensionValues, ArraysComeBack) {
  Host host;
  Outcome o = host.main(R"(
Dim r, c() As Single, l() As Long, v, n As Long
r = VLD.MakeArray(4)
Debug.Print UBound(r) & "|" & r(3) & "|" & VLD.Kind(r)
n = VLD.Fill(3, c)
Debug.Print n & "|" & UBound(c) & "|" & c(2)
VLD.Fill 2, l
Debug.Print UBound(l) & "|" & l(1) & "|" & VLD.Kind(l)
VLD.Fill 2, v
Debug.Print UBound(v) & "|" & v(0) & "|" & VLD.Kind(v)
Debug.Print VLD.Sum(c) & "|" & VLD.Sum(l) & "|" & VLD.Sum(VLD.MakeArray(3))
Debug.Print VLD.Items(1) & "|" & UBound(VLD.Items))");
  ASSERT_TRUE(o.ok) << o.line << " " << o.description;
  // MakeArray(4) gives 0, 0.5, 1, 1.5, so r(3) is 1.5. Fill writes a Single array each time: l
  // ends up as Long() because it was declared so, while the Variant v keeps Single(). The sums are
  // 1 + 2 + 3, 1 + 2 and 0 + 0.5 + 1. Items refuses arguments, so Items(1) has to index the
  // returned array 1, 2, 3 and gives 2.
  EXPECT_EQ(o.out,
            "3|1.5|ByRef Single()\n3|2|3\n1|2|ByRef Long()\n1|1|ByRef Single()\n6|3|1.5\n2|2\n");
}

TEST(ExtensionValues, ByReferenceWritesKeepTheVariablesType) {
  Host host;
  Outcome o = host.main(R"(
Dim l As Long, s As String, v
VLD.SetTo l, 2.6
VLD.SetTo s, 12
VLD.SetTo v, "text"
Debug.Print l & "|" & VLD.Kind(l) & "|" & s & "|" & VLD.Kind(s) & "|" & v)");
  ASSERT_TRUE(o.ok) << o.description;
  // SetTo stores its second argument as it came, and the conversion to the variable's type follows
  // in the engine: 2.6 becomes 3 in the Long, 12 becomes text in the String, and the Variant takes
  // its text unchanged.
  EXPECT_EQ(o.out, "3|ByRef Long|12|ByRef String|text\n");

  // an array into a scalar variable cannot be taken back
  Outcome bad = host.main("Dim x As Long\nVLD.Fill 2, x");
  EXPECT_FALSE(bad.ok);
  // Fill itself reports success here; the Type mismatch comes when its array has to go into a
  // Long.
  EXPECT_EQ(bad.number, 13);
}

TEST(ExtensionValues, PropertiesAndCallForms) {
  Host host;
  Outcome o = host.main(R"(
VLD.Value = 2.5
Debug.Print VLD.Value
vld.value = VLD.Value * 2
Debug.Print Vld.VALUE
VLD.Name = "other"
Debug.Print VLD.Name
Call VLD.Add(1)
VLD.Add 2
VLD.Add (3)
vld.add(4)
Debug.Print VLD.Total)");
  ASSERT_TRUE(o.ok) << o.line << " " << o.description;
  // Value goes from 2.5 to 2.5 * 2 = 5, and the four ways of calling Add sum to 1 + 2 + 3 + 4 =
  // 10. A number printed by itself has a blank on either side.
  EXPECT_EQ(o.out, " 2.5 \n 5 \nprobe\n 10 \n");
  // the read-only property's refusal is the object's business, not an engine error
  ASSERT_EQ(host.probe.log.size(), 1u);
  EXPECT_EQ(host.probe.log[0], "Setting readonly property: (Name)");
  EXPECT_EQ(host.probe.value, 5.0);
}

struct Refusal {
  const char* call;
  int32_t number;
  const char* description;
};

// Refuse leaves its number at 0 and Throw throws a C++ exception; both reach the script as 440
// with their text kept. A number the object sets itself, such as 13, passes through unchanged.
const Refusal kRefusals[] = {
    {"VLD.Refuse", 440, "The call was refused"},
    {"VLD.Throw", 440, "thrown by the object"},
    {"VLD.Value = \"abc\"", 13, "Value wants a number"},
    {"VLD.NoSuchMember 1", 438, "Object doesn't support this property or method: NoSuchMember"},
    {"x = VLD.Sum(5)", 13, "Sum wants an array"},
    {"x = VLD.Echo(1, 2)", 450, "Wrong number of arguments or invalid property assignment"},
};

TEST(ExtensionValues, RefusalsBecomeScriptErrors) {
  for (const Refusal& r : kRefusals) {
    Host host;
    SCOPED_TRACE(r.call);
    Outcome o = host.main(std::string("Dim x\n") + r.call);
    ASSERT_TRUE(o.parsed) << o.description;
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.number, r.number);
    EXPECT_EQ(o.description, r.description);
    EXPECT_EQ(o.line, 3);
    // and a script can trap them and go on
    Outcome trapped = host.main(std::string("Dim x\nOn Error Resume Next\n") + r.call + "\nDebug.Print Err.Number");
    ASSERT_TRUE(trapped.ok) << trapped.description;
    EXPECT_EQ(trapped.out, " " + std::to_string(r.number) + " \n");
  }
}

TEST(ExtensionValues, MemberNamesOfEverySpelling) {
  Host host;
  Outcome o = host.main("VLD.[Value] = 2\nDebug.Print VLD.[value] & \"|\" & VLD._Fir & \"|\" & VLD.Maxval_ & \"|\" & VLD.[Total]");
  EXPECT_FALSE(o.ok) << "_Fir and Maxval_ are no members of the probe";
  // The text is joined from the left, so _Fir is looked up first and Maxval_ is not reached.
  EXPECT_EQ(o.description, "Object doesn't support this property or method: _Fir");
  Outcome ok = host.main("VLD.[Value] = 2\nDebug.Print VLD.[value] & \"|\" & VLD.[Total] & \"|\" & _\n  VLD.Value");
  ASSERT_TRUE(ok.ok) << ok.description;
  EXPECT_EQ(ok.out, "2|0|2\n");
}

TEST(ExtensionValues, WithBlocks) {
  Host host;
  Outcome o = host.main(R"(
Dim o
Set o = VLD
With VLD
  .Value = 4
  .Add .Value
  With o
    .Add 1
  End With
  Debug.Print .Total & "|" & .Kind(.Value)
End With)");
  ASSERT_TRUE(o.ok) << o.line << " " << o.description;
  // The outer block adds 4 and the inner one adds 1 to the same object through o, giving 5. After
  // the inner End With a leading dot means the outer object again. .Value is a property's result,
  // so it arrives as a plain Double and not by reference.
  EXPECT_EQ(o.out, "5|Double\n");
  Outcome bad = host.main("With 5\nEnd With");
  EXPECT_EQ(bad.number, 424);
  EXPECT_FALSE(host.engine.addModule("*w", "Sub Main()\n  .Value = 1\nEnd Sub\n"));
  EXPECT_EQ(host.engine.errorDescription(), "Invalid or unqualified reference");
  EXPECT_EQ(host.engine.errorPosition(), 3);
}

TEST(ExtensionValues, ObjectsInVariables) {
  Host host;
  Outcome o = host.main("Dim o\nSet o = VLD\no.Value = 7\nDebug.Print o.Value & \"|\" & (o Is VLD)");
  ASSERT_TRUE(o.ok) << o.description;
  EXPECT_EQ(o.out, "7|True\n");
  Outcome bad = host.main("Dim o\nSet o = 5");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.number, 424);
}

}  // namespace
}  // namespace vld::script::test

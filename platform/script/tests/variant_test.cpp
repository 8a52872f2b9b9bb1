// Conversions the extension objects use, with VBA's rules.
#include <gtest/gtest.h>

#include "harness.h"

namespace vld::script::test {
namespace {

// Converts Variants from one type to another and compares the error number, the resulting type and
// its text with a table. The remaining tests check that a reference to a Variant leads back to its
// target and that arrays are made with typed elements and the right bounds.
struct Conversion {
  Variant in;
  Type to;
  // 0 for success, otherwise VBA's error number: 6 when the value does not fit the target type, 13
  // when it cannot be read as one.
  int32_t error;
  const char* text;  // of the result
};

TEST(Conversions, FollowVbaRules) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
  // check, so 32767.5 becomes 32768 and no longer fits an Integer.
  const Conversion rows[] = {
      {Variant(2.5), Type::Integer, 0, "2"},
      {Variant(3.5), Type::Integer, 0, "4"},
      {Variant(-2.5), Type::Long, 0, "-2"},
      {Variant(32767.5), Type::Integer, 6, ""},
      {Variant(int32_t(-32768)), Type::Integer, 0, "-32768"},
      {Variant(int32_t(40000)), Type::Integer, 6, ""},
      {Variant(3e9), Type::Long, 6, ""},
      {Variant(3e9), Type::LongLong, 0, "3000000000"},
      {Variant(1e300), Type::Single, 6, ""},
      {Variant(0.1), Type::Single, 0, "0.1"},
      {Variant(" 12.5 "), Type::Double, 0, "12.5"},
      {Variant("1e3"), Type::Long, 0, "1000"},
      {Variant("&HFF"), Type::Integer, 0, "255"},
      {Variant("&HFFFF"), Type::Integer, 0, "-1"},
      {Variant("12abc"), Type::Double, 13, ""},
      {Variant(""), Type::Long, 13, ""},
      {Variant("inf"), Type::Double, 13, ""},
      {Variant("0x10"), Type::Double, 13, ""},
      {Variant("True"), Type::Integer, 0, "-1"},
      {Variant(true), Type::Long, 0, "-1"},
      {Variant(int16_t(0)), Type::Boolean, 0, "False"},
      {Variant("false"), Type::Boolean, 0, "False"},
      {Variant(0.25f), Type::String, 0, "0.25"},
      {Variant(1.0 / 3), Type::String, 0, "0.333333333333333"},
      {Variant(1.0f / 3), Type::String, 0, "0.3333333"},
      {Variant(1e-7), Type::String, 0, "1E-07"},
      {Variant(-0.0), Type::String, 0, "0"},
      {Variant(), Type::Double, 0, "0"},
      {Variant(), Type::String, 0, ""},
      {Variant(Array::make(Type::Single, 2)), Type::Double, 13, ""},
      {Variant(static_cast<Object*>(nullptr)), Type::Long, 13, ""},
  };
  for (const Conversion& c : rows) {
    SCOPED_TRACE(describe(c.in) + " '" + toText(c.in) + "' to " + typeName(c.to));
    // Starts as an Integer so that the failing branch can notice a target that was changed to,
    // say, a Double.
    Variant out(int16_t(77));
    EXPECT_EQ(convert(c.in, c.to, out), c.error);
    if (c.error == 0) {
      EXPECT_EQ(out.type(), c.to);
      EXPECT_EQ(toText(out), c.text);
    } else {
      EXPECT_EQ(out.type(), Type::Integer) << "a failed conversion leaves its target alone";
    }
  }
}

TEST(Conversions, ByReferenceIsFollowedOnce) {
  // Has to outlive the references made from it, which lead to this very object and not to a copy.
  Variant target(int32_t(5));
  Variant ref = Variant::byRef(&target);
  double d = 0;
  EXPECT_EQ(toDouble(ref, d), 0);
  EXPECT_EQ(d, 5);
  int32_t l = 0;
  EXPECT_EQ(toLong(Variant::byRef(&target), l), 0);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(&ref.deref(), &target);
  EXPECT_EQ(toText(ref), "5");
}

TEST(Conversions, ArraysAreTyped) {
  // Type, number of elements, lower bound: three elements from 1 end at 1 + 3 - 1 = 3.
  auto a = Array::make(Type::Long, 3, 1);
  EXPECT_EQ(a->lbound, 1);
  EXPECT_EQ(a->ubound(), 3);
  for (const Variant& v : a->items) EXPECT_EQ(v.type(), Type::Long);
  auto empty = Array::make(Type::Single, 0);
  // No elements with the default lower bound 0 give 0 + 0 - 1 = -1, the upper bound VBA has for an
  // empty array.
  EXPECT_EQ(empty->ubound(), -1);
  EXPECT_TRUE(equalsNoCase("ArrayOut", "arrayout"));
  EXPECT_FALSE(equalsNoCase("ArrayOut", "ArrayIn"));
}

}  // namespace
}  // namespace vld::script::test

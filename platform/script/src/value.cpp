/*
 * Holds the run-time behaviour of a VBA-like script's values: conversion between types, the
 * operators, text comparison, the Like match and the error texts. An operator reads its operands
 * through deref(), looks at their run-time types, brings them to 64-bit integers, doubles or text,
 * computes, and picks the result's type from the operand types and the size of the result. The
 * toXxx conversions and convert() report failure as an error number, which callers pass to
 * check(), while the operators throw RtError through raise(). Type::Empty has two readings: the
 * value Empty, and, as a declared or element type, a Variant that takes any value. The mutable
 * state shared here is one atomic byte count, which reserveBytes() tests before large allocations.
 */
#include "value.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vld::script {

namespace {
// Relaxed order is enough for this counter: it is only a sum, and no other memory is published
// through it.
std::atomic<int64_t> g_valueBytes{0};
constexpr size_t kTrackedText = 4096;  // shorter texts are not worth the bookkeeping
}  // namespace

// Additions and releases must pass the same amount, or the count drifts for the rest of the
// process.
void trackValueBytes(int64_t delta) noexcept { g_valueBytes.fetch_add(delta, std::memory_order_relaxed); }
int64_t valueBytes() noexcept { return g_valueBytes.load(std::memory_order_relaxed); }

// Only checks and adds nothing; the count moves when a value that is tracked gets built. The first
// test also keeps the cast and the sum below it within int64_t, since a huge size_t would turn
// negative there and slip under the bound.
void reserveBytes(size_t bytes) {
  if (bytes > static_cast<size_t>(kMaxLiveBytes) || valueBytes() + static_cast<int64_t>(bytes) > kMaxLiveBytes)
    raise(kErrOutOfMemory);
}

// Short texts share one allocation with their reference count; long ones get a deleter that takes
// their bytes off the count when the last owner lets go.
Variant::Variant(std::string v) : type_(Type::String) {
  u_.i64 = 0;
  if (v.size() < kTrackedText) {
    heap_ = std::make_shared<std::string>(std::move(v));
    return;
  }
  // Read before the move, which leaves v's capacity unspecified. The deleter captures this number,
  // so exactly what was added is taken off again, even if the string's capacity changes in
  // between.
  auto bytes = static_cast<int64_t>(v.capacity());
  heap_ = std::shared_ptr<std::string>(new std::string(std::move(v)), [bytes](std::string* p) {
    trackValueBytes(-bytes);
    delete p;
  });
  trackValueBytes(bytes);
}

// A null pointer becomes an empty array, so an Array Variant built here has an Array behind it and
// readers need no null test.
Variant::Variant(std::shared_ptr<Array> a) : type_(Type::Array) {
  u_.i64 = 0;
  if (!a) a = std::make_shared<Array>();
  heap_ = std::move(a);
}

Object::~Object() = default;

// Makes n items, each the default of elemType, so a new Long array holds zeros and an array of
// Variants holds Empty. The shape fields other than lbound keep the defaults of Array.
std::shared_ptr<Array> Array::make(Type elemType, size_t n, int32_t lbound) {
  auto a = std::make_shared<Array>();
  a->elemType = elemType;
  a->lbound = lbound;
  a->items.assign(n, defaultValue(elemType));
  return a;
}

// The returned text is a string literal, so the pointer stays valid for the whole run and nobody
// has to free it.
const char* errorText(int32_t number) {
  // VBA's own texts of its standard errors
  static const std::pair<int32_t, const char*> texts[] = {
      {3, "Return without GoSub"},
      {kErrInvalidCall, "Invalid procedure call or argument"},
      {kErrOverflow, "Overflow"},
      {kErrOutOfMemory, "Out of memory"},
      {kErrSubscript, "Subscript out of range"},
      {kErrFixedArray, "This array is fixed or temporarily locked"},
      {kErrDivZero, "Division by zero"},
      {kErrTypeMismatch, "Type mismatch"},
      {14, "Out of string space"},
      {16, "Expression too complex"},
      {17, "Can't perform requested operation"},
      {kErrInterrupted, "User interrupt occurred"},
      {kErrResumeWithoutError, "Resume without error"},
      {kErrOutOfStack, "Out of stack space"},
      {kErrNotDefined, "Sub or Function not defined"},
      {47, "Too many DLL application clients"},
      {48, "Error in loading DLL"},
      {49, "Bad DLL calling convention"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {74, "Can't rename with different drive"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {kErrObjectNotSet, "Object variable or With block variable not set"},
      {kErrForNotInitialized, "For loop not initialized"},
      {kErrInvalidPattern, "Invalid pattern string"},
      {94, "Invalid use of Null"},
      {321, "Invalid file format"},
      {322, "Can't create necessary temporary file"},
      {325, "Invalid format in resource file"},
      {380, "Invalid property value"},
      {381, "Invalid property array index"},
      {382, "Set not supported at runtime"},
      {383, "Set not supported (read-only property)"},
      {385, "Need property array index"},
      {387, "Set not permitted"},
      {393, "Get not supported at runtime"},
      {394, "Get not supported (write-only property)"},
      {422, "Property not found"},
      {423, "Property or method not found"},
      {kErrObjectRequired, "Object required"},
      {429, "ActiveX component can't create object"},
      {430, "Class does not support Automation or does not support expected interface"},
      {432, "File name or class name not found during Automation operation"},
      {kErrNoMember, "Object doesn't support this property or method"},
      {kErrAutomation, "Automation error"},
      {443, "Automation object does not have a default value"},
      {445, "Object doesn't support this action"},
      {446, "Object doesn't support named arguments"},
      {447, "Object doesn't support current locale setting"},
      {448, "Named argument not found"},
      {kErrArgNotOptional, "Argument not optional"},
      {kErrArgCount, "Wrong number of arguments or invalid property assignment"},
      {451, "Property let procedure not defined and property get procedure did not return an object"},
      {452, "Invalid ordinal"},
      {453, "Specified DLL function not found"},
      {454, "Code resource not found"},
      {455, "Code resource lock error"},
      {457, "This key is already associated with an element of this collection"},
      {458, "Variable uses an Automation type not supported in Visual Basic"},
      {459, "Object or class does not support the set of events"},
      {460, "Invalid clipboard format"},
      {461, "Method or data member not found"},
      {462, "The remote server machine does not exist or is unavailable"},
      {463, "Class not registered on local machine"},
      {481, "Invalid picture"},
      {482, "Printer error"},
      {735, "Can't save file to TEMP"},
      {744, "Search text not found"},
      {746, "Replacements too long"},
  };
  for (const auto& [n, text] : texts)
    if (n == number) return text;
  // Reached by numbers that the table doesn't hold, such as ones a script makes up for itself.
  return "Application-defined or object-defined error";
}

std::string noWindowText(std::string_view function) {
  return std::string(function) + " cannot ask: this script runs where no window can be shown";
}

// Never returns. Functions such as numRank() end in a call to it instead of a return statement.
void raise(int32_t number) { throw RtError{number, errorText(number)}; }
void raise(int32_t number, std::string description) { throw RtError{number, std::move(description)}; }

// Folds only A to Z, so bytes above 0x7F must match exactly. That suits fixed words like "True";
// comparing the script's own texts goes through compareStrings().
bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Ranks run-time types for arithmetic: 1 to 3 are computed as integers, 4 and 5 in floating point,
// and 0 means not a number. Callers test "rank <= 3" for exact integer work, so the order of the
// numbers matters. Empty ranks with Integer because it counts as 0.
int typeRank(Type t) {
  switch (t) {
    case Type::Empty:
    case Type::Boolean:
    case Type::Byte:
    case Type::Integer: return 1;
    case Type::Long: return 2;
    case Type::LongLong: return 3;
    case Type::Single: return 4;
    case Type::Double: return 5;
    default: return 0;
  }
}

// Types without a case, among them Empty and Array, yield a default-constructed Variant.
Variant defaultValue(Type t) {
  switch (t) {
    case Type::Boolean: return Variant(false);
    case Type::Byte: return Variant::byte(0);
    case Type::Integer: return Variant(int16_t(0));
    case Type::Long: return Variant(int32_t(0));
    case Type::LongLong: return Variant(int64_t(0));
    case Type::Single: return Variant(0.0f);
    case Type::Double: return Variant(0.0);
    case Type::String: return Variant(std::string());
    case Type::Object: return Variant(static_cast<Object*>(nullptr));
    default: return Variant();
  }
}

// ---- text and numbers ----

static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static bool parseRadix(std::string_view s, double& out) {
  // &H / &O forms, taken as VBA does: 16-bit and 32-bit patterns are signed
  if (s.size() < 3 || s[0] != '&') return false;
  // Zero marks an unknown letter, so "&X1" is refused on the next line.
  int radix = (s[1] == 'h' || s[1] == 'H') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 0;
  if (!radix) return false;
  uint64_t v = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Needed for octal, where 8 and 9 pass the digit test above: "&O18" is refused.
    if (d >= radix) return false;
    v = v * radix + d;
    // Tested after each digit, so v is below 2^32 before the next multiplication by at most 16 and
    // the 64-bit arithmetic can't wrap.
    if (v > 0xFFFFFFFFull) return false;
  }
  // The size of the value picks the width, not the number of digits written: &HFFFF and &H0000FFFF
  // both give -1, &H10000 gives 65536, and &HFFFFFFFF gives -1 again.
  if (v <= 0xFFFF) out = static_cast<int16_t>(static_cast<uint16_t>(v));
  else out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a decimal number at the start of s (sign, digits, point, exponent), 0 if none.
// groups: the whole part may hold the thousands separator between its digits ("1,234,567"),
// as a conversion of text reads it; Val stops at it.
static size_t scanDecimal(std::string_view s, bool groups = false) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // A comma counts only after a digit and right before another one: "1,234" scans as five
  // characters, "1," stops after the 1, and ",5" finds no number. The spacing of the groups isn't
  // checked. Commas are stepped over without being counted as digits.
  while (i < s.size() && (isDigit(s[i]) || (groups && s[i] == ',' && digits && i + 1 < s.size() && isDigit(s[i + 1]))))
    digits += s[i++] != ',';
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Demands a digit on one side of the point at least: ".5" and "5." are numbers, while "." and
  // "-" are not.
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    size_t j = i + 1, ed = 0;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++ed;
    // The exponent is taken only when it has digits. For "2e" the length stays 1, so parseNumber()
    // refuses the text and valOf() reads 2.
    if (ed) i = j;
  }
  return i;
}

// Expects text that scanDecimal() has measured. Commas are dropped and the exponent letter d
// becomes e, which strtod understands: "1,234d2" is read as "1234e2", or 123400. strtod takes its
// decimal point from the C locale, which has to be a dot here.
static double decimalValue(std::string_view s) {
  std::string t;
  for (char c : s)
    if (c != ',') t.push_back(c == 'd' || c == 'D' ? 'e' : c);
  return std::strtod(t.c_str(), nullptr);
}

bool parseNumber(std::string_view text, double& out) {
  size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return false;
  if (s[0] == '&') return parseRadix(s, out);
  size_t n = scanDecimal(s, true);
  // A scan that stops early means trailing characters, so "12abc" is no number here, although
  // valOf() reads it as 12.
  if (n == 0 || n != s.size()) return false;
  double d = decimalValue(s);
  // A number too large for a double, such as "1e999", counts as unreadable, so callers report a
  // type mismatch and not an overflow.
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

// Lenient reading: takes the longest number at the start and gives 0 when there is none. Spaces
// are dropped inside the text too, so "1 234" gives 1234, while "1,234" gives 1 because the comma
// ends the scan.
double valOf(std::string_view text) {
  std::string s;
  for (char c : text)
    if (!isSpace(c)) s.push_back(c);
  if (s.size() >= 2 && s[0] == '&') {
    // Cuts the text at the first character that is no hex digit, since parseRadix() refuses
    // trailing characters: "&HFFzz" is read as "&HFF", giving 255.
    size_t n = 2;
    while (n < s.size() && std::isxdigit(static_cast<unsigned char>(s[n]))) ++n;
    double d = 0;
    if (parseRadix(std::string_view(s).substr(0, n), d)) return d;
    return 0;
  }
  size_t n = scanDecimal(s);
  if (!n) return 0;
  double d = decimalValue(std::string_view(s).substr(0, n));
  if (!std::isfinite(d)) raise(kErrOverflow);
  return d;
}

// %G drops trailing zeros and changes to an exponent once the number needs more than the given
// digits: with 15 digits, 0.1 + 0.2 prints as 0.3 and 1e15 as 1E+15.
std::string formatDouble(double d, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  std::string s(buf);
  // A negative zero, as from negating 0.0, would otherwise show its sign.
  if (s == "-0") s = "0";
  return s;
}

// Doesn't fail: Empty gives an empty text, but so do arrays and objects. Callers that must refuse
// those, such as like() and the Concat operator, test the types before they call.
std::string toText(const Variant& in) {
  const Variant& v = in.deref();
  switch (v.type()) {
    case Type::Boolean: return v.boolean() ? "True" : "False";
    case Type::Byte: return std::to_string(v.byteValue());
    case Type::Integer: return std::to_string(v.integer());
    case Type::Long: return std::to_string(v.long32());
    case Type::LongLong: return std::to_string(v.longLong());
    // Seven digits for Single and fifteen for Double hide the binary rounding: the Single 0.1
    // prints as 0.1, without the stray digits its exact value has.
    case Type::Single: return formatDouble(v.single(), 7);
    case Type::Double: return formatDouble(v.dbl(), 15);
    case Type::String: return v.str();
    default: return std::string();
  }
}

// ---- conversions ----

int32_t toDouble(const Variant& in, double& out) {
  // Like the other conversions, returns 0 or the error number and doesn't throw, so a caller can
  // choose between passing the error on and raising it. out is left alone on failure.
  const Variant& v = in.deref();
  switch (v.type()) {
    case Type::Empty: out = 0; return 0;
    // True is -1, the number with all bits set, so And, Or and Not give matching results on
    // Booleans and on numbers.
    case Type::Boolean: out = v.boolean() ? -1 : 0; return 0;
    case Type::Byte: out = v.byteValue(); return 0;
    case Type::Integer: out = v.integer(); return 0;
    case Type::Long: out = v.long32(); return 0;
    // A double holds whole numbers exactly only up to 2^53, so larger LongLongs may be rounded.
    // Code that needs the exact value uses toInt64().
    case Type::LongLong: out = static_cast<double>(v.longLong()); return 0;
    case Type::Single: out = v.single(); return 0;
    case Type::Double: out = v.dbl(); return 0;
    case Type::String: {
      // The number is tried first; the words are compared with the whole text, so spaces around
      // "True" make it a type mismatch.
      if (parseNumber(v.str(), out)) return 0;
      if (equalsNoCase(v.str(), "True")) return out = -1, 0;
      if (equalsNoCase(v.str(), "False")) return out = 0, 0;
      return kErrTypeMismatch;
    }
    default: return kErrTypeMismatch;
  }
}

// Integer conversion of a value, rounding halves to even as VBA does.
static int32_t toInt64(const Variant& v, int64_t& out) {
  // Integer types are copied directly and not sent through a double, which would change a LongLong
  // such as 9007199254740993.
  switch (v.type()) {
    case Type::Empty: out = 0; return 0;
    case Type::Boolean: out = v.boolean() ? -1 : 0; return 0;
    case Type::Byte: out = v.byteValue(); return 0;
    case Type::Integer: out = v.integer(); return 0;
    case Type::Long: out = v.long32(); return 0;
    case Type::LongLong: out = v.longLong(); return 0;
    default: break;
  }
  double d;
  if (int32_t e = toDouble(v, d)) return e;
  // Uses the current rounding mode, by default to the nearest and halves to even: 2.5 gives 2, 3.5
  // gives 4 and -0.5 gives 0.
  double r = std::nearbyint(d);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // upper bound is strict because 2^63 exists as a double but not as an int64_t, and casting it
  // would be undefined.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return kErrOverflow;
  out = static_cast<int64_t>(r);
  return 0;
}

// The range is tested after rounding: 2147483647.4 fits, while 2147483647.5 rounds to 2147483648
// and overflows.
int32_t toLong(const Variant& in, int32_t& out) {
  int64_t v;
  if (int32_t e = toInt64(in.deref(), v)) return e;
  if (v < INT32_MIN || v > INT32_MAX) return kErrOverflow;
  out = static_cast<int32_t>(v);
  return 0;
}

// Tests the number without rounding it, so 0.1 is True although converting it to Integer gives 0.
int32_t toBool(const Variant& in, bool& out) {
  const Variant& v = in.deref();
  if (v.type() == Type::Boolean) return out = v.boolean(), 0;
  double d;
  if (int32_t e = toDouble(v, d)) return e;
  out = d != 0;
  return 0;
}

// Converts to a given type and returns an error number, leaving out untouched in that case. An
// Array target is the exception, as cloneArray() may throw.
int32_t convert(const Variant& in, Type to, Variant& out) {
  const Variant& v = in.deref();
  // Arrays are held back from this shortcut so that they reach the Array case below and get
  // cloned.
  if (v.type() == to && to != Type::Array) {
    out = v;
    return 0;
  }
  switch (to) {
    // As a target, Empty means Variant, which accepts the value with the type it has.
    case Type::Empty: out = v; return 0;
    case Type::Boolean: {
      bool b;
      if (int32_t e = toBool(v, b)) return e;
      out = Variant(b);
      return 0;
    }
    case Type::Byte:
    case Type::Integer:
    case Type::Long:
    case Type::LongLong: {
      int64_t i;
      if (int32_t e = toInt64(v, i)) return e;
      // The value is already rounded when its range is tested: 255.4 becomes the Byte 255, while
      // 255.5 becomes 256 and overflows.
      if (to == Type::Byte) {
        if (i < 0 || i > 255) return kErrOverflow;
        out = Variant::byte(static_cast<uint8_t>(i));
      } else if (to == Type::Integer) {
        if (i < INT16_MIN || i > INT16_MAX) return kErrOverflow;
        out = Variant(static_cast<int16_t>(i));
      } else if (to == Type::Long) {
        if (i < INT32_MIN || i > INT32_MAX) return kErrOverflow;
        out = Variant(static_cast<int32_t>(i));
      } else {
        out = Variant(i);
      }
      return 0;
    }
    case Type::Single: {
      double d;
      if (int32_t e = toDouble(v, d)) return e;
      // Tested while still a double, because casting a value beyond the range of float is
      // undefined.
      if (std::fabs(d) > FLT_MAX) return kErrOverflow;
      out = Variant(static_cast<float>(d));
      return 0;
    }
    case Type::Double: {
      double d;
      if (int32_t e = toDouble(v, d)) return e;
      out = Variant(d);
      return 0;
    }
    case Type::String:
      // toText() would turn these into an empty text without a word, so they are refused first.
      if (v.type() == Type::Array || v.type() == Type::Object) return kErrTypeMismatch;
      out = Variant(toText(v));
      return 0;
    case Type::Object:
      if (v.type() != Type::Object) return kErrTypeMismatch;
      out = v;
      return 0;
    case Type::Array:
      if (v.type() != Type::Array) return kErrTypeMismatch;
      out = Variant(cloneArray(v.array(), v.array().elemType));
      return 0;
    default: return kErrTypeMismatch;
  }
}

// Makes a copy of the same shape that shares no array with the source, converting items when
// elemType asks for another type. Nested arrays are cloned by recursion and keep their own element
// types.
std::shared_ptr<Array> cloneArray(const Array& a, Type elemType) {
  // Checked before anything is allocated, so a copy that is too big fails early. Only this level's
  // items are counted; nested arrays make their own check, and long texts are tracked by the
  // Variant constructor.
  reserveBytes(a.items.size() * sizeof(Variant));
  auto c = std::make_shared<Array>();
  c->elemType = elemType;
  c->lbound = a.lbound;
  c->dims = a.dims;
  for (int d = 0; d < 2; ++d) {
    c->lower[d] = a.lower[d];
    c->extent[d] = a.extent[d];
  }
  c->items.reserve(a.items.size());
  for (const Variant& item : a.items) {
    // An array of Variants takes items as they are, and items already of the wanted type need no
    // conversion.
    if (elemType == Type::Empty || item.type() == elemType) {
      c->items.push_back(item.isArray() ? Variant(cloneArray(item.array(), item.array().elemType)) : item);
    } else {
      Variant x;
      // One item that can't be converted ends the clone. The partly filled copy belongs to c
      // alone, so it is freed and no caller sees it.
      check(convert(item, elemType, x));
      c->items.push_back(std::move(x));
    }
  }
  return c;
}

// Stores a value in a slot of a declared type, as an assignment does. An array is cloned whatever
// the declared type, so later changes to one variable don't show in the other.
void coerceInto(const Variant& in, Type declared, Variant& slot) {
  const Variant& v = in.deref();
  if (v.type() == Type::Array) {
    // arrays are assigned by value
    slot = Variant(cloneArray(v.array(), v.array().elemType));
    return;
  }
  if (declared == Type::Empty || v.type() == declared) {
    // After deref() the source may be the slot itself, as when a variable is assigned to itself,
    // and then there is nothing to do.
    if (&slot != &v) slot = v;
    return;
  }
  Variant x;
  // Converted into a temporary first, so a failed conversion leaves the slot with its old value.
  check(convert(v, declared, x));
  slot = std::move(x);
}

// Decides conditions. The usual types are answered directly; the rest go through toBool(), where
// Empty is false and a text that is neither a number nor True or False raises a type mismatch.
bool truth(const Variant& in) {
  const Variant& v = in.deref();
  switch (v.type()) {
    case Type::Boolean: return v.boolean();
    case Type::Integer: return v.integer() != 0;
    case Type::Long: return v.long32() != 0;
    case Type::Byte: return v.byteValue() != 0;
    default: {
      bool b;
      check(toBool(v, b));
      return b;
    }
  }
}

// ---- operators ----

static Variant intResult(int64_t r, int rank) {
  // Variant arithmetic widens instead of overflowing, as VBA's does
  if (rank <= 1 && r >= INT16_MIN && r <= INT16_MAX) return Variant(static_cast<int16_t>(r));
  // An Integer result that missed the range above lands here: 32767 + 1 has rank 1 and comes out
  // as the Long 32768.
  if (rank <= 2 && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
  // Beyond Long the result becomes a Double, so 2147483647 + 1 gives 2147483648.0. At rank 3 it
  // stays a LongLong, and callers must have ruled out 64-bit overflow before.
  if (rank <= 2) return Variant(static_cast<double>(r));
  return Variant(r);
}

// Operands of type Single are also computed in double and rounded once here. An infinite or NaN
// result is an overflow, and for Single so is a finite one beyond FLT_MAX.
static Variant floatResult(double d, bool single) {
  if (!std::isfinite(d)) raise(kErrOverflow);
  if (single) {
    if (std::fabs(d) > FLT_MAX) raise(kErrOverflow);
    return Variant(static_cast<float>(d));
  }
  return Variant(d);
}

// Relies on the order of Type: the numeric types must stay together between Empty and Double, with
// String, Object and Array outside.
static bool isNumericType(Type t) { return t >= Type::Empty && t <= Type::Double; }

// Numeric operand: strings are taken as numbers (Type mismatch when they are not).
static int numRank(const Variant& v, Variant& tmp, const Variant*& use) {
  // use points at v itself, or at tmp when a text had to be converted, so tmp must live as long as
  // use is read. Callers declare the two side by side for that reason.
  use = &v;
  if (isNumericType(v.type())) return typeRank(v.type());
  if (v.type() == Type::String) {
    double d;
    check(toDouble(v, d));
    tmp = Variant(d);
    use = &tmp;
    // The rank of Double, so arithmetic with a text is done in floating point: "3" * 4 gives the
    // Double 12.
    return 5;
  }
  raise(kErrTypeMismatch);
}

static int64_t asI64(const Variant& v) {
  int64_t i;
  check(toInt64(v, i));
  return i;
}

static double asDbl(const Variant& v) {
  double d;
  check(toDouble(v, d));
  return d;
}

// Works on single bytes of the Windows-1252 code page and doesn't depend on the locale. 0xE0 to
// 0xFE are accented small letters 0x20 above their capitals, as é 0xE9 and É 0xC9, except 0xF7,
// the division sign. Sharp s has no capital in this code page and stays as it is.
char upperChar(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<char>(u - 0x20);
  if (u == 0x9A || u == 0x9C || u == 0x9E) return static_cast<char>(u - 0x10);  // s, oe, z with marks
  // Needs its own line because subtracting 0x20 would give 0xDF, the sharp s.
  if (u == 0xFF) return static_cast<char>(0x9F);                             // y diaeresis
  return c;
}

// Mirror of upperChar(); the byte left out here, 0xD7, is the multiplication sign. Text comparison
// and Like both fold case with this function, so a change here alters both.
char lowerChar(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 0x20);
  if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 0x10);
  if (u == 0x9F) return static_cast<char>(0xFF);
  return c;
}

// Each byte maps to one byte, so the length and the positions in the text stay the same.
std::string upperText(std::string s) {
  for (char& c : s) c = upperChar(c);
  return s;
}

std::string lowerText(std::string s) {
  for (char& c : s) c = lowerChar(c);
  return s;
}

namespace {

// How text comparison sees a character, as the system's language order does: by its letter
// first, case aside (an accented letter beside its plain one: a, Á, b, é, z), and only between
// texts equal so far by its accent. Ligatures and sharp s stand for their two letters.
struct Collated {
  uint8_t letter;
  uint8_t accent;
  uint8_t second;  // the second letter of a ligature, 0 for none
};

// Folds case first, so capitals and small letters yield the same result and the table needs only
// small letters.
Collated collated(char c) noexcept {
  // The order of these names is the order in which accents sort. Plain has to stay 0, because
  // CollatedText reports 0 as the accent of a ligature's second letter.
  enum : uint8_t { Plain, Acute, Grave, Circumflex, Tilde, Diaeresis, Ring, Cedilla, Stroke, Caron, Eth };
  const auto u = static_cast<unsigned char>(lowerChar(c));
  switch (u) {
    case 0x9A: return {'s', Caron, 0};
    // Both letters count as Plain, so a ligature equals its two letters spelled out: "œ" and "oe"
    // compare as equal text.
    case 0x9C: return {'o', Plain, 'e'};
    case 0x9E: return {'z', Caron, 0};
    case 0xFF: return {'y', Diaeresis, 0};
    case 0xDF: return {'s', Plain, 's'};
    case 0xE6: return {'a', Plain, 'e'};
    case 0xE7: return {'c', Cedilla, 0};
    case 0xF0: return {'d', Eth, 0};
    case 0xF1: return {'n', Tilde, 0};
    case 0xF8: return {'o', Stroke, 0};
    case 0xFD: return {'y', Acute, 0};
    case 0xFE: return {'t', Plain, 'h'};
    default: break;
  }
  // The vowels with their marks, in the code page's order of each run.
  static constexpr struct {
    unsigned char first, last;
    char letter;
    // Indexed by the distance from first, so each run needs one mark per byte up to last: 0xEA -
    // 0xE8 = 2 gives Circumflex for ê. Six places fit the longest run, that of a.
    uint8_t marks[6];
  } runs[] = {
      {0xE0, 0xE5, 'a', {Grave, Acute, Circumflex, Tilde, Diaeresis, Ring}},
      {0xE8, 0xEB, 'e', {Grave, Acute, Circumflex, Diaeresis}},
      {0xEC, 0xEF, 'i', {Grave, Acute, Circumflex, Diaeresis}},
      {0xF2, 0xF6, 'o', {Grave, Acute, Circumflex, Tilde, Diaeresis}},
      {0xF9, 0xFC, 'u', {Grave, Acute, Circumflex, Diaeresis}},
  };
  for (const auto& r : runs)
    if (u >= r.first && u <= r.last) return {static_cast<uint8_t>(r.letter), r.marks[u - r.first], 0};
  // Whatever has no entry above, such as plain letters, digits and punctuation, sorts by its byte
  // value after case folding.
  return {u, Plain, 0};
}

// The letters of a text one by one, a ligature giving two.
class CollatedText {
public:
  explicit CollatedText(std::string_view s) noexcept : s_(s) {}
  // The next letter and its accent; false at the end.
  bool next(uint8_t& letter, uint8_t& accent) noexcept {
    // The second letter of a ligature is handed out before the text is read further, so "œu"
    // yields o, e, u.
    if (pending_) {
      letter = pending_;
      accent = 0;
      pending_ = 0;
      return true;
    }
    if (at_ >= s_.size()) return false;
    const Collated c = collated(s_[at_++]);
    letter = c.letter;
    accent = c.accent;
    pending_ = c.second;
    return true;
  }

private:
  // Not owned: the text must outlive this reader.
  std::string_view s_;
  size_t at_ = 0;
  uint8_t pending_ = 0;
};

}  // namespace

int compareStrings(std::string_view a, std::string_view b, bool text) noexcept {
  // Binary order compares bytes as unsigned values, and a text that begins another sorts before
  // it. The result is brought to -1, 0 or 1.
  if (!text) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0;
  }
  // Letters decide over the whole texts before any accent does: "ab" < "áb" < "ac".
  for (const bool accents : {false, true}) {
    // Both readers start afresh in each pass: the first compares letters, and the second, reached
    // only when all letters agree, compares accents. "ab" and "áb" tie in the first pass, then
    // Plain against Acute gives -1.
    CollatedText x(a), y(b);
    for (;;) {
      uint8_t lx = 0, ax = 0, ly = 0, ay = 0;
      const bool more = x.next(lx, ax);
      // One text has run out of letters while the other goes on, so the longer one sorts later.
      if (more != y.next(ly, ay)) return more ? 1 : -1;
      if (!more) break;
      const uint8_t p = accents ? ax : lx, q = accents ? ay : ly;
      if (p != q) return p < q ? -1 : 1;
    }
  }
  // Texts that differ only in case end up here, as do a ligature and its two letters.
  return 0;
}

namespace {

// One piece of a Like pattern; every piece but Star stands for exactly one character.
struct LikePiece {
  enum Kind : uint8_t { Char, Any, Digit, Set, Star } kind = Char;
  char c = 0;
  uint32_t set = 0;  // of a Set: its place in the pattern's sets
};

// A piece refers to its set by index and not by pointer, because the vector of sets may move its
// contents as it grows.
struct LikePattern {
  std::vector<LikePiece> pieces;
  std::vector<std::bitset<256>> sets;  // the characters each Set takes, folded when text compares
};

// Parses the pattern once, so that matching needs no look at brackets. With text set, literals and
// sets hold folded characters, and the matched text must be folded in the same way. The division
// by 3 in the size estimate comes from the shortest set, "[x]", which uses three characters of the
// pattern.
LikePattern likePieces(std::string_view p, bool text) {
  // a long pattern counts against the bound on all values
  if (p.size() >= 4096) reserveBytes(p.size() * (sizeof(LikePiece) + sizeof(std::bitset<256>) / 3));
  LikePattern pattern;
  std::vector<LikePiece>& out = pattern.pieces;
  const auto fold = [text](char c) { return text ? lowerChar(c) : c; };
  for (size_t i = 0; i < p.size(); ++i) {
    LikePiece piece;
    const char c = p[i];
    if (c == '*') {
      // Stars in a row match the same as one, so "a**b" is parsed as "a*b".
      if (!out.empty() && out.back().kind == LikePiece::Star) continue;
      piece.kind = LikePiece::Star;
    } else if (c == '?') {
      piece.kind = LikePiece::Any;
    } else if (c == '#') {
      piece.kind = LikePiece::Digit;
    } else if (c == '[') {
      // The first closing bracket ends the list, so a set can't contain one. Outside a set a
      // closing bracket is an ordinary character.
      const size_t close = p.find(']', i + 1);
      if (close == std::string_view::npos) raise(kErrInvalidPattern);
      std::string_view list = p.substr(i + 1, close - i - 1);
      i = close;
      if (list.empty()) continue;  // [] stands for no character at all
      piece.kind = LikePiece::Set;
      piece.set = static_cast<uint32_t>(pattern.sets.size());
      std::bitset<256>& set = pattern.sets.emplace_back();
      const bool negate = list[0] == '!';
      if (negate) list.remove_prefix(1);
      for (size_t k = 0; k < list.size(); ++k) {
        // a hyphen first or last is itself
        const std::string_view first = list.substr(k, 1);
        // A range needs a hyphen with a character on both sides. In "a-" the test fails at a and
        // the hyphen is then added as itself.
        if (!(k + 2 < list.size() && list[k + 1] == '-')) {
          set.set(static_cast<unsigned char>(fold(first[0])));
          continue;
        }
        const std::string_view last = list.substr(k + 2, 1);
        // Steps to the end of the range, and the loop's ++k goes past it: in "a-cx", k moves from
        // 0 to 2 and then 3, where x is read.
        k += 2;
        // a range holds what the comparison of texts puts between its ends: under Compare
        // Text "é" lies between "a" and "f", as "é" < "f" says
        if (compareStrings(last, first, text) < 0) raise(kErrInvalidPattern);
        // Tries each possible byte against both ends, because under text comparison the members of
        // a range aren't neighbours in the code page. Both "B" and "b" lie in "[a-c]" then, and
        // fold to the same bit.
        for (unsigned u = 0; u < 256; ++u) {
          const char ch = static_cast<char>(u);
          const std::string_view one(&ch, 1);
          if (compareStrings(one, first, text) >= 0 && compareStrings(one, last, text) <= 0)
            set.set(static_cast<unsigned char>(fold(ch)));
        }
      }
      // Flipped after all members are in. With text set, "[!a]" also ends up with the bit of "A",
      // which does no harm since likeMatch() folds "A" to "a" before testing.
      if (negate) set.flip();
    } else {
      piece.c = fold(c);
    }
    out.push_back(piece);
  }
  return pattern;
}

// Expects c already folded when the pattern was. Stars don't belong here; likeMatch() deals with
// them before calling.
bool likeOne(const LikePattern& pattern, const LikePiece& p, char c) {
  switch (p.kind) {
    case LikePiece::Any: return true;
    case LikePiece::Digit: return c >= '0' && c <= '9';
    case LikePiece::Set: return pattern.sets[p.set].test(static_cast<unsigned char>(c));
    default: return c == p.c;
  }
}

}  // namespace

bool likeMatch(std::string_view s, std::string_view pattern, bool text, const std::function<void()>& poll) {
  // Parsed before the text is looked at, so a malformed pattern raises its error even when the
  // text is empty.
  const LikePattern parsed = likePieces(pattern, text);
  const std::vector<LikePiece>& pieces = parsed.pieces;
  // one star at a time is enough to backtrack to: every other piece takes one character
  size_t i = 0, k = 0, starPiece = std::string_view::npos, starText = 0;
  // backtracking can take the length of the text times that of the pattern: seconds, which a
  // stop must be able to end
  constexpr uint32_t kPollEvery = 1u << 16;
  // Counts steps, backtracking included, so poll runs once in 65536 rounds and costs little. poll
  // returns nothing, so it can end the match only by throwing.
  uint32_t untilPoll = kPollEvery;
  while (i < s.size()) {
    if (--untilPoll == 0) {
      untilPoll = kPollEvery;
      if (poll) poll();
    }
    const char c = text ? lowerChar(s[i]) : s[i];
    // Has to come before likeOne(), whose default branch would take the star for a literal
    // character. The star starts by taking no text at all.
    if (k < pieces.size() && pieces[k].kind == LikePiece::Star) {
      starPiece = k++;
      starText = i;
    } else if (k < pieces.size() && likeOne(parsed, pieces[k], c)) {
      ++i;
      ++k;
    } else if (starPiece != std::string_view::npos) {
      // On a mismatch the last star takes one character more and the pieces after it start over.
      // For "aab" Like "*ab": a matches, then b meets the second a and fails; starText moves to 1,
      // and the rest, "ab", matches. Text left over after the last piece comes here as well.
      k = starPiece + 1;
      i = ++starText;
    } else {
      return false;
    }
  }
  while (k < pieces.size() && pieces[k].kind == LikePiece::Star) ++k;
  // The text is used up and trailing stars are skipped; any piece still left needs a character, so
  // "abc" Like "abc?" is False.
  return k == pieces.size();
}

// Matches the operands as text, so the number 12 is Like "1#" and Empty behaves as an empty text.
void like(const Variant& ina, const Variant& inb, bool text, Variant& out, const std::function<void()>& poll) {
  const Variant& a = ina.deref();
  const Variant& b = inb.deref();
  for (const Variant* v : {&a, &b})
    if (v->type() == Type::Array || v->type() == Type::Object) raise(kErrTypeMismatch);
  out = Variant(likeMatch(toText(a), toText(b), text, poll));
}

// sa and sb are the declared types of the operands, with Empty for a Variant. They matter only
// when one value is a text and the other is not. The result is below, at or above 0, as the left
// value is less, equal or greater.
static int compareValues(const Variant& a, const Variant& b, Type sa, Type sb, bool text) {
  Type ta = a.type(), tb = b.type();
  if (ta == Type::Array || tb == Type::Array || ta == Type::Object || tb == Type::Object) raise(kErrTypeMismatch);
  if (ta == Type::String && tb == Type::String) return compareStrings(a.str(), b.str(), text);
  if (ta == Type::String || tb == Type::String) {
    // Below, the text is compared with the number whichever side it stood on, and the sign is
    // turned at the end if the text was on the right.
    const bool left = ta == Type::String;
    const Variant& s = left ? a : b;
    const Variant& n = left ? b : a;
    const Type ss = left ? sa : sb, sn = left ? sb : sa;
    int c;
    if (n.type() == Type::Empty) {
      c = s.str().empty() ? 0 : 1;  // Empty is the empty text
    } else if (ss == Type::Empty && sn == Type::Empty) {
      // No conversion is tried here: a Variant holding "5" is greater than a Variant holding 10.
      c = 1;  // two Variants: a number sorts before any text
    } else if (ss == Type::String && sn == Type::Empty) {
      c = compareStrings(s.str(), toText(n), text);  // a typed text takes a Variant as text
    } else {
      double d;
      // With a declared number involved, the text must read as a number: "10" against a Long 9
      // compares 10 with 9 and is greater, where an order by text would put it first.
      if (!parseNumber(s.str(), d)) raise(kErrTypeMismatch);
      double x = asDbl(n);
      c = d < x ? -1 : d > x;
    }
    return left ? c : -c;
  }
  // Integers are compared as integers, since two large LongLongs could round to the same double.
  if (typeRank(ta) <= 3 && typeRank(tb) <= 3) {
    int64_t x = asI64(a), y = asI64(b);
    return x < y ? -1 : x > y;
  }
  double x = asDbl(a), y = asDbl(b);
  return x < y ? -1 : x > y;
}

// Relies on the six comparison operators standing together in BinOp, from Eq to Ge.
bool isComparison(BinOp op) noexcept { return op >= BinOp::Eq && op <= BinOp::Ge; }

// Ge is the last branch and takes whatever isn't named before it, so op must be one for which
// isComparison() holds.
void compare(BinOp op, const Variant& ina, const Variant& inb, Type sa, Type sb, bool text, Variant& out) {
  int c = compareValues(ina.deref(), inb.deref(), sa, sb, text);
  bool r = op == BinOp::Eq ? c == 0 : op == BinOp::Ne ? c != 0 : op == BinOp::Lt ? c < 0
           : op == BinOp::Le ? c <= 0 : op == BinOp::Gt ? c > 0 : c >= 0;
  out = Variant(r);
}

bool isIntegral(Type t) noexcept {
  return t == Type::Byte || t == Type::Integer || t == Type::Long || t == Type::LongLong;
}

// Unlike isNumericType(), leaves out Empty, which as a declared type means a Variant whose content
// isn't known yet.
static bool isNumericStatic(Type t) noexcept { return t >= Type::Boolean && t <= Type::Double; }

// Order of the numeric types for widening: Byte, Integer (and Boolean), Long, LongLong,
// Single, Double.
static int widthOf(Type t) noexcept {
  // Differs from typeRank() in placing Byte below Integer, which decides the declared type of a
  // mixed result.
  switch (t) {
    case Type::Byte: return 0;
    case Type::Boolean:
    case Type::Integer: return 1;
    case Type::Long: return 2;
    case Type::LongLong: return 3;
    case Type::Single: return 4;
    default: return 5;
  }
}

static Type integralResult(Type a, Type b) noexcept {
  // \ Mod And Or ...: floating operands become Long
  auto one = [](Type t) {
    if (t == Type::Single || t == Type::Double || t == Type::String) return Type::Long;
    if (t == Type::Boolean) return Type::Integer;
    return t;
  };
  Type x = one(a), y = one(b);
  // When the widths are equal, x and y are the same type by now, so either will do. Byte Mod
  // Integer gives Integer, and Double Mod Byte gives Long.
  return widthOf(x) >= widthOf(y) ? x : y;
}

// Works out an operator's result type from the declared types alone, with Empty where they don't
// settle it. The value binary() computes may be wider: 300 * 200 on Integers is declared Integer
// but comes out as the Long 60000, and narrowTo() with Integer then raises Overflow.
Type staticResult(BinOp op, Type a, Type b) noexcept {
  if (isComparison(op) || op == BinOp::Is || op == BinOp::Like) return Type::Boolean;
  if (op == BinOp::Concat) return Type::String;
  auto ok = [](Type t) { return isNumericStatic(t) || t == Type::String; };
  if (!ok(a) || !ok(b)) return Type::Empty;
  switch (op) {
    case BinOp::Pow: return Type::Double;
    case BinOp::Add:
    case BinOp::Sub:
    case BinOp::Mul: {
      // Only text + text joins; any other arithmetic with a text is done on numbers, as in
      // binary().
      if (a == Type::String || b == Type::String) return op == BinOp::Add && a == b ? Type::String : Type::Double;
      if (a == Type::Boolean && b == Type::Boolean) return Type::Integer;
      int wa = widthOf(a), wb = widthOf(b);
      if (std::max(wa, wb) == 4 && std::min(wa, wb) >= 2) return Type::Double;  // Single with Long
      Type r = wa >= wb ? a : b;
      // A Boolean can win by width, as with a Byte, or by standing first beside an Integer, but
      // arithmetic on it gives a number.
      return r == Type::Boolean ? Type::Integer : r;
    }
    case BinOp::Div: {
      if (a == Type::String || b == Type::String) return Type::Double;
      int wa = widthOf(a), wb = widthOf(b);
      // Division gives Double even for two Integers, as in 7 / 2 = 3.5. Single remains only when
      // one side is Single and the other is no Long, LongLong or Double.
      return std::max(wa, wb) == 4 && wa != 2 && wb != 2 && wa != 3 && wb != 3 ? Type::Single : Type::Double;
    }
    case BinOp::IntDiv:
    case BinOp::Mod: return integralResult(a, b);
    default:  // And Or Xor Eqv Imp
      // Two Booleans stay logical; with any other operand the operator works on bits, and a
      // Boolean counts as an Integer.
      if (a == Type::Boolean && b == Type::Boolean) return Type::Boolean;
      return integralResult(a, b);
  }
}

// Counterpart of staticResult() for Not and minus. A Byte can't hold a negative number, so minus
// makes it an Integer, while Not keeps its eight bits.
Type staticUnary(bool isNot, Type t) noexcept {
  switch (t) {
    case Type::Boolean: return isNot ? Type::Boolean : Type::Integer;
    case Type::Byte: return isNot ? Type::Byte : Type::Integer;
    case Type::Integer:
    case Type::Long:
    case Type::LongLong: return t;
    case Type::Single:
    case Type::Double: return isNot ? Type::Long : t;
    case Type::String: return isNot ? Type::Long : Type::Double;
    default: return Type::Empty;
  }
}

// Acts only for integer targets, where binary() may have widened the result. A value that no
// longer fits raises Overflow and leaves v as it was.
void narrowTo(Variant& v, Type t) {
  if (v.type() == t || !isIntegral(t)) return;
  Variant x;
  check(convert(v, t, x));
  v = std::move(x);
}

static const char* plainTypeName(Type t) {
  switch (t) {
    case Type::Empty: return "Empty";
    case Type::Boolean: return "Boolean";
    case Type::Byte: return "Byte";
    case Type::Integer: return "Integer";
    case Type::Long: return "Long";
    case Type::LongLong: return "LongLong";
    case Type::Single: return "Single";
    case Type::Double: return "Double";
    case Type::String: return "String";
    default: return "Object";
  }
}

std::string typeNameOf(const Variant& in) {
  const Variant& v = in.deref();
  if (v.type() == Type::Array) {
    Type e = v.array().elemType;
    // Element type Empty means an array of Variants and must not be printed as "Empty": the
    // results are "Variant()" or, for instance, "Long()".
    return std::string(e == Type::Empty ? "Variant" : plainTypeName(e)) + "()";
  }
  if (v.type() == Type::Object) return v.object() ? "Object" : "Nothing";
  return plainTypeName(v.type());
}

static int32_t plainVarType(Type t) {
  switch (t) {
    case Type::Empty: return 0;
    case Type::Integer: return 2;
    case Type::Long: return 3;
    case Type::Single: return 4;
    case Type::Double: return 5;
    case Type::String: return 8;
    case Type::Object: return 9;
    case Type::Boolean: return 11;
    case Type::Byte: return 17;
    case Type::LongLong: return 20;
    default: return 0;
  }
}

int32_t varTypeOf(const Variant& in) {
  const Variant& v = in.deref();
  if (v.type() == Type::Array) {
    Type e = v.array().elemType;
    // An array adds 8192 to the number of its element type, so an array of Longs gives 8195.
    // plainVarType() would give 0 for Empty elements; as these are Variants, 12 is used and the
    // sum is 8204.
    return 8192 + (e == Type::Empty ? 12 : plainVarType(e));
  }
  return plainVarType(v.type());
}

// A result of 0 means the type has no fixed size, as with String. Boolean takes two bytes, the
// same as Integer.
int32_t sizeOfType(Type t) noexcept {
  switch (t) {
    case Type::Byte: return 1;
    case Type::Boolean:
    case Type::Integer: return 2;
    case Type::Long:
    case Type::Single: return 4;
    case Type::LongLong:
    case Type::Double: return 8;
    default: return 0;
  }
}

// Computes on run-time types: quick paths for the common number pairs come first, then one case
// per operator. out is written last, after both operands have been read, so it may be one of them,
// and an error leaves its old value in place.
void binary(BinOp op, const Variant& ina, const Variant& inb, Variant& out) {
  const Variant& a = ina.deref();
  const Variant& b = inb.deref();
  // the common cases first: both Long/Integer, both Double
  Type ta = a.type(), tb = b.type();
  // the common mixes of Long, Integer and Double go straight to floating point
  if (op <= BinOp::Sub && op != BinOp::IntDiv && op != BinOp::Mod && op != BinOp::Pow &&
      (ta == Type::Double || tb == Type::Double)) {
    // Returns false for types other than these three, which sends the pair on to the general code
    // below.
    auto fast = [](const Variant& v, double& d) {
      switch (v.type()) {
        case Type::Double: d = v.dbl(); return true;
        case Type::Long: d = v.long32(); return true;
        case Type::Integer: d = v.integer(); return true;
        default: return false;
      }
    };
    double x, y;
    if (fast(a, x) && fast(b, y)) {
      double r;
      switch (op) {
        case BinOp::Add: r = x + y; break;
        case BinOp::Sub: r = x - y; break;
        case BinOp::Mul: r = x * y; break;
        // Whatever else passes the condition above is divided here, so a new BinOp placed before
        // Sub needs its own exclusion there.
        default:
          // 0 / 0 is reported as Overflow and any other number over zero as Division by zero. The
          // general Div case keeps the same rule.
          if (y == 0) raise(x == 0 ? kErrOverflow : kErrDivZero);
          r = x / y;
          break;
      }
      if (!std::isfinite(r)) raise(kErrOverflow);
      out.set(r);
      return;
    }
  }
  if ((op == BinOp::Add || op == BinOp::Sub || op == BinOp::Mul) && (ta == Type::Long || tb == Type::Long) &&
      (ta == Type::Long || ta == Type::Integer) && (tb == Type::Long || tb == Type::Integer)) {
    // Two 32-bit values can't overflow 64 bits even when multiplied, so the exact result is known
    // before its type is chosen: 50000 * 50000 = 2500000000 is past Long and becomes a Double. Two
    // Integers don't come this way, as their result may stay an Integer.
    int64_t x = ta == Type::Long ? a.long32() : a.integer();
    int64_t y = tb == Type::Long ? b.long32() : b.integer();
    int64_t r = op == BinOp::Add ? x + y : op == BinOp::Sub ? x - y : x * y;
    if (r >= INT32_MIN && r <= INT32_MAX) out.set(static_cast<int32_t>(r));
    else out.set(static_cast<double>(r));
    return;
  }
  // "1" + "2" gives "12", while "1" + 2 goes through numRank() and gives the Double 3.
  if (op == BinOp::Add && ta == Type::String && tb == Type::String) op = BinOp::Concat;
  switch (op) {
    case BinOp::Add:
    case BinOp::Sub:
    case BinOp::Mul: {
      if (ta == Type::Double && tb == Type::Double) {
        double r = op == BinOp::Add ? a.dbl() + b.dbl() : op == BinOp::Sub ? a.dbl() - b.dbl() : a.dbl() * b.dbl();
        out = floatResult(r, false);
        return;
      }
      Variant ta2, tb2;
      const Variant *pa, *pb;
      int ra = numRank(a, ta2, pa), rb = numRank(b, tb2, pb);
      int rank = std::max(ra, rb);
      if (rank <= 3) {
        int64_t x = asI64(*pa), y = asI64(*pb), r;
        bool ovf = op == BinOp::Add ? __builtin_add_overflow(x, y, &r)
                   : op == BinOp::Sub ? __builtin_sub_overflow(x, y, &r)
                                      : __builtin_mul_overflow(x, y, &r);
        if (ovf) {
          // LongLong is the widest integer type, so its overflow is an error and isn't widened to
          // Double.
          if (rank == 3) raise(kErrOverflow);
          double d = op == BinOp::Add ? double(x) + double(y) : op == BinOp::Sub ? double(x) - double(y) : double(x) * double(y);
          out = Variant(d);
          return;
        }
        // Byte results stay Byte while they fit: 200 + 55 gives the Byte 255, but 200 + 56 and 3 -
        // 5 go to intResult() and become Integers.
        if (ta == Type::Byte && tb == Type::Byte && r >= 0 && r <= 255) out = Variant::byte(static_cast<uint8_t>(r));
        else out = intResult(r, rank);
        return;
      }
      double x = asDbl(*pa), y = asDbl(*pb);
      double r = op == BinOp::Add ? x + y : op == BinOp::Sub ? x - y : x * y;
      // Single with a Long or LongLong gives a Double, with an Integer a Single
      bool single = rank == 4 && ra != 2 && rb != 2 && ra != 3 && rb != 3;
      out = floatResult(r, single);
      return;
    }
    case BinOp::Div: {
      Variant ta2, tb2;
      const Variant *pa, *pb;
      int ra = numRank(a, ta2, pa), rb = numRank(b, tb2, pb);
      double x = asDbl(*pa), y = asDbl(*pb);
      // Tested before dividing, because floatResult() would report the infinite quotient as
      // Overflow.
      if (y == 0) raise(x == 0 ? kErrOverflow : kErrDivZero);
      bool single = std::max(ra, rb) == 4 && ra != 2 && rb != 2 && ra != 3 && rb != 3;
      out = floatResult(x / y, single);
      return;
    }
    case BinOp::IntDiv:
    case BinOp::Mod: {
      Variant ta2, tb2;
      const Variant *pa, *pb;
      int ra = numRank(a, ta2, pa), rb = numRank(b, tb2, pb);
      // A LongLong on either side makes the result LongLong, two operands of rank 1 keep it small,
      // and the rest, floating operands and texts included, count as Long.
      int res = (ra == 3 || rb == 3) ? 3 : std::max(ra, rb) <= 1 ? 1 : 2;
      // Floating operands are rounded before the division, halves to even: 7.5 Mod 2 is computed
      // as 8 Mod 2 and gives 0.
      int64_t x = asI64(*pa), y = asI64(*pb);
      if (res < 3 && (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)) raise(kErrOverflow);
      if (y == 0) raise(kErrDivZero);
      int64_t r;
      if (y == -1) {  // INT64_MIN / -1 would trap
        if (op == BinOp::IntDiv && x == INT64_MIN) raise(kErrOverflow);
        // Everything divides evenly by -1, so the remainder is 0 without using %, which would trap
        // on INT64_MIN just as / does.
        r = op == BinOp::Mod ? 0 : -x;
      } else {
        r = op == BinOp::IntDiv ? x / y : x % y;
      }
      if (ta == Type::Byte && tb == Type::Byte) out = Variant::byte(static_cast<uint8_t>(r));
      else out = intResult(r, res);
      return;
    }
    case BinOp::Pow: {
      double x = asDbl(a), y = asDbl(b);
      // A negative base has a real power only for whole exponents: (-2) ^ 3 is -8, but (-8) ^ 0.5
      // is refused.
      if (x < 0 && y != std::floor(y)) raise(kErrInvalidCall);
      if (x == 0 && y < 0) raise(kErrDivZero);
      out = floatResult(std::pow(x, y), false);
      return;
    }
    case BinOp::Concat: {
      // toText() gives an empty text for these, so without this test they would vanish from the
      // result unnoticed.
      if (ta == Type::Array || tb == Type::Array || ta == Type::Object || tb == Type::Object) raise(kErrTypeMismatch);
      std::string s = toText(a);
      std::string t = toText(b);
      // Both limits are checked before the texts are joined, so no memory is taken for a result
      // that would be refused. Results too short to be tracked skip the check on live bytes.
      if (s.size() + t.size() > kMaxTextBytes) raise(kErrOutOfMemory);
      if (s.size() + t.size() >= kTrackedText) reserveBytes(s.size() + t.size());
      s += t;
      out = Variant(std::move(s));
      return;
    }
    case BinOp::Eq:
    case BinOp::Ne:
    case BinOp::Lt:
    case BinOp::Le:
    case BinOp::Gt:
    // Passes Empty as both declared types, so the operands compare as Variants and texts by their
    // bytes. A caller that knows the declared types, or wants text comparison, calls compare()
    // itself.
    case BinOp::Ge: compare(op, a, b, Type::Empty, Type::Empty, false, out); return;
    // Goes without a poll function, so a long match can't be stopped from here; like() takes one
    // when called directly.
    case BinOp::Like: like(a, b, false, out); return;
    case BinOp::Is: {
      // Compares identity and not content; two references to Nothing are the same.
      if (ta != Type::Object || tb != Type::Object) raise(kErrObjectRequired);
      out = Variant(a.object() == b.object());
      return;
    }
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp: {
      // Works on all 64 bits; the result is cut to its type afterwards. With True as -1 and False
      // as 0 the same operations serve as logic: True Imp False is ~(-1) Or 0, which is 0, or
      // False.
      auto apply = [op](int64_t x, int64_t y) -> int64_t {
        switch (op) {
          case BinOp::And: return x & y;
          case BinOp::Or: return x | y;
          case BinOp::Xor: return x ^ y;
          case BinOp::Eqv: return ~(x ^ y);
          default: return ~x | y;
        }
      };
      if (ta == Type::Boolean && tb == Type::Boolean) {
        out = Variant(apply(a.boolean() ? -1 : 0, b.boolean() ? -1 : 0) != 0);
        return;
      }
      Variant ta2, tb2;
      const Variant *pa, *pb;
      int ra = numRank(a, ta2, pa), rb = numRank(b, tb2, pb);
      int rank = std::max(ra, rb);
      int64_t x = asI64(*pa), y = asI64(*pb);
      // floating operands are taken as Long first, as by Not
      auto notLong = [](int64_t v) { return v < INT32_MIN || v > INT32_MAX; };
      // Rank above 3 means a floating operand or a text. A LongLong operand is exempt and keeps
      // its full range.
      if ((ra > 3 && notLong(x)) || (rb > 3 && notLong(y))) raise(kErrOverflow);
      int64_t r = apply(x, y);
      // Keeps the low eight bits: 5 Eqv 3 is ~6 = -7 in 64 bits and comes out as the Byte 249. The
      // signed types below need no range test, because bit operations on sign-extended values give
      // a result that fits the wider operand.
      if (ta == Type::Byte && tb == Type::Byte) out = Variant::byte(static_cast<uint8_t>(r));
      else if (ra == 3 || rb == 3) out = Variant(r);
      else if (rank <= 1) out = Variant(static_cast<int16_t>(r));
      else out = Variant(static_cast<int32_t>(r));
      return;
    }
  }
}

void negate(const Variant& in, Variant& out) {
  const Variant& v = in.deref();
  switch (v.type()) {
    case Type::Empty: out = Variant(int16_t(0)); return;
    // True is -1, so its negation is 1.
    case Type::Boolean: out = Variant(int16_t(v.boolean() ? 1 : 0)); return;
    case Type::Byte: out = Variant(static_cast<int16_t>(-int(v.byteValue()))); return;
    // intResult() covers the lowest value, whose negation doesn't fit its type: -32768 becomes the
    // Long 32768. In the next case, -2147483648 becomes a Double.
    case Type::Integer: out = intResult(-int64_t(v.integer()), 1); return;
    case Type::Long: out = intResult(-int64_t(v.long32()), 2); return;
    case Type::LongLong:
      // The lowest LongLong has no positive counterpart, and negating it would be undefined.
      if (v.longLong() == INT64_MIN) raise(kErrOverflow);
      out = Variant(-v.longLong());
      return;
    case Type::Single: out = Variant(-v.single()); return;
    case Type::Double: out = Variant(-v.dbl()); return;
    case Type::String: out = Variant(-asDbl(v)); return;
    default: raise(kErrTypeMismatch);
  }
}

void logicalNot(const Variant& in, Variant& out) {
  const Variant& v = in.deref();
  switch (v.type()) {
    case Type::Boolean: out = Variant(!v.boolean()); return;
    // Empty counts as the Integer 0, and inverting all its bits gives -1.
    case Type::Empty: out = Variant(int16_t(-1)); return;
    // The inverted value is cut back to eight bits: Not 5 is 250.
    case Type::Byte: out = Variant::byte(static_cast<uint8_t>(~v.byteValue())); return;
    case Type::Integer: out = Variant(static_cast<int16_t>(~v.integer())); return;
    case Type::Long: out = Variant(~v.long32()); return;
    case Type::LongLong: out = Variant(~v.longLong()); return;
    default: {
      // Single, Double and text are rounded and taken as Long: Not 2.5 becomes Not 2, which is -3.
      // Arrays and objects raise a type mismatch in asI64().
      int64_t i = asI64(v);
      if (i < INT32_MIN || i > INT32_MAX) raise(kErrOverflow);
      out = Variant(~static_cast<int32_t>(i));
      return;
    }
  }
}

}  // namespace vld::script

#pragma once
// Value rules of the interpreter: run-time errors, operators and conversions on Variant.
#include <vld/script.h>

#include <functional>
#include <string>

namespace vld::script {

// Error numbers a script can see in Err.Number.
enum ErrNo : int32_t {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrFixedArray = 10,
  kErrDivZero = 11,
  kErrTypeMismatch = 13,
  kErrInterrupted = 18,
  kErrResumeWithoutError = 20,
  kErrOutOfStack = 28,
  kErrForNotInitialized = 92,
  kErrInvalidPattern = 93,
  kErrNotDefined = 35,
  kErrObjectNotSet = 91,
  kErrObjectRequired = 424,
  kErrNoMember = 438,
  kErrAutomation = 440,
  kErrArgNotOptional = 449,
  kErrArgCount = 450,
};

const char* errorText(int32_t number);

// MsgBox and InputBox where no window can be shown: the script's question is refused rather
// than answered for the user.
constexpr int32_t kErrNoWindow = kErrInvalidCall;
std::string noWindowText(std::string_view function);

// A run-time error on its way up to the nearest handler. fatal errors (a stop) pass every
// On Error and end the run.
struct RtError {
  RtError(int32_t n, std::string text) : number(n), description(std::move(text)) {}
  int32_t number;
  std::string description;
  std::string source;  // Err.Source when the script raised it
  bool fatal = false;
  bool positioned = false;
  int32_t line = 0;
  int32_t column = 0;
};

[[noreturn]] void raise(int32_t number);
[[noreturn]] void raise(int32_t number, std::string description);
inline void check(int32_t err) {
  if (err != 0) raise(err);
}

// Longest array and text a script may build; beyond them the run fails with "Out of memory"
// instead of taking the process down.
constexpr size_t kMaxArrayItems = size_t(1) << 20;
constexpr size_t kMaxTextBytes = size_t(1) << 24;
// All script values together; checked where a script makes arrays and texts.
constexpr int64_t kMaxLiveBytes = int64_t(256) << 20;
// Fails with "Out of memory" when bytes more would pass the bound.
void reserveBytes(size_t bytes);

enum class BinOp : uint8_t {
  Pow, Mul, Div, IntDiv, Mod, Add, Sub, Concat,
  Eq, Ne, Lt, Le, Gt, Ge, Is,
  And, Or, Xor, Eqv, Imp, Like,
};

void binary(BinOp op, const Variant& a, const Variant& b, Variant& out);
// A comparison operator with VBA's rules, which depend on the operands' static types (sa, sb;
// Empty for a Variant): a typed number against a text compares numbers (Type mismatch when
// the text is none), two Variants put any number before any text, a typed text against a
// Variant compares texts. text: Option Compare Text, letters compare without case.
void compare(BinOp op, const Variant& a, const Variant& b, Type sa, Type sb, bool text, Variant& out);
int compareStrings(std::string_view a, std::string_view b, bool text) noexcept;
// Case of the Windows-1252 letters, as VBA maps them: accented letters and S, Z, OE and Y with
// their marks too; the few without a capital in the code page (sharp s, f hook, micro) stay.
char upperChar(char c) noexcept;
char lowerChar(char c) noexcept;
std::string upperText(std::string s);
std::string lowerText(std::string s);
// s Like pattern: ? * # [list] [!list] with ranges; text: without case. Error 93 for a
// pattern that does not close its brackets or has a descending range. A long match calls poll
// every so many steps, so a stop or a time bound reaches inside it (poll may throw).
bool likeMatch(std::string_view s, std::string_view pattern, bool text, const std::function<void()>& poll = {});
// The Like operator on two values: their texts, Type mismatch for arrays and objects.
void like(const Variant& a, const Variant& b, bool text, Variant& out, const std::function<void()>& poll = {});
bool isComparison(BinOp op) noexcept;
// Static type of an operator's result from its operands' static types; Empty (Variant) when
// either operand is a Variant or the operator cannot apply.
Type staticResult(BinOp op, Type a, Type b) noexcept;
// Static type of a negation or Not of an operand of type t.
Type staticUnary(bool isNot, Type t) noexcept;
bool isIntegral(Type t) noexcept;
// Brings a result of typed operands into their static type: Overflow when it does not fit.
void narrowTo(Variant& v, Type t);
// TypeName and VarType of a value.
std::string typeNameOf(const Variant& v);
int32_t varTypeOf(const Variant& v);
// Bytes a value of the type takes (Len of a typed variable); 0 for texts and Variants.
int32_t sizeOfType(Type t) noexcept;
void negate(const Variant& a, Variant& out);
void logicalNot(const Variant& a, Variant& out);
bool truth(const Variant& v);  // If and loop conditions

// Conversion for a store into a declared type; Empty as target means Variant (no change
// but a copy of arrays, which VBA assigns by value).
void coerceInto(const Variant& in, Type declared, Variant& slot);
std::shared_ptr<Array> cloneArray(const Array& a, Type elemType);
Variant defaultValue(Type t);

bool parseNumber(std::string_view text, double& out);  // whole text, as CDbl
double valOf(std::string_view text);                   // leading number, as Val
std::string formatDouble(double d, int digits);
int typeRank(Type t);

}  // namespace vld::script

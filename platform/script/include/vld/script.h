#pragma once
// BASIC script engine for macro scripts: a VBA-compatible subset run by a tree-walking
// interpreter. Hosts add extension objects under a prefix ("VLD.", "NUV."), add named modules
// and call their "Main". Nothing here throws to the caller.
//
// Notes on the dialect:
// - Run-time errors carry VBA's numbers and texts, so On Error handlers and Err.Number see
//   what they would under VBA.
// - Expressions have a static type, taken from declarations, literals and typed functions.
//   Arithmetic whose operands are all typed raises Overflow (6) beyond the result's type
//   (32767 + 1, Integer * Integer); with a Variant operand it widens instead.
// - An error in an If, Select or loop condition under On Error Resume Next skips the whole
//   statement, block included (VBA would enter the block): running a branch whose condition
//   could not be decided is the worse surprise.
// - File I/O, Shell, CreateObject and Declare are refused when the module is added. There is
//   no Null: where VBA gives Null (Choose or Switch without a match) the result is Empty.
// - There is no Date type: a date is its serial number (days since 30 December 1899, the time
//   as the fraction), a Double, as VBA stores it. Now, Date and the date functions give and
//   take such numbers; Format and FormatDateTime show them as dates. Dates of the clock are
//   local time from vld::time::clock().
#include <vld/export.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vld::script {

// The value types a script and the extension objects exchange. Byte is 8-bit unsigned,
// Integer 16-bit, Long 32-bit, LongLong 64-bit, Single a 32-bit float. ByRef wraps a pointer to the caller's
// Variant and only appears in the arguments of a call into an extension object.
enum class Type : uint8_t { Empty, Boolean, Byte, Integer, Long, LongLong, Single, Double, String, Array, Object, ByRef };

class Object;
struct Array;

class VLD_EXPORT Variant {
public:
  Variant() noexcept : type_(Type::Empty) { u_.i64 = 0; }
  Variant(bool v) noexcept : type_(Type::Boolean) { u_.i64 = 0; u_.b = v; }
  Variant(int16_t v) noexcept : type_(Type::Integer) { u_.i64 = 0; u_.i16 = v; }
  Variant(int32_t v) noexcept : type_(Type::Long) { u_.i64 = 0; u_.i32 = v; }
  Variant(int64_t v) noexcept : type_(Type::LongLong) { u_.i64 = v; }
  Variant(float v) noexcept : type_(Type::Single) { u_.i64 = 0; u_.f = v; }
  Variant(double v) noexcept : type_(Type::Double) { u_.d = v; }
  Variant(std::string v);
  Variant(const char* v) : Variant(std::string(v)) {}
  Variant(std::shared_ptr<Array> a);
  Variant(Object* o) noexcept : type_(Type::Object) { u_.obj = o; }
  static Variant byte(uint8_t v) noexcept {
    Variant r;
    r.type_ = Type::Byte;
    r.u_.u8 = v;
    return r;
  }
  static Variant byRef(Variant* target) noexcept {
    Variant v;
    v.type_ = Type::ByRef;
    v.u_.ref = target;
    return v;
  }

  // In-place stores of a number, cheaper than assigning a new Variant in hot loops.
  void set(double v) noexcept {
    if (heap_) heap_.reset();
    type_ = Type::Double;
    u_.d = v;
  }
  void set(int32_t v) noexcept {
    if (heap_) heap_.reset();
    type_ = Type::Long;
    u_.i64 = 0;
    u_.i32 = v;
  }
  void set(int16_t v) noexcept {
    if (heap_) heap_.reset();
    type_ = Type::Integer;
    u_.i64 = 0;
    u_.i16 = v;
  }

  Type type() const noexcept { return type_; }
  bool isEmpty() const noexcept { return type_ == Type::Empty; }
  bool isArray() const noexcept { return type_ == Type::Array; }
  // Unchecked access: call only for the matching type.
  bool boolean() const noexcept { return u_.b; }
  uint8_t byteValue() const noexcept { return u_.u8; }
  int16_t integer() const noexcept { return u_.i16; }
  int32_t long32() const noexcept { return u_.i32; }
  int64_t longLong() const noexcept { return u_.i64; }
  float single() const noexcept { return u_.f; }
  double dbl() const noexcept { return u_.d; }
  const std::string& str() const noexcept { return *static_cast<const std::string*>(heap_.get()); }
  Array& array() const noexcept { return *static_cast<Array*>(heap_.get()); }
  std::shared_ptr<Array> arrayPtr() const { return std::static_pointer_cast<Array>(heap_); }
  Object* object() const noexcept { return u_.obj; }
  Variant* ref() const noexcept { return u_.ref; }
  // A by-reference value is followed once; anything else is itself.
  const Variant& deref() const noexcept { return type_ == Type::ByRef ? *u_.ref : *this; }
  Variant& deref() noexcept { return type_ == Type::ByRef ? *u_.ref : *this; }

private:
  Type type_;
  union {
    bool b;
    uint8_t u8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    float f;
    double d;
    Object* obj;
    Variant* ref;
  } u_;
  std::shared_ptr<void> heap_;  // String or Array
};

// Bytes held by the arrays and long texts of every script value in the process; a script
// that would grow them past the engine's bound fails with "Out of memory".
VLD_EXPORT void trackValueBytes(int64_t delta) noexcept;
VLD_EXPORT int64_t valueBytes() noexcept;

template <class T>
struct TrackedAllocator {
  using value_type = T;
  TrackedAllocator() noexcept = default;
  template <class U>
  TrackedAllocator(const TrackedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    T* p = std::allocator<T>().allocate(n);
    trackValueBytes(static_cast<int64_t>(n * sizeof(T)));
    return p;
  }
  void deallocate(T* p, size_t n) noexcept {
    trackValueBytes(-static_cast<int64_t>(n * sizeof(T)));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const TrackedAllocator&, const TrackedAllocator&) noexcept { return true; }
};

// An array whose elements all hold elemType (Empty means Variant elements). Most arrays have
// one dimension, from lbound over all items. Scripts may make up to three: the elements then
// lie with the first index running fastest, the first dimension takes what the others leave
// of items, and lower/extent give the second and third. A dynamic array a script has not
// sized yet has no dimension at all.
struct VLD_EXPORT Array {
  static constexpr int kMaxDims = 3;
  Type elemType = Type::Empty;
  int32_t lbound = 0;
  std::vector<Variant, TrackedAllocator<Variant>> items;
  uint8_t dims = 1;
  int32_t lower[2] = {0, 0};   // of the second and third dimension
  int32_t extent[2] = {1, 1};  // lengths of the second and third dimension
  int32_t ubound() const noexcept { return lbound + static_cast<int32_t>(items.size()) - 1; }
  // Bounds of dimension d (1 to dims).
  int32_t lowerOf(int d) const noexcept { return d <= 1 ? lbound : lower[d - 2]; }
  int32_t upperOf(int d) const noexcept {
    if (d <= 1) return lbound + static_cast<int32_t>(items.size() / (size_t(extent[0]) * size_t(extent[1]))) - 1;
    return lower[d - 2] + extent[d - 2] - 1;
  }
  // A new one-dimensional array of n default elements of the type.
  static std::shared_ptr<Array> make(Type elemType, size_t n, int32_t lbound = 0);
};

// Conversions with VBA's rules. Each returns 0 or the run-time error number (6 overflow,
// 13 type mismatch) and leaves out untouched on failure.
VLD_EXPORT int32_t convert(const Variant& in, Type to, Variant& out);
VLD_EXPORT int32_t toDouble(const Variant& in, double& out);
VLD_EXPORT int32_t toLong(const Variant& in, int32_t& out);
VLD_EXPORT int32_t toBool(const Variant& in, bool& out);
// The text form VBA gives a value (CStr); arrays and objects give an empty text.
VLD_EXPORT std::string toText(const Variant& in);
VLD_EXPORT bool equalsNoCase(std::string_view a, std::string_view b) noexcept;

enum class CallKind : uint8_t { Method, PropertyGet, PropertyLet };

struct CallError {
  int32_t number = 0;  // 0 becomes 440, the automation error
  std::string description;
};

// An extension object. Members are found by name without regard to case; the engine keeps the
// identifier it got per call site and object. A property let passes the new value as the last
// argument. Arguments given as variables arrive as ByRef; what the object keeps it must copy.
// Returning false, or throwing, turns into a script run-time error.
class VLD_EXPORT Object {
public:
  virtual ~Object();
  virtual int32_t findMember(std::string_view name) = 0;  // -1 when there is none
  virtual bool invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                      CallError& error) = 0;
};

class Module;

// What a script asks its user (MsgBox, InputBox), answered by a host that can show a window.
// An engine without one fails those calls with a run-time error, never answering for the user.
class VLD_EXPORT Dialogs {
public:
  virtual ~Dialogs();
  // The button pressed (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No) for MsgBox's
  // buttons argument (button set, icon, default button); 0 when no box could be shown.
  virtual int32_t messageBox(std::string_view prompt, int32_t buttons, std::string_view title) = 0;
  // The text entered; false when the box was cancelled (the script then gets an empty text).
  virtual bool inputBox(std::string_view prompt, std::string_view title, std::string_view defaultText,
                        std::string& text) = 0;
  // Whether the user broke into the run from the box just answered (Ctrl+Break, as in VBA): the
  // run then ends there as by Engine::stop, whatever the box answered. Asked once after each box.
  virtual bool brokeIn() { return false; }
};

enum class Event : int32_t { Tick = 3, Start = 6, End = 7 };

class VLD_EXPORT Engine {
public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Registers an object under a prefix that ends in a point ("VLD."); false for a bad prefix,
  // a null object or a prefix already taken. Names are bound when a module is added, so
  // extensions come first. The object must outlive the engine.
  bool addExtension(std::string_view prefix, Object* object);
  // Parses and adds a module; a name already held gives the module it names. Null when the
  // code does not parse (error line, position and description tell where and why). The
  // module stays valid until it is removed; its module-level variables live as long.
  Module* addModule(std::string_view name, std::string_view code);
  bool removeModule(std::string_view name);
  Module* findModule(std::string_view name) const;
  // The index of a procedure callable without arguments, or -1.
  int32_t findProcedure(const Module* module, std::string_view name) const;
  // Runs the procedure on the calling thread; false on a run-time error or a stop.
  bool invoke(Module* module, int32_t procedure);
  // Asks the running script to stop; callable from any thread or from an event handler. The
  // run fails with error 18, described by the reason (VBA's own text when none is given).
  void stop(std::string_view reason = {}) noexcept;

  int32_t errorLine() const;
  int16_t errorPosition() const;
  int32_t errorNumber() const;
  const std::string& errorDescription() const;

  // Events: Tick every tick interval loop iterations, jumps and calls; Start and End around
  // each outermost run.
  void setEventHandler(std::function<void(Event)> handler);
  void setTickInterval(uint32_t count);
  // Where Debug.Print texts go; dropped without a handler.
  void setPrintHandler(std::function<void(std::string_view)> handler);
  // Who answers MsgBox and InputBox; null (the default) where no window can be shown. The
  // object must outlive its installation.
  void setDialogs(Dialogs* dialogs);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vld::script

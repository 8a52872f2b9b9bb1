#pragma once
// Syntax tree of a module. Names are resolved to slots when the module is added, so running
// a script never looks a variable up by name.
#include "value.h"

#include <memory>
#include <string>
#include <vector>

namespace vld::script {

struct Pos {
  int32_t line = 1;
  int32_t col = 1;
};

enum class EK : uint8_t {
  Name,     // unresolved identifier (parser output)
  Member,   // base.name, an object member at run time
  Literal,
  Local,    // a frame slot
  LocalRef, // a frame slot holding a by-reference parameter
  Global,   // a module slot
  Index,    // element of the array variable in `a`
  Item,     // element of the array the expression in `a` gives (a call's result)
  CallUser,
  Builtin,
  Ext,      // registered extension object
  Paren,    // a parenthesised expression: passed by value
  Neg,
  Not,
  Binary,
};

enum class Bi : uint8_t {
  Sin, Cos, Tan, Atn, Exp, Log, Sqr, Abs, Int, Fix, Sgn, Round,
  CInt, CLng, CSng, CDbl, CStr, CBool, Val, Str,
  Len, Left, Right, Mid, InStr, UCase, LCase, Trim, Replace, Chr, Asc,
  UBound, LBound, IsEmpty, MsgBox, DoEvents, Format,
  CByte, IsNumeric, IsArray, TypeName, VarType, Hex, Oct, Split, Join, ArrayOf, IIf, LTrim, RTrim,
  Space, StringOf, InStrRev, StrComp, StrReverse, Choose, Switch,
  ErrNumber, ErrDescription, ErrSource, ErrClear, ErrRaise,
  // the rest of VBA's library (library.cpp)
  Rnd, Randomize, Timer, Now, DateFn, TimeFn, Year, Month, Day, Hour, Minute, Second, Weekday,
  DateSerial, TimeSerial, DateValue, TimeValue, DateAdd, DateDiff, DatePart, CDate, IsDate,
  MonthName, WeekdayName, FormatDateTime, FormatNumber, FormatPercent, FormatCurrency,
  Filter, StrConv, CLngLng, CVar, CCur, IsObject, IsNull, IsError, RGB, QBColor, Beep, InputBox,
  Partition, AscW, ChrW,
  // only as the target of an assignment: LSet var = text, RSet var = text (Mid(...) = text is Mid)
  LSet, RSet,
};

struct Proc;

// Declared shape of a variable: scalar type (Empty = Variant), or an array of that type.
enum class Shape : uint8_t { Scalar, DynArray, FixedArray };

struct Expr {
  EK kind = EK::Literal;
  BinOp op = BinOp::Add;
  Bi bi = Bi::Sin;
  Type declType = Type::Empty;  // of the variable a Local/Global/Index names
  Type stype = Type::Empty;     // static type of the value (Empty: a Variant)
  Shape shape = Shape::Scalar;
  bool hasArgs = false;         // a parenthesised argument list followed the name
  char suffix = 0;              // type character written after the name
  uint16_t height = 1;          // of the tree below, bounded so that walking it stays shallow
  int32_t slot = 0;
  Pos pos;
  Variant value;
  std::string name;
  std::unique_ptr<Expr> a, b;
  std::vector<std::unique_ptr<Expr>> args;  // null entries are omitted arguments
  Proc* proc = nullptr;
  // member call site: the identifier found for the last object seen here
  mutable Object* cacheObj = nullptr;
  mutable int32_t cacheId = -1;
};
using ExprP = std::unique_ptr<Expr>;

struct Stmt;
struct Block {
  std::vector<std::unique_ptr<Stmt>> stmts;
  std::vector<std::pair<int32_t, int32_t>> labels;  // label id, statement index
};

enum class SK : uint8_t {
  Assign, Call, If, For, ForEach, Do, Select, Exit, OnError, Resume, Goto, ReDim, Erase, Print, End, Nop, With,
};

enum class ExitKind : uint8_t { Proc, For, Do };
enum class DoKind : uint8_t { None, PreWhile, PreUntil, PostWhile, PostUntil, Wend };
enum class OnErrKind : uint8_t { Off, ResumeNext, Goto };
enum class ResumeKind : uint8_t { Here, Next, Label };

struct CaseItem {
  enum Kind : uint8_t { Eq, Range, Is } kind = Eq;
  BinOp op = BinOp::Eq;
  ExprP a, b;
};
struct CaseClause {
  std::vector<CaseItem> items;  // empty: Case Else
  Block body;
};
struct ReDimItem {
  ExprP target;
  std::vector<ExprP> lowers, uppers;  // per dimension; a null lower is 0
  Type elemType = Type::Empty;
  bool typed = false;
};

struct Stmt {
  SK kind = SK::Nop;
  Pos pos;
  bool isSet = false;
  bool preserve = false;
  uint8_t sub = 0;  // ExitKind, DoKind, OnErrKind, ResumeKind
  int32_t label = -1;
  ExprP target, value, limit, step;
  std::vector<ExprP> exprs;     // If conditions, Erase targets, Print items
  std::vector<char> seps;       // Print separators after each item (';', ',' or 0)
  std::vector<Block> blocks;    // If branches (then else), loop body
  std::vector<CaseClause> cases;
  std::vector<ReDimItem> redims;
};

struct SlotDecl {
  std::string name;
  Type type = Type::Empty;
  Shape shape = Shape::Scalar;
  int32_t lower = 0, upper = -1;  // fixed arrays: the first dimension
  uint8_t dims = 1;
  int32_t lower2[2] = {0, 0}, upper2[2] = {0, 0};  // and the second and third
  bool byRefParam = false;
  bool isConst = false;
  bool staticAlias = false;  // a Static local: lower holds its module slot
  Variant constValue;
};

struct Param {
  int32_t slot = 0;
  bool byRef = true;
  bool optional = false;
  Variant defaultValue;
};

struct Proc {
  std::string name;
  bool isFunction = false;
  int32_t index = 0;
  Pos pos;
  std::vector<Param> params;
  std::vector<SlotDecl> locals;  // params first, then the result slot, then the rest
  int32_t resultSlot = -1;
  Block body;
  std::vector<std::string> labels;
};

Variant initialValue(const SlotDecl& d);
// Elements of a fixed array's declaration, all dimensions together.
size_t fixedItems(const SlotDecl& d);

}  // namespace vld::script

namespace vld::script {
class Module {
public:
  std::string name;
  bool optionExplicit = false;
  bool compareText = false;  // Option Compare Text
  int16_t optionBase = 0;
  std::vector<SlotDecl> globalDecls;
  std::vector<Variant> globals;
  std::vector<std::unique_ptr<Proc>> procs;
};

struct ParseFailure {
  int32_t line = 0;
  int32_t column = 0;
  std::string description;
};

// Parses and resolves a module; extension prefixes are given without their point.
std::unique_ptr<Module> parseModule(std::string_view code, const std::vector<std::string>& extensions,
                                    ParseFailure& failure);
}  // namespace vld::script

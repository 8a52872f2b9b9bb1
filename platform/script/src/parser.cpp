// Lexer, parser and name resolution of a module.
#include "ast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vld::script {

namespace {

// Thrown by fail and caught in parseModule, which copies the position and text into the caller's
// ParseFailure. The first error ends the parse, so nothing tries to repair the parser's counters
// and stacks after a throw.
struct ParseError {
  Pos pos;
  std::string text;
};

// Being noreturn, it lets functions such as Parser::comparison end in a call to it without
// returning a value, and lets the code after a failed check rely on the checked condition.
[[noreturn]] void fail(Pos p, std::string text) { throw ParseError{p, std::move(text)}; }

// Folds A to Z only and leaves other bytes alone, so the result does not depend on the process
// locale. Parser::statement compares it with lower-case keywords.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// ---------------------------------------------------------------- lexer

enum class Tok : uint8_t { End, Newline, Colon, Ident, Number, String, Op };

// The text keeps the spelling of the source, so tests against keywords must ignore case. A Number
// carries its typed result in value and leaves text empty.
struct Token {
  Tok kind = Tok::End;
  Pos pos;
  std::string text;  // identifier (without suffix), operator, string contents
  char suffix = 0;   // type character of an identifier
  bool spaced = false;  // white space before it
  Variant value;     // number
};

bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A leading underscore is not accepted by identStart; the scanner decides separately whether it
// begins a name or continues a line.
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9') || c == '_'; }

// Cuts the source into tokens in one pass before parsing begins. The list ends with exactly one
// End token, which the parser's peek and take rely on to stay inside the vector.
class Lexer {
public:
  explicit Lexer(std::string_view src) : s_(src) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    while (true) {
      // The kind of the previous token is passed on because some characters depend on it; the
      // start of the text counts as following a line break.
      Token t = next(out.empty() ? Tok::Newline : out.back().kind);
      // Runs of line breaks collapse into one Newline token. Colons are kept one by one, since a
      // colon right after a name can make that name a label.
      if (t.kind == Tok::Newline && !out.empty() && out.back().kind == Tok::Newline) continue;
      out.push_back(std::move(t));
      if (out.back().kind == Tok::End) break;
    }
    return out;
  }

private:
  std::string_view s_;
  size_t i_ = 0;
  int32_t line_ = 1;
  size_t lineStart_ = 0;

  // Columns count bytes from 1, measured from the start of the physical line, also after a
  // continued line.
  Pos here() const { return Pos{line_, static_cast<int32_t>(i_ - lineStart_ + 1)}; }
  char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  // Treats CR LF as one line break and a lone CR or LF as one as well, so line numbers agree for
  // each of these conventions. The caller must stand on a break character.
  void newline() {
    if (at(i_) == '\r' && at(i_ + 1) == '\n') ++i_;
    ++i_;
    ++line_;
    lineStart_ = i_;
  }
  void skipToEol() {
    while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
  }

  // Wraps scan to record whether a blank stood before the token. The parser needs this to tell Foo
  // (a) from Foo(a) and Debug.Print .Total from a longer member chain. A continued line counts as
  // spaced because its underscore follows a blank.
  Token next(Tok prev) {
    size_t start = i_;
    Token t = scan(prev);
    t.spaced = start < s_.size() && (s_[start] == ' ' || s_[start] == '\t');
    return t;
  }

  // Skips blanks, continued lines and comments, then reads one token. A comment stops before its
  // line break, so the statement before it still gets its Newline. prev decides whether Rem is a
  // comment and whether .5 is a number or a point after a name.
  Token scan(Tok prev) {
    while (true) {
      char c = at(i_);
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
        ++i_;
        continue;
      }
      // " _" at the end of a line continues the statement
      if (c == '_' && (i_ == 0 || s_[i_ - 1] == ' ' || s_[i_ - 1] == '\t')) {
        // Looks ahead without moving, and commits only if nothing but blanks follows the
        // underscore on this line. Otherwise the underscore is left to be read as the start of a
        // name.
        size_t k = i_ + 1;
        while (at(k) == ' ' || at(k) == '\t') ++k;
        if (at(k) == '\r' || at(k) == '\n' || k >= s_.size()) {
          i_ = k;
          if (i_ < s_.size()) newline();
          continue;
        }
      }
      if (c == '\'') {
        skipToEol();
        continue;
      }
      break;
    }
    Token t;
    t.pos = here();
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (c == '\r' || c == '\n') {
      newline();
      t.kind = Tok::Newline;
      return t;
    }
    // A colon followed by an equals sign is left for the two-character operators below, so that
    // argumentList can recognise a named argument and refuse it with a clear message.
    if (c == ':' && at(i_ + 1) != '=') {
      ++i_;
      t.kind = Tok::Colon;
      return t;
    }
    if (c == '"') return string(t);
    if ((c >= '0' && c <= '9') || (c == '.' && at(i_ + 1) >= '0' && at(i_ + 1) <= '9' && prev != Tok::Ident))
      return number(t);
    // The ampersand is also the concatenation operator. It starts a literal only when H or O and a
    // hexadecimal digit follow directly; a digit that is too large for octal is then refused in
    // radix.
    if (c == '&' && (at(i_ + 1) == 'h' || at(i_ + 1) == 'H' || at(i_ + 1) == 'o' || at(i_ + 1) == 'O') &&
        std::isxdigit(static_cast<unsigned char>(at(i_ + 2))))
      return radix(t);
    if (c == '[') {  // [name]: any name, as the objects spell it
      size_t b = ++i_;
      while (i_ < s_.size() && s_[i_] != ']' && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      // An empty pair of brackets is refused just as an unclosed one is, so a name token never has
      // empty text.
      if (at(i_) != ']' || i_ == b) fail(t.pos, "Expected: ]");
      t.kind = Tok::Ident;
      t.text = std::string(s_.substr(b, i_ - b));
      ++i_;
      return t;
    }
    // names may begin with an underscore (_Fir); a lone one is a line continuation, above
    if (identStart(c) || (c == '_' && identChar(at(i_ + 1)))) {
      size_t b = i_;
      while (identChar(at(i_))) ++i_;
      t.kind = Tok::Ident;
      t.text = std::string(s_.substr(b, i_ - b));
      // The ampersand is not taken as a suffix here, so a&b remains a concatenation. A type
      // character directly followed by another name character is not consumed either.
      char x = at(i_);
      if ((x == '$' || x == '%' || x == '#' || x == '!') && !identChar(at(i_ + 1))) {
        t.suffix = x;
        ++i_;
      }
      // Rem opens a comment only where a statement can start. Scanning again with the same prev
      // then returns the line break or the end of the text.
      if ((prev == Tok::Newline || prev == Tok::Colon) && equalsNoCase(t.text, "rem")) {
        skipToEol();
        return scan(prev);
      }
      return t;
    }
    static const char* const two[] = {"<>", "<=", ">=", ":="};
    for (const char* op : two)
      if (c == op[0] && at(i_ + 1) == op[1]) {
        i_ += 2;
        t.kind = Tok::Op;
        t.text = op;
        return t;
      }
    // strchr also finds the terminating zero of its list, so without the first test a zero byte in
    // the source would pass as an operator.
    if (c != '\0' && std::strchr("()+-*/\\^&=<>,.;#", c)) {
      ++i_;
      t.kind = Tok::Op;
      t.text = std::string(1, c);
      return t;
    }
    auto u = static_cast<unsigned char>(c);
    // Control characters and bytes outside ASCII are shown in hexadecimal because they may not
    // display. Inside string literals and comments such bytes are accepted, as those are consumed
    // before this point.
    if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", u);
      fail(t.pos, std::string("Invalid character (0x") + hex + ")");
    }
    fail(t.pos, std::string("Invalid character '") + c + "'");
  }

  // A doubled quote stands for one quote: "a""b" gives a"b. A literal cannot run over a line
  // break, and the error then points at its opening quote rather than at the line's end.
  Token string(Token t) {
    ++i_;
    std::string v;
    while (true) {
      if (i_ >= s_.size() || s_[i_] == '\n' || s_[i_] == '\r') fail(t.pos, "Expected: closing quote");
      if (s_[i_] == '"') {
        if (at(i_ + 1) == '"') {
          v.push_back('"');
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      v.push_back(s_[i_++]);
    }
    t.kind = Tok::String;
    t.text = std::move(v);
    return t;
  }

  // Reads digits, an optional fraction, an exponent and a type character, then picks the type. 1.5
  // and 3. become floating values, while in 1.Foo the point is left as an operator because a
  // letter follows it.
  Token number(Token t) {
    size_t b = i_;
    bool isFloat = false;
    while (at(i_) >= '0' && at(i_) <= '9') ++i_;
    if (at(i_) == '.' && at(i_ + 1) >= '0' && at(i_ + 1) <= '9') {
      isFloat = true;
      ++i_;
      while (at(i_) >= '0' && at(i_) <= '9') ++i_;
    } else if (at(i_) == '.' && !identStart(at(i_ + 1))) {
      isFloat = true;
      ++i_;
    }
    // The letter counts as an exponent only if digits follow, with or without a sign. 1e5 is one
    // number, but in 2Else the number ends at 2 and Else stays a word of its own.
    char e = at(i_);
    if (e == 'e' || e == 'E' || e == 'd' || e == 'D') {
      size_t k = i_ + 1;
      if (at(k) == '+' || at(k) == '-') ++k;
      if (at(k) >= '0' && at(k) <= '9') {
        while (at(k) >= '0' && at(k) <= '9') ++k;
        i_ = k;
        isFloat = true;
      }
    }
    // VBA also writes exponents with D, which strtod does not know, so 1D3 is handed over as 1e3.
    std::string text(s_.substr(b, i_ - b));
    for (char& ch : text)
      if (ch == 'd' || ch == 'D') ch = 'e';
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) fail(t.pos, "Overflow");
    char sfx = at(i_);
    t.kind = Tok::Number;
    // A type character fixes the type regardless of size. The whole-number suffixes refuse a
    // literal with a point or an exponent, so 1.5% is a syntax error, and a value that convert
    // cannot fit is an overflow.
    if (sfx == '%' || sfx == '&' || sfx == '!' || sfx == '#') {
      ++i_;
      Variant v(d), out;
      Type to = sfx == '%' ? Type::Integer : sfx == '&' ? Type::Long : sfx == '!' ? Type::Single : Type::Double;
      if ((to == Type::Integer || to == Type::Long) && isFloat) fail(t.pos, "Syntax error");
      if (convert(v, to, out) != 0) fail(t.pos, "Overflow");
      t.value = out;
      return t;
    }
    // 3 is an Integer, 40000 a Long, larger whole numbers and anything with a point or an
    // exponent a Double
    if (!isFloat && d <= 32767) t.value = Variant(static_cast<int16_t>(d));
    else if (!isFloat && d <= 2147483647.0) t.value = Variant(static_cast<int32_t>(d));
    else t.value = Variant(d);
    return t;
  }

  // Reads &H and &O literals as bit patterns. Up to 16 bits they become an Integer, so &HFFFF is
  // -1 and &H8000 is -32768; a trailing ampersand forces a Long, so &HFFFF& is 65535. Larger
  // patterns are Longs, and &HFFFFFFFF is -1 again.
  Token radix(Token t) {
    int base = (at(i_ + 1) == 'h' || at(i_ + 1) == 'H') ? 16 : 8;
    i_ += 2;
    uint64_t v = 0;
    while (true) {
      char c = at(i_);
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      if (d >= base) fail(here(), "Syntax error");
      v = v * base + d;
      // Tested after each digit, so v stays within 32 bits before the next multiplication and a
      // very long literal cannot wrap the 64-bit counter unnoticed.
      if (v > 0xFFFFFFFFull) fail(t.pos, "Overflow");
      ++i_;
    }
    t.kind = Tok::Number;
    if (at(i_) == '&') {
      ++i_;
      t.value = Variant(static_cast<int32_t>(static_cast<uint32_t>(v)));
    } else if (v <= 0xFFFF) {
      t.value = Variant(static_cast<int16_t>(static_cast<uint16_t>(v)));
    } else {
      t.value = Variant(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
    return t;
  }
};

// ---------------------------------------------------------------- tables

const char* const kReserved[] = {
    "and", "as", "byref", "byval", "call", "case", "const", "dim", "do", "each", "else", "elseif", "end",
    "eqv", "exit", "false", "for", "function", "goto", "if", "imp", "in", "is", "like", "loop", "mod",
    "new", "next", "not", "nothing", "empty", "null", "on", "option", "optional", "or", "preserve", "private",
    "public", "redim", "resume", "select", "set", "static", "step", "sub", "then", "to", "true", "until",
    "wend", "while", "with", "xor", "let", "global", "erase", "declare", "type", "enum", "property"};

// Reserved words cannot name variables, procedures or labels: ident and parsePostfix refuse them.
// After a point they are accepted, since member names are not checked against this list.
bool reserved(std::string_view w) {
  for (const char* r : kReserved)
    if (equalsNoCase(w, r)) return true;
  return false;
}

// What would let a script reach outside the system: files, programs, other components.
const char* const kForbidden[] = {
    "open", "close", "print", "kill", "shell", "createobject", "getobject", "declare", "line", "write",
    "get", "put", "seek", "lock", "unlock", "name", "mkdir", "rmdir", "chdir", "chdrive", "filecopy",
    "setattr", "sendkeys", "appactivate", "environ", "dir", "curdir", "freefile", "eof", "lof", "loc",
    "input", "filelen", "filedatetime", "getattr", "savesetting", "getsetting", "deletesetting",
    "getallsettings", "callbyname", "reset", "width", "class", "implements", "event", "raiseevent", "command",
    "macid", "macscript"};

// These words are not reserved. A script may declare a variable or procedure called Name or Line,
// and resolveName asks here only after the script's own names, constants, extension objects and
// built-ins have failed to match.
bool forbidden(std::string_view w) {
  for (const char* r : kForbidden)
    if (equalsNoCase(w, r)) return true;
  return false;
}

// Ties a function's name to its id and to the argument counts that resolveName enforces. A maximum
// of 64 equals the limit that argumentList puts on a single call.
struct BuiltinInfo {
  const char* name;
  Bi id;
  uint8_t minArgs, maxArgs;
  bool text;  // also answers to name$
};
// Several names may share an id, as clnglng and clngptr do. The order of rows does not set the
// order of ids; resolveName compares ids with Bi::Rnd, so the order inside the Bi enum matters.
const BuiltinInfo kBuiltins[] = {
    {"sin", Bi::Sin, 1, 1, false},      {"cos", Bi::Cos, 1, 1, false},       {"tan", Bi::Tan, 1, 1, false},
    {"atn", Bi::Atn, 1, 1, false},      {"exp", Bi::Exp, 1, 1, false},       {"log", Bi::Log, 1, 1, false},
    {"sqr", Bi::Sqr, 1, 1, false},      {"abs", Bi::Abs, 1, 1, false},       {"int", Bi::Int, 1, 1, false},
    {"fix", Bi::Fix, 1, 1, false},      {"sgn", Bi::Sgn, 1, 1, false},       {"round", Bi::Round, 1, 2, false},
    {"cint", Bi::CInt, 1, 1, false},    {"clng", Bi::CLng, 1, 1, false},     {"csng", Bi::CSng, 1, 1, false},
    {"cdbl", Bi::CDbl, 1, 1, false},    {"cstr", Bi::CStr, 1, 1, false},     {"cbool", Bi::CBool, 1, 1, false},
    {"val", Bi::Val, 1, 1, false},      {"str", Bi::Str, 1, 1, true},        {"len", Bi::Len, 1, 1, false},
    {"left", Bi::Left, 2, 2, true},     {"right", Bi::Right, 2, 2, true},    {"mid", Bi::Mid, 2, 3, true},
    {"instr", Bi::InStr, 2, 4, false},  {"ucase", Bi::UCase, 1, 1, true},    {"lcase", Bi::LCase, 1, 1, true},
    {"trim", Bi::Trim, 1, 1, true},     {"replace", Bi::Replace, 3, 6, true}, {"chr", Bi::Chr, 1, 1, true},
    {"asc", Bi::Asc, 1, 1, false},      {"ubound", Bi::UBound, 1, 2, false}, {"lbound", Bi::LBound, 1, 2, false},
    {"isempty", Bi::IsEmpty, 1, 1, false}, {"msgbox", Bi::MsgBox, 1, 5, false},
    {"doevents", Bi::DoEvents, 0, 0, false}, {"format", Bi::Format, 1, 4, true},
    {"cbyte", Bi::CByte, 1, 1, false},  {"isnumeric", Bi::IsNumeric, 1, 1, false},
    {"isarray", Bi::IsArray, 1, 1, false}, {"typename", Bi::TypeName, 1, 1, false},
    {"vartype", Bi::VarType, 1, 1, false}, {"hex", Bi::Hex, 1, 1, true},    {"oct", Bi::Oct, 1, 1, true},
    {"split", Bi::Split, 1, 4, false},  {"join", Bi::Join, 1, 2, false},     {"array", Bi::ArrayOf, 0, 64, false},
    {"iif", Bi::IIf, 3, 3, false},      {"ltrim", Bi::LTrim, 1, 1, true},    {"rtrim", Bi::RTrim, 1, 1, true},
    {"space", Bi::Space, 1, 1, true},   {"string", Bi::StringOf, 2, 2, true}, {"instrrev", Bi::InStrRev, 2, 4, false},
    {"strcomp", Bi::StrComp, 2, 3, false}, {"strreverse", Bi::StrReverse, 1, 1, false},
    {"choose", Bi::Choose, 2, 64, false}, {"switch", Bi::Switch, 2, 64, false},
    {"rnd", Bi::Rnd, 0, 1, false},      {"randomize", Bi::Randomize, 0, 1, false}, {"timer", Bi::Timer, 0, 0, false},
    {"now", Bi::Now, 0, 0, false},      {"date", Bi::DateFn, 0, 0, true},    {"time", Bi::TimeFn, 0, 0, true},
    {"year", Bi::Year, 1, 1, false},    {"month", Bi::Month, 1, 1, false},   {"day", Bi::Day, 1, 1, false},
    {"hour", Bi::Hour, 1, 1, false},    {"minute", Bi::Minute, 1, 1, false}, {"second", Bi::Second, 1, 1, false},
    {"weekday", Bi::Weekday, 1, 2, false}, {"dateserial", Bi::DateSerial, 3, 3, false},
    {"timeserial", Bi::TimeSerial, 3, 3, false}, {"datevalue", Bi::DateValue, 1, 1, false},
    {"timevalue", Bi::TimeValue, 1, 1, false}, {"dateadd", Bi::DateAdd, 3, 3, false},
    {"datediff", Bi::DateDiff, 3, 5, false}, {"datepart", Bi::DatePart, 2, 4, false},
    {"cdate", Bi::CDate, 1, 1, false},  {"isdate", Bi::IsDate, 1, 1, false}, {"monthname", Bi::MonthName, 1, 2, false},
    {"weekdayname", Bi::WeekdayName, 1, 3, false}, {"formatdatetime", Bi::FormatDateTime, 1, 2, false},
    {"formatnumber", Bi::FormatNumber, 1, 5, false}, {"formatpercent", Bi::FormatPercent, 1, 5, false},
    {"formatcurrency", Bi::FormatCurrency, 1, 5, false}, {"filter", Bi::Filter, 2, 4, false},
    {"strconv", Bi::StrConv, 2, 3, false}, {"clnglng", Bi::CLngLng, 1, 1, false}, {"clngptr", Bi::CLngLng, 1, 1, false},
    {"cvar", Bi::CVar, 1, 1, false},    {"ccur", Bi::CCur, 1, 1, false},     {"isobject", Bi::IsObject, 1, 1, false},
    {"isnull", Bi::IsNull, 1, 1, false}, {"iserror", Bi::IsError, 1, 1, false}, {"rgb", Bi::RGB, 3, 3, false},
    {"qbcolor", Bi::QBColor, 1, 1, false}, {"beep", Bi::Beep, 0, 0, false}, {"inputbox", Bi::InputBox, 1, 7, true},
    {"partition", Bi::Partition, 4, 4, false}, {"ascw", Bi::AscW, 1, 1, false}, {"chrw", Bi::ChrW, 1, 1, true},
};

// VBA's named constants: the character constants are texts, the rest Longs as in VBA's enums.
std::optional<Variant> vbaConstant(std::string_view name) {
  static const std::pair<const char*, const char*> texts[] = {
      {"vbCrLf", "\r\n"}, {"vbCr", "\r"}, {"vbLf", "\n"}, {"vbTab", "\t"}, {"vbNullString", ""},
      {"vbNewLine", "\r\n"}, {"vbBack", "\b"}, {"vbFormFeed", "\f"}, {"vbVerticalTab", "\v"}};
  static const std::pair<const char*, int32_t> numbers[] = {
      {"vbBinaryCompare", 0}, {"vbTextCompare", 1}, {"vbDatabaseCompare", 2},
      // MsgBox buttons, icons, defaults, modality and answers
      {"vbOKOnly", 0}, {"vbOKCancel", 1}, {"vbAbortRetryIgnore", 2}, {"vbYesNoCancel", 3}, {"vbYesNo", 4},
      {"vbRetryCancel", 5}, {"vbCritical", 16}, {"vbQuestion", 32}, {"vbExclamation", 48}, {"vbInformation", 64},
      {"vbDefaultButton1", 0}, {"vbDefaultButton2", 256}, {"vbDefaultButton3", 512}, {"vbDefaultButton4", 768},
      {"vbApplicationModal", 0}, {"vbSystemModal", 4096}, {"vbMsgBoxHelpButton", 16384},
      {"vbMsgBoxSetForeground", 65536}, {"vbMsgBoxRight", 524288}, {"vbMsgBoxRtlReading", 1048576},
      {"vbOK", 1}, {"vbCancel", 2}, {"vbAbort", 3}, {"vbRetry", 4}, {"vbIgnore", 5}, {"vbYes", 6}, {"vbNo", 7},
      {"vbObjectError", -2147221504},
      // VarType
      {"vbEmpty", 0}, {"vbNull", 1}, {"vbInteger", 2}, {"vbLong", 3}, {"vbSingle", 4}, {"vbDouble", 5},
      {"vbCurrency", 6}, {"vbDate", 7}, {"vbString", 8}, {"vbObject", 9}, {"vbError", 10}, {"vbBoolean", 11},
      {"vbVariant", 12}, {"vbDataObject", 13}, {"vbDecimal", 14}, {"vbByte", 17}, {"vbLongLong", 20},
      {"vbUserDefinedType", 36}, {"vbArray", 8192},
      // days, weeks and the named date formats
      {"vbUseSystemDayOfWeek", 0}, {"vbSunday", 1}, {"vbMonday", 2}, {"vbTuesday", 3}, {"vbWednesday", 4},
      {"vbThursday", 5}, {"vbFriday", 6}, {"vbSaturday", 7}, {"vbUseSystem", 0}, {"vbFirstJan1", 1},
      {"vbFirstFourDays", 2}, {"vbFirstFullWeek", 3}, {"vbGeneralDate", 0}, {"vbLongDate", 1},
      {"vbShortDate", 2}, {"vbLongTime", 3}, {"vbShortTime", 4},
      // tristate, StrConv, colours
      {"vbUseDefault", -2}, {"vbTrue", -1}, {"vbFalse", 0}, {"vbUpperCase", 1}, {"vbLowerCase", 2},
      {"vbProperCase", 3}, {"vbWide", 4}, {"vbNarrow", 8}, {"vbKatakana", 16}, {"vbHiragana", 32},
      {"vbUnicode", 64}, {"vbFromUnicode", 128}, {"vbBlack", 0}, {"vbRed", 0xFF}, {"vbGreen", 0xFF00},
      {"vbYellow", 0xFFFF}, {"vbBlue", 0xFF0000}, {"vbMagenta", 0xFF00FF}, {"vbCyan", 0xFFFF00},
      {"vbWhite", 0xFFFFFF}};
  for (auto& [n, v] : texts)
    if (equalsNoCase(name, n)) return Variant(v);
  // Kept out of the table of texts because a C string holding only a zero byte would read as
  // empty; the length is given explicitly here.
  if (equalsNoCase(name, "vbNullChar")) return Variant(std::string(1, '\0'));
  for (auto& [n, v] : numbers)
    if (equalsNoCase(name, n)) return Variant(v);
  return std::nullopt;
}

// Built-ins whose result has a static type (the rest give Variants).
Type builtinType(Bi b) {
  // Type::Empty means that the type is unknown until run time. staticType passes it up, which
  // makes arithmetic on such a result untyped as well.
  switch (b) {
    case Bi::CInt: return Type::Integer;
    case Bi::CLng:
    case Bi::Len: return Type::Long;
    case Bi::CSng: return Type::Single;
    case Bi::CDbl: return Type::Double;
    case Bi::CStr: return Type::String;
    case Bi::CBool: return Type::Boolean;
    case Bi::CByte: return Type::Byte;
    case Bi::CLngLng: return Type::LongLong;
    default: return Type::Empty;
  }
}

// A name without a suffix matches any row, but a dollar sign matches only functions marked as
// text: Left$ is found and Len$ is not. Other type characters find nothing, so a name like Day%
// can still become a variable.
const BuiltinInfo* findBuiltin(std::string_view name, char suffix) {
  for (const BuiltinInfo& b : kBuiltins)
    if (equalsNoCase(name, b.name) && (suffix == 0 || (suffix == '$' && b.text))) return &b;
  return nullptr;
}

// An absent result means that the word is no type, while Type::Empty is a valid answer that stands
// for Variant. Callers must keep the two apart.
std::optional<Type> typeName(std::string_view w) {
  static const std::pair<const char*, Type> names[] = {
      {"variant", Type::Empty}, {"boolean", Type::Boolean}, {"integer", Type::Integer}, {"long", Type::Long},
      {"longlong", Type::LongLong}, {"single", Type::Single}, {"double", Type::Double}, {"string", Type::String},
      {"object", Type::Object}, {"byte", Type::Byte},
      // dates are their serial numbers, as VBA stores them
      {"date", Type::Double}};
  for (auto& [n, t] : names)
    if (equalsNoCase(w, n)) return t;
  return std::nullopt;
}

// No suffix, passed as 0, gives Type::Empty and so an untyped variable.
Type suffixType(char s) {
  switch (s) {
    case '%': return Type::Integer;
    case '$': return Type::String;
    case '!': return Type::Single;
    case '#': return Type::Double;
    default: return Type::Empty;
  }
}

// The first limit bounds the recursion of the parser, counted by DepthGuard; the second bounds the
// height of finished trees, counted by measure. A parenthesis costs two levels of depth, one in
// parseExpr and one in parseUnary, so about 80 nested pairs reach the limit.
constexpr int kMaxDepth = 160;
constexpr int kMaxHeight = 400;

// Long operator and member chains are built in a loop, not by recursion: their height is
// checked here so that evaluating, resolving and freeing them stays within the stack.
void measure(Expr& e) {
  // The height is one more than that of the tallest child, so children must be measured before
  // their parent. In a + b + c the names have height 1, the inner sum 2 and the outer sum 3.
  // Omitted arguments are null and are skipped.
  int h = 0;
  if (e.a) h = std::max<int>(h, e.a->height);
  if (e.b) h = std::max<int>(h, e.b->height);
  for (auto& x : e.args)
    if (x) h = std::max<int>(h, x->height);
  if (h + 1 > kMaxHeight) fail(e.pos, "Expression too complex");
  e.height = static_cast<uint16_t>(h + 1);
}

// ---------------------------------------------------------------- parser

class Parser {
public:
  Parser(std::vector<Token> toks, const std::vector<std::string>& exts) : t_(std::move(toks)), exts_(exts) {
    // procedure names, known before their bodies are parsed
    for (size_t i = 0; i + 1 < t_.size(); ++i) {
      // A header is Sub or Function that does not follow End or Exit. The collected names let
      // statement accept a call to a procedure that appears further down, even if its name is on
      // the forbidden list.
      bool head = isKw(t_[i], "sub") || isKw(t_[i], "function");
      bool closing = i > 0 && (isKw(t_[i - 1], "end") || isKw(t_[i - 1], "exit"));
      if (head && !closing && t_[i + 1].kind == Tok::Ident) procNames_.push_back(t_[i + 1].text);
    }
  }

  // Works in two passes: first the whole text is parsed into trees, then names are resolved. This
  // lets a procedure use procedures and module variables that are declared after it. The module is
  // handed over at the end, so the parser serves for one module.
  std::unique_ptr<Module> module() {
    mod_ = std::make_unique<Module>();
    while (true) {
      skipSeparators();
      if (peek().kind == Tok::End) break;
      moduleItem();
    }
    for (auto& p : mod_->procs) resolveProc(*p);
    // The sizes of all fixed arrays at module level, Static locals included, are added up and
    // tested against the memory limit before any of them is allocated. A script with many large
    // arrays thus fails with a message instead of using up memory.
    size_t items = 0;
    for (const SlotDecl& d : mod_->globalDecls)
      if (d.shape == Shape::FixedArray) items += fixedItems(d);
    if (items * sizeof(Variant) > static_cast<size_t>(kMaxLiveBytes) ||
        valueBytes() + static_cast<int64_t>(items * sizeof(Variant)) > kMaxLiveBytes)
      fail(Pos{1, 1}, "Out of memory");
    // Values are created in the order of globalDecls, so a slot number found by findGlobal indexes
    // both lists. Constants take up a slot too, which keeps the two in step.
    mod_->globals.reserve(mod_->globalDecls.size());
    for (const SlotDecl& d : mod_->globalDecls) mod_->globals.push_back(initialValue(d));
    return std::move(mod_);
  }

private:
  std::vector<Token> t_;
  // Index of the next token to read. Apart from selectStatement, which steps back once, it only
  // moves forward.
  size_t p_ = 0;
  const std::vector<std::string>& exts_;
  std::unique_ptr<Module> mod_;
  // The procedure being parsed or resolved, and null at module level. lookupConst uses it to
  // decide whether locals are in scope.
  Proc* proc_ = nullptr;
  int depth_ = 0;
  // blocks open while a procedure is parsed, for the labels a GoTo may reach
  std::vector<Block*> openBlocks_;
  // A GoTo may come before its label, so each one is kept with the blocks that were open around it
  // and judged by checkGotos once the body is complete.
  struct PendingGoto {
    Pos pos;
    int32_t label;
    std::vector<Block*> chain;
  };
  std::vector<PendingGoto> gotos_;
  // Maps a label's id to the block it stands in. Blocks are identified by address here and in the
  // chains, so a block that can hold labels must not move while its procedure is being parsed.
  std::vector<std::pair<int32_t, Block*>> labelHome_;
  // Labels named by On Error GoTo and by Resume, kept apart from gotos_ because they follow a
  // stricter rule in checkGotos.
  std::vector<std::pair<Pos, int32_t>> handlerLabels_;
  // A stack of the hidden slots of the With blocks now open; a leading point refers to the
  // innermost one.
  std::vector<int32_t> withSlots_;
  int16_t optionBase_ = 0;
  std::vector<std::string> procNames_;

  bool declaredProc(std::string_view name) const {
    for (const std::string& p : procNames_)
      if (equalsNoCase(p, name)) return true;
    return false;
  }

  // Counts one level for as long as the enclosing function runs. Statements, blocks and
  // expressions share the same counter, so deeply nested blocks leave less room for nested
  // parentheses.
  struct DepthGuard {
    Parser& p;
    DepthGuard(Parser& parser, Pos pos) : p(parser) {
      if (++p.depth_ > kMaxDepth) fail(pos, "Expression or block nesting too deep");
    }
    ~DepthGuard() { --p.depth_; }
  };

  // Looking past the end yields the End token, so callers can look ahead without checking bounds.
  // The returned reference stays valid after take, since the token list is not changed during
  // parsing.
  const Token& peek(size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
  Token take() {
    Token t = t_[p_];
    // The End token is not passed, so repeated calls at the end keep returning it.
    if (p_ + 1 < t_.size()) ++p_;
    return t;
  }
  // A word with a type character is not a keyword, so Mid$ or Next% does not match here.
  bool isKw(const Token& t, const char* w) const { return t.kind == Tok::Ident && t.suffix == 0 && equalsNoCase(t.text, w); }
  bool kw(const char* w, size_t k = 0) const { return isKw(peek(k), w); }
  bool acceptKw(const char* w) {
    if (!kw(w)) return false;
    take();
    return true;
  }
  void expectKw(const char* w) {
    if (!acceptKw(w)) fail(peek().pos, std::string("Expected: ") + w);
  }
  bool op(const char* o, size_t k = 0) const { return peek(k).kind == Tok::Op && peek(k).text == o; }
  bool acceptOp(const char* o) {
    if (!op(o)) return false;
    take();
    return true;
  }
  void expectOp(const char* o) {
    if (!acceptOp(o)) fail(peek().pos, std::string("Expected: ") + o);
  }
  // Else is not counted here. Callers that may stand inside a one-line If test for it in addition.
  bool endOfStatement() const {
    Tok k = peek().kind;
    return k == Tok::Newline || k == Tok::Colon || k == Tok::End;
  }
  void expectEnd() {
    // Else is accepted but left in place, because in If a Then b = 1 Else b = 2 the assignment
    // ends there and ifStatement has still to see the word.
    if (!endOfStatement() && !kw("else")) fail(peek().pos, "Expected: end of statement");
  }
  void skipSeparators() {
    while (peek().kind == Tok::Newline || peek().kind == Tok::Colon) take();
  }
  // The argument describes what was expected and is used for the message only. The type character
  // is lost here, so callers that need it read peek().suffix first.
  std::string ident(const char* what) {
    const Token& t = peek();
    if (t.kind != Tok::Ident || reserved(t.text)) fail(t.pos, std::string("Expected: ") + what);
    return take().text;
  }

  // ---- declarations

  [[noreturn]] void outside(Pos p, std::string_view w) {
    fail(p, "'" + std::string(w) + "' is not available in macro scripts");
  }

  // Handles one declaration or procedure at module level. The reference t keeps pointing at the
  // item's first token even after words have been taken, which the messages at the end rely on.
  void moduleItem() {
    const Token& t = peek();
    if (t.kind == Tok::Op && t.text == "#") fail(t.pos, "Conditional compilation (#If) is not supported");
    if (t.kind != Tok::Ident) fail(t.pos, "Invalid outside procedure");
    if (acceptKw("option")) {
      if (acceptKw("explicit")) {
        mod_->optionExplicit = true;
      } else if (acceptKw("base")) {
        // the lower bound of arrays declared with an upper bound only
        const Token& b = peek();
        if (b.kind != Tok::Number || b.value.type() != Type::Integer || (b.value.integer() != 0 && b.value.integer() != 1))
          fail(b.pos, "Expected: 0 or 1");
        // Takes effect for declarations parsed from here on, because declarations and
        // redimStatement read optionBase_ as they go.
        optionBase_ = take().value.integer();
        mod_->optionBase = optionBase_;
      } else if (acceptKw("compare")) {
        if (acceptKw("text")) mod_->compareText = true;
        else expectKw("binary");
      } else {
        fail(peek().pos, "Expected: Explicit");
      }
      expectEnd();
      return;
    }
    // The scope word is consumed and leaves no mark on the declaration. It may stand before Sub,
    // Function or Const, or directly before a variable list, where it takes the place of Dim.
    bool scoped = acceptKw("public") || acceptKw("private") || acceptKw("global");
    if (kw("declare")) outside(peek().pos, "Declare");
    if (kw("static")) fail(peek().pos, "Static procedures are not supported");
    if (kw("type")) fail(peek().pos, "User-defined types (Type) are not supported");
    if (kw("enum")) fail(peek().pos, "Enum is not supported");
    if (kw("property")) fail(peek().pos, "Property procedures are not supported");
    if (kw("sub") || kw("function")) {
      procedure();
      return;
    }
    if (acceptKw("const")) {
      constants(nullptr);
      return;
    }
    if (acceptKw("dim") || scoped) {
      declarations(nullptr);
      return;
    }
    if (forbidden(t.text)) outside(t.pos, t.text);
    fail(t.pos, "Invalid outside procedure");
  }

  // Slot declarations of a Dim list; proc null declares module variables.
  void declarations(Proc* proc, bool isStatic = false) {
    // Parses each name with its bounds and type and passes it to declare. Bounds must be constant,
    // as the size of a fixed array is settled here; empty parentheses give a dynamic array that
    // ReDim sizes later.
    do {
      Pos pos = peek().pos;
      char sfx = peek().suffix;
      std::string name = ident("identifier");
      SlotDecl d;
      d.name = name;
      d.type = suffixType(sfx);
      if (acceptOp("(")) {
        if (acceptOp(")")) {
          d.shape = Shape::DynArray;
        } else {
          d.shape = Shape::FixedArray;
          d.dims = 0;
          uint64_t count = 1;
          do {
            if (d.dims == Array::kMaxDims) fail(peek().pos, "Arrays of more than three dimensions are not supported");
            // A single bound is the upper one, and the lower one comes from Option Base: a(5) has
            // 6 elements under base 0 and 5 under base 1. If To follows, the number already read
            // becomes the lower bound.
            int32_t lo = optionBase_, hi = constInt(parseExpr());
            if (acceptKw("to")) {
              lo = hi;
              hi = constInt(parseExpr());
            }
            if (hi < lo) fail(pos, "Subscript out of range");
            count *= static_cast<uint64_t>(int64_t(hi) - lo + 1);
            // Tested after each dimension, before a further one multiplies the count again. Dim
            // a(1 To 3, 2) under base 0 gives 3 and then 9.
            if (count > kMaxArrayItems) fail(pos, "Out of memory");
            // The first dimension has its own fields, and the others start at index 0 of lower2
            // and upper2. fixedItems and initialValue read them back with the same offset.
            if (d.dims == 0) {
              d.lower = lo;
              d.upper = hi;
            } else {
              d.lower2[d.dims - 1] = lo;
              d.upper2[d.dims - 1] = hi;
            }
            ++d.dims;
          } while (acceptOp(","));
          expectOp(")");
        }
      }
      if (acceptKw("as")) {
        if (kw("new")) fail(peek().pos, "'New' is not available in macro scripts");
        d.type = declaredType();
      }
      declare(proc, pos, std::move(d), isStatic);
    } while (acceptOp(","));
    expectEnd();
  }

  // Type::Empty is a valid answer for Variant, so the test is on the presence of a result and not
  // on its value.
  Type declaredType() {
    const Token& t = peek();
    auto ty = t.kind == Tok::Ident ? typeName(t.text) : std::nullopt;
    if (!ty) fail(t.pos, "User-defined type not defined");
    take();
    if (*ty == Type::String && acceptOp("*")) fail(peek().pos, "Fixed-length strings are not supported");
    return *ty;
  }

  // Returns the slot number, or -1 if there is none. Slots the parser makes for itself have names
  // starting with the character \x01, which an ordinary identifier cannot contain.
  int32_t findLocal(const Proc& p, std::string_view name) const {
    for (size_t i = 0; i < p.locals.size(); ++i)
      if (equalsNoCase(p.locals[i].name, name)) return static_cast<int32_t>(i);
    return -1;
  }
  int32_t findGlobal(std::string_view name) const {
    for (size_t i = 0; i < mod_->globalDecls.size(); ++i)
      if (equalsNoCase(mod_->globalDecls[i].name, name)) return static_cast<int32_t>(i);
    return -1;
  }

  void declare(Proc* proc, Pos pos, SlotDecl d, bool isStatic) {
    if (proc) {
      // The name of the procedure is refused as well, since inside a function it stands for the
      // result.
      if (findLocal(*proc, d.name) >= 0 || equalsNoCase(d.name, proc->name)) fail(pos, "Duplicate declaration in current scope");
      if (isStatic) {
        // a Static local keeps its value between calls: it lives with the module
        d.name = "\x01" + proc->name + "." + d.name;
        mod_->globalDecls.push_back(d);
        // The local entry is only a signpost under the short name. Its lower field holds the index
        // of the module slot, which resolveName follows; it is not an array bound here.
        SlotDecl alias = d;
        alias.name = d.name.substr(d.name.find('.') + 1);
        alias.isConst = false;
        alias.byRefParam = false;
        alias.staticAlias = true;
        alias.lower = static_cast<int32_t>(mod_->globalDecls.size() - 1);
        proc->locals.push_back(std::move(alias));
        return;
      }
      proc->locals.push_back(std::move(d));
    } else {
      if (findGlobal(d.name) >= 0) fail(pos, "Duplicate declaration in current scope");
      mod_->globalDecls.push_back(std::move(d));
    }
  }

  // Each value is worked out at once, so an expression can use only literals, VBA's constants and
  // constants declared before it. With As or a type character the value is converted now; without
  // one it keeps the type the expression gave.
  void constants(Proc* proc) {
    do {
      Pos pos = peek().pos;
      char sfx = peek().suffix;
      std::string name = ident("identifier");
      Type ty = suffixType(sfx);
      if (acceptKw("as")) ty = declaredType();
      expectOp("=");
      ExprP e = parseExpr();
      std::optional<Variant> v = fold(*e);
      if (!v) fail(e->pos, "Constant expression required");
      SlotDecl d;
      d.name = name;
      d.isConst = true;
      if (ty != Type::Empty) {
        Variant c;
        if (convert(*v, ty, c) != 0) fail(pos, "Type mismatch");
        d.constValue = c;
      } else {
        d.constValue = *v;
      }
      d.type = ty;
      declare(proc, pos, std::move(d), false);
    } while (acceptOp(","));
    expectEnd();
  }

  // Follows the scoping rules: a local variable hides a module constant of the same name, and the
  // answer is then that there is no constant.
  std::optional<Variant> lookupConst(std::string_view name) const {
    if (proc_) {
      int32_t s = findLocal(*proc_, name);
      if (s >= 0) {
        if (proc_->locals[s].isConst) return proc_->locals[s].constValue;
        return std::nullopt;
      }
    }
    int32_t g = findGlobal(name);
    if (g >= 0 && mod_->globalDecls[g].isConst) return mod_->globalDecls[g].constValue;
    // VBA's own constants are consulted only if the module has no such name, so a module variable
    // called vbRed hides the built-in one.
    if (g < 0) {
      if (auto c = vbaConstant(name)) return c;
    }
    return std::nullopt;
  }

  // Evaluates a tree of literals, constant names, parentheses and operators with the functions
  // used for values, and gives no result for anything else. It works on unresolved trees, so names
  // are looked up directly.
  std::optional<Variant> fold(const Expr& e) const {
    try {
      switch (e.kind) {
        case EK::Literal: return e.value;
        case EK::Name:
          if (e.hasArgs) return std::nullopt;
          return lookupConst(e.name);
        case EK::Paren: return fold(*e.a);
        case EK::Neg:
        case EK::Not: {
          auto v = fold(*e.a);
          // An operand that is not constant makes the whole expression not constant; the caller
          // chooses the message.
          if (!v) return v;
          Variant r;
          if (e.kind == EK::Neg) negate(*v, r);
          else logicalNot(*v, r);
          narrowTo(r, staticUnary(e.kind == EK::Not, v->type()));
          return r;
        }
        case EK::Binary: {
          auto l = fold(*e.a);
          if (!l) return l;
          auto r = fold(*e.b);
          if (!r) return r;
          // constants are typed: they overflow as typed variables do
          Variant out;
          if (isComparison(e.op)) {
            compare(e.op, *l, *r, l->type(), r->type(), mod_->compareText, out);
            return out;
          }
          binary(e.op, *l, *r, out);
          if (l->type() != Type::Empty && r->type() != Type::Empty) narrowTo(out, staticResult(e.op, l->type(), r->type()));
          return out;
        }
        default: return std::nullopt;
      }
    } catch (const RtError& err) {
      // An error in the arithmetic becomes a parse error at the operation that caused it. Operands
      // report their own errors first, so the innermost position wins.
      fail(e.pos, err.description);
    }
  }

  // Takes over the expression and drops it once it has been evaluated, as only the number is
  // needed.
  int32_t constInt(ExprP e) {
    auto v = fold(*e);
    if (!v) fail(e->pos, "Constant expression required");
    int32_t r;
    if (toLong(*v, r) != 0) fail(e->pos, "Type mismatch");
    return r;
  }

  // Parses the header and the body. Slots are laid out with the parameters first, then a
  // function's result, then locals in the order they turn up, so nothing may be added to locals
  // before the parameters.
  void procedure() {
    Token head = take();
    bool isFunction = isKw(head, "function");
    auto proc = std::make_unique<Proc>();
    proc->isFunction = isFunction;
    proc->pos = head.pos;
    Pos namePos = peek().pos;
    char sfx = peek().suffix;
    proc->name = ident("procedure name");
    for (auto& p : mod_->procs)
      if (equalsNoCase(p->name, proc->name)) fail(namePos, "Ambiguous name detected: " + proc->name);
    if (findGlobal(proc->name) >= 0) fail(namePos, "Ambiguous name detected: " + proc->name);
    // Valid because the procedure is added to the list at the end of this method and procedures do
    // not nest, so the count cannot change in between.
    proc->index = static_cast<int32_t>(mod_->procs.size());
    proc_ = proc.get();
    if (acceptOp("(")) {
      if (!acceptOp(")")) {
        bool sawOptional = false;
        do {
          Pos ppos = peek().pos;
          Param prm;
          if (acceptKw("optional")) prm.optional = true;
          if (acceptKw("byval")) prm.byRef = false;
          else acceptKw("byref");
          if (kw("paramarray")) fail(peek().pos, "ParamArray is not supported");
          char psfx = peek().suffix;
          SlotDecl d;
          d.name = ident("parameter name");
          d.type = suffixType(psfx);
          if (acceptOp("(")) {
            expectOp(")");
            d.shape = Shape::DynArray;
            if (!prm.byRef) fail(ppos, "Array argument must be ByRef");
          }
          if (acceptKw("as")) d.type = declaredType();
          // A default must be constant. Once one parameter is optional the following ones must be
          // too; resolveName depends on this when it checks the leading arguments only.
          if (prm.optional) {
            sawOptional = true;
            if (acceptOp("=")) {
              ExprP e = parseExpr();
              auto v = fold(*e);
              if (!v) fail(e->pos, "Constant expression required");
              prm.defaultValue = *v;
            }
          } else if (sawOptional) {
            fail(ppos, "Expected: Optional");
          }
          d.byRefParam = prm.byRef;
          prm.slot = static_cast<int32_t>(proc->locals.size());
          if (findLocal(*proc, d.name) >= 0) fail(ppos, "Duplicate declaration in current scope");
          proc->locals.push_back(std::move(d));
          proc->params.push_back(std::move(prm));
        } while (acceptOp(","));
        expectOp(")");
      }
    }
    if (isFunction) {
      SlotDecl r;
      // The result has a hidden name. Scripts reach it through the function's own name, which
      // resolveName maps to resultSlot.
      r.name = "\x01result";
      r.type = suffixType(sfx);
      if (acceptKw("as")) {
        r.type = declaredType();
        if (acceptOp("(")) {
          expectOp(")");
          r.shape = Shape::DynArray;
        }
      }
      proc->resultSlot = static_cast<int32_t>(proc->locals.size());
      proc->locals.push_back(std::move(r));
    }
    expectEnd();
    // Label ids are positions in one procedure's label list, so entries left from the previous
    // procedure would be taken for labels of this one.
    gotos_.clear();
    labelHome_.clear();
    handlerLabels_.clear();
    openBlocks_.clear();
    std::string end = block(proc->body, {isFunction ? "end function" : "end sub"});
    (void)end;
    expectEnd();
    // Run after the body because labels may follow the jumps to them, and while proc still owns
    // the blocks whose addresses are compared.
    checkGotos(*proc);
    mod_->procs.push_back(std::move(proc));
    proc_ = nullptr;
  }

  void checkGotos(const Proc& proc) {
    // An error handler can be entered from anywhere in the procedure, so its label must stand
    // directly in the body and not inside a loop or an If.
    for (auto& [pos, label] : handlerLabels_) {
      Block* home = nullptr;
      for (auto& [l, b] : labelHome_)
        if (l == label) home = b;
      if (!home) fail(pos, "Label not defined");
      if (home != &proc.body) fail(pos, "An error handler label must stand at the procedure's top level");
    }
    for (auto& g : gotos_) {
      Block* home = nullptr;
      for (auto& [l, b] : labelHome_)
        if (l == g.label) home = b;
      if (!home) fail(g.pos, "Label not defined");
      // A jump may stay in its block or leave to an enclosing one. From inside a For, a label in
      // the procedure's body is on the chain and is accepted; from the body, a label inside the
      // For is not.
      if (std::find(g.chain.begin(), g.chain.end(), home) == g.chain.end())
        fail(g.pos, "GoTo into a block is not supported");
    }
  }

  // Gives a label its number at the first mention, whether that is the jump or the label itself. A
  // number alone therefore does not show that the label exists; labelHome_ does.
  int32_t labelId(const std::string& name) {
    for (size_t i = 0; i < proc_->labels.size(); ++i)
      if (equalsNoCase(proc_->labels[i], name)) return static_cast<int32_t>(i);
    proc_->labels.push_back(name);
    return static_cast<int32_t>(proc_->labels.size() - 1);
  }

  // ---- statements

  // Does the line start with one of the terminators ("end if", "loop", ...)?
  bool atTerminator(const std::vector<std::string>& terms, std::string& which) const {
    // A terminator of two words must match two tokens in a row, so End alone is not taken for End
    // If. Nothing is consumed here.
    for (const std::string& t : terms) {
      size_t sp = t.find(' ');
      if (sp == std::string::npos) {
        if (kw(t.c_str())) return which = t, true;
      } else if (kw(t.substr(0, sp).c_str()) && kw(t.substr(sp + 1).c_str(), 1)) {
        return which = t, true;
      }
    }
    return false;
  }

  // Statements up to a terminator; consumes the terminator's words.
  std::string block(Block& b, const std::vector<std::string>& terms) {
    // The terminator is returned so that callers with several choices, as for If and Select, know
    // how the block ended. The block stays on openBlocks_ while its statements are parsed, which
    // is how GoTo learns its surroundings.
    DepthGuard g(*this, peek().pos);
    openBlocks_.push_back(&b);
    std::string which;
    while (true) {
      skipSeparators();
      if (peek().kind == Tok::End) {
        fail(peek().pos, "Expected: " + terms.back());
      }
      if (atTerminator(terms, which)) {
        take();
        if (which.find(' ') != std::string::npos) take();
        break;
      }
      // A closing word that belongs to another block is reported as the missing terminator of this
      // one. Without this test, End If inside a For would reach the End statement and give a less
      // useful message.
      if (kw("end") && (kw("sub", 1) || kw("function", 1) || kw("if", 1) || kw("select", 1) || kw("with", 1)))
        fail(peek().pos, "Expected: " + terms.back());
      if (kw("next") || kw("loop") || kw("wend") || kw("else") || kw("elseif") || kw("case"))
        fail(peek().pos, "Expected: " + terms.back());
      // a label: an identifier and a colon, or a line number, at the start of a line
      if (peek().kind == Tok::Ident && peek(1).kind == Tok::Colon && !reserved(peek().text) &&
          (p_ == 0 || t_[p_ - 1].kind == Tok::Newline)) {
        // The colon is left for skipSeparators. A name at the start of a line with a colon right
        // after it is read as a label even if a procedure has that name.
        addLabel(b, take());
        continue;
      }
      // A line number needs no colon: in 10 x = 1 the label is stored first and the statement is
      // read on the next turn of the loop.
      if (peek().kind == Tok::Number && (p_ == 0 || t_[p_ - 1].kind == Tok::Newline)) {
        addLabel(b, take());
        continue;
      }
      statement(b);
    }
    openBlocks_.pop_back();
    return which;
  }

  void addLabel(Block& b, const Token& t) {
    // Numbers are turned into text in the same way as in gotoTarget, so the label 100 and GoTo 100
    // meet under one name.
    std::string name = t.kind == Tok::Number ? toText(t.value) : t.text;
    int32_t id = labelId(name);
    for (auto& [l, home] : labelHome_)
      if (l == id) fail(t.pos, "Duplicate label");
    labelHome_.push_back({id, &b});
    // Stores the index of the statement that comes next. For a label at the end of a block this
    // equals the number of statements, one past the last.
    b.labels.push_back({id, static_cast<int32_t>(b.stmts.size())});
  }

  std::unique_ptr<Stmt> newStmt(SK kind, Pos pos) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->pos = pos;
    return s;
  }

  // Records the jump with a copy of the blocks open now, since openBlocks_ will have changed by
  // the time checkGotos runs.
  void gotoTarget(Stmt& s) {
    const Token& t = peek();
    std::string name;
    if (t.kind == Tok::Number) name = toText(take().value);
    else name = ident("label");
    s.label = labelId(name);
    gotos_.push_back({s.pos, s.label, openBlocks_});
  }

  // Decides by the first word. Keywords come first, then words that would reach outside, and what
  // is left is an assignment, Debug.Print or a call.
  void statement(Block& b) {
    DepthGuard guard(*this, peek().pos);
    const Token& t = peek();
    Pos pos = t.pos;
    if (t.kind == Tok::Op && t.text == "#") fail(pos, "Conditional compilation (#If) is not supported");
    if (t.kind != Tok::Ident && !(t.kind == Tok::Op && t.text == ".")) fail(pos, "Syntax error");
    std::string w = lower(t.text);
    if (w == "dim" || w == "static" || w == "private" || w == "public") {
      if (w != "dim" && w != "static") fail(pos, "Invalid inside procedure");
      take();
      if (acceptKw("const")) return constants(proc_);
      return declarations(proc_, w == "static");
    }
    if (w == "const") {
      take();
      return constants(proc_);
    }
    if (w == "if") return ifStatement(b);
    if (w == "for") return forStatement(b);
    if (w == "do") return doStatement(b);
    if (w == "while") return whileStatement(b);
    if (w == "select") return selectStatement(b);
    if (w == "redim") return redimStatement(b);
    if (w == "exit") {
      take();
      auto s = newStmt(SK::Exit, pos);
      if (acceptKw("sub")) {
        if (proc_->isFunction) fail(pos, "Exit Sub not allowed in Function");
        s->sub = uint8_t(ExitKind::Proc);
      } else if (acceptKw("function")) {
        if (!proc_->isFunction) fail(pos, "Exit Function not allowed in Sub");
        s->sub = uint8_t(ExitKind::Proc);
      } else if (acceptKw("for")) {
        // The counters know only loops that are open around this statement, so an Exit without a
        // matching loop is found during parsing.
        if (!loops_.for_) fail(pos, "Exit For not within For...Next");
        s->sub = uint8_t(ExitKind::For);
      } else if (acceptKw("do")) {
        if (!loops_.do_) fail(pos, "Exit Do not within Do...Loop");
        s->sub = uint8_t(ExitKind::Do);
      } else {
        fail(peek().pos, "Expected: Do or For or Sub or Function");
      }
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (w == "on") {
      take();
      expectKw("error");
      auto s = newStmt(SK::OnError, pos);
      if (acceptKw("resume")) {
        expectKw("next");
        s->sub = uint8_t(OnErrKind::ResumeNext);
      } else if (acceptKw("goto")) {
        // GoTo 0 turns error handling off and is not a jump to a label called 0. Any other number
        // is taken as a line number.
        if (peek().kind == Tok::Number && peek().value.type() == Type::Integer && peek().value.integer() == 0) {
          take();
          s->sub = uint8_t(OnErrKind::Off);
        } else {
          s->sub = uint8_t(OnErrKind::Goto);
          gotoTarget(*s);
          // gotoTarget has filed the label as an ordinary jump. It is moved to handlerLabels_,
          // because a handler label is not tied to the blocks around the On Error statement.
          gotos_.pop_back();
          handlerLabels_.push_back({pos, s->label});
        }
      } else {
        fail(peek().pos, "Expected: GoTo or Resume");
      }
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (w == "resume") {
      take();
      auto s = newStmt(SK::Resume, pos);
      if (acceptKw("next")) {
        s->sub = uint8_t(ResumeKind::Next);
      } else if (!endOfStatement() && !kw("else")) {
        s->sub = uint8_t(ResumeKind::Label);
        gotoTarget(*s);
        // As with On Error, the target is checked as a handler label and must stand at the top
        // level of the procedure.
        gotos_.pop_back();
        handlerLabels_.push_back({pos, s->label});
      } else {
        s->sub = uint8_t(ResumeKind::Here);
      }
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (w == "goto") {
      take();
      auto s = newStmt(SK::Goto, pos);
      gotoTarget(*s);
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (w == "end" || w == "stop") {
      take();
      if (w == "end" && !endOfStatement() && !kw("else")) fail(peek().pos, "Expected: end of statement");
      // End closing a block has been dealt with in block, so here it is the statement that ends
      // the script. Stop becomes a Nop.
      b.stmts.push_back(newStmt(w == "end" ? SK::End : SK::Nop, pos));
      return;
    }
    if (w == "erase") {
      take();
      auto s = newStmt(SK::Erase, pos);
      do {
        s->exprs.push_back(parsePostfix());
      } while (acceptOp(","));
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (w == "with") {
      take();
      auto s = newStmt(SK::With, pos);
      // Parsed before the new slot is pushed, so in With .Child the point still refers to the
      // object of the outer With.
      s->value = parseExpr();
      expectEnd();
      // the object lives in a hidden slot that .Member refers to
      SlotDecl hidden;
      hidden.name = "\x01with" + std::to_string(proc_->locals.size());
      // The statement's label field carries the slot number here, not a label. It must be read
      // before the slot is added, when the size equals the index the slot will get.
      s->label = static_cast<int32_t>(proc_->locals.size());
      proc_->locals.push_back(std::move(hidden));
      withSlots_.push_back(s->label);
      s->blocks.emplace_back();
      block(s->blocks[0], {"end with"});
      withSlots_.pop_back();
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (w == "option") fail(pos, "Invalid inside procedure");
    if (w == "gosub") fail(pos, "GoSub is not supported");
    if ((w == "lset" || w == "rset") && !(peek(1).kind == Tok::Op && peek(1).text == "=")) {
      // LSet s = text: the variable as the only argument of an assignment's target
      take();
      // LSet and RSet are expressed as an assignment to a built-in whose only argument is the
      // variable; textTarget checks that argument during resolution. If an equals sign follows the
      // word directly, it is a plain variable name and does not come this way.
      auto target = std::make_unique<Expr>();
      target->kind = EK::Builtin;
      target->bi = w == "lset" ? Bi::LSet : Bi::RSet;
      target->pos = pos;
      target->hasArgs = true;
      target->args.push_back(parsePostfix());
      measure(*target);
      expectOp("=");
      auto s = newStmt(SK::Assign, pos);
      s->target = std::move(target);
      s->value = parseExpr();
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    // a statement that would reach outside, unless the module gives the name a meaning
    if (w == "declare" || (forbidden(w) && !(peek(1).kind == Tok::Op && peek(1).text == "=") &&
                           findLocal(*proc_, w) < 0 && findGlobal(w) < 0 && !declaredProc(w)))
      outside(pos, t.text);
    bool isSet = false, isCall = false;
    if (w == "set" || w == "let") {
      take();
      isSet = w == "set";
    } else if (w == "call") {
      take();
      isCall = true;
    } else if (reserved(w)) {
      fail(pos, "Syntax error");
    }
    // Foo (a + 1) * 2, b: a spaced parenthesis after the procedure's name opens an argument
    ExprP target = parsePostfix(!isCall);
    // parsePostfix does not read operators, so the first equals sign is the assignment and later
    // ones are comparisons: a = b = c stores the result of b = c in a.
    if (!isCall && acceptOp("=")) {
      auto s = newStmt(SK::Assign, pos);
      s->isSet = isSet;
      s->target = std::move(target);
      s->value = parseExpr();
      expectEnd();
      b.stmts.push_back(std::move(s));
      return;
    }
    if (isSet) fail(peek().pos, "Expected: =");
    // Debug.Print a; b, c
    if (target->kind == EK::Member && equalsNoCase(target->name, "print") && target->a->kind == EK::Name &&
        equalsNoCase(target->a->name, "debug") && !target->hasArgs) {
      // Expressions and separators are stored in parallel, with 0 where no separator follows.
      // Debug.Print a,,b gives a with a comma, a null with a comma, and b with 0.
      auto s = newStmt(SK::Print, pos);
      while (!endOfStatement() && !kw("else")) {
        if (op(";") || op(",")) {
          s->exprs.push_back(nullptr);
          s->seps.push_back(take().text[0]);
          continue;
        }
        s->exprs.push_back(parseExpr());
        s->seps.push_back(op(";") || op(",") ? take().text[0] : 0);
      }
      b.stmts.push_back(std::move(s));
      return;
    }
    // Indexing a result, as in Foo(1)(2), yields an Item and a bare With reference a Local;
    // neither can be called as a statement.
    if (target->kind != EK::Name && target->kind != EK::Member) fail(pos, "Expected: procedure name");
    if (!endOfStatement() && !kw("else")) {
      if (isCall) fail(peek().pos, "Expected: end of statement");
      // Foo (a), b: the first argument was parenthesised
      std::vector<ExprP> args;
      // Without a blank, Foo(a), b has already taken a as a complete argument list. It is turned
      // back into a parenthesised first argument, the same tree that Foo (a), b produces, and the
      // rest of the list is added to it.
      if (target->hasArgs) {
        if (target->args.size() != 1 || !target->args[0] || !op(",")) fail(peek().pos, "Expected: end of statement");
        auto paren = std::make_unique<Expr>();
        paren->kind = EK::Paren;
        paren->pos = target->args[0]->pos;
        paren->a = std::move(target->args[0]);
        measure(*paren);
        args.push_back(std::move(paren));
        take();
      }
      argumentList(args, false);
      target->args = std::move(args);
      target->hasArgs = true;
    }
    expectEnd();
    auto s = newStmt(SK::Call, pos);
    s->target = std::move(target);
    b.stmts.push_back(std::move(s));
  }

  // Number of For and Do loops open around the current statement. While...Wend is not counted.
  struct Loops {
    int for_ = 0, do_ = 0;
  } loops_;

  // Statements after "Then" or "Else" of a one-line If, up to Else or the end of the line.
  void inlineStatements(Block& b) {
    while (true) {
      if (peek().kind == Tok::Number) {  // If x Then 100
        auto s = newStmt(SK::Goto, peek().pos);
        gotoTarget(*s);
        b.stmts.push_back(std::move(s));
      } else {
        statement(b);
      }
      if (peek().kind == Tok::Colon) {
        take();
        if (peek().kind == Tok::Newline || peek().kind == Tok::End || kw("else")) break;
        continue;
      }
      break;
    }
  }

  void ifStatement(Block& b) {
    Pos pos = take().pos;
    auto s = newStmt(SK::If, pos);
    s->exprs.push_back(parseExpr());
    expectKw("then");
    s->blocks.emplace_back();
    // Anything after Then on the same line makes this a one-line If, which ends with the line and
    // has no End If.
    if (peek().kind != Tok::Newline && peek().kind != Tok::End) {
      if (peek().kind == Tok::Colon) take();
      // one-line If
      openBlocks_.push_back(&s->blocks.back());
      inlineStatements(s->blocks.back());
      openBlocks_.pop_back();
      if (acceptKw("else")) {
        s->blocks.emplace_back();
        openBlocks_.push_back(&s->blocks.back());
        if (!endOfStatement()) inlineStatements(s->blocks.back());
        openBlocks_.pop_back();
      }
      if (!endOfStatement()) fail(peek().pos, "Expected: end of statement");
      b.stmts.push_back(std::move(s));
      return;
    }
    // blocks are moved into place only when the If is complete, so their addresses stay put:
    // reserve enough up front
    std::vector<Block> branches;
    std::vector<ExprP> conds;
    conds.push_back(std::move(s->exprs[0]));
    s->exprs.clear();
    s->blocks.clear();
    // Labels and jumps refer to blocks by address, so the list must not grow past its capacity.
    // ElseIf stops at 63 blocks and a final Else can add one more, which makes exactly 64.
    s->blocks.reserve(64);
    s->blocks.emplace_back();
    while (true) {
      std::string which = block(s->blocks.back(), {"elseif", "else", "end if"});
      if (which == "elseif") {
        if (s->blocks.size() >= 63) fail(peek().pos, "Too many ElseIf branches");
        conds.push_back(parseExpr());
        expectKw("then");
        // a branch's first statement may stand on the ElseIf or Else line
        s->blocks.emplace_back();
        continue;
      }
      if (which == "else") {
        s->blocks.emplace_back();
        block(s->blocks.back(), {"end if"});
      }
      break;
    }
    expectEnd();
    // Condition i belongs to block i. One block more than there are conditions means that the last
    // one is the Else branch.
    s->exprs = std::move(conds);
    b.stmts.push_back(std::move(s));
  }

  void forStatement(Block& b) {
    Pos pos = take().pos;
    if (acceptKw("each")) return forEachStatement(b, pos);
    auto s = newStmt(SK::For, pos);
    s->target = parsePostfix();
    // This checks the form only. Whether the name is really a scalar variable is known after
    // resolution and is tested in resolveStmt.
    if (s->target->kind != EK::Name || s->target->hasArgs) fail(s->target->pos, "Invalid For loop control variable");
    expectOp("=");
    s->value = parseExpr();
    expectKw("to");
    s->limit = parseExpr();
    if (acceptKw("step")) s->step = parseExpr();
    expectEnd();
    forBody(b, std::move(s));
  }

  // The body of a For or For Each loop up to its Next, whose variable, when named, must be the loop's.
  void forBody(Block& b, std::unique_ptr<Stmt> s) {
    s->blocks.emplace_back();
    // Counted around the body only, so that Exit For is accepted there and refused once the loop
    // has been closed.
    ++loops_.for_;
    block(s->blocks[0], {"next"});
    --loops_.for_;
    if (peek().kind == Tok::Ident && !reserved(peek().text)) {
      Token v = take();
      if (!equalsNoCase(v.text, s->target->name)) fail(v.pos, "Invalid Next control variable reference");
      if (op(",")) fail(peek().pos, "Next with several variables is not supported");
    }
    expectEnd();
    b.stmts.push_back(std::move(s));
  }

  void forEachStatement(Block& b, Pos pos) {
    auto s = newStmt(SK::ForEach, pos);
    s->target = parsePostfix();
    if (s->target->kind != EK::Name || s->target->hasArgs) fail(s->target->pos, "Invalid For loop control variable");
    expectKw("in");
    s->value = parseExpr();
    expectEnd();
    forBody(b, std::move(s));
  }

  // The condition may stand after Do or after Loop but not after both. With neither, value stays
  // null and the loop runs until something leaves it.
  void doStatement(Block& b) {
    Pos pos = take().pos;
    auto s = newStmt(SK::Do, pos);
    s->sub = uint8_t(DoKind::None);
    if (acceptKw("while")) s->sub = uint8_t(DoKind::PreWhile), s->value = parseExpr();
    else if (acceptKw("until")) s->sub = uint8_t(DoKind::PreUntil), s->value = parseExpr();
    expectEnd();
    s->blocks.emplace_back();
    ++loops_.do_;
    block(s->blocks[0], {"loop"});
    --loops_.do_;
    if (kw("while") || kw("until")) {
      if (s->sub != uint8_t(DoKind::None)) fail(peek().pos, "Syntax error");
      bool isWhile = kw("while");
      take();
      s->sub = uint8_t(isWhile ? DoKind::PostWhile : DoKind::PostUntil);
      s->value = parseExpr();
    }
    expectEnd();
    b.stmts.push_back(std::move(s));
  }

  void whileStatement(Block& b) {
    Pos pos = take().pos;
    auto s = newStmt(SK::Do, pos);
    s->sub = uint8_t(DoKind::Wend);  // Exit Do inside it leaves the Do around it
    s->value = parseExpr();
    expectEnd();
    s->blocks.emplace_back();
    block(s->blocks[0], {"wend"});
    expectEnd();
    b.stmts.push_back(std::move(s));
  }

  // Each clause holds a list of tests and a body; an empty list marks Case Else. The capacity is
  // reserved ahead and the count is stopped at 255, so the bodies, which are known by address, are
  // not moved.
  void selectStatement(Block& b) {
    Pos pos = take().pos;
    expectKw("case");
    auto s = newStmt(SK::Select, pos);
    s->value = parseExpr();
    expectEnd();
    skipSeparators();
    s->cases.reserve(256);
    while (true) {
      skipSeparators();
      // Reached only for a Select without any Case. Otherwise the End Select is consumed by the
      // block of the last clause, which leaves the loop below.
      if (acceptKw("end")) {
        expectKw("select");
        break;
      }
      Pos cpos = peek().pos;
      expectKw("case");
      if (s->cases.size() >= 255) fail(cpos, "Too many Case clauses");
      s->cases.emplace_back();
      CaseClause& c = s->cases.back();
      if (acceptKw("else")) {
        // Case Else: no items
      } else {
        // Case 1 To 5, Is > 10, 20 gives three items: a range from 1 to 5, a comparison with 10
        // and a plain value.
        do {
          CaseItem it;
          if (acceptKw("is")) {
            it.kind = CaseItem::Is;
            it.op = comparison(peek());
            take();
            it.a = parseExpr();
          } else {
            it.a = parseExpr();
            if (acceptKw("to")) {
              it.kind = CaseItem::Range;
              it.b = parseExpr();
            }
          }
          c.items.push_back(std::move(it));
        } while (acceptOp(","));
      }
      if (peek().kind == Tok::Colon) take();
      std::string which = block(c.body, {"case", "end select"});
      // block has consumed the word Case, but the top of the loop expects to read it. Stepping
      // back by one is right because this terminator is a single token.
      if (which == "case") --p_;  // give the Case back to the loop
      else break;
      if (c.items.empty()) {  // Case Else must come last
        if (!kw("end")) fail(peek().pos, "Case Else must be the last Case");
      }
    }
    expectEnd();
    b.stmts.push_back(std::move(s));
  }

  BinOp comparison(const Token& t) {
    if (t.kind == Tok::Op) {
      if (t.text == "=") return BinOp::Eq;
      if (t.text == "<>") return BinOp::Ne;
      if (t.text == "<") return BinOp::Lt;
      if (t.text == "<=") return BinOp::Le;
      if (t.text == ">") return BinOp::Gt;
      if (t.text == ">=") return BinOp::Ge;
    }
    fail(t.pos, "Expected: comparison operator");
  }

  // Unlike in Dim, the bounds may be any expression and are kept as trees to be evaluated when the
  // statement runs.
  void redimStatement(Block& b) {
    Pos pos = take().pos;
    auto s = newStmt(SK::ReDim, pos);
    s->preserve = acceptKw("preserve");
    do {
      ReDimItem it;
      Pos ipos = peek().pos;
      char sfx = peek().suffix;
      auto target = std::make_unique<Expr>();
      target->kind = EK::Name;
      target->pos = ipos;
      target->name = ident("identifier");
      it.target = std::move(target);
      expectOp("(");
      do {
        if (it.uppers.size() == Array::kMaxDims) fail(peek().pos, "Arrays of more than three dimensions are not supported");
        ExprP a = parseExpr();
        if (acceptKw("to")) {
          it.lowers.push_back(std::move(a));
          it.uppers.push_back(parseExpr());
        } else {
          // Both lists keep one entry per dimension. A missing lower bound is null under base 0
          // and a literal 1 under Option Base 1.
          it.lowers.push_back(optionBase_ ? literal(a->pos, Variant(int16_t(optionBase_))) : nullptr);
          it.uppers.push_back(std::move(a));
        }
      } while (acceptOp(","));
      expectOp(")");
      // typed records that the script named a type, so that resolveStmt can tell a stated type
      // from none at all and object if it differs from the array's own.
      if (sfx) it.elemType = suffixType(sfx), it.typed = true;
      if (acceptKw("as")) {
        it.elemType = declaredType();
        it.typed = true;
      }
      s->redims.push_back(std::move(it));
    } while (acceptOp(","));
    expectEnd();
    b.stmts.push_back(std::move(s));
  }

  // ---- expressions

  static int precedence(const Token& t, BinOp& op) {
    // A higher number binds tighter, and 0 means that the token is no binary operator; op is set
    // only for a result above 0. Levels 13 and 6 are left free: parseUnary puts the sign and Not
    // there.
    if (t.kind == Tok::Op) {
      const std::string& s = t.text;
      if (s == "^") return op = BinOp::Pow, 14;
      if (s == "*") return op = BinOp::Mul, 12;
      if (s == "/") return op = BinOp::Div, 12;
      if (s == "\\") return op = BinOp::IntDiv, 11;
      if (s == "+") return op = BinOp::Add, 9;
      if (s == "-") return op = BinOp::Sub, 9;
      if (s == "&") return op = BinOp::Concat, 8;
      if (s == "=") return op = BinOp::Eq, 7;
      if (s == "<>") return op = BinOp::Ne, 7;
      if (s == "<") return op = BinOp::Lt, 7;
      if (s == "<=") return op = BinOp::Le, 7;
      if (s == ">") return op = BinOp::Gt, 7;
      if (s == ">=") return op = BinOp::Ge, 7;
      return 0;
    }
    if (t.kind != Tok::Ident || t.suffix) return 0;
    if (equalsNoCase(t.text, "mod")) return op = BinOp::Mod, 10;
    if (equalsNoCase(t.text, "is")) return op = BinOp::Is, 7;
    if (equalsNoCase(t.text, "like")) return op = BinOp::Like, 7;
    if (equalsNoCase(t.text, "and")) return op = BinOp::And, 5;
    if (equalsNoCase(t.text, "or")) return op = BinOp::Or, 4;
    if (equalsNoCase(t.text, "xor")) return op = BinOp::Xor, 3;
    if (equalsNoCase(t.text, "eqv")) return op = BinOp::Eqv, 2;
    if (equalsNoCase(t.text, "imp")) return op = BinOp::Imp, 1;
    return 0;
  }

  // Climbs by precedence and reads on while operators bind at least as tightly as minPrec. For 1 +
  // 2 * 3 - 4 the right side of + is read at level 10, takes 2 * 3 and stops at the minus; the
  // loop then subtracts 4 from the sum.
  ExprP parseExpr(int minPrec = 1) {
    DepthGuard g(*this, peek().pos);
    ExprP lhs = parseUnary();
    while (true) {
      BinOp op;
      int prec = precedence(peek(), op);
      if (prec == 0 || prec < minPrec) break;
      Pos pos = take().pos;
      // ^ binds to the left as well: 2^3^2 is (2^3)^2
      ExprP rhs = parseExpr(prec + 1);
      auto e = std::make_unique<Expr>();
      e->kind = EK::Binary;
      e->op = op;
      e->pos = pos;
      e->a = std::move(lhs);
      e->b = std::move(rhs);
      measure(*e);
      lhs = std::move(e);
    }
    return lhs;
  }

  ExprP parseUnary() {
    DepthGuard g(*this, peek().pos);
    const Token& t = peek();
    if (isKw(t, "not") || (t.kind == Tok::Op && (t.text == "-" || t.text == "+"))) {
      bool isNot = t.kind == Tok::Ident;
      bool plus = !isNot && t.text == "+";
      Pos pos = take().pos;
      // The sign takes only a power with it, so -2^2 is -(2^2), or -4, while -a * b is (-a) * b.
      // Not takes comparisons too: Not a = b negates a = b.
      ExprP operand = parseExpr(isNot ? 7 : 13);
      if (plus) return operand;
      auto e = std::make_unique<Expr>();
      e->kind = isNot ? EK::Not : EK::Neg;
      e->pos = pos;
      e->a = std::move(operand);
      measure(*e);
      return e;
    }
    return parsePrimary();
  }

  ExprP literal(Pos pos, Variant v) {
    auto e = std::make_unique<Expr>();
    e->kind = EK::Literal;
    e->pos = pos;
    e->value = std::move(v);
    return e;
  }

  ExprP parsePrimary() {
    const Token& t = peek();
    Pos pos = t.pos;
    switch (t.kind) {
      case Tok::Number: return literal(pos, take().value);
      case Tok::String: return literal(pos, Variant(take().text));
      case Tok::Op:
        if (t.text == "(") {
          take();
          auto e = std::make_unique<Expr>();
          e->kind = EK::Paren;
          e->pos = pos;
          e->a = parseExpr();
          expectOp(")");
          measure(*e);
          return e;
        }
        if (t.text == ".") return parsePostfix();
        if (t.text == "#") fail(pos, "Date literals are not supported");
        fail(pos, "Expected: expression");
      case Tok::Ident:
        if (isKw(t, "true")) return take(), literal(pos, Variant(true));
        if (isKw(t, "false")) return take(), literal(pos, Variant(false));
        if (isKw(t, "empty")) return take(), literal(pos, Variant());
        // The cast selects the Variant of an object, here a null one, so Nothing keeps the type
        // Object and differs from Empty.
        if (isKw(t, "nothing")) return take(), literal(pos, Variant(static_cast<Object*>(nullptr)));
        if (isKw(t, "new")) fail(pos, "'New' is not available in macro scripts");
        if (reserved(t.text)) fail(pos, "Expected: expression");
        return parsePostfix();
      default: fail(pos, "Expected: expression");
    }
  }

  // Omitted arguments are stored as null so that positions are kept. f(a,,b) gives a, null, b and
  // f(a,) gives a, null, while f() gives an empty list. Without parentheses the list ends with the
  // statement or at an Else.
  void argumentList(std::vector<ExprP>& args, bool parens) {
    if (parens && op(")")) return;
    while (true) {
      if (op(",")) {
        args.push_back(nullptr);
        take();
        continue;
      }
      if ((parens && op(")")) || (!parens && (endOfStatement() || kw("else")))) {
        args.push_back(nullptr);
        break;
      }
      if (peek().kind == Tok::Ident && peek(1).kind == Tok::Op && peek(1).text == ":=")
        fail(peek().pos, "Named arguments are not supported");
      if (isKw(peek(), "byval")) fail(peek().pos, "Syntax error");
      args.push_back(parseExpr());
      if (!acceptOp(",")) break;
      if ((parens && op(")")) || (!parens && endOfStatement())) {
        args.push_back(nullptr);
        break;
      }
    }
    if (args.size() > 64) fail(peek().pos, "Too many arguments");
  }

  // Reads a name or a With reference, followed by its arguments, element accesses and members.
  // What a name means is left open: a(1) may be an element or a call until resolveName looks it
  // up.
  ExprP parsePostfix(bool statementHead = false) {
    DepthGuard g(*this, peek().pos);
    Pos pos = peek().pos;
    auto e = std::make_unique<Expr>();
    e->pos = pos;
    bool withRef = op(".");
    if (withRef) {
      // .Member inside With: the With object's hidden slot
      if (withSlots_.empty()) fail(pos, "Invalid or unqualified reference");
      e->kind = EK::Local;
      e->slot = withSlots_.back();
    } else {
      if (peek().kind != Tok::Ident || reserved(peek().text)) fail(pos, "Expected: identifier");
      Token id = take();
      e->kind = EK::Name;
      e->name = id.text;
      e->suffix = id.suffix;
    }
    auto callArgs = [this, statementHead](Expr& x) {
      if (!op("(")) return;
      // In a statement, a parenthesis after a blank is ambiguous: a (1) = 2 assigns to an element,
      // while Foo (1), 2 passes two arguments. The scan finds the matching parenthesis without
      // consuming anything, and only an equals sign or a point after it claims the parenthesis for
      // the name.
      if (statementHead && peek().spaced) {
        // leave the parenthesis to the argument list unless the chain or an assignment
        // goes on after it
        size_t depth = 0, k = 0;
        for (;; ++k) {
          const Token& t = peek(k);
          if (t.kind == Tok::End || t.kind == Tok::Newline || t.kind == Tok::Colon) break;
          if (t.kind == Tok::Op && t.text == "(") ++depth;
          if (t.kind == Tok::Op && t.text == ")" && --depth == 0) break;
        }
        const Token& after = peek(k + 1);
        if (!(after.kind == Tok::Op && (after.text == "=" || after.text == "."))) return;
      }
      take();
      x.hasArgs = true;
      argumentList(x.args, true);
      expectOp(")");
    };
    // Split(s, ",")(0): the element of the array a call or an element gives
    auto items = [this](ExprP x) {
      // Each further pair of parentheses wraps the expression so far, so f(1)(2)(3) nests to the
      // left with the last index outermost.
      while (op("(")) {
        auto it = std::make_unique<Expr>();
        it->kind = EK::Item;
        it->pos = take().pos;
        it->hasArgs = true;
        argumentList(it->args, true);
        expectOp(")");
        it->a = std::move(x);
        measure(*it);
        x = std::move(it);
      }
      return x;
    };
    if (!withRef) callArgs(*e);
    measure(*e);
    // Done only if arguments were read. Otherwise an open parenthesis here is one that callArgs
    // left for the statement's argument list, and it must stay there.
    if (e->hasArgs) e = items(std::move(e));
    // a spaced point starts a With reference of its own: Debug.Print .Total
    while (op(".") && (withRef || !peek().spaced)) {
      // The first point of a With reference may follow a blank; from the second one on, the rule
      // for spaced points applies to it as well.
      withRef = false;
      take();
      const Token& m = peek();
      // Reserved words are allowed as member names, because after a point they cannot be mistaken
      // for keywords.
      if (m.kind != Tok::Ident) fail(m.pos, "Expected: identifier");
      auto mem = std::make_unique<Expr>();
      mem->kind = EK::Member;
      mem->pos = m.pos;
      mem->name = take().text;
      mem->a = std::move(e);
      callArgs(*mem);
      measure(*mem);
      e = mem->hasArgs ? items(std::move(mem)) : std::move(mem);
    }
    return e;
  }

  // ---------------------------------------------------------------- resolution

  void resolveProc(Proc& p) {
    // Resolution may still add to the procedure's locals, through undeclared names and ReDim, so
    // the number of slots is final only when this returns.
    proc_ = &p;
    resolveBlock(p.body);
    proc_ = nullptr;
  }

  void resolveBlock(Block& b) {
    for (auto& s : b.stmts) resolveStmt(*s);
  }

  // Replaces names by slots, procedures or constants in place and checks what the syntax alone
  // could not show. Statements are visited in source order, because an undeclared name becomes a
  // local at its first use.
  void resolveStmt(Stmt& s) {
    switch (s.kind) {
      case SK::Assign:
        resolveTarget(*s.target);
        resolve(*s.value);
        break;
      case SK::Call: resolveCallStmt(*s.target); break;
      case SK::For:
        resolveTarget(*s.target);
        // A name that resolved to anything but a variable slot, such as a built-in, is refused
        // here.
        if (s.target->kind != EK::Local && s.target->kind != EK::LocalRef && s.target->kind != EK::Global)
          fail(s.target->pos, "Invalid For loop control variable");
        if (s.target->shape != Shape::Scalar) fail(s.target->pos, "Invalid For loop control variable");
        resolve(*s.value);
        resolve(*s.limit);
        if (s.step) resolve(*s.step);
        break;
      case SK::ForEach:
        resolveTarget(*s.target);
        if (s.target->kind != EK::Local && s.target->kind != EK::LocalRef && s.target->kind != EK::Global)
          fail(s.target->pos, "Invalid For loop control variable");
        if (s.target->shape != Shape::Scalar || s.target->declType != Type::Empty)
          fail(s.target->pos, "For Each control variable on arrays must be Variant");
        resolve(*s.value);
        break;
      case SK::Do:
      case SK::With:
        if (s.value) resolve(*s.value);
        break;
      case SK::Select:
        resolve(*s.value);
        for (auto& c : s.cases) {
          for (auto& it : c.items) {
            resolve(*it.a);
            if (it.b) resolve(*it.b);
          }
          resolveBlock(c.body);
        }
        break;
      case SK::ReDim:
        for (auto& it : s.redims) {
          // ReDim of a name not declared elsewhere declares a local array
          const std::string& n = it.target->name;
          // The new array is added to the locals before resolveName runs, so the lookup below
          // finds it like a declared one. A function's own name is left out because it stands for
          // the result.
          if (findLocal(*proc_, n) < 0 && findGlobal(n) < 0 && !(proc_->isFunction && equalsNoCase(n, proc_->name))) {
            SlotDecl d;
            d.name = n;
            d.type = it.elemType;
            d.shape = Shape::DynArray;
            proc_->locals.push_back(std::move(d));
          }
          resolveName(*it.target, false, true);
          if (it.target->kind != EK::Local && it.target->kind != EK::LocalRef && it.target->kind != EK::Global)
            fail(it.target->pos, "Expected: array");
          if (it.target->shape == Shape::FixedArray) fail(it.target->pos, "Array already dimensioned");
          // A Variant scalar may be redimensioned, as it can hold an array; a variable with a
          // fixed scalar type may not.
          if (it.target->shape == Shape::Scalar && it.target->declType != Type::Empty) fail(it.target->pos, "Expected: array");
          if (it.target->shape == Shape::DynArray && it.typed && it.elemType != it.target->declType)
            fail(it.target->pos, "Can't change data types of array elements");
          // A declared dynamic array keeps its element type, so ReDim a(5) without As does not
          // turn its elements into Variants.
          if (it.target->shape == Shape::DynArray) it.elemType = it.target->declType;
          for (auto& x : it.lowers)
            if (x) resolve(*x);
          for (auto& x : it.uppers) resolve(*x);
        }
        break;
      case SK::Erase:
        for (auto& e : s.exprs) {
          resolveTarget(*e);
          if (e->kind != EK::Local && e->kind != EK::LocalRef && e->kind != EK::Global) fail(e->pos, "Expected: array");
        }
        break;
      case SK::Print:
        for (auto& e : s.exprs)
          if (e) resolve(*e);
        break;
      default: break;
    }
    // Of the statements that use exprs, Print and Erase have been handled above, so only the
    // conditions of If are left.
    for (auto& e : s.exprs)
      if (e && s.kind == SK::If) resolve(*e);
    if (s.kind != SK::Select)
      for (auto& b : s.blocks) resolveBlock(b);
  }

  // Names are resolved in statement mode, where a Sub is allowed and a function's own name means a
  // call and not its result. Err.Raise and Err.Clear arrive as members and come back as built-ins.
  void resolveCallStmt(Expr& e) {
    if (e.kind == EK::Name) {
      resolveName(e, true);
      if (e.kind == EK::CallUser || e.kind == EK::Builtin) return;
      fail(e.pos, "Expected: procedure name");
    }
    resolve(e);
    if (e.kind != EK::Member && e.kind != EK::Builtin) fail(e.pos, "Expected: procedure name");
  }

  // Mid(s, 2, 3) = text, LSet s = text, RSet s = text: they write into a text variable
  void textTarget(Expr& e) {
    // The arguments of Mid were already resolved by resolveName, whereas those of LSet and RSet
    // were built by the parser and are resolved here. Resolving twice would fail, because the node
    // is no longer a Name.
    if (e.bi != Bi::Mid) resolveTarget(*e.args[0]);
    const Expr& v = *e.args[0];
    const bool variable = v.kind == EK::Local || v.kind == EK::LocalRef || v.kind == EK::Global || v.kind == EK::Index;
    if (!variable || v.shape != Shape::Scalar) {
      const char* what = e.bi == Bi::Mid ? "Mid" : e.bi == Bi::LSet ? "LSet" : "RSet";
      fail(v.pos, std::string("The ") + what + " statement needs a variable to write into");
    }
  }

  // Resolves the left side of an assignment and other places that are written to. Names are looked
  // up with assignTarget set, so a function's own name gives its result slot and an undeclared
  // name with parentheses is not taken for a missing function.
  void resolveTarget(Expr& e) {
    if (e.kind == EK::Builtin && (e.bi == Bi::LSet || e.bi == Bi::RSet)) return textTarget(e);
    if (e.kind == EK::Name) {
      resolveName(e, false, true);
      if (e.kind == EK::Builtin && e.bi == Bi::Mid) return textTarget(e);
      if (e.kind == EK::Literal) fail(e.pos, "Assignment to constant not permitted");
      if (e.kind != EK::Local && e.kind != EK::LocalRef && e.kind != EK::Global && e.kind != EK::Index)
        fail(e.pos, "Expected: variable");
      return;
    }
    if (e.kind == EK::Member) {
      resolve(e);
      // Err.Number and its relatives turn into built-ins during resolution, which is why the kind
      // is tested again.
      if (e.kind != EK::Member) fail(e.pos, "Expected: variable");
      return;
    }
    if (e.kind == EK::Item) fail(e.pos, "An element of a call's result cannot be assigned to");
    fail(e.pos, "Expected: variable");
  }

  void resolveArgs(Expr& e) {
    for (auto& a : e.args)
      if (a) resolve(*a);
  }

  // Children are resolved before stype is set, as staticType reads the types of the operands and
  // the kind that resolveName has put in place.
  void resolve(Expr& e) {
    switch (e.kind) {
      case EK::Name: resolveName(e, false); break;
      case EK::Member: resolveMember(e); break;
      case EK::Paren:
      case EK::Neg:
      case EK::Not: resolve(*e.a); break;
      case EK::Binary:
        resolve(*e.a);
        resolve(*e.b);
        break;
      case EK::Item:
        resolve(*e.a);
        // Subscripts must be between one and the maximum number of dimensions and none may be
        // omitted; the later steps dereference them without a test.
        if (e.args.empty() || e.args.size() > Array::kMaxDims ||
            std::any_of(e.args.begin(), e.args.end(), [](const ExprP& x) { return !x; }))
          fail(e.pos, "Wrong number of dimensions");
        resolveArgs(e);
        break;
      default: break;
    }
    e.stype = staticType(e);
  }

  // Gives the type known before the script runs, or Type::Empty if it depends on the values.
  // Comparisons are Boolean and concatenations String whatever their operands; other operators
  // need both operand types to be known.
  static Type staticType(const Expr& e) {
    switch (e.kind) {
      case EK::Literal: {
        Type t = e.value.type();
        // Relies on the order of the Type enum: what lies from Boolean to String counts as a
        // static type, anything outside it as unknown.
        return t >= Type::Boolean && t <= Type::String ? t : Type::Empty;
      }
      case EK::Local:
      case EK::LocalRef:
      case EK::Global: return e.shape == Shape::Scalar ? e.declType : Type::Empty;
      case EK::Index: return e.declType;
      case EK::Paren: return e.a->stype;
      case EK::Neg:
      case EK::Not: return staticUnary(e.kind == EK::Not, e.a->stype);
      case EK::Binary:
        if (isComparison(e.op) || e.op == BinOp::Is || e.op == BinOp::Like) return Type::Boolean;
        if (e.op == BinOp::Concat) return Type::String;
        if (e.a->stype == Type::Empty || e.b->stype == Type::Empty) return Type::Empty;
        return staticResult(e.op, e.a->stype, e.b->stype);
      case EK::CallUser: {
        const Proc& p = *e.proc;
        // The result's declaration is available even for a function further down, since all
        // headers are parsed before resolution starts.
        if (!p.isFunction || p.locals[p.resultSlot].shape != Shape::Scalar) return Type::Empty;
        return p.locals[p.resultSlot].type;
      }
      case EK::Builtin: return builtinType(e.bi);
      default: return Type::Empty;
    }
  }

  void resolveMember(Expr& e) {
    Expr& base = *e.a;
    // Err is recognised only if no local or module variable has that name, so a script's own err
    // variable keeps its meaning.
    if (base.kind == EK::Name && !base.hasArgs && equalsNoCase(base.name, "err") && findLocal(*proc_, "err") < 0 &&
        findGlobal("err") < 0) {
      static const std::pair<const char*, Bi> members[] = {{"number", Bi::ErrNumber},
                                                           {"description", Bi::ErrDescription},
                                                           {"source", Bi::ErrSource},
                                                           {"clear", Bi::ErrClear},
                                                           {"raise", Bi::ErrRaise}};
      for (auto& [n, id] : members)
        if (equalsNoCase(e.name, n)) {
          e.kind = EK::Builtin;
          e.bi = id;
          // The Err name is dropped rather than resolved, because the built-in's id says
          // everything and a lookup of the bare name would give Err.Number.
          e.a.reset();
          resolveArgs(e);
          size_t want = id == Bi::ErrRaise ? 1 : 0;
          // Raise takes one to three arguments and the first must be present; the other members
          // take none.
          if (e.args.size() < want || e.args.size() > (id == Bi::ErrRaise ? 3u : 0u) || (want && !e.args[0]))
            fail(e.pos, "Wrong number of arguments or invalid property assignment");
          return;
        }
      fail(e.pos, "Method or data member not found");
    }
    if (base.kind == EK::Name && equalsNoCase(base.name, "debug") && !base.hasArgs) fail(e.pos, "Method or data member not found");
    resolve(base);
    // A constant or literal has no members, so vbRed.x is refused here; the object literal Nothing
    // is let through.
    if (base.kind == EK::Literal && base.value.type() != Type::Object) fail(e.pos, "Invalid qualifier");
    resolveArgs(e);
  }

  // name: a variable, a constant, the function's own result, a procedure, an extension
  // object or a built-in function.
  void resolveName(Expr& e, bool statement, bool assignTarget = false) {
    const std::string& n = e.name;
    const char sfx = e.suffix;
    // Turns the node into a plain variable, or into an Index whose child is the array variable if
    // arguments were given. Everything is done in place, so the parent's pointer to the node stays
    // valid.
    auto asVar = [&](const SlotDecl& d, EK kind, int32_t slot) {
      e.declType = d.type;
      e.shape = d.shape;
      e.slot = slot;
      if (e.hasArgs) {
        if (e.args.empty() || e.args.size() > Array::kMaxDims ||
            std::any_of(e.args.begin(), e.args.end(), [](const ExprP& x) { return !x; }) ||
            (d.shape == Shape::FixedArray && e.args.size() != d.dims))
          fail(e.pos, "Wrong number of dimensions");
        // A typed scalar cannot hold an array, but a Variant can, so subscripts on a Variant are
        // left for run time.
        if (d.shape == Shape::Scalar && d.type != Type::Empty) fail(e.pos, "Expected: array");
        auto var = std::make_unique<Expr>();
        var->kind = kind;
        var->pos = e.pos;
        var->declType = d.type;
        var->shape = d.shape;
        var->slot = slot;
        e.kind = EK::Index;
        e.shape = Shape::Scalar;  // an element
        e.a = std::move(var);
        // Subscripts come last because resolving them may declare an undeclared name and make the
        // locals list reallocate. The reference d may point into that list and must not be used
        // after this.
        for (auto& x : e.args) resolve(*x);
      } else {
        e.kind = kind;
      }
    };
    int32_t s = findLocal(*proc_, n);
    if (s >= 0) {
      const SlotDecl& d = proc_->locals[s];
      if (d.isConst) {
        if (e.hasArgs) fail(e.pos, "Expected: array");
        e.kind = EK::Literal;
        e.value = d.constValue;
        return;
      }
      // Follows the signpost made by declare: lower is the index of the module slot that holds the
      // Static variable.
      if (d.staticAlias) {
        asVar(mod_->globalDecls[d.lower], EK::Global, d.lower);
        return;
      }
      asVar(d, d.byRefParam ? EK::LocalRef : EK::Local, s);
      return;
    }
    // In Fact = n * Fact(n - 1) the left side is the result slot, while the right side has
    // arguments and is a recursive call. Without arguments, reading the name gives the result
    // stored so far.
    if (proc_->isFunction && equalsNoCase(n, proc_->name) && (!e.hasArgs || assignTarget) && !statement) {
      asVar(proc_->locals[proc_->resultSlot], EK::Local, proc_->resultSlot);
      return;
    }
    int32_t g = findGlobal(n);
    if (g >= 0) {
      const SlotDecl& d = mod_->globalDecls[g];
      if (d.isConst) {
        if (e.hasArgs) fail(e.pos, "Expected: array");
        e.kind = EK::Literal;
        e.value = d.constValue;
        return;
      }
      asVar(d, EK::Global, g);
      return;
    }
    for (auto& p : mod_->procs) {
      if (!equalsNoCase(p->name, n)) continue;
      // A Sub gives no value, so it may be named only by a call statement.
      if (!p->isFunction && !statement) fail(e.pos, "Expected: Function or variable");
      size_t given = e.args.size();
      // Optional parameters follow the required ones, so it is enough that the first arguments, as
      // many as are required, are present and not omitted.
      size_t required = 0;
      for (auto& prm : p->params)
        if (!prm.optional) ++required;
      if (given > p->params.size()) fail(e.pos, "Wrong number of arguments or invalid property assignment");
      for (size_t i = 0; i < required; ++i)
        if (i >= given || !e.args[i]) fail(e.pos, "Argument not optional");
      e.kind = EK::CallUser;
      e.proc = p.get();
      resolveArgs(e);
      return;
    }
    // Locals and module names have been tried above, so what can still match here is one of VBA's
    // own constants.
    if (auto c = lookupConst(n)) {
      e.kind = EK::Literal;
      e.value = *c;
      return;
    }
    for (size_t i = 0; i < exts_.size(); ++i)
      if (equalsNoCase(exts_[i], n)) {
        if (e.hasArgs) fail(e.pos, "Expected: end of statement");
        e.kind = EK::Ext;
        // The slot of an extension object is its position in the list of names the caller passed
        // in, not a variable slot.
        e.slot = static_cast<int32_t>(i);
        return;
      }
    const BuiltinInfo* b = findBuiltin(n, sfx);
    // Date = and Time = would set the clock
    if (b && (b->id == Bi::DateFn || b->id == Bi::TimeFn) && assignTarget && !e.hasArgs)
      outside(e.pos, b->id == Bi::DateFn ? "Date =" : "Time =");
    // scripts written before the rest of VBA's library arrived may store into an undeclared
    // Day, Year or Now: those stay variables
    if (b && b->id >= Bi::Rnd && assignTarget && !e.hasArgs) b = nullptr;
    if (b) {
      // An argument left out within the required ones is an error; beyond them it stays null in
      // the list, which keeps the positions of those after it.
      size_t given = e.args.size();
      if (given < b->minArgs || given > b->maxArgs) fail(e.pos, "Wrong number of arguments or invalid property assignment");
      for (size_t i = 0; i < given; ++i)
        if (!e.args[i] && i < b->minArgs) fail(e.pos, "Argument not optional");
      e.kind = EK::Builtin;
      e.bi = b->id;
      resolveArgs(e);
      if (b->id == Bi::Len) {
        // Len of a typed number is its size in bytes
        const Expr& x = *e.args[0];
        bool variable = x.kind == EK::Local || x.kind == EK::LocalRef || x.kind == EK::Global || x.kind == EK::Index;
        // The size travels in the node's slot field and is set only for variables and array
        // elements; Len of any other expression leaves the field untouched.
        if (variable) e.slot = sizeOfType(x.stype);
      }
      return;
    }
    if (equalsNoCase(n, "err") && !e.hasArgs && !statement && !assignTarget) {
      e.kind = EK::Builtin;  // Err alone is Err.Number
      e.bi = Bi::ErrNumber;
      return;
    }
    // Tested after all other meanings, so a script's own variable or procedure with such a name
    // has already been accepted above.
    if (forbidden(n)) outside(e.pos, n);
    // With arguments, or as a statement, an unknown name can only be meant as a call. As the
    // target of an assignment it goes on and may become a variable.
    if (statement || (e.hasArgs && !assignTarget)) fail(e.pos, "Sub or Function not defined");
    if (mod_->optionExplicit) fail(e.pos, "Variable not defined");
    if (equalsNoCase(n, "err") || equalsNoCase(n, "debug")) fail(e.pos, "Invalid use of object");
    // an undeclared name is a Variant local
    SlotDecl d;
    // From here on findLocal finds the name, so later uses share this slot. A type character at
    // this first use settles the type: n% = 1 makes an Integer.
    d.name = n;
    d.type = suffixType(sfx);
    proc_->locals.push_back(std::move(d));
    asVar(proc_->locals.back(), EK::Local, static_cast<int32_t>(proc_->locals.size() - 1));
  }
};

}  // namespace

// Multiplies the extents of the dimensions; for a(1 To 3, 0 To 2) that is 3 times 3, or 9. The
// differences are taken in 64 bits because two 32-bit bounds can lie further apart than 32 bits
// can hold.
size_t fixedItems(const SlotDecl& d) {
  size_t n = static_cast<size_t>(int64_t(d.upper) - d.lower + 1);
  for (int k = 0; k + 1 < d.dims; ++k) n *= static_cast<size_t>(int64_t(d.upper2[k]) - d.lower2[k] + 1);
  return n;
}

// Builds a fresh value for each call, so arrays are not shared between slots made from the same
// declaration. A constant yields its value, which lets it occupy a slot like any variable.
Variant initialValue(const SlotDecl& d) {
  if (d.isConst) return d.constValue;
  if (d.shape == Shape::FixedArray) {
    auto a = Array::make(d.type, fixedItems(d), d.lower);
    a->dims = d.dims;
    // The lower bound of the first dimension was passed to make; the remaining ones are stored
    // from index 0 with their number of elements, as in SlotDecl.
    for (int k = 0; k + 1 < d.dims; ++k) {
      a->lower[k] = d.lower2[k];
      a->extent[k] = d.upper2[k] - d.lower2[k] + 1;
    }
    return Variant(std::move(a));
  }
  if (d.shape == Shape::DynArray) {
    auto a = Array::make(d.type, 0);
    a->dims = 0;  // not sized yet
    return Variant(std::move(a));
  }
  return defaultValue(d.type);
}

std::unique_ptr<Module> parseModule(std::string_view code, const std::vector<std::string>& extensions,
                                    ParseFailure& failure) {
  // Returns null on failure and fills in the position and text. The lexer reads the whole source
  // first, so an invalid character near the end is reported ahead of a syntax error near the top.
  try {
    Lexer lexer(code);
    Parser parser(lexer.run(), extensions);
    return parser.module();
  } catch (const ParseError& e) {
    failure.line = e.pos.line;
    failure.column = e.pos.col;
    failure.description = e.text;
  } catch (const std::bad_alloc&) {
    // No position is known in this case, so line and column keep what the caller put there.
    failure.description = "Out of memory";
  }
  return nullptr;
}

}  // namespace vld::script

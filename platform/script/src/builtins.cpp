// Built-in functions and the Err object.
#include "interp.h"
#include "library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vld::script {

namespace {

const std::string& text(const Variant& v, std::string& hold) {
  const Variant& d = v.deref();
  if (d.type() == Type::String) return d.str();
  if (d.type() == Type::Array || d.type() == Type::Object) raise(kErrTypeMismatch);
  hold = toText(d);
  return hold;
}

Variant real(double d) {
  if (!std::isfinite(d)) raise(kErrOverflow);
  return Variant(d);
}

// Functions that keep the numeric type of their argument (Abs, Int, Fix).
Variant sameType(const Variant& in, double (*fn)(double)) {
  const Variant& v = in.deref();
  switch (v.type()) {
    case Type::Byte:
    case Type::Integer:
    case Type::Long:
    case Type::LongLong:
    case Type::Boolean:
    case Type::Empty: {
      if (fn != static_cast<double (*)(double)>(std::fabs)) {
        if (v.type() == Type::Boolean) return Variant(int16_t(v.boolean() ? -1 : 0));
        if (v.type() == Type::Empty) return Variant(int16_t(0));
        return v;
      }
      Variant zero(int16_t(0)), out;
      binary(BinOp::Lt, v, zero, out);
      if (out.boolean()) {
        negate(v, out);
        // Abs keeps the type: the smallest Integer or Long has no positive twin
        if (v.type() != Type::Boolean) narrowTo(out, v.type());
        return out;
      }
      if (v.type() == Type::Boolean || v.type() == Type::Empty) return Variant(int16_t(0));
      return v;
    }
    case Type::Single: return Variant(static_cast<float>(fn(v.single())));
    default: return real(fn(num(v)));
  }
}

double roundHalfEven(double x, int digits) {
  double scale = std::pow(10.0, digits);
  double y = x * scale;
  if (!std::isfinite(y)) return x;
  return std::nearbyint(y) / scale;
}

// Text comparison of InStr, Split and their kind: -1 the module's Option Compare, 0 binary,
// 1 text.
bool textMode(const Variant* arg, bool moduleText) {
  if (!arg) return moduleText;
  int32_t c = lng(*arg);
  if (c == -1) return moduleText;
  if (c != 0 && c != 1) raise(kErrInvalidCall);
  return c == 1;
}

size_t findText(const std::string& s, const std::string& t, size_t from, bool text) {
  if (!text) return s.find(t, from);
  return lowerText(s).find(lowerText(t), from);
}

std::string radixText(const Variant& v, int bits) {
  // the two's complement pattern of the value's integer type: Hex(-1) is FFFF, Hex(-1&) FFFFFFFF
  uint64_t pattern;
  switch (v.type()) {
    case Type::Empty: return "0";
    case Type::Byte: pattern = v.byteValue(); break;
    case Type::Boolean: pattern = v.boolean() ? 0xFFFF : 0; break;
    case Type::Integer: pattern = static_cast<uint16_t>(v.integer()); break;
    case Type::LongLong: pattern = static_cast<uint64_t>(v.longLong()); break;
    default: pattern = static_cast<uint32_t>(lng(v)); break;
  }
  std::string out;
  const uint64_t mask = (uint64_t(1) << bits) - 1;
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[pattern & mask]);
    pattern >>= bits;
  } while (pattern);
  return out;
}

std::shared_ptr<Array> textArray(std::vector<std::string>& parts) {
  reserveBytes(parts.size() * sizeof(Variant));
  auto a = Array::make(Type::String, 0);
  a->items.reserve(parts.size());
  for (std::string& p : parts) a->items.push_back(Variant(std::move(p)));
  return a;
}

}  // namespace

void Interp::builtin(const Expr& e, Frame& f, Variant& out) {
  builtinValue(e, f, out);
  // texts made from texts count against the bound on all values
  if (out.type() == Type::String && out.str().size() >= 4096) reserveBytes(0);
}

void Interp::builtinValue(const Expr& e, Frame& f, Variant& out) {
  const size_t n = e.args.size();
  if (e.bi == Bi::ArrayOf || e.bi == Bi::Choose || e.bi == Bi::Switch) {
    // every argument is evaluated, as VBA does, before one is picked
    std::vector<Variant> all(n);
    for (size_t i = 0; i < n; ++i) {
      if (!e.args[i]) raise(kErrArgNotOptional);
      eval(*e.args[i], f, all[i]);
      all[i] = Variant(all[i].deref());
    }
    if (e.bi == Bi::ArrayOf) {
      reserveBytes(n * sizeof(Variant));
      auto a = Array::make(Type::Empty, 0, f.mod->optionBase);
      a->items.reserve(n);
      for (Variant& v : all) {
        a->items.emplace_back();
        coerceInto(v, Type::Empty, a->items.back());
      }
      out = Variant(std::move(a));
    } else if (e.bi == Bi::Choose) {
      int32_t k = lng(all[0]);
      out = k >= 1 && static_cast<size_t>(k) < n ? all[static_cast<size_t>(k)] : Variant();
    } else {
      if (n % 2) raise(kErrInvalidCall);
      out = Variant();
      for (size_t i = 0; i < n; i += 2)
        if (truth(all[i])) {
          out = all[i + 1];
          break;
        }
    }
    return;
  }
  Variant argv[6];
  bool given[6] = {};
  for (size_t i = 0; i < n && i < 6; ++i)
    if (e.args[i]) {
      eval(*e.args[i], f, argv[i]);
      argv[i] = Variant(argv[i].deref());
      given[i] = true;
    }
  const Variant& a = argv[0];
  std::string h0, h1, h2;
  switch (e.bi) {
    case Bi::Sin: out = real(std::sin(num(a))); return;
    case Bi::Cos: out = real(std::cos(num(a))); return;
    case Bi::Tan: out = real(std::tan(num(a))); return;
    case Bi::Atn: out = real(std::atan(num(a))); return;
    case Bi::Exp: out = real(std::exp(num(a))); return;
    case Bi::Log: {
      double x = num(a);
      if (x <= 0) raise(kErrInvalidCall);
      out = real(std::log(x));
      return;
    }
    case Bi::Sqr: {
      double x = num(a);
      if (x < 0) raise(kErrInvalidCall);
      out = real(std::sqrt(x));
      return;
    }
    case Bi::Abs: out = sameType(a, std::fabs); return;
    case Bi::Int: out = sameType(a, std::floor); return;
    case Bi::Fix: out = sameType(a, std::trunc); return;
    case Bi::Sgn: {
      double x = num(a);
      out = Variant(int16_t(x > 0 ? 1 : x < 0 ? -1 : 0));
      return;
    }
    case Bi::Round: {
      int32_t digits = given[1] ? lng(argv[1]) : 0;
      if (digits < 0 || digits > 22) raise(kErrInvalidCall);
      if (isIntegral(a.type())) {
        out = a;
        return;
      }
      double r = roundHalfEven(num(a), digits);
      if (a.type() == Type::Single) out = Variant(static_cast<float>(r));
      else out = real(r);
      return;
    }
    case Bi::CInt: check(convert(a, Type::Integer, out)); return;
    case Bi::CLng: check(convert(a, Type::Long, out)); return;
    case Bi::CSng: check(convert(a, Type::Single, out)); return;
    case Bi::CDbl: check(convert(a, Type::Double, out)); return;
    case Bi::CBool: check(convert(a, Type::Boolean, out)); return;
    case Bi::CStr:
      if (a.type() == Type::Array || a.type() == Type::Object) raise(kErrTypeMismatch);
      out = Variant(toText(a));
      return;
    case Bi::Val: out = Variant(valOf(text(a, h0))); return;
    case Bi::Str: {
      if (typeRank(a.type()) == 0) raise(kErrTypeMismatch);
      std::string s = toText(a);
      if (a.type() != Type::Boolean && (s.empty() || s[0] != '-')) s.insert(s.begin(), ' ');
      out = Variant(std::move(s));
      return;
    }
    case Bi::Len:
      if (e.slot > 0) out = Variant(e.slot);  // a typed number: its size
      else out = Variant(static_cast<int32_t>(text(a, h0).size()));
      return;
    case Bi::Left:
    case Bi::Right: {
      const std::string& s = text(a, h0);
      int32_t k = lng(argv[1]);
      if (k < 0) raise(kErrInvalidCall);
      size_t len = std::min(static_cast<size_t>(k), s.size());
      out = Variant(e.bi == Bi::Left ? s.substr(0, len) : s.substr(s.size() - len));
      return;
    }
    case Bi::Mid: {
      const std::string& s = text(a, h0);
      int32_t start = lng(argv[1]);
      if (start < 1) raise(kErrInvalidCall);
      size_t len = std::string::npos;
      if (given[2]) {
        int32_t k = lng(argv[2]);
        if (k < 0) raise(kErrInvalidCall);
        len = static_cast<size_t>(k);
      }
      size_t from = static_cast<size_t>(start - 1);
      out = Variant(from >= s.size() ? std::string() : s.substr(from, len));
      return;
    }
    case Bi::InStr: {
      // InStr([start,] text, find)
      // InStr([start,] text, find[, compare]): a compare needs the start
      int32_t start = 1;
      const Variant* hay = &argv[0];
      const Variant* needle = &argv[1];
      if (n >= 3) {
        if (!given[0]) raise(kErrInvalidCall);
        start = lng(argv[0]);
        hay = &argv[1];
        needle = &argv[2];
      }
      if (start < 1) raise(kErrInvalidCall);
      const bool textCmp = textMode(n == 4 && given[3] ? &argv[3] : nullptr, f.mod->compareText);
      const std::string& s = text(*hay, h0);
      const std::string& t = text(*needle, h1);
      size_t from = static_cast<size_t>(start - 1);
      if (from > s.size()) {
        out = Variant(int32_t(0));
        return;
      }
      size_t at = findText(s, t, from, textCmp);
      out = Variant(at == std::string::npos ? int32_t(0) : static_cast<int32_t>(at + 1));
      return;
    }
    case Bi::UCase: out = Variant(upperText(text(a, h0))); return;
    case Bi::LCase: out = Variant(lowerText(text(a, h0))); return;
    case Bi::Trim: {
      const std::string& s = text(a, h0);
      size_t b = s.find_first_not_of(' ');
      size_t en = s.find_last_not_of(' ');
      out = Variant(b == std::string::npos ? std::string() : s.substr(b, en - b + 1));
      return;
    }
    case Bi::Replace: {
      const std::string& s = text(a, h0);
      const std::string& find = text(argv[1], h1);
      const std::string& with = text(argv[2], h2);
      int32_t start = given[3] ? lng(argv[3]) : 1;
      int32_t count = given[4] ? lng(argv[4]) : -1;
      if (start < 1 || count < -1) raise(kErrInvalidCall);
      const bool textCmp = textMode(given[5] ? &argv[5] : nullptr, false);
      size_t from = static_cast<size_t>(start - 1);
      if (from >= s.size()) {
        out = Variant(std::string());
        return;
      }
      // the result begins at start, as VBA's does
      std::string rest = s.substr(from), r;
      if (find.empty() || count == 0) {
        out = Variant(std::move(rest));
        return;
      }
      const std::string restLow = textCmp ? lowerText(rest) : std::string();
      const std::string findLow = textCmp ? lowerText(find) : std::string();
      size_t pos = 0;
      int32_t done = 0;
      while (true) {
        size_t at = textCmp ? restLow.find(findLow, pos) : rest.find(find, pos);
        if (at == std::string::npos || (count >= 0 && done >= count)) break;
        r.append(rest, pos, at - pos);
        r += with;
        if (r.size() > kMaxTextBytes) raise(kErrOutOfMemory);
        pos = at + find.size();
        ++done;
      }
      r.append(rest, pos, std::string::npos);
      out = Variant(std::move(r));
      return;
    }
    case Bi::Chr: {
      int32_t c = lng(a);
      if (c < 0 || c > 255) raise(kErrInvalidCall);
      out = Variant(std::string(1, static_cast<char>(c)));
      return;
    }
    case Bi::Asc: {
      const std::string& s = text(a, h0);
      if (s.empty()) raise(kErrInvalidCall);
      out = Variant(int16_t(static_cast<unsigned char>(s[0])));
      return;
    }
    case Bi::UBound:
    case Bi::LBound: {
      if (a.type() != Type::Array) raise(kErrTypeMismatch);
      const Array& arr = a.array();
      int32_t d = given[1] ? lng(argv[1]) : 1;
      // a dynamic array not sized yet has no bounds
      if (d < 1 || d > arr.dims) raise(kErrSubscript);
      out = Variant(e.bi == Bi::UBound ? arr.upperOf(d) : arr.lowerOf(d));
      return;
    }
    case Bi::IsEmpty: out = Variant(a.type() == Type::Empty); return;
    case Bi::MsgBox: {
      const std::string& prompt = text(a, h0);
      const int32_t buttons = given[1] ? lng(argv[1]) : 0;
      const std::string& title = given[2] ? text(argv[2], h2) : h2;
      // five button sets, four icons and four default buttons
      if ((buttons & 0xF) > 5 || (buttons & 0xF0) > 0x40 || (buttons & 0xF00) > 0x300) raise(kErrInvalidCall);
      if (!E.dialogs) raise(kErrNoWindow, noWindowText("MsgBox"));
      Dialogs& box = *E.dialogs;
      const int32_t answer = box.messageBox(prompt, buttons, title);
      E.afterBox(box);
      if (answer < 1 || answer > 7) raise(kErrNoWindow, noWindowText("MsgBox"));
      out = Variant(static_cast<int32_t>(answer));
      return;
    }
    case Bi::DoEvents: out = Variant(int16_t(0)); return;
    case Bi::Format: {
      if (a.type() == Type::Array || a.type() == Type::Object) raise(kErrTypeMismatch);
      std::string fmt = given[1] ? text(argv[1], h1) : std::string();
      int32_t firstDay = given[2] ? lng(argv[2]) : 1, firstWeek = given[3] ? lng(argv[3]) : 1;
      if (firstDay < 0 || firstDay > 7 || firstWeek < 0 || firstWeek > 3) raise(kErrInvalidCall);
      out = Variant(formatValue(a, fmt, firstDay, firstWeek));
      return;
    }
    case Bi::CByte: check(convert(a, Type::Byte, out)); return;
    case Bi::IsNumeric: {
      double d;
      switch (a.type()) {
        case Type::String: out = Variant(parseNumber(a.str(), d)); return;
        case Type::Array:
        case Type::Object: out = Variant(false); return;
        default: out = Variant(true); return;
      }
    }
    case Bi::IsArray: out = Variant(a.type() == Type::Array); return;
    case Bi::TypeName: out = Variant(typeNameOf(a)); return;
    case Bi::VarType: out = Variant(static_cast<int16_t>(varTypeOf(a))); return;
    case Bi::Hex:
    case Bi::Oct: {
      if (a.type() == Type::Array || a.type() == Type::Object) raise(kErrTypeMismatch);
      Variant v = a;
      if (v.type() == Type::String || v.type() == Type::Single || v.type() == Type::Double) {
        // whole numbers of these keep the smallest type that holds them
        Variant x;
        check(convert(v, Type::Long, x));
        v = x.long32() >= INT16_MIN && x.long32() <= INT16_MAX ? Variant(static_cast<int16_t>(x.long32())) : x;
      }
      out = Variant(radixText(v, e.bi == Bi::Hex ? 4 : 3));
      return;
    }
    case Bi::Split: {
      const std::string& s = text(a, h0);
      std::string delim = given[1] ? text(argv[1], h1) : std::string(" ");
      int32_t limit = given[2] ? lng(argv[2]) : -1;
      if (limit < -1) raise(kErrInvalidCall);
      const bool textCmp = textMode(given[3] ? &argv[3] : nullptr, false);
      std::vector<std::string> parts;
      if (!s.empty() && limit != 0) {
        if (delim.empty()) {
          parts.push_back(s);
        } else {
          // a text comparison searches lower-case copies, made once
          const std::string lowS = textCmp ? lowerText(s) : std::string();
          const std::string lowD = textCmp ? lowerText(delim) : std::string();
          const std::string& hay = textCmp ? lowS : s;
          const std::string& needle = textCmp ? lowD : delim;
          size_t pos = 0;
          while (limit < 0 || static_cast<int32_t>(parts.size()) < limit - 1) {
            size_t at = hay.find(needle, pos);
            if (at == std::string::npos) break;
            if (parts.size() >= kMaxArrayItems) raise(kErrOutOfMemory);
            parts.push_back(s.substr(pos, at - pos));
            pos = at + delim.size();
          }
          parts.push_back(s.substr(pos));
        }
      }
      out = Variant(textArray(parts));
      return;
    }
    case Bi::Join: {
      if (a.type() != Type::Array) raise(kErrTypeMismatch);
      const Array& arr = a.array();
      if (arr.dims > 1) raise(kErrInvalidCall);
      std::string delim = given[1] ? text(argv[1], h1) : std::string(" ");
      std::string r;
      for (size_t i = 0; i < arr.items.size(); ++i) {
        if (i) r += delim;
        std::string hold;
        r += text(arr.items[i], hold);
        if (r.size() > kMaxTextBytes) raise(kErrOutOfMemory);
      }
      out = Variant(std::move(r));
      return;
    }
    case Bi::IIf: out = truth(a) ? argv[1] : argv[2]; return;
    case Bi::LTrim:
    case Bi::RTrim: {
      const std::string& s = text(a, h0);
      if (e.bi == Bi::LTrim) {
        size_t b = s.find_first_not_of(' ');
        out = Variant(b == std::string::npos ? std::string() : s.substr(b));
      } else {
        size_t en = s.find_last_not_of(' ');
        out = Variant(en == std::string::npos ? std::string() : s.substr(0, en + 1));
      }
      return;
    }
    case Bi::Space:
    case Bi::StringOf: {
      int32_t count = lng(a);
      if (count < 0) raise(kErrInvalidCall);
      char c = ' ';
      if (e.bi == Bi::StringOf) {
        const Variant& ch = argv[1];
        if (ch.type() == Type::String) {
          if (ch.str().empty()) raise(kErrInvalidCall);
          c = ch.str()[0];
        } else {
          int32_t code = lng(ch);
          if (code < 0 || code > 255) raise(kErrInvalidCall);
          c = static_cast<char>(code);
        }
      }
      if (static_cast<size_t>(count) > kMaxTextBytes) raise(kErrOutOfMemory);
      if (static_cast<size_t>(count) >= 4096) reserveBytes(static_cast<size_t>(count));
      out = Variant(std::string(static_cast<size_t>(count), c));
      return;
    }
    case Bi::InStrRev: {
      const std::string& s = text(a, h0);
      const std::string& t = text(argv[1], h1);
      int32_t start = given[2] ? lng(argv[2]) : -1;
      if (start == 0 || start < -1) raise(kErrInvalidCall);
      const bool textCmp = textMode(given[3] ? &argv[3] : nullptr, false);
      const int32_t len = static_cast<int32_t>(s.size());
      if (start == -1) start = len;
      if (s.empty() || start > len) {
        out = Variant(int32_t(0));
        return;
      }
      if (t.empty()) {
        out = Variant(start);
        return;
      }
      // the match must end at start or before it
      if (static_cast<size_t>(start) < t.size()) {
        out = Variant(int32_t(0));
        return;
      }
      size_t last = static_cast<size_t>(start) - t.size();
      size_t at = textCmp ? lowerText(s).rfind(lowerText(t), last) : s.rfind(t, last);
      out = Variant(at == std::string::npos ? int32_t(0) : static_cast<int32_t>(at + 1));
      return;
    }
    case Bi::StrComp: {
      const bool textCmp = textMode(given[2] ? &argv[2] : nullptr, f.mod->compareText);
      out = Variant(static_cast<int16_t>(compareStrings(text(a, h0), text(argv[1], h1), textCmp)));
      return;
    }
    case Bi::StrReverse: {
      std::string s = text(a, h0);
      std::reverse(s.begin(), s.end());
      out = Variant(std::move(s));
      return;
    }
    case Bi::ArrayOf:
    case Bi::Choose:
    case Bi::Switch: break;  // above
    case Bi::ErrNumber: out = Variant(E.errObjNumber); return;
    case Bi::ErrDescription: out = Variant(E.errObjDesc); return;
    case Bi::ErrSource: out = Variant(E.errObjSource); return;
    case Bi::ErrClear:
      E.errObjNumber = 0;
      E.errObjDesc.clear();
      E.errObjSource.clear();
      return;
    case Bi::ErrRaise: {
      // any number but 0; vbObjectError + n for a script's own errors
      int32_t number = lng(a);
      if (number == 0) raise(kErrInvalidCall);
      RtError err{number, given[2] ? text(argv[2], h2) : std::string(errorText(number))};
      if (given[1]) err.source = text(argv[1], h1);
      throw err;
    }
    default: library(e, n, argv, given, f, out); return;
  }
  raise(kErrInvalidCall);
}

}  // namespace vld::script

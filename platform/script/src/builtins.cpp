// Built-in functions and the Err object.
#include "interp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vld::script {

namespace {

double num(const Variant& v) {
  double d;
  check(toDouble(v, d));
  return d;
}

int32_t lng(const Variant& v) {
  int32_t i;
  check(toLong(v, i));
  return i;
}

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

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string lowerText(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Format with the named formats and simple numeric patterns: 0 and # digits, a point,
// thousands commas, a percent sign, an E+00 exponent and literal text around them.
std::string formatNumber(double x, std::string_view fmt) {
  static const std::pair<const char*, const char*> named[] = {
      {"fixed", "0.00"}, {"standard", "#,##0.00"}, {"percent", "0.00%"}, {"scientific", "0.00E+00"}};
  if (fmt.empty() || equalsNoCase(fmt, "general number")) return formatDouble(x, 15);
  for (auto& [n, f] : named)
    if (equalsNoCase(fmt, n)) fmt = f;
  fmt = fmt.substr(0, std::min(fmt.find(';'), fmt.size()));
  size_t begin = fmt.find_first_of("0#.");
  if (begin == std::string_view::npos) return std::string(fmt);
  size_t end = begin;
  while (end < fmt.size() && std::strchr("0#.,", fmt[end]) && fmt[end] != '\0') ++end;
  std::string_view pattern = fmt.substr(begin, end - begin);
  std::string prefix(fmt.substr(0, begin));
  std::string_view rest = fmt.substr(end);
  int expDigits = -1;
  bool expPlus = false;
  if (rest.size() >= 3 && (rest[0] == 'E' || rest[0] == 'e') && (rest[1] == '+' || rest[1] == '-') && rest[2] == '0') {
    expPlus = rest[1] == '+';
    size_t k = 2;
    while (k < rest.size() && rest[k] == '0') ++k;
    expDigits = static_cast<int>(k - 2);
    rest = rest.substr(k);
  }
  std::string suffix(rest);
  if (suffix.find('%') != std::string::npos) x *= 100;
  size_t point = pattern.find('.');
  std::string_view intPat = pattern.substr(0, point);
  std::string_view fracPat = point == std::string_view::npos ? std::string_view() : pattern.substr(point + 1);
  int intZeros = 0, maxDec = 0, minDec = 0;
  bool group = false;
  for (char c : intPat) {
    if (c == '0') ++intZeros;
    if (c == ',') group = true;
  }
  for (char c : fracPat) {
    if (c == '0') ++minDec, ++maxDec;
    if (c == '#') ++maxDec;
  }
  maxDec = std::min(maxDec, 15);
  minDec = std::min(minDec, maxDec);
  bool negative = x < 0;
  double v = std::fabs(x);
  int exponent = 0;
  if (expDigits >= 0 && v != 0) {
    exponent = static_cast<int>(std::floor(std::log10(v)));
    v /= std::pow(10.0, exponent);
    if (std::nearbyint(v * std::pow(10.0, maxDec)) >= 10 * std::pow(10.0, maxDec)) {
      v /= 10;
      ++exponent;
    }
  }
  if (!std::isfinite(v) || v >= 1e300) return formatDouble(x, 15);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", maxDec, v);
  std::string digits(buf);
  size_t dot = digits.find('.');
  std::string ip = digits.substr(0, dot);
  std::string fp = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
  while (static_cast<int>(fp.size()) > minDec && fp.back() == '0') fp.pop_back();
  if (ip == "0" && intZeros == 0) ip.clear();
  while (static_cast<int>(ip.size()) < intZeros) ip.insert(ip.begin(), '0');
  if (group)
    for (int k = static_cast<int>(ip.size()) - 3; k > 0; k -= 3) ip.insert(ip.begin() + k, ',');
  std::string out = ip;
  if (point != std::string_view::npos) out += "." + fp;
  if (expDigits >= 0) {
    std::string e = std::to_string(std::abs(exponent));
    while (static_cast<int>(e.size()) < expDigits) e.insert(e.begin(), '0');
    out += std::string("E") + (exponent < 0 ? "-" : expPlus ? "+" : "") + e;
  }
  bool allZero = out.find_first_not_of("0.,E+-") == std::string::npos;
  return (negative && !allZero ? "-" : "") + prefix + out + suffix;
}

}  // namespace

void Interp::builtin(const Expr& e, Frame& f, Variant& out) {
  builtinValue(e, f, out);
  // texts made from texts count against the bound on all values
  if (out.type() == Type::String && out.str().size() >= 4096) reserveBytes(0);
}

void Interp::builtinValue(const Expr& e, Frame& f, Variant& out) {
  const size_t n = e.args.size();
  Variant argv[5];
  bool given[5] = {};
  for (size_t i = 0; i < n && i < 5; ++i)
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
      if (a.type() == Type::Integer || a.type() == Type::Long || a.type() == Type::LongLong) {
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
    case Bi::Len: out = Variant(static_cast<int32_t>(text(a, h0).size())); return;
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
      int32_t start = 1;
      const Variant* hay = &argv[0];
      const Variant* needle = &argv[1];
      if (n == 3) {
        if (!given[0]) raise(kErrInvalidCall);
        start = lng(argv[0]);
        hay = &argv[1];
        needle = &argv[2];
      }
      if (start < 1) raise(kErrInvalidCall);
      const std::string& s = text(*hay, h0);
      const std::string& t = text(*needle, h1);
      size_t from = static_cast<size_t>(start - 1);
      if (from > s.size()) {
        out = Variant(int32_t(0));
        return;
      }
      size_t at = s.find(t, from);
      out = Variant(at == std::string::npos ? int32_t(0) : static_cast<int32_t>(at + 1));
      return;
    }
    case Bi::UCase: out = Variant(upper(text(a, h0))); return;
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
      size_t pos = 0;
      int32_t done = 0;
      while (true) {
        size_t at = rest.find(find, pos);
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
      if (given[1] && lng(argv[1]) != 1) raise(kErrSubscript);
      const Array& arr = a.array();
      out = Variant(e.bi == Bi::UBound ? arr.ubound() : arr.lbound);
      return;
    }
    case Bi::IsEmpty: out = Variant(a.type() == Type::Empty); return;
    case Bi::MsgBox: {
      E.print(text(a, h0));
      out = Variant(int16_t(1));  // OK
      return;
    }
    case Bi::DoEvents: out = Variant(int16_t(0)); return;
    case Bi::Format: {
      if (a.type() == Type::Array || a.type() == Type::Object) raise(kErrTypeMismatch);
      std::string fmt = given[1] ? text(argv[1], h1) : std::string();
      double d;
      bool numeric = a.type() != Type::String ? toDouble(a, d) == 0 : parseNumber(a.str(), d);
      if (!numeric || a.type() == Type::Boolean || a.type() == Type::Empty || fmt.empty()) {
        out = Variant(toText(a));
        return;
      }
      out = Variant(formatNumber(d, fmt));
      return;
    }
    case Bi::ErrNumber: out = Variant(E.errObjNumber); return;
    case Bi::ErrDescription: out = Variant(E.errObjDesc); return;
    case Bi::ErrSource: out = Variant(E.errObjSource); return;
    case Bi::ErrClear:
      E.errObjNumber = 0;
      E.errObjDesc.clear();
      E.errObjSource.clear();
      return;
    case Bi::ErrRaise: {
      int32_t number = lng(a);
      if (number <= 0 || number > 65535) raise(kErrInvalidCall);
      RtError err{number, given[2] ? text(argv[2], h2) : std::string(errorText(number))};
      if (given[1]) err.source = text(argv[1], h1);
      throw err;
    }
  }
  raise(kErrInvalidCall);
}

}  // namespace vld::script

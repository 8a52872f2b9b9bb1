#pragma once
// Reading the arguments of a call into a "VLD." or "NUV." object.
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "vld/cstring.h"
#include "vld/script.h"

namespace vld::macros::detail {

using vld::script::CallError;
using vld::script::Variant;

constexpr int32_t kErrWrongArgs = 450;      // wrong number of arguments or invalid property assignment
constexpr int32_t kErrTypeMismatch = 13;
constexpr int32_t kErrNoSupport = 438;      // object doesn't support this property or method
constexpr int32_t kErrAutomation = 440;     // the object failed, with its own description
constexpr int32_t kErrOutOfMemory = 7;

inline bool Fail(CallError& error, int32_t number) {
    error.number = number;
    return false;
}

inline bool Count(std::span<Variant> args, std::size_t n, CallError& error) {
    return args.size() == n || Fail(error, kErrWrongArgs);
}

inline bool Text(std::span<Variant> args, std::size_t i, CString& out, CallError& error) {
    Variant v;
    if (vld::script::convert(args[i].deref(), vld::script::Type::String, v) != 0) return Fail(error, kErrTypeMismatch);
    out = CString(v.str());
    return true;
}

inline bool Long(std::span<Variant> args, std::size_t i, int32_t& out, CallError& error) {
    const int32_t e = vld::script::toLong(args[i].deref(), out);
    return e == 0 || Fail(error, e);
}

inline bool Double(std::span<Variant> args, std::size_t i, double& out, CallError& error) {
    const int32_t e = vld::script::toDouble(args[i].deref(), out);
    return e == 0 || Fail(error, e);
}

inline bool Float(std::span<Variant> args, std::size_t i, float& out, CallError& error) {
    double d;
    if (!Double(args, i, d, error)) return false;
    out = static_cast<float>(d);
    return true;
}

// Message boxes carry the program's name, as the framework's boxes do.
inline std::string Caption() { return program_invocation_short_name ? program_invocation_short_name : ""; }

// A one-dimensional array value whose elements hold the type (after following a reference).
inline const vld::script::Array* ArrayOf(const Variant& value, vld::script::Type elemType) {
    const Variant& v = value.deref();
    if (!v.isArray() || v.array().elemType != elemType) return nullptr;
    return &v.array();
}

}  // namespace vld::macros::detail

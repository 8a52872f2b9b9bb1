/*
 * Lets scripts reach a device and its compiled variables by member name. A caller turns a name
 * into a number with findMember and hands that number to invoke, which checks the argument count,
 * converts the arguments and calls the typed method. The base class answers from stored state: a
 * device word, a rate, configuration words and a list of variables. The run-time tag class puts
 * its own answers, taken from m_co, in front of most of these and falls back to zero or empty
 * while m_co is null. Wrong values are told to the script's author through ReportError, which at
 * this level writes to a log of limited size.
 */
#include "vld/macros/scriptext.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "BusDeviceNameTable.h"
#include "KTco.h"
#include "scriptargs.h"
#include "vld/butterworth.h"

using namespace vld::macros::detail;
using vld::script::Array;
using vld::script::CallKind;
using vld::script::Type;

namespace {

// The log keeps its newest part: a run-time object lives as long as its process.
constexpr std::size_t kMaxLog = 64 * 1024;

// Members as the scripts name them, in dispatch order.
constexpr std::string_view kBaseMembers[] = {"GetMacVar", "LogError", "ExtDev", "SampFreq", "SampPeriod",
                                             "DevID",     "DevName",  "DevIdx", "DevCfgCode"};
// Must keep the order of kBaseMembers, since the number is the position in that table. InvokeBase
// also needs bExtDev to bDevCfgCode to stay in one run, because it checks the argument count of
// the properties by that range.
enum BaseMember { bGetMacVar, bLogError, bExtDev, bSampFreq, bSampPeriod, bDevID, bDevName, bDevIdx, bDevCfgCode };

// The position in this table plus one is the member number, so a new name needs its enumerator at
// the same place in TagMember.
constexpr std::string_view kTagMembers[] = {
    "SetTagVal", "GetTagVal", "ReadTag",   "WriteTag",  "IsSetCall", "IsGetCall",   "ValueIn",    "ValueOut",   "ReturnValue",
    "nOS",       "nWords",    "ArrayIn",   "ArrayOut",  "IsReadCall", "IsWriteCall", "FiltGen",   "Run",        "Halt",
    "GetStatus", "GetCycUse", "SoftTrg",   "JTrgOn",    "JTrgOff",   "JTrgPulse",   "ZeroTag",    "GetTagType", "GetTagSize"};
// Starts at 1 because findMember passes 1 as the first number: "ReadTag" is at index 2 and so
// gives 3, which is tReadTag. The last number, 27, has to stay below kBaseMember, where invoke
// starts to route to the base class.
enum TagMember {
    tSetTagVal = 1, tGetTagVal, tReadTag, tWriteTag, tIsSetCall, tIsGetCall, tValueIn, tValueOut, tReturnValue, tnOS,
    tnWords, tArrayIn, tArrayOut, tIsReadCall, tIsWriteCall, tFiltGen, tRun, tHalt, tGetStatus, tGetCycUse, tSoftTrg,
    tJTrgOn, tJTrgOff, tJTrgPulse, tZeroTag, tGetTagType, tGetTagSize
};

// Reads beyond this many values at once are refused rather than allocated.
constexpr int32_t kMaxReadCount = 1 << 24;

// Takes the table by reference so that its length is deduced and cannot drift from the names. A
// match gives first plus the index, with case ignored as scripts expect.
template <std::size_t N>
int32_t FindIn(const std::string_view (&names)[N], std::string_view name, int32_t first) {
    for (std::size_t i = 0; i < N; ++i)
        if (vld::script::equalsNoCase(names[i], name)) return first + static_cast<int32_t>(i);
    // No valid number is negative, so callers can test the sign, and invoke turns this value into
    // error 438 through its default case.
    return -1;
}

// A copy that shares nothing with the original: scripts may change what they are given.
Variant Detached(const Variant& value) {
    // Follows a reference first, so that the result does not stay tied to the script's variable.
    const Variant& v = value.deref();
    // An array is handed over through a shared pointer, so copying the Variant alone could leave
    // both sides working on the same elements. Other values need no clone.
    if (!v.isArray()) return v;
    return Variant(std::make_shared<Array>(v.array()));
}

// Builds a new script array of Single elements. With n at 0 the result is an empty array, not an
// empty value, so scripts can still ask for its bounds.
Variant FloatArray(const float* values, std::size_t n) {
    auto a = Array::make(Type::Single, n);
    for (std::size_t i = 0; i < n; ++i) a->items[i] = Variant(values[i]);
    return Variant(std::move(a));
}

// The same for 32-bit integers, used to hand configuration words to a script without changing
// their bits.
Variant LongArray(const int32_t* values, std::size_t n) {
    auto a = Array::make(Type::Long, n);
    for (std::size_t i = 0; i < n; ++i) a->items[i] = Variant(values[i]);
    return Variant(std::move(a));
}

// Configuration words from an integer or float array: integers as they are, floats as numbers
// truncated to whole words. False for any other value.
bool ConfigWords(const Variant& value, std::vector<int32_t>& words) {
    if (const Array* a = ArrayOf(value, Type::Long)) {
        // Elements past kConfigWords are dropped. CopyDevCfgCode copies the result without a bound
        // of its own and relies on this limit.
        for (std::size_t i = 0; i < a->items.size() && words.size() < CScriptExtBase::kConfigWords; ++i)
            words.push_back(a->items[i].long32());
        // An empty array also counts as success and adds no words, so callers must be ready for an
        // empty vector.
        return true;
    }
    if (const Array* a = ArrayOf(value, Type::Single)) {
        for (std::size_t i = 0; i < a->items.size() && words.size() < CScriptExtBase::kConfigWords; ++i) {
            const double f = a->items[i].single();
            // Converting a float outside the int32_t range is undefined in C++, so the range is
            // tested first. 2.9 gives 2 and -2.9 gives -2, while 3e9, infinity and NaN give 0.
            words.push_back(std::isfinite(f) && std::fabs(f) < 2147483648.0 ? static_cast<int32_t>(f) : 0);
        }
        return true;
    }
    return false;
}

// The calls on m_co take a writable char pointer. It points into the string, which must therefore
// outlive the call; the methods below keep the qualified name in a local q for this and never pass
// the caller's own string.
char* Name(CString& s) { return s.GetBuffer(); }

}  // namespace

// ---- base -----------------------------------------------------------------------------------

CScriptExtBase::CScriptExtBase() = default;
CScriptExtBase::~CScriptExtBase() = default;

CString CScriptExtBase::DeviceName(int typeCode) {
    // Scripts have known the models up to KQ7 only; later ones read an empty name, as scripts
    // written against them expect.
    constexpr int kLastNamed = 12;
    // Code 12 still gets its name and 13 gives an empty string. The callers here mask the code to
    // eight bits, so it lies between 0 and 255.
    return typeCode <= kLastNamed ? CString(vld::bus::DeviceTypeModelName(typeCode)) : CString();
}

// Turns a rate code into hertz, doubling with each step. Code 0 gives 50000000 / 8192 =
// 6103.515625 and code 13 gives 50000000.
double CScriptExtBase::RateOfCode(int code) {
    // The upper bound protects the division: 8192 >> 13 is 1, but one more shift would make the
    // divisor 0.
    if (code >= 0 && code <= 13) return 50000000.0 / static_cast<double>(8192 >> code);
    // Negative codes go on halving from the rate of code 0: -1 gives 3051.7578125 and -6 gives
    // about 95.37. They need their own formula because a shift by a negative count is undefined.
    if (code >= -6 && code < 0) return std::ldexp(6103.515625, code);
    return 0.0;
}

// Numbers start at kBaseMember, which leaves the lower ones to the tag object for its own members.
int32_t CScriptExtBase::findMember(std::string_view name) { return FindIn(kBaseMembers, name, kBaseMember); }

bool CScriptExtBase::invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                            vld::script::CallError& error) {
    return InvokeBase(member, kind, args, result, error);
}

// Assigning to a read-only property is reported but does not fail the call: InvokeBase still
// returns true and the script runs on.
void CScriptExtBase::ReadOnly(const char* property) {
    ReportError(CString("Setting readonly property: (") + property + ")");
}

// Kept apart from invoke so that the tag object can pass base numbers on after looking at its own
// cases.
bool CScriptExtBase::InvokeBase(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                                vld::script::CallError& error) {
    // A method call and a property read are treated alike, so a script may write either form to
    // read a value.
    const bool let = kind == CallKind::PropertyLet;
    const int32_t m = member - kBaseMember;
    // Properties take no arguments to read and one, the new value, to write.
    if (m >= bExtDev && m <= bDevCfgCode && !Count(args, let ? 1 : 0, error)) return false;
    switch (m) {
        case bGetMacVar: {
            CString name;
            // The assignment test comes first, so writing to a method gives 438 rather than a
            // count error. When Count or Text fails it has already set the number, and only false
            // is passed on.
            if (let || !Count(args, 1, error) || !Text(args, 0, name, error)) return let ? Fail(error, kErrNoSupport) : false;
            result = GetMacVar(name);
            return true;
        }
        case bLogError: {
            CString text;
            if (let || !Count(args, 1, error) || !Text(args, 0, text, error)) return let ? Fail(error, kErrNoSupport) : false;
            LogError(text);
            return true;
        }
        case bExtDev:
            // args[0] exists here and in the cases below because the range check above has already
            // demanded one argument for an assignment.
            if (let) SetExtDev(args[0].deref()); else result = Variant(GetExtDev());
            return true;
        case bSampFreq:
            if (let) SetSampFreq(args[0].deref()); else result = Variant(GetSampFreq());
            return true;
        case bSampPeriod:
            if (let) SetSampPeriod(args[0].deref()); else result = Variant(GetSampPeriod());
            return true;
        case bDevID:
            if (let) SetDevID(args[0].deref()); else result = Variant(GetDevID());
            return true;
        case bDevName:
            if (let) SetDevName(args[0].deref()); else result = Variant(GetDevName().str());
            return true;
        case bDevIdx:
            if (let) SetDevIdx(args[0].deref()); else result = Variant(GetDevIdx());
            return true;
        case bDevCfgCode:
            // In the base class this is the one property of the group whose setter stores
            // something; the others report that they are read-only.
            if (let) SetDevCfgCode(args[0].deref()); else result = GetDevCfgCode();
            return true;
        default: return Fail(error, kErrNoSupport);
    }
}

// Takes one variable per line, split at CR LF. Existing variables stay, so a second call adds to
// or changes the list and does not replace it.
bool CScriptExtBase::SetMacVars(const CString& text) {
    std::string_view rest = text.str();
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const CString line(rest.substr(0, end));
        // With "a\r\nb" the break is at 1, so the first line is "a" and the rest starts at 3 with
        // "b". The next search finds no break, and setting the rest to empty ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        // A line that cannot be added is tried as an update, so a list may be sent again with new
        // values.
        if (!m_macVars.AddFromText(line)) m_macVars.UpdateFromText(line, true);
    }
    return true;
}

void CScriptExtBase::ReportError(const CString& text) { LogError(text); }

void CScriptExtBase::LogError(const CString& text) {
    m_log += text;
    m_log += "\r\n";
    // The limit is 65536 characters. At 65600 the first 64 go, and then whatever is left of the
    // line that was cut.
    if (static_cast<std::size_t>(m_log.GetLength()) > kMaxLog) {
        // Cut at a line start, so the oldest kept line is whole.
        std::string_view kept = std::string_view(m_log.str()).substr(m_log.str().size() - kMaxLog);
        const std::size_t next = kept.find("\r\n");
        // If the only line end is the one just appended, cutting after it would empty the log. The
        // tail of that single long line is kept instead.
        if (next != std::string_view::npos && next + 2 < kept.size()) kept.remove_prefix(next + 2);
        m_log = CString(kept);
    }
}

// Hands out a variable in the script type that fits its type letter. An unknown name is reported
// and gives an empty value, so the call itself still succeeds.
CScriptExtBase::Variant CScriptExtBase::GetMacVar(const CString& name) {
    const CSmartValue* v = m_macVars.FindByName(name, false);
    if (!v) {
        ReportError("Warning!\r\n Specified smart value (\"" + name + "\") not found");
        return {};
    }
    // C, L and O share one 32-bit integer form. A letter not listed gives an empty value without a
    // report.
    switch (v->GetType()) {
        case 'B': return Variant(v->GetInt() != 0);
        case 'C':
        case 'L':
        case 'O': return Variant(static_cast<int32_t>(v->GetInt()));
        case 'D': return Variant(v->GetNumber());
        case 'T': return Variant(v->GetValueText().str());
        default: return {};
    }
}

// Tests the upper half of the device word as a signed 16-bit number: 0x000A0001 gives 10 and true,
// while 0xFFFF0000 gives -1 and false. The cast to unsigned keeps the sign bit from being smeared
// by the shift.
bool CScriptExtBase::GetExtDev() { return static_cast<int16_t>(static_cast<uint32_t>(m_devWord) >> 16) >= 10; }
void CScriptExtBase::SetExtDev(const Variant&) { ReadOnly("ExtDev"); }
// A positive stored frequency wins over the rate code; the code is consulted when none has been
// set.
double CScriptExtBase::GetSampFreq() { return m_sampFreq > 0.0f ? m_sampFreq : RateOfCode(m_sRateCode); }
void CScriptExtBase::SetSampFreq(const Variant&) { ReadOnly("SampFreq"); }
int32_t CScriptExtBase::GetDevID() { return m_devWord; }
void CScriptExtBase::SetDevID(const Variant&) { ReadOnly("DevID"); }
// Uses bits 16 to 23 as the type. A device word of 0x000C0003 therefore means type 12 here and
// index 3 in GetDevIdx.
CString CScriptExtBase::GetDevName() { return DeviceName((m_devWord >> 16) & 0xFF); }
void CScriptExtBase::SetDevName(const Variant&) { ReadOnly("DevName"); }
int32_t CScriptExtBase::GetDevIdx() { return m_devWord & 0xFFFF; }
void CScriptExtBase::SetDevIdx(const Variant&) { ReadOnly("DevIdx"); }
// The base class has no period to offer, even when GetSampFreq knows a rate. The tag object has
// its own version that asks m_co.
double CScriptExtBase::GetSampPeriod() { return 0.0; }
void CScriptExtBase::SetSampPeriod(const Variant&) { ReadOnly("SampPeriod"); }

// On a wrong type it reports, returns false and leaves the stored words as they were.
bool CScriptExtBase::CopyDevCfgCode(const Variant& value) {
    std::vector<int32_t> words;
    if (!ConfigWords(value, words)) {
        ReportError("Error when calling Set_DevCfgCode().\r\n Wrong parameter type, expecting float or integer array.");
        return false;
    }
    // Overwrites just the leading words. A two-element array changes the first two, and the rest
    // keep their earlier values.
    std::copy(words.begin(), words.end(), m_devCfg.begin());
    return true;
}

void CScriptExtBase::SetDevCfgCode(const Variant& value) { CopyDevCfgCode(value); }

CScriptExtBase::Variant CScriptExtBase::GetDevCfgCode() { return LongArray(m_devCfg.data(), m_devCfg.size()); }

// ---- run-time tag object --------------------------------------------------------------------

CMacTagScriptExt::CMacTagScriptExt() = default;
CMacTagScriptExt::~CMacTagScriptExt() = default;

// Looks through the tag names before the base names, so a name present in both tables would
// resolve to the tag member.
int32_t CMacTagScriptExt::findMember(std::string_view name) {
    const int32_t own = FindIn(kTagMembers, name, 1);
    return own >= 0 ? own : CScriptExtBase::findMember(name);
}

// Handles a missing variable first, then passes base numbers on, then serves its own members. Each
// case converts its arguments in script order and stops at the first that fails, so the error
// belongs to the leftmost bad argument.
bool CMacTagScriptExt::invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                              vld::script::CallError& error) {
    if (member == kBaseMember + bGetMacVar && kind != CallKind::PropertyLet && m_missingMacVarFails) {
        // At run time nobody reads a warning: a value the script needs and cannot have fails it.
        CString name;
        if (!Count(args, 1, error) || !Text(args, 0, name, error)) return false;
        // Uses the same name mapping as GetMacVar, so a name that passes this test is also found
        // by the read below.
        if (!m_macVars.FindByName(MacVarName(name), false)) {
            error.number = kErrAutomation;
            error.description = "Specified smart value (\"" + name.str() + "\") not found";
            return false;
        }
        result = GetMacVar(name);
        return true;
    }
    if (member >= kBaseMember) return InvokeBase(member, kind, args, result, error);
    const bool let = kind == CallKind::PropertyLet;
    // An assignment carries its new value as the last argument. The pointer stays null when there
    // is none.
    const Variant* value = let && !args.empty() ? &args.back().deref() : nullptr;
    // Properties: no arguments to read, the new value to write.
    auto property = [&](auto get, auto set) {
        // Has to run before set: the count check is what rules out the null value pointer of an
        // assignment without arguments.
        if (!Count(args, let ? 1 : 0, error)) return false;
        if (let) set(*value); else result = get();
        return true;
    };
    // Refuses an assignment with 438 before it looks at the count, in the same order as the base
    // methods.
    auto method = [&](std::size_t n) { return (!let || Fail(error, kErrNoSupport)) && Count(args, n, error); };
    CString name;
    int32_t i1 = 0, i2 = 0;
    float f = 0.0f;
    switch (member) {
        case tSetTagVal:
            if (!method(2) || !Text(args, 0, name, error) || !Float(args, 1, f, error)) return false;
            result = Variant(SetTagVal(name, f));
            return true;
        case tGetTagVal:
            if (!method(1) || !Text(args, 0, name, error)) return false;
            result = Variant(GetTagVal(name));
            return true;
        case tReadTag:
            if (!method(3) || !Text(args, 0, name, error) || !Long(args, 1, i1, error) || !Long(args, 2, i2, error))
                return false;
            // ReadTag allocates the whole result up front, so the limit is tested before it is
            // called. 16777216 values pass and one more fails with error 7.
            if (i2 > kMaxReadCount) return Fail(error, kErrOutOfMemory);
            // ReadTag returns false for a negative count and for nothing else. A null m_co is no
            // error; it yields zeros.
            return ReadTag(name, i1, i2, result) || Fail(error, 5);
        case tWriteTag:
            if (!method(4) || !Text(args, 0, name, error) || !Long(args, 1, i1, error) || !Long(args, 2, i2, error))
                return false;
            // A wrong array type shows up as a report and a result of 0, not as a failed call.
            result = Variant(WriteTag(name, i1, i2, args[3].deref()));
            return true;
        case tIsSetCall:
            return property([&] { return Variant(GetIsSetCall()); }, [&](const Variant& v) { SetIsSetCall(v); });
        case tIsGetCall:
            return property([&] { return Variant(GetIsGetCall()); }, [&](const Variant& v) { SetIsGetCall(v); });
        case tValueIn:
            return property([&] { return Variant(GetValueIn()); }, [&](const Variant& v) { SetValueIn(v); });
        case tValueOut:
            return property([&] { return Variant(m_valueOut); }, [&](const Variant& v) {
                double d;
                // A value that does not convert leaves the previous output in place, and the
                // script sees no error.
                if (vld::script::toDouble(v, d) == 0) m_valueOut = static_cast<float>(d);
            });
        case tReturnValue:
            return property([&] { return Variant(m_returnValue); }, [&](const Variant& v) { vld::script::toLong(v, m_returnValue); });
        case tnOS:
            return property([&] { return Variant(m_nOS); }, [&](const Variant& v) { vld::script::toLong(v, m_nOS); });
        case tnWords:
            return property([&] { return Variant(m_nWords); }, [&](const Variant& v) { vld::script::toLong(v, m_nWords); });
        case tArrayIn:
            return property([&] { return GetArrayIn(); }, [&](const Variant& v) { SetArrayIn(v); });
        case tArrayOut:
            return property([&] { return GetArrayOut(); }, [&](const Variant& v) { SetArrayOut(v); });
        case tIsReadCall:
            return property([&] { return Variant(GetIsReadCall()); }, [&](const Variant& v) { SetIsReadCall(v); });
        case tIsWriteCall:
            return property([&] { return Variant(GetIsWriteCall()); }, [&](const Variant& v) { SetIsWriteCall(v); });
        case tFiltGen: {
            double freq, bw, gain;
            if (!method(6) || !Long(args, 0, i1, error) || !Long(args, 1, i2, error) || !Double(args, 2, freq, error) ||
                !Double(args, 3, bw, error) || !Double(args, 4, gain, error))
                return false;
            // The last argument is an output. It is followed to the script's own variable, which
            // receives the coefficient array if the design succeeds.
            result = Variant(FiltGen(i1, i2, freq, bw, gain, args[5].deref()));
            return true;
        }
        case tRun:
        case tHalt:
        case tGetStatus:
        case tGetCycUse:
            if (!method(0)) return false;
            // These four share a signature, so one argument check serves them and the member
            // number picks the call.
            result = Variant(member == tRun ? Run() : member == tHalt ? Halt() : member == tGetStatus ? GetStatus() : GetCycUse());
            return true;
        case tSoftTrg:
        case tJTrgOn:
        case tJTrgOff:
        case tJTrgPulse:
            if (!method(1) || !Long(args, 0, i1, error)) return false;
            result = Variant(member == tSoftTrg  ? SoftTrg(i1)
                             : member == tJTrgOn ? JTrgOn(i1)
                             : member == tJTrgOff ? JTrgOff(i1)
                                                  : JTrgPulse(i1));
            return true;
        case tZeroTag:
        case tGetTagType:
        case tGetTagSize:
            if (!method(1) || !Text(args, 0, name, error)) return false;
            result = Variant(member == tZeroTag ? ZeroTag(name) : member == tGetTagType ? GetTagType(name) : GetTagSize(name));
            return true;
        default: return Fail(error, kErrNoSupport);
    }
}

// A leading '%' marks a name local to the instance and gets m_decoration appended; other names
// pass unchanged. The empty test must come first, as it guards the read of name[0].
CString CMacTagScriptExt::QualifyTagName(const CString& name) {
    return !name.IsEmpty() && name[0] == '%' ? name + m_decoration : name;
}

int32_t CMacTagScriptExt::SetTagVal(const CString& name, float value) {
    if (!m_co) return 0;
    CString q = QualifyTagName(name);
    return m_co->SetTagVal(Name(q), value);
}

// Without m_co the answer is 0, which a script cannot tell from a tag that holds 0.
float CMacTagScriptExt::GetTagVal(const CString& name) {
    if (!m_co) return 0.0f;
    CString q = QualifyTagName(name);
    return m_co->GetTagVal(Name(q));
}

// The array type is checked before m_co, so a script with a wrong argument gets its report even
// when there is no device to write to.
int32_t CMacTagScriptExt::WriteTag(const CString& name, int32_t offset, int32_t count, const Variant& values) {
    const Array* longs = ArrayOf(values, Type::Long);
    const Array* floats = longs ? nullptr : ArrayOf(values, Type::Single);
    if (!longs && !floats) {
        CString text;
        text.Format("Error when calling WriteTag(\"%s\",%i,%i,...).\r\n Wrong parameter type, expecting float or integer array",
                    name.GetString(), offset, count);
        ReportError(text);
        return 0;
    }
    if (!m_co) return 0;
    const Array& a = longs ? *longs : *floats;
    // Limits the length to what int32_t can hold before the cast, so n cannot turn negative.
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(a.items.size(), std::numeric_limits<int32_t>::max()));
    // A count below 1 means the whole array, and a count past its end is cut back. With four
    // elements 0 gives 4, 2 gives 2 and 9 gives 4.
    if (count < 1 || count >= n) count = n;
    // The device takes 32-bit words: integers go as their own bit patterns, not converted.
    std::vector<float> words(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (longs) {
            const int32_t w = a.items[static_cast<std::size_t>(i)].long32();
            // The buffer is typed float but serves as raw 32-bit storage. An integer 1 goes out as
            // 0x00000001, where a cast to float would send 0x3F800000.
            std::memcpy(&words[static_cast<std::size_t>(i)], &w, sizeof w);
        } else {
            words[static_cast<std::size_t>(i)] = a.items[static_cast<std::size_t>(i)].single();
        }
    }
    CString q = QualifyTagName(name);
    return m_co->WriteTag(Name(q), words.data(), offset, count);
}

// The script gets an array of count elements whether or not a device is there, so it can index the
// result without a check.
bool CMacTagScriptExt::ReadTag(const CString& name, int32_t offset, int32_t count, Variant& result) {
    // Must precede the allocation, where a negative count cast to size_t would become a huge
    // length.
    if (count < 0) return false;
    std::vector<float> values(static_cast<std::size_t>(count), 0.0f);
    // Elements that the call does not fill keep the zero they were created with.
    if (m_co && count > 0) {
        CString q = QualifyTagName(name);
        m_co->ReadTag(Name(q), values.data(), offset, count);
    }
    result = FloatArray(values.data(), values.size());
    return true;
}

// A set call is the narrow case of a write: m_nOS at 0 and m_nWords at 1. With m_nWords at 8
// GetIsWriteCall is still true but this is false. Scripts can assign nOS and nWords, and doing so
// changes the answer.
bool CMacTagScriptExt::GetIsSetCall() { return m_readFlag == 0 && m_nOS == 0 && m_nWords == 1; }
// Assigning to this and the other call fields with an empty setter is accepted without effect or
// report, unlike the read-only properties of the base class.
void CMacTagScriptExt::SetIsSetCall(const Variant&) {}
bool CMacTagScriptExt::GetIsGetCall() { return m_readFlag == 1 && m_nOS == 0 && m_nWords == 1; }
void CMacTagScriptExt::SetIsGetCall(const Variant&) {}
float CMacTagScriptExt::GetValueIn() { return m_valueIn; }
void CMacTagScriptExt::SetValueIn(const Variant&) {}
bool CMacTagScriptExt::GetIsReadCall() { return m_readFlag == 1; }
void CMacTagScriptExt::SetIsReadCall(const Variant&) {}
bool CMacTagScriptExt::GetIsWriteCall() { return m_readFlag == 0; }
void CMacTagScriptExt::SetIsWriteCall(const Variant&) {}
// ArrayIn and ArrayOut are two names for m_values, so after a script sets ArrayOut, reading
// ArrayIn gives the new values. The copy keeps later edits by the script out of m_values.
CScriptExtBase::Variant CMacTagScriptExt::GetArrayIn() { return Detached(m_values); }
// Takes a value of any type, while SetArrayOut insists on a float array.
void CMacTagScriptExt::SetArrayIn(const Variant& value) { m_values = Detached(value); }
CScriptExtBase::Variant CMacTagScriptExt::GetArrayOut() { return Detached(m_values); }

void CMacTagScriptExt::SetArrayOut(const Variant& value) {
    // ArrayOf would follow a reference, so a value that is still one has to be turned away before
    // the call.
    const Array* a = value.type() == Type::ByRef ? nullptr : ArrayOf(value, Type::Single);
    if (!a) {
        ReportError("Error setting VLD.ArrayOut.\r\n Wrong parameter type, expecting float array");
        return;
    }
    m_values = Detached(value);
    // The first element also becomes ValueOut, so {4, 5} sets it to 4. An empty array leaves
    // ValueOut alone.
    if (!a->items.empty()) m_valueOut = a->items[0].single();
}

// This and the seven calls below pass straight through to m_co and give 0 without it, so a 0 alone
// does not prove that a device answered.
int32_t CMacTagScriptExt::Run() { return m_co ? m_co->Run() : 0; }
int32_t CMacTagScriptExt::Halt() { return m_co ? m_co->Halt() : 0; }
int32_t CMacTagScriptExt::GetStatus() { return m_co ? m_co->GetStatus() : 0; }
int32_t CMacTagScriptExt::GetCycUse() { return m_co ? m_co->GetCycUse() : 0; }
int32_t CMacTagScriptExt::SoftTrg(int32_t n) { return m_co ? m_co->SoftTrg(n) : 0; }
int32_t CMacTagScriptExt::JTrgOn(int32_t n) { return m_co ? m_co->JTrgOn(n) : 0; }
int32_t CMacTagScriptExt::JTrgOff(int32_t n) { return m_co ? m_co->JTrgOff(n) : 0; }
int32_t CMacTagScriptExt::JTrgPulse(int32_t n) { return m_co ? m_co->JTrgPulse(n) : 0; }

int32_t CMacTagScriptExt::ZeroTag(const CString& name) {
    if (!m_co) return 0;
    CString q = QualifyTagName(name);
    return m_co->ZeroTag(Name(q));
}

int32_t CMacTagScriptExt::GetTagType(const CString& name) {
    if (!m_co) return 0;
    CString q = QualifyTagName(name);
    return m_co->GetTagType(Name(q));
}

int32_t CMacTagScriptExt::GetTagSize(const CString& name) {
    if (!m_co) return 0;
    CString q = QualifyTagName(name);
    return m_co->GetTagSize(Name(q));
}

// Applies the same threshold as the base class, but to the word of the device that m_co reports
// now. The null test comes first and short-circuits the call.
bool CMacTagScriptExt::GetExtDev() {
    return m_co && static_cast<int16_t>(static_cast<uint32_t>(m_co->GetTargetDev()) >> 16) >= 10;
}

// Derived from the period, so 0.0001 s gives 10000 Hz. A period of 0 gives 0 instead of a division
// by zero, and FiltGen reads that as "no rate known".
double CMacTagScriptExt::GetSampFreq() {
    const double period = m_co ? m_co->GetSampPeriod() : 0.0;
    return period != 0.0 ? 1.0 / period : 0.0;
}

double CMacTagScriptExt::GetSampPeriod() { return m_co ? m_co->GetSampPeriod() : 0.0; }
int32_t CMacTagScriptExt::GetDevID() { return m_co ? m_co->GetTargetDev() : 0; }
CString CMacTagScriptExt::GetDevName() { return m_co ? DeviceName((m_co->GetTargetDev() >> 16) & 0xFF) : CString(); }
int32_t CMacTagScriptExt::GetDevIdx() { return m_co ? m_co->GetTargetDev() & 0xFFFF : 0; }

// Sends the words to the device and leaves the base class's stored copy untouched; GetDevCfgCode
// reads them back from the device too.
void CMacTagScriptExt::SetDevCfgCode(const Variant& value) {
    std::vector<int32_t> words;
    if (!ConfigWords(value, words)) {
        ReportError("Error when calling Set_DevCfgCode().\r\n Wrong parameter type, expecting float or integer array.");
        return;
    }
    // Passes on as many words as the script gave. An empty array makes no call, as there is
    // nothing to point at.
    if (m_co && !words.empty()) m_co->SetDevCfgCode(words.data(), static_cast<int>(words.size()));
}

CScriptExtBase::Variant CMacTagScriptExt::GetDevCfgCode() {
    // Zeroed first, so that without m_co, or for words it does not fill, the script sees 0 in an
    // array of the usual length.
    std::array<int32_t, kConfigWords> words{};
    if (m_co) m_co->GetDevCfgCode(words.data(), kConfigWords);
    return LongArray(words.data(), words.size());
}

CString CMacTagScriptExt::MacVarName(const CString& name) {
    // Compiled variables carry the instance suffix: "%Gain" is "%Gain_Q7", and failing that "Gain_Q7".
    const CString qualified = QualifyTagName(name);
    // The plain form is tried just for names with a leading '%'. Other names were not decorated
    // and have a single spelling.
    if (!m_macVars.FindByName(qualified, false) && !name.IsEmpty() && name[0] == '%') {
        const CString plain = name.Mid(1) + m_decoration;
        if (m_macVars.FindByName(plain, false)) return plain;
    }
    // Returned even if nothing matches, so a warning from the base GetMacVar names the decorated
    // form, while the failure raised in invoke names what the script wrote.
    return qualified;
}

CScriptExtBase::Variant CMacTagScriptExt::GetMacVar(const CString& name) {
    return CScriptExtBase::GetMacVar(MacVarName(name));
}

// Designs a chain of second-order sections and returns how many coefficients it stored, five per
// section. On an error it reports, returns 0 and leaves the script's variable as it was.
int32_t CMacTagScriptExt::FiltGen(int32_t type, int32_t sections, double frequency, double bandwidth, double gain,
                                  Variant& coefficients) {
    if (sections < 1 || sections > 16) {
        ReportError("Parameter error.\r\n Abnormal # of Biquad.");
        return 0;
    }
    // Types 1 and 2 ignore the bandwidth, 3 and 4 need it. This test also keeps the later cast to
    // the filter enum in range.
    if (type < 1 || type > 4) {
        ReportError("Parameter error.\r\n Abnormal Filter Type.");
        return 0;
    }
    if (!vld::filt::usableGain(gain)) {
        ReportError("Parameter error.\r\n Abnormal Gain.");
        return 0;
    }
    const double fs = GetSampFreq();
    // F is the frequency as a fraction of half the sample rate: 1000 Hz at 10000 Hz gives 0.2.
    // Without a known rate the argument is taken as that fraction already.
    const double F = fs > 0.0 ? frequency * 2.0 / fs : frequency;
    const std::size_t n = static_cast<std::size_t>(sections);
    std::vector<float> out(5 * n, 0.0f);
    // Written as a negation so that NaN takes this branch as well. A lowpass at F = 1.2 yields 1,
    // 0, 0, 0, 0 per section; one at F = 0.00005 keeps the zeros and passes nothing. Both count as
    // success.
    if (!(F > 0.0001 && F < 0.999)) {
        // Beyond the design range: a lowpass above and a highpass below half the band pass all.
        if ((type == 1 && F > 0.5) || (type == 2 && F < 0.5))
            for (std::size_t s = 0; s < n; ++s) out[5 * s] = 1.0f;
    } else if ((type == 3 || type == 4) && !(bandwidth > 0.0 && std::isfinite(bandwidth))) {
        // NaN fails the comparison with 0 and so ends up here along with zero, negative and
        // infinite widths.
        ReportError("Parameter error.\r\n Abnormal Bandwidth.");
        return 0;
    } else if (type == 3 && F * std::exp2(bandwidth / 2.0) >= 1.0) {
        // An upper edge at or past half the sample rate pre-warps past the bilinear map's
        // range: the sections would come out unstable.
        ReportError("Parameter error.\r\n Abnormal Bandwidth: the band's upper edge reaches half the sample rate.");
        // The width is in octaves, half on each side. F = 0.8 with a width of 1 puts the edge at
        // 0.8 * 2^0.5 = 1.13, which is refused.
        return 0;
    } else {
        std::vector<vld::filt::Section> biquads;
        const auto r = vld::filt::butterworth(static_cast<vld::filt::Type>(type), sections, F, bandwidth, gain, biquads);
        // The section count is compared too, because the copy below reads n entries without
        // checking.
        if (r != vld::filt::kOk || biquads.size() != n) {
            ReportError(r == vld::filt::kZeroResponse ? "Filter design error.\r\n Zero gain at the reference frequency."
                        : r == vld::filt::kNotReal    ? "Filter design error.\r\n Section coefficients are not real."
                        : r == vld::filt::kUnstable
                            ? "Filter design error.\r\n A pole lies on or outside the unit circle: the sections would be unstable."
                            : "Filter design error.\r\n Too many poles.");
            return 0;
        }
        for (std::size_t s = 0; s < n; ++s) {
            const auto& q = biquads[s];
            // Fixes the order in which scripts find the values: three b terms, then a[1] and a[2].
            // a[0] is left out, and section s starts at index 5 * s.
            const double values[5] = {q.b[0], q.b[1], q.b[2], q.a[1], q.a[2]};
            for (int k = 0; k < 5; ++k) out[5 * s + static_cast<std::size_t>(k)] = static_cast<float>(values[k]);
        }
    }
    // Assigned after the last error exit, so the script's variable never holds a failed or
    // half-finished design. Two sections give ten values and a result of 10.
    coefficients = FloatArray(out.data(), out.size());
    return static_cast<int32_t>(5 * n);
}

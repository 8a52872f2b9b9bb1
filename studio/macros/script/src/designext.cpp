/*
 * Script objects for design time, where a script's calls are turned into text instead of acting on
 * a device. findMember maps a name to an identifier and invoke checks the arguments and calls the
 * operation behind it; identifiers from kBaseMember on go to the shared base. The component object
 * appends parameter settings to m_settings, and the configuration object changes existing macro
 * variables and lists the changes in m_changes. The test object logs tag and device calls in
 * m_callLog and answers with fixed values. The texts only grow here, in call order.
 */
#include "vld/macros/designext.h"

#include <limits>
#include <string>

#include "scriptargs.h"
#include "vld/msgbox.h"
#include "vld/numtext.h"

using namespace vld::macros::detail;
using vld::script::CallKind;
using vld::script::Type;

namespace {

// The order must match ComponentMember: FindIn turns a position into an identifier, so "SetCmpPar"
// at index 1 becomes 2, which is cSetCmpPar.
constexpr std::string_view kComponentMembers[] = {"Dummy",      "SetCmpPar",   "DisableCmp", "SetCmpParDirect",
                                                  "SetCfgReg",  "ClearCfgReg", "SetMacDsp"};
enum ComponentMember { cDummy = 1, cSetCmpPar, cDisableCmp, cSetCmpParDirect, cSetCfgReg, cClearCfgReg, cSetMacDsp };
// Identifiers are private to each object: 1 means SetMacVar for the configuration object but Dummy
// for the component object.
constexpr int32_t kSetMacVar = 1;

// Position plus one, ignoring case, or -1 when the name is absent. Own identifiers therefore start
// at 1 and stay far below kBaseMember.
int32_t FindIn(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (vld::script::equalsNoCase(names[i], name)) return static_cast<int32_t>(i) + 1;
    return -1;
}

// A value in the text form of its type, as printf's "%i", "%g", "%s" and "%I64i" give it, a
// number with as many digits as it needs; false for a type that has none (a byte included: the
// forms do not name it).
bool ValueText(const Variant& value, std::string& text, bool& isText, bool& isBool) {
    const Variant& v = value.deref();
    // Both flags are set before the type is looked at, because the callers pass them
    // uninitialised.
    isText = isBool = false;
    switch (v.type()) {
        case Type::Integer: text = std::to_string(v.integer()); return true;
        case Type::Long: text = std::to_string(v.long32()); return true;
        case Type::LongLong: text = std::to_string(v.longLong()); return true;
        case Type::Single:
            text = vld::text::FormatShortest(v.single());
            return true;
        case Type::Double:
            text = vld::text::FormatShortest(v.dbl());
            return true;
        case Type::String: text = v.str(); isText = true; return true;
        // "1" and "0" suit the component settings; isBool lets SetMacVar replace them with the
        // letters that its lines use.
        case Type::Boolean: text.assign(1, v.boolean() ? '1' : '0'); isBool = true; return true;
        default: return false;
    }
}

// A text in the form a text variable holds it: a line break, whatever its kind, as "<LBK>" and
// ";" as "<SEMI_COLON>", as the configuration rows store what is typed; raw, either would end
// the item or the line, and the rest would be lost or read as another variable's line.
std::string EscapedText(std::string_view text) {
    // For example, "a;b" CR LF "c" becomes "a<SEMI_COLON>b<LBK>c". Breaks are consumed in pairs,
    // so CR LF CR LF gives two marks, not one or four.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ';') {
            out += "<SEMI_COLON>";
        } else if (c == '\r' || c == '\n') {
            out += "<LBK>";
            // CR LF, LF CR and a doubled break are one break, as the rows take them.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// ---- component object -----------------------------------------------------------------------

CKTScriptExt::CKTScriptExt(const CString& macVarText) { m_macVars.ParseText(macVarText); }
CKTScriptExt::~CKTScriptExt() = default;

// The object's own names are tried first, so one of them would hide a base member of the same
// name.
int32_t CKTScriptExt::findMember(std::string_view name) {
    const int32_t own = FindIn(kComponentMembers, name);
    return own >= 0 ? own : CScriptExtBase::findMember(name);
}

bool CKTScriptExt::invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                          vld::script::CallError& error) {
    // This test has to precede the refusal of assignments below, which would otherwise also block
    // assigning the base's properties.
    if (member >= kBaseMember) return InvokeBase(member, kind, args, result, error);
    if (kind == CallKind::PropertyLet) return Fail(error, kErrNoSupport);
    CString a, b;
    int32_t n = 0;
    switch (member) {
        case cDummy:
            if (!Count(args, 0, error)) return false;
            Dummy();
            return true;
        case cSetCmpPar:
            // Arguments are converted before the operation runs, so a call with a wrong count or
            // type adds nothing to the settings.
            if (!Count(args, 2, error) || !Text(args, 0, a, error)) return false;
            SetCmpPar(a, args[1].deref());
            return true;
        case cDisableCmp:
            if (!Count(args, 1, error) || !Text(args, 0, a, error)) return false;
            DisableCmp(a);
            return true;
        case cSetCmpParDirect:
            if (!Count(args, 2, error) || !Text(args, 0, a, error) || !Text(args, 1, b, error)) return false;
            result = Variant(SetCmpParDirect(a, b));
            return true;
        case cSetCfgReg:
        case cClearCfgReg:
        case cSetMacDsp:
            // The three members share one signature, a single integer, so the check is made once
            // and the member is told apart afterwards.
            if (!Count(args, 1, error) || !Long(args, 0, n, error)) return false;
            if (member == cSetCfgReg) SetCfgReg(n);
            else if (member == cClearCfgReg) ClearCfgReg(n);
            else SetMacDsp(n);
            return true;
        default: return Fail(error, kErrNoSupport);
    }
}

void CKTScriptExt::ReportError(const CString& text) {
    vld::ui::messageBox(text.str(), Caption(), vld::ui::MB_ICONINFORMATION);
    CScriptExtBase::ReportError(text);
}

void CKTScriptExt::SetDevCfgCode(const Variant& value) {
    // All the copied words stay in m_devCfg, but only the first becomes a setting: a first word of
    // 5 adds "SetCfgReg.0.val=5;". A value that is no integer or float array adds nothing.
    if (CopyDevCfgCode(value)) SetCfgReg(m_devCfg[0]);
}

void CKTScriptExt::Dummy() { vld::ui::messageBox("Dummy called", Caption(), vld::ui::MB_OK); }

// Adds one item whose suffix tells text from number: for component "Gain", 2.5 gives
// "Gain.val=2.5;", True gives "Gain.val=1;" and the string "abc" gives "Gain.str=abc;". A repeated
// call appends another item and leaves the earlier one in place.
void CKTScriptExt::SetCmpPar(const CString& component, const Variant& value) {
    std::string text;
    bool isText, isBool;
    // The type is settled before anything is appended, so an unsupported value never leaves half
    // an item behind. The script itself goes on after the box.
    if (!ValueText(value, text, isText, isBool)) {
        vld::ui::messageBox("Unrecognized object type int VLD.SetCmpPar()", Caption(), vld::ui::MB_OK);
        return;
    }
    m_settings += component;
    m_settings += isText ? ".str=" : ".val=";
    m_settings += CString(text);
    m_settings += ";";
}

void CKTScriptExt::DisableCmp(const CString& component) {
    // Without a name the item would begin with ".Disable" and refer to no component.
    if (component.IsEmpty()) return;
    m_settings += component + ".Disable.val=1;";
}

// Copies a macro variable into a component parameter. An empty component name means that the
// variable's name serves for both: with "Freq" at 1000, ("", "Freq") adds "Freq.val=1000;". A
// variable that yields Empty adds nothing and gives False.
bool CKTScriptExt::SetCmpParDirect(const CString& component, const CString& macVar) {
    const Variant value = GetMacVar(macVar);
    if (value.isEmpty()) return false;
    SetCmpPar(component.IsEmpty() ? macVar : component, value);
    return true;
}

void CKTScriptExt::SetCfgReg(int32_t value) { m_settings.AppendFormat("SetCfgReg.0.val=%i;", value); }
void CKTScriptExt::ClearCfgReg(int32_t value) { m_settings.AppendFormat("ClearCfgReg.0.val=%i;", value); }
// Unlike the two above, this item has "*" where the component name stands.
void CKTScriptExt::SetMacDsp(int32_t value) { m_settings.AppendFormat("*.dsp.val=%i;", value); }

// ---- configuration object -------------------------------------------------------------------

CConfigScriptExt::CConfigScriptExt(const CString& macVarText) { m_macVars.ParseText(macVarText); }
CConfigScriptExt::~CConfigScriptExt() = default;

int32_t CConfigScriptExt::findMember(std::string_view name) {
    return vld::script::equalsNoCase(name, "SetMacVar") ? kSetMacVar : CScriptExtBase::findMember(name);
}

bool CConfigScriptExt::invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                              vld::script::CallError& error) {
    if (member >= kBaseMember) return InvokeBase(member, kind, args, result, error);
    // SetMacVar is the one member of its own, and it can be called but not assigned to.
    if (member != kSetMacVar || kind == CallKind::PropertyLet) return Fail(error, kErrNoSupport);
    CString name;
    if (!Count(args, 2, error) || !Text(args, 0, name, error)) return false;
    // A refused change reaches the script as False, not as a script error, so the script runs on
    // unless it tests the result.
    result = Variant(SetMacVar(name, args[1].deref()));
    return true;
}

void CConfigScriptExt::ReportError(const CString& text) {
    vld::ui::messageBox(text.str(), Caption(), vld::ui::MB_ICONINFORMATION);
    CScriptExtBase::ReportError(text);
}

// Changes a variable that already exists and never adds one. The same line goes to m_macVars, the
// object's own set, and to m_changes, the list of what the script changed: "Freq" set to 1000
// gives "NAME=Freq;VALUE=1000;".
bool CConfigScriptExt::SetMacVar(const CString& name, const Variant& value) {
    // Tested before anything is built, so an unknown name alters neither the variables nor the
    // change list.
    if (!m_macVars.FindByName(name, false)) {
        vld::ui::messageBox("Error in SetMacVar()\r\nSpecified MacVar (\"" + name.str() + "\") not found", Caption(),
                            vld::ui::MB_ICONINFORMATION);
        return false;
    }
    std::string text;
    bool isText, isBool;
    if (!ValueText(value, text, isText, isBool)) {
        vld::ui::messageBox("Unrecognized object type int VLD.SetMacVar()", Caption(), vld::ui::MB_OK);
        return false;  // nothing was set, so the call did not succeed
    }
    // Must follow ValueText, whose "1" or "0" it reads: a Boolean is held as "T" or "F" in a
    // variable's line.
    if (isBool) text.assign(1, text == "1" ? 'T' : 'F');
    // Only strings need this, as the number forms contain neither ";" nor a line break. It has to
    // happen before the line is put together, where ";" ends an item.
    if (isText) text = EscapedText(text);
    const CString line = "NAME=" + name + ";VALUE=" + CString(text) + ";";
    m_macVars.UpdateFromText(line, true);
    // Setting one variable twice leaves two lines here, the later value last.
    m_changes += line + "\r\n";
    return true;
}

// ---- test object ----------------------------------------------------------------------------

CMacTagScriptDbgExt::CMacTagScriptDbgExt() = default;
CMacTagScriptDbgExt::~CMacTagScriptDbgExt() = default;

void CMacTagScriptDbgExt::ReportError(const CString& text) {
    vld::ui::messageBox(text.str(), Caption(), vld::ui::MB_OK);
    CScriptExtBase::ReportError(text);
}

// The trailing line break puts what CheckTag adds on a line of its own directly under the call, so
// methods record first and check second.
void CMacTagScriptDbgExt::Record(const CString& call) { m_callLog += "\r\n" + call + "\r\n"; }

// Only comments on the name in the log; the calling method's result does not depend on it. The
// first entry with that name decides, and the error line is reached only when no entry matches.
void CMacTagScriptDbgExt::CheckTag(const CString& name) {
    for (const auto& [tag, kind] : m_tagMap) {
        if (tag != name) continue;
        if (kind == "MacTag")
            m_callLog += "### Warnning:  Calling MacroTag inside a MacroTag may cause problem if the involved procedures "
                         "form a itarative calling loop.\r\n";
        return;
    }
    m_callLog += "### Error:  Tag \"" + name + "\" Not found.\r\n";
}

// Nothing is stored for the tag, so a GetTagVal after this still answers 0.
int32_t CMacTagScriptDbgExt::SetTagVal(const CString& name, float value) {
    Record("VLD.SetTagVal(\"" + name + "\"," + CString(vld::text::FormatG(value)) + ") called");
    CheckTag(name);
    return 0;
}

float CMacTagScriptDbgExt::GetTagVal(const CString& name) {
    Record("VLD.GetTagVal(\"" + name + "\") called");
    CheckTag(name);
    return 0.0f;
}

int32_t CMacTagScriptDbgExt::WriteTag(const CString& name, int32_t offset, int32_t count, const Variant& values) {
    // Values that are neither a Long nor a Single array are left to the run-time version, and this
    // method logs no call for them.
    if (!ArrayOf(values, Type::Long) && !ArrayOf(values, Type::Single)) return CMacTagScriptExt::WriteTag(name, offset, count, values);
    CString call;
    call.Format("VLD.WriteTag(\"%s\",%i,%i,...) called", name.GetString(), offset, count);
    Record(call);
    CheckTag(name);
    return 1;
}

bool CMacTagScriptDbgExt::ReadTag(const CString& name, int32_t offset, int32_t count, Variant& result) {
    // Refused before it is logged, and before the cast below could turn a negative count into a
    // huge array size.
    if (count < 0) return false;
    CString call;
    call.Format("VLD.ReadTag(\"%s\",%i,%i) called", name.GetString(), offset, count);
    Record(call);
    CheckTag(name);
    // The script gets as many Single elements as it asked for, so code that indexes the result can
    // be tried out; a count of 0 gives an empty array.
    auto zeros = vld::script::Array::make(Type::Single, static_cast<std::size_t>(count));
    result = Variant(std::move(zeros));
    return true;
}

// In these four the assigned value is not looked at: naming the property picks the kind of call, 0
// for set and write, 1 for get and read. The last assignment wins.
void CMacTagScriptDbgExt::SetIsSetCall(const Variant&) { m_readFlag = 0; }
void CMacTagScriptDbgExt::SetIsWriteCall(const Variant&) { m_readFlag = 0; }
void CMacTagScriptDbgExt::SetIsGetCall(const Variant&) { m_readFlag = 1; }
void CMacTagScriptDbgExt::SetIsReadCall(const Variant&) { m_readFlag = 1; }

void CMacTagScriptDbgExt::SetValueIn(const Variant& value) {
    double d;
    if (vld::script::toDouble(value, d) == 0) m_valueIn = static_cast<float>(d);
}

void CMacTagScriptDbgExt::SetArrayIn(const Variant& value) {
    // Only a Single array is taken; any other value is reported and leaves both ArrayIn and
    // ValueIn as they were.
    const vld::script::Array* a = ArrayOf(value, Type::Single);
    if (!a) {
        ReportError("Error setting VLD.ArrayIn.\r\n Wrong parameter type, expecting float array");
        return;
    }
    CMacTagScriptExt::SetArrayIn(value);
    // ValueIn follows the first element, so an array of 2.5 and 7 makes it 2.5. An empty array has
    // no first element and leaves it unchanged.
    if (!a->items.empty()) m_valueIn = a->items[0].single();
}

// The device controls from here on name no tag, so they are logged without a CheckTag, and 0 is
// the answer whatever the script did before.
int32_t CMacTagScriptDbgExt::Run() { Record("VLD.Run() called"); return 0; }
int32_t CMacTagScriptDbgExt::Halt() { Record("VLD.Halt() called"); return 0; }
int32_t CMacTagScriptDbgExt::GetStatus() { Record("VLD.GetStatus() called"); return 0; }
int32_t CMacTagScriptDbgExt::GetCycUse() { Record("VLD.GetCycUse() called"); return 0; }

int32_t CMacTagScriptDbgExt::SoftTrg(int32_t n) { Record("VLD.SoftTrg(" + CString(std::to_string(n)) + ") called"); return 0; }
int32_t CMacTagScriptDbgExt::JTrgOn(int32_t n) { Record("VLD.JTrgOn(" + CString(std::to_string(n)) + ") called"); return 0; }
int32_t CMacTagScriptDbgExt::JTrgOff(int32_t n) { Record("VLD.JTrgOff(" + CString(std::to_string(n)) + ") called"); return 0; }
int32_t CMacTagScriptDbgExt::JTrgPulse(int32_t n) {
    Record("VLD.JTrgPulse(" + CString(std::to_string(n)) + ") called");
    return 0;
}

int32_t CMacTagScriptDbgExt::ZeroTag(const CString& name) { Record("VLD.ZeroTag(" + name + ") called"); return 0; }

int32_t CMacTagScriptDbgExt::GetTagType(const CString& name) {
    Record("VLD.GetTagType(" + name + ") called");
    CheckTag(name);
    return 0;
}

int32_t CMacTagScriptDbgExt::GetTagSize(const CString& name) {
    Record("VLD.GetTagSize(" + name + ") called");
    CheckTag(name);
    return 0;
}

double CMacTagScriptDbgExt::GetSampPeriod() {
    Record("VLD.SampPeriod called.\r\n Avialable only at runtime, returned 0.0");
    // The value still comes from the run-time class, which gives 0 when no device is connected, in
    // line with the logged text.
    return CMacTagScriptExt::GetSampPeriod();
}

// A placed macro's variables and design script, and what the compiler gets of it: the inner
// components as the script's results set them, expanded, with instance-unique names.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/porttype.h"
#include "vld/diagram/link.h"
#include "vld/diagram/property.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/designext.h"
#include "vld/macros/macrodialogs.h"
#include "vld/macros/saxnouiwrap.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/support.h"
#include "vld/msgbox.h"
#include "vld/numtext.h"
#include "vld/script.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The low 12 bits of the code identify the component. A null pointer or a component that is no
// symbol gives -1, so callers need no null check, and a result of 0 or more proves that a cast to
// KTSymbol holds.
int CodeOf(const CODComponent* c) {
    auto* s = dynamic_cast<const KTSymbol*>(c);
    return s ? s->GetCode() & 0xFFF : -1;
}

void SetVisible(CODComponent* c, bool on) { c->SetValue(OD_PROP_VISIBLE, on ? 1 : 0); }

void SetColour(CODComponent* c, int colour) { c->SetValue(OD_PROP_FONT_COLOR, static_cast<DWORD>(colour)); }

// The components of a set, as copies held by a new plain holder that the symbol keeps.
void CopyInto(const CODComponentSet& components, std::vector<SmartPtr<CODComponent>>& holders,
              std::vector<CODComponent*>& out) {
    // The holder keeps the copies alive and the vector keeps the holder, so the bare pointers put
    // in out stay valid until that vector is cleared. A failed or empty clone adds nothing to
    // either.
    CODComponentSet copies;
    if (!CloneComponents(&components, &copies) || copies.IsEmpty()) return;
    SmartPtr<CODComponent> holder(new CODComponent);
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) {
        holder->AppendChild(copies[i]);
        copies[i]->Release();
        out.push_back(copies[i]);
    }
    holders.push_back(holder);
}

bool StrictlyInside(const CRect& inner, const CRect& outer) {
    return inner.left > outer.left && inner.top > outer.top && inner.right < outer.right && inner.bottom < outer.bottom;
}

}  // namespace

// ---- the design script ------------------------------------------------------------------------

namespace {
std::atomic<vld::script::Dialogs*> g_scriptDialogs{nullptr};
}  // namespace

void SetMacroScriptDialogs(vld::script::Dialogs* dialogs) {
    g_scriptDialogs = dialogs;
}

// An empty script is a success with an empty result. The script gets varText through the "VLD."
// object and leaves its settings there. They are copied to result at the very end, so on a false
// return result is empty and error holds the reason.
bool RunMacroDesignScript(const CString& varText, const CString& script, CString& result, CString& error,
                          const CString& what) {
    result.Empty();
    error.Empty();
    if (script.IsEmpty()) return true;
    CSaxNoUiWrap host;
    CKTScriptExt vld(varText);
    if (!host.CreateEngine() || !host.AddExtension(&vld, "VLD.")) {
        error = "Error creating VBA engine: \n" + host.GetErrorText();
        return false;
    }
    host.SetDialogs(g_scriptDialogs);
    host.SetRunName(what.IsEmpty() ? CString("the design script") : what);
    if (!host.RunScript("", script, CDiagramSymbol::kDesignScriptSeconds)) {
        error = "Error executing VB code: \n" + host.GetErrorText();
        return false;
    }
    // A script that ran to its end still fails if it logged something: the log becomes the error
    // text and the settings are not handed on.
    error = vld.GetLog();
    if (!error.IsEmpty()) return false;
    result = vld.GetSettings();
    return true;
}

namespace {

// An engine that knows the "VLD." object a script of this kind runs with: the component object
// for the design script (0), the configuration object for the dialog script (1).
class ScriptCheck {
public:
    explicit ScriptCheck(int kind) {
        m_engine.addExtension("VLD.", kind == 0 ? static_cast<vld::script::Object*>(&m_component) : &m_config);
    }
    // The parsed module, or null with why not, and where, in problem.
    vld::script::Module* Parse(const CString& code, CString& problem) {
        m_engine.removeModule("Check");
        if (vld::script::Module* module = m_engine.addModule("Check", code.str())) return module;
        problem = "Failed to parse script code. " + CString(m_engine.errorDescription());
        problem.AppendFormat(" in line %ld", static_cast<long>(m_engine.errorLine()));
        return nullptr;
    }
    bool HasMain(const vld::script::Module* module) const { return m_engine.findProcedure(module, "Main") >= 0; }

private:
    // The objects outlive the engine that holds them.
    CKTScriptExt m_component{CString()};
    CConfigScriptExt m_config{CString()};
    vld::script::Engine m_engine;
};

}  // namespace

// Checks design scripts and dialog scripts in turn, each kind with an engine of its own, by
// parsing them without a run. A problem in one component's code is reported on that component; a
// problem of the joined code is reported on the first component that has code.
void CheckMacroDesignScripts(const CODComponentSet& components,
                             const std::function<void(const CString& problem, CODComponent* component)>& report) {
    for (const int kind : {0, 1}) {
        ScriptCheck check(kind);
        // Each component alone first, so that a line number is one of the code its editor shows.
        KTSymbol* first = nullptr;
        bool parsed = true;
        for (INT_PTR i = 0; i < components.GetSize(); ++i) {
            auto* s = dynamic_cast<KTSymbol*>(components[i]);
            if (!s || CodeOf(s) != kMacroScript || static_cast<int>(s->GetParameter(2)) != kind) continue;
            const CString code = ScriptCode(s->GetStringParameter(1));
            if (code.IsEmpty()) continue;
            if (!first) first = s;
            CString problem;
            if (!check.Parse(code, problem)) {
                report(problem, s);
                parsed = false;
            }
        }
        // With no code there is nothing to check, and a part that does not parse would bring the
        // same failure up again in the joined text, so the second stage waits until each part
        // parses.
        if (!first || !parsed) continue;
        // Then the script as it runs: the components' code joined.
        CString problem;
        const vld::script::Module* module = check.Parse(CollectMacroScripts(&components, kind), problem);
        if (!module)
            report(problem, first);
        else if (!check.HasMain(module))
            report("Script entry point \"Sub Main\" not found.", first);
    }
}

// The stored result changes on success alone; after a failure the previous m_resultText is still
// in place. Without a body the script is empty, so the run succeeds and clears the result.
bool CDiagramSymbol::RunDesign(CString& error) {
    const CString script = m_body ? m_body->CollectScriptText(0) : CString();
    CString result;
    if (!RunMacroDesignScript(m_varText, script, result, error, "the design script of macro " + GetDisplayName()))
        return false;
    m_resultText = result;
    return true;
}

void CDiagramSymbol::RunDesignAndApply() {
    CString error;
    if (RunDesign(error))
        ApplyDesignResults();
    else
        vld::ui::messageBox(error.str(), "", vld::ui::MB_OK);
}

// ---- variables --------------------------------------------------------------------------------

void CDiagramSymbol::MergeVarDefinitions() {
    // Merges by taking the body's definitions as the base and laying the names and values of the
    // current list over them. The old list is reduced to these two fields, so its other fields
    // cannot override the definitions.
    CSmartList definitions;
    definitions.ParseText(m_body ? m_body->GetInfoVarText() : BuildMacroInfoVarText(nullptr));
    CSmartList current;
    current.ParseText(m_varText);
    // The device and info variables come from the definitions, never from the old values.
    static constexpr const char* kFixed[] = {"NAME=SampFreq",         "NAME=ExtDev",     "NAME=DevID",
                                             "NAME=DevName",          "NAME=DevIdx",     "NAME=INFO_DESCRIPTION",
                                             "NAME=INFO_CLASS",       "NAME=INFO_VERSION", "NAME=INFO_SAMPLE",
                                             "NAME=INFO_WYVANE",      "NAME=INFO_DEVREQ"};
    const std::string lines = current.GetText("*", "NAME;VALUE;").str();
    std::string kept;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find("\r\n", at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        at = end + 2;
        if (line.empty()) continue;
        const bool fixed = std::any_of(std::begin(kFixed), std::end(kFixed), [&](const char* k) { return line.rfind(k, 0) == 0; });
        if (!fixed) kept += line + "\r\n";
    }
    definitions.UpdateFromText(kept, true);
    m_varText = definitions.GetText("*", "*");
    // The old result was computed from the old variables, so it is dropped; RunDesign has to run
    // again before results are read.
    m_resultText.Empty();
}

// Finds the name followed by "=" at the start of an item and returns the text up to the next
// semicolon. In "A.Name.str=In;A.Color.val=255" the name A.Color.val fails at 0, matches at 14 and
// gives 255. The match is case-sensitive, the first match wins, and a missing item gives an empty
// string.
CString CDiagramSymbol::GetResultValue(const CString& name) const {
    const std::string& text = m_resultText.str();
    const std::string key = name.str() + "=";
    for (std::size_t at = 0; at <= text.size();) {
        // An item starts the text or follows a ";".
        if (text.compare(at, key.size(), key) == 0) {
            const std::size_t from = at + key.size();
            const std::size_t end = text.find(';', from);
            CString value(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
            value.Replace("\\n", "\n");
            return value;
        }
        const std::size_t next = text.find(';', at);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return CString();
}

int CDiagramSymbol::GetResultInt(const CString& name) const { return vld::text::LeadingInt(GetResultValue(name).str()); }

// Shows the stored result on the face, so it has to follow RunDesign. Names, visibility and titles
// are written even when their items are missing, so what an earlier result showed does not linger.
void CDiagramSymbol::ApplyDesignResults() {
    for (int k = 0; k < GetPortCount(); ++k) {
        // A port has two neighbouring face children, its label and then its marker: port 0 has
        // kFirstPort and the index after it, port 2 has kFirstPort + 4 and kFirstPort + 5. A
        // missing one ends the method.
        CODComponent* label = FaceChild(kFirstPort + 2 * k);
        CODComponent* marker = FaceChild(kFirstPort + 2 * k + 1);
        auto* text = dynamic_cast<CODTextComponent*>(label);
        if (!text || !marker) return;
        CODPortComponent* port = GetPort(k);
        const CString c = MacroPortName(port);
        CString shown = GetResultValue(c + ".Name.str");
        if (shown.IsEmpty()) shown = c;
        text->SetText(shown + GetResultValue(c + ".Append.str"));
        if (GetResultValue(c + ".Disable.val") != "1") {
            SetVisible(marker, true);
            SetColour(text, GetResultInt(c + ".Color.val"));
            const CString type = GetResultValue(c + ".Type.str");
            // The type letter goes into the port first and is read back below, so the marker
            // colour follows the new type, or the existing one when the script gives none.
            if (!type.IsEmpty() && port) port->SetValue(kPropPortType, static_cast<int>(type[0]));
            int letter = 0;
            if (port) port->GetValue(kPropPortType, letter);
            marker->SetValue(OD_PROP_FILL_COLOR, static_cast<DWORD>(PortTypeColor(static_cast<char>(letter))));
        } else {
            SetVisible(marker, false);
            SetColour(text, 0xA0A0A0);
        }
    }
    struct Line {
        int index;
        const char* text;
        const char* colour;
    };
    for (const Line& line : {Line{kTitle, "Title.str", "Title.Color.val"}, Line{kTitle2, "Title2.str", "Title2.Color.val"},
                             Line{kError, "Error.str", nullptr}}) {
        auto* text = dynamic_cast<CODTextComponent*>(FaceChild(line.index));
        if (!text) continue;
        text->SetText(GetResultValue(line.text));
        if (line.colour) SetColour(text, GetResultInt(line.colour));
    }
    if (IsMacroDesignSymbol(this))
        if (CODComponent* outline = FaceChild(kOutline)) {
            outline->SetValue(OD_PROP_FILL_COLOR, static_cast<DWORD>(0xEEE8E8));
            outline->SetValue(OD_PROP_LINE_COLOR, static_cast<DWORD>(0x5C4040));
        }
}

void CDiagramSymbol::SetMacroVars(CKTDoc* doc) {
    m_varText = SetDeviceMacroVars(m_varText, doc);
    if (m_body) RunDesignAndApply();
}

// Returns false when no dialogs are installed or no answer comes back; the device variables
// refreshed here are kept even then. With an answer, the new variables must be stored before the
// design script runs, because RunDesign reads them from m_varText.
bool CDiagramSymbol::ShowConfigureDialog(CKTDoc* doc) {
    MacroConfigureRequest request;
    request.symbol = this;
    request.document = doc;
    request.macroName = GetDisplayName();
    m_varText = SetDeviceMacroVars(m_varText, doc);
    request.varText = m_varText;
    if (m_body) {
        request.dialogScript = m_body->CollectScriptText(1);
        m_body->CollectRowScripts(request.rowScripts);
    }
    IMacroDialogs* dialogs = GetMacroDialogs();
    const std::optional<MacroConfigureResult> answer = dialogs ? dialogs->ConfigureMacro(request) : std::nullopt;
    if (!answer) return false;
    SetDisplayName(answer->macroName);
    m_varText = answer->varText;
    RunDesignAndApply();
    return true;
}

// Kinds other than 2 return 0 at once. With apply false the method tells whether the macro has a
// channel count variable; with apply true it sets that variable and reruns the design script. The
// device variables are refreshed in both cases.
int CDiagramSymbol::SetChannelCount(CKTDoc* doc, int kind, bool apply, const CString& count) {
    if (kind != 2) return 0;
    m_varText = SetDeviceMacroVars(m_varText, doc);
    if (!apply) return m_varText.Find("NAME=nChan;") >= 0 || m_varText.Find("NAME=nChannels;") >= 0 ? 1 : 0;
    CSmartList list;
    list.ParseText(m_varText);
    // The second name is tried when updating the first fails, so a macro that has both gets the
    // count in nChan.
    if (!list.UpdateFromText("NAME=nChan;VALUE=" + count + ";\r\n", false) &&
        !list.UpdateFromText("NAME=nChannels;VALUE=" + count + ";\r\n", false))
        return 0;
    m_varText = list.GetText("*", "*");
    if (m_body) RunDesignAndApply();
    return 1;
}

CString CDiagramSymbol::BuildQualifiedVarList() const {
    CSmartList list;
    list.ParseText(m_varText);
    const std::string lines = list.GetText("*", "NAME;VALUE;TYPE;").str();
    const std::string suffix = InstanceSuffix().str();
    std::string out;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find("\r\n", at);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(at, end - at);
        at = end + 2;
        if (line.rfind("NAME=", 0) == 0)
            if (const std::size_t semi = line.find(';'); semi != std::string::npos) line.insert(semi, suffix);
        out += line + "\r\n";
    }
    return CString(out);
}

// The first star works as a wildcard if it is the last character: "Vol*" matches VOLUME1, and "*"
// alone leaves an empty prefix that matches any name. Otherwise the star is compared as a plain
// character. Case is ignored.
bool CDiagramSymbol::MatchComponentName(const CString& pattern, const CString& name) {
    const std::string& p = pattern.str();
    const std::size_t star = p.find('*');
    if (star != std::string::npos && star + 1 == p.size()) return Lower(name.str()).rfind(Lower(p.substr(0, star)), 0) == 0;
    return EqualNoCase(p, name.str());
}

// ---- compiling --------------------------------------------------------------------------------

void CDiagramSymbol::EvaluateForCompile(CCircuitCompiler& compiler) {
    // First step of a build for this symbol: it refreshes the variables, runs the design script
    // and updates the face. ApplyMacroValues then works from the stored result and variables, and
    // ExpandInnerComponents and the link lookups from the list that ApplyMacroValues leaves in
    // m_expanded, so the order of the calls matters.
    m_highlight = 0;
    // m_expanded points into the copies held by m_workingCopies, so the two are emptied together.
    m_workingCopies.clear();
    m_expanded.clear();
    CKTDoc* doc = compiler.GetRunDocument();
    m_varText = SetDeviceMacroVars(m_varText, doc);
    CString error;
    // The build tells which macro's design script failed.
    if (!RunDesign(error)) throw KTCompileError(("Design script of macro " + GetDisplayName() + ": " + error).str());
    m_processor = 0;
    if (doc && doc->UsesMultipleProcessors()) {
        std::string copy;
        // Lower case and no blanks make the spelling uniform. A result starting with "*.DSP.val =
        // 2;" becomes "*.dsp.val=2;", the 10 characters of the key are erased, and the leading 2
        // is the processor. Text that does not begin with a digit after this gives 0.
        for (char c : Lower(m_resultText.str()))
            if (c != ' ' && c != '\t') copy += c;
        for (std::size_t at; (at = copy.find("*.dsp.val=")) != std::string::npos;) copy.erase(at, 10);
        m_processor = !copy.empty() && std::isdigit(static_cast<unsigned char>(copy[0])) ? vld::text::LeadingInt(copy) : 0;
    }
    ApplyDesignResults();
}

// Turns the stored result and the body's inner components into m_expanded: copy, apply the result
// items, drop what is disabled, group by iterator, evaluate formulas, repeat iterator contents,
// rename. The work is done on copies, so the body's components keep their values for the next
// build. Problems go to the compiler, not into the return value.
bool CDiagramSymbol::ApplyMacroValues(CCircuitCompiler& compiler, int processor) {
    std::vector<CODComponent*> working;
    if (const CODComponentSet* inner = m_body ? m_body->GetComponents() : nullptr)
        CopyInto(*inner, m_workingCopies, working);

    // The result items: component "." field "." kind "=" value.
    std::set<CODComponent*> disabled;
    const std::string& text = m_resultText.str();
    CKTDoc* doc = compiler.GetRunDocument();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        // For "Vol1.Gain.val=0.5" the dots are at 4 and 9 and the "=" at 13, giving Vol1, Gain,
        // val and 0.5. Both dots must precede the "=", so a decimal point in the value is not
        // taken for a separator, and an item such as "Error.str=1.5" is skipped.
        const std::size_t dot1 = item.find('.');
        if (dot1 == std::string::npos || dot1 > eq) continue;
        const std::size_t dot2 = item.find('.', dot1 + 1);
        if (dot2 == std::string::npos || dot2 > eq) continue;
        const std::string w = item.substr(0, dot1), f = item.substr(dot1 + 1, dot2 - dot1 - 1);
        const std::string kind = item.substr(dot2 + 1, eq - dot2 - 1);
        const std::size_t eq2 = item.find('=', eq + 1);
        const std::string value = item.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1);
        // An item with an empty part is ignored, so a result cannot clear a text parameter by
        // giving it no value.
        if (w.empty() || f.empty() || kind.empty() || value.empty()) continue;
        if (w == "*" && EqualNoCase(f, "dsp") && EqualNoCase(kind, "val")) continue;  // the processor choice
        const bool set = EqualNoCase(w, "SetCfgReg");
        if (set || EqualNoCase(w, "ClearCfgReg")) {
            // Only a register given as a decimal number 0 to 24 changes.
            if (!EqualNoCase(kind, "val") || !doc || f.size() > 2 ||
                !std::all_of(f.begin(), f.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
                continue;
            const int index = std::stoi(f);
            if (index > 24) continue;
            // The change goes into the document's own words, not into a copy. With a word of 8 and
            // a value of 5, setting gives 13, and clearing 5 from 13 gives 8 again.
            int& word = doc->ConfigWords()[static_cast<std::size_t>(index)];
            const int bits = vld::text::LeadingInt(value);
            word = set ? (word | bits) : (word & ~bits);
            continue;
        }
        for (CODComponent* c : working) {
            auto* s = dynamic_cast<KTSymbol*>(c);
            if (!s || !MatchComponentName(CString(w), s->GetLabel())) continue;
            if (EqualNoCase(f, "disable")) {
                CString v(value);
                v.Trim();
                if (v != "1") continue;
                disabled.insert(s);
                // Links at either side of a disabled symbol go with it, so none is left with a
                // missing end. They are marked here and erased after the last item, since the
                // loops still walk working.
                for (CODComponent* l : working)
                    if (auto* link = dynamic_cast<CODLinkComponent*>(l);
                        link && (link->GetStartSymbol() == s || link->GetEndSymbol() == s))
                        disabled.insert(link);
            } else if (EqualNoCase(f, "strid")) {
                s->SetLabelText(CString(value), TRUE);
            } else if (const CmpSpec* spec = GetCmpSpec(s->GetCode())) {
                for (int n = 1; n <= KTSymbol::kMaxParameters; ++n) {
                    const PortSpec* port = spec->FindPort("PAR", n);
                    if (!port || !port->m_type || port->m_type == 'U') continue;
                    // The field is matched against the qualifier the specification gives parameter
                    // n, and a trailing star works here too, so one item can set several
                    // parameters. Kind val writes a number, another kind a text.
                    if (!MatchComponentName(CString(f), CString(port->m_qualifier))) continue;
                    if (EqualNoCase(kind, "val"))
                        s->SetParameter(n, static_cast<float>(vld::text::LeadingDouble(value)));
                    else
                        s->SetStringParameter(n, CString(value));
                }
            }
        }
    }
    std::erase_if(working, [&](CODComponent* c) { return disabled.count(c) != 0; });

    // Iterators, each with the components inside it; the rest is the plain list.
    std::vector<KTSymbol*> iterators;
    for (CODComponent* c : working)
        if (CodeOf(c) == KTSymbol::kIterator) {
            if (static_cast<int>(iterators.size()) < CCircuitCompiler::kMaxIterators) {
                iterators.push_back(static_cast<KTSymbol*>(c));
            } else {
                CString m;
                m.Format("More than %d iterators in one macro, iterator not expanded", CCircuitCompiler::kMaxIterators);
                compiler.ReportProblem(m, c, true);
            }
        }
    std::vector<CODComponentSet> groups(iterators.size());
    std::vector<CODComponent*> plain;
    for (CODComponent* c : working) {
        if (CodeOf(c) == KTSymbol::kIterator) continue;
        const CRect b = c->GetBounds();
        // The first iterator that encloses the bounds takes the component, so overlapping
        // iterators do not share one. Touching an edge counts as outside. The index in groups is
        // the index in iterators.
        auto it = std::find_if(iterators.begin(), iterators.end(), [&](KTSymbol* i) { return StrictlyInside(b, i->GetBounds()); });
        if (it != iterators.end())
            groups[static_cast<std::size_t>(it - iterators.begin())].Add(c);
        else
            plain.push_back(c);
    }
    CFormulaEvaluator& formula = compiler.Formula();
    formula.SetVariable("d", static_cast<float>(processor));
    {
        CSmartList vars;
        vars.ParseText(m_varText);
        for (int i = 0; i < vars.GetCount(); ++i)
            if (const CSmartValue* v = vars.GetAt(i))
                formula.SetVariable(v->GetEffectiveName().GetString(), static_cast<float>(v->GetNumber()));
    }
    auto evaluate = [&](CODComponent* c) {
        const int code = CodeOf(c);
        if (code >= 0 && (code < kMacroGroupIn || code > kMacroTag)) compiler.EvaluateParameters(formula, static_cast<KTSymbol*>(c));
    };
    // The plain components are evaluated before a, b and x are set below. After the loop the list
    // also holds the copies, and evaluating it there would work on them again with the last
    // iterator's values.
    for (CODComponent* c : plain) evaluate(c);
    for (std::size_t g = 0; g < iterators.size(); ++g) {
        KTSymbol* it = iterators[g];
        // The iterator's own parameters are evaluated before they are read, since they may depend
        // on the macro's variables. Parameter 1 is the count, 2 the first index and 3 the step: 3,
        // 10 and 5 make three copies with x = 10, 15 and 20.
        compiler.EvaluateParameters(formula, it);
        formula.SetVariable("a", it->GetParameter(5));
        formula.SetVariable("b", it->GetParameter(6));
        const int count = static_cast<int>(it->GetParameter(1));
        int index = static_cast<int>(it->GetParameter(2));
        const int step = static_cast<int>(it->GetParameter(3));
        if (count < 1 || groups[g].IsEmpty()) continue;
        // Copies past the node capacity could never be placed.
        if (static_cast<long long>(count) * groups[g].GetSize() + static_cast<long long>(plain.size()) + compiler.NodeCount() >
            compiler.Capacity()) {
            // With 100 repeats of 4 components, 50 plain ones and 30 nodes the sum is 480; a
            // capacity of 480 still passes, 479 does not. The product is computed in long long
            // because it can exceed the range of int.
            CString m;
            m.Format("Iterator repeat count %d makes more components than the circuit can hold (%d)", count,
                     compiler.Capacity());
            compiler.ReportProblem(m, it, true);
            continue;
        }
        for (int k = 0; k < count; ++k, index += step) {
            formula.SetVariable("x", static_cast<float>(index));
            std::vector<CODComponent*> copies;
            // Each pass copies the group afresh and evaluates the copies while x still has this
            // pass's index. The group's own components serve as the pattern and do not get into
            // the expanded list themselves.
            CopyInto(groups[g], m_workingCopies, copies);
            for (CODComponent* c : copies) {
                plain.push_back(c);
                evaluate(c);
            }
        }
    }
    m_expanded = plain;

    // Names local to this macro get its instance suffix.
    const CString suffix = InstanceSuffix();
    for (CODComponent* c : m_expanded) {
        auto* s = dynamic_cast<KTSymbol*>(c);
        if (!s) continue;
        const int code = CodeOf(s);
        CString name = s->GetLabel();
        // The trimmed text decides, but the new label is built from the untrimmed one. With a
        // suffix of "_3", a hop named Bus becomes _3Bus while @Bus keeps its name in each
        // instance; a tag %Level becomes %Level_3, and one without the % stays unchanged. name is
        // read before the changes, so the suffix is not added twice.
        CString trimmed = name;
        trimmed.Trim();
        const bool hop = code == 285 || code == 286 || code == KTSymbol::kHopIn || code == KTSymbol::kHopOut;
        const bool tag = code == KTSymbol::kParTag || code == 417;
        if (hop && trimmed.Find('@') != 0) s->SetLabelText(suffix + name, TRUE);
        if (tag && trimmed.Find('%') == 0) s->SetLabelText(name + suffix, TRUE);
        if (code == kMacroTag) {
            if (trimmed.Find('%') == 0) s->SetLabelText(name + suffix, TRUE);
            s->SetStringParameter(10, suffix);
        }
    }
    return true;
}

void CDiagramSymbol::ExpandInnerComponents(CCircuitCompiler& compiler, CODComponentSet& out) {
    // The group ports are gathered in a pass of their own because a link may stand before its port
    // in m_expanded.
    std::set<const CODComponent*> groupPorts;
    for (CODComponent* c : m_expanded) {
        const int code = CodeOf(c);
        if (code == kMacroGroupIn || code == kMacroGroupOut) groupPorts.insert(c);
    }
    for (CODComponent* c : m_expanded) {
        const int code = CodeOf(c);
        if (code == kMacroGroupIn || code == kMacroGroupOut || code == KTSymbol::kIterator) continue;
        // No link to or from a group port is handed on: the border links resolve to its targets.
        if (auto* link = dynamic_cast<CODLinkComponent*>(c);
            link && (groupPorts.count(link->GetStartSymbol()) || groupPorts.count(link->GetEndSymbol())))
            continue;
        compiler.SetOwner(c, this);
        out.Add(c);
    }
}

// Searches the expanded copies, so ApplyMacroValues must have run. A link counts when it starts at
// a group port labelled portName. Matches are appended to out without clearing it, and false means
// a null out, not an empty search.
bool CDiagramSymbol::FindInnerLinks(const CString& portName, std::vector<CODLinkComponent*>* out) const {
    if (!out) return false;
    for (CODComponent* c : m_expanded) {
        auto* link = dynamic_cast<CODLinkComponent*>(c);
        if (!link) continue;
        auto* start = dynamic_cast<const KTSymbol*>(link->GetStartSymbol());
        const int code = CodeOf(start);
        if ((code == kMacroGroupIn || code == kMacroGroupOut) && start->GetLabel() == portName) out->push_back(link);
    }
    return true;
}

void CDiagramSymbol::ResolveLinkIntoMacro(CODPortComponent* port,
                                          std::vector<std::pair<CODSymbolComponent*, CODPortComponent*>>& out) const {
    std::vector<CODLinkComponent*> links;
    FindInnerLinks(MacroPortName(port), &links);
    for (CODLinkComponent* link : links) out.emplace_back(link->GetEndSymbol(), link->GetEndPort());
}

// An output must come from one inner port: with no link, or more than one, the result is false and
// symbol and innerPort are left untouched. FindInnerLinks returns links that start at the group
// port, so the inner source of the signal is at the link's end.
bool CDiagramSymbol::ResolveLinkOutOfMacro(CODPortComponent* port, CODSymbolComponent*& symbol,
                                           CODPortComponent*& innerPort) const {
    std::vector<CODLinkComponent*> links;
    FindInnerLinks(MacroPortName(port), &links);
    if (links.size() != 1) return false;
    symbol = links.front()->GetEndSymbol();
    innerPort = links.front()->GetEndPort();
    return true;
}

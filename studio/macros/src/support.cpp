/*
 * Helpers for macro symbols: property tests, port specs, links, copies, class names and the text
 * that defines a macro's variables. BuildMacroInfoVarText turns the symbols of a macro's sheet
 * into that text, one "KEY=value;" line for each variable, and SetDeviceMacroVars later parses
 * such text and fills in the values of the document's device. Free text has its separators
 * replaced before it enters a line, since a raw ";" or line break would cut the item short. The
 * class names are a table shared by the process and loaded at the first lookup.
 */
#include "vld/macros/support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "BusDeviceNameTable.h"
#include "vld/archive.h"
#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/link.h"
#include "vld/diagram/property.h"
#include "vld/document.h"
#include "vld/macros/macrofile.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/textmarker.h"
#include "vld/msgbox.h"
#include "vld/wholefile.h"

namespace {

bool PropertyOn(const CODComponent* component, int id) {
    auto* c = const_cast<CODComponent*>(component);
    // A null component or a missing property counts as off, so callers need not check either.
    if (!c || !c->FindPropertyById(id)) return false;
    BOOL on = FALSE;
    return c->GetValue(id, on) && on;
}

}  // namespace

bool IsMacroSymbol(const CObject* object) {
    auto* symbol = dynamic_cast<const CODSymbolComponent*>(object);
    return symbol && PropertyOn(symbol, kPropMacroSymbol);
}

bool IsMacroDesignSymbol(const CODComponent* component) { return PropertyOn(component, kPropMacroDesignSymbol); }

// Adds the property on first use and overwrites it afterwards, so there is no second one with the
// same id. The component must not be null.
void SetIntProperty(CODComponent* component, int id, int value) {
    if (component->FindPropertyById(id))
        component->SetValue(id, value);
    else
        component->AddProperty(CODIntProperty(id, value));
}

// Empty both for a null port and for a port without the name property.
CString MacroPortName(const CODPortComponent* port) {
    CString name;
    if (port && port->FindPropertyById(kPropPortName)) const_cast<CODPortComponent*>(port)->GetValue(kPropPortName, name);
    return name;
}

const PortSpec* FindSpecPort(const CODComponent* symbol, const CODPortComponent* port) {
    auto* s = dynamic_cast<const KTSymbol*>(symbol);
    if (!s || !port) return nullptr;
    // A port name is a kind of three letters and an index digit; anything else has no spec port.
    const std::string name = port->GetName().str();
    // The length test comes first because name[3] is read next. The cast matters since isdigit is
    // undefined for a negative char.
    if (name.size() < 4 || !std::isdigit(static_cast<unsigned char>(name[3]))) return nullptr;
    const CmpSpec* spec = GetCmpSpec(s->GetCode());
    // "Abc2" asks for kind "Abc" with index 2; characters after the digit are ignored.
    const PortSpec* p = spec ? spec->FindPort(name.substr(0, 3).c_str(), name[3] - '0') : nullptr;
    // A spec port with no type, or with type 'U', is treated as if there were none, so
    // LookupPortType fails for it too.
    return p && p->m_type && p->m_type != 'U' ? p : nullptr;
}

// Writes type only on success; on false the caller's value stands.
bool LookupPortType(const CODComponent* symbol, const CODPortComponent* port, int& type) {
    const PortSpec* p = FindSpecPort(symbol, port);
    if (!p) return false;
    type = p->m_type;
    return true;
}

// Null when there is no studio or the studio has no spec for the code; callers have to test it.
const CmpSpec* GetCmpSpec(int code) {
    IKTStudio* studio = KTGetStudio();
    return studio ? studio->GetCmpSpec(code) : nullptr;
}

// Looks at one end only: atEnd picks links that end at symbol, otherwise those that start there.
// The links keep the order of the set, and out is emptied even when the call finds nothing.
int CollectLinksAtSymbol(const CODComponentSet* components, const CODSymbolComponent* symbol,
                         std::vector<CODLinkComponent*>& out, bool atEnd) {
    out.clear();
    if (!components || !symbol) return 0;
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* link = dynamic_cast<CODLinkComponent*>((*components)[i]);
        if (link && (atEnd ? link->GetEndSymbol() : link->GetStartSymbol()) == symbol) out.push_back(link);
    }
    return static_cast<int>(out.size());
}

// ---- copies ---------------------------------------------------------------------------------

bool CloneComponents(const CODComponentSet* components, CODComponentSet* out) {
    if (!components || !out) return false;
    // Nothing to copy is a success, with out left as it was.
    if (components->IsEmpty()) return true;
    CODController copier;  // no viewport: the set as it is, with the links between its members
    std::vector<BYTE> bytes;
    {
        // The inner scope closes the writing archive before the bytes are read back.
        CArchive ar(bytes);
        copier.SerializeComponentSet(ar, *components);
    }
    CODComponentSet inner, outer;
    CArchive in{std::span<const BYTE>(bytes)};
    copier.ReadComponentLists(in, inner, outer);
    // Copies of what lies outside the set only carried the far ends of links; letting them
    // go disconnects those ends.
    for (INT_PTR i = 0; i < outer.GetSize(); ++i) outer[i]->Release();
    // Copies are appended, so components already in out stay.
    for (INT_PTR i = 0; i < inner.GetSize(); ++i) out->Add(inner[i]);
    return true;
}

// ---- device variables -------------------------------------------------------------------------

CString DeviceTypeName(int type) {
    // The macro variables have never named KQ9: its documents' macros see an empty DevName.
    constexpr int kKQ9 = 14;
    if (type == kKQ9) return CString();
    return CString(vld::bus::DeviceTypeModelName(type));
}

// Fills in only variables the text already defines; a missing one is skipped, not added. Without a
// document the text comes back unchanged.
CString SetDeviceMacroVars(const CString& varText, const CKTDoc* doc) {
    if (!doc) return varText;
    CSmartList list;
    list.ParseText(varText);
    // The type is in the high 16 bits and the index in the low 16: 0x00020001 is type 2, index 1.
    const int word = doc->GetDeviceWord();
    if (CSmartValue* v = list.FindByName("SampFreq", false)) v->SetNumber(doc->GetSampleFrequency());
    if (CSmartValue* v = list.FindByName("ExtDev", false)) v->SetInt(doc->UsesMultipleProcessors() ? 1 : 0);
    if (CSmartValue* v = list.FindByName("DevID", false)) v->SetInt(word);
    // The mask removes the sign bits that the shift brings in when the word is negative.
    if (CSmartValue* v = list.FindByName("DevName", false)) v->SetValueText(DeviceTypeName((word >> 16) & 0xFFFF));
    if (CSmartValue* v = list.FindByName("DevIdx", false)) v->SetInt(word & 0xFFFF);
    return list.GetText("*", "*");
}

// ---- class names ------------------------------------------------------------------------------

namespace {

constexpr int kMacroClasses = 16;

struct ClassNames {
    std::array<CString, kMacroClasses> names;
    bool loaded = false;
};

ClassNames& Classes() {
    static ClassNames table;
    return table;
}

}  // namespace

bool LoadMacroClassNames(const std::filesystem::path& file) {
    ClassNames& table = Classes();
    // Set before the read, so that a failed load is not tried again at each lookup. The names are
    // cleared as well, so a failure leaves them all empty.
    table.loaded = true;
    table.names = {};
    // A short text file; a pipe or a folder in its place is not waited on.
    std::optional<std::string> text = vld::files::ReadWholeFile(file, static_cast<std::string*>(nullptr), std::uintmax_t(1) << 20);
    if (!text) return false;
    std::istringstream in(std::move(*text));
    std::string line;
    int stored = 0;
    while (stored < kMacroClasses && std::getline(in, line)) {
        CString text(line);
        text.Trim();
        // Only lines that start with "=" count; the rest do not use up a slot.
        if (text.IsEmpty() || text[0] != '=') continue;
        const int colon = text.Find(':');
        // The slot is the line's place among the "=" lines, not the text before the colon: if
        // "=7:Audio" comes first, slot 0 holds "Audio". Without a colon the whole line is kept,
        // "=" included.
        table.names[static_cast<std::size_t>(stored++)] = colon < 0 ? text : text.Mid(colon + 1);
    }
    return true;
}

// The first call loads the file, whatever the index, and shows a message if that fails. Without a
// main frame the file name is relative to the current folder.
CString MacroClassName(int index) {
    ClassNames& table = Classes();
    if (!table.loaded) {
        // Read once per process, whether it works or not.
        IKTMainFrame* frame = KTGetMainFrame();
        const std::filesystem::path file =
            frame ? frame->GetComponentFolder() / "Macro.cmp" : std::filesystem::path("Macro.cmp");
        if (!LoadMacroClassNames(file))
            vld::ui::messageBox(CDocument::SaveLoadErrorText(file.string().c_str(), nullptr, FALSE).GetString(), "",
                                vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
    return index >= 0 && index < kMacroClasses ? table.names[static_cast<std::size_t>(index)] : CString();
}

// ---- the definition text of a macro's variables -------------------------------------------------

namespace {

// A text copied into a smart-value item: ";" and line breaks would end the item or the line.
CString ItemText(const CString& text) {
    CString out = EscapeHelpText(text);
    // Must follow EscapeHelpText, which has already turned each CR LF into one "@@@@"; done
    // earlier, a pair would give two. "a;b\r\nc" becomes "a$$$$b@@@@c".
    out.Replace("\r", "@@@@");
    out.Replace("\n", "@@@@");
    return out;
}

// A help text as the variables show it: without the "[String]" marker that chose its editor.
CString HelpItemText(const CString& text) {
    return ItemText(CString(std::string(vld::macros::MarkedBody(text.str(), vld::macros::kStringMarker))));
}

CString Trimmed(CString text) {
    text.Trim();
    return text;
}

// Writes one line from a parameter symbol: the label gives the name, parameter 1 the type, 2 the
// options, 3 the value with its limits, 4 the group, 5 the common flag and 6 the help.
void AppendParameterLine(CString& out, const KTSymbol& s) {
    out += "NAME=" + s.GetLabel() + ";";
    const int type = static_cast<int>(s.GetParameter(1));
    static constexpr const char* kTypes[] = {"TYPE=B;", "TYPE=L;", "TYPE=D;", "TYPE=T;", "TYPE=O;"};
    // A type outside 0 to 4 gets no TYPE item, and the range test also keeps the index inside
    // kTypes.
    if (type >= 0 && type <= 4) out += kTypes[type];
    if (type == 4) out += "OPLIST={" + ItemText(s.GetStringParameter(2)) + "};";
    const CString description = Trimmed(s.GetStringParameter(3));
    if (type == 3) {
        CString options = Trimmed(s.GetStringParameter(2));
        // A text parameter's options use the <SEMI_COLON> form and lose their line breaks, unlike
        // the option list of type 4, which goes through ItemText.
        options.Replace(";", "<SEMI_COLON>");
        options.Remove('\r');
        options.Remove('\n');
        // Other options of a text parameter are left out of the line.
        if (options.Find("!MLINE") == 0 || options.Find("!FILE") == 0) out += "OPLIST={" + options + "};";
        // For text the whole description is the value, so its commas do not split off limits.
        out += "VALUE=" + EditToTextValue(description) + ";";
    } else {
        CString value = description, minimum, maximum;
        // Splits "value,min,max": "5, 0, 10" gives VALUE=5, MINVAL=0, MAXVAL=10 after trimming.
        // "5" alone leaves both limits empty, and a third comma stays in the maximum.
        if (const int first = description.Find(','); first >= 0) {
            value = description.Left(first);
            const int second = description.Find(',', first + 1);
            minimum = second < 0 ? description.Mid(first + 1) : description.Mid(first + 1, second - first - 1);
            if (second >= 0) maximum = description.Mid(second + 1);
        }
        value.Trim();
        minimum.Trim();
        maximum.Trim();
        // strchr also matches the terminating zero, so an empty value has to be ruled out first to
        // come out as F.
        if (type == 0) value = CString(!value.IsEmpty() && std::strchr("1TYty", value[0]) ? "T" : "F");
        out += "VALUE=" + value + ";MINVAL=" + minimum + ";MAXVAL=" + maximum + ";";
    }
    out += "GROUPID=" + ItemText(s.GetStringParameter(4)) + ";";
    out += s.GetParameter(5) == 0.0f ? "INCOMMON=F;" : "INCOMMON=T;";
    out += "HELPSTRING=" + HelpItemText(s.GetStringParameter(6)) + ";\r\n";
}

// Changes the symbol as well as the text: string parameters 2, 5 and 6 are set to the readable
// form of the numbers, then used as the help strings.
void AppendInfoLines(CString& out, KTSymbol& s) {
    CString line = "NAME=INFO_DESCRIPTION;TYPE=T;GROUPID=HELPER_GROUP;";
    if (!s.GetStringParameter(1).IsEmpty()) line += "HELPSTRING=" + ItemText(s.GetStringParameter(1)) + ";";
    out += line + "\r\n";

    const int cls = static_cast<int>(s.GetParameter(2));
    // An index outside the class table gives an empty name, while VALUE below still carries the
    // number.
    s.SetStringParameter(2, MacroClassName(cls));
    line.Format("NAME=INFO_CLASS;TYPE=L;GROUPID=HELPER_GROUP;VALUE=%d;", cls);
    out += line + "HELPSTRING=" + ItemText(s.GetStringParameter(2)) + ";\r\n";

    // %g drops trailing zeros: 2.0 is written as "2" and 1.5 as "1.5".
    line.Format("NAME=INFO_VERSION;TYPE=T;GROUPID=HELPER_GROUP;HELPSTRING=%g;", s.GetParameter(3));
    out += line + "\r\n";

    line = "NAME=INFO_SAMPLE;TYPE=T;GROUPID=HELPER_GROUP;";
    if (!s.GetStringParameter(4).IsEmpty()) line += "HELPSTRING=" + ItemText(s.GetStringParameter(4)) + ";";
    out += line + "\r\n";

    const int cycle = static_cast<int>(s.GetParameter(5));
    // 1 gives VALUE=1 with HELPSTRING=Yes; a number other than 0 or 1 keeps its VALUE but has an
    // empty help string.
    s.SetStringParameter(5, cycle == 0 ? "No" : cycle == 1 ? "Yes" : "");
    line.Format("NAME=INFO_WYVANE;TYPE=L;GROUPID=HELPER_GROUP;VALUE=%d;", cycle);
    out += line + "HELPSTRING=" + s.GetStringParameter(5) + ";\r\n";

    const int device = static_cast<int>(s.GetParameter(6));
    s.SetStringParameter(6, device == 0 ? "Any Device" : device == 1 ? "KQn Multiprocessor" : "");
    line.Format("NAME=INFO_DEVREQ;TYPE=L;GROUPID=HELPER_GROUP;VALUE=%d;", device);
    out += line + "HELPSTRING=" + s.GetStringParameter(6) + ";\r\n";
}

}  // namespace

// Reverses EditToTextValue; each <LBK> comes back as CR LF, whichever kind of break the edit text
// had.
CString TextValueToEdit(const CString& value) {
    CString text = value;
    text.Replace("<LBK>", "\r\n");
    text.Replace("<SEMI_COLON>", ";");
    return text;
}

CString EditToTextValue(const CString& edit) {
    CString text = edit;
    // Brings line ends to a single CR before marking them: "a\r\nb" turns into "a\r\rb", then
    // "a\rb", then "a<LBK>b".
    text.Replace('\n', '\r');
    text.Replace("\r\r", "\r");
    text.Replace("\r", "<LBK>");
    text.Replace(";", "<SEMI_COLON>");
    return text;
}

// The five device variables come first, then the information lines in the order of the set, and
// the parameters last. A null set gives the device variables alone.
CString BuildMacroInfoVarText(const CODComponentSet* components) {
    // These names must match the ones SetDeviceMacroVars looks up, or the values are never filled
    // in.
    CString out =
        "NAME=SampFreq;TYPE=D;HIDE=T;\r\nNAME=ExtDev;TYPE=B;HIDE=T;\r\nNAME=DevID;TYPE=L;HIDE=T;\r\n"
        "NAME=DevName;TYPE=T;HIDE=T;\r\nNAME=DevIdx;TYPE=L;HIDE=T;\r\n";
    if (!components) return out;
    std::vector<KTSymbol*> parameters;
    for (INT_PTR i = 0; i < components->GetSize(); ++i) {
        auto* s = dynamic_cast<KTSymbol*>((*components)[i]);
        if (!s) continue;
        switch (s->GetCode() & 0xFFF) {
        case kMacroInfoVariable: {
            CString name = s->GetLabel();
            // A label "Author" defines INFO_AUTHOR.
            name.MakeUpper();
            out += "NAME=INFO_" + name + ";TYPE=T;GROUPID=HELPER_GROUP;";
            if (!s->GetStringParameter(1).IsEmpty()) out += "HELPSTRING=" + HelpItemText(s->GetStringParameter(1)) + ";";
            out += "\r\n";
            break;
        }
        case kMacroInfo:
            AppendInfoLines(out, *s);
            break;
        case kMacroParameter: {
            // Left to right, then top to bottom.
            const CRect b = s->GetBounds();
            // Inserts each symbol in sorted place. Positions (10,50), (10,20), (5,90) as left and
            // top end up as (5,90), (10,20), (10,50); of two at the same spot, the one found later
            // goes first.
            auto at = std::find_if(parameters.begin(), parameters.end(), [&](KTSymbol* e) {
                const CRect eb = e->GetBounds();
                return eb.left > b.left || (eb.left == b.left && eb.top >= b.top);
            });
            parameters.insert(at, s);
            break;
        }
        default:
            break;
        }
    }
    // Written only now because the order is not known until the whole set has been seen.
    for (const KTSymbol* s : parameters) AppendParameterLine(out, *s);
    return out;
}

// The body's group ports: collecting them from the group-port components of a sheet, checking
// the inner ports behind each, and keeping the user's order.
#include <algorithm>
#include <cctype>
#include <new>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/link.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"
#include "vld/macros/textmarker.h"
#include "vld/msgbox.h"

namespace {

void Report(CCircuitCompiler* reporter, const CString& text, CObject* object, bool isError) {
    if (reporter) reporter->ReportProblem(text, object, isError);
}

// The group a link from a group-port component lands in, by the kind of its inner port.
int GroupOfLink(int code, const CString& endPort) {
    // rfind with position 0 is a prefix test. A group input whose link ends at INP2 goes to group
    // 2 and one ending at PAR1 to group 1; for a group output, OUT1 gives group 4 and another name
    // group 3.
    const std::string name = endPort.str();
    if (code == kMacroGroupIn) return name.rfind("INP", 0) == 0 ? 2 : 1;
    return name.rfind("OUT", 0) == 0 ? 4 : 3;
}

}  // namespace

// Called once per link behind the same outer port, so the object gathers its state over the calls.
// The first call takes type, limits and start value from the inner port; later calls compare and
// narrow the limits. An error means the port must be given up, while a warning leaves it usable
// with the values settled here.
void CDiagramPortStruct::CheckPortCompatibility(const KTSymbol* inner, const CODPortComponent* port, CString& error,
                                                CString& warning) {
    error.Empty();
    warning.Empty();
    const PortSpec* ps = FindSpecPort(inner, port);
    if (!ps) {
        error = m_name + " has incorrect component specification, contact VLD.";
        return;
    }
    const std::string portName = port->GetName().str();
    const std::string kind = portName.substr(0, 3);
    // A type of -1 marks a port that no inner port has defined yet. The digit after the
    // three-letter kind is the parameter number, so PAR2 takes its start value from parameter 2.
    if (m_type == -1) {
        m_type = ps->m_type;
        m_min = ps->m_minimum;
        m_max = ps->m_maximum;
        m_value = inner->GetParameter(portName[3] - '0');
    } else if (m_type != ps->m_type) {
        warning += m_name + " connect to different port types.";
    }
    if (kind == "INP" || kind == "OUT") return;
    // The common range is the overlap of the ranges seen so far. With 0 to 10 stored, an inner
    // port of 2 to 20 gives max(0, 2) = 2 and min(10, 20) = 10, each with a warning; a stored
    // value of 1 then becomes 2 at the end.
    if (ps->m_minimum != m_min) {
        m_min = std::max(m_min, ps->m_minimum);
        warning += m_name + " has different minimum value specification.";
    }
    if (ps->m_maximum != m_max) {
        m_max = std::min(m_max, ps->m_maximum);
        warning += m_name + " has different maximum value specification.";
    }
    // Ranges such as 0 to 3 and 5 to 9 leave 5 to 3, which no value can meet. This test must come
    // before the clamp, which needs an ordered range.
    if (m_max < m_min) {
        error = m_name + " has conflict minimum, maximum value specification.";
        return;
    }
    m_value = std::max(std::min(m_value, m_max), m_min);
}

// Links with the same name share one port, which keeps names unique within a group; the clash test
// in CollectGroupPorts builds on that. False makes the caller abandon the whole collection, so a
// port left half changed by an error is not used.
bool CBigSymbol::AddPortToGroup(PortGroup& group, const CString& name, const CString& description,
                                CODLinkComponent* link, CCircuitCompiler* reporter) {
    auto it = std::find_if(group.begin(), group.end(), [&](const auto& p) { return p->m_name == name; });
    CDiagramPortStruct* port = it != group.end() ? it->get() : nullptr;
    std::unique_ptr<CDiagramPortStruct> fresh;
    if (!port) {
        // The new port stays outside the group until its check has passed, and the unique_ptr
        // frees it on the early returns or when the reporter throws.
        fresh.reset(new (std::nothrow) CDiagramPortStruct);
        if (!fresh) {
            vld::ui::messageBox("Out of Memory", "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
            return false;
        }
        fresh->m_name = name;
        fresh->m_description = description;
        port = fresh.get();
    }
    CString error, warning;
    port->CheckPortCompatibility(dynamic_cast<const KTSymbol*>(link->GetEndSymbol()), link->GetEndPort(), error, warning);
    if (!error.IsEmpty()) {
        Report(reporter, error, link, true);
        return false;
    }
    if (!warning.IsEmpty()) Report(reporter, warning, link, false);
    if (fresh) group.push_back(std::move(fresh));
    return true;
}

bool CBigSymbol::CollectGroupPorts(const CODComponentSet& sheet, const CBigSymbol* previous, CCircuitCompiler* reporter) {
    // The new groups are built aside: a failure, or the fatal problem thrown by a reporter,
    // leaves the body's groups as they were.
    std::array<PortGroup, kGroups> groups;
    std::vector<CODLinkComponent*> links;
    for (int i = 0; i < sheet.GetSize(); ++i) {
        auto* symbol = dynamic_cast<KTSymbol*>(sheet[i]);
        if (!symbol) continue;
        const int code = symbol->GetCode() & 0xFFF;
        const CString& name = symbol->GetLabel();
        if ((code >= kMacroGroupIn && code <= kMacroInfoVariable) || code == kMacroTag) {
            if (name == "NoName") Report(reporter, "No name specified", symbol, false);
        }
        if (code != kMacroGroupIn && code != kMacroGroupOut) continue;
        CollectLinksAtSymbol(&sheet, symbol, links, false);
        if (links.empty()) {
            Report(reporter, code == kMacroGroupIn ? CString("No link connects to GrpOut Symbol") : "No connection to " + name,
                   symbol, false);
            continue;
        }
        // A group output stands for one inner port; after the warning the first link is kept and
        // the rest are ignored.
        if (code == kMacroGroupOut && links.size() > 1) {
            Report(reporter, "Multiple inputs for group port", symbol, false);
            links.resize(1);
        }
        for (CODLinkComponent* link : links) {
            CODPortComponent* end = link->GetEndPort();
            if (!end) {
                Report(reporter, code == kMacroGroupIn ? "No end connection." : "No connection to link", link, false);
                continue;
            }
            // One group input may feed several inner ports, and each link picks its group by its
            // own end. Links to INP1 and PAR1 therefore put the same name in two groups, which the
            // clash test below rejects.
            const int g = GroupOfLink(code, end->GetName());
            if (!AddPortToGroup(groups[static_cast<std::size_t>(g - 1)], name, symbol->GetStringParameter(1), link, reporter))
                return false;
        }
    }
    // One name is one port: the same name in two groups is a port of two kinds.
    static constexpr int kClashOrder[kGroups] = {1, 2, 3, 4};
    std::vector<CString> seen;
    for (const int g : kClashOrder) {
        for (const auto& port : groups[static_cast<std::size_t>(g - 1)]) {
            if (std::find(seen.begin(), seen.end(), port->m_name) != seen.end()) {
                if (!reporter) return false;
                reporter->ReportProblem(port->m_name + " connects to different type of port.", nullptr, true);
                return false;
            }
            seen.push_back(port->m_name);
        }
    }
    // From here no step rejects the sheet, so the groups are replaced together. Ordering reads the
    // old group before the assignment, which matters when previous is this same body.
    for (int g = 1; g <= kGroups; ++g) {
        PortGroup& fresh = groups[static_cast<std::size_t>(g - 1)];
        if (previous) OrderPortsByNames(fresh, previous->Group(g));
        Group(g) = std::move(fresh);
    }
    return true;
}

// With ports A, B, C and a reference C, X, A the result is C, A, B: known names take the reference
// order, X is skipped, and new ports follow in their own order.
void CBigSymbol::OrderPortsByNames(PortGroup& group, const PortGroup& reference) {
    PortGroup ordered;
    ordered.reserve(group.size());
    for (const auto& ref : reference) {
        // A port already moved out leaves a null pointer in group, so the test of p must precede
        // the name comparison.
        auto it = std::find_if(group.begin(), group.end(), [&](const auto& p) { return p && p->m_name == ref->m_name; });
        if (it != group.end()) ordered.push_back(std::move(*it));
    }
    for (auto& p : group)
        if (p) ordered.push_back(std::move(p));
    group = std::move(ordered);
}

// ---- texts of the inner components ------------------------------------------------------------

namespace {

template <class F>
void ForEachInner(const CBigSymbol& body, int code, F&& f) {
    const CODComponentSet* inner = body.GetComponents();
    if (!inner) return;
    for (int i = 0; i < inner->GetSize(); ++i) {
        auto* s = dynamic_cast<const KTSymbol*>((*inner)[i]);
        if (s && (s->GetCode() & 0xFFF) == code) f(*s);
    }
}

}  // namespace

// Returns the first line of the text CreateDiagramSymbol builds, without its heading, so a first
// line of "Description:  Volume" gives "Volume". Text without a line break gives an empty string.
// The 12 erased characters are the heading word with its colon.
CString CBigSymbol::GetShortDescription() const {
    const std::string d = m_description.str();
    const std::size_t end = d.find("\r\n");
    if (end == std::string::npos) return CString();
    std::string line = d.substr(0, end);
    if (const std::size_t at = line.find("Description:"); at != std::string::npos) line.erase(at, 12);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    std::size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    return CString(line.substr(first).c_str());
}

CString ScriptCode(const CString& text) {
    const std::string_view code = vld::macros::MarkedBody(text.str(), vld::macros::kScriptMarker);
    // Blanks alone are no code: a script component left empty adds nothing to run.
    if (code.find_first_not_of(" \t\r\n") == std::string_view::npos) return CString();
    return CString(std::string(code));
}

CString CollectMacroScripts(const CODComponentSet* components, int kind) {
    CString text;
    for (int i = 0; components && i < components->GetSize(); ++i) {
        auto* s = dynamic_cast<const KTSymbol*>((*components)[i]);
        if (!s || (s->GetCode() & 0xFFF) != kMacroScript || static_cast<int>(s->GetParameter(2)) != kind) continue;
        const CString code = ScriptCode(s->GetStringParameter(1));
        // The line break after each part keeps the last line of one component from running into
        // the first line of the next.
        if (!code.IsEmpty()) text += code + "\r\n";
    }
    return text;
}

CString CBigSymbol::CollectScriptText(int kind) const { return CollectMacroScripts(GetComponents(), kind); }

void CBigSymbol::CollectRowScripts(std::vector<CString>& out) const {
    ForEachInner(*this, kMacroParameter, [&](const KTSymbol& s) {
        const CString script = ScriptCode(s.GetStringParameter(5));
        if (!script.IsEmpty()) out.push_back("{" + s.GetLabel() + "}\r\n" + script + "\r\n");
    });
}

CString CBigSymbol::GetInfoVarText() const { return BuildMacroInfoVarText(GetComponents()); }

// The body takes its reference before the copy's own is released, so the count does not drop to
// zero in between. The pointers in out stay usable as long as m_handedOut keeps them. On false,
// out is unchanged.
bool CBigSymbol::CloneComponentsInto(CODComponentSet& out) {
    CODComponentSet copies;
    if (!CloneComponents(GetComponents(), &copies) || copies.IsEmpty()) return false;
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) {
        m_handedOut.emplace_back(copies[i]);
        copies[i]->Release();  // the reference the copy came with is now the body's
        out.Add(copies[i]);
    }
    return true;
}

bool CBigSymbol::CreateDiagramSymbol(const CODComponentSet& sheet, CDC* dc) {
    // The new inner components go into a holder of their own; the old holder and what it owned go.
    CODComponentSet copies;
    CloneComponents(&sheet, &copies);
    SmartPtr<CODComponent> holder(new CODComponent);
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) {
        holder->AppendChild(copies[i]);
        copies[i]->Release();
    }
    m_holder = holder.get();

    // One block per info component; line breaks inside its texts are dropped.
    m_description.Empty();
    ForEachInner(*this, kMacroInfo, [&](const KTSymbol& s) {
        CString version;
        version.Format("%g", s.GetParameter(3));
        CString block = "Description:  " + s.GetStringParameter(1) + "\x01" + "Compatibility:" + s.GetStringParameter(2) +
                        "\x01" + "Version:        " + version + "\x01" + "Sample:        " + s.GetStringParameter(4) +
                        "\x01" + "Cycle:            " + s.GetStringParameter(5) + "\x01" +
                        "Component:    " + s.GetStringParameter(6) + "\x01";
        // Character 1 holds the place of the block's own line ends while breaks typed into the
        // texts are removed; replacing it earlier would strip the block's structure too.
        // GetShortDescription depends on the description text staying on the first line.
        block.Remove('\r');
        block.Remove('\n');
        block.Replace("\x01", "\r\n");
        m_description += block;
    });

    SmartPtr<CDiagramSymbol> face(new CDiagramSymbol);
    m_face = face.get();
    return face->AttachBigSymbol(this, dc, 6.0f, 6.0f, "");
}

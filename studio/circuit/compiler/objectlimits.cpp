// What the compiled object and the device can hold, checked before anything is built: names the
// object tells apart, and a count of time slices the device counts.
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "vld/circuit/ktdoc.h"

using namespace vld::compiler;

namespace {

std::string Folded(const CString& name) {
    std::string s = name.str();
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The names the compiler gives the value displays' tags, "%tAvIxHElpEr" and a number; the run
// goes on numbering them as probes are added.
bool IsHelperTagName(const std::string& folded) {
    static const std::string prefix = "%tavixhelper";
    if (folded.size() <= prefix.size() || folded.compare(0, prefix.size(), prefix) != 0) return false;
    return folded.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

void CCircuitCompiler::CheckTimeSlices() {
    // A larger count than the device's word for it would run as whatever its low bits say.
    const bool perProcessor = m_deviceFamily >= 2;
    const int limit = CKTDoc::MaxTSlicesOf(perProcessor ? CKTDoc::kFirstMultiProcessorType : 0);
    if (m_timeSlices <= limit) return;
    CString m;
    m.Format("The circuit's %d time slices are more than the device holds: at most %d (%s).", m_timeSlices, limit,
             perProcessor ? "12 bits for each processor" : "16 bits");
    throw KTCompileError(m.str());
}

void CCircuitCompiler::CheckNameClashes() {
    // The compiled object finds its tables, source files and tags by name without regard to
    // case: two names that differ only in case would be one object, the second component
    // overwriting or joining the first. Names equal to the letter stay as they are (a tag named
    // twice is one tag; tables and files of one name are refused on their own).
    struct Named {
        KTSymbol* symbol;
        CString name;
        const char* kind;
    };
    std::vector<Named> tables, files, tags;
    std::unordered_set<const KTSymbol*> seen;
    for (KTSymbol* s : m_macroTags)
        // Every "InitScript" gets a number of its own in the object.
        if (s && s->GetLabel() != "InitScript" && seen.insert(s).second) tags.push_back({s, s->GetLabel(), "'Mac Tag'"});
    for (const auto& r : m_targets) {
        KTSymbol* s = r->helper;
        // A helper linked on several sheets has a record for each.
        if (!s || !seen.insert(s).second) continue;
        switch (CodeOf(s)) {
        case 416: tags.push_back({s, s->GetLabel(), "'Par Tag'"}); break;
        case 417: tags.push_back({s, s->GetLabel(), "'Watch Tag'"}); break;
        case KTSymbol::kDataTable: tables.push_back({s, s->GetLabel(), "'Par Table'"}); break;
        case KTSymbol::kSourceFile: files.push_back({s, s->GetLabel(), "'Src File'"}); break;
        default: break;
        }
    }
    const auto clashes = [this](const std::vector<Named>& list) {
        std::map<std::string, const Named*> first;
        for (const Named& n : list) {
            const auto [at, added] = first.emplace(Folded(n.name), &n);
            if (added || at->second->name == n.name) continue;
            const Named& f = *at->second;
            ReportProblem("Component names '" + f.name + "' (" + f.kind + ") and '" + n.name + "' (" + n.kind +
                              ") differ only in case: the compiled object takes them for one.",
                          n.symbol, true);
        }
    };
    clashes(tables);
    clashes(files);
    clashes(tags);

    // The channel maps of the multi-channel hops are tables the compiler names "Phantom1",
    // "Phantom2", ... in the order of the hops.
    std::map<std::string, std::pair<CString, KTSymbol*>> phantoms;
    int made = 0;
    for (KTSymbol* hop : m_mcHopIns) {
        if (!hop || PhantomEntries(hop).empty()) continue;
        CString name;
        name.Format("Phantom%d", ++made);
        phantoms.emplace(Folded(name), std::make_pair(name, hop));
    }
    for (const Named& t : tables)
        if (auto it = phantoms.find(Folded(t.name)); it != phantoms.end())
            ReportProblem("Component name '" + t.name + "' (" + t.kind + ") is the name of the channel map '" +
                              it->second.first + "' that the compiler makes for the multi-channel hop '" +
                              it->second.second->GetLabel() + "'.",
                          t.symbol, true);
    for (const Named& t : tags)
        if (IsHelperTagName(Folded(t.name)))
            ReportProblem("Component name '" + t.name + "' (" + t.kind +
                              ") is of the names the compiler gives the tags of its value displays.",
                          t.symbol, true);
}

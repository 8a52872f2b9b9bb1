#include <algorithm>

#include "textform.h"
#include "vld/macros/smartvalue.h"

using namespace vld::macros::detail;

IMPLEMENT_DYNAMIC(CSmartList, CObject)

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Calls f(line) for every line of a text cut at CR LF, and for the text after the last CR LF
// when there is any; a text without CR LF is one line, even when empty. Stops when f returns
// false and then returns false.
template <class F>
bool ForEachLine(std::string_view text, F&& f) {
    std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) return f(text);
    do {
        if (!f(text.substr(0, end))) return false;
        text.remove_prefix(end + kLineEnd.size());
    } while ((end = text.find(kLineEnd)) != std::string_view::npos);
    return text.empty() || f(text);
}

}  // namespace

CSmartList::CSmartList() { m_groups.emplace_back("Common"); }

CSmartList::~CSmartList() = default;

CSmartValue* CSmartList::GetAt(int index) const {
    return index >= 0 && index < GetCount() ? m_values[static_cast<std::size_t>(index)].get() : nullptr;
}

// ---- lookups --------------------------------------------------------------------------------

CString CSmartList::FindKeyValue(const CString& key, const CString& line, bool& found) {
    const std::string_view text = line.str();
    const std::string pattern = key.str() + "=";
    for (std::size_t at = 0; (at = text.find(pattern, at)) != std::string_view::npos; ++at) {
        // Inside another item's value ("PHANTOMNAME=x NAME=y") it is no key.
        if (at != 0 && text[at - 1] != ';') continue;
        found = true;
        const std::size_t from = at + pattern.size();
        const std::size_t semi = text.find(';', from);
        return CString(text.substr(from, semi == std::string_view::npos ? std::string_view::npos : semi - from));
    }
    found = false;
    return CString();
}

CString CSmartList::GetKeyValue(const CString& key, const CString& line) {
    bool found;
    return FindKeyValue(key, line, found);
}

int CSmartList::IndexOf(const CString& name, bool alsoPhantom) const {
    std::string_view wanted = name.str();
    std::string_view group;
    bool inGroup = false;
    if (const std::size_t bar = wanted.find('|'); bar != std::string_view::npos) {
        // "group|name"; a leading "|" keeps the whole name and asks for an empty group.
        inGroup = true;
        if (bar > 0) {
            group = wanted.substr(0, bar);
            wanted.remove_prefix(bar + 1);
        }
    }
    static const std::vector<std::size_t> none;
    const auto byName = m_byName.find(wanted);
    const auto& names = byName == m_byName.end() ? none : byName->second;
    const std::vector<std::size_t>* phantoms = &none;
    if (alsoPhantom) {
        const auto byPhantom = m_byPhantom.find(wanted);
        if (byPhantom != m_byPhantom.end()) phantoms = &byPhantom->second;
    }
    // Both position lists ascend: walking them together meets the matches in list order.
    auto a = names.begin();
    auto b = phantoms->begin();
    while (a != names.end() || b != phantoms->end()) {
        std::size_t pos;
        if (b == phantoms->end() || (a != names.end() && *a <= *b)) {
            pos = *a++;
        } else {
            pos = *b++;
        }
        if (!inGroup || m_values[pos]->m_groupId.str() == group) return static_cast<int>(pos);
    }
    return -1;
}

CSmartValue* CSmartList::FindByName(const CString& name, bool alsoPhantom) const {
    return GetAt(IndexOf(name, alsoPhantom));
}

int CSmartList::GetIntByName(const CString& name) const {
    const CSmartValue* v = FindByName(name, false);
    return v ? v->GetInt() : 0;
}

void CSmartList::IndexAdd(Index& index, const CString& key, std::size_t position) {
    auto& positions = index[key.str()];
    positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

void CSmartList::IndexRemove(Index& index, const CString& key, std::size_t position) {
    const auto it = index.find(key.str());
    if (it == index.end()) return;
    auto& positions = it->second;
    const auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at != positions.end() && *at == position) positions.erase(at);
    if (positions.empty()) index.erase(it);
}

void CSmartList::Renamed(CSmartValue& v, const CString& oldName, bool hadPhantom, const CString& oldPhantom) {
    if (oldName != v.m_name) {
        IndexRemove(m_byName, oldName, v.m_position);
        IndexAdd(m_byName, v.m_name, v.m_position);
    }
    if (hadPhantom != v.m_hasPhantom || oldPhantom != v.m_phantomName) {
        if (hadPhantom) IndexRemove(m_byPhantom, oldPhantom, v.m_position);
        if (v.m_hasPhantom) IndexAdd(m_byPhantom, v.m_phantomName, v.m_position);
    }
}

// ---- text -----------------------------------------------------------------------------------

bool CSmartList::ParseText(const CString& text) {
    ForEachLine(text.str(), [&](std::string_view line) {
        AddFromText(CString(line));
        return true;
    });
    return true;
}

CSmartValue* CSmartList::AddFromText(const CString& line) {
    const CString name = GetKeyValue("NAME", line);
    if (name.IsEmpty() || IndexOf(name, false) >= 0) return nullptr;
    auto value = std::make_unique<CSmartValue>(name, this);
    CSmartValue* added = value.get();
    added->m_position = m_values.size();
    m_values.push_back(std::move(value));
    IndexAdd(m_byName, name, added->m_position);
    if (line.Find('=') >= 0) UpdateFromText(line, true);
    return added;
}

bool CSmartList::UpdateFromText(const CString& text, bool skipMissing) {
    // The last line counts also without its CR LF: a text cut after its last line loses nothing.
    return ForEachLine(text.str(), [&](std::string_view text) {
        const CString line(text);
        CSmartValue* v = FindByName(GetKeyValue("NAME", line), true);
        if (!v) return skipMissing;
        UpdateGroups(*v, line);
        v->SetFromText(line);
        return true;
    });
}

void CSmartList::UpdateGroups(CSmartValue& v, const CString& line) {
    bool found;
    const CString group = FindKeyValue("GROUPID", line, found);
    if (!found) return;
    const CString old = v.m_groupId;
    AddGroup(group);
    if (group == old || old.IsEmpty()) return;
    // The variable leaves its old group: a group it was the last member of goes.
    NextInGroup(old, true);
    if (!NextInGroup(old, false)) RemoveGroup(old);
}

CString CSmartList::GetText(const CString& filter, const CString& keys) const {
    const CString& k = keys.IsEmpty() ? CString("*") : keys;
    const bool all = filter == "*";
    if (all || filter == "M") {
        std::string out;
        for (const auto& v : m_values) {
            if (!all && !v->m_modified) continue;
            out += v->GetText(k).str();
            out += kLineEnd;
        }
        return CString(std::move(out));
    }
    const CSmartValue* v = FindByName(filter, false);
    return v ? v->GetText(k) : CString();
}

void CSmartList::Reset() {
    m_values.clear();
    m_byName.clear();
    m_byPhantom.clear();
    m_groups.assign(1, CString("Common"));
    m_groupCursor = 0;
}

void CSmartList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << GetText("*", "NAME;VALUE;");
    } else {
        CString text;
        ar >> text;
        // Only variables the owner has already created take their values from the archive.
        UpdateFromText(text, true);
    }
}

// ---- groups ---------------------------------------------------------------------------------

bool CSmartList::IsMember(const CSmartValue& v, const CString& group) {
    if (group == "Common") return v.m_inCommon;
    if (group == "*") return true;
    return v.m_groupId == group;
}

int CSmartList::AddGroup(const CString& name) {
    if (std::find(m_groups.begin(), m_groups.end(), name) != m_groups.end()) return -1;
    m_groups.push_back(name);
    return static_cast<int>(m_groups.size()) - 1;
}

void CSmartList::RemoveGroup(const CString& name) {
    const auto it = std::find(m_groups.begin(), m_groups.end(), name);
    if (it == m_groups.end()) return;
    const CString hide("GROUPID=Hide;");
    for (CSmartValue* v = NextInGroup(name, true); v; v = NextInGroup(name, false)) v->SetFromText(hide);
    // The members' texts do not touch the group list, so the iterator still holds.
    m_groups.erase(it);
}

CSmartValue* CSmartList::NextInGroup(const CString& name, bool restart) {
    for (std::size_t i = restart ? 0 : m_groupCursor; i < m_values.size(); ++i) {
        if (IsMember(*m_values[i], name)) {
            m_groupCursor = i + 1;
            return m_values[i].get();
        }
    }
    return nullptr;
}

CString CSmartList::GetHelperText(const CString& name) const {
    for (const auto& v : m_values)
        if (v->m_groupId == "HELPER_GROUP" && v->m_name == name) return v->m_helpString;
    return CString();
}

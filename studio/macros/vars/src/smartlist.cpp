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

std::string_view CSmartList::KeyValue(std::string_view key, std::string_view line, bool& found) {
    for (std::size_t at = 0; (at = line.find(key, at)) != std::string_view::npos; ++at) {
        // Inside another item's value ("PHANTOMNAME=x NAME=y") it is no key.
        const std::size_t eq = at + key.size();
        if ((at != 0 && line[at - 1] != ';') || eq >= line.size() || line[eq] != '=') continue;
        found = true;
        const std::size_t semi = line.find(';', eq + 1);
        return line.substr(eq + 1, semi == std::string_view::npos ? std::string_view::npos : semi - eq - 1);
    }
    found = false;
    return {};
}

CString CSmartList::FindKeyValue(const CString& key, const CString& line, bool& found) {
    return CString(KeyValue(key.str(), line.str(), found));
}

CString CSmartList::GetKeyValue(const CString& key, const CString& line) {
    bool found;
    return FindKeyValue(key, line, found);
}

int CSmartList::IndexOf(const CString& name, bool alsoPhantom) const { return Find(name.str(), alsoPhantom); }

int CSmartList::Find(std::string_view wanted, bool alsoPhantom) const {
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
    const auto byName = m_byName.find(wanted);
    const Positions* names = byName == m_byName.end() ? nullptr : &byName->second;
    const Positions* phantoms = nullptr;
    if (alsoPhantom && !m_byPhantom.empty()) {
        const auto byPhantom = m_byPhantom.find(wanted);
        if (byPhantom != m_byPhantom.end()) phantoms = &byPhantom->second;
    }
    // Both position lists ascend: walking them together meets the matches in list order.
    const std::size_t na = names ? names->size() : 0;
    const std::size_t nb = phantoms ? phantoms->size() : 0;
    for (std::size_t a = 0, b = 0; a < na || b < nb;) {
        std::size_t pos;
        if (b == nb || (a < na && (*names)[a] <= (*phantoms)[b])) {
            pos = (*names)[a++];
        } else {
            pos = (*phantoms)[b++];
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
    const auto [it, added] = index.try_emplace(key.str());
    Positions& p = it->second;
    if (added) {
        p.first = position;
    } else if (position < p.first) {
        p.more.insert(p.more.begin(), p.first);
        p.first = position;
    } else {
        p.more.insert(std::lower_bound(p.more.begin(), p.more.end(), position), position);
    }
}

void CSmartList::IndexRemove(Index& index, const CString& key, std::size_t position) {
    const auto it = index.find(key.str());
    if (it == index.end()) return;
    Positions& p = it->second;
    if (p.first == position) {
        if (p.more.empty()) {
            index.erase(it);
            return;
        }
        p.first = p.more.front();
        p.more.erase(p.more.begin());
        return;
    }
    const auto at = std::lower_bound(p.more.begin(), p.more.end(), position);
    if (at != p.more.end() && *at == position) p.more.erase(at);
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
        AddLine(line);
        return true;
    });
    return true;
}

CSmartValue* CSmartList::AddFromText(const CString& line) { return AddLine(line.str()); }

CSmartValue* CSmartList::AddLine(std::string_view line) {
    // The name is the one the line itself sets, and the line goes to the variable it creates:
    // looked up again by name, a phantom name or a group prefix could hand it to an earlier
    // variable, which would then share a name with the new one.
    std::string_view name;
    ForEachItem(line, [&](std::string_view k, std::string_view v, std::string_view) {
        if (k != "NAME") return true;
        name = v;
        return false;
    });
    if (name.empty()) return nullptr;
    const std::size_t position = m_values.size();
    if (name.find('|') == std::string_view::npos) {
        // Without a group prefix the name is held exactly when the index lists it.
        const auto [it, added] = m_byName.try_emplace(std::string(name));
        if (!added) return nullptr;
        it->second.first = position;
    } else {
        if (Find(name, false) >= 0) return nullptr;
        IndexAdd(m_byName, CString(name), position);
    }
    auto value = std::make_unique<CSmartValue>(CString(name), this);
    CSmartValue* added = value.get();
    added->m_position = position;
    m_values.push_back(std::move(value));
    // A new variable has no group to leave: its GROUPID item, as the update reads it, only
    // enters the group list. The line's one pass finds it.
    std::string_view group;
    if (added->ApplyText(line, &group)) AddGroup(CString(group));
    return added;
}

bool CSmartList::UpdateFromText(const CString& text, bool skipMissing) {
    // The last line counts also without its CR LF: a text cut after its last line loses nothing.
    return ForEachLine(text.str(), [&](std::string_view line) {
        // NAME and GROUPID as the keys are read here: the first item that begins with the key.
        std::string_view name, group;
        bool named = false, grouped = false;
        for (std::string_view rest = line; !rest.empty() && !(named && grouped);) {
            const std::size_t semi = rest.find(';');
            const std::string_view piece = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            if (!named && piece.starts_with("NAME=")) {
                named = true;
                name = piece.substr(5);
            } else if (!grouped && piece.starts_with("GROUPID=")) {
                grouped = true;
                group = piece.substr(8);
            }
        }
        const int index = Find(name, true);
        if (index < 0) return skipMissing;
        CSmartValue& v = *m_values[static_cast<std::size_t>(index)];
        if (grouped) UpdateGroups(v, group);
        v.ApplyText(line);
        return true;
    });
}

void CSmartList::UpdateGroups(CSmartValue& v, std::string_view groupText) {
    const CString group(groupText);
    const CString old = v.m_groupId;
    AddGroup(group);
    if (group == old || old.IsEmpty()) return;
    // The variable leaves its old group: a group it was the last member of goes.
    NextInGroup(old, true);
    if (!NextInGroup(old, false)) RemoveGroup(old);
}

CString CSmartList::GetText(const CString& filter, const CString& keys) const {
    const std::string_view k = keys.IsEmpty() ? std::string_view("*") : keys.str();
    const bool all = filter == "*";
    std::string out;
    if (all || filter == "M") {
        out.reserve(m_values.size() * (k == "*" ? 160 : 32));
        for (const auto& v : m_values) {
            if (!all && !v->m_modified) continue;
            v->AppendText(out, k);
            out += kLineEnd;
        }
    } else if (const CSmartValue* v = FindByName(filter, false)) {
        v->AppendText(out, k);
    }
    return CString(std::move(out));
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
    const CString group = name;  // the caller's text may be the entry itself
    const CString hide("GROUPID=Hide;");
    for (CSmartValue* v = NextInGroup(group, true); v; v = NextInGroup(group, false)) v->SetFromText(hide);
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

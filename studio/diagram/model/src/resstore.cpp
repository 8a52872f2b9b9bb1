/*
 * Keeps blocks of bytes in a list keyed by module name, type name and integer id, and hands them
 * out as shared pointers. Registering a key that is already present swaps its block, so a key
 * occurs once in the list. A second list of module names sets the search order for lookups that
 * name no module. Both lists are scanned from the front, with names compared regardless of ASCII
 * case.
 */
#include "vld/diagram/resstore.h"

#include <algorithm>

namespace vld::diagram {

namespace {

// Folds only a to z, so "Icon" matches "ICON", while bytes above 127 must be equal; the locale
// plays no part.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const ResourceStore::Entry* ResourceStore::find(std::string_view module, std::string_view type, int id) const {
    for (const Entry& e : m_entries)
        if (e.id == id && sameName(e.module, module) && sameName(e.type, type)) return &e;
    return nullptr;
}

void ResourceStore::Register(std::string_view module, std::string_view type, int id, std::vector<BYTE> bytes) {
    auto block = std::make_shared<const std::vector<BYTE>>(std::move(bytes));
    for (Entry& e : m_entries)
        if (e.id == id && sameName(e.module, module) && sameName(e.type, type)) {
            // Only the entry's pointer changes: a block handed out earlier keeps its old bytes
            // through its own reference.
            e.block = std::move(block);
            return;
        }
    m_entries.push_back(Entry{std::string(module), std::string(type), id, std::move(block)});
}

void ResourceStore::RegisterTable(std::span<const ResourceEntry> table) {
    for (const ResourceEntry& r : table) {
        // Null data is accepted only with size 0; a row that fails here is skipped and the rest
        // still load.
        if (!r.module || !r.type || (!r.data && r.size != 0)) continue;
        Register(r.module, r.type, r.id, std::span<const BYTE>(r.data, r.size));
    }
}

BOOL ResourceStore::Unregister(std::string_view module, std::string_view type, int id) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.id == id && sameName(e.module, module) && sameName(e.type, type);
    });
    if (it == m_entries.end()) return FALSE;
    m_entries.erase(it);
    return TRUE;
}

void ResourceStore::Clear(std::string_view module) {
    if (module.empty()) {
        m_entries.clear();
        m_appModules.clear();
        return;
    }
    std::erase_if(m_entries, [&](const Entry& e) { return sameName(e.module, module); });
    RemoveApplicationModule(module);
}

ResourceBlock ResourceStore::Find(std::string_view module, std::string_view type, int id) const {
    const Entry* e = find(module, type, id);
    return e ? e->block : nullptr;
}

void ResourceStore::AddApplicationModule(std::string_view module) {
    for (const std::string& m : m_appModules)
        if (sameName(m, module)) return;
    m_appModules.emplace_back(module);
}

void ResourceStore::RemoveApplicationModule(std::string_view module) {
    std::erase_if(m_appModules, [&](const std::string& m) { return sameName(m, module); });
}

ResourceBlock ResourceStore::FindInApplication(std::string_view type, int id, std::string* foundIn) const {
    for (const std::string& m : m_appModules)
        if (const Entry* e = find(m, type, id)) {
            // Modules are tried in the order they were added and the first match wins; foundIn is
            // written only on success.
            if (foundIn) *foundIn = m;
            return e->block;
        }
    return nullptr;
}

// Built on the first call, so code that runs during static initialisation can already use it.
ResourceStore& Resources() {
    static ResourceStore store;
    return store;
}

}  // namespace vld::diagram

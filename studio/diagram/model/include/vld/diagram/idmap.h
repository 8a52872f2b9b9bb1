#pragma once
// The model's map from component ids to components, in one flat table, since loading a
// drawing looks up and registers every component's id once or more. Id 0 means "no id" and
// is never stored.
#include <cstddef>
#include <cstdint>

#include "vld/ptrtable.h"

class CODComponent;

class CODIdMap {
public:
    std::size_t Size() const { return m_map.Size(); }

    CODComponent* Find(int id) const {
        CODComponent* const* c = m_map.Find(key(id));
        return c ? *c : nullptr;
    }
    // Adds the pair unless id is 0 or already mapped; true when added.
    bool Insert(int id, CODComponent* component) { return m_map.Insert(key(id), component).second; }
    // True when id was mapped.
    bool Erase(int id) { return m_map.Erase(key(id)); }
    void Clear() { m_map.Clear(); }

private:
    // The id's bits as the table's key: 0 becomes the null key, which the table never holds.
    static const void* key(int id) {
        return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(id)));
    }

    vld::PointerMap<CODComponent*> m_map;
};

/*
 * Keeps snapshots of where a component stands, and a pool that lets equal properties share one
 * object. A position holds bounds, an optional transform of its own and a vertex list, which can
 * be archived and later handed to a component through ApplyTo. The pool returns a stored equal
 * property or stores a clone, looking candidates up by hash in an index that points into the pool.
 * Entries that nobody else holds stay until a purge, which runs once the pool reaches a moving
 * threshold.
 */
#include "vld/diagram/position.h"

#include <algorithm>

#include "loadcontext.h"
#include "vld/diagram/component.h"
#include "vld/diagram/coordrange.h"

IMPLEMENT_SERIAL(CODComponentPosition, CObject, VERSIONABLE_SCHEMA | 1)

CODComponentPosition::CODComponentPosition(const CODComponent* component) {
    if (!component) return;
    m_rcBounds = component->GetEditRegion().GetBounds();
    // The transform is cloned, so later changes to the component do not reach the snapshot.
    if (const CODTransform* t = component->GetTransformObject()) m_pTransform = std::make_unique<CODTransform>(*t);
}

CODComponentPosition& CODComponentPosition::operator=(const CODComponentPosition& other) {
    if (this == &other) return *this;
    m_rcBounds = other.m_rcBounds;
    SetTransform(other.m_pTransform.get());
    return *this;
}

void CODComponentPosition::SetTransform(const CODTransform* transform) {
    m_pTransform = transform ? std::make_unique<CODTransform>(*transform) : nullptr;
}

void CODComponentPosition::SetVertices(const POINT* points, int count) {
    // Cleared before the copy, so points must not point into this position's own list. A null
    // pointer or a count of zero or less leaves the list empty.
    m_vertices.clear();
    if (points && count > 0) m_vertices.assign(points, points + count);
}

BOOL CODComponentPosition::ApplyTo(CODComponent* component) const {
    return component ? component->SetPosition(this) : FALSE;
}

void CODComponentPosition::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObject(m_pTransform.get());
        ar << static_cast<const RECT&>(m_rcBounds) << static_cast<DWORD>(m_vertices.size());
        for (const POINT& p : m_vertices) ar << p;
        return;
    }
    m_vertices.clear();
    CObject* t = ar.ReadObject(RUNTIME_CLASS(CODTransform));
    vld::diagram::detail::LoadScope scope(nullptr);
    // An archive can return the same object for repeated references, while the unique_ptr below
    // must be its sole owner; the claim therefore comes before the reset.
    vld::diagram::detail::LoadScope::ClaimExclusive(t);
    m_pTransform.reset(static_cast<CODTransform*>(t));
    RECT r;
    ar >> r;
    m_rcBounds = r;
    DWORD count;
    ar >> count;
    // Eight bytes a point: a count beyond the bytes left is refused before anything is allocated.
    if (count > ar.BytesLeft() / 8) AfxThrowArchiveException(CArchiveException::endOfFile);
    m_vertices.resize(count);
    for (POINT& p : m_vertices) ar >> p;
    // A position is applied to a component as it stands: it holds what a component read may.
    vld::diagram::RequireBoundsInRange(r);
    vld::diagram::RequirePointsInRange(m_vertices, m_pTransform.get());
}

// ================================ pool ================================

namespace {
CODPropertyCache* g_instance = nullptr;
}

CODPropertyCache::CODPropertyCache() {
    // The first cache built becomes the current one; later ones must be installed with
    // SetInstance, which takes no ownership.
    if (!g_instance) g_instance = this;
}

CODPropertyCache::~CODPropertyCache() {
    Purge();
    m_index.clear();
    m_pool.clear();
    if (g_instance == this) g_instance = nullptr;
}

CODPropertyCache& CODPropertyCache::GetInstance() {
    if (g_instance) return *g_instance;
    static CODPropertyCache fallback;
    // The constructor registers the fallback only when it first runs. If the instance is reset to
    // null later, this line puts the fallback back.
    if (!g_instance) g_instance = &fallback;
    return *g_instance;
}

void CODPropertyCache::SetInstance(CODPropertyCache* cache) { g_instance = cache; }

SmartPtr<CODProperty> CODPropertyCache::GetShared(const CODProperty& property) {
    const std::size_t hash = property.HashCode();
    // Switching the pool off skips the search but still stores the clone, so equal entries can
    // pile up; among them the one stored last, with the highest sequence, is returned.
    if (m_bEnabled) {
        Entry* best = nullptr;
        const auto [first, last] = m_index.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            Entry& e = *it->second;
            if (e.property->IsEqual(&property) && (!best || e.sequence > best->sequence)) best = &e;
        }
        if (best) return best->property;
    }
    SmartPtr<CODProperty> copy(property.Clone());
    if (m_pool.size() >= m_purgeAt) {
        Purge();
        // The threshold follows what survived, so a pool of live properties is not scanned at each
        // insertion: 5000 survivors put the next purge at 10000, unless the floor is higher.
        m_purgeAt = std::max(kPurgeFloor, 2 * m_pool.size());
    }
    m_pool.push_front(Entry{copy, ++m_sequence});
    m_index.emplace(hash, m_pool.begin());
    return copy;
}

void CODPropertyCache::Purge() {
    for (auto it = m_pool.begin(); it != m_pool.end();) {
        // A count of one means that the pool holds the last reference. The index entry is removed
        // first, since it stores an iterator that dies with the pool entry.
        if (it->property->GetRefCount() <= 1) {
            bool found = false;
            const auto [first, last] = m_index.equal_range(it->property->HashCode());
            for (auto x = first; x != last; ++x)
                if (x->second == it) {
                    m_index.erase(x);
                    found = true;
                    break;
                }
            // A pooled object changed in place since it was pooled: find its entry the long way.
            if (!found)
                for (auto x = m_index.begin(); x != m_index.end(); ++x)
                    if (x->second == it) {
                        m_index.erase(x);
                        break;
                    }
            it = m_pool.erase(it);
        } else {
            ++it;
        }
    }
}

// The pointers come newest first and carry no reference of their own; a purge can leave them
// dangling.
std::vector<CODProperty*> CODPropertyCache::GetPool() const {
    std::vector<CODProperty*> out;
    for (const Entry& e : m_pool) out.push_back(e.property.get());
    return out;
}

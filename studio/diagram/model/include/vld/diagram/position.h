#pragma once
// Snapshots of where a component is (undo of geometric edits), and the process-wide pool
// through which components share equal property objects.
#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vld/diagram/property.h"
#include "vld/diagram/transform.h"
#include "vld/geometry.h"
#include "vld/object.h"

class CODComponent;

class CODComponentPosition : public CObject {
    DECLARE_SERIAL(CODComponentPosition)
public:
    CODComponentPosition() = default;
    explicit CODComponentPosition(const CODComponent* component);
    CODComponentPosition(const CODComponentPosition&) = delete;
    // Copies the bounds and the transform; the vertices stay as they are.
    CODComponentPosition& operator=(const CODComponentPosition& other);

    const CRect& GetBounds() const { return m_rcBounds; }
    void SetBounds(const RECT& r) { m_rcBounds = r; }
    const CODTransform* GetTransform() const { return m_pTransform.get(); }
    void SetTransform(const CODTransform* transform);
    const std::vector<POINT>& GetVertices() const { return m_vertices; }
    int GetVertexCount() const { return static_cast<int>(m_vertices.size()); }
    void SetVertices(const POINT* points, int count);

    virtual BOOL ApplyTo(CODComponent* component) const;
    void Serialize(CArchive& ar) override;

private:
    CRect m_rcBounds;
    std::unique_ptr<CODTransform> m_pTransform;
    std::vector<POINT> m_vertices;
};

// The pool of shared property objects. GetShared answers what a search from the newest
// entry for an equal object would answer, through an index by the properties' hash codes.
// Every name a component is given is pooled, so a pool kept as long as the program runs lets
// go of what no one holds whenever it has doubled since it last did (and holds kPurgeFloor).
class CODPropertyCache {
public:
    static constexpr std::size_t kPurgeFloor = 1024;

    CODPropertyCache();
    CODPropertyCache(const CODPropertyCache&) = delete;
    CODPropertyCache& operator=(const CODPropertyCache&) = delete;
    virtual ~CODPropertyCache();

    // The registered instance; a default one is made on first use when none is.
    static CODPropertyCache& GetInstance();
    static void SetInstance(CODPropertyCache* cache);

    // An equal pooled property, or a new pooled copy; with one reference for the caller.
    SmartPtr<CODProperty> GetShared(const CODProperty& property);
    void SetEnabled(BOOL on) { m_bEnabled = on; }
    BOOL IsEnabled() const { return m_bEnabled; }
    // Releases every pooled property no one else holds.
    void Purge();
    int GetCount() const { return static_cast<int>(m_pool.size()); }
    // Newest first.
    std::vector<CODProperty*> GetPool() const;

private:
    struct Entry {
        SmartPtr<CODProperty> property;
        unsigned long long sequence;
    };
    using Pool = std::list<Entry>;
    Pool m_pool;  // newest first
    std::unordered_multimap<std::size_t, Pool::iterator> m_index;
    unsigned long long m_sequence = 0;
    std::size_t m_purgeAt = kPurgeFloor;  // the size at which a new entry purges first
    BOOL m_bEnabled = TRUE;
};

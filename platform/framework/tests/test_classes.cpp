/*
 * Keeps the address of each live test object in one set, so that tests can count the objects and
 * free them, and defines what the test classes write to an archive and read back. Constructors
 * enter an object and destructors take it out, which lets Clear work through plain deletes. The
 * storing and loading halves of a Serialize must handle the same fields in the same order, as the
 * code marks no field by name.
 */
#include "test_classes.h"

#include <unordered_set>

namespace vld::testing {
namespace {

std::unordered_set<PooledObject*>& live() {
    static std::unordered_set<PooledObject*> s;
    return s;
}

}  // namespace

PooledObject::PooledObject() { live().insert(this); }
PooledObject::~PooledObject() { live().erase(this); }

std::size_t ObjectPool::Count() { return live().size(); }

std::size_t ObjectPool::Count(const CRuntimeClass* cls) {
    std::size_t n = 0;
    // Matches the exact class: a CTestSpecialItem does not count as a CTestItem.
    for (const auto* o : live())
        if (o->GetRuntimeClass() == cls) ++n;
    return n;
}

// Each delete erases its own entry through the destructor, so begin() is taken afresh every round;
// an iterator kept across the delete would be invalid.
void ObjectPool::Clear() {
    while (!live().empty()) delete *live().begin();
}

}  // namespace vld::testing

IMPLEMENT_SERIAL(CTestItem, CObject, 1)
IMPLEMENT_SERIAL(CTestSpecialItem, CTestItem, 1)
IMPLEMENT_SERIAL(CTestShape, CObject, VERSIONABLE_SCHEMA | 2)
CObject* CTestHidden::CreateObject() { return new CTestHidden; }
IMPLEMENT_RUNTIMECLASS_(CTestHidden, CObject, 1, CTestHidden::CreateObject)

void CTestItem::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_value << m_text;
        ar.WriteObject(m_link);
    } else {
        ar >> m_value >> m_text;
        m_link = ar.ReadObject(nullptr);
    }
}

void CTestSpecialItem::Serialize(CArchive& ar) {
    CTestItem::Serialize(ar);
    if (ar.IsStoring()) ar << m_weight;
    else ar >> m_weight;
}

void CTestShape::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2) << m_x << m_bounds << static_cast<DWORD>(m_items.size());
        for (auto* item : m_items) ar.WriteObject(item);
        return;
    }
    m_objectSchema = ar.GetObjectSchema();
    ar >> m_schemaWord >> m_x;
    // A record with schema word 1 goes straight from x to the count, and m_bounds keeps its
    // earlier value.
    if (m_schemaWord >= 2) ar >> m_bounds;
    DWORD count;
    ar >> count;
    m_items.clear();
    for (DWORD i = 0; i < count; ++i)  // grows one object at a time: the count is not trusted
        m_items.push_back(static_cast<CTestItem*>(ar.ReadObject(RUNTIME_CLASS(CTestItem))));
}

void CTestHidden::Serialize(CArchive& ar) {
    if (ar.IsStoring()) ar << m_value;
    else ar >> m_value;
}

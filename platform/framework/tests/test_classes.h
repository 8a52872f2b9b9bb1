#pragma once
// Small serialisable classes for the archive tests and the archive fuzz target.
// Records may share objects (back-references), so no object owns another: every object
// made here lives in one pool, and ObjectPool::Clear frees whatever is left.
#include <cstddef>
#include <vector>

#include "vld/archive.h"

namespace vld::testing {

struct ObjectPool {
    static std::size_t Count();
    static std::size_t Count(const CRuntimeClass* cls);
    static void Clear();
};

class PooledObject : public CObject {
public:
    ~PooledObject() override;

protected:
    PooledObject();
};

}  // namespace vld::testing

// Record: DWORD value, string text, one object of any class (or the null tag).
class CTestItem : public vld::testing::PooledObject {
    DECLARE_SERIAL(CTestItem)
public:
    void Serialize(CArchive& ar) override;
    DWORD m_value = 0;
    CString m_text;
    CObject* m_link = nullptr;
};

// Record: the item record, then a float.
class CTestSpecialItem : public CTestItem {
    DECLARE_SERIAL(CTestSpecialItem)
public:
    void Serialize(CArchive& ar) override;
    float m_weight = 0;
};

// Versionable, schema 2. Record: DWORD schema word, int x, (schema 2 and up) RECT bounds,
// DWORD count and that many CTestItem objects.
class CTestShape : public vld::testing::PooledObject {
    DECLARE_SERIAL(CTestShape)
public:
    void Serialize(CArchive& ar) override;
    DWORD m_schemaWord = 2;
    UINT m_objectSchema = 0;  // what the archive reported while this record was read
    int m_x = 0;
    CRect m_bounds;
    std::vector<CTestItem*> m_items;
};

// Serialisable but never registered: reading it must fail.
class CTestHidden : public vld::testing::PooledObject {
    DECLARE_SERIAL(CTestHidden)
public:
    void Serialize(CArchive& ar) override;
    DWORD m_value = 0;
};

#pragma once
// Objects with a run-time class: class name, schema, base class and factory. Serialisable
// classes are registered by name at start-up so an archive can create them from their name.
#include <cstddef>
#include <vector>

#include "vld/export.h"
#include "vld/wintypes.h"

class CObject;
class CArchive;

// A schema OR-ed with this flag marks a class that reads older schemas itself.
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

struct VLD_EXPORT CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new object from the factory, or null when the class has none.
    CObject* CreateObject() const;
    // True for this class and every class derived from it.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    bool IsSerializable() const { return m_pfnCreateObject != nullptr && m_wSchema != 0xFFFF; }
    bool IsVersionable() const { return (m_wSchema & VERSIONABLE_SCHEMA) != 0; }
    UINT GetSchema() const { return m_wSchema & ~VERSIONABLE_SCHEMA; }

    // The registered class of that name (exact, case-sensitive), or null.
    static const CRuntimeClass* FromName(const char* name);
    static const CRuntimeClass* FromName(const char* name, std::size_t length);
};

// Registers a class by its name; false when another class already holds the name.
VLD_EXPORT bool AfxRegisterClass(const CRuntimeClass* cls);
VLD_EXPORT void AfxUnregisterClass(const CRuntimeClass* cls);
// Every registered class, ordered by name.
VLD_EXPORT std::vector<const CRuntimeClass*> AfxGetRegisteredClasses();

class VLD_EXPORT CObject {
public:
    virtual ~CObject();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);

    BOOL IsKindOf(const CRuntimeClass* cls) const;
    BOOL IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    // A copy is another object: it was never written, whatever its original was.
    CObject(const CObject&) noexcept {}
    CObject& operator=(const CObject&) noexcept { return *this; }

private:
    friend class CArchive;
    // Set by the archive that writes the object while it is the one archive using these
    // marks: that archive's generation (high half) and the object's index in it (low half).
    // A new object starts unmarked, so an address freed and used again reads as new.
    mutable ULONGLONG m_archiveMark = 0;
};

// The command-target base of the document and diagram classes. Command routing belongs to
// the window layer; here it is only the class in the hierarchy.
class VLD_EXPORT CCmdTarget : public CObject {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCCmdTarget;
};

// Registers at static initialisation.
struct VLD_EXPORT AFX_CLASSINIT {
    explicit AFX_CLASSINIT(const CRuntimeClass* cls);
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                  \
public:                                              \
    static const CRuntimeClass class##class_name;    \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                        \
    DECLARE_DYNCREATE(class_name)                                                         \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb) {                         \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));         \
        return ar;                                                                        \
    }

#define IMPLEMENT_RUNTIMECLASS_(class_name, base_name, schema, factory)                         \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), schema, \
                                                         factory, RUNTIME_CLASS(base_name)};      \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_name) IMPLEMENT_RUNTIMECLASS_(class_name, base_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name)                  \
    CObject* class_name::CreateObject() { return new class_name; } \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                          \
    CObject* class_name::CreateObject() { return new class_name; }              \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_name, schema, class_name::CreateObject) \
    static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));

/*
 * Keeps the runtime class chain behind IsKindOf and a process-wide registry that finds classes by
 * name. Registration and lookup take the registry's mutex; the walk from a class to its bases
 * follows only the pointers in CRuntimeClass and needs no lock.
 */
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "vld/archive.h"
#include "vld/object.h"

namespace {

struct Registry {
    std::mutex lock;
    // The transparent comparison lets find take a string_view, so a name that is not
    // null-terminated can be looked up without building a string.
    std::map<std::string, const CRuntimeClass*, std::less<>> byName;
};

// Built on first use, so registrations made by static constructors in other source files find it
// ready whatever order they run in.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

// An archive still storing must not meet this address again as the object it wrote.
CObject::~CObject() { CArchive::NoteObjectDestroyed(this); }

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", sizeof(CCmdTarget), 0xFFFF, nullptr,
                                                    &CObject::classCObject};
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &classCCmdTarget; }

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    if (!base) return FALSE;
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
    return name ? FromName(name, std::char_traits<char>::length(name)) : nullptr;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name, std::size_t length) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const auto it = r.byName.find(std::string_view(name, length));
    return it == r.byName.end() ? nullptr : it->second;
}

bool AfxRegisterClass(const CRuntimeClass* cls) {
    if (!cls || !cls->m_lpszClassName) return false;
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const auto [it, added] = r.byName.emplace(cls->m_lpszClassName, cls);
    // Registering the same class again succeeds. A different class under a taken name is refused,
    // and the first one stays.
    return added || it->second == cls;
}

void AfxUnregisterClass(const CRuntimeClass* cls) {
    if (!cls || !cls->m_lpszClassName) return;
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const auto it = r.byName.find(std::string_view(cls->m_lpszClassName));
    // Only the class that holds the name removes it; a refused duplicate must not take out the
    // other's entry.
    if (it != r.byName.end() && it->second == cls) r.byName.erase(it);
}

std::vector<const CRuntimeClass*> AfxGetRegisteredClasses() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    std::vector<const CRuntimeClass*> all;
    all.reserve(r.byName.size());
    for (const auto& [name, cls] : r.byName) all.push_back(cls);
    return all;
}

AFX_CLASSINIT::AFX_CLASSINIT(const CRuntimeClass* cls) { AfxRegisterClass(cls); }

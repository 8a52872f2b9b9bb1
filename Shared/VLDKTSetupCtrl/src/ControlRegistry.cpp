/*
 * Keeps the process-wide lists of type libraries and class factories, and turns an identifier into
 * a factory and a factory into a control or property page. A module enters its library and classes
 * through RegisterModule; the lookups and the two Create methods then search those lists through
 * FindLocked, which expects the caller to hold the mutex. The lists hold plain pointers, so the
 * infos and factories must stay alive until UnregisterModule removes them. The same mutex guards
 * the object and lock counts.
 */
#include "VLDKTSetupCtrl/ControlRegistry.h"

#include <algorithm>
#include <cctype>

#include "VLDKTSetupCtrl/Widgets.h"

namespace vld::setup {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Two factories name one class when they are the same object.
bool Names(const SetupClassFactory& f, REFCLSID id) {
    // A factory answers to its class identifier and to each of its alias identifiers alike.
    if (f.Clsid() == id) return true;
    const auto aliases = f.AliasIids();
    return std::find(aliases.begin(), aliases.end(), id) != aliases.end();
}

}  // namespace

void SetupClassFactory::LockServer(bool lock) const { ControlRegistry::Instance().Lock(lock); }

QWidget* PageFactory::CreateInstance(QWidget* parent) const { return new SetupPropertyPage(m_info, parent); }

ControlRegistry& ControlRegistry::Instance() {
    static ControlRegistry registry;
    return registry;
}

HRESULT ControlRegistry::RegisterModule(const TypeLibInfo& lib, std::span<const SetupClassFactory* const> classes) {
    std::lock_guard lock(m_mutex);
    // The same library object may register again; a different object with an equal libid is
    // refused before either list changes.
    for (const TypeLibInfo* held : m_libs)
        if (held->libid == lib.libid && held != &lib) return SELFREG_E_TYPELIB;
    // Check every identifier first, so a refused library enters nothing.
    for (const SetupClassFactory* f : classes) {
        auto clash = [&](const SetupClassFactory* other) {
            if (other == f) return false;
            // The check runs both ways: f's class identifier and aliases are each compared with
            // the other's class identifier and aliases, and the ProgIds without regard to case.
            if (Names(*other, f->Clsid()) || EqualNoCase(other->ProgId(), f->ProgId())) return true;
            for (const IID& alias : f->AliasIids())
                if (Names(*other, alias)) return true;
            return false;
        };
        if (std::any_of(m_classes.begin(), m_classes.end(), clash)) return SELFREG_E_CLASS;
    }
    if (std::find(m_libs.begin(), m_libs.end(), &lib) == m_libs.end()) m_libs.push_back(&lib);
    // A factory already held is skipped, so repeated registration leaves one entry and a single
    // unregistration removes it.
    for (const SetupClassFactory* f : classes)
        if (std::find(m_classes.begin(), m_classes.end(), f) == m_classes.end()) m_classes.push_back(f);
    return S_OK;
}

HRESULT ControlRegistry::UnregisterModule(const TypeLibInfo& lib, std::span<const SetupClassFactory* const> classes) {
    std::lock_guard lock(m_mutex);
    std::erase(m_libs, &lib);
    for (const SetupClassFactory* f : classes) std::erase(m_classes, f);
    return S_OK;
}

const SetupClassFactory* ControlRegistry::FindLocked(REFCLSID clsid) const {
    for (const SetupClassFactory* f : m_classes)
        if (Names(*f, clsid)) return f;
    return nullptr;
}

const SetupClassFactory* ControlRegistry::FindLocked(std::string_view id) const {
    // Text that parses as a GUID is matched against class identifiers and aliases only; it never
    // falls back to the ProgIds.
    if (const auto guid = vld::com::ParseGuid(id)) return FindLocked(*guid);
    for (const SetupClassFactory* f : m_classes)
        if (EqualNoCase(f->ProgId(), id)) return f;
    return nullptr;
}

const SetupClassFactory* ControlRegistry::Find(std::string_view id) const {
    std::lock_guard lock(m_mutex);
    return FindLocked(id);
}

const SetupClassFactory* ControlRegistry::Find(REFCLSID clsid) const {
    std::lock_guard lock(m_mutex);
    return FindLocked(clsid);
}

HRESULT ControlRegistry::GetClassObject(std::span<const SetupClassFactory* const> classes, REFCLSID rclsid,
                                        REFIID riid, void** ppv) const {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    const SetupClassFactory* f = Find(rclsid);
    // Being registered is not enough: the factory must also be among the classes the caller
    // passed, so a module does not hand out another module's class.
    if (!f || std::find(classes.begin(), classes.end(), f) == classes.end()) return CLASS_E_CLASSNOTAVAILABLE;
    if (riid != IID_IClassFactory && riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = const_cast<SetupClassFactory*>(f);
    return S_OK;
}

bool ControlRegistry::IsTypeLibRegistered(const GUID& libid) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_libs.begin(), m_libs.end(), [&](const TypeLibInfo* l) { return l->libid == libid; });
}

SetupControl* ControlRegistry::CreateControl(std::string_view id, QWidget* parent) const {
    const SetupClassFactory* f = Find(id);
    if (!f || !f->IsControl()) return nullptr;
    // The cast rests on IsControl(): a factory that answers true must create a SetupControl.
    return static_cast<SetupControl*>(f->CreateInstance(parent));
}

QWidget* ControlRegistry::CreatePropertyPage(std::string_view id, QWidget* parent) const {
    const SetupClassFactory* f = Find(id);
    if (!f || f->IsControl()) return nullptr;
    return f->CreateInstance(parent);
}

int ControlRegistry::LiveObjects() const {
    std::lock_guard lock(m_mutex);
    // With two live objects and one server lock this answers 3; it reaches 0 only when both kinds
    // are gone.
    return m_objects + m_locks;
}

void ControlRegistry::ObjectCreated() {
    std::lock_guard lock(m_mutex);
    ++m_objects;
}

void ControlRegistry::ObjectDestroyed() {
    std::lock_guard lock(m_mutex);
    --m_objects;
}

void ControlRegistry::Lock(bool lock) {
    std::lock_guard guard(m_mutex);
    // An unlock at zero is ignored, so a surplus one cannot offset a live object in LiveObjects().
    if (lock)
        ++m_locks;
    else if (m_locks > 0)
        --m_locks;
}

}  // namespace vld::setup

#pragma once
// Creation of the setup controls and their property pages by identifier.
//
// How a host creates a control:
//
//     #include "VLDKTSetupCtrl/ControlRegistry.h"
//     auto* ctl = vld::setup::ControlRegistry::Instance().CreateControl(
//         "{41C75C64-8333-4A7F-A205-FD7DC3DA8116}", parentWidget);   // or a ProgID, any case
//     VARIANT v; ...; ctl->Invoke(1, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr);
//     QObject::connect(ctl, &vld::setup::SetupControl::EventRaised, ...);
//
// The control is a QWidget owned by its parent. A library of controls enters its classes
// into the registry when it is loaded; its exports DllRegisterServer / DllUnregisterServer
// add and remove them again, DllGetClassObject hands out a class's factory and
// DllCanUnloadNow answers S_FALSE while one of the registry's controls lives.
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "VLDKTSetupCtrl/Identities.h"
#include "VLDKTSetupCtrl/SetupControl.h"
#include "vld/export.h"
#include "vld/refcount.h"

class QWidget;

namespace vld::setup {

// {00000001-0000-0000-C000-000000000046} and {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = vld::com::MakeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IUnknown = vld::com::MakeGuid("{00000000-0000-0000-C000-000000000046}");

// One class of a control library: a control or a property page.
class VLD_EXPORT SetupClassFactory {
public:
    virtual ~SetupClassFactory() = default;
    virtual const CLSID& Clsid() const = 0;
    virtual const char* ProgId() const = 0;
    virtual const TypeLibInfo& TypeLib() const = 0;
    // Interface ids that also name the class (older versions of its interface).
    virtual std::span<const IID> AliasIids() const { return {}; }
    // A control (SetupControl) or a page; null when it cannot be made.
    virtual QWidget* CreateInstance(QWidget* parent) const = 0;
    virtual bool IsControl() const = 0;
    // Keeps the library loaded while a host holds a lock.
    void LockServer(bool lock) const;
};

// A factory over a ControlClassInfo and a function making the control.
class VLD_EXPORT ControlFactory : public SetupClassFactory {
public:
    using Maker = SetupControl* (*)(QWidget* parent);
    constexpr ControlFactory(const ControlClassInfo& info, Maker maker) : m_info(info), m_maker(maker) {}
    const ControlClassInfo& Info() const { return m_info; }
    const CLSID& Clsid() const override { return m_info.clsid; }
    const char* ProgId() const override { return m_info.progId; }
    const TypeLibInfo& TypeLib() const override { return *m_info.typeLib; }
    std::span<const IID> AliasIids() const override { return m_info.aliasIids; }
    QWidget* CreateInstance(QWidget* parent) const override { return m_maker(parent); }
    bool IsControl() const override { return true; }

private:
    const ControlClassInfo& m_info;
    Maker m_maker;
};

// The factory of a property page (an empty page captioned "General").
class VLD_EXPORT PageFactory : public SetupClassFactory {
public:
    constexpr explicit PageFactory(const PageClassInfo& info) : m_info(info) {}
    const PageClassInfo& Info() const { return m_info; }
    const CLSID& Clsid() const override { return m_info.clsid; }
    const char* ProgId() const override { return m_info.progId; }
    const TypeLibInfo& TypeLib() const override { return *m_info.typeLib; }
    QWidget* CreateInstance(QWidget* parent) const override;
    bool IsControl() const override { return false; }

private:
    const PageClassInfo& m_info;
};

class VLD_EXPORT ControlRegistry {
public:
    static ControlRegistry& Instance();
    ControlRegistry(const ControlRegistry&) = delete;
    ControlRegistry& operator=(const ControlRegistry&) = delete;

    // A library's registration: its type library first (SELFREG_E_TYPELIB when the LIBID
    // is held by another description), then its classes (SELFREG_E_CLASS when a CLSID,
    // ProgID or alias is held by another factory; nothing of the library is entered then).
    // Registering the same again answers S_OK.
    HRESULT RegisterModule(const TypeLibInfo& lib, std::span<const SetupClassFactory* const> classes);
    // Removes what the library entered (the type library and those of its classes that are
    // entered by these factories); S_OK also when they were not entered.
    HRESULT UnregisterModule(const TypeLibInfo& lib, std::span<const SetupClassFactory* const> classes);

    // A library's DllGetClassObject over its classes, and its DllCanUnloadNow.
    HRESULT GetClassObject(std::span<const SetupClassFactory* const> classes, REFCLSID rclsid, REFIID riid,
                           void** ppv) const;
    HRESULT CanUnloadNow() const { return LiveObjects() == 0 ? S_OK : S_FALSE; }

    // By braced CLSID, ProgID or alias IID, without regard to case; null when unknown.
    const SetupClassFactory* Find(std::string_view id) const;
    const SetupClassFactory* Find(REFCLSID clsid) const;
    bool IsTypeLibRegistered(const GUID& libid) const;

    // Null for an unknown identifier or one naming the other kind of class.
    SetupControl* CreateControl(std::string_view id, QWidget* parent = nullptr) const;
    QWidget* CreatePropertyPage(std::string_view id, QWidget* parent = nullptr) const;

    // Controls alive and server locks held (DllCanUnloadNow).
    int LiveObjects() const;
    void ObjectCreated();
    void ObjectDestroyed();
    void Lock(bool lock);

private:
    ControlRegistry() = default;
    const SetupClassFactory* FindLocked(std::string_view id) const;
    const SetupClassFactory* FindLocked(REFCLSID clsid) const;

    mutable std::mutex m_mutex;
    std::vector<const TypeLibInfo*> m_libs;
    std::vector<const SetupClassFactory*> m_classes;
    int m_objects = 0;
    int m_locks = 0;
};

}  // namespace vld::setup

// The module's exports, under their own names.
VLD_EXTERN_C HRESULT DllRegisterServer();
VLD_EXTERN_C HRESULT DllUnregisterServer();
// *ppv becomes the class's SetupClassFactory (not reference-counted: it lives as long as the
// library). CLASS_E_CLASSNOTAVAILABLE for a CLSID not entered, E_NOINTERFACE unless riid is
// IID_IClassFactory or IID_IUnknown.
VLD_EXTERN_C HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
VLD_EXTERN_C HRESULT DllCanUnloadNow();

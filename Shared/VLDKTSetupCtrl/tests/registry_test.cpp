// Creation by identifier, the module's exports and the member tables walked through Invoke.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/KHOSelect.h"
#include "VLDKTSetupCtrl/RegControl.h"
#include "VLDKTSetupCtrl/SampleSelect.h"
#include "VLDKTSetupCtrl/Widgets.h"

namespace vld::setup {
namespace {

// Checks how the module's controls are found, created and driven from outside. Identifiers go
// through the one ControlRegistry to a factory and on to a control or page, and the member tables
// are then exercised through Invoke. The registry, the live control count and the server locks are
// shared by the whole process, so a test that unregisters the module or takes a lock must undo it
// before it ends, or later tests find no classes or a module that cannot unload.
const ControlClassInfo* const kControls[] = {&kDeviceSelectInfo, &kSampleSelectInfo, &kRegControlInfo,
                                             &kKHOSelectInfo};
// Keeps the order of kControls, because the two arrays are compared index by index; a new control
// needs its page at the same position.
const PageClassInfo* const kPages[] = {&kDeviceSelectPageInfo, &kSampleSelectPageInfo, &kRegControlPageInfo,
                                       &kKHOSelectPageInfo};

// Works on its own copy of the text. The cast to unsigned char matters because std::tolower is
// undefined for negative char values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Registry, CreatesByProgIdOrClsidInAnyCase) {
    auto& reg = ControlRegistry::Instance();
    for (const ControlClassInfo* info : kControls) {
        // Both spellings are lowered, so a registry that compared case exactly would fail here.
        for (const std::string& id : {Lower(info->progId), Lower(vld::com::GuidToString(info->clsid))}) {
            std::unique_ptr<SetupControl> c(reg.CreateControl(id));
            ASSERT_NE(c, nullptr) << id;
            // Compares addresses: the control must report the very same info object, not an equal
            // one.
            EXPECT_EQ(&c->ClassInfo(), info) << id;
            EXPECT_EQ(reg.CreatePropertyPage(id), nullptr) << "a control is no page: " << id;
        }
        EXPECT_EQ(info->miscStatus, 0x20191u);
        EXPECT_EQ(info->insertable, info == &kDeviceSelectInfo);
    }
    for (const PageClassInfo* page : kPages) {
        std::unique_ptr<QWidget> p(reg.CreatePropertyPage(vld::com::GuidToString(page->clsid)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->windowTitle(), "General");
        // Pages and controls are kept apart in both directions: a page's ProgID makes no control
        // either.
        EXPECT_EQ(reg.CreateControl(page->progId), nullptr);
    }
    for (std::size_t i = 0; i < std::size(kControls); ++i) EXPECT_EQ(kControls[i]->page, kPages[i]);
    // Covers a name that is not registered, an empty one, a complete CLSID with no class behind it
    // and one cut short. Each must give null.
    for (const char* unknown : {"VLD.Nothing", "", "{41C75C64-8333-4A7F-A205-FD7DC3DA8117}", "{41C75C64"})
        EXPECT_EQ(reg.CreateControl(unknown), nullptr) << unknown;
}

TEST(Registry, RegisterUnregisterRegisterAgain) {
    auto& reg = ControlRegistry::Instance();
    const CLSID& clsid = kDeviceSelectInfo.clsid;
    EXPECT_EQ(DllRegisterServer(), S_OK);  // entered at load: again is fine
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    // Unregistering takes away creation by identifier as well as the type library entry.
    EXPECT_EQ(reg.CreateControl(kDeviceSelectInfo.progId), nullptr);
    EXPECT_FALSE(reg.IsTypeLibRegistered(kVLDKTSetupCtrlLib.libid));
    // Points at itself just to be non-null, so the check below can see that a failed call sets the
    // result to null.
    void* factory = &factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);

    // Also restores the state that the other tests rely on.
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_TRUE(reg.IsTypeLibRegistered(kVLDKTSetupCtrlLib.libid));
    ASSERT_EQ(DllGetClassObject(clsid, IID_IClassFactory, &factory), S_OK);
    // The void pointer is cast straight back, so DllGetClassObject must hand out exactly a
    // SetupClassFactory pointer; a pointer to another base would not convert correctly.
    auto* f = static_cast<SetupClassFactory*>(factory);
    EXPECT_EQ(f->Clsid(), clsid);
    std::unique_ptr<QWidget> made(f->CreateInstance(nullptr));
    EXPECT_NE(dynamic_cast<CDeviceSelectCtrl*>(made.get()), nullptr);
    // The class exists, but its dispatch interface belongs to the control and not to the factory,
    // so the request fails on the interface.
    EXPECT_EQ(DllGetClassObject(clsid, kDeviceSelectInfo.dispatch.iid, &factory), E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObject(clsid, IID_IUnknown, nullptr), E_POINTER);
}

// A class of another library that claims an identifier of ours.
class Intruder : public SetupClassFactory {
public:
    // The CLSID is copied but the ProgID is kept as a pointer, so its text must outlive the
    // object; the uses below pass literals.
    Intruder(CLSID clsid, const char* progId) : m_clsid(clsid), m_progId(progId) {}
    const CLSID& Clsid() const override { return m_clsid; }
    const char* ProgId() const override { return m_progId; }
    const TypeLibInfo& TypeLib() const override { return m_lib; }
    QWidget* CreateInstance(QWidget*) const override { return nullptr; }
    bool IsControl() const override { return true; }
    // The library id differs from ours, so a refusal in the test can only come from the CLSID or
    // the ProgID.
    TypeLibInfo m_lib{vld::com::MakeGuid("{11111111-2222-3333-4444-555555555555}"), "Other", 1, 0, 1033, "", nullptr};

private:
    CLSID m_clsid;
    const char* m_progId;
};

TEST(Registry, IdentifierHeldByAnotherFactoryIsRefused) {
    auto& reg = ControlRegistry::Instance();
    // Each intruder clashes in one identifier only: this one in the CLSID, the next in the ProgID,
    // written in lower case to show that case does not hide a clash.
    const Intruder byClsid(kSampleSelectInfo.clsid, "Other.Progid.1");
    const Intruder byProgId(vld::com::MakeGuid("{11111111-2222-3333-4444-555555555556}"), "sampleselect.sampleselectctrl.1");
    for (const Intruder* bad : {&byClsid, &byProgId}) {
        const SetupClassFactory* classes[] = {bad};
        EXPECT_EQ(reg.RegisterModule(bad->m_lib, classes), SELFREG_E_CLASS);
        // A refused class must leave no trace: its type library is not entered either.
        EXPECT_FALSE(reg.IsTypeLibRegistered(bad->m_lib.libid));
    }
    // Our type library's id under another description.
    TypeLibInfo copy = kVLDKTSetupCtrlLib;
    // The class list is empty, so only the type library can be the cause of the refusal. The copy
    // has the same id but is a different object.
    EXPECT_EQ(reg.RegisterModule(copy, {}), SELFREG_E_TYPELIB);

    // Once ours are gone, theirs may enter, and ours are refused until theirs leave.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    const SetupClassFactory* theirs[] = {&byClsid};
    ASSERT_EQ(reg.RegisterModule(byClsid.m_lib, theirs), S_OK);
    EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
    // Has to come before our own registration, which is refused as long as the foreign class holds
    // the CLSID.
    ASSERT_EQ(reg.UnregisterModule(byClsid.m_lib, theirs), S_OK);
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_NE(std::unique_ptr<SetupControl>(reg.CreateControl(kSampleSelectInfo.progId)), nullptr);
}

TEST(Registry, CanUnloadOnlyWithoutLiveControlsOrLocks) {
    // Holds only if earlier tests released their controls and locks, so a leak elsewhere shows up
    // here.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    // Made directly and not through the registry: the control itself counts as live from
    // construction to destruction.
    auto c = std::make_unique<CDeviceSelectCtrl>();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    c.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    const SetupClassFactory* f = ControlRegistry::Instance().Find(kSampleSelectInfo.clsid);
    ASSERT_NE(f, nullptr);
    f->LockServer(true);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // Each lock needs its own unlock, or the module stays loaded for the rest of the run.
    f->LockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A value of each member type that survives a put and a get on a control without a window.
VARIANT SampleValue(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    switch (vt) {
        case VT_I4: v.lVal = 3; break;
        case VT_R8: v.dblVal = 30000.0; break;
        case VT_BOOL: v.boolVal = VARIANT_FALSE; break;
        case VT_BSTR: v.bstrVal = vld::com::BstrFromAnsi("KD8"); break;
        default: break;
    }
    return v;
}

// The types must match first, so a property that comes back converted counts as different. Texts
// are compared by content, as the two BSTRs may be separate allocations.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_I4: return a.lVal == b.lVal;
        case VT_R8: return a.dblVal == b.dblVal;
        case VT_BOOL: return a.boolVal == b.boolVal;
        case VT_BSTR: return vld::com::AnsiFromBstr(a.bstrVal) == vld::com::AnsiFromBstr(b.bstrVal);
        default: return false;
    }
}

TEST(Invoke, EveryPropertyPutThenGet) {
    for (const ControlClassInfo* info : kControls) {
        std::unique_ptr<SetupControl> c(ControlRegistry::Instance().CreateControl(info->progId));
        ASSERT_NE(c, nullptr);
        for (const MemberInfo& m : info->dispatch.members) {
            // Methods take arguments of their own and cannot be put and read back.
            if (m.kind != MemberKind::Property) continue;
            VARIANT in = SampleValue(m.type);
            VARIANT out;
            VariantInit(&out);
            EXPECT_EQ(c->Invoke(m.dispid, DISPATCH_PROPERTYPUT, {&in, 1}, nullptr), S_OK) << m.name;
            EXPECT_EQ(c->Invoke(m.dispid, DISPATCH_PROPERTYGET, {}, &out), S_OK) << m.name;
            EXPECT_TRUE(SameValue(in, out)) << info->typeName << "." << m.name;
            // Frees the BSTR of a text property; both variants are made anew for the next member.
            VariantClear(&in);
            VariantClear(&out);
        }
        EXPECT_TRUE(c->IsModified());
        EXPECT_NE(info->FindMember(DISPID_ABOUTBOX), nullptr);
    }
}

TEST(Invoke, RegControlMethods) {
    std::unique_ptr<SetupControl> c(ControlRegistry::Instance().CreateControl(kRegControlInfo.progId));
    // Without the window the rows do not exist, and the SetRegValue below would report 0 but store
    // nothing.
    ASSERT_TRUE(c->CreateControlWindow());
    // Wraps the numbers as VT_I4 in the order of the method's parameters. For SetRegValue, {1,
    // 0x1234} is index, then value; reversed, it would address a missing row and return -1.
    auto call = [&](DISPID id, std::vector<LONG> args) {
        std::vector<VARIANT> vs(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            VariantInit(&vs[i]);
            vs[i].vt = VT_I4;
            vs[i].lVal = args[i];
        }
        VARIANT out;
        VariantInit(&out);
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT can only be used
        // where the function returns void.
        EXPECT_EQ(c->Invoke(id, DISPATCH_METHOD, vs, &out), S_OK);
        EXPECT_EQ(out.vt, VT_I4);
        return out.lVal;
    };
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    // Type 13 has a single register row, at address 4, which the calls below use as index 1.
    type.lVal = 13;
    ASSERT_EQ(c->Invoke(dispid::DevType, DISPATCH_PROPERTYPUT, {&type, 1}, nullptr), S_OK);
    EXPECT_EQ(call(dispid::SetRegValue, {1, 0x1234}), 0);
    EXPECT_EQ(static_cast<ULONG>(call(dispid::GetRegValue, {1})), 0x80001234u);
    EXPECT_EQ(call(dispid::GetRegAddr, {1}), 4);
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    EXPECT_EQ(c->Invoke(dispid::SetRegValue, DISPATCH_METHOD, {&one, 1}, nullptr), DISP_E_BADPARAMCOUNT);
    // A method is not reachable as a property, even with the right arguments.
    EXPECT_EQ(c->Invoke(dispid::GetRegValue, DISPATCH_PROPERTYGET, {&one, 1}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(Invoke, Failures) {
    CDeviceSelectCtrl c;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = vld::com::BstrFromAnsi("not a number");
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(c.Invoke(99, DISPATCH_PROPERTYGET, {}, &out), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_PROPERTYPUT, {&text, 1}, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);
    // Asking for a property as a method counts as an unknown member.
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_METHOD, {}, &out), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_PROPERTYGET, {}, nullptr), E_POINTER);
    // The failed writes above must leave the starting type, 10, and must not mark the control
    // modified.
    EXPECT_EQ(c.GetDevType(), 10);
    EXPECT_FALSE(c.IsModified());

    // A text that holds a number converts; a number converts to the name's text.
    VariantClear(&text);
    text.vt = VT_BSTR;
    text.bstrVal = vld::com::BstrFromAnsi("15");
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_PROPERTYPUT, {&text, 1}, nullptr), S_OK);
    EXPECT_EQ(c.GetDevType(), 15);
    VariantClear(&text);
}

TEST(Persistence, SavesOnlyTheVersionAndLoadsNothing) {
    CDeviceSelectCtrl c;
    // Gives the control a value that differs from the default, so a saved or loaded type would be
    // noticed.
    c.SetDevType(3);
    PropertyBag bag;
    ASSERT_EQ(c.Save(bag), S_OK);
    ASSERT_EQ(bag.size(), 1u);
    const VARIANT* v = bag.Read("_Version");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->vt, VT_I4);
    EXPECT_EQ(v->lVal, 0x10000);
    CDeviceSelectCtrl fresh;
    // Loading succeeds but applies nothing: the type stays at its default and the control is not
    // marked modified.
    EXPECT_EQ(fresh.Load(bag), S_OK);
    EXPECT_EQ(fresh.GetDevType(), 10);
    EXPECT_FALSE(fresh.IsModified());
}

}  // namespace
}  // namespace vld::setup

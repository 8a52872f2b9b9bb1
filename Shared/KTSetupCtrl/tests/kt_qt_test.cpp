// The older build: its identities and exports, DeviceSelect's rules and persistence.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "KTSetupCtrl/KTSetupCtrl.h"
#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/Widgets.h"
#include "qt_helpers.h"

namespace vld::setup::kt {
namespace {

using setup::testing::Child;

VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

class DesignSite : public ControlSite {
public:
    bool AmbientUserMode() const override { return false; }
};

// This library's own exports, through its handle (the newer build exports the same names).
template <class F>
F* Export(const char* name) {
    void* handle = dlopen("KTSetupCtrl.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    auto* f = handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
    if (handle) dlclose(handle);
    return f;
}

TEST(KTIdentities, CreationByItsOwnIdentifiers) {
    auto& reg = ControlRegistry::Instance();
    for (const char* id : {"ktsetupctrl.deviceselect", "{089BCDF5-3E5D-4720-9F26-E7F288D6E19E}",
                           "{5b975f2c-26be-47f4-8b24-9b117dc0948c}"}) {
        std::unique_ptr<SetupControl> c(reg.CreateControl(id));
        ASSERT_NE(c, nullptr) << id;
        EXPECT_NE(dynamic_cast<DeviceSelect*>(c.get()), nullptr) << id;
    }
    EXPECT_EQ(kKTSetupCtrlLib.major, 4);
    EXPECT_EQ(kKTSetupCtrlLib.minor, 7);
    EXPECT_EQ(kDeviceSelectInfo.page, nullptr);

    DeviceSelect c;
    VARIANT v = Long(2);
    EXPECT_EQ(c.Invoke(0x68030005, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr), S_OK);
    EXPECT_EQ(c.GetDevType(), 2);
    EXPECT_EQ(c.Invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(KTIdentities, ExportsOfThisLibrary) {
    auto* reg = Export<HRESULT()>("DllRegisterServer");
    auto* unreg = Export<HRESULT()>("DllUnregisterServer");
    auto* get = Export<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ASSERT_TRUE(reg && unreg && get);
    void* factory = nullptr;
    EXPECT_EQ(get(kDeviceSelectInfo.clsid, IID_IClassFactory, &factory), S_OK);
    // The newer build's class is not this library's.
    EXPECT_EQ(get(setup::kDeviceSelectInfo.clsid, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(unreg(), S_OK);
    EXPECT_EQ(ControlRegistry::Instance().CreateControl("KTSetupCtrl.DeviceSelect"), nullptr);
    EXPECT_NE(std::unique_ptr<SetupControl>(ControlRegistry::Instance().CreateControl(setup::kDeviceSelectInfo.progId)),
              nullptr);
    EXPECT_EQ(reg(), S_OK);
    EXPECT_NE(std::unique_ptr<SetupControl>(ControlRegistry::Instance().CreateControl("KTSetupCtrl.DeviceSelect")),
              nullptr);
}

TEST(KTDeviceSelect, NamesFollowTheSelectionAndAreReadOnly) {
    DeviceSelect c;
    EXPECT_EQ(c.GetDevType(), 10);
    EXPECT_EQ(c.GetExDevName(), "KQ5(1)");
    c.SetDevType(2);
    EXPECT_EQ(c.GetDevName(), "KE16");
    EXPECT_EQ(c.GetExDevName(), "KE16(1)");

    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = vld::com::BstrFromAnsi("KQ5");
    EXPECT_EQ(c.Invoke(dispid::DevName, DISPATCH_PROPERTYPUT, {&name, 1}, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(c.LastError(), kErrReadOnlyAtRunTime);
    EXPECT_FALSE(c.SetExDevName("x"));
    EXPECT_EQ(c.LastError(), kErrReadOnlyAtRunTime);
    EXPECT_EQ(c.GetDevName(), "KE16");
    DesignSite site;
    c.SetControlSite(&site);
    EXPECT_EQ(c.Invoke(dispid::ExDevName, DISPATCH_PROPERTYPUT, {&name, 1}, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(c.LastError(), kErrReadOnlyInDesign);
    VariantClear(&name);
    // A successful call clears the number.
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_PROPERTYGET, {}, &out), S_OK);
    EXPECT_EQ(c.LastError(), 0);
}

TEST(KTDeviceSelect, VE5EntryAndEvents) {
    DeviceSelect c;
    c.SetShowVE5(VARIANT_TRUE);
    ASSERT_EQ(c.Rules().ListTexts().size(), 17u);
    EXPECT_EQ(c.Rules().ListTexts().back(), "VE5  Prog Atten");
    c.SetDevType(4);
    EXPECT_EQ(c.GetDevType(), 4);
    EXPECT_EQ(c.GetDevName(), "VE5");
    c.SetShowVE5(VARIANT_FALSE);
    EXPECT_EQ(c.Rules().ListTexts().size(), 16u);

    c.SetDevType(10);
    c.SetDevIndex(5);
    QSignalSpy typeChange(&c, &DeviceSelect::DevTypeChange);
    QSignalSpy indexChange(&c, &DeviceSelect::DevIndexChange);
    c.SetDevType(10);
    EXPECT_EQ(typeChange.count(), 0);
    c.SetDevType(7);  // no entry: nothing changes
    EXPECT_EQ(c.GetDevType(), 10);
    EXPECT_EQ(typeChange.count(), 0);
    c.SetDevType(18);
    ASSERT_EQ(typeChange.count(), 1);
    EXPECT_EQ(typeChange[0][0].toInt(), 18);
    EXPECT_EQ(c.GetDevIndex(), 5);  // the type write only selects
    c.SetDevIndex(5);
    EXPECT_EQ(indexChange.count(), 0);

    c.show();
    QApplication::processEvents();
    EXPECT_EQ(Child<QLabel>(&c, "IndexSel")->text(), "5");
    EXPECT_EQ(Child<QComboBox>(&c, "idc_201")->currentText(), "KW5  Bioamp Processor");
    QTest::mouseClick(Child<UpDown>(&c, "idc_204")->UpButton(), Qt::LeftButton);
    ASSERT_EQ(indexChange.count(), 1);
    EXPECT_EQ(indexChange[0][0].toInt(), 6);
    EXPECT_EQ(Child<QLabel>(&c, "IndexSel")->text(), "6");
    EXPECT_EQ(c.GetExDevName(), "KW5(6)");
}

TEST(KTDeviceSelect, FormExistsInDesignModeToo) {
    DesignSite site;
    DeviceSelect c;
    c.SetControlSite(&site);
    c.show();
    EXPECT_NE(c.InnerDialog(), nullptr);
    EXPECT_EQ(c.size(), QSize(219, 98));
}

TEST(KTDeviceSelect, PersistenceRoundTrips) {
    PropertyBag fresh;
    {
        DeviceSelect c;
        ASSERT_EQ(c.Save(fresh), S_OK);
    }
    // Only what differs from the defaults: the derived names.
    EXPECT_EQ(fresh.Read("DevType"), nullptr);
    EXPECT_EQ(fresh.Read("DevIndex"), nullptr);
    EXPECT_EQ(fresh.Read("ShowVE5"), nullptr);

    PropertyBag bag;
    {
        DeviceSelect c;
        c.SetShowVE5(VARIANT_TRUE);
        c.SetDevType(18);
        c.SetDevIndex(3);
        ASSERT_EQ(c.Save(bag), S_OK);
    }
    ASSERT_NE(bag.Read("DevIndex"), nullptr);
    EXPECT_EQ(bag.Read("DevIndex")->vt, VT_BSTR);
    DeviceSelect loaded;
    EXPECT_EQ(loaded.Load(bag), S_OK);
    EXPECT_EQ(loaded.LastError(), 0);
    EXPECT_EQ(loaded.GetDevType(), 18);
    EXPECT_EQ(loaded.GetDevIndex(), 3);
    EXPECT_EQ(loaded.GetShowVE5(), VARIANT_TRUE);
    EXPECT_EQ(loaded.GetExDevName(), "KW5(3)");

    // A saved VE5 type finds its entry.
    PropertyBag ve5;
    {
        DeviceSelect c;
        c.SetShowVE5(VARIANT_TRUE);
        c.SetDevType(4);
        ASSERT_EQ(c.Save(ve5), S_OK);
    }
    DeviceSelect again;
    EXPECT_EQ(again.Load(ve5), S_OK);
    EXPECT_EQ(again.GetDevType(), 4);
}

}  // namespace
}  // namespace vld::setup::kt

// A host of the setup controls built with what pkg-config gives for VLDKTSetupCtrl alone (or
// for KTSetupCtrl alone, with OLDER_BUILD defined): it makes every control by its ProgID, given
// as text the way a host's configuration names it, and drives one through Invoke with VARIANTs
// and a BSTR. Nothing of the library is referenced by symbol but the registry.
#include <cstdio>
#include <memory>

#include <QApplication>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#ifdef OLDER_BUILD
#include "KTSetupCtrl/KTSetupCtrl.h"
namespace controls = vld::setup::kt;
constexpr const char* kProgIds[] = {"KTSetupCtrl.DeviceSelect", "KTSetupCtrl.SampleSelect", "KTSetupCtrl.RegControl",
                                    "KTSetupCtrl.KHOSelect"};
#else
#include "VLDKTSetupCtrl/Identities.h"
namespace controls = vld::setup;
constexpr const char* kProgIds[] = {"VLDKTSETUPCTRL.DeviceSelectCtrl.1", "SAMPLESELECT.SampleSelectCtrl.1",
                                    "REGCONTROL.RegControlActiveCtrl.1", "KHOSELECT.KHOSelectCtrl.1"};
#endif

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    using vld::setup::ControlRegistry;
    int failed = 0;
    for (const char* progId : kProgIds) {
        std::unique_ptr<vld::setup::SetupControl> made(ControlRegistry::Instance().CreateControl(progId));
        std::printf("%s: %s\n", progId, made ? "made" : "not made");
        if (!made) ++failed;
    }
    std::unique_ptr<vld::setup::SetupControl> control(ControlRegistry::Instance().CreateControl(kProgIds[0]));
    if (failed || !control) return 1;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 10;
    const HRESULT type =
        control->Invoke(controls::dispid::DevType, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr);
    value.lVal = 2;
    const HRESULT index =
        control->Invoke(controls::dispid::DevIndex, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr);
    VARIANT name;
    VariantInit(&name);
    const HRESULT got = control->Invoke(controls::dispid::ExDevName, DISPATCH_PROPERTYGET, {}, &name);
    if (type != S_OK || index != S_OK || got != S_OK || name.vt != VT_BSTR) return 1;
    std::printf("%s: ExDevName %s\n", kProgIds[0], vld::com::AnsiFromBstr(name.bstrVal).c_str());
    VariantClear(&name);
    return 0;
}

// A host of the setup controls built with what pkg-config gives for VLDKTSetupCtrl alone (or
// for KTSetupCtrl alone, with OLDER_BUILD defined): it makes a control by its ProgID and drives
// it through Invoke with VARIANTs and a BSTR.
#include <cstdio>

#include <QApplication>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#ifdef OLDER_BUILD
#include "KTSetupCtrl/KTSetupCtrl.h"
namespace controls = vld::setup::kt;
#else
namespace controls = vld::setup;
#endif

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    using vld::setup::ControlRegistry;
    vld::setup::SetupControl* control =
        ControlRegistry::Instance().CreateControl(controls::kDeviceSelectInfo.progId);
    if (!control) return 1;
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
    std::printf("%s: ExDevName %s\n", controls::kDeviceSelectInfo.progId,
                vld::com::AnsiFromBstr(name.bstrVal).c_str());
    VariantClear(&name);
    delete control;
    return 0;
}

// The module of the newer build: its classes, entered into the registry when the library is
// loaded, and its exports.
#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/KHOSelect.h"
#include "VLDKTSetupCtrl/RegControl.h"
#include "VLDKTSetupCtrl/SampleSelect.h"

namespace vld::setup {
namespace {

// Each control factory pairs a class record with a function that creates the widget. The lambda
// states SetupControl* as its return type, so all four have the same signature.
const ControlFactory kDeviceSelectFactory{kDeviceSelectInfo,
                                          [](QWidget* parent) -> SetupControl* { return new CDeviceSelectCtrl(parent); }};
const ControlFactory kSampleSelectFactory{
    kSampleSelectInfo, [](QWidget* parent) -> SetupControl* { return new SampleSelectActiveXCtrl(parent); }};
const ControlFactory kRegControlFactory{
    kRegControlInfo, [](QWidget* parent) -> SetupControl* { return new CRegControlActiveXCtrl(parent); }};
const ControlFactory kKHOSelectFactory{kKHOSelectInfo,
                                       [](QWidget* parent) -> SetupControl* { return new CKHOSelectCtrl(parent); }};
// A page factory takes only its record; no creating function is given.
const PageFactory kDeviceSelectPageFactory{kDeviceSelectPageInfo};
const PageFactory kSampleSelectPageFactory{kSampleSelectPageInfo};
const PageFactory kRegControlPageFactory{kRegControlPageInfo};
const PageFactory kKHOSelectPageFactory{kKHOSelectPageInfo};

const SetupClassFactory* const kClasses[] = {
    &kDeviceSelectFactory,
    &kSampleSelectFactory,
    &kRegControlFactory,
    &kKHOSelectFactory,
    &kDeviceSelectPageFactory,
    &kSampleSelectPageFactory,
    &kRegControlPageFactory,
    &kKHOSelectPageFactory,
};

// This initialiser registers the classes when the library is loaded. Objects in one file are
// initialised from top to bottom, so it must stay below the factories and kClasses.
const bool kEntered = ControlRegistry::Instance().RegisterModule(kVLDKTSetupCtrlLib, kClasses) == S_OK;

}  // namespace
}  // namespace vld::setup

using vld::setup::ControlRegistry;

HRESULT DllRegisterServer() {
    (void)vld::setup::kEntered;
    // Registers the same classes that kEntered already entered at load, so RegisterModule gets the
    // same list again. The result goes back to the caller, while kEntered keeps only success or
    // failure.
    return ControlRegistry::Instance().RegisterModule(vld::setup::kVLDKTSetupCtrlLib, vld::setup::kClasses);
}

HRESULT DllUnregisterServer() {
    return ControlRegistry::Instance().UnregisterModule(vld::setup::kVLDKTSetupCtrlLib, vld::setup::kClasses);
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // Passing kClasses offers the registry this module's own eight classes for the lookup.
    return ControlRegistry::Instance().GetClassObject(vld::setup::kClasses, rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return ControlRegistry::Instance().CanUnloadNow(); }

/*
 * Holds the constant identity records of four ActiveX controls and their property pages: one type
 * library record, member and event lists, then a page record and a control record for each
 * control. A control record takes in its two lists and points by address at the library record and
 * at its own page record. Module.cpp pairs the records with factories and registers them. No
 * initialiser runs at load time here, so static objects in other files can read the records
 * whatever order those files are initialised in.
 */
#include "VLDKTSetupCtrl/Identities.h"

namespace vld::setup {

using vld::com::MakeGuid;

constinit const TypeLibInfo kVLDKTSetupCtrlLib{MakeGuid("{FC99B8F5-9BCA-44AE-941C-F2442FFCDEF8}"),
                                     "VLDKTSetupCtrl",
                                     1,
                                     0,
                                     1033,
                                     "VLDKTSetupCtrl ActiveX Control module",
                                     nullptr};

namespace {

// One entry shared by all four member lists. DISPID_ABOUTBOX is a standard negative id, so it
// cannot clash with a control's own positive ids, and VT_EMPTY says the call returns nothing.
constexpr MemberInfo kAboutBox{DISPID_ABOUTBOX, "AboutBox", MemberKind::Method, VT_EMPTY, 0, nullptr};

constexpr MemberInfo kDeviceSelectMembers[] = {
    {dispid::DevType, "DevType", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::DevIndex, "DevIndex", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::DevName, "DevName", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::ExDevName, "ExDevName", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::ShowVE5, "ShowVE5", MemberKind::Property, VT_BOOL, 0, nullptr},
    kAboutBox,
};
// An event entry gives id, event name, then the name and type of its single argument.
// DevTypeChange here and DevTypeChanged of RegControl are separate events with separate id
// constants; a script that binds by name must use the exact spelling.
constexpr EventInfo kDeviceSelectEvents[] = {
    {dispid::DevTypeChange, "DevTypeChange", "DevType", VT_I4, nullptr},
    {dispid::DevIndexChange, "DevIndexChange", "DevIndex", VT_I4, nullptr},
};

// The types differ where the names suggest they would not: ArbSampleRate is a double (VT_R8),
// StdSampleRate a 32-bit integer (VT_I4), and NumTimeSlices a string (VT_BSTR).
constexpr MemberInfo kSampleSelectMembers[] = {
    {dispid::DevType, "DevType", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::ArbSampleRate, "ArbSampleRate", MemberKind::Property, VT_R8, 0, nullptr},
    {dispid::StdSampleRate, "StdSampleRate", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::NumTimeSlices, "NumTimeSlices", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::ShowTimeSlices, "ShowTimeSlices", MemberKind::Property, VT_BOOL, 0, nullptr},
    {dispid::ShowArbRates, "ShowArbRates", MemberKind::Property, VT_BOOL, 0, nullptr},
    kAboutBox,
};

constexpr const char* kEnabledHelp =
    "Returns/sets a value that determines whether an object can respond to user-generated events.";

// SetRegValue is declared with a VT_I4 result like the two getters, so unlike AboutBox it hands a
// value back to the caller.
constexpr MemberInfo kRegControlMembers[] = {
    {dispid::DevType, "DevType", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::Enabled, "Enabled", MemberKind::Property, VT_BOOL, 0, kEnabledHelp},
    {dispid::GetRegValue, "GetRegValue", MemberKind::Method, VT_I4, 1, nullptr},
    {dispid::GetRegAddr, "GetRegAddr", MemberKind::Method, VT_I4, 1, nullptr},
    {dispid::SetRegValue, "SetRegValue", MemberKind::Method, VT_I4, 2, nullptr},
    kAboutBox,
};
constexpr EventInfo kRegControlEvents[] = {
    {dispid::DevTypeChanged, "DevTypeChanged", "DevType", VT_I4, "method DevTypeChanged"},
    {dispid::DevIndexChanged, "DevIndexChanged", "DevIndex", VT_I4, "method DevIndexChanged"},
};

// KHOSelectLogic::GetProperty and PutProperty compare ids by hand for these four properties. One
// added here without a branch in both would be listed yet answer DISP_E_MEMBERNOTFOUND.
constexpr MemberInfo kKHOSelectMembers[] = {
    {dispid::KHOFileName, "KHOFileName", MemberKind::Property, VT_BSTR, 0,
     "Returns/sets the text contained in the control."},
    {dispid::ShowStandardButton, "ShowStandardButton", MemberKind::Property, VT_BOOL, 0, kEnabledHelp},
    {dispid::StandBasePath, "StandBasePath", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::BasePath, "BasePath", MemberKind::Property, VT_BSTR, 0, nullptr},
    kAboutBox,
};
// NewName carries the whole chosen path, while the KHOFileName property may hold just its last
// part: choosing D:/kho/pump.kho fires D:/kho/pump.kho, but with m_olderBuild off the property
// reads pump.kho.
constexpr EventInfo kKHOSelectEvents[] = {
    {dispid::KHOChanged, "KHOChanged", "NewName", VT_BSTR, nullptr},
};

}  // namespace

constinit const PageClassInfo kDeviceSelectPageInfo{&kVLDKTSetupCtrlLib,
                                          MakeGuid("{21CC072E-3330-4F64-9D78-BF3E71B0717A}"),
                                          "VLDKTSETUPCTRL.DeviceSelectPropPage.1",
                                          "CDeviceSelectPropPage",
                                          "DeviceSelect Property Page",
                                          2};
// The ProgID prefix is the control's own here but the library's for DeviceSelect, so ProgIDs
// cannot be built from the library name. Clients look classes up by these exact strings.
constinit const PageClassInfo kSampleSelectPageInfo{&kVLDKTSetupCtrlLib,
                                          MakeGuid("{4360DA7D-9546-4DFD-B819-661AE1926B4E}"),
                                          "SAMPLESELECT.SampleSelectPropPage.1",
                                          "SampleSelectPropPage",
                                          "SampleSelect Property Page",
                                          4};

// The fields are filled by position, and neighbouring strings or flags have the same type, so two
// swapped values would still compile. Hosts keep the class id and ProgID in saved documents and
// scripts; changing either cuts those off from the control.
constinit const ControlClassInfo kDeviceSelectInfo{
    &kVLDKTSetupCtrlLib,
    MakeGuid("{41C75C64-8333-4A7F-A205-FD7DC3DA8116}"),
    "VLDKTSETUPCTRL.DeviceSelectCtrl.1",
    "CDeviceSelectCtrl",
    "VLD.DeviceSelect",
    1,
    {MakeGuid("{9C797502-D12A-4753-8163-73C190312DB1}"), "_DDeviceSelect", "Dispatch interface for VLD.DeviceSelect",
     1, 0, kDeviceSelectMembers},
    {MakeGuid("{DEC13344-EE6D-4B65-AA4A-A062DCE35EF2}"), "_DDeviceSelectEvents",
     "Event interface for VLD.DeviceSelect", kDeviceSelectEvents},
    {},
    kSetupMiscStatus,
    true,
    &kDeviceSelectPageInfo,
    true,
    "About VLD.DeviceSelect",
    "VLD.DeviceSelect, Version 1.0"};

// The event list is empty, yet the event interface keeps its own id and name, so the record has
// the same shape as the other three.
constinit const ControlClassInfo kSampleSelectInfo{
    &kVLDKTSetupCtrlLib,
    MakeGuid("{7BC606D5-D16F-47BF-AF8D-E638A738E3E3}"),
    "SAMPLESELECT.SampleSelectCtrl.1",
    "SampleSelectActiveXCtrl",
    "VLD.SampleSelect",
    3,
    {MakeGuid("{F64AF6DB-55CE-436A-BCAA-3F6225E948ED}"), "_DSampleSelect", "Dispatch interface for VLD.SampleSelect",
     1, 0, kSampleSelectMembers},
    {MakeGuid("{6079784B-3279-40D1-9FDD-CD3B8859B2C5}"), "_DSampleSelectEvents",
     "Event interface for VLD.SampleSelect", {}},
    {},
    kSetupMiscStatus,
    false,
    &kSampleSelectPageInfo,
    true,
    "About VLD.SampleSelect",
    "VLD.SampleSelect, Version 1.0"};

constinit const PageClassInfo kRegControlPageInfo{&kVLDKTSetupCtrlLib,
                                                MakeGuid("{92DA8745-F43C-466B-967D-B595281D8720}"),
                                                "REGCONTROL.RegControlActiPropPage.1",
                                                "CRegControlActiveXPropPage",
                                                "RegControlActiveX Property Page",
                                                8};

// The dispatch interface has nullptr where DeviceSelect and SampleSelect give a help text, so code
// that reads that text has to accept null.
constinit const ControlClassInfo kRegControlInfo{
    &kVLDKTSetupCtrlLib,
    MakeGuid("{BD92AA46-16DC-45C8-B055-E8BB8DDD32B4}"),
    "REGCONTROL.RegControlActiveCtrl.1",
    "CRegControlActiveXCtrl",
    "VLD.RegControl",
    7,
    {MakeGuid("{E96C005C-DCF1-4006-BFBB-E460D71ABC02}"), "_DRegControl", nullptr, 1, 1, kRegControlMembers},
    {MakeGuid("{10EAF886-8C64-4315-898A-ED38206D70F8}"), "_DRegControlEvents", "Event interface for VLD.RegControl",
     kRegControlEvents},
    {},
    kSetupMiscStatus,
    false,
    &kRegControlPageInfo,
    true,
    "About VLD.RegControl",
    "VLD.RegControl, Version 1.0"};

constinit const PageClassInfo kKHOSelectPageInfo{&kVLDKTSetupCtrlLib,
                                                MakeGuid("{CA88619A-7B68-4132-AC69-5A29C9EF71AA}"),
                                                "KHOSELECT.KHOSelectPropPage.1",
                                                "CKHOSelectPropPage",
                                                "KHOSelect Property Page",
                                                10};

// CKHOSelectCtrl passes this record to its SetupControl base, and Module.cpp ties it to the
// factory that creates that class.
constinit const ControlClassInfo kKHOSelectInfo{
    &kVLDKTSetupCtrlLib,
    MakeGuid("{B77DC3DB-ABC8-404A-880A-9F4985E958DD}"),
    "KHOSELECT.KHOSelectCtrl.1",
    "CKHOSelectCtrl",
    "VLD.KHOSelect",
    9,
    {MakeGuid("{A9DDCEC0-8147-4BA2-974D-A456A15343BC}"), "_DKHOSelect", nullptr, 1, 0, kKHOSelectMembers},
    {MakeGuid("{1242FF4B-57E8-471A-8989-80CABEB41528}"), "_DKHOSelectEvents", "Event interface for VLD.KHOSelect",
     kKHOSelectEvents},
    {},
    kSetupMiscStatus,
    false,
    &kKHOSelectPageInfo,
    true,
    "About VLD.KHOSelect",
    "VLD.KHOSelect, Version 1.0"};

}  // namespace vld::setup

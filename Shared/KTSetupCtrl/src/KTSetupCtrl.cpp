/*
 * Implements this build's device selector and registers the library's four controls with the
 * shared ControlRegistry. The rules object owns the list, the selection and the index. A new type
 * or index, whether from the host or from the dialog, ends in one of two helpers that store it,
 * refresh the dialog and fire the event, which the control passes on as a Qt signal and as a host
 * event. The class table near the end serves both the registration on load and the exported
 * functions that look up or register classes.
 */
#include "KTSetupCtrl/KTSetupCtrl.h"

#include "BagValue.h"
#include "KTSetupCtrl/KHOSelect.h"
#include "KTSetupCtrl/RegControl.h"
#include "KTSetupCtrl/SampleSelect.h"
#include "VLDKTSetupCtrl/ControlRegistry.h"

namespace vld::setup::kt {

using vld::com::MakeGuid;

// ---- identities ---------------------------------------------------------------------------

constinit const TypeLibInfo kKTSetupCtrlLib{
    MakeGuid("{F78FBE15-A21D-49F8-87D1-9A3B6FC18318}"), "KTSetupCtrl", 4, 7, 1033, "KTSetupCtrl", nullptr};

namespace {

// DevName and ExDevName look like ordinary properties here; it is PutProperty that refuses to
// write them.
constexpr MemberInfo kDeviceSelectMembers[] = {
    {dispid::DevType, "DevType", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::DevIndex, "DevIndex", MemberKind::Property, VT_I4, 0,
     "Returns/sets the text displayed in an object's title bar or below an object's icon."},
    {dispid::DevName, "DevName", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::ExDevName, "ExDevName", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::ShowVE5, "ShowVE5", MemberKind::Property, VT_BOOL, 0, nullptr},
};
constexpr EventInfo kDeviceSelectEvents[] = {
    {setup::dispid::DevTypeChange, "DevTypeChange", "DevType", VT_I4, nullptr},
    {setup::dispid::DevIndexChange, "DevIndexChange", "DevIndex", VT_I4, nullptr},
};
constexpr IID kDeviceSelectAliases[] = {MakeGuid("{5B975F2C-26BE-47F4-8B24-9B117DC0948C}"),
                                        MakeGuid("{A6F711EC-2660-4F66-BBE9-FA9FCF0F0E6A}")};

}  // namespace

constinit const ControlClassInfo kDeviceSelectInfo{
    &kKTSetupCtrlLib,
    MakeGuid("{089BCDF5-3E5D-4720-9F26-E7F288D6E19E}"),
    "KTSetupCtrl.DeviceSelect",
    "DeviceSelect",
    "DeviceSelect",
    0,
    {MakeGuid("{CEF6B374-233E-441B-BC3C-0104DB218856}"), "_DeviceSelect", nullptr, 1, 2, kDeviceSelectMembers},
    {MakeGuid("{021BC32D-82AF-4C27-8D08-46826C382F29}"), "__DeviceSelect", nullptr, kDeviceSelectEvents},
    kDeviceSelectAliases,
    kSetupMiscStatus,
    false,
    nullptr,
    false,
    nullptr,
    nullptr};

// ---- DeviceSelect's rules -----------------------------------------------------------------

namespace {
constexpr LONG kVE5Code = 4;
constexpr const char* kVE5Text = "VE5  Prog Atten";
}  // namespace

DeviceSelectRules::DeviceSelectRules(ControlEvents& events) : m_events(events) {
    // The table is copied, so adding or removing the VE5 entry changes this instance alone.
    for (const DeviceEntry& d : DeviceTable()) m_list.push_back({d.text, d.code});
    // Set directly and not through Select, which would call RefreshDialog on a control whose m_dlg
    // is not initialised yet, as it is declared after the rules.
    m_selection = 0;  // a new instance is given type 10, the first entry
}

LONG DeviceSelectRules::DevType() const {
    return m_selection >= 0 ? m_list[static_cast<std::size_t>(m_selection)].code : -1;
}

std::string DeviceSelectRules::DevName() const {
    if (m_selection < 0) return {};
    // The model name is taken from the first four characters. A shorter name brings a space along,
    // which is dropped: "VE5  Prog Atten" gives "VE5 " and then "VE5".
    std::string name = m_list[static_cast<std::size_t>(m_selection)].text.substr(0, 4);
    if (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// With nothing selected the name is empty and only the index remains, as in "(1)".
std::string DeviceSelectRules::ExDevName() const { return DevName() + "(" + std::to_string(m_index) + ")"; }

std::vector<std::string> DeviceSelectRules::ListTexts() const {
    std::vector<std::string> texts;
    for (const Entry& e : m_list) texts.push_back(e.text);
    return texts;
}

// Stores the row before the refresh and the event, so that both see the new selection. Selecting
// the current row again does neither.
void DeviceSelectRules::Select(int row) {
    if (row == m_selection) return;
    m_selection = row;
    m_events.RefreshDialog();
    // The list's click handler raises the event, for changes made in code as well.
    if (row >= 0) m_events.Fire(setup::dispid::DevTypeChange, QVariant::fromValue<int>(DevType()));
}

// Works as Select does for the row: an unchanged index causes no refresh and no event. No range is
// applied here.
void DeviceSelectRules::ShowIndex(LONG index) {
    if (index == m_index) return;
    m_index = index;
    m_events.RefreshDialog();
    m_events.Fire(setup::dispid::DevIndexChange, QVariant::fromValue<int>(index));
}

bool DeviceSelectRules::SetDevType(LONG code) {
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (m_list[i].code == code) {
            // The property notice goes out even if this entry is already selected; DevTypeChange
            // is fired only when the row really moves. An unknown code causes neither.
            m_events.Changed(dispid::DevType);
            Select(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void DeviceSelectRules::SetDevIndex(LONG index) {
    m_events.Changed(dispid::DevIndex);
    ShowIndex(index);
}

// Takes a VE5 entry off the end first and then adds it if wanted, so repeated calls with true do
// not pile up entries. Working at the end keeps the row numbers of the others.
void DeviceSelectRules::SetShowVE5(VARIANT_BOOL show) {
    m_showVE5 = show;
    if (!m_list.empty() && m_list.back().code == kVE5Code) {
        // The selection must not point at a removed row, because DevType and DevName index the
        // list with it. It becomes -1, and no DevTypeChange is fired.
        if (m_selection == static_cast<int>(m_list.size()) - 1) m_selection = -1;
        m_list.pop_back();
    }
    if (IsTrue(show)) m_list.push_back({kVE5Text, kVE5Code});
    m_events.Changed(dispid::ShowVE5);
    m_events.RefreshDialog();
}

void DeviceSelectRules::OnListSelect(int row) {
    // A row outside the list, such as -1 for no row, is ignored, so m_selection stays a valid
    // index for DevType.
    if (row < 0 || row >= static_cast<int>(m_list.size())) return;
    Select(row);
}

void DeviceSelectRules::OnUpDown(bool up) {
    const LONG next = up ? m_index + 1 : m_index - 1;
    // At 999 a step up would give 1000 and at 1 a step down would give 0; both are dropped,
    // without wrapping round. The limits bind these steps only: SetDevIndex stores the number it
    // is given.
    if (next >= 1 && next <= 999) ShowIndex(next);
}

// ---- DeviceSelect -------------------------------------------------------------------------

DeviceSelect::DeviceSelect(QWidget* parent) : SetupControl(kDeviceSelectInfo, parent) {
    setObjectName("DeviceSelect");
    resize(219, 98);  // 3285 x 1470 twips
}

DeviceSelect::~DeviceSelect() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    // The dialog was built on m_rules, so it is destroyed while the rules still exist.
    DestroyInnerDialog();
}

// The typed setters and PutProperty both refuse through here. The typed ones drop the HRESULT and
// answer false, so their callers find the number in LastError().
HRESULT DeviceSelect::ReadOnly() {
    return RunTimeError(AmbientUserMode() ? kErrReadOnlyAtRunTime : kErrReadOnlyInDesign);
}

// The result of the rules is dropped: a code that is not in the list changes nothing, and
// PutProperty answers S_OK for it too.
void DeviceSelect::SetDevType(LONG code) { m_rules.SetDevType(code); }
void DeviceSelect::SetDevIndex(LONG index) { m_rules.SetDevIndex(index); }
void DeviceSelect::SetShowVE5(VARIANT_BOOL show) { m_rules.SetShowVE5(show); }

bool DeviceSelect::SetDevName(const std::string&) {
    ReadOnly();
    return false;
}

bool DeviceSelect::SetExDevName(const std::string&) {
    ReadOnly();
    return false;
}

HRESULT DeviceSelect::GetProperty(DISPID id, VARIANT* result) {
    switch (id) {
        case dispid::DevType: result->vt = VT_I4; result->lVal = m_rules.DevType(); return S_OK;
        case dispid::DevIndex: result->vt = VT_I4; result->lVal = m_rules.DevIndex(); return S_OK;
        case dispid::DevName:
        case dispid::ExDevName:
            result->vt = VT_BSTR;
            // The new string passes to the receiver of the VARIANT, who frees it with
            // VariantClear. A null string is reported as lack of memory.
            result->bstrVal = vld::com::BstrFromAnsi(id == dispid::DevName ? m_rules.DevName() : m_rules.ExDevName());
            return result->bstrVal ? S_OK : E_OUTOFMEMORY;
        case dispid::ShowVE5: result->vt = VT_BOOL; result->boolVal = m_rules.ShowVE5(); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// Reads the union field directly, so the value must arrive already converted to the type listed in
// kDeviceSelectMembers.
HRESULT DeviceSelect::PutProperty(DISPID id, const VARIANT& v) {
    switch (id) {
        case dispid::DevType: m_rules.SetDevType(v.lVal); return S_OK;
        case dispid::DevIndex: m_rules.SetDevIndex(v.lVal); return S_OK;
        case dispid::DevName:
        case dispid::ExDevName: return ReadOnly();
        case dispid::ShowVE5: m_rules.SetShowVE5(v.boolVal); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

QWidget* DeviceSelect::CreateInnerDialog() {
    m_dlg = new DeviceSelectDialog(m_rules, this, true);
    // RefreshDialog does nothing while m_dlg is null, so the new dialog takes its first contents
    // here.
    m_dlg->Refresh();
    return m_dlg;
}

void DeviceSelect::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

void DeviceSelect::Fire(DISPID event, const QVariant& value) {
    if (event == setup::dispid::DevTypeChange) emit DevTypeChange(value.toInt());
    if (event == setup::dispid::DevIndexChange) emit DevIndexChange(value.toInt());
    EmitEvent(event, value);
}

HRESULT DeviceSelect::Save(PropertyBag& bag) const {
    bool ok = true;
    // Type 10 and index 1 are the values Load starts from, so they can be left out.
    if (m_rules.DevType() != 10) ok &= BagValue(m_rules.DevType()).WriteTo(bag, "DevType");
    // The index is saved as text. Load reads it into a VT_I4, and the conversion turns "12" back
    // into 12.
    if (m_rules.DevIndex() != 1) ok &= BagValue(std::to_string(m_rules.DevIndex())).WriteTo(bag, "DevIndex");
    for (const auto& [name, value] : {std::pair{"DevName", m_rules.DevName()}, std::pair{"ExDevName", m_rules.ExDevName()}})
        if (value != "?") ok &= BagValue(value).WriteTo(bag, name);
    if (IsTrue(m_rules.ShowVE5())) ok &= BagValue::Bool(m_rules.ShowVE5()).WriteTo(bag, "ShowVE5");
    return ok ? S_OK : E_OUTOFMEMORY;
}

HRESULT DeviceSelect::Load(const PropertyBag& bag) {
    // The names follow from the type and the index and are read-only: they are not written
    // back. The VE5 entry comes first, so that a saved type 4 finds it.
    BagValue ve5 = BagValue::Bool(VARIANT_FALSE), type(LONG(10)), index(LONG(1));
    // Nothing is applied until all three values have converted, so a mismatch leaves the control
    // unchanged.
    if (!ve5.ReadFrom(bag, "ShowVE5") || !type.ReadFrom(bag, "DevType") || !index.ReadFrom(bag, "DevIndex"))
        return DISP_E_TYPEMISMATCH;
    // Whatever form of true was saved, the rules receive exactly VARIANT_TRUE.
    m_rules.SetShowVE5(IsTrue(ve5.Bool()) ? VARIANT_TRUE : VARIANT_FALSE);
    m_rules.SetDevType(type.Long());
    m_rules.SetDevIndex(index.Long());
    SetModified(false);
    return S_OK;
}

}  // namespace vld::setup::kt

// ---- the module ---------------------------------------------------------------------------

namespace vld::setup::kt {
namespace {

// Each factory pairs a control's identity with a function that makes it. The new control belongs
// to its Qt parent, or to the caller when parent is null.
const ControlFactory kDeviceSelectFactory{kDeviceSelectInfo,
                                          [](QWidget* parent) -> SetupControl* { return new DeviceSelect(parent); }};
const ControlFactory kSampleSelectFactory{kSampleSelectInfo,
                                          [](QWidget* parent) -> SetupControl* { return new SampleSelect(parent); }};
const ControlFactory kRegControlFactory{kRegControlInfo,
                                        [](QWidget* parent) -> SetupControl* { return new RegControl(parent); }};
const ControlFactory kKHOSelectFactory{kKHOSelectInfo,
                                       [](QWidget* parent) -> SetupControl* { return new KHOSelect(parent); }};
const SetupClassFactory* const kClasses[] = {&kDeviceSelectFactory, &kSampleSelectFactory, &kRegControlFactory,
                                             &kKHOSelectFactory};
// Registers the classes as a side effect of loading the library. Objects in one source file are
// initialised in the order written, so this must stay below the factories and kClasses.
const bool kEntered = ControlRegistry::Instance().RegisterModule(kKTSetupCtrlLib, kClasses) == S_OK;

}  // namespace
}  // namespace vld::setup::kt

using vld::setup::ControlRegistry;

// The same four exports as the newer build; a host reaches them through this library's handle.
HRESULT DllRegisterServer() {
    (void)vld::setup::kt::kEntered;
    // Hands over the same library and table as kEntered did on load, and passes the registry's own
    // result to the host.
    return ControlRegistry::Instance().RegisterModule(vld::setup::kt::kKTSetupCtrlLib, vld::setup::kt::kClasses);
}

HRESULT DllUnregisterServer() {
    return ControlRegistry::Instance().UnregisterModule(vld::setup::kt::kKTSetupCtrlLib, vld::setup::kt::kClasses);
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // The lookup is given this library's table, so the CLSID is sought among the four classes
    // above.
    return ControlRegistry::Instance().GetClassObject(vld::setup::kt::kClasses, rclsid, riid, ppv);
}

// The answer comes from the shared registry as a whole; unlike the other exports, this one passes
// no class table.
HRESULT DllCanUnloadNow() { return ControlRegistry::Instance().CanUnloadNow(); }

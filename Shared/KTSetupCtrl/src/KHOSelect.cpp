/*
 * Ties the shared KHOSelectLogic to this build's identity tables, its host and its dialog.
 * Property accesses go to the logic together with this build's DISPIDs; notices come back under
 * the newer build's and are translated before the host hears them. Saving leaves out values equal
 * to the defaults, and loading starts from the same defaults, so a name absent from the bag gives
 * its default again.
 */
#include "KTSetupCtrl/KHOSelect.h"

#include "BagValue.h"
#include "KTSetupCtrl/KTSetupCtrl.h"

namespace vld::setup::kt {

using vld::com::MakeGuid;

namespace {

constexpr MemberInfo kKHOSelectMembers[] = {
    {dispid::KHOFileName, "KHOFileName", MemberKind::Property, VT_BSTR, 0,
     "Returns/sets the text contained in the control."},
    {dispid::ShowStandardButton, "ShowStandardButton", MemberKind::Property, VT_BOOL, 0,
     "Returns/sets a value that determines whether an object can respond to user-generated events."},
    {dispid::StandBasePath, "StandBasePath", MemberKind::Property, VT_BSTR, 0, nullptr},
    {dispid::BasePath, "BasePath", MemberKind::Property, VT_BSTR, 0, nullptr},
};
constexpr EventInfo kKHOSelectEvents[] = {
    {setup::dispid::KHOChanged, "KHOChanged", "NewName", VT_BSTR, nullptr},
};
constexpr IID kKHOSelectAliases[] = {MakeGuid("{26BFE963-0081-43DF-A384-C9EF42DB262D}"),
                                     MakeGuid("{0B7DB1F1-B20F-4902-84AB-1DAD35B5D395}"),
                                     MakeGuid("{45368A03-56D2-4245-B976-827EA95BE44C}")};

// Lets the one GetProperty and PutProperty of the shared logic answer to this build's numbers. It
// is filled by position, so the order must follow the fields of Dispids.
constexpr KHOSelectLogic::Dispids kDispids{dispid::KHOFileName, dispid::ShowStandardButton, dispid::StandBasePath,
                                           dispid::BasePath};

}  // namespace

// constinit has the table ready before any run-time initialiser, so the registration in
// KTSetupCtrl.cpp can use it whichever source file is initialised first.
constinit const ControlClassInfo kKHOSelectInfo{
    &kKTSetupCtrlLib,
    MakeGuid("{2C31F2E3-95A6-4FBE-89CE-16B103F3E1EE}"),
    "KTSetupCtrl.KHOSelect",
    "KHOSelect",
    "KHOSelect",
    0,
    {MakeGuid("{9F54589D-B258-45E7-8B1B-3BEA8DE210FE}"), "_KHOSelect", nullptr, 1, 3, kKHOSelectMembers},
    {MakeGuid("{8AA144D1-FB33-406C-A989-5D2B2027B6A7}"), "__KHOSelect", nullptr, kKHOSelectEvents},
    kKHOSelectAliases,
    kSetupMiscStatus,
    false,
    nullptr,
    false,
    nullptr,
    nullptr};

KHOSelect::KHOSelect(QWidget* parent) : SetupControl(kKHOSelectInfo, parent), m_chooser(QtFileChooser) {
    setObjectName("KHOSelect");
    // At 96 dpi a pixel is 15 twips: 5220 / 15 = 348 and 6000 / 15 = 400.
    resize(348, 400);  // 5220 x 6000 twips
}

KHOSelect::~KHOSelect() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    // The dialog was built on m_logic, so it has to go here, while the members still exist; they
    // are destroyed after this body.
    DestroyInnerDialog();
}

void KHOSelect::SetFileChooser(FileChooser chooser) {
    m_chooser = chooser ? std::move(chooser) : FileChooser(QtFileChooser);
}

// A host knows the properties by the numbers in kKHOSelectMembers, so an untranslated notice would
// not name the right one. Other ids pass unchanged.
void KHOSelect::Changed(DISPID id) {
    // The shared rules speak the newer build's DISPIDs.
    switch (id) {
        case setup::dispid::KHOFileName: NotifyChanged(dispid::KHOFileName); break;
        case setup::dispid::ShowStandardButton: NotifyChanged(dispid::ShowStandardButton); break;
        case setup::dispid::StandBasePath: NotifyChanged(dispid::StandBasePath); break;
        case setup::dispid::BasePath: NotifyChanged(dispid::BasePath); break;
        default: NotifyChanged(id); break;
    }
}

void KHOSelect::Fire(DISPID event, const QVariant& value) {
    if (event == setup::dispid::KHOChanged) emit KHOChanged(value.toString());
    EmitEvent(event, value);
}

HRESULT KHOSelect::GetProperty(DISPID id, VARIANT* result) { return m_logic.GetProperty(kDispids, id, result); }

HRESULT KHOSelect::PutProperty(DISPID id, const VARIANT& v) { return m_logic.PutProperty(kDispids, id, v); }

QWidget* KHOSelect::CreateInnerDialog() {
    m_dlg = new KHOSelectDialog(m_logic, m_chooser, this, true);
    // Refreshes asked for before now were dropped because m_dlg was null, so the new dialog is
    // filled once here.
    m_dlg->Refresh();
    return m_dlg;
}

void KHOSelect::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

HRESULT KHOSelect::Save(PropertyBag& bag) const {
    // The &= does not short-circuit: a failed write still lets the later ones run, and a single
    // failure makes the result E_OUTOFMEMORY.
    bool ok = true;
    if (m_logic.KHOFileName() != "*.kho") ok &= BagValue::FileName(m_logic.KHOFileName()).WriteTo(bag, "KHOFileName");
    if (IsTrue(m_logic.ShowStandardButton())) ok &= BagValue::Bool(VARIANT_TRUE).WriteTo(bag, "ShowStandardButton");
    if (!m_logic.StandBasePath().empty()) ok &= BagValue::FileName(m_logic.StandBasePath()).WriteTo(bag, "StandBasePath");
    return ok ? S_OK : E_OUTOFMEMORY;
}

HRESULT KHOSelect::Load(const PropertyBag& bag) {
    BagValue name = BagValue::FileName("*.kho"), show = BagValue::Bool(VARIANT_FALSE), stand = BagValue::FileName({});
    // All three values are converted before the first setter runs, so a value of the wrong type
    // leaves the control as it was.
    if (!name.ReadFrom(bag, "KHOFileName") || !show.ReadFrom(bag, "ShowStandardButton") ||
        !stand.ReadFrom(bag, "StandBasePath"))
        return DISP_E_TYPEMISMATCH;
    m_logic.SetStandBasePath(stand.FileNameText());
    m_logic.SetShowStandardButton(show.Bool());
    m_logic.SetKHOFileName(name.FileNameText());
    // Stays last, so that no change reported by the setters above leaves a freshly loaded control
    // marked as modified.
    SetModified(false);
    return S_OK;
}

}  // namespace vld::setup::kt

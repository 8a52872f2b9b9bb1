/*
 * Hosts a setup dialog inside a Qt widget and answers calls on it by DISPID. Invoke finds the
 * member in the class info, checks the flags and argument count, converts the arguments and hands
 * them to CallMethod, PutProperty or GetProperty. The inner dialog is built when the widget is
 * first shown, not in the constructor. Saved state goes through a PropertyBag, which owns a deep
 * copy of each VARIANT written to it.
 */
#include "VLDKTSetupCtrl/SetupControl.h"

#include <array>

#include <QVBoxLayout>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/Widgets.h"
#include "vld/codepage.h"

namespace vld::setup {

// ---- PropertyBag --------------------------------------------------------------------------

PropertyBag::~PropertyBag() { Clear(); }

bool PropertyBag::Write(std::string_view name, const VARIANT& value) {
    VARIANT copy;
    VariantInit(&copy);
    // The copy comes before the stored value is touched, so a failed copy leaves the bag as it
    // was, and value may even refer to the entry being replaced.
    if (FAILED(VariantCopy(&copy, &value))) return false;
    auto it = m_values.find(name);
    if (it == m_values.end()) {
        m_values.emplace(std::string(name), copy);
    } else {
        VariantClear(&it->second);
        it->second = copy;
    }
    return true;
}

// The result points into the bag and stays the bag's: callers must not clear it, and a later Write
// to the same name or a Clear changes or ends it. An unknown name gives null.
const VARIANT* PropertyBag::Read(std::string_view name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
}

void PropertyBag::Clear() {
    // VARIANT has no destructor, so emptying the map alone would leak the strings its values own.
    for (auto& [name, value] : m_values) VariantClear(&value);
    m_values.clear();
}

// ---- SetupControl -------------------------------------------------------------------------

SetupControl::SetupControl(const ControlClassInfo& info, QWidget* parent) : QWidget(parent), m_info(info) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    ControlRegistry::Instance().ObjectCreated();
}

SetupControl::~SetupControl() { ControlRegistry::Instance().ObjectDestroyed(); }

// A member called with flags that don't fit its kind is reported as not found. When both property
// flags are set, the put wins. Failures leave result untouched.
HRESULT SetupControl::Invoke(DISPID dispid, WORD flags, std::span<const VARIANT> args, VARIANT* result) {
    const MemberInfo* member = m_info.FindMember(dispid);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    ClearLastError();

    if (member->kind == MemberKind::Method) {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (args.size() != static_cast<std::size_t>(member->argCount)) return DISP_E_BADPARAMCOUNT;
        if (dispid == DISPID_ABOUTBOX) {
            AboutBox();
            return S_OK;
        }
        std::array<LONG, 4> longs{};
        // Arguments travel in a fixed array of four, so a member declared with more is refused
        // here before the loop could write past the end.
        if (args.size() > longs.size()) return DISP_E_BADPARAMCOUNT;
        for (std::size_t i = 0; i < args.size(); ++i) {
            VARIANT v;
            VariantInit(&v);
            if (FAILED(VariantChangeType(&v, &args[i], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
            longs[i] = v.lVal;
        }
        LONG answer = 0;
        const HRESULT hr = CallMethod(dispid, std::span<const LONG>(longs.data(), args.size()), &answer);
        if (FAILED(hr)) return hr;
        if (result && member->type != VT_EMPTY) {
            // The caller's VARIANT must be initialised, since its old content is released first.
            // The answer goes out as VT_I4 whatever non-empty type the member declares.
            VariantClear(result);
            result->vt = VT_I4;
            result->lVal = answer;
        }
        return hr;
    }

    if (flags & DISPATCH_PROPERTYPUT) {
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT v;
        VariantInit(&v);
        // PutProperty receives the value already in the member's declared type. The converted copy
        // may own a string, so it is cleared after the call whether that succeeded or not.
        if (FAILED(VariantChangeType(&v, &args[0], 0, member->type))) return DISP_E_TYPEMISMATCH;
        const HRESULT hr = PutProperty(dispid, v);
        VariantClear(&v);
        return hr;
    }
    if (flags & DISPATCH_PROPERTYGET) {
        if (!args.empty()) return DISP_E_BADPARAMCOUNT;
        if (!result) return E_POINTER;
        VARIANT v;
        VariantInit(&v);
        const HRESULT hr = GetProperty(dispid, &v);
        if (FAILED(hr)) return hr;
        VariantClear(result);
        *result = v;
        return hr;
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT SetupControl::CallMethod(DISPID, std::span<const LONG>, LONG*) { return DISP_E_MEMBERNOTFOUND; }

void SetupControl::NotifyChanged(DISPID dispid) {
    emit PropertyChanged(dispid);
    SetModified(true);
}

bool SetupControl::CreateControlWindow() {
    if (m_windowCreated) return true;
    // Set before the dialog is built, so a nested call made meanwhile returns at once instead of
    // building a second one. A failed build resets it, and the next show tries again.
    m_windowCreated = true;
    if (!AmbientUserMode() && !MakesDialogInDesignMode()) return true;
    QWidget* dialog = CreateInnerDialog();
    if (!dialog) {
        m_windowCreated = false;
        return false;
    }
    m_dialog = dialog;
    m_layout->addWidget(dialog);
    // Runs with the dialog in the layout but not yet shown, so anything filled in here is there
    // when it appears.
    InnerDialogCreated();
    dialog->show();
    return true;
}

void SetupControl::DestroyInnerDialog() {
    delete m_dialog;
    m_dialog = nullptr;
}

void SetupControl::showEvent(QShowEvent* event) {
    CreateControlWindow();
    QWidget::showEvent(event);
}

bool SetupControl::DoVerb(std::string_view verb) {
    // True means the verb is known, not that a frame opened: ShowPropertyFrame does nothing for a
    // class without a page.
    if (verb == "properties") {
        ShowPropertyFrame();
        return true;
    }
    return false;
}

HRESULT SetupControl::Save(PropertyBag& bag) const {
    VARIANT version;
    VariantInit(&version);
    version.vt = VT_I4;
    version.lVal = 0x10000;  // major 1, minor 0
    return bag.Write("_Version", version) ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetupControl::Load(const PropertyBag&) { return S_OK; }

void SetupControl::AboutBox() {
    if (!m_info.hasAboutBox) return;
    SetupAboutBox box(m_info, this);
    box.exec();
}

void SetupControl::ShowPropertyFrame() {
    if (!m_info.page) return;
    PropertyFrame frame(m_info, this);
    frame.exec();
}

// Goes by way of UTF-8, which fromStdString expects: the byte 0xE9 becomes C3 A9 and then the
// single character U+00E9.
QString ToQString(std::string_view cp1252) { return QString::fromStdString(vld::text::Cp1252ToUtf8(cp1252)); }

std::string FromQString(const QString& text) { return vld::text::Utf8ToCp1252(text.toStdString()); }

}  // namespace vld::setup

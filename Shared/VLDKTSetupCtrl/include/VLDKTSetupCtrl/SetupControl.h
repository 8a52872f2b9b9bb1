#pragma once
// The frame every setup control shares: a Qt widget that a host embeds, drives by DISPID
// through Invoke (or through each control's typed members) and hears through Qt signals.
//
// A host creates a control by identifier (ControlRegistry.h), optionally gives it a
// ControlSite, sets properties and shows it. The inner dialog is made at the first show (or
// at CreateControlWindow()); in design mode (the site's ambient user mode false) only
// controls that say so make one. Property writes emit PropertyChanged(dispid) and mark the
// control modified, as the container's property-change sink expects; events are emitted both
// as a signal named after the event and as EventRaised(dispid, value).
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <QVariant>
#include <QWidget>

#include "VLDKTSetupCtrl/Identities.h"
#include "vld/export.h"
#include "vld/variant.h"

class QVBoxLayout;

namespace vld::setup {

// What the container tells its controls. Without a site a control is in user mode.
class VLD_EXPORT ControlSite {
public:
    virtual ~ControlSite() = default;
    virtual bool AmbientUserMode() const = 0;
};

// Named values a container saves a control's properties into.
class VLD_EXPORT PropertyBag {
public:
    PropertyBag() = default;
    PropertyBag(const PropertyBag&) = delete;
    PropertyBag& operator=(const PropertyBag&) = delete;
    ~PropertyBag();

    // Copies the value; false when it cannot be copied.
    bool Write(std::string_view name, const VARIANT& value);
    // The stored value, or null when the bag holds no such name.
    const VARIANT* Read(std::string_view name) const;
    std::size_t size() const { return m_values.size(); }
    void Clear();

private:
    std::map<std::string, VARIANT, std::less<>> m_values;
};

class VLD_EXPORT SetupControl : public QWidget {
    Q_OBJECT
public:
    ~SetupControl() override;
    SetupControl(const SetupControl&) = delete;
    SetupControl& operator=(const SetupControl&) = delete;

    const ControlClassInfo& ClassInfo() const { return m_info; }

    // Late-bound access by DISPID. args are in the member's order (not reversed); for a
    // property put, args holds the one new value. Answers DISP_E_MEMBERNOTFOUND for a DISPID
    // the control does not have (or a call its kind does not allow), DISP_E_BADPARAMCOUNT
    // for a wrong argument count and DISP_E_TYPEMISMATCH when a value does not convert to
    // the member's type. A get writes *result (the caller clears it).
    HRESULT Invoke(DISPID dispid, WORD flags, std::span<const VARIANT> args, VARIANT* result);

    // The run-time error number of the last refused call (DISP_E_EXCEPTION); 0 when none.
    LONG LastError() const { return m_lastError; }

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified = true) { m_modified = modified; }

    // The site is not owned and must outlive the control (or be set back to null).
    void SetControlSite(ControlSite* site) { m_site = site; }
    bool AmbientUserMode() const { return !m_site || m_site->AmbientUserMode(); }

    // Makes the control's window (and its inner dialog where the mode allows) once; false
    // when the inner dialog cannot be made. Showing the control calls it.
    bool CreateControlWindow();
    bool HasControlWindow() const { return m_windowCreated; }
    QWidget* InnerDialog() const { return m_dialog; }

    // "properties" opens the property frame; other verbs are the control's own. False for a
    // verb the control does not know.
    virtual bool DoVerb(std::string_view verb);

    // The control's persistence. The newer build saves only its version and loads nothing.
    virtual HRESULT Save(PropertyBag& bag) const;
    virtual HRESULT Load(const PropertyBag& bag);

    // Modal; nothing when the control has no about box / no page.
    void AboutBox();
    void ShowPropertyFrame();

signals:
    void PropertyChanged(DISPID dispid);
    void EventRaised(DISPID dispid, const QVariant& value);

protected:
    SetupControl(const ControlClassInfo& info, QWidget* parent);

    // value is already of the member's type. Both answer S_OK or a failure to pass on.
    virtual HRESULT GetProperty(DISPID dispid, VARIANT* result) = 0;
    virtual HRESULT PutProperty(DISPID dispid, const VARIANT& value) = 0;
    // args are already longs.
    virtual HRESULT CallMethod(DISPID dispid, std::span<const LONG> args, LONG* result);

    virtual bool MakesDialogInDesignMode() const { return false; }
    // The inner dialog, parented by the caller; null fails the window's creation.
    virtual QWidget* CreateInnerDialog() = 0;
    // After the inner dialog exists (it is shown afterwards).
    virtual void InnerDialogCreated() {}
    // For the derived destructors: the inner dialog refers to their members, so it goes first.
    void DestroyInnerDialog();

    // Refuses a call with a run-time error number: LastError() tells it, Invoke answers
    // DISP_E_EXCEPTION.
    HRESULT RunTimeError(LONG number) {
        m_lastError = number;
        return DISP_E_EXCEPTION;
    }
    void ClearLastError() { m_lastError = 0; }

    // A property write's notice: PropertyChanged and the modified mark.
    void NotifyChanged(DISPID dispid);
    void EmitEvent(DISPID dispid, const QVariant& value) { emit EventRaised(dispid, value); }

    void showEvent(QShowEvent* event) override;

private:
    const ControlClassInfo& m_info;
    ControlSite* m_site = nullptr;
    bool m_modified = false;
    LONG m_lastError = 0;
    bool m_windowCreated = false;
    QWidget* m_dialog = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// Answers true for any non-zero VARIANT_BOOL, as hosts other than the form designers pass 1.
constexpr bool IsTrue(VARIANT_BOOL b) { return b != 0; }

// Texts of the controls' BSTR properties are Windows-1252 inside and Unicode outside.
VLD_EXPORT QString ToQString(std::string_view cp1252);
VLD_EXPORT std::string FromQString(const QString& text);

}  // namespace vld::setup

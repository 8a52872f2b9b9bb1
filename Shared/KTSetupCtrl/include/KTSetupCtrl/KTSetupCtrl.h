#pragma once
// KTSetupCtrl, the older build of the setup controls: a second set of classes over the same
// widgets, with identities and rules of its own. A host creates them by their own identifiers
// through the same ControlRegistry ("KTSetupCtrl.DeviceSelect" or the CLSID). Refused calls
// answer DISP_E_EXCEPTION with the run time's error number in LastError(); there is no about
// box and no property page, and properties persist in a PropertyBag.
#include <string>
#include <vector>

#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/Identities.h"
#include "VLDKTSetupCtrl/SetupControl.h"

namespace vld::setup::kt {

VLD_EXPORT extern const TypeLibInfo kKTSetupCtrlLib;
VLD_EXPORT extern const ControlClassInfo kDeviceSelectInfo;

// The run time's error numbers.
inline constexpr LONG kErrSubscriptOutOfRange = 9;
inline constexpr LONG kErrReadOnlyAtRunTime = 382;
inline constexpr LONG kErrReadOnlyInDesign = 387;

namespace dispid {
inline constexpr DISPID DevType = 0x68030005;
inline constexpr DISPID DevIndex = 0x68030004;
inline constexpr DISPID DevName = 0x68030007;
inline constexpr DISPID ExDevName = 0x68030006;
inline constexpr DISPID ShowVE5 = 0x68030008;
}  // namespace dispid

// DeviceSelect's form: the list (with item data) and the index label. The form exists with
// the control, so its rules hold in both modes and before any window.
class VLD_EXPORT DeviceSelectRules : public DeviceSelectForm {
public:
    explicit DeviceSelectRules(ControlEvents& events);

    // The selected entry's type code; -1 when nothing is selected.
    LONG DevType() const;
    LONG DevIndex() const { return m_index; }
    // The selection's model name ("KQ5", "KE16") and that name with the index ("KQ5(1)").
    std::string DevName() const;
    std::string ExDevName() const;
    VARIANT_BOOL ShowVE5() const { return m_showVE5; }

    // Selects the entry of the code; false (nothing changes) when the list has none.
    bool SetDevType(LONG code);
    void SetDevIndex(LONG index);
    void SetShowVE5(VARIANT_BOOL show);

    std::vector<std::string> ListTexts() const override;
    int ListSelection() const override { return m_selection; }
    LONG DialogIndex() const override { return m_index; }
    void OnListSelect(int row) override;
    void OnUpDown(bool up) override;
    bool OnIndexTyped(std::string_view) override { return false; }

private:
    struct Entry {
        std::string text;
        LONG code;
    };
    void Select(int row);
    void ShowIndex(LONG index);

    ControlEvents& m_events;
    std::vector<Entry> m_list;
    int m_selection = -1;
    LONG m_index = 1;
    VARIANT_BOOL m_showVE5 = VARIANT_FALSE;
};

class VLD_EXPORT DeviceSelect : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit DeviceSelect(QWidget* parent = nullptr);
    ~DeviceSelect() override;

    LONG GetDevType() const { return m_rules.DevType(); }
    void SetDevType(LONG code);
    LONG GetDevIndex() const { return m_rules.DevIndex(); }
    void SetDevIndex(LONG index);
    std::string GetDevName() const { return m_rules.DevName(); }
    std::string GetExDevName() const { return m_rules.ExDevName(); }
    // Read-only: refused with 382 (387 in design mode); always false.
    bool SetDevName(const std::string& name);
    bool SetExDevName(const std::string& name);
    VARIANT_BOOL GetShowVE5() const { return m_rules.ShowVE5(); }
    void SetShowVE5(VARIANT_BOOL show);

    const DeviceSelectRules& Rules() const { return m_rules; }
    HRESULT Save(PropertyBag& bag) const override;
    HRESULT Load(const PropertyBag& bag) override;

signals:
    void DevTypeChange(int devType);
    void DevIndexChange(int devIndex);

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    bool MakesDialogInDesignMode() const override { return true; }
    QWidget* CreateInnerDialog() override;

private:
    void Changed(DISPID id) override { NotifyChanged(id); }
    void Fire(DISPID event, const QVariant& value) override;
    void RefreshDialog() override;
    HRESULT ReadOnly();

    DeviceSelectRules m_rules{*this};
    DeviceSelectDialog* m_dlg = nullptr;
};

}  // namespace vld::setup::kt

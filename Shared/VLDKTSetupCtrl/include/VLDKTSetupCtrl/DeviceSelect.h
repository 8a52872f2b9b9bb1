#pragma once
// DeviceSelect: the device type and number a circuit runs on.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VLDKTSetupCtrl/ControlEvents.h"
#include "VLDKTSetupCtrl/SetupControl.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace vld::setup {

class UpDown;

// The device list in list order: list text, short name (the text before its first blank)
// and device type code. Codes 4, 7, 8, 9, 14 and above 20 have no entry.
struct DeviceEntry {
    const char* text;
    const char* shortName;
    LONG code;
};
VLD_EXPORT std::span<const DeviceEntry> DeviceTable();
VLD_EXPORT const DeviceEntry* FindDeviceByCode(LONG code);
VLD_EXPORT const DeviceEntry* FindDeviceByText(std::string_view text);
// The list's select-string rule: the first entry whose text begins with prefix, without
// regard to case; -1 when none does.
VLD_EXPORT int SelectDeviceString(std::string_view prefix);

// What the device dialog shows and hears; both builds' rules answer it.
class DeviceSelectForm {
public:
    // The list's texts in order.
    virtual std::vector<std::string> ListTexts() const = 0;
    virtual int ListSelection() const = 0;
    virtual LONG DialogIndex() const = 0;
    virtual void OnListSelect(int row) = 0;
    virtual void OnUpDown(bool up) = 0;
    virtual bool OnIndexTyped(std::string_view text) = 0;

protected:
    ~DeviceSelectForm() = default;
};

// The control's rules without a window. The dialog's data (list selection and index) exist
// once CreateDialog() has run.
class VLD_EXPORT DeviceSelectLogic : public DeviceSelectForm {
public:
    explicit DeviceSelectLogic(ControlEvents& events) : m_events(events) {}

    LONG DevType() const { return m_devType; }
    LONG DevIndex() const { return m_devIndex; }
    const std::string& DevName() const { return m_devName; }
    const std::string& ExDevName() const { return m_exDevName; }
    VARIANT_BOOL ShowVE5() const { return m_showVE5; }

    void SetDevType(LONG code);
    void SetDevIndex(LONG index);
    void SetDevName(std::string name);
    void SetExDevName(std::string name);
    void SetShowVE5(VARIANT_BOOL show);

    // The dialog's start and the control's take-over: the stored type's entry is selected
    // when it has one, else the first entry's selection is taken over. Silent.
    void CreateDialog();
    bool HasDialog() const { return m_dialog.has_value(); }
    std::vector<std::string> ListTexts() const override;
    int ListSelection() const override { return m_dialog ? m_dialog->selection : -1; }
    LONG DialogIndex() const override { return m_dialog ? m_dialog->index : 0; }

    // The user's actions in the dialog.
    void OnListSelect(int row) override;
    void OnUpDown(bool up) override;
    // False when the text is not an index of 1 to 999 (the index is then unchanged).
    bool OnIndexTyped(std::string_view text) override;

private:
    struct Dialog {
        int selection;
        LONG index;
    };
    void SilentApply();
    void SelectDevName();

    ControlEvents& m_events;
    LONG m_devType = 10;
    LONG m_devIndex = 1;
    std::string m_devName = "?";
    std::string m_exDevName = "?";
    VARIANT_BOOL m_showVE5 = VARIANT_TRUE;
    std::optional<Dialog> m_dialog;
};

class DeviceSelectDialog;

class VLD_EXPORT CDeviceSelectCtrl : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit CDeviceSelectCtrl(QWidget* parent = nullptr);
    ~CDeviceSelectCtrl() override;

    LONG GetDevType() const { return m_logic.DevType(); }
    void SetDevType(LONG code) { m_logic.SetDevType(code); }
    LONG GetDevIndex() const { return m_logic.DevIndex(); }
    void SetDevIndex(LONG index) { m_logic.SetDevIndex(index); }
    std::string GetDevName() const { return m_logic.DevName(); }
    void SetDevName(std::string name) { m_logic.SetDevName(std::move(name)); }
    std::string GetExDevName() const { return m_logic.ExDevName(); }
    void SetExDevName(std::string name) { m_logic.SetExDevName(std::move(name)); }
    VARIANT_BOOL GetShowVE5() const { return m_logic.ShowVE5(); }
    void SetShowVE5(VARIANT_BOOL show) { m_logic.SetShowVE5(show); }

    const DeviceSelectLogic& Logic() const { return m_logic; }
    DeviceSelectLogic& Logic() { return m_logic; }
    bool DoVerb(std::string_view verb) override;

signals:
    void DevTypeChange(int devType);
    void DevIndexChange(int devIndex);

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    QWidget* CreateInnerDialog() override;
    void InnerDialogCreated() override;

private:
    void Changed(DISPID dispid) override { NotifyChanged(dispid); }
    void Fire(DISPID event, const QVariant& value) override;
    void RefreshDialog() override;

    DeviceSelectLogic m_logic{*this};
    DeviceSelectDialog* m_dlg = nullptr;
};

// The inner dialog: the device list, the index edit and its up-down control.
class VLD_EXPORT DeviceSelectDialog : public QWidget {
    Q_OBJECT
public:
    // indexAsLabel: the index shows in a bordered label instead of an edit (the older form).
    DeviceSelectDialog(DeviceSelectForm& form, QWidget* parent, bool indexAsLabel = false);
    void Refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DeviceSelectForm& m_logic;
    QGroupBox* m_group;
    QGridLayout* m_grid;
    QComboBox* m_list;
    QLineEdit* m_index;
    QLabel* m_indexLabel = nullptr;
    UpDown* m_upDown;
};

}  // namespace vld::setup

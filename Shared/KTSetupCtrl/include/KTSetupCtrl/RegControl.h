#pragma once
// The older build's RegControl and its register value form SRDlg.
#include <array>
#include <string>
#include <vector>

#include <QDialog>

#include "VLDKTSetupCtrl/RegControl.h"
#include "VLDKTSetupCtrl/SetupControl.h"

class QCheckBox;
class QLineEdit;

namespace vld::setup::kt {

VLD_EXPORT extern const ControlClassInfo kRegControlInfo;

namespace dispid {
inline constexpr DISPID RegDevType = 0x68030001;
inline constexpr DISPID RegEnabled = 0x68030000;
inline constexpr DISPID GetRegValue = 0x60030008;
inline constexpr DISPID GetRegAddr = 0x60030009;
inline constexpr DISPID SetRegValue = 0x60030010;
}  // namespace dispid

// This build's registers: only type 3 has the five counter registers.
VLD_EXPORT std::span<const RegisterDef> OlderRegistersOf(LONG devType);

// The register value form's rules.
class VLD_EXPORT SRDlgLogic {
public:
    explicit SRDlgLogic(std::string text);
    const std::string& Text() const { return m_text; }
    bool Bit(int bit) const { return (m_bits >> bit) & 1; }
    bool BoxesEnabled() const { return m_boxesEnabled; }
    // Green and blue of the box's background (red is 255): 255, or 128 out of range.
    int Shade() const { return m_shade; }
    void OnTextChanged(std::string_view text);
    void OnBoxClicked(int bit, bool checked);
    // OK: false while the value is out of range (the message is shown, the form stays).
    bool OnOk();
    const std::string& Result() const { return m_result; }
    void OnCancel() { m_result = "CANCEL"; }

private:
    std::string m_text;
    unsigned m_bits = 0;
    bool m_boxesEnabled = true;
    int m_shade = 255;
    std::string m_result;
};

class VLD_EXPORT SRDlg : public QDialog {
    Q_OBJECT
public:
    SRDlg(const std::string& name, const std::string& value, QWidget* parent);
    const SRDlgLogic& Logic() const { return m_logic; }

private:
    void Show();

    SRDlgLogic m_logic;
    QLineEdit* m_edit;
    std::array<QCheckBox*, 16> m_boxes{};  // m_boxes[k] is bit 15 - k
};

class VLD_EXPORT RegControlRules : public RegControlForm {
public:
    explicit RegControlRules(ControlEvents& events) : m_events(events) {}
    LONG DevType() const { return m_devType; }
    void SetDevType(LONG type, bool refill = true);
    // The list and both buttons.
    void SetEnabled(VARIANT_BOOL enabled);
    // Loading: the list alone; the buttons keep their state.
    void SetListEnabled(VARIANT_BOOL enabled);
    // Rows from 1; an index of 0 or below is refused (false).
    bool GetRegValue(LONG index, LONG& value) const;
    bool GetRegAddr(LONG index, LONG& address) const;
    bool SetRegValue(LONG index, LONG value);

    std::span<const RegisterRow> Rows() const override { return m_rows; }
    VARIANT_BOOL Enabled() const override { return m_enabled; }
    VARIANT_BOOL ButtonsEnabled() const override { return m_buttonsEnabled; }
    bool WriteRowValue(int row, std::string text) override;

private:
    ControlEvents& m_events;
    LONG m_devType = 0;
    VARIANT_BOOL m_enabled = VARIANT_TRUE;  // the list's state, which Enabled reads
    VARIANT_BOOL m_buttonsEnabled = VARIANT_TRUE;
    std::vector<RegisterRow> m_rows;
};

class VLD_EXPORT RegControl : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit RegControl(QWidget* parent = nullptr);
    ~RegControl() override;

    LONG GetDevType() const { return m_rules.DevType(); }
    void SetDevType(LONG type) { m_rules.SetDevType(type); }
    VARIANT_BOOL GetEnabled() const { return m_rules.Enabled(); }
    void SetEnabled(VARIANT_BOOL enabled) { m_rules.SetEnabled(enabled); }
    // Refused rows (0 or below) answer 0 and set LastError() to 9.
    LONG GetRegValue(LONG index);
    LONG GetRegAddr(LONG index);
    LONG SetRegValue(LONG index, LONG value);

    const RegControlRules& Rules() const { return m_rules; }
    HRESULT Save(PropertyBag& bag) const override;
    HRESULT Load(const PropertyBag& bag) override;

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    HRESULT CallMethod(DISPID dispid, std::span<const LONG> args, LONG* result) override;
    bool MakesDialogInDesignMode() const override { return true; }
    QWidget* CreateInnerDialog() override;

private:
    void Changed(DISPID id) override { NotifyChanged(id); }
    void Fire(DISPID event, const QVariant& value) override { EmitEvent(event, value); }
    void RefreshDialog() override;

    RegControlDialog* m_dlg = nullptr;
    RegControlRules m_rules{*this};
};

}  // namespace vld::setup::kt

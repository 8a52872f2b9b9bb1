#pragma once
// RegControl: a device type's configuration registers, each given a 16-bit value or left
// undefined, read back by the host as value and address.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "VLDKTSetupCtrl/ControlEvents.h"
#include "VLDKTSetupCtrl/SetupControl.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vld::setup {

// A register holds 16 bits.
constexpr LONG kMaxRegValue = 0xFFFF;
constexpr const char* kRegRange = "a register holds 0 to 65535.";

struct RegisterDef {
    const char* name;
    LONG address;
};
// The registers of a device type, in list order (none for most types).
VLD_EXPORT std::span<const RegisterDef> RegistersOf(LONG devType);

// One row of the register list as it is shown.
struct RegisterRow {
    std::string name;
    std::string address;
    std::string value;  // decimal text, or "Und"
};

// What the register list shows and changes; both builds' rules answer it.
class RegControlForm {
public:
    virtual std::span<const RegisterRow> Rows() const = 0;
    virtual VARIANT_BOOL Enabled() const = 0;
    // The buttons follow Enabled, except where loading reached the list alone.
    virtual VARIANT_BOOL ButtonsEnabled() const { return Enabled(); }
    // The row's value text becomes text; false when there is no such row (0-based).
    virtual bool WriteRowValue(int row, std::string text) = 0;

protected:
    ~RegControlForm() = default;
};

class VLD_EXPORT RegControlLogic : public RegControlForm {
public:
    explicit RegControlLogic(ControlEvents& events) : m_events(events) {}

    LONG DevType() const { return m_devType; }
    VARIANT_BOOL Enabled() const override { return m_enabled; }
    void SetDevType(LONG type);
    // Enables or disables the list and buttons; the rows and their values stay.
    void SetEnabled(VARIANT_BOOL enabled);

    // Rows count from 1. Without the window: 0, -1 and 0 (nothing changes); with an empty
    // list: 0, -1 and -1; a missing row (0 or below, or past the end) likewise.
    LONG GetRegValue(LONG index) const;
    LONG GetRegAddr(LONG index) const;
    LONG SetRegValue(LONG index, LONG value);

    // The window's list; filled from the type the control holds.
    void CreateDialog();
    bool HasDialog() const { return m_rows.has_value(); }
    std::span<const RegisterRow> Rows() const override;
    bool WriteRowValue(int row, std::string text) override;

private:
    void Refill();
    const RegisterRow* Row(LONG index) const;

    ControlEvents& m_events;
    LONG m_devType = 0;
    VARIANT_BOOL m_enabled = VARIANT_TRUE;
    std::optional<std::vector<RegisterRow>> m_rows;
};

// The register value editor's rules: a decimal text and sixteen bits that follow each other.
class VLD_EXPORT EditIOLogic {
public:
    EditIOLogic(LONG value, std::string text);
    LONG Value() const { return m_value; }
    const std::string& Text() const { return m_text; }
    bool Bit(int bit) const { return (m_bits >> bit) & 1; }
    // The text as typed; false, keeping the value before, for a number outside 0 to 65535.
    bool OnTextTyped(std::string_view text);
    // A box was clicked: the value becomes the sum of the checked bits.
    void OnBitClicked(int bit, bool checked);

private:
    LONG m_value;
    std::string m_text;
    unsigned m_bits = 0;
};

class VLD_EXPORT EditIODialog : public QDialog {
    Q_OBJECT
public:
    EditIODialog(LONG value, std::string text, QWidget* parent);
    const EditIOLogic& Logic() const { return m_logic; }

private:
    void Show();

    EditIOLogic m_logic;
    // The value before the digits being typed: what a refused number gives way to, never the
    // digits typed before its last one.
    EditIOLogic m_beforeTyping;
    QLineEdit* m_edit;
    std::array<QCheckBox*, 16> m_boxes{};  // m_boxes[k] is bit 15 - k
};

class RegControlDialog;

class VLD_EXPORT CRegControlActiveXCtrl : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit CRegControlActiveXCtrl(QWidget* parent = nullptr);
    ~CRegControlActiveXCtrl() override;

    LONG GetDevType() const { return m_logic.DevType(); }
    void SetDevType(LONG type) { m_logic.SetDevType(type); }
    VARIANT_BOOL GetEnabled() const { return m_logic.Enabled(); }
    void SetEnabled(VARIANT_BOOL enabled) { m_logic.SetEnabled(enabled); }
    LONG GetRegValue(LONG index) const { return m_logic.GetRegValue(index); }
    LONG GetRegAddr(LONG index) const { return m_logic.GetRegAddr(index); }
    LONG SetRegValue(LONG index, LONG value) { return m_logic.SetRegValue(index, value); }

    const RegControlLogic& Logic() const { return m_logic; }

signals:
    // Declared by the control's event interface; never raised.
    void DevTypeChanged(int devType);
    void DevIndexChanged(int devIndex);

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    HRESULT CallMethod(DISPID dispid, std::span<const LONG> args, LONG* result) override;
    QWidget* CreateInnerDialog() override;

private:
    void Changed(DISPID dispid) override { NotifyChanged(dispid); }
    void Fire(DISPID event, const QVariant& value) override { EmitEvent(event, value); }
    void RefreshDialog() override;

    RegControlLogic m_logic{*this};
    RegControlDialog* m_dlg = nullptr;
};

class VLD_EXPORT RegControlDialog : public QWidget {
    Q_OBJECT
public:
    // editOnDoubleClick: a double click on a row opens the editor as "Modify" does.
    RegControlDialog(RegControlForm& form, QWidget* parent, bool editOnDoubleClick = false);
    void Refresh();
    // The row "Modify" and "Clear" act on: the selected one, else the last visible one;
    // -1 for an empty list.
    int TargetRow();

protected:
    // What "Modify" and "Clear" do with their row: the value editor, and the value 0.
    virtual void EditRow(int row);
    virtual void ClearRow(int row);
    void Write(int row, std::string text);

private:
    void Modify();
    void Clear();

    RegControlForm& m_logic;
    QTableWidget* m_list;
    QPushButton* m_modify;
    QPushButton* m_clear;
};

}  // namespace vld::setup

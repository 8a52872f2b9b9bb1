#pragma once
// "Set Hardware Parameters" (BWDlg): a frame around the device, sample-rate and register setup
// controls, reached through thin wrappers that create each control by its CLSID and call it by
// DISPID. CHardwareDialog is what the documents' "&Device Setup" asks the main frame for.
#include <memory>
#include <string>

#include <QDialog>

#include "vld/circuit/ktshell.h"
#include "vld/shell/hwsetup.h"
#include "vld/variant.h"

class QFrame;
class QPushButton;

namespace vld::setup {
class SetupControl;
}

// The base of the wrappers: the hosted control and its dispatch calls.
class CSetupControlWrapper {
public:
    // Creates the control by CLSID in the parent; false when it cannot be made.
    bool Create(const char* clsid, QWidget* parent);
    vld::setup::SetupControl* Control() const { return m_control; }

protected:
    // A property read as the type; false when the control has none or it does not convert.
    bool Get(DISPID dispid, VARTYPE type, VARIANT& value) const;
    void Put(DISPID dispid, const VARIANT& value);
    int GetLong(DISPID dispid) const;
    void SetLong(DISPID dispid, int value);
    double GetDouble(DISPID dispid) const;
    void SetDouble(DISPID dispid, double value);
    std::string GetText(DISPID dispid) const;
    void SetText(DISPID dispid, const std::string& text);
    int Call(DISPID dispid, std::initializer_list<int> args) const;

private:
    vld::setup::SetupControl* m_control = nullptr;
};

class CDeviceSelect : public CSetupControlWrapper {
public:
    static constexpr const char* kClsid = "{41C75C64-8333-4A7F-A205-FD7DC3DA8116}";
    bool Create(QWidget* parent) { return CSetupControlWrapper::Create(kClsid, parent); }
    int GetDevType() const { return GetLong(1); }
    void SetDevType(int type) { SetLong(1, type); }
    int GetDevIndex() const { return GetLong(2); }
    void SetDevIndex(int index) { SetLong(2, index); }
};

class C_SampleSelect : public CSetupControlWrapper {
public:
    static constexpr const char* kClsid = "{7BC606D5-D16F-47BF-AF8D-E638A738E3E3}";
    bool Create(QWidget* parent) { return CSetupControlWrapper::Create(kClsid, parent); }
    void SetDevType(int type) { SetLong(1, type); }
    double GetArbSampleRate() const { return GetDouble(2); }
    void SetArbSampleRate(double rate) { SetDouble(2, rate); }
    int GetStdSampleRate() const { return GetLong(3); }
    void SetStdSampleRate(int code) { SetLong(3, code); }
    std::string GetNumTimeSlices() const { return GetText(4); }
    void SetNumTimeSlices(const std::string& text) { SetText(4, text); }
};

class C_RegControl : public CSetupControlWrapper {
public:
    static constexpr const char* kClsid = "{BD92AA46-16DC-45C8-B055-E8BB8DDD32B4}";
    bool Create(QWidget* parent) { return CSetupControlWrapper::Create(kClsid, parent); }
    void SetDevType(int type) { SetLong(1, type); }
    int GetRegValue(int index) const { return Call(3, {index}); }
    int GetRegAddr(int index) const { return Call(4, {index}); }
    int SetRegValue(int index, int value) { return Call(5, {index, value}); }
};

class BWDlg : public QDialog, private vld::shell::ISetupControls {
public:
    static constexpr int kDialogId = 142;
    explicit BWDlg(const vld::shell::HardwareSetup& setup, QWidget* parent = nullptr);
    ~BWDlg() override;

    // OnInitDialog's work; exec() runs it too, once.
    void Initialise();
    const vld::shell::BWDlgRules& Rules() const { return m_rules; }
    bool IsSetupChanged() const { return m_rules.IsSetupChanged(); }
    // False when a control could not be made: the dialog then does not run.
    bool Valid() const { return m_device.Control() && m_sample.Control() && m_reg.Control(); }
    CDeviceSelect& DeviceSelect() { return m_device; }
    C_SampleSelect& SampleSelect() { return m_sample; }
    C_RegControl& RegControl() { return m_reg; }
    bool RegisterAreaShown() const { return m_areaShown; }
    void accept() override;
    int exec() override;

private:
    int GetDevType() override { return m_device.GetDevType(); }
    void SetDevType(int type) override { m_device.SetDevType(type); }
    int GetDevIndex() override { return m_device.GetDevIndex(); }
    void SetDevIndex(int index) override { m_device.SetDevIndex(index); }
    void SetSampleDevType(int type) override { m_sample.SetDevType(type); }
    double GetArbSampleRate() override { return m_sample.GetArbSampleRate(); }
    void SetArbSampleRate(double rate) override { m_sample.SetArbSampleRate(rate); }
    int GetStdSampleRate() override { return m_sample.GetStdSampleRate(); }
    void SetStdSampleRate(int code) override { m_sample.SetStdSampleRate(code); }
    std::string GetNumTimeSlices() override { return m_sample.GetNumTimeSlices(); }
    void SetNumTimeSlices(const std::string& text) override { m_sample.SetNumTimeSlices(text); }
    void SetRegDevType(int type) override { m_reg.SetDevType(type); }
    int GetRegValue(int index) override { return m_reg.GetRegValue(index); }
    int GetRegAddr(int index) override { return m_reg.GetRegAddr(index); }
    void SetRegValue(int index, int value) override { m_reg.SetRegValue(index, value); }
    void ShowRegisterArea(bool shown) override;

    vld::shell::BWDlgRules m_rules;
    CDeviceSelect m_device;
    C_SampleSelect m_sample;
    C_RegControl m_reg;
    QFrame* m_area = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_initialised = false;
    bool m_areaShown = true;
};

// The main frame's hardware dialog: a BWDlg for each run over the document's set-up.
class CHardwareDialog final : public IKTHardwareDialog {
public:
    explicit CHardwareDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    bool DoModal(KTHardwareSettings& settings, bool& changed) override;

private:
    QWidget* m_parent;
};

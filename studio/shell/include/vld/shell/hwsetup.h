#pragma once
// The rules of "Set Hardware Parameters" without a window: what the dialog writes into its
// three setup controls when it opens, how it reads the configuration words back from the
// register control, and what OK hands the document.
#include <array>
#include <cstdint>
#include <string>

struct KTHardwareSettings;

namespace vld::shell {

// The dialog's three setup controls as the rules drive them (one-based register indexes), and
// the register area's place in the dialog.
class ISetupControls {
public:
    // DeviceSelect
    virtual int GetDevType() = 0;
    virtual void SetDevType(int type) = 0;
    virtual int GetDevIndex() = 0;
    virtual void SetDevIndex(int index) = 0;
    // SampleSelect
    virtual void SetSampleDevType(int type) = 0;
    virtual double GetArbSampleRate() = 0;
    virtual void SetArbSampleRate(double rate) = 0;
    virtual int GetStdSampleRate() = 0;
    virtual void SetStdSampleRate(int code) = 0;
    virtual std::string GetNumTimeSlices() = 0;
    virtual void SetNumTimeSlices(const std::string& text) = 0;
    // RegControl: the value with bit 31 when one is entered, else 0; the address, negative
    // when the control has no such row.
    virtual void SetRegDevType(int type) = 0;
    virtual int GetRegValue(int index) = 0;
    virtual int GetRegAddr(int index) = 0;
    virtual void SetRegValue(int index, int value) = 0;
    // The dialog ends at the register area's bottom when shown, at its top when hidden.
    virtual void ShowRegisterArea(bool shown) = 0;

protected:
    ~ISetupControls() = default;
};

// The device set-up the dialog edits: a configuration word holds the value in bits 0 to 15,
// the register address in bits 16 to 23 and in bit 31 the mark that it is to be sent.
struct HardwareSetup {
    static constexpr int kWords = 25;
    static constexpr std::uint32_t kSendMark = 0x80000000u;
    std::array<int, kWords> words{};
    // The component folder: carried along and compared, never shown.
    std::string folder;
    int rateCode = 0;
    double arbRate = 0.0;
    int devType = 0;
    int devIndex = 0;
    int timeSlices = 0;
};

// The device types that have configuration registers: 3, 5, 6 and every code above 9.
bool HasRegisterArea(int devType);

class BWDlgRules {
public:
    BWDlgRules(ISetupControls& controls, const HardwareSetup& values) : setup(values), m_controls(controls) {}

    // Fills the controls, lays the dialog out for the type and takes the copies OK compares.
    void OnInitDialog();
    void ApplyDeviceType();
    // Only words marked to be sent give their register a value: any other row stays without
    // one and comes back as its bare address.
    void PushRegisterValues();
    void ReadRegisterWords();
    void OnDevTypeChange();
    // Why OK cannot take what the controls hold (empty when it can): the dialog says so and
    // stays open.
    std::string Refusal();
    void OnOK();
    bool IsSetupChanged() const;
    bool Initialising() const { return m_initialising; }

    HardwareSetup setup;

private:
    ISetupControls& m_controls;
    HardwareSetup m_saved;
    bool m_initialising = false;
};

// The document's set-up in the dialog's terms and back.
HardwareSetup SetupFromSettings(const KTHardwareSettings& settings);
void SettingsFromSetup(const HardwareSetup& setup, KTHardwareSettings& settings);

}  // namespace vld::shell

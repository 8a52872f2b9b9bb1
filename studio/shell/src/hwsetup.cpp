#include "vld/shell/hwsetup.h"

#include <algorithm>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/numtext.h"

namespace vld::shell {

bool HasRegisterArea(int devType) { return devType == 3 || devType == 5 || devType == 6 || devType > 9; }

void BWDlgRules::OnInitDialog() {
    m_saved.rateCode = setup.rateCode;
    m_saved.arbRate = setup.arbRate;
    m_saved.devType = setup.devType;
    m_saved.devIndex = setup.devIndex;
    m_saved.timeSlices = setup.timeSlices;
    // Setting DevType raises DevTypeChange, which is no change of the user's.
    m_initialising = true;
    m_controls.SetDevType(setup.devType);
    m_controls.SetSampleDevType(setup.devType);
    m_controls.SetDevIndex(setup.devIndex);
    m_controls.SetArbSampleRate(setup.arbRate);
    m_controls.SetStdSampleRate(setup.rateCode);
    m_controls.SetNumTimeSlices(std::to_string(setup.timeSlices));
    m_initialising = false;
    ApplyDeviceType();
    ReadRegisterWords();
    // Taken after the read, so words the register control normalises (a register without a
    // value comes back as its bare address, a row it does not list as 0) count as unchanged.
    m_saved.words = setup.words;
    m_saved.folder = setup.folder;
}

void BWDlgRules::ApplyDeviceType() {
    const int type = m_controls.GetDevType();
    const bool shown = HasRegisterArea(type);
    m_controls.ShowRegisterArea(shown);
    if (shown) PushRegisterValues();
    m_controls.SetRegDevType(type);
    m_controls.SetSampleDevType(type);
    PushRegisterValues();
}

void BWDlgRules::PushRegisterValues() {
    for (int i = 1; i <= HardwareSetup::kWords; ++i) {
        const auto word = static_cast<std::uint32_t>(setup.words[static_cast<std::size_t>(i - 1)]);
        if (word & HardwareSetup::kSendMark) m_controls.SetRegValue(i, static_cast<int>(word & 0xFFFFu));
    }
}

void BWDlgRules::ReadRegisterWords() {
    setup.words.fill(0);
    for (int i = 1; i <= HardwareSetup::kWords; ++i) {
        const int address = m_controls.GetRegAddr(i);
        if (address < 0) continue;
        const auto value = static_cast<std::uint32_t>(m_controls.GetRegValue(i));
        setup.words[static_cast<std::size_t>(i - 1)] =
            static_cast<int>(value | (static_cast<std::uint32_t>(address & 0xFF) << 16));
    }
}

void BWDlgRules::OnDevTypeChange() {
    if (m_initialising) return;
    // The values entered under the old type stay, by index.
    ReadRegisterWords();
    ApplyDeviceType();
}

std::string BWDlgRules::Refusal() {
    // The document keeps only a count its chain can run: any other would be dropped after OK
    // without a word, the document marked modified all the same. The chosen device counts no
    // more than its word for the count holds; a larger count would run as its low bits.
    const std::string text = m_controls.GetNumTimeSlices();
    const long long slices = vld::text::LeadingInt(text);
    const int most = std::min(CKTDoc::kMaxTSlices, CKTDoc::MaxTSlicesOf(m_controls.GetDevType()));
    if (slices < CKTDoc::kMinTSlices || slices > most)
        return "The number of time slices must be from " + std::to_string(CKTDoc::kMinTSlices) + " to " +
               std::to_string(most) + ": \"" + text + "\" cannot be used.";
    return {};
}

void BWDlgRules::OnOK() {
    setup.devType = m_controls.GetDevType();
    setup.devIndex = m_controls.GetDevIndex();
    setup.arbRate = m_controls.GetArbSampleRate();
    setup.rateCode = m_controls.GetStdSampleRate();
    setup.timeSlices = vld::text::LeadingInt(m_controls.GetNumTimeSlices());
    ReadRegisterWords();
}

bool BWDlgRules::IsSetupChanged() const {
    // The document keeps the rate in single precision: a rate the control moved to the value
    // it realises is no change when both give the same stored number.
    return setup.words != m_saved.words || setup.folder != m_saved.folder || setup.rateCode != m_saved.rateCode ||
           static_cast<float>(setup.arbRate) != static_cast<float>(m_saved.arbRate) ||
           setup.devType != m_saved.devType ||
           setup.devIndex != m_saved.devIndex || setup.timeSlices != m_saved.timeSlices;
}

HardwareSetup SetupFromSettings(const KTHardwareSettings& s) {
    HardwareSetup h;
    h.words = s.config;
    h.folder = s.componentFolder.string();
    h.rateCode = s.rateCode;
    h.arbRate = s.frequency;
    h.devType = s.deviceType;
    h.devIndex = s.deviceNumber;
    h.timeSlices = s.timeSlices;
    return h;
}

void SettingsFromSetup(const HardwareSetup& h, KTHardwareSettings& s) {
    s.config = h.words;
    s.componentFolder = h.folder;
    s.rateCode = h.rateCode;
    s.frequency = static_cast<float>(h.arbRate);
    s.deviceType = h.devType;
    s.deviceNumber = h.devIndex;
    s.timeSlices = h.timeSlices;
}

}  // namespace vld::shell

// CKTco on a device: connection, building the chain, run control and device settings.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "DelayLoad.h"
#include "KTco.h"
#include "KTdevice.h"
#include "ktco/loadrules.h"
#include "vld/clock.h"

using ktco::Device;
using ktco::DriverFailed;

namespace {

// The device needs this long to settle on a new sample clock.
constexpr unsigned kClockSettleMs = 100;

// Interface codes of the connection calls.
constexpr int kOlderBus = 1;
constexpr int kUsb = 4;
constexpr int kOptical = 5;
// Lies above the low byte, so masking with 0xFF still yields the plain optical code; the flag only
// changes the second argument of jStart from 1 to 0.
constexpr int kOpticalArgumentZero = 0x100;

// Only the first character counts, in either case: "q" gives 0x105. A null, empty or unlisted text
// gives 0, which ConnectOnInterface refuses before it starts anything.
int InterfaceCodeFromLetter(const char* text) {
    switch (text ? text[0] : '\0') {
        case 'G':
        case 'g':
            return kOptical;
        case 'Q':
        case 'q':
            return kOptical | kOpticalArgumentZero;
        case 'U':
        case 'u':
            return kUsb;
        case 'X':
        case 'x':
            return kOlderBus;
        default:
            return 0;
    }
}

// Bit 30 alone decides, so a small negative result such as -1 counts as a failure too, while a
// plain 0 counts as success.
int Result(int driverResult) { return DriverFailed(driverResult) ? 0 : 1; }

// Bits 16 to 23 of the device word, where the typed connection calls put their code: 0x000A0001
// gives 10.
int TypeCode(int deviceWord) { return (deviceWord >> 16) & 0xFF; }

}  // namespace

void CKTco::ClearError() {
    if (m_error) m_error[0] = '\0';
}

// A connected device is asked and its answer returned even when that is 0. Without one the rate is
// worked back from the circuit's sample period, so 0.0001 gives 10000; a period of 0 means unknown
// and gives 0.
float CKTco::GetSFreq() {
    if (m_device > 0) {
        ktco::CallScope scope(m_sizes.get());
        const float f = Device().KTXgetSFreq(m_device);
        EndCall(scope);
        return f;
    }
    if (m_samplePeriod > 0.0) return float(1.0 / m_samplePeriod);
    return 0.0f;
}

// ---- connection -----------------------------------------------------------------------------

int CKTco::Connect(int interfaceCode, int device) {
    ClearError();
    ktco::CallScope scope(m_sizes.get());
    const int connected = ConnectOnInterface(interfaceCode, device);
    EndCall(scope);
    return connected;
}

int CKTco::ConnectOnInterface(int interfaceCode, int device) {
    const auto& dev = Device();
    // Forgotten before the attempt, so that a start that fails cannot be reused by ConnectStarted.
    m_startedInterface = 0;
    int start;
    switch (interfaceCode & 0xFF) {
        case kOlderBus:
            // The older bus's driver is opened here; the bus device client only uses it.
            if (dev.L2init(0, 2, 100, 0) == 0) return 0;
            start = dev.jStart(kOlderBus, 100);
            break;
        case kUsb:
            start = dev.jStart(kUsb, 0);
            break;
        case kOptical:
            start = dev.jStart(kOptical, (interfaceCode & kOpticalArgumentZero) ? 0 : 1);
            break;
        default:
            return 0;
    }
    if (DriverFailed(start)) return 0;
    // The whole code is kept, flag included, so 5 and 0x105 count as different interfaces. It
    // stays recorded even if the device below does not answer, which lets ConnectStarted try
    // another device without a new start.
    m_startedInterface = interfaceCode;
    return ConnectOnBus(device);
}

// Skips the interface start when the same code was started last by this object; otherwise it falls
// back to the full Connect, which also handles code 0.
int CKTco::ConnectStarted(int interfaceCode, int device) {
    if (m_startedInterface == 0 || m_startedInterface != interfaceCode) return Connect(interfaceCode, device);
    ClearError();
    ktco::CallScope scope(m_sizes.get());
    const int connected = ConnectOnBus(device);
    EndCall(scope);
    return connected;
}

int CKTco::ConnectOnBus(int device) {
    // The old connection is given up first: if the new device is not found, the object is left
    // without a device rather than on the previous one, and no memory size learned there survives.
    m_device = 0;
    m_sizes->Clear();
    // Only a device word of 0 as a whole selects the circuit's default device; index 0 with a
    // nonzero type code is passed on unchanged.
    if (device == 0) device = m_defDevice;
    // The id asked for is the type code plus 35, so device 0x000A0001 is looked up under 45. The
    // address only proves that the device is there; m_device keeps the device word.
    int address = Device().jBusDeviceAddress(TypeCode(device) + 35, device);
    if (address == 0 || DriverFailed(address)) return 0;
    m_device = device;
    return 1;
}

// The shift binds tighter than the OR, so the index fills the low bits and the type code starts at
// bit 16: ConnectKQ5 with "U" and 1 connects on interface 4 to device 0x000A0001.
#define KTCO_CONNECT_AS(name, typeCode)                                       \
    int CKTco::name(char* interfaceText, int index) {                         \
        return Connect(InterfaceCodeFromLetter(interfaceText), index | (typeCode) << 16); \
    }
KTCO_CONNECT_AS(ConnectKT2, 0)
KTCO_CONNECT_AS(ConnectKY2, 1)
KTCO_CONNECT_AS(ConnectKE16, 2)
KTCO_CONNECT_AS(ConnectKD8, 3)
KTCO_CONNECT_AS(ConnectKJ1, 5)
KTCO_CONNECT_AS(ConnectKJ2, 6)
KTCO_CONNECT_AS(ConnectKQ5, 10)
KTCO_CONNECT_AS(ConnectKQ6, 11)
KTCO_CONNECT_AS(ConnectKQ7, 12)
KTCO_CONNECT_AS(ConnectKQ8, 13)
KTCO_CONNECT_AS(ConnectKQ9, 14)
KTCO_CONNECT_AS(ConnectKW2, 15)
KTCO_CONNECT_AS(ConnectKW3, 16)
KTCO_CONNECT_AS(ConnectKW4, 17)
KTCO_CONNECT_AS(ConnectKW5, 18)
KTCO_CONNECT_AS(ConnectKW6, 19)
#undef KTCO_CONNECT_AS

// ---- the chain ------------------------------------------------------------------------------

int CKTco::LoadCOF(char* fileName) {
    // ReadStream clears as well, but a file that cannot be opened never gets that far; clearing
    // here drops the old circuit in that case too.
    ClearAll();
    if (!ReadCOF(fileName)) return 0;
    return BuildChain() ? 1 : 0;
}

// A negative rate keeps what the file holds. From 0 to below 10 it is a rate code, cut to a whole
// number (3.7 gives 3), and from 10 up a frequency.
int CKTco::LoadCOFsf(char* fileName, float rate) {
    ClearAll();
    if (!ReadCOF(fileName)) return 0;
    if (rate >= 0.0f) {
        if (rate < 10.0f) {
            // BuildOnDevice prefers any frequency above 0, so the file's own must be zeroed for
            // the code to take effect.
            m_frequency = 0.0f;
            m_rateCode = int32_t(rate);
            if (m_rateCode > 5)
                VLDLOG(WARN, "Rate code %d of %s is outside -6..5; sent as given\r\n", m_rateCode, fileName);
        } else {
            m_frequency = rate;
            m_rateCode = 0;
        }
    }
    return BuildChain() ? 1 : 0;
}

int CKTco::BuildChain() {
    ClearError();
    // A new chain sizes its memories anew.
    m_sizes->Clear();
    ktco::CallScope scope(m_sizes.get());
    const int built = BuildOnDevice();
    EndCall(scope, true);
    return built;
}

// The order matters: the chain is halted and emptied, the clock set, the configuration written and
// the components added before tables, files and start-up scripts use them. A failure on the way
// returns 0 and leaves the device as far as the build got.
int CKTco::BuildOnDevice() {
    const auto& dev = Device();
    const int device = m_device;

    // Both calls are made before either result is looked at, so the chain is cleared even when the
    // halt fails.
    int halted = dev.KTXhaltchain(device);
    int cleared = dev.KTXclrchain(device, m_timeSlice);
    if (DriverFailed(halted) || DriverFailed(cleared)) return 0;

    if (m_frequency > 0.0f) {
        int r = dev.KTXsetSFREQ(device, m_frequency);
        vld::time::sleepMs(kClockSettleMs);
        if (DriverFailed(r)) return 0;
    } else {
        // Rate codes come back as signed 16-bit values; only a word outside that range is a
        // driver failure (a negative code has bit 30 set as well).
        int rate = dev.KTXgetSRATE(device);
        // A code of -3 reads as 0xFFFFFFFD and has bit 30 set, yet lies in range and is accepted;
        // 0x40000000 lies outside and ends the build.
        if (DriverFailed(rate) && (rate < -0x8000 || rate > 0x7FFF)) return 0;
        // A device already on the wanted code is left alone, which also saves the settling pause.
        if (rate != m_rateCode) {
            int r = dev.KTXsetSRATE(device, m_rateCode);
            vld::time::sleepMs(kClockSettleMs);
            if (DriverFailed(r)) return 0;
        }
    }

    // The period comes from the rate the device reports, not from the one requested, because
    // GetTagTime multiplies by it. A reported 0 gives period 0 instead of a division by zero.
    float f = dev.KTXgetSFreq(device);
    m_samplePeriod = f > 0.0f ? 1.0 / double(f) : 0.0;

    for (int32_t w : m_cfg)
        if (int reg = 0, value = 0; ktco::ConfigRegister(w, reg, value)) dev.KTXsetDevCfg(device, reg, value);

    // Components are added in list order, and each must return at least 1 without the failure bit.
    // The first that does not ends the build, with the earlier ones already added.
    for (int i = 0; i < m_components.Count(); ++i) {
        int r = static_cast<KTcomponent*>(m_components.At(i))->Add2Chain(device);
        if (DriverFailed(r) || r < 1) return 0;
    }

    // Both run even when the first fails: a missing file must not keep the scripts from
    // starting.
    int helpers = InitHelpers();
    int preInit = DoPreInit();
    return helpers && preInit ? 1 : 0;
}

// Tables go before source files, and the first failure ends the whole step, so later tables and
// files are then not sent.
int CKTco::InitHelpers() {
    for (int i = 0; i < m_parTables.Count(); ++i) {
        auto* table = static_cast<KTpartable*>(m_parTables.At(i));
        if (table->Send2Target(m_device, 0.0f, -1)) continue;
        // A failed write has told its own reason; an empty table is named here.
        if (table->HoldsNoValues() && !(m_error && m_error[0])) {
            char text[256];
            const char* name = table->GetName();
            // The precision caps the name at 32 characters, and strnlen finds that length without
            // relying on a terminator.
            std::snprintf(text, sizeof text, "Can not send the data table %.*s: it holds %d columns of %d rows.",
                          int(strnlen(name, 32)), name, table->Columns(), table->Rows());
            SetError(text);
        }
        return 0;
    }
    for (int i = 0; i < m_srcFiles.Count(); ++i) {
        auto* file = static_cast<KTsrcfile*>(m_srcFiles.At(i));
        if (file->LoadFile(m_device, -1, 0)) continue;
        // A long file name is shortened so that the reason still fits the error buffer.
        char text[256];
        std::string fileName(file->GetFileName(), strnlen(file->GetFileName(), 500));
        // 97 characters and three dots make exactly 100, so a name of 150 characters still shows
        // its beginning.
        if (fileName.size() > 100) fileName = fileName.substr(0, 97) + "...";
        const char* objectName = file->GetName();
        int words = 0, room = 0;
        if (file->LargerThanItsMemory(m_device, words, room))
            std::snprintf(text, sizeof text,
                          "Can not load the file %s specified in component: %.*s, the file holds %d words, "
                          "more than the %d of the memory it loads.",
                          fileName.c_str(), int(strnlen(objectName, 32)), objectName, words, room);
        else
            std::snprintf(text, sizeof text, "Can not load the file %s specified in component: %.*s, %s.",
                          fileName.c_str(), int(strnlen(objectName, 32)), objectName, file->WhyNoValues().c_str());
        SetError(text);
        return 0;
    }
    return 1;
}

int CKTco::DoPreInit() {
    // The resets finish for all tags before the first start-up write, so no reset can wipe out
    // state that such a write leaves behind.
    auto& tags = m_tags.Items();
    for (auto& object : tags) {
        auto* tag = static_cast<KTtag*>(object.get());
        tag->ResetOverflowState();
        if (tag->IsMacTag()) static_cast<KTmactag*>(tag)->ResetScriptEngine();
    }
    float value = 0.0f;
    int result = 1;
    for (auto& object : tags) {
        auto* tag = static_cast<KTtag*>(object.get());
        // A case-sensitive prefix match: "InitScript" and "InitScript2" both run, in list order,
        // each by a write of a single 0.
        if (std::strncmp(tag->GetName(), "InitScript", 10) != 0) continue;
        const int written = tag->Write(m_device, &value, 0, 1);
        // One 0 makes the product 0 for good, but the loop goes on and the remaining start-up tags
        // still run. With no such tag the result stays 1.
        result *= written;
        // the build tells its first failure: a start-up script's names the tag and the reason
        if (!written && tag->IsMacTag() && !static_cast<KTmactag*>(tag)->ScriptError().empty() &&
            !(m_error && m_error[0])) {
            char text[256];
            std::snprintf(text, sizeof text, "KTco Error:\n  Call:  BuildChain\n  Macro tag:  %.32s\n  %s",
                          tag->GetName(), static_cast<KTmactag*>(tag)->ScriptError().c_str());
            SetError(text);
        }
    }
    return result;
}

int CKTco::ClearCOF() {
    ClearAll();
    // The circuit in memory is already gone here; without a device there is nothing more to clear,
    // which counts as success.
    if (m_device == 0) return 1;
    ktco::CallScope scope(m_sizes.get());
    int halted = Device().KTXhaltchain(m_device);
    int cleared = Device().KTXclrchain(m_device, m_timeSlice);
    EndCall(scope);
    return DriverFailed(halted) || DriverFailed(cleared) ? 0 : 1;
}

// One device call of the object, told as it ended.
template <class F>
auto CKTco::Told(F&& call) {
    ktco::CallScope scope(m_sizes.get());
    auto result = call();
    EndCall(scope);
    return result;
}

// ---- run control and queries ----------------------------------------------------------------

int CKTco::Run() {
    // Of the calls in this group only Run empties the error text itself beforehand.
    ClearError();
    return Told([&] { return Result(Device().KTXrunchain(m_device)); });
}

int CKTco::Halt() {
    return Told([&] { return Result(Device().KTXhaltchain(m_device)); });
}

int CKTco::SoftTrg(int n) {
    return Told([&] { return Result(Device().KTXsoftTRG(m_device, n)); });
}

namespace {
// Trigger line B is named 1, 'B' or 'b'; anything else is line A.
int Trigger(int channel, int mode) {
    bool lineB = channel == 1 || channel == 'B' || channel == 'b';
    return Result(lineB ? Device().jTrigB(0, mode, 20) : Device().jTrigA(0, mode, 20));
}
}  // namespace

int CKTco::JTrgOn(int channel) {
    return Told([&] { return Trigger(channel, 1); });
}
int CKTco::JTrgOff(int channel) {
    return Told([&] { return Trigger(channel, 2); });
}
int CKTco::JTrgPulse(int channel) {
    return Told([&] { return Trigger(channel, 0); });
}

// Rate code 256 stops the sample clock.
int CKTco::PauseClk() {
    // m_rateCode is left as it is, so the circuit's own rate remains available to the next build.
    return Told([&] { return Result(Device().KTXsetSRATE(m_device, 256)); });
}

// The value or 0 keep their meaning; a failure leaves its text as every call's does.
int CKTco::GetStatus() {
    // A returned 0 can be a real status or a failure, and any status word with bit 30 set is taken
    // as a failure.
    int r = Told([&] { return Device().KTXgetStatus(m_device); });
    return DriverFailed(r) ? 0 : r;
}

int CKTco::GetCycUse() {
    int r = Told([&] { return Device().KTXcycuse(m_device); });
    return DriverFailed(r) ? 0 : r;
}

int CKTco::LoadCals() {
    // The driver's result is passed on unconverted: a failure shows as bit 30, not as 0 as in Run.
    return Told([&] { return Device().KTXloadcals(m_device); });
}

// A wide value is split over two neighbouring registers, low half first: 0x00120034 at register 10
// puts 0x34 in 10 and 0x12 in 11. If the second write fails, the first has already taken effect.
int CKTco::SetDevCfg(int reg, int value, int wide) {
    return Told([&] {
        if (DriverFailed(Device().KTXsetDevCfg(m_device, reg, value & 0xFFFF))) return 0;
        if (!wide) return 1;
        return Result(Device().KTXsetDevCfg(m_device, reg + 1, (value >> 16) & 0xFFFF));
    });
}

int CKTco::GetDevCfg(int reg, int wide) {
    return Told([&] {
        int low = 0, high = 0;
        if (DriverFailed(Device().KTXgetDevCfg(m_device, reg, &low))) return 0;
        if (wide && DriverFailed(Device().KTXgetDevCfg(m_device, reg + 1, &high))) return 0;
        // The mask keeps a sign-extended low word out of the upper half: -1 contributes only
        // 0xFFFF. Without wide the upper half stays 0. A failed read also returns 0.
        return int(uint32_t(high) << 16 | uint32_t(low & 0xFFFF));
    });
}

int CKTco::WriteEE(void* values, int count, int address) {
    if (count <= 0) return 0;
    return Told([&] { return WriteEEWords(values, count, address); });
}

// A null values pointer writes words with all bits set instead of data.
int CKTco::WriteEEWords(void* values, int count, int address) {
    const float* floats = static_cast<const float*>(values);
    float erased;
    const uint32_t allOnes = 0xFFFFFFFFu;
    // The bits are copied because KTXwriteEE takes a float; converting the integer would give the
    // number 4294967296 instead of the pattern.
    std::memcpy(&erased, &allOnes, sizeof erased);
    // Here any nonzero result, not just bit 30, stops the loop; words written before it stay
    // written. The address grows by 1 per value.
    for (int i = 0; i < count; ++i)
        if (Device().KTXwriteEE(m_device, floats ? floats[i] : erased, address + i) != 0) return 0;
    return 1;
}

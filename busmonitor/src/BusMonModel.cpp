/*
 * Holds the state the main dialog displays and carries out its bus operations through the driver
 * calls. Start opens the interface and ends in Scan, which queries the racks in order and derives
 * the title, version text, mismatch state and buttons from their answers. Reboot, HardwareReset
 * and Flush act on the bus and then scan again, so the racks match what answers now. A transfer
 * test is reported in from outside through SetTestState, SetCancelling, OnProgress and OnEnd, and
 * a Scan after it decides whether another can start.
 */
#include "BusMonModel.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "DelayLoad.h"
#include "JRack.h"
#include "jDrvc.h"
#include "vld/settings.h"
#include "vld/sim/simulator.h"

namespace jbusmon {

namespace {

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The setting is applied first and the arguments after it, each overwriting the last: setting
// "usb" with "/gb" gives kOptical, and "/gb /usb" gives kUsb. Case is ignored, and an unknown
// setting leaves the default kOptical.
StartOptions ParseStart(const std::optional<std::string>& setting, const std::vector<std::string>& args) {
    StartOptions o;
    if (setting) {
        const std::string v = Lower(*setting);
        if (v == "usb")
            o.interfaceCode = kUsb;
        else if (v == "gb")
            o.interfaceCode = kOptical;
    }
    for (const std::string& raw : args) {
        const std::string a = Lower(raw);
        if (a == "/usb")
            o.interfaceCode = kUsb;
        else if (a == "/gb")
            o.interfaceCode = kOptical;
        else if (a == "/s")
            o.sync = true;
        else if (a == "/boot")
            o.boot = true;
        else if (a == "/test")
            o.test = true;
        // A ".dxe" argument is accepted and changes nothing; others are ignored alike.
    }
    return o;
}

std::optional<std::string> ReadInterfaceSetting() {
    return vld::settings::readString(vld::settings::Hive::LocalMachine, "Software\\VLD\\VLD Drivers", "Interface");
}

int BatchExitStatus(const StartOptions& options, bool succeeded) {
    return (options.boot || options.test) && !succeeded ? 1 : 0;
}

void LogNotice(const std::string& text) {
    VLDLOG(ERRR, "%s", text.c_str());
    std::fprintf(stderr, "jBusMon: %s\n", text.c_str());
}

void BusMonModel::Message(const std::string& text, bool error) {
    // The batch check comes before the hook, so a script run cannot hang on a box even when the
    // dialog has filled showMessage.
    if (Batch()) {
        LogNotice(text);
        return;
    }
    if (showMessage)
        showMessage(text, error);
}

std::string ToolTip(int id, bool updateAllEnabled) {
    switch (id) {
    case kDone: return "Close the application.";
    case kShowVersion: return "Show all device and jBus version numbers.";
    case kHardwareReset: return "Reset the PC's jBus hardware (VQ5/VQ5e).";
    case kReboot: return "Reboot any detected hardware and then rescan the jBus for devices.";
    case kFlush: return "Flush all data from the jBus.";
    case kTransferTest: return "Run a transfer test across all devices.";
    case kProgress: return "";
    case kShowStatistics: return "Show transfer statistics for each device.";
    case kUpdateAll:
        return updateAllEnabled ? "Update all devices to the latest firmware" : "Update all devices to the latest firmware B";
    case kCheckNetwork: return "Scan network to locate devices.";
    default: {
        char text[80];
        std::snprintf(text, sizeof text, "Add a tooltip for %d.  See OnToolTipNotify()", id);
        return text;
    }
    }
}

std::string AboutVersionText() {
    char text[64];
    std::snprintf(text, sizeof text, kAboutVersion, kFirmwareVersionText);
    return text;
}

BusMonModel::BusMonModel(StartOptions options) : m_options(options) {
    m_buttons = {{kReboot, {"Reboot System!"}},   {kHardwareReset, {"Hardware Reset!"}}, {kFlush, {"Flush jBus!"}},
                 {kTransferTest, {"Transfer Test"}}, {kUpdateAll, {"Update All Devices"}}, {kCheckNetwork, {"Check Network"}},
                 {kDone, {"Done"}},                  {kShowVersion, {"Show Version"}},    {kShowStatistics, {"Show Statistics"}}};
}

Button& BusMonModel::at(int id) {
    for (auto& [i, b] : m_buttons)
        if (i == id)
            return b;
    // An unknown id gets this shared dummy, so callers need no null check; what they write to it
    // reaches no real button.
    static Button none;
    return none;
}

// The cast is harmless because at() only searches the list and changes nothing itself.
const Button& BusMonModel::button(int id) const { return const_cast<BusMonModel*>(this)->at(id); }

void BusMonModel::Start() {
    // A rack file that cannot be used leaves the built-in racks in its place: said as the monitor
    // starts, in its log and in a box, as stderr is seen by nobody who started it from the desktop
    // (a batch run has it in the log and on stderr, and goes on with the built-in racks).
    if (const std::string& problem = vld::sim::rackFileProblem(); !problem.empty()) {
        VLDLOG(ERRR, "%s", problem.c_str());
        if (!Batch())
            Message(problem, true);
    }
    // Assumed connected until jStart fails. The scan below runs even then, so title, buttons and
    // rack list are set in either case.
    m_connected = true;
    m_mismatch = 0;
    if (CallFailed(jStart(m_options.interfaceCode, 1))) {
        char text[1024] = {};
        // The driver's own error text is preferred; the fixed sentence stands in when getJ3err_s
        // returns 0.
        Message(getJ3err_s(text, sizeof text) != 0 ? text : "Trouble opening Interface driver.", true);
        m_connected = false;
    }
    if (m_options.sync)
        jSync(-1);
    Scan();
}

// Queries racks from 1 upward and stops at the first that answers version 0, so racks beyond a gap
// are not found. JRack objects of racks that still answer are kept; the others are destroyed, so
// no pointer to a rack may be held across a call.
void BusMonModel::Scan() {
    m_mismatch = 0;
    m_interfaceVersion = jBusGetDeviceVersion(0, 0);
    if (CallFailed(m_interfaceVersion))
        m_interfaceVersion = 0;
    if (m_options.interfaceCode == kUsb)
        m_title = "jBus Monitor via USB Interface";
    else
        m_title = m_interfaceVersion < 10 ? "jBus Monitor via Gigabit Interface" : "jBus Monitor via Optical Gigabit";
    m_versionTextVisible = m_interfaceVersion != 0 && m_showVersion;
    if (m_versionTextVisible) {
        char text[64];
        std::snprintf(text, sizeof text, m_interfaceVersion < 10 ? "( VN5 = v%d )" : "( VQ5 = v%d )", m_interfaceVersion);
        m_versionText = text;
    }
    if (m_options.interfaceCode == kOptical)
        jStart(kOptical, 1);
    // Both start from off because the loop only switches them on: one rack that needs an update,
    // or one that is testable, is enough.
    at(kUpdateAll).visible = false;
    at(kTransferTest).enabled = false;
    for (int n = 0; n < 64; ++n) {
        if (static_cast<int>(m_racks.size()) <= n)
            m_racks.push_back(std::make_unique<JRack>(n + 1));
        JRack& panel = *m_racks[static_cast<std::size_t>(n)];
        const int version = panel.Query(m_showStatistics, m_showVersion);
        if (version == 0) {
            // Drops the rack that did not answer and those behind it. With five racks held and the
            // third silent, n is 2 and two remain.
            m_racks.resize(static_cast<std::size_t>(n));
            break;
        }
        if (panel.AnyUpdateNeeded())
            at(kUpdateAll).visible = true;
        if (panel.Testable())
            at(kTransferTest).enabled = !m_testRunning;
        // Positive means a mismatch whose text is hidden for now; the next Tick makes it -1 and
        // the text appears.
        if (m_interfaceVersion != 0 && version < m_interfaceVersion)
            m_mismatch = 1;
        // The first rack alone decides whether statistics are offered: its version must lie within
        // 9 to 20.
        if (n == 0 && (version < 9 || version > 20)) {
            m_showStatistics = false;
            m_statisticsVisible = false;
        }
    }
    at(kReboot).text = m_racks.empty() ? "Rescan Bus" : "Reboot System!";
    at(kShowStatistics).enabled = !m_racks.empty() && !m_testRunning;
    at(kShowStatistics).visible = m_statisticsVisible;
}

bool BusMonModel::Reboot() {
    Wait(true);
    jStop();
    Pause(5);
    // Restarts with 3 as the second argument, where Start passes 1. On failure the wait cursor is
    // taken off before the message opens, and without a scan the old rack list stays.
    if (CallFailed(jStart(m_options.interfaceCode, 3))) {
        Wait(false);
        Message("Trouble resetting driver.", true);
        return false;
    }
    Pause(5);
    Scan();
    Wait(false);
    return true;
}

void BusMonModel::HardwareReset() {
    Wait(true);
    jBusHardwareReset(0);
    Scan();
    Wait(false);
}

void BusMonModel::Flush() {
    Wait(true);
    jBusFlushIO(0);
    Scan();
    Wait(false);
}

void BusMonModel::Tick() {
    // The sign is the blink phase: 1 becomes -1 (shown), then 1 again (hidden). Zero, no mismatch,
    // is left alone.
    if (m_mismatch != 0)
        m_mismatch = -m_mismatch;
}

void BusMonModel::SetTestState(bool on) {
    m_testRunning = on;
    m_cancelling = false;
    at(kTransferTest).text = on ? "Cancel Test" : "Transfer Test";
    // The transfer button is not in this list, since it serves as "Cancel Test" meanwhile.
    // Switching the state off does not enable it either; the next Scan does that if a rack is
    // testable.
    for (int id : {kReboot, kHardwareReset, kFlush, kUpdateAll, kDone, kShowVersion, kShowStatistics})
        at(id).enabled = !on;
    if (on)
        at(kTransferTest).enabled = true;
}

void BusMonModel::SetCancelling() {
    // A late click after the test has ended must not leave the button stuck on the cancelling
    // text.
    if (!m_testRunning)
        return;
    m_cancelling = true;
    at(kTransferTest).text = "Cancelling\u2026";
    at(kTransferTest).enabled = false;
}

void BusMonModel::OnProgress(int position) {
    static const char kSpinner[] = {'/', '-', '\\', '|'};
    m_title = std::string("Transfer Test Running ") + kSpinner[m_spinner];
    // Wraps at the four spinner characters, so the index stays within 0 to 3.
    m_spinner = (m_spinner + 1) % 4;
    m_progressVisible = true;
    m_progress = position;
}

void BusMonModel::OnEnd() {
    m_testRunning = false;
    m_progressVisible = false;
}

bool BusMonModel::anyTestable() const {
    return std::any_of(m_racks.begin(), m_racks.end(), [](const auto& r) { return r->Testable(); });
}

// Stacks the panels from y = 7 with 2 pixels between them: two racks 50 high start at 7 and 59.
std::vector<int> BusMonModel::panelTops() const {
    std::vector<int> tops;
    int y = 7;
    for (const auto& r : m_racks) {
        tops.push_back(y);
        y += r->height() + 2;
    }
    return tops;
}

// The last rack's width stands for the whole frame, with 38 for the margins; 288 is the width of
// the "no devices" label.
int BusMonModel::frameWidth() const { return m_racks.empty() ? 288 : m_racks.back()->width() + 38; }

// The last panel's bottom plus 17: for two racks 50 high, 59 + 50 + 17 = 126. The empty case
// returns first because back() needs an element.
int BusMonModel::frameHeight() const {
    if (m_racks.empty())
        return 17;
    return panelTops().back() + m_racks.back()->height() + 17;
}

}  // namespace jbusmon

#pragma once
// The main dialog's logic without a window: start-up choices, the interface, the scan and the
// placement of the rack panels, titles and version texts, the mismatch blink, button states and
// the test state, tool tips and the About texts. The dialog widget mirrors what it holds.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JRack.h"

namespace jbusmon {

// Control ids of dialog 102.
enum Control : int {
    kDone = 1, kShowVersion = 1000, kHardwareReset = 1001, kReboot = 1002, kFlush = 1003, kTransferTest = 1004,
    kProgress = 1005, kInterfaceVersion = 1006, kShowStatistics = 1007, kMismatch = 1009, kFrame = 1010,
    kNoDevices = 1093, kUpdateAll = 1095, kCheckNetwork = 1103
};

struct StartOptions {
    int interfaceCode = kOptical;
    bool sync = false, boot = false, test = false;
};
// The "Interface" setting, then the command line (later arguments win).
StartOptions ParseStart(const std::optional<std::string>& setting, const std::vector<std::string>& args);
// The program's exit status: 1 when a run for a script ("/boot", "/test") did not succeed, so
// that the script can tell; 0 otherwise.
int BatchExitStatus(const StartOptions& options, bool succeeded);
// The "Interface" value of HKLM "Software\VLD\VLD Drivers", whole.
std::optional<std::string> ReadInterfaceSetting();
// A notice for a run with nobody to answer a box: into the log and onto stderr.
void LogNotice(const std::string& text);

std::string ToolTip(int id, bool updateAllEnabled);
inline constexpr const char* kAboutVersion = "jBUSMon Version %s";
inline constexpr const char* kAboutBuild = "Build:23714-23714";
inline constexpr const char* kAboutNotice = "Copyright (C) Veldane. All rights reserved.";
std::string AboutVersionText();

struct Button {
    std::string text;
    bool enabled = true, visible = true;
};

class BusMonModel {
public:
    explicit BusMonModel(StartOptions options = {});

    // Hooks the dialog fills: message boxes (text, icon error?) and the wait cursor.
    std::function<void(const std::string& text, bool error)> showMessage;
    std::function<void(bool on)> waitCursor;

    // Starts the interface (and synchronises with /s), then scans; first it tells (log and box)
    // why the rack file, when one is named, could not be used. A batch run's messages go to the
    // log and stderr, never into a box.
    void Start();
    void Scan();
    // "Reboot System!" / "Rescan Bus": false when the interface would not restart.
    bool Reboot();
    void HardwareReset();
    void Flush();
    // Timer 1 (700 ms): the mismatch text blinks.
    void Tick();

    // The test state.
    void SetTestState(bool on);
    // "Cancel Test": the tester is asked to stop, but it may still be inside its round, so the
    // bus controls stay disabled until its end report (OnEnd, then the test state off).
    void SetCancelling();
    bool testRunning() const { return m_testRunning; }
    bool cancelling() const { return m_cancelling; }
    // A message from the tester: progress (title and bar) or the end.
    void OnProgress(int position);
    void OnEnd();

    bool anyTestable() const;
    const StartOptions& options() const { return m_options; }
    bool connected() const { return m_connected; }
    int interfaceVersion() const { return m_interfaceVersion; }
    int mismatch() const { return m_mismatch; }
    const std::string& title() const { return m_title; }
    const std::string& versionText() const { return m_versionText; }
    bool versionTextVisible() const { return m_versionTextVisible; }
    bool mismatchVisible() const { return m_mismatch < 0; }
    bool noDevicesVisible() const { return m_racks.empty(); }
    bool frameVisible() const { return !m_racks.empty(); }
    int progress() const { return m_progress; }
    bool progressVisible() const { return m_progressVisible; }
    bool showVersion() const { return m_showVersion; }
    bool showStatistics() const { return m_showStatistics; }
    bool showStatisticsVisible() const { return m_statisticsVisible; }
    void setShowVersion(bool on) { m_showVersion = on; }
    void setShowStatistics(bool on) { m_showStatistics = on; }
    // Buttons 1, 1000, 1001, 1002, 1003, 1004, 1007, 1095, 1103.
    const Button& button(int id) const;

    std::vector<std::unique_ptr<JRack>>& racks() { return m_racks; }
    // The panel of rack `number` (1 upward), or null when the last scan did not find it.
    JRack* rack(int number) {
        return number >= 1 && number <= static_cast<int>(m_racks.size()) ? m_racks[static_cast<std::size_t>(number - 1)].get()
                                                                         : nullptr;
    }
    // Placement: each panel's top inside the frame (x = 19), the frame's size.
    std::vector<int> panelTops() const;
    int frameWidth() const;
    int frameHeight() const;

private:
    Button& at(int id);
    void Wait(bool on) {
        if (waitCursor)
            waitCursor(on);
    }
    void Message(const std::string& text, bool error);
    // A run for a script or a job ("/boot", "/test"): nobody is there to answer a box.
    bool Batch() const { return m_options.boot || m_options.test; }

    StartOptions m_options;
    bool m_connected = false;
    bool m_testRunning = false;
    bool m_cancelling = false;
    int m_interfaceVersion = 0;
    int m_mismatch = 0;
    int m_spinner = 0;
    int m_progress = 0;
    bool m_progressVisible = false;
    bool m_showVersion = false, m_showStatistics = false, m_statisticsVisible = true;
    std::string m_title = "jBus Device Map";
    std::string m_versionText;
    bool m_versionTextVisible = false;
    std::vector<std::pair<int, Button>> m_buttons;
    std::vector<std::unique_ptr<JRack>> m_racks;
};

}  // namespace jbusmon

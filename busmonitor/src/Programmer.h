#pragma once
// The device programmer's logic without a window: the type list, the device lists, connecting,
// the erase (or prepare) step that puts a device into its boot state, and programming its boot
// EEPROM from a device executable image.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BootImage.h"

namespace jbusmon {

// The 20 rows of the type list; the row is the type code ("..." marks an unused code).
const std::vector<std::string>& ProgrammerTypes();
// The boot segments of a device executable image; false with *error when it cannot be read.
bool ReadBootSegments(const std::string& file, std::vector<Segment>* segments, std::string* error);
// The boot image of a device executable image: read and checked; nullopt with *error otherwise.
std::optional<BootImage> ReadBootImage(const std::string& file, std::string* error);
// The first line of the message for a device executable image that cannot be opened; the file
// and the folder it was looked for in follow.
constexpr const char* kOpenFailure = "Unable to open DSP code file.";
// Why the firmware file of the device at a code cannot be used (no name known, not there, not
// a usable image); empty when it opens and passes the checks: an update is offered only then.
std::string FirmwareImageProblem(int code);
bool FirmwareImageUsable(int code);

class DeviceProgrammer {
public:
    struct Entry {
        std::string text;
        int data;   // list 1043: the device's address; list 1044: the programmer's number
    };

    DeviceProgrammer(int interfaceCode, int deviceCode, bool preselected, bool update);

    // Message boxes: (text, type) -> answer. Unset: every question is answered Yes.
    std::function<int(const std::string& text, unsigned type)> ask;

    int interfaceCode() const { return m_interface; }
    int deviceCode() const { return m_code; }
    const std::string& deviceLabel() const { return m_label; }
    int type() const { return m_type; }
    const std::vector<Entry>& devices() const { return m_devices; }
    const std::vector<Entry>& programmers() const { return m_programmers; }
    int deviceIndex() const { return m_deviceIndex; }
    int programmerIndex() const { return m_programmerIndex; }
    bool programmed() const { return m_programmed; }
    const std::string& failure() const { return m_failure; }

    void SelectType(int type);
    void SelectDevice(int index) { m_deviceIndex = index; }
    void SelectProgrammer(int index) { m_programmerIndex = index; }
    // Free mode after the first listing: the caller's device no longer steers the selections.
    void ForgetDevice() { m_code = 0; }
    void Connect(int interfaceCode);
    void Refresh();
    // The erase or prepare step for the selected device.
    bool Erase();
    // Writes the image in `file` to the selected boot-programming device: the three steps
    // below, in one go.
    bool Program(const std::string& file);
    // Reads and checks the image, reporting why it cannot be used; run before the device is
    // erased, so that a missing or broken file leaves the device as it is.
    std::optional<BootImage> CheckImage(const std::string& file);
    // Reads and checks the image, prepares a multi-processor rack and asks (outside update mode)
    // whether to go on; nullopt when programming does not start.
    std::optional<BootImage> PrepareProgram(const std::string& file);
    // Writes it (on any thread; only bus calls).
    bool WriteImage(const BootImage& image);
    // Reports the result, reconnects and refreshes the lists.
    void FinishProgram(bool ok);

    BootWriter writer;

private:
    int Ask(const std::string& text, unsigned type);
    bool PrepareRack(int rack);
    void ResetAndRestart(int rack);

    int m_interface = 0;
    int m_code = 0;
    bool m_preselected, m_update;
    bool m_programmed = false;
    std::string m_label, m_failure;
    int m_type = 0;
    std::vector<Entry> m_devices, m_programmers;
    int m_deviceIndex = 0, m_programmerIndex = 0;
};

}  // namespace jbusmon

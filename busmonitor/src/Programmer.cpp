/*
 * Reads a firmware file into a boot image and carries a device through erasing and programming
 * over the USB or optical interface. Connect starts the interface and Refresh rebuilds the device
 * and programmer lists from the bus; everything later works on the selected indexes into those
 * lists. Erase brings a device to the state in which it can be programmed and remembers its
 * address, so that the next Refresh selects the same position among the programmers. Programming
 * then runs in a fixed order: PrepareProgram, WriteImage, FinishProgram.
 */
#include "Programmer.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "AQ6Ldr.h"
#include "BootEraseGuard.h"
#include "BusDeviceNameTable.h"
#include "JRack.h"
#include "jDrvc.h"
#include "vld/clock.h"
#include "vld/msgbox.h"

namespace jbusmon {

namespace {

void PauseMs(int ms) { vld::time::sleepMs(static_cast<unsigned>(ms)); }

std::string DriverErrorText() {
    char text[1024] = {};
    getJ3err_s(text, sizeof text);
    return text;
}

}  // namespace

const std::vector<std::string>& ProgrammerTypes() {
    // The programmer offers the types up to KW6 and leaves KQ9 out; a code it leaves out reads "...".
    static const std::vector<std::string> types = [] {
        // The row index is the type number, so an excluded type keeps a "..." row instead of being
        // dropped; removing row 14 would shift KW types 15 to 19.
        constexpr int kRows = 20, kKQ9 = 14;
        std::vector<std::string> rows;
        for (int type = 0; type < kRows; ++type)
            rows.emplace_back(type == kKQ9 ? "..." : vld::bus::DeviceTypeModelName(type, "..."));
        return rows;
    }();
    return types;
}

// On failure the error is set and the segments must not be used: the list may hold those read
// before the one that failed.
bool ReadBootSegments(const std::string& file, std::vector<Segment>* segments, std::string* error) {
    AQ6Ldr reader;
    if (!reader.Open(file.c_str())) {
        // The file and the folder it was looked for in, so the user can put it there.
        std::error_code ec;
        // The error_code form does not throw; if the path cannot be resolved it is empty and the
        // message simply shows no names.
        const std::filesystem::path path = std::filesystem::absolute(file, ec);
        *error = std::string(kOpenFailure) + "\nFile: " + path.filename().string() +
                 "\nFolder: " + path.parent_path().string();
        return false;
    }
    segments->clear();
    for (const char* name : {"seg_vect", "seg_pmK", "seg_pmco", "seg_pmco2", "seg_pmco3", "seg_pmK32"}) {
        // Every segment the file declares must be handed out whole, or the whole image is
        // refused: skipping one would leave the device without that code and report it programmed.
        const int declared = vld::aq6::SegmentSize(reader, name);
        // A negative size means the file does not declare this segment, which is allowed.
        if (declared < 0) continue;
        if (declared > AQ6Ldr::kResultBytes) {
            *error = std::string("The program segment ") + name +
                     " is too large: " + std::to_string(declared) + " bytes, the reader takes at most " +
                     std::to_string(AQ6Ldr::kResultBytes) + ".";
            return false;
        }
        int address = 0, size = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(reader.GetSegment(name, &address, &size));
        if (!bytes) {
            char text[AQ6Ldr::kErrorBytes] = {};
            reader.GetError(text);
            *error = text[0] ? text : std::string("Cannot read the program segment ") + name + ".";
            return false;
        }
        // The bytes are copied because the reader ends with this function. A declared segment of
        // zero bytes adds nothing.
        if (size > 0) segments->push_back({name, address, std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    return true;
}

std::optional<BootImage> ReadBootImage(const std::string& file, std::string* error) {
    std::vector<Segment> segments;
    if (!ReadBootSegments(file, &segments, error))
        return std::nullopt;
    return BuildBootImage(segments, error);
}

// An empty answer means usable, so a failure without its own text gets a general one. The whole
// image is read and built, not just looked for.
std::string FirmwareImageProblem(int code) {
    const std::string name = FirmwareFileName(code);
    if (name.empty())
        return "No firmware file is known for this device.";
    std::string error;
    if (ReadBootImage(FirmwareFolder() + "/" + name, &error))
        return {};
    return error.empty() ? "The firmware file " + name + " cannot be used." : error;
}

bool FirmwareImageUsable(int code) { return FirmwareImageProblem(code).empty(); }

DeviceProgrammer::DeviceProgrammer(int interfaceCode, int deviceCode, bool preselected, bool update)
    : m_interface(interfaceCode), m_code(deviceCode), m_preselected(preselected), m_update(update) {
    if (m_code > 0) {
        const DeviceAt d = DeviceAtCode(m_code);
        // An unidentified device is treated as a KW2: with nothing in position 0 of
        // multi-processor rack 3, code 6 gives the label "KW2_3" and the type of KW2.
        const std::string model = d.model == "KW?" ? "KW2" : d.model;
        char label[64];
        std::snprintf(label, sizeof label, "%s_%d", model.c_str(), d.number);
        m_label = label;
        const auto& types = ProgrammerTypes();
        for (std::size_t t = 0; t < types.size() && t < 50; ++t)
            if (types[t] == model)
                m_type = static_cast<int>(t);
    }
}

int DeviceProgrammer::Ask(const std::string& text, unsigned type) {
    if (ask)
        return ask(text, type);
    return vld::ui::messageBox(text, "Corvel3 Device Programmer", type);
}

void DeviceProgrammer::SelectType(int type) {
    m_type = type;
    // Types from 15 up are reached only over the optical interface. If that connection fails, the
    // interface is 0 and Refresh leaves both lists empty.
    if (type >= 15 && m_interface != kOptical)
        Connect(kOptical);
    Refresh();
}

// Does nothing when the interface is already the current one, so a forced restart needs
// m_interface set to 0 first. A failed start leaves it at 0, not connected.
void DeviceProgrammer::Connect(int n) {
    if (n == m_interface)
        return;
    if (n != 0 && CallFailed(jStart(n, 3))) {
        Ask(n == kUsb ? "Unable to connect to the USB interface." : "Unable to connect to the GlasNet interface.",
            vld::ui::MB_OK);
        n = 0;
    }
    m_interface = n;
}

void DeviceProgrammer::Refresh() {
    m_devices.clear();
    m_programmers.clear();
    if (m_interface == 0)
        return;
    const std::vector<std::string>& types = ProgrammerTypes();
    // Type 0 is identifier 35 and type 15 is identifier 50. Bus calls take the type in the upper
    // half and the number in the lower: type 15, number 2 is 0xF0002.
    const int id = m_type + 35;
    // The numbers are bounded: a device table cannot hold more than 63 of a kind.
    for (int number = 1; number <= 128; ++number) {
        const int address = jBusDeviceAddress(id, m_type << 16 | number);
        if (CallFailed(address)) {
            Ask("Trouble IDing devices.", vld::ui::MB_OK);
            return;
        }
        // Numbers run without gaps, so the first free one ends the list and row i holds number i +
        // 1, which Erase relies on.
        if (address == 0)
            break;
        char text[64];
        std::snprintf(text, sizeof text, "%s_%d    Ver=%d", types[static_cast<std::size_t>(m_type)].c_str(), number,
                      jBusGetDeviceVersion(id, m_type << 16 | number));
        m_devices.push_back({text, address});
    }
    // Adds multi-processor racks whose position 0 holds no identified device, so they can still be
    // chosen. These rows break the row-to-number rule, but only for identifiers from 50 up, where
    // Erase works by rack alone.
    if (m_type >= 15)
        for (int r = 1; r <= 16; ++r) {
            bool listed = false;
            for (const Entry& e : m_devices)
                listed |= e.data == r * 2;
            char name[64] = {};
            int number = 0;
            const int v = jBusGetDeviceVersion(0, r);
            if (!listed && !CallFailed(v) && MultiProcessorRackVersion(v) && jBusDeviceAt(r, 0, name, &number) == 0) {
                char text[32];
                std::snprintf(text, sizeof text, "KW?_%d    Ver=0", r);
                m_devices.push_back({text, r * 2});
            }
        }
    m_deviceIndex = 0;
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].data == m_code)
            m_deviceIndex = static_cast<int>(i);
    // Selects the programmer at the remembered address, which after a successful Erase is the
    // device just erased; otherwise the first.
    m_programmerIndex = 0;
    for (int n = 1; n <= 128 && jBusDeviceAddress(32, n) != 0; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "H21K_(%d)    Ver=%d", n, jBusGetDeviceVersion(32, n));
        m_programmers.push_back({text, n});
        if (m_code > 0 && jBusDeviceAddress(32, n) == m_code)
            m_programmerIndex = n - 1;
    }
}

// The option is 1 while the interface starts and returns to 0 once it has started.
bool DeviceProgrammer::PrepareRack(int rack) {
    jBusSetOptions(rack, 1);
    if (CallFailed(jStart(kOptical, 3))) {
        Ask("Trouble programming KW device.", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        return false;
    }
    jBusSetOptions(rack, 0);
    return true;
}

void DeviceProgrammer::ResetAndRestart(int rack) {
    PauseMs(500);
    if (m_interface == kOptical) {
        jBusHardwareReset(rack);
        jStart(kOptical, 1);
    } else {
        jStart(kUsb, 3);
    }
}

bool DeviceProgrammer::Erase() {
    // Refresh can empty the list without resetting the index, so the index is checked before use.
    if (m_deviceIndex < 0 || m_deviceIndex >= static_cast<int>(m_devices.size()))
        return false;
    const int id = m_type + 35, number = m_deviceIndex + 1;
    // An address is rack * 2 + position: 7 is rack 3, position 1.
    const int address = m_devices[static_cast<std::size_t>(m_deviceIndex)].data, rack = address >> 1;
    bool ok = false;
    if (id >= 50) {
        ok = PrepareRack(rack);
    } else if (id < 45) {
        if (!m_preselected && Ask("Are you sure you want to erase this device now?", vld::ui::MB_YESNO) != vld::ui::IDYES) {
            Refresh();
            return false;
        }
        jKillCode(id, m_type << 16 | number, kBootEraseGuard);
        // The outcome of the erase is read from the driver's error code, directly after the call.
        if (getJ3errcode() != 0) {
            Ask(DriverErrorText(), vld::ui::MB_OK | vld::ui::MB_ICONERROR);
            Ask("Device may NOT be properly erased!", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        } else {
            if (!m_preselected && !m_update)
                Ask("Device successfully erased.", vld::ui::MB_OK);
            ResetAndRestart(rack);
            ok = true;
        }
    } else if (!m_preselected) {
        // Identifiers 45 to 49 are not erased by command. Without a preselected device the user is
        // only told what to do, and the result is false.
        Ask("KQ devices must be cleared by holding down the mode\nbutton and pressing Refresh on the previous dialog.",
            vld::ui::MB_OK);
    } else {
        // Cuts "KQ5_1    Ver=80" down to "KQ5_1".
        const std::string name = m_devices[static_cast<std::size_t>(m_deviceIndex)].text.substr(
            0, m_devices[static_cast<std::size_t>(m_deviceIndex)].text.find(' '));
        // Restarts before asking, so a button already held needs no prompt. The loop ends when the
        // position reports identifier 32, the one Refresh lists as a programmer, or when the user
        // cancels.
        for (;;) {
            ResetAndRestart(rack);
            if (DeviceAtCode(address).id == 32) {
                ok = true;
                break;
            }
            if (Ask("Hold down the mode button on " + name + " and click Retry.",
                    vld::ui::MB_RETRYCANCEL) != vld::ui::IDRETRY)
                break;
        }
    }
    if (ok)
        m_code = address;
    Refresh();
    return ok;
}

bool DeviceProgrammer::Program(const std::string& file) {
    const auto image = PrepareProgram(file);
    if (!image)
        return false;
    writer.programming = true;
    const bool ok = WriteImage(*image);
    FinishProgram(ok);
    return ok;
}

std::optional<BootImage> DeviceProgrammer::CheckImage(const std::string& file) {
    if (file.empty()) {
        Ask("Please select a DSP code file.", vld::ui::MB_OK);
        return std::nullopt;
    }
    std::string error;
    auto image = ReadBootImage(file, &error);
    if (!image) {
        // "Update All Devices" asks once per device: each box says which.
        if (!m_label.empty()) error += "\nDevice: " + m_label;
        Ask(error, vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
    return image;
}

// The file is checked before the bus is touched, so an unusable one leaves the device as it was.
// Clearing m_programmed first keeps an earlier success from outlasting a refusal.
std::optional<BootImage> DeviceProgrammer::PrepareProgram(const std::string& file) {
    m_programmed = false;
    auto image = CheckImage(file);
    if (!image)
        return std::nullopt;
    // The index counts from 0, programmer numbers from 1.
    const int rack = jBusDeviceAddress(32, m_programmerIndex + 1) >> 1;
    const int v = jBusGetDeviceVersion(0, rack);
    if (!CallFailed(v) && MultiProcessorRackVersion(v)) {
        if (!PrepareRack(rack))
            return std::nullopt;
        PauseMs(1000);
    }
    if (!m_update && Ask("Are you sure?\n\nNOTE:  Do NOT use VLD hardware or software while\nprogramming is in progress.",
                         vld::ui::MB_YESNO) != vld::ui::IDYES)
        return std::nullopt;
    return image;
}

// Clears the programming flag that Program sets, whether or not the write succeeded, and keeps the
// failure text for FinishProgram.
bool DeviceProgrammer::WriteImage(const BootImage& image) {
    m_programmed = writer.Write(m_programmerIndex + 1, image, &m_failure);
    writer.programming = false;
    return m_programmed;
}

void DeviceProgrammer::FinishProgram(bool ok) {
    if (!ok)
        Ask(m_failure, vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    else if (!m_update)
        Ask("Device programmed.", vld::ui::MB_OK);
    // Connect ignores an unchanged interface, so it is set to 0 to force a restart before the
    // lists are read again.
    const int iface = m_interface;
    m_interface = 0;
    Connect(iface);
    Refresh();
}

}  // namespace jbusmon

#pragma once
// What the bus monitor's tests share: the settings file, racks for the simulator and a fixture
// that starts an interface on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "jDrvc.h"
#include "vld/clock.h"
#include "vld/msgbox.h"
#include "vld/sim/simulator.h"

namespace busmontest {

using vld::sim::Config;
using vld::sim::DeviceConfig;
using vld::sim::Fault;
using vld::sim::FaultKind;
using vld::sim::RackConfig;

inline std::filesystem::path& HklmFile() {
    static std::filesystem::path p;
    return p;
}
inline std::filesystem::path& Stage() {
    static std::filesystem::path p;
    return p;
}
// The installation root (firmware folder, logs): the test program's own folder, so programs
// running side by side never share a firmware file.
inline std::filesystem::path Root() { return HklmFile().parent_path(); }

// The machine settings: the libraries in the staging tree, the installation root (Root() unless
// given), and an "Interface" value.
inline void WriteHklm(const std::optional<std::string>& interfaceValue,
                      const std::string& root = Root().string()) {
    const std::filesystem::path stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ofstream out(HklmFile(), std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\n\"BasePath\"=\"" << stage.string() << "\"\n\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane]\n\"InstallRoot\"=\"" << root << "\"\n\n";
    if (interfaceValue)
        out << "[HKEY_LOCAL_MACHINE\\Software\\VLD\\VLD Drivers]\n\"Interface\"=\"" << *interfaceValue << "\"\n\n";
}

inline DeviceConfig Dev(int position, int id, int version = 80, int processors = 0) {
    DeviceConfig d;
    d.position = position;
    d.busId = id;
    d.version = static_cast<std::uint16_t>(version);
    if (processors)
        d.processors.resize(static_cast<std::size_t>(processors));
    return d;
}

// A rack numbered n: its USB version and optical identifier both `version` (a multi-processor
// rack from 15 on).
inline RackConfig Rack(int number, int version, std::vector<DeviceConfig> devices, int mask = -1) {
    RackConfig r;
    r.number = number;
    r.usbVersion = static_cast<std::uint8_t>(version);
    r.gbId = static_cast<std::uint8_t>(version);
    r.presenceMask = static_cast<std::uint8_t>(mask >= 0 ? mask : version >= 15 ? 0xFF : 1);
    r.devices = std::move(devices);
    return r;
}

class BusTest : public ::testing::Test {
protected:
    std::vector<std::string> messages;

    void SetUp() override {
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned type) {
            messages.push_back(text);
            return (type & 0xF) == vld::ui::MB_YESNO ? int(vld::ui::IDYES) : int(vld::ui::IDOK);
        });
    }
    void TearDown() override {
        jStop();
        vld::ui::setMessageBoxPresenter({});
        sim().configure(vld::sim::defaultConfig());
        WriteHklm({});
    }
    static vld::sim::Simulator& sim() { return vld::sim::instance(); }
    // Configures the racks and starts the interface on them.
    void start(const Config& c, int interfaceCode) {
        sim().configure(c);
        const int r = jStart(interfaceCode, 1);
        ASSERT_EQ(r & 0x40000000, 0) << std::hex << r;
        sim().clearTranscript();
    }
};

}  // namespace busmontest

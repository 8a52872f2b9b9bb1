/*
 * Builds simulated rack configurations, starts and stops the driver around each test, and turns
 * the simulator's event transcript and the driver's log file into vectors that tests can compare.
 * A test passes its racks to start(), makes its calls, then filters sim().transcript() through
 * writes() or commands(). The simulator is one shared instance and the log is a file on disk, so
 * SetUp deletes the log and stops the driver, and TearDown stops it again and restores the default
 * configuration.
 */
#pragma once
// The optical layer on the simulated card: racks, transcript helpers and the "IOStat.TXT" file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jGBflat.h"
#include "vld/clock.h"
#include "vld/pci.h"
#include "vld/sim/simulator.h"

namespace gbtest {

using vld::sim::Config;
using vld::sim::DeviceConfig;
using vld::sim::Event;
using vld::sim::EventKind;
using vld::sim::Fault;
using vld::sim::FaultKind;
using vld::sim::RackConfig;

inline constexpr int kErrLock = 0x40001003;
inline constexpr int kErrDevice = 0x40001100;
inline constexpr int kErrIllegal = 0x40001200;
inline constexpr int kErrComm = 0x40001201;
inline constexpr int kErrNoReply = 0x40001202;
inline constexpr int kErrCard = 0x40001208;

// Without a mask, a gbId of 15 or more gets all eight presence bits and a lower one just bit 0; an
// explicit mask wins, even 0.
inline RackConfig rack(int number, int gbId, std::vector<std::pair<int, int>> devices, int mask = -1) {
    RackConfig r;
    r.number = number;
    r.gbId = static_cast<std::uint8_t>(gbId);
    r.presenceMask = static_cast<std::uint8_t>(mask >= 0 ? mask : gbId >= 15 ? 0xFF : 1);
    for (auto [pos, id] : devices) {
        DeviceConfig d;
        d.position = pos;
        d.busId = id;
        if (id >= 50)
            d.processors.assign(8, vld::sim::ProcessorConfig{});
        r.devices.push_back(d);
    }
    return r;
}

// The fields are not masked, so an oversized one spills into its neighbour. Rack 3, command 72,
// value 512 gives 0x86480200.
inline std::uint32_t rackWord(int rack, int cmd, int value) {
    return 0x80000000u | static_cast<std::uint32_t>(rack) << 25 | static_cast<std::uint32_t>(cmd) << 16 |
           static_cast<std::uint32_t>(value);
}

class GbTest : public ::testing::Test {
protected:
    // Must stay declared before scoped, which is built from it and has to be destroyed first.
    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};

    void SetUp() override {
        std::filesystem::remove(ioStatFile());
        jGB_Stop();
    }
    void TearDown() override {
        jGB_Stop();
        vld::pci::setSdk(nullptr);
        sim().configure(vld::sim::defaultConfig());
    }
    static vld::sim::Simulator& sim() { return vld::sim::instance(); }
    static std::filesystem::path ioStatFile() {
        const char* root = std::getenv("JGB_ROOT");
        return std::filesystem::path(root ? root : ".") / "jDrv3" / "IOStat.TXT";
    }
    // A missing file gives an empty vector, because the first getline on the unopened stream
    // fails.
    static std::vector<std::string> ioStat() {
        std::vector<std::string> lines;
        std::ifstream in(ioStatFile());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // Starts on the given racks and clears what the start left behind.
    int start(Config c, int flags = 1) {
        sim().configure(std::move(c));
        int n = jGB_Start(flags);
        // Because of this clearing, a test that checks the words of the start itself has to call
        // jGB_Start directly.
        sim().clearTranscript();
        sleeper.clear();
        return n;
    }
    // Rack 1: KY2 at positions 0 and 1; rack 2: KD8 at position 1; rack 3: an eight-processor device.
    int startMixed() {
        Config c;
        c.racks = {rack(1, 3, {{0, 36}, {1, 36}}), rack(2, 4, {{1, 38}}), rack(3, 17, {{0, 50}})};
        return start(c);
    }
    // The words written to a register, in order.
    static std::vector<std::uint32_t> writes(const std::vector<Event>& t, std::uint32_t word) {
        std::vector<std::uint32_t> v;
        for (const Event& e : t)
            if (e.kind == EventKind::Register && e.command == static_cast<int>(word))
                v.push_back(e.value);
        return v;
    }
    static std::vector<Event> commands(const std::vector<Event>& t, int cmd = -1) {
        std::vector<Event> v;
        for (const Event& e : t)
            if ((e.kind == EventKind::Command || e.kind == EventKind::BlockWrite || e.kind == EventKind::BlockRead) &&
                (cmd < 0 || e.command == cmd))
                v.push_back(e);
        return v;
    }
};

}  // namespace gbtest

#pragma once
// The bus device client on the simulated racks: a fixture that starts an interface and reads
// back what went over the bus.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "L2drv32c.h"
#include "jDrvc.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace jdrvc_test {

using vld::sim::Config;
using vld::sim::DeviceConfig;
using vld::sim::Event;
using vld::sim::EventKind;
using vld::sim::Fault;
using vld::sim::FaultKind;
using vld::sim::RackConfig;

constexpr int kLegacy = 1, kUsb = 4, kOptical = 5;
constexpr int KY2 = 36;       // bus device identifier of the single-processor device
constexpr int kDevice = 1 << 16 | 1;   // its device word: type 1, device 1
constexpr int kAtt = 33, kProg = 32;

inline const char* InterfaceName(int mode) {
    return mode == kLegacy ? "Legacy" : mode == kUsb ? "Usb" : "Optical";
}

// One command on the bus: what the tests compare.
struct Cmd {
    int command;
    int argument;
    int processor = -1;
    bool operator==(const Cmd&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Cmd& c) {
    return os << "{" << c.command << ", 0x" << std::hex << c.argument << std::dec << ", p" << c.processor << "}";
}

inline DeviceConfig Dev(int position, int id, bool extended = false) {
    DeviceConfig d;
    d.position = position;
    d.busId = id;
    d.extended = extended;
    return d;
}

// Rack 1: the single-processor device (extended on USB) and an attenuator; rack 2: a device
// programmer; rack 3: a multi-processor rack (version 17) with an eight-processor device.
inline Config TestRacks() {
    Config c;
    RackConfig r1;
    r1.number = 1;
    r1.gbId = 3;
    r1.devices = {Dev(0, KY2, true), Dev(1, kAtt)};
    RackConfig r2;
    r2.number = 2;
    r2.gbId = 4;
    r2.usbVersion = 4;
    r2.devices = {Dev(0, kProg)};
    RackConfig r3;
    r3.number = 3;
    r3.gbId = 17;
    r3.usbVersion = 17;
    r3.presenceMask = 0xFF;
    DeviceConfig multi = Dev(0, 50);
    multi.processors.resize(8);
    r3.devices = {multi};
    c.racks = {r1, r2, r3};
    return c;
}

class ClientTest : public ::testing::Test {
protected:
    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};

    void SetUp() override {
        static const bool env = [] {
            // The layers load from the staging tree's library folder.
            // (the tests run from <stage>/tests).
            auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
            ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
            return true;
        }();
        (void)env;
        vld::l2drv::setLockResult(1);
        sim().configure(TestRacks());
        jStart(0, 0);
    }
    void TearDown() override {
        jStop();
        jStart(0, 0);
        vld::l2drv::setLockResult(1);
        sim().configure(vld::sim::defaultConfig());
    }
    static vld::sim::Simulator& sim() { return vld::sim::instance(); }

    // Starts an interface and forgets the traffic of the start.
    void start(int mode) {
        int r = jStart(mode, mode == kLegacy ? 100 : 0);
        ASSERT_EQ(r & 0x40000000, 0) << "start of " << InterfaceName(mode) << ": 0x" << std::hex << r;
        ASSERT_EQ(getJ3errcode(), 0);
        sim().clearTranscript();
    }
    // The device commands since the last clear (block transfers and rack messages left out).
    static std::vector<Cmd> commands() {
        std::vector<Cmd> out;
        for (const Event& e : sim().transcript())
            if (e.kind == EventKind::Command || e.kind == EventKind::Extended)
                out.push_back({e.command, static_cast<int>(e.argument), e.processor});
        return out;
    }
    static std::vector<Cmd> commandsOf(int address) {
        std::vector<Cmd> out;
        for (const Event& e : sim().transcript())
            if ((e.kind == EventKind::Command || e.kind == EventKind::Extended) && e.address == address)
                out.push_back({e.command, static_cast<int>(e.argument), e.processor});
        return out;
    }
    static std::string errorText() {
        char text[1024];
        std::fill(std::begin(text), std::end(text), '\x7F');
        if (getJ3err(text) == 0)
            return {};
        return text;
    }
};

}  // namespace jdrvc_test

// kd2sim: simulated KD2 trackers on loopback, so the map editor runs without hardware.
//
//   kd2sim [--port N] [--shares DIR] [--tracker ADDRESS[,NAME[,STATE[,MODE]]]]...
//
// Each tracker listens at its loopback address (and the loopback broadcast) on the one port and
// keeps its shares in DIR/<ADDRESS>/configs and DIR/<ADDRESS>/snapshots, the layout the editor
// finds under its share root. It runs until interrupted.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vld/sim/tracker.h"
#include "vld/program_start.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "usage: kd2sim [--port N] [--shares DIR] [--tracker ADDRESS[,NAME[,STATE[,MODE]]]]...\n"
    "  ADDRESS lies in 127.0.0.0/8; MODE is normal, silent, no-colon, other-word, lower-case,\n"
    "  late, twice, oversized, nul-inside or old-firmware\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    unsigned port = 41257;
    std::filesystem::path shares = std::filesystem::current_path() / "kd2-shares";
    std::vector<vld::sim::TrackerSetup> setups;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const unsigned long p = std::strtoul(value.c_str(), &end, 10);
            if (*end || p == 0 || p > 65535)
                return Usage();
            port = static_cast<unsigned>(p);
        } else if (arg == "--shares") {
            shares = value;
        } else if (arg == "--tracker") {
            vld::sim::TrackerSetup setup;
            std::stringstream fields(value);
            std::string field;
            for (int n = 0; std::getline(fields, field, ','); ++n) {
                if (n == 0)
                    setup.address = field;
                else if (n == 1)
                    setup.name = field;
                else if (n == 2)
                    setup.state = field;
                else if (n == 3 && !vld::sim::ParseTrackerMode(field, setup.mode))
                    return Usage();
            }
            setups.push_back(setup);
        } else {
            return Usage();
        }
    }
    if (setups.empty())
        setups.emplace_back();

    // The ports are bound first and the trackers, with their share folders, made once they
    // are: a kd2sim that cannot start leaves nothing behind. Until its tracker is there, a
    // request is not answered.
    std::vector<std::unique_ptr<vld::sim::SimTracker>> trackers(setups.size());
    const auto made = std::make_shared<std::vector<std::atomic<vld::sim::SimTracker*>>>(setups.size());
    std::vector<vld::sim::UdpResponder::Port> ports;
    for (std::size_t i = 0; i < setups.size(); ++i)
        ports.push_back(vld::sim::SimTracker::Port(
            setups[i].address, static_cast<std::uint16_t>(port), false,
            [made, i](const vld::sim::UdpResponder::Datagram& d) {
                vld::sim::SimTracker* tracker = (*made)[i].load();
                return tracker ? tracker->Answer(d) : vld::sim::UdpResponder::Answer{};
            }));
    vld::sim::UdpResponder responder(std::move(ports), std::chrono::hours(24 * 365));
    if (!responder.ok()) {
        std::fprintf(stderr, "kd2sim: %s\n", responder.failure().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < setups.size(); ++i) {
        setups[i].shareFolder = shares / setups[i].address;
        trackers[i] = std::make_unique<vld::sim::SimTracker>(setups[i]);
        if (!trackers[i]->ShareProblem().empty()) {
            std::fprintf(stderr, "kd2sim: shares not usable: %s\n", trackers[i]->ShareProblem().c_str());
            return 1;
        }
        (*made)[i].store(trackers[i].get());
    }
    for (const auto& setup : setups)
        std::printf("KD2 \"%s\" at %s:%u, state %s, mode %s, shares in %s\n", setup.name.c_str(), setup.address.c_str(),
                    port, setup.state.c_str(), vld::sim::ModeName(setup.mode), setup.shareFolder.c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

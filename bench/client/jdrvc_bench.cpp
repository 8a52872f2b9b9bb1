// jDrvc on a zero-latency simulated rack: component adds and 50,000-word memory write plus read
// per second over USB and the optical card, against memcpy plus byte swap of the same words.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "jDrvc.h"
#include "paired.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace {

constexpr int kDevice = 1 << 16 | 1;   // the single-processor device of rack 1
constexpr int kWords = 50000;

struct Setup {
    vld::time::FakeSleeper sleeper;
    Setup() {
        // The layers load from the staging tree's library folder (the bench runs from <stage>/bench).
        auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
        vld::time::setSleeper(&sleeper);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

bool start(benchmark::State& state, int mode) {
    setup();
    if (jStart(mode, 0) & 0x40000000 || KTXclrchain(kDevice, 0) != 0) {
        state.SkipWithError("start failed");
        return false;
    }
    return true;
}

void BM_AddComponent(benchmark::State& state) {
    if (!start(state, static_cast<int>(state.range(0))))
        return;
    int params[16] = {0x3F800000, 2, 3};
    int added = 0;
    for (auto _ : state) {
        int r = KTXaddCmp(kDevice, 0x0005, params, 3, 0, 0);
        if (r & 0x40000000) {
            state.SkipWithError("add failed");
            break;
        }
        // Keep the simulated chain short; the clear is part of the cost, once per thousand adds.
        if (++added == 1000) {
            KTXclrchain(kDevice, 0);
            added = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddComponent)->Arg(4)->Arg(5)->ArgNames({"interface"});

void BM_MemoryWriteRead(benchmark::State& state) {
    if (!start(state, static_cast<int>(state.range(0))))
        return;
    int params[16] = {kWords, 0, 0};
    int component = KTXaddCmp(kDevice, 0x3E01050, params, 3, 0, 0);
    std::vector<int> out(kWords), in(kWords);
    for (int i = 0; i < kWords; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<int>(i * 2654435761u);
    for (auto _ : state) {
        if (KTXwriteCmpDM(kDevice, kWords, component, 0, out.data()) != 0 ||
            KTXreadCmpDM(kDevice, kWords, component, 0, in.data()) != 0) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(in.data());
    }
    if (in != out)
        state.SkipWithError("data differ");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kWords * 2 * 4);
}
BENCHMARK(BM_MemoryWriteRead)->Arg(4)->Arg(5)->ArgNames({"interface"})->Unit(benchmark::kMillisecond);

// The reference: the same words copied out and back with their bytes swapped.
void BM_ReferenceMemcpySwap(benchmark::State& state) {
    std::vector<std::uint32_t> out(kWords), wire(kWords), in(kWords);
    for (int i = 0; i < kWords; ++i)
        out[static_cast<std::size_t>(i)] = i * 2654435761u;
    for (auto _ : state) {
        for (int i = 0; i < kWords; ++i)
            wire[static_cast<std::size_t>(i)] = __builtin_bswap32(out[static_cast<std::size_t>(i)]);
        std::memcpy(in.data(), wire.data(), kWords * 4);
        for (int i = 0; i < kWords; ++i)
            in[static_cast<std::size_t>(i)] = __builtin_bswap32(in[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(in.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kWords * 2 * 4);
}
BENCHMARK(BM_ReferenceMemcpySwap)->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()

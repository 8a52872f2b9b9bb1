// jUSBflat on a zero-latency simulated rack: single commands and block words per second, against
// memcpy plus byte swap of the same words.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "jUSBflat.h"
#include "paired.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace {

constexpr int kBlock = 65536;

struct Setup {
    vld::time::NoWaitSleeper sleeper;  // a zero-latency rack never makes the layers wait
    Setup() {
        vld::time::setSleeper(&sleeper);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
        jUSB_Start(0);
        // External memory for the blocks, and the pointer at it.
        for (auto [c, a] : {std::pair{1, 0}, {2, 0}, {10, 0}, {11, 1}, {26, 0}, {3, 5}})
            jUSB_Cmd(36, 1, c, a, nullptr);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_UsbCommand(benchmark::State& state) {
    setup();
    int reply = 0;
    for (auto _ : state) {
        int r = jUSB_Cmd(36, 1, 131, 0, &reply);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UsbCommand);

void BM_UsbBlockSendAndReceive(benchmark::State& state) {
    setup();
    std::vector<int> words(kBlock), back(kBlock);
    for (int i = 0; i < kBlock; ++i)
        words[static_cast<std::size_t>(i)] = i * 2654435761u;
    for (auto _ : state) {
        jUSB_Cmd(36, 1, 38, 0, nullptr);
        jUSB_SeqSend(36, 1, 47, kBlock, words.data());
        jUSB_Cmd(36, 1, 38, 0, nullptr);
        jUSB_SeqRec(36, 1, 42, kBlock, back.data());
        benchmark::DoNotOptimize(back.data());
    }
    if (back != words)
        state.SkipWithError("block came back different");
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
    state.SetBytesProcessed(state.iterations() * kBlock * 2 * 4);
}
BENCHMARK(BM_UsbBlockSendAndReceive);

// The reference: the same words copied and swapped twice (out and back).
void BM_MemcpyBswap(benchmark::State& state) {
    std::vector<std::uint32_t> words(kBlock), wire(kBlock), back(kBlock);
    for (int i = 0; i < kBlock; ++i)
        words[static_cast<std::size_t>(i)] = i * 2654435761u;
    for (auto _ : state) {
        std::memcpy(wire.data(), words.data(), kBlock * 4);
        for (auto& w : wire)
            w = __builtin_bswap32(w);
        for (int i = 0; i < kBlock; ++i)
            back[static_cast<std::size_t>(i)] = __builtin_bswap32(wire[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
    state.SetBytesProcessed(state.iterations() * kBlock * 2 * 4);
}
BENCHMARK(BM_MemcpyBswap);

}  // namespace

VLD_BENCHMARK_MAIN()

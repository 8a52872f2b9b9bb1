// jGBflat on a zero-latency simulated card: block words per second through the DMA path, against
// memcpy of the same words.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "jGBflat.h"
#include "paired.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace {

// Times the bus calls on one simulated card that the benchmarks share. Each bus benchmark first
// calls setup(), which on its first call installs the sleeper, configures the simulator, starts
// the bus and sends the preparing commands; later calls do nothing more. The block benchmark sends
// a pattern, reads it back and compares it after the timed loop, while BM_Memcpy gives the
// reference figure without touching the bus.
constexpr int kBlock = 64000;

struct Setup {
    vld::time::NoWaitSleeper sleeper;  // a zero-latency rack never makes the layers wait
    Setup() {
        vld::time::setSleeper(&sleeper);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
        jGB_Start(1);
        for (auto [c, a] : {std::pair{1, 0}, {2, 0}, {10, 0}, {11, 1}, {26, 0}, {3, 5}})
            jGB_Cmd(36, 1, c, a, nullptr);
    }
};

Setup& setup() {
    // Static, so the sleeper whose address was handed out stays alive through all the benchmarks.
    static Setup s;
    return s;
}

void BM_GbBlockSendAndReceive(benchmark::State& state) {
    setup();
    std::vector<int> words(kBlock), back(kBlock);
    for (int i = 0; i < kBlock; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<int>(i * 2654435761u);
    for (auto _ : state) {
        jGB_Cmd(36, 1, 38, 0, nullptr);
        jGB_SeqSend(36, 1, 47, kBlock, words.data());
        jGB_Cmd(36, 1, 38, 0, nullptr);
        jGB_SeqRec(36, 1, 42, kBlock, back.data());
        benchmark::DoNotOptimize(back.data());
    }
    if (back != words)
        state.SkipWithError("block came back different");
    // Each pass moves the block out and back: 64000 * 2 = 128000 words, or 512000 bytes at 4 a
    // word.
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
    state.SetBytesProcessed(state.iterations() * kBlock * 2 * 4);
}
BENCHMARK(BM_GbBlockSendAndReceive);

void BM_GbCommand(benchmark::State& state) {
    setup();
    int reply = 0;
    for (auto _ : state) {
        int r = jGB_Cmd(36, 1, 131, 0, &reply);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GbCommand);

// The reference: the same words copied out and back.
void BM_Memcpy(benchmark::State& state) {
    std::vector<int> words(kBlock), wire(kBlock), back(kBlock);
    for (int i = 0; i < kBlock; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<int>(i * 2654435761u);
    for (auto _ : state) {
        std::memcpy(wire.data(), words.data(), kBlock * 4);
        // Makes the compiler treat wire as used, so the first copy is really carried out.
        benchmark::ClobberMemory();
        std::memcpy(back.data(), wire.data(), kBlock * 4);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
    state.SetBytesProcessed(state.iterations() * kBlock * 2 * 4);
}
BENCHMARK(BM_Memcpy);

}  // namespace

VLD_BENCHMARK_MAIN()

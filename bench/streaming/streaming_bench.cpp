// Frames per second parsing a clean in-memory stream (64 channels of 4 bytes, 1 or 4 blocks per
// frame) against memcpy of the same bytes, and frames per second end to end through the
// simulated card's DMA with both threads. ParseAgainstMemcpy gives the goal's figure itself: the
// parser's rate as a share of memcpy's, from pairs timed back to back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "VQ8eInternal.h"
#include "paired.h"
#include "vld/clock.h"
#include "vld/sim/streaming.h"

namespace {

constexpr std::uint64_t kFrames = 4096;   // end to end

// Arguments: blocks per frame, frames (4096: 1.2 MB, held in the caches; 65536: 19 MB, not).

vld::sim::StreamGenerator generator(int blocks) {
    return vld::sim::StreamGenerator({.formatCode = 0, .bodyWords = static_cast<std::uint32_t>(64 / blocks),
                                      .blocksPerFrame = blocks});
}

class Parser final : public VQ8e_internal {
public:
    Parser() : VQ8e_internal(nullptr) {}
    bool endOfData() override { return true; }
    void parse(StreamSource* s) { run(s); }
};

void BM_Parse(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(1));
    const auto stream = generator(static_cast<int>(state.range(0))).frames(0, count);
    Parser parser;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StreamSource source(nullptr, false);
        for (std::size_t at = 0; at < stream.size(); at += 4096)   // the reader's 1024-word chunks
            source.queue(stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
        source.requestStop();
        state.ResumeTiming();
        parser.parse(&source);
        frames += parser.samplesReady(nullptr);
        state.PauseTiming();
        parser.flushBufferedData(-1, false);
        state.ResumeTiming();
    }
    if (frames != count * state.iterations())
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size() * state.iterations()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Parse)->ArgsProduct({{1, 4}, {4096, 65536}})->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(1));
    const auto stream = generator(static_cast<int>(state.range(0))).frames(0, count);
    std::vector<std::uint8_t> to(stream.size());
    for (auto _ : state) {
        std::memcpy(to.data(), stream.data(), stream.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size() * state.iterations()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy)->ArgsProduct({{1, 4}, {4096, 65536}})->Unit(benchmark::kMicrosecond);

// Each pair copies the stream with memcpy (its second copy, in cache) and parses it, on this
// thread's CPU clock, so a loaded machine slows both alike; a pair takes the small stream 64
// times and the large one 4 times, some 10 ms of work, so that a core's hiccup is lost in it.
// Reported: memcpy's time over the parser's (the parser's share of memcpy's rate), the median
// of the pairs and their spread (lowest, highest).
void BM_ParseAgainstMemcpy(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(1));
    const int repeats = count <= 4096 ? 64 : 4;
    const auto stream = generator(static_cast<int>(state.range(0))).frames(0, count);
    std::vector<std::uint8_t> to(stream.size());
    Parser parser;
    vld::bench::Pairs shares;
    bool parseFirst = false;
    for (auto _ : state) {
        double copying = 0, parsing = 0;
        for (int r = 0; r < repeats; ++r) {
            state.PauseTiming();
            StreamSource source(nullptr, false);
            for (std::size_t at = 0; at < stream.size(); at += 4096)
                source.queue(stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
            source.requestStop();
            std::memcpy(to.data(), stream.data(), stream.size());   // memcpy timed in cache
            benchmark::ClobberMemory();
            state.ResumeTiming();
            const auto [parse, copy] = vld::bench::TimePair(
                parseFirst, [&] { parser.parse(&source); },
                [&] {
                    std::memcpy(to.data(), stream.data(), stream.size());
                    benchmark::DoNotOptimize(to.data());
                    benchmark::ClobberMemory();
                });
            if (parser.samplesReady(nullptr) != count)
                state.SkipWithError("frames lost");
            copying += copy;
            parsing += parse;
            state.PauseTiming();
            parser.flushBufferedData(-1, false);
            state.ResumeTiming();
        }
        shares.Add(copying, parsing);
    }
    shares.Report(state, "share");
    vld::bench::ReportMachine(state);
}
BENCHMARK(BM_ParseAgainstMemcpy)->ArgsProduct({{1, 4}, {4096, 65536}})->Unit(benchmark::kMillisecond)->Iterations(21);

void BM_EndToEnd(benchmark::State& state) {
    vld::time::NoWaitSleeper sleeper;
    vld::time::ScopedSleeper guard(sleeper);
    vld::sim::streaming().configure({1, 65536});
    const auto stream = generator(static_cast<int>(state.range(0))).frames(0, kFrames);
    VQ8e* card = VQ8e::connectToCard(0);
    if (!card || !card->startCollecting(false)) {
        state.SkipWithError("no card");
        return;
    }
    for (auto _ : state) {
        vld::sim::streaming().card(0).push(0, stream);
        while (card->samplesReady(nullptr) < kFrames)
            std::this_thread::yield();
        state.PauseTiming();
        card->flushBufferedData(-1, false);
        state.ResumeTiming();
    }
    VQ8e::releaseCard(card);
    vld::sim::streaming().configure({});
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size() * state.iterations()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EndToEnd)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

VLD_BENCHMARK_MAIN()

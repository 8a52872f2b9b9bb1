// Saving and loading the generated drawing scaled to 100,000 components, against the raw
// archive throughput of the same number of bytes written as DWORDs with operator<< into a
// buffer and read back with operator>>. Bytes processed are the archive's size in every case,
// so the rates compare directly (goal: saving within 5x, loading within 10x of the raw rates).
// Both writers append to one buffer kept between iterations, and the fixture loads the drawing
// once before timing, so that no figure pays for the operating system handing out fresh
// pages, which varies from run to run. The last two benchmarks time each pair back to back
// and give the ratios themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "corpus/drawing.h"
#include "paired.h"
#include "vld/archive.h"

namespace {

using namespace vld::diagram::corpus;

constexpr int kComponents = 100000;

struct Fixture {
    Drawing drawing;
    std::vector<BYTE> bytes;
    Fixture() {
        const int copies = (kComponents + ComponentsPerCopy() - 1) / ComponentsPerCopy();
        drawing = MakeDrawing(1, copies);
        bytes = Save(drawing);
        // One load before timing: the first touch of a few hundred megabytes of
        // fresh pages is the operating system's cost and would fall on the first iteration.
        Load(bytes);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The raw passes: words written as DWORDs with operator<< into out, and read back.
void RawWritePass(std::vector<BYTE>& out, std::size_t words) {
    out.clear();
    CArchive ar(out);
    for (std::size_t i = 0; i < words; ++i) ar << static_cast<DWORD>(i);
    benchmark::DoNotOptimize(out.data());
}

void RawReadPass(const std::vector<BYTE>& in, std::size_t words) {
    CArchive ar{std::span<const BYTE>(in)};
    DWORD sum = 0, v = 0;
    for (std::size_t i = 0; i < words; ++i) {
        ar >> v;
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
}

std::vector<BYTE> RawWords(std::size_t words) {
    std::vector<BYTE> in;
    RawWritePass(in, words);
    return in;
}

void SaveDrawing(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<BYTE> out;
    for (auto _ : state) {
        out.clear();
        SaveInto(f.drawing, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes.size()));
    state.counters["components"] = double(ComponentsPerCopy() * ((kComponents + ComponentsPerCopy() - 1) / ComponentsPerCopy()));
    state.counters["MB"] = double(f.bytes.size()) / 1e6;
}
BENCHMARK(SaveDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void LoadDrawing(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Drawing d = Load(f.bytes);
        benchmark::DoNotOptimize(d.model.get());
        // Taking the drawing down is not part of loading it.
        state.PauseTiming();
        d = Drawing();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes.size()));
}
BENCHMARK(LoadDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void RawWrite(benchmark::State& state) {
    const std::size_t words = fixture().bytes.size() / 4;
    std::vector<BYTE> out;
    for (auto _ : state) RawWritePass(out, words);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(words * 4));
}
BENCHMARK(RawWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void RawRead(benchmark::State& state) {
    const std::size_t words = fixture().bytes.size() / 4;
    const std::vector<BYTE> in = RawWords(words);
    for (auto _ : state) RawReadPass(in, words);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(words * 4));
}
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The goals as ratios measured pair by pair: each iteration times the raw pass and the real
// one back to back, so that a machine whose speed drifts between benchmarks (shared hosts do)
// still compares like with like. Reported: the median and the lowest ratio of the pairs.
struct Pairs {
    std::vector<double> ratios;
    void Report(benchmark::State& state) {
        std::sort(ratios.begin(), ratios.end());
        if (ratios.empty()) return;
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
        state.counters["ratio_min"] = ratios.front();
    }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void SaveAgainstRawWrite(benchmark::State& state) {
    Fixture& f = fixture();
    const std::size_t words = f.bytes.size() / 4;
    std::vector<BYTE> out;
    Pairs pairs;
    RawWritePass(out, words);  // the buffer's pages, before the first pair
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RawWritePass(out, words);
        const auto t1 = std::chrono::steady_clock::now();
        out.clear();
        SaveInto(f.drawing, out);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = std::chrono::steady_clock::now();
        pairs.ratios.push_back(Seconds(t1, t2) / Seconds(t0, t1));
    }
    pairs.Report(state);
}
BENCHMARK(SaveAgainstRawWrite)->Unit(benchmark::kMillisecond)->Iterations(15);

void LoadAgainstRawRead(benchmark::State& state) {
    Fixture& f = fixture();
    const std::size_t words = f.bytes.size() / 4;
    const std::vector<BYTE> in = RawWords(words);
    Pairs pairs;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RawReadPass(in, words);
        const auto t1 = std::chrono::steady_clock::now();
        Drawing d = Load(f.bytes);
        benchmark::DoNotOptimize(d.model.get());
        const auto t2 = std::chrono::steady_clock::now();
        pairs.ratios.push_back(Seconds(t1, t2) / Seconds(t0, t1));
        state.PauseTiming();
        d = Drawing();
        state.ResumeTiming();
    }
    pairs.Report(state);
}
BENCHMARK(LoadAgainstRawRead)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

VLD_BENCHMARK_MAIN()

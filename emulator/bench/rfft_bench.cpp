// The emulator's real FFT against FFTW's real-to-complex transform, planned before timing,
// at the lengths the card's programs use most; the ratio is ours over FFTW's (lower is better).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "Device.h"
#include "RealFft.h"
#include "paired.h"

namespace {

std::vector<double> signal(std::size_t n) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v)
        e = u(gen);
    return v;
}

// One transform per iteration, each of a fresh copy of the signal.
void BM_rift(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto plan = nuv::RealFft::forLength(n);
    const auto in = signal(n);
    std::vector<double> a(n), work(n);
    for (auto _ : state) {
        std::memcpy(a.data(), in.data(), n * sizeof(double));
        plan->inverse(a.data(), work.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Our forward transform against FFTW's, the two timed in turn in every iteration on the
// thread's CPU clock. Each side copies the signal into its input and transforms it, the same
// count of times per pair (about 128k points, so the clock's own cost stays out of the figure).
void BM_rfftAgainstFftw(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t repeats = std::max<std::size_t>(1, (std::size_t{1} << 17) / n);
    const auto sig = signal(n);

    const auto plan = nuv::RealFft::forLength(n);
    std::vector<double> a(n), work(n);
    auto ours = [&] {
        for (std::size_t r = 0; r < repeats; ++r) {
            std::memcpy(a.data(), sig.data(), n * sizeof(double));
            plan->forward(a.data(), work.data());
            benchmark::DoNotOptimize(a.data());
            benchmark::ClobberMemory();
        }
    };

    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan fftw = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
    auto theirs = [&] {
        for (std::size_t r = 0; r < repeats; ++r) {
            std::memcpy(in, sig.data(), n * sizeof(double));
            fftw_execute(fftw);
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
    };

    ours();  // tables and caches warm before the first pair
    theirs();
    vld::bench::RunPairs(state, [] {}, ours, theirs);
    state.counters["transforms_per_side"] = static_cast<double>(repeats);
    fftw_destroy_plan(fftw);
    fftw_free(in);
    fftw_free(out);
}

// The whole command as a script runs it: scaling, transform, split into the pair, and back
// with rift, through the interpreter.
void BM_rfftRiftCommands(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::atomic<bool> noWait{true};
    nuv::Device device(noWait);
    device.init(1000, nuv::kDefaultValues);
    device.sendCmd(30);
    device.send(static_cast<std::uint32_t>(n * 4));
    device.step();
    const auto sig = signal(n);
    const auto v = device.dev().values(device.dev().at(1));
    std::copy(sig.begin(), sig.end(), v.begin());
    for (auto _ : state) {
        device.sendCmd(86);
        device.step();
        device.sendCmd(87);
        device.step();
    }
    if (device.dev().hasError())
        state.SkipWithError("device error");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(BM_rfftAgainstFftw)->Name("RfftAgainst/FftwR2c")->Arg(1024)->Arg(4096)->Arg(65536)->Iterations(201);
BENCHMARK(BM_rift)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_rfftRiftCommands)->Arg(1024)->Arg(4096)->Arg(65536);

VLD_BENCHMARK_MAIN()

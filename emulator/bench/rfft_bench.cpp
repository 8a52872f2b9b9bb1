// The emulator's real FFT against FFTW's real-to-complex transform, planned before timing,
// at the lengths the card's programs use most.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <vector>

#include "Device.h"
#include "RealFft.h"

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
void transformEach(benchmark::State& state, bool inverse) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto plan = nuv::RealFft::forLength(n);
    const auto in = signal(n);
    std::vector<double> a(n), work(n);
    for (auto _ : state) {
        std::memcpy(a.data(), in.data(), n * sizeof(double));
        if (inverse)
            plan->inverse(a.data(), work.data());
        else
            plan->forward(a.data(), work.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_rfft(benchmark::State& state) { transformEach(state, false); }

void BM_fftw_r2c(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
    const auto sig = signal(n);
    std::memcpy(in, sig.data(), n * sizeof(double));  // planning overwrote the input
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

void BM_rift(benchmark::State& state) { transformEach(state, true); }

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

BENCHMARK(BM_rfft)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_fftw_r2c)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_rift)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_rfftRiftCommands)->Arg(1024)->Arg(4096)->Arg(65536);

BENCHMARK_MAIN();

// The signal engine against its references, in one run:
//  - CalcSig of a 10 s signal at 20 us built from ten gated Tone segments, against a plain
//    loop computing the same samples (goal: at least a third of the loop's rate);
//  - one Band segment at an FFT size of 16384, against FFTW's inverse real transform of the
//    same spectrum (goal: within four times).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <vector>

#include "L2drv32c.h"
#include "paired.h"
#include "Record.h"
#include "gve32.h"

namespace {

using namespace gve;

constexpr int kPoints = 500000;  // 10 s at 20 us
constexpr float kRampMs = 5;

bool openDevice() {
    static const bool ok = [] {
        vld::l2drv::setArrayMemory(1 << 22);
        return L2init(1, 8193, 3000, 0) != 0;
    }();
    return ok;
}

void tones(GVSIG& sig) {
    DoNewSig(&sig);
    putF(sig.bytes, off::kDuration, 10000);
    putF(sig.bytes, off::kPeriod, 20);
    ChangeSigNpts(&sig);
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            GetNewSeg(&sig);
        unsigned char* g = seg(&sig, i);
        setLiteral(g + off::sStart, 1000.0f * static_cast<float>(i));
        setLiteral(g + off::sDur, 1000);
        setLiteral(g + off::sRamp, kRampMs);
        unsigned char* c = comp(g, 0);
        putS(c, off::cType, 1);
        setLiteral(c + off::cParams, -6);
        setLiteral(c + off::cParams + 6, 250.0f * static_cast<float>(i + 1));
        setLiteral(c + off::cParams + 12, 0);
    }
}

void BM_CalcSigTenTones(benchmark::State& state) {
    if (!openDevice()) {
        state.SkipWithError("no device");
        return;
    }
    GVSIG sig;
    tones(sig);
    for (auto _ : state) {
        if (CalcSig(&sig) != 1) {
            state.SkipWithError("CalcSig failed");
            return;
        }
        drop();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CalcSigTenTones)->Unit(benchmark::kMillisecond);

// The same samples: ten 1 s tones with raised-cosine ramps, added into the signal.
void BM_PlainLoopTenTones(benchmark::State& state) {
    std::vector<float> out(kPoints);
    const int segPoints = 50000;
    const int ramp = static_cast<int>(kRampMs * 1869.99562713678 / 20);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int i = 0; i < 10; ++i) {
            const double a = std::pow(10.0, -6 / 20.0);
            const double step = 6.2831855e-6 * 250.0 * (i + 1) * 20;
            float* o = out.data() + static_cast<std::ptrdiff_t>(i) * segPoints;
            for (int k = 0; k < segPoints; ++k) {
                double w = 1;
                if (k < ramp)
                    w = (1 - std::cos(3.14159265358979 / (ramp - 1) * k)) / 2;
                else if (k >= segPoints - ramp)
                    w = (1 + std::cos(3.14159265358979 / (ramp - 1) * (ramp + k - segPoints))) / 2;
                o[k] += static_cast<float>(a * std::cos(step * k) * w);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainLoopTenTones)->Unit(benchmark::kMillisecond);

// One Band segment at an FFT size of 16384 (32768 samples); false without a device.
bool bandSignal(GVSIG& sig) {
    if (!openDevice()) return false;
    DoNewSig(&sig);
    unsigned char* g = seg(&sig, 0);
    putS(g, off::sSynth, 5);
    setLiteral(g + off::sDur, 32768 * 0.02f);
    setLiteral(g + off::sRamp, 0);
    unsigned char* c = comp(g, 0);
    putS(c, off::cType, 12);
    setLiteral(c + off::cParams, -10);
    setLiteral(c + off::cParams + 6, -20);
    setLiteral(c + off::cParams + 12, 4000);
    setLiteral(c + off::cParams + 18, 2);
    return true;
}

void BM_BandSegment16384(benchmark::State& state) {
    GVSIG sig;
    if (!bandSignal(sig)) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        if (CalcSeg(&sig, 0, 0) != 1) {
            state.SkipWithError("CalcSeg failed");
            return;
        }
        drop();
    }
    state.SetItemsProcessed(state.iterations() * 32768);
}
BENCHMARK(BM_BandSegment16384)->Unit(benchmark::kMicrosecond);

void BM_FftwInverse32768(benchmark::State& state) {
    const int n = 32768;
    std::vector<std::complex<double>> X(n / 2 + 1);
    std::vector<double> out(n);
    fftw_plan p = fftw_plan_dft_c2r_1d(n, reinterpret_cast<fftw_complex*>(X.data()), out.data(), FFTW_MEASURE);
    for (auto _ : state) {
        // The spectrum is built each time from levels in dB and phases, as the engine builds
        // its own.
        for (int j = 0; j <= n / 2; ++j) {
            const double level = j > 1000 && j < 3000 ? -20.0 : -250.0;
            X[static_cast<std::size_t>(j)] = std::polar(std::pow(10.0, level / 20), 0.001 * j);
        }
        fftw_execute(p);
        benchmark::DoNotOptimize(out.data());
    }
    fftw_destroy_plan(p);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FftwInverse32768)->Unit(benchmark::kMicrosecond);

// The goal's figure: the Band segment against FFTW building and transforming the same
// spectrum, paired in turn on the thread's CPU clock.
void BM_BandAgainstFftw(benchmark::State& state) {
    GVSIG sig;
    if (!bandSignal(sig)) {
        state.SkipWithError("no device");
        return;
    }
    const int n = 32768;
    std::vector<std::complex<double>> X(n / 2 + 1);
    std::vector<double> out(n);
    fftw_plan p = fftw_plan_dft_c2r_1d(n, reinterpret_cast<fftw_complex*>(X.data()), out.data(), FFTW_MEASURE);
    bool ok = true;
    auto band = [&] {
        ok = CalcSeg(&sig, 0, 0) == 1 && ok;
        drop();
    };
    auto fftw = [&] {
        for (int j = 0; j <= n / 2; ++j) {
            const double level = j > 1000 && j < 3000 ? -20.0 : -250.0;
            X[static_cast<std::size_t>(j)] = std::polar(std::pow(10.0, level / 20), 0.001 * j);
        }
        fftw_execute(p);
        benchmark::DoNotOptimize(out.data());
    };
    band();
    fftw();
    vld::bench::RunPairs(state, [] {}, band, fftw);
    fftw_destroy_plan(p);
    if (!ok) state.SkipWithError("CalcSeg failed");
}
BENCHMARK(BM_BandAgainstFftw)->Name("BandAgainst/FftwInverse")->Unit(benchmark::kMicrosecond)->Iterations(201);

// The transform alone, for scale.
void BM_FftwInverseOnly32768(benchmark::State& state) {
    const int n = 32768;
    std::vector<std::complex<double>> X(n / 2 + 1, std::complex<double>(0.1, 0.0));
    std::vector<double> out(n);
    fftw_plan p = fftw_plan_dft_c2r_1d(n, reinterpret_cast<fftw_complex*>(X.data()), out.data(), FFTW_MEASURE);
    for (auto _ : state) {
        fftw_execute(p);
        benchmark::DoNotOptimize(out.data());
    }
    fftw_destroy_plan(p);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FftwInverseOnly32768)->Unit(benchmark::kMicrosecond);

}  // namespace

VLD_BENCHMARK_MAIN()

// One tick of the run-time displays with a 10,000-sample plot, in each sample format, on the
// zero-latency simulated rack, against reading the same words by tag alone in the same run.
// Goal: the conversion and bookkeeping of the refresh add at most 25 % to the read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "KTco.h"
#include "paired.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace {

using vld::circuit::testing::CircuitBuilder;

constexpr int kDevice = 0x10001;  // the built-in rack's single-processor device
constexpr int kSamples = 10000;
constexpr int kBufferWords = 10000;
constexpr int kBlockBuf = 0x1055, kPlot = 0x192;

char* C(const CString& s) { return const_cast<char*>(s.GetString()); }

// Const -> buffer -> plot, compiled, built and loaded onto the rack.
struct Running {
    vld::time::FakeSleeper sleeper;
    CircuitBuilder builder;
    vld::circuit::testing::TableStudio studio{builder.Table()};
    CKTDoc doc;
    KTSymbol* plot = nullptr;
    CString tag;
    bool ok = false;

    Running() {
        auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
        vld::time::setSleeper(&sleeper);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
        KTSetStudio(&studio);
        doc.AddPage();
        doc.SetDeviceWord(kDevice);
        CKTModel& sheet = *doc.GetPageModel(0);
        KTSymbol* c = builder.Place(sheet, vld::circuit::testing::kConst, 40, 40);
        KTSymbol* b = builder.Place(sheet, kBlockBuf, 340, 40);
        plot = builder.Place(sheet, kPlot, 640, 40);
        if (!c || !b || !plot) return;
        builder.Link(sheet, c, "OUT1", b, "INP1");
        builder.Link(sheet, b, "OUT1", plot, "INP1");
        b->SetParameter(1, float(kBufferWords));
        CCircuitCompiler& compiler = doc.GetCompiler();
        if (compiler.Compile(doc) != 1 || compiler.Probes().size() != 1) return;
        if (compiler.Generate(1, 0, doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                              doc.ConfigWords().data(), nullptr) != 1 ||
            !compiler.BuildControlObjects())
            return;
        tag = compiler.Probes()[0]->name;
        CKTco& co = doc.GetKTco();
        ok = compiler.LoadCircuit(CKTDoc::kInterfaceUSB, kDevice);
        // Samples the conversion cannot skip: every value differs.
        std::vector<float> values(kBufferWords);
        for (int i = 0; i < kBufferWords; ++i) values[std::size_t(i)] = float(i % 977) - 400.0f;
        ok = ok && co.WriteTag(C(tag), values.data(), 0, kBufferWords) == 1;
    }
    ~Running() {
        KTSetStudio(nullptr);
        vld::time::setSleeper(nullptr);
    }

    // Weight 10 alone fills the turn table: the plot is read on every tick.
    void Shape(int format) {
        plot->SetParameter(1, 10.0f);
        plot->SetParameter(3, float(format));
        plot->SetParameter(4, 1.0f);
        plot->m_colValues[1] = float(kSamples);
        plot->m_colValues[2] = 0.0f;
    }
};

Running& running() {
    static Running* r = new Running;
    return *r;
}

// On a shared machine the fastest repetition is the one least disturbed by others.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

int WordsOf(int format) { return format == 2 ? kSamples / 2 : format == 3 ? kSamples / 4 : kSamples; }

void BM_RefreshDisplays(benchmark::State& state) {
    Running& r = running();
    if (!r.ok) return state.SkipWithError("the circuit did not load");
    r.Shape(int(state.range(0)));
    std::vector<KTSymbol*> redraw;
    for (auto _ : state) {
        redraw.clear();
        r.doc.GetCompiler().RefreshDisplays(kDevice, 0, redraw, false);
        if (redraw.size() != 1) return state.SkipWithError("the plot was not read");
    }
    state.counters["words"] = WordsOf(int(state.range(0)));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_RefreshDisplays)->ArgName("format")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// The reference: the same words read by tag into a buffer, nothing else.
void BM_ReadTagAlone(benchmark::State& state) {
    Running& r = running();
    if (!r.ok) return state.SkipWithError("the circuit did not load");
    const int words = WordsOf(int(state.range(0)));
    std::vector<float> buffer(CCircuitCompiler::kPlotBufferWords);
    CKTco& co = r.doc.GetKTco();
    for (auto _ : state) {
        if (!co.ReadTag(C(r.tag), buffer.data(), 0, words)) return state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["words"] = words;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_ReadTagAlone)->ArgName("format")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

}  // namespace

VLD_BENCHMARK_MAIN()

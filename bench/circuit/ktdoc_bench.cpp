// Saving and loading a circuit document of 10,000 components on 8 sheets (chains with
// fan-outs, parameter tags and value displays, all linked), against writing and reading the
// same bytes with fwrite and fread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/msgbox.h"

namespace {

namespace fs = std::filesystem;

constexpr int kComponents = 10000, kSheets = 8;

struct Fixture {
    Fixture() {
        // The host program owns the device: opening a document goes to no bus.
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{"tarnwell"}; });
        vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return int(vld::ui::IDOK); });
        vld::circuit::testing::CircuitBuilder build;
        if (!build.Loaded()) return;
        build.BuildLargeDocument(doc, kComponents, kSheets);
        bytes = doc.SaveToBytes();
        folder = fs::temp_directory_path() / ("ktdoc-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        file = (folder / "large.khx").string();
        reference = (folder / "reference.bin").string();
        doc.OnSaveDocument(file.c_str());
        // One load before timing: the first touch of a few hundred megabytes of fresh pages
        // is the operating system's cost and would fall on the first iteration.
        CKTDoc warm;
        warm.OnOpenDocument(file.c_str());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    CKTDoc doc;
    std::vector<BYTE> bytes;
    fs::path folder;
    std::string file, reference;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state) {
    if (!fixture().bytes.empty()) return true;
    state.SkipWithError("the staged component folder could not be loaded");
    return false;
}

void BM_SaveDocument(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.doc.OnSaveDocument(f.file.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
    state.counters["bytes"] = static_cast<double>(f.bytes.size());
}

void BM_LoadDocument(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    for (auto _ : state) {
        CKTDoc doc;
        benchmark::DoNotOptimize(doc.OnOpenDocument(f.file.c_str()));
        if (doc.GetPageCount() != kSheets) state.SkipWithError("the document did not read back");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_FwriteReference(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    for (auto _ : state) {
        FILE* out = std::fopen(f.reference.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(f.bytes.data(), 1, f.bytes.size(), out));
        std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_FreadReference(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    std::vector<BYTE> in(f.bytes.size());
    for (auto _ : state) {
        FILE* file = std::fopen(f.file.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(in.data(), 1, in.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

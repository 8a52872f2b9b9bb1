// Compiling a 10,000-component document (device word 0xF0001, eight sheets each on its own
// processor, chains with fan-outs, parameter tags and value displays) against loading and
// saving the same document. Goal: the compile takes no longer than load plus save.
// The 10,000-component document needs 782 slots on each processor, so its compile runs every
// phase and stops at the last check, the per-processor limit of 768; the 9,600-component one
// (750 slots) compiles through.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "paired.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"

namespace {

constexpr int kSheets = 8;

struct Large {
    explicit Large(int components) {
        vld::circuit::testing::ProcessBuilder(2).BuildLargeDocument(doc, components, kSheets);
        bytes = doc.SaveToBytes();
    }
    CKTDoc doc;
    std::vector<BYTE> bytes;
};

Large& large(int components) {
    static std::map<int, Large*> documents;
    Large*& l = documents[components];
    if (!l) l = new Large(components);
    return *l;
}

void BM_Compile(benchmark::State& state) {
    Large& l = large(static_cast<int>(state.range(0)));
    CCircuitCompiler compiler;
    int result = 0;
    for (auto _ : state) result = compiler.Compile(l.doc);
    if (state.range(0) < 10000 && result != 1) state.SkipWithError("the document did not compile");
    state.counters["nodes"] = compiler.NodeCount();
    state.counters["result"] = result;
}
BENCHMARK(BM_Compile)->Arg(10000)->Arg(9600)->Unit(benchmark::kMillisecond);

// The reference: reading the document's file and writing it again.
void BM_LoadAndSave(benchmark::State& state) {
    Large& l = large(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CKTDoc doc;
        doc.LoadFromBytes(l.bytes);
        benchmark::DoNotOptimize(doc.SaveToBytes());
    }
    state.counters["bytes"] = static_cast<double>(l.bytes.size());
}
BENCHMARK(BM_LoadAndSave)->Arg(10000)->Arg(9600)->Unit(benchmark::kMillisecond);

// The goal's figure: compile against load and save, paired in turn on the thread's CPU clock.
void BM_CompileAgainstLoadAndSave(benchmark::State& state) {
    Large& l = large(static_cast<int>(state.range(0)));
    CCircuitCompiler compiler;
    int result = 0;
    auto compile = [&] { result = compiler.Compile(l.doc); };
    auto loadAndSave = [&] {
        CKTDoc doc;
        doc.LoadFromBytes(l.bytes);
        benchmark::DoNotOptimize(doc.SaveToBytes());
    };
    compile();  // both once before the first pair
    loadAndSave();
    vld::bench::RunPairs(state, [] {}, compile, loadAndSave);
    if (state.range(0) < 10000 && result != 1) state.SkipWithError("the document did not compile");
}
BENCHMARK(BM_CompileAgainstLoadAndSave)
    ->Name("CompileAgainst/LoadAndSave")
    ->Arg(10000)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

}  // namespace

VLD_BENCHMARK_MAIN()

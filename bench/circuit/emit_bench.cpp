// Emitting a compiled circuit against reading what it emits, in one run: the large document of
// the compile bench is compiled once, then each round fills a device control object (Generate
// in mode 1 and BuildControlObjects) and saves it as a ".kho"; the reference reads that file
// back with ReadCOF. Goal: emitting and saving take at most twice as long as reading.
// The 10,000-component document stops at the per-processor limit of its compile (782 slots on
// each processor, 768 allowed), so there is nothing to emit; the 9,600-component one (750
// slots) is the largest of that shape that compiles.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "KTco.h"
#include "paired.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"

namespace {

constexpr int kSheets = 8;

std::string ObjectPath(int components) {
    return (std::filesystem::temp_directory_path() /
            ("vld_emit_bench_" + std::to_string(::getpid()) + "_" + std::to_string(components) + ".kho"))
        .string();
}

// A document compiled once, and the object file its emission writes.
struct Compiled {
    explicit Compiled(int components) : path(ObjectPath(components)) {
        vld::circuit::testing::ProcessBuilder(2).BuildLargeDocument(doc, components, kSheets);
        result = compiler.Compile(doc);
    }
    ~Compiled() { std::filesystem::remove(path); }
    // One emission into the object, saved unless told; false when a step failed.
    bool Emit(CKTco& object, bool save = true) {
        compiler.SetControlObject(object);
        return compiler.Generate(1, 0, doc.GetRateCode(), doc.GetTSlices(), 0.0f, doc.ConfigWords().data(), nullptr) == 1 &&
               compiler.BuildControlObjects() && (!save || object.SaveFile(path.data()) != 0);
    }
    CKTDoc doc;
    CCircuitCompiler compiler;
    std::string path;
    int result = 0;
};

Compiled& compiled(int components) {
    static std::map<int, std::unique_ptr<Compiled>> documents;
    auto& c = documents[components];
    if (!c) c = std::make_unique<Compiled>(components);
    return *c;
}

// The compiled document of the benchmark's size, or null once the benchmark is skipped.
Compiled* compiledOrSkip(benchmark::State& state) {
    Compiled& c = compiled(static_cast<int>(state.range(0)));
    if (c.result == 1) return &c;
    state.SkipWithError("the document did not compile");
    return nullptr;
}

void BM_EmitAndSave(benchmark::State& state) {
    Compiled* doc = compiledOrSkip(state);
    if (!doc) return;
    Compiled& c = *doc;
    CKTco object;
    bool ok = true;
    for (auto _ : state) ok = c.Emit(object) && ok;
    if (!ok) state.SkipWithError("emission failed");
    state.counters["components"] = object.GetNumOf(const_cast<char*>("Component"));
    state.counters["tags"] = object.GetNumOf(const_cast<char*>("ParTag/All"));
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(c.path));
}
BENCHMARK(BM_EmitAndSave)->Arg(9600)->Unit(benchmark::kMillisecond);

// The share of the above that is emission alone (the save writes the file safely: a temporary
// file synced to the disk, then renamed).
void BM_EmitOnly(benchmark::State& state) {
    Compiled* doc = compiledOrSkip(state);
    if (!doc) return;
    Compiled& c = *doc;
    CKTco object;
    bool ok = true;
    for (auto _ : state) ok = c.Emit(object, false) && ok;
    if (!ok) state.SkipWithError("emission failed");
}
BENCHMARK(BM_EmitOnly)->Arg(9600)->Unit(benchmark::kMillisecond);

// The reference: reading the file the emission wrote.
void BM_ReadCOF(benchmark::State& state) {
    Compiled& c = compiled(static_cast<int>(state.range(0)));
    CKTco written;
    if (c.result != 1 || !c.Emit(written)) {
        state.SkipWithError("nothing to read");
        return;
    }
    int components = 0;
    for (auto _ : state) {
        CKTco object;
        if (!object.ReadCOF(c.path.data())) state.SkipWithError("ReadCOF failed");
        components = object.GetNumOf(const_cast<char*>("Component"));
    }
    state.counters["components"] = components;
}
BENCHMARK(BM_ReadCOF)->Arg(9600)->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()

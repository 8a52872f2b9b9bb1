// Saving and loading a circuit document of 10,000 components on 8 sheets (chains with
// fan-outs, parameter tags and value displays, all linked), against writing and reading the
// same bytes with fwrite and fread. The goals are judged by the Against benchmarks, which time
// pairs back to back on the thread's CPU clock and give the ratios themselves: opening from memory
// against reading the same number of bytes as DWORDs from an archive (at most 10x), saving
// against writing them (at most 5x), the live heap per component after opening (a counting
// allocator; the goal of at most 4 KB is not met: the README gives the figure), and closing, per
// component, at full size against a quarter of it (about 1 when closing is linear, about 4 when it
// is quadratic). Each pair times its two sides in turn first, the other first in the next pair.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "paired.h"
#include "vld/archive.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/msgbox.h"

// The counting allocator: live heap bytes as the allocator hands them out.
namespace {
std::atomic<long long> g_liveBytes{0};
void* counted(void* p) {
    if (!p) throw std::bad_alloc();
    g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void uncount(void* p) noexcept {
    if (!p) return;
    g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void* alignedAlloc(std::size_t n, std::align_val_t a) {
    const auto align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    return std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p) g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(alignedAlloc(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(alignedAlloc(n, a)); }
void operator delete(void* p) noexcept { uncount(p); }
void operator delete[](void* p) noexcept { uncount(p); }
void operator delete(void* p, std::size_t) noexcept { uncount(p); }
void operator delete[](void* p, std::size_t) noexcept { uncount(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncount(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncount(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncount(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncount(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncount(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncount(p); }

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
        CKTDoc quarter;
        build.BuildLargeDocument(quarter, kComponents / 4, kSheets / 4);
        quarterBytes = quarter.SaveToBytes();
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    CKTDoc doc;
    std::vector<BYTE> bytes;
    std::vector<BYTE> quarterBytes;   // a document of a quarter of the components and sheets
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

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median of the pairs' ratios, the lowest and the highest.
void report(benchmark::State& state, std::vector<double> ratios) {
    vld::bench::ReportMachine(state);
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return;
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
}

void rawWrite(std::vector<BYTE>& out, std::size_t words) {
    CArchive ar(out);
    for (std::size_t i = 0; i < words; ++i) ar << static_cast<DWORD>(i);
    benchmark::DoNotOptimize(out.data());
}

void rawRead(const std::vector<BYTE>& in) {
    CArchive ar{std::span<const BYTE>(in)};
    DWORD sum = 0, v = 0;
    for (std::size_t i = 0; i < in.size() / 4; ++i) {
        ar >> v;
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
}

// Opening from memory against the raw archive read; with it, the heap the open document holds.
void BM_OpenAgainstRawRead(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    std::vector<BYTE> raw;
    rawWrite(raw, f.bytes.size() / 4);
    std::vector<double> ratios;
    double perComponent = 0;
    bool subjectFirst = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<CKTDoc>();
        state.ResumeTiming();
        // The document holds its heap from its open on: the raw read's buffers are gone before
        // it is counted, whichever side went first.
        long long held = 0;
        const auto open = [&] {
            const long long before = g_liveBytes.load();
            doc->LoadFromBytes(f.bytes);
            held = g_liveBytes.load() - before;
        };
        const auto [subject, reference] = vld::bench::TimePair(subjectFirst, open, [&] { rawRead(raw); }, threadSeconds);
        state.PauseTiming();
        perComponent = static_cast<double>(held) / kComponents;
        if (doc->GetPageCount() != kSheets) state.SkipWithError("the document did not read back");
        if (reference > 0) ratios.push_back(subject / reference);
        doc.reset();
        state.ResumeTiming();
    }
    report(state, std::move(ratios));
    state.counters["heap_bytes_per_component"] = perComponent;
}

void BM_SaveAgainstRawWrite(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    std::vector<double> ratios;
    bool subjectFirst = false;
    for (auto _ : state) {
        // Both write into a buffer of their own, grown as they go.
        std::vector<BYTE> raw;
        std::vector<BYTE> saved;
        const auto [subject, reference] = vld::bench::TimePair(
            subjectFirst, [&] { saved = f.doc.SaveToBytes(); }, [&] { rawWrite(raw, f.bytes.size() / 4); },
            threadSeconds);
        if (saved.size() != f.bytes.size()) state.SkipWithError("the document saved other bytes");
        if (reference > 0) ratios.push_back(subject / reference);
    }
    report(state, std::move(ratios));
}

// Seconds per component taking down a document opened from bytes.
double closeSeconds(const std::vector<BYTE>& bytes, int components) {
    auto doc = std::make_unique<CKTDoc>();
    doc->LoadFromBytes(bytes);
    const double t0 = threadSeconds();
    doc->DeleteContents();
    doc.reset();
    return (threadSeconds() - t0) / components;
}

void BM_CloseGrowth(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    std::vector<double> ratios;
    bool fullFirst = false;
    for (auto _ : state) {
        double quarter = 0, full = 0;
        vld::bench::TimePair(
            fullFirst, [&] { full = closeSeconds(f.bytes, kComponents); },
            [&] { quarter = closeSeconds(f.quarterBytes, kComponents / 4); }, [] { return 0.0; });
        if (quarter > 0) ratios.push_back(full / quarter);
    }
    report(state, std::move(ratios));
}

BENCHMARK(BM_OpenAgainstRawRead)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SaveAgainstRawWrite)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_CloseGrowth)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadReference)->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()

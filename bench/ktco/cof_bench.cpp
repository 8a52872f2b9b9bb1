// Saving and reading a compiled circuit of 10,000 components and 2,000 tags, against one
// fwrite / fread of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KTco.h"
#include "paired.h"

namespace {

// The process id in the name keeps two runs at the same time from overwriting each other's files:
// process 4321 with "-saved.kho" gets "ktco-bench-4321-saved.kho" in the temporary directory.
std::string FilePath(const char* leaf) {
    return (std::filesystem::temp_directory_path() / ("ktco-bench-" + std::to_string(::getpid()) + leaf)).string();
}

void Fill(CKTco& co) {
    for (int i = 0; i < 10000; ++i) {
        std::string name = "Cmp" + std::to_string(i);
        int words[16];
        // Component i gets the words i * 16 to i * 16 + 15, so component 2 holds 32 to 47 and no
        // value repeats between components.
        for (int k = 0; k < 16; ++k) words[k] = i * 16 + k;
        // 1 + i % 16 runs from 1 to 16 and so never passes the size of words.
        co.NewCmp(name.data(), i + 1)->Set(i % 4, 0x1000 + i % 200, words, 1 + i % 16, i, 0);
    }
    for (int i = 0; i < 2000; ++i) {
        std::string name = "Tag" + std::to_string(i), info = "[Gain] tag " + std::to_string(i);
        KTtag* t = co.NewTag(name.data(), i + 1);
        // The two ranges overlap: tag 256 has 0x0200 as its first target, the number tag 0 has as
        // its second, there with 2 and 'I'.
        t->m_target.Add(0x0100 + i, 1, 'A');
        t->m_target.Add(0x0200 + i, 2, 'I');
        t->SetInfString(info.data(), long(info.size()));
    }
}

struct Circuit {
    // saved has its initializer, so it is set before this body runs. The file is read back so that
    // the raw benchmarks move exactly as many bytes as SaveFile wrote.
    Circuit() {
        Fill(co);
        co.SaveFile(saved.data());
        FILE* f = std::fopen(saved.c_str(), "rb");
        bytes.resize(std::filesystem::file_size(saved));
        // After a short read bytes is empty, and all four benchmarks then report a rate of zero.
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    ~Circuit() {
        std::filesystem::remove(saved);
        // The scratch file is missing if no write benchmark ran; remove then just returns false.
        std::filesystem::remove(scratch);
    }
    CKTco co;
    std::string saved = FilePath("-saved.kho"), scratch = FilePath("-scratch.kho");
    std::vector<char> bytes;
};

Circuit& Shared() {
    // Built on the first call, which the benchmarks make ahead of their timed loops, and destroyed
    // at normal exit, which removes the files.
    static Circuit c;
    return c;
}

void BM_SaveFile(benchmark::State& state) {
    Circuit& c = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(c.co.SaveFile(c.scratch.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}

void BM_RawWrite(benchmark::State& state) {
    Circuit& c = Shared();
    for (auto _ : state) {
        // Opening and closing stay inside the loop because SaveFile is given a path, not an open
        // file; fclose also flushes what fwrite left buffered.
        FILE* f = std::fopen(c.scratch.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}

void BM_ReadCOF(benchmark::State& state) {
    Circuit& c = Shared();
    // One object serves the whole loop, so from the second iteration on ReadCOF works on an object
    // that has already read the file.
    CKTco co;
    for (auto _ : state) benchmark::DoNotOptimize(co.ReadCOF(c.saved.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}

void BM_RawRead(benchmark::State& state) {
    Circuit& c = Shared();
    std::vector<char> buffer(c.bytes.size());
    for (auto _ : state) {
        FILE* f = std::fopen(c.saved.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}

}  // namespace

BENCHMARK(BM_SaveFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCOF)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond);
VLD_BENCHMARK_MAIN()

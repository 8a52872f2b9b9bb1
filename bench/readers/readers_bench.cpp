// Loading 256 MB sample files from the page cache into float arrays. References in the same
// run: memcpy of the same number of bytes (raw formats) and libsndfile's sf_readf_float (WAV).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "J3DataFile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBytes = std::size_t{256} << 20;
fs::path gDir;

std::vector<char> RandomBytes(std::size_t n) {
    std::vector<char> b(n);
    std::mt19937_64 rng(12345);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(b.data() + i, &v, 8);
    }
    return b;
}

void WriteFile(const fs::path& p, const char* head, std::size_t headLen, const std::vector<char>& body) {
    std::ofstream out(p, std::ios::binary);
    out.write(head, static_cast<std::streamsize>(headLen));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
}

// Reads a file once so that the runs find it in the page cache.
void Warm(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
}

void MakeFiles() {
    gDir = fs::temp_directory_path() / ("vld-readers-bench-" + std::to_string(::getpid()));
    fs::create_directories(gDir);
    const std::vector<char> body = RandomBytes(kBytes);
    WriteFile(gDir / "data.f32", nullptr, 0, body);
    // One set of bytes serves all raw formats.
    fs::create_hard_link(gDir / "data.f32", gDir / "data.i32");
    fs::create_hard_link(gDir / "data.f32", gDir / "data.i16");

    // 16-bit stereo WAV of 256 MB of samples.
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    auto put32 = [&](int at, std::uint32_t v) { std::memcpy(h + at, &v, 4); };
    auto put16 = [&](int at, std::uint16_t v) { std::memcpy(h + at, &v, 2); };
    put32(4, static_cast<std::uint32_t>(36 + kBytes));
    put32(24, 48000);
    put32(28, 48000 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, static_cast<std::uint32_t>(kBytes));
    WriteFile(gDir / "data.wav", reinterpret_cast<const char*>(h), sizeof h, body);
    Warm(gDir / "data.f32");
    Warm(gDir / "data.wav");
}

// The reference: the same bytes copied from memory into a float array.
void BM_Memcpy(benchmark::State& state) {
    const std::vector<char> src = RandomBytes(kBytes);
    std::vector<float> dst(kBytes / 4, 1.0f);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// I16 files give twice their size in floats: the same memcpy of the output's size, counted by
// the file's bytes, shows what writing that much costs here.
void BM_MemcpyI16Output(benchmark::State& state) {
    const std::vector<char> src = RandomBytes(2 * kBytes);
    std::vector<float> dst(2 * kBytes / 4, 1.0f);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), 2 * kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void LoadRaw(benchmark::State& state, const char* name) {
    CJ3DataFile file((gDir / name).c_str(), 0, 0);
    // Like the references, the runs write into memory that is already mapped.
    if (file.LoadAll(0) <= 0) state.SkipWithError("nothing loaded");
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.LoadAll(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_LoadF32(benchmark::State& s) { LoadRaw(s, "data.f32"); }
void BM_LoadI32(benchmark::State& s) { LoadRaw(s, "data.i32"); }
void BM_LoadI16(benchmark::State& s) { LoadRaw(s, "data.i16"); }

// WAV: open, check and read every frame each time, as both readers do for a file.
void BM_WavLoad(benchmark::State& state) {
    CJ3DataFile file((gDir / "data.wav").c_str(), 0, 0);
    if (file.LoadAll(0) <= 0) state.SkipWithError("nothing loaded");
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.LoadAll(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_WavSndfile(benchmark::State& state) {
    std::vector<float> out(kBytes / 2, 1.0f);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open((gDir / "data.wav").c_str(), SFM_READ, &info);
        if (!sf) {
            state.SkipWithError("sf_open failed");
            break;
        }
        benchmark::DoNotOptimize(sf_readf_float(sf, out.data(), info.frames));
        sf_close(sf);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyI16Output)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadF32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadI32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadI16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WavLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WavSndfile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MakeFiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gDir, ec);
    return 0;
}

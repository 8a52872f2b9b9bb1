// Loading 256 MB sample files from the page cache into float arrays. References in the same
// run: memcpy of the same number of bytes (raw formats), and for WAV libsndfile reading the
// same file and mixing it to one channel of floats as the loader does, paired.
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
#include "paired.h"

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

// WAV against libsndfile doing the same work in the same process: open, check and read every
// frame, mix the two channels to one as the loader does ((left >> 1) + (right >> 1)) and store
// the mix as floats (v x 2^-15). The pairs run in turn first on the thread's CPU clock (the
// reads from the page cache are the thread's own time).
void SndfileMonoMix(std::vector<float>& out, std::vector<std::int16_t>& slice, bool& ok) {
    SF_INFO info{};
    SNDFILE* sf = sf_open((gDir / "data.wav").c_str(), SFM_READ, &info);
    if (!sf || info.channels != 2) {
        if (sf) sf_close(sf);
        ok = false;
        return;
    }
    const sf_count_t sliceFrames = static_cast<sf_count_t>(slice.size() / 2);
    std::size_t at = 0;
    for (sf_count_t got; (got = sf_readf_short(sf, slice.data(), sliceFrames)) > 0;) {
        const std::int16_t* s = slice.data();
        float* o = out.data() + at;
        for (sf_count_t i = 0; i < got; ++i) {
            const auto mixed = static_cast<std::int16_t>((s[2 * i] >> 1) + (s[2 * i + 1] >> 1));
            o[i] = static_cast<float>(mixed) * (1.0f / 32768.0f);
        }
        at += static_cast<std::size_t>(got);
    }
    sf_close(sf);
}

void BM_WavAgainstSndfile(benchmark::State& state) {
    CJ3DataFile file((gDir / "data.wav").c_str(), 0, 0);
    std::vector<float> out(kBytes / 4, 1.0f);
    std::vector<std::int16_t> slice(128 * 1024);  // 256 KB of frames a read, as the loader reads them
    bool ok = file.LoadAll(0) > 0;
    SndfileMonoMix(out, slice, ok);  // both outputs mapped before the first pair
    if (!ok) return state.SkipWithError("nothing loaded");
    vld::bench::RunPairs(
        state, [] {}, [&] { benchmark::DoNotOptimize(file.LoadAll(0)); },
        [&] {
            SndfileMonoMix(out, slice, ok);
            benchmark::DoNotOptimize(out.data());
        });
    if (!ok) state.SkipWithError("libsndfile could not read the file");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes * 2));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyI16Output)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadF32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadI32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadI16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WavAgainstSndfile)->Name("WavAgainst/SndfileMonoMix")->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace

int main(int argc, char** argv) {
    const int result = vld::bench::Main(argc, argv, MakeFiles);
    std::error_code ec;
    if (!gDir.empty()) fs::remove_all(gDir, ec);
    return result;
}

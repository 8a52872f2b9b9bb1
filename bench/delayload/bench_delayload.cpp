// A call through a bound import stub against a direct call and a call through a pointer into
// the library (what an ordinary dynamic link amounts to), in one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DelayTarget.h"
#include "paired.h"

int LocalAdd(int a, int b);

namespace fs = std::filesystem;

static void DirectCall(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        x = LocalAdd(x, 1);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(DirectCall);

static void PointerIntoLibrary(benchmark::State& state) {
    void* h = ::dlopen((fs::path(TARGET_DIR) / "DelayTargetOlder.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto add = reinterpret_cast<int (*)(int, int)>(::dlsym(h, "DT_Add"));
    benchmark::DoNotOptimize(add);
    int x = 0;
    for (auto _ : state) {
        x = add(x, 1);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(PointerIntoLibrary);

static void ThroughBoundStub(benchmark::State& state) {
    int x = DT_Add(0, 0);  // binds it
    for (auto _ : state) {
        x = DT_Add(x, 1);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(ThroughBoundStub);

int main(int argc, char** argv) {
    // An installation tree of the bench's own, holding the library in its library folder.
    fs::path base = fs::temp_directory_path() / ("vld-bench-delayload-" + std::to_string(::getpid()));
    fs::create_directories(base / "lib64");
    fs::create_directories(base / "exe.logs");
    fs::copy_file(fs::path(TARGET_DIR) / "DelayTarget.so", base / "lib64" / "DelayTarget.so");
    std::ofstream(base / "HKLM.reg") << "Windows Registry Editor Version 5.00\n\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\n\"BasePath\"=\""
                                     << base.string() << "\"\n";
    ::setenv("VLD_HKLM_FILE", (base / "HKLM.reg").c_str(), 1);
    const int result = vld::bench::Main(argc, argv);
    fs::remove_all(base);
    return result;
}

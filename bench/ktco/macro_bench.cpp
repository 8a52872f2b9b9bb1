// Macro tags: a macro tag whose script forwards its value to a plain tag, against a plain
// SetTagVal of that tag, and a macro tag whose script does nothing; on the main thread and the
// zero-latency simulated rack, with 200 other macro tags' modules in the script host.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "DelayLoad.h"
#include "KTco.h"
#include "paired.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace {

constexpr int kUsb = 4;
constexpr int kDevice = 1 << 16 | 1;  // the single-processor device of rack 1
constexpr int kOtherMacros = 200;

char* C(const char* s) { return const_cast<char*>(s); }

// "M<i>", the name of one of the other macros.
std::string OtherName(int i) {
    std::string name = "M";
    name += std::to_string(i);
    return name;
}

void AddMacro(CKTco& co, const std::string& name, int id, std::string script, const char* decoration = nullptr) {
    KTmactag* tag = co.NewMacTag(C(name.c_str()), id, decoration);
    if (tag) tag->SetScript(script.data(), int(script.size()));
}

struct OnRack {
    vld::time::FakeSleeper sleeper;
    CKTco co;
    bool ok = false;
    OnRack() {
        auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
        vld::delayload::ResetForTesting();
        vld::time::setSleeper(&sleeper);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
        int words[16] = {};
        co.NewCmp(C("Amp"), 1)->Set(0, 11, words, 1, 0, 0);
        co.NewTag(C("%Gain_Q2"), 2)->m_target.Add(1, 8, 'A');
        AddMacro(co, "Fwd", 3, "Sub Main\n  VLD.SetTagVal \"%Gain\", VLD.ValueIn\nEnd Sub\n", "_Q2");
        AddMacro(co, "Nop", 4, "Sub Main\nEnd Sub\n");
        for (int i = 0; i < kOtherMacros; ++i)
            AddMacro(co, OtherName(i), 10 + i, "Dim n\nSub Main\n  n = n + VLD.ValueIn\nEnd Sub\n");
        ok = co.Connect(kUsb, kDevice) == 1 && co.BuildChain() == 1;
        // Every module parsed once, as in a circuit that has run a while.
        for (int i = 0; ok && i < kOtherMacros; ++i) ok = co.SetTagVal(C(OtherName(i).c_str()), 1.0f) != 0;
    }
    ~OnRack() { vld::time::setSleeper(nullptr); }
};

void Writes(benchmark::State& state, const char* tag) {
    OnRack rack;
    if (!rack.ok) return state.SkipWithError(rack.co.GetError());
    float v = 0.0f;
    for (auto _ : state)
        if (!rack.co.SetTagVal(C(tag), v += 1.0f)) return state.SkipWithError("write failed");
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainSetTagVal(benchmark::State& state) { Writes(state, "%Gain_Q2"); }
void BM_ForwardingMacroTag(benchmark::State& state) { Writes(state, "Fwd"); }
void BM_EmptyMacroTag(benchmark::State& state) { Writes(state, "Nop"); }
BENCHMARK(BM_PlainSetTagVal);
BENCHMARK(BM_ForwardingMacroTag);
BENCHMARK(BM_EmptyMacroTag);

}  // namespace

VLD_BENCHMARK_MAIN()

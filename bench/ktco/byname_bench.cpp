// Tags by name: writes and reads per second on a zero-latency simulated rack over each
// interface, and name lookups alone paired against std::unordered_map finds of the same names
// (lower-cased per find, the same work; and with the key already lower case); a memory transfer
// by tag paired against the bus device client's own.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "KTco.h"
#include "jDrvc.h"
#include "paired.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace {

constexpr int kTags = 2000;
constexpr int kDevice = 1 << 16 | 1;  // the single-processor device of rack 1

char* C(const char* s) { return const_cast<char*>(s); }

// Circuit names as a compiler makes them, and the same names as users type them, asked for
// in a shuffled order (the same for every benchmark).
struct Names {
    std::vector<std::string> stored, asked, lowered;
    Names() {
        for (int i = 0; i < kTags; ++i) {
            std::string n = "Ch" + std::to_string(i % 64) + "Gain" + std::to_string(i / 64);
            stored.push_back(n);
            std::string a = n, l = n;
            for (std::size_t k = 0; k < a.size(); ++k) {
                l[k] = char(std::tolower(static_cast<unsigned char>(n[k])));
                a[k] = k % 2 ? char(std::toupper(static_cast<unsigned char>(n[k]))) : l[k];
            }
            a_.push_back(a);
            l_.push_back(l);
        }
        std::vector<std::size_t> order(kTags);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (std::size_t i : order) {
            asked.push_back(a_[i]);
            lowered.push_back(l_[i]);
        }
    }
    std::vector<std::string> a_, l_;
};

const Names& names() {
    static Names n;
    return n;
}

// kTags tags on the parameters of one component.
// kTags tags on the parameters of one component, and a tag on a second one's 64 words of data
// memory.
constexpr int kBuffer = 2;  // the buffer's component address
void Fill(CKTco& co) {
    int words[16] = {};
    co.NewCmp(C("Amp"), 1)->Set(0, 11, words, 1, 0, 0);
    for (int i = 0; i < kTags; ++i)
        co.NewTag(C(names().stored[std::size_t(i)].c_str()), i + 1)->m_target.Add(1, 8 + i % 24, 'A');
    int buffer[16] = {64};
    co.NewCmp(C("Buf"), kTags + 1)->Set(0, 0x4000 | 12, buffer, 1, 0, 0);
    co.NewTag(C("Buffer"), kTags + 2)->m_target.Add(kBuffer, 0, 'D');
}

// Name lookups of every tag, 20 times over, by the circuit object and by a std::unordered_map
// holding the same names lower case, paired as the other benches pair their sides. The
// headline reference does the lookup's own work: it folds each name as typed to lower case,
// then finds it. The second finds names already lower case, less work than the lookup does.
template <bool Fold>
void BM_LookupAgainst(benchmark::State& state) {
    constexpr int kRounds = 20;
    CKTco co;
    Fill(co);
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < kTags; ++i) map[names().lowered[std::size_t(i)]] = i;
    std::string key;
    auto lookups = [&] {
        for (int r = 0; r < kRounds; ++r)
            for (const std::string& name : names().asked)
                // Asked for a name it holds, NewTag hands out that tag and touches nothing
                // else: the lookup alone, as a map find that does not read the value.
                benchmark::DoNotOptimize(co.NewTag(C(name.c_str()), 0));
    };
    auto finds = [&] {
        for (int r = 0; r < kRounds; ++r)
            for (std::size_t i = 0; i < names().asked.size(); ++i) {
                if constexpr (Fold) {
                    key = names().asked[i];
                    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
                    benchmark::DoNotOptimize(map.find(key));
                } else {
                    benchmark::DoNotOptimize(map.find(names().lowered[i]));
                }
            }
    };
    lookups();
    finds();
    vld::bench::RunPairs(state, [] {}, lookups, finds);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRounds * kTags);
}
BENCHMARK(BM_LookupAgainst<true>)->Name("LookupAgainst/FoldThenFind")->Iterations(51)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupAgainst<false>)->Name("LookupAgainst/LowerCaseKey")->Iterations(51)->Unit(benchmark::kMillisecond);

// A circuit loaded on the device of the built-in rack over one interface.
struct OnRack {
    vld::time::FakeSleeper sleeper;
    CKTco co;
    bool ok = false;
    explicit OnRack(int interfaceCode) {
        auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
        vld::time::setSleeper(&sleeper);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
        Fill(co);
        ok = co.Connect(interfaceCode, kDevice) == 1 && co.BuildChain() == 1;
    }
    ~OnRack() { vld::time::setSleeper(nullptr); }
};

void BM_SetTagVal(benchmark::State& state) {
    OnRack rack(int(state.range(0)));
    if (!rack.ok) return state.SkipWithError(rack.co.GetError());
    std::size_t i = 0;
    float v = 0.0f;
    for (auto _ : state) {
        if (!rack.co.SetTagVal(C(names().asked[i].c_str()), v += 1.0f)) return state.SkipWithError("write failed");
        if (++i == kTags) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SetTagVal)->ArgName("interface")->Arg(1)->Arg(4)->Arg(5);

void BM_GetTagVal(benchmark::State& state) {
    OnRack rack(int(state.range(0)));
    if (!rack.ok) return state.SkipWithError(rack.co.GetError());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rack.co.GetTagVal(C(names().asked[i].c_str())));
        if (++i == kTags) i = 0;
    }
    if (rack.co.HasError()) state.SkipWithError(rack.co.GetError());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GetTagVal)->ArgName("interface")->Arg(1)->Arg(4)->Arg(5);

// A one-word memory transfer by tag, with the host's check that it lies inside the tag's
// memory, paired against the same transfer through the bus device client alone: what the check
// adds to a transfer of the smallest size, where it weighs most.
template <bool Write>
void BM_MemoryAgainst(benchmark::State& state) {
    OnRack rack(int(state.range(0)));
    if (!rack.ok) return state.SkipWithError(rack.co.GetError());
    const int device = rack.co.GetTargetDev();
    float value = 1.5f;
    int word = 0;
    bool failed = false;
    vld::bench::RunPairs(
        state, [] {},
        [&] {
            const int r = Write ? rack.co.WriteTag(C("Buffer"), &value, 63, 1) : rack.co.ReadTag(C("Buffer"), &value, 63, 1);
            failed |= r != 1;
        },
        [&] {
            const int r = Write ? KTXwriteCmpDM(device, 1, kBuffer, 63, &word) : KTXreadCmpDM(device, 1, kBuffer, 63, &word);
            failed |= r != 0;
        });
    if (failed) state.SkipWithError("a transfer failed");
}
BENCHMARK(BM_MemoryAgainst<false>)->Name("MemoryAgainst/PlainRead")->ArgName("interface")->Arg(1)->Arg(4)->Arg(5);
BENCHMARK(BM_MemoryAgainst<true>)->Name("MemoryAgainst/PlainWrite")->ArgName("interface")->Arg(1)->Arg(4)->Arg(5);

}  // namespace

VLD_BENCHMARK_MAIN()

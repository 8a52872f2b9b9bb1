#pragma once
// What the paired benchmarks share. A subject and its reference are timed back to back in each
// iteration, in turn first, so a machine whose speed drifts slows both alike; the median of
// the pairs' ratios is the figure, printed with its spread. Every figure is printed with what
// another run needs to reproduce it: the CPU model in the context, and in each row the load
// (one-minute average, /proc/loadavg) when the benchmark ended and the core it ran on.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vld::bench {

// The thread's CPU time: time the thread waits for the core does not count.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU time of every thread of the process: for work that hands parts of itself to other
// threads of the process (Qt's raster engine fills and copies large areas on its pool's
// threads) while this one waits.
inline double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// For work that waits on other threads or processes.
inline double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

inline std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(' ', colon + 1));
        }
    return "unknown";
}

// The processors the process may run on, as taskset gives them ("3", "0-7").
inline std::string AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::string list;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!list.empty()) list += ',';
        list += last == c ? std::to_string(c) : std::to_string(c) + "-" + std::to_string(last);
        c = last;
    }
    return list;
}

// Printed once before the figures; a program adds what else its figures depend on (fonts).
inline void AddMachineContext() {
    benchmark::AddCustomContext("cpu_model", CpuModel());
    benchmark::AddCustomContext("cores_allowed", AllowedCores());
    char load[32];
    std::snprintf(load, sizeof load, "%.2f", LoadAverage());
    benchmark::AddCustomContext("load_at_start", load);
}

// The machine's state when a figure was taken, in its row.
inline void ReportMachine(benchmark::State& state) {
    state.counters["load"] = LoadAverage();
    state.counters["core"] = sched_getcpu();
}

// The ratios (or shares) of the pairs, reported as <name>_median, _min and _max.
class Pairs {
public:
    void Add(double subject, double reference) {
        if (subject > 0 && reference > 0) m_ratios.push_back(subject / reference);
    }
    double Median() const {
        if (m_ratios.empty()) return 0;
        std::vector<double> v = m_ratios;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    void Report(benchmark::State& state, const std::string& name = "ratio") const {
        if (m_ratios.empty()) return;
        const auto [low, high] = std::minmax_element(m_ratios.begin(), m_ratios.end());
        state.counters[name + "_median"] = Median();
        state.counters[name + "_min"] = *low;
        state.counters[name + "_max"] = *high;
    }

private:
    std::vector<double> m_ratios;
};

// One pair: subject and reference each timed with clock, the one first that did not go first
// in the pair before. Answers the two times (subject, reference).
template <class Subject, class Reference, class Clock = double (*)()>
std::pair<double, double> TimePair(bool& subjectFirst, Subject&& subject, Reference&& reference,
                                   Clock clock = ThreadSeconds) {
    auto time = [&](auto& work) {
        const double t0 = clock();
        work();
        return clock() - t0;
    };
    double s = 0, r = 0;
    if (subjectFirst) {
        s = time(subject);
        r = time(reference);
    } else {
        r = time(reference);
        s = time(subject);
    }
    subjectFirst = !subjectFirst;
    return {s, r};
}

// The usual paired benchmark: each iteration one pair, the ratio subject / reference; prepare
// runs untimed before each pair.
template <class Prepare, class Subject, class Reference, class Clock = double (*)()>
void RunPairs(benchmark::State& state, Prepare&& prepare, Subject&& subject, Reference&& reference,
              Clock clock = ThreadSeconds) {
    Pairs pairs;
    bool subjectFirst = false;
    for (auto _ : state) {
        prepare();
        const auto [s, r] = TimePair(subjectFirst, subject, reference, clock);
        pairs.Add(s, r);
    }
    pairs.Report(state);
    ReportMachine(state);
}

// The benchmarks' main: the machine facts, then what the program prepares (files, more
// context), before the figures.
inline int Main(int argc, char** argv, void (*prepare)() = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    AddMachineContext();
    if (prepare) prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vld::bench

// BENCHMARK_MAIN with the machine facts.
#define VLD_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return vld::bench::Main(argc, argv); }

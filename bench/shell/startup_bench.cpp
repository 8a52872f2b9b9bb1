// The studio's start as a user meets it: the whole process of TAvixEx started offscreen,
// ending after the main window's first paint with the component table loaded, against a bare
// QMainWindow program started and ended the same way, and against a program of the Qt widgets
// the studio's start shows (qt_frame_widgets), which tells what of the studio's time is Qt's
// own. Each is timed two ways (argument profile): 0 the first start, over an empty profile
// every time, 1 a later start, over the profile an untimed start left and kept.
// The processes' own readings of their phases (window made, first paint) are counters; the
// component specifications' load, the first phase inside the frame, is timed in-process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "paired.h"
#include "vld/circuit/spectable.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path Stage() {
    const char* stage = std::getenv("VLD_STAGE");
    if (stage && *stage) return stage;
    // The bench runs from stage/bench.
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

struct Run {
    bool ok = false;
    std::string out;
};

// Runs the program to its end; its standard output is kept.
Run RunProgram(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Run run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText(env);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid) run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// "<name> <n> ms" from a program's report; -1 when missing.
double Phase(const std::string& out, const std::string& name) {
    const auto at = out.find(name + " ");
    return at == std::string::npos ? -1 : std::strtod(out.c_str() + at + name.size() + 1, nullptr);
}

// One start of the program with its profile in the scratch folder and no session bus: emptied
// first, as on a fresh machine, or as the starts before left it. Answers its wall time, -1
// when it failed.
double StartOnce(const fs::path& program, const std::vector<std::string>& args, const fs::path& work, bool emptied,
                 Run& run) {
    if (emptied) fs::remove_all(work);
    fs::create_directories(work);
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "VLD_HKLM_FILE=" + (work / "HKLM.reg").string(),
                                       "VLD_HKCU_FILE=" + (work / "HKCU.reg").string(),
                                       "DBUS_SESSION_BUS_ADDRESS=disabled:", "XDG_DATA_HOME=" + work.string()};
    const auto begin = std::chrono::steady_clock::now();
    run = RunProgram(program, args, env);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    return run.ok ? took.count() : -1;
}

fs::path ScratchFolder() { return fs::temp_directory_path() / ("vld-startup-bench-" + std::to_string(::getpid())); }

// Argument 0 of the start benchmarks: 1 keeps the profile.
bool KeptProfile(const benchmark::State& state) { return state.range(0) != 0; }

// Before a kept profile's starts: one untimed start of each program to make it.
bool MakeProfile(const fs::path& work, const std::vector<std::pair<fs::path, std::vector<std::string>>>& starts) {
    fs::remove_all(work);
    for (const auto& [program, args] : starts) {
        Run run;
        if (StartOnce(program, args, work, false, run) < 0) return false;
    }
    return true;
}

void TimeStart(benchmark::State& state, const fs::path& program, const std::vector<std::string>& args) {
    if (!fs::exists(program)) {
        state.SkipWithError(("not built: " + program.string()).c_str());
        return;
    }
    const fs::path work = ScratchFolder();
    const bool kept = KeptProfile(state);
    if (kept && !MakeProfile(work, {{program, args}})) {
        fs::remove_all(work);
        return state.SkipWithError("the program failed");
    }
    double framed = 0, painted = 0;
    for (auto _ : state) {
        Run run;
        const double took = StartOnce(program, args, work, !kept, run);
        if (took < 0) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(took);
        framed += Phase(run.out, "frame");
        painted += Phase(run.out, "first paint");
    }
    fs::remove_all(work);
    if (state.iterations() > 0) {
        state.counters["frame_ms"] = framed / double(state.iterations());
        state.counters["first_paint_ms"] = painted / double(state.iterations());
    }
}

// The studio's start against a Qt program's (the bare main window, or the studio's widgets
// made by Qt alone), the two processes started in turn and timed on the wall clock (each is a
// whole process; pin the bench and both follow). They share the profile: emptied before every
// start, or made by one untimed start of each and kept.
void StudioStartAgainst(benchmark::State& state, const fs::path& reference) {
    const fs::path studio = Stage() / "bin/TAvixEx";
    for (const fs::path& p : {studio, reference})
        if (!fs::exists(p)) return state.SkipWithError(("not built: " + p.string()).c_str());
    const std::vector<std::string> studioArgs{"-ExitAfterPaint"};
    const fs::path work = ScratchFolder();
    const bool kept = KeptProfile(state);
    bool ok = !kept || MakeProfile(work, {{studio, studioArgs}, {reference, {}}});
    auto start = [&](const fs::path& program, const std::vector<std::string>& args) {
        Run run;
        ok = StartOnce(program, args, work, !kept, run) >= 0 && ok;
    };
    if (ok)
        vld::bench::RunPairs(
            state, [] {}, [&] { start(studio, studioArgs); }, [&] { start(reference, {}); },
            vld::bench::WallSeconds);
    fs::remove_all(work);
    if (!ok) state.SkipWithError("a program failed");
}

void BM_StudioStartAgainstBare(benchmark::State& state) { StudioStartAgainst(state, Stage() / "bench/bare_mainwindow"); }

void BM_StudioStartAgainstFrameWidgets(benchmark::State& state) {
    StudioStartAgainst(state, Stage() / "bench/qt_frame_widgets");
}

void BM_StudioStart(benchmark::State& state) { TimeStart(state, Stage() / "bin/TAvixEx", {"-ExitAfterPaint"}); }

void BM_BareMainWindowStart(benchmark::State& state) { TimeStart(state, Stage() / "bench/bare_mainwindow", {}); }

void BM_FrameWidgetsStart(benchmark::State& state) { TimeStart(state, Stage() / "bench/qt_frame_widgets", {}); }

// The first phase of the frame: the component specifications from the staged folder.
void BM_LoadComponentSpecs(benchmark::State& state) {
    const fs::path folder = Stage() / "CmpSym";
    CCmpSpecTable table;
    for (auto _ : state) {
        std::vector<CString> messages;
        if (!table.LoadComponentSpecs(folder, messages)) {
            state.SkipWithError("the component specifications did not load");
            break;
        }
    }
    state.counters["records"] = table.Count();
}

}  // namespace

// Argument profile: 0 the first start (emptied each time), 1 a later one (kept).
void Starts(benchmark::internal::Benchmark* b) {
    b->ArgName("profile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
}

// The same for the pairs, twice as many: the starts share the core with whatever else runs, and
// more pairs keep the median steady.
void PairedStarts(benchmark::internal::Benchmark* b) {
    b->ArgName("profile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
}

BENCHMARK(BM_StudioStart)->Name("Startup/TAvixEx")->UseManualTime()->Apply(Starts);
BENCHMARK(BM_BareMainWindowStart)->Name("Startup/BareQMainWindow")->UseManualTime()->Apply(Starts);
BENCHMARK(BM_FrameWidgetsStart)->Name("Startup/QtFrameWidgets")->UseManualTime()->Apply(Starts);
BENCHMARK(BM_StudioStartAgainstBare)->Name("StartupAgainst/BareMainWindow")->UseRealTime()->Apply(PairedStarts);
BENCHMARK(BM_StudioStartAgainstFrameWidgets)
    ->Name("StartupAgainst/QtFrameWidgets")
    ->UseRealTime()
    ->Apply(PairedStarts);
BENCHMARK(BM_LoadComponentSpecs)->Name("Startup/LoadComponentSpecs")->Unit(benchmark::kMillisecond);

VLD_BENCHMARK_MAIN()

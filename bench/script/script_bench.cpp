// One million iterations of arithmetic and a call into an extension object in the script
// engine, alone and against the same loop in Python 3.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vld/script.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "paired.h"

extern char** environ;

namespace {

using namespace vld::script;

constexpr int64_t kIterations = 1000000;

class Accumulator : public Object {
public:
  double total = 0;
  int32_t findMember(std::string_view name) override { return equalsNoCase(name, "Add") ? 0 : -1; }
  bool invoke(int32_t, CallKind, std::span<Variant> args, Variant&, CallError& error) override {
    double d;
    if (args.size() != 1 || toDouble(args[0], d) != 0) {
      error.number = 450;
      return false;
    }
    total += d;
    return true;
  }
};

const char* const kScript = R"(
Sub Main()
  Dim i As Long, s As Double
  For i = 1 To 1000000
    s = s + i * 0.5 - 1
    VLD.Add s
  Next
End Sub
)";

void BM_ScriptLoop(benchmark::State& state) {
  Engine engine;
  Accumulator acc;
  engine.addExtension("VLD.", &acc);
  Module* m = engine.addModule("*bench", kScript);
  int32_t main = m ? engine.findProcedure(m, "Main") : -1;
  if (main < 0) {
    state.SkipWithError("script does not parse");
    return;
  }
  for (auto _ : state) {
    if (!engine.invoke(m, main)) {
      state.SkipWithError(engine.errorDescription().c_str());
      return;
    }
  }
  benchmark::DoNotOptimize(acc.total);
  state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);

// The same loop in Python 3, run on request by one interpreter started before the timing, so
// its start-up is left out: each line read runs the loop once and answers when done.
const char* const kPython = R"(
import sys
class Ext:
    def __init__(self): self.total = 0.0
    def Add(self, v): self.total += v
VLD = Ext()
def main():
    s = 0.0
    for i in range(1, 1000001):
        s = s + i * 0.5 - 1
        VLD.Add(s)
while sys.stdin.readline():
    main()
    sys.stdout.write("done\n")
    sys.stdout.flush()
)";

// The interpreter as a child process on two pipes; it inherits the bench's cores.
class Python {
public:
  Python() {
    std::signal(SIGPIPE, SIG_IGN);  // an interpreter gone is a failed run, not the bench's end
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0) return;
    if (::pipe(fromChild) != 0) {
      closeBoth(toChild);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = "/usr/bin/python3", flag = "-c", script = kPython;
    char* argv[] = {program.data(), flag.data(), script.data(), nullptr};
    const bool spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    if (!spawned) {
      m_pid = -1;
      stop();
    }
  }
  ~Python() { stop(); }
  Python(const Python&) = delete;
  Python& operator=(const Python&) = delete;

  // Runs the loop once; false when the interpreter is gone.
  bool run() {
    if (m_in < 0 || ::write(m_in, "\n", 1) != 1) return false;
    char answer[8];
    std::size_t got = 0;
    while (got < 5) {
      const ssize_t n = ::read(m_out, answer + got, 5 - got);
      if (n <= 0) return false;
      got += std::size_t(n);
    }
    return std::string_view(answer, 5) == "done\n";
  }

private:
  static void closeBoth(int fds[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void stop() {
    if (m_in >= 0) ::close(m_in);  // end of input ends the interpreter's loop
    if (m_out >= 0) ::close(m_out);
    m_in = m_out = -1;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
};

// The script engine's loop against Python's, timed in turn in every iteration on the one wall
// clock of this process (the interpreter is another process; pin the bench and it follows).
// Reported: the engine's time over Python's.
void BM_ScriptAgainstPython(benchmark::State& state) {
  Engine engine;
  Accumulator acc;
  engine.addExtension("VLD.", &acc);
  Module* m = engine.addModule("*bench", kScript);
  const int32_t main = m ? engine.findProcedure(m, "Main") : -1;
  if (main < 0) return state.SkipWithError("script does not parse");
  Python python;
  bool ok = true;
  auto script = [&] { ok = engine.invoke(m, main) && ok; };
  auto reference = [&] { ok = python.run() && ok; };
  script();  // both warm before the first pair
  reference();
  if (!ok) return state.SkipWithError("the script or /usr/bin/python3 failed");
  vld::bench::RunPairs(state, [] {}, script, reference, vld::bench::WallSeconds);
  if (!ok) state.SkipWithError("the script or /usr/bin/python3 failed");
  benchmark::DoNotOptimize(acc.total);
}
BENCHMARK(BM_ScriptAgainstPython)->Name("ScriptAgainst/Python3")->Unit(benchmark::kMillisecond)->Iterations(21);

// The reference's version, printed with the machine facts: its figures depend on it.
void AddPythonContext() {
  std::string version = "unknown";
  if (FILE* p = ::popen("/usr/bin/python3 --version 2>&1", "r")) {
    char line[128];
    if (std::fgets(line, sizeof line, p)) {
      version = line;
      while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
    }
    ::pclose(p);
  }
  benchmark::AddCustomContext("reference", version);
}

}  // namespace

int main(int argc, char** argv) { return vld::bench::Main(argc, argv, AddPythonContext); }

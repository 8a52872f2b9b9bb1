// One million iterations of arithmetic and a call into an extension object, in the script
// engine and, in the same run, the same loop in Python 3.
#include <benchmark/benchmark.h>
#include <vld/script.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The interpreter's start-up is left out: the script times its own loop.
const char* const kPython = R"(
import time
class Ext:
    def __init__(self): self.total = 0.0
    def Add(self, v): self.total += v
VLD = Ext()
def main():
    s = 0.0
    for i in range(1, 1000001):
        s = s + i * 0.5 - 1
        VLD.Add(s)
t = time.perf_counter()
main()
print(time.perf_counter() - t)
)";

void BM_PythonLoop(benchmark::State& state) {
  std::string cmd = "/usr/bin/python3 -c '";
  cmd += kPython;
  cmd += "'";
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("cannot run /usr/bin/python3");
      return;
    }
    char line[64] = {};
    bool got = std::fgets(line, sizeof line, p) != nullptr;
    int rc = pclose(p);
    if (!got || rc != 0) {
      state.SkipWithError("python3 failed");
      return;
    }
    state.SetIterationTime(std::strtod(line, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_PythonLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();

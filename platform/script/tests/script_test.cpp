// What hosts rely on: extensions, persistent modules, Main, stop, events, re-entry, and a
// longer program that exercises the dialect as a whole.
#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>
#include <utility>

#include "harness.h"

namespace vld::script::test {
namespace {

// Drives script engines the way a host does and compares what comes back with fixed answers. A
// typical test adds module text under a name, looks up a procedure's index with findProcedure,
// passes module and index to invoke, then reads the result from an extension object's fields, the
// collected print output or the engine's error getters. Events and dialog callbacks run in the
// middle of an invoke, and several tests use them to ask for a stop, which has to surface as error
// 18. Module variables live in the engine between invokes, so the order of calls within a test is
// part of what it checks.
TEST(Extensions, PrefixesAreCheckedAndUnique) {
  Engine engine;
  // Two separate objects, so a call sent to the wrong prefix shows up as a value in the wrong one.
  Probe a, b;
  struct Row {
    const char* prefix;
    Object* object;
    // The answer addExtension has to give. The rows run in order on one engine: once "VLD." is
    // taken, the same prefix with another object is refused, and so is "vld.", since prefixes
    // differ by more than case. The other refusals are malformed prefixes and a null object.
    bool ok;
  } rows[] = {
      {"VLD.", &a, true}, {"NUV.", &b, true}, {"VLD.", &b, false}, {"vld.", &b, false}, {"NUV", &b, false},
      {".", &b, false},   {"X.", nullptr, false}, {"1A.", &b, false}, {"A B.", &b, false}, {"", &b, false},
  };
  for (const Row& r : rows) EXPECT_EQ(engine.addExtension(r.prefix, r.object), r.ok) << r.prefix;
  // both are reachable, each by its own prefix
  engine.setPrintHandler([](std::string_view) {});
  // Different starting values tell the two objects apart. Main reads 2 through NUV, adds 10 and
  // writes 12 through VLD into a; with the prefixes swapped, a would stay at 1 and b would become
  // 11.
  a.value = 1;
  b.value = 2;
  Module* m = engine.addModule("*m", "Sub Main()\nVLD.Value = NUV.Value + 10\nEnd Sub\n");
  ASSERT_NE(m, nullptr) << engine.errorDescription();
  ASSERT_TRUE(engine.invoke(m, engine.findProcedure(m, "Main")));
  EXPECT_EQ(a.value, 12);
}

// n is declared at module level, so it outlives a single run of Main. Writing it to VLD.Value is
// how the test sees the count from outside.
const char* const kCounterModule = R"(
Dim n As Long
Sub Main()
  n = n + 1
  VLD.Value = n
End Sub
)";

TEST(Modules, PersistByNameUntilRemoved) {
  Host host;
  Module* m = host.engine.addModule("*Gain", kCounterModule);
  ASSERT_NE(m, nullptr);
  // The index is looked up once and used again for the later runs, because it belongs to the
  // parsed module and not to a single run.
  int32_t main = host.engine.findProcedure(m, "Main");
  ASSERT_GE(main, 0);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(host.engine.invoke(m, main));
    EXPECT_EQ(host.probe.value, i);
  }
  // adding the name again gives the module that is there, state and all
  EXPECT_EQ(host.engine.addModule("*Gain", "this does not parse ("), m);
  // The count goes on from 3 to 4, which shows that the unparsable text passed under the same name
  // neither replaced the module nor reset n.
  ASSERT_TRUE(host.engine.invoke(m, main));
  EXPECT_EQ(host.probe.value, 4);
  // removed, it is parsed anew and starts afresh
  EXPECT_TRUE(host.engine.removeModule("*Gain"));
  // The first removal freed the name, so a second one finds nothing and answers false.
  EXPECT_FALSE(host.engine.removeModule("*Gain"));
  EXPECT_FALSE(host.engine.invoke(m, main)) << "a removed module's handle is refused";
  // The same source under the same name is parsed this time, because the name is free again. The
  // index is looked up anew as well, as the old one went with the old module.
  Module* again = host.engine.addModule("*Gain", kCounterModule);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(host.engine.invoke(again, host.engine.findProcedure(again, "Main")));
  // A fresh n starts at 0 and Main raises it to 1; a 5 here would mean the old variables had
  // survived the removal.
  EXPECT_EQ(host.probe.value, 1);
}

TEST(Modules, FindsParameterlessProcedures) {
  Engine engine;
  Module* m = engine.addModule("*m", R"(
Sub main()
End Sub
Sub Needs(x)
End Sub
Sub Takes(Optional x)
End Sub
Function F()
End Function
)");
  ASSERT_NE(m, nullptr);
  // Indexes follow the order of declaration from 0, and names are matched without regard to case.
  EXPECT_EQ(engine.findProcedure(m, "MAIN"), 0);
  // A required parameter rules a procedure out, since invoke passes no arguments.
  EXPECT_EQ(engine.findProcedure(m, "Needs"), -1);
  // An Optional parameter does not rule it out. Needs still takes up index 1 although it cannot be
  // found, so Takes is 2.
  EXPECT_EQ(engine.findProcedure(m, "Takes"), 2);
  EXPECT_EQ(engine.findProcedure(m, "F"), 3);
  EXPECT_EQ(engine.findProcedure(m, "Missing"), -1);
  EXPECT_EQ(engine.findProcedure(nullptr, "Main"), -1);
  // Four procedures give indexes 0 to 3; one beyond them is answered with false.
  EXPECT_FALSE(engine.invoke(m, 17));
}

TEST(Modules, OptionBaseSetsTheDefaultLowerBound) {
  Host host;
  Outcome o = host.run(R"(Option Base 1
Option Compare Binary
Dim g(3) As Long
Sub Main()
  Dim a(2), b() As Single, c(0 To 1)
  ReDim b(4)
  Debug.Print LBound(g) & UBound(g) & LBound(a) & UBound(a) & LBound(b) & UBound(b) & LBound(c) & (vbNewLine = vbCrLf)
End Sub
)");
  ASSERT_TRUE(o.ok) << o.line << " " << o.description;
  // Read in order: g runs 1 to 3, a 1 to 2 and b, sized by ReDim, 1 to 4, while c keeps its
  // explicit lower bound 0. That gives 13, 12, 14, 0 and then True for the comparison of the line
  // ends.
  EXPECT_EQ(o.out, "1312140True\n");
  // Option Base takes 0 or 1 only, so the module is refused at parsing and addModule gives null.
  EXPECT_FALSE(host.engine.addModule("*t", "Option Base 2\n"));
  EXPECT_FALSE(host.engine.addModule("*t", "Option Compare Database\n"));
}

TEST(Modules, EndResetsModuleVariables) {
  Host host;
  // VLD.Value is written before End is reached, so the host still sees the count of the run that
  // resets it.
  const char* code = "Dim n As Long\nSub Main()\nn = n + 1\nVLD.Value = n\nIf n = 2 Then End\nEnd Sub\n";
  Module* m = host.engine.addModule("*e", code);
  int32_t main = host.engine.findProcedure(m, "Main");
  EXPECT_TRUE(host.engine.invoke(m, main));
  // In this run n becomes 2 and End fires. Ending that way counts as success, so invoke still
  // answers true.
  EXPECT_TRUE(host.engine.invoke(m, main));
  EXPECT_EQ(host.probe.value, 2);
  EXPECT_TRUE(host.engine.invoke(m, main));
  // End set n back to 0, so the third run counts to 1; without the reset it would report 3.
  EXPECT_EQ(host.probe.value, 1);
}

TEST(Stop, RunawayLoopEndsThroughTheTickCallback) {
  Engine engine;
  int ticks = 0;
  engine.setTickInterval(100);
  engine.setEventHandler([&](Event ev) {
    // The test for Tick comes first, so Start and End do not raise the count.
    if (ev == Event::Tick && ++ticks == 50) engine.stop();
  });
  Module* m = engine.addModule("*loop", "Sub Main()\n  Dim i As Long\n  Do\n    i = i + 1\n  Loop\nEnd Sub\n");
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(engine.invoke(m, engine.findProcedure(m, "Main")));
  // Exactly 50 means the stop took effect before another tick could be delivered.
  EXPECT_EQ(ticks, 50);
  // 18 is VBA's number for an interruption by the user.
  EXPECT_EQ(engine.errorNumber(), 18);
  EXPECT_EQ(engine.errorDescription(), "Code execution has been interrupted");
  // The stop is reported at the Do that opens the loop, on the third line of the source. Its
  // column is 3 because two spaces come before it.
  EXPECT_EQ(engine.errorLine(), 3);
  EXPECT_EQ(engine.errorPosition(), 3);
  // the stop is not held over into the next run
  Module* ok = engine.addModule("*ok", "Sub Main()\nDim i\nFor i = 1 To 1000\nNext\nEnd Sub\n");
  // The handler is still installed, but ticks is already past 50 and cannot equal it again, so
  // only a stop left over from the first run could end this one.
  EXPECT_TRUE(engine.invoke(ok, 0));
}

// A stop tells why the run ended; a reason is for its own run only. Runs follow each other on
// one engine, as a host's do.
TEST(Stop, TheReasonDescribesTheErrorOfItsOwnRun) {
  Engine engine;
  engine.setTickInterval(10);
  // Captured by reference, so the loop below can change the reason between runs without installing
  // a new handler.
  std::string reason;
  engine.setEventHandler([&](Event ev) {
    if (ev == Event::Tick) engine.stop(reason);
  });
  Module* loop = engine.addModule("*loop", "Sub Main()\n  Do\n  Loop\nEnd Sub\n");
  ASSERT_NE(loop, nullptr);
  // The empty reason stands between two real ones on purpose: it has to bring back the standard
  // text, not repeat the reason of the run before.
  const struct {
    const char* reason;
    const char* description;
  } runs[] = {
      {"the script did not end within 2 s", "the script did not end within 2 s"},
      {"", "Code execution has been interrupted"},
      {"stopped by the user", "stopped by the user"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.reason);
    reason = run.reason;
    EXPECT_FALSE(engine.invoke(loop, 0));
    EXPECT_EQ(engine.errorNumber(), 18);
    EXPECT_EQ(engine.errorDescription(), run.description);
    EXPECT_EQ(engine.errorLine(), 2);
  }
  // a reason given while nothing runs is gone with the next run's start
  engine.stop("left over");
  // With no handler left, nothing asks for a stop during the next run, so a failure there could
  // come only from the stop above.
  engine.setEventHandler({});
  Module* ok = engine.addModule("*ok", "Sub Main()\nDim i\nFor i = 1 To 1000\nNext\nEnd Sub\n");
  EXPECT_TRUE(engine.invoke(ok, 0)) << engine.errorDescription();
}

TEST(Stop, OnErrorCannotCatchIt) {
  Engine engine;
  engine.setTickInterval(10);
  engine.setEventHandler([&](Event ev) {
    if (ev == Event::Tick) engine.stop();
  });
  // The loop has no exit of its own, and the jump to a label inside it gives Resume Next more than
  // one place to carry on from.
  Module* m = engine.addModule("*loop", R"(
Sub Main()
  On Error Resume Next
  Do
    GoTo again
again:
  Loop
End Sub
)");
  ASSERT_NE(m, nullptr) << engine.errorDescription();
  // On Error Resume Next would step over an ordinary error and go on with the loop. If it did so
  // with a stop, this call would not return at all.
  EXPECT_FALSE(engine.invoke(m, 0));
  EXPECT_EQ(engine.errorNumber(), 18);
}

TEST(Stop, FromAnotherThread) {
  Engine engine;
  engine.setTickInterval(1000);
  // Makes sure one thread is started at most, even if another tick arrives before the stop takes
  // effect.
  bool asked = false;
  engine.setEventHandler([&](Event ev) {
    if (ev == Event::Tick && !asked) {
      asked = true;
      std::thread t([&] { engine.stop(); });
      // Joining inside the handler means the stop has been asked for before the script goes on. A
      // std::thread must also be joined before it is destroyed, or the program terminates.
      t.join();
    }
  });
  Module* m = engine.addModule("*loop", "Sub Main()\nWhile True\nWend\nEnd Sub\n");
  EXPECT_FALSE(engine.invoke(m, 0));
  EXPECT_EQ(engine.errorNumber(), 18);
}

// One Like that backtracks for long is a single step of the script: a stop asked for while it
// runs (here at the first tick, which no loop or call of the script fires) ends it there, and
// the same engine matches again at once afterwards.
TEST(Stop, ReachesInsideALongLike) {
  Engine engine;
  // 2^30, about a thousand million, is far beyond what this script's own statements could count up
  // to, so a tick seen here has to come from inside the match.
  engine.setTickInterval(1u << 30);
  int ticks = 0;
  engine.setEventHandler([&](Event ev) {
    if (ev == Event::Tick && ++ticks == 1) engine.stop();
  });
  // The text holds no "b", so a plain backtracking matcher tries the 4000 letters again from each
  // of some 16000 starting places, about 64 million comparisons, before it can answer False.
  Module* m = engine.addModule("*like", R"(
Dim r
Sub Main()
  r = String(20000, "a") Like "*" & String(4000, "a") & "b"
End Sub
Sub Short()
  r = "abc" Like "a*c"
End Sub
)");
  ASSERT_NE(m, nullptr) << engine.errorDescription();
  EXPECT_FALSE(engine.invoke(m, engine.findProcedure(m, "Main")));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(engine.errorNumber(), 18);
  EXPECT_EQ(engine.errorLine(), 4);
  // Runs without a new engine or a new module, so a matcher still marked as stopped would fail
  // here.
  EXPECT_TRUE(engine.invoke(m, engine.findProcedure(m, "Short"))) << engine.errorDescription();
}

// A script that spends its time in its own boxes is stopped from one: the user breaks in
// (Ctrl+Break) and the run ends there, whatever the box answered, with VBA's number for a
// break; so does a stop asked for while a box was up. The next run is not touched by either.
TEST(Stop, FromTheScriptsOwnBox) {
  struct Boxes : Dialogs {
    // breakAt and stopAt are the numbers of the box at which to break in or ask for a stop. Boxes
    // are counted from 1, so 0 switches either off.
    int shown = 0, breakAt = 0, stopAt = 0;
    Engine* engine = nullptr;
    bool broke = false;
    // Shared by both kinds of box. It counts the box and sets broke afresh, so a break belongs to
    // that one box and the next box clears it if nobody asked.
    void next() {
      broke = ++shown == breakAt;
      // at the latest a tick after a runaway's thousandth box ends it
      if (shown == stopAt || shown == 1000) engine->stop();
    }
    int32_t messageBox(std::string_view, int32_t, std::string_view) override {
      next();
      return 1;
    }
    bool inputBox(std::string_view, std::string_view, std::string_view, std::string& text) override {
      next();
      // Gives an answer even when the user breaks in at this box, so the test shows that the break
      // wins over a valid reply.
      text = "typed";
      return true;
    }
    // Reads the flag and clears it in one step, so one break is reported once.
    bool brokeIn() override { return std::exchange(broke, false); }
  } boxes;
  // Declared after boxes and so destroyed before it: the dialogs the engine points to outlive the
  // engine.
  Engine engine;
  boxes.engine = &engine;
  engine.setDialogs(&boxes);
  // Only a few statements run between two boxes, so a stop that had to wait for a tick would let
  // more boxes appear than the rows allow.
  engine.setTickInterval(1000);
  Module* m = engine.addModule("*boxes", R"(
Sub Main()
  Dim i
  Do
    i = i + 1
    MsgBox "round " & i
  Loop
End Sub
Sub Ask()
  Dim t
  Do
    t = InputBox("Name?")
  Loop
End Sub
Sub Once()
  MsgBox "once"
End Sub
)");
  ASSERT_NE(m, nullptr) << engine.errorDescription();
  const struct {
    const char* proc;
    int breakAt, stopAt;
    int32_t line;
  } rows[] = {{"Main", 3, 0, 6}, {"Ask", 2, 0, 12}, {"Main", 0, 4, 6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.proc) + " " + std::to_string(row.breakAt) + " " + std::to_string(row.stopAt));
    boxes.shown = 0;
    boxes.breakAt = row.breakAt;
    boxes.stopAt = row.stopAt;
    EXPECT_FALSE(engine.invoke(m, engine.findProcedure(m, row.proc)));
    // One of the two numbers is 0 in each row, so their sum is the box that ended the run: 3, 2
    // and 4. A larger count would mean the script went on to another box.
    EXPECT_EQ(boxes.shown, row.breakAt + row.stopAt);
    EXPECT_EQ(engine.errorNumber(), 18);
    EXPECT_EQ(engine.errorDescription(), "Code execution has been interrupted");
    EXPECT_EQ(engine.errorLine(), row.line);
    // shown is left as it is; it only grows from here and cannot equal 0, so Once gets an
    // undisturbed box.
    boxes.breakAt = boxes.stopAt = 0;
    EXPECT_TRUE(engine.invoke(m, engine.findProcedure(m, "Once"))) << engine.errorDescription();
  }
}

TEST(Stop, DeepRecursionOnASmallThreadStack) {
  // a thread with a small stack still runs scripts, and runaway recursion fails cleanly
  struct Result {
    // Both flags start as the opposite of what is expected, so a thread body that did not do its
    // work fails the test.
    bool shallow = false, deep = true;
    int32_t number = 0;
  } result;
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // pthread_create takes. Results travel through arg and are checked after the join.
  auto body = [](void* arg) -> void* {
    auto* r = static_cast<Result*>(arg);
    Engine engine;
    // Down runs for 5, 4, 3, 2, 1 and 0, six calls deep, which has to fit on the small stack.
    Module* m = engine.addModule("*r", "Sub Main()\nDown 5\nEnd Sub\nSub Down(ByVal n)\nIf n > 0 Then Down n - 1\nEnd Sub\n");
    r->shallow = m && engine.invoke(m, 0);
    Module* d = engine.addModule("*d", "Sub Main()\nDown\nEnd Sub\nSub Down()\nDown\nEnd Sub\n");
    r->deep = d && engine.invoke(d, 0);
    // Read here because the engine lives on this thread's stack and is gone when the body returns.
    r->number = engine.errorNumber();
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 1 MiB. The recursion has to be refused before this is used up, as a real overflow would end
  // the whole test process. std::thread offers no way to set the size, hence pthreads.
  pthread_attr_setstacksize(&attr, 1024 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, body, &result), 0);
  // result belongs to this function and the thread writes to it, so it is read only after the
  // join.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(result.shallow);
  EXPECT_FALSE(result.deep);
  // 28 is VBA's "Out of stack space".
  EXPECT_EQ(result.number, 28);
}

TEST(Events, StartTicksEnd) {
  Engine engine;
  std::vector<Event> seen;
  engine.setTickInterval(10);
  engine.setEventHandler([&](Event ev) { seen.push_back(ev); });
  Module* m = engine.addModule("*m", "Sub Main()\nDim i\nFor i = 1 To 25\nNext\nEnd Sub\n");
  ASSERT_TRUE(engine.invoke(m, 0));
  // 25 rounds at an interval of 10 give at least two ticks, which with Start and End makes four.
  // It is an ASSERT because front and back need a filled vector.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), Event::Start);
  EXPECT_EQ(seen.back(), Event::End);
  // Looks at what lies between the first and last event. Written as i + 1 < size so that no
  // unsigned subtraction can wrap.
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], Event::Tick);
  // a failing run ends too
  seen.clear();
  Module* bad = engine.addModule("*bad", "Sub Main()\nx = 1 / 0\nEnd Sub\n");
  EXPECT_FALSE(engine.invoke(bad, 0));
  // The division fails long before ten steps have passed, so no tick comes between the two events.
  EXPECT_EQ(seen, (std::vector<Event>{Event::Start, Event::End}));
}

// An object whose member runs another module of the same engine, as a macro tag's script
// may write another macro tag.
class Reenter : public Object {
public:
  Engine* engine = nullptr;
  // Looked up by name on every call, so a test can point a script that is already parsed at
  // another module.
  std::string module;
  // Switches Run from calling a module to removing the one that is calling it.
  bool removeSelf = false;
  // Run is the one member and has index 0, so invoke need not look at the index it gets.
  int32_t findMember(std::string_view name) override { return equalsNoCase(name, "Run") ? 0 : -1; }
  bool invoke(int32_t, CallKind, std::span<Variant>, Variant& result, CallError& error) override {
    if (removeSelf) {
      // The script of "*outer" is in the middle of its call to this member when its module is
      // removed.
      engine->removeModule("*outer");
      result = Variant(true);
      return true;
    }
    Module* m = engine->findModule(module);
    // A nested invoke on an engine whose outer run is still under way. An unknown module or a
    // failing run both end up as a false ok.
    bool ok = m && engine->invoke(m, engine->findProcedure(m, "Main"));
    // The inner run's text is taken over with a prefix, so the outer error shows where it came
    // from.
    if (!ok) error.description = "inner: " + engine->errorDescription();
    result = Variant(ok);
    return ok;
  }
};

TEST(Reentry, ExtensionCallsRunOtherModules) {
  Host host;
  Reenter re;
  re.engine = &host.engine;
  re.module = "*inner";
  host.engine.addExtension("RE.", &re);
  std::vector<Event> seen;
  host.engine.setEventHandler([&](Event ev) { seen.push_back(ev); });
  // k is kept between the nested runs, so the three calls add 1, 2 and 3 and not 1 each time.
  ASSERT_NE(host.engine.addModule("*inner", "Dim k\nSub Main()\nk = k + 1\nVLD.Add k\nEnd Sub\n"), nullptr);
  Module* outer = host.engine.addModule("*outer", R"(
Sub Main()
  Dim i
  For i = 1 To 3
    RE.Run
  Next
  VLD.Add 100
End Sub
)");
  ASSERT_NE(outer, nullptr) << host.engine.errorDescription();
  ASSERT_TRUE(host.engine.invoke(outer, 0)) << host.engine.errorDescription();
  EXPECT_EQ(host.probe.total, 1 + 2 + 3 + 100);
  EXPECT_EQ(seen, (std::vector<Event>{Event::Start, Event::End})) << "only the outer run starts and ends";

  // an inner failure reaches the outer script as a refused call
  ASSERT_NE(host.engine.addModule("*boom", "Sub Main()\nErr.Raise 77\nEnd Sub\n"), nullptr);
  // Only the object's target changes; outer is the module parsed above and calls the failing
  // module through the same RE.Run.
  re.module = "*boom";
  EXPECT_FALSE(host.engine.invoke(outer, 0));
  EXPECT_EQ(host.engine.errorDescription(), "inner: Application-defined or object-defined error");
  EXPECT_EQ(host.engine.errorLine(), 5);

  // a stop asked for inside the inner run ends the outer one as well, past its On Error
  ASSERT_NE(host.engine.addModule("*spin", "Sub Main()\nDo\nLoop\nEnd Sub\n"), nullptr);
  // The Add after RE.Run is the tell-tale: if Resume Next swallowed the stop, the total would grow
  // by 1000.
  Module* trapping = host.engine.addModule("*trapping", "Sub Main()\nOn Error Resume Next\nRE.Run\nVLD.Add 1000\nEnd Sub\n");
  ASSERT_NE(trapping, nullptr) << host.engine.errorDescription();
  re.module = "*spin";
  host.engine.setTickInterval(50);
  host.engine.setEventHandler([&](Event ev) {
    if (ev == Event::Tick) host.engine.stop();
  });
  // The runs above have already added to the total, so it is compared with its value now and not
  // with a fixed number.
  double before = host.probe.total;
  EXPECT_FALSE(host.engine.invoke(trapping, 0));
  EXPECT_EQ(host.engine.errorNumber(), 18);
  EXPECT_EQ(host.probe.total, before);

  // a module removed while it runs finishes its run
  re.removeSelf = true;
  EXPECT_TRUE(host.engine.invoke(outer, 0));
  // Looked up by name, because the outer pointer is no longer a handle to use once the module is
  // removed.
  EXPECT_EQ(host.engine.findModule("*outer"), nullptr);
}

// A longer program: sorting, a sieve, text building, recursion, module state, error
// handling and an extension object, checked against its known output.
const char* const kProgram = R"(
Option Explicit

Const N As Long = 30
Const Title = "report"

Private runs As Long
Private primes() As Long

' sieve of Eratosthenes up to limit, into primes()
Private Sub Sieve(ByVal limit As Long)
  Dim flags() As Boolean
  Dim i As Long, j As Long, count As Long
  ReDim flags(limit)
  For i = 2 To limit
    flags(i) = True
  Next i
  For i = 2 To limit
    If flags(i) Then
      For j = i * i To limit Step i
        flags(j) = False
      Next j
    End If
  Next i
  ReDim primes(0)
  count = 0
  For i = 2 To limit
    If flags(i) Then
      ReDim Preserve primes(count)
      primes(count) = i
      count = count + 1
    End If
  Next
End Sub

Private Sub BubbleSort(arr() As Double)
  Dim i As Long, j As Long, t As Double, swapped As Boolean
  For i = UBound(arr) To LBound(arr) + 1 Step -1
    swapped = False
    For j = LBound(arr) To i - 1
      If arr(j) > arr(j + 1) Then
        t = arr(j): arr(j) = arr(j + 1): arr(j + 1) = t
        swapped = True
      End If
    Next j
    If Not swapped Then Exit For
  Next i
End Sub

Private Function Join(arr() As Double, ByVal sep As String) As String
  Dim i As Long, s As String
  For i = LBound(arr) To UBound(arr)
    If i > LBound(arr) Then s = s & sep
    s = s & arr(i)
  Next
  Join = s
End Function

Private Function Fib(ByVal k As Integer) As Long
  If k < 2 Then
    Fib = k
  Else
    Fib = Fib(k - 1) + Fib(k - 2)
  End If
End Function

Private Function Gcd(ByVal a As Long, ByVal b As Long) As Long
  Do While b <> 0
    Dim t As Long
    t = b
    b = a Mod b
    a = t
  Loop
  Gcd = a
End Function

Private Function Describe(ByVal v As Variant) As String
  Select Case v
    Case Is < 0
      Describe = "negative"
    Case 0
      Describe = "zero"
    Case 1 To 9
      Describe = "digit"
    Case 10, 20, 30
      Describe = "round"
    Case Else
      Describe = "other"
  End Select
End Function

Private Function SafeDivide(ByVal a As Double, ByVal b As Double) As String
  On Error GoTo failed
  SafeDivide = CStr(a / b)
  Exit Function
failed:
  SafeDivide = "error " & Err.Number & ": " & Err.Description
End Function

Private Function Caesar(ByVal s As String, ByVal shift As Integer) As String
  Dim i As Long, c As Integer, r As String
  For i = 1 To Len(s)
    c = Asc(Mid(s, i, 1))
    If c >= 97 And c <= 122 Then
      c = (c - 97 + shift) Mod 26 + 97
    ElseIf c >= 65 And c <= 90 Then
      c = (c - 65 + shift) Mod 26 + 65
    End If
    r = r & Chr(c)
  Next
  Caesar = r
End Function

Private Function Horner(coeffs() As Double, ByVal x As Double) As Double
  Dim i As Long, acc As Double
  For i = UBound(coeffs) To LBound(coeffs) Step -1
    acc = acc * x + coeffs(i)
  Next
  Horner = acc
End Function

Sub Main()
  Dim i As Long, line As String
  Dim data(5) As Double
  Dim coeffs(2) As Double

  runs = runs + 1
  Debug.Print UCase(Title) & " #" & runs

  Sieve N
  line = ""
  For i = 0 To UBound(primes)
    line = line & primes(i) & IIf2(i < UBound(primes), ",", "")
  Next
  Debug.Print "primes: " & line

  data(0) = 3.5: data(1) = -1: data(2) = 10
  data(3) = 0.25: data(4) = 7: data(5) = 2
  BubbleSort data
  Debug.Print "sorted: " & Join(data, " ")

  line = ""
  For i = 0 To 10
    line = line & Fib(CInt(i)) & " "
  Next
  Debug.Print "fib: " & Trim(line)

  Debug.Print "gcd: " & Gcd(1071, 462) & " " & Gcd(17, 5)

  line = ""
  Dim probe As Variant
  Dim kinds As String, vals(4) As Long
  vals(0) = -5: vals(1) = 0: vals(2) = 7: vals(3) = 20: vals(4) = 42
  For i = 0 To 4
    probe = vals(i)
    kinds = kinds & Describe(probe) & IIf2(i < 4, ",", "")
  Next
  Debug.Print "kinds: " & kinds

  Debug.Print "divide: " & SafeDivide(1, 4) & " / " & SafeDivide(1, 0)
  Debug.Print "caesar: " & Caesar("Hello, World", 3) & " -> " & Caesar(Caesar("Hello, World", 3), 23)

  coeffs(0) = 1: coeffs(1) = -3: coeffs(2) = 2
  Debug.Print "poly: " & Horner(coeffs, 0) & " " & Horner(coeffs, 1) & " " & Horner(coeffs, 2.5)

  Dim total As Double, f As Single
  For i = 1 To 1000
    total = total + 1 / i
  Next
  f = total
  Debug.Print "harmonic: " & Round(total, 6) & " single " & f

  Dim w As String
  w = Replace("the quick brown fox", " ", "_")
  Debug.Print "text: " & w & " " & Len(w) & " " & InStr(w, "brown") & " " & Left(w, 3) & Right(w, 3)

  VLD.Value = runs * 1.5
  Dim back() As Single, got As Long
  got = VLD.Fill(4, back)
  Debug.Print "object: " & VLD.Value & " " & got & " " & back(0) + back(3) & " " & VLD.Sum(back)
End Sub

Private Function IIf2(ByVal c As Boolean, ByVal a As String, ByVal b As String) As String
  If c Then IIf2 = a Else IIf2 = b
End Function
)";

TEST(Program, RunsTwiceWithModuleState) {
  std::string code = kProgram;
  Host host;
  Module* m = host.engine.addModule("*program", code);
  ASSERT_NE(m, nullptr) << host.engine.errorLine() << ":" << host.engine.errorPosition() << " "
                        << host.engine.errorDescription();
  int32_t main = host.engine.findProcedure(m, "Main");
  // The lines that do not depend on the run. Some by hand: gcd(1071, 462) goes through 462, 147
  // and 21 to 0, so 21; the polynomial 1 - 3x + 2x² at 2.5 is 1 - 7.5 + 12.5 = 6; shifting by 3
  // and then by 23 makes 26 and gives the text back.
  const char* expected =
      "primes: 2,3,5,7,11,13,17,19,23,29\n"
      "sorted: -1 0.25 2 3.5 7 10\n"
      "fib: 0 1 1 2 3 5 8 13 21 34 55\n"
      "gcd: 21 1\n"
      "kinds: negative,zero,digit,round,other\n"
      "divide: 0.25 / error 11: Division by zero\n"
      "caesar: Khoor, Zruog -> Hello, World\n"
      "poly: 1 0 6\n"
      "harmonic: 7.485471 single 7.485471\n"
      "text: the_quick_brown_fox 19 11 thefox\n";
  // The same module is invoked twice without being added again, so its runs counter has to match
  // this loop variable.
  for (int run = 1; run <= 2; ++run) {
    // The output gathers over runs, so the first run's text has to go before the second is
    // compared.
    host.out.clear();
    ASSERT_TRUE(host.engine.invoke(m, main)) << host.engine.errorLine() << " " << host.engine.errorDescription();
    std::string head = "REPORT #" + std::to_string(run) + "\n";
    // VLD.Value is runs * 1.5, so it prints 1.5 and then 3. The rest is the same in both runs:
    // Fill gives 4, the first and last of the elements add up to 5 and all of them to 10, as 1, 2,
    // 3 and 4 do.
    std::string object = "object: " + toText(Variant(run * 1.5)) + " 4 5 10\n";
    EXPECT_EQ(host.out, head + expected + object);
  }
}

}  // namespace
}  // namespace vld::script::test

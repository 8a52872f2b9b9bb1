// Macro tags end to end: circuits on the built-in rack whose macro tags run their scripts in the
// macro script host of the staging tree, with the device control library loaded once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DelayLoad.h"
#include "KTco.h"
#include "vld/clock.h"
#include "vld/dynlib.h"
#include "vld/sim/simulator.h"

namespace {

constexpr int kUsb = 4;
constexpr int kDevice = 1 << 16 | 1;  // the single-processor device of rack 1

char* C(const char* s) { return const_cast<char*>(s); }

KTmactag* AddMacro(CKTco& co, const char* name, int id, const std::string& script, const char* decoration = nullptr) {
    KTmactag* tag = co.NewMacTag(C(name), id, decoration);
    EXPECT_NE(tag, nullptr);
    if (tag) {
        std::string text = script;
        EXPECT_TRUE(tag->SetScript(text.data(), int(text.size())));
    }
    return tag;
}

class MacroTags : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
        vld::delayload::ResetForTesting();
    }
    void SetUp() override {
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().setRecording(false);
    }

    // The host's last error, through a handle of the test's own (closed again at once).
    static std::string HostError() {
        vld::dynlib::Library host;
        if (!host.open("KTcoHelper.dll", vld::delayload::LibraryFolder())) return "(host not loaded)";
        auto get = host.function<int (*)(const char**)>("GetLastHelperError");
        const char* text = nullptr;
        const int n = get ? get(&text) : -1;
        return n >= 0 && text ? std::string(text, std::size_t(n)) : std::string();
    }

    // A circuit with one component, a plain tag on its parameter and the given macro tags,
    // loaded on the rack.
    static void Connect(CKTco& co) {
        ASSERT_EQ(co.Connect(kUsb, kDevice), 1) << co.GetError();
        ASSERT_EQ(co.BuildChain(), 1) << co.GetError();
    }
    static void AddAmp(CKTco& co) {
        int words[16] = {};
        co.NewCmp(C("Amp"), 1)->Set(0, 11, words, 1, 0, 0);
        co.NewTag(C("%Gain_Q2"), 2)->m_target.Add(1, 8, 'A');
    }

    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};
};

// A clock on which each look at the time for intervals takes a second: a script that never ends
// reaches its bound after a few looks.
class RunningClock : public vld::time::Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(++m_looks);
    }

private:
    mutable std::atomic<long> m_looks{0};
};

TEST_F(MacroTags, AForwardingTagSetsItsDecoratedTarget) {
    CKTco co;
    AddAmp(co);
    AddMacro(co, "Fwd", 3, "Sub Main\n  VLD.SetTagVal \"%Gain\", VLD.ValueIn\nEnd Sub\n", "_Q2");
    Connect(co);
    EXPECT_NE(co.SetTagVal(C("Fwd"), 2.5f), 0) << HostError();
    EXPECT_EQ(co.GetTagVal(C("%Gain_Q2")), 2.5f);
    EXPECT_NE(co.SetTagVal(C("Fwd"), -0.75f), 0) << HostError();
    EXPECT_EQ(co.GetTagVal(C("%Gain_Q2")), -0.75f);
}

TEST_F(MacroTags, AnInitScriptRunsWhenTheChainIsBuilt) {
    CKTco co;
    AddAmp(co);
    AddMacro(co, "InitScript", 3, "Sub Main\n  VLD.SetTagVal \"%Gain_Q2\", 4\nEnd Sub\n");
    Connect(co);
    EXPECT_EQ(co.GetTagVal(C("%Gain_Q2")), 4.0f);
}

TEST_F(MacroTags, NestedTagsKeepTheOuterCallsFields) {
    CKTco co;
    AddAmp(co);
    AddMacro(co, "Inner", 3, "Sub Main\n  VLD.SetTagVal \"%Gain_Q2\", VLD.ValueIn\n  VLD.ReturnValue = 55\nEnd Sub\n");
    AddMacro(co, "Outer", 4,
             "Sub Main\n  VLD.SetTagVal \"Inner\", 9\n"
             "  VLD.ReturnValue = VLD.ValueIn * 100 + VLD.nWords * 10 + UBound(VLD.ArrayIn) + 1\nEnd Sub\n");
    AddMacro(co, "Loop", 5, "Sub Main\n  VLD.SetTagVal \"Loop\", 1\nEnd Sub\n");
    Connect(co);
    float values[2] = {3, 4};
    EXPECT_EQ(co.WriteTag(C("Outer"), values, 0, 2), 322) << HostError();
    EXPECT_EQ(co.GetTagVal(C("%Gain_Q2")), 9.0f);

    // A tag writing itself ends in an error, not in the stack's end.
    EXPECT_EQ(co.SetTagVal(C("Loop"), 1), 0);
    EXPECT_NE(HostError().find("too deeply"), std::string::npos) << HostError();
}

TEST_F(MacroTags, ClosingEveryHandleStartsTheHostAfresh) {
    const std::string counter = "Dim n\nSub Main\n  n = n + 1\n  VLD.ReturnValue = n\nEnd Sub\n";
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        CKTco co;
        AddMacro(co, "Counter", 1, counter);
        EXPECT_EQ(co.SetTagVal(C("Counter"), 0), 1);
        EXPECT_EQ(co.SetTagVal(C("Counter"), 0), 2);
        EXPECT_EQ(co.SetTagVal(C("Counter"), 0), 3);
    }
    // While one handle stays, the module and its counter stay too.
    auto keep = std::make_unique<CKTco>();
    AddMacro(*keep, "Counter", 1, counter);
    EXPECT_EQ(keep->SetTagVal(C("Counter"), 0), 1);
    {
        CKTco co;
        AddMacro(co, "Counter", 1, counter);
        EXPECT_EQ(co.SetTagVal(C("Counter"), 0), 2);
    }
    EXPECT_EQ(keep->SetTagVal(C("Counter"), 0), 3);
}

// While the host stays loaded, a circuit's script modules end with the circuit: the next
// circuit's tag of the same name starts afresh, and circuits loaded one after another leave
// nothing behind.
TEST_F(MacroTags, AModuleEndsWithTheLastTagOfItsName) {
    const std::string counter = "Dim n\nSub Main\n  n = n + 1\n  VLD.ReturnValue = n\nEnd Sub\n";
    CKTco keep;
    AddMacro(keep, "Keep", 1, "Sub Main\nEnd Sub\n");
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        CKTco co;
        AddMacro(co, "Counter", 1, counter);
        EXPECT_EQ(co.SetTagVal(C("Counter"), 0), 1) << HostError();
        EXPECT_EQ(co.SetTagVal(C("Counter"), 0), 2) << HostError();
    }
    // A start-up script's module, numbered anew for each circuit, goes too: its counter, read
    // through a tag that runs under its name in the circuit that stays, starts afresh.
    std::string last;
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        CKTco co;
        AddAmp(co);
        KTmactag* init = AddMacro(co, "InitScript", 3, counter);
        Connect(co);
        last = init->GetName();
    }
    AddMacro(keep, last.c_str(), 2, counter);
    EXPECT_EQ(keep.SetTagVal(C(last.c_str()), 0), 1) << HostError();
}

}  // namespace

// A macro tag whose script fails tells the device object's caller which tag, why and where, as
// every failing call does; the next good call works. A variable the script asks for that the
// circuit lacks fails the call instead of adding an Empty.
TEST_F(MacroTags, AFailingScriptIsToldWithTheTagAndItsReason) {
    const struct Case {
        const char* name;
        const char* script;
        bool read;               // GetTagVal, else SetTagVal
        const char* reasons[3];  // each in the error text
    } cases[] = {
        {"division",
         "Sub Main\n  Dim x\n  x = 1 / 0\nEnd Sub\n",
         false,
         {"Call:  SetTagVal", "Division by zero", "in line 3"}},
        {"parse",
         "Sub Main\n  If\nEnd Sub\n",
         false,
         {"Call:  SetTagVal", "Failed to parse script code. Expected", "in line 2"}},
        {"smart value",
         "Sub Main\n  VLD.SetTagVal \"%Gain\", VLD.GetMacVar(\"Level\") + VLD.ValueIn\nEnd Sub\n",
         false,
         {"Call:  SetTagVal", "Specified smart value (\"Level\") not found", "in line 2"}},
        {"read",
         "Sub Main\n  VLD.ValueOut = Sqr(-1)\nEnd Sub\n",
         true,
         {"Call:  GetTagVal", "Invalid procedure call", "in line 2"}},
        {"question",
         "Sub Main\n  If MsgBox(\"Sure?\", vbYesNo) = vbNo Then Exit Sub\n  VLD.SetTagVal \"%Gain\", 1\nEnd "
         "Sub\n",
         false,
         {"Call:  SetTagVal", "MsgBox cannot ask", "in line 2"}},
        // nobody could stop it: the call ends at the object's bound
        {"endless write",
         "Sub Main\n  Do\n  Loop\n  VLD.SetTagVal \"%Gain\", 1\nEnd Sub\n",
         false,
         {"Call:  SetTagVal", "The script of macro tag Bad did not end within 2 s", "in line 2"}},
        {"endless read",
         "Sub Main\n  Dim n\n  Do While n < 10\n    VLD.ValueOut = n\n  Loop\nEnd Sub\n",
         true,
         {"Call:  GetTagVal", "The script of macro tag Bad did not end within 2 s", "in line "}},
        // the tag it writes fails: it ends there, telling which tag failed and where
        {"nested",
         "Sub Main\n  VLD.SetTagVal \"Inner\", 1\n  VLD.SetTagVal \"%Gain\", 1\nEnd Sub\n",
         false,
         {"Call:  SetTagVal", "Macro tag Inner: Division by zero in line 3", "in line 2"}},
    };
    RunningClock clock;
    vld::time::ScopedClock runs(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKTco co;
        co.SetScriptTimeLimit(2);
        std::string vars = "NAME=Level_Q2;TYPE=D;VALUE=3;\r\n";
        co.NewMacVars(vars.data());
        AddAmp(co);
        AddMacro(co, "Bad", 3, c.script, "_Q2");
        AddMacro(co, "Inner", 5, "Sub Main\n  Dim x\n  x = 1 / 0\nEnd Sub\n");
        AddMacro(co, "Good", 4,
                 "Sub Main\n  VLD.SetTagVal \"%Gain\", VLD.GetMacVar(\"%Level\") + VLD.ValueIn\nEnd Sub\n",
                 "_Q2");
        Connect(co);
        if (c.read)
            EXPECT_EQ(co.GetTagVal(C("Bad")), 0.0f);
        else
            EXPECT_EQ(co.SetTagVal(C("Bad"), 1), 0);
        const std::string error = co.GetError() ? co.GetError() : "";
        EXPECT_NE(error.find("Macro tag:  Bad"), std::string::npos) << error;
        for (const char* reason : c.reasons)
            EXPECT_NE(error.find(reason), std::string::npos) << reason << " in " << error;
        EXPECT_NE(co.GetTagVal(C("%Gain_Q2")), 1.0f);  // the script stopped before it wrote
        EXPECT_NE(co.SetTagVal(C("Good"), 1), 0) << HostError();
        EXPECT_EQ(co.GetTagVal(C("%Gain_Q2")), 4.0f);
    }
}

TEST_F(MacroTags, AFailingStartUpScriptFailsTheBuildWithItsReason) {
    const struct {
        const char* script;
        const char* reason;
    } cases[] = {
        {"Sub Main\n  VLD.SetTagVal \"%Gain_Q2\", 4 \\ 0\nEnd Sub\n", "Division by zero in line 2"},
        {"Sub Main\n  Dim n\n  Do While n < 10\n    VLD.ReturnValue = n\n  Loop\nEnd Sub\n",
         " did not end within 30 s in line "},
    };
    RunningClock clock;
    vld::time::ScopedClock runs(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CKTco co;
        AddAmp(co);
        KTmactag* init = AddMacro(co, "InitScript", 3, c.script);
        ASSERT_EQ(co.Connect(kUsb, kDevice), 1) << co.GetError();
        EXPECT_EQ(co.BuildChain(), 0);
        const std::string error = co.GetError() ? co.GetError() : "";
        EXPECT_NE(error.find("Macro tag:  InitScript"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // mended, the next build of the same object runs it
        std::string good = "Sub Main\n  VLD.SetTagVal \"%Gain_Q2\", 4\n  VLD.ReturnValue = 1\nEnd Sub\n";
        ASSERT_TRUE(init->SetScript(good.data(), int(good.size())));
        EXPECT_EQ(co.BuildChain(), 1) << co.GetError();
        EXPECT_EQ(co.GetTagVal(C("%Gain_Q2")), 4.0f);
    }
}

/*
 * Runs Basic scripts through CSaxNoUiWrap and checks when a run is stopped, what error text it
 * leaves and what state stays for the next run. Scripts call VLD.Step to move a fake clock, so
 * limits of many seconds are reached without waiting. The fixture answers the host's timeout
 * question from a queue and notes the steady time at which it was asked. Two tests build their own
 * host instead: one with a clock that moves when read, one to see the errors before an engine
 * exists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "vld/clock.h"
#include "vld/macros/saxnouiwrap.h"
#include "vld/msgbox.h"

namespace {

using namespace std::chrono_literals;
using vld::script::CallError;
using vld::script::CallKind;
using vld::script::Variant;

// "VLD.Step" lets time pass on the fake clock; "VLD.Jump" moves the system time only.
class Stepper : public vld::script::Object {
public:
    explicit Stepper(vld::time::FakeClock& clock) : m_clock(clock) {}
    // Script names match in any case. The ids returned here are the ones invoke() switches on, and
    // -1 reports an unknown member.
    int32_t findMember(std::string_view name) override {
        if (vld::script::equalsNoCase(name, "Step")) return 1;
        if (vld::script::equalsNoCase(name, "Jump")) return 2;
        return -1;
    }
    bool invoke(int32_t member, CallKind, std::span<Variant>, Variant&, CallError&) override {
        if (member == 1) m_clock.advance(100ms);
        if (member == 2) m_clock.set(m_clock.now() + std::chrono::hours(1));
        ++calls;
        return true;
    }
    int calls = 0;

private:
    vld::time::FakeClock& m_clock;
};

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        // The presenter lives outside the fixture but captures it, so TearDown has to replace it
        // before the fixture is destroyed.
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned type) {
            questions.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - start));
            EXPECT_EQ(type, vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION);
            EXPECT_EQ(text, "Script is running for an unreasonably long time.\r\n Would you like to terminate it?");
            // With no queued answer the reply is Yes, so a test that expects no question still
            // ends instead of looping on.
            const int answer = answers.empty() ? vld::ui::IDYES : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        });
        // The callback gets false as a run starts and true as it finishes, so a run adds two
        // entries to owner.
        ASSERT_TRUE(host.CreateEngine([this](bool on) { owner.push_back(on); }));
        ASSERT_TRUE(host.AddExtension(&stepper, "VLD."));
        host.SetTickInterval(1);
        start = clock.steadyNow();
    }
    void TearDown() override { vld::ui::setMessageBoxPresenter({}); }

    // Order matters here: scoped and stepper refer to clock, and host is given a pointer to
    // stepper, so host must be declared after them to be destroyed first.
    vld::time::FakeClock clock;
    vld::time::ScopedClock scoped{clock};
    Stepper stepper{clock};
    CSaxNoUiWrap host;
    std::vector<bool> owner;
    std::vector<int> answers;
    std::vector<std::chrono::milliseconds> questions;
    std::chrono::steady_clock::time_point start;
};

constexpr const char* kForever = "Sub Main()\n  Do\n    VLD.Step\n  Loop\nEnd Sub\n";

TEST_F(Host, TheTimeLimitAsksAndNoWaitsAnotherFullLimit) {
    answers = {vld::ui::IDNO, vld::ui::IDYES};
    // With 100 ms a step, 20 steps reach exactly 2000 ms, which is not yet over the limit; the
    // question is due just after. Answering No starts the count again, so the second one comes a
    // full limit after the first.
    EXPECT_FALSE(host.RunScript("", kForever, 2));
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_GT(questions[0], 2000ms);
    EXPECT_LE(questions[0], 2200ms);
    EXPECT_GT(questions[1] - questions[0], 2000ms);
    EXPECT_LE(questions[1] - questions[0], 2200ms);
    // rfind with position 0 tests for a prefix, since the place in the script may follow the
    // message.
    EXPECT_EQ(host.GetErrorText().str().rfind("Script terminated due to timeout.", 0), 0u) << host.GetErrorText();
    EXPECT_EQ(owner, (std::vector<bool>{false, true}));
}

// The time a script's box waits for its user is no time the script ran: the limit counts the
// script's own steps before and after the box.
TEST_F(Host, TheLimitCountsNotTheTimeABoxWaits) {
    struct Reader : vld::script::Dialogs {
        vld::time::FakeClock& clock;
        explicit Reader(vld::time::FakeClock& c) : clock(c) {}
        int32_t messageBox(std::string_view, int32_t, std::string_view) override {
            clock.advance(40s);  // the user reads the box for longer than the limit
            return 1;
        }
        bool inputBox(std::string_view, std::string_view, std::string_view, std::string& text) override {
            clock.advance(40s);
            text = "typed";
            return true;
        }
    } reader(clock);
    host.SetDialogs(&reader);
    // In the first two runs 200 steps make 20 s, and the 40 s box brings the clock to 60 s: past
    // the 30 s limit, yet no question may come. In the third the box takes 40 s and the loop then
    // uses up its own 30 s, so the question is due just after 70 s.
    const struct {
        const char* code;
        bool ok;
        std::vector<std::chrono::milliseconds> asked;  // not before, and within 200 ms of it
    } runs[] = {
        {"Sub Main()\n Dim i\n For i = 1 To 200\n  VLD.Step\n  If i = 100 Then MsgBox \"Read me\"\n Next\nEnd Sub\n", true, {}},
        {"Sub Main()\n Dim i, t\n For i = 1 To 200\n  VLD.Step\n  If i = 100 Then t = InputBox(\"Name?\")\n Next\nEnd Sub\n", true, {}},
        // still asked once the script itself has run past its limit
        {"Sub Main()\n MsgBox \"Read me\"\n Do\n  VLD.Step\n Loop\nEnd Sub\n", false, {70000ms}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.code);
        questions.clear();
        // The clock runs on from one case to the next, so the origin of the measured times is
        // moved up for each.
        start = clock.steadyNow();
        EXPECT_EQ(host.RunScript("", run.code, 30), run.ok) << host.GetErrorText();
        ASSERT_EQ(questions.size(), run.asked.size());
        for (std::size_t i = 0; i < questions.size(); ++i) {
            EXPECT_GT(questions[i], run.asked[i]);
            EXPECT_LE(questions[i], run.asked[i] + 200ms);
        }
    }
}

// A host no window shows stops a run at its bound and says what did not end; one a window shows
// runs on until the user stops it there. Either way the next run works.
TEST_F(Host, AnUnattendedRunEndsAtItsBoundAWindowsRunWhenTheUserStopsIt) {
    struct View : vld::ui::ScriptRunView {
        std::vector<std::string> begun;
        int looks = 0, ended = 0;
        int stopAt = 0;
        void begin(const std::string& what) override { begun.push_back(what); }
        // looks is raised before the comparison, so the 500th call returns false when stopAt is
        // 500, and a stopAt of 0 never stops a run.
        bool carryOn() override { return ++looks != stopAt; }
        void end() override { ++ended; }
    } view;
    host.SetRunName("the script of macro tag Spin");
    host.SetUnattendedLimit(2);
    // The limit argument of 0 turns the question off, so what ends this run is the unattended
    // limit of 2 s.
    EXPECT_FALSE(host.RunScript("Spin", kForever, 0));
    EXPECT_EQ(host.GetErrorText(), "The script of macro tag Spin did not end within 2 s in line 2, position 3");
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(host.RunScript("", "Sub Main()\n VLD.Step\nEnd Sub\n", 0)) << host.GetErrorText();

    vld::ui::setScriptRunView(&view);
    view.stopAt = 500;  // 50 s on the clock: past the bound, which a window's run does not have
    EXPECT_FALSE(host.RunScript("Spin", kForever, 0));
    // view is a local object, so it is withdrawn before it goes out of scope; the run below then
    // has to leave its count at 500.
    vld::ui::setScriptRunView(nullptr);
    EXPECT_EQ(host.GetErrorText(), "Code execution has been interrupted in line 2, position 3");
    EXPECT_EQ(view.looks, 500);
    EXPECT_EQ(view.begun, std::vector<std::string>{"the script of macro tag Spin"});
    EXPECT_EQ(view.ended, 1);
    EXPECT_TRUE(host.RunScript("", "Sub Main()\n VLD.Step\nEnd Sub\n", 0)) << host.GetErrorText();
    EXPECT_EQ(view.looks, 500) << "the view is gone";
}

// One long Like is a single step of the script: the bound of a run no window shows still ends
// it there, and says so. The clock moves a tenth of a second each time the host reads it.
TEST(HostBound, ReachesInsideALongLike) {
    struct Moving : vld::time::Clock {
        // Mutable because steadyNow() is const yet moves the time: some twenty reads are enough to
        // pass the 2 s bound.
        mutable std::chrono::steady_clock::time_point steady{};
        std::chrono::system_clock::time_point now() const override { return {}; }
        std::chrono::steady_clock::time_point steadyNow() const override { return steady += 100ms; }
    } clock;
    vld::time::ScopedClock scoped(clock);
    CSaxNoUiWrap host;
    ASSERT_TRUE(host.CreateEngine());
    // With so large an interval the bound has to be noticed inside the Like itself, not at a tick
    // between steps.
    host.SetTickInterval(1u << 30);
    host.SetUnattendedLimit(2);
    // The text holds no b, so a matcher that retries the tail at each start compares 4000 letters
    // at some 16000 places before it can give up.
    const char* code = "Sub Main()\n Dim r\n r = String(20000, \"a\") Like \"*\" & String(4000, \"a\") & \"b\"\nEnd Sub\n";
    EXPECT_FALSE(host.RunScript("", code, 0));
    EXPECT_EQ(host.GetErrorText(), "The script did not end within 2 s in line 3, position 2") << host.GetErrorText();
    EXPECT_TRUE(host.RunScript("", "Sub Main()\n Dim r\n r = \"abc\" Like \"a*c\"\nEnd Sub\n", 0)) << host.GetErrorText();
}

TEST_F(Host, NoLimitNeverAsksAndSystemTimeDoesNotCount) {
    EXPECT_TRUE(host.RunScript("", "Sub Main()\n Dim i\n For i = 1 To 100\n  VLD.Step\n Next\nEnd Sub\n", 0));
    EXPECT_TRUE(questions.empty());
    // A jump of the system clock neither fires the limit nor holds it off.
    EXPECT_TRUE(host.RunScript("", "Sub Main()\n VLD.Jump\n VLD.Step\nEnd Sub\n", 1));
    EXPECT_TRUE(questions.empty());
    answers = {vld::ui::IDYES};
    // The system clock now stands five hours back, yet the 1 s limit must still fire, as it is
    // measured on steady time.
    clock.set(clock.now() - std::chrono::hours(5));
    EXPECT_FALSE(host.RunScript("", kForever, 1));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(host.GetErrorText().Left(33), "Script terminated due to timeout.");
}

TEST_F(Host, ErrorsNameTheLineAndTheOwnerComesBack) {
    EXPECT_FALSE(host.RunScript("", "Sub Main()\n  Dim x\n  x = 1 / 0\nEnd Sub\n", 0));
    const std::string error = host.GetErrorText().str();
    EXPECT_NE(error.find(" in line 3, position "), std::string::npos) << error;
    EXPECT_EQ(owner, (std::vector<bool>{false, true}));

    EXPECT_FALSE(host.RunScript("", "Sub Other()\nEnd Sub\n", 0));
    EXPECT_EQ(host.GetErrorText(), "Script entry point \"Sub Main\" not found.");
    EXPECT_FALSE(host.RunScript("", "Sub Main(\n", 0));
    EXPECT_EQ(host.GetErrorText(), "Failed to parse script code. Expected: parameter name in line 1");
    EXPECT_TRUE(host.RunScript("", "Sub Main()\nEnd Sub\n", 0));
    EXPECT_EQ(host.GetErrorText(), "");
    // Four runs with two entries each: the runs without a Sub Main or with a parse error also hand
    // the owner back.
    EXPECT_EQ(owner.size(), 8u);
}

TEST_F(Host, TemporaryModulesGoAfterEveryRunNamedOnesStay) {
    EXPECT_FALSE(host.RunScript("", "Sub Main()\n Err.Raise 5\nEnd Sub\n", 0));
    EXPECT_TRUE(host.RunScript("", "Sub Main()\nEnd Sub\n", 0));
    EXPECT_FALSE(host.RunScript("", "Sub Other()\nEnd Sub\n", 0));
    // Modules are stored under their name with a leading asterisk, as "*Gain" below shows, so this
    // looks for leftovers under generated numbers.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(host.GetEngine()->findModule("*" + std::to_string(i)), nullptr) << i;

    // A named module keeps its state and code until it is removed.
    const char* counter = "Dim n\nSub Main()\n n = n + 1\n If n = 2 Then Err.Raise 7\nEnd Sub\n";
    EXPECT_TRUE(host.RunScript("Gain", counter, 0));
    // The code passed here would succeed, but the stored module runs instead: n goes from 1 to 2
    // and raises the error.
    EXPECT_FALSE(host.RunScript("Gain", "Sub Main()\nEnd Sub\n", 0));
    EXPECT_NE(host.GetEngine()->findModule("*Gain"), nullptr);
    EXPECT_EQ(host.RemoveModule("Gain"), 1);
    EXPECT_EQ(host.RemoveModule("Gain"), 0);
    // After the removal the code is loaded afresh and n starts from zero, so the run succeeds
    // again.
    EXPECT_TRUE(host.RunScript("Gain", counter, 0));
}

TEST(HostWithoutEngine, ReportsWhatIsMissing) {
    CSaxNoUiWrap host;
    Variant unused;
    // The missing engine is reported ahead of the null extension; the same call after CreateEngine
    // gets the other message.
    EXPECT_FALSE(host.AddExtension(nullptr, "VLD."));
    EXPECT_EQ(host.GetErrorText(), "No VBA engine created yet.");
    EXPECT_EQ(host.RemoveModule("x"), 0);
    EXPECT_FALSE(host.RunScript("", "Sub Main()\nEnd Sub\n", 0));
    ASSERT_TRUE(host.CreateEngine());
    EXPECT_FALSE(host.AddExtension(nullptr, "VLD."));
    EXPECT_EQ(host.GetErrorText(), "Not a valid VB extension.");
    vld::time::FakeClock clock;
    Stepper stepper(clock);
    EXPECT_TRUE(host.AddExtension(&stepper, "VLD."));
    // The same extension under the same prefix is refused the second time.
    EXPECT_FALSE(host.AddExtension(&stepper, "VLD."));
    EXPECT_EQ(host.GetErrorText(), "VB extension registration failed.");
}

}  // namespace

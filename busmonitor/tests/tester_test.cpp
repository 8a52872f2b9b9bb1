// The transfer tester on the simulated racks, over USB and over the optical interface.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "JRack.h"
#include "SystemTester.h"
#include "fixture.h"

namespace busmontest {
namespace {

using namespace jbusmon;
using vld::sim::Event;
using vld::sim::EventKind;

// One message of the tester as its callback receives it. The defaulted comparison lets a test
// compare the whole list at once, so an extra, missing or reordered message fails it.
struct Report {
    unsigned message;
    int wParam, lParam;
    bool operator==(const Report&) const = default;
};

class TesterTest : public BusTest, public ::testing::WithParamInterface<int> {
protected:
    // Declared before the tester, whose callback writes into it: members are built in this order
    // and destroyed in reverse, so the list outlives the tester.
    std::vector<Report> reports;
    SystemTester tester{[this](unsigned m, int w, int l) { reports.push_back({m, w, l}); }};

    // Rack 1: a KY2 and an attenuator; rack 2: a boot programmer.
    void startPlain() {
        Config cfg;
        cfg.racks = {Rack(1, 12, {Dev(0, 36), Dev(1, 33)}), Rack(2, 12, {Dev(0, 32)})};
        start(cfg, GetParam());
    }
    // The last message of the run. With nothing reported it gives an all-zero Report, since back()
    // on an empty vector is undefined.
    Report end() const { return reports.empty() ? Report{} : reports.back(); }
};

TEST_P(TesterTest, NoRoundsPreparesTheDevicesAndPasses) {
    startPlain();
    std::string message;
    // RunTest returns true for a failure, so a pass is the false that is expected here.
    EXPECT_FALSE(tester.RunTest(0, message));
    EXPECT_EQ(message, "Test Passed.");
    EXPECT_EQ(reports, (std::vector<Report>{{SystemTester::kProgress, 0, 0}, {SystemTester::kEnd, 1, 0}}));
    EXPECT_EQ(sim().device(1, 0)->dsps[0].chain.size(), 7u);
    // Only the processor device is touched: neither the attenuator nor the boot programmer.
    for (const Event& e : sim().transcript())
        if (e.kind == EventKind::Command || e.kind == EventKind::Extended || e.kind == EventKind::BlockWrite) {
            // The device under test sits at position 0 of rack 1. The low address bit stands for
            // the attenuator at position 1, the rack number for the boot programmer in rack 2.
            EXPECT_EQ(e.address & 1, 0) << "command " << e.command;
            EXPECT_NE(e.rack, 2) << "command " << e.command;
        }
}

TEST_P(TesterTest, RoundsReportProgressAndPass) {
    startPlain();
    std::string message;
    EXPECT_FALSE(tester.RunTest(3, message));
    EXPECT_EQ(message, "Test Passed.");
    // The progress figures fit 1 + round * 100 / 3 in whole numbers: 1, 34 and 67 for rounds 0 to
    // 2, after the 0 sent while the devices are prepared.
    EXPECT_EQ(reports, (std::vector<Report>{{SystemTester::kProgress, 0, 0},
                                            {SystemTester::kProgress, 0, 1},
                                            {SystemTester::kProgress, 0, 34},
                                            {SystemTester::kProgress, 0, 67},
                                            {SystemTester::kEnd, 1, 0}}));
}

TEST_P(TesterTest, ACancelEndsAtTheNextRound) {
    startPlain();
    // Cancelling before the run works because RunTest does not clear the request itself. The
    // outcome is neither error nor pass: the return is false, yet the end message carries 0.
    tester.Cancel();
    std::string message;
    EXPECT_FALSE(tester.RunTest(5, message));
    EXPECT_EQ(message, "Test Canceled");
    EXPECT_EQ(end(), (Report{SystemTester::kEnd, 0, 0}));
    EXPECT_EQ(tester.message(), "Test Canceled");
}

TEST_P(TesterTest, AFlippedWordIsFoundInEachReadBack) {
    startPlain();
    // The block reads of one round, in order: the 50,000 words, then 100 and 100.
    std::string message;
    // Only the reads of the run below may count, as their order gives the occurrence numbers for
    // the faults.
    sim().clearTranscript();
    ASSERT_FALSE(tester.RunTest(1, message));
    std::vector<std::uint32_t> reads;
    for (const Event& e : sim().transcript())
        if (e.kind == EventKind::BlockRead && e.argument > 0)
            reads.push_back(e.argument);
    ASSERT_GE(reads.size(), 3u);
    // The last two reads are the DM and PM ones, so the rest belong to the XM data. With 5 reads,
    // 1 to 3 are XM, 4 is DM and 5 is PM. Counting them keeps the test independent of how an
    // interface splits the 50,000 words.
    const int xmReads = static_cast<int>(reads.size()) - 2;
    struct Case {
        int occurrence;
        std::uint16_t word;
        const char* text;
    };
    // The first and last XM reads are hit, then the single DM and PM reads. Words 99 and 0 are the
    // two ends of a 100-word read.
    const Case cases[] = {{1, 7, "Bad XM data read."}, {xmReads, 0xFFFF, "Bad XM data read."},
                          {xmReads + 1, 99, "Bad DM data read."}, {xmReads + 2, 0, "Bad PM data read."}};
    for (const Case& c : cases) {
        // The fault of the previous case must be gone before the next is added, and the old
        // reports too, or end() could return a stale one.
        sim().clearFaults();
        sim().addFault({FaultKind::FlipWord, 42, -1, c.occurrence, 1, c.word});
        reports.clear();
        EXPECT_TRUE(tester.RunTest(1, message)) << c.text;
        // The number after the name is not the rack number: further down, a KW2 in rack 2 is also
        // called "KW2 - 1".
        EXPECT_EQ(message, std::string(c.text) + "\nDevice: KY2 - 1");
        EXPECT_EQ(end(), (Report{SystemTester::kEnd, 0, 0}));
    }
}

TEST_P(TesterTest, ADriverErrorNamesTheDevice) {
    startPlain();
    // Refused every time: the optical layer's retries do not get it through either.
    sim().addFault({FaultKind::ErrorReply, 47, -1, 1, 1000, 0x1002});
    std::string message;
    EXPECT_TRUE(tester.RunTest(2, message));
    // rfind with position 0 is a starts-with test. The driver's own text between this prefix and
    // the advice is left unchecked.
    EXPECT_EQ(message.rfind("System Test Error:\n    ", 0), 0u) << message;
    EXPECT_NE(message.find("\nCycle power on system and test again.\nDevice: KY2 - 1"), std::string::npos) << message;
    EXPECT_EQ(end(), (Report{SystemTester::kEnd, 0, 0}));
}

TEST_P(TesterTest, NoTestableDeviceFails) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 33), Dev(1, 32)})};
    start(cfg, GetParam());
    std::string message;
    EXPECT_TRUE(tester.RunTest(10, message));
    EXPECT_EQ(message, "No testable device detected.");
    // The run stops before the preparation step, so not even the first progress message is sent.
    EXPECT_EQ(reports, (std::vector<Report>{{SystemTester::kEnd, 0, 0}}));
}

// A multi-processor device takes per-processor commands, which only the optical interface
// carries: through USB it is left out and named, and the rest is tested.
TEST_P(TesterTest, AMultiProcessorDeviceIsTestedOnlyThroughTheOpticalInterface) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36), Dev(1, 33)}), Rack(2, 17, {Dev(0, 50, 0x0250, 8)}, 0x03)};
    start(cfg, GetParam());
    std::string message;
    // Leaving a device out is no failure as long as another one could be tested: the run passes on
    // both interfaces and only the message differs.
    EXPECT_FALSE(tester.RunTest(4, message)) << message;
    EXPECT_EQ(message, GetParam() == kOptical ? "Test Passed."
                                              : "Test Passed.\nNot tested through this interface (multi-processor "
                                                "devices take the gigabit interface): KW2 - 1");
    EXPECT_EQ(end(), (Report{SystemTester::kEnd, 1, 0}));
    EXPECT_EQ(sim().device(1, 0)->dsps[0].chain.size(), 7u);
    // The second processor of the KW2 is looked at, since mask 0x03 holds processors 0 and 1. Over
    // USB its chain stays empty, which shows that the device was not touched.
    EXPECT_EQ(sim().device(2, 0)->dsps[1].chain.size(), GetParam() == kOptical ? 7u : 0u);

    // With nothing else to test, nothing testable is found, and what was left out is named.
    cfg.racks = {Rack(1, 17, {Dev(0, 50, 0x0250, 8)}, 0x03)};
    start(cfg, GetParam());
    reports.clear();
    // The same device alone turns the result round: over USB nothing is left to test, so the run
    // fails.
    EXPECT_EQ(tester.RunTest(1, message), GetParam() != kOptical) << message;
    if (GetParam() != kOptical)
        EXPECT_EQ(message, "No testable device detected.\nNot tested through this interface (multi-processor "
                           "devices take the gigabit interface): KW2 - 1");
}

INSTANTIATE_TEST_SUITE_P(Interfaces, TesterTest, ::testing::Values(kUsb, kOptical),
                         [](const auto& info) { return info.param == kUsb ? "Usb" : "Optical"; });

// Not parameterised like TesterTest, because choosing a processor needs the optical interface.
class MultiTesterTest : public BusTest {};

TEST_F(MultiTesterTest, TheProcessorCounterTakesTheNextProcessorTheMaskHolds) {
    Config cfg;
    // Mask 0x05 is binary 101: processors 0 and 2 are there, 1 is not.
    cfg.racks = {Rack(1, 17, {Dev(0, 50, 0x0250, 8)}, 0x05)};
    start(cfg, kOptical);
    std::vector<Report> reports;
    SystemTester tester([&](unsigned m, int w, int l) { reports.push_back({m, w, l}); });
    std::string message;
    ASSERT_FALSE(tester.RunTest(4, message)) << message;
    std::vector<int> processors;
    // Writes of up to 100 words are skipped, and successive writes to one processor count once.
    // Four entries for four rounds therefore mean that the processor changed with each round.
    for (const Event& e : sim().transcript())
        if (e.kind == EventKind::BlockWrite && e.argument > 100 && (processors.empty() || processors.back() != e.processor))
            processors.push_back(e.processor);
    // The first round goes to 2, not 0; after 2 the counter wraps to 0, and it never lands on the
    // absent 1.
    EXPECT_EQ(processors, (std::vector<int>{2, 0, 2, 0}));
}

TEST(TesterThread, ATestRequestedOfTheThreadReportsItsEnd) {
    std::atomic<int> ends{0};
    SystemTester tester([&](unsigned m, int, int) {
        if (m == SystemTester::kEnd)
            ++ends;
    });
    tester.StartThread();
    tester.StopThread();
    // Starting and stopping the thread without a request must not run a test.
    EXPECT_EQ(ends.load(), 0);
}

// A test asked for once the last one has reported its end (as the dialog does after a cancel)
// runs: the request is taken before the run, not cleared after it.
TEST(TesterThread, ATestRequestedAtTheEndOfTheLastOneRuns) {
    vld::sim::instance().configure(vld::sim::defaultConfig());
    ASSERT_EQ(jStart(kOptical, 1) & 0x40000000, 0);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> ends;
    SystemTester* self = nullptr;
    SystemTester tester([&](unsigned m, int w, int) {
        if (m != SystemTester::kEnd)
            return;
        std::lock_guard hold(lock);
        ends.push_back(w);
        // Only the first end asks for another run, made from inside the callback while that run is
        // still reporting. Without the condition each end would start one more test.
        if (ends.size() == 1)
            self->RequestTest(1);
        changed.notify_all();
    });
    // Set before the thread starts, so the callback does not find a null pointer.
    self = &tester;
    tester.StartThread();
    tester.Cancel();   // a cancel left over from before: the request clears it
    tester.RequestTest(1);
    {
        std::unique_lock hold(lock);
        // The time limit turns a lost request into a failed expectation instead of a hang.
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return ends.size() >= 2; }));
    }
    tester.StopThread();
    EXPECT_EQ(ends, (std::vector<int>{1, 1}));
    jStop();
}

}  // namespace
}  // namespace busmontest

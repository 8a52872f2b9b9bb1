// The library end to end on simulated streaming cards, with the reader and parser threads; the
// reader's passes are let through one by one on a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include "support.h"
#include "vld/sim/simulator.h"

// Counts the allocations of every thread while asked to.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
void* allocate(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vld::sim::StreamFormat;
using vld::sim::StreamGenerator;
using vq8e_test::blockLayout;

vld::sim::StreamingCard& simCard(int k) { return vld::sim::streaming().card(k); }

class CardTest : public testing::Test {
protected:
    void SetUp() override { configure(2, 65536); }
    void TearDown() override {
        gate.open();
        if (v)
            VQ8e::releaseCard(v);
        vld::sim::streaming().configure({});
    }
    static void configure(int cards, std::uint32_t bytes) { vld::sim::streaming().configure({cards, bytes}); }
    void connect(unsigned n = 0) {
        v = VQ8e::connectToCard(n);
        ASSERT_NE(v, nullptr);
    }
    // Until the parser has delivered n frames (it works on its own thread).
    void waitFrames(std::uint64_t n) {
        while (v->samplesReady(nullptr) < n)
            std::this_thread::yield();
    }
    std::vector<std::uint8_t> readAll(int n) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n * v->numChannels() * v->dataSampleSize()));
        EXPECT_EQ(v->readBlock(out.data(), n), n);
        return out;
    }
    static void push(int card, const std::vector<std::uint8_t>& bytes) { simCard(card).push(0, bytes); }

    vld::time::FakeClock clock;
    vq8e_test::PassGate gate{clock};
    vld::time::ScopedClock clockGuard{clock};
    vld::time::ScopedSleeper sleeperGuard{gate};
    VQ8e* v = nullptr;
    const StreamGenerator gen{StreamFormat{.formatCode = 0, .bodyWords = 4, .blocksPerFrame = 2}};
};

TEST_F(CardTest, CardsOnTheBus) {
    // Every key field "any": the optical card, then the two streaming cards.
    std::vector<std::uint16_t> devices;
    for (std::uint16_t i = 0;; ++i) {
        PLX_DEVICE_KEY key;
        if (PlxPci_DeviceFind(&key, i) != ApiSuccess)
            break;
        devices.push_back(key.DeviceId);
    }
    EXPECT_EQ(devices, (std::vector<std::uint16_t>{0x9054, 0x0854, 0x0854}));
    // The optical layer's search (vendor given) still comes to its card.
    PLX_DEVICE_KEY key;
    key.VendorId = 0x4550;
    ASSERT_EQ(PlxPci_DeviceFind(&key, 0), ApiSuccess);
    EXPECT_EQ(key.DeviceId, 0x9054);
    key = PLX_DEVICE_KEY{};
    key.DeviceId = 0x0854;
    ASSERT_EQ(PlxPci_DeviceFind(&key, 1), ApiSuccess);
    EXPECT_EQ(key.slot, 1);

    EXPECT_EQ(VQ8e::cardCount(), 2);
    EXPECT_EQ(cardCount(), 2);
    configure(0, 0);
    EXPECT_EQ(cardCount(), 0);
    EXPECT_STREQ(revisionString(), "23714");
}

// The built-in set's card, started, sends frames as time passes: a library user sees them
// without hardware, and the stream stays whole from one collection to the next.
TEST_F(CardTest, TheBuiltInCardSendsItsOwnFrames) {
    vld::sim::streaming().configure(vld::sim::defaultConfig().streaming);
    ASSERT_EQ(VQ8e::cardCount(), 1);
    connect();
    const StreamGenerator card(vld::sim::kCardStream);
    std::uint64_t next = 0;
    for (int collection = 0; collection < 2; ++collection) {
        SCOPED_TRACE(collection);
        const std::uint64_t movedBefore = simCard(0).stats(0).wordsMoved;
        ASSERT_TRUE(v->startCollecting(false));
        // An empty pass sleeps a millisecond, in which the card sends a frame; the next pass
        // takes it.
        gate.run(10);
        ASSERT_GE(simCard(0).stats(0).wordsMoved - movedBefore, 5 * card.frameBytes() / 4);
        waitFrames(5);
        EXPECT_EQ(v->numChannels(), 8);
        EXPECT_EQ(v->dataSampleSize(), 4);
        EXPECT_EQ(readAll(5), blockLayout(card, {next, next + 1, next + 2, next + 3, next + 4}));
        gate.open();
        v->stopCollecting();
        gate.reset();
        v->flushBufferedData(-1, false);
        // The next collection goes on with the card's next frame.
        const auto sent = simCard(0).stats(0);
        next = sent.framesSent + sent.framesLost;
    }
}

TEST_F(CardTest, TheSecondCardReadsItsOwnSlice) {
    push(0, gen.frames(0, 3));
    push(1, gen.frames(100, 3));
    connect(1);
    ASSERT_TRUE(v->startCollecting(false));
    gate.run(2);   // the first pass takes only a full read; the second takes what there is
    waitFrames(3);
    EXPECT_EQ(readAll(3), blockLayout(gen, {100, 101, 102}));
    EXPECT_EQ(simCard(1).stats(0).lastOffset, 2u * 65536 / 8);
    EXPECT_EQ(simCard(0).bytesWaiting(0), gen.frames(0, 3).size());

    testing::internal::CaptureStdout();
    EXPECT_EQ(VQ8e::connectToCard(2), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to find card 2\n");
}

// Eight slices of the common buffer: the fourth card reads the seventh, a fifth card is refused.
TEST_F(CardTest, AFifthCardHasNoSliceAndIsRefused) {
    configure(5, 65536);
    push(3, gen.frames(300, 3));
    testing::internal::CaptureStdout();
    EXPECT_EQ(VQ8e::connectToCard(4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Card 4 has no slice in the common buffer (4 cards at most)\n");
    connect(3);
    ASSERT_TRUE(v->startCollecting(false));
    gate.run(2);
    waitFrames(3);
    EXPECT_EQ(readAll(3), blockLayout(gen, {300, 301, 302}));
    EXPECT_EQ(simCard(3).stats(0).lastOffset, 6u * 65536 / 8);
}

// An SDK whose one named call fails.
class FailingSdk final : public vld::pci::IPciCardSdk {
public:
    explicit FailingSdk(int failing) : m_failing(failing) {}
    PLX_STATUS DeviceFind(PLX_DEVICE_KEY* k, std::uint16_t i) override { return real().DeviceFind(k, i); }
    PLX_STATUS DeviceOpen(PLX_DEVICE_KEY* k, PLX_DEVICE_OBJECT* d) override {
        return m_failing == 0 ? ApiFailed : real().DeviceOpen(k, d);
    }
    PLX_STATUS DeviceReset(PLX_DEVICE_OBJECT* d) override { return m_failing == 1 ? ApiFailed : real().DeviceReset(d); }
    PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT* d, std::uint8_t b, vld::pci::IRegisterFile** r) override {
        return m_failing == 2 ? ApiFailed : real().PciBarMap(d, b, r);
    }
    PLX_STATUS CommonBufferProperties(PLX_DEVICE_OBJECT* d, PLX_PHYSICAL_MEM* m) override {
        return m_failing == 3 ? ApiFailed : real().CommonBufferProperties(d, m);
    }
    PLX_STATUS CommonBufferMap(PLX_DEVICE_OBJECT* d, PLX_PHYSICAL_MEM* m) override {
        return m_failing == 4 ? ApiFailed : real().CommonBufferMap(d, m);
    }
    PLX_STATUS DeviceClose(PLX_DEVICE_OBJECT* d) override {
        ++closes;
        return real().DeviceClose(d);
    }
    PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT* d, vld::pci::IRegisterFile** r) override { return real().PciBarUnmap(d, r); }
    PLX_STATUS CommonBufferUnmap(PLX_DEVICE_OBJECT* d, PLX_PHYSICAL_MEM* m) override {
        return real().CommonBufferUnmap(d, m);
    }
    PLX_STATUS DmaChannelOpen(PLX_DEVICE_OBJECT* d, std::uint8_t c, const PLX_DMA_PROP* p) override {
        return real().DmaChannelOpen(d, c, p);
    }
    PLX_STATUS DmaTransferBlock(PLX_DEVICE_OBJECT* d, std::uint8_t c, const PLX_DMA_PARAMS* p, std::uint64_t t) override {
        return real().DmaTransferBlock(d, c, p, t);
    }
    PLX_STATUS DmaChannelClose(PLX_DEVICE_OBJECT* d, std::uint8_t c) override { return real().DmaChannelClose(d, c); }
    int closes = 0;

private:
    static vld::pci::IPciCardSdk& real() { return vld::pci::simulatedSdk(); }
    int m_failing;
};

TEST_F(CardTest, OpenFailuresAreNamed) {
    const char* texts[] = {"PlxPci_DeviceOpen failed\n", "PlxPci_DeviceReset failed\n", "PlxPci_PciBarMap failed\n",
                           "PlxPci_CommonBufferProperties failed\n", "PlxPci_CommonBufferMap failed\n"};
    for (int i = 0; i < 5; ++i) {
        FailingSdk sdk(i);
        vld::pci::setSdk(&sdk);
        testing::internal::CaptureStdout();
        EXPECT_EQ(VQ8e::connectToCard(0), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), texts[i]);
        EXPECT_EQ(sdk.closes, i == 0 ? 0 : 1);   // an opened device is closed again
        vld::pci::setSdk(nullptr);
    }
}

TEST_F(CardTest, ReadBlockPutsChannelsApart) {
    push(0, gen.frames(0, 3));
    connect();
    EXPECT_EQ(v->numChannels(), 0);
    ASSERT_TRUE(v->startCollecting(false));
    EXPECT_FALSE(v->startCollecting(true));   // already collecting: that collection goes on
    gate.run(2);
    waitFrames(3);
    EXPECT_EQ(v->numChannels(), 8);
    EXPECT_EQ(v->numBlocks(), 2);
    EXPECT_EQ(v->dataSampleSize(), 4);
    std::vector<std::uint8_t> buf(8 * 10 * 4, 0xEE);
    ASSERT_EQ(v->readBlock(buf.data(), 10), 3);
    const auto expected = blockLayout(gen, {0, 1, 2});   // laid out for n = 3
    for (std::size_t c = 0; c < 8; ++c)
        for (std::size_t i = 0; i < 10; ++i)
            for (std::size_t b = 0; b < 4; ++b)
                EXPECT_EQ(buf[(c * 10 + i) * 4 + b], i < 3 ? expected[(c * 3 + i) * 4 + b] : 0xEE);
    EXPECT_EQ(v->readChannel(8, buf.data(), 1), -3);
    EXPECT_EQ(v->getLastError(), 3);

    // The collection still runs after the refused second start.
    push(0, gen.frames(3, 1));
    gate.run(2);
    waitFrames(4);
}

TEST_F(CardTest, SteadyStreamingAllocatesNothing) {
    connect();
    ASSERT_TRUE(v->startCollecting(false));
    std::uint64_t frame = 0;
    auto round = [&] {
        push(0, gen.frames(frame, 3));
        frame += 3;
        gate.run(2);
        waitFrames(3);
        EXPECT_EQ(readAll(3), blockLayout(gen, {frame - 3, frame - 2, frame - 1}));
        v->flushBufferedData(-1, false);
    };
    // Two rounds fill the free lists (the parser hands a chunk back only when it takes the next).
    round();
    round();
    push(0, gen.frames(frame, 3));
    g_allocations = 0;
    g_counting = true;
    gate.run(2);
    waitFrames(3);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST_F(CardTest, SplitTransfersGiveTheSameFrames) {
    simCard(0).setReadyPattern(0, {5, 3, 7, 1, 6, 2});
    push(0, gen.frames(0, 4));
    connect();
    ASSERT_TRUE(v->startCollecting(false));
    gate.run(80);
    waitFrames(4);
    EXPECT_EQ(readAll(4), blockLayout(gen, {0, 1, 2, 3}));
}

struct StopCase {
    std::vector<int> intervalsMs;   // between data passes (the first from the start)
    int thresholdMs;                // mean + 10 sigma + 10 ms, rounded down
};

class StopDetection : public CardTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopDetection, AWaiterLearnsOfTheStop) {
    const StopCase& c = GetParam();
    connect();
    ASSERT_TRUE(v->startCollecting(true));
    std::uint64_t frame = 0;
    for (int ms : c.intervalsMs) {
        gate.run(static_cast<std::uint64_t>(ms));   // empty passes of 1 ms each
        push(0, gen.frames(frame++, 1));
        gate.run(1);                                // the data pass
        waitFrames(1);
        v->flushBufferedData(-1, true);
    }
    auto waiter = std::async(std::launch::async, [this] { return v->waitForDataReady(5); });
    // Pass j after the last data tests j - 1 ms since it.
    gate.run(static_cast<std::uint64_t>(c.thresholdMs));
    bool stopped = true;
    EXPECT_EQ(v->samplesReady(&stopped), 0u);
    EXPECT_FALSE(stopped);
    gate.run(2);
    v->samplesReady(&stopped);
    EXPECT_TRUE(stopped);
    if (stopped)
        EXPECT_EQ(v->waitForDataReady(5), 0u);
    else {   // let the waiter go all the same
        gate.open();
        v->stopCollecting();
    }
    EXPECT_EQ(waiter.get(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Intervals, StopDetection,
                         testing::Values(StopCase{{10, 10, 10, 10}, 20},
                                         StopCase{{10, 20, 10, 20}, 75},   // mean 15, sigma 5
                                         StopCase{{11, 11, 11}, 21}));     // rounding makes the variance negative

TEST_F(CardTest, WithoutStopDetectionWaitersLeaveOnStop) {
    connect();
    ASSERT_TRUE(v->startCollecting(false));
    auto waiter = std::async(std::launch::async, [this] { return v->waitForDataReady(0); });
    gate.run(200);
    bool stopped = true;
    EXPECT_EQ(v->samplesReady(&stopped), 0u);
    EXPECT_FALSE(stopped);
    gate.open();
    v->stopCollecting();
    EXPECT_EQ(waiter.get(), 0u);

}

TEST_F(CardTest, ReleasingTheCardLetsItsWaitersGoFirst) {
    auto* card = new PLXCard;
    ASSERT_TRUE(card->open(0));
    VQ8e_internal object(card);
    gate.open();
    ASSERT_TRUE(object.startCollecting(false));
    auto waiter = std::async(std::launch::async, [&] { return object.waitForDataReady(1); });
    while (object.waiting() == 0)
        std::this_thread::yield();
    object.release();
    EXPECT_EQ(object.waiting(), 0);
    EXPECT_EQ(waiter.get(), 0u);
}

TEST_F(CardTest, RestartBitOnEveryPass) {
    simCard(0).requestRestarts(0, 1000);
    push(0, gen.frames(0, 1));
    connect();
    const auto before = StreamSource::totals();
    ASSERT_TRUE(v->startCollecting(false));
    gate.run(6);
    EXPECT_EQ(StreamSource::totals().restarts - before.restarts, 6u);
    EXPECT_EQ(StreamSource::totals().failedReads - before.failedReads, 6u);
    EXPECT_EQ(simCard(0).stats(0).restartPulses, 7);   // opening the channel restarted it too
    EXPECT_EQ(simCard(0).stats(0).wordsMoved, 0u);
    simCard(0).requestRestarts(0, 0);
    gate.run(1);
    waitFrames(1);
}

TEST_F(CardTest, DmaFailuresAreNamed) {
    const std::pair<int, const char*> rows[] = {
        {526, "\nDMA transfer failed with 'ApiInvalidPowerState'\n"},
        {532, "\nDMA transfer failed with 'ApiWaitTimeout'\n"},
        {538, "\nDMA transfer failed with 'ApiDmaInProgress'\n"},
        {0x201, "\nDMA transfer failed with retval 0x201\n"},
    };
    connect();
    std::uint64_t frame = 0;
    for (const auto& [code, text] : rows) {
        push(0, gen.frames(frame++, 1));
        simCard(0).failDma(0, code);
        ASSERT_TRUE(v->startCollecting(false));
        testing::internal::CaptureStdout();
        gate.run(2);   // an empty first pass, then the failing transfer
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
        gate.run(1);   // and the retry
        waitFrames(1);
        v->flushBufferedData(-1, true);
        gate.open();
        v->stopCollecting();
        gate.reset();
    }
}

TEST_F(CardTest, ReadsMustFitTheSlice) {
    configure(1, 16 * 1024);   // 2048-byte slices hold 512 words, not 1024
    push(0, gen.frames(0, 1));
    connect();
    testing::internal::CaptureStdout();   // the first pass runs as soon as the reader starts
    ASSERT_TRUE(v->startCollecting(false));
    gate.run(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nToo many words to read at once!\n\nToo many words to read at once!\n");
    EXPECT_EQ(simCard(0).stats(0).transfers, 0);
}

}  // namespace

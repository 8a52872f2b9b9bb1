// The simulated streaming card's registers and DMA, the rack-file entry, and the generator's
// blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "vld/clock.h"
#include "vld/sim/streaming.h"

namespace vld::sim {
namespace {

class StreamingCardTest : public ::testing::Test {
protected:
    void SetUp() override { streaming().configure({2, 4096}); }
    void TearDown() override { streaming().configure({}); }
    StreamingCard& card(int k = 0) { return streaming().card(k); }
};

TEST_F(StreamingCardTest, ReadyCountsAndTransfers) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    card().push(1, bytes);
    EXPECT_EQ(card().read(64 + 2), 2u);   // whole words only
    EXPECT_EQ(card().read(2), 0u);
    card().pause(1, true);
    EXPECT_EQ(card().read(64 + 2), 0u);
    card().pause(1, false);

    EXPECT_NE(card().transfer(256 + 68, 512, 4), StreamingCard::kSuccess);   // channel not open
    ASSERT_TRUE(card().openChannel(1));
    EXPECT_NE(card().transfer(256 + 68, 4096 - 4, 8), StreamingCard::kSuccess);   // beyond the buffer
    EXPECT_NE(card().transfer(256 + 4, 512, 4), StreamingCard::kSuccess);        // host to card
    ASSERT_EQ(card().transfer(256 + 68, 512, 4), StreamingCard::kSuccess);
    EXPECT_EQ(std::memcmp(streaming().commonBuffer() + 512, bytes.data(), 4), 0);
    EXPECT_EQ(card().read(64 + 2), 1u);
    EXPECT_EQ(card().stats(1).lastOffset, 512u);

    card().failDma(1, 538);
    EXPECT_EQ(card().transfer(256 + 68, 512, 4), 538);
    EXPECT_EQ(card().transfer(256 + 68, 512, 8), 0x214);   // more than is waiting
    EXPECT_EQ(card().transfer(256 + 68, 512, 4), StreamingCard::kSuccess);

    card().push(0, std::vector<std::uint8_t>(40));
    card().setReadyPattern(0, {3, 1});
    ASSERT_TRUE(card().openChannel(0));
    EXPECT_EQ(card().read(2), 3u);
    ASSERT_EQ(card().transfer(68, 0, 12), StreamingCard::kSuccess);
    EXPECT_EQ(card().read(2), 1u);
    EXPECT_EQ(card(1).read(2), 0u);   // the other card has nothing
}

TEST_F(StreamingCardTest, RestartBitClearsWithAPulse) {
    card().requestRestarts(0, 2);
    EXPECT_EQ(card().read(0), 1u);
    card().write(0, 0);
    EXPECT_EQ(card().read(0), 1u);   // 0 alone is no pulse
    card().write(0, 255);
    card().write(0, 0);
    EXPECT_EQ(card().read(0), 1u);
    card().write(0, 255);
    card().write(0, 0);
    EXPECT_EQ(card().read(0), 0u);
    EXPECT_EQ(card().stats(0).restartPulses, 2);
    EXPECT_EQ(card().read(64), 0u);
}

TEST(StreamingConfig, RackFileEntry) {
    std::string error;
    auto c = parseConfig(R"({"racks": [], "streamingCards": {"count": 3, "bufferBytes": 32768}})", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->streaming.cards, 3);
    EXPECT_EQ(c->streaming.bufferBytes, 32768u);
    EXPECT_EQ(c->streaming.framesPerSecond, 1000);
    c = parseConfig(R"({"racks": [], "streamingCards": {"count": 1, "framesPerSecond": 0}})", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->streaming.framesPerSecond, 0);
    // The built-in set: one card that sends frames of its own.
    const StreamingConfig builtIn = defaultConfig().streaming;
    EXPECT_EQ(builtIn.cards, 1);
    EXPECT_EQ(builtIn.bufferBytes, 65536u);
    EXPECT_EQ(builtIn.framesPerSecond, 1000);
    for (const char* bad : {R"({"racks": [], "streamingCards": {"count": 5}})",
                            R"({"racks": [], "streamingCards": {"count": 1, "bufferBytes": 100}})",
                            R"({"racks": [], "streamingCards": {"count": 1, "framesPerSecond": -1}})",
                            R"({"racks": [], "streamingCards": {"count": 1, "framesPerSecond": 100001}})"})
        EXPECT_FALSE(parseConfig(bad, &error)) << bad;
}

// A card on a bus with a frame rate sends its own frames while a DMA channel is open, as many
// as the clock says, numbered on across collections; what finds the FIFO full is lost.
TEST(StreamingCardStream, SentAtItsRateWhileStarted) {
    using namespace std::chrono_literals;
    vld::time::FakeClock clock;
    vld::time::ScopedClock clockGuard(clock);
    streaming().configure({.cards = 1, .bufferBytes = 4096, .framesPerSecond = 1000});
    StreamingCard& card = streaming().card(0);
    const StreamGenerator gen(kCardStream);
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(gen.frameBytes());
    ASSERT_EQ(frameBytes, gen.block(0, 0).size());
    // Moves what is ready into the common buffer and compares it with the frames expected.
    const auto expectFrames = [&](std::uint64_t first, std::uint64_t count) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(count) * frameBytes;
        ASSERT_EQ(card.read(2), bytes / 4);
        ASSERT_EQ(card.transfer(68, 0, bytes), StreamingCard::kSuccess);
        EXPECT_EQ(std::vector<std::uint8_t>(streaming().commonBuffer(), streaming().commonBuffer() + bytes),
                  gen.frames(first, count));
    };

    clock.advance(5ms);
    EXPECT_EQ(card.read(2), 0u);   // not started
    ASSERT_TRUE(card.openChannel(0));
    EXPECT_EQ(card.read(2), 0u);
    clock.advance(3500us);
    expectFrames(0, 3);
    clock.advance(1500us);
    expectFrames(3, 2);
    EXPECT_EQ(card.read(64 + 2), 0u);   // the other channel was never opened

    ASSERT_TRUE(card.closeChannel(0));
    clock.advance(10ms);
    EXPECT_EQ(card.read(2), 0u);
    ASSERT_TRUE(card.openChannel(0));
    clock.advance(1ms);
    expectFrames(5, 1);

    // An hour unread: the FIFO holds what it can, the rest is lost, and sending goes on after.
    clock.advance(1h);
    EXPECT_EQ(card.read(2), StreamingCard::kReadyMask);
    const std::uint64_t kept = StreamingCard::kFifoBytes / frameBytes;
    EXPECT_EQ(card.bytesWaiting(0), kept * frameBytes);
    EXPECT_EQ(card.stats(0).framesSent, 6 + kept);
    EXPECT_EQ(card.stats(0).framesLost, 3600000 - kept);
    const std::uint64_t perTransfer = 4096 / frameBytes;
    for (std::uint64_t f = 0; f < kept; f += perTransfer)
        ASSERT_EQ(card.transfer(68, 0, 4096), StreamingCard::kSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(streaming().commonBuffer(), streaming().commonBuffer() + 4096),
              gen.frames(6 + kept - perTransfer, perTransfer));
    clock.advance(1ms);
    expectFrames(6 + 3600000, 1);
    streaming().configure({});
}

TEST(StreamGenerator, BlocksOnTheWire) {
    const StreamGenerator g({.formatCode = 2, .bodyWords = 3, .blocksPerFrame = 2});
    const auto b = g.block(9, 1);
    ASSERT_EQ(b.size(), 24u + 12 + 8);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 4), (std::vector<std::uint8_t>{1, 0, 0xA5, 0x5A}));
    EXPECT_EQ(b[8] & 0xF, 2);
    EXPECT_EQ(b[12], 3);
    EXPECT_EQ(b[22], 2);
    EXPECT_EQ(b[23], 1);
    std::uint32_t x = 0, w;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&w, &b[24 + 4 * i], 4);
        x ^= w;
    }
    std::memcpy(&w, &b[36], 4);
    EXPECT_EQ(w, x);
    // Block 1 carries the second half of the frame's samples.
    const auto p = g.payload(9);
    EXPECT_TRUE(std::equal(b.begin() + 24, b.begin() + 36, p.begin() + 12));
    for (std::uint8_t n : StreamGenerator::noise(256, 3))
        EXPECT_NE(n, 1);
}

}  // namespace
}  // namespace vld::sim

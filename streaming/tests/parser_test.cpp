// The parser over an in-memory source: which generated frames come out of a spoiled stream, in
// any chunking; frame formats; messages; the format queries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include "support.h"

namespace {

using vld::sim::append;
using vld::sim::BlockFault;
using vld::sim::StreamFormat;
using vld::sim::StreamGenerator;
using vq8e_test::blockLayout;
using vq8e_test::parse;

// The index counts body words from 0. The damaged body no longer passes the footer check, so the
// whole frame holding this block is lost, whichever block it is.
BlockFault flip(int word) {
    BlockFault f;
    f.flipWord = word;
    return f;
}
// Any z other than 0 spoils the block even though its body still matches the check word;
// MessagesOfSpoiledStreams shows both check values equal in the message for such a footer.
BlockFault footerZero(std::uint32_t z) {
    BlockFault f;
    f.footerZero = z;
    return f;
}
BlockFault otherStream(std::uint64_t descriptor) {
    BlockFault f;
    f.descriptor = descriptor;
    return f;
}
BlockFault lengthField(std::uint32_t length) {
    BlockFault f;
    f.lengthField = length;
    return f;
}

// Reads every stored frame in one call. The buffer is sized from the card's own format queries, so
// a caller that wants an independent check must compare numChannels() and the frame count
// separately, as FaultTable does.
std::vector<std::uint8_t> readAll(VQ8e_internal& card) {
    const int n = static_cast<int>(card.samplesReady(nullptr));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * static_cast<std::size_t>(card.numChannels()) *
                                  static_cast<std::size_t>(card.sampleSize()));
    EXPECT_EQ(card.readBlock(out.data(), n), n);
    return out;
}

// One row of the table. The stream is a function rather than bytes because the generator is built
// in the test from the row's block count. The expected frame numbers are compared in order and
// with repeats, so {0, 1, 1, 2} means that frame 1 comes out twice.
struct FaultCase {
    const char* name;
    int blocks;                                                        // B
    std::function<std::vector<std::uint8_t>(const StreamGenerator&)> stream;
    std::vector<std::uint64_t> frames;                                 // what must come out
};

// Builds count whole frames from frame 0 and swaps in the faulty block at one zero-based position.
// For example (g, 4, 1, 1, flip(2)) with 3 blocks per frame gives 12 blocks, of which only the
// fifth is spoiled. A frame or index out of range matches nothing and silently yields a clean
// stream.
std::vector<std::uint8_t> framesWith(const StreamGenerator& g, std::uint64_t count, std::uint64_t frame, int index,
                                     BlockFault fault) {
    std::vector<std::uint8_t> s;
    for (std::uint64_t f = 0; f < count; ++f)
        for (int i = 0; i < g.blocks(); ++i)
            append(s, f == frame && i == index ? g.block(f, i, fault) : g.block(f, i));
    return s;
}

const std::vector<FaultCase>& faultCases() {
    static const std::vector<FaultCase> cases = {
        {"clean", 3, [](auto& g) { return g.frames(0, 4); }, {0, 1, 2, 3}},
        {"prefix without a header", 1,
         [](auto& g) {
             // 13 is not a multiple of the 4-byte word, so the header has to be found at an
             // unaligned offset.
             auto s = StreamGenerator::noise(13, 1);
             append(s, g.frames(0, 3));
             return s;
         },
         {0, 1, 2}},
        {"false header at the start", 1,
         [](auto& g) {
             auto s = g.falseHeader();   // its one-word body and footer eat into frame 0's header
             append(s, g.frames(0, 4));
             return s;
         },
         {1, 2, 3}},
        {"flipped body word in a middle block", 3, [](auto& g) { return framesWith(g, 4, 1, 1, flip(2)); },
         {0, 2, 3}},
        {"flipped body word in a last block", 3, [](auto& g) { return framesWith(g, 4, 2, 2, flip(0)); },
         {0, 1, 3}},
        {"non-zero footer word", 1, [](auto& g) { return framesWith(g, 4, 2, 0, footerZero(1)); }, {0, 1, 3}},
        {"lost block", 3,
         [](auto& g) {
             std::vector<std::uint8_t> s;
             // Frame 1 arrives as blocks 0, 2. Its remaining good blocks must not be joined to
             // frame 2, which has to come out whole.
             for (std::uint64_t f = 0; f < 4; ++f)
                 for (int i = 0; i < 3; ++i)
                     if (!(f == 1 && i == 1))
                         append(s, g.block(f, i));
             return s;
         },
         {0, 2, 3}},
        {"repeated block", 3,
         [](auto& g) {
             std::vector<std::uint8_t> s;
             for (std::uint64_t f = 0; f < 4; ++f)
                 for (int i = 0; i < 3; ++i) {
                     append(s, g.block(f, i));
                     // Frame 1 arrives as blocks 0, 1, 1, 2. The second 1 stands where 2 is due,
                     // and that costs the whole frame even though each of its blocks is intact.
                     if (f == 1 && i == 1)
                         append(s, g.block(f, i));
                 }
             return s;
         },
         {0, 2, 3}},
        {"repeated single-block frame", 1,
         [](auto& g) {
             auto s = g.frames(0, 2);
             // Frame 1 is sent again. With one block per frame the index is 0 each time, so
             // nothing is out of order and the repeat is delivered as a frame of its own.
             append(s, g.frames(1, 2));
             return s;
         },
         {0, 1, 1, 2}},
        {"block of another stream", 1,
         [](auto& g) {
             auto s = g.frames(0, 2);
             // A single changed descriptor bit makes the block foreign. Frame 7 must not appear,
             // and frames 0 to 3 around it must all survive.
             append(s, g.block(7, 0, otherStream(g.wireDescriptor() ^ 0x0100)));
             append(s, g.frames(2, 2));
             return s;
         },
         {0, 1, 2, 3}},
        {"body length 0x10000", 1,
         [](auto& g) {
             auto s = g.frames(0, 2);
             // Far less data than this length follows, so a parser that accepted it would swallow
             // frames 2 and 3 while waiting for the body to end.
             append(s, g.block(7, 0, lengthField(0x10000)));
             append(s, g.frames(2, 2));
             return s;
         },
         {0, 1, 2, 3}},
        {"starts in the middle of a frame", 3,
         [](auto& g) {
             std::vector<std::uint8_t> s;
             // Blocks 1 and 2 are valid but have no block 0 before them, so they must not make a
             // frame; output begins with frame 1.
             append(s, g.block(0, 1));
             append(s, g.block(0, 2));
             append(s, g.frames(1, 3));
             return s;
         },
         {1, 2, 3}},
        {"starts in the middle of a block", 1,
         [](auto& g) {
             auto s = g.frames(0, 4);
             // Cuts into frame 0's 24-byte header, so its remains have to be skipped until the
             // header of frame 1.
             s.erase(s.begin(), s.begin() + 5);
             return s;
         },
         {1, 2, 3}},
    };
    return cases;
}

// The parameter is the chunk size in bytes in which each stream is queued.
class FaultTable : public testing::TestWithParam<std::size_t> {};

TEST_P(FaultTable, ExactlyTheGoodFramesInAnyChunking) {
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        // Format 0 has 4-byte samples, so 5 words per block give 5 channels with one block and 15
        // with three.
        const StreamGenerator g({.formatCode = 0, .bodyWords = 5, .blocksPerFrame = c.blocks});
        const auto stream = c.stream(g);
        auto p = parse(stream, GetParam());
        EXPECT_EQ(p->card->samplesReady(nullptr), c.frames.size());
        EXPECT_EQ(p->card->numChannels(), g.channels());
        // The bytes are compared too, not just the count: blockLayout groups samples by channel,
        // so a frame lost, swapped or joined from wrong blocks shows up here.
        EXPECT_EQ(readAll(*p->card), blockLayout(g, c.frames));
    }
}

// Chunks of 1, 3 and 7 bytes split headers and words at shifting places, while 4096 delivers each
// of these streams in one piece.
INSTANTIATE_TEST_SUITE_P(Chunks, FaultTable, testing::Values(1, 3, 7, 4096));

TEST(Parser, MessagesOfSpoiledStreams) {
    const StreamGenerator g({.formatCode = 0, .bodyWords = 5, .blocksPerFrame = 3});
    // A lost block: the next block of the frame is out of order, and so is the one after.
    std::vector<std::uint8_t> s;
    append(s, g.block(0, 0));
    append(s, g.block(0, 2));
    append(s, g.frames(1, 1));
    auto p = parse(s, 4096);
    // The equality is exact: one message, with the index found before the one expected. Frame 1
    // then starts at its block 0 without a further complaint.
    EXPECT_EQ(p->out, "Block index mismatch: 2 != 1\n");
    EXPECT_EQ(p->card->samplesReady(nullptr), 1u);

    // A failed footer goes to the debugger output, with the zero word, the check word and the
    // XOR of the body as it arrived.
    const auto bad = g.block(0, 0, footerZero(9));
    std::uint32_t check;
    // The check word follows the 24-byte header and the body of 5 words, 20 bytes, so it sits at
    // offset 44.
    std::memcpy(&check, &bad[24 + 20], 4);
    testing::internal::CaptureStderr();
    auto r = parse(bad, 4096);
    char footer[96];
    // The body is intact, so the same check value stands on both sides and only the 9 is wrong.
    // The trailing spaces belong to the message.
    std::snprintf(footer, sizeof footer, "Footer failed check: 9 != 0 || 0x%x != 0x%x        \n", check, check);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), footer);
    EXPECT_EQ(r->out, "");

    // A prefix: the discard message with the exact count and the parser's address.
    auto q = parse([&] {
        // 1001 is 143 chunks of 7 bytes, so the count has to add up over many chunks and still be
        // reported once.
        auto v = StreamGenerator::noise(1001, 2);
        append(v, g.frames(0, 1));
        return v;
    }(), 7);
    char expected[64];
    // The message prints the address of the StreamConsumer part, which may differ from the card's
    // own address, hence the cast to that base before the cast to void*.
    std::snprintf(expected, sizeof expected, "%p: Discarded 1001 bytes to find a header\n",
                  static_cast<void*>(static_cast<StreamConsumer*>(q->card.get())));
    EXPECT_EQ(q->out, expected);
}

TEST(Parser, FrameFormats) {
    struct Row {
        StreamFormat f;
        int channels, size;
    };
    // Channels are the frame's bytes divided by the sample size, rounded up: 64 words * 4 * 2
    // blocks / 1 = 512, while 3 words * 4 / 8 = 1.5 gives 2.
    const Row rows[] = {
        {{.formatCode = 3, .bodyWords = 64, .blocksPerFrame = 2}, 512, 1},
        {{.formatCode = 4, .bodyWords = 3, .blocksPerFrame = 1}, 2, 8},
        {{.formatCode = 2, .bodyWords = 1, .blocksPerFrame = 0}, 2, 2},   // 0 blocks per frame counts as 1
        {{.formatCode = 5, .bodyWords = 1, .blocksPerFrame = 3}, 2, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.f.formatCode);
        const StreamGenerator g(r.f);
        auto p = parse(g.frames(0, 2), 3);
        EXPECT_EQ(p->card->numChannels(), r.channels);
        EXPECT_EQ(p->card->sampleSize(), r.size);
        EXPECT_EQ(p->card->numBlocks(), g.blocks());
        EXPECT_EQ(readAll(*p->card), blockLayout(g, {0, 1}));
    }
    // Format 4 with 3 words: the second channel's last 4 bytes lie beyond the body and are zero.
    const StreamGenerator g({.formatCode = 4, .bodyWords = 3, .blocksPerFrame = 1});
    auto p = parse(g.frames(5, 1), 4096);
    std::uint8_t sample[8];
    // ASSERT, since sample is uninitialised and must not be compared unless the read filled it.
    ASSERT_EQ(p->card->readChannel(1, sample, 1), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(sample + 4, sample + 8), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(sample[0], StreamGenerator::sampleByte(5, 1, 0));
}

TEST(Parser, FormatQueriesWaitForAPassedFooter) {
    const StreamGenerator g({.formatCode = 2, .bodyWords = 4, .blocksPerFrame = 2});
    // Nothing at all, a header without a valid block, a damaged body and a bad zero word: a header
    // alone must not set the format.
    const std::vector<std::vector<std::uint8_t>> noFooterPassed = {
        {},
        g.falseHeader(),
        g.block(0, 0, flip(1)),
        g.block(0, 0, footerZero(9)),
    };
    for (const auto& s : noFooterPassed) {
        auto p = parse(s, 4096);
        EXPECT_EQ(p->card->numChannels(), 0);
        EXPECT_EQ(p->card->numBlocks(), 0);
        EXPECT_EQ(p->card->sampleSize(), 0);
    }
    // One good block is enough, though it completes no frame.
    auto p = parse(g.block(0, 0), 4096);
    // The whole frame counts, not just the block that arrived: 4 words * 4 bytes * 2 blocks / 2
    // bytes per sample = 16.
    EXPECT_EQ(p->card->numChannels(), 16);
    EXPECT_EQ(p->card->numBlocks(), 2);
    EXPECT_EQ(p->card->sampleSize(), 2);
    EXPECT_EQ(p->card->samplesReady(nullptr), 0u);
}

TEST(Parser, ReadingChecksItsArguments) {
    const StreamGenerator g({.formatCode = 0, .bodyWords = 2, .blocksPerFrame = 1});
    auto p = parse(g.frames(0, 3), 4096);
    ASSERT_EQ(p->card->numChannels(), 2);
    std::uint32_t buf[8] = {};
    EXPECT_EQ(p->card->getLastError(), 0);
    // With 2 channels the valid indices are 0 and 1, so 2 is the first one past the end. The call
    // returns the negated error code and getLastError() the positive one.
    for (int bad : {2, -1, 1000}) {
        EXPECT_EQ(p->card->readChannel(bad, buf, 3), -3);
        EXPECT_EQ(p->card->getLastError(), 3);
    }
    EXPECT_EQ(p->card->readChannel(0, nullptr, 3), 0);
    EXPECT_EQ(p->card->readChannel(0, buf, 0), 0);
    EXPECT_EQ(p->card->readChannel(0, buf, -5), 0);
    EXPECT_EQ(p->card->readBlock(nullptr, 3), 0);
    EXPECT_EQ(p->card->readBlock(buf, -1), 0);
    // Reading keeps the frames; flushing drops the oldest.
    EXPECT_EQ(p->card->readChannel(1, buf, 8), 3);
    p->card->flushBufferedData(2, true);
    EXPECT_EQ(p->card->samplesReady(nullptr), 1u);
    EXPECT_EQ(p->card->readChannel(0, buf, 1), 1);
    // Frames 0 and 1 were flushed, so channel 0 must now read the first 4 bytes of frame 2.
    const auto third = g.payload(2);
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(buf) + 4),
              std::vector<std::uint8_t>(third.begin(), third.begin() + 4));
    // A count of -1 drops everything that is left.
    p->card->flushBufferedData(-1, false);
    EXPECT_EQ(p->card->samplesReady(nullptr), 0u);
}

}  // namespace

namespace {

// A consumer on the parser's own frame buffer.
class PlainConsumer final : public StreamConsumer {
public:
    bool endOfData() override { return true; }
    // Counts deliveries only, so a frame without any bytes still counts.
    void deliver(const std::uint8_t*, const std::uint8_t*) override { ++frames; }
    void parse(StreamSource* source) { run(source); }
    int frames = 0;
};

TEST(Parser, BlocksWithEmptyBodiesMakeEmptyFrames) {
    const StreamGenerator g({.formatCode = 2, .bodyWords = 0, .blocksPerFrame = 1});
    StreamSource source(nullptr, false);
    const std::vector<std::uint8_t> stream = g.frames(0, 3);
    source.queue(stream.data(), stream.size());
    // The parse runs on this same thread, so all data and the stop request have to be in place
    // before it starts.
    source.requestStop();
    PlainConsumer consumer;
    testing::internal::CaptureStdout();
    consumer.parse(&source);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(consumer.frames, 3);
    // Zero here comes from the empty body, not from a missing format: the three deliveries show
    // that the blocks were accepted.
    EXPECT_EQ(consumer.numChannels(), 0);
    EXPECT_EQ(consumer.payloadBytes(), 0u);
}

}  // namespace

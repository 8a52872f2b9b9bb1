// The buffer stack, the numbered buffers and the command protocol of one device.
#include <gtest/gtest.h>

#include <cstring>

#include "Rig.h"
#include "Texts.h"

using nuvtest::asFloat;
using nuvtest::Rig;
using nuvtest::W;
namespace text = nuv::text;

namespace {

// Gives n consecutive numbers beginning at from, so the expected contents of a window lo to hi are
// iota(hi - lo + 1, lo).
std::vector<double> iota(int n, double from = 0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = from + i;
    return v;
}

}  // namespace

// ---------------------------------------------------------------- protocol

TEST(Protocol, CommandPortTakesSevenWordsWithoutAStep) {
    Rig rig;
    // Code 11 raises no error on an empty stack. That matters below, since a pending error would
    // make the following step() return false and leave words in the port.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(rig.device.sendCmd(11)) << i;
    EXPECT_FALSE(rig.device.sendCmd(11));
    EXPECT_FALSE(rig.device.commandPortEmpty());
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(rig.device.step());
    EXPECT_FALSE(rig.device.step());
    EXPECT_TRUE(rig.device.commandPortEmpty());
}

TEST(Protocol, PushRepliesTheAddressBeforeReadingTheSize) {
    Rig rig;
    // The reply is out even though the size word is missing.
    rig.device.sendCmd(2);
    // step() returns true because a command was taken, even though it then fails. The address is
    // already in the reply port when the missing size is noticed, so a host has to consume that
    // word although no buffer was pushed.
    EXPECT_TRUE(rig.device.step());
    std::uint32_t addr = 0;
    EXPECT_TRUE(rig.device.receive(addr));
    EXPECT_EQ(addr, nuv::kStackBase);
    EXPECT_EQ(rig.dev().depth(), 0);
    EXPECT_EQ(rig.error(), text::kCommunication);

    EXPECT_EQ(rig.run(2, {10}), std::vector<std::uint32_t>{nuv::kStackBase});
    // Sizes are sent in bytes at 4 per value and rounded down, so 10 bytes make 2 values. A value
    // occupies 8 bytes on the stack, so after buffers of 2 and 10 values the next address lies 12
    // * 8 bytes above the base.
    EXPECT_EQ(rig.dev().topSize(), 2);
    EXPECT_TRUE(rig.run(30, {40}).empty());
    EXPECT_EQ(rig.dev().topSize(), 10);
    EXPECT_EQ(rig.run(2, {40}), std::vector<std::uint32_t>{nuv::kStackBase + 12 * 8});
    EXPECT_EQ(rig.run(163), std::vector<std::uint32_t>{3});
}

TEST(Protocol, MissingArgumentIsACommunicationErrorAndChangesNothing) {
    struct Case {
        int code;
        std::vector<int> given;
    };
    // Each row sends fewer words than its command takes: 10 takes two, 26 three and 222 six.
    // Numbered buffer 1 is allocated in the loop so that 26 names an existing one and the short
    // argument list is the cause of the error.
    const Case cases[] = {{30, {}}, {10, {1}}, {26, {1, 0}}, {181, {}}, {222, {0, 0, 10}}, {164, {}}};
    for (const Case& c : cases) {
        Rig rig;
        rig.push(iota(8));
        rig.run(39, {64});
        rig.device.sendCmd(static_cast<std::uint32_t>(c.code));
        for (int g : c.given)
            rig.device.send(static_cast<std::uint32_t>(g));
        EXPECT_TRUE(rig.device.step());
        EXPECT_TRUE(rig.dev().hasError());
        EXPECT_EQ(rig.error(), text::kCommunication) << c.code;
        EXPECT_EQ(rig.dev().depth(), 1) << c.code;
        // The contents are as pushed, so a command has to read its arguments in full before it
        // alters the stack.
        EXPECT_EQ(rig.top(), iota(8)) << c.code;
    }
}

TEST(Protocol, FullReplyPortIsACommunicationError) {
    Rig rig;
    for (int i = 0; i < 7; ++i) {
        rig.device.sendCmd(163);
        rig.device.step();
    }
    EXPECT_FALSE(rig.dev().hasError());
    rig.device.sendCmd(163);
    rig.device.step();
    EXPECT_EQ(rig.error(), text::kCommunication);
}

TEST(Protocol, IllegalCodesLeaveTheirArgumentWordsInPlace) {
    const int illegal[] = {0, 33, 37, 40, 50, 60, 81, 89, 100, 109, 120, 129, 140, 146, 160, 165,
                           169, 180, 190, 200, 224, 230, 231, 240, 246, 1000, -1};
    // The device does not skip words for a code it does not know. The 40 therefore waits in the
    // data port, and the next command takes it as its own size: 40 / 4 = 10 values.
    for (int code : illegal) {
        Rig rig;
        rig.device.sendCmd(static_cast<std::uint32_t>(code));
        rig.device.send(40);
        EXPECT_TRUE(rig.device.step());
        EXPECT_EQ(rig.error(), text::kIllegalCode) << code;
        // The word is still there: a push of its size finds it.
        rig.device.sendCmd(30);
        rig.device.step();
        EXPECT_FALSE(rig.dev().hasError()) << code;
        EXPECT_EQ(rig.dev().topSize(), 10) << code;
    }
}

TEST(Protocol, PlayRecordAndComplexTransformsAreRefused) {
    for (int code = 201; code <= 220; ++code) {
        Rig rig;
        rig.device.sendCmd(static_cast<std::uint32_t>(code));
        rig.device.send(40);
        rig.device.step();
        EXPECT_EQ(rig.error(), text::kPlayRecord) << code;
        rig.device.sendCmd(30);
        rig.device.step();
        EXPECT_EQ(rig.dev().topSize(), 10) << code;
    }
    // A pair of length 4 passes the size check and meets the refusal of the transform itself. The
    // pair of length 6 further down fails the size check first and so gives another text. Both
    // buffers stay on the stack.
    for (int code : {82, 85, 88}) {
        Rig rig;
        rig.push(iota(4));
        rig.push(iota(4));
        EXPECT_TRUE(rig.run(code).empty());
        EXPECT_EQ(rig.error(), text::kComplexFft) << code;
        EXPECT_EQ(rig.dev().depth(), 2);
        EXPECT_EQ(rig.top(), iota(4));
    }
    Rig rig;
    rig.push(iota(6));
    rig.push(iota(6));
    rig.run(82);
    EXPECT_EQ(rig.error(), text::kNeedRadix2);
}

TEST(Protocol, NothingRunsWhileAnErrorIsPending) {
    Rig rig;
    rig.run(14);
    EXPECT_TRUE(rig.dev().hasError());
    rig.device.sendCmd(30);
    rig.device.send(40);
    // While an error is pending, the queued command and its word stay in their ports. error()
    // returns the text and clears it, after which the same command runs without being sent again.
    EXPECT_FALSE(rig.device.step());
    EXPECT_EQ(rig.dev().depth(), 0);
    EXPECT_EQ(rig.error(), text::kTooFewPushed);
    EXPECT_FALSE(rig.dev().hasError());
    EXPECT_TRUE(rig.device.step());
    EXPECT_EQ(rig.dev().topSize(), 10);
}

TEST(Protocol, ResetEmptiesTheStackAndFreesNumberedBuffers) {
    Rig rig;
    rig.push(iota(5));
    rig.run(39, {16});
    rig.run(1);
    EXPECT_EQ(rig.dev().depth(), 0);
    EXPECT_EQ(rig.run(36, {1}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rig.run(161), std::vector<std::uint32_t>{static_cast<std::uint32_t>(nuv::kDefaultValues)});
}

// ---------------------------------------------------------------- stack

TEST(Stack, MemoryLimitAndBufferCount) {
    Rig small(1000);
    // This takes 999 of the 1000 values. The next request for 1 value is refused although 1 is
    // free, so a request has to stay below the free count and may not reach it.
    small.run(30, {999 * 4});
    EXPECT_FALSE(small.dev().hasError());
    EXPECT_EQ(small.run(161), std::vector<std::uint32_t>{1});
    small.run(30, {4});
    EXPECT_EQ(small.error(), text::kStackOverflow);
    EXPECT_EQ(small.dev().depth(), 1);

    Rig rig;
    for (int i = 0; i < nuv::kMaxBuffers; ++i)
        rig.run(30, {8});
    EXPECT_FALSE(rig.dev().hasError());
    rig.run(30, {8});
    EXPECT_EQ(rig.error(), text::kTooManyBuffers);
    EXPECT_EQ(rig.dev().depth(), nuv::kMaxBuffers);
    rig.run(13);
    EXPECT_EQ(rig.error(), text::kTooManyBuffers);
    rig.run(15);
    EXPECT_EQ(rig.dev().depth(), 0);
    EXPECT_EQ(rig.run(161), std::vector<std::uint32_t>{static_cast<std::uint32_t>(nuv::kDefaultValues)});
}

TEST(Stack, BadSizesAreRefused) {
    Rig rig;
    rig.run(30, {-4});
    EXPECT_EQ(rig.error(), text::kIndexInCall);
    // 0x7FFFFFFC bytes are 536870911 values, a positive size that fails for lack of memory,
    // whereas -4 fails on its sign. The two cases have different texts.
    rig.run(30, {0x7FFFFFFC});
    EXPECT_EQ(rig.error(), text::kStackOverflow);
    EXPECT_EQ(rig.dev().depth(), 0);
    rig.run(30, {3});  // rounds down to an empty buffer
    EXPECT_EQ(rig.run(162), std::vector<std::uint32_t>{0});
}

TEST(Stack, TooFewBuffers) {
    struct Case {
        int code;
        int needs;
        const char* text;
    };
    // The popping codes 14 and 3 have a text of their own. The field needs counts the buffers a
    // command reads, coefficients and histories included, so 143 wants five; the loop pushes one
    // fewer.
    const Case cases[] = {{14, 1, text::kTooFewPushed}, {3, 1, text::kTooFewPushed},
                          {13, 1, text::kTooFewStacked}, {12, 2, text::kTooFewStacked},
                          {19, 2, text::kTooFewStacked}, {69, 2, text::kTooFewStacked},
                          {142, 2, text::kTooFewStacked}, {141, 3, text::kTooFewStacked},
                          {144, 3, text::kTooFewStacked}, {47, 4, text::kTooFewStacked},
                          {143, 5, text::kTooFewStacked}, {86, 1, text::kTooFewStacked},
                          {87, 2, text::kTooFewStacked}, {121, 1, text::kTooFewStacked}};
    for (const Case& c : cases) {
        Rig rig;
        for (int i = 0; i + 1 < c.needs; ++i)
            rig.push(iota(4));
        rig.run(c.code);
        EXPECT_EQ(rig.error(), c.text) << c.code;
        EXPECT_EQ(rig.dev().depth(), c.needs - 1) << c.code;
    }
}

TEST(Stack, BlockClampsTheWindow) {
    struct Case {
        int len, low, high, lo, hi;
    };
    // The low end is limited to 0 .. len - 2 and the high end to low + 1 .. len - 1, so a window
    // holds at least two values unless the buffer has just one. {10, 9, 9} gives 8 to 9, {10, 5,
    // 3} gives 5 to 6, and {10, -2, 20} gives the whole buffer.
    const Case cases[] = {{10, 5, 3, 5, 6}, {10, -2, 20, 0, 9}, {10, 2, 7, 2, 7}, {10, 9, 9, 8, 9},
                          {10, 12, 30, 8, 9}, {1, 0, 0, 0, 0}, {2, 1, 1, 0, 1}};
    for (const Case& c : cases) {
        Rig rig;
        rig.push(iota(c.len));
        rig.run(10, {c.low, c.high});
        EXPECT_EQ(rig.run(166), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.lo)}) << c.len << " " << c.low;
        EXPECT_EQ(rig.run(167), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.hi)}) << c.len << " " << c.high;
        EXPECT_EQ(rig.top(), iota(c.hi - c.lo + 1, c.lo));
    }
    Rig rig;
    rig.push(iota(10));
    EXPECT_EQ(rig.run(166), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rig.run(167), std::vector<std::uint32_t>{9});
    rig.run(10, {3, 4});
    rig.run(11);
    EXPECT_EQ(rig.run(167), std::vector<std::uint32_t>{9});
    rig.run(30, {0});
    rig.run(10, {0, 1});
    EXPECT_EQ(rig.error(), text::kIndexInCall);
}

TEST(Stack, CopiesAndJoins) {
    Rig rig;
    rig.push({1, 2, 3, 4});
    rig.push({5, 6, 7});
    rig.run(19);  // cat: the second followed by the top
    EXPECT_EQ(rig.dev().depth(), 1);
    EXPECT_EQ(rig.top(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));

    rig.run(10, {2, 4});
    rig.run(13);  // qdup keeps the window
    EXPECT_EQ(rig.top(), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(rig.whole(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    // Code 18 pushes a new buffer with the three values of the window, while 35, after the pop,
    // shortens the top buffer itself. The original seven values still lie below, which is why the
    // depth is 2.
    rig.run(18);  // extract: the window only
    EXPECT_EQ(rig.whole(), (std::vector<double>{3, 4, 5}));
    rig.run(14);
    rig.run(35);  // reduce
    EXPECT_EQ(rig.whole(), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(rig.run(163), std::vector<std::uint32_t>{2});

    rig.run(25, {2});  // totop: copy of the second
    EXPECT_EQ(rig.whole(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(rig.run(168, {2}), std::vector<std::uint32_t>{3});
    rig.run(25, {4});
    EXPECT_EQ(rig.error(), text::kTooFewStacked);
    // Joins from the deepest of the three buffers up to the top, 7 + 3 + 7 = 17 values. The
    // deepest one was given the window 2 to 4 earlier, yet all its seven values are joined.
    rig.run(20, {3});  // catn
    EXPECT_EQ(rig.dev().depth(), 1);
    EXPECT_EQ(rig.top(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 3, 4, 5, 1, 2, 3, 4, 5, 6, 7}));
    rig.run(20, {0});
    EXPECT_EQ(rig.error(), text::kIndexInCall);
    rig.run(21, {3});  // dupn
    EXPECT_EQ(rig.dev().depth(), 4);
    EXPECT_EQ(rig.run(161), std::vector<std::uint32_t>{static_cast<std::uint32_t>(nuv::kDefaultValues - 4 * 17)});
}

TEST(Stack, DupnRefusesCountsThatDoNotFit) {
    struct Case {
        std::int32_t count;
        const char* error;
    };
    // The count is that of added copies, on top of the buffer already there. 0x7FFFFFFF plus the
    // current depth does not fit in a signed 32-bit integer, so the limit test has to hold without
    // forming that sum.
    const Case cases[] = {
        {-1, text::kIndexInCall},
        {nuv::kMaxBuffers, text::kTooManyBuffers},  // one more than the stack holds
        {nuv::kMaxBuffers + 1, text::kTooManyBuffers},
        {0x7FFFFFFF, text::kTooManyBuffers},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.push({1, 2});
        rig.run(21, {static_cast<int>(c.count)});
        EXPECT_EQ(rig.error(), c.error) << c.count;
        EXPECT_EQ(rig.dev().depth(), 1) << c.count;
    }
    Rig rig;
    rig.push({1});
    rig.run(21, {nuv::kMaxBuffers - 1});
    EXPECT_FALSE(rig.dev().hasError());
    EXPECT_EQ(rig.dev().depth(), nuv::kMaxBuffers);
}

TEST(Stack, SwapExchangesContents) {
    Rig rig;
    rig.push({1, 2, 3});
    rig.push({4, 5, 6, 7, 8});
    rig.run(10, {1, 2});
    rig.run(12);
    EXPECT_EQ(rig.whole(1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(rig.whole(2), (std::vector<double>{4, 5, 6, 7, 8}));
    // The window 1 to 2 is not carried along: the moved buffer shows all five values again. As the
    // lengths differ, the start of the top buffer moves from 3 to 5, and the free count shows that
    // no working space stays in use.
    EXPECT_EQ(rig.top(2), (std::vector<double>{4, 5, 6, 7, 8}));
    EXPECT_EQ(rig.dev().at(2).start, 0);
    EXPECT_EQ(rig.dev().at(1).start, 5);
    EXPECT_EQ(rig.run(161), std::vector<std::uint32_t>{static_cast<std::uint32_t>(nuv::kDefaultValues - 8)});
}

TEST(Stack, PopRepliesAddressAndByteSizeAndKeepsTheData) {
    Rig rig;
    rig.push({1.5, -2, 3});
    rig.run(7);  // to floats packed at the start
    const auto r = rig.run(3);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], nuv::kStackBase);
    // Three values at 4 bytes each, the size of packed floats and not the 8 bytes per value of the
    // stack, which is why code 7 has to run before the pop. The data can still be read here
    // because nothing has been pushed over it.
    EXPECT_EQ(r[1], 12u);
    EXPECT_EQ(rig.dev().depth(), 0);
    const unsigned char* p = rig.dev().resolve(r[0], r[1]);
    ASSERT_NE(p, nullptr);
    float f[3];
    std::memcpy(f, p, sizeof f);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], -2.0f);
    EXPECT_EQ(f[2], 3.0f);
}

TEST(Stack, ConversionsInPlace) {
    Rig rig;
    // Host floats and 16-bit integers become values.
    const float f[4] = {1.25f, -7.5f, 1e6f, 0.0f};
    const auto r = rig.run(2, {16});
    std::memcpy(rig.dev().resolve(r[0], 16), f, 16);
    // Widening 4-byte floats to 8-byte values in the same memory must not destroy input that is
    // still unread: value 0 covers the bytes of floats 0 and 1.
    rig.run(6);
    EXPECT_EQ(rig.top(), (std::vector<double>{1.25, -7.5, 1e6, 0}));

    const std::int16_t s[5] = {-32768, -1, 0, 1, 32767};
    const auto r2 = rig.run(2, {20});
    std::memcpy(rig.dev().resolve(r2[0], 10), s, 10);
    rig.run(8);
    EXPECT_EQ(rig.top(), (std::vector<double>{-32768, -1, 0, 1, 32767}));

    // Values to 16-bit integers: truncated toward zero, low 16 bits kept.
    rig.push({2.9, -2.9, 65537, -32769, 1e300});
    rig.run(9);
    std::int16_t out[5];
    // 65537 is 0x10001 and keeps 1, while the low 16 bits of -32769 are 0x7FFF, which is 32767.
    // The element made from 1e300 is not compared.
    std::memcpy(out, rig.dev().resolve(rig.dev().addressOf(rig.dev().at(1).start), 10), 10);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 32767);
}

// ---------------------------------------------------------------- numbered buffers

TEST(Numbered, AllocationNumbersAndLimits) {
    Rig rig;
    // Sizes are in bytes: 40 make 10 floats for code 39 and 20 16-bit integers for code 38. Both
    // codes pick the number themselves, and 1 is handed out again once 34 has freed it.
    EXPECT_EQ(rig.run(39, {40}), std::vector<std::uint32_t>{1});
    EXPECT_EQ(rig.run(38, {40}), std::vector<std::uint32_t>{2});
    const nuv::Dama* d1 = rig.dev().dama(1);
    const nuv::Dama* d2 = rig.dev().dama(2);
    EXPECT_EQ(d1->len, 10);
    EXPECT_EQ(d1->elemSize, 4);
    EXPECT_EQ(d2->len, 20);
    EXPECT_EQ(d2->elemSize, 2);
    const auto info = rig.run(164, {2});
    EXPECT_EQ(info, (std::vector<std::uint32_t>{d2->addr, 40u}));
    EXPECT_EQ(rig.run(36, {1}), std::vector<std::uint32_t>{d1->addr});
    EXPECT_NE(d1->addr, d2->addr);
    rig.run(34, {1});
    EXPECT_EQ(rig.run(36, {1}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rig.run(39, {4}), std::vector<std::uint32_t>{1});

    // Code 22 allocates under a number chosen by the caller. Together with 1 and 2 this fills the
    // table, so the next 39 replies 0 as well as raising an error.
    for (int i = 3; i <= nuv::kDamaCount; ++i)
        rig.run(22, {i, 2});
    EXPECT_FALSE(rig.dev().hasError());
    EXPECT_EQ(rig.run(39, {4}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rig.error(), text::kDamaFull);
    rig.run(17);
    EXPECT_EQ(rig.run(39, {4}), std::vector<std::uint32_t>{1});
}

TEST(Numbered, Errors) {
    struct Case {
        int code;
        std::vector<int> args;
        const char* text;
    };
    // Buffer 1 holds 4 floats, buffer 2 four 16-bit integers.
    const Case cases[] = {
        {16, {0, 16}, text::kDamaId},       {16, {500, 16}, text::kDamaId},
        {34, {-1}, text::kDamaId},          {36, {500}, text::kDamaId},
        {5, {0}, text::kDamaId},            {31, {2, 4, 7}, text::kIndexInCall},
        {31, {2, -1, 7}, text::kIndexInCall}, {26, {1, 5, 1}, text::kIndexInCall},
        {28, {1, -1}, text::kIndexInCall},  {164, {3}, text::kIndexInCall},
        {16, {3, -4}, text::kDamaAlloc},    {39, {-8}, text::kDamaAlloc},
    };
    // Index 4 is one past the end of a four-element buffer. A start of 5 is refused for 26,
    // whereas a start equal to the length gives an empty buffer for 27 in TransfersBetweenStores.
    // Number 3 is unallocated, which 164 reports as an error.
    for (const Case& c : cases) {
        Rig rig;
        rig.run(16, {1, 16});
        rig.run(22, {2, 8});
        rig.push({9, 8});
        rig.device.sendCmd(static_cast<std::uint32_t>(c.code));
        for (int a : c.args)
            rig.device.send(static_cast<std::uint32_t>(a));
        rig.device.step();
        EXPECT_EQ(rig.error(), c.text) << c.code;
        EXPECT_EQ(rig.dev().depth(), 1) << c.code;
    }
    Rig rig;
    rig.run(16, {1, 16});
    rig.run(32, {1, 4, 2.5f});
    EXPECT_EQ(rig.error(), text::kIndexInCall);
    rig.run(32, {1, 3, 2.5f});
    EXPECT_EQ(rig.dev().dama(1)->get(3), 2.5);
    // A number in range that holds nothing: the command does nothing.
    rig.push({1, 2});
    rig.run(4, {7});
    rig.run(5, {7});
    EXPECT_FALSE(rig.dev().hasError());
    EXPECT_EQ(rig.dev().depth(), 1);
}

TEST(Numbered, TransfersBetweenStores) {
    Rig rig;
    rig.run(16, {1, 6 * 4});
    rig.run(22, {2, 6 * 2});
    rig.push({1.5, -2.75, 3, 70000.9});
    rig.run(28, {1, 1});  // qpoppartf from element 1
    EXPECT_EQ(rig.dev().depth(), 0);
    const nuv::Dama* f = rig.dev().dama(1);
    // Four values go to elements 1 to 4, and elements 0 and 5 still hold 0. 70000.9 has no exact
    // float form, so the expected value is rounded in the same way.
    EXPECT_EQ((std::vector<double>{f->get(0), f->get(1), f->get(2), f->get(3), f->get(4), f->get(5)}),
              (std::vector<double>{0, 1.5, -2.75, 3, static_cast<float>(70000.9), 0}));

    rig.push({1.5, -2.75, 3, 70000.9, 5, 6, 7, 8});
    rig.run(29, {2, 3});  // qpoppart16: at most length - start values, truncated, low 16 bits
    const nuv::Dama* s = rig.dev().dama(2);
    EXPECT_EQ((std::vector<double>{s->get(0), s->get(1), s->get(2), s->get(3), s->get(4), s->get(5)}),
              (std::vector<double>{0, 0, 0, 1, -2, 3}));

    // Popping with the float form into a 16-bit buffer writes 16-bit elements, within it.
    rig.push({11, 12, 13, 14, 15, 16, 17, 18});
    // Eight values meet six elements: the first six are stored, so the last element gets 16 and
    // the values 17 and 18 are dropped.
    rig.run(4, {2});
    EXPECT_EQ((std::vector<double>{s->get(0), s->get(5)}), (std::vector<double>{11, 16}));

    rig.run(26, {1, 2, 3});  // qpushpartf
    EXPECT_EQ(rig.top(), (std::vector<double>{-2.75, 3, static_cast<float>(70000.9)}));
    rig.run(26, {1, 4, 10});  // count cut at the end
    EXPECT_EQ(rig.top(), (std::vector<double>{static_cast<float>(70000.9), 0}));
    rig.run(26, {1, 0, -1});  // the whole buffer
    EXPECT_EQ(rig.dev().topSize(), 6);
    rig.run(24, {2});  // qpush16
    EXPECT_EQ(rig.top(), (std::vector<double>{11, 12, 13, 14, 15, 16}));
    rig.run(27, {2, 6, 1});  // start at the end: an empty buffer
    EXPECT_EQ(rig.dev().topSize(), 0);

    rig.run(31, {2, 0, 70000});
    EXPECT_EQ(s->get(0), static_cast<double>(static_cast<std::int16_t>(70000 & 0xFFFF)));
}

TEST(Numbered, ResolveCoversExactlyEachBuffer) {
    Rig rig;
    rig.run(16, {1, 40});
    rig.run(22, {2, 6});
    const nuv::Dama* d = rig.dev().dama(1);
    EXPECT_NE(rig.dev().resolve(d->addr, 40), nullptr);
    // The last two of the 40 bytes are inside, but four bytes from the same place would end at 42.
    // A range has to fit as a whole, not just begin inside the buffer.
    EXPECT_NE(rig.dev().resolve(d->addr + 38, 2), nullptr);
    EXPECT_EQ(rig.dev().resolve(d->addr + 38, 4), nullptr);
    EXPECT_EQ(rig.dev().resolve(d->addr - 2, 2), nullptr);
    EXPECT_EQ(rig.dev().resolve(0, 2), nullptr);
    EXPECT_NE(rig.dev().resolve(nuv::kStackBase, nuv::kDefaultValues * 8), nullptr);
    EXPECT_EQ(rig.dev().resolve(nuv::kStackBase, nuv::kDefaultValues * 8 + 2), nullptr);
    // Address plus size wraps round to 2 in 32 bits, so the end of the range cannot be judged by
    // that sum.
    EXPECT_EQ(rig.dev().resolve(0xFFFFFFFEu, 4), nullptr);
    // Reallocating a number keeps the others' places.
    const std::uint32_t a2 = rig.dev().dama(2)->addr;
    // Buffer 1 grows from 40 to 4000 bytes. An address the host already holds for buffer 2 has to
    // stay valid through this.
    rig.run(16, {1, 4000});
    EXPECT_EQ(rig.dev().dama(2)->addr, a2);
    EXPECT_NE(rig.dev().resolve(rig.dev().dama(1)->addr, 4000), nullptr);
}

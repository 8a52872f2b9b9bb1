// Processor device operations and component loading on the simulated racks.
#include <algorithm>
#include <bit>
#include <chrono>
#include <random>

#include <gmock/gmock.h>

#include "client_fixture.h"

namespace jdrvc_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The upper half is the identifier less 35, the lower half the device number: 50 - 35 = 15 and
// number 1 give 0xF0001. The transfer test below builds its device numbers by the same formula.
constexpr int kMulti = 15 << 16 | 1;   // the eight-processor device (identifier 50)
// Counted from one as the bus does; in the configuration's zero-based list the same rack is
// racks[2].
constexpr int kMultiRack = 3;

// Parameter arrays are int words, and float parameters travel in them as their raw bits: 1.0f is
// 0x3F800000, not 1.
int Bits(float f) { return std::bit_cast<int>(f); }

// Commands 10 and 11 carrying a 32-bit value.
std::vector<Cmd> Value(std::uint32_t v) { return {{10, static_cast<int>(v & 0xFFFF)}, {11, static_cast<int>(v >> 16)}}; }
// The value goes first and command 4 then stores it at slot n. Slot(8, 7) is {10, 7}, {11, 0}, {4,
// 8}.
std::vector<Cmd> Slot(int n, std::uint32_t v) {
    auto c = Value(v);
    c.push_back({4, n});
    return c;
}
// Takes the left list by value and appends to that copy, so shared constants such as kReadValue
// stay unchanged when an expected sequence is put together.
std::vector<Cmd> operator+(std::vector<Cmd> a, const std::vector<Cmd>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The two commands that fetch a 32-bit answer, one for each half.
const std::vector<Cmd> kReadValue = {{8, 0}, {9, 0}};
// Must stay below kReadValue: globals in one source file are initialized from top to bottom, and
// this one copies it.
const std::vector<Cmd> kSampleFrequency = std::vector<Cmd>{{31, 0}} + kReadValue;

class KtxTest : public ClientTest {
protected:
    // The base set-up has to run first. The assertion wrapper stops here if start() fails, so that
    // no test body runs on a client that never came up.
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start(kUsb));
    }
    // Adds on an empty chain and returns the result; the transcript then holds the add only.
    int add(int flags, std::vector<int> params, int link = 0, int value = 0) {
        // Pads with zeros to the 16 words of a full parameter array. The number of words announced
        // to the call is the member count, which padding leaves alone. As params is a copy, words
        // rewritten by the call do not reach the test's table.
        params.resize(16);
        // With an empty chain the added component gets index 1, whatever earlier rows left behind.
        EXPECT_EQ(KTXclrchain(kDevice, 0), 0);
        sim().clearTranscript();
        return KTXaddCmp(kDevice, flags, params.data(), count, link, value);
    }
    // Number of words that add() announces. It is not derived from the list passed, so a test must
    // set it before calling add(), and it keeps its value until set again.
    int count = 0;
    // The extended parameter read takes any answer for the word, error replies included: the
    // failure paths of parameter reads are shown on a device without it.
    void startPlainDevice() {
        // Begins from the standard racks and switches off one feature of the device at rack 1,
        // position 0. Configuring and starting again means that a test has to build its chain
        // after this call, not before.
        Config c = TestRacks();
        c.racks[0].devices[0].extended = false;
        sim().configure(c);
        ASSERT_NO_FATAL_FAILURE(start(kUsb));
    }
};

// ---- Component loading

struct AddCase {
    const char* what;
    int flags;
    // Words as a caller writes them; floats are given through Bits().
    std::vector<int> params;
    int count;
    int link, value;
    // Failures are listed with their full code. Success is written as -1 and turned into index 1
    // by the loop.
    int result;               // -1: processor << 16 | the index (1)
    // Empty for refused rows: the opening command has gone out by then, but no parameter and no
    // closing command may follow.
    std::vector<Cmd> sent;    // after the opening command
};

// The final command 3 carries the type without the upper flag bits: 0x1049 ends as 0x049, 0x144A
// as 0x04A. A link given as the words 0x0003 and 2 goes out as command 5 with 0x0302, the
// component index in the upper byte.
TEST_F(KtxTest, AddSequencesByType) {
    // Rate code n stands for 6103.515625 Hz * 2^n, so code 3 gives 48828.125 Hz. The
    // time-dependent rows below are worked out from it.
    const float fs = 48828.125f;   // rate code 3
    // Lengths come from time and rate: 10 ms * 48.828 samples per ms = 488.28, cut to 488, while
    // 0.001 ms would give 0 and is raised to 1. A time of 0 is raised to 0.001 ms, making the
    // derived factor 800 / 48.828 = 16.384. An even buffer of 5 becomes 6, and 1025 is refused.
    const AddCase cases[] = {
        {"plain, three parameters", 0x0005, {7, 8, 9}, 3, 0, 0, -1,
         Slot(8, 7) + Slot(9, 8) + Slot(10, 9) + std::vector<Cmd>{{3, 5}}},
        {"link and value", 0x0012, {}, 0, 0x0204, 0x1234, -1,
         std::vector<Cmd>{{5, 0x0406}, {4, 7}} + Slot(4, 0x1234) + std::vector<Cmd>{{3, 0x12}}},
        {"delay of 10 ms, length computed on the host", 0x1049, {Bits(10.0f)}, 1, 0, 0, -1,
         kSampleFrequency + Value(488) + std::vector<Cmd>{{26, 0}, {4, 10}} + Slot(8, Bits(10.0f)) + Slot(9, 488) +
             std::vector<Cmd>{{3, 0x049}}},
        {"delay too short for one sample", 0x1049, {Bits(0.001f)}, 1, 0, 0, -1,
         kSampleFrequency + Value(1) + std::vector<Cmd>{{26, 0}, {4, 10}} + Slot(8, Bits(0.001f)) + Slot(9, 1) +
             std::vector<Cmd>{{3, 0x049}}},
        {"inputs out of range", 0x10F0, {5, 1, 2, 3, 4, 5}, 6, 0, 0, 0x40001002, {}},
        {"type not in the table", 0x1085, {1}, 1, 0, 0, 0x4000100C, {}},
        {"link-list bit with another key", 0x3001, {1}, 1, 0, 0, 0x4000100C, {}},
        {"constants", 0x1084, {}, 0, 0, 0, -1,
         Slot(8, Bits(1.0f)) + Slot(9, 0x410AF967) + std::vector<Cmd>{{3, 0x084}}},
        {"processor placeholders", 0x1108, {16, 17}, 2, 0, 0, -1, Slot(8, 0) + Slot(9, 8) + std::vector<Cmd>{{3, 0x108}}},
        {"two links", 0x1003, {0x0102, 1, 0x0003, 2}, 4, 0, 0, -1,
         std::vector<Cmd>{{5, 0x0201}, {4, 8}, {5, 0x0302}, {4, 9}, {3, 0x003}}},
        {"even buffer raised to even", 0x4007, {5}, 1, 0, 0, -1,
         std::vector<Cmd>{{24, 6}, {4, 3}} + Slot(8, 6) + std::vector<Cmd>{{3, 0x007}}},
        {"even buffer out of range", 0x4007, {1025}, 1, 0, 0, 0x40001002, {}},
        {"link list", 0x2009, {2, 0x0101, 0x0102}, 3, 0, 0, -1,
         std::vector<Cmd>{{5, 0x0100}, {4, 9}, {5, 0x0200}, {4, 10}} + Slot(8, 2) + std::vector<Cmd>{{3, 0x009}}},
        {"link list longer than the array", 0x2009, {16}, 1, 0, 0, 0x40001002, {}},
        {"decay constant", 0x1117, {Bits(2.0f)}, 1, 0, 0, -1,
         kSampleFrequency +
             Slot(8, static_cast<std::uint32_t>(Bits(static_cast<float>(std::exp(static_cast<double>(-6283.1855f / fs / 2.0f)))))) +
             std::vector<Cmd>{{3, 0x117}}},
        {"shortest time", 0x1059, {0, 7}, 2, 0, 0, -1,
         kSampleFrequency + Slot(8, Bits(0.001f)) + Slot(9, 7) + Slot(10, Bits(800.0f / (fs * 0.001f))) +
             std::vector<Cmd>{{3, 0x059}}},
        {"delay pair addresses from the memory read back", 0x10C8, {Bits(1.0f)}, 1, 0, 0, -1,
         kSampleFrequency + Value(108) + std::vector<Cmd>{{26, 0}} + kReadValue + Slot(8, Bits(1.0f)) + Slot(9, 0) +
             Slot(10, 0) + Slot(11, 0) + Slot(12, 0x0100000A) + Slot(13, 0x0100000A + 49) + Slot(14, 0x0100000A) +
             Slot(15, 0x0100000A + 49) + std::vector<Cmd>{{3, 0x0C8}}},
        {"four-kind memory above 256 words", 0x144A, {99}, 1, 0, 0, -1,
         Value(100) + std::vector<Cmd>{{26, 0}, {4, 10}} + Slot(8, 99) + Slot(9, 100) + std::vector<Cmd>{{3, 0x04A}}},
    };
    for (const AddCase& c : cases) {
        // Has to precede add(), which reads the member.
        count = c.count;
        int r = add(c.flags, c.params, c.link, c.value);
        EXPECT_EQ(r, c.result == -1 ? 1 : c.result) << c.what;
        auto sent = commands();
        // Ends the test on an empty list, since front() and erase() below need an element.
        ASSERT_FALSE(sent.empty()) << c.what;
        EXPECT_EQ(sent.front(), (Cmd{2, 0})) << c.what;
        sent.erase(sent.begin());
        EXPECT_EQ(sent, c.sent) << c.what;
        // Refused rows leave an error pending; reading it here keeps it from the next row.
        getJ3err(nullptr);
    }
}

// A caller's array holds its count of words and no more: guard words around it stay as they
// were, and the device gets what it gets from the same words followed by zeros, as a compiled
// object gives them. The rows run in turn, refusals among them, without a new start.
TEST_F(KtxTest, AddReadsAndWritesOnlyTheCallersWords) {
    // A pattern that differs from the zeros used as padding and from the words in the table, so
    // both a stray write and a guard word sent to the device are noticed.
    constexpr int kGuard = static_cast<int>(0xA5A5A5A5u);
    struct Case {
        const char* what;
        int flags;
        // Its size is also the count passed to the call, which is smaller than what the type uses
        // in most rows.
        std::vector<int> given;
        // Says whether the add must fail. The exact code is not listed, but both runs have to
        // return the same one.
        bool refused = false;
    } cases[] = {
        {"spike detector, one word given of eight", 0x10C8, {Bits(1.5f)}},
        {"FIR per channel, two of four", 0x1100, {4, 8}},
        {"FIR pair per channel, two of four", 0x1101, {4, 8}},
        {"FIR bank per channel, two of four", 0x1102, {4, 8}},
        {"sets of FIR filters, three of five", 0x1103, {2, 3, 4}},
        {"FIR sets, a refused count", 0x1103, std::vector<int>(17, 1), true},
        {"memory address back, one of two", 0x1033, {128}},
        {"delay with its address, one of four", 0x104D, {Bits(2.0f)}},
        {"decay, one of three", 0x1030, {Bits(3.0f)}},
        {"memory and addresses, two of five", 0x10C7, {6, 2}},
        {"type not in the table", 0x1085, {1}, true},
        {"delay pair, one of eight", 0x10C8, {Bits(0.25f)}},
        {"constants, none given", 0x1081, {}},
        {"two links, two words of four", 0x1003, {0x0102, 1}},
        {"two links, all four", 0x1003, {0x0102, 1, 0x0003, 2}},
        {"link list of two", 0x2009, {2, 0x0101, 0x0102}},
        {"link list counting past its words", 0x2009, {3, 0x0101}},
        {"four-kind memory, one of two", 0x144A, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hides the fixture's member of the same name; this test calls the library directly and
        // not through add().
        const int count = static_cast<int>(c.given.size());
        // The same words followed by zeros.
        std::vector<int> padded = c.given;
        // At least 16 words. The refused FIR row has 17 already and must not be cut, as its excess
        // count is what it tests.
        padded.resize(std::max<std::size_t>(padded.size(), 16));
        ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
        const int expected = KTXaddCmp(kDevice, c.flags, padded.data(), count, 0, 0);
        getJ3err(nullptr);
        // A copy, because the second run clears the chain and builds it again in the same place.
        const std::vector<vld::sim::Component> wanted = sim().device(1, 0)->dsps.at(0).chain;
        EXPECT_EQ(expected & 0x40000000, c.refused ? 0x40000000 : 0);

        // Four guard words before the caller's words and sixteen after them. For one given word,
        // index 4 is the caller's and 0 to 3 and 5 to 20 are guards.
        std::vector<int> buffer(4 + c.given.size() + 16, kGuard);
        std::copy(c.given.begin(), c.given.end(), buffer.begin() + 4);
        ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
        // The same call on the guarded words must return what the padded run returned, refusals
        // included.
        EXPECT_EQ(KTXaddCmp(kDevice, c.flags, buffer.data() + 4, count, 0, 0), expected);
        getJ3err(nullptr);
        const std::vector<vld::sim::Component>& got = sim().device(1, 0)->dsps.at(0).chain;
        // The loop below indexes both lists together, so unequal lengths have to stop the test
        // first.
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].params, wanted[i].params) << i;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (i < 4 || i >= 4 + c.given.size()) {
                // Numbered from the caller's first word: -1 is the guard directly before it.
                EXPECT_EQ(buffer[i], kGuard) << "word " << static_cast<int>(i) - 4;
            }
        }
        // The caller's own words come back prepared, as the padded array's did.
        for (int i = 0; i < count; ++i) EXPECT_EQ(buffer[4 + i], padded[i]) << "word " << i;
    }
}

TEST_F(KtxTest, ComponentsCountFromOneAfterEveryClear) {
    int params[16] = {1, 2, 3};
    // The second round shows that clearing resets the numbering; without that, the first add would
    // return 5 after the component added below the loop's level of three had been counted on.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(KTXclrchain(kDevice, 10), 0);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(KTXaddCmp(kDevice, 0x0005, params, 3, 0, 0), i);
    }
    // Continues the numbering of the last round, so the index is 4. The size -20 is sent as
    // command 24 with 20, and 30 as command 25.
    EXPECT_EQ(KTXaddCmpExDSP(kDevice, 0, 0x0005, params, 0, 0, 0, -20, 30), 4);
    // A superset check, because the transcript still holds the clears and adds of both rounds.
    EXPECT_THAT(commands(), ::testing::IsSupersetOf({Cmd{24, 20}, Cmd{25, 30}}));
}

TEST_F(KtxTest, ListComponentReturnsTheWideAddressAndWritesTheLinkAnswers) {
    // Entries (index << 4 | input): 1/0, 2/1, 3/2; the caller passes two words.
    count = 2;
    // Two entries share a word, low half first: 0x00210010 holds 0x0010 (1/0) and 0x0021 (2/1).
    // The second word adds 0x0032 (3/2). The third word holds a real-looking entry, 0x0042, that a
    // count of 2 must keep out.
    int r = add(0x1006, {0x00210010, 0x00000032, 0x00000042});
    // The wide form of a component address: 0x10000000 marks it, bits from 16 up hold the
    // processor, and the low part holds the index, here 1.
    ASSERT_EQ(r, 0x10000001);
    auto sent = commands();
    // Each entry sends its link and reads the 32-bit answer before the next link goes out. After
    // that come the entry count in slot 8, three words of program memory and the closing command.
    const std::vector<Cmd> list = std::vector<Cmd>{{2, 0}, {5, 0x0100}} + kReadValue + std::vector<Cmd>{{5, 0x0201}} +
                                  kReadValue + std::vector<Cmd>{{5, 0x0302}} + kReadValue + Slot(8, 3) +
                                  std::vector<Cmd>{{25, 3}, {3, 0x006}};
    ASSERT_GE(sent.size(), list.size());
    // Compares just the start of the transcript. The table itself is written after the component
    // is closed, and those commands are checked by the loop and the read-back below.
    EXPECT_EQ(std::vector<Cmd>(sent.begin(), sent.begin() + static_cast<long>(list.size())), list)
        << "the fourth entry lies beyond the words passed";
    for (std::size_t i = list.size(); i < sent.size(); ++i)
        EXPECT_NE(sent[i].command, 4) << "no parameter words after the list";
    int table[3] = {};
    // Passes the returned address straight back as the component, which shows that the wide form
    // is accepted there. The three words are the link answers in the order of the entries.
    ASSERT_EQ(KTXreadCmpPM(kDevice, 3, r, 0, table), 0);
    EXPECT_THAT(table, ElementsAre(0x00100100, 0x00100201, 0x00100302));

    count = 1;
    // A first entry of zero ends the list at once, leaving nothing to link.
    EXPECT_EQ(add(0x1006, {0}), 0x40001002) << "an empty list";
}

TEST_F(KtxTest, AddCmpDConvertsValuesAndRefusesMoreThanEight) {
    double values[9] = {2.99995, 2.9998, 1.5};
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    sim().clearTranscript();
    // The top byte of the flags holds the number of values. Nine is refused before the opening
    // command, unlike the refusals of the integer add, which come after it.
    EXPECT_EQ(KTXaddCmpD(kDevice, 9 << 24 | 0x0005, values, 0, 0), 0x40001002);
    EXPECT_THAT(commands(), IsEmpty());
    getJ3err(nullptr);
    // Parameters 0 and 1 integers (mask bits 7 and 6), parameter 2 a float.
    EXPECT_EQ(KT2addCmpD(kDevice, 3 << 24 | 0xC0 << 16 | 0x0005, values, 0, 0), 1);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}} + Slot(8, 3) + Slot(9, 2) + Slot(10, Bits(1.5f)) +
                           std::vector<Cmd>{{3, 5}}));
    // An integer beyond the range saturates.
    double huge[1] = {3e9};
    sim().clearTranscript();
    // 3e9 exceeds 2147483647, and converting it directly to int would be undefined in C++; the
    // largest int is sent. The chain was not cleared in between, hence index 2.
    EXPECT_EQ(KTXaddCmpD(kDevice, 1 << 24 | 0x80 << 16 | 0x0005, huge, 0, 0), 2);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}} + Slot(8, 0x7FFFFFFF) + std::vector<Cmd>{{3, 5}}));
}

TEST_F(KtxTest, RandomSeedsFollowTheRuntimeSequenceFromTheClearTime) {
    // One second after the epoch makes the seed 1. The clock must be in place before add(),
    // because the clearing inside it is where the time is taken.
    vld::time::FakeClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1)));
    vld::time::ScopedClock scopedClock(clock);
    count = 0;
    // The C runtime's sequence from seed 1: 41, 18467, 6334, 26500.
    EXPECT_EQ(add(0x1062, {}), 1);
    // Two draws form one word, the first in the lower half: 41 below 18467.
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}} + Slot(2, 18467u << 16 | 41) + std::vector<Cmd>{{3, 0x062}}));
    sim().clearTranscript();
    int none[16] = {};
    // No clear comes between the two adds, so the sequence goes on with the third and fourth draws
    // and is not seeded again.
    EXPECT_EQ(KTXaddCmp(kDevice, 0x1063, none, 0, 0, 0), 2);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}} + Slot(2, 26500u << 16 | 6334) + std::vector<Cmd>{{3, 0x063}}));
}

TEST_F(KtxTest, SumOfInputLengthsStopsAtAFailedRead) {
    // Needs the device without extended reads, since there a failed parameter read is reported as
    // a failure.
    ASSERT_NO_FATAL_FAILURE(startPlainDevice());
    int params[16] = {1, 2, 3};
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    ASSERT_EQ(KTXaddCmp(kDevice, 0x0005, params, 0, 0, 0), 1);
    int one = 6;
    // Puts 6 into parameter 8 of component 1, the word that the type added below reads as the
    // length of its input.
    ASSERT_EQ(KTXsetCmpPar(kDevice, 1, 8, &one), 0);
    // The first word is the number of inputs and their component indices follow, here one input,
    // component 1.
    int ok[16] = {1, 1};
    EXPECT_EQ(KTXaddCmp(kDevice, 0x10F9, ok, 2, 0, 0), 2);
    EXPECT_EQ(sim().device(1, 0)->dsps[0].chain[1].params[8], 6u) << "the sum of the inputs' lengths";
    sim().clearTranscript();
    int missing[16] = {2, 1, 9};   // component 9 does not exist
    EXPECT_EQ(KTXaddCmp(kDevice, 0x10F9, missing, 3, 0, 0), 0x40001002);
    // Component 9 in the upper byte and parameter 8 in the lower. As this read is the last
    // command, no parameters and no closing command were sent for the new component.
    EXPECT_EQ(commands().back(), (Cmd{33, 9 << 8 | 8})) << "nothing after the failed read";
}

// ---- Operations

TEST_F(KtxTest, ChainRateStatusAndRegisters) {
    EXPECT_EQ(KTXsetSRATE(kDevice, -2), 0);
    EXPECT_EQ(KTXgetSRATE(kDevice), -2) << "rate codes are signed";
    // Two halvings of the base frequency for code -2, which also shows that the sign survives the
    // 16-bit transfer.
    EXPECT_FLOAT_EQ(KTXgetSFreq(kDevice), 6103.515625f / 4);
    EXPECT_EQ(KT2setSRATE(kDevice, 3), 0);
    EXPECT_EQ(KT2getSRATE(kDevice), 3);
    // Set directly in the simulator, so the calls below have values to fetch that no earlier call
    // produced.
    sim().device(1, 0)->dsps[0].cfg.status = 0x8123;
    sim().device(1, 0)->dsps[0].cfg.cycleUsage = 77;
    EXPECT_EQ(KTXgetStatus(kDevice), 0x8123);
    EXPECT_EQ(KTXcycuse(kDevice), 77);
    EXPECT_EQ(KTXsetDevCfg(kDevice, 5, 0x12345678), 0);
    int reg = 0;
    EXPECT_EQ(KTXgetDevCfg(kDevice, 5, &reg), 0);
    EXPECT_EQ(reg, 0x12345678);
    EXPECT_EQ(KTXgetDevCfg(kDevice, 5, nullptr), 0x40001002);
    getJ3err(nullptr);
    // The upper half of the address does not choose the cell: the value for 0x10007 is found in
    // cell 7.
    EXPECT_EQ(KTXwriteEE(kDevice, 0.5f, 0x10007), 0);
    EXPECT_EQ(sim().device(1, 0)->dsps[0].cal.at(7), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(KTXsetSFREQ(kDevice, 1000.0f), 0);
    // Not an exact comparison, because the frequency that comes back need not be the very float
    // that was asked for.
    EXPECT_NEAR(KTXgetSFreq(kDevice), 1000.0f, 0.01f);

    sim().clearTranscript();
    EXPECT_EQ(KTXloadcals(kDevice) | KTXaltaccess(kDevice, 1) | KTXaltaccess(kDevice, 0) | KTXrunchain(kDevice) |
                  KT2softTRG(kDevice, 2) | KT2haltchain(kDevice) | KT2clrchain(kDevice, 12),
              0);
    // Alternate access is switched on with argument 1 but off with 10, not 0.
    EXPECT_EQ(commands(), (std::vector<Cmd>{{49, 0}, {6, 1}, {6, 10}, {17, 0}, {18, 2}, {16, 0}, {1, 12}}));
}

TEST_F(KtxTest, ParametersSizesAndMemories) {
    int params[16] = {};
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    // The two sizes become 64 words of data memory and 32 of program memory, which the size calls
    // below return.
    ASSERT_EQ(KTXaddCmpEx(kDevice, 0x0005, params, 0, 0, 0, -64, 32), 1);
    sim().clearTranscript();
    EXPECT_EQ(KTXsetCmpParF(kDevice, 1, 9, 0.25f), 0);
    // 0.25f has the bits 0x3E800000. They go out before command 32, whose argument holds the
    // component in the upper byte and the parameter in the lower: 1 and 9 give 0x0109.
    EXPECT_EQ(commands(), (Value(0x3E800000) + std::vector<Cmd>{{32, 0x0109}}));
    int out = 0;
    EXPECT_EQ(KT2getCmpParF(kDevice, 1, 9, &out), 0);
    EXPECT_EQ(out, 0x3E800000);
    sim().clearTranscript();
    EXPECT_EQ(KTXgetCmpPar(kDevice, 1, 9, nullptr), 0);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{33, 0x0109}})) << "nothing read back without a target";

    EXPECT_EQ(KTXgetSizeDM(kDevice, 1, &out), 0);
    EXPECT_EQ(out, 64);
    EXPECT_EQ(KT2getSizePM(kDevice, 1, &out), 0);
    EXPECT_EQ(out, 32);
    EXPECT_EQ(KTXgetSizeDM(kDevice, 1, nullptr), 0x40001002);
    getJ3err(nullptr);

    std::vector<int> data(64), back(64);
    for (int i = 0; i < 64; ++i)
        data[static_cast<std::size_t>(i)] = i * 0x01010101;
    // Offset 4 and 60 words fill the component's 64 words exactly to the end.
    EXPECT_EQ(KTXwriteCmpDM(kDevice, 60, 1, 4, data.data()), 0);
    EXPECT_EQ(KTXreadCmpDM(kDevice, 60, 1, 4, back.data()), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 60, back.begin()));
    // The read must stop after 60 words; the zero from the vector's construction still stands
    // behind them.
    EXPECT_EQ(back[60], 0);
    sim().clearTranscript();
    EXPECT_EQ(KTXreadCmpPM(kDevice, 2, 1, 0, back.data()), 0);
    auto sent = commands();
    ASSERT_GE(sent.size(), 4u);
    // The last three commands set the pointer: the value 0x80000100 in two halves, then command
    // 38. Bit 31 tells program memory from data memory.
    EXPECT_EQ(sent[sent.size() - 3], (Cmd{10, 0x0100})) << "the descriptor with bit 31";
    EXPECT_EQ(sent[sent.size() - 2], (Cmd{11, 0x8000}));
    EXPECT_EQ(sent.back(), (Cmd{38, 0}));
    EXPECT_EQ(KTXclrDM(kDevice, 1) | KT2clrPM(kDevice, 1), 0);

    struct Refusal {
        int component;
        int expected;
        const char* call;
    };
    ASSERT_EQ(KTXaddCmp(kDevice, 0x0005, params, 0, 0, 0), 2);
    // Configures and starts again, so the chain built so far is gone and the component added next
    // has index 1. It is added without any memory.
    ASSERT_NO_FATAL_FAILURE(startPlainDevice());
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    ASSERT_EQ(KTXaddCmp(kDevice, 0x0005, params, 0, 0, 0), 1);
    // The call name: the last operation that sent a command.
    for (const Refusal& f : {Refusal{0, 0x40001002, "KTXaddCmp"}, Refusal{1, 0x4000100D, "KTXgetCmpPar"},
                             Refusal{9, 0x40001002, "KTXgetCmpPar"}}) {
        // Component 0 is refused before a command goes out, so the text still names KTXaddCmp.
        // Component 1 exists but has no data memory, giving 0x100D, and component 9 does not
        // exist. Both of these are found out by a parameter read, which the text then names.
        EXPECT_EQ(KTXreadCmpDM(kDevice, 4, f.component, 0, back.data()), f.expected) << f.component;
        std::string text = errorText();
        EXPECT_THAT(text, ::testing::HasSubstr(std::string("Call:  ") + f.call + "\n")) << f.component;
    }
    EXPECT_EQ(KTXwriteCmpDM(kDevice, 4, 1, 0, nullptr), 0x40001002);
    getJ3err(nullptr);
}

// A refused pointer command ends the memory operation with its failure: no block goes to or
// comes from wherever the pointer stood.
TEST_F(KtxTest, ARefusedPointerCommandEndsTheRead) {
    int params[16] = {};
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    ASSERT_EQ(KTXaddCmpEx(kDevice, 0x0005, params, 0, 0, 0, -16, 0), 1);
    ASSERT_EQ(KTXaddCmpEx(kDevice, 0x0005, params, 0, 0, 0, -16, 0), 2);
    // Recognizable words in the component next door. If the read went on after the refused pointer
    // command, these are what it would deliver.
    std::vector<int> neighbour(16);
    for (int i = 0; i < 16; ++i)
        neighbour[static_cast<std::size_t>(i)] = 0x5A000000 | i;
    ASSERT_EQ(KTXwriteCmpDM(kDevice, 16, 2, 0, neighbour.data()), 0);
    std::vector<int> back(16);
    ASSERT_EQ(KTXreadCmpDM(kDevice, 0, 2, 0, back.data()), 0);   // the pointer at the neighbour
    sim().clearTranscript();
    // Makes the device answer command 46 with error 0x1002. The read has to hand on that code with
    // the failure bit set.
    sim().addFault({FaultKind::ErrorReply, 46, -1, 1, 1, 0x1002});
    EXPECT_EQ(KTXreadCmpDM(kDevice, 16, 1, 0, back.data()), 0x40001002);
    // Still the zeros from before the call, so no words of component 2 have reached the caller.
    EXPECT_EQ(back, std::vector<int>(16, 0));
    for (const Event& e : sim().transcript())
        EXPECT_NE(e.kind, EventKind::BlockRead);
    EXPECT_EQ(getJ3errcode(), 0x40001002);
    getJ3err(nullptr);
}

struct ParameterArgument {
    int component, parameter, argument;
};

// Both forms address processor 3, component 5, parameter 2. The argument is 5 << 8 | 3 << 5 | 2 =
// 0x562. In the wide form the parameter is cut to its low five bits, so 0x22 becomes 2.
TEST_F(KtxTest, ParameterAddressing) {
    for (auto [component, parameter, argument] :
         {ParameterArgument{0x0305, 2, 0x0562}, ParameterArgument{0x10030005, 0x22, 0x0562}}) {
        sim().clearTranscript();
        int v = 1;
        // The result is not checked, since the chain has no such component; the test is about the
        // argument that goes out.
        KTXsetCmpPar(kDevice, component, parameter, &v);
        getJ3err(nullptr);
        EXPECT_EQ(commands(), (Value(1) + std::vector<Cmd>{{32, argument}}));
    }
    EXPECT_EQ(KTXsetCmpPar(kDevice, 1, 0, nullptr), 0x40001002);
}

#ifdef JDRVC_TEST_OPTICAL
class MultiTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start(kOptical));
    }
    std::vector<Event> rackCommands() {
        std::vector<Event> out;
        for (const Event& e : sim().transcript())
            if (e.kind == EventKind::Control)
                out.push_back(e);
        return out;
    }
};

// The divider is 4096 shifted by the low byte of the signed code: -2 gives 4096 * 4 = 16384, 3
// gives 4096 / 8 = 512, and 256 has a low byte of 0 and so leaves 4096.
TEST_F(MultiTest, RateDividerGoesToTheRack) {
    struct Case {
        int code, divider;
    };
    for (auto [code, divider] : {Case{-2, 16384}, Case{3, 512}, Case{256, 4096}, Case{0, 4096}}) {
        sim().clearTranscript();
        EXPECT_EQ(KTXsetSRATE(kMulti, code), 0) << code;
        EXPECT_EQ(sim().rack(kMultiRack)->cfg.sampleDivider, divider) << code;
        auto sent = commands();
        ASSERT_EQ(sent.size(), 8u) << code;
        // The third member of a command is the processor. The code goes to all eight from 7 down
        // to 0, with -2 sent as 0xFFFE.
        EXPECT_EQ(sent.front(), (Cmd{21, code & 0xFFFF, 7}));
        EXPECT_EQ(sent.back(), (Cmd{21, code & 0xFFFF, 0}));
    }
}

TEST_F(MultiTest, ChainCommandsReachEveryProcessor) {
    // The argument keeps the low 12 bits of the time slices and carries the processor number above
    // them. For processor 7, 0x1234 becomes 0x7234.
    EXPECT_EQ(KTXclrchain(kMulti, 0x1234), 0);
    std::vector<Cmd> clears;
    for (int p = 7; p >= 0; --p)
        clears.push_back({1, p << 12 | 0x234, p});
    EXPECT_EQ(commands(), clears);
    sim().clearTranscript();
    EXPECT_EQ(KTXrunchain(kMulti), 0);
    EXPECT_EQ(commands().size(), 8u);
    // Checks the device itself as well as the count of commands, as eight commands to one
    // processor would also make eight.
    for (const auto& d : sim().device(kMultiRack, 0)->dsps)
        EXPECT_TRUE(d.running);
    EXPECT_EQ(KTXhaltchain(kMulti), 0);
}

TEST_F(MultiTest, ParametersPerProcessor) {
    ASSERT_EQ(KTXclrchain(kMulti, 0), 0);
    int params[16] = {};
    // Both processors get a component 2, so a value sent to the wrong processor would find a place
    // to land and be seen by the check on processor 0.
    for (int p : {0, 2}) {
        ASSERT_EQ(KTXaddCmpDSP(kMulti, p, 0x0005, params, 0, 0, 0), p << 16 | 1) << p;
        ASSERT_EQ(KTXaddCmpDSP(kMulti, p, 0x0005, params, 0, 0, 0), p << 16 | 2) << p;
    }
    sim().clearTranscript();
    int v = 0x11223344;
    const int component = 0x10020002;   // processor 2, index 2
    EXPECT_EQ(KTXsetCmpPar(kMulti, component, 4, &v), 0);
    auto events = sim().transcript();
    // A single command: component 2 and parameter 4 pack into 0x24, and the processor travels
    // separately. The value goes with it as a data word and needs no commands 10 and 11.
    ASSERT_EQ(commands(), (std::vector<Cmd>{{56, 0x24, 2}}));
    EXPECT_EQ(events.back().wordsOut, std::vector<std::uint32_t>{0x11223344});
    EXPECT_EQ(sim().device(kMultiRack, 0)->dsps[2].chain[1].params[4], 0x11223344u);
    EXPECT_EQ(sim().device(kMultiRack, 0)->dsps[0].chain[1].params[4], 0u);
    int out = 0;
    EXPECT_EQ(KTXgetCmpPar(kMulti, component, 4, &out), 0);
    EXPECT_EQ(out, 0x11223344);
}

TEST_F(MultiTest, AProcessorTheRackDoesNotReportAnswersNothingAndFails) {
    Config c = TestRacks();
    // Bits 0 and 2 are set, so processors 0 and 2 are present and processor 1 is missing. The
    // client learns this from the start that follows.
    c.racks[2].presenceMask = 0b101;
    sim().configure(c);
    ASSERT_NO_FATAL_FAILURE(start(kOptical));
    int v = 1;
    // 0x10010001 is the wide form for processor 1, component 1. The failure must come without a
    // command on the bus, as no processor is there to answer.
    EXPECT_EQ(KTXsetCmpPar(kMulti, 0x10010001, 3, &v), 0x40001010) << "processor 1 is not present";
    EXPECT_THAT(commands(), IsEmpty());
    EXPECT_EQ(getJ3err(nullptr), 0x40001010);
    EXPECT_EQ(jBusPickDSP(50, 1, 1), 0) << "a selection alone sends nothing and fails nothing";

    // Clearing the chain reaches the processors the rack reports, and only those.
    sim().clearTranscript();
    EXPECT_EQ(KTXclrchain(kMulti, 3), 0);
    // Still in descending order, with the missing processors left out: 2 << 12 | 3 for processor
    // 2, then 3 for processor 0.
    EXPECT_EQ(commands(), (std::vector<Cmd>{{1, 2 << 12 | 3, 2}, {1, 3, 0}}));
    EXPECT_EQ(getJ3errcode(), 0);
}

TEST_F(MultiTest, ARefusedPointerCommandEndsTheBlock) {
    int params[16] = {};
    ASSERT_EQ(KTXclrchain(kMulti, 0), 0);
    ASSERT_EQ(KTXaddCmpExDSP(kMulti, 0, 0x0005, params, 0, 0, 0, -16, 0), 1);
    ASSERT_EQ(KTXaddCmpExDSP(kMulti, 0, 0x0005, params, 0, 0, 0, -16, 0), 2);
    // Wide addresses on processor 0: the component that the refused operation names, and the one
    // after it where the pointer really stands.
    const int mine = 0x10000001, next = 0x10000002;
    std::vector<int> neighbour(16), back(16);
    for (int i = 0; i < 16; ++i)
        neighbour[static_cast<std::size_t>(i)] = 0x5A000000 | i;
    ASSERT_EQ(KTXwriteCmpDM(kMulti, 16, next, 0, neighbour.data()), 0);
    for (bool write : {true, false}) {
        // Repeated in each round, because the read at the end of a round leaves the pointer
        // elsewhere. A read of zero words moves it without a transfer.
        ASSERT_EQ(KTXreadCmpDM(kMulti, 0, next, 0, back.data()), 0);   // the pointer at the neighbour
        sim().clearTranscript();
        sim().addFault({FaultKind::ErrorReply, 38, -1, 1, 1, 0x1002});
        // Serves both directions: in the write round these words must not land in the neighbour,
        // in the read round they must still be there afterwards.
        std::vector<int> words(16, 0x11111111);
        const int r = write ? KTXwriteCmpDM(kMulti, 16, mine, 0, words.data())
                            : KTXreadCmpDM(kMulti, 16, mine, 0, words.data());
        EXPECT_EQ(r, 0x40001002) << write;
        EXPECT_EQ(words, std::vector<int>(16, 0x11111111)) << write;
        for (const Event& e : sim().transcript())
            EXPECT_TRUE(e.kind != EventKind::BlockRead && e.kind != EventKind::BlockWrite) << write;
        getJ3err(nullptr);
        // Reads the neighbour back through the same pointer command, which now succeeds, so the
        // failure has not stuck to the client.
        ASSERT_EQ(KTXreadCmpDM(kMulti, 16, next, 0, back.data()), 0);
        EXPECT_EQ(back, neighbour) << write;
    }
}

TEST_F(MultiTest, WordReadsBelowFourWordsAndBlocksFromFour) {
    int params[16] = {};
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    ASSERT_EQ(KTXaddCmpEx(kDevice, 0x0005, params, 0, 0, 0, -16, 0), 1);
    int buf[4] = {};
    // The two counts on either side of the switch: three words take three single reads with
    // command 40, four take one block.
    for (int n : {3, 4}) {
        sim().clearTranscript();
        EXPECT_EQ(KTXreadCmpDM(kDevice, n, 1, 0, buf), 0);
        int reads = 0, blocks = 0;
        for (const Event& e : sim().transcript()) {
            reads += e.kind == EventKind::Command && e.command == 40;
            blocks += e.kind == EventKind::BlockRead;
        }
        EXPECT_EQ(reads, n == 3 ? 3 : 0) << n;
        EXPECT_EQ(blocks, n == 3 ? 0 : 1) << n;
    }
}
#endif

// ---- The bus monitor's transfer test, one round on every processor of every device

int TestChain(int device, int j) {
    // Clearing reaches all processors of a device, so it is done for processor 0 alone; doing it
    // again for a later one would erase the chains built before. Processor 0 therefore has to come
    // first.
    if (j == 0) {
        if (KTXgetSRATE(device) != 2 && KTXsetSRATE(device, 2) != 0)
            return SetErr(0);
        if (KTXclrchain(device, 10) != 0)
            return SetErr(0);
    }
    int one[16] = {128};
    // The result holds the processor in its upper half, as in 2 << 16 | 1, so the mask leaves the
    // component index for the comparison.
    if ((KTXaddCmpDSP(device, j, 0x1801033, one, 1, 0, -1) & 0xFF) != 1)
        return 1;
    // Component 2 asks for 1000000 words, which leaves ample room for the 50000 that the test
    // transfers.
    int xm[16] = {1000000, 0, 0};
    if ((KTXaddCmpDSP(device, j, 0x3E01050, xm, 3, 0, 0) & 0xFF) != 2)
        return 1;
    // Five more components bring the chain to seven. The array is set up inside the loop because
    // the call may rewrite the caller's words, and each add should start from the same ones.
    for (int index = 3; index <= 7; ++index) {
        int fill[16] = {Bits(1.0f), Bits(0.0f), 0, 0};
        if ((KTXaddCmpDSP(device, j, 0x4301063, fill, 4, 0, 0) & 0xFF) != index)
            return 1;
    }
    // Zero if no error is pending, so success needs both the right indices and a clean error
    // state.
    return getJ3err(nullptr);
}

class TransferTest : public ClientTest, public ::testing::WithParamInterface<int> {};

TEST_P(TransferTest, ChainOfSevenAndFiftyThousandWordsBack) {
    if (GetParam() == kUsb) {
        // A multi-processor rack is reached through the optical card only.
        Config c = TestRacks();
        c.racks.pop_back();
        sim().configure(c);
    }
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    // Recording is switched off for the bulk transfers, which move 50000 words in each direction
    // per processor.
    sim().setRecording(false);
    struct Found {
        // The device number as the calls take it, and a mask with one bit for each processor
        // present.
        int device, mask;
    };
    std::vector<Found> devices;
    for (int rack = 1; rack <= 15; ++rack)
        for (int position = 0; position < 2; ++position) {
            char name[10];
            int number = 0;
            int id = jBusDeviceAt(rack, position, name, &number);
            // Keeps identifiers from 35 up with an empty top byte, the range for which subtracting
            // 35 gives a device type. Identifier 50 becomes 15, as in kMulti.
            if (id > 34 && (id >> 24) == 0)
                devices.push_back({(id - 35) << 16 | number, jBusGetDevInfo(rack, 0)});
        }
    ASSERT_EQ(devices.size(), GetParam() == kOptical ? 2u : 1u) << "a multi-processor device only on the optical card";

    // A fixed seed, so a failing run can be repeated with the same words.
    std::mt19937 random(7);
    std::vector<int> written(50000), back(50000);
    for (const Found& d : devices) {
        ASSERT_EQ(KTXhaltchain(d.device), 0);
        // Processor 0 is set up even if its bit is missing, because its turn also sets the rate
        // and clears the chain for the rest.
        for (int j = 0; j < 8; ++j)
            if (j == 0 || (d.mask & (1 << j))) {
                ASSERT_EQ(TestChain(d.device, j), 0) << std::hex << d.device << " processor " << j;
            }
        ASSERT_EQ(KTXrunchain(d.device), 0);
        for (int j = 0; j < 8; ++j) {
            if (!(d.mask & (1 << j)))
                continue;
            // New words for each processor. Data that ended up in another processor's memory is
            // then not mistaken for its own.
            for (int& w : written)
                w = static_cast<int>(random());
            // Wide addresses with the processor from bit 16 up: for processor 2 they are
            // 0x10020001 and 0x10020002.
            const int c1 = 0x10000001 | j << 16, c2 = 0x10000002 | j << 16;
            ASSERT_EQ(KTXwriteCmpDM(d.device, 50000, c2, 0, written.data()), 0);
            ASSERT_EQ(KTXwriteCmpDM(d.device, 100, c1, 0, written.data()), 0);
            ASSERT_EQ(KTXwriteCmpPM(d.device, 100, c1, 0, written.data()), 0);
            // Wiped before each read, so words left from the previous one cannot satisfy the
            // comparison.
            std::fill(back.begin(), back.end(), 0);
            ASSERT_EQ(KTXreadCmpDM(d.device, 50000, c2, 0, back.data()), 0);
            ASSERT_TRUE(back == written) << "Bad XM data read. processor " << j;
            // A mask of 1 means a single processor. With several, reading back through the library
            // is not enough: a wrong selection used for both write and read would still match, so
            // the simulator's memory is inspected.
            if (d.mask != 1) {
                const auto& xm = sim().device(kMultiRack, 0)->dsps[static_cast<std::size_t>(j)].xm;
                ASSERT_GE(xm.size(), 50000u);
                EXPECT_TRUE(std::equal(written.begin(), written.end(), xm.begin(), [](int a, std::uint32_t b) {
                    return static_cast<std::uint32_t>(a) == b;
                })) << "the words are in processor " << j << "'s own memory";
            }
            std::fill(back.begin(), back.end(), 0);
            ASSERT_EQ(KTXreadCmpDM(d.device, 100, c1, 0, back.data()), 0);
            ASSERT_TRUE(std::equal(back.begin(), back.begin() + 100, written.begin())) << "Bad DM data read.";
            std::fill(back.begin(), back.end(), 0);
            ASSERT_EQ(KTXreadCmpPM(d.device, 100, c1, 0, back.data()), 0);
            ASSERT_TRUE(std::equal(back.begin(), back.begin() + 100, written.begin())) << "Bad PM data read.";
        }
    }
    sim().setRecording(true);
}

// A block that reaches past the end of the memory is refused by the device before its words go
// out: the write fails, nothing of it lands, and the next write inside the memory works.
TEST_P(TransferTest, ABlockWritePastTheMemoryFailsAndTheNextWriteLands) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    int params[16] = {};
    ASSERT_EQ(KTXclrchain(kDevice, 0), 0);
    ASSERT_EQ(KTXaddCmpEx(kDevice, 0x0005, params, 0, 0, 0, -64, 0), 1);
    int descriptor = 0;
    // Parameter 5 holds where the component's data memory begins. Offsets in the calls count from
    // there, so the end of the device's memory lies at offset words - descriptor.
    ASSERT_EQ(KTXgetCmpPar(kDevice, 1, 5, &descriptor), 0);
    // A reference, so the checks in the loop see the memory as it is after each write.
    const auto& dm = sim().device(1, 0)->dsps[0].dm;
    const int words = static_cast<int>(sim().device(1, 0)->dsps[0].cfg.dmWords);
    std::vector<int> data(8);
    for (int i = 0; i < 8; ++i)
        data[static_cast<std::size_t>(i)] = 0x3C000000 | i;
    struct Case {
        int offset;
        int count;
    };
    // Four words inside and four past the end; all of them past the end.
    for (const Case& c : {Case{words - descriptor - 4, 8}, Case{words - descriptor, 4}}) {
        SCOPED_TRACE(c.offset);
        const int r = KTXwriteCmpDM(kDevice, c.count, 1, c.offset, data.data());
        // Tests the failure bit and leaves the code open; the next line then requires the same
        // value as the pending error.
        EXPECT_NE(r & 0x40000000, 0) << std::hex << r;
        EXPECT_EQ(getJ3errcode(), r);
        getJ3err(nullptr);
        // Covers the last four words inside the memory too, which the first case would have
        // reached before crossing the end.
        for (std::size_t i = static_cast<std::size_t>(words - 4); i < dm.size(); ++i)
            EXPECT_EQ(dm[i], 0u) << "nothing of the refused block lands, word " << i;
        std::vector<int> back(8);
        // Returns to offset 0 of the component, so it also shows that the refused block left no
        // words waiting to be taken as part of this one.
        ASSERT_EQ(KTXwriteCmpDM(kDevice, 8, 1, 0, data.data()), 0);
        ASSERT_EQ(KTXreadCmpDM(kDevice, 8, 1, 0, back.data()), 0);
        EXPECT_EQ(back, data);
    }
}

// The legacy interface is left out here, unlike in the suite that runs all command families.
INSTANTIATE_TEST_SUITE_P(Interfaces, TransferTest,
                         ::testing::Values(kUsb
#ifdef JDRVC_TEST_OPTICAL
                                           ,
                                           kOptical
#endif
                                           ),
                         [](const ::testing::TestParamInfo<int>& i) { return InterfaceName(i.param); });

}  // namespace
}  // namespace jdrvc_test

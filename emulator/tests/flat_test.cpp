// The exported functions, without the worker thread (this process never starts it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NUVflat.h"
#include "vld/clock.h"

namespace {

// Reading the text also clears it, so a second call gives an empty string. A current device is
// needed, since without one the buffer isn't written.
std::string takeError() {
    char buf[2048];
    NUVgeterr(buf, sizeof buf);
    return buf;
}

// Copies the bits; a cast would turn -11.0f into the integer -11 instead.
int floatWord(float f) {
    int w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Each test starts device 2 afresh without the worker and stops it at the end.
class Flat : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NUVstartex(2, 1000, 0, 0), 2); }
    // NUVstop acts on the current device, and a test may end with another one or none selected, so
    // device 2 is selected first.
    void TearDown() override {
        NUVselectdevice(2);
        NUVstop();
    }
    // Returns 1 if a command was carried out and 0 if none was, as with an error pending. Replies
    // stay queued for the test to read.
    int run(int code, std::vector<int> args = {}) {
        EXPECT_EQ(NUVsendcmd(code), 1);
        for (int a : args)
            EXPECT_EQ(NUVsend32(a), 1);
        return NUVprocesscmd();
    }
};

}  // namespace

TEST_F(Flat, RegistrationIsHeldUntilStop) {
    EXPECT_EQ(NUVreadbit('P'), 1);
    EXPECT_EQ(NUVstartex(2, 1000, 0, 0), 0);
    // The failed start made no device current: select it to read its error.
    EXPECT_EQ(NUVreadbit('E'), 0);
    EXPECT_EQ(NUVselectdevice(2), 2);
    EXPECT_EQ(NUVreadbit('E'), 1);
    EXPECT_EQ(takeError(), "Primary application already registered with this device.");
    EXPECT_EQ(NUVreadbit('E'), 0);
    EXPECT_EQ(NUVstop(), 0);
    EXPECT_EQ(NUVreadbit('P'), 0);  // no current device any more
    EXPECT_EQ(NUVstartex(0, 1000, 0, 0), 2);  // 0 means device 2
    EXPECT_EQ(NUVreadbit('P'), 1);
}

TEST_F(Flat, DeviceNumbers) {
    // A refused start also deselects the device, which is why the next command isn't accepted.
    EXPECT_EQ(NUVstartex(3, 1000, 0, 0), 0);
    EXPECT_EQ(NUVsendcmd(11), 0);
    EXPECT_EQ(NUVselectdevice(3), 0);
    EXPECT_EQ(NUVselectdevice(-1), 0);
    EXPECT_EQ(NUVselectdevice(2), 2);
    EXPECT_EQ(NUVstartex(1, 1000, 0, 0), 1);
    // Command 30 takes a size in bytes and 162 answers in floats: 40 / 4 = 10. Device 2 still
    // answers 0 below, so each device has a stack of its own.
    EXPECT_EQ(run(30, {40}), 1);
    EXPECT_EQ(run(162), 1);
    EXPECT_EQ(NUVrec32(), 10);
    NUVstop();
    EXPECT_EQ(NUVselectdevice(2), 2);
    EXPECT_EQ(run(162), 1);
    EXPECT_EQ(NUVrec32(), 0);
}

TEST_F(Flat, MemorySizeIsClamped) {
    struct Case {
        int size, words;
    };
    // A size outside the limits falls back to 1048576 and not to the nearest limit: 999 doesn't
    // become 1000.
    const Case cases[] = {{0, 1048576}, {999, 1048576}, {1000, 1000}, {5000, 5000},
                          {268435457, 1048576}, {-5, 1048576}};
    for (const Case& c : cases) {
        // The device is still registered from SetUp or the previous case, and a start would be
        // refused without this stop.
        NUVstop();
        ASSERT_EQ(NUVstartex(2, 1000, c.size, 0), 2);
        run(161);
        EXPECT_EQ(NUVrec32(), c.words) << c.size;
    }
}

TEST_F(Flat, PortsWithoutASteps) {
    // Seven commands fit in the queue while nothing is processed; the eighth is turned away.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(NUVsendcmd(163), 1);
    EXPECT_EQ(NUVsendcmd(163), 0);
    EXPECT_EQ(NUVreadbit('R'), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(NUVprocesscmd(), 1);
    EXPECT_EQ(NUVprocesscmd(), 0);
    // The R bit follows waiting commands, not replies: it is 1 here although seven replies are
    // still unread.
    EXPECT_EQ(NUVreadbit('R'), 1);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(NUVrec32(), 0);
    EXPECT_EQ(NUVrec32(), 0);  // none left: 0 at once
    EXPECT_EQ(NUVrecFlt(), 0.0f);
    // A restart empties the ports.
    NUVsendcmd(163);
    NUVstop();
    NUVstartex(2, 1000, 0, 0);
    EXPECT_EQ(NUVreadbit('R'), 1);
}

TEST_F(Flat, FloatWordsTravelByTheirBitPattern) {
    // 16 bytes hold four floats. Command 186 sets them to -2.75, 189 reads the one at index 3 and
    // 127 sums them to 4 * -2.75 = -11.
    run(30, {16});
    EXPECT_EQ(NUVsendcmd(186), 1);
    EXPECT_EQ(NUVsendFlt(-2.75f), 1);
    NUVprocesscmd();
    run(189, {3});
    EXPECT_EQ(NUVrecFlt(), -2.75f);
    run(127);
    EXPECT_EQ(NUVrec32(), floatWord(-11.0f));
}

TEST_F(Flat, HostTransfersInChunks) {
    // A host pushes 25000 floats the way scripts do: the address, then 2-byte steps in chunks.
    const int n = 25000;
    std::vector<float> data(n);
    for (int i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.5f;
    run(2, {n * 4});
    const auto addr = static_cast<unsigned>(NUVrec32());
    const auto* words = reinterpret_cast<const std::uint16_t*>(data.data());
    // Counts are in 2-byte units, so 25000 floats make 50000 units in five chunks. The pointer
    // steps by units but the address by bytes, hence the factor 2 on the address alone.
    for (int done = 0; done < 2 * n; done += 10000) {
        const int chunk = std::min(10000, 2 * n - done);
        EXPECT_EQ(NUVsenddata(words + done, addr + static_cast<unsigned>(done) * 2, chunk), 1);
    }
    run(6);
    run(127);
    // The exact sum is 156243750, worked out in double and rounded to float once; a running sum
    // kept in float could miss it.
    EXPECT_EQ(NUVrecFlt(), static_cast<float>(0.5 * (n - 1) * n / 2));

    run(7);
    run(3);
    // Command 3 replies with the address first and the size in bytes second, so the two reads
    // can't be swapped.
    EXPECT_EQ(static_cast<unsigned>(NUVrec32()), addr);
    EXPECT_EQ(NUVrec32(), n * 4);
    std::vector<float> back(n);
    auto* out = reinterpret_cast<std::uint16_t*>(back.data());
    for (int done = 0; done < 2 * n; done += 10000)
        EXPECT_EQ(NUVreceivedata(out + done, addr + static_cast<unsigned>(done) * 2, std::min(10000, 2 * n - done)), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(NUVreadbit('E'), 0);
}

TEST_F(Flat, TransfersOutsideTheDeviceMemoryAreRefused) {
    run(16, {1, 8});  // a numbered buffer of 2 floats
    run(36, {1});
    const auto dama = static_cast<unsigned>(NUVrec32());
    ASSERT_NE(dama, 0u);
    std::uint16_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Four units of 2 bytes fill the 8-byte buffer exactly, the largest count allowed from its
    // start.
    EXPECT_EQ(NUVsenddata(buf, dama, 4), 1);
    run(5, {1});
    run(127);
    float f[2];
    std::memcpy(f, buf, 8);
    EXPECT_EQ(NUVrecFlt(), f[0] + f[1]);

    struct Case {
        unsigned addr;
        int count;
    };
    // Ranges one unit too long, shifted or starting early, then both edges of the stack memory,
    // which begins at 0x10000 with 8 bytes per value. 0xFFFFFFFE plus 4 bytes would wrap to 2 in
    // 32 bits, so it catches an end computed too narrowly.
    const Case cases[] = {{dama, 5}, {dama + 2, 4}, {dama - 2, 1}, {0, 1}, {0x10000u - 2, 1},
                          {0x10000u + 1048576u * 8 - 2, 2}, {0xFFFFFFFEu, 2}, {dama, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(NUVsenddata(buf, c.addr, c.count), 0) << c.addr << " " << c.count;
        // Taking the text clears it, so the receive below has to raise its own error.
        EXPECT_EQ(takeError(), "Device address or count outside the device memory.");
        EXPECT_EQ(NUVreceivedata(buf, c.addr, c.count), 0) << c.addr << " " << c.count;
        EXPECT_EQ(takeError(), "Device address or count outside the device memory.");
    }
    // A count of zero raises no error in either direction, but sending reports 1 and receiving 0.
    EXPECT_EQ(NUVreceivedata(buf, dama, 0), 0);
    EXPECT_EQ(NUVsenddata(buf, dama, 0), 1);
    EXPECT_EQ(NUVreadbit('E'), 0);
}

TEST_F(Flat, ErrorTextsAreSizedAndTerminated) {
    run(14);                         // a stack error
    EXPECT_EQ(run(16, {0, 4}), 0);   // stays queued while the error is pending
    EXPECT_EQ(NUVreadbit('E'), 1);
    char small[8];
    std::memset(small, 'x', sizeof small);
    // Seven characters and the terminator fit. The cut-off rest is lost, because the error is
    // cleared all the same.
    EXPECT_EQ(NUVgeterr(small, sizeof small), 1);
    EXPECT_STREQ(small, "Too few");
    EXPECT_EQ(NUVreadbit('E'), 0);
    EXPECT_EQ(takeError(), "");

    // With the error taken, the command queued earlier runs now and raises its own.
    EXPECT_EQ(NUVprocesscmd(), 1);
    EXPECT_EQ(takeError(), "DAMA ID specified is out of range.");
    // Sent without its size argument, so the command finds no word to read.
    EXPECT_EQ(NUVsendcmd(30), 1);
    NUVprocesscmd();
    EXPECT_EQ(takeError(), "Communication error.");
    EXPECT_EQ(NUVgeterr(nullptr, 10), 0);
    EXPECT_EQ(NUVgeterr(small, 0), 0);
}

TEST_F(Flat, StartClearsOnlyTheDeviceAndStackTexts) {
    run(16, {0, 4});
    NUVstop();
    ASSERT_EQ(NUVstartex(2, 1000, 0, 0), 2);
    EXPECT_EQ(NUVreadbit('E'), 1);
    EXPECT_EQ(takeError(), "DAMA ID specified is out of range.");
}

TEST_F(Flat, UserBits) {
    // Stands in for real sleeping, so the waits can be counted and the test doesn't spend the
    // time.
    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper guard(sleeper);
    struct Case {
        int ms, waits;
    };
    // One wait per full 8 ms: 80 / 8 = 10, while 7 gives none. 100000 stops at 1250 waits, the
    // count for 10000 ms.
    const Case cases[] = {{80, 10}, {7, 0}, {-5, 0}, {100000, 1250}};
    for (int letter : {'L', 'X', 'x'}) {
        for (const Case& c : cases) {
            NUVforcebit(letter, 0);
            EXPECT_EQ(NUVreadbit(letter), 0);
            sleeper.clear();
            EXPECT_EQ(NUVsetbit(letter, c.ms), 1);
            EXPECT_EQ(sleeper.sleeps(), 0u);
            EXPECT_EQ(NUVreadbit(letter), 1);
            // The bit is already set and nobody clears it, so the call uses up its waits and gives
            // 0.
            EXPECT_EQ(NUVsetbit(letter, c.ms), 0);
            EXPECT_EQ(sleeper.sleeps(), static_cast<std::size_t>(c.waits)) << c.ms;
        }
    }
    EXPECT_EQ(NUVforcebit('L', 0), 0);
    EXPECT_EQ(NUVreadbit('L'), 0);
    // Any nonzero value reads back as 1, and the letter's case doesn't matter. The return value is
    // 0 whether the bit is set or cleared, so the test reads the bit itself.
    EXPECT_EQ(NUVforcebit('L', 5), 0);
    EXPECT_EQ(NUVreadbit('l'), 1);
    EXPECT_EQ(NUVsetbit('Q', 10), 0);
    EXPECT_EQ(NUVreadbit('Q'), 0);
    // A restart clears L and X.
    NUVstop();
    NUVstartex(2, 1000, 0, 0);
    EXPECT_EQ(NUVreadbit('L'), 0);
    EXPECT_EQ(NUVreadbit('X'), 0);
}

TEST(FlatNoDevice, CallsWithoutACurrentDeviceDoNothing) {
    // 0 selects no device here, although NUVstartex takes it as device 2.
    NUVselectdevice(0);
    char buf[16] = "unchanged";
    EXPECT_EQ(NUVgeterr(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(NUVsendcmd(1), 0);
    EXPECT_EQ(NUVsend32(1), 0);
    EXPECT_EQ(NUVsendFlt(1.0f), 0);
    EXPECT_EQ(NUVrec32(), 0);
    EXPECT_EQ(NUVrecFlt(), 0.0f);
    EXPECT_EQ(NUVsenddata(buf, 0x10000, 1), 0);
    EXPECT_EQ(NUVreceivedata(buf, 0x10000, 1), 0);
    EXPECT_EQ(NUVreadbit('R'), 0);
    EXPECT_EQ(NUVsetbit('L', 10), 0);
    EXPECT_EQ(NUVforcebit('L', 1), 0);
    EXPECT_EQ(NUVprocesscmd(), 0);
    EXPECT_EQ(NUVstop(), 0);
}

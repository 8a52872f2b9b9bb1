// jUSBflat on the simulated racks: start-up, commands, blocks, rack messages and the failures.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportedFunctions.h"
#include "jUSBflat.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"
#include "vld/usb.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vld::sim::Config;
using vld::sim::DeviceConfig;
using vld::sim::EventKind;
using vld::sim::Fault;
using vld::sim::FaultKind;
using vld::sim::RackConfig;

// jUSBflat.cpp keeps its error codes in an unnamed namespace, so the tests repeat them here. A
// code changed there has to be changed here too.
constexpr int kErrDevice = 0x40001100;
constexpr int kErrComm = 0x40001101;
constexpr int kErrNoAnswer = 0x40001102;

// Passes every call to the simulated racks and keeps what went over the wire.
class Wire : public vld::usb::Driver {
public:
    // The handle is compared with plain rack numbers throughout the tests, because the simulated
    // driver's handles equal the rack numbers. A bulk write is logged with its full requested size
    // even when the call fails. A failed bulk read and the calls that carry no bulk data are
    // logged with empty data.
    struct Transfer {
        std::intptr_t rack;
        std::uint32_t code;
        int pipe;
        Bytes data;   // written (bulk write) or read (bulk read)
    };
    std::vector<Transfer> log;
    int emptyReadsOnPipe = -1;   // answer this read pipe with nothing, forever
    // Filled on each attempt to open, so it also holds the paths of racks that turned out to be
    // absent.
    std::set<std::string> opened;

    vld::usb::Handle open(std::string_view path, int* error) override {
        opened.insert(std::string(path));
        return real().open(path, error);
    }
    void close(vld::usb::Handle h) override { real().close(h); }
    // The two faked read answers return early, so they neither reach the simulator nor appear in
    // the log; their own counters record them. Everything else goes to the simulator first and is
    // logged afterwards, because a read's bytes exist only once the call is done.
    bool control(vld::usb::Handle h, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* moved) override {
        int pipe = -1;
        // Pipe calls pass the pipe number as a 4-byte input. The descriptor and frame number
        // requests pass no input and are logged with pipe -1.
        if (in && inSize == 4)
            std::memcpy(&pipe, in, 4);
        if (code == vld::usb::kBulkRead && pipe == emptyReadsOnPipe) {
            *moved = 0;
            ++emptyReads;
            return true;
        }
        if (code == vld::usb::kBulkRead && pipe == alternatingPipe && outSize > 0) {
            // The counter is raised before the test, so the first answer is 0x55, the second 0x00,
            // and so on, one byte each. In the drain loop of jUSB_Flush that moves the level from
            // 2 to 3 and back to 2, and it does not reach 0.
            static_cast<std::uint8_t*>(out)[0] = (++alternations & 1) ? 0x55 : 0x00;
            *moved = 1;
            return true;
        }
        bool ok = real().control(h, code, in, inSize, out, outSize, moved);
        auto* b = static_cast<std::uint8_t*>(out);
        if (code == vld::usb::kBulkWrite)
            log.push_back({h, code, pipe, Bytes(b, b + outSize)});
        else if (code == vld::usb::kBulkRead && ok)
            log.push_back({h, code, pipe, Bytes(b, b + *moved)});
        else
            log.push_back({h, code, pipe, {}});
        // The count is falsified only after the log entry is made. Done earlier, the entry for a
        // read would copy 4 bytes from beyond the caller's buffer.
        if (ok && code == overCountCode)
            *moved = outSize + 4;
        return ok;
    }
    int emptyReads = 0;
    std::uint32_t overCountCode = 0;   // transfers of this code report 4 bytes more than asked for
    int alternatingPipe = -1;    // answer this read pipe with data and nothing in turn, forever
    int alternations = 0;

    // The bulk writes to one pipe of one rack.
    std::vector<Bytes> writes(std::intptr_t rack, int pipe) const {
        std::vector<Bytes> w;
        for (const auto& t : log)
            if (t.rack == rack && t.code == vld::usb::kBulkWrite && t.pipe == pipe)
                w.push_back(t.data);
        return w;
    }

private:
    static vld::usb::Driver& real() { return vld::usb::simulatedDriver(); }
};

// Devices are given as pairs of position and bus identifier. The version byte is the rack number
// plus 0x40, so rack 2 answers 0x42 and an answer from the wrong rack shows. Only identifier 36 is
// marked extended, which is what the 0x88 probe detects.
RackConfig rack(int number, std::vector<std::pair<int, int>> devices, bool newer = true) {
    RackConfig r;
    r.number = number;
    r.usbNewer = newer;
    r.usbVersion = static_cast<std::uint8_t>(number + 0x40);
    for (auto [pos, id] : devices) {
        DeviceConfig d;
        d.position = pos;
        d.busId = id;
        d.extended = id == 36;
        r.devices.push_back(d);
    }
    return r;
}

// Puts the recording driver between the library and the simulated racks, and a fake sleeper in
// place of real waiting, so that the 10 ms and 2000 ms waits can be counted without being spent.
// The library's state and the simulator are shared by the whole process, so each test configures
// its racks and starts the library again.
class JusbTest : public ::testing::Test {
protected:
    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};
    Wire wire;

    void SetUp() override { vld::usb::setDriver(&wire); }
    void TearDown() override {
        // The stop closes its handles through the current driver, so it has to come before the
        // recording driver is taken out. That in turn has to happen before the fixture is
        // destroyed, as wire is one of its members.
        jUSB_Stop();
        vld::usb::setDriver(nullptr);
        vld::sim::instance().configure(vld::sim::defaultConfig());
    }
    vld::sim::Simulator& sim() { return vld::sim::instance(); }
    // Two racks: KY2 at rack 1 position 1 and rack 2 position 0; an attenuator at rack 2 position 1.
    int startTwoRacks(int flags = 0) {
        // An address is rack * 2 + position, so the three devices get 3, 4 and 5. The log,
        // transcript and sleeps of the start are cleared, and a test sees only the traffic it
        // causes itself.
        Config c;
        c.racks = {rack(1, {{1, 36}}), rack(2, {{0, 36}, {1, 33}})};
        sim().configure(c);
        int n = jUSB_Start(flags);
        wire.log.clear();
        sim().clearTranscript();
        sleeper.clear();
        return n;
    }
};

// Index numbers are given per identifier in the order of probing: the 36 in rack 1 becomes 36/1
// and the one in rack 2 becomes 36/2. The 33 starts again at 1. Pairs without a device have
// address 0.
TEST_F(JusbTest, StartFindsRacksAndNumbersDevicesOfAKind) {
    ASSERT_EQ(startTwoRacks(), 2);
    struct Row {
        int id, index, address;
    };
    for (Row r : {Row{36, 1, 3}, Row{36, 2, 4}, Row{33, 1, 5}, Row{36, 3, 0}, Row{33, 2, 0}, Row{50, 1, 0}})
        EXPECT_EQ(jUSB_GetDeviceAddress(r.id, r.index), r.address) << r.id << "/" << r.index;
    struct At {
        int rack, pos, id, index;
        const char* name;
    };
    // The last row is an empty position: the call returns 0 and leaves both outputs as the caller
    // set them, hence the index of -1 and the empty name.
    for (At a : {At{1, 1, 36, 1, "KY2"}, At{2, 0, 36, 2, "KY2"}, At{2, 1, 33, 1, "VE5"}, At{1, 0, 0, -1, ""}}) {
        char name[10] = {};
        int index = -1;
        EXPECT_EQ(jUSB_GetDeviceAt(a.rack, a.pos, name, &index), a.id);
        EXPECT_EQ(index, a.index);
        EXPECT_STREQ(name, a.name);
    }
    EXPECT_EQ(jUSB_GetDeviceAt(2, 0, nullptr, nullptr), 36);
    EXPECT_EQ(jUSB_ExDevice(36, 1), 1);
    EXPECT_EQ(jUSB_ExDevice(33, 1), 0);
    EXPECT_EQ(jUSB_ExDevice(36, 9), 0);
    EXPECT_EQ(jUSB_GetRackVersion(1), 0x41);
    EXPECT_EQ(jUSB_GetRackVersion(2), 0x42);
    // A rack that is not open gives 0, whereas a rack that is open but fails to answer gives
    // 0x40000000.
    EXPECT_EQ(jUSB_GetRackVersion(3), 0);
}

// On a newer rack each device that answers 0x81 is also asked 0x88, even the 33, which is not
// extended. On an older rack only 0x81 is sent. That makes two probes for each of rack 1's two
// devices and one for rack 2, five in all.
TEST_F(JusbTest, StartProbesWithTheDocumentedPacketsAndWaits) {
    Config c;
    c.racks = {rack(1, {{0, 36}, {1, 33}}), rack(2, {{0, 50}}, false)};
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(0), 2);
    // Control byte 7 asks which positions are occupied, and only those are probed. Newer racks
    // take control bytes on pipe 0 and have write pipes 2 and 3 for positions 0 and 1.
    EXPECT_EQ(wire.writes(1, 0), (std::vector<Bytes>{{7}}));
    EXPECT_EQ(wire.writes(1, 2), (std::vector<Bytes>{{0x7E, 0x81, 0, 0}, {0x7E, 0x88, 0, 0}}));
    EXPECT_EQ(wire.writes(1, 3), (std::vector<Bytes>{{0x7E, 0x81, 0, 0}, {0x7E, 0x88, 0, 0}}));
    // The older rack: control pipe 7, write pipe 1, no extended probe.
    EXPECT_EQ(wire.writes(2, 7), (std::vector<Bytes>{{7}}));
    EXPECT_EQ(wire.writes(2, 1), (std::vector<Bytes>{{0x7E, 0x81, 0, 0}}));
    EXPECT_EQ(jUSB_GetDeviceAddress(50, 1), 4);
    // 10 ms after each of the five probes.
    EXPECT_EQ(sleeper.requests(), std::vector<std::chrono::microseconds>(5, std::chrono::milliseconds(10)));
}

// The simulated racks have a device's answer as soon as its packet is written: the same devices
// are found without waiting for them.
TEST_F(JusbTest, StartOnTheSimulatedRacksFindsTheDevicesWithoutWaiting) {
    Config c;
    c.racks = {rack(1, {{0, 36}, {1, 33}}), rack(2, {{0, 50}}, false)};
    sim().configure(c);
    // Without the recording driver the library talks to the simulated one directly, whose
    // answersWithinWrite lets the probe skip its 10 ms. Wire does not pass that method on, which
    // is why the waits show in the test before this one.
    vld::usb::setDriver(nullptr);
    ASSERT_EQ(jUSB_Start(0), 2);
    for (auto [id, address] : {std::pair{36, 2}, {33, 3}, {50, 4}})
        EXPECT_EQ(jUSB_GetDeviceAddress(id, 1), address) << id;
    EXPECT_EQ(jUSB_ExDevice(36, 1), 1);
    EXPECT_EQ(sleeper.sleeps(), 0u);
}

// The last character of the path is '0' plus the rack number less 1, so rack 10 opens as 9 and
// rack 11 as the colon, the next character in ASCII. The racks between 1 and 10 are absent and are
// skipped. Rack 1 is configured without devices because a start fails when the first rack cannot
// be opened.
TEST_F(JusbTest, RackNumbersNameTheDevices) {
    Config c;
    c.racks = {rack(1, {}), rack(10, {{0, 36}}), rack(11, {{1, 36}})};
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(0), 3);
    EXPECT_TRUE(wire.opened.count("\\\\.\\jUSB-9"));
    EXPECT_TRUE(wire.opened.count("\\\\.\\jUSB-:"));
    EXPECT_EQ(jUSB_GetDeviceAddress(36, 1), 20);
    EXPECT_EQ(jUSB_GetDeviceAddress(36, 2), 23);
    EXPECT_EQ(jUSB_GetRackVersion(11), 11 + 0x40);
}

// The search ends at rack 1, although rack 2 is there, and returns the negated error number. The
// device table was cleared before the search and not filled again, so the command finds no device.
TEST_F(JusbTest, MissingFirstRackFailsWithTheErrorNumber) {
    Config c;
    c.racks = {rack(2, {{0, 36}})};
    sim().configure(c);
    EXPECT_EQ(jUSB_Start(0), -ENOENT);
    EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), kErrDevice);
}

// 33 racks with two devices each make 66 of one kind, but a row has only columns 1 to 63. The last
// three are left out of the table, while their rack still counts as open.
TEST_F(JusbTest, MoreDevicesOfAKindThanARowHoldsAreLeftOut) {
    Config c;
    for (int r = 1; r <= 33; ++r)
        c.racks.push_back(rack(r, {{0, 40}, {1, 40}}));
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(0), 33);
    EXPECT_EQ(jUSB_GetDeviceAddress(40, 63), 32 * 2 + 0);   // the 63rd is rack 32 position 0
    EXPECT_EQ(jUSB_GetDeviceAddress(40, 1), 2);
    EXPECT_EQ(jUSB_GetDeviceAt(33, 1, nullptr, nullptr), 0);  // the 66th has no place
    // Rows lie one behind the other in memory, so a 65th device written past the end of row 40
    // would land in row 41, column 1.
    for (int id = 41; id < 64; ++id)
        EXPECT_EQ(jUSB_GetDeviceAddress(id, 1), 0);           // nothing spilled into the next rows
}

TEST_F(JusbTest, CommandsAndReplies) {
    ASSERT_EQ(startTwoRacks(), 2);
    int reply = 0;
    ASSERT_EQ(jUSB_Cmd(36, 2, 131, 0, &reply), 0);
    // The reply is copied byte for byte in wire order, so it is compared as bytes here. Read as an
    // int on a little-endian machine it is 0x000184C3.
    EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(&reply), reinterpret_cast<std::uint8_t*>(&reply) + 4),
              (Bytes{0xC3, 0x84, 0x01, 0x00}));
    EXPECT_EQ(jUSB_Cmd(36, 2, 10, 0xBEEF, nullptr), 0);
    EXPECT_EQ(wire.writes(2, 2).back(), (Bytes{0x7E, 10, 0xBE, 0xEF}));
    // The return value speaks only for the transfer. A caller has to look at byte 1 of the reply,
    // 0x82 for an error and 0x84 for success, to learn whether the device accepted the command.
    ASSERT_EQ(jUSB_Cmd(36, 2, 77, 0, &reply), 0);        // an error reply is still a transfer
    EXPECT_EQ(reply & 0xFFFF, 0x82C3);
    EXPECT_EQ(jUSB_Cmd(36, 7, 131, 0, &reply), kErrDevice);
    // Identifiers and indexes outside 0 to 63 get address 0 before the table is read, so they end
    // like a device that does not exist.
    EXPECT_EQ(jUSB_Cmd(70, 1, 131, 0, &reply), kErrDevice);
    EXPECT_EQ(jUSB_Cmd(36, -1, 131, 0, &reply), kErrDevice);
}

TEST_F(JusbTest, ExtendedPacketWithAWordIn) {
    ASSERT_EQ(startTwoRacks(), 2);
    // Component 1 with parameter 8 = 0x3E800000.
    for (auto [c, a] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {10, 0}, {11, 0x3E80}, {4, 8}, {3, 5}})
        ASSERT_EQ(jUSB_Cmd(36, 1, c, a, nullptr), 0);
    int reply = 0, word = 0;
    // The argument packs the component into the high byte and the parameter into the low byte: 1
    // << 8 | 8 is 0x0108, sent as 01 08.
    ASSERT_EQ(jUSB_CmdEx(36, 1, 45, 1 << 8 | 8, &reply, nullptr, &word), 0);
    // When a word is asked for, all 4 bytes of the answer are that word and no status comes with
    // it. The layer fills in the fixed success reply itself.
    EXPECT_EQ(reply, 0x000084C3);
    EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(&reply), reinterpret_cast<std::uint8_t*>(&reply) + 4),
              (Bytes{0xC3, 0x84, 0x00, 0x00}));
    EXPECT_EQ(word, 0x3E800000);
    EXPECT_EQ(wire.writes(1, 3).back(), (Bytes{0x7E, 45, 0x01, 0x08}));
    // A word to send makes the packet 8 bytes long, with the word after the header, high byte
    // first. No word is asked for here, so the reply is the device's own.
    const int out = 0x00010203;
    ASSERT_EQ(jUSB_CmdEx(36, 1, 46, 4, &reply, &out, nullptr), 0);
    EXPECT_EQ(wire.writes(1, 3).back(), (Bytes{0x7E, 46, 0x00, 0x04, 0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(reply & 0xFFFF, 0x84C3);
}

// A block is cut into pieces of at most 8192 words: 20000 = 8192 + 8192 + 3616. Each header
// carries the count of its own piece, high byte first, so 8192 goes out as 20 00 and 3616 as 0E
// 20.
TEST_F(JusbTest, BlockOf20000WordsGoesOutInThreePieces) {
    ASSERT_EQ(startTwoRacks(), 2);
    // Point at external memory: allocate 20000 words, then P := V.
    ASSERT_EQ(jUSB_Cmd(36, 1, 1, 0, nullptr), 0);
    ASSERT_EQ(jUSB_Cmd(36, 1, 2, 0, nullptr), 0);
    ASSERT_EQ(jUSB_Cmd(36, 1, 10, 20000, nullptr), 0);
    ASSERT_EQ(jUSB_Cmd(36, 1, 26, 0, nullptr), 0);
    ASSERT_EQ(jUSB_Cmd(36, 1, 38, 0, nullptr), 0);
    std::vector<int> words(20000);
    // Multiplied as unsigned, where passing 32 bits wraps around by definition; the same product
    // in int would overflow.
    for (int i = 0; i < 20000; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<int>(0x01020304u * static_cast<unsigned>(i + 1));
    wire.log.clear();
    ASSERT_EQ(jUSB_SeqSend(36, 1, 47, 20000, words.data()), 0);

    std::vector<Wire::Transfer> seen;
    for (auto& t : wire.log)
        if (t.code == vld::usb::kBulkWrite || t.code == vld::usb::kBulkRead)
            seen.push_back(t);
    // Three pieces of three transfers each: the header out, the acknowledgement in, the data out.
    // The acknowledgement has to be read before the data goes, since a device that refuses the
    // header takes no data.
    ASSERT_EQ(seen.size(), 9u);
    const Bytes headers[] = {{0x7E, 0x2F, 0x20, 0x00}, {0x7E, 0x2F, 0x20, 0x00}, {0x7E, 0x2F, 0x0E, 0x20}};
    std::size_t first = 0;
    for (int piece = 0; piece < 3; ++piece) {
        const auto& h = seen[static_cast<std::size_t>(piece) * 3];
        const auto& ack = seen[static_cast<std::size_t>(piece) * 3 + 1];
        const auto& data = seen[static_cast<std::size_t>(piece) * 3 + 2];
        // On a newer rack position 1 writes to pipe 2 + 1 = 3 and reads from pipe 4 + 1 = 5.
        EXPECT_EQ(h.pipe, 3);
        EXPECT_EQ(h.data, headers[piece]);
        EXPECT_EQ(ack.pipe, 5);
        EXPECT_EQ(ack.data, (Bytes{0xC3, 0x84, 0, 0}));
        std::size_t n = piece < 2 ? 8192 : 3616;
        ASSERT_EQ(data.data.size(), n * 4);
        // Looks at a sample of the words, which is enough to show the byte order and the offset of
        // each piece. The read back further down compares all 20000.
        for (std::size_t i = 0; i < n; i += 997) {
            auto w = static_cast<std::uint32_t>(words[first + i]);
            EXPECT_EQ(data.data[i * 4], w >> 24);
            EXPECT_EQ(data.data[i * 4 + 3], w & 0xFF);
        }
        first += n;
    }

    // Sets the pointer to the start of the block again, so that the read covers the same words as
    // the write.
    ASSERT_EQ(jUSB_Cmd(36, 1, 38, 0, nullptr), 0);
    std::vector<int> back(20000, -1);
    ASSERT_EQ(jUSB_SeqRec(36, 1, 42, 20000, back.data()), 0);
    EXPECT_EQ(back, words);
    auto headersOut = wire.writes(1, 3);
    EXPECT_EQ(headersOut.back(), (Bytes{0x7E, 0x2A, 0x0E, 0x20}));
}

TEST_F(JusbTest, RackMessagesAreExactBytes) {
    Config c;
    c.racks = {rack(1, {{0, 36}}), rack(2, {}), rack(3, {}, false)};
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(0), 3);
    wire.log.clear();
    sleeper.clear();
    // The control messages sent to one rack: pipe 7 on rack 3, the older one, and pipe 0 on the
    // newer two.
    auto control = [&](int r) { return wire.writes(r, r == 3 ? 7 : 0); };

    EXPECT_EQ(jUSB_Trig(0, 1, 0, 0), 0);
    for (int r : {1, 2, 3})
        EXPECT_EQ(control(r), (std::vector<Bytes>{{0x22, 0x00}})) << r;
    wire.log.clear();
    // The frame number is read from rack 1: the simulated counter starts at 0x1234 and the start
    // read none.
    EXPECT_EQ(jUSB_Trig(2, 0, 1, 1), 0);
    // A delay below 3 is raised to 3, so 0x1234 + 3 = 0x1237, of which the low byte 0x37 is sent.
    // Mode 1 has code 0, which leaves the first byte at 0x10.
    EXPECT_EQ(control(2), (std::vector<Bytes>{{0x10, 0x37}}));
    EXPECT_EQ(jUSB_Trig(2, 0, 2, 9), 0);
    // The simulated counter has moved on by one since the last read: 0x1235 + 9 = 0x123E. Mode 2
    // has code 1, hence 0x11.
    EXPECT_EQ(control(2).back(), (Bytes{0x11, 0x3E}));
    EXPECT_EQ(jUSB_Trig(2, 0, 3, 0), 0x40001002);
    // Rack 1 was asked for its frame number, but that is a driver request and not a message on the
    // control pipe.
    EXPECT_TRUE(control(1).empty());

    wire.log.clear();
    // Bit 0 stands for rack 1, so 0b101 selects racks 1 and 3. The first selected open rack gets
    // byte 4 and those after it get 3.
    EXPECT_EQ(jUSB_Sync(0b101), 0);
    EXPECT_EQ(control(1), (std::vector<Bytes>{{4}}));
    EXPECT_TRUE(control(2).empty());
    EXPECT_EQ(control(3), (std::vector<Bytes>{{3}}));

    wire.log.clear();
    EXPECT_EQ(jUSB_HardwareReset(2), 0);
    EXPECT_EQ(control(2), (std::vector<Bytes>{{1}}));
    EXPECT_EQ(sleeper.requests(), std::vector<std::chrono::microseconds>{std::chrono::milliseconds(2000)});

    wire.log.clear();
    EXPECT_EQ(jUSB_Flush(0), 0);
    for (int r : {1, 2, 3})
        EXPECT_EQ(control(r), (std::vector<Bytes>{{2}})) << r;
    // Kept per rack in the order of the calls, as each pipe has to be aborted before it is reset.
    std::map<std::intptr_t, std::vector<std::pair<std::uint32_t, int>>> pipeCalls;
    for (auto& t : wire.log)
        if (t.code == vld::usb::kAbortPipe || t.code == vld::usb::kResetPipe)
            pipeCalls[t.rack].push_back({t.code, t.pipe});
    using P = std::pair<std::uint32_t, int>;
    // The expected calls for the four bulk pipes of a rack, which start at pipe 2 on a newer rack
    // and at pipe 0 on an older one.
    auto ar = [](int base) {
        std::vector<P> v;
        for (int p = base; p < base + 4; ++p) {
            v.push_back({vld::usb::kAbortPipe, p});
            v.push_back({vld::usb::kResetPipe, p});
        }
        return v;
    };
    EXPECT_EQ(pipeCalls[1], ar(2));
    EXPECT_EQ(pipeCalls[3], ar(0));
    // Only the older rack is drained: two single zero bytes on each of pipes 0 and 2.
    std::vector<int> drained;
    for (auto& t : wire.log)
        if (t.code == vld::usb::kBulkRead) {
            EXPECT_EQ(t.rack, 3);
            EXPECT_EQ(t.data, Bytes{0});
            drained.push_back(t.pipe);
        }
    // The drain starts at level 2 and each zero byte lowers it by one, so an empty pipe takes
    // exactly two reads.
    EXPECT_EQ(drained, (std::vector<int>{0, 0, 2, 2}));

    // A flush of the older rack alone drains that rack too.
    wire.log.clear();
    EXPECT_EQ(jUSB_Flush(3), 0);
    int reads = 0;
    for (auto& t : wire.log)
        reads += t.code == vld::usb::kBulkRead;
    EXPECT_EQ(reads, 4);
}

TEST_F(JusbTest, DrainThatNeverSettlesEnds) {
    Config c;
    c.racks = {rack(1, {{0, 36}}, false)};
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(0), 1);
    wire.alternatingPipe = 0;
    EXPECT_EQ(jUSB_Flush(1), kErrComm);
    // The bound is checked before each read, so exactly 10000 reads are made before the flush
    // gives up.
    EXPECT_EQ(wire.alternations, 10000);
    wire.alternatingPipe = -1;
    EXPECT_EQ(jUSB_Flush(1), 0);
}

// Flag 2 asks for the reset and flag 1 for the flush, so 3 asks for both. The reset byte 1 goes
// first, then the flush byte 2, and only then the question for the occupied positions, so the
// probes meet racks that are already reset.
TEST_F(JusbTest, StartFlagsResetAndFlushFirst) {
    Config c;
    c.racks = {rack(1, {{0, 36}})};
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(3), 1);
    EXPECT_EQ(wire.writes(1, 0), (std::vector<Bytes>{{1}, {2}, {7}}));
}

TEST_F(JusbTest, TriggerNeedsRackOne) {
    ASSERT_EQ(startTwoRacks(), 2);
    jUSB_Stop();
    EXPECT_EQ(jUSB_Trig(0, 0, 0, 0), 0x40001006);
    EXPECT_EQ(jUSB_GetRackVersion(1), 0);
    // The address is still found, so the command fails at the closed rack with the driver error
    // and not with the device error an unknown device gets.
    EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), 0x4000100C);   // the table outlives the stop
}

TEST_F(JusbTest, BusyDeviceGivesUpAfter101Waits) {
    ASSERT_EQ(startTwoRacks(), 2);
    // The stall keeps the holder thread inside its driver call while it owns the device's busy
    // word.
    sim().addFault({FaultKind::Stall, 23, -1, 1, 1, 0});
    int first = -1;
    std::thread holder([&] { first = jUSB_Cmd(36, 1, 23, 0, nullptr); });
    // Without this wait the command below could run before the holder has taken the device, and
    // would then succeed.
    sim().waitStalled();
    EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), kErrDevice);
    EXPECT_EQ(sleeper.sleeps(), 101u);
    // 101 waits of 10 ms make 1010 ms, all of it recorded by the fake sleeper and none of it
    // spent.
    EXPECT_EQ(sleeper.total(), std::chrono::milliseconds(1010));
    // Even a block of no words takes the device first, so it gives up in the same way as a
    // command.
    EXPECT_EQ(jUSB_SeqSend(36, 1, 47, 0, nullptr), kErrDevice);  // blocks wait the same way
    // Another device is not held.
    EXPECT_EQ(jUSB_Cmd(36, 2, 131, 0, nullptr), 0);
    sim().release();
    holder.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), 0);              // released on the way out
}

// Each fault strikes one command. The failure marks the device, and the next transfer to it first
// empties both of its pipes, which is why the second command succeeds without a flush.
TEST_F(JusbTest, TransferFailures) {
    struct Case {
        const char* what;
        Fault fault;
        int expected;
    };
    const Case cases[] = {
        {"no reply", {FaultKind::NoReply, 131, -1, 1, 1, 0}, kErrNoAnswer},
        {"short reply", {FaultKind::ShortReply, 131, -1, 1, 1, 0}, kErrComm},
        {"short packet write", {FaultKind::ShortWrite, 131, -1, 1, 1, 0}, kErrComm},
        {"driver call fails", {FaultKind::TransferFail, 131, -1, 1, 1, 0}, kErrComm},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(startTwoRacks(), 2);
        sim().addFault(c.fault);
        EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), c.expected) << c.what;
        EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), 0) << c.what << ": the next command is sound";
    }
}

// A driver that reports more bytes than it was asked to move is not believed.
TEST_F(JusbTest, ByteCountsAboveTheRequestAreFailures) {
    std::vector<int> words(300, 7);
    for (std::uint32_t code : {vld::usb::kBulkWrite, vld::usb::kBulkRead}) {
        ASSERT_EQ(startTwoRacks(), 2);
        // Gives the device 300 words of memory with the pointer at their start. This has to be
        // done before the false count is switched on, as these commands would fail with it too.
        for (auto [cmd, arg] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {10, 300}, {26, 0}, {38, 0}})
            ASSERT_EQ(jUSB_Cmd(36, 1, cmd, arg, nullptr), 0);
        wire.overCountCode = code;
        // The 4-byte packet or its 4-byte answer is reported as 8 bytes moved, and transfer turns
        // a count above the request into a failed call.
        EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), kErrComm) << code;
        EXPECT_EQ(jUSB_SeqSend(36, 1, 47, 300, words.data()), kErrComm) << code;
        EXPECT_EQ(jUSB_SeqRec(36, 1, 42, 300, words.data()), kErrComm) << code;
        wire.overCountCode = 0;
        EXPECT_EQ(jUSB_Flush(1), 0);
    }
}

TEST_F(JusbTest, FourSingleZeroBytesMeanNoAnswer) {
    ASSERT_EQ(startTwoRacks(), 2);
    sim().addFault({FaultKind::NoReply, 131, -1, 1, 1, 0});
    EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), kErrNoAnswer);
    int reads = 0;
    for (auto& t : wire.log)
        if (t.code == vld::usb::kBulkRead) {
            ++reads;
            EXPECT_EQ(t.data, Bytes{0});
        }
    // A single zero byte is what an idle device answers. The fourth one ends the read, well before
    // the bound of 1000 calls.
    EXPECT_EQ(reads, 4);
}

TEST_F(JusbTest, ReadsThatNeverMoveDataEnd) {
    ASSERT_EQ(startTwoRacks(), 2);
    wire.emptyReadsOnPipe = 5;   // rack 1 position 1
    EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), kErrNoAnswer);
    // An answer of no bytes does not count as a zero byte, so only the bound on the number of
    // calls ends this read. The result is the same code as for a silent device.
    EXPECT_EQ(wire.emptyReads, 1000);
    wire.emptyReadsOnPipe = -1;
}

// One way for a block to fail: the fault to inject, whether it strikes a send or a read, and the
// result the caller has to see.
struct BlockFailure {
    const char* what;
    Fault fault;
    bool send;
    int expected;
};

// A refused send always comes back as the communication error, whatever code the device gave. A
// refused read carries the device's code: 0x1002 becomes 0x40001002. A read counts as refused only
// when exactly 4 bytes came and then silence, so 100 words that end early stay a missing answer.
const BlockFailure kBlockFailures[] = {
        {"refused header", {FaultKind::ErrorReply, 0x2F, -1, 2, 1, 0x1002}, true, kErrComm},
        {"short acknowledgement", {FaultKind::ShortReply, 0x2F, -1, 1, 1, 0}, true, kErrComm},
        {"short data write", {FaultKind::ShortWrite, 0x2F, -1, 3, 1, 0}, true, kErrComm},
        {"silent header", {FaultKind::NoReply, 0x2F, -1, 1, 1, 0}, true, kErrNoAnswer},
        {"header write fails", {FaultKind::TransferFail, 0x2F, -1, 1, 1, 0}, true, kErrComm},
        {"read one word short", {FaultKind::ShortReply, 0x2A, -1, 1, 1, 0}, false, kErrNoAnswer},
        {"read header short", {FaultKind::ShortWrite, 0x2A, -1, 1, 1, 0}, false, kErrComm},
        // The device's error reply to a read of several words is its own failure, not silence.
        {"refused read", {FaultKind::ErrorReply, 0x2A, -1, 1, 1, 0x1002}, false, 0x40001002},
        {"refused read, second piece", {FaultKind::ErrorReply, 0x2A, -1, 2, 1, 0x100D}, false, 0x4000100D},
};

// Device 36/1 with 20000 words of data memory at its pointer, then the failing block.
int FailBlock(const BlockFailure& c) {
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value and do not compile in
    // a function that returns int.
    for (auto [cmd, arg] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {10, 20000}, {26, 0}, {38, 0}})
        EXPECT_EQ(jUSB_Cmd(36, 1, cmd, arg, nullptr), 0);
    vld::sim::instance().addFault(c.fault);
    std::vector<int> words(20000, 7);
    // A send of 20000 words has three pieces. A read of 100 words has one, and a fault meant for a
    // later piece needs more: 9000 = 8192 + 808 words makes a second.
    return c.send ? jUSB_SeqSend(36, 1, 47, 20000, words.data())
                  : jUSB_SeqRec(36, 1, 42, c.fault.occurrence > 1 ? 9000 : 100, words.data());
}

TEST_F(JusbTest, BlockFailures) {
    for (const BlockFailure& c : kBlockFailures) {
        ASSERT_EQ(startTwoRacks(), 2);
        EXPECT_EQ(FailBlock(c), c.expected) << c.what;
        // A device left waiting for block data is set straight by a flush.
        EXPECT_EQ(jUSB_Flush(1), 0);
        // Had the failed block kept the busy word, this command would give up after its 101 waits
        // with the device error.
        EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, nullptr), 0) << c.what << ": busy word released";
    }
}

// The attenuator (33/1) keeps a setting and answers it: a reply out of step shows as another value.
void ExpectAttenuatorInStep(int setting, const char* what) {
    int reply = 0;
    // Command 1 stores the setting and command 2 asks for it. A leftover reply in the pipe would
    // answer the first command and push every later answer back by one.
    ASSERT_EQ(jUSB_Cmd(33, 1, 1, setting, &reply), 0) << what;
    ASSERT_EQ(jUSB_Cmd(33, 1, 2, 0, &reply), 0) << what;
    auto* b = reinterpret_cast<std::uint8_t*>(&reply);
    EXPECT_EQ(b[1], 0x84) << what;
    EXPECT_EQ(b[2] << 8 | b[3], setting) << what;
}

// Without a flush, the next transfer after a broken one gets its own answer.
TEST_F(JusbTest, ATransferThatBreaksOffLeavesNothingForTheNext) {
    for (const BlockFailure& c : kBlockFailures) {
        ASSERT_EQ(startTwoRacks(), 2);
        EXPECT_EQ(FailBlock(c), c.expected) << c.what;
        int reply = 0;
        // No flush comes in between: the mark left by the failed block makes this command empty
        // the device's pipes before it sends.
        EXPECT_EQ(jUSB_Cmd(36, 1, 131, 0, &reply), 0) << c.what;
        EXPECT_EQ(reply, 0x000184C3) << c.what << ": the version, not what the block left";
        // The attenuator sits in the other rack, so this shows that neither the failure nor the
        // emptying of pipes disturbed it.
        ExpectAttenuatorInStep(77, c.what);
    }
}

// Values that would be other packets or other control bytes: nothing goes out, and the device
// answers the next command as its own.
TEST_F(JusbTest, ArgumentsOutsideTheirRangeAreRefusedAndNothingIsSent) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why the words
        // below are static.
        int (*call)();
        int expected;
    };
    static int words[4] = {1, 2, 3, 4};
    // Cut to one byte, several of these would become valid: 0x101 is command 1, which would change
    // the attenuator's setting, 0x12F is 0x2F, and -214 is 0x2A. Trigger line -1 in mode 0 gives
    // 0x10 - 16 + 2 = 2, the flush byte. Position 2 of rack 1 has the address of rack 2, position
    // 0, and rack 0x40000001 doubled does not fit an int.
    const Case cases[] = {
        {"block read as a command", [] { return jUSB_Cmd(33, 1, 0x2A, 5, nullptr); }, 0x40001002},
        {"block write as a command", [] { return jUSB_Cmd(33, 1, 0x2F, 5, nullptr); }, 0x40001002},
        {"block read as an extended command", [] { int w = 0; return jUSB_CmdEx(33, 1, 0x2A, 5, nullptr, nullptr, &w); }, 0x40001002},
        {"command past a byte", [] { return jUSB_Cmd(33, 1, 0x100 + 1, 5, nullptr); }, 0x40001002},
        {"negative command", [] { return jUSB_Cmd(33, 1, -1, 5, nullptr); }, 0x40001002},
        {"block write code past a byte", [] { return jUSB_SeqSend(33, 1, 0x12F, 4, words); }, 0x40001002},
        {"block read code negative", [] { return jUSB_SeqRec(33, 1, -214, 4, words); }, 0x40001002},
        {"trigger line 2", [] { return jUSB_Trig(1, 2, 0, 0); }, 0x40001002},
        {"trigger line -1 (a flush byte)", [] { return jUSB_Trig(1, -1, 0, 0); }, 0x40001002},
        {"position 2 is the next rack's", [] { int i = 0; return jUSB_GetDeviceAt(1, 2, nullptr, &i); }, 0},
        {"rack past the last", [] { int i = 0; return jUSB_GetDeviceAt(0x40000001, 0, nullptr, &i); }, 0},
    };
    ASSERT_EQ(startTwoRacks(), 2);
    // Raised before each use, so no two checks expect the same value and a late answer from an
    // earlier one cannot pass for the right one.
    int setting = 10;
    for (const Case& c : cases) {
        // The attenuator checks of the previous case have filled both records, so they are emptied
        // before the call under test.
        wire.log.clear();
        sim().clearTranscript();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_TRUE(wire.log.empty()) << c.what;
        EXPECT_TRUE(sim().transcript().empty()) << c.what;
        for (int i = 0; i < 3; ++i)
            ExpectAttenuatorInStep(++setting, c.what);
    }
}

// Bytes an earlier run left in a device's pipe do not answer the probes of a new start.
TEST_F(JusbTest, AStartFindsTheDevicesWhateverThePipesHeld) {
    ASSERT_EQ(startTwoRacks(), 2);
    // A block read of five words that nobody took: rack 2, position 1 (write pipe 3).
    const std::uint8_t header[4] = {0x7E, 0x2A, 0, 5};
    int pipe = 3;
    std::uint32_t moved = 0;
    // Goes straight to the simulated driver with rack 2's handle, so the library does not know
    // that this device now has five words waiting in its read pipe.
    ASSERT_TRUE(vld::usb::simulatedDriver().control(2, vld::usb::kBulkWrite, &pipe, 4,
                                                    const_cast<std::uint8_t*>(header), 4, &moved));
    // Started without flags, so neither a reset nor a flush is asked for. The start empties the
    // pipes of each rack it opens in any case, or the waiting words would be taken for the answer
    // to the probe.
    ASSERT_EQ(jUSB_Start(0), 2);
    EXPECT_EQ(jUSB_GetDeviceAddress(33, 1), 5);
    ExpectAttenuatorInStep(120, "after the start");
}

// Compares the whole set of names exported by the built library, so it fails for a function that
// is no longer exported as well as for a helper that has become visible.
TEST(JusbExports, ExactlyTheFourteenFunctions) {
    const auto names = vld::bus::testing::exportedFunctions(vld::testing::treePath("JUSBFLAT_FILE").c_str());
    EXPECT_EQ(names, (std::set<std::string>{"jUSB_Start", "jUSB_Stop", "jUSB_Cmd", "jUSB_CmdEx", "jUSB_SeqSend",
                                            "jUSB_SeqRec", "jUSB_ExDevice", "jUSB_GetDeviceAddress",
                                            "jUSB_GetDeviceAt", "jUSB_GetRackVersion", "jUSB_HardwareReset",
                                            "jUSB_Flush", "jUSB_Trig", "jUSB_Sync"}));
}

}  // namespace

namespace {

// The bus monitor's transfer test as the bus device client puts it on the wire: seven components
// numbered 1 to 7, 50,000 words through the external memory of component 2, 100 words through
// the data and program memories of component 1.
class UsbTransferScenario : public JusbTest {
protected:
    // Sends one command and returns the 16-bit value in bytes 2 and 3 of the reply, high byte
    // first. An error reply fails the test here, since jUSB_Cmd itself returns 0 for it.
    int cmd(int c, int a) {
        int reply = 0;
        EXPECT_EQ(jUSB_Cmd(36, 1, c, a, &reply), 0) << "command " << c;
        auto* b = reinterpret_cast<std::uint8_t*>(&reply);
        EXPECT_NE(b[1], 0x82) << "command " << c << " refused";
        return b[2] << 8 | b[3];
    }
    // A command carries 16 bits, so a 32-bit value goes out in two: 1000000 is 0x000F4240, sent as
    // 0x4240 with command 10 and 0x000F with command 11.
    void value(std::uint32_t v) {
        cmd(10, static_cast<int>(v & 0xFFFF));
        cmd(11, static_cast<int>(v >> 16));
    }
    std::uint32_t readValue() {
        std::uint32_t lo = static_cast<std::uint32_t>(cmd(8, 0));
        return static_cast<std::uint32_t>(cmd(9, 0)) << 16 | lo;
    }
    // The value has to be loaded first, because command 4 names only the slot that takes it.
    void slot(int n, std::uint32_t v) {
        value(v);
        cmd(4, n);
    }
    // Adds one component and returns its number. The order matters: command 2 opens it, prepare
    // does what has to come before the parameters, these fill the slots from 8 upwards, and
    // command 3 closes it with the type.
    int add(int type, std::vector<std::uint32_t> params, const std::function<void()>& prepare) {
        cmd(2, 0);
        prepare();
        for (std::size_t i = 0; i < params.size(); ++i)
            slot(static_cast<int>(i) + 8, params[i]);
        return cmd(3, type);
    }
    // Reads one 32-bit parameter of a component through the extended command. Component 2 with
    // parameter 5, for example, is asked for as 0x0205.
    std::uint32_t descriptor(int index, int parameter) {
        int word = 0, reply = 0;
        EXPECT_EQ(jUSB_CmdEx(36, 1, 45, index << 8 | parameter, &reply, nullptr, &word), 0);
        return static_cast<std::uint32_t>(word);
    }
};

TEST_F(UsbTransferScenario, ChainOfSevenAndBlocksThroughItsMemories) {
    Config c;
    c.racks = {rack(1, {{0, 36}})};
    sim().configure(c);
    ASSERT_EQ(jUSB_Start(0), 1);
    if (cmd(22, 0) != 2)
        cmd(21, 2);
    cmd(1, 10);
    EXPECT_EQ(add(0x33, {128, 0}, [&] {
        EXPECT_NE(cmd(25, 129), 0);
        EXPECT_NE(cmd(24, 129), 0);
    }), 1);
    EXPECT_EQ(add(0x50, {1000000, 0, 0}, [&] {
        value(1000000);
        EXPECT_NE(cmd(26, 0), 0);
    }), 2);
    // Components are numbered in the order they are added, so these five have to come back as 3 to
    // 7. The first parameter, 0x3F800000, is 1.0 as an IEEE single.
    for (int i = 3; i <= 7; ++i)
        EXPECT_EQ(add(0x63, {0x3F800000, 0, 0, 0}, [&] { slot(2, 0x12345678); }), i);

    std::vector<int> words(50000);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int>(std::rand()) << 16 | std::rand();
    // External memory of component 2: pointer to its descriptor, then blocks.
    const std::uint32_t xm = descriptor(2, 5);
    EXPECT_NE(xm >> 24, 0u);
    // The pointer is taken from what the descriptor request left behind, without sending xm.
    // Further down the words are read back from xm itself, which shows that both are the same
    // place.
    cmd(38, 0);
    // 50000 = 6 * 8192 + 848, so this block goes out in seven pieces.
    ASSERT_EQ(jUSB_SeqSend(36, 1, 47, 50000, words.data()), 0);
    // Data and program memory of component 1 (program memory through bit 31).
    const std::uint32_t dm = descriptor(1, 5), pm = descriptor(1, 6);
    ASSERT_NE(dm, 0u);
    ASSERT_NE(pm, 0u);
    value(dm);
    cmd(38, 0);
    ASSERT_EQ(jUSB_SeqSend(36, 1, 47, 100, words.data()), 0);
    value(pm | 0x80000000u);
    cmd(38, 0);
    ASSERT_EQ(jUSB_SeqSend(36, 1, 47, 100, words.data()), 0);

    // Nothing is read back until all three blocks are written, so a write that landed in another
    // block's memory would show in the comparisons.
    std::vector<int> back(50000, 0);
    value(xm);
    cmd(38, 0);
    ASSERT_EQ(jUSB_SeqRec(36, 1, 42, 50000, back.data()), 0);
    EXPECT_EQ(back, words);
    for (std::uint32_t d : {dm, pm | 0x80000000u}) {
        std::vector<int> small(100, 0);
        value(d);
        cmd(38, 0);
        ASSERT_EQ(jUSB_SeqRec(36, 1, 42, 100, small.data()), 0);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), words.begin())) << std::hex << d;
    }
}

}  // namespace

namespace {

// A rack whose question for occupied positions fails stays open and is counted, but none of its
// devices is probed. Both ways to fail are tried, each with its own message on stderr.
TEST_F(JusbTest, FailedSlotMaskLeavesTheRackWithoutDevices) {
    struct Case {
        int code;   // 0: the control write fails; 1: the read of the answer fails
        const char* message;
    };
    for (Case c : {Case{0, "shortwrite\n"}, Case{1, "shortread\n"}}) {
        Config cfg;
        cfg.racks = {rack(1, {{0, 36}}), rack(2, {{0, 36}})};
        sim().configure(cfg);
        sim().addFault({FaultKind::ControlFail, 7, 1, 1, 1, static_cast<std::uint16_t>(c.code)});
        testing::internal::CaptureStderr();
        EXPECT_EQ(jUSB_Start(0), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Since rack 1 contributes nothing, the device in rack 2 becomes the first of its kind and
        // takes index 1.
        EXPECT_EQ(jUSB_GetDeviceAddress(36, 1), 4);   // only rack 2's device
        EXPECT_EQ(jUSB_GetDeviceAddress(36, 2), 0);
    }
    // A failing control call on a rack action.
    sim().addFault({FaultKind::ControlFail, 6, 2, 1, 1, 0});
    // The failed request gives the bare failure bit without an error code. The fault strikes once,
    // so asking again returns the version.
    EXPECT_EQ(jUSB_GetRackVersion(2), 0x40000000);
    EXPECT_EQ(jUSB_GetRackVersion(2), 0x42);
}

}  // namespace

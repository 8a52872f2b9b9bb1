// A rack's USB interface as the driver sees it: pipes, packets, blocks and control bytes.
#include <gtest/gtest.h>

#include "vld/sim/simulator.h"

namespace vld::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Drives a simulated rack's USB port with raw bytes and checks what comes back and what the
// simulator records. A packet is 0x7E, a command byte and a 16-bit value, high byte first; it goes
// to a position's write pipe and its answer is fetched from that position's read pipe. Control
// bytes use pipes 0 and 1 of the newer interface. Answers wait until read, so the tests take each
// one before they rely on the next.
class UsbPortTest : public ::testing::Test {
protected:
    Simulator sim{defaultConfig()};
    // Looked up anew on each call, so a test may reconfigure the simulator between uses. The rack
    // must exist and have a USB port.
    UsbPort& port(int rack = 1) { return *sim.usbPort(rack); }
    int write(int pipe, Bytes b, int rack = 1) { return port(rack).bulkWrite(pipe, b); }
    Bytes read(int pipe, std::size_t n = 64, int rack = 1) {
        Bytes b(n);
        int got = port(rack).bulkRead(pipe, b);
        // A failed read (negative count) comes out as an empty vector, the same as a read of no
        // bytes.
        b.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return b;
    }
};

TEST_F(UsbPortTest, DescriptorNamesTheInterfaceGeneration) {
    EXPECT_EQ(port().descriptor().at(12), 0x20);
    Config c = defaultConfig();
    c.racks[0].usbNewer = false;
    sim.configure(c);
    EXPECT_EQ(port().descriptor().at(12), 0x10);
}

TEST_F(UsbPortTest, PacketsAnswerOnTheirPipes) {
    struct Case {
        bool newer;
        int position;
        Bytes packet;
        Bytes answer;
    };
    const Case cases[] = {
        {true, 0, {0x7E, 0x81, 0, 0}, {36, 0x84, 0, 36}},
        {true, 1, {0x7E, 0x81, 0, 0}, {33, 0x84, 0, 33}},
        {true, 0, {0x7E, 0x88, 0, 0}, {0xC3, 0x80, 0x00, 0x02}},
        {true, 1, {0x7E, 0x88, 0, 0}, {0xC3, 0x82, 0x10, 0x01}},   // not extended
        {false, 0, {0x7E, 0x88, 0, 0}, {0xC3, 0x82, 0x10, 0x01}},  // older interface: never
        {true, 0, {0x7E, 131, 0, 0}, {0xC3, 0x84, 0x01, 0x05}},
        {false, 0, {0x7E, 131, 0, 0}, {0xC3, 0x84, 0x01, 0x05}},
        {true, 0, {0x7E, 99, 0, 0}, {0xC3, 0x82, 0x10, 0x01}},
        {true, 0, {0x7E, 10, 0x12, 0x34}, {0xC3, 0x84, 0, 0}},
    };
    for (const Case& c : cases) {
        Config cfg = defaultConfig();
        cfg.racks[0].usbNewer = c.newer;
        sim.configure(cfg);
        // Newer: position 1 writes to pipe 3 and reads from 5. Older: position 0 uses 1 and 0,
        // position 1 uses 3 and 2.
        int wpipe = c.newer ? 2 + c.position : (c.position ? 3 : 1);
        int rpipe = c.newer ? 4 + c.position : 2 * c.position;
        EXPECT_EQ(write(wpipe, c.packet), static_cast<int>(c.packet.size()));
        // The cast makes the command print as a number; a uint8_t would print as a character.
        EXPECT_EQ(read(rpipe), c.answer) << "command " << int(c.packet[1]) << " newer " << c.newer;
        EXPECT_EQ(read(rpipe), Bytes{0});       // then idle: one zero byte
    }
}

TEST_F(UsbPortTest, ExtendedPacketAnswersTheParameterWord) {
    // Build component 1 with parameter 8 = 0x3E800000 through plain packets.
    for (Bytes p : {Bytes{0x7E, 1, 0, 0}, Bytes{0x7E, 2, 0, 0}, Bytes{0x7E, 10, 0x00, 0x00},
                    Bytes{0x7E, 11, 0x3E, 0x80}, Bytes{0x7E, 4, 0, 8}, Bytes{0x7E, 3, 0, 5}}) {
        write(2, p);
        read(4);
    }
    // Eight bytes make an extended packet: the usual four, then a data word. 0x0108 picks
    // component 1, parameter 8, and the answer is the bare word without the 0xC3 header.
    write(2, {0x7E, 45, 0x01, 0x08, 0, 0, 0, 0});
    EXPECT_EQ(read(4), (Bytes{0x3E, 0x80, 0x00, 0x00}));
    // An extended packet carrying a word: the word is taken as the value register.
    write(2, {0x7E, 46, 0x00, 0x10, 0, 0, 0, 0});
    EXPECT_EQ(read(4), (Bytes{0xC3, 0x84, 0, 0}));
    auto t = sim.transcript();
    EXPECT_EQ(t.back().kind, EventKind::Extended);
    EXPECT_EQ(t.back().wordsOut, std::vector<std::uint32_t>{0});
}

TEST_F(UsbPortTest, BlockWriteAcknowledgesThenTakesBigEndianData) {
    write(2, {0x7E, 10, 0x01, 0x00});                  // V := 0x100 (first DM word)
    read(4);
    write(2, {0x7E, 38, 0, 0});
    read(4);
    // Command 47 announces two words, so the next eight bytes on this pipe are data, not packets.
    // The acknowledgement comes before any of them.
    EXPECT_EQ(write(2, {0x7E, 0x2F, 0x00, 0x02}), 4);
    EXPECT_EQ(read(4), (Bytes{0xC3, 0x84, 0, 0}));
    // The data may come in pieces.
    EXPECT_EQ(write(2, {0x11, 0x22, 0x33}), 3);
    // The pieces need not end on word boundaries: 0x44 completes the first word, 0x11223344.
    EXPECT_EQ(write(2, {0x44, 0xAA, 0xBB, 0xCC, 0xDD}), 5);
    // Sent again so that the block read starts at the first word written.
    write(2, {0x7E, 38, 0, 0});
    read(4);
    write(2, {0x7E, 0x2A, 0x00, 0x02});
    EXPECT_EQ(read(4, 5), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAA}));   // several reads
    EXPECT_EQ(read(4), (Bytes{0xBB, 0xCC, 0xDD}));
    auto t = sim.transcript();
    auto it = std::find_if(t.begin(), t.end(), [](const Event& e) { return e.kind == EventKind::BlockWrite; });
    ASSERT_NE(it, t.end());
    EXPECT_EQ(it->wordsOut, (std::vector<std::uint32_t>{0x11223344, 0xAABBCCDD}));
}

TEST_F(UsbPortTest, ControlBytesOnTheControlPipes) {
    EXPECT_EQ(write(0, {7}), 1);
    EXPECT_EQ(read(1), Bytes{0x03});                   // slot mask: both positions
    EXPECT_EQ(write(0, {6}), 1);
    EXPECT_EQ(read(1), Bytes{3});                      // version
    EXPECT_EQ(read(1), Bytes{});                       // nothing more
    write(0, {1});
    write(0, {0x10, 0x00});                            // line A high
    write(0, {4});
    Rack& r = *sim.rack(1);
    EXPECT_EQ(r.resets, 1);
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.cfg.trigger & 1, 1);
    // The log keeps every control byte in order, queries and both bytes of the line command
    // included.
    EXPECT_EQ(r.controlLog, (Bytes{7, 6, 1, 0x10, 0x00, 4}));
    // Flush drops pending answers.
    write(2, {0x7E, 131, 0, 0});
    write(0, {2});
    EXPECT_EQ(read(4), Bytes{0});
    const std::uint32_t frame = port().frameNumber();
    // The number advances by one per call, not with time.
    EXPECT_EQ(port().frameNumber(), frame + 1);
}

TEST_F(UsbPortTest, TransportFaults) {
    struct Case {
        FaultKind kind;
        int written;
        Bytes answer;
    };
    const Case cases[] = {
        {FaultKind::NoReply, 4, {0}},
        {FaultKind::ShortReply, 4, {0xC3, 0x84}},
        {FaultKind::ShortWrite, 2, {0}},
        {FaultKind::TransferFail, -1, {0}},
        {FaultKind::ErrorReply, 4, {0xC3, 0x82, 0x10, 0x02}},
    };
    for (const Case& c : cases) {
        sim.configure(defaultConfig());
        // The fault hits command 23 once. Its last value, 0x1002, shows only in the ErrorReply
        // case, as the answer's final two bytes.
        sim.addFault({c.kind, 23, -1, 1, 1, 0x1002});
        EXPECT_EQ(write(2, {0x7E, 23, 0, 0}), c.written);
        EXPECT_EQ(read(4), c.answer);
        write(2, {0x7E, 23, 0, 0});                     // the next one is sound
        // A full answer here also shows that nothing of a cut-off packet or reply is left over.
        EXPECT_EQ(read(4), (Bytes{0xC3, 0x84, 0, 0}));
    }
}

}  // namespace
}  // namespace vld::sim

// The device model: what single- and multi-processor devices, the attenuator and the programmer
// answer, the rack file and fault injection.
#include <algorithm>
#include <bit>
#include <thread>

#include <gtest/gtest.h>

#include "BootEraseGuard.h"
#include "vld/sim/simulator.h"

namespace vld::sim {
namespace {

// One row of a scripted exchange: the command and argument to send, then the answer kind and value
// to expect. The simulator keeps state between commands, so a row's expected value can depend on
// the rows before it.
struct Step {
    int cmd;
    std::uint16_t arg;
    Answer::Kind kind;
    std::uint16_t value;
};

class ModelTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so chains, faults and transcript
    // entries left by one test don't reach the next.
    Simulator sim{defaultConfig()};

    // The defaults address rack 1, position 0 over USB. Processor -1 names no particular
    // processor, which is how the tests talk to a device as a whole.
    Answer cmd(int c, std::uint16_t a, int proc = -1, std::span<const std::uint32_t> out = {},
               std::vector<std::uint32_t>* in = nullptr, int rack = 1, int pos = 0) {
        return sim.command(Interface::Usb, rack, pos, proc, c, a, out, in);
    }
    // A command argument holds 16 bits, so V is loaded in two halves: 0x3E800000 goes out as
    // 0x0000 with command 10, then 0x3E80 with command 11. The answers are dropped, so a failed
    // load shows only in a later check.
    void setV(std::uint32_t v, int proc = -1, int rack = 1) {
        cmd(10, static_cast<std::uint16_t>(v), proc, {}, nullptr, rack);
        cmd(11, static_cast<std::uint16_t>(v >> 16), proc, {}, nullptr, rack);
    }
    // Reads the halves back through commands 8 (low) and 9 (high). Both are widened to 32 bits
    // first, so the shift by 16 keeps the high half intact.
    std::uint32_t getV(int proc = -1, int rack = 1) {
        std::uint32_t lo = cmd(8, 0, proc, {}, nullptr, rack).value;
        std::uint32_t hi = cmd(9, 0, proc, {}, nullptr, rack).value;
        return hi << 16 | lo;
    }
    // Uses EXPECT, so a mismatch doesn't stop the remaining rows. The step number is printed
    // because the rows share the same source line in a failure report.
    void run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Answer a = cmd(steps[i].cmd, steps[i].arg);
            EXPECT_EQ(a.kind, steps[i].kind) << "step " << i << " command " << steps[i].cmd;
            EXPECT_EQ(a.value, steps[i].value) << "step " << i << " command " << steps[i].cmd;
        }
    }
};

constexpr auto OK = Answer::Kind::Ok;
constexpr auto ERR = Answer::Kind::Error;

// Command 2 opens a component and command 3 closes it, answering its index. Three pairs give 1, 2,
// 3; after command 1 clears the chain, the next pair gives 1 again.
TEST_F(ModelTest, ChainIndicesCountFromOneAfterEveryClear) {
    run({{1, 0, OK, 0},
         {2, 0, OK, 0}, {3, 5, OK, 1},
         {2, 0, OK, 0}, {3, 5, OK, 2},
         {2, 0, OK, 0}, {3, 7, OK, 3},
         {1, 2, OK, 0},
         {2, 0, OK, 0}, {3, 5, OK, 1},
         {3, 5, ERR, 0x1002},     // nothing open
         {2, 9, ERR, 0x1002},     // no processor 9
         {4, 8, ERR, 0x1002}});   // a slot with nothing open
}

// A host polling for days must not fill memory: the transcript stops growing at its limit and
// keeps the newest events, the last one among them.
TEST_F(ModelTest, TheTranscriptLevelsOffAndKeepsTheNewest) {
    // Three times the limit makes sure that old events have to be dropped during the run.
    const std::size_t rounds = 3 * Simulator::kTranscriptLimit;
    std::size_t most = 0;
    for (std::size_t i = 0; i < rounds; ++i) {
        cmd(10, static_cast<std::uint16_t>(i));
        // Sampling during the run catches a transcript that outgrows its limit and is trimmed
        // later, which the final size alone would not show.
        if (i % 8192 == 0) most = std::max(most, sim.transcript().size());
    }
    const std::vector<Event> kept = sim.transcript();
    EXPECT_LE(kept.size(), Simulator::kTranscriptLimit);
    EXPECT_LE(most, Simulator::kTranscriptLimit);
    // Old events may be dropped in bulk, but at least half the limit must remain.
    EXPECT_GE(kept.size(), Simulator::kTranscriptLimit / 2);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().command, 10);
    // The cast wraps modulo 65536 exactly as in the loop, so the comparison holds even when the
    // round count no longer fits in an argument.
    EXPECT_EQ(kept.back().argument, static_cast<std::uint16_t>(rounds - 1));
}

// Block reads keep their words: the transcript is bounded in bytes too, so a host reading a
// large plot at its top rate holds a few megabytes, never hundreds, and the newest read is kept.
TEST_F(ModelTest, TheTranscriptIsBoundedInBytes) {
    constexpr std::uint32_t kWords = 10000;
    // One read carries 10000 * 4 = 40000 bytes, so this many rounds moves about three times the
    // byte limit.
    const std::size_t rounds = 3 * Simulator::kTranscriptBytes / (kWords * sizeof(std::uint32_t));
    // Counts the variable-length contents of the events: words in both directions and control
    // bytes. The fixed size of an Event is not included.
    const auto payload = [](const std::vector<Event>& events) {
        std::size_t bytes = 0;
        for (const Event& e : events)
            bytes += (e.wordsIn.size() + e.wordsOut.size()) * sizeof(std::uint32_t) + e.control.size();
        return bytes;
    };
    std::size_t most = 0;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < rounds; ++i) {
        // Command 38 takes the pointer from V, so setting both in each round makes the reads start
        // at the same address.
        setV(0x01000000u);  // external memory, from its start
        cmd(38, 0);
        ASSERT_EQ(sim.blockRead(Interface::Usb, 1, 0, -1, 0, kWords, words).kind, Answer::Kind::Ok);
        if (i % 32 == 31) most = std::max(most, payload(sim.transcript()));
    }
    EXPECT_LE(most, Simulator::kTranscriptBytes);
    const std::vector<Event> kept = sim.transcript();
    EXPECT_LE(payload(kept), Simulator::kTranscriptBytes);
    EXPECT_GE(payload(kept), Simulator::kTranscriptBytes / 4) << "the newest half stays";
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept.back().kind, EventKind::BlockRead);
    EXPECT_EQ(kept.back().wordsIn.size(), kWords);
    // A round ends with command 38 and then the block read, so these must be the last two events.
    // It shows that small commands survive beside large reads, in order.
    EXPECT_EQ(kept[kept.size() - 2].command, 38);
}

TEST_F(ModelTest, ValueRegisterParametersAndLinks) {
    cmd(1, 0);
    cmd(2, 0);
    setV(0x3E800000);
    // Command 4 stores V in a slot of the open component, here slot 8. The link word built next
    // goes into slot 9 the same way.
    cmd(4, 8);
    cmd(5, 0x0302);                       // link component 3, input 2
    // The link word is the argument with bit 20 set: 0x0302 becomes 0x00100302.
    EXPECT_EQ(getV(), 0x00100302u);
    cmd(4, 9);
    ASSERT_EQ(cmd(3, 5).value, 1);
    // Get / set through the (index << 8 | processor << 5 | parameter) form.
    cmd(33, 1 << 8 | 8);
    EXPECT_EQ(getV(), 0x3E800000u);
    cmd(33, 1 << 8 | 9);
    EXPECT_EQ(getV(), 0x00100302u);
    setV(0x12345678);
    cmd(32, 1 << 8 | 2);
    cmd(33, 1 << 8 | 2);
    EXPECT_EQ(getV(), 0x12345678u);
    EXPECT_EQ(cmd(33, 7 << 8 | 2).kind, ERR);   // no component 7
    // The extended read answers the word and leaves it in V.
    std::vector<std::uint32_t> in;
    // V still holds 0x12345678 from parameter 2, so receiving 0x3E800000 shows that the word was
    // really fetched from parameter 8.
    EXPECT_EQ(cmd(45, 1 << 8 | 8, -1, {}, &in).kind, OK);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], 0x3E800000u);
}

TEST_F(ModelTest, MemoriesAllocatePointAndMove) {
    cmd(1, 0);
    cmd(2, 0);
    // Commands 24, 25 and 26 allocate data, program and external memory. Each answers 1 when
    // granted and leaves the address in V, which must be saved before the next command overwrites
    // it.
    EXPECT_EQ(cmd(24, 100).value, 1);             // non-zero: granted
    std::uint32_t dm = getV();
    EXPECT_NE(dm, 0u);
    EXPECT_EQ(dm >> 24, 0u);
    EXPECT_EQ(cmd(25, 50).value, 1);
    std::uint32_t pm = getV();
    // A size of 1000000 doesn't fit in a 16-bit argument, so the external allocation takes it from
    // V.
    setV(1000000);
    EXPECT_EQ(cmd(26, 0).value, 1);
    std::uint32_t xm = getV();
    EXPECT_NE(xm >> 24, 0u);                      // external: bits 24-31 set
    ASSERT_EQ(cmd(3, 5).value, 1);
    cmd(33, 1 << 8 | 5);
    EXPECT_EQ(getV(), xm);                        // the last data memory is the descriptor of 5
    cmd(33, 1 << 8 | 6);
    EXPECT_EQ(getV(), pm);
    // Puts the size of component 1's program memory in V: the 50 words requested through command
    // 25.
    cmd(28, 0 << 8 | 1);
    EXPECT_EQ(getV(), 50u);

    // Pointer, offset, word writes and reads.
    setV(xm);
    // Command 38 points at the start of the block and command 39 moves the pointer by V. The three
    // writes then land at offsets 999990 to 999992, inside the 1000000 words, as command 41
    // advances the pointer after each word.
    cmd(38, 0);
    setV(999990);
    cmd(39, 0);
    for (std::uint32_t w : {11u, 22u, 33u}) {
        setV(w);
        cmd(41, 0);
    }
    // The same place is reached by adding the offset to the address directly, so the read-back
    // also checks that command 39 added it correctly.
    setV(xm + 999990);
    cmd(38, 0);
    for (std::uint32_t w : {11u, 22u, 33u}) {
        cmd(40, 0);
        EXPECT_EQ(getV(), w);
    }
    // Blocks through the pointer; program memory through bit 31.
    std::vector<std::uint32_t> words = {1, 2, 3, 0xDEADBEEF};
    setV(pm | 0x80000000u);
    cmd(38, 0);
    EXPECT_EQ(sim.blockWrite(Interface::Usb, 1, 0, -1, 47, words).kind, OK);
    setV(pm | 0x80000000u);
    cmd(46, 0);                                   // P := V + offset
    std::vector<std::uint32_t> back;
    EXPECT_EQ(sim.blockRead(Interface::Usb, 1, 0, -1, 42, 4, back).kind, OK);
    EXPECT_EQ(back, words);
    cmd(30, 0 << 8 | 1);                          // clear PM of component 1
    // This reuses the program memory address left in V, so the check depends on neither the block
    // read nor command 30 changing V.
    cmd(38, 0);
    sim.blockRead(Interface::Usb, 1, 0, -1, 42, 4, back);
    EXPECT_EQ(back, std::vector<std::uint32_t>(4, 0));
    // Past the end of a memory: refused, nothing half written.
    setV(0x01000000u | 0x1FFFFE);
    cmd(38, 0);
    EXPECT_EQ(sim.blockWrite(Interface::Usb, 1, 0, -1, 47, words).kind, ERR);
}

// A block must fit in the pointer's memory as a whole: no offset may wrap past the top of it.
TEST_F(ModelTest, BlocksPastTheTopOfAMemoryAreRefusedWhole) {
    Config c = defaultConfig();
    ProcessorConfig& p = c.racks[0].devices[0].processors[0];
    // 0x1000000 words fill the whole 24-bit offset range, so an end computed in 24 bits would wrap
    // to a small number and pass a careless bounds check.
    p.xmWords = 0x1000000;
    p.dmWords = 0x2000;
    p.pmWords = 0x1000;
    sim.configure(c);
    struct Case {
        std::uint32_t pointer;
        std::uint32_t count;
        bool fits;
    };
    // A block fits when offset plus count is at most the memory size. 0xFFFFF0 + 0x20 = 0x1000010
    // is too far, while adding 0x10 gives exactly 0x1000000. Likewise 0x1FF0 + 0x11 = 0x2001
    // exceeds the 0x2000 data words, and 0xFFF + 2 = 0x1001 exceeds the 0x1000 program words.
    const Case cases[] = {
        {0x01FFFFF0u, 0x20, false},   // external memory: the 24-bit offset would wrap to 0
        {0x01FFFFF0u, 0x10, true},    // up to the last word
        {0x7FFFFFF8u, 0x10, false},   // another tag, the same memory
        {0x00001FF0u, 0x11, false},   // data memory
        {0x00001FF0u, 0x10, true},
        {0x80000FFFu, 2, false},      // program memory
        {0x80000FFFu, 1, true},
    };
    for (const Case& k : cases) {
        const std::vector<std::uint32_t> words(k.count, 0xA5A5A5A5u);
        setV(k.pointer);
        cmd(38, 0);
        EXPECT_EQ(sim.blockWrite(Interface::Usb, 1, 0, -1, 47, words).kind, k.fits ? OK : ERR) << std::hex << k.pointer;
        // The pointer is set again so that the read starts where the write was asked to start,
        // whether or not the write was accepted.
        setV(k.pointer);
        cmd(38, 0);
        std::vector<std::uint32_t> back;
        EXPECT_EQ(sim.blockRead(Interface::Usb, 1, 0, -1, 42, k.count, back).kind, k.fits ? OK : ERR)
            << std::hex << k.pointer;
        // The vector is new in each pass, so an empty one proves that a refused read delivered no
        // partial data.
        EXPECT_EQ(back, k.fits ? words : std::vector<std::uint32_t>{}) << std::hex << k.pointer;
    }
}

TEST_F(ModelTest, AllocationBeyondCapacityIsRefused) {
    Config c = defaultConfig();
    // Of 0x200 words, 0x100 are reserved, leaving 0x100. A request for 0x101 fails without using
    // anything up, 0x100 then takes the rest, and even one more word is refused.
    c.racks[0].devices[0].processors[0].dmWords = 0x200;
    sim.configure(c);
    cmd(1, 0);
    cmd(2, 0);
    EXPECT_EQ(cmd(24, 0x101).value, 0);           // words 0-0xFF are never handed out
    EXPECT_EQ(cmd(24, 0x100).value, 1);
    EXPECT_EQ(cmd(24, 1).value, 0);
}

TEST_F(ModelTest, RateRegistersEepromVersionAndUnknown) {
    Config c = defaultConfig();
    c.racks[0].devices[0].processors[0].status = 0x55;
    c.racks[0].devices[0].processors[0].cycleUsage = 42;
    sim.configure(c);
    run({{22, 0, OK, 3}, {20, 0, OK, 42}, {23, 0, OK, 0x55},
         {21, 0xFFFE, OK, 0}, {22, 0, OK, 0xFFFE},
         {131, 0, OK, 0x0105}, {99, 0, ERR, 0x1001}, {134, 7, OK, 0}});
    // Command 31 leaves the sample rate in V as the bits of a float, hence the bit_cast. Code 3
    // gives 48828.125, while code 256 gives 0.
    cmd(21, 3);
    cmd(31, 0);
    EXPECT_EQ(std::bit_cast<float>(getV()), 48828.125f);
    cmd(21, 256);
    cmd(31, 0);
    EXPECT_EQ(std::bit_cast<float>(getV()), 0.0f);
    // Command 36 takes a sample period from V rather than a rate. The reciprocal of a rounded
    // float is not exact, so the result is compared within 0.5.
    setV(std::bit_cast<std::uint32_t>(1.0f / 50000.0f));
    cmd(36, 0);
    cmd(31, 0);
    EXPECT_NEAR(std::bit_cast<float>(getV()), 50000.0f, 0.5f);
    setV(0xCAFE);
    cmd(34, 7);
    // V is cleared between the EEPROM write and read, so a read that did nothing could not pass on
    // the leftover 0xCAFE.
    setV(0);
    cmd(35, 7);
    EXPECT_EQ(getV(), 0xCAFEu);
    setV(0x3F800000);
    cmd(48, 12);
    cmd(49, 0);
    // The calibration value, the reload count and the argument of the earlier command 134 are
    // checked in the device model itself.
    const Processor& p = sim.device(1, 0)->dsps[0];
    EXPECT_EQ(p.cal.at(12), 0x3F800000u);
    EXPECT_EQ(p.calReloads, 1);
    EXPECT_EQ(sim.device(1, 0)->killCodes, std::vector<std::uint16_t>{7});
}

TEST_F(ModelTest, MultiProcessorDeviceKeepsOneChainPerProcessor) {
    auto dsp = [&](int proc, int c, std::uint16_t a, std::span<const std::uint32_t> out = {},
                   std::vector<std::uint32_t>* in = nullptr) {
        return sim.command(Interface::Optical, 2, 0, proc, c, a, out, in);
    };
    for (int p = 7; p >= 0; --p)
        EXPECT_EQ(dsp(p, 1, static_cast<std::uint16_t>(p << 12 | 4)).kind, OK);
    // Processor 2 closes three components before processor 5 begins. Processor 5 still counts 1,
    // 2, 3; a shared chain would have continued with 4.
    for (int p : {2, 5}) {
        for (int i = 1; i <= 3; ++i) {
            dsp(p, 2, 0);
            EXPECT_EQ(dsp(p, 3, 9).value, i) << "processor " << p;
        }
    }
    const std::uint32_t value = 0x40490FDB;
    // Commands 56 and 57 pack their argument as component << 4 | parameter, so component 3,
    // parameter 2 is 0x32. This differs from the shift by 8 used with commands 32 and 33.
    EXPECT_EQ(dsp(5, 56, 3 << 4 | 2, std::span(&value, 1)).kind, OK);
    std::vector<std::uint32_t> in;
    EXPECT_EQ(dsp(5, 57, 3 << 4 | 2, {}, &in).kind, OK);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], value);
    in.clear();
    dsp(2, 57, 3 << 4 | 2, {}, &in);
    EXPECT_EQ(in.at(0), 0u);                       // processor 2 kept its own
    EXPECT_EQ(dsp(5, 56, 4 << 4 | 2, std::span(&value, 1)).kind, ERR);  // no component 4
    EXPECT_EQ(dsp(8, 23, 0).kind, ERR);            // no processor 8
    // Per-processor 38 carries the offset as its word: P := V + word.
    dsp(5, 2, 0);
    // The size 100 goes into V and the allocation's own argument is 0, unlike the earlier tests
    // that pass the size as the argument.
    dsp(5, 10, 100);
    dsp(5, 11, 0);
    dsp(5, 24, 0);                                 // V := DM address
    dsp(5, 3, 1);
    dsp(5, 57, 4 << 4 | 5, {}, &in);               // V := descriptor
    const std::uint32_t offset = 10;
    // The pointer becomes the descriptor plus 10, so the three words occupy offsets 10 to 12 of
    // the 100. The second command 38 repeats this sum, which relies on the block write leaving V
    // alone.
    dsp(5, 38, 0, std::span(&offset, 1));
    std::vector<std::uint32_t> block = {7, 8, 9};
    EXPECT_EQ(sim.blockWrite(Interface::Optical, 2, 0, 5, 47, block).kind, OK);
    dsp(5, 38, 0, std::span(&offset, 1));
    std::vector<std::uint32_t> back;
    sim.blockRead(Interface::Optical, 2, 0, 5, 42, 3, back);
    EXPECT_EQ(back, block);
}

TEST_F(ModelTest, AttenuatorAndProgrammer) {
    Config c = defaultConfig();
    DeviceConfig prog;
    // Rack 3 has its only device at position 1, leaving position 0 empty for the indexOf check at
    // the end.
    prog.position = 1;
    prog.busId = 32;
    RackConfig r3;
    r3.number = 3;
    r3.devices = {prog};
    c.racks.push_back(r3);
    sim.configure(c);
    auto att = [&](int k, std::uint16_t a) { return sim.command(Interface::Usb, 1, 1, -1, k, a); };
    EXPECT_EQ(att(1, 123).kind, OK);
    EXPECT_EQ(att(2, 0).value, 123);
    // Commands 4 and 6 bracket the macro, and each command 5 between them appends one entry.
    att(4, 0);
    att(5, 11);
    att(5, 12);
    att(6, 0);
    // The high byte is the display column and the low byte the character, so the loop writes A, B
    // and C to columns 0 to 2.
    for (std::uint16_t i = 0; i < 3; ++i)
        att(7, static_cast<std::uint16_t>(i << 8 | ('A' + i)));
    EXPECT_EQ(att(33, 0x2C5A).kind, OK);
    EXPECT_EQ(att(17, 30).kind, OK);
    EXPECT_EQ(att(53, 1).kind, OK);
    EXPECT_EQ(att(64, 0).kind, OK);
    EXPECT_EQ(att(40, 0).kind, ERR);
    const Device& a = *sim.device(1, 1);
    EXPECT_EQ(a.macro, (std::vector<std::uint16_t>{11, 12}));
    EXPECT_EQ(a.display.substr(0, 3), "ABC");
    // Command 33 carries an address byte and a data byte: 0x2C5A stores 0x5A at 0x100 + 0x2C =
    // 0x12C.
    EXPECT_EQ(a.attEeprom.at(0x12C), 0x5A);

    auto pr = [&](int k, std::uint16_t v) { return sim.command(Interface::Usb, 3, 1, -1, k, v); };
    // Command 1 sets the write address and command 2 stores a word and advances it, so the second
    // word needs no address of its own.
    pr(1, 0x40);
    pr(2, 0xAAAA);
    pr(2, 0xBBBB);
    pr(3, 0);
    EXPECT_EQ(pr(9, 0).kind, ERR);
    const Device& p = *sim.device(3, 1);
    EXPECT_EQ(p.eeprom.at(0x40), 0xAAAA);
    EXPECT_EQ(p.eeprom.at(0x42), 0xBBBB);   // a word takes two bytes
    EXPECT_EQ(p.jumps, 1);
    // Devices are looked up by bus id and an ordinal counted from 1. Only one device has id 32, so
    // ordinal 2 finds nothing; indexOf gives that ordinal for a rack position, or 0 for an empty
    // one.
    EXPECT_EQ(sim.findDevice(32, 1), &p);
    EXPECT_EQ(sim.findDevice(32, 2), nullptr);
    EXPECT_EQ(sim.indexOf(3, 1), 1);
    EXPECT_EQ(sim.indexOf(3, 0), 0);
}

// The three ways into the boot state, and out of it after a complete image and a reset.
TEST(BootState, EnteredAndLeftPerKindOfDevice) {
    struct Case {
        const char* what;
        int busId;
        int rackId;                 // 15 or more: a multi-processor rack
        std::uint8_t mask;          // processors present
        int processors;
        bool byEraseGuard, byModeButton, byOptions;
        bool enters;
    };
    // The rows pair entry methods with devices that accept or ignore them: the mode button works
    // for id 46 but not 36, and the options only on the multi-processor rack. The last row is a
    // control showing that a reset alone changes nothing.
    const Case cases[] = {
        {"erase with the guard", 36, 12, 1, 1, true, false, false, true},
        {"mode button held at the reset", 46, 12, 1, 1, false, true, false, true},
        {"mode button of a processor device", 36, 12, 1, 1, false, true, false, false},
        {"prepared multi-processor rack", 51, 17, 0b10110101, 8, false, false, true, true},
        {"options on a single-processor rack", 36, 12, 1, 1, false, false, true, false},
        {"reset alone", 46, 12, 1, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config cfg;
        RackConfig r;
        r.number = 1;
        r.gbId = static_cast<std::uint8_t>(c.rackId);
        r.presenceMask = c.mask;
        DeviceConfig d;
        d.busId = c.busId;
        d.processors.resize(static_cast<std::size_t>(c.processors));
        r.devices = {d};
        cfg.racks = {r};
        Simulator sim(cfg);
        Device& dev = *sim.device(1, 0);
        Rack& rack = *sim.rack(1);
        if (c.byEraseGuard) {
            sim.command(Interface::Usb, 1, 0, -1, 134, 0x1234);
            EXPECT_EQ(dev.cfg.busId, c.busId) << "a wrong guard is ignored";
            sim.command(Interface::Usb, 1, 0, -1, 134, kBootEraseGuard);
        }
        // The button and the options are only conditions; the reset that follows reads them, so
        // they have to be set first.
        dev.modeButton = c.byModeButton;
        rack.cfg.options = c.byOptions ? 1 : 0;
        rack.reset();
        // A device in its boot state reports bus id 32, whatever it was before. The steps below
        // assume the expected state, so a mismatch ends the test.
        ASSERT_EQ(dev.cfg.busId, c.enters ? 32 : c.busId);
        if (!c.enters)
            continue;
        // Held through further resets it stays; released with no image it stays too.
        rack.reset();
        // With the button and options cleared, only the missing image can still hold the device in
        // its boot state.
        dev.modeButton = false;
        rack.cfg.options = 0;
        rack.reset();
        EXPECT_EQ(dev.cfg.busId, 32);
        // The image: to each present processor of a multi-processor device, else to the device.
        const bool multi = c.rackId >= 15;
        // Writes three words from address 0, which land at 0, 2 and 4. The first word decides
        // whether the image counts as complete: 0x1234 does, 0xFFFF does not. The casts give the
        // braced list a single element type, without which the loop would not compile.
        auto write = [&](int proc, std::uint16_t first) {
            sim.command(Interface::Optical, 1, 0, proc, 1, 0);
            for (std::uint16_t w : {first, std::uint16_t(0x0100), std::uint16_t(0x0100)})
                sim.command(Interface::Optical, 1, 0, proc, 2, w);
        };
        dev.versionAfterBoot = 0x0177;
        if (multi) {
            // The mask 0b10110101 marks processors 0, 2, 4, 5 and 7 as present. Leaving out 2
            // checks that one missing image is enough to block the exit.
            for (int p = 0; p < 8; ++p)
                if (c.mask & (1 << p) && p != 2)
                    write(p, 0x1234);
            rack.reset();
            EXPECT_EQ(dev.cfg.busId, 32) << "processor 2 has no image yet";
            write(2, 0x1234);
            // Address 4 holds the last word of an image, so it must exist once on present
            // processors and not at all on 1, 3 and 6.
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ(dev.dsps[static_cast<std::size_t>(p)].eeprom.count(4), (c.mask >> p) & 1u) << p;
            EXPECT_TRUE(dev.eeprom.empty());
        } else {
            write(-1, 0xFFFF);
            rack.reset();
            EXPECT_EQ(dev.cfg.busId, 32) << "an interrupted image keeps it in its boot state";
            write(-1, 0x1234);
            EXPECT_EQ(dev.eeprom.at(2), 0x0100);
        }
        rack.reset();
        EXPECT_EQ(dev.cfg.busId, c.busId);
        // Leaving the boot state restores the original bus id and also puts versionAfterBoot in
        // place as the reported version.
        EXPECT_EQ(dev.cfg.version, 0x0177);
    }
}

TEST_F(ModelTest, FaultsHitTheirOccurrences) {
    // The two numbers before the answer value are the first matching occurrence to hit and how
    // many to hit. Here 2 and 2 make the second and third command 23 fail.
    sim.addFault({FaultKind::ErrorReply, 23, -1, 2, 2, 0x1002});
    sim.addFault({FaultKind::NoReply, 131, -1, 1, 1, 0});
    std::vector<Answer::Kind> kinds;
    for (int i = 0; i < 5; ++i)
        kinds.push_back(cmd(23, 0).kind);
    EXPECT_EQ(kinds, (std::vector<Answer::Kind>{OK, ERR, ERR, OK, OK}));
    EXPECT_EQ(cmd(131, 0).kind, Answer::Kind::NoReply);
    EXPECT_EQ(cmd(131, 0).kind, OK);
    sim.clearFaults();
    // Command -1 matches whatever command arrives, and the device is given as rack << 1 |
    // position, so rack 1, position 1 is 3. The command sent to position 0 passes and doesn't use
    // up the single occurrence.
    sim.addFault({FaultKind::ErrorReply, -1, 1 << 1 | 1, 1, 1, 0x8282});   // only the attenuator
    EXPECT_EQ(cmd(23, 0).kind, OK);
    Answer a = cmd(2, 0, -1, {}, nullptr, 1, 1);
    EXPECT_EQ(a.kind, ERR);
    EXPECT_EQ(a.value, 0x8282);
}

TEST_F(ModelTest, StallHoldsTheCommandUntilReleased) {
    sim.addFault({FaultKind::Stall, 23, -1, 1, 1, 0});
    Answer a;
    // The stalled command blocks its caller, so it needs its own thread. Waiting for the stall
    // before releasing ensures there is something to release, and the join must come before
    // reading the answer.
    std::thread t([&] { a = cmd(23, 0); });
    sim.waitStalled();
    sim.release();
    t.join();
    EXPECT_EQ(a.kind, OK);
}

TEST_F(ModelTest, TranscriptRecordsCommandsWithWords) {
    sim.clearTranscript();
    const std::uint32_t w = 5;
    // Argument 0x12 means component 1, parameter 2. That component was not built, so the command
    // fails, yet it must still be recorded along with its word.
    sim.command(Interface::Optical, 2, 0, 3, 56, 0x12, std::span(&w, 1));
    cmd(23, 0);
    auto t = sim.transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].iface, Interface::Optical);
    EXPECT_EQ(t[0].processor, 3);
    EXPECT_EQ(t[0].command, 56);
    EXPECT_EQ(t[0].wordsOut, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(t[0].error);                       // no component 1 on processor 3
    // Rack 1, position 0 encodes as 1 << 1 | 0 = 2.
    EXPECT_EQ(t[1].address, 2);
    EXPECT_EQ(t[1].command, 23);
    sim.setRecording(false);
    cmd(23, 0);
    // Switching recording off stops new entries but keeps the two already there.
    EXPECT_EQ(sim.transcript().size(), 2u);
}

TEST_F(ModelTest, LegacyCommandsAnswerInTheUsbConvention) {
    // The prefilled bytes differ from the expected replies, so a reply left partly unwritten shows
    // up.
    std::uint8_t reply[4] = {0x82, 0x82, 0x82, 0x82};
    ASSERT_TRUE(sim.legacyCommand(36, 1, 131, 0, reply));
    // The second byte tells success (0x84) from error (0x82), and the value follows high byte
    // first: 0x01, 0x05 is version 0x0105.
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4), (std::vector<std::uint8_t>{0xC3, 0x84, 0x01, 0x05}));
    ASSERT_TRUE(sim.legacyCommand(36, 1, 77, 0, reply));
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4), (std::vector<std::uint8_t>{0xC3, 0x82, 0x10, 0x01}));
    EXPECT_FALSE(sim.legacyCommand(36, 2, 131, 0, reply));
}

// ---- The rack file

TEST(RackFile, ReadsRacksDevicesAndCard) {
    std::string error;
    // The version and the mask are hex strings, while other fields are plain numbers. Rate code
    // and status stand on the device, and the checks below look for them on its processor 0.
    auto c = parseConfig(R"({
      "card": {"dma": false, "version": 2},
      "racks": [
        {"number": 2, "usb": {"newer": false, "version": 5}, "gigabit": {"id": 4},
         "stats": [1, 2, 3], "sampleDivider": 512,
         "devices": [{"position": 1, "id": 37, "version": "0x0203", "rateCode": -1, "status": 9}]},
        {"number": 3, "gigabit": {"id": 16, "mask": "0x05"},
         "devices": [{"id": 51, "processors": 3, "xmWords": 1000000}]}
      ]})", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_FALSE(c->card.dma);
    EXPECT_EQ(c->card.version, 2);
    ASSERT_EQ(c->racks.size(), 2u);
    const RackConfig& r = c->racks[0];
    EXPECT_EQ(r.number, 2);
    EXPECT_FALSE(r.usbNewer);
    EXPECT_EQ(r.usbVersion, 5);
    EXPECT_EQ(r.stats[2], 3u);
    EXPECT_EQ(r.devices.at(0).version, 0x0203);
    EXPECT_EQ(r.devices.at(0).processors.at(0).rateCode, -1);
    EXPECT_EQ(r.devices.at(0).processors.at(0).status, 9);
    EXPECT_TRUE(c->racks[1].multiProcessor());
    EXPECT_EQ(c->racks[1].presenceMask, 5);
    // Mask 0x05 has two bits set, but the highest is bit 2, so three processor entries are needed
    // to cover indices 0 to 2. The device's xmWords must reach the last of them too.
    EXPECT_EQ(c->racks[1].devices.at(0).processors.size(), 3u);
    EXPECT_EQ(c->racks[1].devices.at(0).processors.at(2).xmWords, 1000000u);
}

TEST(RackFile, RefusesInconsistentFiles) {
    // Among the broken rules are rack numbers 0 and 64, duplicate racks or positions, nine
    // processors and a stats list with two entries instead of three. Some rows fail only as a
    // combination: rack 16 is refused together with gigabit id 15.
    const char* bad[] = {
        "not json",
        R"({"racks": [{"number": 0}]})",
        R"({"racks": [{"number": 64}]})",
        R"({"racks": [{"number": 1}, {"number": 1}]})",
        R"({"racks": [{"devices": [{"position": 2}]}]})",
        R"({"racks": [{"devices": [{"position": 0}, {"position": 0}]}]})",
        R"({"racks": [{"devices": [{"id": 63}]}]})",
        R"({"racks": [{"devices": [{"processors": 9}]}]})",
        R"({"racks": [{"number": 16, "gigabit": {"id": 15}}]})",
        R"({"racks": [{"gigabit": {"id": 15}, "devices": [{"position": 1, "id": 50}]}]})",
        R"({"racks": [{"stats": [1, 2]}]})",
        // Numbers beyond 64 bits, as fields and as counters.
        R"({"racks": [{"number": 1, "trigger": 5.55556e29}]})",
        R"({"racks": [{"number": -1e300}]})",
        R"({"racks": [{"stats": [1, 2, 1e20]}]})",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(parseConfig(text, &error)) << text;
        // Refusing is not enough: the caller must also get a message saying something went wrong.
        EXPECT_FALSE(error.empty()) << text;
    }
    EXPECT_FALSE(loadConfig("/nonexistent/racks.json"));
}

}  // namespace
}  // namespace vld::sim

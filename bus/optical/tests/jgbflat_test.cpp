// jGBflat start-up, command words, single commands, rack operations and raw calls.
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "ExportedFunctions.h"
#include "gb_fixture.h"
#include "vld/testing.h"

namespace gbtest {
namespace {

// Starts three racks with and without DMA and reads the delays back from the transcript. A rack
// gets one step for each rack after it, so a step of 23 gives 46, 23, 0 and a step of 18 gives 36,
// 18, 0. Rack 2 holds no device and still counts as a step.
TEST_F(GbTest, LoopDelaysFollowTheCardKind) {
    struct Case {
        bool dma;
        std::vector<std::uint32_t> delays;
    };
    for (const Case& c : {Case{true, {46, 23, 0}}, Case{false, {36, 18, 0}}}) {
        Config cfg;
        if (!c.dma) {
            // A card with neither bit keeps the mode it had: leave DMA mode through a faulted start.
            cfg.card.fault = true;
            sim().configure(cfg);
            ASSERT_EQ(jGB_Start(1), kErrCard);
            cfg.card.fault = false;
        }
        cfg.card.dma = c.dma;
        cfg.racks = {rack(1, 3, {{0, 36}}), rack(2, 3, {}), rack(3, 4, {{1, 33}})};
        sim().configure(cfg);
        // Drops what came before, so the search below sees the events of this start alone.
        sim().clearTranscript();
        ASSERT_EQ(jGB_Start(1), 2);
        auto t = sim().transcript();
        // Each loop-delay word follows a word-4 write of 0 and of its address byte.
        std::vector<std::uint32_t> delays;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Picks word-1 writes with bit 31 set and command byte 8. For rack 1 with delay 46 the
            // word is 0x8208002E, so the address byte expected just before it is 0x82.
            const Event& e = t[i];
            if (e.kind != EventKind::Register || e.command != 1 || !(e.value >> 31) || ((e.value >> 16) & 0xFF) != 8)
                continue;
            const int r = static_cast<int>((e.value >> 25) & 0x3F);
            // Guards the i - 2 below: the index is unsigned and would wrap round to a huge value.
            ASSERT_GE(i, 2u);
            EXPECT_EQ(t[i - 2].command, 4);
            EXPECT_EQ(t[i - 2].value, 0u);
            EXPECT_EQ(t[i - 1].value, e.value >> 24);
            // delays grows by one with each match, so this also demands that the racks come in the
            // order 1, 2, 3.
            EXPECT_EQ(r, static_cast<int>(delays.size()) + 1);
            delays.push_back(e.value & 0xFFFF);
        }
        EXPECT_EQ(delays, c.delays) << "dma " << c.dma;
        EXPECT_EQ(sim().card().loopDelays(), (std::map<int, std::uint16_t>{{1, c.delays[0]}, {2, c.delays[1]}, {3, 0}}));
        jGB_Stop();
    }
}

// Calls jGB_Start directly, since start() would clear the words checked here. Devices of one id
// are numbered in rack and position order, and the destination is rack * 2 + position: the second
// 36 sits in rack 2 at position 1, so its destination is 5.
TEST_F(GbTest, StartBuildsTheTableAndSendsExactWords) {
    Config c;
    c.racks = {rack(1, 3, {{0, 36}, {1, 33}}), rack(2, 4, {{1, 36}}), rack(3, 17, {{0, 50}}, 0x25)};
    sim().configure(c);
    sim().clearTranscript();
    ASSERT_EQ(jGB_Start(0), 4);
    struct Row {
        int id, index, destination;
    };
    // The last row asks for a third 36, which is not there, and expects destination 0.
    for (Row r : {Row{36, 1, 2}, Row{36, 2, 5}, Row{33, 1, 3}, Row{50, 1, 6}, Row{36, 3, 0}})
        EXPECT_EQ(jGB_GetDeviceAddress(r.id, r.index), r.destination) << r.id << "/" << r.index;
    auto words = writes(sim().transcript(), 1);
    auto has = [&](std::uint32_t w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    EXPECT_TRUE(has(0x05810000u));      // identify rack 2 position 1
    EXPECT_TRUE(has(0x05060001u));      // then alternate access on for the processor device
    EXPECT_FALSE(has(0x03060001u));     // not for the attenuator
    EXPECT_TRUE(has(rackWord(3, 68, 0)));
    EXPECT_FALSE(has(0x07810000u));     // a multi-processor rack has position 0 only
    EXPECT_FALSE(has(rackWord(0, 51, 63)));   // no loop discovery without flag bit 0
    // Position 0 gives the rack's presence mask, here the 0x25 set above; rack 1 has the fixture's
    // default of 1, and a rack that does not exist gives 0.
    EXPECT_EQ(jGB_GetDevInfo(3, 0), 0x25);
    EXPECT_EQ(jGB_GetDevInfo(3, 1), 0);
    EXPECT_EQ(jGB_GetDevInfo(1, 0), 1);
    EXPECT_EQ(jGB_GetDevInfo(4, 0), 0);
    struct At {
        int rack, pos, id, index;
        const char* name;
    };
    // The last row is an empty position: id 0, with the index at -1 and the name empty.
    for (At a : {At{2, 1, 36, 2, "KY2"}, At{1, 1, 33, 1, "VE5"}, At{3, 0, 50, 1, "KW2"}, At{2, 0, 0, -1, ""}}) {
        char name[10] = {};
        int index = -1;
        EXPECT_EQ(jGB_GetDeviceAt(a.rack, a.pos, name, &index), a.id);
        EXPECT_EQ(index, a.index);
        EXPECT_STREQ(name, a.name);
    }
}

// Changes one configuration step by step, from an absent card to a faulted one to a working card
// without racks, so each block depends on the one before it. An empty bus is not an error: the
// start returns 0 devices.
TEST_F(GbTest, StartFailures) {
    Config c = vld::sim::defaultConfig();
    c.card.present = false;
    sim().configure(c);
    EXPECT_EQ(jGB_Start(1), kErrCard);
    EXPECT_EQ(jGB_Cmd(36, 1, 131, 0, nullptr), kErrCard);
    c.card.present = true;
    c.card.fault = true;
    sim().configure(c);
    EXPECT_EQ(jGB_Start(1), kErrCard);   // the card stays open
    c.racks.clear();
    c.card.fault = false;
    sim().configure(c);
    EXPECT_EQ(jGB_Start(1), 0);          // no rack answers
    EXPECT_EQ(jGB_GetRackVersion(1), 0);
    // Filled with x so that the string comparison passes only if the call writes its own
    // terminator.
    std::string text(16, 'x');
    EXPECT_EQ(jGB_GetErrorString(text.data()), 1);
    EXPECT_STREQ(text.c_str(), "JGB8 Error");
    EXPECT_EQ(jGB_GetErrorString(nullptr), 0);
}

// Index 2 of id 36 is rack 1 position 1, destination 3, so command 77 (0x4D) goes out as
// 0x034D0000. jGB_Cmd returns 0 even when the device answers with an error; the caller has to look
// at the reply word, whose low half then holds the code, here 0x1001.
TEST_F(GbTest, CommandsAndReplyWords) {
    ASSERT_EQ(startMixed(), 4);
    int reply = 0;
    ASSERT_EQ(jGB_Cmd(36, 2, 131, 0, &reply), 0);
    EXPECT_EQ(reply, 0x00840100);
    ASSERT_EQ(jGB_Cmd(36, 2, 77, 0, &reply), 0);          // a device error reply is a transfer
    EXPECT_EQ(reply, 0x00821001);
    EXPECT_EQ(writes(sim().transcript(), 1).back(), 0x034D0000u);
    // A marker value: the two refused calls below must leave the caller's reply untouched.
    reply = 7;
    EXPECT_EQ(jGB_Cmd(36, 9, 131, 0, &reply), kErrIllegal);   // not in the table: fails
    EXPECT_EQ(jGB_Cmd(99, 1, 131, 0, &reply), kErrIllegal);
    EXPECT_EQ(reply, 7);
}

TEST_F(GbTest, PerProcessorCommands) {
    ASSERT_EQ(startMixed(), 4);
    int reply = 0;
    // Processor 5 of the device at address 6: destination 0x47.
    ASSERT_EQ(jGB_CmdKW(50, 1, 5, 23, 0, &reply, nullptr, 0, nullptr, 0), 0);
    // The processor number is split round the address: its low bit goes to bit 0 and the rest
    // starts at bit 5. Processor 5 at address 6 gives 0x40 + 6 + 1 = 0x47, followed by command 23
    // (0x17).
    EXPECT_EQ(writes(sim().transcript(), 1).back(), 0x47170000u);
    EXPECT_EQ(commands(sim().transcript()).back().processor, 5);
    // Clear, open and close a component on processor 5; 56 with a word out, 57 with a word in.
    ASSERT_EQ(jGB_CmdKW(50, 1, 5, 1, 5 << 12, &reply, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(jGB_CmdKW(50, 1, 5, 2, 0, &reply, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(jGB_Cmd(50, 1, 3, 9, &reply), 0);               // plain: the selected processor
    EXPECT_EQ(reply & 0xFFFF, 1);
    const int value = 0x3E800000;
    ASSERT_EQ(jGB_CmdKW(50, 1, 5, 56, 1 << 4 | 2, &reply, &value, 1, nullptr, 0), 0);
    int in = 0;
    // Reads back the word that command 56 stored under the same argument, so the two calls have to
    // stay in this order.
    ASSERT_EQ(jGB_CmdKW(50, 1, 5, 57, 1 << 4 | 2, &reply, nullptr, 0, &in, 1), 0);
    EXPECT_EQ(in, value);
    // The block read must have taken everything it caused; no word may stay in the card's input.
    EXPECT_EQ(sim().card().inputWaiting(), 0u);
    // Command 0 selects without sending.
    sim().clearTranscript();
    ASSERT_EQ(jGB_CmdKW(50, 1, 2, 0, 0, &reply, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(commands(sim().transcript()).empty());
    // A plain jGB_Cmd names no processor, so it shows which one was selected: processor 2 at
    // address 6 gives 0x20 + 6 = 0x26.
    ASSERT_EQ(jGB_Cmd(50, 1, 23, 0, &reply), 0);
    EXPECT_EQ(commands(sim().transcript()).back().processor, 2);
    EXPECT_EQ(writes(sim().transcript(), 1).back(), 0x26170000u);
    // Processor 8: 7 down to 0.
    sim().clearTranscript();
    ASSERT_EQ(jGB_CmdKW(50, 1, 8, 16, 0, &reply, nullptr, 0, nullptr, 0), 0);
    std::vector<int> order;
    for (const Event& e : commands(sim().transcript(), 16))
        order.push_back(e.processor);
    EXPECT_EQ(order, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(jGB_CmdKW(50, 2, 0, 23, 0, &reply, nullptr, 0, nullptr, 0), kErrIllegal);
    // Processors run from 0 to 7 and 8 means all of them, so 9 is the first value to be refused.
    EXPECT_EQ(jGB_CmdKW(50, 1, 9, 23, 0, &reply, nullptr, 0, nullptr, 0), kErrIllegal);
}

TEST_F(GbTest, AbsentProcessorsAreSkippedAndTheFirstFailureCounts) {
    Config c;
    // The mask has bits 0, 2 and 5 set, so a call for processor 8 visits 5, 2 and 0 and passes
    // over the other five.
    c.racks = {rack(1, 15, {{0, 50}}, 0b00100101)};
    ASSERT_EQ(start(c), 1);
    int reply = 0;
    // Processor 1 is not reported by the rack: nothing is sent and the caller sees success.
    EXPECT_EQ(jGB_CmdKW(50, 1, 1, 23, 0, &reply, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(commands(sim().transcript()).empty());
    ASSERT_EQ(jGB_CmdKW(50, 1, 8, 17, 0, &reply, nullptr, 0, nullptr, 0), 0);
    std::vector<int> order;
    for (const Event& e : commands(sim().transcript(), 17))
        order.push_back(e.processor);
    EXPECT_EQ(order, (std::vector<int>{5, 2, 0}));
    // A failure on processor 5 is the result even though processor 0 succeeds.
    sim().addFault({FaultKind::Silent, 18, -1, 1, 5, 0});
    EXPECT_EQ(jGB_CmdKW(50, 1, 8, 18, 0, &reply, nullptr, 0, nullptr, 0), kErrComm);
    // Three commands for three present processors: the failure on the first one does not end the
    // walk, it only fixes the result.
    EXPECT_EQ(commands(sim().transcript(), 18).size(), 3u);
}

TEST_F(GbTest, WaitsYieldThenSleepForTheLastTenPolls) {
    // startMixed() also clears the sleeper, so the counts below belong to the single command that
    // follows.
    ASSERT_EQ(startMixed(), 4);
    sim().addFault({FaultKind::Silent, 131, -1, 1, 1, 0});
    int reply = 0;
    ASSERT_EQ(jGB_Cmd(36, 1, 131, 0, &reply), 0);   // the second try answers
    // A poll count of 15: the first reply wait makes 5 yielding polls and 10 with 1 ms sleeps,
    // the failed try adds 1 ms; yields: the core's, then each reply wait's own.
    EXPECT_EQ(sleeper.sleeps(), 11u);
    EXPECT_EQ(sleeper.total(), std::chrono::milliseconds(11));
    EXPECT_EQ(sleeper.yields(), 1u + 1u + 5u + 1u);
    // Only the failed try is logged; the second try, which is answered, adds no line.
    EXPECT_EQ(ioStat(), std::vector<std::string>{"Cmd: 1    Out: 0    In: 0 "});
}

TEST_F(GbTest, FiveFailedTriesLeaveFiveLogLines) {
    ASSERT_EQ(startMixed(), 4);
    struct Case {
        FaultKind kind;
        int expected;
    };
    for (Case c : {Case{FaultKind::NoReply, kErrNoReply}, Case{FaultKind::Silent, kErrComm}}) {
        // Both cases write to the same log, so the lines of the first have to go before those of
        // the second are counted.
        std::filesystem::remove(ioStatFile());
        ASSERT_EQ(startMixed(), 4);     // a fresh start clears the counters
        // Five faults use up all five tries. With a single fault the command would succeed on its
        // second try and return 0.
        sim().addFault({c.kind, 131, -1, 1, 5, 0});
        EXPECT_EQ(jGB_Cmd(36, 1, 131, 0, nullptr), c.expected);
        EXPECT_EQ(commands(sim().transcript(), 131).size(), 5u);
        auto lines = ioStat();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines.front(), "Cmd: 1    Out: 0    In: 0 ");
        EXPECT_EQ(lines.back(), "Cmd: 5    Out: 0    In: 0 ");
    }
    // A 0x1001 answer is a reply, not a failed try.
    sim().addFault({FaultKind::ErrorReply, 131, -1, 1, 2, 0x1001});
    int reply = 0;
    EXPECT_EQ(jGB_Cmd(36, 1, 131, 0, &reply), 0);
    EXPECT_EQ(reply, 0x00821001);
}

// A second thread stalls inside a command and so keeps the lock, while this thread tries calls
// that need it. Each of the 101 sleeps asks for 10 ms, which makes the 1010 ms total.
TEST_F(GbTest, LockHeldElsewhereGivesUpAfter101Sleeps) {
    ASSERT_EQ(startMixed(), 4);
    sim().addFault({FaultKind::Stall, 23, -1, 1, 1, 0});
    int first = -1;
    std::thread holder([&] { first = jGB_Cmd(36, 1, 23, 0, nullptr); });
    // Without this wait the main thread could take the lock first, and the expected lock error
    // would depend on timing.
    sim().waitStalled();
    // The checks up to the join are EXPECT, not ASSERT: returning early would destroy a joinable
    // std::thread, which ends the whole program.
    EXPECT_EQ(jGB_Cmd(36, 2, 131, 0, nullptr), kErrLock);
    EXPECT_EQ(sleeper.sleeps(), 101u);
    EXPECT_EQ(sleeper.total(), std::chrono::milliseconds(1010));
    EXPECT_EQ(jGB_GetRackVersion(1), kErrLock);
    EXPECT_EQ(jGB_SetSampDiv(1, 4), 0);          // not under the lock
    sim().release();
    holder.join();
    // Read after the join, so the other thread's write to first has finished.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(jGB_Cmd(36, 2, 131, 0, nullptr), 0);
}

TEST_F(GbTest, RackOperations) {
    Config c;
    c.card.version = 0;
    c.racks = {rack(1, 3, {{0, 36}}), rack(2, 17, {{0, 50}}), rack(3, 5, {})};
    c.racks[2].stats = {0x12345678, 0, 0x80000042};
    // The start counts devices, not racks: rack 3 is empty, yet it answers the statistics and
    // divider calls below.
    ASSERT_EQ(start(c), 2);
    EXPECT_EQ(jGB_GetRackVersion(1), 3);
    EXPECT_EQ(jGB_GetRackVersion(2), 17);
    EXPECT_EQ(jGB_GetRackVersion(0), 3);      // card version 0 reads as 3
    EXPECT_EQ(jGB_GetRackVersion(4), 0);
    int a = -1, b = -1, s = -1;
    // The third value loses its top bit on the way, 0x80000042 becoming 0x42, and is both stored
    // and returned. A null output pointer or an unknown rack gives 0 instead.
    EXPECT_EQ(jGB_GetRackStats(3, &a, &b, &s), 0x42);
    EXPECT_EQ(a, 0x12345678);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(s, 0x42);
    EXPECT_EQ(jGB_GetRackStats(3, &a, nullptr, &s), 0);
    EXPECT_EQ(jGB_GetRackStats(4, &a, &b, &s), 0);

    sim().clearTranscript();
    EXPECT_EQ(jGB_SetSampDiv(3, 512), 0);
    EXPECT_EQ(jGB_SetOptions(2, 0x11), 0);
    // The first word is rack 3, command 72 (0x48), value 512 (0x200).
    EXPECT_EQ(writes(sim().transcript(), 1), (std::vector<std::uint32_t>{0x86480200u, rackWord(2, 74, 0x11)}));
    EXPECT_EQ(sim().rack(3)->cfg.sampleDivider, 512);

    struct Trig {
        int line, mode, cmd;
    };
    for (Trig t : {Trig{0, 0, 18}, Trig{0, 1, 17}, Trig{0, 2, 16}, Trig{1, 0, 34}, Trig{1, 1, 33}, Trig{1, 7, 32}}) {
        sim().clearTranscript();
        EXPECT_EQ(jGB_Trig(2, t.line, t.mode, 5), 0);
        auto tr = sim().transcript();
        EXPECT_EQ(writes(tr, 1), std::vector<std::uint32_t>{rackWord(2, t.cmd, 0)});
        EXPECT_EQ(writes(tr, 4).back(), 0u);
    }
    EXPECT_EQ(jGB_Trig(4, 0, 0, 0), 0);

    sim().clearTranscript();
    sleeper.clear();
    EXPECT_EQ(jGB_HardwareReset(1), 0);
    EXPECT_EQ(writes(sim().transcript(), 1),
              (std::vector<std::uint32_t>{rackWord(1, 1, 0), rackWord(1, 16, 0), rackWord(1, 32, 0)}));
    using ms = std::chrono::milliseconds;
    EXPECT_EQ(sleeper.requests(), (std::vector<std::chrono::microseconds>{ms(2000), ms(100), ms(100), ms(1)}));
    EXPECT_EQ(jGB_Flush(1), 1);
    EXPECT_EQ(jGB_Flush(5), 0);
}

TEST_F(GbTest, RawCalls) {
    ASSERT_EQ(startMixed(), 4);
    sim().clearTranscript();
    // The bytes are in little-endian order, so they make the word 0x02830000, and its top byte is
    // what goes to word 4 first.
    const char word[4] = {0x00, 0x00, static_cast<char>(0x83), 0x02};   // command 131 to destination 2
    EXPECT_EQ(jGB_RawOut(word, 1), 0);
    EXPECT_EQ(writes(sim().transcript(), 4), std::vector<std::uint32_t>{0x02});
    EXPECT_EQ(writes(sim().transcript(), 1), std::vector<std::uint32_t>{0x02830000u});
    EXPECT_EQ(jGB_RawIn(0, 1), -1);                          // count below 2
    EXPECT_EQ(jGB_RawIn(0, 2), 0);                           // one word waits, not two
    int status = 0;
    EXPECT_EQ(jGB_RawErr(&status), 0);
    // The mask keeps the low 13 bits, so the status bits above them are not checked.
    EXPECT_EQ(status & 0x1FFF, 0x1450);                      // the reply was waiting
    EXPECT_EQ(jGB_RawIn(0, 2), -1);                          // discarded by the word-4 write
    EXPECT_EQ(jGB_RawErr(nullptr), 0);
    // The count is in words, as jGB_RawIn's: a count of 0 has no bytes to read.
    sim().clearTranscript();
    EXPECT_EQ(jGB_RawOut(nullptr, 0), 0);
    EXPECT_EQ(jGB_RawOut(word, 0), 0);
    // A zero count is not skipped: each of the two calls writes one word of 0, whether its pointer
    // is null or not.
    EXPECT_EQ(writes(sim().transcript(), 1), (std::vector<std::uint32_t>{0u, 0u}));
    EXPECT_EQ(jGB_RawOut(word, 7), 7);
    EXPECT_EQ(writes(sim().transcript(), 4).back(), 0u);
}

// Values that, cut to their field of the command word, would be another command, rack, line or
// value: nothing goes out, and the next command is answered as its own.
TEST_F(GbTest, ArgumentsOutsideTheirRangeAreRefusedAndNothingIsSent) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        int (*call)();
        int expected;
    };
    // Static so that those lambdas can use it without a capture.
    static int words[4] = {1, 2, 3, 4};
    // Each value would turn into a valid one if cut to its field: 0x100 + 131 to command 131, -214
    // to 42, divider 0x10000 to 0, rack 65 to rack 1. Refused commands and settings give
    // 0x40001002, while the two lookups give 0, as for an empty position.
    const Case cases[] = {
        {"command past a byte", [] { int r = 0; return jGB_Cmd(36, 2, 0x100 + 131, 0, &r); }, 0x40001002},
        {"negative command", [] { int r = 0; return jGB_Cmd(36, 2, -1, 0, &r); }, 0x40001002},
        {"processor command past a byte", [] { int r = 0; return jGB_CmdKW(50, 1, 0, 0x1FF, 0, &r, nullptr, 0, nullptr, 0); }, 0x40001002},
        {"block write code past a byte", [] { return jGB_SeqSend(36, 1, 0x12F, 4, words); }, 0x40001002},
        {"block read code negative", [] { return jGB_SeqRec(36, 1, -214, 4, words); }, 0x40001002},
        {"divider past 16 bits", [] { return jGB_SetSampDiv(3, 0x10000); }, 0x40001002},
        {"divider to rack 64 (rack 0)", [] { return jGB_SetSampDiv(64, 512); }, 0x40001002},
        {"options to rack -1", [] { return jGB_SetOptions(-1, 1); }, 0x40001002},
        {"options below 16 bits", [] { return jGB_SetOptions(2, -0x8001); }, 0x40001002},
        {"trigger line 2", [] { return jGB_Trig(2, 2, 0, 0); }, 0x40001002},
        {"trigger line -1", [] { return jGB_Trig(2, -1, 1, 0); }, 0x40001002},
        {"position 2 is position 0", [] { int i = 0; return jGB_GetDeviceAt(1, 2, nullptr, &i); }, 0},
        {"rack 65 is rack 1", [] { int i = 0; return jGB_GetDeviceAt(65, 0, nullptr, &i); }, 0},
    };
    ASSERT_EQ(startMixed(), 4);
    for (const Case& c : cases) {
        sim().clearTranscript();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_TRUE(writes(sim().transcript(), 1).empty()) << c.what;
        EXPECT_TRUE(commands(sim().transcript()).empty()) << c.what;
        int reply = 0;
        // A normal command after every refusal must get its own reply, which shows that the
        // refused call left nothing behind to be read in its place.
        EXPECT_EQ(jGB_Cmd(36, 2, 131, 0, &reply), 0) << c.what;
        EXPECT_EQ(reply, 0x00840100) << c.what;
    }
    // The racks themselves confirm it: neither the divider nor the options have changed from 0
    // after all the cases.
    EXPECT_EQ(sim().rack(3)->cfg.sampleDivider, 0);
    EXPECT_EQ(sim().rack(2)->cfg.options, 0);
}

// Needs no card, so it is a plain TEST without the fixture. It compares the names exported by the
// built library with the full set, so an added export fails it just as a missing one does, and the
// order of the names does not matter.
TEST(GbExports, ExactlyTheTwentyFunctions) {
    const auto names = vld::bus::testing::exportedFunctions(vld::testing::treePath("JGBFLAT_FILE").c_str());
    EXPECT_EQ(names, (std::set<std::string>{
                         "jGB_Start", "jGB_Stop", "jGB_Cmd", "jGB_CmdKW", "jGB_SeqSend", "jGB_SeqRec",
                         "jGB_GetDeviceAddress", "jGB_GetDeviceAt", "jGB_GetRackVersion", "jGB_GetRackStats",
                         "jGB_GetDevInfo", "jGB_SetSampDiv", "jGB_SetOptions", "jGB_HardwareReset", "jGB_Flush",
                         "jGB_Trig", "jGB_GetErrorString", "jGB_RawOut", "jGB_RawIn", "jGB_RawErr"}));
}

}  // namespace
}  // namespace gbtest

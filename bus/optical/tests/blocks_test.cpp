// jGBflat block transfers: pieces, DMA sub-blocks, retries with their handshakes, programmed I/O.
#include <numeric>
#include <optional>

#include "gb_fixture.h"

namespace gbtest {
namespace {

// Passes every SDK call to the simulated card and counts the DMA work.
class CountingSdk : public vld::pci::IPciCardSdk {
public:
    // Counted before the call is passed on, so an open that fails is included.
    int channelOpens = 0;
    std::vector<std::uint8_t> flags;
    // Byte counts in the order the transfers were started, with failed ones included; 1000 words
    // show as 4000.
    std::vector<std::uint32_t> sendBytes, receiveBytes;

    PLX_STATUS DeviceFind(PLX_DEVICE_KEY* k, std::uint16_t i) override { return real().DeviceFind(k, i); }
    PLX_STATUS DeviceOpen(PLX_DEVICE_KEY* k, PLX_DEVICE_OBJECT* d) override { return real().DeviceOpen(k, d); }
    PLX_STATUS DeviceClose(PLX_DEVICE_OBJECT* d) override { return real().DeviceClose(d); }
    PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT* d, std::uint8_t b, vld::pci::IRegisterFile** r) override {
        return real().PciBarMap(d, b, r);
    }
    PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT* d, vld::pci::IRegisterFile** r) override { return real().PciBarUnmap(d, r); }
    PLX_STATUS CommonBufferProperties(PLX_DEVICE_OBJECT* d, PLX_PHYSICAL_MEM* m) override {
        return real().CommonBufferProperties(d, m);
    }
    PLX_STATUS CommonBufferMap(PLX_DEVICE_OBJECT* d, PLX_PHYSICAL_MEM* m) override { return real().CommonBufferMap(d, m); }
    PLX_STATUS CommonBufferUnmap(PLX_DEVICE_OBJECT* d, PLX_PHYSICAL_MEM* m) override {
        return real().CommonBufferUnmap(d, m);
    }
    PLX_STATUS DmaChannelOpen(PLX_DEVICE_OBJECT* d, std::uint8_t c, const PLX_DMA_PROP* p) override {
        ++channelOpens;
        flags.push_back(p->Flags);
        return real().DmaChannelOpen(d, c, p);
    }
    // The direction in the parameters picks the list: PciToLocal is a send, anything else a
    // receive.
    PLX_STATUS DmaTransferBlock(PLX_DEVICE_OBJECT* d, std::uint8_t c, const PLX_DMA_PARAMS* p, std::uint64_t t) override {
        (p->Direction == PLX_DMA_DIR::PciToLocal ? sendBytes : receiveBytes).push_back(p->ByteCount);
        return real().DmaTransferBlock(d, c, p, t);
    }
    PLX_STATUS DmaChannelClose(PLX_DEVICE_OBJECT* d, std::uint8_t c) override { return real().DmaChannelClose(d, c); }

private:
    static vld::pci::IPciCardSdk& real() { return vld::pci::simulatedSdk(); }
};

// The simulated card's registers, with scripted readings of one register in place of the card's.
class ScriptedRegisters : public vld::pci::IRegisterFile {
public:
    // Filled in by ScriptedSdk when the library maps the registers; until then no read or write
    // may reach this object.
    vld::pci::IRegisterFile* card = nullptr;
    std::uint32_t word = 0;
    // An empty optional uses up its turn but lets the card's own value through, so a script can
    // leave single reads alone.
    std::vector<std::optional<std::uint32_t>> readings;   // by read of the word: scripted or the card's
    // Position in the script, not a count of all reads: it stops at readings.size(), so comparing
    // the two shows whether the whole script was used.
    std::size_t reads = 0;

    std::uint32_t read(std::uint32_t w) override {
        // Other registers, and this one once the script has run out, go straight to the card.
        if (w == word && reads < readings.size()) {
            if (auto r = readings[reads++])
                return *r;
        }
        return card->read(w);
    }
    void write(std::uint32_t w, std::uint32_t v) override { card->write(w, v); }
};

class ScriptedSdk : public CountingSdk {
public:
    ScriptedRegisters registers;

    // The real register file is kept inside the wrapper and the library is handed the wrapper, so
    // its later register accesses pass through the script.
    PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT* d, std::uint8_t b, vld::pci::IRegisterFile** r) override {
        PLX_STATUS s = vld::pci::simulatedSdk().PciBarMap(d, b, &registers.card);
        *r = &registers;
        return s;
    }
    // Puts the card's own pointer back first, so that the simulated SDK unmaps the file it mapped
    // and not the wrapper.
    PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT* d, vld::pci::IRegisterFile** r) override {
        *r = registers.card;
        return vld::pci::simulatedSdk().PciBarUnmap(d, r);
    }
};

class GbBlockTest : public GbTest {
protected:
    CountingSdk counting;

    // Device 36/1 with its memory pointer at `words` words of external memory.
    void pointAtMemory(int words) {
        // A failed ASSERT in a helper leaves only the helper; the test itself carries on.
        ASSERT_EQ(startMixed(), 4);
        // Installed after the start, so the counts cover only what the test does from here.
        vld::pci::setSdk(&counting);
        // The size goes out in halves, the low 16 bits with command 10 and the high ones with 11:
        // 70000 is sent as 4464 and 1.
        for (auto [c, a] : std::vector<std::pair<int, int>>{
                 {1, 0}, {2, 0}, {10, words & 0xFFFF}, {11, words >> 16}, {26, 0}, {3, 5}, {38, 0}})
            ASSERT_EQ(jGB_Cmd(36, 1, c, a, nullptr), 0);
        // Drops the set-up commands, so the transcript begins with the block traffic under test.
        sim().clearTranscript();
    }
    // Command 38 with 0 takes the memory pointer back to the start, so a receive reads what the
    // send wrote.
    void rewind() {
        ASSERT_EQ(jGB_Cmd(36, 1, 38, 0, nullptr), 0);
        sim().clearTranscript();
        // Resets the object in place; the library holds its address, so the installed SDK stays
        // valid.
        counting = CountingSdk{};
    }
    static std::vector<int> pattern(int n) {
        std::vector<int> w(static_cast<std::size_t>(n));
        // The multiplier is odd, so no two words are equal and none is 0. A shifted, repeated or
        // lost word therefore shows up in the comparison.
        for (int i = 0; i < n; ++i)
            w[static_cast<std::size_t>(i)] = static_cast<int>(0x9E3779B9u * static_cast<unsigned>(i + 1));
        return w;
    }
};

TEST_F(GbBlockTest, SeventyThousandWordsGoInPiecesAndComeBackEqual) {
    // Exactly as much memory as words sent, so the transfer has to end on the last word.
    pointAtMemory(70000);
    const std::vector<int> words = pattern(70000);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 70000, words.data()), 0);
    EXPECT_EQ(counting.channelOpens, 3);                         // one DMA session per piece
    EXPECT_EQ(counting.flags, (std::vector<std::uint8_t>{0x41, 0x41, 0x41}));
    // 70000 words make 70 sub-blocks of 1000 words, each 4000 bytes.
    EXPECT_EQ(counting.sendBytes, std::vector<std::uint32_t>(70, 4000));
    auto t = sim().transcript();
    std::size_t headers = 0;
    // The comparison adds 1 for each command event with argument 1000; other events for 47 in the
    // list add nothing.
    for (const Event& e : commands(t, 47))
        headers += e.kind == EventKind::Command && e.argument == 1000;
    EXPECT_EQ(headers, 70u);
    EXPECT_EQ(commands(t, 129).size(), 70u);                     // a status echo after each
    std::size_t blocks = 0;
    for (const Event& e : t)
        if (e.kind == EventKind::BlockWrite && !e.error) {
            EXPECT_EQ(e.argument, 1000u);
            ++blocks;
        }
    EXPECT_EQ(blocks, 70u);
    // A failed try would have added a line to the log, so an empty one means that no sub-block
    // needed a second attempt.
    EXPECT_TRUE(ioStat().empty());

    // Also clears the counters, so the three sessions expected below belong to the receive alone.
    rewind();
    // Filled with -1 so that words the receive never wrote stand out.
    std::vector<int> back(70000, -1);
    ASSERT_EQ(jGB_SeqRec(36, 1, 42, 70000, back.data()), 0);
    EXPECT_EQ(back, words);
    EXPECT_EQ(counting.channelOpens, 3);
    EXPECT_EQ(counting.flags, (std::vector<std::uint8_t>{0x47, 0x47, 0x47}));
    EXPECT_EQ(counting.receiveBytes, std::vector<std::uint32_t>(70, 4000));
    // A word left waiting would make the next command fail, so the receive has to take exactly
    // what it asked for.
    EXPECT_EQ(sim().card().inputWaiting(), 0u);
}

TEST_F(GbBlockTest, ReceiveRequestsTheNextSubBlockEarly) {
    // 2500 words split into 1000, 1000 and 500, the fewest sub-blocks that show both a full and a
    // short early request.
    pointAtMemory(2500);
    const std::vector<int> words = pattern(2500);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 2500, words.data()), 0);
    rewind();
    std::vector<int> back(2500);
    ASSERT_EQ(jGB_SeqRec(36, 1, 42, 2500, back.data()), 0);
    EXPECT_EQ(back, words);
    auto t = sim().transcript();
    // The block command (destination 2 in bits 24-30), then the requests with word 4 unchanged.
    EXPECT_EQ(writes(t, 1), (std::vector<std::uint32_t>{0x022A03E8u, 0x002A03E8u, 0x002A01F4u}));
    // The same split in bytes; the short last sub-block must not be rounded up to 4000.
    EXPECT_EQ(counting.receiveBytes, (std::vector<std::uint32_t>{4000, 4000, 2000}));
    // Each request goes out before the sub-block before it is moved.
    std::vector<int> order;  // 1 request, 2 DMA
    // Only writes to word 1 and DMA transfers matter for the order, so the other events are passed
    // over.
    for (const Event& e : t) {
        if (e.kind == EventKind::Register && e.command == 1)
            order.push_back(1);
        if (e.kind == EventKind::Dma)
            order.push_back(2);
    }
    // Two requests go out before the first transfer; after that, one request is always ahead until
    // the last sub-block, which has nothing left to ask for.
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 1, 2, 2}));
}

TEST_F(GbBlockTest, RefusedSubBlockIsRetriedAfterTheHandshake) {
    pointAtMemory(1500);
    // The fault hits the first 47 and only once, so the second try goes through.
    sim().addFault({FaultKind::ErrorReply, 47, -1, 1, 1, 0x1002});
    const std::vector<int> words = pattern(1500);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 1500, words.data()), 0);
    EXPECT_EQ(ioStat(), std::vector<std::string>{"Cmd: 0    Out: 1    In: 0 "});
    // Refused 47, then 133 until a word waits, then 47 with 0 and its reply, then the piece again.
    std::vector<std::pair<int, std::uint32_t>> seq;
    // The status echoes (129) are left out, because they would sit between the commands whose
    // order is checked.
    for (const Event& e : commands(sim().transcript()))
        if (e.kind == EventKind::Command && e.command != 129)
            seq.push_back({e.command, e.argument});
    // The refused 1000 is sent again in full after the handshake, and the remaining 500 follow as
    // in an undisturbed transfer.
    EXPECT_EQ(seq, (std::vector<std::pair<int, std::uint32_t>>{{47, 1000}, {133, 0}, {47, 0}, {47, 1000}, {47, 500}}));
    rewind();
    std::vector<int> back(1500);
    ASSERT_EQ(jGB_SeqRec(36, 1, 42, 1500, back.data()), 0);
    EXPECT_EQ(back, words);
}

TEST_F(GbBlockTest, ThreeFailedTriesReportTheFailure) {
    pointAtMemory(100);
    // Set to repeat 100 times, far more than the tries allowed, so that no try can succeed.
    sim().addFault({FaultKind::ErrorReply, 47, -1, 1, 100, 0x1002});
    const std::vector<int> words = pattern(100);
    EXPECT_EQ(jGB_SeqSend(36, 1, 47, 100, words.data()), kErrComm);
    // The counter runs on from line to line, so the last line carries the total of three.
    EXPECT_EQ(ioStat(), (std::vector<std::string>{"Cmd: 0    Out: 1    In: 0 ", "Cmd: 0    Out: 2    In: 0 ",
                                                  "Cmd: 0    Out: 3    In: 0 "}));
    // The handshake follows each failed try, the last one too, which leaves the device ready for
    // the next call.
    EXPECT_EQ(commands(sim().transcript(), 133).size(), 3u);
}

TEST_F(GbBlockTest, FailedReceiveDiscardsInputAndTriesAgain) {
    pointAtMemory(3000);
    const std::vector<int> words = pattern(3000);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 3000, words.data()), 0);
    rewind();
    // The fault counts block commands, and on a receive these run one ahead of the transfers. The
    // 2 therefore hits the first sub-block's DMA, since the second request is already out by then.
    sim().addFault({FaultKind::DmaFail, 42, -1, 2, 1, 0});
    std::vector<int> back(3000);
    ASSERT_EQ(jGB_Cmd(36, 1, 38, 0, nullptr), 0);
    sim().clearTranscript();
    // The first sub-block's DMA fails with the second already asked for: the try is given up,
    // the input discarded, the block command sent with 0, and the piece read on from the first
    // word not taken.
    EXPECT_EQ(jGB_SeqRec(36, 1, 42, 3000, back.data()), 0);
    EXPECT_EQ(ioStat(), std::vector<std::string>{"Cmd: 0    Out: 0    In: 1 "});
    auto reads = commands(sim().transcript(), 42);
    // Fatal, because the lines below index into the list.
    ASSERT_GE(reads.size(), 4u);
    EXPECT_EQ(reads[1].argument, 1000u);   // the request made early
    EXPECT_EQ(reads[2].argument, 0u);      // the recovery's block command
    // The first 1000 words have to arrive as well, although their first transfer was the one that
    // failed.
    EXPECT_EQ(back, words);
    EXPECT_EQ(sim().card().inputWaiting(), 0u);
}

// A try that fails inside a piece goes on where the device stands: no word lands shifted, in
// the component's memory or past it, and none comes back from the wrong place.
TEST_F(GbBlockTest, AFailureInsideAPieceNeitherShiftsNorLosesWords) {
    // The flag send says which direction gets the fault; the other direction runs undisturbed and
    // serves as the check.
    struct Case {
        const char* what;
        bool send;
        Fault fault;
    };
    // On a send, number 2 or 3 is the sub-block itself. On a receive the DMA faults lie one
    // higher: 2 hits the first transfer and 3 the second.
    const Case cases[] = {
        {"second block command refused", true, {FaultKind::ErrorReply, 47, -1, 2, 1, 0x1002}},
        {"second sub-block's DMA fails", true, {FaultKind::DmaFail, 47, -1, 2, 1, 0}},
        {"last sub-block's DMA fails", true, {FaultKind::DmaFail, 47, -1, 3, 1, 0}},
        {"first sub-block's DMA fails with the second asked for", false, {FaultKind::DmaFail, 42, -1, 2, 1, 0}},
        {"second sub-block's DMA fails", false, {FaultKind::DmaFail, 42, -1, 3, 1, 0}},
        {"request for the second sub-block refused", false, {FaultKind::ErrorReply, 42, -1, 2, 1, 0x1002}},
    };
    for (const Case& c : cases) {
        // The log is appended to, so it is removed to let the count at the end of the loop speak
        // for this case alone.
        std::filesystem::remove(ioStatFile());
        // 3000 words in a memory of 4000, the last 1000 standing for the next component's.
        pointAtMemory(4000);
        const std::vector<int> words = pattern(3000);
        // Armed after the set-up and just before the send, so that nothing else can use it up.
        if (c.send)
            sim().addFault(c.fault);
        ASSERT_EQ(jGB_SeqSend(36, 1, 47, 3000, words.data()), 0) << c.what;
        rewind();
        if (!c.send)
            sim().addFault(c.fault);
        std::vector<int> back(4000, -1);
        // After a faulted send all 4000 words are read back, so that the 1000 behind the block can
        // be inspected; a faulted receive fetches only its own 3000.
        ASSERT_EQ(jGB_SeqRec(36, 1, 42, c.send ? 4000 : 3000, back.data()), 0) << c.what;
        EXPECT_TRUE(std::equal(words.begin(), words.end(), back.begin())) << c.what;
        if (c.send) {
            // These words were never sent, so they must still read 0. A retry that went on from
            // the wrong place would have spilled into them.
            EXPECT_EQ(std::vector<int>(back.begin() + 3000, back.end()), std::vector<int>(1000, 0)) << c.what;
        }
        // Exactly one line: the fault did strike, and one retry was enough.
        EXPECT_EQ(ioStat().size(), 1u) << c.what;
        EXPECT_EQ(sim().card().inputWaiting(), 0u) << c.what;
    }
}

// The card's count and level registers are its own words: a reading with bit 31 set is a large
// count, never a negative one, so no word is taken before the caller's buffer nor any room
// reckoned from it.
TEST_F(GbBlockTest, ProgrammedIoTakesImpossibleCountsAsFailures) {
    // The field word names the register whose readings are replaced, and failures is the number of
    // log lines expected.
    struct Case {
        const char* what;
        bool send;
        std::uint32_t word;
        std::vector<std::optional<std::uint32_t>> readings;
        std::size_t failures;
    };
    // Register 1 takes output words when written; here it is its reading, the output level, that
    // is scripted.
    const std::uint32_t kInputCount = 2, kOutputLevel = 1;
    // Read as signed numbers, 0xFFFFFFC0 is -64 and 0x80000000 the smallest int, so a signed
    // comparison would let them pass as small counts. The bad output levels cost no try, hence 0
    // failures.
    const Case cases[] = {
        // 200 words taken, then a count above what remains: the try fails and the next goes on
        // from word 200.
        {"input count with bit 31", false, kInputCount, {200u, 0xFFFFFFC0u}, 1},
        {"input count of 0x80000000", false, kInputCount, {200u, 0x80000000u}, 1},
        {"output level of 0x80000000", true, kOutputLevel, {0x80000000u, 0xFFFFFFFFu}, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ioStatFile());
        // Lives for one case only, so the library must let go of its registers before the loop
        // body ends.
        ScriptedSdk scripted;
        vld::pci::setSdk(&scripted);
        Config cfg;
        cfg.card.fault = true;
        cfg.card.dma = false;
        cfg.racks = {rack(1, 3, {{0, 36}})};
        sim().configure(cfg);
        // This start leaves mode 1 behind. The next one succeeds without the DMA bit and so keeps
        // it.
        ASSERT_EQ(jGB_Start(1), kErrCard);    // a faulted card: programmed I/O from now on
        cfg.card.fault = false;
        ASSERT_EQ(start(cfg), 1);
        for (auto [cmd, a] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {10, 3000}, {26, 0}, {3, 5}, {38, 0}})
            ASSERT_EQ(jGB_Cmd(36, 1, cmd, a, nullptr), 0);
        const std::vector<int> words = pattern(3000);
        std::vector<int> back(3000, -1);
        // The readings go to the block the case is about.
        ScriptedRegisters& regs = scripted.registers;
        // The register is chosen while the script is still empty, so the reads pass through until
        // readings is filled.
        regs.word = c.word;
        // Filled only after the set-up commands, whose own register reads could otherwise use up
        // the script.
        if (c.send)
            regs.readings = c.readings;
        ASSERT_EQ(jGB_SeqSend(36, 1, 47, 3000, words.data()), 0) << c.what;
        ASSERT_EQ(jGB_Cmd(36, 1, 38, 0, nullptr), 0);
        if (!c.send)
            regs.readings = c.readings;
        EXPECT_EQ(jGB_SeqRec(36, 1, 42, 3000, back.data()), 0) << c.what;
        EXPECT_EQ(back, words) << c.what;
        // Without this check a transfer that never looked at the register would pass as well.
        EXPECT_EQ(regs.reads, c.readings.size()) << c.what << ": every scripted reading was taken";
        EXPECT_EQ(ioStat().size(), c.failures) << c.what;
        // jGB_Start maps the registers only when the card is closed. Without the stop, the next
        // case would go on using this case's destroyed wrapper.
        jGB_Stop();
    }
    // Back to DMA mode for the tests that follow.
    vld::pci::setSdk(nullptr);
    // The mode outlives jGB_Stop, so without this start the later tests would run in programmed
    // I/O.
    Config cfg;
    cfg.racks = {rack(1, 3, {{0, 36}})};
    ASSERT_EQ(start(cfg), 1);
}

TEST_F(GbBlockTest, DeviceNotInTheTable) {
    pointAtMemory(10);
    int w[4] = {};
    // Identifier 36 exists but has no index 9, and the next call uses an identifier that is not on
    // the bus at all.
    EXPECT_EQ(jGB_SeqSend(36, 9, 47, 4, w), kErrDevice);
    EXPECT_EQ(jGB_SeqRec(40, 1, 42, 4, w), kErrDevice);
    // A count of zero succeeds before the null pointer matters.
    EXPECT_EQ(jGB_SeqSend(36, 1, 47, 0, nullptr), 0);
    // None of the three calls may put anything on the wire.
    EXPECT_TRUE(sim().transcript().empty());
}

TEST_F(GbBlockTest, ProgrammedIoMovesTheWordsThroughTheRegisters) {
    Config c;
    c.card.fault = true;
    c.card.dma = false;
    c.racks = {rack(1, 3, {{0, 36}})};
    sim().configure(c);
    // The start has to fail once, since only that path sets mode 1; the good start that follows
    // keeps it because the card reports no DMA.
    ASSERT_EQ(jGB_Start(1), kErrCard);    // a faulted card: programmed I/O from now on
    c.card.fault = false;
    ASSERT_EQ(start(c), 1);
    vld::pci::setSdk(&counting);
    for (auto [cmd, a] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {10, 3000}, {26, 0}, {3, 5}, {38, 0}})
        ASSERT_EQ(jGB_Cmd(36, 1, cmd, a, nullptr), 0);
    const std::vector<int> words = pattern(3000);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 3000, words.data()), 0);
    ASSERT_EQ(jGB_Cmd(36, 1, 38, 0, nullptr), 0);
    std::vector<int> back(3000, -1);
    ASSERT_EQ(jGB_SeqRec(36, 1, 42, 3000, back.data()), 0);
    EXPECT_EQ(back, words);
    // The words alone would also match after a DMA transfer; the missing channel opens prove which
    // way they went.
    EXPECT_EQ(counting.channelOpens, 0);
    EXPECT_TRUE(ioStat().empty());
    // Restore DMA mode for the tests that follow.
    c.card.dma = true;
    // A good start with the DMA bit sets mode 3 again.
    ASSERT_EQ(start(c), 1);
}

TEST_F(GbBlockTest, MultiProcessorBlocksReachTheProcessorLastAddressed) {
    ASSERT_EQ(startMixed(), 4);
    int reply = 0;
    const int none = 0;
    // Naming processor 3 also selects it, so the plain jGB_Cmd calls and the block transfers below
    // go to it without saying so.
    ASSERT_EQ(jGB_CmdKW(50, 1, 3, 1, 3 << 12, &reply, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(jGB_CmdKW(50, 1, 3, 2, 0, &reply, nullptr, 0, nullptr, 0), 0);
    for (auto [cmd, a] : std::vector<std::pair<int, int>>{{10, 200}, {11, 0}, {24, 200}})
        ASSERT_EQ(jGB_Cmd(50, 1, cmd, a, &reply), 0);
    ASSERT_EQ(jGB_Cmd(50, 1, 3, 9, &reply), 0);
    int descriptor = 0;
    // The value is 1 << 4 | 5 = 21. The descriptor comes back as an input word after the reply,
    // through the last two arguments.
    ASSERT_EQ(jGB_CmdKW(50, 1, 3, 57, 1 << 4 | 5, &reply, nullptr, 0, &descriptor, 1), 0);
    ASSERT_NE(descriptor, 0);
    // On this device command 38 carries one output word, here 0. It is sent again before the
    // receive, to read from the start of the block.
    ASSERT_EQ(jGB_CmdKW(50, 1, 3, 38, 0, &reply, &none, 1, nullptr, 0), 0);
    const std::vector<int> words = pattern(200);
    ASSERT_EQ(jGB_SeqSend(50, 1, 47, 200, words.data()), 0);
    ASSERT_EQ(jGB_CmdKW(50, 1, 3, 38, 0, &reply, &none, 1, nullptr, 0), 0);
    std::vector<int> back(200);
    ASSERT_EQ(jGB_SeqRec(50, 1, 42, 200, back.data()), 0);
    EXPECT_EQ(back, words);
    const auto& dm = sim().device(3, 0)->dsps[3].dm;
    // Fatal, so that the element access below cannot run past the memory.
    ASSERT_GE(dm.size(), static_cast<std::size_t>(descriptor) + 200);
    EXPECT_EQ(static_cast<int>(dm[static_cast<std::size_t>(descriptor)]), words[0]);
    // Processor 0 is the default when nothing was selected; its empty memory shows that the blocks
    // did not fall back to it.
    EXPECT_TRUE(sim().device(3, 0)->dsps[0].dm.empty());
}

}  // namespace
}  // namespace gbtest

namespace gbtest {
namespace {

// The bus monitor's transfer test as the bus device client puts it on the optical wire.
class GbTransferScenario : public GbTest {
protected:
    // Returns the low half of the reply. A value of 0x82 in bits 16-23 is a refusal, which jGB_Cmd
    // itself still reports as success, so it has to be checked separately.
    int cmd(int c, int a) {
        int reply = 0;
        EXPECT_EQ(jGB_Cmd(36, 1, c, a, &reply), 0) << "command " << c;
        EXPECT_NE((reply >> 16) & 0xFF, 0x82) << "command " << c << " refused";
        return reply & 0xFFFF;
    }
    // Sends the low half before the high half: 1000000 (0xF4240) goes out as 16960 with command 10
    // and 15 with 11.
    void value(std::uint32_t v) {
        cmd(10, static_cast<int>(v & 0xFFFF));
        cmd(11, static_cast<int>(v >> 16));
    }
    std::uint32_t readValue() {
        // Fetched in a statement of its own, because the order of two calls inside one expression
        // is not fixed and the low half is to be asked for first.
        const auto lo = static_cast<std::uint32_t>(cmd(8, 0));
        return static_cast<std::uint32_t>(cmd(9, 0)) << 16 | lo;
    }
    std::uint32_t descriptor(int index, int parameter) {
        // Index and parameter share the value word: descriptor(2, 5) sends 517.
        cmd(33, index << 8 | parameter);
        return readValue();
    }
    void pointAt(std::uint32_t d) {
        value(d);
        cmd(38, 0);
    }
};

TEST_F(GbTransferScenario, ChainOfSevenAndBlocksThroughItsMemories) {
    Config c;
    c.racks = {rack(1, 3, {{0, 36}})};
    ASSERT_EQ(start(c), 1);
    cmd(1, 10);
    for (int i = 1; i <= 7; ++i) {
        cmd(2, 0);
        // Only the first two of the seven get memory, so the blocks below have to find their way
        // to components inside a longer chain.
        if (i == 1) {
            EXPECT_NE(cmd(25, 129), 0);
            EXPECT_NE(cmd(24, 129), 0);
        } else if (i == 2) {
            value(1000000);
            EXPECT_NE(cmd(26, 0), 0);
        }
        // The reply is the position in the chain, so it must rise by one each time round.
        EXPECT_EQ(cmd(3, 0x50), i);
    }
    std::vector<int> words(50000);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int>(0x2545F491u * (i + 7));
    // The index is the chain position: xm is in the second component, which was given 1000000
    // words, dm and pm in the first.
    const std::uint32_t xm = descriptor(2, 5), dm = descriptor(1, 5), pm = descriptor(1, 6);
    pointAt(xm);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 50000, words.data()), 0);
    pointAt(dm);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 100, words.data()), 0);
    // Bit 31 goes along with pm here and again when reading back, so both directions use the same
    // value.
    pointAt(pm | 0x80000000u);
    ASSERT_EQ(jGB_SeqSend(36, 1, 47, 100, words.data()), 0);

    std::vector<int> back(50000);
    pointAt(xm);
    ASSERT_EQ(jGB_SeqRec(36, 1, 42, 50000, back.data()), 0);
    EXPECT_EQ(back, words);
    // Both 100-word blocks hold the start of the same pattern, so each is compared with the first
    // words sent.
    for (std::uint32_t d : {dm, pm | 0x80000000u}) {
        std::vector<int> small(100);
        pointAt(d);
        ASSERT_EQ(jGB_SeqRec(36, 1, 42, 100, small.data()), 0);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), words.begin())) << std::hex << d;
    }
    // Word by word (three words or fewer go that way): 40 reads what 41 wrote.
    pointAt(dm);
    for (std::uint32_t w : {0xA1u, 0xB2u, 0xC3u}) {
        value(w);
        cmd(41, 0);
    }
    // Back to the first word, since each 41 has moved the pointer on by one.
    pointAt(dm);
    for (std::uint32_t w : {0xA1u, 0xB2u, 0xC3u}) {
        // Command 40 fetches the word, and readValue then collects it in halves with 8 and 9.
        cmd(40, 0);
        EXPECT_EQ(readValue(), w);
    }
    EXPECT_TRUE(ioStat().empty());
}

}  // namespace
}  // namespace gbtest

// The boot EEPROM image, word for word, and its writer on a simulated boot-programming device.
#include "BootImage.h"
#include "JRack.h"
#include "fixture.h"

namespace busmontest {
namespace {

using namespace jbusmon;

// The bytes count up from first and wrap after 0xFF, so each word shows its place: 0x10 onwards
// packs into 0x1011, 0x1213 and so on.
Segment Seg(const char* name, std::int32_t address, std::size_t size, std::uint8_t first = 0x10) {
    Segment s{name, address, {}};
    for (std::size_t i = 0; i < size; ++i)
        s.bytes.push_back(static_cast<std::uint8_t>(first + i));
    return s;
}

std::vector<std::uint16_t> Values(const BootImage& image) {
    std::vector<std::uint16_t> v;
    for (const BootImage::Word& w : image.body)
        v.push_back(w.value);
    return v;
}

// The segments go in out of order: seg_vect must still come out first, and seg_dmda not at all.
// Six bytes make an instruction, and the second word of a record is one more than its
// instructions: 12 bytes give 3, 6 bytes give 2.
TEST(BootImageBuilder, VectorsAndCodeOnly) {
    std::string error;
    const auto image = BuildBootImage({Seg("seg_pmco", 0x40, 6, 0xA0), Seg("seg_vect", 0, 12), Seg("seg_dmda", 0, 60)}, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(Values(*image), (std::vector<std::uint16_t>{
                                  0x0000, 3, 0, 0x1011, 0x1213, 0x1415, 0x1617, 0x1819, 0x1A1B,   // seg_vect
                                  0x0040, 2, 0, 0xA0A1, 0xA2A3, 0xA4A5,                          // seg_pmco
                                  0, 0, 0}));
    EXPECT_EQ(image->body.front().address, 0x100u);
    // The body has 9 + 6 + 3 = 18 words at two bytes each, so the last one lies 17 steps after the
    // first.
    EXPECT_EQ(image->body.back().address, 0x100u + 2 * 17);
    // Without a second block the third header word equals the start of the body.
    EXPECT_EQ(image->header(), (std::vector<std::uint16_t>{0x1234, 0x0100, 0x0100}));
    EXPECT_EQ(image->instructions, 3);
}

TEST(BootImageBuilder, AllSixSegmentsMakeASecondBlock) {
    std::string error;
    const auto image = BuildBootImage({Seg("seg_vect", 0, 6), Seg("seg_pmK", 0x100, 6), Seg("seg_pmco", 0x200, 6),
                                       Seg("seg_pmco2", 0x300, 6), Seg("seg_pmco3", 0x400, 6), Seg("seg_pmK32", 0x500, 6)},
                                      &error);
    ASSERT_TRUE(image) << error;
    // Four records of six words, three zero words, then the second block.
    const auto& body = image->body;
    ASSERT_EQ(body.size(), 4u * 6 + 3 + 2 * 6 + 3);
    // A one-instruction record takes six words, three ahead of the code and three of code, so
    // records start at 0, 6, 12 and 18.
    EXPECT_EQ(body[6].value, 0x100);    // seg_pmK comes second
    EXPECT_EQ(body[12].value, 0x200);
    for (std::size_t i = 24; i < 27; ++i)
        EXPECT_EQ(body[i].value, 0) << i;
    EXPECT_EQ(body[27].value, 0x400);
    EXPECT_EQ(image->secondBlock, body[27].address);
    // 27 words of two bytes put the second block at 0x136.
    EXPECT_EQ(image->secondBlock, 0x100 + 27 * 2);
    EXPECT_EQ(image->header()[2], image->secondBlock);
}

TEST(BootImageBuilder, CountsAndAddresses) {
    struct Count {
        std::size_t size;
        int n;
    };
    // An incomplete instruction at the end is not counted: 11 bytes still give 1.
    for (auto [size, n] : {Count{0, 0}, Count{5, 0}, Count{6, 1}, Count{11, 1}, Count{12, 2}, Count{60000, 10000}})
        EXPECT_EQ(InstructionCount(size), n) << size;
    struct Address {
        std::int32_t load;
        std::uint16_t word;
    };
    // The word is not simply the low 16 bits: 0x10000 would give 0 but must give 0x4000, while
    // 0x1C000 does keep its low bits, 0xC000.
    for (auto [load, word] : {Address{0x1C000, 0xC000}, Address{0x40, 0x40}, Address{0x10000, 0x4000},
                              Address{0x3FFF, 0x3FFF}})
        EXPECT_EQ(RecordAddress(load), word) << std::hex << load;
}

TEST(BootImageBuilder, RefusesWhatCannotBeWritten) {
    std::string error;
    // One segment is not part of the boot image and the other is empty, which leaves nothing to
    // write.
    EXPECT_FALSE(BuildBootImage({Seg("seg_dmda", 0, 60), Seg("seg_vect", 0, 0)}, &error));
    EXPECT_FALSE(error.empty());
    // Emptied so that the next check sees the text of its own failure.
    error.clear();
    // 0x2B00 instructions from byte address 0x100 pass the top of a 16-bit byte address.
    EXPECT_FALSE(BuildBootImage({Seg("seg_pmco", 0, 6 * 0x2B00)}, &error));
    EXPECT_FALSE(error.empty());
    // 0x2000 instructions are 0xC000 bytes, which still fit above 0x100.
    EXPECT_TRUE(BuildBootImage({Seg("seg_pmco", 0, 6 * 0x2000)}, &error));
}

class BootWriterTest : public BusTest {
protected:
    // Rack 1: a KY2; rack 2: a boot-programming device of the given version.
    void startWithProgrammer(int version) {
        Config cfg;
        cfg.racks = {Rack(1, 12, {Dev(0, 36)}), Rack(2, 12, {Dev(0, 32, version)})};
        start(cfg, kUsb);
    }
    // Refers to the simulated device's own store, so it shows what has been written so far; the
    // racks must have been started first.
    std::map<std::uint32_t, std::uint16_t>& eeprom() { return sim().device(2, 0)->eeprom; }
    // Includes seg_pmco3, so the writer has a second block to handle too. The check is an EXPECT
    // because ASSERT macros need a function that returns void.
    BootImage image() {
        std::string error;
        auto i = BuildBootImage({Seg("seg_vect", 0, 12), Seg("seg_pmco", 0x1C000, 600), Seg("seg_pmco3", 0x800, 30)}, &error);
        EXPECT_TRUE(i) << error;
        return *i;
    }
};

TEST_F(BootWriterTest, TheEepromReadsBackAsTheImage) {
    startWithProgrammer(40);
    const BootImage img = image();
    BootWriter writer;
    writer.programming = true;
    std::vector<WriteStatus> statuses;
    writer.onStatus = [&](const WriteStatus& s) { statuses.push_back(s); };
    std::string failure;
    ASSERT_TRUE(writer.Write(1, img, &failure)) << failure;
    // Comparing whole maps also catches a word written to an address outside the image, not just a
    // wrong or absent one.
    std::map<std::uint32_t, std::uint16_t> expected;
    const auto header = img.header();
    // The three header words lie at byte addresses 0, 2 and 4, well below the body at 0x100.
    for (std::uint32_t i = 0; i < 3; ++i)
        expected[i * 2] = header[i];
    for (const BootImage::Word& w : img.body)
        expected[w.address] = w.value;
    EXPECT_EQ(eeprom(), expected);
    ASSERT_FALSE(statuses.empty());
    // Finding the prefix at position 0 means the text starts with it; the time itself depends on
    // the real clock here.
    EXPECT_EQ(statuses.front().timeRemaining.rfind("Time remaining: ", 0), 0u);
    EXPECT_EQ(getJ3errcode(), 0);
}

TEST_F(BootWriterTest, AnOldProgrammerGetsNoWord) {
    startWithProgrammer(25);
    BootWriter writer;
    writer.programming = true;
    std::string failure;
    EXPECT_FALSE(writer.Write(1, image(), &failure));
    EXPECT_EQ(failure, "H21K version error, or device not found.");
    // An empty store shows that the refusal came before the first write, header included.
    EXPECT_TRUE(eeprom().empty());
}

TEST_F(BootWriterTest, AStopLeavesTheHeaderUnwritten) {
    startWithProgrammer(40);
    BootWriter writer;
    writer.programming = true;
    int reports = 0;
    // The stop comes from inside the second status report, while Write is still running.
    writer.onStatus = [&](const WriteStatus&) {
        if (++reports == 2)
            writer.programming = false;
    };
    std::string failure;
    EXPECT_FALSE(writer.Write(1, image(), &failure));
    EXPECT_EQ(failure, "Programming stopped.");
    // at() throws for an absent address, so these words must have been written as 0xFFFF. A
    // broken-off image thus lacks the 0x1234 that begins a finished one.
    EXPECT_EQ(eeprom().at(0), 0xFFFF);
    EXPECT_EQ(eeprom().at(2), 0xFFFF);
    EXPECT_EQ(eeprom().at(4), 0xFFFF);
}

TEST_F(BootWriterTest, ADriverErrorEndsTheWrite) {
    startWithProgrammer(40);
    sim().addFault({FaultKind::ErrorReply, 2, -1, 10, 1, 0x1002});
    BootWriter writer;
    writer.programming = true;
    std::string failure;
    EXPECT_FALSE(writer.Write(1, image(), &failure));
    // Only the beginning is fixed; what follows it is left open.
    EXPECT_EQ(failure.rfind("Trouble loading code: ", 0), 0u) << failure;
    EXPECT_EQ(eeprom().at(0), 0xFFFF);
    getJ3err(nullptr);
}

// Runs on a fake clock, so the times are exact. The address expected below is hexadecimal: 64
// instructions of 6 bytes and 6 bytes ahead of the code, counted from 0x100, end at 0x286.
TEST_F(BootWriterTest, TheTimeLeftFollowsTheClock) {
    startWithProgrammer(40);
    vld::time::FakeClock clock;
    vld::time::ScopedClock scoped(clock);
    std::string error;
    // 400 instructions; ten seconds pass with every status.
    const auto img = BuildBootImage({Seg("seg_pmco", 0, 6 * 400)}, &error);
    ASSERT_TRUE(img) << error;
    BootWriter writer;
    writer.programming = true;
    std::vector<WriteStatus> statuses;
    writer.onStatus = [&](const WriteStatus& s) {
        statuses.push_back(s);
        // Advanced after the status is stored, so the first status sees no time passed and the
        // second sees ten seconds.
        clock.advance(std::chrono::seconds(10));
    };
    std::string failure;
    ASSERT_TRUE(writer.Write(1, *img, &failure)) << failure;
    // After 4 instructions no time has passed; after 8, 10 s for 8 of 400: 490 s left.
    ASSERT_GE(statuses.size(), 16u);
    EXPECT_EQ(statuses[0].timeRemaining, "Time remaining: 00:00:00");
    // Ten seconds for 8 instructions leave 392 at 1.25 s each, 490 s or 8 minutes 10.
    EXPECT_EQ(statuses[1].timeRemaining, "Time remaining: 00:08:10");
    // The 16th status is the 64th instruction: the address too.
    EXPECT_EQ(statuses[15].address, "EEAddr:    286");
    EXPECT_EQ(statuses[15].progress, 4);
}

}  // namespace
}  // namespace busmontest

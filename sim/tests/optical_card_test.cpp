// The optical card as its registers show it: status bits, routing by the latched address byte,
// reply words, rack commands and DMA.
#include <algorithm>

#include <gtest/gtest.h>

#include "vld/sim/simulator.h"

namespace vld::sim {
namespace {

class OpticalCardTest : public ::testing::Test {
protected:
    Simulator sim{defaultConfig()};
    OpticalCard& card() { return sim.card(); }
    void send(std::uint32_t word) {
        card().write(OpticalCard::kAddress, word >> 24);
        card().write(OpticalCard::kOutput, word);
    }
    std::vector<std::uint32_t> drain() {
        std::vector<std::uint32_t> v;
        while (card().read(OpticalCard::kInputCount))
            v.push_back(card().read(OpticalCard::kInput));
        return v;
    }
    static std::uint32_t rackWord(int rack, int cmd, int value) {
        return 0x80000000u | static_cast<std::uint32_t>(rack) << 25 | static_cast<std::uint32_t>(cmd) << 16 |
               static_cast<std::uint32_t>(value);
    }
    static std::uint32_t deviceWord(int dest, int cmd, int value) {
        return static_cast<std::uint32_t>(dest) << 24 | static_cast<std::uint32_t>(cmd) << 16 |
               static_cast<std::uint32_t>(value);
    }
};

TEST_F(OpticalCardTest, StatusWord) {
    Config c = defaultConfig();
    c.card.version = 5;
    sim.configure(c);
    EXPECT_EQ(card().read(OpticalCard::kStatus), 0x00055550u);   // idle, DMA card, version 5
    send(deviceWord(2, 131, 0));
    EXPECT_EQ(card().read(OpticalCard::kStatus) & 0x1FFF, 0x1450u);  // a word waits
    card().write(OpticalCard::kAddress, 0);                       // discards it
    EXPECT_EQ(card().read(OpticalCard::kInputCount), 0u);
    EXPECT_EQ(card().read(OpticalCard::kInput), 0u);
    c.card.dma = false;
    c.card.fault = true;
    sim.configure(c);
    EXPECT_EQ(card().read(OpticalCard::kStatus), 0x00059550u);
}

TEST_F(OpticalCardTest, RackCommands) {
    struct Case {
        std::uint32_t word;
        std::vector<std::uint32_t> answer;
    };
    Config c = defaultConfig();
    c.racks[0].stats = {7, 0, 9};
    sim.configure(c);
    const Case cases[] = {
        {rackWord(0, 51, 63), {0x0084003F}},
        {rackWord(63, 51, 1), {}},
        {rackWord(63, 51, 2), {}},
        {rackWord(63, 51, 3), {0x00840003}},   // two racks: the third probe comes round
        {rackWord(1, 2, 0), {0x00030003}},
        {rackWord(2, 2, 0), {0x00110011}},
        {rackWord(3, 2, 0), {}},
        {rackWord(2, 68, 0), {0x008400FF}},
        {rackWord(1, 64, 0), {0x80000007}},
        {rackWord(1, 65, 0), {0x80000000}},
        {rackWord(1, 66, 0), {0x80000009}},
        {rackWord(1, 8, 23), {}},
        {rackWord(1, 72, 512), {}},
        {rackWord(1, 74, 3), {}},
        {rackWord(2, 17, 0), {}},
        {rackWord(1, 1, 0), {}},
    };
    for (const Case& k : cases) {
        card().write(OpticalCard::kAddress, 0);
        send(k.word);
        EXPECT_EQ(drain(), k.answer) << std::hex << k.word;
    }
    EXPECT_EQ(sim.loopRack(1)->cfg.sampleDivider, 512);
    EXPECT_EQ(sim.loopRack(1)->cfg.options, 3);
    EXPECT_EQ(sim.loopRack(2)->cfg.trigger, 1);
    EXPECT_EQ(sim.loopRack(1)->resets, 1);
    EXPECT_EQ(card().loopDelays(), (std::map<int, std::uint16_t>{{1, 23}}));
    // A reset to rack 0 reaches every rack of the loop.
    send(rackWord(0, 1, 0));
    EXPECT_EQ(sim.loopRack(1)->resets, 2);
    EXPECT_EQ(sim.loopRack(2)->resets, 1);
}

TEST_F(OpticalCardTest, DeviceCommandsAndProcessorDestinations) {
    struct Case {
        std::uint32_t word;
        std::vector<std::uint32_t> answer;
    };
    const Case cases[] = {
        {deviceWord(2, 129, 0), {0x00240024}},     // identify: the id in both halves
        {deviceWord(3, 129, 0), {0x00210021}},
        {deviceWord(2, 131, 0), {0x00840105}},
        {deviceWord(2, 77, 0), {0x00821001}},
        {deviceWord(2, 6, 1), {0x00840000}},
        {deviceWord(2, 133, 0), {0x00840001}},
        {deviceWord(4, 23, 0), {0x00840000}},      // rack 2: processor 0 of the device
        {deviceWord(0x25, 22, 0), {0x00840003}},   // processor 3: bit 0 and bits 5-6
        {deviceWord(0x65, 131, 0), {0x00840200}},  // processor 7
        {deviceWord(6, 131, 0), {}},               // rack 3: nobody
    };
    for (const Case& k : cases) {
        send(k.word);
        EXPECT_EQ(drain(), k.answer) << std::hex << k.word;
    }
    auto t = sim.transcript();
    std::vector<int> processors;
    for (const Event& e : t)
        if (e.kind == EventKind::Command && e.rack == 2)
            processors.push_back(e.processor);
    EXPECT_EQ(processors, (std::vector<int>{0, 3, 7}));
}

TEST_F(OpticalCardTest, ExtraWordsOfPerProcessorCommands) {
    // Processor 5 (destination 0x45 on rack 2): open and close a component, then 56 takes its
    // word from the next output write and 57 answers the reply and the word.
    const int d = 0x45;
    for (std::uint32_t w : {deviceWord(d, 1, 5 << 12), deviceWord(d, 2, 0), deviceWord(d, 3, 9)})
        send(w);
    EXPECT_EQ(drain(), (std::vector<std::uint32_t>{0x00840000, 0x00840000, 0x00840001}));
    send(deviceWord(d, 56, 1 << 4 | 3));
    EXPECT_TRUE(drain().empty());                      // waits for its word
    card().write(OpticalCard::kOutput, 0xCAFEF00D);
    EXPECT_EQ(drain(), std::vector<std::uint32_t>{0x00840000});
    send(deviceWord(d, 57, 1 << 4 | 3));
    EXPECT_EQ(drain(), (std::vector<std::uint32_t>{0x00840000, 0xCAFEF00D}));
}

TEST_F(OpticalCardTest, BlocksMoveByDmaAndRequests) {
    // Device at rack 1 position 0: 40 words of external memory, pointer at it.
    for (std::uint32_t w : {deviceWord(2, 1, 0), deviceWord(2, 2, 0), deviceWord(2, 10, 40), deviceWord(2, 11, 0),
                            deviceWord(2, 26, 0), deviceWord(2, 3, 5), deviceWord(2, 38, 0)})
        send(w);
    drain();
    send(deviceWord(2, 47, 40));
    EXPECT_EQ(drain(), std::vector<std::uint32_t>{0x00840000});   // accepted
    for (std::uint32_t i = 0; i < 40; ++i)
        card().commonBuffer()[i] = 1000 + i;
    EXPECT_TRUE(card().dmaSend(25));
    // Every transfer starts at the beginning of the common buffer.
    for (std::uint32_t i = 0; i < 15; ++i)
        card().commonBuffer()[i] = 1025 + i;
    EXPECT_TRUE(card().dmaSend(15));
    send(deviceWord(2, 38, 0));
    drain();
    send(deviceWord(2, 42, 30));
    card().write(OpticalCard::kOutput, 42u << 16 | 10);           // the next request, same route
    EXPECT_EQ(card().read(OpticalCard::kInputCount), 40u);
    EXPECT_TRUE(card().dmaReceive(40));
    EXPECT_EQ(card().commonBuffer()[39], 1039u);
    EXPECT_FALSE(card().dmaReceive(1));                           // nothing waits
    sim.addFault({FaultKind::DmaFail, 47, -1, 1, 1, 0});
    send(deviceWord(2, 47, 4));
    drain();
    EXPECT_FALSE(card().dmaSend(4));
}

// A long read streams through the input FIFO while the next request is already queued; releasing
// the card drops what waits. The same with and without the transcript (its writes then take
// shorter paths).
TEST_F(OpticalCardTest, LongBlocksStreamWithAndWithoutTranscript) {
    constexpr std::uint32_t kWords = 3500, kSub = 1000;
    for (bool recording : {true, false}) {
        SCOPED_TRACE(recording);
        sim.configure(defaultConfig());
        sim.setRecording(recording);
        for (std::uint32_t w : {deviceWord(2, 1, 0), deviceWord(2, 2, 0), deviceWord(2, 10, kWords),
                                deviceWord(2, 11, 0), deviceWord(2, 26, 0), deviceWord(2, 3, 5), deviceWord(2, 38, 0)})
            send(w);
        drain();
        for (std::uint32_t done = 0; done < kWords; done += kSub) {
            const std::uint32_t n = std::min(kSub, kWords - done);
            send(deviceWord(2, 47, static_cast<int>(n)));
            ASSERT_EQ(drain(), std::vector<std::uint32_t>{0x00840000});
            for (std::uint32_t i = 0; i < n; ++i)
                card().commonBuffer()[i] = 0x5A000000u + done + i;
            ASSERT_TRUE(card().dmaSend(n));
        }
        send(deviceWord(2, 38, 0));
        drain();
        send(deviceWord(2, 42, static_cast<int>(kSub)));
        std::vector<std::uint32_t> back;
        for (std::uint32_t done = 0; done < kWords; done += kSub) {
            const std::uint32_t n = std::min(kSub, kWords - done), next = std::min(kSub, kWords - done - n);
            if (next)
                card().write(OpticalCard::kOutput, 42u << 16 | next);
            ASSERT_EQ(card().read(OpticalCard::kInputCount), n + next);
            ASSERT_TRUE(card().dmaReceive(n));
            back.insert(back.end(), card().commonBuffer(), card().commonBuffer() + n);
        }
        ASSERT_EQ(back.size(), kWords);
        for (std::uint32_t i = 0; i < kWords; ++i)
            ASSERT_EQ(back[i], 0x5A000000u + i) << i;
        EXPECT_EQ(card().read(OpticalCard::kStatus) & 0x100, 0x100u);   // input empty

        // Words waiting when the card is released are gone, also after an idle release.
        card().write(OpticalCard::kAddress, 0);
        send(deviceWord(2, 131, 0));
        card().write(OpticalCard::kAddress, 2);
        EXPECT_EQ(card().read(OpticalCard::kInputCount), 1u);
        card().write(OpticalCard::kAddress, 0);
        EXPECT_EQ(card().read(OpticalCard::kInputCount), 0u);
        EXPECT_EQ(card().read(OpticalCard::kStatus) & 0x100, 0x100u);
        // A half-sent block is dropped too: its words no longer reach the device.
        send(deviceWord(2, 38, 0));
        send(deviceWord(2, 47, 2));
        card().write(OpticalCard::kAddress, 0);
        send(deviceWord(2, 42, 1));
        EXPECT_EQ(drain(), std::vector<std::uint32_t>{0x5A000000u});
        EXPECT_EQ(sim.transcript().empty(), !recording);
    }
}

}  // namespace
}  // namespace vld::sim

#pragma once
// Simulated streaming cards (vendor 0x4550, device 0x0854) and the generator of the block stream
// they deliver.
//
// A card has two DMA channels. Its registers (32-bit words of region 2), for channel c:
//   c*64      status: bit 0 asks the host to restart the channel; writing 255 and then 0 clears it
//   c*64 + 2  bits 0-14: 32-bit words ready
//   4         written 0 by the host after it opened a DMA channel
// A DMA transfer from local address c*256 + 68 moves the words asked for from the channel's FIFO
// into the common buffer, which every streaming card shares (channel c of the k-th card uses
// slice c + 2k of eight).
//
// Cards on a bus configured with a frame rate send a stream of their own: from the moment the
// host opens a DMA channel until it closes it, the channel's FIFO fills with the blocks of
// kCardStream (StreamGenerator's frames, numbered on from where the last collection stopped) as
// the process clock passes, framesPerSecond of them a second. Frames that find the FIFO full
// are lost, as on a card whose host falls behind.
//
// Tests feed a channel with push() (bytes made by StreamGenerator), pause it, limit the ready
// counts so that transfers split blocks anywhere, raise the restart bit and inject DMA results.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "vld/export.h"
#include "vld/sim/simulator.h"

namespace vld::sim {

class VLD_EXPORT StreamingCard {
public:
    static constexpr std::uint16_t kVendor = 0x4550, kDevice = 0x0854;
    static constexpr int kChannels = 2;
    static constexpr std::uint32_t kReadyMask = 0x7FFF;
    static constexpr int kSuccess = 0x200;
    // What a channel's FIFO holds at most; the ready count tells at most kReadyMask words of it.
    static constexpr std::size_t kFifoBytes = 128 * 1024;

    std::uint32_t read(std::uint32_t word);
    void write(std::uint32_t word, std::uint32_t value);

    // ---- DMA (the SDK's view)
    bool openChannel(int channel);
    bool closeChannel(int channel);
    bool channelOpen(int channel) const;
    // Card to host: moves bytes/4 words of the channel whose local address this is into the
    // common buffer at offset; returns the SDK result (0x200 on success).
    int transfer(std::uint32_t localAddress, std::uint64_t offset, std::uint32_t bytes);
    void closeAll();

    // ---- Test control
    void push(int channel, std::span<const std::uint8_t> bytes);
    void pause(int channel, bool paused);
    // Ready counts reported in turn, one per transfer (cycling); empty: everything waiting.
    void setReadyPattern(int channel, std::vector<std::uint32_t> counts);
    // The restart bit stays set for the next n restarts of the channel.
    void requestRestarts(int channel, int n);
    // The next `times` transfers of the channel return code and move nothing.
    void failDma(int channel, int code, int times = 1);

    // ---- Observation
    struct Stats {
        int restartPulses = 0;          // 255 then 0 written to the status register
        int transfers = 0;              // successful DMA transfers
        std::uint64_t wordsMoved = 0;
        std::uint64_t lastOffset = 0;   // common-buffer offset of the last transfer
        int register4Writes = 0;
        std::uint64_t framesSent = 0;   // generated frames put into the FIFO
        std::uint64_t framesLost = 0;   // generated frames that found the FIFO full
    };
    Stats stats(int channel) const;
    std::size_t bytesWaiting(int channel) const;
    void reset();

private:
    friend class StreamingBus;
    explicit StreamingCard(class StreamingBus& bus) : m_bus(bus) {}
    struct Channel {
        std::vector<std::uint8_t> fifo;     // bytes waiting, from head
        std::size_t head = 0;
        bool paused = false;
        bool open = false;
        std::vector<std::uint32_t> pattern;
        std::size_t patternAt = 0;
        int restarts = 0;
        std::uint32_t lastStatus = 0;
        std::deque<int> dmaCodes;
        Stats stats;
        bool generating = false;                        // opened on a bus with a frame rate
        std::chrono::steady_clock::time_point started;  // when the channel was opened
        std::uint64_t due = 0;                          // frames generated since then
        std::uint64_t nextFrame = 0;                    // number of the next frame
        std::size_t waiting() const { return fifo.size() - head; }
    };
    std::uint32_t readyLocked(const Channel& ch) const;
    // Puts what the clock says the channel has sent since it was opened into its FIFO.
    void generateLocked(Channel& ch);

    StreamingBus& m_bus;
    int m_framesPerSecond = 0;
    mutable std::mutex m_lock;
    std::array<Channel, kChannels> m_ch;
};

// The streaming cards of the process, in PCI order, and the common buffer they share.
class VLD_EXPORT StreamingBus {
public:
    static constexpr std::uint64_t kBusAddress = 0x2F000000;   // the buffer's address for the cards' DMA

    StreamingBus();
    ~StreamingBus();
    // Replaces the cards (their state is cleared) and sizes the common buffer. Do it while no
    // card is open.
    void configure(const StreamingConfig& cfg);
    int count() const { return m_count; }
    StreamingCard& card(int k) { return *m_cards[static_cast<std::size_t>(k)]; }
    std::uint8_t* commonBuffer() { return m_buffer.data(); }
    std::uint32_t bufferBytes() const { return static_cast<std::uint32_t>(m_buffer.size()); }

private:
    friend class StreamingCard;
    int m_count = 0;
    // More than the streaming library can use: it must refuse the cards beyond its slices.
    std::array<std::unique_ptr<StreamingCard>, 8> m_cards;
    std::vector<std::uint8_t> m_buffer;
};

// The process's streaming cards, configured on first use from instance().config().streaming.
VLD_EXPORT StreamingBus& streaming();

// ---------------------------------------------------------------------------------------------
// Block stream generator. Every sample is a fixed function of (frame number, channel), so a
// reader can tell lost, repeated or invented data from good data.

struct StreamFormat {
    std::uint64_t descriptor = 0x0123456789ABCD00ull;   // byte 4 (the fifth) takes the format code
    int formatCode = 0;               // 0,1: 4 bytes; 2: 2; 3: 1; 4,5: 8
    std::uint32_t bodyWords = 4;      // L
    int blocksPerFrame = 1;           // the header value B (0 counts as 1)
};

// The stream a card sends of its own: frames of 8 channels of 32-bit samples, one block each.
inline constexpr StreamFormat kCardStream{.formatCode = 0, .bodyWords = 8, .blocksPerFrame = 1};

// What to spoil in one block.
struct BlockFault {
    int flipWord = -1;                            // body word to invert
    std::uint32_t footerZero = 0;                 // the footer's zero word
    std::optional<std::uint64_t> descriptor;      // another stream's descriptor
    std::optional<std::uint32_t> lengthField;     // header body length (the body keeps L words)
};

class VLD_EXPORT StreamGenerator {
public:
    explicit StreamGenerator(StreamFormat f) : m_f(f) {}
    const StreamFormat& format() const { return m_f; }
    static int sampleSize(int formatCode);
    int blocks() const { return m_f.blocksPerFrame ? m_f.blocksPerFrame : 1; }
    int channels() const;
    std::size_t payloadBytes() const;
    // A frame's blocks as they go on the wire: header, body and footer each.
    std::size_t frameBytes() const { return static_cast<std::size_t>(blocks()) * (24 + std::size_t{m_f.bodyWords} * 4 + 8); }
    // The descriptor with the format code in its fifth byte, as it goes on the wire.
    std::uint64_t wireDescriptor() const;

    // The frame as a reader must see it: channel c's sample at c * sampleSize, zeros beyond the
    // bodies.
    std::vector<std::uint8_t> payload(std::uint64_t frame) const;
    static std::uint8_t sampleByte(std::uint64_t frame, std::uint64_t channel, int byte);

    std::vector<std::uint8_t> block(std::uint64_t frame, int index, const BlockFault& fault = {}) const;
    std::vector<std::uint8_t> frames(std::uint64_t first, std::uint64_t count) const;
    // A header of another stream with plausible fields and a one-word body, and nothing after it.
    std::vector<std::uint8_t> falseHeader() const;
    // Bytes in which no block header can start.
    static std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed);

private:
    StreamFormat m_f;
};

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace vld::sim

// Simulated streaming cards and the block stream generator.
#include "vld/sim/streaming.h"

#include <algorithm>
#include <cstring>

#include "vld/clock.h"

namespace vld::sim {

namespace {

// Stores the low byte first, as do put32 and put64, so the stream is little-endian whatever the
// host's byte order is.
void put16(std::uint8_t* p, std::uint16_t v) { p[0] = v & 0xFF, p[1] = v >> 8; }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A stateless 64-bit scrambler: equal inputs give equal outputs, so expected sample bytes can be
// worked out again at any time instead of being stored.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Card

std::uint32_t StreamingCard::readyLocked(const Channel& ch) const {
    // A pause hides the waiting bytes from the count but does not remove them from the FIFO.
    if (ch.paused)
        return 0;
    // Counts whole 32-bit words, so 7 waiting bytes show as 1 word.
    std::uint64_t words = ch.waiting() / 4;
    // The pattern caps the count, it never raises it: with 60 words waiting and pattern {100, 40}
    // the count is 60, and 40 once a transfer has moved patternAt on, if that many words still
    // wait. The index wraps, so the pattern repeats.
    if (!ch.pattern.empty())
        words = std::min<std::uint64_t>(words, ch.pattern[ch.patternAt % ch.pattern.size()]);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(words, kReadyMask));
}

// Catches the FIFO up with the clock. There is no timer behind it: frames come into being when
// read() polls the ready count, and the caller must already hold m_lock.
void StreamingCard::generateLocked(Channel& ch) {
    if (!ch.generating || m_framesPerSecond <= 0)
        return;
    const auto elapsed = vld::time::clock().steadyNow() - ch.started;
    if (elapsed.count() <= 0)
        return;
    // Works in microseconds. For example 2,500,000 us at 3 frames per second gives 2 * 3 + 500,000
    // * 3 / 1,000,000 = 7 frames due.
    const auto us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    const auto rate = static_cast<std::uint64_t>(m_framesPerSecond);
    // Whole seconds and the rest apart: a long run at a high rate does not overflow.
    const std::uint64_t due = us / 1000000 * rate + us % 1000000 * rate / 1000000;
    // Both values are totals since the channel was opened, so rounding down does not add up from
    // poll to poll.
    if (due <= ch.due)
        return;
    const StreamGenerator gen(kCardStream);
    // The inner min keeps the subtraction from wrapping when push() has filled the FIFO beyond
    // kFifoBytes. The division leaves room for whole frames only.
    const std::uint64_t room = (kFifoBytes - std::min(kFifoBytes, ch.waiting())) / gen.frameBytes();
    const std::uint64_t missing = due - ch.due;
    const std::uint64_t sent = std::min(missing, room);
    // The oldest missing frames go in and the newest are dropped. With 10 missing and room for 6,
    // 6 are sent and 4 are lost.
    append(ch.fifo, gen.frames(ch.nextFrame, sent));
    ch.stats.framesSent += sent;
    ch.stats.framesLost += missing - sent;
    // Lost frames use up their numbers too, so the reader sees a gap in the data after an overrun.
    ch.nextFrame += missing;
    ch.due = due;
}

// Register addresses are in words, 64 to a channel: for channel 1, word 64 is the restart flag and
// word 66 the ready count. Other addresses read as 0.
std::uint32_t StreamingCard::read(std::uint32_t word) {
    std::lock_guard lk(m_lock);
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = m_ch[static_cast<std::size_t>(c)];
        if (word == static_cast<std::uint32_t>(c) * 64)
            return ch.restarts > 0 ? 1u : 0u;
        if (word == static_cast<std::uint32_t>(c) * 64 + 2) {
            // Must run before the count is taken, or frames due since the last poll would be
            // missing from it.
            generateLocked(ch);
            return readyLocked(ch);
        }
    }
    return 0;
}

void StreamingCard::write(std::uint32_t word, std::uint32_t value) {
    std::lock_guard lk(m_lock);
    // Word 4 lies inside channel 0's range but is no status register: its writes are just counted,
    // and the value is ignored.
    if (word == 4) {
        ++m_ch[0].stats.register4Writes;
        return;
    }
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = m_ch[static_cast<std::size_t>(c)];
        if (word != static_cast<std::uint32_t>(c) * 64)
            continue;
        // A restart pulse is 255 followed directly by 0 in the same register. Writing 255, 0, 0
        // makes one pulse, because lastStatus is 0 by the third write.
        if (value == 0 && ch.lastStatus == 255) {
            ++ch.stats.restartPulses;
            // A pulse takes back one requested restart, so after requestRestarts(c, 2) the flag
            // reads 1 until two pulses have come.
            if (ch.restarts > 0)
                --ch.restarts;
        }
        ch.lastStatus = value;
    }
}

// A channel has one user at a time: opening it again before it is closed fails and leaves its
// state alone.
bool StreamingCard::openChannel(int channel) {
    std::lock_guard lk(m_lock);
    if (channel < 0 || channel >= kChannels || m_ch[static_cast<std::size_t>(channel)].open)
        return false;
    Channel& ch = m_ch[static_cast<std::size_t>(channel)];
    ch.open = true;
    // Without a frame rate the FIFO is kept, so bytes pushed before the open can still be read.
    if (m_framesPerSecond > 0) {
        // A new collection starts at a frame's first block: nothing of the last one is left.
        ch.fifo.clear();
        ch.head = 0;
        ch.generating = true;
        // Start time and due total are set together, so no frames pile up for the time the channel
        // was closed. nextFrame is not reset here: frame numbers run on across collections.
        ch.started = vld::time::clock().steadyNow();
        ch.due = 0;
    }
    return true;
}

// Leaves the FIFO and the statistics in place; closing a channel that is not open fails.
bool StreamingCard::closeChannel(int channel) {
    std::lock_guard lk(m_lock);
    if (channel < 0 || channel >= kChannels || !m_ch[static_cast<std::size_t>(channel)].open)
        return false;
    m_ch[static_cast<std::size_t>(channel)].open = false;
    m_ch[static_cast<std::size_t>(channel)].generating = false;
    return true;
}

bool StreamingCard::channelOpen(int channel) const {
    std::lock_guard lk(m_lock);
    return channel >= 0 && channel < kChannels && m_ch[static_cast<std::size_t>(channel)].open;
}

void StreamingCard::closeAll() {
    std::lock_guard lk(m_lock);
    for (Channel& ch : m_ch)
        ch.open = ch.generating = false;
}

// Moves bytes from a channel's FIFO to the bus buffer, all of them or none. A failed call leaves
// the FIFO, the pattern position and the statistics unchanged.
int StreamingCard::transfer(std::uint32_t localAddress, std::uint64_t offset, std::uint32_t bytes) {
    constexpr int kFailed = 0x201;
    std::lock_guard lk(m_lock);
    // The address is in bytes, 256 to a channel, with the FIFO at 68. For example 324 = 256 + 68
    // selects channel 1.
    if (localAddress % 256 != 68 || localAddress / 256 >= kChannels)
        return kFailed;
    Channel& ch = m_ch[localAddress / 256];
    if (!ch.open)
        return kFailed;
    // A scripted code is used up before the range checks and ends the call without moving data,
    // whatever the code is.
    if (!ch.dmaCodes.empty()) {
        const int code = ch.dmaCodes.front();
        ch.dmaCodes.pop_front();
        return code;
    }
    const std::uint64_t size = m_bus.m_buffer.size();
    // Testing offset against size first keeps size - offset from wrapping below zero.
    if (bytes % 4 || offset > size || bytes > size - offset)
        return kFailed;
    if (bytes > ch.waiting())
        return 0x214;   // the words never came: the wait runs out
    std::memcpy(m_bus.m_buffer.data() + offset, ch.fifo.data() + ch.head, bytes);
    ch.head += bytes;
    // Keep the storage: a drained FIFO starts over, a long one moves its rest down.
    if (ch.head == ch.fifo.size()) {
        ch.fifo.clear();
        ch.head = 0;
    } else if (ch.head > ch.fifo.size() / 2) {
        // Less than half of the storage is left at this point, so a move copies fewer bytes than
        // have been read since head was last 0.
        ch.fifo.erase(ch.fifo.begin(), ch.fifo.begin() + static_cast<std::ptrdiff_t>(ch.head));
        ch.head = 0;
    }
    // The pattern moves on with a completed transfer, not with a poll, so repeated polls meet the
    // same cap.
    if (!ch.pattern.empty())
        ++ch.patternAt;
    ++ch.stats.transfers;
    ch.stats.wordsMoved += bytes / 4;
    ch.stats.lastOffset = offset;
    return kSuccess;
}

// Appends without regard to kFifoBytes or to whether the channel is open. at() throws for a bad
// channel number, a negative one included.
void StreamingCard::push(int channel, std::span<const std::uint8_t> bytes) {
    std::lock_guard lk(m_lock);
    Channel& ch = m_ch.at(static_cast<std::size_t>(channel));
    ch.fifo.insert(ch.fifo.end(), bytes.begin(), bytes.end());
}

// Affects the ready count alone: frames go on being generated at each poll, and transfer() does
// not look at the flag.
void StreamingCard::pause(int channel, bool paused) {
    std::lock_guard lk(m_lock);
    m_ch.at(static_cast<std::size_t>(channel)).paused = paused;
}

// Starts again at the first entry; an empty vector removes the cap.
void StreamingCard::setReadyPattern(int channel, std::vector<std::uint32_t> counts) {
    std::lock_guard lk(m_lock);
    Channel& ch = m_ch.at(static_cast<std::size_t>(channel));
    ch.pattern = std::move(counts);
    ch.patternAt = 0;
}

void StreamingCard::requestRestarts(int channel, int n) {
    std::lock_guard lk(m_lock);
    m_ch.at(static_cast<std::size_t>(channel)).restarts = n;
}

// Queues the code behind those already waiting; each transfer on the open channel then takes one.
void StreamingCard::failDma(int channel, int code, int times) {
    std::lock_guard lk(m_lock);
    for (int i = 0; i < times; ++i)
        m_ch.at(static_cast<std::size_t>(channel)).dmaCodes.push_back(code);
}

// The frame counts are as of the last poll of the ready register, since that is where frames are
// generated.
StreamingCard::Stats StreamingCard::stats(int channel) const {
    std::lock_guard lk(m_lock);
    return m_ch.at(static_cast<std::size_t>(channel)).stats;
}

// Gives the raw FIFO content: pause and pattern are ignored, and frames due since the last poll
// are not included.
std::size_t StreamingCard::bytesWaiting(int channel) const {
    std::lock_guard lk(m_lock);
    return m_ch.at(static_cast<std::size_t>(channel)).waiting();
}

// Queued faults, patterns and counters go as well; the card's frame rate stays.
void StreamingCard::reset() {
    std::lock_guard lk(m_lock);
    for (Channel& ch : m_ch)
        ch = Channel{};
}

// ---------------------------------------------------------------------------------------------
// Bus

StreamingBus::StreamingBus() {
    // Cards hold a reference to the bus because their transfers write into its buffer.
    for (auto& c : m_cards)
        c.reset(new StreamingCard(*this));
}

StreamingBus::~StreamingBus() = default;

void StreamingBus::configure(const StreamingConfig& cfg) {
    m_count = std::clamp(cfg.cards, 0, static_cast<int>(m_cards.size()));
    for (auto& c : m_cards) {
        // reset() takes the card's lock itself, so it has to finish before the lock is taken here.
        // Cards beyond m_count are reset too.
        c->reset();
        std::lock_guard lk(c->m_lock);
        c->m_framesPerSecond = std::max(cfg.framesPerSecond, 0);
    }
    // With no cards the buffer is empty, whatever size was configured.
    m_buffer.assign(m_count ? cfg.bufferBytes : 0, 0);
}

StreamingBus& streaming() {
    // Built on first use from the configuration of that moment, and never deleted, so it stays
    // usable while other static objects are destroyed at exit.
    static StreamingBus* bus = [] {
        auto* b = new StreamingBus;
        b->configure(instance().config().streaming);
        return b;
    }();
    return *bus;
}

// ---------------------------------------------------------------------------------------------
// Generator

int StreamGenerator::sampleSize(int code) {
    // Bytes per sample for a format code; 0 marks an unknown code, which channels() and block()
    // test for.
    switch (code) {
    case 0: case 1: return 4;
    case 2: return 2;
    case 3: return 1;
    case 4: case 5: return 8;
    default: return 0;
    }
}

// Rounds up, so a body that ends inside a sample still counts it: 12 body bytes of 8-byte samples
// make 2 channels and a 16-byte payload.
int StreamGenerator::channels() const {
    const std::uint64_t bytes = std::uint64_t(m_f.bodyWords) * 4 * static_cast<std::uint64_t>(blocks());
    const int s = sampleSize(m_f.formatCode);
    return s ? static_cast<int>((bytes + static_cast<std::uint64_t>(s) - 1) / static_cast<std::uint64_t>(s)) : 0;
}

std::size_t StreamGenerator::payloadBytes() const {
    return static_cast<std::size_t>(channels()) * static_cast<std::size_t>(sampleSize(m_f.formatCode));
}

std::uint64_t StreamGenerator::wireDescriptor() const {
    // The format code replaces bits 32 to 35, so the descriptor on the wire agrees with the sample
    // size used for the body.
    std::uint64_t d = m_f.descriptor & ~(0xFull << 32);
    return d | (std::uint64_t(m_f.formatCode & 0xF) << 32);
}

// A pure function of its arguments: payload() and block() both call it, which is why the expected
// payload matches what the blocks carry.
std::uint8_t StreamGenerator::sampleByte(std::uint64_t frame, std::uint64_t channel, int byte) {
    return static_cast<std::uint8_t>(mix(frame * 0x100000001ull + channel) >> (8 * byte));
}

std::vector<std::uint8_t> StreamGenerator::payload(std::uint64_t frame) const {
    const int s = sampleSize(m_f.formatCode);
    const std::size_t body = std::size_t(m_f.bodyWords) * 4 * static_cast<std::size_t>(blocks());
    // Starts as zeros, so the part of a last sample that the blocks do not fill stays zero.
    std::vector<std::uint8_t> p(payloadBytes(), 0);
    for (std::size_t j = 0; j < body; ++j)
        p[j] = sampleByte(frame, j / static_cast<std::size_t>(s), static_cast<int>(j % static_cast<std::size_t>(s)));
    return p;
}

std::vector<std::uint8_t> StreamGenerator::block(std::uint64_t frame, int index, const BlockFault& fault) const {
    const std::size_t bodyBytes = std::size_t(m_f.bodyWords) * 4;
    // A 24-byte header, the body, then an 8-byte footer.
    std::vector<std::uint8_t> b(24 + bodyBytes + 8, 0);
    put16(&b[0], 1);
    put16(&b[2], 0x5AA5);
    // A fault changes the header field alone; the body keeps its real content and length.
    put64(&b[4], fault.descriptor ? *fault.descriptor : wireDescriptor());
    put32(&b[12], fault.lengthField ? *fault.lengthField : m_f.bodyWords);
    for (int i = 0; i < 6; ++i)   // not interpreted: vary it, a reader must not care
        b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(frame >> (8 * i));
    b[22] = static_cast<std::uint8_t>(m_f.blocksPerFrame);
    b[23] = static_cast<std::uint8_t>(index);
    const int s = sampleSize(m_f.formatCode);
    // The position runs on across blocks, so a sample may straddle two. With 12-byte bodies and
    // 8-byte samples, block 1 starts at byte 12, which is sample 1, byte 4.
    const std::size_t first = static_cast<std::size_t>(index) * bodyBytes;
    for (std::size_t j = 0; j < bodyBytes; ++j) {
        const std::size_t at = first + j;
        b[24 + j] = s ? sampleByte(frame, at / static_cast<std::size_t>(s), static_cast<int>(at % static_cast<std::size_t>(s)))
                      : static_cast<std::uint8_t>(j);
    }
    // The first footer word is the XOR of the body words.
    std::uint32_t x = 0;
    for (std::size_t w = 0; w < m_f.bodyWords; ++w)
        x ^= get32(&b[24 + 4 * w]);
    put32(&b[24 + bodyBytes], x);
    put32(&b[28 + bodyBytes], fault.footerZero);
    // Must come after the checksum: inverting a word now leaves the footer disagreeing with the
    // body. A negative or too large flipWord changes nothing.
    if (fault.flipWord >= 0 && static_cast<std::size_t>(fault.flipWord) < m_f.bodyWords)
        for (int i = 0; i < 4; ++i)
            b[24 + 4 * static_cast<std::size_t>(fault.flipWord) + static_cast<std::size_t>(i)] ^= 0xFF;
    return b;
}

// Blocks follow in index order within each frame, with nothing between them; a count of 0 gives an
// empty vector.
std::vector<std::uint8_t> StreamGenerator::frames(std::uint64_t first, std::uint64_t count) const {
    std::vector<std::uint8_t> out;
    for (std::uint64_t f = first; f < first + count; ++f)
        for (int i = 0; i < blocks(); ++i)
            append(out, block(f, i));
    return out;
}

// A decoy for readers that search for block starts: the first two fields match a real block, but
// descriptor bits 8 to 15 are inverted and no body follows.
std::vector<std::uint8_t> StreamGenerator::falseHeader() const {
    std::vector<std::uint8_t> h(24, 0);
    put16(&h[0], 1);
    put16(&h[2], 0x5AA5);
    put64(&h[4], wireDescriptor() ^ 0xFF00);
    put32(&h[12], 1);
    h[22] = static_cast<std::uint8_t>(m_f.blocksPerFrame);
    h[23] = 0;
    return h;
}

// Repeatable for a given seed. Neighbouring seeds start 65,537 inputs apart, so shorter runs do
// not share values.
std::vector<std::uint8_t> StreamGenerator::noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(mix(seed * 0x10001ull + i) | 0x80);   // never 01 00: no version word
    return v;
}

}  // namespace vld::sim

// The reader: DMA from the card into chunks, stop detection, chunk recycling.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>

#include "Timer.h"
#include "VQ8eInternal.h"
#include "vld/clock.h"

namespace {

// The counters of every source together, under one lock.
std::mutex g_totalsLock;
StreamSource::Counters g_totals;

// A pass on which the card asks for a restart counts twice: readWords() counts kRestart, then
// returns false and run() counts kFailed.
enum { kData, kEmpty, kFailed, kRestart };

constexpr int kTransferTimeoutMs = 1000;

}  // namespace

StreamSource::StreamSource(PLXCard* card, bool detectStops) : m_card(card), m_detectStops(detectStops) {}

// The reader is joined first, so both lists can be emptied without their locks. Null entries in
// m_chunks are stop tokens; the chunks are raw operator new memory, hence the matching operator
// delete.
StreamSource::~StreamSource() {
    stop(true);
    while (!m_chunks.empty()) {
        if (Chunk* c = m_chunks.pop_front())
            ::operator delete(c);
    }
    for (Chunk* c : m_free)
        ::operator delete(c);
}

bool StreamSource::openChannel(PLXCard* card, int channel) {
    if (m_channel != kNoChannel)
        closeChannel();
    if (channel < 0 || channel > 1 || !card || !card->mapped() || card->index() >= PLXCard::kMaxCards)
        return false;
    m_card = card;
    const auto c = static_cast<std::uint32_t>(channel);
    // Channel 1 lies 64 register words and 256 local address units after channel 0: status 0 or
    // 64, count 2 or 66, local address 68 or 324.
    m_statusWord = c * 64;
    m_countWord = c * 64 + 2;
    m_localAddress = c * 256 + 68;
    // A card has two neighbouring slices, one for each channel. With a 65536-byte buffer in eight
    // slices, channel 0 of card 1 gets slice 2, at offset 16384.
    m_sliceOffset = static_cast<std::uint64_t>(c + 2u * static_cast<std::uint32_t>(std::max(card->index(), 0))) *
                    (card->commonBuffer().Size / PLXCard::kSlices);
    card->writeRegister(m_statusWord, 0);
    card->writeRegister(m_statusWord, 255);
    card->writeRegister(m_statusWord, 0);
    PLX_DMA_PROP prop;
    prop.Flags = 0x47;   // card to host
    prop.WidthCode = 0x03;
    if (PlxPci_DmaChannelOpen(card->device(), static_cast<std::uint8_t>(channel), &prop) != ApiSuccess)
        return false;
    card->writeRegister(4, 0);
    m_channel = static_cast<std::uint8_t>(channel);
    return true;
}

void StreamSource::closeChannel() {
    if (m_channel == kNoChannel || !m_card)
        return;
    PlxPci_DmaChannelClose(m_card->device(), m_channel);
    m_channel = kNoChannel;
}

// Call stop() between two runs: m_running goes false before the thread is joined, and assigning to
// a std::thread that is still joinable ends the program.
bool StreamSource::start() {
    if (m_channel == kNoChannel || m_running.load())
        return false;
    {
        std::lock_guard lk(m_countLock);
        m_counters = {};
    }
    m_stopRequest.store(false, std::memory_order_release);
    try {
        m_running.store(true);
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        m_running.store(false);
        return false;
    }
    return true;
}

// The flag changes under m_chunkLock so that takeChunk() cannot find it clear and then miss the
// notification before it sleeps.
void StreamSource::requestStop() {
    {
        std::lock_guard lk(m_chunkLock);
        m_stopRequest.store(true, std::memory_order_release);
    }
    m_chunkCond.notify_all();
}

// Joins before closing, since the reader uses the channel up to its last pass. Chunks still queued
// survive. Must not run on the reader's own thread, which cannot join itself.
void StreamSource::stop(bool close) {
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
    if (close)
        closeChannel();
}

// Callers set their abort flag first. Passing through the lock means that a waiter has either seen
// the flag or is already asleep and gets the notification.
void StreamSource::wake() {
    { std::lock_guard lk(m_chunkLock); }
    m_chunkCond.notify_all();
}

// On entry words is the wanted count, on success the count transferred, with 0 for an empty pass.
// The data lies in the shared slice and holds only until the next transfer.
bool StreamSource::readWords(const std::uint32_t** data, std::uint32_t* words, bool acceptPartial) {
    if (!m_card || !m_card->mapped()) {
        std::printf("Card not initialized!\n");
        requestStop();
        closeChannel();
        return false;
    }
    const std::uint64_t asked = *words;
    if (asked * 4 > m_card->commonBuffer().Size / 8) {
        std::printf("\nToo many words to read at once!\n");
        return false;
    }
    if (m_card->readRegister(m_statusWord) & 1) {
        count(kRestart);
        m_card->writeRegister(m_statusWord, 255);
        m_card->writeRegister(m_statusWord, 0);
        return false;
    }
    const std::uint32_t ready = m_card->readRegister(m_countWord) & 0x7FFF;
    // Too few words stay on the card for a later pass. With 300 ready of 1024 asked, a full-read
    // pass reports 0 and the next one, which accepts partial reads, takes the 300.
    if (!acceptPartial && ready < asked) {
        *words = 0;
        return true;
    }
    const std::uint32_t n = std::min<std::uint32_t>(*words, ready);
    if (n > 0) {
        PLX_DMA_PARAMS p;
        p.PciAddr = m_card->commonBuffer().PhysicalAddr + m_sliceOffset;
        p.LocalAddr = m_localAddress;
        p.ByteCount = n * 4;
        p.Direction = PLX_DMA_DIR::LocalToPci;
        const PLX_STATUS rc = PlxPci_DmaTransferBlock(m_card->device(), m_channel, &p, kTransferTimeoutMs);
        if (rc != ApiSuccess) {
            switch (rc) {
            case ApiInvalidPowerState: std::printf("\nDMA transfer failed with 'ApiInvalidPowerState'\n"); break;
            case ApiWaitTimeout: std::printf("\nDMA transfer failed with 'ApiWaitTimeout'\n"); break;
            case ApiDmaInProgress: std::printf("\nDMA transfer failed with 'ApiDmaInProgress'\n"); break;
            default: std::printf("\nDMA transfer failed with retval 0x%x\n", static_cast<unsigned>(rc)); break;
            }
            return false;
        }
    }
    *data = reinterpret_cast<const std::uint32_t*>(m_card->commonBufferAddress() + m_sliceOffset);
    *words = n;
    return true;
}

void StreamSource::run() {
    std::optional<vld::streaming::WinTimer> timer;
    if (m_detectStops) {
        timer.emplace();
        timer->setHistoryLength(100);
        timer->start();
    }
    bool flowing = false;
    bool acceptPartial = false;   // not on the first pass, not after a pass with data
    double mean = 0.0, deviation = 0.0;
    while (!m_stopRequest.load(std::memory_order_acquire)) {
        // With intervals of 10, 20, 10 and 20 ms the mean is 15 and the deviation 5, so a stop is
        // declared after 75 ms. Clearing flowing limits it to one token per pause, and a stream
        // that has not yet begun does not count as stopped.
        if (timer && flowing && timer->elapsed() > 10.0 * deviation + mean + 0.01) {
            flowing = false;
            m_stopCount.fetch_add(1, std::memory_order_acq_rel);
            queueToken();
        }
        const std::uint32_t* data = nullptr;
        std::uint32_t words = kReadWords;
        const bool ok = readWords(&data, &words, acceptPartial);
        if (ok && words > 0) {
            flowing = true;
            if (timer) {
                // Records the time since the previous data pass, or since the reader began for the
                // first one. A pause that was declared a stop is recorded too and so weighs on
                // later thresholds.
                timer->start(0.0, true);
                mean = timer->mean();
                deviation = timer->standardDeviation();
            }
            queue(data, std::size_t(words) * 4);
            count(kData);
            acceptPartial = false;
            vld::time::sleeper().yield();
        } else {
            count(ok ? kEmpty : kFailed);
            acceptPartial = true;
            vld::time::sleepMs(1);
        }
    }
    m_running.store(false);
}

void StreamSource::count(int kind) {
    auto bump = [kind](Counters& c) {
        switch (kind) {
        case kData: ++c.dataReads; break;
        case kEmpty: ++c.emptyReads; break;
        case kFailed: ++c.failedReads; break;
        default: ++c.restarts; break;
        }
    };
    {
        std::lock_guard lk(m_countLock);
        bump(m_counters);
    }
    std::lock_guard lk(g_totalsLock);
    bump(g_totals);
}

StreamSource::Counters StreamSource::counters() const {
    std::lock_guard lk(m_countLock);
    return m_counters;
}

StreamSource::Counters StreamSource::totals() {
    std::lock_guard lk(g_totalsLock);
    return g_totals;
}

// The bytes are copied because the next transfer overwrites the slice. New chunks hold at least a
// full read, so a recycled one fits the next read and steady streaming stops allocating.
void StreamSource::queue(const void* bytes, std::size_t n) {
    Chunk* c = nullptr;
    {
        std::lock_guard lk(m_freeLock);
        if (!m_free.empty()) {
            c = m_free.back();
            m_free.pop_back();
        }
    }
    if (c && c->capacity < n) {
        ::operator delete(c);
        c = nullptr;
    }
    if (!c) {
        const std::size_t capacity = std::max<std::size_t>(n, kReadWords * 4);
        c = static_cast<Chunk*>(::operator new(sizeof(Chunk) + capacity));
        c->capacity = static_cast<std::uint32_t>(capacity);
    }
    c->bytes = static_cast<std::uint32_t>(n);
    std::memcpy(c->data(), bytes, n);
    {
        std::lock_guard lk(m_chunkLock);
        m_chunks.push_back(c);
    }
    m_chunkCond.notify_one();
    chunkQueued();
}

void StreamSource::queueToken() {
    {
        std::lock_guard lk(m_chunkLock);
        m_chunks.push_back(nullptr);
    }
    m_chunkCond.notify_one();
}

void StreamSource::release(Chunk* c) {
    std::lock_guard lk(m_freeLock);
    m_free.push_back(c);
}

// The caller passes back its previous chunk, or null the first time. Abort wins over queued data,
// and queued data over a stop, so chunks queued before a stop are still handed out.
StreamSource::Take StreamSource::takeChunk(Chunk** chunk, const std::atomic<bool>& abort) {
    if (*chunk) {
        release(*chunk);
        *chunk = nullptr;
    }
    std::unique_lock lk(m_chunkLock);
    m_chunkCond.wait(lk, [&] {
        return !m_chunks.empty() || m_stopRequest.load(std::memory_order_acquire) || abort.load(std::memory_order_acquire);
    });
    if (abort.load(std::memory_order_acquire))
        return Take::Aborted;
    if (m_chunks.empty())
        return Take::Stopped;
    *chunk = m_chunks.pop_front();
    return *chunk ? Take::Data : Take::Token;
}

void StreamSource::waitForAbort(const std::atomic<bool>& abort) {
    std::unique_lock lk(m_chunkLock);
    m_chunkCond.wait(lk, [&] { return abort.load(std::memory_order_acquire); });
}

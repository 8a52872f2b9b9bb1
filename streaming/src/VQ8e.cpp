// The card object (frame list, waits, collection) and the public handle.
#include <algorithm>
#include <cstring>

#include "VQ8eInternal.h"

// ---------------------------------------------------------------------------------------------
// VQ8e_internal

VQ8e_internal::VQ8e_internal(PLXCard* card) : m_card(card) {}

VQ8e_internal::~VQ8e_internal() {
    stopCollecting();
    StreamConsumer::stop();   // a parser started on a source of the caller's
    delete m_card;
}

// Gives the payload behind the 24-byte header, and the same record again until deliverFrame()
// takes it. m_assembling and m_stash have no lock, so both methods belong on one thread.
std::uint8_t* VQ8e_internal::frameBuffer(std::size_t bytes) {
    if (!m_assembling) {
        // Freed buffers come over from the callers' free list in one go, not one lock per frame.
        if (m_stash.empty()) {
            std::lock_guard lk(m_freeLock);
            m_stash.swap(m_free);
        }
        if (!m_stash.empty()) {
            m_assembling = std::move(m_stash.back());
            m_stash.pop_back();
        } else {
            m_assembling = std::make_unique<Frame>();
        }
    }
    // Every record has the one size of the current format, so a reused one keeps its zero
    // padding; a record of another size starts over.
    if (m_assembling->size() != 24 + bytes)
        m_assembling->assign(24 + bytes, 0);
    return m_assembling->data() + 24;
}

// Needs a frameBuffer() call before it, which leaves the record in m_assembling.
void VQ8e_internal::deliverFrame(const std::uint8_t* header) {
    std::unique_ptr<Frame> f = std::move(m_assembling);
    std::memcpy(f->data(), header, 24);
    bool waiters;
    {
        std::lock_guard lk(m_frameLock);
        m_frames.push_back(std::move(f));
        // A waiter registers and tests the queue under this same lock, so with a count of zero
        // here a later waiter finds the frame by itself and the notification can be skipped.
        waiters = m_waiters > 0;
    }
    if (waiters)
        m_frameCond.notify_one();
}

// The stop count changes without m_frameLock. Passing through the lock ensures that a waiter which
// tested the old count is asleep by now and hears the notification.
bool VQ8e_internal::endOfData() {
    { std::lock_guard lk(m_frameLock); }
    m_frameCond.notify_all();
    return false;
}

bool VQ8e_internal::startCollecting(bool detectStops) {
    std::lock_guard general(m_lock);
    if (!m_card || m_source)
        return false;   // already collecting: that collection goes on
    auto source = std::make_unique<StreamSource>(m_card, detectStops);
    if (!source->openChannel(m_card, 0))
        return false;
    StreamSource* raw = source.get();
    {
        std::lock_guard lk(m_frameLock);
        m_source = std::move(source);
        // A new source is compared with a stop count of 0; -1 turns the comparison off.
        m_stopCountAtStart = detectStops ? 0 : -1;
        m_collecting = true;
    }
    // The consumer starts first, so it is there when the reader queues its first chunk. If either
    // fails, the code below undoes both in the order of stopCollecting().
    if (StreamConsumer::start(raw) && raw->start())
        return true;
    raw->stop(true);
    {
        std::lock_guard lk(m_frameLock);
        m_collecting = false;
    }
    StreamConsumer::stop();
    std::unique_ptr<StreamSource> gone;
    {
        std::lock_guard lk(m_frameLock);
        gone = std::move(m_source);
    }
    return false;
}

// The reader is joined first, so no new chunk arrives while the parser is being stopped.
// m_frameLock is not held across StreamConsumer::stop(), because deliverFrame() and endOfData()
// need it. Frames already delivered stay readable.
void VQ8e_internal::stopCollecting() {
    std::lock_guard general(m_lock);
    if (!m_source)
        return;
    m_source->stop(true);
    {
        std::lock_guard lk(m_frameLock);
        m_collecting = false;
    }
    m_frameCond.notify_all();
    StreamConsumer::stop();
    std::unique_ptr<StreamSource> gone;
    {
        std::lock_guard lk(m_frameLock);
        gone = std::move(m_source);
    }
}

// Must come before deletion: it returns only when no thread is left in waitForDataReady().
// m_releasing stays set, so a wait that begins meanwhile does not sleep.
void VQ8e_internal::release() {
    stopCollecting();
    std::unique_lock lk(m_frameLock);
    m_releasing = true;
    m_frameCond.notify_all();
    m_leftCond.wait(lk, [this] { return m_waiters == 0; });
}

// The caller holds m_frameLock, which guards m_source. Once true it stays true for this
// collection, even if data flows again, since the starting count is not moved on.
bool VQ8e_internal::stopDetectedLocked() const {
    return m_stopCountAtStart >= 0 && m_source &&
           m_source->stopCount() != static_cast<std::uint64_t>(m_stopCountAtStart);
}

// Returns the number of frames, or 0 when none will come. ms is no deadline: a timeout only makes
// the loop test again, and 0 or less sleeps until notified.
std::uint64_t VQ8e_internal::waitForDataReady(int ms) {
    std::unique_lock lk(m_frameLock);
    ++m_waiters;
    std::uint64_t result = 0;
    for (;;) {
        if (!m_frames.empty()) {
            result = m_frames.size();
            break;
        }
        // Nothing will come: collection ended, the card goes away, or the stream stopped.
        if (!m_collecting || m_releasing || stopDetectedLocked())
            break;
        if (ms > 0)
            m_frameCond.wait_for(lk, std::chrono::milliseconds(ms));
        else
            m_frameCond.wait(lk);
    }
    // Signalled with the lock held: release() cannot return, and the object cannot be deleted,
    // until this thread has let go of the lock.
    if (--m_waiters == 0 && m_releasing)
        m_leftCond.notify_all();
    return result;
}

int VQ8e_internal::waiting() {
    std::lock_guard lk(m_frameLock);
    return m_waiters;
}

std::uint64_t VQ8e_internal::samplesReady(bool* stopped) {
    std::lock_guard lk(m_frameLock);
    if (stopped)
        *stopped = stopDetectedLocked();
    return m_frames.size();
}

// The caller holds m_frameLock and has checked that a frame is there. m_freeLock is taken inside
// m_frameLock here, so no code may nest them the other way round; frameBuffer() takes m_freeLock
// alone.
void VQ8e_internal::dropFront(bool freeMemory) {
    std::unique_ptr<Frame> f = m_frames.pop_front();
    if (freeMemory)
        return;
    std::lock_guard lk(m_freeLock);
    m_free.push_back(std::move(f));
}

void VQ8e_internal::flushBufferedData(int n, bool freeMemory) {
    std::lock_guard lk(m_frameLock);
    // -1 means all frames, other negatives none, and a large n is cut to what exists: with 5
    // frames queued, -2 drops 0 and 9 drops 5.
    std::size_t count = n == -1 ? m_frames.size() : static_cast<std::size_t>(std::max(n, 0));
    count = std::min(count, m_frames.size());
    for (std::size_t i = 0; i < count; ++i)
        dropFront(freeMemory);
}

// Copies the oldest frames without removing them; flushBufferedData() does that. While
// numChannels() is still 0, each channel number is refused with -3.
int VQ8e_internal::readChannel(int channel, void* buffer, int n) {
    std::lock_guard lk(m_frameLock);
    if (channel < 0 || channel >= numChannels()) {
        m_lastError = 3;
        return -3;
    }
    if (!buffer || n <= 0)
        return 0;
    const auto size = static_cast<std::size_t>(sampleSize());
    const std::size_t frames = std::min<std::size_t>(static_cast<std::size_t>(n), m_frames.size());
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t at = 24 + static_cast<std::size_t>(channel) * size;
    for (std::size_t i = 0; i < frames; ++i)
        std::memcpy(out + i * size, m_frames[i]->data() + at, size);
    return static_cast<int>(frames);
}

// Channels lie n samples apart even when fewer frames exist, so the buffer needs channels * n *
// size bytes. With n = 10 and 3 frames, channel 1 starts at sample 10 and samples 3 to 9 stay
// untouched.
int VQ8e_internal::readBlock(void* buffer, int n) {
    std::lock_guard lk(m_frameLock);
    if (!buffer || n <= 0)
        return 0;
    const auto size = static_cast<std::size_t>(sampleSize());
    const auto channels = static_cast<std::size_t>(numChannels());
    const auto stride = static_cast<std::size_t>(n);
    const std::size_t frames = std::min(stride, m_frames.size());
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint8_t* payload = m_frames[i]->data() + 24;
        for (std::size_t c = 0; c < channels; ++c)
            std::memcpy(out + (c * stride + i) * size, payload + c * size, size);
    }
    return static_cast<int>(frames);
}

// ---------------------------------------------------------------------------------------------
// VQ8e

int VQ8e::cardCount() {
    int type = PLXCard::kStreamingCard;
    return PLXCard::findCard(-1, nullptr, &type);
}

VQ8e* VQ8e::connectToCard(unsigned int n) {
    auto card = std::make_unique<PLXCard>();
    // Numbers above INT_MAX are refused before the cast could make them negative. The handle
    // returned below owns the card and goes back through releaseCard().
    if (n > 0x7FFFFFFF || !card->open(static_cast<int>(n)))
        return nullptr;
    return new VQ8e(new VQ8e_internal(card.release()));
}

void VQ8e::releaseCard(VQ8e* card) {
    if (!card)
        return;
    card->m_card->release();
    delete card->m_card;
    delete card;
}

bool VQ8e::startCollecting(bool detectStops) { return m_card->startCollecting(detectStops); }
void VQ8e::stopCollecting() { m_card->stopCollecting(); }
void VQ8e::flushBufferedData(int n, bool freeMemory) { m_card->flushBufferedData(n, freeMemory); }
int VQ8e::getLastError() { return m_card->getLastError(); }
std::uint64_t VQ8e::waitForDataReady(int ms) { return m_card->waitForDataReady(ms); }
std::uint64_t VQ8e::samplesReady(bool* stopped) { return m_card->samplesReady(stopped); }
int VQ8e::numChannels() { return m_card->numChannels(); }
int VQ8e::numBlocks() { return m_card->numBlocks(); }
int VQ8e::dataSampleSize() { return m_card->sampleSize(); }
int VQ8e::readChannel(int channel, void* buffer, int n) { return m_card->readChannel(channel, buffer, n); }
int VQ8e::readBlock(void* buffer, int n) { return m_card->readBlock(buffer, n); }

// ---------------------------------------------------------------------------------------------
// Plain functions

int cardCount() { return VQ8e::cardCount(); }
VQ8e* connectToCard(unsigned int n) { return VQ8e::connectToCard(n); }
void releaseCard(VQ8e* card) { VQ8e::releaseCard(card); }
// From here on a null card gives false or 0, or does nothing; for the counts that looks the same
// as no data being ready.
bool startCollecting(VQ8e* card, bool detectStops) { return card && card->startCollecting(detectStops); }
void stopCollecting(VQ8e* card) {
    if (card)
        card->stopCollecting();
}
void flushBufferedData(VQ8e* card, int n, bool freeMemory) {
    if (card)
        card->flushBufferedData(n, freeMemory);
}
int getLastError(VQ8e* card) { return card ? card->getLastError() : 0; }
std::uint64_t waitForDataReady(VQ8e* card, int ms) { return card ? card->waitForDataReady(ms) : 0; }
std::uint64_t samplesReady(VQ8e* card, bool* stopped) { return card ? card->samplesReady(stopped) : 0; }
int numChannels(VQ8e* card) { return card ? card->numChannels() : 0; }
int numBlocks(VQ8e* card) { return card ? card->numBlocks() : 0; }
int dataSampleSize(VQ8e* card) { return card ? card->dataSampleSize() : 0; }
int readChannel(VQ8e* card, int channel, void* buffer, int n) {
    return card ? card->readChannel(channel, buffer, n) : 0;
}
int readBlock(VQ8e* card, void* buffer, int n) { return card ? card->readBlock(buffer, n) : 0; }
const char* revisionString() { return "23714"; }

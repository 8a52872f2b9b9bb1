#pragma once
// The inner classes of the streaming card library: the card table and the opened card
// (PLXCard), the reader that moves the card's DMA data into chunks (StreamSource), the parser
// that turns the chunks into frames (StreamConsumer) and the card object behind a VQ8e handle
// (VQ8e_internal).
//
// Block on the wire (little-endian): version 1 (2 bytes), magic 0x5AA5 (2), stream descriptor (8,
// its fifth byte holds the sample format code in the low four bits), body length in 32-bit
// words (4, at most 0xFFFF), 6 bytes not interpreted, blocks per frame (1, 0 counts as 1), block
// index (1); the body; the XOR of the body words (4) and a zero word (4).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VQ8eStreaming.h"
#include "vld/export.h"
#include "vld/pci.h"

namespace vld::streaming {

// A first-in first-out list that keeps its storage, so a steady stream allocates nothing.
template <typename T>
class Ring {
public:
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    T& operator[](std::size_t i) { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
    T& front() { return (*this)[0]; }
    void push_back(T v) {
        if (m_count == m_slots.size())
            grow();
        (*this)[m_count] = std::move(v);
        ++m_count;
    }
    T pop_front() {
        T v = std::move(front());
        m_head = (m_head + 1) & (m_slots.size() - 1);
        --m_count;
        return v;
    }

private:
    void grow() {
        std::vector<T> bigger(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i)
            bigger[i] = std::move((*this)[i]);
        m_slots = std::move(bigger);
        m_head = 0;
    }
    std::vector<T> m_slots;
    std::size_t m_head = 0, m_count = 0;
};

class HighResTimer;

}  // namespace vld::streaming

// Card identification: vendor id, device id and card type; the table ends with a zero row.
struct VLD_EXPORT PLXCardId {
    std::uint16_t vendor;
    std::uint16_t device;
    int type;   // 1 the gigabit interface card (not served here), 2 the streaming card
};
VLD_EXPORT extern const PLXCardId plxCardTable[];

class VLD_EXPORT PLXCard {
public:
    static constexpr int kStreamingCard = 2;
    // The common buffer holds eight slices, channel c of card k in slice c + 2k: four cards.
    static constexpr int kSlices = 8;
    static constexpr int kMaxCards = kSlices / 2;

    PLXCard();
    virtual ~PLXCard();
    PLXCard(const PLXCard&) = delete;
    PLXCard& operator=(const PLXCard&) = delete;
    // Opens the n-th card of type 2: open, reset, map region 2 and the common buffer. Each
    // failure prints its text and returns false; a card without a slice of the common buffer
    // is refused.
    virtual bool open(int n);

    // Walks the SDK's devices; a device counts when its ids are in the table and, when *type is
    // not 0, its type is *type. n = -1 counts them; otherwise finds the n-th (key and *type set).
    static int findCard(int n, PLX_DEVICE_KEY* key, int* type);

    int index() const { return m_index; }
    int type() const { return m_type; }
    PLX_DEVICE_OBJECT* device() { return &m_device; }
    const PLX_PHYSICAL_MEM& commonBuffer() const { return m_buffer; }
    std::uint8_t* commonBufferAddress() const { return m_bufferAddress; }
    bool mapped() const { return m_bar2 != nullptr; }
    std::uint32_t readRegister(std::uint32_t word) const { return m_bar2->read(word); }
    void writeRegister(std::uint32_t word, std::uint32_t value) { m_bar2->write(word, value); }

private:
    int m_index = -1;
    int m_type = kStreamingCard;
    PLX_DEVICE_OBJECT m_device{};
    PLX_PHYSICAL_MEM m_buffer{};
    vld::pci::IRegisterFile* m_bar2 = nullptr;
    std::uint8_t* m_bufferAddress = nullptr;
};

// The reader: polls the card, copies each DMA transfer into a chunk and queues it for the parser.
class VLD_EXPORT StreamSource {
public:
    // A heap block: the byte count, the bytes the block can hold, then the stream data.
    struct Chunk {
        std::uint32_t bytes;
        std::uint32_t capacity;
        std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    };
    enum class Take { Data, Token, Stopped, Aborted };
    struct Counters {
        std::uint64_t dataReads = 0, emptyReads = 0, failedReads = 0, restarts = 0;
    };
    static constexpr std::uint8_t kNoChannel = 255;
    static constexpr std::uint32_t kReadWords = 1024;

    // card may be null for a source fed only through queue().
    StreamSource(PLXCard* card, bool detectStops);
    virtual ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Channel 0 or 1: restarts its status register, opens the SDK channel, writes 0 to word 4.
    virtual bool openChannel(PLXCard* card, int channel);
    virtual void closeChannel();
    // Starts the reader thread (needs an open channel).
    virtual bool start();
    // Up to *words words (partial only when accepted); *data then points at them in the common
    // buffer. False on failure, with its text printed.
    virtual bool readWords(const std::uint32_t** data, std::uint32_t* words, bool acceptPartial);
    virtual void chunkQueued() {}

    // Requests the stop, wakes the parser, waits for the reader; closes the channel when asked.
    void stop(bool close = true);
    void requestStop();
    bool stopRequested() const { return m_stopRequest.load(std::memory_order_acquire); }
    // Appends a copy of the bytes as a chunk (what the reader does with each transfer).
    void queue(const void* bytes, std::size_t n);
    // Hands *chunk back for reuse, then takes the oldest chunk, waiting while there is none and
    // neither a stop is requested nor *abort is set. Token: the wake-up of a detected stop.
    Take takeChunk(Chunk** chunk, const std::atomic<bool>& abort);
    // Waits until *abort is set (the consumer is stopped).
    void waitForAbort(const std::atomic<bool>& abort);
    // Wakes takeChunk and waitForAbort so that they look at their abort flag again.
    void wake();

    std::uint64_t stopCount() const { return m_stopCount.load(std::memory_order_acquire); }
    Counters counters() const;
    // The counters of every source of the process together.
    static Counters totals();

private:
    void run();
    void release(Chunk* c);
    void queueToken();
    void count(int kind);

    mutable std::mutex m_countLock;
    Counters m_counters;
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    PLXCard* m_card;
    std::uint32_t m_statusWord = 0, m_countWord = 2, m_localAddress = 68;
    std::uint64_t m_sliceOffset = 0;
    std::uint8_t m_channel = kNoChannel;
    std::mutex m_freeLock;
    std::vector<Chunk*> m_free;
    std::mutex m_chunkLock;
    std::condition_variable m_chunkCond;
    vld::streaming::Ring<Chunk*> m_chunks;
    bool m_detectStops;
    std::atomic<std::uint64_t> m_stopCount{0};
};

// The parser: reads the source's chunks, finds and checks blocks and delivers complete frames.
class VLD_EXPORT StreamConsumer {
public:
    StreamConsumer();
    virtual ~StreamConsumer();
    StreamConsumer(const StreamConsumer&) = delete;
    StreamConsumer& operator=(const StreamConsumer&) = delete;

    virtual bool start(StreamSource* source);
    virtual bool isRunning() const;
    virtual void stop();
    virtual void started() {}
    // A complete frame: the header of its last block and channels * sample size payload bytes.
    virtual void deliver(const std::uint8_t* header, const std::uint8_t* payload);
    // The frame being assembled, at least `bytes` long, made if there is none: the parser writes
    // each block's body straight into it. Bytes past the blocks' bodies are zero, and it stays the
    // same buffer until deliverFrame. The default is a buffer of the parser's own.
    virtual std::uint8_t* frameBuffer(std::size_t bytes);
    // The frame in frameBuffer is complete (header: that of its last block); the default hands it
    // to deliver. The next frame asks for a buffer again.
    virtual void deliverFrame(const std::uint8_t* header);
    // No chunk to read (the source stopped, or a detected stream stop). True ends the reading.
    virtual bool endOfData() { return true; }
    virtual void finished() {}

    // The current frame format: 0 until a block has passed its footer check.
    int numChannels() const;
    int numBlocks() const;
    int sampleSize() const;
    std::size_t payloadBytes() const;

protected:
    // The parser's loop, on the calling thread, until the reading ends.
    void run(StreamSource* source);

private:
    struct Format {
        std::uint8_t header[24];
        std::uint32_t bodyWords;
        int blocks;
        int sampleSize;
        int channels;
        std::size_t payload;
    };
    bool read(void* to, std::size_t n);
    bool findHeader(std::uint8_t* window);
    bool acceptable(const std::uint8_t* h) const;
    static Format describe(const std::uint8_t* h);
    std::size_t frameBytes(std::size_t bodyBytes, int blocks) const {
        return std::max(m_format.payload, bodyBytes * static_cast<std::size_t>(blocks));
    }

    StreamSource* m_source = nullptr;
    Format m_format{};
    std::atomic<bool> m_formatSet{false};
    StreamSource::Chunk* m_chunk = nullptr;
    std::size_t m_pos = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::vector<std::uint8_t> m_frame;     // the default frameBuffer
    std::uint8_t* m_assembly = nullptr;    // frameBuffer's answer for the frame in progress
    std::vector<std::uint8_t> m_scratch;   // a block's body while no format is current
};

// The card object behind a VQ8e handle.
class VLD_EXPORT VQ8e_internal : public StreamConsumer {
public:
    // card may be null (the object is then fed through a source of its own).
    explicit VQ8e_internal(PLXCard* card);
    ~VQ8e_internal() override;

    std::uint8_t* frameBuffer(std::size_t bytes) override;
    void deliverFrame(const std::uint8_t* header) override;
    // Wakes the frame waiters; the parser keeps reading until it is stopped.
    bool endOfData() override;

    bool startCollecting(bool detectStops);
    void stopCollecting();
    // Wakes every waiter (they return 0) and waits until they have left.
    void release();
    void flushBufferedData(int n, bool freeMemory);
    int getLastError() const { return m_lastError.load(); }
    std::uint64_t waitForDataReady(int ms);
    std::uint64_t samplesReady(bool* stopped);
    int readChannel(int channel, void* buffer, int n);
    int readBlock(void* buffer, int n);
    PLXCard* card() const { return m_card; }
    // Callers inside waitForDataReady.
    int waiting();

private:
    using Frame = std::vector<std::uint8_t>;   // 24 header bytes and the payload
    bool stopDetectedLocked() const;
    void dropFront(bool freeMemory);

    PLXCard* m_card;
    std::atomic<int> m_lastError{0};
    std::vector<std::unique_ptr<Frame>> m_free;
    std::vector<std::unique_ptr<Frame>> m_stash;   // free buffers the parser has taken over
    std::unique_ptr<Frame> m_assembling;           // the parser's frame in progress
    vld::streaming::Ring<std::unique_ptr<Frame>> m_frames;
    std::mutex m_lock;
    std::mutex m_freeLock;
    std::mutex m_frameLock;
    std::condition_variable m_frameCond;
    std::condition_variable m_leftCond;       // the last waiter left while releasing
    std::int64_t m_stopCountAtStart = -1;
    std::unique_ptr<StreamSource> m_source;   // while collecting
    bool m_collecting = false;                // under the frame lock
    bool m_releasing = false;
    int m_waiters = 0;
};

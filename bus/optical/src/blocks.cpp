// jGBflat block transfers: pieces with retries and recovery, DMA sub-blocks through the common
// buffer, and the programmed-I/O path.
#include <algorithm>
#include <cstring>

#include "gb_internal.h"
#include "jGBflat.h"
#include "vld/clock.h"

namespace gb {

namespace {

constexpr int kPieceWords = 32000;
constexpr int kSubBlockWords = 1000;
constexpr int kTries = 3;
constexpr int kFifoWords = 512;          // the card's output buffer
constexpr int kPioChunkIn = 128;

// The waits of the block paths: the poll count, yielding on every poll.
template <typename Done>
int waitYielding(Done done) {
    for (int remaining = pollCount(); remaining > 0; --remaining) {
        std::uint32_t s = rd(kStatus);
        if (s & kStError)
            return kErrComm;
        if (done(s))
            return 0;
        vld::time::sleeper().yield();
    }
    return kErrComm;
}

// The DMA resources of one piece, given back on every way out.
class DmaSession {
public:
    explicit DmaSession(bool send) {
        Card& c = card();
        const PLX_DMA_PROP prop{static_cast<std::uint8_t>(send ? 0x41 : 0x47), 3};
        if (PlxPci_CommonBufferProperties(&c.device, &m_mem) != ApiSuccess ||
            m_mem.Size < kSubBlockWords * 4)
            return;
        if (PlxPci_DmaChannelOpen(&c.device, 0, &prop) != ApiSuccess)
            return;
        m_channel = true;
        if (PlxPci_CommonBufferMap(&c.device, &m_mem) != ApiSuccess || m_mem.UserAddr == 0)
            return;
        m_mapped = true;
    }
    ~DmaSession() {
        Card& c = card();
        if (m_mapped)
            PlxPci_CommonBufferUnmap(&c.device, &m_mem);
        if (m_channel)
            PlxPci_DmaChannelClose(&c.device, 0);
        wr(kAddress, 0);
    }
    DmaSession(const DmaSession&) = delete;
    DmaSession& operator=(const DmaSession&) = delete;

    bool ready() const { return m_channel && m_mapped; }
    std::uint32_t* buffer() const { return reinterpret_cast<std::uint32_t*>(m_mem.UserAddr); }
    bool transfer(int words, bool send) {
        PLX_DMA_PARAMS p;
        p.PciAddr = m_mem.PhysicalAddr;
        p.LocalAddr = send ? 4 : 68;
        p.ByteCount = static_cast<std::uint32_t>(words) * 4;
        p.Direction = send ? PLX_DMA_DIR::PciToLocal : PLX_DMA_DIR::LocalToPci;
        return PlxPci_DmaTransferBlock(&card().device, 0, &p, 1000) == ApiSuccess;
    }

private:
    PLX_PHYSICAL_MEM m_mem;
    bool m_channel = false;
    bool m_mapped = false;
};

int dmaSend(int destination, int command, const int* words, int count) {
    DmaSession dma(true);
    if (!dma.ready())
        return kErrComm;
    for (int done = 0; done < count;) {
        const int n = std::min(kSubBlockWords, count - done);
        int reply = 0;
        if (int r = commandCore(destination, command, n, &reply))
            return r;
        if (reply & 0xFFFF)
            return kErrComm;  // the device refused the block
        std::memcpy(dma.buffer(), words + done, static_cast<std::size_t>(n) * 4);
        if (!dma.transfer(n, true))
            return kErrComm;
        if (int r = waitYielding([](std::uint32_t s) { return (s & kStOutReady) != 0; }))
            return r;
        if (int r = commandCore(destination, 129, 0, &reply))
            return r;
        if (((static_cast<std::uint32_t>(reply) >> 16) & 0xFFFF) != (static_cast<std::uint32_t>(reply) & 0xFFFF))
            return kErrComm;
        done += n;
    }
    return 0;
}

int dmaReceive(int destination, int command, int* words, int count) {
    DmaSession dma(false);
    if (!dma.ready())
        return kErrComm;
    int n = std::min(kSubBlockWords, count);
    if (int r = commandCore(destination, command, n, nullptr))
        return r;
    for (int done = 0; done < count;) {
        const auto want = static_cast<std::uint32_t>(n);
        if (int r = waitYielding([want](std::uint32_t) { return rd(kInputCount) >= want; }))
            return r;
        const int next = std::min(kSubBlockWords, count - done - n);
        if (next > 0)
            wr(kOutput, static_cast<std::uint32_t>(command & 0xFF) << 16 | static_cast<std::uint32_t>(next));
        if (!dma.transfer(n, false))
            return kErrComm;
        std::memcpy(words + done, dma.buffer(), static_cast<std::size_t>(n) * 4);
        done += n;
        n = next;
    }
    return 0;
}

bool idle(std::uint32_t s) { return (s & 0x1FFF) == 0x1550; }

// Programmed I/O: the data words go through the output and input word registers, paced by the
// card's buffer levels.
int pioSend(int destination, int command, const int* words, int count) {
    wr(kAddress, 0);
    int reply = 0;
    int r = commandCore(destination, command, count, &reply);
    if (r || (reply & 0xFFFF)) {
        wr(kAddress, 0);
        return kErrComm;
    }
    r = waitYielding(idle);
    for (int done = 0; r == 0 && done < count;) {
        int room = 0;
        // Each chunk waits with a fresh poll count: yielding, then 1 ms sleeps for the last ten.
        int remaining = pollCount();
        for (; remaining > 0; --remaining) {
            std::uint32_t s = rd(kStatus);
            if (s & kStError)
                break;
            room = kFifoWords - static_cast<int>(rd(kOutput));
            if (!(s & kStOutFull) && room > 0)
                break;
            if (remaining > 10)
                vld::time::sleeper().yield();
            else
                vld::time::sleepMs(1);
        }
        if (remaining == 0 || (rd(kStatus) & kStError)) {
            r = kErrComm;
            break;
        }
        const int chunk = std::min(room, count - done);
        for (int i = 0; i < chunk; ++i)
            wr(kOutput, static_cast<std::uint32_t>(words[done + i]));
        done += chunk;
    }
    if (r == 0)
        r = waitYielding([](std::uint32_t) { return rd(kOutput) == 0; });
    if (r == 0)
        r = waitYielding(idle);
    wr(kAddress, 0);
    return r;
}

int pioReceive(int destination, int command, int* words, int count) {
    wr(kAddress, 0);
    if (int r = commandCore(destination, command, count, nullptr)) {
        wr(kAddress, 0);
        return r;
    }
    int r = 0;
    for (int done = 0; done < count;) {
        const int left = count - done;
        r = waitYielding([left](std::uint32_t) {
            const auto waiting = static_cast<int>(rd(kInputCount));
            return waiting >= kPioChunkIn || waiting >= left;
        });
        if (r)
            break;
        const auto waiting = static_cast<int>(rd(kInputCount));
        if (waiting > left) {
            r = kErrComm;
            break;
        }
        for (int i = 0; i < waiting; ++i)
            words[done + i] = static_cast<int>(rd(kInput));
        done += waiting;
    }
    wr(kAddress, 0);
    return r ? kErrComm : 0;
}

// After a failed send try: command 133 until the card shows a word waiting and no error, then
// the block command with 0 and its reply.
int recoverSend(int destination, int command) {
    bool settled = false;
    for (int i = 0; i < 50000 && !settled; ++i) {
        writeDeviceCommand(destination, 133, 0);  // refused while a word waits: then it has settled
        vld::time::sleeper().yield();
        const std::uint32_t s = rd(kStatus);
        settled = !(s & kStError) && !(s & kStInEmpty);
    }
    if (!settled)
        return kErrComm;
    vld::time::sleepMs(1);
    int reply = 0;
    commandCore(destination, command, 0, &reply);
    vld::time::sleepMs(1);
    return 0;
}

// After a failed receive try: discard input until the card shows nothing waiting, then the block
// command with 0 (no reply).
int recoverReceive(int destination, int command) {
    bool settled = false;
    for (int i = 0; i < 10000 && !settled; ++i) {
        wr(kAddress, 0);
        for (int y = 0; y < 10; ++y)
            vld::time::sleeper().yield();
        const std::uint32_t s = rd(kStatus);
        settled = !(s & kStError) && (s & kStInEmpty);
    }
    if (!settled)
        return kErrComm;
    vld::time::sleepMs(1);
    commandCore(destination, command, 0, nullptr);
    vld::time::sleepMs(1);
    return 0;
}

int piece(bool send, int destination, int command, int* words, int count) {
    int result = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const int mode = card().mode;
        if (mode == 3)
            result = send ? dmaSend(destination, command, words, count) : dmaReceive(destination, command, words, count);
        else if (mode == 1)
            result = send ? pioSend(destination, command, words, count) : pioReceive(destination, command, words, count);
        else
            result = kErrComm;
        if (result == 0)
            return 0;
        countFailure(send ? kSendFailures : kReceiveFailures);
        if (int r = send ? recoverSend(destination, command) : recoverReceive(destination, command))
            return r;
    }
    return result;
}

int block(bool send, int id, int index, int command, int count, int* words) {
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    if (!card().open)
        return kErrCard;
    const int destination = tableEntry(id, index);
    if (destination <= 0)
        return kErrDevice;
    if (count > 0 && !words)
        return kErrDevice;
    for (int done = 0; done < count; done += kPieceWords)
        if (int r = piece(send, destination, command, words + done, std::min(kPieceWords, count - done)))
            return r;
    return 0;
}

}  // namespace

}  // namespace gb

extern "C" {

int jGB_SeqSend(int id, int index, int command, int count, const int* words) {
    // The send paths only read the words.
    return gb::block(true, id, index, command, count, const_cast<int*>(words));
}

int jGB_SeqRec(int id, int index, int command, int count, int* words) {
    return gb::block(false, id, index, command, count, words);
}

}  // extern "C"

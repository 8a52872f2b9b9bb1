// jGBflat block transfers: pieces with retries and recovery, DMA sub-blocks through the common
// buffer, and the programmed-I/O path.
#include <algorithm>
#include <cstring>

#include "BusArguments.h"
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

// The transfers below add to *moved the words the device has for certain: sent by a DMA transfer
// or through the output register to the last word of a block command, or taken from the input.
// A device keeps a block's words once all of them have arrived and drops a part-sent block at the
// recovery's block command; on reads the recovery puts its pointer back at the first word the
// host did not take. A retry therefore goes on from *moved, never from the piece's first word.
int dmaSend(int destination, int command, const int* words, int count, int* moved) {
    DmaSession dma(true);
    if (!dma.ready())
        return kErrComm;
    for (int done = 0; done < count;) {
        const int n = std::min(kSubBlockWords, count - done);
        int reply = 0;
        if (int r = commandCore(destination, command, n, true, &reply))
            return r;
        if (reply & 0xFFFF)
            return kErrComm;  // the device refused the block
        std::memcpy(dma.buffer(), words + done, static_cast<std::size_t>(n) * 4);
        if (!dma.transfer(n, true))
            return kErrComm;
        *moved += n;
        if (int r = waitYielding([](std::uint32_t s) { return (s & kStOutReady) != 0; }))
            return r;
        if (int r = commandCore(destination, 129, 0, true, &reply))
            return r;
        if (((static_cast<std::uint32_t>(reply) >> 16) & 0xFFFF) != (static_cast<std::uint32_t>(reply) & 0xFFFF))
            return kErrComm;
        done += n;
    }
    return 0;
}

int dmaReceive(int destination, int command, int* words, int count, int* moved) {
    DmaSession dma(false);
    if (!dma.ready())
        return kErrComm;
    int n = std::min(kSubBlockWords, count);
    if (int r = commandCore(destination, command, n, false, nullptr))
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
        *moved += n;
        n = next;
    }
    return 0;
}

bool idle(std::uint32_t s) { return (s & 0x1FFF) == 0x1550; }

// Programmed I/O: the data words go through the output and input word registers, paced by the
// card's buffer levels.
int pioSend(int destination, int command, const int* words, int count, int* moved) {
    wr(kAddress, 0);
    int reply = 0;
    int r = commandCore(destination, command, count, true, &reply);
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
            // The level is the card's word: a reading above the buffer's size leaves no room.
            const std::uint32_t level = rd(kOutput);
            room = level < static_cast<std::uint32_t>(kFifoWords) ? kFifoWords - static_cast<int>(level) : 0;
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
        *moved += count;  // the whole block command's words went out
    if (r == 0)
        r = waitYielding([](std::uint32_t) { return rd(kOutput) == 0; });
    if (r == 0)
        r = waitYielding(idle);
    wr(kAddress, 0);
    return r;
}

int pioReceive(int destination, int command, int* words, int count, int* moved) {
    wr(kAddress, 0);
    if (int r = commandCore(destination, command, count, false, nullptr)) {
        wr(kAddress, 0);
        return r;
    }
    int r = 0;
    for (int done = 0; done < count;) {
        // The count register is the card's word, taken unsigned and read once a poll (the
        // reading that ends the wait is the one used): no reading can make the copy start
        // before the caller's buffer or move `done` back.
        const auto left = static_cast<std::uint32_t>(count - done);
        std::uint32_t waiting = 0;
        r = waitYielding([left, &waiting](std::uint32_t) {
            waiting = rd(kInputCount);
            return waiting >= static_cast<std::uint32_t>(kPioChunkIn) || waiting >= left;
        });
        if (r)
            break;
        if (waiting == 0 || waiting > left) {
            r = kErrComm;
            break;
        }
        for (std::uint32_t i = 0; i < waiting; ++i)
            words[done + static_cast<int>(i)] = static_cast<int>(rd(kInput));
        done += static_cast<int>(waiting);
        *moved += static_cast<int>(waiting);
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
    commandCore(destination, command, 0, true, &reply);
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
    commandCore(destination, command, 0, false, nullptr);
    vld::time::sleepMs(1);
    return 0;
}

int piece(bool send, int destination, int command, int* words, int count) {
    int result = 0;
    int moved = 0;  // words of the piece the device holds or the caller has, kept over the tries
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const int mode = card().mode;
        int* at = words + moved;
        const int left = count - moved;
        if (mode == 3)
            result = send ? dmaSend(destination, command, at, left, &moved) : dmaReceive(destination, command, at, left, &moved);
        else if (mode == 1)
            result = send ? pioSend(destination, command, at, left, &moved) : pioReceive(destination, command, at, left, &moved);
        else
            result = kErrComm;
        if (result == 0)
            return 0;
        countFailure(send ? kSendFailures : kReceiveFailures);
        if (int r = send ? recoverSend(destination, command) : recoverReceive(destination, command))
            return r;
        if (moved == count)
            return 0;  // every word is in place: only the closing check failed
    }
    return result;
}

int block(bool send, int id, int index, int command, int count, int* words) {
    if (!vld::bus::IsCommandCode(command))
        return vld::bus::kErrArgument;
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

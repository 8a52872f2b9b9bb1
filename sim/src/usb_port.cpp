// One rack's USB interface: pipes, device packets, block transfers and rack control bytes.
#include <algorithm>
#include <cstring>

#include "vld/sim/simulator.h"

namespace vld::sim {

namespace {

constexpr std::uint8_t kSync = 0x7E;
constexpr int kBlockWrite = 0x2F;
constexpr int kBlockRead = 0x2A;
constexpr int kIdentify = 0x81;
constexpr int kExtendedProbe = 0x88;

// Most significant byte first: 0x11223344 goes out as 11 22 33 44.
template <typename Q>
void putWord(Q& q, std::uint32_t w) {
    q.push_back(static_cast<std::uint8_t>(w >> 24));
    q.push_back(static_cast<std::uint8_t>(w >> 16));
    q.push_back(static_cast<std::uint8_t>(w >> 8));
    q.push_back(static_cast<std::uint8_t>(w));
}

// A smaller n queues a cut reply, which is how the short-reply faults are made.
template <typename Q>
void putBytes(Q& q, const std::array<std::uint8_t, 4>& b, std::size_t n = 4) {
    for (std::size_t i = 0; i < n; ++i)
        q.push_back(b[i]);
}

}  // namespace

// A rack number that is not configured counts as newer. This takes no lock itself; the calls in
// the code below hold the simulator's mutex.
bool UsbPort::newer() const {
    for (const auto& r : m_sim.m_racks)
        if (r->cfg.number == m_rack)
            return r->cfg.usbNewer;
    return true;
}

std::vector<std::uint8_t> UsbPort::descriptor() const {
    Simulator::Lock lock(m_sim.m_mutex);
    // Low byte of the two-byte release field, and the one part of the descriptor that depends on
    // the interface type.
    std::uint8_t release = newer() ? 0x20 : 0x10;
    // A device descriptor: length, type, USB 2.0, vendor class, 64-byte packets, ids, release.
    return {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0x47, 0x05, 0x02, 0x10, release, 0x00, 1, 2, 0, 1};
}

// Maps a pipe to a device position, or -1 if it does not carry device writes. Newer interfaces use
// pipes 2 and 3 for positions 0 and 1, others 1 and 3.
int UsbPort::writePosition(int pipe) const {
    if (newer())
        return pipe == 2 || pipe == 3 ? pipe - 2 : -1;
    return pipe == 1 ? 0 : pipe == 3 ? 1 : -1;
}

// The matching map for replies: pipes 4 and 5 on newer interfaces, 0 and 2 on others. The same
// number can therefore mean a write pipe on one type and a read pipe on the other.
int UsbPort::readPosition(int pipe) const {
    if (newer())
        return pipe == 4 || pipe == 5 ? pipe - 4 : -1;
    return pipe == 0 ? 0 : pipe == 2 ? 1 : -1;
}

std::uint32_t UsbPort::frameNumber() {
    Simulator::Lock lock(m_sim.m_mutex);
    // Moves on by one per call, not with time.
    return m_frame++;
}

// Checks the pipe number and changes nothing: waiting replies and an open block survive a reset.
bool UsbPort::resetPipe(int pipe) {
    Simulator::Lock lock(m_sim.m_mutex);
    return pipe >= 0 && pipe < 8;
}

// On a read pipe this drops unread replies. On a write pipe it ends a block in its data phase, so
// the next write is taken as a packet again.
bool UsbPort::abortPipe(int pipe) {
    Simulator::Lock lock(m_sim.m_mutex);
    if (int p = readPosition(pipe); p >= 0)
        m_pos[static_cast<std::size_t>(p)].pending.clear();
    if (int p = writePosition(pipe); p >= 0) {
        auto& pos = m_pos[static_cast<std::size_t>(p)];
        pos.blockWords = 0;
        pos.partial.clear();
    }
    return pipe >= 0 && pipe < 8;
}

// Returns the number of bytes taken, or -1 when the transfer itself fails. Replies are queued for
// bulkRead(), so a device error still looks like a good write here.
int UsbPort::bulkWrite(int pipe, std::span<const std::uint8_t> data) {
    Simulator::Lock lock(m_sim.m_mutex);
    Rack* rack = m_sim.rack(m_rack);
    if (!rack)
        return -1;
    const int controlPipe = newer() ? 0 : 7;
    if (pipe == controlPipe) {
        // The first byte alone decides whether a fault applies. Code 1 lets the bytes act and
        // fails the next control read; another code fails the write before any byte has acted.
        if (std::optional<Fault> f = data.empty() ? std::nullopt : m_sim.matchFault(m_rack, data[0], true)) {
            if (f->code != 1)
                return -1;
            m_failNextControlRead = true;
        }
        Event e;
        e.iface = Interface::Usb;
        e.kind = EventKind::Control;
        e.rack = m_rack;
        e.control.assign(data.begin(), data.end());
        // One write may hold several control bytes; they act in order.
        for (std::size_t i = 0; i < data.size(); ++i) {
            std::uint8_t b = data[i];
            if (b == 1) {
                rack->reset();
            } else if (b == 2) {
                // Clears open blocks and unread replies at the device positions; answers waiting
                // on the control pipe stay.
                ++rack->flushes;
                for (auto& p : m_pos)
                    p = Position{};
            } else if (b == 3 || b == 4) {
                ++rack->syncs;
            } else if (b == 6) {
                m_controlPending.push_back(rack->cfg.usbVersion);
            } else if (b == 7) {
                m_controlPending.push_back(rack->slotMask());
            } else if (b >= 0x10 && b < 0x40) {
                int line = (b - 0x10) >> 4, k = b & 0xF;
                if (k == 0)
                    rack->cfg.trigger |= 1 << line;
                else if (k == 1)
                    rack->cfg.trigger &= ~(1 << line);
                // Skipped so that it is not run as a command: a value of 1 would otherwise reset
                // the rack.
                ++i;  // the frame byte
            }
        }
        rack->controlLog.insert(rack->controlLog.end(), data.begin(), data.end());
        m_sim.recordLocked(std::move(e));
        return static_cast<int>(data.size());
    }
    int position = writePosition(pipe);
    if (position < 0)
        return -1;
    Position& pos = m_pos[static_cast<std::size_t>(position)];
    // While a block is open, whatever arrives on this pipe is data, even if it looks like a
    // packet.
    if (pos.blockWords)
        return blockData(position, data);
    return devicePacket(lock, position, data);
}

// Handles a 4-byte packet, or an 8-byte one with a parameter word. The result is the byte count
// moved or -1; the device's reply goes to the position's pending queue.
int UsbPort::devicePacket(Simulator::Lock& lock, int position, std::span<const std::uint8_t> data) {
    Rack* rack = m_sim.rack(m_rack);
    Device* dev = rack->at(position);
    Position& pos = m_pos[static_cast<std::size_t>(position)];
    const int moved = static_cast<int>(data.size());
    // Such a packet is taken in full but gets no reply, so a read with nothing else queued sees
    // the idle zero byte. The size is tested before data[0] is touched.
    if ((data.size() != 4 && data.size() != 8) || data[0] != kSync || !dev)
        return moved;  // nobody answers
    const int cmd = data[1];
    // High byte first: 0x01, 0x02 is 258.
    const auto arg = static_cast<std::uint16_t>(data[2] << 8 | data[3]);

    if (cmd == kIdentify && data.size() == 4) {
        std::optional<Fault> tf;
        Answer a = m_sim.dispatch(lock, Interface::Usb, rack, m_rack, position, -1, cmd, arg, {}, nullptr, &tf);
        if (tf && tf->kind == FaultKind::TransferFail)
            return -1;
        if (a.kind == Answer::Kind::Ok) {
            // The identify reply has its own form, with the low byte of the value first and last:
            // 5 gives 05 84 00 05.
            auto id = static_cast<std::uint8_t>(a.value);
            putBytes(pos.pending, {id, 0x84, 0x00, id});
        } else if (a.kind == Answer::Kind::Error) {
            putBytes(pos.pending, usbReply(a));
        }
        return moved;
    }
    // Answered here without going through dispatch or fault matching, so scripted faults do not
    // touch it.
    if (cmd == kExtendedProbe && data.size() == 4) {
        Event e;
        e.iface = Interface::Usb;
        e.rack = m_rack;
        e.address = m_rack << 1 | position;
        e.command = cmd;
        m_sim.recordLocked(std::move(e));
        // Needs both an extended device and a newer interface; otherwise the reply is an error.
        if (dev->cfg.extended && newer())
            putBytes(pos.pending, {0xC3, 0x80, 0x00, 0x02});
        else
            putBytes(pos.pending, usbReply(Answer::error(0x1001)));
        return moved;
    }

    std::optional<Fault> tf;
    if ((cmd == kBlockWrite || cmd == kBlockRead) && data.size() == 4) {
        // The block header: the fault of the block is taken here and applied to its phases.
        const int address = m_rack << 1 | position;
        std::optional<Fault> f = m_sim.matchFault(address, cmd);
        // Once the stall is over the fault is dropped, and the block goes on as if none had
        // matched.
        if (f && f->kind == FaultKind::Stall) {
            m_sim.stall(lock);
            f.reset();
        }
        if (f && f->kind == FaultKind::TransferFail)
            return -1;
        // A read has no data phase to cut, so its header comes up 2 bytes short. For a block write
        // the fault is kept for blockData().
        if (f && f->kind == FaultKind::ShortWrite && cmd == kBlockRead)
            return moved - 2;
        // No reply, no event, and no block is opened.
        if (f && (f->kind == FaultKind::NoReply || f->kind == FaultKind::Silent))
            return moved;
        if (f && f->kind == FaultKind::ErrorReply) {
            Event e;
            e.iface = Interface::Usb;
            e.kind = cmd == kBlockWrite ? EventKind::BlockWrite : EventKind::BlockRead;
            e.rack = m_rack;
            e.address = address;
            e.command = cmd;
            e.argument = arg;
            e.error = true;
            e.value = f->code;
            m_sim.recordLocked(std::move(e));
            putBytes(pos.pending, usbReply(Answer::error(f->code)));
            return moved;
        }
        if (cmd == kBlockWrite) {
            // A block that does not fit at the memory pointer is refused before its words come.
            const Answer accepted = m_sim.acceptBlockWrite(*dev, -1, arg);
            // blockWords stays 0 after a refusal, so the next write is read as a packet, not as
            // data.
            if (accepted.kind == Answer::Kind::Error) {
                Event e;
                e.iface = Interface::Usb;
                e.kind = EventKind::BlockWrite;
                e.rack = m_rack;
                e.address = address;
                e.command = cmd;
                e.argument = arg;
                e.error = true;
                m_sim.recordLocked(std::move(e));
                putBytes(pos.pending, usbReply(accepted));
                return moved;
            }
            auto ack = std::array<std::uint8_t, 4>{0xC3, 0x84, 0x00, 0x00};
            // A short reply cuts the acknowledgement to 2 bytes, yet the block still opens and
            // waits for its words.
            putBytes(pos.pending, ack, f && f->kind == FaultKind::ShortReply ? 2 : 4);
            // A nonzero value is what switches bulkWrite() to the data phase, and it also sets how
            // many bytes blockData() collects.
            pos.blockWords = arg;
            pos.blockCmd = cmd;
            pos.blockFault = f;
            pos.partial.clear();
            pos.partial.reserve(static_cast<std::size_t>(arg) * 4);
            if (arg == 0)
                pos.blockWords = 0;
            return moved;
        }
        std::vector<std::uint32_t> words;
        Event e;
        e.iface = Interface::Usb;
        e.kind = EventKind::BlockRead;
        e.rack = m_rack;
        e.address = address;
        e.command = cmd;
        e.argument = arg;
        Answer a = m_sim.readBlock(*dev, -1, arg, words);
        // The code picks the word and is limited to the last one: code 9 in a 4-word block inverts
        // word 3.
        if (f && f->kind == FaultKind::FlipWord && !words.empty())
            words[std::min<std::size_t>(f->code, words.size() - 1)] ^= 0xFFFFFFFFu;
        e.error = a.kind == Answer::Kind::Error;
        if (a.kind == Answer::Kind::Error) {
            putBytes(pos.pending, usbReply(a));
        } else {
            std::size_t n = words.size();
            // Shortens the reply alone; the recorded event keeps all the words.
            if (f && f->kind == FaultKind::ShortReply && n)
                --n;  // one word short
            auto& buf = pos.pending.buf;
            std::size_t at = buf.size();
            buf.resize(at + n * 4);
            for (std::size_t i = 0; i < n; ++i) {
                // Swapped so that a little-endian host queues the high byte first, the same order
                // putWord gives.
                std::uint32_t w = __builtin_bswap32(words[i]);
                std::memcpy(&buf[at + i * 4], &w, 4);
            }
        }
        // Moves the words away, so it has to follow the copy into the pending queue.
        if (m_sim.m_recording)
            e.wordsIn = std::move(words);
        m_sim.recordLocked(std::move(e));
        return moved;
    }

    std::vector<std::uint32_t> out, in;
    // Bytes 4 to 7 are the parameter, high byte first.
    if (data.size() == 8)
        out.push_back(static_cast<std::uint32_t>(data[4]) << 24 | static_cast<std::uint32_t>(data[5]) << 16 |
                      static_cast<std::uint32_t>(data[6]) << 8 | data[7]);
    Answer a = m_sim.dispatch(lock, Interface::Usb, rack, m_rack, position, -1, cmd, arg, out, &in, &tf);
    // Marks the newest transcript entry as extended; this has to happen before anything else is
    // recorded.
    if (data.size() == 8 && !m_sim.m_transcript.empty() && m_sim.m_recording)
        m_sim.m_transcript.back().kind = EventKind::Extended;
    if (tf) {
        // These faults shape what the host sees of the transfer. A short write reports 2 bytes
        // less, so an 8-byte packet returns 6; a short reply is the first half of an ok.
        switch (tf->kind) {
        case FaultKind::TransferFail: return -1;
        case FaultKind::ShortWrite: return moved - 2;
        case FaultKind::ShortReply: putBytes(pos.pending, usbReply(Answer::ok()), 2); return moved;
        default: return moved;
        }
    }
    if (a.kind == Answer::Kind::NoReply)
        return moved;
    if (a.kind == Answer::Kind::Ok && !in.empty())
        putWord(pos.pending, in.front());  // the extended parameter read answers the word itself
    else
        putBytes(pos.pending, usbReply(a));
    return moved;
}

// Collects the words of an open block, which may come in several writes, and hands them to the
// device once the last byte is in.
int UsbPort::blockData(int position, std::span<const std::uint8_t> data) {
    Position& pos = m_pos[static_cast<std::size_t>(position)];
    const std::size_t want = static_cast<std::size_t>(pos.blockWords) * 4;
    // Never takes more than the block still needs: with 12 of 16 bytes collected, a write of 8
    // takes 4 and returns 4.
    std::size_t take = std::min(data.size(), want - pos.partial.size());
    int moved = static_cast<int>(take);
    // Holds back 2 bytes once; clearing the fault keeps it from acting on a later write.
    if (pos.blockFault && pos.blockFault->kind == FaultKind::ShortWrite && take >= 2) {
        take -= 2;
        moved -= 2;
        pos.blockFault.reset();
    }
    pos.partial.insert(pos.partial.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    // Everything offered was taken but the block is not full, so it stays open for the next write.
    if (pos.partial.size() < want && moved == static_cast<int>(data.size()))
        return moved;
    // Reached only through the short-write fault: without it, a block still short has taken all
    // its data and returned above.
    if (pos.partial.size() < want) {
        // A short data write: the device drops the block.
        pos.blockWords = 0;
        pos.partial.clear();
        return moved;
    }
    std::vector<std::uint32_t> words(pos.blockWords);
    // words holds exactly want bytes. They arrive high byte first, hence the swap that follows.
    std::memcpy(words.data(), pos.partial.data(), want);
    for (auto& w : words)
        w = __builtin_bswap32(w);
    Device* dev = m_sim.rack(m_rack)->at(position);
    Event e;
    e.iface = Interface::Usb;
    e.kind = EventKind::BlockWrite;
    e.rack = m_rack;
    e.address = m_rack << 1 | position;
    e.command = pos.blockCmd;
    e.argument = pos.blockWords;
    // The acknowledgement was queued with the header, so no reply is added here; an error shows
    // only in the recorded event. An empty position gives no answer.
    Answer a = dev ? m_sim.writeBlock(*dev, -1, words) : Answer::none();
    e.error = a.kind == Answer::Kind::Error;
    if (m_sim.m_recording)
        e.wordsOut = std::move(words);
    m_sim.recordLocked(std::move(e));
    // Back to packet mode for the next write.
    pos.blockWords = 0;
    pos.partial.clear();
    return moved;
}

// Returns the bytes copied, or -1 for a missing rack, an empty buffer or a pipe that cannot be
// read.
int UsbPort::bulkRead(int pipe, std::span<std::uint8_t> buffer) {
    Simulator::Lock lock(m_sim.m_mutex);
    if (!m_sim.rack(m_rack) || buffer.empty())
        return -1;
    const int controlPipe = newer() ? 1 : 6;
    ByteQueue* q = nullptr;
    if (pipe == controlPipe) {
        q = &m_controlPending;
        // Fails one read and throws away the waiting control answers with it, so they do not turn
        // up in a later read.
        if (m_failNextControlRead) {
            m_failNextControlRead = false;
            q->clear();
            return -1;
        }
        // An empty control pipe gives 0 bytes, unlike an idle device pipe, which gives one zero
        // byte.
        if (q->empty())
            return 0;
    } else {
        int position = readPosition(pipe);
        if (position < 0)
            return -1;
        q = &m_pos[static_cast<std::size_t>(position)].pending;
        if (q->empty()) {
            buffer[0] = 0;  // an idle interface answers a single zero byte
            return 1;
        }
    }
    // A buffer smaller than the queue gets the first part, and the rest stays for the next read.
    // Replies queued one after another can come back in a single read.
    return static_cast<int>(q->pop(buffer));
}

// Moves head forward instead of shifting the bytes. With 10 queued, a read of 4 leaves head at 4,
// and a read of 6 then drains the queue and clears it.
std::size_t UsbPort::ByteQueue::pop(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), buf.size() - head);
    std::memcpy(out.data(), buf.data() + head, n);
    head += n;
    if (head == buf.size())
        clear();
    return n;
}

}  // namespace vld::sim

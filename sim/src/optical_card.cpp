// The optical card: registers, command words to racks and devices, reply words and DMA.
#include <algorithm>
#include <cstring>

#include "vld/sim/simulator.h"

namespace vld::sim {

namespace {

// These codes fill the upper half of a reply word, above the 16-bit value.
constexpr std::uint32_t kOk = 0x84;
constexpr std::uint32_t kErr = 0x82;
// The two block commands are handled in deviceCommand() itself; other device commands go through
// Simulator::dispatch().
constexpr int kCardBlockWrite = 47;
constexpr int kCardBlockRead = 42;

// The shift binds before the |, so an error with value 5 becomes 0x00820005. Anything but Error is
// marked as ok, which is why reply() filters out NoReply first.
std::uint32_t replyWord(const Answer& a) {
    return (a.kind == Answer::Kind::Error ? kErr : kOk) << 16 | a.value;
}

// Extra words that follow a per-processor command on the output register.
std::size_t extraWords(int cmd, bool multi) { return multi && (cmd == 56 || cmd == 38) ? 1 : 0; }

}  // namespace

OpticalCard& Simulator::card() { return *m_card; }

OpticalCard::OpticalCard(Simulator& sim) : m_sim(sim) {}

// Takes no lock itself, although it changes state that the other methods guard with the
// simulator's mutex.
void OpticalCard::reset() {
    const CardConfig& cfg = m_sim.m_config.card;
    // Idle: output ready (4) among the fixed bits 6, 10 and 12; bit 8 follows the input FIFO.
    std::uint32_t s = 0x1450;
    if (cfg.dma)
        s |= 1u << 14;
    if (cfg.fault)
        s |= 1u << 15;
    // With DMA, no fault and version 1 the word is 0x1450 + 0x4000 + 0x10000 = 0x15450.
    s |= static_cast<std::uint32_t>(cfg.version & 0xF) << 16;
    // Published in one store after the word is complete, because read() loads it without the lock.
    m_fixedStatus.store(s, std::memory_order_release);
    m_input.clear();
    // Counts the words that have left the input FIFO. The end marks in m_served are positions on
    // this count, so the two are reset together.
    m_inputGone = 0;
    m_served.clear();
    m_rewind.reset();
    m_address.store(0, std::memory_order_release);
    m_pendingCmd = -1;
    m_pendingWords = 0;
    m_pendingOut.clear();
    m_blockWords = 0;
    m_blockData.clear();
    m_dmaFail = false;
    m_loopDelays.clear();
    // Must come last: it judges the fields cleared above.
    noteIdle();
}

bool OpticalCard::present() const {
    Lock lock(m_sim.m_mutex);
    return m_sim.m_config.card.present;
}

// Returns a copy made under the lock, so the caller can walk it while commands go on.
std::map<int, std::uint16_t> OpticalCard::loopDelays() const {
    Lock lock(m_sim.m_mutex);
    return m_loopDelays;
}

std::size_t OpticalCard::inputWaiting() const {
    Lock lock(m_sim.m_mutex);
    return m_input.size();
}

std::uint32_t OpticalCard::read(std::uint32_t word) {
    // Status and input count only look at the FIFO's level: they are polled without the lock.
    switch (word) {
    case kStatus: {
        std::uint32_t s = m_fixedStatus.load(std::memory_order_acquire);
        // An empty FIFO turns 0x1450 into 0x1550. The level is loaded here instead of being stored
        // in the fixed word, so pushes and pops need not update the status.
        if (m_input.count.load(std::memory_order_acquire) == 0)
            s |= 0x100;  // input empty
        return s;
    }
    case kOutput: return 0;  // the output buffer drains at once
    case kInputCount: return static_cast<std::uint32_t>(m_input.count.load(std::memory_order_acquire));
    // Reading this register consumes a word. An empty FIFO gives 0, just like the bare 0 for a
    // silent device, so a host has to look at the status or the count first to tell them apart.
    case kInput: {
        Lock lock(m_sim.m_mutex);
        if (m_input.empty())
            return 0;
        const std::uint32_t w = m_input.pop();
        ++m_inputGone;
        // Taking the last word can make the card idle, which lets a later write of address 0 skip
        // the lock.
        noteIdle();
        return w;
    }
    default: return 0;
    }
}

// Tests m_recording before building the event, so an unrecorded run does not pay for it. The
// caller must hold the simulator's mutex, as recordLocked() is called directly.
void OpticalCard::recordRegister(std::uint32_t word, std::uint32_t value) {
    if (!m_sim.m_recording)
        return;
    Event e;
    e.iface = Interface::Optical;
    e.kind = EventKind::Register;
    e.command = static_cast<int>(word);
    e.value = value;
    m_sim.recordLocked(std::move(e));
}

// Logs the words asked for. Both DMA methods call it before their checks, so a failed transfer is
// in the transcript too.
void OpticalCard::recordDma(std::size_t words) {
    if (!m_sim.m_recording)
        return;
    Event e;
    e.iface = Interface::Optical;
    e.kind = EventKind::Dma;
    e.argument = static_cast<std::uint32_t>(words);
    m_sim.recordLocked(std::move(e));
}

// Idle means that a write of address 0 would have nothing to discard. m_served need not be tested:
// with no input waiting, every served read has been taken completely. Call it under the lock after
// changing any of these fields.
void OpticalCard::noteIdle() {
    m_idle.store(m_input.empty() && !m_blockWords && m_blockData.empty() && !m_pendingWords && m_pendingCmd < 0,
                 std::memory_order_release);
}

// Only a plain address latch gets by without the lock; everything else runs in writeLocked() with
// m_idle held false. If a stalled command gives up the lock meanwhile, another thread's release of
// the card therefore takes the locked path and really clears the state.
void OpticalCard::write(std::uint32_t word, std::uint32_t value) {
    const auto address = static_cast<std::uint8_t>(value);
    // Latching an address, or releasing a card that holds nothing, changes nothing else: unless
    // the transcript wants the write, it needs no lock.
    if (word == kAddress && !m_sim.m_recording.load(std::memory_order_relaxed) &&
        (address != 0 || m_idle.load(std::memory_order_acquire))) {
        m_address.store(address, std::memory_order_release);
        return;
    }
    Lock lock(m_sim.m_mutex);
    // Held while a command runs: a stalled command leaves the lock to others.
    m_idle.store(false, std::memory_order_release);
    writeLocked(lock, word, value);
    noteIdle();
}

// What an output word means depends on the state, tested in this order: an extra word of a pending
// command, data of an open block, or else a new command. Writing address 0 drops both states, so
// the next output word is a command again.
void OpticalCard::writeLocked(Lock& lock, std::uint32_t word, std::uint32_t value) {
    const auto address = static_cast<std::uint8_t>(value);
    // Data words of a block are not logged one by one: the block event carries them.
    if (!(word == kOutput && m_blockWords))
        recordRegister(word, value);
    if (word == kAddress) {
        m_address.store(address, std::memory_order_release);
        if (address == 0) {
            // Discards pending input and releases the card after a transfer or a failure.
            dropInput();
            m_blockWords = 0;
            m_blockData.clear();
            m_pendingWords = 0;
            m_pendingCmd = -1;
        }
        return;
    }
    // Writes to other registers have no effect beyond the transcript entry.
    if (word != kOutput)
        return;
    if (m_pendingWords) {
        m_pendingOut.push_back(value);
        if (--m_pendingWords == 0) {
            // The pending state is moved into locals and cleared before the command runs, because
            // a stall inside it can let another thread write to the card.
            int cmd = m_pendingCmd;
            m_pendingCmd = -1;
            std::vector<std::uint32_t> out = std::move(m_pendingOut);
            m_pendingOut.clear();
            deviceCommand(lock, cmd, m_pendingValue, out);
        }
        return;
    }
    if (m_blockWords) {
        // One register write is passed as a span of one word, so register and DMA data share the
        // same path.
        blockData(std::span(&value, 1));
        return;
    }
    command(lock, value);
}

// Finds the oldest served read with words still waiting and notes where its device should resume.
// If 100 words were read from 0x2000 and the host took 30, the pointer to restore is 0x2000 + 30 =
// 0x201E. Later reads are ignored, since resuming at the first one covers them.
void OpticalCard::dropInput() {
    // The first dropped word of a served read is where a read recovery resumes the device.
    for (const ServedRead& r : m_served)
        if (r.end > m_inputGone) {
            const std::uint64_t start = r.end - r.count;
            // If the host has not reached this read yet, nothing of it was taken and the device
            // resumes at its first word.
            const auto taken = static_cast<std::uint32_t>(m_inputGone > start ? m_inputGone - start : 0);
            m_rewind.emplace(r.pointer, r.first + taken);
            break;
        }
    m_served.clear();
    // Dropped words count as gone; this must happen before clear() sets the size to 0.
    m_inputGone += m_input.size();
    m_input.clear();
}

// Splits the seven address bits in one of two ways, trying the multi-processor one first. 0x45
// means processor 5 of rack 2 if that rack has many processors (bit 0 gives 1, bits 5-6 give 4);
// otherwise it is loop number 34, position 1. The rack may come back null.
OpticalCard::Route OpticalCard::route(int d) {
    Route r;
    // A multi-processor rack takes four bits of rack and three of processor.
    Rack* multi = m_sim.loopRack((d >> 1) & 0xF);
    if (multi && multi->cfg.multiProcessor()) {
        r.rack = multi;
        r.loop = (d >> 1) & 0xF;
        r.position = 0;
        r.processor = (d & 1) | ((d >> 5) & 3) << 1;
        return r;
    }
    r.loop = (d >> 1) & 0x3F;
    r.rack = m_sim.loopRack(r.loop);
    r.position = d & 1;
    return r;
}

// Bits 16-23 of the word are the command and bits 0-15 its value: 0x002F0100 announces a block
// write of 256 words.
void OpticalCard::command(Lock& lock, std::uint32_t word) {
    const int cmd = static_cast<int>((word >> 16) & 0xFF);
    const auto value = static_cast<std::uint16_t>(word);
    const std::uint8_t address = m_address.load(std::memory_order_acquire);
    // Bit 7 marks a rack address: 0x85 is rack 2.
    if (address & 0x80) {
        rackCommand((address >> 1) & 0x3F, cmd, value);
        return;
    }
    Route r = route(address & 0x7F);
    bool multi = r.rack && r.rack->cfg.multiProcessor();
    // Such a command is only remembered here; writeLocked() runs it when its extra word has
    // arrived.
    if (std::size_t n = extraWords(cmd, multi)) {
        m_pendingCmd = cmd;
        m_pendingValue = value;
        m_pendingWords = n;
        m_pendingOut.clear();
        return;
    }
    deviceCommand(lock, cmd, value, {});
}

// NoReply queues nothing, so the input FIFO stays as it was.
void OpticalCard::reply(const Answer& a) {
    if (a.kind != Answer::Kind::NoReply)
        m_input.push_back(replyWord(a));
}

// Commands to a rack itself. The event is recorded before the rack is looked up, so a command to
// an absent rack shows in the transcript although nothing answers it.
void OpticalCard::rackCommand(int rack, int cmd, std::uint16_t value) {
    Event e;
    e.iface = Interface::Optical;
    e.kind = EventKind::Control;
    e.rack = rack;
    e.command = cmd;
    e.argument = value;
    m_sim.recordLocked(std::move(e));
    const int loop = m_sim.loopLength();
    // Only two probes are answered. In a loop of two racks, rack 0 with value 63 gives 0x0084003F
    // and rack 63 with value 3 gives 0x00840003; any other pair stays silent.
    if (cmd == 51) {
        if (rack == 0 && value == 63)
            m_input.push_back(kOk << 16 | 0x3F);
        else if (rack == 63 && value == loop + 1)
            m_input.push_back(kOk << 16 | value);  // the loop closes behind the last rack
        return;
    }
    // A reset to rack 0 reaches every rack of the loop.
    if (rack == 0 && cmd == 1) {
        for (int i = 1; i <= loop; ++i)
            m_sim.loopRack(i)->reset();
        return;
    }
    Rack* r = m_sim.loopRack(rack);
    if (!r)
        return;
    switch (cmd) {
    case 1: r->reset(); break;
    // The identifier fills both halves in place of the ok code: 17 gives 0x00110011.
    case 2: m_input.push_back(static_cast<std::uint32_t>(r->cfg.gbId) << 16 | r->cfg.gbId); break;
    case 8: m_loopDelays[rack] = value; break;
    case 16: case 17: case 18: case 32: case 33: case 34: {
        int line = cmd >= 32 ? 1 : 0, k = cmd & 0xF;
        if (k == 0)
            r->cfg.trigger &= ~(1 << line);
        else if (k == 1)
            r->cfg.trigger |= 1 << line;
        break;
    }
    // The command picks the counter: 64 reads stats[0]. A counter of 5 is answered as 0x80000005.
    case 64: case 65: case 66:
        // Bit 31 marks the answer, so a counter of 0 still answers.
        m_input.push_back(0x80000000u | (r->cfg.stats[static_cast<std::size_t>(cmd - 64)] & 0x7FFFFFFFu));
        break;
    case 68: m_input.push_back(kOk << 16 | r->cfg.presenceMask); break;
    case 72: r->cfg.sampleDivider = value; break;
    case 74: r->cfg.options = value; break;
    default: break;
    }
}

// Runs a command on the device at the address latched now. Block commands are worked out here,
// since their data bypasses the reply word; the rest goes to dispatch(), whose answer is then put
// into the card's own form.
void OpticalCard::deviceCommand(Lock& lock, int cmd, std::uint16_t value, std::span<const std::uint32_t> out) {
    Route r = route(m_address.load(std::memory_order_acquire) & 0x7F);
    Device* dev = r.rack ? r.rack->at(r.position) : nullptr;
    // A processor number beyond those the device has is treated as an absent device.
    if (dev && r.processor >= 0 && r.processor >= static_cast<int>(dev->dsps.size()))
        dev = nullptr;

    // A rewind waits for the read recovery's block command and for nothing else.
    std::optional<std::pair<std::uint32_t*, std::uint32_t>> rewind;
    // The swap empties m_rewind whatever the command is, so any other device command in between
    // uses the rewind up.
    rewind.swap(m_rewind);
    if (cmd == kCardBlockRead && value == 0 && rewind)
        *rewind->first = rewind->second;
    if (cmd == kCardBlockWrite || cmd == kCardBlockRead) {
        const int address = r.loop << 1 | r.position;
        std::optional<Fault> f = dev ? m_sim.matchFault(address, cmd) : std::nullopt;
        if (f && f->kind == FaultKind::Stall) {
            // The stall can let other threads in. Once it is over the fault is dropped and the
            // command goes on normally.
            m_sim.stall(lock);
            f.reset();
        }
        // The block command's event, built only when the transcript is kept.
        auto record = [&](bool error, const std::uint32_t* in, std::size_t n) {
            if (!m_sim.m_recording)
                return;
            Event e;
            e.iface = Interface::Optical;
            e.kind = cmd == kCardBlockWrite ? EventKind::Command : EventKind::BlockRead;
            e.rack = r.loop;
            e.address = address;
            e.processor = r.processor;
            e.command = cmd;
            e.argument = value;
            e.error = error;
            if (in)
                e.wordsIn.assign(in, in + n);
            m_sim.recordLocked(std::move(e));
        };
        // An absent or silent device leaves the FIFO untouched, while NoReply queues a bare 0. The
        // command is recorded in each case.
        if (!dev || (f && (f->kind == FaultKind::NoReply || f->kind == FaultKind::Silent))) {
            record(false, nullptr, 0);
            if (dev && f && f->kind == FaultKind::NoReply)
                m_input.push_back(0);
            return;
        }
        if (f && f->kind == FaultKind::ErrorReply) {
            record(true, nullptr, 0);
            reply(Answer::error(f->code));
            return;
        }
        // The command itself still runs; the flag makes the next DMA transfer fail and is cleared
        // by it.
        if (f && f->kind == FaultKind::DmaFail)
            m_dmaFail = true;
        // The block uses the device's lastProcessor, not the processor in the address; -1 stands
        // for a device without several.
        const int proc = dev->multiProcessor() ? dev->lastProcessor : -1;
        if (cmd == kCardBlockWrite) {
            // Accepted (value 0) when the words fit at the memory pointer; the data follows by
            // DMA or through the output register and makes its own event.
            const Answer accepted = m_sim.acceptBlockWrite(*dev, proc, static_cast<std::uint32_t>(value));
            record(accepted.kind == Answer::Kind::Error, nullptr, 0);
            reply(accepted);
            if (accepted.kind == Answer::Kind::Error)
                return;
            // From here on output words count as block data until this many have come. The route
            // is kept so that the data reaches this device even if another address is latched
            // meanwhile.
            m_blockWords = value;
            m_blockCmd = cmd;
            m_blockRoute = r;
            m_blockData.clear();
            return;
        }
        // The words go straight from the device's memory into the input FIFO.
        const bool oneOfMany = dev->multiProcessor() && proc >= 0 && proc < static_cast<int>(dev->dsps.size());
        std::uint32_t* pointer = oneOfMany ? &dev->dsps[static_cast<std::size_t>(proc)].P : &dev->P;
        // Saved before readBlockSpan() is called, because a later rewind counts from where the
        // read began.
        const std::uint32_t before = *pointer;
        const std::uint32_t* words = nullptr;
        Answer a = m_sim.readBlockSpan(*dev, proc, value, &words);
        // A successful read puts only its data into the FIFO, with no status word before it; an
        // error puts only its reply word.
        if (a.kind == Answer::Kind::Error)
            reply(a);
        else if (words) {
            if (f && f->kind == FaultKind::FlipWord) {
                // Works on a copy so that the device's memory keeps the right word. The index is
                // held inside the block: code 500 in a read of 100 words flips word 99.
                std::vector<std::uint32_t> flipped(words, words + value);
                flipped[std::min<std::size_t>(f->code, value - 1)] ^= 0xFFFFFFFFu;
                m_input.append(flipped.data(), value);
            } else {
                m_input.append(words, value);
            }
            // Reads the host has fully taken can no longer be rewound; dropping them keeps the
            // list short.
            while (!m_served.empty() && m_served.front().end <= m_inputGone)
                m_served.pop_front();
            // Must follow the append, because the end mark includes the new words. With 40 words
            // gone and 10 waiting, a read of 100 ends at 150, and dropInput() finds its start at
            // 50.
            m_served.push_back({pointer, before, value, m_inputGone + m_input.size()});
        }
        // The transcript gets the words as they are in memory, without a flip made on the way to
        // the host.
        record(a.kind == Answer::Kind::Error, words, words ? value : 0);
        return;
    }

    std::vector<std::uint32_t> in;
    std::optional<Fault> tf;
    Answer a = m_sim.dispatch(lock, Interface::Optical, r.rack, r.loop, r.position, r.processor, cmd, value, out,
                              &in, &tf);
    if (!dev)
        return;
    // A fault handed back by dispatch() ends the command here; of these only NoReply puts a word
    // into the FIFO.
    if (tf) {
        if (tf->kind == FaultKind::NoReply)
            m_input.push_back(0);  // the card reports the silent device with a bare 0
        else if (tf->kind == FaultKind::DmaFail)
            m_dmaFail = true;
        return;
    }
    // This answer carries the value in both halves without the ok code: 0x1234 becomes 0x12341234.
    if (cmd == 129 && a.kind == Answer::Kind::Ok) {
        m_input.push_back(static_cast<std::uint32_t>(a.value) << 16 | a.value);
        return;
    }
    // Success is answered with 0x00840001, whatever value dispatch() returned.
    if (cmd == 133 && a.kind == Answer::Kind::Ok) {
        m_input.push_back(kOk << 16 | 1);
        return;
    }
    reply(a);
    // The data words follow the reply word, and only after success.
    if (a.kind == Answer::Kind::Ok)
        for (std::uint32_t w : in)
            m_input.push_back(w);
}

// Collects a block that may come in several pieces and writes it to the device once it is
// complete. Words beyond the block's end are ignored: with 60 of 100 present, a transfer of 64
// gives 40.
void OpticalCard::blockData(std::span<const std::uint32_t> words) {
    std::size_t take = std::min(words.size(), m_blockWords - m_blockData.size());
    // A whole block in one transfer goes to the device as it is.
    std::span<const std::uint32_t> data = words.first(take);
    if (!m_blockData.empty() || take < m_blockWords) {
        m_blockData.insert(m_blockData.end(), data.begin(), data.end());
        if (m_blockData.size() < m_blockWords)
            return;
        data = m_blockData;
    }
    Route r = m_blockRoute;
    Device* dev = r.rack ? r.rack->at(r.position) : nullptr;
    const int proc = dev && dev->multiProcessor() ? dev->lastProcessor : -1;
    // A write that fails shows only in the transcript; no reply word is queued for it. With no
    // device the data is dropped without an error.
    const bool error = dev && m_sim.writeBlock(*dev, proc, data).kind == Answer::Kind::Error;
    if (m_sim.m_recording) {
        Event e;
        e.iface = Interface::Optical;
        e.kind = EventKind::BlockWrite;
        e.rack = r.loop;
        e.address = r.loop << 1 | r.position;
        e.command = m_blockCmd;
        e.argument = static_cast<std::uint32_t>(m_blockWords);
        e.processor = dev ? proc : -1;
        e.error = error;
        e.wordsOut.assign(data.begin(), data.end());
        m_sim.recordLocked(std::move(e));
    }
    // Cleared only now because data may point into m_blockData. With the count at 0 the next
    // output word is a command again.
    m_blockWords = 0;
    m_blockData.clear();
}

// Hands the start of the common buffer to the open block. Without one the transfer still succeeds
// and the words go nowhere. An injected failure hits one transfer only and leaves the block open,
// so the host can send again.
bool OpticalCard::dmaSend(std::size_t words) {
    Lock lock(m_sim.m_mutex);
    recordDma(words);
    if (m_dmaFail || words > m_common.size()) {
        m_dmaFail = false;
        return false;
    }
    if (m_blockWords)
        blockData(std::span<const std::uint32_t>(m_common.data(), words));
    noteIdle();
    return true;
}

bool OpticalCard::dmaReceive(std::size_t words) {
    Lock lock(m_sim.m_mutex);
    recordDma(words);
    // All or nothing: if fewer words wait than were asked for, none are moved and they stay in the
    // FIFO.
    if (m_dmaFail || words > m_common.size() || words > m_input.size()) {
        m_dmaFail = false;
        return false;
    }
    m_input.take(words, m_common.data());
    // Keeps the count in step with the FIFO, so that dropInput() can tell how much of a read the
    // host has.
    m_inputGone += words;
    noteIdle();
    return true;
}

// The queue is a ring whose size is a power of two, which the index masks rely on. It starts at
// 1024 and doubles: 1000 words kept and 1500 new ones need 2500, so it grows to 4096.
void OpticalCard::WordQueue::append(const std::uint32_t* words, std::size_t n) {
    if (n == 0)
        return;
    const std::size_t kept = size();
    if (kept + n > buf.size()) {
        std::size_t cap = std::max<std::size_t>(buf.size(), 1024);
        while (cap < kept + n)
            cap *= 2;
        std::vector<std::uint32_t> grown(cap);
        // take() copies the waiting words out in order, so a wrapped queue lies in one piece from
        // index 0 afterwards.
        take(kept, grown.data());
        buf.swap(grown);
        head = 0;
    }
    const std::size_t mask = buf.size() - 1;
    const std::size_t at = (head + kept) & mask;
    // The copy splits at the ring's end: writing 50 words at index 1000 of 1024 puts 24 there and
    // 26 at the front.
    const std::size_t first = std::min(n, buf.size() - at);
    std::memcpy(buf.data() + at, words, first * 4);
    if (first < n)
        std::memcpy(buf.data(), words + first, (n - first) * 4);
    // Stored after the copy, so a status poll without the lock does not see words that are not in
    // place yet.
    count.store(kept + n, std::memory_order_release);
}

// The queue must not be empty; read() tests that under the same lock.
std::uint32_t OpticalCard::WordQueue::pop() {
    const std::uint32_t w = buf[head];
    head = (head + 1) & (buf.size() - 1);
    const std::size_t left = size() - 1;
    // An empty queue restarts at index 0, so the next append has the whole ring in one piece.
    if (left == 0)
        head = 0;
    count.store(left, std::memory_order_release);
    return w;
}

// The caller makes sure that n words are waiting. Like append(), it copies in two parts when they
// wrap around the end.
void OpticalCard::WordQueue::take(std::size_t n, std::uint32_t* out) {
    if (n == 0)
        return;
    const std::size_t first = std::min(n, buf.size() - head);
    std::memcpy(out, buf.data() + head, first * 4);
    if (first < n)
        std::memcpy(out + first, buf.data(), (n - first) * 4);
    head = (head + n) & (buf.size() - 1);
    const std::size_t left = size() - n;
    if (left == 0)
        head = 0;
    count.store(left, std::memory_order_release);
}

}  // namespace vld::sim

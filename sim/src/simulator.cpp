// The device model: racks, devices, processors and what they answer to each command.
#include "vld/sim/simulator.h"

#include "BootEraseGuard.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vld::sim {

namespace {

// Simulates racks of signal-processing devices in memory and answers numbered commands against
// them. A single command goes through command() or legacyCommand() to dispatch(), which looks up
// the device, applies a matching fault, and otherwise lets execute() act on it or hand it to the
// attenuator or boot-state handler. Block transfers skip dispatch() and move words directly
// through the device's memory pointer. One mutex guards the racks, faults and transcript;
// functions that take a Lock or end in Locked expect the caller to hold it. Rack::reset() moves
// devices into and out of their boot state, and instance() builds the one shared simulator on
// first use.
constexpr std::uint32_t kDmBase = 0x100;      // descriptor 0 means "no memory", so memories start above it
constexpr std::uint32_t kPmBase = 0x100;
constexpr std::uint32_t kXmTag = 0x01000000;  // external memory: bits 24-31 non-zero
// Error value for a command number that the addressed device type does not take.
constexpr std::uint16_t kUnknown = 0x1001;
// Error value for a processor, component or memory range that does not exist, and for a missing
// operand word.
constexpr std::uint16_t kRange = 0x1002;

enum class Space { DM, PM, XM };

// Bit 31 has to be tested first: a program-memory descriptor also has non-zero bits 24-31 and
// would otherwise pass for external memory. For example 0x80000100 is PM, 0x01000000 is XM and
// 0x00000100 is DM.
Space spaceOf(std::uint32_t descriptor) {
    if (descriptor & 0x80000000u)
        return Space::PM;
    return (descriptor >> 24) ? Space::XM : Space::DM;
}

// Strips the tag that spaceOf() reads, leaving a word index into that memory's vector. 0x80000100
// gives 0x100 and 0x01000020 gives 0x20; a DM descriptor is already its own offset.
std::uint32_t offsetOf(std::uint32_t descriptor) {
    switch (spaceOf(descriptor)) {
    case Space::PM: return descriptor & 0x7FFFFFFFu;
    case Space::XM: return descriptor & 0x00FFFFFFu;
    default: return descriptor;
    }
}

// The word at a descriptor, grown on demand up to the memory's capacity; null outside it.
std::uint32_t* cell(Processor& p, std::uint32_t descriptor) {
    std::vector<std::uint32_t>* mem = nullptr;
    std::uint32_t cap = 0;
    switch (spaceOf(descriptor)) {
    case Space::PM: mem = &p.pm; cap = p.cfg.pmWords; break;
    // An external-memory offset has 24 bits, so capacity beyond 0x1000000 words could not be
    // addressed.
    case Space::XM: mem = &p.xm; cap = std::min<std::uint32_t>(p.cfg.xmWords, 0x1000000); break;
    default: mem = &p.dm; cap = p.cfg.dmWords; break;
    }
    std::uint32_t off = offsetOf(descriptor);
    if (off >= cap)
        return nullptr;
    // Roughly doubles the vector so that sequential access does not resize on every word, but
    // never past the capacity. An empty memory touched at offset 0x100 grows to 1024 words if the
    // capacity allows. New words are zero, and growth can move the storage, so pointers from
    // earlier calls must not be kept.
    if (off >= mem->size())
        mem->resize(std::max<std::size_t>(off + 1, std::min<std::size_t>(cap, mem->size() * 2 + 1024)));
    return &(*mem)[off];
}

// Returns the chain, the open component, the three memories and their allocation marks to the
// start. V, P, configuration registers, the rate and the run state are left alone. Resetting
// nextIndex together with the chain keeps a component's index equal to its place in the chain plus
// one, which findComponent() relies on.
void clearProcessor(Processor& p, int slice) {
    p.chain.clear();
    p.open.reset();
    p.nextIndex = 1;
    p.timeSlice = slice;
    p.dm.clear();
    p.pm.clear();
    p.xm.clear();
    p.dmNext = kDmBase;
    p.pmNext = kPmBase;
    // External memory starts at offset 0 because its tag bits already keep the descriptor from
    // being 0.
    p.xmNext = 0;
}

// Indices count from 1, as command 3 hands them out; 0 and indices past the end give null. The
// pointer is good until the chain next grows or is cleared.
Component* findComponent(Processor& p, int index) {
    if (index < 1 || index > static_cast<int>(p.chain.size()))
        return nullptr;
    return &p.chain[static_cast<std::size_t>(index - 1)];
}

std::uint32_t floatBits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace

float Processor::frequency() const {
    // An explicit period set by command 36 wins over the rate code. Command 21 sets the period
    // back to zero so that the code applies again.
    if (period > 0.0f)
        return 1.0f / period;
    if (rateCode == 256)
        return 0.0f;  // clock paused
    // Each step of the code doubles the rate: code 0 gives 6103.515625 Hz, code 3 gives 48828.125
    // Hz, and code -1 halves the base.
    return static_cast<float>(6103.515625 * std::ldexp(1.0, rateCode));
}

// A position out of range and an empty slot both give null, so callers need one test.
Device* Rack::at(int position) const {
    if (position < 0 || position >= static_cast<int>(devices.size()))
        return nullptr;
    return devices[static_cast<std::size_t>(position)].get();
}

void Device::enterBoot() {
    // A device already in its boot state has bus id 32. Skipping the save then keeps bootOf at the
    // real type, which a second call would otherwise overwrite with 32.
    if (cfg.busId != 32) {
        bootOf = cfg.busId;
        cfg.busId = 32;
    }
    // Entering the boot state erases the device's EEPROM and that of every processor, so a new
    // image must be written before reset() brings the device back.
    eeprom.clear();
    eeAddress = 0;
    for (Processor& p : dsps) {
        p.eeprom.clear();
        p.eeAddress = 0;
    }
}

// For each device the forced entries into the boot state come first and end its turn. A device
// that is already booting then leaves that state if its EEPROM holds an image and its mode button
// is not held.
void Rack::reset() {
    ++resets;
    for (auto& owned : devices) {
        Device* d = owned.get();
        if (!d)
            continue;
        if (d->cfg.busId >= 45 && d->cfg.busId < 50 && d->modeButton) {
            d->enterBoot();
            continue;
        }
        // With option bit 0 set in a multi-processor rack, a reset sends types 50 and up to the
        // boot state. Testing bootOf as well catches a device that is already there, whose bus id
        // now reads 32; it is erased again.
        if (cfg.multiProcessor() && (cfg.options & 1) && (d->cfg.busId >= 50 || d->bootOf >= 50)) {
            d->enterBoot();
            continue;
        }
        // Nothing to restore when the device is not booting; a held mode button keeps it booting
        // whatever the EEPROM holds.
        if (!d->bootOf || d->modeButton)
            continue;
        // An image counts as complete when the word at address 0 is 0x1234; the rest is not
        // checked.
        auto complete = [](const std::map<std::uint32_t, std::uint16_t>& e) {
            auto head = e.find(0);
            return head != e.end() && head->second == 0x1234;
        };
        bool ok = true;
        // A multi-processor device needs an image in each processor marked in the presence mask,
        // up to eight. With mask 0x05, processors 0 and 2 must be complete and the others are not
        // looked at.
        if (d->bootOf >= 50) {
            for (std::size_t i = 0; i < d->dsps.size() && i < 8; ++i)
                if ((cfg.presenceMask & (1u << i)) && !complete(d->dsps[i].eeprom))
                    ok = false;
        } else {
            ok = complete(d->eeprom);
        }
        if (ok) {
            // The type must be copied back before bootOf is zeroed, since zero marks a device that
            // is not booting.
            d->cfg.busId = d->bootOf;
            d->cfg.version = d->versionAfterBoot;
            d->bootOf = 0;
        }
    }
}

// Bit 0 stands for position 0 and bit 1 for position 1, so a rack with both slots filled gives 3.
std::uint8_t Rack::slotMask() const {
    return static_cast<std::uint8_t>((at(0) ? 1 : 0) | (at(1) ? 2 : 0));
}

// The value goes high byte first: an error of 0x1002 becomes C3 82 10 02. NoReply would be packed
// like a success here, so the caller has to sort it out beforehand, as legacyCommand() does.
std::array<std::uint8_t, 4> usbReply(const Answer& a) {
    std::uint8_t status = a.kind == Answer::Kind::Error ? 0x82 : 0x84;
    return {0xC3, status, static_cast<std::uint8_t>(a.value >> 8), static_cast<std::uint8_t>(a.value)};
}

Simulator::Simulator(Config cfg) : m_config(std::move(cfg)) { build(); }

Simulator::~Simulator() = default;

// Takes the lock for build(), which does not lock by itself. Pointers to racks, devices or USB
// ports obtained earlier are invalid afterwards.
void Simulator::configure(Config cfg) {
    Lock lock(m_mutex);
    m_config = std::move(cfg);
    build();
}

// Rebuilds everything from m_config and drops faults, transcript and stall flags. The optical card
// is created once and then only reset, so the object survives a new configuration.
void Simulator::build() {
    m_racks.clear();
    m_loop.clear();
    m_usb.clear();
    m_faults.clear();
    m_faultSeen.clear();
    m_transcript.clear();
    m_stalled = m_released = false;
    if (!m_card)
        m_card = std::make_unique<OpticalCard>(*this);
    m_card->reset();
    std::vector<RackConfig> sorted = m_config.racks;
    // Sorting by number fixes the loop order and also the order in which findDevice() and
    // indexOf() count devices.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.number < b.number; });
    for (const RackConfig& rc : sorted) {
        auto rack = std::make_unique<Rack>();
        rack->cfg = rc;
        rack->devices.resize(2);
        for (const DeviceConfig& dc : rc.devices) {
            auto dev = std::make_unique<Device>();
            dev->cfg = dc;
            dev->rack = rc.number;
            std::vector<ProcessorConfig> procs = dc.processors;
            // Every device gets at least one processor. Later code clamps indices to the range 0
            // to size - 1 and would have no valid range with an empty list.
            if (procs.empty())
                procs.emplace_back();
            for (const ProcessorConfig& pc : procs) {
                Processor p;
                p.cfg = pc;
                p.rateCode = pc.rateCode;
                clearProcessor(p, 0);
                dev->dsps.push_back(std::move(p));
            }
            // The low bit of the position picks one of the two slots; a later entry for the same
            // slot replaces the earlier one.
            rack->devices[static_cast<std::size_t>(dc.position & 1)] = std::move(dev);
        }
        m_usb[rc.number] = std::make_unique<UsbPort>(*this, rc.number);
        // The loop holds plain pointers to racks owned by m_racks. They stay valid when the rack
        // is moved in on the next line, because the unique_ptr moves and the Rack does not.
        m_loop.push_back(rack.get());
        m_racks.push_back(std::move(rack));
    }
}

Rack* Simulator::rack(int number) {
    for (auto& r : m_racks)
        if (r->cfg.number == number)
            return r.get();
    return nullptr;
}

// Positions in the loop count from 1, unlike rack numbers, which need not be consecutive. Racks 2
// and 5 sit at loop positions 1 and 2.
Rack* Simulator::loopRack(int position) {
    if (position < 1 || position > static_cast<int>(m_loop.size()))
        return nullptr;
    return m_loop[static_cast<std::size_t>(position - 1)];
}

Device* Simulator::device(int rackNumber, int position) {
    Rack* r = rack(rackNumber);
    return r ? r->at(position) : nullptr;
}

// Finds the index-th device with this bus id, counting from 1 through the racks in ascending
// number and position 0 before 1. The output pointers may be null and are written only on success.
// A device in its boot state is counted under bus id 32, not under its usual type.
Device* Simulator::findDevice(int busId, int index, int* rackNumber, int* position) {
    int seen = 0;
    for (auto& r : m_racks)
        for (int p = 0; p < 2; ++p) {
            Device* d = r->at(p);
            if (d && d->cfg.busId == busId && ++seen == index) {
                if (rackNumber)
                    *rackNumber = r->cfg.number;
                if (position)
                    *position = p;
                return d;
            }
        }
    return nullptr;
}

// The inverse of findDevice(): the count of same-type devices up to and including this one, or 0
// for an empty slot. Both must walk the racks in the same order.
int Simulator::indexOf(int rackNumber, int position) {
    Device* target = device(rackNumber, position);
    if (!target)
        return 0;
    int seen = 0;
    for (auto& r : m_racks)
        for (int p = 0; p < 2; ++p)
            if (Device* d = r->at(p); d && d->cfg.busId == target->cfg.busId) {
                ++seen;
                if (d == target)
                    return seen;
            }
    return 0;
}

UsbPort* Simulator::usbPort(int rackNumber) {
    auto it = m_usb.find(rackNumber);
    return it == m_usb.end() ? nullptr : it->second.get();
}

// ---- Faults

void Simulator::addFault(const Fault& f) {
    Lock lock(m_mutex);
    m_faults.push_back(f);
    // One counter per fault at the same index; the two vectors must grow and clear together.
    m_faultSeen.push_back(0);
}

void Simulator::clearFaults() {
    Lock lock(m_mutex);
    m_faults.clear();
    m_faultSeen.clear();
}

// Picks the first fault, in the order added, that is due for this command. Control faults match
// only when control is set, and the others only when it is not. A negative command or address in
// the fault matches any.
std::optional<Fault> Simulator::matchFault(int address, int cmd, bool control) {
    std::optional<Fault> hit;
    if (m_faults.empty())
        return hit;
    for (std::size_t i = 0; i < m_faults.size(); ++i) {
        const Fault& f = m_faults[i];
        if ((f.kind == FaultKind::ControlFail) != control)
            continue;
        if ((f.command >= 0 && f.command != cmd) || (f.address >= 0 && f.address != address))
            continue;
        // The counter advances for every matching fault, even after a hit, so that overlapping
        // faults keep their own count. With occurrence 3 and times 2, the third and fourth
        // matching commands are hit.
        int n = ++m_faultSeen[i];
        if (!hit && n >= f.occurrence && n < f.occurrence + f.times)
            hit = f;
    }
    return hit;
}

// Holds the calling command until release(). Waiting gives up the mutex, so other threads can go
// on using the simulator meanwhile. The released flag is consumed on the way out, so one release
// lets one stall pass.
void Simulator::stall(Lock& lock) {
    m_stalled = true;
    m_stallCv.notify_all();
    m_stallCv.wait(lock, [this] { return m_released; });
    m_released = false;
    m_stalled = false;
}

// Blocks until a command is held in stall(), so that another thread can act while it hangs.
void Simulator::waitStalled() {
    Lock lock(m_mutex);
    m_stallCv.wait(lock, [this] { return m_stalled; });
}

void Simulator::release() {
    Lock lock(m_mutex);
    // The flag stays set if no command is stalled yet, and the next stall then passes at once.
    // Both kinds of waiter share one condition variable, hence notify_all.
    m_released = true;
    m_stallCv.notify_all();
}

// ---- Transcript

std::vector<Event> Simulator::transcript() const {
    Lock lock(m_mutex);
    return m_transcript.entries();
}

// Counts the capacity of the buffers rather than their size, as that is what the event keeps
// allocated.
std::size_t Simulator::EventBytes(const Event& e) {
    return sizeof(Event) + e.wordsOut.capacity() * sizeof(std::uint32_t) +
           e.wordsIn.capacity() * sizeof(std::uint32_t) + e.control.capacity();
}

void Simulator::clearTranscript() {
    Lock lock(m_mutex);
    m_transcript.clear();
}

void Simulator::setRecording(bool on) {
    Lock lock(m_mutex);
    m_recording = on;
}

// For callers that do not hold the mutex; code already under the lock uses recordLocked().
void Simulator::record(Event e) {
    Lock lock(m_mutex);
    recordLocked(std::move(e));
}

void Simulator::recordLocked(Event&& e) {
    if (!m_recording)
        return;
    // Bounded, as a program that runs for days records for days: a block read keeps its words.
    m_transcript.push(std::move(e));
}

// ---- Commands

Answer Simulator::command(Interface iface, int rackNumber, int position, int processor, int cmd,
                          std::uint16_t arg, std::span<const std::uint32_t> wordsOut,
                          std::vector<std::uint32_t>* wordsIn) {
    Lock lock(m_mutex);
    return dispatch(lock, iface, rack(rackNumber), rackNumber, position, processor, cmd, arg, wordsOut,
                    wordsIn, nullptr);
}

Answer Simulator::dispatch(Lock& lock, Interface iface, Rack* r, int rackNumber, int position,
                           int processor, int cmd, std::uint16_t arg,
                           std::span<const std::uint32_t> out, std::vector<std::uint32_t>* in,
                           std::optional<Fault>* transportFault) {
    Device* dev = r ? r->at(position) : nullptr;
    // The address packs the rack number above the slot bit: rack 3, position 1 gives 7. Faults and
    // events use the same form.
    const int address = rackNumber << 1 | position;
    Answer a = Answer::none();
    // Faults are counted only for slots that hold a device, so commands to empty slots do not use
    // up an occurrence.
    std::optional<Fault> f = dev ? matchFault(address, cmd) : std::nullopt;
    // A stalled command is only delayed; after the release it falls through to execute() and gets
    // its normal answer.
    if (f && f->kind == FaultKind::Stall)
        stall(lock);
    if (!dev) {
        a = Answer::none();
    } else if (f && f->kind == FaultKind::ErrorReply) {
        a = Answer::error(f->code);
    } else if (f && f->kind != FaultKind::Stall) {
        // The remaining fault kinds belong to the transport: the command is not executed and the
        // caller, if it asked, learns which fault to play out. A caller passing null just sees no
        // reply.
        if (transportFault)
            *transportFault = f;
        a = Answer::none();
    } else {
        a = execute(*dev, processor, cmd, arg, out, in);
    }
    if (m_recording) {
        Event e;
        e.iface = iface;
        e.rack = rackNumber;
        e.address = address;
        e.processor = processor;
        e.command = cmd;
        e.argument = arg;
        e.wordsOut.assign(out.begin(), out.end());
        e.value = a.value;
        e.error = a.kind == Answer::Kind::Error;
        if (in)
            e.wordsIn = *in;
        recordLocked(std::move(e));
    }
    return a;
}

// Wraps command() for at most one word each way. Processor -1 means none was named: a
// multi-processor device then uses processor 0, and a device in its boot state uses its own EEPROM
// rather than a processor's. wordIn becomes 0 when the command returned no word.
Answer Simulator::extended(Interface iface, int rackNumber, int position, int cmd, std::uint16_t arg,
                           std::optional<std::uint32_t> wordOut, std::uint32_t* wordIn) {
    std::vector<std::uint32_t> in;
    std::vector<std::uint32_t> out;
    if (wordOut)
        out.push_back(*wordOut);
    Answer a = command(iface, rackNumber, position, -1, cmd, arg, out, &in);
    if (wordIn)
        *wordIn = in.empty() ? 0 : in.front();
    return a;
}

Event blockEvent(Interface iface, EventKind kind, int rackNumber, int position, int processor, int cmd,
                 std::uint32_t count) {
    Event e;
    e.iface = iface;
    e.kind = kind;
    e.rack = rackNumber;
    e.address = rackNumber << 1 | position;
    e.processor = processor;
    e.command = cmd;
    // For block events the argument holds the number of words, not a command argument.
    e.argument = count;
    return e;
}

Answer Simulator::blockWrite(Interface iface, int rackNumber, int position, int processor, int cmd,
                             std::span<const std::uint32_t> words) {
    Lock lock(m_mutex);
    Device* dev = device(rackNumber, position);
    Event e = blockEvent(iface, EventKind::BlockWrite, rackNumber, position, processor, cmd,
                         static_cast<std::uint32_t>(words.size()));
    // Blocks do not go through dispatch(), so faults are not matched here, and cmd only labels the
    // event.
    Answer a = dev ? writeBlock(*dev, processor, words) : Answer::none();
    e.error = a.kind == Answer::Kind::Error;
    // Recording is tested here just to spare the copy of the words; recordLocked() tests it again.
    if (m_recording)
        e.wordsOut.assign(words.begin(), words.end());
    recordLocked(std::move(e));
    return a;
}

Answer Simulator::blockRead(Interface iface, int rackNumber, int position, int processor, int cmd,
                            std::uint32_t count, std::vector<std::uint32_t>& words) {
    Lock lock(m_mutex);
    Device* dev = device(rackNumber, position);
    Event e = blockEvent(iface, EventKind::BlockRead, rackNumber, position, processor, cmd, count);
    Answer a = dev ? readBlock(*dev, processor, count, words) : Answer::none();
    e.error = a.kind == Answer::Kind::Error;
    if (m_recording)
        e.wordsIn = words;
    recordLocked(std::move(e));
    return a;
}

namespace {

struct Regs {
    std::uint32_t& V;
    std::uint32_t& P;
    Processor& dsp;     // the processor addressed (multi) or processor 0
};

}  // namespace

namespace {

// The `count` words a block moves through the memory pointer of the device (or of one processor
// of a multi-processor device): contiguous within one memory, else null. Advances the pointer
// unless only asked whether they fit.
std::uint32_t* pointerRange(Device& dev, int processor, std::uint32_t count, bool advance = true) {
    const int n = static_cast<int>(dev.dsps.size());
    const bool multi = dev.multiProcessor() && processor >= 0 && processor < n;
    // A multi-processor device keeps a pointer in each processor. Otherwise the device has one
    // pointer, and pointerDsp says whose memory it refers to.
    Processor& p = dev.dsps[static_cast<std::size_t>(multi ? processor : std::clamp(dev.pointerDsp, 0, n - 1))];
    std::uint32_t& P = multi ? p.P : dev.P;
    // The whole range lies inside the pointer's memory, reckoned in 64 bits so that no offset
    // wraps (an external-memory offset is 24 bits wide).
    std::vector<std::uint32_t>* mem = nullptr;
    std::uint64_t cap = 0;
    switch (spaceOf(P)) {
    case Space::PM: mem = &p.pm; cap = p.cfg.pmWords; break;
    case Space::XM: mem = &p.xm; cap = std::min<std::uint32_t>(p.cfg.xmWords, 0x1000000); break;
    // Limiting data memory to below the external tag keeps the last word's descriptor in the DM
    // space, so cell() looks in the same memory.
    default: mem = &p.dm; cap = std::min<std::uint32_t>(p.cfg.dmWords, kXmTag); break;
    }
    const std::uint64_t first = offsetOf(P);
    // Testing count first keeps P + count - 1 from stepping back before the pointer. The call to
    // cell() on the last word also grows the vector to cover the block. With capacity 0x8000 and P
    // at 0x7FF0, 16 words fit and 17 give null with P unchanged.
    if (count == 0 || first + count > cap || !cell(p, static_cast<std::uint32_t>(P + count - 1)))
        return nullptr;
    if (advance)
        P += count;
    // Taken after the growth above, which may have moved the storage. The pointer holds until that
    // memory is next resized or cleared.
    return mem->data() + first;
}
}  // namespace

// Answers ahead of the data whether a block would fit. The pointer stays where it is, though the
// memory may already grow to hold the block.
Answer Simulator::acceptBlockWrite(Device& dev, int processor, std::uint32_t count) {
    if (count == 0 || pointerRange(dev, processor, count, false))
        return Answer::ok(0);
    return Answer::error(kRange);
}

Answer Simulator::writeBlock(Device& dev, int processor, std::span<const std::uint32_t> words) {
    if (words.empty())
        return Answer::ok();
    // Refuse the whole block rather than write part of it.
    std::uint32_t* first = pointerRange(dev, processor, static_cast<std::uint32_t>(words.size()));
    if (!first)
        return Answer::error(kRange);
    std::copy(words.begin(), words.end(), first);
    return Answer::ok();
}

Answer Simulator::readBlock(Device& dev, int processor, std::uint32_t count, std::vector<std::uint32_t>& words) {
    // Cleared first, so a refused read leaves the vector empty rather than with old words.
    words.clear();
    const std::uint32_t* first = nullptr;
    Answer a = readBlockSpan(dev, processor, count, &first);
    if (first)
        words.assign(first, first + count);
    return a;
}

// Gives a view straight into device memory instead of a copy, and advances the pointer. A count of
// 0 succeeds with a null pointer, so a caller must check the answer, not the pointer, for failure.
Answer Simulator::readBlockSpan(Device& dev, int processor, std::uint32_t count, const std::uint32_t** first) {
    *first = nullptr;
    if (count == 0)
        return Answer::ok();
    *first = pointerRange(dev, processor, count);
    return *first ? Answer::ok() : Answer::error(kRange);
}

// Returns false when no such device exists and true when one does, even if it stays silent. The
// device is named by type and 1-based index, as findDevice() counts them.
bool Simulator::legacyCommand(int busId, int index, int cmd, std::uint16_t arg, std::uint8_t reply[4]) {
    Lock lock(m_mutex);
    int rackNumber = 0, position = 0;
    if (!findDevice(busId, index, &rackNumber, &position))
        return false;
    Answer a = dispatch(lock, Interface::Legacy, rack(rackNumber), rackNumber, position, -1, cmd, arg, {},
                        nullptr, nullptr);
    if (a.kind == Answer::Kind::NoReply)
        return true;  // the reply buffer keeps what the caller preset
    auto bytes = usbReply(a);
    std::copy(bytes.begin(), bytes.end(), reply);
    return true;
}

Answer Simulator::execute(Device& dev, int processor, int cmd, std::uint16_t arg,
                          std::span<const std::uint32_t> out, std::vector<std::uint32_t>* in) {
    // Version, type and command 134 are handled before the split by type, so they are answered in
    // the boot state too. There command 129 reports 32.
    if (cmd == 131)
        return Answer::ok(dev.cfg.version);
    if (cmd == 129)
        return Answer::ok(static_cast<std::uint16_t>(dev.cfg.busId));
    if (cmd == 134) {
        dev.killCodes.push_back(arg);
        // The erase command with the guard puts a processor device (types 0-9) into its boot
        // state; any other value is ignored.
        if (arg == kBootEraseGuard && dev.cfg.busId >= 35 && dev.cfg.busId < 45)
            dev.enterBoot();
        return Answer::ok();
    }
    if (dev.cfg.busId == 33)
        return attenuatorCommand(dev, cmd, arg);
    if (dev.cfg.busId == 32)
        return programmerCommand(dev, processor, cmd, arg);
    if (dev.cfg.busId < 35)
        return Answer::error(kUnknown);

    const int ndsp = static_cast<int>(dev.dsps.size());
    const bool multi = dev.multiProcessor();
    // A multi-processor device is reached one processor at a time; a plain command reaches
    // processor 0. Single-processor devices carry the processor in the argument where needed.
    int self = multi ? std::clamp(processor, 0, ndsp - 1) : 0;
    if (multi && processor >= ndsp)
        return Answer::error(kRange);
    Processor& me = dev.dsps[static_cast<std::size_t>(self)];
    // V and P are references to registers that persist between commands. Larger values are passed
    // this way: one command loads V and a later one uses it.
    std::uint32_t& V = multi ? me.V : dev.V;
    std::uint32_t& P = multi ? me.P : dev.P;
    // On a multi-processor device the number in the argument is ignored, because the processor was
    // already chosen by the call.
    auto dspArg = [&](int p) -> Processor* {
        if (multi)
            return &me;
        return p >= 0 && p < ndsp ? &dev.dsps[static_cast<std::size_t>(p)] : nullptr;
    };
    auto memDsp = [&]() -> Processor& {
        return multi ? me : dev.dsps[static_cast<std::size_t>(std::clamp(dev.pointerDsp, 0, ndsp - 1))];
    };
    // The processor whose open component receives slots and memories.
    auto openDsp = [&]() -> Processor* {
        if (multi)
            return me.open ? &me : nullptr;
        for (auto& d : dev.dsps)
            if (d.open)
                return &d;
        return nullptr;
    };
    // Component (idx, p) from the argument forms of commands 27-33 and 45.
    auto component = [&](int p, int idx) -> Component* {
        Processor* d = dspArg(p);
        return d ? findComponent(*d, idx) : nullptr;
    };

    switch (cmd) {
    case 1: {  // clear the chain
        // A multi-processor device takes the time slice from the low 12 bits and clears one
        // processor; otherwise the whole argument counts and every processor is cleared.
        int slice = multi ? (arg & 0xFFF) : arg;
        if (multi)
            clearProcessor(me, slice);
        else
            for (auto& d : dev.dsps)
                clearProcessor(d, slice);
        return Answer::ok();
    }
    case 2: {  // open a component
        Processor* d = dspArg(multi ? self : arg);
        if (!d)
            return Answer::error(kRange);
        // Leaves at most one component open on the device, which is what lets openDsp() take the
        // first one it finds. An unclosed component is discarded.
        for (auto& other : dev.dsps)
            other.open.reset();
        d->open = Component{};
        return Answer::ok();
    }
    case 3: {  // close it: its index
        Processor* d = openDsp();
        if (!d)
            return Answer::error(kRange);
        // Copied out before the reset destroys the original. The first component closed after a
        // clear gets index 1.
        Component c = *d->open;
        d->open.reset();
        c.index = d->nextIndex++;
        c.type = arg;
        d->chain.push_back(c);
        return Answer::ok(static_cast<std::uint16_t>(c.index));
    }
    case 4: {
        Processor* d = openDsp();
        if (!d)
            return Answer::error(kRange);
        // The low five bits choose one of 32 slots, and the value comes from V, which must be
        // loaded beforehand.
        d->open->params[arg & 31] = V;
        return Answer::ok();
    }
    case 5: {  // a deterministic link answer
        // The answer repeats the argument: 0x0203 leaves 0x00100203 in V.
        V = 0x00100000u | static_cast<std::uint32_t>((arg >> 8) & 0xFF) << 8 | (arg & 0xFF);
        return Answer::ok();
    }
    case 6:
        me.altAccess = arg == 1;
        if (!multi)
            for (auto& d : dev.dsps)
                d.altAccess = arg == 1;
        return Answer::ok();
    case 8: return Answer::ok(static_cast<std::uint16_t>(V));
    case 9: return Answer::ok(static_cast<std::uint16_t>(V >> 16));
    // Commands 10 and 11 load V in two halves, leaving the other half as it was: 0x5678 and then
    // 0x1234 make 0x12345678. Commands 8 and 9 read the halves back.
    case 10: V = (V & 0xFFFF0000u) | arg; return Answer::ok();
    case 11: V = (V & 0x0000FFFFu) | static_cast<std::uint32_t>(arg) << 16; return Answer::ok();
    case 16: case 17: case 18: {
        auto apply = [&](Processor& d) {
            // Command 18 counts a trigger, 17 starts and 16 stops.
            if (cmd == 18)
                ++d.triggers;
            else
                d.running = cmd == 17;
        };
        if (multi)
            apply(me);
        else
            for (auto& d : dev.dsps)
                apply(d);
        return Answer::ok();
    }
    case 20: return Answer::ok(me.cfg.cycleUsage);
    case 21:
        // The argument is read as signed, so 0xFFFF becomes rate code -1.
        me.rateCode = static_cast<std::int16_t>(arg);
        me.period = 0.0f;
        if (!multi)
            for (auto& d : dev.dsps)
                d.rateCode = me.rateCode, d.period = 0.0f;
        return Answer::ok();
    case 22: return Answer::ok(static_cast<std::uint16_t>(me.rateCode));
    case 23: return Answer::ok(me.cfg.status);
    case 24: case 25: case 26: {  // memory for the open component
        Processor* d = openDsp();
        // With no component open the memory is still reserved, on the addressed processor, but no
        // component records it.
        if (!d)
            d = &me;
        // External memory can need more words than a 16-bit argument can express, so its size
        // comes from V.
        std::uint32_t n = cmd == 26 ? V : arg;
        std::uint32_t address = 0;
        if (cmd == 24) {
            // Taking the smaller of capacity and mark keeps the unsigned subtraction from wrapping
            // when the memory is smaller than its base. With 0x4000 words and the mark at 0x100,
            // up to 0x3F00 words are granted.
            if (n > d->cfg.dmWords - std::min(d->cfg.dmWords, d->dmNext))
                return Answer::ok(0);  // refused
            address = d->dmNext;
            d->dmNext += n;
        } else if (cmd == 25) {
            if (n > d->cfg.pmWords - std::min(d->cfg.pmWords, d->pmNext))
                return Answer::ok(0);
            address = d->pmNext;
            d->pmNext += n;
        } else {
            // The second test keeps external addresses within 24 bits, so that an address never
            // runs into the tag.
            if (n > d->cfg.xmWords - std::min(d->cfg.xmWords, d->xmNext) || d->xmNext + n > 0xFFFFFF)
                return Answer::ok(0);
            address = kXmTag | d->xmNext;
            d->xmNext += n;
        }
        // A grant answers 1 with the address in V; a refusal answers 0 and leaves V alone.
        V = address;
        if (d->open) {
            if (cmd == 25) {
                // Program memory is noted in slot 6, data and external memory in slot 5. The
                // program address carries no bit 31 here; command 30 adds it.
                d->open->params[6] = address;
                d->open->pmBase = address;
                d->open->pmSize = n;
            } else {
                d->open->params[5] = address;
                d->open->dmBase = address;
                d->open->dmSize = n;
            }
        }
        return Answer::ok(1);
    }
    case 27: case 28: case 29: case 30: {
        // Without a named processor the argument carries both: 0x0203 means processor 2, component
        // 3. On a multi-processor device the whole argument is the component index.
        int p = multi ? self : (arg >> 8) & 0xFF;
        int idx = multi ? arg : arg & 0xFF;
        Component* c = component(p, idx);
        if (!c)
            return Answer::error(kRange);
        if (cmd == 27 || cmd == 28) {
            V = cmd == 27 ? c->dmSize : c->pmSize;
            return Answer::ok();
        }
        Processor& d = *dspArg(p);
        // An external block is stored in dmBase with its tag, so command 29 clears the right
        // memory without a case of its own.
        std::uint32_t base = cmd == 29 ? c->dmBase : (c->pmBase | 0x80000000u);
        std::uint32_t size = cmd == 29 ? c->dmSize : c->pmSize;
        for (std::uint32_t i = 0; i < size; ++i)
            if (std::uint32_t* w = cell(d, base + i))
                *w = 0;
        return Answer::ok();
    }
    case 31: V = floatBits(me.frequency()); return Answer::ok();
    case 32: case 33: case 45: {
        // Component in bits 8-15, processor in bits 5-7, parameter slot in bits 0-4: 0x0345 is
        // component 3, processor 2, slot 5.
        int idx = (arg >> 8) & 0xFF, p = (arg >> 5) & 7, par = arg & 0x1F;
        Component* c = component(p, idx);
        if (!c)
            return Answer::error(kRange);
        if (cmd == 32) {
            c->params[par] = V;
        } else {
            V = c->params[par];
            if (cmd == 45 && in)
                in->push_back(V);
        }
        return Answer::ok();
    }
    case 34: me.cfgRegs[arg] = V; return Answer::ok();
    case 35: {
        auto it = me.cfgRegs.find(arg);
        // A register that was never written reads as 0.
        V = it == me.cfgRegs.end() ? 0 : it->second;
        return Answer::ok();
    }
    case 36: {
        // V holds the bits of a float, in seconds: 0.5 makes frequency() return 2 Hz. Zero or a
        // negative period falls back to the rate code.
        me.period = std::bit_cast<float>(V);
        if (!multi)
            for (auto& d : dev.dsps)
                d.period = me.period;
        return Answer::ok();
    }
    case 38:
        // Multi-processor devices may send an offset word that is added to V. Single-processor
        // devices use the argument to say whose memory the pointer means.
        P = V + (multi && !out.empty() ? out.front() : 0);
        if (multi)
            dev.lastProcessor = self;
        else
            dev.pointerDsp = std::clamp<int>(arg, 0, ndsp - 1);
        return Answer::ok();
    case 39: P += V; return Answer::ok();
    case 40: case 41: {
        // Must come before memDsp(), which reads pointerDsp.
        if (!multi)
            dev.pointerDsp = std::clamp<int>(arg, 0, ndsp - 1);
        std::uint32_t* w = cell(memDsp(), P);
        if (!w)
            return Answer::error(kRange);
        if (cmd == 40)
            V = *w;
        else
            *w = V;
        // The pointer advances after a successful access, so repeated commands walk through
        // memory; a refused one leaves it in place.
        ++P;
        return Answer::ok();
    }
    case 46: P = V + arg; return Answer::ok();
    case 48: me.cal[arg] = V; return Answer::ok();
    case 49: ++me.calReloads; return Answer::ok();
    case 56: case 57: {
        // Twelve bits of component and four of slot allow longer chains than command 32: 0x0123 is
        // component 18, slot 3. The value travels as an extra word rather than in V when writing.
        int idx = (arg >> 4) & 0xFFF, par = arg & 0xF;
        Component* c = findComponent(me, idx);
        if (!c)
            return Answer::error(kRange);
        if (cmd == 56) {
            if (out.empty())
                return Answer::error(kRange);
            c->params[par] = out.front();
        } else {
            V = c->params[par];
            if (in)
                in->push_back(V);
        }
        return Answer::ok();
    }
    case 133: return Answer::ok();
    default: return Answer::error(kUnknown);
    }
}

Answer Simulator::attenuatorCommand(Device& dev, int cmd, std::uint16_t arg) {
    // Reads back the last argument given with command 1, or 0 if there was none.
    if (cmd == 2)
        return Answer::ok(dev.attenuator.count(1) ? dev.attenuator[1] : 0);
    if (cmd == 4)
        dev.macro.clear();
    else if (cmd == 5)
        dev.macro.push_back(arg);
    else if (cmd == 7) {
        // The high byte is the display position and the low byte the character; a position beyond
        // the display is ignored but still answered as success.
        std::size_t pos = arg >> 8;
        if (pos < dev.display.size())
            dev.display[pos] = static_cast<char>(arg & 0xFF);
    } else if (cmd == 32 || cmd == 33)
        dev.attEeprom[(cmd - 32) << 8 | arg >> 8] = static_cast<std::uint8_t>(arg);
    else if (!((cmd >= 1 && cmd <= 7) || (cmd >= 16 && cmd < 32) || (cmd >= 48 && cmd <= 53) || cmd == 64))
        return Answer::error(kUnknown);
    // Accepted commands leave their last argument here under the command number, which is where
    // command 2 finds its value.
    dev.attenuator[cmd] = arg;
    return Answer::ok();
}

// Loads a boot image: command 1 sets the address and command 2 writes a word and moves on. Nothing
// here ends the boot state; that takes Rack::reset(), which looks for 0x1234 at address 0.
Answer Simulator::programmerCommand(Device& dev, int processor, int cmd, std::uint16_t arg) {
    // A multi-processor device in its boot state has one EEPROM per processor, each reached by
    // per-processor commands.
    const bool one = processor >= 0 && processor < static_cast<int>(dev.dsps.size());
    std::uint32_t& address = one ? dev.dsps[static_cast<std::size_t>(processor)].eeAddress : dev.eeAddress;
    auto& eeprom = one ? dev.dsps[static_cast<std::size_t>(processor)].eeprom : dev.eeprom;
    switch (cmd) {
    case 1: address = arg; return Answer::ok();
    case 2:
        // The EEPROM is addressed in bytes: each word takes two.
        eeprom[address] = arg;
        address += 2;
        return Answer::ok();
    case 3: ++dev.jumps; return Answer::ok();
    default: return Answer::error(kUnknown);
    }
}

namespace {
// Why the rack file was not used, as told on stderr; empty when it was, or when none is named.
std::string g_rackFileProblem;
}  // namespace

Simulator& instance() {
    // The static is initialised once even when several threads arrive together, so the environment
    // is read a single time. An unset or empty variable selects the default racks silently; a file
    // that fails to load selects them with a message.
    static Simulator* sim = [] {
        Config cfg = defaultConfig();
        if (const char* file = std::getenv("VLD_SIM_FILE"); file && *file) {
            std::string error;
            if (auto c = loadConfig(file, &error)) {
                cfg = std::move(*c);
            } else {
                g_rackFileProblem = std::string("VLD_SIM_FILE ") + file + ": " + error + "; the built-in racks serve";
                std::fprintf(stderr, "%s\n", g_rackFileProblem.c_str());
            }
        }
        return new Simulator(std::move(cfg));  // lives as long as the process
    }();
    return *sim;
}

const std::string& rackFileProblem() {
    // The message is filled in while the simulator is being built, so it must exist before the
    // text is read.
    instance();
    return g_rackFileProblem;
}

}  // namespace vld::sim

#pragma once
// Simulated racks: one device model shared by the transports (USB interfaces, the optical card,
// the older bus). A transport turns its wire traffic into calls of Simulator::command and friends
// and formats the Answer in its own convention; the model keeps the state the host reads back
// (chains, parameters, memories, rates, registers, EEPROM), writes a transcript of bus-level
// events and applies injected faults.
//
// A process holds one Simulator (instance()); it is built from the rack file named by the
// environment variable VLD_SIM_FILE, else from the built-in default (defaultConfig()). Tests
// reconfigure it with configure().
//
// How the transports meet it:
//   USB (platform/usb):   usbPort(rack) -> UsbPort: descriptor, bulk transfers on the pipes,
//                         reset/abort, frame number. Packets and control bytes as on the wire.
//   Optical (platform/pci): card() -> OpticalCard: register reads and writes, DMA to and from
//                         the common buffer.
//   Older bus:            legacyCommand(id, index, cmd, arg, reply) answers in the USB reply
//                         convention; findDevice(id, index) / indexOf(rack, position) give the
//                         device table both ways, device(...)->cfg.version the version word.
//   Tests:                command()/blockWrite()/blockRead() reach the model directly;
//                         transcript() lists what crossed the bus; addFault() injects faults;
//                         rack()/device() expose the state (read them while no transfer runs).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vld/bounded_record.h"
#include "vld/export.h"

namespace vld::sim {

// ---------------------------------------------------------------------------------------------
// Configuration

struct ProcessorConfig {
    int rateCode = 3;
    std::uint16_t status = 0;
    std::uint16_t cycleUsage = 0;
    std::uint32_t dmWords = 0x10000;    // internal data memory
    std::uint32_t pmWords = 0x10000;    // program memory
    std::uint32_t xmWords = 0x200000;   // external data memory
};

struct DeviceConfig {
    int position = 0;                   // 0 or 1
    int busId = 36;                     // 35 + type code; 33 attenuator; 32 boot programmer
    bool extended = false;              // answers the extended-device probe (newer USB only)
    std::uint16_t version = 0x0100;     // answer to command 131
    std::vector<ProcessorConfig> processors;   // none: one processor with the defaults
};

struct RackConfig {
    int number = 1;                     // USB rack number (1..63); its place in the optical loop follows the order of the racks
    bool usbNewer = true;               // descriptor byte 12: 0x20 newer, 0x10 older
    std::uint8_t usbVersion = 3;        // answer to control byte 6
    std::uint8_t gbId = 3;              // optical rack identifier (also its version); 15 or more: multi-processor rack
    std::uint8_t presenceMask = 1;      // processors present (multi-processor racks, rack command 68)
    int trigger = 0;                    // trigger-line state bits (line A bit 0, line B bit 1)
    std::uint16_t sampleDivider = 0;
    std::uint16_t options = 0;
    std::array<std::uint32_t, 3> stats{0, 0, 0};
    std::vector<DeviceConfig> devices;
    bool multiProcessor() const { return gbId >= 15; }
};

struct CardConfig {
    bool present = true;                // the optical card is found by the SDK
    bool dma = true;                    // status bit 14
    bool fault = false;                 // status bit 15 (interface fault at start)
    std::uint8_t version = 1;           // status bits 16-19
};

// The streaming cards on the PCI bus (vld/sim/streaming.h). They share one common buffer, which
// the rack file sizes; the built-in default has one streaming card sending 1000 frames a second.
struct StreamingConfig {
    int cards = 0;                      // 0..8; a rack file gives 0..4
    std::uint32_t bufferBytes = 0;      // the common buffer, in bytes: a multiple of 32 (8 slices of whole words)
    int framesPerSecond = 0;            // what a started card sends of its own; 0: only what is pushed
};

struct Config {
    std::vector<RackConfig> racks;
    CardConfig card;
    StreamingConfig streaming;
};

// The rack file (JSON). Returns nullopt and fills *error on a malformed or inconsistent file.
VLD_EXPORT std::optional<Config> parseConfig(std::string_view json, std::string* error = nullptr);
VLD_EXPORT std::optional<Config> loadConfig(const std::string& path, std::string* error = nullptr);
// Rack 1: a single-processor device (id 36, extended) and an attenuator; rack 2: a multi-processor
// rack with one eight-processor device (id 50); one streaming card sending 1000 frames a second.
VLD_EXPORT Config defaultConfig();

// ---------------------------------------------------------------------------------------------
// Transcript

enum class Interface { Usb, Optical, Legacy };

enum class EventKind {
    Command,       // one device command (per-processor when processor >= 0 on a multi-processor device)
    Extended,      // 8-byte extended USB packet (wordsOut holds the word when one was sent)
    BlockWrite,    // block header + data (argument = word count, wordsOut = data)
    BlockRead,     // block request (argument = word count, wordsIn = data)
    Control,       // rack control bytes (USB) or rack command (optical: command/argument)
    Register,      // optical card register write (command = register word, argument unused, value)
    Dma,           // optical DMA transfer (argument = words; wordsOut send, wordsIn receive)
};

struct Event {
    Interface iface = Interface::Usb;
    EventKind kind = EventKind::Command;
    int rack = 0;
    int address = -1;                   // rack << 1 | position, or the optical destination byte
    int processor = -1;                 // -1: the device as a whole
    int command = 0;
    std::uint32_t argument = 0;
    std::vector<std::uint32_t> wordsOut;  // host to device
    std::vector<std::uint32_t> wordsIn;   // device to host
    std::vector<std::uint8_t> control;    // USB rack control bytes
    std::uint32_t value = 0;              // register value written; reply value of a command
    bool error = false;                   // the command was answered with an error reply
};

// ---------------------------------------------------------------------------------------------
// Faults

enum class FaultKind {
    ErrorReply,     // the device answers with an error reply carrying code
    NoReply,        // the device does not answer (USB: single zero bytes; optical: the card's reply word 0)
    Silent,         // nothing comes back at all (optical: no reply word, the wait runs out; USB: as NoReply)
    ShortReply,     // USB: the reply or acknowledgement arrives with 2 bytes only
    ShortWrite,     // USB: the driver moves 2 bytes fewer than asked on the packet or block data write
    TransferFail,   // USB: the driver's control call for the command's transfer fails
    Stall,          // the device holds the reply until release() (a transfer in progress; busy tests)
    DmaFail,        // optical: the DMA transfer of the command's block fails
    ControlFail,    // USB: the rack control message whose first byte is `command` fails: its write
                    // call (or, with code 1, the read of its answer) fails; address is the rack
    FlipWord,       // a block read's word number `code` (the last when fewer) arrives with every bit
                    // inverted; the device's memory keeps it
};

struct Fault {
    FaultKind kind = FaultKind::ErrorReply;
    int command = -1;                   // device command it applies to; -1 any command
    int address = -1;                   // device address it applies to; -1 any
    int occurrence = 1;                 // the first matching occurrence it hits (1-based)
    int times = 1;                      // how many consecutive matching occurrences it hits
    std::uint16_t code = 0x1001;        // ErrorReply code
};

// ---------------------------------------------------------------------------------------------
// Device model

// What a device answers to one command.
struct Answer {
    enum class Kind { Ok, Error, NoReply };
    Kind kind = Kind::Ok;
    std::uint16_t value = 0;            // the reply value, or the error code
    static Answer ok(std::uint16_t v = 0) { return {Kind::Ok, v}; }
    static Answer error(std::uint16_t code) { return {Kind::Error, code}; }
    static Answer none() { return {Kind::NoReply, 0}; }
};

// The 4-byte reply of the USB and older-bus conventions: C3 84 vh vl, or C3 82 eh el.
VLD_EXPORT std::array<std::uint8_t, 4> usbReply(const Answer& a);

struct Component {
    int index = 0;
    int type = 0;
    std::array<std::uint32_t, 32> params{};
    std::uint32_t dmSize = 0, pmSize = 0;  // words allocated for it (data memory counts DM and XM)
    std::uint32_t dmBase = 0, pmBase = 0;  // descriptors
};

// One signal processor: its chain and memories.
struct Processor {
    ProcessorConfig cfg;
    bool running = false;
    int timeSlice = 0;
    int triggers = 0;
    int rateCode = 3;
    float period = 0.0f;                // set by command 36; 0 while the rate code rules
    bool altAccess = false;
    std::vector<Component> chain;       // index i + 1 is chain[i]
    std::optional<Component> open;      // between commands 2 and 3
    int nextIndex = 1;
    std::vector<std::uint32_t> dm, pm, xm;
    std::uint32_t dmNext = 0, pmNext = 0, xmNext = 0;
    std::map<std::uint32_t, std::uint32_t> cfgRegs;
    std::map<std::uint32_t, std::uint32_t> cal;
    int calReloads = 0;
    // Registers of a multi-processor device's processor (a single-processor device uses the device's).
    std::uint32_t V = 0, P = 0;
    // The boot EEPROM of a multi-processor device's processor (a single-processor device uses the
    // device's): words at byte addresses.
    std::uint32_t eeAddress = 0;
    std::map<std::uint32_t, std::uint16_t> eeprom;
    float frequency() const;
};

struct Device {
    DeviceConfig cfg;
    int rack = 0;                       // rack number
    std::uint32_t V = 0, P = 0;         // value register and memory pointer
    int pointerDsp = 0;                 // processor whose memory P points into
    std::vector<Processor> dsps;
    // The processor whose pointer command 38 came last: blocks to a multi-processor device
    // (addressed to the device, not to one processor) go through that processor's pointer.
    int lastProcessor = 0;
    std::vector<std::uint16_t> killCodes;
    // Attenuator state.
    std::map<int, std::uint16_t> attenuator;   // command -> last argument
    std::vector<std::uint16_t> macro;
    std::string display = std::string(9, ' ');
    std::map<int, std::uint8_t> attEeprom;
    // Boot programmer state. A device enters it (and answers as the boot programmer, 32) by the
    // erase command with the guard (types 0-9), by a rack reset while its mode button is held
    // (types 10-14), or by a rack reset while its multi-processor rack has option bit 0 set.
    // A later reset that finds a complete image (header word 0x1234) in its EEPROM, in every
    // present processor's on a multi-processor device, brings it back as bootOf, reporting
    // versionAfterBoot.
    std::uint32_t eeAddress = 0;
    std::map<std::uint32_t, std::uint16_t> eeprom;
    int jumps = 0;
    int bootOf = 0;
    std::uint16_t versionAfterBoot = 0x0150;
    bool modeButton = false;            // the front panel's mode button, held down
    bool multiProcessor() const { return cfg.busId >= 50; }
    // Enters the boot state with an empty EEPROM.
    void enterBoot();
};

struct VLD_EXPORT Rack {
    RackConfig cfg;
    std::vector<std::unique_ptr<Device>> devices;   // by position; null when empty
    std::vector<std::uint8_t> controlLog;           // USB control bytes received
    int resets = 0, flushes = 0, syncs = 0;
    Device* at(int position) const;
    // A reset: devices in their boot state with a complete image start their new code; a held
    // mode button, or option bit 0 of a multi-processor rack, puts a device into its boot state.
    void reset();
    std::uint8_t slotMask() const;
};

class UsbPort;
class OpticalCard;

// The simulator's lock: every register access of the optical card takes it, so the uncontended
// path is one atomic exchange each way; a waiter sleeps on the word (0 free, 1 held, 2 contended).
class SimMutex {
public:
    void lock() {
        if (m_state.exchange(1, std::memory_order_acquire) == 0)
            return;
        while (m_state.exchange(2, std::memory_order_acquire) != 0)
            m_state.wait(2, std::memory_order_relaxed);
    }
    bool try_lock() {
        int free = 0;
        return m_state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            m_state.notify_one();
    }

private:
    std::atomic<int> m_state{0};
};

class VLD_EXPORT Simulator {
public:
    explicit Simulator(Config cfg = defaultConfig());
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Replaces every rack, device and fault; clears the transcript.
    void configure(Config cfg);
    const Config& config() const { return m_config; }

    // ---- Racks and devices
    Rack* rack(int number);                              // by USB rack number
    Rack* loopRack(int position);                        // by place in the optical loop (1-based)
    int loopLength() const { return static_cast<int>(m_loop.size()); }
    Device* device(int rackNumber, int position);
    // The index-th (from 1) device of a bus device identifier, in rack and position order:
    // the numbering every interface's device table uses. Null when there is none.
    Device* findDevice(int busId, int index, int* rackNumber = nullptr, int* position = nullptr);
    // The reverse: the index of the device at rack/position among those of its kind (0 when none).
    int indexOf(int rackNumber, int position);

    // ---- Commands (thread-safe)
    // One device command to the device at rack/position; processor >= 0 addresses one processor
    // of a multi-processor device (per-processor commands), else the device as a whole.
    // wordsOut are the extra words sent after the command, wordsIn receives the words it answers.
    Answer command(Interface iface, int rackNumber, int position, int processor, int cmd,
                   std::uint16_t arg, std::span<const std::uint32_t> wordsOut = {},
                   std::vector<std::uint32_t>* wordsIn = nullptr);
    // The 8-byte extended USB packet: command, argument and an optional word; *wordIn gets the
    // device's 32-bit answer.
    Answer extended(Interface iface, int rackNumber, int position, int cmd, std::uint16_t arg,
                    std::optional<std::uint32_t> wordOut, std::uint32_t* wordIn);
    // Block write (47) / read (42) through the memory pointer of the device (or processor).
    Answer blockWrite(Interface iface, int rackNumber, int position, int processor, int cmd,
                      std::span<const std::uint32_t> words);
    Answer blockRead(Interface iface, int rackNumber, int position, int processor, int cmd,
                     std::uint32_t count, std::vector<std::uint32_t>& words);
    // The older bus: (bus device identifier, index) addressing, reply in the USB convention.
    // Returns false when no such device exists (reply untouched).
    bool legacyCommand(int busId, int index, int cmd, std::uint16_t arg, std::uint8_t reply[4]);


    // ---- Faults
    void addFault(const Fault& f);
    void clearFaults();
    // Stall faults: waits until a command is held, and lets it go.
    void waitStalled();
    void release();

    // ---- Transcript
    // The most events the transcript holds, and the most bytes they take with their words:
    // past either, the oldest events give way to the new.
    static constexpr std::size_t kTranscriptLimit = 32768;
    static constexpr std::size_t kTranscriptBytes = 8u << 20;
    std::vector<Event> transcript() const;
    void clearTranscript();
    void setRecording(bool on);        // off: nothing is recorded (benchmarks)
    void record(Event e);

    // ---- Transports
    UsbPort* usbPort(int rackNumber);  // null when the rack is not configured
    OpticalCard& card();               // the optical card (CardConfig says whether it is found)

private:
    friend class UsbPort;
    friend class OpticalCard;
    using Lock = std::unique_lock<SimMutex>;
    // The body of command(): applies ErrorReply and Stall itself; with a transport, hands the
    // other kinds to *transportFault (the device then never sees the command).
    Answer dispatch(Lock& lock, Interface iface, Rack* rack, int rackNumber, int position,
                    int processor, int cmd, std::uint16_t arg, std::span<const std::uint32_t> out,
                    std::vector<std::uint32_t>* in, std::optional<Fault>* transportFault);
    Answer execute(Device& dev, int processor, int cmd, std::uint16_t arg,
                   std::span<const std::uint32_t> out, std::vector<std::uint32_t>* in);
    Answer attenuatorCommand(Device& dev, int cmd, std::uint16_t arg);
    Answer programmerCommand(Device& dev, int processor, int cmd, std::uint16_t arg);
    Answer writeBlock(Device& dev, int processor, std::span<const std::uint32_t> words);
    // The answer to a block write's header: refused when the count words at the memory pointer
    // do not lie inside one memory, so the host learns it before it sends them.
    Answer acceptBlockWrite(Device& dev, int processor, std::uint32_t count);
    Answer readBlock(Device& dev, int processor, std::uint32_t count, std::vector<std::uint32_t>& words);
    // As readBlock, without copying: *first points at the count words in the device's memory
    // (valid until the memory is next changed).
    Answer readBlockSpan(Device& dev, int processor, std::uint32_t count, const std::uint32_t** first);
    // Device faults match device commands, ControlFail faults rack control bytes.
    std::optional<Fault> matchFault(int address, int cmd, bool control = false);
    // Holds a Stall fault until release(); other kinds pass.
    void stall(Lock& lock);
    void recordLocked(Event&& e);
    void build();

    mutable SimMutex m_mutex;
    std::condition_variable_any m_stallCv;
    bool m_stalled = false, m_released = false;
    Config m_config;
    std::vector<std::unique_ptr<Rack>> m_racks;
    std::vector<Rack*> m_loop;
    std::vector<Fault> m_faults;
    std::vector<int> m_faultSeen;                        // matches seen, per fault
    // What one event takes in the transcript: the record and its words' storage.
    static std::size_t EventBytes(const Event& e);
    BoundedRecord<Event> m_transcript{kTranscriptLimit, kTranscriptBytes, &Simulator::EventBytes};
    std::atomic<bool> m_recording{true};   // also read by the card's lock-free register paths
    std::map<int, std::unique_ptr<UsbPort>> m_usb;
    std::unique_ptr<OpticalCard> m_card;
};

// The process's simulator (built on first use from VLD_SIM_FILE or the default).
VLD_EXPORT Simulator& instance();
// Why the rack file VLD_SIM_FILE names could not be used, as the simulator told stderr when it
// was built ("VLD_SIM_FILE <file>: <why>; the built-in racks serve"); empty when the file was
// used or none is named. Builds the simulator when it is not yet built, so that a program can
// show the reason in its own window as it starts.
VLD_EXPORT const std::string& rackFileProblem();

// ---------------------------------------------------------------------------------------------
// USB transport: one rack's interface as its driver sees it (pipes, packets, control bytes).

class VLD_EXPORT UsbPort {
public:
    UsbPort(Simulator& sim, int rack) : m_sim(sim), m_rack(rack) {}
    // Device descriptor (18 bytes; byte 12 = 0x20 newer, 0x10 older).
    std::vector<std::uint8_t> descriptor() const;
    // Bulk transfers: the bytes moved, or -1 when the call fails.
    int bulkWrite(int pipe, std::span<const std::uint8_t> data);
    int bulkRead(int pipe, std::span<std::uint8_t> buffer);
    bool resetPipe(int pipe);
    bool abortPipe(int pipe);
    std::uint32_t frameNumber();

private:
    // Bytes waiting on a read pipe, taken from the front.
    struct ByteQueue {
        std::vector<std::uint8_t> buf;
        std::size_t head = 0;
        bool empty() const { return head == buf.size(); }
        void clear() { buf.clear(), head = 0; }
        void push_back(std::uint8_t b) { buf.push_back(b); }
        std::size_t pop(std::span<std::uint8_t> out);
    };
    struct Position {
        ByteQueue pending;                  // bytes waiting on the read pipe
        std::uint32_t blockWords = 0;       // data words expected after an accepted block header
        int blockCmd = 0;
        std::optional<Fault> blockFault;    // fault of the block command, applied to its data write
        std::vector<std::uint8_t> partial;  // block data received so far
    };
    bool newer() const;
    int writePosition(int pipe) const;
    int readPosition(int pipe) const;
    int devicePacket(std::unique_lock<SimMutex>& lock, int position, std::span<const std::uint8_t> data);
    int blockData(int position, std::span<const std::uint8_t> data);

    Simulator& m_sim;
    int m_rack;
    std::array<Position, 2> m_pos;
    ByteQueue m_controlPending;
    bool m_failNextControlRead = false;
    std::uint32_t m_frame = 0x1234;
};

// ---------------------------------------------------------------------------------------------
// Optical transport: the PCI card of the fibre loop as its registers show it (32-bit words of
// region 2), with its DMA engine and common buffer.

class VLD_EXPORT OpticalCard {
public:
    static constexpr std::uint32_t kStatus = 0, kOutput = 1, kInputCount = 2, kAddress = 4, kInput = 17;
    static constexpr std::size_t kCommonBufferWords = 4096;   // 16 KB

    explicit OpticalCard(Simulator& sim);
    bool present() const;
    std::uint32_t read(std::uint32_t word);
    void write(std::uint32_t word, std::uint32_t value);
    // The DMA engine: moves words between the common buffer and the card. False when it fails.
    bool dmaSend(std::size_t words);
    bool dmaReceive(std::size_t words);
    std::uint32_t* commonBuffer() { return m_common.data(); }
    // Rack state the loop commands set (loop delays by rack, set by rack command 8).
    std::map<int, std::uint16_t> loopDelays() const;
    std::size_t inputWaiting() const;

private:
    friend class Simulator;
    using Lock = std::unique_lock<SimMutex>;
    void reset();  // a new configuration: empty FIFO, no pending transfer
    struct Route {
        Rack* rack = nullptr;
        int loop = 0;        // place in the loop
        int position = 0;
        int processor = -1;  // one processor of a multi-processor device
    };
    Route route(int destination);
    void command(Lock& lock, std::uint32_t word);
    void rackCommand(int rack, int cmd, std::uint16_t value);
    void deviceCommand(Lock& lock, int cmd, std::uint16_t value, std::span<const std::uint32_t> out);
    void reply(const Answer& a);
    void writeLocked(Lock& lock, std::uint32_t word, std::uint32_t value);
    // Under the lock, after every change: whether a release (address 0) would find nothing to drop.
    void noteIdle();
    void blockData(std::span<const std::uint32_t> words);
    void recordRegister(std::uint32_t word, std::uint32_t value);
    void recordDma(std::size_t words);

    Simulator& m_sim;
    // The input FIFO: a ring that keeps its storage, so a long block read streams through the
    // same few kilobytes.
    // Changed only under the simulator's lock; count is also read without it (status polls).
    struct WordQueue {
        std::vector<std::uint32_t> buf;      // capacity a power of two (or empty)
        std::size_t head = 0;
        std::atomic<std::size_t> count{0};
        std::size_t size() const { return count.load(std::memory_order_relaxed); }
        bool empty() const { return size() == 0; }
        void clear() { head = 0, count.store(0, std::memory_order_release); }
        void push_back(std::uint32_t w) { append(&w, 1); }
        void append(const std::uint32_t* words, std::size_t n);
        std::uint32_t pop();
        void take(std::size_t n, std::uint32_t* out);
    };
    WordQueue m_input;
    // The status bits the configuration fixes (DMA, fault, version), set by reset().
    std::atomic<std::uint32_t> m_fixedStatus{0};
    // The latched address byte: latching a destination needs no lock, everything that acts on
    // it runs under the lock.
    std::atomic<std::uint8_t> m_address{0};
    std::atomic<bool> m_idle{true};
    // A per-processor command waiting for its extra words.
    int m_pendingCmd = -1;
    std::uint16_t m_pendingValue = 0;
    std::size_t m_pendingWords = 0;
    std::vector<std::uint32_t> m_pendingOut;
    // A block write waiting for its data (by DMA or through the output register).
    std::size_t m_blockWords = 0;
    int m_blockCmd = 0;
    Route m_blockRoute;
    std::vector<std::uint32_t> m_blockData;
    bool m_dmaFail = false;                   // the next DMA transfer fails
    // Block reads whose words went into the input FIFO, so that a read recovery (block read of
    // 0 words) puts the device's pointer back at the first word the host did not take.
    struct ServedRead {
        std::uint32_t* pointer;   // the memory pointer the read moved
        std::uint32_t first;      // its value before the read
        std::uint32_t count;
        std::uint64_t end;        // FIFO position (words ever queued) after the read's last word
    };
    void dropInput();             // empties the FIFO, noting where served reads were cut off
    std::deque<ServedRead> m_served;
    std::uint64_t m_inputGone = 0;            // words that ever left the FIFO, taken or dropped
    std::optional<std::pair<std::uint32_t*, std::uint32_t>> m_rewind;   // pointer, value
    std::map<int, std::uint16_t> m_loopDelays;
    std::vector<std::uint32_t> m_common = std::vector<std::uint32_t>(kCommonBufferWords);
};

}  // namespace vld::sim

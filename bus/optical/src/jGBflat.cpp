// jGBflat: the optical card, its command words, start-up discovery and the single commands.
#include "jGBflat.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "BusArguments.h"
#include "BusDeviceNameTable.h"
#include "DelayLoad.h"
#include "gb_internal.h"
#include "vld/clock.h"
#include "vld/settings.h"

namespace gb {

namespace {

// Rack numbers run from 1 to 63 because rackWord gives the rack six bits; a 64 would be cut to 0.
constexpr int kMaxRacks = 63;
constexpr int kLockWaits = 101;

int readPollCount() {
    // value_or: an optimised "v && *v > 0" reads the empty optional's (uninitialised) payload
    // and branches on it together with the flag.
    const std::uint32_t v = vld::settings::readDword(vld::settings::Hive::LocalMachine,
                                                     "SOFTWARE\\Veldane\\VLD Drivers", "jGB_TIMEOUT")
                                .value_or(0);
    // A missing setting and a stored 0 both give 100000. Values above 0x7FFFFFFF are refused
    // because they would turn negative in an int and waitStatus would then not poll even once.
    return v > 0 && v <= 0x7FFFFFFF ? static_cast<int>(v) : 100000;
}

// Read once, when the library is loaded.
const int g_pollCount = readPollCount();

// What jGB_Start finds out and the later calls look up. The rack arrays are indexed by rack
// number, so element 0 stays unused.
struct State {
    // Columns are filled from 1 upward and 0 means no entry, which works because the lowest
    // destination, rack 1 position 0, is 2.
    int table[64][64] = {};                       // destination by [bus device identifier][index]
    std::array<int, kMaxRacks + 1> rackId{};
    // Bit p stands for processor p; a rack with an identifier below 15 simply gets 1.
    std::array<int, kMaxRacks + 1> mask{};        // processor presence per rack
    int rackCount = 0;
    bool anyMulti = false;
    std::map<int, int> selected;                  // (id << 16 | index) -> processor
    // Indexed by Counter. The bytes wrap, so the 256th failure of a kind shows as 0 in the log.
    std::array<std::uint8_t, 3> failures{};
};

State& S() {
    static State s;
    return s;
}

// A plain flag without an owner: a thread that holds it and asks again waits like a stranger and
// is refused. Code running under a LockGuard must therefore not call an entry point that takes the
// lock.
std::atomic<int> g_lock{0};
std::mutex g_logMutex;

// Bit 31 marks a rack command, with the rack in bits 25-30, the command in 16-23 and the value in
// 0-15. Rack 1, command 2, value 0 gives 0x82020000. Oversized arguments are cut silently, so
// callers check ranges first.
std::uint32_t rackWord(int rack, int cmd, int value) {
    return 0x80000000u | static_cast<std::uint32_t>(rack & 0x3F) << 25 | static_cast<std::uint32_t>(cmd & 0xFF) << 16 |
           static_cast<std::uint32_t>(value & 0xFFFF);
}

// Same layout as a rack word, but with bit 31 clear and a seven-bit destination in bits 24-30.
// Destination 2, command 42, value 1000 gives 0x022A03E8.
std::uint32_t deviceWord(int destination, int cmd, int value) {
    return static_cast<std::uint32_t>(destination & 0x7F) << 24 | static_cast<std::uint32_t>(cmd & 0xFF) << 16 |
           static_cast<std::uint32_t>(value & 0xFFFF);
}

// The destination of one processor of a multi-processor device at the given address.
int processorDestination(int address, int processor) {
    // Bit 0 of the processor goes to bit 0 and its bits 1-2 go to bits 5-6, around address bits
    // 1-4. Address 6 (rack 3, position 0) with processor 3 gives 1 | 6 | 32 = 39.
    return (processor & 1) | (address & 0x1E) | ((processor >> 1) & 3) << 5;
}

// Polls the status word until done(status): each poll takes one count; while ten or more remain
// the wait yields, for the last ten it sleeps 1 ms. The error bit fails at once.
template <typename Done>
int waitStatus(Done done) {
    for (int remaining = pollCount(); remaining > 0; --remaining) {
        std::uint32_t s = rd(kStatus);
        // Tested before done(), so the callbacks need not look at the error bit themselves.
        if (s & kStError)
            return kErrComm;
        int r = done(s);
        if (r != 1)
            return r;
        // With the default count of 100000 this makes 99990 yields and then ten sleeps of 1 ms, so
        // a quick answer costs no sleep and a dead card still ends the loop.
        if (remaining > 10)
            vld::time::sleeper().yield();
        else
            vld::time::sleepMs(1);
    }
    // Running out of polls gives the same code as the error bit; a caller cannot tell the two
    // apart.
    return kErrComm;
}

// done() answers 1 to keep waiting, 0 when done, or a failure.
int writeCommandWord(std::uint32_t word) {
    // Unread input is a failure rather than something to wait for, since nobody else would take
    // the word. Every reply must therefore be read, even an unwanted one, or the next command is
    // refused here.
    int r = waitStatus([](std::uint32_t s) {
        if (!(s & kStInEmpty))
            return kErrComm;  // an unread input word blocks the command
        return (s & kStOutReady) ? 0 : 1;
    });
    if (r)
        return r;
    // Word 4 gets the top byte of the command, the destination or the marked rack, before the word
    // itself goes out. It keeps that value afterwards, so data words written next go to the same
    // place.
    wr(kAddress, word >> 24);
    wr(kOutput, word);
    return 0;
}

// Returns as soon as the word is written. If the command is answered, the caller has to fetch the
// answer with readReply.
int rackCommand(int rack, int cmd, int value) {
    wr(kAddress, 0);
    return writeCommandWord(rackWord(rack, cmd, value));
}

// Takes one word from the input and leaves *word alone on failure. Zero is an ordinary value here;
// only readReply treats it as a missing answer.
int readInputWord(std::uint32_t* word) {
    vld::time::sleeper().yield();
    int r = waitStatus([](std::uint32_t s) { return (s & kStInEmpty) ? 1 : 0; });
    if (r)
        return r;
    *word = rd(kInput);
    return 0;
}

int readReply(int* reply) {
    std::uint32_t w = 0;
    if (int r = readInputWord(&w))
        return r;
    // The zero word has already been taken from the input, so a retry starts with nothing left
    // over from it.
    if (w == 0)
        return kErrNoReply;
    if (reply)
        *reply = static_cast<int>(w);
    return 0;
}

// Polls for an input word without the error rules of the waits: `yielding` polls that yield,
// then `sleeping` polls with 1 ms sleeps.
bool pollInput(int yielding, int sleeping) {
    // Discovery uses this where silence is a normal result: an empty position costs at most 110
    // short polls with (100, 10) instead of the full poll count.
    for (int i = 0; i < yielding + sleeping; ++i) {
        if (!(rd(kStatus) & kStInEmpty))
            return true;
        if (i < yielding)
            vld::time::sleeper().yield();
        else
            vld::time::sleepMs(1);
    }
    // One more look, so that a word arriving during the last wait still counts.
    return !(rd(kStatus) & kStInEmpty);
}

std::filesystem::path installRoot() {
    if (auto root = vld::settings::readUtf8String(vld::settings::Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot"))
        return vld::delayload::FolderOnThisMachine(*root);
    return GetBasePath();
}

bool openCard() {
    Card& c = card();
    PLX_DEVICE_KEY key;
    bool found = false;
    for (std::uint16_t i = 0;; ++i) {
        // The search writes the device it found into the key, so every round starts from a fresh
        // one holding only the vendor. Otherwise the previous match would narrow the next search.
        key = PLX_DEVICE_KEY{};
        key.VendorId = 0x4550;
        // Running past the last matching device ends the search with found still false.
        if (PlxPci_DeviceFind(&key, i) != ApiSuccess)
            break;
        if (key.DeviceId == 0x9054) {
            found = true;
            break;
        }
    }
    if (!found || PlxPci_DeviceOpen(&key, &c.device) != ApiSuccess)
        return false;
    if (PlxPci_PciBarMap(&c.device, 2, &c.regs) != ApiSuccess || !c.regs) {
        // The device is already open at this point and has to be closed again, because jGB_Stop
        // does nothing while open is false.
        PlxPci_DeviceClose(&c.device);
        c.regs = nullptr;
        return false;
    }
    // Set last, so that open implies a mapped register file; rd and wr use regs without checking
    // it.
    c.open = true;
    return true;
}

// Sends one command to one processor, then its output words, then reads the reply and the input
// words, in that fixed order. There is a single try and no failure is counted, unlike commandCore.
// The caller holds the lock.
int perProcessor(int id, int index, int processor, int cmd, int value, int* reply, const int* wordsOut,
                 int countOut, int* wordsIn, int countIn) {
    if (!card().open)
        return kErrCard;
    const int address = tableEntry(id, index);
    if (address <= 0 || processor < 0 || processor > 7)
        return kErrIllegal;
    // The table holds rack << 1 | position, so address 6 gives rack 3.
    const int rack = (address >> 1) & 0x3F;
    // A processor the rack does not report is skipped: nothing is sent and the caller sees success.
    if (rack < 1 || rack > kMaxRacks || !(S().mask[static_cast<std::size_t>(rack)] & (1 << processor)))
        return 0;
    // Checked after the presence test, so an absent processor gives 0 even with null arrays, but
    // before the first register write, so a refused call leaves the card untouched.
    if ((countOut > 0 && !wordsOut) || (countIn > 0 && !wordsIn))
        return kErrIllegal;
    wr(kAddress, 0);
    vld::time::sleeper().yield();
    if (int r = writeCommandWord(deviceWord(processorDestination(address, processor), cmd, value)))
        return r;
    for (int i = 0; i < countOut; ++i) {
        if (rd(kStatus) & kStError)
            return kErrComm;
        // The words carry no destination of their own; they follow the one that writeCommandWord
        // left in word 4.
        wr(kOutput, static_cast<std::uint32_t>(wordsOut[i]));
    }
    // Without a reply pointer no reply is read, and the first word waiting would be taken as input
    // data below.
    if (reply)
        if (int r = readReply(reply))
            return r;
    for (int i = 0; i < countIn; ++i) {
        std::uint32_t w = 0;
        if (int r = readInputWord(&w))
            return r;
        wordsIn[i] = static_cast<int>(w);
    }
    return 0;
}

int selectedProcessor(int id, int index) {
    // Identifier and index share one key: 50 and 1 give 0x320001. Without an earlier selection,
    // processor 0 is used.
    auto it = S().selected.find(id << 16 | (index & 0xFFFF));
    return it == S().selected.end() ? 0 : it->second;
}

}  // namespace

Card& card() {
    static Card c;
    return c;
}

int pollCount() { return g_pollCount; }

int tableEntry(int id, int index) {
    // Numbers out of range look like an empty entry, so callers need only the one test for a
    // destination above 0.
    if (id < 0 || id > 63 || index < 0 || index > 63)
        return 0;
    return S().table[id][index];
}

bool takeLock() {
    for (int waits = 0;; ++waits) {
        // The exchange both tests and takes the flag. Its acquire order pairs with the release in
        // releaseLock, so the new holder sees what the last one wrote to the shared state.
        if (g_lock.exchange(1, std::memory_order_acquire) == 0)
            return true;
        // Gives up after 101 sleeps of 10 ms, a little over a second.
        if (waits == kLockWaits)
            return false;
        vld::time::sleepMs(10);
    }
}

// Only for the holder: the store clears the flag whoever took it, which is why LockGuard remembers
// whether it succeeded.
void releaseLock() { g_lock.store(0, std::memory_order_release); }

void countFailure(Counter which) {
    State& s = S();
    ++s.failures[which];
    std::lock_guard lock(g_logMutex);
    std::filesystem::path file = installRoot() / "jDrv3" / "IOStat.TXT";
    // If the file cannot be opened the line is dropped, but the count stays and shows up in the
    // next line written.
    if (FILE* f = std::fopen(file.c_str(), "a")) {
        std::fprintf(f, "Cmd: %d    Out: %d    In: %d \n", s.failures[0], s.failures[1], s.failures[2]);
        std::fclose(f);
    }
}

int writeDeviceCommand(int destination, int command, int value) {
    return writeCommandWord(deviceWord(destination, command, value));
}

// Word 4 is cleared before the first try and after every failed one. With readsReply set, a null
// reply still takes the word off the card and only drops its value. The caller holds the lock.
int commandCore(int destination, int command, int value, bool readsReply, int* reply) {
    wr(kAddress, 0);
    vld::time::sleeper().yield();
    int r = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // A failed reply sends the whole command again, so a device may carry it out more than
        // once.
        r = writeCommandWord(deviceWord(destination, command, value));
        if (r == 0 && readsReply)
            r = readReply(reply);
        if (r == 0)
            return 0;
        vld::time::sleepMs(1);
        wr(kAddress, 0);
        countFailure(kCmdFailures);
    }
    // Reached after five failures, each already logged; the result is that of the last try.
    return r;
}

}  // namespace gb

using namespace gb;

extern "C" {

// Rebuilds the whole picture of the bus under the lock and returns the number of devices found, 0
// when no rack answers, or an error code. Bit 0 of flags sets the rack delays and bit 1 resets the
// racks.
int jGB_Start(int flags) {
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    State& s = S();
    // Cleared before the card is touched, so a start that fails leaves no devices from the
    // previous one.
    for (auto& row : s.table)
        std::fill(std::begin(row), std::end(row), 0);
    s.mask.fill(0);
    s.rackId.fill(0);
    s.rackCount = 0;
    s.anyMulti = false;
    s.failures.fill(0);
    s.selected.clear();
    Card& c = card();
    // A card that is already open keeps its mapping; only after jGB_Stop does a start map the
    // registers again.
    if (!c.open && !openCard())
        return kErrCard;

    wr(kAddress, 0);
    const std::uint32_t status = rd(kStatus);
    // The card stays open on this path and mode 1 is kept for later starts.
    if (status & (1u << 15)) {
        c.mode = 1;
        return kErrCard;
    }
    // With this bit clear the mode is left as it was: after a start that ended with mode 1, a good
    // start without the bit goes on with programmed I/O.
    if (status & (1u << 14))
        c.mode = 3;

    if (flags & 1) {
        int reply = 0;
        if (rackCommand(0, 51, 63) == 0 && readReply(&reply) == 0 && (reply & 0xFF) == 0x3F) {
            int loop = 0;
            // Counts the values of i that bring nothing back. If the word returns at i = 4, loop
            // is 3.
            for (int i = 1; i <= 62; ++i) {
                if (rackCommand(63, 51, i) != 0)
                    break;
                vld::time::sleepMs(2);
                if (rd(kInputCount) != 0 && rd(kInput) != 0)
                    break;  // the loop closed: every rack has answered
                ++loop;
            }
            const int step = c.mode == 3 ? 23 : 18;
            for (int j = 1; j <= loop; ++j) {
                // Nearer racks get the larger value, so the last gets 0. With three racks and a
                // step of 18 the values are 36, 18 and 0; in mode 3 they are 46, 23 and 0.
                rackCommand(j, 8, (loop - j) * step);
                vld::time::sleepMs(1);
            }
        }
    }

    // Racks are numbered without gaps, so the first one that stays silent ends the search.
    for (int r = 1; r <= kMaxRacks; ++r) {
        if (rackCommand(r, 2, 0) != 0)
            break;
        int id = 0;
        bool answered = false;
        for (int i = 0; i < 1000 && !answered; ++i) {
            answered = !(rd(kStatus) & kStInEmpty);
            if (!answered)
                vld::time::sleeper().yield();
        }
        if (answered) {
            const std::uint32_t w = rd(kInput);
            // A valid answer has bit 31 clear and repeats the identifier in its upper half:
            // 0x00030003 gives 3, while 0x00030004 leaves id at 0 and ends the search like
            // silence.
            if (static_cast<std::int32_t>(w) >= 0 && (w >> 16) == (w & 0xFF))
                id = static_cast<int>(w & 0xFF);
        }
        if (id == 0)
            break;
        s.rackId[static_cast<std::size_t>(r)] = id;
        s.rackCount = r;
        if (id >= 15) {
            s.anyMulti = true;
            int reply = 0;
            int m = rackCommand(r, 68, 0) == 0 && readReply(&reply) == 0 ? (reply & 0xFF) : 0;
            s.mask[static_cast<std::size_t>(r)] = m;
            // The rack is already in rackCount and keeps an empty mask, so perProcessor skips its
            // processors; racks behind it are not looked for.
            if (m == 0)
                break;
        } else {
            s.mask[static_cast<std::size_t>(r)] = 1;
        }
    }

    // Both calls run under the lock held here, which is why neither takes it. Rack 0 passes their
    // range check even when no rack was found.
    if (flags & 2) {
        jGB_Flush(0);
        jGB_HardwareReset(0);
    }
    if (s.rackCount == 0)
        return 0;

    int devices = 0;
    for (int r = 1; r <= s.rackCount; ++r) {
        const bool multi = s.rackId[static_cast<std::size_t>(r)] >= 15;
        // A multi-processor rack is asked at position 0 only, any other at both. Rack 3, position
        // 1 is destination 7.
        for (int p = 0; p < (multi ? 1 : 2); ++p) {
            const int destination = r << 1 | p;
            if (writeCommandWord(deviceWord(destination, 129, 0)) != 0 || !pollInput(100, 10))
                continue;
            const std::uint32_t reply = rd(kInput);
            const int id = static_cast<int>(reply & 0xFF);
            // Keeps the row index inside the table, since the reply byte can reach 255.
            if (id >= 63)
                continue;
            int* row = s.table[id];
            for (int col = 1; col < 64; ++col)
                if (row[col] == 0) {
                    // The first free column becomes the index, so devices sharing an identifier
                    // are numbered 1, 2, 3 in rack and position order.
                    row[col] = destination;
                    break;
                }
            ++devices;
            if (id >= 35) {
                int ignored = 0;
                // The reply is of no interest but has to be taken, or the next writeCommandWord
                // would find unread input and fail.
                if (writeCommandWord(deviceWord(destination, 6, 1)) == 0)
                    readReply(&ignored);
            }
        }
    }
    return devices;
}

int jGB_Stop() {
    Card& c = card();
    if (c.open) {
        // The mapping belongs to the open device, so it goes first. The table and the mode are
        // kept, and open = false is what makes later calls turn back.
        PlxPci_PciBarUnmap(&c.device, &c.regs);
        PlxPci_DeviceClose(&c.device);
        c.regs = nullptr;
        c.open = false;
    }
    return 0;
}

int jGB_Cmd(int id, int index, int command, int value, int* reply) {
    if (!vld::bus::IsCommandCode(command))
        return vld::bus::kErrArgument;
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    // Identifiers from 50 go to the processor last named through jGB_CmdKW, with a single try; the
    // others get the five tries of commandCore.
    if (id >= 50)
        return perProcessor(id, index, selectedProcessor(id, index), command, value, reply, nullptr, 0, nullptr, 0);
    if (!card().open)
        return kErrCard;
    const int destination = tableEntry(id, index);
    if (destination <= 0)
        return kErrIllegal;
    return commandCore(destination, command, value, true, reply);
}

int jGB_CmdKW(int id, int index, int processor, int command, int value, int* reply, const int* wordsOut,
              int countOut, int* wordsIn, int countIn) {
    if (!vld::bus::IsCommandCode(command))
        return vld::bus::kErrArgument;
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    if (processor == 8 && command != 0) {
        // Every processor gets the command; the first failure is the result.
        int result = 0;
        // All processors share the caller's reply and input buffers, so the values left are those
        // of the last one that answered. A failure does not stop the round, and the remembered
        // selection is not changed.
        for (int p = 7; p >= 0; --p) {
            int r = perProcessor(id, index, p, command, value, reply, wordsOut, countOut, wordsIn, countIn);
            if (r != 0 && result == 0)
                result = r;
        }
        return result;
    }
    if (processor < 0 || processor > 7)
        return kErrIllegal;
    // Remembered before anything is sent, so it holds for later jGB_Cmd calls even if this command
    // fails. Command 0 does nothing more than this.
    S().selected[id << 16 | (index & 0xFFFF)] = processor;
    if (command == 0)
        return 0;
    return perProcessor(id, index, processor, command, value, reply, wordsOut, countOut, wordsIn, countIn);
}

int jGB_GetDeviceAddress(int id, int index) { return tableEntry(id, index); }

int jGB_GetDeviceAt(int rack, int position, char* name, int* index) {
    // Cut to the address's bits, another rack or position would name another rack's device.
    if (!vld::bus::IsRackPosition(rack, position))
        return 0;
    // Rebuilds the destination as discovery stored it: rack 2, position 1 is 5. On a miss, name
    // and index stay untouched.
    const int destination = ((rack << 1) & 0x7F) | (position & 1);
    for (int id = 0; id < 64; ++id)
        for (int col = 1; col < 64; ++col)
            if (S().table[id][col] == destination && destination > 0) {
                if (index)
                    *index = col;
                vld::bus::CopyBusDeviceName(id, name);
                return id;
            }
    return 0;
}

int jGB_GetRackVersion(int rack) {
    if (!card().open || rack > S().rackCount)
        return 0;
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    if (rack >= 1) {
        int reply = 0;
        if (int r = rackCommand(rack, 2, 0))
            return r;
        if (int r = readReply(&reply))
            return r;
        return reply & 0xFF;
    }
    // Rack 0 or below means the card itself, whose version is in status bits 16-19; a 0 there is
    // reported as 3.
    const int version = static_cast<int>((rd(kStatus) >> 16) & 0xF);
    return version ? version : 3;
}

int jGB_GetRackStats(int rack, int* a, int* b, int* c) {
    if (!card().open || rack < 1 || rack > S().rackCount || !a || !b || !c)
        return 0;
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    int* out[3] = {a, b, c};
    // Commands 64, 65 and 66 fetch one value each, and bit 31 is stripped. If a later one fails,
    // the earlier outputs have already been written.
    for (int i = 0; i < 3; ++i) {
        if (int r = rackCommand(rack, 64 + i, 0))
            return r;
        if (int r = readReply(out[i]))
            return r;
        *out[i] &= 0x7FFFFFFF;
    }
    return *c & 0xFF;
}

int jGB_GetDevInfo(int rack, int flag) {
    if (!card().open || rack < 1 || rack > S().rackCount)
        return 0;
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    return flag ? 0 : S().mask[static_cast<std::size_t>(rack)];
}

int jGB_SetSampDiv(int rack, int divider) {
    if (!card().open)
        return kErrCard;
    // rackWord keeps only 16 bits of the value, so 0x10000 would go out as 0 if it got that far.
    if (!vld::bus::IsRackOrAll(rack) || !vld::bus::FitsValueWord(divider))
        return vld::bus::kErrArgument;
    return rackCommand(rack, 72, divider);
}

int jGB_SetOptions(int rack, int options) {
    if (!card().open)
        return kErrCard;
    if (!vld::bus::IsRackOrAll(rack) || !vld::bus::FitsValueWord(options))
        return vld::bus::kErrArgument;
    return rackCommand(rack, 74, options);
}

// Takes at least 2.2 s. During jGB_Start the lock is held all that time, so other callers give up
// with kErrLock after about one second. Only the first command's result is returned.
int jGB_HardwareReset(int rack) {
    if (!card().open || rack > S().rackCount)
        return 0;
    const int result = rackCommand(rack, 1, 0);
    vld::time::sleepMs(2000);
    rackCommand(rack, 16, 0);
    vld::time::sleepMs(100);
    rackCommand(rack, 32, 0);
    vld::time::sleepMs(100);
    if (card().mode != 0) {
        wr(kAddress, 0);
        vld::time::sleepMs(1);
    }
    return result;
}

int jGB_Flush(int rack) {
    if (!card().open || rack > S().rackCount)
        return 0;
    wr(kAddress, 0);
    vld::time::sleepMs(1);
    return 1;
}

int jGB_Trig(int rack, int line, int mode, int /*delay*/) {
    if (!card().open || rack > S().rackCount)
        return 0;
    // Any other line would be taken for line B.
    if (!vld::bus::IsTriggerLine(line))
        return vld::bus::kErrArgument;
    const int cmd = (line == 0 ? 16 : 32) + (mode == 0 ? 2 : mode == 1 ? 1 : 0);
    LockGuard lock;
    if (!lock.taken())
        return kErrLock;
    const int r = rackCommand(rack, cmd, 0);
    vld::time::sleepMs(1);
    wr(kAddress, 0);
    return r;
}

int jGB_GetErrorString(char* text) {
    if (!text)
        return 0;
    // The caller's buffer needs 11 bytes, counting the terminator.
    std::strcpy(text, "JGB8 Error");
    return 1;
}

int jGB_RawOut(const char* bytes, int count) {
    if (!card().open)
        return kErrCard;
    if (count < 2) {
        // The count is in words (as jGB_RawIn's): a count of 0 has no bytes to read.
        std::uint8_t b[4] = {};
        // One word is four bytes, lowest first: 01 02 03 04 becomes 0x04030201, and its top byte 4
        // goes to word 4 as the destination.
        if (bytes && count == 1)
            std::memcpy(b, bytes, 4);
        const std::uint32_t word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        wr(kAddress, b[3]);
        wr(kOutput, word);
        return 0;
    }
    wr(kAddress, 0);
    return count;
}

int jGB_RawIn(int /*ignored*/, int count) {
    if (!card().open)
        return kErrCard;
    if ((rd(kStatus) & kStInEmpty) || count < 2)
        return -1;
    // Only compares the number of waiting words with count; nothing is taken from the input.
    return static_cast<int>(rd(kInputCount)) == count ? count : 0;
}

int jGB_RawErr(int* status) {
    if (!card().open)
        return kErrCard;
    // The status is read before word 4 is cleared, so the caller sees it as it stood.
    if (status)
        *status = static_cast<int>(rd(kStatus));
    wr(kAddress, 0);
    return 0;
}

}  // extern "C"

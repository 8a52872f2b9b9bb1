// jUSBflat: commands, block transfers and rack control messages over the racks' USB interfaces.
#include "jUSBflat.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "BusArguments.h"
#include "BusDeviceNameTable.h"
#include "DelayLoad.h"
#include "vld/clock.h"
#include "vld/usb.h"

namespace {

using vld::usb::Handle;
using vld::usb::kInvalidHandle;

constexpr int kMaxRacks = 63;
constexpr int kErrDevice = 0x40001100;     // device not found, or busy through every wait
constexpr int kErrComm = 0x40001101;       // a driver call failed or moved the wrong count
constexpr int kErrNoAnswer = 0x40001102;   // the device answered single zero bytes
constexpr int kErrDriver = 0x4000100C;     // rack not open, control message too long
constexpr int kErrMode = 0x40001002;
constexpr int kErrTrigRack = 0x40001006;

constexpr int kPieceWords = 8192;
constexpr int kBusyWaits = 101;
// A bulk read that keeps completing with nothing is given up after this many calls, so a silent
// device cannot hang the process.
constexpr int kMaxEmptyReads = 1000;
constexpr int kMaxDrainReads = 10000;

constexpr int kFlagNewer = 1;

// The block headers' command codes: sent as a plain command, the device would stream words
// after the reply or take the packets that follow as block data.
constexpr int kBlockRead = 0x2A;
constexpr int kBlockWrite = 0x2F;

struct State {
    std::array<Handle, kMaxRacks + 1> handles;
    std::array<int, kMaxRacks + 1> flags{};
    int rackCount = 0;
    int table[64][64] = {};                   // [bus device identifier][index] = rack * 2 + position
    std::atomic<int> busy[64][64] = {};
    // By address: a transfer ended before its answer or data was complete, so the device's pipes
    // may still hold the rest; they are emptied before the next transfer to it.
    std::array<bool, (kMaxRacks + 1) * 2> outOfStep{};
    State() { handles.fill(kInvalidHandle); }
};

State& S() {
    static State s;
    return s;
}

bool isFailure(int r) { return (r & 0x40000000) != 0; }

bool rackOpen(int rack) { return rack >= 1 && rack <= kMaxRacks && S().handles[rack] != kInvalidHandle; }

bool newerRack(int rack) { return (S().flags[rack] & kFlagNewer) != 0; }

int writePipe(int address) {
    int rack = address >> 1, pos = address & 1;
    return newerRack(rack) ? 2 + pos : (pos == 0 ? 1 : 3);
}

int readPipe(int address) {
    int rack = address >> 1, pos = address & 1;
    return newerRack(rack) ? 4 + pos : 2 * pos;
}

// One driver transfer on a pipe: the bytes moved, or -1 when the call fails or claims to have
// moved more than was asked for (no count beyond the buffer is ever believed).
long transfer(int rack, std::uint32_t code, int pipe, void* data, std::size_t size) {
    std::uint32_t moved = 0;
    if (!vld::usb::driver().control(S().handles[rack], code, &pipe, sizeof pipe, data,
                                    static_cast<std::uint32_t>(size), &moved))
        return -1;
    if (moved > size)
        return -1;
    return moved;
}

int bulkWrite(int address, const void* data, std::size_t size) {
    int rack = address >> 1;
    if (!rackOpen(rack))
        return kErrDriver;
    long n = transfer(rack, vld::usb::kBulkWrite, writePipe(address), const_cast<void*>(data), size);
    return n < 0 ? kErrComm : static_cast<int>(n);
}

// Asks until the device moves data. An idle device answers a single zero byte: four of those in
// a row mean it does not answer. Answers of nothing or of one non-zero byte are asked again,
// up to a bound.
int bulkReadPipe(int rack, int pipe, void* data, std::size_t size) {
    if (!rackOpen(rack))
        return kErrDriver;
    int zeros = 0;
    for (int tries = 0; tries < kMaxEmptyReads; ++tries) {
        long n = transfer(rack, vld::usb::kBulkRead, pipe, data, size);
        if (n < 0)
            return kErrComm;
        if (n == 0)
            continue;
        if (n == 1) {
            if (static_cast<const std::uint8_t*>(data)[0] != 0)
                continue;
            if (++zeros == 4)
                return kErrNoAnswer;
            continue;
        }
        return static_cast<int>(n);
    }
    return kErrNoAnswer;
}

int bulkRead(int address, void* data, std::size_t size) {
    return bulkReadPipe(address >> 1, readPipe(address), data, size);
}

int controlPipeWrite(int rack) { return newerRack(rack) ? 0 : 7; }
int controlPipeRead(int rack) { return newerRack(rack) ? 1 : 6; }

// Sends 1-64 control bytes to one rack, or to every open rack for rack 0.
int rackControlWrite(int rack, const std::uint8_t* bytes, std::size_t count) {
    if (count < 1 || count > 64)
        return kErrDriver;
    int result = 0;
    for (int r = (rack == 0 ? 1 : rack); r <= (rack == 0 ? kMaxRacks : rack); ++r) {
        if (!rackOpen(r)) {
            if (rack != 0)
                return kErrDriver;
            continue;
        }
        std::array<std::uint8_t, 64> buf{};
        std::memcpy(buf.data(), bytes, count);
        long n = transfer(r, vld::usb::kBulkWrite, controlPipeWrite(r), buf.data(), count);
        if (n < 0)
            return kErrComm;
        if (static_cast<std::size_t>(n) < count)
            result = 1;
    }
    return result;
}

int rackControlRead(int rack, std::uint8_t* bytes, std::size_t count) {
    if (count < 1 || count > 64)
        return kErrDriver;
    if (!rackOpen(rack))
        return kErrDriver;
    long n = transfer(rack, vld::usb::kBulkRead, controlPipeRead(rack), bytes, count);
    return n < 0 || static_cast<std::size_t>(n) != count ? kErrComm : 0;
}

int deviceAddress(int id, int index) {
    if (id < 0 || id > 63 || index < 0 || index > 63)
        return 0;
    return S().table[id][index];
}

// Takes the device's busy word, waiting for it in steps of 10 ms; false after the 101st wait.
bool takeBusy(std::atomic<int>& busy) {
    for (int waits = 0;; ++waits) {
        if (busy.exchange(1, std::memory_order_acquire) == 0)
            return true;
        if (waits == kBusyWaits)
            return false;
        vld::time::sleepMs(10);
    }
}

// Aborts and then resets one bulk pipe of an open rack, dropping whatever it still holds.
bool resetPipe(int rack, int pipe) {
    std::uint32_t moved = 0;
    return vld::usb::driver().control(S().handles[rack], vld::usb::kAbortPipe, &pipe, sizeof pipe, nullptr, 0, &moved) &&
           vld::usb::driver().control(S().handles[rack], vld::usb::kResetPipe, &pipe, sizeof pipe, nullptr, 0, &moved);
}

// The four bulk pipes of an open rack.
bool resetRackPipes(int rack) {
    const int base = newerRack(rack) ? 2 : 0;
    for (int pipe = base; pipe < base + 4; ++pipe)
        if (!resetPipe(rack, pipe))
            return false;
    return true;
}

// The two bulk pipes of one device, after a transfer to it broke off.
bool resetDevicePipes(int address) {
    const int rack = address >> 1;
    return rackOpen(rack) && resetPipe(rack, writePipe(address)) && resetPipe(rack, readPipe(address));
}

// One transfer to a device: its address, and its busy word held until the end. A transfer that
// fails leaves the device marked, and the next one starts from empty pipes.
class DeviceTransfer {
public:
    DeviceTransfer(int id, int index) : m_address(deviceAddress(id, index)) {
        if (m_address <= 0) {
            m_result = kErrDevice;
            return;
        }
        m_busy = &S().busy[id][index];
        if (!takeBusy(*m_busy)) {
            m_busy = nullptr;
            m_result = kErrDevice;
            return;
        }
        bool& outOfStep = S().outOfStep[static_cast<std::size_t>(m_address)];
        if (outOfStep) {
            if (resetDevicePipes(m_address))
                outOfStep = false;
            else
                m_result = kErrComm;
        }
    }
    ~DeviceTransfer() {
        if (m_busy)
            m_busy->store(0, std::memory_order_release);
    }
    DeviceTransfer(const DeviceTransfer&) = delete;
    DeviceTransfer& operator=(const DeviceTransfer&) = delete;

    int result() const { return m_result; }   // 0 when the device is ours
    int address() const { return m_address; }
    // The transfer's result; a failure marks the device's pipes for emptying.
    int finish(int result) {
        if (result != 0)
            S().outOfStep[static_cast<std::size_t>(m_address)] = true;
        return result;
    }

private:
    int m_address;
    std::atomic<int>* m_busy = nullptr;
    int m_result = 0;
};

void packetHeader(std::uint8_t header[4], int command, int count) {
    header[0] = 0x7E;
    header[1] = static_cast<std::uint8_t>(command);
    header[2] = static_cast<std::uint8_t>(count >> 8);
    header[3] = static_cast<std::uint8_t>(count);
}

inline void putBE(std::uint8_t* p, std::uint32_t w) {
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

inline std::uint32_t getBE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The device's own failure word for 4 bytes that read as an error reply, else 0.
int deviceRefusal(const std::uint8_t bytes[4]) {
    const int code = bytes[2] << 8 | bytes[3];
    if (bytes[1] != 0x82 || code == 0)
        return 0;
    return 0x40000000 | code;
}

// One packet out and its 4-byte answer in; a transfer of any other size is a failure.
int packetExchange(int address, const std::uint8_t* packet, std::size_t size, std::uint8_t answer[4]) {
    int r = bulkWrite(address, packet, size);
    if (isFailure(r))
        return r;
    if (static_cast<std::size_t>(r) != size)
        return kErrComm;
    r = bulkRead(address, answer, 4);
    if (isFailure(r))
        return r;
    return r == 4 ? 0 : kErrComm;
}

// Probe at start: one packet, 10 ms for the device to answer (unless the driver has its answer
// at once), one 4-byte read.
bool probe(int address, std::uint8_t cmd, std::uint8_t answer[4]) {
    std::uint8_t packet[4] = {0x7E, cmd, 0, 0};
    if (bulkWrite(address, packet, 4) != 4)
        return false;
    if (!vld::usb::driver().answersWithinWrite())
        vld::time::sleepMs(10);
    return bulkRead(address, answer, 4) == 4;
}

}  // namespace

extern "C" {

int jUSB_Start(int flags) {
    State& s = S();
    for (auto& row : s.table)
        std::fill(std::begin(row), std::end(row), 0);
    for (auto& row : s.busy)
        for (auto& b : row)
            b.store(0);
    s.flags.fill(0);
    s.outOfStep.fill(false);
    for (int r = 1; r <= kMaxRacks; ++r)
        if (s.handles[r] != kInvalidHandle)
            vld::usb::driver().close(s.handles[r]);
    s.handles.fill(kInvalidHandle);
    s.rackCount = 0;

    for (int r = 1; r <= kMaxRacks; ++r) {
        char path[16];
        std::snprintf(path, sizeof path, "\\\\.\\jUSB-%c", static_cast<char>('0' + r - 1));
        int error = 0;
        Handle h = vld::usb::driver().open(path, &error);
        if (h == kInvalidHandle) {
            if (s.rackCount == 0)
                return -(error ? error : ENOENT);
            continue;
        }
        s.handles[r] = h;
        ++s.rackCount;
        std::array<std::uint8_t, 100> desc;
        desc.fill(0xFF);
        std::uint32_t moved = 0;
        vld::usb::driver().control(h, vld::usb::kGetDeviceDescriptor, nullptr, 0, desc.data(), desc.size(), &moved);
        if (desc[12] == 0x20)
            s.flags[r] |= kFlagNewer;
        // Whatever an earlier run left in the pipes would answer the probes.
        resetRackPipes(r);
    }
    if (flags & 2)
        jUSB_HardwareReset(0);
    if (flags & 1)
        jUSB_Flush(0);

    for (int r = 1; r <= kMaxRacks; ++r) {
        if (!rackOpen(r))
            continue;
        const std::uint8_t ask = 7;
        std::uint8_t mask = 0;
        if (rackControlWrite(r, &ask, 1) != 0) {
            std::fputs("shortwrite\n", stderr);
        } else if (rackControlRead(r, &mask, 1) != 0) {
            std::fputs("shortread\n", stderr);
            mask = 0;
        }
        for (int p = 0; p < 2; ++p) {
            if (!(mask & (1 << p)))
                continue;
            const int address = r * 2 + p;
            std::uint8_t answer[4];
            if (!probe(address, 0x81, answer) || answer[0] < 1 || answer[0] > 62)
                continue;
            int* row = s.table[answer[0]];
            // Columns 1-63; a further device of the same kind has no place and is left out.
            for (int c = 1; c < 64; ++c)
                if (row[c] == 0) {
                    row[c] = address;
                    break;
                }
            if (newerRack(r) && probe(address, 0x88, answer) && answer[0] == 0xC3 && answer[1] == 0x80 &&
                answer[3] == 0x02)
                s.flags[r] |= 4 << p;
        }
    }
    return s.rackCount;
}

int jUSB_Stop() {
    State& s = S();
    for (int r = 1; r <= kMaxRacks; ++r)
        if (s.handles[r] != kInvalidHandle)
            vld::usb::driver().close(s.handles[r]);
    s.handles.fill(kInvalidHandle);
    return 0;
}

int jUSB_CmdEx(int id, int index, int command, int argument, int* reply, const int* wordOut, int* wordIn) {
    // The code is one byte of the packet; the block headers go only through the block calls.
    if (!vld::bus::IsCommandCode(command) || command == kBlockRead || command == kBlockWrite)
        return vld::bus::kErrArgument;
    DeviceTransfer device(id, index);
    if (device.result())
        return device.result();
    const int address = device.address();
    std::uint8_t packet[8];
    packetHeader(packet, command, argument);
    std::size_t size = 4;
    if (wordOut) {
        putBE(packet + 4, static_cast<std::uint32_t>(*wordOut));
        size = 8;
    }
    std::uint8_t answer[4];
    int r = device.finish(packetExchange(address, packet, size, answer));
    if (r != 0)
        return r;
    if (wordIn) {
        *wordIn = static_cast<int>(getBE(answer));
        if (reply)
            *reply = 0x000084C3;  // C3 84 00 00: success with value 0
    } else if (reply) {
        std::memcpy(reply, answer, 4);
    }
    return 0;
}

int jUSB_Cmd(int id, int index, int command, int argument, int* reply) {
    return jUSB_CmdEx(id, index, command, argument, reply, nullptr, nullptr);
}

int jUSB_SeqSend(int id, int index, int command, int count, const int* words) {
    if (!vld::bus::IsCommandCode(command))
        return vld::bus::kErrArgument;
    DeviceTransfer device(id, index);
    if (device.result())
        return device.result();
    if (count > 0 && !words)
        return kErrDriver;
    // A block that breaks off leaves words in a pipe, or the device waiting for them.
    return device.finish([&]() -> int {
        const int address = device.address();
        std::array<std::uint8_t, kPieceWords * 4> data;
        for (int done = 0; done < count;) {
            const int n = std::min(kPieceWords, count - done);
            std::uint8_t header[4];
            packetHeader(header, command, n);
            std::uint8_t ack[4];
            int r = packetExchange(address, header, 4, ack);
            if (r != 0)
                return r;
            if (ack[2] != 0 || ack[3] != 0)
                return kErrComm;  // the device refused the block
            for (int i = 0; i < n; ++i)
                putBE(&data[static_cast<std::size_t>(i) * 4], static_cast<std::uint32_t>(words[done + i]));
            r = bulkWrite(address, data.data(), static_cast<std::size_t>(n) * 4);
            if (isFailure(r))
                return r;
            if (r < n * 4)
                return kErrComm;
            done += n;
        }
        return 0;
    }());
}

int jUSB_SeqRec(int id, int index, int command, int count, int* words) {
    if (!vld::bus::IsCommandCode(command))
        return vld::bus::kErrArgument;
    DeviceTransfer device(id, index);
    if (device.result())
        return device.result();
    if (count > 0 && !words)
        return kErrDriver;
    // A block that breaks off leaves words in a pipe, or the device waiting for them.
    return device.finish([&]() -> int {
        const int address = device.address();
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (int done = 0; done < count;) {
            const int n = std::min(kPieceWords, count - done);
            std::uint8_t header[4];
            packetHeader(header, command, n);
            int r = bulkWrite(address, header, 4);
            if (isFailure(r))
                return r;
            if (r != 4)
                return kErrComm;
            const std::size_t want = static_cast<std::size_t>(n) * 4;
            std::size_t got = 0;
            while (got < want) {
                // Ask for what is still missing, so the buffer always holds the answer.
                r = bulkRead(address, buffer.data() + got, want - got);
                if (r == kErrNoAnswer && got == 4) {
                    // A device that refuses a block answers one error reply (byte 1 0x82, its code in
                    // bytes 2-3) and nothing after it; data of more words keeps coming.
                    if (int refused = deviceRefusal(buffer.data()))
                        return refused;
                }
                if (isFailure(r))
                    return r;
                got += static_cast<std::size_t>(r);
            }
            for (int i = 0; i < n; ++i)
                words[done + i] = static_cast<int>(getBE(&buffer[static_cast<std::size_t>(i) * 4]));
            done += n;
        }
        return 0;
    }());
}

int jUSB_ExDevice(int id, int index) {
    const int address = deviceAddress(id, index);
    if (address <= 0)
        return 0;
    const int rack = address >> 1, pos = address & 1;
    return (S().flags[rack] & (4 << pos)) ? 1 : 0;
}

int jUSB_GetDeviceAddress(int id, int index) { return deviceAddress(id, index); }

int jUSB_GetDeviceAt(int rack, int position, char* name, int* index) {
    // Another position would name a device of the next rack.
    if (!vld::bus::IsRackPosition(rack, position))
        return 0;
    const int address = rack * 2 + position;
    for (int id = 0; id < 64; ++id)
        for (int c = 1; c < 64; ++c)
            if (S().table[id][c] == address && address > 0) {
                if (index)
                    *index = c;
                vld::bus::CopyBusDeviceName(id, name);
                return id;
            }
    return 0;
}

int jUSB_GetRackVersion(int rack) {
    if (!rackOpen(rack))
        return 0;
    const std::uint8_t ask = 6;
    int r = rackControlWrite(rack, &ask, 1);
    if (isFailure(r))
        return 0x40000000;
    std::uint8_t version = 0;
    r = rackControlRead(rack, &version, 1);
    if (isFailure(r))
        return 0x40000000;
    return version;
}

int jUSB_HardwareReset(int rack) {
    const std::uint8_t reset = 1;
    rackControlWrite(rack, &reset, 1);
    vld::time::sleepMs(2000);
    return 0;
}

int jUSB_Flush(int rack) {
    const int first = rack == 0 ? 1 : rack, last = rack == 0 ? kMaxRacks : rack;
    for (int r = first; r <= last; ++r)
        if (rackOpen(r) && !resetRackPipes(r))
            return kErrComm;
    const std::uint8_t flush = 2;
    rackControlWrite(rack, &flush, 1);
    // Drain what the older interfaces still hold: an empty pipe answers a single zero byte; two of those
    // (net of answers carrying data) end the drain. The same racks as above are drained.
    for (int r = first; r <= last; ++r) {
        if (!rackOpen(r) || newerRack(r))
            continue;
        for (int pipe : {0, 2}) {
            int level = 2;
            std::uint8_t buf[100];
            // A pipe that keeps alternating data and empty answers would hold the level forever.
            for (int reads = 0; level > 0; ++reads) {
                if (reads == kMaxDrainReads)
                    return kErrComm;
                long n = transfer(r, vld::usb::kBulkRead, pipe, buf, sizeof buf);
                if (n < 0)
                    return kErrComm;
                if (n > 0 && buf[0] == 0)
                    --level;
                else
                    ++level;
                if (level > 100)
                    return kErrComm;
            }
        }
    }
    return 0;
}

int jUSB_Trig(int rack, int line, int mode, int delay) {
    if (!rackOpen(1))
        return kErrTrigRack;
    // Another line would make the control byte a rack reset, flush or version request.
    if (!vld::bus::IsTriggerLine(line))
        return vld::bus::kErrArgument;
    std::uint8_t frameByte = 0;
    if (delay != 0) {
        std::uint32_t frame = 0, moved = 0;
        if (!vld::usb::driver().control(S().handles[1], vld::usb::kGetFrameNumber, nullptr, 0, &frame, 4, &moved))
            return kErrComm;
        frameByte = static_cast<std::uint8_t>(frame + static_cast<std::uint32_t>(std::max(delay, 3)));
    }
    int k;
    switch (mode) {
    case 0: k = 2; break;
    case 1: k = 0; break;
    case 2: k = 1; break;
    default: return kErrMode;
    }
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(0x10 + 16 * line + k), frameByte};
    return rackControlWrite(rack, bytes, 2);
}

int jUSB_Sync(int rackMask) {
    bool first = true;
    for (int r = 1; r <= 32; ++r) {
        if (!(static_cast<std::uint32_t>(rackMask) & (1u << (r - 1))) || !rackOpen(r))
            continue;
        const std::uint8_t b = first ? 4 : 3;
        rackControlWrite(r, &b, 1);
        first = false;
    }
    return 0;
}

}  // extern "C"

#pragma once
// What the block transfers share with the rest of the optical layer.
#include <atomic>
#include <cstdint>

#include "vld/pci.h"

namespace gb {

inline constexpr int kErrLock = 0x40001003;
inline constexpr int kErrDevice = 0x40001100;
inline constexpr int kErrIllegal = 0x40001200;
inline constexpr int kErrComm = 0x40001201;
inline constexpr int kErrNoReply = 0x40001202;
inline constexpr int kErrCard = 0x40001208;

// Card registers (32-bit words of region 2).
inline constexpr std::uint32_t kStatus = 0, kOutput = 1, kInputCount = 2, kAddress = 4, kInput = 17;
inline constexpr std::uint32_t kStError = 1u << 0, kStOutReady = 1u << 4, kStOutFull = 1u << 5,
                               kStInEmpty = 1u << 8;

enum Counter { kCmdFailures = 0, kSendFailures = 1, kReceiveFailures = 2 };

struct Card {
    PLX_DEVICE_OBJECT device;
    vld::pci::IRegisterFile* regs = nullptr;
    bool open = false;
    int mode = 0;                 // 3 DMA, 1 programmed I/O, 0 none
};

Card& card();
int pollCount();
int tableEntry(int id, int index);   // 0 when none

inline std::uint32_t rd(std::uint32_t word) { return card().regs->read(word); }
inline void wr(std::uint32_t word, std::uint32_t value) { card().regs->write(word, value); }

bool takeLock();
void releaseLock();

class LockGuard {
public:
    LockGuard() : m_taken(takeLock()) {}
    ~LockGuard() {
        if (m_taken)
            releaseLock();
    }
    bool taken() const { return m_taken; }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    bool m_taken;
};

// The command core: word 4 = 0, then up to five tries of the device command (and its reply when
// reply is non-null), each failed try counted and logged.
int commandCore(int destination, int command, int value, int* reply);
// One device command word, written when the card is ready (no reply read).
int writeDeviceCommand(int destination, int command, int value);
// Counts a failure in its byte and appends the counters to "IOStat.TXT".
void countFailure(Counter which);

}  // namespace gb

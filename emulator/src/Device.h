#pragma once
// An emulated device as its clients see it: the command, data-in and data-out ports, the user
// handshake bits, the registration count, and the interpreter that runs one queued command
// per step on the device's stores (Dev).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "BiPort.h"
#include "Dev.h"

namespace nuv {

class Device {
public:
    // noWait: the process-wide mode in which ports never wait (no worker thread).
    explicit Device(const std::atomic<bool>& noWait) : m_noWait(noWait) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Client side of the ports (with the waits of the current mode).
    bool sendCmd(std::uint32_t code) { return put(m_cmd, code); }
    bool send(std::uint32_t word) { return put(m_in, word); }
    bool receive(std::uint32_t& word) { return take(m_out, word); }
    bool commandPortEmpty() const { return m_cmd.empty(); }

    // The user bits 'L', 'P', 'X'; null for any other letter.
    std::atomic<int>* bit(int letter);
    // Takes the bit (compare-exchange), waiting up to ms/8 times 1 ms while another holds it.
    bool setBit(int letter, int ms);

    // Start with the given time-out and memory size: the registration steps are the caller's.
    void init(int timeoutMs, std::int64_t values);
    // The last user left: the ports are emptied and 'L' and 'X' fall.
    void release();

    int users = 0;  // guarded by the library state's lock

    // One interpreter step: true when a command code was taken from the command port.
    bool step();

    Dev& dev() { return m_dev; }
    std::mutex& lock() { return m_lock; }

private:
    bool put(BiPort& port, std::uint32_t word);
    bool take(BiPort& port, std::uint32_t& word);
    // Interpreter side: a missing argument or a full reply port is a communication error.
    bool arg(std::uint32_t& w);
    bool argI(std::int32_t& v);
    bool argF(float& v);
    bool reply(std::uint32_t w);
    bool replyF(float v);
    void execute(std::uint32_t code);
    void emptyPorts();

    const std::atomic<bool>& m_noWait;
    BiPort m_cmd, m_in, m_out;
    std::array<std::atomic<int>, 3> m_bits{};
    std::mutex m_lock;  // the stores: held by a step, by start and by host transfers
    Dev m_dev;
};

}  // namespace nuv

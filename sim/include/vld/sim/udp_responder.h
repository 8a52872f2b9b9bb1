#pragma once
// A small UDP responder for tests of programs that look for networked devices: it listens on
// ports of 127.0.0.1 only, records every datagram byte for byte with its sender, answers per
// port as told (given bytes, several times, late, or not at all) and stops by itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vld/export.h"

namespace vld::sim {

class VLD_EXPORT UdpResponder {
public:
    struct Port {
        std::uint16_t port = 0;                // 0: an ephemeral port
        std::vector<std::uint8_t> reply;       // sent back to the sender of each datagram
        int copies = 1;                        // 0: silence
        std::chrono::milliseconds delay{0};    // before the answer
    };
    struct Datagram {
        std::uint16_t port;                    // the responder's port it arrived on
        std::string fromAddress;               // dotted decimal
        std::uint16_t fromPort;
        std::vector<std::uint8_t> bytes;
    };

    explicit UdpResponder(std::vector<Port> ports, std::chrono::milliseconds lifetime = std::chrono::seconds(20));
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    // False when a port could not be bound.
    bool ok() const { return m_ok; }
    // The port the i-th entry listens on.
    std::uint16_t port(std::size_t i) const { return m_ports[i].port; }
    std::vector<Datagram> received() const;
    void stop();

private:
    void run(std::chrono::steady_clock::time_point end);

    std::vector<Port> m_ports;
    std::vector<int> m_sockets;
    bool m_ok = true;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<Datagram> m_received;
    std::thread m_thread;
};

}  // namespace vld::sim

#pragma once
// A small UDP responder for tests of programs that look for networked devices: it listens on
// loopback addresses only (127.0.0.0/8), records the latest datagrams byte for byte with their
// senders (a bounded record, so a flood cannot grow it),
// answers per port as told (given bytes, several times, late, not at all, or whatever a handler
// makes of the request) and stops by itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vld/bounded_record.h"
#include "vld/export.h"

namespace vld::sim {

class VLD_EXPORT UdpResponder {
public:
    struct Datagram {
        std::uint16_t port;                    // the responder's port it arrived on
        std::string fromAddress;               // dotted decimal
        std::uint16_t fromPort;
        std::vector<std::uint8_t> bytes;
        std::string toAddress;                 // the entry's own address, or the loopback broadcast
    };
    // What a handler sends back: each datagram in turn, after the delay.
    struct Answer {
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::chrono::milliseconds delay{0};
    };
    using Handler = std::function<Answer(const Datagram&)>;

    struct Port {
        std::uint16_t port = 0;                // 0: an ephemeral port
        std::vector<std::uint8_t> reply;       // sent back to the sender of each datagram
        int copies = 1;                        // 0: silence
        std::chrono::milliseconds delay{0};    // before the answer
        std::string address = "127.0.0.1";     // anything outside 127.0.0.0/8 is refused
        // Also hears what is sent to the loopback broadcast address 127.255.255.255 on this
        // port; the answer still comes from the entry's own address.
        bool hearBroadcast = false;
        // Takes the port number of the entry before it (several devices on one port).
        bool samePortAsPrevious = false;
        Handler handler{};                     // when set, answers in place of reply/copies/delay
    };

    explicit UdpResponder(std::vector<Port> ports, std::chrono::milliseconds lifetime = std::chrono::seconds(20));
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    // False when a port could not be bound or an address is not a loopback one.
    bool ok() const { return m_ok; }
    // Why not, for the user: the first entry that failed ("port 41257 at 127.0.0.2 is in use").
    const std::string& failure() const { return m_failure; }
    // The port the i-th entry listens on.
    std::uint16_t port(std::size_t i) const { return m_ports[i].port; }
    // The latest datagrams in arrival order: at most kRecordCount of them, and older ones give
    // way while the record holds more than kRecordBytes.
    std::vector<Datagram> received() const;
    void clearReceived();
    static constexpr std::size_t kRecordCount = 512;
    static constexpr std::size_t kRecordBytes = 1024 * 1024;
    void stop();

private:
    struct Listener {
        int socket = -1;
        std::size_t entry = 0;     // index into m_ports
        bool broadcast = false;    // bound to the loopback broadcast address
    };
    bool bindAll();
    void closeAll();
    void run(std::chrono::steady_clock::time_point end);

    std::vector<Port> m_ports;
    std::vector<Listener> m_listeners;
    std::vector<int> m_own;        // per entry: the socket bound to its own address (-1: none)
    bool m_ok = true;
    std::string m_failure;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    static std::size_t DatagramBytes(const Datagram& d) {
        return sizeof(Datagram) + d.fromAddress.capacity() + d.bytes.capacity() + d.toAddress.capacity();
    }
    BoundedRecord<Datagram> m_received{kRecordCount, kRecordBytes, &UdpResponder::DatagramBytes};
    std::thread m_thread;
};

}  // namespace vld::sim

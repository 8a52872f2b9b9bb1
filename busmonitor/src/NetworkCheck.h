#pragma once
// The network check: six UDP probes, each followed by a collection of answers, and one line per
// answer with its sender. The scan needs no window; the dialog lists what it finds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CUDPSocket;

namespace jbusmon {

struct NetworkProbe {
    std::uint16_t port;                // 22022, 41257 or 12303
    std::vector<std::uint8_t> bytes;
    std::string name;                  // the device name of its lines
};
// The probes in the order they are sent.
std::vector<NetworkProbe> NetworkProbes();

class NetworkScanner {
public:
    static constexpr int kMaxAnswers = 256;   // per probe; the rest are dropped and logged

    // Production broadcasts to the standard ports; tests aim at a loopback responder.
    std::string destination;                  // dotted IPv4 address; empty: the broadcast address
    std::uint16_t port22022 = 22022, port41257 = 41257, port12303 = 12303;
    int timeoutMs = 500;
    // Starts the socket's listener (the socket's own start unless replaced).
    std::function<bool(CUDPSocket&)> listen;

    struct Result {
        bool listening = true;
        std::vector<std::string> lines;       // "<name> found at a.b.c.d", in arrival order
        std::vector<std::string> messages;    // what the dialog shows, in order
        int answers = 0;                      // every datagram that arrived
        int dropped = 0;
    };
    Result Scan() const;

private:
    std::uint16_t Mapped(std::uint16_t port) const {
        return port == 22022 ? port22022 : port == 41257 ? port41257 : port12303;
    }
};

}  // namespace jbusmon

#include "NetworkCheck.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <list>

#include "DelayLoad.h"
#include "Sockets.h"

namespace jbusmon {

std::vector<NetworkProbe> NetworkProbes() {
    auto text = [](const char* t) { return std::vector<std::uint8_t>(t, t + std::char_traits<char>::length(t)); };
    std::vector<std::uint8_t> last(16, 0);
    last[0] = 0x55, last[1] = 0xAB, last[2] = 0x00, last[3] = 0x01, last[4] = 0xFF, last[5] = 0xFF, last[6] = 0xFF;
    return {{22022, {0x55, 0xAA, 0x01, 0x00}, "KWx"},
            {41257, text("QUERY:KD2"), "KD2"},
            {41257, text("QUERY:KF4"), "KF4"},
            {12303, text("QUERY:VY5"), "VY5"},
            {12303, text("QUERY:LX"), "Lumivox"},
            {22022, last, "MRQ"}};
}

NetworkScanner::Result NetworkScanner::Scan() const {
    Result result;
    {
        CUDPSocket socket(port41257);
        if (!(listen ? listen(socket) : socket.startListener())) {
            result.listening = false;
            result.messages.push_back("Failed to start the listening socket\n");
        } else if (in_addr a{}; !destination.empty() && ::inet_pton(AF_INET, destination.c_str(), &a) != 1) {
            // A destination that is no IPv4 address would leave the socket aimed at the broadcast
            // address: nothing is sent, and no name is looked up.
            result.messages.push_back("The destination " + destination + " is not an IPv4 address.");
        } else {
            // Answers beyond those listed are only counted: a flood costs no memory.
            socket.setReplyLimit(static_cast<std::size_t>(kMaxAnswers));
            for (const NetworkProbe& probe : NetworkProbes()) {
                // Each probe is aimed whole: host and port. Starting the listener aims the socket at
                // the broadcast address, so a destination set once before the probes would hold
                // only as long as nothing restarts it.
                socket.setRemoteHost(destination.empty() ? nullptr : destination.c_str(), Mapped(probe.port));
                std::list<response> answers;
                socket.sendRequest(reinterpret_cast<const char*>(probe.bytes.data()), static_cast<int>(probe.bytes.size()),
                                   &answers, timeoutMs);
                const int beyond = static_cast<int>(socket.droppedReplies());
                result.answers += beyond;
                result.dropped += beyond;
                int kept = 0;
                for (response& r : answers) {
                    ++result.answers;
                    if (kept < kMaxAnswers) {
                        char address[INET_ADDRSTRLEN] = {};
                        ::inet_ntop(AF_INET, &r.sender.sin_addr, address, sizeof address);
                        result.lines.push_back(probe.name + " found at " + address);
                        ++kept;
                    } else {
                        ++result.dropped;
                    }
                    std::free(r.data);
                }
                if (beyond > 0)
                    VLDLOG(ERRR, "Check Network: %d answers to the %s probe, %d dropped",
                           static_cast<int>(answers.size()) + beyond, probe.name.c_str(), beyond);
            }
        }
    }
    if (result.lines.empty())
        result.messages.push_back("No devices were found.");
    return result;
}

}  // namespace jbusmon

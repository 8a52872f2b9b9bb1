#include "vld/sim/udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vld::sim {

UdpResponder::UdpResponder(std::vector<Port> ports, std::chrono::milliseconds lifetime) : m_ports(std::move(ports)) {
    for (Port& p : m_ports) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(p.port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // loopback only
        socklen_t length = sizeof local;
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            if (s >= 0)
                ::close(s);
            m_ok = false;
            m_sockets.push_back(-1);
            continue;
        }
        p.port = ntohs(local.sin_port);
        m_sockets.push_back(s);
    }
    const auto end = std::chrono::steady_clock::now() + lifetime;
    m_thread = std::thread([this, end] { run(end); });
}

UdpResponder::~UdpResponder() {
    stop();
    for (int s : m_sockets)
        if (s >= 0)
            ::close(s);
}

void UdpResponder::stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<UdpResponder::Datagram> UdpResponder::received() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received;
}

void UdpResponder::run(std::chrono::steady_clock::time_point end) {
    std::vector<pollfd> fds;
    for (int s : m_sockets)
        fds.push_back({s, POLLIN, 0});
    std::vector<std::uint8_t> buffer(65536);
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        for (pollfd& f : fds)
            f.revents = 0;
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &length);
            if (n < 0)
                continue;
            char address[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.push_back({m_ports[i].port, address, ntohs(from.sin_port),
                                      std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
            }
            const Port& p = m_ports[i];
            // Answers go back to loopback senders only.
            if (p.copies <= 0 || (ntohl(from.sin_addr.s_addr) >> 24) != 127)
                continue;
            if (p.delay.count() > 0)
                std::this_thread::sleep_for(p.delay);
            for (int c = 0; c < p.copies; ++c)
                ::sendto(fds[i].fd, p.reply.data(), p.reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                         sizeof from);
        }
    }
}

}  // namespace vld::sim

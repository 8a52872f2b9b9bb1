/*
 * Plays UDP devices on loopback addresses: it binds the configured ports, records what arrives,
 * and answers with a handler's datagrams or a fixed reply. The constructor binds the sockets and
 * then starts one thread, which polls them until stop() is called or the lifetime ends. That
 * thread reads the port and socket lists without a lock, so they may change only before it starts
 * or after it is joined. The received datagrams are shared with callers while it runs and are
 * guarded by m_lock.
 */
#include "vld/sim/udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vld::sim {

namespace {

constexpr const char* kLoopbackBroadcast = "127.255.255.255";

bool loopbackAddress(const std::string& text, in_addr& address) {
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// A UDP socket bound to address:port; -1 when it cannot be. port is set to the bound one.
int bindUdp(in_addr address, std::uint16_t& port, bool shared) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0)
        return -1;
    int on = 1;
    // Lets several entries listen at the one broadcast address with the same port. Own addresses
    // are bound without it, so a port already in use there shows up as an error.
    if (shared)
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr = address;
    socklen_t length = sizeof local;
    // With port 0 the system picks a number during bind, and getsockname is what reveals it.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(local.sin_port);
    return s;
}

}  // namespace

UdpResponder::UdpResponder(std::vector<Port> ports, std::chrono::milliseconds lifetime) : m_ports(std::move(ports)) {
    // Entries that share an ephemeral number may find it taken at another address: pick again.
    const std::vector<Port> asked = m_ports;
    // A retry helps only where the system chose the number: a fixed port that is taken would most
    // likely fail again.
    bool sharesEphemeral = false;
    for (std::size_t i = 1; i < asked.size(); ++i)
        sharesEphemeral |= asked[i].samePortAsPrevious && asked[i - 1].port == 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_ok = bindAll();
        if (m_ok || !sharesEphemeral)
            break;
        closeAll();
        // bindAll() wrote the chosen numbers into m_ports; putting the zeros back makes the next
        // attempt ask for new ones.
        m_ports = asked;
    }
    const auto end = std::chrono::steady_clock::now() + lifetime;
    // The thread starts even when binding failed. Sockets that did bind then still answer, unless
    // the retries above closed them.
    m_thread = std::thread([this, end] { run(end); });
}

UdpResponder::~UdpResponder() {
    // The thread must be joined before the sockets are closed, because it polls and sends on them.
    stop();
    closeAll();
}

// Goes on after a failed entry, so the others still get their sockets; m_failure keeps the first
// reason.
bool UdpResponder::bindAll() {
    bool ok = true;
    m_failure.clear();
    const auto fail = [&](std::string why) {
        if (ok)
            m_failure = std::move(why);
        ok = false;
    };
    const auto bindFailure = [](std::uint16_t port, const std::string& at) {
        // Read before the text is built, since string work may change errno.
        const int error = errno;
        const std::string where = "port " + std::to_string(port) + " at " + at;
        return error == EADDRINUSE ? where + " is in use" : "cannot listen on " + where + ": " + std::strerror(error);
    };
    // Indexed by entry, with -1 for one that has no socket. m_listeners has no such gaps and
    // carries the entry index instead.
    m_own.assign(m_ports.size(), -1);
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        Port& p = m_ports[i];
        // Entries are bound in order, so a previous port of 0 has normally become a real number by
        // now.
        if (p.samePortAsPrevious && i > 0)
            p.port = m_ports[i - 1].port;
        in_addr address{};
        if (!loopbackAddress(p.address, address)) {
            fail(p.address + " is not a loopback address (127.0.0.0/8)");
            continue;
        }
        const std::uint16_t asked = p.port;
        const int own = bindUdp(address, p.port, false);
        if (own < 0) {
            fail(bindFailure(asked, p.address));
            continue;
        }
        m_own[i] = own;
        m_listeners.push_back({own, i, false});
        if (p.hearBroadcast) {
            // A second socket is needed because one bound to a single address does not get
            // datagrams sent to the broadcast address.
            in_addr broadcast{};
            ::inet_pton(AF_INET, kLoopbackBroadcast, &broadcast);
            std::uint16_t same = p.port;
            const int b = bindUdp(broadcast, same, true);
            if (b < 0) {
                fail(bindFailure(p.port, kLoopbackBroadcast));
                continue;
            }
            m_listeners.push_back({b, i, true});
        }
    }
    return ok;
}

// m_own repeats descriptors held in m_listeners, so they are closed through that list alone.
// Clearing both makes a second call harmless.
void UdpResponder::closeAll() {
    for (const Listener& l : m_listeners)
        ::close(l.socket);
    m_listeners.clear();
    m_own.clear();
}

// The thread sees the flag after its current poll and any answer in progress, delay included. A
// second call finds nothing to join.
void UdpResponder::stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<UdpResponder::Datagram> UdpResponder::received() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received.entries();
}

void UdpResponder::clearReceived() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_received.clear();
}

void UdpResponder::run(std::chrono::steady_clock::time_point end) {
    std::vector<pollfd> fds;
    // Same order as m_listeners, so index i means the same socket in both.
    for (const Listener& l : m_listeners)
        fds.push_back({l.socket, POLLIN, 0});
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        for (pollfd& f : fds)
            f.revents = 0;
        // The 20 ms limit bounds how long a stop or the end of the lifetime goes unnoticed.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &length);
            if (n < 0)
                continue;
            const Listener& l = m_listeners[i];
            const Port& p = m_ports[l.entry];
            char address[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            Datagram d{p.port, address, ntohs(from.sin_port),
                       std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n),
                       l.broadcast ? kLoopbackBroadcast : p.address};
            {
                // Recorded before the answer goes out, so a client that has its reply will find
                // the request in received(). The lock is released before the handler runs.
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.push(d);
            }
            // Answers go back to loopback senders only.
            if ((ntohl(from.sin_addr.s_addr) >> 24) != 127)
                continue;
            Answer answer;
            // A handler takes the place of the fixed reply, its copies and its delay.
            if (p.handler) {
                answer = p.handler(d);
            } else {
                for (int c = 0; c < p.copies; ++c)
                    answer.datagrams.push_back(p.reply);
                answer.delay = p.delay;
            }
            if (answer.datagrams.empty())
                continue;
            // One thread serves all ports, so this delay holds up the others too.
            if (answer.delay.count() > 0)
                std::this_thread::sleep_for(answer.delay);
            // Sent from the entry's own socket even when the request came by broadcast, so the
            // reply carries the device's address.
            for (const auto& bytes : answer.datagrams)
                ::sendto(m_own[l.entry], bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                         sizeof from);
        }
    }
}

}  // namespace vld::sim

#include "Sockets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "DelayLoad.h"
#include "vld/clock.h"

namespace {

constexpr int kDefaultPacketSize = 8196;
constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;

// Announces the socket layer in the module's log when the library is loaded.
struct SocketSingleton {
    SocketSingleton() {
        WriteLogLine("Sockets.cpp", __LINE__, "SocketSingleton::SocketSingleton", NRML, "Initialized winsock\n");
    }
};
const SocketSingleton g_socketSingleton;

class SystemInterfaceTable final : public vld::toolbox::InterfaceTable {
public:
    bool read(std::vector<vld::toolbox::InterfaceRow>& rows) override {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return false;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
            vld::toolbox::InterfaceRow row;
            row.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            row.mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
            row.broadcast = (i->ifa_flags & IFF_BROADCAST) != 0;
            rows.push_back(row);
        }
        ::freeifaddrs(list);
        return true;
    }
};

// Devices may answer from another socket than the one asked, so only the address counts.
bool sameHost(const sockaddr_in& a, const sockaddr_in& b) { return a.sin_addr.s_addr == b.sin_addr.s_addr; }

// The bytes of a datagram the receiver gets: with terminate, one that filled the whole buffer
// gives up its last byte for the NUL.
int datagramBytes(int received, int bufferSize, bool terminate) {
    return terminate && received >= bufferSize ? bufferSize - 1 : received;
}

response copyDatagram(const char* buffer, int received, int bufferSize, bool terminate, const sockaddr_in& from) {
    response r;
    r.sender = from;
    const int bytes = datagramBytes(received, bufferSize, terminate);
    int length = terminate ? bytes + 1 : bytes;
    r.data = static_cast<char*>(std::malloc(std::size_t(length > 0 ? length : 1)));
    if (!r.data) return r;
    if (bytes > 0) std::memcpy(r.data, buffer, std::size_t(bytes));
    if (terminate) r.data[bytes] = '\0';
    r.length = length;
    return r;
}

}  // namespace

namespace vld::toolbox {

InterfaceTable::~InterfaceTable() = default;

InterfaceTable& systemInterfaceTable() {
    static SystemInterfaceTable table;
    return table;
}

}  // namespace vld::toolbox

CUDPSocket::CUDPSocket(unsigned short port) { init(nullptr, port); }

CUDPSocket::CUDPSocket(const char* host, unsigned short port) { init(host, port); }

CUDPSocket::~CUDPSocket() { stopListener(); }

void CUDPSocket::init(const char* host, unsigned short port) {
    m_remote = {};
    m_remote.sin_family = AF_INET;
    m_remote.sin_port = htons(port);
    m_remote.sin_addr.s_addr = htonl(kBroadcast);
    m_packetSize = kDefaultPacketSize;
    if (host) setRemoteHost(host, port);
}

bool CUDPSocket::setRemoteHost(const char* host, int port) {
    // Cut to 16 bits, another port would be some other service's.
    if (port < -1 || port > 0xFFFF) return false;
    if (port != -1) m_remote.sin_port = htons(static_cast<unsigned short>(port));
    m_remote.sin_addr.s_addr = htonl(kBroadcast);
    if (!host) return true;
    in_addr address{};
    if (!getHost(host, address)) return false;
    m_remote.sin_addr = address;
    return true;
}

void CUDPSocket::setRemotePort(unsigned short port) { m_remote.sin_port = htons(port); }

void CUDPSocket::setCallbackFunction(Callback callback, void* userData) {
    std::lock_guard g(m_lock);
    m_callback = callback;
    m_userData = userData;
}

void CUDPSocket::setPacketSize(int size) { m_packetSize = size > 0 ? size : kDefaultPacketSize; }

void CUDPSocket::setInterfaceTable(vld::toolbox::InterfaceTable* table) {
    std::lock_guard g(m_tableLock);
    m_interfaces = table;
    m_tableKept = false;
}

bool CUDPSocket::getHost(const char* host, in_addr& address) {
    if (!host) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &results) != 0) return false;
    bool found = false;
    for (addrinfo* r = results; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && r->ai_socktype == SOCK_DGRAM && r->ai_protocol == IPPROTO_UDP &&
            r->ai_addr && r->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(results);
    return found;
}

void CUDPSocket::GetBroadCastAddress_AllInterface(std::list<in_addr>& addresses) {
    std::vector<vld::toolbox::InterfaceRow> rows;
    auto& table = m_interfaces ? *m_interfaces : vld::toolbox::systemInterfaceTable();
    if (!table.read(rows)) return;
    for (const auto& row : rows) {
        std::uint32_t entry = row.address & row.mask;
        if (row.broadcast) entry |= ~row.mask;
        if ((entry >> 24) == 127) continue;
        in_addr a{};
        a.s_addr = htonl(entry);
        addresses.push_back(a);
    }
}

bool CUDPSocket::readySocket(unsigned short localPort) {
    if (m_socket >= 0) return true;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    int on = 1;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(s);
        return false;
    }
    m_socket = s;
    return true;
}

void CUDPSocket::closeSocket() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
}

bool CUDPSocket::startListener() {
    if (!readySocket(0)) return false;
    m_remote.sin_addr.s_addr = htonl(kBroadcast);
    if (!m_thread.joinable()) {
        m_stop = false;
        try {
            m_thread = std::thread([this] { workerWrapper(this); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    return m_thread.joinable();
}

void CUDPSocket::stopListener() {
    m_stop = true;
    // close() does not wake a thread blocked in recvfrom on Linux; shutdown does, and the
    // descriptor stays valid until the thread has ended, so it cannot be reused under it.
    if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    closeSocket();
}

bool CUDPSocket::send(const char* data, int length) {
    if (!readySocket(0)) return false;
    if (length == -1) length = data ? int(std::strlen(data)) : 0;
    if (length < 0 || (!data && length > 0)) return false;
    auto sendTo = [&](const sockaddr_in& to) {
        ssize_t sent = ::sendto(m_socket, data, std::size_t(length), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // An interface may have gone or changed: the next request reads the table again.
        if (sent != length) m_tableStale.store(true, std::memory_order_relaxed);
        return sent == length;
    };
    if (m_remote.sin_addr.s_addr != htonl(kBroadcast)) return sendTo(m_remote);

    std::list<in_addr> addresses;
    GetBroadCastAddress_AllInterface(addresses);
    bool ok = false;
    for (const in_addr& a : addresses) {
        sockaddr_in to = m_remote;
        to.sin_addr = a;
        ok = sendTo(to);
    }
    return ok;
}

bool CUDPSocket::directedBroadcast(std::uint32_t address, bool fresh) {
    std::lock_guard g(m_tableLock);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 vld::time::clock().steadyNow().time_since_epoch())
                                 .count();
    const std::int64_t age = now - m_tableReadAt;
    // Reading the table costs more than a loopback round trip (a netlink socket opened,
    // queried and closed), so one read serves every request for a few seconds.
    const bool stale = m_tableStale.exchange(false, std::memory_order_relaxed);
    if (fresh || stale || !m_tableKept || age < 0 || age >= std::int64_t(kInterfaceTableSeconds) * 1000000000) {
        m_tableRows.clear();
        auto& table = m_interfaces ? *m_interfaces : vld::toolbox::systemInterfaceTable();
        // An unreadable table names no broadcast address.
        if (!table.read(m_tableRows)) m_tableRows.clear();
        m_tableReadAt = now;
        m_tableKept = true;
    }
    for (const auto& row : m_tableRows) {
        // Point-to-point networks (/31, /32) have no broadcast address of their own. The
        // loopback network has one though its interface carries no broadcast flag:
        // 127.255.255.255 reaches every listener bound to it.
        const bool canBroadcast = row.broadcast || (row.address >> 24) == 127;
        if (canBroadcast && (~row.mask) > 1 && (row.address | ~row.mask) == address) return true;
    }
    return false;
}

bool CUDPSocket::unicastPeer(sockaddr_in& peer) {
    peer = m_remote;
    const std::uint32_t remote = ntohl(m_remote.sin_addr.s_addr);
    if (remote == kBroadcast || (remote >> 28) == 0xE) return false;
    // A directed broadcast is answered by every device of that network, each from its own address.
    return !directedBroadcast(remote, false);
}

bool CUDPSocket::senderMayAnswer(const sockaddr_in& destination, const sockaddr_in& sender) {
    const auto loopback = [](const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; };
    return loopback(destination) || !loopback(sender);
}

template <class Request>
bool CUDPSocket::peerTurnedBroadcast(Request& request, const sockaddr_in& sender) {
    if (!request.unicast || sameHost(request.peer, sender)) return true;
    // Once per request, so a flood of strangers does not read the table for each datagram.
    if (request.rechecked) return false;
    request.rechecked = true;
    if (directedBroadcast(ntohl(request.peer.sin_addr.s_addr), true)) request.unicast = false;
    return !request.unicast;
}

std::size_t CUDPSocket::dropWaiting() {
    if (m_socket < 0) return 0;
    // Bounded, so a sender that never pauses cannot hold the request back for ever.
    constexpr std::size_t kMostDropped = 4096;
    std::size_t dropped = 0;
    char byte;
    while (dropped < kMostDropped) {
        const ssize_t n = ::recv(m_socket, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == ECONNREFUSED || errno == EINTR) continue;
            break;
        }
        ++dropped;
    }
    if (dropped) VLDLOG(NRML, "Dropped %zu datagrams that arrived before the request\n", dropped);
    return dropped;
}

bool CUDPSocket::sendRequest(const char* data, int length, response* answer, int timeoutMs) {
    return sendRequest(data, length, answer, timeoutMs, nullptr, nullptr);
}

bool CUDPSocket::sendRequest(const char* data, int length, response* answer, int timeoutMs,
                             ReplyParser accept, void* acceptData) {
    if (!answer) return false;
    SingleRequest request{answer, false, {}};
    request.accept = accept;
    request.acceptData = acceptData;
    request.unicast = unicastPeer(request.peer);
    {
        // What arrived before the request is sent answers nothing sent since: it is dropped, and
        // the listener reads nothing more until the request is on its way.
        std::lock_guard reading(m_readLock);
        dropWaiting();
        {
            std::lock_guard g(m_lock);
            m_pendingSingle = &request;
        }
        send(data, length);
    }
    std::unique_lock lk(m_lock);
    // A negative time-out waits without limit, as callers of the original wait took it.
    if (timeoutMs < 0)
        m_answered.wait(lk, [&] { return request.done; });
    else
        m_answered.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return request.done; });
    if (m_pendingSingle == &request) m_pendingSingle = nullptr;
    return request.done;
}

bool CUDPSocket::sendRequest(const char* text, response* answer, int timeoutMs) {
    return sendRequest(text, answer, timeoutMs, nullptr, nullptr);
}

bool CUDPSocket::sendRequest(const char* text, response* answer, int timeoutMs, ReplyParser accept,
                             void* acceptData) {
    if (!answer) return false;
    answer->addTerminator = 1;
    return sendRequest(text, -1, answer, timeoutMs, accept, acceptData);
}

void CUDPSocket::sendRequest(const char* data, int length, std::list<response>* answers, int timeoutMs) {
    CollectingRequest request{answers, false, {}, false, 0, 0, nullptr, nullptr, {}};
    request.unicast = unicastPeer(request.peer);
    {
        std::lock_guard reading(m_readLock);
        dropWaiting();
        {
            std::lock_guard g(m_lock);
            request.limit = m_replyLimit;
            request.parser = m_replyParser;
            request.parserData = m_replyParserData;
            m_pendingList = answers ? &request : nullptr;
        }
        send(data, length);
    }
    // A negative time-out would sleep for ever; it collects nothing instead.
    vld::time::sleepMs(timeoutMs > 0 ? unsigned(timeoutMs) : 0u);
    std::lock_guard g(m_lock);
    m_pendingList = nullptr;
    m_listTerminator = false;
    m_droppedReplies = request.dropped;
}

void CUDPSocket::setReplyLimit(std::size_t limit) {
    std::lock_guard g(m_lock);
    m_replyLimit = limit;
}

void CUDPSocket::setReplyParser(ReplyParser parser, void* userData) {
    std::lock_guard g(m_lock);
    m_replyParser = parser;
    m_replyParserData = userData;
}

std::size_t CUDPSocket::droppedReplies() const {
    std::lock_guard g(m_lock);
    return m_droppedReplies;
}

void CUDPSocket::sendRequest(const char* text, std::list<response>* answers, int timeoutMs) {
    {
        std::lock_guard g(m_lock);
        m_listTerminator = true;
    }
    sendRequest(text, -1, answers, timeoutMs);
}

void* CUDPSocket::workerWrapper(void* self) {
    static_cast<CUDPSocket*>(self)->worker();
    return nullptr;
}

void CUDPSocket::deliver(const char* buffer, int received, int bufferSize, const sockaddr_in& from,
                         std::unique_lock<std::mutex>& reading) {
    Callback callback = nullptr;
    void* userData = nullptr;
    response forCallback;
    {
        std::unique_lock g(m_lock);
        // A reply to a request aimed at one host counts only when it comes from that host.
        if (m_pendingSingle && senderMayAnswer(m_pendingSingle->peer, from) &&
            peerTurnedBroadcast(*m_pendingSingle, from)) {
            // A datagram the caller cannot take for its answer leaves the request waiting.
            const SingleRequest& pending = *m_pendingSingle;
            const int bytes = datagramBytes(received, bufferSize, true);
            if (pending.accept && !pending.accept(buffer, bytes, pending.acceptData)) return;
            response r = copyDatagram(buffer, received, bufferSize, m_pendingSingle->answer->addTerminator != 0, from);
            if (!r.data) return;
            response* answer = m_pendingSingle->answer;
            answer->sender = r.sender;
            answer->data = r.data;
            answer->length = r.length;
            m_pendingSingle->done = true;
            m_pendingSingle = nullptr;
            // Woken after the lock is given up, the caller does not wake only to wait for it.
            g.unlock();
            m_answered.notify_all();
            return;
        }
        if (m_pendingList && senderMayAnswer(m_pendingList->peer, from) &&
            peerTurnedBroadcast(*m_pendingList, from)) {
            CollectingRequest& request = *m_pendingList;
            // The limit is a number of answers, not of datagrams: with one (or a parser) each
            // host has one place, taken by its first answer; repeats and junk are only counted.
            if (request.limit != 0 || request.parser) {
                const bool repeat = std::find(request.senders.begin(), request.senders.end(),
                                              from.sin_addr.s_addr) != request.senders.end();
                const int bytes = datagramBytes(received, bufferSize, m_listTerminator);
                const bool junk = request.parser && !request.parser(buffer, bytes, request.parserData);
                if (repeat || junk) {
                    ++request.dropped;
                    return;
                }
            }
            // Beyond the limit a reply is counted, never copied.
            if (request.limit != 0 && request.answers->size() >= request.limit) {
                ++request.dropped;
                return;
            }
            response r = copyDatagram(buffer, received, bufferSize, m_listTerminator, from);
            if (!r.data) return;
            request.answers->push_back(r);
            if (request.limit != 0 || request.parser) request.senders.push_back(from.sin_addr.s_addr);
            return;
        }
        if (!m_callback) return;
        forCallback = copyDatagram(buffer, received, bufferSize, m_listTerminator, from);
        callback = m_callback;
        userData = m_userData;
    }
    // Outside the locks, so a callback may itself send a request on this socket.
    reading.unlock();
    if (forCallback.data) callback(&forCallback, userData);
}

void CUDPSocket::worker() {
    const int size = m_packetSize;
    std::vector<char> buffer;
    try {
        buffer.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        return;
    }
    while (!m_stop) {
        // Waits without the read lock; reads under it, so a request being sent (which drops
        // what is waiting) never has an older datagram taken for its answer.
        pollfd ready{m_socket, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) break;
        if (m_stop) break;
        std::unique_lock reading(m_readLock);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (m_stop) break;
        if (n < 0) {
            // Taken by a request's drop, a refused earlier send or an interrupted wait: no
            // reason to stop listening.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == EINTR) continue;
            break;
        }
        // A datagram larger than the buffer arrives cut to the buffer's size.
        deliver(buffer.data(), int(n), size, from, reading);
    }
}

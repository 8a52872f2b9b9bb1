#pragma once
// A UDP relay on loopback between the link and a tracker that loses, delays, repeats and
// reorders the tracker's replies as a seeded generator decides. Each sender port of the link
// gets a port of its own towards the tracker, so every reply goes back to the port its request
// came from, as a real network sends it. A late reply is held until the link sends its next
// request, so it always comes after the link gave up waiting for it, whatever the machine's
// speed; a reordered one is held until the next reply has gone.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class LossyRelay {
public:
    // The share of the tracker's replies (percent) that meets each fault; the rest pass at once.
    struct Faults {
        int lost = 0;
        int late = 0;          // held until the next request
        int repeated = 0;      // passed at once, twice
        int repeatedLate = 0;  // passed at once, and again with the next request
        int reordered = 0;     // held until the next reply has passed
    };

    // Listens at address (loopback) and passes requests on to the tracker at trackerAddress.
    LossyRelay(const std::string& address, const std::string& trackerAddress, unsigned short trackerPort)
        : m_address(address) {
        m_tracker.sin_family = AF_INET;
        m_tracker.sin_port = htons(trackerPort);
        ::inet_pton(AF_INET, trackerAddress.c_str(), &m_tracker.sin_addr);
        m_listen = Bound();
        sockaddr_in a{};
        socklen_t length = sizeof a;
        m_ok = m_listen >= 0 && ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
               ::pipe(m_wake) == 0;
        m_port = ntohs(a.sin_port);
        if (m_ok) m_thread = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        m_stop = true;
        if (m_wake[1] >= 0) (void)::write(m_wake[1], "x", 1);
        if (m_thread.joinable()) m_thread.join();
        for (const Client& c : m_clients) ::close(c.upstream);
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0) ::close(fd);
    }
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    bool ok() const { return m_ok; }
    unsigned short port() const { return m_port; }
    // From now on, with what is still held dropped.
    void Use(Faults faults, unsigned seed) {
        std::lock_guard g(m_lock);
        m_faults = faults;
        m_random.seed(seed);
        m_held.clear();
        m_reordered.clear();
    }
    // Replies count as passed at once only when they leave within `prompt` of their request's
    // arrival: one a loaded machine kept longer on its way may reach the link after it gave up.
    void CountPassedWithin(std::chrono::milliseconds prompt) {
        std::lock_guard g(m_lock);
        m_prompt = prompt;
    }
    // How many replies of each word reached the link at once since the last call.
    std::map<std::string, int> TakePassed() {
        std::lock_guard g(m_lock);
        return std::exchange(m_passed, {});
    }

private:
    struct Client {
        sockaddr_in address;
        int upstream;
        std::chrono::steady_clock::time_point asked{};  // its latest request's arrival
    };
    struct Reply {
        sockaddr_in to;
        std::string bytes;
    };
    // The link's sockets come and go, one per request: the newest few keep their way back.
    static constexpr std::size_t kClients = 16;

    int Bound() const {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_address.c_str(), &a.sin_addr);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    void Send(const Reply& r) {
        ::sendto(m_listen, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&r.to), sizeof r.to);
    }
    void PassNow(const Reply& r, std::chrono::steady_clock::time_point asked) {
        Send(r);
        if (m_prompt.count() == 0 || std::chrono::steady_clock::now() - asked < m_prompt)
            ++m_passed[r.bytes.substr(0, r.bytes.find(':'))];
    }
    void FromLink(const sockaddr_in& from, const std::string& bytes) {
        for (const Reply& r : m_held) Send(r);
        m_held.clear();
        auto client = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) {
            return c.address.sin_port == from.sin_port && c.address.sin_addr.s_addr == from.sin_addr.s_addr;
        });
        if (client == m_clients.end()) {
            const int fd = Bound();
            if (fd < 0) return;
            m_clients.push_back({from, fd});
            if (m_clients.size() > kClients) {
                ::close(m_clients.front().upstream);
                m_clients.pop_front();
            }
            client = m_clients.end() - 1;
        }
        client->asked = std::chrono::steady_clock::now();
        ::sendto(client->upstream, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_tracker),
                 sizeof m_tracker);
    }
    void FromTracker(const Client& client, std::string bytes) {
        const Reply reply{client.address, std::move(bytes)};
        int roll = std::uniform_int_distribution<int>(0, 99)(m_random);
        const auto meets = [&](int share) {
            roll -= share;
            return roll < 0;
        };
        if (meets(m_faults.lost)) return;
        if (meets(m_faults.late)) {
            m_held.push_back(reply);
            return;
        }
        if (meets(m_faults.reordered)) {
            m_reordered.push_back(reply);
            return;
        }
        PassNow(reply, client.asked);
        if (meets(m_faults.repeated)) PassNow(reply, client.asked);
        else if (meets(m_faults.repeatedLate)) m_held.push_back(reply);
        for (const Reply& r : m_reordered) Send(r);
        m_reordered.clear();
    }
    void Run() {
        std::vector<char> buffer(65536);
        while (!m_stop) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            {
                std::lock_guard g(m_lock);
                for (const Client& c : m_clients) fds.push_back({c.upstream, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            std::lock_guard g(m_lock);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) continue;
                std::string bytes(buffer.data(), std::size_t(n));
                if (i == 1) {
                    FromLink(from, bytes);
                    continue;
                }
                const auto client = std::find_if(m_clients.begin(), m_clients.end(),
                                                  [&](const Client& c) { return c.upstream == fds[i].fd; });
                if (client != m_clients.end()) FromTracker(*client, std::move(bytes));
            }
        }
    }

    std::string m_address;
    sockaddr_in m_tracker{};
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    bool m_ok = false;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    Faults m_faults;
    std::mt19937 m_random;
    std::deque<Client> m_clients;
    std::vector<Reply> m_held, m_reordered;
    std::map<std::string, int> m_passed;
    std::chrono::milliseconds m_prompt{0};
    std::thread m_thread;
};

// Request/reply round trip on loopback through the toolbox socket (its listener thread hands
// each reply to the waiting caller) against a bare sendto/recvfrom ping-pong to the same echo
// server. RequestAgainst/PingPong gives the goal's figure itself (at most 1.5x): each iteration
// times a run of bare round trips and a run of requests back to back, in turn first, on the
// wall clock (three threads take part, so no thread's CPU clock covers a round trip); the
// median of the pairs' ratios and their spread are printed. Run it pinned (taskset) so that
// the load of other processes falls on both sides alike. RequestAgainst/HandOff compares with
// the same ping-pong received on a thread of its own that wakes the caller: the one hand-off a
// listener thread costs, which the bare ping-pong does not pay.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Sockets.h"
#include "paired.h"

namespace {

int loopbackSocket(sockaddr_in& address) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t len = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
    return fd;
}

// Answers every datagram with "HOSTNAME:x" until it gets "quit".
class EchoServer {
public:
    EchoServer() {
        m_fd = loopbackSocket(m_address);
        m_thread = std::thread([this] {
            char buf[2048];
            for (;;) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0 || (n == 4 && std::memcmp(buf, "quit", 4) == 0)) break;
                ::sendto(m_fd, "HOSTNAME:x", 10, 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    ~EchoServer() {
        sockaddr_in a{};
        int fd = loopbackSocket(a);
        ::sendto(fd, "quit", 4, 0, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
        ::close(fd);
        m_thread.join();
        ::close(m_fd);
    }
    const sockaddr_in& address() const { return m_address; }

private:
    int m_fd;
    sockaddr_in m_address{};
    std::thread m_thread;
};

void BM_BareSendtoRecvfrom(benchmark::State& state) {
    EchoServer server;
    sockaddr_in local{};
    int fd = loopbackSocket(local);
    char buf[2048];
    for (auto _ : state) {
        ::sendto(fd, "HOSTNAME?", 9, 0, reinterpret_cast<const sockaddr*>(&server.address()), sizeof(sockaddr_in));
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, nullptr, nullptr);
        if (n != 10) state.SkipWithError("no reply");
        benchmark::DoNotOptimize(buf);
    }
    ::close(fd);
}
BENCHMARK(BM_BareSendtoRecvfrom)->UseRealTime();

void BM_CUDPSocketRequest(benchmark::State& state) {
    EchoServer server;
    CUDPSocket socket;
    socket.startListener();
    socket.setRemoteHost("127.0.0.1", ntohs(server.address().sin_port));
    for (auto _ : state) {
        response answer;
        if (!socket.sendRequest("HOSTNAME?", &answer, 1000)) {
            state.SkipWithError("no reply");
            break;
        }
        benchmark::DoNotOptimize(answer.data);
        std::free(answer.data);
    }
}
BENCHMARK(BM_CUDPSocketRequest)->UseRealTime();

class PingPong {
public:
    explicit PingPong(const sockaddr_in& server) : m_server(server) {
        sockaddr_in local{};
        m_fd = loopbackSocket(local);
    }
    ~PingPong() { ::close(m_fd); }
    PingPong(const PingPong&) = delete;
    PingPong& operator=(const PingPong&) = delete;
    bool roundTrip() {
        ::sendto(m_fd, "HOSTNAME?", 9, 0, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
        return ::recvfrom(m_fd, m_buf, sizeof m_buf, 0, nullptr, nullptr) == 10;
    }

private:
    int m_fd;
    sockaddr_in m_server;
    char m_buf[2048];
};

// The ping-pong with the socket's one hand-off: a receiving thread takes each reply and wakes
// the waiting caller, the least a listener that serves callers and callbacks alike must do.
class HandOffPingPong {
public:
    explicit HandOffPingPong(const sockaddr_in& server) : m_server(server) {
        sockaddr_in local{};
        m_fd = loopbackSocket(local);
        m_thread = std::thread([this] {
            char buf[2048];
            for (;;) {
                const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, nullptr, nullptr);
                std::unique_lock g(m_lock);
                if (n < 0 || m_stop) break;
                m_replies += n == 10 ? 1 : 0;
                g.unlock();
                m_answered.notify_all();
            }
        });
    }
    ~HandOffPingPong() {
        {
            std::lock_guard g(m_lock);
            m_stop = true;
        }
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    HandOffPingPong(const HandOffPingPong&) = delete;
    HandOffPingPong& operator=(const HandOffPingPong&) = delete;
    bool roundTrip() {
        std::unique_lock g(m_lock);
        const int before = m_replies;
        ::sendto(m_fd, "HOSTNAME?", 9, 0, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
        return m_answered.wait_for(g, std::chrono::seconds(1), [&] { return m_replies != before; });
    }

private:
    int m_fd;
    sockaddr_in m_server;
    std::mutex m_lock;
    std::condition_variable m_answered;
    int m_replies = 0;
    bool m_stop = false;
    std::thread m_thread;
};

bool request(CUDPSocket& socket) {
    response answer;
    if (!socket.sendRequest("HOSTNAME?", &answer, 1000)) return false;
    benchmark::DoNotOptimize(answer.data);
    std::free(answer.data);
    return true;
}

// Argument: round trips per run of each side. Reported: the requests' time over the
// reference's round trips', median of the pairs and their spread (lowest, highest).
template <class Reference>
void BM_RequestAgainst(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    EchoServer server;
    Reference bare(server.address());
    CUDPSocket socket;
    socket.startListener();
    socket.setRemoteHost("127.0.0.1", ntohs(server.address().sin_port));
    using Clock = std::chrono::steady_clock;
    auto timeBare = [&] {
        const auto t0 = Clock::now();
        bool ok = true;
        for (int i = 0; i < runs; ++i) ok = bare.roundTrip() && ok;
        return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1.0;
    };
    auto timeRequests = [&] {
        const auto t0 = Clock::now();
        bool ok = true;
        for (int i = 0; i < runs; ++i) ok = request(socket) && ok;
        return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1.0;
    };
    timeBare();  // both paths warm before the first pair
    timeRequests();
    std::vector<double> ratios, bares, requests;
    bool requestsFirst = false;
    for (auto _ : state) {
        double b = 0, r = 0;
        if (requestsFirst) {
            r = timeRequests();
            b = timeBare();
        } else {
            b = timeBare();
            r = timeRequests();
        }
        requestsFirst = !requestsFirst;
        if (b < 0 || r < 0) {
            state.SkipWithError("no reply");
            break;
        }
        if (b > 0) ratios.push_back(r / b);
        bares.push_back(b / runs * 1e6);
        requests.push_back(r / runs * 1e6);
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return;
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["bare_us"] = median(bares);
    state.counters["request_us"] = median(requests);
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    vld::bench::ReportMachine(state);
}
BENCHMARK(BM_RequestAgainst<PingPong>)
    ->Name("RequestAgainst/PingPong")
    ->Arg(200)
    ->Iterations(51)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestAgainst<HandOffPingPong>)
    ->Name("RequestAgainst/HandOff")
    ->Arg(200)
    ->Iterations(51)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()

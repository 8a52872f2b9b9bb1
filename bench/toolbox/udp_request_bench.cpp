// Request/reply round trip on loopback through the toolbox socket (its listener thread hands
// each reply to the waiting caller) against a bare sendto/recvfrom ping-pong.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "Sockets.h"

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

}  // namespace

BENCHMARK_MAIN();

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "Sockets.h"
#include "vld/clock.h"

namespace {

using namespace std::chrono_literals;

static_assert(!std::is_copy_constructible_v<CUDPSocket>);
static_assert(!std::is_copy_assignable_v<CUDPSocket>);

// A bare UDP socket on a loopback address that plays the other program; every wait is bounded.
class Peer {
public:
    explicit Peer(const char* address = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof m_address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &len);
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    unsigned short port() const { return ntohs(m_address.sin_port); }
    const sockaddr_in& address() const { return m_address; }
    bool receive(std::string& data, sockaddr_in& from) {
        std::vector<char> buf(70000);
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return false;
        data.assign(buf.data(), std::size_t(n));
        return true;
    }
    void sendTo(const sockaddr_in& to, const std::string& data) {
        ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int m_fd = -1;
    sockaddr_in m_address{};
};

std::string text(const response& r) { return std::string(r.data, std::size_t(r.length)); }

// Collects what reaches the callback, so a test can wait for it (bounded).
struct CallbackLog {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> datagrams;
    std::vector<sockaddr_in> senders;

    static void record(const response* r, void* self) {
        auto* log = static_cast<CallbackLog*>(self);
        std::lock_guard g(log->lock);
        log->datagrams.push_back(text(*r));
        log->senders.push_back(r->sender);
        std::free(r->data);
        log->cv.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lk(lock);
        return cv.wait_for(lk, 30s, [&] { return datagrams.size() >= count; });
    }
};

class UdpLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socket.startListener());
        socket.setCallbackFunction(&CallbackLog::record, &callbacks);
        ASSERT_TRUE(socket.setRemoteHost("127.0.0.1", server.port()));
    }
    void TearDown() override {
        if (serverThread.joinable()) serverThread.join();
    }
    // The server answers the first request with replies, each from the server or another peer.
    void serve(std::vector<std::pair<Peer*, std::string>> replies) {
        serverThread = std::thread([this, replies] {
            std::string request;
            sockaddr_in from{};
            if (!server.receive(request, from)) return;
            {
                std::lock_guard g(requestLock);
                received = request;
            }
            for (auto& [peer, data] : replies) (peer ? peer : &server)->sendTo(from, data);
        });
    }
    std::string receivedRequest() {
        if (serverThread.joinable()) serverThread.join();
        std::lock_guard g(requestLock);
        return received;
    }

    Peer server;
    Peer sameHost;
    Peer stranger{"127.0.0.2"};
    CUDPSocket socket;
    CallbackLog callbacks;
    std::thread serverThread;
    std::mutex requestLock;
    std::string received;
};

TEST_F(UdpLoopback, SingleRequestTakesTheFirstReplyByTheTerminatorRule) {
    struct Case {
        const char* name;
        int packetSize;   // 0: default
        std::size_t replySize;
        bool textForm;
        int expectedLength;
        bool terminated;
    };
    const Case cases[] = {
        {"short text reply", 0, 10, true, 11, true},
        {"short byte reply", 0, 10, false, 10, false},
        {"text reply filling the buffer", 0, 8196, true, 8196, true},
        {"byte reply filling the buffer", 0, 8196, false, 8196, false},
        {"text reply longer than the buffer", 0, 9000, true, 8196, true},
        {"small buffer", 16, 20, true, 16, true},
        {"empty text reply", 0, 0, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socket.stopListener();
        socket.setPacketSize(c.packetSize);
        ASSERT_TRUE(socket.startListener());
        ASSERT_TRUE(socket.setRemoteHost("127.0.0.1", server.port()));

        std::string reply = c.replySize == 10 ? "HOSTNAME:x" : std::string(c.replySize, 'r');
        if (c.replySize > 10) reply[c.replySize - 1] = 'L';
        serve({{nullptr, reply}});
        response answer;
        bool ok = c.textForm ? socket.sendRequest("HOSTNAME?", &answer, 5000)
                             : socket.sendRequest("HOSTNAME?", 9, &answer, 5000);
        ASSERT_TRUE(ok);
        EXPECT_EQ(receivedRequest(), "HOSTNAME?");
        ASSERT_NE(answer.data, nullptr);
        EXPECT_EQ(answer.length, c.expectedLength);
        EXPECT_EQ(answer.sender.sin_port, server.address().sin_port);
        EXPECT_EQ(answer.sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        int dataBytes = c.terminated ? answer.length - 1 : answer.length;
        EXPECT_EQ(std::string(answer.data, std::size_t(dataBytes)), reply.substr(0, std::size_t(dataBytes)));
        if (c.terminated) {
            EXPECT_EQ(answer.data[answer.length - 1], '\0');
        }
        std::free(answer.data);
    }
}

TEST_F(UdpLoopback, ASecondReplyToASingleRequestReachesTheCallback) {
    serve({{nullptr, "first"}, {nullptr, "second"}});
    response answer;
    ASSERT_TRUE(socket.sendRequest("Q", &answer, 5000));
    EXPECT_EQ(std::string(answer.data), "first");
    std::free(answer.data);
    ASSERT_TRUE(callbacks.waitFor(1));
    EXPECT_EQ(callbacks.datagrams, std::vector<std::string>{"second"});
}

// A datagram that arrived before a request was sent answers an earlier one: it is dropped even
// when the listener has not read it yet (here it is held in a callback), never taken as the
// answer.
TEST_F(UdpLoopback, ADatagramWaitingBeforeTheRequestIsNotItsAnswer) {
    struct Held {
        std::promise<void> entered, release;
        std::atomic<int> calls{0};
    } held;
    socket.setCallbackFunction(
        [](const response* r, void* user) {
            std::free(r->data);
            auto* h = static_cast<Held*>(user);
            if (h->calls++ != 0) return;
            h->entered.set_value();
            h->release.get_future().wait_for(30s);
        },
        &held);
    ASSERT_TRUE(socket.send("hello"));
    std::string request;
    sockaddr_in us{};
    ASSERT_TRUE(server.receive(request, us));
    server.sendTo(us, "unasked");
    ASSERT_EQ(held.entered.get_future().wait_for(30s), std::future_status::ready);
    server.sendTo(us, "stale");  // waits unread while the listener is in the callback
    serverThread = std::thread([&] {
        std::string ping;
        sockaddr_in from{};
        if (!server.receive(ping, from)) return;
        held.release.set_value();
        server.sendTo(from, "answer to " + ping);
    });
    response answer;
    ASSERT_TRUE(socket.sendRequest("ping", &answer, 5000));
    EXPECT_EQ(std::string(answer.data), "answer to ping");
    std::free(answer.data);
    serverThread.join();

    // The next request on the same socket is answered as ever.
    serve({{nullptr, "again"}});
    ASSERT_TRUE(socket.sendRequest("Q", &answer, 5000));
    EXPECT_EQ(std::string(answer.data), "again");
    std::free(answer.data);
}

// A single request with a test of its answer waits past the datagrams the test refuses.
TEST_F(UdpLoopback, ASingleRequestTakesTheFirstReplyItsTestAccepts) {
    const auto wanted = [](const char* data, int length, void* word) {
        const std::string_view w = *static_cast<const std::string*>(word);
        return std::string_view(data, std::size_t(length)).substr(0, w.size()) == w;
    };
    std::string word = "WANT:";
    serve({{nullptr, "OTHER:1"}, {nullptr, "WANT:2"}, {nullptr, "WANT:3"}});
    response answer;
    ASSERT_TRUE(socket.sendRequest("Q", &answer, 5000, +wanted, &word));
    EXPECT_EQ(std::string(answer.data), "WANT:2");
    std::free(answer.data);
    // The refused one reaches nobody; the one after the answer reaches the callback.
    ASSERT_TRUE(callbacks.waitFor(1));
    EXPECT_EQ(callbacks.datagrams, std::vector<std::string>{"WANT:3"});
    EXPECT_EQ(receivedRequest(), "Q");
    // Nothing accepted: the request times out.
    serve({{nullptr, "OTHER:4"}});
    response none;
    EXPECT_FALSE(socket.sendRequest("Q", &none, 200, +wanted, &word));
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(receivedRequest(), "Q");
}

TEST_F(UdpLoopback, AReplyFromAnotherAddressIsNotTakenAsTheAnswerOneFromAnotherPortIs) {
    // The host asked may answer from a socket of its own; another host may not answer for it.
    serve({{&stranger, "impostor"}, {&sameHost, "genuine"}});
    response answer;
    ASSERT_TRUE(socket.sendRequest("Q", &answer, 5000));
    EXPECT_EQ(std::string(answer.data), "genuine");
    EXPECT_EQ(answer.sender.sin_port, sameHost.address().sin_port);
    EXPECT_EQ(answer.sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    std::free(answer.data);
    ASSERT_TRUE(callbacks.waitFor(1));
    EXPECT_EQ(callbacks.datagrams, std::vector<std::string>{"impostor"});
    EXPECT_EQ(callbacks.senders[0].sin_addr.s_addr, stranger.address().sin_addr.s_addr);
    EXPECT_EQ(callbacks.senders[0].sin_port, stranger.address().sin_port);
}

TEST_F(UdpLoopback, ASingleRequestWithoutReplyTimesOutAndLeavesTheAnswerAlone) {
    serve({});
    response answer;
    char sentinel[] = "untouched";
    answer.data = sentinel;
    answer.length = 42;
    EXPECT_FALSE(socket.sendRequest("Q", &answer, 1));
    EXPECT_EQ(answer.data, sentinel);
    EXPECT_EQ(answer.length, 42);
    EXPECT_EQ(receivedRequest(), "Q");
}

// Sleeps for real and remembers what it was asked for.
class RecordingSleeper : public vld::time::Sleeper {
public:
    void sleepFor(std::chrono::microseconds d) override {
        requests.push_back(d);
        std::this_thread::sleep_for(d);
    }
    void yield() override {}
    std::vector<std::chrono::microseconds> requests;
};

TEST_F(UdpLoopback, ACollectingRequestReturnsEveryReplyInArrivalOrderAfterItsTime) {
    RecordingSleeper sleeper;
    vld::time::ScopedSleeper use(sleeper);
    serve({{nullptr, "a"}, {nullptr, "bb"}, {&stranger, "not for the list"}, {nullptr, "ccc"}});
    std::list<response> answers;
    auto begin = std::chrono::steady_clock::now();
    socket.sendRequest("WHO?", &answers, 500);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 500ms);
    EXPECT_EQ(sleeper.requests, std::vector<std::chrono::microseconds>{500ms});
    std::vector<std::string> got;
    for (response& r : answers) {
        ASSERT_GT(r.length, 0);
        EXPECT_EQ(r.data[r.length - 1], '\0');
        got.emplace_back(r.data);
        EXPECT_EQ(r.sender.sin_port, server.address().sin_port);
        std::free(r.data);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a", "bb", "ccc"}));
    // While a text request collects, the callback's datagrams carry the terminator as well.
    ASSERT_TRUE(callbacks.waitFor(1));
    EXPECT_EQ(callbacks.datagrams, std::vector<std::string>{std::string("not for the list", 17)});
}

TEST_F(UdpLoopback, ANegativeTimeOutWaitsForTheReplyButNeverSleepsForEver) {
    serve({{nullptr, "late"}});
    response answer;
    ASSERT_TRUE(socket.sendRequest("Q", &answer, -1));
    EXPECT_EQ(std::string(answer.data), "late");
    std::free(answer.data);
    serverThread.join();

    RecordingSleeper sleeper;
    vld::time::ScopedSleeper use(sleeper);
    std::list<response> answers;
    socket.sendRequest("Q", &answers, -1);
    EXPECT_EQ(sleeper.requests, std::vector<std::chrono::microseconds>{0us});
    for (response& r : answers) std::free(r.data);
}

TEST_F(UdpLoopback, AStoppedListenerStartsAgain) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        socket.stopListener();
        ASSERT_TRUE(socket.startListener());
        ASSERT_TRUE(socket.setRemoteHost("127.0.0.1", server.port()));
        serve({{nullptr, "alive"}});
        response answer;
        ASSERT_TRUE(socket.sendRequest("ping", &answer, 5000));
        EXPECT_EQ(std::string(answer.data), "alive");
        std::free(answer.data);
        serverThread.join();
    }
}

TEST_F(UdpLoopback, ACallbackMaySendARequestOnItsOwnSocket) {
    struct Context {
        CUDPSocket* socket;
        std::promise<std::string> done;
    } context{&socket, {}};
    socket.setCallbackFunction(
        [](const response* r, void* user) {
            auto* ctx = static_cast<Context*>(user);
            std::string got(r->data, std::size_t(r->length));
            std::free(r->data);
            std::list<response> none;
            ctx->socket->sendRequest("from the callback", &none, 0);
            ctx->done.set_value(got);
        },
        &context);
    serve({{nullptr, "unasked"}});
    ASSERT_TRUE(socket.send("hello"));
    auto result = context.done.get_future();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), "unasked");
    EXPECT_EQ(receivedRequest(), "hello");
}

class TableSocket : public CUDPSocket {
public:
    using CUDPSocket::GetBroadCastAddress_AllInterface;
    using CUDPSocket::setInterfaceTable;
    using CUDPSocket::kInterfaceTableSeconds;
    using CUDPSocket::senderMayAnswer;
    using CUDPSocket::unicastPeer;
};

class FixedTable : public vld::toolbox::InterfaceTable {
public:
    FixedTable(bool ok, std::vector<vld::toolbox::InterfaceRow> rows) : m_ok(ok), m_rows(std::move(rows)) {}
    bool read(std::vector<vld::toolbox::InterfaceRow>& rows) override {
        rows = m_rows;
        return m_ok;
    }

private:
    bool m_ok;
    std::vector<vld::toolbox::InterfaceRow> m_rows;
};

std::uint32_t ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

TEST(UdpBroadcast, EveryInterfaceGetsItsDirectedBroadcastAddressButLoopback) {
    struct Case {
        const char* name;
        bool readable;
        std::vector<vld::toolbox::InterfaceRow> rows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two interfaces and loopback",
         true,
         {{ip("192.168.1.5"), ip("255.255.255.0"), true},
          {ip("10.0.0.7"), ip("255.0.0.0"), true},
          {ip("127.0.0.1"), ip("255.0.0.0"), false}},
         {"192.168.1.255", "10.255.255.255"}},
        {"an interface without broadcast gives its network", true, {{ip("172.16.5.9"), ip("255.255.0.0"), false}},
         {"172.16.0.0"}},
        {"unreadable table", false, {{ip("192.168.1.5"), ip("255.255.255.0"), true}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedTable table(c.readable, c.rows);
        TableSocket s;
        s.setInterfaceTable(&table);
        std::list<in_addr> addresses;
        s.GetBroadCastAddress_AllInterface(addresses);
        std::vector<std::string> got;
        for (in_addr a : addresses) got.emplace_back(inet_ntoa(a));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(UdpBroadcast, TheBroadcastAddressIsUsedUntilAHostIsNamedAndAfterTheListenerStarts) {
    // With no interface to broadcast on, a broadcast send fails and a send to a host succeeds,
    // so the result tells which address the socket is aimed at. Nothing leaves this machine.
    FixedTable none(true, {});
    Peer peer;
    TableSocket s;
    s.setInterfaceTable(&none);
    s.setRemotePort(peer.port());
    EXPECT_FALSE(s.send("x"));
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1", -1));
    EXPECT_TRUE(s.send("x"));
    EXPECT_TRUE(s.setRemoteHost(nullptr, -1));
    EXPECT_FALSE(s.send("x"));
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1", -1));
    ASSERT_TRUE(s.startListener());
    EXPECT_FALSE(s.send("x"));
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1"));
    EXPECT_TRUE(s.send("x"));
    std::string got;
    sockaddr_in from{};
    ASSERT_TRUE(peer.receive(got, from));
    EXPECT_EQ(got, "x");
}

// Arguments the socket cannot carry are refused and leave its aim as it was: the next datagram
// goes where the last good call pointed it.
TEST(UdpArguments, RefusedArgumentsLeaveTheAimAsItWas) {
    FixedTable none(true, {});
    Peer peer, other;
    TableSocket s;
    s.setInterfaceTable(&none);
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1", peer.port()));
    struct Case {
        const char* name;
        bool (*call)(TableSocket&, unsigned short otherPort);
    };
    const Case cases[] = {
        {"port past 16 bits", [](TableSocket& t, unsigned short o) { return t.setRemoteHost("127.0.0.1", 0x10000 + o); }},
        {"negative port", [](TableSocket& t, unsigned short o) { return t.setRemoteHost("127.0.0.1", o - 0x10000); }},
        {"port below -1", [](TableSocket& t, unsigned short) { return t.setRemoteHost(nullptr, -2); }},
        {"length below -1", [](TableSocket& t, unsigned short) { return t.send("abc", -2); }},
        {"no data for a length", [](TableSocket& t, unsigned short) { return t.send(nullptr, 3); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(s, other.port())) << c.name;
        ASSERT_TRUE(s.send(c.name)) << c.name;
        std::string got;
        sockaddr_in from{};
        ASSERT_TRUE(peer.receive(got, from)) << c.name;
        EXPECT_EQ(got, c.name);
    }
}

TEST(UdpBroadcast, OnlyARequestToOneHostIsHeldToThatHostsReplies) {
    struct Case {
        const char* remote;
        bool readable;
        bool unicast;
    };
    const Case cases[] = {
        {"192.168.1.20", true, true},
        {"255.255.255.255", true, false},
        {"224.0.0.1", true, false},
        {"239.255.255.250", true, false},
        {"192.168.1.255", true, false},   // the directed broadcast of the first interface
        {"10.255.255.255", true, false},  // and of the second
        {"172.16.255.255", true, true},   // an interface that cannot broadcast
        {"10.1.2.3", true, true},         // the point-to-point interface's own address
        {"127.255.255.255", true, false}, // the loopback network's, though lo has no broadcast flag
        {"127.0.0.2", true, true},
        {"192.168.1.255", false, true},   // no table: nothing is known to be a broadcast
    };
    FixedTable rows(true, {{ip("192.168.1.5"), ip("255.255.255.0"), true},
                           {ip("10.0.0.7"), ip("255.0.0.0"), true},
                           {ip("172.16.5.9"), ip("255.255.0.0"), false},
                           {ip("10.1.2.3"), ip("255.255.255.255"), true},
                           {ip("127.0.0.1"), ip("255.0.0.0"), false}});
    FixedTable unreadable(false, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        TableSocket s;
        s.setInterfaceTable(c.readable ? &rows : &unreadable);
        ASSERT_TRUE(s.setRemoteHost(c.remote, 7));
        sockaddr_in peer{};
        EXPECT_EQ(s.unicastPeer(peer), c.unicast);
        EXPECT_EQ(peer.sin_addr.s_addr, htonl(ip(c.remote)));
        EXPECT_EQ(ntohs(peer.sin_port), 7);
    }
}

TEST(UdpBroadcast, ARequestToADirectedBroadcastAddressTakesTheReplyFromTheDevicesOwnAddress) {
    // A loopback network stands in for an interface's network: 127.0.1.255 is its broadcast
    // address, where the device listens, and the device answers from 127.0.1.1 on another port.
    FixedTable table(true, {{ip("127.0.1.1"), ip("255.255.255.0"), true}});
    Peer listening("127.0.1.255");
    Peer device("127.0.1.1");
    TableSocket s;
    s.setInterfaceTable(&table);
    ASSERT_TRUE(s.startListener());
    ASSERT_TRUE(s.setRemoteHost("127.0.1.255", listening.port()));
    std::thread responder([&] {
        std::string request;
        sockaddr_in from{};
        if (listening.receive(request, from)) device.sendTo(from, "DEVICE:" + request);
    });
    response answer;
    bool answered = s.sendRequest("WHO?", &answer, 5000);
    responder.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(std::string(answer.data), "DEVICE:WHO?");
    EXPECT_EQ(answer.sender.sin_addr.s_addr, htonl(ip("127.0.1.1")));
    EXPECT_EQ(answer.sender.sin_port, device.address().sin_port);
    std::free(answer.data);
}

sockaddr_in at(const char* dotted) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip(dotted));
    return a;
}

// A local process answering from loopback addresses poses as no device of a real network: only a
// request that went to the loopback network takes answers from it.
TEST(UdpBroadcast, OnlyARequestToTheLoopbackNetworkTakesAnswersFromIt) {
    struct Case {
        const char* destination;
        const char* sender;
        bool answers;
    };
    const Case cases[] = {
        {"255.255.255.255", "127.0.0.1", false},  {"255.255.255.255", "127.1.2.3", false},
        {"255.255.255.255", "192.168.1.20", true}, {"192.168.1.255", "127.0.0.5", false},
        {"224.0.0.1", "127.0.0.1", false},        {"192.168.1.20", "127.0.0.1", false},
        {"127.255.255.255", "127.0.0.2", true},   {"127.0.0.1", "127.0.0.1", true},
        {"127.0.1.255", "127.0.1.1", true},       {"128.0.0.1", "126.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " from " + c.sender);
        EXPECT_EQ(TableSocket::senderMayAnswer(at(c.destination), at(c.sender)), c.answers);
    }
}

// A broadcast on the machine's networks (none here, so nothing leaves it) takes no answer from a
// loopback sender: the datagram goes on to the callback, as others the request does not take.
TEST(UdpBroadcast, ABroadcastTakesNoAnswerFromALoopbackSender) {
    FixedTable none(true, {});
    Peer probe;
    Peer local("127.0.0.2");
    CallbackLog callbacks;
    TableSocket s;
    s.setInterfaceTable(&none);
    ASSERT_TRUE(s.startListener());
    s.setCallbackFunction(&CallbackLog::record, &callbacks);
    // The socket's address, from a datagram it sends to a loopback peer.
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1", probe.port()));
    ASSERT_TRUE(s.send("x"));
    std::string sent;
    sockaddr_in socketAddress{};
    ASSERT_TRUE(probe.receive(sent, socketAddress));
    ASSERT_TRUE(s.setRemoteHost(nullptr, probe.port()));

    // While the request collects, the local process answers it.
    class AnsweringSleeper : public vld::time::Sleeper {
    public:
        AnsweringSleeper(Peer& local, const sockaddr_in& to, CallbackLog& log)
            : m_local(local), m_to(to), m_log(log) {}
        void sleepFor(std::chrono::microseconds) override {
            m_local.sendTo(m_to, "HOSTNAME:local");
            handedOn = m_log.waitFor(1);
        }
        void yield() override {}
        bool handedOn = false;

    private:
        Peer& m_local;
        sockaddr_in m_to;
        CallbackLog& m_log;
    } sleeper(local, socketAddress, callbacks);
    vld::time::ScopedSleeper use(sleeper);
    std::list<response> answers;
    s.sendRequest("QUERY:KD2", &answers, 500);
    EXPECT_TRUE(answers.empty());
    for (response& r : answers) std::free(r.data);
    EXPECT_TRUE(sleeper.handedOn);
    EXPECT_EQ(callbacks.datagrams, std::vector<std::string>{std::string("HOSTNAME:local", 15)});
}

// Counts its reads; its rows may change while a request is out.
class CountingTable : public vld::toolbox::InterfaceTable {
public:
    bool read(std::vector<vld::toolbox::InterfaceRow>& rows) override {
        std::lock_guard g(m_lock);
        ++m_reads;
        rows = m_rows;
        return true;
    }
    void setRows(std::vector<vld::toolbox::InterfaceRow> rows) {
        std::lock_guard g(m_lock);
        m_rows = std::move(rows);
    }
    int reads() {
        std::lock_guard g(m_lock);
        return m_reads;
    }

private:
    std::mutex m_lock;
    std::vector<vld::toolbox::InterfaceRow> m_rows;
    int m_reads = 0;
};

TEST(UdpBroadcast, TheInterfaceTableIsReadOnceAndAgainAfterItsTimeOrAFailedSend) {
    vld::time::FakeClock clock;
    vld::time::ScopedClock useClock(clock);
    CountingTable table;
    Peer peer;
    TableSocket s;
    s.setInterfaceTable(&table);
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1", peer.port()));
    sockaddr_in to{};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.unicastPeer(to));
    EXPECT_EQ(table.reads(), 1);

    clock.advance(std::chrono::seconds(TableSocket::kInterfaceTableSeconds) - 1us);
    EXPECT_TRUE(s.unicastPeer(to));
    EXPECT_EQ(table.reads(), 1);
    clock.advance(1us);
    EXPECT_TRUE(s.unicastPeer(to));
    EXPECT_EQ(table.reads(), 2);

    // A send that fails (port 0 is refused) has the next request read the table again.
    EXPECT_TRUE(s.send("x"));
    EXPECT_TRUE(s.unicastPeer(to));
    EXPECT_EQ(table.reads(), 2);
    s.setRemotePort(0);
    EXPECT_FALSE(s.send("x"));
    EXPECT_TRUE(s.unicastPeer(to));
    EXPECT_EQ(table.reads(), 3);

    // A new table is read at once.
    CountingTable other;
    s.setInterfaceTable(&other);
    EXPECT_TRUE(s.unicastPeer(to));
    EXPECT_EQ(other.reads(), 1);
}

TEST(UdpBroadcast, AnAddressThatBecameABroadcastAddressSinceTheTableWasReadStillGetsItsReplies) {
    // The table is read before the request goes out; the interface appears while it is out,
    // and the device answers from its own address: the reply counts once the table is read
    // again, which a reply from a host other than the one asked makes happen, once.
    CountingTable table;
    Peer listening("127.0.1.255");
    Peer device("127.0.1.1");
    Peer stranger("127.0.0.3");
    TableSocket s;
    s.setInterfaceTable(&table);
    ASSERT_TRUE(s.startListener());
    ASSERT_TRUE(s.setRemoteHost("127.0.0.3", listening.port()));
    sockaddr_in ignored{};
    ASSERT_TRUE(s.unicastPeer(ignored));
    const int before = table.reads();
    ASSERT_TRUE(s.setRemoteHost("127.0.1.255", listening.port()));
    std::thread responder([&] {
        std::string request;
        sockaddr_in from{};
        if (!listening.receive(request, from)) return;
        table.setRows({{ip("127.0.1.1"), ip("255.255.255.0"), true}});
        device.sendTo(from, "DEVICE:" + request);
    });
    response answer;
    const bool answered = s.sendRequest("WHO?", &answer, 5000);
    responder.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(std::string(answer.data), "DEVICE:WHO?");
    EXPECT_EQ(answer.sender.sin_addr.s_addr, htonl(ip("127.0.1.1")));
    std::free(answer.data);
    EXPECT_EQ(table.reads(), before + 1);

    // Held to one host again, strangers have the table read once per request, not per datagram.
    table.setRows({});
    Peer host;
    ASSERT_TRUE(s.setRemoteHost("127.0.0.1", host.port()));
    std::thread server([&] {
        std::string request;
        sockaddr_in from{};
        if (!host.receive(request, from)) return;
        for (int i = 0; i < 3; ++i) stranger.sendTo(from, "impostor");
        host.sendTo(from, "genuine");
    });
    const int beforeSecond = table.reads();
    const bool second = s.sendRequest("WHO?", &answer, 5000);
    server.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(answer.data), "genuine");
    EXPECT_EQ(answer.sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    std::free(answer.data);
    EXPECT_EQ(table.reads(), beforeSecond + 1);
}

// With the machine's own interfaces, a query to the loopback broadcast address takes the
// answers of the devices listening there, each from its own loopback address.
TEST(UdpBroadcast, TheLoopbackBroadcastCollectsEveryLoopbackDevicesAnswer) {
    Peer listening("127.255.255.255");
    Peer device("127.0.0.2");
    CUDPSocket s;
    ASSERT_TRUE(s.startListener());
    ASSERT_TRUE(s.setRemoteHost("127.255.255.255", listening.port()));
    std::thread responder([&] {
        std::string request;
        sockaddr_in from{};
        if (listening.receive(request, from)) device.sendTo(from, "HOSTNAME:" + request);
    });
    std::list<response> answers;
    s.sendRequest("QUERY", &answers, 500);
    responder.join();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::string(answers.front().data), "HOSTNAME:QUERY");
    EXPECT_EQ(answers.front().sender.sin_addr.s_addr, htonl(ip("127.0.0.2")));
    for (response& r : answers) std::free(r.data);
}

// A collecting request's limit is a number of answers: one place per sending host, taken by its
// first answer (its first that parses, with a parser); repeats and junk only count as dropped, so
// a stranger's flood before the real answer hides nothing. Without limit or parser every
// datagram is kept. The query goes to the loopback broadcast address, answered from each host's
// own address.
TEST(UdpCollecting, TheLimitCountsOneAnswerPerSenderAndRepeatsAndJunkTakeNoPlace) {
    struct Reply {
        int host;  // 127.0.0.<host>
        std::string text;
    };
    struct Case {
        const char* name;
        std::size_t limit;
        bool parser;  // takes only "HOSTNAME:..." answers
        std::vector<Reply> replies;
        std::vector<std::string> kept;
        std::size_t dropped;
    };
    std::vector<Reply> flood(10, Reply{3, "x"});
    flood.push_back({4, "HOSTNAME:real"});
    std::vector<std::string> everything(10, "x");
    everything.push_back("HOSTNAME:real");
    std::vector<Reply> devices;
    for (int round = 0; round < 2; ++round)
        for (int host = 10; host < 15; ++host) devices.push_back({host, "HOSTNAME:" + std::to_string(host)});
    const Case cases[] = {
        {"a stranger's flood, limit only", 4, false, flood, {"x", "HOSTNAME:real"}, 9},
        {"a stranger's flood, limit and parser", 4, true, flood, {"HOSTNAME:real"}, 10},
        {"a stranger's flood, parser only", 0, true, flood, {"HOSTNAME:real"}, 10},
        {"neither: every datagram", 0, false, flood, everything, 0},
        {"more hosts than places", 3, false, devices, {"HOSTNAME:10", "HOSTNAME:11", "HOSTNAME:12"}, 7},
        {"every host has its place", 8, true, devices,
         {"HOSTNAME:10", "HOSTNAME:11", "HOSTNAME:12", "HOSTNAME:13", "HOSTNAME:14"}, 5},
    };
    const auto hostname = [](const char* data, int length, void* calls) {
        ++*static_cast<int*>(calls);
        return std::string_view(data, std::size_t(length)).starts_with("HOSTNAME:");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer listening("127.255.255.255");
        std::map<int, std::unique_ptr<Peer>> hosts;
        for (const Reply& r : c.replies)
            if (!hosts.count(r.host))
                hosts[r.host] = std::make_unique<Peer>(("127.0.0." + std::to_string(r.host)).c_str());
        CUDPSocket s;
        ASSERT_TRUE(s.startListener());
        ASSERT_TRUE(s.setRemoteHost("127.255.255.255", listening.port()));
        s.setReplyLimit(c.limit);
        int parsed = 0;
        s.setReplyParser(c.parser ? +hostname : nullptr, &parsed);
        std::thread responder([&] {
            std::string request;
            sockaddr_in from{};
            if (listening.receive(request, from))
                for (const Reply& r : c.replies) hosts[r.host]->sendTo(from, r.text);
        });
        std::list<response> answers;
        s.sendRequest("QUERY", &answers, 500);
        responder.join();
        std::vector<std::string> got;
        for (response& r : answers) {
            got.emplace_back(r.data);
            std::free(r.data);
        }
        EXPECT_EQ(got, c.kept);
        EXPECT_EQ(s.droppedReplies(), c.dropped);
        if (c.parser) {
            EXPECT_GT(parsed, 0);
        }
    }
}

}  // namespace

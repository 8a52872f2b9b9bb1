#pragma once
// Request/response socket for small text or byte-string requests over UDP, with a listener
// thread that hands every datagram to the request waiting for it, to a collecting list or to
// a callback.
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "vld/export.h"

// One datagram as handed to the caller. data is a malloc'd copy the receiver frees with free().
struct response {
    sockaddr_in sender{};   // address and port the datagram came from
    char* data = nullptr;
    int length = 0;         // bytes in data, the terminating NUL included when one was added
    int addTerminator = 0;  // set before a single request: a NUL is appended to the answer
};

namespace vld::toolbox {

// One IPv4 address of a network interface, address and mask in host order.
struct InterfaceRow {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool broadcast = false;  // the interface can broadcast
};

// Where the socket learns the machine's interface addresses (getifaddrs for the real one).
class VLD_EXPORT InterfaceTable {
public:
    virtual ~InterfaceTable();
    // False when the table cannot be read.
    virtual bool read(std::vector<InterfaceRow>& rows) = 0;
};

VLD_EXPORT InterfaceTable& systemInterfaceTable();

}  // namespace vld::toolbox

class VLD_EXPORT CUDPSocket {
public:
    using Callback = void (*)(const response* datagram, void* userData);
    // Whether a datagram is an answer the caller can use (its bytes as a reply would hold them,
    // without a terminator). Called on the listener thread with the socket's lock held: it must
    // not call the socket.
    using ReplyParser = bool (*)(const char* data, int length, void* userData);

    explicit CUDPSocket(unsigned short port = 41257);
    CUDPSocket(const char* host, unsigned short port);
    ~CUDPSocket();
    // The socket owns a descriptor, a lock and a thread: a copy could not share them soundly.
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;

    // port -1 keeps the current port; a null host aims at the broadcast address. A port outside
    // -1..65535 is refused (false) and nothing changes.
    bool setRemoteHost(const char* host, int port = -1);
    void setRemotePort(unsigned short port);
    void setCallbackFunction(Callback callback, void* userData);
    // Receive buffer size of the next listener; 0 or below restores 8196.
    void setPacketSize(int size);

    bool startListener();
    void stopListener();

    // length -1 sends the text length.
    bool send(const char* data, int length = -1);

    // Every request first drops the datagrams already waiting: they answer an earlier request.
    // Single request: true with answer filled by the first reply within timeoutMs (negative: no limit).
    bool sendRequest(const char* data, int length, response* answer, int timeoutMs);
    bool sendRequest(const char* text, response* answer, int timeoutMs);
    // The same, the answer being the first reply accept takes (its bytes without a terminator;
    // called as a collecting request's parser is); the others are dropped.
    bool sendRequest(const char* data, int length, response* answer, int timeoutMs, ReplyParser accept,
                     void* acceptData);
    bool sendRequest(const char* text, response* answer, int timeoutMs, ReplyParser accept, void* acceptData);
    // Collecting request: every reply that arrives within timeoutMs is appended to answers; the
    // caller waits the whole time.
    void sendRequest(const char* data, int length, std::list<response>* answers, int timeoutMs);
    void sendRequest(const char* text, std::list<response>* answers, int timeoutMs);
    // A collecting request keeps at most limit replies (0: every one) and only counts those
    // beyond it, so a flood of answers cannot grow the caller's memory.
    void setReplyLimit(std::size_t limit);
    // Collecting requests take only the datagrams the parser accepts (null: every one).
    void setReplyParser(ReplyParser parser, void* userData = nullptr);
    // With a limit or a parser, a collecting request keeps one answer per sending host (the
    // first, or the first that parses): repeats and junk take no place, so one sender cannot
    // crowd out the others.

    // The datagrams the last collecting request received but did not keep: those beyond the
    // limit, repeats and junk.
    std::size_t droppedReplies() const;

protected:
    bool readySocket(unsigned short localPort);
    void init(const char* host, unsigned short port);
    void worker();
    static void* workerWrapper(void* self);
    void GetBroadCastAddress_AllInterface(std::list<in_addr>& addresses);
    bool getHost(const char* host, in_addr& address);
    // nullptr restores the system's table.
    void setInterfaceTable(vld::toolbox::InterfaceTable* table);
    // peer = the remote; true when it is one host (not the broadcast address, a multicast
    // group or the directed broadcast address of an interface), whose replies alone count.
    // The interface table is read once and kept for kInterfaceTableSeconds; a failed send
    // and a reply from another host than the peer have it read again.
    bool unicastPeer(sockaddr_in& peer);
    static constexpr int kInterfaceTableSeconds = 5;
    // Whether a datagram from sender may answer a request sent to destination: one from the
    // loopback network answers only a request that went there, so local processes cannot pose
    // as devices of a real network.
    static bool senderMayAnswer(const sockaddr_in& destination, const sockaddr_in& sender);

private:
    struct SingleRequest {
        response* answer;
        bool unicast;
        sockaddr_in peer;
        bool done = false;
        bool rechecked = false;  // the table was read again for a reply from another host
        ReplyParser accept = nullptr;
        void* acceptData = nullptr;
    };
    struct CollectingRequest {
        std::list<response>* answers;
        bool unicast;
        sockaddr_in peer;
        bool rechecked = false;
        std::size_t limit = 0;
        std::size_t dropped = 0;
        ReplyParser parser = nullptr;
        void* parserData = nullptr;
        std::vector<std::uint32_t> senders;  // hosts whose answer was kept (network order)
    };

    void closeSocket();
    // Whether address (host order) is the directed broadcast address of an interface, from
    // the kept table; fresh reads the table first whatever its age.
    bool directedBroadcast(std::uint32_t address, bool fresh);
    // A reply from sender to a request held to one peer: true when it counts after all, the
    // peer having become an interface's broadcast address since the table was read.
    template <class Request>
    bool peerTurnedBroadcast(Request& request, const sockaddr_in& sender);
    // Called with the read lock held; gives it up before a callback.
    void deliver(const char* buffer, int received, int bufferSize, const sockaddr_in& from,
                 std::unique_lock<std::mutex>& reading);
    // Drops the datagrams waiting to be read (the read lock held); their number.
    std::size_t dropWaiting();

    sockaddr_in m_remote{};
    std::thread m_thread;
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    // Held while the listener reads and delivers a datagram, and while a request drops what is
    // waiting and is sent; taken before m_lock.
    std::mutex m_readLock;
    mutable std::mutex m_lock;
    std::condition_variable m_answered;
    SingleRequest* m_pendingSingle = nullptr;
    bool m_listTerminator = false;
    CollectingRequest* m_pendingList = nullptr;
    std::size_t m_replyLimit = 0;
    ReplyParser m_replyParser = nullptr;
    void* m_replyParserData = nullptr;
    std::size_t m_droppedReplies = 0;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    std::atomic<int> m_packetSize{8196};
    vld::toolbox::InterfaceTable* m_interfaces = nullptr;
    // The kept interface table (under m_tableLock, taken after m_lock when both are held).
    std::mutex m_tableLock;
    std::vector<vld::toolbox::InterfaceRow> m_tableRows;
    std::int64_t m_tableReadAt = 0;  // steady clock, ns
    bool m_tableKept = false;
    std::atomic<bool> m_tableStale{false};
};

/*
 * Tests the simulated tracker through real UDP sockets on loopback. A test usually builds a
 * SimTracker, hands its Port to a UdpResponder and lets Client send requests to the port the
 * responder reports; it then compares the reply texts, the tracker's records and the files in its
 * shares. The tracker is declared before the responder throughout, because the port's handler
 * points to the tracker and locals are destroyed in reverse order. The fixture gives each test its
 * own temporary folder, so shares do not leak from one test to another.
 */
#include "vld/sim/tracker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KDTParser.h"
#include "vld/testing.h"

namespace {

using vld::sim::SimTracker;
using vld::sim::TrackerMode;
using vld::sim::TrackerSetup;
using vld::sim::UdpResponder;
namespace fs = std::filesystem;

// A loopback client: sends one datagram and collects what comes back within the wait.
class Client {
public:
    Client() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~Client() { ::close(m_socket); }
    struct Reply {
        std::string from;
        std::string bytes;
    };
    // The wait is the silence allowed before each reply and starts anew after one arrives. A call
    // therefore lasts at least waitMs, even when the answer comes at once, and an empty result
    // means that nothing came for that long.
    std::vector<Reply> Ask(const std::string& to, std::uint16_t port, const std::string& text, int waitMs = 300) {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
        ::sendto(m_socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
        std::vector<Reply> replies;
        // Larger than any UDP payload, so an oversized reply arrives whole and its size can be
        // checked.
        std::vector<char> buffer(65536);
        pollfd fd{m_socket, POLLIN, 0};
        while (::poll(&fd, 1, waitMs) > 0) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &length);
            if (n < 0)
                break;
            char address[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            // Built with its length, so zero bytes inside a reply are kept.
            replies.push_back({address, std::string(buffer.data(), std::size_t(n))});
        }
        return replies;
    }

    // Sends count datagrams of text to the tracker, pausing after each batch (some 100 KB, well
    // inside a socket's receive buffer) until it answered a query, so the tracker takes them all
    // rather than the socket dropping them; false when it stopped answering.
    bool Flood(const std::string& to, std::uint16_t port, const std::string& text, int count) {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
        std::vector<char> buffer(65536);
        // Counts 1500 bytes of overhead per datagram: texts of 1000 bytes give 100000 / 2500 = 40
        // per batch, texts of 8000 give 100000 / 9500 = 10. Very long texts still go one at a
        // time.
        const int batch = std::max(1, 100000 / static_cast<int>(text.size() + 1500));
        for (int sent = 0; sent < count;) {
            for (int i = 0; i < batch && sent < count; ++i, ++sent)
                ::sendto(m_socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
            // The query marks the end of the batch. The flood text must be one that gets no
            // answer, so that the one datagram read below is the answer to this query.
            const std::string query = "QUERY:KD2";
            ::sendto(m_socket, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
            pollfd fd{m_socket, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0 || ::recv(m_socket, buffer.data(), buffer.size(), 0) < 0)
                return false;
        }
        return true;
    }

private:
    int m_socket = -1;
};

class TrackerTest : public ::testing::Test {
protected:
    // The share folder is named after the address, so two trackers in one test keep separate
    // shares. Fields not set here keep the defaults of TrackerSetup.
    TrackerSetup TrackerAt(const std::string& address, const std::string& name) {
        TrackerSetup s;
        s.address = address;
        s.name = name;
        s.shareFolder = dir / address;
        return s;
    }
    vld::testing::TempDir dir{"simtracker"};
};

TEST_F(TrackerTest, AnswersTheVocabularyFromItsOwnAddress) {
    SimTracker tracker(TrackerAt("127.0.0.2", "KD2-A"));
    UdpResponder responder({tracker.Port()});
    ASSERT_TRUE(responder.ok());
    Client client;
    // The order matters, since one tracker answers them all: GETSTATE says MANUAL before
    // EXITMANUAL and AUTO after it.
    struct Case {
        std::string request, reply;
    } cases[] = {
        {"QUERY:KD2", "HOSTNAME:KD2-A"},
        {"GETSTATE:KD2", "GOTSTATE:MANUAL"},
        {"GETSELECTEDCONFIG:", "SELECTEDCONFIG:-- None --"},
        {"GETCAMPARAMS:0", "GOTCAMPARAMS:0GAIN:7EXPOSURE:900WHITER:120WHITEB:140"},
        {"EXITMANUAL:KD2", "AUTO:AUTO"},
        {"GETSTATE:KD2", "GOTSTATE:AUTO"},
        {"SELECTCONFIG:missing", "SELECTEDCONFIG:Config not found: missing"},
        {"SELECTCONFIG:../x", "SELECTEDCONFIG:Invalid config name"},
        {"GETIMAGE:../x.jpg", "GOTIMAGE:Invalid image name"},
    };
    for (const Case& c : cases) {
        const auto replies = client.Ask("127.0.0.2", responder.port(0), c.request);
        ASSERT_EQ(replies.size(), 1u) << c.request;
        EXPECT_EQ(replies[0].bytes, c.reply) << c.request;
        EXPECT_EQ(replies[0].from, "127.0.0.2");
    }
    // Refused requests are recorded like the others, and index 3 shows that the text is kept as it
    // was sent.
    EXPECT_EQ(tracker.Requests().size(), std::size(cases));
    EXPECT_EQ(tracker.Requests()[3], "GETCAMPARAMS:0");
    EXPECT_FALSE(fs::exists(dir / "x.jpg"));
}

// Sets up a map that the parser wrote itself, a file that is no map and a link to the good map.
// The link's target would load, so its refusal can only come from the link.
TEST_F(TrackerTest, SelectsOnlyConfigsTheParserReads) {
    SimTracker tracker(TrackerAt("127.0.0.2", "KD2-A"));
    UdpResponder responder({tracker.Port()});
    IKDTParser* parser = nullptr;
    ASSERT_EQ(CreateKDTParser(&parser), S_OK);
    parser->SetNumber("CANVAS", "x", 640);
    ASSERT_EQ(parser->Save((tracker.Share("configs") / "good.kdm").c_str()), S_OK);
    parser->Release();
    vld::testing::writeFile(tracker.Share("configs") / "bad.kdm", "not a map");
    fs::create_symlink(tracker.Share("configs") / "good.kdm", tracker.Share("configs") / "link.kdm");

    Client client;
    const auto bad = client.Ask("127.0.0.2", responder.port(0), "SELECTCONFIG:bad");
    ASSERT_EQ(bad.size(), 1u);
    // The rest of the reply is the parser's own message, so the test fixes only that it is not a
    // success.
    EXPECT_NE(bad[0].bytes, "SELECTEDCONFIG:True");
    EXPECT_EQ(client.Ask("127.0.0.2", responder.port(0), "SELECTCONFIG:link")[0].bytes,
              "SELECTEDCONFIG:Config not found: link");
    // Two failed selections must leave the earlier choice in place.
    EXPECT_EQ(tracker.CurrentConfig(), "-- None --");
    EXPECT_EQ(client.Ask("127.0.0.2", responder.port(0), "SELECTCONFIG:good")[0].bytes, "SELECTEDCONFIG:True");
    EXPECT_EQ(tracker.CurrentConfig(), "good");
}

// Besides the reply, this checks the bytes of the file. In the frame header the height comes
// first: 0x01E0 is 480 and 0x0280 is 640. The search pattern is given its length of 9 because it
// contains a zero byte, which would otherwise end it early.
TEST_F(TrackerTest, WritesAJpegSnapshot) {
    SimTracker tracker(TrackerAt("127.0.0.2", "KD2-A"));
    UdpResponder responder({tracker.Port()});
    Client client;
    EXPECT_EQ(client.Ask("127.0.0.2", responder.port(0), "GETIMAGE:snap.jpg")[0].bytes, "GOTIMAGE:snap.jpg");
    const std::string jpeg = vld::testing::slurp(tracker.Share("snapshots") / "snap.jpg");
    ASSERT_GT(jpeg.size(), 100u);
    // A JPEG stream starts with the bytes FF D8 and ends with FF D9, so a file cut short fails the
    // second check.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    // 640 x 480 in the frame header.
    EXPECT_NE(jpeg.find(std::string("\xFF\xC0\x00\x0B\x08\x01\xE0\x02\x80", 9)), std::string::npos);
}

// A link planted at any level of the share tree, as another local user could before the
// tracker starts, makes the shares unusable: no snapshot request writes through it. A link in
// place of a snapshot's own name is never written through either.
TEST_F(TrackerTest, APlantedLinkIsNeverWrittenThrough) {
    // Stands for a place outside the shares. Its one file and the number of its entries show
    // afterwards whether anything got through the link.
    const fs::path elsewhere = dir / "elsewhere";
    struct Case {
        const char* link;  // below dir, leading to elsewhere
    } cases[] = {{"shares"},
                 {"shares/127.0.0.2"},
                 {"shares/127.0.0.2/snapshots"},
                 {"shares/127.0.0.2/snapshots/notes.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // remove_all deletes a link itself and not what it leads to, so elsewhere has to be
        // cleared separately before the next case.
        fs::remove_all(dir / "shares");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        vld::testing::writeFile(elsewhere / "notes.txt", "the runner's notes");
        // In the last case the folders are real and only the snapshot's name is a link; in the
        // other three a folder on the way is one.
        const bool fileLink = fs::path(c.link).filename() == "notes.txt";
        fs::create_directories((dir / c.link).parent_path());
        if (fileLink)
            fs::create_symlink(elsewhere / "notes.txt", dir / c.link);
        else
            fs::create_directory_symlink(elsewhere, dir / c.link);
        TrackerSetup setup = TrackerAt("127.0.0.2", "KD2-A");
        setup.shareFolder = dir / "shares" / "127.0.0.2";
        SimTracker tracker(setup);
        // The shares must be reported unusable exactly when a folder is the link. A link at the
        // file name is met only when the snapshot is requested.
        EXPECT_EQ(tracker.ShareProblem().empty(), fileLink) << tracker.ShareProblem();
        UdpResponder responder({tracker.Port()});
        ASSERT_TRUE(responder.ok());
        Client client;
        const auto replies = client.Ask("127.0.0.2", responder.port(0), "GETIMAGE:notes.txt");
        ASSERT_EQ(replies.size(), 1u);
        // Two paths give the same text: with a folder link there is no snapshots folder to write
        // to, and with the file link the exclusive creation finds the name taken.
        EXPECT_EQ(replies[0].bytes, "GOTIMAGE:Invalid image name");
        EXPECT_EQ(vld::testing::slurp(elsewhere / "notes.txt"), "the runner's notes");
        // Still one entry, so neither configs, snapshots nor a folder for the address was created
        // through the link.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    }
}

// Every new snapshot name leaves a file for the editor to fetch; the tracker keeps only the
// newest within its count and bytes, those of an earlier run included.
TEST_F(TrackerTest, AFloodOfSnapshotNamesKeepsTheNewestWithinTheBounds) {
    // Measured rather than written down, so the byte limit below follows the generator when its
    // pictures change size.
    const std::uintmax_t one = vld::sim::GenerateSnapshotJpeg(640, 480, 1).size();
    // In the first case the count decides, so exactly 5 stay. In the second, 3.5 pictures' worth
    // of bytes decides; 2 to 4 are accepted because sizes may differ a little between pictures. In
    // the third neither limit is reached and all 15 stay.
    struct Case {
        std::size_t count;
        std::uintmax_t bytes;
        std::size_t fewest, most;  // kept of 15 requests
    } cases[] = {{5, 1u << 30, 5, 5}, {1000, 3 * one + one / 2, 2, 4}, {1000, 1u << 30, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Removes the files of the previous case, which the new tracker would otherwise take over
        // and count.
        fs::remove_all(dir / "127.0.0.2");
        TrackerSetup setup = TrackerAt("127.0.0.2", "KD2-A");
        setup.maxSnapshots = c.count;
        setup.maxSnapshotBytes = c.bytes;
        std::vector<std::string> names;
        {
            SimTracker tracker(setup);
            UdpResponder responder({tracker.Port()});
            ASSERT_TRUE(responder.ok());
            Client client;
            for (int i = 0; i < 15; ++i) {
                names.push_back("KDMapImage_" + std::to_string(i) + ".jpg");
                const auto replies = client.Ask("127.0.0.2", responder.port(0), "GETIMAGE:" + names.back(), 100);
                ASSERT_EQ(replies.size(), 1u);
                ASSERT_EQ(replies[0].bytes, "GOTIMAGE:" + names.back());
            }
        }
        std::vector<std::string> left;
        std::uintmax_t bytes = 0;
        for (const auto& e : fs::directory_iterator(dir / "127.0.0.2" / "snapshots")) {
            left.push_back(e.path().filename().string());
            bytes += e.file_size();
        }
        // The prefix "KDMapImage_" has 11 characters, so stoi starts at the number and stops at
        // the dot. Sorting by text would put 10 before 2.
        std::sort(left.begin(), left.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(11)) < std::stoi(b.substr(11));
        });
        ASSERT_GE(left.size(), c.fewest);
        ASSERT_LE(left.size(), c.most);
        EXPECT_LE(bytes, c.bytes);
        // The newest stay.
        EXPECT_EQ(left, std::vector<std::string>(names.end() - static_cast<long>(left.size()), names.end()));
    }
    // A tracker started on the snapshots of an earlier run keeps its bound from the start.
    TrackerSetup setup = TrackerAt("127.0.0.2", "KD2-A");
    // The last case left 15 files. No request is sent here, so bringing them down to 2 is the work
    // of the constructor alone.
    setup.maxSnapshots = 2;
    SimTracker restarted(setup);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "127.0.0.2" / "snapshots"))
        ++files;
    EXPECT_EQ(files, 2u);
}

// A second simulator on a port in use says so, in the library and in the program, and the
// program makes nothing.
TEST_F(TrackerTest, APortInUseIsSaidToBeInUse) {
    // The first responder gets a free port from the system; the second then asks for that very
    // number at the same address.
    SimTracker tracker(TrackerAt("127.0.0.2", "KD2-A"));
    UdpResponder first({tracker.Port()});
    ASSERT_TRUE(first.ok());
    const std::string port = std::to_string(first.port(0));
    UdpResponder second({tracker.Port(first.port(0))});
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.failure(), "port " + port + " at 127.0.0.2 is in use");

    // The test runs the built program and needs VLD_STAGE to name the folder that holds
    // bin/kd2sim; it fails when the variable is unset.
    const char* stage = std::getenv("VLD_STAGE");
    ASSERT_NE(stage, nullptr);
    // popen reads only standard output, and the program reports the failure on standard error,
    // hence the redirection.
    const std::string command = std::string(stage) + "/bin/kd2sim --port " + port + " --shares " +
                                (dir / "program").string() + " --tracker 127.0.0.2 2>&1";
    FILE* program = ::popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, program))
        output += buffer;
    const int status = ::pclose(program);
    // Compared as a whole, so the line announcing a started tracker must not appear either.
    EXPECT_EQ(output, "kd2sim: port " + port + " at 127.0.0.2 is in use\n");
    // Status 1 is the program's answer to a failed start. A rejected command line would give 2 and
    // thus fail here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(fs::exists(dir / "program")) << "a kd2sim that cannot start makes no share folders";
}

TEST_F(TrackerTest, MisbehavesAsTold) {
    // An empty list means that no reply may come. The NUL case needs its length, since the literal
    // would end at the zero byte: 14 characters for "HOSTNAME:KD2-A", 1 for the zero and 4 for
    // "tail" make 19.
    struct Case {
        TrackerMode mode;
        std::string request;
        std::vector<std::string> replies;
    } cases[] = {
        {TrackerMode::Silent, "QUERY:KD2", {}},
        {TrackerMode::NoColon, "GETSTATE:KD2", {"GOTSTATEMANUAL"}},
        {TrackerMode::OtherWord, "GETSTATE:KD2", {"HELLO:MANUAL"}},
        {TrackerMode::LowerCase, "GETSELECTEDCONFIG:", {"selectedconfig:-- None --"}},
        {TrackerMode::Twice, "QUERY:KD2", {"HOSTNAME:KD2-A", "HOSTNAME:KD2-A"}},
        {TrackerMode::NulInside, "QUERY:KD2", {std::string("HOSTNAME:KD2-A\0tail", 19)}},
        {TrackerMode::OldFirmware, "QUERY:KD2", {"HOSTNAME:KD2-A"}},
        {TrackerMode::OldFirmware, "GETSTATE:KD2", {}},
    };
    for (const Case& c : cases) {
        // A new tracker for each case, so neither mode nor state carries over.
        TrackerSetup setup = TrackerAt("127.0.0.2", "KD2-A");
        setup.mode = c.mode;
        SimTracker tracker(setup);
        UdpResponder responder({tracker.Port()});
        Client client;
        std::vector<std::string> got;
        for (const auto& r : client.Ask("127.0.0.2", responder.port(0), c.request, 200))
            got.push_back(r.bytes);
        EXPECT_EQ(got, c.replies) << vld::sim::ModeName(c.mode) << " " << c.request;
    }

    TrackerSetup big = TrackerAt("127.0.0.2", "KD2-A");
    // Kept out of the table because only the size matters: the 14 characters of the normal reply
    // plus 9000 of filler make 9014, above the 8196 checked below.
    big.mode = TrackerMode::Oversized;
    SimTracker oversized(big);
    UdpResponder responder({oversized.Port()});
    Client client;
    const auto replies = client.Ask("127.0.0.2", responder.port(0), "QUERY:KD2");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_GT(replies[0].bytes.size(), 8196u);
}

// The first call gives up after 100 ms, before the 300 ms delay has passed. The second sends an
// empty datagram, which gets no answer of its own, so the single reply it collects is the one
// still owed to the first.
TEST_F(TrackerTest, AnswersLateAfterItsDelay) {
    TrackerSetup setup = TrackerAt("127.0.0.2", "KD2-A");
    setup.mode = TrackerMode::Late;
    setup.lateBy = std::chrono::milliseconds(300);
    SimTracker tracker(setup);
    UdpResponder responder({tracker.Port()});
    Client client;
    EXPECT_TRUE(client.Ask("127.0.0.2", responder.port(0), "QUERY:KD2", 100).empty());
    EXPECT_EQ(client.Ask("127.0.0.2", responder.port(0), "", 400).size(), 1u);  // the late answer
}

TEST_F(TrackerTest, TrackersShareOnePortAndHearTheLoopbackBroadcast) {
    SimTracker a(TrackerAt("127.0.0.2", "KD2-A"));
    SimTracker b(TrackerAt("127.0.0.3", "KD2-B"));
    // The true makes the second port take the number the first one was given, as a broadcast can
    // reach both trackers only on a common port.
    UdpResponder responder({a.Port(), b.Port(0, true)});
    ASSERT_TRUE(responder.ok());
    ASSERT_EQ(responder.port(0), responder.port(1));
    Client client;
    auto replies = client.Ask("127.255.255.255", responder.port(0), "QUERY:KD2");
    ASSERT_EQ(replies.size(), 2u);
    // The two replies may arrive in either order, so they are sorted by sender before they are
    // compared.
    std::sort(replies.begin(), replies.end(), [](auto& x, auto& y) { return x.from < y.from; });
    EXPECT_EQ(replies[0].from, "127.0.0.2");
    EXPECT_EQ(replies[0].bytes, "HOSTNAME:KD2-A");
    EXPECT_EQ(replies[1].from, "127.0.0.3");
    EXPECT_EQ(replies[1].bytes, "HOSTNAME:KD2-B");
    // A request aimed at one of them reaches that one alone.
    EXPECT_EQ(client.Ask("127.0.0.3", responder.port(0), "QUERY:KD2").size(), 1u);
    // The first tracker heard only the broadcast, the second the broadcast and the request sent to
    // it directly.
    EXPECT_EQ(a.Requests().size(), 1u);
    EXPECT_EQ(b.Requests().size(), 2u);
}

TEST_F(TrackerTest, RefusesAddressesOutsideLoopback) {
    for (const char* address : {"0.0.0.0", "192.0.2.2", "255.255.255.255", "not-an-address"}) {
        UdpResponder::Port p;
        p.address = address;
        UdpResponder responder({p});
        EXPECT_FALSE(responder.ok()) << address;
    }
}

// A flood of requests keeps the tracker's and the responder's records bounded: the latest stay.
TEST_F(TrackerTest, AFloodKeepsTheRecordsBounded) {
    // Many small requests and fewer large ones, about 1.5 MB and 2.4 MB in total, because the
    // records are limited both in entries and in bytes.
    struct Case {
        std::size_t bytes;
        int count;
    } cases[] = {{1000, 1500}, {8000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SimTracker tracker(TrackerAt("127.0.0.2", "KD2-A"));
        UdpResponder responder({tracker.Port()});
        ASSERT_TRUE(responder.ok());
        Client client;
        // "NOISE:" takes 6 characters, so the text is exactly c.bytes long. The word is unknown to
        // the tracker, which records it without answering.
        const std::string junk = "NOISE:" + std::string(c.bytes - 6, 'n');
        ASSERT_TRUE(client.Flood("127.0.0.2", responder.port(0), junk, c.count));
        // Sent after the flood so that the newest entry is known: it must be last in both records,
        // which shows that old entries gave way and not new ones.
        const auto replies = client.Ask("127.0.0.2", responder.port(0), "GETSTATE:KD2", 100);
        ASSERT_EQ(replies.size(), 1u);

        const std::vector<std::string> requests = tracker.Requests();
        std::size_t bytes = 0;
        for (const std::string& r : requests) bytes += r.size();
        EXPECT_LE(requests.size(), SimTracker::kRecordCount);
        EXPECT_LE(bytes, SimTracker::kRecordBytes);
        EXPECT_GE(requests.size(), 100u);  // bounded, not emptied
        EXPECT_EQ(requests.back(), "GETSTATE:KD2");

        // The responder keeps a record of its own with its own limits, so it is measured
        // separately from the tracker's.
        const auto received = responder.received();
        bytes = 0;
        for (const auto& d : received) bytes += d.bytes.size();
        EXPECT_LE(received.size(), UdpResponder::kRecordCount);
        EXPECT_LE(bytes, UdpResponder::kRecordBytes);
        // Stops the test here when the record is empty, since back() on an empty container is
        // undefined.
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(std::string(received.back().bytes.begin(), received.back().bytes.end()), "GETSTATE:KD2");
    }
}

}  // namespace

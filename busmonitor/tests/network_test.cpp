// The network check against a loopback responder: nothing is broadcast.
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <map>

#include "Dialog.h"
#include "NetworkCheck.h"
#include "Sockets.h"
#include "fixture.h"
#include "vld/sim/udp_responder.h"

namespace busmontest {
namespace {

using namespace jbusmon;
using vld::sim::UdpResponder;

// The length comes from strlen, so the terminating zero is not part of the result, and "QUERY:LX"
// gives 8 bytes. Payloads with zero bytes inside are written as byte lists instead.
std::vector<std::uint8_t> Bytes(const char* t) { return std::vector<std::uint8_t>(t, t + std::strlen(t)); }

// A scanner aimed at the responder's three ports (standing for 22022, 41257 and 12303).
NetworkScanner Aimed(const UdpResponder& r) {
    NetworkScanner s;
    s.destination = "127.0.0.1";
    s.port22022 = r.port(0);
    s.port41257 = r.port(1);
    s.port12303 = r.port(2);
    // Replies over loopback come quickly, so a short wait is enough and the silent probes do not
    // hold up the run.
    s.timeoutMs = 150;
    return s;
}

TEST(NetworkCheck, SixProbesByteForByteInOrder) {
    // An answer count of 0 keeps all three ports silent, so the scan goes through its probes and
    // ends with the message that nothing was found.
    UdpResponder responder({{0, {}, 0}, {0, {}, 0}, {0, {}, 0}});
    ASSERT_TRUE(responder.ok());
    const NetworkScanner::Result r = Aimed(responder).Scan();
    EXPECT_TRUE(r.listening);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.messages, std::vector<std::string>{"No devices were found."});
    const auto got = responder.received();
    // The loop below indexes `expected` by the number received, so a different count has to end
    // the test first.
    ASSERT_EQ(got.size(), 6u);
    // The sixth probe is 16 bytes long and goes to the first port again, after the four text
    // queries.
    std::vector<std::uint8_t> last = {0x55, 0xAB, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> expected = {
        {responder.port(0), {0x55, 0xAA, 0x01, 0x00}}, {responder.port(1), Bytes("QUERY:KD2")},
        {responder.port(1), Bytes("QUERY:KF4")},       {responder.port(2), Bytes("QUERY:VY5")},
        {responder.port(2), Bytes("QUERY:LX")},        {responder.port(0), last}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].port, expected[i].first) << i;
        EXPECT_EQ(got[i].bytes, expected[i].second) << i;
        EXPECT_EQ(got[i].fromAddress, "127.0.0.1");
    }
}

TEST(NetworkCheck, EveryAnswerIsALineInArrivalOrder) {
    // A device on the first port answers probes 1 and 6; one on the second answers 2 and 3.
    UdpResponder responder({{0, Bytes("here"), 1}, {0, Bytes("KD"), 1}, {0, {}, 0}});
    ASSERT_TRUE(responder.ok());
    // The device name comes from the probe that was answered, not from the reply's content: the
    // same "here" is listed as KWx for probe 1 and as MRQ for probe 6.
    const NetworkScanner::Result r = Aimed(responder).Scan();
    EXPECT_EQ(r.lines, (std::vector<std::string>{"KWx found at 127.0.0.1", "KD2 found at 127.0.0.1",
                                                 "KF4 found at 127.0.0.1", "MRQ found at 127.0.0.1"}));
    EXPECT_TRUE(r.messages.empty());
}

TEST(NetworkCheck, AFloodOfAnswersKeeps256) {
    UdpResponder responder({{0, Bytes("x"), 1000}, {0, {}, 0}, {0, {}, 0}});
    ASSERT_TRUE(responder.ok());
    NetworkScanner s = Aimed(responder);
    s.timeoutMs = 400;
    const NetworkScanner::Result r = s.Scan();
    // Loopback may lose datagrams of a flood; of those that arrive, at most 256 per probe stay.
    std::map<std::string, int> perName;
    // The first three characters of a line are the device name, which separates the answers to the
    // two probes sent to the flooding port.
    for (const std::string& line : r.lines)
        ++perName[line.substr(0, 3)];
    for (const auto& [name, n] : perName)
        EXPECT_LE(n, 256) << name;
    EXPECT_EQ(r.dropped, r.answers - static_cast<int>(r.lines.size()));
    EXPECT_GT(r.answers, 0);
}

TEST(NetworkCheck, AListenerThatCannotStartSendsNothing) {
    UdpResponder responder({{0, Bytes("here"), 1}, {0, {}, 0}, {0, {}, 0}});
    ASSERT_TRUE(responder.ok());
    NetworkScanner s = Aimed(responder);
    s.listen = [](CUDPSocket&) { return false; };
    const NetworkScanner::Result r = s.Scan();
    EXPECT_FALSE(r.listening);
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Failed to start the listening socket\n", "No devices were found."}));
    // The responder is stopped before its record is read, so that the empty list is final.
    responder.stop();
    EXPECT_TRUE(responder.received().empty());
}

// The destination holds for every probe, whatever the listener's start did to the socket, and one
// that is no address sends nothing rather than falling back to the broadcast address.
TEST(NetworkCheck, TheDestinationHoldsForEveryProbe) {
    struct Case {
        const char* what;
        std::string destination;
        std::function<bool(CUDPSocket&)> listen;
        std::size_t probes;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"the socket re-aimed by its listener", "127.0.0.1",
         [](CUDPSocket& s) {
             // The socket is pointed elsewhere after its listener has started. A scanner that
             // relied on the socket's remembered remote host would send its probes there, and the
             // responder would not count 6.
             const bool ok = s.startListener();
             s.setRemoteHost("127.0.0.2", 9);
             return ok;
         },
         6, {"No devices were found."}},
        {"a host name", "localhost", nullptr, 0,
         {"The destination localhost is not an IPv4 address.", "No devices were found."}},
        {"not an address", "127.0.0", nullptr, 0,
         {"The destination 127.0.0 is not an IPv4 address.", "No devices were found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpResponder responder({{0, {}, 0}, {0, {}, 0}, {0, {}, 0}});
        ASSERT_TRUE(responder.ok());
        NetworkScanner s = Aimed(responder);
        s.destination = c.destination;
        s.listen = c.listen;
        const NetworkScanner::Result r = s.Scan();
        EXPECT_EQ(r.messages, c.messages);
        responder.stop();
        EXPECT_EQ(responder.received().size(), c.probes);
    }
}

// BusTest's presenter answers and records message boxes, so one raised while a dialog is under
// test does not wait for a user.
class NetworkDialogTest : public BusTest {};

TEST_F(NetworkDialogTest, CopySelectionNeedsASelectedLine) {
    // One answer per probe on the first port gives two lines, KWx in row 0 and MRQ in row 1.
    UdpResponder responder({{0, Bytes("here"), 1}, {0, {}, 0}, {0, {}, 0}});
    ASSERT_TRUE(responder.ok());
    CCheckNetwork dialog(Aimed(responder));
    dialog.Scan();
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_FALSE(dialog.copyButton()->isEnabled());
    dialog.list()->setCurrentRow(1);
    EXPECT_TRUE(dialog.copyButton()->isEnabled());
    dialog.copyButton()->click();
    EXPECT_EQ(dialog.copied(), "MRQ found at 127.0.0.1");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "MRQ found at 127.0.0.1");
    // Clearing the selection leaves the list's current row where it was, so the button has to
    // follow the selection and not the current row.
    dialog.list()->clearSelection();
    EXPECT_FALSE(dialog.copyButton()->isEnabled());
}

}  // namespace
}  // namespace busmontest

#include "../../model/tests/arena_map.h"
#include "link_testing.h"
#include "lossy_relay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kNoDevices = "Communications Error.  There are no KD2 devices responding on the network.";

std::vector<std::string> Requests(const vld::sim::SimTracker& t) { return t.Requests(); }

bool Sent(const vld::sim::SimTracker& t, const std::string& request) {
    const auto r = t.Requests();
    return std::find(r.begin(), r.end(), request) != r.end();
}

TEST_F(LinkTest, DiscoveryListsTheTrackersThatAnswerWell) {
    StartTrackers(true);
    std::vector<KDDevice> devices;
    ASSERT_TRUE(link->Discover(devices));
    ASSERT_EQ(devices.size(), 2u);
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& d : devices)
        got.emplace_back(d.name, d.address);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{{"KD2-A", 0x7F000002u}, {"KD2-B", 0x7F000003u}}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Requests(*a), std::vector<std::string>{"QUERY:KD2"});
    for (const auto& d : responder->received())
        EXPECT_EQ(d.toAddress, "127.255.255.255");
}

// A tracker that answers twice is listed once; a stranger's junk takes no place in the list.
TEST_F(LinkTest, DiscoveryListsEachTrackerOnce) {
    StartTrackers(true);
    a->SetMode(vld::sim::TrackerMode::Twice);
    std::vector<KDDevice> devices;
    ASSERT_TRUE(link->Discover(devices));
    std::vector<std::string> names;
    for (const auto& d : devices)
        names.push_back(d.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KD2-A", "KD2-B"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(LinkTest, DiscoveryWithoutAGoodAnswerCancels) {
    // Only a stranger answers; then nobody.
    vld::sim::UdpResponder::Port hello{0, {'H', 'E', 'L', 'L', 'O', ':', 'x'}, 1};
    hello.hearBroadcast = true;
    StartResponder({hello});
    ASSERT_FALSE(link->ChooseTracker("Load Image From..."));
    EXPECT_EQ(messages, std::vector<std::string>{"Communications protocol Error.  None of the KD2 devices on the network "
                                                 "respond with correct messages."});
    EXPECT_EQ(lastCaption, "Load Image From...");
    EXPECT_FALSE(link->TrackerChosen());

    messages.clear();
    responder.reset();
    ASSERT_FALSE(link->ChooseTracker("Load Image From..."));
    EXPECT_EQ(messages, std::vector<std::string>{kNoDevices});
}

TEST_F(LinkTest, ATickedChoiceIsRememberedByAddressAndSkipsDiscovery) {
    StartTrackers();
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "true");  // written when the key is new
    EXPECT_EQ(Setting("REG_KD2_UNICASTIP"), "0");
    ChooseA();
    EXPECT_TRUE(tickedAtStart);
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "false");
    EXPECT_EQ(Setting("REG_KD2_UNICASTIP"), "127.0.0.2");
    EXPECT_EQ(Setting("REG_KD2_NAME"), "KD2-A");
    EXPECT_TRUE(link->IsDefaultKD2Checked());

    // A new link (the next program start) uses the default without asking.
    MakeLink(responder->port(0));
    ASSERT_TRUE(link->ChooseTracker("Exit Manual Mode"));
    EXPECT_EQ(machineDialogs, 1);
    EXPECT_EQ(link->TrackerAddressText(), "127.0.0.2");
    EXPECT_EQ(link->TrackerName(), "KD2-A");

    // An empty default is looked for again, and broadcasting is on again.
    vld::settings::write(vld::settings::Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_KD2_UNICASTIP",
                         vld::settings::Value::string(""));
    MakeLink(responder->port(0));
    untick = true;
    pick = "KD2-B";
    ASSERT_TRUE(link->ChooseTracker("Exit Manual Mode"));
    EXPECT_EQ(machineDialogs, 2);
    EXPECT_TRUE(tickedAtStart);  // no tracker chosen yet in this run
    EXPECT_EQ(link->TrackerAddressText(), "127.0.0.3");
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "true");
    // Unticked: every command asks again, with the box now clear.
    ASSERT_TRUE(link->ChooseTracker("Exit Manual Mode"));
    EXPECT_EQ(machineDialogs, 3);
    EXPECT_FALSE(tickedAtStart);
}

TEST_F(LinkTest, AStoredNameIsStillRead) {
    StartTrackers();
    vld::settings::write(vld::settings::Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_BROADCASTLOAD",
                         vld::settings::Value::string("FALSE"));
    vld::settings::write(vld::settings::Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_KD2_UNICASTIP",
                         vld::settings::Value::string("localhost"));
    MakeLink(responder->port(0));
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "false");  // normalised
    ASSERT_TRUE(link->ChooseTracker("Exit Manual Mode"));
    EXPECT_EQ(machineDialogs, 0);
    EXPECT_EQ(link->TrackerAddressText(), "127.0.0.1");
}

TEST_F(LinkTest, UseDefaultDiscoversFirstThenToggles) {
    StartTrackers();
    EXPECT_FALSE(link->IsDefaultKD2Checked());
    link->OnUseDefaultKD2();
    EXPECT_EQ(machineDialogs, 1);
    EXPECT_EQ(lastCaption, "Discover default machine");
    EXPECT_TRUE(link->IsDefaultKD2Checked());
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "false");
    link->OnUseDefaultKD2();
    EXPECT_EQ(machineDialogs, 1);
    EXPECT_FALSE(link->IsDefaultKD2Checked());
    EXPECT_EQ(Setting("REG_BROADCASTLOAD"), "true");

    // With nobody answering, nothing changes.
    MakeLink(1);
    responder.reset();
    link->OnUseDefaultKD2();
    EXPECT_FALSE(link->IsDefaultKD2Checked());
}

class LinkImageTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        vld::time::setClock(&clock);
    }
    void TearDown() override {
        vld::time::setClock(nullptr);
        LinkTest::TearDown();
    }
    vld::time::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
    const std::string name = "KDMapImage_1700000000.jpg";
};

TEST_F(LinkImageTest, TheSnapshotBecomesTheBackgroundAndBothCopiesGo) {
    StartTrackers();
    ChooseA();
    model->SetModifiedFlag(FALSE);
    link->OnLoadImageFromKD2();
    EXPECT_TRUE(Sent(*a, "GETIMAGE:" + name));
    EXPECT_EQ(fs::path(loadedPath), fs::path(model->GetImageCacheFolder()) / name);
    ASSERT_GT(loadedBytes.size(), 100u);
    EXPECT_EQ(loadedBytes.substr(0, 2), "\xFF\xD8");
    EXPECT_FALSE(fs::exists(loadedPath));
    EXPECT_FALSE(fs::exists(a->Share("snapshots") / name));
    EXPECT_TRUE(model->IsModified());
    EXPECT_TRUE(messages.empty());
}

TEST_F(LinkImageTest, AMissingOrLinkedSnapshotIsNotFound) {
    auto setup = TrackerAt("127.0.0.2", "KD2-A");
    setup.writesImages = false;
    a.emplace(setup);
    StartResponder({a->Port()});
    ChooseA();
    const std::string notFound = "Error: Import image was not found: \\\\127.0.0.2\\snapshots\\" + name + ".";
    model->SetModifiedFlag(FALSE);
    link->OnLoadImageFromKD2();
    EXPECT_EQ(messages, std::vector<std::string>{notFound});
    EXPECT_TRUE(model->IsModified());

    // A symlink in the share is never followed, and what it points to stays.
    vld::testing::writeFile(dir / "secret", "private");
    fs::create_symlink(dir / "secret", a->Share("snapshots") / name);
    messages.clear();
    link->OnLoadImageFromKD2();
    EXPECT_EQ(messages, std::vector<std::string>{notFound});
    EXPECT_TRUE(loadedPath.empty());
    EXPECT_EQ(vld::testing::slurp(dir / "secret"), "private");

    // Without a share root nothing is reachable.
    vld::settings::erase(vld::settings::Hive::CurrentUser, kdlink::kSharesKey, "Root");
    messages.clear();
    link->OnLoadImageFromKD2();
    EXPECT_EQ(messages, std::vector<std::string>{notFound});
}

// A snapshots share that has become a link is not read through, and what lies behind it stays.
TEST_F(LinkImageTest, ASnapshotsFolderThatIsALinkIsNotUsed) {
    StartTrackers();
    ChooseA();
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    vld::testing::writeFile(elsewhere / name, "bait");
    fs::rename(a->Share("snapshots"), dir / "snapshots-moved");
    fs::create_directory_symlink(elsewhere, a->Share("snapshots"));
    link->OnLoadImageFromKD2();
    EXPECT_EQ(messages, std::vector<std::string>{"Error: Import image was not found: \\\\127.0.0.2\\snapshots\\" +
                                                 name + "."});
    EXPECT_TRUE(loadedPath.empty());
    EXPECT_EQ(vld::testing::slurp(elsewhere / name), "bait");
}

TEST_F(LinkTest, SendWritesTheConfigThenSelectsIt) {
    StartTrackers();
    ChooseA();
    send = [](CSendConfig& d) {
        d.SetEditText(" cfg_1 ");
        return d.OnSend();
    };
    link->OnSendConfig();
    ASSERT_TRUE(fs::is_regular_file(Configs() / "cfg_1.kdm"));
    EXPECT_TRUE(Sent(*a, "GETSELECTEDCONFIG:"));
    EXPECT_TRUE(Sent(*a, "SELECTCONFIG:cfg_1"));
    EXPECT_EQ(a->CurrentConfig(), "cfg_1");  // the tracker's parser read the file
    EXPECT_EQ(link->LastSentConfig(), "cfg_1");
    EXPECT_TRUE(messages.empty());

    // No to the overwrite question sends nothing.
    const auto before = Requests(*a).size();
    answers = {vld::ui::IDNO};
    link->OnSendConfig();
    EXPECT_EQ(messages, std::vector<std::string>{"Overwrite contents of config 'cfg_1'?"});
    EXPECT_EQ(Requests(*a).size(), before + 2);  // the GETSELECTEDCONFIG only, answered alike twice
    EXPECT_EQ(listed, std::vector<std::string>{"cfg_1"});
}

// An opened map goes to the tracker as the file holds it, not as a layout of it.
TEST_F(LinkTest, SendConfigSendsAnOpenedMapAsItsFile) {
    StartTrackers();
    ChooseA();
    ASSERT_EQ(WriteArenaMap(*model->GetParser(), (dir / "arena.kdm").string()), S_OK);
    ASSERT_EQ(model->OnOpenMapFile((dir / "arena.kdm").string()), KD_OPEN_READ);
    ASSERT_TRUE(model->OnSaveMapFile((dir / "saved.kdm").string()));
    ASSERT_EQ(model->OnOpenMapFile((dir / "saved.kdm").string()), KD_OPEN_READ);
    send = [](CSendConfig& d) {
        d.SetEditText("arena");
        return d.OnSend();
    };
    link->OnSendConfig();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(vld::testing::slurp(Configs() / "arena.kdm"), vld::testing::slurp(dir / "saved.kdm"));
}

// A link in the share, planted as the config's name or in place of the configs folder, is
// never written through: the name is replaced by the config, the folder refused.
TEST_F(LinkTest, SendConfigNeverWritesThroughAPlantedLink) {
    StartTrackers();
    ChooseA();
    vld::testing::writeFile(dir / "secret", "private");
    fs::create_symlink(dir / "secret", Configs() / "cfg_1.kdm");
    std::string typed = "cfg_1";
    send = [&](CSendConfig& d) {
        d.SetEditText(typed);
        return d.OnSend();
    };
    link->OnSendConfig();
    EXPECT_EQ(messages, std::vector<std::string>{"Overwrite contents of config 'cfg_1'?"});
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Configs() / "cfg_1.kdm")));
    EXPECT_EQ(a->CurrentConfig(), "cfg_1");
    EXPECT_EQ(vld::testing::slurp(dir / "secret"), "private");

    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(Configs(), dir / "configs-moved");
    fs::create_directory_symlink(elsewhere, Configs());
    typed = "cfg_2";
    messages.clear();
    link->OnSendConfig();
    EXPECT_EQ(messages, std::vector<std::string>{"The config was not written to \\\\127.0.0.2\\configs\\cfg_2.kdm: " +
                                                 Configs().string() + " is a link, not a folder"});
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(Sent(*a, "SELECTCONFIG:cfg_2"));
}

TEST_F(LinkTest, AFailedWriteSelectsNothing) {
    StartTrackers();
    ChooseA();
    fs::create_directories(Configs() / "cfg_2.kdm");  // a folder the map cannot replace
    send = [](CSendConfig& d) {
        d.SetEditText("cfg_2");
        return d.OnSend();
    };
    link->OnSendConfig();
    // The overwrite question, then the failed write with the system's reason.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Overwrite contents of config 'cfg_2'?",
                            "The config was not written to \\\\127.0.0.2\\configs\\cfg_2.kdm: cfg_2.kdm: Is a directory"}));
    EXPECT_FALSE(Sent(*a, "SELECTCONFIG:cfg_2"));
    EXPECT_TRUE(link->LastSentConfig().empty());
}

TEST_F(LinkTest, UseAndPurgeConfigs) {
    StartTrackers();
    ChooseA();
    IKDTParser* parser = nullptr;
    ASSERT_EQ(CreateKDTParser(&parser), S_OK);
    for (const char* n : {"A", "B"})
        ASSERT_EQ(parser->Save((Configs() / (std::string(n) + ".kdm")).c_str()), S_OK);
    parser->Release();
    vld::testing::writeFile(Configs() / "b.KDM", "x");
    fs::create_directory(Configs() / "c.kdm");

    useConfig = [](CUseConfigDlg& d) {
        d.Select(1);
        return d.OnSelect();
    };
    link->OnUseConfigs();
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(Sent(*a, "SELECTCONFIG:" + listed[1]));
    const std::string current = a->CurrentConfig();
    EXPECT_EQ(current, listed[1]);

    // Deleting the current config asks first; Apply removes it and deselects it on the tracker.
    purge = [&](CPurgeConfig& d) {
        const auto& items = d.Items();
        d.Select({static_cast<int>(std::find(items.begin(), items.end(), current) - items.begin())});
        d.OnDelete();
        d.OnApply();
        return true;
    };
    link->OnPurgeConfigs();
    EXPECT_EQ(messages, std::vector<std::string>{"Config '" + current +
                                                 "' is the currently selected config.\r\nDo you want to delete it?"});
    EXPECT_FALSE(fs::exists(Configs() / (current + ".kdm")));
    const std::vector<std::string> purged = Requests(*a);
    ASSERT_GE(purged.size(), 2u);
    EXPECT_EQ(purged[purged.size() - 2], "SELECTCONFIG:-- None --");
    EXPECT_EQ(purged.back(), "GETSELECTEDCONFIG:");
    EXPECT_EQ(a->CurrentConfig(), "-- None --");
}

TEST_F(LinkTest, ExitManualMode) {
    StartTrackers();
    ChooseA();
    link->OnExitManualMode();
    EXPECT_TRUE(Sent(*a, "EXITMANUAL:KD2"));
    EXPECT_EQ(messages, std::vector<std::string>{"The KD2 has been commanded out of manual mode."});
    messages.clear();
    link->OnExitManualMode();
    EXPECT_EQ(messages, std::vector<std::string>{"The KD2 is not in manual mode."});
    a->SetState("RECORDING MANUAL");
    messages.clear();
    link->OnExitManualMode();
    EXPECT_EQ(messages, std::vector<std::string>{"The KD2 is currently recording and cannot change mode."});

    a->SetMode(vld::sim::TrackerMode::OldFirmware);
    messages.clear();
    link->OnExitManualMode();
    EXPECT_EQ(messages, std::vector<std::string>{"Sorry, the KD2 firmware does not support this action."});

    a->SetMode(vld::sim::TrackerMode::Silent);
    messages.clear();
    link->OnExitManualMode();
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kNoDevices) + "\r\nCommand: GETSTATE:KD2"});
}

TEST_F(LinkTest, RepliesThatDoNotCount) {
    StartTrackers();
    ChooseA();
    const std::string silent = std::string(kNoDevices) + "\r\nCommand: SELECTCONFIG:-- None --";
    struct Case {
        vld::sim::TrackerMode mode;
        bool succeeds;
        std::string message;  // its start
    } cases[] = {
        {vld::sim::TrackerMode::LowerCase, true, ""},
        {vld::sim::TrackerMode::Twice, true, ""},
        {vld::sim::TrackerMode::NoColon, false, silent},
        {vld::sim::TrackerMode::OtherWord, false, silent},
        {vld::sim::TrackerMode::NulInside, false, silent},
        // Cut to the receive buffer, the value is not what the tracker said: no answer, twice
        // alike or not, is shown as a config.
        {vld::sim::TrackerMode::Oversized, false, silent},
    };
    for (const Case& c : cases) {
        a->SetMode(c.mode);
        messages.clear();
        EXPECT_EQ(link->SelectConfig("-- None --"), c.succeeds) << vld::sim::ModeName(c.mode);
        EXPECT_EQ(messages.size(), c.succeeds ? 0u : 1u) << vld::sim::ModeName(c.mode);
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << vld::sim::ModeName(c.mode);
        }
        // Let a second answer pass before the next case.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // A long name is refused whole, never cut and sent, and the user is told.
    a->SetMode(vld::sim::TrackerMode::Normal);
    const auto before = Requests(*a).size();
    messages.clear();
    EXPECT_FALSE(link->SelectConfig(std::string(250, 'n')));
    EXPECT_EQ(Requests(*a).size(), before);
    EXPECT_EQ(messages, std::vector<std::string>{"The config name is too long: 250 characters, at most 187."});

    // A refusal shows the tracker's own words.
    messages.clear();
    EXPECT_FALSE(link->SelectConfig("missing"));
    EXPECT_EQ(messages, std::vector<std::string>{"Attempt to select config 'missing' failed with results:  Config not "
                                                 "found: missing"});

    // Every answer late: the select's, then the question of which config runs. Last, so that
    // the late answers meet no other request.
    a->SetMode(vld::sim::TrackerMode::Late);
    messages.clear();
    EXPECT_FALSE(link->SelectConfig("-- None --"));
    EXPECT_EQ(messages, std::vector<std::string>{silent});
}

// A tracker at 127.0.0.2 whose answers the test scripts by the request's word: a reply can be
// held back and sent when the next request comes, so it arrives late, while the link waits for
// that one's answer.
class ScriptedTracker {
public:
    using Script = std::function<std::vector<std::string>(const std::string& request)>;
    ScriptedTracker() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t length = sizeof a;
        m_ok = m_ok && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
        m_port = ntohs(a.sin_port);
        if (m_ok)
            m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedTracker() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    ScriptedTracker(const ScriptedTracker&) = delete;
    ScriptedTracker& operator=(const ScriptedTracker&) = delete;
    bool ok() const { return m_ok; }
    unsigned short port() const { return m_port; }
    // The replies to requests by their word; a request without a script has no answer.
    void Answer(std::map<std::string, Script> scripts) {
        std::lock_guard g(m_lock);
        m_scripts = std::move(scripts);
    }
    std::vector<std::string> Requests() {
        std::lock_guard g(m_lock);
        return m_requests;
    }

private:
    void Serve() {
        char buffer[2048];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (m_stop || n < 0)
                break;
            std::vector<std::string> replies;
            {
                std::lock_guard g(m_lock);
                m_requests.emplace_back(buffer, std::size_t(n));
                const std::string& request = m_requests.back();
                const auto script = m_scripts.find(request.substr(0, request.find(':')));
                if (script != m_scripts.end())
                    replies = script->second(request);
            }
            for (const std::string& r : replies)
                ::sendto(m_fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::string, Script> m_scripts;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Late and repeated replies, one after the other on one link as a busy tracker sends them: an
// answer that belongs to an earlier request is never taken for the current one, and a select
// counts only when the tracker says it runs the config.
TEST_F(LinkTest, ALateOrRepeatedReplyIsNotTheNextAnswer) {
    ScriptedTracker tracker;
    ASSERT_TRUE(tracker.ok());
    RememberDefault("127.0.0.2");
    // Late answers here are the ones the script holds back, never ones a busy machine delays
    // past the time-out: an answer sent at once must count as in time, however slow the run.
    MakeLink(tracker.port(), 2000);
    ASSERT_TRUE(link->ChooseTracker("Select KD2"));
    ASSERT_EQ(link->TrackerAddressText(), "127.0.0.2");

    std::string running = "old";  // the config the tracker runs
    std::vector<std::string> held;  // replies it sends late, before its next answer
    const auto late = [&](std::vector<std::string> now) {
        std::vector<std::string> out = std::move(held);
        held.clear();
        out.insert(out.end(), now.begin(), now.end());
        return out;
    };
    const auto select = [&](bool takes, int copies, bool answerLate) {
        return [&, takes, copies, answerLate](const std::string& request) {
            const std::string name = request.substr(request.find(':') + 1);
            if (takes)
                running = name;
            const std::string reply = "SELECTEDCONFIG:"s + (takes ? "True" : "Config not found: " + name);
            std::vector<std::string> now = late({});
            if (!answerLate)
                now.push_back(reply);
            for (int i = answerLate ? 0 : 1; i < copies; ++i)
                held.push_back(reply);
            return now;
        };
    };
    const auto lost = [&](const std::string&) { return late({}); };
    const auto selected = [&](const std::string&) { return late({"SELECTEDCONFIG:" + running}); };
    const auto state = [&](const std::string&) {
        std::vector<std::string> now = late({"GOTSTATE:MANUAL"});
        held.push_back("GOTSTATE:MANUAL");
        return now;
    };
    const auto exitManual = [&](const std::string&) { return late({"AUTO:AUTO"}); };
    const auto taken = [&](const std::string& request) {
        running = request.substr(request.find(':') + 1);
        return late({});
    };
    // Every state request's answer is held until a request of another kind comes.
    const auto lateState = [&](const std::string&) {
        held.push_back("GOTSTATE:MANUAL");
        return std::vector<std::string>{};
    };
    const auto hostname = [&](const std::string&) { return late({"HOSTNAME:KD2-A"}); };

    struct Row {
        const char* what;
        std::function<bool()> call;
        std::map<std::string, ScriptedTracker::Script> scripts;
        bool result;
        std::vector<std::string> messages;
        std::string running;
    } rows[] = {
        // After a time-out the tracker is asked which config it runs before anything is said.
        {"keep1 is selected, its answer comes late, ahead of the running config's",
         [&] { return link->SelectConfig("keep1"); },
         {{"SELECTCONFIG", select(true, 1, true)}},
         true,
         {},
         "keep1"},
        {"z2's select is lost: the tracker runs keep1",
         [&] { return link->SelectConfig("z2"); },
         {{"SELECTCONFIG", lost}},
         false,
         {"Attempt to select config 'z2' failed with results:  keep1"},
         "keep1"},
        {"a refusal comes late: the tracker runs keep1",
         [&] { return link->SelectConfig("gone"); },
         {{"SELECTCONFIG", select(false, 1, true)}},
         false,
         {"Attempt to select config 'gone' failed with results:  keep1"},
         "keep1"},
        {"dupB is selected, its answer repeated",
         [&] { return link->SelectConfig("dupB"); },
         {{"SELECTCONFIG", select(true, 2, false)}},
         true,
         {},
         "dupB"},
        {"the state's answer repeated behind the mode change",
         [&] {
             link->OnExitManualMode();
             return true;
         },
         {{"GETSTATE", state}, {"EXITMANUAL", exitManual}},
         true,
         {"The KD2 has been commanded out of manual mode."},
         "dupB"},
        {"z3 is selected, only its answer is lost",
         [&] { return link->SelectConfig("z3"); },
         {{"SELECTCONFIG", taken}},
         true,
         {},
         "z3"},
        {"the state's answer comes past the time-out, and past the probe's",
         [&] {
             link->OnExitManualMode();
             return true;
         },
         {{"GETSTATE", lateState}, {"QUERY", lost}},
         true,
         {std::string(kNoDevices) + "\r\nCommand: GETSTATE:KD2"},
         "z3"},
        {"the tracker answers only the probe: its firmware lacks the action",
         [&] {
             link->OnExitManualMode();
             return true;
         },
         {{"QUERY", hostname}},
         true,
         {"Sorry, the KD2 firmware does not support this action."},
         "z3"},
        {"an ordinary select",
         [&] { return link->SelectConfig("keep1"); },
         {{"SELECTCONFIG", select(true, 1, false)}},
         true,
         {},
         "keep1"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The tracker always says which config it runs.
        std::map<std::string, ScriptedTracker::Script> scripts = row.scripts;
        scripts.emplace("GETSELECTEDCONFIG", selected);
        tracker.Answer(std::move(scripts));
        messages.clear();
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(messages, row.messages);
        EXPECT_EQ(running, row.running);
    }
    // A select is confirmed by asking which config runs.
    const std::vector<std::string> requests = tracker.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(requests.end() - 2, requests.end()),
              (std::vector<std::string>{"SELECTCONFIG:keep1", "GETSELECTEDCONFIG:"}));
}

// The config actions act on what the tracker runs, asked just before, never on an answer that
// came late or twice: the dialogs show it, Delete asks about it, Purge deselects only it.
TEST_F(LinkTest, ConfigActionsAskWhichConfigRunsFirst) {
    ScriptedTracker tracker;
    ASSERT_TRUE(tracker.ok());
    RememberDefault("127.0.0.2");
    MakeLink(tracker.port());
    fs::create_directories(Configs());

    std::string running;            // the config the tracker runs
    std::vector<std::string> held;  // answers it repeats late, before its next answer
    std::string shown;              // the dialog's current-config label
    bool silent = false;            // it does not say which config it runs
    tracker.Answer({{"GETSELECTEDCONFIG",
                     [&](const std::string&) {
                         if (silent) return std::vector<std::string>{};
                         std::vector<std::string> out = std::move(held);
                         held.clear();
                         out.push_back("SELECTEDCONFIG:" + running);
                         return out;
                     }},
                    {"SELECTCONFIG", [&](const std::string& request) {
                         running = request.substr(request.find(':') + 1);
                         return std::vector<std::string>{"SELECTEDCONFIG:True"};
                     }}});
    // Deletes `name` in the purge dialog while the tracker moves to `atDelete`, then to
    // `atApply`, as another user may select configs meanwhile.
    const auto purging = [&](std::string name, std::string atDelete, std::string atApply, bool silentAtDelete = false) {
        return [&, name, atDelete, atApply, silentAtDelete](CPurgeConfig& d) {
            shown = d.CurrentLabel();
            running = atDelete;
            const auto& items = d.Items();
            d.Select({static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin())});
            silent = silentAtDelete;
            d.OnDelete();
            silent = false;
            running = atApply;
            d.OnApply();
            return true;
        };
    };
    const std::string deleteQuestion = "' is the currently selected config.\r\nDo you want to delete it?";
    struct Row {
        const char* what;
        std::string running, late;  // the config it runs, and a late repeat of an old answer
        std::function<void()> action;
        std::string shown;  // the dialog's "Current: "
        std::vector<std::string> messages;
        std::string runsAfter;
        bool deselected;
        std::string kept;  // a config whose file stays
    } rows[] = {
        {"Use: a late repeat names z2 while keep1 runs",
         "keep1",
         "SELECTEDCONFIG:z2",
         [&] {
             useConfig = [&](CUseConfigDlg& d) {
                 shown = d.CurrentLabel();
                 return d.OnCancel();
             };
             link->OnUseConfigs();
         },
         "Current: keep1",
         {},
         "keep1",
         false,
         ""},
        {"Purge: a late repeat names z2 while keep1 runs, z2 is deleted",
         "keep1",
         "SELECTEDCONFIG:z2",
         [&] {
             purge = purging("z2", "keep1", "keep1");
             link->OnPurgeConfigs();
         },
         "Current: keep1",
         {},
         "keep1",
         false,
         ""},
        {"Purge: the tracker moves to z2 before Delete, back to keep1 before Apply",
         "keep1",
         "",
         [&] {
             purge = purging("z2", "z2", "keep1");
             link->OnPurgeConfigs();
         },
         "Current: keep1",
         {"Config 'z2" + deleteQuestion},
         "keep1",
         false,
         ""},
        {"Purge: the tracker does not say which config runs when Delete asks: nothing is deleted",
         "keep1",
         "",
         [&] {
             purge = purging("keep1", "keep1", "keep1", true);
             link->OnPurgeConfigs();
         },
         "Current: keep1",
         {std::string(kNoDevices) + "\r\nCommand: GETSELECTEDCONFIG:"},
         "keep1",
         false,
         "keep1"},
        {"Purge: the config it runs is deleted",
         "keep1",
         "",
         [&] {
             purge = purging("keep1", "keep1", "keep1");
             link->OnPurgeConfigs();
         },
         "Current: keep1",
         {"Config 'keep1" + deleteQuestion},
         "-- None --",
         true,
         ""},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* n : {"keep1", "z2", "other"})
            vld::testing::writeFile(Configs() / (std::string(n) + ".kdm"), "x");
        running = row.running;
        held.clear();
        if (!row.late.empty()) held.push_back(row.late);
        messages.clear();
        shown.clear();
        const std::size_t before = tracker.Requests().size();
        row.action();
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(messages, row.messages);
        EXPECT_EQ(running, row.runsAfter);
        const std::vector<std::string> requests = tracker.Requests();
        EXPECT_EQ(
            std::count(requests.begin() + std::ptrdiff_t(before), requests.end(), "SELECTCONFIG:-- None --"),
            row.deselected ? 1 : 0);
        if (!row.kept.empty()) EXPECT_TRUE(fs::exists(Configs() / (row.kept + ".kdm")));
    }
}

// The link through a relay that loses, delays, repeats and reorders the tracker's replies, round
// after round on one link, with the tracker asked what it holds after each: what the link says
// and does is what the tracker holds, or a failure said as such.
TEST_F(LinkTest, WhatTheLinkSaysHoldsWhenRepliesAreLostLateRepeatedOrReordered) {
    const fs::path shares = dir / "shares" / "127.0.0.5";
    auto setup = TrackerAt("127.0.0.2", "KD2-A");
    setup.shareFolder = shares;
    setup.currentConfig = "z1";
    a.emplace(setup);
    // The rounds take a while: the responder must outlive them.
    responder = std::make_unique<vld::sim::UdpResponder>(std::vector{a->Port()}, std::chrono::minutes(30));
    ASSERT_TRUE(responder->ok());
    LossyRelay relay("127.0.0.5", "127.0.0.2", responder->port(0));
    ASSERT_TRUE(relay.ok());
    RememberDefault("127.0.0.5");
    // A reply the relay passes at once reaches the link in time on a loaded machine too: the
    // link waits twice the usual time, and a reply counts as passed at once only when it left
    // within a fifth of that after its request came. Every lost or late reply costs the whole
    // wait, so it is not longer.
    constexpr int kRelayTimeout = 2 * kTimeout;
    relay.CountPassedWithin(std::chrono::milliseconds(kRelayTimeout / 5));
    MakeLink(relay.port(), kRelayTimeout);
    const fs::path configs = shares / "configs";
    IKDTParser* parser = nullptr;
    ASSERT_EQ(CreateKDTParser(&parser), S_OK);
    const std::vector<std::string> names{"z1", "z2", "z3"};
    const auto restoreConfigs = [&] {
        for (const std::string& n : names)
            if (!fs::exists(configs / (n + ".kdm"))) ASSERT_EQ(parser->Save((configs / (n + ".kdm")).c_str()), S_OK);
    };
    restoreConfigs();
    const auto startsWith = [](const std::string& text, const std::string& start) {
        return text.compare(0, start.size(), start) == 0;
    };
    const std::string communications = "Communications Error.  ";

    struct Row {
        const char* what;
        LossyRelay::Faults faults;
        int rounds;
    } rows[] = {
        {"10 % lost, 20 % late", {.lost = 10, .late = 20}, 40},
        {"10 % of each fault", {.lost = 10, .late = 10, .repeated = 10, .repeatedLate = 10, .reordered = 10}, 40},
        {"every reply repeated late", {.repeatedLate = 100}, 20},
        {"30 % repeated", {.repeated = 30}, 20},
        {"30 % repeated late, 30 % reordered", {.repeatedLate = 30, .reordered = 30}, 30},
        {"1 % of each fault", {.lost = 1, .late = 1, .repeated = 1, .repeatedLate = 1, .reordered = 1}, 20},
        {"50 % late", {.late = 50}, 20},
        {"50 % lost", {.lost = 50}, 20},
    };
    // The same fault sequences in every run; VLD_RELAY_SEED gives others, and a failure names
    // the seed that made it.
    const char* given = std::getenv("VLD_RELAY_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 0)) : 2718u;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VLD_RELAY_SEED=" + std::to_string(seed) + " repeats it)");
    std::mt19937 random(seed);
    for (const Row& row : rows) {
        const unsigned rowSeed = unsigned(random());
        SCOPED_TRACE(std::string(row.what) + ", row seed " + std::to_string(rowSeed));
        relay.Use(row.faults, rowSeed);
        std::mt19937 choose(rowSeed);
        int succeeded = 0;
        for (int round = 0; round < row.rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            restoreConfigs();
            a->SetState("MANUAL");
            messages.clear();
            relay.TakePassed();
            const int action = std::uniform_int_distribution<int>(0, 3)(choose);
            const std::string before = a->CurrentConfig();
            if (action == 0) {
                const std::vector<std::string> targets{"z1", "z2", "z3", "nosuch"};
                const std::string name = targets[std::uniform_int_distribution<std::size_t>(0, 3)(choose)];
                const bool selected = link->SelectConfig(name);
                const std::string runs = a->CurrentConfig();
                if (selected) {
                    ++succeeded;
                    EXPECT_EQ(runs, name);
                    EXPECT_TRUE(messages.empty());
                    continue;
                }
                ASSERT_EQ(messages.size(), 1u);
                const std::string failed = "Attempt to select config '" + name + "' failed with results:  ";
                if (startsWith(messages[0], failed)) {
                    // The tracker's reason, or the config it runs instead.
                    const std::string said = messages[0].substr(failed.size());
                    EXPECT_NE(runs, name);
                    EXPECT_TRUE(said == runs || said == "Config not found: " + name) << messages[0];
                } else {
                    EXPECT_TRUE(startsWith(messages[0], communications)) << messages[0];
                }
            } else if (action == 1) {
                std::string share, current;
                if (link->GetSelectedConfig("Use Config On...", share, current)) {
                    ++succeeded;
                    EXPECT_EQ(current, a->CurrentConfig());
                    EXPECT_TRUE(messages.empty());
                } else {
                    ASSERT_EQ(messages.size(), 1u);
                    EXPECT_TRUE(startsWith(messages[0], communications)) << messages[0];
                }
            } else if (action == 2) {
                // Deletes one config, the running one at times; Yes to the question.
                const std::string doomed = names[std::uniform_int_distribution<std::size_t>(0, 2)(choose)];
                std::string shown;
                bool opened = false;
                purge = [&](CPurgeConfig& d) {
                    opened = true;
                    shown = d.CurrentLabel();
                    const auto& items = d.Items();
                    d.Select({static_cast<int>(std::find(items.begin(), items.end(), doomed) - items.begin())});
                    d.OnDelete();
                    // The line shows what Delete learnt, or what the tracker said before.
                    EXPECT_EQ(d.CurrentLabel(), "Current: " + a->CurrentConfig());
                    d.OnApply();
                    return true;
                };
                link->OnPurgeConfigs();
                const std::string runs = a->CurrentConfig();
                const bool gone = !fs::exists(configs / (doomed + ".kdm"));
                const std::string question =
                    "Config '" + doomed + "' is the currently selected config.\r\nDo you want to delete it?";
                const bool asked = std::find(messages.begin(), messages.end(), question) != messages.end();
                const bool told = std::any_of(messages.begin(), messages.end(),
                                              [&](const std::string& m) { return m != question; });
                if (opened) EXPECT_EQ(shown, "Current: " + before);
                // The running config's file goes only after the question, and the tracker is left
                // running a config whose file is gone only with the user told.
                if (gone && doomed == before) EXPECT_TRUE(asked);
                if (asked) EXPECT_EQ(doomed, before);
                if (gone && runs == doomed) EXPECT_TRUE(told) << runs;
                if (opened && !told) {
                    ++succeeded;
                    EXPECT_TRUE(gone);
                }
            } else {
                link->OnExitManualMode();
                const std::string state = a->State();
                const std::map<std::string, int> passed = relay.TakePassed();
                ASSERT_EQ(messages.size(), 1u);
                const std::string& said = messages[0];
                if (said == "The KD2 has been commanded out of manual mode.") {
                    ++succeeded;
                    EXPECT_EQ(state, "AUTO");
                } else if (said == "Sorry, the KD2 firmware does not support this action.") {
                    // Said only when no answer to the state reached the link at once.
                    EXPECT_EQ(passed.count("GOTSTATE"), 0u);
                } else {
                    EXPECT_TRUE(startsWith(said, communications)) << said;
                    if (said.find("EXITMANUAL") != std::string::npos) EXPECT_EQ(state, "MANUAL");
                }
            }
        }
        // Faults or not, the link gets through at times.
        EXPECT_GT(succeeded, 0);
    }
    parser->Release();
}

TEST_F(LinkTest, CameraValues) {
    auto setup = TrackerAt("127.0.0.2", "KD2-A");
    setup.cameraIndex = 1;
    a.emplace(setup);
    StartResponder({a->Port()});
    ChooseA();
    kdlink::KDCameraParams p;
    ASSERT_TRUE(link->FetchCameraParams(p));
    EXPECT_EQ(Requests(*a).back(), "GETCAMPARAMS:0");
    EXPECT_EQ(messages, std::vector<std::string>{"Camera responded with wrong index.\nExpected: 0\nReceived: 1"});
    EXPECT_EQ((std::vector<int>{p.gain, p.exposure, p.whiteRed, p.whiteBlue}), (std::vector<int>{7, 900, 120, 140}));
}

}  // namespace

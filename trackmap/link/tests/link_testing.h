/*
 * Gives the link's tests one fixture that stands on both sides of the link: it starts the
 * simulated trackers the link talks to and answers the dialogs and message boxes the link opens. A
 * test starts trackers or aims a link at a port of its own, sets pick, untick, answers or a dialog
 * callback, runs a link command, then compares what the host methods recorded. Settings and
 * tracker shares live in one temporary folder.
 */
#pragma once
// The link's tests: simulated trackers at 127.0.0.2 and 127.0.0.3 on one ephemeral port, the
// link aimed at them with loopback interfaces and short time-outs, per-test settings with the
// share root, a map model, and a host that runs the dialogs' logic as a user would.
#include <arpa/inet.h>

#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "../../model/tests/model_testing.h"
#include "vld/clock.h"
#include "vld/settings.h"
#include "vld/sim/tracker.h"
#include "vld/testing.h"
#include "vld/trackmap/trackerdialogs.h"

class LoopbackInterfaces : public vld::toolbox::InterfaceTable {
public:
    bool read(std::vector<vld::toolbox::InterfaceRow>& rows) override {
        rows.push_back({0x7F000001u, 0xFF000000u, true});
        return true;
    }
};

class LinkTest : public MapModelTest, public IKDTrackerLinkHost {
protected:
    void SetUp() override {
        MapModelTest::SetUp();
        vld::testing::useSettingsFiles({}, dir / "HKCU.reg");
        vld::settings::write(vld::settings::Hive::CurrentUser, kdlink::kSharesKey, "Root",
                             vld::settings::Value::string((dir / "shares").string()));
        // The text is kept for the test to compare and the reply comes from answers, front first.
        // With none queued the reply is Yes, so an overwrite or delete question lets the command
        // go on.
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            if (answers.empty())
                return static_cast<int>(vld::ui::IDYES);
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override {
        // The link goes first, while its host and the responder still exist; the responder goes
        // before the trackers whose ports it serves.
        link.reset();
        responder.reset();
        MapModelTest::TearDown();
    }

    vld::sim::TrackerSetup TrackerAt(const std::string& address, const std::string& name) {
        vld::sim::TrackerSetup s;
        s.address = address;
        s.name = name;
        s.shareFolder = dir / "shares" / address;
        // 3 * 250 = 750 ms, so a late answer misses the 250 ms wait for its own request.
        s.lateBy = std::chrono::milliseconds(3 * kTimeout);
        return s;
    }
    // Trackers A (127.0.0.2) and B (127.0.0.3), and, when asked, a stranger answering "HELLO:x".
    void StartTrackers(bool withStranger = false) {
        a.emplace(TrackerAt("127.0.0.2", "KD2-A"));
        b.emplace(TrackerAt("127.0.0.3", "KD2-B"));
        std::vector<vld::sim::UdpResponder::Port> ports{a->Port(), b->Port(0, true)};
        if (withStranger) {
            vld::sim::UdpResponder::Port hello{0, {'H', 'E', 'L', 'L', 'O', ':', 'x'}, 1};
            hello.address = "127.0.0.4";
            hello.hearBroadcast = true;
            hello.samePortAsPrevious = true;
            ports.push_back(hello);
        }
        StartResponder(std::move(ports));
    }
    // The link is aimed at the first entry's port, so further entries must share that port number
    // to hear it.
    void StartResponder(std::vector<vld::sim::UdpResponder::Port> ports) {
        responder = std::make_unique<vld::sim::UdpResponder>(std::move(ports));
        ASSERT_TRUE(responder->ok());
        MakeLink(responder->port(0));
    }
    // Replacing the link acts as a new program start: the choice in memory is gone, the stored
    // settings stay. Constructing it already normalises those settings, so tests write a default
    // before this call.
    void MakeLink(unsigned short port, int timeoutMs = kTimeout) {
        KDLinkOptions options;
        options.interfaces = &interfaces;
        options.port = port;
        options.requestTimeoutMs = timeoutMs;
        options.discoveryTimeoutMs = timeoutMs;
        options.discoveryAddress = "127.255.255.255";
        link = std::make_unique<CKDTrackerLink>(*this, options);
    }
    // The tracker at address is the remembered default: commands use it without discovery.
    void RememberDefault(const std::string& address) {
        vld::settings::write(vld::settings::Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_BROADCASTLOAD",
                             vld::settings::Value::string("false"));
        vld::settings::write(vld::settings::Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_KD2_UNICASTIP",
                             vld::settings::Value::string(address));
    }
    std::string Setting(const char* name) {
        return vld::settings::readString(vld::settings::Hive::CurrentUser, kdlink::kLoadKD2Key, name).value_or("<none>");
    }
    // Chooses tracker A as the remembered default.
    void ChooseA() {
        // The choice is stored only if the dialog's box stays ticked, so untick must be false
        // here.
        pick = "KD2-A";
        ASSERT_TRUE(link->ChooseTracker("Select KD2"));
        ASSERT_EQ(link->TrackerAddressText(), "127.0.0.2");
    }
    std::filesystem::path Configs() const { return dir / "shares" / "127.0.0.2" / "configs"; }

    // The host.
    void EndEditMode() override { ++editModeEnds; }
    bool RunSelectMachine(CSelectMachineDlg& dialog) override {
        ++machineDialogs;
        // Recorded before Initialize, so the caption can be checked even when discovery fails.
        lastCaption = dialog.Caption();
        if (!dialog.Initialize())
            return false;
        tickedAtStart = dialog.Ticked();
        for (std::size_t i = 0; i < dialog.Devices().size(); ++i)
            if (dialog.Devices()[i].name == pick)
                dialog.Select(static_cast<int>(i));
        shown = dialog.Devices();
        if (untick)
            dialog.SetTicked(false);
        return dialog.OnOK();
    }
    int RunUseConfig(CUseConfigDlg& dialog) override {
        dialog.Initialize();
        listed = dialog.Items();
        // Without a callback the dialog is cancelled; calling an empty std::function would throw.
        return useConfig ? useConfig(dialog) : dialog.OnCancel();
    }
    bool RunPurgeConfig(CPurgeConfig& dialog) override {
        dialog.Initialize();
        // Copied before the callback runs, so listed keeps the items as the dialog opened,
        // whatever is deleted.
        listed = dialog.Items();
        return purge && purge(dialog);
    }
    bool RunSendConfig(CSendConfig& dialog) override {
        dialog.Initialize();
        listed = dialog.Items();
        return send && send(dialog);
    }
    CKDMapModel* Model() override { return model.get(); }
    bool LoadBackgroundImage(const std::string& path) override {
        loadedPath = path;
        // Read at once, because the cached file is gone when the link's command ends.
        loadedBytes = vld::testing::slurp(path);
        return true;
    }

    static constexpr int kTimeout = 250;
    vld::testing::TempDir dir{"kdlink"};
    // The link's options point to this object, so it is declared before link and destroyed after
    // it.
    LoopbackInterfaces interfaces;
    std::optional<vld::sim::SimTracker> a, b;
    std::unique_ptr<vld::sim::UdpResponder> responder;
    std::unique_ptr<CKDTrackerLink> link;
    std::deque<int> answers;

    std::string pick = "KD2-A";
    bool untick = false;
    int machineDialogs = 0, editModeEnds = 0;
    bool tickedAtStart = false;
    std::string lastCaption;
    std::vector<KDDevice> shown;
    std::vector<std::string> listed;
    std::function<int(CUseConfigDlg&)> useConfig;
    std::function<bool(CPurgeConfig&)> purge;
    std::function<bool(CSendConfig&)> send;
    std::string loadedPath, loadedBytes;
};

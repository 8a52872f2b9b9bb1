#pragma once
// The map editor's link to KD2 trackers: text requests and replies over UDP, discovery, the
// chosen tracker and its remembered default, the tracker's shares, and the network commands
// of the editor. No window here: dialogs are run through the host, messages through
// vld::ui::messageBox.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sockets.h"
#include "vld/trackmap/trackerrules.h"

namespace kdlink {
// A share of the tracker at address ("configs" or "snapshots") below the share root, opened level
// by level and never through a link, so a link planted in a share cannot lead the editor's
// writes or removals elsewhere. Folders may be the user's or root's (an administrator's mount).
// Empty when the share cannot be used, with the reason in why.
vld::files::Folder OpenShareFolder(const std::filesystem::path& root, const std::string& address, const char* share,
                                   std::string* why = nullptr);
}  // namespace kdlink

class CKDMapModel;
class CSelectMachineDlg;
class CUseConfigDlg;
class CPurgeConfig;
class CSendConfig;

// What the link needs of the editor around it.
class IKDTrackerLinkHost {
public:
    virtual void EndEditMode() = 0;
    // Each runs its dialog modally; true (or the dialog's result code) as the user ended it.
    virtual bool RunSelectMachine(CSelectMachineDlg& dialog) = 0;
    virtual int RunUseConfig(CUseConfigDlg& dialog) = 0;
    virtual bool RunPurgeConfig(CPurgeConfig& dialog) = 0;
    virtual bool RunSendConfig(CSendConfig& dialog) = 0;
    // The map, or null when there is none.
    virtual CKDMapModel* Model() = 0;
    // Loads a picture file as the map's background; false leaves the map as it was.
    virtual bool LoadBackgroundImage(const std::string& path) = 0;

protected:
    ~IKDTrackerLinkHost() = default;
};

struct KDLinkOptions {
    vld::toolbox::InterfaceTable* interfaces = nullptr;  // null: the machine's own
    unsigned short port = 41257;                         // the trackers' port
    int requestTimeoutMs = 5000;
    int discoveryTimeoutMs = 1000;
    // Where discovery sends its query: empty for the broadcast address of every interface, or
    // one address (a loopback broadcast for simulated trackers).
    std::string discoveryAddress;
    // Where the trackers' shares are mounted; empty for the "Shares" setting's.
    std::filesystem::path shareRoot;
};

struct KDDevice {
    std::string name;       // as the tracker reported it, cleaned
    std::uint32_t address;  // IPv4, host order
};

class CKDTrackerLink {
public:
    explicit CKDTrackerLink(IKDTrackerLinkHost& host, KDLinkOptions options = {});
    ~CKDTrackerLink();
    CKDTrackerLink(const CKDTrackerLink&) = delete;
    CKDTrackerLink& operator=(const CKDTrackerLink&) = delete;

    bool SendTrackerRequest(const std::string& request, const std::string& expectedWord, int timeoutMs);
    bool ChooseTracker(const std::string& caption);
    std::string GetShareRoot(const std::string& host, const std::string& share) const;
    bool FetchCameraParams(kdlink::KDCameraParams& params);
    bool SelectConfig(const std::string& name);
    bool GetSelectedConfig(const std::string& caption, std::string& sharePath, std::string& currentConfig);
    // Broadcasts "QUERY:KD2" and lists the trackers that answer well, in arrival order; false
    // (after its message) when none does.
    bool Discover(std::vector<KDDevice>& devices);

    // The commands.
    void OnLoadImageFromKD2();   // 32773
    void OnUseConfigs();         // 32791
    void OnPurgeConfigs();       // 32778
    void OnSendConfig();         // 32774
    void OnExitManualMode();     // 32839
    void OnUseDefaultKD2();      // 32793
    // "Use Default KD2" shows its check mark while the default tracker is used.
    bool IsDefaultKD2Checked() const { return !m_broadcast; }

    bool TrackerChosen() const { return m_chosen; }
    const std::string& TrackerAddressText() const { return m_addressText; }
    const std::string& TrackerName() const { return m_name; }
    const std::string& LastReplyValue() const { return m_lastValue; }
    const std::string& LastSentConfig() const { return m_lastSent; }
    int RequestTimeout() const { return m_options.requestTimeoutMs; }

private:
    class Socket;
    enum class Exchange { Answered, Unanswered, NotSent };
    // One request and the reply that carries the expected word, without a word to the user;
    // from a port of its own unless fresh is false (the same request asked again).
    Exchange Ask(const std::string& request, const std::string& expectedWord, int timeoutMs,
                 std::string& value, bool fresh = true);
    enum class Asked { Answered, Unanswered, Disagreeing };
    // Which config the tracker runs, asked until two answers agree (or one names wanted).
    Asked AskSelectedConfig(const std::string& wanted, std::string& running);
    // Tells the user why a question about the tracker went without a trusted answer.
    void WarnUnasked(Asked asked, const std::string& request);
    // The tracker's state, asked again while it does not answer, without a word to the user.
    Exchange AskState(std::string& state, int timeoutMs);
    // A new socket for the next request, aimed where the last one was.
    Socket& FreshSocket();
    void SetBroadcast(bool on);
    std::filesystem::path ShareRoot() const;
    void AimAt(std::uint32_t address);

    IKDTrackerLinkHost& m_host;
    KDLinkOptions m_options;
    std::unique_ptr<Socket> m_socket;
    static constexpr std::size_t kRetiredSockets = 4;
    std::deque<std::unique_ptr<Socket>> m_retired;  // the latest requests' sockets, oldest first
    bool m_aimed = false;                           // the socket is aimed at the chosen tracker
    bool m_broadcast = true;
    bool m_chosen = false;
    std::uint32_t m_address = 0;
    std::string m_addressText;
    std::string m_name;
    std::string m_lastValue;
    std::string m_lastSent;
};

#include "vld/trackmap/trackerlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>

#include "DelayLoad.h"
#include "vld/clock.h"
#include "vld/msgbox.h"
#include "vld/nofollow.h"
#include "vld/replacingfile.h"
#include "vld/settings.h"
#include "vld/trackmap/kdmapmodel.h"
#include "vld/trackmap/trackerdialogs.h"
#include "vld/wholefile.h"

namespace fs = std::filesystem;
using vld::settings::Hive;

namespace {

constexpr const char* kCaption = "KDMap";
constexpr const char* kNoDevices = "Communications Error.  There are no KD2 devices responding on the network.";

// The text of a datagram the socket terminated with a NUL.
std::string_view ReplyText(const response& r) {
    return r.data && r.length > 0 ? std::string_view(r.data, std::size_t(r.length - 1)) : std::string_view();
}

// An address a tracker can have: neither the unspecified nor the broadcast address.
bool Usable(std::uint32_t address) { return address != 0 && address != 0xFFFFFFFFu; }

// The link's receive buffer. A reply that fills it may have been cut to it: its value is not
// what the tracker said, so it answers nothing.
constexpr int kPacketSize = 8196;
bool Whole(int length) { return length >= 0 && length < kPacketSize - 1; }

// A discovery answer that names a tracker.
bool IsHostnameReply(const char* data, int length, void*) {
    std::string name;
    return Whole(length) && kdlink::ParseHostnameReply(std::string_view(data, std::size_t(length)), name);
}

// A reply that carries the word the request waits for; any other answers an earlier request.
bool CarriesWord(const char* data, int length, void* word) {
    const auto& expected = *static_cast<const std::string*>(word);
    return Whole(length) && kdlink::MatchReply(std::string_view(data, std::size_t(length)), expected);
}

// Said when the tracker answered each time but never twice alike: no answer can be trusted.
std::string DisagreeingMessage(std::string_view request) {
    return "Communications Error.  The KD2's answers do not agree with each other.\r\nCommand: " +
           std::string(request);
}

void Warn(const std::string& text) { vld::ui::messageBox(text, kCaption, vld::ui::MB_OK | vld::ui::MB_ICONWARNING); }


// Copies bytes to a new file of the editor's own, whole or not at all.
bool WriteLocal(const fs::path& target, const std::string& bytes) { return vld::ReplaceFileContents(target, bytes); }

}  // namespace

vld::files::Folder kdlink::OpenShareFolder(const fs::path& root, const std::string& address, const char* share,
                                           std::string* why) {
    std::string reason = "no folder holds the trackers' shares";
    vld::files::Folder folder;
    if (!root.empty())
        folder = vld::files::OpenTree(root, {address, share}, {.baseMayBeLink = true, .rootMayOwn = true}, &reason);
    if (!folder) {
        VLDLOG(WARN, "Share %s of %s not used: %s\n", share, address.c_str(), reason.c_str());
        if (why)
            *why = std::move(reason);
    }
    return folder;
}

// The toolbox socket with the interface table the link is given.
class CKDTrackerLink::Socket : public CUDPSocket {
public:
    using CUDPSocket::CUDPSocket;
    using CUDPSocket::getHost;
    using CUDPSocket::setInterfaceTable;
};

CKDTrackerLink::CKDTrackerLink(IKDTrackerLinkHost& host, KDLinkOptions options)
    : m_host(host), m_options(std::move(options)) {
    FreshSocket();
    if (!vld::settings::keyExists(Hive::CurrentUser, kdlink::kLoadKD2Key)) {
        vld::settings::writeValues(Hive::CurrentUser, kdlink::kLoadKD2Key,
                                   {{"REG_BROADCASTLOAD", vld::settings::Value::string("true")},
                                    {"REG_KD2_UNICASTIP", vld::settings::Value::string("0")}});
    }
    const auto stored = vld::settings::readString(Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_BROADCASTLOAD");
    SetBroadcast(kdlink::SameLetters(stored.value_or("true"), "true"));
}

CKDTrackerLink::~CKDTrackerLink() = default;

void CKDTrackerLink::SetBroadcast(bool on) {
    m_broadcast = on;
    vld::settings::write(Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_BROADCASTLOAD",
                         vld::settings::Value::string(on ? "true" : "false"));
}

fs::path CKDTrackerLink::ShareRoot() const {
    return m_options.shareRoot.empty() ? kdlink::ShareRoot() : m_options.shareRoot;
}

void CKDTrackerLink::AimAt(std::uint32_t address) {
    m_address = address;
    m_addressText = kdlink::DottedAddress(address);
    m_chosen = true;
    m_aimed = true;
    m_socket->setRemoteHost(m_addressText.c_str(), -1);
}

CKDTrackerLink::Socket& CKDTrackerLink::FreshSocket() {
    // The protocol numbers nothing, and a select's answer and the running config's share a
    // word: only the port tells which request an answer belongs to. Each request goes out from
    // a port of its own, so a late or repeated answer to an earlier one reaches that one's
    // port, never this one's. The last ports stay open a while, so the system does not hand
    // one out again while late answers to it may still come.
    if (m_socket) {
        m_retired.push_back(std::move(m_socket));
        if (m_retired.size() > kRetiredSockets) m_retired.pop_front();
    }
    m_socket = std::make_unique<Socket>(m_options.port);
    m_socket->setInterfaceTable(m_options.interfaces);
    m_socket->setPacketSize(kPacketSize);
    m_socket->startListener();
    if (m_aimed) m_socket->setRemoteHost(m_addressText.c_str(), -1);
    return *m_socket;
}

CKDTrackerLink::Exchange CKDTrackerLink::Ask(const std::string& request, const std::string& expectedWord,
                                             int timeoutMs, std::string& value, bool fresh) {
    const bool image = request.size() >= 9 && kdlink::SameLetters(request.substr(0, 9), "GETIMAGE:");
    const std::size_t limit = image ? kdlink::kMaxImageRequest : kdlink::kMaxRequest;
    if (request.size() > limit || request.find('\0') != std::string::npos) {
        // Refused whole, never cut: a cut name could select another config.
        VLDLOG(WARN, "Request of %zu bytes not sent: longer than %zu bytes or holding a NUL\n", request.size(), limit);
        return Exchange::NotSent;
    }
    response reply;
    std::string word = expectedWord;
    Socket& socket = fresh || !m_socket ? FreshSocket() : *m_socket;
    const bool answered = socket.sendRequest(request.c_str(), &reply, timeoutMs, &CarriesWord, &word);
    const bool ok = answered && kdlink::MatchReply(ReplyText(reply), expectedWord, &value);
    std::free(reply.data);
    return ok ? Exchange::Answered : Exchange::Unanswered;
}

bool CKDTrackerLink::SendTrackerRequest(const std::string& request, const std::string& expectedWord,
                                        int timeoutMs) {
    std::string value;
    // The state is only read, so a lost answer is asked again before anything is said.
    const bool state = kdlink::SameLetters(request, "GETSTATE:KD2");
    const Exchange exchange = state ? AskState(value, timeoutMs) : Ask(request, expectedWord, timeoutMs, value);
    if (exchange == Exchange::Answered) {
        m_lastValue = value;
        return true;
    }
    // A request not sent is told as any exchange that did not happen.
    if (exchange == Exchange::Unanswered && state) {
        // Only a tracker's own answer to the probe counts: a late answer to the state request
        // (or to anything else) says nothing of its firmware.
        response query;
        const bool any = FreshSocket().sendRequest("QUERY:KD2", &query, timeoutMs, &IsHostnameReply, nullptr);
        std::free(query.data);
        if (any) {
            Warn("Sorry, the KD2 firmware does not support this action.");
            return false;
        }
    }
    Warn(kdlink::CommunicationsMessage(request));
    return false;
}

CKDTrackerLink::Exchange CKDTrackerLink::AskState(std::string& state, int timeoutMs) {
    // A lost answer is asked again, yet every ask shares the one time-out: a tracker that
    // answers nothing holds the window no longer than a single request. The asks go from one
    // port, so a slow answer to an earlier one still counts while a later one waits.
    constexpr int kAsks = 4;
    if (timeoutMs < kAsks) return Ask("GETSTATE:KD2", "GOTSTATE", timeoutMs, state);
    const auto start = vld::time::clock().steadyNow();
    Exchange exchange = Exchange::Unanswered;
    for (int i = 0; i < kAsks && exchange == Exchange::Unanswered; ++i) {
        const auto spent = vld::time::clock().steadyNow() - start;
        const long long left = timeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
        if (left <= 0 || spent.count() < 0) break;
        const int slice = timeoutMs / kAsks + (i + 1 < kAsks ? 0 : timeoutMs % kAsks);
        const int wait = int(std::min<long long>(left, slice));
        exchange = Ask("GETSTATE:KD2", "GOTSTATE", wait, state, i == 0);
    }
    return exchange;
}

CKDTrackerLink::Asked CKDTrackerLink::AskSelectedConfig(const std::string& wanted, std::string& running) {
    // Each answer comes to its own request's port, yet a port the system handed out again
    // could still hear a late one: an answer naming the config just selected counts at once,
    // any other only when the next answer agrees. Answers that never agree are no answer.
    constexpr int kAsks = 4;
    std::string previous;
    for (int i = 0; i < kAsks; ++i) {
        std::string value;
        if (Ask("GETSELECTEDCONFIG:", "SELECTEDCONFIG", m_options.requestTimeoutMs, value) !=
            Exchange::Answered)
            return Asked::Unanswered;
        if ((!wanted.empty() && kdlink::SameLetters(value, wanted)) || (i > 0 && value == previous)) {
            running = value;
            m_lastValue = std::move(value);
            return Asked::Answered;
        }
        previous = std::move(value);
    }
    VLDLOG(WARN, "The tracker's answers to which config it runs did not agree, the last: %s\n", previous.c_str());
    return Asked::Disagreeing;
}

void CKDTrackerLink::WarnUnasked(Asked asked, const std::string& request) {
    Warn(asked == Asked::Disagreeing ? DisagreeingMessage(request) : kdlink::CommunicationsMessage(request));
}

bool CKDTrackerLink::Discover(std::vector<KDDevice>& devices) {
    devices.clear();
    // A port of its own, as every request: late answers to an earlier discovery stay out.
    m_aimed = false;
    FreshSocket();
    if (m_options.discoveryAddress.empty() || !m_socket->setRemoteHost(m_options.discoveryAddress.c_str(), -1))
        m_socket->setRemoteHost(nullptr, -1);
    std::list<response> replies;
    // Answers beyond the list's size are only counted: a flood of them costs no memory. Each
    // tracker has one place, taken by its first good answer, so a sender of junk or of many
    // answers hides no other tracker.
    m_socket->setReplyLimit(kdlink::kMaxDiscoveryAnswers);
    m_socket->setReplyParser(&IsHostnameReply, nullptr);
    m_socket->sendRequest("QUERY:KD2", &replies, m_options.discoveryTimeoutMs);
    const std::size_t dropped = m_socket->droppedReplies();
    if (dropped)
        VLDLOG(WARN, "Discovery kept %zu answers and dropped %zu more\n", replies.size(), dropped);
    const bool any = !replies.empty() || dropped != 0;
    for (response& r : replies) {
        std::string name;
        if (kdlink::ParseHostnameReply(ReplyText(r), name))
            devices.push_back({name, ntohl(r.sender.sin_addr.s_addr)});
        std::free(r.data);
    }
    if (!any) {
        Warn(kNoDevices);
        return false;
    }
    if (devices.empty()) {
        Warn("Communications protocol Error.  None of the KD2 devices on the network respond with correct messages.");
        return false;
    }
    return true;
}

bool CKDTrackerLink::ChooseTracker(const std::string& caption) {
    if (!m_broadcast) {
        const std::string stored =
            vld::settings::readString(Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_KD2_UNICASTIP").value_or("");
        in_addr address{};
        if (!stored.empty() && m_socket->getHost(stored.c_str(), address) && Usable(ntohl(address.s_addr))) {
            m_host.EndEditMode();
            m_name = vld::settings::readString(Hive::CurrentUser, kdlink::kLoadKD2Key, "REG_KD2_NAME").value_or(stored);
            AimAt(ntohl(address.s_addr));
            return true;
        }
        SetBroadcast(true);
    }
    m_host.EndEditMode();
    CSelectMachineDlg dialog(*this, caption);
    if (!m_host.RunSelectMachine(dialog) || !Usable(dialog.m_address))
        return false;
    m_name = dialog.m_name;
    AimAt(dialog.m_address);
    if (dialog.m_useDefault) {
        // The user asked for the default to be stored: told here that it was not.
        const vld::settings::CallerSaysFailures said;
        SetBroadcast(false);
        // The address, never the name: a name would be looked up again and could lead elsewhere.
        std::string why;
        if (!vld::settings::writeValues(Hive::CurrentUser, kdlink::kLoadKD2Key,
                                        {{"REG_BROADCASTLOAD", vld::settings::Value::string("false")},
                                         {"REG_KD2_UNICASTIP", vld::settings::Value::string(m_addressText)},
                                         {"REG_KD2_NAME", vld::settings::Value::string(m_name)}},
                                        &why))
            Warn("The tracker was not stored as the default: " + why +
                 "\n\nIt is used until the program ends.");
    }
    return true;
}

std::string CKDTrackerLink::GetShareRoot(const std::string& host, const std::string& share) const {
    return kdlink::ShareUnc(host.empty() ? m_addressText : host, share);
}

bool CKDTrackerLink::FetchCameraParams(kdlink::KDCameraParams& params) {
    if (!ChooseTracker("Get Camera Setting") ||
        !SendTrackerRequest("GETCAMPARAMS:0", "GOTCAMPARAMS", m_options.requestTimeoutMs))
        return false;
    kdlink::KDCameraParams read;
    const int index = kdlink::ParseCameraParams(m_lastValue, read);
    if (index != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Camera responded with wrong index.\nExpected: %d\nReceived: %d", 0, index);
        vld::ui::messageBox(text, kCaption, vld::ui::MB_OK);
    }
    params = read;
    return true;
}

bool CKDTrackerLink::SelectConfig(const std::string& name) {
    // Too long to be sent whole: said as such, not as a tracker that does not answer.
    if (name.size() > kdlink::kMaxConfigName) {
        Warn(kdlink::ConfigNameTooLong(name.size()));
        return false;
    }
    const std::string request = "SELECTCONFIG:" + name;
    std::string result;
    const Exchange exchange = Ask(request, "SELECTEDCONFIG", m_options.requestTimeoutMs, result);
    if (exchange == Exchange::NotSent) {
        Warn(kdlink::CommunicationsMessage(request));
        return false;
    }
    // Answered or not, the tracker is asked which config it runs before anything is said: the
    // select's answer alone may be lost while the tracker took the config.
    std::string running;
    const Asked asked = AskSelectedConfig(name, running);
    if (asked != Asked::Answered) {
        WarnUnasked(asked, exchange == Exchange::Answered ? "GETSELECTEDCONFIG:" : request);
        return false;
    }
    if (kdlink::SameLetters(running, name)) return true;
    // The tracker's own reason when it gave one; else the config it runs instead.
    const bool refused = exchange == Exchange::Answered && !kdlink::SameLetters(result, "True");
    Warn("Attempt to select config '" + name + "' failed with results:  " + (refused ? result : running));
    return false;
}

bool CKDTrackerLink::GetSelectedConfig(const std::string& caption, std::string& sharePath, std::string& currentConfig) {
    if (!ChooseTracker(caption)) return false;
    const Asked asked = AskSelectedConfig({}, currentConfig);
    if (asked != Asked::Answered) {
        WarnUnasked(asked, "GETSELECTEDCONFIG:");
        return false;
    }
    sharePath = GetShareRoot("", "configs");
    return true;
}

void CKDTrackerLink::OnLoadImageFromKD2() {
    if (!ChooseTracker("Load Image From..."))
        return;
    CKDMapModel* model = m_host.Model();
    if (!model)
        return;
    const fs::path folder = model->GetImageCacheFolder();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(vld::time::clock().now().time_since_epoch()).count();
    const std::string name =
        "KDMapImage_" + std::to_string(static_cast<int>(static_cast<std::uint32_t>(seconds))) + ".jpg";
    if (SendTrackerRequest("GETIMAGE:" + name, "GOTIMAGE", m_options.requestTimeoutMs)) {
        const std::string remote = GetShareRoot("", "snapshots") + "\\" + name;
        const fs::path local = folder / name;
        const vld::files::Folder snapshots = kdlink::OpenShareFolder(ShareRoot(), m_addressText, "snapshots");
        VLDLOG(NRML, "Snapshot %s from %s\n", remote.c_str(), ShareRoot().c_str());
        // A regular file of at most kMaxSnapshotBytes, never read through a link.
        const auto bytes = vld::files::ReadFile(snapshots, name, kdlink::kMaxSnapshotBytes);
        if (bytes && WriteLocal(local, *bytes)) {
            vld::files::RemoveFile(snapshots, name);
            m_host.LoadBackgroundImage(local.string());
            std::error_code ec;
            fs::remove(local, ec);
        } else {
            Warn("Error: Import image was not found: " + remote + ".");
        }
    }
    model->SetModifiedFlag(TRUE);
}

void CKDTrackerLink::OnUseConfigs() {
    std::string share, current;
    if (!GetSelectedConfig("Use Config On...", share, current))
        return;
    CUseConfigDlg dialog(share, current, m_options.shareRoot);
    if (m_host.RunUseConfig(dialog) == CUseConfigDlg::RESULT_SELECT && !dialog.m_name.empty())
        SelectConfig(dialog.m_name);
}

void CKDTrackerLink::OnPurgeConfigs() {
    std::string share, current;
    if (!GetSelectedConfig("Purge Configs on...", share, current))
        return;
    CPurgeConfig dialog(share, current, m_options.shareRoot);
    // Delete asks which config runs now, so the question names the config the tracker holds;
    // without a trusted answer it deletes nothing.
    dialog.askCurrent = [this](std::string& now) {
        const Asked asked = AskSelectedConfig({}, now);
        if (asked != Asked::Answered) WarnUnasked(asked, "GETSELECTEDCONFIG:");
        return asked == Asked::Answered;
    };
    if (!m_host.RunPurgeConfig(dialog) || dialog.m_deleted.empty()) return;
    // Whether or not the dialog knew it, a deleted file may be the config the tracker runs (it
    // may have moved on since Delete asked): it is asked again, and deselected only while it
    // runs a config whose file is gone.
    std::string running;
    const Asked asked = AskSelectedConfig({}, running);
    if (asked != Asked::Answered) {
        WarnUnasked(asked, "GETSELECTEDCONFIG:");
        return;
    }
    const auto& gone = dialog.m_deleted;
    if (std::any_of(gone.begin(), gone.end(),
                    [&](const std::string& n) { return kdlink::SameLetters(n, running); }))
        SelectConfig("-- None --");
    else
        VLDLOG(NRML, "The tracker runs %s, which stays: not deselected\n", running.c_str());
}

void CKDTrackerLink::OnSendConfig() {
    CKDMapModel* model = m_host.Model();
    if (!model)
        return;
    std::string share, current;
    if (!GetSelectedConfig("Send Config To...", share, current))
        return;
    CSendConfig dialog(share, current, m_options.shareRoot);
    if (!m_host.RunSendConfig(dialog))
        return;
    const std::string name = dialog.m_name;
    const std::string remote = dialog.ConfigPath(name);
    const std::string file = name + ".kdm";
    // A refusal names the reason: a link or another user's folder in the share, or the
    // system's own word for what failed.
    const auto failed = [&](const std::string& why) {
        vld::ui::messageBox("The config was not written to " + remote + ": " + why, kCaption, vld::ui::MB_OK);
    };
    std::string shareWhy = "\"" + file + "\" is not a file name";
    const vld::files::Folder configs = kdlink::IsPlainName(file)
                                           ? kdlink::OpenShareFolder(ShareRoot(), m_addressText, "configs", &shareWhy)
                                           : vld::files::Folder();
    VLDLOG(NRML, "Config %s to %s\n", remote.c_str(), ShareRoot().c_str());
    if (!configs) {
        failed(shareWhy);
        return;
    }
    struct stat st{};
    if (::fstatat(configs.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        vld::ui::messageBox("Overwrite contents of config '" + name + "'?", kCaption, vld::ui::MB_YESNO) !=
            vld::ui::IDYES)
        return;
    // The map is written in the editor's own folder first, then put into the share as a new
    // file renamed over the old one: whatever the share holds under that name (a link, a file
    // linked elsewhere) is replaced, never written through. Selecting a config whose write
    // failed would hand the tracker an old or broken file.
    const std::string cache = model->GetImageCacheFolder();
    if (cache.empty()) {
        failed("the editor has no folder of its own to write the map in");
        return;
    }
    const fs::path local = fs::path(cache) / ("Config_" + file);
    std::string why;
    // A copy for the tracker: the map's own file is not saved by it.
    const bool written = model->WriteMapFile(local.string(), &why);
    std::string readWhy;
    const std::optional<std::string> bytes =
        written ? vld::files::ReadWholeFile(local, &readWhy) : std::nullopt;
    std::error_code ec;
    fs::remove(local, ec);
    if (!written) {
        failed(why);
        return;
    }
    if (!bytes) {
        failed(local.string() + ": " + readWhy);
        return;
    }
    if (!vld::files::ReplaceFile(configs, file, *bytes, &why)) {
        VLDLOG(WARN, "Config %s not written: %s\n", remote.c_str(), why.c_str());
        failed(why);
        return;
    }
    m_lastSent = name;
    SelectConfig(name);
}

void CKDTrackerLink::OnExitManualMode() {
    if (!ChooseTracker("Exit Manual Mode") ||
        !SendTrackerRequest("GETSTATE:KD2", "GOTSTATE", m_options.requestTimeoutMs))
        return;
    const std::string state = m_lastValue;
    if (state.find("RECORDING") != std::string::npos) {
        vld::ui::messageBox("The KD2 is currently recording and cannot change mode.", kCaption, vld::ui::MB_OK);
    } else if (state.find("MANUAL") != std::string::npos) {
        const std::string request = "EXITMANUAL:KD2";
        std::string value;
        Exchange exchange = Ask(request, "AUTO", m_options.requestTimeoutMs, value);
        if (exchange == Exchange::Unanswered) {
            // The answer alone may be lost while the tracker left manual mode: its state says.
            std::string now;
            if (AskState(now, m_options.requestTimeoutMs) != Exchange::Answered) {
                Warn(kdlink::CommunicationsMessage("GETSTATE:KD2"));
                return;
            }
            if (now.find("MANUAL") == std::string::npos) exchange = Exchange::Answered;
        }
        if (exchange != Exchange::Answered) {
            Warn(kdlink::CommunicationsMessage(request));
            return;
        }
        vld::ui::messageBox("The KD2 has been commanded out of manual mode.", kCaption, vld::ui::MB_OK);
    } else {
        vld::ui::messageBox("The KD2 is not in manual mode.", kCaption, vld::ui::MB_OK);
    }
}

void CKDTrackerLink::OnUseDefaultKD2() {
    if (!m_chosen && m_broadcast) {
        if (!ChooseTracker("Discover default machine"))
            return;
        SetBroadcast(true);
    }
    SetBroadcast(!m_broadcast);
}

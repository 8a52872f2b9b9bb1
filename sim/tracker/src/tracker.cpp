/*
 * Plays a map tracker that is spoken to in datagrams of the form "WORD:argument". Answer takes one
 * request, records it, has Reply work out the correct "WORD:value" text, then bends that text
 * according to the mode. Reply hands file work to SelectConfig and TakeSnapshot, which use the two
 * share folders opened by the constructor. Answer holds m_lock throughout, so the helpers below it
 * take no lock themselves and must not be called without it once requests can arrive. The kept
 * snapshots form a queue, oldest first, that TrimSnapshots shortens from the front.
 */
#include "vld/sim/tracker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "KDTParser.h"

namespace vld::sim {

namespace fs = std::filesystem;

namespace {

struct ModeNameRow {
    TrackerMode mode;
    const char* name;
};
// Read in both directions, by ParseTrackerMode and ModeName. A mode without a row here cannot be
// chosen by name and prints as "?".
constexpr ModeNameRow kModeNames[] = {
    {TrackerMode::Normal, "normal"},        {TrackerMode::Silent, "silent"},
    {TrackerMode::NoColon, "no-colon"},     {TrackerMode::OtherWord, "other-word"},
    {TrackerMode::LowerCase, "lower-case"}, {TrackerMode::Late, "late"},
    {TrackerMode::Twice, "twice"},          {TrackerMode::Oversized, "oversized"},
    {TrackerMode::NulInside, "nul-inside"}, {TrackerMode::OldFirmware, "old-firmware"},
};

// Larger than any receive buffer the editor uses.
constexpr std::size_t kOversize = 9000;

// A name the tracker takes as a file name in its own shares.
bool PlainName(const std::string& name) {
    // The two dot names hold no forbidden character, so the scan below would let them through
    // although they name folders.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast keeps UTF-8 names acceptable.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The parser's verdict on the map file `name` in the configs folder, opened there without
// following a link: empty when it reads, else its reason; nothing when there is no such
// regular file.
std::optional<std::string> CheckMapFile(const vld::files::Folder& configs, const std::string& name) {
    // O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO; the regular file
    // check below then turns it away.
    const int fd = ::openat(configs.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The parser reads by path: the descriptor's own, which names the file opened above.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The descriptor must stay open until Load is done, because the path under /proc leads nowhere
    // once it is closed.
    IKDTParser* parser = nullptr;
    std::string reason;
    if (CreateKDTParser(&parser) != S_OK || !parser) {
        reason = "Map parser unavailable";
    } else {
        if (parser->Load(path.c_str()) != S_OK) {
            BSTR message = nullptr;
            parser->GetMessage(&message);
            reason = vld::com::AnsiFromBstr(message);
            SysFreeString(message);
            // The client should see the name it asked about, not the /proc path. The loop ends
            // because PlainName admits no slash, so a replacement cannot bring the path back.
            for (std::size_t at; (at = reason.find(path)) != std::string::npos;)
                reason.replace(at, path.size(), name);
            // An empty reason means success to SelectConfig, so a failure without a message needs
            // a text of its own.
            if (reason.empty())
                reason = "Config could not be read";
        }
        parser->Release();
    }
    ::close(fd);
    return reason;
}

}  // namespace

// The comparison is exact, case included. Without a match, mode keeps the value it had.
bool ParseTrackerMode(const std::string& text, TrackerMode& mode) {
    for (const ModeNameRow& row : kModeNames)
        if (text == row.name) {
            mode = row.mode;
            return true;
        }
    return false;
}

const char* ModeName(TrackerMode mode) {
    for (const ModeNameRow& row : kModeNames)
        if (row.mode == mode)
            return row.name;
    return "?";
}

// Without a share folder both folder handles stay unset: selecting a map file then answers "Config
// not found" and a snapshot request "Invalid image name", while the other requests work as usual.
SimTracker::SimTracker(TrackerSetup setup) : m_setup(std::move(setup)) {
    if (m_setup.shareFolder.empty())
        return;
    const fs::path folder = m_setup.shareFolder.lexically_normal();
    fs::path base = folder.parent_path();
    if (base.empty())
        base = ".";
    const std::string own = folder.filename().string();
    const vld::files::TreeRules rules{.create = true};
    m_configs = vld::files::OpenTree(base, {own, "configs"}, rules, &m_shareProblem);
    if (m_configs)
        m_snapshots = vld::files::OpenTree(base, {own, "snapshots"}, rules, &m_shareProblem);
    if (!m_snapshots)
        return;
    // Snapshots of an earlier run count as well, so the bound holds across runs.
    std::vector<vld::files::FileEntry> earlier = vld::files::ListFiles(m_snapshots);
    // Oldest first, because TrimSnapshots removes from the front and new snapshots join at the
    // back.
    std::sort(earlier.begin(), earlier.end(), [](const auto& a, const auto& b) { return a.modified < b.modified; });
    for (const auto& e : earlier) {
        m_kept.push_back({e.name, e.bytes});
        m_keptBytes += e.bytes;
    }
    TrimSnapshots();
}

// Drops the oldest until both limits hold. With maxSnapshots 5, a sixth entry makes 6 > 5 and one
// file goes. m_keptBytes must equal the sum over m_kept, or the byte limit drifts.
void SimTracker::TrimSnapshots() {
    while (!m_kept.empty() && (m_kept.size() > m_setup.maxSnapshots || m_keptBytes > m_setup.maxSnapshotBytes)) {
        vld::files::RemoveFile(m_snapshots, m_kept.front().name);
        m_keptBytes -= m_kept.front().bytes;
        m_kept.pop_front();
    }
}

// The handler keeps a pointer to this tracker, so the tracker has to outlive the responder that is
// given the port.
UdpResponder::Port SimTracker::Port(std::uint16_t port, bool samePortAsPrevious) {
    return Port(m_setup.address, port, samePortAsPrevious,
                [this](const UdpResponder::Datagram& d) { return Answer(d); });
}

// Takes the handler from the caller, so a port can be described and bound before its tracker
// exists.
UdpResponder::Port SimTracker::Port(const std::string& address, std::uint16_t port, bool samePortAsPrevious,
                                    UdpResponder::Handler handler) {
    UdpResponder::Port p;
    p.port = port;
    p.address = address;
    p.hearBroadcast = true;
    p.samePortAsPrevious = samePortAsPrevious;
    p.handler = std::move(handler);
    return p;
}

std::vector<std::string> SimTracker::Requests() const {
    std::lock_guard hold(m_lock);
    return m_requests.entries();
}

std::string SimTracker::State() const {
    std::lock_guard hold(m_lock);
    return m_setup.state;
}

std::string SimTracker::CurrentConfig() const {
    std::lock_guard hold(m_lock);
    return m_setup.currentConfig;
}

void SimTracker::SetMode(TrackerMode mode) {
    std::lock_guard hold(m_lock);
    m_setup.mode = mode;
}

void SimTracker::SetState(const std::string& state) {
    std::lock_guard hold(m_lock);
    m_setup.state = state;
}

// The request is recorded before the mode is looked at, so Requests also shows those that get no
// answer.
UdpResponder::Answer SimTracker::Answer(const UdpResponder::Datagram& request) {
    std::lock_guard hold(m_lock);
    const std::string text(request.bytes.begin(), request.bytes.end());
    ++m_requestCount;
    m_requests.push(text);

    UdpResponder::Answer answer;
    const TrackerMode mode = m_setup.mode;
    if (mode == TrackerMode::Silent)
        return answer;
    // Splits at the first colon; later ones stay in the argument. Without a colon the whole text
    // is the word and the argument is empty. The word is matched in upper case, so "query:x"
    // counts as QUERY.
    const std::size_t colon = text.find(':');
    const std::string word = Upper(text.substr(0, colon));
    const std::string argument = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (mode == TrackerMode::OldFirmware && word != "QUERY")
        return answer;

    bool answers = true;
    const std::string value = Reply(word, argument, answers);
    if (!answers)
        return answer;
    const std::size_t split = value.find(':');
    std::string replyWord = value.substr(0, split);
    std::string rest = value.substr(split + 1);
    std::string out;
    // The modes alter only the finished text. Whatever the request changed stays changed:
    // EXITMANUAL in NoColon mode still sets the state to AUTO.
    switch (mode) {
    case TrackerMode::NoColon: out = replyWord + rest; break;
    case TrackerMode::OtherWord: out = "HELLO:" + rest; break;
    case TrackerMode::LowerCase:
        std::transform(replyWord.begin(), replyWord.end(), replyWord.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        out = replyWord + ":" + rest;
        break;
    case TrackerMode::Oversized: out = value + std::string(kOversize, 'x'); break;
    case TrackerMode::NulInside: out = value + std::string(1, '\0') + "tail"; break;
    default: out = value; break;
    }
    answer.datagrams.emplace_back(out.begin(), out.end());
    if (mode == TrackerMode::Twice)
        answer.datagrams.push_back(answer.datagrams.front());
    // The delay travels with the answer; sleeping here would hold m_lock and block the other
    // calls.
    if (mode == TrackerMode::Late)
        answer.delay = m_setup.lateBy;
    return answer;
}

// "WORD:value" for a request; answer false for requests a tracker does not answer.
std::string SimTracker::Reply(const std::string& word, const std::string& argument, bool& answer) {
    if (word == "QUERY")
        return "HOSTNAME:" + m_setup.name;
    if (word == "GETSTATE")
        return "GOTSTATE:" + m_setup.state;
    // A state that contains MANUAL anywhere becomes AUTO, another one stays. The reply carries the
    // state after the change, hence "AUTO:AUTO".
    if (word == "EXITMANUAL") {
        if (m_setup.state.find("MANUAL") != std::string::npos)
            m_setup.state = "AUTO";
        return "AUTO:" + m_setup.state;
    }
    if (word == "GETSELECTEDCONFIG")
        return "SELECTEDCONFIG:" + m_setup.currentConfig;
    if (word == "SELECTCONFIG")
        return "SELECTEDCONFIG:" + SelectConfig(argument);
    if (word == "GETIMAGE")
        return "GOTIMAGE:" + TakeSnapshot(argument);
    // The values follow each other without a separator, as in "0GAIN:7EXPOSURE:900". The first
    // number is the configured camera index, not the argument.
    if (word == "GETCAMPARAMS")
        return "GOTCAMPARAMS:" + std::to_string(m_setup.cameraIndex) + "GAIN:" + std::to_string(m_setup.gain) +
               "EXPOSURE:" + std::to_string(m_setup.exposure) + "WHITER:" + std::to_string(m_setup.whiteRed) +
               "WHITEB:" + std::to_string(m_setup.whiteBlue);
    answer = false;
    return {};
}

// Returns "True" or the reason for the refusal; the current config changes only along with "True".
// The "-- None --" choice needs no file and works without shares.
std::string SimTracker::SelectConfig(const std::string& name) {
    if (name == "-- None --") {
        m_setup.currentConfig = name;
        return "True";
    }
    if (!PlainName(name))
        return "Invalid config name";
    const auto reason = m_configs ? CheckMapFile(m_configs, name + ".kdm") : std::nullopt;
    if (!reason)
        return "Config not found: " + name;
    if (!reason->empty())
        return *reason;
    m_setup.currentConfig = name;
    return "True";
}

std::string SimTracker::TakeSnapshot(const std::string& name) {
    if (!PlainName(name) || !m_snapshots)
        return "Invalid image name";
    if (!m_setup.writesImages)
        return name;
    // A name asked for again gets a new file; only the tracker's own regular file of that name
    // goes, and the new one is made exclusively, so nothing planted there is written through.
    const auto again = std::find_if(m_kept.begin(), m_kept.end(), [&](const Snapshot& s) { return s.name == name; });
    // The old entry leaves the byte total too, otherwise a name asked for twice would be counted
    // twice.
    if (again != m_kept.end()) {
        vld::files::RemoveFile(m_snapshots, name);
        m_keptBytes -= again->bytes;
        m_kept.erase(again);
    }
    const int fd = vld::files::CreateExclusive(m_snapshots, name);
    // EEXIST means the name is still taken, for instance by a link that the tracker did not make.
    if (fd < 0)
        return errno == EEXIST ? "Invalid image name" : "Snapshot failed";
    const std::vector<std::uint8_t> jpeg = GenerateSnapshotJpeg(640, 480, m_requestCount);
    const bool written = vld::files::WriteAll(fd, {reinterpret_cast<const char*>(jpeg.data()), jpeg.size()});
    // close comes first in the condition so that the descriptor is released even after a failed
    // write. A failure removes the partial file, and m_kept gains an entry only for a complete
    // one.
    if (::close(fd) != 0 || !written) {
        vld::files::RemoveFile(m_snapshots, name);
        return "Snapshot failed";
    }
    m_kept.push_back({name, jpeg.size()});
    m_keptBytes += jpeg.size();
    TrimSnapshots();
    return name;
}

}  // namespace vld::sim

#include "vld/sim/tracker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "KDTParser.h"

namespace vld::sim {

namespace fs = std::filesystem;

namespace {

struct ModeNameRow {
    TrackerMode mode;
    const char* name;
};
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
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool RegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The parser's verdict on a map file: empty when it reads, else its reason.
std::string CheckMapFile(const fs::path& file) {
    IKDTParser* parser = nullptr;
    if (CreateKDTParser(&parser) != S_OK || !parser)
        return "Map parser unavailable";
    std::string reason;
    if (parser->Load(file.c_str()) != S_OK) {
        BSTR message = nullptr;
        parser->GetMessage(&message);
        reason = vld::com::AnsiFromBstr(message);
        SysFreeString(message);
        if (reason.empty())
            reason = "Config could not be read";
    }
    parser->Release();
    return reason;
}

}  // namespace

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

SimTracker::SimTracker(TrackerSetup setup) : m_setup(std::move(setup)) {
    std::error_code ec;
    if (!m_setup.shareFolder.empty()) {
        fs::create_directories(m_setup.shareFolder / "configs", ec);
        fs::create_directories(m_setup.shareFolder / "snapshots", ec);
    }
}

UdpResponder::Port SimTracker::Port(std::uint16_t port, bool samePortAsPrevious) {
    UdpResponder::Port p;
    p.port = port;
    p.address = m_setup.address;
    p.hearBroadcast = true;
    p.samePortAsPrevious = samePortAsPrevious;
    p.handler = [this](const UdpResponder::Datagram& d) { return Answer(d); };
    return p;
}

std::vector<std::string> SimTracker::Requests() const {
    std::lock_guard hold(m_lock);
    return {m_requests.begin(), m_requests.end()};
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

UdpResponder::Answer SimTracker::Answer(const UdpResponder::Datagram& request) {
    std::lock_guard hold(m_lock);
    const std::string text(request.bytes.begin(), request.bytes.end());
    ++m_requestCount;
    m_requestBytes += text.size();
    m_requests.push_back(text);
    while (m_requests.size() > 1 && (m_requests.size() > kRecordCount || m_requestBytes > kRecordBytes)) {
        m_requestBytes -= m_requests.front().size();
        m_requests.pop_front();
    }

    UdpResponder::Answer answer;
    const TrackerMode mode = m_setup.mode;
    if (mode == TrackerMode::Silent)
        return answer;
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
    if (word == "GETCAMPARAMS")
        return "GOTCAMPARAMS:" + std::to_string(m_setup.cameraIndex) + "GAIN:" + std::to_string(m_setup.gain) +
               "EXPOSURE:" + std::to_string(m_setup.exposure) + "WHITER:" + std::to_string(m_setup.whiteRed) +
               "WHITEB:" + std::to_string(m_setup.whiteBlue);
    answer = false;
    return {};
}

std::string SimTracker::SelectConfig(const std::string& name) {
    if (name == "-- None --") {
        m_setup.currentConfig = name;
        return "True";
    }
    if (!PlainName(name))
        return "Invalid config name";
    const fs::path file = m_setup.shareFolder / "configs" / (name + ".kdm");
    if (m_setup.shareFolder.empty() || !RegularFile(file))
        return "Config not found: " + name;
    const std::string reason = CheckMapFile(file);
    if (!reason.empty())
        return reason;
    m_setup.currentConfig = name;
    return "True";
}

std::string SimTracker::TakeSnapshot(const std::string& name) {
    if (!PlainName(name) || m_setup.shareFolder.empty())
        return "Invalid image name";
    if (!m_setup.writesImages)
        return name;
    const fs::path file = m_setup.shareFolder / "snapshots" / name;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::symlink)
        return "Invalid image name";
    const std::vector<std::uint8_t> jpeg = GenerateSnapshotJpeg(640, 480, m_requestCount);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    return out ? name : "Snapshot failed";
}

}  // namespace vld::sim

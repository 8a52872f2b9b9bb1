#pragma once
// A simulated KD2 video tracker on loopback: it answers the map editor's text requests with its
// own name, state, current config and camera values, keeps its "configs" and "snapshots" shares
// in a folder, checks a config with the map-file parser before taking it, writes a generated
// JPEG for each snapshot request, and can misbehave in the ways real trackers and their older
// firmware do. The latest requests are recorded byte for byte.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "vld/bounded_record.h"
#include "vld/export.h"
#include "vld/nofollow.h"
#include "vld/sim/udp_responder.h"

namespace vld::sim {

enum class TrackerMode {
    Normal,
    Silent,       // answers nothing
    NoColon,      // the reply word runs straight into the value
    OtherWord,    // answers with a word nobody asked for
    LowerCase,    // the reply word in lower case (still a good answer)
    Late,         // answers after lateBy
    Twice,        // sends every answer two times
    Oversized,    // pads every answer beyond a receive buffer
    NulInside,    // a NUL byte inside every answer
    OldFirmware,  // answers QUERY only
};

// Parses "normal", "silent", "no-colon", ... (the names of ModeName); false when unknown.
VLD_EXPORT bool ParseTrackerMode(const std::string& text, TrackerMode& mode);
VLD_EXPORT const char* ModeName(TrackerMode mode);

struct TrackerSetup {
    std::string address = "127.0.0.2";   // must lie in 127.0.0.0/8
    std::string name = "KD2-SIM";
    std::string state = "MANUAL";
    std::string currentConfig = "-- None --";
    int cameraIndex = 0;
    int gain = 7;
    int exposure = 900;
    int whiteRed = 120;
    int whiteBlue = 140;
    // Holds the tracker's shares as the sub-folders "configs" and "snapshots" (made when missing,
    // for the runner alone). This folder, the one it lies in and the shares must be the runner's
    // own and no links: another local user could otherwise lead the tracker's writes elsewhere.
    std::filesystem::path shareFolder;
    // The snapshots kept at most, by count and bytes; the oldest go first.
    std::size_t maxSnapshots = 64;
    std::uintmax_t maxSnapshotBytes = 16u * 1024u * 1024u;
    bool writesImages = true;            // false: GETIMAGE is answered but no file appears
    TrackerMode mode = TrackerMode::Normal;
    std::chrono::milliseconds lateBy{400};
};

class VLD_EXPORT SimTracker {
public:
    explicit SimTracker(TrackerSetup setup);
    SimTracker(const SimTracker&) = delete;
    SimTracker& operator=(const SimTracker&) = delete;

    // A responder entry that listens at the tracker's address (and the loopback broadcast) and
    // answers through this tracker, which must outlive the responder.
    UdpResponder::Port Port(std::uint16_t port = 0, bool samePortAsPrevious = false);
    // The same entry for a tracker at `address` not made yet, answering through `handler`: the
    // ports can be bound before a tracker makes its shares.
    static UdpResponder::Port Port(const std::string& address, std::uint16_t port, bool samePortAsPrevious,
                                   UdpResponder::Handler handler);
    // The answer to one request; safe from any thread.
    UdpResponder::Answer Answer(const UdpResponder::Datagram& request);

    // The latest requests in arrival order: at most kRecordCount, and older ones give way while
    // the record holds more than kRecordBytes, so a flood cannot grow the tracker.
    std::vector<std::string> Requests() const;
    static constexpr std::size_t kRecordCount = 512;
    static constexpr std::size_t kRecordBytes = 1024 * 1024;
    std::string State() const;
    std::string CurrentConfig() const;
    void SetMode(TrackerMode mode);
    void SetState(const std::string& state);
    std::filesystem::path Share(const std::string& name) const { return m_setup.shareFolder / name; }
    // Why the shares cannot be used (empty when they can, or when there is no share folder).
    const std::string& ShareProblem() const { return m_shareProblem; }

private:
    std::string Reply(const std::string& word, const std::string& argument, bool& answer);
    std::string SelectConfig(const std::string& name);
    std::string TakeSnapshot(const std::string& name);
    // Removes the oldest snapshots while more are kept than the setup allows.
    void TrimSnapshots();

    mutable std::mutex m_lock;
    TrackerSetup m_setup;
    vld::files::Folder m_configs, m_snapshots;
    std::string m_shareProblem;
    struct Snapshot {
        std::string name;
        std::uintmax_t bytes;
    };
    std::deque<Snapshot> m_kept;  // oldest first
    std::uintmax_t m_keptBytes = 0;
    static std::size_t RequestBytes(const std::string& r) { return sizeof(std::string) + r.capacity(); }
    BoundedRecord<std::string> m_requests{kRecordCount, kRecordBytes, &SimTracker::RequestBytes};
    unsigned m_requestCount = 0;  // every request answered, for the snapshots' patterns
};

// A baseline greyscale JPEG of width x height (multiples of 8) in flat 8x8 blocks: a camera
// picture stand-in that any decoder reads; seed varies the pattern.
VLD_EXPORT std::vector<std::uint8_t> GenerateSnapshotJpeg(int width, int height, unsigned seed);

}  // namespace vld::sim

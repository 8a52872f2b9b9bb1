#pragma once
// The rules for what comes back from a KD2 tracker: replies, discovery answers, camera values,
// names, and the tracker's file shares as folders on this machine. Nothing here does I/O on the
// network; every input is treated as untrusted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vld/nofollow.h"

namespace kdlink {

// Requests longer than these are refused, never cut (a cut name could select another config).
constexpr std::size_t kMaxRequest = 200;
constexpr std::size_t kMaxImageRequest = 100;
// The longest config name the select request carries: "SELECTCONFIG:" and the name.
constexpr std::size_t kMaxConfigName = kMaxRequest - 13;
// A tracker name is shown and stored at most this long.
constexpr std::size_t kMaxTrackerName = 63;
// Answers taken from one discovery window.
constexpr std::size_t kMaxDiscoveryAnswers = 256;
// A snapshot larger than this is not taken.
constexpr std::uintmax_t kMaxSnapshotBytes = 64u * 1024u * 1024u;

// The registry key of the map editor's tracker settings (below HKEY_CURRENT_USER).
constexpr const char* kLoadKD2Key = "Software\\VLD\\KDMap\\KDMap\\LoadKD2";
constexpr const char* kSharesKey = "Software\\VLD\\KDMap\\KDMap\\Shares";

// What the user is told when a request got no good answer, or could not be sent at all: the
// communications error with the request.
std::string CommunicationsMessage(std::string_view request);

// What the user is told of a config name longer than kMaxConfigName: that it is too long, and
// the limit (the name itself is not repeated: it would not fit the box).
std::string ConfigNameTooLong(std::size_t length);

// Equal but for the case of letters, as trackers and the registry compare their words.
bool SameLetters(std::string_view a, std::string_view b);

// A reply matches when it starts with word (case ignored) followed by ':'; value is the rest.
// A reply with a NUL inside never matches.
bool MatchReply(std::string_view reply, std::string_view word, std::string* value = nullptr);

// A discovery answer "HOSTNAME:<name>": true with the shown name (unprintable bytes as '?',
// at most kMaxTrackerName characters).
bool ParseHostnameReply(std::string_view reply, std::string& name);
std::string CleanName(std::string_view name);

struct KDCameraParams {
    int gain = 0;
    int exposure = 8;
    int whiteRed = 80;
    int whiteBlue = 80;
};
// Reads a "GOTCAMPARAMS" value: the camera index (-1 when the value does not start with a
// digit) and each number after its key; a missing key or a number beyond int keeps the default.
int ParseCameraParams(std::string_view value, KDCameraParams& params);

// The text without leading and trailing white space, as the dialogs read their edits.
std::string TrimBlanks(std::string_view text);

// A name that may stand as one file name in a share: not empty, not "." or "..", and without
// '/', '\\', ':' or control bytes.
bool IsPlainName(std::string_view name);
// Four decimal parts 0 to 255, as a tracker's address is written into share paths.
bool IsDottedAddress(std::string_view text);
// The dotted decimal form of an address in host order.
std::string DottedAddress(std::uint32_t address);

// "\\\\<address>\\<share>" as the editor writes share paths.
std::string ShareUnc(std::string_view address, std::string_view share);
// The folder where the administrator mounts the trackers' shares; empty when not set.
std::filesystem::path ShareRoot();
// \\<dotted address>\<configs|snapshots>[\<plain name>]... to <root>/<address>/<share>/...;
// nothing for any other form or without a root.
std::optional<std::filesystem::path> ResolveShare(const std::filesystem::path& root, std::string_view unc);
// The config names in a folder: regular files (never symlinks) named <plain name>.kdm, in the
// order the folder lists them, without the extension. Empty when the folder cannot be read.
std::vector<std::string> ListConfigs(const std::filesystem::path& folder);
std::vector<std::string> ListConfigs(const vld::files::Folder& folder);

}  // namespace kdlink

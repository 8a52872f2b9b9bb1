#include "InstallRoot.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "DelayLoad.h"
#include "vld/settings.h"

#ifndef VLD_INSTALL_BASE
#define VLD_INSTALL_BASE "/opt/vld"
#endif

namespace {

using vld::settings::Hive;

constexpr const char* kVeldaneKey = "SOFTWARE\\Veldane";
constexpr const char* kSystemWideKey = "SOFTWARE\\Veldane\\VLD System Wide Settings";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Copies text into buffer, cut to fit and always terminated; false when it was cut.
bool copyTerminated(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    std::size_t room = std::size_t(size) - 1;
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size();
}

std::optional<std::string> installRootSetting() {
    auto value = vld::settings::readUtf8String(Hive::LocalMachine, kVeldaneKey, "InstallRoot");
    if (!value) return std::nullopt;
    std::string text = *value;
    auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    // A root exported on another system ("C:\\VLD") is the tree this library lies in, as the
    // base path is; the log says so once for each such root.
    bool own = false;
    std::string here = vld::delayload::FolderOnThisMachine(text, &own);
    if (own) {
        static std::mutex lock;
        static std::string told;
        std::lock_guard g(lock);
        if (told != text) {
            told = text;
            VLDLOG(WARN, "InstallRoot \"%s\" is no folder on this system; the installation at %s serves\n", text.c_str(),
                   here.c_str());
        }
    }
    return here;
}

// The root when the settings name none: the tree this library lies in, so an installation
// moved or made under another prefix uses itself; the prefix it was built for only when the
// library lies in no such tree.
std::string defaultRoot(bool& found) {
    std::string tree;
    found = vld::delayload::OwnTree(tree);
    return found ? tree : std::string(VLD_INSTALL_BASE);
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A relative path of the system's callers and files ('\\' between folders, letters in any
// case) as a path below root: each part as given when it is there, else the entry of its folder
// that matches it without regard to case (the first by name when several do). Parts that match
// nothing are kept as given, so a file still to be made gets the name asked for.
std::string belowRoot(const std::string& root, const char* path) {
    namespace fs = std::filesystem;
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // "\\x" is relative to the root as well (the drive's root on the original system).
    relative.erase(0, relative.find_first_not_of('/'));
    fs::path result(root);
    bool found = true;
    for (const fs::path& part : fs::path(relative)) {
        fs::path next = result / part;
        std::error_code ec;
        if (found && !part.empty() && !fs::exists(next, ec)) {
            const std::string name = part.string();
            std::string match;
            for (fs::directory_iterator it(result, ec), end; !ec && it != end; it.increment(ec)) {
                std::string entry = it->path().filename().string();
                if (equalNoCase(entry, name) && (match.empty() || entry < match)) match = entry;
            }
            if (match.empty())
                found = false;
            else
                next = result / match;
        }
        result = next;
    }
    return result.string();
}

}  // namespace

bool isAbsPath(const char* path) {
    if (!path) return false;
    // On this system a single leading '/' is absolute too.
    if (path[0] == '/') return true;
    if (std::strlen(path) < 3) return false;
    return path[1] == ':' || (isSeparator(path[0]) && isSeparator(path[1]));
}

bool VLDInstallRoot(char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    auto root = installRootSetting();
    // A root longer than the caller's buffer is not read, as a registry read would refuse it.
    if (root && copyTerminated(*root, buffer, size)) return true;
    bool found = false;
    const std::string fallback = defaultRoot(found);
    return copyTerminated(fallback, buffer, size) && found && !root;
}

bool VLDifyPath(const char* path, char* out, int size) {
    if (!path || isAbsPath(path) || !out || size <= 0) return false;
    if (auto placed = vld::toolbox::placeUnderInstallRoot(path)) return copyTerminated(*placed, out, size);
    copyTerminated(VLD_INSTALL_BASE, out, size);
    return false;
}

namespace vld::toolbox {

std::string installRoot(bool* found) {
    bool own = true;
    std::optional<std::string> root = installRootSetting();
    if (!root) root = defaultRoot(own);
    if (found) *found = own;
    return *root;
}

std::optional<std::string> placeUnderInstallRoot(const std::string& path) {
    if (isAbsPath(path.c_str())) return std::nullopt;
    bool found = false;
    const std::string root = installRoot(&found);
    if (!found) return std::nullopt;
    return belowRoot(root, path.c_str());
}

}  // namespace vld::toolbox

bool DeveloperMode() {
    auto value = vld::settings::read(Hive::LocalMachine, kSystemWideKey, "DEVELOPER_MODE");
    if (!value) return false;
    // Read as the 4 bytes a DWORD takes; a longer value does not fit and counts as not set.
    std::vector<std::uint8_t> raw = value->raw();
    if (raw.size() > 4) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) v |= std::uint32_t(raw[i]) << (8 * i);
    return v == 1;
}

#include "InstallRoot.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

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
    auto value = vld::settings::read(Hive::LocalMachine, kVeldaneKey, "InstallRoot");
    if (!value || value->type != vld::settings::Type::String) return std::nullopt;
    std::string text = value->text;
    auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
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
    copyTerminated(VLD_INSTALL_BASE, buffer, size);
    return false;
}

bool VLDifyPath(const char* path, char* out, int size) {
    if (!path || isAbsPath(path) || !out || size <= 0) return false;
    auto root = installRootSetting();
    if (!root) {
        copyTerminated(VLD_INSTALL_BASE, out, size);
        return false;
    }
    std::string joined = (std::filesystem::path(*root) / path).string();
    return copyTerminated(joined, out, size);
}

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

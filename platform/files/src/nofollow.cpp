#include "vld/nofollow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>

#include "vld/replacingfile.h"
#include "vld/wholefile.h"

namespace vld::files {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Why the entry `name` of the folder at = (or the path itself with AT_FDCWD) did not open as a
// folder; error is the open's.
std::string Reason(int at, const char* name, const std::string& shown, int error) {
    // With O_DIRECTORY a link comes back as ENOTDIR (or ELOOP): the entry itself tells which.
    struct stat st{};
    if ((error == ENOTDIR || error == ELOOP) && ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return shown + " is a link, not a folder";
    if (error == ENOTDIR) return shown + " is not a folder";
    return shown + ": " + std::strerror(error);
}

// Owned by the runner, or by root where that is allowed.
bool OwnedRight(int fd, const TreeRules& rules) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_uid == ::geteuid() || (rules.rootMayOwn && st.st_uid == 0));
}

}  // namespace

Folder::~Folder() {
    if (m_fd >= 0) ::close(m_fd);
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool IsSingleName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Folder OpenTree(const std::filesystem::path& base, const std::vector<std::string>& names, const TreeRules& rules,
                std::string* why) {
    const auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return Folder();
    };
    for (const std::string& name : names)
        if (!IsSingleName(name)) return fail("\"" + name + "\" is not a folder name");
    if (base.empty()) return fail("no folder given");
    if (rules.create) {
        std::error_code ec;
        if (base.has_parent_path()) std::filesystem::create_directories(base.parent_path(), ec);
        ::mkdir(base.c_str(), 0700);
    }
    Folder current(::open(base.c_str(), kFolderFlags | (rules.baseMayBeLink ? 0 : O_NOFOLLOW)));
    std::string shown = base.string();
    if (!current) return fail(Reason(AT_FDCWD, base.c_str(), shown, errno));
    if (!OwnedRight(current.fd(), rules)) return fail(shown + " belongs to another user");
    for (const std::string& name : names) {
        shown += "/" + name;
        if (rules.create) ::mkdirat(current.fd(), name.c_str(), 0700);
        Folder next(::openat(current.fd(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        if (!next) return fail(Reason(current.fd(), name.c_str(), shown, errno));
        if (!OwnedRight(next.fd(), rules)) return fail(shown + " belongs to another user");
        current = std::move(next);
    }
    return current;
}

int CreateExclusive(const Folder& folder, const std::string& name, mode_t mode) {
    if (!folder || !IsSingleName(name)) return -1;
    return ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReplaceFile(const Folder& folder, const std::string& name, std::string_view bytes, std::string* why) {
    if (!folder || !IsSingleName(name)) {
        if (why) *why = "\"" + name + "\" is not a file name";
        return false;
    }
    ReplacingFile file(folder, name);
    if (file.Open() && file.Write(bytes) && file.Commit()) return true;
    if (why) *why = name + ": " + std::strerror(file.Error());
    return false;
}

std::optional<std::string> ReadFile(const Folder& folder, const std::string& name, std::uintmax_t maxBytes) {
    if (!folder || !IsSingleName(name)) return std::nullopt;
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes = ReadOpenedFile(fd, nullptr, maxBytes);
    ::close(fd);
    return bytes;
}

bool RemoveFile(const Folder& folder, const std::string& name) {
    if (!folder || !IsSingleName(name)) return false;
    struct stat st{};
    // unlinkat never follows a link: should the entry change after the look, the entry goes,
    // not what it names.
    return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           ::unlinkat(folder.fd(), name.c_str(), 0) == 0;
}

std::vector<FileEntry> ListFiles(const Folder& folder) {
    std::vector<FileEntry> files;
    if (!folder) return files;
    const int fd = ::openat(folder.fd(), ".", kFolderFlags);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return files;
    }
    while (const dirent* e = ::readdir(dir)) {
        struct stat st{};
        if (::fstatat(folder.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back({e->d_name, static_cast<std::uintmax_t>(st.st_size),
                         std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    ::closedir(dir);
    return files;
}

}  // namespace vld::files

#include "vld/replacingfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "vld/namebeside.h"
#include "vld/nofollow.h"

namespace vld {

namespace {

namespace fs = std::filesystem;

// The file a chain of links at path ends in, even where it does not exist yet (a link to a file
// still to be made): a save through the link makes that file and leaves the link.
fs::path FollowLinks(fs::path path) {
    std::error_code ec;
    if (fs::path real = fs::canonical(path, ec); !ec) return real;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : m_target(std::move(target)) {}

ReplacingFile::ReplacingFile(const files::Folder& folder, std::string name)
    : m_target(name), m_name(std::move(name)), m_folder(folder.fd()), m_ownFolder(false) {}

ReplacingFile::~ReplacingFile() {
    Discard();
    if (m_ownFolder && m_folder >= 0) ::close(m_folder);
}

void ReplacingFile::Discard() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (std::exchange(m_made, false)) ::unlinkat(m_folder, m_temp.c_str(), 0);
}

bool ReplacingFile::fail(const char* step, int error) {
    Discard();
    m_step = step;
    m_error = error;
    return false;
}

bool ReplacingFile::Open() {
    if (m_error != 0 || m_made) return false;
    if (m_ownFolder) {
        m_target = FollowLinks(m_target);
        m_name = m_target.filename().native();
        fs::path folder = m_target.parent_path();
        if (folder.empty()) folder = ".";
        m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0) return fail("created", errno);
    }
    if (m_folder < 0 || !files::IsSingleName(m_name)) return fail("created", m_folder < 0 ? EBADF : EINVAL);
    struct stat old {};
    const bool replacing = ::fstatat(m_folder, m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    // Made exclusively, so never through a link or over someone else's file; a name taken by a
    // save that never finished only sends this one to the next name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = NameBeside(m_name, "", attempt == 0 ? std::string(".saving") : ".saving" + std::to_string(attempt));
        // A file that replaces another is its owner's alone until it has the other's permissions.
        m_fd = ::openat(m_folder, m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        replacing ? 0600 : 0666);
        if (m_fd >= 0 || errno != EEXIST) break;
    }
    if (m_fd < 0) return fail("created", errno);
    m_made = true;
    if (replacing) {
        // Owner and group first: changing them may clear the set-id bits the mode then puts back.
        // Only root may give the file its old owner, and a user outside the old file's group
        // cannot give it that group; a file system without owners or permissions (a FAT stick)
        // refuses both, and its files need neither.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(m_fd, old.st_uid, old.st_gid) != 0)
                (void)::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);
        }
        (void)::fchmod(m_fd, old.st_mode & 07777);
    }
    return true;
}

bool ReplacingFile::Write(std::span<const std::byte> bytes) {
    if (m_fd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("written", n < 0 ? errno : EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReplacingFile::Commit() {
    if (m_fd < 0) return false;
    if (::fsync(m_fd) != 0 && errno != EINVAL) return fail("written", errno);
    // A full disk may report itself only at the close.
    if (::close(std::exchange(m_fd, -1)) != 0) return fail("written", errno);
    if (::renameat(m_folder, m_temp.c_str(), m_folder, m_name.c_str()) != 0) return fail("replaced", errno);
    m_made = false;
    // The new name is on the disk once its folder is; a file system that cannot sync a folder
    // keeps it there on its own.
    if (::fsync(m_folder) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EBADF) {
        m_step = "replaced";
        m_error = errno;
        return false;
    }
    return true;
}

std::string ReplacingFile::Reason() const {
    if (m_error == 0) return {};
    return std::string("The file could not be ") + m_step + ": " + std::strerror(m_error) + ".";
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    if (!ec) return false;
    std::error_code left, right;
    const std::filesystem::path x = std::filesystem::absolute(a, left).lexically_normal();
    const std::filesystem::path y = std::filesystem::absolute(b, right).lexically_normal();
    return !left && !right && x == y;
}

bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, std::string* why) {
    ReplacingFile file(target);
    if (file.Open() && file.Write(bytes) && file.Commit()) return true;
    if (why) *why = file.Reason();
    return false;
}

}  // namespace vld

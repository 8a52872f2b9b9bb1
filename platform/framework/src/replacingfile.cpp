#include "vld/replacingfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "vld/namebeside.h"

namespace vld {

ReplacingFile::ReplacingFile(std::filesystem::path target) : m_target(std::move(target)) {}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (std::exchange(m_made, false)) {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
    }
}

bool ReplacingFile::fail(const char* step, int error) {
    discard();
    m_step = step;
    m_error = error;
    return false;
}

bool ReplacingFile::Open() {
    if (m_error != 0 || m_made) return false;
    // Through a link the file it names is replaced, and the link stays as it is.
    std::error_code ec;
    if (std::filesystem::path real = std::filesystem::canonical(m_target, ec); !ec)
        m_target = std::move(real);
    m_temp = m_target.parent_path() / NameBeside(m_target.filename().native(), "", ".saving");
    struct stat old {};
    const bool replacing = ::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file that replaces another is its owner's alone until it has the other's permissions.
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, replacing ? 0600 : 0666);
    if (m_fd < 0) return fail("created", errno);
    m_made = true;
    // A file system without permissions (a FAT stick) refuses this, and its files need none.
    if (replacing) (void)::fchmod(m_fd, old.st_mode & 07777);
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
    if (::fsync(m_fd) != 0) return fail("written", errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) return fail("written", errno);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return fail("replaced", errno);
    m_made = false;
    // The new name is on the disk once its folder is; a file system that cannot sync a folder
    // keeps it there on its own.
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        const int synced = ::fsync(dir);
        const int error = errno;
        ::close(dir);
        if (synced != 0 && error != EINVAL && error != ENOTSUP) return fail("replaced", error);
    }
    return true;
}

}  // namespace vld

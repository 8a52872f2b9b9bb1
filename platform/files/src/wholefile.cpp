#include "vld/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace vld::files {

namespace {

using Bytes = std::optional<std::string>;

Bytes Fail(ReadFailure* failure, int error, std::string why) {
    if (failure) {
        failure->error = error;
        failure->why = std::move(why);
    }
    return std::nullopt;
}

Bytes FailErrno(ReadFailure* failure, int error) { return Fail(failure, error, std::string(std::strerror(error)) + "."); }

// Why what is at st is not read as a file.
Bytes NotAFile(ReadFailure* failure, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return Fail(failure, EISDIR, "Is a folder, not a file.");
    if (S_ISFIFO(st.st_mode)) return Fail(failure, ENXIO, "Is a named pipe, not a file.");
    if (S_ISSOCK(st.st_mode)) return Fail(failure, ENXIO, "Is a socket, not a file.");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Fail(failure, ENXIO, "Is a device, not a file.");
    return Fail(failure, ENXIO, "Is not a regular file.");
}

std::string Size(std::uintmax_t bytes) {
    if (bytes >= (std::uintmax_t(1) << 20) && bytes % (std::uintmax_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Bytes TooLarge(ReadFailure* failure, std::uintmax_t maxBytes) {
    return Fail(failure, EFBIG, "Is larger than " + Size(maxBytes) + ", the most this program reads.");
}

}  // namespace

int OpenForReading(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::optional<std::string> ReadOpenedFile(int fd, ReadFailure* failure, std::uintmax_t maxBytes) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return FailErrno(failure, errno);
    if (!S_ISREG(st.st_mode)) return NotAFile(failure, st);
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return TooLarge(failure, maxBytes);
    std::string bytes;
    // The size said is a hint: a file may grow or shrink while it is read, and a file of the
    // kernel's says 0 and has more.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxBytes) return TooLarge(failure, maxBytes);
            const std::size_t grown = bytes.size() < 4096 ? 4096 : bytes.size() * 2;
            bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(grown, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailErrno(failure, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) return TooLarge(failure, maxBytes);
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, ReadFailure* failure,
                                         std::uintmax_t maxBytes) {
    // Looked at before it is opened: opening some devices does something.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return FailErrno(failure, errno);
    if (!S_ISREG(st.st_mode)) return NotAFile(failure, st);
    const int fd = OpenForReading(path);
    if (fd < 0) return FailErrno(failure, errno);
    std::optional<std::string> bytes = ReadOpenedFile(fd, failure, maxBytes);
    ::close(fd);
    return bytes;
}

std::FILE* OpenRegularFile(const std::filesystem::path& path, ReadFailure* failure) {
    ReadFailure local;
    ReadFailure* told = failure ? failure : &local;
    const auto refused = [told](Bytes) {
        errno = told->error;
        return static_cast<std::FILE*>(nullptr);
    };
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return refused(FailErrno(told, errno));
    if (!S_ISREG(st.st_mode)) return refused(NotAFile(told, st));
    const int fd = OpenForReading(path);
    if (fd < 0) return refused(FailErrno(told, errno));
    // Looked at again: the name may have been replaced between the two looks.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return refused(S_ISREG(st.st_mode) ? FailErrno(told, error) : NotAFile(told, st));
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        return refused(FailErrno(told, error));
    }
    return file;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* why,
                                         std::uintmax_t maxBytes) {
    ReadFailure failure;
    std::optional<std::string> bytes = ReadWholeFile(path, &failure, maxBytes);
    if (!bytes && why) *why = std::move(failure.why);
    return bytes;
}

}  // namespace vld::files

#pragma once
// The one way a file is read whole. Only a regular file is read: a folder, a named pipe, a
// device or a socket at the path is refused without waiting on it (a pipe with no writer would
// block an open for good). A file larger than the reader takes is refused before a byte is read,
// and a read that fails part way is reported with the system's reason, never thrown.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace vld::files {

// The most a reader takes unless it says otherwise: documents run to tens of megabytes.
inline constexpr std::uintmax_t kLargestWholeFile = std::uintmax_t(256) << 20;

struct ReadFailure {
    int error = 0;    // the system's error number (EISDIR for a folder, EFBIG for a file too large, ...)
    std::string why;  // what to tell the user, as a sentence without the path: "Is a folder, not a file."
};

// The bytes of the regular file at path (a link is followed), or nothing with the reason.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, ReadFailure* failure = nullptr,
                                         std::uintmax_t maxBytes = kLargestWholeFile);
// The same, the reason alone.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* why,
                                         std::uintmax_t maxBytes = kLargestWholeFile);
// The same for a file already opened (O_NONBLOCK, so that a pipe did not block the open); the
// descriptor stays open.
std::optional<std::string> ReadOpenedFile(int fd, ReadFailure* failure, std::uintmax_t maxBytes);

// A regular file opened for a reader that takes it in parts (one that seeks, or streams): a
// folder, pipe, device or socket refused as ReadWholeFile refuses them, without waiting on a
// pipe. Nothing, with the reason (and errno set to it), when the file cannot be read.
std::FILE* OpenRegularFile(const std::filesystem::path& path, ReadFailure* failure = nullptr);

// The flags a whole-file read opens with: never waits on a pipe, never takes a terminal.
int OpenForReading(const std::filesystem::path& path);

}  // namespace vld::files

#pragma once
// A file written beside the one it replaces ("<name>.saving") and put in its place only once it
// is whole and on the disk: a save that fails, or a machine that stops, leaves the old file as
// it was, and a save that succeeds has reached the disk. The new file keeps the old one's
// permissions; a link is followed, and the file it names is replaced.
#include <cstddef>
#include <filesystem>
#include <span>

#include "vld/export.h"

namespace vld {

class VLD_EXPORT ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target);
    // A new file not put in place goes.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each step answers false once one has failed, with the system's reason in Error() and the
    // step in Step(): "created", "written" or "replaced".
    bool Open();
    bool Write(std::span<const std::byte> bytes);
    bool Write(std::span<const unsigned char> bytes) { return Write(std::as_bytes(bytes)); }
    // The bytes to the disk, the new file in the old one's place, the folder's new entry to the
    // disk.
    bool Commit();

    int Error() const { return m_error; }
    const char* Step() const { return m_step; }

private:
    void discard();
    bool fail(const char* step, int error);

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    int m_fd = -1;
    bool m_made = false;
    int m_error = 0;
    const char* m_step = "";
};

}  // namespace vld

#pragma once
// The one way a file is replaced: the new bytes go into a file made beside the old one, and it is
// put in the old one's place only once it is whole and on the disk. A save that fails, or a
// machine that stops, leaves the old file as it was; a save that succeeds has reached the disk.
//
// - A link at the target is followed: the file it names is replaced and the link stays a link.
// - The file beside it is made exclusively and never through a link, so an entry someone planted
//   at its name is neither written through nor replaced; a leftover of a crashed save only makes
//   the new file take another name.
// - The new file gets the old one's permissions, group and owner where the user may give them.
// - A failure at any step removes the new file and leaves the old one untouched.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vld {

namespace files {
class Folder;
}

class ReplacingFile {
public:
    // The file at target (a link there is followed).
    explicit ReplacingFile(std::filesystem::path target);
    // The entry `name` of an open folder, replaced as an entry: a link of that name is replaced,
    // never followed. For folders another local user may write into.
    ReplacingFile(const files::Folder& folder, std::string name);
    // A new file not put in place goes.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each step answers false once one has failed, with the system's reason in Error() and the
    // step in Step(): "created", "written" or "replaced".
    bool Open();
    bool Write(std::span<const std::byte> bytes);
    bool Write(std::span<const unsigned char> bytes) { return Write(std::as_bytes(bytes)); }
    bool Write(std::string_view text) { return Write(std::as_bytes(std::span(text.data(), text.size()))); }
    // The bytes to the disk, the new file in the old one's place, the folder's new entry to the
    // disk.
    bool Commit();
    // Gives up: the new file goes, the old one stays.
    void Discard();

    int Error() const { return m_error; }
    const char* Step() const { return m_step; }
    // "<target>: could not be <step>: <the system's reason>", for a message.
    std::string Reason() const;
    // The file that is replaced (the one a link named, where the target was a link).
    const std::filesystem::path& Target() const { return m_target; }

private:
    bool fail(const char* step, int error);

    std::filesystem::path m_target;
    std::string m_name;       // the entry replaced, in m_folder
    std::string m_temp;       // the new file's entry, in m_folder
    int m_folder = -1;
    bool m_ownFolder = true;  // opened here, closed here
    int m_fd = -1;
    bool m_made = false;
    int m_error = 0;
    const char* m_step = "";
};

// Replaces the file at target with bytes in one call; false with the reason in why (as
// ReplacingFile::Reason) when any step failed, the old file then as it was.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, std::string* why = nullptr);

// Whether the two names reach one file (through a link or a second name of it too); a name not
// on the disk is compared as written, made absolute. For a writer that must not replace the
// document its program has open.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vld

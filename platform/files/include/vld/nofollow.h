#pragma once
// Folders and files below a base folder, reached one level at a time and never through a
// symbolic link: for programs that write into folders another local user may have prepared,
// so a planted link can neither lead a write elsewhere nor have a file elsewhere removed.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vld::files {

// An open folder; closed with the object.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder();
    Folder(Folder&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

struct TreeRules {
    // Missing levels (the base too) are made, for the runner alone (mode 0700).
    bool create = false;
    // The base may be reached through a link (a folder an administrator named, such as a
    // mount); the levels below it never.
    bool baseMayBeLink = false;
    // Folders owned by root pass as well as the runner's own.
    bool rootMayOwn = false;
};

// One component of a path: not empty, not "." or "..", without '/' or a NUL.
bool IsSingleName(std::string_view name);

// Opens base, then each name below it in turn. Every level must be a folder owned by the
// runner (or root, where the rules allow); none below the base may be a link. An empty
// Folder, with the reason in why, when one is not.
Folder OpenTree(const std::filesystem::path& base, const std::vector<std::string>& names, const TreeRules& rules,
                std::string* why = nullptr);

// A new regular file `name` in the folder, made exclusively (never over an existing entry, so
// never through a link): its descriptor, or -1.
int CreateExclusive(const Folder& folder, const std::string& name, mode_t mode = 0644);
// Writes the bytes whole; false on any short or failed write.
bool WriteAll(int fd, std::string_view bytes);
// Puts the bytes into the folder as `name`: written whole into a new file beside it, then
// renamed over the name, so a link or a file linked elsewhere under that name is replaced,
// never written through.
bool ReplaceFile(const Folder& folder, const std::string& name, std::string_view bytes, std::string* why = nullptr);
// The bytes of the regular file `name` (never through a link), when it has at most maxBytes.
std::optional<std::string> ReadFile(const Folder& folder, const std::string& name, std::uintmax_t maxBytes);
// Removes `name` from the folder when it is a regular file: a link or folder of that name stays.
bool RemoveFile(const Folder& folder, const std::string& name);

struct FileEntry {
    std::string name;
    std::uintmax_t bytes = 0;
    std::int64_t modified = 0;  // ns since 1970
};
// The regular files of the folder (links and folders left out), in the order it lists them.
std::vector<FileEntry> ListFiles(const Folder& folder);

}  // namespace vld::files

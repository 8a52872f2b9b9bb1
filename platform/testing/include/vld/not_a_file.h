#pragma once
// What may stand at a path a program reads whole, other than the file it expects: each the way a
// test makes it, and the reason the program gives for refusing it. The rows are the same for
// every program; each test walks them over the ways its user reaches a reader.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vld::testing {

struct NotAFile {
    const char* what;
    std::string why;  // the reason the refusal gives
    // Puts the thing at path.
    void (*make)(const std::filesystem::path& path);
    bool setsItsOwnTime;  // false for a link: its time is its target's
};

inline std::vector<NotAFile> NotAFileRows() {
    namespace fs = std::filesystem;
    std::vector<NotAFile> rows = {
        {"a folder", "Is a folder, not a file.",
         [](const fs::path& p) { fs::create_directory(p); }, true},
        {"a pipe with no writer", "Is a named pipe, not a file.",
         [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, true},
        {"a device", "Is a device, not a file.",
         [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
        // A sparse file far larger than memory: refused before a byte of it is read.
        {"a file larger than the reader takes", "Is larger than 256 MiB, the most this program reads.",
         [](const fs::path& p) {
             std::ofstream(p) << "x";
             fs::resize_file(p, std::uintmax_t(1) << 40);
         },
         true},
        // A file that says it is empty and fails when read.
        {"a read that fails", "Input/output error.",
         [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }, false},
    };
    // Root reads whatever the mode says.
    if (::geteuid() != 0)
        rows.push_back({"an unreadable file", "Permission denied.",
                        [](const fs::path& p) {
                            std::ofstream(p) << "x";
                            fs::permissions(p, fs::perms::none);
                        },
                        true});
    return rows;
}

}  // namespace vld::testing

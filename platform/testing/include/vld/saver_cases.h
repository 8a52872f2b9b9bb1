#pragma once
// The cases every saver that replaces a file is tried against: what another user of a shared
// folder, a crashed save or a full disk leaves at the new file's name, and a target that is a
// link. Whatever happens, the old file and any file a link names keep their bytes and modes, and
// nothing of the save is left beside the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "vld/testing.h"

namespace vld::testing {

struct SaverCase {
    enum Beside { Nothing, LinkToVictim, Leftover };
    const char* what;
    Beside beside;       // what stands at "<name>.saving" before the save
    bool throughLink;    // the saver is given a link to the real file
    bool fullDisk;       // no file may grow past a few bytes while it saves
};

inline constexpr SaverCase kSaverCases[] = {
    {"a link planted at the new file's name", SaverCase::LinkToVictim, false, false},
    {"a link planted, the target a link", SaverCase::LinkToVictim, true, false},
    {"a leftover of a crashed save", SaverCase::Leftover, false, false},
    {"the target a link", SaverCase::Nothing, true, false},
    {"a full disk", SaverCase::Nothing, false, true},
    {"a full disk, the target a link", SaverCase::Nothing, true, true},
    {"a full disk and a planted link", SaverCase::LinkToVictim, false, true},
};

inline std::set<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Runs save on a file `name` that holds `old` (mode 0640), once per case; save is given the path
// the user chose and answers whether the saver said it saved. A save under a full disk must say
// it failed; the others must replace the real file's bytes and nothing else.
inline void CheckSaverCases(const std::string& name, const std::string& old,
                            const std::function<bool(const std::filesystem::path& target)>& save,
                            rlim_t fullDiskBytes = 8) {
    namespace fs = std::filesystem;
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const fs::perms victimMode = fs::perms::owner_read | fs::perms::owner_write;
    const std::string victim = "someone's private notes";
    for (const SaverCase& c : kSaverCases) {
        SCOPED_TRACE(c.what);
        TempDir dir("saver");
        fs::create_directory(dir / "real");
        const fs::path real = dir / "real" / name;
        writeFile(real, old);
        fs::permissions(real, kept);
        writeFile(dir / "victim.txt", victim);
        fs::permissions(dir / "victim.txt", victimMode);
        fs::path target = real;
        if (c.throughLink) {
            target = dir / name;
            fs::create_symlink(fs::path("real") / name, target);
        }
        const fs::path beside = real.parent_path() / (name + ".saving");
        if (c.beside == SaverCase::LinkToVictim) fs::create_symlink(dir / "victim.txt", beside);
        if (c.beside == SaverCase::Leftover) writeFile(beside, "half a save");
        const std::set<std::string> before = EntriesOf(real.parent_path());
        bool saved;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fullDisk) limit.emplace(fullDiskBytes);
            saved = save(target);
        }
        EXPECT_EQ(saved, !c.fullDisk);
        if (c.fullDisk) {
            EXPECT_EQ(slurp(real), old) << "the old file is as it was";
        } else {
            EXPECT_NE(slurp(real), old) << "the save reached the real file";
            EXPECT_FALSE(slurp(real).empty());
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
        EXPECT_EQ(fs::status(real).permissions(), kept);
        EXPECT_EQ(slurp(dir / "victim.txt"), victim);
        EXPECT_EQ(fs::status(dir / "victim.txt").permissions(), victimMode);
        EXPECT_EQ(fs::is_symlink(target), c.throughLink) << "a link stays a link";
        EXPECT_EQ(EntriesOf(real.parent_path()), before) << "nothing of the save is left beside the file";
        if (c.beside == SaverCase::Leftover) EXPECT_EQ(slurp(beside), "half a save");
        if (c.beside == SaverCase::LinkToVictim) EXPECT_TRUE(fs::is_symlink(beside));
    }
}

}  // namespace vld::testing

// Replacing a file: what is left when a step fails, and what the replaced file keeps.
#include "vld/replacingfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "vld/namebeside.h"
#include "vld/nofollow.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Replace(const fs::path& target, std::string_view text) {
    vld::ReplacingFile file(target);
    return file.Open() && file.Write(std::as_bytes(std::span(text.data(), text.size()))) && file.Commit();
}

TEST(NameBeside, FitsInAFolderEntryWithoutSplittingACharacter) {
    const std::string longest = std::string(251, 'n') + "\xF0\x9F\x8E\xB5";  // 255 bytes
    struct Case {
        std::string name, prefix, suffix, expected;
    } const cases[] = {
        {"a.ktd", "", ".saving", "a.ktd.saving"},
        {"a.ktd", ".", ".XXXXXX", ".a.ktd.XXXXXX"},
        {std::string(248, 'n'), "", ".saving", std::string(248, 'n') + ".saving"},
    };
    for (const Case& c : cases) EXPECT_EQ(vld::NameBeside(c.name, c.prefix, c.suffix), c.expected);

    for (const std::string& name : {std::string(249, 'n'), longest, std::string(4000, 'n')}) {
        const std::string beside = vld::NameBeside(name, ".", ".saving");
        EXPECT_LE(beside.size(), vld::kLongestName);
        EXPECT_TRUE(beside.starts_with(".nnnn")) << beside;
        EXPECT_TRUE(beside.ends_with(".saving")) << beside;
    }
    // Cut before the four-byte character, never inside it.
    const std::string cut = vld::NameBeside(longest, "", ".saving");
    EXPECT_EQ(cut.find('\xF0'), std::string::npos) << cut;
    EXPECT_EQ(cut.find('\x9F'), std::string::npos) << cut;
    // Two long names that begin alike get names of their own.
    EXPECT_NE(vld::NameBeside(std::string(300, 'n') + "1", "", ".saving"),
              vld::NameBeside(std::string(300, 'n') + "2", "", ".saving"));
}

TEST(ReplacingFile, KeepsPermissionsLinksAndTheLongestNames) {
    const std::string longest = std::string(251, 'r') + "\xF0\x9F\x8E\xB5";
    struct Case {
        const char* what;
        std::string name;
        fs::perms mode;
        bool throughLink;
    } const cases[] = {
        {"private file", "a.ktd", fs::perms::owner_read | fs::perms::owner_write, false},
        {"group may write", "b.ktd", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write,
         false},
        {"longest name", longest, fs::perms::owner_read | fs::perms::owner_write, false},
        {"through a link", "c.ktd", fs::perms::owner_read | fs::perms::owner_write, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vld::testing::TempDir dir("replacing");
        const fs::path file = dir / c.name;
        EXPECT_TRUE(Replace(file, "first"));
        fs::permissions(file, c.mode);
        fs::path saved = file;
        if (c.throughLink) {
            saved = dir / "link.ktd";
            fs::create_symlink(file, saved);
        }
        EXPECT_TRUE(Replace(saved, "second"));
        EXPECT_EQ(ReadAll(file), "second");
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        EXPECT_EQ(fs::is_symlink(saved), c.throughLink);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.throughLink ? 2 : 1)
            << "nothing left beside it";
    }
}

TEST(ReplacingFile, AFailedStepSaysWhichAndLeavesNothing) {
    vld::testing::TempDir dir("replacing");
    {
        vld::ReplacingFile file(dir / "missing" / "a.ktd");
        EXPECT_FALSE(file.Open());
        EXPECT_STREQ(file.Step(), "created");
        EXPECT_EQ(file.Error(), ENOENT);
    }
    {
        // A name longer than a folder entry holds: the new file has a name that fits, and
        // putting it in place fails.
        vld::ReplacingFile file(dir / std::string(vld::kLongestName + 1, 'n'));
        ASSERT_TRUE(file.Open());
        EXPECT_FALSE(file.Commit());
        EXPECT_STREQ(file.Step(), "replaced");
        EXPECT_EQ(file.Error(), ENAMETOOLONG);
    }
    {
        // The target is a folder: the new file is made and written, and putting it in place fails.
        fs::create_directory(dir / "folder");
        vld::ReplacingFile file(dir / "folder");
        ASSERT_TRUE(file.Open());
        EXPECT_TRUE(file.Write(std::as_bytes(std::span("x", 1))));
        EXPECT_FALSE(file.Commit());
        EXPECT_STREQ(file.Step(), "replaced");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "only the folder is left";
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// What another user of a shared folder, a crash or a full disk leaves at the new file's name, or
// does while the file is written: the old file, any file a link names and anything planted keep
// their bytes and modes, and a save that fails leaves nothing of its own.
TEST(ReplacingFile, APlantedLinkALeftoverOrAFailedWriteLosesNothing) {
    enum class Beside { Nothing, LinkToVictim, Leftover, FolderOfThatName };
    struct Case {
        const char* what;
        Beside beside;
        bool throughLink;   // the target is a link to the real file
        rlim_t sizeLimit;   // 0: none
        bool saved;
    } const cases[] = {
        {"a link planted at the new file's name", Beside::LinkToVictim, false, 0, true},
        {"a link planted, the target a link", Beside::LinkToVictim, true, 0, true},
        {"a leftover of a crashed save", Beside::Leftover, false, 0, true},
        {"a folder at the new file's name", Beside::FolderOfThatName, false, 0, true},
        {"a full disk", Beside::Nothing, false, 10, false},
        {"a full disk, the target a link", Beside::Nothing, true, 10, false},
        {"a full disk and a planted link", Beside::LinkToVictim, false, 10, false},
    };
    const std::string old = "the document as it was saved last week";
    const std::string victim = "someone's private notes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vld::testing::TempDir dir("replacing");
        fs::create_directory(dir / "real");
        const fs::path real = dir / "real" / "doc.ktd";
        vld::testing::writeFile(real, old);
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        vld::testing::writeFile(dir / "victim.txt", victim);
        fs::permissions(dir / "victim.txt", fs::perms::owner_read | fs::perms::owner_write);
        fs::path target = real;
        if (c.throughLink) {
            target = dir / "doc.ktd";
            fs::create_symlink("real/doc.ktd", target);
        }
        const fs::path beside = real.parent_path() / "doc.ktd.saving";
        switch (c.beside) {
            case Beside::Nothing: break;
            case Beside::LinkToVictim: fs::create_symlink(dir / "victim.txt", beside); break;
            case Beside::Leftover: vld::testing::writeFile(beside, "half a save"); break;
            case Beside::FolderOfThatName: fs::create_directory(beside); break;
        }
        const std::set<std::string> before = Entries(real.parent_path());
        const std::string text = "the new document, longer than the limit";
        bool saved;
        if (c.sizeLimit) {
            // In a child started as a program starts, the limit real: a write past it must fail,
            // not end the program with the new file left beside the old.
            const vld::testing::ChildEnd end = vld::testing::RunUnderFileSizeLimit(c.sizeLimit, [&] { return Replace(target, text); });
            EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
            saved = end.answer;
        } else {
            saved = Replace(target, text);
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(ReadAll(real), c.saved ? text : old);
        EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(ReadAll(dir / "victim.txt"), victim);
        EXPECT_EQ(fs::status(dir / "victim.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::is_symlink(target), c.throughLink);
        EXPECT_EQ(Entries(real.parent_path()), before) << "nothing of the save is left beside the file";
        if (c.beside == Beside::Leftover) {
            EXPECT_EQ(ReadAll(beside), "half a save");
        }
    }
}

// A file kept from other users by its group stays in that group when it is replaced, and one that
// root saves for another user stays that user's.
TEST(ReplacingFile, KeepsTheGroupAndOwnerWhereTheUserMayGiveThem) {
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    gid_t other = ::getegid();
    if (::geteuid() == 0) other = ::getegid() == 4 ? 5 : 4;  // root may give any group
    for (const gid_t g : groups)
        if (g != ::getegid()) other = g;
    if (other == ::getegid()) GTEST_SKIP() << "the user belongs to one group only";
    vld::testing::TempDir dir("replacing");
    const fs::path file = dir / "doc.ktd";
    vld::testing::writeFile(file, "first");
    const uid_t owner = ::geteuid() == 0 ? 1 : ::geteuid();
    ASSERT_EQ(::chown(file.c_str(), owner, other), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(Replace(file, "second"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(file), "second");
}

// In a folder another user may write into, the entry is what is replaced: a link there is
// replaced by the file, never written through.
TEST(ReplacingFile, InAnOpenFolderALinkIsReplacedNotFollowed) {
    vld::testing::TempDir dir("replacing");
    vld::testing::writeFile(dir / "victim.txt", "kept");
    fs::create_symlink(dir / "victim.txt", dir / "config.txt");
    fs::create_symlink(dir / "victim.txt", dir / "config.txt.saving");
    vld::files::Folder folder = vld::files::OpenTree(dir.path(), {}, {});
    ASSERT_TRUE(folder);
    std::string why;
    ASSERT_TRUE(vld::files::ReplaceFile(folder, "config.txt", "new", &why)) << why;
    EXPECT_FALSE(fs::is_symlink(dir / "config.txt"));
    EXPECT_EQ(ReadAll(dir / "config.txt"), "new");
    EXPECT_EQ(ReadAll(dir / "victim.txt"), "kept");
}

}  // namespace

namespace {

// Two names are one file when they reach it by any way (a link, a second name, another
// spelling of the path); names not on the disk are compared as written.
TEST(IsSameFile, EveryNameOfAFileIsThatFile) {
    vld::testing::TempDir dir("same-file");
    const fs::path map = dir / "k.kdm";
    vld::testing::writeFile(map, "map");
    vld::testing::writeFile(dir / "other.kdm", "other");
    fs::create_symlink(map, dir / "link.kdm");
    fs::create_hard_link(map, dir / "hard.kdm");
    fs::create_directories(dir / "sub");
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {map, map, true},
        {map, dir / "link.kdm", true},
        {map, dir / "hard.kdm", true},
        {map, dir / "sub" / ".." / "k.kdm", true},
        {map, dir / "other.kdm", false},
        {map, dir / "missing.kdm", false},
        {dir / "missing.kdm", dir / "sub" / ".." / "missing.kdm", true},
        {dir / "missing.kdm", dir / "missing2.kdm", false},
        {map, fs::path(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(vld::IsSameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace

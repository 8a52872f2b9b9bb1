#include "vld/nofollow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using vld::files::Folder;
using vld::files::TreeRules;
using vld::testing::slurp;

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class NoFollow : public ::testing::Test {
protected:
    vld::testing::TempDir dir{"nofollow"};
    fs::path base = dir / "shares";
    fs::path elsewhere = dir / "elsewhere";  // where a planted link leads
    void SetUp() override {
        fs::create_directories(elsewhere);
        Write(elsewhere / "notes.txt", "the runner's notes");
    }
};

// A link planted at any level of the tree stops the walk there; nothing is made behind it.
TEST_F(NoFollow, ALinkAtAnyLevelIsRefusedAndNothingIsMadeBehindIt) {
    struct Case {
        const char* name;
        fs::path link;        // planted as a link to elsewhere
        bool baseMayBeLink;
        bool opens;
    } cases[] = {
        {"the base", "shares", false, false},
        {"the base, allowed", "shares", true, true},
        {"a level below", "shares/127.0.0.2", false, false},
        {"a level below, base allowed", "shares/127.0.0.2", true, false},
        {"the last level", "shares/127.0.0.2/snapshots", false, false},
        {"no link", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::remove_all(elsewhere / "snapshots");
        fs::remove_all(elsewhere / "127.0.0.2");
        if (!c.link.empty()) {
            fs::create_directories((dir / c.link).parent_path());
            fs::create_directory_symlink(elsewhere, dir / c.link);
        }
        std::string why;
        TreeRules rules{.create = true, .baseMayBeLink = c.baseMayBeLink};
        const Folder f = vld::files::OpenTree(base, {"127.0.0.2", "snapshots"}, rules, &why);
        EXPECT_EQ(static_cast<bool>(f), c.opens) << why;
        if (!c.opens) {
            EXPECT_NE(why.find("is a link"), std::string::npos) << why;
            EXPECT_FALSE(fs::exists(elsewhere / "snapshots"));
        }
        EXPECT_EQ(slurp(elsewhere / "notes.txt"), "the runner's notes");
    }
}

TEST_F(NoFollow, MadeLevelsAreTheRunnersAloneAndNamesAreSingleComponents) {
    const Folder f = vld::files::OpenTree(base, {"a", "b"}, {.create = true});
    ASSERT_TRUE(f);
    for (const fs::path& p : {base, base / "a", base / "a" / "b"})
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
    for (const char* bad : {"..", ".", "", "a/b"}) {
        std::string why;
        EXPECT_FALSE(vld::files::OpenTree(base, {bad}, {.create = true}, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(vld::files::OpenTree(dir / "missing", {}, {})) << "nothing is made unless asked";
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A folder of another user is refused at any level; root's pass only where the rules say.
TEST_F(NoFollow, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    fs::create_directories(base / "127.0.0.2");
    ASSERT_EQ(::chown((base / "127.0.0.2").c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(vld::files::OpenTree(base, {"127.0.0.2"}, {.create = true, .rootMayOwn = true}, &why));
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(vld::files::OpenTree(base, {}, {}));
}

// Writes replace the entry, never what a link or a second name of the entry leads to; a removal
// takes regular files only; reads never follow a link.
TEST_F(NoFollow, FilesAreWrittenReadAndRemovedWithoutFollowingLinks) {
    const Folder f = vld::files::OpenTree(base, {}, {.create = true});
    ASSERT_TRUE(f);
    fs::create_symlink(elsewhere / "notes.txt", base / "linked.kdm");
    fs::create_hard_link(elsewhere / "notes.txt", base / "hard.kdm");
    Write(base / "plain.kdm", "old");
    // The longest name a folder holds, ending in a character outside the basic plane.
    const std::string longest = std::string(251, 'm') + "\xF0\x9F\x97\xBA";
    for (const std::string& name : {std::string("linked.kdm"), std::string("hard.kdm"),
                                    std::string("plain.kdm"), std::string("new.kdm"), longest}) {
        SCOPED_TRACE(name);
        std::string why;
        ASSERT_TRUE(vld::files::ReplaceFile(f, name, "map bytes", &why)) << why;
        EXPECT_EQ(slurp(base / name), "map bytes");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(base / name)));
    }
    EXPECT_EQ(slurp(elsewhere / "notes.txt"), "the runner's notes");
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 5)
        << "no temporary is left";

    EXPECT_EQ(vld::files::CreateExclusive(f, "plain.kdm"), -1) << "never over an existing entry";
    fs::create_symlink(elsewhere / "notes.txt", base / "snap.jpg");
    EXPECT_EQ(vld::files::CreateExclusive(f, "snap.jpg"), -1);
    EXPECT_FALSE(vld::files::ReadFile(f, "snap.jpg", 1000));
    EXPECT_FALSE(vld::files::RemoveFile(f, "snap.jpg"));
    EXPECT_TRUE(fs::is_symlink(base / "snap.jpg"));
    EXPECT_EQ(slurp(elsewhere / "notes.txt"), "the runner's notes");

    EXPECT_EQ(vld::files::ReadFile(f, "plain.kdm", 9), "map bytes");
    EXPECT_FALSE(vld::files::ReadFile(f, "plain.kdm", 8)) << "larger than allowed";
    EXPECT_TRUE(vld::files::RemoveFile(f, "plain.kdm"));
    EXPECT_FALSE(fs::exists(base / "plain.kdm"));

    std::vector<std::string> listed;
    for (const auto& e : vld::files::ListFiles(f)) listed.push_back(e.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"hard.kdm", "linked.kdm", longest, "new.kdm"}));
}

}  // namespace

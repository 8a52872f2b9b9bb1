// Replacing a file: what is left when a step fails, and what the replaced file keeps.
#include "vld/replacingfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vld/namebeside.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are stored. A file that cannot be opened reads as an empty
// string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Open, Write and Commit run in that order, and the first failure skips the rest. The result does
// not say which step failed; tests that need to know use ReplacingFile directly.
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
    // The last row adds 7 bytes of suffix to 248, exactly 255, and comes back uncut.
    for (const Case& c : cases) EXPECT_EQ(vld::NameBeside(c.name, c.prefix, c.suffix), c.expected);

    // With the prefix and suffix, 249 bytes come to 257, so even the shortest of these must be
    // cut. The cut falls in the name itself: its beginning and the whole suffix survive.
    for (const std::string& name : {std::string(249, 'n'), longest, std::string(4000, 'n')}) {
        const std::string beside = vld::NameBeside(name, ".", ".saving");
        EXPECT_LE(beside.size(), vld::kLongestName);
        EXPECT_TRUE(beside.starts_with(".nnnn")) << beside;
        EXPECT_TRUE(beside.ends_with(".saving")) << beside;
    }
    // Cut before the four-byte character, never inside it.
    const std::string cut = vld::NameBeside(longest, "", ".saving");
    // These are the first two bytes of the four-byte character, so finding either would mean that
    // a piece of it was left behind.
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
        // The folder is new, so this call creates the file. The mode is set afterwards, so the
        // second Replace has to carry it over from the file it replaces.
        EXPECT_TRUE(Replace(file, "first"));
        fs::permissions(file, c.mode);
        // The path given to the second Replace, while file goes on naming the real file. Reading
        // file afterwards shows that a save through the link reached its target.
        fs::path saved = file;
        if (c.throughLink) {
            saved = dir / "link.ktd";
            fs::create_symlink(file, saved);
        }
        EXPECT_TRUE(Replace(saved, "second"));
        EXPECT_EQ(ReadAll(file), "second");
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        // Had the new file taken the place of the link itself, this would no longer be a link.
        EXPECT_EQ(fs::is_symlink(saved), c.throughLink);
        // Counts the folder's entries: the file alone, or the file and its link. A leftover
        // temporary file would add one.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.throughLink ? 2 : 1)
            << "nothing left beside it";
    }
}

// Each block destroys its ReplacingFile before the folder is counted at the end, so that count
// shows what remains once the objects are gone.
TEST(ReplacingFile, AFailedStepSaysWhichAndLeavesNothing) {
    vld::testing::TempDir dir("replacing");
    {
        vld::ReplacingFile file(dir / "missing" / "a.ktd");
        // The parent folder does not exist and Open does not make it, so the first step already
        // fails. Step then names that step and Error holds its errno value.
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
        // A length of 1 leaves out the terminator of the literal.
        EXPECT_TRUE(file.Write(std::as_bytes(std::span("x", 1))));
        EXPECT_FALSE(file.Commit());
        EXPECT_STREQ(file.Step(), "replaced");
    }
    // The one entry is the folder made above, so neither new file outlived its failed Commit.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "only the folder is left";
}

}  // namespace

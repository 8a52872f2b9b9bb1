/*
 * Checks the recent file list: its menu texts, its order, the pruning of deleted files, and how it
 * is stored and read back. The tests add real files from a temporary folder, because entries whose
 * file is gone are dropped from the menu. They then look at the list in memory, at the single
 * values in the settings, or at the whole settings file. The last test makes storing impossible
 * and counts the notices.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VLDRecentFileList.h"
#include "vld/settings.h"
#include "vld/testing.h"

namespace fs = std::filesystem;
using vld::settings::Hive;

namespace {

// The number shown is index + start + 1. Up to 9 the digit is the access key, 10 has it on the
// zero ("1&0"), and 11 to 16 have none. A sum of 16 starts again at 1, as 8 + 8 shows. Ampersands
// in a name are doubled, or the menu would take them for access keys.
TEST(RecentFileMenu, EntriesAreNumberedFromTheStartIndexAndAmpersandsDoubled) {
    struct Case {
        int index;
        int start;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {0, 0, "a", "&1 a"},       {3, 0, "a", "&4 a"},        {0, 8, "a", "&9 a"},
        {1, 8, "a", "1&0 a"},      {2, 8, "a", "11 a"},        {3, 8, "a", "12 a"},
        {15, 0, "a", "16 a"},      {8, 8, "a", "&1 a"},        {0, 0, "A&B", "&1 A&&B"},
        {0, 0, "&&", "&1 &&&&"},   {0, 0, "/d/\xC3\xA9&.txt", "&1 /d/\xC3\xA9&&.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "+" + std::to_string(c.start) + " " + c.name);
        EXPECT_EQ(VLDRecentFileList::MenuText(c.index, c.start, c.name), c.expected);
    }
}

class RecentFiles : public ::testing::Test {
protected:
    void SetUp() override {
        vld::testing::useSettingsFiles({}, dir / "HKCU.reg");
        // The application's name is part of the settings key that stored reads, so it has to be
        // set before a list is saved.
        QCoreApplication::setApplicationName("RecentTest");
    }
    // Calling this again with the same name rewrites the file and returns the same path.
    std::string file(const std::string& name) {
        fs::path p = dir / name;
        std::ofstream(p) << "x";
        return p.string();
    }
    // Reads the saved value and not the list in memory; nullopt means that the entry is absent.
    static std::optional<std::string> stored(const char* entry) {
        return vld::settings::readString(Hive::CurrentUser, "Software\\VLD\\RecentTest\\Recent File List", entry);
    }
    vld::testing::TempDir dir{"vld-recent"};
};

TEST_F(RecentFiles, MenuTextsFollowTheStartIndex) {
    VLDRecentFileList list(0, "Recent File List", "File%d", 4, 200, 8);
    // Each Add goes to the top, so the names are added in reverse of the order expected.
    for (const char* n : {"d.ckt", "c.ckt", "b.ckt", "A&B.ckt"}) list.Add(file(n).c_str());
    std::string d = dir.path().string() + "/";
    EXPECT_EQ(list.MenuTexts(),
              (std::vector<std::string>{"&9 " + d + "A&&B.ckt", "1&0 " + d + "b.ckt", "11 " + d + "c.ckt",
                                        "12 " + d + "d.ckt"}));
}

TEST_F(RecentFiles, EntriesOfDeletedFilesAreHiddenPrunedAndTheListSaved) {
    VLDRecentFileList list(0, "Recent File List", "File%d", 4, 200, 0);
    std::vector<std::string> paths;
    for (const char* n : {"d.ckt", "c.ckt", "b.ckt", "a.ckt"}) {
        paths.push_back(file(n));
        list.Add(paths.back().c_str());
    }
    // The list is a.ckt, b.ckt, c.ckt, d.ckt: two neighbours go.
    fs::remove(paths[2]);
    // paths is in the order of adding, so indexes 2 and 1 are b.ckt and c.ckt, next to each other
    // in the list. A pruning loop that stepped on after each removal would miss the second.
    fs::remove(paths[1]);
    std::string name;
    EXPECT_FALSE(list.GetDisplayName(name, 1, "", 0));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(list.GetDisplayName(name, 0, "", 0));
    EXPECT_EQ(name, paths[3]);

    // This call does the pruning and also the saving: the test never calls WriteList, yet the
    // stored values below have moved up.
    EXPECT_EQ(list.MenuTexts(), (std::vector<std::string>{"&1 " + paths[3], "&2 " + paths[0]}));
    EXPECT_EQ(list[0], paths[3]);
    EXPECT_EQ(list[1], paths[0]);
    EXPECT_EQ(list[2], "");
    EXPECT_EQ(stored("File1"), paths[3]);
    EXPECT_EQ(stored("File2"), paths[0]);
    EXPECT_EQ(stored("File3"), std::nullopt);

    VLDRecentFileList again(0, "Recent File List", "File%d", 4, 200, 0);
    again.ReadList();
    EXPECT_EQ(again[0], paths[3]);
    EXPECT_EQ(again[1], paths[0]);
    EXPECT_EQ(again[2], "");
}

TEST_F(RecentFiles, AddingMovesAFileToTheTopAndDropsTheOldest) {
    VLDRecentFileList list(0, "Recent File List", "File%d", 3, 200, 0);
    std::string a = file("a"), b = file("b"), c = file("c"), d = file("d");
    for (const std::string& p : {a, b, c}) list.Add(p.c_str());
    // Adding a, b, c gives c, b, a; adding a again moves it up to a, c, b instead of listing it
    // twice. Adding d then pushes out b, the last.
    list.Add(a.c_str());
    EXPECT_EQ(std::vector<std::string>({list[0], list[1], list[2]}), (std::vector<std::string>{a, c, b}));
    list.Add(d.c_str());
    EXPECT_EQ(std::vector<std::string>({list[0], list[1], list[2]}), (std::vector<std::string>{d, a, c}));
    list.Remove(1);
    EXPECT_EQ(std::vector<std::string>({list[0], list[1], list[2]}), (std::vector<std::string>{d, c, ""}));
    // The size is the number of places, not of entries in use: it stays 3 with one place empty.
    EXPECT_EQ(list.GetSize(), 3);
}

// A list read from a UTF-16 export keeps every character of the entries the program did not
// change: a file opened moves them down, and the file holds them as the export had them.
TEST_F(RecentFiles, EntriesReadFromAUtf16ExportKeepEveryCharacter) {
    const std::u16string key = u"[HKEY_CURRENT_USER\\Software\\VLD\\RecentTest\\Recent File List]\r\n";
    const std::u16string greek = u"\"C:\\\\Users\\\\Иван\\\\Documents\\\\Σχέδιο.ktx\"";
    const std::u16string emoji = u"\"/home/Ζωή/😀 \\\"q\\\".ktx\"";
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n";
    vld::testing::writeFile(dir / "HKCU.reg", vld::testing::utf16File(header + key + u"\"File1\"=" + greek +
                                                                       u"\r\n\"File2\"=" + emoji + u"\r\n\r\n"));
    VLDRecentFileList list(0, "Recent File List", "File%d", 4, 200, 0);
    list.ReadList();
    // In memory the entry is UTF-8, with the doubled backslashes of the file made single.
    EXPECT_EQ(list[0], "C:\\Users\\\u0418\u0432\u0430\u043d\\Documents\\\u03a3\u03c7\u03ad\u03b4\u03b9\u03bf.ktx");
    const std::string opened = file("opened.ckt");
    list.Add(opened.c_str());
    list.WriteList();
    std::u16string openedText;
    // Widening byte by byte is right only while the temporary path is plain ASCII.
    for (char c : opened) openedText.push_back(char16_t(static_cast<unsigned char>(c)));
    const std::u16string expected = header + key + u"\"File1\"=\"" + openedText + u"\"\r\n\"File2\"=" + greek +
                                    u"\r\n\"File3\"=" + emoji + u"\r\n\r\n";
    EXPECT_EQ(vld::testing::utf16Text(vld::testing::slurp(dir / "HKCU.reg")), expected);
    // Read again and written whole, nothing changes.
    VLDRecentFileList again(0, "Recent File List", "File%d", 4, 200, 0);
    again.ReadList();
    again.WriteList();
    EXPECT_EQ(vld::testing::utf16Text(vld::testing::slurp(dir / "HKCU.reg")), expected);
}

}  // namespace

// A list that cannot be stored (nothing can be made where the settings go) is said once in the
// run, however often the list is written; once it can be stored, it is.
TEST_F(RecentFiles, AListThatCannotBeStoredIsSaidOnce) {
    // No folder can be made below a regular file, whatever rights the test runs with.
    const fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "a file where the settings folder would be";
    vld::testing::useSettingsFiles({}, blocked / "HKCU.reg");
    const vld::testing::HeardNotices heard;
    VLDRecentFileList list(0, "Recent File List", "File%d", 4, 200, 8);
    for (const char* n : {"a.ckt", "b.ckt", "c.ckt"}) {
        list.Add(file(n).c_str());
        list.WriteList();
    }
    ASSERT_EQ(heard.texts().size(), 1u);
    EXPECT_NE(heard.texts()[0].find((blocked / "HKCU.reg").string()), std::string::npos) << heard.texts()[0];
    // The same list object goes on, so the entries it kept in memory through the failed writes can
    // now be stored.
    vld::testing::useSettingsFiles({}, dir / "HKCU.reg");
    list.WriteList();
    // c.ckt was added last, so it is the first entry.
    EXPECT_EQ(stored("File1"), file("c.ckt"));
    EXPECT_EQ(heard.texts().size(), 1u);
}

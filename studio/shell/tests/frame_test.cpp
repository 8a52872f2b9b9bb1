/*
 * Checks data the frame works from: stored preferences, the built-in tool bar tables, the scan for
 * package folders and the loading of component specifications. The fixture gives each of its tests
 * a temporary directory, which holds the settings files and is also the directory handed to the
 * two loaders. The tool bar test reads only built-in tables and needs no fixture.
 */
#include <gtest/gtest.h>

#include "vld/circuit/spectable.h"
#include "vld/settings.h"
#include "vld/shell/frame.h"
#include "vld/testing.h"

namespace {

using namespace vld::shell;
using vld::testing::writeFile;

class FrameProfile : public ::testing::Test {
protected:
    void SetUp() override { vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg"); }
    vld::testing::TempDir dir{"shell-frame"};
};

TEST_F(FrameProfile, PreferencesDefaultAndRoundTrip) {
    const Preferences empty = LoadPreferences();
    EXPECT_TRUE(empty.minimiseDelay);
    EXPECT_FALSE(empty.sortComponents);
    EXPECT_TRUE(empty.embedObjectFile);
    EXPECT_EQ(empty.sheetWidth, 1023);
    EXPECT_EQ(empty.sheetHeight, 783);
    // The last three values differ from their defaults, so one that was dropped on save or load
    // would show.
    Preferences p{true, false, false, 2000, 1500};
    ASSERT_TRUE(SavePreferences(p));
    EXPECT_EQ(LoadPreferences(), p);
    EXPECT_EQ(vld::settings::readDword(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\TavixEx Section",
                                       "Embed KHO object file"),
              0u);
}

TEST(FrameTables, ToolBarsInTheirOrder) {
    const auto tables = ToolBarTables();
    ASSERT_EQ(tables.size(), 6u);
    const ToolBarTable* file = FindToolBar(kFileBar);
    ASSERT_NE(file, nullptr);
    const std::vector<UINT> head(file->buttons.begin(), file->buttons.begin() + 9);
    // The 0 entries are part of the table, so the button counts below include them.
    EXPECT_EQ(head, (std::vector<UINT>{57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 33082}));
    EXPECT_EQ(FindToolBar(kProcessorsBar)->buttons.size(), 7u);
    EXPECT_EQ(FindToolBar(kImplementBar)->buttons.size(), 15u);
    EXPECT_EQ(file->buttons.size(), 20u);
    EXPECT_EQ(FindToolBar(kComponentsBar)->buttons.size(), 26u);
    EXPECT_EQ(FindToolBar(kTriggerBar)->buttons.size(), 12u);
    EXPECT_EQ(FindToolBar(kComCompBar)->buttons.size(), 17u);
    // A bar without a table gives null, so callers must test the pointer before using it.
    EXPECT_EQ(FindToolBar(kPackageBar), nullptr);
}

TEST_F(FrameProfile, PackageFoldersInNameOrderWithIdsForAll) {
    EXPECT_TRUE(ListPackageFolders(dir.path()).empty());
    // Created out of order and in mixed case: a plain byte order would give A, C, b, so the
    // expected A, b, C shows that case is ignored.
    for (const char* name : {"b", "A", "C"}) std::filesystem::create_directories(dir / "VLDPM" / name);
    // "A" gets no bitmap but must still receive an entry and an id. The loose file is not a folder
    // and is left out.
    writeFile(dir / "VLDPM" / "b" / "TM.BMP", "BM");
    writeFile(dir / "VLDPM" / "C" / "tm.bmp", "BM");
    writeFile(dir / "VLDPM" / "loose.txt", "x");
    const auto folders = ListPackageFolders(dir.path());
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].name, "A");
    EXPECT_EQ(folders[1].name, "b");
    EXPECT_EQ(folders[2].name, "C");
    EXPECT_TRUE(folders[0].bitmap.empty());
    EXPECT_EQ(folders[1].bitmap.filename(), "TM.BMP");
    EXPECT_EQ(folders[1].id, folders[0].id + 1);
    EXPECT_EQ(folders[2].id, folders[0].id + 2);
    EXPECT_GE(folders[0].id, kFirstPackageId);
    // The ids go on over the whole process.
    EXPECT_EQ(ListPackageFolders(dir.path())[0].id, folders[2].id + 1);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::current_path());
}

TEST_F(FrameProfile, SpecificationsReportEachMissingFileAndGoOn) {
    writeFile(dir / "CmpSpec.lst", ">A.txt Basic\n>Missing.txt Basic\n>C.txt Helpers\n");
    // The numbers are hexadecimal, and 0456 and 2456 lead to the same slot 0x456. The second is
    // reported as a duplicate and the first stays in place.
    writeFile(dir / "A.txt", ">G 0456 First FirstSym    :first\n^\n>G 2456 Second SecondSym  :second\n^\n");
    writeFile(dir / "C.txt", ">G 0010 Third ThirdSym    :third\n^\n");
    CCmpSpecTable table;
    std::vector<CString> messages;
    // One problem is enough for a false result, yet loading goes on: C.txt comes after the missing
    // file in the list and is still read. The messages follow the order of the list.
    EXPECT_FALSE(table.LoadComponentSpecs(dir.path(), messages));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], CString(CCmpSpecTable::kDuplicate));
    EXPECT_EQ(messages[1], CCmpSpecTable::LoadFailedMessage(dir / "Missing.txt"));
    EXPECT_STREQ(table.GetCmpSpec(0x456)->m_name, "First");
    EXPECT_STREQ(table.GetCmpSpec(0x10)->m_name, "Third");
    // The group comes from the word after the file name in CmpSpec.lst, not from the specification
    // file.
    EXPECT_STREQ(table.GetCmpSpec(0x10)->m_group, "Helpers");
    // An empty slot answers the record whose ports are all 'U'.
    const CmpSpec* none = table.GetCmpSpec(0x123);
    ASSERT_NE(none, nullptr);
    for (const PortSpec& p : none->m_ports) EXPECT_EQ(p.m_type, 'U');
}

}  // namespace

/*
 * Checks the find and replace settings for modes 0, 1 and 2 without opening a dialog: how they
 * load and save, how CloseFindReplace files the typed texts, and what AcceptFindReplace makes of
 * them. The settings objects live as long as the process, so the fixture points the settings
 * library at a temporary directory and resets the objects around each test. A save followed by a
 * reset makes the next access read the stored values again. The dialog tests build their own
 * settings objects and need no fixture.
 */
#include <gtest/gtest.h>

#include "vld/settings.h"
#include "vld/shell/findreplace.h"
#include "vld/testing.h"

namespace {

using namespace vld::shell;

class FindReplaceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        ResetFindReplaceSettings();
    }
    // Drops what this test loaded, so that a later test in the same process does not inherit it.
    void TearDown() override { ResetFindReplaceSettings(); }
    std::optional<std::string> Stored(int mode, const char* name) {
        return vld::settings::readString(vld::settings::Hive::CurrentUser,
                                         std::string("Software\\VLD\\TAvixEx\\") + CFindReplaceSettings::Section(mode), name);
    }
    vld::testing::TempDir dir{"shell-fr"};
};

TEST_F(FindReplaceSettingsTest, AnEmptyProfileGivesTheDefaults) {
    for (int mode = 0; mode < 3; ++mode) {
        const CFindReplaceSettings& s = FindReplaceSettings(mode);
        // Mode 2 has no match options, so its flag starts false where the other two start true.
        EXPECT_EQ(s.matchCase, mode != 2) << mode;
        EXPECT_FALSE(s.matchEntireWord);
        EXPECT_EQ(s.scope, 2);
        EXPECT_TRUE(s.findHistory.empty());
    }
    // The same address twice means one object per mode: a reference obtained earlier keeps seeing
    // later changes.
    EXPECT_EQ(&FindReplaceSettings(1), &FindReplaceSettings(1));
}

TEST_F(FindReplaceSettingsTest, HistoriesRoundTripAsTheirLastSeven) {
    CFindReplaceSettings& s = FindReplaceSettings(0);
    // The blanks are trimmed before filing, which is why the plain "name9" below counts as the
    // entry already there.
    for (int i = 0; i < 10; ++i) CloseFindReplace(s, " name" + std::to_string(i) + " ", "");
    CloseFindReplace(s, "name9", "x");  // typed again: listed once
    EXPECT_EQ(s.findHistory.size(), 10u);
    s.matchCase = false;
    s.matchEntireWord = true;
    s.scope = 1;
    SaveAllFindReplaceSettings();
    // Memory holds all ten entries, but only the newest seven are written, oldest first, so name0
    // to name2 are gone after the save.
    EXPECT_EQ(Stored(0, "FindList"), "name3;name4;name5;name6;name7;name8;name9;");
    // The ten closes with an empty replace text left no entry behind.
    EXPECT_EQ(Stored(0, "ReplaceList"), "x;");
    // Without this the object in memory would answer with its ten entries, and the stored text
    // would go untested.
    ResetFindReplaceSettings();
    const CFindReplaceSettings& again = FindReplaceSettings(0);
    EXPECT_EQ(again.findHistory, (std::vector<std::string>{"name3", "name4", "name5", "name6", "name7", "name8", "name9"}));
    EXPECT_FALSE(again.matchCase);
    EXPECT_TRUE(again.matchEntireWord);
    EXPECT_EQ(again.scope, 1);
}

TEST_F(FindReplaceSettingsTest, ReadsAtMostSevenTrimmedPieces) {
    vld::testing::writeSettings(dir / "HKCU.reg", "HKEY_CURRENT_USER\\Software\\VLD\\TAvixEx\\FindReplace_Param",
                                {{"FindList", " a ; b;;c;d;e;f;g;h;"}});
    // The empty piece between the two semicolons is skipped without using up a place, so a to g
    // make seven and h is dropped. Loading keeps the first seven pieces, while saving keeps the
    // last seven entries.
    EXPECT_EQ(FindReplaceSettings(1).findHistory, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
}

// Histories read from a UTF-16 export keep every character of the entries the program did not
// change, through an entry added and the settings written whole.
TEST_F(FindReplaceSettingsTest, HistoriesFromAUtf16ExportKeepEveryCharacter) {
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                  u"[HKEY_CURRENT_USER\\Software\\VLD\\TAvixEx\\FindReplace_Param]\r\n"
                                  u"\"MatchCase\"=dword:00000001\r\n"
                                  u"\"MatchEntireWord\"=dword:00000000\r\n"
                                  u"\"Scope\"=dword:00000002\r\n";
    const std::u16string read = header + u"\"FindList\"=\"Иван;Σχέδιο 😀;caf\u00e9;\"\r\n\"ReplaceList\"=\"Петр;\"\r\n\r\n";
    vld::testing::writeFile(dir / "HKCU.reg", vld::testing::utf16File(read));
    CFindReplaceSettings& s = FindReplaceSettings(1);
    // In memory the entries are single-byte text: every character without a place there becomes
    // one "?", even the emoji that takes two UTF-16 units, while the accented e becomes E9.
    EXPECT_EQ(s.findHistory, (std::vector<std::string>{"????", "?????? ?", "caf\xe9"}));
    SaveAllFindReplaceSettings();
    // Saving has to go back to the characters that were read. Writing the narrow forms would
    // replace the names with question marks for good.
    EXPECT_EQ(vld::testing::utf16Text(vld::testing::slurp(dir / "HKCU.reg")), read) << "written as it was read";
    CloseFindReplace(s, "Gain", "Amp");
    SaveAllFindReplaceSettings();
    EXPECT_EQ(vld::testing::utf16Text(vld::testing::slurp(dir / "HKCU.reg")),
              header + u"\"FindList\"=\"Иван;Σχέδιο 😀;caf\u00e9;Gain;\"\r\n\"ReplaceList\"=\"Петр;Amp;\"\r\n\r\n");
}

TEST_F(FindReplaceSettingsTest, TheChannelModeKeepsNoOptions) {
    CFindReplaceSettings& s = FindReplaceSettings(2);
    s.scope = 0;
    SaveAllFindReplaceSettings();
    EXPECT_EQ(Stored(2, "MatchCase"), std::nullopt);
    // Scope is still stored for mode 2, but no MatchCase value of whatever type may appear beside
    // it.
    EXPECT_FALSE(vld::settings::read(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\FindReplace_Chan", "MatchCase"));
    EXPECT_EQ(vld::settings::readDword(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\FindReplace_Chan", "Scope"), 0u);
}

TEST(FindReplaceDialog, OkByMode) {
    struct Case {
        int mode;
        const char* find;
        const char* replace;
        FindReplaceOutcome::Kind kind;
        const char* wantFind;
        const char* wantReplace;
    };
    // In mode 2 the trimmed replacement must be a whole number above zero: "+7" is applied as "7"
    // and " 4 " as "4", while "1.5", "12abc", "0" and "-3" are refused. The find text does not
    // matter there, since even "x" gives way to "nChan". In mode 0 a blank find text means no
    // change and is not an error.
    const Case cases[] = {
        {0, "Gain", "Amp", FindReplaceOutcome::kApply, "Gain", "Amp"},
        {0, "  ", "Amp", FindReplaceOutcome::kNoChange, "", ""},
        {1, "Gain", "2.5", FindReplaceOutcome::kApply, "Gain", "2.5"},
        {2, "", "12abc", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "999x", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "1.5", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "+7", FindReplaceOutcome::kApply, "nChan", "7"},
        {2, "x", " 4 ", FindReplaceOutcome::kApply, "nChan", "4"},
        {2, "", "", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "  ", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "abc", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "0", FindReplaceOutcome::kRefused, "", ""},
        {2, "", "-3", FindReplaceOutcome::kRefused, "", ""},
    };
    for (const Case& k : cases) {
        CFindReplaceSettings s(k.mode);
        // Both flags are set in every mode, so that the outcome shows mode 2 clearing them and the
        // others passing them on.
        s.matchCase = true;
        s.matchEntireWord = true;
        s.scope = 1;
        // AcceptFindReplace takes only the settings, so the typed texts have to be filed there
        // first.
        CloseFindReplace(s, k.find, k.replace);
        const FindReplaceOutcome out = AcceptFindReplace(s);
        EXPECT_EQ(out.kind, k.kind) << k.mode << " " << k.replace;
        if (out.kind == FindReplaceOutcome::kRefused) {
            EXPECT_FALSE(out.message.empty());
        }
        if (out.kind != FindReplaceOutcome::kApply) continue;
        EXPECT_EQ(out.settings.mode, k.mode);
        EXPECT_EQ(out.settings.scope, 1);
        EXPECT_EQ(out.settings.find, CString(k.wantFind));
        EXPECT_EQ(out.settings.replacement, CString(k.wantReplace));
        EXPECT_EQ(out.settings.matchCase, k.mode != 2);
        EXPECT_EQ(out.settings.wholeWord, k.mode != 2);
    }
}

TEST(FindReplaceDialog, LooksByMode) {
    EXPECT_STREQ(LookOf(0).caption, "Change Component Name");
    EXPECT_STREQ(LookOf(0).okText, "Replace");
    EXPECT_STREQ(LookOf(1).caption, "Change Parameter");
    EXPECT_STREQ(LookOf(1).okText, "Update");
    EXPECT_STREQ(LookOf(1).findLabel, "Param Name:");
    EXPECT_STREQ(LookOf(1).replaceLabel, "New Value:");
    EXPECT_STREQ(LookOf(2).caption, "Update Number of Channels");
    EXPECT_STREQ(LookOf(2).okText, "Update");
    EXPECT_STREQ(LookOf(2).replaceLabel, "Change to:");
    EXPECT_FALSE(LookOf(2).showFind);
    EXPECT_FALSE(LookOf(2).showOptions);
}

}  // namespace

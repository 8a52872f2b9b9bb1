#include "vld/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vld/testing.h"

using namespace vld::settings;
namespace fs = std::filesystem;

namespace {

class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override { vld::testing::useSettingsFiles(hklm, hkcu); }
    static void put(const fs::path& p, std::string_view text) { vld::testing::writeFile(p, text); }
    vld::testing::TempDir dir{"vld-settings"};
    fs::path hklm = dir / "HKLM.reg", hkcu = dir / "HKCU.reg";
};

}  // namespace

TEST_F(SettingsFiles, ReadsAHandWrittenExportWithEscapesDwordsAndTwoHives) {
    const char* text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\r\n"
        "\"BasePath\"=\"C:\\\\VLD \\\"quoted\\\"\"\r\n"
        "\"Timeout\"=dword:0000000a\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  ff\r\n"
        "@=\"default\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\VLD\\TAvix]\r\n"
        "\"Recent\"=\"x.khx\"\r\n";
    put(hklm, text);
    put(hkcu, text);

    EXPECT_EQ(readString(Hive::LocalMachine, "SOFTWARE\\Veldane\\VLD Drivers", "BasePath"),
              "C:\\VLD \"quoted\"");
    // Keys and names compare without regard to case.
    EXPECT_EQ(readDword(Hive::LocalMachine, "software\\veldane\\vld drivers", "TIMEOUT"), 10u);
    auto blob = read(Hive::LocalMachine, "SOFTWARE\\Veldane\\VLD Drivers", "Blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, (std::vector<std::uint8_t>{1, 2, 0xff}));
    EXPECT_EQ(readString(Hive::LocalMachine, "SOFTWARE\\Veldane\\VLD Drivers", ""), "default");
    // Each hive sees only its own sections.
    EXPECT_EQ(readString(Hive::CurrentUser, "Software\\VLD\\TAvix", "Recent"), "x.khx");
    EXPECT_FALSE(readString(Hive::LocalMachine, "Software\\VLD\\TAvix", "Recent"));
    EXPECT_FALSE(readString(Hive::CurrentUser, "SOFTWARE\\Veldane\\VLD Drivers", "BasePath"));
    // A DWORD is not a text.
    EXPECT_FALSE(readString(Hive::LocalMachine, "SOFTWARE\\Veldane\\VLD Drivers", "Timeout"));
}

TEST_F(SettingsFiles, ReadsAUtf16ExportFromWindows) {
    std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"N\"=\"v\xe9\"\r\n";
    std::string utf16 = "\xff\xfe";
    for (unsigned char c : utf8) {
        utf16.push_back(char(c));
        utf16.push_back('\0');
    }
    put(hklm, utf16);
    EXPECT_EQ(readString(Hive::LocalMachine, "SOFTWARE\\A", "N"), "v\xe9");
}

TEST(SettingsParse, RefusesGarbageAndKeepsWhatItCouldRead) {
    struct Case {
        std::string text;
        std::size_t values;
        bool errors;
    };
    const Case cases[] = {
        {std::string("\x00\x01\x02\xff garbage \n[[[\n\"\n=\n", 20), 0, true},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:xyz\n\"b\"=\"ok\"\n", 1, true},
        {"Windows Registry Editor Version 5.00\n\"orphan\"=\"x\"\n[HKEY_LOCAL_MACHINE\\A\n\"c\"=\"y\"\n", 0, true},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"unterminated\n\"b\"=dword:123456789\n", 0, true},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:zz\n\"b\"=weird:1\n", 0, true},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"x\"\n\"a\"=-\n", 0, false},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"x\"\n[-HKEY_LOCAL_MACHINE\\A]\n", 0, false},
    };
    for (auto& c : cases) {
        std::vector<std::string> errors;
        Store s = Store::parse(c.text, &errors);
        std::size_t n = 0;
        for (auto& k : s.keys()) n += k.entries.size();
        EXPECT_EQ(n, c.values) << c.text;
        EXPECT_EQ(!errors.empty(), c.errors) << c.text;
    }
}

TEST_F(SettingsFiles, WritesKeepOtherValuesAndRoundTrip) {
    put(hklm,
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane]\n\"InstallRoot\"=\"/x\"\n");
    ASSERT_TRUE(write(Hive::LocalMachine, "SOFTWARE\\Veldane", "DevMode", Value::number(1)));
    ASSERT_TRUE(write(Hive::LocalMachine, "SOFTWARE\\Veldane\\Sub", "T", Value::string("a\\b\"c")));
    EXPECT_EQ(readString(Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot"), "/x");
    EXPECT_EQ(readDword(Hive::LocalMachine, "SOFTWARE\\Veldane", "DevMode"), 1u);
    EXPECT_EQ(readString(Hive::LocalMachine, "SOFTWARE\\Veldane\\Sub", "T"), "a\\b\"c");
    Store s = Store::load(hklm);
    EXPECT_EQ(Store::parse(s.serialise()).serialise(), s.serialise());
    ASSERT_TRUE(erase(Hive::LocalMachine, "SOFTWARE\\Veldane", "DevMode"));
    EXPECT_FALSE(readDword(Hive::LocalMachine, "SOFTWARE\\Veldane", "DevMode"));
}

TEST_F(SettingsFiles, ReadingNeedsNoWriteAccess) {
    put(hklm, "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"1\"\n");
    fs::permissions(hklm, fs::perms::owner_read);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(readString(Hive::LocalMachine, "K", "v"), "1");
    fs::permissions(dir.path(), fs::perms::owner_all);
}

TEST_F(SettingsFiles, AMissingFileHasNoValues) {
    EXPECT_FALSE(read(Hive::CurrentUser, "Software\\X", "y"));
    EXPECT_FALSE(keyExists(Hive::CurrentUser, "Software\\X"));
}

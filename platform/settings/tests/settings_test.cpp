#include "vld/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

namespace {

// What a test can compare of the path: the bytes of a regular file, else its kind.
std::string stateOf(const fs::path& p) {
    std::error_code ec;
    switch (fs::symlink_status(p, ec).type()) {
    case fs::file_type::regular: return fs::file_size(p) > (1u << 20) ? "big:" + std::to_string(fs::file_size(p)) : vld::testing::slurp(p);
    case fs::file_type::directory: return "<folder>";
    case fs::file_type::fifo: return "<pipe>";
    default: return "<other>";
    }
}

}  // namespace

// A settings file that cannot be read is never written over: every write is refused with the
// reason, the file stays as it was, the program runs on what it could read, and the user is told
// once. Rows run in turn on the same file, as one program meets them.
TEST_F(SettingsFiles, AFileThatCannotBeReadIsNeverWrittenOverAndSaidOnce) {
    const vld::testing::HeardNotices heard;
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool valuesRead;  // the lines before the bad one still serve
    };
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(hkcu); }, false},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(hkcu.c_str(), 0600), 0); }, false},
        {"larger than 16 MiB",
         [&] {
             put(hkcu, header + "[HKEY_CURRENT_USER\\Software\\A]\r\n\"Kept\"=\"1\"\r\n");
             fs::resize_file(hkcu, (std::uintmax_t(16) << 20) + 1);
         },
         false},
        {"not a registry file", [&] { put(hkcu, std::string("\x7f" "ELF\x02\x01\x01\0\0\0 binary", 17)); }, false},
        {"a malformed line",
         [&] { put(hkcu, header + "[HKEY_CURRENT_USER\\Software\\A]\r\n\"Kept\"=\"1\"\r\n\"Bad\"=dword:xyz\r\n"); },
         true},
        // A name with line breaks that an older writer left raw: the deletion it carries is read.
        {"a line written raw by an older writer",
         [&] {
             put(hkcu, header + "[HKEY_CURRENT_USER\\Software\\A]\r\n\"Kept\"=\"1\"\r\n\"File1\"=\"a\n[-HKEY_CURRENT_USER]\nb.ktx\"\r\n");
         },
         false},
    };
    std::size_t said = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(hkcu);
        c.make();
        const std::string before = stateOf(hkcu);
        for (int round = 0; round < 2; ++round) {
            std::string why;
            EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "New", Value::string("x"), &why));
            EXPECT_NE(why.find(hkcu.string()), std::string::npos) << why;
            EXPECT_FALSE(erase(Hive::CurrentUser, "Software\\A", "Kept"));
            EXPECT_FALSE(writeValues(Hive::CurrentUser, "Software\\A", {{"Kept", std::nullopt}, {"B", Value::number(2)}}));
            EXPECT_EQ(stateOf(hkcu), before);
            EXPECT_EQ(readString(Hive::CurrentUser, "Software\\A", "Kept").has_value(), c.valuesRead);
            EXPECT_FALSE(read(Hive::CurrentUser, "Software\\A", "New"));
        }
        // Told once for the file, whatever was asked of it.
        ASSERT_EQ(heard.texts().size(), said + 1);
        EXPECT_NE(heard.texts().back().find(hkcu.string()), std::string::npos) << heard.texts().back();
        said = heard.texts().size();
    }
    // The file mended (gone): the next write works and reads back.
    fs::remove_all(hkcu);
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\A", "New", Value::string("x")));
    EXPECT_EQ(readString(Hive::CurrentUser, "Software\\A", "New"), "x");
    EXPECT_EQ(heard.texts().size(), said);
}

// Whatever bytes a name or a text holds, it reads back as written and takes no other value
// with it; an ordinary value keeps the form a Windows export has.
TEST_F(SettingsFiles, EveryByteOfATextOrNameReadsBackAsWritten) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(char(b));
    const std::string texts[] = {
        everyByte,
        "a\n[-HKEY_CURRENT_USER]\nb.ktx",
        "line\r\n\"Other\"=\"planted\"",
        std::string("nul\0inside", 10),
        "\\x41 and \\n stay as typed",
        "invalid UTF-8 \xc3\x28 \xff\xfe \xed\xa0\x80",
        "  spaces and \\ at the end \\",
        "[HKEY_CURRENT_USER\\Other]",
        "ends with a quote\"",
        "",
    };
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\Other", "Keep", Value::number(7)));
    int n = 0;
    for (const std::string& t : texts) {
        const std::string name = "N" + std::to_string(n++) + t;
        ASSERT_TRUE(write(Hive::CurrentUser, "Software\\A", name, Value::string(t)));
    }
    std::vector<Change> bytes;
    for (int b = 0; b < 256; ++b) {
        const std::string name(1, char(b));
        bytes.push_back({std::to_string(b) + name, Value::string(name + "x" + name)});
    }
    ASSERT_TRUE(writeValues(Hive::CurrentUser, "Software\\B", bytes));
    n = 0;
    for (const std::string& t : texts) {
        const std::string name = "N" + std::to_string(n++) + t;
        EXPECT_EQ(readString(Hive::CurrentUser, "Software\\A", name), t) << n;
    }
    const Store written = Store::load(hkcu);
    for (int b = 0; b < 256; ++b) {
        const std::string name(1, char(b));
        const Value* v = written.find("HKEY_CURRENT_USER\\Software\\B", std::to_string(b) + name);
        ASSERT_TRUE(v) << b;
        EXPECT_EQ(v->text, name + "x" + name) << b;
    }
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\Other", "Keep"), 7u);
    EXPECT_FALSE(read(Hive::CurrentUser, "Software\\A", "Other"));
    // The file reads without a problem, and an ordinary value is written as Windows writes it.
    std::vector<std::string> errors;
    Store::load(hkcu, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\A", "Path", Value::string("C:\\VLD \"x\" \xe9")));
    EXPECT_NE(vld::testing::slurp(hkcu).find("\"Path\"=\"C:\\\\VLD \\\"x\\\" \xe9\"\n"), std::string::npos);
    // A key name cannot hold a line break: refused, nothing written.
    const std::string before = vld::testing::slurp(hkcu);
    EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A\n[-HKEY_CURRENT_USER]", "x", Value::number(1)));
    EXPECT_EQ(vld::testing::slurp(hkcu), before);
    EXPECT_TRUE(write(Hive::CurrentUser, "Software\\A", "After", Value::number(1)));
}

// Programs writing at once each apply their change to what the others wrote: none is lost.
TEST_F(SettingsFiles, TwoProcessesWritingAtOnceLoseNoValue) {
    constexpr int kEach = 60;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            char c;
            ::close(go[1]);
            if (::read(go[0], &c, 1) != 0) ::_exit(3);  // both start when the pipe closes
            bool ok = true;
            for (int i = 0; i < kEach; ++i)
                ok &= write(Hive::CurrentUser, "Software\\P" + std::to_string(p), "V" + std::to_string(i),
                            Value::number(std::uint32_t(i)));
            ::_exit(ok ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Store s = Store::load(hkcu);
    int landed = 0;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kEach; ++i)
            if (const Value* v = s.find("HKEY_CURRENT_USER\\Software\\P" + std::to_string(p), "V" + std::to_string(i));
                v && v->dword == std::uint32_t(i))
                ++landed;
    EXPECT_EQ(landed, 2 * kEach);
}

// A write that changes nothing leaves the file as it is; several values go in one replacement.
TEST_F(SettingsFiles, AWriteThatChangesNothingLeavesTheFileAlone) {
    auto inode = [&] {
        struct stat st {};
        return ::stat(hkcu.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    ASSERT_TRUE(writeValues(Hive::CurrentUser, "Software\\R",
                            {{"File1", Value::string("/a")}, {"File2", Value::string("/b")}, {"File3", std::nullopt}}));
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    EXPECT_TRUE(write(Hive::CurrentUser, "Software\\R", "File1", Value::string("/a")));
    EXPECT_TRUE(erase(Hive::CurrentUser, "Software\\R", "File3"));
    EXPECT_TRUE(writeValues(Hive::CurrentUser, "Software\\R", {{"file2", Value::string("/b")}, {"File4", std::nullopt}}));
    EXPECT_EQ(inode(), first);
    EXPECT_TRUE(writeValues(Hive::CurrentUser, "Software\\R", {{"File1", Value::string("/b")}, {"File2", std::nullopt}}));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(readString(Hive::CurrentUser, "Software\\R", "File1"), "/b");
    EXPECT_FALSE(read(Hive::CurrentUser, "Software\\R", "File2"));
}

using vld::testing::utf16File;
using vld::testing::utf16Text;

// A path is characters (the file system's UTF-8 bytes here): in a UTF-8 file it stands as its
// bytes, in a UTF-16 export as its characters, which any reader of the export sees; either way it
// reads back as the same bytes, and writing it again leaves the file alone.
TEST_F(SettingsFiles, APathIsStoredAndReadAsItsCharactersInEitherForm) {
    const std::string paths[] = {"/m/caf\u00e9.kdm", "/m/\u03a3\u03c7\u03ad\u03b4\u03b9\u03bf.kdm",
                                 "/m/\u5730\u56f3.kdm", "/m/map_\U0001F600.kdm", "/m/plain.kdm"};
    const std::u16string characters[] = {u"/m/caf\u00e9.kdm", u"/m/\u03a3\u03c7\u03ad\u03b4\u03b9\u03bf.kdm",
                                         u"/m/\u5730\u56f3.kdm", u"/m/map_\U0001F600.kdm", u"/m/plain.kdm"};
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\R]\r\n";
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
        put(hkcu, utf16 ? utf16File(header + u"\r\n") : "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\R]\n\n");
        for (std::size_t i = 0; i < std::size(paths); ++i) {
            SCOPED_TRACE(paths[i]);
            ASSERT_TRUE(write(Hive::CurrentUser, "Software\\R", "File1", Value::utf8String(paths[i])));
            EXPECT_EQ(readUtf8String(Hive::CurrentUser, "Software\\R", "File1"), paths[i]);
            const std::string bytes = vld::testing::slurp(hkcu);
            if (utf16)
                EXPECT_EQ(utf16Text(bytes), header + u"\"File1\"=\"" + characters[i] + u"\"\r\n\r\n");
            else
                EXPECT_NE(bytes.find("\"File1\"=\"" + paths[i] + "\"\n"), std::string::npos) << bytes;
            struct stat before {}, after {};
            ASSERT_EQ(::stat(hkcu.c_str(), &before), 0);
            ASSERT_TRUE(write(Hive::CurrentUser, "Software\\R", "File1", Value::utf8String(paths[i])));
            ASSERT_EQ(::stat(hkcu.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "not written again";
        }
    }
}

// A file the Windows registry editor exported (UTF-16) keeps, across writes of other values, every
// character and value type it had, in a form both this reader and the Windows importer read back.
TEST_F(SettingsFiles, AWriteKeepsEveryCharacterAndTypeOfAUtf16Export) {
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Lab]\r\n"
        u"\"Operator\"=\"Иван\"\r\n"
        u"\"Label\"=\"Σ gain\"\r\n"
        u"\"Currency\"=\"€\"\r\n"
        u"\"Face\"=\"😀 \\\\ \\\"q\\\"\"\r\n"
        u"\"Accent\"=\"café\"\r\n"
        u"\"Σ gain\"=dword:00000001\r\n"
        u"\"Φ gain\"=dword:00000002\r\n"
        u"\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
        u"\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        u"\"Wide\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        u"\"Raw\"=hex:01,02\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Lab\\Иван]\r\n"
        u"\"Mine\"=\"1\"\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Lab\\Петр]\r\n"
        u"\"Mine\"=\"2\"\r\n"
        u"\r\n";
    put(hkcu, utf16File(exported));
    // A program reads 8-bit texts; a character above U+00FF is '?'.
    EXPECT_EQ(readString(Hive::CurrentUser, "Software\\Lab", "Operator"), "????");
    EXPECT_EQ(readString(Hive::CurrentUser, "Software\\Lab", "Accent"), "caf\xe9");
    const auto expand = read(Hive::CurrentUser, "Software\\Lab", "Expand");
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->hexType, 2u);
    EXPECT_EQ(expand->raw().size(), 14u);

    // Values written by programs: a file name's UTF-8 bytes, and a change to one of the export's.
    const std::string fileName = "/home/\xd0\x98\xd0\xb2/a \xe9.khx";
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\Lab", "Recent", Value::string(fileName)));
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\Lab", "Raw", Value::binary({3})));
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\Lab\\New", "N", Value::number(5)));

    const std::string bytes = vld::testing::slurp(hkcu);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xfe") << "still a UTF-16 export";
    const std::u16string after = utf16Text(bytes);
    // Every line not changed stands as the registry editor wrote it.
    std::size_t start = 0, line = 1;
    for (std::size_t end; (end = exported.find(u"\r\n", start)) != std::u16string::npos;
         start = end + 2, ++line) {
        const std::u16string text = exported.substr(start, end - start + 2);
        if (text.size() > 2 && !text.starts_with(u"\"Raw\""))
            EXPECT_NE(after.find(text), std::u16string::npos) << line;
    }
    EXPECT_NE(after.find(u"\"Raw\"=hex:03\r\n"), std::u16string::npos);
    EXPECT_EQ(after.find(u"\n\n"), std::u16string::npos) << "every line ends in CR LF";
    // And it reads back whole, with what the programs wrote.
    std::vector<std::string> errors;
    Store::parse(bytes, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(readString(Hive::CurrentUser, "Software\\Lab", "Recent"), fileName);
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\Lab\\New", "N"), 5u);
    EXPECT_EQ(read(Hive::CurrentUser, "Software\\Lab", "Raw")->bytes, std::vector<std::uint8_t>{3});
    EXPECT_EQ(read(Hive::CurrentUser, "Software\\Lab", "Wide")->hexType, 0xbu);
}

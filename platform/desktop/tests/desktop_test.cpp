// The desktop entries and file types as the desktops read them: valid for any installation
// path the format can carry, starting the program where it lies, and refused for one it
// cannot carry.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "vld/clock.h"
#include "vld/desktop.h"
#include "vld/testing.h"
#include "vld/testing_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace vld::desktop;
using vld::testing::commandOutput;
using vld::testing::runCommand;
using vld::testing::shellQuoted;

bool HaveTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!fs::exists(fs::path("/usr/bin") / tool)) return false;
    return true;
}

// The keys of an entry, one per line: a value that broke its line would add a key or a line
// without one.
std::multiset<std::string> Keys(const std::string& entry) {
    std::multiset<std::string> keys;
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '[') keys.insert(line.substr(0, line.find('=')));
    return keys;
}

// An installation under a path holding what shells, the entry format and the bus read in
// their own ways (a newline above all, a '%', which GLib takes for a field code before it
// looks for the program) gives entries that validate, keep their keys and start the program
// from where it lies.
TEST(DesktopFiles, APrefixGivesEntriesThatStartItsPrograms) {
    if (!HaveTools({"gio", "desktop-file-validate"})) GTEST_SKIP() << "no gio or desktop-file-validate";
    vld::testing::TempDir dir{"desktop-prefix"};
    const std::multiset<std::string> keys{"Type",     "Name",       "Comment", "Exec", "Icon",
                                          "Terminal", "Categories", "MimeType"};
    const char* const folders[] = {
        "plain",       "with space",          "new\nline",   "tab\there", "cr\rhere",
        "back\\slash", "$HOME \"q\" `b` 'a'", "caf\xc3\xa9", "per%cent",  "100%% a=b %F",
        "a=b",
    };
    const fs::path file = dir / "a file.ktx";
    vld::testing::writeFile(file, "x");
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const fs::path prefix = dir / folder;
        const fs::path out = dir / "out";
        for (const Application* app : {&kStudio, &kMapEditor}) {
            std::string error;
            ASSERT_TRUE(WritePrefixFiles(*app, prefix, out, error)) << error;
            const fs::path entry = out / "applications" / app->entryFile;
            EXPECT_EQ(Keys(vld::testing::slurp(entry)), keys);
            const auto validated = runCommand("desktop-file-validate " + shellQuoted(entry.string()) + " 2>&1");
            EXPECT_EQ(validated.status, 0) << validated.output;
            EXPECT_EQ(validated.output, "");
            EXPECT_EQ(vld::testing::slurp(out / "mime/packages" / app->typesFile), app->typesText);
            const fs::path program = prefix / "bin" / app->program;
            const fs::path mark = dir / "mark";
            fs::remove(mark);
            vld::testing::writeRecordingProgram(program, mark);
            const auto launched = runCommand("XDG_DATA_DIRS=/usr/share gio launch " + shellQuoted(entry.string()) +
                                             " " + shellQuoted(file.string()) + " 2>&1");
            EXPECT_EQ(launched.status, 0) << launched.output;
            EXPECT_EQ(launched.output, "");
            for (int i = 0; i < 3000 && !fs::exists(mark); ++i) ::usleep(10000);
            EXPECT_EQ(vld::testing::slurp(mark), program.string() + "\n" + file.string() + "\n");
        }
    }
}

// A path the format has no way to write (another control character, bytes that are not
// UTF-8) is refused with the reason, and nothing is written.
TEST(DesktopFiles, APathTheFormatCannotCarryIsRefused) {
    vld::testing::TempDir dir{"desktop-refused"};
    for (const char* folder : {"bell\a", "del\x7f", "caf\xe9", "nul\x01"}) {
        SCOPED_TRACE(folder);
        std::string error;
        EXPECT_FALSE(WritePrefixFiles(kStudio, dir / folder, dir / "out", error));
        EXPECT_NE(error.find("cannot carry"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_EQ(RegisterForUser(kStudio, (dir / folder / "bin/TAvixEx").string(), dir / "data", error),
                  Registration::Failed);
        EXPECT_FALSE(fs::exists(dir / "data"));
    }
    EXPECT_EQ(EscapeString("a\tb\\c\nd\re"), "a\\tb\\\\c\\nd\\re");
}

// The user's registration writes what is missing or names another program, and leaves alone
// what is already right.
TEST(DesktopFiles, TheUsersRegistrationFollowsTheProgram) {
    vld::testing::TempDir dir{"desktop-user"};
    const fs::path data = dir / "data";
    const fs::path entry = data / "applications" / kStudio.entryFile;
    const fs::path types = data / "mime/packages" / kStudio.typesFile;
    std::string error;
    EXPECT_EQ(RegisterForUser(kStudio, "/one/bin/TAvixEx", data, error), Registration::Written) << error;
    EXPECT_NE(vld::testing::slurp(entry).find("Exec=\"/one/bin/TAvixEx\" %F\n"), std::string::npos);
    EXPECT_EQ(vld::testing::slurp(types), kStudio.typesText);
    EXPECT_EQ(RegisterForUser(kStudio, "/one/bin/TAvixEx", data, error), Registration::Current);
    EXPECT_EQ(RegisterForUser(kStudio, "/two/bin/TAvixEx", data, error), Registration::Written);
    EXPECT_NE(vld::testing::slurp(entry).find("Exec=\"/two/bin/TAvixEx\" %F\n"), std::string::npos);
    vld::testing::writeFile(types, "<mime-info/>");
    EXPECT_EQ(RegisterForUser(kStudio, "/two/bin/TAvixEx", data, error), Registration::Written);
    EXPECT_EQ(vld::testing::slurp(types), kStudio.typesText);
    // A data folder that cannot be made.
    vld::testing::writeFile(dir / "file", "");
    EXPECT_EQ(RegisterForUser(kStudio, "/two/bin/TAvixEx", dir / "file/data", error), Registration::Failed);
    EXPECT_FALSE(error.empty());
}

// An entry that starts the program is the user's, whatever else they changed in it (as a menu
// editor does): the next registration keeps it. One that starts another program, or none, is
// taken back.
TEST(DesktopFiles, TheUsersOwnEntryForTheProgramIsKept) {
    vld::testing::TempDir dir{"desktop-own"};
    const fs::path data = dir / "data";
    const fs::path entry = data / "applications" / kStudio.entryFile;
    const std::string program = "/opt/vld/bin/TAvixEx";
    std::string error;
    ASSERT_EQ(RegisterForUser(kStudio, program, data, error), Registration::Written) << error;
    const std::string written = vld::testing::slurp(entry);
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = written;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        bool kept;
    };
    const Case cases[] = {
        {"renamed and hidden", edited("Name=TAvixEx\n", "Name=My Circuit Studio\nNoDisplay=true\n"), true},
        {"started through env",
         edited("Exec=\"/opt/vld/bin/TAvixEx\"", "Exec = env LANG=C /opt/vld/bin/TAvixEx"), true},
        {"another program", edited("/opt/vld/", "/usr/local/"), false},
        {"no program", edited("Exec=\"/opt/vld/bin/TAvixEx\" %F\n", ""), false},
        {"the program only in an action",
         edited("Exec=\"/opt/vld/bin/TAvixEx\" %F\n", "") +
             "\n[Desktop Action new]\nExec=/opt/vld/bin/TAvixEx\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vld::testing::writeFile(entry, c.text);
        EXPECT_EQ(RegisterForUser(kStudio, program, data, error),
                  c.kept ? Registration::Current : Registration::Written);
        EXPECT_EQ(vld::testing::slurp(entry), c.kept ? c.text : written);
    }
    // The entry written for any path the format carries starts its program.
    for (const char* folder :
         {"with space", "new\nline", "back\\slash", "$HOME \"q\" `b` 'a'", "per%cent=x %F"}) {
        SCOPED_TRACE(folder);
        const std::string other = (dir / folder / "bin/TAvixEx").string();
        ASSERT_EQ(RegisterForUser(kStudio, other, data, error), Registration::Written) << error;
        EXPECT_EQ(RegisterForUser(kStudio, other, data, error), Registration::Current);
    }
}

// The entry and the types are written both or neither: an entry whose types could not be
// written would name documents nothing opens.
TEST(DesktopFiles, TheRegistrationWritesBothOrNeither) {
    vld::testing::TempDir dir{"desktop-both"};
    const std::string program = "/opt/vld/bin/TAvixEx";
    const std::string other = "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/bin/TAvixEx %F\n";
    struct Case {
        const char* what;
        std::optional<std::string> entry, types;  // what the folder holds; nothing: missing
        const char* blocked;  // a file where this folder should be, or a folder for the entry
    };
    const Case cases[] = {
        {"no types folder, no entry", {}, {}, "mime"},
        {"no types folder, another program's entry", other, {}, "mime/packages"},
        {"no entry folder", {}, {}, "applications"},
        {"no entry folder, older types", {}, "<mime-info/>", "applications"},
        // The types take their place first; the entry cannot, and the types are put back.
        {"the entry's place taken", {}, {}, "applications/com.veldane.TAvixEx.desktop"},
        {"the entry's place taken, older types",
         {},
         "<mime-info/>",
         "applications/com.veldane.TAvixEx.desktop"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = dir / std::to_string(n++);
        const fs::path entry = data / "applications" / kStudio.entryFile;
        const fs::path types = data / "mime/packages" / kStudio.typesFile;
        if (c.entry) {
            fs::create_directories(entry.parent_path());
            vld::testing::writeFile(entry, *c.entry);
        }
        if (c.types) {
            fs::create_directories(types.parent_path());
            vld::testing::writeFile(types, *c.types);
        }
        // A file where a folder should be, or a folder where the entry should be.
        const fs::path blocked = data / c.blocked;
        if (fs::path(c.blocked).extension() == ".desktop") {
            fs::create_directories(blocked / "inside");
        } else {
            fs::create_directories(blocked.parent_path());
            vld::testing::writeFile(blocked, "");
        }
        std::string error;
        EXPECT_EQ(RegisterForUser(kStudio, program, data, error), Registration::Failed);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        const auto held = [](const fs::path& file) -> std::optional<std::string> {
            if (!fs::is_regular_file(file)) return std::nullopt;
            return vld::testing::slurp(file);
        };
        EXPECT_EQ(held(entry), c.entry);
        EXPECT_EQ(held(types), c.types);
        for (const fs::path& file : {entry, types}) EXPECT_FALSE(fs::exists(file.string() + ".new"));
    }
}

// With the system's database in place, a circuit document is the studio's whatever the other
// types that claim ".ktx" say and wherever the studio's types come in the search, and a
// texture stays a texture.
TEST(DesktopFiles, CircuitDocumentsAreTheStudiosWithTheSystemDatabase) {
    if (!HaveTools({"gio", "update-mime-database"}) || !fs::exists("/usr/share/mime/mime.cache"))
        GTEST_SKIP() << "no shared MIME database";
    vld::testing::TempDir dir{"desktop-types"};
    std::string error;
    ASSERT_EQ(RegisterForUser(kStudio, "/opt/vld/bin/TAvixEx", dir / "data", error), Registration::Written) << error;
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    };
    const Case cases[] = {
        {"a.ktx", std::string("\x0a\x00\x34\x12\xff\xff\xff\xff", 8), "application/x-tavixex-circuit"},
        {"old.ktd", std::string("\x06\x00\x34\x12\x01\x00\x00\x00", 8), "application/x-tavixex-circuit"},
        {"t.ktx", std::string("\xabKTX 11\xbb\r\n\x1a\n\x01\x02\x03\x04", 16), "image/ktx"},
        {"m.khm", "macro", "application/x-tavixex-macro"},
    };
    const std::string data = shellQuoted((dir / "data").string()), none = shellQuoted((dir / "none").string());
    const std::string searches[] = {
        "XDG_DATA_HOME=" + data + " XDG_DATA_DIRS=/usr/share",
        "XDG_DATA_HOME=" + none + " XDG_DATA_DIRS=" + data + ":/usr/share",
        "XDG_DATA_HOME=" + none + " XDG_DATA_DIRS=/usr/share:" + data,
    };
    for (const Case& c : cases) {
        vld::testing::writeFile(dir / c.name, c.bytes);
        for (const std::string& search : searches) {
            SCOPED_TRACE(std::string(c.name) + " with " + search);
            const std::string info = commandOutput(search + " gio info -a standard::content-type " +
                                                   shellQuoted((dir / c.name).string()) + " 2>&1");
            EXPECT_NE(info.find(std::string("standard::content-type: ") + c.type + "\n"), std::string::npos) << info;
        }
    }
}

// The database tools start as any program does, though the program that starts them ignores
// SIGXFSZ; one that never ends is waited for no longer than the bound, on the process's clock,
// and the program goes on.
TEST(DesktopFiles, TheDatabaseToolsStartWithDefaultSignalsAndTheWaitForThemEnds) {
    vld::testing::TempDir dir{"desktop-tools"};
    const fs::path bin = dir / "bin", fifo = dir / "told";
    fs::create_directories(bin);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The desktop tool tells its process number and ignored signals, then never ends; the MIME
    // tool ends at once.
    std::ofstream(bin / "update-desktop-database")
        << "#!/bin/sh\n{ echo $$; grep '^SigIgn:' /proc/$$/status; } > " << shellQuoted(fifo.string())
        << "\nexec sleep 100000\n";
    std::ofstream(bin / "update-mime-database") << "#!/bin/sh\nexit 0\n";
    for (const char* tool : {"update-desktop-database", "update-mime-database"})
        fs::permissions(bin / tool, fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const auto restore = [&] { ::setenv("PATH", path.c_str(), 1); };

    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    vld::time::FakeClock clock;
    vld::time::FakeSleeper sleeper(&clock);
    std::optional<DatabaseUpdate> update;
    {
        vld::time::ScopedClock useClock(clock);
        vld::time::ScopedSleeper useSleeper(sleeper);
        update.emplace(dir.path());
        std::signal(SIGXFSZ, ignored);
        restore();

        // Read as the tool writes it: the open waits for the writer, not for time.
        std::ifstream told(fifo);
        std::string pid, ign;
        std::getline(told, pid);
        std::getline(told, ign);
        ASSERT_FALSE(pid.empty());
        const auto mask = [](const std::string& line) {
            return std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        };
        ASSERT_TRUE(ign.starts_with("SigIgn:")) << ign;
        EXPECT_EQ(mask(ign) & (1ull << (SIGXFSZ - 1)), 0u) << ign;

        update.reset();  // returns though the tool goes on
        EXPECT_GE(sleeper.total(), std::chrono::duration_cast<std::chrono::microseconds>(DatabaseUpdate::kWait));
        const pid_t tool = static_cast<pid_t>(std::stol(pid));
        EXPECT_EQ(::kill(tool, 0), 0) << "the tool is left to run";
        ::kill(tool, SIGKILL);
        int status = 0;
        ::waitpid(tool, &status, 0);
    }
}

}  // namespace

/*
 * Checks the support module through its real effects: the base folder it picks from the settings,
 * the log files it writes and the way its delay-load hook ends the process. The fixture builds a
 * temporary installation tree, points the settings at it and resets the module, whose state lasts
 * for the whole process. Tests then log or call the hook and read the files back, mostly after
 * another reset, because lines may sit in the stream until it is closed.
 */
#include "DelayLoad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vld/clock.h"
#include "vld/dynlib.h"
#include "vld/testing.h"

extern "C" void ModA_Log(const char*);
extern "C" void ModB_Log(const char*);

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

using vld::testing::slurp;

class SupportModule : public ::testing::Test {
protected:
    // The log folder and the settings have to be in place before the reset, so that the module's
    // next lookup starts from them.
    void SetUp() override {
        fs::create_directories(dir / "base" / "exe.logs");
        vld::testing::useSettingsFiles(hklm);
        writeBasePath("VLD Drivers", (dir / "base").string());
        vld::delayload::ResetForTesting();
    }
    // Closes the log while its folder still exists; the temporary directory goes later, with the
    // fixture's members.
    void TearDown() override {
        vld::delayload::ResetForTesting();
    }
    // Appends, so one test can put values under several keys in the same settings file.
    void writeBasePath(const std::string& subkey, const std::string& value) {
        vld::testing::writeSettings(hklm, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\" + subkey, {{"BasePath", value}},
                                    /*append=*/true);
    }
    // Sorted because directory iteration has no defined order, and tests compare by position.
    std::vector<fs::path> logs() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(dir / "base" / "exe.logs")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The name is program, process id, module and build; here program and module have the same
    // name.
    fs::path ownLog() const {
        return dir / "base" / "exe.logs" /
               ("DelayLoad_tests." + std::to_string(::getpid()) + ".DelayLoad_tests.Release.log");
    }
    vld::testing::TempDir dir{"vld-delayload"};
    // Initialised from dir, so it must stay declared after it.
    fs::path hklm = dir / "HKLM.reg";
};

}  // namespace

TEST_F(SupportModule, BasePathComesFromTheFirstKeyThatHoldsIt) {
    // Without a key, the tree the program runs from when it holds a library folder.
    const fs::path own = fs::canonical("/proc/self/exe").parent_path().parent_path();
    ASSERT_TRUE(fs::is_directory(own / "lib64")) << "the test runs from a staged tree";
    const std::string ownTree = own.string();
    struct Case {
        const char* driversValue;  // nullptr: absent
        const char* vessorValue;
        std::string expected;
    };
    // In the fourth row the second key holds /b, yet the program's own tree is expected: a value
    // in the first key settles the choice even when it cannot be used.
    const Case cases[] = {
        {"/a", "/b", "/a"},
        {nullptr, "/b", "/b"},
        {nullptr, nullptr, ownTree},
        // Exported on another system: no folder here, so the program's own tree.
        {"C:\\VLD", "/b", ownTree},
        {nullptr, "\\\\server\\VLD", ownTree},
    };
    for (auto& c : cases) {
        // Since writeBasePath appends, the previous case's keys would otherwise still be found.
        fs::remove(hklm);
        if (c.driversValue) writeBasePath("VLD Drivers", c.driversValue);
        if (c.vessorValue) writeBasePath("VessorMin", c.vessorValue);
        vld::delayload::ResetForTesting();
        EXPECT_EQ(GetBasePath(), c.expected);
        EXPECT_EQ(std::string(vld::delayload::LibraryFolder()), c.expected + "/lib64");
    }
}

TEST_F(SupportModule, WritesTheExactLineFormat) {
    using namespace std::chrono;
    vld::time::FakeClock clk(sys_days{year{2024} / 1 / 2} + hours(3) + minutes(4) + seconds(5) + milliseconds(6));
    vld::time::ScopedClock use(clk);
    // The line number is padded to five places: 42 becomes "(   42)", while 12345 fills the field.
    WriteLogLine("a.cpp", 42, "f", NRML, "text %d\n", 7);
    WriteLogLine("..\\src\\b.cpp", 12345, "g", ERRR, "bad\n");  // flushes both
    EXPECT_EQ(slurp(ownLog()),
              "2024-01-02 03:04:05.006 UTC: a.cpp(   42): NRML: f: text 7\n"
              "2024-01-02 03:04:05.006 UTC: ..\\src\\b.cpp(12345): ERRR: g: bad\n");
}

TEST_F(SupportModule, AFirstCallAboveTheLevelCreatesTheFileButWritesNothing) {
    WriteLogLine("a.cpp", 1, "f", INFO, "hidden\n");
    ASSERT_TRUE(fs::exists(ownLog()));
    EXPECT_EQ(fs::file_size(ownLog()), 0u);
}

TEST_F(SupportModule, LevelZeroIsForGood) {
    // The return value is the level in force after the call, so raising it again after zero gives
    // 0, not 5.
    EXPECT_EQ(SetLogLevel(5), 5);
    EXPECT_EQ(SetLogLevel(0), 0);
    EXPECT_EQ(SetLogLevel(5), 0);
    EXPECT_EQ(GetLogLevel(), 0);
    WriteLogLine("a.cpp", 1, "f", XXXX, "never\n");
    EXPECT_FALSE(fs::exists(ownLog()));
}

TEST_F(SupportModule, NoLogFolderSwitchesLoggingOff) {
    fs::remove_all(dir / "base" / "exe.logs");
    WriteLogLine("a.cpp", 1, "f", ERRR, "lost\n");
    EXPECT_EQ(GetLogLevel(), 0);
}

TEST_F(SupportModule, TwoModulesInOneProcessWriteTwoFiles) {
    ModA_Log("from a");
    ModB_Log("from b");
    auto files = logs();
    // Stops here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(files.size(), 2u);
    std::string pid = std::to_string(::getpid());
    EXPECT_EQ(files[0].filename(), "DelayLoad_tests." + pid + ".ModA.Release.log");
    EXPECT_EQ(files[1].filename(), "DelayLoad_tests." + pid + ".ModB.Release.log");
    EXPECT_THAT(slurp(files[0]), HasSubstr(": WARN: ModA_Log: from a\n"));
    EXPECT_THAT(slurp(files[1]), HasSubstr(": WARN: ModB_Log: from b\n"));
}

// Every start writes a new file: those of ended processes of the same program and module are
// kept only up to a number, the newest; a running process's file and others' names stay.
TEST_F(SupportModule, AStartKeepsOnlyTheNewestLogsOfEndedProcesses) {
    const fs::path folder = dir / "base" / "exe.logs";
    auto make = [&](const std::string& name, int age) {
        std::ofstream(folder / name) << "old\n";
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    // Numbers past any process id: these processes have ended.
    std::vector<std::string> ended;
    // Ages run from 100 hours for i = 0 down to 87 for i = 13, so the newest ten are i = 4 to 13.
    for (int i = 0; i < 14; ++i) {
        ended.push_back("DelayLoad_tests." + std::to_string(99999900 + i) + ".DelayLoad_tests.Release.log");
        make(ended.back(), 100 - i);  // the later, the newer
    }
    const std::vector<std::string> others = {
        "DelayLoad_tests.99999800.ModA.Release.log",        // another module
        "Other.99999801.DelayLoad_tests.Release.log",       // another program
        "DelayLoad_tests.x99.DelayLoad_tests.Release.log",  // no process id
        "DelayLoad_tests.99999802.DelayLoad_tests.Release.txt",
    };
    // At 500 hours these are older than the ended logs, so they would be the first to go if the
    // name match were too loose.
    for (const auto& name : others) make(name, 500);
    // A process of this program still running keeps its file, however old.
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        // Keeps the child from ever running on into the rest of the test.
        std::_Exit(0);
    }
    // Carries the child's real process id, so only the fact that it is running protects this file,
    // the oldest of all.
    const std::string live = "DelayLoad_tests." + std::to_string(running) + ".DelayLoad_tests.Release.log";
    make(live, 1000);

    // The first line opens the log and triggers the clean-up, so it must come while the child is
    // still alive.
    WriteLogLine("a.cpp", 1, "f", NRML, "new\n");
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    // Ten ended logs stay, and the new process's own file comes on top of them.
    std::vector<std::string> expected(ended.end() - 10, ended.end());
    expected.insert(expected.end(), others.begin(), others.end());
    expected.push_back(live);
    expected.push_back(ownLog().filename().string());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    for (const auto& path : logs()) found.push_back(path.filename().string());
    EXPECT_EQ(found, expected);
    vld::delayload::ResetForTesting();  // closes (and so flushes) the stream
    EXPECT_THAT(slurp(ownLog()), HasSubstr(": NRML: f: new\n"));
}

TEST_F(SupportModule, FirstLinesFromManyThreadsShareOneFile) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) WriteLogLine("t.cpp", t, "worker", NRML, "line %d\n", i);
        });
    for (auto& th : threads) th.join();
    vld::delayload::ResetForTesting();  // closes (and so flushes) the stream
    std::string text = slurp(ownLog());
    // A line lost while threads race to open the file, or written to a second file, would bring
    // the count below 400.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8 * 50);
}

TEST_F(SupportModule, HookSetsTheLibraryFolderAndLogsOneLoadedLine) {
    DelayLoadInfo info;
    info.szDll = "jDrvc.dll";
    info.szProcName = "jStart";
    info.szLoadedPath = "/x/lib64/jDrvc.so";
    // A null result tells the delay-load helper to carry on with its normal processing.
    EXPECT_EQ(delayHookHandler(dliStartProcessing, &info), nullptr);
    delayHookHandler(dliNotePreLoadLibrary, &info);
    EXPECT_EQ(vld::dynlib::searchFolder(), dir / "base" / "lib64");
    delayHookHandler(dliNoteEndProcessing, &info);
    // A second function of the same, already loaded library: no load, no line.
    delayHookHandler(dliStartProcessing, &info);
    // Without a pre-load notification since the last start, the end of processing must add no
    // line.
    delayHookHandler(dliNoteEndProcessing, &info);
    vld::delayload::ResetForTesting();
    std::string text = slurp(ownLog());
    EXPECT_THAT(text, HasSubstr("..\\..\\Shared\\DelayLoad(  303): NRML: delayHookHandler: Loaded \"jDrvc.dll\" from "
                                "\"/x/lib64/jDrvc.so\"\r\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // The search folder belongs to the whole process, so it is cleared for the tests that follow.
    vld::dynlib::setSearchFolder({});
}

TEST(SupportModuleDeathTest, MissingLibraryEndsTheProgramWithTheMessage) {
    DelayLoadInfo info;
    info.szDll = "jDrvc.dll";
    // The exit happens in a child process, and the text is a regular expression searched for in
    // its error output.
    EXPECT_EXIT(delayHookHandler(dliFailLoadLib, &info), ::testing::ExitedWithCode(255),
                "DLL Loading Error\n\nThe application \"DelayLoad_tests\" failed to load \"jDrvc.dll\" library.\n\n"
                "You may need to reinstall the application or its dependencies.  If\nthat does not fix the "
                "problem please contact VLD.\n\nThe application will now terminate.");
}

TEST(SupportModuleDeathTest, MissingFunctionEndsTheProgramWithTheMessage) {
    DelayLoadInfo info;
    info.szDll = "jDrvc.dll";
    info.szProcName = "jStart";
    EXPECT_EXIT(delayHookHandler(dliFailGetProc, &info), ::testing::ExitedWithCode(255),
                "failed to find function \"jStart\"\nin the \"jDrvc.dll\" library.\n\nThis is most likely due to "
                "a version mistmatch between the application\nand the library.");
}

// The last separator of either kind counts: in "c:\x\y/a" the slash at index 6 gives 7, and a
// trailing slash gives the length, an empty name.
TEST(SupportModulePaths, FileNameOffsetFindsEitherSeparator) {
    const std::pair<const char*, int> cases[] = {{"a.cpp", 0}, {"x/a.cpp", 2}, {"c:\\x\\y/a", 7}, {"", 0}, {"dir/", 4}};
    for (auto [p, off] : cases) EXPECT_EQ(FileNameOffset(p), off) << p;
}

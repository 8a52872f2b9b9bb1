// The programs on their command lines: "--help" is help, and an option they do not know prints
// the usage and ends with 2 instead of being taken as something else; neither needs a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "run_program.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ExampleOptions, HelpIsHelpAndAnUnknownOptionIsRefused) {
    vld::testing::TempDir dir{"example-options"};
    const fs::path stage = std::getenv("VLD_STAGE");
    struct Case {
        const char* program;  // below the staging tree
        const char* args;
        int code;
        const char* usage;
    };
    const Case cases[] = {
        {"bin/macro_windows", "--bogus", 2, "usage: macro_windows [--helper"},
        {"bin/macro_windows", "--help", 0, "usage: macro_windows [--helper"},
        {"bin/macro_windows", "--script extra", 2, "usage: macro_windows [--helper"},
        {"tools/macro-files", "--help", 0, "usage: macro-files [--package] FOLDER"},
        {"tools/macro-files", "--package --help", 2, "usage: macro-files [--package] FOLDER"},
        {"tools/macro-files", "--bogus", 2, "usage: macro-files [--package] FOLDER"},
        {"bin/first_circuit", "--help", 0, "usage: first_circuit [FILE.kho]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        // Run in the test's folder, so a folder made from an option would show there.
        const std::string command = "cd '" + dir.path().string() + "' && QT_QPA_PLATFORM=offscreen '" +
                                    (stage / c.program).string() + "' " + c.args + " >out.txt 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_THAT(vld::testing::slurp(dir / "out.txt"), HasSubstr(c.usage));
        fs::remove(dir / "out.txt");
        EXPECT_TRUE(fs::is_empty(dir.path())) << "the program made something of the option";
    }
}

using examples::testing::Ran;
using examples::testing::RunWithoutDisplay;

// Every program staged in bin/, so a new one is asked too.
TEST(ProgramOptions, EveryProgramAnswersHelpAndRefusesAnUnknownOptionWithoutADisplay) {
    vld::testing::TempDir dir{"program-options"};
    const fs::path run = dir / "run", home = dir / "home";
    fs::create_directories(run);
    fs::create_directories(home);
    std::set<std::string> programs;
    for (const auto& entry : fs::directory_iterator(fs::path(std::getenv("VLD_STAGE")) / "bin"))
        programs.insert(entry.path().filename().string());
    for (const char* program : {"TAvixEx", "KDMap", "jBusMon", "ktcompile", "kd2sim", "gain_circuit", "first_circuit",
                                "signal_tone", "diagram_demo", "diagram_gallery", "macro_windows", "diagram_corpus_seeds"})
        EXPECT_TRUE(programs.contains(program)) << program << " is staged";

    const struct {
        const char* args;
        int code;
    } calls[] = {{"--help", 0}, {"--bogus", 2}};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        for (const auto& call : calls) {
            SCOPED_TRACE(call.args);
            const Ran r = RunWithoutDisplay(run, home, "bin/" + program, call.args);
            EXPECT_EQ(r.code, call.code) << r.out;
            EXPECT_THAT(r.out, HasSubstr("usage: " + program + " "));
            EXPECT_TRUE(fs::is_empty(run)) << "the program made something of the option";
        }
    }
}

// The window programs take the short "-h" as help too, before the window system would take it.
TEST(ProgramOptions, TheWindowProgramsAnswerTheShortHelpWithoutADisplay) {
    vld::testing::TempDir dir{"program-short-help"};
    const fs::path run = dir / "run", home = dir / "home";
    fs::create_directories(run);
    fs::create_directories(home);
    for (const std::string program : {"TAvixEx", "KDMap", "jBusMon"}) {
        SCOPED_TRACE(program);
        const Ran r = RunWithoutDisplay(run, home, "bin/" + program, "-h");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr("usage: " + program + " "));
        EXPECT_TRUE(fs::is_empty(run)) << "the program made something of the option";
    }
}

// The map editor writes its desktop entry without a window, so with no display at all.
TEST(ProgramOptions, TheMapEditorRegistersWithoutADisplay) {
    vld::testing::TempDir dir{"program-register"};
    const fs::path run = dir / "run", home = dir / "home";
    fs::create_directories(run);
    fs::create_directories(home);
    const Ran r = RunWithoutDisplay(run, home, "bin/KDMap", "--register");
    EXPECT_EQ(r.code, 0) << r.out;
    bool entry = false;
    for (const auto& f : fs::recursive_directory_iterator(home / "data"))
        entry = entry || f.path().extension() == ".desktop";
    EXPECT_TRUE(entry) << "a desktop entry under " << (home / "data");
}

}  // namespace

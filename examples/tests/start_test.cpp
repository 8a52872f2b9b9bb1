// How the programs start, seen as a user runs them: under a file-size limit a save past it fails
// and ends the program with its failure status, leaving nothing beside the file; a settings
// file that cannot be read is said once and left as it is; a batch run of the bus monitor with a
// rack file that cannot be used ends by itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_program.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using examples::testing::Quote;
using ::testing::HasSubstr;

struct ShellRan {
    int code = -1;
    std::string out;
};

// command runs in folder through the shell; it prints on both streams into the answer.
ShellRan RunIn(const fs::path& folder, const std::string& command) {
    const fs::path out = folder.parent_path() / "out.txt";
    const int status = std::system(("cd " + Quote(folder.string()) + " && " + command + " >" + Quote(out.string()) +
                                    " 2>&1 </dev/null").c_str());
    ShellRan r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = vld::testing::slurp(out);
    fs::remove(out);
    return r;
}

std::string Staged(const std::string& program) {
    return Quote((fs::path(std::getenv("VLD_STAGE")) / program).string());
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ProgramStart, UnderAFileSizeLimitASaveIsToldAndLeavesNothing) {
    vld::testing::TempDir dir{"program-fsize"};
    const fs::path run = dir / "run";
    const std::string example = Quote((fs::path(std::getenv("VLD_STAGE")) / "examples/ConstGainSink.ktx").string());
    struct Case {
        const char* program;
        std::string args;
        const char* written;
    };
    const Case cases[] = {
        {"bin/ktcompile", "-o out.kho " + example, "out.kho"},
        {"bin/first_circuit", "out.kho", "out.kho"},
        {"bin/signal_tone", "out.sig", "out.sig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        fs::remove_all(run);
        fs::create_directories(run);
        // Written whole without the limit: it is larger than the limit below.
        const ShellRan whole = RunIn(run, Staged(c.program) + " " + c.args);
        ASSERT_EQ(whole.code, 0) << whole.out;
        ASSERT_GT(fs::file_size(run / c.written), 400u);
        fs::remove_all(run);
        fs::create_directories(run);
        const ShellRan r = RunIn(run, "prlimit --fsize=400 " + Staged(c.program) + " " + c.args);
        // Its failure status, not the signal's; what it says of the failure is its own.
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(fs::is_empty(run)) << "nothing of the save is left";
    }
}

TEST(ProgramStart, ASettingsFileThatCannotBeReadIsSaidOnceAndLeftAsItIs) {
    vld::testing::TempDir dir{"program-settings"};
    const fs::path run = dir / "run";
    fs::create_directories(run);
    const fs::path hive = dir / "HKCU.reg";
    fs::create_directory(hive);
    const std::string example = Quote((fs::path(std::getenv("VLD_STAGE")) / "examples/ConstGainSink.ktx").string());
    const ShellRan r = RunIn(run, "VLD_HKCU_FILE=" + Quote(hive.string()) + " VLD_HKLM_FILE=" + Quote(hive.string()) + " " +
                               Staged("bin/ktcompile") + " -o out.kho " + example);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Count(r.out, "The settings file " + hive.string() + " cannot be read"), 1u) << r.out;
    EXPECT_TRUE(fs::is_directory(hive));
    EXPECT_TRUE(fs::is_empty(hive));
}

// A run for a script or a job shows no box: with a rack file that cannot be used it says why and
// goes on with the built-in racks, ending by itself.
TEST(ProgramStart, TheBusMonitorsBatchRunWithAnUnusableRackFileEndsByItself) {
    vld::testing::TempDir dir{"program-batch"};
    const fs::path run = dir / "run";
    fs::create_directories(run);
    const std::string rackFile = Quote(std::string(VLD_SOURCE_DIR) + "/busmonitor/tests/data/rack-number-0.json");
    const ShellRan r = RunIn(run, "QT_QPA_PLATFORM=offscreen VLD_SIM_FILE=" + rackFile + " timeout 60 " +
                               Staged("bin/jBusMon") + " /boot");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("rack number out of 1..63; the built-in racks serve"));
}

}  // namespace

// The example programs and the macro sample tool on their command lines: "--help" is help, and an
// option they do not know prints the usage and ends with 2 instead of being taken as something else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace

// The example as a newcomer runs it: it never writes through a name others can plant in the
// shared temporary folder, and a save that fails says why.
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
using ::testing::Not;

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    int code = -1;
    std::string out;
};

class FirstCircuit : public ::testing::Test {
protected:
    // The staged example with the staged settings, the temporary folder being the test's own.
    // shell: what the shell does before it starts the example (a limit, say).
    Ran Run(const std::string& args, const std::string& shell = "") {
        const fs::path stage = std::getenv("VLD_STAGE");
        const std::string command = shell + "TMPDIR=" + Quote((dir / "tmp").string()) + " VLD_HKLM_FILE=" +
                                    Quote((stage / "etc/HKLM.reg").string()) + " " +
                                    Quote((stage / "bin/first_circuit").string()) + " " + args + " >" +
                                    Quote((dir / "out.txt").string()) + " 2>&1";
        const int status = std::system(command.c_str());
        Ran r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = vld::testing::slurp(dir / "out.txt");
        return r;
    }
    void SetUp() override { fs::create_directories(dir / "tmp"); }
    vld::testing::TempDir dir{"first-circuit"};
};

TEST_F(FirstCircuit, ALinkPlantedInTheTemporaryFolderIsLeftAlone) {
    const fs::path victim = dir / "victim.txt";
    vld::testing::writeFile(victim, "keep me\n");
    fs::create_symlink(victim, dir / "tmp/first_circuit.kho");
    const Ran r = Run("");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("FAILED")));
    EXPECT_THAT(r.out, HasSubstr("Done.\n"));
    EXPECT_EQ(vld::testing::slurp(victim), "keep me\n");
    // The run's own folder goes with it.
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir / "tmp")) left += entry.path().filename() != "first_circuit.kho";
    EXPECT_EQ(left, 0u);
}

TEST_F(FirstCircuit, TheFileNamedOnTheCommandLineIsWrittenAndAFailedSaveSaysWhy) {
    const fs::path file = dir / "mine.kho";
    Ran r = Run(Quote(file.string()));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Save it as " + file.string()));
    EXPECT_GT(fs::file_size(file), 0u);

    // A failed save says the system's reason for it; a file-size limit (the signal ignored, as
    // the shell leaves it to the program) stands for a full disk.
    const struct {
        const char* name;
        std::string shell;
        fs::path file;
        std::string why;
    } failures[] = {
        {"a missing folder", "", dir / "no such folder/mine.kho",
         "The file could not be created: No such file or directory."},
        {"a full disk", "trap '' XFSZ; ulimit -f 4; ", dir / "full.kho", "The file could not be written: File too large."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        r = Run(Quote(f.file.string()), f.shell);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr("FAILED\n    " + f.why + "\n"));
        EXPECT_FALSE(fs::exists(f.file));
    }

    r = Run("--bogus");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_THAT(r.out, HasSubstr("usage: first_circuit [FILE.kho]"));
}

}  // namespace

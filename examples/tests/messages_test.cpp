// What the examples print is true and readable: a failed load says why, a failed connection what
// it did not find, the engine's messages read as its boxes do, the outcomes stay in their column
// whatever the path, and the main job's value display says what the simulated rack does and does
// not do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "run_program.h"
#include "vld/pipe_reader_check.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using examples::testing::Quote;
using examples::testing::Ran;
using examples::testing::RunWithoutDisplay;
using ::testing::HasSubstr;
using ::testing::Not;

class ExampleMessages : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(run);
        fs::create_directories(home);
    }
    Ran Run(const std::string& program, const std::string& args) { return RunWithoutDisplay(run, home, program, args); }
    // Every step line's outcome starts in the same column.
    static void ExpectOutcomesInTheirColumn(const std::string& out) {
        std::istringstream lines(out);
        int outcomes = 0;
        for (std::string line; std::getline(lines, line);) {
            for (const std::string outcome : {" ok", " FAILED"}) {
                if (line.size() < outcome.size() || line.compare(line.size() - outcome.size(), outcome.size(), outcome) != 0)
                    continue;
                EXPECT_EQ(line.size() - outcome.size() + 1, 63u) << line;
                ++outcomes;
            }
        }
        EXPECT_GT(outcomes, 0) << out;
    }

    vld::testing::TempDir dir{"example-messages"};
    const fs::path run = dir / "run", home = dir / "home";
};

TEST_F(ExampleMessages, AFailedLoadSaysWhy) {
    vld::testing::writeFile(dir / "garbage.kho", "not a circuit");
    const struct {
        std::string file;
        const char* why;
    } cases[] = {
        {(dir / "missing.kho").string(), "FAILED\n    No such file or directory\n"},
        {(dir / "garbage.kho").string(), "FAILED\n    The compiled circuit file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Ran r = Run("bin/gain_circuit", Quote(c.file));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.why));
    }
    // A named pipe is refused at once, not waited on.
    const fs::path pipe = dir / "pipe.kho";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Ran r;
    ASSERT_TRUE(vld::testing::ReturnsOnAPipe(pipe, [&] { r = Run("bin/gain_circuit", Quote(pipe.string())); }));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("FAILED\n    Is a named pipe, not a file\n"));
}

// A connection that finds no such device says what was not found: no rack on the interface, or
// which devices the racks hold instead.
TEST_F(ExampleMessages, AFailedConnectionSaysWhatWasNotFound) {
    vld::testing::writeFile(dir / "no-rack.json", R"({"racks": []})");
    vld::testing::writeFile(dir / "empty-rack.json", R"({"racks": [{"number": 1}]})");
    vld::testing::writeFile(dir / "other-devices.json",
                            R"({"racks": [{"number": 1, "devices": [{"position": 1, "id": 33}]},
                                          {"number": 2, "gigabit": {"id": 17},
                                           "devices": [{"position": 0, "id": 50, "processors": 8}]}]})");
    const struct {
        const char* rackFile;
        const char* program;
        const char* args;
        const char* said;
    } cases[] = {
        {"no-rack.json", "bin/gain_circuit", "c.kho",
         "Connect to device 0x10001 over USB                         FAILED\n"
         "    No rack was found over USB, so there is no device 0x10001.\n"},
        {"empty-rack.json", "bin/gain_circuit", "c.kho",
         "FAILED\n    The racks found over USB hold no device, so there is no device 0x10001.\n"},
        {"other-devices.json", "bin/gain_circuit", "c.kho",
         "FAILED\n    No device 0x10001 over USB; the racks hold VE5_1 in rack 1, KW2_1 in rack 2.\n"},
        {"no-rack.json", "bin/first_circuit", "",
         "Connect to the first KY2 device over USB                   FAILED\n"
         "    No rack was found over USB, so there is no KY2 device number 1.\n"},
        {"other-devices.json", "bin/first_circuit", "",
         "FAILED\n    No KY2 device number 1 over USB; the racks hold VE5_1 in rack 1, KW2_1 in rack 2.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " on " + c.rackFile);
        ::setenv("VLD_SIM_FILE", (dir / c.rackFile).c_str(), 1);
        const Ran r = Run(c.program, c.args);
        ::unsetenv("VLD_SIM_FILE");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.said));
    }
}

TEST_F(ExampleMessages, TheEnginesMessageReadsAsItsBox) {
    const std::string file = (dir / "no folder/t.sig").string();
    const Ran r = Run("bin/signal_tone", Quote(file));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Cannot open file: " + file + "\n"));
    EXPECT_THAT(r.out, Not(HasSubstr(": :")));
}

TEST_F(ExampleMessages, OutcomesStayInTheirColumnOnALongPath) {
    const std::string file = (dir / (std::string(70, 'x') + ".kho")).string();
    const Ran r = Run("bin/first_circuit", Quote(file));
    EXPECT_EQ(r.code, 0) << r.out;
    ExpectOutcomesInTheirColumn(r.out);
}

// The main job: the shipped example compiled and run on the simulated rack, whose value display
// reads what the device holds, and says so.
TEST_F(ExampleMessages, TheMainJobSaysTheSimulatedRackDoesNotComputeTheCircuit) {
    const fs::path stage = std::getenv("VLD_STAGE");
    const std::string object = (dir / (std::string(40, 'y') + ".kho")).string();
    Ran r = Run("bin/ktcompile", "-o " + Quote(object) + " " + Quote((stage / "examples/ConstGainSink.ktx").string()));
    ASSERT_EQ(r.code, 0) << r.out;
    r = Run("bin/gain_circuit", Quote(object));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr(" 7. Read the value display: 0.000000"));
    EXPECT_THAT(r.out, HasSubstr("The device is on a simulated rack: it keeps the chain and the values written to it,\n"
                                 "    but does not compute the circuit"));
    ExpectOutcomesInTheirColumn(r.out);
}

}  // namespace

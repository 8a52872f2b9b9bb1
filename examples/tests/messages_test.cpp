// What the examples print is true and readable: a failed load says why, the engine's messages
// read as its boxes do, the outcomes stay in their column whatever the path, and the main job's
// value display says what the simulated rack does and does not do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "run_program.h"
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

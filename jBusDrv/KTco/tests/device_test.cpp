// CKTco on a recording device: connection, building the chain, run control, device settings
// and tag access by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KTco.h"
#include "vld/testing.h"
#include "fake_device.h"
#include "testenv.h"
#include "vld/clock.h"

namespace fs = std::filesystem;

namespace {

// The CKTco methods take char*, so literals lose their const here. Use it only where the callee
// just reads the text, since writing to a literal is undefined.
char* C(const char* s) { return const_cast<char*>(s); }

// Copies the four bytes instead of converting the value, because the device log holds parameters
// as raw bits: 0.5f is logged as 1056964608, the pattern 0x3F000000.
int Bits(float f) {
    int w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Returns a copy, so a transcript kept by a test survives a later clear.
std::vector<std::string> Calls() { return fake::S().calls; }

// The recording device, a sleeper that never waits and a folder for circuit files.
class Device : public ::testing::Test {
protected:
    std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }

    // Connected over USB to device 1 of type 1, with the transcript cleared.
    void Connect(CKTco& co) {
        // A failed ASSERT leaves only this helper, not the calling test. The clear comes after the
        // connection, so the start and address calls stay out of the transcripts that the tests
        // compare.
        ASSERT_EQ(co.Connect(4, 0x10001), 1);
        fake::S().calls.clear();
    }

    fake::Scope dev;
    vld::time::FakeSleeper sleeper;
    // Must stay below sleeper: members are built in order of declaration and destroyed in reverse,
    // so the fake sleeper outlives the scope made from it.
    vld::time::ScopedSleeper scoped{sleeper};
    vld::testing::TempDir dir{"ktco-dev"};
};

// ---- connection -----------------------------------------------------------------------------

TEST_F(Device, ConnectStartsTheInterfaceByCodeAndAddressesTheDevice) {
    // The low byte of the code picks the interface, and adding 0x100 turns the last jStart
    // argument of interface 5 from 1 to 0. The device word has the type in its high half and the
    // number in its low half: 0x0B0002 is 720898, type 11, and 35 + 11 gives the address argument
    // 46. A zero word becomes device 1. Codes 0 and 2 must fail before any call is made.
    struct Case {
        int code, device;
        std::vector<std::string> calls;
        int result, connected;
    } cases[] = {
        {0x105, 0, {"jStart 5 0", "jBusDeviceAddress 35 1"}, 1, 1},
        {5, 0, {"jStart 5 1", "jBusDeviceAddress 35 1"}, 1, 1},
        {4, 0x0B0002, {"jStart 4 0", "jBusDeviceAddress 46 720898"}, 1, 0x0B0002},
        {1, 3, {"L2init 0 2 100 0", "jStart 1 100", "jBusDeviceAddress 35 3"}, 1, 3},
        {0x204, 0x130001, {"jStart 4 0", "jBusDeviceAddress 54 1245185"}, 1, 0x130001},
        {2, 7, {}, 0, 0},
        {0, 7, {}, 0, 0},
    };
    for (const auto& c : cases) {
        fake::S().calls.clear();
        CKTco co;
        EXPECT_EQ(co.Connect(c.code, c.device), c.result) << c.code;
        EXPECT_EQ(Calls(), c.calls) << c.code;
        EXPECT_EQ(co.GetTargetDev(), c.connected) << c.code;
    }
}

// Each method supplies its own type code, and the caller gives only the interface text and the
// device number. For ConnectKQ6 and device 1 the word is 11 << 16 | 1 = 720897, and the first
// address argument is 35 + 11 = 46.
TEST_F(Device, ModelNamedConnectionsTakeTheInterfaceLetterAndTypeCode) {
    using Fn = int (CKTco::*)(char*, int);
    struct Case {
        Fn fn;
        int type;
    } models[] = {{&CKTco::ConnectKT2, 0},  {&CKTco::ConnectKY2, 1},  {&CKTco::ConnectKE16, 2},
                  {&CKTco::ConnectKD8, 3},  {&CKTco::ConnectKJ1, 5},  {&CKTco::ConnectKJ2, 6},
                  {&CKTco::ConnectKQ5, 10}, {&CKTco::ConnectKQ6, 11}, {&CKTco::ConnectKQ7, 12},
                  {&CKTco::ConnectKQ8, 13}, {&CKTco::ConnectKQ9, 14}, {&CKTco::ConnectKW2, 15},
                  {&CKTco::ConnectKW3, 16}, {&CKTco::ConnectKW4, 17}, {&CKTco::ConnectKW5, 18},
                  {&CKTco::ConnectKW6, 19}};
    for (const auto& m : models) {
        fake::S().calls.clear();
        CKTco co;
        EXPECT_EQ((co.*m.fn)(C("Gbit"), 1), 1);
        int word = m.type << 16 | 1;
        EXPECT_EQ(co.GetTargetDev(), word);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"jStart 5 1", fake::Fmt("jBusDeviceAddress", {35 + m.type, word})}));
    }
    struct Letter {
        const char* text;
        std::string start;
    } letters[] = {{"g", "jStart 5 1"}, {"Quick", "jStart 5 0"}, {"q", "jStart 5 0"}, {"USB", "jStart 4 0"},
                   {"u", "jStart 4 0"}, {"X", "jStart 1 100"},   {"x", "jStart 1 100"}};
    // Only the first letter counts, in either case. The start call is searched for rather than
    // compared by position, since an address call follows it and interface 1 logs an L2init call
    // ahead of it.
    for (const auto& l : letters) {
        fake::S().calls.clear();
        CKTco co;
        EXPECT_EQ(co.ConnectKQ6(C(l.text), 2), 1) << l.text;
        EXPECT_NE(std::find(fake::S().calls.begin(), fake::S().calls.end(), l.start), fake::S().calls.end()) << l.text;
    }
    // An unknown letter, an empty text and a leading space are refused before the device is
    // called; the space is not skipped to reach the G.
    for (const char* refused : {"Z", "a", "", " G"}) {
        fake::S().calls.clear();
        CKTco co;
        EXPECT_EQ(co.ConnectKQ6(C(refused), 1), 0) << refused;
        EXPECT_TRUE(Calls().empty());
    }
    CKTco co;
    EXPECT_EQ(co.ConnectKY2(nullptr, 1), 0);
}

// The order of steps decides what is lost. A failure while the interface starts leaves the old
// device word usable, but once the address step is reached the old word is gone, and a failure
// there leaves 0.
TEST_F(Device, AFailedConnectKeepsOrDropsTheOldDeviceByWhereItFailed) {
    CKTco co;
    ASSERT_EQ(co.Connect(4, 0x10001), 1);
    std::string own = "old text";
    co.SetError(own.data());

    fake::S().failOn = "jStart";  // before the device word is touched
    EXPECT_EQ(co.Connect(4, 0x10002), 0);
    EXPECT_EQ(co.GetTargetDev(), 0x10001);
    // The text set above is emptied by the attempt itself, so a failed connect does not show a
    // stale message.
    EXPECT_STREQ(co.GetError(), "");

    fake::S().failOn = "L2init";
    EXPECT_EQ(co.Connect(1, 0x10002), 0);
    EXPECT_EQ(co.GetTargetDev(), 0x10001);

    fake::S().failOn.clear();
    fake::S().l2init = 0;  // the older bus is not ready
    EXPECT_EQ(co.Connect(1, 0x10002), 0);
    EXPECT_EQ(co.GetTargetDev(), 0x10001);

    fake::S().address = 0;  // no such device on the bus
    EXPECT_EQ(co.Connect(4, 0x10002), 0);
    EXPECT_EQ(co.GetTargetDev(), 0);

    // The device still answers address 0 here, so a retry with the earlier good word fails too.
    // The next attempt has to succeed first, so that the address failure below has a connected
    // device to drop.
    ASSERT_EQ(co.Connect(4, 0x10001), 0);
    fake::S().address = 0x12;
    ASSERT_EQ(co.Connect(4, 0x10001), 1);
    fake::S().failOn = "jBusDeviceAddress";
    EXPECT_EQ(co.Connect(4, 0x10003), 0);
    EXPECT_EQ(co.GetTargetDev(), 0);
}

// The default 0x0E0004 is type 14, number 4: the logged word is 14 * 65536 + 4 = 917508 and the
// address argument is 35 + 14 = 49.
TEST_F(Device, AZeroDeviceTakesTheDefaultDevice) {
    CKTco co;
    co.SetDefDevice(0x0E0004);
    EXPECT_EQ(co.Connect(4, 0), 1);
    EXPECT_EQ(co.GetTargetDev(), 0x0E0004);
    EXPECT_EQ(Calls().back(), "jBusDeviceAddress 49 917508");
}

// ---- building the chain ---------------------------------------------------------------------

// A circuit with two components, a parameter table, a source file and tags.
void Circuit(CKTco& co) {
    // The transcript shows the first and the last of the 16 parameters, so 22 and 99 at the two
    // ends of p2 prove that the whole array was handed over.
    int p1[16] = {11}, p2[16] = {22};
    p2[15] = 99;
    co.NewCmp(C("Osc"), 1)->Set(0, 4100, p1, 1, 0, 0);
    co.NewCmp(C("Amp"), 2)->Set(1, 4101, p2, 16, 3, 7);
    KTpartable* t = co.NewParTable(C("Table"), 3);
    t->Initialize(3, 2, 1, 0);
    float col[1] = {0.5f};
    // Columns count from 1. Only column 2 is filled and then selected, so a build sends 0.5 to
    // parameter 4 of 0x101; any other column would show up as a different value.
    t->AccRow(col, 2, 1, 0);
    t->SelectCol(2);
    t->m_target.Add(0x101, 4, 'A');
    KTsrcfile* f = co.NewSrcFile(C("Wave"), 4);
    f->Set(C("wave.dat"), C("/data/"), 4, 2);
    f->m_target.Add(0x102, 0, 'D');
    // A plain tag is not touched by a build: no write to parameter 1 appears in the expected
    // transcript.
    co.NewTag(C("Gain"), 5)->m_target.Add(0x101, 1, 'A');
    co.NewTag(C("InitScriptA"), 6)->m_target.Add(0x101, 2, 'I');
    // The lower-case name is the counterexample to the tag above: a build writes parameter 2 for
    // InitScriptA but nothing to parameter 3, so the init prefix is matched by case, unlike the
    // lookup of tags by name.
    co.NewTag(C("initscriptb"), 7)->m_target.Add(0x101, 3, 'I');
}

TEST_F(Device, BuildChainRunsItsStepsInOrder) {
    CKTco co;
    Connect(co);
    Circuit(co);
    co.SetTSlice(9);
    co.SetSRate(2);
    // A set top bit marks a word to send, bits 16 to 23 are the register and the low 16 bits the
    // value. 0x80020005 sends 5 to register 2, 0x81FF1234 sends 0x1234 to register 0xFF, and
    // 0x00030006 is skipped.
    int cfg[3] = {int(0x80020005u), 0x00030006, int(0x81FF1234u)};
    co.SetDevCfgCode(cfg, 3);
    // Differs from the stored code 2, which forces the rate to be sent and with it the one 100 ms
    // wait checked below.
    fake::S().sRate = 0;
    fake::S().sFreq = 48000.0f;
    // Two values make the later writeCmpDM call carry a count of 2; an empty list would make the
    // source file fail.
    fake::S().fileValues = {1.0f, 2.0f};

    ASSERT_EQ(co.BuildChain(), 1) << co.GetError();
    const int d = 0x10001;
    std::vector<std::string> expected = {
        fake::Fmt("KTXhaltchain", {d}),
        fake::Fmt("KTXclrchain", {d, 9}),
        fake::Fmt("KTXgetSRATE", {d}),
        fake::Fmt("KTXsetSRATE", {d, 2}),
        fake::Fmt("KTXgetSFreq", {d}),
        fake::Fmt("KTXsetDevCfg", {d, 2, 5}),
        fake::Fmt("KTXsetDevCfg", {d, 0xFF, 0x1234}),
        fake::Fmt("addCmpDSP", {d, 0, 4100, 11, 0, 1, 0, 0}),
        fake::Fmt("addCmpDSP", {d, 1, 4101, 22, 99, 16, 3, 7}),
        fake::Fmt("setCmpPar", {d, 0x101, 4, Bits(0.5f)}),
        fake::Fmt("loadDataFile", {4, 2}),
        fake::Fmt("getSizeDM", {d, 0x102}),
        fake::Fmt("writeCmpDM", {d, 2, 0x102, 0}),
        fake::Fmt("setCmpPar", {d, 0x101, 2, 0}),
    };
    // Compares the whole transcript, so an extra, missing or moved call fails the test. The rate
    // must be set before the frequency is read, because the sample period is learned from that
    // reading.
    EXPECT_EQ(Calls(), expected);
    // Folder and file name are joined as they are, so the folder has to bring its own trailing
    // slash.
    EXPECT_EQ(fake::S().lastPath, "/data/wave.dat");
    EXPECT_EQ(sleeper.requests(), (std::vector<std::chrono::microseconds>{std::chrono::milliseconds(100)}));
    EXPECT_DOUBLE_EQ(co.GetSampPeriod(), 1.0 / 48000.0);
}

// A frequency above 0 takes precedence and is sent without reading the rate code. Otherwise the
// code is read and sent only if it differs from the stored one; the single wait belongs to a
// change, so an unchanged rate costs no sleep.
TEST_F(Device, BuildChainSetsTheRateOnlyWhenItMustAndTheFrequencyFirst) {
    struct Case {
        float frequency;
        int stored, onDevice;
        std::vector<std::string> rateCalls;
        std::size_t sleeps;
    } cases[] = {
        {0.0f, 3, 3, {"KTXgetSRATE 65537"}, 0},
        {0.0f, -2, 1, {"KTXgetSRATE 65537", "KTXsetSRATE 65537 -2"}, 1},
        // A negative code read back is a rate, not a failure, and needs no resend.
        {0.0f, -2, -2, {"KTXgetSRATE 65537"}, 0},
        {44100.0f, 3, 1, {"KTXsetSFREQ 65537 44100"}, 1},
    };
    for (const auto& c : cases) {
        CKTco co;
        Connect(co);
        co.SetSRate(c.stored);
        co.SetSFreq(c.frequency);
        fake::S().sRate = c.onDevice;
        // One sleeper serves all the cases, so its requests are dropped before each build.
        sleeper.clear();
        ASSERT_EQ(co.BuildChain(), 1);
        std::vector<std::string> calls = Calls();
        // With an empty circuit the build logs halt and clear first and the frequency query last.
        // Cutting two calls off the front and one off the back leaves just the rate calls.
        std::vector<std::string> rate(calls.begin() + 2, calls.end() - 1);
        EXPECT_EQ(rate, c.rateCalls) << c.frequency << " " << c.stored;
        EXPECT_EQ(sleeper.sleeps(), c.sleeps);
    }
}

// A failed halt does not stop the clear from being tried, so both of the first two cases end with
// KTXclrchain, yet the build still returns 0. After that, the first failing step is the last call
// made.
TEST_F(Device, BuildChainStopsAtTheFirstFailureOfHaltClearRateAndComponents) {
    struct Case {
        const char* failOn;
        const char* lastCall;
    } cases[] = {
        {"KTXhaltchain", "KTXclrchain 65537 0"}, {"KTXclrchain", "KTXclrchain 65537 0"},
        {"KTXgetSRATE", "KTXgetSRATE 65537"},    {"KTXsetSRATE", "KTXsetSRATE 65537 2"},
        {"addCmpDSP 65537 0", "addCmpDSP 65537 0 4100 11 0 1 0 0"},
    };
    for (const auto& c : cases) {
        CKTco co;
        Connect(co);
        Circuit(co);
        co.SetSRate(2);
        fake::S().failOn = c.failOn;
        EXPECT_EQ(co.BuildChain(), 0) << c.failOn;
        EXPECT_EQ(Calls().back(), c.lastCall) << c.failOn;
        // Without this the last injected failure would stay armed, and the block below would fail
        // for that reason instead of for its handle of 0.
        fake::S().failOn.clear();
    }
    // A component answering a handle below 1 counts as failed too; the next is not added.
    CKTco co;
    Connect(co);
    Circuit(co);
    // The call itself succeeds here and only the handle it returns is bad, which separates this
    // check from the injected failures above.
    fake::S().nextHandle = 0;
    EXPECT_EQ(co.BuildChain(), 0);
    EXPECT_EQ(std::count_if(fake::S().calls.begin(), fake::S().calls.end(),
                            [](const std::string& s) { return s.rfind("addCmpDSP", 0) == 0; }),
              1);
}

TEST_F(Device, AMissingSourceFileIsNamedAndTheInitScriptsStillRun) {
    ktco_test::Host host;
    CKTco co;
    Connect(co);
    Circuit(co);
    KTmactag* script = co.NewMacTag(C("InitScriptM"), 8, "");
    ASSERT_NE(script, nullptr);
    // Drops what creating the macro tag may have logged, so the entries found below come from the
    // build.
    host.clear();
    fake::S().fileValues.clear();
    EXPECT_EQ(co.BuildChain(), 0);
    // The build goes on past the missing file but keeps its text, and the result stays 0 although
    // the later init scripts succeed.
    EXPECT_STREQ(co.GetError(), "Can not load the file wave.dat specified in component: Wave, file is missing.");
    // The init scripts ran anyway: the plain one wrote 0, the macro tag was reset and run.
    EXPECT_EQ(Calls().back(), "setCmpPar 65537 257 2 0");
    EXPECT_NE(host.Log().find("Reset InitScriptM"), std::string::npos);
    EXPECT_NE(host.Log().find("Write tag="), std::string::npos);

    // A file name that fills its field is shortened in the text, which still tells the reason.
    std::string longName(499, 'f');
    co.SetSrcFileName(C("Wave"), longName.data());
    EXPECT_EQ(co.BuildChain(), 0);
    std::string text = co.GetError();
    EXPECT_LT(text.size(), 256u);
    // The name is cut to 97 characters and three dots, 100 in all, which leaves room for the
    // reason within 255 characters. The path length is counted on the full name: 6 for the folder
    // and 499 for the file give 505.
    EXPECT_EQ(text.rfind("Can not load the file " + std::string(97, 'f') + "... specified in component: Wave, ", 0), 0u);
    EXPECT_NE(text.find("its path is 505 bytes long, longer than the 199 the file reader takes."), std::string::npos)
        << text;
}

// Here the caller gets only the 0 result to go by, unlike a source file that cannot be loaded,
// which leaves a message.
TEST_F(Device, ATableThatCannotBeSentFailsWithoutAText) {
    CKTco co;
    Connect(co);
    Circuit(co);
    // The argument 4 narrows the failure to the table's own write; the init script writes
    // parameter 2 and is not hit.
    fake::S().failOn = "setCmpPar 65537 257 4";
    EXPECT_EQ(co.BuildChain(), 0);
    EXPECT_STREQ(co.GetError(), "");
}

TEST_F(Device, AnInitScriptThatFailsFailsTheBuild) {
    CKTco co;
    Connect(co);
    Circuit(co);
    // Lets the source file load, so that the init script is the only step that can fail the build.
    fake::S().fileValues = {1.0f};
    fake::S().failOn = "setCmpPar 65537 257 2";
    EXPECT_EQ(co.BuildChain(), 0);
    EXPECT_EQ(Calls().back(), "setCmpPar 65537 257 2 0");
    EXPECT_STREQ(co.GetError(), "");
}

// A rate from 0 up to below 10 is a code, cut to a whole number, so 9.9 gives 9. From 10 on it is
// a frequency and the stored code becomes 0. The negative rate keeps what the file holds, here
// code 2.
TEST_F(Device, LoadCOFsfOverridesTheFilesRateOrFrequency) {
    struct Case {
        float rate;
        int code;
        float frequency;
        std::string rateCall;
    } cases[] = {
        {3.0f, 3, 0.0f, "KTXsetSRATE 65537 3"},      {9.9f, 9, 0.0f, "KTXsetSRATE 65537 9"},
        {10.0f, 0, 10.0f, "KTXsetSFREQ 65537 10"},    {-1.0f, 2, 0.0f, "KTXsetSRATE 65537 2"},
        {0.0f, 0, 0.0f, "KTXgetSRATE 65537"},
    };
    std::string path = Path("c.kho");
    {
        CKTco made;
        Circuit(made);
        made.SetSRate(2);
        ASSERT_EQ(made.SaveFile(path.data()), 1);
    }
    for (const auto& c : cases) {
        CKTco co;
        Connect(co);
        // With 0 on the device the codes 3, 9 and 2 all differ and must be sent. The case of rate
        // 0 matches it, so there the read is the call to look for.
        fake::S().sRate = 0;
        fake::S().fileValues = {1.0f};
        EXPECT_EQ(co.LoadCOFsf(path.data(), c.rate), 1) << c.rate;
        EXPECT_EQ(co.GetSRate(), c.code) << c.rate;
        const auto& calls = fake::S().calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.rateCall), calls.end()) << c.rate;
    }
    CKTco co;
    Connect(co);
    // A file that cannot be read fails before the build starts, so the chain running on the device
    // is neither halted nor cleared.
    EXPECT_EQ(co.LoadCOF(C(Path("missing.kho").c_str())), 0);
    EXPECT_EQ(co.LoadCOFsf(C(Path("missing.kho").c_str()), 3.0f), 0);
    EXPECT_TRUE(Calls().empty());
}

// The circuit is saved by one object and loaded by another, so the component count of 2 can only
// come from the file.
TEST_F(Device, LoadCOFReadsBuildsAndReportsTheBusClientsError) {
    std::string path = Path("c.kho");
    {
        CKTco made;
        Circuit(made);
        ASSERT_EQ(made.SaveFile(path.data()), 1);
    }
    CKTco co;
    Connect(co);
    fake::S().fileValues = {1.0f};
    EXPECT_EQ(co.LoadCOF(path.data()), 1);
    EXPECT_EQ(co.GetNumOf(C("Component")), 2);

    fake::S().failOn = "addCmpDSP 65537 1";
    // Stands for a message held by the bus client; after the failing call it must reach the caller
    // unchanged, line breaks included.
    fake::S().pendingError = "jBus Error:\n  Call:  KTXaddCmpDSP";
    EXPECT_EQ(co.LoadCOF(path.data()), 0);
    EXPECT_STREQ(co.GetError(), "jBus Error:\n  Call:  KTXaddCmpDSP");
}

// A file written with a data table of no column or no row, as another compiler may: the load
// fails naming the table and its shape for the host, and the next file loads.
TEST_F(Device, LoadCOFNamesADataTableWithNothingToSend) {
    const std::string good = Path("good.kho");
    {
        CKTco made;
        Circuit(made);
        ASSERT_EQ(made.SaveFile(C(good.c_str())), 1);
    }
    const struct {
        int columns, rows;
    } shapes[] = {{0, 4}, {3, 0}, {0, 0}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.columns) + " x " + std::to_string(shape.rows));
        const std::string path = Path("empty.kho");
        {
            CKTco made;
            Circuit(made);
            KTpartable* t = made.NewParTable(C("Levels"), 8);
            // Initialize accepts a shape without columns or rows, so such a table can be saved; it
            // is refused only when the build tries to send it.
            ASSERT_EQ(t->Initialize(1, shape.columns, shape.rows, 1), 1);
            t->m_target.Add(0x101, 5, 'A');
            ASSERT_EQ(made.SaveFile(C(path.c_str())), 1);
        }
        CKTco co;
        Connect(co);
        fake::S().fileValues = {1.0f};
        EXPECT_EQ(co.LoadCOF(C(path.c_str())), 0);
        EXPECT_EQ(std::string(co.GetError()), "Can not send the data table Levels: it holds " +
                                                  std::to_string(shape.columns) + " columns of " +
                                                  std::to_string(shape.rows) + " rows.");
        // Uses the same object on purpose: the failed load must leave nothing behind, neither the
        // Levels table nor its message, that would spoil the next one.
        EXPECT_EQ(co.LoadCOF(C(good.c_str())), 1) << co.GetError();
        EXPECT_STREQ(co.GetError(), "");
    }
}

// Clearing the circuit in memory works without a connection and counts as success. When connected,
// the device is halted and cleared too, using the time slice that was set before, and a failed
// device call turns the result into 0.
TEST_F(Device, ClearCOFEmptiesAndClearsTheDevicesChain) {
    CKTco co;
    Circuit(co);
    EXPECT_EQ(co.ClearCOF(), 1);  // not connected: nothing sent
    EXPECT_TRUE(Calls().empty());
    Connect(co);
    Circuit(co);
    co.SetTSlice(4);
    EXPECT_EQ(co.ClearCOF(), 1);
    EXPECT_EQ(co.GetNumOf(C("ParTag")), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"KTXhaltchain 65537", "KTXclrchain 65537 4"}));
    fake::S().failOn = "KTXclrchain";
    EXPECT_EQ(co.ClearCOF(), 0);
}

// ---- run control and device settings --------------------------------------------------------

TEST_F(Device, RunControlAndQueriesSendOneCallEach) {
    CKTco co;
    Connect(co);
    fake::S().status = 0x55;
    fake::S().cycUse = 40;
    // The trigger methods take a letter in either case or a number: 'B', 'b' and 1 reach jTrigB,
    // 'A' and 0 reach jTrigA. The second logged argument is 1 for on, 2 for off and 0 for a pulse.
    struct Case {
        const char* name;
        std::function<int()> op;
        int result;
        // A device register holds 16 bits: 0x12345678 is sent as 22136, which is 0x5678. A wide
        // write puts the low half in the given register and the high half, 0xABCD or 43981, in the
        // next. WriteEE without a buffer writes -1 to each place, and with a count of 0 it fails
        // without a call.
        std::vector<std::string> calls;
    } cases[] = {
        {"Run", [&] { return co.Run(); }, 1, {"KTXrunchain 65537"}},
        {"Halt", [&] { return co.Halt(); }, 1, {"KTXhaltchain 65537"}},
        {"SoftTrg", [&] { return co.SoftTrg(3); }, 1, {"KTXsoftTRG 65537 3"}},
        {"JTrgOn B", [&] { return co.JTrgOn('B'); }, 1, {"jTrigB 0 1 20"}},
        {"JTrgOff b", [&] { return co.JTrgOff('b'); }, 1, {"jTrigB 0 2 20"}},
        {"JTrgPulse 1", [&] { return co.JTrgPulse(1); }, 1, {"jTrigB 0 0 20"}},
        {"JTrgOn A", [&] { return co.JTrgOn('A'); }, 1, {"jTrigA 0 1 20"}},
        {"JTrgPulse 0", [&] { return co.JTrgPulse(0); }, 1, {"jTrigA 0 0 20"}},
        {"PauseClk", [&] { return co.PauseClk(); }, 1, {"KTXsetSRATE 65537 256"}},
        {"GetStatus", [&] { return co.GetStatus(); }, 0x55, {"KTXgetStatus 65537"}},
        {"GetCycUse", [&] { return co.GetCycUse(); }, 40, {"KTXcycuse 65537"}},
        {"LoadCals", [&] { return co.LoadCals(); }, 0, {"KTXloadcals 65537"}},
        {"SetDevCfg", [&] { return co.SetDevCfg(6, 0x12345678, 0); }, 1, {"KTXsetDevCfg 65537 6 22136"}},
        {"SetDevCfg wide",
         [&] { return co.SetDevCfg(6, int(0xABCD5678u), 1); },
         1,
         {"KTXsetDevCfg 65537 6 22136", "KTXsetDevCfg 65537 7 43981"}},
        {"GetDevCfg", [&] { return co.GetDevCfg(6, 0); }, 0x5678, {"KTXgetDevCfg 65537 6"}},
        {"GetDevCfg wide",
         [&] { return co.GetDevCfg(6, 1); },
         int(0xABCD5678u),
         {"KTXgetDevCfg 65537 6", "KTXgetDevCfg 65537 7"}},
        {"WriteEE none", [&] { return co.WriteEE(nullptr, 0, 3); }, 0, {}},
        {"WriteEE erased",
         [&] { return co.WriteEE(nullptr, 3, 10); },
         1,
         {"KTXwriteEE 65537 -1 10", "KTXwriteEE 65537 -1 11", "KTXwriteEE 65537 -1 12"}},
    };
    // The order of the table matters, because the cases share one device: both GetDevCfg cases
    // read back what the wide SetDevCfg stored in registers 6 and 7.
    for (const auto& c : cases) {
        fake::S().calls.clear();
        EXPECT_EQ(c.op(), c.result) << c.name;
        EXPECT_EQ(Calls(), c.calls) << c.name;
    }
    float values[2] = {1.5f, -2.0f};
    fake::S().calls.clear();
    EXPECT_EQ(co.WriteEE(values, 2, 0), 1);
    // The memory keeps the bit pattern of the float, not a number rounded to an integer.
    EXPECT_EQ(fake::S().eeprom[0], Bits(1.5f));
    EXPECT_EQ(fake::S().eeprom[1], Bits(-2.0f));
}

TEST_F(Device, FailuresOfRunControlAndQueriesGiveZero) {
    CKTco co;
    Connect(co);
    // Matches the KTX calls but not the jTrig ones, which is why the trigger gets its own failure
    // further down.
    fake::S().failOn = "K";
    std::string own = "stale";
    co.SetError(own.data());
    EXPECT_EQ(co.Run(), 0);
    EXPECT_STREQ(co.GetError(), "");  // Run empties the text; no error is pending
    EXPECT_EQ(co.Halt(), 0);
    EXPECT_EQ(co.SoftTrg(1), 0);
    EXPECT_EQ(co.PauseClk(), 0);
    EXPECT_EQ(co.GetStatus(), 0);
    EXPECT_EQ(co.GetCycUse(), 0);
    // LoadCals runs the other way round from its neighbours: 0 means success and a failure gives a
    // nonzero code, so its result must not be tested like that of Run.
    EXPECT_EQ(co.LoadCals(), 0x4000100D);
    EXPECT_EQ(co.GetDevCfg(1, 1), 0);
    EXPECT_EQ(co.SetDevCfg(1, 2, 1), 0);
    float v = 1.0f;
    fake::S().calls.clear();
    // Asks for 5 values although v holds one. That works only because the first write fails and
    // ends the loop, which the single logged call confirms.
    EXPECT_EQ(co.WriteEE(&v, 5, 0), 0);
    EXPECT_EQ(Calls().size(), 1u);
    fake::S().failOn = "jTrig";
    EXPECT_EQ(co.JTrgOn(0), 0);
    // Only the high half of a wide register failing decides.
    fake::S().failOn = "KTXsetDevCfg 65537 2";
    // 0x10002 splits into 2 for register 1 and 1 for register 2. The first write succeeds and the
    // second fails, and the whole call must still report 0.
    EXPECT_EQ(co.SetDevCfg(1, 0x10002, 1), 0);
}

TEST_F(Device, SampleFrequencyComesFromTheDeviceOrThePeriod) {
    CKTco co;
    EXPECT_EQ(co.GetSFreq(), 0.0f);
    Connect(co);
    fake::S().sFreq = 10000.0f;
    fake::S().fileValues = {};
    ASSERT_EQ(co.BuildChain(), 1);
    // Changed after the build so that the two sources can be told apart: 20000 can only come from
    // asking the device, 10000 only from the period learned during the build.
    fake::S().sFreq = 20000.0f;
    EXPECT_EQ(co.GetSFreq(), 20000.0f);  // asked of the device while connected
    // A failure at the address step drops the device word, which is the way this test gets an
    // unconnected object that has already built a chain.
    fake::S().address = 0;
    co.Connect(4, 0x10001);  // now unconnected, the period of the build answers
    EXPECT_FLOAT_EQ(co.GetSFreq(), 10000.0f);
}

// ---- tags by name ---------------------------------------------------------------------------

struct Family {
    std::vector<std::string> names;
    std::vector<std::string> lookups;  // every name asked for, in order
};

// Tags named as given, each on its own parameter; records which were written with what.
class TagsByName : public Device {
protected:
    // Parameters are numbered from 1 in the order of the names, all on component 0x200, so a
    // logged parameter number leads back to one tag. Connecting comes last and leaves an empty
    // transcript.
    void Make(CKTco& co, const std::vector<std::string>& names) {
        int p = 0;
        for (const auto& n : names) {
            ++p;
            co.NewTag(C(n.c_str()), p)->m_target.Add(0x200, p, 'A');
            param[n] = p;
        }
        Connect(co);
    }
    // The values written, in call order, as "name=value".
    std::vector<std::string> Written() const {
        // Calls other than setCmpPar do not yield four numbers and are passed over. The last
        // number is a bit pattern and is copied back into a float; the cast to int then drops any
        // fraction, so tests should write whole values.
        std::vector<std::string> out;
        for (const auto& call : fake::S().calls) {
            int d, comp, par, bits;
            if (std::sscanf(call.c_str(), "setCmpPar %d %d %d %d", &d, &comp, &par, &bits) != 4) continue;
            float f;
            std::memcpy(&f, &bits, sizeof f);
            for (const auto& [n, p] : param)
                if (p == par) out.push_back(n + "=" + std::to_string(int(f)));
        }
        return out;
    }
    std::map<std::string, int> param;
};

TEST_F(TagsByName, NumberedFamiliesWriteAndCountAsTheyShould) {
    // Without a range the numbers start at 0 and the search ends at the second name that is
    // missing, whose number is the result. For Amp0 to Amp3, Amp4 and Amp5 are missing, giving 5.
    // For Amp0, Amp2 and Amp5, Amp1 and Amp3 are missing, giving 3, and Amp5 is never reached.
    struct Case {
        std::vector<std::string> tags;
        // A range in brackets sets both ends, and a reversed one such as (3:1) gives -1 with
        // nothing written. A name that starts with # is taken literally and is not a family.
        const char* name;
        int result;
        // A plus sign raises the value by 1 after each tag written, so a missing name does not use
        // up a step: Amp0 gets 5 and Amp2 gets 6. With two numbers the steps add up: Ch2G1 gets 5
        // + 1 + 1 = 7.
        std::vector<std::string> written;
    } cases[] = {
        {{"Amp0", "Amp1", "Amp2", "Amp3"}, "Amp#", 5, {"Amp0=5", "Amp1=5", "Amp2=5", "Amp3=5"}},
        {{"Amp0", "Amp1", "Amp2", "Amp3"}, "Amp#+", 5, {"Amp0=5", "Amp1=6", "Amp2=7", "Amp3=8"}},
        {{"Amp1", "Amp2", "Amp3"}, "Amp#", 4, {"Amp1=5", "Amp2=5", "Amp3=5"}},
        {{"Amp0", "Amp2", "Amp5"}, "amp#+", 3, {"Amp0=5", "Amp2=6"}},
        {{"Amp1"}, "Amp#(1:2)", 2, {"Amp1=5"}},
        {{"Amp1", "Amp2"}, "Amp#(3:1)", -1, {}},
        {{"Amp1", "Amp2"}, "Amp#(2:2)", 1, {"Amp2=5"}},
        {{"Ch1Gain", "Ch2Gain", "Ch3Gain", "Ch4Gain"},
         "Ch#(1:4)Gain",
         4,
         {"Ch1Gain=5", "Ch2Gain=5", "Ch3Gain=5", "Ch4Gain=5"}},
        {{"Ch1G0", "Ch1G1", "Ch2G0", "Ch2G1"}, "Ch#(1:2)G#(0:1)", 2, {"Ch1G0=5", "Ch1G1=5", "Ch2G0=5", "Ch2G1=5"}},
        {{"Ch1G0", "Ch1G1", "Ch2G0", "Ch2G1"}, "Ch#+(1:2)G#+(0:1)", 2, {"Ch1G0=5", "Ch1G1=6", "Ch2G0=6", "Ch2G1=7"}},
        // A range that cannot be read falls back to 0..999; the '(' then leaves no suffix.
        {{"X0", "X1"}, "X#(a:b)", 3, {"X0=5", "X1=5"}},
        {{"X0", "X1"}, "X#(1:", 3, {"X1=5"}},
        {{"X7", "X8"}, "X#(7:999)", 10, {"X7=5", "X8=5"}},
        {{"#A"}, "#A", 1, {"#A=5"}},
    };
    for (const auto& c : cases) {
        fake::Scope fresh;
        CKTco co;
        // The numbering starts again with each case, so a name left from an earlier one would
        // share a parameter with a new name and Written would list both.
        param.clear();
        Make(co, c.tags);
        EXPECT_EQ(co.SetTagVal(C(c.name), 5.0f), c.result) << c.name;
        EXPECT_EQ(Written(), c.written) << c.name;
        // The names past a family's end are how it ends: no failure is told.
        EXPECT_STREQ(co.GetError(), "") << c.name;
    }
}

TEST_F(TagsByName, WriteTagExpandsBlocksAndRefusesOverlongNames) {
    CKTco co;
    Make(co, {"Amp0", "Amp1"});
    float block[3] = {7.0f, 8.0f, 9.0f};
    // The block's first value, 7, goes to both tags: the plus sign does not step the value here as
    // it does for SetTagVal.
    EXPECT_EQ(co.WriteTag(C("Amp#+"), block, 0, 1), 3);  // stops at Amp3, the second missing name
    EXPECT_EQ(Written(), (std::vector<std::string>{"Amp0=7", "Amp1=7"}));
    EXPECT_EQ(co.WriteTag(C("Amp1"), block, 0, 1), 1);
    EXPECT_EQ(co.WriteTag(C("Amp9"), block, 0, 1), 0);
    EXPECT_EQ(co.WriteTag(C("Amp#"), nullptr, 0, 1), 0);

    // The pattern alone is already 112 characters long, so it is refused before a number is put
    // in.
    std::string longName = "A#" + std::string(110, 's');
    fake::S().calls.clear();
    EXPECT_EQ(co.SetTagVal(longName.data(), 1.0f), 0);
    // The longest possible name is checked before the first write. The short forms ending in 0 to
    // 9 would have 110 characters, yet the empty transcript shows that not even those are tried.
    std::string nearly = std::string(109, 'b') + "#";  // Bbb..999 would reach 112 characters
    EXPECT_EQ(co.SetTagVal(nearly.data(), 1.0f), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(co.SetTagVal(C(""), 1.0f), 0);
    EXPECT_EQ(co.SetTagVal(nullptr, 1.0f), 0);
}

TEST_F(TagsByName, ReadsZeroingTypesSizesAndFlags) {
    CKTco co;
    EXPECT_EQ(co.GetTagVal(C("GAIN")), 0.0f);  // not connected: the device is not asked
    EXPECT_TRUE(Calls().empty());
    Make(co, {"Gain", "Count"});
    KTtag* mem = co.NewTag(C("Buf"), 9);
    mem->m_target.Add(0x300, 0, 'P');
    std::string info = "[store] flag-x";
    // NewTag with a name and number already in use hands back the existing tag, so this adds the
    // text to the Count made above.
    co.NewTag(C("Count"), 2)->SetInfString(info.data(), long(info.size()));
    fake::S().memorySize[0x300] = 512;

    // Lookup by name ignores case, both when writing and when reading.
    EXPECT_EQ(co.SetTagVal(C("gain"), 0.25f), 1);
    EXPECT_EQ(fake::Par(0x200, 1), Bits(0.25f));
    EXPECT_EQ(co.GetTagVal(C("GAIN")), 0.25f);
    float v[1] = {};
    EXPECT_EQ(co.ReadTag(C("Gain"), v, 0, 1), 1);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(co.ReadTag(C("Nope"), v, 0, 1), 0);
    EXPECT_EQ(co.ZeroTag(C("Gain")), 1);
    EXPECT_EQ(fake::Par(0x200, 1), 0);
    EXPECT_EQ(co.ZeroTag(C("Nope")), 0);
    EXPECT_EQ(co.GetTagType(C("gain")), 'A');
    EXPECT_EQ(co.GetTagType(C("buf")), 'P');
    EXPECT_EQ(co.GetTagType(C("Nope")), 0);
    // A plain parameter has size 1, while the size of a memory tag is asked of the device, here
    // the 512 set above.
    EXPECT_EQ(co.GetTagSize(C("Gain")), 1);
    EXPECT_EQ(co.GetTagSize(C("Buf")), 512);
    EXPECT_EQ(co.GetTagFlag(C("Count"), C("flag-x")), 1);
    EXPECT_EQ(co.GetTagFlag(C("Count"), C("flag-y")), 0);
    // The empty flag would be found in any text, so this result shows that a tag without
    // information text gives 0 before a search.
    EXPECT_EQ(co.GetTagFlag(C("Gain"), C("")), 0);  // no information text
    EXPECT_EQ(co.GetTagFlag(C("Nope"), C("x")), 0);

    fake::S().failOn = "getCmpPar";
    EXPECT_EQ(co.GetTagVal(C("Gain")), 0.0f);
}

TEST_F(TagsByName, TagTimeFollowsTheCounterAcrossItsTopBit) {
    CKTco co;
    EXPECT_EQ(co.GetTagTime(C("Clock")), 0.0);
    Make(co, {"Clock"});
    // Removes the 'A' target that Make added. The repeated calls reach the same tag, which ends up
    // with the 'D' target first and the 'L' target second, so the reading must pass over the
    // first.
    co.NewTag(C("Clock"), 1)->m_target.Clear();
    co.NewTag(C("Clock"), 1)->m_target.Add(0x400, 0, 'D');  // not a counter place
    co.NewTag(C("Clock"), 1)->m_target.Add(0x400, 2, 'L');
    fake::S().sFreq = 1000.0f;
    ASSERT_EQ(co.BuildChain(), 1);  // resets the counter extension and learns the period
    // The raw counter has 32 bits, and the steps must run in this order because each reading is
    // judged against the one before. The raw 16 comes after a larger value, so the counter has
    // wrapped once: 4294967296 + 16 = 4294967312 samples, or 4294967.312 seconds at 1000 per
    // second.
    struct Step {
        uint32_t raw;
        double samples;
    } steps[] = {{0x7FFFFFF0u, 2147483632.0}, {0x80000010u, 2147483664.0}, {16u, 4294967312.0}};
    for (const auto& s : steps) {
        fake::Par(0x400, 2) = int(s.raw);
        EXPECT_DOUBLE_EQ(co.GetTagTime(C("clock")), s.samples / 1000.0) << s.raw;
    }
    EXPECT_EQ(co.GetTagTime(C("Nope")), 0.0);
    fake::S().failOn = "getCmpPar";
    EXPECT_EQ(co.GetTagTime(C("Clock")), 0.0);
}

TEST_F(TagsByName, TablesAndSourceFilesByName) {
    CKTco co;
    Connect(co);
    KTpartable* t = co.NewParTable(C("Filter"), 1);
    t->Initialize(1, 3, 1, 0);
    for (int k = 1; k <= 3; ++k) {
        // Column k holds k * 10 under the index k * 100, so the value that arrives tells which
        // column was chosen.
        float cell = float(k * 10);
        t->AccRow(&cell, k, 1, 0);
        t->SetIndexID(k, float(k) * 100.0f);
    }
    t->m_target.Add(0x500, 1, 'A');
    // 260 lies 40 from the index 300 and 60 from 200, so column 3 wins and its cell, 30, is sent.
    EXPECT_EQ(co.SendParTable(C("filter"), 260.0f), 1);  // nearest index 300: column 3
    EXPECT_EQ(fake::Par(0x500, 1), Bits(30.0f));
    EXPECT_EQ(co.SendParTable(C("Nope"), 1.0f), 0);

    KTsrcfile* f = co.NewSrcFile(C("Wave"), 2);
    f->Set(C("a.dat"), C("/d/"), 8, 1);
    f->m_target.Add(0x501, 0, 'D');
    fake::S().fileValues = {1.0f, 2.0f};
    fake::S().calls.clear();
    // The arguments -1 and 0 mean the values stored in the source file entry, here 8 and 1.
    EXPECT_EQ(co.SendSrcFile(C("WAVE"), -1, 0), 1);
    EXPECT_EQ(Calls().front(), "loadDataFile 8 1");
    // Replaces only the file name; the folder stays, so the next send reads /d/b.dat.
    EXPECT_EQ(co.SetSrcFileName(C("wave"), C("b.dat")), 1);
    EXPECT_EQ(co.SendSrcFile(C("Wave"), 4, 16), 1);
    EXPECT_EQ(fake::S().lastPath, "/d/b.dat");
    // The first send made three calls, for the load, the size and the write, at 0 to 2, and
    // renaming made none, so 3 is the load of the second send. Its explicit arguments are logged
    // in reverse order.
    EXPECT_EQ(fake::S().calls[3], "loadDataFile 16 4");
    EXPECT_EQ(co.SendSrcFile(C("Nope"), 0, 0), 0);
    EXPECT_EQ(co.SetSrcFileName(C("Nope"), C("x")), 0);
    fake::S().fileValues.clear();
    EXPECT_EQ(co.SendSrcFile(C("Wave"), -1, 0), 0);
}

}  // namespace

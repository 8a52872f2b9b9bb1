// CKTco end to end: the bus device client and the simulated rack behind it, over the older
// bus, USB and the optical card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KTco.h"
#include "vld/testing.h"
#include "KTdevice.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLegacy = 1, kUsb = 4, kOptical = 5;
constexpr int kDevice = 1 << 16 | 1;  // type 1, the first of its kind: rack 1, position 0

char* C(const char* s) { return const_cast<char*>(s); }
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

vld::sim::Simulator& Sim() { return vld::sim::instance(); }
vld::sim::Processor& Dsp() { return Sim().device(1, 0)->dsps.at(0); }

struct Cmd {
    int command;
    uint32_t argument;
    bool operator==(const Cmd&) const = default;
};

// The device commands of the transcript (rack messages and block data left out).
std::vector<Cmd> Commands() {
    std::vector<Cmd> out;
    for (const auto& e : Sim().transcript())
        if (e.kind == vld::sim::EventKind::Command || e.kind == vld::sim::EventKind::Extended)
            out.push_back({e.command, e.argument});
    return out;
}

class Rack : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        // The bus layers load from the staging tree's library folder (the tests run in <stage>/tests).
        auto stage = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
        ::setenv("VLD_HKLM_FILE", (stage / "etc" / "HKLM.reg").c_str(), 1);
        // The library's own binding: the bus device client and the data file reader.
        previous = ktco::SetDevice(ktco::Device());
    }
    static void TearDownTestSuite() { ktco::SetDevice(previous); }

    void SetUp() override {
        Sim().configure(vld::sim::defaultConfig());
        std::ofstream wave(dir / "wave.f32", std::ios::binary);
        for (float v : {1.5f, -2.5f, 3.5f, 4.5f}) wave.write(reinterpret_cast<const char*>(&v), sizeof v);
    }

    std::string Path(const char* leaf) const { return (dir / leaf).string(); }

    // Oscillator, amplifier linked to it, and a buffer with 64 words of data memory; a level
    // table and a wave file; tags on their parameters and memory.
    std::string SaveCircuit() {
        CKTco co;
        int osc[16] = {int(Bits(440.0f)), int(Bits(0.5f))};
        int amp[16] = {int(Bits(1.0f)), int(Bits(7.0f))};
        int buf[16] = {64};
        co.NewCmp(C("Osc"), 1)->Set(0, 10, osc, 2, 0, 0);
        co.NewCmp(C("Amp"), 2)->Set(0, 11, amp, 2, 1, 0);
        co.NewCmp(C("Buf"), 3)->Set(0, 0x4000 | 12, buf, 1, 0, 0);
        KTpartable* levels = co.NewParTable(C("Levels"), 4);
        levels->Initialize(4, 2, 1, 0);
        float level1 = 0.25f, level2 = 0.75f;
        levels->AccRow(&level1, 1, 1, 0);
        levels->AccRow(&level2, 2, 1, 0);
        levels->m_target.Add(1, 9, 'A');
        KTsrcfile* wave = co.NewSrcFile(C("Wave"), 5);
        std::string folder = dir.path().string() + "/";
        wave->Set(C("wave.f32"), folder.data(), 0, 0);
        wave->m_target.Add(3, 0, 'D');
        co.NewTag(C("Gain"), 6)->m_target.Add(2, 8, 'A');
        co.NewTag(C("Freq"), 7)->m_target.Add(1, 8, 'A');
        co.NewTag(C("Buffer"), 8)->m_target.Add(3, 0, 'D');
        co.NewTag(C("dSig"), 11)->m_target.Add(3, 0, 'D');
        co.NewWYStore(C("Sig"), 12)->m_blockSize = 16;
        co.NewTag(C("Clock"), 9)->m_target.Add(1, 10, 'L');
        co.NewTag(C("InitScriptAmp"), 10)->m_target.Add(2, 9, 'A');
        for (int i = 0; i < 4; ++i) {
            std::string name = "Amp" + std::to_string(i);
            co.NewTag(name.data(), 20 + i)->m_target.Add(2, 12 + i, 'A');
        }
        for (int ch = 1; ch <= 2; ++ch)
            for (int g = 0; g <= 1; ++g) {
                std::string name = "Ch" + std::to_string(ch) + "G" + std::to_string(g);
                co.NewTag(name.data(), 30 + ch * 2 + g)->m_target.Add(2, 16 + (ch - 1) * 2 + g, 'A');
            }
        co.SetSRate(2);
        co.SetTSlice(3);
        int cfg[2] = {int(0x80020005u), 0x00030006};
        co.SetDevCfgCode(cfg, 2);
        std::string path = Path("circuit.kho");
        EXPECT_EQ(co.SaveFile(path.data()), 1);
        return path;
    }

    void Connect(CKTco& co) {
        ASSERT_EQ(co.Connect(GetParam(), kDevice), 1) << co.GetError();
        Sim().clearTranscript();
    }

    static inline ktco::DeviceCalls previous{};
    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};
    vld::testing::TempDir dir{"ktco-rack"};
};

TEST_P(Rack, LoadsASavedCircuitAndBuildsItsChain) {
    std::string path = SaveCircuit();
    CKTco co;
    Connect(co);
    ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
    std::vector<Cmd> cmds = Commands();
    ASSERT_GE(cmds.size(), 4u);

    // Halt, clear with the time slice, then the rate: read, and set since the device ran at 3.
    EXPECT_EQ(cmds[0], (Cmd{16, 0}));
    EXPECT_EQ(cmds[1], (Cmd{1, 3}));
    auto at = [&](Cmd c, std::size_t from = 0) {
        return std::size_t(std::find(cmds.begin() + long(from), cmds.end(), c) - cmds.begin());
    };
    std::size_t getRate = at({22, 0}), setRate = at({21, 2});
    EXPECT_LT(getRate, setRate);
    EXPECT_LT(setRate, at({31, 0}));
    auto requests = sleeper.requests();  // the bus layers poll through the sleeper too
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::chrono::milliseconds(100)), 1);
    EXPECT_EQ(Dsp().rateCode, 2);
    EXPECT_DOUBLE_EQ(co.GetSampPeriod(), 1.0 / double(float(6103.515625 * 4)));

    // Only the configuration word with bit 31 reached the device.
    EXPECT_EQ(Dsp().cfgRegs.size(), 1u);
    EXPECT_EQ(Dsp().cfgRegs[2], 5u);
    EXPECT_EQ(at({34, 3}), cmds.size());

    // Each component's add dialogue: open, parameter slots, link, memory, close with its type.
    std::size_t first = at({2, 0});
    ASSERT_LT(first + 24, cmds.size());
    std::vector<Cmd> adds(cmds.begin() + long(first), cmds.begin() + long(first) + 24);
    std::vector<Cmd> expected = {
        // Osc: two parameter slots, each value as two halves.
        {2, 0}, {10, 0}, {11, 0x43DC}, {4, 8}, {10, 0}, {11, 0x3F00}, {4, 9}, {3, 10},
        // Amp: two slots, then linked to component 1 on input 6.
        {2, 0}, {10, 0}, {11, 0x3F80}, {4, 8}, {10, 0}, {11, 0x40E0}, {4, 9}, {5, 1 << 8 | 6}, {4, 7}, {3, 11},
        // Buf: 64 words of data memory for its even buffer, then its one slot.
        {2, 0}, {24, 64}, {4, 3}, {10, 64}, {11, 0}, {4, 8}};
    EXPECT_EQ(adds, expected);
    EXPECT_EQ(cmds[first + 24], (Cmd{3, 12}));
    ASSERT_EQ(Dsp().chain.size(), 3u);
    EXPECT_EQ(Dsp().chain[0].params[8], Bits(440.0f));
    EXPECT_EQ(Dsp().chain[2].dmSize, 64u);

    // After the chain: the table's selected column, the wave file, the init script.
    std::size_t built = at({3, 12});
    EXPECT_LT(built, at({32, 1 << 8 | 9}, built));
    EXPECT_EQ(Dsp().chain[0].params[9], Bits(0.25f));
    // The wave file's values went to Buf's memory: as one block where the interface has
    // blocks, word by word on the older bus.
    std::vector<uint32_t> written;
    for (const auto& e : Sim().transcript()) {
        if (e.kind == vld::sim::EventKind::BlockWrite) written.insert(written.end(), e.wordsOut.begin(), e.wordsOut.end());
    }
    std::vector<uint32_t> wave = {Bits(1.5f), Bits(-2.5f), Bits(3.5f), Bits(4.5f)};
    if (GetParam() == kLegacy)
        EXPECT_EQ(std::count(cmds.begin() + long(built), cmds.end(), Cmd{41, 0}), 4);
    else
        EXPECT_EQ(written, wave);
    float mem[4] = {};
    ASSERT_EQ(co.ReadTag(C("Buffer"), mem, 0, 4), 1);
    EXPECT_EQ(std::vector<float>(mem, mem + 4), (std::vector<float>{1.5f, -2.5f, 3.5f, 4.5f}));
    EXPECT_EQ(Dsp().chain[1].params[9], 0u);  // the init script wrote 0.0 over the 7.0 slot

    EXPECT_EQ(co.Run(), 1);
    EXPECT_TRUE(Dsp().running);
    EXPECT_EQ(co.Halt(), 1);
    EXPECT_FALSE(Dsp().running);
    EXPECT_EQ(co.SoftTrg(2), 1);
    EXPECT_EQ(co.GetStatus(), 0);
    EXPECT_STREQ(co.GetError(), "");
}

TEST_P(Rack, TagsByNameReachTheDevicesParameters) {
    std::string path = SaveCircuit();
    CKTco co;
    Connect(co);
    ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
    EXPECT_EQ(co.SetTagVal(C("gain"), 0.25f), 1);
    EXPECT_EQ(Dsp().chain[1].params[8], Bits(0.25f));
    EXPECT_EQ(co.GetTagVal(C("GAIN")), 0.25f);

    auto amps = [] {
        std::vector<float> out;
        for (int p = 12; p < 16; ++p) out.push_back(std::bit_cast<float>(Dsp().chain[1].params[std::size_t(p)]));
        return out;
    };
    struct Case {
        const char* name;
        int result;
        std::vector<float> amps;
    } cases[] = {
        {"Amp#", 5, {5, 5, 5, 5}},
        {"Amp#+", 5, {5, 6, 7, 8}},
        {"Amp#(1:2)", 2, {5, 5, 5, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(co.SetTagVal(C(c.name), 5.0f), c.result) << c.name;
        EXPECT_EQ(amps(), c.amps) << c.name;
    }
    EXPECT_EQ(co.SetTagVal(C("Ch#(1:2)G#(0:1)"), 9.0f), 2);
    for (int p = 16; p < 20; ++p) EXPECT_EQ(Dsp().chain[1].params[std::size_t(p)], Bits(9.0f)) << p;

    // The data store's buffer is Buf's memory: 64 words, four blocks of 16.
    EXPECT_EQ(co.GetTagSize(C("dSig")), 64);
    EXPECT_EQ(co.GetTagType(C("dsig")), 'D');
    EXPECT_EQ(co.CheckWYBuffers(), nullptr);

    // The counter's top bit: the time keeps growing across it and across the wrap.
    for (auto [raw, samples] : {std::pair{0x7FFFFFF0u, 2147483632.0}, std::pair{0x80000010u, 2147483664.0},
                                std::pair{16u, 4294967312.0}}) {
        Dsp().chain[0].params[10] = raw;
        EXPECT_DOUBLE_EQ(co.GetTagTime(C("Clock")), samples * co.GetSampPeriod()) << raw;
    }
}

TEST_P(Rack, AnErrorOnAComponentAddFailsTheLoadWithTheBusClientsText) {
    std::string path = SaveCircuit();
    CKTco co;
    Connect(co);
    vld::sim::Fault f;
    f.kind = vld::sim::FaultKind::ErrorReply;
    f.command = 3;
    f.occurrence = 2;
    f.code = 0x100D;
    Sim().addFault(f);
    EXPECT_EQ(co.LoadCOF(path.data()), 0);
    EXPECT_EQ(Dsp().chain.size(), 1u);  // the third component was not added
    EXPECT_STREQ(co.GetError(), "jBus Error:\n  Call:  KTXaddCmp\n  jError:  Specified memory area not valid\n  Code: 0x100d");
    // The error was taken: the next build goes through.
    Sim().clearFaults();
    EXPECT_EQ(co.BuildChain(), 1) << co.GetError();
}

// A read the device refuses, or that the host knows lies outside the tag's memory, fails with
// the device's "out of range" on every interface; no error reply is taken for a value.
TEST_P(Rack, ARefusedReadIsAnErrorNeverAValue) {
    std::string path = SaveCircuit();
    CKTco co;
    Connect(co);
    ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
    constexpr float kUntouched = 12345.0f;
    const char* kOutOfRange = "jError:  One or more arguments out of range.\n  Code: 0x1002";
    auto everyCommand = [] {
        vld::sim::Fault f;
        f.kind = vld::sim::FaultKind::ErrorReply;
        f.times = 1000000;
        f.code = 0x1002;
        return f;
    };
    auto onBlockReads = [&] {
        vld::sim::Fault f = everyCommand();
        f.command = 0x2A;
        return f;
    };
    struct Case {
        const char* what;
        const char* tag;
        int offset, count;
        std::optional<vld::sim::Fault> fault;
        int result;
        std::vector<float> values;  // what the buffer holds after the read
        bool usbBlocks = false;     // a refused USB block (the other interfaces move blocks their own way)
    } cases[] = {
        {"one word past the device's memory", "Buffer", 0xfff0, 1, {}, 0, {kUntouched}},
        {"two words past the device's memory", "Buffer", 0xfff0, 2, {}, 0, {kUntouched, kUntouched}},
        {"one word past the tag's end", "Buffer", 64, 1, {}, 0, {kUntouched}},
        {"the tag's last two words and one beyond", "Buffer", 62, 3, {}, 0, {kUntouched, kUntouched, kUntouched}},
        {"a negative offset", "Buffer", -1, 1, {}, 0, {kUntouched}},
        {"the tag's last word", "Buffer", 63, 1, {}, 1, {7.0f}},
        {"a parameter, every command refused", "Gain", 0, 1, everyCommand(), 0, {kUntouched}},
        {"one word, every command refused", "Buffer", 0, 1, everyCommand(), 0, {kUntouched}},
        {"four words, the block refused", "Buffer", 0, 4, onBlockReads(), 0, {kUntouched, kUntouched, kUntouched, kUntouched}, true},
        {"one word, blocks refused", "Buffer", 0, 1, onBlockReads(), 1, {1.5f}, true},
    };
    for (const Case& c : cases) {
        if (c.usbBlocks && GetParam() != kUsb) continue;
        SCOPED_TRACE(c.what);
        Dsp().chain[1].params[8] = Bits(2.5f);
        Dsp().dm.at(Dsp().chain[2].dmBase + 63) = Bits(7.0f);
        co.SetError(C(""));  // the object keeps its last error text until told otherwise
        if (c.fault) Sim().addFault(*c.fault);
        std::vector<float> buffer(std::size_t(c.count), kUntouched);
        EXPECT_EQ(co.ReadTag(C(c.tag), buffer.data(), c.offset, c.count), c.result);
        Sim().clearFaults();
        EXPECT_EQ(buffer, c.values);
        const std::string error = co.GetError();
        if (c.result)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(kOutOfRange), std::string::npos) << error;
    }
    // A value read that fails (a component the device does not have) reads 0 and keeps its
    // error as the object's text, leaving the device free for the next call.
    co.SetError(C(""));
    co.NewTag(C("Ghost"), 99)->m_target.Add(9, 8, 'A');
    EXPECT_EQ(co.GetTagVal(C("Ghost")), 0.0f);
    EXPECT_EQ(co.GetTagVal(C("Gain")), 2.5f);
    EXPECT_NE(std::string(co.GetError()).find(kOutOfRange), std::string::npos) << co.GetError();

    // A value that looks like an error reply (C3 82 ...) is still the device's value.
    co.SetError(C(""));
    const float lookalike = std::bit_cast<float>(0xC3821002u);
    ASSERT_EQ(co.SetTagVal(C("Gain"), lookalike), 1);
    float gain = 0.0f;
    EXPECT_EQ(co.ReadTag(C("Gain"), &gain, 0, 1), 1);
    EXPECT_EQ(Bits(gain), 0xC3821002u);
    EXPECT_STREQ(co.GetError(), "");
}

// A caller meets calls in a row on one object and reads the error after each failure: a refused
// or failed call fails alone, tells its own call in the error text, and the good calls after it
// work. Nothing is cleared between the rows.
TEST_P(Rack, AFailedCallFailsAloneAndNamesItself) {
    std::string path = SaveCircuit();
    CKTco co;
    Connect(co);
    ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
    Dsp().cfg.status = 0x0123;
    Dsp().cfg.cycleUsage = 42;
    Dsp().chain[0].params[10] = 1000;
    const double period = co.GetSampPeriod();
    ASSERT_GT(period, 0.0);
    const float rate = co.GetSFreq();
    // A refused parameter read of a newer USB device is asked again through the plain commands,
    // so both are refused.
    enum Fault { kNone, kRefused, kParameterRead };
    auto once = [&](Fault kind) {
        vld::sim::Fault f;
        f.kind = vld::sim::FaultKind::ErrorReply;
        f.times = kind == kParameterRead && GetParam() == kUsb ? 2 : 1;
        f.code = 0x100D;  // one the optical card does not retry
        return f;
    };
    auto memory = [] {
        std::vector<float> out;
        for (uint32_t i = 0; i < 4; ++i) out.push_back(std::bit_cast<float>(Dsp().dm.at(Dsp().chain[2].dmBase + i)));
        return out;
    };
    float buffer[65] = {};
    float four[4] = {0.5f, -1.25f, 2.0f, 8.0f};
    struct Row {
        const char* what;
        Fault fault;
        std::function<double()> call;
        double result;
        const char* call_named;  // the call the error text names after a failure; null: a good call
        bool empties = false;    // a call that starts by emptying the error text
        const char* names = nullptr;  // what the error text says of the name the circuit lacks
    } rows[] = {
        {"read one word past the tag", kNone, [&] { return co.ReadTag(C("Buffer"), buffer, 0, 65); }, 0, "KTXreadCmpDM"},
        {"read the whole tag", kNone, [&] { return co.ReadTag(C("Buffer"), buffer, 0, 64); }, 1, nullptr},
        {"read it again", kNone, [&] { return co.ReadTag(C("Buffer"), buffer, 0, 64); }, 1, nullptr},
        {"value", kNone, [&] { return co.GetTagVal(C("Gain")); }, 1.0, nullptr},
        {"write past the tag", kNone, [&] { return co.WriteTag(C("Buffer"), four, 61, 4); }, 0, "KTXwriteCmpDM"},
        {"write at a negative offset", kNone, [&] { return co.WriteTag(C("Buffer"), four, -1, 4); }, 0, "KTXwriteCmpDM"},
        {"write inside", kNone, [&] { return co.WriteTag(C("Buffer"), four, 0, 4); }, 1, nullptr},
        {"set, the device refuses", kRefused, [&] { return co.SetTagVal(C("Gain"), 3.0f); }, 0, "KTXsetCmpPar"},
        {"set", kNone, [&] { return co.SetTagVal(C("Gain"), 2.5f); }, 1, nullptr},
        {"value after a set", kNone, [&] { return co.GetTagVal(C("Gain")); }, 2.5, nullptr},
        {"value, the device refuses", kParameterRead, [&] { return co.GetTagVal(C("Gain")); }, 0, "KTXgetCmpPar"},
        {"value again", kNone, [&] { return co.GetTagVal(C("Gain")); }, 2.5, nullptr},
        {"zero, the device refuses", kRefused, [&] { return co.ZeroTag(C("Freq")); }, 0, "KTXsetCmpPar"},
        {"size, the device refuses", kRefused, [&] { return co.GetTagSize(C("Buffer")); }, 0, "KTXgetSizeDM"},
        {"size", kNone, [&] { return co.GetTagSize(C("Buffer")); }, 64, nullptr},
        {"status, the device refuses", kRefused, [&] { return co.GetStatus(); }, 0, "KTXgetStatus"},
        {"status", kNone, [&] { return co.GetStatus(); }, 0x0123, nullptr},
        {"cycle use, the device refuses", kRefused, [&] { return co.GetCycUse(); }, 0, "KTXcycuse"},
        {"cycle use", kNone, [&] { return co.GetCycUse(); }, 42, nullptr},
        {"sample rate, the device refuses", kRefused, [&] { return co.GetSFreq(); }, 0, "KTXgetSFreq"},
        {"sample rate", kNone, [&] { return co.GetSFreq(); }, rate, nullptr},
        {"time, the device refuses", kParameterRead, [&] { return co.GetTagTime(C("Clock")); }, 0, "KTXgetCmpPar"},
        {"time", kNone, [&] { return co.GetTagTime(C("Clock")); }, 1000 * period, nullptr},
        // Names the circuit lacks: each call fails with a text naming it and the name.
        {"set a missing tag", kNone, [&] { return co.SetTagVal(C("Nope"), 1.0f); }, 0, "SetTagVal", false, "Tag not found:  Nope"},
        {"value after a missing tag", kNone, [&] { return co.GetTagVal(C("Gain")); }, 2.5, nullptr},
        {"write a missing tag", kNone, [&] { return co.WriteTag(C("Nope"), four, 0, 4); }, 0, "WriteTag", false, "Tag not found:  Nope"},
        {"value of a missing tag", kNone, [&] { return co.GetTagVal(C("Nope")); }, 0, "GetTagVal", false, "Tag not found:  Nope"},
        {"read a missing tag", kNone, [&] { return co.ReadTag(C("Nope"), buffer, 0, 1); }, 0, "ReadTag", false, "Tag not found:  Nope"},
        {"read after a missing tag", kNone, [&] { return co.ReadTag(C("Buffer"), buffer, 0, 64); }, 1, nullptr},
        {"zero a missing tag", kNone, [&] { return co.ZeroTag(C("Nope")); }, 0, "ZeroTag", false, "Tag not found:  Nope"},
        {"type of a missing tag", kNone, [&] { return co.GetTagType(C("Nope")); }, 0, "GetTagType", false, "Tag not found:  Nope"},
        {"size of a missing tag", kNone, [&] { return co.GetTagSize(C("Nope")); }, 0, "GetTagSize", false, "Tag not found:  Nope"},
        {"size after a missing tag", kNone, [&] { return co.GetTagSize(C("Buffer")); }, 64, nullptr},
        {"flag of a missing tag", kNone, [&] { return co.GetTagFlag(C("Nope"), C("A")); }, 0, "GetTagFlag", false, "Tag not found:  Nope"},
        {"time of a missing tag", kNone, [&] { return co.GetTagTime(C("Nope")); }, 0, "GetTagTime", false, "Tag not found:  Nope"},
        {"send a missing table", kNone, [&] { return co.SendParTable(C("Nope"), 0.0f); }, 0, "SendParTable", false, "Table not found:  Nope"},
        {"send a missing source file", kNone, [&] { return co.SendSrcFile(C("Nope"), 0, 1); }, 0, "SendSrcFile", false, "Source file not found:  Nope"},
        {"name a missing source file", kNone, [&] { return co.SetSrcFileName(C("Nope"), C("x.f32")); }, 0, "SetSrcFileName", false, "Source file not found:  Nope"},
        {"value after missing names", kNone, [&] { return co.GetTagVal(C("Gain")); }, 2.5, nullptr},
        {"read the tag's last word", kNone, [&] { return co.ReadTag(C("Buffer"), buffer, 63, 1); }, 1, nullptr},
        {"zero", kNone, [&] { return co.ZeroTag(C("Buffer")); }, 1, nullptr},
        {"read a word past the device's memory", kNone, [&] { return co.ReadTag(C("Buffer"), buffer, 0xfff0, 1); }, 0, "KTXreadCmpDM"},
        {"halt", kNone, [&] { return co.Halt(); }, 1, nullptr},
        {"run, the device refuses", kRefused, [&] { return co.Run(); }, 0, "KTXrunchain"},
        {"run", kNone, [&] { return co.Run(); }, 1, nullptr, true},
    };
    std::string lastError;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.fault != kNone) Sim().addFault(once(row.fault));
        EXPECT_DOUBLE_EQ(row.call(), row.result);
        Sim().clearFaults();
        const std::string error = co.GetError();
        if (row.call_named) {
            EXPECT_NE(error.find(std::string("Call:  ") + row.call_named + "\n"), std::string::npos) << error;
            if (row.names) EXPECT_NE(error.find(row.names), std::string::npos) << error;
            lastError = error;
        } else {
            // A good call leaves the text of the last failure as it was and adds none.
            if (row.empties) lastError.clear();
            EXPECT_EQ(error, lastError);
        }
    }
    EXPECT_EQ(memory(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Dsp().running);
}

// The chain fixes its memories' sizes: a loaded circuit asks for each once, and a new build
// asks again.
TEST_P(Rack, AMemoryIsSizedOncePerBuiltChain) {
    std::string path = SaveCircuit();
    CKTco co;
    Connect(co);
    ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
    auto sizeQueries = [] {
        const auto cmds = Commands();
        return std::count_if(cmds.begin(), cmds.end(), [](const Cmd& c) { return c.command == 27; });
    };
    // The build itself sized Buf when it wrote the wave file there.
    float words[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(co.WriteTag(C("Buffer"), words, 60, 4), 1);
        EXPECT_EQ(co.ReadTag(C("Buffer"), words, 0, 4), 1);
        EXPECT_EQ(co.ReadTag(C("Buffer"), words, 61, 4), 0);
    }
    EXPECT_EQ(sizeQueries(), 1);
    Sim().clearTranscript();
    ASSERT_EQ(co.BuildChain(), 1) << co.GetError();
    EXPECT_EQ(co.ReadTag(C("Buffer"), words, 0, 4), 1);
    EXPECT_EQ(co.ReadTag(C("Buffer"), words, 0, 4), 1);
    EXPECT_EQ(sizeQueries(), 1);
}

// A file with more words than the memory it loads is refused as such, with both sizes: the file
// is there.
TEST_P(Rack, ASourceFileLargerThanItsMemoryIsNamedWithBothSizes) {
    std::string path = SaveCircuit();
    {
        std::ofstream wave(dir / "wave.f32", std::ios::binary | std::ios::trunc);
        for (int k = 0; k < 65; ++k) {
            const float v = float(k);
            wave.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    CKTco co;
    Connect(co);
    EXPECT_EQ(co.LoadCOF(path.data()), 0);
    EXPECT_STREQ(
        co.GetError(),
        "Can not load the file wave.f32 specified in component: Wave, the file holds 65 words, more than the "
        "64 of the memory it loads.");
}

TEST_P(Rack, AMissingSourceFileIsNamed) {
    std::string path = SaveCircuit();
    fs::remove(dir / "wave.f32");
    CKTco co;
    Connect(co);
    EXPECT_EQ(co.LoadCOF(path.data()), 0);
    EXPECT_STREQ(co.GetError(), "Can not load the file wave.f32 specified in component: Wave, file is missing.");
    EXPECT_EQ(Dsp().chain.size(), 3u);
    EXPECT_EQ(Dsp().chain[1].params[9], 0u);  // the init script still ran
}

// A source file that gives no values is told by its own reason, one failure after another on the
// same object, and the next sound file loads.
TEST_P(Rack, ASourceFileThatGivesNoValuesIsToldWhy) {
    std::string path = SaveCircuit();
    const std::string longName = std::string(300, 'w') + ".f32";
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;  // nothing: no file
        bool present;
        std::string reason;
    } cases[] = {
        {"missing", "wave.f32", "", false, "file is missing"},
        {"empty", "wave.f32", "", true, "file is empty"},
        {"shorter than a value", "wave.f32", "ab", true, "it holds no values the file reader loads"},
        {"a folder", "wave.f32", "", false, "it is not a regular file"},
        {"long path", longName, "abcd", true, "bytes long, longer than the 199 the file reader takes"},
    };
    CKTco co;
    Connect(co);
    ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
    for (const Case& c : cases) {
        fs::remove_all(dir / "wave.f32");
        if (c.present) vld::testing::writeFile(dir / c.name, c.bytes);
        if (std::string(c.what) == "a folder") fs::create_directory(dir / "wave.f32");
        co.SetSrcFileName(C("Wave"), const_cast<char*>(c.name.c_str()));
        EXPECT_EQ(co.BuildChain(), 0) << c.what;
        const std::string text = co.GetError();
        EXPECT_EQ(text.rfind("Can not load the file ", 0), 0u) << c.what;
        EXPECT_NE(text.find("specified in component: Wave, "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason + "."), std::string::npos) << text;
    }
    fs::remove_all(dir / "wave.f32");
    const float values[2] = {1.0f, 2.0f};
    vld::testing::writeFile(dir / "wave.f32", std::string(reinterpret_cast<const char*>(values), sizeof values));
    co.SetSrcFileName(C("Wave"), C("wave.f32"));
    EXPECT_EQ(co.BuildChain(), 1) << co.GetError();
}

TEST_P(Rack, ADeviceThatIsNotOnTheRackDoesNotConnect) {
    CKTco co;
    EXPECT_EQ(co.Connect(GetParam(), 7 << 16 | 1), 0);
    EXPECT_EQ(co.GetTargetDev(), 0);
    EXPECT_EQ(co.ConnectKY2(C(GetParam() == kUsb ? "USB" : GetParam() == kLegacy ? "X" : "G"), 1), 1);
    EXPECT_EQ(co.GetTargetDev(), kDevice);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Rack, ::testing::Values(kLegacy, kUsb, kOptical),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == kLegacy ? "OlderBus" : i.param == kUsb ? "Usb" : "Optical";
                         });

}  // namespace

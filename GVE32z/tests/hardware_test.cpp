/*
 * Drives masker, attenuator, timing and filter design code against a simulated rack of devices and
 * checks what reaches the hardware modules. Most cases write fields straight into the signal's
 * bytes, call one entry point, then compare its return value, the error list and the logged module
 * calls. The log, the error list and the simulator are shared state, so cases that loop over rows
 * or call an entry point repeatedly clear them in between. The remaining cases look at the built
 * library itself: its exported names, and whether a signal can be computed after loading it at run
 * time.
 */
#include <dlfcn.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <numbers>

#include "Engine.h"
#include "Rig.h"
#include "ExportedFunctions.h"
#include "gve32_record.h"
#include "vld/sim/simulator.h"

namespace gvetest {
namespace {

using vld::l2drv::ModuleCall;

// The fixture gives its tests a fixed set of five racks with two devices apiece and an empty
// module log. The simulator is a single shared instance, so whatever is configured here has to be
// undone afterwards.
class HardwareTest : public Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        vld::sim::Config cfg;
        // One row per rack, numbered from 1, holding the bus ids of positions 0 and 1. The third
        // row becomes rack 3 with id 33 at position 0 and id 10 at position 1. busAttenuator looks
        // up id 33, so that entry must stay.
        const int ids[][2] = {{1, 8}, {9, 2}, {33, 10}, {15, 14}, {11, 12}};
        int number = 1;
        for (const auto& pair : ids) {
            vld::sim::RackConfig r;
            r.number = number++;
            for (int p = 0; p < 2; ++p) {
                vld::sim::DeviceConfig d;
                d.position = p;
                d.busId = pair[p];
                r.devices.push_back(d);
            }
            cfg.racks.push_back(r);
        }
        vld::sim::instance().configure(cfg);
        vld::l2drv::resetModules();
        SetNoIO(0);
        SetInterface(4);
    }
    // Puts the default racks back and resets the modules before the base class tears down, so a
    // later test does not inherit these racks.
    void TearDown() override {
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::l2drv::resetModules();
        Rig::TearDown();
    }
    // Filters the module log by call name and returns copies in logged order. The result is empty
    // when nothing matched, so check its size before taking element 0 wherever the call might not
    // have happened.
    std::vector<ModuleCall> calls(const std::string& name) {
        std::vector<ModuleCall> out;
        for (const ModuleCall& c : vld::l2drv::moduleLog())
            if (c.call == name)
                out.push_back(c);
        return out;
    }
    std::uint16_t busAttenuator() {
        vld::sim::Device* d = vld::sim::instance().findDevice(33, 1);
        // 0xFFFF marks a missing device or an attenuator that was never set. It cannot be mistaken
        // for a real setting here, where the expected values run from 0 to 1200 tenths.
        return d && d->attenuator.count(1) ? d->attenuator.at(1) : 0xFFFF;
    }
    unsigned char* m0() { return masker(&sig, 0); }
};

TEST_F(HardwareTest, AttenuatorsClampTheirRange) {
    putS(h(), off::kAttenNo, 1);
    setLiteral(h() + off::kAtten, 80);
    // The base is added before the clamp but does not show in the result: 80 + 30 = 110 goes to
    // the module as 99.9, while the call still returns the signal's own 80.
    EXPECT_EQ(SetAtten(&sig, 30), 80);
    ASSERT_EQ(calls("VE4atten").size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(calls("VE4atten")[0].args[0]), 99.9f);

    putS(h(), off::kAttenNo, 9);
    const struct {
        float value, base;
        std::uint16_t tenths;
    } rows[] = {{12.34f, 0, 123}, {100, 30, 1200}, {-20, 5, 0}};
    for (const auto& r : rows) {
        setLiteral(h() + off::kAtten, r.value);
        EXPECT_EQ(SetAtten(&sig, r.base), r.value);
        EXPECT_EQ(busAttenuator(), r.tenths) << r.value;
    }
    // With attenuator number 0 nothing is selected and the result is 0 rather than the value in
    // the signal.
    putS(h(), off::kAttenNo, 0);
    EXPECT_EQ(SetAtten(&sig, 10), 0);
    putS(h(), off::kAttenNo, 3);  // no such VE4
    EXPECT_EQ(SetAtten(&sig, 10), 0);
}

// Evaluates a cascade of second-order sections on the unit circle, at an angle in radians per
// sample, by multiplying the section responses. args[0] is the section count and six numbers
// follow per section, numerator and denominator interleaved. An angle of pi is half the sampling
// rate, so a relative frequency F is passed as pi * F.
std::complex<double> response(const std::vector<double>& args, double angle) {
    const int sections = static_cast<int>(args[0]);
    const std::complex<double> z1 = std::polar(1.0, -angle);
    std::complex<double> hz = 1;
    for (int s = 0; s < sections; ++s) {
        const double* a = args.data() + 1 + 6 * s;  // b0 1 b1 a1 b2 a2
        hz *= (a[0] + a[2] * z1 + a[4] * z1 * z1) / (a[1] + a[3] * z1 + a[5] * z1 * z1);
    }
    return hz;
}

TEST_F(HardwareTest, MaskerBandstopByEdges) {
    putS(m0(), 14, 1);   // MH1 1
    putS(m0(), 56, 1);   // VH1 1
    putS(m0(), 58, 6);
    setLiteral(m0() + 68, 1000);
    setLiteral(m0() + 74, 1500);
    putS(m0(), 44, 1);   // GU2 1
    EXPECT_EQ(SetMasker(&sig, 0, 0, 0), 0) << (errors().empty() ? "" : errors()[0].first);
    const auto biq = calls("VH1biq32");
    ASSERT_EQ(biq.size(), 1u);
    EXPECT_EQ(biq[0].args[0], 4);  // order 8
    // The centre of the stop band is the geometric mean of its edges: sqrt(1000 * 1500) is about
    // 1224.7, which scales to 0.058307. The response must vanish there and be 1 at angle 0.
    const double F = std::sqrt(1000.0 * 1500.0) * 0.0000476074178;
    EXPECT_NEAR(F, 0.058307, 1e-5);
    EXPECT_LT(std::abs(response(biq[0].args, std::numbers::pi * F)), 1e-3);
    EXPECT_NEAR(std::abs(response(biq[0].args, 0)), 1.0, 1e-3);
    // Half power at the edges: a bandwidth of log2(1.5) octaves.
    EXPECT_NEAR(std::abs(response(biq[0].args, std::numbers::pi * 1000 * 0.0000476074178)), std::sqrt(0.5), 0.02);
    EXPECT_EQ(calls("VH1nopass").size(), 1u);
    EXPECT_EQ(calls("MH1trig").size(), 1u);
    EXPECT_EQ(calls("MH1trig")[0].args[0], 5);  // gated by default: triggered by the timing generator
    ASSERT_EQ(calls("GU2trig").size(), 1u);
    EXPECT_EQ(calls("MH1shape")[0].args[0], 1);
}

TEST_F(HardwareTest, MaskerRefusals) {
    putS(m0(), 56, 1);
    struct Row {
        int type, order;
        float f, bw;
        int result;
        const char* text;
    };
    // Two kinds of refusal are told apart by the result. Frequencies or widths rejected as illegal
    // return 1, whereas a design that fails returns 0 although it also reports an error. Types 5
    // and 6 take the two values as lower and upper edge, so 250 to 1000 is a span of two octaves,
    // and 1500 to 1000 is reversed.
    const Row rows[] = {
        {6, 8, 250, 1000, 1, "Illegal band-width specification for VH1."},
        {5, 8, 1000, 25000, 1, "Illegal high/low frequency specification for VH1."},
        {5, 8, 1500, 1000, 1, "Illegal high/low frequency specification for VH1."},
        {1, 8, 30000, 0, 1, "Illegal filter frequency specification for VH1."},
        {1, 40, 1000, 0, 0, "Error generating filter for VH1."},
        {1, 1, 1000, 0, 0, "Error generating filter for VH1."},
        {3, 8, 1000, 0, 0, "Error generating filter for VH1."},  // a band of no width rings for ever
        {6, 8, 1000, 1000, 0, "Error generating filter for VH1."},
    };
    for (const Row& r : rows) {
        // Both records are emptied per row, so errors()[0] and the absence of coefficient calls
        // belong to this row alone.
        errors().clear();
        vld::l2drv::resetModules();
        putS(m0(), 58, r.type);
        putS(m0(), 60, r.order);
        setLiteral(m0() + 68, r.f);
        setLiteral(m0() + 74, r.bw);
        EXPECT_EQ(SetMasker(&sig, 0, 0, 0), r.result) << r.text;
        ASSERT_FALSE(errors().empty());
        EXPECT_EQ(errors()[0].first, r.text);
        EXPECT_TRUE(calls("VH1biq32").empty() && calls("VH1biq16").empty());
    }
}

// In a clearing mode a filter whose design failed is not cleared either: it is left as it was.
TEST_F(HardwareTest, AClearingModeLeavesAFilterWhoseDesignFailed) {
    putS(m0(), 56, 1);
    putS(m0(), 58, 1);
    setLiteral(m0() + 68, 1000);
    struct Row {
        int order, mode;
        bool designed;
    };
    // Order 8 can be designed; orders 40 and 1 cannot. The first row alone expects a clear. The
    // last row shows that a failed design also leaves the filter untouched in mode 0.
    const Row rows[] = {{8, 1, true}, {40, 1, false}, {1, 2, false}, {40, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "order " << r.order << " mode " << r.mode);
        errors().clear();
        vld::l2drv::resetModules();
        putS(m0(), 60, r.order);
        // The result is 0 whether or not the design worked, so the error list is what separates
        // the two outcomes.
        EXPECT_EQ(SetMasker(&sig, 0, 0, r.mode), 0);
        EXPECT_EQ(errors().empty(), r.designed);
        EXPECT_EQ(calls("VH1clear").size(), r.designed && r.mode != 0 ? 1u : 0u);
        EXPECT_EQ(calls("VH1nopass").size(), r.designed ? 1u : 0u);
        EXPECT_TRUE(calls("VH1bypass").empty());
    }
}

TEST_F(HardwareTest, MaskerModesAndPolls) {
    putS(m0(), 14, 1);
    putS(m0(), 44, 1);
    putS(m0(), 46, 1);  // the switch gated
    putS(m0(), 16, 1);  // the generator off first
    putS(m0(), 18, 0);
    MH1on(1);
    vld::l2drv::setStopAfterPolls(3);
    vld::l2drv::resetModules();
    vld::l2drv::setStopAfterPolls(3);
    EXPECT_EQ(SetMasker(&sig, 0, 0, 2), 0);
    EXPECT_TRUE(calls("MH1trig").empty()) << "generator triggered in mode 2";
    for (const ModuleCall& c : calls("GU2trig"))
        EXPECT_EQ(c.args[0], 0);  // only the quieting trigger
    EXPECT_EQ(calls("GU2on").size(), 1u);
    EXPECT_EQ(calls("MH1clear").size(), 1u);
    EXPECT_EQ(calls("GU2clear").size(), 1u);  // mode 2 clears too
    // A failing call is reported with its step's title.
    vld::l2drv::resetModules();
    // Makes one module call fail. SetMasker must then return 1 and report a pair: the title of the
    // step, SM_GU2, and the text given here.
    vld::l2drv::failCall("GU2shape", "GU2 not answering");
    errors().clear();
    EXPECT_EQ(SetMasker(&sig, 0, 0, 0), 1);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors()[0].first, "SM_GU2");
    EXPECT_EQ(errors()[0].second, "GU2 not answering");
    EXPECT_EQ(MaskerOff(&sig, 0), 1);
    // MaskerOff returns 1 while the masker has an MH1 number and 0 once that number is zero.
    putS(m0(), 14, 0);
    EXPECT_EQ(MaskerOff(&sig, 0), 0);
}

TEST_F(HardwareTest, TimingOutputs) {
    setLiteral(h() + off::kTrigTime, 5);
    putS(m0(), 0, 1);
    setLiteral(m0() + 2, 10);
    setLiteral(m0() + 8, 20);
    for (int resolution : {0, 1}) {
        vld::l2drv::resetModules();
        // Resolution 1 uses ticks a hundred times finer, so the same times need a hundred times
        // the counts: the period of 100 becomes 10000.
        const float u = resolution ? 100.0f : 1.0f;
        EXPECT_EQ(SetZB6(&sig, 1, 100, 2, 3, 50, 0, 4, 1, resolution), 0);
        std::vector<std::vector<double>> outs;
        for (const ModuleCall& c : calls("ZB6out"))
            outs.push_back(c.args);
        // Rows are output bit, start and end. Output 2 starts at the trigger time 5 and lasts one
        // unit, output 4 runs from 2 to 2 + 3 = 5, and output 8 follows the masker fields, from 10
        // to 10 + 20 = 30.
        const std::vector<std::vector<double>> want = {
            {1, 0, u}, {2, 5 * u, 6 * u}, {4, 2 * u, 5 * u}, {8, 10 * u, 30 * u}};
        EXPECT_EQ(outs, want) << resolution;
        EXPECT_EQ(calls("ZB6base")[0].args, (std::vector<double>{resolution ? 2.0 : 4.0, u}));
        EXPECT_EQ(calls("ZB6timing")[0].args[0], 100 * u);
        EXPECT_EQ(calls("ZB6reps")[0].args, (std::vector<double>{4, 1}));
    }
}

TEST_F(HardwareTest, FilterEntry) {
    float num[48], den[48];
    // The fill value shows whether a refused design wrote to the array; both refusals below must
    // leave it and the counter alone.
    std::fill(num, num + 48, -7.0f);
    int counter = 0;
    EXPECT_EQ(designFilter(1, 2, 1.5, 0, 1, num, den, 16, &counter), 1);
    EXPECT_EQ(designFilter(5, 2, 0.5, 0, 1, num, den, 16, &counter), 4);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(num[0], -7.0f);
    ASSERT_EQ(designFilter(1, 2, 0.2, 0, 1, num, den, 16, &counter), 0);
    // A second design appends after the first: the counter goes from 2 to 4 sections, and its
    // numerators begin at index 6, three per section.
    ASSERT_EQ(designFilter(1, 2, 0.2, 0, 4, num, den, 16, &counter), 0);
    EXPECT_EQ(counter, 4);
    // The gain is a power gain spread evenly over the sections. A gain of 4 is an amplitude of 2,
    // so two sections take sqrt(2) apiece, which is the ratio between the two designs.
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(num[k] * std::sqrt(2.0f), num[6 + k], 1e-5) << k;
    double dc = 1;
    for (int s = 0; s < 2; ++s)
        dc *= (num[3 * s] + num[3 * s + 1] + num[3 * s + 2]) / (den[3 * s] + den[3 * s + 1] + den[3 * s + 2]);
    EXPECT_NEAR(dc, 1.0, 1e-5);
    // 4 sections already stored plus 14 more is 18, beyond the 16 the arrays hold, so the call is
    // refused as a whole and the counter stays at 4.
    EXPECT_EQ(designFilter(1, 14, 0.2, 0, 1, num, den, 16, &counter), 5);  // past the arrays
    EXPECT_EQ(counter, 4);
    // No finite or no stable design: a gain with no real root, a band too narrow or too wide.
    const float seen = num[12];
    for (const double gain : {-1.0, -4.0, std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(designFilter(1, 2, 0.2, 0, gain, num, den, 16, &counter), 2) << gain;
    EXPECT_EQ(designFilter(4, 2, 0.3, 1e-9, 1, num, den, 16, &counter), 7);
    EXPECT_EQ(designFilter(4, 2, 0.3, 40, 1, num, den, 16, &counter), 7);
    EXPECT_EQ(designFilter(3, 2, 0.3, 1e-9, 1, num, den, 16, &counter), 7);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(num[12], seen);
    ASSERT_EQ(designFilter(4, 2, 0.3, 1, 1, num, den, 16, &counter), 0);
    EXPECT_EQ(counter, 6);
}

// A bandpass whose upper edge F x 2^(bw/2) reaches half the rate is refused as out of range and
// writes nothing; one just inside is designed, every section stable.
TEST_F(HardwareTest, FilterEntryRefusesBandsPastHalfTheRate) {
    const struct {
        int type, s;
        // Upper edges, with 1 as half the rate: 0.5 x 2 = 1.0 is refused at the limit itself,
        // 0.8192 x 1.414 = 1.16 and 1.0 x 1.189 = 1.19 lie past it, and 0.5 x 1.932 = 0.97 is just
        // inside. The type 4 row would reach 0.9 x 1.414 = 1.27 and is still designed, so the
        // limit does not hold for that type.
        double F, bw;
        int result;
    } rows[] = {{3, 3, 0.5, 2, 1}, {3, 2, 0.8192, 1, 1}, {3, 1, 1.0, 0.5, 1}, {3, 3, 0.5, 1.9, 0}, {4, 3, 0.9, 1, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.F) + " " + std::to_string(r.bw));
        float num[48], den[48];
        std::fill(num, num + 48, -7.0f);
        std::fill(den, den + 48, -7.0f);
        int counter = 0;
        EXPECT_EQ(designFilter(r.type, r.s, r.F, r.bw, 1, num, den, 16, &counter), r.result);
        EXPECT_EQ(counter, r.result ? 0 : r.s);
        if (r.result)
            EXPECT_EQ(num[0], -7.0f);
        // A second-order section is stable when |a2| < 1 and |a1| < 1 + a2, which puts both poles
        // inside the unit circle. After a refusal the counter is 0 and the loop does not run.
        for (int k = 0; k < counter; ++k)
            EXPECT_TRUE(std::abs(den[3 * k + 2]) < 1 && std::abs(den[3 * k + 1]) < 1 + den[3 * k + 2]) << k;
    }
}

TEST_F(HardwareTest, ExportsExactlyTheInterface) {
    // VLD_STAGE must be set to the directory that holds lib64/gve32.so.
    const std::string lib = std::string(std::getenv("VLD_STAGE")) + "/lib64/gve32.so";
    const std::set<std::string> want = {
        "CalcSeg", "CalcSig", "CalcSteps", "ChangeSigNpts", "CheckBoundry", "FormFName", "GenGate", "GetPrompt",
        "GetSrcstr", "GetVal", "InitSigStuff", "InitSig", "InitVars", "LoadCSVFile", "LoadNorm", "LoadSched",
        "PopSig", "PromptVars1", "PromptVars2", "PullVars", "ReadResponse", "ReadVarVal", "DoNewSig", "GetNewSeg",
        "KillSeg", "LoadSig", "SaveSig", "GVfix4version", "GetKTSRate", "GotPlayKT", "InitKTs", "InitNUV",
        "KillSig", "LoadPlayKT", "MaskerOff", "PRP", "PlayKTAct", "SetAtten", "SetCallbackAddr", "SetInterface",
        "SetMasker", "SetNoIO", "SetZB6", "UnInitNUV"};
    // A name listed twice would collapse in the set, so the count guards the list itself. Adding
    // or removing an export means changing both the list and this number.
    EXPECT_EQ(want.size(), 44u);
    EXPECT_EQ(vld::bus::testing::exportedFunctions(lib), want);
    std::set<std::string> arrays;
    FILE* p = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char type = 0;
        char name[256];
        // An nm line is address, type and name. The skipped address does not count towards
        // sscanf's result, so 2 means type and name were both read. B and D are global data,
        // uninitialised and initialised; functions are dropped here.
        if (std::sscanf(line, "%*s %c %255s", &type, name) == 2 && (type == 'B' || type == 'D') &&
            std::strchr(name, '.') == nullptr)  // the sanitizer's own marks carry a '.'

            arrays.insert(name);
    }
    pclose(p);
    EXPECT_EQ(arrays, (std::set<std::string>{"ADC", "COEF", "DAC", "DELin", "DELout", "DSPid", "DSPin", "DSPinL",
                                             "DSPinR", "DSPout", "DSPoutL", "DSPoutR", "IB", "IREG", "OB", "TAP",
                                             "v"}));
}

TEST_F(HardwareTest, ArrayProcessorOpensAndCloses) {
    // Closes the driver first, so that InitNUV has to open it itself and its lock call is the one
    // logged. dpush then succeeds between InitNUV and UnInitNUV and returns 0 afterwards.
    L2close();
    vld::l2drv::resetModules();
    EXPECT_EQ(InitNUV(1), 1);
    EXPECT_EQ(calls("EKlock")[0].args, (std::vector<double>{1000, 10}));
    EXPECT_EQ(dpush(8), 1);
    EXPECT_EQ(UnInitNUV(), 1);
    EXPECT_EQ(dpush(8), 0);
    EXPECT_EQ(calls("EKunlock").size(), 1u);
    // Opens the driver again, so the test does not end with it closed.
    EXPECT_EQ(L2init(1, 8193, 3000, 0), 1);
}

// A host that plays for days, cycle after cycle as a library user writes it: each cycle locks
// the older bus and sets an attenuator, and what the driver keeps of those calls stays bounded,
// the newest cycle's calls always there.
TEST_F(HardwareTest, PlayCyclesKeepTheModuleRecordBounded) {
    vld::testing::TempDir dir("gve-cycles");
    const std::string file = (dir / "tone.sig").string();
    GVputF(sig.bytes + GV_DURATION, 5.0f);
    GVputF(sig.bytes + GV_PERIOD, 20.0f);
    ChangeSigNpts(&sig);
    unsigned char* segment = GVseg(&sig, 0);
    GVsetLiteral(segment + GV_SEG_DUR, 5.0f);
    GVputS(GVcomp(segment, 0) + GV_COMP_TYPE, GV_TONE);
    GVputS(sig.bytes + GV_ATTEN_NO, 1);
    ASSERT_EQ(SaveSig(&sig, file.c_str()), 1);
    L2close();

    // One full play: load, adjust, lock, compute, pop, attenuate, unlock, free. A failed load
    // returns before anything is locked. After that, failures are gathered in played instead of
    // returning early, so UnInitNUV and KillSig still run.
    const auto cycle = [&](int i) {
        GVSIG s{};
        if (LoadSig(&s, file.c_str()) != 1)
            return false;
        unsigned char* tone = GVcomp(GVseg(&s, 0), 0);
        GVsetLiteral(GVparam(tone, 1), -6.0f);
        GVsetLiteral(GVparam(tone, 2), 500.0f + static_cast<float>(i % 1000));
        GVsetLiteral(s.bytes + GV_ATTEN, static_cast<float>(i % 50));
        bool played = InitNUV(1) == 1 && CalcSig(&s) == 1 && topsize() == 250;
        std::vector<float> samples(250);
        // The attenuation is a whole number below 50, so comparing floats for equality is exact.
        played = played && popf(samples.data()) > 0 && SetAtten(&s, 0) == static_cast<float>(i % 50);
        UnInitNUV();
        return KillSig(&s) == 1 && played;
    };
    // Three calls a cycle: half as many again as the log holds.
    const int cycles = static_cast<int>(vld::l2drv::kModuleLogLimit / 2);
    for (int i = 0; i < cycles; ++i)
        ASSERT_TRUE(cycle(i)) << "cycle " << i << (errors().empty() ? "" : ": " + errors()[0].first);
    std::vector<ModuleCall> log = vld::l2drv::moduleLog();
    EXPECT_LE(log.size(), vld::l2drv::kModuleLogLimit);
    EXPECT_GE(log.size(), vld::l2drv::kModuleLogLimit / 2) << "the newest half stays";
    // Sizes are unsigned, so size() - 3 would wrap around on a shorter log.
    ASSERT_GE(log.size(), 3u);
    const std::vector<std::string> last = {log[log.size() - 3].call, log[log.size() - 2].call, log.back().call};
    EXPECT_EQ(last, (std::vector<std::string>{"EKlock", "VE4atten", "EKunlock"}));
    EXPECT_EQ(log[log.size() - 2].args, (std::vector<double>{double((cycles - 1) % 50)}));

    // Cleared, it records the next cycle from the start.
    vld::l2drv::resetModules();
    ASSERT_TRUE(cycle(7));
    log = vld::l2drv::moduleLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].args, (std::vector<double>{7}));
    EXPECT_EQ(L2init(1, 8193, 3000, 0), 1);
}

}  // namespace
}  // namespace gvetest

namespace gvetest {
namespace {

// The deliverable as a host loads it: its device control objects are made at load through
// the late-bound library, and a signal is computed through the late-bound driver.
TEST(Deliverable, LoadsAndComputes) {
    const std::string lib = std::string(std::getenv("VLD_STAGE")) + "/lib64/gve32.so";
    // RTLD_NOW resolves function references at load, so a missing one fails here and not in the
    // middle of a call. RTLD_LOCAL keeps the library's names out of later symbol lookups, which is
    // why the functions are fetched with dlsym.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    using SigFn = int (*)(GVSIG*);
    auto doNew = reinterpret_cast<SigFn>(dlsym(h, "DoNewSig"));
    auto calc = reinterpret_cast<SigFn>(dlsym(h, "CalcSig"));
    auto initNuv = reinterpret_cast<int (*)(int)>(dlsym(h, "InitNUV"));
    auto unInit = reinterpret_cast<int (*)()>(dlsym(h, "UnInitNUV"));
    auto pop = reinterpret_cast<int (*)(float*)>(dlsym(h, "PopSig"));
    ASSERT_TRUE(doNew && calc && initNuv && unInit && pop);
    GVSIG s;
    // Fills the signal, which is uninitialised until now, so this has to come before CalcSig reads
    // it.
    doNew(&s);
    ASSERT_EQ(initNuv(1), 1);
    ASSERT_EQ(calc(&s), 1);
    dpush(1);
    // PopSig receives a bare pointer and no length, so the buffer must be large enough for the
    // whole signal.
    std::vector<float> out(5000);
    EXPECT_EQ(pop(out.data()), 1);
    unInit();
    // The function pointers above are not to be used after this, so unInit has to be called first.
    dlclose(h);
}

}  // namespace
}  // namespace gvetest

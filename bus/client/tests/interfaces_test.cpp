// Every command family over every interface the build carries, on the same simulated racks.
#include <cmath>
#include <cstring>
#include <limits>

#include <gmock/gmock.h>

#include "client_fixture.h"

namespace jdrvc_test {
namespace {

// A table row is one call plus what it must leave behind. The tests run the call, compare its
// result, then compare the commands that the simulated bus recorded for one device address. Adding
// a row is enough to cover a new operation.
struct Family {
    const char* name;
    // Runs the operation; returns its result.
    int (*call)();
    // Compared for equality with what the call returns. Rows that read something fold it into the
    // result, so a wrong reading shows up here too.
    int expected;
    // Compared as a whole list, so an extra, missing or swapped command fails the row. An empty
    // list means the call must be answered without a command to that device, as the address rows
    // are.
    std::vector<Cmd> sent;   // device commands on the bus, in order
    int address;             // the device they reach
};

// Arguments are packed. Display position 3 with 'H' (0x48) gives 0x348, and the next character
// goes to position 4 as 0x469. EEPROM address 511 is 0x1FF: its upper bit turns command 32 into
// 33, its low byte 0xFF sits above the data byte, so 0xA5 travels as 0xFFA5. Attenuation travels
// in tenths of a dB, 20.5 as 205.
const Family kFamilies[] = {
    {"version", [] { return jBusGetDeviceVersion(KY2, 1); }, 0x0100, {{131, 0}}, 2},
    {"kill code", [] { return jKillCode(KY2, 1, 0x77); }, 0, {{134, 0x77}}, 2},
    {"address", [] { return jBusDeviceAddress(kAtt, 1); }, 3, {}, 3},
    {"device at",
     [] {
         // Three answers are folded into one int: the identifier is returned if both name and
         // index are right, and -1 otherwise, which cannot equal kAtt's expected value.
         char name[10];
         int index = 0;
         int id = jBusDeviceAt(1, 1, name, &index);
         return std::strcmp(name, "VE5") == 0 && index == 1 ? id : -1;
     },
     kAtt, {}, 3},
    {"attenuation", [] { return VE5setatt(1, 20.5f); }, 0, {{1, 205}}, 3},
    {"attenuation read",
     [] {
         // The reading comes back in dB and is turned into tenths for the integer comparison. The
         // added 0.5 rounds, so 20.5 becomes 205 even if the float lies slightly below it.
         float dB = 0;
         int r = VE5setatt(1, 20.5f) | VE5getatt(1, &dB);
         return r ? r : static_cast<int>(dB * 10.0f + 0.5f);
     },
     205, {{1, 205}, {2, 0}}, 3},
    {"display", [] { return VE5display(1, "Hi", 3); }, 0, {{7, 0x348}, {7, 0x469}}, 3},
    {"attenuator EEPROM", [] { return VE5writeEE(1, 511, 0xA5); }, 0, {{33, 0xFFA5}}, 3},
    {"programmer", [] { return H21Keeaddr(1, 16) | H21Keewrite(1, 0x55AA) | H21Kjumpz(1); }, 0,
     {{1, 16}, {2, 0x55AA}, {3, 0}}, 4},
};

// The parameter is the interface number handed to start(), so each test body runs once per
// interface listed in the instantiation below.
class EveryInterface : public ClientTest, public ::testing::WithParamInterface<int> {};

// Starting anew for each row keeps the state that one family leaves on the devices from
// influencing the next. The row's name goes into the failure message, as the loop gives no other
// hint of which family failed.
TEST_P(EveryInterface, EachFamilySendsItsCommands) {
    for (const Family& f : kFamilies) {
        start(GetParam());
        EXPECT_EQ(f.call(), f.expected) << f.name;
        EXPECT_EQ(commandsOf(f.address), f.sent) << f.name;
        EXPECT_EQ(getJ3errcode(), 0) << f.name;
    }
}

// Arguments outside their range: refused with the call's own name before anything is sent
// (numbers out of the attenuator's sets would otherwise be other commands: 48 + 5 the CS value,
// 48 + 16 the erase, 48 - 6 and 16 + 26 the block read, 48 - 1 the block write, 16 + 16 an
// EEPROM cell). After reading the error, the next call of the same kind lands as it should.
struct Refusal {
    // Labels the row in failure messages; it plays no part in the comparison.
    const char* name;
    int (*call)();
    // The function name that the error text must carry after "Call:". It proves that the refusal
    // was reported by this call and not left over from an earlier one.
    const char* callName;
};

// Minus infinity is passed through this constant. The positive one arises in the mute row by
// arithmetic, as a caller would get it: log10(0) is minus infinity, and times -20 it becomes plus
// infinity.
const float kInf = std::numeric_limits<float>::infinity();
// Comparisons of order with NaN are false, so a range check that merely rejects values below or
// above its limits would let it pass. Hence the separate rows for it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// 16-bit arguments are accepted from -0x8000 to 0xFFFF, so -0x8001 and 0x10000 are the nearest
// values outside. Attenuation is signed tenths: 3276.8 dB would be 32768, one past the largest.
// Rate code -4 on the multi-processor device would need a rack divider of 4096 * 16 = 65536, which
// no longer fits 16 bits.
const Refusal kRefusals[] = {
    {"trim 5", [] { return VE5settrim(1, 5, 7); }, "VE5settrim"},
    {"trim 16", [] { return VE5settrim(1, 16, 1); }, "VE5settrim"},
    {"trim -6", [] { return VE5settrim(1, -6, 2); }, "VE5settrim"},
    {"trim -1", [] { return VE5settrim(1, -1, 2); }, "VE5settrim"},
    {"trim value past 16 bits", [] { return VE5settrim(1, 0, 0x10000); }, "VE5settrim"},
    {"user -1", [] { return VE5setuser(1, -1, 1.0f); }, "VE5setuser"},
    {"user 16", [] { return VE5setuser(1, 16, 1.0f); }, "VE5setuser"},
    {"user 26", [] { return VE5setuser(1, 26, 1.0f); }, "VE5setuser"},
    {"user 31", [] { return VE5setuser(1, 31, 1.0f); }, "VE5setuser"},
    {"user NaN", [] { return VE5setuser(1, 0, kNaN); }, "VE5setuser"},
    {"EEPROM address 512", [] { return VE5writeEE(1, 512, 1); }, "VE5writeEE"},
    {"EEPROM address -1", [] { return VE5writeEE(1, -1, 1); }, "VE5writeEE"},
    {"EEPROM byte 0x1FF", [] { return VE5writeEE(1, 10, 0x1FF); }, "VE5writeEE"},
    {"EEPROM byte -1", [] { return VE5writeEE(1, 10, -1); }, "VE5writeEE"},
    {"mute +inf", [] { return VE5setatt(1, -20.0f * std::log10(0.0f)); }, "VE5setatt"},
    {"-inf", [] { return VE5setatt(1, -kInf); }, "VE5setatt"},
    {"NaN", [] { return VE5setatt(1, kNaN); }, "VE5setatt"},
    {"6553.6 dB", [] { return VE5setatt(1, 6553.6f); }, "VE5setatt"},
    {"3276.8 dB", [] { return VE5setatt(1, 3276.8f); }, "VE5setatt"},
    {"-3277 dB", [] { return VE5setatt(1, -3277.0f); }, "VE5setatt"},
    {"no reading place", [] { return VE5getatt(1, nullptr); }, "VE5getatt"},
    {"no text", [] { return VE5display(1, nullptr, 0); }, "VE5display"},
    {"display position -1", [] { return VE5display(1, "A", -1); }, "VE5display"},
    {"display position 256", [] { return VE5display(1, "A", 256); }, "VE5display"},
    {"macro step", [] { return VE5cmdMAC(1, 0x10000); }, "VE5cmdMAC"},
    {"CS", [] { return VE5setCS(1, -0x8001); }, "VE5setCS"},
    {"erase", [] { return VE5eraseEE(1, 0x10000); }, "VE5eraseEE"},
    {"programmer address", [] { return H21Keeaddr(1, 0x10000); }, "H21Keeaddr"},
    {"programmer word", [] { return H21Keewrite(1, -0x8001); }, "H21Keewrite"},
    {"kill code", [] { return jKillCode(KY2, 1, 0x12345); }, "jKillCode"},
    {"trigger mode 3", [] { return jTrigA(1, 3, 0); }, "jTrigA"},
    {"trigger mode -1", [] { return jTrigB(0, -1, 0); }, "jTrigB"},
    {"divider past 16 bits", [] { return jBusSetSampDiv(1, 0x10000); }, "jBusSetSampDiv"},
    {"options to rack 64", [] { return jBusSetOptions(64, 1); }, "jBusSetOptions"},
    {"rate code past 16 bits", [] { return KTXsetSRATE(kDevice, 0x10000); }, "KTXsetSRATE"},
    {"rack divider past 16 bits", [] { return KTXsetSRATE(15 << 16 | 1, -4); }, "KTXsetSRATE"},
    {"frequency 0", [] { return KTXsetSFREQ(kDevice, 0.0f); }, "KTXsetSFREQ"},
    {"frequency NaN", [] { return KTXsetSFREQ(kDevice, kNaN); }, "KTXsetSFREQ"},
    {"time slices past 16 bits", [] { return KTXclrchain(kDevice, 0x10000); }, "KTXclrchain"},
    {"trigger", [] { return KTXsoftTRG(kDevice, -0x8001); }, "KTXsoftTRG"},
    {"register to set", [] { return KTXsetDevCfg(kDevice, 0x10000, 1); }, "KTXsetDevCfg"},
    {"register to read", [] { int v = 0; return KTXgetDevCfg(kDevice, -0x8001, &v); }, "KTXgetDevCfg"},
    {"no parameter value", [] { return KTXsetCmpPar(kDevice, 1, 0, nullptr); }, "KTXsetCmpPar"},
};

// The edges that stay inside: what they send.
const Family kEdges[] = {
    {"trim 4", [] { return VE5settrim(1, 4, -1); }, 0, {{52, 0xFFFF}}, 3},
    {"trim 0", [] { return VE5settrim(1, 0, 0xFFFF); }, 0, {{48, 0xFFFF}}, 3},
    {"user 0 and 15", [] { return VE5setuser(1, 0, 0.5f) | VE5setuser(1, 15, 120.0f); }, 0, {{16, 5}, {31, 1200}}, 3},
    {"last EEPROM cell", [] { return VE5writeEE(1, 511, 0xFF) | VE5writeEE(1, 0, 0); }, 0, {{33, 0xFFFF}, {32, 0}}, 3},
    {"3276.7 dB", [] { return VE5setatt(1, 3276.7f); }, 0, {{1, 0x7FFF}}, 3},
    {"-3276.9 dB truncates to -3276.8", [] { return VE5setatt(1, -3276.9f); }, 0, {{1, 0x8000}}, 3},
    {"display position 255", [] { return VE5display(1, "A", 255); }, 0, {{7, 0xFF41}}, 3},
    {"16-bit values", [] { return VE5setCS(1, -0x8000) | VE5cmdMAC(1, 0xFFFF); }, 0, {{53, 0x8000}, {5, 0xFFFF}}, 3},
};

// One start serves the whole table, so a refusal that upset the client or the device would show in
// the rows after it. Rows for the other devices are followed by the attenuator check as well.
TEST_P(EveryInterface, ArgumentsOutOfRangeAreRefusedAndNothingIsSent) {
    start(GetParam());
    // Stays a reference to the live device, so the comparisons in the loop see its present state.
    vld::sim::Device& att = *sim().device(1, 1);
    // Runs on across all rows and is not reset. Each pair thus sets a value not used before, and a
    // reading left from an earlier setting cannot pass for the new one.
    float step = 1.0f;
    for (const Refusal& r : kRefusals) {
        // Copied by value before the call. A reference would follow the device and make the
        // comparison below trivially true.
        const auto settings = att.attenuator;
        const auto eeprom = att.attEeprom;
        sim().clearTranscript();
        // 0x40000000 marks a failure and the low part is the code, which is why the text below
        // says 0x1002 for the same error.
        EXPECT_EQ(r.call(), 0x40001002) << r.name;
        EXPECT_THAT(sim().transcript(), ::testing::IsEmpty()) << r.name;
        EXPECT_EQ(att.attenuator, settings) << r.name;
        EXPECT_EQ(att.attEeprom, eeprom) << r.name;
        // Reads the pending error as text. This has to come before the settings that follow, which
        // are expected to succeed.
        EXPECT_EQ(errorText(), std::string("jBus Error:\n  Call:  ") + r.callName +
                                   "\n  jError:  One or more arguments out of range.\n  Code: 0x1002")
            << r.name;
        // The attenuator answers the next setting, and goes on doing so.
        for (int i = 0; i < 3; ++i, step += 1.0f) {
            float dB = 0;
            // An assertion that ends the test: if the attenuator no longer answers, the remaining
            // rows would fail for the same reason and tell nothing new.
            ASSERT_EQ(VE5setatt(1, step), 0) << r.name;
            ASSERT_EQ(VE5getatt(1, &dB), 0) << r.name;
            // Exact float comparison holds because the steps are whole numbers of dB, which both
            // float and tenths represent without rounding.
            EXPECT_EQ(dB, step) << r.name << ", pair " << i;
        }
    }
    // The accepted side of the same limits, run in the same session. The transcript is cleared per
    // row because there is no new start to separate their commands.
    for (const Family& f : kEdges) {
        sim().clearTranscript();
        EXPECT_EQ(f.call(), f.expected) << f.name;
        EXPECT_EQ(commandsOf(f.address), f.sent) << f.name;
        EXPECT_EQ(getJ3errcode(), 0) << f.name;
    }
}

// Processor device operations: the same results and device state over every interface (the
// commands differ: extended reads on USB, blocks where the interface has them).
struct Operation {
    const char* name;
    int (*call)();
    int expected;
    // Looks into the simulated processor device after the call. Null where the returned value
    // already tells everything.
    bool (*check)(vld::sim::Device&);
};

// Writes or verifies a pattern in the data memory of component 1. Returns the call's own error, -1
// if the words read differ, and 0 if they match.
int Words(int count, bool write, int offset) {
    // Kept between calls, because a read is compared with what the last write filled in. A read
    // therefore needs an earlier write of at least as many words.
    static std::vector<int> data;
    data.resize(static_cast<std::size_t>(count));
    if (write) {
        for (int i = 0; i < count; ++i)
            data[static_cast<std::size_t>(i)] = i * 0x10001 + 5;
        return KTXwriteCmpDM(kDevice, count, 1, offset, data.data());
    }
    // Starts as zeros. Word 0 of the pattern is 5, so a read that delivers nothing does not match.
    std::vector<int> back(static_cast<std::size_t>(count));
    int r = KTXreadCmpDM(kDevice, count, 1, offset, back.data());
    return r ? r : back == data ? 0 : -1;
}

// The order of rows matters, since later ones use what earlier ones built. The first creates
// component 1 with 300 data and 16 program words, which the sizes row folds into 300 * 1000 + 16 =
// 300016. The frequency row needs rate code -1: 6103.515625 / 2 = 3051.76 Hz, times 4 and
// truncated, is 12207. The offset write puts its first word, 5, at 0x107, where the 300-word
// pattern had left another value.
const Operation kOperations[] = {
    {"clear and add", [] { int p[16] = {1, 2}; return KTXclrchain(kDevice, 4) | KTXaddCmpEx(kDevice, 0x0007, p, 2, 0, 0, -300, 16); }, 1,
     [](vld::sim::Device& d) { return d.dsps[0].chain.size() == 1 && d.dsps[0].chain[0].params[9] == 2 && d.dsps[0].timeSlice == 4; }},
    {"second component", [] { int p[16] = {}; return KTXaddCmp(kDevice, 0x1098, p, 0, 1, 9); }, 2,
     [](vld::sim::Device& d) { return d.dsps[0].chain[1].params[7] == 0x00100106u && d.dsps[0].chain[1].params[4] == 9; }},
    {"rate", [] { return KTXsetSRATE(kDevice, -1) | KTXgetSRATE(kDevice); }, -1,
     [](vld::sim::Device& d) { return d.dsps[0].rateCode == -1; }},
    {"frequency", [] { return static_cast<int>(KTXgetSFreq(kDevice) * 4); }, 12207, nullptr},
    {"run", [] { return KTXrunchain(kDevice); }, 0, [](vld::sim::Device& d) { return d.dsps[0].running; }},
    {"halt", [] { return KTXhaltchain(kDevice); }, 0, [](vld::sim::Device& d) { return !d.dsps[0].running; }},
    {"trigger", [] { return KTXsoftTRG(kDevice, 1); }, 0, [](vld::sim::Device& d) { return d.dsps[0].triggers == 1; }},
    {"parameter", [] { int v = -7; return KTXsetCmpPar(kDevice, 2, 12, &v); }, 0,
     [](vld::sim::Device& d) { return d.dsps[0].chain[1].params[12] == 0xFFFFFFF9u; }},
    {"parameter back", [] { int v = 0; int r = KTXgetCmpParI(kDevice, 2, 12, &v); return r ? r : v; }, -7, nullptr},
    {"register", [] { int v = 0; int r = KTXsetDevCfg(kDevice, 3, 99) | KTXgetDevCfg(kDevice, 3, &v); return r ? r : v; }, 99, nullptr},
    {"calibration", [] { return KTXwriteEE(kDevice, 2.0f, 12) | KTXloadcals(kDevice); }, 0,
     [](vld::sim::Device& d) { return d.dsps[0].cal.at(12) == 0x40000000u && d.dsps[0].calReloads == 1; }},
    {"sizes", [] { int a = 0, b = 0; int r = KTXgetSizeDM(kDevice, 1, &a) | KTXgetSizePM(kDevice, 1, &b); return r ? r : a * 1000 + b; }, 300016, nullptr},
    {"memory write", [] { return Words(300, true, 0); }, 0, nullptr},
    {"memory read", [] { return Words(300, false, 0); }, 0, nullptr},
    {"memory at an offset", [] { return Words(3, true, 7) | Words(3, false, 7); }, 0, nullptr},
    {"memory in the device", [] { return 0; }, 0,
     [](vld::sim::Device& d) { return d.dsps[0].dm.size() > 0x107 && d.dsps[0].dm[0x107] == 5; }},
    {"clear memory", [] { return KTXclrDM(kDevice, 1); }, 0, [](vld::sim::Device& d) { return d.dsps[0].dm[0x107] == 0; }},
};

// Starts once before the loop, as a start per row would lose the chain that the rows share.
TEST_P(EveryInterface, ProcessorOperationsAgree) {
    start(GetParam());
    for (const Operation& o : kOperations) {
        EXPECT_EQ(o.call(), o.expected) << o.name;
        // Also reads the error away, so one failing row does not make the following rows fail with
        // it.
        EXPECT_EQ(getJ3err(nullptr), 0) << o.name;
        if (o.check) {
            EXPECT_TRUE(o.check(*sim().device(1, 0))) << o.name;
        }
    }
}

// The optical interface joins if the build defines it. The last argument puts the interface's name
// into the test name in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Interfaces, EveryInterface,
                         ::testing::Values(kLegacy, kUsb
#ifdef JDRVC_TEST_OPTICAL
                                           ,
                                           kOptical
#endif
                                           ),
                         [](const ::testing::TestParamInfo<int>& i) { return InterfaceName(i.param); });

}  // namespace
}  // namespace jdrvc_test

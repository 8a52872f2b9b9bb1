// Every command family over every interface the build carries, on the same simulated racks.
#include <cstring>

#include <gmock/gmock.h>

#include "client_fixture.h"

namespace jdrvc_test {
namespace {

struct Family {
    const char* name;
    // Runs the operation; returns its result.
    int (*call)();
    int expected;
    std::vector<Cmd> sent;   // device commands on the bus, in order
    int address;             // the device they reach
};

const Family kFamilies[] = {
    {"version", [] { return jBusGetDeviceVersion(KY2, 1); }, 0x0100, {{131, 0}}, 2},
    {"kill code", [] { return jKillCode(KY2, 1, 0x77); }, 0, {{134, 0x77}}, 2},
    {"address", [] { return jBusDeviceAddress(kAtt, 1); }, 3, {}, 3},
    {"device at",
     [] {
         char name[10];
         int index = 0;
         int id = jBusDeviceAt(1, 1, name, &index);
         return std::strcmp(name, "VE5") == 0 && index == 1 ? id : -1;
     },
     kAtt, {}, 3},
    {"attenuation", [] { return VE5setatt(1, 20.5f); }, 0, {{1, 205}}, 3},
    {"attenuation read",
     [] {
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

class EveryInterface : public ClientTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryInterface, EachFamilySendsItsCommands) {
    for (const Family& f : kFamilies) {
        start(GetParam());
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
    bool (*check)(vld::sim::Device&);
};

int Words(int count, bool write, int offset) {
    static std::vector<int> data;
    data.resize(static_cast<std::size_t>(count));
    if (write) {
        for (int i = 0; i < count; ++i)
            data[static_cast<std::size_t>(i)] = i * 0x10001 + 5;
        return KTXwriteCmpDM(kDevice, count, 1, offset, data.data());
    }
    std::vector<int> back(static_cast<std::size_t>(count));
    int r = KTXreadCmpDM(kDevice, count, 1, offset, back.data());
    return r ? r : back == data ? 0 : -1;
}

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

TEST_P(EveryInterface, ProcessorOperationsAgree) {
    start(GetParam());
    for (const Operation& o : kOperations) {
        EXPECT_EQ(o.call(), o.expected) << o.name;
        EXPECT_EQ(getJ3err(nullptr), 0) << o.name;
        if (o.check) {
            EXPECT_TRUE(o.check(*sim().device(1, 0))) << o.name;
        }
    }
}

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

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

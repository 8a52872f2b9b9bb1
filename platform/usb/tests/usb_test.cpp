// The driver stand-in: device names and control codes routed to the simulated racks.
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "vld/sim/simulator.h"
#include "vld/usb.h"

namespace vld::usb {
namespace {

// Adds rack 11 to the default racks so that a name beyond the digits can be opened. The simulator
// is shared by the whole process, so TearDown puts the default configuration back for the tests
// that follow.
class UsbDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Config c = sim::defaultConfig();
        sim::RackConfig r11;
        r11.number = 11;
        c.racks.push_back(r11);
        sim::instance().configure(c);
    }
    void TearDown() override { sim::instance().configure(sim::defaultConfig()); }
};

TEST_F(UsbDriverTest, OpensConfiguredRacksByName) {
    struct Case {
        const char* path;
        Handle handle;
    };
    // '2' and '9' would be racks 3 and 10, which are not configured. The last two paths have 9 and
    // 11 characters where a valid name has 10, so they fail before a rack is looked up.
    const Case cases[] = {
        {"\\\\.\\jUSB-0", 1}, {"\\\\.\\jUSB-1", 2}, {"\\\\.\\jUSB-:", 11},
        {"\\\\.\\jUSB-2", kInvalidHandle}, {"\\\\.\\jUSB-9", kInvalidHandle},
        {"\\\\.\\jUSB-", kInvalidHandle}, {"/dev/jUSB-0", kInvalidHandle},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(driver().open(c.path, &error), c.handle) << c.path;
        // A successful open leaves *error alone, hence the 0 set before each call.
        EXPECT_EQ(error, c.handle == kInvalidHandle ? ENOENT : 0) << c.path;
    }
}

TEST_F(UsbDriverTest, ControlCodesReachThePipes) {
    Handle h = driver().open("\\\\.\\jUSB-0", nullptr);
    std::uint8_t desc[100];
    // Filled with another value first, so the 0x20 checked below must have been written by the
    // call.
    std::memset(desc, 0xFF, sizeof desc);
    std::uint32_t moved = 0;
    ASSERT_TRUE(driver().control(h, kGetDeviceDescriptor, nullptr, 0, desc, sizeof desc, &moved));
    // The count is the descriptor's size, not the 100 bytes offered.
    EXPECT_EQ(moved, 18u);
    EXPECT_EQ(desc[12], 0x20);
    // The command goes out on pipe 2 and its answer is read from pipe 4, with no wait between them
    // because the simulated rack answers within the write.
    int pipe = 2;
    std::uint8_t packet[4] = {0x7E, 131, 0, 0};
    ASSERT_TRUE(driver().control(h, kBulkWrite, &pipe, 4, packet, 4, &moved));
    EXPECT_EQ(moved, 4u);
    pipe = 4;
    std::uint8_t reply[4] = {};
    ASSERT_TRUE(driver().control(h, kBulkRead, &pipe, 4, reply, 4, &moved));
    EXPECT_EQ(moved, 4u);
    // 0x84 is 132, one more than the 131 sent in the same place.
    EXPECT_EQ(reply[1], 0x84);
    std::uint32_t f1 = 0, f2 = 0;
    ASSERT_TRUE(driver().control(h, kGetFrameNumber, nullptr, 0, &f1, 4, &moved));
    ASSERT_TRUE(driver().control(h, kGetFrameNumber, nullptr, 0, &f2, 4, &moved));
    EXPECT_EQ(f2, f1 + 1);
    for (std::uint32_t code : {kResetPipe, kAbortPipe})
        EXPECT_TRUE(driver().control(h, code, &pipe, 4, nullptr, 0, &moved));
    EXPECT_FALSE(driver().control(h, 0x222000, &pipe, 4, nullptr, 0, &moved));   // unknown code
    // Handles outside 1 to 63 are refused before the simulator is asked for a port.
    EXPECT_FALSE(driver().control(99, kBulkRead, &pipe, 4, reply, 4, &moved));  // no such handle
    pipe = 9;
    EXPECT_FALSE(driver().control(h, kBulkWrite, &pipe, 4, packet, 4, &moved));  // no such pipe
}

TEST_F(UsbDriverTest, AnotherBackendCanBeInstalled) {
    struct Refusing : Driver {
        Handle open(std::string_view, int* e) override { *e = EACCES; return kInvalidHandle; }
        void close(Handle) override {}
        bool control(Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t, std::uint32_t*) override {
            return false;
        }
    } refusing;
    // The driver keeps only a pointer to this local object, so it must be uninstalled before the
    // test returns. The checks in between are EXPECT, which carry on after a failure, so the reset
    // is still reached.
    setDriver(&refusing);
    int error = 0;
    EXPECT_EQ(driver().open("\\\\.\\jUSB-0", &error), kInvalidHandle);
    EXPECT_EQ(error, EACCES);
    setDriver(nullptr);
    EXPECT_EQ(driver().open("\\\\.\\jUSB-0", &error), 1);
}

}  // namespace
}  // namespace vld::usb

#include "BusDeviceNameTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

using vld::bus::BusDeviceNameTable;
using vld::bus::CopyBusDeviceName;
using vld::bus::DeviceTypeModelName;

// What the interface layers report for every identifier.
TEST(BusDeviceNames, EveryIdentifier) {
    const char* const expected[64] = {
        "YD1", "VE4", "GU2", "JB1", "GY1", "IW1", "VN1", "OJ1", "MH1", "VH1",   //
        "ZB6", "VN2", "MH2", "---", "GQ1", "VL1", "NQ1", "EH1", "NX1", "NQ2",   //
        "EH2", "EH3", "NQ3", "VG1", "---", "---", "WUO", "NZ4", "FO1", "---",   //
        "---", "---", "H21", "VE5", "KT1", "KT2", "KY2", "KE16", "KD8", "---",  //
        "KJ1", "KJ2", "KJ?", "KJ?", "KJ?", "KQ5", "KQ6", "KQ7", "KQ8", "KQ9",   //
        "KW2", "KW3", "KW4", "KW5", "KW6", "KW7", "---", "---", "---", "---",   //
        "---", "---", "---", "---"};
    for (int id = 0; id < 64; ++id) {
        const auto& field = BusDeviceNameTable()[static_cast<std::size_t>(id)];
        EXPECT_STREQ(field.data(), expected[id]) << id;
        EXPECT_EQ(field.back(), '\0') << id;
        // The field is copied whole: the bytes after the name are zero.
        char copied[10];
        std::memset(copied, 'x', sizeof copied);
        CopyBusDeviceName(id, copied);
        std::string padded(expected[id]);
        padded.resize(sizeof copied, '\0');
        EXPECT_EQ(std::string(copied, sizeof copied), padded) << id;
    }
    // Only the low six bits of an identifier choose its field.
    char name[10] = {};
    CopyBusDeviceName(64 + 37, name);
    EXPECT_STREQ(name, "KE16");
    CopyBusDeviceName(37, nullptr);
}

// Type codes with their model names, and those without one giving the caller's placeholder.
TEST(BusDeviceNames, ModelOfEveryTypeCode) {
    const struct {
        int type;
        std::string_view name;
    } cases[] = {
        {0, "KT2"},  {1, "KY2"},  {2, "KE16"}, {3, "KD8"},  {4, "..."},  {5, "KJ1"},  {6, "KJ2"},
        {7, "..."},  {8, "..."},  {9, "..."},  {10, "KQ5"}, {11, "KQ6"}, {12, "KQ7"}, {13, "KQ8"},
        {14, "KQ9"}, {15, "KW2"}, {16, "KW3"}, {17, "KW4"}, {18, "KW5"}, {19, "KW6"}, {20, "KW7"},
        {21, "..."}, {28, "..."}, {29, "..."}, {255, "..."}, {-1, "..."}, {-35, "..."},
        {1 << 16, "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceTypeModelName(c.type, "..."), c.name) << c.type;
        EXPECT_EQ(DeviceTypeModelName(c.type), c.name == "..." ? "" : c.name) << c.type;
        // A type's model is the bus identifier's, 35 up.
        if (c.name != "...") {
            EXPECT_EQ(BusDeviceNameTable()[static_cast<std::size_t>(c.type + 35)].data(), c.name) << c.type;
        }
    }
    static_assert(DeviceTypeModelName(2) == "KE16");
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <memory>
#include <vector>

#include "vld/ptrtable.h"

namespace {

// Addresses as allocators hand them out (ascending, equal steps) and as they collide in
// the low bits (multiples of a large power of two), in numbers that make the table grow.
std::vector<const void*> addresses(std::uintptr_t base, std::uintptr_t step, int count) {
    std::vector<const void*> out;
    for (int i = 0; i < count; ++i) out.push_back(reinterpret_cast<const void*>(base + step * std::uintptr_t(i)));
    return out;
}

TEST(PointerMap, FindsEveryKeyItStoredAndNoOther) {
    struct Case {
        const char* name;
        std::uintptr_t step;
        int count;
    } cases[] = {
        {"one", 16, 1},
        {"dense heap blocks", 16, 5000},
        {"page-aligned", 4096, 3000},
        {"far apart", std::uintptr_t(1) << 32, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vld::PointerMap<std::uint32_t> map;
        const auto keys = addresses(0x10000, c.step, c.count);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto [value, added] = map.Insert(keys[i], std::uint32_t(i + 1));
            ASSERT_TRUE(added);
            ASSERT_EQ(*value, i + 1);
        }
        EXPECT_EQ(map.Size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::uint32_t* v = map.Find(keys[i]);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, i + 1);
        }
        // Keys between the stored ones and beyond them are absent.
        for (const void* k : addresses(0x10000 + c.step / 2 + 1, c.step, c.count)) EXPECT_EQ(map.Find(k), nullptr);
        EXPECT_EQ(map.Find(nullptr), nullptr);
    }
}

TEST(PointerMap, InsertKeepsTheFirstValueAndRefusesNull) {
    vld::PointerMap<int> map;
    int a = 0, b = 0;
    EXPECT_TRUE(map.Insert(&a, 1).second);
    const auto again = map.Insert(&a, 2);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, 1);
    EXPECT_FALSE(map.Insert(nullptr, 3).second);
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_EQ(map.Find(&b), nullptr);
}

// Inserts, lookups and erases against a reference map, over keys few enough that they share
// probe runs, so that an erase has to move later entries of its run back.
TEST(PointerMap, EraseAgreesWithAReferenceMap) {
    vld::PointerMap<int> map;
    std::map<const void*, int> reference;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 600);
    auto key = [](int n) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(n) * 16); };
    for (int step = 0; step < 20000; ++step) {
        const int n = pick(random);
        if (step % 3 == 2) {
            EXPECT_EQ(map.Erase(key(n)), reference.erase(key(n)) > 0) << step;
        } else {
            const bool added = n != 0 && reference.emplace(key(n), step).second;
            EXPECT_EQ(map.Insert(key(n), step).second, added) << step;
        }
        ASSERT_EQ(map.Size(), reference.size()) << step;
        const int probe = pick(random);
        const auto it = reference.find(key(probe));
        const int* found = map.Find(key(probe));
        ASSERT_EQ(found != nullptr, it != reference.end()) << step;
        if (found) {
            ASSERT_EQ(*found, it->second) << step;
        }
    }
    for (const auto& [k, v] : reference) EXPECT_EQ(*map.Find(k), v);
}

TEST(PointerSet, ClearForgetsEverythingAndTheSetFillsAgain) {
    for (int count : {10, 100000}) {  // kept storage and released storage
        SCOPED_TRACE(count);
        vld::PointerSet set;
        const auto keys = addresses(0x400000, 48, count);
        for (const void* k : keys) ASSERT_TRUE(set.Insert(k));
        for (const void* k : keys) ASSERT_FALSE(set.Insert(k));
        set.Clear();
        EXPECT_EQ(set.Size(), 0u);
        for (const void* k : keys) ASSERT_FALSE(set.Contains(k));
        for (const void* k : keys) ASSERT_TRUE(set.Insert(k));
        EXPECT_EQ(set.Size(), keys.size());
    }
}

}  // namespace

/*
 * Checks a store that keeps byte blocks under module, type and id, and lists the modules searched
 * on behalf of the application. Blocks are registered singly or from a table, then found by full
 * key or through the module list, whose order decides between equal ids. The last test uses the
 * process-wide store instead of a local one and relies on entries placed there before main.
 */
#include <gtest/gtest.h>

#include <array>

#include "vld/diagram/resstore.h"

using vld::diagram::ResourceBlock;
using vld::diagram::ResourceEntry;
using vld::diagram::ResourceStore;

namespace {

// A null block becomes an empty vector, so tests that must tell a missing block from an empty one
// also check the pointer.
std::vector<BYTE> bytesOf(const ResourceBlock& b) { return b ? *b : std::vector<BYTE>{}; }

TEST(ResourceStore, FindsByModuleTypeAndIdIgnoringCase) {
    ResourceStore s;
    s.Register("Studio", "Symbol", 101, std::vector<BYTE>{1, 2, 3});
    s.Register("Studio", "ICON", 101, std::vector<BYTE>{4});
    s.Register("Macros", "Symbol", 101, std::vector<BYTE>{5});
    struct Case {
        const char* module;
        const char* type;
        int id;
        std::vector<BYTE> want;  // empty: not found
    } cases[] = {
        {"Studio", "Symbol", 101, {1, 2, 3}},
        {"STUDIO", "symbol", 101, {1, 2, 3}},
        {"Studio", "icon", 101, {4}},
        {"Macros", "Symbol", 101, {5}},
        {"Studio", "Symbol", 102, {}},
        {"Other", "Symbol", 101, {}},
        {"Studio", "GROUP_ICON", 101, {}},
    };
    for (const Case& c : cases) {
        const ResourceBlock b = s.Find(c.module, c.type, c.id);
        EXPECT_EQ(b != nullptr, !c.want.empty()) << c.module << " " << c.type << " " << c.id;
        EXPECT_EQ(bytesOf(b), c.want) << c.module << " " << c.type << " " << c.id;
    }
}

TEST(ResourceStore, ReplacedOrDroppedBlocksStayValidWhileHeld) {
    ResourceStore s;
    s.Register("m", "Symbol", 1, std::vector<BYTE>{1});
    const ResourceBlock held = s.Find("m", "Symbol", 1);
    // The key differs only in case, so this replaces the entry and the count stays 1. The held
    // block must keep its old byte.
    s.Register("M", "SYMBOL", 1, std::vector<BYTE>{2});
    EXPECT_EQ(s.GetCount(), 1u);
    EXPECT_EQ(bytesOf(s.Find("m", "Symbol", 1)), std::vector<BYTE>{2});
    EXPECT_EQ(bytesOf(held), std::vector<BYTE>{1});
    EXPECT_TRUE(s.Unregister("m", "Symbol", 1));
    EXPECT_FALSE(s.Unregister("m", "Symbol", 1));
    EXPECT_EQ(s.Find("m", "Symbol", 1), nullptr);
    EXPECT_EQ(bytesOf(held), std::vector<BYTE>{1});
}

TEST(ResourceStore, ApplicationModulesAreSearchedInOrder) {
    ResourceStore s;
    static constexpr std::array<BYTE, 2> a{0xA, 0xA};
    static constexpr std::array<BYTE, 1> b{0xB};
    const ResourceEntry table[] = {
        {"App", "Symbol", 7, a.data(), a.size()},
        {"Lib", "Symbol", 7, b.data(), b.size()},
        {"Lib", "Symbol", 8, b.data(), b.size()},
        {nullptr, "Symbol", 9, b.data(), b.size()},  // skipped
    };
    s.RegisterTable(table);
    EXPECT_EQ(s.GetCount(), 3u);
    EXPECT_EQ(s.FindInApplication("Symbol", 7), nullptr);  // no module searched yet
    s.AddApplicationModule("Lib");
    s.AddApplicationModule("App");
    s.AddApplicationModule("lib");  // once only
    EXPECT_EQ(s.GetApplicationModules().size(), 2u);
    std::string where;
    // Both modules have id 7. Lib was added to the search list first, so it wins although App was
    // registered first.
    EXPECT_EQ(bytesOf(s.FindInApplication("Symbol", 7, &where)), std::vector<BYTE>{0xB});
    EXPECT_EQ(where, "Lib");
    s.RemoveApplicationModule("LIB");
    EXPECT_EQ(bytesOf(s.FindInApplication("Symbol", 7, &where)), (std::vector<BYTE>{0xA, 0xA}));
    EXPECT_EQ(where, "App");
    EXPECT_EQ(s.FindInApplication("Symbol", 8), nullptr);
    // Clear drops the module's blocks and also its place in the search list. Of the three entries
    // the two of Lib remain, still reachable through Find.
    s.Clear("app");
    EXPECT_EQ(s.Find("App", "Symbol", 7), nullptr);
    EXPECT_TRUE(s.GetApplicationModules().empty());
    EXPECT_EQ(s.GetCount(), 2u);
}

}  // namespace

namespace {

TEST(ResourceStore, FilesEmbeddedAtBuildTimeAreRegisteredBeforeMain) {
    auto& s = vld::diagram::Resources();
    EXPECT_EQ(bytesOf(s.Find("EmbedTest", vld::diagram::RT_SYMBOL, 5)), (std::vector<BYTE>{'V', 'L', 'D', 0x00, 0xFF}));
    const ResourceBlock empty = s.Find("EmbedTest", vld::diagram::RT_ICON, 6);
    // A file without bytes is found as a block of size zero, not as null.
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    std::string where;
    EXPECT_NE(s.FindInApplication(vld::diagram::RT_SYMBOL, 5, &where), nullptr);
    EXPECT_EQ(where, "EmbedTest");
}

}  // namespace

/*
 * Checks the shell's processor tables: the five-name and eight-name lists must line up with the
 * bits ProcessorBit returns, an index outside the range gives no bit, and the macro file filter
 * must match character for character.
 */
#include <gtest/gtest.h>

#include <string>

#include "vld/shell/tables.h"

namespace {

using namespace vld::shell;

TEST(ShellTables, ProcessorIndexIsItsMaskBit) {
    for (const bool eight : {false, true}) {
        const auto names = ProcessorNames(eight);
        ASSERT_EQ(names.size(), eight ? 8u : 5u);
        EXPECT_STREQ(names[0], eight ? "DSP-1" : "Main");
        EXPECT_STREQ(names.back(), eight ? "DSP-8" : "Aux-4");
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(ProcessorBit(static_cast<int>(i)), 1u << i);
            // The number in the name counts from 1 on bit 0 (the main processor has none).
            const std::string n = names[i];
            if (eight || i > 0) {
                EXPECT_EQ(n.back() - '0', eight ? static_cast<int>(i) + 1 : static_cast<int>(i)) << n;
            }
        }
    }
    // Index 8 must give 0 and not 0x100, since valid indices run from 0 to 7.
    EXPECT_EQ(ProcessorBit(8), 0u);
    EXPECT_EQ(ProcessorBit(-1), 0u);
    EXPECT_STREQ(kMacroFileFilter, "TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|");
}

}  // namespace

/*
 * Runs every test against the test base, then removes the settings file.
 */
#include <gtest/gtest.h>

#include "testenv.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ktco_test::UseBase(ktco_test::TestBase());
    int result = RUN_ALL_TESTS();
    std::filesystem::remove(ktco_test::SettingsFile());
    return result;
}

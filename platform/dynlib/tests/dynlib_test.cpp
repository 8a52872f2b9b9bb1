/*
 * Checks how library names become file names, then loads a small test library from the TESTLIB_DIR
 * folder, once with the folder passed in and once through the process-wide search folder. Failed
 * lookups and loads must leave a message in error().
 */
#include "vld/dynlib.h"
#include "vld/testing.h"

#include <gtest/gtest.h>

using vld::dynlib::Library;

TEST(DynLib, FileNamesFollowTheSystemsNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"KTcoHelper", "KTcoHelper.so"}, {"KTcoHelper.dll", "KTcoHelper.so"}, {"x.DLL", "x.so"},
        {"c:\\VLD\\lib64\\jDrvc.dll", "jDrvc.so"}, {"libm.so.6", "libm.so.6"}};
    for (auto [in, out] : cases) EXPECT_EQ(vld::dynlib::libraryFileName(in), out) << in;
}

TEST(DynLib, LoadsByNameWithoutRegardToCaseAndFindsFunctions) {
    Library lib;
    ASSERT_TRUE(lib.open("dyntest.dll", vld::testing::treePath("TESTLIB_DIR"))) << lib.error();
    auto f = lib.function<int (*)(int)>("DynTestAnswer");
    ASSERT_NE(f, nullptr);
    // DynTestAnswer doubles its argument and adds one: 20 * 2 + 1 = 41.
    EXPECT_EQ(f(20), 41);
    EXPECT_EQ(lib.symbol("NoSuchFunction"), nullptr);
    EXPECT_NE(lib.error().find("NoSuchFunction"), std::string::npos);
}

TEST(DynLib, UsesTheSearchFolderAndReportsMissingLibraries) {
    vld::dynlib::setSearchFolder(vld::testing::treePath("TESTLIB_DIR"));
    Library lib;
    EXPECT_TRUE(lib.open("DynTest"));
    Library missing;
    EXPECT_FALSE(missing.open("NotThere"));
    EXPECT_FALSE(missing.error().empty());
    // The search folder belongs to the whole process, so it is emptied again for later tests.
    vld::dynlib::setSearchFolder({});
}

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DelayLoad.h"
#include "DelayTarget.h"
#include "vld/testing.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

using vld::testing::slurp;

// An installation tree of the test's own whose library folder holds what the test puts there.
class LazyBinding : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        fs::create_directories(base / "lib64");
        fs::create_directories(base / "exe.logs");
        const fs::path hklm = base / "HKLM.reg";
        vld::testing::writeSettings(hklm, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers",
                                    {{"BasePath", base.path().string()}});
        vld::testing::useSettingsFiles(hklm);
        vld::delayload::ResetForTesting();
    }
    void install(const char* built) {
        fs::copy_file(fs::path(vld::testing::treePath("TARGET_DIR")) / built, base / "lib64" / "DelayTarget.so");
    }
    bool loaded() const {
        void* h = ::dlopen((base / "lib64" / "DelayTarget.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    }
    vld::testing::TempDir base{"vld-delayimp"};
};

}  // namespace

TEST_F(LazyBinding, LoadsAtTheFirstCallFromTheBaseFolderAndLogsOnce) {
    install("DelayTarget.so");
    EXPECT_FALSE(loaded()) << "bound before its first call";

    // The first call comes from eight threads at once.
    std::barrier start(8);
    std::vector<int> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = DT_Add(i, 100);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], 100 + i);
    EXPECT_TRUE(loaded());

    // Every argument register survives the binding: integers, floats, the stack, varargs.
    EXPECT_DOUBLE_EQ(DT_Mix(1, 2.0, 3.0f, 4, 5.0, 6, 7, 8, 9), 1 + 20 + 300 + 4000 + 50000 + 6 + 14 + 24 + 36);
    char buf[64];
    EXPECT_EQ(DT_Format(buf, sizeof buf, "%d %s %.2f", 42, "x", 2.5), 9);
    EXPECT_STREQ(buf, "42 x 2.50");
    // Member functions bind by their mangled names.
    {
        DTCounter c;
        c.Add(3);
        EXPECT_EQ(c.Add(4), 7);
        EXPECT_DOUBLE_EQ(c.Scale(0.5), 3.5);
    }
    EXPECT_EQ(DT_Later(5), -5);

    vld::delayload::ResetForTesting();  // flushes the log
    std::string log = slurp(base / "exe.logs" /
                            ("DelayImport_tests." + std::to_string(::getpid()) + ".DelayImport_tests.Release.log"));
    EXPECT_THAT(log, HasSubstr("delayHookHandler: Loaded \"DelayTarget.so\" from \"" +
                               (base / "lib64" / "DelayTarget.so").string() + "\"\r\n"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(LazyBinding, AMissingLibraryEndsTheProgram) {
    EXPECT_EXIT(DT_Add(1, 2), ::testing::ExitedWithCode(255),
                "DLL Loading Error\n\nThe application \"DelayImport_tests\" failed to load \"DelayTarget.so\" "
                "library.\n\nYou may need to reinstall");
}

// The settings name a base folder that holds no library folder (a path from another system, a
// removed installation): the library is still found in the tree the deliverable lies in, as the
// original loader found it beside the program.
TEST_F(LazyBinding, ABaseFolderWithoutTheLibraryFallsBackToTheDeliverablesOwnTree) {
    vld::testing::TempDir other{"vld-delayimp-own"};
    const fs::path ownLib = other / "lib64";
    fs::create_directories(ownLib);
    fs::create_directories(other / "exe.logs");
    const fs::path built = vld::testing::treePath("TARGET_DIR");
    fs::copy_file(built / "DelayTarget.so", ownLib / "DelayTarget.so");
    fs::copy_file(built / "UnloadModule.so", ownLib / "UnloadModule.so");
    for (const std::string& named : {std::string("C:\\VLD"), (base / "elsewhere").string()}) {
        SCOPED_TRACE(named);
        const fs::path hklm = base / "HKLM.reg";
        vld::testing::writeSettings(hklm, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers", {{"BasePath", named}});
        vld::testing::useSettingsFiles(hklm);
        // The module binds at its unload; the child reports what the call returned.
        EXPECT_EXIT(
            {
                void* module = ::dlopen((ownLib / "UnloadModule.so").c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!module) std::_Exit(3);
                auto report = reinterpret_cast<void (*)(int*)>(::dlsym(module, "UM_ReportAtUnload"));
                int result = 0;
                report(&result);
                ::dlclose(module);
                std::_Exit(result == 42 ? 0 : 4);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(LazyBinding, AMissingFunctionEndsTheProgram) {
    install("DelayTargetOlder.so");
    EXPECT_EXIT(
        {
            if (DT_Add(1, 2) != 3) std::_Exit(1);
            DT_Later(1);
        },
        ::testing::ExitedWithCode(255),
        "failed to find function \"DT_Later\"\nin the \"DelayTarget.so\" library.\n\nThis is most likely");
}

// A module's statics that call the library as the module is unloaded bind it then, even for the
// first time, and the library goes with the module.
TEST_F(LazyBinding, AModuleBeingUnloadedStillBindsAndThenClosesTheLibrary) {
    install("DelayTarget.so");
    const fs::path modulePath = fs::path(vld::testing::treePath("TARGET_DIR")) / "UnloadModule.so";
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << ::dlerror();
    using Report = void (*)(int*);
    auto report = reinterpret_cast<Report>(::dlsym(module, "UM_ReportAtUnload"));
    ASSERT_TRUE(report);
    int result = 0;
    report(&result);
    EXPECT_FALSE(loaded()) << "bound before its first call";

    ASSERT_EQ(::dlclose(module), 0);
    void* again = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (again) ::dlclose(again);
    ASSERT_FALSE(again) << "the module was not unloaded";
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(loaded()) << "the library outlives the module that bound it";
}

#pragma once
// Points the installation base of this test process at a folder, so that the macro tags find
// (or, for a folder without it, miss) the recording script host in its library folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DelayLoad.h"
#include "vld/dynlib.h"
#include "vld/testing.h"

namespace ktco_test {

inline std::filesystem::path SettingsFile() {
    return std::filesystem::temp_directory_path() / ("ktco-tests-" + std::to_string(::getpid()) + ".reg");
}

// The test installation that holds the recording script host (stage/tests/ktco).
inline std::filesystem::path TestBase() { return vld::testing::treePath("KTCO_TEST_BASE"); }

inline void UseBase(const std::filesystem::path& base) {
    std::filesystem::create_directories(base / "exe.logs");
    std::ofstream(SettingsFile(), std::ios::trunc)
        << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\n\"BasePath\"=\""
        << base.string() << "\"\n\n";
    ::setenv("VLD_HKLM_FILE", SettingsFile().c_str(), 1);
    vld::delayload::ResetForTesting();
}

// The recording host, opened once more so that the tests can steer it and read its log.
struct Host {
    Host() {
        lib.open("KTcoHelper", TestBase() / "lib64");
        log = lib.function<const char* (*)()>("TestHostLog");
        clear = lib.function<void (*)()>("TestHostClear");
        setInit = lib.function<void (*)(int)>("TestHostSetInitResult");
        clear();
        setInit(1);
    }
    ~Host() { setInit(1); }
    std::string Log() const { return log(); }
    vld::dynlib::Library lib;
    const char* (*log)();
    void (*clear)();
    void (*setInit)(int);
};

}  // namespace ktco_test

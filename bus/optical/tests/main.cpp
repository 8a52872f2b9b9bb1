// The layer reads its settings when it is loaded, before main. So the program runs itself again
// with a settings file of its own: a poll count of 15 and an installation root (for
// "IOStat.TXT") in a fresh folder, so test programs running side by side never share the log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (!std::getenv("JGB_ROOT")) {
        std::string dir = (fs::temp_directory_path() / "jgbflat-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            return 126;
        fs::create_directories(fs::path(dir) / "root" / "jDrv3");
        const fs::path hklm = fs::path(dir) / "HKLM.reg";
        std::ofstream(hklm) << "Windows Registry Editor Version 5.00\r\n\r\n"
                            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane]\r\n\"InstallRoot\"=\"" << dir
                            << "/root\"\r\n\r\n"
                            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\r\n"
                            << "\"jGB_TIMEOUT\"=dword:0000000f\r\n";
        setenv("VLD_HKLM_FILE", hklm.c_str(), 1);
        setenv("JGB_ROOT", (dir + "/root").c_str(), 1);
        execv("/proc/self/exe", argv);
        return 127;
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(fs::path(std::getenv("JGB_ROOT")).parent_path(), ec);
    return result;
}

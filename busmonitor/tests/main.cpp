// The bus monitor's tests: a widget application (offscreen) and settings of their own that
// point the installation at the staging tree, so the bus device client and its layers load.
#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixture.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    const fs::path stage = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const fs::path dir = fs::temp_directory_path() / ("jbusmon-tests-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    busmontest::HklmFile() = dir / "HKLM.reg";
    busmontest::WriteHklm({});
    ::setenv("VLD_HKLM_FILE", busmontest::HklmFile().c_str(), 1);
    ::setenv("VLD_HKCU_FILE", (dir / "HKCU.reg").c_str(), 1);
    busmontest::Stage() = stage;
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

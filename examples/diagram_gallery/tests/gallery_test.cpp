// The gallery writes its picture into a folder of its own: never through a name planted in the
// shared temporary folder before it starts, and nothing is left there when it ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;

TEST(DiagramGallery, ItsPictureNeverGoesThroughANamePlantedBeforeItStarts) {
    vld::testing::TempDir dir{"diagram-gallery"};
    const fs::path stage = std::getenv("VLD_STAGE");
    const fs::path tmp = dir / "tmp", elsewhere = dir / "elsewhere", shot = dir / "shot.png";
    fs::create_directories(tmp);
    fs::create_directories(elsewhere);
    // Qt's own run-time folder, kept out of the temporary folder the check looks at.
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string program = (stage / "bin/diagram_gallery").string();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The program's process number is known before it starts: another user's link waits at
        // every name made from it.
        const std::string pid = std::to_string(::getpid());
        std::error_code ec;
        fs::create_directory_symlink(elsewhere, tmp / ("vld_gallery_" + pid), ec);
        fs::create_directory_symlink(elsewhere, tmp / ("vld_gallery." + pid), ec);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_regular_file(shot));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the picture was written through the planted link";
    // Only the planted links are left.
    int left = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(tmp)) {
        EXPECT_TRUE(e.is_symlink()) << e.path();
        ++left;
    }
    EXPECT_EQ(left, 2);
}

}  // namespace

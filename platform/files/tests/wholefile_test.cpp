// Reading a file whole: what is at the path decides, and nothing there blocks, throws or is
// taken for a file.
#include "vld/wholefile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "vld/nofollow.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, RefusesWhatIsNotARegularFileAndSaysWhy) {
    vld::testing::TempDir dir("wholefile");
    vld::testing::writeFile(dir / "doc.ktx", "circuit");
    vld::testing::writeFile(dir / "empty.ktx", "");
    fs::create_directory(dir / "folder.ktx");
    ASSERT_EQ(::mkfifo((dir / "pipe.ktx").c_str(), 0600), 0);  // no writer: an open would wait
    fs::create_symlink("folder.ktx", dir / "link-to-folder.ktx");
    fs::create_symlink("doc.ktx", dir / "link.ktx");
    // A sparse file far larger than memory: refused before a byte of it is read.
    { std::ofstream(dir / "huge.raw").put('x'); }
    fs::resize_file(dir / "huge.raw", std::uintmax_t(1) << 40);
    // A socket at the path.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = (dir / "s.ktx").string();
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    sockPath.copy(addr.sun_path, sockPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        const char* what;
        fs::path path;
        std::uintmax_t max;
        bool read;
        std::string bytesOrWhy;
    } const cases[] = {
        {"a file", dir / "doc.ktx", 100, true, "circuit"},
        {"an empty file", dir / "empty.ktx", 100, true, ""},
        {"a link to a file", dir / "link.ktx", 100, true, "circuit"},
        {"a file of exactly the most taken", dir / "doc.ktx", 7, true, "circuit"},
        {"a file one byte too large", dir / "doc.ktx", 6, false, "Is larger than 6 bytes, the most this program reads."},
        {"a 1 TiB file", dir / "huge.raw", vld::files::kLargestWholeFile, false,
         "Is larger than 256 MiB, the most this program reads."},
        {"a folder", dir / "folder.ktx", 100, false, "Is a folder, not a file."},
        {"a link to a folder", dir / "link-to-folder.ktx", 100, false, "Is a folder, not a file."},
        {"a pipe with no writer", dir / "pipe.ktx", 100, false, "Is a named pipe, not a file."},
        {"a device", "/dev/zero", 100, false, "Is a device, not a file."},
        {"a socket", sockPath, 100, false, "Is a socket, not a file."},
        {"nothing", dir / "missing.ktx", 100, false, "No such file or directory."},
        // A file that says it is empty and fails when read: a read error where one can be made.
        {"a read that fails", "/proc/self/mem", 100, false, "Input/output error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vld::files::ReadFailure failure;
        const std::optional<std::string> bytes = vld::files::ReadWholeFile(c.path, &failure, c.max);
        ASSERT_EQ(bytes.has_value(), c.read) << failure.why;
        EXPECT_EQ(c.read ? *bytes : failure.why, c.bytesOrWhy);
        if (!c.read) {
            EXPECT_NE(failure.error, 0);
        }
    }
    // A reader that takes the file in parts opens it the same way, with the same reasons.
    for (const Case& c : cases) {
        if (c.max != 100 || c.path == "/proc/self/mem") continue;
        SCOPED_TRACE(std::string("in parts: ") + c.what);
        vld::files::ReadFailure failure;
        errno = 0;
        std::FILE* file = vld::files::OpenRegularFile(c.path, &failure);
        ASSERT_EQ(file != nullptr, c.read) << failure.why;
        if (!file) {
            EXPECT_EQ(failure.why, c.bytesOrWhy);
            EXPECT_EQ(errno, failure.error);
            continue;
        }
        std::string bytes(64, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        EXPECT_EQ(bytes, c.bytesOrWhy);
        std::fclose(file);
    }
    ::close(sock);
}

TEST(ReadWholeFile, ReadsWhatAFileOfTheKernelHoldsThoughItSaysItIsEmpty) {
    std::string why;
    const std::optional<std::string> text = vld::files::ReadWholeFile("/proc/self/status", &why);
    ASSERT_TRUE(text) << why;
    EXPECT_NE(text->find("Pid:"), std::string::npos);
    // and one that grows past the most taken while it is read is refused all the same
    EXPECT_FALSE(vld::files::ReadWholeFile("/proc/self/status", &why, 16));
    EXPECT_EQ(why, "Is larger than 16 bytes, the most this program reads.");
}

// The reads below a shared folder take the same way: a pipe there neither blocks nor is read.
TEST(ReadWholeFile, ReadsBelowASharedFolderNeverBlock) {
    vld::testing::TempDir dir("wholefile");
    ASSERT_EQ(::mkfifo((dir / "config.txt").c_str(), 0600), 0);
    vld::testing::writeFile(dir / "map.kdm", "map");
    const vld::files::Folder folder = vld::files::OpenTree(dir.path(), {}, {});
    ASSERT_TRUE(folder);
    EXPECT_FALSE(vld::files::ReadFile(folder, "config.txt", 100));
    EXPECT_EQ(vld::files::ReadFile(folder, "map.kdm", 100), "map");
}

}  // namespace

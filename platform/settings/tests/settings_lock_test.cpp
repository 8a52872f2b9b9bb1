// Writes where the lock works as on a network home or not at all, a write that does not land, and
// a lock held by a program that has stopped.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vld/settings.h"
#include "vld/testing.h"

using namespace vld::settings;
namespace fs = std::filesystem;

namespace {

// How the file system under the test answers a lock.
enum class Locks {
    Local,
    Nfs,         // an exclusive lock needs a descriptor open for writing (EBADF otherwise)
    Smb,         // the lock is mandatory: a read through any other descriptor fails (EACCES)
    None,        // no lock manager (ENOLCK)
    Unsupported  // EOPNOTSUPP
};
std::atomic<Locks> g_locks{Locks::Local};
std::atomic<int> g_refusals{0};  // locks refused as held by another

// The one exclusive lock taken on the SMB file system, while it lasts.
std::atomic<int> g_smbFd{-1};
struct stat g_smbLocked {};

// A writer that stops (as under a debugger) at its read of this settings file, which it makes
// holding the lock. Only that read: whatever else the process reads first (a library loaded on
// first use) must not stop it before it has the lock. It goes on only once the test closes the
// other end of g_goOn: a continue it did not ask for (the system continues the stopped members of
// a process group its parent left, with a hang-up it ignores) stops it again.
std::atomic<bool> g_stopAtRead{false};
char g_stopFile[PATH_MAX] = {};
int g_goOn = -1;

void stopUntilToldToGoOn() {
    for (;;) {
        ::raise(SIGSTOP);
        char byte;
        const ssize_t n = ::syscall(SYS_read, g_goOn, &byte, 1);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
}

bool readsStopFile(int fd) {
    char link[64], name[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, name, sizeof name - 1);
    if (n < 0) return false;
    name[n] = '\0';
    return std::strcmp(name, g_stopFile) == 0;
}

bool sameFile(int fd, const struct stat& st) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

}  // namespace

// The calls of the library (and of everything else in this program) meet the file system the
// test chose.
extern "C" __attribute__((visibility("default"))) int flock(int fd, int op) noexcept {
    const int real = static_cast<int>(::syscall(SYS_flock, fd, op));
    if (real != 0 && errno == EWOULDBLOCK) ++g_refusals;
    switch (g_locks.load()) {
        case Locks::Local:
            return real;
        case Locks::Nfs:
            if ((op & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
                if (real == 0) ::syscall(SYS_flock, fd, LOCK_UN);
                errno = EBADF;
                return -1;
            }
            return real;
        case Locks::Smb:
            // A lock another program holds is refused as SMB refuses it.
            if (real != 0 && errno == EWOULDBLOCK) errno = EACCES;
            if (real == 0 && (op & LOCK_EX)) {
                ::fstat(fd, &g_smbLocked);
                g_smbFd = fd;
            } else if (real == 0 && (op & LOCK_UN) && g_smbFd == fd) {
                g_smbFd = -1;
            }
            return real;
        case Locks::None:
        case Locks::Unsupported:
            if (real == 0) ::syscall(SYS_flock, fd, LOCK_UN);
            errno = g_locks == Locks::None ? ENOLCK : EOPNOTSUPP;
            return -1;
    }
    return real;
}

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t count) {
    if (g_stopAtRead && readsStopFile(fd) && g_stopAtRead.exchange(false)) stopUntilToldToGoOn();
    const int holder = g_smbFd;
    if (g_locks == Locks::Smb && holder >= 0 && fd != holder && sameFile(fd, g_smbLocked) &&
        sameFile(holder, g_smbLocked)) {
        errno = EACCES;
        return -1;
    }
    return ::syscall(SYS_read, fd, buf, count);
}

namespace {

class SettingsLock : public ::testing::Test {
protected:
    void SetUp() override { vld::testing::useSettingsFiles(dir / "HKLM.reg", hkcu); }
    void TearDown() override {
        g_locks = Locks::Local;
        g_smbFd = -1;
    }
    vld::testing::TempDir dir{"vld-settings-lock"};
    fs::path hkcu = dir / "HKCU.reg";
    const vld::testing::HeardNotices heard;
};

}  // namespace

// Wherever the user's home is, every write lands and reads back, and nothing is said.
TEST_F(SettingsLock, WritesLandOnEveryFileSystem) {
    struct Case {
        const char* what;
        Locks locks;
    };
    const Case cases[] = {
        {"a local disk", Locks::Local},
        {"NFS", Locks::Nfs},
        {"SMB", Locks::Smb},
        {"no lock manager", Locks::None},
        {"locks not supported", Locks::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(hkcu);
        g_locks = c.locks;
        std::string why;
        EXPECT_TRUE(write(Hive::CurrentUser, "Software\\A", "One", Value::string("1"), &why)) << why;
        EXPECT_TRUE(writeValues(Hive::CurrentUser, "Software\\A",
                                {{"Two", Value::number(2)}, {"Three", Value::number(3)}}, &why))
            << why;
        EXPECT_TRUE(erase(Hive::CurrentUser, "Software\\A", "Three", &why)) << why;
        EXPECT_EQ(readString(Hive::CurrentUser, "Software\\A", "One"), "1");
        EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "Two"), 2u);
        EXPECT_FALSE(read(Hive::CurrentUser, "Software\\A", "Three"));
        // Nothing is left beside the settings.
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(dir.path()))
            entries.push_back(e.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"HKCU.reg"});
        g_locks = Locks::Local;
    }
    EXPECT_TRUE(heard.texts().empty()) << heard.texts().front();
}

// A write that does not land answers false with the reason and is said once; the next write that
// can land does.
TEST_F(SettingsLock, AFailedWriteIsSaidOnceAndTheNextGoodOneLands) {
    // A folder in the settings file's path that is a file: nothing can be made there.
    const fs::path blocked = dir / "blocked";
    vld::testing::writeFile(blocked, "not a folder");
    vld::testing::useSettingsFiles(dir / "HKLM.reg", blocked / "HKCU.reg");
    for (int round = 0; round < 3; ++round) {
        std::string why;
        EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "V", Value::number(1), &why));
        EXPECT_NE(why.find((blocked / "HKCU.reg").string()), std::string::npos) << why;
        EXPECT_FALSE(erase(Hive::CurrentUser, "Software\\A", "V"));
        EXPECT_FALSE(writeValues(Hive::CurrentUser, "Software\\A", {{"V", Value::number(2)}}));
    }
    ASSERT_EQ(heard.texts().size(), 1u);
    EXPECT_NE(heard.texts()[0].find("could not be saved in " + (blocked / "HKCU.reg").string()),
              std::string::npos)
        << heard.texts()[0];
    // A file-size limit stops the replacement itself: said no more in this run.
    vld::testing::useSettingsFiles(dir / "HKLM.reg", hkcu);
    const vld::testing::ChildEnd end = vld::testing::RunUnderFileSizeLimit(100, [] {
        return !write(Hive::CurrentUser, "Software\\A", "Big", Value::string(std::string(1000, 'x')));
    });
    EXPECT_TRUE(end.exited && end.answer);
    EXPECT_FALSE(read(Hive::CurrentUser, "Software\\A", "Big"));
    EXPECT_TRUE(write(Hive::CurrentUser, "Software\\A", "V", Value::number(3)));
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "V"), 3u);
    EXPECT_EQ(heard.texts().size(), 1u);
}

namespace {

// A writer in another process that stops, holding the lock, at its read of the settings file,
// and goes on when the test lets it (or the test ends).
class StoppedWriter {
public:
    StoppedWriter(const fs::path& file, const char* name, std::uint32_t value) {
        int goOn[2];
        if (::pipe2(goOn, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(goOn[1]);
            ::fcntl(goOn[0], F_SETFL, O_NONBLOCK);
            ::signal(SIGHUP, SIG_IGN);
            g_goOn = goOn[0];
            std::snprintf(g_stopFile, sizeof g_stopFile, "%s", fs::canonical(file).c_str());
            g_stopAtRead = true;
            ::_exit(write(Hive::CurrentUser, "Software\\A", name, Value::number(value)) ? 0 : 1);
        }
        ::close(goOn[0]);
        m_goOn = goOn[1];
        int status = 0;
        m_stopped = m_pid > 0 && ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }
    ~StoppedWriter() {
        letGo();
        if (m_pid > 0 && !m_reaped) ::waitpid(m_pid, nullptr, 0);
    }
    StoppedWriter(const StoppedWriter&) = delete;
    StoppedWriter& operator=(const StoppedWriter&) = delete;

    // Stopped, holding the lock.
    bool stopped() const { return m_stopped; }
    pid_t pid() const { return m_pid; }
    void letGo() {
        if (m_goOn >= 0) ::close(m_goOn);
        m_goOn = -1;
        if (m_pid > 0) ::kill(m_pid, SIGCONT);
    }
    // Lets it go on; true when its write landed.
    bool finish() {
        letGo();
        int status = 0;
        m_reaped = ::waitpid(m_pid, &status, 0) == m_pid;
        return m_reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_goOn = -1;
    bool m_stopped = false;
    bool m_reaped = false;
};

}  // namespace

// A failed write its caller says in its own words is not said again for the same reason, and
// leaves the run's notice for a failure of another cause.
TEST_F(SettingsLock, AFailureTheCallerSaysLeavesTheNoticeForAnotherCause) {
    const fs::path blocked = dir / "blocked";
    vld::testing::writeFile(blocked, "not a folder");
    vld::testing::useSettingsFiles(dir / "HKLM.reg", blocked / "HKCU.reg");
    {
        const CallerSaysFailures said;
        EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "V", Value::number(1)));
    }
    EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "V", Value::number(2)));
    EXPECT_TRUE(heard.texts().empty()) << heard.texts().front();

    // Another cause: the disk is full.
    vld::testing::useSettingsFiles(dir / "HKLM.reg", hkcu);
    {
        const vld::testing::FileSizeLimit full(16);
        for (int round = 0; round < 2; ++round)
            EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "Big", Value::string(std::string(100, 'x'))));
    }
    ASSERT_EQ(heard.texts().size(), 1u);
    EXPECT_NE(heard.texts()[0].find("could not be saved in " + hkcu.string()), std::string::npos)
        << heard.texts()[0];
    EXPECT_TRUE(write(Hive::CurrentUser, "Software\\A", "V", Value::number(3)));
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "V"), 3u);
}

// A settings file that cannot be read (a file stands where its folder should be) is said once:
// that notice says nothing is saved into it, so its failed writes are not said again.
TEST_F(SettingsLock, AFileThatCannotBeReadIsSaidOnceWithItsWrites) {
    const fs::path blocked = dir / "blocked";
    vld::testing::writeFile(blocked, "not a folder");
    vld::testing::useSettingsFiles(dir / "HKLM.reg", blocked / "HKCU.reg");
    EXPECT_FALSE(read(Hive::CurrentUser, "Software\\A", "V"));
    EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "V", Value::number(1)));
    ASSERT_EQ(heard.texts().size(), 1u);
    EXPECT_NE(heard.texts()[0].find("cannot be read"), std::string::npos) << heard.texts()[0];
}

// A program stopped while it writes holds no other writer up for good: the write gives up with
// the reason and is said; once the program goes on, its write and the next land.
TEST_F(SettingsLock, AWriterGivesUpOnALockHeldByAStoppedProgram) {
    ASSERT_TRUE(write(Hive::CurrentUser, "Software\\A", "Before", Value::number(1)));
    StoppedWriter stopped(hkcu, "Stopped", 2);
    ASSERT_TRUE(stopped.stopped());
    const pid_t holder = stopped.pid();

    // What the stopped writer holds, said should the write below not wait for it.
    const auto held = [&] {
        std::ostringstream out;
        std::ifstream stat("/proc/" + std::to_string(holder) + "/stat");
        out << "the stopped writer: " << std::string(std::istreambuf_iterator<char>(stat), {})
            << "its files:";
        const fs::path fds = "/proc/" + std::to_string(holder) + "/fd";
        std::error_code ec;
        for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec))
            out << ' ' << it->path().filename().string() << '=' << fs::read_symlink(it->path(), ec).string();
        out << "; the folder:";
        for (fs::directory_iterator it(dir.path(), ec), end; !ec && it != end; it.increment(ec))
            out << ' ' << it->path().filename().string();
        return out.str();
    };
    std::string why;
    EXPECT_FALSE(write(Hive::CurrentUser, "Software\\A", "Waiting", Value::number(3), &why)) << held();
    EXPECT_NE(why.find("Another program has held its lock"), std::string::npos) << why;
    ASSERT_EQ(heard.texts().size(), 1u);
    EXPECT_NE(heard.texts()[0].find("could not be saved in " + hkcu.string()), std::string::npos)
        << heard.texts()[0];

    EXPECT_TRUE(stopped.finish());
    EXPECT_TRUE(write(Hive::CurrentUser, "Software\\A", "After", Value::number(4), &why)) << why;
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "Before"), 1u);
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "Stopped"), 2u);
    EXPECT_FALSE(read(Hive::CurrentUser, "Software\\A", "Waiting"));
    EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "After"), 4u);
}

// A lock another program holds is waited out, however the file system says it is held (an SMB
// home says "permission denied"): the waiting write lands once the holder lets go.
TEST_F(SettingsLock, AWriterWaitsForALockHeldByAnotherProgram) {
    const Locks systems[] = {Locks::Local, Locks::Nfs, Locks::Smb};
    for (const Locks locks : systems) {
        SCOPED_TRACE(static_cast<int>(locks));
        fs::remove(hkcu);
        ASSERT_TRUE(write(Hive::CurrentUser, "Software\\A", "Before", Value::number(1)));
        g_locks = locks;
        StoppedWriter holder(hkcu, "Held", 2);
        ASSERT_TRUE(holder.stopped());
        g_refusals = 0;
        std::string why;
        std::atomic<bool> landed{false};
        std::thread waiting([&] { landed = write(Hive::CurrentUser, "Software\\A", "Waited", Value::number(3), &why); });
        // Once the write has met the held lock, the holder goes on.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (g_refusals == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(g_refusals, 0);
        EXPECT_TRUE(holder.finish());
        waiting.join();
        EXPECT_TRUE(landed) << why;
        g_locks = Locks::Local;
        EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "Before"), 1u);
        EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "Held"), 2u);
        EXPECT_EQ(readDword(Hive::CurrentUser, "Software\\A", "Waited"), 3u);
    }
    EXPECT_TRUE(heard.texts().empty()) << heard.texts().front();
}

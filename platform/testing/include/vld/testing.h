#pragma once
// What the tests of several modules need alike: a folder of their own, settings files in the
// registry export form, and files read back whole.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vld/program_start.h"

namespace vld::testing {

// A fresh folder named after the running test (and the process, so parallel runs do not meet),
// removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(std::string_view prefix)
        : m_path(std::filesystem::temp_directory_path() /
                 (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return m_path / p; }

private:
    std::filesystem::path m_path;
};

// Runs the call on a thread with a small stack. A walk that recurses once per element overflows
// 128 KiB within ten thousand elements (a call takes 16 bytes at the least), so a test that a
// walk does not recurse needs no chain long enough to overflow the main thread's 8 MiB.
template <class F>
void onSmallStack(F&& call, std::size_t bytes = 128 * 1024) {
    using Call = std::remove_reference_t<F>;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            (*static_cast<Call*>(p))();
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
}

// The whole file as bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Text as a UTF-16 export holds it (little-endian after its byte-order mark), and back.
inline std::string utf16File(std::u16string_view text) {
    std::string out = "\xff\xfe";
    for (char16_t u : text) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}
inline std::u16string utf16Text(std::string_view bytes) {
    std::u16string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        out.push_back(char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
    return out;
}

// Writes the bytes as the whole file.
inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using SettingValues = std::vector<std::pair<std::string, std::string>>;

// One key with string values in the registry export form, e.g.
// settingsText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers", {{"BasePath", dir}}).
inline std::string settingsText(std::string_view key, const SettingValues& values) {
    std::string out = "Windows Registry Editor Version 5.00\n\n[";
    out += key;
    out += "]\n";
    for (const auto& [name, value] : values) {
        out += '"' + name + "\"=\"";
        for (char c : value) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        out += "\"\n";
    }
    return out + "\n";
}

// Writes a settings file holding the key's values (added to what is there when append is set).
inline void writeSettings(const std::filesystem::path& file, std::string_view key, const SettingValues& values,
                          bool append = false) {
    std::ofstream(file, append ? std::ios::binary | std::ios::app : std::ios::binary) << settingsText(key, values);
}

// A path in the build folder or the source tree that the build hands the tests through their
// environment (the ENV of vld_test) rather than compiling it in, so that the tests' objects are
// alike in every clone of the tree.
inline std::string treePath(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) {
        ADD_FAILURE() << variable << " is not set: run the tests through ctest";
        return {};
    }
    return value;
}

// Points the settings library at the given machine-wide and per-user files.
inline void useSettingsFiles(const std::filesystem::path& hklm, const std::filesystem::path& hkcu = {}) {
    if (!hklm.empty())
        ::setenv("VLD_HKLM_FILE", hklm.c_str(), 1);
    if (!hkcu.empty())
        ::setenv("VLD_HKCU_FILE", hkcu.c_str(), 1);
}

// While it lives, what the settings library says to the user (the first failed write of a run,
// a file that cannot be read) is kept here instead, one text per notice.
class HeardNotices {
public:
    HeardNotices() {
        texts().clear();
        vld::SetProgramNotice(&HeardNotices::hear);
    }
    ~HeardNotices() { vld::SetProgramNotice(nullptr); }
    HeardNotices(const HeardNotices&) = delete;
    HeardNotices& operator=(const HeardNotices&) = delete;
    static std::vector<std::string>& texts() {
        static std::vector<std::string> heard;
        return heard;
    }

private:
    static void hear(const std::string& text) { texts().push_back(text); }
};

// While it lives, no file can grow past `bytes` (as on a full disk or under a quota), and a write
// that would is refused with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_old {};
    sighandler_t m_oldHandler = SIG_DFL;
};

// How a child process run by RunUnderFileSizeLimit ended.
struct ChildEnd {
    bool exited = false;  // false: a signal ended it
    bool answer = false;  // what the work answered
    int signal = 0;
};

// Runs work in a child process under a real file-size limit of `bytes`, the child starting as
// every program does (vld::StartProgram, unless started is false) and the signal the kernel
// sends left to that start, as in a program run under `ulimit -f`.
inline ChildEnd RunUnderFileSizeLimit(rlim_t bytes, const std::function<bool()>& work, bool started = true) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        if (started) vld::StartProgram();
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        ::_exit(work() ? 0 : 1);
    }
    ChildEnd end;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return end;
    end.exited = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    end.answer = end.exited && WEXITSTATUS(status) == 0;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

}  // namespace vld::testing

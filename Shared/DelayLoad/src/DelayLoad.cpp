/*
 * Keeps one module state per deliverable: the installation base folder, the library folder below
 * it, and the log stream with its level. The base folder is worked out once, on first need, from
 * the settings, else from the tree the module lies in, else from the built-in default. The log and
 * the binding hook both trigger that step, so neither needs an explicit start call. ResolveImport
 * drives the hook through one binding: the hook sets the search folder before a load, logs a load
 * that succeeded, and ends the process when a library or function cannot be bound. State changes
 * happen under one recursive lock.
 */
#include "DelayLoad.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "vld/clock.h"
#include "vld/dynlib.h"
#include "vld/msgbox.h"
#include "vld/settings.h"

#ifndef VLD_INSTALL_BASE
// A build may define another folder. This one stays in force when neither settings key gives a
// path and OwnTree finds no tree.
#define VLD_INSTALL_BASE "/opt/vld"
#endif

namespace {

constexpr std::size_t kMaxPath = 260;
// Log files of ended processes kept for each program and module: every start writes a new one.
constexpr std::size_t kKeptLogs = 10;
// Indexed by LogLevel, so the order must follow that enum; WriteLogLineV checks the range up to
// DBUG before indexing.
constexpr const char* kLevelNames[] = {"XXXX", "ERRR", "WARN", "NRML", "INFO", "DBUG"};

// One instance per deliverable: this file is linked statically and its symbols stay hidden.
struct ModuleState {
    // Recursive because calls nest on one thread: WriteLogLineV holds it while calling
    // EnsureBasePath, which takes it again and calls ReadBasePathKey, which takes it a third time.
    std::recursive_mutex lock;
    std::string baseFolder = VLD_INSTALL_BASE;
    bool basePending = true;
    std::string libraryFolder;
    // Zero means logging is off, and SetLogLevel does not raise it again.
    int logLevel = NRML;
    std::FILE* logStream = nullptr;
    std::string moduleName;
    // Set when the hook is told of a coming load and consumed at the end of that binding, so that
    // the "Loaded" line appears for the binding that loaded the library and not for later ones.
    bool loadPending = false;
};

// Built on the first call, so code that runs during static initialisation finds it ready.
ModuleState& state() {
    static ModuleState s;
    return s;
}

std::string programFileName() {
    char buf[4096];
    // readlink writes no terminator, hence the byte held back for it.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        return std::string(buf + FileNameOffset(buf));
    }
    return program_invocation_short_name;
}

// The name of the library or program this copy of the module is linked into.
std::string thisModuleName() {
    Dl_info info{};
    std::string name;
    if (::dladdr(reinterpret_cast<void*>(&thisModuleName), &info) && info.dli_fname && *info.dli_fname)
        name = info.dli_fname + FileNameOffset(info.dli_fname);
    else
        name = programFileName();
    // Cuts at the first dot, not the last: "libx.so.2" gives "libx". The result becomes part of
    // the log name that pruneLogs matches.
    auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

void debugOutput(const char* text) {
    // The variable is read once; changing it later in the process has no effect. Unset, empty and
    // "0" all mean off.
    static const bool enabled = [] {
        const char* e = std::getenv("VLD_DEBUG_OUTPUT");
        return e && *e && std::strcmp(e, "0") != 0;
    }();
    if (enabled) std::fputs(text, stderr);
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    // The first pass uses a copy because a va_list cannot be walked twice, and args must stay
    // fresh for the second pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // A result of 511 characters still fits with its terminator; one of 512 takes the second pass,
    // into a buffer of 513 bytes that is then cut back to 512.
    if (std::size_t(n) < sizeof small) return std::string(small, std::size_t(n));
    std::string out(std::size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(std::size_t(n));
    return out;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

// Whether the process pid may still be writing the log of program: one of another user, whose
// program cannot be read, is taken as running.
bool mayBeRunning(long pid, const std::string& program) {
    // Signal 0 only probes. Only ESRCH proves the process gone; a refusal for lack of rights still
    // means that it exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return errno != ENOENT;
    buf[n] = '\0';
    // A process number can be reused, so a live process running a different program does not keep
    // the old log from being removed.
    return program == buf + FileNameOffset(buf);
}

// Removes the oldest log files of ended processes of this program and module, so that kKeptLogs
// of them stay beside the one this process starts. Others' names are left alone.
void pruneLogs(const std::string& folder, const std::string& program, const std::string& module) {
    const std::string head = program + ".", tail = "." + module + ".Release.log";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    struct Old {
        std::string path;
        struct timespec written;
    };
    std::vector<Old> old;
    const long self = long(::getpid());
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The length test comes first: it guarantees at least one character for the process
        // number, and it rejects names in which head and tail would share their dot, such as
        // "prog.mod.Release.log".
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string pid = name.substr(head.size(), name.size() - head.size() - tail.size());
        // At most nine digits, so the largest value, 999999999, fits both long and pid_t and stol
        // cannot throw.
        if (pid.size() > 9 || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const long number = std::stol(pid);
        if (number == self || mayBeRunning(number, program)) continue;
        struct stat st {};
        const std::string path = folder + "/" + name;
        // lstat does not follow links, so a symbolic link bearing a matching name is not counted
        // or removed.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) old.push_back({path, st.st_mtim});
    }
    ::closedir(dir);
    if (old.size() <= kKeptLogs) return;
    // Newest first, so the entries from index kKeptLogs onward are the oldest: of 12 old logs,
    // those at 10 and 11 go.
    std::sort(old.begin(), old.end(), [](const Old& a, const Old& b) {
        return a.written.tv_sec != b.written.tv_sec ? a.written.tv_sec > b.written.tv_sec
                                                    : a.written.tv_nsec > b.written.tv_nsec;
    });
    for (std::size_t i = kKeptLogs; i < old.size(); ++i) ::unlink(old[i].path.c_str());
}

[[noreturn]] void failAndTerminate(const std::string& message) {
    // The message is limited to 512 characters, as the original box was.
    std::string text = message.substr(0, 511);
    vld::ui::messageBox(text, "DLL Loading Error", vld::ui::MB_OK);
    // Leaves without running exit handlers or static destructors, which could call back into a
    // library that was never bound.
    std::_Exit(-1);
}

}  // namespace

// Takes the base path from one settings key. On false the folder in the state is unchanged, which
// lets EnsureBasePath try the next key or fall back.
bool ReadBasePathKey(const char* subkey) {
    std::string key = std::string("SOFTWARE\\Veldane\\") + (subkey ? subkey : "");
    // Read-only access: asking for more rights would make an ordinary user fall back to
    // the default without a word.
    auto value = vld::settings::read(vld::settings::Hive::LocalMachine, key, "BasePath");
    if (!value) return false;
    std::vector<std::uint8_t> raw = value->raw();
    // A path's characters, whatever form the settings file has (a UTF-16 export holds more
    // than its 8-bit text can).
    if (value->type == vld::settings::Type::String) {
        const std::string path =
            vld::settings::readUtf8String(vld::settings::Hive::LocalMachine, key, "BasePath").value_or(value->text);
        raw.assign(path.begin(), path.end());
        raw.push_back(0);
    }
    // The terminator added above counts, so a string value may hold at most 259 bytes of UTF-8.
    if (raw.size() > kMaxPath) return false;
    std::string text(raw.begin(), raw.end());
    auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    auto& s = state();
    std::lock_guard g(s.lock);
    s.baseFolder = text;
    return true;
}

namespace vld::delayload {
// The tree this module was installed or staged in: the parent of its own folder (bin/ for a
// program, the library folder for a library) when that parent holds the library folder.
bool OwnTree(std::string& base) {
    Dl_info info{};
    std::string self;
    // A library is named by its absolute path; the program may be named as it was started,
    // relative to a folder it has since left, so it is found through the kernel.
    if (::dladdr(reinterpret_cast<void*>(&vld::delayload::OwnTree), &info) && info.dli_fname && info.dli_fname[0] == '/')
        self = info.dli_fname;
    else
        self = "/proc/self/exe";
    char* real = ::realpath(self.c_str(), nullptr);
    if (!real) return false;
    std::string path = real;
    std::free(real);
    // Drops the file name, then its folder: "/opt/vld/bin/prog" becomes "/opt/vld". A file
    // directly under a top-level folder, such as "/bin/prog", ends here with false, so the root is
    // never taken as the tree.
    for (int up = 0; up < 2; ++up) {
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return false;
        path.resize(slash);
    }
    struct stat st {};
    if (::stat((path + "/lib64").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    base = path;
    return true;
}

std::string FolderOnThisMachine(const std::string& named, bool* ownTree) {
    if (ownTree) *ownTree = false;
    std::string tree;
    // Without a tree the name is returned as it came and ownTree stays false, even if the name is
    // in a foreign form.
    if (named.empty() || named[0] == '/' || !OwnTree(tree)) return named;
    if (ownTree) *ownTree = true;
    return tree;
}
}  // namespace vld::delayload

void EnsureBasePath() {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (!s.basePending) return;
    // The settings name the installation; without them a program finds its own libraries.
    if (!ReadBasePathKey("VLD Drivers") && !ReadBasePathKey("VessorMin")) vld::delayload::OwnTree(s.baseFolder);
    else s.baseFolder = vld::delayload::FolderOnThisMachine(s.baseFolder);
    // Cleared only after the folder is settled; later calls return early, so a changed setting is
    // not seen by a running process.
    s.basePending = false;
    s.libraryFolder = s.baseFolder + "/lib64";
}

// The pointer refers to the string in the state and is valid only until that string is replaced,
// as ReadBasePathKey and ResetForTesting do.
const char* GetBasePath() {
    EnsureBasePath();
    return state().baseFolder.c_str();
}

// Accepts both kinds of separator. "/opt/vld/bin/prog" gives 13; a path without a separator, or
// null, gives 0.
int FileNameOffset(const char* path) {
    if (!path) return 0;
    int offset = 0;
    for (int i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\') offset = i + 1;
    return offset;
}

void WriteLogLine(const char* file, int line, const char* function, int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WriteLogLineV(file, line, function, level, fmt, args);
    va_end(args);
}

void WriteLogLineV(const char* file, int line, const char* function, int level, const char* fmt,
                   va_list args) {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (s.logLevel == 0) return;
    // The file is opened before the line's own level is checked, so even a line that is then
    // dropped creates it.
    if (!s.logStream) {
        EnsureBasePath();
        s.moduleName = thisModuleName();
        const std::string program = programFileName();
        const std::string folder = format("%s/%s", s.baseFolder.c_str(), "exe.logs");
        // Gives names like "prog.1234.mod.Release.log"; pruneLogs takes them apart again, so both
        // must change together.
        std::string path = format("%s/%s.%d.%s.%s.log", folder.c_str(), program.c_str(), int(::getpid()),
                                  s.moduleName.c_str(), "Release");
        s.logStream = std::fopen(path.c_str(), "w");
        if (!s.logStream) {
            // A folder that is missing or not writable turns logging off for the process instead
            // of retrying at each line.
            s.logLevel = 0;
            return;
        }
        pruneLogs(folder, program, s.moduleName);
    }
    if (level > s.logLevel) return;

    auto now = vld::time::clock().now();
    auto sinceEpoch = now.time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - secs).count();
    // Times before the epoch truncate toward zero: -1.25 s splits into -1 s and -250 ms, corrected
    // here to -2 s and 750 ms.
    if (ms < 0) {
        ms += 1000;
        secs -= std::chrono::seconds(1);
    }
    std::time_t t = std::time_t(secs.count());
    std::tm tm{};
    gmtime_r(&t, &tm);
    const char* levelName = (level >= 0 && level <= DBUG) ? kLevelNames[level] : "????";
    std::string stamp = format("%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%3.3d UTC: ", tm.tm_year + 1900, tm.tm_mon + 1,
                               tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    std::string body = format("%s(%5d): %s: %s: ", file ? file : "", line, levelName, function ? function : "");
    // No line end is added; the caller's format has to carry it.
    body += vformat(fmt ? fmt : "", args);
    std::fputs(stamp.c_str(), s.logStream);
    std::fputs(body.c_str(), s.logStream);
    // Warnings and worse reach the file at once, along with the lines buffered before them. The
    // error ResolveImport logs for a failed load is thus on disk before the hook ends the process.
    if (level < NRML) std::fflush(s.logStream);
    debugOutput(body.c_str());
}

int SetLogLevel(int level) {
    auto& s = state();
    std::lock_guard g(s.lock);
    // Returns the level in force, which stays 0 once logging is off, whatever was asked for.
    if (s.logLevel != 0) s.logLevel = level;
    return s.logLevel;
}

int GetLogLevel() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.logLevel;
}

void* delayHookHandler(unsigned notification, DelayLoadInfo* info) {
    auto& s = state();
    const char* dll = info && info->szDll ? info->szDll : "";
    switch (notification) {
        case dliStartProcessing: {
            std::lock_guard g(s.lock);
            s.loadPending = false;
            break;
        }
        case dliNotePreLoadLibrary: {
            std::lock_guard g(s.lock);
            EnsureBasePath();
            // Must happen before ResolveImport opens the library, since that first attempt passes
            // a file name and no folder.
            vld::dynlib::setSearchFolder(s.libraryFolder);
            s.loadPending = true;
            break;
        }
        case dliNoteEndProcessing: {
            bool pending;
            {
                std::lock_guard g(s.lock);
                pending = s.loadPending;
                s.loadPending = false;
            }
            // ResolveImport fills in the loaded path only when it has just opened the library, the
            // same case in which pending is true.
            if (pending)
                WriteLogLine("..\\..\\Shared\\DelayLoad", 303, "delayHookHandler", NRML, "Loaded \"%s\" from \"%s\"\r\n",
                             dll, info && info->szLoadedPath ? info->szLoadedPath : "");
            break;
        }
        // Neither failure case returns, so ResolveImport does not get to hand a null address to
        // its caller.
        case dliFailLoadLib:
            failAndTerminate(format(
                "The application \"%s\" failed to load \"%s\" library.\n\nYou may need to reinstall the "
                "application or its dependencies.  If\nthat does not fix the problem please contact VLD.\n\n"
                "The application will now terminate.",
                programFileName().c_str(), dll));
        case dliFailGetProc:
            failAndTerminate(format(
                "The application \"%s\" failed to find function \"%s\"\nin the \"%s\" library.\n\nThis is most "
                "likely due to a version mistmatch between the application\nand the library.  You may need to "
                "reinstall the application or its\ndependencies.  If that does not fix the problem please contact "
                "VLD.\n\nThe application will now terminate.",
                programFileName().c_str(), info && info->szProcName ? info->szProcName : "", dll));
        default:
            break;
    }
    return nullptr;
}

namespace vld::delayload {

// Settles the base path first, because the folder is empty until then. The pointer has the same
// limits as the one from GetBasePath.
const char* LibraryFolder() {
    EnsureBasePath();
    return state().libraryFolder.c_str();
}

void ResetForTesting() {
    auto& s = state();
    std::lock_guard g(s.lock);
    // A later line in the same process opens the same name with "w" and so starts the file afresh.
    if (s.logStream) std::fclose(s.logStream);
    s.logStream = nullptr;
    s.baseFolder = VLD_INSTALL_BASE;
    s.basePending = true;
    s.libraryFolder.clear();
    s.logLevel = NRML;
    s.moduleName.clear();
    s.loadPending = false;
}

}  // namespace vld::delayload

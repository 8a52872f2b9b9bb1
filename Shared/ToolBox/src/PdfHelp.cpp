// PDF help: the file is opened in the user's viewer, started with an argument vector (never
// through a shell), at the named destination in the form that viewer takes it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "InstallRoot.h"
#include "vld/msgbox.h"
#include "vld/settings.h"

namespace {

using vld::settings::Hive;

constexpr const char* kPdfSystemWideKey = "SOFTWARE\\Veldane\\VLD System Wide Settings";
constexpr const char* kViewerValue = "PDFViewer";
constexpr const char* kDefaultViewer = "xdg-open";

// Guards g_launcher; while that is empty, launch uses launchDetached.
std::mutex g_launcherLock;
vld::toolbox::ProgramLauncher g_launcher;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool endsWithPdf(const std::string& file) {
    return file.size() >= 4 && lower(file.substr(file.size() - 4)) == ".pdf";
}

// Works byte by byte, so a UTF-8 letter of two bytes becomes two escapes. '#' is 0x23 and becomes
// "%23", which keeps a '#' in a file name from starting the URL's fragment.
std::string percentEncode(const std::string& text, bool keepSlash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string fileUrl(const std::string& file) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(file, ec);
    return "file://" + percentEncode(ec ? file : p.string(), true);
}

// The program file a name without '/' stands for, looked up on PATH as execvp would.
std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    // A name with a '/' is not searched for, only tested for execute permission.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry count as the current folder: for "/bin:" the second round
    // starts at 5, the string's length, and tries "./name".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        // Folders can carry execute permission too, so only a regular file is accepted.
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Starts the program detached from this process (a grandchild, so no zombie is left behind).
// The exec error, if any, comes back through a pipe that closes on a successful exec.
int launchDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    std::string program = findProgram(argv[0]);
    if (program.empty()) return ENOENT;
    // Built before the fork, because the child of a threaded process should not allocate memory.
    // The pointers refer to argv's strings, which outlive the call, and args[0] stays the name as
    // given while execv gets the path found.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    // Close-on-exec makes success visible: the exec closes the last write end and the parent reads
    // end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pid_t child = ::fork();
    if (child < 0) {
        int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return e;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        // The child exits at once after this fork, so the wait below is short and the viewer is
        // left to the system to reap.
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // The viewer gets none of this program's descriptors beyond the standard three.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            // It starts as any program does: no signal ignored or blocked because this one
            // ignores or blocks it (a program that ignores SIGXFSZ, say).
            struct sigaction standard{};
            standard.sa_handler = SIG_DFL;
            // Ignored signals and the signal mask survive an exec, hence both resets. SIGKILL and
            // SIGSTOP refuse the change, and that failure does not matter.
            for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv(program.c_str(), args.data());
            // Reached only when the exec failed, so the pipe is still open. errno is saved before
            // write can change it, and _exit keeps this copy from running the parent's exit
            // handlers or flushing its buffers.
            int e = errno;
            ssize_t ignored = ::write(fds[1], &e, sizeof e);
            (void)ignored;
            ::_exit(127);
        }
        // A failed second fork is reported through the same pipe, so the parent sees it like an
        // exec error.
        if (grandchild < 0) {
            int e = errno;
            ssize_t ignored = ::write(fds[1], &e, sizeof e);
            (void)ignored;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    // The parent's own write end must be closed before this read, or end of file would never come
    // after a successful exec.
    while ((n = ::read(fds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    // A whole int is the errno sent back; end of file (n is 0) means the program started.
    return n == ssize_t(sizeof error) ? error : 0;
}

int launch(const std::vector<std::string>& argv) {
    vld::toolbox::ProgramLauncher launcher;
    {
        // The launcher is copied under the lock and called after its release, so it may itself
        // call setProgramLauncher without a deadlock.
        std::lock_guard g(g_launcherLock);
        launcher = g_launcher;
    }
    return launcher ? launcher(argv) : launchDetached(argv);
}

// The user's setting goes before the machine's; an empty value counts as not set.
std::string configuredViewer() {
    for (Hive h : {Hive::CurrentUser, Hive::LocalMachine}) {
        auto v = vld::settings::readUtf8String(h, kPdfSystemWideKey, kViewerValue);
        if (v && !v->empty()) return *v;
    }
    return kDefaultViewer;
}

void pdfError(const std::string& text) { vld::ui::messageBox(text, "PDF Error", vld::ui::MB_OK); }

void openFailed(int error) {
    pdfError(
        "Windows was not able to open the help PDF file.  You may need to\nreinstall a your PDF viewer in order to "
        "view the help document.\nError #" +
        std::to_string(error));
}

}  // namespace

namespace vld::toolbox {

void setProgramLauncher(ProgramLauncher launcher) {
    std::lock_guard g(g_launcherLock);
    g_launcher = std::move(launcher);
}

// The viewer is recognised by its file name in lower case, so "/usr/bin/Okular" gets
// "file.pdf#dest". Without a destination each viewer gets the plain path.
std::vector<std::string> pdfViewerArguments(const std::string& viewer, const std::string& file,
                                            const std::string& namedDestination) {
    if (namedDestination.empty()) return {viewer, file};
    std::string name = lower(std::filesystem::path(viewer).filename().string());
    if (name == "evince") return {viewer, "--named-dest=" + namedDestination, file};
    if (name == "okular") return {viewer, file + "#" + namedDestination};
    if (name == "xpdf") return {viewer, file, "+" + namedDestination};
    // Here a '/' in the destination is encoded as well: "a/b" becomes "a%2Fb".
    return {viewer, fileUrl(file) + "#nameddest=" + percentEncode(namedDestination, false)};
}

}  // namespace vld::toolbox

// True means the request was dealt with, even when that only led to an error box; false means
// nothing was shown or started.
bool openPDFHelp(const char* file, const char* namedDestination, QWidget* owner) {
    // The box goes through the process's message-box presenter, which parents it in Qt programs.
    (void)owner;
    if (!file || !*file) return false;
    std::string path = file;
    if (!isAbsPath(file)) {
        auto placed = vld::toolbox::placeUnderInstallRoot(path);
        if (!placed) return false;
        path = std::move(*placed);
    }
    if (!endsWithPdf(path)) return false;

    struct stat st{};
    // Checked before the start because launchDetached reports only that the viewer could not be
    // started, not that it failed to open the file.
    if (::stat(path.c_str(), &st) != 0) {
        openFailed(ENOENT);
        return true;
    }

    int result = launch(vld::toolbox::pdfViewerArguments(configuredViewer(), path,
                                                         namedDestination ? namedDestination : ""));
    // findProgram's empty answer arrives as ENOENT, so this also covers a configured viewer path
    // that is not executable.
    if (result == ENOENT) {
        pdfError(
            "No PDF viewer application was found on this system.  Please\ninstall Acrobat Reader or another PDF "
            "viewer in order to\nview the help document.");
    } else if (result != 0) {
        openFailed(result);
    }
    return true;
}

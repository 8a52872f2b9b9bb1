// The map files' type and the program's desktop entry in the user's data folder, as the
// installation writes them for everyone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vld/trackmap/mainframe.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool WriteText(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temp = file.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return false;
    }
    fs::rename(temp, file, ec);
    return !ec;
}

// A value of the entry's string type: backslashes and control characters in its escapes.
std::string EscapeString(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Runs a database tool on a folder when the tool is there; its output is not the user's.
void RunTool(const char* tool, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string where = folder.string();
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(where.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

std::string DesktopExecArgument(const std::string& program) {
    // Quoted as one argument, '"', '`', '$' and '\' each take a backslash; the value is then a
    // string, whose escapes double every backslash again; '%' is doubled, as field codes read it.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : EscapeString(quoted)) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

bool RegisterShellTypes(const std::string& program) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if ((!xdg || !*xdg) && (!home || !*home)) return false;
    const fs::path data = xdg && *xdg ? fs::path(xdg) : fs::path(home) / ".local/share";
    std::string desktop = "[Desktop Entry]\nType=Application\nName=KDMap\nComment=Draw the maps of KD2 trackers\n"
                          "Exec=" + DesktopExecArgument(program) + " %f\nMimeType=application/x-kdmap;\n"
                          "Categories=Science;Engineering;\nTerminal=false\n";
    // The icon the installation put beside the program's tree, when it is there.
    const fs::path icon = fs::path(program).parent_path().parent_path() / "share/icons/hicolor/scalable/apps/kdmap.svg";
    std::error_code ec;
    if (fs::is_regular_file(icon, ec)) desktop += "Icon=" + EscapeString(icon.string()) + "\n";
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-kdmap\">\n"
        "    <comment>KDMap Document</comment>\n"
        "    <glob pattern=\"*.kdm\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    if (!WriteText(data / "applications/kdmap.desktop", desktop) || !WriteText(data / "mime/packages/kdmap.xml", mime))
        return false;
    // Desktops read the compiled databases, not the files: bring both up to date where the
    // tools exist, as a package's installation does.
    RunTool("update-mime-database", data / "mime");
    RunTool("update-desktop-database", data / "applications");
    return true;
}

#include "vld/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "vld/codepage.h"

extern char** environ;

namespace vld::desktop {

namespace fs = std::filesystem;

// The archive of a circuit document starts with the format's mark in the high half of its
// first 32-bit word and the version in the low half: the magic tells the studio's documents
// from the textures that share their ".ktx".
const Application kStudio{
    "TAvixEx",
    "com.veldane.TAvixEx.desktop",
    "TAvixEx",
    "Design circuits for the signal processing instruments",
    "%F",
    "Development;Engineering;",
    "application/x-tavixex-circuit;application/x-tavixex-macro;",
    "com.veldane.TAvixEx.svg",
    "com.veldane.TAvixEx.xml",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-tavixex-circuit">
    <comment>TAvixEx Document</comment>
    <magic priority="60">
      <match type="little32" value="0x12340000" mask="0xffffff00" offset="0"/>
    </magic>
    <glob pattern="*.khx"/>
    <glob pattern="*.ktd"/>
    <glob pattern="*.ktx"/>
  </mime-type>
  <mime-type type="application/x-tavixex-macro">
    <comment>TAvixEx Macro Document</comment>
    <glob pattern="*.khm"/>
  </mime-type>
</mime-info>
)",
};

const Application kMapEditor{
    "KDMap",
    "kdmap.desktop",
    "KDMap",
    "Draw the maps of KD2 trackers",
    "%f",
    "Science;Engineering;",
    "application/x-kdmap;",
    "kdmap.svg",
    "kdmap.xml",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-kdmap">
    <comment>KDMap Document</comment>
    <glob pattern="*.kdm"/>
  </mime-type>
</mime-info>
)",
};

namespace {

constexpr char kIconFolder[] = "share/icons/hicolor/scalable/apps";

// Writes the file whole or not at all: a reader never sees half an entry.
bool WriteText(const fs::path& file, const std::string& text, std::string& error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temp = file.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            error = "cannot write " + temp.string();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::optional<std::string> ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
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

std::optional<std::string> EscapeString(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t length = vld::text::Utf8Sequence(text, code);
        if (length == 0) return std::nullopt;
        switch (code) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (code < 0x20 || code == 0x7F) return std::nullopt;
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::optional<std::string> ExecArgument(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    const std::optional<std::string> escaped = EscapeString(quoted);
    if (!escaped) return std::nullopt;
    std::string out;
    for (char c : *escaped) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

std::optional<std::string> EntryText(const Application& app, const fs::path& program, const fs::path& icon) {
    const std::optional<std::string> exec = ExecArgument(program.string());
    if (!exec) return std::nullopt;
    std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + app.name + "\nComment=" + app.comment +
                       "\nExec=" + *exec + " " + app.fieldCode + "\n";
    if (!icon.empty()) {
        const std::optional<std::string> escaped = EscapeString(icon.string());
        if (!escaped) return std::nullopt;
        text += "Icon=" + *escaped + "\n";
    }
    text += std::string("Terminal=false\nCategories=") + app.categories + "\nMimeType=" + app.mimeTypes + "\n";
    return text;
}

fs::path InstalledIcon(const Application& app, const fs::path& program) {
    return program.parent_path().parent_path() / kIconFolder / app.iconFile;
}

bool WritePrefixFiles(const Application& app, const fs::path& prefix, const fs::path& out, std::string& error) {
    const fs::path program = prefix / "bin" / app.program;
    const std::optional<std::string> entry = EntryText(app, program, InstalledIcon(app, program));
    if (!entry) {
        error = "the installation path holds a character a desktop entry cannot carry (a control character, or "
                "bytes that are not UTF-8): " + prefix.string();
        return false;
    }
    return WriteText(out / "applications" / app.entryFile, *entry, error) &&
           WriteText(out / "mime/packages" / app.typesFile, app.typesText, error);
}

fs::path UserDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share";
    return {};
}

Registration RegisterForUser(const Application& app, const fs::path& program, const fs::path& data,
                             std::string& error) {
    if (data.empty()) {
        error = "no data folder (neither XDG_DATA_HOME nor HOME is set)";
        return Registration::Failed;
    }
    std::error_code ec;
    const fs::path icon = InstalledIcon(app, program);
    const std::optional<std::string> entry = EntryText(app, program, fs::is_regular_file(icon, ec) ? icon : fs::path());
    if (!entry) {
        error = "the program's path holds a character a desktop entry cannot carry (a control character, or bytes "
                "that are not UTF-8): " + program.string();
        return Registration::Failed;
    }
    const fs::path entryFile = data / "applications" / app.entryFile;
    const fs::path typesFile = data / "mime/packages" / app.typesFile;
    if (ReadText(entryFile) == *entry && ReadText(typesFile) == std::string(app.typesText)) return Registration::Current;
    if (!WriteText(entryFile, *entry, error) || !WriteText(typesFile, app.typesText, error)) return Registration::Failed;
    // Desktops read the compiled databases, not the files: bring both up to date where the
    // tools exist, as a package's installation does.
    RunTool("update-mime-database", data / "mime");
    RunTool("update-desktop-database", data / "applications");
    return Registration::Written;
}

}  // namespace vld::desktop

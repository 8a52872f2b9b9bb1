#include "vld/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "vld/clock.h"
#include "vld/codepage.h"
#include "vld/replacingfile.h"
#include "vld/wholefile.h"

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

// GLib looks for an Exec's program before it reads "%%" as '%': it finds no program whose path
// holds a '%' and leaves the entry out. The shell is found, and starts the program named by
// its first argument with the files after it.
constexpr char kShellStart[] = R"(sh -c "exec \\"\\$0\\" \\"\\$@\\"")";

// A desktop entry or a types file runs to a few kilobytes.
std::optional<std::string> ReadText(const fs::path& file) {
    return vld::files::ReadWholeFile(file, static_cast<vld::files::ReadFailure*>(nullptr), std::uintmax_t(1) << 20);
}

// A file's new text, written beside it first so that a reader never sees half of it.
struct Replacement {
    fs::path file;
    std::string_view text;
    std::optional<std::string> before;  // what the file held; nothing when it was missing
};

// Puts every file's new text in place, or leaves every file as it was: all are written beside
// their places (the one way files are replaced) before the first takes its place, and a later
// one that cannot take its place gives the earlier ones their old texts back.
bool ReplaceAll(const std::vector<Replacement>& files, std::string& error) {
    std::vector<std::unique_ptr<vld::ReplacingFile>> written;
    for (const Replacement& r : files) {
        std::error_code ec;
        fs::create_directories(r.file.parent_path(), ec);
        auto file = std::make_unique<vld::ReplacingFile>(r.file);
        if (!file->Open() || !file->Write(r.text)) {
            error = "cannot write " + r.file.string() + ": " + file->Reason();
            return false;  // every new file goes with its writer
        }
        written.push_back(std::move(file));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (written[i]->Commit()) continue;
        error = "cannot write " + files[i].file.string() + ": " + written[i]->Reason();
        for (std::size_t j = 0; j < i; ++j) {
            const Replacement& done = files[j];
            std::error_code ec;
            if (!done.before)
                fs::remove(done.file, ec);
            else
                (void)vld::ReplaceFileContents(done.file, *done.before);
        }
        return false;
    }
    return true;
}

// The value of a key of the entry's main group, as it stands in the file.
std::optional<std::string_view> EntryValue(std::string_view entry, std::string_view key) {
    bool main = false;
    while (!entry.empty()) {
        const std::size_t end = entry.find('\n');
        std::string_view line = entry.substr(0, end);
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (line.starts_with('[')) {
            main = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!main || equals == std::string_view::npos) continue;
        std::string_view name = line.substr(0, equals);
        while (name.ends_with(' ')) name.remove_suffix(1);
        if (name != key) continue;
        std::string_view value = line.substr(equals + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        return value;
    }
    return std::nullopt;
}

// The arguments of an Exec value as desktops read them: the string's escapes undone, then the
// quoted arguments' escapes, "%%" a '%'. Field codes stay as they are.
std::vector<std::string> ExecArguments(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:
                text += '\\';
                text += next;
        }
    }
    std::vector<std::string> arguments;
    std::string argument;
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '%' && next == '%') {
            argument += '%';
            inArgument = true;
            ++i;
        } else if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && next && std::string_view("\"`$\\").find(next) != std::string_view::npos)
                argument += text[++i];
            else
                argument += c;
        } else if (c == ' ') {
            if (inArgument) arguments.push_back(std::move(argument));
            argument.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"')
                quoted = true;
            else
                argument += c;
        }
    }
    if (inArgument) arguments.push_back(std::move(argument));
    return arguments;
}

// Whether the entry starts the program: one of its Exec's arguments is the program's path
// (the entry's own form, or a wrapper the user put around it).
bool StartsProgram(std::string_view entry, const fs::path& program) {
    const std::optional<std::string_view> exec = EntryValue(entry, "Exec");
    if (!exec) return false;
    const std::vector<std::string> arguments = ExecArguments(*exec);
    return std::find(arguments.begin(), arguments.end(), program.string()) != arguments.end();
}

// Starts a database tool on a folder when the tool is there; its output is not the user's.
// The process, or 0 when it did not start.
pid_t StartTool(const char* tool, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The tool starts as any program does: no signal ignored or blocked because this one
    // ignores or blocks it (the programs ignore SIGXFSZ, so a write past a file-size limit
    // fails instead of ending them; a tool keeps the default).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string where = folder.string();
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(where.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, tool, &actions, &attributes, argv, environ) != 0) pid = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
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
    const std::optional<std::string> argument = ExecArgument(program.string());
    if (!argument) return std::nullopt;
    const std::string exec =
        program.string().find('%') == std::string::npos ? *argument : kShellStart + (" " + *argument);
    std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + app.name +
                       "\nComment=" + app.comment + "\nExec=" + exec + " " + app.fieldCode + "\n";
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
    const fs::path entryFile = out / "applications" / app.entryFile;
    const fs::path typesFile = out / "mime/packages" / app.typesFile;
    return ReplaceAll(
        {{entryFile, *entry, ReadText(entryFile)}, {typesFile, app.typesText, ReadText(typesFile)}}, error);
}

fs::path UserDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share";
    return {};
}

Registration WriteForUser(const Application& app, const fs::path& program, const fs::path& data,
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
    // The types go first: an entry whose types are missing would name documents nothing opens.
    std::vector<Replacement> due;
    const fs::path typesFile = data / "mime/packages" / app.typesFile;
    if (std::optional<std::string> types = ReadText(typesFile); types != std::string_view(app.typesText))
        due.push_back({typesFile, app.typesText, std::move(types)});
    const fs::path entryFile = data / "applications" / app.entryFile;
    if (std::optional<std::string> before = ReadText(entryFile); !before || !StartsProgram(*before, program))
        due.push_back({entryFile, *entry, std::move(before)});
    if (due.empty()) return Registration::Current;
    return ReplaceAll(due, error) ? Registration::Written : Registration::Failed;
}

DatabaseUpdate::DatabaseUpdate(const fs::path& data) {
    if (const pid_t pid = StartTool("update-mime-database", data / "mime")) m_tools.push_back(pid);
    if (const pid_t pid = StartTool("update-desktop-database", data / "applications")) m_tools.push_back(pid);
}

DatabaseUpdate::~DatabaseUpdate() {
    // The tools end within moments; one that does not is not waited for without end.
    constexpr std::chrono::milliseconds kStep{20};
    const auto deadline = vld::time::clock().steadyNow() + kWait;
    while (true) {
        std::erase_if(m_tools, [](pid_t pid) {
            int status = 0;
            pid_t done;
            while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            return done != 0;  // ended, or not this process's child any more
        });
        if (m_tools.empty() || vld::time::clock().steadyNow() >= deadline) return;
        vld::time::sleeper().sleepFor(kStep);
    }
}

Registration RegisterForUser(const Application& app, const fs::path& program, const fs::path& data,
                             std::string& error) {
    const Registration result = WriteForUser(app, program, data, error);
    // Desktops read the compiled databases, not the files.
    if (result == Registration::Written) {
        const DatabaseUpdate update(data);  // waits for its tools as it ends
    }
    return result;
}

}  // namespace vld::desktop

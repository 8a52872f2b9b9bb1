#pragma once
// The programs' face on a Linux desktop: their desktop entries and the file types they open,
// written for an installation prefix at build time and into the user's data folder at start.
// One writer serves both, so the entries agree wherever they are written.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vld::desktop {

// A program's entry and its file types.
struct Application {
    const char* program;     // the program's file name in bin/
    const char* entryFile;   // under share/applications
    const char* name;
    const char* comment;
    const char* fieldCode;   // how the files to open follow the program: "%f" or "%F"
    const char* categories;
    const char* mimeTypes;   // "type;type;"
    const char* iconFile;    // under share/icons/hicolor/scalable/apps
    const char* typesFile;   // under share/mime/packages
    const char* typesText;   // the shared-mime-info package
};
extern const Application kStudio;     // TAvixEx
extern const Application kMapEditor;  // KDMap

// A value of the entry format's string type: backslash, newline, tab and carriage return in
// its escapes. Nothing when the text holds another control character, which the format has
// no way to write, or is not UTF-8.
std::optional<std::string> EscapeString(std::string_view text);

// The program as an argument of an Exec value: quoted, '"', '`', '$' and '\' escaped inside
// the quotes, then escaped as a string, '%' doubled as field codes read it. Nothing when the
// path cannot be written (see EscapeString).
std::optional<std::string> ExecArgument(const std::string& program);

// The entry starting the program at `program`, with the icon at `icon` (no Icon key when
// empty). A program whose path holds a '%' is started through "sh", which desktops find
// before they read the path. Nothing when either path cannot be written.
std::optional<std::string> EntryText(const Application& app, const std::filesystem::path& program,
                                     const std::filesystem::path& icon);

// The icon an installation puts beside the program's tree: <prefix>/share/icons/... for
// <prefix>/bin/<program>.
std::filesystem::path InstalledIcon(const Application& app, const std::filesystem::path& program);

// Writes the entry for the program installed under `prefix` into <out>/applications and its
// types into <out>/mime/packages. False, with the reason in `error`, when it cannot.
bool WritePrefixFiles(const Application& app, const std::filesystem::path& prefix, const std::filesystem::path& out,
                      std::string& error);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share;
// empty when neither is known.
std::filesystem::path UserDataFolder();

enum class Registration {
    Current,  // the folder already held an entry for this program and these types
    Written,  // written (RegisterForUser: and the folder's databases updated where their tools exist)
    Failed,   // nothing written: `error` says why
};
// Writes the program at `program` into the data folder `data` of its user: the entry where it
// is missing or names another program (an entry the user edited for this program is theirs
// and stays as it is), the types where they are missing or say something else. Both are
// written or neither.
Registration WriteForUser(const Application& app, const std::filesystem::path& program,
                          const std::filesystem::path& data, std::string& error);

// The MIME and desktop databases of a data folder brought up to date by their tools, where
// they exist, as a package's installation does: both start at construction, with every signal
// at its default disposition whatever the caller ignores, and run beside the caller. The
// destructor waits for them through the process's clock and sleeper, at most kWait: a tool that
// never ends is left to run on its own and the caller goes on (a program ends).
class DatabaseUpdate {
public:
    static constexpr std::chrono::seconds kWait{10};

    explicit DatabaseUpdate(const std::filesystem::path& data);
    ~DatabaseUpdate();
    DatabaseUpdate(const DatabaseUpdate&) = delete;
    DatabaseUpdate& operator=(const DatabaseUpdate&) = delete;

private:
    std::vector<pid_t> m_tools;
};

// WriteForUser, then the databases brought up to date when anything was written.
Registration RegisterForUser(const Application& app, const std::filesystem::path& program,
                             const std::filesystem::path& data, std::string& error);

}  // namespace vld::desktop

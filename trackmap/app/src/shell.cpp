// The map files' type and the program's desktop entry in the user's data folder, as the
// installation writes them for everyone.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vld/trackmap/mainframe.h"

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

// A desktop entry's Exec value: the path quoted, with the characters the format escapes.
std::string QuoteExec(const std::string& program) {
    std::string out = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool RegisterShellTypes(const std::string& program) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if ((!xdg || !*xdg) && (!home || !*home)) return false;
    const fs::path data = xdg && *xdg ? fs::path(xdg) : fs::path(home) / ".local/share";
    const std::string desktop = "[Desktop Entry]\nType=Application\nName=KDMap\nComment=Draw the maps of KD2 trackers\n"
                                "Exec=" + QuoteExec(program) + " %f\nMimeType=application/x-kdmap;\n"
                                "Categories=Science;Engineering;\nTerminal=false\n";
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-kdmap\">\n"
        "    <comment>KDMap Document</comment>\n"
        "    <glob pattern=\"*.kdm\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    return WriteText(data / "applications/kdmap.desktop", desktop) && WriteText(data / "mime/packages/kdmap.xml", mime);
}

// KDMap: the tracker map editor. "KDMap [--discovery ADDRESS] [--shares DIR] [map.kdm]" opens
// the map (see ParseKDMapCommandLine); "KDMap --register" writes the map files' type and the
// desktop entry for the user and ends without a window.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vld/qt_dc.h"
#include "vld/trackmap/mainframe.h"
#include "vld/program_start.h"
#include "vld/qt_notice.h"

namespace {

constexpr const char* kUsage =
    "usage: KDMap [--discovery ADDRESS] [--shares DIR] [map.kdm]\n"
    "       KDMap --register\n";

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram(vld::qt::ShowNoticeBox);
    // The command line is read before the window system starts: usage and --register need no
    // display.
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    KDMapCommandLine line = ParseKDMapCommandLine(args);
    // A map's name is never taken for an option the editor does not know.
    if (line.error.empty() && line.map.starts_with("--")) line.error = "unknown option " + line.map;
    if (!line.error.empty()) {
        std::fprintf(stderr, "KDMap: %s\n%s", line.error.c_str(), kUsage);
        return 2;
    }
    if (line.registerTypes) {
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::string error = ec ? ec.message() : std::string();
        if (ec || !RegisterShellTypes(program.string(), &error)) {
            std::fprintf(stderr, "KDMap: cannot write the desktop entry: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KDMap"));
    // Read again without the window system's own options, which the application took out.
    line = ParseKDMapCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    vld::qt::InstallQtScreenDC();
    InstallMessageBoxes();
    CMainFrame frame(std::move(line.link));
    frame.show();
    if (!line.map.empty()) frame.OpenMap(line.map);
    return app.exec();
}

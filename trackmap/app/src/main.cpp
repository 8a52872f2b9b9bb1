// KDMap: the tracker map editor. "KDMap [--discovery ADDRESS] [--shares DIR] [map.kdm]" opens
// the map (see ParseKDMapCommandLine); "KDMap --register" writes the map files' type and the
// desktop entry for the user and ends without a window.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <vector>

#include "vld/qt_dc.h"
#include "vld/trackmap/mainframe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KDMap"));
    KDMapCommandLine line = ParseKDMapCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "KDMap: %s\nusage: KDMap [--discovery ADDRESS] [--shares DIR] [map.kdm]\n"
                             "       KDMap --register\n",
                     line.error.c_str());
        return 2;
    }
    if (line.registerTypes) {
        const std::string program = QFileInfo(QApplication::applicationFilePath()).absoluteFilePath().toStdString();
        std::string error;
        if (!RegisterShellTypes(program, &error)) {
            std::fprintf(stderr, "KDMap: cannot write the desktop entry: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    vld::qt::InstallQtScreenDC();
    InstallMessageBoxes();
    CMainFrame frame(std::move(line.link));
    frame.show();
    if (!line.map.empty()) frame.OpenMap(line.map);
    return app.exec();
}

// KDMap: the tracker map editor. "KDMap [map.kdm]" opens the map; "KDMap --register" writes
// the map files' type and the desktop entry for the user and ends without a window.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "vld/qt_dc.h"
#include "vld/trackmap/mainframe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KDMap"));
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--register") == 0) {
            const std::string program = QFileInfo(QApplication::applicationFilePath()).absoluteFilePath().toStdString();
            if (!RegisterShellTypes(program)) {
                std::fprintf(stderr, "KDMap: cannot write the desktop entry\n");
                return 1;
            }
            return 0;
        }
        path = argv[i];
    }
    vld::qt::InstallQtScreenDC();
    InstallMessageBoxes();
    CMainFrame frame;
    frame.show();
    if (!path.empty()) frame.OpenMap(path);
    return app.exec();
}

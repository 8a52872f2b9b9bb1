// Saves what the X display shows as a PNG, trimmed to the windows on it (the root window is
// black): the screenshot script runs it next to a program under a virtual X server.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include "vld/program_start.h"

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage screen = app.primaryScreen()->grabWindow(0).toImage();
    int left = screen.width(), top = screen.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) {
        std::fprintf(stderr, "nothing on the screen\n");
        return 1;
    }
    return screen.copy(left, top, right - left + 1, bottom - top + 1).save(argv[1]) ? 0 : 1;
}

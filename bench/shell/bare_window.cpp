// The start-up bench's reference: a Qt program that shows a bare QMainWindow of the studio's
// size and ends after its first paint, as TAvixEx -ExitAfterPaint does.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include "first_paint.h"

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("TAvixEx"));
    window.resize(1100, 760);
    window.show();
    new vld::shell::FirstPaintExit(started, started.elapsed(), window);
    return QApplication::exec();
}

// TAvixEx, the design studio.
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "vld/shell/ktapp.h"

namespace {

std::filesystem::path ProgramPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

// -ExitAfterPaint: ends the program after the main window's first paint and prints how long
// the phases took.
struct FirstPaint : QObject {
    QElapsedTimer* clock;
    qint64 framed;
    FirstPaint(QElapsedTimer* c, qint64 f, QObject* parent) : QObject(parent), clock(c), framed(f) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && clock) {
            std::printf("frame %lld ms\nfirst paint %lld ms\n", static_cast<long long>(framed),
                        static_cast<long long>(clock->elapsed()));
            clock = nullptr;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TAvixEx"));

    vld::shell::CKTApp::Environment env;
    for (int i = 1; i < argc; ++i) env.arguments.emplace_back(argv[i]);
    env.program = ProgramPath();
    env.startFolder = QDir::currentPath().toStdString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) env.bus = bus;

    vld::shell::CKTApp app(std::move(env));
    if (!app.InitInstance()) return app.ExitCode();
    if (app.CommandLine().exitAfterPaint) {
        auto* watch = new FirstPaint(&started, started.elapsed(), app.MainFrame());
        app.MainFrame()->installEventFilter(watch);
        app.MainFrame()->update();
    }
    return QApplication::exec();
}

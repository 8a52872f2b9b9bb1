// TAvixEx, the design studio.
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>

#include <filesystem>

#include "first_paint.h"
#include "vld/desktop.h"
#include "vld/shell/ktapp.h"

namespace {

std::filesystem::path ProgramPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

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
    env.userData = vld::desktop::UserDataFolder();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) env.bus = bus;

    vld::shell::CKTApp app(std::move(env));
    if (!app.InitInstance()) return app.ExitCode();
    // -ExitAfterPaint: ends after the main window's first paint and prints the start's times.
    if (app.CommandLine().exitAfterPaint) new vld::shell::FirstPaintExit(started, started.elapsed(), *app.MainFrame());
    return QApplication::exec();
}

// TAvixEx, the design studio.
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "first_paint.h"
#include "vld/desktop.h"
#include "vld/shell/ktapp.h"
#include "vld/program_start.h"
#include "vld/qt_notice.h"

namespace {

std::filesystem::path ProgramPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

constexpr const char* kUsage =
    "usage: TAvixEx [/USB | /GB] [FILE...]\n"
    "       TAvixEx -RegServer | -UnregServer\n"
    "  /USB, /GB        the interface (default: the \"Interface\" setting)\n"
    "  -RegServer       registers the automation server, then starts\n"
    "  -UnregServer     removes the automation server's registration and ends\n"
    "  -ExitAfterPaint  ends after the main window's first paint and prints the start's times\n";

// An option in the "--name" form that the studio's own switch rules give no meaning.
bool IsUnknownOption(const std::string& arg) {
    if (!arg.starts_with("--")) return false;
    const vld::shell::KTCommandLine line = vld::shell::ParseCommandLine({arg}, "/");
    return !line.interfaceCode && !line.regServer && !line.unregServer && !line.byClient && !line.exitAfterPaint;
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram(vld::qt::ShowNoticeBox);
    QElapsedTimer started;
    started.start();
    // Help and a mistyped option are answered before the window system starts, so they need no
    // display.
    bool unattended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unattended |= vld::shell::ParseCommandLine({arg}, "/").exitAfterPaint;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (IsUnknownOption(arg)) {
            std::fprintf(stderr, "TAvixEx: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // An unattended run tells its notices on the error stream alone: nothing may wait for an
    // answer, not even as it ends.
    if (unattended) vld::SetProgramNotice(nullptr);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TAvixEx"));

    vld::shell::CKTApp::Environment env;
    for (int i = 1; i < argc; ++i) env.arguments.emplace_back(argv[i]);
    env.program = ProgramPath();
    std::error_code ec;
    env.startFolder = std::filesystem::current_path(ec);  // the bytes, whatever they are
    env.userData = vld::desktop::UserDataFolder();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) env.bus = bus;

    vld::shell::CKTApp app(std::move(env));
    if (!app.InitInstance()) return app.ExitCode();
    // -ExitAfterPaint: ends after the main window's first paint and prints the start's times.
    if (app.CommandLine().exitAfterPaint) new vld::shell::FirstPaintExit(started, started.elapsed(), *app.MainFrame());
    return QApplication::exec();
}

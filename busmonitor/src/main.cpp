// jBusMon: shows the racks on the bus and their devices, restarts the bus interface, tests
// transfers to every processor device and leads to firmware updates.
#include <QApplication>
#include <cstdio>
#include <string>

#include "Dialog.h"
#include "vld/program_start.h"
#include "vld/qt_notice.h"

namespace {

constexpr const char* kUsage =
    "usage: jBusMon [/usb | /gb] [/s] [/boot] [/test]\n"
    "  /usb, /gb  the interface (default: the \"Interface\" setting, else the optical card)\n"
    "  /s         synchronise all racks once the interface has started\n"
    "  /boot      reboot the system after the first scan and end\n"
    "  /test      run the boot test and end\n";

}  // namespace

// CjBusMonApp: the settings and the command line choose the interface and the requests; the
// dialog runs modally and the program ends when it closes.
int main(int argc, char** argv) {
    vld::StartProgram(vld::qt::ShowNoticeBox);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Options in the "--name" form are not the program's own switches, which begin with '/':
        // they are answered before any window opens instead of being passed over.
        if (arg.starts_with("--")) {
            std::fprintf(stderr, "jBusMon: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    QApplication app(argc, argv);
    jbusmon::InstallQtMessageBoxes();
    std::vector<std::string> args(argv + 1, argv + argc);
    // A batch run's notices go to the log, not into a box.
    if (const jbusmon::StartOptions asked = jbusmon::ParseStart(std::nullopt, args); asked.boot || asked.test)
        vld::SetProgramNotice(jbusmon::LogNotice);
    const jbusmon::StartOptions options = jbusmon::ParseStart(jbusmon::ReadInterfaceSetting(), args);
    jbusmon::CjBusMonDlg dialog(options);
    const int result = dialog.exec();
    // A run for a script tells its outcome by the exit status.
    return jbusmon::BatchExitStatus(options, result == QDialog::Accepted);
}

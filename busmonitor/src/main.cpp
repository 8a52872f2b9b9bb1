// jBusMon: shows the racks on the bus and their devices, restarts the bus interface, tests
// transfers to every processor device and leads to firmware updates.
#include <QApplication>

#include "Dialog.h"

// CjBusMonApp: the settings and the command line choose the interface and the requests; the
// dialog runs modally and the program ends when it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    jbusmon::InstallQtMessageBoxes();
    std::vector<std::string> args(argv + 1, argv + argc);
    const jbusmon::StartOptions options = jbusmon::ParseStart(jbusmon::ReadInterfaceSetting(), args);
    jbusmon::CjBusMonDlg dialog(options);
    dialog.exec();
    return 0;
}

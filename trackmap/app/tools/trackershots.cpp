// Shows one of the map editor's tracker dialogs against simulated trackers, for the screenshot
// script:
//   kdmap-trackershots select|settings PORT
// The link asks trackers on loopback only (the loopback broadcast and 127.0.0.0/8 addresses on
// PORT, where kd2sim listens), so nothing leaves the machine.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Sockets.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"
#include "vld/trackmap/settingsdlg.h"
#include "vld/trackmap/trackerdialogs_qt.h"
#include "vld/program_start.h"

namespace {

class LoopbackInterfaces : public vld::toolbox::InterfaceTable {
public:
    bool read(std::vector<vld::toolbox::InterfaceRow>& rows) override {
        rows.push_back({0x7F000001u, 0xFF000000u, true});
        return true;
    }
};

// The dialogs run straight from here; the map is the model the settings come from.
class Host : public IKDTrackerLinkHost {
public:
    explicit Host(CKDMapModel& model) : m_model(model) {}
    void EndEditMode() override {}
    bool RunSelectMachine(CSelectMachineDlg& dialog) override { return RunSelectMachineDialog(dialog, nullptr); }
    int RunUseConfig(CUseConfigDlg& dialog) override { return RunUseConfigDialog(dialog, nullptr); }
    bool RunPurgeConfig(CPurgeConfig& dialog) override { return RunPurgeConfigDialog(dialog, nullptr); }
    bool RunSendConfig(CSendConfig& dialog) override { return RunSendConfigDialog(dialog, nullptr); }
    CKDMapModel* Model() override { return &m_model; }
    bool LoadBackgroundImage(const std::string&) override { return false; }

private:
    CKDMapModel& m_model;
};

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kdmap-trackershots select|settings PORT\n");
        return 2;
    }
    const std::string what = argv[1];
    LoopbackInterfaces interfaces;
    KDLinkOptions options;
    options.interfaces = &interfaces;
    options.port = static_cast<unsigned short>(std::atoi(argv[2]));
    options.discoveryAddress = "127.255.255.255";
    CKDMapModel model;
    Host host(model);
    CKDTrackerLink link(host, options);
    if (what == "select") {
        CSelectMachineDlg dialog(link, "Select KD2");
        return RunSelectMachineDialog(dialog, nullptr) ? 0 : 1;
    }
    if (what == "settings") {
        model.AddDemoTargets(200, 200, 1);
        RECT window{0, 0, 0, 0};
        const auto fetch = [&link](kdlink::KDCameraParams& p) { return link.FetchCameraParams(p); };
        return RunMapSettings(model, window, fetch, [](CSettings& d) { return RunSettingsDialog(d, nullptr); }) ? 0 : 1;
    }
    return 2;
}

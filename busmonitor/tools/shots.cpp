// Shows one of the bus monitor's dialogs in a state worth a picture, for the screenshot script:
//   jbusmon-shots programmer-free | programmer-preselected | network
// The programmer runs on simulated racks; the network check asks a responder on 127.0.0.1, so
// nothing leaves the machine. Questions are answered Yes without a box, so none covers the dialog.
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Dialog.h"
#include "JRack.h"
#include "elf_builder.h"
#include "jDrvc.h"
#include "vld/clock.h"
#include "vld/msgbox.h"
#include "vld/sim/simulator.h"
#include "vld/sim/udp_responder.h"
#include "vld/program_start.h"

namespace {

using namespace jbusmon;

// The simulated bus writes an EEPROM at once; this clock lets each reading of it pass as much time
// as a real write of four instructions takes, so the time left reads as it would.
class PacedClock : public vld::time::Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(1500) * ++m_reads);
    }

private:
    mutable std::atomic<long> m_reads{0};
};

vld::sim::DeviceConfig Device(int position, int id, int version) {
    vld::sim::DeviceConfig d;
    d.position = position;
    d.busId = id;
    d.version = static_cast<std::uint16_t>(version);
    return d;
}

// Rack 1 on USB: a KY2 and, for the free dialog, a device already in its boot state.
void Racks(bool withProgrammer) {
    vld::sim::Config cfg;
    vld::sim::RackConfig r;
    r.number = 1;
    r.usbVersion = r.gbId = 12;
    r.presenceMask = 1;
    r.devices = {Device(0, 36, 161)};
    if (withProgrammer)
        r.devices.push_back(Device(1, 32, 40));
    cfg.racks = {r};
    vld::sim::instance().configure(cfg);
}

// The firmware file where the programmer looks for it: boot vectors and 2000 instructions.
void FirmwareFile() {
    const std::filesystem::path folder = FirmwareFolder();
    std::filesystem::create_directories(folder);
    elftest::ElfBuilder b;
    b.AddSection("seg_vect", 0x0, elftest::Words(4));
    b.AddSection("seg_pmco", 0x1C000, elftest::Words(2000, 0x100));
    const auto bytes = b.Build();
    std::FILE* f = std::fopen((folder / "KY2Pod.dxe").c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    QApplication app(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "";
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned type) {
        switch (type & 0xF) {
        case vld::ui::MB_YESNO: return int(vld::ui::IDYES);
        case vld::ui::MB_RETRYCANCEL: return int(vld::ui::IDRETRY);
        default: return int(vld::ui::IDOK);
        }
    });
    if (which == "network") {
        auto text = [](const char* t) { return std::vector<std::uint8_t>(t, t + std::char_traits<char>::length(t)); };
        // Two devices answer: one on the first port (probes 1 and 6), one on the second (probe 2 and 3).
        vld::sim::UdpResponder responder({{0, text("KW"), 1}, {0, text("KD2"), 1}, {0, {}, 0}},
                                         std::chrono::seconds(60));
        NetworkScanner scanner;
        scanner.destination = "127.0.0.1";
        scanner.port22022 = responder.port(0);
        scanner.port41257 = responder.port(1);
        scanner.port12303 = responder.port(2);
        scanner.timeoutMs = 200;
        CCheckNetwork dialog(scanner);
        dialog.move(0, 0);
        dialog.show();
        QTimer::singleShot(2500, &dialog, [&] { dialog.list()->setCurrentRow(1); });
        return app.exec();
    }
    if (which == "programmer-free" || which == "programmer-preselected") {
        const bool preselected = which == "programmer-preselected";
        // The simulated racks need no waiting.
        vld::time::NoWaitSleeper noWait;
        vld::time::setSleeper(&noWait);
        PacedClock paced;
        vld::time::setClock(&paced);
        Racks(!preselected);
        jStart(kUsb, 1);
        FirmwareFile();
        CH21KDlg dialog(kUsb, 2, preselected, false);
        dialog.move(0, 0);
        dialog.show();
        if (preselected) {
            // Programming, held on its way: the writer waits at the 3600th word.
            vld::sim::instance().addFault({vld::sim::FaultKind::Stall, 2, -1, 3600, 1, 0});
            QTimer::singleShot(800, &dialog, &CH21KDlg::ProgramClicked);
        }
        const int r = app.exec();
        std::_Exit(r);   // a held writer is not waited for
    }
    std::fprintf(stderr, "usage: %s programmer-free | programmer-preselected | network\n", argv[0]);
    return 2;
}

// The screenshot script's subject (scripts/screenshot-setupctrl.sh): each setup control,
// created by identifier as a host creates it, set up as a user would leave it, in its own
// window; saves each window as <folder>/setupctrl-<name>.png.
//   setupctrl-shots <folder>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "KTSetupCtrl/KHOSelect.h"
#include "KTSetupCtrl/KTSetupCtrl.h"
#include "KTSetupCtrl/RegControl.h"
#include "KTSetupCtrl/SampleSelect.h"
#include "KTco.h"
#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/KHOSelect.h"
#include "VLDKTSetupCtrl/RegControl.h"
#include "VLDKTSetupCtrl/SampleSelect.h"
#include "vld/program_start.h"

using namespace vld::setup;

namespace {

// Runs a table of shots, one for each picture, through the same steps in main: create the control
// by identifier, prepare its properties, size and show it, act on it with simulated input, then
// grab it to a file. The two functions of a shot are split by the moment they run: prepare sees a
// control with no window yet, use sees one that is on screen with its children in place. Put
// serves the first, WriteExampleCircuit the circuit shots' second. A shot that cannot be created
// or saved is counted and the rest still run; the exit code is 1 if there was such a failure and 2
// for wrong arguments.
struct Shot {
    const char* file;
    const char* id;
    QSize size;
    std::function<void(SetupControl&)> prepare;  // before the window
    std::function<void(SetupControl&)> use;      // what the user does in it
};

// A compiled circuit with notes in folder; answers its path.
std::string WriteExampleCircuit(const QString& folder) {
    const std::string file = vld::setup::FileNameFromQString(folder + "/ToneBurst.kho");
    CKTco kt;
    // A writable array, not a pointer to the literal, because it is passed as a plain char*.
    char notes[] = "Tone burst generator.\r\nChannel 1: 1 kHz bursts of 50 ms, 5 ms ramps.\r\n"
                   "Channel 2: trigger out at each burst onset.\r\nTags: Freq, Dur, Level.";
    kt.AddMemo(notes);
    // SaveFile gets a writable, null-terminated copy of the path, so the string returned to the
    // caller is not touched.
    std::vector<char> name(file.begin(), file.end());
    name.push_back('\0');
    kt.SaveFile(name.data());
    return file;
}

// Sets a property as a host does, by id through Invoke, with the value as a single VT_I4 argument.
void Put(SetupControl& c, DISPID id, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    c.Invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    QApplication app(argc, argv);
    // Checked after QApplication is made, because that removes Qt's own options from argc and
    // argv: "-platform offscreen out" leaves just the folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: setupctrl-shots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // SHOTS_WORK moves the temporary circuit elsewhere; when it is not set, the circuit is written
    // beside the pictures.
    const QString scratch = qEnvironmentVariable("SHOTS_WORK", folder);
    const std::vector<Shot> shots = {
        {"setupctrl-deviceselect.png", "VLDKTSETUPCTRL.DeviceSelectCtrl.1", {292, 110},
         [](SetupControl& c) { Put(c, dispid::DevType, 13); },
         [](SetupControl& c) {
             // The arrow is looked up inside idc_204, as "up" is the name of a part of the up-down
             // control.
             auto* up = c.findChild<QWidget*>("idc_204")->findChild<QWidget*>("up");
             QTest::mouseClick(up, Qt::LeftButton);
         }},
        {"setupctrl-sampleselect.png", kSampleSelectInfo.progId, {458, 166},
         [](SetupControl& c) {
             Put(c, dispid::DevType, 3);
             // The cast relies on the identifier in this entry creating exactly this class; change
             // the two together.
             static_cast<SampleSelectActiveXCtrl&>(c).SetNumTimeSlices("4");
         },
         [](SetupControl& c) {
             auto* arb = c.findChild<QLineEdit*>("idc_209");
             arb->selectAll();
             QTest::keyClicks(arb, "30000");
             QTest::mouseClick(c.findChild<QPushButton*>("idc_210"), Qt::LeftButton);
         }},
        {"setupctrl-khoselect.png", kKHOSelectInfo.progId, {380, 260},
         [](SetupControl&) {},
         [scratch](SetupControl& c) {
             // A compiled circuit with notes, chosen with "..." (the file dialog answered here).
             const std::string file = WriteExampleCircuit(scratch);
             auto& kho = static_cast<CKHOSelectCtrl&>(c);
             // Takes the place of the file dialog, which would otherwise wait for a user. It holds
             // its own copy of the path, since the control keeps the function after this lambda
             // has returned.
             kho.SetFileChooser([file](const FileChoice&, QWidget*) { return std::optional<std::string>(file); });
             QTest::mouseClick(c.findChild<QPushButton*>("idc_240"), Qt::LeftButton);
             // Removed after the click has chosen it but before the picture is taken, so what the
             // picture shows must already have been read.
             std::filesystem::remove(file);
         }},
        {"setupctrl-kt-deviceselect.png", kt::kDeviceSelectInfo.progId, {219, 98},
         [](SetupControl& c) { Put(c, kt::dispid::DevType, 2); },
         [](SetupControl& c) {
             auto* up = c.findChild<QWidget*>("idc_204")->findChild<QWidget*>("up");
             QTest::mouseClick(up, Qt::LeftButton);
             QTest::mouseClick(up, Qt::LeftButton);
         }},
        {"setupctrl-kt-sampleselect.png", kt::kSampleSelectInfo.progId, {343, 135},
         [](SetupControl& c) { Put(c, kt::dispid::SampleDevType, 3); },
         [](SetupControl& c) {
             auto* arb = c.findChild<QLineEdit*>("idc_209");
             arb->selectAll();
             QTest::keyClicks(arb, "24500");
             QTest::mouseClick(c.findChild<QPushButton*>("idc_210"), Qt::LeftButton);
         }},
        {"setupctrl-kt-regcontrol.png", kt::kRegControlInfo.progId, {344, 141},
         [](SetupControl& c) { Put(c, kt::dispid::RegDevType, 3); },
         [](SetupControl& c) {
             auto& reg = static_cast<kt::RegControl&>(c);
             reg.SetRegValue(2, 4660);
             reg.SetRegValue(4, 255);
         }},
        {"setupctrl-kt-khoselect.png", kt::kKHOSelectInfo.progId, {348, 400},
         [](SetupControl& c) { static_cast<kt::KHOSelect&>(c).SetShowStandardButton(VARIANT_TRUE); },
         [scratch](SetupControl& c) {
             const std::string file = WriteExampleCircuit(scratch);
             auto& kho = static_cast<kt::KHOSelect&>(c);
             kho.SetFileChooser([file](const FileChoice&, QWidget*) { return std::optional<std::string>(file); });
             QTest::mouseClick(c.findChild<QPushButton*>("idc_240"), Qt::LeftButton);
             std::filesystem::remove(file);
         }},
        {"setupctrl-regcontrol.png", kRegControlInfo.progId, {420, 150},
         [](SetupControl& c) { Put(c, dispid::DevType, 3); },
         [](SetupControl& c) {
             auto& reg = static_cast<CRegControlActiveXCtrl&>(c);
             reg.SetRegValue(1, 1);
             reg.SetRegValue(4, 4660);
             // The user picks the fourth row.
             auto* list = c.findChild<QTableWidget*>("idc_214");
             // The rectangle is in viewport coordinates, so the click goes to the viewport and not
             // to the table, whose header would shift it. Row 3 counts from 0.
             const QRect cell = list->visualRect(list->model()->index(3, 0));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
         }},
    };
    int failures = 0;
    for (const Shot& s : shots) {
        // The control is owned by one pass of the loop, so its window is gone before the next one
        // opens.
        std::unique_ptr<SetupControl> c(ControlRegistry::Instance().CreateControl(s.id));
        if (!c) {
            std::fprintf(stderr, "cannot create %s\n", s.id);
            ++failures;
            continue;
        }
        c->setWindowTitle(c->ClassInfo().typeName);
        s.prepare(*c);
        c->resize(s.size);
        c->show();
        // Just a warning: the shot goes on and is not counted as a failure, since grab() renders
        // the widget itself.
        if (!QTest::qWaitForWindowExposed(c.get())) std::fprintf(stderr, "%s was not exposed\n", s.id);
        QApplication::processEvents();
        s.use(*c);
        // Runs the event loop for 100 ms, so that repaints caused by the simulated input are done
        // before the grab.
        QTest::qWait(100);
        const QString path = folder + "/" + s.file;
        if (!c->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

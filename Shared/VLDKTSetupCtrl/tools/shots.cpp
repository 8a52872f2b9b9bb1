// The screenshot script's subject (scripts/screenshot-setupctrl.sh): each setup control,
// created by identifier as a host creates it, set up as a user would leave it, in its own
// window; saves each window as <folder>/setupctrl-<name>.png.
//   setupctrl-shots <folder>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/RegControl.h"
#include "VLDKTSetupCtrl/SampleSelect.h"

using namespace vld::setup;

namespace {

struct Shot {
    const char* file;
    const char* id;
    QSize size;
    std::function<void(SetupControl&)> prepare;  // before the window
    std::function<void(SetupControl&)> use;      // what the user does in it
};

void Put(SetupControl& c, DISPID id, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    c.Invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: setupctrl-shots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::vector<Shot> shots = {
        {"setupctrl-deviceselect.png", "VLDKTSETUPCTRL.DeviceSelectCtrl.1", {292, 110},
         [](SetupControl& c) { Put(c, dispid::DevType, 13); },
         [](SetupControl& c) {
             auto* up = c.findChild<QWidget*>("idc_204")->findChild<QWidget*>("up");
             QTest::mouseClick(up, Qt::LeftButton);
         }},
        {"setupctrl-sampleselect.png", kSampleSelectInfo.progId, {458, 166},
         [](SetupControl& c) {
             Put(c, dispid::DevType, 3);
             static_cast<SampleSelectActiveXCtrl&>(c).SetNumTimeSlices("4");
         },
         [](SetupControl& c) {
             auto* arb = c.findChild<QLineEdit*>("idc_209");
             arb->selectAll();
             QTest::keyClicks(arb, "30000");
             QTest::mouseClick(c.findChild<QPushButton*>("idc_210"), Qt::LeftButton);
         }},
        {"setupctrl-regcontrol.png", kRegControlInfo.progId, {420, 150},
         [](SetupControl& c) { Put(c, dispid::DevType, 3); },
         [](SetupControl& c) {
             auto& reg = static_cast<CRegControlActiveXCtrl&>(c);
             reg.SetRegValue(1, 1);
             reg.SetRegValue(4, 4660);
             c.findChild<QWidget*>("idc_214")->setFocus();
             QTest::mouseClick(c.findChild<QPushButton*>("idc_215"), Qt::LeftButton);  // Clear on the last row
         }},
    };
    int failures = 0;
    for (const Shot& s : shots) {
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
        if (!QTest::qWaitForWindowExposed(c.get())) std::fprintf(stderr, "%s was not exposed\n", s.id);
        QApplication::processEvents();
        s.use(*c);
        QTest::qWait(100);
        const QString path = folder + "/" + s.file;
        if (!c->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

// The hardware set-up, component parameter and data table dialogs as Qt dialogs, over the real
// setup controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <functional>

#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/settings.h"
#include "vld/shell/hwdlg.h"
#include "vld/shell/mainframe.h"
#include "vld/testing.h"

namespace {

using vld::shell::HardwareSetup;

int Word(int address, int value, bool send) {
    return int((send ? 0x80000000u : 0u) | unsigned(address) << 16 | unsigned(value));
}

// Runs action on the next modal dialog once it shows.
void OnNextModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* w = QApplication::activeModalWidget();
        if (w) action(w);
    });
}

void SelectDevice(BWDlg& dlg, int code) {
    auto* device = dynamic_cast<vld::setup::CDeviceSelectCtrl*>(dlg.DeviceSelect().Control());
    ASSERT_NE(device, nullptr);
    const auto table = vld::setup::DeviceTable();
    for (std::size_t row = 0; row < table.size(); ++row)
        if (table[row].code == code) return device->Logic().OnListSelect(int(row));
    FAIL() << "no device " << code;
}

}  // namespace

TEST(HardwareDialog, OpenAndOkUntouchedLeavesTheWordsAndSendsNothingNew) {
    HardwareSetup in;
    in.devType = 3;
    in.devIndex = 2;
    in.timeSlices = 10;
    in.words[0] = Word(0, 7, true);
    in.words[1] = Word(2, 0x1234, true);
    in.words[2] = Word(3, 5, false);
    BWDlg dlg(in);
    ASSERT_TRUE(dlg.Valid());
    dlg.Initialise();
    EXPECT_TRUE(dlg.RegisterAreaShown());
    const int tall = dlg.height();
    dlg.accept();
    EXPECT_FALSE(dlg.IsSetupChanged());
    const HardwareSetup& out = dlg.Rules().setup;
    EXPECT_EQ(out.words[0], in.words[0]);
    EXPECT_EQ(out.words[1], in.words[1]);
    EXPECT_EQ(out.words[2], Word(3, 0, false));
    for (std::size_t i = 0; i < out.words.size(); ++i) {
        if (!(unsigned(in.words[i]) & 0x80000000u)) EXPECT_FALSE(unsigned(out.words[i]) & 0x80000000u) << i;
    }
    EXPECT_EQ(out.devIndex, 2);
    EXPECT_EQ(out.timeSlices, 10);

    // Type 0 has no register area; its words are still read back.
    in.devType = 0;
    BWDlg none(in);
    none.Initialise();
    EXPECT_FALSE(none.RegisterAreaShown());
    EXPECT_LT(none.height(), tall);
    none.accept();
    EXPECT_EQ(none.Rules().setup.words[0], in.words[0]);
    EXPECT_EQ(none.Rules().setup.words[4], Word(11, 0, false));
}

TEST(HardwareDialog, ChangingTheDeviceKeepsValuesByIndexAndResizesAtOnce) {
    HardwareSetup in;
    in.devType = 3;
    in.words[0] = Word(0, 7, true);
    BWDlg dlg(in);
    dlg.Initialise();
    const int tall = dlg.height();
    SelectDevice(dlg, 5);
    EXPECT_EQ(dlg.RegControl().GetRegValue(1), int(0x80000007u));
    EXPECT_EQ(dlg.RegControl().GetRegAddr(1), 1);
    EXPECT_EQ(dlg.height(), tall);
    SelectDevice(dlg, 0);
    EXPECT_LT(dlg.height(), tall);
    dlg.accept();
    EXPECT_TRUE(dlg.IsSetupChanged());
    EXPECT_EQ(dlg.Rules().setup.devType, 0);
    EXPECT_EQ(dlg.Rules().setup.words[0], Word(0, 7, true));
}

TEST(HardwareDialog, DoModalAnswersTheDocumentsSettings) {
    CHardwareDialog hardware;
    KTHardwareSettings s;
    s.deviceType = 3;
    s.deviceNumber = 1;
    s.frequency = 24509.8047f;
    s.timeSlices = 10;
    s.componentFolder = "/opt/vld/CmpSym";
    bool changed = true;
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    ASSERT_TRUE(hardware.DoModal(s, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(s.frequency, 24509.8047f);
    EXPECT_EQ(s.componentFolder, "/opt/vld/CmpSym");

    // Slices that are no number answer 0; a device number above 255 stays.
    s.deviceType = 16;
    s.deviceNumber = 300;
    OnNextModal([](QWidget* w) {
        auto* dlg = static_cast<BWDlg*>(w);
        dlg->SampleSelect().SetNumTimeSlices("abc");
        dlg->accept();
    });
    ASSERT_TRUE(hardware.DoModal(s, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.timeSlices, 0);
    EXPECT_EQ(s.deviceNumber, 300);
    EXPECT_EQ(s.deviceType, 16);

    // Cancel hands nothing back.
    const KTHardwareSettings before = s;
    OnNextModal([](QWidget* w) {
        static_cast<BWDlg*>(w)->DeviceSelect().SetDevType(0);
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_FALSE(hardware.DoModal(s, changed));
    EXPECT_EQ(s.deviceType, before.deviceType);
}

TEST(HardwareDialog, DeviceSetupOfTheStudioOpensIt) {
    vld::testing::TempDir dir{"shell-hwdlg"};
    vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
    CMainFrame::Environment env;
    env.componentFolder = vld::circuit::testing::StagedComponentFolder();
    env.installRoot = dir.path();
    CMainFrame frame(std::move(env));
    frame.show();
    auto owned = std::make_unique<CKTDoc>();
    CKTDoc* doc = owned.get();
    frame.AddDocument(std::move(owned));
    doc->SetDeviceWord(0x10012C);
    doc->SetTSlices(10);
    doc->SetModifiedFlag(FALSE);
    QString caption;
    OnNextModal([&caption](QWidget* w) {
        caption = w->windowTitle();
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(frame.RouteCommand(32854));
    EXPECT_EQ(caption, QStringLiteral("Set Hardware Parameters"));
    EXPECT_EQ(doc->GetDeviceWord(), 0x10012C);
    EXPECT_FALSE(doc->IsModified());
}

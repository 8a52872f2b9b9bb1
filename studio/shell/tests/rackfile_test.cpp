// The studio started with a rack file that cannot be used (VLD_SIM_FILE names one that gives a
// rack number twice, set for this program alone): the output pane says so as the window shows.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QListWidget>

#include <cstdlib>
#include <filesystem>

#include "vld/circuit/testing/doc_fakes.h"
#include "vld/shell/buildinfodlg.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/mainframe.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using vld::circuit::testing::RecordingBoxes;
using vld::shell::CKTApp;

fs::path Stage() { return fs::path(std::getenv("VLD_STAGE")); }

QStringList OutputLines(CMainFrame& frame) {
    CBuildInfoDlg* pane = frame.GetBuildInfoDlg();
    pane->FlushPending();
    QStringList lines;
    for (int i = 0; i < pane->OutputList()->count(); ++i) lines << pane->OutputList()->item(i)->text();
    return lines;
}

TEST(RackFileStudio, TheOutputPaneSaysWhyTheRackFileIsNotUsedOnce) {
    const char* file = std::getenv("VLD_SIM_FILE");
    ASSERT_TRUE(file && *file);
    const QString expected =
        QString::fromStdString(std::string("VLD_SIM_FILE ") + file + ": rack number given twice; the built-in racks serve");
    vld::testing::TempDir dir{"studio-rackfile"};
    fs::copy_file(Stage() / "etc" / "HKLM.reg", dir / "HKLM.reg");
    vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
    RecordingBoxes boxes;

    CKTApp::Environment env;
    env.program = Stage() / "bin" / "TAvixEx";
    env.startFolder = dir.path();
    env.ownMessageBoxes = false;
    env.serviceFile = dir / "services" / "com.veldane.TAvixEx.service";
    env.splash = false;
    CKTApp app(std::move(env));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    const QStringList lines = OutputLines(*frame);
    EXPECT_EQ(lines.count(expected), 1) << lines.join('\n').toStdString();
    // The pane is shown, not left for the user to open.
    ASSERT_NE(frame->BuildDock(), nullptr);
    EXPECT_FALSE(frame->BuildDock()->isHidden());
    EXPECT_TRUE(boxes.Texts().empty());
    // The built-in racks serve, as the pane says.
    EXPECT_EQ(vld::sim::instance().config().racks.size(), vld::sim::defaultConfig().racks.size());

    for (CKTDoc* doc : frame->GetDocuments()) doc->SetModifiedFlag(FALSE);
}

}  // namespace

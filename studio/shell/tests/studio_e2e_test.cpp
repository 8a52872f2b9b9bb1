// The studio as its user works it: an example circuit opened, a gain put between its constant
// and its value display with the palette and the link tool, the circuit built, loaded and run
// on the simulated rack, and the display following the device.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <bit>
#include <filesystem>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/diagram/link.h"
#include "vld/diagram/text.h"
#include "vld/shell/buildinfodlg.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/ktview.h"
#include "vld/shell/selcmpdlg.h"
#include "vld/shell/shellwnds.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using vld::circuit::testing::RecordingBoxes;
using vld::shell::CKTApp;

fs::path Stage() {
    const char* stage = std::getenv("VLD_STAGE");
    return stage ? fs::path(stage) : vld::circuit::testing::StagedComponentFolder().parent_path();
}

std::string Text(KTSymbol* s, const char* child) {
    auto* text = dynamic_cast<CODTextComponent*>(s->FindChildByName(child));
    return text ? text->GetText().GetString() : std::string();
}

KTSymbol* SymbolOf(CKTModel& sheet, int code) {
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i)); s && (s->GetCode() & 0xFFF) == code) return s;
    return nullptr;
}

std::vector<CODLinkComponent*> Links(CKTModel& sheet) {
    std::vector<CODLinkComponent*> out;
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (auto* l = dynamic_cast<CODLinkComponent*>(sheet.GetChild(i))) out.push_back(l);
    return out;
}

CODPortComponent* Port(KTSymbol* s, const char* name) {
    for (int i = 0; s && i < s->GetPortCount(); ++i)
        if (s->GetPort(i)->GetName() == name) return s->GetPort(i);
    return nullptr;
}

// With VLD_EDITOR_SHOTS naming a folder, the windows are saved there as the user sees them.
void Shot(QWidget* window, const char* name) {
    const char* folder = std::getenv("VLD_EDITOR_SHOTS");
    if (!folder) return;
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QString::fromStdString((fs::path(folder) / name).string()))) << name;
}

class StudioEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The device libraries load as the staged tree's settings say; the user's settings are
        // the test's own.
        fs::copy_file(Stage() / "etc" / "HKLM.reg", dir / "HKLM.reg", fs::copy_options::overwrite_existing);
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        vld::sim::instance().configure(vld::sim::defaultConfig());
    }
    void TearDown() override {
        vld::sim::instance().configure(vld::sim::defaultConfig());
        CKTDoc::SetProcessLister({});
    }
    CKTApp::Environment Env(std::vector<std::string> args) {
        CKTApp::Environment env;
        env.arguments = std::move(args);
        env.program = Stage() / "bin" / "TAvixEx";
        env.startFolder = dir.path();
        env.ownMessageBoxes = false;
        env.serviceFile = dir / "services" / "com.veldane.TAvixEx.service";
        env.splash = false;
        env.frameFactory = [](CMainFrame::Environment frameEnv) {
            frameEnv.componentFolder = Stage() / "CmpSym";
            return std::make_unique<CMainFrame>(std::move(frameEnv));
        };
        return env;
    }

    vld::testing::TempDir dir{"studio-e2e"};
    RecordingBoxes boxes;
};

TEST_F(StudioEndToEnd, AGainIsPlacedLinkedBuiltAndRunAndTheDisplayFollowsTheDevice) {
    const fs::path example = dir / "ConstDisplay.ktx";
    fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", example);
    CKTApp app(Env({example.string()}));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    frame->resize(1100, 760);
    // The studio's window is the one the user works in.
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    QMdiSubWindow* child = frame->MdiArea()->subWindowList().front();
    ASSERT_NE(child, nullptr);
    frame->MdiArea()->setActiveSubWindow(child);
    auto* view = dynamic_cast<CKTView*>(child->widget());
    ASSERT_NE(view, nullptr);
    CKTDoc& doc = view->Document();
    CKTModel& sheet = *doc.GetPage(0)->model;
    QWidget* canvas = view->Host();
    CODController* ctl = view->CurrentViewport()->GetODController();
    ASSERT_NE(dynamic_cast<CTAvixController*>(ctl), nullptr) << "the sheet is edited by the circuit editor";
    // A command as the menus give it: their states brought up to date as when the program is
    // idle, then the item chosen.
    const auto command = [frame](UINT id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        ASSERT_TRUE(action && action->isEnabled()) << id;
        action->trigger();
    };
    const auto at = [ctl](POINT logical) {
        ctl->LogicalToDevice(&logical, 1);
        return QPoint(logical.x, logical.y);
    };

    KTSymbol* source = SymbolOf(sheet, 0x10);
    KTSymbol* display = SymbolOf(sheet, 0x190);
    ASSERT_TRUE(source && display);
    ASSERT_EQ(Links(sheet).size(), 1u);

    // The link from the source to the display is clicked and deleted.
    {
        CODLinkComponent* link = Links(sheet).front();
        const POINT from = Port(source, "OUT1")->GetLocation(), to = Port(display, "INP1")->GetLocation();
        // The press on a component waits to see a drag or a click: the release comes while it waits.
        const QPoint middle = at(POINT{(from.x + to.x) / 2, from.y});
        QMetaObject::invokeMethod(canvas, [canvas, middle] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle); },
                                  Qt::QueuedConnection);
        QTest::mousePress(canvas, Qt::LeftButton, {}, middle);
        QApplication::processEvents();
        ASSERT_EQ(ctl->GetSelection().GetSize(), 1);
        ASSERT_EQ(ctl->GetSelection()[0], link);
        command(33098);
        ASSERT_TRUE(Links(sheet).empty());
    }

    // "Basic Math" opens the selection on its category; the gain is chosen and placed with a
    // click on the canvas between the two.
    QStringList offered;
    QTimer pick;
    pick.setInterval(20);
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<SelCmp*>(QApplication::activeModalWidget());
        if (!dialog) return;
        pick.stop();
        offered << dialog->Categories()->currentText();
        VLDListbox* list = dialog->Components();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == "Gain") list->setCurrentRow(i);
        Shot(dialog, "editor-select.png");
        dialog->accept();
    });
    pick.start();
    command(32858);
    EXPECT_EQ(offered, QStringList{"Basic_Math"});
    ASSERT_EQ(ctl->GetState(), CODController::PlacePending);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(POINT{260, 140}));
    KTSymbol* gain = SymbolOf(sheet, 0x11);
    ASSERT_NE(gain, nullptr);

    // The link tool (Space), then the source's output and the gain's input; again, then the
    // gain's output and the display's input.
    EXPECT_EQ(frame->Action(32930)->shortcut(), QKeySequence(Qt::Key_Space));
    const auto link = [&](KTSymbol* a, const char* out, KTSymbol* b, const char* in) {
        command(32930);
        ASSERT_EQ(ctl->GetState(), CODController::LinkTool);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at(Port(a, out)->GetLocation()));
        QTest::mouseMove(canvas, at(Port(b, in)->GetLocation()));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at(Port(b, in)->GetLocation()));
    };
    link(source, "OUT1", gain, "INP1");
    link(gain, "OUT1", display, "INP1");
    ASSERT_EQ(Links(sheet).size(), 2u);
    ctl->ClearSelection();
    Shot(frame, "editor-circuit.png");

    // "Build, Load and Run": the Build pane tells of the build and the circuit runs.
    command(32838);
    ASSERT_EQ(doc.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    frame->GetBuildInfoDlg()->FlushPending();
    EXPECT_GT(frame->GetBuildInfoDlg()->OutputList()->count(), 0);

    // The gain's output on the device changes; within a few ticks the display shows it.
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    const int index = gain->ComponentIndex();
    ASSERT_GE(index, 1);
    ASSERT_LE(index, static_cast<int>(dsp.chain.size()));
    dsp.chain[static_cast<std::size_t>(index - 1)].params[0] = std::bit_cast<std::uint32_t>(3.75f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(display, "NAME_TXT") == "3.75"; }, 3000))
        << Text(display, "NAME_TXT");
    Shot(frame, "editor-running.png");
    doc.SetModifiedFlag(FALSE);
    for (int i = 0; i < doc.GetPageCount(); ++i) doc.GetPage(i)->model->SetModifiedFlag(FALSE);
}

}  // namespace

// The studio as its user works it: an example circuit opened, a gain put between its constant
// and its value display with the palette and the link tool, the circuit built, loaded and run
// on the simulated rack, and the display following the device.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "VLDRecentFileList.h"
#include "demo_window.h"
#include "gain_macro.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/diagram/dialogs/qt_commands.h"
#include "vld/diagram/line.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/link.h"
#include "vld/codepage.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/qt/vbedit.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/quiet_icons_check.h"
#include "vld/quiet_print_check.h"
#include "vld/not_a_file.h"
#include "vld/namebeside.h"
#include "vld/qt_dragdrop.h"
#include "vld/qt_file_names.h"
#include "vld/shell/buildinfodlg.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/frdlg.h"
#include "vld/shell/hwdlg.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/ktview.h"
#include "vld/shell/paramdlg.h"
#include "vld/shell/qdatadlg.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/selcmpdlg.h"
#include "vld/shell/setupdlgs.h"
#include "vld/shell/shellwnds.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"
#include "vld/recording_dc.h"

namespace {

namespace fs = std::filesystem;
using vld::circuit::testing::RecordingBoxes;
using vld::shell::CKTApp;
using vld::shell::DataTable;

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

// While it lives (until Back), the superuser acts as a user with no groups, so that a file the
// user may not write is one to the program too; a user's run is that already.
class AsAUser {
public:
    explicit AsAUser(bool wanted) : m_switched(wanted && ::geteuid() == 0) {
        if (!m_switched) return;
        m_groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
        m_groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(m_groups.size()), m_groups.data()))));
        const gid_t nobody = 65534;
        m_switched = ::setgroups(1, &nobody) == 0 && ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
        EXPECT_TRUE(m_switched);
    }
    ~AsAUser() { Back(); }
    AsAUser(const AsAUser&) = delete;
    AsAUser& operator=(const AsAUser&) = delete;
    void Back() {
        if (!m_switched) return;
        m_switched = false;
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
        EXPECT_EQ(::setgroups(m_groups.size(), m_groups.data()), 0);
    }

private:
    bool m_switched;
    std::vector<gid_t> m_groups;
};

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(display, "NAME_TXT") == "3.75"; }, 30000))
        << Text(display, "NAME_TXT");
    Shot(frame, "editor-running.png");
    doc.SetModifiedFlag(FALSE);
    for (int i = 0; i < doc.GetPageCount(); ++i) doc.GetPage(i)->model->SetModifiedFlag(FALSE);
}


// The example's circuit cut and pasted back, built, loaded and run; Undo twice, Paste again: the
// display timer reads no component the Undo freed, and every display shows what the device holds
// or shows no value once the Build pane said why.
TEST_F(StudioEndToEnd, UndoingAPasteOfTheRunningCircuitLeavesTheDisplaysOnTheDevice) {
    const fs::path example = dir / "ConstDisplay.ktx";
    fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", example);
    CKTApp app(Env({example.string()}));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    QMdiSubWindow* child = frame->MdiArea()->subWindowList().front();
    frame->MdiArea()->setActiveSubWindow(child);
    auto* view = dynamic_cast<CKTView*>(child->widget());
    ASSERT_NE(view, nullptr);
    CKTDoc& doc = view->Document();
    CKTModel& sheet = *doc.GetPage(0)->model;
    const auto command = [frame](UINT id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        ASSERT_TRUE(action && action->isEnabled()) << id;
        action->trigger();
        QApplication::processEvents();
    };
    // Everything on the sheet selected, as a rubber band around it selects it.
    CODController* ctl = view->CurrentViewport()->GetODController();
    ctl->ClearSelection();
    for (int i = 0; i < sheet.GetChildCount(); ++i) ctl->Select(sheet.GetChild(i));
    command(57635);  // Cut
    command(57637);  // Paste
    command(32838);  // Build, Load and Run
    ASSERT_EQ(doc.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    command(57643);  // Undo: the paste
    command(57643);  // Undo: the cut
    command(57637);  // Paste
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    for (auto& component : dsp.chain) component.params[0] = std::bit_cast<std::uint32_t>(4.5f);
    const auto told = [&] {
        frame->GetBuildInfoDlg()->FlushPending();
        QListWidget* list = frame->GetBuildInfoDlg()->OutputList();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains("build the circuit to show it")) return true;
        return false;
    };
    std::vector<KTSymbol*> displays;
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i)); s && (s->GetCode() & 0xFFF) == 0x190) displays.push_back(s);
    ASSERT_EQ(displays.size(), 2u) << "the restored display and the pasted one";
    // Every display settles on the device's value or on no value, told.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(displays.begin(), displays.end(), [&](KTSymbol* d) {
                const std::string shown = Text(d, "NAME_TXT");
                return shown == "4.5" || (shown == "----" && told());
            });
        },
        30000))
        << Text(displays[0], "NAME_TXT") << " " << Text(displays[1], "NAME_TXT");
    EXPECT_TRUE(std::any_of(displays.begin(), displays.end(), [&](KTSymbol* d) { return Text(d, "NAME_TXT") == "4.5"; }))
        << "the display back from the Undo is the one the chain reads";
    doc.SetModifiedFlag(FALSE);
    for (int i = 0; i < doc.GetPageCount(); ++i) doc.GetPage(i)->model->SetModifiedFlag(FALSE);
}

// The texts a symbol shows, child by child.
std::vector<std::string> Faces(KTSymbol* s) {
    std::vector<std::string> out;
    for (int i = 0; i < s->GetChildCount(); ++i)
        if (auto* text = dynamic_cast<CODTextComponent*>(s->GetChild(i)))
            out.push_back(std::string(text->GetName().GetString()) + "=" + text->GetText().GetString());
    return out;
}

// Every shipped example opens showing its own circuit: each symbol's faces are the ones the
// studio writes from its name, its numbers and its parameters, and none is a placeholder.
TEST_F(StudioEndToEnd, TheShippedExamplesOpenShowingTheirOwnNamesAndNumbers) {
    // What the README's example and the walk-through's show, face by face.
    const std::map<std::string, std::vector<std::string>> shown = {
        {"ConstGainSink.ktx", {"ID_TXT=Source [1:1 - 0]", "ID_TXT=Amp [1:2 - 0]", "ID_TXT=Out [1:3 - 0]",
                               "ALTNAME_TXT=Gain", "ALTNAME_TXT=Level"}},
        {"ConstDisplay.ktx", {"ID_TXT=Source [1:1 - 0]", "ALTNAME_TXT=Level"}},
    };
    int examples = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(Stage() / "examples")) {
        if (e.path().extension() != ".ktx") continue;
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        ++examples;
        CKTApp app(Env({e.path().string()}));
        ASSERT_TRUE(app.InitInstance());
        ASSERT_EQ(app.MainFrame()->MdiArea()->subWindowList().size(), 1);
        auto* view = dynamic_cast<CKTView*>(app.MainFrame()->MdiArea()->subWindowList().front()->widget());
        ASSERT_NE(view, nullptr);
        CKTDoc& doc = view->Document();
        std::vector<std::string> all;
        int symbols = 0;
        for (int p = 0; p < doc.GetPageCount(); ++p) {
            CKTModel& sheet = *doc.GetPage(p)->model;
            for (int i = 0; i < sheet.GetChildCount(); ++i) {
                auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i));
                if (!s) continue;
                ++symbols;
                const std::vector<std::string> opened = Faces(s);
                s->UpdateLabels(KTGetStudio()->GetCmpSpec(s->GetCode()));
                EXPECT_EQ(opened, Faces(s)) << s->GetLabel().GetString();
                for (const std::string& face : opened) {
                    EXPECT_EQ(face.find("NoName"), std::string::npos) << face;
                    EXPECT_EQ(face.find("[4:231"), std::string::npos) << face;
                    all.push_back(face);
                }
            }
        }
        EXPECT_GT(symbols, 0);
        if (auto it = shown.find(name); it != shown.end())
            for (const std::string& face : it->second) EXPECT_NE(std::find(all.begin(), all.end(), face), all.end()) << face;
        doc.SetModifiedFlag(FALSE);
        for (int i = 0; i < doc.GetPageCount(); ++i) doc.GetPage(i)->model->SetModifiedFlag(FALSE);
    }
    EXPECT_EQ(examples, 3);
}


// ---- a new document, its sheet menu and the commands of the menus ----

// The studio started as a new user starts it: no switches, an empty profile, a new document.
class NewStudio : public StudioEndToEnd {
protected:
    void Start(CKTApp::Environment env) {
        app = std::make_unique<CKTApp>(std::move(env));
        ASSERT_TRUE(app->InitInstance());
        frame = app->MainFrame();
        frame->resize(1100, 760);
        ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
        QMdiSubWindow* child = frame->MdiArea()->subWindowList().front();
        frame->MdiArea()->setActiveSubWindow(child);
        view = dynamic_cast<CKTView*>(child->widget());
        ASSERT_NE(view, nullptr);
        doc = &view->Document();
    }
    void TearDown() override {
        if (doc) {
            doc->SetModifiedFlag(FALSE);
            doc->SetChangedMark(FALSE);
            for (int i = 0; i < doc->GetPageCount(); ++i) doc->GetPage(i)->model->SetModifiedFlag(FALSE);
        }
        app.reset();
        // Called again at the test's end after a test's own call: nothing of the gone app is kept.
        doc = nullptr;
        view = nullptr;
        frame = nullptr;
        StudioEndToEnd::TearDown();
    }
    // A command as the menus give it: states brought up to date, then the item chosen.
    void Command(UINT id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        ASSERT_TRUE(action && action->isEnabled()) << id;
        action->trigger();
    }
    // The top-level menu whose title reads so, with '&' left out.
    QMenu* Menu(const QString& title) const {
        for (QAction* a : frame->menuBar()->actions())
            if (a->text().remove(u'&') == title) return a->menu();
        return nullptr;
    }
    // The commands a top-level menu offers.
    std::vector<UINT> MenuCommands(const QString& title) const {
        std::vector<UINT> ids;
        if (QMenu* menu = Menu(title))
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) ids.push_back(a->data().toUInt());
        return ids;
    }
    // Right-clicks the canvas at the point; the menu that opens is read into shown (its items
    // with "+" when enabled, "-" when greyed) and the item named chosen is picked with the
    // keyboard (none: the menu is closed). The command then runs as the event loop goes on.
    QStringList RightClick(QPoint at, const QString& chosen = QString()) {
        QStringList shown;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            poll.stop();
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                shown << (a->isEnabled() ? "+" : "-") + a->text();
                if (a->text() == chosen) pick = a;
            }
            if (pick && pick->isEnabled()) {
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        });
        poll.start();
        QTest::mouseClick(view->Host(), Qt::RightButton, {}, at);
        poll.stop();
        QApplication::processEvents();
        return shown;
    }
    // Answers the next modal dialog of the type once it takes input: up and the active window.
    // Its activation comes through the event loop after it is shown, later still when its first
    // opening is slow, and until then its shortcuts (F5 in the script editor) take no key.
    template <class Dialog>
    void Answer(std::function<void(Dialog&)> act) {
        QTimer* poll = answers.emplace_back(std::make_unique<QTimer>()).get();
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || QApplication::activeWindow() != dialog) return;
            poll->stop();
            act(*dialog);
        });
        poll->start();
    }
    // Answers each question about reloading a placed macro as it opens, counting it in asked,
    // for as long as the returned poll lives.
    [[nodiscard]] static std::unique_ptr<QTimer> AnswerReloadQuestions(std::function<void(CReloadChoiceDlg&)> answer,
                                                                       int& asked) {
        auto poll = std::make_unique<QTimer>();
        QObject::connect(poll.get(), &QTimer::timeout, [answer = std::move(answer), &asked] {
            auto* question = dynamic_cast<CReloadChoiceDlg*>(QApplication::activeModalWidget());
            if (!question || !question->isVisible()) return;
            ++asked;
            answer(*question);
        });
        poll->start(10);
        return poll;
    }
    QStringList Tabs() const {
        QStringList out;
        for (int i = 0; i < view->TabStrip()->count(); ++i) out << view->TabStrip()->tabText(i);
        return out;
    }

    // A constant and a gain at different heights on the sheet, for the link tool.
    static std::pair<KTSymbol*, KTSymbol*> PlaceSourceAndGain(vld::circuit::testing::CircuitBuilder& builder,
                                                              CKTModel& sheet) {
        return {builder.Place(sheet, vld::circuit::testing::kConst, 40, 40),
                builder.Place(sheet, vld::circuit::testing::kGain, 260, 200)};
    }
    // Const -> Gain -> Sink in a row, linked.
    struct Chain {
        KTSymbol* source = nullptr;
        KTSymbol* gain = nullptr;
        KTSymbol* sink = nullptr;
    };
    static Chain PlaceChain(vld::circuit::testing::CircuitBuilder& builder, CKTModel& sheet) {
        using namespace vld::circuit::testing;
        Chain c{builder.Place(sheet, kConst, 60, 60), builder.Place(sheet, kGain, 200, 60),
                builder.Place(sheet, kSink, 360, 60)};
        EXPECT_TRUE(c.source && c.gain && c.sink);
        if (!c.source || !c.gain || !c.sink) return {};
        EXPECT_TRUE(builder.Link(sheet, c.source, "OUT1", c.gain, "INP1"));
        EXPECT_TRUE(builder.Link(sheet, c.gain, "OUT1", c.sink, "INP1"));
        return c;
    }
    // PlaceChain with a value display on the gain's output.
    struct DisplayedChain {
        KTSymbol* gain = nullptr;
        KTSymbol* display = nullptr;
    };
    static DisplayedChain PlaceDisplayedChain(vld::circuit::testing::CircuitBuilder& builder, CKTModel& sheet) {
        const Chain chain = PlaceChain(builder, sheet);
        KTSymbol* display = builder.Place(sheet, vld::circuit::testing::kValueDisplay, 360, 180);
        EXPECT_TRUE(chain.gain && display);
        if (!chain.gain || !display) return {};
        EXPECT_TRUE(builder.Link(sheet, chain.gain, "OUT1", display, "INP1"));
        return {chain.gain, display};
    }
    // The first processor of a device of the rack; null when the rack has no such device.
    static vld::sim::Processor* FirstProcessor(int device) {
        // The device's bus identifier is 35 + its type.
        vld::sim::Device* onRack = vld::sim::instance().findDevice(35 + ((device >> 16) & 0xFF), device & 0xFF);
        EXPECT_NE(onRack, nullptr);
        return onRack ? &onRack->dsps.at(0) : nullptr;
    }
    // The gain's output word in the chain of the first processor of a device of the rack.
    static std::uint32_t& GainOutput(int device, KTSymbol* gain) {
        return FirstProcessor(device)
            ->chain.at(static_cast<std::size_t>(gain->ComponentIndex() - 1))
            .params[0];
    }
    // The lines the Build pane shows.
    QStringList BuildPane() const {
        frame->GetBuildInfoDlg()->FlushPending();
        QStringList lines;
        for (int i = 0; i < frame->GetBuildInfoDlg()->OutputList()->count(); ++i)
            lines << frame->GetBuildInfoDlg()->OutputList()->item(i)->text();
        return lines;
    }
    // A dialog's push button that reads so.
    static QPushButton* Button(QWidget& dialog, const QString& text) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
    // Whether a command is offered, its state brought up to date as when the program is idle.
    bool Enabled(UINT id) {
        frame->UpdateCommandUI();
        return frame->Action(id)->isEnabled();
    }
    // File > Page Setup as the user fills it once it is up: the paper, the orientation, OK.
    void PageSetup(QPageSize::PageSizeId paper, bool landscape) {
        // The dialog's hook is a plain function: the choice waits for it here.
        static QPageSize::PageSizeId s_paper;
        static bool s_landscape;
        s_paper = paper;
        s_landscape = landscape;
        const auto saved = vld::diagram::qt::QtCommandHost::s_dialogShown;
        vld::diagram::qt::QtCommandHost::s_dialogShown = [](QDialog& dialog) {
            QTimer::singleShot(0, &dialog, [&dialog, paper = s_paper, landscape = s_landscape] {
                auto* turn = dialog.findChild<QRadioButton*>(landscape ? QStringLiteral("landscape")
                                                                       : QStringLiteral("portrait"));
                auto* size = dialog.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
                if (!turn || !size) return dialog.reject();
                for (int i = 0; i < size->count(); ++i)
                    if (size->itemData(i).value<QPageSize>().id() == paper) size->setCurrentIndex(i);
                turn->click();
                dialog.accept();
            });
            return dialog.exec();
        };
        Command(57605);
        vld::diagram::qt::QtCommandHost::s_dialogShown = saved;
    }
    // "Device Setup" on the active document, its device index typed.
    void MoveToDevice(const QString& number) {
        Answer<BWDlg>([number](BWDlg& dialog) {
            if (auto* index = dialog.findChild<QLineEdit*>(QStringLiteral("idc_205"))) {
                index->setFocus();
                index->selectAll();
                QTest::keyClicks(index, number);
                if (QPushButton* ok = Button(dialog, QStringLiteral("OK")))
                    return QTest::mouseClick(ok, Qt::LeftButton);
            }
            ADD_FAILURE() << "no device index or no OK";
            dialog.reject();
        });
        Command(32854);
    }
    // A rack with a second single-processor device of the first device's type.
    static void AddSecondDevice() {
        vld::sim::Config racks = vld::sim::defaultConfig();
        vld::sim::RackConfig third = racks.racks.at(0);
        third.number = 3;
        third.devices = {racks.racks.at(0).devices.at(0)};
        racks.racks.push_back(third);
        vld::sim::instance().configure(racks);
    }
    // A sheet point where the canvas shows it.
    QPoint OnCanvas(POINT logical) const {
        view->CurrentViewport()->GetODController()->LogicalToDevice(&logical, 1);
        return QPoint(logical.x, logical.y);
    }

    std::vector<std::unique_ptr<QTimer>> answers;
    std::unique_ptr<CKTApp> app;
    CMainFrame* frame = nullptr;
    CKTView* view = nullptr;
    CKTDoc* doc = nullptr;
};

TEST_F(NewStudio, TheFirstCircuitOfANewDocumentRunsWithoutSwitches) {
    Start(Env({}));
    // Over USB the built-in rack's eight-processor device loads nothing: the new document lands
    // on one it can load.
    EXPECT_EQ(app->InterfaceCode(), 0);
    EXPECT_NE(doc->GetConnectedDevice(), 0);
    EXPECT_LT(doc->GetDeviceWord() >> 16 & 0xFF, 15) << std::hex << doc->GetDeviceWord();

    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    using namespace vld::circuit::testing;
    const Chain chain = PlaceChain(builder, sheet);
    KTSymbol* display = builder.Place(sheet, kValueDisplay, 360, 180);
    ASSERT_TRUE(chain.gain && display);
    ASSERT_TRUE(builder.Link(sheet, chain.gain, "OUT1", display, "INP1"));

    Command(32838);
    EXPECT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

// A circuit of the older format (its counter "Level" carries no value label), saved once (it
// becomes the embedded kind), built, loaded and run: "+" and "-" send the counter's columns, and
// the pointer on them says nothing of a build.
TEST_F(NewStudio, AnOlderCircuitSavedOnceSendsItsCounter) {
    const char* data = std::getenv("VLD_CIRCUIT_DATA");
    ASSERT_NE(data, nullptr);
    const fs::path older = dir / "counter.ktx";
    fs::copy_file(fs::path(data) / "counter_unlabelled.ktx", older);
    Start(Env({older.string()}));
    boxes.answers = {vld::ui::IDOK};
    Command(57603);
    ASSERT_EQ(fs::path(doc->GetPathName().GetString()).filename(), "counter.khx");
    CKTModel& sheet = *doc->GetPage(0)->model;
    KTSymbol* counter = SymbolOf(sheet, KTSymbol::kDataTable);
    KTSymbol* gain = SymbolOf(sheet, vld::circuit::testing::kGain);
    ASSERT_TRUE(counter && gain);
    Command(32838);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << BuildPane().join('\n').toStdString();
    const auto factor = [&] {
        return std::bit_cast<float>(
            FirstProcessor(doc->GetConnectedDevice())->chain.at(static_cast<std::size_t>(gain->ComponentIndex() - 1)).params[8]);
    };
    EXPECT_EQ(factor(), 0.5f);
    CTAvixController* controller = dynamic_cast<CTAvixController*>(view->CurrentViewport()->GetODController());
    ASSERT_NE(controller, nullptr);
    for (const auto& [port, column, value] : {std::tuple{"INC_HIT", 2, 1.5f}, std::tuple{"DEC_HIT", 1, 0.5f}}) {
        CODPortComponent* hit = nullptr;
        for (int i = 0; i < counter->GetPortCount(); ++i)
            if (counter->GetPort(i)->GetName() == port) hit = counter->GetPort(i);
        ASSERT_NE(hit, nullptr) << port;
        POINT at = hit->GetLocation();
        controller->LogicalToDevice(&at, 1);
        QWidget* canvas = view->Host();
        // The pointer rests on the button while the displays refresh: its tip reads the port.
        QTest::mouseMove(canvas, QPoint(at.x, at.y));
        controller->OnTimer(CTAvixController::kRefreshTimer);
        doc->RefreshRunTimeDisplays(1, controller);
        QApplication::processEvents();
        QMetaObject::invokeMethod(
            canvas, [canvas, at] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(at.x, at.y)); },
            Qt::QueuedConnection);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(at.x, at.y));
        QApplication::processEvents();
        EXPECT_EQ(counter->m_nCurColumn, column) << port << BuildPane().join('\n').toStdString();
        EXPECT_EQ(factor(), value) << port;
    }
    EXPECT_FALSE(BuildPane().join('\n').contains("was placed after")) << BuildPane().join('\n').toStdString();
}

// Edit > "Change Component Parameter" on the shipped example, as its user fills the dialog:
// a float parameter, whose face shows no name, is found by the name its parameter dialog shows
// and changed on every page; a name no component has changes nothing and says so.
TEST_F(NewStudio, ChangeComponentParameterFindsEveryParameterByItsName) {
    const fs::path example = dir / "ConstGainSink.ktx";
    fs::copy_file(Stage() / "examples" / "ConstGainSink.ktx", example);
    Start(Env({example.string()}));
    CKTModel& sheet = *doc->GetPage(0)->model;
    KTSymbol* source = SymbolOf(sheet, vld::circuit::testing::kConst);
    KTSymbol* amp = SymbolOf(sheet, vld::circuit::testing::kGain);
    ASSERT_TRUE(source && amp);
    const std::string question = "Found/Replaced 1 Occurrence(s),  Continue with Replace?";
    struct Row {
        const char* name;
        const char* value;
        std::vector<std::string> told;
        float gain, constant;
    } rows[] = {
        {"Gain", "2.5", {question}, 2.5f, 0.5f},
        {"Nothing", "7", {"No Occurrences Found"}, 2.5f, 0.5f},
        {"Value", "-3", {question}, 2.5f, -3.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.shown.clear();
        boxes.answers = {vld::ui::IDYES};
        doc->SetModifiedFlag(FALSE);
        sheet.SetModifiedFlag(FALSE);
        Answer<CFRDlg>([&row](CFRDlg& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Change Parameter");
            dialog.MatchCase()->setChecked(true);
            dialog.MatchEntireWord()->setChecked(false);
            for (auto [box, text] : {std::pair{dialog.FindText(), row.name}, std::pair{dialog.ReplaceText(), row.value}}) {
                box->lineEdit()->selectAll();
                QTest::keyClicks(box->lineEdit(), QString::fromLatin1(text));
            }
            QTest::mouseClick(dialog.ScopeButton(2), Qt::LeftButton);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        });
        Command(33083);
        EXPECT_EQ(boxes.Texts(), row.told);
        EXPECT_EQ(amp->GetParameter(1), row.gain);
        EXPECT_EQ(source->GetParameter(1), row.constant);
        EXPECT_EQ(doc->IsModified() != FALSE, row.told.front() == question);
    }
}

// "Change Component Parameter" typed into: a file parameter takes the name as the file system
// has it, whatever its characters (as the parameter dialog's Find stores it); a text parameter
// told of characters it cannot keep is left as it was, and the next change works.
TEST_F(NewStudio, ChangeComponentParameterStoresFileNamesAsTheFileSystemHasThem) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    KTSymbol* source = builder.Place(sheet, 422, 60, 60);  // SrcFile: PAR1 "File", a file name
    KTSymbol* root = builder.Place(sheet, 433, 60, 260);   // wyScalar: PAR1 "Root", a text
    ASSERT_TRUE(source && root);
    root->SetStringParameter(1, "before");
    const std::string question = "Found/Replaced 1 Occurrence(s),  Continue with Replace?";
    const struct Row {
        const char* find;
        QString typed;
        std::string file, text;  // the parameters' bytes after it
        std::vector<std::string> told;
    } rows[] = {
        {"File", QStringLiteral("/data/d\u00e5ta.f32"), "/data/d\xc3\xa5ta.f32", "before", {question}},
        {"File", QStringLiteral("/data/\u03a9\u03bc\u03ad\u03b3\u03b1_\u5730\u56f3.f32"),
         "/data/\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1_\xe5\x9c\xb0\xe5\x9b\xb3.f32", "before", {question}},
        {"Root", QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1"), "/data/\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1_\xe5\x9c\xb0\xe5\x9b\xb3.f32",
         "before", {"The text typed has characters parameter 'Root' cannot keep: it was not changed."}},
        {"Root", QStringLiteral("caf\u00e9"), "/data/\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1_\xe5\x9c\xb0\xe5\x9b\xb3.f32",
         "caf\xe9", {question}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        boxes.shown.clear();
        boxes.answers = {vld::ui::IDYES};
        Answer<CFRDlg>([&row](CFRDlg& dialog) {
            dialog.MatchCase()->setChecked(true);
            for (auto [box, text] : {std::pair{dialog.FindText(), QString::fromLatin1(row.find)},
                                     std::pair{dialog.ReplaceText(), row.typed}}) {
                box->lineEdit()->selectAll();
                // Each character as a keyboard of its script delivers it: a key event with its text.
                for (const QChar ch : text) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QCoreApplication::sendEvent(box->lineEdit(), &press);
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QCoreApplication::sendEvent(box->lineEdit(), &release);
                }
            }
            QTest::mouseClick(dialog.ScopeButton(2), Qt::LeftButton);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        });
        Command(33083);
        EXPECT_EQ(boxes.Texts(), row.told);
        EXPECT_EQ(source->GetStringParameter(1).str(), row.file);
        EXPECT_EQ(root->GetStringParameter(1).str(), row.text);
        // The sheet's label shows the name's characters, one the circuit's text has none for
        // as '?', never the bytes of the name one by one.
        const auto* label = dynamic_cast<CODTextComponent*>(source->FindParameterLabel("PAR", 1));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText().str(), "File=" + vld::text::NameToCp1252(row.file));
    }
    const auto* label = dynamic_cast<CODTextComponent*>(source->FindParameterLabel("PAR", 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText().str(), "File=/data/?????_??.f32");
}

// A start-up script or a macro's design script that never ends, run by "Build, Load and Run": a
// box names it while the window goes on answering, and its Stop ends the script. The Build pane
// tells why the build failed; without the script the next build runs.
TEST_F(NewStudio, ALoopingScriptOfABuildLeavesTheWindowAnsweringAndIsStopped) {
    const fs::path macroFile = dir / "Spin.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(macroFile.string()); };
    Start(std::move(env));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_TRUE(PlaceChain(builder, sheet).gain);
    CMeasuringDC dc;
    const char* loop = "Sub Main\r\n  Dim n\r\n  Do While n < 10\r\n    VLD.ReturnValue = n\r\n  Loop\r\nEnd Sub\r\n";
    WriteGainMacroFile(builder, dc, macroFile, {"In1"}, "[Script]\r\nSub Main()\r\n  Do\r\n  Loop\r\nEnd Sub");

    const struct {
        const char* name;
        std::function<CODComponent*()> place;  // the component whose script loops
        const char* shown;                     // how the box begins
        const char* told;                      // in the Build pane
        int runningAfter;                      // the stopped build's document state
    } cases[] = {
        {"start-up script",
         [&]() -> CODComponent* {
             KTSymbol* init = builder.Place(sheet, 455, 60, 200);
             if (!init) return nullptr;
             init->SetLabelText("InitScript", TRUE);
             init->SetStringParameter(1, loop);
             return init;
         },
         "The script of macro tag InitScript", "Macro tag:  InitScript", 0},
        {"design script",
         [&]() -> CODComponent* {
             // "Circuit Macros", the file chosen, the macro dropped with a click on the sheet.
             const int before = sheet.GetChildCount();
             Command(33020);
             QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({200, 300}));
             return sheet.GetChildCount() == before + 1 ? sheet.GetChild(before) : nullptr;
         },
         // the compile stops before the load: the circuit loaded before runs on
         "The design script of macro ", "Design script of macro ", CKTDoc::kRunning},
    };
    // What the user does whenever the box is up (a design script also runs when its macro is
    // dropped): the main window is repainted meanwhile, then the box's Stop is clicked as the
    // window system delivers a click.
    QString shown;
    bool repainted = false;
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != QStringLiteral("ScriptRunBox") || !box->windowHandle()) return;
        auto* stop = box->findChild<QPushButton*>(QStringLiteral("Stop"));
        if (!stop || !stop->isVisible()) return;
        if (auto* label = box->findChild<QLabel*>()) shown = label->text();
        paints.count = 0;
        frame->installEventFilter(&paints);
        frame->update();
        repainted = QTest::qWaitFor([&] { return paints.count > 0; }, 30000);
        frame->removeEventFilter(&paints);
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, stop->mapTo(box, stop->rect().center()));
    });
    poll.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CODComponent* looping = c.place();
        ASSERT_NE(looping, nullptr);
        shown.clear();
        repainted = false;
        frame->GetBuildInfoDlg()->OutputList()->clear();
        Command(32838);
        EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.shown))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" is running."))) << shown.toStdString();
        EXPECT_TRUE(repainted) << "the window did not answer while the script ran";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box went with the run";
        EXPECT_EQ(doc->GetState() & CKTDoc::kRunning, c.runningAfter);
        const std::string told = BuildPane().join(u'|').toStdString();
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_NE(told.find("Code execution has been interrupted in line "), std::string::npos) << told;

        ASSERT_TRUE(sheet.RemoveChild(looping));
        Command(32838);
        EXPECT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    }
    poll.stop();
}

// The File bar's editor buttons name what they do: a click on the one named Pan arms the pan
// tool, on Zoom the zoom tool, and Zoom to Fit fits the sheet's components into the view.
TEST_F(NewStudio, TheFileBarsPanAndZoomButtonsDoWhatTheyName) {
    Start(Env({}));
    QToolBar* bar = frame->ToolBar(vld::shell::kFileBar);
    ASSERT_NE(bar, nullptr);
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    PlaceChain(builder, *doc->GetPage(0)->model);
    CODController* ctl = view->CurrentViewport()->GetODController();
    // The button a user finds by the name it shows, clicked.
    const auto click = [&](const QString& name) {
        frame->UpdateCommandUI();
        QWidget* button = nullptr;
        for (QAction* a : bar->actions())
            if (a->toolTip().remove(QLatin1Char('&')) == name) button = bar->widgetForAction(a);
        EXPECT_NE(button, nullptr) << name.toStdString();
        if (button) QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    };
    struct Case {
        const char* name;
        int state;
    } const tools[] = {{"Pan", 46}, {"Zoom", 43}};
    for (const Case& k : tools) {
        const CSize zoom = view->CurrentViewport()->GetMagnification();
        click(QString::fromLatin1(k.name));
        EXPECT_EQ(ctl->GetState(), k.state) << k.name;
        EXPECT_EQ(view->CurrentViewport()->GetMagnification(), zoom) << k.name;
        ctl->SetState(CODController::Idle);
    }
    // Zoom to Fit arms no tool: the components fill the view.
    const CSize before = view->CurrentViewport()->GetMagnification();
    click(QStringLiteral("Zoom to Fit"));
    EXPECT_NE(view->CurrentViewport()->GetMagnification(), before);
    EXPECT_EQ(ctl->GetState(), CODController::Idle);
}

TEST_F(NewStudio, TheSheetMenuAddsDuplicatesSetsUpAndDeletesSheets) {
    Start(Env({}));
    const QPoint empty(400, 300);
    // One sheet: nothing to delete.
    const QStringList items = RightClick(empty);
    EXPECT_EQ(items, (QStringList{"+Add Sheet", "-Delete Sheet", "+Duplicate Sheet", "+Sheet Setup",
                                  doc->IsCommandEnabled(CKTView::ID_ASSIGN_DSP) ? "+Assign DSP" : "-Assign DSP"}));
    EXPECT_EQ(Tabs(), QStringList{"Sheet 0"});

    RightClick(empty, "Add Sheet");
    EXPECT_EQ(Tabs(), (QStringList{"Sheet 0", "Sheet 1"}));
    EXPECT_EQ(doc->GetCurrentPageIndex(), 1);
    EXPECT_TRUE(RightClick(empty).contains("+Delete Sheet"));

    // The copy takes the sheet's components.
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_NE(builder.Place(*doc->GetPage(1)->model, vld::circuit::testing::kGain, 60, 60), nullptr);
    RightClick(empty, "Duplicate Sheet");
    ASSERT_EQ(Tabs(), (QStringList{"Sheet 0", "Sheet 1", "Sheet 2"}));
    EXPECT_EQ(doc->GetPage(2)->model->GetChildCount(), 1);

    Answer<CPageSpec>([](CPageSpec& dialog) {
        dialog.NameEdit()->setText(QStringLiteral("Filters"));
        dialog.accept();
    });
    RightClick(empty, "Sheet Setup");
    EXPECT_EQ(Tabs(), (QStringList{"Sheet 0", "Sheet 1", "Filters"}));

    // Delete asks first; the last tab gone, the first is selected.
    boxes.answers = {vld::ui::IDNO};
    RightClick(empty, "Delete Sheet");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Are you sure you want to delete Filters?"});
    EXPECT_EQ(Tabs().size(), 3);
    boxes.answers = {vld::ui::IDYES};
    RightClick(empty, "Delete Sheet");
    EXPECT_EQ(Tabs(), (QStringList{"Sheet 0", "Sheet 1"}));
    EXPECT_EQ(doc->GetPageCount(), 2);
    EXPECT_EQ(doc->GetCurrentPageIndex(), 0);
    EXPECT_EQ(view->CurrentViewport(), doc->GetPage(0)->viewport.get());
}

TEST_F(NewStudio, EveryHandledCommandIsOfferedAndReachesItsHandler) {
    std::vector<vld::shell::FileDialogRequest> asked;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest& r) {
        asked.push_back(r);
        return std::optional<std::string>((dir / "One.khm").string());
    };
    Start(std::move(env));
    const auto offers = [](const std::vector<UINT>& ids, UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    const std::vector<UINT> file = MenuCommands("File"), edit = MenuCommands("Edit");
    for (UINT id : {57605u, 57609u, 33030u}) EXPECT_TRUE(offers(file, id)) << id;
    EXPECT_TRUE(offers(edit, 225u));
    for (UINT id : {225u, 57605u, 57609u, 33030u, 33060u}) ASSERT_NE(frame->Action(id), nullptr) << id;
    EXPECT_EQ(frame->Action(225)->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    EXPECT_EQ(frame->Action(57605)->text(), QStringLiteral("Page Setup"));
    EXPECT_EQ(frame->Action(57609)->text(), QStringLiteral("Print Pre&view"));
    EXPECT_EQ(frame->Action(33030)->text(), QStringLiteral("Save Macro File"));
    // The script tag's button names the script tag.
    EXPECT_EQ(frame->Action(33060)->text(), QStringLiteral("Place Script Tag"));
    EXPECT_EQ(frame->Action(33060)->toolTip(), QStringLiteral("Tag"));

    // Ctrl+I indexes the selected channels.
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *doc->GetPage(0)->model;
    KTSymbol* a = builder.Place(sheet, vld::circuit::testing::kGain, 60, 60);
    KTSymbol* b = builder.Place(sheet, vld::circuit::testing::kGain, 60, 200);
    ASSERT_TRUE(a && b);
    // As the parameter dialog's name field gives them.
    a->SetLabelText("Sig~1", TRUE);
    b->SetLabelText("Sig~2", TRUE);
    CODController* ctl = view->CurrentViewport()->GetODController();
    ctl->Select(a);
    ctl->Select(b);
    bool indexing = false;
    Answer<CIndexDlg>([&](CIndexDlg& dialog) {
        indexing = true;
        dialog.StepEdit()->setText(QStringLiteral("1"));
        dialog.ChannelsBox()->setChecked(true);
        dialog.accept();
    });
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    view->Host()->setFocus();
    frame->UpdateCommandUI();  // as when the program falls idle
    QTest::keyClick(view->Host(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(indexing);
    EXPECT_EQ(std::string(a->GetLabel().GetString()), "Sig~2");
    EXPECT_EQ(std::string(b->GetLabel().GetString()), "Sig~3");

    // Page Setup opens the page set-up of the sheets.
    static QString pageDialog;
    pageDialog.clear();
    {
        const auto saved = vld::diagram::qt::QtCommandHost::s_dialogShown;
        vld::diagram::qt::QtCommandHost::s_dialogShown = [](QDialog& dialog) {
            pageDialog = QString::fromLatin1(dialog.metaObject()->className());
            return static_cast<int>(QDialog::Rejected);
        };
        Command(57605);
        vld::diagram::qt::QtCommandHost::s_dialogShown = saved;
    }
    EXPECT_EQ(pageDialog, QStringLiteral("QPageSetupDialog"));

    // Print Preview shows every sheet's pages.
    bool previewed = false;
    Answer<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
        previewed = true;
        dialog.reject();
    });
    Command(57609);
    EXPECT_TRUE(previewed);

    // A document of one sheet is saved as a macro file under the chosen name.
    Command(33030);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].open);
    EXPECT_TRUE(fs::exists(dir / "One.khm"));
}

// Window > Cascade leaves every document usable: each window whole, most of the client area,
// a title bar's height down and right of the one below it, the active one on top; each carries
// the document picture.
TEST_F(NewStudio, CascadeKeepsEveryDocumentWindowUsable) {
    Start(Env({}));
    Command(57600);
    Command(57600);
    QMdiArea* area = frame->MdiArea();
    const QList<QMdiSubWindow*> windows = area->subWindowList();
    ASSERT_EQ(windows.size(), 3);
    area->setActiveSubWindow(windows[1]);
    QMenu* menu = Menu(QStringLiteral("Window"));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QAction* cascade = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("&Cascade")) cascade = a;
    ASSERT_NE(cascade, nullptr);
    cascade->trigger();
    QApplication::processEvents();

    const QRect client = area->viewport()->rect();
    const QImage picture = vld::shell::DocumentIcon().pixmap(32).toImage();
    for (QMdiSubWindow* w : windows) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMaximized() || w->isMinimized() || w->isShaded());
        EXPECT_TRUE(client.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
        EXPECT_GE(w->width(), client.width() * 3 / 4);
        EXPECT_GE(w->height(), client.height() * 3 / 4);
        // The canvas inside is a working size, not a strip.
        EXPECT_GE(w->widget()->height(), client.height() / 2);
        EXPECT_EQ(w->windowIcon().pixmap(32).toImage(), picture);
    }
    const QList<QMdiSubWindow*> stacked = area->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stacked.size(), 3);
    EXPECT_EQ(stacked.back(), windows[1]);
    EXPECT_EQ(area->activeSubWindow(), windows[1]);
    const int step = stacked[1]->y() - stacked[0]->y();
    EXPECT_GE(step, 8);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(stacked[i]->pos() - stacked[i - 1]->pos(), QPoint(step, step)) << i;
        EXPECT_EQ(stacked[i]->size(), stacked[0]->size()) << i;
    }
}

// The link tool draws a right-angled link between the ports it joins.
TEST_F(NewStudio, TheLinkToolDrawsRightAngledLinks) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *doc->GetPage(0)->model;
    const auto [source, gain] = PlaceSourceAndGain(builder, sheet);
    ASSERT_TRUE(source && gain);
    QWidget* canvas = view->Host();
    const auto at = [this](POINT logical) { return OnCanvas(logical); };
    const POINT from = Port(source, "OUT1")->GetLocation(), to = Port(gain, "INP1")->GetLocation();
    ASSERT_NE(from.y, to.y);
    Command(32930);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(canvas, at(to));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(to));
    ASSERT_EQ(Links(sheet).size(), 1u);
    CODLinkComponent* link = Links(sheet).front();
    EXPECT_NE(dynamic_cast<CODOrthogonalLinkShape*>(link->GetLinkShape()), nullptr);
    EXPECT_EQ(link->GetStartPort(), Port(source, "OUT1"));
    EXPECT_EQ(link->GetEndPort(), Port(gain, "INP1"));
    std::vector<POINT> points;
    link->GetVertexArray(points);
    ASSERT_GE(points.size(), 3u) << "a bend between ports at different heights";
    for (std::size_t i = 1; i < points.size(); ++i)
        EXPECT_TRUE(points[i].x == points[i - 1].x || points[i].y == points[i - 1].y) << "segment " << i;
    EXPECT_EQ(points.front().x, from.x);
    EXPECT_EQ(points.front().y, from.y);
    EXPECT_EQ(points.back().x, to.x);
    EXPECT_EQ(points.back().y, to.y);
}

// Esc ends the link tool, whether the link has its first port yet or not: nothing is added and
// a later click on a port starts nothing.
TEST_F(NewStudio, EscapeEndsTheLinkBeingDrawn) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *doc->GetPage(0)->model;
    const auto [source, gain] = PlaceSourceAndGain(builder, sheet);
    ASSERT_TRUE(source && gain);
    CODController* ctl = view->CurrentViewport()->GetODController();
    QWidget* canvas = view->Host();
    const auto at = [this](POINT logical) { return OnCanvas(logical); };
    const QPoint from = at(Port(source, "OUT1")->GetLocation()), to = at(Port(gain, "INP1")->GetLocation());
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "link begun at a port" : "link tool only");
        Command(32930);
        if (started) {
            QTest::mouseClick(canvas, Qt::LeftButton, {}, from);
            QTest::mouseMove(canvas, (from + to) / 2);
            ASSERT_EQ(ctl->GetState(), CODController::LinkDrawing);
        } else {
            ASSERT_EQ(ctl->GetState(), CODController::LinkTool);
        }
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Escape);
        EXPECT_EQ(ctl->GetState(), CODController::Idle);
        QTest::mouseMove(canvas, to);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, to);
        EXPECT_NE(ctl->GetState(), CODController::LinkDrawing);
        EXPECT_TRUE(Links(sheet).empty());
    }
}

// A new macro design as a user starts one: nothing to save until something is placed, its
// macro tools on, and Save As proposes "UntitledN.khm"; the build output then names that file.
TEST_F(NewStudio, ANewMacroDesignIsCleanAndSavedAsAMacroFile) {
    std::vector<vld::shell::FileDialogRequest> asked;
    const fs::path saved = dir / "Untitled2.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest& r) {
        asked.push_back(r);
        return std::optional<std::string>(saved.string());
    };
    Start(std::move(env));
    Command(33029);
    CKTDoc* design = frame->GetActiveDocument();
    ASSERT_NE(design, nullptr);
    ASSERT_NE(design, doc);
    ASSERT_TRUE(design->IsMacroDesign());
    EXPECT_FALSE(design->IsModified());
    EXPECT_FALSE(frame->MdiArea()->activeSubWindow()->windowTitle().contains(u'*'))
        << frame->MdiArea()->activeSubWindow()->windowTitle().toStdString();
    frame->UpdateCommandUI();
    // "Macro Tools" on the Components bar.
    ASSERT_NE(frame->Action(33025), nullptr);
    EXPECT_TRUE(frame->Action(33025)->isEnabled());

    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *design->GetPage(0)->model;
    KTSymbol* in = builder.Place(sheet, kMacroGroupIn, 40, 40);
    ASSERT_NE(in, nullptr);
    in->SetLabelText("In1", TRUE);
    KTSymbol* gain = builder.Place(sheet, vld::circuit::testing::kGain, 200, 40);
    ASSERT_NE(builder.Link(sheet, in, "OUT1", gain, "INP1"), nullptr);
    sheet.SetModifiedFlag(TRUE);

    Command(57604);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].proposed, "Untitled2.khm");
    EXPECT_EQ(asked[0].defaultExtension, CString("khm"));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(design->GetPathName().str(), saved.string());
    const QStringList lines = BuildPane();
    EXPECT_TRUE(lines.contains(QStringLiteral("---------      Compile Started:  File Name:  %1      --------")
                                   .arg(QString::fromStdString(saved.string()))))
        << lines.join(u'\n').toStdString();
}

// "Edit File on Disk" on a placed macro opens its file as a macro design; asked again while the
// design is open, it brings that window to the front instead of opening the file twice.
TEST_F(NewStudio, EditFileOnDiskOpensTheMacrosDesignOrBringsItToTheFront) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "Amp.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(file.string()); };
    Start(std::move(env));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});

    // "Circuit Macros", the file chosen, the macro dropped with a click on the sheet.
    Command(33020);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({200, 150}));
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_EQ(sheet.GetChildCount(), 1);
    CODComponent* macro = sheet.GetChild(0);
    ASSERT_TRUE(KTGetMacroServices()->IsMacroSymbol(macro));
    const QPoint onMacro = OnCanvas(macro->GetBounds().CenterPoint());

    EXPECT_TRUE(RightClick(onMacro, "Edit File on Disk").contains("+Edit File on Disk"));
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 2) << "the macro's file opens";
    CKTDoc* design = frame->GetActiveDocument();
    ASSERT_TRUE(design && design != doc);
    EXPECT_TRUE(design->IsMacroDesign());
    EXPECT_EQ(design->GetPathName().str(), file.string());
    QMdiSubWindow* designWindow = frame->MdiArea()->activeSubWindow();
    EXPECT_EQ(designWindow->windowTitle(), QStringLiteral("Amp.khm"));

    // The circuit's tab clicked, the same command again.
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_TRUE(tabs && tabs->count() == 2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), doc);
    RightClick(onMacro, "Edit File on Disk");
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 2) << "not opened twice";
    EXPECT_EQ(frame->GetActiveDocument(), design);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), designWindow);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

// A macro design's script tried out as its user does it: a double-click on the script
// component, "Edit" on its Script row, F5 in "VBA Script". The run sees the variables the
// design defines, as the compiled macro does; the studio's own box, which the design object
// opens for a variable it does not know, takes the user's Return; the editor goes on (F5 runs
// again, the user writes on), and OK keeps what the user wrote.
TEST_F(NewStudio, AMacroScriptTriedInTheEditorSeesTheDesignAndItsBoxIsAnswered) {
    CKTApp::Environment env = Env({});
    env.ownMessageBoxes = true;
    Start(std::move(env));
    Command(33029);
    CKTDoc* design = frame->GetActiveDocument();
    ASSERT_TRUE(design && design->IsMacroDesign());
    auto* designView = dynamic_cast<CKTView*>(frame->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(designView, nullptr);
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *design->GetPage(0)->model;
    KTSymbol* level = builder.Place(sheet, kMacroParameter, 40, 40);
    KTSymbol* script = builder.Place(sheet, kMacroScript, 240, 40);
    ASSERT_TRUE(level && script);
    level->SetLabelText("Level", TRUE);
    level->SetParameter(1, 2.0f);  // a number
    level->SetStringParameter(3, "3,0,10");
    const CString code = "[Script]\r\nSub Main()\r\n  Dim x\r\n  x = VLD.GetMacVar(\"Nope\")\r\n"
                         "  VLD.SetCmpPar \"Amp.Gain\", VLD.GetMacVar(\"Level\")\r\nEnd Sub";
    script->SetStringParameter(1, code);

    // Each box is answered with Return once it is up; one that stays up after its answer is
    // closed all the same, so the test can say so.
    QStringList boxes;
    bool gaveUp = false;
    QPointer<QMessageBox> answered;
    QTimer boxPoll;
    boxPoll.setInterval(10);
    QObject::connect(&boxPoll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box != answered) {
            answered = box;
            boxes << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            gaveUp = true;
            box->hide();  // ends its loop whatever becomes of its input
        }
    });
    std::string shown, shownAgain;
    bool editorActive = false;
    Answer<ParamEdit>([&](ParamEdit& parameters) {
        Answer<CVBEditDlg>([&](CVBEditDlg& editor) {
            QApplication::setActiveWindow(&editor);
            boxPoll.start();
            QTest::keyClick(editor.Editor(), Qt::Key_F5);
            shown = editor.Output()->toPlainText().toStdString();
            // The box answered, the editor is the window the keys go to: F5 runs again.
            editorActive = QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor; }, 30000);
            editor.Output()->clear();
            QTest::keyClick(editor.Editor(), Qt::Key_F5);
            shownAgain = editor.Output()->toPlainText().toStdString();
            boxPoll.stop();
            QTest::keyClick(editor.Editor(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(editor.Editor(), Qt::Key_Return);
            QTest::keyClicks(editor.Editor(), "' tried");
            QTest::mouseClick(editor.OkButton(), Qt::LeftButton);
        });
        QTest::mouseClick(parameters.FindButton(0), Qt::LeftButton);
        parameters.accept();
    });
    POINT centre = script->GetBounds().CenterPoint();
    designView->CurrentViewport()->GetODController()->LogicalToDevice(&centre, 1);
    QTest::mouseDClick(designView->Host(), Qt::LeftButton, {}, QPoint(centre.x, centre.y));

    EXPECT_FALSE(gaveUp) << "the box did not take the Return";
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    for (const QString& box : boxes)
        EXPECT_TRUE(box.contains("Specified smart value (\"Nope\") not found")) << box.toStdString();
    EXPECT_NE(shown.find("Amp.Gain.val=3; "), std::string::npos) << shown;
    EXPECT_NE(shown.find("ErrorMsg:"), std::string::npos) << shown;
    EXPECT_TRUE(editorActive) << "the answered box left the editor inactive";
    EXPECT_EQ(shownAgain, shown);
    const CString kept = script->GetStringParameter(1);
    EXPECT_EQ(kept.Left(code.GetLength()), code) << kept;
    EXPECT_TRUE(kept.str().ends_with("' tried")) << kept;
    design->SetModifiedFlag(FALSE);
    design->SetChangedMark(FALSE);
    for (int i = 0; i < design->GetPageCount(); ++i) design->GetPage(i)->model->SetModifiedFlag(FALSE);
}

// The page set up is the page printed: Page Setup to Letter landscape, then Print to a PDF file
// gives Letter landscape pages, and the preview shows the same page. A drawing that fits one
// page prints on one page.
TEST_F(NewStudio, ThePageSetUpIsThePagePrintedAndASmallDrawingTakesOnePage) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *doc->GetPage(0)->model;
    using namespace vld::circuit::testing;
    // Narrower than a page, but across the line where a second page across begins when pages
    // are counted from the sheet's corner.
    KTSymbol* source = builder.Place(sheet, kConst, 600, 60);
    KTSymbol* gain = builder.Place(sheet, kGain, 740, 60);
    KTSymbol* sink = builder.Place(sheet, kSink, 880, 60);
    ASSERT_TRUE(source && gain && sink);
    ASSERT_TRUE(builder.Link(sheet, source, "OUT1", gain, "INP1"));
    ASSERT_TRUE(builder.Link(sheet, gain, "OUT1", sink, "INP1"));

    PageSetup(QPageSize::Letter, true);

    QPageLayout previewed;
    Answer<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
        previewed = dialog.printer()->pageLayout();
        dialog.reject();
    });
    Command(57609);
    EXPECT_EQ(previewed.pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(previewed.orientation(), QPageLayout::Landscape);

    const fs::path pdf = dir / "printed.pdf";
    Answer<QPrintDialog>([&](QPrintDialog& dialog) {
        // The file the user names in the dialog; the page is the one set up.
        dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog.printer()->setOutputFileName(QString::fromStdString(pdf.string()));
        dialog.done(QDialog::Accepted);
    });
    Command(57607);
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 1);
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"))
            .match(text);
    ASSERT_TRUE(box.hasMatch());
    EXPECT_NEAR(box.captured(1).toDouble(), 792.0, 1.0) << "11 in wide";
    EXPECT_NEAR(box.captured(2).toDouble(), 612.0, 1.0) << "8.5 in high";
}

// What the PDF tools read of a printed file: each page's size in points and its text.
struct PdfPages {
    std::vector<QSizeF> sizes;
    QStringList texts;
};

PdfPages ReadPdf(const fs::path& pdf) {
    PdfPages out;
    const QString file = QString::fromStdString(pdf.string());
    QProcess info;
    info.start(QStringLiteral("/usr/bin/pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                    QStringLiteral("9999"), file});
    EXPECT_TRUE(info.waitForFinished(30000));
    const QRegularExpression size(QStringLiteral("^Page\\s+\\d+\\s+size:\\s+([0-9.]+)\\s+x\\s+([0-9.]+)\\s+pts"),
                                  QRegularExpression::MultilineOption);
    for (auto it = size.globalMatch(QString::fromUtf8(info.readAllStandardOutput())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    QProcess text;
    text.start(QStringLiteral("/usr/bin/pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(text.waitForFinished(30000));
    out.texts = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    if (!out.texts.isEmpty() && out.texts.back().trimmed().isEmpty()) out.texts.removeLast();
    return out;
}

// The left edge of the first word on any page of a printed file, in points; -1 without it.
double LeftOfWord(const fs::path& pdf, const QString& word) {
    QProcess text;
    text.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-bbox"), QString::fromStdString(pdf.string()),
                                                     QStringLiteral("-")});
    EXPECT_TRUE(text.waitForFinished(30000));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>%1</word>").arg(word))
            .match(QString::fromUtf8(text.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

// Fifteen gains, each with a text of its own beside it ("Qz10" to "Qz24"), over five columns
// and three rows: the texts.
QStringList PlaceLabelledGains(vld::circuit::testing::CircuitBuilder& builder, CKTModel& sheet) {
    QStringList labels;
    for (int k = 0; k < 15; ++k) {
        const int x = 60 + 300 * (k % 5), y = 60 + 260 * (k / 5);
        if (!builder.Place(sheet, vld::circuit::testing::kGain, x, y)) return {};
        labels << QStringLiteral("Qz%1").arg(k + 10);
        auto* text = new CODTextComponent;
        CMeasuringDC measure;
        text->CreateInRect(CRect(x, y + 100, x + 60, y + 120), &measure);
        text->SetText(CString(labels.back().toLatin1().constData()));
        sheet.AppendChild(text);
    }
    return labels;
}

// Fifteen gains over a sheet with A6 landscape pages set up: printed from the preview after its
// "Portrait", and from the print dialog on a smaller portrait paper, the pages are cut from the
// paper printed on, and every gain is printed whole; the preview opens again as Page Setup
// says; the dialog knows the pages and prints the range asked for.
TEST_F(NewStudio, PagesAreCutFromThePaperPrintedOnAndOnlyThePagesAskedForPrint) {
    ASSERT_TRUE(fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/pdftotext")) << "poppler-utils";
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    const QStringList labels = PlaceLabelledGains(builder, sheet);
    ASSERT_EQ(labels.size(), 15);
    PageSetup(QPageSize::A6, true);
    ASSERT_GT(sheet.PageSettings().GetPaperSize().cx, sheet.PageSettings().GetPaperSize().cy);
    const QSizeF a6(297.6, 419.5), a7(209.8, 297.6);
    // Every page of the paper, every gain on a page.
    const auto check = [&](const PdfPages& pages, QSizeF paper) {
        EXPECT_GT(pages.sizes.size(), 1u);
        EXPECT_EQ(pages.sizes.size(), static_cast<std::size_t>(pages.texts.size()));
        for (const QSizeF& page : pages.sizes) {
            EXPECT_NEAR(page.width(), paper.width(), 1.0);
            EXPECT_NEAR(page.height(), paper.height(), 1.0);
        }
        const QString all = pages.texts.join(u'\n');
        for (const QString& label : labels)
            EXPECT_TRUE(all.contains(label)) << label.toStdString() << " is printed on no page of:\n" << all.toStdString();
    };
    const auto toFile = [](QPrinter& printer, const fs::path& pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
    };

    // The preview turned to portrait, printed from there.
    const fs::path turned = dir / "turned.pdf";
    Answer<QPrintPreviewDialog>([&](QPrintPreviewDialog& preview) {
        EXPECT_EQ(preview.printer()->pageLayout().orientation(), QPageLayout::Landscape);
        QAction* portrait = nullptr;
        for (QAction* a : preview.findChildren<QAction*>())
            if (a->text() == QStringLiteral("Portrait")) portrait = a;
        QAction* print = vld::testing::PreviewPrintButton(preview);
        if (!portrait || !print) {
            ADD_FAILURE() << "no Portrait or Print in the preview";
            return preview.reject();
        }
        portrait->trigger();
        Answer<QPrintDialog>([&](QPrintDialog& ask) {
            toFile(*ask.printer(), turned);
            ask.done(QDialog::Accepted);
        });
        print->trigger();
        if (preview.isVisible()) preview.reject();
    });
    Command(57609);
    check(ReadPdf(turned), a6);

    // Page Setup is as it was: the next preview opens on it.
    EXPECT_GT(sheet.PageSettings().GetPaperSize().cx, sheet.PageSettings().GetPaperSize().cy);
    QPageLayout previewed;
    Answer<QPrintPreviewDialog>([&](QPrintPreviewDialog& preview) {
        previewed = preview.printer()->pageLayout();
        preview.reject();
    });
    Command(57609);
    EXPECT_EQ(previewed.pageSize().id(), QPageSize::A6);
    EXPECT_EQ(previewed.orientation(), QPageLayout::Landscape);

    // The print dialog's paper: A7 portrait.
    const fs::path smaller = dir / "smaller.pdf";
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        ask.printer()->setPageSize(QPageSize(QPageSize::A7));
        ask.printer()->setPageOrientation(QPageLayout::Portrait);
        toFile(*ask.printer(), smaller);
        ask.done(QDialog::Accepted);
    });
    Command(57607);
    check(ReadPdf(smaller), QSizeF(a7.width(), a7.height()));

    // All pages on the paper set up, then pages 2 to 3 of them: the dialog offers each page.
    const fs::path all = dir / "all.pdf", some = dir / "some.pdf";
    int offered = 0;
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        offered = ask.maxPage();
        EXPECT_EQ(ask.minPage(), 1);
        toFile(*ask.printer(), all);
        ask.done(QDialog::Accepted);
    });
    Command(57607);
    const PdfPages whole = ReadPdf(all);
    check(whole, QSizeF(a6.height(), a6.width()));
    EXPECT_EQ(offered, static_cast<int>(whole.sizes.size()));
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        ask.printer()->setPrintRange(QPrinter::PageRange);
        ask.printer()->setFromTo(2, 3);
        toFile(*ask.printer(), some);
        ask.done(QDialog::Accepted);
    });
    Command(57607);
    const PdfPages range = ReadPdf(some);
    ASSERT_GE(whole.texts.size(), 3);
    EXPECT_EQ(range.texts, whole.texts.mid(1, 2));
}

// The paper and margins chosen in the print dialog's Properties are those printed on: the pages
// offered follow the paper as Properties closes, a range the new paper does not hold is cut to
// it and told (never a blank page printed), the margins typed move the drawing on the paper,
// and a paper with no room inside its margins is told and not printed, the next print working.
TEST_F(NewStudio, ThePrintDialogsPaperAndMarginsAreThoseOfThePrint) {
    ASSERT_TRUE(fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/pdftotext")) << "poppler-utils";
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_EQ(PlaceLabelledGains(builder, sheet).size(), 15);
    PageSetup(QPageSize::Letter, false);
    const CODPageSettings& set = sheet.PageSettings();
    const double setLeftMm = (set.m_dwFlags & PSD_INTHOUSANDTHSOFINCHES) ? set.m_margins.left * 0.0254
                                                                         : set.m_margins.left / 100.0;

    // The unit box of a page set-up switched to millimetres as the user picks them.
    const auto millimetres = [](QComboBox& unit) {
        for (int i = 0; i < unit.count(); ++i)
            if (unit.itemData(i).value<QPageLayout::Unit>() == QPageLayout::Millimeter) {
                unit.setCurrentIndex(i);
                emit unit.activated(i);
            }
    };
    // Properties as the user fills them once up: the paper, the orientation, the left margin
    // in millimetres (as shown when negative), OK. What the left margin showed.
    const auto properties = [&](QPrintDialog& ask, QPageSize::PageSizeId paper, bool landscape, double leftMm) {
        double shown = -1.0;
        Answer<QDialog>([&](QDialog& props) {
            auto* size = props.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
            auto* unit = props.findChild<QComboBox*>(QStringLiteral("unitCombo"));
            auto* turn = props.findChild<QRadioButton*>(landscape ? QStringLiteral("landscape")
                                                                  : QStringLiteral("portrait"));
            auto* left = props.findChild<QDoubleSpinBox*>(QStringLiteral("leftMargin"));
            if (!size || !unit || !turn || !left) {
                ADD_FAILURE() << "no paper, unit, orientation or margin in " << props.metaObject()->className();
                return props.reject();
            }
            millimetres(*unit);
            for (int i = 0; i < size->count(); ++i)
                if (size->itemData(i).value<QPageSize>().id() == paper) size->setCurrentIndex(i);
            turn->click();
            shown = left->value();
            if (leftMm >= 0) left->setValue(leftMm);
            props.accept();
        });
        auto* button = ask.findChild<QPushButton*>(QStringLiteral("properties"));
        if (!button) ADD_FAILURE() << "no Properties";
        else button->click();
        return shown;
    };
    const auto toFile = [](QPrintDialog& ask, const fs::path& pdf) {
        auto* printers = ask.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = ask.findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_TRUE(printers && file);
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(QString::fromStdString(pdf.string()));
    };
    // Print pressed, where the print is expected: a dialog that stays says why, and is closed.
    const auto print = [&](QPrintDialog& ask) {
        ask.accept();
        if (!ask.isVisible()) return;
        ADD_FAILURE() << "Print refused: " << (boxes.Texts().empty() ? std::string() : boxes.Texts().back());
        ask.reject();
    };
    const QSizeF a5(419.5, 595.3), a3Landscape(1190.6, 841.9);

    // A5, smaller than the Letter set up: every page it makes is offered and printed.
    const fs::path small = dir / "a5.pdf";
    int offered = 0, spinMax = 0;
    double shownMm = -1.0;
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        shownMm = properties(ask, QPageSize::A5, false, -1.0);
        offered = ask.maxPage();
        if (auto* to = ask.findChild<QSpinBox*>(QStringLiteral("to"))) spinMax = to->maximum();
        toFile(ask, small);
        print(ask);
    });
    Command(57607);
    EXPECT_NEAR(shownMm, setLeftMm, 0.05) << "Properties show the margin set up";
    const PdfPages onA5 = ReadPdf(small);
    ASSERT_GT(onA5.sizes.size(), 1u);
    EXPECT_EQ(offered, static_cast<int>(onA5.sizes.size()));
    EXPECT_EQ(spinMax, offered);
    for (const QSizeF& page : onA5.sizes) EXPECT_NEAR(page.width(), a5.width(), 1.0);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();

    // The last page of Letter asked for, then A3 landscape: the range is cut to the pages A3
    // holds, the user is told, and the page printed is one with the drawing on it.
    const fs::path large = dir / "a3.pdf";
    int onA3 = 0;
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        auto* range = ask.findChild<QRadioButton*>(QStringLiteral("printRange"));
        auto* from = ask.findChild<QSpinBox*>(QStringLiteral("from"));
        auto* to = ask.findChild<QSpinBox*>(QStringLiteral("to"));
        ASSERT_TRUE(range && from && to);
        range->click();
        to->setValue(ask.maxPage());
        from->setValue(ask.maxPage());
        ASSERT_GT(from->value(), 2);
        properties(ask, QPageSize::A3, true, -1.0);
        onA3 = ask.maxPage();
        toFile(ask, large);
        print(ask);
    });
    Command(57607);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "On this paper the circuit prints on " + std::to_string(onA3) +
                                    (onA3 == 1 ? " page" : " pages") + ": the pages to print are now " +
                                    std::to_string(onA3) + " to " + std::to_string(onA3) + ".");
    const PdfPages onA3Pages = ReadPdf(large);
    ASSERT_EQ(onA3Pages.sizes.size(), 1u);
    EXPECT_NEAR(onA3Pages.sizes[0].width(), a3Landscape.width(), 1.0);
    EXPECT_TRUE(onA3Pages.texts[0].contains(QStringLiteral("Qz"))) << "a blank page";

    // A left margin of 60 mm typed: the drawing moves right by what it adds to the margin set up.
    const fs::path wide = dir / "margin.pdf", asSet = dir / "asset.pdf";
    for (const auto& [pdf, leftMm] : {std::pair{asSet, -1.0}, std::pair{wide, 60.0}}) {
        Answer<QPrintDialog>([&, pdf = pdf, leftMm = leftMm](QPrintDialog& ask) {
            properties(ask, QPageSize::Letter, false, leftMm);
            toFile(ask, pdf);
            print(ask);
        });
        Command(57607);
    }
    const double moved = LeftOfWord(wide, QStringLiteral("Qz10")) - LeftOfWord(asSet, QStringLiteral("Qz10"));
    EXPECT_NEAR(moved, (60.0 - setLeftMm) * 72.0 / 25.4, 1.0);

    // The preview's own Page setup: its margin is the one printed from there.
    const fs::path previewed = dir / "previewed.pdf";
    Answer<QPrintPreviewDialog>([&](QPrintPreviewDialog& preview) {
        QAction* setup = nullptr;
        for (QAction* a : preview.findChildren<QAction*>())
            if (a->text().compare(QStringLiteral("Page setup"), Qt::CaseInsensitive) == 0) setup = a;
        QAction* printButton = vld::testing::PreviewPrintButton(preview);
        if (!setup || !printButton) {
            ADD_FAILURE() << "no Page setup or Print in the preview";
            return preview.reject();
        }
        Answer<QPageSetupDialog>([&](QPageSetupDialog& page) {
            auto* unit = page.findChild<QComboBox*>(QStringLiteral("unitCombo"));
            auto* left = page.findChild<QDoubleSpinBox*>(QStringLiteral("leftMargin"));
            if (!unit || !left) {
                ADD_FAILURE() << "no unit or margin in the page setup";
                return page.reject();
            }
            millimetres(*unit);
            left->setValue(60.0);
            page.accept();
        });
        setup->trigger();
        Answer<QPrintDialog>([&](QPrintDialog& ask) {
            toFile(ask, previewed);
            print(ask);
        });
        printButton->trigger();
        if (preview.isVisible()) preview.reject();
    });
    Command(57609);
    EXPECT_NEAR(LeftOfWord(previewed, QStringLiteral("Qz10")) - LeftOfWord(asSet, QStringLiteral("Qz10")),
                (60.0 - setLeftMm) * 72.0 / 25.4, 1.0);

    // A10 under a 30 mm margin: no room, told as Properties closes and again on Print, which
    // leaves the dialog open; nothing is written. The next print prints.
    boxes.shown.clear();
    const fs::path none = dir / "none.pdf", after = dir / "after.pdf";
    bool stayed = false;
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        properties(ask, QPageSize::A10, false, 30.0);
        toFile(ask, none);
        ask.accept();
        stayed = ask.isVisible();
        ask.reject();
    });
    Command(57607);
    EXPECT_TRUE(stayed);
    const std::string noRoom = "The paper is 26.0 x 37.0 mm: inside its margins there is no room to print on.";
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{noRoom, noRoom}));
    EXPECT_FALSE(fs::exists(none));
    Answer<QPrintDialog>([&](QPrintDialog& ask) {
        toFile(ask, after);
        print(ask);
    });
    Command(57607);
    EXPECT_GT(ReadPdf(after).sizes.size(), 1u);
}

}  // namespace

// ---- two documents on one device ----

// Each new document builds, loads and runs its own circuit on the same device; the device runs
// one chain at a time, so the document whose chain was replaced is neither loaded nor running,
// its commands say so, and its displays keep the values of its own chain.
TEST_F(NewStudio, ADocumentWhoseChainLeftTheDeviceNoLongerRunsOrReadsIt) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const auto place = [&](CKTDoc& d) { return PlaceDisplayedChain(builder, *d.GetPage(0)->model); };

    CKTDoc& first = *doc;
    const DisplayedChain one = place(first);
    ASSERT_TRUE(one.gain);
    Command(32838);
    ASSERT_EQ(first.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    const int device = first.GetConnectedDevice();
    const auto output = [device](KTSymbol* gain) -> std::uint32_t& { return GainOutput(device, gain); };
    output(one.gain) = std::bit_cast<std::uint32_t>(1.5f);
    first.RefreshRunTimeDisplays(1, nullptr);
    ASSERT_EQ(Text(one.display, "NAME_TXT"), "1.5");

    // Ctrl+N, the same circuit, "Build, Load and Run", then "Halt Processor".
    Command(Wyvane::ID_FILE_NEW);
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 2);
    CKTDoc* second = frame->GetActiveDocument();
    ASSERT_TRUE(second && second != &first);
    ASSERT_EQ(second->GetConnectedDevice(), device);
    const DisplayedChain two = place(*second);
    Command(32838);
    ASSERT_EQ(second->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    EXPECT_EQ(first.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), 0) << "its chain was replaced";
    Command(32841);
    EXPECT_EQ(second->GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded);

    // Back on the first document: nothing to halt, run or trigger, and its display keeps its
    // own value while the device's chain holds another's.
    // Its tab clicked.
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), &first);
    for (UINT id : {32841u, 32837u, 32822u, 32820u}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(32838u));
    output(two.gain) = std::bit_cast<std::uint32_t>(-260.125f);
    output(one.gain) = std::bit_cast<std::uint32_t>(-260.125f);
    first.SetDisplayMark(CKTView::kViewActive);
    first.RefreshRunTimeDisplays(0, nullptr);
    first.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Text(one.display, "NAME_TXT"), "1.5");
    // Its own chain loaded again, it runs and reads it.
    Command(32838);
    EXPECT_EQ(first.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    EXPECT_EQ(second->GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), 0);
    output(one.gain) = std::bit_cast<std::uint32_t>(2.25f);
    first.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Text(one.display, "NAME_TXT"), "2.25");
    second->SetModifiedFlag(FALSE);
    for (int i = 0; i < second->GetPageCount(); ++i) second->GetPage(i)->model->SetModifiedFlag(FALSE);
}

// A document moved to another device with "Device Setup" leaves its claim on the first behind:
// another document then loading onto the first device, and halting it, leaves the moved
// document loaded, running and reading its own device.
TEST_F(NewStudio, ADocumentMovedToAnotherDeviceKeepsRunningThereWhenTheFirstIsReused) {
    AddSecondDevice();
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    constexpr UINT kBuildLoadRun = 32838, kHalt = 32841, kRun = 32837;

    // A runs on the first device, then "Device Setup" moves it to the second (its index typed),
    // where it runs.
    CKTDoc& moved = *doc;
    const DisplayedChain a = PlaceDisplayedChain(builder, *moved.GetPage(0)->model);
    ASSERT_TRUE(a.gain);
    Command(kBuildLoadRun);
    const int first = moved.GetConnectedDevice();
    ASSERT_EQ(first & 0xFFFF, 1);
    ASSERT_EQ(moved.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    MoveToDevice(QStringLiteral("2"));
    const int second = moved.GetConnectedDevice();
    ASSERT_EQ(second, first + 1) << std::hex << second;
    Command(kBuildLoadRun);
    ASSERT_EQ(moved.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded | CKTDoc::kRunning);

    // B, new, lands on the first device: built, loaded, run, then halted there.
    Command(Wyvane::ID_FILE_NEW);
    CKTDoc* other = frame->GetActiveDocument();
    ASSERT_TRUE(other && other != &moved);
    ASSERT_EQ(other->GetConnectedDevice(), first);
    PlaceDisplayedChain(builder, *other->GetPage(0)->model);
    Command(kBuildLoadRun);
    ASSERT_EQ(other->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    EXPECT_EQ(moved.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded | CKTDoc::kRunning)
        << "the first device's chain was not A's any more";
    Command(kHalt);
    EXPECT_EQ(moved.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded | CKTDoc::kRunning);

    // A's tab clicked: it can be halted, not run again, and its display reads the second device.
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_TRUE(tabs && tabs->count() == 2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), &moved);
    EXPECT_TRUE(Enabled(kHalt));
    EXPECT_FALSE(Enabled(kRun));
    GainOutput(second, a.gain) = std::bit_cast<std::uint32_t>(4.5f);
    moved.RefreshRunTimeDisplays(1, nullptr);
    EXPECT_EQ(Text(a.display, "NAME_TXT"), "4.5");
    Command(kHalt);
    EXPECT_EQ(moved.GetState() & (CKTDoc::kLoaded | CKTDoc::kRunning), CKTDoc::kLoaded);
    other->SetModifiedFlag(FALSE);
    for (int i = 0; i < other->GetPageCount(); ++i) other->GetPage(i)->model->SetModifiedFlag(FALSE);
}

// ---- two documents running ----

// Two documents run, each on its own device, with a gain whose output the device holds. The
// port tip tells the device of the document whose window shows it: the document whose tab is
// hidden probes nothing and leaves the tip alone, and the tip goes when the pointer leaves the
// port.
TEST_F(NewStudio, WithTwoDocumentsRunningThePortTipTellsTheShownDocumentsDevice) {
    AddSecondDevice();
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    constexpr UINT kBuildLoadRun = 32838;
    CKTDoc& a = *doc;
    CKTView& aView = *view;
    KTSymbol* aGain = PlaceChain(builder, *a.GetPage(0)->model).gain;
    ASSERT_TRUE(aGain);
    Command(kBuildLoadRun);
    ASSERT_EQ(a.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);

    Command(Wyvane::ID_FILE_NEW);
    CKTDoc* b = frame->GetActiveDocument();
    ASSERT_TRUE(b && b != &a);
    auto* bView = dynamic_cast<CKTView*>(frame->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(bView && &bView->Document() == b);
    MoveToDevice(QStringLiteral("2"));
    KTSymbol* bGain = PlaceChain(builder, *b->GetPage(0)->model).gain;
    ASSERT_TRUE(bGain);
    Command(kBuildLoadRun);
    ASSERT_EQ(b->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    ASSERT_EQ(a.GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    ASSERT_NE(b->GetConnectedDevice(), a.GetConnectedDevice());
    GainOutput(a.GetConnectedDevice(), aGain) = std::bit_cast<std::uint32_t>(3.5f);
    GainOutput(b->GetConnectedDevice(), bGain) = std::bit_cast<std::uint32_t>(4.5f);

    const auto controller = [](CKTView& v) { return dynamic_cast<CTAvixController*>(v.CurrentViewport()->GetODController()); };
    ASSERT_TRUE(controller(aView) && controller(*bView));
    // A tick of a view's refresh clock, as its timer gives it.
    const auto tick = [&](CKTView& v) { controller(v)->OnTimer(CTAvixController::kRefreshTimer); };
    const auto at = [&](CKTView& v, POINT logical) {
        controller(v)->LogicalToDevice(&logical, 1);
        return QPoint(logical.x, logical.y);
    };
    // The pointer rests at a point of a view's canvas: the tip is asked for there.
    const auto rest = [&](CKTView& v, QPoint p) {
        // From elsewhere: a move to where the pointer already is moves nothing.
        QTest::mouseMove(v.Host(), p + QPoint(40, 40));
        QTest::mouseMove(v.Host(), p);
        tick(v);
        tick(v);  // the first probe of a port makes its tag
        QHelpEvent help(QEvent::ToolTip, p, v.Host()->mapToGlobal(p));
        QApplication::sendEvent(v.Host(), &help);
    };
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_TRUE(tabs && tabs->count() == 2);

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), &a);
    rest(aView, at(aView, Port(aGain, "OUT1")->GetLocation()));
    EXPECT_EQ(QToolTip::text(), QStringLiteral(" 3.5 "));

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), b);
    rest(*bView, at(*bView, Port(bGain, "OUT1")->GetLocation()));
    EXPECT_EQ(bView->CurrentToolTip(), QStringLiteral(" 4.5 "));
    EXPECT_EQ(QToolTip::text(), QStringLiteral(" 4.5 "));
    // The hidden document's clock goes on: it probes nothing (its device's new value is not
    // read) and the tip stays the shown one's, which follows its device.
    GainOutput(a.GetConnectedDevice(), aGain) = std::bit_cast<std::uint32_t>(9.5f);
    GainOutput(b->GetConnectedDevice(), bGain) = std::bit_cast<std::uint32_t>(5.5f);
    for (int i = 0; i < 3; ++i) {
        tick(aView);
        EXPECT_EQ(aView.CurrentToolTip(), QString()) << i;
        EXPECT_EQ(QToolTip::text(), QStringLiteral(" 4.5 ")) << i;
    }
    tick(*bView);
    EXPECT_EQ(QToolTip::text(), QStringLiteral(" 5.5 "));

    // The pointer leaves the port for an empty place of the sheet: the tip goes, and no port's
    // value is shown over what it rests on next.
    const QPoint empty = at(*bView, POINT{300, 320});
    QTest::mouseMove(bView->Host(), empty);
    tick(*bView);
    EXPECT_TRUE(bView->CurrentToolTip().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));
    QHelpEvent help(QEvent::ToolTip, empty, bView->Host()->mapToGlobal(empty));
    QApplication::sendEvent(bView->Host(), &help);
    EXPECT_FALSE(QToolTip::isVisible());

    for (CKTDoc* d : {&a, b}) {
        d->SetModifiedFlag(FALSE);
        for (int i = 0; i < d->GetPageCount(); ++i) d->GetPage(i)->model->SetModifiedFlag(FALSE);
    }
}

// ---- the counter on a running circuit ----

TEST_F(NewStudio, TheCountersFaceFollowsItsButtonsAndTheDeviceGetsTheRow) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    constexpr int kParTable = 0x1A4;
    KTSymbol* gain = PlaceChain(builder, sheet).gain;
    KTSymbol* counter = builder.Place(sheet, kParTable, 60, 180);
    ASSERT_TRUE(gain && counter);
    ASSERT_TRUE(builder.Link(sheet, counter, "OUT1", gain, "PAR1"));

    // A double-click opens its table: three rows of a scalar, each with its own value and row
    // value, the first row selected.
    struct Row {
        const char* id;
        const char* value;
        float sent;
    };
    const std::vector<Row> rows = {{"10", "0.5", 0.5f}, {"20", "1.5", 1.5f}, {"30", "2.5", 2.5f}};
    // In its body, clear of its buttons and its output.
    CODComponent* frameBox = counter->FindChildByName("BoundBox");
    ASSERT_NE(frameBox, nullptr);
    const QPoint inBody = OnCanvas(POINT{frameBox->GetBounds().CenterPoint().x + 8, frameBox->GetBounds().bottom - 4});
    const auto doubleClick = [canvas = view->Host(), inBody] {
        // The first press waits to see a drag or a click: its release comes while it waits.
        QMetaObject::invokeMethod(canvas, [canvas, inBody] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, inBody); },
                                  Qt::QueuedConnection);
        QTest::mousePress(canvas, Qt::LeftButton, {}, inBody);
        QApplication::processEvents();
        QMouseEvent twice(QEvent::MouseButtonDblClick, inBody, canvas->mapToGlobal(inBody), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &twice);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, inBody);
        QApplication::processEvents();
    };
    Answer<QData>([&rows](QData& dialog) {
        dialog.SetKind(DataTable::kScalar);
        QDataModel& grid = dialog.Model();
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const Row& row = rows[static_cast<std::size_t>(r)];
            EXPECT_TRUE(grid.setData(grid.index(r, 0), QString::fromLatin1(row.id), Qt::EditRole));
            EXPECT_TRUE(grid.setData(grid.index(r, 1), QString::fromLatin1(row.value), Qt::EditRole));
        }
        dialog.accept();
    });
    doubleClick();
    ASSERT_EQ(counter->m_nTableKind, DataTable::kScalar);
    EXPECT_EQ(Text(counter, "PAR1TXT"), "= 10");

    Command(32838);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    const int device = doc->GetConnectedDevice();
    vld::sim::Device* onRack = vld::sim::instance().findDevice(35 + ((device >> 16) & 0xFF), device & 0xFF);
    ASSERT_NE(onRack, nullptr);
    vld::sim::Processor& dsp = onRack->dsps.at(0);
    ASSERT_GE(gain->ComponentIndex(), 1);
    ASSERT_LE(gain->ComponentIndex(), static_cast<int>(dsp.chain.size()));
    // The gain's first parameter, as the device holds it.
    const auto sent = [&] { return std::bit_cast<float>(dsp.chain[static_cast<std::size_t>(gain->ComponentIndex() - 1)].params[8]); };
    EXPECT_EQ(sent(), 0.5f) << "running sends the selected row";

    // Each press on "+" or "-", where the symbol draws it: the face names the selected row and
    // the device holds that row's value; "-" stops at the first row.
    struct Press {
        const char* spot;
        std::size_t row;
    };
    const std::vector<Press> presses = {{"INC_HIT", 1}, {"INC_HIT", 2}, {"DEC_HIT", 1}, {"DEC_HIT", 0}, {"DEC_HIT", 0}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.spot);
        CODPortComponent* spot = Port(counter, p.spot);
        ASSERT_NE(spot, nullptr);
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(spot->GetLocation()));
        QApplication::processEvents();
        EXPECT_EQ(Text(counter, "PAR1TXT"), std::string("= ") + rows[p.row].id);
        EXPECT_EQ(sent(), rows[p.row].sent);
    }

    // Another row chosen in its table while it runs: the face and the device follow at once.
    Answer<QData>([](QData& dialog) {
        dialog.SetIndex(3);
        dialog.accept();
    });
    doubleClick();
    EXPECT_EQ(counter->m_nCurColumn, 3);
    EXPECT_EQ(Text(counter, "PAR1TXT"), "= 30");
    EXPECT_EQ(sent(), 2.5f);

    // Edits of its table the device refuses are told in the build output, and the face keeps the
    // row and values the device holds; the next edit goes through, with the values just typed.
    struct Edit {
        const char* what;
        bool refused;
        int index;            // the row chosen
        const char* value;    // a new value of the first row, if any
        int column;           // the row selected after it
        const char* face;
        float held;           // the value the device holds
    } edits[] = {
        {"another row, refused", true, 2, nullptr, 3, "= 30", 2.5f},
        {"a value and a row, refused", true, 1, "7.5", 3, "= 30", 2.5f},
        {"another row", false, 1, nullptr, 1, "= 10", 0.5f},
        {"a value", false, 1, "7.5", 1, "= 10", 7.5f},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const std::vector<float> data = counter->m_data, cols = counter->m_colValues;
        frame->GetBuildInfoDlg()->FlushPending();
        const int first = frame->GetBuildInfoDlg()->OutputList()->count();
        Answer<QData>([&e](QData& dialog) {
            if (e.value) EXPECT_TRUE(dialog.Model().setData(dialog.Model().index(0, 1), QString::fromLatin1(e.value), Qt::EditRole));
            dialog.SetIndex(e.index);
            dialog.accept();
        });
        vld::sim::Fault refused;
        refused.kind = vld::sim::FaultKind::ErrorReply;
        refused.times = e.refused ? 1000 : 0;
        refused.code = 0x100D;
        if (e.refused) vld::sim::instance().addFault(refused);
        doubleClick();
        vld::sim::instance().clearFaults();
        EXPECT_EQ(counter->m_nCurColumn, e.column);
        EXPECT_EQ(Text(counter, "PAR1TXT"), e.face);
        EXPECT_EQ(sent(), e.held);
        if (e.refused) {
            EXPECT_EQ(counter->m_data, data);
            EXPECT_EQ(counter->m_colValues, cols);
        } else if (e.value) {
            EXPECT_NE(counter->m_data == data && counter->m_colValues == cols, true) << "the edit is kept";
        }
        frame->GetBuildInfoDlg()->FlushPending();
        QStringList lines;
        for (int i = first; i < frame->GetBuildInfoDlg()->OutputList()->count(); ++i)
            lines << frame->GetBuildInfoDlg()->OutputList()->item(i)->text();
        EXPECT_EQ(lines.join('\n').contains("Failed to send the data table: "), e.refused) << lines.join('\n').toStdString();
    }
    // "+" and "-" after the edit send the values typed, not those of the build.
    for (const Press& p : std::vector<Press>{{"INC_HIT", 1}, {"DEC_HIT", 0}}) {
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(Port(counter, p.spot)->GetLocation()));
        QApplication::processEvents();
    }
    EXPECT_EQ(Text(counter, "PAR1TXT"), "= 10");
    EXPECT_EQ(sent(), 7.5f);

    // A table given another shape while it runs has no room on the device until the circuit is
    // built again: the edit is kept, the output says so, and the device and the face keep the
    // row it holds.
    frame->GetBuildInfoDlg()->FlushPending();
    const int before = frame->GetBuildInfoDlg()->OutputList()->count();
    Answer<QData>([](QData& dialog) {
        dialog.SetKind(DataTable::kFIR);
        dialog.SetSize(2);
        dialog.accept();
    });
    doubleClick();
    EXPECT_EQ(counter->m_nTableKind, DataTable::kFIR);
    EXPECT_EQ(sent(), 7.5f);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(Port(counter, "INC_HIT")->GetLocation()));
    QApplication::processEvents();
    EXPECT_EQ(counter->m_nCurColumn, 1);
    EXPECT_EQ(sent(), 7.5f);
    frame->GetBuildInfoDlg()->FlushPending();
    QStringList told;
    for (int i = before; i < frame->GetBuildInfoDlg()->OutputList()->count(); ++i)
        told << frame->GetBuildInfoDlg()->OutputList()->item(i)->text();
    EXPECT_EQ(told.filter("build the circuit to send it").size(), 2) << told.join('\n').toStdString();
}

// A copy of the running counter (Copy and Paste) is a twin of its name: "+" on the original
// moves its face with the row the device takes, with nothing said of the copy; "+" on the copy
// is refused and told, and its face stays on the row it shows.
TEST_F(NewStudio, ACopyOfTheRunningCounterLeavesTheOriginalsFaceWithTheDevice) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    constexpr int kParTable = 0x1A4;
    KTSymbol* gain = PlaceChain(builder, sheet).gain;
    KTSymbol* counter = builder.Place(sheet, kParTable, 60, 180);
    ASSERT_TRUE(gain && counter);
    counter->SetLabelText("Levels", TRUE);
    counter->m_nTableKind = DataTable::kScalar;
    counter->m_nRows = 1;
    counter->m_nColumns = 3;
    for (int k = 0; k < 3; ++k) {
        counter->m_data[static_cast<std::size_t>(k)] = 2.5f + 2.0f * static_cast<float>(k);
        counter->m_colValues[static_cast<std::size_t>(k)] = 10.0f * static_cast<float>(k + 1);
    }
    ASSERT_TRUE(builder.Link(sheet, counter, "OUT1", gain, "PAR1"));
    Command(32838);  // Build, Load and Run
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    const int device = doc->GetConnectedDevice();
    vld::sim::Device* onRack = vld::sim::instance().findDevice(35 + ((device >> 16) & 0xFF), device & 0xFF);
    ASSERT_NE(onRack, nullptr);
    vld::sim::Processor& dsp = onRack->dsps.at(0);
    const int at = gain->ComponentIndex();
    const auto sent = [&] { return std::bit_cast<float>(dsp.chain.at(static_cast<std::size_t>(at - 1)).params[8]); };
    ASSERT_EQ(sent(), 2.5f);

    CODController* ctl = view->CurrentViewport()->GetODController();
    ctl->ClearSelection();
    ctl->Select(counter);
    Command(57634);  // Copy
    Command(57637);  // Paste
    QApplication::processEvents();
    KTSymbol* copy = nullptr;
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i));
            s && s != counter && (s->GetCode() & 0xFFF) == kParTable && s->GetLabel() == "Levels")
            copy = s;
    ASSERT_NE(copy, nullptr);
    ctl->ClearSelection();
    // Clear of the original, as the user drags it.
    copy->Translate(0, 160);
    const auto press = [&](KTSymbol* table) {
        frame->GetBuildInfoDlg()->FlushPending();
        const int first = frame->GetBuildInfoDlg()->OutputList()->count();
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(Port(table, "INC_HIT")->GetLocation()));
        QApplication::processEvents();
        frame->GetBuildInfoDlg()->FlushPending();
        QStringList lines;
        for (int i = first; i < frame->GetBuildInfoDlg()->OutputList()->count(); ++i)
            lines << frame->GetBuildInfoDlg()->OutputList()->item(i)->text();
        return lines.join('\n').toStdString();
    };
    EXPECT_EQ(press(counter), "");
    EXPECT_EQ(counter->m_nCurColumn, 2);
    EXPECT_EQ(Text(counter, "PAR1TXT"), "= 20");
    EXPECT_EQ(sent(), 4.5f);
    EXPECT_EQ(press(copy), "The data table Levels was placed after the circuit was built: build the circuit to send it.");
    EXPECT_EQ(copy->m_nCurColumn, 1);
    EXPECT_EQ(Text(copy, "PAR1TXT"), "= 10");
    EXPECT_EQ(sent(), 4.5f);
    EXPECT_EQ(press(counter), "");
    EXPECT_EQ(counter->m_nCurColumn, 3);
    EXPECT_EQ(sent(), 6.5f);
}

// A running sheet with a value display, a plot over the default 1000-word buffer and a counter:
// the plot's own buttons zoom it out past its buffer and pan it beyond; on every refresh tick the
// display shows what the device holds, the plot the part of its window the buffer holds, and
// each "+" of the counter reaches the device.
TEST_F(NewStudio, APlotZoomedPastItsBufferDisturbsNoDisplayOrCounter) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    constexpr int kParTable = 0x1A4, kBlockBuf = 0x1055, kPlot = 0x192;
    const DisplayedChain chain = PlaceDisplayedChain(builder, sheet);
    KTSymbol* buffer = builder.Place(sheet, kBlockBuf, 200, 300);
    KTSymbol* plot = builder.Place(sheet, kPlot, 420, 300);
    KTSymbol* counter = builder.Place(sheet, kParTable, 60, 180);
    ASSERT_TRUE(chain.gain && chain.display && buffer && plot && counter);
    ASSERT_TRUE(builder.Link(sheet, chain.gain, "OUT1", buffer, "INP1"));
    ASSERT_TRUE(builder.Link(sheet, buffer, "OUT1", plot, "INP1"));
    ASSERT_TRUE(builder.Link(sheet, counter, "OUT1", chain.gain, "PAR1"));
    counter->m_nTableKind = DataTable::kScalar;
    counter->m_nColumns = 8;
    counter->m_nRows = 1;
    for (int k = 0; k < 8; ++k) counter->m_data[static_cast<std::size_t>(k)] = 0.5f * float(k + 1);

    Command(32838);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);
    const int device = doc->GetConnectedDevice();
    GainOutput(device, chain.gain) = std::bit_cast<std::uint32_t>(1.25f);
    vld::sim::Processor& dsp =
        vld::sim::instance().findDevice(35 + ((device >> 16) & 0xFF), device & 0xFF)->dsps.at(0);
    const auto sent = [&] {
        return std::bit_cast<float>(dsp.chain[static_cast<std::size_t>(chain.gain->ComponentIndex() - 1)].params[8]);
    };
    ASSERT_EQ(sent(), 0.5f);
    ASSERT_EQ(plot->m_colValues.at(1), 100.0f);

    struct Press {
        const char* spot;
        int times;
        int held;  // the samples the plot shows; -1 all it asks for
    } presses[] = {
        {"XUP_HIT", 4, 1000},       // 1600 points over 1000 words
        {"PANRIGHT_HIT", 1, 200},   // from word 800
        {"PANRIGHT_HIT", 19, 0},    // far past the end
        {"PANLEFT_HIT", 40, -1},    // back to the start, 1600 points no more
    };
    int row = 0;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.spot);
        for (int i = 0; i < p.times; ++i) {
            CODPortComponent* spot = Port(plot, p.spot);
            ASSERT_NE(spot, nullptr);
            QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(spot->GetLocation()));
            QApplication::processEvents();
        }
        // A tick of the refresh timer, forty times: every plot turn comes round.
        for (int tick = 0; tick < 40; ++tick) {
            doc->RefreshRunTimeDisplays(0, nullptr);
            ASSERT_EQ(Text(chain.display, "NAME_TXT"), "1.25") << "tick " << tick;
        }
        // The plot as drawn: a window wholly past the buffer says why it shows no trace.
        CRecordingDC dc;
        plot->Draw(&dc);
        const bool says = std::ranges::any_of(dc.Lines(), [](const std::string& line) {
            return line.find("Past the buffer's end (1000 words)") != std::string::npos;
        });
        EXPECT_EQ(says, p.held == 0);
        if (p.spot == std::string("PANLEFT_HIT")) {
            EXPECT_EQ(plot->m_colValues.at(2), 0.0f);
            EXPECT_EQ(plot->m_plotHeld, 1000) << "1600 points over 1000 words";
        } else {
            EXPECT_EQ(plot->m_plotHeld, p.held);
        }
        // The counter's "+": the device gets the next row.
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(Port(counter, "INC_HIT")->GetLocation()));
        QApplication::processEvents();
        ++row;
        EXPECT_EQ(sent(), 0.5f * float(row + 1)) << "row " << row;
    }

    // A "+" the device refuses: the build output says so, and the face keeps the row the device
    // holds; the next "+" goes through.
    const std::string face = Text(counter, "PAR1TXT");
    vld::sim::Fault refused;
    refused.kind = vld::sim::FaultKind::ErrorReply;
    refused.times = 1000;
    refused.code = 0x100D;
    vld::sim::instance().addFault(refused);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(Port(counter, "INC_HIT")->GetLocation()));
    vld::sim::instance().clearFaults();
    QApplication::processEvents();
    EXPECT_EQ(Text(counter, "PAR1TXT"), face);
    EXPECT_EQ(sent(), 0.5f * float(row + 1));
    const QString all = BuildPane().join('\n');
    EXPECT_TRUE(all.contains("Failed to send the data table: ")) << all.toStdString();
    EXPECT_TRUE(all.contains("Specified memory area not valid")) << all.toStdString();
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(Port(counter, "INC_HIT")->GetLocation()));
    QApplication::processEvents();
    EXPECT_NE(Text(counter, "PAR1TXT"), face);
    EXPECT_EQ(sent(), 0.5f * float(row + 2));

    // The display's own read refused on every tick for a while: it shows no value, the build
    // output tells it once, and the first good tick shows the device's value again.
    const auto told = [&] {
        frame->GetBuildInfoDlg()->FlushPending();
        int n = 0;
        for (int i = 0; i < frame->GetBuildInfoDlg()->OutputList()->count(); ++i)
            n += frame->GetBuildInfoDlg()->OutputList()->item(i)->text().startsWith("Failed to read the value of: ");
        return n;
    };
    const struct {
        bool refused;
        const char* shown;
        int told;
    } ticks[] = {{false, "1.25", 0}, {true, "----", 1}, {true, "----", 1}, {true, "----", 1}, {false, "1.25", 1},
                 {true, "----", 2}, {false, "1.25", 2}};
    int tick = 0;
    for (const auto& t : ticks) {
        SCOPED_TRACE(tick++);
        if (t.refused) vld::sim::instance().addFault(refused);
        doc->RefreshRunTimeDisplays(0, nullptr);
        vld::sim::instance().clearFaults();
        EXPECT_EQ(Text(chain.display, "NAME_TXT"), t.shown);
        EXPECT_EQ(told(), t.told);
    }
}

namespace {
// The bytes of a file, to tell that it was left alone.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

// The file buttons of a running circuit act on the files of their own components, found by
// the names the user gave them. A data file naming the circuit open in the tab, written anew or
// appended to, is refused as a save onto it is, the circuit kept byte for byte; the free name
// is written afterwards.
TEST_F(NewStudio, TheFileButtonsLoadAndSaveTheFilesOfTheirComponents) {
    const fs::path host = dir / "Host.khx";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(host.string()); };
    Start(std::move(env));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    enum : int { kFir = 0x33, kBlockBuf = 0x55, kSourceFile = 0x1A6, kTagFile = 0x1A8 };
    const fs::path taps = dir / "taps.f32", saved = dir / "saved.f32";
    const std::vector<float> coefficients = {0.5f, -1.0f, 2.0f, 0.25f};
    std::ofstream(taps, std::ios::binary)
        .write(reinterpret_cast<const char*>(coefficients.data()), std::streamsize(coefficients.size() * sizeof(float)));

    // Const -> FIRFilter, its taps from a source file; Const -> BlockBuf, written to a tag file.
    using namespace vld::circuit::testing;
    KTSymbol* fir = builder.Place(sheet, kFir, 200, 60);
    KTSymbol* source = builder.Place(sheet, kSourceFile, 40, 200);
    KTSymbol* buffer = builder.Place(sheet, kBlockBuf, 200, 300);
    KTSymbol* writer = builder.Place(sheet, kTagFile, 360, 300);
    KTSymbol* constant = builder.Place(sheet, kConst, 40, 60);
    ASSERT_TRUE(fir && source && buffer && writer && constant);
    fir->SetParameter(1, 4.0f);
    source->SetLabelText("Taps", TRUE);
    source->SetStringParameter(1, CString(taps.string()));
    source->SetParameter(2, 4.0f);
    buffer->SetParameter(1, 8.0f);
    writer->SetLabelText("Block", TRUE);
    writer->SetStringParameter(1, CString(saved.string()));
    writer->SetParameter(2, 8.0f);
    ASSERT_TRUE(builder.Link(sheet, constant, "OUT1", fir, "INP1"));
    ASSERT_TRUE(builder.Link(sheet, source, "OUT1", fir, "PAR2"));
    ASSERT_TRUE(builder.Link(sheet, constant, "OUT1", buffer, "INP1"));
    ASSERT_TRUE(builder.Link(sheet, buffer, "OUT1", writer, "INP1"));
    Command(57604);
    ASSERT_EQ(doc->GetPathName().str(), host.string());

    Command(32838);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << "built, loaded and running";
    // The filter's taps as the device holds them, read through a tag of our own.
    CKTco& object = doc->GetKTco();
    char tapsTag[] = "TapsOnDevice";
    KTtag* tag = object.NewTag(tapsTag, 1);
    ASSERT_NE(tag, nullptr);
    tag->m_target.Add(fir->GetAddress(), 9, 'P');
    std::vector<float> zeros(4, 0.0f), onDevice(4, -1.0f);
    ASSERT_EQ(object.WriteTag(tapsTag, zeros.data(), 0, 4), 1);

    const auto press = [&](KTSymbol* s, const char* spot) {
        CODPortComponent* port = Port(s, spot);
        ASSERT_NE(port, nullptr) << spot;
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(port->GetLocation()));
        QApplication::processEvents();
    };
    press(source, "FILELOAD_HIT");
    ASSERT_EQ(object.ReadTag(tapsTag, onDevice.data(), 0, 4), 1);
    EXPECT_EQ(onDevice, coefficients);

    const std::string hostBytes = Bytes(host);
    // The file is the circuit of the window the button was pressed in.
    const std::string held = "\nThis file is the circuit this window shows. Choose another name.";
    const struct {
        const char* what;
        float append;
    } ways[] = {{"written anew", 0.0f}, {"appended to", 1.0f}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        writer->SetParameter(4, way.append);
        writer->SetStringParameter(1, CString(host.string()));
        boxes.shown.clear();
        press(writer, "FILESAVE_HIT");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{host.string() + held});
        EXPECT_TRUE(Bytes(host) == hostBytes) << "the circuit keeps its bytes";
    }
    writer->SetParameter(4, 0.0f);
    writer->SetStringParameter(1, CString(saved.string()));
    boxes.shown.clear();
    ASSERT_FALSE(fs::exists(saved));
    press(writer, "FILESAVE_HIT");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(fs::file_size(saved), 8 * sizeof(float));
}

// ---- a file chosen with Find ----

// A source file chosen as the user chooses it, with "Find" of "Edit Component Parameters" opened
// by a double-click on the component, is the file "Build, Load and Run" loads into the wave
// table's memory: a name with letters outside ASCII in its folder and its own name as well as a
// plain one.
TEST_F(NewStudio, AFileChosenWithFindIsTheFileTheDeviceLoads) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    enum : int { kWaveTable = 0x57, kSourceFile = 0x1A6 };
    KTSymbol* source = builder.Place(sheet, kSourceFile, 40, 60);
    KTSymbol* wave = builder.Place(sheet, kWaveTable, 240, 60);
    ASSERT_TRUE(source && wave);
    source->SetLabelText("Wave", TRUE);
    wave->SetParameter(1, 8.0f);
    wave->SetParameter(2, 8.0f);
    ASSERT_TRUE(builder.Link(sheet, source, "OUT1", wave, "PAR3"));
    // The symbol's middle, clear of its ports and its load button, where a double-click edits it.
    const QPoint face = OnCanvas(source->GetBounds().CenterPoint());

    const struct {
        const char* leaf;
        float first;
    } rows[] = {{"J\xC3\xA9r\xC3\xB4me/img/co\xC3\xA9\x66.F32", 0.5f}, {"plain/img/coef.F32", -3.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.leaf);
        const fs::path file = dir / row.leaf;
        const std::vector<float> values = {row.first, -1.25f, 2.0f, 1024.0f};
        fs::create_directories(file.parent_path());
        vld::testing::writeFile(file, std::string_view(reinterpret_cast<const char*>(values.data()),
                                                       values.size() * sizeof(float)));

        bool found = false;
        Answer<ParamEdit>([&](ParamEdit& parameters) {
            Answer<QFileDialog>([&](QFileDialog& files) {
                found = vld::testing::ChooseInFileDialog(files, vld::FileNameToQt(file.string()));
                if (!found) files.reject();
            });
            QTest::mouseClick(parameters.FindButton(0), Qt::LeftButton);
            QPushButton* ok = Button(parameters, QStringLiteral("OK"));
            EXPECT_NE(ok, nullptr);
            ok ? QTest::mouseClick(ok, Qt::LeftButton) : parameters.reject();
        });
        QTest::mouseDClick(view->Host(), Qt::LeftButton, {}, face);
        ASSERT_TRUE(found) << "Find opened no file dialog";
        EXPECT_EQ(source->GetStringParameter(1).str(), file.string());

        boxes.shown.clear();
        frame->GetBuildInfoDlg()->OutputList()->clear();
        Command(32838);
        const QStringList pane = BuildPane();
        EXPECT_FALSE(pane.join(u'\n').contains(QStringLiteral("Can not load the file")))
            << pane.join(u'\n').toStdString();
        EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
        ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << "built, loaded and running";
        const vld::sim::Processor* dsp = FirstProcessor(doc->GetConnectedDevice());
        ASSERT_NE(dsp, nullptr);
        const vld::sim::Component& table =
            dsp->chain.at(static_cast<std::size_t>(wave->ComponentIndex() - 1));
        // A data memory descriptor with a top byte is in the external memory.
        const std::vector<std::uint32_t>& memory = table.dmBase >> 24 ? dsp->xm : dsp->dm;
        std::vector<float> held;
        for (std::size_t k = 0; k < values.size(); ++k)
            held.push_back(std::bit_cast<float>(memory.at((table.dmBase & 0x00FFFFFFu) + k)));
        EXPECT_EQ(held, values);
    }
}

// ---- a file repaired as it opens ----

// A sheet's processor word with bits outside its fields: the file opens repaired and marked
// changed, as its message says, also once the message has been read; saved, it opens again as
// saved, without a word.
TEST_F(NewStudio, ARepairedFileOpensChangedAndItsSaveKeepsTheRepair) {
    const fs::path written = dir / "damaged.tmp";
    {
        CKTDoc made;
        made.AddPage();
        made.GetPage(0)->processorMask = 0xABC10001u;
        ASSERT_TRUE(made.OnSaveDocument(CString(written.string())));
    }
    fs::path chosen;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    // The studio's own boxes, which serve events while they are read.
    env.ownMessageBoxes = true;
    Start(std::move(env));
    QStringList told, titles;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        told << box->text();
        titles << box->windowTitle();
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
    reader.start(10);
    chosen = dir / ("damaged" + CKTDoc::GetCircuitExtension().str());
    fs::rename(written, chosen);
    const auto open = [&]() -> CKTDoc* {
        told.clear();
        Command(57601);
        CKTDoc* opened = frame->GetActiveDocument();
        return opened != doc ? opened : nullptr;
    };
    const auto frameTitle = [&] { return frame->MdiArea()->activeSubWindow()->windowTitle().toStdString(); };
    const std::string name = chosen.filename().string();

    CKTDoc* work = open();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(told.join(u'|').toStdString(),
              "This file was damaged and has been repaired:\n    Sheet 1: its processor assignment\nSave it to keep the "
              "repair.");
    EXPECT_EQ(work->GetPage(0)->processorMask, 0x00010001u);
    EXPECT_TRUE(work->IsModified());
    EXPECT_EQ(work->GetTitle().str(), name + "*");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameTitle() == name + "*"; }, 30000)) << frameTitle();

    told.clear();
    Command(57603);
    EXPECT_FALSE(told.join(u'|').contains(QStringLiteral("damaged"))) << told.join(u'|').toStdString();
    EXPECT_FALSE(work->IsModified());
    frame->MdiArea()->activeSubWindow()->close();
    QApplication::processEvents();
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1) << "a saved document closes without a question";

    work = open();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(told.join(u'|').toStdString(), "");
    EXPECT_EQ(work->GetPage(0)->processorMask, 0x00010001u);
    EXPECT_FALSE(work->IsModified());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameTitle() == name; }, 30000)) << frameTitle();

    // A box has the title its caller gives (the data table's), the program's name where none.
    titles.clear();
    vld::ui::messageBox("A cell holds no value.", "Data Table", vld::ui::MB_OK);
    vld::ui::messageBox("Said plainly.", "", vld::ui::MB_OK);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Data Table"), QStringLiteral("TAvixEx")}));
}

// ---- names outside Windows-1252 ----

// A document saved under a name Windows-1252 cannot write is shown by the file system's name
// wherever the user reads it: its tab, the Window menu, the box of a save that failed (which
// names the folder too) and the question on closing.
TEST_F(NewStudio, ANameOutsideWindows1252IsShownAsTheFileSystemHasIt) {
    fs::path chosen;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    // The studio's own boxes, read as they come up: OK for a report, No for the question.
    env.ownMessageBoxes = true;
    Start(std::move(env));
    QStringList told;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        told << box->text();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        else if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
        else box->reject();
    });
    reader.start(10);
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    Command(57600);
    CKTDoc* work = frame->GetActiveDocument();
    ASSERT_TRUE(work && work != doc);
    CKTModel& sheet = *work->GetPage(0)->model;
    ASSERT_NE(builder.Place(sheet, vld::circuit::testing::kConst, 40, 40), nullptr);

    const std::string name = "caf\u00e9 \u043f\u0430\u043f\u043a\u0430 \U0001F480" + CKTDoc::GetCircuitExtension().str();
    const QString shown = QString::fromUtf8(name);
    chosen = dir / name;
    Command(57604);
    ASSERT_TRUE(fs::exists(chosen));
    EXPECT_EQ(told.join(u'|').toStdString(), "");
    QMdiSubWindow* window = frame->MdiArea()->activeSubWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == shown; }, 30000))
        << window->windowTitle().toStdString();

    // The documents' tabs are the area's own tab bar, not a view's sheet tabs.
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(tabs, nullptr);
    const int index = static_cast<int>(frame->MdiArea()->subWindowList().indexOf(window));
    ASSERT_GE(index, 0);
    EXPECT_EQ(tabs->tabText(index), shown);
    // The tooltip follows at the window's next command update, as the title does.
    const QString path = QString::fromUtf8(chosen.string());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->tabToolTip(index) == path; }, 30000))
        << tabs->tabToolTip(index).toStdString();

    auto* menu = frame->findChild<QMenu*>(QStringLiteral("WindowMenu"));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList listed;
    for (QAction* a : menu->actions())
        if (a->isCheckable() && a->isChecked()) listed << a->text();
    EXPECT_EQ(listed, QStringList{QStringLiteral("&%1 %2").arg(index + 1).arg(shown)});

    // Save As into a folder that is not there: the box names the path as it is.
    ASSERT_NE(builder.Place(sheet, vld::circuit::testing::kConst, 40, 140), nullptr);
    const fs::path nowhere = dir / "\u043d\u0435\u0442" / name;
    chosen = nowhere;
    told.clear();
    Command(57604);
    ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromUtf8(nowhere.string()))) << told[0].toStdString();
    EXPECT_TRUE(work->IsModified());

    told.clear();
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(told.join(u'|'), QStringLiteral("Save changes to %1?").arg(shown));
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1) << "No lets the document go";
    reader.stop();
}

// What a label shows of a text given with mnemonics: "&&" an "&", a lone "&" nothing.
QString Displayed(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Every place the studio shows a file-system name shows it as the file system has it, a name
// outside Windows-1252 (with an "&") and one that is not UTF-8 alike, each in a folder named
// like it: the window's title, its tab, the tab's tooltip, the Window menu, the recent list,
// the Build pane's "Compile Started" line, the close question, the package's menu entry and
// its Pick Macros list and title, the diagram demo's title. What is shown goes back to the
// name's very bytes. A macro placed from a file is titled with the sheet's 8-bit text of the
// file's name, saved and read back the same. The names in turn on one studio.
TEST_F(NewStudio, EveryPlaceThatShowsAFileNameShowsItAsTheFileSystemHasIt) {
    const struct {
        const char* what;
        std::string folder, file;
        std::string macroTitle;  // the sheet's 8-bit text of the file's name
    } names[] = {
        {"outside Windows-1252", "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x92\x80",
         "\xce\xa3 R&D [*]", "? R&D [*]"},
        {"not UTF-8", "caf\xe9", "caf\xe9 R&D", "caf\xe9 R&D"},
    };
    const fs::path root = dir / "root";
    for (const auto& n : names) fs::create_directories(root / "VLDPM" / n.folder);
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(qRgb(192, 192, 192));
        QByteArray bmp;
        QBuffer buffer(&bmp);
        ASSERT_TRUE(picture.save(&buffer, "BMP"));
        for (const auto& n : names)
            std::ofstream(root / "VLDPM" / n.folder / "tm.bmp", std::ios::binary).write(bmp.constData(), bmp.size());
    }

    fs::path chosen;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    env.ownMessageBoxes = true;
    auto makeFrame = env.frameFactory;
    env.frameFactory = [&, makeFrame](CMainFrame::Environment frameEnv) {
        frameEnv.installRoot = root;
        return makeFrame(std::move(frameEnv));
    };
    Start(std::move(env));
    QStringList told;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        told << box->text();
        if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
        else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        else box->reject();
    });
    reader.start(10);
    const auto bytes = [](const QString& shown) { return vld::FileNameFromQt(shown); };
    {
        CMeasuringDC dc;
        for (const auto& n : names) WriteGainMacroFile(builder, dc, root / "VLDPM" / n.folder / (n.file + ".ktm"), {"In1"});
    }

    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        const std::string file = n.file + CKTDoc::GetCircuitExtension().str();
        const fs::path folder = dir / n.folder;
        fs::create_directories(folder);
        chosen = folder / file;

        // A new circuit with a macro placed from the package's file, saved under the name.
        Command(57600);
        CKTDoc* work = frame->GetActiveDocument();
        ASSERT_TRUE(work && work != doc);
        CKTView* workView = dynamic_cast<CKTView*>(frame->MdiArea()->activeSubWindow()->widget());
        ASSERT_NE(workView, nullptr);
        const fs::path macroFile = root / "VLDPM" / n.folder / (n.file + ".ktm");
        {
            const fs::path saved = chosen;
            chosen = macroFile;
            Command(33020);
            POINT at{200, 150};
            workView->CurrentViewport()->GetODController()->LogicalToDevice(&at, 1);
            QTest::mouseClick(workView->Host(), Qt::LeftButton, {}, QPoint(at.x, at.y));
            chosen = saved;
        }
        CKTModel& sheet = *work->GetPage(0)->model;
        ASSERT_EQ(sheet.GetChildCount(), 1);
        CODComponent* macro = sheet.GetChild(0);
        ASSERT_TRUE(KTGetMacroServices()->IsMacroSymbol(macro));
        EXPECT_EQ(KTGetMacroServices()->GetDisplayName(macro).str(), n.macroTitle);
        told.clear();
        Command(57604);
        ASSERT_TRUE(fs::exists(chosen));
        EXPECT_EQ(told.join(u'|').toStdString(), "");

        QMdiSubWindow* window = frame->MdiArea()->activeSubWindow();
        ASSERT_NE(window, nullptr);
        auto* tabs = frame->MdiArea()->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(tabs, nullptr);
        const int index = static_cast<int>(frame->MdiArea()->subWindowList().indexOf(window));
        ASSERT_GE(index, 0);
        // The tab shows the window's title as Qt reads it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bytes(Displayed(tabs->tabText(index))) == file; }, 30000))
            << tabs->tabText(index).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bytes(tabs->tabToolTip(index)) == chosen.string(); }, 30000))
            << tabs->tabToolTip(index).toStdString();
        EXPECT_FALSE(window->windowTitle().contains(QChar(0xFFFD)));

        auto* windowMenu = frame->findChild<QMenu*>(QStringLiteral("WindowMenu"));
        ASSERT_NE(windowMenu, nullptr);
        emit windowMenu->aboutToShow();
        QStringList listed;
        for (QAction* a : windowMenu->actions())
            if (a->isCheckable() && a->isChecked()) listed << Displayed(a->text());
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(bytes(listed[0].section(u' ', 1)), file) << listed[0].toStdString();

        // The recent list names the file first.
        QMenu* fileMenu = Menu(QStringLiteral("File"));
        ASSERT_NE(fileMenu, nullptr);
        emit fileMenu->aboutToShow();
        QStringList recent;
        for (QAction* a : fileMenu->actions())
            if (Displayed(a->text()).startsWith(QStringLiteral("1 "))) recent << Displayed(a->text()).mid(2);
        ASSERT_EQ(recent.size(), 1) << fileMenu->actions().size();
        EXPECT_EQ(bytes(recent[0]), chosen.string()) << recent[0].toStdString();
        emit fileMenu->aboutToHide();

        // The Build pane: the line that names the compiled file.
        CBuildInfoDlg* pane = frame->GetBuildInfoDlg();
        pane->ClearResults();
        Command(32839);
        pane->FlushPending();
        const QString started = QStringLiteral("---------      Compile Started:  File Name:  ");
        QStringList compiled;
        for (int i = 0; i < pane->OutputList()->count(); ++i)
            if (pane->OutputList()->item(i)->text().startsWith(started)) compiled << pane->OutputList()->item(i)->text();
        ASSERT_EQ(compiled.size(), 1);
        EXPECT_EQ(bytes(compiled[0]), "---------      Compile Started:  File Name:  " + chosen.string() + "      --------")
            << compiled[0].toStdString();

        // The package: its menu entry, and Pick Macros titled with it, listing its macro.
        emit frame->ComponentsMenu()->aboutToShow();
        QStringList packages;
        for (QAction* a : frame->ComponentsMenu()->actions())
            if (a->data().toUInt() >= UINT(vld::shell::kFirstPackageId)) packages << Displayed(a->text());
        EXPECT_TRUE(std::any_of(packages.begin(), packages.end(), [&](const QString& p) { return bytes(p) == n.folder; }))
            << packages.join(u'|').toStdString();
        QString pickTitle;
        QStringList pickList;
        QTimer pick;
        QObject::connect(&pick, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<CPickPMDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            pickTitle = dialog->windowTitle();
            for (int i = 0; i < dialog->List()->count(); ++i) pickList << dialog->List()->item(i)->text();
            dialog->reject();
        });
        pick.start(10);
        for (const MacroPackageEntry& p : frame->Packages())
            if (p.folder.filename() == n.folder) frame->RouteCommand(static_cast<UINT>(p.id));
        pick.stop();
        EXPECT_EQ(bytes(pickTitle), n.folder) << pickTitle.toStdString();
        ASSERT_EQ(pickList.size(), 1);
        EXPECT_EQ(bytes(pickList[0]), n.file) << pickList[0].toStdString();

        // Closed with a change, the question names it; No lets it go. Opened again, the macro
        // keeps its title.
        ASSERT_NE(builder.Place(sheet, vld::circuit::testing::kConst, 40, 300), nullptr);
        told.clear();
        window->close();
        QApplication::processEvents();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("Save changes to ")) && told[0].endsWith(u'?'));
        EXPECT_EQ(bytes(told[0].mid(16).chopped(1)), file) << told[0].toStdString();
        CKTDoc* again = app->OpenDocumentFile(CString(chosen.string()));
        ASSERT_NE(again, nullptr);
        CKTModel& reread = *again->GetPage(0)->model;
        ASSERT_EQ(reread.GetChildCount(), 1);
        EXPECT_EQ(KTGetMacroServices()->GetDisplayName(reread.GetChild(0)).str(), n.macroTitle);
        frame->CloseDocument(again);
        QApplication::processEvents();

        // The diagram demo's title.
        SmartPtr<CODModel> drawing(new CODModel);
        newDrawing(*drawing);
        const fs::path drawingFile = folder / (n.file + ".dgm");
        ASSERT_TRUE(writeModel(*drawing, drawingFile.string()));
        DemoWindow demo(drawing, drawingFile.string());
        demo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&demo));
        ASSERT_NE(demo.windowHandle(), nullptr);
        EXPECT_EQ(bytes(demo.windowHandle()->title()), "Diagram demo - " + drawingFile.filename().string())
            << demo.windowHandle()->title().toStdString();
    }
    reader.stop();
}

// ---- a save that fails ----

// A save that does not put its file in place keeps the work: a circuit, a macro design and a
// drawing of the diagram demo stay modified (each edited sheet too, and the title's mark),
// nothing is left where the file was meant to go, and closing still asks. Save As into a place
// that takes no file, and Save into the folder the document was saved in, removed since.
TEST_F(NewStudio, AFailedSaveKeepsTheEditsAndClosingStillAsks) {
    fs::path chosen;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    Start(std::move(env));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    std::ofstream(dir / "plain") << "a file, not a folder";
    const fs::path sample = dir / "sample.dgm";
    {
        SmartPtr<CODModel> drawing(new CODModel);
        buildSample(*drawing);
        ASSERT_TRUE(writeModel(*drawing, sample.string()));
    }
    // The demo's boxes, answered as they come up.
    QStringList told;
    const auto answer = [&](QMessageBox::StandardButton button) {
        Answer<QMessageBox>([&told, button](QMessageBox& box) {
            told << box.text();
            box.button(button)->click();
        });
    };
    const auto unanswered = [&] {
        for (const auto& poll : answers) poll->stop();
    };
    // However the test ends, no answer waits on with the boxes' texts gone.
    struct Unanswered {
        std::vector<std::unique_ptr<QTimer>>& polls;
        ~Unanswered() { polls.clear(); }
    } unansweredAtEnd{answers};

    enum Kind { Circuit, MacroDesign, Drawing };
    const struct {
        Kind kind;
        const char* name;
        std::string extension;
    } kinds[] = {{Circuit, "circuit", CKTDoc::GetCircuitExtension().str()},
                 {MacroDesign, "macro design", ".khm"},
                 {Drawing, "drawing", ".dgm"}};
    const struct {
        const char* name;
        fs::path folder;
        std::string stem;
        bool removedSinceSaved;  // saved there, then the folder went: Save, not Save As
    } failures[] = {{"a folder that does not exist", dir / "gone", "work", true},
                    {"a path under /proc", "/proc", "work", false},
                    {"a parent that is a regular file", dir / "plain", "work", false},
                    {"a name longer than the file system takes", dir.path(), std::string(300, 'n'), false}};

    for (const auto& kind : kinds) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(kind.name) + " into " + failure.name);
            const fs::path target = failure.folder / (failure.stem + kind.extension);
            if (failure.removedSinceSaved) fs::create_directories(failure.folder);
            QString question;
            QStringList asked;

            if (kind.kind == Drawing) {
                // The demo saves a drawing to the file it was read from.
                if (failure.removedSinceSaved) fs::copy_file(sample, target);
                std::string error;
                SmartPtr<CODModel> model = readModel((failure.removedSinceSaved ? target : sample).string(), error);
                ASSERT_TRUE(model) << error;
                DemoWindow window(model, target.string());
                window.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
                const int count = model->GetChildCount();
                window.Controller()->Select(model->GetChild(0));
                window.UpdateCommands();
                QTest::keyClick(window.centralWidget(), Qt::Key_Delete);
                ASSERT_EQ(model->GetChildCount(), count - 1);
                if (failure.removedSinceSaved) fs::remove_all(failure.folder);

                told.clear();
                answer(QMessageBox::Ok);
                window.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
                QApplication::processEvents();
                unanswered();
                // The box names the system's reason on its second line.
                EXPECT_EQ(told.join(u'|').toStdString().rfind("Cannot write " + target.string() + "\nThe file could not be ", 0), 0u)
                    << told.join(u'|').toStdString();
                EXPECT_TRUE(model->IsModified());
                EXPECT_TRUE(window.isWindowModified());

                told.clear();
                answer(QMessageBox::No);
                window.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
                QApplication::processEvents();
                unanswered();
                asked = told;
                question = QStringLiteral("Save changes to %1?").arg(QString::fromStdString(target.filename().string()));
                EXPECT_FALSE(window.isVisible()) << "No lets the drawing go";
            } else {
                Command(kind.kind == Circuit ? 57600 : 33029);
                CKTDoc* work = frame->GetActiveDocument();
                ASSERT_NE(work, nullptr);
                ASSERT_NE(work, doc);
                ASSERT_EQ(work->IsMacroDesign(), kind.kind == MacroDesign);
                CKTModel& sheet = *work->GetPage(0)->model;
                using vld::circuit::testing::kGain;
                const int first = kind.kind == Circuit ? int(vld::circuit::testing::kConst) : int(kMacroGroupIn);
                KTSymbol* in = builder.Place(sheet, first, 40, 40);
                ASSERT_NE(in, nullptr);
                in->SetLabelText("In1", TRUE);
                KTSymbol* gain = builder.Place(sheet, kGain, 200, 40);
                ASSERT_NE(builder.Link(sheet, in, "OUT1", gain, "INP1"), nullptr);
                chosen = target;
                if (failure.removedSinceSaved) {
                    Command(57604);
                    ASSERT_TRUE(fs::exists(target));
                    ASSERT_FALSE(work->IsModified());
                    boxes.shown.clear();
                    KTSymbol* more = builder.Place(sheet, kGain, 200, 140);
                    ASSERT_NE(builder.Link(sheet, gain, "OUT1", more, "INP1"), nullptr);
                    fs::remove_all(failure.folder);
                    Command(57603);
                } else {
                    boxes.shown.clear();
                    Command(57604);
                }
                ASSERT_EQ(boxes.shown.size(), 1u) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
                EXPECT_NE(boxes.shown[0].text.find("Failed to save document."), std::string::npos) << boxes.shown[0].text;
                EXPECT_TRUE(work->IsModified());
                EXPECT_TRUE(sheet.IsModified());
                std::string title = work->GetTitle().str();
                EXPECT_TRUE(title.ends_with('*')) << title;

                title.erase(title.find_last_not_of('*') + 1);
                question = QString::fromStdString("Save changes to " + title + "?");
                boxes.shown.clear();
                boxes.answers.push_back(vld::ui::IDNO);
                QMdiSubWindow* window = frame->MdiArea()->activeSubWindow();
                ASSERT_NE(window, nullptr);
                window->close();
                QApplication::processEvents();
                for (const std::string& text : boxes.Texts()) asked << QString::fromStdString(text);
                boxes.answers.clear();
                EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1) << "No lets the document go";
            }
            EXPECT_EQ(asked.join(u'|').toStdString(), question.toStdString()) << "closing asks";
            std::error_code ec;
            EXPECT_FALSE(fs::exists(target, ec));
            // Nothing is left where the file was meant to go: the folder that went is not made
            // again, the regular file stays one, and a folder that takes files holds no
            // temporary of the save (named as the file layer names it, cut where it is long).
            if (failure.removedSinceSaved) EXPECT_FALSE(fs::exists(failure.folder, ec));
            if (failure.folder == dir / "plain") EXPECT_TRUE(fs::is_regular_file(failure.folder, ec));
            if (failure.folder == dir.path()) {
                const std::string temporary = vld::NameBeside(target.filename().native(), "", ".saving");
                EXPECT_FALSE(fs::exists(failure.folder / temporary, ec)) << temporary;
                for (const fs::directory_entry& entry : fs::directory_iterator(failure.folder))
                    EXPECT_FALSE(entry.path().filename().native().starts_with(failure.stem.substr(0, 16)))
                        << entry.path().filename();
            }
            if (failure.removedSinceSaved) fs::remove_all(failure.folder);
        }
    }
}

// ---- dragging components on a circuit of several sheets ----

// Offscreen, Qt runs no drag loop: a drag ends at once with nothing dropped. This plays the window
// system's part over the studio's real windows: the drag's data goes through the studio's own
// drag and drop into its MIME data, Qt's drag events reach the canvas planned (enter, a move, the
// drop) as a window system sends them, and the action the drop was taken with is the drag's
// answer to the sheet it started on.
class WindowSystemDrag : public IDragDrop {
public:
    explicit WindowSystemDrag(vld::qt::QtDragDrop& studio) : m_studio(studio), m_previous(AfxGetDragDrop()) {
        AfxSetDragDrop(this);
    }
    ~WindowSystemDrag() override { AfxSetDragDrop(m_previous); }
    WindowSystemDrag(const WindowSystemDrag&) = delete;
    WindowSystemDrag& operator=(const WindowSystemDrag&) = delete;

    // The next drag enters the widget at from and is dropped at to (the widget's pixels). With
    // waits, it starts as the studio's drags do: once the held press has moved far enough.
    void Plan(QWidget* over, QPoint from, QPoint to, bool waits = false) {
        m_over = over;
        m_from = from;
        m_to = to;
        m_waits = waits;
    }

    DROPEFFECT DoDragDrop(const COleDataSource& data, DROPEFFECT allowed, COleDropSource* source) override {
        ++drags;
        if (!m_over) return DROPEFFECT_NONE;
        QWidget* over = m_over;
        m_over = nullptr;
        if (m_waits && !m_studio.WaitForDragStart(over)) return DROPEFFECT_NONE;
        std::unique_ptr<QDrag> drag(m_studio.CreateDrag(data, over, source));
        QMimeData* mime = drag->mimeData();
        Qt::DropActions actions;
        if (allowed & DROPEFFECT_COPY) actions |= Qt::CopyAction;
        if (allowed & DROPEFFECT_MOVE) actions |= Qt::MoveAction;
        // Without keys, each event proposes the move the studio's drags default to.
        QDragEnterEvent enter(m_from, actions, mime, Qt::LeftButton, {});
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(over, &enter);
        if (!enter.isAccepted()) return DROPEFFECT_NONE;
        QDragMoveEvent move(m_to, actions, mime, Qt::LeftButton, {});
        move.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(over, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(over, &leave);
            return DROPEFFECT_NONE;
        }
        QDropEvent drop(QPointF(m_to), actions, mime, Qt::LeftButton, {});
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(over, &drop);
        if (!drop.isAccepted()) return DROPEFFECT_NONE;
        switch (drop.dropAction()) {
            case Qt::CopyAction: return DROPEFFECT_COPY;
            case Qt::MoveAction: return DROPEFFECT_MOVE;
            default: return DROPEFFECT_NONE;
        }
    }
    BOOL RegisterTarget(CWnd* window, COleDropTarget* target) override { return m_studio.RegisterTarget(window, target); }
    void RevokeTarget(COleDropTarget* target) override { m_studio.RevokeTarget(target); }
    void CancelDragStart() override { m_studio.CancelDragStart(); }

    int drags = 0;

private:
    vld::qt::QtDragDrop& m_studio;
    IDragDrop* m_previous;
    QPointer<QWidget> m_over;
    QPoint m_from, m_to;
    bool m_waits = false;
};

class SheetDrag : public NewStudio {
protected:
    // The views of the documents open, by their documents.
    CKTView* ViewOf(CKTDoc* d) const {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
            if (auto* v = dynamic_cast<CKTView*>(w->widget()); v && &v->Document() == d) return v;
        return nullptr;
    }
    void Activate(CKTView* v) {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
            if (w->widget() == v) frame->MdiArea()->setActiveSubWindow(w);
        QApplication::processEvents();
    }
    CKTDoc* Open(const fs::path& file) {
        chosen = file;
        Command(57601);
        CKTDoc* opened = frame->GetActiveDocument();
        EXPECT_NE(opened, nullptr);
        EXPECT_EQ(opened ? opened->GetPathName().str() : std::string(), file.string());
        return opened;
    }
    static std::vector<int> Counts(CKTDoc& d) {
        std::vector<int> out;
        for (int i = 0; i < d.GetPageCount(); ++i) out.push_back(d.GetPage(i)->model->GetChildCount());
        return out;
    }
    // Presses on the symbol of the view's current sheet; the drag goes to the plan's canvas.
    void PressOn(CKTView* v, KTSymbol* symbol) {
        POINT centre = symbol->GetBounds().CenterPoint();
        v->CurrentViewport()->GetODController()->LogicalToDevice(&centre, 1);
        const QPoint at(centre.x, centre.y);
        QTest::mousePress(v->Host(), Qt::LeftButton, {}, at);
        // The window system keeps the release of a drag to itself: it only ends the press here.
        QTest::mouseRelease(v->Host(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // The canvas point of a sheet point of the view's current sheet.
    static QPoint Device(CKTView* v, POINT logical) {
        v->CurrentViewport()->GetODController()->LogicalToDevice(&logical, 1);
        return QPoint(logical.x, logical.y);
    }

    // The documents of the tests: the three-sheet circuit as tools/sheets-doc writes it, a
    // circuit of one sheet and a small one of one sheet to drag from.
    void WriteDocuments() {
        ASSERT_EQ(QProcess::execute(QString::fromStdString((Stage() / "tools" / "sheets-doc").string()),
                                    {QString::fromStdString(three.string())}),
                  0);
        vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
        ASSERT_TRUE(builder.Loaded());
        CKTDoc made;
        builder.BuildLargeDocument(made, 16, 1);
        ASSERT_TRUE(made.OnSaveDocument(CString(one.string())));
        CKTDoc source;
        builder.BuildLargeDocument(source, 4, 1);
        ASSERT_TRUE(source.OnSaveDocument(CString(other.string())));
    }
    void StartWithFileDialog() {
        CKTApp::Environment env = Env({});
        env.fileDialog = [this](const vld::shell::FileDialogRequest&) {
            return std::optional<std::string>(chosen.string());
        };
        Start(std::move(env));
    }

    fs::path chosen;
    const fs::path three = dir / "Three Sheets.ktx", one = dir / "One Sheet.ktx", other = dir / "Other.ktx";
};

// On a circuit of one sheet, and on the three-sheet circuit with each of its sheets shown in
// turn: a constant dragged 50 pixels to the right moves on the sheet shown and nowhere else; a
// constant dropped from another document is a copy on the sheet shown, the other document keeping
// its own; Undo takes back the drop, then the move, on the sheet shown; dragged again, saved and
// opened again, each sheet holds what it held, the constant where it was dropped.
TEST_F(SheetDrag, ADragADropAndTheirUndoActOnTheSheetShown) {
    WriteDocuments();
    StartWithFileDialog();
    auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
    ASSERT_NE(studioDragDrop, nullptr);
    WindowSystemDrag windowSystem(*studioDragDrop);

    const struct {
        const char* name;
        fs::path file;
        int shown;
    } cases[] = {{"one sheet", one, 0},
                 {"three sheets, the first shown", three, 0},
                 {"three sheets, the second shown", three, 1},
                 {"three sheets, the last shown", three, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Saved under the extension the studio saves circuits with.
        const fs::path work = dir / ("work " + std::to_string(&k - cases) + CKTDoc::GetCircuitExtension().str());
        fs::copy_file(k.file, work, fs::copy_options::overwrite_existing);
        CKTDoc* target = Open(work);
        ASSERT_NE(target, nullptr);
        CKTView* view = ViewOf(target);
        ASSERT_NE(view, nullptr);
        if (target->GetPageCount() > 1) {
            QTest::mouseClick(view->TabStrip(), Qt::LeftButton, {}, view->TabStrip()->tabRect(k.shown).center());
            QApplication::processEvents();
        }
        ASSERT_EQ(target->GetCurrentPageIndex(), k.shown);
        ASSERT_EQ(view->CurrentViewport(), target->GetPage(k.shown)->viewport.get());
        CKTModel& sheet = *target->GetPage(k.shown)->model;
        KTSymbol* constant = SymbolOf(sheet, vld::circuit::testing::kConst);
        ASSERT_NE(constant, nullptr);
        const std::vector<int> counts = Counts(*target);
        const CRect placed = constant->GetBounds();
        std::vector<int> expected = counts;

        // The drag: 50 pixels to the right.
        const QPoint from = Device(view, placed.CenterPoint());
        windowSystem.Plan(view->Host(), from, from + QPoint(50, 0));
        PressOn(view, constant);
        EXPECT_EQ(Counts(*target), expected) << "after the drag";
        ASSERT_EQ(SymbolOf(sheet, vld::circuit::testing::kConst), constant) << "the constant stays on its sheet";
        const CRect moved = constant->GetBounds();
        EXPECT_NEAR(moved.top, placed.top, 6) << "the grid's step at most";
        EXPECT_GT(moved.left, placed.left + 40);
        EXPECT_LT(moved.left, placed.left + 60);

        // A constant of another document dropped on the empty canvas below the circuit.
        CKTDoc* source = Open(other);
        ASSERT_NE(source, nullptr);
        CKTView* sourceView = ViewOf(source);
        const std::vector<int> sourceCounts = Counts(*source);
        KTSymbol* foreign = SymbolOf(*source->GetPage(0)->model, vld::circuit::testing::kConst);
        ASSERT_NE(foreign, nullptr);
        const QPoint empty = Device(view, POINT{200, 600});
        windowSystem.Plan(view->Host(), empty, empty + QPoint(10, 0));
        PressOn(sourceView, foreign);
        EXPECT_EQ(Counts(*source), sourceCounts) << "the other document keeps its constant";
        EXPECT_EQ(SymbolOf(*source->GetPage(0)->model, vld::circuit::testing::kConst), foreign);
        ++expected[static_cast<std::size_t>(k.shown)];
        EXPECT_EQ(Counts(*target), expected) << "after the drop from another document";
        source->SetModifiedFlag(FALSE);
        source->SetChangedMark(FALSE);
        frame->CloseDocument(source);
        QApplication::processEvents();

        // Undo: the drop, then the move.
        Activate(view);
        Command(57643);
        --expected[static_cast<std::size_t>(k.shown)];
        EXPECT_EQ(Counts(*target), expected) << "after undoing the drop";
        EXPECT_EQ(constant->GetBounds(), moved);
        Command(57643);
        EXPECT_EQ(Counts(*target), expected) << "after undoing the move";
        EXPECT_EQ(constant->GetBounds(), placed);

        // Dragged again, saved and opened again.
        windowSystem.Plan(view->Host(), from, from + QPoint(50, 0));
        PressOn(view, constant);
        ASSERT_EQ(constant->GetBounds(), moved);
        boxes.shown.clear();
        Command(57603);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{}) << "saved as it was opened";
        EXPECT_FALSE(target->IsModified());
        frame->CloseDocument(target);
        QApplication::processEvents();
        CKTDoc* reopened = Open(work);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(Counts(*reopened), expected) << "after saving and opening again";
        EXPECT_EQ(reopened->GetCurrentPageIndex(), k.shown);
        KTSymbol* again = SymbolOf(*reopened->GetPage(k.shown)->model, vld::circuit::testing::kConst);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->GetBounds(), moved);
        frame->CloseDocument(reopened);
        QApplication::processEvents();
    }
    EXPECT_EQ(windowSystem.drags, 4 * 3);
}

// The Build pane shows the last compile of a document until that document closes: closing
// another leaves it, closing the compiled one empties both pages, so that no document shown
// next is read as having its lines and problems.
TEST_F(SheetDrag, ClosingTheCompiledDocumentEmptiesTheBuildPane) {
    WriteDocuments();
    StartWithFileDialog();
    CBuildInfoDlg* pane = frame->GetBuildInfoDlg();
    for (const bool closeCompiled : {false, true}) {
        SCOPED_TRACE(closeCompiled ? "the compiled document closed" : "the other document closed");
        CKTDoc* compiled = Open(one);
        ASSERT_NE(compiled, nullptr);
        Command(32839);
        pane->FlushPending();
        const int lines = pane->OutputList()->count();
        ASSERT_GT(lines, 0);
        CKTDoc* next = Open(other);
        ASSERT_NE(next, nullptr);
        frame->CloseDocument(closeCompiled ? compiled : next);
        QApplication::processEvents();
        pane->FlushPending();
        EXPECT_EQ(pane->OutputList()->count(), closeCompiled ? 0 : lines);
        if (closeCompiled) {
            EXPECT_EQ(pane->TaskTable()->topLevelItemCount(), 0);
            EXPECT_TRUE(pane->Model().Lines().empty());
        }
        frame->CloseDocument(closeCompiled ? next : compiled);
        QApplication::processEvents();
    }
}

// ---- a press held on a sheet ----

class HeldPress : public SheetDrag {
protected:
    // Shows the studio as the window in front with the sheet's canvas not holding the focus.
    void Front() {
        frame->show();
        QApplication::setActiveWindow(frame);
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        view->Host()->clearFocus();
    }
    // Presses on the canvas at the point and holds still: the press gets the canvas the focus
    // and waits to become a drag, while during runs (a key typed); then the button comes up.
    // The button goes through the window system, which is what tells the program it is held.
    void PressHolding(QPoint at, const std::function<void()>& during) {
        QWidget* canvas = view->Host();
        QWindow* window = canvas->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint inWindow = canvas->mapTo(canvas->window(), at);
        bool released = false;
        QTimer::singleShot(0, canvas, [&] {
            EXPECT_TRUE(QGuiApplication::mouseButtons() & Qt::LeftButton) << "the button is held";
            if (during) during();
            // The release comes on its own, to whatever the press has become by then.
            QTimer::singleShot(0, canvas, [&] {
                QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(QCursor::pos()));
                released = true;
            });
        });
        QCursor::setPos(canvas->mapToGlobal(at));
        QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, 30000));
        QApplication::processEvents();
    }
    CTAvixController* Editor() const {
        return dynamic_cast<CTAvixController*>(view->CurrentViewport()->GetODController());
    }
    // A new document holding the chain of a constant, a gain and a sink, shown in front with
    // its history and the places of its components noted.
    void StartWithChain() {
        Start(Env({}));
        vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
        ASSERT_TRUE(builder.Loaded());
        sheet = doc->GetPage(0)->model.get();
        chain = PlaceChain(builder, *sheet);
        ASSERT_TRUE(chain.gain);
        ASSERT_EQ(sheet->GetChildCount(), 5);
        Front();
        editor = Editor();
        ASSERT_NE(editor, nullptr);
        history = sheet->GetTransactionModel();
        placed = Places(*sheet);
        undone = history->GetUndoCount();
    }
    // A key typed on the sheet's canvas.
    std::function<void()> Key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) const {
        return [canvas = view->Host(), k, modifiers] { QTest::keyClick(canvas, k, modifiers); };
    }
    bool LinksAttached() const {
        for (CODLinkComponent* link : Links(*sheet))
            for (CODSymbolComponent* end : {link->GetStartSymbol(), link->GetEndSymbol()})
                if (!end || end->GetParent() != sheet) return false;
        return true;
    }

    CKTModel* sheet = nullptr;
    Chain chain;
    CTAvixController* editor = nullptr;
    MvcTransactionModel* history = nullptr;
    std::vector<CRect> placed;
    int undone = 0;
    static std::vector<CRect> Places(CKTModel& sheet) {
        std::vector<CRect> out;
        for (int i = 0; i < sheet.GetChildCount(); ++i) out.push_back(sheet.GetChild(i)->GetBounds());
        return out;
    }
};

// A key command typed while a press on a symbol waits to become a drag is no part of the press:
// the press ends first, with no click after it, and the command acts on the selection as it was.
// What the user does next finds the sheet and its history exact: Delete with the constant and the
// gain selected takes both, and the release selects nothing; the next Delete logs nothing, and
// one Ctrl+Z brings both back with every link attached.
TEST_F(HeldPress, ADeleteWhileAPressWaitsEndsThePressFirst) {
    StartWithChain();
    // Delete while the press on the gain waits, the constant and the gain selected.
    editor->ClearSelection();
    editor->Select(chain.source);
    editor->Select(chain.gain);
    frame->UpdateCommandUI();
    PressHolding(OnCanvas(chain.gain->GetBounds().CenterPoint()), Key(Qt::Key_Delete));
    EXPECT_EQ(view->Host(), QApplication::focusWidget());
    EXPECT_EQ(Places(*sheet).size(), 3u) << "the sink and the two links stay";
    EXPECT_EQ(SymbolOf(*sheet, vld::circuit::testing::kConst), nullptr);
    EXPECT_EQ(SymbolOf(*sheet, vld::circuit::testing::kGain), nullptr);
    EXPECT_EQ(history->GetUndoCount(), undone + 1);
    EXPECT_EQ(editor->GetSelection().GetSize(), 0) << "the release selects nothing";
    EXPECT_EQ(editor->GetState(), CODController::Idle);
    // The commands' states brought up to date, as when the program falls idle.
    frame->UpdateCommandUI();
    Key(Qt::Key_Delete)();
    EXPECT_EQ(history->GetUndoCount(), undone + 1) << "the next Delete has nothing to delete";
    frame->UpdateCommandUI();
    Key(Qt::Key_Z, Qt::ControlModifier)();
    EXPECT_EQ(history->GetUndoCount(), undone);
    EXPECT_EQ(Places(*sheet), placed);
    EXPECT_EQ(Links(*sheet).size(), 2u);
    EXPECT_TRUE(LinksAttached());
}

// Ctrl+Z while the press on a copy that a paste inserted waits, the pointer then moved further
// than a drag needs: the paste is undone and the press ends with it, so no drag and no drop
// follow, Redo still holds the paste and Ctrl+Y puts the copy back where it was pasted.
TEST_F(HeldPress, AnUndoWhileAPressWaitsEndsThePressFirst) {
    StartWithChain();
    editor->ClearSelection();
    editor->Select(chain.gain);
    frame->UpdateCommandUI();
    Key(Qt::Key_C, Qt::ControlModifier)();
    frame->UpdateCommandUI();
    Key(Qt::Key_V, Qt::ControlModifier)();
    ASSERT_EQ(sheet->GetChildCount(), 6);
    const CRect pasted = sheet->GetChild(5)->GetBounds();
    const int withPaste = history->GetUndoCount();
    frame->UpdateCommandUI();
    // The window system's drag, had one started, would drop 40 pixels further on.
    auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
    ASSERT_NE(studioDragDrop, nullptr);
    WindowSystemDrag windowSystem(*studioDragDrop);
    const QPoint at = OnCanvas(pasted.CenterPoint()), further = at + QPoint(40, 0);
    windowSystem.Plan(view->Host(), at, further, true);
    PressHolding(at, [this, further, undo = Key(Qt::Key_Z, Qt::ControlModifier)] {
        undo();
        QWidget* canvas = view->Host();
        QCursor::setPos(canvas->mapToGlobal(further));
        QTest::mouseMove(canvas->window()->windowHandle(), canvas->mapTo(canvas->window(), further));
    });
    EXPECT_EQ(Places(*sheet), placed) << "the paste undone, nothing moved";
    EXPECT_EQ(history->GetUndoCount(), withPaste - 1);
    EXPECT_EQ(history->GetRedoCount(), 1) << "Redo keeps the paste";
    EXPECT_EQ(editor->GetState(), CODController::Idle);
    frame->UpdateCommandUI();
    Key(Qt::Key_Y, Qt::ControlModifier)();
    ASSERT_EQ(sheet->GetChildCount(), 6);
    EXPECT_EQ(sheet->GetChild(5)->GetBounds(), pasted);
    EXPECT_EQ(history->GetUndoCount(), withPaste);
    EXPECT_TRUE(LinksAttached());
}

// A press on a placed macro that gets the sheet the focus while the macro's file has changed on
// the disk: the reload question opens during the press, which ends with no edit (nothing moves
// or is selected, the history keeps only the user's drag), and "No" keeps the macro. The drag the
// user made before it still counts: the title keeps its "*" and Ctrl+F4 asks to save, Cancel
// keeping the document, "No" letting it go with the file as it was saved.
TEST_F(HeldPress, APressThatBringsTheReloadQuestionEndsWithNoEditAndClosingStillAsks) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "Shared Gain.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [this](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    Start(std::move(env));
    const fs::path circuit = dir / ("Shared" + std::string(CKTDoc::GetCircuitExtension().GetString()));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});
    ASSERT_NE(builder.Place(*doc->GetPage(0)->model, vld::circuit::testing::kConst, 40, 300), nullptr);
    chosen = file;
    for (const POINT at : {POINT{300, 150}, POINT{300, 400}}) {
        Command(33020);
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas(at));
    }
    chosen = circuit;
    Command(57603);
    ASSERT_TRUE(fs::exists(circuit));
    const std::string saved = Bytes(circuit);

    // The saved circuit opened as the user finds it.
    frame->CloseDocument(doc);
    QApplication::processEvents();
    doc = Open(circuit);
    ASSERT_NE(doc, nullptr);
    view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_EQ(sheet.GetChildCount(), 3);
    KTSymbol* constant = SymbolOf(sheet, vld::circuit::testing::kConst);
    ASSERT_NE(constant, nullptr);
    ASSERT_FALSE(doc->NeedsSaving());

    // The user's drag: the constant 100 pixels to the right.
    {
        auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
        ASSERT_NE(studioDragDrop, nullptr);
        WindowSystemDrag windowSystem(*studioDragDrop);
        const QPoint from = Device(view, constant->GetBounds().CenterPoint());
        windowSystem.Plan(view->Host(), from, from + QPoint(100, 0));
        PressOn(view, constant);
        ASSERT_EQ(windowSystem.drags, 1);
    }
    ASSERT_TRUE(doc->NeedsSaving());
    MvcTransactionModel& history = *sheet.GetTransactionModel();
    const int undone = history.GetUndoCount();
    const std::vector<CRect> dragged = Places(sheet);
    const auto titled = [&] {
        QApplication::processEvents();
        return QTest::qWaitFor([&] { return doc->GetTitle().Find('*') != -1; }, 30000);
    };
    ASSERT_TRUE(titled());

    // Another program changes the macro's file; the Build pane has the focus; the press.
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    int asked = 0;
    std::unique_ptr<QTimer> poll = AnswerReloadQuestions(
        [](CReloadChoiceDlg& question) { QTest::mouseClick(question.ButtonOf(CReloadChoiceDlg::No), Qt::LeftButton); },
        asked);
    Front();
    frame->GetBuildInfoDlg()->OutputList()->setFocus();
    CTAvixController* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->ClearSelection();
    auto* pressed = dynamic_cast<CODSymbolComponent*>(sheet.GetChild(2));
    ASSERT_NE(pressed, nullptr);
    PressHolding(OnCanvas(pressed->GetBounds().CenterPoint()), [&] {
        // The button is held while the question is asked and answered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 2; }, 30000));
    });
    poll.reset();
    QApplication::processEvents();
    // The sheet's refresh ticks, as it does ten times a second while the user goes on.
    editor->OnTimer(CTAvixController::kRefreshTimer);
    EXPECT_EQ(asked, 2) << "one question per placed instance";
    EXPECT_EQ(Places(sheet), dragged) << "nothing moved";
    EXPECT_EQ(history.GetUndoCount(), undone) << "no edit logged";
    EXPECT_EQ(editor->GetState(), CODController::Idle);
    EXPECT_TRUE(doc->NeedsSaving());
    EXPECT_TRUE(titled());

    // Ctrl+F4: the question; Cancel keeps the document, No lets it go as it was saved.
    for (const int answer : {vld::ui::IDCANCEL, vld::ui::IDNO}) {
        SCOPED_TRACE(answer == vld::ui::IDNO ? "No" : "Cancel");
        boxes.shown.clear();
        boxes.answers = {answer};
        // The window manager gives the window back once the question has gone.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        QTest::keyClick(view->Host(), Qt::Key_F4, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to " + circuit.filename().string() + "?"});
        ASSERT_EQ(frame->GetDocuments().size(), answer == vld::ui::IDNO ? 0u : 1u);
    }
    if (frame->GetDocuments().empty()) doc = nullptr;
    EXPECT_EQ(Bytes(circuit), saved);
}

// ---- the studio's clipboard in the diagram demo ----

// Components copied in the studio, pasted in the diagram demo, which knows none of the studio's
// symbol classes: the picture that comes with them is placed, as one undoable insert, each time.
TEST_F(NewStudio, TheStudiosComponentsPasteInTheDiagramDemoAsTheirPicture) {
    Start(Env({}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    const Chain chain = PlaceChain(builder, sheet);
    ASSERT_TRUE(chain.gain);
    CODController* studio = view->CurrentViewport()->GetODController();
    // What the studio puts on the clipboard, as another program receives it: its MIME data.
    const auto copied = [&](bool picture) {
        studio->m_bExchangePictures = picture;
        studio->ClearSelection();
        studio->Select(chain.source);
        studio->Select(chain.gain);
        Command(57634);
        std::vector<std::pair<QString, QByteArray>> data;
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        for (const QString& type : mime ? mime->formats() : QStringList()) data.emplace_back(type, mime->data(type));
        return data;
    };
    const auto withPicture = copied(true), withoutPicture = copied(false);
    studio->m_bExchangePictures = TRUE;
    ASSERT_EQ(withoutPicture.size(), 1u) << "the component stream alone";
    SmartPtr<CODModel> drawing(new CODModel);
    buildSample(*drawing);
    drawing->SetModifiedFlag(FALSE);
    DemoWindow window(drawing, std::string());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The demo's boxes, read and closed as they come.
    static QStringList told;
    struct Boxes {
        decltype(vld::diagram::qt::QtCommandHost::s_dialogShown) saved = vld::diagram::qt::QtCommandHost::s_dialogShown;
        ~Boxes() { vld::diagram::qt::QtCommandHost::s_dialogShown = saved; }
    } hooked;
    vld::diagram::qt::QtCommandHost::s_dialogShown = [](QDialog& box) {
        if (auto* message = qobject_cast<QMessageBox*>(&box)) told << message->text();
        return int(QDialog::Accepted);
    };
    MvcTransactionModel& history = *drawing->GetTransactionModel();
    const auto paste = [&] {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.UpdateCommands();
        QTest::keyClick(window.centralWidget(), Qt::Key_V, Qt::ControlModifier);
        QApplication::processEvents();
    };
    const struct {
        const char* copied;
        const std::vector<std::pair<QString, QByteArray>>& data;
        bool picture;
    } rows[] = {{"with their picture", withPicture, true}, {"with their picture again", withPicture, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.copied);
        auto* mime = new QMimeData;
        for (const auto& [type, bytes] : row.data) mime->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
        const int children = drawing->GetChildCount(), logged = history.GetUndoCount();
        told.clear();
        paste();
        if (row.picture) {
            EXPECT_EQ(told, QStringList{});
            ASSERT_EQ(drawing->GetChildCount(), children + 1);
            EXPECT_NE(dynamic_cast<CODMetafileComponent*>(drawing->GetChild(children)), nullptr);
            EXPECT_EQ(history.GetUndoCount(), logged + 1);
        } else {
            EXPECT_EQ(told, QStringList{QStringLiteral("Nothing on the clipboard can be pasted here.")});
            EXPECT_EQ(drawing->GetChildCount(), children);
            EXPECT_EQ(history.GetUndoCount(), logged);
        }
    }
}

// ---- where a save writes ----

// A save writes the file its name says, as the kind of file its name says, and replaces only
// what the user agreed to: a new extension's name held by another file is asked about (the
// file dialog asked about the other name), a file another tab holds is not written over, a
// refused "Save Macro File" leaves the circuit a circuit that saves as one, an unchanged
// circuit is built before it is saved as a macro, and a folder whose name looks like a macro
// file's changes nothing. Every file written opens again as what was saved.
TEST_F(NewStudio, ASaveWritesOnlyWhatTheUserChoseAndWhatOpensAgain) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    fs::path chosen;
    CKTApp::Environment env = Env({});
    std::function<void()> dialogShown;
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) {
        if (dialogShown) dialogShown();
        return std::optional<std::string>(chosen.string());
    };
    Start(std::move(env));
    ASSERT_EQ(CKTDoc::GetCircuitExtension(), CString(".khx"));

    // What the document is before the command: the shipped example in its older format
    // ("C.ktx"), the same circuit in the current one ("C.khx"), or a sheet that is a macro's
    // (a group input into a gain) saved as a circuit ("C.khx"); the circuit "C.khx" that
    // another program (a second studio) wrote after this one read it, or that the user may
    // not write though it has a write bit (the group's).
    enum Start { OldFormat, Circuit, MacroSheet, Empty, ChangedOnDisk, Unwritable };
    enum Kind { Nothing, AsCircuit, AsMacro };
    using namespace vld::ui;
    const std::string format = "File format changed.\nThe file extension will be changed to .khx";
    const std::string replace = " already exists.\nDo you want to replace it?";
    const std::string held =
        "\nThis file is open in another window. Close it there before saving over it, or save under another name.";
    const std::string noMacro = "The macro design could not be built into a macro, so it has not been saved.";
    const std::string readOnly = "\nThis file is read-only. Save under another name.";
    const std::string changed =
        "\nThis file has been changed on the disk since it was opened or last saved here.\nDo you want to replace it?";
    const UINT save = 57603, saveAs = 57604, saveMacro = 33030;
    const struct Row {
        const char* name;
        Start start;
        bool edited;              // a component placed before the command
        UINT command;
        std::string chosen;       // the file dialog's answer, in the row's folder
        std::string beside;       // a file of the user's already there
        bool besideOpen;          // ... open in a tab of its own
        std::vector<int> answers;
        std::vector<std::string> told;  // "@" stands for the row's folder
        std::string written;      // the file the document is now; empty: nothing written
        Kind kind;
    } rows[] = {
        {"Save in a new format, its name another file's: No", OldFormat, true, save, "", "C.khx", false,
         {IDOK, IDNO}, {format, "@/C.khx" + replace}, "", Nothing},
        {"Save in a new format, its name another file's: Yes", OldFormat, true, save, "", "C.khx", false,
         {IDOK, IDYES}, {format, "@/C.khx" + replace}, "C.khx", AsCircuit},
        {"Save in a new format, its name free", OldFormat, true, save, "", "", false, {}, {format}, "C.khx", AsCircuit},
        {"Save As an old format's name, the new one another file's", Circuit, true, saveAs, "P.ktx", "P.khx", false,
         {IDOK, IDNO}, {format, "@/P.khx" + replace}, "", Nothing},
        {"Save As an old format's name, the new one open in a tab", Circuit, true, saveAs, "P.ktx", "P.khx", true,
         {}, {format, "@/P.khx" + held}, "", Nothing},
        {"Save As a file open in a tab", Circuit, true, saveAs, "P.khx", "P.khx", true, {}, {"@/P.khx" + held}, "",
         Nothing},
        {"Save As the document's own file in the old format's name", Circuit, true, saveAs, "C.ktx", "", false, {},
         {format}, "C.khx", AsCircuit},
        {"Save Macro File of an unchanged macro sheet", MacroSheet, false, saveMacro, "Q.khm", "", false, {}, {},
         "Q.khm", AsMacro},
        {"Save Macro File of a changed macro sheet", MacroSheet, true, saveMacro, "Q.khm", "", false, {}, {}, "Q.khm",
         AsMacro},
        {"Save Macro File of an unchanged circuit", Circuit, false, saveMacro, "Q.khm", "", false, {}, {}, "Q.khm",
         AsMacro},
        {"Save Macro File of a changed circuit", Circuit, true, saveMacro, "Q.khm", "", false, {}, {}, "Q.khm",
         AsMacro},
        {"Save Macro File of an empty circuit", Empty, false, saveMacro, "Q.khm", "", false, {}, {"*" + noMacro}, "",
         Nothing},
        {"Save As into a folder named like a macro file", Circuit, true, saveAs, "old.khm.d/c.khx", "", false, {}, {},
         "old.khm.d/c.khx", AsCircuit},
        {"Save As into a folder whose name begins like a macro file's", Circuit, true, saveAs, "proj.khmer/c.khx", "",
         false, {}, {}, "proj.khmer/c.khx", AsCircuit},
        {"Save As a name that holds a macro extension", MacroSheet, true, saveAs, "amp.khm2.khx", "", false, {}, {},
         "amp.khm2.khx", AsMacro},
        {"Save As a name with a version number", Circuit, true, saveAs, "amp.v2", "", false, {}, {format},
         "amp.v2.khx", AsCircuit},
        {"Save As a name with a version number, the circuit's name another file's", Circuit, true, saveAs, "Amp v1.2",
         "Amp v1.2.khx", false, {IDOK, IDNO}, {format, "@/Amp v1.2.khx" + replace}, "", Nothing},
        {"Save As a name without an extension", Circuit, true, saveAs, "amp", "", false, {}, {format}, "amp.khx",
         AsCircuit},
        {"Save As a name with a trailing space, the trimmed name another file's: No", Circuit, true, saveAs, "P.khx ",
         "P.khx", false, {IDNO}, {"@/P.khx" + replace}, "", Nothing},
        {"Save As a name with a trailing space, the trimmed name another file's: Yes", Circuit, true, saveAs,
         "P.khx ", "P.khx", false, {IDYES}, {"@/P.khx" + replace}, "P.khx", AsCircuit},
        {"Save As a name with a trailing space, the trimmed name open in a tab", Circuit, true, saveAs, "P.khx ",
         "P.khx", true, {}, {"@/P.khx" + held}, "", Nothing},
        {"Save Macro File with a trailing space, the trimmed name another file's", MacroSheet, true, saveMacro,
         "Q.khm ", "Q.khm", false, {IDNO}, {"@/Q.khm" + replace}, "", Nothing},
        {"Save over another program's change since the read: No", ChangedOnDisk, true, save, "", "", false, {IDNO},
         {"@/C.khx" + changed}, "", Nothing},
        {"Save over another program's change since the read: Yes", ChangedOnDisk, true, save, "", "", false, {IDYES},
         {"@/C.khx" + changed}, "C.khx", AsCircuit},
        {"Save of a file the user may not write says so and goes to Save As", Unwritable, true, save, "U.khx", "",
         false, {}, {"@/C.khx" + readOnly}, "U.khx", AsCircuit},
        {"Save of an unchanged document after another program's change asks and writes nothing", ChangedOnDisk,
         false, save, "", "", false, {}, {}, "", Nothing},
    };

    // The row's windows go; the first document stays.
    const auto closeOthers = [&] {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList()) {
            auto* v = dynamic_cast<CKTView*>(w->widget());
            if (!v || &v->Document() == doc) continue;
            CKTDoc& d = v->Document();
            d.SetModifiedFlag(FALSE);
            d.SetChangedMark(FALSE);
            for (int i = 0; i < d.GetPageCount(); ++i) d.GetPage(i)->model->SetModifiedFlag(FALSE);
            w->close();
        }
        QApplication::processEvents();
        // The closed windows go, and their documents with them, as the event loop goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto open = [&](const fs::path& file) -> CKTDoc* {
        chosen = file;
        Command(57601);
        CKTDoc* opened = frame->GetActiveDocument();
        return opened != doc && opened && opened->GetPathName().str() == file.string() ? opened : nullptr;
    };
    const auto sheetOf = [](CKTDoc* d) -> CKTModel& { return *d->GetPage(0)->model; };

    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = dir / ("row" + std::to_string(++n));
        fs::create_directories(folder);
        const auto expand = [&](std::string text) {
            for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder.string());
            return text;
        };
        std::string besideBytes;
        CKTDoc* other = nullptr;
        if (!row.beside.empty()) {
            if (row.besideOpen) {
                fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", folder / row.beside);
                other = open(folder / row.beside);
                ASSERT_NE(other, nullptr);
            } else {
                std::ofstream(folder / row.beside) << "the user's work of last week";
            }
            besideBytes = Bytes(folder / row.beside);
        }

        CKTDoc* work = nullptr;
        if (row.start == Empty) {
            Command(57600);
            work = frame->GetActiveDocument();
            ASSERT_TRUE(work && work != doc);
        } else if (row.start == MacroSheet) {
            Command(57600);
            work = frame->GetActiveDocument();
            ASSERT_TRUE(work && work != doc);
            KTSymbol* in = builder.Place(sheetOf(work), kMacroGroupIn, 40, 40);
            ASSERT_NE(in, nullptr);
            in->SetLabelText("In1", TRUE);
            KTSymbol* gain = builder.Place(sheetOf(work), vld::circuit::testing::kGain, 200, 40);
            ASSERT_NE(builder.Link(sheetOf(work), in, "OUT1", gain, "INP1"), nullptr);
            chosen = folder / "C.khx";
            boxes.answers = {IDOK, IDOK};
            Command(saveAs);
            boxes.answers.clear();
            ASSERT_EQ(work->GetPathName().str(), chosen.string());
        } else {
            const fs::path start = folder / (row.start == OldFormat ? "C.ktx" : "C.khx");
            fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", start);
            work = open(start);
            ASSERT_NE(work, nullptr);
        }
        // The document's file as another program left it, which only the user's Yes replaces.
        std::string diskBytes;
        if (row.start == ChangedOnDisk) {
            // A second studio's save: a new file put in the old one's place.
            fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", folder / "other.khx");
            std::ofstream(folder / "other.khx", std::ios::app) << "another studio's edits";
            fs::rename(folder / "other.khx", folder / "C.khx");
        } else if (row.start == Unwritable) {
            // The group may write it, the user not; the superuser tries it as a user.
            fs::permissions(folder / "C.khx", fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write |
                                                  fs::perms::others_read);
        }
        if (row.start == ChangedOnDisk || row.start == Unwritable) diskBytes = Bytes(folder / "C.khx");
        ASSERT_FALSE(work->IsModified());
        const CString startPath = work->GetPathName();
        if (row.edited) {
            ASSERT_NE(builder.Place(sheetOf(work), vld::circuit::testing::kSink, 300, 300), nullptr);
            sheetOf(work).SetModifiedFlag(TRUE);
        }
        boxes.shown.clear();
        boxes.answers.assign(row.answers.begin(), row.answers.end());
        chosen = row.chosen.empty() ? fs::path() : folder / row.chosen;
        if (!row.chosen.empty()) fs::create_directories(chosen.parent_path());
        {
            AsAUser user(row.start == Unwritable);
            dialogShown = [&] { user.Back(); };
            Command(row.command);
            dialogShown = nullptr;
        }
        boxes.answers.clear();
        if (row.start == Unwritable) EXPECT_EQ(Bytes(folder / "C.khx"), diskBytes) << "the user's file is left alone";
        if (row.start == ChangedOnDisk && row.written.empty()) {
            EXPECT_EQ(Bytes(folder / "C.khx"), diskBytes) << "the other program's file is left alone";
        }

        std::vector<std::string> told = boxes.Texts();
        // The compile's own word on a circuit that is no macro follows the refusal.
        for (std::string& text : told)
            if (text.starts_with(noMacro)) text = "*" + noMacro;
        std::vector<std::string> expected;
        for (const std::string& text : row.told) expected.push_back(expand(text));
        EXPECT_EQ(told, expected);
        if (!row.beside.empty() && row.written != row.beside) {
            EXPECT_EQ(Bytes(folder / row.beside), besideBytes) << "the user's file is left alone";
        }
        if (other) {
            EXPECT_FALSE(other->IsModified());
            EXPECT_EQ(other->GetPathName().str(), (folder / row.beside).string());
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_FALSE(entry.path().string().ends_with(".saving")) << entry.path();

        if (row.written.empty()) {
            // Nothing written: the document is what it was, changes and all (the title as the
            // view's next tick shows it).
            if (work->GetTitlesStale()) {
                work->RefreshModifiedTitles();
                work->ClearTitlesStale();
            }
            EXPECT_EQ(work->GetPathName(), startPath);
            EXPECT_EQ(work->IsModified(), row.edited);
            EXPECT_EQ(work->GetTitle().str().ends_with('*'), row.edited) << work->GetTitle().str();
            EXPECT_EQ(work->IsMacroDesign(), false);
            if (!row.chosen.empty() && row.chosen != row.beside) {
                EXPECT_FALSE(fs::exists(chosen)) << chosen;
            }
            if (row.start == Circuit || row.start == Empty) {
                // ... and it saves as the circuit it is (a new one through Save As).
                ASSERT_NE(builder.Place(sheetOf(work), vld::circuit::testing::kSink, 300, 200), nullptr);
                sheetOf(work).SetModifiedFlag(TRUE);
                boxes.shown.clear();
                chosen = folder / "E.khx";
                Command(save);
                EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
                EXPECT_FALSE(work->IsModified());
                EXPECT_FALSE(work->IsMacroDesign());
                const fs::path saved = row.start == Empty ? chosen : fs::path(startPath.str());
                EXPECT_EQ(work->GetPathName().str(), saved.string());
                closeOthers();
                boxes.shown.clear();
                CKTDoc* back = open(saved);
                ASSERT_NE(back, nullptr);
                EXPECT_FALSE(back->IsMacroDesign());
                EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
            }
        } else {
            const fs::path written = folder / row.written;
            EXPECT_EQ(work->GetPathName().str(), written.string());
            EXPECT_FALSE(work->IsModified());
            EXPECT_EQ(work->IsMacroDesign(), row.kind == AsMacro);
            EXPECT_TRUE(fs::exists(written));
            // Opened again, it is what was saved.
            closeOthers();
            boxes.shown.clear();
            CKTDoc* back = open(written);
            ASSERT_NE(back, nullptr) << boxes.Texts().size();
            EXPECT_EQ(back->IsMacroDesign(), row.kind == AsMacro);
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
            if (row.start == ChangedOnDisk) {
                // Its own write is no one else's change: the next Save asks nothing.
                ASSERT_NE(builder.Place(sheetOf(back), vld::circuit::testing::kSink, 300, 200), nullptr);
                sheetOf(back).SetModifiedFlag(TRUE);
                Command(save);
                ASSERT_NE(builder.Place(sheetOf(back), vld::circuit::testing::kSink, 300, 100), nullptr);
                sheetOf(back).SetModifiedFlag(TRUE);
                Command(save);
                EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
                EXPECT_FALSE(back->IsModified());
            }
        }
        closeOthers();
        ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    }
}

// Every way into a save of a document whose file is read-only (mode 0444, or one the user may
// not write though it has the group's write bit): Save, Ctrl+S, a host's SaveApp and the close
// question's Yes, says why and goes to Save As, never a write over the protected file.
// Cancelled, the document stays open with its changes; given another name, it is saved there
// (and goes, when it was closing).
TEST_F(NewStudio, EveryWayIntoASaveOfAReadOnlyFileSaysSoAndGoesToSaveAs) {
    enum class Closer { CtrlF4, Exit, Save, CtrlS, SaveApp };
    enum class Lock { Mode0444, NotTheUsers };
    const struct {
        const char* what;
        Closer closer;
        Lock lock;
        const char* chosen;  // the Save As dialog's answer; null: cancelled
    } rows[] = {
        {"Ctrl+F4, mode 0444, cancelled", Closer::CtrlF4, Lock::Mode0444, nullptr},
        {"Ctrl+F4, the user may not write it, cancelled", Closer::CtrlF4, Lock::NotTheUsers, nullptr},
        {"Exit, mode 0444, cancelled", Closer::Exit, Lock::Mode0444, nullptr},
        {"Ctrl+F4, mode 0444, another name", Closer::CtrlF4, Lock::Mode0444, "copy.khx"},
        {"Exit, the user may not write it, another name", Closer::Exit, Lock::NotTheUsers, "copy.khx"},
        {"Save, mode 0444, cancelled", Closer::Save, Lock::Mode0444, nullptr},
        {"Ctrl+S, the user may not write it, cancelled", Closer::CtrlS, Lock::NotTheUsers, nullptr},
        {"Ctrl+S, mode 0444, another name", Closer::CtrlS, Lock::Mode0444, "copy.khx"},
        {"SaveApp, mode 0444, another name", Closer::SaveApp, Lock::Mode0444, "copy.khx"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = dir / "read-only";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "ro.khx";
        fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", file);
        std::vector<vld::shell::FileDialogRequest> asked;
        std::optional<AsAUser> user;
        CKTApp::Environment env = Env({file.string()});
        env.fileDialog = [&](const vld::shell::FileDialogRequest& request) {
            if (user) user->Back();
            asked.push_back(request);
            return row.chosen ? std::optional<std::string>((folder / row.chosen).string()) : std::nullopt;
        };
        Start(std::move(env));
        ASSERT_TRUE(CKTDoc::IsSameFile(doc->GetPathName(), CString(file.string())));
        doc->SetModifiedFlag(TRUE);
        fs::permissions(file, row.lock == Lock::Mode0444
                                  ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                  : fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read);
        const std::string bytes = Bytes(file);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        frame->show();
        QApplication::setActiveWindow(frame);
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        view->Host()->setFocus();
        frame->UpdateCommandUI();  // as when the program falls idle
        boxes.shown.clear();
        boxes.answers = {vld::ui::IDYES};
        user.emplace(row.lock == Lock::NotTheUsers);
        const bool closing = row.closer == Closer::CtrlF4 || row.closer == Closer::Exit;
        if (row.closer == Closer::CtrlF4) {
            // The window's Ctrl+F4 item; the subwindow's own menu carries the key too, which
            // offscreen makes the key ambiguous.
            frame->findChild<QAction*>(QStringLiteral("CloseDocumentWindow"))->trigger();
        } else if (row.closer == Closer::Save) {
            frame->Action(57603)->trigger();
        } else if (row.closer == Closer::CtrlS) {
            QTest::keyClick(view->Host(), Qt::Key_S, Qt::ControlModifier);
        } else if (row.closer == Closer::SaveApp) {
            doc->SaveApp(CString());
        } else {
            // File > Exit with the keyboard.
            QTimer exit;
            QObject::connect(&exit, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                exit.stop();
                QTest::keyClick(menu, Qt::Key_X);
            });
            exit.start(10);
            QTest::keyClick(frame, Qt::Key_F, Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !exit.isActive(); }, 30000));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 30000));
        user.reset();
        std::vector<std::string> told{file.string() + "\nThis file is read-only. Save under another name."};
        if (closing) told.insert(told.begin(), "Save changes to ro.khx?");
        ASSERT_EQ(boxes.Texts(), told);
        ASSERT_EQ(asked.size(), 1u) << "Save As";
        EXPECT_FALSE(asked[0].open);
        EXPECT_EQ(asked[0].proposed, file.string());
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the protected file is not replaced";
        EXPECT_EQ(Bytes(file), bytes);
        if (row.chosen && closing) {
            EXPECT_TRUE(fs::exists(folder / row.chosen));
            EXPECT_TRUE(QTest::qWaitFor([&] { return frame->GetDocuments().empty(); }, 30000)) << "closed";
            doc = nullptr;
        } else if (row.chosen) {
            EXPECT_TRUE(fs::exists(folder / row.chosen));
            EXPECT_TRUE(CKTDoc::IsSameFile(doc->GetPathName(), CString((folder / row.chosen).string())));
            EXPECT_FALSE(doc->IsModified());
        } else {
            ASSERT_EQ(frame->GetDocuments().size(), 1u) << "the document stays";
            EXPECT_TRUE(doc->IsModified());
            EXPECT_TRUE(frame->isVisible());
        }
        fs::permissions(file, fs::perms::owner_all);
        TearDown();
    }
}

// No writer of the studio replaces a file a tab shows: a placed macro's Export onto the very
// circuit that holds the macro, "Overwrite Disk File" onto its macro file open in a tab, Build
// Control Object and a print into a file onto the circuit, are refused as a Save onto it is, the
// file and the tab left as they were; each then writes to a free name.
TEST_F(NewStudio, NoWriterOfTheStudioReplacesAFileATabShows) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    fs::path chosen = dir / "Amp.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    Start(std::move(env));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, chosen, {"In1"});
    Command(33020);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({200, 150}));
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_EQ(sheet.GetChildCount(), 1);
    const QPoint onMacro = OnCanvas(sheet.GetChild(0)->GetBounds().CenterPoint());
    const fs::path host = dir / "Host.khx";
    chosen = host;
    Command(57604);
    ASSERT_EQ(doc->GetPathName().str(), host.string());
    ASSERT_FALSE(doc->IsModified());
    const std::string hostBytes = Bytes(host);
    // The circuit of the window the command came from, and a file another tab shows.
    const std::string here = "\nThis file is the circuit this window shows. Choose another name.";
    const std::string held =
        "\nThis file is open in another window. Close it there before saving over it, or save under another name.";

    // Export onto the circuit that holds the macro.
    boxes.shown.clear();
    chosen = host;
    EXPECT_TRUE(RightClick(onMacro, "Export ...").contains("+Export ..."));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{host.string() + here});
    EXPECT_TRUE(Bytes(host) == hostBytes) << "the circuit keeps its bytes";
    EXPECT_FALSE(doc->IsModified());

    // Its macro file open in a tab, changed on the disk later: "Overwrite Disk File", Yes.
    const fs::path macroFile = dir / "Amp.khm";
    RightClick(onMacro, "Edit File on Disk");
    CKTDoc* design = frame->GetActiveDocument();
    ASSERT_TRUE(design && design != doc && design->IsMacroDesign());
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_TRUE(tabs && tabs->count() == 2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), doc);
    fs::last_write_time(macroFile, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    const std::string macroBytes = Bytes(macroFile);
    Answer<CReloadChoiceDlg>([](CReloadChoiceDlg& ask) { ask.ButtonOf(CReloadChoiceDlg::OverwriteDiskFile)->click(); });
    boxes.shown.clear();
    boxes.answers = {vld::ui::IDYES};
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(view->Host(), &in);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(doc->GetState() & CKTDoc::kMacroFilesChanged); }, 30000));
    QApplication::processEvents();
    boxes.answers.clear();
    const std::vector<std::string> told = boxes.Texts();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], macroFile.string() + held);
    EXPECT_TRUE(Bytes(macroFile) == macroBytes) << "the macro file keeps its bytes";
    EXPECT_FALSE(design->IsModified());

    // A free name takes the body.
    boxes.shown.clear();
    chosen = dir / "Out.khm";
    RightClick(onMacro, "Export ...");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_GT(Bytes(chosen).size(), 0u);

    // The compiled object (its own file while objects are not embedded) onto the circuit, then
    // onto a free name.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), doc);
    vld::shell::Preferences prefs = frame->GetPreferences();
    prefs.embedObjectFile = false;
    frame->ApplyPreferences(prefs, false);
    boxes.shown.clear();
    chosen = host;
    Command(32922);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{host.string() + here});
    EXPECT_TRUE(Bytes(host) == hostBytes) << "the circuit keeps its bytes";
    boxes.shown.clear();
    chosen = dir / "Host.kho";
    Command(32922);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_GT(Bytes(chosen).size(), 0u);

    // File > Print into a file named as the circuit, then into a free name.
    const auto printTo = [&](const fs::path& file) {
        Answer<QPrintDialog>([&](QPrintDialog& dialog) {
            dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog.printer()->setOutputFileName(QString::fromStdString(file.string()));
            dialog.done(QDialog::Accepted);
        });
        boxes.shown.clear();
        Command(57607);
    };
    printTo(host);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{host.string() + here});
    EXPECT_TRUE(Bytes(host) == hostBytes) << "the circuit keeps its bytes";
    printTo(dir / "Host.pdf");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_TRUE(Bytes(dir / "Host.pdf").starts_with("%PDF"));
}

// A script tried in "VBA Script" that writes a buffer onto the circuit open in a tab is refused
// as a save onto it is, the circuit kept byte for byte and the method failing; the same run's
// next write, to a free name, is made.
TEST_F(NewStudio, AScriptWritesNoFileATabShows) {
    const fs::path host = dir / "Host.khx", free = dir / "free.f32";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(host.string()); };
    Start(std::move(env));
    Command(57604);
    ASSERT_EQ(doc->GetPathName().str(), host.string());
    const std::string hostBytes = Bytes(host);
    Command(33029);
    CKTDoc* design = frame->GetActiveDocument();
    ASSERT_TRUE(design && design != doc && design->IsMacroDesign());
    auto* designView = dynamic_cast<CKTView*>(frame->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(designView, nullptr);
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    CKTModel& sheet = *design->GetPage(0)->model;
    KTSymbol* script = builder.Place(sheet, kMacroScript, 240, 40);
    ASSERT_NE(script, nullptr);
    script->SetStringParameter(1, CString(("[Script]\r\nSub Main()\r\n  NUV.Init\r\n  NUV.Push 1.5\r\n  NUV.Popdiskf \"" +
                                           host.string() + "\"\r\n  NUV.Init\r\n  NUV.Push 2.5\r\n  NUV.Popdiskf \"" +
                                           free.string() + "\"\r\nEnd Sub")
                                              .c_str()));
    boxes.shown.clear();
    Answer<ParamEdit>([&](ParamEdit& parameters) {
        Answer<CVBEditDlg>([&](CVBEditDlg& editor) {
            QTest::keyClick(editor.Editor(), Qt::Key_F5);
            QTest::mouseClick(editor.OkButton(), Qt::LeftButton);
        });
        QTest::mouseClick(parameters.FindButton(0), Qt::LeftButton);
        parameters.accept();
    });
    POINT centre = script->GetBounds().CenterPoint();
    designView->CurrentViewport()->GetODController()->LogicalToDevice(&centre, 1);
    QTest::mouseDClick(designView->Host(), Qt::LeftButton, {}, QPoint(centre.x, centre.y));

    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{host.string() +
                                       "\nThis file is open in another window. Close it there before saving over it, or "
                                       "save under another name."});
    EXPECT_TRUE(Bytes(host) == hostBytes) << "the circuit keeps its bytes";
    const float written = 2.5f;
    EXPECT_EQ(Bytes(free), std::string(reinterpret_cast<const char*>(&written), sizeof written));
    design->SetModifiedFlag(FALSE);
    design->SetChangedMark(FALSE);
    for (int i = 0; i < design->GetPageCount(); ++i) design->GetPage(i)->model->SetModifiedFlag(FALSE);
}

// ---- a file that is open already ----

// However a file is asked for while it is open, its document comes to the front and no second
// one is made: File > Open under its own name, under a link's and under a name with a detour,
// a recent file, the command line (twice, by two names), and "Edit File on Disk" (its own test).
TEST_F(NewStudio, AFileThatIsOpenAlreadyComesToTheFront) {
    const fs::path file = dir / "ConstDisplay.ktx";
    fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", file);
    fs::create_directory(dir / "sub");
    fs::create_symlink(file, dir / "link.ktx");

    // The command line names it twice: relative to the start folder and in full.
    Start(Env({"ConstDisplay.ktx", file.string()}));
    if (HasFatalFailure()) return;
    ASSERT_EQ(doc->GetPathName().str(), file.string());

    fs::path chosen;
    app.reset();
    doc = nullptr;
    CKTApp::Environment env = Env({file.string()});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    Start(std::move(env));
    if (HasFatalFailure()) return;
    CKTDoc* const original = doc;
    QMdiSubWindow* const window = frame->MdiArea()->subWindowList().front();

    const struct {
        const char* way;
        std::function<void()> ask;
    } ways[] = {
        {"File > Open", [&] { chosen = file; Command(57601); }},
        {"File > Open through a link", [&] { chosen = dir / "link.ktx"; Command(57601); }},
        {"File > Open with a detour in the name", [&] { chosen = dir / "sub" / ".." / "ConstDisplay.ktx"; Command(57601); }},
        {"a recent file", [&] { app->OnOpenRecentFile(0); }},
        {"a file dropped or named again", [&] { app->OpenDocumentFile(CString("ConstDisplay.ktx")); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Another document in front.
        Command(57600);
        ASSERT_NE(frame->GetActiveDocument(), original);
        const auto before = frame->MdiArea()->subWindowList().size();
        boxes.shown.clear();
        way.ask();
        QApplication::processEvents();
        EXPECT_EQ(frame->MdiArea()->subWindowList().size(), before) << "not opened twice";
        EXPECT_EQ(frame->GetActiveDocument(), original);
        EXPECT_EQ(frame->MdiArea()->activeSubWindow(), window);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    }
}

// ---- what a failed write tells ----

namespace {
// Writes in this process fail past a size, as `prlimit --fsize` makes them; the studio ignores
// SIGXFSZ, and so does the test while the limit holds.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};
}  // namespace

// While the box of a write the disk refused is up, the document is as the user left it: marked
// modified (its title's "*" too, as the view's next tick shows it) and with nothing but its
// old file in the folder.
TEST_F(NewStudio, WhileAFailedWriteIsToldTheDocumentLooksModifiedAndNothingStandsBesideIt) {
    const fs::path file = dir / "C.khx";
    fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", file);
    const std::string old = Bytes(file);
    Start(Env({file.string()}));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_NE(builder.Place(sheet, vld::circuit::testing::kSink, 300, 300), nullptr);
    sheet.SetModifiedFlag(TRUE);

    struct Seen {
        bool modified;
        std::string title;
        std::vector<std::string> files;
    };
    std::vector<Seen> seen;
    boxes.whileShown = [&](const RecordingBoxes::Box&) {
        // What the view's timer does while a box is up.
        if (doc->GetTitlesStale()) {
            doc->RefreshModifiedTitles();
            doc->ClearTitlesStale();
        }
        Seen now{doc->IsModified() != FALSE, doc->GetTitle().str(), {}};
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() != ".reg") now.files.push_back(entry.path().filename().string());
        std::sort(now.files.begin(), now.files.end());
        seen.push_back(now);
    };
    {
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.Set());
        Command(57603);
    }
    boxes.whileShown = nullptr;
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("Failed to save document."), std::string::npos) << boxes.shown[0].text;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].modified);
    EXPECT_EQ(seen[0].title, "C.khx*");
    EXPECT_EQ(seen[0].files, std::vector<std::string>{"C.khx"});
    EXPECT_EQ(Bytes(file), old);
    EXPECT_TRUE(doc->IsModified());
}

// A compiled object the disk refuses is told as what it is: the circuit compiled, its object
// could not be written into the file. The document itself was saved.
TEST_F(NewStudio, AnObjectTheDiskRefusesIsToldAsNotWrittenNotAsAFailedCompile) {
    const fs::path file = dir / "C.khx";
    fs::copy_file(Stage() / "examples" / "ConstDisplay.ktx", file);
    Start(Env({file.string()}));
    // Saved whole once: the document's own length is the position its header gives the object.
    doc->SetModifiedFlag(TRUE);
    Command(57603);
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{});
    std::int64_t documentBytes = 0;
    {
        std::ifstream in(file, std::ios::binary);
        in.seekg(4);
        in.read(reinterpret_cast<char*>(&documentBytes), sizeof documentBytes);
    }
    ASSERT_GT(documentBytes, 12);
    ASSERT_GT(static_cast<std::int64_t>(fs::file_size(file)), documentBytes + 1024) << "an object of some size";

    doc->SetModifiedFlag(TRUE);
    {
        FileSizeLimit limit(static_cast<rlim_t>(documentBytes) + 256);
        ASSERT_TRUE(limit.Set());
        Command(57603);
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The compiled circuit could not be written into the circuit "
                                                      "file.\r\nKHO file has not been embedded in circuit file."});
    // The document is whole, its header pointing at no object.
    std::int64_t position = 0;
    {
        std::ifstream in(file, std::ios::binary);
        in.seekg(4);
        in.read(reinterpret_cast<char*>(&position), sizeof position);
    }
    EXPECT_EQ(position, -1);
    EXPECT_LT(static_cast<std::int64_t>(fs::file_size(file)), documentBytes + 256);
    EXPECT_FALSE(doc->IsModified());
}

// ---- a placed macro whose file is damaged ----

// Yes to the reload question on a file that cannot be read tells why once; the studio does not
// ask again about the same file each time its window comes back, only once the file changes.
TEST_F(NewStudio, AReloadThatFailedIsToldOnce) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "Amp.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(file.string()); };
    Start(std::move(env));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});
    Command(33020);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({200, 150}));
    ASSERT_EQ(doc->GetPage(0)->model->GetChildCount(), 1);
    // As after a save: a reload that fails changes nothing there is to save.
    doc->SetModifiedFlag(FALSE);
    doc->GetPage(0)->model->SetModifiedFlag(FALSE);

    // The file damaged on the disk, later than the symbol last read it.
    const auto damage = [&](int seconds) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "no macro";
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
    };
    damage(10);
    int asked = 0;
    const std::unique_ptr<QTimer> yes = AnswerReloadQuestions(
        [](CReloadChoiceDlg& question) { question.ButtonOf(CReloadChoiceDlg::Yes)->click(); }, asked);
    // The canvas gets the focus back, as after every box.
    const auto focusBack = [&] {
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(view->Host(), &in);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(doc->GetState() & CKTDoc::kMacroFilesChanged); }, 30000));
        QApplication::processEvents();
    };
    for (int round = 0; round < 3; ++round) focusBack();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("Unexpected file format."), std::string::npos) << boxes.shown[0].text;
    EXPECT_FALSE(doc->IsModified()) << "the reload question's Yes";
    // "Reload from Disk" fails the same way, and changes nothing either.
    const CRect placed = doc->GetPage(0)->model->GetChild(0)->GetBounds();
    EXPECT_TRUE(RightClick(OnCanvas(placed.CenterPoint()), "Reload from Disk").contains("+Reload from Disk"));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown[1].text.find("Unexpected file format."), std::string::npos) << boxes.shown[1].text;
    EXPECT_FALSE(doc->IsModified()) << "Reload from Disk";

    // Changed again, it is offered again.
    damage(20);
    focusBack();
    EXPECT_EQ(asked, 2);
}

// A placed macro's file changed while another document is in front: the focus the first
// document's canvas gets on its way out asks nothing over the other document; the question
// comes once its own document is in front again.
TEST_F(NewStudio, TheReloadQuestionIsAskedForTheDocumentInFront) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "Amp.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(file.string()); };
    Start(std::move(env));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});
    Command(33020);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({200, 150}));
    ASSERT_EQ(doc->GetPage(0)->model->GetChildCount(), 1);
    CKTDoc& first = *doc;
    QWidget* firstCanvas = view->Host();
    Command(Wyvane::ID_FILE_NEW);
    ASSERT_NE(frame->GetActiveDocument(), &first);

    WriteGainMacroFile(builder, dc, file, {"In1", "In2"});
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    int asked = 0;
    std::vector<CKTDoc*> inFront;
    const std::unique_ptr<QTimer> no = AnswerReloadQuestions(
        [&](CReloadChoiceDlg& question) {
            inFront.push_back(frame->GetActiveDocument());
            question.ButtonOf(CReloadChoiceDlg::No)->click();
        },
        asked);
    const auto focusIn = [&] {
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(firstCanvas, &in);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };
    focusIn();
    EXPECT_EQ(asked, 0) << "asked over the other document";

    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), &first);
    focusIn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 30000));
    EXPECT_EQ(inFront, std::vector<CKTDoc*>{&first});
    for (CKTDoc* d : frame->GetDocuments()) {
        d->SetModifiedFlag(FALSE);
        for (int i = 0; i < d->GetPageCount(); ++i) d->GetPage(i)->model->SetModifiedFlag(FALSE);
    }
}

// A port the macro file gained comes onto the placed macro with "Reload from Disk" where its
// marker shows it, on a macro the placing and the user moved, and the link tool joins it there.
// The reload is no edit of the user's: the first Undo after it takes back the user's own move.
TEST_F(NewStudio, APortAReloadAddsToAPlacedMacroTakesALinkAtItsMarker) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "P1.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(file.string()); };
    Start(std::move(env));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});
    CKTModel& sheet = *doc->GetPage(0)->model;
    KTSymbol* source = builder.Place(sheet, vld::circuit::testing::kConst, 40, 300);
    ASSERT_NE(source, nullptr);
    Command(33020);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({300, 150}));
    ASSERT_EQ(sheet.GetChildCount(), 2);
    auto* macro = dynamic_cast<CODSymbolComponent*>(sheet.GetChild(1));
    ASSERT_NE(macro, nullptr);
    const auto portNamed = [&](const char* name) -> CODPortComponent* {
        for (int i = 0; i < macro->GetPortCount(); ++i)
            if (MacroPortName(macro->GetPort(i)) == name) return macro->GetPort(i);
        return nullptr;
    };
    CODController* ctl = view->CurrentViewport()->GetODController();
    CODComponentSet moved;
    moved.Add(macro);
    const CRect placed = macro->GetBounds();
    ctl->CreateMoveCommand(moved, 0, 60);  // the user's move
    CRect before = placed;
    before.OffsetRect(0, 60);
    ASSERT_EQ(macro->GetBounds(), before);

    WriteGainMacroFile(builder, dc, file, {"In1", "In2"});
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    const QPoint onMacro = OnCanvas(macro->GetBounds().CenterPoint());
    EXPECT_TRUE(RightClick(onMacro, "Reload from Disk").contains("+Reload from Disk"));
    ASSERT_EQ(macro->GetPortCount(), 2);
    CODPortComponent* added = portNamed("In2");
    ASSERT_NE(added, nullptr);
    // The new port stands at the left tip of its marker, as the kept one does at its own.
    for (int k = 0; k < 2; ++k) {
        const CRect marker = macro->GetChild(CDiagramSymbol::kFirstPort + 2 * k + 1)->GetBounds();
        const CPoint at = macro->GetPort(k)->GetLocation();
        EXPECT_EQ(at.x, marker.left) << k;
        EXPECT_TRUE(at.y > marker.top && at.y < marker.bottom) << k;
    }
    EXPECT_EQ(macro->GetBounds(), before) << "the reload moves nothing";

    // Undo takes back the user's move, not a move the reload made.
    Command(57643);
    EXPECT_EQ(macro->GetBounds(), placed);
    Command(57644);
    ASSERT_EQ(macro->GetBounds(), before);

    // The link tool, from the constant's output to the new port where its marker is.
    Command(32930);
    const QPoint from = OnCanvas(Port(source, "OUT1")->GetLocation()), to = OnCanvas(added->GetLocation());
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->Host(), to);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, to);
    ASSERT_EQ(Links(sheet).size(), 1u);
    EXPECT_EQ(Links(sheet).front()->GetStartPort(), Port(source, "OUT1"));
    EXPECT_EQ(Links(sheet).front()->GetEndPort(), added);
}

// "Break Link" in the reload question is a change of the document, saved with it: the title
// shows it, closing asks about it, Ctrl+S writes it, and the document opened again no longer
// asks about the macro's file.
TEST_F(NewStudio, BreakLinkIsAChangeThatIsAskedAboutAndSaved) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "Amp.khm";
    fs::path circuit;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest& request) {
        return std::optional<std::string>(request.open ? file.string() : circuit.string());
    };
    Start(std::move(env));
    // The circuit's extension is the started studio's.
    circuit = dir / ("Linked" + std::string(CKTDoc::GetCircuitExtension().GetString()));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});
    Command(33020);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({200, 150}));
    ASSERT_EQ(doc->GetPage(0)->model->GetChildCount(), 1);
    Command(57603);
    ASSERT_TRUE(fs::exists(circuit));
    ASSERT_FALSE(doc->IsModified());
    const std::string saved = Bytes(circuit);

    // The macro's file changes; the sheet gets the focus back and asks; Break Link.
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    Answer<CReloadChoiceDlg>([](CReloadChoiceDlg& ask) {
        QTest::mouseClick(ask.ButtonOf(CReloadChoiceDlg::BreakLink), Qt::LeftButton);
    });
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(view->Host(), &in);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(doc->GetState() & CKTDoc::kMacroFilesChanged); }, 30000));
    QApplication::processEvents();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_NE(doc->GetTitle().Find('*'), -1) << doc->GetTitle().GetString();

    // Closing asks; Cancel keeps the document.
    boxes.shown.clear();
    boxes.answers = {vld::ui::IDCANCEL};
    frame->findChild<QAction*>(QStringLiteral("CloseDocumentWindow"))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to " + circuit.filename().string() + "?"});
    ASSERT_EQ(frame->GetDocuments().size(), 1u);

    // Ctrl+S writes it.
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    view->Host()->setFocus();
    frame->UpdateCommandUI();  // as when the program falls idle
    QTest::keyClick(view->Host(), Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(Bytes(circuit) != saved) << "written";

    // Opened again, with the macro's file later still: no question about it.
    TearDown();
    Start(Env({circuit.string()}));
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(20));
    EXPECT_FALSE(doc->CheckMacroFilesChanged());
}

// An answer to the reload question that leaves the placed macro as it is (No, the box closed,
// an overwrite of the disk file not confirmed) holds: the question is not asked again each time
// the sheet gets the focus back (a click after the box), only once the file changes again. The
// document stays usable meanwhile: Ctrl+S saves it.
TEST_F(NewStudio, AnAnswerThatKeepsTheMacroHoldsUntilTheFileChangesAgain) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    const fs::path file = dir / "Gain Stage.khm";
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest& request) {
        const fs::path circuit = dir / ("Stage" + std::string(CKTDoc::GetCircuitExtension().GetString()));
        return std::optional<std::string>(request.open ? file.string() : circuit.string());
    };
    Start(std::move(env));
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, file, {"In1"});
    // Two instances of the same file.
    for (const QPoint at : {OnCanvas({200, 150}), OnCanvas({200, 350})}) {
        Command(33020);
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, at);
    }
    CKTModel& sheet = *doc->GetPage(0)->model;
    ASSERT_EQ(sheet.GetChildCount(), 2);
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    const std::string body = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    int asked = 0;
    std::function<void(CReloadChoiceDlg&)> answer;
    const std::unique_ptr<QTimer> poll =
        AnswerReloadQuestions([&answer](CReloadChoiceDlg& question) { answer(question); }, asked);
    // A click on an empty place of the sheet while the focus is elsewhere: the sheet gets it.
    const QPoint empty = OnCanvas({600, 600});
    const auto clickTheSheet = [&] {
        // The window manager gives the window back once the box has gone.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        view->Host()->clearFocus();
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, empty);
        ASSERT_EQ(QApplication::focusWidget(), view->Host());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(doc->GetState() & CKTDoc::kMacroFilesChanged); }, 30000));
        QApplication::processEvents();
    };
    const auto click = [](CReloadChoiceDlg::Choice choice) {
        return [choice](CReloadChoiceDlg& question) {
            QTest::mouseClick(question.ButtonOf(choice), Qt::LeftButton);
        };
    };
    const struct {
        const char* what;
        std::function<void(CReloadChoiceDlg&)> answer;
    } rows[] = {
        {"No", click(CReloadChoiceDlg::No)},
        {"the box closed", [](CReloadChoiceDlg& question) { QTest::keyClick(&question, Qt::Key_Escape); }},
        {"Overwrite Disk File, not confirmed",
         [&, overwrite = click(CReloadChoiceDlg::OverwriteDiskFile)](CReloadChoiceDlg& question) {
             boxes.answers.push_back(vld::ui::IDNO);
             overwrite(question);
         }},
    };
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].what);
        answer = rows[r].answer;
        asked = 0;
        // A later version on the disk: it is offered once per placed instance.
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(10 * (r + 1)));
        clickTheSheet();
        EXPECT_EQ(asked, 2);
        for (int round = 0; round < 3; ++round) clickTheSheet();
        EXPECT_EQ(asked, 2) << "not asked again";
        EXPECT_EQ(sheet.GetChildCount(), 2);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body) << "the file as it was";
    }

    // The user's Ctrl+S reaches the document, not a box.
    view->Host()->setFocus();
    frame->UpdateCommandUI();  // as when the program falls idle
    QTest::keyClick(view->Host(), Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(fs::path(doc->GetPathName().GetString()).stem(), "Stage");
    EXPECT_TRUE(fs::exists(doc->GetPathName().GetString()));
    EXPECT_FALSE(doc->IsModified());
}

// ---- what is not a file the studio can read ----

// Whatever stands where a document or a macro file is expected (a folder, a pipe with no writer,
// a device, a file larger than the studio reads, one whose read fails, one the user may not
// read), each way the user reaches it says why in the studio's box, waits on nothing, throws
// nothing, and leaves the open documents and the placed macro as they were.
TEST_F(NewStudio, WhatIsNotAReadableFileIsRefusedWithItsReasonEveryWayItIsReached) {
    const std::vector<vld::testing::NotAFile> rows = vld::testing::NotAFileRows();
    const auto told = [&](const fs::path& path, const std::string& why) {
        std::string all;
        for (const std::string& text : boxes.Texts()) all += text + "|";
        boxes.shown.clear();
        return all.find(path.string()) != std::string::npos && all.find(why) != std::string::npos
                   ? std::string("told")
                   : "not told: " + all;
    };

    // The command line: the studio says why and does not start.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(std::string(rows[r].what) + " on the command line");
        const fs::path path = dir / ("start-" + std::to_string(r) + ".ktx");
        rows[r].make(path);
        {
            CKTApp started(Env({path.string()}));
            EXPECT_FALSE(started.InitInstance());
        }
        EXPECT_EQ(told(path, rows[r].why), "told");
    }

    fs::path chosen;
    CKTApp::Environment env = Env({});
    env.fileDialog = [&](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen.string()); };
    Start(std::move(env));
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    CMeasuringDC dc;
    CKTModel& sheet = *doc->GetPage(0)->model;
    IKTMacroServices* macros = KTGetMacroServices();
    ASSERT_NE(macros, nullptr);
    const auto documents = [&] { return frame->GetDocuments().size(); };
    // The view asks about a macro file newer than its placing each time it takes the focus:
    // No, unless the test answers Yes.
    CReloadChoiceDlg::Choice reloadAnswer = CReloadChoiceDlg::No;
    int reloadsAsked = 0;
    const std::unique_ptr<QTimer> reloadAsked = AnswerReloadQuestions(
        [&reloadAnswer](CReloadChoiceDlg& ask) { ask.ButtonOf(reloadAnswer)->click(); }, reloadsAsked);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const vld::testing::NotAFile& row = rows[r];
        SCOPED_TRACE(row.what);
        const fs::path document = dir / ("doc-" + std::to_string(r) + ".ktx");
        const fs::path macroFile = dir / ("macro-" + std::to_string(r) + ".khm");
        row.make(document);
        row.make(macroFile);
        boxes.shown.clear();
        const std::size_t open = documents();

        // File > Open.
        chosen = document;
        Command(57601);
        EXPECT_EQ(told(document, row.why), "told") << "File Open";
        EXPECT_EQ(documents(), open) << "File Open";

        // A recent file.
        app->RecentFiles()->Add(document.c_str());
        app->OnOpenRecentFile(0);
        EXPECT_EQ(told(document, row.why), "told") << "recent file";
        EXPECT_EQ(documents(), open) << "recent file";

        // Circuit Macros: Insert.
        const int children = sheet.GetChildCount();
        chosen = macroFile;
        Command(33020);
        EXPECT_EQ(told(macroFile, row.why), "told") << "Insert macro";
        EXPECT_EQ(sheet.GetChildCount(), children) << "Insert macro";

        // A macro placed from a good file, whose file then becomes the row's thing.
        const fs::path placedFile = dir / ("placed-" + std::to_string(r) + ".khm");
        WriteGainMacroFile(builder, dc, placedFile, {"In1"});
        chosen = placedFile;
        Command(33020);
        const int x = 150 + 220 * static_cast<int>(r % 3), y = 150 + 160 * static_cast<int>(r / 3);
        QTest::mouseClick(view->Host(), Qt::LeftButton, {}, OnCanvas({x, y}));
        ASSERT_EQ(sheet.GetChildCount(), children + 1);
        CODComponent* placed = sheet.GetChild(children);
        ASSERT_TRUE(macros->IsMacroSymbol(placed));
        const int ports = dynamic_cast<CODSymbolComponent*>(placed)->GetPortCount();
        const QPoint onMacro = OnCanvas(placed->GetBounds().CenterPoint());
        boxes.shown.clear();
        fs::remove(placedFile);
        row.make(placedFile);

        // "Modified on the disk, reload?" Yes. A link's time is its target's, which is older
        // than the placing: the question does not come.
        std::error_code ec;
        fs::last_write_time(placedFile, fs::file_time_type::clock::now() + std::chrono::seconds(10), ec);
        if (row.setsItsOwnTime) {
            ASSERT_FALSE(ec) << ec.message();
            ASSERT_TRUE(doc->CheckMacroFilesChanged());
            reloadAnswer = CReloadChoiceDlg::Yes;
            doc->ReloadChangedMacros();
            reloadAnswer = CReloadChoiceDlg::No;
            EXPECT_EQ(told(placedFile, row.why), "told") << "reload, asked";
        }
        // "Reload from Disk" and "Edit File on Disk" on the macro.
        EXPECT_TRUE(RightClick(onMacro, "Reload from Disk").contains("+Reload from Disk"));
        EXPECT_EQ(told(placedFile, row.why), "told") << "Reload from Disk";
        EXPECT_TRUE(RightClick(onMacro, "Edit File on Disk").contains("+Edit File on Disk"));
        EXPECT_EQ(told(placedFile, row.why), "told") << "Edit File on Disk";
        EXPECT_EQ(documents(), open) << "Edit File on Disk";
        ASSERT_EQ(sheet.GetChildCount(), children + 1);
        EXPECT_EQ(sheet.GetChild(children), placed);
        EXPECT_EQ(dynamic_cast<CODSymbolComponent*>(placed)->GetPortCount(), ports);
        EXPECT_EQ(macros->GetLinkedPath(placed).str(), placedFile.string());
    }
}

// The print dialog lists the folder typed for its output file, and the one its "..." button
// browses, without reading files: a path typed under /proc would read the kernel's log, a read
// that never ends. The studio's sheets and the system layout's text print through it alike.
TEST_F(NewStudio, ThePrintDialogsNameTypesWithoutReadingFiles) {
    Start(Env({}));
    {
        vld::testing::NextPrintDialogCheck check;
        Command(57607);
        EXPECT_EQ(check.faults, "") << "File > Print";
    }
    {
        SrcView text(CString("a component list"), frame);
        QPushButton* print = nullptr;
        for (QPushButton* b : text.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Print")) print = b;
        ASSERT_NE(print, nullptr);
        vld::testing::NextPrintDialogCheck check;
        print->click();
        EXPECT_EQ(check.faults, "") << "the system layout's Print";
    }
}

// File > Print Preview, its print button: the print dialog it opens lists folders without
// reading files, and a print into a file that cannot be written whole (a full disk, here a
// file-size limit) is told as File > Print tells it, the old file kept.
TEST_F(NewStudio, ThePreviewsPrintDialogIsQuietAndItsFailedPrintIsTold) {
    vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
    ASSERT_TRUE(builder.Loaded());
    Start(Env({}));
    ASSERT_NE(PlaceChain(builder, *doc->GetPage(0)->model).sink, nullptr);
    {
        vld::testing::NextPreviewPrintDialogCheck check;
        Command(57609);
        EXPECT_EQ(check.faults, "");
    }

    // The message names the file as the file system has it.
    for (const char* name : {"sheets.pdf", "caf\xe9 R&D.pdf", "\xd0\xbb\xd0\xb8\xd1\x81\xd1\x82 \xe5\x9b\xbe.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path pdf = dir / name;
        std::ofstream(pdf) << "last week's print";
        boxes.shown.clear();
        bool printed = false;
        Answer<QPrintPreviewDialog>([&](QPrintPreviewDialog& preview) {
            QAction* print = vld::testing::PreviewPrintButton(preview);
            ASSERT_NE(print, nullptr);
            Answer<QPrintDialog>([&](QPrintDialog& ask) {
                auto* printers = ask.findChild<QComboBox*>(QStringLiteral("printers"));
                auto* file = ask.findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_TRUE(printers && file);
                printers->setCurrentIndex(printers->count() - 1);
                file->setText(vld::FileNameToQt(pdf.string()));
                printed = true;
                ask.accept();
            });
            {
                vld::testing::FileSizeLimit full(100);
                print->trigger();
            }
            if (preview.isVisible()) preview.reject();
        });
        Command(57609);
        EXPECT_TRUE(printed);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], "The circuit could not be printed to " + pdf.string() +
                                        ".\nThe file could not be written: File too large.");
        EXPECT_EQ(Bytes(pdf), "last week's print");
    }
}

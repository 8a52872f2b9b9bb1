// A running circuit edited at random through the studio's own commands: Cut, Copy, Paste and
// Delete, Undo and Redo, links deleted and drawn again with the link tool, Duplicate Sheet, a
// table's kind changed in its table, Device Setup to another device and back with "+" pressed
// in between, Generate Code and builds. After every step each value display shows what the
// device holds for the component it reads, or no value once the Build pane said why; each "+"
// reaches the device the table runs for, or the pane says why and the device and the face keep
// the row they hold.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/link.h"
#include "vld/diagram/text.h"
#include "vld/msgbox.h"
#include "vld/shell/buildinfodlg.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/hwdlg.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/ktview.h"
#include "vld/shell/ktviewport.h"
#include "vld/shell/qdatadlg.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/shellwnds.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kSessionCut = 57635, kSessionCopy = 57634, kSessionPaste = 57637, kSessionUndo = 57643,
               kSessionRedo = 57644, kSessionBuildLoadRun = 32838;

fs::path SessionStage() {
    const char* stage = std::getenv("VLD_STAGE");
    return stage ? fs::path(stage) : vld::circuit::testing::StagedComponentFolder().parent_path();
}

std::string SessionFace(KTSymbol* s, const char* child) {
    auto* text = dynamic_cast<CODTextComponent*>(s->FindChildByName(child));
    return text ? text->GetText().GetString() : std::string();
}

CODPortComponent* SessionPort(KTSymbol* s, const char* name) {
    for (int i = 0; s && i < s->GetPortCount(); ++i)
        if (s->GetPort(i)->GetName() == name) return s->GetPort(i);
    return nullptr;
}

// A component as the user knows it: the sheet it stands on, its place there and its kind.
struct SessionIdentity {
    unsigned sheet = 0;
    int id = 0, code = 0;
    auto operator<=>(const SessionIdentity&) const = default;
};
// One of its links: its own port, whether it reads the other end, the other end and its port.
struct SessionEnd {
    std::string own;
    bool incoming = false;
    SessionIdentity other;
    std::string port;
    auto operator<=>(const SessionEnd&) const = default;
};
// What the last load put on the device for a component.
struct SessionLoaded {
    std::string label;
    std::vector<SessionEnd> links;
    int place = 0;  // its place in the chain; 0 for none
    int kind = 0, columns = 0, rows = 0;
};

class SessionStudio : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(SessionStage() / "etc" / "HKLM.reg", dir / "HKLM.reg", fs::copy_options::overwrite_existing);
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        // A second single-processor device of the first one's type, to move the document to.
        vld::sim::Config racks = vld::sim::defaultConfig();
        vld::sim::RackConfig third = racks.racks.at(0);
        third.number = 3;
        third.devices = {racks.racks.at(0).devices.at(0)};
        racks.racks.push_back(third);
        vld::sim::instance().configure(racks);

        vld::shell::CKTApp::Environment env;
        env.program = SessionStage() / "bin" / "TAvixEx";
        env.startFolder = dir.path();
        env.ownMessageBoxes = false;
        env.serviceFile = dir / "services" / "com.veldane.TAvixEx.service";
        env.splash = false;
        env.frameFactory = [](CMainFrame::Environment frameEnv) {
            frameEnv.componentFolder = SessionStage() / "CmpSym";
            return std::make_unique<CMainFrame>(std::move(frameEnv));
        };
        app = std::make_unique<vld::shell::CKTApp>(std::move(env));
        ASSERT_TRUE(app->InitInstance());
        frame = app->MainFrame();
        frame->resize(1400, 1000);
        ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
        QMdiSubWindow* child = frame->MdiArea()->subWindowList().front();
        frame->MdiArea()->setActiveSubWindow(child);
        child->showMaximized();
        view = dynamic_cast<CKTView*>(child->widget());
        ASSERT_NE(view, nullptr);
        doc = &view->Document();
        ASSERT_TRUE(builder.Loaded());
    }
    void TearDown() override {
        if (doc) {
            doc->SetModifiedFlag(FALSE);
            doc->SetChangedMark(FALSE);
            for (int i = 0; i < doc->GetPageCount(); ++i) doc->GetPage(i)->model->SetModifiedFlag(FALSE);
        }
        answers.clear();
        app.reset();
        vld::sim::instance().configure(vld::sim::defaultConfig());
        CKTDoc::SetProcessLister({});
    }

    CTAvixController* Controller() const {
        return dynamic_cast<CTAvixController*>(view->CurrentViewport()->GetODController());
    }
    CKTModel& Sheet() const { return *doc->GetPage(0)->model; }
    // A command as the menus give it, when they offer it.
    bool Offered(UINT id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        return action && action->isEnabled();
    }
    void Command(UINT id) {
        ASSERT_TRUE(Offered(id)) << id;
        frame->Action(id)->trigger();
        QApplication::processEvents();
    }
    // Answers the next modal dialog of the type once it takes input.
    template <class Dialog>
    void Answer(std::function<void(Dialog&)> act) {
        QTimer* poll = answers.emplace_back(std::make_unique<QTimer>()).get();
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || QApplication::activeWindow() != dialog) return;
            poll->stop();
            act(*dialog);
        });
        poll->start();
    }
    // The sheet scrolled, as the user scrolls it, until the point is well inside the view.
    void Reveal(POINT logical) const {
        CKTViewport* port = view->CurrentViewport();
        const CPoint origin = port->GetLogicalOrigin();
        const CSize size = port->GetLogicalSize();
        const int margin = 40;
        int dx = 0, dy = 0;
        if (logical.x < origin.x + margin) dx = logical.x - margin - origin.x;
        else if (logical.x > origin.x + size.cx - margin) dx = logical.x + margin - origin.x - size.cx;
        if (logical.y < origin.y + margin) dy = logical.y - margin - origin.y;
        else if (logical.y > origin.y + size.cy - margin) dy = logical.y + margin - origin.y - size.cy;
        if (dx || dy) port->ScrollBy(dx, dy);
        QApplication::processEvents();
    }
    QPoint OnCanvas(POINT logical) const {
        Reveal(logical);
        Controller()->LogicalToDevice(&logical, 1);
        return QPoint(logical.x, logical.y);
    }
    // A left click on the sheet; a press on a component waits to see a drag, so its release
    // comes while it waits.
    void Click(POINT logical) {
        QWidget* canvas = view->Host();
        const QPoint at = OnCanvas(logical);
        QMetaObject::invokeMethod(canvas, [canvas, at] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, at); },
                                  Qt::QueuedConnection);
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    void DoubleClick(POINT logical) {
        QWidget* canvas = view->Host();
        const QPoint at = OnCanvas(logical);
        Click(logical);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas, &twice);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // The table's kind chosen in its own dialog, which a double-click on its face opens; false
    // when the dialog did not open (a link drawn across the table takes the double-click).
    bool SetKindInItsDialog(KTSymbol* table, int kind) {
        auto opened = std::make_shared<bool>(false);
        Answer<QData>([kind, opened](QData& dialog) {
            *opened = true;
            dialog.SetKind(kind);
            dialog.accept();
        });
        const CRect box = table->FindChildByName("BoundBox")->GetBounds();
        DoubleClick(POINT{box.CenterPoint().x + 8, box.bottom - 4});
        answers.clear();
        return *opened;
    }
    // "Device Setup", the device index typed.
    void MoveToDevice(const QString& number) {
        Answer<BWDlg>([number](BWDlg& dialog) {
            auto* index = dialog.findChild<QLineEdit*>(QStringLiteral("idc_205"));
            QPushButton* ok = nullptr;
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text() == "OK") ok = b;
            if (!index || !ok) {
                ADD_FAILURE() << "no device index or no OK";
                return dialog.reject();
            }
            index->setFocus();
            index->selectAll();
            QTest::keyClicks(index, number);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        Command(ID_KT_DEVICE_SETUP);
    }
    QStringList BuildPane() const {
        frame->GetBuildInfoDlg()->FlushPending();
        QStringList lines;
        for (int i = 0; i < frame->GetBuildInfoDlg()->OutputList()->count(); ++i)
            lines << frame->GetBuildInfoDlg()->OutputList()->item(i)->text();
        return lines;
    }

    // ---- what the sheets hold ----
    SessionIdentity IdentityOf(const KTSymbol* s) const {
        for (int i = 0; i < doc->GetPageCount(); ++i)
            if (doc->GetPage(i)->model.get() == s->GetParent()) return {doc->GetPage(i)->serial, s->GetId(), s->GetCode() & 0xFFF};
        return {0, s->GetId(), s->GetCode() & 0xFFF};
    }
    std::vector<CODLinkComponent*> LinksAt(const KTSymbol* s) const {
        std::vector<CODLinkComponent*> out;
        const CODComponent* sheet = s->GetParent();
        for (int i = 0; sheet && i < sheet->GetChildCount(); ++i)
            if (auto* l = dynamic_cast<CODLinkComponent*>(sheet->GetChild(i));
                l && (l->GetStartSymbol() == s || l->GetEndSymbol() == s))
                out.push_back(l);
        return out;
    }
    std::vector<SessionEnd> EndsOf(const KTSymbol* s) const {
        std::vector<SessionEnd> ends;
        for (CODLinkComponent* l : LinksAt(s)) {
            const bool incoming = l->GetEndSymbol() == s;
            auto* other = dynamic_cast<KTSymbol*>(incoming ? l->GetStartSymbol() : l->GetEndSymbol());
            CODPortComponent* own = incoming ? l->GetEndPort() : l->GetStartPort();
            CODPortComponent* far = incoming ? l->GetStartPort() : l->GetEndPort();
            ends.push_back({own ? own->GetName().GetString() : "", incoming, other ? IdentityOf(other) : SessionIdentity{},
                            far ? far->GetName().GetString() : ""});
        }
        std::sort(ends.begin(), ends.end());
        return ends;
    }
    std::vector<KTSymbol*> Symbols(CKTModel& sheet, int code) const {
        std::vector<KTSymbol*> out;
        for (int i = 0; i < sheet.GetChildCount(); ++i)
            if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i)); s && (s->GetCode() & 0xFFF) == code) out.push_back(s);
        return out;
    }
    // What the load put on the device, read off the sheets as they stood.
    void Loaded() {
        loaded.clear();
        for (int p = 0; p < doc->GetPageCount(); ++p) {
            CKTModel& sheet = *doc->GetPage(p)->model;
            for (int i = 0; i < sheet.GetChildCount(); ++i)
                if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i)))
                    loaded[IdentityOf(s)] = {s->GetLabel().GetString(), EndsOf(s), s->GetAddress() ? s->ComponentIndex() : 0,
                                             s->m_nTableKind, s->m_nColumns, s->m_nRows};
        }
        toldSinceLoad.clear();
    }
    // The loaded record of the symbol when it stands as it was loaded, else null.
    const SessionLoaded* AsLoaded(const KTSymbol* s) const {
        const auto it = loaded.find(IdentityOf(s));
        if (it == loaded.end() || it->second.label != s->GetLabel().GetString() || it->second.links != EndsOf(s)) return nullptr;
        if ((s->GetCode() & 0xFFF) == KTSymbol::kDataTable &&
            (it->second.kind != s->m_nTableKind || it->second.columns != s->m_nColumns || it->second.rows != s->m_nRows))
            return nullptr;
        return &it->second;
    }
    // The chain place the table drives on the device, as loaded.
    int DrivenPlace(const SessionLoaded& table) const {
        for (const SessionEnd& e : table.links)
            if (!e.incoming && e.own == "OUT1")
                if (const auto it = loaded.find(e.other); it != loaded.end()) return it->second.place;
        return 0;
    }
    vld::sim::Processor& Dsp() const {
        const int device = doc->GetConnectedDevice();
        return vld::sim::instance().findDevice(35 + ((device >> 16) & 0xFF), device & 0xFF)->dsps.at(0);
    }
    float Factor(int place) const { return std::bit_cast<float>(Dsp().chain.at(static_cast<std::size_t>(place - 1)).params[8]); }
    void Heard() {
        for (const QString& line : BuildPane()) toldSinceLoad.insert(line.toStdString());
    }
    bool ToldOf(const std::string& part) const {
        return std::any_of(toldSinceLoad.begin(), toldSinceLoad.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string Trail() const {
        std::string s = "\nseed " + std::to_string(seed) + " (VLD_RUNNING_SEED runs one seed again), steps:";
        for (const std::string& step : steps) s += "\n  " + step;
        return s;
    }

    // "+" on the table as the user presses it. Checks that the device took the row the face
    // shows, or that it and every face kept theirs and the Build pane said why.
    void Plus(KTSymbol* t) {
        const SessionLoaded* runs = AsLoaded(t);
        const auto device = Dsp().chain;
        std::map<const KTSymbol*, int> faces;
        for (int p = 0; p < doc->GetPageCount(); ++p)
            for (KTSymbol* other : Symbols(*doc->GetPage(p)->model, KTSymbol::kDataTable)) faces[other] = other->m_nCurColumn;
        const int before = BuildPane().size();
        Click(SessionPort(t, "INC_HIT")->GetLocation());
        const QStringList pane = BuildPane();
        const QStringList said = pane.mid(std::min<int>(before, pane.size()));
        for (const auto& [other, face] : faces)
            if (other != t) EXPECT_EQ(other->m_nCurColumn, face) << "a twin's face moved" << Trail();
        const auto unchanged = [&] {
            for (std::size_t i = 0; i < device.size(); ++i)
                EXPECT_EQ(Dsp().chain[i].params, device[i].params) << "component " << i + 1 << Trail();
        };
        if (runs && (runs->kind == 0 || DrivenPlace(*runs) == 0)) {
            unchanged();  // a Disabled table drives nothing, nor does one linked to nothing
        } else if (runs) {
            const int place = DrivenPlace(*runs);
            EXPECT_EQ(Factor(place), t->m_data.at(static_cast<std::size_t>(t->m_nCurColumn - 1)))
                << t->GetLabel().GetString() << " at row " << t->m_nCurColumn << Trail() << "\n"
                << said.join('\n').toStdString();
        } else {
            EXPECT_EQ(t->m_nCurColumn, faces[t]) << "the face stays on the row the device holds" << Trail();
            unchanged();
            EXPECT_TRUE(said.join('\n').contains("build the circuit to send it") ||
                        said.join('\n').contains("until the circuit is built"))
                << said.join('\n').toStdString() << Trail();
        }
        Heard();
    }

    // Every value display of the sheet shown after a refresh: what the device holds for the
    // component it reads, or no value with the Build pane's word why.
    void CheckDisplays() {
        for (std::size_t i = 0; i < Dsp().chain.size(); ++i)
            Dsp().chain[i].params[0] = std::bit_cast<std::uint32_t>(100.0f + static_cast<float>(i + 1));
        Controller()->OnTimer(CTAvixController::kRefreshTimer);
        doc->RefreshRunTimeDisplays(1, Controller());
        Heard();
        for (KTSymbol* d : Symbols(*doc->GetCurrentPage()->model, KTSymbol::kValueDisplay)) {
            const std::string shown = SessionFace(d, "NAME_TXT"), label = d->GetLabel().GetString();
            const SessionLoaded* runs = AsLoaded(d);
            int place = 0;
            if (runs)
                for (const SessionEnd& e : runs->links)
                    if (e.incoming && e.own == "INP1")
                        if (const auto it = loaded.find(e.other); it != loaded.end()) place = it->second.place;
            if (place > 0) {
                char want[32];
                std::snprintf(want, sizeof want, "%g", 100.0 + place);
                EXPECT_EQ(shown, want) << label << Trail();
            } else {
                EXPECT_EQ(shown, "----") << label << Trail();
                if (!runs && !EndsOf(d).empty())
                    EXPECT_TRUE(ToldOf("The display " + label + " ")) << label << Trail();
            }
        }
    }

    vld::testing::TempDir dir{"running-session"};
    vld::circuit::testing::RecordingBoxes boxes;
    vld::circuit::testing::CircuitBuilder builder{SessionStage() / "CmpSym"};
    std::vector<std::unique_ptr<QTimer>> answers;
    std::unique_ptr<vld::shell::CKTApp> app;
    CMainFrame* frame = nullptr;
    CKTView* view = nullptr;
    CKTDoc* doc = nullptr;
    unsigned seed = 0;
    std::vector<std::string> steps;
    std::map<SessionIdentity, SessionLoaded> loaded;
    std::set<std::string> toldSinceLoad;
};

// A sheet's components freed with it leave the problems the last compile reported against them:
// the next line of the Build pane reads none of them, and the studio goes on.
TEST_F(SessionStudio, AProblemOfADeletedSheetIsNeverReadAgain) {
    using namespace vld::circuit::testing;
    CKTModel& s = Sheet();
    KTSymbol* source = builder.Place(s, kConst, 40, 60);
    KTSymbol* gain = builder.Place(s, kGain, 240, 60);
    ASSERT_TRUE(builder.Link(s, source, "OUT1", gain, "INP1"));
    ASSERT_TRUE(builder.Link(s, gain, "OUT1", builder.Place(s, kSink, 440, 60), "INP1"));
    KTSymbol* levels = builder.Place(s, KTSymbol::kDataTable, 60, 260);
    levels->SetLabelText("Levels", TRUE);
    levels->m_nTableKind = vld::shell::DataTable::kScalar;
    levels->m_nRows = 1;
    levels->m_nColumns = 3;
    ASSERT_TRUE(builder.Link(s, levels, "OUT1", gain, "PAR1"));
    Command(kSessionBuildLoadRun);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning);

    // The sheet duplicated: Generate Code fails on the copy's twin of the table.
    Command(CKTView::ID_DUPLICATE_SHEET);
    ASSERT_EQ(doc->GetPageCount(), 2);
    ASSERT_EQ(doc->GetCurrentPageIndex(), 1);
    Answer<SrcView>([](SrcView& code) { code.reject(); });
    Command(ID_KT_GENERATE_CODE);
    answers.clear();
    ASSERT_TRUE(BuildPane().join('\n').contains("Compile failed")) << BuildPane().join('\n').toStdString();
    ASSERT_TRUE(BuildPane().join('\n').contains("Duplicate component name(Levels)"));
    // The copy deleted through the sheet menu, Yes to the question.
    boxes.answers = {vld::ui::IDYES};
    ASSERT_TRUE(view->OnShellCommand(CKTView::ID_DELETE_SHEET));
    QApplication::processEvents();
    ASSERT_EQ(doc->GetPageCount(), 1);

    // The table made Disabled while it runs: the pane says it waits for a build.
    ASSERT_TRUE(SetKindInItsDialog(levels, vld::shell::DataTable::kDisabled));
    ASSERT_EQ(levels->m_nTableKind, vld::shell::DataTable::kDisabled);
    EXPECT_TRUE(BuildPane().join('\n').contains(QRegularExpression("The data table Levels .* build the circuit to send it\\.")))
        << BuildPane().join('\n').toStdString();
    // The next build runs it.
    Command(kSessionBuildLoadRun);
    EXPECT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << BuildPane().join('\n').toStdString();
}

// The running circuit's lines about one component put that component in the Task List, and a
// double-click on the line shows it; lines about the whole chain add no row. Neither takes the
// row of the last compile's problem, which is about another component.
TEST_F(SessionStudio, RunTimeLinesNameTheirOwnComponentInTheTaskList) {
    using namespace vld::circuit::testing;
    CKTModel& s = Sheet();
    KTSymbol* source = builder.Place(s, kConst, 40, 60);
    KTSymbol* gain = builder.Place(s, kGain, 240, 60);
    ASSERT_TRUE(builder.Link(s, source, "OUT1", gain, "INP1"));
    ASSERT_TRUE(builder.Link(s, gain, "OUT1", builder.Place(s, kSink, 440, 60), "INP1"));
    // A second gain whose time slice formula draws a warning: the compile's only problem.
    KTSymbol* warned = builder.Place(s, kGain, 240, 220);
    ASSERT_TRUE(builder.Link(s, source, "OUT1", warned, "INP1"));
    ASSERT_TRUE(builder.Link(s, warned, "OUT1", builder.Place(s, kSink, 440, 220), "INP1"));
    warned->SetFormula(0, "1");
    KTSymbol* levels = builder.Place(s, KTSymbol::kDataTable, 60, 400);
    levels->SetLabelText("Levels", TRUE);
    levels->m_nTableKind = vld::shell::DataTable::kScalar;
    levels->m_nRows = 1;
    levels->m_nColumns = 3;
    ASSERT_TRUE(builder.Link(s, levels, "OUT1", gain, "PAR1"));
    Command(kSessionBuildLoadRun);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << BuildPane().join('\n').toStdString();
    CBuildInfoDlg& pane = *frame->GetBuildInfoDlg();
    pane.FlushPending();
    QTreeWidget* tasks = pane.TaskTable();
    ASSERT_EQ(tasks->topLevelItemCount(), 1) << BuildPane().join('\n').toStdString();
    ASSERT_TRUE(tasks->topLevelItem(0)->text(3).contains("time slice"));

    // The table made Disabled while it runs: the pane says it waits for a build.
    ASSERT_TRUE(SetKindInItsDialog(levels, vld::shell::DataTable::kDisabled));
    ASSERT_EQ(levels->m_nTableKind, vld::shell::DataTable::kDisabled);
    const int line = static_cast<int>(
        BuildPane().indexOf(QRegularExpression("The data table Levels .* build the circuit to send it\\.")));
    ASSERT_GE(line, 0) << BuildPane().join('\n').toStdString();
    const QString told = BuildPane().at(line);

    // Its row names the table on its sheet, with the line as its text.
    ASSERT_EQ(tasks->topLevelItemCount(), 2);
    QTreeWidgetItem* row = tasks->topLevelItem(1);
    EXPECT_EQ(row->text(0).toStdString(), "Warning");
    EXPECT_EQ(row->text(1), vld::shell::ToQt(doc->GetPageName(0)));
    EXPECT_NE(row->text(2).toStdString(), tasks->topLevelItem(0)->text(2).toStdString());
    EXPECT_EQ(row->text(3).toStdString(), told.toStdString());

    // A double-click on the line, as the user gives it, shows the table, not the warned gain.
    const COLORREF tableMark = levels->m_highlight, gainMark = warned->m_highlight;
    QListWidget* list = pane.OutputList();
    list->scrollToItem(list->item(line));
    QApplication::processEvents();
    const QPoint at = list->visualItemRect(list->item(line)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_NE(levels->m_highlight, tableMark);
    EXPECT_EQ(warned->m_highlight, gainMark);

    // Load Chain after the edit refuses for the whole circuit: a line, and no row.
    Command(32836);
    const QStringList after = BuildPane();
    ASSERT_TRUE(after.last().startsWith("The circuit has changed since it was last built"))
        << after.join('\n').toStdString();
    EXPECT_EQ(tasks->topLevelItemCount(), 2);
    // The next build lists the compile's problem alone again.
    Command(kSessionBuildLoadRun);
    EXPECT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << BuildPane().join('\n').toStdString();
    pane.FlushPending();
    EXPECT_EQ(tasks->topLevelItemCount(), 1);
}

class RunningSession : public SessionStudio, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RunningSession, EveryDisplayAndSendMatchesTheDeviceOrIsTold) {
    using namespace vld::circuit::testing;
    using vld::shell::DataTable;
    // Three gains off one constant, a display on two of them, a counter on the first.
    CKTModel& s = Sheet();
    KTSymbol* source = builder.Place(s, kConst, 40, 160);
    std::vector<KTSymbol*> gains;
    for (int k = 0; k < 3; ++k) {
        KTSymbol* g = builder.Place(s, kGain, 240, 40 + 140 * k);
        g->SetLabelText(CString(("Gain" + std::to_string(k + 1)).c_str()), TRUE);
        ASSERT_TRUE(builder.Link(s, source, "OUT1", g, "INP1"));
        ASSERT_TRUE(builder.Link(s, g, "OUT1", builder.Place(s, kSink, 440, 40 + 140 * k), "INP1"));
        gains.push_back(g);
    }
    for (int k = 0; k < 2; ++k) {
        KTSymbol* d = builder.Place(s, kValueDisplay, 620, 40 + 140 * k);
        d->SetLabelText(CString(("Level" + std::to_string(k + 1)).c_str()), TRUE);
        ASSERT_TRUE(builder.Link(s, gains[static_cast<std::size_t>(k)], "OUT1", d, "INP1"));
    }
    KTSymbol* levels = builder.Place(s, KTSymbol::kDataTable, 60, 420);
    ASSERT_NE(levels, nullptr);
    levels->SetLabelText("Levels", TRUE);
    levels->m_nTableKind = DataTable::kScalar;
    levels->m_nRows = 1;
    levels->m_nColumns = 4;
    for (int k = 0; k < 4; ++k) {
        levels->m_data[static_cast<std::size_t>(k)] = 2.5f + 2.0f * static_cast<float>(k);
        levels->m_colValues[static_cast<std::size_t>(k)] = 10.0f * static_cast<float>(k + 1);
    }
    ASSERT_TRUE(builder.Link(s, levels, "OUT1", gains[0], "PAR1"));
    Command(kSessionBuildLoadRun);
    ASSERT_EQ(doc->GetState() & CKTDoc::kRunning, CKTDoc::kRunning) << BuildPane().join('\n').toStdString();
    Loaded();

    seed = GetParam();
    std::mt19937 random(seed);
    const auto pick = [&](const auto& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    // Free places of the sheet's lower part, where pasted components go.
    const auto freePlace = [&]() -> std::optional<POINT> {
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col) {
                const CRect slot(260 + 200 * col, 420 + 200 * row, 260 + 200 * col + 180, 420 + 200 * row + 180);
                bool taken = false;
                for (int i = 0; i < Sheet().GetChildCount() && !taken; ++i) {
                    CRect b = Sheet().GetChild(i)->GetBounds();
                    b.NormalizeRect();
                    CRect both;
                    taken = both.IntersectRect(b, slot) != 0;
                }
                if (!taken) return POINT{slot.left + 10, slot.top + 10};
            }
        return std::nullopt;
    };
    const auto helpers = [&] {
        std::vector<KTSymbol*> some = Symbols(Sheet(), KTSymbol::kValueDisplay);
        for (KTSymbol* t : Symbols(Sheet(), KTSymbol::kDataTable)) some.push_back(t);
        return some;
    };
    const auto select = [&](CODComponent* c) {
        Controller()->ClearSelection();
        Controller()->Select(c);
    };
    // The symbol and its links, as a band around them selects them.
    const auto selectWithLinks = [&](KTSymbol* c) {
        select(c);
        for (CODLinkComponent* l : LinksAt(c)) Controller()->Select(l);
    };
    const auto freeGains = [&] {
        std::vector<KTSymbol*> out;
        for (KTSymbol* g : gains) {
            const std::vector<CODLinkComponent*> links = LinksAt(g);
            if (std::none_of(links.begin(), links.end(), [&](CODLinkComponent* l) {
                    return l->GetEndSymbol() == g && l->GetEndPort()->GetName() == "PAR1";
                }))
                out.push_back(g);
        }
        return out;
    };
    // The link tool from one port to another, clicked where they are drawn.
    const auto draw = [&](KTSymbol* from, const char* out, KTSymbol* to, const char* in) {
        const std::size_t before = LinksAt(from).size();
        Command(ID_KT_LINKER);
        QWidget* canvas = view->Host();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, OnCanvas(SessionPort(from, out)->GetLocation()));
        QTest::mouseMove(canvas, OnCanvas(SessionPort(to, in)->GetLocation()));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, OnCanvas(SessionPort(to, in)->GetLocation()));
        QApplication::processEvents();
        EXPECT_EQ(LinksAt(from).size(), before + 1) << "the link tool drew no link" << Trail();
    };
    // The links at the symbol's port selected and deleted.
    const auto unlink = [&](KTSymbol* at, const char* port) {
        for (CODLinkComponent* l : LinksAt(at))
            if ((l->GetEndSymbol() == at && l->GetEndPort()->GetName() == port) ||
                (l->GetStartSymbol() == at && l->GetStartPort()->GetName() == port)) {
                select(l);
                Command(ID_KT_DELETE);
            }
    };
    const auto backToFirstSheet = [&] {
        if (view->TabStrip()->currentIndex() == 0) return;
        QTest::mouseClick(view->TabStrip(), Qt::LeftButton, {}, view->TabStrip()->tabRect(0).center());
        QApplication::processEvents();
        ASSERT_EQ(doc->GetCurrentPageIndex(), 0);
    };

    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"Cut a display or a table", [&] {
             const auto some = helpers();
             if (some.empty()) return;
             selectWithLinks(pick(some));
             Command(kSessionCut);
         }},
        {"Delete a display or a table", [&] {
             const auto some = helpers();
             if (some.empty()) return;
             KTSymbol* chosen = pick(some);
             if (random() % 2) select(chosen);
             else selectWithLinks(chosen);
             Command(ID_KT_DELETE);
         }},
        {"Copy a display or a table", [&] {
             const auto some = helpers();
             if (some.empty()) return;
             selectWithLinks(pick(some));
             Command(kSessionCopy);
         }},
        {"Paste on a free place", [&] {
             const std::optional<POINT> at = freePlace();
             if (!at || !Offered(kSessionPaste)) return;
             Click(*at);
             Command(kSessionPaste);
         }},
        {"Undo", [&] {
             if (Offered(kSessionUndo)) Command(kSessionUndo);
         }},
        {"Redo", [&] {
             if (Offered(kSessionRedo)) Command(kSessionRedo);
         }},
        {"a display's link deleted and one drawn from a gain", [&] {
             const auto displays = Symbols(Sheet(), KTSymbol::kValueDisplay);
             if (displays.empty()) return;
             KTSymbol* d = pick(displays);
             unlink(d, "INP1");
             draw(pick(gains), "OUT1", d, "INP1");
         }},
        {"a table's link deleted and one drawn to a free gain", [&] {
             const auto tables = Symbols(Sheet(), KTSymbol::kDataTable);
             if (tables.empty()) return;
             KTSymbol* t = pick(tables);
             unlink(t, "OUT1");
             const auto free = freeGains();
             if (!free.empty()) draw(t, "OUT1", pick(free), "PAR1");
         }},
        {"a table's kind changed in its table", [&] {
             const auto tables = Symbols(Sheet(), KTSymbol::kDataTable);
             if (tables.empty()) return;
             KTSymbol* t = pick(tables);
             const int kind = t->m_nTableKind == DataTable::kScalar ? DataTable::kDisabled : DataTable::kScalar;
             if (SetKindInItsDialog(t, kind)) EXPECT_EQ(t->m_nTableKind, kind) << Trail();
         }},
        {"Duplicate Sheet", [&] {
             if (doc->GetPageCount() >= 3) return;
             Command(CKTView::ID_DUPLICATE_SHEET);
             backToFirstSheet();
         }},
        {"the last sheet deleted", [&] {
             const int last = doc->GetPageCount() - 1;
             if (last == 0) return;
             QTest::mouseClick(view->TabStrip(), Qt::LeftButton, {}, view->TabStrip()->tabRect(last).center());
             QApplication::processEvents();
             // The sheet menu's Delete Sheet, its question answered Yes.
             boxes.answers = {vld::ui::IDYES};
             ASSERT_TRUE(view->OnShellCommand(CKTView::ID_DELETE_SHEET)) << Trail();
             QApplication::processEvents();
             EXPECT_EQ(doc->GetPageCount(), last) << Trail();
             backToFirstSheet();
         }},
        {"Device Setup to another device and back, \"+\" in between", [&] {
             MoveToDevice(QStringLiteral("2"));
             ASSERT_FALSE(doc->HoldsChain()) << Trail();
             const auto tables = Symbols(Sheet(), KTSymbol::kDataTable);
             if (!tables.empty()) Click(SessionPort(pick(tables), "INC_HIT")->GetLocation());
             MoveToDevice(QStringLiteral("1"));
             ASSERT_TRUE(doc->HoldsChain()) << Trail();
             // Back, every table that runs as loaded holds on the device the row its face shows.
             for (KTSymbol* t : Symbols(Sheet(), KTSymbol::kDataTable))
                 if (const SessionLoaded* runs = AsLoaded(t); runs && runs->kind != 0 && DrivenPlace(*runs) > 0)
                     EXPECT_EQ(Factor(DrivenPlace(*runs)), t->m_data.at(static_cast<std::size_t>(t->m_nCurColumn - 1)))
                         << t->GetLabel().GetString() << Trail();
         }},
        {"Generate Code", [&] {
             // The code it shows is closed once read.
             Answer<SrcView>([](SrcView& code) { code.reject(); });
             Command(ID_KT_GENERATE_CODE);
             answers.clear();
         }},
        {"links that lead nowhere deleted, then Build, Load and Run", [&] {
             for (int page = doc->GetPageCount() - 1; page >= 0; --page) {
                 if (view->TabStrip()->currentIndex() != page) {
                     QTest::mouseClick(view->TabStrip(), Qt::LeftButton, {}, view->TabStrip()->tabRect(page).center());
                     QApplication::processEvents();
                 }
                 CKTModel& sheet = *doc->GetPage(page)->model;
                 Controller()->ClearSelection();
                 for (int i = 0; i < sheet.GetChildCount(); ++i)
                     if (auto* l = dynamic_cast<CODLinkComponent*>(sheet.GetChild(i));
                         l && (!l->GetStartSymbol() || !l->GetEndSymbol() || l->GetStartSymbol()->GetParent() != &sheet ||
                               l->GetEndSymbol()->GetParent() != &sheet))
                         Controller()->Select(l);
                 if (Controller()->GetSelection().GetSize() > 0) Command(ID_KT_DELETE);
             }
             backToFirstSheet();
             Command(kSessionBuildLoadRun);
             if (doc->HoldsCurrentBuild() && doc->HoldsChain() && (doc->GetState() & CKTDoc::kRunning)) {
                 Loaded();
                 return;
             }
             // Copies can give two linked tables one name, and a link can lead nowhere: the
             // build fails, and the device runs the chain it had.
             EXPECT_TRUE(BuildPane().join('\n').contains(QRegularExpression("(Compile|Build) failed")))
                 << BuildPane().join('\n').toStdString() << Trail();
         }},
    };

    for (int step = 0; step < 50 && !HasFatalFailure(); ++step) {
        const auto& [name, act] = pick(actions);
        steps.push_back(name);
        act();
        backToFirstSheet();
        Heard();
        Controller()->ClearSelection();
        if (HasFatalFailure()) break;
        CheckDisplays();
        const auto tables = Symbols(Sheet(), KTSymbol::kDataTable);
        if (!tables.empty()) {
            KTSymbol* t = pick(tables);
            steps.push_back(std::string("\"+\" on ") + t->GetLabel().GetString());
            Plus(t);
        }
        if (HasFailure()) break;
    }
}

// A fixed set of seeds, or the one VLD_RUNNING_SEED names.
std::vector<unsigned> SessionSeeds() {
    if (const char* one = std::getenv("VLD_RUNNING_SEED")) return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
    return {41u, 7u, 2026u};
}
INSTANTIATE_TEST_SUITE_P(Seeds, RunningSession, ::testing::ValuesIn(SessionSeeds()));

}  // namespace

// A close that arrives while a command of the studio runs an event loop of its own (a press
// waiting to become a drag, a drag, the canvas's menu, a modal box, the file dialog): the user's
// closes wait until that loop has returned and then close; a host's closes are refused with
// Busy. Each row runs from inside a main loop, as the program does, on the real windows with
// window-system events.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QThread>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDockWidget>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VLD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VLD_SANITIZED 1
#endif
#ifdef VLD_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include "gain_macro.h"

#include "vld/circuit/automation.h"
#include "vld/circuit/dbus/docbus.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/studiowindow.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/link.h"
#include "vld/dragdrop.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/qt/scriptrunbox.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/testing/window_manager.h"
#include "vld/qt_dragdrop.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/ktview.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"
#include "vld/winmsg.h"

namespace {

namespace fs = std::filesystem;
using vld::shell::CKTApp;

fs::path StagedTree() {
    const char* stage = std::getenv("VLD_STAGE");
    return stage ? fs::path(stage) : vld::circuit::testing::StagedComponentFolder().parent_path();
}

// The window system's drag: the pointer enters the canvas, and the drag's own event loop runs
// until the test drops (or the canvas has gone).
class LoopingDrag : public IDragDrop {
public:
    explicit LoopingDrag(vld::qt::QtDragDrop& studio) : m_studio(studio), m_previous(AfxGetDragDrop()) {
        AfxSetDragDrop(this);
    }
    ~LoopingDrag() override { AfxSetDragDrop(m_previous); }
    LoopingDrag(const LoopingDrag&) = delete;
    LoopingDrag& operator=(const LoopingDrag&) = delete;

    void Plan(QWidget* over, QPoint at) {
        m_over = over;
        m_at = at;
    }
    void Drop() {
        if (m_loop) m_loop->quit();
    }

    DROPEFFECT DoDragDrop(const COleDataSource& data, DROPEFFECT, COleDropSource* source) override {
        QPointer<QWidget> over = m_over.data();
        if (!over) return DROPEFFECT_NONE;
        QPointer<QDrag> drag = m_studio.CreateDrag(data, over, source);
        QMimeData* mime = drag->mimeData();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(m_at, actions, mime, Qt::LeftButton, {});
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(over, &enter);
        QEventLoop loop;
        m_loop = &loop;
        ++started;
        loop.exec();
        m_loop = nullptr;
        DROPEFFECT effect = DROPEFFECT_NONE;
        if (over && drag) {
            QDropEvent drop(QPointF(m_at), actions, drag->mimeData(), Qt::LeftButton, {});
            drop.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(over, &drop);
            if (drop.isAccepted()) effect = drop.dropAction() == Qt::CopyAction ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        }
        delete drag.data();
        return effect;
    }
    BOOL RegisterTarget(CWnd* window, COleDropTarget* target) override { return m_studio.RegisterTarget(window, target); }
    void RevokeTarget(COleDropTarget* target) override { m_studio.RevokeTarget(target); }

    int started = 0;

private:
    vld::qt::QtDragDrop& m_studio;
    IDragDrop* m_previous;
    QPointer<QWidget> m_over;
    QPoint m_at;
    QEventLoop* m_loop = nullptr;
};

enum class Loop { None, Press, DragWithin, DragBetween, Menu, Box, FileDialog, Question };
// With the closes, the host's other calls that change or save documents.
enum class Closer { CtrlF4, WindowClose, Exit, PostedClose, CloseDoc, CloseApp, CloseThenSave, SaveApp, NewDocument, CreateInstance };
// What becomes of document A once the loop has returned.
enum class Outcome { OnlyAClosed, OnlyBClosed, StudioClosed, AllOpen };

const char* Name(Loop l) {
    switch (l) {
    case Loop::None: return "no loop";
    case Loop::Press: return "press held";
    case Loop::DragWithin: return "drag within A";
    case Loop::DragBetween: return "drag from B over A";
    case Loop::Menu: return "canvas menu";
    case Loop::Box: return "Save's box";
    case Loop::FileDialog: return "Open's file dialog";
    case Loop::Question: return "Ctrl+F4's save question";
    }
    return "";
}
const char* Name(Closer c) {
    switch (c) {
    case Closer::CtrlF4: return "Ctrl+F4";
    case Closer::WindowClose: return "window close";
    case Closer::Exit: return "Exit";
    case Closer::PostedClose: return "a posted close";
    case Closer::CloseDoc: return "CloseDoc";
    case Closer::CloseApp: return "CloseApp";
    case Closer::CloseThenSave: return "CloseApp then SaveApp";
    case Closer::SaveApp: return "SaveApp";
    case Closer::NewDocument: return "NewDocument";
    case Closer::CreateInstance: return "the document class's CreateInstance";
    }
    return "";
}

class CloseInLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        fs::copy_file(StagedTree() / "etc" / "HKLM.reg", dir / "HKLM.reg", fs::copy_options::overwrite_existing);
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::circuit::testing::CircuitBuilder builder(StagedTree() / "CmpSym");
        ASSERT_TRUE(builder.Loaded());
        for (const fs::path& file : {a, b}) {
            CKTDoc made;
            builder.BuildLargeDocument(made, 4, 1);
            ASSERT_TRUE(made.OnSaveDocument(CString(file.string())));
        }
        host.emplace(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("close-in-loop-host")));
        ASSERT_TRUE(host->isConnected());
    }
    void TearDown() override {
        host.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("close-in-loop-host"));
        CKTDoc::SetProcessLister({});
        vld::sim::instance().configure(vld::sim::defaultConfig());
    }

    // The studio with B, then A, open (A in front, edited); its documents on the session bus.
    void Start() { Start({b.string()}); }
    void Start(std::vector<std::string> arguments) {
        CKTApp::Environment env;
        env.arguments = std::move(arguments);
        env.program = StagedTree() / "bin" / "TAvixEx";
        env.startFolder = dir.path();
        env.serviceFile = dir / "services" / "com.veldane.TAvixEx.service";
        env.splash = false;
        env.bus = QDBusConnection::sessionBus();
        if (chosen)
            env.fileDialog = [this](const vld::shell::FileDialogRequest&) { return std::optional<std::string>(chosen->string()); };
        env.frameFactory = [](CMainFrame::Environment frameEnv) {
            frameEnv.componentFolder = StagedTree() / "CmpSym";
            return std::make_unique<CMainFrame>(std::move(frameEnv));
        };
        app = std::make_unique<CKTApp>(std::move(env));
        ASSERT_TRUE(app->InitInstance());
        frame = app->MainFrame();
        frame->resize(1100, 760);
        frame->show();
        // Open already: B comes to the front.
        docB = app->OpenDocumentFile(CString(b.string()));
        docA = app->OpenDocumentFile(CString(a.string()));
        ASSERT_TRUE(docA && docB && docA != docB);
        ASSERT_GE(frame->GetDocuments().size(), 2u);
        ASSERT_TRUE(ViewOf(docA) && ViewOf(docB));
        ASSERT_EQ(frame->GetActiveDocument(), docA);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        docA->SetModifiedFlag(TRUE);
        countA = docA->GetPage(0)->model->GetChildCount();
    }
    void Stop() {
        if (app && frame)
            for (CKTDoc* d : frame->GetDocuments()) {
                d->SetModifiedFlag(FALSE);
                d->SetChangedMark(FALSE);
            }
        app.reset();
        frame = nullptr;
        docA = docB = nullptr;
        QApplication::processEvents();
    }

    CKTView* ViewOf(CKTDoc* d) const {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
            if (auto* v = dynamic_cast<CKTView*>(w->widget()); v && &v->Document() == d) return v;
        return nullptr;
    }
    bool IsOpen(CKTDoc* d) const {
        const auto docs = frame->GetDocuments();
        return std::find(docs.begin(), docs.end(), d) != docs.end();
    }
    // The point of the main window where a symbol of the document's sheet shows.
    QPoint AtSymbol(CKTDoc* d) const {
        KTSymbol* symbol = nullptr;
        CKTModel& sheet = *d->GetPage(0)->model;
        for (int i = 0; i < sheet.GetChildCount() && !symbol; ++i) symbol = dynamic_cast<KTSymbol*>(sheet.GetChild(i));
        EXPECT_NE(symbol, nullptr);
        if (!symbol) return {};
        CKTView* v = ViewOf(d);
        POINT centre = symbol->GetBounds().CenterPoint();
        v->CurrentViewport()->GetODController()->LogicalToDevice(&centre, 1);
        return v->Host()->mapTo(frame, QPoint(centre.x, centre.y));
    }
    QPoint AtEmpty(CKTDoc* d) const {
        CKTView* v = ViewOf(d);
        POINT empty{200, 600};
        v->CurrentViewport()->GetODController()->LogicalToDevice(&empty, 1);
        return v->Host()->mapTo(frame, QPoint(empty.x, empty.y));
    }
    void Activate(CKTDoc* d) {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
            if (w->widget() == ViewOf(d)) frame->MdiArea()->setActiveSubWindow(w);
        QApplication::processEvents();
    }

    // A call on document A's bus object from the host's connection; its answer is kept.
    void CallA(const char* member, const QVariantList& args, std::optional<QDBusMessage>& answer) {
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), pathA,
                                                           QLatin1String(kDocumentInterface), QLatin1String(member));
        call.setArguments(args);
        auto* watcher = new QDBusPendingCallWatcher(host->asyncCall(call), frame);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answer](QDBusPendingCallWatcher* w) {
            answer = w->reply();
            w->deleteLater();
        });
    }
    // A call on the studio's own object (/KTvci).
    void CallStudio(const char* member, const QVariantList& args, std::optional<QDBusMessage>& answer) {
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                           QLatin1String(vld::shell::kKTvciPath),
                                                           QLatin1String(vld::shell::kKTvciInterface), QLatin1String(member));
        call.setArguments(args);
        auto* watcher = new QDBusPendingCallWatcher(host->asyncCall(call), frame);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answer](QDBusPendingCallWatcher* w) {
            answer = w->reply();
            w->deleteLater();
        });
    }
    // A call on the document class (/DocumentClass) of a studio its host started.
    void CallClass(const char* member, std::optional<QDBusMessage>& answer) {
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                           QLatin1String(vld::shell::kDocumentClassPath),
                                                           QLatin1String(vld::shell::kDocumentClassInterface),
                                                           QLatin1String(member));
        auto* watcher = new QDBusPendingCallWatcher(host->asyncCall(call), frame);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answer](QDBusPendingCallWatcher* w) {
            answer = w->reply();
            w->deleteLater();
        });
    }
    // The studio as its host starts it: the host asks for its document while the studio waits.
    void StartByHost() {
        const QString studio = QDBusConnection::sessionBus().baseService();
        QTimer::singleShot(0, [this, studio] {
            host->asyncCall(QDBusMessage::createMethodCall(studio, QLatin1String(vld::shell::kDocumentClassPath),
                                                           QLatin1String(vld::shell::kDocumentClassInterface),
                                                           QStringLiteral("CreateInstance")));
        });
        Start({"-Embedding"});
    }
    QString PathOfNewest() {
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                           QLatin1String(kRunningObjectsPath),
                                                           QLatin1String(kRunningObjectsInterface),
                                                           QStringLiteral("GetActiveObject"));
        call << QString::fromLatin1(kDocumentClassId);
        std::optional<QDBusMessage> answer;
        auto* watcher = new QDBusPendingCallWatcher(host->asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answer](QDBusPendingCallWatcher* w) {
            answer = w->reply();
            w->deleteLater();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
        if (!answer || answer->type() != QDBusMessage::ReplyMessage) return {};
        return answer->arguments().value(0).value<QDBusObjectPath>().path();
    }

    vld::testing::TempDir dir{"close-in-loop"};
    const fs::path a = dir / "dA.ktx", b = dir / "dB.ktx";
    std::optional<fs::path> chosen;  // what the file dialogs choose, when set before Start
    std::optional<QDBusConnection> host;
    std::unique_ptr<CKTApp> app;
    CMainFrame* frame = nullptr;
    CKTDoc* docA = nullptr;
    CKTDoc* docB = nullptr;
    int countA = 0;
    QString pathA;
};

TEST_F(CloseInLoop, EachCloseInsideEachLoopWaitsForItOrIsRefused) {
    const UINT kSave = 57603, kOpen = 57601, kExit = Wyvane::ID_APP_EXIT;
    const struct Row {
        Loop loop;
        Closer closer;
        Outcome outcome;
    } rows[] = {
        // A host's close and save on one connection, nothing under way: the close waits for
        // the save's box.
        {Loop::None, Closer::CloseThenSave, Outcome::StudioClosed},
        {Loop::Press, Closer::CtrlF4, Outcome::OnlyAClosed},
        {Loop::Press, Closer::WindowClose, Outcome::StudioClosed},
        {Loop::Press, Closer::Exit, Outcome::StudioClosed},
        {Loop::Press, Closer::PostedClose, Outcome::StudioClosed},
        {Loop::Press, Closer::CloseDoc, Outcome::AllOpen},
        {Loop::Press, Closer::CloseApp, Outcome::AllOpen},
        {Loop::Press, Closer::CloseThenSave, Outcome::AllOpen},
        {Loop::DragWithin, Closer::CtrlF4, Outcome::OnlyAClosed},
        {Loop::DragWithin, Closer::WindowClose, Outcome::StudioClosed},
        {Loop::DragWithin, Closer::Exit, Outcome::StudioClosed},
        {Loop::DragWithin, Closer::PostedClose, Outcome::StudioClosed},
        {Loop::DragWithin, Closer::CloseDoc, Outcome::AllOpen},
        {Loop::DragWithin, Closer::CloseApp, Outcome::AllOpen},
        {Loop::DragWithin, Closer::CloseThenSave, Outcome::AllOpen},
        // B, the drag's source, is the document in front.
        {Loop::DragBetween, Closer::CtrlF4, Outcome::OnlyBClosed},
        {Loop::DragBetween, Closer::WindowClose, Outcome::StudioClosed},
        {Loop::DragBetween, Closer::Exit, Outcome::StudioClosed},
        {Loop::DragBetween, Closer::PostedClose, Outcome::StudioClosed},
        {Loop::DragBetween, Closer::CloseDoc, Outcome::AllOpen},
        {Loop::DragBetween, Closer::CloseApp, Outcome::AllOpen},
        {Loop::DragBetween, Closer::CloseThenSave, Outcome::AllOpen},
        // The menu has the keyboard: Ctrl+F4 is the menu's key, not the window's.
        {Loop::Menu, Closer::CtrlF4, Outcome::AllOpen},
        {Loop::Menu, Closer::WindowClose, Outcome::StudioClosed},
        {Loop::Menu, Closer::Exit, Outcome::StudioClosed},
        {Loop::Menu, Closer::PostedClose, Outcome::StudioClosed},
        {Loop::Menu, Closer::CloseDoc, Outcome::AllOpen},
        {Loop::Menu, Closer::CloseApp, Outcome::AllOpen},
        {Loop::Menu, Closer::CloseThenSave, Outcome::AllOpen},
        // A modal window has the keys; the window manager's close still reaches the window below.
        {Loop::Box, Closer::CtrlF4, Outcome::AllOpen},
        {Loop::Box, Closer::WindowClose, Outcome::StudioClosed},
        {Loop::Box, Closer::Exit, Outcome::StudioClosed},
        {Loop::Box, Closer::PostedClose, Outcome::StudioClosed},
        {Loop::Box, Closer::CloseDoc, Outcome::AllOpen},
        {Loop::Box, Closer::CloseApp, Outcome::AllOpen},
        {Loop::Box, Closer::CloseThenSave, Outcome::AllOpen},
        {Loop::FileDialog, Closer::CtrlF4, Outcome::AllOpen},
        {Loop::FileDialog, Closer::WindowClose, Outcome::StudioClosed},
        {Loop::FileDialog, Closer::Exit, Outcome::StudioClosed},
        {Loop::FileDialog, Closer::PostedClose, Outcome::StudioClosed},
        {Loop::FileDialog, Closer::CloseDoc, Outcome::AllOpen},
        {Loop::FileDialog, Closer::CloseApp, Outcome::AllOpen},
        {Loop::FileDialog, Closer::CloseThenSave, Outcome::AllOpen},
        // The host's save and new document wait for no one while nothing is under way; during
        // the user's gesture or question they are refused, the file left as it was.
        {Loop::None, Closer::SaveApp, Outcome::AllOpen},
        {Loop::None, Closer::NewDocument, Outcome::AllOpen},
        {Loop::Press, Closer::SaveApp, Outcome::AllOpen},
        {Loop::Press, Closer::NewDocument, Outcome::AllOpen},
        {Loop::DragWithin, Closer::SaveApp, Outcome::AllOpen},
        {Loop::DragWithin, Closer::NewDocument, Outcome::AllOpen},
        {Loop::Menu, Closer::SaveApp, Outcome::AllOpen},
        {Loop::Menu, Closer::NewDocument, Outcome::AllOpen},
        {Loop::Box, Closer::SaveApp, Outcome::AllOpen},
        {Loop::FileDialog, Closer::NewDocument, Outcome::AllOpen},
        // "Save changes to dA.ktx?" answered No: A goes with its file as it was.
        {Loop::Question, Closer::SaveApp, Outcome::OnlyAClosed},
        {Loop::Question, Closer::NewDocument, Outcome::OnlyAClosed},
        {Loop::Question, Closer::CloseApp, Outcome::OnlyAClosed},
        // A document the host's class makes comes to the front as NewDocument's does: during the
        // user's gesture it would take the drop (a copy, the user's symbol not moved).
        {Loop::None, Closer::CreateInstance, Outcome::AllOpen},
        {Loop::Press, Closer::CreateInstance, Outcome::AllOpen},
        {Loop::DragWithin, Closer::CreateInstance, Outcome::AllOpen},
        {Loop::DragBetween, Closer::CreateInstance, Outcome::AllOpen},
        {Loop::Menu, Closer::CreateInstance, Outcome::AllOpen},
        {Loop::FileDialog, Closer::CreateInstance, Outcome::AllOpen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.loop)) + " x " + Name(row.closer));
        // The document class is there for the host that started the studio.
        if (row.closer == Closer::CreateInstance)
            StartByHost();
        else
            Start();
        if (HasFatalFailure()) return;
        pathA = PathOfNewest();
        ASSERT_FALSE(pathA.isEmpty());
        auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
        ASSERT_NE(studioDragDrop, nullptr);
        std::optional<LoopingDrag> drag;
        if (row.loop == Loop::DragWithin || row.loop == Loop::DragBetween) drag.emplace(*studioDragDrop);

        QWindow* window = frame->windowHandle();
        const std::string bytesOfA = vld::testing::slurp(a);
        const std::size_t documents = frame->GetDocuments().size();
        std::optional<QDBusMessage> closeAnswer, saveAnswer;
        QPointer<QWidget> loopWindow;  // the loop's own box or dialog
        bool closerSent = false, loopEnded = false, started = false;

        // The closer, sent once the loop runs.
        int closerLevel = 0;
        QPoint pressedAt;
        auto sendCloser = [&] {
            closerSent = true;
            closerLevel = QThread::currentThread()->loopLevel();
            switch (row.closer) {
            case Closer::CtrlF4:
                // The window's Ctrl+F4 item; the subwindow's own menu carries the key too, which
                // offscreen makes the key ambiguous.
                if (!window->isModal() && QGuiApplication::modalWindow() == nullptr && !QApplication::activePopupWidget())
                    frame->findChild<QAction*>(QStringLiteral("CloseDocumentWindow"))->trigger();
                break;
            case Closer::WindowClose: window->close(); break;
            case Closer::Exit:
                frame->UpdateCommandUI();
                frame->Action(kExit)->trigger();
                break;
            case Closer::PostedClose: GetStudioMainWindow()->PostMessage(WM_CLOSE, 0, 0); break;
            case Closer::CloseDoc: CallA("CloseDoc", {QStringLiteral("dA.ktx")}, closeAnswer); break;
            case Closer::CloseApp: CallA("CloseApp", {false}, closeAnswer); break;
            case Closer::CloseThenSave:
                CallA("CloseApp", {false}, closeAnswer);
                CallA("SaveApp", {QString::fromStdString((dir / "x").string())}, saveAnswer);
                break;
            case Closer::SaveApp: CallA("SaveApp", {QString::fromStdString((dir / "x").string())}, saveAnswer); break;
            case Closer::NewDocument:
                CallStudio("NewDocument", {QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(QDBusVariant(QString()))},
                           closeAnswer);
                break;
            case Closer::CreateInstance: CallClass("CreateInstance", closeAnswer); break;
            }
        };
        auto answered = [&] {
            switch (row.closer) {
            case Closer::CloseDoc:
            case Closer::CloseApp:
            case Closer::NewDocument:
            case Closer::CreateInstance: return closeAnswer.has_value();
            case Closer::SaveApp: return saveAnswer.has_value();
            case Closer::CloseThenSave: return closeAnswer.has_value() && saveAnswer.has_value();
            default: return true;
            }
        };
        // The loop's end: the release, the drop, the menu or box answered.
        auto endLoop = [&] {
            loopEnded = true;
            switch (row.loop) {
            case Loop::Press: QTest::mouseRelease(window, Qt::LeftButton, {}, pressedAt); break;
            case Loop::DragWithin:
            case Loop::DragBetween: drag->Drop(); break;
            case Loop::Menu:
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
                break;
            case Loop::Question:
                if (auto* box = qobject_cast<QMessageBox*>(loopWindow.data()))
                    if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
                break;
            case Loop::Box:
            case Loop::FileDialog:
                if (auto* box = qobject_cast<QMessageBox*>(loopWindow.data()))
                    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
                else if (auto* dialog = qobject_cast<QDialog*>(loopWindow.data()))
                    dialog->reject();
                break;
            case Loop::None: break;
            }
        };
        // Inside the loop: the closer goes once the loop is seen running, the loop ends once
        // the closer's caller has its answer. Other boxes (the save question, SaveApp's) are
        // answered No, or OK.
        QTimer inside;
        inside.setInterval(5);
        QObject::connect(&inside, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if ((row.loop == Loop::Box || row.loop == Loop::FileDialog || row.loop == Loop::Question) && !loopWindow &&
                !closerSent) {
                if (!modal) return;
                loopWindow = modal;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box != loopWindow) {
                if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
                else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
                else box->reject();
                return;
            }
            if (row.loop == Loop::Menu && !closerSent && !QApplication::activePopupWidget()) return;
            if (!closerSent) {
                sendCloser();
                return;
            }
            if (!loopEnded && answered()) endLoop();
        });

        // The row runs from a main loop, as the studio's commands run from the program's.
        QEventLoop main;
        QElapsedTimer clock;
        bool timedOut = false;
        int idleTurns = 0;
        QTimer settle;
        settle.setInterval(10);
        QObject::connect(&settle, &QTimer::timeout, [&] {
            if (clock.elapsed() > 10000) {
                QWidget* modal = QApplication::activeModalWidget();
                ADD_FAILURE() << "still waiting: started " << started << ", loop ended " << loopEnded << ", answered "
                              << answered() << ", modal " << (modal ? modal->metaObject()->className() : "none")
                              << " " << (modal ? modal->windowTitle().toStdString() : std::string());
                timedOut = true;
                settle.stop();
                main.quit();
                return;
            }
            if (!started || !loopEnded || !answered()) return;
            bool done = false;
            switch (row.outcome) {
            case Outcome::AllOpen: done = ++idleTurns >= 5; break;
            case Outcome::OnlyAClosed: done = !IsOpen(docA); break;
            case Outcome::OnlyBClosed: done = !IsOpen(docB); break;
            case Outcome::StudioClosed: done = frame->GetDocuments().empty(); break;
            }
            if (done) main.quit();
        });
        if (row.loop == Loop::DragBetween) Activate(docB);
        QTimer::singleShot(0, [&] {
            clock.start();
            settle.start();
            inside.start();
            switch (row.loop) {
            case Loop::None: sendCloser(); loopEnded = true; break;
            case Loop::Press:
                pressedAt = AtSymbol(docA);
                QCursor::setPos(frame->mapToGlobal(pressedAt));
                QTest::mousePress(window, Qt::LeftButton, {}, pressedAt);
                break;
            case Loop::DragWithin:
                drag->Plan(ViewOf(docA)->Host(), ViewOf(docA)->Host()->mapFrom(frame, AtEmpty(docA)));
                pressedAt = AtSymbol(docA);
                QTest::mousePress(window, Qt::LeftButton, {}, pressedAt);
                QTest::mouseRelease(window, Qt::LeftButton, {}, pressedAt);
                break;
            case Loop::DragBetween:
                drag->Plan(ViewOf(docA)->Host(), QPoint(30, 30));
                pressedAt = AtSymbol(docB);
                QTest::mousePress(window, Qt::LeftButton, {}, pressedAt);
                QTest::mouseRelease(window, Qt::LeftButton, {}, pressedAt);
                break;
            case Loop::Menu: QTest::mouseClick(window, Qt::RightButton, {}, AtEmpty(docA)); break;
            case Loop::Box:
                frame->UpdateCommandUI();
                frame->Action(kSave)->trigger();
                break;
            case Loop::FileDialog:
                frame->UpdateCommandUI();
                frame->Action(kOpen)->trigger();
                break;
            case Loop::Question:
                frame->findChild<QAction*>(QStringLiteral("CloseDocumentWindow"))->trigger();
                break;
            }
            started = true;
        });
        main.exec();
        settle.stop();
        inside.stop();

        EXPECT_FALSE(timedOut) << "the loop or the close never ended";
        EXPECT_TRUE(closerSent);
        // Sent from inside the row's loop, below the main one.
        EXPECT_EQ(closerLevel, row.loop == Loop::None ? 1 : 2);
        if (row.loop == Loop::DragWithin || row.loop == Loop::DragBetween) {
            EXPECT_EQ(drag->started, 1);
        }
        // The host is told.
        const bool busyExpected = row.loop != Loop::None;
        if (row.closer == Closer::CloseDoc || row.closer == Closer::CloseApp || row.closer == Closer::CloseThenSave) {
            ASSERT_TRUE(closeAnswer.has_value());
            if (busyExpected) {
                EXPECT_EQ(closeAnswer->errorName(), QLatin1String(kBusyError));
            } else {
                EXPECT_EQ(closeAnswer->type(), QDBusMessage::ReplyMessage) << closeAnswer->errorMessage().toStdString();
            }
        }
        if (row.closer == Closer::CloseThenSave || row.closer == Closer::SaveApp) {
            ASSERT_TRUE(saveAnswer.has_value());
            // With nothing under way the close may come first, and the save finds no document.
            if (busyExpected) {
                EXPECT_EQ(saveAnswer->errorName(), QLatin1String(kBusyError));
                EXPECT_EQ(vld::testing::slurp(a), bytesOfA) << "the file as it was";
            } else if (row.closer == Closer::SaveApp) {
                EXPECT_EQ(saveAnswer->type(), QDBusMessage::ReplyMessage) << saveAnswer->errorMessage().toStdString();
            }
        }
        if (row.closer == Closer::NewDocument || row.closer == Closer::CreateInstance) {
            ASSERT_TRUE(closeAnswer.has_value());
            if (busyExpected) {
                EXPECT_EQ(closeAnswer->errorName(), QLatin1String(kBusyError));
                EXPECT_EQ(frame->GetDocuments().size(), documents - (row.outcome == Outcome::OnlyAClosed ? 1 : 0));
            } else {
                EXPECT_EQ(closeAnswer->type(), QDBusMessage::ReplyMessage) << closeAnswer->errorMessage().toStdString();
                EXPECT_EQ(frame->GetDocuments().size(), documents + 1);
            }
        }
        switch (row.outcome) {
        case Outcome::OnlyAClosed:
            EXPECT_FALSE(IsOpen(docA));
            EXPECT_TRUE(IsOpen(docB));
            EXPECT_NE(ViewOf(docB), nullptr);
            break;
        case Outcome::OnlyBClosed:
            EXPECT_FALSE(IsOpen(docB));
            EXPECT_TRUE(IsOpen(docA));
            EXPECT_NE(ViewOf(docA), nullptr);
            break;
        case Outcome::StudioClosed:
            EXPECT_TRUE(frame->GetDocuments().empty());
            EXPECT_FALSE(frame->isVisible());
            break;
        case Outcome::AllOpen:
            ASSERT_TRUE(IsOpen(docA));
            EXPECT_TRUE(IsOpen(docB));
            ASSERT_NE(ViewOf(docA), nullptr);
            EXPECT_GE(docA->GetPage(0)->model->GetChildCount(), countA);
            EXPECT_TRUE(frame->isVisible());
            break;
        }
        Stop();
    }
}

}  // namespace

namespace {

// A host that leaves the bus takes the document it asked for; while the canvas's menu of that
// document is open, the document goes once the menu has closed.
TEST_F(CloseInLoop, AHostLeavingDuringTheMenuTakesItsDocumentOnceTheMenuHasClosed) {
    // Started by the host, which asks for its document while the studio waits for it.
    const QString studio = QDBusConnection::sessionBus().baseService();
    QTimer::singleShot(0, [&] {
        host->asyncCall(QDBusMessage::createMethodCall(studio, QLatin1String(vld::shell::kDocumentClassPath),
                                                       QLatin1String(vld::shell::kDocumentClassInterface),
                                                       QStringLiteral("CreateInstance")));
    });
    Start({"-Embedding"});
    if (HasFatalFailure()) return;
    CKTDoc* hosted = frame->GetHostDocument();
    ASSERT_TRUE(hosted && hosted != docA && hosted != docB);
    for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
        if (w->widget() == ViewOf(hosted)) frame->MdiArea()->setActiveSubWindow(w);
    QApplication::processEvents();
    QWindow* window = frame->windowHandle();
    const QPoint at = AtEmpty(hosted);

    // Another connection's call, answered after the studio has heard that the host left (the
    // bus keeps the order of what it sends to one connection).
    std::optional<QDBusConnection> other(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("close-in-loop-other")));
    std::optional<QDBusMessage> heard;
    bool left = false, menuClosed = false, settled = false;
    std::vector<std::string> asked;
    int levelInMenu = 0;
    QTimer inside;
    inside.setInterval(5);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The studio, its host gone, offers A's changes for saving: Cancel keeps it open.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked.push_back(box->text().toStdString());
            EXPECT_TRUE(menuClosed) << "asked only once the menu has closed";
            box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click() : box->reject();
            return;
        }
        if (!left) {
            if (!menu) return;
            levelInMenu = QThread::currentThread()->loopLevel();
            left = true;
            host.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("close-in-loop-host"));
            QDBusMessage call = QDBusMessage::createMethodCall(studio, QLatin1String(kRunningObjectsPath),
                                                               QLatin1String(kRunningObjectsInterface),
                                                               QStringLiteral("GetActiveObject"));
            call << QString::fromLatin1(kDocumentClassId);
            auto* w = new QDBusPendingCallWatcher(other->asyncCall(call));
            QObject::connect(w, &QDBusPendingCallWatcher::finished, [&heard](QDBusPendingCallWatcher* p) {
                heard = p->reply();
                p->deleteLater();
            });
            return;
        }
        if (heard && menu && !menuClosed) {
            EXPECT_TRUE(IsOpen(hosted)) << "the document stays while its menu is open";
            menuClosed = true;
            menu->close();
        }
    });
    QEventLoop main;
    QElapsedTimer clock;
    QTimer settle;
    settle.setInterval(10);
    QObject::connect(&settle, &QTimer::timeout, [&] {
        // Settled once the host's document has gone and A's question has come and gone: the
        // question follows the close as a step of its own.
        if ((menuClosed && !IsOpen(hosted) && !asked.empty()) || clock.elapsed() > 10000) {
            settled = menuClosed && !IsOpen(hosted);
            main.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        settle.start();
        inside.start();
        QTest::mouseClick(window, Qt::RightButton, {}, at);
    });
    main.exec();
    settle.stop();
    inside.stop();
    other.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("close-in-loop-other"));
    EXPECT_EQ(levelInMenu, 2);
    EXPECT_TRUE(settled) << "the host's document went once the menu had closed";
    EXPECT_EQ(asked, std::vector<std::string>{"Save changes to dA.ktx?"});
    EXPECT_TRUE(IsOpen(docA));
    EXPECT_TRUE(IsOpen(docB));
    Stop();
}

// A host makes a document and saves it with SaveApp before the document ever had a file: it is
// saved under its title in the host's folder, and the next SaveApp saves it there again.
TEST_F(CloseInLoop, AHostsSaveAppOfANewDocumentSavesItUnderItsTitle) {
    Start();
    if (HasFatalFailure()) return;
    vld::circuit::testing::RecordingBoxes boxes;
    const QString studio = QDBusConnection::sessionBus().baseService();
    QDBusMessage make = QDBusMessage::createMethodCall(studio, QLatin1String(vld::shell::kKTvciPath),
                                                       QLatin1String(vld::shell::kKTvciInterface),
                                                       QStringLiteral("NewDocument"));
    make.setArguments({QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(QDBusVariant(QString()))});
    std::optional<QDBusMessage> made;
    auto* watcher = new QDBusPendingCallWatcher(host->asyncCall(make), frame);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&made](QDBusPendingCallWatcher* w) {
        made = w->reply();
        w->deleteLater();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 30000));
    ASSERT_EQ(made->type(), QDBusMessage::ReplyMessage) << made->errorMessage().toStdString();
    CKTDoc* fresh = frame->GetActiveDocument();
    ASSERT_TRUE(fresh && fresh != docA && fresh != docB);
    ASSERT_TRUE(fresh->GetPathName().IsEmpty());
    std::string title = fresh->GetTitle().str();
    while (!title.empty() && title.back() == '*') title.pop_back();
    ASSERT_FALSE(title.empty());
    pathA = PathOfNewest();
    ASSERT_FALSE(pathA.isEmpty());
    const fs::path target = dir / "KHOCircuits";
    const fs::path saved = target / (title + CKTDoc::GetCircuitExtension().str());
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        std::optional<QDBusMessage> answer;
        CallA("SaveApp", {QString::fromStdString((dir / "x").string())}, answer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(answer->type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(fresh->GetPathName().str(), saved.string());
        EXPECT_TRUE(fs::is_regular_file(saved));
        // No file of the folder is nameless or named twice.
        for (const auto& entry : fs::directory_iterator(target)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.front(), '.') << name;
            EXPECT_EQ(name.find(".ktx."), std::string::npos) << name;
            EXPECT_EQ(name.find(".khx."), std::string::npos) << name;
        }
    }
    // The circuits opened from files of another extension are told of theirs; nothing asks
    // about the new one.
    for (const auto& box : boxes.shown)
        EXPECT_EQ(box.text, "File format changed.\nThe file extension will be changed to " +
                                CKTDoc::GetCircuitExtension().str());
    Stop();
}

}  // namespace

namespace {

// A circuit the host keeps in its folder, saved, one symbol dragged to another place: the move
// makes it need saving (the title's mark, IsAppDirty), and the host's SaveApp writes the move
// into its file, after which nothing is left to save.
TEST_F(CloseInLoop, AHostsSaveAppWritesAMoveOfACircuitInItsFolder) {
    Start();
    if (HasFatalFailure()) return;
    vld::circuit::testing::RecordingBoxes boxes;
    const fs::path folder = dir / "KHOCircuits";
    fs::create_directories(folder);
    const fs::path c = folder / ("dC" + CKTDoc::GetCircuitExtension().str());
    fs::copy_file(a, c);
    CKTDoc* docC = app->OpenDocumentFile(CString(c.string()));
    ASSERT_TRUE(docC && docC != docA && docC != docB);
    ASSERT_FALSE(docC->NeedsSaving());
    docA->SetModifiedFlag(FALSE);
    pathA = PathOfNewest();
    ASSERT_FALSE(pathA.isEmpty());
    auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
    ASSERT_NE(studioDragDrop, nullptr);
    LoopingDrag drag(*studioDragDrop);
    QWindow* window = frame->windowHandle();
    const QPoint from = AtSymbol(docC);
    drag.Plan(ViewOf(docC)->Host(), ViewOf(docC)->Host()->mapFrom(frame, AtEmpty(docC)));
    const std::string before = vld::testing::slurp(c);
    const auto placed = [&] {
        std::vector<CRect> bounds;
        CKTModel& sheet = *docC->GetPage(0)->model;
        for (int i = 0; i < sheet.GetChildCount(); ++i) bounds.push_back(sheet.GetChild(i)->GetBounds());
        return bounds;
    };
    const std::vector<CRect> placedBefore = placed();

    // The drag runs from the main loop; it is dropped once it runs.
    QEventLoop main;
    QTimer inside;
    inside.setInterval(5);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        if (drag.started == 1) drag.Drop();
    });
    QTimer::singleShot(0, [&] {
        inside.start();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseRelease(window, Qt::LeftButton, {}, from);
        main.quit();
    });
    QTimer::singleShot(10000, &main, &QEventLoop::quit);
    main.exec();
    inside.stop();
    ASSERT_EQ(drag.started, 1);
    ASSERT_FALSE(placed() == placedBefore) << "the symbol moved";
    ASSERT_TRUE(docC->NeedsSaving()) << "the move needs saving";
    // The title takes its mark on the view's next timer tick.
    const CString marked(c.filename().string() + "*");
    EXPECT_TRUE(QTest::qWaitFor([&] { return docC->GetTitle() == marked; }, 5000)) << docC->GetTitle().GetString();

    const auto call = [&](const char* member, const QVariantList& args) {
        std::optional<QDBusMessage> answer;
        CallA(member, args, answer);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        EXPECT_TRUE(answer && answer->type() == QDBusMessage::ReplyMessage) << (answer ? answer->errorMessage().toStdString() : "");
        return answer ? answer->arguments().value(0) : QVariant();
    };
    EXPECT_EQ(call("IsAppDirty", {}), QVariant(true));
    EXPECT_EQ(call("SaveApp", {QString::fromStdString((dir / "x").string())}), QVariant(0));
    EXPECT_NE(vld::testing::slurp(c), before) << "the move is in the file";
    EXPECT_EQ(docC->GetPathName().str(), c.string());
    EXPECT_FALSE(docC->NeedsSaving());
    EXPECT_EQ(docC->GetTitle(), CString(c.filename().string()));
    EXPECT_EQ(call("IsAppDirty", {}), QVariant(false));
    Stop();
}

// A press held on a symbol while a key opens the file dialog: the press ends as the dialog
// comes, the release made in the dialog is the dialog's, and once the dialog has gone the
// pointer moves and clicks with no button held without dragging anything; the sheet is as it
// was, and the host's close is done rather than refused as Busy.
TEST_F(CloseInLoop, APressEndsWhenAModalWindowOpensDuringIt) {
    Start();
    if (HasFatalFailure()) return;
    pathA = PathOfNewest();
    ASSERT_FALSE(pathA.isEmpty());
    docA->SetModifiedFlag(FALSE);
    QWindow* window = frame->windowHandle();
    CKTModel& sheet = *docA->GetPage(0)->model;
    std::vector<CRect> placed;
    for (int i = 0; i < sheet.GetChildCount(); ++i) placed.push_back(sheet.GetChild(i)->GetBounds());
    const int undoBefore = sheet.GetTransactionModel()->GetUndoCount();
    const QPoint pressedAt = AtSymbol(docA), away = AtEmpty(docA);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

    enum class Step { Pressing, InDialog, Moving, Moved, Closing, Done } step = Step::Pressing;
    int levelAfter = 0, undoAfter = -1;
    std::vector<CRect> placedAfter;
    bool dialogSeen = false;
    std::optional<QDBusMessage> closeAnswer;
    QTimer inside;
    inside.setInterval(5);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        switch (step) {
            case Step::Pressing:
                if (!modal) return;
                // The button comes up while the dialog is there; the window system gives the
                // release to the window pressed, which the dialog blocks. Escape closes the dialog.
                dialogSeen = true;
                step = Step::InDialog;
                QTest::mouseRelease(window, Qt::LeftButton, {}, pressedAt);
                QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
                if (QApplication::activeModalWidget() == modal)
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
                return;
            case Step::InDialog:
                // The press has ended once the timers run from the main loop again.
                if (modal || QThread::currentThread()->loopLevel() > 1) return;
                step = Step::Moving;
                for (int i = 1; i <= 4; ++i) QTest::mouseMove(window, pressedAt + (away - pressedAt) * i / 4);
                return;
            case Step::Moving:
                // A click of its own, once the moves have been seen.
                step = Step::Moved;
                QTest::mouseClick(window, Qt::LeftButton, {}, away);
                return;
            case Step::Moved:
                levelAfter = QThread::currentThread()->loopLevel();
                undoAfter = sheet.GetTransactionModel()->GetUndoCount();
                for (int i = 0; i < sheet.GetChildCount(); ++i)
                    placedAfter.push_back(sheet.GetChild(i)->GetBounds());
                step = Step::Closing;
                CallA("CloseDoc", {QStringLiteral("dA.ktx")}, closeAnswer);
                return;
            case Step::Closing:
                if (closeAnswer) step = Step::Done;
                return;
            case Step::Done:
                return;
        }
    });
    QEventLoop main;
    QElapsedTimer clock;
    QTimer settle;
    settle.setInterval(10);
    QObject::connect(&settle, &QTimer::timeout, [&] {
        if (step == Step::Done) main.quit();
        if (clock.elapsed() < 10000) return;
        // A press that still waits is ended by a release it sees, so that the test ends.
        settle.stop();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        QTest::mouseRelease(window, Qt::LeftButton, {}, away);
        main.quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        settle.start();
        inside.start();
        QCursor::setPos(frame->mapToGlobal(pressedAt));
        QTest::mousePress(window, Qt::LeftButton, {}, pressedAt);
    });
    QTimer::singleShot(0, [&] { QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier); });
    main.exec();
    settle.stop();
    inside.stop();

    EXPECT_TRUE(dialogSeen) << "Ctrl+O opened no dialog";
    EXPECT_EQ(step, Step::Done) << "the press still waits";
    // No drag began with the moves: the click ran from the main loop.
    EXPECT_EQ(levelAfter, 1);
    // Nothing was dropped anywhere.
    EXPECT_EQ(undoAfter, undoBefore);
    EXPECT_TRUE(placedAfter == placed);
    ASSERT_TRUE(closeAnswer.has_value());
    EXPECT_EQ(closeAnswer->type(), QDBusMessage::ReplyMessage) << closeAnswer->errorMessage().toStdString();
    EXPECT_FALSE(IsOpen(docA));
    Stop();
}

}  // namespace

namespace {

// The studio's own wait for a press to become a drag, on the canvas planned; a drag that starts
// is counted and dropped nowhere.
class CountingDrag : public IDragDrop {
public:
    CountingDrag(vld::qt::QtDragDrop& studio, QWidget* from) : m_studio(studio), m_previous(AfxGetDragDrop()), m_from(from) {
        AfxSetDragDrop(this);
    }
    ~CountingDrag() override { AfxSetDragDrop(m_previous); }
    CountingDrag(const CountingDrag&) = delete;
    CountingDrag& operator=(const CountingDrag&) = delete;

    DROPEFFECT DoDragDrop(const COleDataSource&, DROPEFFECT, COleDropSource*) override {
        if (m_from && m_studio.WaitForDragStart(m_from)) ++started;
        return DROPEFFECT_NONE;
    }
    BOOL RegisterTarget(CWnd* window, COleDropTarget* target) override { return m_studio.RegisterTarget(window, target); }
    void RevokeTarget(COleDropTarget* target) override { m_studio.RevokeTarget(target); }
    void CancelDragStart() override { m_studio.CancelDragStart(); }

    int started = 0;

private:
    vld::qt::QtDragDrop& m_studio;
    IDragDrop* m_previous;
    QPointer<QWidget> m_from;
};

// A key that opens a menu while a press on a symbol waits to become a drag ends the press
// first, as every other key does, so the menu runs from the main loop and not inside the press:
// - the Menu key: the sheet's menu, Delete Sheet, Yes: the sheet pressed on goes, the other
//   stays whole and the studio goes on;
// - Alt+E: the Edit menu opens with the press already over; the pointer moved far with the
//   button still held drags nothing, and the sheet is as it was.
TEST_F(CloseInLoop, AKeyThatOpensAMenuDuringAPressEndsThePressFirst) {
    {
        vld::circuit::testing::CircuitBuilder builder(StagedTree() / "CmpSym");
        ASSERT_TRUE(builder.Loaded());
        CKTDoc made;
        builder.BuildLargeDocument(made, 4, 2);
        ASSERT_TRUE(made.OnSaveDocument(CString(a.string())));
    }
    enum class Key { Menu, AltE };
    for (const Key key : {Key::Menu, Key::AltE}) {
        SCOPED_TRACE(key == Key::Menu ? "Menu key" : "Alt+E");
        Start();
        if (HasFatalFailure()) return;
        ASSERT_EQ(docA->GetPageCount(), 2);
        ASSERT_EQ(docA->GetCurrentPageIndex(), 0);
        auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
        ASSERT_NE(studioDragDrop, nullptr);
        CountingDrag drags(*studioDragDrop, ViewOf(docA)->Host());
        QWindow* window = frame->windowHandle();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        CKTModel& pressed = *docA->GetPage(0)->model;
        CKTModel* other = docA->GetPage(1)->model.get();
        const int otherCount = other->GetChildCount();
        std::vector<CRect> placed;
        for (int i = 0; i < pressed.GetChildCount(); ++i) placed.push_back(pressed.GetChild(i)->GetBounds());
        const int undoBefore = pressed.GetTransactionModel()->GetUndoCount();
        const QPoint pressedAt = AtSymbol(docA), far = pressedAt + QPoint(80, 60);

        enum class Step { Pressing, KeySent, InMenu, Answered, Released } step = Step::Pressing;
        int levelInMenu = 0, turnsInMenu = 0;
        bool pressOverInMenu = false;
        QString menuTitle;
        std::vector<std::string> asked;
        std::vector<CRect> placedAfter;
        int undoAfter = -1;
        auto level = [] { return QThread::currentThread()->loopLevel(); };
        // Each step is sent from a timer of its own: a menu or box it opens runs its loop there.
        QTimer inside;
        inside.setInterval(5);
        QObject::connect(&inside, &QTimer::timeout, [&] {
            switch (step) {
                case Step::Pressing:
                    if (level() < 2) return;  // the press waits
                    step = Step::KeySent;
                    QTimer::singleShot(0, [&] {
                        if (key == Key::AltE) {
                            QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
                            return;
                        }
                        // The window system's Menu key: the key, and its request for the menu.
                        QTest::keyPress(window, Qt::Key_Menu);
                        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
                        QApplication::sendEvent(window, &request);
                        QTest::keyRelease(window, Qt::Key_Menu);
                    });
                    return;
                case Step::KeySent: {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (!menu) return;
                    step = Step::InMenu;
                    menuTitle = menu->title();
                    if (CODController* editor = ViewOf(docA)->CurrentViewport()->GetODController())
                        pressOverInMenu = !editor->InGesture();
                    // The menu bar's menu runs no loop: its level is read on the next turn.
                    if (key == Key::AltE) return;
                    levelInMenu = level();
                    QAction* remove = nullptr;
                    for (QAction* action : menu->actions())
                        if (action->text().remove(QLatin1Char('&')) == QLatin1String("Delete Sheet")) remove = action;
                    EXPECT_NE(remove, nullptr);
                    QTimer::singleShot(0, [menu = QPointer<QMenu>(menu), remove] {
                        if (!menu) return;
                        if (remove) menu->setActiveAction(remove);
                        QTest::keyClick(menu, remove ? Qt::Key_Return : Qt::Key_Escape);
                    });
                    return;
                }
                case Step::InMenu:
                case Step::Answered:
                    // The question comes once the menu's command runs, which may be a turn later.
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        if (asked.empty() || asked.back() != box->text().toStdString()) asked.push_back(box->text().toStdString());
                        QTimer::singleShot(0, [box = QPointer<QMessageBox>(box)] {
                            if (box && box->button(QMessageBox::Yes)) box->button(QMessageBox::Yes)->click();
                        });
                        return;
                    }
                    if (step == Step::Answered) {
                        // Delete Sheet's command runs once the menu has gone, and asks first.
                        if (level() > 1 || (key == Key::Menu && (asked.empty() || docA->GetPageCount() != 1))) return;
                        step = Step::Released;
                        if (key == Key::AltE) {
                            undoAfter = pressed.GetTransactionModel()->GetUndoCount();
                            for (int i = 0; i < pressed.GetChildCount(); ++i)
                                placedAfter.push_back(pressed.GetChild(i)->GetBounds());
                        }
                        QApplication::exit();
                        return;
                    }
                    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                        if (key != Key::AltE || levelInMenu) return;
                        // The lowest level seen over a few turns while the menu is open.
                        if (level() > 1 && ++turnsInMenu < 10) return;
                        levelInMenu = level();
                        QTimer::singleShot(0, [&, menu = QPointer<QMenu>(menu)] {
                            QCursor::setPos(frame->mapToGlobal(far));
                            QTest::mouseMove(window, far);
                            if (menu) QTest::keyClick(menu, Qt::Key_Escape);
                        });
                        return;
                    }
                    step = Step::Answered;
                    QTimer::singleShot(0, [&] {
                        QTest::mouseRelease(window, Qt::LeftButton, {}, key == Key::AltE ? far : pressedAt);
                    });
                    return;
                case Step::Released: return;
            }
        });
        QElapsedTimer clock;
        QTimer watchdog;
        watchdog.setInterval(50);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (clock.elapsed() < 10000) return;
            ADD_FAILURE() << "stuck at step " << int(step);
            watchdog.stop();
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            QTest::mouseRelease(window, Qt::LeftButton, {}, pressedAt);
            QApplication::exit();
        });
        QTimer::singleShot(0, [&] {
            clock.start();
            watchdog.start();
            inside.start();
            QCursor::setPos(frame->mapToGlobal(pressedAt));
            QTest::mousePress(window, Qt::LeftButton, {}, pressedAt);
        });
        QApplication::exec();
        inside.stop();
        watchdog.stop();

        EXPECT_EQ(step, Step::Released);
        EXPECT_TRUE(pressOverInMenu) << "the press is over once the menu shows";
        EXPECT_EQ(drags.started, 0);
        if (key == Key::Menu) {
            // Opened from the main loop, not inside the press's wait.
            EXPECT_EQ(levelInMenu, 2);
            EXPECT_EQ(asked.size(), 1u);
            ASSERT_TRUE(IsOpen(docA));
            ASSERT_EQ(docA->GetPageCount(), 1);
            EXPECT_EQ(docA->GetPage(0)->model.get(), other);
            EXPECT_EQ(other->GetChildCount(), otherCount);
            EXPECT_TRUE(frame->isVisible());
        } else {
            // The menu bar's menu runs no loop: the press has returned beneath it.
            EXPECT_EQ(levelInMenu, 1);
            EXPECT_EQ(menuTitle.remove(QLatin1Char('&')), QLatin1String("Edit"));
            EXPECT_EQ(undoAfter, undoBefore);
            EXPECT_TRUE(placedAfter == placed);
        }
        Stop();
    }
}

// A running script's Stop box pumps the events of every window while the script goes on: it is
// a loop like the others. A host's SaveApp meanwhile is refused as Busy and writes nothing; a
// host that leaves the bus takes its document only once the script has ended.
TEST_F(CloseInLoop, AScriptsStopBoxKeepsWhatTheScriptHoldsUntilItEnds) {
    const QString studio = QDBusConnection::sessionBus().baseService();
    QTimer::singleShot(0, [&] {
        host->asyncCall(QDBusMessage::createMethodCall(studio, QLatin1String(vld::shell::kDocumentClassPath),
                                                       QLatin1String(vld::shell::kDocumentClassInterface),
                                                       QStringLiteral("CreateInstance")));
    });
    Start({"-Embedding"});
    if (HasFatalFailure()) return;
    CKTDoc* hosted = frame->GetHostDocument();
    ASSERT_TRUE(hosted && hosted != docA && hosted != docB);
    pathA = PathOfNewest();
    ASSERT_FALSE(pathA.isEmpty());
    const std::string bytesOfA = vld::testing::slurp(a);
    std::optional<QDBusConnection> other(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("close-in-loop-other")));
    std::optional<QDBusMessage> saved, heard;
    bool left = false, endScript = false, openWhileRunning = false, boxSeen = false;
    int levelInBox = 0;
    QTimer inside;
    inside.setInterval(5);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        // A's changes offered for saving once the hosted document goes: Cancel keeps A.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click() : box->reject();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!boxSeen) {
            if (!modal || modal->objectName() != QLatin1String("ScriptRunBox")) return;
            boxSeen = true;
            levelInBox = QThread::currentThread()->loopLevel();
            // Another host saves; the first one leaves, and another call's answer comes after the
            // studio has heard it.
            QDBusMessage save = QDBusMessage::createMethodCall(studio, pathA, QLatin1String(kDocumentInterface),
                                                               QStringLiteral("SaveApp"));
            save << QString::fromStdString(dir.path().string());
            auto* s = new QDBusPendingCallWatcher(other->asyncCall(save));
            QObject::connect(s, &QDBusPendingCallWatcher::finished, [&saved](QDBusPendingCallWatcher* p) {
                saved = p->reply();
                p->deleteLater();
            });
            left = true;
            host.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("close-in-loop-host"));
            QDBusMessage call = QDBusMessage::createMethodCall(studio, QLatin1String(kRunningObjectsPath),
                                                               QLatin1String(kRunningObjectsInterface),
                                                               QStringLiteral("GetActiveObject"));
            call << QString::fromLatin1(kDocumentClassId);
            auto* w = new QDBusPendingCallWatcher(other->asyncCall(call));
            QObject::connect(w, &QDBusPendingCallWatcher::finished, [&heard](QDBusPendingCallWatcher* p) {
                heard = p->reply();
                p->deleteLater();
            });
            return;
        }
        if (saved && heard && !endScript) {
            openWhileRunning = IsOpen(hosted);
            endScript = true;
        }
    });
    QElapsedTimer clock;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        clock.start();
        inside.start();
        // The script: its box shows at once and it runs until told to end.
        CScriptRunBox run(QStringLiteral("Script"), std::chrono::milliseconds(0));
        run.begin("the start-up script");
        while (run.carryOn() && !endScript && clock.elapsed() < 10000) {
        }
        run.end();
        ran = true;
    });
    QTimer settle;
    settle.setInterval(10);
    QObject::connect(&settle, &QTimer::timeout, [&] {
        if ((ran && !IsOpen(hosted)) || clock.elapsed() > 20000) QApplication::exit();
    });
    settle.start();
    QApplication::exec();
    settle.stop();
    inside.stop();
    other.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("close-in-loop-other"));

    EXPECT_TRUE(boxSeen);
    // The box pumps the events itself: no loop level shows it.
    EXPECT_EQ(levelInBox, 1);
    EXPECT_TRUE(left);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->errorName(), QLatin1String(kBusyError));
    EXPECT_EQ(vld::testing::slurp(a), bytesOfA);
    EXPECT_TRUE(openWhileRunning) << "the hosted document stays while the script runs";
    EXPECT_TRUE(endScript) << "the host's calls were answered while the script ran";
    EXPECT_FALSE(IsOpen(hosted)) << "and goes once it has ended";
    EXPECT_TRUE(IsOpen(docA));
    EXPECT_TRUE(IsOpen(docB));
    Stop();
}

// The window manager's close of the main window while a design script spends its time in its
// own boxes (a progress box with a forgotten exit). Qt drops a close that a modal box blocks;
// the studio hears it all the same and asks to stop the script. Yes ends the run at the box up
// now, and the close goes on as the user asked (the changed document is offered for saving:
// Cancel keeps the studio); No leaves the run as it was. The script ends by itself after 20
// rounds, so a stop that goes unheard shows as 20 boxes.
TEST_F(CloseInLoop, ClosingTheMainWindowWhileAScriptsBoxIsUpAsksToStopTheScript) {
    const vld::testing::WindowManager windowManager;
    Start();
    if (HasFatalFailure()) return;
    const CString script(
        "Sub Main()\r\n  Dim i\r\n  Do While i < 20\r\n    i = i + 1\r\n    MsgBox \"round \" & i\r\n  Loop\r\nEnd Sub\r\n");
    const auto isStopQuestion = [](QMessageBox* box) { return box->text().endsWith(QLatin1String("is running. Stop it?")); };
    const auto isSaveQuestion = [](QMessageBox* box) { return box->text().startsWith(QLatin1String("Save changes")); };
    struct Row {
        const char* name;
        QMessageBox::StandardButton answer;  // to the question whether to stop
        int rounds;                          // the script's boxes shown
        bool stopped;
    };
    for (const Row& row : {Row{"No keeps the run", QMessageBox::No, 20, false},
                           Row{"Yes stops it and closes", QMessageBox::Yes, 3, true}}) {
        SCOPED_TRACE(row.name);
        int rounds = 0, asked = 0, saveAsked = 0, unheard = 0;
        bool ran = false;
        QPointer<QWidget> answered, round;
        CString result, error;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle() || box == answered) return;
            if (isStopQuestion(box)) {
                answered = box;
                ++asked;
                QTest::mouseClick(box->button(row.answer), Qt::LeftButton);
                return;
            }
            if (isSaveQuestion(box)) {
                answered = box;
                ++saveAsked;
                QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
                return;
            }
            // the box the close came over is answered once the question has been (or, should the
            // close go unheard, after a while, so the test can say so)
            if (box == round) {
                if (asked > 0 || ++unheard == 400) QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                return;
            }
            round = box;
            if (box->text().startsWith(QLatin1String("round ")) && ++rounds == 3) {
                // the user closes the main window while the third box is up
                windowManager.Close(*frame->windowHandle());
            } else {
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            }
        });
        poll.start();
        QTimer::singleShot(0, [&] {
            RunMacroDesignScript("", script, result, error, "the design script of macro Booster");
            ran = true;
        });
        QTimer settle;
        settle.setInterval(10);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&settle, &QTimer::timeout, [&] {
            const bool closeDone = !row.stopped || saveAsked > 0;
            if ((ran && closeDone && !QApplication::activeModalWidget()) || clock.elapsed() > 30000) QApplication::exit();
        });
        settle.start();
        QApplication::exec();
        settle.stop();
        poll.stop();
        EXPECT_TRUE(ran);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(rounds, row.rounds);
        EXPECT_EQ(error.IsEmpty(), !row.stopped) << error.str();
        // the close went on once the script had let go, and Cancel to its question keeps all
        EXPECT_EQ(saveAsked, row.stopped ? 1 : 0);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(IsOpen(docA));
        EXPECT_TRUE(IsOpen(docB));
    }
    // Without a script the close is the studio's own: unchanged documents go without a question.
    for (CKTDoc* d : frame->GetDocuments()) d->SetModifiedFlag(FALSE);
    QTimer::singleShot(0, [&] {
        frame->close();
        QApplication::exit();
    });
    QApplication::exec();
    EXPECT_FALSE(frame->isVisible());
    Stop();
}

}  // namespace

namespace {

// The events of the running random user, told on a sanitizer's report as well as on a failure.
const std::vector<std::string>* g_userEvents = nullptr;
unsigned g_userSeed = 0;
void TellUserEvents() {
    if (!g_userEvents) return;
    std::fprintf(stderr, "random user, seed %u (VLD_RANDOM_USER_SEED repeats it), %zu events:\n", g_userSeed,
                 g_userEvents->size());
    for (const std::string& e : *g_userEvents) std::fprintf(stderr, "  %s\n", e.c_str());
}

// A user at random on the studio, from a fixed seed: a circuit of two sheets with chains and
// their links, a data table, a script and two placed macros, and another document. Presses are
// held while keys, menus, closes, changed macro files and a host's calls arrive; the boxes and
// questions that come are answered at random (a save question with Cancel, so the studio stays
// while it holds changes).
// Every step runs from the main loop; whenever nothing is under way every link of every sheet
// ends on symbols of its own sheet, and every host call is answered. VLD_RANDOM_USER_SEED gives
// another seed; a failure, or a sanitizer's report, tells the seed and the events.
TEST_F(CloseInLoop, ASeededRandomUserLeavesTheStudioWhole) {
    const char* given = std::getenv("VLD_RANDOM_USER_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 0)) : 144u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    constexpr int kEvents = 240;

    // The circuit, and the macro placed twice on its first sheet.
    const fs::path macroFile = dir / "Amp.khm";
    {
        using namespace vld::circuit::testing;
        CircuitBuilder builder(StagedTree() / "CmpSym");
        ASSERT_TRUE(builder.Loaded());
        CKTDoc made;
        builder.BuildLargeDocument(made, 6, 2);
        CKTModel& sheet = *made.GetPage(0)->model;
        KTSymbol* gain = nullptr;
        for (int i = 0; i < sheet.GetChildCount() && !gain; ++i)
            if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(i)); s && s->GetCode() == kGain) gain = s;
        constexpr int kParTable = 0x1A4;
        KTSymbol* table = builder.Place(sheet, kParTable, 60, 420);
        ASSERT_NE(table, nullptr);
        if (gain) EXPECT_NE(builder.Link(sheet, table, "OUT1", gain, "PAR1"), nullptr);
        KTSymbol* script = builder.Place(sheet, kMacroScript, 300, 420);
        ASSERT_NE(script, nullptr);
        script->SetStringParameter(1, "[Script]\r\nSub Main()\r\n  Dim i\r\n  i = 1\r\nEnd Sub");
        ASSERT_TRUE(made.OnSaveDocument(CString(a.string())));
    }
    chosen = macroFile;
    Start();
    if (HasFatalFailure()) return;
    {
        vld::circuit::testing::CircuitBuilder builder(StagedTree() / "CmpSym");
        CMeasuringDC dc;
        WriteGainMacroFile(builder, dc, macroFile, {"In1"});
    }
    pathA = PathOfNewest();
    ASSERT_FALSE(pathA.isEmpty());
    for (const POINT at : {POINT{560, 120}, POINT{560, 320}}) {
        frame->UpdateCommandUI();
        frame->Action(33020)->trigger();
        CKTView* v = ViewOf(docA);
        POINT device = at;
        v->CurrentViewport()->GetODController()->LogicalToDevice(&device, 1);
        QTest::mouseClick(v->Host(), Qt::LeftButton, {}, QPoint(device.x, device.y));
    }
    ASSERT_EQ(docA->GetPageCount(), 2);
    int macros = 0;
    for (int i = 0; i < docA->GetPage(0)->model->GetChildCount(); ++i)
        if (IsMacroSymbol(docA->GetPage(0)->model->GetChild(i))) ++macros;
    EXPECT_EQ(macros, 2) << "the macro placed twice";

    std::vector<std::string> events;
    g_userEvents = &events;
    g_userSeed = seed;
#ifdef VLD_SANITIZED
    __sanitizer_set_death_callback(TellUserEvents);
#endif
    QWindow* window = frame->windowHandle();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    const auto level = [] { return QThread::currentThread()->loopLevel(); };
    bool held = false, busy = false, broken = false, closed = false;
    QPoint pointer(200, 200);
    int sent = 0, calls = 0, answers = 0, touched = 0;
    std::vector<std::optional<QDBusMessage>> replies(kEvents);

    const auto activeView = [&]() -> CKTView* {
        CKTDoc* front = frame->GetActiveDocument();
        return front ? ViewOf(front) : nullptr;
    };
    // A point of the front sheet's canvas in the main window: on a component or anywhere.
    const auto somewhere = [&]() -> QPoint {
        CKTView* v = activeView();
        if (!v || !v->CurrentViewport()) return QPoint(100 + pick(800), 100 + pick(500));
        CODModel* model = v->CurrentViewport()->GetODModel();
        POINT p{40 + pick(700), 40 + pick(500)};
        if (model && model->GetChildCount() > 0 && pick(5) > 0)
            p = model->GetChild(pick(model->GetChildCount()))->GetBounds().CenterPoint();
        v->CurrentViewport()->GetODController()->LogicalToDevice(&p, 1);
        return v->Host()->mapTo(frame, QPoint(p.x, p.y));
    };
    const auto markAll = [&] {
        for (CKTDoc* d : frame->GetDocuments()) d->SetModifiedFlag(TRUE);
    };
    const auto hostCall = [&](const char* member, const QVariantList& args, bool studioObject) {
        const int slot = calls++;
        (studioObject ? CallStudio(member, args, replies[static_cast<std::size_t>(slot)])
                      : CallA(member, args, replies[static_cast<std::size_t>(slot)]));
    };
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* name;
    };
    const Key keys[] = {{Qt::Key_Delete, {}, "Delete"},          {Qt::Key_Escape, {}, "Escape"},
                        {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"}, {Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y"},
                        {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"}, {Qt::Key_V, Qt::ControlModifier, "Ctrl+V"},
                        {Qt::Key_X, Qt::ControlModifier, "Ctrl+X"}, {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
                        {Qt::Key_Space, {}, "Space"},             {Qt::Key_Down, {}, "Down"},
                        {Qt::Key_Return, {}, "Return"}};

    // One event, chosen from what is on screen; returns its name and what it does.
    const auto choose = [&]() -> std::pair<std::string, std::function<void()>> {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* popup = QApplication::activePopupWidget();
        if (modal && pick(5) < 2) {
            if (auto* question = dynamic_cast<CReloadChoiceDlg*>(modal)) {
                const CReloadChoiceDlg::Choice c[] = {CReloadChoiceDlg::Yes, CReloadChoiceDlg::No, CReloadChoiceDlg::BreakLink};
                const CReloadChoiceDlg::Choice choice = c[pick(3)];
                return {"reload question: " + std::to_string(int(choice)), [question = QPointer<CReloadChoiceDlg>(question), choice] {
                            if (question && question->ButtonOf(choice)) question->ButtonOf(choice)->click();
                        }};
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                QAbstractButton* button = box->button(QMessageBox::Cancel);
                const QList<QAbstractButton*> all = box->buttons();
                if (!box->text().startsWith(QLatin1String("Save changes")) || !button)
                    button = all.isEmpty() ? nullptr : all[pick(int(all.size()))];
                return {"box \"" + box->text().toStdString() + "\": " + (button ? button->text().toStdString() : "closed"),
                        [box = QPointer<QMessageBox>(box), button = QPointer<QAbstractButton>(button)] {
                            if (button) button->click();
                            else if (box) box->reject();
                        }};
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                return {std::string("dialog ") + dialog->metaObject()->className() + ": closed",
                        [dialog = QPointer<QDialog>(dialog)] {
                            if (dialog) dialog->reject();
                        }};
        }
        if (popup && pick(3) == 0) {
            const Key& k = keys[9 + pick(2)];
            const bool escape = pick(3) == 0;
            return {std::string("in the menu: ") + (escape ? "Escape" : k.name), [popup = QPointer<QWidget>(popup), k, escape] {
                        if (popup) QTest::keyClick(popup, escape ? Qt::Key_Escape : k.key);
                    }};
        }
        const int kind = pick(held ? 20 : 16);
        if (!held && kind < 5) {
            const QPoint at = somewhere();
            return {"press at " + std::to_string(at.x()) + "," + std::to_string(at.y()), [&, at] {
                        held = true;
                        pointer = at;
                        QCursor::setPos(frame->mapToGlobal(at));
                        QTest::mousePress(window, Qt::LeftButton, {}, at);
                    }};
        }
        if (held && kind >= 16) {
            if (kind < 18)
                return {"release", [&] {
                            held = false;
                            QTest::mouseRelease(window, Qt::LeftButton, {}, pointer);
                        }};
            const QPoint to = pointer + (kind == 18 ? QPoint(2, 1) : QPoint(40 + pick(40), 30));
            return {"move to " + std::to_string(to.x()) + "," + std::to_string(to.y()), [&, to] {
                        pointer = to;
                        QCursor::setPos(frame->mapToGlobal(to));
                        QTest::mouseMove(window, to);
                    }};
        }
        switch (kind) {
            case 5:
            case 6:
            case 7: {
                const Key& k = keys[pick(int(std::size(keys)))];
                return {std::string("key ") + k.name, [&, k] {
                            if (QWidget* m = QApplication::activeModalWidget()) QTest::keyClick(m, k.key, k.modifiers);
                            else if (QWidget* p = QApplication::activePopupWidget()) QTest::keyClick(p, k.key, k.modifiers);
                            else QTest::keyClick(window, k.key, k.modifiers);
                        }};
            }
            case 8:
                return {"Menu key", [&] {
                            QTest::keyPress(window, Qt::Key_Menu);
                            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
                            QApplication::sendEvent(window, &request);
                            QTest::keyRelease(window, Qt::Key_Menu);
                        }};
            case 9: return {"Alt+E", [&] { QTest::keyClick(window, Qt::Key_E, Qt::AltModifier); }};
            case 10: {
                const int how = pick(4);
                static const char* const names[] = {"Ctrl+F4", "the window's close", "Exit", "a posted close"};
                return {std::string("close: ") + names[how], [&, how] {
                            markAll();
                            const bool free = !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
                            switch (how) {
                                case 0:
                                    if (free) frame->findChild<QAction*>(QStringLiteral("CloseDocumentWindow"))->trigger();
                                    break;
                                case 1: window->close(); break;
                                case 2:
                                    if (free) {
                                        frame->UpdateCommandUI();
                                        frame->Action(Wyvane::ID_APP_EXIT)->trigger();
                                    }
                                    break;
                                case 3: GetStudioMainWindow()->PostMessage(WM_CLOSE, 0, 0); break;
                            }
                        }};
            }
            case 11:
                return {"the macro's file changes, the focus goes to the Build pane", [&] {
                            ++touched;
                            fs::last_write_time(macroFile, fs::file_time_type::clock::now() + std::chrono::seconds(10 * touched));
                            frame->GetBuildInfoDlg()->OutputList()->setFocus();
                        }};
            case 12:
                if (!held) {
                    const QPoint at = somewhere();
                    return {"right click at " + std::to_string(at.x()) + "," + std::to_string(at.y()),
                            [&, at] { QTest::mouseClick(window, Qt::RightButton, {}, at); }};
                }
                [[fallthrough]];
            default: {
                const int call = pick(5);
                switch (call) {
                    case 0:
                        return {"host: SaveApp", [&, hostCall] {
                                    hostCall("SaveApp", {QString::fromStdString((dir / "saved").string())}, false);
                                }};
                    case 1:
                        if (frame->GetDocuments().size() < 5)
                            return {"host: NewDocument", [&, hostCall] {
                                        hostCall("NewDocument",
                                                 {QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(QDBusVariant(QString()))},
                                                 true);
                                    }};
                        [[fallthrough]];
                    case 2: {
                        QString title = QStringLiteral("none.ktx");
                        for (CKTDoc* d : frame->GetDocuments())
                            if (d->GetPathName().IsEmpty()) title = QString::fromStdString(d->GetTitle().str());
                        title.remove(QLatin1Char('*'));
                        return {"host: CloseDoc " + title.toStdString(), [&, hostCall, title] { hostCall("CloseDoc", {title}, false); }};
                    }
                    case 3:
                        return {"host: SetAppWndPos", [&, hostCall] {
                                    const QRect r = frame->geometry();
                                    hostCall("SetAppWndPos", {r.x() + 5, r.y() + 5, r.width(), r.height()}, false);
                                }};
                    default: return {"host: IsAppDirty", [&, hostCall] { hostCall("IsAppDirty", {}, false); }};
                }
            }
        }
    };

    // Whenever nothing is under way: every link of every sheet ends on symbols of that sheet.
    const auto whole = [&]() -> bool {
        for (CKTDoc* d : frame->GetDocuments())
            for (int p = 0; p < d->GetPageCount(); ++p) {
                CODModel* sheet = d->GetPage(p)->model.get();
                if (!sheet) return false;
                for (int i = 0; i < sheet->GetChildCount(); ++i)
                    if (auto* link = dynamic_cast<CODLinkComponent*>(sheet->GetChild(i)))
                        for (CODSymbolComponent* end : {link->GetStartSymbol(), link->GetEndSymbol()})
                            if (end && end->GetParent() != sheet) return false;
            }
        return true;
    };

    QTimer driver;
    driver.setInterval(1);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (busy || broken) return;
        const bool idle = level() == 1 && !QApplication::activeModalWidget() && !QApplication::activePopupWidget() && !held;
        if (idle && !whole()) {
            ADD_FAILURE() << "a link ends on another sheet's symbol after event " << events.size();
            broken = true;
            QApplication::exit();
            return;
        }
        if (sent < kEvents && idle && frame->GetDocuments().empty()) {
            // A close put off until the user's loops had returned, after a host's save had left
            // nothing to ask about, took the studio as it should: the run ends there.
            events.push_back("(the studio closed: nothing was left unsaved)");
            closed = true;
            QApplication::exit();
            return;
        }
        if (sent < kEvents) {
            if (!IsOpen(docA) && idle) {
                events.push_back("(the circuit opened again)");
                ++sent;
                docA = app->OpenDocumentFile(CString(a.string()));
                return;
            }
            auto [name, act] = choose();
            events.push_back(std::to_string(sent) + " @" + std::to_string(level()) + ": " + name);
            ++sent;
            busy = true;
            // From a timer of its own: a menu, box or press it brings runs its loop there. It goes
            // with the studio's window, should a close end the main loop first.
            QTimer::singleShot(0, frame, [&busy, act = std::move(act)] {
                busy = false;
                act();
            });
            return;
        }
        // The end: the button up, the menus and boxes closed, the host answered.
        if (held) {
            held = false;
            QTest::mouseRelease(window, Qt::LeftButton, {}, pointer);
            return;
        }
        if (QWidget* p = QApplication::activePopupWidget()) {
            p->close();
            return;
        }
        if (auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* box = qobject_cast<QMessageBox*>(m); box && box->button(QMessageBox::Cancel))
                box->button(QMessageBox::Cancel)->click();
            else
                m->reject();
            return;
        }
        answers = 0;
        for (int i = 0; i < calls; ++i) answers += replies[static_cast<std::size_t>(i)].has_value() ? 1 : 0;
        if (level() == 1 && answers == calls) QApplication::exit();
    });
    QElapsedTimer clock;
    QTimer watchdog;
    watchdog.setInterval(100);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (clock.elapsed() < 50000) return;
        ADD_FAILURE() << "the random user did not finish: " << sent << " events sent, " << answers << " of " << calls
                      << " host calls answered";
        watchdog.stop();
        broken = true;
        if (held) QTest::mouseRelease(window, Qt::LeftButton, {}, pointer);
        if (QWidget* p = QApplication::activePopupWidget()) p->close();
        if (auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget())) m->reject();
        QApplication::exit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        watchdog.start();
        driver.start();
    });
    QApplication::exec();
    driver.stop();
    watchdog.stop();
    // The last window's close ends the main loop by itself.
    if (!closed && sent < kEvents && frame->GetDocuments().empty()) {
        events.push_back("(the studio closed: nothing was left unsaved)");
        closed = true;
    }

    EXPECT_TRUE(whole());
    if (!closed) {
        EXPECT_EQ(sent, kEvents);
        EXPECT_TRUE(frame->isVisible());
    }
    if (HasFailure()) TellUserEvents();
#ifdef VLD_SANITIZED
    __sanitizer_set_death_callback(nullptr);
#endif
    g_userEvents = nullptr;
    // A press on a pane's title bar that a box, a close or a move off the window cut short keeps
    // the pane's drag under way inside Qt until a release reaches the pane itself: the user's
    // button comes up there too before the studio goes.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* pane = qobject_cast<QDockWidget*>(w)) QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(4, 4));
    Stop();
}

}  // namespace

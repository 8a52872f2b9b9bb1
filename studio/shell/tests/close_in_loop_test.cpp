// A close that arrives while a command of the studio runs an event loop of its own (a press
// waiting to become a drag, a drag, the canvas's menu, a modal box, the file dialog): the user's
// closes wait until that loop has returned and then close; a host's closes are refused with
// Busy. Each row runs from inside a main loop, as the program does, on the real windows with
// window-system events.
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QThread>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vld/circuit/automation.h"
#include "vld/circuit/dbus/docbus.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/studiowindow.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/dragdrop.h"
#include "vld/qt_dragdrop.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/ktview.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"
#include "vld/winmsg.h"

namespace {

namespace fs = std::filesystem;
using vld::shell::CKTApp;

fs::path Stage() {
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

enum class Loop { None, Press, DragWithin, DragBetween, Menu, Box, FileDialog };
enum class Closer { CtrlF4, WindowClose, Exit, PostedClose, CloseDoc, CloseApp, CloseThenSave };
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
    }
    return "";
}

class CloseInLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        fs::copy_file(Stage() / "etc" / "HKLM.reg", dir / "HKLM.reg", fs::copy_options::overwrite_existing);
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::circuit::testing::CircuitBuilder builder(Stage() / "CmpSym");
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
        env.program = Stage() / "bin" / "TAvixEx";
        env.startFolder = dir.path();
        env.serviceFile = dir / "services" / "com.veldane.TAvixEx.service";
        env.splash = false;
        env.bus = QDBusConnection::sessionBus();
        env.frameFactory = [](CMainFrame::Environment frameEnv) {
            frameEnv.componentFolder = Stage() / "CmpSym";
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
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.loop)) + " x " + Name(row.closer));
        Start();
        if (HasFatalFailure()) return;
        pathA = PathOfNewest();
        ASSERT_FALSE(pathA.isEmpty());
        auto* studioDragDrop = dynamic_cast<vld::qt::QtDragDrop*>(AfxGetDragDrop());
        ASSERT_NE(studioDragDrop, nullptr);
        std::optional<LoopingDrag> drag;
        if (row.loop == Loop::DragWithin || row.loop == Loop::DragBetween) drag.emplace(*studioDragDrop);

        QWindow* window = frame->windowHandle();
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
            }
        };
        auto answered = [&] {
            switch (row.closer) {
            case Closer::CloseDoc:
            case Closer::CloseApp: return closeAnswer.has_value();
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
            if ((row.loop == Loop::Box || row.loop == Loop::FileDialog) && !loopWindow && !closerSent) {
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
        if (row.closer == Closer::CloseThenSave) {
            ASSERT_TRUE(saveAnswer.has_value());
            // With nothing under way the close may come first, and the save finds no document.
            if (busyExpected) {
                EXPECT_EQ(saveAnswer->type(), QDBusMessage::ReplyMessage) << saveAnswer->errorMessage().toStdString();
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

#include "vld/qt_notice.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <mutex>
#include <vector>

#include "vld/codepage.h"

namespace vld::qt {

namespace {

std::mutex g_lock;
std::vector<QString> g_waiting;  // not shown yet
bool g_preRoutine = false;

// A program's own window: not a dialog, a splash, a tool tip or a menu.
bool IsProgramWindow(const QWidget* w) { return w->isWindow() && w->windowType() == Qt::Window; }

// The window the boxes belong to, so that they stay above it: the active one, else the first
// program window shown.
QWidget* Owner() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && IsProgramWindow(w)) return w;
    return nullptr;
}

void ShowWaiting() {
    std::vector<QString> waiting;
    {
        std::lock_guard g(g_lock);
        waiting.swap(g_waiting);
    }
    for (const QString& text : waiting) {
        auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok, Owner());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }
}

// Until the program shows its window: a box shown earlier (while the program starts) would lie
// under that window.
class WindowWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && IsProgramWindow(static_cast<QWidget*>(o))) {
            qApp->removeEventFilter(this);
            deleteLater();
            // After the showing is done.
            QMetaObject::invokeMethod(qApp, ShowWaiting, Qt::QueuedConnection);
        }
        return false;
    }
};
WindowWatch* g_watch = nullptr;  // the application's thread alone

// On the application's thread.
void Schedule() {
    if (Owner()) {
        ShowWaiting();
        return;
    }
    if (g_watch) return;
    g_watch = new WindowWatch;
    QObject::connect(g_watch, &QObject::destroyed, [] { g_watch = nullptr; });
    qApp->installEventFilter(g_watch);
}

// What is said as the program closes (a setting not saved as its window closes) would wait for
// a window that never comes, or for an event loop that has ended: it is shown once the loop has
// ended, before the program does, in a box the user answers.
void ShowBeforeTheEnd() {
    std::vector<QString> waiting;
    {
        std::lock_guard g(g_lock);
        waiting.swap(g_waiting);
    }
    for (const QString& text : waiting) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok);
        box.exec();
    }
}

// On the application's thread or any other; once per application.
void WatchTheEnd() {
    static QPointer<QCoreApplication> watched;
    if (watched == QCoreApplication::instance()) return;
    watched = QCoreApplication::instance();
    QObject::connect(watched, &QCoreApplication::aboutToQuit, watched, ShowBeforeTheEnd);
}

void Post() {
    WatchTheEnd();
    QMetaObject::invokeMethod(qApp, Schedule, Qt::QueuedConnection);
}

}  // namespace

void ShowNoticeBox(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard g(g_lock);
    // The text names a file as the file system has it.
    g_waiting.push_back(QString::fromStdString(vld::text::NameToUtf8(text)));
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Post();
    } else if (!g_preRoutine) {
        // Said before the application was made: once it is.
        g_preRoutine = true;
        qAddPreRoutine(Post);
    }
}

}  // namespace vld::qt

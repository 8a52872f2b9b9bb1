#include "vld/qt_notice.h"

#include <QApplication>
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
std::vector<QString> g_waiting;  // said before the application was made
bool g_hooked = false;

void Show(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// Posted to the application's thread: shown once its event loop runs.
void Post(const QString& text) {
    QMetaObject::invokeMethod(qApp, [text] { Show(text); }, Qt::QueuedConnection);
}

void ShowWaiting() {
    std::vector<QString> waiting;
    {
        std::lock_guard g(g_lock);
        waiting.swap(g_waiting);
    }
    for (const QString& text : waiting) Post(text);
}

}  // namespace

void ShowNoticeBox(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    // The text names a file as the file system has it.
    const QString shown = QString::fromStdString(vld::text::NameToUtf8(text));
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Post(shown);
        return;
    }
    std::lock_guard g(g_lock);
    g_waiting.push_back(shown);
    if (!g_hooked) {
        g_hooked = true;
        qAddPreRoutine(ShowWaiting);
    }
}

}  // namespace vld::qt

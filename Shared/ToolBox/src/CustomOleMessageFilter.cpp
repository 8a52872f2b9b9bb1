/*
 * Answers a stalled call to another program by running this program's pending events, then
 * updating one busy window that is made at the first notice and reused. Each notice moves the
 * progress on a step and sets the count-down back to 6, which the window's own timer then runs
 * down.
 */
#include "CustomOleMessageFilter.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>

#include "TimedDlg.h"

namespace {

QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w)) return w;
    return QApplication::activeWindow();
}

}  // namespace

CustomOleMessageFilter::CustomOleMessageFilter() = default;

CustomOleMessageFilter::~CustomOleMessageFilter() { delete m_busy.data(); }

TimedDlg* CustomOleMessageFilter::BusyWindow() const { return m_busy.data(); }

int CustomOleMessageFilter::OnNotRespondingDialog(void*) {
    // Keep this program's own events flowing while the other one does not answer.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();

    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // The pointer is null before the first notice and again once the window was destroyed with its
    // owner, so a new one is made then.
    if (widgets && !m_busy) {
        QWidget* owner = mainWindow();
        m_busy = new TimedDlg(TimedDlg::IDD_SERVER_BUSY, owner, 0);
        m_busy->StartTimer();
        m_busy->show();
        m_busy->CenterWindowOnOwner(owner, true);
    }
    int position = m_progress.next();
    if (m_busy) {
        if (QProgressBar* bar = m_busy->progressBar()) {
            bar->setRange(0, 10);
            bar->setValue(position);
        }
        if (QLabel* name = m_busy->appNameText()) name->setText(QCoreApplication::applicationName());
        m_busy->SetCountdown(BusyCountdown);
    }
    return RetryLater;
}

/*
 * Builds a small frameless notice window and lets a countdown decide whether it is visible. The
 * constructor lays out the widgets in dialog units, for one template id only. StartTimer starts a
 * one-second Qt timer, whose events timerEvent passes to OnTimer, which shows or hides the dialog
 * by what the countdown's tick returns.
 */
#include "TimedDlg.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimerEvent>

namespace {

// Dialog units of the template at 8 pt: 4 horizontal units make a 6-pixel character width,
// 8 vertical units a 13-pixel character height.
QRect dlu(int x, int y, int w, int h) { return QRect(x * 6 / 4, y * 13 / 8, w * 6 / 4, h * 13 / 8); }

}  // namespace

TimedDlg::TimedDlg(unsigned templateId, QWidget* parent, unsigned long countdown)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_countdown(countdown) {
    if (templateId != IDD_SERVER_BUSY) return;
    setModal(false);
    // Integer division drops fractions: 152 by 70 units become 228 by 113 pixels.
    setFixedSize(dlu(0, 0, 152, 70).size());
    // A thin border round the whole window; the template has no caption.
    auto* border = new QFrame(this);
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    border->setGeometry(rect());

    auto* title = new QLabel(QStringLiteral("Server Busy"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(dlu(49, 12, 39, 8));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1041"));
    m_progress->setTextVisible(false);
    m_progress->setGeometry(dlu(14, 29, 121, 14));

    m_appName = new QLabel(QStringLiteral("IDC_APP_NAME"), this);
    m_appName->setObjectName(QStringLiteral("1001"));
    m_appName->setGeometry(dlu(9, 50, 133, 8));
}

TimedDlg::~TimedDlg() = default;

void TimedDlg::StartTimer() {
    // Without this, a second call would leave the old timer firing with its id lost.
    if (m_timer != 0) killTimer(m_timer);
    m_timer = startTimer(1000);
}

void TimedDlg::CenterWindowOnOwner(QWidget* owner, bool keepTop) {
    if (!owner) return;
    QRect o = owner->frameGeometry();
    // One more than QRect::right() gives. An owner at 100, 800 wide, has its middle at 500, so a
    // 228-pixel dialog goes to 386.
    int right = o.left() + o.width();
    int bottom = o.top() + o.height();
    int x = (o.left() + right) / 2 - width() / 2;
    int y = keepTop ? o.top() : (o.top() + bottom) / 2 - height() / 2;
    move(x, y);
}

void TimedDlg::OnTimer(unsigned id) {
    if (id != TIMER_ID) return;
    setVisible(m_countdown.tick());
}

void TimedDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer && m_timer != 0) {
        OnTimer(TIMER_ID);
        return;
    }
    QDialog::timerEvent(event);
}

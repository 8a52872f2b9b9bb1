/*
 * Carries out Win32-style window calls on a Qt widget that it watches but does not own. Calls from
 * the studio act on the widget at once, with Win32 style bits and show codes mapped to Qt flags
 * and states. In the other direction, moves and resizes caught by the event filter, and messages
 * given to PostMessage, are queued as private events to this object. event() then hands them to
 * the m_posChanged and m_message callbacks, so those run from the event loop and not inside the
 * call that caused them.
 */
#include "vld/circuit/dbus/qt_studio_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// Registered at run time so that the numbers cannot clash with other custom events in the process;
// event() therefore compares them with if, as they are not compile-time constants.
const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPosChanged = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage final : public QEvent {
public:
    PostedMessage(UINT m, WPARAM w, LPARAM l) : QEvent(kPostedMessage), message(m), wParam(w), lParam(l) {}
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct StyleFlag {
    DWORD style;
    Qt::WindowType flag;
};
// Read in both directions, by GetStyle and ModifyStyle. A style bit without a row here is neither
// reported nor applied.
constexpr StyleFlag kStyles[] = {
    {WS_CAPTION, Qt::WindowTitleHint},
    {WS_SYSMENU, Qt::WindowSystemMenuHint},
    {WS_MINIMIZEBOX, Qt::WindowMinimizeButtonHint},
    {WS_MAXIMIZEBOX, Qt::WindowMaximizeButtonHint},
};

}  // namespace

CQtStudioWindow::CQtStudioWindow(QWidget* window) : m_window(window) { window->installEventFilter(this); }

CQtStudioWindow::~CQtStudioWindow() {
    // The widget may have been destroyed first; then there is no filter left to remove.
    if (m_window)
        m_window->removeEventFilter(this);
}

void CQtStudioWindow::SetWindowPos(int x, int y, int cx, int cy) {
    if (!m_window)
        return;
    // What the screens cannot show is bounded to them: a window larger than the desktop costs
    // its whole surface in memory and time, and one beyond it cannot be reached. At most the
    // desktop's size, and at least a corner of the window on it.
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect desk = screen->availableVirtualGeometry();
        constexpr int kCorner = 64;
        cx = std::clamp(cx, 0, desk.width());
        cy = std::clamp(cy, 0, desk.height());
        const int showX = std::min(cx, kCorner), showY = std::min(cy, kCorner);
        // Desktop 0 to 1919 and cx 640: x is held between -576 and 1856, which leaves 64 pixels
        // showing at either side. The sums are made in long long because x comes from the host and
        // the edges could overflow an int.
        x = static_cast<int>(std::clamp<long long>(x, 1LL * desk.left() - cx + showX, 1LL * desk.right() + 1 - showX));
        // The lower bound is the desktop's top itself, so the title bar cannot end up above it.
        y = static_cast<int>(std::clamp<long long>(y, desk.top(), 1LL * desk.bottom() + 1 - showY));
    }
    // The rectangle is the frame's, as the host measures it.
    const QRect frame = m_window->frameGeometry(), inner = m_window->geometry();
    // resize() takes the inner size, so the decoration is taken off first: with a frame of 656 by
    // 519 around 640 by 480, a request for 656 by 519 resizes to 640 by 480. move() already places
    // the frame.
    m_window->resize(cx - (frame.width() - inner.width()), cy - (frame.height() - inner.height()));
    m_window->move(x, y);
}

RECT CQtStudioWindow::GetWindowRect() const {
    if (!m_window)
        return {};
    const QRect r = m_window->frameGeometry();
    // Right and bottom are exclusive in a RECT, while QRect::right() is the last pixel inside:
    // left 10 and width 100 must give 110, not 109.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CQtStudioWindow::ShowWindow(int showCode) {
    if (!m_window)
        return;
    switch (showCode) {
    case SW_HIDE: m_window->hide(); break;
    case SW_SHOWNORMAL: case SW_RESTORE: m_window->showNormal(); break;
    case SW_SHOWMINIMIZED: case SW_MINIMIZE: m_window->showMinimized(); break;
    case SW_MAXIMIZE: m_window->showMaximized(); break;
    default: m_window->show(); break;
    }
}

bool CQtStudioWindow::IsWindowVisible() const { return m_window && m_window->isVisible(); }
bool CQtStudioWindow::IsIconic() const { return m_window && m_window->isMinimized(); }
bool CQtStudioWindow::IsZoomed() const { return m_window && m_window->isMaximized(); }

void CQtStudioWindow::UpdateWindow() {
    if (m_window && m_window->isVisible())
        m_window->repaint();
}

// Callers must have checked m_window; it is used here without a test.
void CQtStudioWindow::SetFlags(Qt::WindowFlags flags) {
    // Changing a window's flags hides it; a visible window is shown again where it was.
    const bool visible = m_window->isVisible();
    m_window->setWindowFlags(flags);
    if (visible)
        m_window->show();
}

void CQtStudioWindow::SetTopMost(bool topMost) {
    if (m_window && m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topMost)
        SetFlags(m_window->windowFlags() ^ Qt::WindowStaysOnTopHint);
}

void CQtStudioWindow::SetForegroundWindow() {
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

DWORD CQtStudioWindow::GetStyle() const {
    if (!m_window)
        return 0;
    const Qt::WindowFlags flags = m_window->windowFlags();
    // Without CustomizeWindowHint the window has the default decorations, whatever the single
    // hints say, so the whole table counts as set.
    const bool custom = flags.testFlag(Qt::CustomizeWindowHint);
    DWORD style = 0;
    for (const auto& s : kStyles)
        if (!custom || flags.testFlag(s.flag))
            style |= s.style;
    return style;
}

void CQtStudioWindow::ModifyStyle(DWORD remove, DWORD add) {
    if (!m_window)
        return;
    const DWORD style = (GetStyle() & ~remove) | add;
    // The hint makes the single flags count. Removing WS_MAXIMIZEBOX from a default window starts
    // from all four styles and leaves the other three set explicitly.
    Qt::WindowFlags flags = m_window->windowFlags() | Qt::CustomizeWindowHint;
    for (const auto& s : kStyles)
        flags.setFlag(s.flag, (style & s.style) != 0);
    // Unchanged flags are not set again, which would hide and show the window for nothing.
    if (flags != m_window->windowFlags())
        SetFlags(flags);
}

void CQtStudioWindow::RedrawFrame() {
    if (m_window)
        m_window->update();
}

QList<QWidget*> CQtStudioWindow::Popups() const {
    QList<QWidget*> popups;
    if (!m_window)
        return popups;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != m_window && w->isVisible() && w->parentWidget() == m_window)
            popups.append(w);
    return popups;
}

bool CQtStudioWindow::AnyPopups() const { return !Popups().isEmpty(); }

void CQtStudioWindow::ClosePopups() {
    // The cancel command: a dialog is rejected, any other popup closed.
    for (const QPointer<QWidget> w : Popups()) {
        if (!w)
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(w.data()))
            dialog->reject();
        else
            w->close();
    }
}

void CQtStudioWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    QCoreApplication::postEvent(this, new PostedMessage(message, wParam, lParam));
}

bool CQtStudioWindow::eventFilter(QObject* watched, QEvent* event) {
    // One pending event stands for a whole burst: the move and the resize of one SetWindowPos give
    // a single callback.
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        !m_posPending) {
        m_posPending = true;
        QCoreApplication::postEvent(this, new QEvent(kPosChanged));
    }
    return false;
}

bool CQtStudioWindow::event(QEvent* event) {
    if (event->type() == kPosChanged) {
        // Cleared before the callback, so that a move made by the callback itself queues a new
        // event.
        m_posPending = false;
        if (m_posChanged)
            m_posChanged();
        return true;
    }
    if (event->type() == kPostedMessage) {
        const auto* m = static_cast<PostedMessage*>(event);
        const bool handled = m_message && m_message(m->message, m->wParam, m->lParam);
        // As with the default window procedure, a close message that nobody handles closes the
        // window.
        if (!handled && m->message == WM_CLOSE && m_window)
            m_window->close();
        return true;
    }
    return QObject::event(event);
}

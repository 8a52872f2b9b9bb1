/*
 * Implements three small widgets of the shell: a tab bar that reports a tab dragged to another, a
 * splash window that closes itself, and a list with a sort menu. In the tab bar, press, move and
 * release feed m_drag, which decides whether a drag took place and between which tabs. Neither the
 * bar nor the list reorders anything: each calls back its owner, who makes the change.
 */
#include "vld/shell/shellwnds.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "vld/clock.h"
#include "vld/shell/qtshell.h"

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QTabBar(parent) {
    // Qt's own tab dragging stays off, since a move is reported through m_onMove instead.
    setMovable(false);
    setMouseTracking(false);
}

// Passing -1 matches no tab and so returns all of them to the normal colour. The early return
// saves recolouring on each mouse move.
void CMyTabCtrl::highlight(int tab) {
    if (tab == m_highlight) return;
    const QColor normal = palette().color(QPalette::WindowText);
    const QColor marked = palette().color(QPalette::Highlight);
    for (int i = 0; i < count(); ++i) setTabTextColor(i, i == tab ? marked : normal);
    m_highlight = tab;
}

void CMyTabCtrl::mousePressEvent(QMouseEvent* event) {
    QTabBar::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    const int tab = tabAt(p);
    if (tab < 0) return;
    // The monotonic clock: the process-time clock would hardly move during a drag.
    m_drag.Press(tab, p.x(), p.y(), vld::time::clock().steadyNow());
    // With the grab, a release outside the bar still arrives here; mouseReleaseEvent gives the
    // mouse back.
    grabMouse();
}

void CMyTabCtrl::mouseMoveEvent(QMouseEvent* event) {
    QTabBar::mouseMoveEvent(event);
    if (!m_drag.Pressed()) return;
    const QPoint p = event->position().toPoint();
    if (m_drag.Move(p.x(), p.y(), vld::time::clock().steadyNow())) setCursor(vld::shell::TabDragCursor());
    highlight(tabAt(p));
}

void CMyTabCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTabBar::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_drag.Pressed()) return;
    const auto move = m_drag.Release(tabAt(event->position().toPoint()));
    releaseMouse();
    unsetCursor();
    highlight(-1);
    // Called last, when grab, cursor and marking are already reset, because the owner may change
    // the tabs.
    if (move && m_onMove) m_onMove(move->first, move->second);
}

CMySplashWnd::CMySplashWnd(const QPixmap& picture, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_picture(picture) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A picture of 800 by 600 pixels with a device pixel ratio of 2 gives a window of 400 by 300.
    setFixedSize(m_picture.deviceIndependentSize().toSize());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::close);
}

void CMySplashWnd::SetText(const QString& text) {
    m_text = text;
    update();
}

void CMySplashWnd::ShowFor(int ms) {
    show();
    raise();
    // Starting a running timer restarts it, so a second call counts its time from then.
    m_timer.start(ms);
}

void CMySplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
    if (m_text.isEmpty()) return;
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

VLDListbox::VLDListbox(QWidget* parent) : QListWidget(parent) {}

std::unique_ptr<QMenu> VLDListbox::MakeMenu() {
    auto menu = std::make_unique<QMenu>(QStringLiteral("VLDListBox"), this);
    // Asked when the menu is built, so the label fits the state of the moment; both labels send
    // the same command.
    const bool sorting = m_sorting && m_sorting();
    menu->addAction(sorting ? QStringLiteral("Unsort") : QStringLiteral("Sort"), this, [this] {
        if (m_onCommand) m_onCommand(kSortCommand);
    });
    return menu;
}

void VLDListbox::contextMenuEvent(QContextMenuEvent* event) {
    const auto menu = MakeMenu();
    // exec() returns when the menu has closed, so the local pointer keeps it alive for as long as
    // it is needed.
    menu->exec(event->globalPos());
}

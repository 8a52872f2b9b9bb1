#include "vld/qt_dragdrop.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>

#include <memory>
#include <utility>
#include <QMimeData>

#include "vld/qt_window_host.h"
#include "vld/winmsg.h"
#include "vld/wnd.h"

namespace vld::qt {

namespace {

// The program's cursors of a drag that moves and one that copies.
constexpr UINT kMovingCursor = 1026, kCopyingCursor = 1027;

Qt::DropActions actionsOf(DROPEFFECT effects) {
    Qt::DropActions a;
    if (effects & DROPEFFECT_COPY) a |= Qt::CopyAction;
    if (effects & DROPEFFECT_MOVE) a |= Qt::MoveAction;
    if (effects & DROPEFFECT_LINK) a |= Qt::LinkAction;
    return a;
}

// The one action of a single effect.
Qt::DropAction actionOf(DROPEFFECT effect) {
    if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
    if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

DROPEFFECT effectOf(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction: return DROPEFFECT_COPY;
        case Qt::MoveAction: return DROPEFFECT_MOVE;
        case Qt::LinkAction: return DROPEFFECT_LINK;
        default: return DROPEFFECT_NONE;
    }
}

DWORD keyStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    DWORD k = 0;
    if (modifiers & Qt::ControlModifier) k |= MK_CONTROL;
    if (modifiers & Qt::ShiftModifier) k |= MK_SHIFT;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    return k;
}

}  // namespace

class QtDragDrop::Filter : public QObject {
public:
    Filter(QtDragDrop& owner, CWnd* window, COleDropTarget* target, QWidget* widget)
        : m_owner(owner), m_window(window), m_target(target), m_widget(widget) {
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
    ~Filter() override {
        // A target revoked mid-drag ends its feedback (one being destroyed answers as the base).
        if (m_targeted && m_widget) m_target->OnDragLeave(m_window);
        m_gone = true;
        if (!m_widget) return;
        leaveDrag();
        m_widget->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_widget || m_gone) return false;
        switch (event->type()) {
            case QEvent::Hide:
                leaveDrag();
                return false;
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* e = static_cast<QDragMoveEvent*>(event);
                COleDataObject data = m_owner.DataOf(*e->mimeData());
                const QPoint p = e->position().toPoint();
                const DWORD keys = keyStateOf(e->modifiers(), e->buttons());
                const DROPEFFECT effect = event->type() == QEvent::DragEnter
                                              ? m_target->OnDragEnter(m_window, &data, keys, CPoint(p.x(), p.y()))
                                              : m_target->OnDragOver(m_window, &data, keys, CPoint(p.x(), p.y()));
                const Qt::DropActions allowed = actionsOf(effect) & e->possibleActions();
                // The application makes a widget the drag's target when it takes the entry.
                if (event->type() == QEvent::DragEnter) m_targeted = allowed != Qt::DropActions();
                m_entered = true;
                m_effect = DROPEFFECT_NONE;
                if (allowed) {
                    m_effect = effect & DROPEFFECT_COPY ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
                    e->setDropAction(actionOf(m_effect));
                    e->accept();
                } else {
                    e->ignore();
                }
                return true;
            }
            case QEvent::DragLeave:
                m_targeted = false;
                m_entered = false;
                m_effect = DROPEFFECT_NONE;
                m_target->OnDragLeave(m_window);
                return true;
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                COleDataObject data = m_owner.DataOf(*e->mimeData());
                const QPoint p = e->position().toPoint();
                // The drop takes the effect the target answered over this point, not the one the
                // keys propose: the source learns from it whether its components left it.
                DROPEFFECT effect = m_entered ? m_effect : effectOf(e->dropAction());
                m_targeted = false;
                m_entered = false;
                m_effect = DROPEFFECT_NONE;
                if (!(actionsOf(effect) & e->possibleActions())) effect = DROPEFFECT_NONE;
                BOOL done = FALSE;
                if (effect != DROPEFFECT_NONE) done = m_target->OnDrop(m_window, &data, effect, CPoint(p.x(), p.y()));
                else m_target->OnDragLeave(m_window);  // the refused drop ends the target's feedback
                if (done) {
                    e->setDropAction(actionOf(effect));
                    e->accept();
                } else {
                    e->ignore();
                }
                return true;
            }
            default: return false;
        }
    }

private:
    // The application keeps the widget that took a drag's entry, by a plain pointer, as the
    // target of the drag's moves and drop until the drag leaves it: a target hidden or revoked
    // mid-drag is left by the drag first, or the next move would reach a widget that is gone.
    void leaveDrag() {
        if (!m_targeted || !m_widget) return;
        m_targeted = false;
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_widget, &leave);
    }

    QtDragDrop& m_owner;
    CWnd* m_window;
    COleDropTarget* m_target;
    QPointer<QWidget> m_widget;
    bool m_targeted = false;
    bool m_gone = false;
    // Whether a drag has entered, and the effect the target answered last in it.
    bool m_entered = false;
    DROPEFFECT m_effect = DROPEFFECT_NONE;
};

QtDragDrop::QtDragDrop(const QtClipboard& formats) : m_formats(formats) {}

QtDragDrop::~QtDragDrop() {
    for (auto& [target, filter] : m_filters) delete filter;
}

COleDataObject QtDragDrop::DataOf(const QMimeData& mime) const {
    COleDataObject data;
    for (const QString& type : mime.formats()) {
        const UINT format = m_formats.FormatOf(type);
        std::vector<BYTE> bytes;
        if (format && m_formats.Take(mime, format, bytes)) data.CacheData(format, std::move(bytes));
    }
    return data;
}

QDrag* QtDragDrop::CreateDrag(const COleDataSource& data, QWidget* from, COleDropSource* source) const {
    auto* mime = new QMimeData;
    for (UINT format : data.Formats()) {
        std::vector<BYTE> bytes;
        data.GetData(format, bytes);
        m_formats.Put(*mime, format, bytes);
    }
    auto* drag = new QDrag(from);
    drag->setMimeData(mime);
    drag->setDragCursor(QtWindowHost::DragCursorPixmap(kMovingCursor), Qt::MoveAction);
    drag->setDragCursor(QtWindowHost::DragCursorPixmap(kCopyingCursor), Qt::CopyAction);
    if (source)
        QObject::connect(drag, &QDrag::actionChanged, drag,
                         [source](Qt::DropAction action) { source->GiveFeedback(effectOf(action)); });
    return drag;
}

// A press becomes a drag once the pointer moves the drag distance with the button held; a release
// before that makes it a click, and reaches its window only after the caller has ended the click.
// The wait also ends without a drag once the button is no longer down (its release may have gone
// to a window opened meanwhile, which the wait never sees), when a modal window opens, and when
// the pressed window is hidden, minimised or loses the activation, and when the program ends it
// (a command the press must not outlive). A key that opens a menu ends the press first, as
// every other key does: the menu takes the mouse, so the pressed window loses it and gives up
// its gesture; the keyboard's menu request is kept until the wait has returned, so that the
// menu and its commands run outside the press.
class QtDragDrop::DragStartWatch : public QObject {
public:
    explicit DragStartWatch(QWidget* from) : m_from(from), m_window(from ? from->window() : nullptr) {}

    bool Wait() {
        m_buttons = QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton);
        if (!m_buttons) return false;
        m_start = QCursor::pos();
        qApp->installEventFilter(this);
        m_loop.exec();
        qApp->removeEventFilter(this);
        if (m_release && m_releasedOn) QCoreApplication::postEvent(m_releasedOn, m_release.release());
        if (m_menuRequest && m_menuRequestedOn)
            QCoreApplication::postEvent(m_menuRequestedOn, m_menuRequest.release());
        // A drag never starts without the button held.
        return m_drag && (QGuiApplication::mouseButtons() & m_buttons);
    }
    void Cancel() { finish(false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once ended, the events go their own way: a window opened meanwhile takes its release.
        if (m_done) return QObject::eventFilter(watched, event);
        // The release is kept for its window until the caller has ended the click.
        if (event->type() == QEvent::MouseButtonRelease) {
            m_release.reset(event->clone());
            m_releasedOn = watched;
            finish(false);
            return true;
        }
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
            m_menuRequest.reset(event->clone());
            m_menuRequestedOn = watched;
            endForMenu();
            return true;
        }
        switch (event->type()) {
            case QEvent::Show:
                // A menu opened meanwhile (the menu bar's, Alt and a letter) runs no loop here.
                if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
                    endForMenu();
                break;
            case QEvent::MouseMove: {
                const auto* move = static_cast<QMouseEvent*>(event);
                if (!(move->buttons() & m_buttons))
                    finish(false);
                else if ((move->globalPosition().toPoint() - m_start).manhattanLength() >=
                         QApplication::startDragDistance())
                    finish(true);
                break;
            }
            case QEvent::WindowBlocked:
            case QEvent::WindowDeactivate:
            case QEvent::Hide:
                if (watched == m_window) finish(false);
                break;
            case QEvent::WindowStateChange:
                if (watched == m_window && m_window->isMinimized()) finish(false);
                break;
            default:
                break;
        }
        // Whatever else arrives, the button must still be down for the press to go on.
        if (!m_done && !(QGuiApplication::mouseButtons() & m_buttons)) finish(false);
        return QObject::eventFilter(watched, event);
    }

private:
    void endForMenu() {
        if (auto* host = dynamic_cast<QtWindowHost*>(m_from.data())) host->SendMessage(WM_CAPTURECHANGED, 0, 0);
        finish(false);
    }
    void finish(bool drag) {
        if (m_done) return;
        m_done = true;
        m_drag = drag;
        m_loop.quit();
    }
    QPointer<QWidget> m_from;
    QPointer<QWidget> m_window;
    QEventLoop m_loop;
    QPoint m_start;
    Qt::MouseButtons m_buttons;
    bool m_done = false;
    bool m_drag = false;
    std::unique_ptr<QEvent> m_release;
    QPointer<QObject> m_releasedOn;
    std::unique_ptr<QEvent> m_menuRequest;
    QPointer<QObject> m_menuRequestedOn;
};

DROPEFFECT QtDragDrop::DoDragDrop(const COleDataSource& data, DROPEFFECT allowed, COleDropSource* source) {
    QWidget* from = m_source ? m_source.data() : QApplication::widgetAt(QCursor::pos());
    if (!from || !WaitForDragStart(from)) return DROPEFFECT_NONE;
    QDrag* drag = CreateDrag(data, from, source);
    const Qt::DropAction result = drag->exec(actionsOf(allowed), Qt::MoveAction);
    return effectOf(result);
}

bool QtDragDrop::WaitForDragStart(QWidget* from) {
    DragStartWatch watch(from);
    DragStartWatch* const outer = std::exchange(m_waiting, &watch);
    const bool started = watch.Wait();
    m_waiting = outer;
    return started;
}

void QtDragDrop::CancelDragStart() {
    if (m_waiting) m_waiting->Cancel();
}

BOOL QtDragDrop::RegisterTarget(CWnd* window, COleDropTarget* target) {
    auto* widget = window ? dynamic_cast<QWidget*>(window->GetSafeHwnd()) : nullptr;
    if (!widget || !target) return FALSE;
    RevokeTarget(target);
    m_filters[target] = new Filter(*this, window, target, widget);
    return TRUE;
}

void QtDragDrop::RevokeTarget(COleDropTarget* target) {
    auto it = m_filters.find(target);
    if (it == m_filters.end()) return;
    delete it->second;
    m_filters.erase(it);
}

}  // namespace vld::qt

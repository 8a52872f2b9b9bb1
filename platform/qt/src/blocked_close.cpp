/*
 * Catches the window manager's request to close a window on X11 while a modal window blocks it, a
 * request Qt drops. WatchBlockedCloses finds the two atoms such a request carries and hands them
 * to a single native event filter. The filter sees each message before Qt does, matches it to a
 * top-level window and, when Blocked says the window's input is held, posts an event of the type
 * BlockedCloseEvent returns. It never consumes the message, so Qt's own handling stays the same.
 * The application object must exist before the watch can start.
 */
#include "vld/qt_blocked_close.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vld::qt {

namespace {

// X11's ClientMessage as it comes off the wire (xcb_client_message_event_t, format 32).
constexpr std::uint8_t kClientMessage = XCB_CLIENT_MESSAGE;

// Whether Qt holds the window's input for the modal one, by Qt's rule: an application-modal
// window blocks every window but itself and its own transient children; a window-modal one
// blocks the windows it is transient for.
bool Blocked(QWindow* window, QWindow* modal) {
    if (!modal || window == modal) return false;
    if (modal->modality() == Qt::ApplicationModal) {
        for (QWindow* w = window; w; w = w->transientParent())
            if (w == modal) return false;
        return true;
    }
    for (QWindow* w = modal->transientParent(); w; w = w->transientParent())
        if (w == window) return true;
    return false;
}

// The event is posted, not sent, so its receiver runs from the event loop and not inside the
// native filter. It goes to the widget that owns the window if there is one, otherwise to the
// QWindow itself, as in a program without a QApplication.
void PostBlockedClose(QWindow* window) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == window) {
                QCoreApplication::postEvent(widget, new QEvent(BlockedCloseEvent()));
                return;
            }
    QCoreApplication::postEvent(window, new QEvent(BlockedCloseEvent()));
}

class Watch : public QAbstractNativeEventFilter {
public:
    void Use(std::uint32_t protocols, std::uint32_t deleteWindow) {
        m_protocols = protocols;
        m_delete = deleteWindow;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_client_message_event_t*>(message);
        // The top bit of response_type marks an event sent by another client, as a window
        // manager's requests are, so it is masked off: 0xA1 & 0x7F gives 0x21, a client message.
        // Format 32 makes data32 the valid view of the data.
        if ((event->response_type & 0x7F) != kClientMessage || event->format != 32) return false;
        if (event->type != m_protocols || event->data.data32[0] != m_delete) return false;
        QWindow* modal = QGuiApplication::modalWindow();
        if (!modal) return false;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->handle() && window->winId() == event->window) {
                if (Blocked(window, modal)) PostBlockedClose(window);
                break;
            }
        return false;  // Qt handles it as ever: an unblocked window closes, a blocked one drops it
    }

private:
    std::uint32_t m_protocols = 0;
    std::uint32_t m_delete = 0;
};

// The filter is made and installed on the first call only, so later calls change the atoms of the
// same one and no close is reported twice. Needs a live application object.
Watch* Installed() {
    static Watch* watch = [] {
        auto* w = new Watch;  // lives as long as the program's event dispatcher
        QCoreApplication::instance()->installNativeEventFilter(w);
        return w;
    }();
    return watch;
}

// Waits for the server's answer. The 0 asks it to create the atom if it does not know the name,
// and the reply is the caller's to free.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

QEvent::Type BlockedCloseEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WatchBlockedCloses() {
    static bool tried = false;
    // A call before the application exists does not count as the one attempt, so it can be
    // repeated later. Once the application is there, a failure is final for this function, for
    // instance on a platform other than X11.
    if (tried || !qGuiApp) return;
    tried = true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) return;
    WatchBlockedCloses(protocols, deleteWindow);
}

void WatchBlockedCloses(std::uint32_t wmProtocols, std::uint32_t wmDeleteWindow) {
    if (!QCoreApplication::instance()) return;
    Installed()->Use(wmProtocols, wmDeleteWindow);
}

}  // namespace vld::qt

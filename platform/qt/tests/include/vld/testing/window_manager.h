#pragma once
// The window manager's close of a window, as the X11 platform delivers it: a WM_PROTOCOLS
// ClientMessage naming WM_DELETE_WINDOW, handed to the event dispatcher's native filters.
// Offscreen Qt has no X server to name the two atoms, so the watch of blocked closes takes the
// ones named here.
//
//     vld::testing::WindowManager wm;
//     wm.Close(*window->windowHandle());   // the title bar's close button
#include <QAbstractEventDispatcher>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>

#include "vld/qt_blocked_close.h"

namespace vld::testing {

class WindowManager {
public:
    WindowManager() { vld::qt::WatchBlockedCloses(kProtocols, kDeleteWindow); }

    void Close(QWindow& window) const {
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = static_cast<xcb_window_t>(window.winId());
        close.type = kProtocols;
        close.data.data32[0] = kDeleteWindow;
        qintptr unused = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &close, &unused);
    }

private:
    static constexpr std::uint32_t kProtocols = 0x1A1, kDeleteWindow = 0x1A2;
};

}  // namespace vld::testing

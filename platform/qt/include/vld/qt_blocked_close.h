#pragma once
// The window manager's close of a window that a modal box blocks. Qt drops such a close before
// any widget sees it, so while a long run waits in a box of its own (a script's MsgBox in a
// loop) the user could never ask the program to close. Watched at the window system's level,
// the close reaches the blocked top-level widget as a posted BlockedCloseEvent(); each window
// decides what it means there (one that does not handle it ignores it, as before).
#include <QEvent>

#include <cstdint>

#include "vld/export.h"

namespace vld::qt {

// The type of the event posted to a blocked window the window manager asked to close.
VLD_EXPORT QEvent::Type BlockedCloseEvent();

// Starts the watch, once per program, on the X11 platform; elsewhere it does nothing. Safe to
// call again.
VLD_EXPORT void WatchBlockedCloses();

// The same, naming the atoms of the window manager's close (WM_PROTOCOLS, WM_DELETE_WINDOW)
// for a program that delivers the window system's events itself.
VLD_EXPORT void WatchBlockedCloses(std::uint32_t wmProtocols, std::uint32_t wmDeleteWindow);

}  // namespace vld::qt

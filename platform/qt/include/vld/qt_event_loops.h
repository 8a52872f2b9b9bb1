#pragma once
// The program's own event loops below its main one: a press waiting to become a drag, a drag,
// a menu, a modal box or dialog, and a pump of events run from inside a command (a script's Stop
// box). Each is entered from a command that goes on using its windows and documents once the
// loop returns, so nothing it uses may be deleted or replaced from inside the loop. Every
// closer, every deletion of a sheet and every host call that changes or saves documents asks
// here first and, while a loop runs, either waits (AfterEventLoops) or is refused.
#include <QObject>

#include <functional>

#include "vld/export.h"

class QCloseEvent;
class QWidget;

namespace vld::qt {

// The level of the program's main event loop (QApplication::exec).
inline constexpr int kMainEventLoopLevel = 1;

// An event loop or a pump runs below the main one: a command that started it is still on the
// stack.
VLD_EXPORT bool EventLoopsUnderway();

// The user is in the middle of something: a loop below the main one, a modal window, or a menu
// open from the menu bar (which runs no loop of its own). A host's call that would change or
// save documents is refused meanwhile.
VLD_EXPORT bool UserCommandUnderway();

// Held while a command pumps events itself (QCoreApplication::processEvents), which raises no
// loop level: the pump counts as a loop for all of the above.
class VLD_EXPORT EventPump {
public:
    EventPump();
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;
};

// Runs work now when no loop runs below the main one; otherwise once every such loop has
// returned and the main loop is about to wait again, with nothing of the command left on the
// stack. Work whose context has gone by then is dropped.
VLD_EXPORT void AfterEventLoops(QObject* context, std::function<void()> work);

// A window's close that arrives while a loop runs below the main one is put off: the event is
// ignored and the window closed again once the loops have returned, once however many closes
// came meanwhile (`waiting`, the window's own flag, says one is due). Returns whether it was.
VLD_EXPORT bool PutOffClose(QWidget& window, QCloseEvent& event, bool& waiting);

}  // namespace vld::qt

/*
 * Turns window messages into event objects and delivers an event to the listener method that
 * matches it. CEventFactory picks the event class from the message number, and the event's
 * Dispatch asks the listener for the interface it needs and calls it. A listener without that
 * interface gives FALSE, so one event can be offered to listeners of different kinds in turn. The
 * handler's result travels back unchanged and tells the router whether the event was handled.
 */
#include "vld/diagram/mvc/events.h"

namespace {

// Holds a reference on the listener face for the length of the handler call.
template <class L, class Fn>
BOOL callHeld(L* face, Fn fn) {
    // The reference is dropped in a destructor, so it goes on a normal return and also when the
    // handler throws. Until then the listener outlives a handler that gives up its last other
    // reference.
    face->AddRef();
    struct Release {
        L* f;
        ~Release() { f->Release(); }
    } release{face};
    return fn(face);
}

}  // namespace

BOOL CMouseEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IMouseListener>(listener, IID_IMouseListener);
    if (!l) return FALSE;
    const UINT flags = static_cast<UINT>(m_wParam);
    const CPoint p = GetPoint();
    switch (m_message) {
        case WM_LBUTTONDOWN: return l->OnLButtonDown(flags, p);
        case WM_LBUTTONUP: return l->OnLButtonUp(flags, p);
        case WM_LBUTTONDBLCLK: return l->OnLButtonDblClk(flags, p);
        case WM_RBUTTONDOWN: return l->OnRButtonDown(flags, p);
        case WM_RBUTTONUP: return l->OnRButtonUp(flags, p);
        case WM_RBUTTONDBLCLK: return l->OnRButtonDblClk(flags, p);
        case WM_MOUSEMOVE: return l->OnMouseMove(flags, p);
        // Messages without a case count as not handled, so the router can go on to someone else.
        default: return FALSE;
    }
}

BOOL CMouseSetCursorEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IMouseListener>(listener, IID_IMouseListener);
    return l ? l->OnSetCursor(GetWindow(), GetHitTest(), GetMouseMessage()) : FALSE;
}

BOOL CKeyboardEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IKeyboardListener>(listener, IID_IKeyboardListener);
    if (!l) return FALSE;
    // All three values are read once here, because every key handler takes them in the same order.
    const UINT k = GetKey(), n = GetRepeatCount(), f = GetKeyFlags();
    switch (m_message) {
        case WM_KEYDOWN: return l->OnKeyDown(k, n, f);
        case WM_KEYUP: return l->OnKeyUp(k, n, f);
        case WM_CHAR: return l->OnChar(k, n, f);
        case WM_DEADCHAR: return l->OnDeadChar(k, n, f);
        case WM_SYSKEYDOWN: return l->OnSysKeyDown(k, n, f);
        case WM_SYSKEYUP: return l->OnSysKeyUp(k, n, f);
        case WM_SYSCHAR: return l->OnSysChar(k, n, f);
        case WM_SYSDEADCHAR: return l->OnSysDeadChar(k, n, f);
        default: return FALSE;
    }
}

BOOL CWindowCreateEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IWindowListener>(listener, IID_IWindowListener);
    return l ? callHeld(l, [&](IWindowListener* w) { return w->OnCreate(GetCreateStruct()); }) : FALSE;
}

BOOL CWindowDestroyEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IWindowListener>(listener, IID_IWindowListener);
    return l ? callHeld(l, [](IWindowListener* w) { return w->OnDestroy(); }) : FALSE;
}

BOOL CWindowSizeEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IWindowListener>(listener, IID_IWindowListener);
    return l ? callHeld(l, [&](IWindowListener* w) { return w->OnSize(GetType(), GetWidth(), GetHeight()); }) : FALSE;
}

BOOL CWindowPaintEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IWindowListener>(listener, IID_IWindowListener);
    return l ? l->OnPaint(GetDC()) : FALSE;
}

BOOL CWindowEraseBkgndEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IWindowListener>(listener, IID_IWindowListener);
    return l ? l->OnEraseBkgnd(GetDC()) : FALSE;
}

BOOL CWindowTimerEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IWindowListener>(listener, IID_IWindowListener);
    return l ? l->OnTimer(GetTimerId()) : FALSE;
}

BOOL CCommandEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<ICommandListener>(listener, IID_ICommandListener);
    return l ? callHeld(l, [&](ICommandListener* c) { return c->OnCommand(GetCommandId(), GetNotifyCode()); }) : FALSE;
}

// One event class serves both scroll bars; the stored message alone decides between the horizontal
// and the vertical handler.
BOOL CScrollEvent::Dispatch(IEventListener* listener) {
    auto* l = listenerFace<IScrollListener>(listener, IID_IScrollListener);
    if (!l) return FALSE;
    if (m_message == WM_HSCROLL) return l->OnHScroll(GetScrollCode(), GetPosition(), GetScrollBar());
    if (m_message == WM_VSCROLL) return l->OnVScroll(GetScrollCode(), GetPosition(), GetScrollBar());
    return FALSE;
}

BOOL CCommandQueryEvent::QueryGuid(REFGUID guid, void** ppvObj) {
    // The result is cleared before the comparison, so an unknown id leaves null and gives FALSE.
    // No reference is added here: the pointer is borrowed and lives no longer than the event.
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    // Each interface is reached by its own cast, because with several bases the address can differ
    // from that of the object.
    if (guid == IID_ICommandQueryEvent) *ppvObj = static_cast<ICommandQueryEvent*>(this);
    else if (guid == IID_IEvent) *ppvObj = static_cast<IEvent*>(this);
    else if (guid == IID_IQueryGuid) *ppvObj = static_cast<IQueryGuid*>(this);
    else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(this);
    return *ppvObj != nullptr;
}

BOOL CCommandQueryEvent::Dispatch(IEventListener* listener) {
    void* p = nullptr;
    // Both a TRUE answer and a non-null pointer are required before the cast, since p is an
    // untyped pointer.
    if (!listener || !listener->QueryGuid(IID_ICommandListener, &p) || !p) return FALSE;
    return callHeld(static_cast<ICommandListener*>(p), [&](ICommandListener* c) { return c->OnCommandQuery(m_id); });
}

// The caller receives a new object and must release it. Null means that CanCreateEvent refused the
// message or that no event class exists for it.
IEvent* CEventFactory::CreateEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!CanCreateEvent(message, wParam, lParam)) return nullptr;
    switch (message) {
        case WM_CREATE: return new CWindowCreateEvent(message, wParam, lParam);
        case WM_DESTROY: return new CWindowDestroyEvent();
        case WM_SIZE: return new CWindowSizeEvent(message, wParam, lParam);
        case WM_PAINT: return new CWindowPaintEvent(message, wParam, lParam);
        case WM_ERASEBKGND: return new CWindowEraseBkgndEvent(message, wParam, lParam);
        case WM_SETCURSOR: return new CMouseSetCursorEvent(message, wParam, lParam);
        case WM_COMMAND: {
            // The control is not kept.
            auto* e = new CCommandEvent(message, 0, 0);
            e->SetCommandId(LOWORD(wParam));
            // The upper word is read as signed: 0xFFFF becomes -1, not 65535.
            e->SetNotifyCode(static_cast<SHORT>(HIWORD(wParam)));
            return e;
        }
        case WM_TIMER: return new CWindowTimerEvent(message, wParam, lParam);
        case WM_HSCROLL:
        case WM_VSCROLL: return new CScrollEvent(message, wParam, lParam);
        default: break;
    }
    // The key messages are consecutive numbers, 0x0100 to 0x0107, so one range test covers them
    // all.
    if (message >= WM_KEYDOWN && message <= WM_SYSDEADCHAR) return new CKeyboardEvent(message, wParam, lParam);
    // This range runs from 0x0200 to 0x0206: moves and the left and right buttons. Middle-button
    // and wheel messages lie above it and give null.
    if (message >= WM_MOUSEMOVE && message <= WM_RBUTTONDBLCLK) return new CMouseEvent(message, wParam, lParam);
    return nullptr;
}

IEvent* CEventFactory::CreateCommandEvent(UINT id, int code) {
    if (!CanCreateCommandEvent(id, code)) return nullptr;
    // Id and code each keep 16 bits: an id of 70000 would be packed as 4464.
    return new CCommandEvent(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
}

// No gate is asked here, unlike in the two methods above, so the result is never null.
IEvent* CEventFactory::CreateCommandQueryEvent(UINT id) { return new CCommandQueryEvent(id); }

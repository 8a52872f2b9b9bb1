/*
 * Wraps a window message or command in a reference-counted event object whose Dispatch offers it
 * to one listener. A CEventFactory makes the object, which keeps the raw message and its two
 * packed parameters. The concrete classes unpack these on each getter call, so a changed wParam or
 * lParam shows at once, except in the destroy event. The derived events can use listenerFace to
 * turn a listener into the interface they need, matched by GUID. The message's result travels in
 * the event, apart from the BOOL that Dispatch returns. An event starts with one reference, which
 * its creator must end with Release.
 */
#pragma once
// Window event objects: a window message or command wrapped in a counted object that finds
// the matching handler of a listener by asking the listener for its listener interface.
#include <type_traits>

#include "vld/diagram/event.h"
#include "vld/diagram/mvc.h"
#include "vld/diagram/property.h"
#include "vld/winmsg.h"
#include "vld/wnd.h"

// These ids are compared by value and decide which type a void pointer is cast back to, so each
// must stay unique and paired with its own interface.
inline constexpr GUID IID_IWinEvent = vld::com::MakeGuid("{BAA3AE89-5B14-4E39-9305-264A4D681773}");
inline constexpr GUID IID_IMouseEvent = vld::com::MakeGuid("{0F5F5DE3-B582-4539-9145-E749250F2FDA}");
inline constexpr GUID IID_ICommandQueryEvent = vld::com::MakeGuid("{E11D5180-57DD-4B33-BC29-D2719700B999}");
inline constexpr GUID IID_IMouseListener = vld::com::MakeGuid("{F6D393EC-87E9-474E-AD7F-81802A500DE9}");
inline constexpr GUID IID_IKeyboardListener = vld::com::MakeGuid("{C7E4D0B6-4F42-4A42-8E63-C2CC1C529424}");
inline constexpr GUID IID_IWindowListener = vld::com::MakeGuid("{A67C846D-0A0A-4B5E-8DC0-3DA18454F582}");
inline constexpr GUID IID_ICommandListener = vld::com::MakeGuid("{81CEDD2C-B2F0-4702-AA2F-D911897F5F33}");
inline constexpr GUID IID_IScrollListener = vld::com::MakeGuid("{DF46F837-8A05-4D88-9E4B-263BACD8B5C5}");

class IMouseListener : public IEventListener {
public:
    virtual BOOL OnLButtonDown(UINT flags, CPoint point) = 0;
    virtual BOOL OnLButtonUp(UINT flags, CPoint point) = 0;
    virtual BOOL OnLButtonDblClk(UINT flags, CPoint point) = 0;
    virtual BOOL OnRButtonDown(UINT flags, CPoint point) = 0;
    virtual BOOL OnRButtonUp(UINT flags, CPoint point) = 0;
    virtual BOOL OnRButtonDblClk(UINT flags, CPoint point) = 0;
    virtual BOOL OnMouseMove(UINT flags, CPoint point) = 0;
    virtual BOOL OnSetCursor(HWND window, UINT hitTest, UINT message) = 0;

protected:
    // Protected, so nobody can delete a listener through this interface pointer; the other
    // listener interfaces do the same.
    ~IMouseListener() = default;
};

class IKeyboardListener : public IEventListener {
public:
    virtual BOOL OnKeyDown(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnKeyUp(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnChar(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnDeadChar(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnSysKeyDown(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnSysKeyUp(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnSysChar(UINT key, UINT repeatCount, UINT flags) = 0;
    virtual BOOL OnSysDeadChar(UINT key, UINT repeatCount, UINT flags) = 0;

protected:
    ~IKeyboardListener() = default;
};

class IWindowListener : public IEventListener {
public:
    // The raw lParam of WM_CREATE, which holds a CREATESTRUCT pointer; the handler must cast it
    // itself.
    virtual BOOL OnCreate(LPARAM createStruct) = 0;
    virtual BOOL OnDestroy() = 0;
    // Has a body so that implementers need not define it. It still takes a place in the virtual
    // table between OnDestroy and OnSize, so removing it shifts the handlers after it.
    virtual BOOL OnUnusedWindowHandler1() { return FALSE; }
    virtual BOOL OnSize(UINT type, int cx, int cy) = 0;
    virtual BOOL OnEraseBkgnd(WPARAM dc) = 0;
    virtual BOOL OnPaint(WPARAM dc) = 0;
    virtual BOOL OnUnusedWindowHandler2() { return FALSE; }
    virtual BOOL OnUnusedWindowHandler3() { return FALSE; }
    virtual BOOL OnTimer(UINT_PTR timerId) = 0;

protected:
    ~IWindowListener() = default;
};

class ICommandListener : public IEventListener {
public:
    virtual BOOL OnCommandQuery(UINT id) = 0;
    virtual BOOL OnCommand(UINT id, int notifyCode) = 0;

protected:
    ~ICommandListener() = default;
};

class IScrollListener : public IEventListener {
public:
    virtual BOOL OnHScroll(UINT code, UINT position, LPARAM scrollBar) = 0;
    virtual BOOL OnVScroll(UINT code, UINT position, LPARAM scrollBar) = 0;

protected:
    ~IScrollListener() = default;
};

// ---- events ----
class IWinEvent : public IEvent {
public:
    virtual UINT GetMessage() const = 0;
    virtual WPARAM GetWParam() const = 0;
    virtual void SetWParam(WPARAM wParam) = 0;
    virtual LPARAM GetLParam() const = 0;
    virtual void SetLParam(LPARAM lParam) = 0;
    // The value the window procedure is to answer, separate from whether a handler took the event;
    // it is 0 until SetLResult is called.
    virtual LRESULT GetLResult() const = 0;
    virtual void SetLResult(LRESULT result) = 0;
};

class IMouseEvent : public IWinEvent {
public:
    virtual CPoint GetPoint() const = 0;
    virtual void SetPoint(POINT point) = 0;
    virtual BOOL TestFlags(UINT mask) const = 0;
};

class ICommandQueryEvent : public IEvent {
public:
    virtual UINT GetCommandId() const = 0;
    virtual void SetCommandId(UINT id) = 0;
};

// The common part of the window events: a real count (1 at construction; the last Release
// deletes), the message, its parameters and the handler's result.
template <class I>
class CWinEventBase : public I {
public:
    CWinEventBase(UINT message, WPARAM wParam, LPARAM lParam) : m_message(message), m_wParam(wParam), m_lParam(lParam) {}
    ULONG AddRef() override { return static_cast<ULONG>(++m_refCount); }
    // Deletes with delete this, so an event whose count can reach 0 must have been made with new.
    ULONG Release() override {
        // The new count is copied first because the member no longer exists after delete this.
        const LONG n = --m_refCount;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    // Adds no reference: the pointer handed out is borrowed and lasts only as long as the caller's
    // own hold on the event. The output is cleared first, so an unknown GUID leaves null and
    // answers FALSE.
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override {
        if (!ppvObj) return FALSE;
        *ppvObj = nullptr;
        // The cast to the exact interface matters, because the void pointer loses its type and the
        // caller casts it straight back to the interface named by the GUID.
        if (guid == IID_IEvent) *ppvObj = static_cast<IEvent*>(this);
        else if (guid == IID_IWinEvent) *ppvObj = static_cast<IWinEvent*>(this);
        else if (guid == IID_IQueryGuid) *ppvObj = static_cast<IQueryGuid*>(this);
        else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(this);
        else if constexpr (std::is_base_of_v<IMouseEvent, I>) {
            // Compiled only for events built on IMouseEvent; for the others this cast would not
            // compile, and the id stays unanswered.
            if (guid == IID_IMouseEvent) *ppvObj = static_cast<IMouseEvent*>(this);
        }
        return *ppvObj != nullptr;
    }
    UINT GetMessage() const override { return m_message; }
    WPARAM GetWParam() const override { return m_wParam; }
    void SetWParam(WPARAM wParam) override { m_wParam = wParam; }
    LPARAM GetLParam() const override { return m_lParam; }
    void SetLParam(LPARAM lParam) override { m_lParam = lParam; }
    LRESULT GetLResult() const override { return m_lResult; }
    void SetLResult(LRESULT result) override { m_lResult = result; }
    LONG GetRefCount() const { return m_refCount; }

protected:
    // Asks the listener for the interface; null when it has none.
    template <class L>
    static L* listenerFace(IEventListener* listener, REFGUID id) {
        void* p = nullptr;
        // Covers three cases alike: no listener, a listener that refuses the id, and one that
        // agrees but leaves the pointer null.
        if (!listener || !listener->QueryGuid(id, &p) || !p) return nullptr;
        // A cast from void adjusts nothing, so L must be the very interface that id names, such as
        // IMouseListener with IID_IMouseListener.
        return static_cast<L*>(p);
    }

    LONG m_refCount = 1;
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
    LRESULT m_lResult = 0;
};

class CMouseEvent : public CWinEventBase<IMouseEvent> {
public:
    using CWinEventBase::CWinEventBase;
    // Read unsigned: a point left of the window is 65535 and more.
    CPoint GetPoint() const override {
        return CPoint(LOWORD(static_cast<WPARAM>(m_lParam)), HIWORD(static_cast<WPARAM>(m_lParam)));
    }
    void SetPoint(POINT p) override {
        // Packs x into the low word and y into the high word: (10, 20) becomes 0x0014000A.
        // Coordinates from 0 to 65535 come back unchanged from GetPoint; others lose their upper
        // bits.
        m_lParam = static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
    // One common bit is enough. With wParam 5 (MK_LBUTTON and MK_SHIFT), the mask MK_SHIFT |
    // MK_CONTROL, 12, answers TRUE; a mask of 0 answers FALSE.
    BOOL TestFlags(UINT mask) const override { return (m_wParam & mask) != 0; }
    BOOL Dispatch(IEventListener* listener) override;
};

// Built on IWinEvent rather than IMouseEvent because WM_SETCURSOR carries no point: its lParam
// holds the hit-test code low and the mouse message high, as in 0x02010001 for WM_LBUTTONDOWN over
// HTCLIENT.
class CMouseSetCursorEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    HWND GetWindow() const { return reinterpret_cast<HWND>(m_wParam); }
    UINT GetHitTest() const { return LOWORD(static_cast<WPARAM>(m_lParam)); }
    UINT GetMouseMessage() const { return HIWORD(static_cast<WPARAM>(m_lParam)); }
    BOOL Dispatch(IEventListener* listener) override;
};

class CKeyboardEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetKey() const { return static_cast<UINT>(m_wParam); }
    UINT GetRepeatCount() const { return LOWORD(static_cast<WPARAM>(m_lParam)); }
    // The upper half of lParam, so bit 16 there is bit 0 here and the tests below use the
    // documented bit number less 16. Releasing Enter gives lParam 0xC01C0001 and flags 0xC01C:
    // scan code 0x1C, not extended, no Alt, was down, released.
    UINT GetKeyFlags() const { return HIWORD(static_cast<WPARAM>(m_lParam)); }
    UINT GetScanCode() const { return GetKeyFlags() & 0xFF; }
    BOOL IsExtendedKey() const { return (GetKeyFlags() >> 8) & 1; }
    BOOL IsAltDown() const { return (GetKeyFlags() >> 13) & 1; }
    // Tells auto-repeat from a first press: on a key-down message it is 1 only if the key was
    // already down.
    BOOL WasKeyDown() const { return (GetKeyFlags() >> 14) & 1; }
    BOOL IsKeyReleased() const { return (GetKeyFlags() >> 15) & 1; }
    BOOL Dispatch(IEventListener* listener) override;
};

class CWindowCreateEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    // Passes on the pointer value only; the event neither copies nor owns the structure behind it.
    LPARAM GetCreateStruct() const { return m_lParam; }
    BOOL Dispatch(IEventListener* listener) override;
};

// Keeps no parameters: always message 2, getters 0, setters ignored.
class CWindowDestroyEvent : public CWinEventBase<IWinEvent> {
public:
    CWindowDestroyEvent() : CWinEventBase(WM_DESTROY, 0, 0) {}
    UINT GetMessage() const override { return WM_DESTROY; }
    WPARAM GetWParam() const override { return 0; }
    void SetWParam(WPARAM) override {}
    LPARAM GetLParam() const override { return 0; }
    void SetLParam(LPARAM) override {}
    LRESULT GetLResult() const override { return 0; }
    // A result set by a handler is dropped, so this event answers 0 whatever happens in Dispatch.
    void SetLResult(LRESULT) override {}
    BOOL Dispatch(IEventListener* listener) override;
};

class CWindowSizeEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetType() const { return static_cast<UINT>(m_wParam); }
    // The client width is the low word and the height the high word: lParam 0x01E00280 is 640 by
    // 480.
    int GetWidth() const { return LOWORD(static_cast<WPARAM>(m_lParam)); }
    int GetHeight() const { return HIWORD(static_cast<WPARAM>(m_lParam)); }
    BOOL Dispatch(IEventListener* listener) override;
};

class CWindowPaintEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    WPARAM GetDC() const { return m_wParam; }
    BOOL Dispatch(IEventListener* listener) override;
};

class CWindowEraseBkgndEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    // The device context handle as WM_ERASEBKGND delivers it, uncast; it belongs to the sender, so
    // a handler must not release it.
    WPARAM GetDC() const { return m_wParam; }
    BOOL Dispatch(IEventListener* listener) override;
};

class CWindowTimerEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    // Uses the whole wParam, not a word of it, since timer ids are pointer-sized.
    UINT_PTR GetTimerId() const { return static_cast<UINT_PTR>(m_wParam); }
    BOOL Dispatch(IEventListener* listener) override;
};

class CCommandEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetCommandId() const { return LOWORD(m_wParam); }
    // Goes through SHORT to restore the sign: a code of -1 is stored as 0xFFFF and would otherwise
    // read as 65535.
    int GetNotifyCode() const { return static_cast<SHORT>(HIWORD(m_wParam)); }
    LPARAM GetControl() const { return m_lParam; }
    // Replaces the low word and keeps the notification code. The id is cut to 16 bits, so 70000
    // would be stored as 4464.
    void SetCommandId(UINT id) { m_wParam = MAKEWPARAM(static_cast<WORD>(id), HIWORD(m_wParam)); }
    // The counterpart for the high word: with id 100, code -1 makes the low 32 bits of wParam
    // 0xFFFF0064.
    void SetNotifyCode(int code) { m_wParam = MAKEWPARAM(LOWORD(m_wParam), static_cast<WORD>(code)); }
    void SetControl(LPARAM control) { m_lParam = control; }
    BOOL Dispatch(IEventListener* listener) override;
};

class CScrollEvent : public CWinEventBase<IWinEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetScrollCode() const { return LOWORD(m_wParam); }
    // Windows fills this in only for SB_THUMBPOSITION and SB_THUMBTRACK, and 16 bits limit it to
    // 65535.
    UINT GetPosition() const { return HIWORD(m_wParam); }
    // The handle of a scroll bar control, or 0 when the window's own scroll bar sent the message.
    LPARAM GetScrollBar() const { return m_lParam; }
    BOOL Dispatch(IEventListener* listener) override;
};

// Carries just a command id, with no message, parameters or result. It therefore stays outside
// CWinEventBase and repeats the same counting: one reference at construction, deletion at 0.
class CCommandQueryEvent : public ICommandQueryEvent {
public:
    explicit CCommandQueryEvent(UINT id) : m_id(id) {}
    ULONG AddRef() override { return static_cast<ULONG>(++m_refCount); }
    ULONG Release() override {
        const LONG n = --m_refCount;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    UINT GetCommandId() const override { return m_id; }
    void SetCommandId(UINT id) override { m_id = id; }
    BOOL Dispatch(IEventListener* listener) override;

private:
    LONG m_refCount = 1;
    UINT m_id;
};

// Makes event objects from messages and commands; the filters let a derived factory refuse.
class CEventFactory {
public:
    // Virtual so that a derived factory can be deleted through a CEventFactory pointer.
    virtual ~CEventFactory() = default;
    virtual BOOL CanCreateEvent(UINT, WPARAM, LPARAM) { return TRUE; }
    // A new event (count 1) or null for a message without an event class.
    virtual IEvent* CreateEvent(UINT message, WPARAM wParam, LPARAM lParam);
    // Separate from CanCreateEvent, so a derived factory can judge commands by id and code without
    // touching its rule for messages.
    virtual BOOL CanCreateCommandEvent(UINT, int) { return TRUE; }
    virtual IEvent* CreateCommandEvent(UINT id, int code);
    virtual IEvent* CreateCommandQueryEvent(UINT id);
};

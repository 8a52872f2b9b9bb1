#pragma once
// The window object of the diagram's views and controllers, without a toolkit inside: a CWnd
// speaks to its window through a host (the Qt widget in the programs, a recording fake in
// the tests). Messages reach a window object through WindowProc and are dispatched by static
// per-class message maps chained to their base's map, cracking the arguments as the
// handlers expect them.
#include "vld/export.h"
#include "vld/geometry.h"
#include "vld/object.h"
#include "vld/winmsg.h"

class CDC;
class CWnd;

// What a window offers its window object. Coordinates are client pixels unless said.
class IWindowHost {
public:
    virtual ~IWindowHost() = default;
    virtual CRect GetClientRect() const = 0;
    virtual void InvalidateRect(const RECT* rect, BOOL erase) = 0;  // null: the whole client area
    virtual void ValidateRect(const RECT* rect) = 0;
    virtual void UpdateWindow() = 0;
    // The bounding box of the area waiting to be painted; FALSE when there is none.
    virtual BOOL GetUpdateRect(RECT* rect) const = 0;
    virtual CPoint ClientToScreen(POINT p) const = 0;
    virtual CPoint ScreenToClient(POINT p) const = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) = 0;
    virtual BOOL KillTimer(UINT_PTR id) = 0;
    // A cursor of the program's resources by id, or one of the system's by its name
    // ("IDC_ARROW", "IDC_CROSS", "IDC_SIZEALL", ...).
    virtual void SetCursor(UINT resourceId) = 0;
    virtual void SetSystemCursor(const char* name) = 0;
    // A context drawing on the window's pixels, mapping reset; given back with ReleaseDC.
    virtual CDC* GetDC() = 0;
    virtual void ReleaseDC(CDC* dc) = 0;
    // Delivers a message to the window's own object at once.
    virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual IWindowHost* GetParent() const = 0;
    // The toolkit's own handling of a message the window object passes on.
    virtual LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL IsKeyDown(UINT virtualKey) const = 0;
};

// A window handle is the host itself.
using HWND = IWindowHost*;

// The head of every WM_NOTIFY: which control of which window, and what happened.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// The enabling state of a command that command routing asks a handler to fill.
class VLD_EXPORT CCmdUI {
public:
    virtual ~CCmdUI() = default;
    UINT m_nID = 0;
    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
    BOOL m_bHandled = FALSE;
    virtual void Enable(BOOL on = TRUE) { m_bEnabled = on; m_bHandled = TRUE; }
    virtual void SetCheck(int check = 1) { m_nCheck = check; m_bHandled = TRUE; }
};

// A message map entry: which messages it takes and the thunk that cracks them for the
// handler. Command entries carry WM_COMMAND, the notify code and an id range.
using AFX_PMSG = BOOL (*)(CWnd* self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    int nCode;
    UINT nID;
    UINT nLastID;
    AFX_PMSG pfn;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null: no base map
    const AFX_MSGMAP_ENTRY* lpEntries;     // ends with an entry whose pfn is null
};

class VLD_EXPORT CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(HWND host) : m_hWnd(host) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override = default;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCWnd;

    HWND GetSafeHwnd() const { return m_hWnd; }
    void Attach(HWND host) { m_hWnd = host; }
    HWND Detach() { HWND h = m_hWnd; m_hWnd = nullptr; return h; }

    // ---- the message entry: what a host calls ----
    // Dispatches and answers the result; an exception a handler raises stops here and the
    // message answers 0, as a toolkit's event handler must not throw.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // code CN_COMMAND runs the command, CN_UPDATE_COMMAND_UI fills the CCmdUI in extra.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being dispatched.
    LRESULT Default();

    // ---- what the window offers ----
    void GetClientRect(RECT* rect) const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    BOOL GetUpdateRect(RECT* rect, BOOL erase = FALSE);
    void ClientToScreen(POINT* p) const;
    void ScreenToClient(POINT* p) const;
    void ClientToScreen(RECT* r) const;
    void ScreenToClient(RECT* r) const;
    void SetCapture();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);
    void SetCursor(UINT resourceId);
    void SetSystemCursor(const char* name);
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    HWND GetParent() const;
    // Negative (high bit set) while the key is down, as the system's key state.
    SHORT GetKeyState(UINT virtualKey) const;
    BOOL IsShiftDown() const { return GetKeyState(VK_SHIFT) < 0; }
    BOOL IsCtrlDown() const { return GetKeyState(VK_CONTROL) < 0; }

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The window that holds the mouse capture (process-wide), and giving it up.
    static HWND GetCapture();
    static void ReleaseCapture();

protected:
    // The message now being dispatched, for Default.
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    // Finds the entry for the message (or the command) along the map chain.
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, int code, UINT id);

    HWND m_hWnd = nullptr;
    CurrentMessage m_current;
};

// ---- message maps ----
#define DECLARE_MESSAGE_MAP()                       \
public:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();   \
    const AFX_MSGMAP* GetMessageMap() const override;

#define VLD_MSGMAP_BEGIN_(theClass, baseMapFn)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                               \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        const AFX_MSGMAP* (*const baseMap)() = baseMapFn;                           \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define BEGIN_MESSAGE_MAP(theClass, baseClass) VLD_MSGMAP_BEGIN_(theClass, &baseClass::GetThisMessageMap)
// A map that names no base map.
#define BEGIN_MESSAGE_MAP_NOBASE(theClass) VLD_MSGMAP_BEGIN_(theClass, nullptr)
#define END_MESSAGE_MAP()                                          \
    {0, 0, 0, 0, nullptr}};                                        \
    static const AFX_MSGMAP messageMap = {baseMap, &messageEntries[0]}; \
    return &messageMap;                                            \
    }

#define VLD_ON_MSG_(msg, body)                                                                         \
    {msg, 0, 0, 0, [](CWnd* w, UINT, [[maybe_unused]] WPARAM wp, [[maybe_unused]] LPARAM lp,       \
                      [[maybe_unused]] LRESULT* r) -> BOOL {                                          \
         [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(w);                              \
         body;                                                                                        \
         return TRUE;                                                                                 \
     }},
#define VLD_ON_MOUSE_(msg, fn) \
    VLD_ON_MSG_(msg, self->fn(static_cast<UINT>(wp), CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))); *r = 0)
#define ON_WM_MOUSEMOVE() VLD_ON_MOUSE_(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() VLD_ON_MOUSE_(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() VLD_ON_MOUSE_(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() VLD_ON_MOUSE_(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() VLD_ON_MOUSE_(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() VLD_ON_MOUSE_(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() VLD_ON_MOUSE_(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEWHEEL()                                                                              \
    VLD_ON_MSG_(WM_MOUSEWHEEL, *r = self->OnMouseWheel(GET_KEYSTATE_WPARAM(wp), GET_WHEEL_DELTA_WPARAM(wp), \
                                                       CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))))
#define VLD_ON_KEY_(msg, fn) \
    VLD_ON_MSG_(msg, self->fn(static_cast<UINT>(wp), LOWORD(static_cast<WPARAM>(lp)), HIWORD(static_cast<WPARAM>(lp))); *r = 0)
#define ON_WM_KEYDOWN() VLD_ON_KEY_(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() VLD_ON_KEY_(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() VLD_ON_KEY_(WM_CHAR, OnChar)
#define ON_WM_TIMER() VLD_ON_MSG_(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wp)); *r = 0)
#define ON_WM_PAINT() VLD_ON_MSG_(WM_PAINT, self->OnPaint(); *r = 0)
#define ON_WM_SETCURSOR()                                                                            \
    VLD_ON_MSG_(WM_SETCURSOR, *r = self->OnSetCursor(reinterpret_cast<HWND>(wp),                   \
                                                     static_cast<SHORT>(LOWORD(static_cast<WPARAM>(lp))), \
                                                     HIWORD(static_cast<WPARAM>(lp))))
#define ON_WM_CONTEXTMENU() \
    VLD_ON_MSG_(WM_CONTEXTMENU, self->OnContextMenu(reinterpret_cast<HWND>(wp), CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))); *r = 0)
#define ON_MESSAGE(msg, fn) VLD_ON_MSG_(msg, *r = self->fn(wp, lp))
#define ON_COMMAND_RANGE(first, last, fn)                                                         \
    {WM_COMMAND, CN_COMMAND, first, last, [](CWnd* w, UINT, WPARAM wp, LPARAM, LRESULT*) -> BOOL { \
         static_cast<ThisClass*>(w)->fn(static_cast<UINT>(wp));                                    \
         return TRUE;                                                                              \
     }},
#define ON_COMMAND(id, fn)                                                                  \
    {WM_COMMAND, CN_COMMAND, id, id, [](CWnd* w, UINT, WPARAM, LPARAM, LRESULT*) -> BOOL { \
         static_cast<ThisClass*>(w)->fn();                                                 \
         return TRUE;                                                                      \
     }},
#define ON_UPDATE_COMMAND_UI(id, fn)                                                                 \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, [](CWnd* w, UINT, WPARAM, LPARAM lp, LRESULT*) -> BOOL { \
         static_cast<ThisClass*>(w)->fn(reinterpret_cast<CCmdUI*>(lp));                             \
         return TRUE;                                                                               \
     }},

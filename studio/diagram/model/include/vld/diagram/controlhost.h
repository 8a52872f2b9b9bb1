#pragma once
// The child windows that window components place in a drawing, as a port: the view's window
// hosts them (the Qt host makes widgets; tests use a recording fake). Handles are the
// host's; 0 is no window.
#include "vld/cstring.h"
#include "vld/geometry.h"
#include "vld/wintypes.h"

using ODWindowHandle = UINT_PTR;

enum class ODControlKind { Edit, Button, RichEdit, ListBox };

// The window class each kind is made with: "EDIT", "BUTTON", "RichEdit20A", "LISTBOX".
const char* ODControlClassName(ODControlKind kind);

constexpr DWORD WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000;

class IControlHost {
public:
    virtual ~IControlHost() = default;
    // A child window of the host of the given kind with its text, its place in device units
    // and its child id; style WS_CHILD | WS_DISABLED makes it hidden and disabled. 0 when
    // none could be made.
    virtual ODWindowHandle CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                         DWORD style) = 0;
    virtual BOOL DestroyControl(ODWindowHandle window) = 0;
    virtual BOOL IsWindow(ODWindowHandle window) const = 0;
    // Whether window is a child (or further descendant) of parent.
    virtual BOOL IsChild(ODWindowHandle parent, ODWindowHandle window) const = 0;
    virtual void MoveWindow(ODWindowHandle window, int x, int y, int width, int height, BOOL repaint) = 0;
    virtual void ShowWindow(ODWindowHandle window, BOOL show) = 0;
    virtual void EnableWindow(ODWindowHandle window, BOOL enable) = 0;
    virtual void SetFocus(ODWindowHandle window) = 0;
    // Whether rich-edit controls can be made at all.
    virtual BOOL IsRichEditAvailable() const = 0;
};

// The program's control host, asked before any window exists (whether rich-edit controls
// are available); null until a program sets one. Answers the host it replaces.
IControlHost* ODGetControlHost();
IControlHost* ODSetControlHost(IControlHost* host);

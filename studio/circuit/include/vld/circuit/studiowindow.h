#pragma once
// The studio's main window as the automation side of a document sees it. The shell implements
// it over its main frame; the D-Bus library carries a thin QWidget-backed one; tests use a fake.
#include "vld/wintypes.h"
#include "vld/winmsg.h"

// ShowWindow codes the host and the document use.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_RESTORE = 9;

// Window style bits of the main window's frame.
constexpr DWORD WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000, WS_MINIMIZEBOX = 0x00020000,
                WS_MAXIMIZEBOX = 0x00010000;

class IStudioWindow {
public:
    // Moves and sizes the window: no z-order change, no activation, no changing notification.
    virtual void SetWindowPos(int x, int y, int cx, int cy) = 0;
    // The window's rectangle on the screen.
    virtual RECT GetWindowRect() const = 0;
    virtual void ShowWindow(int showCode) = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual bool IsIconic() const = 0;
    virtual bool IsZoomed() const = 0;
    virtual void UpdateWindow() = 0;
    // Topmost without moving or sizing; the other way back.
    virtual void SetTopMost(bool topMost) = 0;
    virtual void SetForegroundWindow() = 0;
    virtual DWORD GetStyle() const = 0;
    virtual void ModifyStyle(DWORD remove, DWORD add) = 0;
    virtual void RedrawFrame() = 0;
    // The visible popup windows of the studio's thread whose parent is this window.
    virtual bool AnyPopups() const = 0;
    // Sends each of them the cancel command (WM_COMMAND, IDCANCEL).
    virtual void ClosePopups() = 0;
    // Posts a message to the window itself (WM_CLOSE, 1057, 1058).
    virtual void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The application's user-control flag (whether the user, not automation, decides when the
    // studio ends); the shell keeps it beside its main window.
    virtual void SetUserControl(bool user) = 0;

protected:
    ~IStudioWindow() = default;
};

// The studio's main window; null (the default) while there is none, when the window
// operations do nothing and the queries answer "no".
void SetStudioMainWindow(IStudioWindow* window);
IStudioWindow* GetStudioMainWindow();

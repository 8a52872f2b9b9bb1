#pragma once
// The window object of a window that shows one viewport: WM_SIZE gives the viewport the
// client area, WM_PAINT has it draw on a context of the window prepared with its mapping, and
// every other message goes through the viewport's routing (capture holder, events, controller).
#include "vld/diagram/mvc/mvcview.h"
#include "vld/wnd.h"

class CViewportWnd : public CWnd {
public:
    explicit CViewportWnd(HWND host = nullptr, MvcViewport* viewport = nullptr) : CWnd(host), m_pViewport(viewport) {}
    void SetViewport(MvcViewport* viewport) { m_pViewport = viewport; }
    MvcViewport* GetViewport() const { return m_pViewport; }

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    virtual void OnPaint();
    virtual void OnSize(int cx, int cy);

    MvcViewport* m_pViewport;
};

/*
 * Lets a controller handle another window's messages: it copies that window's handle, then runs
 * the messages passed to it through its own message map. MvcController narrows these to mouse,
 * key, command, cursor, timer, context-menu and colour messages. All controllers share one capture
 * holder, changed by SetCaptureController and the destructor.
 */
#include "vld/diagram/controller/mvccontroller.h"

IMPLEMENT_DYNAMIC(SECWndPlugIn, CWnd)

BEGIN_MESSAGE_MAP_NOBASE(SECWndPlugIn)
END_MESSAGE_MAP()

BOOL SECWndPlugIn::PlugInTo(CWnd* window) {
    if (!window) return 0;
    m_hWnd = window->GetSafeHwnd();
    m_bPluggedIn = TRUE;
    return 1;
}

BOOL SECWndPlugIn::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!m_bPluggedIn) return 0;
    // Cleared per message, so DefWindowProc returns 0 unless code run during this dispatch sets
    // the flag.
    m_bCallDefault = FALSE;
    BOOL answer = CWnd::OnWndMsg(message, wParam, lParam, result);
    // A stored result replaces the map's answer once: a stored 0 reports the message unhandled
    // even if a handler ran.
    if (m_bUseStoredResult) {
        answer = static_cast<BOOL>(m_storedResult);
        m_bUseStoredResult = FALSE;
    }
    return answer;
}

BOOL SECWndPlugIn::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    if (!m_bPluggedIn) return 0;
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT SECWndPlugIn::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_bPluggedIn && m_bCallDefault) return CWnd::DefWindowProc(message, wParam, lParam);
    return 0;
}

BOOL CMvcController::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = guid == IID_IEventRouter ? static_cast<IEventRouter*>(this) : nullptr;
    return *ppvObj != nullptr;
}

IMPLEMENT_DYNAMIC(MvcController, SECWndPlugIn)

namespace {
MvcController* g_captureHolder = nullptr;
}

MvcController::~MvcController() {
    // A controller that goes while it holds the capture must not stay the holder.
    if (g_captureHolder == this) g_captureHolder = nullptr;
}

BOOL MvcController::AttachWindow(CWnd* window, CMvcVisualComponent* viewport) {
    m_pWindow = window;
    SetVisualPart(viewport);
    // PlugInTo leaves the handle alone when the window is null, so without this the previous
    // window's handle would remain.
    m_hWnd = nullptr;
    return PlugInTo(window);
}

BOOL MvcController::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const bool listed = (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_CHAR ||
                        message == WM_KEYUP || message == WM_KEYDOWN || message == WM_COMMAND ||
                        message == WM_SETCURSOR || message == WM_TIMER || message == WM_CONTEXTMENU ||
                        message == WM_CTLCOLOR;
    if (!listed) return 0;
    return SECWndPlugIn::OnWndMsg(message, wParam, lParam, result);
}

MvcController* MvcController::GetCaptureController() { return g_captureHolder; }

void MvcController::SetCaptureController(MvcController* controller) {
    if (controller == g_captureHolder) return;
    // Going from A to B releases A's capture before B's window takes it; null only releases.
    if (g_captureHolder) CWnd::ReleaseCapture();
    if (controller && controller->m_pWindow) controller->m_pWindow->SetCapture();
    g_captureHolder = controller;
}

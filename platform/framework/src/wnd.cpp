/*
 * Routes window messages through message maps and forwards window operations to the handle in
 * m_hWnd. WindowProc asks OnWndMsg first, which looks for a handler along the map chain, and falls
 * back to DefWindowProc when none took the message. Without a handle the forwarding methods do
 * nothing or return an empty result. The capture holder is one static shared by all windows.
 */
#include "vld/wnd.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // An entry with a null pfn ends the table, and the null base function in the map ends the walk
    // in FindEntry.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CWnd::FindEntry(const AFX_MSGMAP* map, UINT message, int code, UINT id) {
    // The most derived map is searched first, so its entry hides one in a base class. A command
    // must also match the code and fall within nID to nLastID; other messages match on their
    // number alone.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (message != WM_COMMAND) return e;
            if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
        }
    }
    return nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        LRESULT result = 0;
        if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
        return result;
    } catch (...) {
        // Exceptions stop here, and the message gives 0, so none passes out through the window
        // procedure.
        return 0;
    }
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT ignored = 0;
    if (!result) result = &ignored;
    // The cast to SHORT keeps the sign of the notify code: a high word of 0xFFFF arrives as -1.
    if (message == WM_COMMAND) {
        // Commands carry their id in the low word and the notify code in the high word.
        if (OnCmdMsg(LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)), nullptr, nullptr)) {
            *result = 1;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, 0, 0);
    if (!e) return FALSE;
    // A handler may cause another message to reach this window before it returns. Restoring
    // m_current in a destructor lets a later call to Default pass on the outer message again, also
    // when the inner handler throws.
    const CurrentMessage saved = m_current;
    m_current = {message, wParam, lParam};
    struct Restore {
        CWnd* w;
        CurrentMessage m;
        ~Restore() { w->m_current = m; }
    } restore{this, saved};
    return e->pfn(this, message, wParam, lParam, result);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, void*) {
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, code, id);
    if (!e) return FALSE;
    LRESULT r = 0;
    // An update request carries its object in extra, handed on as lParam; without one there is
    // nothing to update.
    if (code == CN_UPDATE_COMMAND_UI) {
        if (!extra) return FALSE;
        return e->pfn(this, WM_COMMAND, id, reinterpret_cast<LPARAM>(extra), &r);
    }
    return e->pfn(this, WM_COMMAND, id, 0, &r);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? m_hWnd->DefaultProc(message, wParam, lParam) : 0;
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

void CWnd::GetClientRect(RECT* rect) const {
    if (rect) *rect = m_hWnd ? m_hWnd->GetClientRect() : CRect();
}
void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    if (m_hWnd) m_hWnd->InvalidateRect(rect, erase);
}
void CWnd::ValidateRect(const RECT* rect) {
    if (m_hWnd) m_hWnd->ValidateRect(rect);
}
void CWnd::UpdateWindow() {
    if (m_hWnd) m_hWnd->UpdateWindow();
}
BOOL CWnd::GetUpdateRect(RECT* rect, BOOL) {
    CRect r;
    const BOOL any = m_hWnd && m_hWnd->GetUpdateRect(&r);
    if (rect) *rect = any ? r : CRect();
    return any;
}
void CWnd::ClientToScreen(POINT* p) const {
    if (m_hWnd && p) *p = m_hWnd->ClientToScreen(*p);
}
void CWnd::ScreenToClient(POINT* p) const {
    if (m_hWnd && p) *p = m_hWnd->ScreenToClient(*p);
}
void CWnd::ClientToScreen(RECT* r) const {
    if (!r) return;
    // A RECT is four LONGs in a row, so left with top, and right with bottom, can each be
    // converted as a POINT.
    ClientToScreen(reinterpret_cast<POINT*>(&r->left));
    ClientToScreen(reinterpret_cast<POINT*>(&r->right));
}
void CWnd::ScreenToClient(RECT* r) const {
    if (!r) return;
    ScreenToClient(reinterpret_cast<POINT*>(&r->left));
    ScreenToClient(reinterpret_cast<POINT*>(&r->right));
}

namespace {
HWND g_capture = nullptr;
}

void CWnd::SetCapture() {
    if (!m_hWnd) return;
    // The previous holder lets go before g_capture is set, so whatever the release triggers cannot
    // overwrite the new holder.
    if (g_capture && g_capture != m_hWnd) g_capture->ReleaseCapture();
    g_capture = m_hWnd;
    m_hWnd->SetCapture();
}
HWND CWnd::GetCapture() { return g_capture; }
void CWnd::ReleaseCapture() {
    HWND h = g_capture;
    // Cleared before the call, so code run by the release already sees no capture.
    g_capture = nullptr;
    if (h) h->ReleaseCapture();
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) { return m_hWnd ? m_hWnd->SetTimer(id, elapseMs) : 0; }
BOOL CWnd::KillTimer(UINT_PTR id) { return m_hWnd ? m_hWnd->KillTimer(id) : FALSE; }
void CWnd::SetCursor(UINT resourceId) {
    if (m_hWnd) m_hWnd->SetCursor(resourceId);
}
void CWnd::SetSystemCursor(const char* name) {
    if (m_hWnd && name) m_hWnd->SetSystemCursor(name);
}
CDC* CWnd::GetDC() { return m_hWnd ? m_hWnd->GetDC() : nullptr; }
int CWnd::ReleaseDC(CDC* dc) {
    if (!m_hWnd || !dc) return 0;
    m_hWnd->ReleaseDC(dc);
    return 1;
}
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? m_hWnd->SendMessage(message, wParam, lParam) : 0;
}
HWND CWnd::GetParent() const { return m_hWnd ? m_hWnd->GetParent() : nullptr; }
SHORT CWnd::GetKeyState(UINT virtualKey) const {
    // Only the high bit is reported, which makes the SHORT negative while the key is down.
    return m_hWnd && m_hWnd->IsKeyDown(virtualKey) ? static_cast<SHORT>(0x8000) : 0;
}

/*
 * Paints the window and passes its size on as the viewport's bounds, and leaves the other messages
 * to the viewport itself. Without a viewport, OnWndMsg answers FALSE before either handler can use
 * the pointer.
 */
#include "vld/diagram/mvc/viewwnd.h"

BOOL CViewportWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!m_pViewport) return FALSE;
    switch (message) {
        case WM_PAINT:
            OnPaint();
            if (result) *result = 0;
            return TRUE;
        case WM_SIZE:
            OnSize(LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
            if (result) *result = 0;
            return TRUE;
        default: return m_pViewport->OnWndMsg(message, wParam, lParam, result);
    }
}

void CViewportWnd::OnPaint() {
    MvcViewport::DC dc(m_pViewport, TRUE);
    m_pViewport->Draw(dc);
}

void CViewportWnd::OnSize(int cx, int cy) { m_pViewport->SetBounds(nullptr, CRect(0, 0, cx, cy)); }

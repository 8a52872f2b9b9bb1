#pragma once
// A window host for headless tests of views and controllers: it keeps a client rectangle,
// an update area, capture, timers, key state and cursor, writes one line per call that
// changes something, and hands out recording contexts (the last one stays for inspection).
//
//   Invalidate 0,0,10,10 erase=1
//   SetCapture / ReleaseCapture
//   SetTimer 1 100 / KillTimer 1
//   SetCursor 1011 / SetCursor IDC_ARROW
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vld/recording_dc.h"
#include "vld/wnd.h"

namespace vld::testing {

class FakeWindowHost : public IWindowHost {
public:
    explicit FakeWindowHost(CRect client = CRect(0, 0, 400, 300)) : m_client(client) {}

    CRect GetClientRect() const override { return m_client; }
    void InvalidateRect(const RECT* rect, BOOL erase) override {
        const CRect r = rect ? CRect(*rect) : m_client;
        add("Invalidate " + str(r) + " erase=" + std::to_string(erase ? 1 : 0));
        m_invalidated.push_back(r);
        CRect n = r;
        n.NormalizeRect();
        m_update.UnionRect(m_update, n);
    }
    void ValidateRect(const RECT* rect) override {
        add("Validate " + (rect ? str(*rect) : std::string("all")));
        m_update.SetRectEmpty();
    }
    void UpdateWindow() override {
        add("UpdateWindow");
        m_update.SetRectEmpty();
    }
    BOOL GetUpdateRect(RECT* rect) const override {
        if (m_update.IsRectEmpty()) return FALSE;
        if (rect) *rect = m_update;
        return TRUE;
    }
    CPoint ClientToScreen(POINT p) const override { return CPoint(p.x + m_screenOrigin.x, p.y + m_screenOrigin.y); }
    CPoint ScreenToClient(POINT p) const override { return CPoint(p.x - m_screenOrigin.x, p.y - m_screenOrigin.y); }
    void SetCapture() override {
        add("SetCapture");
        m_captured = true;
    }
    void ReleaseCapture() override {
        add("ReleaseCapture");
        m_captured = false;
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) override {
        add("SetTimer " + std::to_string(id) + " " + std::to_string(elapseMs));
        m_timers.insert(id);
        return id;
    }
    BOOL KillTimer(UINT_PTR id) override {
        add("KillTimer " + std::to_string(id));
        return m_timers.erase(id) > 0;
    }
    void SetCursor(UINT resourceId) override {
        m_cursor = std::to_string(resourceId);
        add("SetCursor " + m_cursor);
    }
    void SetSystemCursor(const char* name) override {
        m_cursor = name;
        add("SetCursor " + m_cursor);
    }
    CDC* GetDC() override {
        m_dcs.push_back(std::make_unique<CRecordingDC>(m_client.Width(), m_client.Height()));
        return m_dcs.back().get();
    }
    void ReleaseDC(CDC*) override {}
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        return m_window ? m_window->WindowProc(message, wParam, lParam) : 0;
    }
    IWindowHost* GetParent() const override { return m_parent; }
    LRESULT DefaultProc(UINT message, WPARAM, LPARAM) override {
        add("Default " + std::to_string(message));
        return 0;
    }
    BOOL IsKeyDown(UINT vk) const override { return m_keysDown.count(vk) > 0; }

    // ---- test side ----
    void SetClientRect(CRect r) { m_client = r; }
    void SetWindow(CWnd* window) { m_window = window; }
    void SetParent(IWindowHost* parent) { m_parent = parent; }
    void SetKeyDown(UINT vk, bool down) {
        if (down) m_keysDown.insert(vk);
        else m_keysDown.erase(vk);
    }
    void SetUpdateRect(CRect r) { m_update = r; }
    const std::vector<std::string>& Log() const { return m_log; }
    void ClearLog() {
        m_log.clear();
        m_invalidated.clear();
    }
    const std::vector<CRect>& Invalidated() const { return m_invalidated; }
    bool Captured() const { return m_captured; }
    const std::set<UINT_PTR>& Timers() const { return m_timers; }
    const std::string& Cursor() const { return m_cursor; }
    // The last context handed out, or null.
    CRecordingDC* LastDC() const { return m_dcs.empty() ? nullptr : m_dcs.back().get(); }

    static std::string str(const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

private:
    void add(std::string line) { m_log.push_back(std::move(line)); }

    CRect m_client;
    CRect m_update;
    CPoint m_screenOrigin{100, 50};
    CWnd* m_window = nullptr;
    IWindowHost* m_parent = nullptr;
    bool m_captured = false;
    std::set<UINT_PTR> m_timers;
    std::set<UINT> m_keysDown;
    std::string m_cursor;
    std::vector<std::string> m_log;
    std::vector<CRect> m_invalidated;
    std::vector<std::unique_ptr<CRecordingDC>> m_dcs;
};

}  // namespace vld::testing

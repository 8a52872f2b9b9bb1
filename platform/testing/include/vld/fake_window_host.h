/*
 * Plays the window behind IWindowHost and IWindowSurfaceHost, with one log shared by the host and
 * the surfaces and bars it makes. Code under test changes plain state through the interfaces; the
 * test side sets or reads the same state without adding log lines. The caller owns each surface
 * and bar, while the host keeps bare pointers to them that their destructors take back. Those
 * destructors reach the host through a reference, so the host must outlive both.
 */
#pragma once
// A window host for headless tests of views and controllers: it keeps a client rectangle,
// an update area, capture, timers, key state and cursor, writes one line per call that
// changes something, and hands out recording contexts (the last one stays for inspection).
//
//   Invalidate 0,0,10,10 erase=1
//   SetCapture / ReleaseCapture
//   SetTimer 1 100 / KillTimer 1
//   SetCursor 1011 / SetCursor IDC_ARROW
//
// It also makes surfaces and scroll bars (IWindowSurfaceHost): a surface is a recording context
// of its size, and copies from it, bars and their changes are written to the log too:
//
//   CreateSurface 500x400 / CopySurface 0,0,400,300
//   CreateScrollBar 2561 sizebox visible=1 / ShowScrollBar 2562 0 / MoveScrollBar 2562 0,284,384,300
//   RedrawScrollBar 2563
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vld/recording_dc.h"
#include "vld/wnd.h"
#include "vld/wndsurface.h"

namespace vld::testing {

// Declared ahead because bars and surfaces hold a reference to the host; their members that use it
// are defined after the host's class.
class FakeWindowHost;

// A scroll bar that keeps what it is told and writes changes of visibility, place and
// redraws to its host's log; the test sets the tracking position.
class FakeScrollBar : public IScrollBarControl {
public:
    FakeScrollBar(FakeWindowHost& host, ScrollBarKind kind, UINT id, BOOL visible)
        : m_host(host), m_kind(kind), m_id(id), m_visible(visible) {}
    ~FakeScrollBar() override;
    UINT GetDlgCtrlID() const override { return m_id; }
    // Keeps the ends as given and leaves the position alone: after SetRange(0, 100), a SetPos(500)
    // still reads back as 500.
    void SetRange(int minPos, int maxPos) override {
        m_min = minPos;
        m_max = maxPos;
    }
    void GetRange(int& minPos, int& maxPos) const override {
        minPos = m_min;
        maxPos = m_max;
    }
    void SetPageSize(int page) override { m_page = page; }
    int GetPageSize() const override { return m_page; }
    // The tracking position follows, so a value from SetTrackPos lasts only until the next SetPos.
    void SetPos(int pos) override { m_pos = m_track = pos; }
    int GetPos() const override { return m_pos; }
    int GetTrackPos() const override { return m_track; }
    void Show(BOOL show) override;
    BOOL IsVisible() const override { return m_visible; }
    void Move(const RECT& rect) override;
    CRect GetRect() const override { return m_rect; }
    void Redraw() override;

    ScrollBarKind Kind() const { return m_kind; }
    void SetTrackPos(int pos) { m_track = pos; }

private:
    FakeWindowHost& m_host;
    ScrollBarKind m_kind;
    UINT m_id;
    BOOL m_visible;
    int m_min = 0, m_max = 0, m_page = 0, m_pos = 0, m_track = 0;
    CRect m_rect;
};

// A surface: a recording context of its size; copies are written to the host's log.
class FakeSurface : public IWindowSurface {
public:
    FakeSurface(FakeWindowHost& host, int width, int height) : m_host(host), m_dc(width, height), m_size(width, height) {}
    ~FakeSurface() override;
    CSize GetSize() const override { return m_size; }
    CDC* GetDC() override { return &m_dc; }
    BOOL CopyTo(CDC* target, const RECT& rect) override;
    CRecordingDC& Recording() { return m_dc; }

private:
    FakeWindowHost& m_host;
    CRecordingDC m_dc;
    CSize m_size;
};

class FakeWindowHost : public IWindowHost, public IWindowSurfaceHost {
public:
    explicit FakeWindowHost(CRect client = CRect(0, 0, 400, 300)) : m_client(client) {}

    CRect GetClientRect() const override { return m_client; }
    // A null rect means the whole client area. The log and the Invalidated list keep the rectangle
    // as it was passed, swapped edges included. The update area is one bounding box: 0,0,10,10 and
    // then 20,20,30,30 make it 0,0,30,30.
    void InvalidateRect(const RECT* rect, BOOL erase) override {
        const CRect r = rect ? CRect(*rect) : m_client;
        add("Invalidate " + str(r) + " erase=" + std::to_string(erase ? 1 : 0));
        m_invalidated.push_back(r);
        CRect n = r;
        // A rectangle with swapped edges would count as empty in the union and add nothing, so a
        // normalized copy is used.
        n.NormalizeRect();
        m_update.UnionRect(m_update, n);
    }
    // Empties the whole update area even when given a part; the log tells which part was asked
    // for.
    void ValidateRect(const RECT* rect) override {
        add("Validate " + (rect ? str(*rect) : std::string("all")));
        m_update.SetRectEmpty();
    }
    // No paint message is sent; a test that wants painting calls for it itself.
    void UpdateWindow() override {
        add("UpdateWindow");
        m_update.SetRectEmpty();
    }
    // Leaves the caller's rectangle untouched when nothing is waiting to be painted.
    BOOL GetUpdateRect(RECT* rect) const override {
        if (m_update.IsRectEmpty()) return FALSE;
        if (rect) *rect = m_update;
        return TRUE;
    }
    // With the origin at 100,50, client point 10,20 is screen point 110,70, so code that mixes the
    // two systems gets different numbers.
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
    // Nothing ever fires: the test delivers the timer message itself. Setting an id again logs
    // another line but keeps one entry.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) override {
        add("SetTimer " + std::to_string(id) + " " + std::to_string(elapseMs));
        m_timers.insert(id);
        return id;
    }
    // Logged even when no such timer runs; the answer is then FALSE.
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
    // Each call makes a new context with the client size of that moment. All are kept until the
    // host goes, so a test can still read one after its release.
    CDC* GetDC() override {
        m_dcs.push_back(std::make_unique<CRecordingDC>(m_client.Width(), m_client.Height()));
        return m_dcs.back().get();
    }
    void ReleaseDC(CDC*) override {}
    // Runs the window's WindowProc before returning; without a window the answer is 0.
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        return m_window ? m_window->WindowProc(message, wParam, lParam) : 0;
    }
    IWindowHost* GetParent() const override { return m_parent; }
    LRESULT DefaultProc(UINT message, WPARAM, LPARAM) override {
        add("Default " + std::to_string(message));
        return 0;
    }
    BOOL IsKeyDown(UINT vk) const override { return m_keysDown.count(vk) > 0; }

    // ---- surfaces and scroll bars ----
    std::unique_ptr<IWindowSurface> CreateSurface(int width, int height) override {
        add("CreateSurface " + std::to_string(width) + "x" + std::to_string(height));
        auto surface = std::make_unique<FakeSurface>(*this, width, height);
        m_lastSurface = surface.get();
        return surface;
    }
    std::unique_ptr<IScrollBarControl> CreateScrollBar(ScrollBarKind kind, UINT id, BOOL visible) override {
        // Indexed by the value of ScrollBarKind, so the order here must match the enum's.
        static const char* const kinds[] = {"horizontal", "vertical", "sizebox"};
        add("CreateScrollBar " + std::to_string(id) + " " + kinds[static_cast<int>(kind)] +
            " visible=" + std::to_string(visible ? 1 : 0));
        auto bar = std::make_unique<FakeScrollBar>(*this, kind, id, visible);
        // The entry is keyed by id alone, so bars alive at the same time need different ids.
        m_bars[id] = bar.get();
        return bar;
    }
    // Every index other than SM_CXVSCROLL gets the horizontal bar's height.
    int GetSystemMetrics(int index) const override { return index == SM_CXVSCROLL ? m_vScrollWidth : m_hScrollHeight; }
    // One color answers for every index.
    COLORREF GetSysColor(int) const override { return m_windowColor; }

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
    // Log and rectangles are cleared together so both cover the same calls; the update area,
    // timers, capture and cursor stay as they are.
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

    // The last surface made (null once it is gone) and the bars alive, by control id.
    FakeSurface* LastSurface() const { return m_lastSurface; }
    FakeScrollBar* ScrollBar(UINT id) const {
        const auto it = m_bars.find(id);
        return it == m_bars.end() ? nullptr : it->second;
    }
    void SetScrollBarExtents(int vScrollWidth, int hScrollHeight) {
        m_vScrollWidth = vScrollWidth;
        m_hScrollHeight = hScrollHeight;
    }
    void SetWindowColor(COLORREF color) { m_windowColor = color; }

    // Writes the four edges, not a size: left 10, top 20, right 30, bottom 60 gives "10,20,30,60".
    static std::string str(const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

private:
    // Lets bars and surfaces write to the log and take back the pointers the host keeps to them.
    friend class FakeScrollBar;
    friend class FakeSurface;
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
    // Held by pointer so that contexts already handed out keep their address when the vector
    // grows.
    std::vector<std::unique_ptr<CRecordingDC>> m_dcs;
    FakeSurface* m_lastSurface = nullptr;
    std::map<UINT, FakeScrollBar*> m_bars;
    int m_vScrollWidth = 16, m_hScrollHeight = 16;
    COLORREF m_windowColor = 0xFFFFFF;
};

inline FakeScrollBar::~FakeScrollBar() { m_host.m_bars.erase(m_id); }
inline void FakeScrollBar::Show(BOOL show) {
    // Only a change is logged, so a repeated Show leaves no line.
    if (show == m_visible) return;
    m_visible = show;
    m_host.add("ShowScrollBar " + std::to_string(m_id) + " " + std::to_string(show ? 1 : 0));
}
inline void FakeScrollBar::Move(const RECT& rect) {
    if (CRect(rect) == m_rect) return;
    m_rect = rect;
    m_host.add("MoveScrollBar " + std::to_string(m_id) + " " + FakeWindowHost::str(rect));
}
inline void FakeScrollBar::Redraw() { m_host.add("RedrawScrollBar " + std::to_string(m_id)); }
inline FakeSurface::~FakeSurface() {
    // An older surface that goes after a newer one was made must not clear the newer one's
    // pointer.
    if (m_host.m_lastSurface == this) m_host.m_lastSurface = nullptr;
}
// Copies no pixels and ignores the target; the log line is the only trace.
inline BOOL FakeSurface::CopyTo(CDC*, const RECT& rect) {
    m_host.add("CopySurface " + FakeWindowHost::str(rect));
    return TRUE;
}

}  // namespace vld::testing

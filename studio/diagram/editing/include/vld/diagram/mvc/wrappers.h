#pragma once
// Wrappers that add behaviour to any viewport class by derivation: an off-screen buffer
// (MvcBufferedWrapper_T), margins around the wrapped view (MvcWrapper_T) and scroll bars with
// a size box in those margins (MvcScrollWrapper_T). They need of the wrapped class only the
// viewport operations, and of the window only IWindowSurfaceHost; a window without it gets
// direct painting and no bars.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "vld/dc.h"
#include "vld/diagram/mvc/mvcview.h"
#include "vld/wndsurface.h"

namespace vld::diagram {

inline IWindowSurfaceHost* SurfaceHostOf(const CWnd* window) {
    return dynamic_cast<IWindowSurfaceHost*>(window ? window->GetSafeHwnd() : nullptr);
}

inline bool IsPrintingDC(const CDC* dc) { return dc && dc->GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER; }

// The control ids of scroll bars, one counter for the whole process, from 2561.
inline UINT NextScrollBarId() {
    static UINT next = 2561;
    return next++;
}

}  // namespace vld::diagram

// Paints through an off-screen raster of the view's size plus a reserve. Invalidations are
// gathered into one dirty rectangle and the buffer is redrawn once, before the next paint or
// read of it, rather than once per invalidation; exposing the window copies pixels only.
template <class V>
class MvcBufferedWrapper_T : public V {
public:
    using V::V;
    ~MvcBufferedWrapper_T() override { DestroyBuffer(); }

    // Redraws the pending area (the window's update rectangle, else the whole view) into the
    // buffer.
    virtual void RefreshBuffer() {
        m_bRefreshPending = false;
        if (!m_bBuffered || !m_pBuffer) return;
        CDC* mem = m_pBuffer->GetDC();
        if (!mem) return;
        const int saved = mem->SaveDC();
        this->PrepareDC(mem);
        CRect area;
        if (this->GetUpdateRect(&area, FALSE)) this->DPtoLP(static_cast<RECT&>(area));
        else area = this->GetLogicalBounds();
        area.NormalizeRect();
        EraseBackground(mem, area);
        V::Draw(mem);
        mem->RestoreDC(saved);
        m_dirtyRect.SetRectEmpty();
    }
    // Copies the device rectangle (within the view) from the buffer; paints directly without one.
    virtual void PaintFromBuffer(CDC* dc, const CRect& rect) {
        if (!dc) return;
        CRect r;
        r.IntersectRect(rect, this->GetBounds());
        this->PrepareDCHook(dc);
        if (!m_bBuffered || !m_pBuffer) {
            V::Draw(dc);
            return;
        }
        UpdateBuffer();
        const int mode = dc->GetMapMode();
        const CPoint windowOrg = dc->GetWindowOrg(), viewportOrg = dc->GetViewportOrg();
        dc->SetMapMode(MM_TEXT);
        dc->SetWindowOrg(0, 0);
        dc->SetViewportOrg(0, 0);
        if (!r.IsRectEmpty()) m_pBuffer->CopyTo(dc, r);
        dc->SetMapMode(mode);
        dc->SetWindowOrg(windowOrg.x, windowOrg.y);
        dc->SetViewportOrg(viewportOrg.x, viewportOrg.y);
    }
    virtual void PaintAll(CDC* dc) { PaintFromBuffer(dc, this->GetBounds()); }
    // Fills the logical rectangle with the system's window colour.
    virtual void EraseBackground(CDC* dc, const CRect& rect) {
        if (!dc) return;
        IWindowSurfaceHost* host = vld::diagram::SurfaceHostOf(this->GetWindow());
        dc->FillSolidRect(rect, host ? host->GetSysColor(COLOR_WINDOW) : RGB(255, 255, 255));
    }

    // Redraws the buffer when invalidations wait for it.
    void UpdateBuffer() {
        if (m_bRefreshPending) RefreshBuffer();
    }
    BOOL CreateBuffer() {
        if (!m_bBuffered || m_pBuffer) return m_pBuffer != nullptr;
        IWindowSurfaceHost* host = vld::diagram::SurfaceHostOf(this->GetWindow());
        const CSize size = this->GetSize();
        if (!host || size.cx <= 0 || size.cy <= 0) return FALSE;
        m_pBuffer = host->CreateSurface(size.cx + m_nBufferMargin, size.cy + m_nBufferMargin);
        if (m_pBuffer) m_bufferSize = m_pBuffer->GetSize();
        return m_pBuffer != nullptr;
    }
    void DestroyBuffer() {
        m_pBuffer.reset();
        m_bufferSize = CSize();
    }
    BOOL IsBufferTooSmall() const {
        if (!m_pBuffer) return FALSE;
        const CSize size = this->GetSize();
        return m_bufferSize.cx < size.cx || m_bufferSize.cy < size.cy;
    }
    // Palettes do nothing on a true-colour raster.
    void SetPalette(const void*) {}

    IWindowSurface* GetBuffer() const { return m_pBuffer.get(); }
    CSize GetBufferSize() const { return m_bufferSize; }
    const CRect& GetDirtyRect() const { return m_dirtyRect; }
    BOOL IsBuffered() const { return m_bBuffered; }
    void SetBuffered(BOOL on) { m_bBuffered = on; }

    // ---- replaced ----
    void Draw(CDC* dc) override {
        if (!dc) return;
        if (!m_bBuffered || vld::diagram::IsPrintingDC(dc)) {
            V::Draw(dc);
            return;
        }
        CRect r;
        if (CWnd* w = this->GetWindow(); w && w->GetUpdateRect(&r, FALSE)) r.NormalizeRect();
        else r = this->GetBounds();
        PaintFromBuffer(dc, r);
    }
    void InvalidateLogicalRect(const RECT& rect, BOOL erase, BOOL update) override {
        CWnd* w = this->GetWindow();
        if (!w) return;
        CRect r = rect;
        r.NormalizeRect();
        r.right += 1;
        r.bottom += 1;
        this->LPtoDP(static_cast<RECT&>(r));
        r.NormalizeRect();
        // Only what the view shows is redrawn: a change of a large drawing must not make
        // the buffer paint all of it.
        CRect shown;
        if (shown.IntersectRect(r, this->GetBounds())) m_dirtyRect.UnionRect(m_dirtyRect, shown);
        w->InvalidateRect(&r, erase);
        m_bRefreshPending = true;
        if (update) {
            UpdateBuffer();
            w->UpdateWindow();
        }
    }
    BOOL GetUpdateRect(RECT* rect, BOOL erase) override {
        CRect r;
        const BOOL any = V::GetUpdateRect(&r, erase);
        if (any && !m_dirtyRect.IsRectEmpty()) r.UnionRect(r, m_dirtyRect);
        if (rect) *rect = r;
        return any;
    }
    void OnInitialUpdate() override {
        V::OnInitialUpdate();
        CreateBuffer();
        RefreshBuffer();
    }
    CSize SetSize(int cx, int cy) override {
        const CSize old = V::SetSize(cx, cy);
        if (m_bBuffered && this->GetWindow()) {
            if (!m_pBuffer || IsBufferTooSmall()) {
                DestroyBuffer();
                CreateBuffer();
            }
            RefreshBuffer();
        }
        return old;
    }

protected:
    BOOL m_bBuffered = TRUE;
    std::unique_ptr<IWindowSurface> m_pBuffer;
    CSize m_bufferSize;
    int m_nBufferMargin = 100;
    CRect m_dirtyRect;
    bool m_bRefreshPending = false;
};

// Keeps margins (device pixels) between the area given to the view and the wrapped view.
template <class V>
class MvcWrapper_T : public V {
public:
    using V::V;

    // The outer area stays: the edges move by the change of the margins.
    virtual void SetMargins(const CRect& margins) {
        const CSize outer = m_outer.value_or(V::GetSize() + CSize(m_margins.left + m_margins.right,
                                                                 m_margins.top + m_margins.bottom));
        this->m_rcBounds.left += margins.left - m_margins.left;
        this->m_rcBounds.top += margins.top - m_margins.top;
        m_margins = margins;
        setInnerSize(outer);
    }

    CRect GetMargins() const override { return m_margins; }
    CSize SetSize(int cx, int cy) override {
        m_outer = CSize(cx, cy);
        return setInnerSize(*m_outer);
    }
    CPoint SetOrigin(int x, int y) override { return V::SetOrigin(x + m_margins.left, y + m_margins.top); }

protected:
    // An area smaller than its margins (a window while it is first laid out) leaves the view
    // empty: with a negative size the view's extent would reach back before its origin and it
    // would scroll away from the canvas's corner to keep that inside.
    CSize setInnerSize(CSize outer) {
        const auto inside = [](LONG size, LONG before, LONG after) {
            return size < 0 ? size - before - after : std::max<LONG>(size - before - after, 0);
        };
        return V::SetSize(inside(outer.cx, m_margins.left, m_margins.right),
                          inside(outer.cy, m_margins.top, m_margins.bottom));
    }

    CRect m_margins;
    std::optional<CSize> m_outer;  // the area given, margins included, once it was given
};

// Scroll bars and the size box in the margins of the view, kept in step with the view's
// origin, size, zoom and virtual area; line and wheel steps of 10 logical units.
template <class V>
class MvcScrollWrapper_T : public MvcWrapper_T<V> {
    using Base = MvcWrapper_T<V>;

public:
    template <class... A>
    explicit MvcScrollWrapper_T(A&&... args) : Base(std::forward<A>(args)...) {}
    ~MvcScrollWrapper_T() override {
        m_pHScrollBar.reset();
        m_pVScrollBar.reset();
        m_pSizeBox.reset();
    }

    virtual BOOL CreateScrollBars() {
        CWnd* w = this->GetWindow();
        if (!w) return 0;
        if (IWindowSurfaceHost* host = vld::diagram::SurfaceHostOf(w)) {
            m_nHScrollHeight = host->GetSystemMetrics(SM_CYHSCROLL);
            m_nVScrollWidth = host->GetSystemMetrics(SM_CXVSCROLL);
        }
        m_pSizeBox = NewScrollBar(ScrollBarKind::SizeBox, NextControlId(), m_bShowHScroll && m_bShowVScroll);
        m_pHScrollBar = NewScrollBar(ScrollBarKind::Horizontal, NextControlId(), m_bShowHScroll);
        m_pVScrollBar = NewScrollBar(ScrollBarKind::Vertical, NextControlId(), m_bShowVScroll);
        return 1;
    }
    virtual void SetScrollRanges() {
        if (!barsExist()) return;
        const CPoint o = this->GetVirtualOrigin();
        const CSize s = this->GetVirtualSize();
        m_pHScrollBar->SetRange(o.x, o.x + s.cx);
        m_pVScrollBar->SetRange(o.y, o.y + s.cy);
        m_pHScrollBar->Redraw();
        m_pVScrollBar->Redraw();
    }
    virtual void SetScrollPages(int cx, int cy) {
        if (!barsExist()) return;
        m_pHScrollBar->SetPageSize(cx);
        m_pVScrollBar->SetPageSize(std::abs(cy));
    }
    virtual void SetScrollPagesFromView() {
        const CSize s = this->GetLogicalSize();
        SetScrollPages(s.cx, s.cy);
    }
    // A bar is wanted when its page is smaller than its range; answers whether that changed.
    virtual BOOL UpdateScrollBarVisibility() {
        if (!barsExist()) return FALSE;
        int lo = 0, hi = 0;
        m_pHScrollBar->GetRange(lo, hi);
        const bool wantH = m_pHScrollBar->GetPageSize() < hi - lo;
        m_pVScrollBar->GetRange(lo, hi);
        const bool wantV = m_pVScrollBar->GetPageSize() < hi - lo;
        return ShowScrollBars(wantH, wantV);
    }
    virtual void LayoutScrollBars(int dx, int dy) {
        if (!barsExist()) return;
        const CRect& m = this->m_margins;
        CRect r = this->GetBounds();
        r.left -= m.left;
        r.top -= m.top;
        r.right += m.right;
        r.bottom += m.bottom;
        r.OffsetRect(-dx, -dy);
        m_pHScrollBar->Move(CRect(r.left, r.bottom - m.bottom, r.right - m.right, r.bottom));
        m_pVScrollBar->Move(CRect(r.right - m.right, r.top, r.right, r.bottom - m.bottom));
        if (IsScrollBarVisible(TRUE) && IsScrollBarVisible(FALSE))
            m_pSizeBox->Move(CRect(r.right - m.right, r.bottom - m.bottom, r.right - m.right + m_nVScrollWidth,
                                   r.bottom - m.bottom + m_nHScrollHeight));
        else m_pSizeBox->Move(CRect());
    }
    virtual void InvalidateView(BOOL update) { this->InvalidatePart(this, !m_bNoEraseOnScroll, update); }
    // Control ids of the bars, process-wide from 2561.
    virtual UINT NextControlId() { return vld::diagram::NextScrollBarId(); }
    virtual std::unique_ptr<IScrollBarControl> NewScrollBar(ScrollBarKind kind, UINT id, BOOL visible) {
        IWindowSurfaceHost* host = vld::diagram::SurfaceHostOf(this->GetWindow());
        return host ? host->CreateScrollBar(kind, id, visible) : nullptr;
    }
    virtual BOOL OnHScroll(UINT code, int position, IScrollBarControl* bar) {
        if (!bar || bar != m_pHScrollBar.get()) return 0;
        if (code > SB_THUMBTRACK) return 1;
        const int delta = scrollDelta(code, position, *bar);
        if (delta == 0) return 1;
        const CRect before = this->GetLogicalBounds();
        this->ScrollBy(delta, 0);
        if (this->GetLogicalBounds() != before) InvalidateView(1);
        return 1;
    }
    virtual BOOL OnVScroll(UINT code, int position, IScrollBarControl* bar) {
        if (!bar || bar != m_pVScrollBar.get()) return 0;
        if (code > SB_THUMBTRACK) return 1;
        const int delta = scrollDelta(code, position, *bar) * this->GetYDirection();
        if (delta == 0) return 1;
        const CRect before = this->GetLogicalBounds();
        this->ScrollBy(0, delta);
        if (this->GetLogicalBounds() != before) InvalidateView(1);
        return 1;
    }
    // One notch (120) scrolls one line; with Ctrl, or without a vertical bar, sideways.
    virtual BOOL OnMouseWheel(UINT flags, short delta) {
        const int notches = delta / WHEEL_DELTA;
        if (notches == 0) return 1;
        const CRect before = this->GetLogicalBounds();
        if ((flags & MK_CONTROL) || !IsScrollBarVisible(FALSE)) {
            if (IsScrollBarVisible(TRUE)) this->ScrollBy(-notches * m_nLineStep, 0);
        } else {
            this->ScrollBy(0, -notches * m_nLineStep * this->GetYDirection());
        }
        if (this->GetLogicalBounds() != before) InvalidateView(1);
        return 1;
    }
    // Scrolls the view back inside the virtual area after the view grew or the area shrank.
    // ScrollBy keeps the view inside the area in one step: the origin it sets is not kept again
    // (the scroll bars still hold the old positions there, and would send it on and on).
    virtual void KeepViewInRange() {
        if (!barsExist() || m_bKeepingInRange) return;
        const CPoint o = this->GetLogicalOrigin(), vo = this->GetVirtualOrigin();
        const CSize s = this->GetLogicalSize(), vs = this->GetVirtualSize();
        // Extents near the ends of the coordinate range: formed in 64 bits.
        const long long overX = 0LL + s.cx + o.x - vs.cx - vo.x;
        const long long overY = 0LL + std::abs(0LL + s.cy) + o.y - vs.cy - vo.y;
        const int hPos = m_pHScrollBar->GetPos(), vPos = m_pVScrollBar->GetPos();
        const int dx = overX > 0 && hPos > vo.x ? static_cast<int>(std::min<long long>(hPos, overX)) : 0;
        const int dy = overY >= 1 && vPos > vo.y ? static_cast<int>(std::min<long long>(vPos, overY)) : 0;
        m_bKeepingInRange = true;
        this->ScrollBy(dx, dy);
        m_bKeepingInRange = false;
    }

    void SyncScrollPositions() {
        if (!barsExist()) return;
        const CPoint o = this->GetLogicalOrigin();
        m_pHScrollBar->SetPos(o.x);
        if (this->GetYDirection() == -1) {
            const CPoint vo = this->GetVirtualOrigin();
            const CSize vs = this->GetVirtualSize();
            m_pVScrollBar->SetPos(vo.y + std::abs(vs.cy + vo.y - o.y));
        } else {
            m_pVScrollBar->SetPos(o.y);
        }
        m_pHScrollBar->Redraw();
        m_pVScrollBar->Redraw();
    }
    BOOL IsScrollBarVisible(BOOL horizontal) const {
        const IScrollBarControl* bar = horizontal ? m_pHScrollBar.get() : m_pVScrollBar.get();
        return bar && bar->IsVisible();
    }
    // Answers whether either wish changed.
    BOOL ShowScrollBars(BOOL horizontal, BOOL vertical) {
        const BOOL changed = (horizontal != m_bShowHScroll) || (vertical != m_bShowVScroll);
        m_bShowHScroll = horizontal;
        m_bShowVScroll = vertical;
        if (m_pHScrollBar) m_pHScrollBar->Show(horizontal);
        if (m_pVScrollBar) m_pVScrollBar->Show(vertical);
        if (m_pSizeBox) m_pSizeBox->Show(horizontal && vertical);
        CRect margins;
        if (IsScrollBarVisible(TRUE)) margins.bottom = m_nHScrollHeight;
        if (IsScrollBarVisible(FALSE)) margins.right = m_nVScrollWidth;
        this->SetMargins(margins);
        return changed;
    }

    IScrollBarControl* GetHScrollBar() const { return m_pHScrollBar.get(); }
    IScrollBarControl* GetVScrollBar() const { return m_pVScrollBar.get(); }
    IScrollBarControl* GetSizeBox() const { return m_pSizeBox.get(); }

    // ---- replaced ----
    void OnInitialUpdate() override {
        if (m_bInitialized) return;
        Base::OnInitialUpdate();
        CreateScrollBars();
        SetScrollRanges();
        UpdateScrollBarVisibility();
        SetScrollPagesFromView();
        LayoutScrollBars(0, 0);
        SyncScrollPositions();
        m_bInitialized = TRUE;
    }
    CSize SetZoomFactors(float fx, float fy) override {
        const CSize size = Base::SetZoomFactors(fx, fy);
        if (barsExist()) {
            KeepViewInRange();
            const CSize s = this->GetLogicalSize();
            SetScrollPages(s.cx, s.cy);
            if (UpdateScrollBarVisibility()) LayoutScrollBars(0, 0);
        }
        InvalidateView(0);
        return size;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        auto* bar = reinterpret_cast<IScrollBarControl*>(lParam);
        const UINT code = LOWORD(wParam);
        switch (message) {
            case WM_HSCROLL: {
                const BOOL handled = OnHScroll(code, trackPosition(code, wParam, bar), bar);
                if (handled && m_pVScrollBar) m_pVScrollBar->Redraw();
                if (result) *result = 0;
                return handled;
            }
            case WM_VSCROLL: {
                const BOOL handled = OnVScroll(code, trackPosition(code, wParam, bar), bar);
                if (handled && m_pHScrollBar) m_pHScrollBar->Redraw();
                if (result) *result = 0;
                return handled;
            }
            case WM_MOUSEWHEEL:
                OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam));
                if (m_pHScrollBar) m_pHScrollBar->Redraw();
                if (m_pVScrollBar) m_pVScrollBar->Redraw();
                if (result) *result = 0;
                return 1;
            default: return Base::OnWndMsg(message, wParam, lParam, result);
        }
    }
    CPoint SetLogicalOrigin(int x, int y) override {
        const CPoint old = Base::SetLogicalOrigin(x, y);
        LayoutScrollBars(0, 0);
        if (barsExist()) {
            KeepViewInRange();
            SyncScrollPositions();
        }
        return old;
    }
    CSize SetLogicalSize(int cx, int cy) override {
        const CSize old = Base::SetLogicalSize(cx, cy);
        if (barsExist()) {
            KeepViewInRange();
            SetScrollPagesFromView();
            LayoutScrollBars(0, 0);
            if (UpdateScrollBarVisibility()) LayoutScrollBars(0, 0);
            SyncScrollPositions();
        }
        return old;
    }
    void SetVirtualOrigin(int x, int y) override {
        Base::SetVirtualOrigin(x, y);
        afterVirtualChange();
    }
    void SetVirtualSize(SIZE size) override { SetVirtualSize(size.cx, size.cy); }
    void SetVirtualSize(int cx, int cy) override {
        Base::SetVirtualSize(cx, cy);
        afterVirtualChange();
    }
    CSize SetDeviceExtent(int cx, int cy) override {
        const CSize old = Base::SetDeviceExtent(cx, cy);
        LayoutScrollBars(0, 0);
        if (barsExist()) {
            KeepViewInRange();
            SetScrollPagesFromView();
            UpdateScrollBarVisibility();
        }
        return old;
    }
    CSize SetLogicalExtent(int cx, int cy) override {
        const CSize old = Base::SetLogicalExtent(cx, cy);
        if (barsExist()) {
            KeepViewInRange();
            SetScrollPagesFromView();
            if (UpdateScrollBarVisibility()) LayoutScrollBars(0, 0);
        }
        return old;
    }
    CSize SetSize(int cx, int cy) override {
        const CSize old = Base::SetSize(cx, cy);
        LayoutScrollBars(0, 0);
        if (barsExist()) {
            KeepViewInRange();
            SetScrollPagesFromView();
            if (UpdateScrollBarVisibility()) LayoutScrollBars(0, 0);
        }
        return old;
    }
    CPoint SetOrigin(int x, int y) override {
        const CPoint old = Base::SetOrigin(x, y);
        SyncScrollPositions();
        return old;
    }

protected:
    bool barsExist() const { return m_pHScrollBar && m_pVScrollBar && m_pSizeBox; }
    int scrollDelta(UINT code, int position, const IScrollBarControl& bar) const {
        switch (code) {
            case SB_LINELEFT: return -m_nLineStep;
            case SB_LINERIGHT: return m_nLineStep;
            case SB_PAGELEFT: return -bar.GetPageSize();
            case SB_PAGERIGHT: return bar.GetPageSize();
            default: return position - bar.GetPos();
        }
    }
    // The thumb positions of the messages hold 16 bits; a bar of ours gives the full one.
    int trackPosition(UINT code, WPARAM wParam, IScrollBarControl* bar) const {
        const bool ours = bar && (bar == m_pHScrollBar.get() || bar == m_pVScrollBar.get());
        if (ours && (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)) return bar->GetTrackPos();
        return static_cast<SHORT>(HIWORD(wParam));
    }
    void afterVirtualChange() {
        if (!barsExist()) return;
        SetScrollRanges();
        KeepViewInRange();
        SetScrollPagesFromView();
        SyncScrollPositions();
        if (UpdateScrollBarVisibility()) LayoutScrollBars(0, 0);
    }

    std::unique_ptr<IScrollBarControl> m_pHScrollBar;
    std::unique_ptr<IScrollBarControl> m_pVScrollBar;
    std::unique_ptr<IScrollBarControl> m_pSizeBox;
    int m_nLineStep = 10;
    bool m_bKeepingInRange = false;
    int m_nHScrollHeight = 16;
    int m_nVScrollWidth = 16;
    BOOL m_bInitialized = FALSE;
    BOOL m_bNoEraseOnScroll = FALSE;
    BOOL m_bShowHScroll = TRUE;
    BOOL m_bShowVScroll = TRUE;
};

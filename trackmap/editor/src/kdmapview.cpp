/*
 * Shows the map in a window: CKDMapView ties a document to its viewport, offers commands to the
 * base class and then to the viewport's controller, and paints. OnCreate has to run before
 * OnInitialUpdate, which reads the model that OnCreate sets. A paint runs from OnPaint to OnDraw,
 * where VLDCMemDC supplies the context the viewport draws on and its destructor copies the
 * finished pixels to the window.
 */
#include "vld/trackmap/kdmapview.h"

#include "vld/trackmap/kdmapdoc.h"

// ================================ viewport ================================

void CKDMapViewport::OnInitialUpdate() {
    SetMapMode(MM_ISOTROPIC);
    SetLogicalExtent(680, 520);
    SetDeviceExtent(680, 520);
    SetOrigin(0, 0);
    m_bSnapToGrid = FALSE;
    m_bGridVisible = FALSE;
    if (CODModel* m = GetODModel()) {
        // Starting 20 units above and left of the canvas leaves a margin there.
        const CPoint origin = m->GetCanvasOrigin();
        SetVirtualOrigin(origin.x - 20, origin.y - 20);
        SetVirtualSize(m->GetCanvasSize());
    }
    RecalcForWindowDC();
    InvalidateSelf(TRUE, FALSE);
}

BOOL CKDMapViewport::CreateController() {
    SetController(new CKDMapController(this, m_linkOptions), TRUE);
    return TRUE;
}

// Null when there is no controller or it is of another class, so callers have to test the result.
CKDMapController* CKDMapViewport::GetMapController() const { return dynamic_cast<CKDMapController*>(GetController()); }

// The border counts on both sides: 640 by 480 with a border of 20 gives 680 by 520. An extent of
// zero or less keeps the former one.
void CKDMapViewport::SetCanvasExtent(int border, int width, int height) {
    const int cx = width + 2 * border, cy = height + 2 * border;
    if (cx <= 0 || cy <= 0) return;
    SetLogicalExtent(cx, cy);
    SetDeviceExtent(cx, cy);
    if (CODModel* m = GetODModel()) SetVirtualSize(m->GetCanvasSize());
    RecalcForWindowDC();
    InvalidateSelf(TRUE, FALSE);
}

void CKDMapViewport::ZoomToComponents(const CODComponentSet& components) {
    CRect u;
    bool any = false;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        if (!components[i]) continue;
        const CRect r = components[i]->GetRegion().GetBounds();
        if (!any) u = r;
        else u.UnionRect(u, r);
        any = true;
    }
    // A union without width or height, such as that of a single level line, leaves the zoom alone.
    if (!any || u.Width() == 0 || u.Height() == 0) return;
    // Adds 500 units on each side, so a box 100 wide is shown as 1100 wide.
    u.InflateRect(500, 500);
    ZoomToRect(u);
}

// ================================ off-screen paint ================================

VLDCMemDC::VLDCMemDC(CDC* target, IWindowSurfaceHost* host, const CRect& deviceRect)
    : m_target(target), m_rect(deviceRect) {
    m_rect.NormalizeRect();
    if (target == nullptr) return;
    // A printer, or a window that offers no raster, is drawn on as it is.
    if (vld::diagram::IsPrintingDC(target) || host == nullptr) {
        m_dc = target;
        return;
    }
    if (m_rect.IsRectEmpty() || m_rect.right <= 0 || m_rect.bottom <= 0) return;
    // The raster reaches to the rectangle's far corner, so its pixels sit where the window's do.
    m_surface = host->CreateSurface(m_rect.right, m_rect.bottom);
    // Without a usable surface, drawing goes straight to the target.
    if (!m_surface || !m_surface->GetDC()) {
        m_surface.reset();
        m_dc = target;
        return;
    }
    m_dc = m_surface->GetDC();
    m_saved = m_dc->SaveDC();
    m_dc->IntersectClipRect(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
}

VLDCMemDC::~VLDCMemDC() {
    if (!m_surface) return;
    m_dc->RestoreDC(m_saved);
    // The copy rectangle is in device pixels, so the target is switched to MM_TEXT with zero
    // origins and its own mapping is put back afterwards.
    const int mode = m_target->GetMapMode();
    const CPoint windowOrg = m_target->GetWindowOrg(), viewportOrg = m_target->GetViewportOrg();
    const CSize windowExt = m_target->GetWindowExt(), viewportExt = m_target->GetViewportExt();
    m_target->SetMapMode(MM_TEXT);
    m_target->SetWindowOrg(0, 0);
    m_target->SetViewportOrg(0, 0);
    m_surface->CopyTo(m_target, m_rect);
    m_target->SetMapMode(mode);
    // Only these two modes take extents, and MM_ISOTROPIC needs the window extent set before the
    // viewport extent.
    if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
        m_target->SetWindowExt(windowExt.cx, windowExt.cy);
        m_target->SetViewportExt(viewportExt.cx, viewportExt.cy);
    }
    m_target->SetWindowOrg(windowOrg.x, windowOrg.y);
    m_target->SetViewportOrg(viewportOrg.x, viewportOrg.y);
}

// ================================ view ================================

CKDMapView::CKDMapView(HWND host, KDLinkOptions options) : CViewportWnd(host) {
    m_viewport.SetLinkOptions(std::move(options));
    SetViewport(&m_viewport);
}

CKDMapView::~CKDMapView() {
    // The document tests its view pointer before use, so clearing it stops calls into a destroyed
    // window.
    if (m_doc) m_doc->SetView(nullptr);
}

void CKDMapView::OnCreate(CKDMapDoc* doc) {
    m_doc = doc;
    m_viewport.SetModel(doc ? doc->GetModel() : nullptr);
    m_viewport.AttachWindow(this, nullptr);
    if (doc) doc->SetView(this);
}

void CKDMapView::OnInitialUpdate() { m_viewport.OnInitialUpdate(); }

BOOL CKDMapView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The viewport paints every pixel, so the background is never erased.
    if (message == WM_ERASEBKGND) {
        if (result) *result = 0;
        return TRUE;
    }
    return CViewportWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CKDMapView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    if (CViewportWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    if (!m_doc) return FALSE;
    if (CKDMapController* c = Controller()) return c->OnCmdMsg(id, code, extra, handlerInfo);
    return FALSE;
}

void CKDMapView::OnPaint() {
    MvcViewport::DC window(&m_viewport, FALSE);
    CRect rect;
    // With no update region the whole client area is drawn.
    if (!GetUpdateRect(&rect, FALSE)) GetClientRect(&rect);
    OnDraw(window, rect);
    ValidateRect(nullptr);
}

void CKDMapView::OnDraw(CDC* target, const CRect& deviceRect) {
    if (!m_doc) return;
    VLDCMemDC memory(target, vld::diagram::SurfaceHostOf(this), deviceRect);
    CDC* dc = memory.GetDC();
    if (dc == nullptr) return;
    // The state is restored before "memory" goes out of scope and copies its surface.
    const int saved = dc->SaveDC();
    m_viewport.OnPrepareDC(dc);
    m_viewport.Draw(dc);
    dc->RestoreDC(saved);
}

void CKDMapView::OnSize(int cx, int cy) {
    m_viewport.SetSize(cx, cy);
    m_viewport.InvalidateSelf(TRUE, FALSE);
}

#pragma once
// The map's view: a window object over the program's window host that shows the map through
// CKDMapViewport (with scroll bars) and paints each exposed area off screen first.
#include <memory>

#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/diagram/mvc/wrappers.h"
#include "vld/trackmap/kdmapcontroller.h"
#include "vld/wndsurface.h"

class CKDMapDoc;

class CKDMapViewport : public CODViewport, public IKDMapCanvas {
public:
    // Isotropic, 680 x 520 both ways, the model's canvas from (origin - 20).
    void OnInitialUpdate() override;
    BOOL CreateController() override;
    // Both extents (width + 2 x border, height + 2 x border), so 100 % shows a pixel per unit.
    void SetCanvasExtent(int border, int width, int height) override;
    // The union of the components' regions, 500 units larger on every side, fills the window;
    // nothing happens when the union has no width or no height.
    virtual void ZoomToComponents(const CODComponentSet& components);
    CKDMapController* GetMapController() const;
    // Where the controller's tracker link looks for trackers; set before the controller is made.
    void SetLinkOptions(KDLinkOptions options) { m_linkOptions = std::move(options); }

private:
    KDLinkOptions m_linkOptions;
};

using CKDMapScrollViewport = MvcScrollWrapper_T<CKDMapViewport>;

// A paint's off-screen picture: drawing goes to a raster of the window (target coordinates
// kept) and is copied onto the target in one block when it ends. A printer's context is drawn
// on directly; an empty area draws nothing.
class VLDCMemDC {
public:
    VLDCMemDC(CDC* target, IWindowSurfaceHost* host, const CRect& deviceRect);
    ~VLDCMemDC();
    VLDCMemDC(const VLDCMemDC&) = delete;
    VLDCMemDC& operator=(const VLDCMemDC&) = delete;

    // Where to draw: the raster's context, the target itself, or null for an empty area.
    CDC* GetDC() const { return m_dc; }
    bool IsBuffered() const { return m_surface != nullptr; }
    const CRect& GetRect() const { return m_rect; }

private:
    CDC* m_target;
    CDC* m_dc = nullptr;
    std::unique_ptr<IWindowSurface> m_surface;
    CRect m_rect;
    int m_saved = 0;
};

class CKDMapView : public CViewportWnd {
public:
    // options: where the controller's tracker link looks for trackers (the real network by
    // default).
    explicit CKDMapView(HWND host = nullptr, KDLinkOptions options = {});
    ~CKDMapView() override;

    // Creates the viewport on the window with the document's model and tells the document.
    void OnCreate(CKDMapDoc* doc);
    void OnInitialUpdate();
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Commands go to the view first, then the viewport and its controller.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // Draws the device rectangle through an off-screen picture (straight onto a printer).
    void OnDraw(CDC* target, const CRect& deviceRect);

    CKDMapScrollViewport& Viewport() { return m_viewport; }
    CKDMapController* Controller() const { return m_viewport.GetMapController(); }
    CKDMapDoc* GetDocument() const { return m_doc; }

protected:
    void OnPaint() override;
    void OnSize(int cx, int cy) override;

private:
    CKDMapDoc* m_doc = nullptr;
    CKDMapScrollViewport m_viewport;
};

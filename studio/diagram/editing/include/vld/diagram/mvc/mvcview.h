#pragma once
// The view side of the model-view-controller base: visual parts inside parents, the logical
// part with its own coordinate system and magnification, and the viewport bound to a window,
// observing a model, holding a controller and routing the window's messages.
#include <memory>
#include <vector>

#include "vld/diagram/mvc/events.h"
#include "vld/diagram/mvc.h"
#include "vld/dc.h"
#include "vld/wnd.h"

inline constexpr GUID IID_ILogCoordinates = vld::com::MakeGuid("{9EBF6B30-E26A-4CEA-BA7F-2C7E8220AA58}");
inline constexpr GUID IID_IZoom = vld::com::MakeGuid("{8407B2B4-4B5E-11D3-AF1B-006008AFE059}");
inline constexpr GUID IID_IWindowHolder = vld::com::MakeGuid("{722E1FCB-034F-4030-A600-3140A9D23DB4}");

class MvcController;

// A logical coordinate system: mapping mode, logical origin, logical and device extents.
class ILogCoordinates : public IQueryGuid {
public:
    virtual CPoint GetLogicalOrigin() const = 0;
    virtual CSize GetLogicalSize() = 0;
    virtual CPoint GetVirtualOrigin() = 0;
    virtual CSize GetVirtualSize() = 0;
    virtual int GetMapMode() const = 0;
    virtual CSize GetDeviceExtent() const = 0;
    virtual CSize GetLogicalExtent() const = 0;
    virtual int GetYDirection() const = 0;
    // Arithmetic conversions through GetScale.
    virtual void LogicalToDeviceSize(SIZE& size) = 0;
    virtual void LogicalToDeviceRect(RECT& rect) = 0;
    virtual void LogicalToDevicePoints(POINT* points, int count) = 0;
    virtual void DeviceToLogicalSize(SIZE& size) = 0;
    virtual void DeviceToLogicalRect(RECT& rect) = 0;
    virtual void DeviceToLogicalPoints(POINT* points, int count) = 0;
    // The exact forms: a viewport converts through a prepared context of its window.
    virtual void LPtoDP(SIZE& size) = 0;
    virtual void LPtoDP(RECT& rect) = 0;
    virtual void LPtoDP(POINT* points, int count) = 0;
    virtual void DPtoLP(SIZE& size) = 0;
    virtual void DPtoLP(RECT& rect) = 0;
    virtual void DPtoLP(POINT* points, int count) = 0;
    virtual CPoint SetLogicalOrigin(int x, int y) = 0;
    virtual CSize SetLogicalSize(int cx, int cy) = 0;
    virtual void SetVirtualOrigin(int x, int y) = 0;
    virtual void SetVirtualSize(SIZE size) = 0;
    virtual void SetVirtualSize(int cx, int cy) = 0;
    virtual int SetMapMode(int mode) = 0;
    virtual CSize SetDeviceExtent(int cx, int cy) = 0;
    virtual CSize SetLogicalExtent(int cx, int cy) = 0;
    virtual BOOL IsFixedMode() const = 0;
    virtual void GetScale(float& sx, float& sy) = 0;

protected:
    ~ILogCoordinates() = default;
};

// Magnification: a percentage p is kept as the 32-bit float factor 100 / p by which the
// logical extent is multiplied.
class IZoom : public IQueryGuid {
public:
    virtual CSize SetMagnification(int px, int py) = 0;
    virtual CSize GetMagnification() const = 0;
    virtual CSize IncreaseMagnification(int dx, int dy) = 0;
    virtual CSize DecreaseMagnification(int dx, int dy) = 0;
    virtual void ApplyZoom(SIZE& logicalExtent, SIZE& deviceExtent) const = 0;

protected:
    ~IZoom() = default;
};

// A visual part with a logical coordinate system and a magnification.
class CMvcLogicalPart : public MvcVisualPart, public ILogCoordinates, public IZoom {
public:
    CMvcLogicalPart() = default;
    ~CMvcLogicalPart() override = default;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;

    // ---- ILogCoordinates ----
    CPoint GetLogicalOrigin() const override { return m_logOrigin; }
    CSize GetLogicalSize() override;
    CPoint GetVirtualOrigin() override { return CPoint(); }
    CSize GetVirtualSize() override { return GetLogicalSize(); }
    int GetMapMode() const override { return m_mapMode; }
    CSize GetDeviceExtent() const override { return m_devExtent; }
    CSize GetLogicalExtent() const override { return m_logExtent; }
    int GetYDirection() const override;
    void LogicalToDeviceSize(SIZE& size) override;
    void LogicalToDeviceRect(RECT& rect) override;
    void LogicalToDevicePoints(POINT* points, int count) override;
    void DeviceToLogicalSize(SIZE& size) override;
    void DeviceToLogicalRect(RECT& rect) override;
    void DeviceToLogicalPoints(POINT* points, int count) override;
    void LPtoDP(SIZE& size) override { LogicalToDeviceSize(size); }
    void LPtoDP(RECT& rect) override { LogicalToDeviceRect(rect); }
    void LPtoDP(POINT* points, int count) override { LogicalToDevicePoints(points, count); }
    void DPtoLP(SIZE& size) override { DeviceToLogicalSize(size); }
    void DPtoLP(RECT& rect) override { DeviceToLogicalRect(rect); }
    void DPtoLP(POINT* points, int count) override { DeviceToLogicalPoints(points, count); }
    CPoint SetLogicalOrigin(int x, int y) override;
    CSize SetLogicalSize(int cx, int cy) override;
    void SetVirtualOrigin(int, int) override {}
    void SetVirtualSize(SIZE) override {}
    void SetVirtualSize(int, int) override {}
    int SetMapMode(int mode) override;
    CSize SetDeviceExtent(int cx, int cy) override;
    CSize SetLogicalExtent(int cx, int cy) override;
    BOOL IsFixedMode() const override { return m_mapMode != MM_ISOTROPIC && m_mapMode != MM_ANISOTROPIC; }
    void GetScale(float& sx, float& sy) override;

    // ---- IZoom ----
    CSize SetMagnification(int px, int py) override;
    CSize GetMagnification() const override;
    CSize IncreaseMagnification(int dx, int dy) override;
    CSize DecreaseMagnification(int dx, int dy) override;
    void ApplyZoom(SIZE& logicalExtent, SIZE& deviceExtent) const override;
    float GetZoomX() const { return m_zoomX; }
    float GetZoomY() const { return m_zoomY; }

    // ---- logical part ----
    void InvalidatePart(IVisual* part, BOOL erase, BOOL update) override;
    virtual void CenterOnPoint(int x, int y);
    virtual void SetAxisExtents(int axis, int logical, int device);
    virtual void GetAxisExtents(int axis, int& logical, int& device) const;
    virtual CSize SetZoomFactors(float fx, float fy);
    virtual CSize MultiplyZoom(float fx, float fy) { return SetZoomFactors(m_zoomX * fx, m_zoomY * fy); }
    // Scrolls within the virtual area; a view wider than the area aligns with its left edge.
    virtual CRect ScrollBy(int dx, int dy);
    virtual CRect ScrollLineBack(int axis);
    virtual CRect ScrollLineForward(int axis);
    virtual CRect ScrollPageBack(int axis);
    virtual CRect ScrollPageForward(int axis);
    // Scales the device extent when the context's pixels per inch differ from the screen's.
    virtual BOOL AdjustExtentsForDevice(CDC* dc, SIZE& deviceExtent);
    // From the logical origin to origin + logical size, normalised.
    CRect GetLogicalBounds();

protected:
    int m_mapMode = MM_ANISOTROPIC;
    CPoint m_logOrigin;
    CSize m_logExtent{1, 1};
    CSize m_devExtent{1, 1};
    float m_zoomX = 1.0f;
    float m_zoomY = 1.0f;
};

// Listeners held by one reference each, in the order added (duplicates allowed).
class CEventListenerList {
public:
    CEventListenerList() = default;
    CEventListenerList(const CEventListenerList&) = delete;
    CEventListenerList& operator=(const CEventListenerList&) = delete;
    ~CEventListenerList() { Clear(); }
    BOOL Add(IEventListener* listener);
    // Removes and releases the first entry equal to it.
    BOOL Remove(IEventListener* listener);
    // Every listener's HandleEvent in order, none skipped; TRUE when one handled it.
    BOOL Route(IEvent* event);
    // Releases every listener, last first.
    void Clear();
    int GetCount() const { return static_cast<int>(m_list.size()); }
    IEventListener* GetAt(int i) const { return m_list[static_cast<std::size_t>(i)]; }

private:
    std::vector<IEventListener*> m_list;
};

// The viewport base: a logical part that observes one model, holds one controller and
// routes events to its listeners.
class CMvcViewport : public CMvcLogicalPart, public IObserver, public IEventRouter {
public:
    CMvcViewport() = default;
    CMvcViewport(const CMvcViewport&) = delete;
    CMvcViewport& operator=(const CMvcViewport&) = delete;
    ~CMvcViewport() override;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage*) override {}

    // ---- IEventRouter ----
    // A mouse event outside the logical bounds is not handled; otherwise the controller's
    // router first, then every listener.
    BOOL RouteEvent(IEvent* event) override;
    BOOL AddListener(IEventListener* listener) override { return m_listeners.Add(listener); }
    BOOL RemoveListener(IEventListener* listener) override { return m_listeners.Remove(listener); }
    const CEventListenerList& Listeners() const { return m_listeners; }

    // ---- viewport ----
    virtual BOOL SetBounds(void* ignored, const CRect& rect);
    virtual CMvcModel* GetModel() const { return m_pModel; }
    virtual void SetModel(CMvcModel* model);
    virtual BOOL CreateController() { return 1; }
    virtual void SetController(MvcController* controller, BOOL owns);
    virtual MvcController* GetController() const { return m_pController; }
    // Act on the window a viewport reports through the window-holder face; no viewport
    // answers it, so both do nothing.
    void ValidateDeviceRect(const RECT&) override {}
    virtual void InvalidateDeviceRect(const RECT&, BOOL) {}

protected:
    CEventListenerList m_listeners;
    CMvcModel* m_pModel = nullptr;
    MvcController* m_pController = nullptr;
    BOOL m_bOwnsController = FALSE;
};

// A viewport bound to a window.
class MvcViewport : public CMvcViewport {
public:
    explicit MvcViewport(MvcVisualPart* parent = nullptr) { m_pParent = parent; }
    ~MvcViewport() override = default;

    // A context of the viewport's window, prepared with the viewport's mapping on request,
    // given back when it goes.
    class DC {
    public:
        // The window's context, or a screen-compatible one when there is no window. Throws
        // CResourceException when no context can be had.
        DC(MvcViewport* viewport, BOOL prepare);
        ~DC();
        DC(const DC&) = delete;
        DC& operator=(const DC&) = delete;
        CDC* operator->() const { return m_pDC; }
        CDC* get() const { return m_pDC; }
        operator CDC*() const { return m_pDC; }

        // Text and visibility go straight to the window's context.
        BOOL PtVisible(int x, int y) const { return m_pDC->PtVisible(x, y); }
        BOOL RectVisible(const RECT* rect) const { return m_pDC->RectVisible(rect); }
        BOOL TextOut(int x, int y, std::string_view text) { return m_pDC->TextOut(x, y, text); }
        BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, std::string_view text, const int* dx = nullptr) {
            return m_pDC->ExtTextOut(x, y, options, rect, text, dx);
        }
        // The packed extent unpacked as signed 16-bit halves.
        CSize TabbedTextOut(int x, int y, std::string_view text, int tabCount, const int* tabStops, int tabOrigin) {
            const auto packed = static_cast<unsigned long>(m_pDC->TabbedTextOut(x, y, text, tabCount, tabStops, tabOrigin));
            return CSize(static_cast<SHORT>(packed & 0xFFFFu), static_cast<SHORT>((packed >> 16) & 0xFFFFu));
        }
        int DrawText(std::string_view text, RECT* rect, UINT format) { return m_pDC->DrawText(text, rect, format); }
        int DrawTextEx(std::string_view text, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
            return m_pDC->DrawTextEx(text, rect, format, params);
        }
        BOOL GrayString(const CBrush* brush, std::string_view text, int x, int y) {
            return m_pDC->GrayString(brush, text, x, y);
        }
        int Escape(int escape, int inCount, const char* inData, void* outData) {
            return m_pDC->Escape(escape, inCount, inData, outData);
        }

    private:
        CWnd* m_pWnd = nullptr;
        CDC* m_pDC = nullptr;
        std::unique_ptr<CDC> m_screen;
    };

    // Sets the mapping: the viewport origin at the device origin, window origin and extents
    // from the logical coordinates, the zoom applied to both extents in the anisotropic mode.
    void PrepareDC(CDC* dc) override;
    void OnPrepareDC(CDC* dc) { PrepareDC(dc); }

    // ---- exact conversions: through a context prepared with the viewport's mapping (a
    // measuring context of the screen's resolution, so no window is needed) ----
    void LPtoDP(SIZE& size) override;
    void LPtoDP(RECT& rect) override;
    void LPtoDP(POINT* points, int count) override;
    void DPtoLP(SIZE& size) override;
    void DPtoLP(RECT& rect) override;
    void DPtoLP(POINT* points, int count) override;

    BOOL OnCreate() override;
    void InvalidateLogicalRect(const RECT& rect, BOOL erase, BOOL update) override;
    virtual BOOL AttachWindow(CWnd* window, MvcVisualPart* parent);
    virtual CWnd* GetWindow() const { return m_pWindow; }
    virtual BOOL ContainsDevicePoint(POINT point);
    // The routing entry of the window's messages: the capture holder first, then events,
    // then the controller. A handler's exception stops here: the message answers 0.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
    virtual BOOL GetUpdateRect(RECT* rect, BOOL erase);
    virtual void PrepareDCHook(CDC*) {}
    virtual CEventFactory* GetEventFactory() { return nullptr; }

protected:
    BOOL routeWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL routeCmdMsg(UINT id, int code, void* extra, void* handlerInfo);

    CWnd* m_pWindow = nullptr;
};

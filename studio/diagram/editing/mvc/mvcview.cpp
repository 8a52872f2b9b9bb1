/*
 * Maps between logical and device coordinates, scrolls and zooms inside a virtual area, and routes
 * input for a viewport onto a model. CMvcLogicalPart holds the origin, extents and zoom factors
 * that every mapping is derived from; CMvcViewport adds the model, the controller and the
 * listeners; MvcViewport ties these to a window and converts through a prepared device context. A
 * window message goes to the controller that holds the capture, then as an event through
 * RouteEvent, and last in raw form to the viewport's own controller. Changing the model or
 * controller must go through the setters, which keep observation and ownership in step.
 */
#include "vld/diagram/mvc/mvcview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>

#include "vld/diagram/controller/mvccontroller.h"
#include "vld/fwexcept.h"
#include "vld/measuring_dc.h"

// ---- logical part ----

BOOL CMvcLogicalPart::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    if (guid == IID_IZoom) *ppvObj = static_cast<IZoom*>(this);
    else if (guid == IID_ILogCoordinates) *ppvObj = static_cast<ILogCoordinates*>(this);
    else return CMvcVisualComponent::QueryGuid(guid, ppvObj);
    return TRUE;
}

// The device size is converted with the zoom in force. MvcViewport's conversion uses the absolute
// extents, so the direction of y is put back here: the height is negative when y runs upwards.
CSize CMvcLogicalPart::GetLogicalSize() {
    CSize s = GetSize();
    DPtoLP(s);
    s.cy *= GetYDirection();
    return s;
}

int CMvcLogicalPart::GetYDirection() const {
    if (m_mapMode >= MM_LOMETRIC && m_mapMode <= MM_HIENGLISH) return -1;
    // Extents of opposite sign flip the axis. A zero extent has no sign and counts as not flipped.
    if ((m_logExtent.cy < 0 && m_devExtent.cy > 0) || (m_logExtent.cy > 0 && m_devExtent.cy < 0)) return -1;
    return 1;
}

// The scale is logical units per device unit, zoom included: 200 logical over 100 device at a zoom
// factor of 0.5 gives 100 / 100 = 1. A device extent of 0 gives 1 instead of a division by zero.
void CMvcLogicalPart::GetScale(float& sx, float& sy) {
    CSize l = m_logExtent, d = m_devExtent;
    ApplyZoom(l, d);
    sx = d.cx ? static_cast<float>(l.cx) / static_cast<float>(d.cx) : 1.0f;
    sy = d.cy ? static_cast<float>(l.cy) / static_cast<float>(d.cy) : 1.0f;
}

void CMvcLogicalPart::LogicalToDevicePoints(POINT* points, int count) {
    if (!points) return;
    float sx, sy;
    GetScale(sx, sy);
    const CPoint o = GetOrigin();
    for (int i = 0; i < count; ++i) {
        // With logical origin 100, scale 2 and device origin 10, the point 150 becomes (150 - 100)
        // / 2 + 10 = 35. The reverse conversion gives 2 * (35 - 10) + 100 = 150. Casts cut
        // fractions towards zero, so a round trip can lose a unit.
        points[i].x = static_cast<LONG>(static_cast<float>(points[i].x - m_logOrigin.x) / sx) + o.x;
        points[i].y = static_cast<LONG>(static_cast<float>(points[i].y - m_logOrigin.y) / sy) + o.y;
    }
}

void CMvcLogicalPart::DeviceToLogicalPoints(POINT* points, int count) {
    if (!points) return;
    float sx, sy;
    GetScale(sx, sy);
    const CPoint o = GetOrigin();
    for (int i = 0; i < count; ++i) {
        points[i].x = static_cast<LONG>(sx * static_cast<float>(points[i].x - o.x)) + m_logOrigin.x;
        points[i].y = static_cast<LONG>(sy * static_cast<float>(points[i].y - o.y)) + m_logOrigin.y;
    }
}

void CMvcLogicalPart::LogicalToDeviceSize(SIZE& size) {
    float sx, sy;
    GetScale(sx, sy);
    size.cx = static_cast<LONG>(static_cast<float>(size.cx) / sx);
    size.cy = static_cast<LONG>(static_cast<float>(size.cy) / sy);
}

void CMvcLogicalPart::DeviceToLogicalSize(SIZE& size) {
    float sx, sy;
    GetScale(sx, sy);
    size.cx = static_cast<LONG>(static_cast<float>(size.cx) * sx);
    size.cy = static_cast<LONG>(static_cast<float>(size.cy) * sy);
}

// A RECT is laid out as two POINTs, left-top and right-bottom. On a flipped axis the result can
// have top below bottom, so a caller that needs order must normalize it.
void CMvcLogicalPart::LogicalToDeviceRect(RECT& rect) { LogicalToDevicePoints(reinterpret_cast<POINT*>(&rect), 2); }
void CMvcLogicalPart::DeviceToLogicalRect(RECT& rect) { DeviceToLogicalPoints(reinterpret_cast<POINT*>(&rect), 2); }

CPoint CMvcLogicalPart::SetLogicalOrigin(int x, int y) {
    const CPoint old = m_logOrigin;
    m_logOrigin = CPoint(x, y);
    return old;
}

// What is stored is the device size, converted at the current zoom. A later zoom change therefore
// alters the logical size again.
CSize CMvcLogicalPart::SetLogicalSize(int cx, int cy) {
    const CSize old = GetLogicalSize();
    CSize s(cx, cy);
    LogicalToDeviceSize(s);
    SetSize(s.cx, s.cy);
    return old;
}

int CMvcLogicalPart::SetMapMode(int mode) {
    const int old = m_mapMode;
    m_mapMode = mode;
    return old;
}

CSize CMvcLogicalPart::SetDeviceExtent(int cx, int cy) {
    const CSize old = m_devExtent;
    // In a fixed mode the extents belong to the mode, so the request is ignored and the old value
    // still comes back.
    if (!IsFixedMode()) m_devExtent = CSize(cx, cy);
    return old;
}

CSize CMvcLogicalPart::SetLogicalExtent(int cx, int cy) {
    const CSize old = m_logExtent;
    if (!IsFixedMode()) m_logExtent = CSize(cx, cy);
    return old;
}

CSize CMvcLogicalPart::SetMagnification(int px, int py) {
    // A percentage of 0 or less has no factor; the zoom stays.
    if (px <= 0 || py <= 0) return GetLogicalSize();
    // The factor is the inverse of the percentage: 200 percent gives 0.5, which halves the logical
    // extent and so doubles what is drawn.
    return SetZoomFactors(100.0f / static_cast<float>(px), 100.0f / static_cast<float>(py));
}

CSize CMvcLogicalPart::GetMagnification() const {
    // In single precision, as the factors are kept: 300 reads back as 300, 175 as 174.
    return CSize(static_cast<LONG>(100.0f / m_zoomX), static_cast<LONG>(100.0f / m_zoomY));
}

// The step starts from the truncated percentage, so 10 added to a zoom of 175 asks for 174 + 10 =
// 184.
CSize CMvcLogicalPart::IncreaseMagnification(int dx, int dy) {
    const CSize p = GetMagnification();
    return SetMagnification(p.cx + dx, p.cy + dy);
}

CSize CMvcLogicalPart::DecreaseMagnification(int dx, int dy) {
    const CSize p = GetMagnification();
    // A step that reaches 0 or less on either axis, such as 50 - 60, is refused by
    // SetMagnification for both axes.
    return SetMagnification(p.cx - dx, p.cy - dy);
}

void CMvcLogicalPart::ApplyZoom(SIZE& logicalExtent, SIZE&) const {
    // The floor of 1 keeps the scale from becoming 0, which the logical-to-device conversions
    // divide by. The device extent is left as it is.
    logicalExtent.cx = std::max<LONG>(1, static_cast<LONG>(m_zoomX * static_cast<float>(logicalExtent.cx)));
    logicalExtent.cy = std::max<LONG>(1, static_cast<LONG>(m_zoomY * static_cast<float>(logicalExtent.cy)));
}

void CMvcLogicalPart::InvalidatePart(IVisual* part, BOOL erase, BOOL update) {
    if (!part) return;
    if (part == static_cast<IVisual*>(this)) {
        InvalidateLogicalRect(GetLogicalBounds(), erase, update);
        return;
    }
    MvcVisualPart::InvalidatePart(part, erase, update);
}

void CMvcLogicalPart::CenterOnPoint(int x, int y) {
    const CSize s = GetLogicalSize();
    const CPoint o = m_logOrigin;
    // The wanted origin lies half a view before the point, and ScrollBy takes the step from the
    // present origin. With a view 200 wide at origin 0, centering on 300 asks for 300 - 100 - 0 =
    // 200.
    ScrollBy(x - s.cx / 2 - o.x, y - s.cy / 2 - o.y);
}

void CMvcLogicalPart::SetAxisExtents(int axis, int logical, int device) {
    if (axis == 0) {
        m_logExtent.cx = logical;
        m_devExtent.cx = device;
    } else {
        m_logExtent.cy = logical;
        m_devExtent.cy = device;
    }
}

void CMvcLogicalPart::GetAxisExtents(int axis, int& logical, int& device) const {
    logical = axis == 0 ? m_logExtent.cx : m_logExtent.cy;
    device = axis == 0 ? m_devExtent.cx : m_devExtent.cy;
}

// The factors are stored unchecked. GetMagnification divides by them, so callers must pass values
// other than 0.
CSize CMvcLogicalPart::SetZoomFactors(float fx, float fy) {
    m_zoomX = fx;
    m_zoomY = fy;
    return GetLogicalSize();
}

CRect CMvcLogicalPart::GetLogicalBounds() {
    CRect r(m_logOrigin, GetLogicalSize());
    // With y upwards the height is negative; normalizing puts the smaller y in top, as the hit
    // tests and ScrollBy expect.
    r.NormalizeRect();
    return r;
}

CRect CMvcLogicalPart::ScrollBy(int dx, int dy) {
    // In 64 bits: an area or a step near the ends of the range must not wrap round.
    const CRect b = GetLogicalBounds();
    const CPoint vo = GetVirtualOrigin();
    const CSize vs = GetVirtualSize();
    const long long vLeft = vo.x, vTop = vo.y, vRight = vLeft + vs.cx, vBottom = vTop + vs.cy;
    const long long bw = 0LL + b.right - b.left, bh = 0LL + b.bottom - b.top;
    long long x = 0LL + b.left + dx, y = 0LL + b.top + dy;
    // The far edge is held first and the near edge second, so a view larger than the area settles
    // on the near edge. In an area of 0 to 1000, a view 300 wide at 600 moved by 200 would end at
    // 1100; x becomes 700 and the real step is 100.
    if (vRight < x + bw) x = vRight - bw;
    if (x < vLeft) x = vLeft;
    if (vBottom < y + bh) y = vBottom - bh;
    if (y < vTop) y = vTop;
    const long long mx = x - b.left, my = y - b.top;
    const auto clampInt = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // The step is added to the origin instead of storing x and y, because with y upwards the
    // origin is the bottom of the normalized bounds and not their top.
    if (mx || my) SetLogicalOrigin(clampInt(m_logOrigin.x + mx), clampInt(m_logOrigin.y + my));
    return GetLogicalBounds();
}

CRect CMvcLogicalPart::ScrollLineBack(int axis) {
    const CSize s = GetLogicalSize();
    // A line is 1/45 of the width or 1/25 of the height, so a view under 45 units wide does not
    // move sideways. The signed height makes back mean towards the top of the screen in both y
    // directions.
    return axis == 0 ? ScrollBy(-(s.cx / 45), 0) : ScrollBy(0, -(s.cy / 25));
}

CRect CMvcLogicalPart::ScrollLineForward(int axis) {
    const CSize s = GetLogicalSize();
    return axis == 0 ? ScrollBy(s.cx / 45, 0) : ScrollBy(0, s.cy / 25);
}

CRect CMvcLogicalPart::ScrollPageBack(int axis) {
    const CSize s = GetLogicalSize();
    return axis == 0 ? ScrollBy(-s.cx, 0) : ScrollBy(0, -s.cy);
}

CRect CMvcLogicalPart::ScrollPageForward(int axis) {
    const CSize s = GetLogicalSize();
    return axis == 0 ? ScrollBy(s.cx, 0) : ScrollBy(0, s.cy);
}

BOOL CMvcLogicalPart::AdjustExtentsForDevice(CDC* dc, SIZE& extent) {
    // The metric modes already measure in physical units, so only the pixel-based and free modes
    // need an adjustment.
    if (!dc || (m_mapMode != MM_TEXT && m_mapMode != MM_ISOTROPIC && m_mapMode != MM_ANISOTROPIC)) return 0;
    const std::unique_ptr<CDC> screen = CreateScreenCompatibleDC();
    const int sx = screen->GetDeviceCaps(LOGPIXELSX), sy = screen->GetDeviceCaps(LOGPIXELSY);
    const int dx = dc->GetDeviceCaps(LOGPIXELSX), dy = dc->GetDeviceCaps(LOGPIXELSY);
    if (sx == dx && sy == dy) return 0;
    // Scaling by the ratio of resolutions keeps the physical size: an extent of 100 on a 96 dpi
    // screen becomes 625 on a 600 dpi device. The product is formed in 64 bits to avoid overflow.
    if (sx) extent.cx = static_cast<LONG>(static_cast<long long>(extent.cx) * dx / sx);
    if (sy) extent.cy = static_cast<LONG>(static_cast<long long>(extent.cy) * dy / sy);
    return 1;
}

// ---- listeners ----

BOOL CEventListenerList::Add(IEventListener* listener) {
    if (!listener) return FALSE;
    // Each entry owns one reference, given back by Remove or Clear. Duplicates are not looked for:
    // a listener added twice is told twice and must be removed twice.
    listener->AddRef();
    m_list.push_back(listener);
    return TRUE;
}

BOOL CEventListenerList::Remove(IEventListener* listener) {
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (*it != listener) continue;
        // The entry leaves the list before the reference goes, so code that runs in the listener's
        // destructor finds no dead pointer here.
        m_list.erase(it);
        listener->Release();
        return TRUE;
    }
    return FALSE;
}

BOOL CEventListenerList::Route(IEvent* event) {
    if (!event) return FALSE;
    // A copy, each held, so a listener may remove itself while it is told.
    std::vector<SmartPtr<IEventListener>> copy(m_list.begin(), m_list.end());
    BOOL handled = FALSE;
    // Every listener is told, even after one has handled the event. One removed during the round
    // still gets its turn.
    for (const auto& l : copy)
        if (l->HandleEvent(event)) handled = TRUE;
    return handled;
}

void CEventListenerList::Clear() {
    while (!m_list.empty()) {
        IEventListener* l = m_list.back();
        m_list.pop_back();
        l->Release();
    }
}

// ---- viewport base ----

CMvcViewport::~CMvcViewport() {
    // Observation ends first, so a change in the model during the rest of the teardown is not
    // reported to a half-destroyed viewport.
    if (m_pModel) m_pModel->RemoveObserver(static_cast<IObserver*>(this));
    if (m_bOwnsController) delete m_pController;
    m_pController = nullptr;
    m_listeners.Clear();
}

BOOL CMvcViewport::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (CMvcLogicalPart::QueryGuid(guid, ppvObj)) return TRUE;
    if (guid == IID_IEventRouter) *ppvObj = static_cast<IEventRouter*>(this);
    else if (guid == IID_IObserver) *ppvObj = static_cast<IObserver*>(this);
    return *ppvObj != nullptr;
}

BOOL CMvcViewport::SetBounds(void*, const CRect& rect) {
    SetOrigin(rect.left, rect.top);
    SetSize(rect.Width(), rect.Height());
    return 1;
}

void CMvcViewport::SetModel(CMvcModel* model) {
    // Setting the same model again does nothing, which keeps the viewport from being registered as
    // an observer twice.
    if (model == m_pModel) return;
    // Stop observing the model we leave, so it never tells a viewport that has gone.
    if (m_pModel) m_pModel->RemoveObserver(static_cast<IObserver*>(this));
    m_pModel = model;
    if (model) model->AddObserver(static_cast<IObserver*>(this));
    if (m_pController) m_pController->SetModel(model);
}

void CMvcViewport::SetController(MvcController* controller, BOOL owns) {
    // The old controller is deleted only when it was owned and is really replaced, so the same
    // controller can be set again just to change its ownership.
    if (m_bOwnsController && m_pController != controller) delete m_pController;
    m_pController = controller;
    m_bOwnsController = owns;
}

BOOL CMvcViewport::RouteEvent(IEvent* event) {
    if (!event) return FALSE;
    void* p = nullptr;
    // Mouse events are tested in logical coordinates and dropped outside the view before the
    // controller or a listener sees them. Other events carry no position and go on directly.
    if (event->QueryGuid(IID_IMouseEvent, &p) && p) {
        POINT pt = static_cast<IMouseEvent*>(p)->GetPoint();
        DPtoLP(&pt, 1);
        if (!GetLogicalBounds().PtInRect(pt)) return FALSE;
    }
    // The controller comes first, and the listeners see only what it did not handle.
    if (m_pController && m_pController->RouteEvent(event)) return TRUE;
    return m_listeners.Route(event);
}

// ---- viewport of a window ----

MvcViewport::DC::DC(MvcViewport* viewport, BOOL prepare) {
    m_pWnd = viewport ? viewport->GetWindow() : nullptr;
    if (m_pWnd) m_pDC = m_pWnd->GetDC();
    else {
        m_screen = CreateScreenCompatibleDC();
        m_pDC = m_screen.get();
    }
    // A throw here skips the destructor, which is no loss because no context was obtained.
    if (!m_pDC) AfxThrowResourceException();
    if (prepare && viewport) viewport->OnPrepareDC(m_pDC);
}

MvcViewport::DC::~DC() {
    // Only a context borrowed from a window is handed back; the screen-compatible one is freed
    // with m_screen.
    if (m_pWnd && m_pDC) m_pWnd->ReleaseDC(m_pDC);
}

void MvcViewport::PrepareDC(CDC* dc) {
    if (!dc) return;
    const CPoint o = GetOrigin();
    dc->SetViewportOrg(o.x, o.y);
    dc->SetWindowOrg(m_logOrigin.x, m_logOrigin.y);
    // The extents are set in the real mode and read back below. A fixed mode ignores the set calls
    // and yields its own extents. Only then does the anisotropic mode, which keeps those extents,
    // allow the zoomed ones to be set.
    dc->SetMapMode(GetMapMode());
    dc->SetWindowExt(m_logExtent.cx, m_logExtent.cy);
    dc->SetViewportExt(m_devExtent.cx, m_devExtent.cy);
    dc->SetMapMode(MM_ANISOTROPIC);
    CSize w = dc->GetWindowExt(), v = dc->GetViewportExt();
    ApplyZoom(w, v);
    dc->SetWindowExt(w.cx, w.cy);
    dc->SetViewportExt(v.cx, v.cy);
}

namespace {

// A length through the context's extents, rounded half away from zero as the points are.
LONG scaleLength(LONG v, LONG num, LONG den) {
    if (den == 0) return v;
    // Only the length keeps its sign, as the extents are taken absolute: 10 * 3 / 4 = 7.5 gives 8
    // and -10 gives -8. The double also avoids a 32-bit overflow in the product.
    const double r = static_cast<double>(v) * std::abs(num) / std::abs(den);
    return static_cast<LONG>(std::lround(r));
}

}  // namespace

void MvcViewport::LPtoDP(SIZE& size) {
    CMeasuringDC dc;
    // The extents are read after OnPrepareDC, so sizes convert with the same zoomed mapping that
    // drawing uses. Origins play no part in a length.
    OnPrepareDC(&dc);
    const CSize w = dc.GetWindowExt(), v = dc.GetViewportExt();
    size.cx = scaleLength(size.cx, v.cx, w.cx);
    size.cy = scaleLength(size.cy, v.cy, w.cy);
}

void MvcViewport::DPtoLP(SIZE& size) {
    CMeasuringDC dc;
    OnPrepareDC(&dc);
    const CSize w = dc.GetWindowExt(), v = dc.GetViewportExt();
    size.cx = scaleLength(size.cx, w.cx, v.cx);
    size.cy = scaleLength(size.cy, w.cy, v.cy);
}

void MvcViewport::LPtoDP(RECT& rect) {
    CMeasuringDC dc;
    OnPrepareDC(&dc);
    dc.LPtoDP(&rect);
}

void MvcViewport::DPtoLP(RECT& rect) {
    CMeasuringDC dc;
    OnPrepareDC(&dc);
    dc.DPtoLP(&rect);
}

void MvcViewport::LPtoDP(POINT* points, int count) {
    if (!points || count <= 0) return;
    CMeasuringDC dc;
    OnPrepareDC(&dc);
    dc.LPtoDP(points, count);
}

void MvcViewport::DPtoLP(POINT* points, int count) {
    if (!points || count <= 0) return;
    CMeasuringDC dc;
    OnPrepareDC(&dc);
    dc.DPtoLP(points, count);
}

BOOL MvcViewport::OnCreate() {
    BOOL result = CreateController();
    // The controller's Create runs only when CreateController succeeded.
    if (m_pController) result = result && m_pController->Create(m_pWindow, this);
    return result;
}

void MvcViewport::InvalidateLogicalRect(const RECT& rect, BOOL erase, BOOL update) {
    if (!m_pWindow) return;
    CRect r = rect;
    // The right and bottom edges of an invalid rectangle are exclusive, so one logical unit is
    // added to include the last one. Normalizing after the conversion repairs the order on a
    // flipped y axis.
    r.right += 1;
    r.bottom += 1;
    LPtoDP(static_cast<RECT&>(r));
    r.NormalizeRect();
    m_pWindow->InvalidateRect(&r, erase);
    if (update) m_pWindow->UpdateWindow();
}

BOOL MvcViewport::AttachWindow(CWnd* window, MvcVisualPart* parent) {
    m_pWindow = window;
    // Window and parent are set before OnCreate, which hands the window to the controller.
    SetParent(parent);
    return OnCreate();
}

BOOL MvcViewport::ContainsDevicePoint(POINT point) {
    CRect b = GetLogicalBounds();
    LPtoDP(static_cast<RECT&>(b));
    b.NormalizeRect();
    return b.PtInRect(point);
}

BOOL MvcViewport::GetUpdateRect(RECT* rect, BOOL erase) {
    if (!m_pWindow) {
        if (rect) *rect = CRect();
        return FALSE;
    }
    return m_pWindow->GetUpdateRect(rect, erase);
}

BOOL MvcViewport::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    try {
        // No exception leaves through the window procedure; a message that failed counts as not
        // handled.
        return routeWndMsg(message, wParam, lParam, result);
    } catch (...) {
        if (result) *result = 0;
        return 0;
    }
}

BOOL MvcViewport::routeWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The controller with the capture comes before this viewport's own, so a drag keeps getting
    // messages outside the view and even when this viewport has no controller.
    if (MvcController* holder = MvcController::GetCaptureController()) {
        if (const BOOL r = holder->OnWndMsg(message, wParam, lParam, result)) return r;
    }
    if (!m_pController) return 0;
    if (CEventFactory* factory = GetEventFactory()) {
        if (IEvent* e = factory->CreateEvent(message, wParam, lParam)) {
            SmartPtr<IEvent> held;
            // Attach takes over the reference made by the factory, so the event is released when
            // the block ends, handled or not.
            held.Attach(e);
            if (RouteEvent(e)) return 1;
        }
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        // Unsigned, as the events read them: a point left of or above the window is far out.
        const long x = LOWORD(static_cast<WPARAM>(lParam)), y = HIWORD(static_cast<WPARAM>(lParam));
        const CRect b = GetBounds();
        if (!(x >= b.left && x < b.right && y >= b.top && y < b.bottom)) return 0;
    }
    return m_pController->OnWndMsg(message, wParam, lParam, result);
}

BOOL MvcViewport::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    try {
        return routeCmdMsg(id, code, extra, handlerInfo);
    } catch (...) {
        return 0;
    }
}

BOOL MvcViewport::routeCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    if (!m_pController) return 0;
    if (CEventFactory* factory = GetEventFactory()) {
        IEvent* e = nullptr;
        // A non-null handlerInfo means that the caller asks whether a handler exists, so a query
        // event is sent and no command is carried out.
        if (handlerInfo) e = factory->CreateCommandQueryEvent(id);
        else if (code == CN_UPDATE_COMMAND_UI) return m_pController->OnCmdMsg(id, code, extra, handlerInfo);
        else e = factory->CreateCommandEvent(id, code);
        if (e) {
            SmartPtr<IEvent> held;
            held.Attach(e);
            if (RouteEvent(e)) return TRUE;
        }
    }
    return m_pController->OnCmdMsg(id, code, extra, handlerInfo);
}

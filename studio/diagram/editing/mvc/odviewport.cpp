/*
 * Shows a diagram model in a window and on paper, with zoom, grid, selection handles, hit tests
 * and page layout. The model's canvas serves as the virtual area, so scrolling and page division
 * follow it. Painting runs from PaintRect through background, grid, page lines and components to
 * the handles, while changes in the model arrive in OnUpdate, which invalidates what they touched.
 * To print, one of the Print methods saves the extents and sets a mapping, PreparePrintDC and
 * PrintPage run for a page, and EndPrinting puts the extents back. Page sizes depend on the
 * extents, so ComputePageSize must follow any change to them.
 */
#include "vld/diagram/mvc/odviewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/wndcomp.h"
#include "vld/measuring_dc.h"

namespace {

constexpr int kModelLabelEdit = 50;
constexpr int kGridBlock = 100;
// The most grid dots along one side that a painted rectangle may take.
constexpr double kMaxGridDots = 1 << 16;

// Rounds half away from zero.
LONG roundAway(double v) { return static_cast<LONG>(std::round(v)); }

CRect unionOf(const CRect& a, const CRect& b) {
    // A null rectangle is the neutral start of a union: joined with (10, 10, 20, 20) it gives that
    // rectangle and not (0, 0, 20, 20). Rectangles of zero width or height still count, unlike in
    // CRect::UnionRect, so a straight line is not lost.
    if (a.IsRectNull()) return b;
    if (b.IsRectNull()) return a;
    return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
}

BOOL editAllowsSelect(const CODComponent* c, int id) {
    auto* edit = dynamic_cast<CODEditProperties*>(c->FindPropertyById(id, TRUE));
    // A component without an edit property may be selected.
    return edit ? edit->CanSelect() : TRUE;
}

}  // namespace

CODViewport::CODViewport() : m_pRuler(new CODRuler(this)) {
    // The grid starts at an eighth of the ruler's unit on both axes. The properties below are the
    // templates that ApplyDefaultProperties hands to components.
    m_gridSpacingX = CODMeasure(m_pRuler->GetUnits(), 0.125f);
    m_gridSpacingY = CODMeasure(m_pRuler->GetUnits(), 0.125f);
    m_defaultProperties.emplace_back(new CODEditProperties(OD_PROP_EDIT));
    m_defaultProperties.emplace_back(new CODBoolProperty(270, TRUE));
    m_defaultProperties.emplace_back(new CODOrientationProperties(OD_PROP_ORIENTATION));
    m_defaultProperties.emplace_back(new CODLineProperties(OD_PROP_LINE));
    m_defaultProperties.emplace_back(new CODFillProperties(OD_PROP_FILL));
    m_defaultProperties.emplace_back(new CODFontProperties(OD_PROP_FONT));
    m_defaultProperties.emplace_back(new CODIntProperty(420, 4));
}

CODViewport::~CODViewport() {
    m_defaultProperties.clear();
    delete m_pRuler;
    m_pRuler = nullptr;
}

// Only a raster printer counts as printing. Grid, page lines, handles and the colour outside the
// canvas are left out on it.
bool CODViewport::isPrinting(const CDC* dc) { return dc && dc->GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER; }

// ---- model as the virtual area ----

CPoint CODViewport::GetVirtualOrigin() {
    CODModel* m = GetODModel();
    return m ? m->GetCanvasOrigin() : CPoint();
}

CSize CODViewport::GetVirtualSize() {
    CODModel* m = GetODModel();
    return m ? m->GetCanvasSize() : CSize();
}

// Only a change goes to the model: the model tells its views of every canvas change, and a
// view answers such a notice by setting its virtual area.
void CODViewport::SetVirtualOrigin(int x, int y) {
    CODModel* m = GetODModel();
    if (m && m->GetCanvasOrigin() != CPoint(x, y)) m->SetCanvasOrigin(CPoint(x, y));
}

void CODViewport::SetVirtualSize(int cx, int cy) {
    CODModel* m = GetODModel();
    if (m && m->GetCanvasSize() != CSize(cx, cy)) m->SetCanvasSize(CSize(cx, cy));
}

// ---- set-up ----

void CODViewport::OnInitialUpdate() {
    // The mode is set before the extents, because SetDeviceExtent and SetLogicalExtent ignore
    // calls in a fixed mode.
    SetMapMode(MM_ANISOTROPIC);
    CODModel* m = GetODModel();
    if (!m) return;
    const CSize size = m->GetCanvasSize();
    const CPoint origin = m->GetCanvasOrigin();
    SetOrigin(0, 0);
    // Device and logical extents both get the canvas size, so one logical unit is one device unit
    // at 100 percent.
    SetDeviceExtent(size.cx, size.cy);
    SetLogicalExtent(size.cx, size.cy);
    SetVirtualSize(size.cx, size.cy);
    SetVirtualOrigin(origin.x, origin.y);
    RecalcForWindowDC();
    for (int i = 0; i < m->GetChildCount(); ++i) CreateControlWindows(m->GetChild(i));
}

BOOL CODViewport::CreateController() {
    // The viewport owns this controller and deletes it when another replaces it or the viewport
    // goes.
    SetController(new CODController(this), TRUE);
    return 1;
}

CEventFactory* CODViewport::GetEventFactory() {
    // One factory serves all viewports. The pointer stays owned here and must not be deleted by
    // callers.
    static CEventFactory factory;
    return &factory;
}

// Prepares a context for drawing or measuring. Passing FALSE for applyZoom gives the mapping at
// 100 percent, which the unit conversions and the printing code rely on.
void CODViewport::PrepareDC(CDC* dc, BOOL applyZoom) {
    if (!dc) return;
    dc->SetMapMode(m_mapMode);
    dc->SetWindowOrg(m_logOrigin.x, m_logOrigin.y);
    const CPoint o = GetOrigin();
    dc->SetViewportOrg(o.x, o.y);
    CSize w, v;
    if (m_mapMode == MM_ISOTROPIC || m_mapMode == MM_ANISOTROPIC) {
        w = m_logExtent;
        v = m_devExtent;
        dc->SetMapMode(MM_ANISOTROPIC);
    } else {
        // A fixed mode supplies its own extents, read before the switch to the anisotropic mode
        // makes them adjustable.
        w = dc->GetWindowExt();
        v = dc->GetViewportExt();
        dc->SetMapMode(MM_ANISOTROPIC);
    }
    // When GetYDirection says that y runs downwards, extents of opposite sign would still flip the
    // picture, so the negative one loses its sign.
    if (GetYDirection() == 1 && ((w.cy < 0) != (v.cy < 0)) && w.cy != 0 && v.cy != 0) {
        if (w.cy < 0) w.cy = -w.cy;
        else v.cy = -v.cy;
    }
    if (applyZoom) {
        w.cx = static_cast<LONG>(m_zoomX * static_cast<float>(w.cx));
        w.cy = static_cast<LONG>(m_zoomY * static_cast<float>(w.cy));
        // A strong zoom can truncate a small extent to 0, which would make no mapping.
        if (w.cx == 0) w.cx = 1;
        if (w.cy == 0) w.cy = 1;
    }
    // The device extent is matched to the resolution of the context last, so the drawing keeps its
    // physical size on a printer.
    AdjustExtentsForDevice(dc, v);
    dc->SetWindowExt(w.cx, w.cy);
    dc->SetViewportExt(v.cx, v.cy);
}

void CODViewport::UpdateForDC(CDC* dc) {
    for (const auto& p : m_defaultProperties) {
        // Setting a font's or line's own size again, this time with a context, lets it work out
        // its measure for that context. Sizes of 0 or less are left alone.
        if (auto* font = dynamic_cast<CODFontProperties*>(p.get()); font && font->GetPointSize() > 0)
            font->SetPointSize(font->GetPointSize(), dc);
        else if (auto* line = dynamic_cast<CODLineProperties*>(p.get()); line && line->GetWidth() > 0)
            line->SetWidth(line->GetWidth(), dc);
    }
    if (CODModel* m = GetODModel())
        for (int i = 0; i < m->GetChildCount(); ++i)
            if (CODComponent* c = m->GetChild(i)) c->UpdateSizesForDC(dc);
    ComputePageSize();
    if (dc) {
        // The hit tolerance is 4 device units expressed in logical ones along y: at 2 logical
        // units per pixel it becomes 8. Without a context the old tolerance stays.
        POINT pts[2] = {{0, 0}, {4, 4}};
        dc->DPtoLP(pts, 2);
        m_nHitToleranceLogical = std::abs(pts[1].y - pts[0].y);
    }
}

void CODViewport::RecalcForWindowDC() {
    CMeasuringDC dc;
    // Measured without zoom, so the sizes and the tolerance do not shift with the magnification.
    PrepareDC(&dc, FALSE);
    UpdateForDC(&dc);
}

// ---- zoom ----

CSize CODViewport::SetMagnification(int px, int py) {
    // A percentage outside the limits on either axis is refused as a whole, not cut to the limit.
    if (px < m_nMinZoom || px > m_nMaxZoom || py < m_nMinZoom || py > m_nMaxZoom) return GetLogicalSize();
    return MvcViewport::SetMagnification(px, py);
}

void CODViewport::ZoomInAt(int x, int y) {
    POINT p{x, y};
    // The point is converted before the zoom changes, since the same device point means another
    // logical place afterwards.
    DPtoLP(&p, 1);
    const CSize cur = GetMagnification();
    // The step is taken only if both axes stay within the limit. Otherwise neither the zoom nor
    // the position changes.
    if (m_nMaxZoom >= cur.cx + m_nZoomStep && m_nMaxZoom >= cur.cy + m_nZoomStep) {
        IncreaseMagnification(m_nZoomStep, m_nZoomStep);
        CenterOnPoint(p.x, p.y);
    }
}

void CODViewport::ZoomOutAt(int x, int y) {
    POINT p{x, y};
    DPtoLP(&p, 1);
    const CSize cur = GetMagnification();
    if (cur.cx - m_nZoomStep >= m_nMinZoom && cur.cy - m_nZoomStep >= m_nMinZoom) {
        DecreaseMagnification(m_nZoomStep, m_nZoomStep);
        CenterOnPoint(p.x, p.y);
    }
}

void CODViewport::ZoomToRect(const CRect& rect) {
    CODModel* m = GetODModel();
    if (!m) return;
    const CSize view = GetLogicalSize();
    // A view without size has no factor to zoom by.
    if (view.cx == 0 || view.cy == 0) return;
    const LONG w = std::max<LONG>(1, rect.Width()), h = std::max<LONG>(1, rect.Height());
    // The tighter axis decides. A view of 1000 by 800 and a rectangle of 500 by 200 give ratios 2
    // and 4, so e is 2; dividing a factor of 1 by it gives 0.5, which is 200 percent.
    const float e = std::min(std::fabs(static_cast<float>(view.cx) / static_cast<float>(w)),
                             std::fabs(static_cast<float>(view.cy) / static_cast<float>(h)));
    if (!(e > 0.0f) || !std::isfinite(e)) return;
    // Kept inside [minZoom, maxZoom]: factor 100 / p.
    const float minFactor = 100.0f / static_cast<float>(m_nMaxZoom), maxFactor = 100.0f / static_cast<float>(m_nMinZoom);
    SetZoomFactors(std::clamp(m_zoomX / e, minFactor, maxFactor), std::clamp(m_zoomY / e, minFactor, maxFactor));
    const CSize s = GetLogicalSize();
    const CPoint o = m_logOrigin;
    const CRect mb(m->GetCanvasOrigin(), m->GetCanvasSize());
    // Half of the spare width goes before the rectangle. With a view of 600 at origin 0 and a
    // rectangle from 100 to 500, dx is 100 - 0 - 200 / 2 = 0.
    LONG dx = rect.left - o.x - (rect.left + s.cx - rect.right) / 2;
    // The right limit is applied before the left one, so a view wider than the canvas starts at
    // the canvas's left edge.
    if (o.x + dx + s.cx > mb.right) dx = mb.right - o.x - s.cx;
    if (o.x + dx < mb.left) dx = mb.left - o.x;
    LONG dy = rect.top - o.y - (rect.top + s.cy - rect.bottom) / 2;
    if (o.y + dy + s.cy > mb.bottom) dy = mb.bottom - o.y - s.cy;
    if (o.y + dy < mb.top) dy = mb.top - o.y;
    ScrollBy(dx, dy);
    InvalidateSelf(1, 0);
}

void CODViewport::ZoomToComponents(const CODComponentSet& components) {
    CRect u;
    for (INT_PTR i = 0; i < components.GetSize(); ++i)
        if (components[i]) u = unionOf(u, components[i]->GetRegion().GetBounds());
    // A union with no width or no height, such as a single straight line, leaves the view as it
    // is.
    if (u.Width() != 0 && u.Height() != 0) ZoomToRect(u);
}

void CODViewport::CenterOnComponents(const CODComponentSet& components) {
    CODModel* m = GetODModel();
    if (!m) return;
    CRect u;
    for (INT_PTR i = 0; i < components.GetSize(); ++i)
        if (components[i]) u = unionOf(u, components[i]->GetRegion().GetBounds());
    const CSize view = GetLogicalSize();
    const CSize model = m->GetCanvasSize();
    // The group is centered without changing the zoom: with a view of 400 and a group from 300 to
    // 400, left is 300 - 300 / 2 = 150, which leaves 150 units on each side.
    LONG left = u.left - (u.left + view.cx - u.right) / 2;
    if (left > model.cx - view.cx) left = model.cx - view.cx;
    LONG top = u.top - (u.top + view.cy - u.bottom) / 2;
    if (top > model.cy - view.cy) top = model.cy - view.cy;
    // The floor of 0 comes after the upper limit, which is negative when the view is larger than
    // the canvas.
    left = std::max<LONG>(0, left);
    top = std::max<LONG>(0, top);
    ScrollBy(left - m_logOrigin.x, top - m_logOrigin.y);
    InvalidateSelf(1, 0);
}

// ---- grid ----

CODMeasure CODViewport::GetMinGridMeasure() const { return CODMeasure(OD_INCHES, 0.0625f * m_pRuler->GetScaleFactor()); }
CODMeasure CODViewport::GetMaxGridMeasure() const { return CODMeasure(OD_INCHES, 6.0f * m_pRuler->GetScaleFactor()); }

// Taking the distance between two mapped points removes the origins, and the absolute value hides
// a flipped axis.
CSize CODViewport::logicalToDeviceUnzoomed(CSize size) {
    CMeasuringDC dc;
    PrepareDC(&dc, FALSE);
    POINT pts[2] = {{0, 0}, {size.cx, size.cy}};
    dc.LPtoDP(pts, 2);
    return CSize(std::abs(pts[1].x - pts[0].x), std::abs(pts[1].y - pts[0].y));
}

CSize CODViewport::GetMinGridDeviceSize() {
    float x = 0, y = 0;
    m_pRuler->ConvertToLogical(GetMinGridMeasure(), x, 0);
    m_pRuler->ConvertToLogical(GetMinGridMeasure(), y, 1);
    return logicalToDeviceUnzoomed(CSize(static_cast<LONG>(x), static_cast<LONG>(y)));
}

CSize CODViewport::GetMaxGridDeviceSize() {
    float x = 0, y = 0;
    m_pRuler->ConvertToLogical(GetMaxGridMeasure(), x, 0);
    m_pRuler->ConvertToLogical(GetMaxGridMeasure(), y, 1);
    return logicalToDeviceUnzoomed(CSize(static_cast<LONG>(x), static_cast<LONG>(y)));
}

// TRUE promises two finite spacings above 0. DrawGrid and SnapToGrid divide by them and need no
// check of their own.
bool CODViewport::gridSpacing(float& gx, float& gy) const {
    gx = gy = 0.0f;
    if (!m_pRuler->ConvertToLogical(m_gridSpacingX, gx, 0) || !m_pRuler->ConvertToLogical(m_gridSpacingY, gy, 1))
        return false;
    return std::isfinite(gx) && std::isfinite(gy) && gx > 0.0f && gy > 0.0f;
}

void CODViewport::DrawGrid(CDC* dc, const CRect& rect) {
    if (!dc || !m_bGridVisible || isPrinting(dc)) return;
    CODModel* m = GetODModel();
    float gx, gy;
    if (!m || !gridSpacing(gx, gy)) return;
    POINT size[2] = {{0, 0}, {static_cast<LONG>(gx), static_cast<LONG>(gy)}};
    // The context carries the zoom, while the limits below are measured without it. The grid
    // therefore disappears when zooming brings its dots too close together or too far apart on the
    // screen.
    dc->LPtoDP(size, 2);
    const LONG sx = std::abs(size[1].x - size[0].x), sy = std::abs(size[1].y - size[0].y);
    const CSize lo = GetMinGridDeviceSize(), hi = GetMaxGridDeviceSize();
    if (sx < lo.cx || sx > hi.cx || sy < lo.cy || sy > hi.cy) return;
    const CPoint o = m->GetCanvasOrigin();
    // Each dot is the origin plus a whole number of steps, in double: a float that is summed
    // step by step stops moving once it is far from zero, and a canvas of a damaged file may
    // lie a billion units out.
    const auto dots = [](LONG from, LONG to, LONG origin, double step, std::vector<LONG>& out) {
        if (to <= from) return;
        const double first = std::ceil((static_cast<double>(from) - origin) / step);
        // A generous estimate, used for the limit and the reservation. From 3 to 22 with origin 0
        // and step 5, first is 1 and count is 4 - 1 + 2 = 5, while the dots are 5, 10, 15 and 20.
        const double count = std::floor((static_cast<double>(to) - origin) / step) - first + 2;
        // More dots than a screen has pixels: the rectangle is not one a window shows.
        if (!(count > 0) || count > kMaxGridDots) return;
        out.reserve(static_cast<std::size_t>(count));
        for (double k = first;; ++k) {
            const double v = origin + k * step;
            // Stops before a value that would not fit into a LONG is converted.
            if (v >= static_cast<double>(std::numeric_limits<LONG>::max())) break;
            const LONG at = roundAway(v);
            if (at >= to) break;
            out.push_back(at);
        }
    };
    std::vector<LONG> xs, ys;
    dots(rect.left, rect.right, o.x, gx, xs);
    dots(rect.top, rect.bottom, o.y, gy, ys);
    // Each side can be within its limit while the product is not, so the total is held to 65536 *
    // 256 dots.
    if (static_cast<double>(xs.size()) * static_cast<double>(ys.size()) > kMaxGridDots * 256) return;
    std::vector<POINT> block;
    // The dots go out in blocks of at most 100 by 100, so the buffer never holds more than 10000
    // points however large the rectangle is.
    for (std::size_t bx = 0; bx < xs.size(); bx += kGridBlock) {
        for (std::size_t by = 0; by < ys.size(); by += kGridBlock) {
            block.clear();
            for (std::size_t j = by; j < std::min(ys.size(), by + kGridBlock); ++j)
                for (std::size_t i = bx; i < std::min(xs.size(), bx + kGridBlock); ++i) block.push_back(POINT{xs[i], ys[j]});
            dc->SetPixels(block.data(), static_cast<int>(block.size()), m_gridColor);
        }
    }
}

// Works whether or not the grid is visible. Positions count from the canvas origin: with origin 10
// and step 5, x = 23 is 2.6 steps out, rounds to 3 and gives 25. Without a model or a usable
// spacing the point comes back unchanged.
CPoint CODViewport::SnapToGrid(int x, int y) {
    CODModel* m = GetODModel();
    float gx, gy;
    if (!m || !gridSpacing(gx, gy)) return CPoint(x, y);
    const CPoint o = m->GetCanvasOrigin();
    const double i = std::round(static_cast<double>(x - o.x) / gx);
    const double j = std::round(static_cast<double>(y - o.y) / gy);
    return CPoint(o.x + roundAway(i * gx), o.y + roundAway(j * gy));
}

// ---- painting ----

CRect CODViewport::GetPaintRect() {
    CRect r;
    // Only the part waiting to be repainted is returned, in logical units. When nothing is pending
    // the whole view is used.
    if (GetUpdateRect(&r, FALSE)) {
        DPtoLP(static_cast<RECT&>(r));
        r.NormalizeRect();
        return r;
    }
    return GetLogicalBounds();
}

void CODViewport::Draw(CDC* dc) {
    if (dc) PaintRect(dc, GetPaintRect());
}

CRect CODViewport::ClampRectToCanvas(const CRect& rect) {
    CODModel* m = GetODModel();
    if (!m) return rect;
    const CRect canvas(m->GetCanvasOrigin(), m->GetCanvasSize());
    CRect r(std::max(rect.left, canvas.left), std::max(rect.top, canvas.top), std::min(rect.right, canvas.right),
            std::min(rect.bottom, canvas.bottom));
    // A rectangle beside the canvas would come out inverted. It collapses to zero size instead, so
    // the loops that draw grid and page lines find nothing to do.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The order of the steps is the order of the layers: each one paints over those before it, and the
// handles come last so that no component hides them. The clip is removed at the end for whoever
// uses the context next.
void CODViewport::PaintRect(CDC* dc, const CRect& rect) {
    CODModel* m = GetODModel();
    if (!dc || !m) return;
    dc->SelectClipRect(&rect);
    const CRect clamped = ClampRectToCanvas(rect);
    CODComponentSet hits;
    m->FindComponentsIntersectingRect(hits, rect);
    // The grey outside the canvas is painted too: a view larger than its canvas would
    // otherwise keep whatever was there before.
    DrawBackground(dc, rect);
    DrawGrid(dc, clamped);
    DrawPageBounds(dc, clamped);
    if (m->GetChildCount() > 0) {
        DrawComponents(dc, &hits);
        if (CODController* c = GetODController()) DrawSelectionHandles(dc, c->GetSelection(), FALSE, rect);
    }
    dc->SelectClipRect(nullptr);
}

void CODViewport::DrawBackground(CDC* dc, const CRect& rect) {
    CODModel* m = GetODModel();
    if (!dc || !m) return;
    if (!isPrinting(dc)) dc->FillSolidRect(rect, GetOutsideCanvasColor());
    CRect inside;
    // The canvas colour is laid over the outside colour just where the two rectangles meet.
    if (inside.IntersectRect(rect, CRect(m->GetCanvasOrigin(), m->GetCanvasSize())))
        dc->FillSolidRect(inside, m->GetCanvasColor());
    DrawModelBackground(dc, rect);
}

void CODViewport::DrawModelBackground(CDC* dc, const CRect& rect) {
    CODModel* m = GetODModel();
    CODComponent* bg = m ? m->GetBackground() : nullptr;
    if (!bg) return;
    const CRect b = bg->GetBounds();
    // The comparisons include the edges, so a background that merely touches the rectangle is
    // drawn too.
    if (b.left <= rect.right && rect.left <= b.right && b.top <= rect.bottom && rect.top <= b.bottom) bg->Draw(dc);
}

void CODViewport::DrawPageBounds(CDC* dc, const CRect& rect) {
    CODModel* m = GetODModel();
    if (!dc || !m || m_nPageWidth < 1 || m_nPageHeight < 1 || !m_bPageBoundsVisible || isPrinting(dc)) return;
    const CPen oldPen = dc->SelectObject(CPen(PS_DASH, 0, 0));
    const int oldBk = dc->SetBkMode(TRANSPARENT);
    const CPoint o = m->GetCanvasOrigin();
    const CSize ms = m->GetCanvasSize();
    // The first line is the next whole page after the left edge: with pages 100 wide, origin 0 and
    // a left edge of 250, x starts at 250 + 100 - 50 = 300.
    for (LONG x = m_nPageWidth + rect.left - (std::abs(o.x - rect.left) % m_nPageWidth); x < rect.right; x += m_nPageWidth) {
        dc->MoveTo(x, rect.top);
        dc->LineTo(x, rect.bottom);
    }
    if (GetYDirection() == 1) {
        for (LONG y = rect.top + m_nPageHeight - (std::abs(o.y - rect.top) % m_nPageHeight); y < rect.bottom;
             y += m_nPageHeight) {
            dc->MoveTo(rect.left, y);
            dc->LineTo(rect.right, y);
        }
    } else {
        // With y upwards, pages are counted from the canvas edge with the largest y. For a canvas
        // from 0 to 1000, a page height of 300 and a bottom of 1000, the first line is at 700 and
        // the next at 400.
        for (LONG y = (std::abs(o.y + ms.cy - rect.bottom) % m_nPageHeight) + rect.bottom - m_nPageHeight; y >= rect.top;
             y -= m_nPageHeight) {
            dc->MoveTo(rect.left, y);
            dc->LineTo(rect.right, y);
        }
    }
    dc->SetBkMode(oldBk);
    dc->SelectObject(oldPen);
}

void CODViewport::DrawComponents(CDC* dc, const CODComponentSet* components) {
    CODModel* m = GetODModel();
    if (!dc || !m) return;
    // A null set means all children of the model in their own order, with window components among
    // them.
    if (!components) {
        for (int i = 0; i < m->GetChildCount(); ++i)
            if (CODComponent* c = m->GetChild(i)) c->Draw(dc);
        return;
    }
    // Window components are passed over here because the loop below draws them all, whether or not
    // they are in the set.
    for (INT_PTR i = 0; i < components->GetSize(); ++i)
        if (CODComponent* c = (*components)[i]; c && !CODController::IsWndComponent(c)) c->Draw(dc);
    // Child-window components always lie on top; drawing places their windows.
    for (const SmartPtr<CODComponent>& c : windowComponents()) c->Draw(dc);
}

const std::vector<SmartPtr<CODComponent>>& CODViewport::windowComponents() {
    CODModel* m = GetODModel();
    // The cached list is rebuilt when the model or its child count differs or when a cached
    // component has left the model. The held references keep the GetParent test valid for removed
    // components. OnUpdate also empties the cache at every notice.
    bool stale = m != m_pWndModel || !m || m->GetChildCount() != m_nWndChildCount;
    for (std::size_t i = 0; !stale && i < m_wndComponents.size(); ++i)
        stale = m_wndComponents[i]->GetParent() != m;
    if (!stale) return m_wndComponents;
    m_wndComponents.clear();
    m_pWndModel = m;
    m_nWndChildCount = m ? m->GetChildCount() : -1;
    if (m)
        for (int i = 0; i < m->GetChildCount(); ++i)
            if (CODComponent* c = m->GetChild(i); c && CODController::IsWndComponent(c)) m_wndComponents.emplace_back(c);
    return m_wndComponents;
}

bool CODViewport::usesVertexHandles(const CODComponent* c) const {
    if (CODController::IsVertexShape(c)) return true;
    const CODController* ctl = GetODController();
    // Point components show their vertices only while the controller is in vertex editing; vertex
    // shapes always do.
    return ctl && ctl->GetVertexEditMode() && CODController::IsPointComponent(c);
}

void CODViewport::handlePoints(const CODComponent* c, std::vector<POINT>& out) const {
    out.clear();
    if (usesVertexHandles(c)) {
        // The transformed vertices are preferred, and the plain ones serve when there are none.
        // The place of a point in the list is the handle index that HitTestHandle reports, so no
        // point may be dropped here.
        c->GetTransformedVertices(out);
        if (!out.empty()) return;
        c->GetVertices(out);
        return;
    }
    for (int h = 0; h < 8; ++h) out.push_back(c->GetBoundsHandlePoint(h));
}

void CODViewport::GetHitQuad(int x, int y, POINT quad[4]) const {
    const CRect r = GetHitRect(x, y);
    quad[0] = POINT{r.left, r.top};
    quad[1] = POINT{r.right, r.top};
    quad[2] = POINT{r.right, r.bottom};
    quad[3] = POINT{r.left, r.bottom};
}

CRect CODViewport::GetHitRect(int x, int y) const {
    return CRect(x - m_nHitToleranceX, y - m_nHitToleranceY, x + m_nHitToleranceX, y + m_nHitToleranceY);
}

void CODViewport::DrawSelectionHandles(CDC* dc, const CODComponentSet& selection, BOOL focus, const CRect& clip) {
    if (!dc || isPrinting(dc) || selection.GetSize() == 0) return;
    const CPen oldPen = dc->SelectObject(CPen(PS_SOLID, 0, 0));
    const CBrush oldBrush = dc->SelectObject(CBrush(focus ? RGB(192, 192, 192) : RGB(255, 255, 255)));
    std::vector<POINT> pts;
    for (INT_PTR i = 0; i < selection.GetSize(); ++i) {
        const CODComponent* c = selection[i];
        if (!c) continue;
        const CRect b = c->GetBounds();
        if (b.right < clip.left || clip.right < b.left || b.bottom < clip.top || clip.bottom < b.top) continue;
        handlePoints(c, pts);
        // The points are converted while the drawing's mapping is still in force. The squares are
        // then drawn in pixels, which keeps the handles the same size at every zoom.
        std::vector<POINT> device;
        for (const POINT& p : pts) {
            // A point with x equal to -1 is taken as having no handle, both here and in
            // HitTestHandle.
            if (p.x == -1) continue;
            POINT d = p;
            dc->LPtoDP(&d, 1);
            device.push_back(d);
        }
        if (device.empty()) continue;
        const int saved = dc->SaveDC();
        dc->SetMapMode(MM_TEXT);
        dc->SetWindowOrg(0, 0);
        dc->SetViewportOrg(0, 0);
        for (const POINT& d : device) {
            POINT quad[4];
            GetHitQuad(d.x, d.y, quad);
            dc->Polygon(quad, 4);
        }
        // Brings the mapping back, which the next component's conversion needs.
        dc->RestoreDC(saved);
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void CODViewport::DrawOriginAxes(CDC* dc) {
    CODModel* m = GetODModel();
    if (!dc || !m) return;
    const CRect mb(m->GetCanvasOrigin(), m->GetCanvasSize());
    const CPen oldPen = dc->SelectObject(CPen(PS_SOLID, 10, 0xFF0000));
    // An axis is drawn only where zero lies within the canvas.
    if (mb.top <= 0 && mb.bottom >= 0) {
        dc->MoveTo(mb.left, 2);
        dc->LineTo(mb.left, 0);
        dc->LineTo(mb.right, 0);
    }
    if (mb.left <= 0 && mb.right >= 0) {
        dc->MoveTo(0, mb.top);
        dc->LineTo(0, mb.bottom);
    }
    dc->SelectObject(oldPen);
}

BOOL CODViewport::SizeToModel() {
    CODModel* m = GetODModel();
    if (!m) return 0;
    const CPoint o = m->GetCanvasOrigin();
    // The view starts at the canvas corner and takes the canvas's size in device units at the
    // present zoom, so all of the canvas is visible.
    SetLogicalOrigin(o.x, o.y);
    CSize s = m->GetCanvasSize();
    LPtoDP(s);
    SetSize(s.cx, s.cy);
    return 1;
}

CRect CODViewport::GetOuterBounds() const {
    const CRect margins = GetMargins();
    const CRect inner = GetBounds();
    return CRect(inner.left - margins.left, inner.top - margins.top, inner.right + margins.right,
                 inner.bottom + margins.bottom);
}

void CODViewport::DrawAllToDC(CDC* dc) {
    const CRect saved = GetOuterBounds();
    SizeToModel();
    // The viewport now spans the canvas, so its bounds cover everything. The null set draws every
    // child; grid, page lines and handles are not part of this picture.
    DrawBackground(dc, GetLogicalBounds());
    DrawComponents(dc, nullptr);
    SetOrigin(saved.left, saved.top);
    SetSize(saved.Width(), saved.Height());
}

// ---- hit tests ----

CODComponent* CODViewport::HitTestComponent(int x, int y) {
    CODModel* m = GetODModel();
    // While the window controls are live, clicks belong to them and no component is hit.
    if (!m || !m->GetControlsDisabled()) return nullptr;
    CODComponentSet hits;
    m->FindComponentsAtPoint(hits, x, y, m_nHitToleranceLogical);
    // The set is searched from its end, since DrawComponents paints later entries over earlier
    // ones and the uppermost hit should win.
    for (INT_PTR i = hits.GetSize() - 1; i >= 0; --i) {
        CODComponent* c = hits[i];
        if (!c || c->GetParent() != m || !editAllowsSelect(c, OD_PROP_EDIT)) continue;
        if (CODController::IsLabel(c)) {
            auto* labels = dynamic_cast<CODEditProperties*>(m->FindPropertyById(kModelLabelEdit));
            // Labels need the model's consent as well. Here a missing property refuses, whereas in
            // editAllowsSelect it permits.
            if (!labels || !labels->CanSelect()) continue;
        }
        return c;
    }
    return nullptr;
}

CODComponent* CODViewport::HitTestHandle(POINT point, int& index) {
    CODController* ctl = GetODController();
    if (!ctl) return nullptr;
    CSize tol(m_nHitToleranceX, m_nHitToleranceY);
    // The pixel tolerance is turned into logical units to widen the bounds, which are logical.
    // This test spares components far from the point the work on their handles.
    DPtoLP(tol);
    POINT devicePoint = point;
    // The final comparison is made in device units, so a handle is equally easy to catch at every
    // zoom.
    LPtoDP(&devicePoint, 1);
    const CODComponentSet& sel = ctl->GetSelection();
    std::vector<POINT> pts;
    for (INT_PTR i = sel.GetSize() - 1; i >= 0; --i) {
        CODComponent* c = sel[i];
        if (!c) continue;
        CRect b = c->GetBounds();
        b.NormalizeRect();
        b.InflateRect(std::abs(tol.cx), std::abs(tol.cy));
        if (point.x < b.left || point.x > b.right || point.y < b.top || point.y > b.bottom) continue;
        handlePoints(c, pts);
        for (int j = 0; j < static_cast<int>(pts.size()); ++j) {
            if (pts[j].x == -1) continue;
            POINT d = pts[j];
            LPtoDP(&d, 1);
            CRect hit = GetHitRect(d.x, d.y);
            // The area that reacts is 3 pixels larger on each side than the square drawn: a
            // tolerance of 2 reacts within 5.
            hit.InflateRect(3, 3);
            if (devicePoint.x >= hit.left && devicePoint.x <= hit.right && devicePoint.y >= hit.top &&
                devicePoint.y <= hit.bottom) {
                // The index is written only on a hit; otherwise the caller's value is untouched.
                index = j;
                return c;
            }
        }
    }
    return nullptr;
}

CODComponent* CODViewport::HitTestEdge(int x, int y, int& index) {
    index = -1;
    CODController* ctl = GetODController();
    if (!ctl) return nullptr;
    const CODComponentSet& sel = ctl->GetSelection();
    for (INT_PTR i = sel.GetSize() - 1; i >= 0; --i) {
        CODComponent* c = sel[i];
        if (!c) continue;
        CRect b = c->GetBounds();
        b.NormalizeRect();
        b.InflateRect(m_nHitToleranceX, m_nHitToleranceY);
        if (x < b.left || x > b.right || y < b.top || y > b.bottom || !usesVertexHandles(c)) continue;
        // Only components that show vertex handles have edges to hit. The number of the part that
        // was hit becomes the index, which stays -1 when nothing is found.
        const int part = c->GetRegion().HitTestPolygons(x, y, m_nHitToleranceLogical);
        if (part >= 0) {
            index = part;
            return c;
        }
    }
    return nullptr;
}

CODPortComponent* CODViewport::FindPortAt(int x, int y, int tolerance) {
    CODModel* m = GetODModel();
    if (!m) return nullptr;
    CSize tol(tolerance, tolerance);
    DPtoLP(tol);
    // The tolerance arrives in device units, and its x component alone serves as the logical
    // distance for both axes.
    const int logical = std::abs(tol.cx);
    // While the window controls are live only selectable symbols take a link.
    const BOOL live = !m->GetControlsDisabled();
    // Later children are drawn on top, so the search starts with the last one.
    for (int i = m->GetChildCount() - 1; i >= 0; --i) {
        auto* symbol = dynamic_cast<CODSymbolComponent*>(m->GetChild(i));
        if (!symbol || (live && !editAllowsSelect(symbol, OD_PROP_EDIT))) continue;
        if (CODPortComponent* port = symbol->FindPortAt(POINT{x, y}, logical)) return port;
    }
    return nullptr;
}

// ---- child windows ----

IControlHost* CODViewport::GetControlHost() const {
    // The window handle is an object here and may itself be the control host. Without a window, or
    // with one of another kind, the result is null and no component window is created.
    return dynamic_cast<IControlHost*>(m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr);
}

BOOL CODViewport::CreateComponentWindow(CODComponent* component) {
    auto* wnd = dynamic_cast<CODWndComponent*>(component);
    IControlHost* host = GetControlHost();
    return wnd && host ? wnd->CreateWindowFor(host) : 0;
}

BOOL CODViewport::DestroyComponentWindow(CODComponent* component) {
    auto* wnd = dynamic_cast<CODWndComponent*>(component);
    return wnd ? wnd->DestroyWindow() : 0;
}

BOOL CODViewport::CreateControlWindows(CODComponent* component) {
    if (!component) return 0;
    // Children come before the component itself. Their results are ignored, so the return value
    // speaks only for the component passed in.
    for (int i = 0; i < component->GetChildCount(); ++i) CreateControlWindows(component->GetChild(i));
    return CreateComponentWindow(component);
}

BOOL CODViewport::DestroyControlWindows(CODComponent* component) {
    if (!component) return 0;
    for (int i = 0; i < component->GetChildCount(); ++i) DestroyControlWindows(component->GetChild(i));
    return DestroyComponentWindow(component);
}

// ---- invalidation ----

int CODViewport::ComponentMargin(const CODComponent* component, BOOL atLeastOne) {
    CSize m(m_nHitToleranceX + 2, m_nHitToleranceY + 2);
    DPtoLP(m);
    LONG margin = std::abs(m.cx);
    // At a high zoom the pixels can convert to 0 logical units.
    if (atLeastOne) margin = std::max<LONG>(1, margin);
    if (component)
        if (auto* line = dynamic_cast<CODLineProperties*>(component->FindPropertyById(OD_PROP_LINE, TRUE)))
            margin = std::max<LONG>(margin, line->GetLogicalWidth());
    return margin;
}

void CODViewport::InvalidateComponents(const CODComponentSet& components) {
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        const CODComponent* c = components[i];
        if (!c) continue;
        CRect r = c->GetBounds();
        const int margin = ComponentMargin(c, FALSE);
        r.InflateRect(margin, margin);
        // Each component gets its own rectangle, erased and left for the next paint, so distant
        // components do not cause everything between them to be repainted.
        InvalidateLogicalRect(r, 1, 0);
    }
}

void CODViewport::InvalidateComponentSet(const CODComponentSet& components) { InvalidateComponents(components); }

void CODViewport::InvalidateComponentsNow(const CODComponentSet& components) {
    CRect u;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        const CODComponent* c = components[i];
        if (!c) continue;
        const int margin = ComponentMargin(c, TRUE);
        CRect r = c->GetBounds();
        r.InflateRect(margin, margin);
        u = unionOf(u, r);
        // The place a component came from is included, or its old picture would stay on the
        // screen.
        if (!c->GetPrevBounds().IsRectEmpty()) {
            CRect p = c->GetPrevBounds();
            p.InflateRect(margin, margin);
            u = unionOf(u, p);
        }
    }
    // One rectangle for all, painted at once and without erasing, unlike InvalidateComponents,
    // which waits for the next paint.
    if (!u.IsRectEmpty()) InvalidateLogicalRect(u, 0, 1);
}

// Reacts to a notice from the model. A missing hint, or a known type that carries no command,
// repaints everything; deletions and insertions also take care of child windows; other commands
// are judged by their update hint.
void CODViewport::OnUpdate(ISubject*, IMessage* hint) {
    // The window components are looked for again.
    m_wndComponents.clear();
    m_pWndModel = nullptr;
    if (!hint) {
        InvalidateSelf(1, 0);
        return;
    }
    const UINT type = hint->GetTypeId();
    // Type 0 and the types from kForeignNoticeTypes upwards do not concern this view.
    if (type == 0 || type >= kForeignNoticeTypes) return;
    auto* command = dynamic_cast<CODCommand*>(hint);
    CODController* ctl = GetODController();
    if (type == OD_CMD_DELETE) {
        if (command) {
            // Deleted components leave the selection before the repaint, or handles would still be
            // drawn for them.
            if (ctl) ctl->Deselect(command->GetComponents());
            for (INT_PTR i = 0; i < command->GetComponents().GetSize(); ++i)
                DestroyControlWindows(command->GetComponents()[i]);
        }
        InvalidateSelf(1, 0);
        return;
    }
    if (type == OD_CMD_INSERT) {
        if (command)
            for (INT_PTR i = 0; i < command->GetComponents().GetSize(); ++i)
                CreateControlWindows(command->GetComponents()[i]);
        InvalidateSelf(1, 0);
        return;
    }
    if (!command) {
        InvalidateSelf(1, 0);
        return;
    }
    CODComponentSet affected;
    command->GetAffectedComponents(affected);
    switch (command->GetUpdateHint()) {
        // Structure and geometry changes return after a partial repaint, while the cases that
        // break end in the full one below.
        case OD_UPDATE_STRUCTURE: InvalidateComponentSet(affected); return;
        case OD_UPDATE_GEOMETRY: {
            CRect u;
            for (INT_PTR i = 0; i < affected.GetSize(); ++i) {
                const CODComponent* c = affected[i];
                if (!c) continue;
                const int margin = ComponentMargin(c, TRUE);
                CRect r = c->GetBounds();
                r.NormalizeRect();
                r.InflateRect(margin, margin);
                u = unionOf(u, r);
                // Old and new places go into one rectangle. Both are normalized first, since
                // unionOf takes minimum and maximum by edge and an inverted rectangle would give a
                // wrong union.
                if (!c->GetPrevBounds().IsRectNull()) {
                    CRect p = c->GetPrevBounds();
                    p.NormalizeRect();
                    p.InflateRect(margin, margin);
                    u = unionOf(u, p);
                }
            }
            u.NormalizeRect();
            if (!u.IsRectNull()) InvalidateLogicalRect(u, 1, 0);
            return;
        }
        case OD_UPDATE_CANVAS:
            if (CODModel* m = GetODModel()) {
                const CSize s = m->GetCanvasSize();
                const CPoint o = m->GetCanvasOrigin();
                // These calls write back only a difference, so a canvas notice does not set off
                // another one.
                SetVirtualSize(s.cx, s.cy);
                SetVirtualOrigin(o.x, o.y);
            }
            ComputePageSize();
            break;
        case OD_UPDATE_PAGE: ComputePageSize(); break;
        case OD_UPDATE_RESET:
            // A reset may leave the selection pointing at components that are no longer shown.
            if (ctl) ctl->ClearSelection();
            break;
        default: break;
    }
    InvalidateSelf(1, 0);
}

// ---- units ----

CRect CODViewport::GetRulerExtents() {
    const CRect b = GetLogicalBounds();
    CODMeasure m(OD_MILLIMETERS, 0.0f);
    auto conv = [&](LONG v, int axis) {
        // The measure is reused for all four edges and read in millimetres each time. The result
        // is in hundredths of a millimetre: 12.5 mm gives 1250.
        m_pRuler->ConvertFromLogical(static_cast<float>(v), m, axis);
        return static_cast<LONG>(m.GetValue() * 100.0f);
    };
    return CRect(conv(b.left, 0), conv(b.top, 1), conv(b.right, 0), conv(b.bottom, 1));
}

CSize CODViewport::GetAspectFactors() const {
    if (m_mapMode != MM_ANISOTROPIC) return CSize(1, 1);
    // The two numbers matter as a ratio and are equal when both axes have the same scale. Device
    // extents of 100 by 100 over logical ones of 200 by 100 give 20000 to 10000, or 2 to 1.
    return CSize(m_devExtent.cy * m_logExtent.cx, m_devExtent.cx * m_logExtent.cy);
}

int CODViewport::PointsToLogical(int points, int axis) {
    CMeasuringDC dc;
    PrepareDC(&dc, FALSE);
    const int dpi = dc.GetDeviceCaps(axis == 0 ? LOGPIXELSX : LOGPIXELSY);
    POINT pts[2] = {{0, 0}, {0, 0}};
    // A point is 1/72 inch: 36 points at 96 dpi are 48 device units, which are then converted
    // without zoom.
    const LONG device = roundAway(static_cast<double>(points) * dpi / 72.0);
    (axis == 0 ? pts[1].x : pts[1].y) = device;
    dc.DPtoLP(pts, 2);
    return std::abs(axis == 0 ? pts[1].x - pts[0].x : pts[1].y - pts[0].y);
}

int CODViewport::LogicalToPoints(int units, int axis) {
    CMeasuringDC dc;
    PrepareDC(&dc, FALSE);
    const int dpi = dc.GetDeviceCaps(axis == 0 ? LOGPIXELSX : LOGPIXELSY);
    POINT pts[2] = {{0, 0}, {0, 0}};
    (axis == 0 ? pts[1].x : pts[1].y) = units;
    dc.LPtoDP(pts, 2);
    const LONG device = std::abs(axis == 0 ? pts[1].x - pts[0].x : pts[1].y - pts[0].y);
    // The way back from PointsToLogical, rounded to a whole point. A resolution of 0 gives 0
    // instead of a division by zero.
    return dpi ? roundAway(static_cast<double>(device) * 72.0 / dpi) : 0;
}

float CODViewport::PixelsToInches(int pixels, int axis) {
    MvcViewport::DC dc(this, TRUE);
    const int dpi = dc->GetDeviceCaps(axis == 0 ? LOGPIXELSX : LOGPIXELSY);
    // Uses the resolution of the window's own context and no mapping, so the zoom has no
    // influence.
    return dpi ? static_cast<float>(pixels) / static_cast<float>(dpi) : 0.0f;
}

int CODViewport::InchesToPixels(float inches, int axis) {
    MvcViewport::DC dc(this, TRUE);
    const int dpi = dc->GetDeviceCaps(axis == 0 ? LOGPIXELSX : LOGPIXELSY);
    return roundAway(static_cast<double>(inches) * dpi);
}

// ---- default properties ----

void CODViewport::ApplyDefaultProperties(const CODComponentSet& components) {
    std::vector<const CODProperty*> props;
    for (const auto& p : m_defaultProperties) props.push_back(p.get());
    // Every component is given the same list of property pointers, which stay held by
    // m_defaultProperties.
    for (INT_PTR i = 0; i < components.GetSize(); ++i)
        if (components[i]) components[i]->ChangeProperties(props);
}

void CODViewport::SetDefaultProperties(const std::vector<CODProperty*>& properties) {
    // The new properties are held before the old list is released, so a property that is in both
    // lists survives the exchange.
    std::vector<SmartPtr<CODProperty>> next(properties.begin(), properties.end());
    m_defaultProperties = std::move(next);
}

// ---- pages and printing ----

BOOL CODViewport::ConvertToLogical(int fromMode, LONG& x, LONG& y) {
    // FALSE leaves both values as they were: they are in the right mode already, or the source
    // mode has no fixed unit to convert from.
    if (fromMode == m_mapMode || fromMode == MM_ISOTROPIC || fromMode == MM_ANISOTROPIC) return FALSE;
    const std::int64_t dpi[2] = {CODRuler::ScreenDpiX(), CODRuler::ScreenDpiY()};
    // 64-bit steps: a page in hundredths of a millimetre times 1440 passes 32 bits.
    auto toTwips = [&](std::int64_t v, int axis) -> std::int64_t {
        switch (fromMode) {
            case MM_TEXT: return v * 1440 / dpi[axis];
            case MM_LOMETRIC: return v * 1440 / 254;
            case MM_HIMETRIC: return v * 1440 / 2540;
            case MM_LOENGLISH: return v * 1440 / 100;
            case MM_HIENGLISH: return v * 1440 / 1000;
            default: return v;
        }
    };
    auto fromTwips = [&](std::int64_t t, int axis) -> std::int64_t {
        switch (m_mapMode) {
            case MM_TEXT: return t * dpi[axis] / 1440;
            case MM_LOMETRIC: return t * 254 / 1440;
            case MM_HIMETRIC: return t * 2540 / 1440;
            case MM_LOENGLISH: return t * 100 / 1440;
            case MM_HIENGLISH: return t * 1000 / 1440;
            case MM_ISOTROPIC:
            case MM_ANISOTROPIC: {
                std::int64_t p = t * dpi[axis] / 1440;
                const LONG dev = axis == 0 ? m_devExtent.cx : m_devExtent.cy;
                const LONG log = axis == 0 ? m_logExtent.cx : m_logExtent.cy;
                // The current extents take part in the result, so a converted length is out of
                // date once they change.
                if (dev != 0) p = p * log / dev;
                return p;
            }
            default: return t;
        }
    };
    // Each value passes through twips, 1440 to the inch. 2540 hundredths of a millimetre become
    // 1440 twips, then 96 pixels at 96 dpi; with a logical extent of 200 over a device extent of
    // 100 the result is 192. Integer division truncates at each step.
    x = static_cast<LONG>(fromTwips(toTwips(x, 0), 0));
    y = static_cast<LONG>(fromTwips(toTwips(y, 1), 1));
    return TRUE;
}

void CODViewport::SetPrintPaper(std::optional<PrintPaper> paper) {
    // The page size is remembered only when the first paper is set, so changing from one paper to
    // another does not overwrite the original. Clearing the paper brings it back.
    if (paper && !m_printPaper) m_pageSizeBeforePrint = CSize(m_nPageWidth, m_nPageHeight);
    if (!paper && m_printPaper) {
        m_nPageWidth = m_pageSizeBeforePrint.cx;
        m_nPageHeight = m_pageSizeBeforePrint.cy;
    }
    m_printPaper = paper;
}

namespace {

// The paper and margins the pages are laid out on, in the page settings' unit.
struct PageLayout {
    CSize paper;
    CRect margins;
    bool inches;
};

PageLayout pageLayoutOf(const CODPageSettings& ps, const std::optional<CODViewport::PrintPaper>& print) {
    PageLayout out{ps.m_paperSize, ps.m_margins, (ps.m_dwFlags & PSD_INTHOUSANDTHSOFINCHES) != 0};
    if (!print) return out;
    out.paper = print->size;
    out.margins = print->margins;
    // The print paper comes in hundredths of a millimetre. When the page settings use thousandths
    // of an inch it is converted, so that 25400 becomes 10000 and all lengths share one unit.
    if (out.inches)
        for (LONG* v : {&out.paper.cx, &out.paper.cy, &out.margins.left, &out.margins.top, &out.margins.right,
                        &out.margins.bottom})
            *v = CODPageSettings::ConvertPageValue(*v, PSD_INHUNDREDTHSOFMILLIMETERS, PSD_INTHOUSANDTHSOFINCHES);
    return out;
}

}  // namespace

// Works out how much of the canvas fits on one page: the paper less the minimum margins and the
// chosen margins. A paper 21000 wide with minimum margins of 500 and margins of 1000 on each side
// leaves 18000, which is then converted to logical units.
void CODViewport::ComputePageSize() {
    CODModel* m = GetODModel();
    if (!m) return;
    const CODPageSettings& ps = m->PageSettings();
    const PageLayout layout = pageLayoutOf(ps, m_printPaper);
    LONG w = layout.paper.cx - ps.m_minMargins.left - ps.m_minMargins.right - layout.margins.right - layout.margins.left;
    LONG h = layout.paper.cy - ps.m_minMargins.top - ps.m_minMargins.bottom - layout.margins.bottom - layout.margins.top;
    if (w <= 0 || h <= 0) {
        // A paper printed on that has no room inside its margins holds no page; the page set up
        // keeps the size it had.
        if (m_printPaper) m_nPageWidth = m_nPageHeight = 0;
        return;
    }
    ConvertToLogical(layout.inches ? MM_HIENGLISH : MM_HIMETRIC, w, h);
    // A flipped mapping gives negative lengths. The tiling code needs positive ones and takes the
    // direction from GetYDirection.
    m_nPageWidth = std::abs(w);
    m_nPageHeight = std::abs(h);
}

CRect CODViewport::GetPrintMargins() {
    CODModel* m = GetODModel();
    if (!m) return CRect();
    const PageLayout layout = pageLayoutOf(m->PageSettings(), m_printPaper);
    const int mode = layout.inches ? MM_HIENGLISH : MM_HIMETRIC;
    LONG l = layout.margins.left, t = layout.margins.top, r = layout.margins.right, b = layout.margins.bottom;
    // Margins are converted in pairs of one horizontal and one vertical value, because the axes
    // can have different scales.
    ConvertToLogical(mode, l, t);
    ConvertToLogical(mode, r, b);
    return CRect(l, t, r, b);
}

namespace {

// The number of pages that cover a length, whole pages rounded up.
LONG pagesFor(LONG length, LONG page) { return (std::abs(length) + page - 1) / page; }

}  // namespace

int CODViewport::GetPageCount() {
    CODModel* m = GetODModel();
    // A page side below 1 means that no page fits, and the count is 0. Otherwise a canvas of 2100
    // by 900 on pages of 1000 by 1000 takes 3 * 1 = 3 pages.
    if (!m || m_nPageWidth < 1 || m_nPageHeight < 1) return 0;
    const CSize s = m_bUsePrintRect ? CSize(m_printRect.Width(), m_printRect.Height()) : m->GetCanvasSize();
    return static_cast<int>(pagesFor(s.cx, m_nPageWidth) * pagesFor(s.cy, m_nPageHeight));
}

void CODViewport::GetPagesNeeded(float& across, float& down) {
    CODModel* m = GetODModel();
    const CSize s = !m ? CSize() : m_bUsePrintRect ? CSize(m_printRect.Width(), m_printRect.Height()) : m->GetCanvasSize();
    // Pages are counted in fractions here: 1500 units on a page of 1000 are 1.5. An unusable page
    // size counts as one page.
    across = m_nPageWidth > 0 ? static_cast<float>(std::abs(s.cx)) / static_cast<float>(m_nPageWidth) : 1.0f;
    down = m_nPageHeight > 0 ? static_cast<float>(std::abs(s.cy)) / static_cast<float>(m_nPageHeight) : 1.0f;
}

// Pages over the print rectangle are whole pages tiled from its top-left corner (its top is
// the larger y when y runs upwards), the last column and row cut to the rectangle.
CRect CODViewport::GetPageRect(int page) {
    CODModel* m = GetODModel();
    if (!m || page < 1 || m_nPageWidth < 1 || m_nPageHeight < 1) return CRect();
    const int dir = GetYDirection();
    CRect area;
    if (m_bUsePrintRect) {
        area = m_printRect;
        area.NormalizeRect();
    } else {
        area = CRect(m->GetCanvasOrigin(), m->GetCanvasSize());
        area.NormalizeRect();
    }
    LONG across = std::max<LONG>(1, pagesFor(area.Width(), m_nPageWidth));
    // A limit on the width wraps the pages into more rows.
    if (m_bLimitPagesWide && m_nPagesWide > 0) across = std::min<LONG>(across, m_nPagesWide);
    // Pages are numbered from 1 along the rows: with 3 across, page 5 lies in row 1, column 1,
    // both counted from 0.
    const LONG row = (page - 1) / across, col = (page - 1) % across;
    const LONG anchorY = dir == -1 ? area.bottom : area.top;
    CRect r;
    r.left = area.left + col * m_nPageWidth;
    r.right = r.left + m_nPageWidth;
    // With y upwards, rows go down from the largest y and bottom is smaller than top. Callers that
    // need an ordered rectangle must normalize it, as IsPageEmpty does.
    r.top = anchorY + dir * row * m_nPageHeight;
    r.bottom = r.top + dir * m_nPageHeight;
    if (m_bUsePrintRect) {
        r.right = std::min(r.right, area.right);
        r.bottom = dir == -1 ? std::max(r.bottom, area.top) : std::min(r.bottom, area.bottom);
    }
    return r;
}

BOOL CODViewport::IsPageEmpty(int page) {
    CODModel* m = GetODModel();
    if (!m) return TRUE;
    CRect r = GetPageRect(page);
    r.NormalizeRect();
    // A number below 1 or a missing page size gives an empty rectangle and counts as an empty
    // page.
    if (r.IsRectEmpty()) return TRUE;
    CODComponentSet hits;
    m->FindComponentsIntersectingRect(hits, r);
    return hits.GetSize() == 0;
}

void CODViewport::savePrintExtents() {
    // Must run before setPrintMapping overwrites the extents that EndPrinting puts back.
    m_savedDeviceExtent = m_devExtent;
    m_savedLogicalExtent = m_logExtent;
}

void CODViewport::setPrintMapping(float fx, float fy) {
    // The logical extent is the device extent divided by the factor: 1000 at a factor of 2 gives
    // 500 logical over 1000 device, which prints twice as large. The factors must not be 0.
    const float e = static_cast<float>(m_nPrintExtent);
    // An extent of 0 would make no mapping: the smallest one instead.
    const LONG lx = std::max<LONG>(1, static_cast<LONG>(e / std::fabs(fx)));
    const LONG ly = std::max<LONG>(1, static_cast<LONG>(e / std::fabs(fy)));
    SetDeviceExtent(m_nPrintExtent, m_nPrintExtent);
    SetLogicalExtent(lx, ly);
}

int CODViewport::clampPrintPercent(int percent) const {
    // 0 stands for no choice and prints at 100 percent; other values are brought inside the zoom
    // limits.
    if (percent == 0) percent = 100;
    return std::clamp(percent, m_nMinZoom, m_nMaxZoom);
}

void CODViewport::fitFactors(int pagesWide, int pagesTall, float& fx, float& fy) {
    float nx, ny;
    GetPagesNeeded(nx, ny);
    // If the drawing needs 4 by 2 pages and 2 by 2 are allowed, the factors are 0.5 and 1, and
    // with the aspect kept both become 0.5. The need is measured with the extents still in force,
    // so this must run before setPrintMapping.
    const float wide = static_cast<float>(pagesWide) / nx, tall = static_cast<float>(pagesTall) / ny;
    if (m_bKeepAspect) {
        // The smaller fit: the print then stays inside the pages across and down.
        fx = std::min(wide, tall);
        fy = fx;
    } else {
        fx = wide;
        fy = tall;
    }
    // A model without size needs no pages: its factor would not be finite.
    if (fx == 0.0f || !std::isfinite(fx)) fx = 1.0f;
    if (fy == 0.0f || !std::isfinite(fy)) fy = 1.0f;
}

BOOL CODViewport::beginPrint(CPrintInfo* info) {
    // The page size is computed again because the mapping has just been set, and the page count
    // depends on it.
    ComputePageSize();
    if (info) {
        const int count = GetPageCount();
        int last = 0;
        // The search runs backwards to the last page with something on it. Empty pages at the end
        // are dropped, those in between are kept, and an empty drawing gives 0.
        for (int page = count; page >= 1; --page)
            if (!IsPageEmpty(page)) {
                last = page;
                break;
            }
        info->SetMaxPage(static_cast<UINT>(last));
    }
    if (CODModel* m = GetODModel()) m->SetPageUnitsForMeasure(m_pRuler->GetUnits());
    return 1;
}

BOOL CODViewport::PrintAsIs(CPrintInfo* info) {
    savePrintExtents();
    return beginPrint(info);
}

BOOL CODViewport::PrintAtScale(CPrintInfo* info, int percent) {
    savePrintExtents();
    const float f = static_cast<float>(clampPrintPercent(percent)) / 100.0f;
    setPrintMapping(f, f);
    return beginPrint(info);
}

BOOL CODViewport::PrintRectAtScale(CPrintInfo* info, int percent, const CRect& printRect) {
    savePrintExtents();
    m_printRect = printRect;
    // 0 has no scale: it prints at 100 percent as PrintAtScale does.
    const int p = percent == 0 ? 100 : std::abs(percent);
    // The factor is used for both axes, so the proportions stay.
    const float f = static_cast<float>(p) / 100.0f;
    setPrintMapping(f, f);
    return beginPrint(info);
}

BOOL CODViewport::PrintFitToPages(CPrintInfo* info, int pagesWide, int pagesTall) {
    savePrintExtents();
    m_nPagesWide = pagesWide;
    m_nPagesTall = pagesTall;
    float fx, fy;
    fitFactors(pagesWide, pagesTall, fx, fy);
    setPrintMapping(fx, fy);
    return beginPrint(info);
}

BOOL CODViewport::PrintFitAndScale(CPrintInfo* info, int percent, int pagesWide, int pagesTall, const CRect& printRect) {
    savePrintExtents();
    // The print rectangle is stored before fitFactors, since the pages needed are counted from it
    // when it is in use.
    m_printRect = printRect;
    m_nPagesWide = pagesWide;
    m_nPagesTall = pagesTall;
    float fx, fy;
    fitFactors(pagesWide, pagesTall, fx, fy);
    const float f = static_cast<float>(clampPrintPercent(percent)) / 100.0f;
    // A larger percentage prints smaller here: the logical extent grows with it.
    setPrintMapping(std::fabs(fx) / f, std::fabs(fy) / f);
    return beginPrint(info);
}

BOOL CODViewport::PreparePrintDC(CDC* dc, CPrintInfo* info) {
    if (!dc) return FALSE;
    if (!info) {
        // Without print information the context is prepared as for the window, with zoom. The
        // printing path leaves the zoom out, because the print mapping already holds the scale.
        PrepareDC(dc, TRUE);
        return TRUE;
    }
    const CRect page = GetPageRect(static_cast<int>(info->m_nCurPage));
    const CRect margins = GetPrintMargins();
    PrepareDC(dc, FALSE);
    // The page's corner goes to the paper's margin, set on the context itself: a scrolled view
    // keeps its own logical origin inside what its window can show, and the place of the canvas
    // in the window is no place on paper.
    dc->SetViewportOrg(0, 0);
    // The window origin lies a margin before the page: with page.left at 1000 and a margin of 100
    // it is 900, so the page's first unit lands 100 units from the paper's edge. The sign follows
    // the y direction.
    dc->SetWindowOrg(page.left - margins.left, page.top - GetYDirection() * margins.top);
    return TRUE;
}

void CODViewport::PrintPage(CDC* dc, CPrintInfo* info) {
    if (!dc || !info) return;
    // The current page number selects the piece of the canvas. PreparePrintDC must have prepared
    // the context for the same page.
    PaintRect(dc, GetPageRect(static_cast<int>(info->m_nCurPage)));
}

void CODViewport::EndPrinting(CDC*, CPrintInfo*) {
    // Only a mapping that a set-up saved is put back.
    if (m_savedDeviceExtent.cx != 0 && m_savedDeviceExtent.cy != 0 && m_savedLogicalExtent.cx != 0 &&
        m_savedLogicalExtent.cy != 0) {
        SetDeviceExtent(m_savedDeviceExtent.cx, m_savedDeviceExtent.cy);
        SetLogicalExtent(m_savedLogicalExtent.cx, m_savedLogicalExtent.cy);
    }
    // The page size is worked out again for the restored extents, and the components are then told
    // to update.
    ComputePageSize();
    if (CODModel* m = GetODModel()) m->UpdateComponents(nullptr, OD_UPDATE_CHANGED);
}

// ---- the in-place text editor's host ----

std::unique_ptr<IODEditControl> CODViewport::CreateEditControl(DWORD style, UINT id) {
    HWND host = m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr;
    // The window handle may itself be able to make edit controls. Without a window, or when it
    // cannot, the result is null and the caller must do without an editor.
    auto* factory = dynamic_cast<IODEditControlFactory*>(host);
    return factory ? factory->CreateEditControl(style, id) : nullptr;
}

void CODViewport::LPtoDP(POINT* points, int count) const {
    // The conversion prepares a context and leaves the viewport as it was.
    const_cast<CODViewport*>(this)->MvcViewport::LPtoDP(points, count);
}

void CODViewport::Notify(UINT controlId, UINT code) {
    if (!m_pWindow) return;
    NMHDR header{m_pWindow->GetSafeHwnd(), controlId, code};
    // SendMessage returns only after the parent has dealt with the notice, so the header may live
    // on the stack. A receiver must not keep its address.
    m_pWindow->SendMessage(WM_NOTIFY, controlId, reinterpret_cast<LPARAM>(&header));
}

// ---- drag feedback ----

namespace {

// A context of the viewport's window prepared with zoom and clipped to its device bounds.
class TrackerDC {
public:
    explicit TrackerDC(CODViewport* viewport) : m_dc(viewport, TRUE) {
        const CRect bounds = viewport->GetBounds();
        m_dc->SelectClipRect(&bounds);
        // Drawing the same copies twice takes them away again.
        m_dc->SetROP2(R2_NOTXORPEN);
    }
    CDC* get() const { return m_dc.get(); }

private:
    MvcViewport::DC m_dc;
};

}  // namespace

BOOL CODViewport::TrackerBegin(CODComponentSetTracker* tracker, int dx, int dy) {
    if (!tracker) return 0;
    // The context lives only for this one call. Every tracker method prepares a new one, so it
    // follows the present zoom and scroll position.
    TrackerDC dc(this);
    tracker->MoveBy(dc.get(), dx, dy);
    return 1;
}

void CODViewport::TrackerRotate(CODComponentSetTracker* tracker, int angle) {
    if (!tracker) return;
    TrackerDC dc(this);
    // The aspect factors let the tracker allow for axes of unequal scale, where a plain rotation
    // would distort the shape.
    const CSize aspect = GetAspectFactors();
    tracker->RotateBy(dc.get(), angle, aspect.cx, aspect.cy);
}

void CODViewport::TrackerScale(CODComponentSetTracker* tracker, float sx, float sy, int handle) {
    if (!tracker) return;
    TrackerDC dc(this);
    tracker->ScaleBy(dc.get(), sx, sy, handle);
}

int CODViewport::TrackerDragPoint(CODComponentSetTracker* tracker, int index, int x, int y) {
    // Without a tracker the answer is the same as for a vertex that may not be moved.
    if (!tracker) return OD_VERTEX_REFUSED;
    TrackerDC dc(this);
    return tracker->DragPointOf(dc.get(), index, x, y);
}

void CODViewport::TrackerDraw(CODComponentSetTracker* tracker) {
    if (!tracker) return;
    TrackerDC dc(this);
    tracker->Draw(dc.get());
}

void CODViewport::TrackerEnd(CODComponentSetTracker* tracker) {
    if (!tracker) return;
    {
        TrackerDC dc(this);
        // Drawing the outlines once more removes them from the screen. The list is cleared
        // afterwards because this last draw still needs it, and the block gives the context back
        // before that.
        tracker->Draw(dc.get());
    }
    tracker->ClearDrawList();
}

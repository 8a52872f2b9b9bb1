/*
 * Holds a drawing context's whole state in m_s and works out mapping, clipping and text layout
 * from it, while derived contexts do the drawing. Points go from logical to device units through
 * the window and viewport origins and extents, and back by the same formula with the two swapped.
 * The clip is stored in device units, so a later change of mapping does not move it. SaveDC stacks
 * a copy of m_s, so mapping, clip, selected objects and path flags come back together in
 * RestoreDC. The longer text calls are built from GetTextExtent, GetTextMetrics, DrawText and
 * TextOut.
 */
#include "vld/dc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
LONG mulDiv(long long a, long long b, long long c) {
    // A zero divisor gives 0, so a mapping with a zero extent collapses onto the target origin
    // instead of dividing by zero.
    if (c == 0) return 0;
    long long n = a * b;
    const bool negative = (n < 0) != (c < 0);
    n = std::llabs(n);
    const long long d = std::llabs(c);
    // Rounding works on magnitudes and the sign is put back afterwards: -5 * 1 / 2 becomes (5 + 1)
    // / 2 = 3, then -3.
    const long long q = (n + d / 2) / d;
    return static_cast<LONG>(negative ? -q : q);
}

// Logical units in one inch for the modes of fixed physical scale; 0 marks the other modes, which
// SetMapMode tests for.
LONG unitsPerInch(int mapMode) {
    switch (mapMode) {
        case MM_LOMETRIC: return 254;
        case MM_HIMETRIC: return 2540;
        case MM_LOENGLISH: return 100;
        case MM_HIENGLISH: return 1000;
        case MM_TWIPS: return 1440;
        default: return 0;
    }
}

// Carries points from one space into the other: (p - fromOrg) * toExt / fromExt + toOrg.
void mapPoints(POINT* points, int count, CPoint fromOrg, CSize fromExt, CPoint toOrg, CSize toExt) {
    for (int i = 0; points && i < count; ++i) {
        POINT& p = points[i];
        // Widened before subtracting so that distant coordinates do not overflow. In MM_LOMETRIC
        // at 96 DPI, x = 254 gives 254 * 96 / 254 = 96 pixels.
        p.x = mulDiv(static_cast<long long>(p.x) - fromOrg.x, toExt.cx, fromExt.cx) + toOrg.x;
        p.y = mulDiv(static_cast<long long>(p.y) - fromOrg.y, toExt.cy, fromExt.cy) + toOrg.y;
    }
}

}  // namespace

CFont::CFont() {
    // Zeroed first because operator== reads fields that are not set here.
    std::memset(&m_lf, 0, sizeof m_lf);
    m_lf.lfWeight = FW_NORMAL;
    m_lf.lfCharSet = DEFAULT_CHARSET;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return FALSE;
    m_lf = *lf;
    // A caller may fill the whole array without a terminator, so the last character is forced to
    // zero.
    m_lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    return TRUE;
}

// Compared field by field, so bytes left behind the face name's terminator do not make two fonts
// differ.
bool CFont::operator==(const CFont& o) const {
    const LOGFONT &a = m_lf, &b = o.m_lf;
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

CDC::CDC() = default;
CDC::~CDC() = default;

// The answer is the new depth, which is also the 1-based level RestoreDC takes; it is at least 1,
// so 0 can mean that nothing was saved.
int CDC::SaveDC() {
    m_saved.push_back(m_s);
    return static_cast<int>(m_saved.size());
}

BOOL CDC::RestoreDC(int saved) {
    const int depth = static_cast<int>(m_saved.size());
    // Negative values count back from the newest level: at depth 3, -1 is level 3 and -2 is level
    // 2. Zero and levels outside the stack are refused with the state unchanged.
    const int target = saved < 0 ? depth + 1 + saved : saved;
    if (target < 1 || target > depth) return FALSE;
    m_s = m_saved[static_cast<std::size_t>(target - 1)];
    // The restored level is dropped along with those above it, so restoring level 1 of 3 leaves
    // the stack empty.
    m_saved.resize(static_cast<std::size_t>(target - 1));
    return TRUE;
}

// The previous object is handed back so that the caller can select it again when done.
CPen CDC::SelectObject(const CPen& pen) { return std::exchange(m_s.pen, pen); }
CBrush CDC::SelectObject(const CBrush& brush) { return std::exchange(m_s.brush, brush); }
CFont CDC::SelectObject(const CFont& font) { return std::exchange(m_s.font, font); }

// Gives no previous object back, so a caller who needs it must save the state first. An index not
// listed changes nothing.
void CDC::SelectStockObject(int index) {
    switch (index) {
        case WHITE_BRUSH: m_s.brush = CBrush(0xFFFFFF); break;
        case LTGRAY_BRUSH: m_s.brush = CBrush(0xC0C0C0); break;
        case GRAY_BRUSH: m_s.brush = CBrush(0x808080); break;
        case DKGRAY_BRUSH: m_s.brush = CBrush(0x404040); break;
        case BLACK_BRUSH: m_s.brush = CBrush(0x000000); break;
        case NULL_BRUSH: m_s.brush = CBrush::Null(); break;
        case WHITE_PEN: m_s.pen = CPen(PS_SOLID, 0, 0xFFFFFF); break;
        case BLACK_PEN: m_s.pen = CPen(PS_SOLID, 0, 0x000000); break;
        case NULL_PEN: m_s.pen = CPen(PS_NULL, 0, 0); break;
        default: break;
    }
}

int CDC::SetROP2(int mode) { return std::exchange(m_s.rop2, mode); }
int CDC::SetBkMode(int mode) { return std::exchange(m_s.bkMode, mode); }
COLORREF CDC::SetBkColor(COLORREF color) { return std::exchange(m_s.bkColor, color); }
COLORREF CDC::SetTextColor(COLORREF color) { return std::exchange(m_s.textColor, color); }
UINT CDC::SetTextAlign(UINT align) { return std::exchange(m_s.textAlign, align); }
int CDC::SetPolyFillMode(int mode) { return std::exchange(m_s.polyFillMode, mode); }

// ---- mapping ------------------------------------------------------------------------------

int CDC::SetMapMode(int mode) {
    // A refused mode answers 0 and leaves mode and extents as they were.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    const int old = m_s.mapMode;
    m_s.mapMode = mode;
    // MM_ANISOTROPIC matches none of these branches: it keeps the extents of the previous mode
    // until the caller sets others. The origins are kept in all modes.
    if (mode == MM_TEXT) {
        m_s.windowExt = CSize(1, 1);
        m_s.viewportExt = CSize(1, 1);
    } else if (const LONG units = unitsPerInch(mode)) {
        m_s.windowExt = CSize(units, units);
        // Window and viewport extents both describe one inch, in logical units and in pixels. The
        // negative y extent makes logical y grow upwards on a device whose rows run down.
        m_s.viewportExt = CSize(GetDeviceCaps(LOGPIXELSX), -GetDeviceCaps(LOGPIXELSY));
    } else if (mode == MM_ISOTROPIC) {
        fixIsotropic();  // the extents of the previous mode stay, at one scale
    }
    return old;
}

CPoint CDC::SetWindowOrg(int x, int y) { return std::exchange(m_s.windowOrg, CPoint(x, y)); }
CPoint CDC::SetViewportOrg(int x, int y) { return std::exchange(m_s.viewportOrg, CPoint(x, y)); }

CSize CDC::SetWindowExt(int cx, int cy) { return setExtent(m_s.windowExt, cx, cy); }
CSize CDC::SetViewportExt(int cx, int cy) { return setExtent(m_s.viewportExt, cx, cy); }

// Extents count only in the scalable modes, and a zero one is refused.
CSize CDC::setExtent(CSize& extent, int cx, int cy) {
    const CSize old = extent;
    // The old extent is returned even when the new one is refused, so the answer does not tell
    // whether the call took effect.
    if ((m_s.mapMode == MM_ISOTROPIC || m_s.mapMode == MM_ANISOTROPIC) && cx != 0 && cy != 0) {
        extent = CSize(cx, cy);
        fixIsotropic();
    }
    return old;
}

// Shrinks one viewport axis until both have the same scale; the window extent is not touched.
// Since each call can shrink the viewport again, set the window extent first: window 200x50 then
// viewport 200x50 keeps 200x50, while the reverse order starting from MM_TEXT extents ends at
// 50x13.
void CDC::fixIsotropic() {
    if (m_s.mapMode != MM_ISOTROPIC) return;
    CSize& v = m_s.viewportExt;
    const CSize& w = m_s.windowExt;
    const long long vx = std::llabs(v.cx), vy = std::llabs(v.cy), wx = std::llabs(w.cx), wy = std::llabs(w.cy);
    // Compares the scales vx/wx and vy/wy by cross-multiplying. Window 100x100 with viewport
    // 200x50 gives 20000 against 5000, so x is cut to 50 * 100 / 100 = 50. The signs survive,
    // which keeps a flipped axis flipped.
    if (vx * wy < vy * wx) {
        const LONG ny = mulDiv(vx, wy, wx);
        v.cy = v.cy < 0 ? -ny : ny;
    } else {
        const LONG nx = mulDiv(vy, wx, wy);
        v.cx = v.cx < 0 ? -nx : nx;
    }
}

void CDC::LPtoDP(POINT* points, int count) const {
    mapPoints(points, count, m_s.windowOrg, m_s.windowExt, m_s.viewportOrg, m_s.viewportExt);
}

void CDC::DPtoLP(POINT* points, int count) const {
    mapPoints(points, count, m_s.viewportOrg, m_s.viewportExt, m_s.windowOrg, m_s.windowExt);
}

// Treats the rectangle as its two corner points, which relies on RECT laying out left, top, right,
// bottom like two POINTs. With a flipped axis top can end up beyond bottom, so callers normalize
// the result.
void CDC::LPtoDP(RECT* rect) const { LPtoDP(reinterpret_cast<POINT*>(rect), 2); }
void CDC::DPtoLP(RECT* rect) const { DPtoLP(reinterpret_cast<POINT*>(rect), 2); }

LONG CDC::DeviceToLogicalX(LONG device) const {
    // A length, not a position: the origins are left out and the sign is dropped, so a flipped
    // axis still gives a positive size.
    return std::abs(mulDiv(device, m_s.windowExt.cx, m_s.viewportExt.cx));
}
LONG CDC::DeviceToLogicalY(LONG device) const {
    return std::abs(mulDiv(device, m_s.windowExt.cy, m_s.viewportExt.cy));
}
LONG CDC::LogicalToDeviceY(LONG logical) const {
    return std::abs(mulDiv(logical, m_s.viewportExt.cy, m_s.windowExt.cy));
}

// ---- clipping -----------------------------------------------------------------------------

CRect CDC::deviceArea() const { return CRect(0, 0, GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES)); }

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    CRect r(left, top, right, bottom);
    LPtoDP(&r);
    // With y pointing up the mapped corners come out swapped, and without this the intersection
    // would be empty.
    r.NormalizeRect();
    // Without a clip the whole device surface is the region to cut from.
    const CRect current = m_s.clipped ? m_s.clip : deviceArea();
    m_s.clip.IntersectRect(current, r);
    m_s.clipped = true;
    return m_s.clip.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

// The points are already in device units and are not mapped. Only the polygon's bounding box is
// kept here, so the stored clip can be larger than the polygon; the fill mode is checked but does
// not alter the box.
int CDC::IntersectClipPolygon(const POINT* devicePoints, int count, int fillMode) {
    if (!devicePoints || count < 3 || (fillMode != ALTERNATE && fillMode != WINDING)) return RGN_ERROR;
    CRect r(devicePoints[0].x, devicePoints[0].y, devicePoints[0].x, devicePoints[0].y);
    for (int i = 1; i < count; ++i) {
        r.left = std::min(r.left, devicePoints[i].x);
        r.top = std::min(r.top, devicePoints[i].y);
        r.right = std::max(r.right, devicePoints[i].x);
        r.bottom = std::max(r.bottom, devicePoints[i].y);
    }
    const CRect current = m_s.clipped ? m_s.clip : deviceArea();
    m_s.clip.IntersectRect(current, r);
    m_s.clipped = true;
    return m_s.clip.IsRectEmpty() ? NULLREGION : COMPLEXREGION;
}

int CDC::SelectClipRect(const RECT* rect) {
    if (!rect) {
        // Readers use the clip rectangle only while this flag is set and otherwise fall back to
        // the device area.
        m_s.clipped = false;
        m_s.clip.SetRectEmpty();
        return SIMPLEREGION;
    }
    CRect r(*rect);
    LPtoDP(&r);
    r.NormalizeRect();
    // Replaces the clip rather than narrowing it, and does not cut it to the device area.
    m_s.clip = r;
    m_s.clipped = true;
    return r.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::GetClipBox(RECT* rect) const {
    CRect r = m_s.clipped ? m_s.clip : deviceArea();
    // Emptiness is judged in device units, because mapping to coarser logical units can round a
    // small area down to nothing.
    const bool empty = r.IsRectEmpty();
    DPtoLP(&r);
    r.NormalizeRect();
    if (rect) *rect = r;
    return empty ? NULLREGION : SIMPLEREGION;
}

BOOL CDC::PtVisible(int x, int y) const {
    CPoint p(x, y);
    LPtoDP(&p);
    return (m_s.clipped ? m_s.clip : deviceArea()).PtInRect(p);
}

BOOL CDC::RectVisible(const RECT* rect) const {
    if (!rect) return FALSE;
    CRect r(*rect);
    LPtoDP(&r);
    r.NormalizeRect();
    CRect i;
    return i.IntersectRect(r, m_s.clipped ? m_s.clip : deviceArea());
}

// ---- drawing state ------------------------------------------------------------------------

CPoint CDC::MoveTo(int x, int y) { return std::exchange(m_s.position, CPoint(x, y)); }

BOOL CDC::DrawSharedPicture(const RECT& dest, const std::shared_ptr<const CPicture>& picture) {
    return picture ? DrawPicture(dest, *picture) : FALSE;
}

// Only tracks the current position; drawing the line is up to a derived context.
BOOL CDC::LineTo(int x, int y) {
    m_s.position = CPoint(x, y);
    return TRUE;
}

// A path is open from here to EndPath, then closed until something draws it. Starting a new one
// discards a finished path that was not drawn.
BOOL CDC::BeginPath() {
    m_s.pathOpen = true;
    m_s.pathClosed = false;
    return TRUE;
}

BOOL CDC::EndPath() {
    if (!m_s.pathOpen) return FALSE;
    m_s.pathOpen = false;
    m_s.pathClosed = true;
    return TRUE;
}

BOOL CDC::AbortPath() {
    m_s.pathOpen = false;
    m_s.pathClosed = false;
    return TRUE;
}

BOOL CDC::CloseFigure() { return m_s.pathOpen ? TRUE : FALSE; }

// Drawing uses the path up: a second StrokePath or FillPath without a new BeginPath and EndPath
// answers FALSE.
BOOL CDC::ConsumePath() {
    if (!m_s.pathClosed) return FALSE;
    m_s.pathClosed = false;
    return TRUE;
}

BOOL CDC::StrokePath() { return ConsumePath(); }
BOOL CDC::FillPath() { return ConsumePath(); }
BOOL CDC::StrokeAndFillPath() { return ConsumePath(); }

// ---- text layout --------------------------------------------------------------------------

void CDC::FitCalcRect(const std::vector<TextLine>& lines, int height, RECT& rect) const {
    LONG widest = 0;
    for (const auto& l : lines) widest = std::max(widest, l.extent.cx);
    rect.right = rect.left + widest;
    // Extents of opposite sign mean logical y points up, so the bottom lies at a smaller y: top
    // 100 and height 32 give bottom 68.
    const bool flipped = (GetViewportExt().cy < 0) != (GetWindowExt().cy < 0);
    rect.bottom = rect.top + (flipped ? -height : height);
}

int CDC::LayoutDrawText(std::string_view text, RECT& rect, UINT format, std::vector<TextLine>& lines) const {
    const int height = LayoutText(text, rect, format, lines);
    // The incoming width governs line breaking, so the rectangle may be fitted only after the
    // layout.
    if (format & DT_CALCRECT) FitCalcRect(lines, height, rect);
    return height;
}

int CDC::LayoutText(std::string_view text, const RECT& rect, UINT format, std::vector<TextLine>& lines) const {
    lines.clear();
    TEXTMETRIC tm{};
    GetTextMetrics(&tm);
    const LONG lineHeight = tm.tmHeight;
    const LONG width = rect.right - rect.left;

    std::vector<std::string_view> pieces;
    auto addLine = [&](std::string_view line) {
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            pieces.push_back(line);
            return;
        }
        // Greedy breaking at blanks; a word wider than the box keeps a line of its own.
        while (!line.empty()) {
            if (GetTextExtent(line).cx <= width) {
                pieces.push_back(line);
                return;
            }
            std::size_t cut = std::string_view::npos;
            // Keeps the last blank whose preceding text still fits. At 8 units a character and
            // width 48, "one two three" breaks after "one" (24), since "one two" needs 56.
            for (std::size_t i = 0; i < line.size(); ++i)
                if (line[i] == ' ' && GetTextExtent(line.substr(0, i)).cx <= width) cut = i;
            if (cut == std::string_view::npos || cut == 0) {
                cut = line.find(' ');
                if (cut == std::string_view::npos) {
                    pieces.push_back(line);
                    return;
                }
            }
            pieces.push_back(line.substr(0, cut));
            // Dropping the blanks at the break starts the next line on a word. It also shortens
            // the line when cut is 0, so the loop ends.
            line.remove_prefix(cut);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        }
    };
    if (format & DT_SINGLELINE) {
        addLine(text);
    } else {
        std::size_t start = 0;
        for (;;) {
            const std::size_t nl = text.find('\n', start);
            std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // addLine yields nothing for an empty line when breaking words, so blank lines are
            // added directly to keep their height. Empty text thus counts as one line, and "a\n"
            // as two.
            if (line.empty()) pieces.push_back(line);
            else addLine(line);
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
    }

    const LONG total = lineHeight * static_cast<LONG>(pieces.size());
    // Lines run down the device: with the y axis pointing up, logical y falls line by line.
    const LONG step = ((m_s.viewportExt.cy < 0) != (m_s.windowExt.cy < 0)) ? -lineHeight : lineHeight;
    LONG y = rect.top;
    if (format & DT_SINGLELINE) {
        // Vertical placement applies to single lines only. The signed step makes it work both
        // ways: a box from 0 to 40 with height 16 starts at 12, one from 0 to -40 at -12.
        if (format & DT_VCENTER) y = rect.top + (rect.bottom - rect.top - step) / 2;
        else if (format & DT_BOTTOM) y = rect.bottom - step;
    }
    for (const auto piece : pieces) {
        const CSize extent = GetTextExtent(piece);
        LONG x = rect.left;
        // Each line is aligned by its own extent; a centred line wider than the box starts left of
        // it.
        if (format & DT_CENTER) x = rect.left + (width - extent.cx) / 2;
        else if (format & DT_RIGHT) x = rect.right - extent.cx;
        lines.push_back(TextLine{piece, CPoint(x, y), extent});
        y += step;
    }
    return total;
}

// ---- text forms drawn with TextOut ----------------------------------------------------------

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, std::string_view text, const int* dx) {
    // The background goes first so that the text lands on top of it.
    if ((options & ETO_OPAQUE) && rect) FillSolidRect(*rect, GetBkColor());
    int saved = 0;
    if ((options & ETO_CLIPPED) && rect) {
        saved = SaveDC();
        IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
    }
    BOOL ok = TRUE;
    if (!dx) {
        ok = TextOut(x, y, text);
    } else {
        // Advances come from dx, not the font, so dx needs one entry per byte of text: x = 2 with
        // 5,5 draws at 2 and 7. A failed character makes the answer FALSE, but the rest are still
        // drawn.
        long long at = x;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!TextOut(static_cast<int>(at), y, text.substr(i, 1))) ok = FALSE;
            at += dx[i];
        }
    }
    if (saved) RestoreDC(saved);
    return ok;
}

LONG CDC::LayoutTabbed(std::string_view text, int x, int tabCount, const int* tabStops, int tabOrigin,
                       std::vector<std::pair<LONG, std::string_view>>* pieces) const {
    TEXTMETRIC tm{};
    GetTextMetrics(&tm);
    long long interval = 0;
    // No stops means one every eight average character widths, and a single stop repeats as an
    // interval. With several stops the interval stays 0, which selects the list search below.
    if (tabCount <= 0 || !tabStops) interval = 8LL * tm.tmAveCharWidth;
    else if (tabCount == 1) interval = std::abs(tabStops[0]);
    // A single stop of 0 falls back to the default, and the minimum of 1 keeps the division below
    // from dividing by zero.
    if ((tabCount <= 1 || !tabStops) && interval <= 0) interval = std::max<long long>(1, 8LL * tm.tmAveCharWidth);
    long long at = x;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        const std::string_view piece = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (pieces && !piece.empty()) pieces->emplace_back(static_cast<LONG>(at), piece);
        at += GetTextExtent(piece).cx;
        if (tab == std::string_view::npos) break;
        if (interval > 0) {
            const long long rel = at - tabOrigin;
            // The next stop strictly after the position (floor division for positions left of the origin).
            const long long q = rel >= 0 ? rel / interval : -((-rel + interval - 1) / interval);
            // With interval 64 and origin 0, position 70 moves to 128, 64 also to 128, and -10 to
            // 0.
            at = tabOrigin + (q + 1) * interval;
        } else {
            long long next = -1;
            for (int i = 0; i < tabCount; ++i) {
                // Stops are measured from tabOrigin with their sign ignored; the nearest one right
                // of the position wins, so stops 80,40 at position 10 give 40.
                const long long stop = tabOrigin + static_cast<long long>(std::abs(tabStops[i]));
                if (stop > at && (next < 0 || stop < next)) next = stop;
            }
            // Beyond the last stop a tab advances by the width of one blank.
            at = next >= 0 ? next : at + GetTextExtent(" ").cx;
        }
        start = tab + 1;
    }
    return static_cast<LONG>(std::clamp<long long>(at, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
}

CSize CDC::GetTabbedTextExtent(std::string_view text, int tabCount, const int* tabStops) const {
    TEXTMETRIC tm{};
    GetTextMetrics(&tm);
    // Measured from 0 with no pieces collected; the height is that of one line, as line breaks are
    // not split here.
    return CSize(LayoutTabbed(text, 0, tabCount, tabStops, 0, nullptr), tm.tmHeight);
}

LONG CDC::TabbedTextOut(int x, int y, std::string_view text, int tabCount, const int* tabStops, int tabOrigin) {
    std::vector<std::pair<LONG, std::string_view>> pieces;
    const LONG end = LayoutTabbed(text, x, tabCount, tabStops, tabOrigin, &pieces);
    for (const auto& [at, piece] : pieces) TextOut(at, y, piece);
    TEXTMETRIC tm{};
    GetTextMetrics(&tm);
    const auto width = static_cast<unsigned long>(end - x) & 0xFFFFu;
    const auto height = static_cast<unsigned long>(tm.tmHeight) & 0xFFFFu;
    // Width in the low word and height in the high word, each cut to 16 bits: 100 by 16 gives
    // 0x00100064.
    return static_cast<LONG>(width | (height << 16));
}

int CDC::DrawTextEx(std::string_view text, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    if (!rect) return 0;
    if (!params) return DrawText(text, rect, format);
    // The margins narrow a copy, so the caller's rectangle changes only when a calculation is
    // asked for.
    RECT inner = *rect;
    inner.left += params->iLeftMargin;
    inner.right -= params->iRightMargin;
    const int height = DrawText(text, &inner, format);
    if (format & DT_CALCRECT) {
        // The left margin is already in inner.right, so only the right one is added: left 0,
        // margins 2 and 3 and text 16 wide give 2 + 16 + 3 = 21.
        rect->right = inner.right + params->iRightMargin;
        rect->bottom = inner.bottom;
    }
    params->uiLengthDrawn = static_cast<UINT>(text.size());
    return height;
}

BOOL CDC::GrayString(const CBrush* brush, std::string_view text, int x, int y) {
    // Draws in the brush's plain colour, or mid grey without a brush; the text colour is put back
    // even when TextOut fails.
    const COLORREF old = SetTextColor(brush ? brush->m_color : 0x808080);
    const BOOL ok = TextOut(x, y, text);
    SetTextColor(old);
    return ok;
}

// Zero tells the caller that the escape is not supported.
int CDC::Escape(int, int, const char*, void*) { return 0; }

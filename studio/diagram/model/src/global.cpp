/*
 * Supplies stateless helpers for diagram geometry, unit conversion and printer paper sizes.
 * Integer coordinates are mostly widened to double or long long before they are subtracted or
 * multiplied, and results are rounded and clamped on the way back to int. The segment and
 * rectangle tests build on one another, from the side of a line up to rectangles that touch. The
 * paper functions read fields out of raw device blocks, checking each read against the block's
 * size.
 */
#include "vld/diagram/global.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vld/measuring_dc.h"

namespace {

// Converting an out-of-range double to int is undefined behaviour, so the limits are tested first:
// 3e9 gives INT_MAX and NaN gives 0. Values in range lose their fraction toward zero.
int saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}


// Returns false and leaves out untouched when the field would run past the end of the block. The
// bytes are copied because the offset need not be aligned for T.
template <class T>
bool readField(const CGlobalBlock& block, std::size_t at, T& out) {
    if (at + sizeof(T) > block.size()) return false;
    std::memcpy(&out, block.data() + at, sizeof(T));
    return true;
}

// Inch sizes are in thousandths of an inch and metric ones in hundredths of a millimetre: letter
// is 8500 by 11000, A4 is 21000 by 29700.
struct Paper {
    int unit;
    int width;
    int height;
};

// The published sizes of the paper codes 1 to 41.
constexpr Paper kPapers[41] = {
    {OD_PAPER_INCH, 8500, 11000},     // 1 letter
    {OD_PAPER_INCH, 8500, 11000},     // 2 letter small
    {OD_PAPER_INCH, 11000, 17000},    // 3 tabloid
    {OD_PAPER_INCH, 17000, 11000},    // 4 ledger
    {OD_PAPER_INCH, 8500, 14000},     // 5 legal
    {OD_PAPER_INCH, 5500, 8500},      // 6 statement
    {OD_PAPER_INCH, 7250, 10500},     // 7 executive
    {OD_PAPER_METRIC, 29700, 42000},  // 8 A3
    {OD_PAPER_METRIC, 21000, 29700},  // 9 A4
    {OD_PAPER_METRIC, 21000, 29700},  // 10 A4 small
    {OD_PAPER_METRIC, 14800, 21000},  // 11 A5
    {OD_PAPER_METRIC, 25000, 35400},  // 12 B4 (JIS)
    {OD_PAPER_METRIC, 18200, 25700},  // 13 B5 (JIS)
    {OD_PAPER_INCH, 8500, 13000},     // 14 folio
    {OD_PAPER_METRIC, 21500, 27500},  // 15 quarto
    {OD_PAPER_INCH, 10000, 14000},    // 16 10x14
    {OD_PAPER_INCH, 11000, 17000},    // 17 11x17
    {OD_PAPER_INCH, 8500, 11000},     // 18 note
    {OD_PAPER_INCH, 3875, 8875},      // 19 envelope #9
    {OD_PAPER_INCH, 4125, 9500},      // 20 envelope #10
    {OD_PAPER_INCH, 4500, 10375},     // 21 envelope #11
    {OD_PAPER_INCH, 4750, 11000},     // 22 envelope #12
    {OD_PAPER_INCH, 5000, 11500},     // 23 envelope #14
    {OD_PAPER_INCH, 17000, 22000},    // 24 C sheet
    {OD_PAPER_INCH, 22000, 34000},    // 25 D sheet
    {OD_PAPER_INCH, 34000, 44000},    // 26 E sheet
    {OD_PAPER_METRIC, 11000, 22000},  // 27 envelope DL
    {OD_PAPER_METRIC, 16200, 22900},  // 28 envelope C5
    {OD_PAPER_METRIC, 32400, 45800},  // 29 envelope C3
    {OD_PAPER_METRIC, 22900, 32400},  // 30 envelope C4
    {OD_PAPER_METRIC, 11400, 16200},  // 31 envelope C6
    {OD_PAPER_METRIC, 11400, 22900},  // 32 envelope C65
    {OD_PAPER_METRIC, 25000, 35300},  // 33 envelope B4
    {OD_PAPER_METRIC, 17600, 25000},  // 34 envelope B5
    {OD_PAPER_METRIC, 17600, 12500},  // 35 envelope B6
    {OD_PAPER_METRIC, 11000, 23000},  // 36 envelope Italy
    {OD_PAPER_INCH, 3875, 7500},      // 37 envelope Monarch
    {OD_PAPER_INCH, 3625, 6500},      // 38 6 3/4 envelope
    {OD_PAPER_INCH, 14875, 11000},    // 39 US standard fanfold
    {OD_PAPER_INCH, 8500, 12000},     // 40 German standard fanfold
    {OD_PAPER_INCH, 8500, 13000},     // 41 German legal fanfold
};

std::unique_ptr<CDC> screenDC() { return CreateScreenCompatibleDC(); }

}  // namespace

// Halves go away from zero, so -2.5 becomes -3, where TruncHalfUp gives -2.
int RoundToIntOutOfRange(double value) {
    if (std::isnan(value)) return 0;
    return saturate(std::round(value));
}
// Adds a half and drops the fraction, which moves negative values toward zero: 2.7 gives 3, but
// -2.7 becomes -2.2 and then -2.
int TruncHalfUp(double value) {
    if (std::isnan(value)) return 0;
    return saturate(std::trunc(value + 0.5));
}

// The product is formed in 64 bits and cannot overflow. For 7 * 5 / 10 the quotient is 3 with
// remainder 5, and twice 5 reaches 10, so the result is 4; with -7 it is -4. A zero divisor or a
// quotient outside int gives -1, which is also a possible ordinary result.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long num = static_cast<long long>(a) * b;
    long long q = num / c;
    const long long r = num % c;
    // Halves away from zero: compare twice the remainder with the divisor.
    if (r != 0 && 2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((num < 0) != (c < 0)) ? -1 : 1;
    if (q > INT_MAX || q < INT_MIN) return -1;
    return static_cast<int>(q);
}

// Returns tenths of a degree, from -900 to 2700. atan covers only the half plane with positive dx,
// so 180 is added when dx is negative: from (0,0) to (-10,-10) it yields 45, then 225, returned as
// 2250. A vertical line is handled apart to avoid dividing by zero, and coinciding points give
// 900.
int CODGlobal::GetLineAngle(int x1, int y1, int x2, int y2) {
    const float dx = static_cast<float>(x2) - static_cast<float>(x1);
    const float dy = static_cast<float>(y2) - static_cast<float>(y1);
    float angle;
    if (dx == 0.0f) {
        angle = dy >= 0.0f ? 90.0f : -90.0f;
    } else {
        angle = std::atan(dy / dx) * OD_RAD2DEG;
        if (dx < 0.0f) angle += 180.0f;
    }
    return RoundToInt(angle * 10.0f);
}

int CODGlobal::PointDistance(POINT p, POINT q) {
    const double dx = static_cast<double>(p.x) - q.x;
    const double dy = static_cast<double>(p.y) - q.y;
    return TruncHalfUp(std::sqrt(dx * dx + dy * dy));
}

void CODGlobal::ProjectPointOntoLine(POINT& out, POINT a, POINT b, POINT p) {
    const double bx = static_cast<double>(b.x) - a.x, by = static_cast<double>(b.y) - a.y;
    const double len2 = bx * bx + by * by;
    if (len2 == 0.0) {
        out = a;
        return;
    }
    // t is the position of the foot along a to b and is not limited to 0..1, so the result may lie
    // beyond either end. With a (0,0), b (10,0) and p (15,4), t is 1.5 and the foot is (15,0).
    const double t = ((static_cast<double>(p.x) - a.x) * bx + (static_cast<double>(p.y) - a.y) * by) / len2;
    out.x = TruncHalfUp(a.x + t * bx);
    out.y = TruncHalfUp(a.y + t * by);
}

// Tells on which side of the line from (a,b) to (c,d) the point (e,f) lies. For the line (0,0) to
// (10,0), the point (5,3) compares 0 with 30 and gives 1, while (5,-3) gives -1. The result is
// never 0: a point on the line gives -1.
int CODGlobal::SideOfLine(int a, int b, int c, int d, int e, int f) {
    const double lhs = (static_cast<double>(d) - b) * (static_cast<double>(e) - a);
    const double rhs = (static_cast<double>(f) - b) * (static_cast<double>(c) - a);
    return lhs < rhs ? 1 : -1;
}

// The ends of each segment must fall on different sides of the other's line. As SideOfLine returns
// 1 or -1, a product of -1 means the ends are separated.
bool CODGlobal::SegmentsIntersect(int a, int b, int c, int d, int e, int f, int g, int h) {
    return SideOfLine(a, b, c, d, g, h) * SideOfLine(a, b, c, d, e, f) <= 0 &&
           SideOfLine(e, f, g, h, a, b) * SideOfLine(e, f, g, h, c, d) <= 0;
}

bool CODGlobal::SegmentIntersection(int a, int b, int c, int d, int e, int f, int g, int h, POINT& out) {
    if (!SegmentsIntersect(a, b, c, d, e, f, g, h)) return false;
    const double A = a, B = b, C = c, D = d, E = e, F = f, G = g, H = h;
    // m below is the fraction of the first segment at which the crossing lies. For (0,0)-(10,10)
    // and (0,10)-(10,0), den is -200 and the numerator -100, so m is 0.5 and the point is (5,5).
    const double den = (C - A) * (H - F) - (D - B) * (G - E);
    // Collinear overlapping segments have no single crossing: the first end stands for it.
    const double m = den == 0.0 ? 0.0 : ((B - H) * (G - E) - (A - G) * (H - F)) / den;
    // The offset from the first end is rounded, not the coordinate itself, so an offset of -2.7
    // moves the point by -2.
    out.x = saturate(A + std::trunc((C - A) * m + 0.5));
    out.y = saturate(B + std::trunc((D - B) * m + 0.5));
    return true;
}

// The two corners may come in any order, and points on the border count as inside.
bool CODGlobal::IsPointInSpan(int x, int y, int x1, int y1, int x2, int y2) {
    return std::min(x1, x2) <= x && x <= std::max(x1, x2) && std::min(y1, y2) <= y && y <= std::max(y1, y2);
}

bool CODGlobal::IsSegmentInBox(int a, int b, int c, int d, int e, int f, int g, int h) {
    return IsPointInSpan(a, b, e, f, g, h) && IsPointInSpan(c, d, e, f, g, h);
}

bool CODGlobal::RectsTouch(int a, int b, int c, int d, int e, int f, int g, int h) {
    if (IsSegmentInBox(a, b, c, d, e, f, g, h) || IsSegmentInBox(e, f, g, h, a, b, c, d)) return true;
    auto in = [](int v, int lo, int hi) { return lo <= v && v <= hi; };
    // Tests whether a vertical edge of one rectangle lies in the other's x range while a
    // horizontal edge of the other lies in its y range. For (0,0,10,10) and (5,5,20,20), x = 10 is
    // within 5..20 and y = 5 within 0..10. Equal edges count as touching. The lambda needs its
    // lower bound first.
    if ((in(a, e, g) || in(c, e, g)) && (in(f, b, d) || in(h, b, d))) return true;
    if ((in(e, a, c) || in(g, a, c)) && (in(b, f, h) || in(d, f, h))) return true;
    // R1's horizontal edges against R2's vertical edges, then R1's vertical against R2's horizontal.
    const int r1h[2] = {b, d}, r2v[2] = {e, g};
    for (int y : r1h)
        for (int x : r2v)
            if (SegmentsIntersect(a, y, c, y, x, f, x, h)) return true;
    const int r1v[2] = {a, c}, r2h[2] = {f, h};
    for (int x : r1v)
        for (int y : r2h)
            if (SegmentsIntersect(x, b, x, d, e, y, g, y)) return true;
    return false;
}

// Handles 0 to 7 run from the left-top corner along the top edge, then down the right side and
// back; other values give the centre. The sums are widened so that large coordinates do not
// overflow before halving.
void CODGlobal::GetRectHandlePoint(POINT& out, const RECT& r, int handle) {
    const LONG mx = static_cast<LONG>((static_cast<long long>(r.left) + r.right) / 2);
    const LONG my = static_cast<LONG>((static_cast<long long>(r.top) + r.bottom) / 2);
    switch (handle) {
        case 0: out = {r.left, r.top}; break;
        case 1: out = {mx, r.top}; break;
        case 2: out = {r.right, r.top}; break;
        case 3: out = {r.right, my}; break;
        case 4: out = {r.right, r.bottom}; break;
        case 5: out = {mx, r.bottom}; break;
        case 6: out = {r.left, r.bottom}; break;
        case 7: out = {r.left, my}; break;
        default: out = {mx, my}; break;
    }
}

// Uses the same numbering as GetRectHandlePoint but keeps half units: edges 0 and 5 have their
// middle at 2.5 here and at 2 there.
void CODGlobal::GetRectHandlePointF(const RECT& r, int handle, float& x, float& y) {
    const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    const float rr = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
    const float mx = (l + rr) / 2.0f, my = (t + b) / 2.0f;
    switch (handle) {
        case 0: x = l; y = t; break;
        case 1: x = mx; y = t; break;
        case 2: x = rr; y = t; break;
        case 3: x = rr; y = my; break;
        case 4: x = rr; y = b; break;
        case 5: x = mx; y = b; break;
        case 6: x = l; y = b; break;
        case 7: x = l; y = my; break;
        default: x = mx; y = my; break;
    }
}

// Gives a unit step along one axis, pointing from the centre of r toward p. The offsets are
// weighed against the size of r: for (0,0,100,50) and p (100,30) they are 50 and 5, and 100/50 is
// less than 50/5, so the result is (1,0). Ties, including those made by integer division, go to
// the vertical axis, and p at the centre gives (0,1).
void CODGlobal::DirectionFromRect(POINT& out, POINT p, const RECT& r) {
    const long long cx = (static_cast<long long>(r.left) + r.right) / 2;
    const long long cy = (static_cast<long long>(r.top) + r.bottom) / 2;
    const long long dx = p.x - cx, dy = p.y - cy;
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0), sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    if (dx == 0 && dy == 0) out = {0, 1};
    else if (dx == 0) out = {0, sy};
    else if (dy == 0) out = {sx, 0};
    else if ((static_cast<long long>(r.right) - r.left) / std::llabs(dx) <
             (static_cast<long long>(r.bottom) - r.top) / std::llabs(dy))
        out = {sx, 0};
    else
        out = {0, sy};
}

// The right and bottom edges are the largest coordinates themselves, not one past them, so a
// single point yields a rectangle of zero width and height.
void CODGlobal::BoundsOfPoints(RECT& out, const POINT* points, int count) {
    if (!points || count <= 0) {
        out = {0, 0, 0, 0};
        return;
    }
    out = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        out.left = std::min(out.left, points[i].x);
        out.top = std::min(out.top, points[i].y);
        out.right = std::max(out.right, points[i].x);
        out.bottom = std::max(out.bottom, points[i].y);
    }
}

// A negative scale turns the shape over, so a handle trades places with its mirror image: handle 3
// becomes 7 when only sx is negative, and 1 becomes 5 when only sy is. A scale of zero does not
// count as mirrored.
int CODGlobal::MirrorHandleIndex(float sx, float sy, int handle) {
    auto swap = [&](int a, int b) { return handle == a ? b : (handle == b ? a : handle); };
    if (sx < 0 && sy < 0) return handle == 0 || handle == 4 ? swap(0, 4) : swap(2, 6);
    if (sx < 0) {
        if (handle == 0 || handle == 2) return swap(0, 2);
        if (handle == 3 || handle == 7) return swap(3, 7);
        return swap(4, 6);
    }
    if (sy < 0) {
        if (handle == 0 || handle == 6) return swap(0, 6);
        if (handle == 1 || handle == 5) return swap(1, 5);
        return swap(2, 4);
    }
    return handle;
}

void CODGlobal::NormalizedUnion(RECT& out, const RECT& a, const RECT& b) {
    CRect ra(a), rb(b);
    ra.NormalizeRect();
    rb.NormalizeRect();
    // Only a rectangle with all four coordinates zero is left out; one of zero width elsewhere
    // still extends the union. Working on the copies ra and rb lets out refer to a or b.
    if (ra.IsRectNull()) out = rb;
    else if (rb.IsRectNull()) out = ra;
    else
        out = {std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
               std::max(ra.bottom, rb.bottom)};
}

bool CODGlobal::IsYAxisFlipped(const CDC& dc) {
    const LONG v = dc.GetViewportExt().cy, w = dc.GetWindowExt().cy;
    // The axis is flipped when the two extents differ in sign; if both are negative, the signs
    // cancel.
    return (v < 0) != (w < 0);
}

int CODGlobal::PointsToLogicalUnits(int points, const CDC* dc, bool vertical) {
    std::unique_ptr<CDC> temp;
    if (!dc) {
        temp = screenDC();
        dc = temp.get();
    }
    const int dpi = dc->GetDeviceCaps(vertical ? LOGPIXELSY : LOGPIXELSX);
    // A point is 1/72 inch, so 12 points at 96 dpi are 16 device units. The fraction is dropped.
    const long long offset = static_cast<long long>(points) * dpi / 72;
    const LONG d = static_cast<LONG>(std::clamp<long long>(offset, INT_MIN, INT_MAX));
    POINT pts[2] = {{d, d}, {0, 0}};
    dc->DPtoLP(pts, 2);
    // Subtracting the converted origin removes any window or viewport offset and leaves a length;
    // the absolute value below covers axes that run the other way.
    const long long diff = vertical ? static_cast<long long>(pts[0].y) - pts[1].y
                                    : static_cast<long long>(pts[0].x) - pts[1].x;
    return static_cast<int>(std::min<long long>(std::llabs(diff), INT_MAX));
}

int CODGlobal::LogicalUnitsToPoints(int logical, const CDC* dc, bool vertical) {
    std::unique_ptr<CDC> temp;
    if (!dc) {
        temp = screenDC();
        dc = temp.get();
    }
    POINT pts[2] = {{logical, logical}, {0, 0}};
    dc->LPtoDP(pts, 2);
    const long long diff = vertical ? static_cast<long long>(pts[0].y) - pts[1].y
                                    : static_cast<long long>(pts[0].x) - pts[1].x;
    const int dpi = dc->GetDeviceCaps(vertical ? LOGPIXELSY : LOGPIXELSX);
    if (dpi <= 0) return 0;
    // Reverses PointsToLogicalUnits: 16 device units at 96 dpi give 16 * 72 / 96 = 12 points.
    return static_cast<int>(std::min<long long>(std::llabs(diff) * 72 / dpi, INT_MAX));
}

// No block at all means letter size, whereas an empty or too short block fails. The outputs are
// written only on success.
bool CODGlobal::GetDevModePaperSize(const CGlobalBlock* devMode, int& unit, int& width, int& height) {
    using namespace devmode;
    if (!devMode) {
        unit = OD_PAPER_INCH;
        width = 8500;
        height = 11000;
        return true;
    }
    const CGlobalBlock& dm = *devMode;
    if (dm.empty()) return false;  // a block that cannot be locked
    DWORD fields = 0;
    if (!readField(dm, kFields, fields)) return false;
    // An explicit length and width take precedence over a paper code. They are stored in tenths of
    // a millimetre, hence the factor 10: 2100 becomes 21000.
    if ((fields & DM_PAPERLENGTH) && (fields & DM_PAPERWIDTH)) {
        short length = 0, w = 0;
        if (!readField(dm, kPaperLength, length) || !readField(dm, kPaperWidth, w)) return false;
        unit = OD_PAPER_METRIC;
        width = w * 10;
        height = length * 10;
        return true;
    }
    if (fields & DM_PAPERSIZE) {
        short code = 0, orientation = 0;
        if (!readField(dm, kPaperSize, code) || !readField(dm, kOrientation, orientation)) return false;
        Paper p{OD_PAPER_INCH, 8500, 11000};
        // A code outside the table keeps the letter size set above, and the subtraction is needed
        // because codes start at 1.
        if (code >= 1 && code <= 41) p = kPapers[code - 1];
        if (orientation == DMORIENT_PORTRAIT) {
            unit = p.unit;
            width = p.width;
            height = p.height;
            return true;
        }
        if (orientation == DMORIENT_LANDSCAPE) {
            unit = p.unit;
            width = p.height;
            height = p.width;
            return true;
        }
        return false;
    }
    return false;
}

int CODGlobal::PaperUnitForMeasure(int measure) {
    // Only the low 16 bits decide, so 0x10004 is treated like 4 and gives metric.
    const unsigned m = static_cast<WORD>(measure);
    return m >= 4 && m <= 7 ? OD_PAPER_METRIC : OD_PAPER_INCH;
}

std::optional<CGlobalBlock> CODGlobal::DuplicateDevMode(const CGlobalBlock* devMode) {
    if (!devMode || devMode->empty()) return std::nullopt;
    return *devMode;
}

std::optional<CGlobalBlock> CODGlobal::DuplicateDevNames(const CGlobalBlock* devNames) {
    if (!devNames || devNames->empty()) return std::nullopt;
    return *devNames;
}

// Adds the lengths of the three strings, without terminators, to 11, which covers the 8-byte
// DEVNAMES header and three terminators: lengths 8, 5 and 4 give 28. An offset outside the block,
// or a string that does not end within it, gives 0.
std::size_t CODGlobal::DevNamesSize(std::span<const BYTE> dn) {
    if (dn.size() < devnames::kHeaderSize) return 0;
    std::size_t total = 11;
    for (int i = 0; i < 3; ++i) {
        WORD offset = 0;
        std::memcpy(&offset, dn.data() + 2 * i, sizeof offset);
        if (offset >= dn.size()) return 0;
        const void* end = std::memchr(dn.data() + offset, 0, dn.size() - offset);
        if (!end) return 0;
        total += static_cast<std::size_t>(static_cast<const BYTE*>(end) - (dn.data() + offset));
    }
    return total;
}

std::size_t CODGlobal::DevModeSize(const CGlobalBlock*) { return 0; }

/*
 * Checks enhanced metafiles and plays their records onto a device context. FromBytes accepts only
 * bytes whose record chain is sound and keeps its own copy; Play then hands that copy to a Player,
 * which lives for one playback. The Player walks the records in order, maps their coordinates
 * through the metafile's mapping mode and frame to the destination rectangle, and issues the
 * matching drawing calls with coordinates already mapped. Mapping state and created objects are
 * kept in the Player, while pens, colours and paths in force are kept in the device context, so
 * saving and restoring must cover both.
 */
#include "vld/emf.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "vld/codepage.h"
#include "vld/dib.h"
#include "vld/wholefile.h"

#include "emr.h"

namespace {

using namespace vld::emr;

// States saved inside one metafile; deeper saves are ignored.
constexpr std::size_t kMaxSaved = 64;

DWORD rdw32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
LONG rdl(const BYTE* p) { return static_cast<std::int32_t>(rdw32(p)); }
WORD rdw16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
SHORT rds(const BYTE* p) { return static_cast<SHORT>(rdw16(p)); }
RECT rdRect(const BYTE* p) { return RECT{rdl(p), rdl(p + 4), rdl(p + 8), rdl(p + 12)}; }

// The record chain: the header size, then records of at least 8 bytes, multiples of 4,
// inside nBytes. Answers nBytes, or 0 when the bytes are not a metafile.
std::size_t checkMetafile(std::span<const BYTE> b) {
    // The header fields below are read at fixed offsets, so the fixed part must be present first.
    if (b.size() < CEnhMetafile::kHeaderSize) return 0;
    const BYTE* p = b.data();
    if (rdw32(p) != EMR_HEADER || rdw32(p + 40) != kSignature) return 0;
    const std::size_t headerSize = rdw32(p + 4);
    const std::size_t nBytes = rdw32(p + 48);
    // nBytes may be smaller than the input, whose tail is then ignored, but not larger.
    if (headerSize < CEnhMetafile::kHeaderSize || headerSize % 4 != 0 || nBytes > b.size() || headerSize > nBytes)
        return 0;
    std::size_t pos = headerSize;
    while (pos < nBytes) {
        if (nBytes - pos < 8) return 0;
        const std::size_t size = rdw32(p + pos + 4);
        // The minimum of 8 keeps the walk moving forward, as a size of 0 would loop for ever.
        // Comparing with nBytes - pos avoids a sum that could overflow.
        if (size < 8 || size % 4 != 0 || size > nBytes - pos) return 0;
        // The chain counts as complete here, and bytes between this record and nBytes are left
        // unchecked. Playback stops at the same record, so it does not walk into them.
        if (rdw32(p + pos) == EMR_EOF) return nBytes;
        pos += size;
    }
    return nBytes;
}

using Object = std::variant<std::monostate, CPen, CBrush, CFont>;

// The metafile's own coordinate state, starting as one unit to one pixel with both origins at
// zero. It is not passed to the device context; updateScale folds it into the factors that map()
// uses.
struct Mapping {
    int mode = MM_TEXT;
    POINT wOrg{0, 0}, vOrg{0, 0};
    SIZE wExt{1, 1}, vExt{1, 1};
};

class Player {
public:
    // Needs bytes that checkMetafile has accepted, since header fields are read without a bounds
    // check. The frame is stored in hundredths of a millimetre and is converted to pixels of the
    // reference device. With a device 1024 pixels and 320 mm wide there are 3.2 pixels per mm, so
    // a frame edge at 10000 lies at 100 mm, or pixel 320.
    Player(CDC& dc, std::span<const BYTE> bytes, const RECT& dest) : m_dc(dc), m_b(bytes), m_dest(dest) {
        const BYTE* h = bytes.data();
        const RECT frame = rdRect(h + 24);
        const RECT bounds = rdRect(h + 8);
        const double devX = rdl(h + 72), devY = rdl(h + 76), mmX = rdl(h + 80), mmY = rdl(h + 84);
        // With an unusable device size the defaults of 96 pixels per inch stay in force.
        if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
            m_pxPerMmX = devX / mmX;
            m_pxPerMmY = devY / mmY;
        }
        if (frame.right != frame.left && frame.bottom != frame.top) {
            m_frameL = frame.left / 100.0 * m_pxPerMmX;
            m_frameT = frame.top / 100.0 * m_pxPerMmY;
            m_frameR = frame.right / 100.0 * m_pxPerMmX;
            m_frameB = frame.bottom / 100.0 * m_pxPerMmY;
        } else {
            // Without a frame the bounds (inclusive) stand for it.
            m_frameL = bounds.left;
            m_frameT = bounds.top;
            m_frameR = bounds.right + 1.0;
            m_frameB = bounds.bottom + 1.0;
        }
        m_handles = rdw16(h + 56);
        // Must come last, because it works from the frame and the pixels per millimetre set above.
        updateScale();
    }

    // Walks the same chain as checkMetafile and points m_r at one record at a time; the handlers
    // read only through that view. A record that is not played is simply stepped over.
    void run() {
        const std::size_t nBytes = rdw32(m_b.data() + 48);
        std::size_t pos = rdw32(m_b.data() + 4);
        while (pos + 8 <= nBytes) {
            const std::size_t size = rdw32(m_b.data() + pos + 4);
            if (size < 8 || size % 4 != 0 || size > nBytes - pos) return;
            const DWORD type = rdw32(m_b.data() + pos);
            if (type == EMR_EOF) return;
            m_r = m_b.subspan(pos, size);
            record(type);
            pos += size;
        }
    }

private:
    // To be asked before at() is used: reading a 32-bit field at offset 12 requires need(16).
    bool need(std::size_t n) const { return m_r.size() >= n; }
    const BYTE* at(std::size_t off) const { return m_r.data() + off; }

    // Combines two steps, logical units to reference pixels and reference pixels to the
    // destination, into one factor and one offset per axis. It has to run after each change to
    // m_map, otherwise map() goes on using the old factors.
    void updateScale() {
        // Logical units of the metafile to its reference device's pixels.
        double sx = 1, sy = 1;
        switch (m_map.mode) {
            case MM_ISOTROPIC:
            case MM_ANISOTROPIC:
                if (m_map.wExt.cx != 0 && m_map.wExt.cy != 0) {
                    sx = double(m_map.vExt.cx) / m_map.wExt.cx;
                    sy = double(m_map.vExt.cy) / m_map.wExt.cy;
                }
                break;
            // In the fixed modes a unit has a physical size and y grows upwards, hence the
            // negative vertical factors. 0.254 mm is a hundredth of an inch, and a twip is 1/1440
            // inch.
            case MM_LOMETRIC: sx = 0.1 * m_pxPerMmX, sy = -0.1 * m_pxPerMmY; break;
            case MM_HIMETRIC: sx = 0.01 * m_pxPerMmX, sy = -0.01 * m_pxPerMmY; break;
            case MM_LOENGLISH: sx = 0.254 * m_pxPerMmX, sy = -0.254 * m_pxPerMmY; break;
            case MM_HIENGLISH: sx = 0.0254 * m_pxPerMmX, sy = -0.0254 * m_pxPerMmY; break;
            case MM_TWIPS: sx = 25.4 / 1440 * m_pxPerMmX, sy = -25.4 / 1440 * m_pxPerMmY; break;
            default: break;
        }
        // Reference pixels to the destination.
        const double fw = m_frameR - m_frameL, fh = m_frameB - m_frameT;
        // A frame without width or height yields factor 0, which collapses the drawing onto one
        // edge instead of dividing by zero.
        const double dx = fw != 0 ? (m_dest.right - m_dest.left) / fw : 0;
        const double dy = fh != 0 ? (m_dest.bottom - m_dest.top) / fh : 0;
        m_ax = sx * dx;
        // The offset makes the window origin land on the viewport origin. With sx = 2, window
        // origin 10, viewport origin and frame edge 0, dx = 0.5 and the destination's left at 100,
        // m_ax is 1 and m_bx is 100 - 20 * 0.5 = 90, so x = 10 maps to 100.
        m_bx = m_dest.left + (m_map.vOrg.x - sx * m_map.wOrg.x - m_frameL) * dx;
        m_ay = sy * dy;
        m_by = m_dest.top + (m_map.vOrg.y - sy * m_map.wOrg.y - m_frameT) * dy;
    }
    static LONG clampRound(double v) {
        // The comparisons are negated so that a NaN, which fails them all, is caught here and not
        // handed to lround. With the limit at one thousand million, the difference of two clamped
        // values still fits in 32 bits.
        if (!(v > -1e9)) return -1000000000;
        if (!(v < 1e9)) return 1000000000;
        return static_cast<LONG>(std::lround(v));
    }
    // Logical coordinates in double, so that a far corner (a record's origin plus its extent)
    // is mapped without first overflowing a LONG.
    POINT map(double x, double y) const { return POINT{clampRound(m_ax * x + m_bx), clampRound(m_ay * y + m_by)}; }
    // Lengths take the size of the scale but not its direction or offset, so the sign of v is
    // kept. Small lengths can round to 0.
    LONG lengthX(LONG v) const { return clampRound(std::fabs(m_ax) * v); }
    LONG lengthY(LONG v) const { return clampRound(std::fabs(m_ay) * v); }

    // The points of a poly record: 32-bit at `off`, or 16-bit.
    bool points(std::size_t countAt, std::size_t off, bool small, std::vector<POINT>& out) const {
        if (!need(countAt + 4)) return false;
        const std::size_t count = rdw32(at(countAt));
        const std::size_t each = small ? 4 : 8;
        // The count is checked by division before anything is allocated. A record of 44 bytes with
        // 32-bit points from offset 28 has room for (44 - 28) / 8 = 2 points, and a larger count
        // rejects the record. The points come out already mapped.
        if (off > m_r.size() || count > (m_r.size() - off) / each) return false;
        out.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const BYTE* q = at(off + i * each);
            out[i] = small ? map(rds(q), rds(q + 2)) : map(rdl(q), rdl(q + 4));
        }
        return true;
    }

    // Expects type as one of the 32-bit record types even when the points are 16-bit; record()
    // translates it beforehand.
    void poly(DWORD type, bool small) {
        std::vector<POINT> pts;
        if (!points(24, 28, small, pts) || pts.empty()) return;
        const int n = static_cast<int>(pts.size());
        switch (type) {
            case EMR_POLYBEZIER:
                // A chain of curves is one starting point plus three points per curve, so 7 points
                // make two curves. Other counts are not drawn.
                if (n % 3 == 1) m_dc.PolyBezier(pts.data(), n);
                break;
            case EMR_POLYGON: m_dc.Polygon(pts.data(), n); break;
            case EMR_POLYLINE: m_dc.Polyline(pts.data(), n); break;
            case EMR_POLYBEZIERTO:
                // Here the starting point is the current position, so the record carries only
                // whole groups of three. That position needs no mapping, because the device
                // context has been given mapped coordinates all along.
                if (n % 3 == 0) {
                    pts.insert(pts.begin(), m_dc.GetCurrentPosition());
                    m_dc.PolyBezier(pts.data(), n + 1);
                    // Moves to the end of the last curve so that a following record continues from
                    // there.
                    m_dc.MoveTo(pts.back().x, pts.back().y);
                }
                break;
            default:
                // Each LineTo moves the current position, which joins the segments and leaves it
                // at the last point.
                for (const POINT& p : pts) m_dc.LineTo(p.x, p.y);
                break;
        }
    }

    // The record holds the number of shapes, the total number of points, one count per shape, and
    // then all points in one run. Two shapes of 3 and 4 points have their points at 32 + 4 * 2 =
    // 40; the first takes points 0 to 2, the second 3 to 6.
    void polyPoly(bool polygon, bool small) {
        if (!need(32)) return;
        const std::size_t polys = rdw32(at(24));
        const std::size_t total = rdw32(at(28));
        const std::size_t each = small ? 4 : 8;
        // Bounding the number of shapes first keeps ptsAt inside the record, so the subtraction in
        // the next check cannot wrap.
        if (polys > (m_r.size() - 32) / 4) return;
        const std::size_t ptsAt = 32 + 4 * polys;
        if (total > (m_r.size() - ptsAt) / each) return;
        std::size_t next = 0;
        for (std::size_t i = 0; i < polys; ++i) {
            const std::size_t n = rdw32(at(32 + 4 * i));
            // The counts come from the record and need not add up to the total. A count that
            // exceeds what is left ends the record, while shapes before it have already been
            // drawn.
            if (n > total - next) return;
            std::vector<POINT> pts(n);
            for (std::size_t k = 0; k < n; ++k) {
                const BYTE* q = at(ptsAt + (next + k) * each);
                pts[k] = small ? map(rds(q), rds(q + 2)) : map(rdl(q), rdl(q + 4));
            }
            next += n;
            if (n == 0) continue;
            if (polygon)
                m_dc.Polygon(pts.data(), static_cast<int>(n));
            else
                m_dc.Polyline(pts.data(), static_cast<int>(n));
        }
    }

    void setObject(std::size_t index, Object o) {
        // Slot 0 is not available for created objects, and indexes beyond the header's handle
        // count are ignored. This also limits how many entries the map can gather.
        if (index == 0 || index >= m_handles) return;
        // An empty variant means deletion, so stored entries always hold a real pen, brush or
        // font.
        if (std::holds_alternative<std::monostate>(o))
            m_objects.erase(index);
        else
            m_objects[index] = std::move(o);
    }

    void select(DWORD index) {
        // The high bit marks a stock object rather than a slot in the table: 0x80000005 asks for
        // stock object 5.
        if (index & 0x80000000u) {
            const DWORD stock = index & 0x7FFFFFFFu;
            if (stock <= DWORD(NULL_PEN)) m_dc.SelectStockObject(static_cast<int>(stock));
            else if (stock >= 10 && stock <= 17) m_dc.SelectObject(CFont());
            return;
        }
        const auto it = m_objects.find(index);
        // A handle that was not created, or was deleted, leaves the current selection as it is.
        if (it == m_objects.end()) return;
        std::visit(
            [this](const auto& o) {
                // The empty alternative has to be excluded at compile time, since visit
                // instantiates this call for each type in the variant.
                if constexpr (!std::is_same_v<std::decay_t<decltype(o)>, std::monostate>) m_dc.SelectObject(o);
            },
            it->second);
    }

    void text(bool wide) {
        if (!need(76)) return;
        const POINT p = map(rdl(at(36)), rdl(at(40)));
        // The count is in characters, so wide text takes twice as many bytes; the offset is
        // counted from the start of the record. Dividing the remaining space by the character size
        // checks both without overflow.
        const std::size_t n = rdw32(at(44));
        const std::size_t off = rdw32(at(48));
        const std::size_t each = wide ? 2 : 1;
        if (off > m_r.size() || n > (m_r.size() - off) / each) return;
        std::string s;
        if (wide) {
            std::u16string u(n, u'\0');
            for (std::size_t i = 0; i < n; ++i) u[i] = static_cast<char16_t>(rdw16(at(off + 2 * i)));
            // Wide text is narrowed to code page 1252 before drawing, while narrow text is passed
            // on byte for byte.
            s = vld::text::Utf16ToCp1252(u);
        } else {
            s.assign(reinterpret_cast<const char*>(at(off)), n);
        }
        m_dc.TextOut(p.x, p.y, s);
    }

    void font() {
        // The face name ends the part that is read: 32 characters of 2 bytes from offset 40 reach
        // to 104.
        if (!need(104)) return;
        LOGFONT lf{};
        lf.lfHeight = rdl(at(12));
        // The scale is taken positive, so the sign (character or cell height) stays.
        lf.lfHeight = lengthY(lf.lfHeight);
        lf.lfWidth = lengthX(rdl(at(16)));
        // Angles and weight do not depend on the scale and are taken over unchanged.
        lf.lfEscapement = rdl(at(20));
        lf.lfOrientation = rdl(at(24));
        lf.lfWeight = rdl(at(28));
        lf.lfItalic = *at(32);
        lf.lfUnderline = *at(33);
        lf.lfStrikeOut = *at(34);
        lf.lfCharSet = *at(35);
        lf.lfOutPrecision = *at(36);
        lf.lfClipPrecision = *at(37);
        lf.lfQuality = *at(38);
        lf.lfPitchAndFamily = *at(39);
        std::u16string face;
        for (int i = 0; i < 32; ++i) {
            const char16_t c = static_cast<char16_t>(rdw16(at(40 + 2 * i)));
            // The name may fill all 32 characters without a terminator, so the loop ends at
            // whichever comes first.
            if (c == 0) break;
            face += c;
        }
        const std::string narrow = vld::text::Utf16ToCp1252(face);
        // Copies at most LF_FACESIZE - 1 characters; the last one stays zero from the
        // initialisation of lf, so a long name is cut but still terminated.
        std::strncpy(lf.lfFaceName, narrow.c_str(), LF_FACESIZE - 1);
        setObject(rdw32(at(8)), CFont(lf));
    }

    void stretchDib() {
        if (!need(80)) return;
        const LONG xDest = rdl(at(24)), yDest = rdl(at(28));
        const LONG xSrc = rdl(at(32)), ySrc = rdl(at(36)), cxSrc = rdl(at(40)), cySrc = rdl(at(44));
        const std::size_t offBmi = rdw32(at(48)), cbBmi = rdw32(at(52)), offBits = rdw32(at(56)), cbBits = rdw32(at(60));
        const LONG cxDest = rdl(at(72)), cyDest = rdl(at(76));
        // Both blocks must lie inside the record. The subtractions come after the offset checks,
        // so they cannot wrap.
        if (offBmi > m_r.size() || cbBmi > m_r.size() - offBmi || offBits > m_r.size() ||
            cbBits > m_r.size() - offBits)
            return;
        // The record's header and pixels as a BMP file image.
        std::vector<BYTE> file(CDib::kFileHeaderSize, 0);
        // Putting a file header in front of the two blocks lets CDib::LoadBytes do all the
        // checking and decoding. Only the signature, the total size at offset 2 and the pixel
        // offset at 10 are filled in, lowest byte first.
        file[0] = 'B';
        file[1] = 'M';
        const std::size_t total = CDib::kFileHeaderSize + cbBmi + cbBits;
        const std::size_t pixelsAt = CDib::kFileHeaderSize + cbBmi;
        for (int i = 0; i < 4; ++i) {
            file[2 + i] = BYTE(total >> (8 * i));
            file[10 + i] = BYTE(pixelsAt >> (8 * i));
        }
        file.insert(file.end(), at(offBmi), at(offBmi) + cbBmi);
        file.insert(file.end(), at(offBits), at(offBits) + cbBits);
        CDib dib;
        if (!dib.LoadBytes(file) || dib.IsEmpty()) return;
        const CPicture& whole = dib.GetPicture();
        // The source rectangle counts rows from the bottom of a bottom-up picture.
        const BYTE* info = file.data() + CDib::kFileHeaderSize;
        // The height field can be read without another check because LoadBytes succeeded, which
        // requires a complete info header. GetPicture has its top row first either way, so the
        // original direction has to be taken from here.
        const bool topDown = rdl(info + 8) < 0;
        // A source rectangle that is not wholly inside the picture draws nothing. Comparing with
        // width - cxSrc avoids adding two large numbers from the record.
        if (cxSrc <= 0 || cySrc <= 0 || xSrc < 0 || ySrc < 0 || xSrc > whole.width - cxSrc ||
            ySrc > whole.height - cySrc)
            return;
        // For a bottom-up picture of 100 rows, ySrc = 10 and cySrc = 30 give top = 60, so rows 60
        // to 89 are copied.
        const int top = topDown ? ySrc : whole.height - ySrc - cySrc;
        CPicture part{cxSrc, cySrc, {}};
        part.pixels.reserve(std::size_t(cxSrc) * std::size_t(cySrc));
        for (int y = 0; y < cySrc; ++y) {
            const auto row = whole.pixels.begin() + std::ptrdiff_t(top + y) * whole.width + xSrc;
            part.pixels.insert(part.pixels.end(), row, row + cxSrc);
        }
        // Both corners are mapped, not one corner and a size, so a mapping that flips an axis
        // gives a rectangle with its edges in reverse order.
        const POINT a = map(xDest, yDest);
        const POINT b = map(double(xDest) + cxDest, double(yDest) + cyDest);
        m_dc.DrawPicture(CRect(a.x, a.y, b.x, b.y), part);
    }

    // Each case checks the record's length before it reads fields, and a record that is too short
    // is skipped without ending playback.
    void record(DWORD type) {
        switch (type) {
            case EMR_POLYBEZIER:
            case EMR_POLYGON:
            case EMR_POLYLINE:
            case EMR_POLYBEZIERTO:
            case EMR_POLYLINETO: poly(type, false); break;
            case EMR_POLYBEZIER16:
            case EMR_POLYGON16:
            case EMR_POLYLINE16:
            case EMR_POLYBEZIERTO16:
            // Shifts a 16-bit type to its 32-bit counterpart. This relies on the five types having
            // the same order and spacing in both groups.
            case EMR_POLYLINETO16: poly(type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER), true); break;
            case EMR_POLYPOLYLINE: polyPoly(false, false); break;
            case EMR_POLYPOLYGON: polyPoly(true, false); break;
            case EMR_POLYPOLYLINE16: polyPoly(false, true); break;
            case EMR_POLYPOLYGON16: polyPoly(true, true); break;
            case EMR_SETWINDOWEXTEX:
            case EMR_SETVIEWPORTEXTEX:
                if (need(16)) {
                    const SIZE s{rdl(at(8)), rdl(at(12))};
                    // A zero window extent would be a division by zero in updateScale, and a zero
                    // viewport extent would flatten the drawing, so the previous extent stays.
                    if (s.cx == 0 || s.cy == 0) break;
                    (type == EMR_SETWINDOWEXTEX ? m_map.wExt : m_map.vExt) = s;
                    updateScale();
                }
                break;
            case EMR_SETWINDOWORGEX:
            case EMR_SETVIEWPORTORGEX:
                if (need(16)) {
                    (type == EMR_SETWINDOWORGEX ? m_map.wOrg : m_map.vOrg) = POINT{rdl(at(8)), rdl(at(12))};
                    updateScale();
                }
                break;
            case EMR_SETMAPMODE:
                if (need(12)) {
                    const int mode = static_cast<int>(rdw32(at(8)));
                    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) break;
                    m_map.mode = mode;
                    // Fixed modes do not use the extents, but resetting them means that a later
                    // switch to a scalable mode starts at one to one and not with old values.
                    if (mode != MM_ANISOTROPIC && mode != MM_ISOTROPIC) m_map.wExt = m_map.vExt = SIZE{1, 1};
                    updateScale();
                }
                break;
            case EMR_SETBKMODE:
                if (need(12)) m_dc.SetBkMode(static_cast<int>(rdw32(at(8))));
                break;
            case EMR_SETPOLYFILLMODE:
                if (need(12)) m_dc.SetPolyFillMode(static_cast<int>(rdw32(at(8))));
                break;
            case EMR_SETROP2:
                if (need(12)) m_dc.SetROP2(static_cast<int>(rdw32(at(8))));
                break;
            case EMR_SETTEXTALIGN:
                if (need(12)) m_dc.SetTextAlign(rdw32(at(8)));
                break;
            case EMR_SETTEXTCOLOR:
                // Only the 24 colour bits are kept; the top byte of the stored value is dropped.
                if (need(12)) m_dc.SetTextColor(rdw32(at(8)) & 0xFFFFFF);
                break;
            case EMR_SETBKCOLOR:
                if (need(12)) m_dc.SetBkColor(rdw32(at(8)) & 0xFFFFFF);
                break;
            case EMR_MOVETOEX:
            case EMR_LINETO:
                if (need(16)) {
                    const POINT p = map(rdl(at(8)), rdl(at(12)));
                    if (type == EMR_MOVETOEX)
                        m_dc.MoveTo(p.x, p.y);
                    else
                        m_dc.LineTo(p.x, p.y);
                }
                break;
            case EMR_SAVEDC:
                // The mapping is saved next to the depth returned by SaveDC because the device
                // context knows nothing of it.
                if (m_saved.size() < kMaxSaved) m_saved.push_back({m_map, m_dc.SaveDC()});
                break;
            case EMR_RESTOREDC:
                if (need(12)) {
                    const LONG rel = rdl(at(8));
                    // Only relative restores are played, with -1 meaning the latest save. The
                    // negation is done in 64 bits because the lowest LONG has no positive
                    // counterpart.
                    if (rel >= 0 || std::size_t(-std::int64_t(rel)) > m_saved.size()) break;
                    // With three saves and rel = -2, keep is 1: the entry at index 1 is restored,
                    // and it and the later one are dropped.
                    const std::size_t keep = m_saved.size() - std::size_t(-std::int64_t(rel));
                    // Copied because the resize below destroys the entry.
                    const Saved s = m_saved[keep];
                    m_saved.resize(keep);
                    m_dc.RestoreDC(s.depth);
                    m_map = s.map;
                    updateScale();
                }
                break;
            case EMR_SELECTOBJECT:
                if (need(12)) select(rdw32(at(8)));
                break;
            case EMR_CREATEPEN:
                if (need(28)) {
                    // The low four bits hold the line style. The width is stored as a point of
                    // which only x counts, which is why the colour follows at 24 and not at 20.
                    const int style = static_cast<int>(rdw32(at(12)) & 0xF);
                    setObject(rdw32(at(8)), CPen(style, lengthX(rdl(at(16))), rdw32(at(24)) & 0xFFFFFF));
                }
                break;
            case EMR_EXTCREATEPEN:
                if (need(52)) {
                    // The extended style also carries the pen type, end caps and joins in its
                    // higher bits, which the mask removes.
                    const int style = static_cast<int>(rdw32(at(28)) & 0xF);
                    setObject(rdw32(at(8)), CPen(style, lengthX(rdl(at(32))), rdw32(at(40)) & 0xFFFFFF));
                }
                break;
            case EMR_CREATEBRUSHINDIRECT:
                if (need(24)) {
                    const DWORD style = rdw32(at(12));
                    const COLORREF color = rdw32(at(16)) & 0xFFFFFF;
                    const int hatch = static_cast<int>(rdw32(at(20)));
                    // Starts as a solid brush, which also serves for other styles and for a hatch
                    // number outside the known range.
                    CBrush b(color);
                    if (style == BS_NULL)
                        b = CBrush::Null();
                    else if (style == BS_HATCHED && hatch >= HS_HORIZONTAL && hatch <= HS_DIAGCROSS)
                        b = CBrush(hatch, color);
                    setObject(rdw32(at(8)), b);
                }
                break;
            case EMR_DELETEOBJECT:
                if (need(12)) setObject(rdw32(at(8)), std::monostate{});
                break;
            case EMR_EXTCREATEFONTINDIRECTW: font(); break;
            case EMR_ELLIPSE:
            case EMR_RECTANGLE:
                if (need(24)) {
                    const POINT a = map(rdl(at(8)), rdl(at(12)));
                    const POINT b = map(rdl(at(16)), rdl(at(20)));
                    if (type == EMR_ELLIPSE)
                        m_dc.Ellipse(a.x, a.y, b.x, b.y);
                    else
                        m_dc.Rectangle(a.x, a.y, b.x, b.y);
                }
                break;
            case EMR_BEGINPATH: m_dc.BeginPath(); break;
            case EMR_ENDPATH: m_dc.EndPath(); break;
            case EMR_CLOSEFIGURE: m_dc.CloseFigure(); break;
            case EMR_FILLPATH: m_dc.FillPath(); break;
            case EMR_STROKEANDFILLPATH: m_dc.StrokeAndFillPath(); break;
            case EMR_STROKEPATH: m_dc.StrokePath(); break;
            case EMR_ABORTPATH: m_dc.AbortPath(); break;
            case EMR_EXTTEXTOUTA: text(false); break;
            case EMR_EXTTEXTOUTW: text(true); break;
            case EMR_STRETCHDIBITS: stretchDib(); break;
            default: break;  // not played
        }
    }

    // One entry per SAVEDC record that was accepted: the Player's mapping and the matching level
    // in the device context.
    struct Saved {
        Mapping map;
        int depth;
    };

    CDC& m_dc;
    // A view of bytes owned by the CEnhMetafile, which must outlive the Player.
    std::span<const BYTE> m_b;
    std::span<const BYTE> m_r;
    RECT m_dest;
    double m_pxPerMmX = 96 / 25.4, m_pxPerMmY = 96 / 25.4;
    double m_frameL = 0, m_frameT = 0, m_frameR = 0, m_frameB = 0;
    // A destination coordinate is a * v + b for its axis; written only by updateScale.
    double m_ax = 1, m_bx = 0, m_ay = 1, m_by = 0;
    Mapping m_map;
    // The handle table: only the slots in use are kept.
    std::size_t m_handles = 0;
    std::unordered_map<std::size_t, Object> m_objects;
    std::vector<Saved> m_saved;
};

}  // namespace

// Copies exactly the nBytes of the metafile and drops what follows. Since the copy has passed
// checkMetafile, GetFrame, GetBounds and the Player can read the header without checks. Returns
// null for anything else.
std::unique_ptr<CEnhMetafile> CEnhMetafile::FromBytes(std::span<const BYTE> bytes) {
    const std::size_t n = checkMetafile(bytes);
    if (n == 0) return nullptr;
    return std::unique_ptr<CEnhMetafile>(new CEnhMetafile(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n))));
}

std::unique_ptr<CEnhMetafile> CEnhMetafile::FromFile(const char* path) {
    if (!path) return nullptr;
    // nBytes is a 32-bit count: nothing larger is one metafile. A pipe is refused, not waited on.
    constexpr std::size_t kMaxFile = std::size_t(1) << 30;
    // The typed null pointer says which kind of failure report is being declined; dib.cpp passes a
    // ReadFailure in the same place. Callers get null both for an unreadable file and for one that
    // is not a metafile.
    const std::optional<std::string> read = vld::files::ReadWholeFile(path, static_cast<std::string*>(nullptr), kMaxFile);
    if (!read) return nullptr;
    return FromBytes(std::span(reinterpret_cast<const BYTE*>(read->data()), read->size()));
}

// In hundredths of a millimetre, whereas the bounds are in pixels of the reference device and
// include their right and bottom edges.
RECT CEnhMetafile::GetFrame() const { return rdRect(m_bytes.data() + 24); }
RECT CEnhMetafile::GetBounds() const { return rdRect(m_bytes.data() + 8); }

BOOL CEnhMetafile::Play(CDC& dc, const RECT& dest) const {
    // Restoring to this level at the end also undoes saves that the metafile left open, along with
    // its changes to colours, modes and selected objects.
    const int saved = dc.SaveDC();
    Player(dc, m_bytes, dest).run();
    // A metafile can end between BEGINPATH and ENDPATH; the open path is dropped so that the
    // caller's later drawing is not collected into it.
    if (dc.InPath()) dc.AbortPath();
    dc.RestoreDC(saved);
    return TRUE;
}

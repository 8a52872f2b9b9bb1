/*
 * Records drawing calls as an enhanced metafile held in memory. CreateEnhanced reserves room for
 * the header, the calls that follow append their records to m_bytes through put, and CloseEnhanced
 * adds the end record, fills in the header and hands over the bytes. Most state calls do two
 * things: they write a record for the reader and pass the call to CMeasuringDC, whose mapping,
 * selection and text measuring the later calls rely on. Records carry logical coordinates, while
 * the bounds in them and in the header are in device units. Pens, brushes and fonts are created in
 * the file on first use and found again by value.
 */
#include "vld/metafile_dc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vld/codepage.h"
#include "vld/dib.h"

#include "emr.h"

namespace {

using namespace vld::emr;

constexpr std::size_t kHeaderBytes = 108;  // with the pixel-format fields and the micrometres
// The high bit tells a reader that the rest is a stock object's index, not a handle from the
// file's own table.
constexpr DWORD kStockObject = 0x80000000u;
constexpr DWORD RGN_AND = 1, RGN_COPY = 5;
constexpr DWORD GM_COMPATIBLE = 1;
constexpr DWORD SRCCOPY = 0x00CC0020;
// Objects kept in the handle table before unused ones are deleted for reuse.
constexpr std::size_t kMaxObjects = 4096;

// Writes the low byte first whatever the host's byte order: 0x00CC0020 becomes 20 00 CC 00.
void put32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}
// Overwrites four bytes in place, so at + 4 must not exceed the vector's size.
void set32(std::vector<BYTE>& b, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = BYTE(v >> (8 * i));
}

}  // namespace

// One record being built: type, size (filled in when put), then the fields.
class CMetaFileDC::Record {
public:
    explicit Record(DWORD type) {
        put32(m_b, type);
        put32(m_b, 0);
    }
    Record& u32(DWORD v) {
        put32(m_b, v);
        return *this;
    }
    Record& i32(LONG v) { return u32(static_cast<DWORD>(v)); }
    Record& f32(float v) {
        DWORD d;
        // Copies the bit pattern; a cast would convert the value to an integer instead.
        std::memcpy(&d, &v, 4);
        return u32(d);
    }
    Record& rect(const RECT& r) { return i32(r.left).i32(r.top).i32(r.right).i32(r.bottom); }
    Record& bytes(const BYTE* p, std::size_t n) {
        m_b.insert(m_b.end(), p, p + n);
        return *this;
    }
    Record& byte(BYTE v) {
        m_b.push_back(v);
        return *this;
    }
    // Metafile records and their parts lie on four-byte boundaries: 78 bytes grow to 80, and 80
    // stay 80.
    Record& pad() {
        while (m_b.size() % 4) m_b.push_back(0);
        return *this;
    }
    std::size_t size() const { return m_b.size(); }
    void patch(std::size_t at, DWORD v) { set32(m_b, at, v); }
    // The size at offset 4 must count the padding, so it is set after pad. Calling this twice
    // gives the same bytes.
    const std::vector<BYTE>& finish() {
        pad();
        set32(m_b, 4, static_cast<DWORD>(m_b.size()));
        return m_b;
    }

private:
    std::vector<BYTE> m_b;
};

CMetaFileDC::CMetaFileDC() { SetTechnology(DT_METAFILE); }
CMetaFileDC::~CMetaFileDC() = default;

BOOL CMetaFileDC::CreateEnhanced(const CDC* reference, const RECT* frame, std::string_view description) {
    // A second start while recording is refused and leaves the running recording as it is.
    if (m_recording) return FALSE;
    m_recording = true;
    m_bytes.assign(kHeaderBytes, 0);
    // The header is itself a record, so the count starts at one.
    m_records = 1;
    m_hasBounds = false;
    m_bounds = CRect();
    // Without a frame from the caller, CloseEnhanced works one out from the bounds of what was
    // drawn.
    m_hasFrame = frame != nullptr;
    if (frame) {
        m_frame = *frame;
        m_frame.NormalizeRect();
    }
    if (reference) {
        const int px = reference->GetDeviceCaps(HORZRES), py = reference->GetDeviceCaps(VERTRES);
        const int mx = reference->GetDeviceCaps(HORZSIZE), my = reference->GetDeviceCaps(VERTSIZE);
        const int dx = reference->GetDeviceCaps(LOGPIXELSX), dy = reference->GetDeviceCaps(LOGPIXELSY);
        // The four values are taken together or not at all, since CloseEnhanced divides by the
        // pixel counts. Otherwise the earlier sizes stay.
        if (px > 0 && py > 0 && mx > 0 && my > 0) {
            m_devicePixels = CSize(px, py);
            m_deviceMillimetres = CSize(mx, my);
        }
        if (dx > 0 && dy > 0) m_dpiX = dx, m_dpiY = dy;
    }
    m_pens.clear(), m_brushes.clear(), m_fonts.clear();
    m_penHandles.clear(), m_brushHandles.clear(), m_fontHandles.clear();
    // Handle 0 belongs to the metafile itself, so created objects are numbered from 1.
    m_nextHandle = 1;
    // The description in UTF-16 with its closing zeros, behind the header.
    std::u16string text = vld::text::Cp1252ToUtf16(description);
    // The description ends with two zeros. "Plan" becomes 4 + 2 = 6 characters or 12 bytes, which
    // puts the first record at 108 + 12 = 120. Text that already ends with a zero gets just one
    // more, and an empty description takes no room.
    if (!text.empty()) {
        if (text.back() != u'\0') text.push_back(u'\0');
        text.push_back(u'\0');
    }
    for (char16_t c : text) {
        m_bytes.push_back(BYTE(c));
        m_bytes.push_back(BYTE(c >> 8));
    }
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    // The length is in characters with the zeros included; the offset is 0 when there is no
    // description.
    set32(m_bytes, 60, static_cast<DWORD>(text.size()));
    set32(m_bytes, 64, text.empty() ? 0 : static_cast<DWORD>(kHeaderBytes));
    m_headerSize = m_bytes.size();
    return TRUE;
}

std::unique_ptr<CEnhMetafile> CMetaFileDC::CloseEnhanced() {
    if (!m_recording) return nullptr;
    // The end record: no palette entries.
    Record eof(EMR_EOF);
    // No entries, the offset where they would start, and the record's size repeated as its last
    // field: 8 + 3 * 4 = 20 bytes.
    eof.u32(0).u32(16).u32(20);
    // Must come before m_recording is cleared, because put drops whatever arrives outside a
    // recording.
    put(eof);
    m_recording = false;
    std::vector<BYTE>& h = m_bytes;
    // Bounds include their right and bottom edges, so a right edge of -1 with a left edge of 0
    // means that nothing was drawn.
    const CRect bounds = m_hasBounds ? m_bounds : CRect(0, 0, -1, -1);
    CRect frame = m_frame;
    if (!m_hasFrame) {
        // The bounds in hundredths of a millimetre of the reference device, inclusive.
        auto mm = [&](LONG v, bool x) {
            // Hundredths of a millimetre per pixel: a device 320 mm and 1280 pixels wide gives 320
            // * 100 / 1280 = 25, so pixel 100 lies at 2500.
            const double per = x ? double(m_deviceMillimetres.cx) * 100.0 / m_devicePixels.cx
                                 : double(m_deviceMillimetres.cy) * 100.0 / m_devicePixels.cy;
            // Bounds far apart (a damaged drawing's) give a frame at the edge of the range.
            return static_cast<LONG>(std::clamp(v * per, double(INT32_MIN), double(INT32_MAX)));
        };
        // The added 1 takes in the full width and height of the last pixel, as the bounds include
        // it.
        frame = m_hasBounds ? CRect(mm(bounds.left, true), mm(bounds.top, false), mm(bounds.right + 1, true),
                                    mm(bounds.bottom + 1, false))
                            : CRect();
    }
    set32(h, 0, EMR_HEADER);
    set32(h, 4, static_cast<DWORD>(m_headerSize));
    set32(h, 8, DWORD(bounds.left)), set32(h, 12, DWORD(bounds.top));
    set32(h, 16, DWORD(bounds.right)), set32(h, 20, DWORD(bounds.bottom));
    set32(h, 24, DWORD(frame.left)), set32(h, 28, DWORD(frame.top));
    set32(h, 32, DWORD(frame.right)), set32(h, 36, DWORD(frame.bottom));
    set32(h, 40, kSignature);
    set32(h, 44, 0x10000);
    // Size and record count are taken after the end record was put, so both include it.
    set32(h, 48, static_cast<DWORD>(h.size()));
    set32(h, 52, m_records);
    // The next free handle is one above the highest used, which is also the table's length
    // counting slot 0. The field has 16 bits, hence the cap.
    const DWORD handles = std::min<DWORD>(m_nextHandle, 0xFFFF);
    h[56] = BYTE(handles), h[57] = BYTE(handles >> 8);
    set32(h, 68, 0);
    set32(h, 72, DWORD(m_devicePixels.cx)), set32(h, 76, DWORD(m_devicePixels.cy));
    set32(h, 80, DWORD(m_deviceMillimetres.cx)), set32(h, 84, DWORD(m_deviceMillimetres.cy));
    // The same device size again in micrometres, which is why the header runs to 108 bytes.
    set32(h, 100, DWORD(m_deviceMillimetres.cx * 1000)), set32(h, 104, DWORD(m_deviceMillimetres.cy * 1000));
    // h refers to m_bytes, so all header fields have to be set before the bytes are moved out.
    std::vector<BYTE> bytes = std::move(m_bytes);
    m_bytes.clear();
    return CEnhMetafile::FromBytes(bytes);
}

// ---- records ----

void CMetaFileDC::put(const Record& record) {
    if (!m_recording) return;
    const std::vector<BYTE>& b = const_cast<Record&>(record).finish();
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    ++m_records;
}

void CMetaFileDC::simple(DWORD type) { put(Record(type)); }

void CMetaFileDC::simple(DWORD type, DWORD value) {
    Record r(type);
    r.u32(value);
    put(r);
}

void CMetaFileDC::pair(DWORD type, LONG a, LONG b) {
    Record r(type);
    r.i32(a).i32(b);
    put(r);
}

void CMetaFileDC::box(DWORD type, const RECT& rect) {
    Record r(type);
    r.rect(rect);
    put(r);
}

// Writes the bounds in device units, then the count and the points in logical units. The first
// point seeds the bounds, so callers must pass at least one. With grow false the points leave the
// picture's bounds alone, as a clip outline needs, since it draws nothing.
void CMetaFileDC::poly(DWORD type, const POINT* points, int count, bool grow) {
    Record r(type);
    std::vector<POINT> device(points, points + count);
    LPtoDP(device.data(), count);
    CRect b(device[0].x, device[0].y, device[0].x, device[0].y);
    for (const POINT& p : device)
        b = CRect(std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y));
    r.rect(b).u32(static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i) r.i32(points[i].x).i32(points[i].y);
    put(r);
    if (grow) touch(points, count);
}

// Widens the picture's bounds to take in the points, after mapping them to device units. Points
// given while a path is open are left out.
void CMetaFileDC::touch(const POINT* points, int count) {
    if (!m_recording || InPath() || count <= 0) return;
    std::vector<POINT> device(points, points + count);
    LPtoDP(device.data(), count);
    for (const POINT& p : device) {
        // The first point sets the bounds instead of joining an empty rectangle, which would pull
        // in (0, 0). With a one-to-one mapping, (10, 20) followed by (5, 30) gives left 5, top 20,
        // right 10, bottom 30.
        if (!m_hasBounds) {
            m_bounds = CRect(p.x, p.y, p.x, p.y);
            m_hasBounds = true;
        } else {
            m_bounds = CRect(std::min(m_bounds.left, p.x), std::min(m_bounds.top, p.y), std::max(m_bounds.right, p.x),
                             std::max(m_bounds.bottom, p.y));
        }
    }
}

// The corners may come in either order, as touch takes the minimum and maximum for itself.
void CMetaFileDC::touchRect(int left, int top, int right, int bottom) {
    const POINT corners[2] = {{left, top}, {right, bottom}};
    touch(corners, 2);
}

DWORD CMetaFileDC::newHandle() {
    // The three kinds draw their handles from one sequence, so the limit counts their caches
    // together.
    if (m_pens.size() + m_brushes.size() + m_fonts.size() >= kMaxObjects) {
        // A picture of very many styles: the objects not selected now are deleted and their
        // handles taken again from the first.
        const CPen pen = GetCurrentPen();
        const CBrush brush = GetCurrentBrush();
        const CFont font = GetCurrentFont();
        DWORD keep[3] = {penHandle(pen), brushHandle(brush), fontHandle(font)};
        for (DWORD h = 1; h < m_nextHandle; ++h)
            if (std::find(std::begin(keep), std::end(keep), h) == std::end(keep)) simple(EMR_DELETEOBJECT, h);
        // The caches must forget the deleted objects, or a later selection would use a handle the
        // reader no longer has.
        m_pens.assign(1, pen), m_brushes.assign(1, brush), m_fonts.assign(1, font);
        m_penHandles.assign(1, keep[0]), m_brushHandles.assign(1, keep[1]), m_fontHandles.assign(1, keep[2]);
        for (DWORD h = 1;; ++h)
            if (std::find(std::begin(keep), std::end(keep), h) == std::end(keep)) return h;
    }
    return m_nextHandle++;
}

// Finds the pen by value, so equal pens share one create record. For a new pen the create record
// goes out here, ahead of the caller's select record, as a reader needs that order.
DWORD CMetaFileDC::penHandle(const CPen& pen) {
    for (std::size_t i = 0; i < m_pens.size(); ++i)
        if (m_pens[i] == pen) return m_penHandles[i];
    // Called before the pen joins the cache, since newHandle may itself replace the caches and
    // write delete records.
    const DWORD h = newHandle();
    Record r(EMR_CREATEPEN);
    // The width is stored as a point whose y is not used, hence the 0. The mask keeps the three
    // colour bytes.
    r.u32(h).u32(static_cast<DWORD>(pen.m_style)).i32(pen.m_width).i32(0).u32(pen.m_color & 0xFFFFFF);
    put(r);
    m_pens.push_back(pen);
    m_penHandles.push_back(h);
    return h;
}

DWORD CMetaFileDC::brushHandle(const CBrush& brush) {
    for (std::size_t i = 0; i < m_brushes.size(); ++i)
        if (m_brushes[i] == brush) return m_brushHandles[i];
    const DWORD h = newHandle();
    // No pattern bitmap is written; a pattern brush goes into the file as a solid one in its
    // m_color.
    const DWORD style = brush.m_style == BS_PATTERN ? BS_SOLID : brush.m_style;
    Record r(EMR_CREATEBRUSHINDIRECT);
    r.u32(h).u32(style).u32(brush.m_color & 0xFFFFFF).u32(static_cast<DWORD>(brush.m_hatch));
    put(r);
    m_brushes.push_back(brush);
    m_brushHandles.push_back(h);
    return h;
}

DWORD CMetaFileDC::fontHandle(const CFont& font) {
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == font) return m_fontHandles[i];
    const DWORD h = newHandle();
    const LOGFONT& lf = font.GetLogFont();
    Record r(EMR_EXTCREATEFONTINDIRECTW);
    r.u32(h).i32(lf.lfHeight).i32(lf.lfWidth).i32(lf.lfEscapement).i32(lf.lfOrientation).i32(lf.lfWeight);
    r.byte(lf.lfItalic).byte(lf.lfUnderline).byte(lf.lfStrikeOut).byte(lf.lfCharSet);
    r.byte(lf.lfOutPrecision).byte(lf.lfClipPrecision).byte(lf.lfQuality).byte(lf.lfPitchAndFamily);
    std::u16string face = vld::text::Cp1252ToUtf16(font.FaceName());
    // The name field has a fixed length of LF_FACESIZE characters. Shorter names are filled up
    // with zeros, longer ones are cut, and the last character is forced to zero so that the name
    // ends inside the field.
    face.resize(LF_FACESIZE, u'\0');
    face[LF_FACESIZE - 1] = u'\0';
    for (char16_t c : face) r.byte(BYTE(c)).byte(BYTE(c >> 8));
    put(r);
    m_fonts.push_back(font);
    m_fontHandles.push_back(h);
    return h;
}

void CMetaFileDC::selectHandle(DWORD handle) { simple(EMR_SELECTOBJECT, handle); }

// ---- state ----

int CMetaFileDC::GetDeviceCaps(int index) const {
    switch (index) {
        case TECHNOLOGY: return DT_METAFILE;
        case HORZRES: return m_devicePixels.cx;
        case VERTRES: return m_devicePixels.cy;
        case HORZSIZE: return m_deviceMillimetres.cx;
        case VERTSIZE: return m_deviceMillimetres.cy;
        case LOGPIXELSX: return m_dpiX;
        case LOGPIXELSY: return m_dpiY;
        default: return CMeasuringDC::GetDeviceCaps(index);
    }
}

int CMetaFileDC::SaveDC() {
    m_depth = CMeasuringDC::SaveDC();
    simple(EMR_SAVEDC);
    return m_depth;
}

// Takes a level from SaveDC or a negative count back from the current depth. At depth 3, both 3
// and -1 mean level 3. Restoring level 2 writes -(3 - 2 + 1) = -2 and leaves depth 1.
BOOL CMetaFileDC::RestoreDC(int saved) {
    const int target = saved < 0 ? m_depth + 1 + saved : saved;
    // The record is written only after the base class accepts the level, so a refused restore
    // leaves no trace in the file.
    if (!CMeasuringDC::RestoreDC(saved)) return FALSE;
    // The record counts back from the depth before restoring.
    simple(EMR_RESTOREDC, static_cast<DWORD>(-(m_depth - target + 1)));
    m_depth = target - 1;
    return TRUE;
}

CPen CMetaFileDC::SelectObject(const CPen& pen) {
    // The comparison has to come before the base class changes its selection. Choosing the current
    // pen again writes nothing.
    if (!(pen == GetCurrentPen())) selectHandle(penHandle(pen));
    return CMeasuringDC::SelectObject(pen);
}

CBrush CMetaFileDC::SelectObject(const CBrush& brush) {
    if (!(brush == GetCurrentBrush())) selectHandle(brushHandle(brush));
    return CMeasuringDC::SelectObject(brush);
}

CFont CMetaFileDC::SelectObject(const CFont& font) {
    if (!(font == GetCurrentFont())) selectHandle(fontHandle(font));
    return CMeasuringDC::SelectObject(font);
}

void CMetaFileDC::SelectStockObject(int index) {
    // This range covers the stock brushes and pens. BLACK_PEN, 7, is written as 0x80000007 and
    // needs no create record.
    if (index >= WHITE_BRUSH && index <= NULL_PEN) simple(EMR_SELECTOBJECT, kStockObject | DWORD(index));
    CMeasuringDC::SelectStockObject(index);
}

// This setter and those down to SetViewportOrg write their record even if the value is unchanged,
// then return what the base class returns.
int CMetaFileDC::SetROP2(int mode) {
    simple(EMR_SETROP2, DWORD(mode));
    return CMeasuringDC::SetROP2(mode);
}

int CMetaFileDC::SetBkMode(int mode) {
    simple(EMR_SETBKMODE, DWORD(mode));
    return CMeasuringDC::SetBkMode(mode);
}

COLORREF CMetaFileDC::SetBkColor(COLORREF color) {
    simple(EMR_SETBKCOLOR, color & 0xFFFFFF);
    return CMeasuringDC::SetBkColor(color);
}

COLORREF CMetaFileDC::SetTextColor(COLORREF color) {
    simple(EMR_SETTEXTCOLOR, color & 0xFFFFFF);
    return CMeasuringDC::SetTextColor(color);
}

UINT CMetaFileDC::SetTextAlign(UINT align) {
    simple(EMR_SETTEXTALIGN, align);
    return CMeasuringDC::SetTextAlign(align);
}

int CMetaFileDC::SetPolyFillMode(int mode) {
    simple(EMR_SETPOLYFILLMODE, DWORD(mode));
    return CMeasuringDC::SetPolyFillMode(mode);
}

int CMetaFileDC::SetMapMode(int mode) {
    simple(EMR_SETMAPMODE, DWORD(mode));
    return CMeasuringDC::SetMapMode(mode);
}

CPoint CMetaFileDC::SetWindowOrg(int x, int y) {
    pair(EMR_SETWINDOWORGEX, x, y);
    return CMeasuringDC::SetWindowOrg(x, y);
}

CPoint CMetaFileDC::SetViewportOrg(int x, int y) {
    pair(EMR_SETVIEWPORTORGEX, x, y);
    return CMeasuringDC::SetViewportOrg(x, y);
}

// The other mapping modes fix their own extents, and a zero extent has no scale, so neither case
// is recorded. SetMapMode therefore has to come before the extents.
bool CMetaFileDC::takesExtents(int cx, int cy) const {
    return cx != 0 && cy != 0 && (GetMapMode() == MM_ISOTROPIC || GetMapMode() == MM_ANISOTROPIC);
}

CSize CMetaFileDC::SetWindowExt(int cx, int cy) {
    // Recorded only where the context takes it, so a reader's mapping stays the same.
    if (takesExtents(cx, cy)) pair(EMR_SETWINDOWEXTEX, cx, cy);
    return CMeasuringDC::SetWindowExt(cx, cy);
}

CSize CMetaFileDC::SetViewportExt(int cx, int cy) {
    if (takesExtents(cx, cy)) pair(EMR_SETVIEWPORTEXTEX, cx, cy);
    return CMeasuringDC::SetViewportExt(cx, cy);
}

int CMetaFileDC::IntersectClipRect(int left, int top, int right, int bottom) {
    box(EMR_INTERSECTCLIPRECT, RECT{left, top, right, bottom});
    return CMeasuringDC::IntersectClipRect(left, top, right, bottom);
}

// Writes a region size of 0 with RGN_COPY, which lifts the clip. Since that record carries no
// rectangle, a given one follows as an intersection with the unlimited clip.
int CMetaFileDC::SelectClipRect(const RECT* rect) {
    // No region data: the clip is reset; a rectangle then narrows it.
    Record r(EMR_EXTSELECTCLIPRGN);
    r.u32(0).u32(RGN_COPY);
    put(r);
    if (rect) box(EMR_INTERSECTCLIPRECT, *rect);
    return CMeasuringDC::SelectClipRect(rect);
}

int CMetaFileDC::IntersectClipPolygon(const POINT* devicePoints, int count, int fillMode) {
    if (devicePoints && count >= 3) {
        std::vector<POINT> logical(devicePoints, devicePoints + count);
        // Records pass through the reader's mapping, so the device points are first turned back
        // into logical ones.
        DPtoLP(logical.data(), count);
        const int mode = GetPolyFillMode();
        // The fill mode decides the inside of the path when it becomes the clip. It is changed in
        // the records alone and set back below; the mode kept by the base class stays the same.
        if (mode != fillMode) simple(EMR_SETPOLYFILLMODE, DWORD(fillMode));
        simple(EMR_BEGINPATH);
        poly(EMR_POLYGON, logical.data(), count, false);
        simple(EMR_ENDPATH);
        simple(EMR_SELECTCLIPPATH, RGN_AND);
        if (mode != fillMode) simple(EMR_SETPOLYFILLMODE, DWORD(mode));
    }
    // Called even for fewer than three points, for which no records are written.
    return CMeasuringDC::IntersectClipPolygon(devicePoints, count, fillMode);
}

// ---- drawing ----

CPoint CMetaFileDC::MoveTo(int x, int y) {
    pair(EMR_MOVETOEX, x, y);
    return CMeasuringDC::MoveTo(x, y);
}

BOOL CMetaFileDC::LineTo(int x, int y) {
    // The start has to be read before the base class moves the position. Both ends are touched
    // because MoveTo does not widen the bounds.
    const POINT line[2] = {GetCurrentPosition(), {x, y}};
    pair(EMR_LINETO, x, y);
    touch(line, 2);
    return CMeasuringDC::LineTo(x, y);
}

BOOL CMetaFileDC::Polyline(const POINT* points, int count) {
    // The check also protects poly, which reads the first point without testing the count.
    if (!points || count < 2) return FALSE;
    poly(EMR_POLYLINE, points, count);
    return TRUE;
}

BOOL CMetaFileDC::Polygon(const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    poly(EMR_POLYGON, points, count);
    return TRUE;
}

BOOL CMetaFileDC::PolyBezier(const POINT* points, int count) {
    // One start point and three per curve, so 4, 7 and 10 points pass.
    if (!points || count < 4 || count % 3 != 1) return FALSE;
    poly(EMR_POLYBEZIER, points, count);
    return TRUE;
}

BOOL CMetaFileDC::Rectangle(int left, int top, int right, int bottom) {
    box(EMR_RECTANGLE, RECT{left, top, right, bottom});
    touchRect(left, top, right, bottom);
    return TRUE;
}

BOOL CMetaFileDC::Ellipse(int left, int top, int right, int bottom) {
    box(EMR_ELLIPSE, RECT{left, top, right, bottom});
    touchRect(left, top, right, bottom);
    return TRUE;
}

// Fills through a path so that the current pen draws no outline. Saving and restoring around it
// brings the caller's brush back, both for the reader and in this context.
void CMetaFileDC::fillRect(const RECT& rect, const CBrush& brush) {
    const int saved = SaveDC();
    SelectObject(brush);
    const POINT corners[4] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom},
                              {rect.left, rect.bottom}};
    // The path exists in the records only. The base class is not told, so InPath does not change
    // and the touch below can still widen the bounds.
    simple(EMR_BEGINPATH);
    poly(EMR_POLYGON, corners, 4);
    simple(EMR_ENDPATH);
    simple(EMR_FILLPATH);
    touch(corners, 4);
    RestoreDC(saved);
}

BOOL CMetaFileDC::FillRect(const RECT& rect, const CBrush& brush) {
    fillRect(rect, brush);
    return TRUE;
}

void CMetaFileDC::FillSolidRect(const RECT& rect, COLORREF color) { fillRect(rect, CBrush(color)); }

BOOL CMetaFileDC::DrawPicture(const RECT& dest, const CPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return FALSE;
    CDib dib;
    dib.SetPicture(picture);
    const std::vector<BYTE>& file = dib.GetBytes();
    if (file.size() < CDib::kFileHeaderSize + 40) return FALSE;
    // The BMP image without its file header: the info header (no colour table at 24 bits),
    // then the rows.
    const std::size_t pixelsAt = DWORD(file[10]) | DWORD(file[11]) << 8 | DWORD(file[12]) << 16 | DWORD(file[13]) << 24;
    // Without these limits the two subtractions below could wrap around to huge sizes.
    if (pixelsAt < CDib::kFileHeaderSize || pixelsAt > file.size()) return FALSE;
    const std::size_t cbBmi = pixelsAt - CDib::kFileHeaderSize, cbBits = file.size() - pixelsAt;
    // Bytes in front of the variable part, counted from the start of the record. With a 40-byte
    // info header that part begins at 80 and the rows at 120. A field added or removed below
    // changes this number.
    constexpr std::size_t kFixed = 80;
    Record r(EMR_STRETCHDIBITS);
    std::vector<POINT> corners = {{dest.left, dest.top}, {dest.right, dest.bottom}};
    std::vector<POINT> device = corners;
    LPtoDP(device.data(), 2);
    CRect b(device[0].x, device[0].y, device[1].x, device[1].y);
    // The mapping may turn an axis round, which swaps the corners; the record's bounds need left
    // and top first.
    b.NormalizeRect();
    r.rect(b).i32(dest.left).i32(dest.top).i32(0).i32(0).i32(picture.width).i32(picture.height);
    r.u32(static_cast<DWORD>(kFixed)).u32(static_cast<DWORD>(cbBmi));
    r.u32(static_cast<DWORD>(kFixed + cbBmi)).u32(static_cast<DWORD>(cbBits));
    r.u32(0).u32(SRCCOPY).i32(dest.right - dest.left).i32(dest.bottom - dest.top);
    r.bytes(file.data() + CDib::kFileHeaderSize, cbBmi).bytes(file.data() + pixelsAt, cbBits);
    put(r);
    touch(corners.data(), 2);
    return TRUE;
}

BOOL CMetaFileDC::DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF) {
    return DrawPicture(dest, picture);
}

BOOL CMetaFileDC::SetPixels(const POINT* points, int count, COLORREF color) {
    if (!points || count <= 0) return FALSE;
    // One 20-byte record for each point, so 1000 points take 20000 bytes. The bounds are widened
    // once, after the loop.
    for (int i = 0; i < count; ++i) {
        Record r(EMR_SETPIXELV);
        r.i32(points[i].x).i32(points[i].y).u32(color & 0xFFFFFF);
        put(r);
    }
    touch(points, count);
    return TRUE;
}

BOOL CMetaFileDC::TextOut(int x, int y, std::string_view text) {
    const std::u16string wide = vld::text::Cp1252ToUtf16(text);
    const CSize extent = GetTextExtent(text);
    // Each character's advance, so readers place the characters as this context measured them.
    std::vector<LONG> dx;
    dx.reserve(text.size());
    // There must be as many advances as characters written. Code page 1252 has one byte per
    // character, so measuring byte by byte matches.
    for (std::size_t i = 0; i < text.size(); ++i) dx.push_back(GetTextExtent(text.substr(i, 1)).cx);
    constexpr std::size_t kFixed = 76;
    // The string is rounded up to four bytes so that the advances start aligned. "abc" takes 6
    // bytes, padded to 8: the string is at 76, the advances at 76 + 8 = 84, and the record ends at
    // 84 + 12 = 96.
    const std::size_t stringBytes = (wide.size() * 2 + 3) / 4 * 4;
    Record r(EMR_EXTTEXTOUTW);
    const POINT corners[2] = {{x, y}, {x + extent.cx, y + extent.cy}};
    std::vector<POINT> device(corners, corners + 2);
    LPtoDP(device.data(), 2);
    CRect b(device[0].x, device[0].y, device[1].x, device[1].y);
    b.NormalizeRect();
    r.rect(b).u32(GM_COMPATIBLE).f32(1.0f).f32(1.0f);
    r.i32(x).i32(y).u32(static_cast<DWORD>(wide.size())).u32(static_cast<DWORD>(kFixed)).u32(0);
    // The empty rectangle goes with options of 0: no clipping and no background box.
    r.rect(RECT{0, 0, -1, -1}).u32(static_cast<DWORD>(kFixed + stringBytes));
    for (char16_t c : wide) r.byte(BYTE(c)).byte(BYTE(c >> 8));
    r.pad();
    for (LONG d : dx) r.i32(d);
    put(r);
    touch(corners, 2);
    return TRUE;
}

int CMetaFileDC::DrawText(std::string_view text, RECT* rect, UINT format) {
    if (!rect) return 0;
    std::vector<TextLine> lines;
    const int height = LayoutDrawText(text, *rect, format, lines);
    // In this mode the layout has updated the rectangle's measurements and nothing is recorded.
    if (format & DT_CALCRECT) return height;
    const UINT align = GetTextAlign();
    // Each line's origin is its top left corner, so another alignment would shift the text. It is
    // set before SaveDC and put back after RestoreDC, so that the restore does not undo the final
    // setting.
    if (align != (TA_LEFT | TA_TOP)) SetTextAlign(TA_LEFT | TA_TOP);
    int saved = 0;
    if (!(format & DT_NOCLIP)) {
        saved = SaveDC();
        IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
    }
    for (const TextLine& line : lines) TextOut(line.origin.x, line.origin.y, line.text);
    // Zero means that no clip was set; saved levels start at 1.
    if (saved) RestoreDC(saved);
    if (align != (TA_LEFT | TA_TOP)) SetTextAlign(align);
    return height;
}

// ---- paths ----

BOOL CMetaFileDC::BeginPath() {
    simple(EMR_BEGINPATH);
    return CMeasuringDC::BeginPath();
}

// As in the other path calls, the record is written first and the result comes from the base
// class, so a refused call still stands in the file.
BOOL CMetaFileDC::EndPath() {
    simple(EMR_ENDPATH);
    return CMeasuringDC::EndPath();
}

BOOL CMetaFileDC::AbortPath() {
    simple(EMR_ABORTPATH);
    return CMeasuringDC::AbortPath();
}

BOOL CMetaFileDC::CloseFigure() {
    simple(EMR_CLOSEFIGURE);
    return CMeasuringDC::CloseFigure();
}

BOOL CMetaFileDC::StrokePath() {
    simple(EMR_STROKEPATH);
    return CMeasuringDC::StrokePath();
}

BOOL CMetaFileDC::FillPath() {
    simple(EMR_FILLPATH);
    return CMeasuringDC::FillPath();
}

// One record for both steps, because a path is used up once it is drawn and separate stroke and
// fill calls would need it built twice.
BOOL CMetaFileDC::StrokeAndFillPath() {
    simple(EMR_STROKEANDFILLPATH);
    return CMeasuringDC::StrokeAndFillPath();
}

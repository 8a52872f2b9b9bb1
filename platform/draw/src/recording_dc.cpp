/*
 * Turns calls on a device context into lines of plain text while still carrying them out. An
 * override builds one line with the small formatters, hands it to add, then passes the same
 * arguments to CMeasuringDC and returns its result. The line is written first, so it shows the
 * arguments as they came in and appears even if the base refuses the call; SaveDC alone works the
 * other way round. The compound text calls also hold a Quiet during the base call, so the smaller
 * calls they are split into add no lines.
 */
#include "vld/recording_dc.h"

#include <cstdio>

namespace {

// The wide parameter lets int, LONG, UINT and byte-sized fields all print as numbers; a UINT above
// the int range does not turn negative.
std::string num(long long v) { return std::to_string(v); }

// A COLORREF holds red in its low byte, so RGB(0, 0, 255) prints as 0xFF0000. Six digits are the
// minimum, not the limit: a set top byte gives eight, which still fits buf.
std::string color(COLORREF c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", c);
    return buf;
}

// Keeps the text on one line of printable ASCII, working byte by byte: a line break becomes \x0A.
// Quotes and backslashes get a backslash, so the end of the text and an escape can't be confused
// with its content.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, the byte E9 is -23; without the cast it would print as FFFFFFE9
        // and be cut short by the buffer.
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 32 || b > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string rect(const RECT& r) {
    return num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom);
}

// Every point brings its own leading space, so callers append this straight to a name or colour. A
// null pointer or a count of zero or less gives an empty string, which lets such a call be
// recorded before the base class judges it; otherwise p must hold count points.
std::string points(const POINT* p, int count) {
    std::string out;
    for (int i = 0; p && i < count; ++i) out += " (" + num(p[i].x) + "," + num(p[i].y) + ")";
    return out;
}

// A pattern is noted by its size alone, so two different 8x8 patterns give the same text.
std::string brush(const CBrush& b) {
    std::string out = "style=" + num(b.m_style) + " color=" + color(b.m_color) + " hatch=" + num(b.m_hatch);
    if (b.m_pattern) out += " pattern=" + num(b.m_pattern->width) + "x" + num(b.m_pattern->height);
    return out;
}

}  // namespace

std::string CRecordingDC::Text() const {
    std::string out;
    for (const auto& l : m_lines) out += l + "\n";
    return out;
}

// The base runs first here because the line holds its result, the new depth.
int CRecordingDC::SaveDC() {
    const int depth = CMeasuringDC::SaveDC();
    add("SaveDC " + num(depth));
    return depth;
}

// The argument is recorded unresolved: -1 stays -1, and a restore that fails still leaves its
// line.
BOOL CRecordingDC::RestoreDC(int saved) {
    add("RestoreDC " + num(saved));
    return CMeasuringDC::RestoreDC(saved);
}

CPen CRecordingDC::SelectObject(const CPen& pen) {
    add("SelectPen style=" + num(pen.m_style) + " width=" + num(pen.m_width) + " color=" + color(pen.m_color));
    return CMeasuringDC::SelectObject(pen);
}

CBrush CRecordingDC::SelectObject(const CBrush& b) {
    add("SelectBrush " + brush(b));
    return CMeasuringDC::SelectObject(b);
}

CFont CRecordingDC::SelectObject(const CFont& font) {
    const LOGFONT& lf = font.GetLogFont();
    // Escapement and orientation appear together, and only when at least one is non-zero, so
    // upright text keeps the short line.
    add("SelectFont face=" + quoted(font.FaceName()) + " height=" + num(lf.lfHeight) + " weight=" +
        num(lf.lfWeight) + " italic=" + num(lf.lfItalic) + " underline=" + num(lf.lfUnderline) +
        " strikeout=" + num(lf.lfStrikeOut) +
        (lf.lfEscapement || lf.lfOrientation
             ? " escapement=" + num(lf.lfEscapement) + " orientation=" + num(lf.lfOrientation)
             : std::string()));
    return CMeasuringDC::SelectObject(font);
}

void CRecordingDC::SelectStockObject(int index) {
    add("SelectStockObject " + num(index));
    CMeasuringDC::SelectStockObject(index);
}

int CRecordingDC::SetROP2(int mode) {
    add("SetROP2 " + num(mode));
    return CMeasuringDC::SetROP2(mode);
}

int CRecordingDC::SetBkMode(int mode) {
    add("SetBkMode " + num(mode));
    return CMeasuringDC::SetBkMode(mode);
}

COLORREF CRecordingDC::SetBkColor(COLORREF c) {
    add("SetBkColor " + color(c));
    return CMeasuringDC::SetBkColor(c);
}

COLORREF CRecordingDC::SetTextColor(COLORREF c) {
    add("SetTextColor " + color(c));
    return CMeasuringDC::SetTextColor(c);
}

UINT CRecordingDC::SetTextAlign(UINT align) {
    add("SetTextAlign " + num(align));
    return CMeasuringDC::SetTextAlign(align);
}

int CRecordingDC::SetPolyFillMode(int mode) {
    add("SetPolyFillMode " + num(mode));
    return CMeasuringDC::SetPolyFillMode(mode);
}

int CRecordingDC::SetMapMode(int mode) {
    add("SetMapMode " + num(mode));
    return CMeasuringDC::SetMapMode(mode);
}

CPoint CRecordingDC::SetWindowOrg(int x, int y) {
    add("SetWindowOrg " + num(x) + "," + num(y));
    return CMeasuringDC::SetWindowOrg(x, y);
}

CPoint CRecordingDC::SetViewportOrg(int x, int y) {
    add("SetViewportOrg " + num(x) + "," + num(y));
    return CMeasuringDC::SetViewportOrg(x, y);
}

CSize CRecordingDC::SetWindowExt(int cx, int cy) {
    add("SetWindowExt " + num(cx) + "," + num(cy));
    return CMeasuringDC::SetWindowExt(cx, cy);
}

CSize CRecordingDC::SetViewportExt(int cx, int cy) {
    add("SetViewportExt " + num(cx) + "," + num(cy));
    return CMeasuringDC::SetViewportExt(cx, cy);
}

// Recorded coordinates are the caller's logical units; the mapping mode is not applied to them,
// here or in the drawing calls below.
int CRecordingDC::IntersectClipRect(int left, int top, int right, int bottom) {
    add("IntersectClipRect " + rect(RECT{left, top, right, bottom}));
    return CMeasuringDC::IntersectClipRect(left, top, right, bottom);
}

int CRecordingDC::IntersectClipPolygon(const POINT* p, int count, int fillMode) {
    add("IntersectClipPolygon" + points(p, count) + " mode=" + std::to_string(fillMode));
    return CMeasuringDC::IntersectClipPolygon(p, count, fillMode);
}

// A null rectangle is a valid request to lift the clip; it is recorded as none.
int CRecordingDC::SelectClipRect(const RECT* r) {
    add(r ? "SelectClipRect " + rect(*r) : std::string("SelectClipRect none"));
    return CMeasuringDC::SelectClipRect(r);
}

CPoint CRecordingDC::MoveTo(int x, int y) {
    add("MoveTo " + num(x) + "," + num(y));
    return CMeasuringDC::MoveTo(x, y);
}

BOOL CRecordingDC::LineTo(int x, int y) {
    add("LineTo " + num(x) + "," + num(y));
    return CMeasuringDC::LineTo(x, y);
}

BOOL CRecordingDC::Polyline(const POINT* p, int count) {
    add("Polyline" + points(p, count));
    return CMeasuringDC::Polyline(p, count);
}

BOOL CRecordingDC::Polygon(const POINT* p, int count) {
    add("Polygon" + points(p, count));
    return CMeasuringDC::Polygon(p, count);
}

BOOL CRecordingDC::PolyBezier(const POINT* p, int count) {
    add("PolyBezier" + points(p, count));
    return CMeasuringDC::PolyBezier(p, count);
}

BOOL CRecordingDC::Rectangle(int left, int top, int right, int bottom) {
    add("Rectangle " + rect(RECT{left, top, right, bottom}));
    return CMeasuringDC::Rectangle(left, top, right, bottom);
}

BOOL CRecordingDC::Ellipse(int left, int top, int right, int bottom) {
    add("Ellipse " + rect(RECT{left, top, right, bottom}));
    return CMeasuringDC::Ellipse(left, top, right, bottom);
}

BOOL CRecordingDC::FillRect(const RECT& r, const CBrush& b) {
    add("FillRect " + rect(r) + " " + brush(b));
    return CMeasuringDC::FillRect(r, b);
}

void CRecordingDC::FillSolidRect(const RECT& r, COLORREF c) {
    add("FillSolidRect " + rect(r) + " " + color(c));
    CMeasuringDC::FillSolidRect(r, c);
}

BOOL CRecordingDC::SetPixels(const POINT* pts, int count, COLORREF c) {
    add("SetPixels " + color(c) + points(pts, count));
    return CMeasuringDC::SetPixels(pts, count, c);
}

// Pixels are not recorded, so pictures of equal size and place give equal lines.
BOOL CRecordingDC::DrawPicture(const RECT& dest, const CPicture& picture) {
    add("DrawPicture " + rect(dest) + " " + num(picture.width) + "x" + num(picture.height));
    return CMeasuringDC::DrawPicture(dest, picture);
}

BOOL CRecordingDC::DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) {
    add("DrawTransparentPicture " + rect(dest) + " " + num(picture.width) + "x" + num(picture.height) +
        " transparent=" + color(transparent));
    return CMeasuringDC::DrawTransparentPicture(dest, picture, transparent);
}

BOOL CRecordingDC::TextOut(int x, int y, std::string_view text) {
    add("TextOut " + num(x) + "," + num(y) + " " + quoted(text));
    return CMeasuringDC::TextOut(x, y, text);
}

int CRecordingDC::DrawText(std::string_view text, RECT* r, UINT format) {
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "0x%X", format);
    // This has to come before the base call, which rewrites *r under DT_CALCRECT; afterwards the
    // line would show the result instead of the input.
    add("DrawText " + quoted(text) + " " + (r ? rect(*r) : std::string("none")) + " format=" + fmt);
    return CMeasuringDC::DrawText(text, r, format);
}

BOOL CRecordingDC::BeginPath() {
    add("BeginPath");
    return CMeasuringDC::BeginPath();
}

BOOL CRecordingDC::EndPath() {
    add("EndPath");
    return CMeasuringDC::EndPath();
}

BOOL CRecordingDC::AbortPath() {
    add("AbortPath");
    return CMeasuringDC::AbortPath();
}

BOOL CRecordingDC::CloseFigure() {
    add("CloseFigure");
    return CMeasuringDC::CloseFigure();
}

BOOL CRecordingDC::StrokePath() {
    add("StrokePath");
    return CMeasuringDC::StrokePath();
}

BOOL CRecordingDC::FillPath() {
    add("FillPath");
    return CMeasuringDC::FillPath();
}

BOOL CRecordingDC::StrokeAndFillPath() {
    add("StrokeAndFillPath");
    return CMeasuringDC::StrokeAndFillPath();
}

BOOL CRecordingDC::ExtTextOut(int x, int y, UINT options, const RECT* r, std::string_view text, const int* dx) {
    char opts[16];
    std::snprintf(opts, sizeof opts, "0x%X", options);
    std::string line = "ExtTextOut " + num(x) + "," + num(y) + " options=" + opts + " rect=" +
                       (r ? rect(*r) : std::string("none")) + " " + quoted(text);
    // dx holds one advance per byte of text and must have text.size() entries, as the loop has no
    // other bound. A null dx leaves the field out.
    if (dx) {
        line += " dx=";
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i) line += ',';
            line += num(dx[i]);
        }
    }
    add(std::move(line));
    // Created after add, as it would silence this call's own line too. It lives until the base
    // call has returned, so the TextOut calls made for the pieces still reach the overrides but
    // write nothing.
    Quiet quiet(this);
    return CMeasuringDC::ExtTextOut(x, y, options, r, text, dx);
}

LONG CRecordingDC::TabbedTextOut(int x, int y, std::string_view text, int tabCount, const int* tabStops, int tabOrigin) {
    std::string tabs;
    // Null stops or a count of zero leave tabs empty, which is written as none below; the base
    // then uses its default stops.
    for (int i = 0; tabStops && i < tabCount; ++i) {
        if (i) tabs += ',';
        tabs += num(tabStops[i]);
    }
    add("TabbedTextOut " + num(x) + "," + num(y) + " " + quoted(text) + " tabs=" + (tabs.empty() ? "none" : tabs) +
        " origin=" + num(tabOrigin));
    Quiet quiet(this);
    return CMeasuringDC::TabbedTextOut(x, y, text, tabCount, tabStops, tabOrigin);
}

int CRecordingDC::DrawTextEx(std::string_view text, RECT* r, UINT format, DRAWTEXTPARAMS* params) {
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "0x%X", format);
    add("DrawTextEx " + quoted(text) + " " + (r ? rect(*r) : std::string("none")) + " format=" + fmt +
        (params ? " margins=" + num(params->iLeftMargin) + "," + num(params->iRightMargin) : std::string()));
    Quiet quiet(this);
    return CMeasuringDC::DrawTextEx(text, r, format, params);
}

BOOL CRecordingDC::GrayString(const CBrush* brush, std::string_view text, int x, int y) {
    // The parameter hides the helper named brush here, so just the colour is written. A null brush
    // is recorded as mid grey, 0x808080.
    add("GrayString " + num(x) + "," + num(y) + " " + quoted(text) + " color=" + color(brush ? brush->m_color : 0x808080));
    Quiet quiet(this);
    return CMeasuringDC::GrayString(brush, text, x, y);
}

// Only the escape code and the input size are written; the bytes themselves do not show in the
// record.
int CRecordingDC::Escape(int escape, int inCount, const char* inData, void* outData) {
    add("Escape " + num(escape) + " in=" + num(inCount));
    return CMeasuringDC::Escape(escape, inCount, inData, outData);
}

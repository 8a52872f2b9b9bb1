/*
 * A device context that draws nothing but answers as a 32-bit display would: it checks arguments,
 * reports capabilities and measures text by a fixed rule instead of real glyphs. Text sizes start
 * from emPixels, in device pixels, and go back to logical units through the current mapping. The
 * end of the code hands out screen contexts, using a registered maker if there is one and this
 * class otherwise.
 */
#include "vld/measuring_dc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

CMeasuringDC::CMeasuringDC(int widthPixels, int heightPixels)
    : m_width(std::max(widthPixels, 0)), m_height(std::max(heightPixels, 0)) {}

int CMeasuringDC::GetDeviceCaps(int index) const {
    switch (index) {
        case TECHNOLOGY: return m_technology;
        // An inch is 25.4 mm; 254 over ten times the resolution keeps the sum in integers, and the
        // division drops the fraction.
        case HORZSIZE: return m_width * 254 / (kDpi * 10);
        case VERTSIZE: return m_height * 254 / (kDpi * 10);
        case HORZRES: return m_width;
        case VERTRES: return m_height;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case LOGPIXELSX:
        case LOGPIXELSY: return kDpi;
        default: return 0;
    }
}

namespace {
// Drawing calls need at least this many points to draw anything.
BOOL enough(const POINT* points, int count, int minimum) { return points && count >= minimum ? TRUE : FALSE; }
}  // namespace

BOOL CMeasuringDC::Polyline(const POINT* points, int count) { return enough(points, count, 2); }
BOOL CMeasuringDC::Polygon(const POINT* points, int count) { return enough(points, count, 2); }
BOOL CMeasuringDC::PolyBezier(const POINT* points, int count) {
    // One start point, then three points for each curve: 4, 7 or 10 points pass, 5 does not.
    return enough(points, count, 4) && (count - 1) % 3 == 0 ? TRUE : FALSE;
}
BOOL CMeasuringDC::Rectangle(int, int, int, int) { return TRUE; }
BOOL CMeasuringDC::Ellipse(int, int, int, int) { return TRUE; }
BOOL CMeasuringDC::FillRect(const RECT&, const CBrush&) { return TRUE; }
void CMeasuringDC::FillSolidRect(const RECT&, COLORREF) {}
BOOL CMeasuringDC::SetPixels(const POINT* points, int count, COLORREF) { return points != nullptr || count == 0; }
BOOL CMeasuringDC::DrawPicture(const RECT&, const CPicture& picture) {
    return picture.width > 0 && picture.height > 0 &&
                   picture.pixels.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)
               ? TRUE
               : FALSE;
}
BOOL CMeasuringDC::DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF) {
    // The qualified name bypasses virtual dispatch, so a derived DrawPicture is not called from
    // here.
    return CMeasuringDC::DrawPicture(dest, picture);
}
BOOL CMeasuringDC::TextOut(int, int, std::string_view) { return TRUE; }

int CMeasuringDC::DrawText(std::string_view text, RECT* rect, UINT format) {
    if (!rect) return 0;
    std::vector<TextLine> lines;
    return LayoutDrawText(text, *rect, format, lines);
}

// Height 0 stands for the default of 16 pixels. The sign of lfHeight is ignored, and the result is
// at least 1, however small the mapping makes it.
LONG CMeasuringDC::emPixels() const {
    const LONG h = GetCurrentFont().GetLogFont().lfHeight;
    if (h == 0) return 16;
    return std::max<LONG>(1, LogicalToDeviceY(std::abs(h)));
}

CSize CMeasuringDC::GetTextExtent(std::string_view text) const {
    const LONG em = emPixels();
    // Every byte is half an em wide: at 16 pixels, "abc" takes 3 * 8 = 24 pixels. The product is
    // formed in 64 bits and capped before it is narrowed to LONG.
    const LONG advance = std::max<LONG>(1, em / 2);
    const long long width = static_cast<long long>(text.size()) * advance;
    return CSize(DeviceToLogicalX(static_cast<LONG>(std::min<long long>(width, 0x7FFFFFFF))), DeviceToLogicalY(em));
}

BOOL CMeasuringDC::GetTextMetrics(TEXTMETRIC* tm) const {
    if (!tm) return FALSE;
    const LONG em = emPixels();
    const LOGFONT& lf = GetCurrentFont().GetLogFont();
    *tm = TEXTMETRIC{};
    tm->tmHeight = DeviceToLogicalY(em);
    tm->tmDescent = DeviceToLogicalY(em / 5);
    // Taken as a difference, so that ascent and descent add up exactly to the height despite
    // rounding.
    tm->tmAscent = tm->tmHeight - tm->tmDescent;
    tm->tmAveCharWidth = DeviceToLogicalX(std::max<LONG>(1, em / 2));
    tm->tmMaxCharWidth = DeviceToLogicalX(em);
    tm->tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    return TRUE;
}

namespace {
std::atomic<ScreenDCMaker> g_screenDCMaker{nullptr};
}  // namespace

std::unique_ptr<CDC> CreateScreenCompatibleDC() {
    if (ScreenDCMaker maker = g_screenDCMaker.load()) return maker();
    return std::make_unique<CMeasuringDC>();
}

// Returns the maker that was set before, so a caller can put it back; null brings back the
// measuring context.
ScreenDCMaker SetScreenCompatibleDCMaker(ScreenDCMaker maker) { return g_screenDCMaker.exchange(maker); }

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vld/codepage.h"
#include "vld/qt_dc.h"

namespace {

QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QString qtext(std::string_view cp1252) {
    // Windows-1252 is Latin-1 but for 0x80-0x9F: most texts convert in one step.
    if (std::none_of(cp1252.begin(), cp1252.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u >= 0x80 && u <= 0x9F;
        }))
        return QString::fromLatin1(cp1252.data(), qsizetype(cp1252.size()));
    const std::u16string wide = vld::text::Cp1252ToUtf16(cp1252);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

// The 8 x 8 hatches, one byte per row, the high bit leftmost: the forward diagonal runs down
// from left to right, the backward one up.
constexpr unsigned char kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

QImage hatchImage(int hatch, COLORREF color, bool opaque, COLORREF background) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb on = qcolor(color).rgba();
    const QRgb off = opaque ? qcolor(background).rgba() : qRgba(0, 0, 0, 0);
    const auto& rows = kHatches[std::clamp(hatch, 0, 5)];
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 8; ++x) line[x] = (rows[y] & (0x80 >> x)) ? on : off;
    }
    return image;
}

// A picture whose pixels fill its size.
bool wholePicture(const CPicture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height);
}

// The picture's pixels into image, which keeps its storage when it has the picture's size and
// is not shared; false for a picture whose pixels do not match its size.
bool fillPictureImage(const CPicture& picture, QImage& image) {
    if (!wholePicture(picture)) return false;
    if (image.width() != picture.width || image.height() != picture.height || image.format() != QImage::Format_RGB32)
        image = QImage(picture.width, picture.height, QImage::Format_RGB32);
    if (image.isNull()) return false;
    for (int y = 0; y < picture.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const COLORREF* row = picture.pixels.data() + std::size_t(y) * std::size_t(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            const COLORREF c = row[x];  // 0x00BBGGRR to 0xFFRRGGBB
            line[x] = 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
        }
    }
    return true;
}

QImage pictureImage(const CPicture& picture) {
    QImage image;
    return fillPictureImage(picture, image) ? image : QImage();
}

int technologyOf(QPaintDevice* device) {
    if (!device) return DT_RASDISPLAY;
    if (device->devType() == QInternal::Picture) return DT_METAFILE;
    if (device->devType() == QInternal::Printer || dynamic_cast<QPdfWriter*>(device)) return DT_RASPRINTER;
    return DT_RASDISPLAY;
}

}  // namespace

namespace vld::qt {

QFont fontFor(const LOGFONT& lf, int heightPixels) {
    QFont font;
    const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    if (!face.empty()) font.setFamily(qtext(face));
    int pixels = 16;
    if (lf.lfHeight < 0) {
        pixels = heightPixels;
    } else if (lf.lfHeight > 0) {
        // The cell height: ascent and descent together fill it.
        QFont probe = font;
        probe.setPixelSize(std::max(1, heightPixels));
        const QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        pixels = cell > 0 ? int(std::lround(double(heightPixels) * heightPixels / cell)) : heightPixels;
    }
    font.setPixelSize(std::max(1, pixels));
    if (lf.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight, 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

}  // namespace vld::qt

// ---- what contexts keep --------------------------------------------------------------------

namespace {

// Texts are looked up by their bytes as drawn, without making a string of them.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace

struct CQtPaintCache::Font {
    CFont source;
    int pixels;
    int dpiX, dpiY, engine;  // the device it shapes for
    QFont font;
    QFontMetricsF metrics;
    int height = -1;  // the cell height in whole pixels, once a text was measured
    std::optional<TEXTMETRIC> deviceMetrics;  // the font's metrics in device pixels
    struct Text {
        int advance = -1;  // the width in whole pixels, once measured
        bool drawn = false;  // drawn once: the next drawing shapes it to keep
        // The glyphs as the painter shapes the text in each direction (left to right, right
        // to left, automatic), placed from the origin of the baseline, once shaped.
        std::optional<QList<QGlyphRun>> shaped[3];
    };
    std::unordered_map<std::string, Text, TextHash, std::equal_to<>> texts;
    bool dropped = false;  // the cache let it go: a context holding it takes a fresh one
};

struct CQtPaintCache::Impl {
    Limits limits;
    // Few fonts in use at once: looked up in order, the last found first.
    std::vector<std::shared_ptr<Font>> fonts;
    std::size_t texts = 0;
    QImage lastPicture;  // a plain picture's storage, for the next one of its size
    struct ConvertedPicture {
        // The weak reference tells a picture still alive from a new one that took a freed
        // one's address.
        std::weak_ptr<const CPicture> source;
        QImage image;
    };
    std::vector<ConvertedPicture> converted;
    std::size_t nextConverted = 0;

    // Shared pictures converted for the painter, kept between paints: a shared picture never
    // changes, so while it lives its conversion stays right. A few are kept, for views showing
    // more than one picture; one whose picture is gone gives its storage to the next.
    const QImage* convertedPicture(const std::shared_ptr<const CPicture>& picture) {
        if (converted.empty()) return fillPictureImage(*picture, lastPicture) ? &lastPicture : nullptr;
        ConvertedPicture* free = nullptr;
        for (auto& c : converted) {
            if (c.source.lock() == picture) return &c.image;
            if (!free && c.source.expired()) free = &c;
        }
        if (!free) {
            free = &converted[nextConverted];
            nextConverted = (nextConverted + 1) % converted.size();
        }
        free->source.reset();
        if (!fillPictureImage(*picture, free->image)) {
            free->image = QImage();
            return nullptr;
        }
        free->source = picture;
        return &free->image;
    }

    void dropFonts() {
        for (auto& f : fonts) f->dropped = true;
        fonts.clear();
        texts = 0;
    }
    // An entry for the text in the font, made when there is none: past the limit the texts
    // start over rather than grow.
    Font::Text& text(Font& font, std::string_view bytes) {
        if (auto found = font.texts.find(bytes); found != font.texts.end()) return found->second;
        if (texts >= limits.texts) {
            for (auto& f : fonts) f->texts.clear();
            texts = 0;
        }
        ++texts;
        return font.texts.emplace(std::string(bytes), Font::Text{}).first->second;
    }
};

CQtPaintCache::CQtPaintCache() : CQtPaintCache(Limits{}) {}

CQtPaintCache::CQtPaintCache(const Limits& limits) : m(std::make_unique<Impl>()) {
    m->limits = limits;
    m->limits.fonts = std::max<std::size_t>(1, limits.fonts);
    m->limits.texts = std::max<std::size_t>(1, limits.texts);
    m->converted.resize(limits.pictures);
}

CQtPaintCache::~CQtPaintCache() { m->dropFonts(); }

namespace {
CQtPaintCache* g_applicationThreadCache = nullptr;
}

CQtPaintCache& CQtPaintCache::ForThisThread() {
    thread_local CQtPaintCache cache;
    // Fonts and glyphs are the application's: the application thread's cache lets them go
    // before the application object goes.
    if (!g_applicationThreadCache && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        g_applicationThreadCache = &cache;
        qAddPostRoutine([] {
            if (g_applicationThreadCache) g_applicationThreadCache->Clear();
            g_applicationThreadCache = nullptr;
        });
    }
    return cache;
}

const CQtPaintCache::Limits& CQtPaintCache::GetLimits() const { return m->limits; }
std::size_t CQtPaintCache::FontCount() const { return m->fonts.size(); }
std::size_t CQtPaintCache::TextCount() const { return m->texts; }

std::size_t CQtPaintCache::PictureCount() const {
    return std::size_t(std::count_if(m->converted.begin(), m->converted.end(),
                                     [](const Impl::ConvertedPicture& c) { return !c.source.expired(); }));
}

void CQtPaintCache::Clear() {
    m->dropFonts();
    m->lastPicture = QImage();
    for (auto& c : m->converted) c = {};
    m->nextConverted = 0;
}

namespace {

// A text's glyphs as the painter's own text drawing shapes and places them, with the origin on
// the baseline's start: drawn from a point, they fall on the same positions in 1/64 pixels.
QList<QGlyphRun> shapedText(const QString& text, const QFont& font, const QPaintDevice* device,
                            Qt::LayoutDirection direction) {
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return {};
    QList<QGlyphRun> runs = layout.glyphRuns();
    const QPointF baseline(line.x(), line.y() + line.ascent());
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p -= baseline;
        run.setPositions(positions);
    }
    return runs;
}

// Texts the shaped glyphs draw exactly as the painter would: no control characters (tabs
// step to stops the layout sets apart; the bytes Windows-1252 leaves undefined stay controls),
// no soft hyphen (a line may show it at its end) and no lines drawn with the glyphs.
bool shapeOnce(std::string_view text, const QFont& font) {
    if (font.underline() || font.strikeOut() || font.overline()) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D || u == 0xAD;
    });
}

}  // namespace

CQtPainterDC::CQtPainterDC(QPainter& painter, CQtPaintCache& cache)
    : m_p(painter),
      m_device(painter.device()),
      m_technology(technologyOf(painter.device())),
      m_dpiX(m_device ? m_device->logicalDpiX() : 0),
      m_dpiY(m_device ? m_device->logicalDpiY() : 0),
      m_engine(m_p.paintEngine() ? int(m_p.paintEngine()->type()) : -1),
      m_cache(cache) {
    m_rasterOps = m_technology == DT_RASDISPLAY && m_p.paintEngine() &&
                  m_p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    m_rasterFills = m_technology == DT_RASDISPLAY && m_p.paintEngine() &&
                    m_p.paintEngine()->type() == QPaintEngine::Raster;
    m_p.setRenderHint(QPainter::Antialiasing, false);
    m_p.setBrushOrigin(0, 0);
}

CQtPainterDC::~CQtPainterDC() = default;

int CQtPainterDC::GetDeviceCaps(int index) const {
    const bool display = m_technology == DT_RASDISPLAY;
    switch (index) {
        case TECHNOLOGY: return m_technology;
        case HORZSIZE: return m_device ? m_device->widthMM() : 0;
        case VERTSIZE: return m_device ? m_device->heightMM() : 0;
        case HORZRES: return m_device ? m_device->width() : 0;
        case VERTRES: return m_device ? m_device->height() : 0;
        case BITSPIXEL: return m_device ? m_device->depth() : 32;
        case PLANES: return 1;
        case LOGPIXELSX: return display || !m_device ? 96 : m_device->logicalDpiX();
        case LOGPIXELSY: return display || !m_device ? 96 : m_device->logicalDpiY();
        default: return 0;
    }
}

QPoint CQtPainterDC::device(int x, int y) const {
    POINT p{x, y};
    LPtoDP(&p);
    return QPoint(p.x, p.y);
}

QRect CQtPainterDC::deviceRect(int left, int top, int right, int bottom) const {
    RECT r{left, top, right, bottom};
    LPtoDP(&r);
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QPoint(std::max(r.left, r.right) - 1, std::max(r.top, r.bottom) - 1));
}

// ---- state ----------------------------------------------------------------------------------

void CQtPainterDC::applyClip() {
    const State& s = CurrentState();
    if (s.clipped)
        m_p.setClipRect(QRect(QPoint(s.clip.left, s.clip.top), QPoint(s.clip.right - 1, s.clip.bottom - 1)));
    else
        m_p.setClipping(false);
    m_clipApplied = true;
}

BOOL CQtPainterDC::RestoreDC(int saved) {
    const bool wasClipped = CurrentState().clipped;
    const CRect clip = CurrentState().clip;
    const BOOL ok = CDC::RestoreDC(saved);
    // Most components save and restore without touching the clip: the painter keeps it.
    const State& now = CurrentState();
    if (ok && !(m_clipApplied && wasClipped == now.clipped && (!now.clipped || clip == now.clip))) applyClip();
    return ok;
}

int CQtPainterDC::IntersectClipRect(int left, int top, int right, int bottom) {
    const int result = CDC::IntersectClipRect(left, top, right, bottom);
    applyClip();
    return result;
}

int CQtPainterDC::SelectClipRect(const RECT* rect) {
    const int result = CDC::SelectClipRect(rect);
    applyClip();
    return result;
}

namespace {
// Four corners in order around a rectangle with its sides along the axes: that rectangle's
// pixels (those whose centres lie inside).
std::optional<QRect> axisAlignedBox(const POINT* p, int count) {
    if (count != 4) return std::nullopt;
    const bool firstSideHorizontal = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool firstSideVertical = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!firstSideHorizontal && !firstSideVertical) return std::nullopt;
    const LONG left = std::min(p[0].x, p[2].x), right = std::max(p[0].x, p[2].x);
    const LONG top = std::min(p[0].y, p[2].y), bottom = std::max(p[0].y, p[2].y);
    if (left == right || top == bottom) return std::nullopt;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
}  // namespace

int CQtPainterDC::IntersectClipPolygon(const POINT* devicePoints, int count, int fillMode) {
    const int result = CDC::IntersectClipPolygon(devicePoints, count, fillMode);
    if (result == RGN_ERROR) return result;
    applyClip();
    // A box (an unturned text's frame) clips as a rectangle: the state's rectangle is now the
    // box within the clip before, the same pixels, which the painter took in one step.
    if (axisAlignedBox(devicePoints, count)) return result;
    QPolygon polygon;
    for (int i = 0; i < count; ++i) polygon << QPoint(devicePoints[i].x, devicePoints[i].y);
    QPainterPath path;
    path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    path.addPolygon(QPolygonF(polygon));
    m_p.setClipPath(path, m_p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    m_clipApplied = false;
    return result;
}

bool CQtPainterDC::useRop() {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (GetROP2()) {
        case R2_NOP: return false;
        case R2_NOTXORPEN:
            if (m_rasterOps) mode = QPainter::RasterOp_NotSourceXorDestination;
            break;
        case R2_XORPEN:
            if (m_rasterOps) mode = QPainter::RasterOp_SourceXorDestination;
            break;
        case R2_NOT:
            if (m_rasterOps) mode = QPainter::RasterOp_NotDestination;
            break;
        default: break;
    }
    m_p.setCompositionMode(mode);
    return true;
}

namespace {
COLORREF ropColor(int rop2, COLORREF color) {
    if (rop2 == R2_BLACK) return 0x000000;
    if (rop2 == R2_WHITE) return 0xFFFFFF;
    return color;
}
}  // namespace

bool CQtPainterDC::usePen() {
    const CPen& pen = GetCurrentPen();
    if (pen.m_style == PS_NULL) {
        m_p.setPen(Qt::NoPen);
        return false;
    }
    int width = 0;
    if (pen.m_width > 0) {
        const CSize v = GetViewportExt(), w = GetWindowExt();
        width = std::max(1, int(std::lround(std::abs(double(pen.m_width) * v.cx / (w.cx ? w.cx : 1)))));
    }
    const bool dashed = width <= 1 && pen.m_style >= PS_DASH && pen.m_style <= PS_DASHDOTDOT;
    // The Qt pen is made again only when the pen, the drawing mode or the scale changed.
    if (!m_penMade || !(m_penSource == pen) || m_penRop != GetROP2() || m_penWidth != width) {
        m_qpen = DevicePen(qcolor(ropColor(GetROP2(), pen.m_color)), pen.m_style, width);
        m_penSource = pen;
        m_penRop = GetROP2();
        m_penWidth = width;
        m_penMade = true;
    }
    if (dashed) {
        // The gaps of a styled line take the background colour when the background is opaque.
        m_p.setBackgroundMode(GetBkMode() == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
        m_p.setBackground(QBrush(qcolor(GetBkColor())));
    } else {
        m_p.setBackgroundMode(Qt::TransparentMode);
    }
    m_p.setPen(m_qpen);
    return true;
}

bool CQtPainterDC::penIsOnePixel() const {
    const CPen& pen = GetCurrentPen();
    if (pen.m_style == PS_NULL || pen.m_width <= 0) return pen.m_style != PS_NULL;
    const CSize v = GetViewportExt(), w = GetWindowExt();
    return std::abs(double(pen.m_width) * v.cx / (w.cx ? w.cx : 1)) < 1.5;
}

bool CQtPainterDC::useBrush(const CBrush& brush) {
    const COLORREF color = ropColor(GetROP2(), brush.m_color);
    switch (brush.m_style) {
        case BS_SOLID:
            // The same brush object while the colour stays: the painter takes it without
            // preparing its fill again.
            if (!m_solidMade || m_solidColor != color) {
                m_solidBrush = QBrush(qcolor(color));
                m_solidColor = color;
                m_solidMade = true;
            }
            m_p.setBrush(m_solidBrush);
            return true;
        case BS_HATCHED:
            m_p.setBrush(QBrush(hatchImage(brush.m_hatch, color, GetBkMode() == OPAQUE, GetBkColor())));
            return true;
        case BS_PATTERN:
            if (brush.m_pattern) {
                QImage image = pictureImage(*brush.m_pattern);
                if (!image.isNull()) {
                    m_p.setBrush(QBrush(image));
                    return true;
                }
            }
            break;
        default: break;
    }
    m_p.setBrush(Qt::NoBrush);
    return false;
}

// ---- drawing --------------------------------------------------------------------------------

CPoint CQtPainterDC::MoveTo(int x, int y) {
    if (InPath()) {
        const QPoint d = device(x, y);
        m_path.moveTo(d);
    }
    return CDC::MoveTo(x, y);
}

BOOL CQtPainterDC::LineTo(int x, int y) {
    const CPoint from = GetCurrentPosition();
    const QPoint a = device(from.x, from.y), b = device(x, y);
    CDC::LineTo(x, y);
    if (InPath()) {
        if (m_path.elementCount() == 0 || m_path.currentPosition() != QPointF(a)) m_path.moveTo(a);
        m_path.lineTo(b);
        return TRUE;
    }
    if (!useRop() || !usePen()) return TRUE;
    m_p.drawLine(a, b);
    return TRUE;
}

BOOL CQtPainterDC::Polyline(const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    QPolygon polygon(count);
    for (int i = 0; i < count; ++i) polygon[i] = device(points[i].x, points[i].y);
    if (InPath()) {
        m_path.moveTo(polygon[0]);
        for (int i = 1; i < count; ++i) m_path.lineTo(polygon[i]);
        return TRUE;
    }
    if (!useRop() || !usePen()) return TRUE;
    m_p.drawPolyline(polygon);
    return TRUE;
}

BOOL CQtPainterDC::Polygon(const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    if (InPath()) {
        QPolygon polygon(count);
        for (int i = 0; i < count; ++i) polygon[i] = device(points[i].x, points[i].y);
        m_path.addPolygon(QPolygonF(polygon));
        m_path.closeSubpath();
        return TRUE;
    }
    if (!useRop()) return TRUE;
    const bool fill = useBrush(GetCurrentBrush());
    if (fill && (count == 4 || count == 5) && penIsOnePixel() && GetROP2() == R2_COPYPEN) {
        // An upright rectangle outlined by one pixel (the selection handles, a text's box)
        // covers the same pixels as its rectangle drawn with the outline, which Qt draws far
        // faster; its corners need no polygon of their own.
        QPoint q[5];
        for (int i = 0; i < count; ++i) q[i] = device(points[i].x, points[i].y);
        const int n = count == 5 && q[4] == q[0] ? 4 : count;
        const bool upright = n == 4 && ((q[0].y() == q[1].y() && q[1].x() == q[2].x() && q[2].y() == q[3].y() &&
                                         q[3].x() == q[0].x()) ||
                                        (q[0].x() == q[1].x() && q[1].y() == q[2].y() && q[2].x() == q[3].x() &&
                                         q[3].y() == q[0].y()));
        if (upright) {
            const QRect box = QRect(q[0], q[2]).normalized();
            if (fillOutlinedBox(QRect(box.left(), box.top(), box.width(), box.height()))) return TRUE;
            usePen();
            m_p.drawRect(QRect(box.left(), box.top(), box.width() - 1, box.height() - 1));
            return TRUE;
        }
    }
    QPolygon polygon(count);
    for (int i = 0; i < count; ++i) polygon[i] = device(points[i].x, points[i].y);
    const bool stroke = usePen();
    if (fill || stroke)
        m_p.drawPolygon(polygon, GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}

BOOL CQtPainterDC::PolyBezier(const POINT* points, int count) {
    if (!points || count < 4 || (count - 1) % 3 != 0) return FALSE;
    // In a path the curve goes straight into it, a figure of its own as a path added would be.
    QPainterPath curve;
    QPainterPath& to = InPath() ? m_path : curve;
    to.moveTo(device(points[0].x, points[0].y));
    for (int i = 1; i + 2 < count; i += 3)
        to.cubicTo(device(points[i].x, points[i].y), device(points[i + 1].x, points[i + 1].y),
                   device(points[i + 2].x, points[i + 2].y));
    if (InPath()) return TRUE;
    if (!useRop() || !usePen()) return TRUE;
    m_p.setBrush(Qt::NoBrush);
    m_p.drawPath(curve);
    return TRUE;
}

BOOL CQtPainterDC::Rectangle(int left, int top, int right, int bottom) {
    const QRect r = deviceRect(left, top, right, bottom);
    if (InPath()) {
        m_path.addRect(QRectF(r));
        return TRUE;
    }
    if (r.isEmpty() || !useRop()) return TRUE;
    const bool fill = useBrush(GetCurrentBrush());
    if (fill && penIsOnePixel() && GetROP2() == R2_COPYPEN && r.width() > 1 && r.height() > 1) {
        // A one-pixel outline covers the edge pixels the fill leaves: one call draws both.
        if (fillOutlinedBox(r)) return TRUE;
        usePen();
        m_p.drawRect(r.adjusted(0, 0, -1, -1));
        return TRUE;
    }
    if (fill) {
        m_p.setPen(Qt::NoPen);
        m_p.drawRect(r);
    }
    if (usePen()) {
        m_p.setBrush(Qt::NoBrush);
        if (insideFrame())
            m_p.drawRect(insideFrameRect(r));
        else
            m_p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return TRUE;
}

// On a raster, a solid one-pixel outline of a box covers exactly the box's edge pixels and
// a solid fill the rest: two fills of plain colour set the same pixels as the outlined box,
// which the painter strokes far more slowly. box: the pixels covered. After useRop and
// useBrush with a fill; false when the pen, the brush or the device need the stroke.
bool CQtPainterDC::fillOutlinedBox(const QRect& box) {
    const CPen& pen = GetCurrentPen();
    const CBrush& brush = GetCurrentBrush();
    if (!m_rasterFills || GetROP2() != R2_COPYPEN || brush.m_style != BS_SOLID ||
        (pen.m_style != PS_SOLID && pen.m_style != PS_INSIDEFRAME) || !penIsOnePixel() || box.width() < 2 ||
        box.height() < 2)
        return false;
    m_p.fillRect(box, qcolor(pen.m_color));
    if (box.width() > 2 && box.height() > 2) m_p.fillRect(box.adjusted(1, 1, -1, -1), m_solidBrush.color());
    return true;
}

// A wide inside-frame pen draws within the shape's box instead of about its edge.
bool CQtPainterDC::insideFrame() const { return GetCurrentPen().m_style == PS_INSIDEFRAME && m_penWidth > 1; }

QRectF CQtPainterDC::insideFrameRect(const QRect& r) const {
    const double half = m_penWidth / 2.0;
    return QRectF(r).adjusted(half, half, -half, -half);
}

BOOL CQtPainterDC::Ellipse(int left, int top, int right, int bottom) {
    const QRect r = deviceRect(left, top, right, bottom);
    if (InPath()) {
        m_path.addEllipse(QRectF(r));
        return TRUE;
    }
    if (r.isEmpty() || !useRop()) return TRUE;
    const bool fill = useBrush(GetCurrentBrush());
    if (fill && penIsOnePixel() && GetROP2() == R2_COPYPEN) {
        usePen();
        m_p.drawEllipse(r.adjusted(0, 0, -1, -1));
        return TRUE;
    }
    if (fill) {
        // The fill covers what a one-pixel outline and its inside would, as without a pen.
        m_p.setPen(QPen(m_p.brush(), 0));
        m_p.drawEllipse(r.adjusted(0, 0, -1, -1));
    }
    if (usePen()) {
        m_p.setBrush(Qt::NoBrush);
        if (insideFrame())
            m_p.drawEllipse(insideFrameRect(r));
        else
            m_p.drawEllipse(r.adjusted(0, 0, -1, -1));
    }
    return TRUE;
}

BOOL CQtPainterDC::FillRect(const RECT& rect, const CBrush& brush) {
    const QRect r = deviceRect(rect.left, rect.top, rect.right, rect.bottom);
    if (r.isEmpty()) return TRUE;
    // Fills copy the brush whatever the drawing mode.
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int rop = SetROP2(R2_COPYPEN);
    const bool fill = useBrush(brush);
    SetROP2(rop);
    if (fill) {
        m_p.setPen(Qt::NoPen);
        m_p.drawRect(r);
    }
    return TRUE;
}

void CQtPainterDC::FillSolidRect(const RECT& rect, COLORREF color) {
    const QRect r = deviceRect(rect.left, rect.top, rect.right, rect.bottom);
    if (r.isEmpty()) return;
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_p.fillRect(r, qcolor(color));
}

BOOL CQtPainterDC::SetPixels(const POINT* points, int count, COLORREF color) {
    if (!points || count < 0) return FALSE;
    QVector<QPoint> device;
    device.reserve(count);
    for (int i = 0; i < count; ++i) device.push_back(this->device(points[i].x, points[i].y));
    m_p.save();
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_p.setPen(QPen(qcolor(color), 0));
    m_p.drawPoints(device.constData(), static_cast<int>(device.size()));
    m_p.restore();
    return TRUE;
}

BOOL CQtPainterDC::DrawPicture(const RECT& dest, const CPicture& picture) {
    // The converted picture's storage serves the next paint too: a camera picture made anew
    // on every paint costs more in fresh pages than in converting. A painter that keeps the
    // image (a recording) shares it, and the next paint then writes into a copy of its own.
    if (!wholePicture(picture)) return FALSE;
    const QRect r = deviceRect(dest.left, dest.top, dest.right, dest.bottom);
    if (r.isEmpty()) return TRUE;
    QImage& image = m_cache.m->lastPicture;
    if (!fillPictureImage(picture, image)) return FALSE;
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_p.drawImage(r, image);
    return TRUE;
}

BOOL CQtPainterDC::DrawSharedPicture(const RECT& dest, const std::shared_ptr<const CPicture>& picture) {
    if (!picture || !wholePicture(*picture)) return FALSE;
    const QRect r = deviceRect(dest.left, dest.top, dest.right, dest.bottom);
    if (r.isEmpty()) return TRUE;
    const QImage* image = m_cache.m->convertedPicture(picture);
    if (!image) return FALSE;
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_p.drawImage(r, *image);
    return TRUE;
}

BOOL CQtPainterDC::DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) {
    QImage image = pictureImage(picture);
    if (image.isNull()) return FALSE;
    const QRect r = deviceRect(dest.left, dest.top, dest.right, dest.bottom);
    if (r.isEmpty()) return TRUE;
    // The left-out colour becomes fully transparent; everything else stays opaque.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == (key & 0xFFFFFFu)) line[x] = 0;
    }
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_p.drawImage(r, image);
    return TRUE;
}

// ---- text -----------------------------------------------------------------------------------

CQtPaintCache::Font& CQtPainterDC::currentFont() const {
    const CFont& selected = GetCurrentFont();
    const LOGFONT& lf = selected.GetLogFont();
    const int pixels = lf.lfHeight == 0 ? 16 : std::max<int>(1, LogicalToDeviceY(std::abs(lf.lfHeight)));
    auto same = [&](const CQtPaintCache::Font& f) {
        return f.pixels == pixels && f.dpiX == m_dpiX && f.dpiY == m_dpiY && f.engine == m_engine &&
               f.source == selected;
    };
    if (m_font && !m_font->dropped && same(*m_font)) return *m_font;
    // Diagrams draw many texts in few fonts: each font, its metrics and its texts are made
    // once and kept by the cache for every context drawing through it.
    auto& fonts = m_cache.m->fonts;
    auto found = std::find_if(fonts.begin(), fonts.end(), [&](const auto& f) { return same(*f); });
    if (found != fonts.end()) {
        std::rotate(fonts.begin(), found, found + 1);
    } else {
        if (fonts.size() >= m_cache.m->limits.fonts) m_cache.m->dropFonts();
        QFont font = vld::qt::fontFor(lf, pixels);
        fonts.insert(fonts.begin(), std::make_shared<CQtPaintCache::Font>(
                                        CQtPaintCache::Font{selected, pixels, m_dpiX, m_dpiY, m_engine, font,
                                                            QFontMetricsF(font), -1, std::nullopt, {}, false}));
    }
    m_font = fonts.front();
    return *m_font;
}

void CQtPainterDC::drawText(QPoint origin, std::string_view text, UINT align, bool opaque) {
    CQtPaintCache::Font& cached = currentFont();
    const QFontMetricsF& metrics = cached.metrics;
    // The width is measured only where the placement or the background needs it.
    const bool measure = opaque || (align & TA_CENTER) != 0;
    QString s;
    if (measure) s = qtext(text);
    const double width = measure ? metrics.horizontalAdvance(s) : 0;
    const double ascent = metrics.ascent(), descent = metrics.descent();
    double dx = 0;
    if ((align & TA_CENTER) == TA_CENTER)
        dx = -width / 2;
    else if (align & TA_RIGHT)
        dx = -width;
    double baseline = ascent;  // TA_TOP: the origin is the cell's top
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = 0;
    else if (align & TA_BOTTOM)
        baseline = -descent;

    // Text ignores the drawing mode. The painter's transform is the identity between calls.
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Escapement in tenths of a degree, counter-clockwise as seen on the device.
    const LONG escapement = GetCurrentFont().GetLogFont().lfEscapement;
    // Unturned text whose offset is a whole number of the painter's 1/64 pixel steps (left
    // aligned text: none) is placed at its device position: the painter rounds a text's x to
    // those steps before adding its transform, so only there are the pixels the same as drawn
    // from the moved painter, and two transform changes per text are saved.
    const bool moved = escapement != 0 || std::nearbyint(dx * 64) != dx * 64;
    const QPointF at = moved ? QPointF() : QPointF(origin);
    if (moved) {
        m_p.translate(origin);
        if (escapement) m_p.rotate(-escapement / 10.0);
    }
    if (opaque)
        m_p.fillRect(QRectF(at.x() + dx, at.y() + (baseline - ascent), width, ascent + descent), qcolor(GetBkColor()));
    // Setting a font makes the painter resolve it anew and look its engine up again: only a
    // font other than the one the painter holds from the last text is set.
    if (!cached.font.isCopyOf(m_fontSet) || !m_p.font().isCopyOf(m_painterFont)) {
        m_p.setFont(cached.font);
        m_fontSet = cached.font;
        m_painterFont = m_p.font();
    }
    // Glyphs take only the pen's colour: a solid pen of the text colour (the outline's, most
    // often) is kept, since every change of pen makes the painter prepare its pen anew.
    const QColor color = qcolor(GetTextColor());
    const QPen& held = m_p.pen();
    if (held.style() == Qt::NoPen || held.brush().style() != Qt::SolidPattern || held.color() != color) {
        if (m_textPen.color() != color) m_textPen = QPen(color);
        m_p.setPen(m_textPen);
    }
    const QPointF from(at.x() + dx, at.y() + baseline);
    if (!moved && shapeOnce(text, cached.font)) {
        // Shaping a text costs more than drawing its glyphs: a drawing's texts are shaped once
        // per font, device and direction and drawn from their glyphs after, in this paint
        // and the next ones. Shaping to keep costs more than the painter's own drawing, so a
        // text seen for the first time is drawn as it is: only texts drawn again are kept.
        const Qt::LayoutDirection direction = m_p.layoutDirection();
        CQtPaintCache::Font::Text& entry = m_cache.m->text(cached, text);
        auto& shaped = entry.shaped[std::clamp(int(direction), 0, 2)];
        if (shaped || std::exchange(entry.drawn, true)) {
            if (!shaped) shaped = shapedText(measure ? s : qtext(text), m_p.font(), m_device, direction);
            for (const QGlyphRun& run : *shaped) m_p.drawGlyphRun(from, run);
            return;
        }
    }
    m_p.drawText(from, measure ? s : qtext(text));
    if (moved) m_p.resetTransform();
}

BOOL CQtPainterDC::TextOut(int x, int y, std::string_view text) {
    if (InPath() || text.empty()) return TRUE;
    drawText(device(x, y), text, GetTextAlign(), GetBkMode() == OPAQUE);
    return TRUE;
}

int CQtPainterDC::DrawText(std::string_view text, RECT* rect, UINT format) {
    if (!rect) return 0;
    std::vector<TextLine> lines;
    const int height = LayoutDrawText(text, *rect, format, lines);
    if (format & DT_CALCRECT) return height;
    if (InPath()) return height;
    m_p.save();
    if (!(format & DT_NOCLIP)) m_p.setClipRect(deviceRect(rect->left, rect->top, rect->right, rect->bottom), Qt::IntersectClip);
    for (const auto& line : lines)
        if (!line.text.empty()) drawText(device(line.origin.x, line.origin.y), line.text, TA_LEFT | TA_TOP, GetBkMode() == OPAQUE);
    m_p.restore();
    return height;
}

CSize CQtPainterDC::GetTextExtent(std::string_view text) const {
    CQtPaintCache::Font& cached = currentFont();
    // A drawing measures its texts again on every frame, and each measure shapes the text anew.
    CQtPaintCache::Font::Text& entry = m_cache.m->text(cached, text);
    if (entry.advance < 0) {
        const QFontMetrics metrics(cached.font);
        cached.height = metrics.height();
        entry.advance = metrics.horizontalAdvance(qtext(text));
    }
    return CSize(DeviceToLogicalX(entry.advance), DeviceToLogicalY(cached.height));
}

namespace {

// The metrics in device pixels, then carried into logical units by the context's own mapping.
TEXTMETRIC deviceMetrics(const QFont& font, const LOGFONT& lf) {
    const QFontMetrics metrics(font);
    TEXTMETRIC tm{};
    tm.tmHeight = metrics.height();
    tm.tmAscent = metrics.ascent();
    tm.tmDescent = metrics.descent();
    tm.tmInternalLeading = std::max(0, metrics.height() - font.pixelSize());
    tm.tmExternalLeading = std::max(0, metrics.leading());
    tm.tmAveCharWidth = metrics.averageCharWidth();
    tm.tmMaxCharWidth = metrics.maxWidth();
    tm.tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    return tm;
}

template <class MapX, class MapY>
void toLogical(TEXTMETRIC& tm, MapX x, MapY y) {
    tm.tmHeight = y(tm.tmHeight);
    tm.tmAscent = y(tm.tmAscent);
    tm.tmDescent = y(tm.tmDescent);
    tm.tmInternalLeading = y(tm.tmInternalLeading);
    tm.tmExternalLeading = y(tm.tmExternalLeading);
    tm.tmAveCharWidth = x(tm.tmAveCharWidth);
    tm.tmMaxCharWidth = x(tm.tmMaxCharWidth);
}

}  // namespace

BOOL CQtPainterDC::GetTextMetrics(TEXTMETRIC* tm) const {
    if (!tm) return FALSE;
    CQtPaintCache::Font& cached = currentFont();
    if (!cached.deviceMetrics) cached.deviceMetrics = deviceMetrics(cached.font, GetCurrentFont().GetLogFont());
    *tm = *cached.deviceMetrics;
    toLogical(*tm, [this](LONG v) { return DeviceToLogicalX(v); }, [this](LONG v) { return DeviceToLogicalY(v); });
    return TRUE;
}

// ---- paths ----------------------------------------------------------------------------------

BOOL CQtPainterDC::BeginPath() {
    m_path = QPainterPath();
    return CDC::BeginPath();
}

BOOL CQtPainterDC::AbortPath() {
    m_path = QPainterPath();
    return CDC::AbortPath();
}

BOOL CQtPainterDC::CloseFigure() {
    if (!InPath()) return FALSE;
    m_path.closeSubpath();
    return TRUE;
}

namespace {

// A cubic's points at n even steps of its parameter, its start left out.
void flattenCubic(QPointF a, QPointF c1, QPointF c2, QPointF b, QPolygonF& out) {
    // n steps keep the chords within a quarter pixel of the curve: the error is at most an
    // eighth of the second derivative's largest size over n squared.
    const QPointF d1 = a - 2 * c1 + c2, d2 = c1 - 2 * c2 + b;
    const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
    const int n = std::clamp(int(std::ceil(std::sqrt(3 * bend))), 1, 64);
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1 - t;
        out << u * u * u * a + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * b;
    }
}

// One closed figure of curves and lines, flattened; nothing for more figures, a figure without
// curves (drawn as it is) or one left open.
std::optional<QPolygonF> closedCurveFigure(const QPainterPath& path) {
    const int n = path.elementCount();
    if (n < 4 || !path.elementAt(0).isMoveTo()) return std::nullopt;
    const QPointF start = path.elementAt(0);
    QPolygonF polygon;
    polygon << start;
    bool curved = false;
    for (int i = 1; i < n;) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isCurveTo() && i + 2 < n) {
            flattenCubic(polygon.last(), e, path.elementAt(i + 1), path.elementAt(i + 2), polygon);
            curved = true;
            i += 3;
        } else if (e.isLineTo()) {
            polygon << QPointF(e);
            ++i;
        } else {
            return std::nullopt;
        }
    }
    if (!curved || polygon.last() != start) return std::nullopt;
    polygon.removeLast();  // drawn as a polygon, the figure closes itself
    return polygon;
}

// An unturned ellipse drawn as four cubic arcs (the way the model draws ellipses, its points in
// whole pixels): the box of the pixels the curve covers. Every arc is checked at a few points to
// lie within a pixel of the ellipse in that box. The painter draws that ellipse itself far
// faster than it fills and strokes the arcs.
std::optional<QRect> ellipseOfArcs(const QPainterPath& path) {
    if (path.elementCount() != 13 || !path.elementAt(0).isMoveTo()) return std::nullopt;
    QPointF p[13];
    for (int i = 0; i < 13; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (i > 0 && (i % 3 == 1 ? !e.isCurveTo() : e.type != QPainterPath::CurveToDataElement)) return std::nullopt;
        p[i] = e;
    }
    if (p[12] != p[0]) return std::nullopt;
    constexpr int kSteps = 4;
    QPointF on[4 * kSteps];
    for (int arc = 0; arc < 4; ++arc)
        for (int k = 0; k < kSteps; ++k) {
            const double t = double(k) / kSteps, u = 1 - t;
            const QPointF* q = p + 3 * arc;
            on[arc * kSteps + k] = u * u * u * q[0] + 3 * u * u * t * q[1] + 3 * u * t * t * q[2] + t * t * t * q[3];
        }
    double l = on[0].x(), r = l, t = on[0].y(), b = t;
    for (const QPointF& q : on) {
        l = std::min(l, q.x()), r = std::max(r, q.x());
        t = std::min(t, q.y()), b = std::max(b, q.y());
    }
    const QRect box(QPoint(int(std::lround(l)), int(std::lround(t))), QPoint(int(std::lround(r)), int(std::lround(b))));
    const double rx = (box.right() - box.left()) / 2.0, ry = (box.bottom() - box.top()) / 2.0;
    if (rx < 1 || ry < 1) return std::nullopt;
    const double cx = box.left() + rx, cy = box.top() + ry;
    // Within a pixel of the ellipse along its radius, taken on the longer one: the point's
    // scaled distance from the centre squared is within (1 +- 1/radius) squared.
    const double near = 1 / std::max(rx, ry), low = (1 - near) * (1 - near), high = (1 + near) * (1 + near);
    for (const QPointF& q : on) {
        const double x = (q.x() - cx) / rx, y = (q.y() - cy) / ry, d = x * x + y * y;
        if (d < low || d > high) return std::nullopt;
    }
    return box;
}

}  // namespace

// A solid one-pixel pen on a raster draws a closed curved figure as the ellipse it is, else as
// its flattened polygon: the painter strokes curves far more slowly, and the pixels stay
// within one of the curve's. After useRop; the brush is set already (or none).
bool CQtPainterDC::drawFlattened(const QPainterPath& path) {
    const CPen& pen = GetCurrentPen();
    if (!m_rasterFills || GetROP2() != R2_COPYPEN || (pen.m_style != PS_SOLID && pen.m_style != PS_INSIDEFRAME) ||
        !penIsOnePixel())
        return false;
    if (const std::optional<QRect> box = ellipseOfArcs(path)) {
        usePen();
        m_p.drawEllipse(box->adjusted(0, 0, -1, -1));
        return true;
    }
    const std::optional<QPolygonF> polygon = closedCurveFigure(path);
    if (!polygon) return false;
    usePen();
    m_p.drawPolygon(*polygon, path.fillRule());
    return true;
}

BOOL CQtPainterDC::StrokePath() {
    if (!ConsumePath()) return FALSE;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    if (!useRop() || !usePen()) return TRUE;
    m_p.setBrush(Qt::NoBrush);
    if (drawFlattened(path)) return TRUE;
    m_p.drawPath(path);
    return TRUE;
}

BOOL CQtPainterDC::FillPath() {
    if (!ConsumePath()) return FALSE;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    if (!useRop() || !useBrush(GetCurrentBrush())) return TRUE;
    path.setFillRule(GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    m_p.setPen(Qt::NoPen);
    m_p.drawPath(path);
    return TRUE;
}

BOOL CQtPainterDC::StrokeAndFillPath() {
    if (!ConsumePath()) return FALSE;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    if (!useRop()) return TRUE;
    path.setFillRule(GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    const bool fill = useBrush(GetCurrentBrush());
    if (fill && penIsOnePixel() && GetROP2() == R2_COPYPEN) {
        // The painter fills, then outlines: one call does both.
        if (drawFlattened(path)) return TRUE;
        usePen();
        m_p.drawPath(path);
        return TRUE;
    }
    if (fill) {
        m_p.setPen(Qt::NoPen);
        m_p.drawPath(path);
    }
    if (usePen()) {
        m_p.setBrush(Qt::NoBrush);
        m_p.drawPath(path);
    }
    return TRUE;
}

// ---- measuring ------------------------------------------------------------------------------

QFont CQtMeasureDC::currentFont() const {
    const LOGFONT& lf = GetCurrentFont().GetLogFont();
    return vld::qt::fontFor(lf, lf.lfHeight == 0 ? 16 : std::max<int>(1, LogicalToDeviceY(std::abs(lf.lfHeight))));
}

CSize CQtMeasureDC::GetTextExtent(std::string_view text) const {
    const QFontMetrics metrics(currentFont());
    return CSize(DeviceToLogicalX(metrics.horizontalAdvance(qtext(text))), DeviceToLogicalY(metrics.height()));
}

BOOL CQtMeasureDC::GetTextMetrics(TEXTMETRIC* tm) const {
    if (!tm) return FALSE;
    *tm = deviceMetrics(currentFont(), GetCurrentFont().GetLogFont());
    toLogical(*tm, [this](LONG v) { return DeviceToLogicalX(v); }, [this](LONG v) { return DeviceToLogicalY(v); });
    return TRUE;
}

namespace vld::qt {

void InstallQtScreenDC() {
    SetScreenCompatibleDCMaker([]() -> std::unique_ptr<CDC> { return std::make_unique<CQtMeasureDC>(); });
}

}  // namespace vld::qt

QPen CQtPainterDC::DevicePen(const QColor& color, int style, int width) {
    QPen q(color);
    if (width <= 1) {
        // One device pixel: the line leaves out its last pixel, and the styles are the
        // cosmetic dash patterns.
        q.setWidth(0);
        q.setCapStyle(Qt::FlatCap);
        q.setJoinStyle(Qt::MiterJoin);
        switch (style) {
            case PS_DASH: q.setDashPattern({18, 6}); break;
            case PS_DOT: q.setDashPattern({3, 3}); break;
            case PS_DASHDOT: q.setDashPattern({9, 6, 3, 6}); break;
            case PS_DASHDOTDOT: q.setDashPattern({9, 3, 3, 3, 3, 3}); break;
            default: break;
        }
    } else {
        // Wider pens draw solid, with round ends and joins.
        q.setWidth(width);
        q.setCapStyle(Qt::RoundCap);
        q.setJoinStyle(Qt::RoundJoin);
    }
    return q;
}

#pragma once
// The drawing context over a QPainter: the diagram draws on screens, images and printouts
// exactly as it draws on the recording context. Every coordinate goes through the context's
// own mapping (LPtoDP) and the painter draws in device pixels, without antialiasing, with the
// pixel rules of the system's original graphics interface: rectangles and ellipses leave out
// their right and bottom edges, hatches are 8 x 8 patterns fixed to the device's origin, a
// pen of width 0 is one device pixel. Texts are Windows-1252 bytes.
#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <cstddef>
#include <memory>

#include "vld/dc.h"
#include "vld/measuring_dc.h"

class QPainter;
class QPaintDevice;

// What drawing contexts keep between texts and between paints: each font made with its
// metrics, the texts shaped and measured in it (for each device resolution and text
// direction), the shared pictures converted to the painter's pixels and the storage of the
// last plain picture. A view keeps one for the contexts it paints through, so a paint, a
// printout or a picture for the clipboard draws its labels from the shapes the paints before
// it made; contexts made without one share their thread's. Bounded by its limits; used by one
// thread at a time.
class VLD_EXPORT CQtPaintCache {
public:
    struct Limits {
        std::size_t fonts = 64;      // fonts kept, each with its texts
        std::size_t texts = 16384;   // texts kept over all fonts; more start the texts over
        std::size_t pictures = 4;    // shared pictures kept converted
    };
    CQtPaintCache();
    explicit CQtPaintCache(const Limits& limits);
    ~CQtPaintCache();
    CQtPaintCache(const CQtPaintCache&) = delete;
    CQtPaintCache& operator=(const CQtPaintCache&) = delete;

    // The calling thread's, for contexts made without a cache; it lives as long as the thread
    // (the application's thread: until the application object goes).
    static CQtPaintCache& ForThisThread();

    const Limits& GetLimits() const;
    std::size_t FontCount() const;
    std::size_t TextCount() const;
    std::size_t PictureCount() const;
    // Forgets everything kept: contexts drawing through the cache make what they need again.
    void Clear();

private:
    friend class CQtPainterDC;
    struct Impl;
    struct Font;
    std::unique_ptr<Impl> m;
};

class VLD_EXPORT CQtPainterDC : public CDC {
public:
    // painter is active on its device and outlives the context; the context leaves the
    // painter's state as it found it only as far as a SaveDC/RestoreDC pair does. cache
    // outlives the context.
    explicit CQtPainterDC(QPainter& painter, CQtPaintCache& cache = CQtPaintCache::ForThisThread());
    ~CQtPainterDC() override;

    // The Qt pen a pen of this style draws with at this width in device pixels: one pixel (0
    // or 1) with the interface's cosmetic dashes, flat ends and mitred joins; wider, solid with
    // round ends and joins.
    static QPen DevicePen(const QColor& color, int style, int width);

    // TECHNOLOGY: DT_METAFILE for a QPicture, DT_RASPRINTER for printers and PDF writers,
    // DT_RASDISPLAY otherwise. LOGPIXELSX/Y: the device's resolution (96 for images and screens).
    int GetDeviceCaps(int index) const override;

    BOOL RestoreDC(int saved) override;
    int IntersectClipRect(int left, int top, int right, int bottom) override;
    int SelectClipRect(const RECT* rect) override;
    // Clips to the polygon itself until the clip next changes or a state is restored.
    int IntersectClipPolygon(const POINT* devicePoints, int count, int fillMode) override;

    CPoint MoveTo(int x, int y) override;
    BOOL LineTo(int x, int y) override;
    BOOL Polyline(const POINT* points, int count) override;
    BOOL Polygon(const POINT* points, int count) override;
    BOOL PolyBezier(const POINT* points, int count) override;
    BOOL Rectangle(int left, int top, int right, int bottom) override;
    BOOL Ellipse(int left, int top, int right, int bottom) override;
    BOOL FillRect(const RECT& rect, const CBrush& brush) override;
    void FillSolidRect(const RECT& rect, COLORREF color) override;
    BOOL SetPixels(const POINT* points, int count, COLORREF color) override;
    BOOL DrawPicture(const RECT& dest, const CPicture& picture) override;
    // Keeps the picture converted to the painter's pixels while the picture lives.
    BOOL DrawSharedPicture(const RECT& dest, const std::shared_ptr<const CPicture>& picture) override;
    BOOL DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) override;

    BOOL TextOut(int x, int y, std::string_view text) override;
    int DrawText(std::string_view text, RECT* rect, UINT format) override;
    CSize GetTextExtent(std::string_view text) const override;
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const override;

    BOOL BeginPath() override;
    BOOL AbortPath() override;
    BOOL CloseFigure() override;
    BOOL StrokePath() override;
    BOOL FillPath() override;
    BOOL StrokeAndFillPath() override;

private:
    QPoint device(int x, int y) const;
    QRect deviceRect(int left, int top, int right, int bottom) const;  // normalised, right/bottom outside
    // Prepares the painter for the current pen / brush; false when nothing is to be drawn.
    bool usePen();
    bool useBrush(const CBrush& brush);
    bool useRop();
    bool penIsOnePixel() const;
    bool insideFrame() const;  // after usePen
    QRectF insideFrameRect(const QRect& r) const;
    bool fillOutlinedBox(const QRect& box);
    bool drawFlattened(const QPainterPath& path);
    void applyClip();
    void drawText(QPoint origin, std::string_view text, UINT align, bool opaque);
    CQtPaintCache::Font& currentFont() const;

    QPainter& m_p;
    QPaintDevice* m_device;
    int m_technology;
    int m_dpiX, m_dpiY, m_engine;  // what shaping a text on the device depends on
    bool m_rasterOps;
    bool m_rasterFills;  // a raster engine on a display or image: plain fills set plain pixels
    QPainterPath m_path;  // device units
    CQtPaintCache& m_cache;
    // The current font's entry in the cache: the context's own hold keeps it while the cache
    // may have dropped it.
    mutable std::shared_ptr<CQtPaintCache::Font> m_font;
    // The font a text last set and the painter's resolved copy of it (shared, so each is
    // the same font while the painter still holds it).
    QFont m_fontSet, m_painterFont;
    QPen m_qpen;
    QPen m_textPen{QColor(0, 0, 0)};
    QBrush m_solidBrush;
    COLORREF m_solidColor = 0;
    bool m_solidMade = false;
    CPen m_penSource;
    int m_penRop = 0, m_penWidth = 0;
    bool m_penMade = false;
    // The painter's clip is the current state's rectangle (no polygon, nothing of the caller's).
    bool m_clipApplied = false;
};

// Measures text with the fonts the screen shows, at 96 DPI; draws nothing. A Qt program makes
// it the screen-compatible context with InstallQtScreenDC, so layouts fit what is shown.
class VLD_EXPORT CQtMeasureDC : public CMeasuringDC {
public:
    using CMeasuringDC::CMeasuringDC;
    CSize GetTextExtent(std::string_view text) const override;
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const override;

private:
    QFont currentFont() const;
};

namespace vld::qt {

// The Qt font for a logical font whose height maps to heightPixels device pixels (the
// character height for a negative lfHeight, the cell height for a positive one; 0: 16 pixels).
VLD_EXPORT QFont fontFor(const LOGFONT& lf, int heightPixels);
// Makes CreateScreenCompatibleDC answer a CQtMeasureDC. Needs a QGuiApplication.
VLD_EXPORT void InstallQtScreenDC();

}  // namespace vld::qt

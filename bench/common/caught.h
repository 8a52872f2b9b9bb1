#pragma once
// A drawing caught once and drawn again by QPainter: the references of the drawing benchmarks.
// The Catcher is the Qt drawing context that also notes, in device pixels, each figure it is
// asked to draw with its pen, brush, clip and text; Replay draws those figures with QPainter's
// own calls, with the graphics interface's pixel rules the drawing follows (one-pixel pens
// leave out a line's last pixel and dash as the interface does, outlined boxes cover their
// last row and column, hatches are 8 x 8 tiles fixed to the device's origin), so the two
// pictures are the same. Drawing modes other than copying are not noted: a drawing that uses
// them is not drawn again alike.
#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vld/codepage.h"
#include "vld/qt_dc.h"

namespace vld::bench {

struct CaughtFont {
    LOGFONT logFont;  // its height in device pixels
    QFont font;
};

struct CaughtLabel {
    int font;                         // into Caught::fonts
    QPoint at;                        // the origin, device pixels
    UINT align;
    QColor color;
    std::optional<QColor> background;  // an opaque text's
    std::string text;                 // Windows-1252, as the drawing holds it
    QString shown;                    // as a Qt program would hold it
};

struct CaughtStroke {
    enum Kind { kRect, kEllipse, kPolygon, kPolyline, kPath, kFill, kPicture, kPixels, kText } kind;
    explicit CaughtStroke(Kind k) : kind(k) {}
    QPen pen{Qt::NoPen};
    QBrush brush{Qt::NoBrush};
    std::optional<QColor> gaps;         // a dashed line's gaps over an opaque background
    std::optional<QRect> clip;          // the clip rectangle it was drawn in
    QRect box;                          // rectangles, ellipses, fills, pictures
    QPolygon points;                    // polygons, polylines, pixels
    QPainterPath path;                  // paths
    Qt::FillRule fillRule = Qt::OddEvenFill;
    QImage picture;                     // pictures, in the box's size
    int label = -1;                     // texts
};

struct Caught {
    std::vector<CaughtStroke> strokes;
    std::vector<CaughtLabel> labels;
    std::vector<CaughtFont> fonts;
};

// A drawing context that notes what it is asked to draw, then draws it.
class Catcher final : public CQtPainterDC {
public:
    Catcher(QPainter& painter, Caught& caught) : CQtPainterDC(painter), m_caught(caught) {}

    BOOL Rectangle(int l, int t, int r, int b) override {
        if (!InPath()) add(CaughtStroke::kRect).box = rect(l, t, r, b);
        return CQtPainterDC::Rectangle(l, t, r, b);
    }
    BOOL Ellipse(int l, int t, int r, int b) override {
        if (!InPath()) add(CaughtStroke::kEllipse).box = rect(l, t, r, b);
        return CQtPainterDC::Ellipse(l, t, r, b);
    }
    BOOL FillRect(const RECT& r, const CBrush& brush) override {
        CaughtStroke& s = add(CaughtStroke::kFill, false, false);
        s.box = rect(r.left, r.top, r.right, r.bottom);
        s.brush = brushOf(brush);
        return CQtPainterDC::FillRect(r, brush);
    }
    void FillSolidRect(const RECT& r, COLORREF color) override {
        CaughtStroke& s = add(CaughtStroke::kFill, false, false);
        s.box = rect(r.left, r.top, r.right, r.bottom);
        s.brush = QBrush(qcolor(color));
        CQtPainterDC::FillSolidRect(r, color);
    }
    BOOL Polygon(const POINT* p, int n) override {
        if (InPath()) {
            if (p && n >= 2) {
                m_path.addPolygon(QPolygonF(devicePoints(p, n)));
                m_path.closeSubpath();
            }
        } else if (p && n >= 2) {
            CaughtStroke& s = add(CaughtStroke::kPolygon);
            s.points = devicePoints(p, n);
            s.fillRule = fillRule();
        }
        return CQtPainterDC::Polygon(p, n);
    }
    BOOL Polyline(const POINT* p, int n) override {
        if (InPath()) {
            if (p && n >= 2) {
                const QPolygon line = devicePoints(p, n);
                m_path.moveTo(line[0]);
                for (int i = 1; i < n; ++i) m_path.lineTo(line[i]);
            }
        } else if (p && n >= 2) {
            add(CaughtStroke::kPolyline, true, false).points = devicePoints(p, n);
        }
        return CQtPainterDC::Polyline(p, n);
    }
    CPoint MoveTo(int x, int y) override {
        if (InPath()) m_path.moveTo(device(POINT{x, y}));
        return CQtPainterDC::MoveTo(x, y);
    }
    BOOL LineTo(int x, int y) override {
        const QPoint a = device(GetCurrentPosition()), b = device(POINT{x, y});
        if (InPath()) {
            if (m_path.elementCount() == 0 || m_path.currentPosition() != QPointF(a)) m_path.moveTo(a);
            m_path.lineTo(b);
        } else {
            add(CaughtStroke::kPolyline, true, false).points << a << b;
        }
        return CQtPainterDC::LineTo(x, y);
    }
    BOOL PolyBezier(const POINT* p, int n) override {
        if (p && n >= 4 && (n - 1) % 3 == 0) {
            QPainterPath curve;
            QPainterPath& to = InPath() ? m_path : curve;
            to.moveTo(device(p[0]));
            for (int i = 1; i + 2 < n; i += 3) to.cubicTo(device(p[i]), device(p[i + 1]), device(p[i + 2]));
            if (!InPath()) add(CaughtStroke::kPath, true, false).path = curve;
        }
        return CQtPainterDC::PolyBezier(p, n);
    }
    BOOL BeginPath() override {
        m_path = QPainterPath();
        return CQtPainterDC::BeginPath();
    }
    BOOL CloseFigure() override {
        if (InPath()) m_path.closeSubpath();
        return CQtPainterDC::CloseFigure();
    }
    BOOL StrokeAndFillPath() override {
        addPath(true, true);
        return CQtPainterDC::StrokeAndFillPath();
    }
    BOOL FillPath() override {
        addPath(false, true);
        return CQtPainterDC::FillPath();
    }
    BOOL StrokePath() override {
        addPath(true, false);
        return CQtPainterDC::StrokePath();
    }
    BOOL SetPixels(const POINT* p, int n, COLORREF color) override {
        if (p && n > 0) {
            CaughtStroke& s = add(CaughtStroke::kPixels, false, false);
            s.points = devicePoints(p, n);
            s.pen = QPen(qcolor(color), 0);
        }
        return CQtPainterDC::SetPixels(p, n, color);
    }
    // Pictures: what the context makes of them, in their box's size, drawn again as an image.
    BOOL DrawPicture(const RECT& dest, const CPicture& picture) override {
        addPicture(dest, [&](CDC& dc, const RECT& all) { dc.DrawPicture(all, picture); });
        return CQtPainterDC::DrawPicture(dest, picture);
    }
    BOOL DrawSharedPicture(const RECT& dest, const std::shared_ptr<const CPicture>& picture) override {
        addPicture(dest, [&](CDC& dc, const RECT& all) { dc.DrawSharedPicture(all, picture); });
        return CQtPainterDC::DrawSharedPicture(dest, picture);
    }
    BOOL DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) override {
        addPicture(dest, [&](CDC& dc, const RECT& all) { dc.DrawTransparentPicture(all, picture, transparent); });
        return CQtPainterDC::DrawTransparentPicture(dest, picture, transparent);
    }
    BOOL TextOut(int x, int y, std::string_view text) override {
        if (!InPath() && !text.empty()) addText(device(POINT{x, y}), text, GetTextAlign());
        return CQtPainterDC::TextOut(x, y, text);
    }
    int DrawText(std::string_view text, RECT* r, UINT format) override {
        if (!r || InPath() || (format & DT_CALCRECT)) return CQtPainterDC::DrawText(text, r, format);
        // Its lines as the context lays them out, each a text clipped to the rectangle.
        std::vector<TextLine> lines;
        RECT laid = *r;
        LayoutDrawText(text, laid, format, lines);
        const std::optional<QRect> before = m_clip;
        if (!(format & DT_NOCLIP)) {
            const QRect box = rect(r->left, r->top, r->right, r->bottom);
            m_clip = before ? *before & box : box;
        }
        for (const TextLine& line : lines)
            if (!line.text.empty()) addText(device(line.origin), line.text, TA_LEFT | TA_TOP);
        m_clip = before;
        return CQtPainterDC::DrawText(text, r, format);
    }

private:
    static QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
    QPoint device(POINT p) const {
        LPtoDP(&p);
        return QPoint(p.x, p.y);
    }
    QPolygon devicePoints(const POINT* p, int n) const {
        QPolygon polygon(n);
        for (int i = 0; i < n; ++i) polygon[i] = device(p[i]);
        return polygon;
    }
    // Right and bottom outside, as the interface's rectangles.
    QRect rect(int l, int t, int r, int b) const {
        RECT d{l, t, r, b};
        LPtoDP(&d);
        return QRect(QPoint(std::min(d.left, d.right), std::min(d.top, d.bottom)),
                     QPoint(std::max(d.left, d.right) - 1, std::max(d.top, d.bottom) - 1));
    }
    Qt::FillRule fillRule() const { return GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }
    std::optional<QRect> clip() const {
        if (!CurrentState().clipped) return m_clip;
        const CRect& r = CurrentState().clip;
        const QRect box(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
        return m_clip ? *m_clip & box : box;
    }
    // A pen in device pixels: one pixel wide with the interface's dashes, or wider, solid
    // and round.
    QPen penOf(const CPen& pen) const {
        if (pen.m_style == PS_NULL) return QPen(Qt::NoPen);
        int width = 0;
        if (pen.m_width > 0) {
            const CSize v = GetViewportExt(), w = GetWindowExt();
            width = std::max(1, int(std::lround(std::abs(double(pen.m_width) * v.cx / (w.cx ? w.cx : 1)))));
        }
        return CQtPainterDC::DevicePen(qcolor(pen.m_color), pen.m_style, width);
    }
    // A solid brush as it is; any other as the 8 x 8 tile the context fills with it.
    QBrush brushOf(const CBrush& brush) const {
        if (brush.m_style == BS_SOLID) return QBrush(qcolor(brush.m_color));
        if (brush.m_style != BS_HATCHED && brush.m_style != BS_PATTERN) return QBrush(Qt::NoBrush);
        QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        CQtPainterDC dc(painter);
        dc.SetBkMode(GetBkMode());
        dc.SetBkColor(GetBkColor());
        dc.FillRect(RECT{0, 0, 8, 8}, brush);
        painter.end();
        return QBrush(tile);
    }
    CaughtStroke& add(CaughtStroke::Kind kind, bool pen = true, bool brush = true) {
        CaughtStroke s(kind);
        if (pen) {
            s.pen = penOf(GetCurrentPen());
            if (GetBkMode() == OPAQUE && s.pen.style() == Qt::CustomDashLine) s.gaps = qcolor(GetBkColor());
        }
        if (brush) s.brush = brushOf(GetCurrentBrush());
        s.clip = clip();
        m_caught.strokes.push_back(std::move(s));
        return m_caught.strokes.back();
    }
    // Before the context draws the path and lets it go; a path not ended draws nothing. An
    // ellipse the drawing made of four arcs, outlined by a solid one-pixel pen (and filled, when
    // it is filled too), is drawn as the ellipse it is, as a Qt program draws one.
    void addPath(bool pen, bool brush) {
        if (!CurrentState().pathClosed) return;
        CaughtStroke& s = add(CaughtStroke::kPath, pen, brush);
        const std::optional<QRect> ellipse = pen ? ellipseOf(m_path) : std::nullopt;
        if (ellipse && s.pen.style() == Qt::SolidLine && s.pen.width() == 0 &&
            (!brush || s.brush.style() != Qt::NoBrush)) {
            s.kind = CaughtStroke::kEllipse;
            s.box = *ellipse;
            return;
        }
        s.path = m_path;
        s.path.setFillRule(fillRule());
    }
    // Four cubic arcs in one closed figure that keep within a pixel of the ellipse in their
    // box: that box, as an Ellipse call covering the same pixels notes it.
    static std::optional<QRect> ellipseOf(const QPainterPath& path) {
        if (path.elementCount() != 13 || !path.elementAt(0).isMoveTo()) return std::nullopt;
        QPointF p[13];
        for (int i = 0; i < 13; ++i) {
            const QPainterPath::Element& e = path.elementAt(i);
            if (i > 0 && (i % 3 == 1 ? !e.isCurveTo() : e.type != QPainterPath::CurveToDataElement)) return std::nullopt;
            p[i] = e;
        }
        if (p[12] != p[0]) return std::nullopt;
        std::vector<QPointF> on;
        for (int arc = 0; arc < 4; ++arc)
            for (int k = 0; k < 4; ++k) {
                const double t = k / 4.0, u = 1 - t;
                const QPointF* q = p + 3 * arc;
                on.push_back(u * u * u * q[0] + 3 * u * u * t * q[1] + 3 * u * t * t * q[2] + t * t * t * q[3]);
            }
        double l = on[0].x(), r = l, t = on[0].y(), b = t;
        for (const QPointF& q : on) {
            l = std::min(l, q.x()), r = std::max(r, q.x());
            t = std::min(t, q.y()), b = std::max(b, q.y());
        }
        const QRect box(QPoint(int(std::lround(l)), int(std::lround(t))), QPoint(int(std::lround(r)), int(std::lround(b))));
        const double rx = (box.right() - box.left()) / 2.0, ry = (box.bottom() - box.top()) / 2.0;
        if (rx < 1 || ry < 1) return std::nullopt;
        const double cx = box.left() + rx, cy = box.top() + ry, near = 1 / std::max(rx, ry);
        for (const QPointF& q : on) {
            const double x = (q.x() - cx) / rx, y = (q.y() - cy) / ry, d = x * x + y * y;
            if (d < (1 - near) * (1 - near) || d > (1 + near) * (1 + near)) return std::nullopt;
        }
        return box;
    }
    void addPicture(const RECT& dest, const std::function<void(CDC&, const RECT&)>& draw) {
        const QRect box = rect(dest.left, dest.top, dest.right, dest.bottom);
        if (box.isEmpty()) return;
        QImage picture(box.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        CQtPainterDC dc(painter);
        draw(dc, RECT{0, 0, box.width(), box.height()});
        painter.end();
        CaughtStroke& s = add(CaughtStroke::kPicture, false, false);
        s.box = box;
        s.picture = std::move(picture);
    }
    void addText(QPoint at, std::string_view text, UINT align) {
        LOGFONT lf = GetCurrentFont().GetLogFont();
        if (lf.lfHeight != 0) lf.lfHeight = (lf.lfHeight < 0 ? -1 : 1) * LogicalToDeviceY(std::abs(lf.lfHeight));
        const CFont font(lf);
        auto known = std::find_if(m_caught.fonts.begin(), m_caught.fonts.end(),
                                  [&](const CaughtFont& f) { return CFont(f.logFont) == font; });
        if (known == m_caught.fonts.end()) {
            m_caught.fonts.push_back({lf, vld::qt::fontFor(lf, std::abs(lf.lfHeight ? lf.lfHeight : 16))});
            known = m_caught.fonts.end() - 1;
        }
        CaughtLabel label{int(known - m_caught.fonts.begin()),
                          at,
                          align,
                          qcolor(GetTextColor()),
                          std::nullopt,
                          std::string(text),
                          QString::fromStdU16String(vld::text::Cp1252ToUtf16(text))};
        if (GetBkMode() == OPAQUE) label.background = qcolor(GetBkColor());
        m_caught.labels.push_back(std::move(label));
        CaughtStroke& s = add(CaughtStroke::kText, false, false);
        s.label = int(m_caught.labels.size()) - 1;
    }

    Caught& m_caught;
    QPainterPath m_path;         // device pixels
    std::optional<QRect> m_clip;  // a DrawText's rectangle while its lines are noted
};

// Where a label's text starts on its baseline: its origin placed by its alignment.
inline QPointF LabelBaseline(const CaughtLabel& l, const QFontMetricsF& metrics) {
    double dx = 0, dy = metrics.ascent();
    if ((l.align & TA_CENTER) == TA_CENTER) dx = -metrics.horizontalAdvance(l.shown) / 2;
    else if (l.align & TA_RIGHT) dx = -metrics.horizontalAdvance(l.shown);
    if ((l.align & TA_BASELINE) == TA_BASELINE) dy = 0;
    else if (l.align & TA_BOTTOM) dy = -metrics.descent();
    return QPointF(l.at.x() + dx, l.at.y() + dy);
}

// The cell a label's text fills, its background's.
inline QRectF LabelCell(const CaughtLabel& l, const QFontMetricsF& metrics) {
    const QPointF at = LabelBaseline(l, metrics);
    return QRectF(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(l.shown),
                  metrics.ascent() + metrics.descent());
}

// A label in a font, its background under it.
inline void DrawLabel(QPainter& p, const CaughtLabel& l, const CaughtFont& f) {
    p.setFont(f.font);
    const QFontMetricsF metrics(f.font);
    if (l.background) p.fillRect(LabelCell(l, metrics), *l.background);
    p.setPen(l.color);
    p.drawText(LabelBaseline(l, metrics), l.shown);
}

// The caught drawing with QPainter, its texts only if asked; fontOf gives each label's font
// (its own unless given).
inline void Replay(QPainter& p, const Caught& c, bool textsOnly = false,
                   const std::function<const CaughtFont&(std::size_t)>& fontOf = {}) {
    std::optional<QRect> clip;  // the painter's, set again only when a figure's differs
    for (const CaughtStroke& st : c.strokes) {
        if (textsOnly && st.kind != CaughtStroke::kText) continue;
        if (st.clip != clip) {
            if (st.clip) p.setClipRect(*st.clip);
            else p.setClipping(false);
            clip = st.clip;
        }
        if (st.gaps) {
            p.setBackgroundMode(Qt::OpaqueMode);
            p.setBackground(*st.gaps);
        }
        const bool outlined = st.pen.style() != Qt::NoPen;
        switch (st.kind) {
            case CaughtStroke::kText: {
                const auto i = std::size_t(st.label);
                DrawLabel(p, c.labels[i], fontOf ? fontOf(i) : c.fonts[std::size_t(c.labels[i].font)]);
                break;
            }
            case CaughtStroke::kFill: p.fillRect(st.box, st.brush); break;
            case CaughtStroke::kPicture: p.drawImage(st.box.topLeft(), st.picture); break;
            case CaughtStroke::kPixels:
                p.setPen(st.pen);
                p.drawPoints(st.points);
                break;
            case CaughtStroke::kRect:
                // Outlined, the box's last row and column are the outline's; filled alone, the
                // fill covers them.
                p.setPen(st.pen);
                p.setBrush(st.brush);
                p.drawRect(outlined ? st.box.adjusted(0, 0, -1, -1) : st.box);
                break;
            case CaughtStroke::kEllipse:
                p.setPen(outlined ? st.pen : QPen(st.brush, 0));
                p.setBrush(st.brush);
                p.drawEllipse(st.box.adjusted(0, 0, -1, -1));
                break;
            case CaughtStroke::kPolygon:
                p.setPen(st.pen);
                p.setBrush(st.brush);
                p.drawPolygon(st.points, st.fillRule);
                break;
            case CaughtStroke::kPolyline:
                p.setPen(st.pen);
                p.drawPolyline(st.points);
                break;
            case CaughtStroke::kPath:
                p.setPen(st.pen);
                p.setBrush(st.brush);
                p.drawPath(st.path);
                break;
        }
        if (st.gaps) p.setBackgroundMode(Qt::TransparentMode);
    }
    if (clip) p.setClipping(false);
}

}  // namespace vld::bench

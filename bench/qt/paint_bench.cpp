// Two scenes painted into a 1920 x 1080 image, each against the same drawing made with QPainter
// directly.
//
// Sheet: a sheet of a circuit of the shipped components (every symbol of the component folder
// placed again and again until the frame is full, each under a name of its own), drawn by the
// model through the drawing context. Its labels are the texts the symbols draw, distinct and in
// the symbols' fonts; the reference draws the same shapes and labels, caught from one drawing,
// with QPainter. Each figure is taken three ways: a new context each frame over the thread's
// cache (a printout, a first paint, a picture for the clipboard), one context kept across
// frames (a window), and a new context with an empty cache each frame (the first frame ever).
//
// Synthetic: 10,000 primitives (rectangles, ellipses, the one word "Gain" and arrowed links),
// through the context and as a drawing of the same components through the model; the whole
// scene and each kind alone. A model ellipse is its four cubic arcs through 13 control points,
// filled and outlined as one path; the SamePoints reference draws that curve with QPainter
// rather than QPainter's own ellipse, so that ratio shows the model's own cost.
//
// The Against benchmarks give the goals' ratios themselves (whole scenes at most 2x, texts at
// most 2.5x): each iteration paints the direct frame and the other back to back on the
// thread's CPU clock, in turn first, and the median and spread of the pairs' ratios are printed
// with the load and the core; the context names the CPU and the fonts each face resolved to.
#include <benchmark/benchmark.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "paired.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/codepage.h"
#include "vld/diagram/line.h"
#include "vld/diagram/model.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/qt_dc.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kItems = 10000;
constexpr int kAll = -1;  // the mixed scene; 0 to 3 one kind alone

struct Item {
    int kind;  // 0 rectangle, 1 ellipse, 2 text, 3 link
    QRect box;
};

const std::vector<Item>& scene() {
    static const std::vector<Item> items = [] {
        std::vector<Item> v;
        const int columns = 125, cell = kWidth / columns;  // 15 pixels
        for (int i = 0; i < kItems; ++i) {
            const int x = (i % columns) * cell, y = (i / columns) * 13 % (kHeight - 16);
            v.push_back({i % 4, QRect(x, y, cell - 3, 11)});
        }
        return v;
    }();
    return items;
}

bool wanted(const Item& it, int kind) { return kind == kAll || it.kind == kind; }

LOGFONT arial() {
    LOGFONT lf{};
    lf.lfHeight = -9;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
    return lf;
}

void throughTheContext(QImage& image, int kind) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(CFont(arial()));
    for (const Item& it : scene()) {
        if (!wanted(it, kind)) continue;
        const QRect& b = it.box;
        dc.SelectObject(CPen(PS_SOLID, 0, 0x000000));
        switch (it.kind) {
            case 0:
                dc.SelectObject(CBrush(0x00C0FFFF));
                dc.Rectangle(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                break;
            case 1:
                dc.SelectObject(CBrush(0x00FFC0C0));
                dc.Ellipse(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                break;
            case 2: dc.TextOut(b.left(), b.top(), "Gain"); break;
            default: {
                dc.MoveTo(b.left(), b.center().y());
                dc.LineTo(b.right(), b.center().y());
                const POINT head[] = {{b.right(), b.center().y()}, {b.right() - 4, b.center().y() - 3},
                                      {b.right() - 4, b.center().y() + 3}};
                dc.SelectObject(CBrush(0x000000));
                dc.Polygon(head, 3);
            }
        }
    }
}

void setFill(CODComponent* c, COLORREF color) {
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetBrushStyle(0);
    fill.SetColor(color);
    c->SetProperty(fill);
}

// The scene as a drawing: rectangle, ellipse, text and line components, the lines with an
// arrow head at their end.
SmartPtr<CODModel> makeDrawing(int kind) {
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{kWidth, kHeight});
    CMeasuringDC measure;
    for (const Item& it : scene()) {
        if (!wanted(it, kind)) continue;
        const QRect& b = it.box;
        switch (it.kind) {
            case 0: {
                auto* r = new CODRectComponent;
                r->Create(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                setFill(r, 0x00C0FFFF);
                m->AppendChild(r);
                break;
            }
            case 1: {
                auto* e = new CODEllipseComponent;
                e->Create(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                setFill(e, 0x00FFC0C0);
                m->AppendChild(e);
                break;
            }
            case 2: {
                auto* t = new CODTextComponent;
                t->CreateInRect(RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, &measure);
                t->SetText("Gain");
                CODFontProperties font;
                t->GetProperty(OD_PROP_FONT, font);
                font.SetFaceName("Arial");
                font.SetHeight(9);
                t->SetProperty(font);
                m->AppendChild(t);
                break;
            }
            default: {
                auto* l = new CODLineComponent;
                l->Create(std::vector<POINT>{{b.left(), b.center().y()}, {b.right(), b.center().y()}});
                auto* head = new CODArrowEndpoint;
                head->SetLength(4);
                head->SetWidth(6);
                l->SetEndEndpoint(head);
                m->AppendChild(l);
            }
        }
    }
    return m;
}

CODModel& drawing(int kind) {
    static SmartPtr<CODModel> models[5];
    SmartPtr<CODModel>& m = models[kind + 1];
    if (!m) m = makeDrawing(kind);
    return *m;
}

void throughTheModel(QImage& image, int kind) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    drawing(kind).Draw(&dc);
}

// An ellipse as the model draws it: four cubic arcs through the 13 control points of its box,
// taken to whole pixels.
QPainterPath ellipseCurve(const QRect& b) {
    const auto p = CODEllipseComponent::ComputeBezierPoints(RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1});
    auto at = [&](int i) {
        return QPointF(std::lround(p[std::size_t(i)].x), std::lround(p[std::size_t(i)].y));
    };
    QPainterPath path;
    path.moveTo(at(0));
    for (int i = 1; i < 13; i += 3) path.cubicTo(at(i), at(i + 1), at(i + 2));
    return path;
}

template <bool SamePoints>
void withQPainter(QImage& image, int kind) {
    QPainter painter(&image);
    QFont font("Arial");
    font.setPixelSize(9);
    painter.setFont(font);
    for (const Item& it : scene()) {
        if (!wanted(it, kind)) continue;
        const QRect& b = it.box;
        painter.setPen(QPen(Qt::black, 0));
        switch (it.kind) {
            case 0:
                painter.setBrush(QColor(0xFF, 0xFF, 0xC0));
                painter.drawRect(b.adjusted(0, 0, -1, -1));
                break;
            case 1:
                painter.setBrush(QColor(0xC0, 0xC0, 0xFF));
                if constexpr (SamePoints)
                    painter.drawPath(ellipseCurve(b));
                else
                    painter.drawEllipse(b.adjusted(0, 0, -1, -1));
                break;
            case 2:
                if constexpr (SamePoints) {
                    // A text component's box with its line and fill, the text clipped to it.
                    painter.setBrush(Qt::white);
                    painter.drawRect(b.adjusted(0, 0, -1, -1));
                    painter.setClipRect(b.adjusted(0, 0, -1, -1));
                    painter.drawText(QPoint(b.left() - 3, b.top() + 8), QStringLiteral("Gain"));
                    painter.setClipping(false);
                } else {
                    painter.drawText(QPoint(b.left(), b.top() + 8), QStringLiteral("Gain"));
                }
                break;
            default: {
                const int y = b.center().y();
                painter.drawLine(b.left(), y, b.right(), y);
                const QPoint head[] = {{b.right(), y}, {b.right() - 4, y - 3}, {b.right() - 4, y + 3}};
                painter.setBrush(Qt::black);
                painter.drawPolygon(head, 3);
            }
        }
    }
}

using Paint = void (*)(QImage&, int);

template <Paint P>
void BM_Frame(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        P(image, kAll);
        benchmark::DoNotOptimize(image.constBits());
    }
    vld::bench::ReportMachine(state);
}

// Argument: the kind (-1 the mixed scene). Reported: the median of the pairs' ratios and their
// spread (lowest, highest).
template <Paint Subject, Paint Reference>
void BM_Against(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    QImage direct(kWidth, kHeight, QImage::Format_RGB32), image(kWidth, kHeight, QImage::Format_RGB32);
    Subject(image, kind);  // the drawing and the fonts made before the first pair
    Reference(direct, kind);
    vld::bench::RunPairs(
        state,
        [&] {
            image.fill(Qt::white);
            direct.fill(Qt::white);
        },
        [&] {
            Subject(image, kind);
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] { Reference(direct, kind); });
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind")->Arg(kAll)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(31);
}

BENCHMARK(BM_Against<throughTheContext, withQPainter<false>>)->Name("Against/DrawingContext")->Apply(kinds);
BENCHMARK(BM_Against<throughTheModel, withQPainter<false>>)->Name("Against/Model")->Apply(kinds);
BENCHMARK(BM_Against<throughTheModel, withQPainter<true>>)->Name("SameWork/Model")->Arg(kAll)->Arg(1)->Arg(2)
    ->ArgName("kind")->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(BM_Against<withQPainter<true>, withQPainter<false>>)->Name("SameWork/QPainter")->Apply(kinds);
BENCHMARK(BM_Frame<throughTheContext>)->Name("Frame/DrawingContext")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame<throughTheModel>)->Name("Frame/Model")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame<withQPainter<false>>)->Name("Frame/QPainter")->Unit(benchmark::kMillisecond);

// ---- a real sheet -----------------------------------------------------------------------------

// What the sheet's drawing does, in device pixels, caught once and drawn again by QPainter.
struct Stroke {
    enum Kind { kRect, kEllipse, kPolygon, kPolyline, kCurve, kFill, kText } kind;
    explicit Stroke(Kind k) : kind(k) {}
    QPen pen{Qt::NoPen};
    QBrush brush{Qt::NoBrush};
    QRect box;                         // rectangles, ellipses, fills
    QPolygon points;                   // polygons, polylines
    QPainterPath path;                 // curves
    int label = -1;                    // texts
};

struct Label {
    int font;                    // into Sheet::fonts
    QPoint at;                   // the origin, device pixels
    UINT align;
    QColor color;
    std::optional<QRect> clip;   // the text's box, when clipped
    std::string text;            // Windows-1252, as the model holds it
    QString shown;               // as a Qt program would hold it
};

struct SheetFont {
    LOGFONT logFont;  // its height in device pixels
    QFont font;
};

struct Sheet {
    SmartPtr<CKTModel> model;
    std::vector<Stroke> strokes;
    std::vector<Label> labels;
    std::vector<SheetFont> fonts;
    // The symbols' first font made bold and two pixels taller, as a sheet's notes may be:
    // every other label in it gives texts in two fonts interleaved.
    SheetFont second;
    int symbols = 0;
};

QPen penOf(const CPen& pen, double scale) {
    if (pen.m_style == PS_NULL) return QPen(Qt::NoPen);
    const int width = pen.m_width > 0 ? std::max(1, int(std::lround(pen.m_width * scale))) : 0;
    QPen q(QColor(GetRValue(pen.m_color), GetGValue(pen.m_color), GetBValue(pen.m_color)), width);
    if (width > 1) {
        q.setCapStyle(Qt::RoundCap);
        q.setJoinStyle(Qt::RoundJoin);
    }
    return q;
}

QBrush brushOf(const CBrush& brush) {
    const QColor color(GetRValue(brush.m_color), GetGValue(brush.m_color), GetBValue(brush.m_color));
    if (brush.m_style == BS_SOLID) return QBrush(color);
    if (brush.m_style == BS_HATCHED) return QBrush(color, Qt::DiagCrossPattern);
    return QBrush(Qt::NoBrush);
}

// A drawing context that notes what it is asked to draw, then draws it.
class Catcher final : public CQtPainterDC {
public:
    Catcher(QPainter& painter, Sheet& sheet) : CQtPainterDC(painter), m_sheet(sheet) {}

    BOOL Rectangle(int l, int t, int r, int b) override {
        if (!InPath()) add(Stroke::kRect, rect(l, t, r, b), true, true);
        return CQtPainterDC::Rectangle(l, t, r, b);
    }
    BOOL Ellipse(int l, int t, int r, int b) override {
        if (!InPath()) add(Stroke::kEllipse, rect(l, t, r, b), true, true);
        return CQtPainterDC::Ellipse(l, t, r, b);
    }
    BOOL FillRect(const RECT& r, const CBrush& brush) override {
        Stroke s(Stroke::kFill);
        s.box = rect(r.left, r.top, r.right, r.bottom);
        s.brush = brushOf(brush);
        m_sheet.strokes.push_back(s);
        return CQtPainterDC::FillRect(r, brush);
    }
    void FillSolidRect(const RECT& r, COLORREF color) override {
        FillRect(r, CBrush(color));
    }
    BOOL Polygon(const POINT* p, int n) override {
        if (!InPath()) addPoints(Stroke::kPolygon, p, n, true);
        return CQtPainterDC::Polygon(p, n);
    }
    BOOL Polyline(const POINT* p, int n) override {
        if (!InPath()) addPoints(Stroke::kPolyline, p, n, false);
        return CQtPainterDC::Polyline(p, n);
    }
    BOOL LineTo(int x, int y) override {
        if (!InPath()) {
            const POINT line[] = {GetCurrentPosition(), {x, y}};
            addPoints(Stroke::kPolyline, line, 2, false);
        }
        return CQtPainterDC::LineTo(x, y);
    }
    BOOL BeginPath() override {
        m_path = QPainterPath();
        return CQtPainterDC::BeginPath();
    }
    BOOL PolyBezier(const POINT* p, int n) override {
        QPainterPath curve;
        curve.moveTo(device(p[0]));
        for (int i = 1; i + 2 < n; i += 3) curve.cubicTo(device(p[i]), device(p[i + 1]), device(p[i + 2]));
        if (InPath()) m_path.addPath(curve);
        else addPath(curve, false);
        return CQtPainterDC::PolyBezier(p, n);
    }
    BOOL StrokeAndFillPath() override {
        addPath(m_path, true);
        return CQtPainterDC::StrokeAndFillPath();
    }
    BOOL FillPath() override {
        Stroke& s = addPath(m_path, true);
        s.pen = QPen(Qt::NoPen);
        return CQtPainterDC::FillPath();
    }
    BOOL StrokePath() override {
        addPath(m_path, false);
        return CQtPainterDC::StrokePath();
    }
    BOOL TextOut(int x, int y, std::string_view text) override {
        if (InPath() || text.empty()) return CQtPainterDC::TextOut(x, y, text);
        LOGFONT lf = GetCurrentFont().GetLogFont();
        if (lf.lfHeight != 0) lf.lfHeight = (lf.lfHeight < 0 ? -1 : 1) * LogicalToDeviceY(std::abs(lf.lfHeight));
        const CFont font(lf);
        auto known = std::find_if(m_sheet.fonts.begin(), m_sheet.fonts.end(),
                                  [&](const SheetFont& f) { return CFont(f.logFont) == font; });
        if (known == m_sheet.fonts.end()) {
            m_sheet.fonts.push_back({lf, vld::qt::fontFor(lf, std::abs(lf.lfHeight ? lf.lfHeight : 16))});
            known = m_sheet.fonts.end() - 1;
        }
        const COLORREF c = GetTextColor();
        Label label{int(known - m_sheet.fonts.begin()), device(POINT{x, y}), GetTextAlign(),
                    QColor(GetRValue(c), GetGValue(c), GetBValue(c)), std::nullopt, std::string(text),
                    QString::fromStdU16String(vld::text::Cp1252ToUtf16(text))};
        if (CurrentState().clipped) {
            const CRect& r = CurrentState().clip;
            label.clip = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
        }
        m_sheet.labels.push_back(std::move(label));
        Stroke s(Stroke::kText);
        s.label = int(m_sheet.labels.size()) - 1;
        m_sheet.strokes.push_back(s);
        return CQtPainterDC::TextOut(x, y, text);
    }

private:
    QPoint device(POINT p) const {
        LPtoDP(&p);
        return QPoint(p.x, p.y);
    }
    QRect rect(int l, int t, int r, int b) const {
        RECT d{l, t, r, b};
        LPtoDP(&d);
        return QRect(QPoint(std::min(d.left, d.right), std::min(d.top, d.bottom)),
                     QPoint(std::max(d.left, d.right) - 1, std::max(d.top, d.bottom) - 1));
    }
    double scale() const {
        const CSize v = GetViewportExt(), w = GetWindowExt();
        return std::abs(double(v.cx) / (w.cx ? w.cx : 1));
    }
    Stroke& add(Stroke::Kind kind, QRect box, bool pen, bool brush) {
        Stroke s(kind);
        s.box = box;
        if (pen) s.pen = penOf(GetCurrentPen(), scale());
        if (brush) s.brush = brushOf(GetCurrentBrush());
        m_sheet.strokes.push_back(s);
        return m_sheet.strokes.back();
    }
    void addPoints(Stroke::Kind kind, const POINT* p, int n, bool brush) {
        Stroke& s = add(kind, {}, true, brush);
        for (int i = 0; i < n; ++i) s.points << device(p[i]);
    }
    Stroke& addPath(const QPainterPath& path, bool brush) {
        Stroke& s = add(Stroke::kCurve, {}, true, brush);
        s.path = path;
        s.path.setFillRule(GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        return s;
    }

    Sheet& m_sheet;
    QPainterPath m_path;
};

// Every symbol of the component folder, again and again in rows until the frame is full, each
// named as a user names them; then drawn once to catch its shapes and labels.
const Sheet& sheet() {
    static const std::unique_ptr<Sheet> made = [] {
        auto s = std::make_unique<Sheet>();
        auto& build = vld::circuit::testing::ProcessBuilder(0);
        if (!build.Loaded()) return s;
        s->model = SmartPtr<CKTModel>(new CKTModel);
        s->model->SetCanvasSize(SIZE{kWidth, kHeight});
        std::vector<int> codes;
        for (int code = 0; code < 0x1000; ++code)
            if (build.Table().Has(code)) codes.push_back(code);
        int x = 10, y = 10, rowHeight = 0;
        for (std::size_t k = 0; !codes.empty() && y < kHeight; ++k) {
            const int code = codes[k % codes.size()];
            SmartPtr<KTSymbol> symbol = build.Make(code);
            if (!symbol) {
                if (k >= codes.size() && s->symbols == 0) break;
                continue;
            }
            CODRgn region;
            symbol->UpdateRegion(region, FALSE);  // its extent, which a built symbol has yet to work out
            const CRect bounds = symbol->GetExtentRect();
            if (x + bounds.Width() > kWidth - 10) {
                x = 10;
                y += rowHeight + 12;
                rowHeight = 0;
                if (y + bounds.Height() > kHeight) break;
            }
            symbol->Translate(x - bounds.left, y - bounds.top);
            const CmpSpec* spec = build.Table().GetCmpSpec(code);
            const std::string token(spec->m_token, strnlen(spec->m_token, sizeof spec->m_token));
            symbol->SetLabelText(CString((token + "_" + std::to_string(k / codes.size() + 1)).c_str()), TRUE);
            symbol->UpdateLabels(spec);
            s->model->AppendChild(symbol.get());
            ++s->symbols;
            x += bounds.Width() + 14;
            rowHeight = std::max<int>(rowHeight, bounds.Height());
        }
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        Catcher catcher(painter, *s);
        s->model->Draw(&catcher);
        if (!s->fonts.empty()) {
            LOGFONT lf = s->fonts.front().logFont;
            lf.lfWeight = FW_BOLD;
            lf.lfHeight += lf.lfHeight < 0 ? -2 : 2;
            s->second = {lf, vld::qt::fontFor(lf, std::abs(lf.lfHeight ? lf.lfHeight : 16))};
        }
        // To look at the scene: VLD_SHEET_PNG=<file>.
        if (const char* to = std::getenv("VLD_SHEET_PNG")) {
            painter.end();
            image.save(QString::fromLocal8Bit(to));
        }
        return s;
    }();
    return *made;
}

// The font of the label at index: its own, or with two fonts every other one in the second.
const SheetFont& fontOf(const Sheet& s, std::size_t index, bool twoFonts) {
    return twoFonts && index % 2 ? s.second : s.fonts[std::size_t(s.labels[index].font)];
}

// Each label as the model draws it: its font selected, its colour, its alignment and its box.
void sheetLabels(CDC& dc, bool twoFonts) {
    const Sheet& s = sheet();
    dc.SetBkMode(TRANSPARENT);
    for (std::size_t i = 0; i < s.labels.size(); ++i) {
        const Label& l = s.labels[i];
        dc.SaveDC();
        if (l.clip) dc.IntersectClipRect(l.clip->left(), l.clip->top(), l.clip->right() + 1, l.clip->bottom() + 1);
        dc.SelectObject(CFont(fontOf(s, i, twoFonts).logFont));
        dc.SetTextColor(RGB(l.color.red(), l.color.green(), l.color.blue()));
        dc.SetTextAlign(l.align);
        dc.TextOut(l.at.x(), l.at.y(), l.text);
        dc.RestoreDC(-1);
    }
}

void drawLabel(QPainter& p, const Label& l, const SheetFont& f) {
    p.setFont(f.font);
    p.setPen(l.color);
    if (l.clip) p.setClipRect(*l.clip);
    const QFontMetricsF metrics(f.font);
    double dx = 0, dy = metrics.ascent();
    if ((l.align & TA_CENTER) == TA_CENTER) dx = -metrics.horizontalAdvance(l.shown) / 2;
    else if (l.align & TA_RIGHT) dx = -metrics.horizontalAdvance(l.shown);
    if ((l.align & TA_BASELINE) == TA_BASELINE) dy = 0;
    else if (l.align & TA_BOTTOM) dy = -metrics.descent();
    p.drawText(QPointF(l.at.x() + dx, l.at.y() + dy), l.shown);
    if (l.clip) p.setClipping(false);
}

void sheetWithQPainter(QPainter& p, bool textsOnly, bool twoFonts) {
    const Sheet& s = sheet();
    for (const Stroke& st : s.strokes) {
        if (textsOnly && st.kind != Stroke::kText) continue;
        switch (st.kind) {
            case Stroke::kText: {
                const auto i = std::size_t(st.label);
                drawLabel(p, s.labels[i], fontOf(s, i, twoFonts));
                continue;
            }
            case Stroke::kFill: p.fillRect(st.box, st.brush); continue;
            default: break;
        }
        p.setPen(st.pen);
        p.setBrush(st.brush);
        switch (st.kind) {
            case Stroke::kRect: p.drawRect(st.box.adjusted(0, 0, -1, -1)); break;
            case Stroke::kEllipse: p.drawEllipse(st.box.adjusted(0, 0, -1, -1)); break;
            case Stroke::kPolygon: p.drawPolygon(st.points); break;
            case Stroke::kPolyline: p.drawPolyline(st.points); break;
            case Stroke::kCurve: p.drawPath(st.path); break;
            default: break;
        }
    }
}

enum class Context { kNew, kKept, kCold };
enum class Part { kWhole, kTexts, kTextsInTwoFonts };

// A frame of the sheet, the whole of it through the model or its labels alone, on a painter
// kept across frames or made anew.
void BM_SheetAgainst(benchmark::State& state) {
    const auto context = Context(state.range(0));
    const auto part = Part(state.range(1));
    const Sheet& s = sheet();
    if (!s.model || s.labels.empty()) {
        state.SkipWithError("no component folder: run from the staging tree or set VLD_STAGE");
        return;
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32), direct(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The kept context's painter and the thread's cache live across the frames; the cold
    // frames each start with an empty cache.
    std::optional<QPainter> keptPainter;
    std::unique_ptr<CQtPainterDC> kept;
    if (context == Context::kKept) {
        keptPainter.emplace(&image);
        kept = std::make_unique<CQtPainterDC>(*keptPainter);
    }
    auto draw = [&](CDC& dc) {
        if (part == Part::kWhole) s.model->Draw(&dc);
        else sheetLabels(dc, part == Part::kTextsInTwoFonts);
    };
    auto subject = [&] {
        if (kept) {
            draw(*kept);
            return;
        }
        QPainter painter(&image);
        if (context == Context::kCold) {
            CQtPaintCache empty;
            CQtPainterDC dc(painter, empty);
            draw(dc);
        } else {
            CQtPainterDC dc(painter);
            draw(dc);
        }
    };
    auto reference = [&] {
        QPainter painter(&direct);
        sheetWithQPainter(painter, part != Part::kWhole, part == Part::kTextsInTwoFonts);
    };
    subject();  // the fonts made and, but for the cold frames, the texts shaped before the first pair
    reference();
    vld::bench::Pairs pairs;
    bool subjectFirst = false;
    for (auto _ : state) {
        if (kept) keptPainter->fillRect(image.rect(), Qt::white);
        else image.fill(Qt::white);
        direct.fill(Qt::white);
        const auto [a, b] = vld::bench::TimePair(subjectFirst, subject, reference);
        pairs.Add(a, b);
        benchmark::DoNotOptimize(image.constBits());
    }
    pairs.Report(state);
    vld::bench::ReportMachine(state);
    state.counters["labels"] = double(s.labels.size());
    state.counters["symbols"] = s.symbols;
}
BENCHMARK(BM_SheetAgainst)
    ->Name("Sheet/Against")
    // context 0 new, 1 kept, 2 cold; part 0 whole, 1 labels, 2 labels in two fonts interleaved
    ->ArgNames({"context", "part"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(31);

// The scene's facts: how many labels, how many distinct, and the fonts each face resolved to.
void addSceneContext() {
    const Sheet& s = sheet();
    std::set<std::string> distinct;
    for (const Label& l : s.labels) distinct.insert(l.text);
    benchmark::AddCustomContext("sheet", std::to_string(s.symbols) + " symbols, " + std::to_string(s.labels.size()) +
                                             " labels (" + std::to_string(distinct.size()) + " distinct) in " +
                                             std::to_string(s.fonts.size()) + " fonts");
    std::map<std::string, std::string> faces;
    QFont synthetic("Arial");
    faces["Arial"] = QFontInfo(synthetic).family().toStdString();
    for (const SheetFont& f : s.fonts) faces[f.logFont.lfFaceName] = QFontInfo(f.font).family().toStdString();
    std::string found;
    for (const auto& [asked, got] : faces) found += (found.empty() ? "" : ", ") + asked + " -> " + got;
    benchmark::AddCustomContext("fonts", found);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return vld::bench::Main(argc, argv, addSceneContext);
}

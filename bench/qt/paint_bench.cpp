// A frame of 10,000 diagram primitives (rectangles, ellipses, texts and arrowed links) painted
// into a 1920 x 1080 image through the QPainter drawing context, and as a drawing of the same
// components through the model's own drawing, against the same primitives painted with QPainter
// directly; the whole scene and each kind alone. The Against benchmarks give the goals' ratios
// themselves (the model at most 2x, each kind at most 2.5x): each iteration paints the direct
// frame and the other back to back on the thread's CPU clock, in turn first, and the median and
// spread of the pairs' ratios are printed. A model ellipse is its four cubic arcs through 13
// control points, filled and outlined as one path; the SamePoints reference draws that curve
// with QPainter rather than QPainter's own ellipse, so that ratio shows the model's own cost.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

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
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Argument: the kind (-1 the mixed scene). Reported: the median of the pairs' ratios and their
// spread (lowest, highest).
template <Paint Subject, Paint Reference>
void BM_Against(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    QImage direct(kWidth, kHeight, QImage::Format_RGB32), image(kWidth, kHeight, QImage::Format_RGB32);
    Subject(image, kind);  // the drawing and the fonts made before the first pair
    Reference(direct, kind);
    std::vector<double> ratios;
    bool subjectFirst = false;
    for (auto _ : state) {
        direct.fill(Qt::white);
        image.fill(Qt::white);
        double reference = 0, subject = 0;
        auto time = [](Paint p, QImage& into, int k) {
            const double t0 = threadSeconds();
            p(into, k);
            return threadSeconds() - t0;
        };
        if (subjectFirst) {
            subject = time(Subject, image, kind);
            reference = time(Reference, direct, kind);
        } else {
            reference = time(Reference, direct, kind);
            subject = time(Subject, image, kind);
        }
        subjectFirst = !subjectFirst;
        benchmark::DoNotOptimize(image.constBits());
        if (reference > 0) ratios.push_back(subject / reference);
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return;
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A frame of 10,000 diagram primitives (rectangles, ellipses, texts and arrowed links) painted
// into a 1920 x 1080 image through the QPainter drawing context, and as a drawing of the same
// components through the model's own drawing, against the same primitives painted with QPainter
// directly. The Against benchmarks give the goals' ratios themselves (the model at most 2x):
// each iteration paints the direct frame and the other back to back on the thread's CPU clock.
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

LOGFONT arial() {
    LOGFONT lf{};
    lf.lfHeight = -9;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
    return lf;
}

void throughTheContext(QImage& image) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(CFont(arial()));
    for (const Item& it : scene()) {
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
CODModel& drawing() {
    static SmartPtr<CODModel> model = [] {
        SmartPtr<CODModel> m(new CODModel);
        m->SetCanvasSize(SIZE{kWidth, kHeight});
        CMeasuringDC measure;
        for (const Item& it : scene()) {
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
    }();
    return *model;
}

void throughTheModel(QImage& image) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    drawing().Draw(&dc);
}

void withQPainter(QImage& image) {
    QPainter painter(&image);
    QFont font("Arial");
    font.setPixelSize(9);
    painter.setFont(font);
    for (const Item& it : scene()) {
        const QRect& b = it.box;
        painter.setPen(QPen(Qt::black, 0));
        switch (it.kind) {
            case 0:
                painter.setBrush(QColor(0xFF, 0xFF, 0xC0));
                painter.drawRect(b.adjusted(0, 0, -1, -1));
                break;
            case 1:
                painter.setBrush(QColor(0xC0, 0xC0, 0xFF));
                painter.drawEllipse(b.adjusted(0, 0, -1, -1));
                break;
            case 2: painter.drawText(QPoint(b.left(), b.top() + 8), QStringLiteral("Gain")); break;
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

template <void (*Paint)(QImage&)>
void BM_Frame(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        Paint(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reported: the median and the lowest of the pairs' ratios.
template <void (*Paint)(QImage&)>
void BM_Against(benchmark::State& state) {
    QImage direct(kWidth, kHeight, QImage::Format_RGB32), image(kWidth, kHeight, QImage::Format_RGB32);
    Paint(image);  // the drawing and the fonts made before the first pair
    std::vector<double> ratios;
    for (auto _ : state) {
        direct.fill(Qt::white);
        image.fill(Qt::white);
        const double t0 = threadSeconds();
        withQPainter(direct);
        const double t1 = threadSeconds();
        Paint(image);
        const double t2 = threadSeconds();
        benchmark::DoNotOptimize(image.constBits());
        if (t1 > t0) ratios.push_back((t2 - t1) / (t1 - t0));
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return;
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
}

BENCHMARK(BM_Against<throughTheContext>)->Name("Against/DrawingContext")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Against<throughTheModel>)->Name("Against/Model")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Frame<throughTheContext>)->Name("Frame/DrawingContext")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame<throughTheModel>)->Name("Frame/Model")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame<withQPainter>)->Name("Frame/QPainter")->Unit(benchmark::kMillisecond);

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

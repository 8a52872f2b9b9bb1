// A frame of 10,000 diagram primitives (rectangles, ellipses, texts and arrowed links) painted
// into a 1920 x 1080 image through the QPainter drawing context, against the same primitives
// painted with QPainter directly.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <vector>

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

BENCHMARK(BM_Frame<throughTheContext>)->Name("Frame/DrawingContext")->Unit(benchmark::kMillisecond);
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

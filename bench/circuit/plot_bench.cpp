// A run-time plot of 4 traces x 2,500 points drawn by the component symbol into a 1000 x 400
// image through the QPainter drawing context, against the same polylines drawn with QPainter
// directly.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "paired.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/qt_dc.h"

namespace {

// Times two ways of painting the same samples onto a black image. One sample table, held by a plot
// symbol built on first use, feeds both sides: the symbol draws from it, and the reference turns
// it once into pixel polylines. A single benchmark template runs either painter, so the clearing
// and the painter's setup count equally in both times.
constexpr int kTraces = 4, kPoints = 2500, kWidth = 1002, kHeight = 402;

KTSymbol& plot() {
    // Held by pointer and never deleted, so no destructor runs at exit, after main's application
    // object is gone.
    static KTSymbol* s = [] {
        auto* p = new KTSymbol;
        p->SetCode(KTSymbol::kPlot);
        p->SetParameter(4, kTraces);
        p->SetTableSize(KTSymbol::kPlotReadSize);
        p->m_colValues[0] = 1.0f;
        p->m_colValues[1] = kPoints;
        p->m_colValues[2] = 0.0f;
        // Samples are interleaved by trace: point 2 of trace 1 is at 2 * 4 + 1 = 9.
        for (int k = 0; k < kPoints; ++k)
            for (int t = 0; t < kTraces; ++t)
                p->m_data[k * kTraces + t] = 0.9f * static_cast<float>(std::sin(0.01 * k * (t + 1) + t));
        return p;
    }();
    return *s;
}

// The polylines the symbol draws, in device pixels, computed once for the reference.
const std::vector<std::vector<QPoint>>& reference() {
    static const std::vector<std::vector<QPoint>> lines = [] {
        const int left = 1, top = 1, right = kWidth - 1, bottom = kHeight - 1;
        const double step = static_cast<double>(right - left) / (kPoints - 1);
        const double scale = (bottom - top) / 2.0;
        const int centre = (top + bottom) / 2;
        std::vector<std::vector<QPoint>> out(kTraces);
        for (int t = 0; t < kTraces; ++t) {
            double x = left;
            for (int k = 0; k < kPoints && x <= right; ++k, x += step) {
                // The cast truncates toward zero after adding 0.5: with centre 201 and scale 200,
                // a sample of 0.9 gives 201 - 180 = 21, and -0.9 gives 201 + 179 = 380.
                const int y = centre - static_cast<int>(plot().m_data[k * kTraces + t] * scale + 0.5);
                out[t].push_back(QPoint(static_cast<int>(x), std::clamp(y, top, bottom)));
            }
        }
        return out;
    }();
    return lines;
}

void throughTheSymbol(QImage& image) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    plot().DrawPlot(&dc, RECT{0, 0, kWidth, kHeight});
}

void withQPainter(QImage& image) {
    // One colour per trace; raising kTraces needs more entries here.
    static const QColor colours[] = {QColor(0xFF, 0xFF, 0x00), QColor(0x00, 0xFF, 0xFF), QColor(0xFF, 0x00, 0x00),
                                     QColor(0xFF, 0x00, 0xFF)};
    QPainter painter(&image);
    for (int t = 0; t < kTraces; ++t) {
        painter.setPen(QPen(colours[t], 1));
        const auto& line = reference()[t];
        painter.drawPolyline(line.data(), static_cast<int>(line.size()));
    }
}

template <void (*Paint)(QImage&)>
void BM_Plot(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // Builds the samples and polylines before the loop, keeping their cost out of the timing.
    reference();
    for (auto _ : state) {
        image.fill(Qt::black);
        Paint(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_Plot<throughTheSymbol>)->Name("Plot4x2500/Symbol")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plot<withQPainter>)->Name("Plot4x2500/QPainter")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when constructed; a
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return vld::bench::Main(argc, argv);
}

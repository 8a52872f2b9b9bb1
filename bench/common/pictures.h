#pragma once
// What the drawing benchmarks share: a reference is worth its figure only while it draws the
// subject's picture, so each compares the two frames it drew before the pairs and prints how
// many pixels differ; VLD_BENCH_PICTURES=<folder> keeps both frames there to look at.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <string>

namespace vld::bench {

// Pixels whose colour differs between two frames of one size (alpha aside); -1 when the sizes
// differ.
inline double DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) differ += (p[col] & 0xFFFFFFu) != (q[col] & 0xFFFFFFu);
    }
    return differ;
}

// The count in the benchmark's row as pixels_differing; the frames kept when asked, under
// the name given (the benchmark's row: "Sheet/Against/context:0/part:1").
inline void ReportPixels(benchmark::State& state, const std::string& row, const QImage& subject,
                         const QImage& reference) {
    state.counters["pixels_differing"] = DifferingPixels(subject, reference);
    const QString folder = qEnvironmentVariable("VLD_BENCH_PICTURES");
    if (folder.isEmpty()) return;
    QString name = QString::fromStdString(row);
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('-'));
    QDir().mkpath(folder);
    subject.save(folder + QLatin1Char('/') + name + QStringLiteral("-subject.png"));
    reference.save(folder + QLatin1Char('/') + name + QStringLiteral("-reference.png"));
}

}  // namespace vld::bench

// One paint of a full tracker map against QPainter drawing the same picture:
//   editor    - the map editor's view paints its whole window as a paint event does: an
//               off-screen raster of the window, the viewport's drawing of the model into it
//               (a 1920 x 1080 camera picture, 8 regions, 50 targets with their circles,
//               sectors, lines and labels), and the copy onto the window;
//   reference - QPainter draws the same figures, caught once from the editor's drawing, into
//               a QImage of the same size and copies it onto another; pixels_differing
//               counts what differs between the two windows' pictures.
// MapPaintAgainst gives the goal's figure itself (the editor at most 2x): each iteration times
// one of each back to back, in turn first, and the median of the pairs' ratios and their spread
// are printed. Both are timed on the process's CPU clock: Qt's raster engine hands large fills
// and image copies to its pool's threads while this one waits, so this thread's clock would
// leave much of either side's work out. How much of each side the pool painted is printed with
// the ratio (editor_pool_ms, reference_pool_ms, per paint): it differs from process to process
// and moves the ratio with it; the ratio on the painting thread's clock is printed beside it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <unistd.h>

#include <filesystem>

#include "caught.h"
#include "paired.h"
#include "pictures.h"
#include "vld/diagram/pointcomp.h"
#include "vld/dynlib.h"
#include "vld/msgbox.h"
#include "vld/qt_dc.h"
#include "vld/qt_image_codec.h"
#include "vld/qt_window_host.h"
#include "vld/trackmap/kdmapdoc.h"
#include "vld/trackmap/kdmapview.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBorder = 20;

QImage Snapshot() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) row[x] = qRgb((x * 7 + y) % 200 + 30, (y * 3) % 180 + 40, (x ^ y) % 160 + 50);
    }
    return image;
}

// The editor with its map; regions and targets spread over the picture.
struct Editor {
    Editor() {
        vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return 6; });
        std::filesystem::create_directories(dir);
        const std::string picture = (dir / "snapshot.png").string();
        Snapshot().save(QString::fromStdString(picture));
        CKDMapModel& m = *doc.GetModel();
        m.CacheImageFile(picture);
        m.SetNewBackgroundImage();
        for (int n = 1; n <= 8; ++n) {
            const int x = kBorder + 40 + (n - 1) % 4 * 460, y = kBorder + 60 + (n - 1) / 4 * 500;
            m.AddImportedPolygon(n, {{x, y}, {x + 380, y + 20}, {x + 360, y + 400}, {x + 30, y + 380}});
        }
        // Demo sets (relative targets with sectors, references with their lines), then fixed
        // targets with search circles to fill the fifty slots.
        for (int i = 0; m.FindFreeTargetSlot() >= 0 && i < 8; ++i)
            m.AddDemoTargets(kBorder + 300 + (i % 4) * 440, kBorder + 300 + (i / 4) * 480, i % 4 + 1);
        for (int i = 0; m.FindFreeTargetSlot() >= 0; ++i)
            m.InitNewFixedTargetItem(static_cast<float>(kBorder + 60 + (i * 97) % 1800),
                                     static_cast<float>(kBorder + 60 + (i * 61) % 960), KD_FIXED, i % 4, KD_CIRCLE, 3,
                                     21, "");
        m.RedrawTargets(true);
        host.resize(kWidth + 2 * kBorder, kHeight + 2 * kBorder);
        host.SetWindow(&view);
        view.OnCreate(&doc);
        view.OnInitialUpdate();
        view.SendMessage(WM_SIZE, 0, MAKELPARAM(kWidth + 2 * kBorder, kHeight + 2 * kBorder));
    }
    ~Editor() {
        host.SetWindow(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kdmap-bench-" + std::to_string(::getpid()));
    vld::qt::QtImageCodec codec;
    CKDMapDoc doc{&codec};
    vld::qt::QtWindowHost host;
    CKDMapView view;
};

void paintEditor(Editor& e) {
    const CRect all(0, 0, kWidth + 2 * kBorder, kHeight + 2 * kBorder);
    MvcViewport::DC window(&e.view.Viewport(), FALSE);
    e.view.OnDraw(window, all);
}

void BM_MapPaint_Editor(benchmark::State& state) {
    Editor e;
    for (auto _ : state) paintEditor(e);
    int targets = 0;
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) targets += e.doc.GetModel()->IsUsed(i);
    state.counters["targets"] = targets;
    state.counters["components"] = e.doc.GetModel()->GetChildCount();
}
BENCHMARK(BM_MapPaint_Editor)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The reference: the editor's drawing of its model caught once (the picture, the regions, the
// targets' figures and labels, each with its pen, brush and clip) and drawn by QPainter into an
// image of the window's size, which is copied onto another as the editor copies its raster.
struct Reference {
    explicit Reference(Editor& e)
        : frame(kWidth + 2 * kBorder, kHeight + 2 * kBorder, QImage::Format_RGB32),
          window(frame.size(), QImage::Format_RGB32) {
        QImage caughtOn(frame.size(), QImage::Format_RGB32);
        caughtOn.fill(Qt::white);
        QPainter painter(&caughtOn);
        vld::bench::Catcher catcher(painter, caught);
        const int saved = catcher.SaveDC();
        e.view.Viewport().OnPrepareDC(&catcher);
        e.view.Viewport().Draw(&catcher);
        catcher.RestoreDC(saved);
    }
    void paint() {
        QPainter p(&frame);
        p.fillRect(frame.rect(), Qt::white);
        vld::bench::Replay(p, caught);
        p.end();
        QPainter copy(&window);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        copy.drawImage(0, 0, frame);
        copy.end();
        benchmark::DoNotOptimize(window.constBits());
    }

    vld::bench::Caught caught;
    QImage frame, window;
};

void BM_MapPaint_QPainter(benchmark::State& state) {
    Editor e;
    Reference r(e);
    for (auto _ : state) r.paint();
}
BENCHMARK(BM_MapPaint_QPainter)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Reported: the editor's time over the reference's, median of the pairs and their spread.
void BM_MapPaintAgainst(benchmark::State& state) {
    Editor e;
    Reference r(e);
    paintEditor(e);  // caches and fonts made before the first pair
    r.paint();
    vld::bench::ReportPixels(state, "MapPaintAgainst", e.host.Surface(), r.window);
    // Each side on both clocks: what the process spent beyond the painting thread is what Qt's
    // pool threads painted for it, printed per paint, so that a run shows how much of either
    // side they took.
    // The ratio on the painting thread's clock alone leaves the pool's part out on both sides
    // and so does not depend on it (thread_ratio_*).
    vld::bench::Pairs pairs, threadPairs;
    bool editorFirst = false;
    double editorPool = 0, referencePool = 0;
    struct Times {
        double process = 0, thread = 0;
    };
    const auto timed = [](auto&& paint, double& pool) {
        const double p0 = vld::bench::ProcessSeconds(), t0 = vld::bench::ThreadSeconds();
        paint();
        const Times t{vld::bench::ProcessSeconds() - p0, vld::bench::ThreadSeconds() - t0};
        pool += t.process - t.thread;
        return t;
    };
    for (auto _ : state) {
        Times editor, reference;
        vld::bench::TimePair(
            editorFirst, [&] { editor = timed([&] { paintEditor(e); }, editorPool); },
            [&] { reference = timed([&] { r.paint(); }, referencePool); }, [] { return 0.0; });
        pairs.Add(editor.process, reference.process);
        threadPairs.Add(editor.thread, reference.thread);
    }
    pairs.Report(state);
    threadPairs.Report(state, "thread_ratio");
    const double paints = static_cast<double>(state.iterations());
    state.counters["editor_pool_ms"] = 1e3 * editorPool / paints;
    state.counters["reference_pool_ms"] = 1e3 * referencePool / paints;
    vld::bench::ReportMachine(state);
}
BENCHMARK(BM_MapPaintAgainst)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vld::qt::InstallQtScreenDC();
    // The parser and the hunt classes from the staged library folder.
    if (const char* stage = std::getenv("VLD_STAGE")) vld::dynlib::setSearchFolder(std::filesystem::path(stage) / "lib64");
    return vld::bench::Main(argc, argv, [] {
        benchmark::AddCustomContext("fonts", "Arial -> " + QFontInfo(QFont("Arial")).family().toStdString() +
                                                 ", default -> " + QFontInfo(QFont()).family().toStdString());
    });
}

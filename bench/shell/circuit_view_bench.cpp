// Opening a circuit document of 10,000 components on 8 sheets in the studio's window until the
// current sheet has painted once, then closing it, against reading the same file into a
// document without a view and painting that sheet once through the Qt drawing context into an
// image of the view's size. The goal (at most 1.5x) is judged by the Against benchmark, which
// times the pairs back to back and gives the median ratio itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "paired.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/msgbox.h"
#include "vld/qt_dc.h"
#include "vld/shell/ktview.h"

namespace {

namespace fs = std::filesystem;

constexpr int kComponents = 10000, kSheets = 8;

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Fixture {
    Fixture() {
        // The host program owns the device: opening a document goes to no bus.
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{"tarnwell"}; });
        vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return int(vld::ui::IDOK); });
        folder = fs::temp_directory_path() / ("circuit-view-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The studio's profile is a scratch one.
        ::setenv("VLD_HKCU_FILE", (folder / "HKCU.reg").c_str(), 1);
        vld::circuit::testing::CircuitBuilder build;
        if (!build.Loaded()) return;
        CKTDoc doc;
        build.BuildLargeDocument(doc, kComponents, kSheets);
        file = (folder / "large.khx").string();
        if (!doc.OnSaveDocument(file.c_str())) return;
        CMainFrame::Environment env;
        env.componentFolder = vld::circuit::testing::StagedComponentFolder();
        env.installRoot = folder;
        frame = std::make_unique<CMainFrame>(std::move(env));
        frame->resize(1280, 960);
        frame->show();
        QApplication::processEvents();
        ok = true;
    }
    ~Fixture() {
        frame.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    bool ok = false;
    fs::path folder;
    std::string file;
    std::unique_ptr<CMainFrame> frame;
    // The size of the canvas's window in the studio, once it has been opened there.
    QSize viewSize{1000, 700};
};

// Made at the first benchmark's start and gone before the application: its main frame's
// windows cannot outlive the QApplication.
std::unique_ptr<Fixture>& fixtureSlot() {
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture& fixture() {
    std::unique_ptr<Fixture>& f = fixtureSlot();
    if (!f) f = std::make_unique<Fixture>();
    return *f;
}

bool ready(benchmark::State& state) {
    if (fixture().ok) return true;
    state.SkipWithError("the large document could not be made");
    return false;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The studio's way: the document read in its view, shown in a child window until the current
// sheet has painted, then the window closed.
bool OpenInStudio(Fixture& f) {
    auto doc = std::make_unique<CKTDoc>();
    auto view = std::make_unique<CKTView>(*doc);
    if (!doc->OnOpenDocument(f.file.c_str())) return false;
    CKTView* shown = view.get();
    PaintCounter counter;
    shown->Host()->installEventFilter(&counter);
    CKTDoc* opened = vld::shell::ShowDocumentWindow(*f.frame, std::move(doc), std::move(view));
    for (int i = 0; i < 1000 && counter.paints == 0; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool painted = counter.paints > 0;
    f.viewSize = shown->Host()->size();
    shown->Host()->removeEventFilter(&counter);
    f.frame->CloseDocument(opened);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return painted && opened;
}

// Without a view: the same file read, its current sheet drawn once by a viewport of the
// view's size on an image.
bool ReadAndPaint(Fixture& f) {
    CKTDoc doc;
    if (!doc.OnOpenDocument(f.file.c_str()) || !doc.GetCurrentPage()) return false;
    CODViewport viewport;
    viewport.SetModel(doc.GetCurrentPage()->model.get());
    viewport.OnInitialUpdate();
    viewport.SetBounds(nullptr, CRect(0, 0, f.viewSize.width(), f.viewSize.height()));
    QImage image(f.viewSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    {
        CQtPainterDC dc(painter);
        viewport.PrepareDC(&dc);
        viewport.Draw(&dc);
    }
    painter.end();
    viewport.SetModel(nullptr);
    return true;
}

void BM_OpenInStudio(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state)
        if (!OpenInStudio(fixture())) state.SkipWithError("the studio did not show the document");
}

void BM_ReadAndPaint(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state)
        if (!ReadAndPaint(fixture())) state.SkipWithError("the document did not read back");
}

void BM_StudioAgainstHeadless(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    // The view's size comes from a first opening.
    OpenInStudio(f);
    std::vector<double> ratios, studio, headless;
    for (auto _ : state) {
        const double t0 = Seconds();
        const bool shown = OpenInStudio(f);
        const double t1 = Seconds();
        const bool read = ReadAndPaint(f);
        const double t2 = Seconds();
        if (!shown || !read) state.SkipWithError("a document did not open");
        studio.push_back(t1 - t0);
        headless.push_back(t2 - t1);
        if (t2 > t1) ratios.push_back((t1 - t0) / (t2 - t1));
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["studio_ms"] = median(studio) * 1000;
    state.counters["headless_ms"] = median(headless) * 1000;
    state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK(BM_OpenInStudio)->Name("CircuitView/OpenPaintClose")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndPaint)->Name("CircuitView/HeadlessReadAndPaint")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StudioAgainstHeadless)
    ->Name("CircuitView/StudioAgainstHeadless")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vld::qt::InstallQtScreenDC();
    const int result = vld::bench::Main(argc, argv);
    fixtureSlot().reset();
    return result;
}

// The editor's view on large drawings, each against a QGraphicsScene (BSP index) holding the
// same rectangles, in a view of 800 x 600 on a Qt window host (offscreen):
//   drag   - 10,000 components, all selected: each step builds and runs a move command by
//            (1, 0) through the controller (history, notice, invalidation) and refreshes the
//            buffer; the reference moves every item by the same step and renders the view area.
//   redraw - a 64 x 64 pixel rectangle of a drawing of 1,000 or 100,000 components invalidated
//            and the buffer refreshed; the reference renders that rectangle of the scene.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "paired.h"
#include "vld/diagram/model.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/diagram/mvc/wrappers.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/shapes.h"
#include "vld/qt_dc.h"
#include "vld/qt_window_host.h"

namespace {

using DiagramView = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;

constexpr int kViewW = 800, kViewH = 600;
constexpr int kCell = 40;  // each component in a cell of its own: a 30 x 24 rectangle

COLORREF fillOf(int i) { return RGB(120 + (i * 37) % 120, 140 + (i * 53) % 100, 160 + (i * 71) % 90); }

// Rectangles row by row over a square canvas that holds them.
struct Layout {
    explicit Layout(int count) : count(count) {
        while (columns * columns < count) ++columns;
    }
    QRect box(int i) const { return QRect((i % columns) * kCell + 5, (i / columns) * kCell + 5, 30, 24); }
    int side() const { return columns * kCell; }
    int count;
    int columns = 1;
};

// A model, its view and window: the window host is never shown, its surface and the view's
// buffer are what is drawn.
struct Editor {
    explicit Editor(int count) : layout(count) {
        model->SetCanvasSize(SIZE{layout.side(), layout.side()});
        model->SetCanvasColor(RGB(255, 255, 255));
        model->SetControlsDisabled(TRUE);
        for (int i = 0; i < count; ++i) {
            const QRect b = layout.box(i);
            auto* r = new CODRectComponent;
            r->Create(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
            CODFillProperties fill;
            r->GetProperty(OD_PROP_FILL, fill);
            fill.SetTransparent(FALSE);
            fill.SetColor(fillOf(i));
            r->SetProperty(fill);
            model->AppendChild(r);
        }
        view.m_bGridVisible = 0;
        host.resize(kViewW, kViewH);
        window.SetViewport(&view);
        host.SetWindow(&window);
        view.SetModel(model.get());
        view.AttachWindow(&window, nullptr);
        view.OnInitialUpdate();
        window.SendMessage(WM_SIZE, 0, MAKELPARAM(kViewW, kViewH));
    }
    ~Editor() {
        view.GetODController()->ClearSelection();
        model->GetTransactionModel()->Reset();
    }

    Layout layout;
    vld::qt::QtWindowHost host;
    CViewportWnd window;
    SmartPtr<CODModel> model{new CODModel};
    DiagramView view;
};

struct Scene {
    explicit Scene(int count) : layout(count) {
        scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        scene.setSceneRect(0, 0, layout.side(), layout.side());
        scene.setBackgroundBrush(Qt::white);
        for (int i = 0; i < count; ++i) {
            const COLORREF c = fillOf(i);
            auto* item = scene.addRect(QRectF(layout.box(i)), QPen(Qt::black, 0),
                                       QBrush(QColor(GetRValue(c), GetGValue(c), GetBValue(c))));
            items.push_back(item);
        }
    }
    void render(QImage& image, const QRectF& source) {
        QPainter p(&image);
        scene.render(&p, QRectF(0, 0, image.width(), image.height()), source);
    }
    Layout layout;
    QGraphicsScene scene;
    std::vector<QGraphicsItem*> items;
};

void BM_DragStep_Editor(benchmark::State& state) {
    Editor e(10000);
    CODController* ctl = e.view.GetODController();
    for (int i = 0; i < e.model->GetChildCount(); ++i) ctl->Select(e.model->GetChild(i));
    CODComponentSet selection;
    for (INT_PTR i = 0; i < ctl->GetSelection().GetSize(); ++i) selection.Add(ctl->GetSelection()[i]);
    for (auto _ : state) {
        CODCommand* c = ctl->CreateMoveCommand(selection, 1, 0);
        benchmark::DoNotOptimize(c);
        e.view.UpdateBuffer();
    }
    state.counters["components"] = 10000;
}
BENCHMARK(BM_DragStep_Editor)->Unit(benchmark::kMillisecond);

void BM_DragStep_GraphicsScene(benchmark::State& state) {
    Scene s(10000);
    QImage image(kViewW, kViewH, QImage::Format_RGB32);
    for (auto _ : state) {
        for (QGraphicsItem* item : s.items) item->moveBy(1, 0);
        s.render(image, QRectF(0, 0, kViewW, kViewH));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["components"] = 10000;
}
BENCHMARK(BM_DragStep_GraphicsScene)->Unit(benchmark::kMillisecond);

// The drag step against the scene's, paired in turn on the thread's CPU clock.
void BM_DragStepAgainst(benchmark::State& state) {
    Editor e(10000);
    Scene s(10000);
    QImage image(kViewW, kViewH, QImage::Format_RGB32);
    CODController* ctl = e.view.GetODController();
    for (int i = 0; i < e.model->GetChildCount(); ++i) ctl->Select(e.model->GetChild(i));
    CODComponentSet selection;
    for (INT_PTR i = 0; i < ctl->GetSelection().GetSize(); ++i) selection.Add(ctl->GetSelection()[i]);
    auto editorStep = [&] {
        benchmark::DoNotOptimize(ctl->CreateMoveCommand(selection, 1, 0));
        e.view.UpdateBuffer();
    };
    auto sceneStep = [&] {
        for (QGraphicsItem* item : s.items) item->moveBy(1, 0);
        s.render(image, QRectF(0, 0, kViewW, kViewH));
        benchmark::DoNotOptimize(image.constBits());
    };
    editorStep();  // both once before the first pair
    sceneStep();
    vld::bench::RunPairs(state, [] {}, editorStep, sceneStep);
}
BENCHMARK(BM_DragStepAgainst)->Name("DragStepAgainst/GraphicsScene")->Unit(benchmark::kMillisecond)->Iterations(51);

// The rectangle walks over the view so no two refreshes draw the same place.
QRect redrawRect(int step) { return QRect(100 + (step * 67) % 600, 80 + (step * 41) % 440, 64, 64); }

void BM_Redraw64_Editor(benchmark::State& state) {
    Editor e(static_cast<int>(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        const QRect r = redrawRect(step++);
        e.view.InvalidateLogicalRect(CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()), FALSE, FALSE);
        e.view.UpdateBuffer();
        e.host.ValidateRect(nullptr);
    }
    state.counters["components"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Redraw64_Editor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Redraw64_GraphicsScene(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)));
    QImage image(64, 64, QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        s.render(image, QRectF(redrawRect(step++)));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["components"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Redraw64_GraphicsScene)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vld::qt::InstallQtScreenDC();
    return vld::bench::Main(argc, argv);
}

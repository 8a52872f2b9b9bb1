// The build output pane taking a large compile's output: 10,000 single-line AppendOutput
// calls, one at a time as the compiler writes them, until the list shows them, against
// QListWidget::addItems of the same lines in one call.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <string>
#include <vector>

#include "paired.h"
#include "vld/shell/buildinfodlg.h"

namespace {

constexpr int kLines = 10000;

const std::vector<CString>& Lines() {
    static const std::vector<CString> lines = [] {
        std::vector<CString> out;
        for (int i = 0; i < kLines; ++i) out.emplace_back("Sheet 0: Gain" + std::to_string(i) + " placed on processor 1");
        return out;
    }();
    return lines;
}

void BM_AppendOutput(benchmark::State& state) {
    CBuildInfoDlg pane;
    pane.resize(800, 200);
    pane.show();
    for (auto _ : state) {
        pane.ClearResults();
        for (const CString& line : Lines()) pane.AppendOutput(line, false);
        // The event loop's next turn puts them in the list.
        QApplication::processEvents();
        benchmark::DoNotOptimize(pane.OutputList()->count());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_AddItems(benchmark::State& state) {
    QListWidget list;
    list.setUniformItemSizes(true);
    list.resize(800, 170);
    list.show();
    QStringList items;
    for (const CString& line : Lines()) items << QString::fromLatin1(line.GetString());
    for (auto _ : state) {
        list.clear();
        list.addItems(items);
        list.scrollToBottom();
        QApplication::processEvents();
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_AppendOutput)->Name("BuildOutput/AppendOutput")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddItems)->Name("BuildOutput/QListWidget::addItems")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vld::bench::Main(argc, argv);
}

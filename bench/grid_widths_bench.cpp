// Sizing grid columns to their widest texts over every row: the results
// list at its 5,000 rows, the data window's grid of 100,000 rows, and the
// whole opening of the data window (cells filled, columns sized, shown once). The naive case lays out every text
// exactly, for comparison. Run it under the display the user has (Xvfb here)
// or QT_QPA_PLATFORM=offscreen:
//   ./build/bench/grid_widths_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QTableView>
#include <algorithm>

#include "data_set.h"
#include "engine/model_history.h"
#include "engine/model_state.h"
#include "ui/data_window.h"
#include "ui/frozen_column_view.h"
#include "ui/grid_column_widths.h"
#include "ui/main_window.h"
#include "ui/results_list_model.h"

namespace {

// 5,000 stored models with descriptions of differing lengths.
void StoreModels(int count) {
  OpenDataSetAsPlaced(GeneratedCurve(200, {0, 1, -1}));
  ModelState &m = Model;
  for (int k = 2; k <= count; ++k) {
    m.TermFuncs[2 + k % 3][1] = k % 40 - 16;
    AddToHistory();
  }
}

std::vector<QString> ColumnTexts(const QAbstractItemModel &model, int column) {
  std::vector<QString> texts;
  for (int r = 0; r < model.rowCount(); ++r) texts.push_back(model.data(model.index(r, column)).toString());
  return texts;
}

void ResultsListColumns(benchmark::State &state) {
  StoreModels(static_cast<int>(state.range(0)));
  ResultsListModel model;
  model.Fill();
  FrozenColumnView view;
  view.setModel(&model);
  for (auto _ : state) SizeColumnsToWidestTexts(view);
}

void ResultsListColumnsLaidOutWhole(benchmark::State &state) {
  StoreModels(static_cast<int>(state.range(0)));
  ResultsListModel model;
  model.Fill();
  FrozenColumnView view;
  view.setModel(&model);
  const QFontMetricsF metrics(view.font());
  std::vector<std::vector<QString>> columns;
  for (int c = 0; c < model.columnCount(); ++c) columns.push_back(ColumnTexts(model, c));
  for (auto _ : state) {
    for (const auto &texts : columns) {
      qreal widest = 0;
      for (const QString &text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
      benchmark::DoNotOptimize(widest);
    }
  }
}

void DataWindowOpen(benchmark::State &state) {
  LoadDataSet(GeneratedCurve(static_cast<int>(state.range(0)), {0, 1}));
  FitModel(false);
  QFileDialog save;
  for (auto _ : state) {
    TDataFrm window(&save);
    window.show();
    QApplication::processEvents();
  }
}

// What the end of every search costs the list: refilled from the history,
// sized, and the newest model selected, shown and reloaded.
void ResultsListRefill(benchmark::State &state) {
  TForm1 window;
  window.show();
  StoreModels(static_cast<int>(state.range(0)));
  window.EnableUi(true);
  window.ShowDataSetCommands();
  for (auto _ : state) {
    window.FillHistoryGrid();
    window.ReloadModel(Model.HistCount);
  }
}

// The sizing alone, on the data window's grid.
void DataWindowColumns(benchmark::State &state) {
  LoadDataSet(GeneratedCurve(static_cast<int>(state.range(0)), {0, 1}));
  FitModel(false);
  QFileDialog save;
  TDataFrm window(&save);
  auto *grid = window.findChild<QTableView *>("StringGrid4");
  for (auto _ : state) SizeColumnsToWidestTexts(*grid, 12);
}

BENCHMARK(ResultsListColumns)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(ResultsListColumnsLaidOutWhole)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(ResultsListRefill)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(DataWindowColumns)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DataWindowOpen)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

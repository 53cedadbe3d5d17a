// Sizing grid columns to their widest texts over every row: the results
// list at its 5,000 rows, the data window's grid of 100,000 rows, and the
// whole opening of the data window (cells filled, columns sized, shown once).
// The naive case lays out every text exactly, for comparison. The import
// preview is sized straight from the file's cells: a file of 100,000 rows,
// and one at the cell limit, alone and as the import window opens with it. Run it under the display the user has (Xvfb here)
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
#include "input/cell_table.h"
#include "ui/data_window.h"
#include "ui/frozen_column_view.h"
#include "ui/grid_column_widths.h"
#include "ui/import_window.h"
#include "ui/preview_column_widths.h"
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

// Unix times, a reading and a short note: `rows` data rows of 3 columns, or
// of 2 from 1,000,000 rows on.
std::unique_ptr<CellTable> PreviewTable(int rows) {
  const int columns = rows >= 1'000'000 ? 2 : 3;
  auto table = std::make_unique<CellTable>();
  table->ReserveRows(rows + 1);
  table->SetSize(columns, rows + 1);
  table->SetCell(0, 0, "time");
  table->SetCell(1, 0, "temperature in the reactor vessel at the outlet");
  if (columns > 2) table->SetCell(2, 0, "note");
  for (int r = 1; r <= rows; ++r) {
    table->SetCell(0, r, std::to_string(1700000000 + r / 20) + "." + std::to_string(10 + r % 90));
    table->SetCell(1, r, std::to_string(300 + r % 1000 / 1000.0));
    if (columns > 2) table->SetCell(2, r, r % 7 ? "ok" : "sensor r\u00e9initialis\u00e9");
  }
  return table;
}

// 1,001 named columns over `rows` rows that hold one value each, in the
// first column: a file of a wide header and short lines, mostly empty cells.
std::unique_ptr<CellTable> WideSparseTable(int rows) {
  auto table = std::make_unique<CellTable>();
  table->ReserveRows(rows + 1);
  table->SetSize(1001, rows + 1);
  for (int c = 0; c < 1001; ++c) table->SetCell(c, 0, "v" + std::to_string(c + 1));
  for (int r = 1; r <= rows; ++r) table->SetCell(0, r, std::to_string(r));
  return table;
}
void ImportPreviewColumnsWideAndEmpty(benchmark::State &state) {
  const auto table = WideSparseTable(static_cast<int>(state.range(0)));
  QTableView view;
  for (auto _ : state) SizePreviewColumns(view, *table, 336);
}
BENCHMARK(ImportPreviewColumnsWideAndEmpty)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

void ImportPreviewColumns(benchmark::State &state) {
  const auto table = PreviewTable(static_cast<int>(state.range(0)));
  QTableView view;
  for (auto _ : state) SizePreviewColumns(view, *table, 336);
}

void ImportWindowOpen(benchmark::State &state) {
  const auto table = PreviewTable(static_cast<int>(state.range(0)));
  std::vector<int> itemColumn;
  std::vector<std::string> names;
  for (int c = 0; c < table->ColCount(); ++c) {
    itemColumn.push_back(c);
    names.emplace_back(table->Cell(c, 0));
  }
  for (auto _ : state) {
    TOpenFrm window;
    window.SetPreview(*table);
    window.SetColumnState(std::vector<bool>(table->ColCount(), true), itemColumn);
    window.SetItems(names);
    window.show();
    QApplication::processEvents();
  }
}

BENCHMARK(ResultsListColumns)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(ResultsListColumnsLaidOutWhole)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(ResultsListRefill)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(DataWindowColumns)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DataWindowOpen)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportPreviewColumns)->Arg(100000)->Arg(4999999)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportWindowOpen)->Arg(100000)->Arg(4999999)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

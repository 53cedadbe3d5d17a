// Reading data files as the Open command does.
//   BM_ReadCsv, BM_ReadXlsx: a generated 100,000-row x 3-column file read and
//     checked up to the import window (load, name, column check).
//   BM_LoadCsv/<kind>: the CSV loader alone (file to table of cell texts),
//     the part that compares with other CSV readers: 100,000 rows x 3
//     columns (USA/UK), 1 M rows x 3 columns (EU) and 9 M one-value rows.
//   BM_LoadXlsx, BM_LoadXlsxShortNumbers: the xlsx reader alone.
// Reports cells per second.

#include <benchmark/benchmark.h>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/model_state.h"
#include "input/cell_table.h"
#include "input/data_reader.h"
#include "input/fake_import_window.h"
#include "input/input_host.h"
#include "input/xlsx_writer.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 3;

double Value(int row, int col) { return std::sin(0.001 * row * (col + 1)) * 1000 + row * 0.25; }

std::string TempPath(const char *name) { return (std::filesystem::temp_directory_path() / name).string(); }

// Writes `rows` data rows of `cols` values (a header line first), with the
// given delimiter and decimal separator and `digits` significant digits.
void WriteCsv(const std::string &path, int rows, int cols, char delimiter, char decimal, int digits = 15) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::fopen(path.c_str(), "wb"), std::fclose);
  for (int c = 0; c < cols; ++c) std::fprintf(out.get(), "%s%c", ("v" + std::to_string(c)).c_str(), c + 1 < cols ? delimiter : '\n');
  char text[64];
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < cols; ++c) {
      std::snprintf(text, sizeof text, "%.*g", digits, Value(r, c));
      for (char *p = text; *p; ++p)
        if (*p == '.') *p = decimal;
      std::fputs(text, out.get());
      std::fputc(c + 1 < cols ? delimiter : '\n', out.get());
    }
}

// The import window the benchmark's reads stop at: cancelled at once, and
// without the test fake's copy of every cell (the real window shows the
// table in place).
struct BenchWindow : FakeImportWindow {
  using FakeImportWindow::FakeImportWindow;
  void SetPreview(const CellTable &) override {}
};

struct BenchHost : InputHost {
  WindowRecord record;
  WindowChoices choices;
  BenchHost() { choices.ok = false; }
  std::unique_ptr<ImportWindowPort> CreateImportWindow() override {
    return std::make_unique<BenchWindow>(record, choices);
  }
};

void ReadAndCheck(benchmark::State &state, const std::string &path, int filter) {
  ResetModelState();
  ResetDataReaderState();
  BenchHost host;
  SetInputHost(&host);
  Reader.OpenFilterIndex = filter;
  for (auto _ : state) {
    ReadDataFile(path);
    if (host.record.items.size() != kCols) state.SkipWithError("a column did not pass the check");
  }
  SetInputHost(nullptr);
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(kRows) * kCols * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ReadCsv(benchmark::State &state) {
  const std::string path = TempPath("rendalyx_bench.csv");
  WriteCsv(path, kRows, kCols, ',', '.');
  ReadAndCheck(state, path, kFilterUsCsv);
  std::filesystem::remove(path);
}

void BM_ReadXlsx(benchmark::State &state) {
  const std::string path = TempPath("rendalyx_bench.xlsx");
  std::vector<std::vector<double>> columns(kCols, std::vector<double>(kRows));
  for (int c = 0; c < kCols; ++c)
    for (int r = 0; r < kRows; ++r) columns[c][r] = Value(r + 1, c);
  WriteNumericXlsx(path, {"a", "b", "c"}, columns);
  ReadAndCheck(state, path, kFilterXlsx);
  std::filesystem::remove(path);
}

// The loader alone. The table is freed outside the timing, as the data
// reader frees it only when the window closes, and the freed memory goes
// back to the system there too (otherwise the allocator tidies it up
// inside the next load's timing): every load starts as the first one does.
void LoadCsvOnly(benchmark::State &state, int rows, int cols, int filter, int digits) {
  const std::string path = TempPath("rendalyx_bench_load.csv");
  WriteCsv(path, rows, cols, filter == kFilterEuCsv ? ';' : ',', filter == kFilterEuCsv ? ',' : '.', digits);
  for (auto _ : state) {
    auto grid = std::make_unique<CellTable>();
    LoadDataFile(path, filter, *grid);
    if (grid->RowCount() != rows + 1 || grid->ColCount() != cols) state.SkipWithError("wrong shape");
    state.PauseTiming();
    grid.reset();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(rows) * cols * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

// Values of 15 significant digits (16 to 18 characters), and of 6 in the
// 9 M-row file: short cells, as a long column of measurements has.
void BM_LoadCsv_100k_x3_UsUk(benchmark::State &state) { LoadCsvOnly(state, kRows, kCols, kFilterUsCsv, 15); }
void BM_LoadCsv_1M_x3_Eu(benchmark::State &state) { LoadCsvOnly(state, 1000000, kCols, kFilterEuCsv, 15); }
void BM_LoadCsv_9M_x1_UsUk(benchmark::State &state) { LoadCsvOnly(state, 9000000, 1, kFilterUsCsv, 6); }

// The xlsx reader alone, without the column check: a workbook of 100,000
// rows of 17-digit numbers and one of short numbers (most stored numbers are
// short, and those need no conversion).
void LoadXlsxOnly(benchmark::State &state, const std::vector<std::vector<double>> &columns) {
  const std::string path = TempPath("rendalyx_bench_load.xlsx");
  WriteNumericXlsx(path, {"a", "b", "c"}, columns);
  for (auto _ : state) {
    CellTable grid;
    LoadDataFile(path, kFilterXlsx, grid);
    benchmark::DoNotOptimize(grid);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(kRows) * kCols * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}

void BM_LoadXlsx(benchmark::State &state) {
  std::vector<std::vector<double>> columns(kCols, std::vector<double>(kRows));
  for (int c = 0; c < kCols; ++c)
    for (int r = 0; r < kRows; ++r) columns[c][r] = Value(r + 1, c);
  LoadXlsxOnly(state, columns);
}

void BM_LoadXlsxShortNumbers(benchmark::State &state) {
  std::vector<std::vector<double>> columns(kCols, std::vector<double>(kRows));
  for (int c = 0; c < kCols; ++c)
    for (int r = 0; r < kRows; ++r) columns[c][r] = std::round(Value(r + 1, c) * 100) / 100;
  LoadXlsxOnly(state, columns);
}

}  // namespace

BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCsv_100k_x3_UsUk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCsv_1M_x3_Eu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCsv_9M_x1_UsUk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXlsxShortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Reading and checking a generated 100,000-row x 3-column data file, as the
// Open command does up to the import window: load, name, column check; and
// the xlsx reader alone. Reports cells per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/model_state.h"
#include "input/data_reader.h"
#include "input/fake_import_window.h"
#include "input/input_host.h"
#include "input/xlsx_writer.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 3;

double Value(int row, int col) { return std::sin(0.001 * row * (col + 1)) * 1000 + row * 0.25; }

std::string TempPath(const char *name) { return (std::filesystem::temp_directory_path() / name).string(); }

// The window the benchmark's reads stop at: cancelled at once.
struct BenchHost : InputHost {
  WindowRecord record;
  WindowChoices choices;
  BenchHost() { choices.ok = false; }
  std::unique_ptr<ImportWindowPort> CreateImportWindow() override {
    return std::make_unique<FakeImportWindow>(record, choices);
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
  {
    std::ofstream out(path);
    out << "a,b,c\n";
    char line[128];
    for (int r = 1; r <= kRows; ++r) {
      std::snprintf(line, sizeof line, "%.15g,%.15g,%.15g\n", Value(r, 0), Value(r, 1), Value(r, 2));
      out << line;
    }
  }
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

// The xlsx reader alone, without the column check: a workbook of 100,000
// rows of 17-digit numbers and one of short numbers (most stored numbers are
// short, and those need no conversion).
void LoadOnly(benchmark::State &state, const std::vector<std::vector<double>> &columns) {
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
  LoadOnly(state, columns);
}

void BM_LoadXlsxShortNumbers(benchmark::State &state) {
  std::vector<std::vector<double>> columns(kCols, std::vector<double>(kRows));
  for (int c = 0; c < kCols; ++c)
    for (int r = 0; r < kRows; ++r) columns[c][r] = std::round(Value(r + 1, c) * 100) / 100;
  LoadOnly(state, columns);
}

}  // namespace

BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXlsxShortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

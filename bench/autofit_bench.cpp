// Whole AutoFit runs at the high library level on generated data, as a user
// starts them after an open, in the three ways the engine can compute the
// candidates: the reference computation, the fast one on one thread and the
// fast one on every core. Reports the time per candidate fit (the median
// run's; the best run's beside it) and, at the end, a table of the three side
// by side with the speed-ups.
//   ./build/bench/autofit_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data_set.h"
#include "engine/candidate_search.h"
#include "engine/coefficient_stats.h"
#include "engine/host.h"
#include "engine/model_history.h"
#include "engine/model_state.h"
#include "engine/regression.h"
#include "engine/searches.h"

namespace {

// Counts the candidate fits: the search pumps messages once per candidate.
struct CountingHost : UiHost {
  long candidates = 0;
  void ProcessMessages() override { ++candidates; }
};

void OpenGenerated(int n, const std::vector<int> &terms) { OpenDataSetAsPlaced(GeneratedCurve(n, terms)); }

enum Mode { kReference, kSingle, kParallel };

// Starts the engine's worker threads with a small search on all of them: the
// process's first parallel region creates its threads (milliseconds here),
// once per run of the program, not per candidate.
void StartWorkerThreads() {
  UiHost quiet;
  SetHost(&quiet);
  SearchSettings() = SearchOptions{};
  SearchSettings().parallelMinWork = 0;
  OpenGenerated(200, {0});
  AutoFit();
  SetHost(nullptr);
}

void RunAutoFit(benchmark::State &state, const std::vector<int> &terms) {
  const int rows = static_cast<int>(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  if (mode == kParallel) StartWorkerThreads();
  SearchSettings() = SearchOptions{};
  SearchSettings().mode = mode == kReference ? SearchMode::Reference : SearchMode::Fast;
  SearchSettings().threads = mode == kSingle ? 1 : 0;
  CountingHost host;
  SetHost(&host);
  // The median run's time per candidate: other work on this shared machine
  // slows some runs down, and the best of a few short runs catches a quiet
  // moment more often than the best of a few long ones would.
  std::vector<double> perCandidate;
  long counted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    OpenGenerated(rows, terms);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    AutoFit();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long candidates = host.candidates - counted;
    counted = host.candidates;
    if (candidates > 0) perCandidate.push_back(seconds / candidates);
  }
  SetHost(nullptr);
  SearchSettings() = SearchOptions{};
  state.SetLabel(mode == kReference ? "reference" : mode == kSingle ? "fast, 1 thread" : "fast, all threads");
  state.counters["candidates"] =
      benchmark::Counter(static_cast<double>(host.candidates), benchmark::Counter::kAvgIterations);
  std::sort(perCandidate.begin(), perCandidate.end());
  if (!perCandidate.empty()) {
    state.counters["us/candidate"] = perCandidate[perCandidate.size() / 2] * 1e6;
    state.counters["best us/candidate"] = perCandidate.front() * 1e6;
  }
}

void AutoFitTwoTerms(benchmark::State &state) { RunAutoFit(state, {0}); }
void AutoFitSixTerms(benchmark::State &state) { RunAutoFit(state, {0, 1, 26, 227, 240}); }

// Every size in each mode. The reference runs once (it takes seconds to
// minutes at the large sizes); the fast modes seven times.
void ReferenceSizes(benchmark::internal::Benchmark *b) {
  for (int rows : {200, 1000, 10000, 100000}) b->Args({rows, kReference});
}
void FastSizes(benchmark::internal::Benchmark *b) {
  for (int rows : {200, 1000, 10000, 100000})
    for (int mode : {kSingle, kParallel}) b->Args({rows, mode});
}

}  // namespace

BENCHMARK(AutoFitTwoTerms)->Apply(ReferenceSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AutoFitTwoTerms)->Apply(FastSizes)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(AutoFitSixTerms)->Apply(ReferenceSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AutoFitSixTerms)->Apply(FastSizes)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

namespace {

// The console output as usual, and each run's time per candidate kept for
// the table at the end, by terms, rows and mode.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      const auto found = run.counters.find("us/candidate");
      if (found == run.counters.end()) continue;
      // Names read "AutoFitTwoTerms/<rows>/<mode>/...".
      const std::string name = run.benchmark_name();
      int rows = 0, mode = 0;
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos || std::sscanf(name.c_str() + slash, "/%d/%d", &rows, &mode) != 2) continue;
      figures_[name.substr(0, slash)][rows][mode] = found->second.value;
    }
  }

  void PrintTable() const {
    for (const auto &[terms, bySize] : figures_) {
      std::printf("\n%s, us per candidate (median run)\n", terms.c_str());
      std::printf("%8s %12s %12s %12s %10s %12s\n", "rows", "reference", "1 thread", "all threads", "ref/all",
                  "vs rows/10");
      const std::map<int, double> *previous = nullptr;
      for (const auto &[rows, byMode] : bySize) {
        auto at = [](const std::map<int, double> &m, int k) { return m.count(k) ? m.at(k) : 0.0; };
        const double ref = at(byMode, kReference), single = at(byMode, kSingle), all = at(byMode, kParallel);
        // Per candidate on all threads against the size ten times smaller.
        const double growth = previous && at(*previous, kParallel) > 0 ? all / at(*previous, kParallel) : 0.0;
        std::printf("%8d %12.1f %12.1f %12.1f %10.1f", rows, ref, single, all, all > 0 ? ref / all : 0.0);
        if (growth > 0)
          std::printf(" %12.2f\n", growth);
        else
          std::printf(" %12s\n", "-");
        previous = &byMode;
      }
    }
  }

 private:
  std::map<std::string, std::map<int, std::map<int, double>>> figures_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}

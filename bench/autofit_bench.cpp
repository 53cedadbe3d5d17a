// Whole AutoFit runs at the high library level on generated data, as a user
// starts them after an open, in the three ways the engine can compute the
// candidates: the reference computation, the fast one on one thread and the
// fast one on every core. Reports the time per candidate fit.
//   ./build/bench/autofit_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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
  // The best run's time per candidate: other work on the machine only ever
  // slows a run down.
  double best = 0;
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
    if (candidates > 0 && (best == 0 || seconds / candidates < best)) best = seconds / candidates;
  }
  SetHost(nullptr);
  SearchSettings() = SearchOptions{};
  state.SetLabel(mode == kReference ? "reference" : mode == kSingle ? "fast, 1 thread" : "fast, all threads");
  state.counters["candidates"] =
      benchmark::Counter(static_cast<double>(host.candidates), benchmark::Counter::kAvgIterations);
  state.counters["us/candidate"] = best * 1e6;
}

void AutoFitTwoTerms(benchmark::State &state) { RunAutoFit(state, {0}); }
void AutoFitSixTerms(benchmark::State &state) { RunAutoFit(state, {0, 1, 26, 227, 240}); }

// Every size in each mode. The reference runs once (it takes seconds to
// minutes at the large sizes); the fast modes five times, best run counted.
void ReferenceSizes(benchmark::internal::Benchmark *b) {
  for (int rows : {200, 1000, 10000, 100000}) b->Args({rows, kReference});
}
void FastSizes(benchmark::internal::Benchmark *b) {
  for (int rows : {200, 1000, 10000, 100000})
    for (int mode : {kSingle, kParallel}) b->Args({rows, mode});
}

}  // namespace

BENCHMARK(AutoFitTwoTerms)->Apply(ReferenceSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AutoFitTwoTerms)->Apply(FastSizes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(AutoFitSixTerms)->Apply(ReferenceSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AutoFitSixTerms)->Apply(FastSizes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();

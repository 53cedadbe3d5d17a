// One full AutoFit at the high library level on generated data, as a user
// starts it after an open: reports candidate fits per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "data_set.h"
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

// n rows of y = 3 + 2 ln x + 0.5 sqrt(x) + noise on x in [1, 50], and the
// model a0 + the given terms, fitted and stored as model 1.
void OpenGenerated(int n, const std::vector<int> &terms) {
  DataSet data;
  data.terms = terms;
  for (int i = 1; i <= n; ++i) {
    const Extended x = 1 + 49.0L * (i - 1) / (n - 1);
    data.x.push_back(x);
    data.y.push_back(3 + 2 * std::log(x) + 0.5L * std::sqrt(x) + 0.05L * std::sin(17.0L * i));
  }
  LoadDataSet(data);
  ModelState &m = Model;
  m.UseHeuristics = false;
  FitModel(true);
  ComputeCoefficientStats();
  AddToHistory();
  m.BestRSquared = m.RSquared;
  m.CurrentModelId = 1;
}

void RunAutoFit(benchmark::State &state, const std::vector<int> &terms) {
  const int rows = static_cast<int>(state.range(0));
  CountingHost host;
  SetHost(&host);
  for (auto _ : state) {
    state.PauseTiming();
    OpenGenerated(rows, terms);
    state.ResumeTiming();
    AutoFit();
  }
  SetHost(nullptr);
  state.counters["candidates"] =
      benchmark::Counter(static_cast<double>(host.candidates), benchmark::Counter::kAvgIterations);
  state.counters["fits/s"] = benchmark::Counter(static_cast<double>(host.candidates), benchmark::Counter::kIsRate);
}

void AutoFitTwoTerms(benchmark::State &state) { RunAutoFit(state, {0}); }
void AutoFitSixTerms(benchmark::State &state) { RunAutoFit(state, {0, 1, 26, 227, 240}); }

}  // namespace

BENCHMARK(AutoFitTwoTerms)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(AutoFitSixTerms)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();

// Whole AutoFit runs at the high library level on generated data, as a user
// starts them after an open, in the three ways the engine can compute the
// candidates: the reference computation, the fast one on one thread and the
// fast one on every core. Reports the time per candidate fit (the median
// run's; the best run's beside it) and, at the end, a table of the three side
// by side with the speed-ups. With --busy=N[,M...] the fast mode on every
// core also runs at each size while N other processes keep one core each
// busy (spinning children the benchmark starts and stops itself), shown
// beside the quiet figures.
//   ./build/bench/autofit_bench [--busy=1,2,4] [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Other processes that keep one core each busy while a run lasts: forked
// children spinning until killed (or until the benchmark ends any way at
// all: they die with it).
std::vector<pid_t> &Spinners() {
  static std::vector<pid_t> pids;
  return pids;
}

void StopSpinners() {
  for (pid_t pid : Spinners()) kill(pid, SIGKILL);
  for (pid_t pid : Spinners()) waitpid(pid, nullptr, 0);
  Spinners().clear();
}

void StartSpinners(int count) {
  static const bool registered = std::atexit(StopSpinners) == 0;
  (void)registered;
  const pid_t parent = getpid();
  for (int k = 0; k < count; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) Spinners().push_back(pid);
  }
}

struct BusyProcesses {
  explicit BusyProcesses(int count) { StartSpinners(count); }
  ~BusyProcesses() { StopSpinners(); }
};

// Starts the engine's worker threads with a small search on all of them: the
// first job creates the worker pool's threads, once per run of the program,
// not per candidate.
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
  const int busy = static_cast<int>(state.range(2));
  if (mode == kParallel) StartWorkerThreads();
  const BusyProcesses others(busy);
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
  std::string label = mode == kReference ? "reference" : mode == kSingle ? "fast, 1 thread" : "fast, all threads";
  if (busy > 0) label += ", " + std::to_string(busy) + " busy";
  state.SetLabel(label);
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

// The numbers of other busy processes --busy asks for, besides none.
std::vector<int> &BusyCounts() {
  static std::vector<int> counts;
  return counts;
}

// Every size in each mode (arguments rows, mode, busy processes). The
// reference runs once (it takes seconds to minutes at the large sizes); the
// fast modes seven times.
void ReferenceSizes(benchmark::internal::Benchmark *b) {
  for (int rows : {200, 1000, 10000, 100000}) b->Args({rows, kReference, 0});
}
void FastSizes(benchmark::internal::Benchmark *b) {
  for (int rows : {200, 1000, 10000, 100000}) {
    for (int mode : {kSingle, kParallel}) b->Args({rows, mode, 0});
    for (int busy : BusyCounts()) b->Args({rows, kParallel, busy});
  }
}

}  // namespace

// Registered once --busy is known.
void RegisterBenchmarks() {
  for (auto [name, fn] : {std::pair{"AutoFitTwoTerms", &AutoFitTwoTerms}, std::pair{"AutoFitSixTerms", &AutoFitSixTerms}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->Apply(ReferenceSizes)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name, fn)->Apply(FastSizes)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
  }
}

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
      // Names read "AutoFitTwoTerms/<rows>/<mode>/<busy>/...".
      const std::string name = run.benchmark_name();
      int rows = 0, mode = 0, busy = 0;
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos || std::sscanf(name.c_str() + slash, "/%d/%d/%d", &rows, &mode, &busy) != 3)
        continue;
      figures_[name.substr(0, slash)][rows][Column(mode, busy)] = found->second.value;
    }
  }

  void PrintTable() const {
    for (const auto &[terms, bySize] : figures_) {
      std::printf("\n%s, us per candidate (median run)\n", terms.c_str());
      std::printf("%8s %10s %10s %10s", "rows", "reference", "1 thread", "all");
      for (int busy : BusyCounts()) std::printf(" %10s", ("all, " + std::to_string(busy) + " bsy").c_str());
      std::printf(" %8s %10s\n", "ref/all", "vs rows/10");
      const std::map<int, double> *previous = nullptr;
      for (const auto &[rows, byColumn] : bySize) {
        auto at = [](const std::map<int, double> &m, int k) { return m.count(k) ? m.at(k) : 0.0; };
        const double ref = at(byColumn, Column(kReference, 0)), single = at(byColumn, Column(kSingle, 0)),
                     all = at(byColumn, Column(kParallel, 0));
        std::printf("%8d %10.1f %10.1f %10.1f", rows, ref, single, all);
        for (int busy : BusyCounts()) std::printf(" %10.1f", at(byColumn, Column(kParallel, busy)));
        std::printf(" %8.1f", all > 0 ? ref / all : 0.0);
        // Per candidate on all threads against the size ten times smaller.
        const double before = previous ? at(*previous, Column(kParallel, 0)) : 0.0;
        if (before > 0)
          std::printf(" %10.2f\n", all / before);
        else
          std::printf(" %10s\n", "-");
        previous = &byColumn;
      }
    }
  }

 private:
  static int Column(int mode, int busy) { return mode * 1000 + busy; }

  std::map<std::string, std::map<int, std::map<int, double>>> figures_;
};

// Takes --busy=N[,M...] out of the arguments.
bool ParseBusy(int &argc, char **argv) {
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--busy=", 7) != 0) {
      argv[kept++] = argv[k];
      continue;
    }
    for (const char *p = argv[k] + 7; *p;) {
      char *end = nullptr;
      const long n = std::strtol(p, &end, 10);
      if (end == p || n < 1 || n > 256 || (*end != ',' && *end != '\0')) {
        std::fprintf(stderr, "--busy wants counts of busy processes, e.g. --busy=1,2,4\n");
        return false;
      }
      BusyCounts().push_back(static_cast<int>(n));
      p = *end == ',' ? end + 1 : end;
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (!ParseBusy(argc, argv)) return 2;
  RegisterBenchmarks();
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}

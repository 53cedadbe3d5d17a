#include "candidate_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "column_store.h"
#include "fit_check.h"
#include "fit_kernel.h"
#include "model_state.h"
#include "packed_extended.h"
#include "parallel_for.h"
#include "regression.h"
#include "row_kernels.h"
#include "search_steps.h"
#include "term_library.h"
#include "worker_pool.h"

// Every value here is formed by the same operations, on the same values and
// in the same order, as FitModel forms it for the candidate: the sums of the
// normal matrix and of X'y row by row, the inversion by the shared kernel,
// the coefficients, the fitted values and SSE. Only what cannot differ
// between candidates is computed once (the other terms' sums, ln x, e^x, the
// candidate's own sums), so the R-squared is FitModel's to the bit.

SearchOptions &SearchSettings() {
  static SearchOptions options;
  return options;
}

namespace {

// A square work matrix stored in one block, rows indexed from 0.
struct FlatMatrix {
  Extended *d;
  int stride;
  Extended *operator[](int i) const { return d + static_cast<std::size_t>(i) * stride; }
};

// The work storage of one candidate in hand; each thread has a group of them.
struct Workspace {
  int id = 0;
  int terms = -1;  // the term count its storage is sized for
  bool ok = false;
  PackedExtended *cacheColumn = nullptr;          // the fresh column, for the cache
  PackedExtended *fresh = nullptr;                // the column to compute, rows 1..n
  const PackedExtended *v = nullptr;              // the candidate's values
  int used = 0;                             // columns of the fitted sum
  Extended start = 0, sse = 0;
  std::vector<PackedExtended> ownColumn;  // the candidate's values when not cached, rows 1..n
  std::vector<Extended> normal, inverse, scratch;
  std::vector<Extended> xty, coef;
  std::vector<const PackedExtended *> columns;
  // The sums of one pass over the rows: their columns, running values and
  // where each ends up.
  std::vector<const PackedExtended *> sources;
  std::vector<Extended> sums;
  std::vector<Extended *> results;
  std::vector<std::pair<std::size_t, int>> fills;  // cross-table entries this candidate fills, by term
  std::vector<Extended> products;  // [term]: Σ v·column of the term
  std::vector<Extended> fittedCoef;  // the coefficients in the order of `columns`
};

// Longest a batch of candidates should take: the walk that follows it (and
// so Esc) waits for the whole batch. Shorter batches leave the threads idle
// more often while the slowest one finishes (on this shared machine one core
// is often half as fast as the others for a while).
constexpr double kBatchSeconds = 0.04;
// Groups a thread should get in a batch at least, where a candidate is slow
// enough that the batch holds few: the groups are handed out one by one, so
// a slow core takes fewer of them instead of holding up the batch.
constexpr int kGroupsPerThread = 4;
constexpr int kMaxBatch = 4096;
constexpr double kSecondsPerRowGuess = 60e-9;
// The row passes go block by block, and in each block over a group of
// candidates: a fresh column is used by its sums while still in the
// first-level cache, and the other terms' columns and y are read from memory
// once per group instead of once per candidate (at 100,000 rows they no
// longer fit in the second-level cache). A multiple of 4 (SumOfSquares).
constexpr int kBlockRows = 512;
constexpr int kGroup = 4;

// TermColumn's values of rows from..to, stored packed: formed in pieces in
// a small buffer that stays in the first-level cache.
void PackedTermColumn(int id, const VariableRows &rows, int from, int to, PackedExtended *out) {
  Extended piece[kBlockRows];
  for (int lo = from; lo <= to; lo += kBlockRows) {
    const int hi = std::min(to, lo + kBlockRows - 1);
    TermColumn(id, rows, lo, hi, piece);
    for (int i = lo; i <= hi; ++i) Pack(out[i - from], piece[i - lo]);
  }
}

}  // namespace

struct CandidateSearch::Impl {
  SearchOptions options = SearchSettings();
  int threads = 1;

  // Per search: the variable's ln/exp tables, the candidate columns (fit rows,
  // within the budget) and each candidate's own sums, for one window.
  VariableRows rows;
  int tableVariable = -1, tableFirst = 1, tableLast = 0;
  std::vector<const PackedExtended *> cached;  // [id - first], rows 1..n, in `store`
  // A batch's fresh columns are stored in one block: at 10,000 rows and more
  // each column on its own is a mapping of its own, and mapping and unmapping
  // hundreds of them on a process with eight threads costs milliseconds.
  ColumnStore store{options.columnBudgetBytes};
  std::vector<Extended> sumVV, sumYV, sumV1;  // Σv², Σy·v, Σ column 1·v
  std::vector<char> sumsReady;
  // Σ v·w of candidate id and the column of library function g, [id][g]
  // (window offsets), for the other terms whose columns are such functions:
  // once the other terms stop changing, a candidate's whole row of the
  // normal matrix repeats from loop to loop.
  std::vector<Extended> cross;
  std::vector<char> crossReady;
  std::vector<int> crossKey;  // [term]: its function's window offset, or -1

  // The data set over the fit rows, the same for the whole search.
  int n = 0, s = 1;
  std::vector<PackedExtended> y;  // rows 1..n
  Extended sumY = 0, sumY2 = 0, sst = 0;  // sst: about the mean, or about 0 without intercept

  // The term in hand.
  bool fast = false;
  int target = 0, templateTerm = 0, factor = 1, variable = 0, first = 1, last = 0, p = 0;
  std::vector<std::vector<PackedExtended>> others;  // fit rows of the other terms' columns, [term][row]
  // The first column of the fitted sum holds one value in every row: its
  // product with the coefficient, added to 0, is then the same for every row
  // and is formed once per candidate instead of once per row.
  bool leadingConstant = false;
  std::vector<Extended> baseNormal, baseXtY;  // their sums
  int lastReference = 0;                      // reference mode: the candidate Model holds
  bool referenceHeld = false;

  // The batch of candidates computed ahead of the walk.
  int batchFrom = 1, batchTo = 0, batchSize = 1, groupSize = 1;
  std::vector<Extended> batchR2;
  std::vector<char> batchOk;
  std::vector<int> batchOrder;  // the batch's ids in the order they are computed
  std::vector<int> batchCost;   // [id - batchFrom]: EstimatedCost
  std::vector<int> groupStart;  // group g: batchOrder[groupStart[g] .. groupStart[g + 1] - 1]
  std::vector<int> dealt;
  std::vector<Workspace> work;  // kGroup for each thread slot
  std::vector<double> busy;     // [slot]: seconds in groups this batch

  Impl() {
    threads = options.threads > 0 ? options.threads : CoreCount();
    if (options.mode == SearchMode::Reference) threads = 1;
    const ModelState &m = Model;
    n = m.FitCount;
    // Until a batch has been timed: a candidate whose column is still to be
    // computed costs about one exponential per row.
    const double firstGuess = threads * kBatchSeconds / (std::max(n, 1) * kSecondsPerRowGuess);
    SizeBatch(firstGuess, threads);
    s = m.FirstCoef;
    y.assign(n + 1, PackedExtended{});
    for (int i = 1; i <= n; ++i) {
      const Extended yi = m.YValues[i];
      Pack(y[i], yi);
      sumY2 = sumY2 + yi * yi;
      sumY = sumY + yi;
    }
    if (n > 0) {  // as FitModel forms it
      const Extended meanY = (s == 1) ? sumY / n : 0;
      const Extended nMeanY2 = meanY * meanY * n;
      sst = sumY2 - nMeanY2;
    }
  }

  ~Impl() { store.Release(BigData() ? threads : 1); }

  // Whether the data set is large enough for the variable's tables and the
  // release of the column cache to be spread over the threads: below that
  // the tables take microseconds, and dropping a small cache's pages only
  // makes the next search fault them in again.
  bool BigData() const {
    constexpr long long kBigRows = 2048;
    const long long rows = Model.ObsCount;
    return threads > 1 && rows >= kBigRows && rows >= options.parallelMinWork;
  }

  void PrepareTables(int var, int lo, int hi) {
    if (var == tableVariable && lo == tableFirst && hi == tableLast) return;
    tableVariable = -1;
    cached.clear();
    store.Release(BigData() ? threads : 1);
    PrepareVariableRows(rows, var, Model.ObsCount, lo, hi, BigData() ? threads : 1);
    const std::size_t count = hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0;
    cached.assign(count, nullptr);
    sumVV.assign(count, 0);
    sumYV.assign(count, 0);
    sumV1.assign(count, 0);
    sumsReady.assign(count, 0);
    cross.clear();
    crossReady.clear();
    tableVariable = var;
    tableFirst = lo;
    tableLast = hi;
  }

  // A workspace's storage for the term count in hand, taken when the
  // workspace gets its first candidate: only the workspaces the batches use
  // hold memory (at hundreds of terms the three square matrices take
  // megabytes each, times four groups a thread).
  void SizeWorkspace(Workspace &w) const {
    if (w.terms == p) return;
    const std::size_t square = static_cast<std::size_t>(p + 1) * (p + 1);
    w.normal.assign(square, 0);
    w.inverse.assign(square, 0);
    w.scratch.assign(square, 0);
    w.xty.assign(p + 1, 0);
    w.coef.assign(p + 1, 0);
    w.columns.assign(p + 1, nullptr);
    w.products.assign(p + 1, 0);
    w.fittedCoef.assign(p + 1, 0);
    w.sources.reserve(p + 3);
    w.sums.reserve(p + 3);
    w.results.reserve(p + 3);
    w.fills.reserve(p + 1);
    w.terms = p;
  }

  // The other terms' columns and their sums, as FitModel forms them.
  // Every sum a separate chain over the rows in order, so they may run on
  // several threads at once (each sum on one thread).
  void PrepareTerm() {
    const ModelState &m = Model;
    p = m.TermCount;
    const int helpers = ParallelWorth() ? threads : 1;
    others.resize(p + 1);
    for (int a = s; a <= p; ++a) {
      if (a == target) {
        others[a].clear();
        continue;
      }
      others[a].assign(n + 1, PackedExtended{});
    }
    ParallelForRows(helpers, n, [&](int lo, int hi) {
      for (int i = lo; i <= hi; ++i) {
        const Extended *row = m.Design[i].data();
        for (int a = s; a <= p; ++a)
          if (a != target) Pack(others[a][i], row[a]);
      }
    });
    baseNormal.assign(static_cast<std::size_t>(p + 1) * (p + 1), 0);
    baseXtY.assign(p + 1, 0);
    FlatMatrix normal{baseNormal.data(), p + 1};
    std::vector<std::pair<int, int>> pairs;  // (a, b), b = 0 for X'y
    for (int a = s; a <= p; ++a) {
      if (a == target) continue;
      for (int b = a; b <= p; ++b)
        if (b != target) pairs.emplace_back(a, b);
      pairs.emplace_back(a, 0);
    }
    ParallelFor(helpers, static_cast<int>(pairs.size()), [&](int q) {
      const auto [a, b] = pairs[q];
      if (b == 0)
        baseXtY[a] = row_kernels::ColumnProduct(others[a].data(), y.data(), n);
      else
        normal[a][b] = normal[b][a] = row_kernels::ColumnProduct(others[a].data(), others[b].data(), n);
    });
    leadingConstant = s != target && n > 0;
    for (int i = 2; i <= n && leadingConstant; ++i)
      leadingConstant = SameBits(others[s][i], others[s][1]);
    PrepareCrossKeys();
    work.resize(static_cast<std::size_t>(threads) * kGroup);
  }

  // An other term takes part in the cross table when its column holds, to
  // the bit, the cached column of its own single function on the variable.
  void PrepareCrossKeys() {
    const ModelState &m = Model;
    crossKey.assign(p + 1, -1);
    const std::size_t width = static_cast<std::size_t>(tableLast - tableFirst + 1);
    for (int a = std::max(s, 2); a <= p; ++a) {
      if (a == target || m.TermFactors[a][0] != 1 || m.TermFactors[a][2] != tableVariable) continue;
      const int g = m.TermFuncs[a][1];
      if (g < tableFirst || g > tableLast || !cached[g - tableFirst]) continue;
      const PackedExtended *column = cached[g - tableFirst];
      bool same = true;
      for (int i = 1; i <= n && same; ++i) same = SameBits(column[i], others[a][i]);
      if (!same) continue;
      if (cross.empty()) {
        cross.assign(width * width, 0);
        crossReady.assign(width * width, 0);
      }
      crossKey[a] = g - tableFirst;
    }
  }

  // The candidate's column and the sums of its first pass still to form.
  void StartCandidate(Workspace &w) {
    const std::size_t k = static_cast<std::size_t>(w.id - tableFirst);
    // The candidate's fit-row values: from the cache, or computed in the
    // first pass into the cache while the budget lasts, else into the
    // workspace's own buffer.
    w.cacheColumn = nullptr;
    w.fresh = nullptr;
    if (!cached[k]) {
      const std::size_t bytes = (static_cast<std::size_t>(n) + 1) * sizeof(PackedExtended);
      if (store.Reserve(bytes)) {
        w.cacheColumn = store.Allocate(static_cast<std::size_t>(n) + 1);
        if (!w.cacheColumn) store.Unreserve(bytes);
      }
      if (!w.cacheColumn) {
        if (w.ownColumn.size() < static_cast<std::size_t>(n) + 1) w.ownColumn.assign(n + 1, PackedExtended{});
      }
      w.fresh = w.cacheColumn ? w.cacheColumn : w.ownColumn.data();
      w.fresh[0] = PackedExtended{};
    }
    w.v = w.fresh ? w.fresh : cached[k];
    const std::size_t width = static_cast<std::size_t>(tableLast - tableFirst + 1);
    const int j = target;

    // Every sum of v with another column that is not known yet, formed in
    // one pass over blocks of rows; each sum still runs in row order,
    // product + running sum, as on its own.
    w.sources.clear();
    w.results.clear();
    w.fills.clear();
    if (!sumsReady[k]) {
      w.sources.push_back(w.v);
      w.results.push_back(&sumVV[k]);
      w.sources.push_back(y.data());
      w.results.push_back(&sumYV[k]);
      if (s == 1 && target != 1) {
        w.sources.push_back(others[1].data());
        w.results.push_back(&sumV1[k]);
      }
    }
    for (int a = std::max(s, 2); a <= p; ++a) {
      if (a == j) continue;
      if (crossKey[a] >= 0) {
        // Only this candidate's thread writes row k of the table.
        const std::size_t at = k * width + crossKey[a];
        if (crossReady[at]) {
          w.products[a] = cross[at];
          continue;
        }
        w.fills.emplace_back(at, a);
      }
      w.sources.push_back(others[a].data());
      w.results.push_back(&w.products[a]);
    }
    w.sums.assign(w.sources.size(), 0);
  }

  // Rows lo..hi of the candidate's first pass.
  void FirstPassRows(Workspace &w, int lo, int hi) {
    if (w.fresh) PackedTermColumn(w.id, rows, lo, hi, w.fresh + lo);
    row_kernels::AccumulateProducts(w.v, w.sources.data(), w.sums.data(), static_cast<int>(w.sources.size()), lo,
                                    hi);
  }

  // From the sums to the coefficients, and the columns of the fitted sum.
  void SolveCandidate(Workspace &w) {
    const std::size_t k = static_cast<std::size_t>(w.id - tableFirst);
    const int j = target;
    for (std::size_t q = 0; q < w.sources.size(); ++q) *w.results[q] = w.sums[q];
    if (w.cacheColumn) cached[k] = w.cacheColumn;  // only this thread asks for id in this batch
    for (const auto &[at, a] : w.fills) {
      cross[at] = w.products[a];
      crossReady[at] = 1;
    }
    w.fills.clear();
    if (!sumsReady[k]) sumsReady[k] = 1;

    std::copy(baseNormal.begin(), baseNormal.end(), w.normal.begin());
    FlatMatrix normal{w.normal.data(), p + 1};
    for (int a = s; a <= p; ++a) {
      if (a == j) continue;
      const Extended product = (a == 1) ? sumV1[k] : w.products[a];
      normal[a][j] = normal[j][a] = product;
    }
    normal[j][j] = sumVV[k];

    FlatMatrix inverse{w.inverse.data(), p + 1};
    FlatMatrix scratch{w.scratch.data(), p + 1};
    const int from = s, to = p;
    fit_kernel::InvertWithScaling(normal, inverse, from, to, [&](FlatMatrix &a) {
      return fit_kernel::GaussJordan(a, from, to, [&]() { return scratch; });
    });

    for (int a = s; a <= p; ++a) w.xty[a] = baseXtY[a];
    w.xty[j] = sumYV[k];
    for (int a = s; a <= p; ++a) {
      Extended sum = 0;
      for (int b = s; b <= p; ++b) sum = inverse[a][b] * w.xty[b] + sum;
      w.coef[a] = sum;
    }

    // fitted = 0, then + column·coefficient for a = s..p, as FitModel adds them.
    int a0 = s;
    w.start = 0;
    if (leadingConstant) {
      w.start = Unpack(others[s][1]) * w.coef[s] + w.start;
      a0 = s + 1;
    }
    w.used = 0;
    for (int a = a0; a <= p; ++a) {
      w.columns[w.used] = (a == j) ? w.v : others[a].data();
      w.fittedCoef[w.used] = w.coef[a];
      ++w.used;
    }
    w.sse = 0;
  }

  void SecondPassRows(Workspace &w, int lo, int hi) {
    w.sse = row_kernels::SumOfSquares(w.columns.data(), w.fittedCoef.data(), w.used, w.start, y.data(), lo, hi, w.sse);
  }

  // FitModel's statistics, through stored Extended values as there.
  Extended FinishCandidate(const Workspace &w) const {
    const Extended ssr = sst - w.sse;
    Extended r2 = ssr / sst;
    if (r2 < 0) r2 = 0;
    return r2;
  }

  // The R-squared of candidates ids[0..size-1] (a group), each into
  // batchR2/batchOk at [id - batchFrom]; a candidate whose storage could not
  // be had is marked failed and left out.
  void RunGroup(const int *ids, int size, Workspace *group) {
    for (int g = 0; g < size; ++g) {
      Workspace &w = group[g];
      w.id = ids[g];
      w.ok = false;
      try {
        SizeWorkspace(w);
        StartCandidate(w);
        w.ok = true;
      } catch (...) {
        w.cacheColumn = nullptr;
      }
    }
    for (int lo = 1; lo <= n; lo += kBlockRows) {
      const int hi = std::min(n, lo + kBlockRows - 1);
      for (int g = 0; g < size; ++g)
        if (group[g].ok && (group[g].fresh || !group[g].sources.empty())) FirstPassRows(group[g], lo, hi);
    }
    for (int g = 0; g < size; ++g) {
      if (!group[g].ok) continue;
      try {
        SolveCandidate(group[g]);
      } catch (...) {
        group[g].ok = false;
      }
    }
    for (int lo = 1; lo <= n; lo += kBlockRows) {
      const int hi = std::min(n, lo + kBlockRows - 1);
      for (int g = 0; g < size; ++g)
        if (group[g].ok) SecondPassRows(group[g], lo, hi);
    }
    for (int g = 0; g < size; ++g) {
      const int at = ids[g] - batchFrom;
      batchOk[at] = group[g].ok ? 1 : 0;
      if (group[g].ok) batchR2[at] = FinishCandidate(group[g]);
    }
  }

  // The columns of candidates from..to not cached yet, into the cache while
  // the budget lasts, in pieces of rows spread over all threads: the
  // candidates' own costs differ several times over (e^(c ln x) against a
  // square), and at 100,000 rows a whole candidate per thread would leave
  // cores idle at the end of a batch. Each value is TermColumn's, whichever
  // thread forms it.
  void ComputeFreshColumns(int from, int to) {
    constexpr int kPieceRows = 4096;
    const int piecesPerColumn = (n + kPieceRows - 1) / kPieceRows;
    std::vector<std::pair<int, PackedExtended *>> fresh;  // (id, column)
    const std::size_t length = static_cast<std::size_t>(n) + 1;
    const std::size_t bytes = length * sizeof(PackedExtended);
    for (int id = from; id <= to; ++id) {
      if (cached[id - tableFirst]) continue;
      if (!store.Reserve(bytes)) break;  // the rest are computed by their own candidates, as over budget
      fresh.emplace_back(id, nullptr);
    }
    if (fresh.empty()) return;
    PackedExtended *base = store.Allocate(fresh.size() * length);
    if (!base) {
      store.Unreserve(fresh.size() * bytes);
      return;  // computed by their own candidates
    }
    for (std::size_t c = 0; c < fresh.size(); ++c) {
      PackedExtended *column = base + c * length;
      column[0] = PackedExtended{};
      fresh[c].second = column;
      cached[fresh[c].first - tableFirst] = column;
    }
    ParallelFor(threads, static_cast<int>(fresh.size()) * piecesPerColumn, [&](int q) {
      const auto [id, column] = fresh[q / piecesPerColumn];
      const int piece = q % piecesPerColumn;
      const int lo = piece * kPieceRows + 1, hi = std::min(n, (piece + 1) * kPieceRows);
      PackedTermColumn(id, rows, lo, hi, column + lo);
    });
  }

  // About what candidate id costs in row passes: the fitted sum's pass, one
  // per sum still to form and several for a column still to compute.
  int EstimatedCost(int id) const {
    constexpr int kFittedPass = 6, kColumnPasses = 36;
    const std::size_t k = static_cast<std::size_t>(id - tableFirst);
    const std::size_t width = static_cast<std::size_t>(tableLast - tableFirst + 1);
    int cost = kFittedPass + (cached[k] ? 0 : kColumnPasses);
    if (!sumsReady[k]) cost += (s == 1 && target != 1) ? 3 : 2;
    for (int a = std::max(s, 2); a <= p; ++a)
      if (a != target && (crossKey[a] < 0 || !crossReady[k * width + crossKey[a]])) ++cost;
    return cost;
  }

  // Whether the term's work is worth waking the other cores for.
  bool ParallelWorth() const {
    return threads > 1 && static_cast<long long>(n) * (p - s + 1) >= options.parallelMinWork;
  }

  // Computes the candidates from..(from + batchSize - 1), at most to `last`.
  // The batch is sized from the measured cost of a candidate on one thread
  // so that it takes about kBatchSeconds however busy the machine is.
  void RunBatch(int from) {
    const int to = std::min(last, from + batchSize - 1);
    const int count = to - from + 1;
    batchFrom = from;
    batchTo = to;
    batchR2.assign(count, 0);
    batchOk.assign(count, 0);
    const bool parallel = ParallelWorth();
    const int size = groupSize;
    const int groups = (count + size - 1) / size;
    batchOrder.resize(count);
    groupStart.resize(groups + 1);
    for (int c = 0; c < count; ++c) batchOrder[c] = from + c;
    for (int g = 0; g <= groups; ++g) groupStart[g] = std::min(count, g * size);
    const int *ids = batchOrder.data();
    double busySeconds = 0;
    const auto batchStart = std::chrono::steady_clock::now();
    if (!parallel) {
      for (int g = 0; g < groups; ++g) RunGroup(ids + groupStart[g], groupStart[g + 1] - groupStart[g], work.data());
      busySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - batchStart).count();
    } else {
      // Every thread works on the columns until they are done.
      ComputeFreshColumns(from, to);
      busySeconds = threads * std::chrono::duration<double>(std::chrono::steady_clock::now() - batchStart).count();
      DealGroups(from, count, groups);
      // Each thread of the job has its own workspaces, by slot, and its own
      // busy time.
      busy.assign(threads, 0.0);
      auto group = [&](int g, int slot) {
        const auto start = std::chrono::steady_clock::now();
        Workspace *mine = work.data() + static_cast<std::size_t>(slot) * kGroup;
        RunGroup(ids + groupStart[g], groupStart[g + 1] - groupStart[g], mine);
        busy[slot] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      };
      WorkerPool::Shared().Run(threads, groups, group);
      for (double b : busy) busySeconds += b;
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - batchStart).count();
    const double perCandidate = busySeconds / count;
    const int workers = parallel ? threads : 1;
    double wanted = perCandidate > 0 ? workers * kBatchSeconds / perCandidate : kMaxBatch;
    // On a loaded machine some threads get no core for a while and take no
    // part: the busy time then promises more threads than the batch had. The
    // batch's own duration keeps the next one short enough for Esc.
    if (wallSeconds > 0) wanted = std::min(wanted, 2 * count * kBatchSeconds / wallSeconds);
    SizeBatch(wanted, workers);
  }

  // Spreads the batch's candidates over its groups so that the groups cost
  // about the same: dealt dearest first, to groups 0..G-1, then G-1..0, and
  // so on. A candidate that still forms its sums costs up to twice one that
  // does not, and at 100,000 rows each thread gets only one or two groups a
  // batch: consecutive candidates as groups left some threads with twice the
  // others' work.
  void DealGroups(int from, int count, int groups) {
    batchCost.resize(count);
    for (int c = 0; c < count; ++c) batchCost[c] = EstimatedCost(from + c);
    std::stable_sort(batchOrder.begin(), batchOrder.end(),
                     [&](int a, int b) { return batchCost[a - from] > batchCost[b - from]; });
    auto groupOf = [groups](int rank) {
      const int round = rank / groups, place = rank % groups;
      return round % 2 == 0 ? place : groups - 1 - place;
    };
    std::fill(groupStart.begin(), groupStart.end(), 0);
    for (int r = 0; r < count; ++r) ++groupStart[groupOf(r) + 1];
    for (int g = 0; g < groups; ++g) groupStart[g + 1] += groupStart[g];
    dealt.resize(count);
    std::vector<int> filled(groupStart.begin(), groupStart.end() - 1);
    for (int r = 0; r < count; ++r) dealt[filled[groupOf(r)]++] = batchOrder[r];
    batchOrder.swap(dealt);
  }

  // About `wanted` candidates for `workers` threads, in groups of up to
  // kGroup (fewer when a candidate is slow, so that the batch stays short and
  // every thread gets several groups) and whole rounds of groups: at 100,000
  // rows a candidate takes milliseconds, and a last round of few groups would
  // leave cores idle.
  void SizeBatch(double wanted, int workers) {
    groupSize = static_cast<int>(
        std::clamp(wanted / (workers * kGroupsPerThread), 1.0, static_cast<double>(kGroup)));
    const int round = workers * groupSize;
    batchSize = static_cast<int>(std::clamp(wanted, static_cast<double>(round), static_cast<double>(kMaxBatch)));
    batchSize -= batchSize % round;
  }

  // Design column `column` := the function id of the tables' variable, every
  // row (the fit rows from the cache where they are there).
  void FillDesignColumn(int column, int id) {
    ModelState &m = Model;
    const PackedExtended *cachedRows = cached[id - tableFirst];
    const int from = cachedRows ? n + 1 : 1;  // the first row to compute
    const int helpers = ParallelWorth() ? threads : 1;
    ParallelForRows(helpers, m.ObsCount, [&](int lo, int hi) {
      Extended piece[kRowPiece];
      const int start = std::max(lo, from);
      if (hi >= start) TermColumn(id, rows, start, hi, piece);
      for (int i = lo; i <= hi; ++i) m.Design[i][column] = i < from ? Unpack(cachedRows[i]) : piece[i - start];
    });
  }
};

CandidateSearch::CandidateSearch() : impl_(std::make_unique<Impl>()) {}
CandidateSearch::~CandidateSearch() = default;

void CandidateSearch::Begin(int target, int templateTerm, int f, int variable, int first, int last) {
  Impl &d = *impl_;
  const ModelState &m = Model;
  d.target = target;
  d.templateTerm = templateTerm;
  d.factor = f;
  d.variable = variable;
  d.first = first;
  d.last = last;
  d.referenceHeld = false;
  d.batchFrom = 1;
  d.batchTo = 0;
  // Terms of several factors, and a target that is not a fitted term, go the
  // plain way; so does everything when memory runs short here.
  d.fast = d.options.mode == SearchMode::Fast && m.TermFactors[templateTerm][0] == 1 && f == 1 &&
           target >= d.s && target <= m.TermCount && first <= last;
  if (!d.fast) return;
  try {
    d.PrepareTables(variable, first, last);
    d.PrepareTerm();
  } catch (const std::bad_alloc &) {
    d.fast = false;
    d.tableVariable = -1;
  }
}

Extended CandidateSearch::RSquared(int id) {
  Impl &d = *impl_;
  if (!d.fast) {
    d.referenceHeld = false;
    FillCandidateColumn(d.target, d.templateTerm, d.factor, id, d.variable);
    Model.NormalSavedRows = 0;  // the whole normal matrix, as for any model
    FitModel(false);
    d.lastReference = id;
    d.referenceHeld = true;
    return Model.RSquared;
  }
  if (id < d.batchFrom || id > d.batchTo) d.RunBatch(id);
  if (!d.batchOk[id - d.batchFrom]) throw std::bad_alloc();
  return d.batchR2[id - d.batchFrom];
}

bool CandidateSearch::Adopt(int id, Extended bestShown) {
  Impl &d = *impl_;
  FitOutcome outcome;
  if (!d.fast) {
    if (d.referenceHeld && d.lastReference == id) {
      outcome = CheckCurrentFit();  // Model holds its normal equations' fit already
    } else {
      FillCandidateColumn(d.target, d.templateTerm, d.factor, id, d.variable);
      outcome = FitCurrentModel(false);
    }
  } else {
    d.FillDesignColumn(d.target, id);
    outcome = FitCurrentModel(false, d.ParallelWorth() ? d.threads : 1);
  }
  // The candidate won by the normal equations' R-squared; a model shown
  // with other numbers must still be better as shown.
  return outcome != FitOutcome::Failed && Model.RSquared > bestShown;
}

void CandidateSearch::RebuildColumn(int term) {
  Impl &d = *impl_;
  const ModelState &m = Model;
  const int id = m.TermFuncs[term][1];
  if (d.options.mode == SearchMode::Fast && d.tableVariable > 0 && m.TermFactors[term][0] == 1 &&
      m.TermFactors[term][2] == d.tableVariable && id >= d.tableFirst && id <= d.tableLast) {
    d.FillDesignColumn(term, id);
    return;
  }
  RebuildTermColumn(term);
}

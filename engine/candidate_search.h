#pragma once

#include <cstddef>
#include <memory>

#include "extended.h"

// How the searches compute their candidates. Both modes give the same
// results to the bit; they differ only in speed.
enum class SearchMode {
  // Every candidate's column evaluated row by row from the library function
  // and the whole fit (normal matrix included) computed for it, one thread.
  Reference,
  // ln x and e^x once per row, candidate columns cached under a budget, only
  // the candidate's row and column of the normal matrix computed, and the
  // candidates of one term fitted in parallel.
  Fast,
};

struct SearchOptions {
  SearchMode mode = SearchMode::Fast;
  int threads = 0;                                          // 0: every core
  // Below this many fit rows times coefficients a term is fitted on the
  // calling thread alone. The worker pool's threads pay at every size
  // measured (25 rows and 2 terms: more than twice as fast), so none.
  int parallelMinWork = 0;
  std::size_t columnBudgetBytes = std::size_t{1024} << 20;  // cached candidate columns of one search
};

// The options in force for the next search; tests and the benchmark set them.
SearchOptions &SearchSettings();

// The candidates of one search command. For each term (factor) the search
// calls Begin, then asks RSquared for the candidates in increasing order,
// adopts the ones it accepts and finally rebuilds the term's column. The
// caller does everything else per candidate itself (acceptance, storing,
// message pump, progress, Esc), in candidate order on its own thread, so the
// mode changes nothing that the user or the history sees.
class CandidateSearch {
 public:
  CandidateSearch();
  ~CandidateSearch();
  CandidateSearch(const CandidateSearch &) = delete;
  CandidateSearch &operator=(const CandidateSearch &) = delete;

  // The candidates first..last for factor f of template term `templateTerm`,
  // evaluated on VarData column `variable` and tried in Design column
  // `target`; the other terms stay as Design holds them.
  void Begin(int target, int templateTerm, int f, int variable, int first, int last);

  // The R-squared FitModel gives with candidate id in the target column.
  // Throws when the candidate could not be computed (memory exhausted).
  Extended RSquared(int id);

  // Makes candidate id the current model's fit: its column in Design and
  // the fit that is shown and stored (fit_check.h), without the equation
  // text. A search accepts the candidate only when this says it may: its
  // fit can be computed and, as shown, its R-squared beats `bestShown`.
  bool Adopt(int id, Extended bestShown);

  // Design column `term` from the term's own functions (Design, all rows).
  void RebuildColumn(int term);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/*
 * Copies a candidate's values into a design column, caching each window's columns while they fit a
 * byte budget. Fill resets the cache whenever the variable, window or row count changes. If memory
 * runs out, the cache is dropped and values are computed directly.
 */
#include "candidate_columns.h"

#include <new>

#include "term_library.h"

namespace {
constexpr double kBudgetBytes = 256.0 * 1024 * 1024;
}

void CandidateColumns::Reset(int variable, int first, int last) {
  std::vector<std::vector<Extended>>().swap(columns_);
  variable_ = variable;
  first_ = first;
  last_ = last;
  rows_ = Model.ObsCount;
  // Computed in double, so a wide window times many rows cannot overflow int.
  const double bytes = (last - first + 1.0) * (rows_ + 1.0) * sizeof(Extended);
  enabled_ = last >= first && bytes <= kBudgetBytes;
  if (enabled_) columns_.resize(last - first + 1);
}

void CandidateColumns::Fill(int target, int id, int variable, int first, int last) {
  ModelState &m = Model;
  if (variable != variable_ || first != first_ || last != last_ || m.ObsCount != rows_) Reset(variable, first, last);
  const int n = m.ObsCount;
  if (enabled_ && id >= first_ && id <= last_) {
    auto &column = columns_[id - first_];
    if (column.empty()) {
      try {
        column.resize(n + 1);
        for (int i = 1; i <= n; ++i) column[i] = TermValue(id, m.VarData[i][variable]);
      } catch (const std::bad_alloc &) {
        // Freeing every column and disabling the cache sends this and later calls to the direct
        // loop below.
        std::vector<std::vector<Extended>>().swap(columns_);
        enabled_ = false;
      }
    }
    if (enabled_) {
      for (int i = 1; i <= n; ++i) m.Design[i][target] = column[i];
      return;
    }
  }
  for (int i = 1; i <= n; ++i) m.Design[i][target] = TermValue(id, m.VarData[i][variable]);
}

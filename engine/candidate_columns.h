#pragma once

#include <vector>

#include "model_state.h"

// The values of every candidate of one window on one variable, each computed
// once per search: every term of a one-X model searches the same window,
// loop after loop, and the library functions cost far more than a copy.
// Caches only while the whole window fits a memory budget; otherwise, or
// when memory runs out, each column is computed where it is needed.
class CandidateColumns {
 public:
  // Design column `target` := TermValue(id, VarData[i][variable]) for every row.
  void Fill(int target, int id, int variable, int first, int last);

 private:
  void Reset(int variable, int first, int last);

  int variable_ = 0, first_ = 1, last_ = 0, rows_ = 0;
  bool enabled_ = false;
  std::vector<std::vector<Extended>> columns_;  // [id - first][row], empty until used
};

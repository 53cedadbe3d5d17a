#pragma once

// Placing a data set and a model straight into the engine (tests and the
// benchmark; no test framework here).

#include <cmath>
#include <vector>

#include "engine/coefficient_stats.h"
#include "engine/dyn_array.h"
#include "engine/fit_check.h"
#include "engine/model_history.h"
#include "engine/model_state.h"
#include "engine/regression.h"
#include "engine/term_library.h"

// A data set and a model placed straight into the engine, as an open leaves
// them: column 1 the constant, column 2 the X, the test rows (if any) last.
struct DataSet {
  std::vector<Extended> x;
  std::vector<Extended> y;
  std::vector<int> terms{0};  // library index of terms 2, 3, ...
  bool intercept = true;
  int testCount = 0;
  int level = 2;
};

inline void FillTermColumn(int j) {
  ModelState &m = Model;
  for (int i = 1; i <= m.ObsCount; ++i) m.Design[i][j] = TermValue(m.TermFuncs[j][1], m.VarData[i][2]);
}

inline void LoadDataSet(const DataSet &d) {
  ResetModelState();
  ModelState &m = Model;
  const int n = static_cast<int>(d.x.size());
  m.SearchLevel = d.level;
  m.FirstCoef = d.intercept ? 1 : 2;
  m.ObsCount = n;
  m.VarCount = 2;
  m.VarCountRead = 2;
  m.VarNames[2] = "x";
  m.YName = "y";
  SetLength(m.VarData, n + 1, 3);
  SetLength(m.YValues, n + 1);
  SetLength(m.YFitted, n + 1);
  for (int i = 1; i <= n; ++i) {
    m.VarData[i][1] = 1;
    m.VarData[i][2] = d.x[i - 1];
    m.YValues[i] = d.y[i - 1];
  }
  RemoveConstantVariables();
  m.UseTestSet = d.testCount > 0;
  m.TestCount = d.testCount;
  m.FitCount = n - d.testCount;

  m.TermCount = 1 + static_cast<int>(d.terms.size());
  m.ColumnCount = m.TermCount + 1;
  SetLength(m.TermFactors, m.TermCount + 1, m.VarCount + 2);
  SetLength(m.TermFuncs, m.TermCount + 1, m.VarCount + 2);
  m.TermFactors[1] = {1, 1, 1, 0};
  m.TermFuncs[1] = {1, 0, 0, 0};
  for (int j = 2; j <= m.TermCount; ++j) {
    m.TermFactors[j] = {1, 2, 2, 0};
    m.TermFuncs[j] = {1, d.terms[j - 2], 0, 0};
  }
  SetLength(m.Design, n + 1, m.ColumnCount);
  for (int i = 1; i <= n; ++i) m.Design[i][1] = 1;
  for (int j = 2; j <= m.TermCount; ++j) FillTermColumn(j);
}

// As an open leaves it: the data set placed, the model fitted with its
// statistics and stored as model 1, the current one.
inline void OpenDataSetAsPlaced(const DataSet &d, bool heuristics = false) {
  LoadDataSet(d);
  ModelState &m = Model;
  m.UseHeuristics = heuristics;
  FitCurrentModel(true);
  ComputeCoefficientStats();
  AddToHistory();
  m.BestRSquared = RSquaredToBeat();
  m.BestShownRSquared = ShownRSquaredToBeat();
  m.CurrentModelId = 1;
}

// n rows of y = 3 + 2 ln x + 0.5 sqrt(x) + a little noise on x in [1, 50],
// with the model a0 + the given terms: the benchmarks' data.
inline DataSet GeneratedCurve(int n, const std::vector<int> &terms) {
  DataSet data;
  data.terms = terms;
  for (int i = 1; i <= n; ++i) {
    const Extended x = 1 + 49.0L * (i - 1) / (n - 1);
    data.x.push_back(x);
    data.y.push_back(3 + 2 * std::log(x) + 0.5L * std::sqrt(x) + 0.05L * std::sin(17.0L * i));
  }
  return data;
}

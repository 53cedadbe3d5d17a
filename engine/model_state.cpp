/*
 * Defines the program-wide Model and the helpers that reset it, clear it and check term counts.
 * RemoveConstantVariables recomputes the range of each variable column and drops the first column
 * whose range is zero, shifting later columns and names left. It repeats this until a full scan
 * removes nothing.
 */
#include "model_state.h"

#include "dyn_array.h"
#include "qr_fit.h"

ModelState Model;

void ResetModelState() { Model = ModelState{}; }

void RestrictToOneVariable() { Model.VarCount = 2; }

int CombinationCount(int n) {
  // 1 + 2 + ... + (n - 1), plus (n - 1)(n - 2) / 2 for n >= 3: (n - 1)^2.
  if (n < 1) return 0;
  // For n = 4: 1 + 2 + 3 = 6, plus 3·2/2 = 3, gives 9 = 3².
  return (n - 1) * (n - 1);
}

bool CanAddTerm(int terms, int rows) { return terms + 2 <= rows && terms < kMaxTerms; }

void ClearModelData() {
  ModelState &m = Model;
  SetLength(m.VarData, 0);
  SetLength(m.Design, 0);
  SetLength(m.DesignT, 0);
  SetLength(m.NormalInv, 0);
  SetLength(m.HistFactors, 0);
  SetLength(m.HistFuncs, 0);
  SetLength(m.HistRSquared, 0);
  SetLength(m.HistSe, 0);
  SetLength(m.HistDesc, 0);
  SetLength(m.YFitted, 0);
  SetLength(m.YValues, 0);
  SetLength(m.TermFactors, 0);
  SetLength(m.TermFuncs, 0);
  SetLength(m.NormalSaved, 0);
  m.NormalSavedRows = 0;
  SetLength(m.InvertScratch, 0);
  m.FitFailed = false;
  ReleaseQrWork();

  m.XtY.fill(0);
  m.Coef.fill(0);
  m.CoefStdErr.fill(0);
  m.CoefT.fill(0);
  m.CoefP.fill(0);
  m.CoefLower.fill(0);
  m.CoefUpper.fill(0);
  m.VarMin.fill(0);
  m.VarMax.fill(0);
  m.ShuffleOrder.fill(0);
}

namespace {

// Each column's extremes over all rows, kept as 64-bit doubles; the
// comparisons are strict and made in extended precision, so NaN changes
// nothing.
void ComputeRanges() {
  ModelState &m = Model;
  // The loop starts at column 2, after the constant column, and reads row 1 without a check, so
  // ObsCount must be at least 1.
  for (int j = 2; j <= m.VarCount; ++j) {
    double hi = static_cast<double>(m.VarData[1][j]);
    double lo = hi;
    for (int i = 2; i <= m.ObsCount; ++i) {
      const Extended v = m.VarData[i][j];
      if (v > hi) hi = static_cast<double>(v);
      if (v < lo) lo = static_cast<double>(v);
    }
    m.VarMax[j] = hi;
    m.VarMin[j] = lo;
  }
}

void RemoveColumn(int j) {
  ModelState &m = Model;
  m.VarCount -= 1;
  for (int k = j; k <= m.VarCount; ++k)
    for (int i = 1; i <= m.ObsCount; ++i) m.VarData[i][k] = m.VarData[i][k + 1];
  for (int k = j; k <= m.VarCount; ++k) m.VarNames[k] = m.VarNames[k + 1];
}

}  // namespace

int RemoveConstantVariables() {
  ModelState &m = Model;
  // With no rows, ComputeRanges would read a row 1 that is not there, so nothing is scanned.
  if (m.ObsCount < 1) return -1;
  for (;;) {
    ComputeRanges();
    bool removed = false;
    for (int j = 2; j <= m.VarCount; ++j) {
      if (m.VarMax[j] - m.VarMin[j] == 0) {
        RemoveColumn(j);
        removed = true;
        break;  // ranges again, scan again from column 2
      }
    }
    if (!removed) return -1;
  }
}

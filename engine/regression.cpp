/*
 * Fits by the normal equations. UpdateNormalMatrix fills DesignT and X'X in NormalSaved,
 * InvertNormalMatrix puts the inverse in NormalInv, X'y goes to XtY, and Coef = NormalInv·XtY.
 * Fitted values cover every row, the sums of squares only the fit rows 1..FitCount, and the test
 * rows FitCount+1..ObsCount give SSETest. FinishFitStatistics derives the rest. NormalSavedRows,
 * First and Last record the shape of the saved matrix so a refit of the same shape can reuse it.
 */
#include "regression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "dyn_array.h"
#include "equation_text.h"
#include "fit_kernel.h"
#include "parallel_for.h"

namespace {


// Entries of a square matrix outside rows and columns s..n become 0.
void ZeroOutside(TMacierzK &a, int s, int n) {
  // Example: s = 1, n = 3 on a 5×5 matrix zeroes rows 0 and 4 entirely and columns 0 and 4 of rows
  // 1..3; the cols bound guards rows shorter than s.
  const int size = static_cast<int>(a.size());
  for (int i = 0; i < size; ++i) {
    auto &row = a[i];
    const int cols = static_cast<int>(row.size());
    if (i < s || i > n) {
      for (int j = 0; j < cols; ++j) row[j] = 0;
      continue;
    }
    for (int j = 0; j < s && j < cols; ++j) row[j] = 0;
    for (int j = n + 1; j < cols; ++j) row[j] = 0;
  }
}

// NormalInv := the inverse of NormalSaved (rows and columns s..n), with the
// scaled second attempt of fit_kernel::InvertWithScaling.
void InvertNormalMatrix() {
  ModelState &m = Model;
  // NormalSaved is only the source; NormalInverted records whether any attempt succeeded.
  m.NormalInverted = fit_kernel::InvertWithScaling(m.NormalSaved, m.NormalInv, m.FirstCoef, m.TermCount,
                                                   [&](TMacierzK &a) { return InvertMatrix(a, m.TermCount); });
}

// Identical values, to the bit: the 64-bit mantissa and the sign/exponent word.
bool Same(const Extended &a, const Extended &b) {
  // Compares bit patterns rather than using ==, so 0 and -0 differ and a NaN matches an identical
  // NaN; it reads the first 10 bytes only, as an 80-bit Extended is laid out.
  std::uint64_t ma, mb;
  std::uint16_t ea, eb;
  std::memcpy(&ma, &a, 8);
  std::memcpy(&mb, &b, 8);
  std::memcpy(&ea, reinterpret_cast<const char *>(&a) + 8, 2);
  std::memcpy(&eb, reinterpret_cast<const char *>(&b) + 8, 2);
  return ma == mb && ea == eb;
}

Extended ColumnProduct(const TMacierzT &designT, int a, int b, int rows) {
  return fit_kernel::ColumnProduct(designT[a].data(), designT[b].data(), rows);
}

// DesignT and NormalSaved from Design. When they still hold the last fit of
// the same shape, only the columns whose values changed (a search's
// candidate) are transposed and only their sums recomputed: the other sums
// are the same products in the same order, so the matrix is the one a full
// rebuild would give, to the bit. On several threads each sum still runs on
// one thread in row order.
void UpdateNormalMatrix(int threads) {
  ModelState &m = Model;
  const int s = m.FirstCoef;
  const int p = m.TermCount;
  const int n = m.FitCount;
  // Reuse needs the saved first term, last term and row count to match and the arrays to have the
  // sizes that shape gives.
  const bool reuse = m.NormalSavedRows == n && m.NormalSavedFirst == s && m.NormalSavedLast == p &&
                     static_cast<int>(m.DesignT.size()) == p + 1 && static_cast<int>(m.NormalSaved.size()) == p + 1 &&
                     static_cast<int>(m.DesignT[p].size()) == n + 1;
  // Cleared first so that a fit interrupted midway makes the next call rebuild everything.
  m.NormalSavedRows = 0;  // invalid until complete
  SetLength(m.NormalSaved, m.ColumnCount, m.ColumnCount);
  if (!reuse) {
    TransposeDesign(m.Design, m.DesignT, p, n);
    BuildNormalMatrix(m.DesignT, m.NormalSaved, p, n);
  } else {
    bool changed[kMaxTerms + 1] = {};
    Extended *columns[kMaxTerms + 1] = {};
    for (int j = s; j <= p; ++j) columns[j] = m.DesignT[j].data();
    // Rows lo..hi into DesignT; changedHere[j] set for a column that differed.
    auto scan = [&](int lo, int hi, bool *changedHere) {
      for (int i = lo; i <= hi; ++i) {
        const Extended *row = m.Design[i].data();
        for (int j = s; j <= p; ++j) {
          Extended &t = columns[j][i];
          // A column counts as changed if any fit row differs by a single bit; DesignT is updated
          // in the same pass.
          if (!Same(row[j], t)) {
            t = row[j];
            changedHere[j] = true;
          }
        }
      }
    };
    if (threads <= 1) {  // the common small refit: no allocation at all
      scan(1, n, changed);
      // Only entries with a changed column are recomputed: with s = 1, p = 4 and only column 3
      // changed, (1,3), (2,3), (3,3) and (3,4) are redone, 4 of the 10.
      for (int a = s; a <= p; ++a)
        for (int b = a; b <= p; ++b)
          if (changed[a] || changed[b]) m.NormalSaved[a][b] = m.NormalSaved[b][a] = ColumnProduct(m.DesignT, a, b, n);
    } else {
      // One flag row per block of kRowPiece rows, so threads never write shared flags; with
      // kRowPiece 4 and n = 10 there are 3 blocks, and a range starting at row 5 is block 1.
      const int chunks = (n + kRowPiece - 1) / kRowPiece;
      std::vector<char> changedIn(static_cast<std::size_t>(chunks) * (p + 1), 0);
      ParallelForRows(threads, n, [&](int lo, int hi) {
        bool here[kMaxTerms + 1] = {};
        scan(lo, hi, here);
        const std::size_t chunk = static_cast<std::size_t>((lo - 1) / kRowPiece);
        for (int j = s; j <= p; ++j) changedIn[chunk * (p + 1) + j] = here[j];
      });
      // OR over the blocks gives the same changed[] as the single-thread scan.
      for (int chunk = 0; chunk < chunks; ++chunk)
        for (int j = s; j <= p; ++j) changed[j] = changed[j] || changedIn[static_cast<std::size_t>(chunk) * (p + 1) + j];
      std::vector<std::pair<int, int>> pairs;
      for (int a = s; a <= p; ++a)
        for (int b = a; b <= p; ++b)
          if (changed[a] || changed[b]) pairs.emplace_back(a, b);
      // Each entry is one task, so its sum keeps row order and matches the single-thread result.
      ParallelFor(threads, static_cast<int>(pairs.size()), [&](int q) {
        const auto [a, b] = pairs[q];
        m.NormalSaved[a][b] = m.NormalSaved[b][a] = ColumnProduct(m.DesignT, a, b, n);
      });
    }
  }
  // Recorded only after the matrix is complete.
  m.NormalSavedFirst = s;
  m.NormalSavedLast = p;
  m.NormalSavedRows = n;
}

}  // namespace

void TransposeDesign(const TMacierz &design, TMacierzT &designT, int lastTerm, int rows) {
  SetLength(designT, lastTerm + 1, rows + 1);
  const int s = Model.FirstCoef;
  Extended *columns[kMaxTerms + 1] = {};
  for (int j = s; j <= lastTerm; ++j) columns[j] = designT[j].data();
  // Reads Design a row at a time and scatters into the columns; columns below FirstCoef are left
  // untouched.
  for (int i = 1; i <= rows; ++i) {  // row by row: Design is stored by rows
    const Extended *row = design[i].data();
    for (int j = s; j <= lastTerm; ++j) columns[j][i] = row[j];
  }
}

void BuildNormalMatrix(const TMacierzT &designT, TMacierzK &target, int lastTerm, int rows) {
  const int s = Model.FirstCoef;
  // Only b >= a is summed; the mirror gives the lower triangle the same bits.
  for (int a = s; a <= lastTerm; ++a)
    for (int b = a; b <= lastTerm; ++b) target[a][b] = target[b][a] = ColumnProduct(designT, a, b, rows);
}

bool InvertMatrix(TMacierzK &a, int n) {
  const int s = Model.FirstCoef;
  // Scratch storage comes from Model.InvertScratch, sized to a only when GaussJordan asks for it.
  const bool inverted = fit_kernel::GaussJordan(a, s, n, [&]() -> TMacierzK & {
    TMacierzK &rows = Model.InvertScratch;
    SetLength(rows, static_cast<long long>(a.size()), static_cast<long long>(a.size()));
    return rows;
  });
  // On failure a is left as GaussJordan left it, without zeroing.
  if (inverted) ZeroOutside(a, s, n);
  return inverted;
}

namespace {

Extended RightHandSideEntry(const TMacierzT &designT, const TY &y, int a, int rows) {
  return fit_kernel::ColumnProduct(designT[a].data(), y.data(), rows);
}

}  // namespace

void BuildRightHandSide(const TMacierzT &designT, const TY &y, TermArray<kMaxTerms> &target, int lastTerm,
                        int rows) {
  for (int a = Model.FirstCoef; a <= lastTerm; ++a) target[a] = RightHandSideEntry(designT, y, a, rows);
}

void SolveCoefficients(const TMacierzK &inverse, const TermArray<kMaxTerms> &rhs, TermArray<kMaxTerms> &target,
                       int lastRowTerm, int lastColumnTerm) {
  const int s = Model.FirstCoef;
  for (int a = s; a <= lastRowTerm; ++a) {
    Extended sum = 0;
    // Product + running sum, in the same order as the other sums.
    for (int b = s; b <= lastColumnTerm; ++b) sum = inverse[a][b] * rhs[b] + sum;
    target[a] = sum;
  }
}

void FinishFitStatistics() {
  ModelState &m = Model;
  const int s = m.FirstCoef;
  const int p = m.TermCount;
  const int n = m.FitCount;
  m.RSquared = m.SSR / m.SST;
  if (m.RSquared < 0) m.RSquared = 0;

  m.RmsTest = 0;
  if (m.UseTestSet) {
    m.RmsTest = std::sqrt(m.SSETest / m.TestCount);
    // A model that fits its own rows exactly but misses the test rows is
    // infinitely overfitted, not perfect: 0 only when both are 0.
    if (m.RmsFit == 0)
      m.RmsRatio = (m.RmsTest == 0) ? 0 : m.RmsTest / m.RmsFit;
    else
      m.RmsRatio = m.RmsTest / m.RmsFit;
  }

  // The divisor is n minus the number of coefficients: with n = 20, p = 4, s = 1 it is 16; with s
  // = 2 it is 17.
  m.StdErrSe = std::sqrt(m.SSE / (n - 1 - (p - s)));
  // Without an intercept (s = 2) DfTotal is n, not n - 1, and DfError works out to n - p + 1.
  m.DfTotal = (n - 1) + (s - 1);
  m.DfRegression = p - 1;
  m.DfError = m.DfTotal - m.DfRegression;
  if (m.RSquared == 0)
    m.AdjRSquared = 0;
  else
    m.AdjRSquared = 1 - (1 - m.RSquared) * (n - 1) / (n - p + s - 1);

  m.MSR = m.SSR / m.DfRegression;
  m.MSE = m.SSE / m.DfError;
  // A zero MSE gives infinity when MSR is positive and NaN when MSR is also 0.
  if (m.MSE != 0)
    m.FComputed = m.MSR / m.MSE;
  else if (m.MSR > 0)
    m.FComputed = std::numeric_limits<Extended>::infinity();  // an exact fit
  else
    m.FComputed = std::numeric_limits<Extended>::quiet_NaN();
}

void FitModel(bool withText, int threads) {
  ModelState &m = Model;
  const int s = m.FirstCoef;
  const int p = m.TermCount;
  const int n = m.FitCount;

  // Column 0 is unused: terms are indexed from 1, so p terms need p + 1 columns.
  m.ColumnCount = p + 1;
  SetLength(m.NormalInv, m.ColumnCount, m.ColumnCount);
  SetLength(m.Design, m.ObsCount + 1, m.ColumnCount);
  UpdateNormalMatrix(threads);
  InvertNormalMatrix();
  if (threads > 1) {
    // Each X'y entry is its own task, and its sum still runs over the rows in order.
    ParallelFor(threads, p - s + 1, [&](int q) { m.XtY[s + q] = RightHandSideEntry(m.DesignT, m.YValues, s + q, n); });
  } else {
    BuildRightHandSide(m.DesignT, m.YValues, m.XtY, p, n);
  }
  SolveCoefficients(m.NormalInv, m.XtY, m.Coef, p, p);

  SetLength(m.YFitted, m.ObsCount + 1);
  // Every row, test rows included, so SSETest can use YFitted below.
  ParallelForRows(threads, m.ObsCount, [&](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) {
      const auto &row = m.Design[i];
      Extended fitted = 0;
      for (int j = s; j <= p; ++j) fitted = row[j] * m.Coef[j] + fitted;
      m.YFitted[i] = fitted;
    }
  });

  Extended sse = 0, sumY2 = 0, sumY = 0;
  for (int i = 1; i <= n; ++i) {
    const Extended y = m.YValues[i];
    const Extended e = y - m.YFitted[i];
    sumY2 = sumY2 + y * y;
    sse = sse + e * e;
    sumY = sumY + y;
  }
  m.SSE = sse;
  m.SumY2 = sumY2;
  // Without an intercept MeanY is 0, so SST is the uncentred SumY2.
  m.MeanY = (s == 1) ? sumY / n : 0;
  m.RmsFit = std::sqrt(m.SSE / n);

  m.NMeanY2 = m.MeanY * m.MeanY * n;
  // A difference of two large sums; it can lose digits when Y lies far from zero compared with its
  // spread.
  m.SST = m.SumY2 - m.NMeanY2;
  // Rounding can make SSR slightly negative; FinishFitStatistics then sets R-squared to 0.
  m.SSR = m.SST - m.SSE;
  if (m.UseTestSet) {
    Extended sseTest = 0;
    for (int i = n + 1; i <= m.ObsCount; ++i) {
      const Extended e = m.YValues[i] - m.YFitted[i];
      sseTest = sseTest + e * e;
    }
    m.SSETest = sseTest;
  }
  FinishFitStatistics();

  if (withText) {
    m.ModelText = BuildEquationText(
        p, [&](int j) { return m.TermFactors[j][0]; }, [&](int j, int f) { return m.TermFuncs[j][f]; },
        [&](int j, int f) { return m.TermFactors[j][f + 1]; });
  }
}

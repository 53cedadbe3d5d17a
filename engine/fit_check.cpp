#include "fit_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model_state.h"
#include "parallel_for.h"
#include "qr_fit.h"
#include "regression.h"

namespace {

constexpr Extended kUnitRoundoff = 0x1p-64L;  // half an ulp of 1 in 64 bits

// The grid shows eight significant digits: the normal equations' numbers
// stand while they are off by at most one part in 10^9, a digit beyond.
constexpr Extended kLargestError = 1e-9L;

// The QR fit's numbers may be off by about its condition times the unit
// roundoff; past one part in 10^8 not every digit shown could be trusted and
// the columns count as dependent to the working precision.
constexpr Extended kLargestQrCondition = 1e-8L / kUnitRoundoff;

// A fitted value formed from terms of sum |term| is off by a few roundings
// of that sum: residuals below this are noise.
constexpr Extended kNoiseUlps = 16;

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

bool Finite(Extended x) { return std::isfinite(x); }

// Every number of the fit is one: nothing infinite, no variance at or
// below 0, no negative sum of squares.
bool Possible() {
  const ModelState &m = Model;
  for (int j = m.FirstCoef; j <= m.TermCount; ++j)
    if (!Finite(m.Coef[j]) || !(m.NormalInv[j][j] > 0) || !Finite(m.NormalInv[j][j])) return false;
  for (int i = 1; i <= m.ObsCount; ++i)
    if (!Finite(m.YFitted[i])) return false;
  return m.SST > 0 && Finite(m.SST) && m.SSR >= 0 && Finite(m.SSR) && Finite(m.SSE) && Finite(m.RSquared) &&
         Finite(m.AdjRSquared) && Finite(m.StdErrSe) && Finite(m.MSR) && Finite(m.MSE) && Finite(m.RmsFit) &&
         Finite(m.RmsTest);
}

// How far the normal equations' numbers may be from the least-squares ones,
// estimated from what they left, relative to each number. The residuals'
// correlation with the terms is what a correct solution leaves at zero:
// delta = (X'X)^-1 X'r is, to first order, the coefficients' error, and
// delta' X'X delta the excess of SSE over its least value. For the inverse,
// C (I - A C) is its own error to first order. Sums that cancel (SST from
// SumY2, fitted values from large terms) are bounded by their rounding.
// Residuals at the level of that rounding (an exact fit) and coefficients
// that are 0 but for it are rounding in any computation: their own digits
// are not held against the fit.
bool NormalNumbersAccurate(int threads) {
  const ModelState &m = Model;
  const int s = m.FirstCoef, p = m.TermCount, n = m.FitCount;
  const TMacierzK &a = m.NormalSaved;
  const TMacierzK &c = m.NormalInv;
  if (n < 1) return false;

  if (s == 1 && !(m.SumY2 * kUnitRoundoff <= kLargestError * m.SST)) return false;

  // The largest sum of |term| that a fitted value adds up.
  const int pieces = (n + kRowPiece - 1) / kRowPiece;
  std::vector<Extended> largest(pieces, 0);
  ForPieces(threads, 0, n, [&](int lo, int hi) {
    Extended most = 0;
    for (int i = lo + 1; i <= hi; ++i) {
      const auto &row = m.Design[i];
      Extended terms = 0;
      for (int j = s; j <= p; ++j) terms += std::fabs(row[j] * m.Coef[j]);
      most = std::max(most, terms);
    }
    largest[lo / kRowPiece] = most;
  });
  const Extended largestTerms = *std::max_element(largest.begin(), largest.end());
  const Extended noise = kNoiseUlps * kUnitRoundoff * largestTerms;  // a fitted value's rounding
  if (m.RmsFit > noise && !(largestTerms * kUnitRoundoff <= kLargestError * m.RmsFit)) return false;

  // X'r over the fit rows, from the transposed design.
  std::vector<Extended> xtr, delta(p + 1, 0);
  PieceSums(threads, 0, n, p - s + 1, xtr,
            [&](int q, int i) { return m.DesignT[s + q][i + 1] * (m.YValues[i + 1] - m.YFitted[i + 1]); });
  xtr.insert(xtr.begin(), s, 0);  // index by term
  // A coefficient's scale: itself, or a thousandth of its standard error
  // when it is near 0; an error no larger than the residuals' rounding gives
  // it is rounding in any computation.
  for (int j = s; j <= p; ++j) {
    for (int k = s; k <= p; ++k) delta[j] += c[j][k] * xtr[k];
    const Extended root = std::sqrt(std::fabs(c[j][j]));
    const Extended scale = std::max(std::fabs(m.Coef[j]), 1e-3L * root * m.StdErrSe);
    if (!(std::fabs(delta[j]) <= std::max(kLargestError * scale, root * noise))) return false;
  }
  Extended excess = 0;
  for (int j = s; j <= p; ++j)
    for (int k = s; k <= p; ++k) excess += delta[j] * a[j][k] * delta[k];
  if (!(excess <= std::max(kLargestError * m.SSE, n * noise * noise))) return false;

  // Column j of I - A C, then row j of C times it: the error of C[j][j].
  std::vector<Extended> residual(p + 1);
  for (int j = s; j <= p; ++j) {
    for (int k = s; k <= p; ++k) {
      Extended product = 0;
      for (int l = s; l <= p; ++l) product += a[k][l] * c[l][j];
      residual[k] = (k == j ? 1 : 0) - product;
    }
    Extended error = 0;
    for (int k = s; k <= p; ++k) error += c[j][k] * residual[k];
    if (!(std::fabs(error) <= kLargestError * c[j][j])) return false;
  }
  return true;
}

// Nothing of a failed fit may pass for a number.
void MarkFailed() {
  ModelState &m = Model;
  m.FitFailed = true;
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) {
    m.Coef[j] = kNaN;
    for (int k = m.FirstCoef; k <= m.TermCount; ++k) m.NormalInv[j][k] = kNaN;
  }
  for (int i = 1; i <= m.ObsCount; ++i) m.YFitted[i] = kNaN;
  m.SSE = m.SST = m.SSR = m.RSquared = m.AdjRSquared = m.StdErrSe = kNaN;
  m.MSR = m.MSE = m.FComputed = m.RmsFit = m.RmsTest = kNaN;
  if (m.UseTestSet) m.SSETest = m.RmsRatio = kNaN;
}

}  // namespace

FitOutcome CheckCurrentFit(int threads) {
  Model.FitFailed = false;
  Model.NormalRSquared = Model.RSquared;
  if (Model.NormalInverted && Possible() && NormalNumbersAccurate(threads)) return FitOutcome::Normal;
  if (RefitByQr(kLargestQrCondition, threads) && Possible()) return FitOutcome::Stable;
  MarkFailed();
  return FitOutcome::Failed;
}

long double RSquaredToBeat() { return Model.FitFailed ? 0 : Model.NormalRSquared; }
long double ShownRSquaredToBeat() { return Model.FitFailed ? 0 : Model.RSquared; }

FitOutcome FitCurrentModel(bool withText, int threads) {
  FitModel(withText, threads);
  return CheckCurrentFit(threads);
}

#include "qr_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dyn_array.h"
#include "model_state.h"
#include "parallel_for.h"
#include "regression.h"

namespace {

// The fit rows of the design, column by column, shifted and scaled by a
// power of two to a 2-norm in [0.5, 1), then factorised in place.
struct Work {
  std::vector<std::vector<Extended>> columns;  // [column][fit row - 1]
  std::vector<int> exponent;                   // column = (term - shift) * 2^-exponent
  std::vector<Extended> shift;                 // [term]
  std::vector<Extended> diagonal;              // R's diagonal once factorised
  std::vector<Extended> z;                     // shifted Y, then Q'(shifted Y)
  std::vector<Extended> residual;              // [row - 1], every row
};

// Multiplies by 2^-e, exactly: one multiply where 2^-e is a normal number.
void ScaleDown(std::vector<Extended> &column, int e) {
  if (e > -16000 && e < 16000) {
    const Extended factor = std::ldexp(1.0L, -e);
    for (Extended &v : column) v *= factor;
  } else {
    for (Extended &v : column) v = std::ldexp(v, -e);
  }
}

// The value of `value` in a middle fit row when every fit value lies within
// a factor of two of it (the subtraction is then exact), else 0.
template <class Value>
Extended ExactShift(int n, Value value) {
  const Extended c = value((n + 1) / 2);
  const Extended low = std::fabs(c) / 2, high = std::fabs(c) * 2;
  for (int i = 1; i <= n; ++i) {
    const Extended v = value(i);
    if (!(std::fabs(v) >= low && std::fabs(v) <= high) || std::signbit(v) != std::signbit(c)) return 0;
  }
  return c;
}

// Shifts (with an intercept) and scales every column, each on a thread of
// its own; false when a column is all zero or not finite.
bool Scale(Work &w, int threads) {
  const ModelState &m = Model;
  const int s = m.FirstCoef, n = m.FitCount, k = m.TermCount - s + 1;
  w.columns.resize(k);
  w.exponent.assign(k, 0);
  w.shift.assign(m.TermCount + 1, 0);
  std::vector<char> usable(k, 0);
  ParallelFor(threads, k, [&](int c) {
    const int j = s + c;
    const Extended *fit = m.DesignT[j].data();  // the fit rows of column j, from 1
    if (s == 1 && j >= 2) w.shift[j] = ExactShift(n, [&](int i) { return fit[i]; });
    auto &col = w.columns[c];
    col.resize(n);
    Extended largest = 0;
    for (int i = 1; i <= n; ++i) {
      col[i - 1] = fit[i] - w.shift[j];
      largest = std::max(largest, std::fabs(col[i - 1]));
    }
    if (!(largest > 0) || !std::isfinite(largest)) return;
    // The norm only chooses the power of two: no need for every last bit.
    const Extended inverse = 1 / largest;
    Extended sum = 0;
    for (const Extended v : col) sum += (v * inverse) * (v * inverse);
    int e = 0;
    std::frexp(largest * std::sqrt(sum), &e);
    w.exponent[c] = e;
    ScaleDown(col, e);
    usable[c] = 1;
  });
  return std::all_of(usable.begin(), usable.end(), [](char u) { return u != 0; });
}

// Householder QR in place: R's strict upper triangle in the columns' first
// rows and its diagonal apart (each column keeps its reflection vector), the
// reflections applied to z as well. Sums over rows go piece by piece, the
// same on any number of threads. False when a column is dependent on the
// ones before it to the last bit.
bool Factorise(Work &w, int threads) {
  const int k = static_cast<int>(w.columns.size());
  const int n = static_cast<int>(w.z.size());
  w.diagonal.assign(k, 0);
  std::vector<std::vector<Extended> *> targets;
  std::vector<Extended> sums, factors;
  for (int c = 0; c < k; ++c) {
    auto &v = w.columns[c];
    PieceSums(threads, c, n, 1, sums, [&](int, int i) { return v[i] * v[i]; });
    const Extended norm2 = sums[0];
    const Extended norm = std::sqrt(norm2);
    if (!(norm > 0)) return false;
    const Extended alpha = v[c] > 0 ? -norm : norm;
    const Extended vv = norm2 - v[c] * alpha * 2 + alpha * alpha;  // |v|^2 once v[c] -= alpha
    v[c] -= alpha;
    w.diagonal[c] = alpha;

    targets.clear();
    for (int d = c + 1; d < k; ++d) targets.push_back(&w.columns[d]);
    targets.push_back(&w.z);
    const int count = static_cast<int>(targets.size());
    PieceSums(threads, c, n, count, sums, [&](int t, int i) { return v[i] * (*targets[t])[i]; });
    factors.resize(count);
    for (int t = 0; t < count; ++t) factors[t] = 2 * sums[t] / vv;
    ForPieces(threads, c, n, [&](int lo, int hi) {
      for (int t = 0; t < count; ++t) {
        auto &x = *targets[t];
        for (int i = lo; i < hi; ++i) x[i] -= factors[t] * v[i];
      }
    });
  }
  return true;
}

// Kept between fits while a data set is open, as a search refits one model
// after another; released with the data set (ReleaseQrWork).
Work work;

// R(a, b) for a <= b.
Extended R(const Work &w, int a, int b) { return a == b ? w.diagonal[a] : w.columns[b][a]; }

using Matrix = std::vector<std::vector<Extended>>;

// inv := R^-1, upper triangular, column by column; the 1-norm condition of
// R, the scaled design's.
Extended InvertR(const Work &w, Matrix &inv) {
  const int k = static_cast<int>(w.diagonal.size());
  inv.assign(k, std::vector<Extended>(k, 0));
  for (int e = 0; e < k; ++e) {
    for (int a = e; a >= 0; --a) {
      Extended sum = (a == e) ? 1 : 0;
      for (int b = a + 1; b <= e; ++b) sum -= R(w, a, b) * inv[b][e];
      inv[a][e] = sum / R(w, a, a);
    }
  }
  Extended normR = 0, normInv = 0;
  for (int b = 0; b < k; ++b) {
    Extended sumR = 0, sumInv = 0;
    for (int a = 0; a <= b; ++a) {
      sumR += std::fabs(R(w, a, b));
      sumInv += std::fabs(inv[a][b]);
    }
    normR = std::max(normR, sumR);
    normInv = std::max(normInv, sumInv);
  }
  return normR * normInv;
}

// Coef and NormalInv of the model: the shifted, scaled problem solved by
// back substitution, then in the model's units. The shifted problem's
// coefficients go to `shifted`.
void StoreCoefficients(const Work &w, const Matrix &inv, Extended yShift, std::vector<Extended> &shifted) {
  ModelState &m = Model;
  const int s = m.FirstCoef, p = m.TermCount, k = p - s + 1;
  std::vector<Extended> beta(k);
  for (int a = k - 1; a >= 0; --a) {
    Extended sum = w.z[a];
    for (int b = a + 1; b < k; ++b) sum -= R(w, a, b) * beta[b];
    beta[a] = sum / R(w, a, a);
  }
  shifted.resize(k);
  for (int c = 0; c < k; ++c) shifted[c] = std::ldexp(beta[c], -w.exponent[c]);

  // (X'X)^-1 of the shifted design: S R^-1 R^-T S.
  Matrix cov(k, std::vector<Extended>(k, 0));
  for (int a = 0; a < k; ++a)
    for (int c = a; c < k; ++c) {
      Extended sum = 0;
      for (int t = c; t < k; ++t) sum += inv[a][t] * inv[c][t];
      cov[a][c] = cov[c][a] = std::ldexp(sum, -w.exponent[a] - w.exponent[c]);
    }

  SetLength(m.NormalInv, p + 1, p + 1);
  for (auto &row : m.NormalInv) std::fill(row.begin(), row.end(), 0);
  for (int a = 0; a < k; ++a)
    for (int c = 0; c < k; ++c) m.NormalInv[s + a][s + c] = cov[a][c];
  for (int c = 0; c < k; ++c) m.Coef[s + c] = shifted[c];
  if (s != 1) return;

  // Back to the unshifted design: a0 = a0' + y shift - sum of shift_j a_j,
  // and the covariance T C T' with T's first row (1, -shift_2, ...).
  const std::vector<Extended> &shift = w.shift;
  Extended moved = 0;
  for (int j = 2; j <= p; ++j) moved += shift[j] * m.Coef[j];
  m.Coef[1] = (shifted[0] + yShift) - moved;
  std::vector<Extended> row(k, 0);  // (T C) first row
  for (int c = 0; c < k; ++c) {
    Extended sum = cov[0][c];
    for (int a = 1; a < k; ++a) sum -= shift[1 + a] * cov[a][c];
    row[c] = sum;
  }
  Extended corner = row[0];
  for (int c = 1; c < k; ++c) corner -= row[c] * shift[1 + c];
  m.NormalInv[1][1] = corner;
  for (int c = 1; c < k; ++c) m.NormalInv[1][1 + c] = m.NormalInv[1 + c][1] = row[c];
}

// Fitted values, residuals and the sums of squares, from the shifted design
// where no large values cancel; then the statistics that follow.
void StoreFit(Work &w, const std::vector<Extended> &shifted, Extended yShift, int threads) {
  ModelState &m = Model;
  const int s = m.FirstCoef, p = m.TermCount, n = m.FitCount, obs = m.ObsCount, k = p - s + 1;
  const bool intercept = s == 1;
  const std::vector<Extended> &shift = w.shift;
  SetLength(m.YFitted, obs + 1);
  w.residual.resize(obs);
  ForPieces(threads, 0, obs, [&](int lo, int hi) {
    for (int i = lo + 1; i <= hi; ++i) {
      const auto &row = m.Design[i];
      Extended fitted = 0;
      for (int c = 0; c < k; ++c) fitted += (row[s + c] - shift[s + c]) * shifted[c];
      w.residual[i - 1] = (m.YValues[i] - yShift) - fitted;
      m.YFitted[i] = yShift + fitted;
    }
  });
  std::vector<Extended> sums;
  PieceSums(threads, 0, n, 3, sums, [&](int d, int i) {
    const Extended y = m.YValues[i + 1];
    return d == 0 ? w.residual[i] * w.residual[i] : d == 1 ? y - yShift : y * y;
  });
  const Extended sse = sums[0], sumY2 = sums[2];
  const Extended meanShifted = intercept ? sums[1] / n : 0;
  PieceSums(threads, 0, n, 1, sums, [&](int, int i) {
    const Extended d = intercept ? (m.YValues[i + 1] - yShift) - meanShifted : m.YValues[i + 1];
    return d * d;
  });
  const Extended sst = sums[0];
  m.SSE = sse;
  m.SumY2 = sumY2;
  m.MeanY = intercept ? yShift + meanShifted : 0;
  m.NMeanY2 = m.MeanY * m.MeanY * n;
  m.RmsFit = std::sqrt(sse / n);
  m.SST = sst;
  // Least squares never leaves more than the total: a negative difference is
  // rounding at the level of nothing explained.
  m.SSR = std::max<Extended>(sst - sse, 0);
  if (m.UseTestSet) {
    PieceSums(threads, n, obs, 1, sums, [&](int, int i) { return w.residual[i] * w.residual[i]; });
    m.SSETest = sums[0];
  }
  FinishFitStatistics();
}

}  // namespace

bool RefitByQr(Extended maxCondition, int threads) {
  ModelState &m = Model;
  const int s = m.FirstCoef, n = m.FitCount, k = m.TermCount - s + 1;
  if (k < 1 || n < k) return false;

  Work &w = work;
  if (!Scale(w, threads)) return false;
  const Extended yShift = s == 1 ? ExactShift(n, [&](int i) { return m.YValues[i]; }) : 0;
  w.z.resize(n);
  for (int i = 1; i <= n; ++i) w.z[i - 1] = m.YValues[i] - yShift;
  if (!Factorise(w, threads)) return false;

  Matrix inv;
  if (!(InvertR(w, inv) <= maxCondition)) return false;
  std::vector<Extended> shifted;
  StoreCoefficients(w, inv, yShift, shifted);
  StoreFit(w, shifted, yShift, threads);
  return true;
}

void ReleaseQrWork() { work = Work{}; }

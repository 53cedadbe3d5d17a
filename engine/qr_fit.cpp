#include "qr_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dyn_array.h"
#include "model_state.h"
#include "regression.h"

namespace {

Extended lastCondition = 0;


// Column c of the work matrix holds term s + c over the fit rows, shifted
// and scaled by a power of two to a 2-norm in [0.5, 1).
struct ScaledDesign {
  std::vector<std::vector<Extended>> columns;  // [column][fit row - 1]
  std::vector<int> exponent;                   // column = term * 2^-exponent
};

// Fills the work matrix; false when a column is all zero or not finite.
bool Scale(const std::vector<Extended> &shift, ScaledDesign &w) {
  const ModelState &m = Model;
  const int s = m.FirstCoef, n = m.FitCount, k = m.TermCount - s + 1;
  w.columns.assign(k, std::vector<Extended>(n));
  w.exponent.assign(k, 0);
  for (int c = 0; c < k; ++c) {
    const int j = s + c;
    auto &col = w.columns[c];
    Extended largest = 0;
    for (int i = 1; i <= n; ++i) {
      col[i - 1] = m.Design[i][j] - shift[j];
      largest = std::max(largest, std::fabs(col[i - 1]));
    }
    if (!(largest > 0) || !std::isfinite(largest)) return false;
    Extended sum = 0;
    for (const Extended v : col) sum += (v / largest) * (v / largest);
    int e = 0;
    std::frexp(largest * std::sqrt(sum), &e);
    w.exponent[c] = e;
    for (Extended &v : col) v = std::ldexp(v, -e);
  }
  return true;
}

// Householder QR in place: R's upper triangle in the columns' first rows, the
// reflections applied to z as well. False when a column is dependent on the
// ones before it to the last bit.
bool Factorise(ScaledDesign &w, std::vector<Extended> &z) {
  const int k = static_cast<int>(w.columns.size());
  const int n = static_cast<int>(z.size());
  std::vector<Extended> v(n);
  for (int c = 0; c < k; ++c) {
    auto &col = w.columns[c];
    Extended norm2 = 0;
    for (int i = c; i < n; ++i) norm2 += col[i] * col[i];
    const Extended norm = std::sqrt(norm2);
    if (!(norm > 0)) return false;
    const Extended alpha = col[c] > 0 ? -norm : norm;
    for (int i = c; i < n; ++i) v[i] = col[i];
    v[c] -= alpha;
    const Extended vv = norm2 - col[c] * alpha * 2 + alpha * alpha;  // |v|^2
    auto reflect = [&](std::vector<Extended> &x) {
      Extended dot = 0;
      for (int i = c; i < n; ++i) dot += v[i] * x[i];
      const Extended f = 2 * dot / vv;
      for (int i = c; i < n; ++i) x[i] -= f * v[i];
    };
    for (int d = c + 1; d < k; ++d) reflect(w.columns[d]);
    reflect(z);
    col[c] = alpha;
  }
  return true;
}

// R(a, b) for a <= b.
Extended R(const ScaledDesign &w, int a, int b) { return w.columns[b][a]; }

}  // namespace

Extended LastQrCondition() { return lastCondition; }

bool RefitByQr(Extended maxCondition) {
  ModelState &m = Model;
  const int s = m.FirstCoef, p = m.TermCount, n = m.FitCount, obs = m.ObsCount;
  const int k = p - s + 1;
  const bool intercept = s == 1;
  if (k < 1 || n < k) return false;

  // The shift: a column, and Y, whose fit values all lie within a factor of
  // two of its value in a middle fit row gives up that value, exactly. Only
  // with an intercept, which absorbs it.
  std::vector<Extended> shift(p + 1, 0);
  Extended yShift = 0;
  if (intercept) {
    const int middle = (n + 1) / 2;
    auto exactShift = [&](auto value) -> Extended {
      const Extended c = value(middle);
      for (int i = 1; i <= n; ++i) {
        const Extended v = value(i);
        if (!(v / c >= 0.5L && v / c <= 2)) return 0;
      }
      return c;
    };
    for (int j = 2; j <= p; ++j) shift[j] = exactShift([&](int i) { return m.Design[i][j]; });
    yShift = exactShift([&](int i) { return m.YValues[i]; });
  }

  ScaledDesign w;
  if (!Scale(shift, w)) return false;
  std::vector<Extended> z(n);
  for (int i = 1; i <= n; ++i) z[i - 1] = m.YValues[i] - yShift;
  if (!Factorise(w, z)) return false;

  // R^-1, upper triangular, column by column; and the 1-norm condition of R.
  std::vector<std::vector<Extended>> inv(k, std::vector<Extended>(k, 0));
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
  const Extended condition = normR * normInv;
  if (!(condition <= maxCondition)) return false;
  lastCondition = condition;

  // Coefficients of the shifted, scaled problem by back substitution, then
  // in the model's units.
  std::vector<Extended> beta(k);
  for (int a = k - 1; a >= 0; --a) {
    Extended sum = z[a];
    for (int b = a + 1; b < k; ++b) sum -= R(w, a, b) * beta[b];
    beta[a] = sum / R(w, a, a);
  }
  std::vector<Extended> b(k);  // the shifted problem's coefficients
  for (int c = 0; c < k; ++c) b[c] = std::ldexp(beta[c], -w.exponent[c]);

  // (X'X)^-1 of the shifted design: S R^-1 R^-T S.
  std::vector<std::vector<Extended>> cov(k, std::vector<Extended>(k, 0));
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
  for (int c = 0; c < k; ++c) m.Coef[s + c] = b[c];
  if (intercept) {
    // Back to the unshifted design: a0 = a0' + y shift - sum of shift_j a_j,
    // and the covariance T C T' with T's first row (1, -shift_2, ...).
    Extended shifted = 0;
    for (int j = 2; j <= p; ++j) shifted += shift[j] * m.Coef[j];
    m.Coef[1] = (b[0] + yShift) - shifted;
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

  // Fitted values and residuals from the shifted design, where no large
  // values cancel.
  SetLength(m.YFitted, obs + 1);
  Extended sse = 0, sseTest = 0, sumShiftedY = 0, sumY2 = 0;
  for (int i = 1; i <= obs; ++i) {
    const auto &row = m.Design[i];
    Extended fitted = 0;
    for (int c = 0; c < k; ++c) fitted += (row[s + c] - shift[s + c]) * b[c];
    const Extended e = (m.YValues[i] - yShift) - fitted;
    m.YFitted[i] = yShift + fitted;
    if (i <= n) {
      sse += e * e;
      sumShiftedY += m.YValues[i] - yShift;
      sumY2 += m.YValues[i] * m.YValues[i];
    } else {
      sseTest += e * e;
    }
  }
  const Extended meanShifted = intercept ? sumShiftedY / n : 0;
  Extended sst = 0;
  for (int i = 1; i <= n; ++i) {
    const Extended d = intercept ? (m.YValues[i] - yShift) - meanShifted : m.YValues[i];
    sst += d * d;
  }
  m.SSE = sse;
  m.SumY2 = sumY2;
  m.MeanY = intercept ? yShift + meanShifted : 0;
  m.NMeanY2 = m.MeanY * m.MeanY * n;
  m.RmsFit = std::sqrt(sse / n);
  m.SST = sst;
  // Least squares never leaves more than the total: a negative difference is
  // rounding at the level of nothing explained.
  m.SSR = std::max<Extended>(sst - sse, 0);
  if (m.UseTestSet) m.SSETest = sseTest;
  FinishFitStatistics();
  return true;
}

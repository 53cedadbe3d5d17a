#pragma once

#include <cmath>

#include "extended.h"
#include "model_state.h"

// The matrix steps of the fit, written once for any square matrix type whose
// rows index as m[i][j]: the fit of the current model runs them on the
// engine's arrays, a search's candidate fits on their own work matrices.
// One text of the code means the same operations in the same order, so both
// give the same values to the bit.

namespace fit_kernel {

// The smallest pivot the inversion accepts: absolute, not relative.
constexpr Extended kPivotThreshold = 1e-7L;

// Gauss-Jordan inversion in place of rows and columns s..n, pivot chosen in
// the current row; false (matrix left partly processed) when a pivot is below
// the threshold. scratch() gives a matrix of the same shape, needed only to
// undo pivots off the diagonal; entries outside s..n are left as they are.
template <class M, class Scratch>
bool GaussJordan(M &a, int s, int n, Scratch scratch) {
  bool used[kMaxTerms + 1] = {};
  int pivotColumn[kMaxTerms + 1] = {};

  for (int k = s; k <= n; ++k) {
    auto &&rowK = a[k];
    Extended max = 0;
    int c = 0;
    for (int j = s; j <= n; ++j) {
      if (!used[j] && std::fabs(rowK[j]) > max) {
        max = std::fabs(rowK[j]);
        c = j;
      }
    }
    if (max < kPivotThreshold) return false;

    const Extended pivot = rowK[c];
    for (int i = s; i <= n; ++i) {
      if (i == k) continue;
      auto &&rowI = a[i];
      const Extended aic = rowI[c];
      for (int j = s; j <= n; ++j) {
        if (j == c) continue;
        rowI[j] = rowI[j] - (aic * rowK[j]) / pivot;
      }
    }
    for (int i = s; i <= n; ++i)
      if (i != k) a[i][c] = (-a[i][c]) / pivot;
    for (int j = s; j <= n; ++j)
      if (j != c) rowK[j] = rowK[j] / pivot;
    rowK[c] = 1 / pivot;
    pivotColumn[k] = c;
    used[c] = true;
  }

  bool diagonal = true;
  for (int k = s; k <= n; ++k) diagonal = diagonal && pivotColumn[k] == k;
  if (!diagonal) {
    // Undo the pivot choice: row k goes to row c(k), then column c(k) to column k.
    auto &&rows = scratch();
    for (int k = s; k <= n; ++k)
      for (int j = s; j <= n; ++j) rows[pivotColumn[k]][j] = a[k][j];
    for (int j = s; j <= n; ++j)
      for (int k = s; k <= n; ++k) a[j][k] = rows[j][pivotColumn[k]];
  }
  return true;
}

// inverse := the inverse of rows and columns s..n of saved. When the plain
// inversion meets a pivot below the threshold only because of the data's
// units (X in 1e-5, say), the matrix scaled by powers of two to a unit
// diagonal inverts; scaling by powers of two is exact, so nothing but the
// pivot sizes changes. A successful plain inversion is used as it is. When
// both fail, the fit goes on with the matrix as the plain inversion leaves
// it, and the result is false. invert(matrix) inverts in place and tells
// whether it succeeded.
template <class M, class Invert>
bool InvertWithScaling(const M &saved, M &inverse, int s, int n, Invert invert) {
  for (int a = s; a <= n; ++a)
    for (int b = s; b <= n; ++b) inverse[a][b] = saved[a][b];
  if (invert(inverse)) return true;

  int scale[kMaxTerms + 1] = {};
  for (int j = s; j <= n; ++j) {
    const Extended d = saved[j][j];
    int exponent = 0;
    if (std::isfinite(d) && d > 0) {
      std::frexp(d, &exponent);
      scale[j] = -(exponent / 2);
    }
  }
  for (int a = s; a <= n; ++a)
    for (int b = s; b <= n; ++b) inverse[a][b] = std::ldexp(saved[a][b], scale[a] + scale[b]);
  if (invert(inverse)) {
    for (int a = s; a <= n; ++a)
      for (int b = s; b <= n; ++b) inverse[a][b] = std::ldexp(inverse[a][b], scale[a] + scale[b]);
    return true;
  }

  for (int a = s; a <= n; ++a)
    for (int b = s; b <= n; ++b) inverse[a][b] = saved[a][b];
  invert(inverse);
  return false;
}

// sum over i = 1..rows of xb[i] * xa[i], each step product + running sum.
inline Extended ColumnProduct(const Extended *xa, const Extended *xb, int rows) {
  Extended sum = 0;
  for (int i = 1; i <= rows; ++i) sum = xb[i] * xa[i] + sum;
  return sum;
}

}  // namespace fit_kernel

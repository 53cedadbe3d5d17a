#pragma once

#include <algorithm>

#include "extended.h"

// The row loops of a candidate fit, arranged for speed without touching the
// arithmetic: every sum still takes its terms in row order, each step
// product + running sum, and every fitted value still adds its terms in
// column order. Only the order in which independent sums advance, and where
// their running values live, differs.

namespace row_kernels {

// sums[q] := sources[q][i] * v[i] + sums[q] for i = lo..hi, with up to four
// running sums held in registers (x87 has eight) instead of memory.
template <int G>
inline void AccumulateGroup(const Extended *v, const Extended *const *sources, Extended *sums, int lo, int hi) {
  Extended acc[G];
  const Extended *src[G];
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    acc[g] = sums[g];
    src[g] = sources[g];
  }
  for (int i = lo; i <= hi; ++i) {
    const Extended vi = v[i];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) acc[g] = src[g][i] * vi + acc[g];
  }
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) sums[g] = acc[g];
}

// Every sums[q] over rows lo..hi, q = 0..count-1, four at a time; the rows
// of v are read once per group, so callers pass blocks that stay in cache.
inline void AccumulateProducts(const Extended *v, const Extended *const *sources, Extended *sums, int count, int lo,
                               int hi) {
  int q = 0;
  for (; q + 4 <= count; q += 4) AccumulateGroup<4>(v, sources + q, sums + q, lo, hi);
  switch (count - q) {
    case 3: AccumulateGroup<3>(v, sources + q, sums + q, lo, hi); break;
    case 2: AccumulateGroup<2>(v, sources + q, sums + q, lo, hi); break;
    case 1: AccumulateGroup<1>(v, sources + q, sums + q, lo, hi); break;
    default: break;
  }
}

// sse + Σ (y[i] - fitted_i)² over rows lo..hi in row order, where fitted_i
// starts at `start` and adds cols[a][i] * coef[a] for a = 0..count-1 in that
// order. Four rows advance together so that each coefficient is loaded once
// for four products; each row's own chain of operations is unchanged.
inline Extended SumOfSquares(const Extended *const *cols, const Extended *coef, int count, Extended start,
                             const Extended *y, int lo, int hi, Extended sse) {
  int i = lo;
  for (; i + 3 <= hi; i += 4) {
    Extended f0 = start, f1 = start, f2 = start, f3 = start;
    for (int a = 0; a < count; ++a) {
      const Extended *c = cols[a];
      const Extended k = coef[a];
      f0 = c[i] * k + f0;
      f1 = c[i + 1] * k + f1;
      f2 = c[i + 2] * k + f2;
      f3 = c[i + 3] * k + f3;
    }
    const Extended e0 = y[i] - f0;
    sse = sse + e0 * e0;
    const Extended e1 = y[i + 1] - f1;
    sse = sse + e1 * e1;
    const Extended e2 = y[i + 2] - f2;
    sse = sse + e2 * e2;
    const Extended e3 = y[i + 3] - f3;
    sse = sse + e3 * e3;
  }
  for (; i <= hi; ++i) {
    Extended fitted = start;
    for (int a = 0; a < count; ++a) fitted = cols[a][i] * coef[a] + fitted;
    const Extended e = y[i] - fitted;
    sse = sse + e * e;
  }
  return sse;
}

}  // namespace row_kernels

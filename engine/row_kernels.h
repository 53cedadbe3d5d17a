#pragma once

#include <algorithm>

#include "extended.h"
#include "packed_extended.h"

// The row loops of a candidate fit, arranged for speed without touching the
// arithmetic: every sum still takes its terms in row order, each step
// product + running sum, and every fitted value still adds its terms in
// column order. Only the order in which independent sums advance, and where
// their running values live, differs. Columns are read packed.

namespace row_kernels {

// sums[q] := sources[q][i] * v[i] + sums[q] for i = lo..hi, with up to four
// running sums held in registers (x87 has eight) instead of memory.
template <int G>
inline void AccumulateGroup(const PackedExtended *v, const PackedExtended *const *sources, Extended *sums, int lo,
                            int hi) {
  Extended acc[G];
  const PackedExtended *src[G];
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    acc[g] = sums[g];
    src[g] = sources[g];
  }
  for (int i = lo; i <= hi; ++i) {
    const Extended vi = Unpack(v[i]);
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) acc[g] = Unpack(src[g][i]) * vi + acc[g];
  }
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) sums[g] = acc[g];
}

// Every sums[q] over rows lo..hi, q = 0..count-1, four at a time; the rows
// of v are read once per group, so callers pass blocks that stay in cache.
inline void AccumulateProducts(const PackedExtended *v, const PackedExtended *const *sources, Extended *sums,
                               int count, int lo, int hi) {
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
inline Extended SumOfSquares(const PackedExtended *const *cols, const Extended *coef, int count, Extended start,
                             const PackedExtended *y, int lo, int hi, Extended sse) {
  int i = lo;
  for (; i + 3 <= hi; i += 4) {
    Extended f0 = start, f1 = start, f2 = start, f3 = start;
    for (int a = 0; a < count; ++a) {
      const PackedExtended *c = cols[a];
      const Extended k = coef[a];
      f0 = Unpack(c[i]) * k + f0;
      f1 = Unpack(c[i + 1]) * k + f1;
      f2 = Unpack(c[i + 2]) * k + f2;
      f3 = Unpack(c[i + 3]) * k + f3;
    }
    const Extended e0 = Unpack(y[i]) - f0;
    sse = sse + e0 * e0;
    const Extended e1 = Unpack(y[i + 1]) - f1;
    sse = sse + e1 * e1;
    const Extended e2 = Unpack(y[i + 2]) - f2;
    sse = sse + e2 * e2;
    const Extended e3 = Unpack(y[i + 3]) - f3;
    sse = sse + e3 * e3;
  }
  for (; i <= hi; ++i) {
    Extended fitted = start;
    for (int a = 0; a < count; ++a) fitted = Unpack(cols[a][i]) * coef[a] + fitted;
    const Extended e = Unpack(y[i]) - fitted;
    sse = sse + e * e;
  }
  return sse;
}

// Σ xb[i]·xa[i] over rows 1..rows in row order, as FitModel forms a sum of
// the normal matrix or of X'y.
inline Extended ColumnProduct(const PackedExtended *xa, const PackedExtended *xb, int rows) {
  Extended sum = 0;
  for (int i = 1; i <= rows; ++i) sum = Unpack(xb[i]) * Unpack(xa[i]) + sum;
  return sum;
}

}  // namespace row_kernels

#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "extended.h"
#include "worker_pool.h"

// body(k) for k = 0..count-1 on up to `threads` threads (the calling one
// included), in any order; each worker computes in the calling thread's
// floating-point environment (rounding, precision, masks), so every value is
// the one the calling thread would form. An exception from body ends the
// loop: no further k starts and it reaches the caller once the ks already
// running are done. One thread (or one item): a plain loop on the calling
// thread.
template <class Body>
void ParallelFor(int threads, int count, Body body) {
  if (threads <= 1 || count <= 1) {
    for (int k = 0; k < count; ++k) body(k);
    return;
  }
  auto item = [&body](int k, int) { body(k); };
  WorkerPool::Shared().Run(threads, count, item);
}

// Rows per piece when a loop over rows is spread over threads.
constexpr int kRowPiece = 4096;

// body(lo, hi) for the pieces of rows 1..rows, kRowPiece rows each, as
// ParallelFor runs them: for loops whose rows do not depend on each other.
template <class Body>
void ParallelForRows(int threads, int rows, Body body) {
  ParallelFor(threads, (rows + kRowPiece - 1) / kRowPiece,
              [&](int piece) { body(piece * kRowPiece + 1, std::min(rows, (piece + 1) * kRowPiece)); });
}

// sums[d] := the sum over rows i = from..n-1 of term(d, i), d = 0..count-1:
// each piece of kRowPiece rows summed in row order, the pieces added in
// order. The pieces depend on n alone, so the sums are the same to the bit
// on any number of threads.
template <class Term>
void PieceSums(int threads, int from, int n, int count, std::vector<Extended> &sums, Term term) {
  const int pieces = (n + kRowPiece - 1) / kRowPiece;
  std::vector<Extended> partial(static_cast<std::size_t>(pieces) * count, 0);
  ParallelFor(threads, pieces, [&](int q) {
    const int lo = std::max(from, q * kRowPiece), hi = std::min(n, (q + 1) * kRowPiece);
    for (int d = 0; d < count; ++d) {
      Extended sum = 0;
      for (int i = lo; i < hi; ++i) sum += term(d, i);
      partial[static_cast<std::size_t>(q) * count + d] = sum;
    }
  });
  sums.assign(count, 0);
  for (int q = 0; q < pieces; ++q)
    for (int d = 0; d < count; ++d) sums[d] += partial[static_cast<std::size_t>(q) * count + d];
}

// body(lo, hi) for the pieces of rows from..n-1 (ends exclusive), the pieces
// of PieceSums: for loops whose rows do not depend on each other.
template <class Body>
void ForPieces(int threads, int from, int n, Body body) {
  const int pieces = (n + kRowPiece - 1) / kRowPiece;
  ParallelFor(threads, pieces, [&](int q) {
    const int lo = std::max(from, q * kRowPiece), hi = std::min(n, (q + 1) * kRowPiece);
    if (lo < hi) body(lo, hi);
  });
}

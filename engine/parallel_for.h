#pragma once

#include <algorithm>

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

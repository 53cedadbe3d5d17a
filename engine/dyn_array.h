#pragma once

#include <cstddef>
#include <vector>

// Sizing rules shared by every dynamic array of the engine:
//  - the part that the old and the new shape share keeps its values;
//  - new elements are zero (0, 0.0, the empty string);
//  - every row of a level gets the same length;
//  - length 0 releases the storage;
//  - sizing to the shape an array already has allocates nothing.
// std::vector::resize keeps and value-initialises exactly so, and leaves the
// capacity alone, so a refit of an unchanged model never touches the heap.

namespace dyn_detail {
inline std::size_t Count(long long n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
}  // namespace dyn_detail

template <class T>
void SetLength(std::vector<T> &a, long long n) {
  const std::size_t len = dyn_detail::Count(n);
  if (len == 0) {
    std::vector<T>().swap(a);
    return;
  }
  a.resize(len);
}

template <class T>
void SetLength(std::vector<std::vector<T>> &a, long long rows, long long cols) {
  SetLength(a, rows);
  for (auto &row : a) SetLength(row, cols);
}

template <class T>
void SetLength(std::vector<std::vector<std::vector<T>>> &a, long long d1, long long d2, long long d3) {
  SetLength(a, d1);
  for (auto &plane : a) SetLength(plane, d2, d3);
}

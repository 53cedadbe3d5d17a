#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "packed_extended.h"

// The storage of a search's cached candidate columns, within a budget of
// bytes. Columns are kept until the search ends or its variable changes.
class ColumnStore {
 public:
  explicit ColumnStore(std::size_t budgetBytes) : budget_(budgetBytes) {}
  ~ColumnStore() { Release(1); }
  ColumnStore(const ColumnStore &) = delete;
  ColumnStore &operator=(const ColumnStore &) = delete;

  // Books `bytes` of the budget; false (nothing booked) when they would
  // exceed it. Any thread.
  bool Reserve(std::size_t bytes);
  void Unreserve(std::size_t bytes) { reserved_.fetch_sub(bytes); }

  // A block of `values` values, uninitialised, kept until Release; null when
  // memory is short. Any thread.
  PackedExtended *Allocate(std::size_t values);

  // Frees every block and the whole budget. On more than one thread the
  // blocks' pages are dropped in parallel first: at 100,000 rows they are
  // hundreds of MiB, and unmapping them holds the process's memory-map lock,
  // one thread at a time.
  void Release(int threads);

 private:
  struct Block {
    std::unique_ptr<PackedExtended[]> values;
    std::size_t count = 0;
  };
  std::size_t budget_;
  std::atomic<std::size_t> reserved_{0};
  std::mutex lock_;
  std::vector<Block> blocks_;
};

/*
 * Keeps a search's cached columns under a byte budget: Reserve books bytes atomically, Allocate
 * hands out blocks held in a mutex-guarded list, and Release frees them all and clears the
 * booking.
 */
#include "column_store.h"

#include <cstdint>
#include <new>
#include <utility>

#include "parallel_for.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

bool ColumnStore::Reserve(std::size_t bytes) {
  // Adding first keeps concurrent callers from both passing the check; a refused booking is taken
  // back.
  if (reserved_.fetch_add(bytes) + bytes <= budget_) return true;
  reserved_.fetch_sub(bytes);
  return false;
}

PackedExtended *ColumnStore::Allocate(std::size_t values) {
  std::unique_ptr<PackedExtended[]> block(new (std::nothrow) PackedExtended[values]);
  if (!block) return nullptr;
  PackedExtended *start = block.get();
  try {
    const std::lock_guard<std::mutex> guard(lock_);
    blocks_.push_back(Block{std::move(block), values});
  } catch (const std::bad_alloc &) {
    return nullptr;  // the block is freed on the way out
  }
  return start;
}

void ColumnStore::Release(int threads) {
#ifdef __linux__
  if (threads > 1) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    ParallelFor(threads, static_cast<int>(blocks_.size()), [&](int b) {
      const auto begin = reinterpret_cast<std::uintptr_t>(blocks_[b].values.get());
      const std::uintptr_t end = begin + blocks_[b].count * sizeof(PackedExtended);
      // Only whole pages inside the block: begin rounds up and end rounds down, so a block under a
      // page is skipped.
      const std::uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
      if (first < last) madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
    });
  }
#endif
  blocks_.clear();
  reserved_ = 0;
}

/*
 * Replaces global operator new to count every allocation, and to make one chosen allocation throw
 * std::bad_alloc once FailAllocationAfter arms the countdown.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
std::atomic<long> failCountdown{-1};
}  // namespace

long AllocationCount() { return allocations.load(); }

void FailAllocationAfter(long n) { failCountdown.store(n); }

void *operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // Countdown -1 means off. With n = 2, three calls see 2, 1, 0, and the third throws. The
  // countdown then rests at -1, so only one allocation fails.
  if (failCountdown.load(std::memory_order_relaxed) >= 0 && failCountdown.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

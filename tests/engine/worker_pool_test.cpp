// The engine's worker pool: every item once, slots kept apart, the caller's
// floating-point environment on the workers, no deadlock when jobs nest or
// come from two threads at once, and an item's exception at the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/parallel_for.h"
#include "engine/worker_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#define RENDALYX_X87 1
#endif

namespace {

// Runs a job and checks that every item ran exactly once and that no slot
// was used by two threads at the same time.
void ExpectEachItemOnce(WorkerPool &pool, int threads, int count) {
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
  std::vector<std::atomic<int>> inSlot(static_cast<std::size_t>(std::max(threads, 1)));
  std::atomic<int> badSlot{0}, sharedSlot{0};
  auto body = [&](int item, int slot) {
    if (slot < 0 || slot >= std::max(threads, 1)) {
      ++badSlot;
      return;
    }
    if (inSlot[slot].fetch_add(1) != 0) ++sharedSlot;
    ++runs[item];
    inSlot[slot].fetch_sub(1);
  };
  pool.Run(threads, count, body);
  int wrong = 0;
  for (const auto &r : runs) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0) << threads << " threads, " << count << " items";
  EXPECT_EQ(badSlot.load(), 0) << threads << " threads, " << count << " items";
  EXPECT_EQ(sharedSlot.load(), 0) << threads << " threads, " << count << " items";
}

TEST(WorkerPoolTest, EveryItemRunsExactlyOnceForAnyCountAndThreads) {
  WorkerPool pool(3);
  // 0 and 1 item, fewer items than threads, more threads than the pool has,
  // and many items.
  for (int threads : {1, 2, 4, 9})
    for (int count : {0, 1, 2, 3, 5, 64, 10000}) ExpectEachItemOnce(pool, threads, count);
  WorkerPool none(0);  // a one-core machine: the caller does everything
  ExpectEachItemOnce(none, 4, 100);
}

// Thousands of short jobs in a row: a worker that arrives late at one job
// must take nothing from the next.
TEST(WorkerPoolTest, BackToBackJobsNeverMixTheirItems) {
  WorkerPool pool(5);
  for (int job = 0; job < 3000; ++job) ExpectEachItemOnce(pool, 6, 1 + job % 13);
  ExpectEachItemOnce(WorkerPool::Shared(), CoreCount(), 777);
}

// Each item waits until two threads have joined the job, so at least one
// worker surely runs items.
struct TwoThreads {
  std::atomic<int> joined{0};
  std::vector<std::atomic<int>> seen = std::vector<std::atomic<int>>(16);
  void Arrive(int slot) {
    if (seen[slot].exchange(1) == 0) ++joined;
    while (joined.load() < 2) std::this_thread::yield();
  }
};

#ifdef RENDALYX_X87
TEST(WorkerPoolTest, WorkersComputeInTheCallersFloatingPointEnvironment) {
  WorkerPool pool(3);
  fpu_control_t saved;
  _FPU_GETCW(saved);
  const int savedRound = std::fegetround();
  // Double precision and upward rounding: neither is a thread's default.
  const fpu_control_t cw = static_cast<fpu_control_t>((saved & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_DOUBLE | _FPU_RC_UP);
  _FPU_SETCW(cw);
  std::fesetround(FE_UPWARD);
  _FPU_SETCW(cw);  // fesetround set both units; keep the precision too
  fpu_control_t callerCw;
  _FPU_GETCW(callerCw);
  volatile long double three = 3;
  const long double expected = 1 / three;

  constexpr int kItems = 8;
  TwoThreads two;
  std::vector<fpu_control_t> words(kItems);
  std::vector<int> rounding(kItems);
  std::vector<long double> thirds(kItems);
  std::vector<int> slots(kItems);
  auto body = [&](int item, int slot) {
    two.Arrive(slot);
    _FPU_GETCW(words[item]);
    rounding[item] = std::fegetround();
    thirds[item] = 1 / three;
    slots[item] = slot;
  };
  pool.Run(4, kItems, body);
  _FPU_SETCW(saved);
  std::fesetround(savedRound);
  _FPU_SETCW(saved);

  int onWorkers = 0;
  for (int k = 0; k < kItems; ++k) {
    onWorkers += slots[k] != 0;
    EXPECT_EQ(words[k], callerCw) << "item " << k << ", slot " << slots[k];
    EXPECT_EQ(rounding[k], FE_UPWARD) << "item " << k;
    EXPECT_EQ(thirds[k], expected) << "item " << k;
  }
  EXPECT_GT(onWorkers, 0);
  EXPECT_NE(expected, 1 / three) << "the test's environment made no difference";
}
#endif

// An item that starts a job of its own, on a worker and on the caller: the
// inner job runs on that thread alone.
TEST(WorkerPoolTest, NestedJobsFinish) {
  WorkerPool pool(3);
  constexpr int kOuter = 6, kInner = 50;
  TwoThreads two;
  std::vector<std::atomic<int>> runs(kOuter * kInner);
  auto outer = [&](int item, int slot) {
    two.Arrive(slot);
    auto inner = [&](int k, int) { ++runs[item * kInner + k]; };
    pool.Run(4, kInner, inner);
  };
  pool.Run(4, kOuter, outer);
  int wrong = 0;
  for (const auto &r : runs) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0);

  // The shared pool through ParallelFor, as the engine nests it.
  std::vector<std::atomic<int>> flat(64);
  ParallelFor(CoreCount() + 1, 8, [&](int a) { ParallelFor(4, 8, [&](int b) { ++flat[a * 8 + b]; }); });
  wrong = 0;
  for (const auto &r : flat) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0);
}

// Two threads handing in jobs at the same time: one gets the workers, the
// other runs its own items; both finish, every item once.
TEST(WorkerPoolTest, JobsFromTwoThreadsAtOnceBothFinish) {
  WorkerPool pool(3);
  constexpr int kJobs = 300, kItems = 40;
  std::atomic<int> wrong{0};
  auto caller = [&] {
    for (int job = 0; job < kJobs; ++job) {
      std::vector<std::atomic<int>> runs(kItems);
      auto body = [&](int item, int) { ++runs[item]; };
      pool.Run(4, kItems, body);
      for (const auto &r : runs) wrong += r.load() != 1;
    }
  };
  std::thread a(caller), b(caller);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

// An item that throws, on the calling thread or on a worker: the items
// already running finish before Run returns (they use the caller's frame),
// no further item starts, the exception reaches the caller, and the next
// job has the workers again.
TEST(WorkerPoolTest, AnItemsExceptionReachesTheCallerAfterTheRunningItemsEnd) {
  for (const bool onCaller : {true, false}) {
    SCOPED_TRACE(onCaller ? "thrown on the calling thread" : "thrown on a worker");
    WorkerPool pool(3);
    constexpr int kItems = 1000;
    TwoThreads two;
    std::atomic<bool> thrown{false};
    std::atomic<int> started{0}, finished{0};
    auto body = [&](int, int slot) {
      ++started;
      two.Arrive(slot);
      if ((slot == 0) == onCaller && !thrown.exchange(true)) throw std::runtime_error("item failed");
      while (!thrown.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // still running when the throw unwinds
      ++finished;
    };
    std::string caught;
    try {
      pool.Run(4, kItems, body);
    } catch (const std::runtime_error &e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, "item failed");
    EXPECT_EQ(finished.load(), started.load() - 1) << "Run returned while items were running";
    EXPECT_LE(started.load(), 4) << "items started after the throw";

    // The pool is free again: a job still gets a worker (bounded wait).
    std::atomic<bool> workerRan{false};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto next = [&](int, int slot) {
      if (slot != 0) workerRan = true;
      while (!workerRan.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    };
    pool.Run(4, 8, next);
    EXPECT_TRUE(workerRan.load()) << "the failed job left the pool busy";
    ExpectEachItemOnce(pool, 4, 500);
  }
}

}  // namespace

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The cores this process may run on: its affinity mask, or its cgroup's CPU
// quota (rounded up, read once) when that is smaller; at least 1.
int CoreCount();

// The engine's worker threads: one fewer than the cores, started on first
// use and kept for the life of the process. A job's items are handed out one
// at a time, to the calling thread as well as to the workers, so a thread
// that the system preempts holds up at most the item it is on; the others
// take the rest, and no thread ever spins waiting for one that has no core.
// Idle workers spin for a fraction of a millisecond (a search's next job
// usually follows within it) and then sleep, so that a loaded machine's
// other processes get the cores back.
class WorkerPool {
 public:
  using ItemFn = void (*)(void *context, int item, int slot);

  // The pool, its threads created on the first call.
  static WorkerPool &Shared();

  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  int Workers() const { return static_cast<int>(threads_.size()); }

  // fn(context, item, slot) once for every item 0..count-1, on the calling
  // thread and up to threads - 1 workers, in any order; returns when every
  // item is done. slot tells the threads of the job apart: 0 for the calling
  // thread, 1..threads-1 for the workers, each used by one thread at a time.
  // Every item computes in the calling thread's floating-point environment
  // (x87 precision and rounding, SSE rounding, masks).
  // An item that throws, on any thread, ends the job as the same loop on one
  // thread would: no further item starts, the items already running finish
  // (they use the caller's context and environment), and Run rethrows the
  // first exception on the calling thread; the pool stays usable.
  // A job started while the pool runs another (from a worker's item, or from
  // a second thread) runs on its calling thread alone, as slot 0.
  void Run(int threads, int count, ItemFn fn, void *context);

  template <class Body>
  void Run(int threads, int count, Body &body) {
    Run(threads, count, [](void *c, int item, int slot) { (*static_cast<Body *>(c))(item, slot); }, &body);
  }

 private:
  void WorkerLoop();
  bool WaitForJob(std::uint32_t seen);  // false: the pool is closing
  void Join(std::uint32_t generation);
  // One more item of job `generation` into item; false when none is left.
  bool TakeItem(std::uint32_t generation, int count, int &item);
  // n more items of the job are over: done, or never to be handed out.
  void ItemsDone(int count, int n);
  // Keeps the item's exception for the caller and hands out no more items.
  void Fail(std::uint32_t generation, int count);

  std::vector<std::thread> threads_;
  std::atomic<bool> inUse_{false};  // a job is running
  std::uint32_t generation_ = 0;    // the last job's, written by its caller only

  // The job in hand. `items_` is (generation << 32 | next item) and `seats_`
  // (generation << 32 | workers joined): a thread that looks at a job late
  // sees the generation move on and takes nothing from the next one.
  std::atomic<ItemFn> fn_{nullptr};
  std::atomic<void *> context_{nullptr};
  std::atomic<const void *> env_{nullptr};
  std::atomic<int> count_{0}, seatsFree_{0};
  std::atomic<std::uint64_t> items_{0}, seats_{0};
  std::atomic<int> done_{0};

  std::mutex wakeLock_;
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
  std::atomic<bool> closing_{false};
  std::mutex doneLock_;
  std::condition_variable doneSignal_;
  std::atomic<bool> callerSleeps_{false};

  std::atomic<bool> failed_{false};  // the job in hand has an exception in error_
  std::mutex errorLock_;
  std::exception_ptr error_;
};

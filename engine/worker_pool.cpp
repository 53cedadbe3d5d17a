#include "worker_pool.h"

#include <algorithm>
#include <cfenv>
#include <chrono>

#include "cpu_quota.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// How long a waiting thread spins before it sleeps: a worker for the next
// job, the caller for the job's last items. A search hands in its jobs a
// few hundred microseconds apart (a batch, its walk, a refit): spinning
// through such gaps saves a wake-up each (20 us left the searches of 1,000
// rows a third slower than this), and a loaded machine loses no more than
// this time per job, each thread's core free again after it.
constexpr auto kSpin = std::chrono::microseconds(300);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until ready() or kSpin has passed; ready()'s last answer.
template <class Ready>
bool SpinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int k = 0; k < 32; ++k) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

constexpr std::uint32_t GenerationOf(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
constexpr int CountOf(std::uint64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v)); }

}  // namespace

int CoreCount() {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) cores = std::max(1, CPU_COUNT(&set));
  // Under a quota of fewer CPUs than the mask's cores, more threads only
  // share the same time slices and wait for each other's.
  static const int quota = CgroupCpuLimit();
  if (quota > 0) cores = std::min(cores, quota);
#endif
  return cores;
}

WorkerPool &WorkerPool::Shared() {
  static WorkerPool pool(CoreCount() - 1);
  return pool;
}

WorkerPool::WorkerPool(int workers) {
  threads_.reserve(std::max(workers, 0));
  for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> guard(wakeLock_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void WorkerPool::Run(int threads, int count, ItemFn fn, void *context) {
  threads = std::min(threads, Workers() + 1);
  if (threads <= 1 || count <= 1 || inUse_.exchange(true, std::memory_order_acquire)) {
    for (int k = 0; k < count; ++k) fn(context, k, 0);
    return;
  }
  std::fenv_t env;
  std::fegetenv(&env);
  // Odd generations mark a job being set up: a worker still on the last job
  // stops taking items, and none starts on fields half written. Every field
  // is stored with release, so a worker that reads a newer one than its job's
  // also sees its job's items gone.
  generation_ += 2;
  const std::uint32_t generation = generation_;
  items_.store(std::uint64_t{generation - 1} << 32, std::memory_order_seq_cst);
  fn_.store(fn, std::memory_order_release);
  context_.store(context, std::memory_order_release);
  env_.store(&env, std::memory_order_release);
  count_.store(count, std::memory_order_release);
  seatsFree_.store(threads - 1, std::memory_order_release);
  done_.store(0, std::memory_order_relaxed);
  seats_.store(std::uint64_t{generation} << 32, std::memory_order_release);
  items_.store(std::uint64_t{generation} << 32, std::memory_order_seq_cst);  // publishes the job
  const int sleeping = sleepers_.load(std::memory_order_seq_cst);
  if (sleeping > 0) {
    // Wake only the workers the job can seat; spinning ones may take seats too.
    const std::lock_guard<std::mutex> guard(wakeLock_);
    if (threads - 1 >= sleeping)
      wake_.notify_all();
    else
      for (int k = 0; k < threads - 1; ++k) wake_.notify_one();
  }

  int item;
  while (TakeItem(generation, count, item)) {
    try {
      fn(context, item, 0);
    } catch (...) {
      Fail(generation, count);
    }
    done_.fetch_add(1, std::memory_order_seq_cst);
  }
  // The last items may still be on workers; one preempted there keeps its
  // core only once this thread sleeps.
  auto finished = [&] { return done_.load(std::memory_order_seq_cst) == count; };
  if (!SpinFor(finished)) {
    std::unique_lock<std::mutex> lock(doneLock_);
    callerSleeps_.store(true, std::memory_order_seq_cst);
    doneSignal_.wait(lock, finished);
    callerSleeps_.store(false, std::memory_order_relaxed);
  }
  // Every item is over: no thread uses this frame or writes error_ any more.
  std::exception_ptr error;
  if (failed_.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> guard(errorLock_);
    error.swap(error_);
    failed_.store(false, std::memory_order_relaxed);
  }
  inUse_.store(false, std::memory_order_release);
  if (error) std::rethrow_exception(error);
}

// Items are handed out until one throws, whichever thread it is on: the
// exception goes to the caller, as from a plain loop, instead of ending the
// program (an exception leaving a thread's function terminates) or being
// dropped. Items that can fail and go on (a candidate out of memory) catch
// their own exceptions.
void WorkerPool::Fail(std::uint32_t generation, int count) {
  {
    const std::lock_guard<std::mutex> guard(errorLock_);
    if (!error_) error_ = std::current_exception();
    failed_.store(true, std::memory_order_release);
  }
  // The items not handed out yet are over too.
  std::uint64_t v = items_.load(std::memory_order_acquire);
  do {
    if (GenerationOf(v) != generation || CountOf(v) >= count) return;
  } while (!items_.compare_exchange_weak(v, std::uint64_t{generation} << 32 | static_cast<std::uint32_t>(count),
                                         std::memory_order_acq_rel, std::memory_order_acquire));
  ItemsDone(count, count - CountOf(v));
}

bool WorkerPool::TakeItem(std::uint32_t generation, int count, int &item) {
  std::uint64_t v = items_.load(std::memory_order_acquire);
  do {
    if (GenerationOf(v) != generation || CountOf(v) >= count) return false;
  } while (!items_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire));
  item = CountOf(v);
  return true;
}

void WorkerPool::ItemsDone(int count, int n) {
  if (done_.fetch_add(n, std::memory_order_seq_cst) + n != count) return;
  if (callerSleeps_.load(std::memory_order_seq_cst)) {
    const std::lock_guard<std::mutex> guard(doneLock_);
    doneSignal_.notify_one();
  }
}

void WorkerPool::WorkerLoop() {
  std::uint32_t seen = 0;
  while (WaitForJob(seen)) {
    const std::uint32_t generation = GenerationOf(items_.load(std::memory_order_acquire));
    if (generation % 2 != 0) continue;  // being set up: wait for it
    seen = generation;
    Join(generation);
  }
}

bool WorkerPool::WaitForJob(std::uint32_t seen) {
  auto ready = [&] {
    return closing_.load(std::memory_order_relaxed) ||
           GenerationOf(items_.load(std::memory_order_seq_cst)) != seen;
  };
  if (!SpinFor(ready)) {
    std::unique_lock<std::mutex> lock(wakeLock_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    wake_.wait(lock, ready);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
  return !closing_.load(std::memory_order_relaxed);
}

void WorkerPool::Join(std::uint32_t generation) {
  // The job's fields as published with `generation`; should a later job
  // have replaced any of them meanwhile, this job is over and TakeItem
  // refuses, so nothing read here is used.
  const ItemFn fn = fn_.load(std::memory_order_acquire);
  void *const context = context_.load(std::memory_order_acquire);
  const void *const env = env_.load(std::memory_order_acquire);
  const int count = count_.load(std::memory_order_acquire);
  const int seatsFree = seatsFree_.load(std::memory_order_acquire);
  std::uint64_t v = seats_.load(std::memory_order_acquire);
  do {
    if (GenerationOf(v) != generation || CountOf(v) >= seatsFree) return;
  } while (!seats_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire));
  const int slot = CountOf(v) + 1;
  int item;
  if (!TakeItem(generation, count, item)) return;
  // The job is alive until this item is done: its caller's environment too.
  std::fesetenv(static_cast<const std::fenv_t *>(env));
  do {
    try {
      fn(context, item, slot);
    } catch (...) {
      Fail(generation, count);
    }
    ItemsDone(count, 1);
  } while (TakeItem(generation, count, item));
}

// The row-worker pool: persistent threads that share the blocks of a pixel loop with the
// calling thread. One loop owns the pool at a time (try-lock); a loop that finds it busy, or
// that starts inside a body, runs on its caller, so nothing ever waits on the pool from inside it.
//
// The blocks are fixed (block k of n holds rows [rows × k / n, rows × (k + 1) / n)), but whoever
// is free takes the next one: the caller starts with block 0 and goes on to any block no worker
// has taken yet. A worker that the system has not scheduled (a loaded machine) so costs nothing
// but the blocks it has already begun, and the pool is never much slower than the caller alone.
//
// Hand-off: a job is announced by bumping an atomic generation; blocks are taken from an atomic
// claim word (generation, block count, next block) and counted down when finished. Waking a
// sleeping thread costs tens of microseconds on a virtual machine (as much as a whole
// 1280 × 720 clear), while pixel loops come in bursts (a frame's blits, fills and effects), so
// both sides spin for a short while before they sleep: a worker for kSpinTime after its last
// job, the caller for kSpinTime on blocks still running. Workers spin only when each has a
// processor of its own (more workers than processors, as tests configure, sleep at once).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

// About the cost of putting a thread to sleep and waking it, so a spin never costs more than twice
// what sleeping at once would have.
constexpr std::chrono::microseconds kSpinTime{50};

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `done()` or kSpinTime has passed; true when done.
template <class Done>
bool spin_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

class Pool {
 public:
  ~Pool() { stop_threads(); }

  void configure(int workers) {
    std::lock_guard owner(job_mutex_);
    requested_ = workers < 0 ? 1 : workers;
  }

  int count() {
    std::lock_guard owner(job_mutex_);
    return resolved(requested_);
  }

  void run(int rows, int min_rows, RowBody body, void* state) {
    if (rows <= 0) return;
    if (min_rows < 1) min_rows = 1;
    std::unique_lock owner(job_mutex_, std::try_to_lock);
    const int workers = owner.owns_lock() && !t_inside_body ? resolved(requested_) : 1;
    const int blocks = std::min({workers, rows / min_rows, kMaxBlocks});
    if (blocks <= 1) {
      run_block(body, state, 0, rows);
      return;
    }
    if (static_cast<int>(threads_.size()) != workers - 1) restart_threads(workers - 1);
    // The previous job is over (every block finished), so no thread reads the job fields now.
    job_ = {body, state, rows};
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    remaining_.store(blocks, std::memory_order_relaxed);
    claim_.store(claim_word(generation, blocks, 0), std::memory_order_release);
    generation_.store(generation, std::memory_order_release);
    generation_.notify_all();  // a system call only when a worker sleeps
    take_blocks(generation);
    if (!spin_until([this] { return remaining_.load(std::memory_order_acquire) == 0; })) {
      for (int left = remaining_.load(std::memory_order_acquire); left != 0; left = remaining_.load(std::memory_order_acquire))
        remaining_.wait(left, std::memory_order_acquire);
    }
  }

 private:
  struct Job {
    RowBody body = nullptr;
    void* state = nullptr;
    int rows = 0;
  };

  static constexpr int kMaxBlocks = 0xFFFF;

  // generation << 32 | block count << 16 | next block.
  static std::uint64_t claim_word(std::uint32_t generation, int blocks, int next) {
    return std::uint64_t{generation} << 32 | static_cast<std::uint64_t>(blocks) << 16 | static_cast<std::uint64_t>(next);
  }

  // The processor count, asked once: the C library reads it from a file each time, which
  // would cost more than a small blit.
  static int processors() {
    static const int count = [] {
      const unsigned cores = std::thread::hardware_concurrency();
      return cores == 0 ? 1 : static_cast<int>(cores);
    }();
    return count;
  }

  static int resolved(int requested) { return requested != 0 ? requested : processors(); }

  static void run_block(RowBody body, void* state, int first, int end) {
    const bool outer = t_inside_body;
    t_inside_body = true;
    body(state, first, end);
    t_inside_body = outer;
  }

  // Runs blocks of the job of `generation` until none is left to take. The job's fields stay
  // put while a block taken here is unfinished (the caller waits for every block).
  void take_blocks(std::uint32_t generation) {
    std::uint64_t word = claim_.load(std::memory_order_acquire);
    for (;;) {
      const int blocks = static_cast<int>((word >> 16) & 0xFFFF), k = static_cast<int>(word & 0xFFFF);
      if ((word >> 32) != generation || k >= blocks) return;
      if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      const auto rows = static_cast<std::int64_t>(job_.rows);  // 64-bit products keep the split exact
      run_block(job_.body, job_.state, static_cast<int>(rows * k / blocks), static_cast<int>(rows * (k + 1) / blocks));
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_one();
      word = claim_.load(std::memory_order_acquire);
    }
  }

  void worker(std::uint32_t seen, bool spin) {
    for (;;) {
      auto announced = [&] { return generation_.load(std::memory_order_acquire) != seen; };
      if (!spin || !spin_until(announced))
        while (!announced()) generation_.wait(seen, std::memory_order_acquire);
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      take_blocks(seen);
    }
  }

  void restart_threads(int count) {
    stop_threads();
    stop_.store(false, std::memory_order_relaxed);
    const bool spin = count < processors();
    // A new thread waits for the next job, not for one that ended before it was started.
    const std::uint32_t seen = generation_.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, seen, spin] { worker(seen, spin); });
  }

  void stop_threads() {
    if (threads_.empty()) return;
    stop_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  static thread_local bool t_inside_body;

  std::mutex job_mutex_;  // held by the loop that owns the pool; guards the fields below
  int requested_ = 0;
  std::vector<std::thread> threads_;
  Job job_;  // written before the claim word is published, read after a block is taken

  // Each on its own cache line: workers spin on the generation, the caller on the count.
  alignas(64) std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
  alignas(64) std::atomic<std::uint64_t> claim_{0};
  alignas(64) std::atomic<int> remaining_{0};
};

thread_local bool Pool::t_inside_body = false;

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

void configure_row_workers(int workers) { pool().configure(workers); }
int row_worker_count() { return pool().count(); }
void run_row_blocks(int rows, int min_rows, RowBody body, void* state) { pool().run(rows, min_rows, body, state); }

}  // namespace vorane::platform

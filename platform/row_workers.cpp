// The row-worker pool: persistent threads that take the blocks 1..n−1 of a pixel loop while
// the calling thread runs block 0. One loop owns the pool at a time (try-lock); a loop that
// finds it busy, or that starts inside a body, runs on its caller, so nothing ever waits on
// the pool from inside it. Jobs are announced by a generation counter under one mutex.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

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
    int blocks = 1;
    const int workers = resolved(requested_);
    if (owner.owns_lock() && !t_inside_body) blocks = std::min(workers, rows / min_rows);
    if (blocks <= 1) {
      run_block(body, state, 0, rows);
      return;
    }
    // Every worker answers each job; those past the last block only acknowledge it.
    if (static_cast<int>(threads_.size()) != workers - 1) restart_threads(workers - 1);
    {
      std::lock_guard lock(mutex_);
      body_ = body;
      state_ = state;
      rows_ = rows;
      blocks_ = blocks;
      pending_ = static_cast<int>(threads_.size());
      ++generation_;
    }
    start_cv_.notify_all();
    run_block(body, state, 0, rows / blocks);
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  static int resolved(int requested) {
    if (requested != 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
  }

  static void run_block(RowBody body, void* state, int first, int end) {
    const bool outer = t_inside_body;
    t_inside_body = true;
    body(state, first, end);
    t_inside_body = outer;
  }

  void worker(int index, std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
      start_cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      // Block k covers [rows × k / n, rows × (k + 1) / n); 64-bit products keep it exact.
      const int k = index + 1;
      if (k >= blocks_) {
        if (--pending_ == 0) done_cv_.notify_one();
        continue;
      }
      const RowBody body = body_;
      void* const state = state_;
      const auto rows = static_cast<std::int64_t>(rows_);
      const int first = static_cast<int>(rows * k / blocks_);
      const int end = static_cast<int>(rows * (k + 1) / blocks_);
      lock.unlock();
      run_block(body, state, first, end);
      lock.lock();
      if (--pending_ == 0) done_cv_.notify_one();
    }
  }

  void restart_threads(int count) {
    stop_threads();
    std::lock_guard lock(mutex_);
    stop_ = false;
    // A new thread waits for the next job, not for one that ended before it was started.
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, i, seen = generation_] { worker(i, seen); });
  }

  void stop_threads() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  static thread_local bool t_inside_body;

  std::mutex job_mutex_;  // held by the loop that owns the pool
  int requested_ = 0;
  std::vector<std::thread> threads_;

  std::mutex mutex_;      // guards the job fields below
  std::condition_variable start_cv_, done_cv_;
  std::uint64_t generation_ = 0;
  RowBody body_ = nullptr;
  void* state_ = nullptr;
  int rows_ = 0, blocks_ = 1, pending_ = 0;
  bool stop_ = false;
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

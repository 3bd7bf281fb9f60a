// Ending signals: SIGTERM, SIGINT and SIGHUP (a desktop logout, `kill`, Ctrl+C, a closed
// terminal) ask for the orderly end of a confirmed close, without a question. They are blocked
// in every thread and taken by one watcher thread, so the engine reacts on its own threads and
// never inside a signal handler. When the orderly end has not finished kOrderlyEndSeconds
// after the first signal, or a second one comes, the process leaves at once with status
// 128 + the signal number.
//
// Programs the engine starts inherit the blocked mask; whoever execs one unblocks these
// signals in the child first.
//
// The same holds for every other end of a run (--timeout, a close, the last thread's end): a
// VM thread inside a long built-in keeps the built-in lock and cannot be stopped between two
// instructions, so once the run is ending a deadline is armed, and a process still there after
// kOrderlyEndSeconds leaves with the status the run would have given, saying so.
#include "platform/platform.h"
#include "platform/state.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

namespace vorane::platform {
namespace {

constexpr int kOrderlyEndSeconds = 5;
std::atomic<int>& first_end_signal = detail::g_state.end_signal;

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Says why on stderr (one write, no stdio locks another thread may hold) and leaves at once.
template <class... Values>
[[noreturn]] void leave(int status, const char* format, Values... values) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, format, values...);
  if (n > 0) [[maybe_unused]] auto written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
  ::_exit(status);
}

void watch(sigset_t set, void (*on_end)(int)) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0 || signal == 0) {
  }
  first_end_signal.store(signal);
  if (on_end) on_end(signal);
  // Either a second signal or the time limit: the orderly end is not coming. An interrupted
  // wait goes on for the time that is left.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kOrderlyEndSeconds;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left_ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    if (left_ns <= 0) break;
    const timespec left{static_cast<time_t>(left_ns / 1000000000LL), static_cast<long>(left_ns % 1000000000LL)};
    if (sigtimedwait(&set, nullptr, &left) > 0) break;
    if (errno != EINTR && errno != EAGAIN) break;
  }
  leave(128 + signal, "vorane: could not end in order after signal %d; leaving now\n", signal);
}

}  // namespace

bool watch_end_signals(void (*on_end)(int signal)) {
  const sigset_t set = ending_signals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  try {
    std::thread(watch, set, on_end).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
  return true;
}

int end_signal() { return first_end_signal.load(); }

void arm_end_deadline(int status) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  try {
    std::thread([status] {
      std::this_thread::sleep_for(std::chrono::seconds(kOrderlyEndSeconds));
      leave(status, "vorane: a script did not let the run end within %d s; leaving with status %d\n",
            kOrderlyEndSeconds, status);
    }).detach();
  } catch (const std::system_error&) {
    armed = false;
  }
}

}  // namespace vorane::platform

// The scripts' clocks. The raw clock is the VM's tick, the one sleeps wake by (tests inject
// their own); the script clock is the raw clock less the time spent paused, standing still
// while paused. Pauses nest: the first records its start, the last resume adds the span. The
// 256 counters are offsets from the script clock; fps counts its own calls per one-second
// window of the raw clock. All 32-bit arithmetic wraps, as a millisecond tick count does.
#include <ctime>

#include "runtime/runtime.h"
#include "runtime/state.h"

namespace vorane::runtime {
namespace {

detail::Clocks& clocks = detail::g_state.clocks;

}  // namespace

void set_raw_clock(std::uint32_t (*clock)()) {
  std::lock_guard lock(clocks.mutex);
  clocks.raw = clock;
}

std::uint32_t raw_clock() {
  auto* source = clocks.raw;
  return source ? source() : vm::tick_ms();
}

std::uint32_t script_clock() {
  std::lock_guard lock(clocks.mutex);
  const std::uint32_t now = clocks.pause_depth > 0 ? clocks.paused_at : raw_clock();
  return now - clocks.paused_total;
}

void pause_clock() {
  std::lock_guard lock(clocks.mutex);
  if (clocks.pause_depth++ == 0) clocks.paused_at = raw_clock();
}

void resume_clock() {
  std::lock_guard lock(clocks.mutex);
  if (clocks.pause_depth == 0) return;
  if (--clocks.pause_depth == 0) clocks.paused_total += raw_clock() - clocks.paused_at;
}

std::uint32_t bi_getcount(vm::Args args) {
  const std::uint32_t counter = args.u(0);
  return counter < kCounters ? script_clock() - clocks.counters[counter] : 0;
}

std::uint32_t bi_setcount(vm::Args args) {
  const std::uint32_t counter = args.u(0);
  if (counter >= kCounters) return 0;
  clocks.counters[counter] = script_clock() - args.u(1);
  return 1;
}

std::uint32_t bi_gettime(vm::Args args) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const platform::SystemTime local = platform::local_system_time(now.tv_sec, now.tv_nsec);
  vm::write_bytes(args.u(0), &local, sizeof local);
  return 1;
}

std::uint32_t bi_fps(vm::Args) {
  const std::uint32_t now = raw_clock();
  if (now - clocks.fps_window_start < 1000) {
    ++clocks.fps_calls;
    return clocks.fps_result;
  }
  clocks.fps_result = clocks.fps_calls;
  clocks.fps_window_start = now;
  clocks.fps_calls = 0;
  return clocks.fps_result;
}

}  // namespace vorane::runtime

// The one runtime state object.
#include "runtime/state.h"

namespace vorane::runtime::detail {

State g_state;

void State::reset() {
  seed_random(0);
  continuation.fill(0);
  {
    // Locked because the window thread's background switch also writes these pause fields; the
    // counters and fps fields below rely only on the built-in lock.
    std::lock_guard lock(clocks.mutex);
    clocks.pause_depth = 0;
    clocks.paused_at = clocks.paused_total = 0;
  }
  clocks.counters.fill(0);
  // Read from the raw clock, which keeps running while the script clock stands still during a
  // pause.
  clocks.fps_window_start = raw_clock();
  clocks.fps_calls = clocks.fps_result = 0;
}

}  // namespace vorane::runtime::detail

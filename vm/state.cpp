// The one VM state object.
#include "vm/state.h"

#include <cstdlib>
#include <string_view>

namespace vorane::vm::detail {

State g_state;

void State::reset() {
  // Only the exact value "1" turns the virtual clock on; an unset variable or any other value
  // leaves it off.
  const char* virtual_clock = std::getenv("VORANE_VIRTUAL_CLOCK");
  threads.virtual_clock.store(virtual_clock != nullptr && std::string_view(virtual_clock) == "1");
  // The virtual tick starts from the real one.
  threads.virtual_now.store(real_tick_ms());
  threads.stop_reason.store(0);
  threads.close_hook_called.store(false);
  threads.background.store(false);
}

}  // namespace vorane::vm::detail

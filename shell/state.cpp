// The one shell state object.
#include "shell/state.h"

namespace vorane::shell::detail {

State g_state;

void State::reset() {
  session.application_closing.store(false);
  std::lock_guard lock(window.mutex);
  window.write = window.read = 0;
  window.active = true;
}

}  // namespace vorane::shell::detail

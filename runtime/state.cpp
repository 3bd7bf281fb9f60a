// The one runtime state object.
#include "runtime/state.h"

namespace vorane::runtime::detail {

State g_state;

void State::reset() {
  seed_random(0);
  continuation.fill(0);
}

}  // namespace vorane::runtime::detail

// The folder's one state object.
#include "effects/state.h"

namespace vorane::effects {
namespace detail {

State& state() {
  static State instance;
  return instance;
}

void State::reset() {
  free_effect_objects();
  rand_state = 1;
}

}  // namespace detail

void reset() { detail::state().reset(); }

void free_effect_objects() {
  for (std::size_t slot = 0; slot < kEffectSlots; ++slot) detail::empty_slot(slot);
}

}  // namespace vorane::effects

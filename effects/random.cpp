// The filters' generator: the classic C-library linear congruential one, kept apart from the
// scripts' MT19937 so that drawing a fire frame never moves a script's random sequence.
#include "effects/state.h"

namespace vorane::effects {

int crt_rand() { return detail::crt_step(detail::state().rand_state); }

void reset_crt_rand(std::uint32_t state) { detail::state().rand_state = state; }

}  // namespace vorane::effects

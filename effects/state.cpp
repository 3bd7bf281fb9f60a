// The folder's one state object.
#include "effects/state.h"

#include "graphics/blitter.h"

namespace vorane::effects {
namespace detail {

State& state() {
  // Built on the first call and shared by every accessor below.
  static State instance;
  return instance;
}

void State::reset() {
  free_effect_objects();
  rand_state = 1;
  // −1 makes the next sse2_paths call ask graphics for the tier again.
  simd_tier = -1;
}

bool sse2_paths() {
  int& tier = state().simd_tier;
  if (tier < 0) tier = static_cast<int>(graphics::simd_tier());
  return tier >= static_cast<int>(graphics::SimdTier::sse2);
}

bool avx2_paths() {
  // Even a tier forced by set_simd_tier enables AVX2 only if the processor also has it.
  sse2_paths();  // chooses the tier
  return state().simd_tier >= static_cast<int>(graphics::SimdTier::avx2) &&
         graphics::processor_tier() >= graphics::SimdTier::avx2;
}

}  // namespace detail

void reset() { detail::state().reset(); }

void set_simd_tier(int tier) { detail::state().simd_tier = tier; }

void free_effect_objects() {
  // Empties every slot, freeing each object's script blocks.
  for (std::size_t slot = 0; slot < kEffectSlots; ++slot) detail::empty_slot(slot);
}

}  // namespace vorane::effects

// The effects folder's process-wide state, in one object under the built-in lock: the filters'
// generator, monotone's ramps and the eight effect slots. Internal to effects/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "effects/effects.h"

namespace vorane::effects::detail {

// An effect object as the engine keeps it: the geometry ef_init found (the script's record is
// only a mirror) and the script blocks it owns.
struct EffectObject {
  EffectRecord geometry{};
  int bpp = 0;                   // the planes' depth at ef_init
  std::uint32_t record = 0;      // script block: the EffectRecord mirror
  std::uint32_t grid = 0;        // script block: (rows + 1) × (columns + 1) GridPoints
  std::uint32_t water = 0;       // script block: 8-byte header, two buffers of i16 heights
  int current_buffer = 0;        // which water buffer is current (0: at offset 8)

  std::int32_t water_columns() const { return geometry.columns + 3; }
  std::int64_t water_cells() const {
    return static_cast<std::int64_t>(geometry.rows + 3) * (geometry.columns + 3);
  }
};

struct State {
  std::uint32_t rand_state = 1;                    // random.cpp
  int simd_tier = -1;                              // state.cpp: -1 until chosen (graphics' tier)
  std::array<std::uint8_t, 256> ramp[3] = {};      // monotone.cpp: blue, green, red
  std::array<std::optional<EffectObject>, kEffectSlots> objects{};  // effect_objects.cpp

  // A run's start: the generator at 1, no objects (their blocks freed).
  void reset();
};

State& state();

// Whether the SSE2 paths run (the tier is at least SSE2); otherwise the scalar ones.
bool sse2_paths();
// Whether the AVX2 paths run (the tier is at least AVX2 and the processor has it).
bool avx2_paths();

// One step of the filters' generator on a copy of its state (loops keep it in a register).
inline int crt_step(std::uint32_t& s) {
  s = s * 214013u + 2531011u;
  return static_cast<int>((s >> 16) & 0x7FFF);
}

// The object of a slot (tested unsigned), or null.
EffectObject* effect_object(std::int32_t slot);
// Frees an object's script blocks.
void release(EffectObject& object);
// Frees the slot's object, if any, and empties the slot.
void empty_slot(std::size_t slot);
// Draws the object's grid; false when its planes are gone, of another depth or smaller than
// its rectangles. Nothing drawn for 0 columns or rows (true).
bool render(const EffectObject& object);
// The grid point (i, j), i = 0..rows, j = 0..columns.
GridPoint* grid_points(const EffectObject& object);

}  // namespace vorane::effects::detail

// effects — plane filters (pixels of one plane transformed in place, or a source rectangle
// transformed into a destination plane) and the mesh-warp effect objects. Every function
// takes planes by slot; 1- and 4-bit planes never suit any of them. Results follow the
// built-ins: 0 for missing planes, empty areas and unsuitable formats unless a function says
// otherwise, 1 when done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graphics.h"
#include "vm/vm.h"

namespace vorane::effects {

using graphics::Plane;
using graphics::Rect;

// ---- random.cpp: the filters' own generator ---------------------------------------------------
// A C-library style linear congruential generator, separate from the scripts' generator and
// never seeded by scripts: state 1 at start, state = state × 214013 + 2531011, result bits
// 16–30 (0–32767). fire, noise, slice and ef_blob draw from it.
int crt_rand();
// The state a run starts from (1); tests use it to replay a sequence.
void reset_crt_rand(std::uint32_t state = 1);

// ---- area.cpp: rectangles, placements and keys ------------------------------------------------
// The rectangle at a script address, or the whole plane for address 0; false when unreadable.
bool read_rect(std::uint32_t address, const Plane& whole, Rect& out);
Rect intersect(const Rect& a, const Rect& b);
inline bool is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
inline Rect bounds(const Plane& p) { return {0, 0, p.width, p.height}; }
// The rectangle at a script address (0: the whole plane) within the plane's clip rectangle;
// false when unreadable or empty.
bool clipped_rect(const Plane& p, std::uint32_t address, Rect& out);
// The plane (argument 0) and clipped rectangle (argument 1) of a filter that works in place by
// an amount (argument 2): null when the call ends at once, its result then in `result` (0 for
// a missing plane or an empty area, 1 for an amount ≤ 0).
Plane* amount_area(vm::Args args, Rect& area, std::uint32_t& result);
// A drawable plane (8, 16, 24 or 32 bits) in the slot, or null.
Plane* filter_plane(std::int32_t slot);

// A source rectangle drawn at (x, y): the destination area is clipped to the destination's clip
// rectangle (the source moves by the same amounts), then the source to its plane (the
// destination shrinks with it). Both start corners and the common size.
struct Placement {
  std::int32_t dx, dy, sx, sy, width, height;
};
bool place(const Plane& destination, std::int32_t x, std::int32_t y, const Plane& source, const Rect& source_rect,
           Placement& out);

// A colour key in a source plane's raw colour bits: none for a negative value. Pixels are
// compared on their colour bytes: the low 24 bits of 32-bit pixels, all 16 bits of 16-bit
// ones, the three bytes, the index.
struct Key {
  bool on = false;
  std::uint32_t bits = 0;
};
Key make_key(std::int32_t value, int bpp);
inline std::uint32_t colour_bits(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    default: return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
  }
}
inline bool keyed(const Key& key, const std::uint8_t* p, int bytes) { return key.on && colour_bits(p, bytes) == key.bits; }

// ---- freemap.cpp: freemap and rotate ------------------------------------------------------------
// Destination points receiving the source rectangle's top-left, bottom-left, bottom-right and
// top-right corners.
struct Quad {
  std::int64_t x[4], y[4];
};
// Maps the source rectangle onto the quadrilateral by nearest pixel (edge walks, one scan line
// per step of the longer edge); writes anywhere inside the destination plane. False when the
// planes differ in depth, the source rectangle is empty or its columns leave the source plane,
// a point lies beyond ±32767, or a scan line's source row leaves the source plane (the rows
// drawn before stay).
bool freemap(Plane& destination, const Quad& quad, const Plane& source, const Rect& source_rect, const Key& key);
// The destination rectangle turned by `angle` (2048 units per turn) about its integer centre.
Quad rotated_quad(const Rect& destination_rect, std::int32_t angle);

std::uint32_t bi_freemap(vm::Args args);
std::uint32_t bi_rotate(vm::Args args);

// ---- smooth.cpp: bilinear scaling ------------------------------------------------------------
std::uint32_t bi_smooth(vm::Args args);

// ---- tiled.cpp: rotated, zoomed tiling -----------------------------------------------------
std::uint32_t bi_tiled(vm::Args args);

// ---- scroll.cpp: cyclic shift --------------------------------------------------------------
std::uint32_t bi_scroll(vm::Args args);

// ---- noise.cpp, slice.cpp, fire.cpp: the random filters ---------------------------------------
std::uint32_t bi_noise(vm::Args args);
std::uint32_t bi_slice(vm::Args args);
std::uint32_t bi_fire(vm::Args args);

// ---- gradation.cpp, mosaic.cpp, blur.cpp: neighbourhood filters drawn at (x, y) --------------
std::uint32_t bi_gradation(vm::Args args);
std::uint32_t bi_mosaic(vm::Args args);
std::uint32_t bi_blur(vm::Args args);

// ---- monotone.cpp: brightness onto a two-colour ramp -------------------------------------------
std::uint32_t bi_monotone(vm::Args args);

// ---- effect_objects.cpp: the eight effect slots and the mesh renderer -------------------------
constexpr int kEffectSlots = 8;

// The object record scripts see at the address ef_init returns; planes by slot number. The
// engine keeps its own copy and trusts only that.
struct EffectRecord {
  std::int32_t destination_plane, source_plane;
  std::int32_t destination_x, destination_y;
  std::int32_t source_x, source_y, source_width, source_height;
  std::int32_t columns, rows;
  std::uint32_t grid;   // (rows + 1) × (columns + 1) points of two i32 (u, v)
  std::uint32_t water;  // water block, 0 until the first ef_blob or ef_water
};
static_assert(sizeof(EffectRecord) == 48);
static_assert(offsetof(EffectRecord, destination_x) == 8 && offsetof(EffectRecord, source_x) == 16 &&
              offsetof(EffectRecord, columns) == 32 && offsetof(EffectRecord, grid) == 40 &&
              offsetof(EffectRecord, water) == 44);

// A grid point: source position in 1/2048ths of the source width and height, 8 fraction bits
// (21.11.8 in effect: bits 8–18 select the position, higher bits wrap around the source).
struct GridPoint {
  std::int32_t u, v;
};
static_assert(sizeof(GridPoint) == 8);

// Frees every effect object (runtime shutdown, tests).
void free_effect_objects();

std::uint32_t bi_ef_init(vm::Args args);
std::uint32_t bi_ef_free(vm::Args args);
std::uint32_t bi_ef_copy(vm::Args args);
std::uint32_t bi_ef_info(vm::Args args);

// ---- mesh_fillers.cpp: the ready-made warps ----------------------------------------------------
std::uint32_t bi_ef_rotate(vm::Args args);
std::uint32_t bi_ef_land(vm::Args args);
std::uint32_t bi_ef_ball(vm::Args args);
std::uint32_t bi_ef_whirl(vm::Args args);
std::uint32_t bi_ef_raster(vm::Args args);

// ---- water.cpp: water heights driven by drops -------------------------------------------------
std::uint32_t bi_ef_blob(vm::Args args);
std::uint32_t bi_ef_water(vm::Args args);

// ---- state.cpp: the folder's state ----------------------------------------------------------------
// Back to the state a run starts from: no effect objects, the generator at 1, the SIMD tier
// graphics runs at.
void reset();
// The SIMD tier the filters run at (graphics::SimdTier's number; 0 scalar, 1 and above SSE2), so
// that tests compare every tier in one process; -1 takes graphics' tier again.
void set_simd_tier(int tier);

}  // namespace vorane::effects

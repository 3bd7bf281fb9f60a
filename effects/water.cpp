// Water: two buffers of 16-bit heights, (R + 3) × (C + 3) each (grid point (i, j) at row i + 1,
// column j + 1: a border of one cell and a spare column and row), behind an 8-byte header of
// the current and previous buffers' byte offsets, in one zero-filled script block. Which
// buffer is current is kept host-side; the header mirrors it. A step sets every current height
// to t − (t >> 3), t = (sum of the 8 neighbours in the previous buffer) >> 2 − the height, then
// swaps the buffers and warps the grid by the slopes of the heights just written.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/effects.h"
#include "effects/state.h"
#include "platform/wrapping.h"

namespace vorane::effects {
using platform::wrap_add;
using platform::wrap_sub;
using platform::wrap_mul;
using platform::wrap_shl;
using platform::wrap_div;
using platform::truncate_to_int32;
namespace detail {
namespace {

std::uint32_t buffer_offset(const EffectObject& object, int buffer) {
  return 8 + static_cast<std::uint32_t>(buffer) * 2 * static_cast<std::uint32_t>(object.water_cells());
}

std::int16_t* heights(const EffectObject& object, int buffer) {
  return vm::ptr<std::int16_t>(object.water + buffer_offset(object, buffer));
}

void write_header(const EffectObject& object) {
  const std::uint32_t header[2] = {buffer_offset(object, object.current_buffer),
                                   buffer_offset(object, 1 - object.current_buffer)};
  std::memcpy(vm::ptr(object.water), header, sizeof header);
}

// Creates the water block on first use; false when it cannot be allocated.
bool ensure_water(EffectObject& object) {
  if (object.water) return true;
  const std::uint64_t bytes = 8 + 4 * static_cast<std::uint64_t>(object.water_cells());
  if (bytes > 0xFFFFFFF0u) return false;
  object.water = vm::alloc(static_cast<std::uint32_t>(bytes), true);
  if (!object.water) return false;
  object.current_buffer = 0;
  write_header(object);
  object.geometry.water = object.water;
  vm::store_word(object.record + offsetof(EffectRecord, water), object.water);
  return true;
}

// Grid position of a drop: (v + 7) >> 3, or for a negative v a random one at least n + 1 cells
// from the start; a drop as wide as the grid (size − 2n ≤ 0) falls in the middle.
std::int64_t drop_position(std::int32_t v, std::int64_t n, std::int32_t size) {
  if (v >= 0) return wrap_add(v, 7) >> 3;
  const std::int64_t room = size - 2 * n;
  if (room <= 0) return size / 2;
  return crt_rand() % room + n + 1;
}

}  // namespace
}  // namespace detail

using namespace detail;

std::uint32_t bi_ef_blob(vm::Args args) {
  EffectObject* object = effect_object(args.i(0));
  if (!object || !ensure_water(*object)) return 0;
  const EffectRecord& g = object->geometry;
  const std::int64_t n = wrap_add(args.i(3), 7) >> 3;
  const std::int64_t gx = drop_position(args.i(1), n, g.columns);
  const std::int64_t gy = drop_position(args.i(2), n, g.rows);
  const double depth = args.i(4);
  std::int16_t* current = heights(*object, object->current_buffer);
  // Offsets −n ≤ d < n, limited to the grid so that a huge radius costs no more than the grid.
  const std::int64_t i0 = std::max(-n, -gy), i1 = std::min(n, std::int64_t{g.rows} + 1 - gy);
  const std::int64_t j0 = std::max(-n, -gx), j1 = std::min(n, std::int64_t{g.columns} + 1 - gx);
  for (std::int64_t di = i0; di < i1; ++di)
    for (std::int64_t dj = j0; dj < j1; ++dj) {
      const double distance = std::sqrt(double(di * di + dj * dj));
      if (double(n) < distance) continue;
      current[(gy + di + 1) * object->water_columns() + gx + dj + 1] =
          static_cast<std::int16_t>(truncate_to_int32((double(n) - distance) * depth / double(n)));
    }
  return 1;
}

std::uint32_t bi_ef_water(vm::Args args) {
  EffectObject* object = effect_object(args.i(0));
  if (!object || !ensure_water(*object)) return 0;
  const EffectRecord& g = object->geometry;
  if (g.columns == 0 || g.rows == 0) return 1;
  std::int16_t* a = heights(*object, object->current_buffer);
  const std::int16_t* b = heights(*object, 1 - object->current_buffer);
  const std::ptrdiff_t stride = object->water_columns();
  for (std::int32_t i = 0; i <= g.rows; ++i)
    for (std::int32_t j = 0; j <= g.columns; ++j) {
      const std::ptrdiff_t at = (i + 1) * stride + j + 1;
      const std::int32_t sum = b[at - stride - 1] + b[at - stride] + b[at - stride + 1] + b[at - 1] + b[at + 1] +
                               b[at + stride - 1] + b[at + stride] + b[at + stride + 1];
      const std::int32_t t = (sum >> 2) - a[at];
      a[at] = static_cast<std::int16_t>(t - (t >> 3));
    }
  object->current_buffer = 1 - object->current_buffer;
  write_header(*object);
  const std::int16_t* h = a;
  GridPoint* grid = grid_points(*object);
  const std::int32_t sw = g.source_width, sh = g.source_height;
  for (std::int32_t i = 0; i <= g.rows; ++i)
    for (std::int32_t j = 0; j <= g.columns; ++j) {
      const std::ptrdiff_t at = (i + 1) * stride + j + 1;
      const std::int32_t u = wrap_add(wrap_div(wrap_mul(j, sw), g.columns), h[at] - h[at + 1]);
      const std::int32_t v = wrap_add(h[at], wrap_sub(wrap_div(wrap_mul(i, sh), g.rows), h[at + stride]));
      *grid++ = {wrap_shl(wrap_div(wrap_shl(u, 11), sw), 8), wrap_shl(wrap_div(wrap_shl(v, 11), sh), 8)};
    }
  return render(*object) ? 1 : 0;
}

}  // namespace vorane::effects

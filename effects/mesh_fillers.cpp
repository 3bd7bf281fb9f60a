// The ready-made warps: each fills every grid point (i, j), i = 0..R, j = 0..C, then renders.
// A source position x becomes u = (x × 2048 / w) << 8 (v likewise with h). The arithmetic is
// C's, in its order (integer products before a floating division, divisions truncating toward
// zero, >> arithmetic), wrapping at 32 bits; sines are the 16.16 table's.
#include <cmath>
#include <numbers>

#include "effects/effects.h"
#include "effects/state.h"
#include "platform/wrapping.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vorane::effects {
using platform::wrap_add;
using platform::wrap_sub;
using platform::wrap_mul;
using platform::wrap_shl;
using platform::wrap_div;
using platform::truncate_to_int32;
namespace detail {

// Runs `point(i, j)` → GridPoint over the slot's grid (rows of points on the row workers; each
// point depends on i and j alone) and renders it: 1, 0 for a slot without an object or a render
// that cannot draw; an object of 0 columns or rows draws nothing (1).
template <class Point>
std::uint32_t fill_and_render(std::int32_t slot, const Point& point) {
  const EffectObject* object = effect_object(slot);
  if (!object) return 0;
  const EffectRecord& g = object->geometry;
  if (g.columns == 0 || g.rows == 0) return 1;
  GridPoint* grid = grid_points(*object);
  const std::size_t stride = static_cast<std::size_t>(g.columns) + 1;
  platform::run_rows(g.rows + 1, 4, [&](int first, int end) {
    for (std::int32_t i = first; i < end; ++i)
      for (std::int32_t j = 0; j <= g.columns; ++j) grid[i * stride + static_cast<std::size_t>(j)] = point(i, j, g);
  });
  return render(*object) ? 1 : 0;
}

}  // namespace detail

using namespace detail;

std::uint32_t bi_ef_rotate(vm::Args args) {
  const std::int32_t cx = args.i(1), cy = args.i(2), zoom = args.i(3);
  const std::int32_t s = runtime::sine(args.i(4)), c = runtime::cosine(args.i(4));
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t w = g.source_width, h = g.source_height;
    const std::int32_t y = wrap_div(wrap_mul(i, h), g.rows), x = wrap_sub(wrap_div(wrap_mul(j, w), g.columns), cx);
    const std::int32_t tu = wrap_sub(wrap_mul(x, c), wrap_mul(wrap_sub(y, cy), s)) >> 16;
    const std::int32_t tv = wrap_add(wrap_mul(wrap_sub(y, cy), c), wrap_mul(x, s)) >> 16;
    return GridPoint{wrap_shl(wrap_div(wrap_mul(wrap_add(cx, wrap_mul(zoom, tu) >> 16), 2048), w), 8),
                     wrap_shl(wrap_div(wrap_mul(wrap_add(cy, wrap_mul(zoom, tv) >> 16), 2048), h), 8)};
  });
}

std::uint32_t bi_ef_land(vm::Args args) {
  const std::int32_t a = args.i(1);
  const std::int32_t sb = runtime::sine(args.i(2)), cb = runtime::cosine(args.i(2));
  const std::int32_t sc = runtime::sine(args.i(3)), cc = runtime::cosine(args.i(3));
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t x = wrap_sub(wrap_mul(8, j), wrap_mul(8, g.columns / 2)), y = wrap_sub(wrap_mul(8, i), wrap_mul(8, g.rows / 2));
    const std::int32_t q = wrap_add(wrap_mul(cb, x), wrap_mul(sb, 300)) >> 16;
    std::int32_t d = wrap_sub(wrap_mul(cc, y), wrap_mul(sc, q)) >> 16;
    const std::int32_t p = wrap_add(wrap_mul(sc, y), wrap_mul(cc, q)) >> 16;
    const std::int32_t z = wrap_sub(wrap_mul(cb, 300), wrap_mul(sb, x)) >> 16;
    d = d < 0 ? wrap_sub(0, d) : d == 0 ? 1 : d;
    return GridPoint{wrap_shl(wrap_div(wrap_mul(wrap_div(wrap_div(wrap_mul(a, p), d), 40), 2048), g.source_width), 8),
                     wrap_shl(wrap_div(wrap_mul(wrap_div(wrap_div(wrap_mul(a, z), d), 40), 2048), g.source_height), 8)};
  });
}

std::uint32_t bi_ef_ball(vm::Args args) {
  const std::int32_t a = args.i(1);
  const std::int32_t sb = runtime::sine(args.i(2)), cb = runtime::cosine(args.i(2));
  const std::int32_t sc = runtime::sine(args.i(3)), cc = runtime::cosine(args.i(3));
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t x = wrap_mul(8, wrap_sub(j, g.columns / 2)), y = wrap_sub(wrap_mul(8, i), wrap_mul(8, g.rows / 2));
    // t, n and m are 16-bit variables.
    const std::int32_t t = static_cast<std::int16_t>(wrap_sub(wrap_mul(cb, 300), wrap_mul(y, sb)) >> 16);
    const std::int32_t n = static_cast<std::int16_t>(wrap_add(wrap_mul(sb, 300), wrap_mul(y, cb)) >> 16);
    const std::int32_t m = static_cast<std::int16_t>(wrap_sub(wrap_mul(cc, t), wrap_mul(sc, x)) >> 16);
    const std::int32_t k = wrap_add(wrap_mul(sc, t), wrap_mul(cc, x)) >> 16;
    const double length = std::sqrt(double(n) * n + double(m) * m + double(k) * k);
    return GridPoint{wrap_shl(wrap_div(wrap_mul(truncate_to_int32(wrap_mul(a, k) / length), 2048), g.source_width), 8),
                     wrap_shl(wrap_div(wrap_shl(truncate_to_int32(wrap_mul(a, m) / length), 11), g.source_height), 8)};
  });
}

std::uint32_t bi_ef_whirl(vm::Args args) {
  const std::int32_t a = args.i(1);
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t w = g.source_width, h = g.source_height;
    const std::int32_t e = wrap_sub(i, g.rows / 2), f = wrap_sub(j, g.columns / 2);
    double angle;
    if (f == 0) angle = e < 1 ? 4.71238898038469 : 1.5707963267948966;
    else angle = std::atan(double(e) / f) + (f < 0 ? std::numbers::pi : 0.0);
    const double r = std::sqrt(double(e) * e + double(f) * f);
    const double phi = a / (r + 1) + angle;
    return GridPoint{wrap_shl(wrap_div(wrap_shl(wrap_add(truncate_to_int32(std::cos(phi) * r * w / g.columns), w / 2), 11), w), 8),
                     wrap_shl(wrap_div(wrap_shl(wrap_add(truncate_to_int32(std::sin(phi) * r * h / g.rows), h / 2), 11), h), 8)};
  });
}

std::uint32_t bi_ef_raster(vm::Args args) {
  const std::int32_t b = args.i(2), c = args.i(3);
  // The phase in 64 bits: d × 0x80000 / b in 32 would wrap every 4096 pixels of phase.
  std::int64_t d = args.i(1) & 0xFFFFFF;
  std::int32_t q = 0;
  if (b != 0) d = d * 0x80000 / b, q = wrap_mul(wrap_div(0x80000, b), 8);
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    // Row i's phase: d moved on by q after each row before it.
    const std::int32_t e = runtime::sine(static_cast<std::int32_t>(((d + std::int64_t{i} * q) >> 8) & 0x7FF));
    const std::int32_t w = g.source_width, h = g.source_height;
    return GridPoint{wrap_shl(wrap_div(wrap_shl(wrap_add(wrap_mul(c, e) >> 16, wrap_div(wrap_mul(j, w), g.columns)), 11), w), 8),
                     wrap_shl(wrap_div(wrap_mul(wrap_div(wrap_mul(i, h), g.rows), 2048), h), 8)};
  });
}

}  // namespace vorane::effects

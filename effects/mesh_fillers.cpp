// The ready-made warps: each fills every grid point (i, j), i = 0..R, j = 0..C, then renders.
// A source position x becomes u = (x × 2048 / w) << 8 (v likewise with h). The arithmetic is
// C's, in its order (integer products before a floating division, divisions truncating toward
// zero, >> arithmetic), wrapping at 32 bits; sines are the 16.16 table's.
#include <cmath>
#include <numbers>

#include "effects/effects.h"
#include "effects/state.h"
#include "effects/wrapping.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vorane::effects {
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
    const std::int32_t y = div(mul(i, h), g.rows), x = sub(div(mul(j, w), g.columns), cx);
    const std::int32_t tu = sub(mul(x, c), mul(sub(y, cy), s)) >> 16;
    const std::int32_t tv = add(mul(sub(y, cy), c), mul(x, s)) >> 16;
    return GridPoint{shl(div(mul(add(cx, mul(zoom, tu) >> 16), 2048), w), 8),
                     shl(div(mul(add(cy, mul(zoom, tv) >> 16), 2048), h), 8)};
  });
}

std::uint32_t bi_ef_land(vm::Args args) {
  const std::int32_t a = args.i(1);
  const std::int32_t sb = runtime::sine(args.i(2)), cb = runtime::cosine(args.i(2));
  const std::int32_t sc = runtime::sine(args.i(3)), cc = runtime::cosine(args.i(3));
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t x = sub(mul(8, j), mul(8, g.columns / 2)), y = sub(mul(8, i), mul(8, g.rows / 2));
    const std::int32_t q = add(mul(cb, x), mul(sb, 300)) >> 16;
    std::int32_t d = sub(mul(cc, y), mul(sc, q)) >> 16;
    const std::int32_t p = add(mul(sc, y), mul(cc, q)) >> 16;
    const std::int32_t z = sub(mul(cb, 300), mul(sb, x)) >> 16;
    d = d < 0 ? sub(0, d) : d == 0 ? 1 : d;
    return GridPoint{shl(div(mul(div(div(mul(a, p), d), 40), 2048), g.source_width), 8),
                     shl(div(mul(div(div(mul(a, z), d), 40), 2048), g.source_height), 8)};
  });
}

std::uint32_t bi_ef_ball(vm::Args args) {
  const std::int32_t a = args.i(1);
  const std::int32_t sb = runtime::sine(args.i(2)), cb = runtime::cosine(args.i(2));
  const std::int32_t sc = runtime::sine(args.i(3)), cc = runtime::cosine(args.i(3));
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t x = mul(8, sub(j, g.columns / 2)), y = sub(mul(8, i), mul(8, g.rows / 2));
    // t, n and m are 16-bit variables.
    const std::int32_t t = static_cast<std::int16_t>(sub(mul(cb, 300), mul(y, sb)) >> 16);
    const std::int32_t n = static_cast<std::int16_t>(add(mul(sb, 300), mul(y, cb)) >> 16);
    const std::int32_t m = static_cast<std::int16_t>(sub(mul(cc, t), mul(sc, x)) >> 16);
    const std::int32_t k = add(mul(sc, t), mul(cc, x)) >> 16;
    const double length = std::sqrt(double(n) * n + double(m) * m + double(k) * k);
    return GridPoint{shl(div(mul(to_int(mul(a, k) / length), 2048), g.source_width), 8),
                     shl(div(shl(to_int(mul(a, m) / length), 11), g.source_height), 8)};
  });
}

std::uint32_t bi_ef_whirl(vm::Args args) {
  const std::int32_t a = args.i(1);
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    const std::int32_t w = g.source_width, h = g.source_height;
    const std::int32_t e = sub(i, g.rows / 2), f = sub(j, g.columns / 2);
    double angle;
    if (f == 0) angle = e < 1 ? 4.71238898038469 : 1.5707963267948966;
    else angle = std::atan(double(e) / f) + (f < 0 ? std::numbers::pi : 0.0);
    const double r = std::sqrt(double(e) * e + double(f) * f);
    const double phi = a / (r + 1) + angle;
    return GridPoint{shl(div(shl(add(to_int(std::cos(phi) * r * w / g.columns), w / 2), 11), w), 8),
                     shl(div(shl(add(to_int(std::sin(phi) * r * h / g.rows), h / 2), 11), h), 8)};
  });
}

std::uint32_t bi_ef_raster(vm::Args args) {
  const std::int32_t b = args.i(2), c = args.i(3);
  // The phase in 64 bits: d × 0x80000 / b in 32 would wrap every 4096 pixels of phase.
  std::int64_t d = args.i(1) & 0xFFFFFF;
  std::int32_t q = 0;
  if (b != 0) d = d * 0x80000 / b, q = mul(div(0x80000, b), 8);
  return fill_and_render(args.i(0), [&](std::int32_t i, std::int32_t j, const EffectRecord& g) {
    // Row i's phase: d moved on by q after each row before it.
    const std::int32_t e = runtime::sine(static_cast<std::int32_t>(((d + std::int64_t{i} * q) >> 8) & 0x7FF));
    const std::int32_t w = g.source_width, h = g.source_height;
    return GridPoint{shl(div(shl(add(mul(c, e) >> 16, div(mul(j, w), g.columns)), 11), w), 8),
                     shl(div(mul(div(mul(i, h), g.rows), 2048), h), 8)};
  });
}

}  // namespace vorane::effects

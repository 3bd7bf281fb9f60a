// The fill's vector runs written once over a vector type (V128, V256, V512; fill_runs.h gives
// the arithmetic), included by each tier's fill file after its vector type, inside its target
// pragma. Unpacking and packing stay within 128-bit lanes, so bytes come back in their order.
#pragma once

#include "graphics/fill_runs.h"

namespace vorane::graphics::detail {
namespace {

template <class V>
struct VectorFillRuns {
  using T = typename V::T;
  static constexpr int kBytes = V::kBytes;

  // floor(m / 255) in each unsigned 16-bit lane: (m × 0x8081) >> 23.
  static T div255(T m) { return V::srli16(V::mulhi16(m, V::set1_16(0x8081)), 7); }

  // (d·w + add) / 255 for the bytes d, widened to 16-bit lanes and packed back; `add` per lane.
  static T weigh_bytes(T d, T w16, T add) {
    const T zero = V::zero();
    const T lo = div255(V::add16(V::mullo16(V::unpacklo8(d, zero), w16), add));
    const T hi = div255(V::add16(V::mullo16(V::unpackhi8(d, zero), w16), add));
    return V::packus16(lo, hi);
  }

  static std::size_t blend_bytes(std::uint8_t* p, std::size_t bytes, unsigned rest, const std::uint8_t* add) {
    const T w16 = V::set1_16(static_cast<int>(rest)), half = V::set1_16(128);
    const T a0 = V::load(add), a1 = V::load(add + kBytes), a2 = V::load(add + 2 * kBytes);
    std::size_t i = 0;
    for (; i + 3 * kBytes <= bytes; i += 3 * kBytes) {
      std::uint8_t* v = p + i;
      V::store(v, V::add8(weigh_bytes(V::load(v), w16, half), a0));
      V::store(v + kBytes, V::add8(weigh_bytes(V::load(v + kBytes), w16, half), a1));
      V::store(v + 2 * kBytes, V::add8(weigh_bytes(V::load(v + 2 * kBytes), w16, half), a2));
    }
    return i;
  }

  static std::size_t blend_555(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t add[3]) {
    const T w16 = V::set1_16(static_cast<int>(rest)), half = V::set1_16(128), mask = V::set1_16(31);
    const T add_b = V::set1_16(add[0]), add_g = V::set1_16(add[1]), add_r = V::set1_16(add[2]);
    auto field = [&](T f, T a) { return V::min16(V::add16(div255(V::add16(V::mullo16(f, w16), half)), a), mask); };
    std::size_t i = 0;
    for (; i + kBytes / 2 <= pixels; i += kBytes / 2) {
      std::uint8_t* v = p + 2 * i;
      const T x = V::load(v);
      const T r = field(V::and_(V::srli16(x, 10), mask), add_r);
      const T g = field(V::and_(V::srli16(x, 5), mask), add_g);
      const T b = field(V::and_(x, mask), add_b);
      V::store(v, V::or_(V::or_(V::slli16(r, 10), V::slli16(g, 5)), b));
    }
    return i;
  }

  // Two vectors share one opaque test while both pass; then single vectors up to the first
  // that fails.
  static std::size_t composite_opaque(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t ca[3]) {
    constexpr std::size_t kPixels = kBytes / 4;
    const T alpha = V::set1_32(0xFF000000u), w16 = V::set1_16(static_cast<int>(rest));
    const T c = V::set1_64(std::uint64_t{ca[0]} | std::uint64_t{ca[1]} << 16 | std::uint64_t{ca[2]} << 32);
    auto paint = [&](T x) { return V::or_(weigh_bytes(x, w16, c), alpha); };
    std::size_t i = 0;
    for (; i + 2 * kPixels <= pixels; i += 2 * kPixels) {
      std::uint8_t* v = p + 4 * i;
      const T x0 = V::load(v), x1 = V::load(v + kBytes);
      if (!V::all_set(V::and_(x0, x1), alpha)) break;
      V::store(v, paint(x0));
      V::store(v + kBytes, paint(x1));
    }
    for (; i + kPixels <= pixels; i += kPixels) {
      std::uint8_t* v = p + 4 * i;
      const T x = V::load(v);
      if (!V::all_set(x, alpha)) break;
      V::store(v, paint(x));
    }
    return i;
  }

  static std::size_t fill_transparent(std::uint8_t* p, std::size_t pixels, std::uint32_t value) {
    constexpr std::size_t kPixels = kBytes / 4;
    const T alpha = V::set1_32(0xFF000000u), fill = V::set1_32(value);
    std::size_t i = 0;
    for (; i + kPixels <= pixels; i += kPixels) {
      std::uint8_t* v = p + 4 * i;
      if (!V::none_set(V::load(v), alpha)) break;
      V::store(v, fill);
    }
    return i;
  }

  static constexpr FillRuns kRuns{kBytes / 4, blend_bytes, blend_555, composite_opaque, fill_transparent};
};

}  // namespace
}  // namespace vorane::graphics::detail

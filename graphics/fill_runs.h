// The fill's vector runs (fill_runs_sse2.cpp, fill_runs_avx2.cpp, fill_runs_avx512.cpp). A run
// paints whole groups of pixels from the start of a span and returns how many it painted; the
// painter hands what is left to the next lower tier and finally to its tables. Every tier gives
// the tables' bytes:
//   M[w][d] = (w·d + 128) / 255 in 16-bit lanes, with x / 255 = (x·0x8081) >> 23 (exact for
//   x < 65536);
//   an opaque 32-bit pixel (da = 255, so K = 65025 and n = 255·m with m = c·A + d·(255 − A))
//   composites to channel = m / 255, alpha 255: the reciprocal's error stays below 2^−32;
//   a 32-bit pixel of alpha 0 composites to the colour with alpha A (n = c·A·255 = c·K), or to
//   zero when A = 0 too (K = 0).
// Internal to graphics/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/blitter.h"

namespace vorane::graphics::detail {

// 24-bit colour shares repeat every 3 bytes; 192 bytes fill whole 16-, 32- and 64-byte vectors.
constexpr int kFillAddBytes = 192;

struct FillRuns {
  int group;  // 32-bit pixels per opaque test
  // p[i] = M[rest][p[i]] + add[i mod 192] over whole vector runs; returns the bytes painted.
  // The sum never passes 255.
  std::size_t (*blend_bytes)(std::uint8_t* p, std::size_t bytes, unsigned rest, const std::uint8_t* add);
  // 5-5-5 pixels: field = min(31, M[rest][field] + add[field]) for blue, green, red; bit 15
  // written as 0. Returns the pixels painted.
  std::size_t (*blend_555)(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t add[3]);
  // 32-bit pixels up to the first group holding a pixel that is not opaque: channel =
  // (ca + d·rest) / 255, alpha 255, with ca = c·A for blue, green, red. Returns the pixels painted.
  std::size_t (*composite_opaque)(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t ca[3]);
  // 32-bit pixels up to the first group holding a pixel whose alpha is not 0: each becomes
  // `value` (the colour with alpha A, or 0 when A = 0). Returns the pixels painted.
  std::size_t (*fill_transparent)(std::uint8_t* p, std::size_t pixels, std::uint32_t value);
};

// The runs of one SIMD tier; null for `scalar` (the tables alone) and when the build or the
// processor lacks the tier.
const FillRuns* fill_runs(SimdTier tier);
const FillRuns* sse2_fill_runs();
const FillRuns* avx2_fill_runs();
const FillRuns* avx512_fill_runs();

// The tier painters use: the process's SIMD tier until a test sets another.
SimdTier fill_tier();
// Tests lower (or restore) the tier; the processor's best still bounds it.
void set_fill_tier(SimdTier tier);

}  // namespace vorane::graphics::detail

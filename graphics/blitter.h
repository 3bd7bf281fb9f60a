// The blitter: 56 operations on blocks of rows, each given a width, a height and, per buffer,
// the first pixel and the byte step from one row to the next (steps may be negative, so
// bottom-up planes are walked top-down). A is the background input, B the foreground input,
// out the output; out may equal A. One process-wide instance, chosen on first use by the
// processor's SIMD tier (VORANE_DISABLE_SIMD=avx2,sse2 forces a lower one); every tier gives
// the same bytes.
//
// Weights: a strength byte v (level or mask byte) gives W(v) = v + (v >> 7), 0–127 unchanged,
// 128–255 → 129–256. A byte d moved toward t: d + floor((t − d) × W / 256), computed as
// (d × (256 − W) + t × W) >> 8 (the same value). 16-bit pixels are widened field by field by
// bit replication to 8 bits, moved, and cut back to their top 5 (green of 5-6-5: 6) bits; 5-5-5
// results have bit 15 clear. Keys compare the colour bits only: the low 24 bits of 32-bit
// pixels, the 15 of 5-5-5, all 16 of 5-6-5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graphics.h"

namespace vorane::graphics {

// The first pixel of a block and the byte step between its rows.
struct InRows {
  const std::uint8_t* start;
  std::ptrdiff_t step;
};
struct OutRows {
  std::uint8_t* start;
  std::ptrdiff_t step;
};

// The blitter's pixel formats are graphics.h's PixelFormat less the 8-bit one: 5-5-5, 24-bit,
// 32-bit and 5-6-5, and its operations come in that order.

// Declares the five fades of one format:
//   keyed_fade: out = A where B's colour equals the key, else A toward B by W(level);
//   masked_fade: A toward B by W(mask byte), one byte per pixel from an 8-bit mask;
//   masked_paint: A toward `colour` (a pixel of the format, 32-bit: 0xAARRGGBB) by W(mask byte);
//   fade: A toward B by W(level);
//   colour_fade: out = (A × (256 − W(level)) + colour × W(level)) >> 8 per byte or field.
// 32-bit pixels blend all four bytes, 24-bit three.
#define VORANE_BLITTER_FADES(F)                                                                                  \
  virtual void keyed_fade##F(OutRows out, InRows a, InRows b, int width, int height, std::uint32_t key,         \
                             int level) const = 0;                                                             \
  virtual void masked_fade##F(OutRows out, InRows a, InRows b, InRows mask, int width, int height) const = 0;  \
  virtual void masked_paint##F(OutRows out, InRows a, InRows mask, int width, int height,                     \
                               std::uint32_t colour) const = 0;                                                \
  virtual void fade##F(OutRows out, InRows a, InRows b, int width, int height, int level) const = 0;           \
  virtual void colour_fade##F(OutRows out, InRows a, int width, int height, std::uint32_t colour, int level)   \
      const = 0;

// Format conversion from S to D through 8-bit channels: fields widen by bit replication and
// narrow to their top bits, 32-bit output gets alpha 255, 32-bit input drops its alpha (so
// 32 → 32 sets alpha 255 and 5-5-5 → 5-5-5 clears bit 15).
#define VORANE_BLITTER_CONVERT(S, D) \
  virtual void convert_##S##_to_##D(OutRows out, InRows b, int width, int height) const = 0;

// Y = 38 × R + 77 × G + 13 × B (128 × luminance). Desaturate: c + (((Y − 128 × c) × (amount
// + 1)) >> 15) per channel; monochrome tint: (Y × (tint channel + 1)) >> 15 with the tint
// 0x00RRGGBB. Alpha bytes stay. out = the result for B's pixel; the keyed forms leave out
// alone where B's colour equals the key.
#define VORANE_BLITTER_TONES(F, OP, ARG)                                                                         \
  virtual void keyed_##OP##F(OutRows out, InRows b, int width, int height, std::uint32_t ARG, std::uint32_t key) \
      const = 0;                                                                                                \
  virtual void OP##F(OutRows out, InRows b, int width, int height, std::uint32_t ARG) const = 0;

class Blitter {
 public:
  virtual ~Blitter() = default;
  virtual const char* name() const = 0;

  // The fades, then the keyed copies (out = B where B's colour differs from the key), the
  // conversions (every source format to every destination format) and the tones.
  VORANE_BLITTER_FADES(555)
  VORANE_BLITTER_FADES(24)
  VORANE_BLITTER_FADES(32)
  VORANE_BLITTER_FADES(565)
  virtual void keyed_copy555(OutRows out, InRows b, int width, int height, std::uint32_t key) const = 0;
  virtual void keyed_copy24(OutRows out, InRows b, int width, int height, std::uint32_t key) const = 0;
  virtual void keyed_copy32(OutRows out, InRows b, int width, int height, std::uint32_t key) const = 0;
  virtual void keyed_copy565(OutRows out, InRows b, int width, int height, std::uint32_t key) const = 0;
  VORANE_BLITTER_CONVERT(555, 555) VORANE_BLITTER_CONVERT(555, 24) VORANE_BLITTER_CONVERT(555, 32) VORANE_BLITTER_CONVERT(555, 565)
  VORANE_BLITTER_CONVERT(24, 555)  VORANE_BLITTER_CONVERT(24, 24)  VORANE_BLITTER_CONVERT(24, 32)  VORANE_BLITTER_CONVERT(24, 565)
  VORANE_BLITTER_CONVERT(32, 555)  VORANE_BLITTER_CONVERT(32, 24)  VORANE_BLITTER_CONVERT(32, 32)  VORANE_BLITTER_CONVERT(32, 565)
  VORANE_BLITTER_CONVERT(565, 555) VORANE_BLITTER_CONVERT(565, 24) VORANE_BLITTER_CONVERT(565, 32) VORANE_BLITTER_CONVERT(565, 565)
  VORANE_BLITTER_TONES(555, desaturate, amount) VORANE_BLITTER_TONES(24, desaturate, amount)
  VORANE_BLITTER_TONES(32, desaturate, amount) VORANE_BLITTER_TONES(565, desaturate, amount)
  VORANE_BLITTER_TONES(555, mono_tint, tint) VORANE_BLITTER_TONES(24, mono_tint, tint)
  VORANE_BLITTER_TONES(32, mono_tint, tint) VORANE_BLITTER_TONES(565, mono_tint, tint)
};

#undef VORANE_BLITTER_FADES
#undef VORANE_BLITTER_CONVERT
#undef VORANE_BLITTER_TONES

// SIMD tiers, lowest first. The AVX-512 tier (F, BW and VBMI) adds kernel overrides of its
// own and otherwise runs the AVX2 tier's blitter and kernels.
enum class SimdTier : int { scalar, sse2, avx2, avx512 };

// The best tier the processor runs.
SimdTier processor_tier();
// `best` lowered by a comma list of disabled tiers ("avx512", "avx2", "sse2"); disabling a tier
// disables those above it too. Null or empty: `best`.
SimdTier tier_without(const char* disabled, SimdTier best);
// The process-wide tier: the processor's, lowered by VORANE_DISABLE_SIMD; fixed at first use.
SimdTier simd_tier();
// The process-wide blitter (of simd_tier()).
const Blitter& blitter();
// The blitter of one tier; null when the processor cannot run it (tests compare tiers).
const Blitter* blitter_for(SimdTier tier);

}  // namespace vorane::graphics

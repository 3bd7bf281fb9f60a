// A blitter built from a tier's row functions (blitter_pixels.h's ScalarRows or a SIMD tier's
// rows derived from it): every operation walks its rows by their steps and hands each row to
// the tier. Included inside each tier's file (and its target region), never shared between
// tiers. Internal to graphics/.
#pragma once

#include "graphics/blitter_pixels.h"

namespace vorane::graphics::detail {
namespace {

// Implements every Blitter operation on top of a tier's static row functions, so a tier supplies
// only rows of n pixels and this class walks whole blocks. Each macro expands into overrides for
// the four pixel formats (suffixes 555, 24, 32 and 565), and the conversion macros expand into all
// sixteen source-to-destination pairs. Per-call work happens once, before the row loop: a fade
// level is cut to its low byte and turned into a weight out of 256, and a key is reduced to the
// format's colour bits so each pixel compares against it directly. Rows are then handed over one
// at a time, addressed by start plus row number times step, with width passed unchanged as the
// row's pixel count.
template <class Rows>
class TierBlitter final : public Blitter {
 public:
  // The name is kept as a pointer, not copied, so the string must outlive the blitter.
  explicit TierBlitter(const char* name) : name_(name) {}
  // Returns the pointer given at construction.
  const char* name() const override { return name_; }

// blitter_weight(level & 255) maps levels to weights out of 256: 255 gives 256, so the target
// replaces the pixel; 128 gives 129; 127 and below stay as they are; and 300 wraps to 44. The
// masked fade and masked paint take no level; their row functions derive a weight for each pixel
// from its mask byte the same way. In the keyed fade, a pixel whose source colour bits equal the
// key keeps its value from a.
#define VORANE_TIER_FADES(N, F)                                                                                 \
  void keyed_fade##N(OutRows out, InRows a, InRows b, int width, int height, std::uint32_t key, int level)     \
      const override {                                                                                         \
    const int w = blitter_weight(level & 255);                                                                  \
    for (int j = 0; j < height; ++j)                                                                           \
      Rows::template keyed_fade<F>(at(out, j), at(a, j), at(b, j), width, colour_bits_of<F>(key), w);         \
  }                                                                                                            \
  void masked_fade##N(OutRows out, InRows a, InRows b, InRows mask, int width, int height) const override {    \
    for (int j = 0; j < height; ++j) Rows::template masked_fade<F>(at(out, j), at(a, j), at(b, j), at(mask, j), width); \
  }                                                                                                            \
  void masked_paint##N(OutRows out, InRows a, InRows mask, int width, int height, std::uint32_t colour)        \
      const override {                                                                                         \
    for (int j = 0; j < height; ++j) Rows::template masked_paint<F>(at(out, j), at(a, j), at(mask, j), width, colour); \
  }                                                                                                            \
  void fade##N(OutRows out, InRows a, InRows b, int width, int height, int level) const override {             \
    const int w = blitter_weight(level & 255);                                                                  \
    for (int j = 0; j < height; ++j) Rows::template fade<F>(at(out, j), at(a, j), at(b, j), width, w);         \
  }                                                                                                            \
  void colour_fade##N(OutRows out, InRows a, int width, int height, std::uint32_t colour, int level)           \
      const override {                                                                                         \
    const int w = blitter_weight(level & 255);                                                                  \
    for (int j = 0; j < height; ++j) Rows::template colour_fade<F>(at(out, j), at(a, j), width, colour, w);    \
  }
  // Each expansion defines the five fade overrides for one format. The 24-bit fade clears the top
  // byte of its result, while the 32-bit fade moves all four bytes, alpha included.
  VORANE_TIER_FADES(555, PixelFormat::rgb555)
  VORANE_TIER_FADES(24, PixelFormat::rgb24)
  VORANE_TIER_FADES(32, PixelFormat::rgb32)
  VORANE_TIER_FADES(565, PixelFormat::rgb565)
#undef VORANE_TIER_FADES

#define VORANE_TIER_KEYED_COPY(N, F)                                                                   \
  void keyed_copy##N(OutRows out, InRows b, int width, int height, std::uint32_t key) const override { \
    for (int j = 0; j < height; ++j) Rows::template keyed_copy<F>(at(out, j), at(b, j), width, colour_bits_of<F>(key)); \
  }
  VORANE_TIER_KEYED_COPY(555, PixelFormat::rgb555)
  VORANE_TIER_KEYED_COPY(24, PixelFormat::rgb24)
  VORANE_TIER_KEYED_COPY(32, PixelFormat::rgb32)
  VORANE_TIER_KEYED_COPY(565, PixelFormat::rgb565)
#undef VORANE_TIER_KEYED_COPY

#define VORANE_TIER_CONVERT(S, D, FS, FD)                                                                 \
  void convert_##S##_to_##D(OutRows out, InRows b, int width, int height) const override {              \
    for (int j = 0; j < height; ++j) Rows::template convert<FS, FD>(at(out, j), at(b, j), width);          \
  }
#define VORANE_TIER_CONVERT_FROM(S, FS)                                  \
  VORANE_TIER_CONVERT(S, 555, FS, PixelFormat::rgb555)                 \
  VORANE_TIER_CONVERT(S, 24, FS, PixelFormat::rgb24)                   \
  VORANE_TIER_CONVERT(S, 32, FS, PixelFormat::rgb32)                   \
  VORANE_TIER_CONVERT(S, 565, FS, PixelFormat::rgb565)
  VORANE_TIER_CONVERT_FROM(555, PixelFormat::rgb555)
  VORANE_TIER_CONVERT_FROM(24, PixelFormat::rgb24)
  VORANE_TIER_CONVERT_FROM(32, PixelFormat::rgb32)
  VORANE_TIER_CONVERT_FROM(565, PixelFormat::rgb565)
#undef VORANE_TIER_CONVERT_FROM
#undef VORANE_TIER_CONVERT

#define VORANE_TIER_TONES(N, F, OP, MONO)                                                                      \
  void keyed_##OP##N(OutRows out, InRows b, int width, int height, std::uint32_t arg, std::uint32_t key)      \
      const override {                                                                                        \
    for (int j = 0; j < height; ++j)                                                                          \
      Rows::template tone<F, MONO, true>(at(out, j), at(b, j), width, arg, colour_bits_of<F>(key));           \
  }                                                                                                           \
  void OP##N(OutRows out, InRows b, int width, int height, std::uint32_t arg) const override {                \
    for (int j = 0; j < height; ++j) Rows::template tone<F, MONO, false>(at(out, j), at(b, j), width, arg, 0); \
  }
  VORANE_TIER_TONES(555, PixelFormat::rgb555, desaturate, false)
  VORANE_TIER_TONES(24, PixelFormat::rgb24, desaturate, false)
  VORANE_TIER_TONES(32, PixelFormat::rgb32, desaturate, false)
  VORANE_TIER_TONES(565, PixelFormat::rgb565, desaturate, false)
  VORANE_TIER_TONES(555, PixelFormat::rgb555, mono_tint, true)
  VORANE_TIER_TONES(24, PixelFormat::rgb24, mono_tint, true)
  VORANE_TIER_TONES(32, PixelFormat::rgb32, mono_tint, true)
  VORANE_TIER_TONES(565, PixelFormat::rgb565, mono_tint, true)
#undef VORANE_TIER_TONES

 private:
  // Row j starts j × step bytes after start; for example, with a step of 1280, row 3 begins 3840
  // bytes in.
  static std::uint8_t* at(OutRows r, int j) { return r.start + j * r.step; }
  // The read-only counterpart, used for the a, b and mask blocks.
  static const std::uint8_t* at(InRows r, int j) { return r.start + j * r.step; }

  // Reported by name() and otherwise unused here.
  const char* name_;
};

}  // namespace
}  // namespace vorane::graphics::detail

// The kernel tables of the scaled engine (which also serves the copy blit's fallback): per
// kernel mode 0–28 and format pair 0–15 (graphics.h: 4 × source + destination format) a
// kernel or nothing. An empty entry draws nothing and the blit still succeeds. Internal to
// graphics/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/pixel_formats.h"

namespace vorane::graphics::detail {

// An extent along one axis of a blit, [lo, hi).
struct Span {
  std::int64_t lo, hi;
};
// Swaps a reversed span (hi < lo), toggling `reversed` (a mirror or flip).
inline Span normalise(std::int64_t lo, std::int64_t hi, bool& reversed) {
  if (hi < lo) {
    reversed = !reversed;
    return {hi, lo};
  }
  return {lo, hi};
}
// The depths the blit engines draw between.
inline bool drawable_depth(int bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }
// Rows a worker takes at least in a kernel loop `width` pixels wide: a block of fewer than
// 8192 pixels costs more to hand over than to blend (a 64 × 64 sprite stays on one thread).
inline int kernel_min_rows(std::int64_t width) {
  constexpr std::int64_t kMinBlockPixels = 8192;
  return static_cast<int>(std::max<std::int64_t>(16, kMinBlockPixels / (width > 0 ? width : 1)));
}

// One scaled draw: destination pixel (i, j) of the area is at dst + j × dst_row_step + i ×
// dst_step and meets the source pixel at src + rows[j] + columns[i]; masked kernels read the
// byte at mask + mask_rows[j] + mask_columns[i].
struct ScaledJob {
  std::uint8_t* dst = nullptr;
  std::ptrdiff_t dst_step = 0, dst_row_step = 0;
  const std::uint8_t* src = nullptr;
  const std::ptrdiff_t* columns = nullptr;
  const std::ptrdiff_t* rows = nullptr;
  const std::uint8_t* mask = nullptr;
  const std::ptrdiff_t* mask_columns = nullptr;
  const std::ptrdiff_t* mask_rows = nullptr;
  int width = 0, height = 0;
  const BlendContext* ctx = nullptr;
  // Columns read source pixels one after another (columns[i] = columns[0] + i × source bytes)
  // and are drawn left to right (dst_step = destination bytes), as in every same-size draw.
  bool unit_columns = false;
  // Same-size draws (scale 1, no mirror or flip): source row j + 1 lies src_row_step bytes
  // from row j, and likewise the mask rows, so whole blocks can go to the blitter.
  std::ptrdiff_t src_row_step = 0, mask_row_step = 0;
  // Bytes that may be read from the start of each source row (its pitch), beyond the pixels
  // sampled: vector kernels load whole windows within it. 0: only the sampled pixels.
  std::ptrdiff_t src_row_bytes = 0;
};
using ScaledKernel = void (*)(const ScaledJob& job, int first_row, int end_row);

// Runs `kernel` on row j of the job from column i on: the pixels a vector loop left over.
inline void finish_row(ScaledKernel kernel, const ScaledJob& job, int j, int i) {
  if (i >= job.width) return;
  ScaledJob rest = job;
  rest.dst += static_cast<std::ptrdiff_t>(i) * job.dst_step;
  rest.columns += i;
  if (rest.mask_columns) rest.mask_columns += i;
  rest.width = job.width - i;
  kernel(rest, j, j + 1);
}

// Presence in the main tables, by the mode's flags (blend_modes.def): every pair, except no
// 8-bit source for kNoIndexedSource modes (they read source alpha or need a colour source), no
// 8-bit destination for kNoIndexedDestination modes (they read destination alpha), and only
// 8-bit sources for kIndexedSourceOnly (the source byte is a coverage value). Mask tables:
// the kMaskable modes for every pair (the mask byte stands in for the source alpha).
constexpr bool kernel_present_constexpr(int mode, int pair) {
  if (mode < 0 || mode >= kKernelModes || pair < 0 || pair >= kFormatPairs) return false;
  const bool indexed_source = pair_source(pair) == PixelFormat::indexed8;
  const bool indexed_destination = pair_destination(pair) == PixelFormat::indexed8;
  if (mode_has(mode, kNoIndexedSource) && indexed_source) return false;
  if (mode_has(mode, kNoIndexedDestination) && indexed_destination) return false;
  if (mode_has(mode, kIndexedSourceOnly) && !indexed_source) return false;
  return true;
}
constexpr bool mask_kernel_present_constexpr(int mode, int pair) {
  return mode >= 0 && mode < kKernelModes && mode_has(mode, kMaskable) && pair >= 0 && pair < kFormatPairs;
}
inline bool kernel_present(int mode, int pair) { return kernel_present_constexpr(mode, pair); }
inline bool mask_kernel_present(int mode, int pair) { return mask_kernel_present_constexpr(mode, pair); }
// Null for an empty entry or a mode/pair out of range. The SIMD tier's override (simd.h) where
// one exists, else the template kernel.
ScaledKernel scaled_kernel(int mode, int pair);
ScaledKernel scaled_mask_kernel(int mode, int pair);
// The template kernel alone (tests hold the overrides to it).
ScaledKernel template_scaled_kernel(int mode, int pair);

}  // namespace vorane::graphics::detail

namespace vorane::graphics::detail {

// Fills the blend context of a normalised blend from source to destination: key in the keyed
// plane's format, tint, colour tables, blend tables, mode 12's ramp. False when the blend
// tables do not exist (then nothing may be drawn).
bool make_context(const NormalisedBlend& blend, const Plane& source, const Plane& destination, BlendContext& ctx);

// Pixel memory of a plane when it is also the destination: a private copy, so that rows run in
// any order and split give the same result. Otherwise the plane's own memory.
class SourcePixels {
 public:
  SourcePixels(const Plane& source, const Plane& destination);
  ~SourcePixels();
  SourcePixels(const SourcePixels&) = delete;
  SourcePixels& operator=(const SourcePixels&) = delete;
  // Start of image row y's storage (row 0 = top).
  const std::uint8_t* row(std::int32_t y) const { return bits_ + static_cast<std::ptrdiff_t>(height_ - 1 - y) * pitch_; }
  const std::uint8_t* bits() const { return bits_; }

 private:
  const std::uint8_t* bits_;
  std::uint8_t* copy_ = nullptr;
  std::int32_t height_, pitch_;
};

}  // namespace vorane::graphics::detail

namespace vorane::graphics::detail {

// One rotated draw over the clipped box: destination pixel (i, j) is at dst + j × dst_row_step
// + i × dst_bytes and samples the source at 16.16 position (u, v) = (u0 + j·du_row + i·du,
// v0 + j·dv_row + i·dv); only positions whose integer part lies in `sample` are drawn.
struct RotatedJob {
  std::uint8_t* dst = nullptr;
  int dst_bytes = 0;
  std::ptrdiff_t dst_row_step = 0;
  int width = 0, height = 0;
  const std::uint8_t* src = nullptr;  // pixel memory (image row y at src + (src_height − 1 − y) × src_pitch)
  std::int32_t src_height = 0, src_pitch = 0;
  Rect sample{};
  std::int64_t u0 = 0, v0 = 0, du = 0, dv = 0, du_row = 0, dv_row = 0;
  const std::uint8_t* mask = nullptr;
  std::int32_t mask_height = 0, mask_pitch = 0;
  const BlendContext* ctx = nullptr;
};
using RotatedKernel = void (*)(const RotatedJob& job, int first_row, int end_row);

// Nearest-pixel and bilinear kernels; the kNeverFiltered modes (the keyed ones and the alpha
// copy) are never filtered, nor is anything masked, so those entries are the nearest-pixel kernels.
RotatedKernel rotated_kernel(int mode, int pair, bool filtered);
RotatedKernel rotated_mask_kernel(int mode, int pair);
RotatedKernel template_rotated_kernel(int mode, int pair, bool filtered);

}  // namespace vorane::graphics::detail

namespace vorane::graphics::detail {

// gcopy's same-size paths (copy_kernels.cpp): whether a kernel mode (masked: through the mask
// table) has one for the format pair, and its kernel, with the MMX setting's rules or without.
// Their jobs always have unit columns and evenly spaced rows.
bool has_same_size_path(int mode, int pair, bool masked);
ScaledKernel same_size_kernel(int mode, int pair, bool masked, bool mmx);
ScaledKernel template_same_size_kernel(int mode, int pair, bool masked, bool mmx);

// The scaled blit with the kernel taken from gcopy's same-size table (scale 1 only).
bool scaled_blit_same_size(Plane& destination, const Rect& destination_rect, const Plane& source, const Rect& source_rect,
                           const Plane* mask, const BlendRecord& blend,
                           std::span<const Rect> pieces = {});

}  // namespace vorane::graphics::detail

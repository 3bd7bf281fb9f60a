// The scaled engine's kernel tables, assembled at compile time from the per-pixel templates:
// one kernel per (kernel mode, source format, destination format) where kernels.h's presence
// rules give one.
#include "graphics/kernels.h"
#include "graphics/simd.h"

#include <array>
#include <utility>

namespace vorane::graphics::detail {
namespace {

constexpr bool present(int mode, int pair) { return kernel_present_constexpr(mode, pair); }
constexpr bool mask_present(int mode, int pair) { return mask_kernel_present_constexpr(mode, pair); }

template <BlendMode M, PixelFormat S, PixelFormat D, bool Masked>
void scaled_rows(const ScaledJob& job, int first_row, int end_row) {
  const BlendContext& ctx = *job.ctx;
  // The job's fields in locals: stores through the destination could alias them, which would
  // make the compiler reload them for every pixel.
  const int width = job.width;
  const std::ptrdiff_t step = job.dst_step;
  const std::ptrdiff_t* const columns = job.columns;
  const std::ptrdiff_t* const mask_columns = job.mask_columns;
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::uint8_t* source_row = job.src + job.rows[j];
    const std::uint8_t* mask_row = Masked ? job.mask + job.mask_rows[j] : nullptr;
    for (int i = 0; i < width; ++i, d += step) {
      if constexpr (Masked)
        blend_pixel<M, S, D, true>(ctx, source_row + columns[i], d, mask_row[mask_columns[i]]);
      else
        blend_pixel<M, S, D, false>(ctx, source_row + columns[i], d, -1);
    }
  }
}

template <bool Masked, std::size_t... I>
constexpr std::array<ScaledKernel, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {[]() -> ScaledKernel {
    constexpr int kMode = static_cast<int>(I / kFormatPairs), kPair = static_cast<int>(I % kFormatPairs);
    if constexpr (Masked ? mask_present(kMode, kPair) : present(kMode, kPair))
      return &scaled_rows<static_cast<BlendMode>(kMode), pair_source(kPair), pair_destination(kPair), Masked>;
    else
      return nullptr;
  }()...};
}

constexpr auto kScaled = make_table<false>(std::make_index_sequence<kKernelModes * kFormatPairs>{});
constexpr auto kScaledMasked = make_table<true>(std::make_index_sequence<kKernelModes * kFormatPairs>{});

}  // namespace

ScaledKernel template_scaled_kernel(int mode, int pair) {
  return mode >= 0 && mode < kKernelModes && pair >= 0 && pair < kFormatPairs ? kScaled[mode * kFormatPairs + pair] : nullptr;
}
ScaledKernel scaled_kernel(int mode, int pair) {
  const ScaledKernel k = template_scaled_kernel(mode, pair);
  if (!k) return nullptr;
  const ScaledKernel vector = scaled_override(KernelTable::scaled, mode, pair, simd_tier());
  return vector ? vector : k;
}
ScaledKernel scaled_mask_kernel(int mode, int pair) {
  return mode >= 0 && mode < kKernelModes && pair >= 0 && pair < kFormatPairs ? kScaledMasked[mode * kFormatPairs + pair] : nullptr;
}

}  // namespace vorane::graphics::detail

// The kernel tables of the rotated and filtered rotated engines, over the same per-pixel
// templates and with the same presence as the scaled engine's.
//
// Bilinear sampling interpolates every byte between (x, y), (x + 1, y), (x, y + 1), (x + 1,
// y + 1), a neighbour past the sampled rectangle's right or bottom edge being the pixel itself:
// fx = u & 0xFF00, fy = v & 0xFF00, fxy = fx·fy >> 16 and value = p00 + floor(((p11 − p10 − p01
// + p00)·fxy + (p10 − p00)·fx + (p01 − p00)·fy) / 65536). 24- and 32-bit sources interpolate
// their bytes (the alpha byte too) and enter the arithmetic as pixels of their own format;
// 16-bit sources interpolate their 5-5-5 expansion and enter as 24-bit colours (in the modes
// that read their alpha layout they are sampled nearest); 8-bit sources interpolate their
// colour-table colours and enter as 24-bit colours, except into 8-bit planes, where the colour
// goes through the inverse colour map (with color_mapping on) or the nearest pixel is used
// (with it off), and in coverage_paint, whose source byte is a coverage value and is interpolated as
// a number.
#include <array>
#include <utility>

#include "graphics/kernels.h"
#include "graphics/simd.h"

namespace vorane::graphics::detail {
namespace {

constexpr bool present(int mode, int pair) { return kernel_present_constexpr(mode, pair); }

inline int lerp(int p00, int p10, int p01, int p11, int fx, int fy, int fxy) {
  const std::int64_t m = static_cast<std::int64_t>(p11 - p10 - p01 + p00) * fxy +
                         static_cast<std::int64_t>(p10 - p00) * fx + static_cast<std::int64_t>(p01 - p00) * fy;
  return p00 + static_cast<int>(m >> 16);
}

template <BlendMode M, PixelFormat S, PixelFormat D, bool Filtered, bool Masked>
void rotated_rows(const RotatedJob& job, int first_row, int end_row) {
  constexpr int kSourceBytes = bytes_per_pixel(S);
  constexpr PixelFormat kIndexed = PixelFormat::indexed8;
  const BlendContext& ctx = *job.ctx;
  const Rect s = job.sample;
  auto source = [&](std::int64_t x, std::int64_t y) {
    return job.src + static_cast<std::ptrdiff_t>(job.src_height - 1 - y) * job.src_pitch + x * kSourceBytes;
  };
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    std::int64_t u = job.u0 + j * job.du_row, v = job.v0 + j * job.dv_row;
    for (int i = 0; i < job.width; ++i, d += job.dst_bytes, u += job.du, v += job.dv) {
      const std::int64_t x = u >> 16, y = v >> 16;
      if (x < s.left || x >= s.right || y < s.top || y >= s.bottom) continue;
      const std::uint8_t* p = source(x, y);
      if constexpr (Masked) {
        const int m = job.mask[static_cast<std::ptrdiff_t>(job.mask_height - 1 - y) * job.mask_pitch + x];
        blend_pixel<M, S, D, true>(ctx, p, d, m);
      } else if constexpr (!Filtered) {
        blend_pixel<M, S, D, false>(ctx, p, d, -1);
      } else {
        const std::uint8_t* p10 = x + 1 < s.right ? p + kSourceBytes : p;
        const std::uint8_t* p01 = y + 1 < s.bottom ? p - job.src_pitch : p;
        const std::uint8_t* p11 = x + 1 < s.right ? p01 + kSourceBytes : p01;
        const int fx = static_cast<int>(u & 0xFF00), fy = static_cast<int>(v & 0xFF00);
        const int fxy = static_cast<int>((static_cast<std::int64_t>(fx) * fy) >> 16);
        std::uint8_t sample[4];
        if constexpr (S == PixelFormat::rgb24 || S == PixelFormat::rgb32) {
          for (int k = 0; k < kSourceBytes; ++k)
            sample[k] = static_cast<std::uint8_t>(lerp(p[k], p10[k], p01[k], p11[k], fx, fy, fxy));
          blend_pixel<M, S, D, false>(ctx, sample, d, -1);
        } else if constexpr (S == kIndexed && mode_has(M, kIndexedSourceOnly)) {
          sample[0] = static_cast<std::uint8_t>(lerp(p[0], p10[0], p01[0], p11[0], fx, fy, fxy));
          blend_pixel<M, kIndexed, D, false>(ctx, sample, d, -1);
        } else if constexpr (S == PixelFormat::rgb555 && reads_source_alpha(M)) {
          blend_pixel<M, S, D, false>(ctx, p, d, -1);
        } else {
          if constexpr (S == kIndexed && D == kIndexed) {
            if (!ctx.color_mapping) {
              blend_pixel<M, kIndexed, kIndexed, false>(ctx, p, d, -1);
              continue;
            }
          }
          std::uint32_t c[4];
          const std::uint8_t* q[4] = {p, p10, p01, p11};
          for (int k = 0; k < 4; ++k)
            c[k] = S == kIndexed ? ctx.source_colours[q[k][0]] : ctx.expansion[load16(q[k]) & 0x7FFF];
          for (int k = 0; k < 3; ++k) {
            const int sh = 8 * k;
            sample[k] = static_cast<std::uint8_t>(lerp((c[0] >> sh) & 255, (c[1] >> sh) & 255, (c[2] >> sh) & 255,
                                                       (c[3] >> sh) & 255, fx, fy, fxy));
          }
          if constexpr (S == kIndexed && D == kIndexed) {
            const std::uint8_t index[1] = {ctx.inverse_map[(sample[2] >> 3) << 10 | (sample[1] >> 3) << 5 | (sample[0] >> 3)]};
            blend_pixel<M, kIndexed, kIndexed, false>(ctx, index, d, -1);
          } else {
            blend_pixel<M, PixelFormat::rgb24, D, false>(ctx, sample, d, -1);
          }
        }
      }
    }
  }
}

template <bool Filtered, bool Masked, std::size_t... I>
constexpr std::array<RotatedKernel, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {[]() -> RotatedKernel {
    constexpr int kMode = static_cast<int>(I / kFormatPairs), kPair = static_cast<int>(I % kFormatPairs);
    constexpr bool kPresent = Masked ? mask_kernel_present_constexpr(kMode, kPair) : present(kMode, kPair);
    if constexpr (kPresent)
      return &rotated_rows<static_cast<BlendMode>(kMode), pair_source(kPair), pair_destination(kPair),
                           Filtered && !mode_has(kMode, kNeverFiltered), Masked>;
    else
      return nullptr;
  }()...};
}

constexpr auto kNearest = make_table<false, false>(std::make_index_sequence<kKernelModes * kFormatPairs>{});
constexpr auto kFiltered = make_table<true, false>(std::make_index_sequence<kKernelModes * kFormatPairs>{});
constexpr auto kMasked = make_table<false, true>(std::make_index_sequence<kKernelModes * kFormatPairs>{});

}  // namespace

RotatedKernel template_rotated_kernel(int mode, int pair, bool filtered) {
  if (mode < 0 || mode >= kKernelModes || pair < 0 || pair >= kFormatPairs) return nullptr;
  return (filtered ? kFiltered : kNearest)[mode * kFormatPairs + pair];
}
RotatedKernel rotated_kernel(int mode, int pair, bool filtered) {
  const RotatedKernel k = template_rotated_kernel(mode, pair, filtered);
  if (!k) return nullptr;
  const RotatedKernel vector =
      rotated_override(filtered ? KernelTable::filtered : KernelTable::rotated, mode, pair, simd_tier());
  return vector ? vector : k;
}
RotatedKernel rotated_mask_kernel(int mode, int pair) {
  return mode >= 0 && mode < kKernelModes && pair >= 0 && pair < kFormatPairs ? kMasked[mode * kFormatPairs + pair] : nullptr;
}

}  // namespace vorane::graphics::detail

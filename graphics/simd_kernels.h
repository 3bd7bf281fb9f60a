// Kernel overrides written once over a vector type (each tier lists those it takes in its
// override array), included by each tier's file after
// simd_vector.h (and so inside its target region). Each gives the bytes of the template
// kernel it replaces; the last pixels of a row, and jobs a kernel does not cover, run the
// template kernel itself (compiled outside the region) on a cut-down job.
//
// Same-size jobs have unit columns and evenly spaced rows (kernels.h).

namespace vorane::graphics::detail {
namespace {

template <class V>
struct VectorKernels {
  using T = typename V::T;
  using Rows = VectorRows<V>;
  static constexpr int kPixels32 = V::kBytes / 4;

  // Add (13) and subtract (14) between 32-bit planes: every byte clamp(d ± ((s × w(L)) >> 8)).
  template <BlendMode M>
  static void add_subtract32(const ScaledJob& job, int first_row, int end_row) {
    const int level = job.ctx->record.level, wl = level > 0 ? level + 1 : 0;
    const T w = V::set1_16(wl), z = V::zero();
    const ScaledKernel scalar = template_same_size_kernel(mode_number(M), kPair32to32, false, false);
    for (int j = first_row; j < end_row; ++j) {
      std::uint8_t* d = job.dst + j * job.dst_row_step;
      const std::uint8_t* s = job.src + job.rows[j] + job.columns[0];
      int i = 0;
      for (; i + kPixels32 <= job.width; i += kPixels32) {
        const T sv = V::load(s + 4 * i);
        const T lo = V::srli16(V::mullo16(V::unpacklo8(sv, z), w), 8), hi = V::srli16(V::mullo16(V::unpackhi8(sv, z), w), 8);
        const T scaled = V::packus16(lo, hi), dv = V::load(d + 4 * i);
        V::store(d + 4 * i, M == BlendMode::add ? V::adds8(dv, scaled) : V::subs8(dv, scaled));
      }
      finish_row(scalar, job, j, i);
    }
  }

  // Alpha (7) from 32 to 24 bits with the MMX setting: h = (W(L) × alpha) >> 8 and every
  // colour byte moves by floor((s − d) × h / 256); the 24-bit pixels are spread to 32-bit
  // lanes and back through a small buffer.
  static void alpha32to24_mmx(const ScaledJob& job, int first_row, int end_row) {
    const T wl = V::set1_32(static_cast<std::uint32_t>(blitter_weight(job.ctx->record.level)));
    const ScaledKernel scalar = template_same_size_kernel(mode_number(BlendMode::alpha), kPair32to24, false, true);
    for (int j = first_row; j < end_row; ++j) {
      std::uint8_t* d = job.dst + j * job.dst_row_step;
      const std::uint8_t* s = job.src + job.rows[j] + job.columns[0];
      int i = 0;
      alignas(64) std::uint32_t spread[kPixels32];
      for (; i + kPixels32 <= job.width; i += kPixels32) {
        std::uint8_t* dp = d + 3 * i;
        for (int k = 0; k < kPixels32; ++k) spread[k] = static_cast<std::uint32_t>(dp[3 * k] | dp[3 * k + 1] << 8 | dp[3 * k + 2] << 16);
        const T sv = V::load(s + 4 * i);
        const T h = V::srli32(V::mullo16(V::srli32(sv, 24), wl), 8);
        V::store(spread, Rows::mix_pixels32(V::load(spread), sv, h));
        for (int k = 0; k < kPixels32; ++k) std::memcpy(dp + 3 * k, &spread[k], 3);
      }
      finish_row(scalar, job, j, i);
    }
  }
};

}  // namespace
}  // namespace vorane::graphics::detail

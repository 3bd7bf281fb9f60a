// The AVX2 tier, chosen at run time where the processor reports AVX2: its blitter and kernel
// overrides, over 256-bit vectors. Everything after the target pragma is compiled for AVX2 and
// has internal linkage, so no AVX2 code is shared with the other tiers; the headers shared
// with them are included before it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/blitter_tiers.h"
#include "graphics/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/simd_target.h"

VORANE_TARGET_BEGIN("avx2")

#include "graphics/vector_avx2.h"
#include "graphics/simd_vector.h"
#include "graphics/simd_kernels.h"

namespace vorane::graphics::detail {
namespace {

const Blitter* make_avx2_blitter() {
  static const TierBlitter<VectorRows<V256>> instance("avx2");
  return &instance;
}

// Float arithmetic rounds toward zero while one lives (the thread's own MXCSR, restored after).
class RoundingTowardZero {
 public:
  RoundingTowardZero() : saved_(_MM_GET_ROUNDING_MODE()) { _MM_SET_ROUNDING_MODE(_MM_ROUND_TOWARD_ZERO); }
  ~RoundingTowardZero() { _MM_SET_ROUNDING_MODE(saved_); }
  RoundingTowardZero(const RoundingTowardZero&) = delete;
  RoundingTowardZero& operator=(const RoundingTowardZero&) = delete;

 private:
  unsigned saved_;
};

// Alpha (7) between 32-bit planes, 8 pixels at a time: a = (sa × w(L)) >> 8; a = 0 leaves the
// pixel, a = 255 writes the source colour with alpha 255, anything between composites with
// ws = 255a, wd = (255 − a) × da and K = ws + wd (255 × the new alpha, at least 255 here):
// inv = floor((2^32 − 1) / K) comes from the float division 2^32 / K rounded toward zero,
// exact below 2^24 where every integer is a float, less one where K (a power of two) divides
// 2^32 (K = 255, da = 0, gives one less than inv, and the same channels for n = 255s);
// channel = (inv × (s × ws + d × wd) + 0x10000) >> 32 — the 32.32 product rounded up when its
// low word passes 0xFFFEFFFF — from 64-bit products of the even and odd lanes; alpha =
// (K × 0x8081) >> 23, the top byte of K × 0x10102 (below 2^32 for K ≤ 65025).
void alpha32(const ScaledJob& job, int first_row, int end_row) {
  const ScaledKernel scalar = template_scaled_kernel(mode_number(BlendMode::alpha), kPair32to32);
  if (!job.unit_columns) return scalar(job, first_row, end_row);
  const RoundingTowardZero rounding;  // for the divisions below
  const int level = job.ctx->record.level;
  const __m256i wl = _mm256_set1_epi32(level > 0 ? level + 1 : 0), c255 = _mm256_set1_epi32(255);
  const __m256i alpha_byte = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), all = _mm256_set1_epi32(-1);
  const __m256i round = _mm256_set1_epi64x(0x10000), alpha_scale = _mm256_set1_epi32(0x10102);
  const __m256 numerator = _mm256_set1_ps(4294967296.0f);
  // Byte c of every pixel into its own 32-bit lane.
  __m256i channel_bytes[3];
  for (int c = 0; c < 3; ++c)
    channel_bytes[c] = _mm256_broadcastsi128_si256(_mm_setr_epi8(c, -1, -1, -1, 4 + c, -1, -1, -1, 8 + c, -1, -1, -1, 12 + c, -1, -1, -1));
  // 8 pixels: 32 destination bytes at dp, 32 source bytes at sp.
  auto blend8 = [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
    const __m256i a = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(sv, 24), wl), 8);
    const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256()), full = _mm256_cmpeq_epi32(a, c255);
    const __m256i opaque = _mm256_or_si256(sv, alpha_byte);
    __m256i* out = reinterpret_cast<__m256i*>(dp);
    if (_mm256_movemask_epi8(_mm256_or_si256(clear, full)) == -1) {  // no pixel between clear and opaque
      _mm256_maskstore_epi32(reinterpret_cast<int*>(out), full, opaque);
      return;
    }
    const __m256i dv = _mm256_loadu_si256(out);
    const __m256i ws = _mm256_sub_epi32(_mm256_slli_epi32(a, 8), a);
    const __m256i wd = _mm256_mullo_epi32(_mm256_sub_epi32(c255, a), _mm256_srli_epi32(dv, 24));
    const __m256i k = _mm256_add_epi32(ws, wd);
    const __m256i quotient = _mm256_cvttps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(k)));
    const __m256i power_of_two = _mm256_cmpeq_epi32(_mm256_and_si256(k, _mm256_add_epi32(k, all)), _mm256_setzero_si256());
    const __m256i inv = _mm256_add_epi32(quotient, power_of_two);  // −1 where K is a power of two
    const __m256i inv_odd = _mm256_srli_epi64(inv, 32);
    __m256i result = _mm256_and_si256(_mm256_mullo_epi32(k, alpha_scale), alpha_byte);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_shuffle_epi8(sv, channel_bytes[c]), ws),
                                         _mm256_mullo_epi32(_mm256_shuffle_epi8(dv, channel_bytes[c]), wd));
      const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(inv, n), round), 32);
      const __m256i odd = _mm256_add_epi64(_mm256_mul_epu32(inv_odd, _mm256_srli_epi64(n, 32)), round);
      result = _mm256_or_si256(result, _mm256_slli_epi32(_mm256_blend_epi32(even, odd, 0xAA), 8 * c));
    }
    result = _mm256_blendv_epi8(result, opaque, full);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(result, dv, clear));
  };
  const int width = job.width;  // a local: stores through the destination could alias the job
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::uint8_t* s = job.src + job.rows[j] + job.columns[0];
    int i = 0;
    for (; i + 8 <= width; i += 8) blend8(d + 4 * i, s + 4 * i);
    if (i == width) continue;
    // The last few pixels through the same lanes by way of a copy: the missing ones read as
    // clear and are not copied back, so narrow rows stay vectorised.
    const auto n = static_cast<std::size_t>(width - i);
    alignas(32) std::uint8_t destination[32] = {}, source[32] = {};
    std::memcpy(destination, d + 4 * i, 4 * n);
    std::memcpy(source, s + 4 * i, 4 * n);
    blend8(destination, source);
    std::memcpy(d + 4 * i, destination, 4 * n);
  }
}

// Scaled copy (0) between 32-bit planes without gathers. Each run of 8 destination pixels
// whose source pixels lie within 16 of the first (scales down to 1/2, mirrored or not, and
// the window inside the source row) takes them with two loads and two lane permutes; other
// runs copy pixel by pixel. Unit columns copy whole rows.
void copy32_scaled(const ScaledJob& job, int first_row, int end_row) {
  const int width = job.width;
  if (job.unit_columns) {
    for (int j = first_row; j < end_row; ++j)  // memmove: a plane that could not be copied may be its own source
      std::memmove(job.dst + j * job.dst_row_step, job.src + job.rows[j] + job.columns[0], static_cast<std::size_t>(width) * 4);
    return;
  }
  // Lane k of run r draws destination pixel 8r + k (8r + 7 − k when mirrored: the run is
  // stored from its leftmost pixel) from the pixel `index[k]` places after `start` bytes.
  struct Window {
    std::ptrdiff_t start = -1;  // -1: pixel by pixel
    alignas(32) std::int32_t index[8];
  };
  const bool mirrored = job.dst_step < 0;
  const int runs = width / 8;
  std::vector<Window> windows(static_cast<std::size_t>(runs));
  for (int r = 0; r < runs; ++r) {
    const std::ptrdiff_t* c = job.columns + 8 * r;
    const auto [low, high] = std::minmax_element(c, c + 8);
    if (*high - *low >= 16 * 4 || *low + 16 * 4 > job.src_row_bytes) continue;
    windows[r].start = *low;
    for (int k = 0; k < 8; ++k) windows[r].index[k] = static_cast<std::int32_t>((c[mirrored ? 7 - k : k] - *low) / 4);
  }
  const __m256i seven = _mm256_set1_epi32(7);
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::uint8_t* s = job.src + job.rows[j];
    for (int r = 0; r < runs; ++r) {
      const Window& w = windows[r];
      if (w.start < 0) {
        for (int k = 8 * r; k < 8 * r + 8; ++k) std::memcpy(d + k * job.dst_step, s + job.columns[k], 4);
        continue;
      }
      const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.index));
      const std::uint8_t* p = s + w.start;
      const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), index);
      const __m256i high = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), index);
      std::uint8_t* out = d + (mirrored ? -4 * (8 * r + 7) : 4 * 8 * r);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi32(index, seven)));
    }
    finish_row(template_scaled_kernel(mode_number(BlendMode::copy), kPair32to32), job, j, 8 * runs);
  }
}

// Whether u + i × du stays a 32-bit number for i in [0, n): then 32-bit lanes stepping by du
// (wrapping) give every position exactly.
bool fits32(std::int64_t u, std::int64_t du, int n) {
  const std::int64_t end = u + static_cast<std::int64_t>(n - 1) * du;
  return u >= INT32_MIN && u <= INT32_MAX && end >= INT32_MIN && end <= INT32_MAX;
}

// Rotated copy (0) between 32-bit planes, 8 pixels at a time, gathering only the pixels inside
// the sampled rectangle: the nearest pixel, or, filtered, the four neighbours (the right and
// lower ones falling back to the pixel itself at the rectangle's right and bottom edges) with
// every byte interpolated as p00 +
// floor((A × gx·gy + 256 × (B × gx + C × gy)) / 65536) with gx = (u >> 8) & 255, gy likewise,
// A = p11 − p10 − p01 + p00, B = p10 − p00, C = p01 − p00 — the filter's fx = 256·gx and
// fxy = (fx·fy) >> 16 = gx·gy exactly.
template <bool Filtered>
void rotated_copy32(const RotatedJob& job, int first_row, int end_row) {
  const RotatedKernel scalar = template_rotated_kernel(mode_number(BlendMode::copy), kPair32to32, Filtered);
  const Rect s = job.sample;
  const int* base = reinterpret_cast<const int*>(job.src);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1), c255 = _mm256_set1_epi32(255);
  const __m256i left = _mm256_set1_epi32(s.left - 1), right = _mm256_set1_epi32(s.right);
  const __m256i top = _mm256_set1_epi32(s.top - 1), bottom = _mm256_set1_epi32(s.bottom);
  const __m256i last_row = _mm256_set1_epi32(job.src_height - 1), words = _mm256_set1_epi32(job.src_pitch / 4);
  const __m256i du = _mm256_set1_epi32(static_cast<int>(job.du)), dv = _mm256_set1_epi32(static_cast<int>(job.dv));
  const __m256i du8 = _mm256_slli_epi32(du, 3), dv8 = _mm256_slli_epi32(dv, 3);
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::int64_t u_row = job.u0 + j * job.du_row, v_row = job.v0 + j * job.dv_row;
    int i = 0;
    if (fits32(u_row, job.du, job.width) && fits32(v_row, job.dv, job.width)) {
      __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u_row)), _mm256_mullo_epi32(lanes, du));
      __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v_row)), _mm256_mullo_epi32(lanes, dv));
      for (; i + 8 <= job.width; i += 8, u = _mm256_add_epi32(u, du8), v = _mm256_add_epi32(v, dv8)) {
        const __m256i x = _mm256_srai_epi32(u, 16), y = _mm256_srai_epi32(v, 16);
        const __m256i inside = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, left), _mm256_cmpgt_epi32(right, x)),
                                                _mm256_and_si256(_mm256_cmpgt_epi32(y, top), _mm256_cmpgt_epi32(bottom, y)));
        if (_mm256_movemask_epi8(inside) == 0) continue;
        __m256i* out = reinterpret_cast<__m256i*>(d + 4 * i);
        if constexpr (!Filtered) {
          const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(last_row, y), words), x);
          const __m256i p = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, inside, 4);
          _mm256_storeu_si256(out, _mm256_blendv_epi8(_mm256_loadu_si256(out), p, inside));
          continue;
        }
        const __m256i gx = _mm256_and_si256(_mm256_srli_epi32(u, 8), c255), gy = _mm256_and_si256(_mm256_srli_epi32(v, 8), c255);
        const __m256i step_x = _mm256_and_si256(_mm256_cmpgt_epi32(right, _mm256_add_epi32(x, one)), one);
        const __m256i step_y = _mm256_and_si256(_mm256_cmpgt_epi32(bottom, _mm256_add_epi32(y, one)), words);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(last_row, y), words), x);
        const __m256i below = _mm256_sub_epi32(at, step_y), z = _mm256_setzero_si256();
        const __m256i p00 = _mm256_mask_i32gather_epi32(z, base, at, inside, 4);
        const __m256i p10 = _mm256_mask_i32gather_epi32(z, base, _mm256_add_epi32(at, step_x), inside, 4);
        const __m256i p01 = _mm256_mask_i32gather_epi32(z, base, below, inside, 4);
        const __m256i p11 = _mm256_mask_i32gather_epi32(z, base, _mm256_add_epi32(below, step_x), inside, 4);
        const __m256i gxy = _mm256_mullo_epi32(gx, gy);
        __m256i result = z;
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
          const __m256i a00 = _mm256_and_si256(_mm256_srli_epi32(p00, 8 * c), c255);
          const __m256i a10 = _mm256_and_si256(_mm256_srli_epi32(p10, 8 * c), c255);
          const __m256i a01 = _mm256_and_si256(_mm256_srli_epi32(p01, 8 * c), c255);
          const __m256i a11 = _mm256_and_si256(_mm256_srli_epi32(p11, 8 * c), c255);
          const __m256i a = _mm256_sub_epi32(_mm256_add_epi32(a11, a00), _mm256_add_epi32(a10, a01));
          const __m256i b = _mm256_sub_epi32(a10, a00), cc = _mm256_sub_epi32(a01, a00);
          const __m256i m = _mm256_add_epi32(_mm256_mullo_epi32(a, gxy),
                                             _mm256_slli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, gx), _mm256_mullo_epi32(cc, gy)), 8));
          const __m256i value = _mm256_and_si256(_mm256_add_epi32(a00, _mm256_srai_epi32(m, 16)), c255);
          result = _mm256_or_si256(result, _mm256_slli_epi32(value, 8 * c));
        }
        _mm256_storeu_si256(out, _mm256_blendv_epi8(_mm256_loadu_si256(out), result, inside));
      }
    }
    if (i < job.width) {
      RotatedJob rest = job;
      rest.dst += static_cast<std::ptrdiff_t>(i) * job.dst_bytes;
      rest.u0 += i * job.du;
      rest.v0 += i * job.dv;
      rest.width = job.width - i;
      scalar(rest, j, j + 1);
    }
  }
}

// Alpha (7) from 32 to 24 bits with the MMX setting (the rule of VectorKernels'
// alpha32to24_mmx), 8 pixels at a time: the 24 destination bytes are spread to 32-bit lanes
// and packed back with byte shuffles, reading and writing exactly those 24 bytes. A row's last
// few pixels go through the same 8 lanes by way of a copy (the lanes do not mix), so narrow
// rows, such as the pieces a sprite is repainted in, stay vectorised.
void alpha32to24_mmx(const ScaledJob& job, int first_row, int end_row) {
  const __m256i wl = _mm256_set1_epi32(blitter_weight(job.ctx->record.level));
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // 8 pixels: 24 destination bytes at dp, 32 source bytes at sp.
  auto blend8 = [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dp + 16));
    const __m256i dv = _mm256_set_m128i(_mm_shuffle_epi8(_mm_alignr_epi8(last, first, 12), spread), _mm_shuffle_epi8(first, spread));
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
    const __m256i h = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(sv, 24), wl), 8);
    const __m256i packed = _mm256_shuffle_epi8(VectorRows<V256>::mix_pixels32(dv, sv, h), pack);
    const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_or_si128(low, _mm_slli_si128(high, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dp + 16), _mm_srli_si128(high, 4));
  };
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::uint8_t* s = job.src + job.rows[j] + job.columns[0];
    int i = 0;
    for (; i + 8 <= job.width; i += 8) blend8(d + 3 * i, s + 4 * i);
    if (i == job.width) continue;
    const auto n = static_cast<std::size_t>(job.width - i);
    std::uint8_t destination[24] = {}, source[32] = {};
    std::memcpy(destination, d + 3 * i, 3 * n);
    std::memcpy(source, s + 4 * i, 4 * n);
    blend8(destination, source);
    std::memcpy(d + 3 * i, destination, 3 * n);
  }
}

using K = VectorKernels<V256>;
constexpr KernelOverride kOverrides[] = {
    {KernelTable::scaled, BlendMode::alpha, kPair32to32, &alpha32},
    {KernelTable::scaled, BlendMode::copy, kPair32to32, &copy32_scaled},
    {KernelTable::same_size_mmx, BlendMode::alpha, kPair32to24, &alpha32to24_mmx},
    {KernelTable::same_size_plain, BlendMode::add, kPair32to32, &K::add_subtract32<BlendMode::add>},
    {KernelTable::same_size_mmx, BlendMode::add, kPair32to32, &K::add_subtract32<BlendMode::add>},
    {KernelTable::same_size_plain, BlendMode::subtract, kPair32to32, &K::add_subtract32<BlendMode::subtract>},
    {KernelTable::same_size_mmx, BlendMode::subtract, kPair32to32, &K::add_subtract32<BlendMode::subtract>},
    {KernelTable::rotated, BlendMode::copy, kPair32to32, &rotated_copy32<false>},
    {KernelTable::filtered, BlendMode::copy, kPair32to32, &rotated_copy32<true>},
};

}  // namespace
}  // namespace vorane::graphics::detail

VORANE_TARGET_END

namespace vorane::graphics::detail {

const Blitter* avx2_blitter() { return processor_tier() >= SimdTier::avx2 ? make_avx2_blitter() : nullptr; }
std::span<const KernelOverride> avx2_overrides() {
  if (processor_tier() < SimdTier::avx2) return {};
  return kOverrides;
}

}  // namespace vorane::graphics::detail

#else

namespace vorane::graphics::detail {
const Blitter* avx2_blitter() { return nullptr; }
std::span<const KernelOverride> avx2_overrides() { return {}; }
}  // namespace vorane::graphics::detail

#endif

// The AVX-512 tier (F, BW and VBMI), chosen at run time where the processor reports them:
// overrides of the kernels that gain from 512-bit vectors; every other entry, and the
// blitter, come from the AVX2 tier. Everything after the target pragma is compiled for
// AVX-512 and has internal linkage, as in the AVX2 tier's file.
#include <vector>

#include "graphics/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/simd_target.h"

VORANE_TARGET_BEGIN("avx512f,avx512bw,avx512vbmi")

namespace vorane::graphics::detail {
namespace {

// Alpha (7) between 32-bit planes, with the arithmetic of the AVX2 tier's kernel: a = (sa ×
// w(L)) >> 8 (sa itself at L = 255); a = 0 leaves the pixel, a = 255 writes the source colour
// with alpha 255; between, ws = 255a, wd = (255 − a) × da, K = ws + wd, inv = floor((2^32 −
// 1) / K), channel = (inv × (s × ws + d × wd) + 0x10000) >> 32 from 64-bit products of the
// even and odd lanes, alpha = the top byte of K × 0x10102, i.e. (K × 0x8081) >> 23; all on
// blocks of 16 pixels.
struct AlphaBlock {
  __m512i source, a, destination, ws, wd, k, inv;
  __mmask16 clear, full;
};

// `lanes` picks the pixels a row's last, partial block has; the others read as clear (alpha 0)
// and are neither read from the destination nor written.
template <bool FullLevel>
inline AlphaBlock weigh_alpha(const std::uint8_t* s, __m512i level_weight, __mmask16 lanes = 0xFFFF) {
  AlphaBlock b;
  b.source = _mm512_maskz_loadu_epi32(lanes, s);
  const __m512i sa = _mm512_srli_epi32(b.source, 24);
  b.a = FullLevel ? sa : _mm512_srli_epi32(_mm512_mullo_epi32(sa, level_weight), 8);
  b.clear = _mm512_testn_epi32_mask(b.a, b.a);
  b.full = _mm512_cmpeq_epi32_mask(b.a, _mm512_set1_epi32(255));
  return b;
}

inline __m512i opaque_source(const AlphaBlock& b) {
  return _mm512_or_si512(b.source, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

inline void prepare_reciprocal(AlphaBlock& b, const std::uint8_t* d, __mmask16 lanes = 0xFFFF) {
  const __m512i c255 = _mm512_set1_epi32(255);
  b.destination = _mm512_maskz_loadu_epi32(lanes, d);
  b.ws = _mm512_sub_epi32(_mm512_slli_epi32(b.a, 8), b.a);
  b.wd = _mm512_mullo_epi32(_mm512_sub_epi32(c255, b.a), _mm512_srli_epi32(b.destination, 24));
  b.k = _mm512_add_epi32(b.ws, b.wd);
  // floor(2^32 / K) from the division rounded toward zero: exact below 2^24, where every
  // integer is a float. It is inv but for K a power of two (dividing 2^32: one less) and
  // K = 255 (da = 0, a = 1: one less than inv, which gives the same channels for n = 255s).
  const __m512 k_float = _mm512_cvtepi32_ps(b.k);
  const __m512i quotient = _mm512_cvttps_epi32(
      _mm512_div_round_ps(_mm512_set1_ps(4294967296.0f), k_float, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  const __mmask16 power_of_two = _mm512_testn_epi32_mask(_mm512_castps_si512(k_float), _mm512_set1_epi32(0x7FFFFF));
  b.inv = _mm512_mask_sub_epi32(quotient, power_of_two, quotient, _mm512_set1_epi32(1));
}

inline void composite_alpha(const AlphaBlock& b, std::uint8_t* out) {
  const __m512i alpha_byte = _mm512_set1_epi32(static_cast<int>(0xFF000000u)), round = _mm512_set1_epi64(0x10000);
  const __m512i inv_odd = _mm512_srli_epi64(b.inv, 32);
  // Byte 4 of quadword q (the rounded product's high word) of the even lanes' products to
  // pixel 2q, of the odd lanes' to pixel 2q + 1, in every byte of the pixel.
  const __m512i pack = _mm512_set_epi8(
      124, 124, 124, 124, 60, 60, 60, 60, 116, 116, 116, 116, 52, 52, 52, 52, 108, 108, 108, 108, 44, 44, 44, 44,
      100, 100, 100, 100, 36, 36, 36, 36, 92, 92, 92, 92, 28, 28, 28, 28, 84, 84, 84, 84, 20, 20, 20, 20,
      76, 76, 76, 76, 12, 12, 12, 12, 68, 68, 68, 68, 4, 4, 4, 4);
  __m512i channels[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    // Byte c of every pixel into its own 32-bit lane.
    const __m512i bytes = _mm512_broadcast_i32x4(_mm_setr_epi8(c, -1, -1, -1, 4 + c, -1, -1, -1, 8 + c, -1, -1, -1, 12 + c, -1, -1, -1));
    const __m512i n = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_shuffle_epi8(b.source, bytes), b.ws),
                                       _mm512_mullo_epi32(_mm512_shuffle_epi8(b.destination, bytes), b.wd));
    const __m512i even = _mm512_add_epi64(_mm512_mul_epu32(b.inv, n), round);
    const __m512i odd = _mm512_add_epi64(_mm512_mul_epu32(inv_odd, _mm512_srli_epi64(n, 32)), round);
    channels[c] = _mm512_maskz_permutex2var_epi8(0x1111111111111111ull << c, even, pack, odd);  // into byte c
  }
  __m512i result = _mm512_ternarylogic_epi32(channels[0], channels[1], channels[2], 0xFE);             // a | b | c
  result = _mm512_ternarylogic_epi32(result, _mm512_mullo_epi32(b.k, _mm512_set1_epi32(0x10102)), alpha_byte, 0xF8);  // a | (b & c)
  _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(~b.clear), _mm512_mask_blend_epi32(b.full, result, opaque_source(b)));
}

// Two weighed blocks composited in place, the second's reciprocal computed before the first's
// channels so that the two division chains overlap. The same block twice is allowed: both
// read the destination before either writes it.
inline void composite_pair(AlphaBlock first, std::uint8_t* d0, AlphaBlock second, std::uint8_t* d1) {
  prepare_reciprocal(first, d0);
  prepare_reciprocal(second, d1);
  composite_alpha(first, d0);
  composite_alpha(second, d1);
}

// One row's queue, kept across rows. Blocks with many pixels between clear and opaque are
// composited in place, in pairs. The other blocks store their opaque pixels and queue the
// pixels between densely (compressed), which are composited 32 at a time and expanded back
// at the row's end: the rim of a sprite costs about its own pixels.
struct AlphaQueues {
  struct Queued {
    int at;             // byte offset of the block in the row
    __mmask16 between;  // its queued pixels
  };
  std::vector<std::uint32_t> source, destination;  // queued pixels, with 32 lanes of slack
  std::vector<Queued> blocks;
  // Room for rows `width` pixels wide (kept per thread: small draws allocate nothing).
  void reserve(int width) {
    if (source.size() >= static_cast<std::size_t>(width) + 32) return;
    source.resize(static_cast<std::size_t>(width) + 32);
    destination.resize(static_cast<std::size_t>(width) + 32);
    blocks.resize(static_cast<std::size_t>(width) / 16 + 1);
  }
};

// A row: `block_count` blocks of 16 pixels, then `tail` (0–15) more in a partial block.
template <bool FullLevel>
void alpha_row(const std::uint8_t* s, std::uint8_t* d, int block_count, int tail, __m512i level_weight, AlphaQueues& q) {
  constexpr int kQueueAtMost = 8;  // pixels between clear and opaque a block may queue
  std::uint32_t* const queue_source = q.source.data();
  std::uint32_t* const queue_destination = q.destination.data();
  AlphaQueues::Queued* const queued_blocks = q.blocks.data();
  int queued = 0, queued_block_count = 0;
  AlphaBlock held{};
  int held_at = -1;  // a block waiting for a second to composite with
  for (int at = 0; at < 64 * block_count; at += 64) {
    const AlphaBlock b = weigh_alpha<FullLevel>(s + at, level_weight);
    const auto between = static_cast<__mmask16>(~(b.clear | b.full));
    const int count = __builtin_popcount(between);
    if (count > kQueueAtMost) {
      if (held_at < 0) {
        held = b;
        held_at = at;
      } else {
        composite_pair(held, d + held_at, b, d + at);
        held_at = -1;
      }
      continue;
    }
    if (count == 0) {
      _mm512_mask_storeu_epi32(d + at, b.full, opaque_source(b));
      continue;
    }
    const __m512i destination = _mm512_loadu_si512(d + at);
    _mm512_mask_storeu_epi32(d + at, b.full, opaque_source(b));
    _mm512_storeu_si512(queue_source + queued, _mm512_maskz_compress_epi32(between, b.source));
    _mm512_storeu_si512(queue_destination + queued, _mm512_maskz_compress_epi32(between, destination));
    queued += count;
    queued_blocks[queued_block_count++] = {at, between};
  }
  if (held_at >= 0) composite_pair(held, d + held_at, held, d + held_at);
  const auto* qs = reinterpret_cast<const std::uint8_t*>(queue_source);
  auto* qd = reinterpret_cast<std::uint8_t*>(queue_destination);
  for (int k = 0; k < 4 * queued; k += 128)
    composite_pair(weigh_alpha<FullLevel>(qs + k, level_weight), qd + k, weigh_alpha<FullLevel>(qs + k + 64, level_weight), qd + k + 64);
  int taken = 0;
  for (int n = 0; n < queued_block_count; ++n) {
    const auto [at, between] = queued_blocks[n];
    _mm512_mask_storeu_epi32(d + at, between, _mm512_maskz_expand_epi32(between, _mm512_loadu_si512(queue_destination + taken)));
    taken += __builtin_popcount(between);
  }
  if (tail == 0) return;
  // The partial block on its own, its missing lanes clear.
  const int at = 64 * block_count;
  const auto lanes = static_cast<__mmask16>((1u << tail) - 1);
  AlphaBlock b = weigh_alpha<FullLevel>(s + at, level_weight, lanes);
  if (static_cast<__mmask16>(~(b.clear | b.full)) == 0) {
    _mm512_mask_storeu_epi32(d + at, b.full, opaque_source(b));
    return;
  }
  prepare_reciprocal(b, d + at, lanes);
  composite_alpha(b, d + at);
}

template <bool FullLevel>
void alpha32(const ScaledJob& job, int first_row, int end_row) {
  const ScaledKernel scalar = template_scaled_kernel(mode_number(BlendMode::alpha), kPair32to32);
  if (!job.unit_columns) return scalar(job, first_row, end_row);
  const int level = job.ctx->record.level;
  const __m512i level_weight = _mm512_set1_epi32(level > 0 ? level + 1 : 0);
  const int blocks = job.width / 16, tail = job.width % 16;
  thread_local AlphaQueues queues;
  queues.reserve(job.width);
  for (int j = first_row; j < end_row; ++j)
    alpha_row<FullLevel>(job.src + job.rows[j] + job.columns[0], job.dst + j * job.dst_row_step, blocks, tail, level_weight, queues);
}

void alpha32_any_level(const ScaledJob& job, int first_row, int end_row) {
  if (job.ctx->record.level == 255) alpha32<true>(job, first_row, end_row);
  else alpha32<false>(job, first_row, end_row);
}

constexpr KernelOverride kOverrides[] = {
    {KernelTable::scaled, BlendMode::alpha, kPair32to32, &alpha32_any_level},
};

}  // namespace
}  // namespace vorane::graphics::detail

VORANE_TARGET_END

namespace vorane::graphics::detail {

std::span<const KernelOverride> avx512_overrides() {
  if (processor_tier() < SimdTier::avx512) return {};
  return kOverrides;
}

}  // namespace vorane::graphics::detail

#else

namespace vorane::graphics::detail {
std::span<const KernelOverride> avx512_overrides() { return {}; }
}  // namespace vorane::graphics::detail

#endif

// smooth's 32 → 32 rows over 256-bit vectors, four pixels at a time: each lane of a vector
// holds one pixel's two source columns after the vertical step, V − 32768 as signed 16-bit
// channels (near columns first), and one multiply-add with (256 − fx, fx) finishes it, as in
// the SSE2 rows. Pixels whose two columns are not side by side (the last column reused) are
// finished one at a time by the same sums written out.
#include <cstring>
#include <vector>

#include "effects/smooth_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/simd_target.h"

VORANE_TARGET_BEGIN("avx2")

namespace vorane::effects::detail {
namespace {

struct Columns {
  std::vector<std::int32_t> near, far;  // each pixel's source columns, relative to the first one read
  std::vector<std::int32_t> weight;     // fx << 16 | (256 − fx)
  std::size_t paired = 0;               // pixels from the start whose far column is near + 1

  Columns(const SmoothJob& job, std::int32_t lo) {
    const std::size_t n = job.columns.size();
    near.resize(n), far.resize(n), weight.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Tap& t = job.columns[i];
      near[i] = t.near - lo, far[i] = t.far - lo;
      weight[i] = t.fraction << 16 | (256 - t.fraction);
    }
    while (paired < n && far[paired] == near[paired] + 1) ++paired;
  }
};

// ((256 − fx) V(near) + fx V(far)) >> 16 per channel, V = (256 − fy) top + fy bottom.
inline void pixel_by_sums(std::uint8_t* d, const std::uint8_t* r0, const std::uint8_t* r1, std::int32_t near,
                          std::int32_t far, int fx, int fy) {
  for (int c = 0; c < 4; ++c) {
    const int v0 = (256 - fy) * r0[4 * near + c] + fy * r1[4 * near + c];
    const int v1 = (256 - fy) * r0[4 * far + c] + fy * r1[4 * far + c];
    d[c] = static_cast<std::uint8_t>(((256 - fx) * v0 + fx * v1) >> 16);
  }
}

// The weighted pairs of one vector's two pixels, in 32-bit lanes.
inline __m256i weighted(__m256i v, __m256i w) {
  const __m256i pairs = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, w), _mm256_set1_epi32(256 * 32768)), 16);
}

// Four pixels: `even` holds pixels 0 and 2 (a lane each), `odd` pixels 1 and 3; `w` their four
// weights. Writes 16 bytes.
inline void store_four(std::uint8_t* d, __m256i even, __m256i odd, const std::int32_t* w) {
  const __m256i four = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
  const __m256i w_even = _mm256_permutevar8x32_epi32(four, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
  const __m256i w_odd = _mm256_permutevar8x32_epi32(four, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
  const __m256i words = _mm256_packs_epi32(weighted(even, w_even), weighted(odd, w_odd));
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(bytes));
}

inline __m256i two_halves(__m128i low, __m128i high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }

// Eight bytes at a, eight at b.
inline __m128i two_pairs(const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(b)));
}

}  // namespace

void smooth_rows_32_avx2(const SmoothJob& job, int first, int end) {
  const std::size_t width = job.columns.size();
  const std::int32_t lo = job.columns.front().near, hi = job.columns.back().far;
  const std::size_t source_columns = static_cast<std::size_t>(hi - lo + 1);
  // Enlarging, V is made once per source column of a row; reducing, each pixel makes its own.
  const bool enlarging = source_columns <= width;
  const Columns columns(job, lo);
  std::vector<std::int16_t> blended(enlarging ? source_columns * 4 + 16 : 0);
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  const std::size_t groups = columns.paired / 4 * 4;
  for (int j = first; j < end; ++j) {
    const Tap& ty = job.rows[static_cast<std::size_t>(j)];
    const std::uint8_t* r0 = job.pixels.row(ty.near) + static_cast<std::ptrdiff_t>(lo) * 4;
    const std::uint8_t* r1 = job.pixels.row(ty.far) + static_cast<std::ptrdiff_t>(lo) * 4;
    const int fy = ty.fraction;
    const __m256i wy0 = _mm256_set1_epi16(static_cast<short>(256 - fy)), wy1 = _mm256_set1_epi16(static_cast<short>(fy));
    const auto vertical = [&](__m256i top, __m256i bottom) {  // 16-bit channels
      return _mm256_xor_si256(_mm256_add_epi16(_mm256_mullo_epi16(top, wy0), _mm256_mullo_epi16(bottom, wy1)), flip);
    };
    std::uint8_t* d = job.destination.row(job.dy + j) + static_cast<std::ptrdiff_t>(job.dx) * 4;
    std::size_t i = 0;
    if (enlarging) {
      std::int16_t* v = blended.data();
      const std::size_t elements = source_columns * 4;
      std::size_t k = 0;
      for (; k + 16 <= elements; k += 16) {
        const __m256i top = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k)));
        const __m256i bottom = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + k), vertical(top, bottom));
      }
      for (; k < elements; ++k) v[k] = static_cast<std::int16_t>(((256 - fy) * r0[k] + fy * r1[k]) ^ 0x8000);
      const auto at = [&](std::size_t p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * columns.near[p])); };
      for (; i < groups; i += 4, d += 16)
        store_four(d, two_halves(at(i), at(i + 2)), two_halves(at(i + 1), at(i + 3)), &columns.weight[i]);
    } else {
      const auto pairs = [&](const std::uint8_t* row, std::size_t p) {
        return two_halves(two_pairs(row + 4 * columns.near[p], row + 4 * columns.near[p + 1]),
                          two_pairs(row + 4 * columns.near[p + 2], row + 4 * columns.near[p + 3]));
      };
      const __m256i zero = _mm256_setzero_si256();
      for (; i < groups; i += 4, d += 16) {
        const __m256i top = pairs(r0, i), bottom = pairs(r1, i);
        store_four(d, vertical(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero)),
                   vertical(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero)), &columns.weight[i]);
      }
    }
    for (; i < width; ++i, d += 4)
      pixel_by_sums(d, r0, r1, columns.near[i], columns.far[i], job.columns[i].fraction, fy);
  }
}

}  // namespace vorane::effects::detail

VORANE_TARGET_END

#else

namespace vorane::effects::detail {
void smooth_rows_32_avx2(const SmoothJob&, int, int) {}
}  // namespace vorane::effects::detail

#endif

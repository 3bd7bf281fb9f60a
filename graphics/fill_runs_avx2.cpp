// The fill's AVX2 runs: 32 bytes at a time (see fill_runs.h for the arithmetic). Unpacking and
// packing stay within 128-bit lanes, so bytes come back in their order.
#include "graphics/fill_runs.h"

#if defined(__SSE2__)
#include <immintrin.h>

#define VORANE_AVX2 __attribute__((target("avx2")))

namespace vorane::graphics::detail {
namespace {

VORANE_AVX2 inline __m256i div255(__m256i m) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(m, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// (d·w + add) / 255 for the 32 bytes d, widened to 16-bit lanes and packed back; `add` per lane.
VORANE_AVX2 inline __m256i weigh_bytes(__m256i d, __m256i w16, __m256i add) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = div255(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), w16), add));
  const __m256i hi = div255(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), w16), add));
  return _mm256_packus_epi16(lo, hi);
}

VORANE_AVX2 std::size_t blend_bytes(std::uint8_t* p, std::size_t bytes, unsigned rest, const std::uint8_t* add) {
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(rest)), half = _mm256_set1_epi16(128);
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + 32));
  const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + 64));
  std::size_t i = 0;
  for (; i + 96 <= bytes; i += 96) {
    auto* v = reinterpret_cast<__m256i*>(p + i);
    _mm256_storeu_si256(v, _mm256_add_epi8(weigh_bytes(_mm256_loadu_si256(v), w16, half), a0));
    _mm256_storeu_si256(v + 1, _mm256_add_epi8(weigh_bytes(_mm256_loadu_si256(v + 1), w16, half), a1));
    _mm256_storeu_si256(v + 2, _mm256_add_epi8(weigh_bytes(_mm256_loadu_si256(v + 2), w16, half), a2));
  }
  return i;
}

VORANE_AVX2 std::size_t blend_555(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t add[3]) {
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(rest)), half = _mm256_set1_epi16(128);
  const __m256i mask = _mm256_set1_epi16(31);
  const __m256i add_b = _mm256_set1_epi16(static_cast<short>(add[0])), add_g = _mm256_set1_epi16(static_cast<short>(add[1])),
                add_r = _mm256_set1_epi16(static_cast<short>(add[2]));
  auto field = [&](__m256i f, __m256i a) VORANE_AVX2 {
    return _mm256_min_epi16(_mm256_add_epi16(div255(_mm256_add_epi16(_mm256_mullo_epi16(f, w16), half)), a), mask);
  };
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    auto* v = reinterpret_cast<__m256i*>(p + 2 * i);
    const __m256i x = _mm256_loadu_si256(v);
    const __m256i r = field(_mm256_and_si256(_mm256_srli_epi16(x, 10), mask), add_r);
    const __m256i g = field(_mm256_and_si256(_mm256_srli_epi16(x, 5), mask), add_g);
    const __m256i b = field(_mm256_and_si256(x, mask), add_b);
    _mm256_storeu_si256(v, _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 10), _mm256_slli_epi16(g, 5)), b));
  }
  return i;
}

// Two vectors share one opaque test while both pass; then single vectors up to the first that
// fails.
VORANE_AVX2 std::size_t composite_opaque(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t ca[3]) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(rest));
  const __m256i c = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{ca[0]} | std::uint64_t{ca[1]} << 16 | std::uint64_t{ca[2]} << 32));
  auto paint = [&](__m256i x) VORANE_AVX2 { return _mm256_or_si256(weigh_bytes(x, w16, c), alpha); };
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    auto* v = reinterpret_cast<__m256i*>(p + 4 * i);
    const __m256i x0 = _mm256_loadu_si256(v), x1 = _mm256_loadu_si256(v + 1);
    if (!_mm256_testc_si256(_mm256_and_si256(x0, x1), alpha)) break;
    _mm256_storeu_si256(v, paint(x0));
    _mm256_storeu_si256(v + 1, paint(x1));
  }
  for (; i + 8 <= pixels; i += 8) {
    auto* v = reinterpret_cast<__m256i*>(p + 4 * i);
    const __m256i x = _mm256_loadu_si256(v);
    if (!_mm256_testc_si256(x, alpha)) break;
    _mm256_storeu_si256(v, paint(x));
  }
  return i;
}

VORANE_AVX2 std::size_t fill_transparent(std::uint8_t* p, std::size_t pixels, std::uint32_t value) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), fill = _mm256_set1_epi32(static_cast<int>(value));
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    auto* v = reinterpret_cast<__m256i*>(p + 4 * i);
    if (!_mm256_testz_si256(_mm256_loadu_si256(v), alpha)) break;
    _mm256_storeu_si256(v, fill);
  }
  return i;
}

constexpr FillRuns kRuns{8, blend_bytes, blend_555, composite_opaque, fill_transparent};

}  // namespace

const FillRuns* avx2_fill_runs() { return __builtin_cpu_supports("avx2") ? &kRuns : nullptr; }

}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* avx2_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif

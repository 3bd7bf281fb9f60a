// The fill's AVX-512 runs: 64 bytes at a time (see fill_runs.h for the arithmetic). Unpacking
// and packing stay within 128-bit lanes, so bytes come back in their order.
#include "graphics/fill_runs.h"

#if defined(__SSE2__)
#include <immintrin.h>

#define VORANE_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace vorane::graphics::detail {
namespace {

VORANE_AVX512 inline __m512i div255(__m512i m) {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(m, _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
}

// (d·w + add) / 255 for the 64 bytes d, widened to 16-bit lanes and packed back; `add` per lane.
VORANE_AVX512 inline __m512i weigh_bytes(__m512i d, __m512i w16, __m512i add) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo = div255(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), w16), add));
  const __m512i hi = div255(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), w16), add));
  return _mm512_packus_epi16(lo, hi);
}

VORANE_AVX512 std::size_t blend_bytes(std::uint8_t* p, std::size_t bytes, unsigned rest, const std::uint8_t* add) {
  const __m512i w16 = _mm512_set1_epi16(static_cast<short>(rest)), half = _mm512_set1_epi16(128);
  const __m512i a0 = _mm512_loadu_si512(add), a1 = _mm512_loadu_si512(add + 64), a2 = _mm512_loadu_si512(add + 128);
  std::size_t i = 0;
  for (; i + 192 <= bytes; i += 192) {
    std::uint8_t* v = p + i;
    _mm512_storeu_si512(v, _mm512_add_epi8(weigh_bytes(_mm512_loadu_si512(v), w16, half), a0));
    _mm512_storeu_si512(v + 64, _mm512_add_epi8(weigh_bytes(_mm512_loadu_si512(v + 64), w16, half), a1));
    _mm512_storeu_si512(v + 128, _mm512_add_epi8(weigh_bytes(_mm512_loadu_si512(v + 128), w16, half), a2));
  }
  return i;
}

VORANE_AVX512 std::size_t blend_555(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t add[3]) {
  const __m512i w16 = _mm512_set1_epi16(static_cast<short>(rest)), half = _mm512_set1_epi16(128);
  const __m512i mask = _mm512_set1_epi16(31);
  const __m512i add_b = _mm512_set1_epi16(static_cast<short>(add[0])), add_g = _mm512_set1_epi16(static_cast<short>(add[1])),
                add_r = _mm512_set1_epi16(static_cast<short>(add[2]));
  auto field = [&](__m512i f, __m512i a) VORANE_AVX512 {
    return _mm512_min_epi16(_mm512_add_epi16(div255(_mm512_add_epi16(_mm512_mullo_epi16(f, w16), half)), a), mask);
  };
  std::size_t i = 0;
  for (; i + 32 <= pixels; i += 32) {
    std::uint8_t* v = p + 2 * i;
    const __m512i x = _mm512_loadu_si512(v);
    const __m512i r = field(_mm512_and_si512(_mm512_srli_epi16(x, 10), mask), add_r);
    const __m512i g = field(_mm512_and_si512(_mm512_srli_epi16(x, 5), mask), add_g);
    const __m512i b = field(_mm512_and_si512(x, mask), add_b);
    _mm512_storeu_si512(v, _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(r, 10), _mm512_slli_epi16(g, 5)), b));
  }
  return i;
}

VORANE_AVX512 std::size_t composite_opaque(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t ca[3]) {
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  const __m512i w16 = _mm512_set1_epi16(static_cast<short>(rest));
  const __m512i c = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{ca[0]} | std::uint64_t{ca[1]} << 16 | std::uint64_t{ca[2]} << 32));
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    std::uint8_t* v = p + 4 * i;
    const __m512i x = _mm512_loadu_si512(v);
    if (_mm512_cmplt_epu32_mask(x, alpha) != 0) break;  // a pixel below 0xFF000000 is not opaque
    _mm512_storeu_si512(v, _mm512_or_si512(weigh_bytes(x, w16, c), alpha));
  }
  return i;
}

VORANE_AVX512 std::size_t fill_transparent(std::uint8_t* p, std::size_t pixels, std::uint32_t value) {
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u)), fill = _mm512_set1_epi32(static_cast<int>(value));
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    std::uint8_t* v = p + 4 * i;
    if (_mm512_test_epi32_mask(_mm512_loadu_si512(v), alpha) != 0) break;
    _mm512_storeu_si512(v, fill);
  }
  return i;
}

constexpr FillRuns kRuns{16, blend_bytes, blend_555, composite_opaque, fill_transparent};

}  // namespace

const FillRuns* avx512_fill_runs() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &kRuns : nullptr;
}

}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* avx512_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif

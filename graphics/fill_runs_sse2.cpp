// The fill's SSE2 runs: 16 bytes at a time (see fill_runs.h for the arithmetic).
#include "graphics/fill_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace vorane::graphics::detail {
namespace {

// floor(m / 255) in each unsigned 16-bit lane.
inline __m128i div255(__m128i m) { return _mm_srli_epi16(_mm_mulhi_epu16(m, _mm_set1_epi16(static_cast<short>(0x8081))), 7); }

// M[w][d] for 16 bytes d; w16 holds w in every lane.
inline __m128i scale_bytes(__m128i d, __m128i w16) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i lo = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), w16), half));
  const __m128i hi = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), w16), half));
  return _mm_packus_epi16(lo, hi);
}

std::size_t blend_bytes(std::uint8_t* p, std::size_t bytes, unsigned rest, const std::uint8_t* add) {
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(rest));
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + 16));
  const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + 32));
  std::size_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
    auto* v = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(v, _mm_add_epi8(scale_bytes(_mm_loadu_si128(v), w16), a0));
    _mm_storeu_si128(v + 1, _mm_add_epi8(scale_bytes(_mm_loadu_si128(v + 1), w16), a1));
    _mm_storeu_si128(v + 2, _mm_add_epi8(scale_bytes(_mm_loadu_si128(v + 2), w16), a2));
  }
  return i;
}

std::size_t blend_555(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t add[3]) {
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(rest)), half = _mm_set1_epi16(128);
  const __m128i mask = _mm_set1_epi16(31);
  const __m128i add_b = _mm_set1_epi16(static_cast<short>(add[0])), add_g = _mm_set1_epi16(static_cast<short>(add[1])),
                add_r = _mm_set1_epi16(static_cast<short>(add[2]));
  auto field = [&](__m128i f, __m128i a) {
    return _mm_min_epi16(_mm_add_epi16(div255(_mm_add_epi16(_mm_mullo_epi16(f, w16), half)), a), mask);
  };
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    auto* v = reinterpret_cast<__m128i*>(p + 2 * i);
    const __m128i x = _mm_loadu_si128(v);
    const __m128i r = field(_mm_and_si128(_mm_srli_epi16(x, 10), mask), add_r);
    const __m128i g = field(_mm_and_si128(_mm_srli_epi16(x, 5), mask), add_g);
    const __m128i b = field(_mm_and_si128(x, mask), add_b);
    _mm_storeu_si128(v, _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 10), _mm_slli_epi16(g, 5)), b));
  }
  return i;
}

std::size_t composite_opaque(std::uint8_t* p, std::size_t pixels, unsigned rest, const std::uint16_t ca[3]) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(rest));
  const __m128i c = _mm_setr_epi16(static_cast<short>(ca[0]), static_cast<short>(ca[1]), static_cast<short>(ca[2]), 0,
                                   static_cast<short>(ca[0]), static_cast<short>(ca[1]), static_cast<short>(ca[2]), 0);
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    auto* v = reinterpret_cast<__m128i*>(p + 4 * i);
    const __m128i x = _mm_loadu_si128(v);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(x, alpha), alpha)) != 0xFFFF) break;
    const __m128i lo = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), w16), c));
    const __m128i hi = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), w16), c));
    _mm_storeu_si128(v, _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  return i;
}

std::size_t fill_transparent(std::uint8_t* p, std::size_t pixels, std::uint32_t value) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), fill = _mm_set1_epi32(static_cast<int>(value));
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    auto* v = reinterpret_cast<__m128i*>(p + 4 * i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(v), alpha), _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(v, fill);
  }
  return i;
}

constexpr FillRuns kRuns{4, blend_bytes, blend_555, composite_opaque, fill_transparent};

}  // namespace

const FillRuns* sse2_fill_runs() { return &kRuns; }

}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* sse2_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif

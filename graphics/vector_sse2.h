// The SSE2 tier's vector type (128 bits) for the vector rows, kernels and fill runs written
// over a vector type. Included by the SSE2 tier's files only.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace vorane::graphics::detail {
namespace {

struct V128 {
  using T = __m128i;
  static constexpr int kBytes = 16;
  static T load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void store(void* p, T v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static T zero() { return _mm_setzero_si128(); }
  static T set1_16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static T set1_32(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
  static T unpacklo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
  static T unpackhi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
  static T unpacklo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
  static T unpackhi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
  static T packus16(T a, T b) { return _mm_packus_epi16(a, b); }
  static T add16(T a, T b) { return _mm_add_epi16(a, b); }
  static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  static T mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
  static T add32(T a, T b) { return _mm_add_epi32(a, b); }
  static T srli16(T a, int n) { return _mm_srli_epi16(a, n); }
  static T slli16(T a, int n) { return _mm_slli_epi16(a, n); }
  static T srli32(T a, int n) { return _mm_srli_epi32(a, n); }
  static T slli32(T a, int n) { return _mm_slli_epi32(a, n); }
  static T and_(T a, T b) { return _mm_and_si128(a, b); }
  static T or_(T a, T b) { return _mm_or_si128(a, b); }
  static T adds8(T a, T b) { return _mm_adds_epu8(a, b); }
  static T subs8(T a, T b) { return _mm_subs_epu8(a, b); }
  static T cmpeq16(T a, T b) { return _mm_cmpeq_epi16(a, b); }
  static T cmpeq32(T a, T b) { return _mm_cmpeq_epi32(a, b); }
  // Lanes of `keep` set take a, the others b.
  static T select(T keep, T a, T b) { return _mm_or_si128(_mm_and_si128(keep, a), _mm_andnot_si128(keep, b)); }
  // 4 mask bytes as 32-bit lanes; 8 as 16-bit lanes.
  static T mask_to_32(const std::uint8_t* m) {
    int v;
    std::memcpy(&v, m, 4);
    const T z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z);
  }
  static T mask_to_16(const std::uint8_t* m) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m)), _mm_setzero_si128());
  }
  // For the fill's runs.
  static T set1_64(std::uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }
  static T add8(T a, T b) { return _mm_add_epi8(a, b); }
  static T mulhi16(T a, T b) { return _mm_mulhi_epu16(a, b); }
  static T min16(T a, T b) { return _mm_min_epi16(a, b); }
  // Whether every 32-bit lane has all of `bits` set; none of them.
  static bool all_set(T x, T bits) { return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(x, bits), bits)) == 0xFFFF; }
  static bool none_set(T x, T bits) { return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(x, bits), _mm_setzero_si128())) == 0xFFFF; }
};

}  // namespace
}  // namespace vorane::graphics::detail

// The AVX2 tier's vector type (256 bits) for the vector rows, kernels and fill runs written
// over a vector type. Included by the AVX2 tier's files only, after their target pragma, so
// that it is compiled for AVX2 there alone.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace vorane::graphics::detail {
namespace {

// Unpacks and packs work within each 128-bit half, as the vector rows expect.
struct V256 {
  using T = __m256i;
  static constexpr int kBytes = 32;
  static T load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void store(void* p, T v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static T zero() { return _mm256_setzero_si256(); }
  static T set1_16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static T set1_32(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  static T unpacklo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
  static T unpackhi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
  static T unpacklo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
  static T unpackhi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
  static T packus16(T a, T b) { return _mm256_packus_epi16(a, b); }
  static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
  static T sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  static T mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
  static T add32(T a, T b) { return _mm256_add_epi32(a, b); }
  static T srli16(T a, int n) { return _mm256_srli_epi16(a, n); }
  static T slli16(T a, int n) { return _mm256_slli_epi16(a, n); }
  static T srli32(T a, int n) { return _mm256_srli_epi32(a, n); }
  static T slli32(T a, int n) { return _mm256_slli_epi32(a, n); }
  static T and_(T a, T b) { return _mm256_and_si256(a, b); }
  static T or_(T a, T b) { return _mm256_or_si256(a, b); }
  static T adds8(T a, T b) { return _mm256_adds_epu8(a, b); }
  static T subs8(T a, T b) { return _mm256_subs_epu8(a, b); }
  static T cmpeq16(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
  static T cmpeq32(T a, T b) { return _mm256_cmpeq_epi32(a, b); }
  static T select(T keep, T a, T b) { return _mm256_blendv_epi8(b, a, keep); }
  // 8 mask bytes as 32-bit lanes (pixels 0–3 in the low half, 4–7 in the high); 16 as 16-bit lanes.
  static T mask_to_32(const std::uint8_t* m) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m))); }
  static T mask_to_16(const std::uint8_t* m) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m))); }
  // For the fill's runs.
  static T set1_64(std::uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
  static T add8(T a, T b) { return _mm256_add_epi8(a, b); }
  static T mulhi16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
  static T min16(T a, T b) { return _mm256_min_epi16(a, b); }
  // Whether every 32-bit lane has all of `bits` set; none of them.
  static bool all_set(T x, T bits) { return _mm256_testc_si256(x, bits); }
  static bool none_set(T x, T bits) { return _mm256_testz_si256(x, bits); }
};

}  // namespace
}  // namespace vorane::graphics::detail

// The AVX-512 tier's vector type (512 bits), with the operations the fill runs use. Included
// by the AVX-512 tier's files only, after their target pragma, so that it is compiled for
// AVX-512 there alone. Unpacks and packs work within each 128-bit lane.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace vorane::graphics::detail {
namespace {

struct V512 {
  using T = __m512i;
  static constexpr int kBytes = 64;
  static T load(const void* p) { return _mm512_loadu_si512(p); }
  static void store(void* p, T v) { _mm512_storeu_si512(p, v); }
  static T zero() { return _mm512_setzero_si512(); }
  static T set1_16(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
  static T set1_32(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
  static T set1_64(std::uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
  static T unpacklo8(T a, T b) { return _mm512_unpacklo_epi8(a, b); }
  static T unpackhi8(T a, T b) { return _mm512_unpackhi_epi8(a, b); }
  static T packus16(T a, T b) { return _mm512_packus_epi16(a, b); }
  static T add8(T a, T b) { return _mm512_add_epi8(a, b); }
  static T add16(T a, T b) { return _mm512_add_epi16(a, b); }
  static T mullo16(T a, T b) { return _mm512_mullo_epi16(a, b); }
  static T mulhi16(T a, T b) { return _mm512_mulhi_epu16(a, b); }
  static T min16(T a, T b) { return _mm512_min_epi16(a, b); }
  static T srli16(T a, int n) { return _mm512_srli_epi16(a, static_cast<unsigned>(n)); }
  static T slli16(T a, int n) { return _mm512_slli_epi16(a, static_cast<unsigned>(n)); }
  static T and_(T a, T b) { return _mm512_and_si512(a, b); }
  static T or_(T a, T b) { return _mm512_or_si512(a, b); }
  // Whether every 32-bit lane has all of `bits` set; none of them.
  static bool all_set(T x, T bits) { return _mm512_cmpneq_epi32_mask(_mm512_and_si512(x, bits), bits) == 0; }
  static bool none_set(T x, T bits) { return _mm512_test_epi32_mask(x, bits) == 0; }
};

}  // namespace
}  // namespace vorane::graphics::detail

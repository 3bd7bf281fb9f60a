// 32-bit integer arithmetic that wraps as the processor's does, for code whose inputs come
// straight from scripts (the mesh-warp grid fillers and renderer, the 3D renderer's fixed-point
// steps): products and sums never overflow into undefined behaviour, and a float that has no
// int value becomes INT_MIN, what the processor's conversion gives. Header only.
#pragma once

#include <climits>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorane::platform {

inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// The low 32 bits of the product (of the operands' low 32 bits).
inline std::int32_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_shl(std::int32_t a, int n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}
// Truncating division; INT_MIN / −1 wraps to INT_MIN and a zero divisor gives 0.
inline std::int32_t wrap_div(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_sub(0, a);
  return a / b;
}
// Truncation toward zero; NaN and values outside int32 give INT_MIN, as the x86 conversion
// instruction does (a plain cast would be undefined behaviour).
inline std::int32_t truncate_to_int32(double value) {
#if defined(__SSE2__)
  return _mm_cvttsd_si32(_mm_set_sd(value));  // the instruction itself: no branch in pixel loops
#else
  // The open interval (-2^31 - 1, 2^31) is exactly what truncates into int32; NaN fails both.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return INT_MIN;
#endif
}

}  // namespace vorane::platform

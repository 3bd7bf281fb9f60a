// 32-bit integer arithmetic that wraps as the processor's does, for the grid fillers and the
// renderer, whose inputs come straight from scripts: products and sums never overflow into
// undefined behaviour, and a float that has no int value becomes INT_MIN (what the
// processor's conversion gives). Internal to effects/.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace vorane::effects::detail {

inline std::int32_t add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t shl(std::int32_t a, int n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n); }
// Truncating division; INT_MIN / −1 wraps to INT_MIN, and a zero divisor (never met: every
// divisor is a positive size or checked first) gives 0.
inline std::int32_t div(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return sub(0, a);
  return a / b;
}
inline std::int32_t to_int(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace vorane::effects::detail

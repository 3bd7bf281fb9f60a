// Conversions of the renderer: truncation toward zero with the x86 answer for what does not fit.
#include <climits>

#include "p3d/p3d.h"

namespace vorane::p3d {

std::int32_t to_i32(double value) {
  // The open interval (-2^31 - 1, 2^31) is exactly what truncates into int32; NaN fails both.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return INT_MIN;
}

}  // namespace vorane::p3d

// One-dimensional interpolation on single-precision values, each formula evaluated in double.
#include "runtime/runtime.h"

namespace vorane::runtime {

float bezier(float p0, float p1, float p2, float t) {
  const double s = t, r = 1 - s;
  return static_cast<float>(r * r * p0 + 2 * s * r * p1 + s * s * p2);
}

// The quadratic through (0, a), (1, b), (2, c) at u = 2t by Neville's scheme; it passes a, b,
// c at t = 0, 0.5, 1.
float neville(float a, float b, float c, float t) {
  const double u = 2.0 * t;
  const float p = static_cast<float>(b + (double{b} - a) * (u - 1));
  const float q = static_cast<float>(c + (double{c} - b) * (u - 2));
  return static_cast<float>(q + (double{q} - p) * (u - 2) / 2);
}

float linear(float a, float b, float t) { return static_cast<float>(a + (double{b} - a) * t); }

std::uint32_t bi_bezier(vm::Args args) { return vm::float_result(bezier(args.f(0), args.f(1), args.f(2), args.f(3))); }
std::uint32_t bi_neville(vm::Args args) { return vm::float_result(neville(args.f(0), args.f(1), args.f(2), args.f(3))); }
std::uint32_t bi_linear(vm::Args args) { return vm::float_result(linear(args.f(0), args.f(1), args.f(2))); }

}  // namespace vorane::runtime

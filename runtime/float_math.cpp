// The C math functions on single-precision arguments: each is computed in double and the
// result rounded to single.
#include <cmath>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

// The function is a template parameter, so each builtin below gets its own copy with the call
// fixed at compile time. Argument 0 is read as a float, widened to double, passed to F, and the
// result is rounded back to float and packed by vm::float_result.
template <double (*F)(double)>
std::uint32_t unary(vm::Args args) {
  return vm::float_result(static_cast<float>(F(static_cast<double>(args.f(0)))));
}

// The std functions are overloaded for float, double and long double, so these plain
// double(double) wrappers give the template one unambiguous function to take.
double host_fabs(double x) { return std::fabs(x); }
double host_sqrt(double x) { return std::sqrt(x); }
double host_log(double x) { return std::log(x); }
double host_exp(double x) { return std::exp(x); }
double host_floor(double x) { return std::floor(x); }
double host_ceil(double x) { return std::ceil(x); }
double host_sin(double x) { return std::sin(x); }
double host_cos(double x) { return std::cos(x); }
double host_tan(double x) { return std::tan(x); }
double host_asin(double x) { return std::asin(x); }
double host_acos(double x) { return std::acos(x); }
double host_atan(double x) { return std::atan(x); }

}  // namespace

// Domain errors come from the host library: a negative argument to sqrt or log gives NaN, and log
// of zero gives negative infinity.
std::uint32_t bi_fabs(vm::Args args) { return unary<host_fabs>(args); }
std::uint32_t bi_sqrt(vm::Args args) { return unary<host_sqrt>(args); }
std::uint32_t bi_log(vm::Args args) { return unary<host_log>(args); }
std::uint32_t bi_exp(vm::Args args) { return unary<host_exp>(args); }
std::uint32_t bi_floor(vm::Args args) { return unary<host_floor>(args); }
std::uint32_t bi_ceil(vm::Args args) { return unary<host_ceil>(args); }
std::uint32_t bi_sin(vm::Args args) { return unary<host_sin>(args); }
std::uint32_t bi_cos(vm::Args args) { return unary<host_cos>(args); }
std::uint32_t bi_tan(vm::Args args) { return unary<host_tan>(args); }
std::uint32_t bi_asin(vm::Args args) { return unary<host_asin>(args); }
std::uint32_t bi_acos(vm::Args args) { return unary<host_acos>(args); }
std::uint32_t bi_atan(vm::Args args) { return unary<host_atan>(args); }

// pow takes two arguments, so it cannot go through unary; it widens both the same way and rounds
// once.
std::uint32_t bi_pow(vm::Args args) {
  return vm::float_result(static_cast<float>(std::pow(static_cast<double>(args.f(0)), static_cast<double>(args.f(1)))));
}

}  // namespace vorane::runtime

// Integer trigonometry on a circle of 2048 units: a 16.16 sine table and an arc-tangent
// table, both truncated toward zero, so sprites and effects can rotate without floating
// point. Built once at start-up (or on first use).
#include <array>
#include <cmath>
#include <numbers>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

struct AngleTables {
  std::array<std::int32_t, kSineEntries> sine{};        // 16.16
  std::array<std::int32_t, kArcTangentEntries> atan{};  // 2048ths of a turn, 0–256
};

const AngleTables& tables() {
  static const AngleTables built = [] {
    AngleTables t;
    for (int i = 0; i < kSineEntries; ++i)
      t.sine[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::sin(i * 2 * std::numbers::pi / 2048) * 65536);
    // In this order atan(1)·1024/π is exactly 256.
    for (int i = 0; i < kArcTangentEntries; ++i)
      t.atan[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::atan(i / 256.0) * 1024 / std::numbers::pi);
    return t;
  }();
  return built;
}

}  // namespace

void build_angle_tables() { tables(); }

std::int32_t sine(std::int32_t angle) { return tables().sine[static_cast<std::uint32_t>(angle) & 2047]; }
std::int32_t cosine(std::int32_t angle) { return tables().sine[(static_cast<std::uint32_t>(angle) + 512) & 2047]; }

std::int32_t arc_tangent(std::int32_t x, std::int32_t y) {
  if (x == 0 && y == 0) return 0;
  const std::int64_t ax = std::abs(std::int64_t{x}), ay = std::abs(std::int64_t{y});
  const auto& atan = tables().atan;
  const std::int32_t d = ax < ay ? 512 - atan[static_cast<std::size_t>(ax * 256 / ay)]
                                 : atan[static_cast<std::size_t>(ay * 256 / ax)];
  const std::int32_t e = x > 0 ? d : 1024 - d;
  return (y > 0 ? e : -e) & 2047;
}

std::uint32_t bi_abs(vm::Args args) {
  const std::uint32_t v = args.u(0);
  return args.i(0) < 0 ? 0u - v : v;  // −2147483648 stays itself
}

std::uint32_t bi_sgn(vm::Args args) { return static_cast<std::uint32_t>((args.i(0) > 0) - (args.i(0) < 0)); }
std::uint32_t bi_tsin(vm::Args args) { return static_cast<std::uint32_t>(sine(args.i(0))); }
std::uint32_t bi_tcos(vm::Args args) { return static_cast<std::uint32_t>(cosine(args.i(0))); }
std::uint32_t bi_tatan(vm::Args args) { return static_cast<std::uint32_t>(arc_tangent(args.i(0), args.i(1))); }

}  // namespace vorane::runtime

// The process-wide MT19937 generator behind rand and random. Generation and tempering are the
// standard ones; seeding is the 1998 reference code's linear-congruential fill.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "runtime/runtime.h"
#include "runtime/state.h"

namespace vorane::runtime {
namespace {

constexpr int kShift = 397;
constexpr std::uint32_t kMatrix = 0x9908B0DFu, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;

Mt19937& generator = detail::g_state.generator;  // under the built-in lock

}  // namespace

void Mt19937::seed(std::uint32_t s) {
  for (std::uint32_t& word : mt_) {
    const std::uint32_t t = 69069u * s + 1;
    word = (s & 0xFFFF0000u) | (t >> 16);
    s = 69069u * t + 1;
  }
  index_ = kWords;
}

void Mt19937::set_state(const std::uint32_t (&words)[kWords]) {
  std::copy(std::begin(words), std::end(words), mt_);
  index_ = kWords;
}

std::uint32_t Mt19937::next() {
  if (index_ >= kWords) {
    for (int k = 0; k < kWords; ++k) {
      const std::uint32_t y = (mt_[k] & kUpper) | (mt_[(k + 1) % kWords] & kLower);
      mt_[k] = mt_[(k + kShift) % kWords] ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0);
    }
    index_ = 0;
  }
  std::uint32_t y = mt_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

std::uint32_t tick_count() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

void seed_random(std::uint32_t seed) { generator.seed(seed != 0 ? seed : tick_count()); }

std::uint32_t bi_srand(vm::Args args) {
  seed_random(args.u(0));
  return 1;
}

std::uint32_t bi_rand(vm::Args) { return generator.next() & kLower; }

// Rounded to single, outputs near 2^31 would give 1.0; the largest float below 1 stands in
// for it so the result stays in [0, 1).
float unit_float(std::uint32_t output) {
  const float value = static_cast<float>(static_cast<double>(output & kLower) * 0x1p-31);
  return value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}

std::uint32_t bi_random(vm::Args) { return vm::float_result(unit_float(generator.next())); }

}  // namespace vorane::runtime

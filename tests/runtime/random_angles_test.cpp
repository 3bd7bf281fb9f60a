// MT19937 against the standard library's engine and the reference output, the seeding of
// the 1998 code, and the integer angle tables with their quadrants.
#include <cmath>
#include <numbers>
#include <random>

#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

// A seed sequence that hands the engine a ready state, so std::mt19937 runs from the same
// words as ours.
struct FixedState {
  using result_type = std::uint32_t;
  const std::uint32_t* words;
  template <class It>
  void generate(It begin, It end) const {
    for (std::size_t i = 0; begin != end; ++begin, ++i) *begin = words[i];
  }
};

// The 1998 reference code's seeding, in its own form.
void reference_seed(std::uint32_t seed, std::uint32_t (&mt)[Mt19937::kWords]) {
  for (std::uint32_t& word : mt) {
    word = seed & 0xFFFF0000u;
    seed = 69069 * seed + 1;
    word |= (seed & 0xFFFF0000u) >> 16;
    seed = 69069 * seed + 1;
  }
}

TEST(Random, GenerationMatchesTheReference) {
  // The 2002 seeding of 5489 (std::mt19937's default) gives 3499211612 first.
  std::uint32_t state[Mt19937::kWords];
  state[0] = 5489;
  for (std::uint32_t i = 1; i < Mt19937::kWords; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
  Mt19937 ours;
  ours.set_state(state);
  std::mt19937 standard;
  EXPECT_EQ(ours.next(), 3499211612u);
  standard();
  for (int i = 1; i < 2000; ++i) ASSERT_EQ(ours.next(), standard()) << i;  // across three regenerations
}

TEST(Random, SeedingIsThe1998Codes) {
  for (std::uint32_t seed : {1u, 4357u, 0xFFFFFFFFu}) {
    std::uint32_t state[Mt19937::kWords];
    reference_seed(seed, state);
    FixedState sequence{state};
    std::mt19937 standard(sequence);
    Mt19937 ours;
    ours.seed(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ours.next(), standard()) << seed << " " << i;
  }
}

TEST(Random, BuiltInsShareOneRepeatableSequence) {
  vm::init_address_space();
  const vm::Args none(0);
  seed_random(1234);
  const std::uint32_t first = bi_rand(none);
  const float second = std::bit_cast<float>(bi_random(none));
  seed_random(1234);
  Mt19937 reference;
  reference.seed(1234);
  EXPECT_EQ(first, reference.next() & 0x7FFFFFFF);
  EXPECT_EQ(second, unit_float(reference.next()));
  EXPECT_EQ(bi_rand(none), first);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(bi_rand(none), 0x80000000u);

  EXPECT_EQ(unit_float(0), 0.0f);
  EXPECT_EQ(unit_float(0x80000000u), 0.0f);              // the top bit is cleared first
  EXPECT_EQ(unit_float(0x40000000u), 0.5f);
  EXPECT_LT(unit_float(0xFFFFFFFFu), 1.0f);              // would round to 1.0
  EXPECT_EQ(unit_float(0xFFFFFFFFu), std::nextafter(1.0f, 0.0f));
}

using Angles = ScriptTest;

TEST_F(Angles, SineAndCosineTable) {
  start();
  struct Case {
    std::int32_t angle, sine, cosine;
  } cases[] = {
      {0, 0, 65536},        {512, 65536, 0},      {1024, 0, -65536},  {1536, -65536, 0},
      {2048, 0, 65536},     {-512, -65536, 0},    {256, 46340, 46340}, {-1, -201, 65535},
      {INT32_MIN, 0, 65536}, {INT32_MAX, -201, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_int(call(bi_tsin, {static_cast<std::uint32_t>(c.angle)})), c.sine) << c.angle;
    EXPECT_EQ(as_int(call(bi_tcos, {static_cast<std::uint32_t>(c.angle)})), c.cosine) << c.angle;
  }
}

TEST_F(Angles, ArcTangentByQuadrant) {
  struct Case {
    std::int32_t x, y, angle;
  } cases[] = {
      {0, 0, 0},     {1, 0, 0},      {0, 1, 512},   {-1, 0, 1024}, {0, -1, 1536},
      {1, 1, 256},   {-1, 1, 768},   {-1, -1, 1280}, {1, -1, 1792}, {INT32_MIN, 0, 1024},
      {INT32_MIN, INT32_MIN, 1280},
  };
  for (const Case& c : cases)
    EXPECT_EQ(as_int(call(bi_tatan, {static_cast<std::uint32_t>(c.x), static_cast<std::uint32_t>(c.y)})), c.angle)
        << c.x << "," << c.y;
  // Everywhere within three units of the exact angle (index and entry are both truncated).
  for (int x = -40; x <= 40; x += 3) {
    for (int y = -40; y <= 40; y += 7) {
      if (x == 0 && y == 0) continue;
      const double exact = std::atan2(y, x) * 1024 / std::numbers::pi;
      const double got = arc_tangent(x, y);
      const double diff = std::remainder(got - exact, 2048.0);
      EXPECT_LE(std::abs(diff), 3.0) << x << "," << y;
    }
  }
}

TEST_F(Angles, AbsAndSign) {
  struct Case {
    std::int32_t v, abs, sgn;
  } cases[] = {{-7, 7, -1}, {0, 0, 0}, {5, 5, 1}, {INT32_MIN, INT32_MIN, -1}, {INT32_MAX, INT32_MAX, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(as_int(call(bi_abs, {static_cast<std::uint32_t>(c.v)})), c.abs);
    EXPECT_EQ(as_int(call(bi_sgn, {static_cast<std::uint32_t>(c.v)})), c.sgn);
  }
}

}  // namespace
}  // namespace vorane::runtime::testing

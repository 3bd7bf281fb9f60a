// Float math, interpolation and key-frame curves: the listed values, every type at and
// beyond the ends, flat segments, the Newton polynomial and the Hermite tangents.
#include <cmath>
#include <numbers>

#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

using Curves = ScriptTest;

TEST_F(Curves, FloatMathRoundsDoubleResults) {
  struct Case {
    vm::BuiltinHandler f;
    float x, expected;
  } cases[] = {
      {bi_sqrt, 2.0f, static_cast<float>(std::numbers::sqrt2)},
      {bi_fabs, -3.0f, 3.0f},
      {bi_floor, -1.5f, -2.0f},
      {bi_ceil, -1.5f, -1.0f},
      {bi_exp, 1.0f, static_cast<float>(std::numbers::e)},
      {bi_log, 1.0f, 0.0f},
      {bi_log, 8.0f, static_cast<float>(std::log(8.0))},
      {bi_sin, 0.0f, 0.0f},
      {bi_cos, 0.0f, 1.0f},
      {bi_tan, 0.0f, 0.0f},
      {bi_atan, 1.0f, static_cast<float>(std::numbers::pi / 4)},
      {bi_asin, 1.0f, static_cast<float>(std::numbers::pi / 2)},
      {bi_acos, -1.0f, static_cast<float>(std::numbers::pi)},
  };
  for (const Case& c : cases) EXPECT_EQ(call_float(c.f, {word(c.x)}), c.expected) << c.x;
  EXPECT_TRUE(std::isnan(call_float(bi_asin, {word(2.0f)})));
  EXPECT_TRUE(std::isnan(call_float(bi_log, {word(-1.0f)})));
  EXPECT_EQ(call_float(bi_pow, {word(2.0f), word(10.0f)}), 1024.0f);
  EXPECT_EQ(call_float(bi_pow, {word(2.0f), word(0.5f)}), static_cast<float>(std::numbers::sqrt2));
}

TEST_F(Curves, Interpolation) {
  EXPECT_EQ(call_float(bi_linear, {word(10), word(20), word(0.5f)}), 15.0f);
  EXPECT_EQ(call_float(bi_linear, {word(10), word(20), word(2.0f)}), 30.0f);
  EXPECT_EQ(call_float(bi_bezier, {word(0), word(1), word(0), word(0.5f)}), 0.5f);
  EXPECT_EQ(call_float(bi_bezier, {word(3), word(9), word(5), word(1.0f)}), 5.0f);
  // The quadratic through (0, 1), (1, 5), (2, 2) at u = 2t.
  for (auto [t, value] : {std::pair{0.0f, 1.0f}, {0.5f, 5.0f}, {1.0f, 2.0f}, {0.25f, 3.875f}})
    EXPECT_EQ(call_float(bi_neville, {word(1), word(5), word(2), word(t)}), value) << t;
}

class KeyFrames : public ScriptTest {
 protected:
  std::uint32_t keys(std::initializer_list<std::pair<float, float>> xy) {
    const std::uint32_t address = block(static_cast<std::uint32_t>(16 * xy.size()));
    std::uint32_t at = address;
    for (auto [x, y] : xy) {
      EXPECT_EQ(call(bi_kf_setkey, {at, word(x), word(y)}), 1u);
      at += 16;
    }
    return address;
  }
  float value(std::uint32_t array, std::int32_t n, float x, std::int32_t type) {
    return call_float(bi_kf_getkey, {array, static_cast<std::uint32_t>(n), word(x), static_cast<std::uint32_t>(type)});
  }
  std::int32_t index(std::uint32_t array, std::int32_t n, float x) {
    return as_int(call(bi_kf_getindex, {array, static_cast<std::uint32_t>(n), word(x)}));
  }
};

TEST_F(KeyFrames, TypesBetweenTwoKeys) {
  const std::uint32_t k = keys({{0, 10}, {2, 20}});
  struct Case {
    std::int32_t type;
    float at_one;   // x = 1, f = 0.5
  } cases[] = {
      {0, 10.0f}, {1, 15.0f}, {2, 12.5f}, {3, static_cast<float>(10 + std::sqrt(0.5) * 10)},
      {5, 20.0f}, {6, 10.0f}, {7, 17.5f}, {8, 12.5f}, {10, 0.0f}, {-1, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value(k, 2, 1.0f, c.type), c.at_one) << c.type;
    EXPECT_EQ(value(k, 2, -5.0f, c.type), 10.0f) << c.type;  // left of the first key
    EXPECT_EQ(value(k, 2, 0.0f, c.type), 10.0f) << c.type;
    EXPECT_EQ(value(k, 2, 2.0f, c.type), 20.0f) << c.type;   // at and right of the last
    EXPECT_EQ(value(k, 2, 9.0f, c.type), 20.0f) << c.type;
  }
  // A flat segment gives its y whatever x, for the types that use f.
  const std::uint32_t flat = keys({{0, 7}, {4, 7}});
  for (std::int32_t type : {1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(value(flat, 2, 1.3f, type), 7.0f) << type;
}

TEST_F(KeyFrames, SegmentSearch) {
  const std::uint32_t k = keys({{0, 0}, {1, 0}, {3, 0}, {7, 0}});
  struct Case {
    float x;
    std::int32_t index;
  } cases[] = {{-0.5f, -1}, {0.0f, 0}, {0.99f, 0}, {1.0f, 1}, {2.9f, 1}, {3.0f, 2}, {6.9f, 2}, {7.0f, -1}, {8.0f, -1}};
  for (const Case& c : cases) EXPECT_EQ(index(k, 4, c.x), c.index) << c.x;
  EXPECT_EQ(index(k, 1, 0.0f), -1);
  EXPECT_EQ(index(0, 4, 1.0f), -1);
  EXPECT_EQ(value(0, 4, 1.0f, 1), 0.0f);
  EXPECT_EQ(value(k, 0, 1.0f, 1), 0.0f);
}

TEST_F(KeyFrames, NewtonPolynomialThroughAllKeys) {
  // y = x² + x + 1: Newton coefficients 1, 2, 1, 0.
  const std::uint32_t k = keys({{0, 1}, {1, 3}, {2, 7}, {3, 13}});
  EXPECT_EQ(call(bi_kf_calc, {k, 4}), 1u);
  KeyFrame key[4];
  vm::read_bytes(k, key, sizeof key);
  EXPECT_EQ(key[0].c, 1.0f);
  EXPECT_EQ(key[1].c, 2.0f);
  EXPECT_EQ(key[2].c, 1.0f);
  EXPECT_EQ(key[3].c, 0.0f);
  EXPECT_EQ(key[2].y, 7.0f);  // x and y untouched
  for (float x : {0.5f, 1.5f, 2.5f}) EXPECT_EQ(value(k, 4, x, 4), x * x + x + 1) << x;
  EXPECT_EQ(call(bi_kf_calc, {0, 4}), 1u);  // a null array does nothing
}

TEST_F(KeyFrames, HermiteTangentsFromNeighbours) {
  // On a straight line every tangent is the slope, so the curve is the line.
  const std::uint32_t line = keys({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  for (float x : {0.25f, 0.5f, 1.5f, 2.75f}) EXPECT_FLOAT_EQ(value(line, 4, x, 9), x) << x;
  // A peak: the first segment's far tangent is flat (h = 0), the near one its slope (g = 1):
  // at f = 0.5, 0.5 from the blend of the ends plus g/8.
  const std::uint32_t peak = keys({{0, 0}, {1, 1}, {2, 0}});
  EXPECT_EQ(value(peak, 3, 0.5f, 9), 0.625f);
  EXPECT_EQ(value(peak, 3, 1.5f, 9), 0.625f);
}

}  // namespace
}  // namespace vorane::runtime::testing

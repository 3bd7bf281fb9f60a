// Known single-pixel results of the general blend arithmetic, checked against the test
// reference that the kernel comparisons rely on.
#include <gtest/gtest.h>

#include <array>

#include "blend_reference.h"

namespace vorane::graphics {
namespace {

using Px = std::array<std::uint8_t, 4>;  // B, G, R, A

struct Case {
  const char* what;
  BlendRecord record;
  Px source, destination, expected;
};

class BlendReference : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(build_blend_tables());
    reset_palettes();
  }
  static Px run(const BlendRecord& record, Px s, Px d, int sbpp = 32, int dbpp = 32, int mask = -1) {
    NormalisedBlend n;
    EXPECT_TRUE(normalise_blend(record, n));
    reference::Context ctx{display_palette(), display_palette(), false, blend_table(n.table)};
    reference::pixel(n, sbpp, s.data(), dbpp, d.data(), ctx, mask);
    return d;
  }
};

TEST_F(BlendReference, GeneralArithmeticOn32BitPixels) {
  const Case cases[] = {
      {"fade level 1 moves 0 toward 255 by one", {3, 0, 1, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {"fade level 254 reaches 0 from 255", {3, 0, 254, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}},
      {"fade level 100 weighs 101/256", {3, 0, 100, 0, 0, 0}, {200, 0, 255, 10}, {0, 200, 0, 10}, {78, 121, 100, 10}},
      {"opaque alpha copies the pixel", {7, 0, 255, 0, 0, 0}, {1, 2, 3, 255}, {9, 9, 9, 0}, {1, 2, 3, 255}},
      {"transparent alpha leaves it", {7, 0, 255, 0, 0, 0}, {1, 2, 3, 0}, {9, 9, 9, 7}, {9, 9, 9, 7}},
      {"half alpha over clear gives the colour", {7, 0, 255, 0, 0, 0}, {10, 200, 255, 128}, {50, 50, 50, 0}, {10, 200, 255, 128}},
      // Exact quotients (128, 127, 100) land one below: the reciprocal is truncated and the low
      // word of its product stays under the rounding threshold.
      {"half alpha over opaque", {7, 0, 255, 0, 0, 0}, {255, 0, 100, 128}, {0, 255, 100, 255}, {127, 126, 99, 255}},
      {"band hits its one alpha", {11, 0, 100, 0, 0, 0}, {1, 2, 3, 100}, {9, 9, 9, 9}, {1, 2, 3, 9}},
      {"band misses alpha 101", {11, 0, 100, 0, 0, 0}, {1, 2, 3, 101}, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {"band misses alpha 99", {11, 0, 100, 0, 0, 0}, {1, 2, 3, 99}, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {"ramp of width 0 draws below level", {12, 0, 50, 0, 0, 0}, {1, 2, 3, 49}, {9, 9, 9, 9}, {1, 2, 3, 9}},
      {"ramp of width 0 stops at level", {12, 0, 50, 0, 0, 0}, {1, 2, 3, 50}, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {"channel mask 7 keeps the alpha", {22, 7, 0, 0, 0, 0}, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 9}},
      {"channel mask 8 copies only alpha", {22, 8, 0, 0, 0, 0}, {1, 2, 3, 4}, {9, 9, 9, 9}, {9, 9, 9, 4}},
      {"key ignores the alpha byte", {1, 0, 0, 0, 0x030201, 0}, {1, 2, 3, 77}, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {"add saturates, all bytes", {13, 0, 255, 0, 0, 0}, {200, 1, 0, 100}, {100, 1, 0, 200}, {255, 2, 0, 255}},
      {"behind: opaque destination stays", {8, 0, 255, 0, 0, 0}, {1, 2, 3, 4}, {9, 9, 9, 255}, {9, 9, 9, 255}},
      {"behind: clear destination takes the source", {8, 0, 255, 0, 0, 0}, {1, 2, 3, 4}, {9, 9, 9, 0}, {1, 2, 3, 0}},
      {"alpha copy", {23, 0, 0, 0, 0, 0}, {1, 2, 3, 4}, {9, 9, 9, 9}, {9, 9, 9, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.record, c.source, c.destination), c.expected) << c.what;
}

TEST_F(BlendReference, MaskAndDestinationsWithoutAlpha) {
  // An opaque white source at level 255 onto 24-bit black: blend(0, 255, 256) = 255.
  EXPECT_EQ(run({7, 0, 255, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}, 32, 24), (Px{255, 255, 255, 0}));
  // A mask byte replaces the source alpha; opaque mask writes alpha 255 whatever the source alpha.
  EXPECT_EQ(run({7, 0, 255, 0, 0, 0}, {1, 2, 3, 0}, {9, 9, 9, 9}, 32, 32, 255), (Px{1, 2, 3, 255}));
  // A clear mask still composites: a clear destination becomes 0, 0, 0, 0.
  EXPECT_EQ(run({7, 0, 255, 0, 0, 0}, {1, 2, 3, 0}, {9, 9, 9, 0}, 32, 32, 0), (Px{0, 0, 0, 0}));
  // 24-bit alpha layout source: 5-5-5 colour in bytes 0–1, alpha in byte 2.
  const std::uint16_t c555 = (31 << 10) | (0 << 5) | 16;
  EXPECT_EQ(run({7, 0, 255, 0, 0, 0}, {c555 & 255, c555 >> 8, 255, 0}, {0, 0, 0, 0}, 24, 32), (Px{131, 0, 255, 255}));
}

// The compositing against exact division. A colour channel is n / K with
// n = s·a·255 + d·(255 − a)·da and K = (255 − da)·a + da·255; the one reciprocal per pixel
// gives floor(n / K) or one less (never more), and the alpha is exactly floor(K / 255).
TEST(Compositing, ReciprocalAgainstExactDivision) {
  struct Case {
    const char* what;
    reference::Pix s, d;
    int a;
    reference::Pix expected;
  };
  const Case cases[] = {
      // Worked by hand: exact 10.75, 20.31, 30.08 and alpha 65025 / 255.
      {"faintest over opaque", {{200, 100, 50, 0}}, {{10, 20, 30, 255}}, 1, {{10, 20, 30, 255}}},
      // 199.25, 99.69, 49.92.
      {"strongest over opaque", {{200, 100, 50, 0}}, {{10, 20, 30, 255}}, 254, {{199, 99, 49, 255}}},
      // A clear destination takes the colour whole: K = 128·255, alpha 128.
      {"half over clear", {{255, 255, 255, 0}}, {{0, 0, 0, 0}}, 128, {{255, 255, 255, 128}}},
      // 170.22, 84.78 and an exact 128, which the reciprocal gives as 127; alpha 191.75.
      {"half over half", {{255, 0, 128, 0}}, {{0, 255, 128, 128}}, 128, {{170, 84, 127, 191}}},
      // White over white is exactly 255; the reciprocal gives 254.
      {"white over white", {{255, 255, 255, 0}}, {{255, 255, 255, 255}}, 1, {{254, 254, 254, 255}}},
      // Nearly transparent both: 128.28, 131.81, 135.33; alpha 509 / 255 = 1.996.
      {"faint over faint", {{17, 34, 51, 0}}, {{240, 230, 220, 1}}, 1, {{128, 131, 135, 1}}},
  };
  for (const Case& c : cases) {
    const reference::Pix out = reference::composite(c.s, c.d, c.a);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.c[i], c.expected.c[i]) << c.what << " channel " << i;
  }
  // Every alpha pair on a grid of colours: within the stated deviation of exact division.
  for (int a = 1; a < 255; a += 3)
    for (int da = 0; da < 256; da += 5)
      for (int s = 0; s < 256; s += 17)
        for (int d = 0; d < 256; d += 15) {
          const std::int64_t k = (255 - da) * a + da * 255;
          const std::int64_t n = std::int64_t{s} * a * 255 + std::int64_t{d} * (255 - a) * da;
          const reference::Pix out = reference::composite({{s, s, s, 0}}, {{d, d, d, da}}, a);
          const std::int64_t exact = n / k;
          ASSERT_TRUE(out.c[0] == exact || out.c[0] == exact - 1) << s << " " << d << " " << a << " " << da;
          ASSERT_EQ(out.c[3], k / 255);
        }
}

}  // namespace
}  // namespace vorane::graphics

// The blend tables' values at known cells and their shapes, and mode normalisation.
#include <gtest/gtest.h>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

class BlendTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(build_blend_tables()); }
  static int at(BlendTable t, int row, int column) { return blend_table(t)[(row << 8) | column]; }
};

TEST_F(BlendTables, KnownCells) {
  struct Case {
    BlendTable table;
    int row, column, value;
  };
  const Case cases[] = {
      {BlendTable::dodge, 200, 60, 255},      // row + column > 255 saturates
      {BlendTable::dodge, 100, 60, 98},       // 255 × 60 / 155
      {BlendTable::dodge, 0, 0, 0},
      {BlendTable::burn, 100, 200, 115},      // 255 + (51000 − 65025) / 100, truncated toward zero
      {BlendTable::burn, 100, 100, 0},
      {BlendTable::burn, 0, 255, 255},
      {BlendTable::multiply, 127, 1, 1},
      {BlendTable::multiply, 255, 200, 200},
      {BlendTable::alpha_ratio, 0, 17, 255},
      {BlendTable::alpha_ratio, 255, 0, 0},
      {BlendTable::alpha_ratio, 128, 128, 170},  // 255 × 1 / (1 − 128/255 + 1) = 170.3
      {BlendTable::overlay, 100, 100, 78},    // 2 × 100 × 100 / 255
      {BlendTable::overlay, 100, 200, 189},   // 255 + 2 × 155 × (−55) / 255 = 255 − 66
      {BlendTable::hard_light, 200, 100, 189},  // overlay with the roles swapped
      {BlendTable::hard_light, 100, 200, 156},
      {BlendTable::soft_light, 0, 128, 64},   // t + (−1) × t(1 − t) = t² → 64.25
      {BlendTable::soft_light, 255, 16, 53},  // dark destination: t + t(1 − t)(3 − 8t) = 0.2095
      {BlendTable::soft_light, 255, 64, 127}, // √t branch: √(64/255) × 255 = 127.7
  };
  for (const Case& c : cases)
    EXPECT_EQ(at(c.table, c.row, c.column), c.value)
        << "table " << int(c.table) << " [" << c.row << "][" << c.column << "]";
}

TEST_F(BlendTables, IdentitiesOverWholeTables) {
  for (int b = 0; b < 256; ++b)
    for (int j = 0; j < 256; ++j) {
      ASSERT_EQ(at(BlendTable::multiply, b, j), (b * j + 128) / 255) << b << " " << j;
      // A neutral row leaves the destination: multiply by white, overlay/soft light at grey.
      if (b == 255) {
        ASSERT_EQ(at(BlendTable::multiply, b, j), j);
        ASSERT_EQ(at(BlendTable::burn, b, j), j);
      }
      if (b == 0) {
        ASSERT_EQ(at(BlendTable::dodge, b, j), j);
      }
    }
}

TEST_F(BlendTables, ExpansionAndClamp) {
  const std::uint32_t* e = expansion_555();
  EXPECT_EQ(e[0], 0u);
  EXPECT_EQ(e[0x7FFF], 0xFFFFFFu);
  EXPECT_EQ(e[(1 << 10) | (16 << 5) | 30], (8u << 16) | (131u << 8) | 246u);  // floor(c × 255 / 31)
  const std::uint8_t* c = clamp_table();
  EXPECT_EQ(c[-256], 0);
  EXPECT_EQ(c[-1], 0);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[137], 137);
  EXPECT_EQ(c[256], 255);
  EXPECT_EQ(c[511], 255);
}

// Level 0 is an opacity of nothing for the modes whose level is their strength: they draw
// nothing. The copy, the keyed copy, the tint, the masks and the channel copy ignore it.
TEST(BlendModes, LevelZeroDrawsNothingWhereTheLevelIsTheStrength) {
  for (int m = 0; m < kBlendModes; ++m) {
    const bool ignores_level = m <= 2 || m == 5 || m == 6 || m == 22 || m == 23;
    // Selector 0x18: a channel for mode 22, a good table for mode 26.
    const BlendRecord record{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m == 22 ? 0x18 : m == 26 ? 1 : 0),
                             0, 1, 0, 0};
    NormalisedBlend n;
    EXPECT_EQ(normalise_blend(record, n), ignores_level) << "mode " << m;
  }
}

TEST(BlendModes, Normalisation) {
  struct Case {
    BlendRecord in;
    bool draws;
    int mode;
    BlendTable table;
    bool maskable;
  };
  constexpr auto O = BlendTable::overlay;
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, true, 0, O, false},
      {{37, 0, 255, 0, 0, 0}, false, 0, O, false},
      {{255, 0, 255, 0, 0, 0}, false, 0, O, false},
      {{3, 0, 0, 0, 0, 0}, false, 0, O, false},     // level mode at level 0
      {{3, 0, 255, 0, 0, 0}, true, 0, O, false},    // opaque fade is a copy
      {{4, 0, 255, 0, 0, 0}, true, 1, O, false},    // opaque keyed fade is a source key
      {{3, 0, 254, 0, 0, 0}, true, 3, O, false},
      {{5, 0, 0, 0, 0, 0}, true, 5, O, false},      // tint ignores the level
      {{10, 0, 9, 0, 0, 0}, true, 7, O, true},      // untinted tinted alpha is a maskable alpha
      {{10, 0, 9, 1, 0, 0}, true, 10, O, true},
      {{11, 0, 1, 0, 0, 0}, true, 11, O, true},
      {{22, 0x10, 0, 0, 0, 0}, false, 0, O, false}, // no channel in the low 4 bits
      {{22, 0x18, 0, 0, 0, 0}, true, 22, O, false},
      {{26, 5, 1, 1, 0, 0}, true, 26, BlendTable::dodge, false},
      {{26, 1, 1, 1, 0, 0}, true, 26, BlendTable::multiply, false},
      {{26, 7, 1, 1, 0, 0}, true, 7, O, false},     // bad selector: plain alpha, never masked
      {{26, 3, 1, 0, 0, 0}, true, 7, O, false},
      {{28, 0, 1, 0, 0, 0}, true, 28, O, false},
      {{29, 0, 1, 0, 0, 0}, true, 27, BlendTable::soft_light, false},
      {{32, 0, 1, 0, 0, 0}, true, 28, BlendTable::hard_light, false},
      {{33, 0, 1, 0, 0, 0}, true, 27, BlendTable::dodge, false},
      {{36, 0, 1, 0, 0, 0}, true, 28, BlendTable::burn, false},
      {{36, 0, 0, 0, 0, 0}, false, 0, O, false},
  };
  for (const Case& c : cases) {
    NormalisedBlend n;
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.in.mode) << " selector " << int(c.in.selector));
    ASSERT_EQ(normalise_blend(c.in, n), c.draws);
    if (!c.draws) continue;
    EXPECT_EQ(n.record.mode, c.mode);
    if (c.mode >= 26) {
      EXPECT_EQ(n.table, c.table);
    }
    EXPECT_EQ(n.maskable, c.maskable);
  }
}

}  // namespace
}  // namespace vorane::graphics

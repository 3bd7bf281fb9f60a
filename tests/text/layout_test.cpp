// The bounding box table, font sizes as the Windows mapper reads heights, and faces by name.
#include "text/font.h"
#include "text_fixture.h"

namespace vorane::text::testing {
namespace {

TEST(BoundingBox, EveryRowOfTheTableTruncatesTowardZero) {
  struct Row {
    std::int32_t rotation;
    Box box;
  };
  // cx = 100, cy = 20; values worked out by hand from the table with pi as 3.1415926536.
  const Row rows[] = {
      {0, {0, 0, 100, 20}},       {1, {0, 0, 100, 19}},      {899, {0, -99, 20, 0}},   {900, {0, -100, 20, 0}},
      {1799, {-99, -20, 0, 0}},   {1800, {-100, -20, 0, 0}}, {2699, {-20, 0, 0, 99}},  {2700, {-20, 0, 0, 100}},
      {2701, {-19, 0, 0, 100}},   {3599, {0, 0, 99, 20}},    {-900, {-20, 0, 0, 100}}, {4500, {0, -100, 20, 0}},
  };
  for (const Row& row : rows) {
    const Box b = bounding_box({.cx = 100, .cy = 20}, row.rotation);
    EXPECT_EQ(b.left, row.box.left) << row.rotation;
    EXPECT_EQ(b.top, row.box.top) << row.rotation;
    EXPECT_EQ(b.right, row.box.right) << row.rotation;
    EXPECT_EQ(b.bottom, row.box.bottom) << row.rotation;
  }
}

class FontSizes : public TextTest {};

TEST_F(FontSizes, HeightsAreCellsEmsOrSixteen) {
  // A positive height is the whole cell, ascent + descent.
  for (int h : {9, 16, 24, 37}) {
    auto font = create_font(definition(h), 1);
    ASSERT_TRUE(font) << h;
    EXPECT_EQ(metrics(*font).cell, h);
    EXPECT_EQ(metrics(*font).ascent + metrics(*font).descent, h);
    EXPECT_GT(metrics(*font).ascent, metrics(*font).descent);
  }
  // A negative one is the em: the cell is larger than it.
  auto em = create_font(definition(-24), 1);
  ASSERT_TRUE(em);
  EXPECT_DOUBLE_EQ(metrics(*em).em, 24.0);
  EXPECT_GT(metrics(*em).cell, 24);
  // 0 means 16; the antialiased scale multiplies first.
  EXPECT_EQ(metrics(*create_font(definition(0), 1)).cell, 16);
  EXPECT_EQ(metrics(*create_font(definition(16), 8)).cell, 128);
}

TEST_F(FontSizes, HeightsPastTheLimitsCreateNothing) {
  EXPECT_FALSE(create_font(definition(INT32_MAX), 8));
  EXPECT_FALSE(create_font(definition(INT32_MIN), 8));
  EXPECT_FALSE(create_font(definition(INT32_MIN), 1));
  EXPECT_FALSE(create_font(definition(100000), 1));
}

TEST_F(FontSizes, EmboldeningWidensEveryAdvance) {
  auto regular = create_font(definition(24), 1);
  FontDefinition bold_definition = definition(24, kBold);
  auto bold = create_font(bold_definition, 1);
  ASSERT_TRUE(regular && bold);
  const TextExtent a = measure(*regular, "ABC"), b = measure(*bold, "ABC");
  EXPECT_EQ(b.cx, a.cx + 3 * metrics(*bold).bold_extra);
  // Italic adds cy / 4 + 1 columns to the extent, not to the advances.
  auto italic = create_font(definition(24, kItalic), 1);
  const TextExtent c = measure(*italic, "ABC");
  EXPECT_EQ(c.advance, a.advance);
  EXPECT_EQ(c.cx, a.cx + 24 / 4 + 1);
}

TEST_F(FontSizes, ExtentsAreSumsOfWholeAdvances) {
  auto font = create_font(definition(20), 1);
  ASSERT_TRUE(font);
  const std::int64_t a = measure(*font, "a").cx, i = measure(*font, "i").cx, kanji = measure(*font, "\x8a\xbf").cx;
  EXPECT_EQ(measure(*font, "aia").cx, 2 * a + i);
  EXPECT_EQ(measure(*font, "a\x8a\xbf").cx, a + kanji);
  EXPECT_EQ(measure(*font, "").cx, 0);
  EXPECT_EQ(measure(*font, "").cy, 20);
  // A lone lead byte and an unassigned pair are one missing-glyph box each.
  const std::int64_t box = measure(*font, "\x85\x40").cx;
  EXPECT_GT(box, 0);
  EXPECT_EQ(measure(*font, "a\x85\x40\x81").cx, a + 2 * box);
}

TEST(Faces, WindowsNamesResolveToTheInstalledJapaneseFaces) {
  if (alias_family("MS Gothic").empty()) GTEST_SKIP() << "no IPA fonts installed";
  EXPECT_EQ(alias_family("MS Gothic"), "IPAGothic");
  EXPECT_EQ(alias_family("ｍｓ ゴシック"), "");  // full-width letters are not ASCII: no case folding
  EXPECT_EQ(alias_family("ＭＳ ゴシック"), "IPAGothic");
  EXPECT_EQ(alias_family("ms pgothic"), "IPAPGothic");
  EXPECT_EQ(alias_family("メイリオ"), "IPAPGothic");
  EXPECT_EQ(alias_family("MS UI Gothic"), "IPAPGothic");
  EXPECT_EQ(alias_family("ＭＳ 明朝"), "IPAMincho");
  EXPECT_EQ(alias_family("MS PMincho"), "IPAPMincho");
  EXPECT_EQ(alias_family("Arial"), "");
  // Unknown and empty names get the ＭＳ ゴシック face; installed names (Japanese ones too) are
  // taken as they are.
  const std::optional<FaceFile> gothic = find_face(kDefaultFace, 400);
  ASSERT_TRUE(gothic);
  EXPECT_EQ(find_face("No Such Face", 400), gothic);
  EXPECT_EQ(find_face("", 400), gothic);
  EXPECT_EQ(find_face("ipagothic", 400), gothic);
  EXPECT_EQ(find_face(*platform::utf8_to_cp932("IPAゴシック"), 400), gothic);
  EXPECT_NE(find_face(*platform::utf8_to_cp932("IPA明朝"), 400), gothic);
}

}  // namespace
}  // namespace vorane::text::testing

namespace vorane::text::testing {
namespace {

class Raster : public TextTest {};

// Cached glyph images are ORed in at any bit offset: text drawn s columns further right equals
// the text at 0 moved by s, for every offset within a byte and across the mask's last byte.
TEST_F(Raster, GlyphsLandAtEveryBitOffsetAlike) {
  for (std::uint32_t style : {0u, kItalic | kBold | kUnderline}) {
    auto font = create_font(definition(20, style), 8);
    ASSERT_TRUE(font);
    const std::string line = "Wa\x8a\xbf_";
    const std::int32_t width = 8 * 20 * 4 + 40, height = 8 * 20 + 16;
    const std::int32_t pitch = (width + 7) / 8;
    std::vector<std::uint8_t> at_zero(static_cast<std::size_t>(pitch * height)), moved(at_zero.size());
    MonoBitmap base{width, height, pitch, at_zero.data()};
    render_text(*font, line, style, 0, base, 0, 0);
    for (std::int32_t s = 1; s < 17; ++s) {
      std::fill(moved.begin(), moved.end(), 0);
      MonoBitmap shifted{width, height, pitch, moved.data()};
      render_text(*font, line, style, 0, shifted, -s, 0);
      for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
          const bool expected = x >= s && base.get(x - s, y);
          ASSERT_EQ(shifted.get(x, y), expected) << "offset " << s << " at " << x << "," << y;
        }
    }
  }
}

}  // namespace
}  // namespace vorane::text::testing

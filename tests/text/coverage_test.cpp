// The 8 × 8 reduction and the pixel rules per depth: the fast writer against the per-pixel
// reference on random work bitmaps, and hand-worked pixels.
#include <random>

#include "text_fixture.h"

namespace vorane::text::testing {
namespace {

class Coverage : public TextTest {};

// A work bitmap of random bits, some blocks left empty and some full, as text leaves them.
std::vector<std::uint8_t> random_work(std::mt19937& rng, std::int32_t pitch, std::int32_t rows) {
  std::vector<std::uint8_t> work(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rows));
  for (std::size_t i = 0; i < work.size(); ++i) {
    const unsigned kind = rng() % 4;
    work[i] = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<std::uint8_t>(rng());
  }
  // Whole empty and full 8 × 8 blocks.
  for (std::int32_t by = 0; by + 8 <= rows; by += 8)
    for (std::int32_t bx = 0; bx < pitch; ++bx) {
      const unsigned kind = rng() % 3;
      if (kind == 2) continue;
      for (int r = 0; r < 8; ++r) work[static_cast<std::size_t>((by + r) * pitch + bx)] = kind ? 0xFF : 0;
    }
  return work;
}

TEST_F(Coverage, FastWriterEqualsTheReferenceOnEveryDepth) {
  std::mt19937 rng(7);
  for (int bpp : {8, 16, 24, 32}) {
    for (bool alpha : {false, true}) {
      for (int trial = 0; trial < 6; ++trial) {
        const int w = 5 + static_cast<int>(rng() % 60), h = 3 + static_cast<int>(rng() % 20);
        Plane& a = make(1, w, h, bpp);
        Plane& b = make(2, w, h, bpp);
        for (std::size_t i = 0; i < static_cast<std::size_t>(a.pitch) * static_cast<std::size_t>(h); ++i) a.bits[i] = b.bits[i] = static_cast<std::uint8_t>(rng());
        const Rect area{static_cast<std::int32_t>(rng() % 4), static_cast<std::int32_t>(rng() % 3), w - static_cast<std::int32_t>(rng() % 4), h};
        const std::int32_t pitch = ((area.right - area.left) * 8 + 31) / 32 * 4 + 4;
        std::vector<std::uint8_t> work = random_work(rng, pitch, (area.bottom - area.top) * 8);
        const MonoBitmap view{(area.right - area.left) * 8, (area.bottom - area.top) * 8, pitch, work.data()};
        const std::uint32_t rgb = rng() & 0xFFFFFF;
        write_coverage(a, area, view, rgb, alpha);
        write_coverage_reference(b, area, view, rgb, alpha);
        ASSERT_EQ(pixels(a), pixels(b)) << bpp << " bits, alpha " << alpha << ", trial " << trial;
      }
    }
  }
}

TEST_F(Coverage, PixelsFollowTheTableForEachDepth) {
  EXPECT_EQ(coverage_table()[255], 32);
  EXPECT_EQ(last_row_coverage_table()[255], 31);
  EXPECT_EQ(coverage_table()[0x81], 8);
  EXPECT_EQ(last_row_coverage_table()[0x81], 8);
  // Three blocks: full (255), half the rows (4 × 32 = 128), one bit (4).
  std::vector<std::uint8_t> work(8 * 4, 0);
  for (int r = 0; r < 8; ++r) work[static_cast<std::size_t>(r * 4)] = 0xFF;
  for (int r = 0; r < 4; ++r) work[static_cast<std::size_t>(r * 4 + 1)] = 0xFF;
  work[2] = 0x10;
  const MonoBitmap view{24, 8, 4, work.data()};
  const std::uint32_t rgb = 0x00C08040;  // red C0, green 80, blue 40
  const auto m = [](unsigned a, unsigned b) { return (a * b + 128) / 255; };

  Plane& p32 = make(1, 4, 1, 32);
  std::memset(p32.bits, 0x20, 16);
  write_coverage(p32, {0, 0, 4, 1}, view, rgb, false);
  EXPECT_EQ(p32.bits[0], 0x40);  // full: the colour itself
  EXPECT_EQ(p32.bits[2], 0xC0);
  EXPECT_EQ(p32.bits[3], 0x20);  // the fourth byte is not touched
  EXPECT_EQ(p32.bits[4], m(127, 0x20) + m(128, 0x40));
  EXPECT_EQ(p32.bits[8 + 2], m(251, 0x20) + m(4, 0xC0));
  EXPECT_EQ(p32.bits[12], 0x20);  // no coverage, no change
  write_coverage(p32, {0, 0, 4, 1}, view, rgb, true);
  EXPECT_EQ(p32.bits[3], 255);  // alpha output: coverage in the top byte
  EXPECT_EQ(p32.bits[7], 128);
  EXPECT_EQ(p32.bits[4 + 2], 0xC0);

  Plane& p24 = make(2, 4, 1, 24);
  write_coverage(p24, {0, 0, 4, 1}, view, rgb, true);
  EXPECT_EQ(p24.bits[3] | p24.bits[4] << 8, graphics::rgb_to_555(rgb));
  EXPECT_EQ(p24.bits[5], 128);

  Plane& p16 = make(3, 4, 1, 16);
  const std::uint16_t old = (3 << 10) | (31 << 5) | 9;
  for (int i = 0; i < 4; ++i) p16.bits[2 * i] = old & 0xFF, p16.bits[2 * i + 1] = old >> 8;
  write_coverage(p16, {0, 0, 4, 1}, view, rgb, false);
  EXPECT_EQ(p16.bits[0] | p16.bits[1] << 8, graphics::rgb_to_555(rgb));
  const unsigned half = p16.bits[2] | p16.bits[3] << 8;
  EXPECT_EQ((half >> 10) & 31, m(127, 3) + m(128, 0xC0 >> 3));
  EXPECT_EQ((half >> 5) & 31, m(127, 31) + m(128, 0x80 >> 3));
  EXPECT_EQ(half & 31, m(127, 9) + m(128, 0x40 >> 3));
  const std::vector<std::uint8_t> before = pixels(p16);
  write_coverage(p16, {0, 0, 4, 1}, view, rgb, true);  // alpha output on 16 bits: nothing
  EXPECT_EQ(pixels(p16), before);

  Plane& p8 = make(4, 4, 1, 8);
  write_coverage(p8, {0, 0, 4, 1}, view, rgb, false);  // a grey-level mask
  EXPECT_EQ(p8.bits[0], 255);
  EXPECT_EQ(p8.bits[1], 128);
  EXPECT_EQ(p8.bits[2], 4);
  EXPECT_EQ(p8.bits[3], 0);
}

}  // namespace
}  // namespace vorane::text::testing

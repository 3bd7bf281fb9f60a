// The dirty-rectangle list: overflow into one bounding rectangle, the copy of the union of its
// rectangles (each pixel once, checked against a per-pixel map; through the coverage map and
// through the band sweep of large areas), the one-piece path, palette colours into 32 bits
// keeping the fourth byte, and the clipping of the areas.
#include <cstring>
#include <random>

#include "sprite_fixture.h"

namespace vorane::sprites::testing {
namespace {

class Dirty : public SpriteTest {
 protected:
  void SetUp() override { call(bi_drt_init, {}); }
  static std::uint32_t pixel(const graphics::Plane& p, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, p.row(y) + 4 * x, 4);
    return v;
  }
};

TEST_F(Dirty, OverflowMergesIntoOneBoundingRectangle) {
  for (int i = 0; i < kDirtyRects; ++i) ASSERT_EQ(call(bi_drt_set, {rect(i, 10, i + 1, 11)}), 1u);
  EXPECT_EQ(call(bi_drt_set, {rect(-5, 3, 0, 4)}), 0u);
  EXPECT_EQ(detail_count(), 1);
  EXPECT_EQ(call(bi_drt_set, {0}), 0u);
}

TEST_F(Dirty, CopiesTheUnionOfTheListedRectanglesOnly) {
  std::mt19937 random(11);
  const graphics::Plane& src = make_random_plane(2, 70, 50, random);
  for (int round = 0; round < 20; ++round) {
    graphics::Plane& dst = make_plane(3, 60, 40, 32);
    dst.record->clip = {2, 1, 57, 38};
    std::vector<bool> inside(60 * 40);
    const int n = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < n; ++i) {
      const int l = static_cast<int>(random() % 70) - 5, t = static_cast<int>(random() % 50) - 5;
      const int r = l + static_cast<int>(random() % 25), b = t + static_cast<int>(random() % 25);
      call(bi_drt_set, {rect(l, t, r, b)});
      for (int y = std::max(t, 1); y < std::min(b, 38); ++y)
        for (int x = std::max(l, 2); x < std::min(r, 57); ++x) inside[static_cast<std::size_t>(y * 60 + x)] = true;
    }
    // The source rectangle starts at (4, 3): page (x, y) reads source (x + 4 - 1, y + 3 - 2).
    ASSERT_EQ(call(bi_drt_copy, {3, 1, 2, 2, rect(4, 3, 70, 50)}), 1u);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool copied = inside[static_cast<std::size_t>(y * 60 + x)] && y >= 2 && x >= 1 && x - 1 + 4 < 70 && y - 2 + 3 < 50;
        ASSERT_EQ(pixel(dst, x, y), copied ? pixel(src, x + 3, y + 1) : 0u) << "round " << round << " at " << x << ", " << y;
      }
  }
  // Emptied by the copy: a second copy changes nothing and succeeds.
  EXPECT_EQ(call(bi_drt_copy, {3, 0, 0, 2, 0}), 1u);
}

TEST_F(Dirty, AreasTooLargeForTheCoverageMapAreSweptInBands) {
  // Over 4 Mi pixels: the band sweep. Overlapping rectangles, each pixel of the union copied.
  graphics::Plane& src = make_plane(2, 2200, 2000, 32);
  graphics::Plane& dst = make_plane(3, 2200, 2000, 32);
  for (int y = 0; y < 2000; ++y)
    for (int x = 0; x < 2200; x += 7) std::memcpy(src.row(y) + 4 * x, &y, 4);
  const Rect rects[] = {{10, 10, 500, 300}, {400, 200, 900, 260}, {2000, 1900, 2300, 2100}, {0, 1000, 30, 1001}};
  for (const Rect& r : rects) call(bi_drt_set, {rect(r.left, r.top, r.right, r.bottom)});
  ASSERT_EQ(call(bi_drt_copy, {3, 0, 0, 2, 0}), 1u);
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    const int x = static_cast<int>(random() % 2200), y = static_cast<int>(random() % 2000);
    bool inside = false;
    for (const Rect& r : rects) inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    ASSERT_EQ(pixel(dst, x, y), inside ? pixel(src, x, y) : 0u) << x << ", " << y;
  }
}

TEST_F(Dirty, OnePieceEmptyListsMissingPlanesAndPaletteColours) {
  // An empty list copies nothing and succeeds, planes or not.
  EXPECT_EQ(call(bi_drt_copy, {40, 0, 0, 41, 0}), 1u);
  call(bi_drt_set, {rect(0, 0, 4, 4)});
  EXPECT_EQ(call(bi_drt_copy, {40, 0, 0, 41, 0}), 0u);
  // An 8-bit source into 32 bits: its colours, the fourth bytes kept; the whole area at once.
  graphics::Plane& src = make_plane(2, 4, 4, 8);
  std::memset(src.bits, 5, static_cast<std::size_t>(src.pitch) * 4);
  src.colours[5] = 0x00123456;
  graphics::Plane& dst = make_plane(3, 4, 4, 32);
  std::memset(dst.bits, 0xEE, static_cast<std::size_t>(dst.pitch) * 4);
  call(bi_drt_set, {rect(-10, -10, 100, 100)});
  ASSERT_EQ(call(bi_drt_copy, {3, 0, 0, 2, 0}), 1u);
  EXPECT_EQ(pixel(dst, 3, 3), 0xEE123456u);
  // Nothing of the area on the destination: 0 and the list kept.
  call(bi_drt_set, {rect(0, 0, 4, 4)});
  EXPECT_EQ(call(bi_drt_copy, {3, 10, 10, 2, 0}), 0u);
  EXPECT_EQ(detail_count(), 1);
}

}  // namespace
}  // namespace vorane::sprites::testing

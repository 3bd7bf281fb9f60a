// Damage on unchanged sprites: whatever order and overlap the damaged areas come in, a sprite's
// repaint pieces are disjoint and cover exactly its part of their union, checked pixel by
// pixel.
#include <random>

#include "sprite_fixture.h"

namespace vorane::sprites::testing {
namespace {

class Damage : public SpriteTest {};

TEST_F(Damage, PiecesAreDisjointAndCoverTheDamagedPartOfTheSprite) {
  make_plane(2, 40, 30, 32);
  // The only sprite, on layer 0 at (50, 40), showing plane 2's 40 × 30 pixels.
  const std::uint32_t s = sprite(0, 50, 40, 2);
  // The first draw fills in the bound that the expected coverage is clipped to.
  ASSERT_EQ(call(bi_sp_draw, {1, 0}), 1u);
  // The index is the record's byte offset from record 0 over the record size.
  const int index = static_cast<int>((s - sprite_address(0)) / sizeof(SpriteRecord));
  const Rect bound = rec(s).bound;
  const Rect page{0, 0, 160, 120};
  std::mt19937 random(9);
  for (int round = 0; round < 200; ++round) {
    detail::begin_damage({index}, page);
    std::vector<bool> expected(160 * 120);
    const int n = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) {
      // Lefts run 40 to 89 and tops 30 to 69, sizes 1 to 30, so rectangles lie inside, outside or
      // across the bound's edges.
      const int l = 40 + static_cast<int>(random() % 50), t = 30 + static_cast<int>(random() % 40);
      const Rect r{l, t, l + 1 + static_cast<int>(random() % 30), t + 1 + static_cast<int>(random() % 30)};
      detail::mark_damage(r);
      const Rect part = intersection(r, bound);
      for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x) expected[static_cast<std::size_t>(y * 160 + x)] = true;
    }
    std::vector<Rect> pieces;
    detail::repaint_pieces(index, page, pieces);
    // A count of exactly 1 on every expected pixel and 0 elsewhere proves the pieces are both
    // disjoint and complete.
    std::vector<int> covered(160 * 120);
    for (const Rect& p : pieces)
      for (int y = p.top; y < p.bottom; ++y)
        for (int x = p.left; x < p.right; ++x) ++covered[static_cast<std::size_t>(y * 160 + x)];
    for (std::size_t i = 0; i < covered.size(); ++i)
      ASSERT_EQ(covered[i], expected[i] ? 1 : 0) << "round " << round << " at " << i % 160 << ", " << i / 160;
    EXPECT_EQ((rec(s).flags & kPartialRepaint) != 0, !pieces.empty());
    // Clearing the flag lets the next round check it from scratch.
    rec(s).flags = static_cast<std::uint16_t>(rec(s).flags & ~kPartialRepaint);
  }
}

}  // namespace
}  // namespace vorane::sprites::testing

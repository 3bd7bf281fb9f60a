// Hit rectangles: search order, sprites shown or hidden, offsets along the parent chain,
// hit_check skipping itself, touching rectangles, entries freed with their sprite.
#include "sprite_fixture.h"

namespace vorane::sprites::testing {
namespace {

class Hits : public SpriteTest {
 protected:
  void SetUp() override { make_plane(2, 30, 20, 32); }
  std::uint32_t entry(int group, std::int32_t mask, std::uint32_t sprite, std::uint32_t rect_address, int value) {
    return call(bi_hit_set, {u(group), u(mask), sprite, rect_address, u(value)});
  }
};

TEST_F(Hits, SearchOrderAndTheRectangleRules) {
  const std::uint32_t a = entry(3, 1, 0, rect(0, 0, 10, 10), 1);
  const std::uint32_t b = entry(3, 1, 0, rect(5, 5, 15, 15), 2);
  const std::uint32_t early = entry(1, 1, 0, rect(8, 8, 9, 9), 3);
  EXPECT_EQ(hit(a).value, 1);
  EXPECT_EQ(call(bi_hit_point, {6, 6, 1u << 3}), a);     // oldest first
  EXPECT_EQ(call(bi_hit_point, {8, 8, 0xFFFFFFFFu}), early);  // lower groups first
  EXPECT_EQ(call(bi_hit_point, {10, 6, 1u << 3}), b);    // right edges are outside
  EXPECT_EQ(call(bi_hit_point, {20, 20, 0xFFFFFFFFu}), 0u);
  // Rectangles that only touch do not overlap.
  EXPECT_EQ(call(bi_hit_rect, {rect(15, 0, 20, 20), 1u << 3}), 0u);
  EXPECT_EQ(call(bi_hit_rect, {rect(14, 0, 20, 20), 1u << 3}), b);
  EXPECT_EQ(call(bi_hit_rect, {0, 0xFFFFFFFFu}), 0u);
  // hit_check skips the entry itself; mask 0 disables an entry everywhere.
  const std::uint32_t probe = entry(5, 1 << 3, 0, rect(0, 0, 10, 10), 9);
  EXPECT_EQ(call(bi_hit_check, {probe}), a);
  hit(a).mask = 0;
  EXPECT_EQ(call(bi_hit_check, {probe}), b);
  EXPECT_EQ(call(bi_hit_check, {a}), 0u);
  EXPECT_EQ(call(bi_hit_reset, {b}), 1u);
  EXPECT_EQ(hit(b).prev, 0u);
  EXPECT_EQ(call(bi_hit_reset, {b}), 0u);  // already free: nothing happens
  EXPECT_EQ(call(bi_hit_check, {probe}), 0u);
  EXPECT_EQ(entry(32, 1, 0, 0, 0), 0u);
  EXPECT_EQ(call(bi_hit_init, {1u << 3 | 1u << 1}), 1u);
  EXPECT_EQ(call(bi_hit_point, {8, 8, 0xFFFFFFFFu}), probe);  // only group 5 is left
}

TEST_F(Hits, EntriesFollowTheirSprites) {
  const std::uint32_t parent = sprite(0, 100, 0, 2);
  const std::uint32_t child = sprite(0, 10, 0, 2);
  ASSERT_EQ(call(bi_sp_link, {parent, child}), 1u);
  // No rectangle: the sprite's source size; moved by 110 along the chain (pivots 0).
  const std::uint32_t e = entry(0, 1, child, 0, 5);
  EXPECT_EQ(hit(e).rect.right, 30);
  EXPECT_EQ(hit(e).sprite, child);
  EXPECT_EQ(rec(child).hits, e);
  EXPECT_EQ(call(bi_hit_point, {110, 0, 1}), e);
  EXPECT_EQ(call(bi_hit_point, {109, 0, 1}), 0u);
  rec(parent).pivot_x = 4;
  EXPECT_EQ(call(bi_hit_point, {106, 0, 1}), e);
  // Hidden: never found, but its own check still moves with it.
  rec(child).state = 1;
  EXPECT_EQ(call(bi_hit_point, {110, 0, 1}), 0u);
  const std::uint32_t other = entry(1, 0, 0, rect(110, 0, 111, 1), 0);
  hit(other).mask = 1;
  hit(e).mask = 2;
  EXPECT_EQ(call(bi_hit_check, {e}), other);
  // A sprite argument naming no sprite fails; a reset frees the sprite's entries for reuse.
  EXPECT_EQ(entry(0, 1, spare_address(), 0, 0), 0u);
  EXPECT_EQ(call(bi_sp_reset, {child}), 1u);
  EXPECT_EQ(hit(e).prev, 0u);
  EXPECT_EQ(rec(child).hits, 0u);
  for (int i = 0; i < kHitEntries - 1; ++i) ASSERT_NE(entry(2, 1, 0, 0, i), 0u);
  EXPECT_EQ(entry(2, 1, 0, 0, 0), 0u);
}

}  // namespace
}  // namespace vorane::sprites::testing
